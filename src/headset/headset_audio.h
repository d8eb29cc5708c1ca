// HeadsetAudio: the headset's audio side. It runs the audio initialisation and the audio state
// read against an AudioConfigLibrary, and the audio operations that the headset panel's events
// start; it keeps the headset's settings record, band values, custom preset names and mute
// states, and stores them in the headset's profile.
//
// Every value that comes from the library, the panels or the profile is clamped to its range
// before it indexes a table, reaches the library or is stored. The library is called through
// five exchange buffers of kAudioExchangeBufferSize bytes owned here, each cleared before use.
//
// The user's presets keep their bands by position in the profile; deleting one moves the bands
// of the presets after it down with their names. At most kMaxCustomEqPresets are kept.
//
// A change the library refuses (a mute, a level, an equaliser preset, the voice changer or a
// voice) is not stored, and the panel goes back to the state still in force.
//
// Without the library (Load failed) no library function is called at all: every read and write
// counts as failed, and both panels get the note kAudioNoteNoCard.
//
// Interface thread only: the library, the panels and the profile are used from it alone; so are
// the two process-wide endpoint records.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "headset/audio_config_library.h"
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

inline constexpr int kEqPresetCount = 12;
inline constexpr int kEqPresetBands = 10;
// Band gains kept, shown and written (the built-in presets span -13..18).
inline constexpr int kEqBandGainMin = -20;
inline constexpr int kEqBandGainMax = 20;
// Endpoints looked at per direction; a larger count from the library is not believed.
inline constexpr int kMaxAudioEndpoints = 64;
// Bit of the input endpoint's first feature value that says the voice changer is there.
inline constexpr int32_t kVoiceChangerFeatureBit = 0x20000;

// The built-in equaliser presets 1..12 (row 0 is preset 1), gains of bands 1..10.
extern const std::array<std::array<int32_t, kEqPresetBands>, kEqPresetCount> EqPresetTable;

// One chosen endpoint: the handle passed to every property call, and items 0, 4 and 6 of its
// feature list.
struct AudioEndpoint {
  AudioEndpointHandle Handle;
  std::array<int32_t, 3> Features{};
};

// The two endpoint records shared by every headset object, chosen anew by each Initialise and
// kept when none fits.
AudioEndpoint& OutputEndpoint();
AudioEndpoint& InputEndpoint();
// Both back to zero; for tests, which must not see another test's choice.
void ResetAudioEndpoints();

// SaveCustomEq's result when kMaxCustomEqPresets are already kept.
inline constexpr int kCustomEqFull = -2;

// The text id of the panels' note when the library cannot be used at all.
inline constexpr const char* kAudioNoteNoCard = "hs_audio_note_no_card";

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
  // Reads the voice panel's note anew (the library finds some things later, on its own time)
  // and shows it when it changed; nothing before the initialisation has read the notes.
  void RefreshNotes();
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
  // False when the headset did not take the band: nothing is kept and the panel shows the
  // equaliser in force.
  bool ApplyEqBand(int band);
  // False when the headset did not take the preset: nothing is kept and the panel shows the
  // equaliser in force.
  bool ApplyCustomEq();
  // 1 saved, 0 the name is already present, kCustomEqFull no room for another preset, -1
  // nothing done.
  int SaveCustomEq();
  void DeleteCustomEq();
  void ToggleVoiceChanger();
  void SelectVoice(int n);

  const HeadsetSettingsRecord& Settings() const { return settings_; }
  const std::vector<int32_t>& EqBandValues() const { return bands_; }
  const std::vector<std::string>& CustomEqNameList() const { return names_; }
  int32_t MicMuted() const { return micMuted_; }
  int32_t MonitorMuted() const { return monitorMuted_; }
  // Whether the last Initialise loaded the library.
  bool LibraryLoaded() const { return loaded_; }

 private:
  struct ExchangeBuffers;
  enum class Parameter { kNone, kAllChannels, kChannel0, kSurround, kZeroBlock };

  static void FillParameter(AudioExchangeBuffer& block, Parameter parameter);
  // The property calls; without the library they fail (-1) and nothing is called.
  int ReadValue(const AudioEndpointHandle& endpoint, const char* property, Parameter parameter,
                std::string* text);
  int Write(const AudioEndpointHandle& endpoint, const char* property, Parameter parameter,
            int32_t value);
  int WriteFloat(const AudioEndpointHandle& endpoint, const char* property, Parameter parameter,
                 float value);
  int WriteEqualiser(const char* property, int32_t value);
  int WriteBand(int band, int32_t gain);
  // "Enable_EQ_GFX" and the ten bands; on a failure the bands written go back to those in
  // force and the result is false.
  bool WriteBands(const std::vector<int32_t>& next);
  // The preset option, the custom selection and the bands of the equaliser in force.
  void ShowEqInForce();

  void ChooseEndpoints(int32_t outputCount);
  void ReadFeatures(AudioEndpoint& endpoint);
  void WriteDefaults();
  void ApplyNotes();
  std::string VoiceNote() const;
  // The ten band sliders' values, clamped.
  std::vector<int32_t> SliderBands() const;
  void ShowBands();
  void Store();
  void Save();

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
  bool loaded_ = false;
  bool initialised_ = false;
  std::string voiceNote_;
  bool notesRead_ = false;  // the initialisation got as far as reading the notes
  std::string magicNote_;
  std::unique_ptr<ExchangeBuffers> buffers_;
};

}  // namespace qv
