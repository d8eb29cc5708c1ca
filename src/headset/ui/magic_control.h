// CMagicControlUI ("MagicControlItem" on the headset page): the headset's voice changer - the
// on/off switch and the four voices. It keeps no settings: HeadsetAudio fills it and reads it
// back through MagicPanelView. Layout "XML\CustomControlXML\MagicControl.xml".
//
// No operation of MagicPanelView raises a notification; only the user's own clicks reach the
// main window, as "selectchanged" through the window's notification adapter. A control missing
// from the skin is skipped. Sub-controls are found by name on first use and kept.
//
// In the global namespace: the meta-object class name is what layouts and look-ups compare.
// Interface thread only.
#pragma once

#include <QFrame>
#include <QPointer>
#include <optional>
#include <string>

#include "headset/headset_panel_views.h"

class CMagicControlUI : public QFrame, public qv::MagicPanelView {
  Q_OBJECT

 public:
  static constexpr int kVoices = 4;

  explicit CMagicControlUI(QWidget* parent = nullptr);
  ~CMagicControlUI() override;

  void SetTypeCode(int code) override;
  int TypeCode() const { return typeCode_; }
  void EnableVoiceOptions(bool on) override;
  void SetVoiceChanger(bool on) override;
  bool IsVoiceChangerOn() const override;
  void SelectVoiceOption(int n) override;
  int CurrentVoice() const override;
  // Disables the whole panel and shows the reason on one line; empty enables it again. A text
  // id of the loaded language shows its text, any other text as given.
  void SetUnavailable(const std::string& reason) override;

 private:
  // The layout and what the constructor did with it, at the panel's first show or look-up.
  void Build();
  bool Waiting() const;
  QWidget* Cached(QPointer<QWidget>& slot, const char* name) const;

  // What the panel was told while its controls waited to be made.
  struct Told {
    std::optional<bool> changerOn;
    std::optional<bool> optionsOn;
    std::optional<int> voice;
    std::optional<std::string> unavailable;
  };
  Told told_;

  int typeCode_ = 0;
  int currentVoice_ = 0;
  mutable QPointer<QWidget> enableOption_;
  mutable QPointer<QWidget> optionLayout_;
  mutable QPointer<QWidget> content_;
  mutable QPointer<QWidget> note_;
};
