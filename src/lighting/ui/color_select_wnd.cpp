/*
 * Runs a frameless colour dialog with a colour field, preset swatches, favourite slots, three RGB
 * edits and a seven-colour option. Notify routes each interface notification to a handler. Every
 * handler first sets current_ and then brings the other views (field, show button, edits) into
 * line with it. Preset and favourite state lives in palette_, which loads and saves it under the
 * two data folders. Only the first write failure of an opening is passed to tell_. OK closes with
 * the colour held in the show button's "color" property.
 */
#include "lighting/ui/color_select_wnd.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLineEdit>

#include "lighting/ui/color_palette.h"
#include "platform/trace.h"
#include "profiles/data_folders.h"
#include "ui/control_ops.h"
#include "ui/language.h"
#include "ui/msg_wnd.h"

namespace qv::ui {
namespace {

const QString kPresetPrefix = QStringLiteral("color_option_");
const QString kFavouritePrefix = QStringLiteral("collect_color_option_");
const QString kSevenColorImage = QStringLiteral("common/base1.png");

// The swatch number of a control named prefix + n; -1 for another name.
int SlotNumber(const QString& name, const QString& prefix) {
  if (!name.startsWith(prefix)) return -1;
  bool ok = false;
  const int n = name.mid(prefix.size()).toInt(&ok);
  return ok && n >= 0 && n < kPaletteSlotCount ? n : -1;
}

int Channel(QRgb color, int shift) {
  // The shift selects the byte: 16 red, 8 green, 0 blue. For example, 0xFF336699 at shift 8 gives
  // 0x66, which is 102.
  return static_cast<int>((color >> shift) & 0xFF);
}

}  // namespace

QRgb SwatchColor(const QWidget* control) {
  // The colour is stored as hex text in the "color" property; a missing control or text that does
  // not parse gives white.
  if (!control) return 0xFFFFFFFF;
  bool ok = false;
  const uint value = control->property("color").toString().toUInt(&ok, 16);
  return ok ? static_cast<QRgb>(value) : 0xFFFFFFFF;
}

void SetSwatchColor(QWidget* control, QRgb color) {
  // The style sheet selects by object name, so an unnamed control cannot be styled. The alpha is
  // masked off and the rest padded to six hex digits: 0xFF0A0B0C gives "0a0b0c".
  if (!control || control->objectName().isEmpty()) return;
  control->setProperty("color", QString::fromStdString(ColourText(color)));
  // Scoped by name, and for both states, so that a selected slot keeps its colour too.
  control->setStyleSheet(QStringLiteral("#%1, #%1:checked { background: #%2; }")
                             .arg(control->objectName())
                             .arg(color & 0xFFFFFF, 6, 16, QLatin1Char('0')));
}

CColorSelectWnd::CColorSelectWnd(QWidget* owner, std::string userFolder, std::string defaultFolder)
    : CWindowBase(owner),
      userFolder_(userFolder.empty() ? UserDataRoot() : std::move(userFolder)),
      defaultFolder_(defaultFolder.empty() ? DefaultDataFolder() : std::move(defaultFolder)) {
  setObjectName(QStringLiteral("PalletDialog"));
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  // The object outlives Close, so result_ can still be read after the dialog closes.
  setAttribute(Qt::WA_DeleteOnClose, false);
}

bool CColorSelectWnd::CreatePalette() {
  // If the layout fails to load, the title and centring are skipped and the caller gets false.
  if (!Create(QStringLiteral("PalletDialog.xml"), QString(), QSize(kWidth, kHeight))) return false;
  SetTextId(this, QStringLiteral("palette_wnd_title_text"));
  CenterWindow();
  return true;
}

QWidget* CColorSelectWnd::Slot(const char* prefix, int index) const {
  return FindControl(QString::fromLatin1(prefix) + QString::number(index));
}

void CColorSelectWnd::InitWindow() {
  // pallet_ stays null if the control is missing or of another type, and every later use checks
  // it.
  pallet_ = qobject_cast<CColorPaletteUI*>(FindControl(QStringLiteral("Pallet")));
  // The frame's menu button has no menu to offer here.
  SetVisible(FindControl(QStringLiteral("menubtn")), false);
  // Load's result goes through Saved, so a write failure while loading is told as well.
  Saved(palette_.Load(userFolder_, defaultFolder_));
  SetSevenColor(false);
  const FavouriteSlots& slots = palette_.State().favourites;
  for (int i = 0; i < kPaletteSlotCount; ++i) {
    QWidget* slot = Slot("collect_color_option_", i);
    if (!slot) continue;
    // An empty slot shows the blank colour, and "userdata" and "filled" mirror the slot's filled
    // state.
    SetSwatchColor(slot, slots[i].filled ? slots[i].colour : kPaletteBlankColour);
    slot->setProperty("userdata", slots[i].filled ? QStringLiteral("1") : QString());
    slot->setProperty("filled", slots[i].filled);
    SetSelected(slot, false);  // none current after opening
  }
  for (const char* name : {"color_edit_r", "color_edit_g", "color_edit_b"}) {
    SetNumberOnly(FindControl(QString::fromLatin1(name)), true);
    SetMaxChar(FindControl(QString::fromLatin1(name)), 3);
  }
}

void CColorSelectWnd::SetDpiValue(int dpi) {
  // An unknown DPI falls back to 96. SetDpi takes a percentage: 144 gives 150.
  if (!IsKnownDpiValue(dpi)) {
    TraceText("SET_WND DPI SET ERROR");
    dpi = 96;
  }
  dpiValue_ = dpi;
  SetDpi(dpi * 100 / 96);
}

void CColorSelectWnd::SetColor(QRgb color) {
  // ChangeSteps is not called here, so setting the colour from outside never writes into a
  // favourite slot.
  current_ = color;
  QWidget* show = FindControl(QStringLiteral("color_show_btn"));
  SetSwatchColor(show, color);
  if (pallet_) pallet_->SelectColor(color);
  ShowChannels(color);
}

void CColorSelectWnd::ShowSevenColor(bool shown) {
  SetVisible(FindControl(QStringLiteral("7color_layout")), shown);
  SetEnabled(FindControl(QStringLiteral("7color")), shown);
  // Hiding the option also turns it off, so the show button goes back to the current colour.
  if (!shown) SetSevenColor(false);
}

void CColorSelectWnd::ShowChannels(QRgb color) {
  SetText(FindControl(QStringLiteral("color_edit_r")), QString::number(Channel(color, 16)));
  SetText(FindControl(QStringLiteral("color_edit_g")), QString::number(Channel(color, 8)));
  SetText(FindControl(QStringLiteral("color_edit_b")), QString::number(Channel(color, 0)));
}

void CColorSelectWnd::ShowColorButton(QRgb color) {
  QWidget* show = FindControl(QStringLiteral("color_show_btn"));
  SetSwatchColor(show, color);
}

void CColorSelectWnd::SetSevenColor(bool on) {
  sevenColor_ = on;
  if (auto* option = qobject_cast<QAbstractButton*>(FindControl(QStringLiteral("7color")))) {
    // The check is set from code with the button's signals blocked.
    const QSignalBlocker quiet(option);
    option->setChecked(on);
  }
  QWidget* show = FindControl(QStringLiteral("color_show_btn"));
  if (!show) return;
  if (on) {
    SetBkImage(show, kSevenColorImage);
  } else {
    // Turning the option off repaints the show button with current_ in place of the seven-colour
    // image.
    SetSwatchColor(show, current_);
  }
}

void CColorSelectWnd::Saved(PaletteResult result) {
  if (result != PaletteResult::kWriteFailed || writeFailureTold_) return;
  writeFailureTold_ = true;  // once per opening: every further pick would fail the same way
  if (tell_) tell_(QStringLiteral("palette_write_failed_text"));
}

void CColorSelectWnd::ChangeSteps() {
  // Once a favourite slot has been selected, even an empty one, every colour change while it stays
  // selected is stored into it and saved.
  QWidget* slot = favourite_ >= 0 ? Slot("collect_color_option_", favourite_) : nullptr;
  if (slot && IsSelected(slot)) {
    FavouriteSlots slots = palette_.State().favourites;
    FillCurrentFavourite(slots, favourite_, true, current_);
    SetSwatchColor(slot, current_);
    slot->setProperty("userdata", QStringLiteral("1"));
    slot->setProperty("filled", true);
    Saved(palette_.SaveFavourites(slots, favourite_));
  }
  ShowColorButton(current_);
  SetSevenColor(false);
}

void CColorSelectWnd::ReadEdits() {
  int channels[3] = {0, 0, 0};
  const char* names[3] = {"color_edit_r", "color_edit_g", "color_edit_b"};
  for (int i = 0; i < 3; ++i) {
    QWidget* edit = FindControl(QString::fromLatin1(names[i]));
    const QString text = Text(edit).trimmed();
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    // The text is clamped to 0..255: "300" gives 255, "-4" gives 0, and "abc" or an empty edit
    // gives 0. The edit is rewritten whenever the text differs, so "07" becomes "7".
    channels[i] = !ok || value < 0 ? 0 : value > 255 ? 255 : static_cast<int>(value);
    if (text != QString::number(channels[i])) SetText(edit, QString::number(channels[i]));
  }
  // For example, 255, 128 and 0 give 0xFFFF8000.
  current_ = 0xFF000000u | static_cast<QRgb>(channels[0] << 16 | channels[1] << 8 | channels[2]);
  if (pallet_) pallet_->SelectColor(current_);
  ChangeSteps();
}

void CColorSelectWnd::SelectPreset(int index) {
  preset_ = index;
  PresetColours colours = palette_.State().presets;
  // The presets are read back from the swatches, so the saved presets match what is on screen.
  for (int i = 0; i < kPaletteSlotCount; ++i) {
    if (QWidget* swatch = Slot("color_option_", i)) colours[i] = SwatchColor(swatch);
  }
  Saved(palette_.SavePresets(colours, index));
  // The index comes from SlotNumber, so it is already below kPaletteSlotCount.
  current_ = colours[index];
  if (pallet_) pallet_->SelectColor(current_);
  ChangeSteps();
  ShowChannels(current_);
}

void CColorSelectWnd::SelectFavourite(int index) {
  favourite_ = index;
  const std::optional<uint32_t> colour = FavouriteSlotColour(palette_.State().favourites, index);
  // favourite_ is still set, so the next colour change fills this slot through ChangeSteps.
  if (!colour) return;  // an empty slot waits for the next colour
  Saved(palette_.SaveFavourites(palette_.State().favourites, index));
  current_ = *colour;
  ShowColorButton(current_);
  SetSevenColor(false);
  if (pallet_) pallet_->SelectColor(current_);
  ShowChannels(current_);
}

void CColorSelectWnd::Notify(const UiNotify& notify) {
  if (!notify.sender) return;
  const QString name = notify.sender->objectName();
  // Only the dialog's own field counts; a "colorchanged" from another sender falls through.
  if (notify.type == QLatin1String("colorchanged") && notify.sender == pallet_) {
    current_ = pallet_->Color();
    ChangeSteps();
    ShowChannels(current_);
  } else if ((notify.type == QLatin1String("killfocus") ||
              notify.type == QLatin1String("return")) &&
             (name == QLatin1String("color_edit_r") || name == QLatin1String("color_edit_g") ||
              name == QLatin1String("color_edit_b"))) {
    ReadEdits();
  } else if (notify.type == QLatin1String("selectchanged")) {
    // The seven-colour option follows both checking and unchecking, while presets and favourites
    // act only when selected.
    if (name == QLatin1String("7color")) {
      SetSevenColor(IsSelected(notify.sender));
    } else if (const int preset = SlotNumber(name, kPresetPrefix);
               preset >= 0 && IsSelected(notify.sender)) {
      SelectPreset(preset);
    } else if (const int slot = SlotNumber(name, kFavouritePrefix);
               slot >= 0 && IsSelected(notify.sender)) {
      SelectFavourite(slot);
    }
  } else if (notify.type == QLatin1String("click")) {
    if (name == QLatin1String("okbtn")) {
      // Without a field, the dialog closes with kNoPalette and leaves result_ untouched.
      if (!pallet_) {
        Close(kNoPalette);
        return;
      }
      // The colour comes from the show button's property. The seven-colour image does not change
      // that property, so it keeps the last colour set.
      result_ = SwatchColor(FindControl(QStringLiteral("color_show_btn")));
      Close(kChosen);
    } else if (name == QLatin1String("closebtn") || name == QLatin1String("laterbtn")) {
      Close(kCancelled);
    } else if (name == QLatin1String("minbtn")) {
      showMinimized();
    } else if (name == QLatin1String("maxbtn")) {
      showMaximized();
    } else if (name == QLatin1String("restorebtn")) {
      showNormal();
    }
  }
}

void CColorSelectWnd::changeEvent(QEvent* event) {
  CWindowBase::changeEvent(event);
  // Only window-state changes swap the maximise and restore buttons.
  if (event->type() != QEvent::WindowStateChange) return;
  const bool maximised = isMaximized();
  SetVisible(FindControl(QStringLiteral("maxbtn")), !maximised);
  SetVisible(FindControl(QStringLiteral("restorebtn")), maximised);
}

}  // namespace qv::ui
