/*
 * Maps a language index to a face name, maps that face to an installed family, and builds the
 * numbered font table used by the main window. Build resolves the family through InstalledFamily,
 * which first lets an optional private font source register families, then tries the face and its
 * equivalents in order. FontTable keeps one QFont per table index plus a default at kDefaultSize.
 * Apply sets the window's family and gives each control the font named by its qv_font property.
 * FontsRebuiltOnChange tells whether a language switch changes the face.
 */
#include "ui/font_table.h"

#include <QApplication>
#include <QFontDatabase>
#include <QWidget>

namespace qv::ui {

namespace {

constexpr int kThaiIndex = 15;
constexpr int kSimplifiedIndex = 0;
constexpr int kTraditionalIndex = 2;
const QString kThaiFace = QStringLiteral("Noto Sans Thai");
const QString kSimplifiedFace = QStringLiteral("汉仪菱心体简");
const QString kTraditionalFace = QStringLiteral("Noto Sans CJK TC Regular");
const QString kOtherFace = QStringLiteral("Verdana Unicode MS");

// One table entry: the pixel size and style of a numbered font.
struct TableFont {
  int index;
  int size;
  bool bold = false;
  bool underline = false;
};
constexpr int kDefaultSize = 14;
// Indices need not be contiguous; e.g. 50 is bold at 18 px, and any index missing here falls back
// to the 14 px default in Font.
constexpr TableFont kTable[] = {
    {0, 15},        {1, 14, false, true},
    {2, 18},        {3, 30},
    {4, 16},        {5, 20},
    {6, 22},        {7, 14},
    {8, 12},        {9, 11},
    {10, 10},       {11, 28},
    {50, 18, true},
};

}  // namespace

// Only three indices have faces of their own; every other index shares kOtherFace.
QString LanguageFace(int languageIndex) {
  switch (languageIndex) {
    case kThaiIndex:
      return kThaiFace;
    case kSimplifiedIndex:
      return kSimplifiedFace;
    case kTraditionalIndex:
      return kTraditionalFace;
    default:
      return kOtherFace;
  }
}

QStringList FaceEquivalents(const QString& face) {
  if (face == kSimplifiedFace) {
    return {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"),
            QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans")};
  }
  if (face == kTraditionalFace) {
    return {QStringLiteral("Noto Sans CJK TC"), QStringLiteral("Noto Sans TC"),
            QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans")};
  }
  if (face == kThaiFace) {
    return {QStringLiteral("Noto Sans Thai"), QStringLiteral("Noto Looped Thai"),
            QStringLiteral("Noto Sans")};
  }
  // Any face not named above, kOtherFace included, takes this generic list.
  return {QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
          QStringLiteral("Liberation Sans")};
}

namespace {
std::function<void(const QStringList&)>& PrivateFontSource() {
  static std::function<void(const QStringList&)> source;
  return source;
}
}  // namespace

void SetPrivateFontSource(std::function<void(const QStringList& families)> source) {
  PrivateFontSource() = std::move(source);
}

QString InstalledFamily(const QString& face) {
  // The source gets the face first and then its equivalents, so it can register what it holds
  // before hasFamily looks.
  if (PrivateFontSource()) PrivateFontSource()(QStringList{face} + FaceEquivalents(face));
  if (QFontDatabase::hasFamily(face)) return face;
  for (const QString& family : FaceEquivalents(face)) {
    if (QFontDatabase::hasFamily(family)) return family;
  }
  // When nothing from the list is installed, the application's current font family is used.
  return QApplication::font().family();
}

bool FontsRebuiltOnChange(int current, int next) {
  // e.g. current 5 and next 7: neither has a face of its own, so false. Current 15 (Thai) and next
  // 7: true, because the face changes.
  if (next == kThaiIndex || next == kSimplifiedIndex || next == kTraditionalIndex) return true;
  // Every other language shares one face: the table only changes when coming from one that
  // has a face of its own, or when there is none yet.
  return current == kThaiIndex || current == kNoLanguage || current == kTraditionalIndex ||
         current == kSimplifiedIndex;
}

void FontTable::Build(const QString& face) {
  // Incremented first, so every call counts as a rebuild, even one with the same face.
  ++generation_;
  fonts_.clear();
  face_ = face;
  family_ = InstalledFamily(face);
  auto make = [this](int size, bool bold, bool underline) {
    QFont font(family_);
    font.setPixelSize(size);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
  };
  default_ = make(kDefaultSize, false, false);
  for (const TableFont& f : kTable) fonts_.insert(f.index, make(f.size, f.bold, f.underline));
}

QFont FontTable::Font(int index) const {
  // QMap::value returns default_ for an index the table lacks.
  return fonts_.value(index, default_);
}

void FontTable::Apply(QWidget* window) const {
  if (!window || Empty()) return;
  // Only the family passes down: layouts keep the sizes they were drawn with.
  QFont inherited = window->font();
  inherited.setFamily(family_);
  window->setFont(inherited);
  for (QWidget* control : window->findChildren<QWidget*>()) {
    const QVariant index = control->property(kFontProperty);
    // Controls without the property keep the family they inherit from the window.
    if (index.isValid()) control->setFont(Font(index.toInt()));
  }
}

}  // namespace qv::ui
