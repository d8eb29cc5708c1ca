// The headset's USB sound card and its mixer: finding the card by its USB identity, choosing
// the microphone and sidetone (monitor) controls among the card's mixer elements by what they
// can do, and the MixerBackend seam with its libasound implementation.
//
// MixerBackend: levels are scalars 0..1 over the control's raw range, or decibels; a switch is
// on (true) when sound passes, so "muted" is the opposite. Every call returns at once (no
// waiting on the card); a failed call returns nullopt or false. Interface thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

inline constexpr unsigned kHeadsetUsbVendor = 0x0C76;
inline constexpr unsigned kHeadsetUsbProduct = 0x1630;

// The number of the first sound card under `asoundRoot` (normally "/proc/asound") whose
// "cardN/usbid" names the vendor and product; nullopt when none does.
std::optional<int> FindUsbSoundCard(const std::string& asoundRoot, unsigned vendor,
                                    unsigned product);

// One simple mixer element as the card lists it.
struct MixerElementInfo {
  std::string name;
  bool captureVolume = false;
  bool captureSwitch = false;
  bool playbackVolume = false;
  bool playbackSwitch = false;
};

// Indexes into the element list; -1 when the card has no such control.
struct MixerChoice {
  int micLevel = -1;      // a capture volume
  int micSwitch = -1;     // a capture switch
  int monitorLevel = -1;  // the microphone's playback to the ear cups (sidetone)
  int monitorSwitch = -1;
};

// Chooses by capability: the microphone is the capture element named like a microphone or a
// capture, else the first with a capture volume; the monitor is a playback element named
// "Sidetone", else one named like the microphone or "Monitor" (a microphone element that plays
// back is the sidetone path on USB headsets), never the main output.
MixerChoice ChooseMixerControls(const std::vector<MixerElementInfo>& elements);

enum class MixerControl { kMicrophone, kMonitor };

class MixerBackend {
 public:
  virtual ~MixerBackend() = default;

  virtual bool HasLevel(MixerControl control) const = 0;
  virtual bool HasSwitch(MixerControl control) const = 0;
  virtual std::optional<double> Level(MixerControl control) = 0;
  virtual bool SetLevel(MixerControl control, double level) = 0;
  virtual std::optional<double> LevelDb(MixerControl control) = 0;
  virtual bool SetLevelDb(MixerControl control, double db) = 0;
  virtual std::optional<double> MaxDb(MixerControl control) = 0;
  virtual std::optional<bool> SwitchOn(MixerControl control) = 0;
  virtual bool SetSwitchOn(MixerControl control, bool on) = 0;
  // False once the card has gone (unplugged): the owner opens it anew.
  virtual bool Alive() const = 0;
};

// The card's mixer through libasound; null when the card cannot be opened.
std::unique_ptr<MixerBackend> OpenAlsaMixer(int card);

}  // namespace qv
