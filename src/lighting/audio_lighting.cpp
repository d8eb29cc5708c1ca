/*
 * Keeps the audio-lighting colour styles under a device's "AudioLightInfo" JSON member, loads them
 * from a user file seeded from a defaults file, and turns sound messages into band levels. Both
 * LoadAudioStyles and RestoreAudioStyles end in ReadAudioStyleSet. StyleColorBlock packs the
 * selected style's colour into a little-endian block. AudioLevelBands keeps the previous samples,
 * means and spreads between calls to Take, so each message is compared with the one before it, and
 * levels come out on every third call.
 */
#include "lighting/audio_lighting.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "profiles/json_access.h"
#include "profiles/json_file_store.h"

namespace qv {

namespace {

// Assembles four bytes lowest first, then memcpy reinterprets the unsigned bits as signed, so
// bytes FF FF FF FF give -1.
int32_t ReadInt32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  int32_t out = 0;
  std::memcpy(&out, &v, sizeof out);
  return out;
}

// The inverse of ReadInt32: stores the value's bits lowest byte first.
void WriteInt32(uint8_t* p, int32_t value) {
  uint32_t v = 0;
  std::memcpy(&v, &value, sizeof v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// v starts at 0 for a missing member and is clamped to 0..kAudioStyleMaxLevel before narrowing, so
// -5 gives 0.
uint8_t StyleLevel(const Json::Value& info, const std::string& key) {
  int v = 0;
  JsonInt(info, key.c_str(), &v);
  return static_cast<uint8_t>(std::clamp(v, 0, kAudioStyleMaxLevel));
}

}  // namespace

// Without an "AudioLightInfo" object the default-constructed set comes back, and a selection
// outside 0..kAudioStyleCount-1 falls back to style 0.
AudioStyleSet ReadAudioStyleSet(const Json::Value& device) {
  AudioStyleSet set;
  const Json::Value* info = JsonMember(device, "AudioLightInfo");
  if (info == nullptr || !info->isObject()) return set;
  int selected = 0;
  JsonInt(*info, "nAudioStyle", &selected);
  set.selected = selected >= 0 && selected < kAudioStyleCount ? selected : 0;
  for (int i = 0; i < kAudioStyleCount; ++i) {
    AudioStyle& style = set.styles[static_cast<size_t>(i)];
    // The names are numbered from 1, the colours from 0.
    JsonString(*info, ("nStyleName" + std::to_string(i + 1)).c_str(), &style.name);
    style.red = StyleLevel(*info, "nStyleR" + std::to_string(i));
    style.green = StyleLevel(*info, "nStyleG" + std::to_string(i));
    style.blue = StyleLevel(*info, "nStyleB" + std::to_string(i));
  }
  return set;
}

// Writes the same keys, with the same numbering, that ReadAudioStyleSet reads, so the two
// round-trip.
Json::Value AudioStyleJson(const AudioStyleSet& set) {
  Json::Value info(Json::objectValue);
  info["nAudioStyle"] = set.selected;
  for (int i = 0; i < kAudioStyleCount; ++i) {
    const AudioStyle& style = set.styles[static_cast<size_t>(i)];
    info["nStyleName" + std::to_string(i + 1)] = style.name;
    info["nStyleR" + std::to_string(i)] = style.red;
    info["nStyleG" + std::to_string(i)] = style.green;
    info["nStyleB" + std::to_string(i)] = style.blue;
  }
  return info;
}

// When the user file has no "Device" object, the defaults file is read and written over the user
// path. device, when given, receives the Device object used, or a null value when neither file has
// one.
AudioStyleSet LoadAudioStyles(const std::string& userFolder, const std::string& defaultFolder,
                              Json::Value* device) {
  const JsonFileStore store;
  const std::string userPath = userFolder + kAudioStyleFileName;
  Json::Value doc;
  const JsonReadStatus status = store.ReadJsonFile(userPath, &doc);
  const Json::Value* member = JsonMember(doc, "Device");
  if (member == nullptr || !member->isObject()) {
    doc = store.ReadJsonFile(defaultFolder + kAudioStyleFileName);
    member = JsonMember(doc, "Device");
    // The user's file, damaged or not, is kept as a backup before the defaults replace it; a
    // failed write leaves the defaults in memory, and the next start seeds the file again.
    if (member != nullptr) {
      if (status != JsonReadStatus::kMissing) store.CopyToBackup(userPath);
      store.WriteJsonFile(userPath, doc);
    }
  }
  const Json::Value taken = member != nullptr && member->isObject() ? *member : Json::Value();
  if (device) *device = taken;
  return ReadAudioStyleSet(taken);
}

// Overwrites the user file with the defaults. When the defaults have no Device object, the
// caller's device JSON is reread, or, without one, the normal load runs.
AudioStyleSet RestoreAudioStyles(const std::string& userFolder, const std::string& defaultFolder,
                                 Json::Value* device) {
  const JsonFileStore store;
  const Json::Value doc = store.ReadJsonFile(defaultFolder + kAudioStyleFileName);
  const Json::Value* member = JsonMember(doc, "Device");
  if (member == nullptr || !member->isObject()) {
    return device != nullptr ? ReadAudioStyleSet(*device)
                             : LoadAudioStyles(userFolder, defaultFolder);
  }
  // A failed write leaves the defaults in memory; the file is restored at the next reset.
  store.WriteJsonFile(userFolder + kAudioStyleFileName, doc);
  if (device) *device = *member;
  return ReadAudioStyleSet(*member);
}

std::array<uint8_t, kStyleBlockSize> StyleColorBlock(const AudioStyleSet& set) {
  std::array<uint8_t, kStyleBlockSize> block{};
  const int selected = set.selected >= 0 && set.selected < kAudioStyleCount ? set.selected : 0;
  const AudioStyle& style = set.styles[static_cast<size_t>(selected)];
  // Each channel takes four bytes at offsets 0, 4 and 8, and a green of 0 is sent as 1.
  WriteInt32(block.data(), style.red);
  WriteInt32(block.data() + 4, style.green == 0 ? 1 : style.green);
  WriteInt32(block.data() + 8, style.blue);
  return block;
}

std::array<int32_t, kAudioColorValues> SoundColors(const uint8_t* data, size_t size) {
  std::array<int32_t, kAudioColorValues> colors{};
  // Values whose four bytes would pass size stay 0, so a 10-byte message yields two values.
  for (size_t i = 0; i < colors.size() && data != nullptr && 4 * i + 4 <= size; ++i) {
    colors[i] = ReadInt32(data + 4 * i);
  }
  return colors;
}

std::optional<std::array<int32_t, kAudioBands>> AudioLevelBands::Take(const uint8_t* data,
                                                                      size_t size) {
  std::array<int64_t, kSoundSampleCount> change{};
  for (size_t i = 0; i < kSoundSampleCount; ++i) {
    // A short message leaves the missing samples as they were: no change there.
    const int32_t sample =
        data != nullptr && 4 * i + 4 <= size ? ReadInt32(data + 4 * i) : previous_[i];
    // The absolute change of each sample since the previous message; the first call compares
    // against the zero-initialised previous samples.
    change[i] = std::llabs(int64_t{sample} - int64_t{previous_[i]});  // at most 2^32
    previous_[i] = sample;
  }
  for (size_t j = 0; j < kAudioBands; ++j) {
    // Four changes of the band's five; the fifth and everything past sample 124 take no part.
    const int64_t* v = &change[5 * j];
    // Running mean of the old mean and the four new changes: a mean of 0 with changes 4, 4, 4 and
    // 4 gives (0+16)/4 = 4.
    means_[j] = (means_[j] + v[0] + v[1] + v[2] + v[3]) / 4;
    // The squares reach 2^66: summed in floating point, where they cannot wrap.
    double squares = static_cast<double>(spreads_[j]);
    for (int k = 0; k < 4; ++k) {
      const double d = static_cast<double>(v[k] - means_[j]);
      squares += d * d;
    }
    spreads_[j] = static_cast<int64_t>(std::sqrt(squares / 3.0));
  }
  // Only every third call returns levels; the two calls before it just update the state and return
  // nullopt.
  if (++count_ < 3) return std::nullopt;
  count_ = 0;
  std::array<int32_t, kAudioBands> levels{};
  for (size_t j = 0; j < kAudioBands; ++j) {
    // Means above the int32 range are capped at its maximum.
    levels[j] =
        static_cast<int32_t>(std::min<int64_t>(means_[j], std::numeric_limits<int32_t>::max()));
  }
  return levels;
}

}  // namespace qv
