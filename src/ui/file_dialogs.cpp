/*
 * Builds the open and save dialogs that the import and export flows call, and the check made
 * before an export writes. Both dialogs start in DialogStartFolder and pass their result to
 * RememberFolder, so the folder kept in one static string carries from dialog to dialog for the
 * rest of the run. ConfirmExportTarget asks ResolveWriteTarget about the path and turns its
 * verdict into a refusal message or a replace question.
 */
#include "ui/file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "platform/safe_write.h"
#include "ui/language.h"
#include "ui/msg_wnd.h"
#include "ui/passing_note.h"

namespace qv::ui {

namespace {

// A function-local static, created on first use and empty until a file is chosen.
QString& LastFolder() {
  static QString folder;
  return folder;
}

}  // namespace

QString DialogStartFolder() {
  const QString& last = LastFolder();
  // A remembered folder that has since been removed falls back to the home folder.
  if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
  return QDir::homePath();
}

void RememberFolder(const QString& chosenFile) {
  // A cancelled dialog returns an empty path and leaves the last folder as it was.
  if (chosenFile.isEmpty()) return;
  LastFolder() = QFileInfo(chosenFile).absolutePath();
}

QString SuggestedPath(const QString& name, const QString& extension) {
  QString file = name.trimmed();
  for (QChar& c : file) {
    // Separators and control characters would turn the name into a path or make it unusable; e.g.
    // "a/b" with ".json" becomes "a_b.json" in the start folder.
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20) c = QLatin1Char('_');
  }
  // An empty name gets no extension, so no file name made of only an extension is proposed.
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
    // suggestedName is called at each opening, so a name changed since the dialog was built is
    // still the one proposed.
    const QString start =
        suggestedName ? SuggestedPath(suggestedName(), extension) : DialogStartFolder();
    QString path = QFileDialog::getSaveFileName(owner, QString(), start, filter, nullptr,
                                                QFileDialog::DontConfirmOverwrite);
    // e.g. "macro" becomes "macro.json", while "macro.JSON" is kept because the compare ignores
    // case.
    if (!path.isEmpty() && !path.endsWith(extension, Qt::CaseInsensitive)) path += extension;
    RememberFolder(path);
    return path;
  };
}

bool ConfirmExportTarget(QWidget* owner, const QString& path, int dpi) {
  WriteTarget target;
  const int checked = ResolveWriteTarget(path.toStdString(), &target);
  // Each message is a text resource with the shortened path in its %1; with buttons 1 the box also
  // offers cancel, and only confirm returns 1.
  const auto tell = [&](const char* textId, int buttons) {
    const QString text = CResourceManager::Text(QString::fromLatin1(textId)).arg(ShortPath(path));
    return ShowMessage(owner, QString(), text, dpi, 0, buttons);
  };
  // Both refusals show one OK-only message and stop the export.
  if (checked == kFileNotRegular) {
    tell("file_not_regular_text", 0);
    return false;
  }
  if (checked == kFileNotOurs) {
    tell("file_not_ours_text", 0);
    return false;
  }
  // Any other failure (a folder that is gone) is the writer's to report.
  if (checked == kFileWriteOk && target.Exists()) return tell("file_replace_ask_text", 1) == 1;
  // Also reached for a path that does not exist yet, and for failures other than the two refusals.
  return true;
}

}  // namespace qv::ui
