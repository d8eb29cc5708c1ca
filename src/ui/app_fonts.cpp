/*
 * Registers the bundled font files with the Qt font database only when they are needed. SetFolder
 * records the installation folder and installs Provide as the font table's private source, so
 * families the table is about to use pull in their file; LoadRemaining registers the others later.
 * Each FontResource's tried flag limits a file to one attempt until Unload clears it, and Unload
 * also detaches the source before removing the fonts in reverse order.
 */
#include "ui/app_fonts.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>

#include "ui/font_table.h"

namespace qv::ui {

bool FontResource::Load(const QString& installFolder) {
  // Set before the file check, so a missing file or one the database rejects is not attempted
  // again by Provide or LoadRemaining.
  tried = true;
  const QString path = QDir(installFolder).filePath(relativePath);
  if (!QFileInfo(path).isFile()) return false;
  // By path: the font database keeps the name, not the file's contents.
  id = QFontDatabase::addApplicationFont(path);
  // addApplicationFont gives -1 for a file that is not a font; id then stays -1 and Unload has
  // nothing to remove.
  return id >= 0;
}

void FontResource::Unload() {
  // Cleared even for fonts that failed, so after Unload a later Provide or LoadRemaining attempts
  // them again.
  tried = false;
  if (id < 0) return;
  QFontDatabase::removeApplicationFont(id);
  id = -1;
}

AppFonts::AppFonts()
    : fonts_{{{QStringLiteral("Font/Simplified_Chinese.ttf"), {QStringLiteral("汉仪菱心体简")}},
              {QStringLiteral("Font/Corvella-Regular.otf"), {QStringLiteral("Corvella")}},
              {QStringLiteral("Font/NotoSansThai-Regular.ttf"), {QStringLiteral("Noto Sans Thai")}},
              // The file may be the collection of every CJK face, or only the traditional one.
              {QStringLiteral("Font/NotoSansCJKtc-Regular.otf"),
               {QStringLiteral("Noto Sans CJK TC"), QStringLiteral("Noto Sans CJK SC")}}}} {}

AppFonts::~AppFonts() {
  Unload();
}

void AppFonts::SetFolder(const QString& installFolder) {
  folder_ = installFolder;
  SetPrivateFontSource([this](const QStringList& families) { Provide(families); });
}

bool AppFonts::SystemHasOneOf(const FontResource& font) const {
  for (const QString& family : font.families) {
    if (QFontDatabase::hasFamily(family)) return true;
  }
  return false;
}

int AppFonts::Provide(const QStringList& families) {
  int loaded = 0;
  for (FontResource& font : fonts_) {
    if (font.tried) continue;
    bool wanted = false;
    // Any one family is enough: a request for "Noto Sans CJK SC" selects the CJK file.
    for (const QString& family : font.families) wanted = wanted || families.contains(family);
    // Not marked tried here, so the system check is repeated on every call.
    if (!wanted || SystemHasOneOf(font)) continue;
    if (font.Load(folder_)) ++loaded;
  }
  return loaded;
}

int AppFonts::LoadRemaining() {
  int loaded = 0;
  for (FontResource& font : fonts_) {
    if (font.tried || SystemHasOneOf(font)) continue;
    if (font.Load(folder_)) ++loaded;
  }
  return loaded;
}

void AppFonts::Unload() {
  // Detaches the font table's source only when a folder was set, so the table stops calling back
  // into this object.
  if (!folder_.isEmpty()) SetPrivateFontSource(nullptr);
  for (auto it = fonts_.rbegin(); it != fonts_.rend(); ++it) it->Unload();
}

}  // namespace qv::ui
