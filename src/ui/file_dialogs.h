// The file dialogs of the import and export flows, as the functions the flows call (tests put
// their own in place of them). Interface thread only.
//
// A dialog opens in the folder of the last file chosen in one during this run, else in the
// user's home (never the program's working folder, which means nothing to a user); a save
// dialog proposes a name the caller gives (the profile's or macro's name) with its extension.
//
// A save dialog does not ask about an existing file itself: the extension it may add changes the
// name after it could have asked, so the export flows ask with ConfirmExportTarget instead, once,
// about the name that is written.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace qv::ui {

// The chosen path, empty when cancelled.
using FileDialog = std::function<QString(QWidget* owner, const QString& filter)>;

// Qt's open dialog.
FileDialog OpenFileDialog();
// Qt's save dialog; a chosen name that does not end with `extension` (".json") gets it.
// `suggestedName`, when set, gives the name proposed (without the extension) at each opening.
FileDialog SaveFileDialog(const QString& extension,
                          std::function<QString()> suggestedName = nullptr);

// Before an export writes `path`: a path the writer would refuse (not a regular file, or another
// user's link or file in a shared folder such as /tmp) is refused with a message saying why; an
// existing file is replaced only when the user says so. True when the export may go on.
bool ConfirmExportTarget(QWidget* owner, const QString& path, int dpi);

// Where the next dialog opens; RememberFolder keeps the folder of a chosen file.
QString DialogStartFolder();
void RememberFolder(const QString& chosenFile);
// `name` (with `extension` unless it has it) in the start folder; a name with characters a file
// name cannot hold has them replaced by "_".
QString SuggestedPath(const QString& name, const QString& extension);

}  // namespace qv::ui
