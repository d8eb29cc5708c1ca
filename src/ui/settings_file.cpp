/*
 * Changes an INI file through QSettings without QSettings ever opening the real path. The target
 * is first resolved under the write rule, and its current text is copied into a private temporary
 * folder. QSettings changes that copy, and the result is read back and written over the target by
 * WriteToTarget. Every failing step returns false before the target is written.
 */
#include "ui/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/safe_write.h"
#include "platform/trace.h"

namespace qv::ui {

bool ChangeSettingsFile(const QString& path, const std::function<void(QSettings&)>& change) {
  // QSettings makes the folder of a file it writes; the language choice's folder may be new.
  QDir().mkpath(QFileInfo(path).absolutePath());
  WriteTarget target;
  const int resolved = ResolveWriteTarget(path.toStdString(), &target);
  if (resolved != kFileWriteOk) {
    Trace("%s not written: %s\n", path.toUtf8().constData(), WriteResultText(resolved));
    return false;
  }
  QTemporaryDir scratch;  // made 0700: nobody else can reach the copy
  if (!scratch.isValid()) return false;
  const QString copyPath = scratch.filePath(QStringLiteral("settings.ini"));
  // A target that does not exist yet starts from no copy, so QSettings begins with empty settings.
  if (target.Exists()) {
    QFile old(QString::fromStdString(target.Path()));
    QFile copy(copyPath);
    if (!old.open(QIODevice::ReadOnly) || !copy.open(QIODevice::WriteOnly) ||
        copy.write(old.readAll()) < 0) {
      return false;
    }
  }
  QByteArray text;
  {
    QSettings settings(copyPath, QSettings::IniFormat);
    change(settings);
    settings.sync();
    if (settings.status() != QSettings::NoError) return false;
  }
  QFile copy(copyPath);
  // If QSettings left no file, the text stays empty and the target is written empty.
  if (copy.exists()) {
    if (!copy.open(QIODevice::ReadOnly)) return false;
    text = copy.readAll();
  }
  const int written = WriteToTarget(target, std::string_view(text.constData(), text.size()));
  if (written != kFileWriteOk) {
    Trace("%s not written: %s\n", path.toUtf8().constData(), WriteResultText(written));
    return false;
  }
  return true;
}

}  // namespace qv::ui
