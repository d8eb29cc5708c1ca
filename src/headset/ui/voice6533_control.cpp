/*
 * Implements the headset voice panel as a frame around controls loaded from a layout file, which
 * it finds by name and drives through the VoicePanelView setters and getters. Each setter changes
 * its control with signals blocked, so only the user's own edits notify anything. The number
 * beside each band, microphone and monitor slider follows user drags through a valueChanged
 * connection made in the constructor, and each setter shows it itself. Named controls are cached
 * in QPointer slots on first use, band sliders and equaliser options are found by row number on
 * each use, and the chosen equaliser option is kept in currentEqOption_.
 */
#include "headset/ui/voice6533_control.h"

#include <QAbstractSlider>
#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "headset/ui/panel_controls.h"
#include "ui/control_factory.h"
#include "ui/control_ops.h"

using qv::ui::headset::SelectQuietly;
using qv::ui::headset::SetValueQuietly;

namespace {

constexpr char kEqOptionPrefix[] = "6533_eq_option_";
constexpr char kBandSliderPrefix[] = "6533_eq_hz_slider_";
constexpr char kBandValuePrefix[] = "6533_eq_hz_value_";

}  // namespace

CVoice6533ControlUI::CVoice6533ControlUI(QWidget* parent) : QFrame(parent) {
  auto* box = new QHBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  QWidget* content =
      qv::ui::LoadLayout(QStringLiteral("XML\\CustomControlXML\\Voice6533Control.xml"), this);
  // Without the layout the frame stays empty: every later look-up finds nothing, so setters do
  // nothing and getters give -1, 0 or an empty text.
  if (!content) return;
  box->addWidget(content);
  // The value shown beside a slider follows the user's drag; setters show it themselves, since
  // they block the slider's signals.
  const auto follow = [this](QWidget* control, const char* prefix, int index) {
    // A control that is not a slider gets no connection, and its label is left as the layout made
    // it.
    auto* slider = qobject_cast<QAbstractSlider*>(control);
    if (!slider) return;
    // With this panel as the context object the connection ends when the panel is destroyed. The
    // prefix pointers are string literals, so capturing them is enough.
    connect(slider, &QAbstractSlider::valueChanged, this,
            [this, prefix, index](int value) { ShowValue(prefix, index, value); });
    ShowValue(prefix, index, slider->value());
  };
  // Band sliders and their labels are numbered 0..9 here, while equaliser options are numbered
  // 1..13.
  for (int i = 0; i < kBands; ++i) follow(BandSlider(i), kBandValuePrefix, i);
  follow(Cached(micSlider_, "6533_MicIn_slider"), "6533_MicIn_value", -1);
  follow(Cached(monitorSlider_, "6533_MicMoniter_slider"), "6533_MicMoniter_value", -1);
  // The note stays hidden until SetAudioNote gives it a text.
  if (QWidget* note = Cached(note_, "6533_audio_note")) note->setVisible(false);
}

CVoice6533ControlUI::~CVoice6533ControlUI() = default;

// A null slot is looked up again on each call, so a control not found yet, or one destroyed since,
// is found once it exists.
QWidget* CVoice6533ControlUI::Cached(QPointer<QWidget>& slot, const char* name) const {
  if (!slot) slot = qv::ui::FindControl(this, QString::fromLatin1(name));
  return slot;
}

QComboBox* CVoice6533ControlUI::Combo() const {
  return qobject_cast<QComboBox*>(Cached(combo_, "custom_eq_name_combo"));
}

QWidget* CVoice6533ControlUI::BandSlider(int band) const {
  return qv::ui::FindRowControl(this, QString::fromLatin1(kBandSliderPrefix), band);
}

// A negative index means the prefix is the label's whole name, as for the microphone and monitor
// labels. Otherwise the row name of the prefix and index is used.
void CVoice6533ControlUI::ShowValue(const char* labelPrefix, int index, int value) const {
  const QString name = index < 0 ? QString::fromLatin1(labelPrefix)
                                 : qv::ui::RowName(QString::fromLatin1(labelPrefix), index);
  qv::ui::ShowText(qv::ui::FindControl(this, name), QString::number(value));
}

void CVoice6533ControlUI::SetTypeCode(int code) {
  typeCode_ = code;
}

void CVoice6533ControlUI::EnableCustomEq(bool on) {
  qv::ui::SetEnabled(Cached(customLayout_, "custom_eq_option_layout"), on);
}

// All thirteen options are unselected first, so the previous choice is cleared even when n selects
// nothing.
void CVoice6533ControlUI::SelectEqOption(int n) {
  for (int i = 1; i <= kEqOptions; ++i) {
    SelectQuietly(qv::ui::FindRowControl(this, QString::fromLatin1(kEqOptionPrefix), i), false);
  }
  // Out of range, for example 0 or 14, leaves no option selected and CurrentEqOption() then
  // reports 0.
  currentEqOption_ = n >= 1 && n <= kEqOptions ? n : 0;
  if (currentEqOption_ != 0) {
    SelectQuietly(qv::ui::FindRowControl(this, QString::fromLatin1(kEqOptionPrefix), n), true);
  }
}

int CVoice6533ControlUI::CurrentEqOption() const {
  return currentEqOption_;
}

void CVoice6533ControlUI::SetBandSlider(int band, int value) {
  QWidget* slider = BandSlider(band);
  if (!slider) return;
  SetValueQuietly(slider, value);
  // The value shown is read back from the slider after clamping, so a value above the slider's
  // maximum shows as that maximum.
  ShowValue(kBandValuePrefix, band, qv::ui::Value(slider));
}

int CVoice6533ControlUI::GetBandSlider(int band) const {
  QWidget* slider = BandSlider(band);
  return slider ? qv::ui::Value(slider) : -1;
}

void CVoice6533ControlUI::SetMicOption(bool on) {
  SelectQuietly(Cached(micOption_, "6533_MicIn_option"), on);
}

void CVoice6533ControlUI::SetMonitorOption(bool on) {
  SelectQuietly(Cached(monitorOption_, "6533_MicMoniter_option"), on);
}

void CVoice6533ControlUI::SetLevel(QWidget* slider, const char* valueLabel, int value) {
  if (!slider) return;
  SetValueQuietly(slider, value);
  ShowValue(valueLabel, -1, qv::ui::Value(slider));
}

void CVoice6533ControlUI::SetMicSlider(int value) {
  SetLevel(Cached(micSlider_, "6533_MicIn_slider"), "6533_MicIn_value", value);
}

int CVoice6533ControlUI::GetMicSlider() const {
  QWidget* slider = Cached(micSlider_, "6533_MicIn_slider");
  return slider ? qv::ui::Value(slider) : -1;
}

void CVoice6533ControlUI::SetMonitorSlider(int value) {
  SetLevel(Cached(monitorSlider_, "6533_MicMoniter_slider"), "6533_MicMoniter_value", value);
}

int CVoice6533ControlUI::GetMonitorSlider() const {
  QWidget* slider = Cached(monitorSlider_, "6533_MicMoniter_slider");
  return slider ? qv::ui::Value(slider) : -1;
}

void CVoice6533ControlUI::SetCustomName(const std::string& text) {
  QWidget* edit = Cached(nameEdit_, "custom_eq_name_edit");
  if (!edit) return;
  // The name edit's own signals would otherwise report the change as a user edit.
  const QSignalBlocker quiet(edit);
  qv::ui::ShowText(edit, QString::fromStdString(text));
}

std::string CVoice6533ControlUI::GetCustomName() const {
  return qv::ui::Text(Cached(nameEdit_, "custom_eq_name_edit")).toStdString();
}

void CVoice6533ControlUI::AddCustomPreset(const std::string& name) {
  QComboBox* combo = Combo();
  if (!combo) return;
  const QSignalBlocker quiet(combo);
  // The selection is taken before the insert so that it can be put back afterwards.
  const int selected = combo->currentIndex();
  // The user's own name: plain text, never a text id, so a language change leaves it alone.
  const QString text = QString::fromStdString(name);
  combo->addItem(text, text);
  // Only the height of the size hint matters here. A width of 0 leaves the width to the combo.
  combo->setItemData(combo->count() - 1, QSize(0, kCustomItemHeight), Qt::SizeHintRole);
  // A combo selects its first item by itself; the selection stays the caller's.
  combo->setCurrentIndex(selected);
}

int CVoice6533ControlUI::GetCustomSelection() const {
  const QComboBox* combo = Combo();
  return combo ? combo->currentIndex() : -1;
}

int CVoice6533ControlUI::GetCustomCount() const {
  const QComboBox* combo = Combo();
  return combo ? combo->count() : 0;
}

void CVoice6533ControlUI::SelectCustomPreset(int index) {
  if (QComboBox* combo = Combo()) {
    const QSignalBlocker quiet(combo);
    // Any index outside 0..count-1 clears the selection instead of keeping the old one.
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
  }
  // A save without a new name then goes to the selected preset.
  SetCustomName(std::string());
}

void CVoice6533ControlUI::RemoveCustomPreset(int index) {
  QComboBox* combo = Combo();
  // An index out of range is ignored. Qt moves the combo's current index itself when an item
  // before it is removed.
  if (!combo || index < 0 || index >= combo->count()) return;
  const QSignalBlocker quiet(combo);
  combo->removeItem(index);
}

void CVoice6533ControlUI::ClearCustomPresets() {
  QComboBox* combo = Combo();
  if (!combo) return;
  const QSignalBlocker quiet(combo);
  combo->clear();
}

std::string CVoice6533ControlUI::GetCustomPresetName(int index) const {
  const QComboBox* combo = Combo();
  // Gives an empty name when the combo is missing or the index is outside 0..count-1.
  if (!combo || index < 0 || index >= combo->count()) return {};
  return combo->itemText(index).toStdString();
}

void CVoice6533ControlUI::SetAudioNote(const std::string& text) {
  qv::ui::headset::ShowNote(Cached(note_, "6533_audio_note"), text);
}
