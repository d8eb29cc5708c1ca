/*
 * Records every call to the simulated library as an AudioCall, then answers it from scripted
 * state: endpoint lists per direction, an optional false count, a map from property name to text,
 * a set of (property, operation) failures and per-feature limitation texts. PropertyControl does
 * most of the work. It decodes the exchange buffers into the record and checks the failure set. It
 * then either stores a written value as text or puts the stored text into the caller's buffer.
 * Writes and reads share one map, so a write followed by a read gives back the written value in
 * its text form.
 */
#include "headset/simulated_audio_config_library.h"

#include <charconv>
#include <cstddef>
#include <cstring>
#include <utility>

namespace qv {

namespace {

// Only these four volume properties carry a float's bits in the value word; every other write is
// taken as an integer.
bool IsFloatProperty(std::string_view property) {
  return property == "VolumeControl" || property == "VolumeScalarControl" ||
         property == "AAVolumeControl" || property == "AAVolumeScalarControl";
}

bool IsRecordProperty(std::string_view property) {
  return property == "VirtualSurroundEffectControl";
}

// Reads the word-th 32-bit word in native byte order; memcpy avoids an unaligned load from the
// byte buffer.
int32_t Word(const AudioExchangeBuffer& buffer, size_t word) {
  int32_t value = 0;
  std::memcpy(&value, buffer.data() + word * sizeof value, sizeof value);
  return value;
}

// Gives the shortest text that reads back as the same float, so 0.5f becomes "0.5" and a written
// value survives the trip through the text map.
std::string FloatText(float value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// All four fields must match before a handle takes a simulated endpoint's name.
bool SameHandle(const AudioEndpointHandle& a, const AudioEndpointHandle& b) {
  return a.Id == b.Id && a.Type == b.Type && a.Reserved == b.Reserved && a.State == b.State;
}

// The text as UTF-16 units ending in 0, cut to fit the buffer. The values are numbers and
// lists of them; a byte beyond ASCII stands as U+FFFD.
void PutText(AudioExchangeBuffer& buffer, std::string_view text) {
  // Zeroing first supplies the closing 0 unit and clears what a longer earlier answer left behind;
  // room holds one unit back for it, so a buffer of 8 bytes takes at most 3 characters.
  buffer.fill(0);
  const size_t room = buffer.size() / sizeof(char16_t) - 1;
  for (size_t i = 0; i < text.size() && i < room; ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    const char16_t unit = byte < 0x80 ? byte : u'\uFFFD';
    std::memcpy(buffer.data() + i * sizeof unit, &unit, sizeof unit);
  }
}

// -1 marks an argument the call does not take; Describe leaves negative values out.
AudioCall Plain(const char* function, int direction = -1, int index = -1) {
  AudioCall call;
  call.function = function;
  call.direction = direction;
  call.index = index;
  return call;
}

}  // namespace

std::string AudioCall::Describe() const {
  if (function != "PropertyControl") {
    std::string line = function;
    if (direction >= 0) line += " " + std::to_string(direction);
    if (index >= 0) line += " " + std::to_string(index);
    return line;
  }
  std::string line = operation == kPropertyWrite ? "write " : "read ";
  line += endpointName + " " + property;
  if (value == ValueKind::kInteger) line += " " + std::to_string(integerValue);
  if (value == ValueKind::kFloat) line += " " + FloatText(floatValue) + "f";
  // A channel parameter shows only its first word, though all three were read.
  if (parameter == ParameterKind::kChannel) {
    line += " [" + std::to_string(parameterValues[0]) + "]";
  } else if (parameter == ParameterKind::kRecord) {
    line += " [" + std::to_string(parameterValues[0]) + "," + std::to_string(parameterValues[1]) +
            "," + std::to_string(parameterValues[2]) + "]";
  }
  return line;
}

SimulatedAudioConfigLibrary SimulatedAudioConfigLibrary::TypicalHeadset() {
  SimulatedAudioConfigLibrary library;
  library.SetEndpoints(kAudioOutput, {{{1, 1, 0, 1}, "out"}});
  library.SetEndpoints(kAudioInput, {{{2, 2, 0, 1}, "in"}});
  // Item 0 carries the voice changer's bit.
  library.SetValue("GetSupportFeature", "131072,0,0,0,0,0,0");
  for (const char* property :
       {"VirtualSurroundEffectControl", "Enable_ENC_LFX", "Enable_EQ_GFX", "Enable_RFX_GFX",
        "RFX_ENVIRONMENT", "RFX_ROOMSIZE", "MuteControl", "AAMuteControl", "Enable_MAGICVOICE",
        "MagicVoice_Selection", "Enable_MICECHO"}) {
    library.SetValue(property, "0");
  }
  for (int band = 1; band <= 10; ++band) library.SetValue("EQ_Slider" + std::to_string(band), "0");
  library.SetValue("VolumeControl", "0");
  library.SetValue("VolumeScalarControl", "0.8");
  library.SetValue("AAVolumeControl", "0");
  library.SetValue("AAVolumeScalarControl", "0.3");
  library.SetValue("GetAAMaxVol", "1");
  return library;
}

bool SimulatedAudioConfigLibrary::Load() {
  Record(Plain("Load"));
  return loads_;
}

int SimulatedAudioConfigLibrary::ConfLibInit() {
  Record(Plain("ConfLibInit"));
  return initResult_;
}

void SimulatedAudioConfigLibrary::CreateDeviceList() {
  Record(Plain("CreateDeviceList"));
}

void SimulatedAudioConfigLibrary::GetDeviceCount(int direction, int32_t* count) {
  Record(Plain("GetDeviceCount", direction));
  // The call is recorded even when it is ignored; with a bad direction or a null pointer, *count
  // keeps whatever it held.
  if (count == nullptr || (direction != kAudioOutput && direction != kAudioInput)) return;
  const auto d = static_cast<size_t>(direction);
  *count = reportedCount_[d] ? *reportedCount_[d] : static_cast<int32_t>(endpoints_[d].size());
}

void SimulatedAudioConfigLibrary::GetDeviceById(int direction, int index,
                                                AudioEndpointHandle* handle) {
  Record(Plain("GetDeviceById", direction, index));
  if (handle == nullptr) return;
  *handle = AudioEndpointHandle{};
  // The handle is already reset, so a bad direction or an index outside the list gives a default
  // handle, which NameOf later shows as "#" and its Id.
  if (direction != kAudioOutput && direction != kAudioInput) return;
  const auto& list = endpoints_[static_cast<size_t>(direction)];
  if (index >= 0 && static_cast<size_t>(index) < list.size()) {
    *handle = list[static_cast<size_t>(index)].handle;
  }
}

int SimulatedAudioConfigLibrary::PropertyControl(AudioEndpointHandle endpoint,
                                                 std::string_view property,
                                                 AudioExchangeBuffer* value,
                                                 AudioExchangeBuffer* parameter, int operation) {
  AudioCall call;
  call.function = "PropertyControl";
  call.endpoint = endpoint;
  call.endpointName = NameOf(endpoint);
  call.property = std::string(property);
  call.operation = operation;
  // All three parameter words are copied whatever the kind; the kind only decides how Describe
  // prints them.
  if (parameter != nullptr) {
    call.parameter = IsRecordProperty(property) ? AudioCall::ParameterKind::kRecord
                                                : AudioCall::ParameterKind::kChannel;
    for (size_t i = 0; i < call.parameterValues.size(); ++i) {
      call.parameterValues[i] = Word(*parameter, i);
    }
  }
  // Only writes decode the value buffer: its first word is the written value, and for the volume
  // properties its bit pattern is taken as a float.
  if (operation == kPropertyWrite && value != nullptr) {
    const int32_t word = Word(*value, 0);
    if (IsFloatProperty(property)) {
      call.value = AudioCall::ValueKind::kFloat;
      std::memcpy(&call.floatValue, &word, sizeof word);
    } else {
      call.value = AudioCall::ValueKind::kInteger;
      call.integerValue = word;
    }
  }
  // The call is recorded before the outcome is decided, so failed and malformed calls still appear
  // in the log.
  Record(call);

  // A null value buffer, or an operation other than read or write, fails without touching the map.
  if (value == nullptr || (operation != kPropertyRead && operation != kPropertyWrite)) return 1;
  // A failure entry matches either this exact operation or -1, which stands for both.
  if (failing_.count({call.property, operation}) != 0 || failing_.count({call.property, -1}) != 0) {
    return 1;
  }
  // The stored text is what a later read returns: writing the integer -2 stores "-2", and writing
  // 0.5f stores "0.5".
  if (operation == kPropertyWrite) {
    values_[call.property] = call.value == AudioCall::ValueKind::kFloat
                                 ? FloatText(call.floatValue)
                                 : std::to_string(call.integerValue);
    return 0;
  }
  // The transparent comparator lets the string_view be looked up without building a string.
  const auto found = values_.find(property);
  if (found == values_.end()) return 1;
  PutText(*value, found->second);
  return 0;
}

// A feature never given a limitation yields an empty text.
std::string SimulatedAudioConfigLibrary::Limitation(AudioFeature feature) const {
  const auto found = limitations_.find(feature);
  return found == limitations_.end() ? std::string() : found->second;
}

void SimulatedAudioConfigLibrary::SetEndpoints(int direction, std::vector<Endpoint> endpoints) {
  if (direction != kAudioOutput && direction != kAudioInput) return;
  endpoints_[static_cast<size_t>(direction)] = std::move(endpoints);
}

void SimulatedAudioConfigLibrary::SetReportedCount(int direction, std::optional<int32_t> count) {
  if (direction != kAudioOutput && direction != kAudioInput) return;
  reportedCount_[static_cast<size_t>(direction)] = count;
}

std::string SimulatedAudioConfigLibrary::Value(const std::string& property) const {
  const auto found = values_.find(property);
  return found == values_.end() ? std::string() : found->second;
}

void SimulatedAudioConfigLibrary::FailProperty(const std::string& property, int operation) {
  failing_.insert({property, operation});
}

std::vector<std::string> SimulatedAudioConfigLibrary::DescribedCalls() const {
  std::vector<std::string> lines;
  lines.reserve(calls_.size());
  for (const AudioCall& call : calls_) lines.push_back(call.Describe());
  return lines;
}

void SimulatedAudioConfigLibrary::Record(AudioCall call) {
  // Dropping the older half at once keeps recording cheap.
  if (calls_.size() >= callLimit_) {
    calls_.erase(calls_.begin(), calls_.begin() + static_cast<std::ptrdiff_t>(calls_.size() / 2));
  }
  calls_.push_back(std::move(call));
}

std::string SimulatedAudioConfigLibrary::NameOf(const AudioEndpointHandle& handle) const {
  // Both direction lists are searched in order, and the first matching handle's name wins.
  for (const auto& list : endpoints_) {
    for (const Endpoint& endpoint : list) {
      if (SameHandle(endpoint.handle, handle)) return endpoint.name;
    }
  }
  return "#" + std::to_string(handle.Id);
}

}  // namespace qv
