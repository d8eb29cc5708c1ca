/*
 * Drives the headset's audio settings through an AudioConfigLibrary and keeps the voice and
 * voice-changer panels and the profile in step with the sound card. Initialise must run first: it
 * loads the library, picks one output and one input endpoint, writes defaults for properties that
 * cannot be read, reads the card's state into settings_ and sets each panel's note. Until Load
 * succeeds, every library call here returns -1 without reaching the library. Each later operation
 * writes to the card first. Only on success does it update settings_, bands_ or names_, copy them
 * to the profile and call the save callback; otherwise the panel goes back to the state in force.
 */
#include "headset/headset_audio.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "headset/audio_config_library.h"
#include "platform/trace.h"
#include "profiles/hs6533_profiledata.h"
#include "profiles/names.h"

namespace qv {

// WriteBands writes one band per preset entry and ShowBands shows one slider per entry of bands_,
// so a preset row must hold exactly the equaliser's band count.
static_assert(kEqPresetBands == kEqBandCount);

// Row n-1 is what SelectEqType writes for preset n; each gain still passes through ClampGain in
// WriteBand.
const std::array<std::array<int32_t, kEqPresetBands>, kEqPresetCount> EqPresetTable = {{
    {7, 11, 2, -3, -1, 4, 9, 12, 9, 5},
    {7, 11, 6, -3, -11, -1, 6, 13, 6, 13},
    {10, 4, 0, -3, -4, -3, -2, -1, 0, 0},
    {2, 1, -2, -3, -5, -7, 0, 4, 9, 8},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {7, 14, -13, -6, -1, 8, 13, 7, 2, 6},
    {14, 10, 4, 0, -4, -3, -1, 1, 2, 3},
    {2, 1, -2, -3, -5, -1, 7, 11, 15, 13},
    {8, 2, -4, -8, 1, 3, 8, 11, 14, 16},
    {-3, 4, 10, 0, -11, 3, 9, 13, 6, 0},
    {18, 14, 8, 2, -3, -6, -1, 2, 5, 6},
    {2, 1, -2, -4, -8, 4, 12, 16, 18, 15},
}};

namespace {

// Voices are numbered 1..4 in settings_ and on the panel, and 0..3 in the library's
// MagicVoice_Selection.
constexpr int kVoiceCount = 4;
constexpr int kLevelMax = 100;
// The feature list names at least this many items; items 0, 4 and 6 are kept.
constexpr size_t kFeatureItems = 7;
// ReadFeatures copies comma-separated item kFeatureItemIndex[i] into Features[i].
constexpr size_t kFeatureItemIndex[3] = {0, 4, 6};

// Function-local statics: one record per direction, shared by every HeadsetAudio. Any direction
// other than kAudioOutput gives the input record.
AudioEndpoint& EndpointRecord(int direction) {
  static AudioEndpoint output;
  static AudioEndpoint input;
  return direction == kAudioOutput ? output : input;
}

// Takes int64_t so callers can pass values wider than int32_t and still get a value in [low,
// high].
int32_t Clamp(int64_t value, int32_t low, int32_t high) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, low, high));
}

int32_t ClampGain(int64_t gain) {
  return Clamp(gain, kEqBandGainMin, kEqBandGainMax);
}

// Ten clamped gains from a list of any length (missing bands are 0).
std::vector<int32_t> TenBands(const std::vector<int32_t>& values) {
  std::vector<int32_t> bands(kEqPresetBands, 0);
  for (size_t i = 0; i < bands.size() && i < values.size(); ++i) bands[i] = ClampGain(values[i]);
  return bands;
}

// All-whitespace or empty text gives an empty view, which ParseNumber rejects.
std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// A number as the library writes it ("1", "0.35"); nothing when the text is not one. Parsed
// without the locale, which may use a decimal comma.
std::optional<double> ParseNumber(std::string_view text) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

// The value is clamped to the int32 range before the cast, so "1e12" gives INT32_MAX. The cast
// truncates toward zero, so "2.9" gives 2 and "-1.5" gives -1.
std::optional<int32_t> ParseInteger(std::string_view text) {
  const std::optional<double> value = ParseNumber(text);
  if (!value) return std::nullopt;
  return Clamp(static_cast<int64_t>(std::clamp(*value, -2147483648.0, 2147483647.0)), INT32_MIN,
               INT32_MAX);
}

// A level 0..100 from the library's fraction 0..1. Truncated, but after a small allowance so
// that a float written as 0.29 and read back as 0.28999999 stays 29.
std::optional<int32_t> ParseLevel(std::string_view text) {
  const std::optional<double> value = ParseNumber(text);
  if (!value) return std::nullopt;
  const double percent = std::clamp(*value * 100.0 + 1e-3, 0.0, double{kLevelMax});
  return static_cast<int32_t>(percent);
}

// A feature item: a decimal number kept as its 32 bits (an unsigned mask above 2^31 keeps its
// bits); anything else gives 0.
int32_t FeatureValue(std::string_view item) {
  item = Trim(item);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), value);
  if (error != std::errc() || end != item.data() + item.size()) return 0;
  if (value < INT32_MIN || value > static_cast<int64_t>(UINT32_MAX)) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// The UTF-16 text of a value buffer up to its first 0 unit or its end; the values are numbers
// and lists of them, so any unit beyond ASCII stands as '?'.
std::string TextOf(const AudioExchangeBuffer& buffer) {
  std::string text;
  for (size_t offset = 0; offset + sizeof(char16_t) <= buffer.size(); offset += sizeof(char16_t)) {
    char16_t unit = 0;
    std::memcpy(&unit, buffer.data() + offset, sizeof unit);
    if (unit == 0) break;
    text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
  }
  return text;
}

// `word` counts 4-byte words; callers use only words 0 and 1.
void PutWord(AudioExchangeBuffer& buffer, size_t word, int32_t value) {
  std::memcpy(buffer.data() + word * sizeof value, &value, sizeof value);
}

}  // namespace

// The five blocks every library call passes: value and parameter of a write, value and
// parameter of a read, and the equaliser's value.
struct HeadsetAudio::ExchangeBuffers {
  AudioExchangeBuffer writeValue{};
  AudioExchangeBuffer writeParameter{};
  AudioExchangeBuffer readValue{};
  AudioExchangeBuffer readParameter{};
  AudioExchangeBuffer equaliserValue{};
};

// The handle starts zeroed, so its Type stays 0 until ChooseEndpoints finds a match; ReadFeatures
// skips such an endpoint.
AudioEndpoint& OutputEndpoint() {
  return EndpointRecord(kAudioOutput);
}
AudioEndpoint& InputEndpoint() {
  return EndpointRecord(kAudioInput);
}

// Initialise does not call this. A handle chosen in an earlier run stays when a later run finds no
// matching endpoint.
void ResetAudioEndpoints() {
  OutputEndpoint() = AudioEndpoint{};
  InputEndpoint() = AudioEndpoint{};
}

// Array positions match those FromArray reads; Store hands this array to the profile.
std::array<int32_t, 8> HeadsetSettingsRecord::ToArray() const {
  return {MagicEnable, MagicType,  EqType,           CustomEqSeletIndex,
          MicInSelect, MicInValue, MicMoniterSelect, MicMoniterValue};
}

// Each field is forced into its range: a MagicType of 0 becomes 1 and a MicInValue of 250 becomes
// 100.
HeadsetSettingsRecord HeadsetSettingsRecord::FromArray(const std::array<int32_t, 8>& values) {
  HeadsetSettingsRecord record;
  record.MagicEnable = Clamp(values[0], 0, 1);
  record.MagicType = Clamp(values[1], 1, kVoiceCount);
  record.EqType = Clamp(values[2], 1, kCustomEqType);
  record.CustomEqSeletIndex = Clamp(values[3], 0, kMaxCustomEqPresets - 1);
  record.MicInSelect = Clamp(values[4], 0, 1);
  record.MicInValue = Clamp(values[5], 0, kLevelMax);
  record.MicMoniterSelect = Clamp(values[6], 0, 1);
  record.MicMoniterValue = Clamp(values[7], 0, kLevelMax);
  return record;
}

// library and profile are held by reference and must outlive this object. An empty save callback
// makes Save do nothing.
HeadsetAudio::HeadsetAudio(AudioConfigLibrary& library, CHs6533Profiledata& profile,
                           std::function<void()> save)
    : library_(library),
      profile_(profile),
      save_(std::move(save)),
      bands_(kEqPresetBands, 0),
      buffers_(std::make_unique<ExchangeBuffers>()) {}

HeadsetAudio::~HeadsetAudio() = default;

// Either panel may be null; every panel call checks for that. Notes are pushed at once only after
// Initialise, since Initialise pushes them itself.
void HeadsetAudio::SetPanels(VoicePanelView* voice, MagicPanelView* magic) {
  voice_ = voice;
  magic_ = magic;
  if (initialised_) ApplyNotes();
}

// ---------------------------------------------------------------------------------------------
// Library calls

void HeadsetAudio::FillParameter(AudioExchangeBuffer& block, Parameter parameter) {
  block.fill(0);
  switch (parameter) {
    case Parameter::kAllChannels:
      PutWord(block, 0, -1);  // every channel
      break;
    case Parameter::kSurround:
      PutWord(block, 0, 4);
      PutWord(block, 1, -1);
      break;
    case Parameter::kNone:
    case Parameter::kChannel0:
    case Parameter::kZeroBlock:
      break;
  }
}

// On a nonzero result *text is left as it was. A null text only tests whether the property can be
// read, as WriteDefaults does.
int HeadsetAudio::ReadValue(const AudioEndpointHandle& endpoint, const char* property,
                            Parameter parameter, std::string* text) {
  if (!loaded_) return -1;
  AudioExchangeBuffer& value = buffers_->readValue;
  AudioExchangeBuffer& block = buffers_->readParameter;
  value.fill(0);
  FillParameter(block, parameter);
  const int result = library_.PropertyControl(
      endpoint, property, &value, parameter == Parameter::kNone ? nullptr : &block, kPropertyRead);
  if (result == 0 && text != nullptr) *text = TextOf(value);
  return result;
}

// The value goes in word 0 of a cleared block, so the rest of the 2048 bytes are 0.
int HeadsetAudio::Write(const AudioEndpointHandle& endpoint, const char* property,
                        Parameter parameter, int32_t value) {
  if (!loaded_) return -1;
  AudioExchangeBuffer& block = buffers_->writeParameter;
  buffers_->writeValue.fill(0);
  PutWord(buffers_->writeValue, 0, value);
  FillParameter(block, parameter);
  return library_.PropertyControl(endpoint, property, &buffers_->writeValue,
                                  parameter == Parameter::kNone ? nullptr : &block, kPropertyWrite);
}

// The float's bits travel unchanged: 0.35f is sent as its IEEE-754 pattern, not rounded to an
// integer.
int HeadsetAudio::WriteFloat(const AudioEndpointHandle& endpoint, const char* property,
                             Parameter parameter, float value) {
  int32_t bits = 0;
  static_assert(sizeof bits == sizeof value);
  std::memcpy(&bits, &value, sizeof bits);
  return Write(endpoint, property, parameter, bits);
}

// Always targets the output endpoint with no parameter, using its own block. Notes are refreshed
// after every write, failed or not.
int HeadsetAudio::WriteEqualiser(const char* property, int32_t value) {
  if (!loaded_) return -1;
  buffers_->equaliserValue.fill(0);
  PutWord(buffers_->equaliserValue, 0, value);
  const int result = library_.PropertyControl(OutputEndpoint().Handle, property,
                                              &buffers_->equaliserValue, nullptr, kPropertyWrite);
  // What the equaliser host found since (the sound sent past it, its output gone) shows when
  // the user next moves it.
  RefreshNotes();
  return result;
}

// Bands are 0-based here but the property names are 1-based: band 0 writes "EQ_Slider1" and band 9
// writes "EQ_Slider10".
int HeadsetAudio::WriteBand(int band, int32_t gain) {
  const std::string property = "EQ_Slider" + std::to_string(band + 1);
  return WriteEqualiser(property.c_str(), ClampGain(gain));
}

// ---------------------------------------------------------------------------------------------
// Initialisation and the state read

void HeadsetAudio::Initialise() {
  initialised_ = true;
  notesRead_ = false;
  loaded_ = library_.Load();
  voiceNote_.clear();
  magicNote_.clear();
  if (!loaded_) {
    voiceNote_ = magicNote_ = kAudioNoteNoCard;
    ApplyNotes();
    return;
  }
  if (library_.ConfLibInit() != 0) TraceText("ConfLibInit called failed!");
  library_.CreateDeviceList();
  int32_t outputCount = 0;
  library_.GetDeviceCount(kAudioOutput, &outputCount);
  if (outputCount <= 0) {
    voiceNote_ = magicNote_ = kAudioNoteNoCard;
    ApplyNotes();
    return;
  }
  ChooseEndpoints(outputCount);
  WriteDefaults();
  ReadState();

  voiceNote_ = VoiceNote();
  magicNote_ = library_.Limitation(AudioFeature::kVoiceChanger);
  notesRead_ = true;
  ApplyNotes();
}

// One line per panel: the first thing this computer cannot do there.
std::string HeadsetAudio::VoiceNote() const {
  for (AudioFeature feature : {AudioFeature::kLevels, AudioFeature::kEqualiser}) {
    std::string note = library_.Limitation(feature);
    if (!note.empty()) return note;
  }
  return {};
}

// Only the voice note is re-read; the panel is called only when the text changed. Nothing happens
// before Initialise has set the notes.
void HeadsetAudio::RefreshNotes() {
  if (!notesRead_) return;
  std::string note = VoiceNote();
  if (note == voiceNote_) return;
  voiceNote_ = std::move(note);
  ApplyNotes();
}

// The type list's order beats the endpoints' order: with a usable type 12 endpoint listed before a
// usable type 1, the type 1 endpoint is chosen. The input is the first endpoint of type 2,
// whatever its State, and a negative input count clamps to 0.
void HeadsetAudio::ChooseEndpoints(int32_t outputCount) {
  const int outputs = std::min<int32_t>(outputCount, kMaxAudioEndpoints);
  std::vector<AudioEndpointHandle> found;
  for (int i = 0; i < outputs; ++i) {
    AudioEndpointHandle handle;
    library_.GetDeviceById(kAudioOutput, i, &handle);
    found.push_back(handle);
  }
  // Preferred types in order; the first usable endpoint of the first type present wins.
  bool chosen = false;
  for (int32_t type : {1, 12, 7, 4}) {
    for (const AudioEndpointHandle& handle : found) {
      if (handle.State == 1 && handle.Type == type) {
        OutputEndpoint().Handle = handle;
        chosen = true;
        break;
      }
    }
    if (chosen) break;
  }

  int32_t inputCount = 0;
  library_.GetDeviceCount(kAudioInput, &inputCount);
  const int inputs = std::clamp<int32_t>(inputCount, 0, kMaxAudioEndpoints);
  for (int i = 0; i < inputs; ++i) {
    AudioEndpointHandle handle;
    library_.GetDeviceById(kAudioInput, i, &handle);
    if (handle.Type == 2) {
      InputEndpoint().Handle = handle;
      break;
    }
  }

  ReadFeatures(InputEndpoint());
  ReadFeatures(OutputEndpoint());
}

// Empty items are dropped, so "1,,2" gives two items and later positions shift. With a failed read
// or fewer than seven items, Features keeps its earlier values.
void HeadsetAudio::ReadFeatures(AudioEndpoint& endpoint) {
  if (endpoint.Handle.Type < 1) return;
  std::string text;
  if (ReadValue(endpoint.Handle, "GetSupportFeature", Parameter::kNone, &text) != 0) return;
  std::vector<std::string_view> items;
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    if (!item.empty()) items.push_back(item);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (items.size() < kFeatureItems) {
    TraceText("UpdateAPOAvailable failed!");
    return;
  }
  for (size_t i = 0; i < endpoint.Features.size(); ++i) {
    endpoint.Features[i] = FeatureValue(items[kFeatureItemIndex[i]]);
  }
}

// Properties that can be read keep the card's values; only unreadable ones get 0, or 0.0f for the
// levels. Enable_ENC_LFX is read with a zero block but written with no parameter.
void HeadsetAudio::WriteDefaults() {
  const AudioEndpointHandle output = OutputEndpoint().Handle;
  const AudioEndpointHandle input = InputEndpoint().Handle;
  // Read each; what cannot be read is set to its default with the same parameter.
  const auto integer = [&](const AudioEndpointHandle& endpoint, const char* property,
                           Parameter parameter) {
    if (ReadValue(endpoint, property, parameter, nullptr) != 0) {
      Write(endpoint, property, parameter, 0);
    }
  };
  const auto level = [&](const char* property, Parameter parameter) {
    if (ReadValue(input, property, parameter, nullptr) != 0) {
      WriteFloat(input, property, parameter, 0.0f);
    }
  };

  integer(output, "VirtualSurroundEffectControl", Parameter::kSurround);
  if (ReadValue(input, "Enable_ENC_LFX", Parameter::kZeroBlock, nullptr) != 0) {
    Write(input, "Enable_ENC_LFX", Parameter::kNone, 0);
  }
  level("VolumeControl", Parameter::kAllChannels);
  integer(output, "Enable_EQ_GFX", Parameter::kNone);
  for (int band = 1; band <= kEqPresetBands; ++band) {
    integer(output, ("EQ_Slider" + std::to_string(band)).c_str(), Parameter::kNone);
  }
  for (const char* property : {"Enable_RFX_GFX", "RFX_ENVIRONMENT", "RFX_ROOMSIZE"}) {
    integer(output, property, Parameter::kNone);
  }
  integer(input, "MuteControl", Parameter::kNone);
  level("VolumeScalarControl", Parameter::kAllChannels);
  level("AAVolumeControl", Parameter::kChannel0);
  integer(input, "AAMuteControl", Parameter::kNone);
  level("AAVolumeScalarControl", Parameter::kChannel0);
  integer(input, "Enable_MAGICVOICE", Parameter::kNone);
  integer(input, "MagicVoice_Selection", Parameter::kNone);
}

// The library reports a mute flag, while settings_ keeps its inverse: a mute of 1 gives
// MicInSelect 0. Monitor values are read only when GetAAMaxVol answers. The voice changer's state
// is read only when the input's Features[0] has the feature bit. A selection outside 0..3 leaves
// MagicType as it was, and anything unread or unparsed keeps its earlier value.
void HeadsetAudio::ReadState() {
  const AudioEndpointHandle input = InputEndpoint().Handle;
  std::string text;
  if (ReadValue(input, "MuteControl", Parameter::kNone, &text) == 0) {
    if (const auto value = ParseInteger(text)) {
      micMuted_ = *value != 0 ? 1 : 0;
      settings_.MicInSelect = micMuted_ == 0 ? 1 : 0;
    }
  }
  if (ReadValue(input, "VolumeScalarControl", Parameter::kAllChannels, &text) == 0) {
    if (const auto value = ParseLevel(text)) settings_.MicInValue = *value;
  }
  if (ReadValue(input, "GetAAMaxVol", Parameter::kNone, nullptr) == 0) {
    if (ReadValue(input, "AAMuteControl", Parameter::kNone, &text) == 0) {
      if (const auto value = ParseInteger(text)) {
        monitorMuted_ = *value != 0 ? 1 : 0;
        settings_.MicMoniterSelect = monitorMuted_ == 0 ? 1 : 0;
      }
    }
    if (ReadValue(input, "AAVolumeScalarControl", Parameter::kChannel0, &text) == 0) {
      if (const auto value = ParseLevel(text)) settings_.MicMoniterValue = *value;
    }
  }
  if ((InputEndpoint().Features[0] & kVoiceChangerFeatureBit) != 0 &&
      ReadValue(input, "Enable_MAGICVOICE", Parameter::kNone, &text) == 0) {
    if (const auto value = ParseInteger(text)) settings_.MagicEnable = *value != 0 ? 1 : 0;
  }
  if (ReadValue(input, "MagicVoice_Selection", Parameter::kNone, &text) == 0) {
    const auto value = ParseInteger(text);
    if (value && *value >= 0 && *value < kVoiceCount) settings_.MagicType = *value + 1;
  }
  RefreshNotes();
}

// Either panel may be absent; each present one gets its own note.
void HeadsetAudio::ApplyNotes() {
  if (voice_ != nullptr) voice_->SetAudioNote(voiceNote_);
  if (magic_ != nullptr) magic_->SetUnavailable(magicNote_);
}

// ---------------------------------------------------------------------------------------------
// The profile and the panels

void HeadsetAudio::TakeProfile() {
  settings_ = HeadsetSettingsRecord::FromArray(profile_.HeadsetSettings());
  names_ = profile_.CustomEqNames();
  if (names_.size() > static_cast<size_t>(kMaxCustomEqPresets)) names_.resize(kMaxCustomEqPresets);
  const int32_t lastName = std::max<int32_t>(0, static_cast<int32_t>(names_.size()) - 1);
  settings_.CustomEqSeletIndex = std::min(settings_.CustomEqSeletIndex, lastName);
  bands_ = TenBands(settings_.EqType == kCustomEqType
                        ? profile_.CustomEqBands(settings_.CustomEqSeletIndex)
                        : profile_.EqBands(settings_.EqType));
  // The mute states stay as the library last reported or as last set: a profile says what the
  // user chose, not what the sound card now does.
}

// The preset list is rebuilt from names_ before the selection is set; -1 selects nothing when
// there are no names.
void HeadsetAudio::FillPanels() {
  if (magic_ != nullptr) {
    magic_->SetVoiceChanger(settings_.MagicEnable != 0);
    magic_->SelectVoiceOption(settings_.MagicType);
  }
  if (voice_ == nullptr) return;
  voice_->SetMicOption(settings_.MicInSelect != 0);
  voice_->SetMicSlider(settings_.MicInValue);
  voice_->SetMonitorOption(settings_.MicMoniterSelect != 0);
  voice_->SetMonitorSlider(settings_.MicMoniterValue);
  voice_->SelectEqOption(settings_.EqType);
  voice_->ClearCustomPresets();
  for (const std::string& name : names_) voice_->AddCustomPreset(name);
  voice_->SelectCustomPreset(names_.empty() ? -1 : settings_.CustomEqSeletIndex);
  voice_->EnableCustomEq(settings_.EqType == kCustomEqType);
  ShowBands();
}

void HeadsetAudio::ShowBands() {
  if (voice_ == nullptr) return;
  for (size_t i = 0; i < bands_.size(); ++i) voice_->SetBandSlider(static_cast<int>(i), bands_[i]);
}

// Calls voice_ without a check; its only caller has already returned when voice_ is null.
std::vector<int32_t> HeadsetAudio::SliderBands() const {
  std::vector<int32_t> bands(kEqPresetBands, 0);
  for (int i = 0; i < kEqPresetBands; ++i) {
    bands[static_cast<size_t>(i)] = ClampGain(voice_->GetBandSlider(i));
  }
  return bands;
}

// Only the eight settings go here; bands and names reach the profile through their own setters.
void HeadsetAudio::Store() {
  profile_.SetHeadsetSettings(settings_.ToArray());
}

void HeadsetAudio::Save() {
  if (save_) save_();
}

// ---------------------------------------------------------------------------------------------
// The audio operations

void HeadsetAudio::ToggleMicMute() {
  micMuted_ = micMuted_ != 0 ? 0 : 1;
  if (voice_ != nullptr) voice_->SetMicOption(micMuted_ == 0);
  if (Write(InputEndpoint().Handle, "MuteControl", Parameter::kNone, micMuted_) != 0) {
    // Not done: the option goes back to the state the microphone is still in.
    micMuted_ = micMuted_ != 0 ? 0 : 1;
    if (voice_ != nullptr) voice_->SetMicOption(micMuted_ == 0);
    return;
  }
  settings_.MicInSelect = micMuted_ == 0 ? 1 : 0;
  Store();
  Save();
}

// Slider 35 is sent as 0.35f to every channel. A failed write leaves MicInValue and the profile
// unchanged.
void HeadsetAudio::ApplyMicLevel() {
  if (voice_ == nullptr) return;
  const int level = voice_->GetMicSlider();
  if (level < 0) return;  // no slider
  const int32_t value = Clamp(level, 0, kLevelMax);
  if (WriteFloat(InputEndpoint().Handle, "VolumeScalarControl", Parameter::kAllChannels,
                 static_cast<float>(value) / 100.0f) != 0) {
    return;
  }
  settings_.MicInValue = value;
  Store();
  Save();
}

// Same flip-then-revert pattern as ToggleMicMute, on the monitor's AAMuteControl.
void HeadsetAudio::ToggleMonitorMute() {
  monitorMuted_ = monitorMuted_ != 0 ? 0 : 1;
  if (voice_ != nullptr) voice_->SetMonitorOption(monitorMuted_ == 0);
  if (Write(InputEndpoint().Handle, "AAMuteControl", Parameter::kNone, monitorMuted_) != 0) {
    monitorMuted_ = monitorMuted_ != 0 ? 0 : 1;
    if (voice_ != nullptr) voice_->SetMonitorOption(monitorMuted_ == 0);
    return;
  }
  settings_.MicMoniterSelect = monitorMuted_ == 0 ? 1 : 0;
  Store();
  Save();
}

// Unlike the microphone level, the monitor level is written with the channel-0 parameter.
void HeadsetAudio::ApplyMonitorLevel() {
  if (voice_ == nullptr) return;
  const int level = voice_->GetMonitorSlider();
  if (level < 0) return;
  const int32_t value = Clamp(level, 0, kLevelMax);
  if (WriteFloat(InputEndpoint().Handle, "AAVolumeScalarControl", Parameter::kChannel0,
                 static_cast<float>(value) / 100.0f) != 0) {
    return;
  }
  settings_.MicMoniterValue = value;
  Store();
  Save();
}

// The equaliser is enabled first; if that fails no band is touched. If band 4 fails, bands 0 to 3
// are rewritten from bands_. bands_ is never changed here; callers assign it on success.
bool HeadsetAudio::WriteBands(const std::vector<int32_t>& next) {
  if (WriteEqualiser("Enable_EQ_GFX", 1) != 0) return false;
  for (size_t i = 0; i < next.size(); ++i) {
    if (WriteBand(static_cast<int>(i), next[i]) == 0) continue;
    // The bands already written go back to those in force; their results cannot change what
    // is reported.
    for (size_t k = 0; k < i && k < bands_.size(); ++k) WriteBand(static_cast<int>(k), bands_[k]);
    return false;
  }
  return true;
}

// Shows settings_ and bands_, the last equaliser the card accepted.
void HeadsetAudio::ShowEqInForce() {
  if (voice_ == nullptr) return;
  voice_->SelectEqOption(settings_.EqType);
  voice_->EnableCustomEq(settings_.EqType == kCustomEqType);
  if (settings_.EqType == kCustomEqType) {
    voice_->SelectCustomPreset(names_.empty() ? -1 : settings_.CustomEqSeletIndex);
  }
  ShowBands();
}

// Types 1..kCustomEqType-1 are table presets. The custom type depends on ApplyCustomEq, which
// stores the index itself; on failure the previous type is restored.
void HeadsetAudio::SelectEqType(int n) {
  if (n < 1 || n > kCustomEqType) return;
  if (n == kCustomEqType) {
    const int32_t before = settings_.EqType;
    settings_.EqType = kCustomEqType;
    if (voice_ != nullptr) {
      voice_->SelectEqOption(kCustomEqType);
      voice_->EnableCustomEq(true);
    }
    if (!ApplyCustomEq()) {
      settings_.EqType = before;
      ShowEqInForce();
      return;
    }
    Save();
    return;
  }
  // A preset the headset did not take is neither shown nor kept: the panel goes back to the
  // equaliser in force.
  const auto& preset = EqPresetTable[static_cast<size_t>(n - 1)];
  const std::vector<int32_t> next(preset.begin(), preset.end());
  if (!WriteBands(next)) {
    ShowEqInForce();
    return;
  }
  bands_ = next;
  ShowBands();
  settings_.EqType = n;
  if (voice_ != nullptr) {
    voice_->SelectEqOption(n);
    voice_->EnableCustomEq(false);
  }
  Store();
  profile_.SetEqBands(n, bands_);
  Save();
}

// Switching to the custom type selects no preset, since the live bands need not match any stored
// one.
bool HeadsetAudio::ApplyEqBand(int band) {
  if (voice_ == nullptr || band < 0 || band >= kEqPresetBands) return false;
  const int32_t gain = ClampGain(voice_->GetBandSlider(band));
  // A band the headset did not take is not kept, and the panel goes back to the equaliser in
  // force rather than showing a sound the user does not hear.
  if (WriteBand(band, gain) != 0) {
    ShowEqInForce();
    return false;
  }
  if (settings_.EqType != kCustomEqType) {
    settings_.EqType = kCustomEqType;
    voice_->SelectEqOption(kCustomEqType);
    voice_->SelectCustomPreset(-1);
    voice_->EnableCustomEq(true);
  }
  bands_[static_cast<size_t>(band)] = gain;  // in force, not stored: SaveCustomEq keeps it
  return true;
}

// Returns true when there is nothing to write, either no panel or no selection, so SelectEqType
// keeps the custom type.
bool HeadsetAudio::ApplyCustomEq() {
  if (voice_ == nullptr) return true;
  const int p = voice_->GetCustomSelection();
  if (p < 0 || p >= kMaxCustomEqPresets) return true;
  const std::vector<int32_t> next = TenBands(profile_.CustomEqBands(p));
  if (!WriteBands(next)) {
    ShowEqInForce();
    return false;
  }
  bands_ = next;
  ShowBands();
  settings_.CustomEqSeletIndex = p;
  Store();
  Save();
  return true;
}

// Returns 1 when saved, 0 when the name matches an existing one by SameName, -1 when nothing can
// be saved, and kCustomEqFull when full. An empty name overwrites the selected preset with the
// slider values. With two names, a new one goes to position 2.
int HeadsetAudio::SaveCustomEq() {
  if (voice_ == nullptr) return -1;
  const std::string name = voice_->GetCustomName();
  if (name.empty()) {
    const int selection = voice_->GetCustomSelection();
    if (selection < 0 || selection >= kMaxCustomEqPresets ||
        static_cast<size_t>(selection) >= names_.size()) {
      return -1;
    }
    bands_ = SliderBands();
    settings_.CustomEqSeletIndex = selection;
    Store();
    profile_.SetCustomEqBands(selection, bands_);
    Save();
    return 1;
  }
  // The profile keeps at most kMaxCustomEqPresets; a 21st would be dropped on the next save.
  if (names_.size() >= static_cast<size_t>(kMaxCustomEqPresets) ||
      voice_->GetCustomCount() >= kMaxCustomEqPresets) {
    return kCustomEqFull;
  }
  for (const std::string& existing : names_) {
    if (SameName(existing, name)) return 0;
  }
  names_.push_back(name);
  voice_->AddCustomPreset(name);
  bands_ = SliderBands();
  const int position = static_cast<int>(names_.size()) - 1;
  settings_.CustomEqSeletIndex = position;
  voice_->SelectCustomPreset(position);
  Store();
  profile_.SetCustomEqBands(position, bands_);
  profile_.SetCustomEqNames(names_);
  Save();
  return 1;
}

// Deleting preset 1 of four copies bands 2 to 1 and 3 to 2, then zeroes slot 3. The selection then
// moves to preset 0, or to type 1 when no preset is left.
void HeadsetAudio::DeleteCustomEq() {
  if (voice_ == nullptr) return;
  const int p = voice_->GetCustomSelection();
  if (p < 0 || static_cast<size_t>(p) >= names_.size()) return;
  voice_->RemoveCustomPreset(p);
  // Bands are stored by position: the presets after p move down one place with their names,
  // and the freed last place is cleared.
  const int count = static_cast<int>(names_.size());
  for (int i = p; i + 1 < count; ++i) {
    profile_.SetCustomEqBands(i, profile_.CustomEqBands(i + 1));
  }
  profile_.SetCustomEqBands(count - 1, std::vector<int32_t>(kEqPresetBands, 0));
  names_.erase(names_.begin() + p);

  if (names_.empty()) {
    settings_.EqType = 1;
    voice_->SelectEqOption(1);
    Store();
    bands_ = TenBands(profile_.EqBands(1));
    ShowBands();
    voice_->EnableCustomEq(false);
  } else {
    settings_.CustomEqSeletIndex = 0;
    voice_->SelectCustomPreset(0);
    Store();
    bands_ = TenBands(profile_.CustomEqBands(0));
    ShowBands();
  }
  profile_.SetCustomEqNames(names_);
  Save();
}

// The checkbox already shows the new state when this runs. On failure it is set back to the stored
// MagicEnable.
void HeadsetAudio::ToggleVoiceChanger() {
  if (magic_ == nullptr) return;
  const bool on = magic_->IsVoiceChangerOn();
  magic_->EnableVoiceOptions(on);
  if (Write(InputEndpoint().Handle, "Enable_MAGICVOICE", Parameter::kNone, on ? 1 : 0) != 0) {
    // Not done: the option and the voices show the state still in force.
    magic_->SetVoiceChanger(settings_.MagicEnable != 0);
    return;
  }
  // The echo is only turned off beside the voice changer; its result changes nothing here.
  if (on) Write(InputEndpoint().Handle, "Enable_MICECHO", Parameter::kNone, 0);
  settings_.MagicEnable = on ? 1 : 0;
  Store();
  Save();
}

// Voice n is sent as n-1. On failure the panel reselects the voice in force.
void HeadsetAudio::SelectVoice(int n) {
  if (n < 1 || n > kVoiceCount) return;
  if (Write(InputEndpoint().Handle, "MagicVoice_Selection", Parameter::kNone, n - 1) != 0) {
    if (magic_ != nullptr) magic_->SelectVoiceOption(settings_.MagicType);
    return;
  }
  settings_.MagicType = n;
  if (magic_ != nullptr) magic_->SelectVoiceOption(n);
  Store();
  Save();
}

}  // namespace qv
