// CVoice6533ControlUI ("Voice6533ControlItem" on the headset page): the headset's voice panel -
// microphone and monitor switches and levels, the thirteen equaliser preset options, the ten
// band sliders and the user's custom presets. It keeps no settings: HeadsetAudio fills it and
// reads it back through VoicePanelView. Layout "XML\CustomControlXML\Voice6533Control.xml".
//
// No operation of VoicePanelView raises a notification (the controls' signals are blocked while
// they are set), so filling the panel never starts an audio operation; only the user's own
// changes reach the main window, as "selectchanged", "valuechanged", "itemselect" and "click"
// through the window's notification adapter.
//
// A control missing from the skin is skipped: setters do nothing, getters give -1 (sliders,
// selection), 0 (count) or an empty text. Sub-controls are found by name on first use and kept;
// the band sliders are looked up on every use.
//
// In the global namespace: the meta-object class name is what layouts and look-ups compare.
// Interface thread only.
#pragma once

#include <QFrame>
#include <QPointer>

#include "headset/headset_panel_views.h"

class QComboBox;
class QLabel;

class CVoice6533ControlUI : public QFrame, public qv::VoicePanelView {
  Q_OBJECT

 public:
  static constexpr int kEqOptions = 13;
  static constexpr int kBands = 10;
  static constexpr int kCustomItemHeight = 30;

  explicit CVoice6533ControlUI(QWidget* parent = nullptr);
  ~CVoice6533ControlUI() override;

  void SetTypeCode(int code) override;
  int TypeCode() const { return typeCode_; }
  void EnableCustomEq(bool on) override;
  void SelectEqOption(int n) override;
  int CurrentEqOption() const override;
  void SetBandSlider(int band, int value) override;
  int GetBandSlider(int band) const override;
  void SetMicOption(bool on) override;
  void SetMonitorOption(bool on) override;
  void SetMicSlider(int value) override;
  int GetMicSlider() const override;
  void SetMonitorSlider(int value) override;
  int GetMonitorSlider() const override;
  void SetCustomName(const std::string& text) override;
  std::string GetCustomName() const override;
  void AddCustomPreset(const std::string& name) override;
  int GetCustomSelection() const override;
  int GetCustomCount() const override;
  void SelectCustomPreset(int index) override;
  void RemoveCustomPreset(int index) override;
  void ClearCustomPresets() override;
  std::string GetCustomPresetName(int index) const override;
  // A text id of the loaded language shows its text (and follows a language change); any
  // other text shows as given.
  void SetAudioNote(const std::string& text) override;

 private:
  QWidget* Cached(QPointer<QWidget>& slot, const char* name) const;
  QComboBox* Combo() const;
  QWidget* BandSlider(int band) const;
  void SetLevel(QWidget* slider, const char* valueLabel, int value);
  void ShowValue(const char* labelPrefix, int index, int value) const;

  int typeCode_ = 0;
  int currentEqOption_ = 0;
  mutable QPointer<QWidget> customLayout_;
  mutable QPointer<QWidget> combo_;
  mutable QPointer<QWidget> nameEdit_;
  mutable QPointer<QWidget> micOption_;
  mutable QPointer<QWidget> micSlider_;
  mutable QPointer<QWidget> monitorOption_;
  mutable QPointer<QWidget> monitorSlider_;
  mutable QPointer<QWidget> note_;
};
