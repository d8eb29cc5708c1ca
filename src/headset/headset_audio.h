// HeadsetAudio: the headset's audio side. It runs the audio initialisation and the audio state
// read against an AudioConfigLibrary, and the audio operations that the headset panel's events
// start; it keeps the headset's settings record, band values, custom preset names and mute
// states, and stores them in the headset's profile.
//
// Interface thread only: the library, the panels and the profile are used from it alone.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "headset/headset_panel_views.h"

namespace qv {

class AudioConfigLibrary;
class CHs6533Profiledata;

// The eight values of the headset's settings record, in the profile's order.
struct HeadsetSettingsRecord {
  int32_t MagicEnable = 0;
  int32_t MagicType = 1;
  int32_t EqType = 1;
  int32_t CustomEqSeletIndex = 0;
  int32_t MicInSelect = 1;
  int32_t MicInValue = 0;
  int32_t MicMoniterSelect = 1;
  int32_t MicMoniterValue = 0;

  std::array<int32_t, 8> ToArray() const;
  // Every value is clamped to its range (levels 0..100, voices 1..4, presets 1..13, ...).
  static HeadsetSettingsRecord FromArray(const std::array<int32_t, 8>& values);
};

class HeadsetAudio {
 public:
  // `library` and `profile` must outlive this object; `save` writes the profile file.
  HeadsetAudio(AudioConfigLibrary& library, CHs6533Profiledata& profile,
               std::function<void()> save);
  ~HeadsetAudio();

  // Either may be null (no page); they must outlive their use here.
  void SetPanels(VoicePanelView* voice, MagicPanelView* magic);

  // Loading the library, its defaults, the endpoints, then ReadState.
  void Initialise();
  // The microphone, monitor and voice changer states from the library.
  void ReadState();
  // ReloadProfile's part: the settings record, the band values in force and the custom preset
  // names from the profile.
  void TakeProfile();
  // Refresh's part: both panels show the record, the names and the band values.
  void FillPanels();

  // The audio operations, one per panel event.
  void ToggleMicMute();
  void ApplyMicLevel();
  void ToggleMonitorMute();
  void ApplyMonitorLevel();
  void SelectEqType(int n);
  void ApplyEqBand(int band);
  void ApplyCustomEq();
  // 1 saved, 0 the name is already present, -1 nothing done.
  int SaveCustomEq();
  void DeleteCustomEq();
  void ToggleVoiceChanger();
  void SelectVoice(int n);

  const HeadsetSettingsRecord& Settings() const { return settings_; }
  const std::vector<int32_t>& EqBandValues() const { return bands_; }
  const std::vector<std::string>& CustomEqNameList() const { return names_; }
  int32_t MicMuted() const { return micMuted_; }
  int32_t MonitorMuted() const { return monitorMuted_; }

 private:
  AudioConfigLibrary& library_;
  CHs6533Profiledata& profile_;
  std::function<void()> save_;
  VoicePanelView* voice_ = nullptr;
  MagicPanelView* magic_ = nullptr;
  HeadsetSettingsRecord settings_;
  std::vector<int32_t> bands_;
  std::vector<std::string> names_;
  int32_t micMuted_ = 0;
  int32_t monitorMuted_ = 0;
};

}  // namespace qv
