// Changing an INI settings file ("main.ini", the language choice) under the same rule as every
// other write (platform/safe_write.h): only a regular file is replaced, a link only as the
// kernel's fs.protected_symlinks would follow it. QSettings would resolve links itself and
// replace whatever the path ends at, so it only ever writes a private copy: the file's text is
// copied into a folder of our own, changed there by QSettings (its format, escapes and all) and
// the result written over the real file by the one writer. Interface thread.
#pragma once

#include <QSettings>
#include <QString>
#include <functional>

namespace qv::ui {

// Applies `change` to the settings in `path` and saves them. False, with nothing written, when
// the rule refuses the path or the text cannot be made or written.
bool ChangeSettingsFile(const QString& path, const std::function<void(QSettings&)>& change);

}  // namespace qv::ui
