// The program's private fonts, in the "Font" folder of the installation folder
// (UiResources::InstallFolder()). They stand in for families the system may lack, so each is
// registered only when needed and never read whole into memory: by its path, which lets
// fontconfig and FreeType read the parts they use from the file. A font is registered when a
// family it provides is asked for (the font table's face and its equivalents) and the system has
// none of its families; the rest can be registered after the window is first on the screen, for
// glyphs of other scripts. A file that is missing or not a font is skipped without a message.
// Unload() removes them in the reverse order. Needs a QGuiApplication; interface thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <array>

namespace qv::ui {

struct FontResource {
  QString relativePath;
  QStringList families;  // the families the file provides
  int id = -1;           // the font database's id, -1 until loaded
  bool tried = false;    // registration attempted (a file that is not a font is tried once)

  // True when the font was registered.
  bool Load(const QString& installFolder);
  void Unload();
};

class AppFonts {
 public:
  AppFonts();
  ~AppFonts();
  AppFonts(const AppFonts&) = delete;
  AppFonts& operator=(const AppFonts&) = delete;

  // Where the fonts are; registers nothing. While this object lives, the font table asks it
  // for the families it is about to use (SetPrivateFontSource).
  void SetFolder(const QString& installFolder);
  // Registers the fonts that provide one of `families`, unless the system has one of the
  // font's families already. Number registered now.
  int Provide(const QStringList& families);
  // Registers every font not tried yet whose families the system lacks. Number registered now.
  int LoadRemaining();
  void Unload();
  const std::array<FontResource, 4>& Fonts() const { return fonts_; }

 private:
  bool SystemHasOneOf(const FontResource& font) const;

  QString folder_;
  std::array<FontResource, 4> fonts_;
};

}  // namespace qv::ui
