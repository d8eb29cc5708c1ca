#include "ui/file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace qv::ui {

namespace {

QString& LastFolder() {
  static QString folder;
  return folder;
}

}  // namespace

QString DialogStartFolder() {
  const QString& last = LastFolder();
  if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
  return QDir::homePath();
}

void RememberFolder(const QString& chosenFile) {
  if (chosenFile.isEmpty()) return;
  LastFolder() = QFileInfo(chosenFile).absolutePath();
}

QString SuggestedPath(const QString& name, const QString& extension) {
  QString file = name.trimmed();
  for (QChar& c : file) {
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20) c = QLatin1Char('_');
  }
  if (!file.isEmpty() && !file.endsWith(extension, Qt::CaseInsensitive)) file += extension;
  return QDir(DialogStartFolder()).filePath(file);
}

FileDialog OpenFileDialog() {
  return [](QWidget* owner, const QString& filter) {
    const QString path =
        QFileDialog::getOpenFileName(owner, QString(), DialogStartFolder(), filter);
    RememberFolder(path);
    return path;
  };
}

FileDialog SaveFileDialog(const QString& extension, std::function<QString()> suggestedName) {
  return [extension, suggestedName](QWidget* owner, const QString& filter) {
    const QString start =
        suggestedName ? SuggestedPath(suggestedName(), extension) : DialogStartFolder();
    QString path = QFileDialog::getSaveFileName(owner, QString(), start, filter);
    if (!path.isEmpty() && !path.endsWith(extension, Qt::CaseInsensitive)) path += extension;
    RememberFolder(path);
    return path;
  };
}

}  // namespace qv::ui
