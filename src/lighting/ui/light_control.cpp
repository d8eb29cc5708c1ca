/*
 * Loads a lighting panel from a layout file, then shows a device's light settings in its controls
 * and reads them back. Controls are found by name and cached in controls_. The Show* methods write
 * values with the controls' signals blocked, while the getters and ReadAudioRecord read the
 * current state. Which parts are enabled or visible comes from ControlStatesFor(layoutType_,
 * effect index), applied by ApplyControlTable. SetLayoutType only stores the type, which takes
 * effect at the next ShowRecord or SetSamePermission. audioShown_ holds the last colour shown on
 * the audio side, and ReadAudioRecord writes it back.
 */
#include "lighting/ui/light_control.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "lighting/ui/color_palette.h"
#include "profiles/profile_records.h"
#include "ui/control_factory.h"
#include "ui/control_ops.h"
#include "ui/language.h"

namespace {

constexpr int kEffectItemHeight = 30;
// Indexed by channel: 0 red, 1 green, 2 blue. Every user checks the index first.
constexpr const char* kChannelEdits[3] = {"deng_edit_R", "deng_edit_G", "deng_edit_B"};
constexpr const char* kAudioEdits[3] = {"deng_audioedit_R", "deng_audioedit_G", "deng_audioedit_B"};
// The audio effect that has no colours of its own.
constexpr int kColourlessAudioMode = 3;
// The combos whose items come with the skin, listed by text id in this property.
constexpr const char* kItemIdsProperty = "itemtextids";

void SelectQuietly(QWidget* control, int index) {
  auto* combo = qobject_cast<QComboBox*>(control);
  // A control that is not a combo box is selected through SelectItem, with its signals blocked.
  if (!combo) {
    const QSignalBlocker quiet(control);
    qv::ui::SelectItem(control, index);
    return;
  }
  const QSignalBlocker quiet(combo);
  // An index from a file that lies past the list shows the first entry.
  combo->setCurrentIndex(index >= 0 && index < combo->count() ? index
                         : combo->count() > 0                 ? 0
                                                              : -1);
  // The notification adapter remembers the index it last reported.
  combo->setProperty("qv_previous_index", combo->currentIndex());
}

void FillSkinItems(QComboBox* combo) {
  // Only an empty combo is filled. The property holds text ids separated by ';', and empty parts
  // are skipped, so "a;;b" gives two items. The first item ends up selected and is recorded as the
  // previous index.
  if (!combo || combo->count() > 0) return;
  const QString ids = combo->property(kItemIdsProperty).toString();
  if (ids.isEmpty()) return;
  const QSignalBlocker quiet(combo);
  for (const QString& id : ids.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    qv::ui::AddTextIdItem(combo, id);
  }
  combo->setCurrentIndex(0);
  combo->setProperty("qv_previous_index", 0);
}

QString ColorStyle(const QString& name, QRgb color) {
  // Like SetSwatchColor's style but for the normal state only, and no "color" property is written.
  return QStringLiteral("#%1 { background: #%2; }")
      .arg(name)
      .arg(color & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

}  // namespace

CLightControlUI::CLightControlUI(QWidget* parent) : QFrame(parent) {
  auto* box = new QHBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  QWidget* content =
      qv::ui::LoadLayout(QStringLiteral("XML\\CustomControlXML\\LightControl.xml"), this);
  // If the layout does not load, the panel stays empty and no control setup runs.
  if (!content) return;
  box->addWidget(content);
  for (const char* name : {"light_combo_ZZCCmodeSelect", "light_combo_audiomodeSelect",
                           "light_combo_custommodeSelect"}) {
    FillSkinItems(qobject_cast<QComboBox*>(Control(name)));
  }
  for (const char* name : kChannelEdits) qv::ui::SetNumberOnly(Control(name), true);
  for (const char* name : kAudioEdits) qv::ui::SetNumberOnly(Control(name), true);
  // Until a device gives its layout type, nothing is usable.
  for (const char* name : {"lightcustom_layout", "light_combo_ZZCCmodeSelectLayout",
                           "light_combo_AudiomodeSelectLayout", "deng_same_mode"}) {
    qv::ui::SetVisible(Control(name), false);
  }
}

CLightControlUI::~CLightControlUI() = default;

QWidget* CLightControlUI::Control(const char* name) const {
  const QString key = QString::fromLatin1(name);
  auto it = controls_.find(key);
  // A hit counts only when the stored pointer is non-null. A cached null is looked up again, so a
  // control that appears later is still found.
  if (it != controls_.end() && it.value()) return it.value();
  QWidget* found = qv::ui::FindControl(this, key);
  controls_.insert(key, found);
  return found;
}

void CLightControlUI::SetLayoutType(int type) {
  // Nothing is re-applied here.
  layoutType_ = type;
}

void CLightControlUI::FillEffectList(const std::vector<std::pair<std::string, bool>>& effects,
                                     int brightnessMax, int speedMax) {
  if (auto* combo = qobject_cast<QComboBox*>(Control("light_combo_modeSelect"))) {
    const QSignalBlocker quiet(combo);
    // The list is rebuilt with signals blocked. Each item carries its id in UserRole and a fixed
    // row height.
    combo->clear();
    auto* view = qobject_cast<QListView*>(combo->view());
    for (size_t i = 0; i < effects.size(); ++i) {
      const QString id = QString::fromStdString(effects[i].first);
      qv::ui::AddTextIdItem(combo, id);
      const int row = combo->count() - 1;
      combo->setItemData(row, id, Qt::UserRole);
      combo->setItemData(row, QSize(0, kEffectItemHeight), Qt::SizeHintRole);
      // A hidden effect keeps its index: its item stays, unlisted.
      if (view) view->setRowHidden(row, !effects[i].second);
    }
    // No effect is current until a record is shown.
    combo->setCurrentIndex(-1);
    combo->setProperty("qv_previous_index", -1);
  }
  // Both sliders start at 0, and the maxima come from the caller.
  qv::ui::SetRange(Control("deng_light_slider"), 0, brightnessMax);
  qv::ui::SetRange(Control("deng_speed_slider"), 0, speedMax);
}

void CLightControlUI::Apply(const char* name, qv::Switch state, bool visibility) {
  // kKeep leaves the control as it is. The flag chooses between showing or hiding and enabling or
  // disabling.
  if (state == qv::Switch::kKeep) return;
  QWidget* control = Control(name);
  if (visibility) {
    qv::ui::SetVisible(control, state == qv::Switch::kOn);
  } else {
    qv::ui::SetEnabled(control, state == qv::Switch::kOn);
  }
}

void CLightControlUI::ApplyControlTable(int effectIndex) {
  const qv::LightControlStates s = qv::ControlStatesFor(layoutType_, effectIndex);
  Apply("lighteffect_layout", s.effectLayout, false);
  Apply("deng_7color_check", s.multiColor, false);
  Apply("deng_color_layout", s.colorLayout, false);
  Apply("colorpallet_layout", s.palette, false);
  Apply("deng_light_layout", s.brightness, false);
  Apply("deng_speed_layout", s.speed, false);
  Apply("deng_fx_layout", s.direction, false);
  Apply("light_color_layout", s.lightColor, false);
  // The speed layout is driven twice, once for enabled from speed and once for visible from
  // speedShown.
  Apply("deng_speed_layout", s.speedShown, true);
  Apply("lightcustom_layout", s.custom, true);
  Apply("light_combo_ZZCCmodeSelectLayout", s.subEffect, true);
  Apply("light_combo_AudiomodeSelectLayout", s.audioMode, true);
  // The same-mode control appears only when the table turns it on and permission has been granted.
  if (s.sameMode != qv::Switch::kKeep) {
    qv::ui::SetVisible(Control("deng_same_mode"), s.sameMode == qv::Switch::kOn && samePermission_);
  }
  // Direction labels and the colour page change only when the table supplies them.
  if (s.firstDirection) qv::ui::SetText(Control("deng_FXL_check"), s.firstDirection);
  if (s.secondDirection) qv::ui::SetText(Control("deng_FXR_check"), s.secondDirection);
  if (s.colorPage >= 0) SelectQuietly(Control("light_color_tablayout"), s.colorPage);
}

void CLightControlUI::SetSamePermission(bool allowed) {
  samePermission_ = allowed;
  // Revoking hides the control at once. Granting re-applies the table for the current effect,
  // which may show it again.
  if (!allowed) {
    qv::ui::SetVisible(Control("deng_same_mode"), false);
    return;
  }
  ApplyControlTable(EffectIndex());
}

void CLightControlUI::ShowRecord(const std::array<uint8_t, 14>& record) {
  const qv::LightSettings s = qv::LightSettings::FromBytes(record);
  QWidget* effects = Control("light_combo_modeSelect");
  SelectQuietly(effects, s.selectItem);
  // The table is chosen from the index the combo actually shows after clamping. For example,
  // selectItem 9 in a four-item list gives 0. Hidden rows still count toward the item count.
  ApplyControlTable(effects ? qv::ui::CurSel(effects) : s.selectItem);
  const std::pair<const char*, int> levels[] = {{"deng_light_slider", s.light},
                                                {"deng_speed_slider", s.speed}};
  for (const auto& [name, value] : levels) {
    QWidget* slider = Control(name);
    // Each slider's signals are blocked only while its own value is set.
    const QSignalBlocker quiet(slider);
    qv::ui::SetValue(slider, value);
  }
  ShowColor(qRgb(s.red, s.green, s.blue));
  ShowMultiColor(s.multiColor != 0);
  SelectQuietly(Control("light_combo_ZZCCmodeSelect"), s.zzccLedMode);
  // An fx of 1 selects the first direction, and any other value the second.
  ShowDirection(s.fx == 1);
}

void CLightControlUI::ShowCustomGroup(int group) {
  SelectQuietly(Control("light_combo_custommodeSelect"), group);
}

int CLightControlUI::CustomGroup() const {
  QWidget* combo = Control("light_combo_custommodeSelect");
  return combo ? qv::ui::CurSel(combo) : -1;
}

void CLightControlUI::ShowDirection(bool first) {
  QWidget* a = Control("deng_FXL_check");
  QWidget* b = Control("deng_FXR_check");
  const QSignalBlocker quietA(a);
  const QSignalBlocker quietB(b);
  // Exactly one of the two direction options ends up checked.
  qv::ui::SetSelected(a, first);
  qv::ui::SetSelected(b, !first);
}

void CLightControlUI::ShowMultiColor(bool on) {
  QWidget* option = Control("deng_7color_check");
  const QSignalBlocker quiet(option);
  qv::ui::SetSelected(option, on);
}

void CLightControlUI::ShowColor(QRgb color) {
  const int channels[3] = {qRed(color), qGreen(color), qBlue(color)};
  for (int i = 0; i < 3; ++i) ShowEditText(i, QString::number(channels[i]));
  if (auto* palette = qobject_cast<CColorPaletteUI*>(Control("deng_Color_Pallet"))) {
    palette->SelectColor(0xFF000000 | color);
  }
  if (QWidget* button = Control("deng_colordp_btn")) {
    button->setStyleSheet(ColorStyle(button->objectName(), color));
  }
}

void CLightControlUI::ShowEditText(int channel, const QString& text) {
  // An index outside 0..2 is ignored.
  if (channel < 0 || channel > 2) return;
  QWidget* edit = Control(kChannelEdits[channel]);
  const QSignalBlocker quiet(edit);
  qv::ui::ShowText(edit, text);
}

int CLightControlUI::EffectIndex() const {
  QWidget* combo = Control("light_combo_modeSelect");
  return combo ? qv::ui::CurSel(combo) : -1;
}

int CLightControlUI::Brightness() const {
  QWidget* slider = Control("deng_light_slider");
  return slider ? qv::ui::Value(slider) : 0;
}

int CLightControlUI::Speed() const {
  QWidget* slider = Control("deng_speed_slider");
  return slider ? qv::ui::Value(slider) : 0;
}

int CLightControlUI::SubEffect() const {
  QWidget* combo = Control("light_combo_ZZCCmodeSelect");
  return combo ? qv::ui::CurSel(combo) : -1;
}

bool CLightControlUI::MultiColor() const {
  return qv::ui::IsSelected(Control("deng_7color_check"));
}

QString CLightControlUI::EditText(int channel) const {
  if (channel < 0 || channel > 2) return {};
  QWidget* edit = Control(kChannelEdits[channel]);
  return edit ? qv::ui::Text(edit) : QString();
}

QRgb CLightControlUI::PaletteColor() const {
  auto* palette = qobject_cast<CColorPaletteUI*>(Control("deng_Color_Pallet"));
  return palette ? palette->Color() : 0xFF000000;
}

QRgb CLightControlUI::SwatchColor(int index) const {
  return SwatchOf("color_option_", index);
}

QRgb CLightControlUI::AudioSwatchColor(int index) const {
  return SwatchOf("audiocolor_option_", index);
}

QRgb CLightControlUI::SwatchOf(const char* prefix, int index) const {
  QWidget* swatch = qv::ui::FindRowControl(this, QString::fromLatin1(prefix), index);
  // A missing swatch or unparsable text gives opaque black, and a parsed value gets full alpha.
  if (!swatch) return 0xFF000000;
  bool ok = false;
  const uint value = swatch->property("color").toString().toUInt(&ok, 16);
  return ok ? static_cast<QRgb>(0xFF000000 | value) : 0xFF000000;
}

void CLightControlUI::ShowAudioRecord(const qv::AudioLightSettings& r) {
  SelectQuietly(Control("light_combo_audiomodeSelect"), r.audioMode);
  // A colorTypeFlags of 1 means the foreground is edited, and any other value the background.
  const bool foreground = r.colorTypeFlags == 1;
  QWidget* bk = Control("audio_BkColor_check");
  QWidget* fg = Control("audio_FgColor_check");
  QWidget* cycle = Control("deng_7audiocolor_check");
  {
    const QSignalBlocker quietBk(bk);
    const QSignalBlocker quietFg(fg);
    const QSignalBlocker quietCycle(cycle);
    qv::ui::SetSelected(bk, !foreground);
    qv::ui::SetSelected(fg, foreground);
    // The cycling belongs to the foreground: while the background is edited the option is only
    // greyed out, so that it still holds (and reads back) the stored choice.
    qv::ui::SetEnabled(cycle, foreground);
    qv::ui::SetSelected(cycle, r.sevenColorFlags != 0);
  }
  ShowAudioColor(foreground ? qRgb(r.fgColorR, r.fgColorG, r.fgColorB)
                            : qRgb(r.bkColorR, r.bkColorG, r.bkColorB));
  // Mode 3 greys out both colour areas.
  const bool coloured = r.audioMode != kColourlessAudioMode;
  qv::ui::SetEnabled(Control("light_audiocolor_layout"), coloured);
  qv::ui::SetEnabled(Control("audiocolorpallet_layout"), coloured);
}

void CLightControlUI::ShowAudioColor(QRgb color) {
  // The shown colour is kept with full alpha for ReadAudioRecord.
  audioShown_ = 0xFF000000 | color;
  const int channels[3] = {qRed(color), qGreen(color), qBlue(color)};
  for (int i = 0; i < 3; ++i) ShowAudioEditText(i, QString::number(channels[i]));
  if (auto* palette = qobject_cast<CColorPaletteUI*>(Control("deng_audioColor_Pallet"))) {
    palette->SelectColor(audioShown_);
  }
  if (QWidget* button = Control("deng_audiocolordp_btn")) {
    button->setStyleSheet(ColorStyle(button->objectName(), color));
  }
}

qv::AudioLightSettings CLightControlUI::ReadAudioRecord(const qv::AudioLightSettings& previous,
                                                        bool takeColor) const {
  // Starting from previous keeps the fields this panel does not edit.
  qv::AudioLightSettings r = previous;
  // With nothing selected, the previous mode stays.
  if (QWidget* mode = Control("light_combo_audiomodeSelect"); mode && qv::ui::CurSel(mode) >= 0) {
    r.audioMode = static_cast<uint8_t>(qv::ui::CurSel(mode));
  }
  r.sevenColorFlags = qv::ui::IsSelected(Control("deng_7audiocolor_check")) ? 1 : 0;
  const bool bk = qv::ui::IsSelected(Control("audio_BkColor_check"));
  const bool fg = qv::ui::IsSelected(Control("audio_FgColor_check"));
  // Background only if checked. When both are checked, background wins only if the previous record
  // was foreground, for example a background check added while foreground was stored.
  const bool background = bk && (!fg || previous.colorTypeFlags == 1);
  r.colorTypeFlags = background ? 0 : 1;
  // Only the chosen side's channels take audioShown_, and the other side keeps its stored colour.
  if (takeColor) {
    const auto red = static_cast<uint8_t>(qRed(audioShown_));
    const auto green = static_cast<uint8_t>(qGreen(audioShown_));
    const auto blue = static_cast<uint8_t>(qBlue(audioShown_));
    uint8_t* channels[3] = {&r.fgColorR, &r.fgColorG, &r.fgColorB};
    // The comma operator points all three channels at the background fields.
    if (background) channels[0] = &r.bkColorR, channels[1] = &r.bkColorG, channels[2] = &r.bkColorB;
    *channels[0] = red;
    *channels[1] = green;
    *channels[2] = blue;
  }
  return r;
}

QString CLightControlUI::AudioEditText(int channel) const {
  if (channel < 0 || channel > 2) return {};
  QWidget* edit = Control(kAudioEdits[channel]);
  return edit ? qv::ui::Text(edit) : QString();
}

void CLightControlUI::ShowAudioEditText(int channel, const QString& text) {
  if (channel < 0 || channel > 2) return;
  QWidget* edit = Control(kAudioEdits[channel]);
  const QSignalBlocker quiet(edit);
  qv::ui::ShowText(edit, text);
}

QRgb CLightControlUI::AudioPaletteColor() const {
  // With no field, the colour read back is opaque black.
  auto* palette = qobject_cast<CColorPaletteUI*>(Control("deng_audioColor_Pallet"));
  return palette ? palette->Color() : 0xFF000000;
}
