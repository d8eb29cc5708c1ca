// CLightControlUI ("LightControlItem" on a device page): the lighting page of a device. It shows
// the device's light record in its controls and enables, shows or hides them by the selected
// effect and the device's layout type; the main window's lighting flows turn the controls'
// notifications into changes of the record. Layout "XML\CustomControlXML\LightControl.xml".
//
// A control missing from the skin is skipped: setters do nothing, getters return -1 for combo
// indexes, 0 for sliders and options, an empty text for edits and 0xFF000000 for the colour.
//
// In the global namespace: the meta-object class name is what layouts and look-ups compare.
// Interface thread only.
#pragma once

#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QRgb>

#include "devices/device_page_view.h"
#include "lighting/light_model.h"

class CLightControlUI : public QFrame, public qv::LightPanelView {
  Q_OBJECT

 public:
  explicit CLightControlUI(QWidget* parent = nullptr);
  ~CLightControlUI() override;

  // LightPanelView.
  void SetLayoutType(int type) override;
  void FillEffectList(const std::vector<std::pair<std::string, bool>>& effects, int brightnessMax,
                      int speedMax) override;
  void ShowRecord(const std::array<uint8_t, 14>& record) override;
  void ShowCustomGroup(int group) override;
  int CustomGroup() const override;
  void ShowAudioRecord(const qv::AudioLightSettings& record) override;

  int LayoutType() const { return layoutType_; }
  // Whether "deng_same_mode" may be shown (more than one device connected); runs the control
  // table of the selected effect again.
  void SetSamePermission(bool allowed);
  bool SamePermission() const { return samePermission_; }
  // Runs the control table of the layout type for `effectIndex`.
  void ApplyControlTable(int effectIndex);

  // Getters of the controls' values.
  int EffectIndex() const;
  int Brightness() const;
  int Speed() const;
  int SubEffect() const;
  bool MultiColor() const;
  QString EditText(int channel) const;  // 0 red, 1 green, 2 blue
  QRgb PaletteColor() const;
  QRgb SwatchColor(int index) const;  // 0xFF000000 when there is no such swatch

  // Showing without notifying.
  void ShowDirection(bool first);
  void ShowMultiColor(bool on);
  // The three edits, the palette and the colour button.
  void ShowColor(QRgb color);
  void ShowEditText(int channel, const QString& text);

  // The audio colour controls (the colour page of the music effect).
  // `previous` with the panel's mode, colour cycle and edited colour (background unless the
  // foreground option alone, or both with the foreground before); `takeColor` also puts the
  // shown colour into the edited one.
  qv::AudioLightSettings ReadAudioRecord(const qv::AudioLightSettings& previous,
                                         bool takeColor) const;
  QString AudioEditText(int channel) const;
  void ShowAudioEditText(int channel, const QString& text);
  QRgb AudioPaletteColor() const;
  QRgb AudioSwatchColor(int index) const;

 private:
  QWidget* Control(const char* name) const;
  void Apply(const char* name, qv::Switch state, bool visibility);

  void ShowAudioColor(QRgb color);
  QRgb SwatchOf(const char* prefix, int index) const;

  int layoutType_ = 0;
  QRgb audioShown_ = 0xFF000000;  // the colour the audio controls show
  bool samePermission_ = false;
  // Controls by name, looked up on first use.
  mutable QHash<QString, QPointer<QWidget>> controls_;
};
