// Audio-reactive lighting, the program's side of the data: the four colour styles of the capture
// program ("AudioFile.json"), the 40-byte style colour block sent to it, and the level bands
// made from the sound samples it sends, which the keyboard's music effect draws.
//
// Everything the capture program sends is untrusted: payloads are read up to their stated size
// and never past what arrived, and the level arithmetic cannot overflow whatever the samples.
// Pure data and file reads; AudioLevelBands keeps state and belongs to one thread (the
// interface thread, which receives the messages).
#pragma once

#include <json/json.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qv {

inline constexpr const char* kAudioStyleFileName = "AudioFile.json";
inline constexpr int kAudioStyleCount = 4;
inline constexpr int kAudioStyleMaxLevel = 9;
inline constexpr size_t kStyleBlockSize = 40;
inline constexpr size_t kSoundSampleCount = 500;
inline constexpr size_t kAudioBands = 25;
inline constexpr size_t kAudioColorValues = 6;
// Data types of the capture program's copy-data messages.
inline constexpr int kSoundSamplesData = 1;
inline constexpr int kSoundColorsData = 2;
// The capture's state: a 32-bit 0 (capturing) or 1 (failed), then the reason in UTF-8.
inline constexpr int kCaptureStateData = 3;
inline constexpr int kStyleColorData = 10;

struct AudioStyle {
  std::string name;
  uint8_t red = 0;  // levels 0..9
  uint8_t green = 0;
  uint8_t blue = 0;
  bool operator==(const AudioStyle&) const = default;
};

struct AudioStyleSet {
  int selected = 0;  // 0..3
  std::array<AudioStyle, kAudioStyleCount> styles{};
  bool operator==(const AudioStyleSet&) const = default;
};

// From "AudioLightInfo" of the file's "Device" member; missing or mistyped members read as 0 or
// empty, levels are bounded to 0..9 and the selection to 0..3.
AudioStyleSet ReadAudioStyleSet(const Json::Value& device);
// The "AudioLightInfo" object of a style set.
Json::Value AudioStyleJson(const AudioStyleSet& set);

// "AudioFile.json" from `userFolder`; when it has no "Device" member, the default copy from
// `defaultFolder` is written to `userFolder` first (the one time the program writes the file),
// after the user's file, when there is one, is kept as a backup (".bak", as the JSON store
// keeps damaged files).
// `device` receives the "Device" member the set came from (the window keeps it in memory).
AudioStyleSet LoadAudioStyles(const std::string& userFolder, const std::string& defaultFolder,
                              Json::Value* device = nullptr);
// The default copy of "AudioFile.json" from `defaultFolder` written over the one in
// `userFolder`, and its styles. Without a readable default copy the user's file and `device`
// stay as they are, and the styles come from them.
AudioStyleSet RestoreAudioStyles(const std::string& userFolder, const std::string& defaultFolder,
                                 Json::Value* device);

// The selected style's colour as three little-endian 32-bit levels and 28 zero bytes; a green
// of 0 goes as 1.
std::array<uint8_t, kStyleBlockSize> StyleColorBlock(const AudioStyleSet& set);

// The six colour values of a data type 2 message: the first 24 bytes as little-endian 32-bit
// integers; what did not arrive reads as 0.
std::array<int32_t, kAudioColorValues> SoundColors(const uint8_t* data, size_t size);

// Level bands from the stream of sound messages (data type 1: 500 little-endian 32-bit
// samples). Each message updates every band's mean and spread from the changes against the
// previous samples; every third message gives the 25 means for the keyboard.
class AudioLevelBands {
 public:
  std::optional<std::array<int32_t, kAudioBands>> Take(const uint8_t* data, size_t size);
  const std::array<int64_t, kAudioBands>& Means() const { return means_; }
  const std::array<int64_t, kAudioBands>& Spreads() const { return spreads_; }

 private:
  std::array<int32_t, kSoundSampleCount> previous_{};
  std::array<int64_t, kAudioBands> means_{};
  std::array<int64_t, kAudioBands> spreads_{};
  int count_ = 0;
};

}  // namespace qv
