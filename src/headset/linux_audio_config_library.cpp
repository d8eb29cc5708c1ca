/*
 * Implements the audio configuration library on Linux. It finds the headset's USB sound card and
 * offers one output and one input endpoint, and it maps property reads and writes on them either
 * to the card's mixer (microphone and monitor levels, levels in dB, mute switches) or to an
 * equaliser host (the enable flag and the band gains). Load must find the card first; until it
 * does, every call fails or counts nothing. Mixer() is the one way to reach the mixer: it reopens
 * the mixer after an unplug and, once the card is back, reapplies the equaliser state kept in
 * equaliser_. Limitation gives the note for each feature.
 */
#include "headset/linux_audio_config_library.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <thread>

#include "platform/trace.h"

namespace qv {

namespace {

constexpr int kFailed = -1;

// Seven feature items with no bit set: this system offers none of the processor's effects.
constexpr const char* kFeatureList = "0,0,0,0,0,0,0";

// Each byte becomes one 16-bit unit and is not decoded. At most half the buffer minus one unit is
// written, so the zero fill always leaves a final zero unit as the terminator.
void PutText(AudioExchangeBuffer& buffer, const std::string& text) {
  buffer.fill(0);
  const size_t units = std::min(text.size(), kAudioExchangeBufferSize / 2 - 1);
  for (size_t i = 0; i < units; ++i) {
    const uint16_t unit = static_cast<unsigned char>(text[i]);
    std::memcpy(buffer.data() + 2 * i, &unit, sizeof unit);
  }
}

// Without the locale: the program's locale may write a decimal comma, which readers refuse.
std::string FloatText(double value) {
  // Fixed notation with six decimals, so 0.29 becomes "0.290000"; if the conversion fails the text
  // is "0".
  char text[64];
  const auto [end, error] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  return error == std::errc() ? std::string(text, end) : std::string("0");
}

// memcpy reads the first four bytes in host order and needs no alignment.
int32_t IntAt(const AudioExchangeBuffer& buffer) {
  int32_t v = 0;
  std::memcpy(&v, buffer.data(), sizeof v);
  return v;
}

float FloatAt(const AudioExchangeBuffer& buffer) {
  float v = 0;
  std::memcpy(&v, buffer.data(), sizeof v);
  return v;
}

// "EQ_Slider1".."EQ_Slider10" → band 0..9; -1 for any other name.
int SliderBand(std::string_view property) {
  constexpr std::string_view prefix = "EQ_Slider";
  // substr on a shorter name gives a shorter view, so the comparison fails and nothing is thrown.
  if (property.substr(0, prefix.size()) != prefix) return -1;
  const std::string_view digits = property.substr(prefix.size());
  int n = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() ||
      digits[0] == '0' || n < 1 || n > kEqualiserBands) {
    return -1;
  }
  return n - 1;
}

}  // namespace

// The real system looks for the card under /proc/asound by the headset's USB vendor and product,
// opens its ALSA mixer, and uses the PipeWire equaliser host.
LinuxAudioSystem RealLinuxAudioSystem() {
  LinuxAudioSystem system;
  system.findCard = [] {
    return FindUsbSoundCard("/proc/asound", kHeadsetUsbVendor, kHeadsetUsbProduct);
  };
  system.openMixer = [](int card) { return OpenAlsaMixer(card); };
  system.equaliser = std::make_unique<PipeWireEqualiserHost>();
  return system;
}

LinuxAudioConfigLibrary::LinuxAudioConfigLibrary()
    : LinuxAudioConfigLibrary(RealLinuxAudioSystem()) {}

LinuxAudioConfigLibrary::LinuxAudioConfigLibrary(LinuxAudioSystem system)
    : system_(std::move(system)) {}

// The equaliser host removes its chain as it goes.
LinuxAudioConfigLibrary::~LinuxAudioConfigLibrary() = default;

// Polls findCard every 10 ms until cardWait has passed. loaded_ follows the card alone: a mixer
// that did not open is only traced here, and Mixer() tries to open it again later.
bool LinuxAudioConfigLibrary::Load() {
  if (!system_.findCard) return false;
  const auto giveUp = std::chrono::steady_clock::now() + system_.cardWait;
  card_ = system_.findCard();
  while (!card_ && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    card_ = system_.findCard();
  }
  loaded_ = card_.has_value();
  if (loaded_) {
    mixer_ = system_.openMixer ? system_.openMixer(*card_) : nullptr;
    if (!mixer_)
      TraceText(std::string("headset audio: the mixer of card ") + std::to_string(*card_) +
                " did not open");
  }
  return loaded_;
}

int LinuxAudioConfigLibrary::ConfLibInit() {
  return loaded_ ? 0 : kFailed;
}

// A different card number, or no card, drops the mixer and the remembered levels and sets lost_,
// so that the Mixer() call below reopens the mixer and reapplies the equaliser.
void LinuxAudioConfigLibrary::CreateDeviceList() {
  if (!loaded_) return;
  // A mixer learns that its card went only when it is used: the card list tells at once.
  if (mixer_ && system_.findCard() != card_) {
    mixer_.reset();
    written_ = {};
    lost_ = true;
  }
  Mixer();
}

// Exactly one endpoint per direction while a card is known, otherwise none.
void LinuxAudioConfigLibrary::GetDeviceCount(int direction, int32_t* count) {
  if (!count) return;
  *count = loaded_ && card_ && (direction == kAudioOutput || direction == kAudioInput) ? 1 : 0;
}

// Only index 0 exists; every other request leaves the handle zeroed.
void LinuxAudioConfigLibrary::GetDeviceById(int direction, int index, AudioEndpointHandle* handle) {
  if (!handle) return;
  *handle = {};
  if (!loaded_ || !card_ || index != 0) return;
  if (direction == kAudioOutput) {
    *handle = {kOutputId, 1, *card_, 1};
  } else if (direction == kAudioInput) {
    *handle = {kInputId, 2, *card_, 1};
  }
}

// A mixer that is still alive is returned as it is. Otherwise the card is looked up again and the
// mixer reopened.
MixerBackend* LinuxAudioConfigLibrary::Mixer() {
  if (mixer_ && mixer_->Alive()) return mixer_.get();
  const std::optional<int> before = card_;
  if (mixer_) {
    mixer_.reset();
    written_ = {};
    lost_ = true;
  }
  // Unplugged and plugged again: the card may have a new number.
  card_ = system_.findCard();
  if (card_) mixer_ = system_.openMixer(*card_);
  // Without a loss there is nothing to restore, so the result of the open is returned as it is.
  if (!lost_) return mixer_.get();
  // lost_ is cleared only when a mixer opens again, so every later call keeps trying until the
  // card returns.
  if (mixer_) {
    lost_ = false;
    OutputReturned();
  } else if (!card_ && before && equaliser_.enabled && system_.equaliser) {
    // The headset is gone: its chain stops and hands the default output back, so that the
    // server falls back to another output instead of a chain that plays into nothing. The
    // equaliser stays on here and starts again when the headset returns.
    EqualiserState off = equaliser_;
    off.enabled = false;
    system_.equaliser->Apply(*before, off);
  }
  return mixer_.get();
}

// The kept equaliser state is reapplied only when it was on and the host can run.
void LinuxAudioConfigLibrary::OutputReturned() {
  if (equaliser_.enabled && card_ && system_.equaliser &&
      system_.equaliser->Unavailable().empty()) {
    system_.equaliser->Reapply(*card_, equaliser_);
  }
}

int LinuxAudioConfigLibrary::PropertyControl(AudioEndpointHandle endpoint,
                                             std::string_view property, AudioExchangeBuffer* value,
                                             AudioExchangeBuffer* parameter, int operation) {
  (void)parameter;  // a channel: the headset's controls move all channels together
  // The endpoint is recognised by its Id together with its Type; any other pair fails.
  if (!loaded_ || !value) return kFailed;
  bool input;
  if (endpoint.Id == kInputId && endpoint.Type == 2) {
    input = true;
  } else if (endpoint.Id == kOutputId && endpoint.Type == 1) {
    input = false;
  } else {
    return kFailed;
  }
  if (operation == kPropertyRead) return Read(input, property, *value);
  if (operation == kPropertyWrite) return Write(input, property, *value);
  return kFailed;
}

int LinuxAudioConfigLibrary::Read(bool input, std::string_view property,
                                  AudioExchangeBuffer& value) {
  // The feature list is answered on both endpoints.
  if (property == "GetSupportFeature") {
    PutText(value, kFeatureList);
    return 0;
  }
  if (!input) {
    // The output endpoint knows only the equaliser properties.
    if (property == "Enable_EQ_GFX") {
      PutText(value, equaliser_.enabled ? "1" : "0");
      return 0;
    }
    const int band = SliderBand(property);
    if (band < 0) return kFailed;
    PutText(value, std::to_string(equaliser_.gainsDb[band]));
    return 0;
  }

  // The "AA" prefix selects the monitor: "AAMuteControl" reaches the monitor switch and
  // "MuteControl" the microphone switch.
  const bool monitor = property.substr(0, 2) == "AA";
  const MixerControl control = monitor ? MixerControl::kMonitor : MixerControl::kMicrophone;
  const std::string_view name = monitor ? property.substr(2) : property;
  // GetAAMaxVol is matched against the whole name; a monitor with no maximum dB reads "0.000000".
  if (property == "GetAAMaxVol") {
    MixerBackend* mixer = Mixer();
    if (!mixer || !mixer->HasLevel(MixerControl::kMonitor)) return kFailed;
    PutText(value, FloatText(mixer->MaxDb(MixerControl::kMonitor).value_or(0.0)));
    return 0;
  }
  if (name == "VolumeScalarControl") return ReadLevel(control, value);
  if (name != "VolumeControl" && name != "MuteControl") return kFailed;
  MixerBackend* mixer = Mixer();
  if (!mixer) return kFailed;
  if (name == "VolumeControl") {
    const std::optional<double> db = mixer->LevelDb(control);
    if (!db) return kFailed;
    PutText(value, FloatText(*db));
    return 0;
  }
  const std::optional<bool> on = mixer->SwitchOn(control);
  if (!on) return kFailed;
  // A switch that is on passes sound, so it reads "0", meaning not muted.
  PutText(value, *on ? "0" : "1");
  return 0;
}

// When the mixer still reads back exactly what it read right after the last scalar write, the
// written level is reported instead. For example, 0.29 is written and the card then reads 0.2857;
// later reads of 0.2857 return 0.29, and the small offset keeps it from being cut to 28%.
int LinuxAudioConfigLibrary::ReadLevel(MixerControl control, AudioExchangeBuffer& value) {
  MixerBackend* mixer = Mixer();
  if (!mixer) return kFailed;
  const std::optional<double> level = mixer->Level(control);
  if (!level) return kFailed;
  double answer = *level;
  const std::optional<WrittenLevel>& written = written_[static_cast<size_t>(control)];
  if (written && written->readBack == *level) answer = written->written;
  // Readers take whole percents by cutting off the fraction, so a level of exactly 0.29 must
  // not arrive as 0.28999...: a millionth above keeps the percent and changes nothing else.
  PutText(value, FloatText(std::min(1.0, answer + 1e-6)));
  return 0;
}

int LinuxAudioConfigLibrary::Write(bool input, std::string_view property,
                                   const AudioExchangeBuffer& value) {
  if (!input) {
    // next is a copy; equaliser_ changes only inside WriteEqualiser, and only once the host can
    // run.
    EqualiserState next = equaliser_;
    if (property == "Enable_EQ_GFX") {
      next.enabled = IntAt(value) != 0;
      return WriteEqualiser(next);
    }
    const int band = SliderBand(property);
    if (band < 0) return kFailed;
    // Out-of-range gains are clamped to the equaliser's range instead of being refused.
    next.gainsDb[band] = std::clamp(IntAt(value), -kEqualiserMaxGainDb, kEqualiserMaxGainDb);
    return WriteEqualiser(next);
  }

  const bool monitor = property.substr(0, 2) == "AA";
  const MixerControl control = monitor ? MixerControl::kMonitor : MixerControl::kMicrophone;
  const std::string_view name = monitor ? property.substr(2) : property;
  if (name == "VolumeScalarControl") return WriteLevel(control, FloatAt(value));
  if (name != "VolumeControl" && name != "MuteControl") return kFailed;
  MixerBackend* mixer = Mixer();
  if (!mixer) return kFailed;
  if (name == "VolumeControl") {
    const float db = FloatAt(value);
    if (!std::isfinite(db) || !mixer->SetLevelDb(control, db)) return kFailed;
    // A dB write moves the level away from the remembered scalar, so that remembered pair is
    // dropped.
    written_[static_cast<size_t>(control)].reset();
    return 0;
  }
  // 1 = muted, while the card's switch is on when sound passes.
  return mixer->SetSwitchOn(control, IntAt(value) == 0) ? 0 : kFailed;
}

// The level is clamped to 0..1 and written, then read back; the written value is stored together
// with what the card reports.
int LinuxAudioConfigLibrary::WriteLevel(MixerControl control, float level) {
  if (!std::isfinite(level)) return kFailed;
  MixerBackend* mixer = Mixer();
  const double clamped = std::clamp(static_cast<double>(level), 0.0, 1.0);
  if (!mixer || !mixer->SetLevel(control, clamped)) return kFailed;
  const std::optional<double> readBack = mixer->Level(control);
  std::optional<WrittenLevel>& written = written_[static_cast<size_t>(control)];
  // Reset first, so that a failed read-back leaves nothing remembered.
  written.reset();
  if (readBack) written = WrittenLevel{clamped, *readBack};
  return 0;
}

// Without a card or a host nothing is stored. An unavailable host is traced and refused, and
// Apply's own outcome is not checked.
int LinuxAudioConfigLibrary::WriteEqualiser(const EqualiserState& next) {
  if (!card_ || !system_.equaliser) return kFailed;
  const std::string reason = system_.equaliser->Unavailable();
  if (!reason.empty()) {
    TraceText(std::string("headset audio: equaliser not applied (") + reason + ")");
    return kFailed;
  }
  equaliser_ = next;
  system_.equaliser->Apply(*card_, equaliser_);
  return 0;
}

// An empty text means the feature can be used. Levels are checked from the card down to its
// controls, while the voice changer and the sound effects always return their note.
std::string LinuxAudioConfigLibrary::Limitation(AudioFeature feature) const {
  switch (feature) {
    case AudioFeature::kLevels:
      if (!loaded_ || !card_) return kNoteNoCard;
      if (!mixer_) return kNoteNoMixer;
      if (!mixer_->HasLevel(MixerControl::kMicrophone) &&
          !mixer_->HasSwitch(MixerControl::kMicrophone)) {
        return kNoteNoMicControls;
      }
      if (!mixer_->HasLevel(MixerControl::kMonitor)) return kNoteNoMonitor;
      return {};
    case AudioFeature::kEqualiser: {
      if (!loaded_ || !card_) return kNoteNoCard;
      if (!system_.equaliser) return kNoteNoPipeWireTools;
      const std::string reason = system_.equaliser->Unavailable();
      return reason.empty() ? system_.equaliser->Fault() : reason;
    }
    case AudioFeature::kVoiceChanger:
      return kNoteVoiceChangerNeedsDsp;
    case AudioFeature::kSoundEffects:
      return kNoteEffectsNeedDsp;
  }
  return {};
}

}  // namespace qv
