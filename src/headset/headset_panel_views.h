// What the headset's audio operations need of its two page panels: the voice panel
// (microphone, monitor, equaliser presets and bands, the user's presets) and the voice-changer
// panel. The widgets implement these on the interface thread; tests use plain fakes.
//
// No operation here raises a notification, so filling the panels never starts an audio
// operation.
#pragma once

#include <string>

namespace qv {

class VoicePanelView {
 public:
  virtual ~VoicePanelView() = default;

  virtual void SetTypeCode(int code) = 0;
  // Enables or disables the custom preset controls.
  virtual void EnableCustomEq(bool on) = 0;
  // Unselects the thirteen preset options, then selects option n; the current option becomes
  // n, or 0 when n is not 1..13.
  virtual void SelectEqOption(int n) = 0;
  virtual int CurrentEqOption() const = 0;
  // Band sliders 0..9; reading a missing slider gives -1.
  virtual void SetBandSlider(int band, int value) = 0;
  virtual int GetBandSlider(int band) const = 0;
  // Selected = not muted.
  virtual void SetMicOption(bool on) = 0;
  virtual void SetMonitorOption(bool on) = 0;
  // Levels 0..100; reading a missing slider gives -1.
  virtual void SetMicSlider(int value) = 0;
  virtual int GetMicSlider() const = 0;
  virtual void SetMonitorSlider(int value) = 0;
  virtual int GetMonitorSlider() const = 0;
  // The name edit for a new custom preset; empty when the edit is missing.
  virtual void SetCustomName(const std::string& text) = 0;
  virtual std::string GetCustomName() const = 0;
  // The custom preset combo; names are shown as typed, never looked up as text ids.
  virtual void AddCustomPreset(const std::string& name) = 0;
  // Selected position; -1 when none is selected or the combo is missing.
  virtual int GetCustomSelection() const = 0;
  virtual int GetCustomCount() const = 0;
  // Selects item i (-1: no item) and empties the name edit.
  virtual void SelectCustomPreset(int index) = 0;
  virtual void RemoveCustomPreset(int index) = 0;
  virtual void ClearCustomPresets() = 0;
  virtual std::string GetCustomPresetName(int index) const = 0;
  // A one-line note for what this computer cannot do (no headset sound card, equaliser not
  // available); empty hides it.
  virtual void SetAudioNote(const std::string& text) = 0;
};

class MagicPanelView {
 public:
  virtual ~MagicPanelView() = default;

  virtual void SetTypeCode(int code) = 0;
  virtual void EnableVoiceOptions(bool on) = 0;
  // Selects or unselects the enable option, then EnableVoiceOptions(on).
  virtual void SetVoiceChanger(bool on) = 0;
  virtual bool IsVoiceChangerOn() const = 0;
  // Unselects the four voice options, then selects option n; the current voice becomes n, or 0
  // when n is not 1..4.
  virtual void SelectVoiceOption(int n) = 0;
  virtual int CurrentVoice() const = 0;
  // The voice changer needs the headset's own sound processor; when it cannot be reached the
  // panel is disabled with this one-line reason (empty: enabled, no note).
  virtual void SetUnavailable(const std::string& reason) = 0;
};

}  // namespace qv
