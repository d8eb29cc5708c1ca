// The file dialogs of the import and export flows, as the functions the flows call (tests put
// their own in place of them). Interface thread only.
//
// A dialog opens in the folder of the last file chosen in one during this run, else in the
// user's home (never the program's working folder, which means nothing to a user); a save
// dialog proposes a name the caller gives (the profile's or macro's name) with its extension.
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

// Where the next dialog opens; RememberFolder keeps the folder of a chosen file.
QString DialogStartFolder();
void RememberFolder(const QString& chosenFile);
// `name` (with `extension` unless it has it) in the start folder; a name with characters a file
// name cannot hold has them replaced by "_".
QString SuggestedPath(const QString& name, const QString& extension);

}  // namespace qv::ui
