// LinuxAudioConfigLibrary: the headset's audio configuration on Linux. The headset is a USB
// sound card (found by its USB identity); its microphone and monitor (sidetone) levels and
// mutes are the card's mixer controls, and its equaliser is a filter chain on the sound server
// in front of the card's output. The voice changer and the sound effects need a sound
// processor that this system cannot drive: their properties fail, and Limitation says why (a
// text id, as every note).
//
// Endpoints: one output (the card's playback: Id 1, Type 1, State 1) and one input (its
// capture: Id 2, Type 2, State 1); the third word holds the card number, for traces only.
//
// Properties (value read as decimal text; the parameter, a channel, is taken for the whole
// control, as the headset's controls are joined):
//   input:  "VolumeScalarControl", "AAVolumeScalarControl"  float 0..1
//           "VolumeControl", "AAVolumeControl"              float, decibels
//           "MuteControl", "AAMuteControl"                  integer, 1 = muted
//           "GetAAMaxVol" (read only)                       the monitor's top in decibels;
//                                                           fails when there is no monitor
//   output: "Enable_EQ_GFX"                                 integer 0 or 1
//           "EQ_Slider1".."EQ_Slider10"                     integer gain in dB (±24)
//   both:   "GetSupportFeature" (read only)                 seven feature items, all clear
// Every other property fails (result -1), as does a call on an unknown endpoint.
//
// Interface thread only. Every call returns at once: the mixer answers without waiting, and
// the equaliser host applies its changes on its own thread.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "headset/audio_config_library.h"
#include "headset/linux_audio_equaliser.h"
#include "headset/linux_audio_mixer.h"

namespace qv {

// The text ids of the notes Limitation gives (the language files hold their texts); the
// equaliser's own are beside its host.
inline constexpr const char* kNoteNoCard = "hs_audio_note_no_card";
inline constexpr const char* kNoteNoMixer = "hs_audio_note_no_mixer";
inline constexpr const char* kNoteNoMicControls = "hs_audio_note_no_mic_controls";
inline constexpr const char* kNoteNoMonitor = "hs_audio_note_no_monitor";
inline constexpr const char* kNoteVoiceChangerNeedsDsp = "hs_audio_note_voice_needs_dsp";
inline constexpr const char* kNoteEffectsNeedDsp = "hs_audio_note_effects_need_dsp";

// The seams to the machine: finding the card, opening its mixer, the equaliser host.
struct LinuxAudioSystem {
  std::function<std::optional<int>()> findCard;
  std::function<std::unique_ptr<MixerBackend>(int card)> openMixer;
  std::unique_ptr<EqualiserHost> equaliser;
  // How long Load looks for a card that is not there yet: the headset's sound card registers a
  // little after its HID interface, which is what starts the audio initialisation.
  std::chrono::milliseconds cardWait{100};
};

// The real system: /proc/asound, libasound and the sound server's filter chain.
LinuxAudioSystem RealLinuxAudioSystem();

class LinuxAudioConfigLibrary final : public AudioConfigLibrary {
 public:
  LinuxAudioConfigLibrary();
  explicit LinuxAudioConfigLibrary(LinuxAudioSystem system);
  ~LinuxAudioConfigLibrary() override;

  bool Load() override;
  int ConfLibInit() override;
  void CreateDeviceList() override;
  void GetDeviceCount(int direction, int32_t* count) override;
  void GetDeviceById(int direction, int index, AudioEndpointHandle* handle) override;
  int PropertyControl(AudioEndpointHandle endpoint, std::string_view property,
                      AudioExchangeBuffer* value, AudioExchangeBuffer* parameter,
                      int operation) override;
  std::string Limitation(AudioFeature feature) const override;

  static constexpr int32_t kOutputId = 1;
  static constexpr int32_t kInputId = 2;

 private:
  // The scalar level last written to a control and what the mixer read back right after: the
  // mixer's steps are coarser than a percent, so a read that still finds that value answers
  // the level written, and the panel shows what the user set.
  struct WrittenLevel {
    double written = 0;
    double readBack = -1;
  };

  // The mixer of the card, opened anew when the card has gone and come back.
  MixerBackend* Mixer();
  // The card is back (replugged): a running equaliser is started afresh on its output.
  void OutputReturned();
  int Read(bool input, std::string_view property, AudioExchangeBuffer& value);
  int Write(bool input, std::string_view property, const AudioExchangeBuffer& value);
  int ReadLevel(MixerControl control, AudioExchangeBuffer& value);
  int WriteLevel(MixerControl control, float level);
  int WriteEqualiser(const EqualiserState& next);

  LinuxAudioSystem system_;
  bool loaded_ = false;
  std::optional<int> card_;
  std::unique_ptr<MixerBackend> mixer_;
  bool lost_ = false;  // the card went away and has not come back yet
  EqualiserState equaliser_;
  std::array<std::optional<WrittenLevel>, 2> written_;
};

}  // namespace qv
