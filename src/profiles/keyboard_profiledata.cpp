/*
 * Reads and writes a keyboard profile's settings, custom light colour groups and chosen group
 * within its JSON document. Getters read a section through Section, which gives null when it is
 * absent, and keep what they read in settings_, customColors_ and customGroup_; setters write
 * through MutableSection. Stored numbers outside their range read back corrected, so callers
 * always get a value in range. TrimLists extends the base class's cut with the colour groups and
 * the colours in each group.
 */
#include "profiles/keyboard_profiledata.h"

#include <algorithm>

#include "profiles/json_access.h"

namespace qv {

namespace {

constexpr const char* kSystemStages = "SystemStages";
constexpr const char* kCustomLightMode = "CustomLightMode";
constexpr const char* kLightColorInfo = "LightColorInfo";
constexpr const char* kGroupIndex = "CustomLightModeGroupIndex";

// A stored value outside [low, high] reads as `outside`, so that a negative number in a file
// does not come back as 65535 and an option number always names one of the options.
uint16_t StageOr(const Json::Value& stages, const char* key, int64_t low, int64_t high,
                 int64_t outside) {
  // Stays 0 if JsonInt64 fails, so an absent or unreadable key reads as 0, not as `outside`.
  int64_t v = 0;
  if (!JsonInt64(stages, key, &v)) return 0;
  if (v < low || v > high) v = outside;
  return static_cast<uint16_t>(v);
}

// A switch is on when its stored number is not zero, as the page shows it.
uint16_t SwitchOf(const Json::Value& stages, const char* key) {
  int64_t v = 0;
  return JsonInt64(stages, key, &v) && v != 0 ? 1 : 0;
}

uint16_t RepeatRateOf(const Json::Value& stages) {
  int64_t v = 0;
  // Unlike StageOr this clamps: a stored -3 reads as 0, and a value above kKeyboardRepeatRateMax
  // reads as that maximum.
  if (!JsonInt64(stages, "Repeat", &v)) return 0;
  return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, kKeyboardRepeatRateMax));
}

bool GroupInBounds(int group) {
  return group >= 0 && group < kMaxCustomLightGroups;
}

Json::Value ColorObject(const CustomLightColor& c) {
  Json::Value v(Json::objectValue);
  v["Red"] = c.red;
  v["Green"] = c.green;
  v["Blue"] = c.blue;
  v["Alpha"] = c.alpha;
  return v;
}

}  // namespace

std::array<uint32_t, 3> CKeyboardProfiledata::KeyboardSettings() {
  settings_ = {};
  if (const Json::Value* s = Section(kSystemStages)) {
    // With kKeyboardOptionCount options, a stored kKeyboardOptionCount is one past the end and
    // reads as 0.
    const int64_t lastOption = kKeyboardOptionCount - 1;
    settings_[0] = PackHalves(RepeatRateOf(*s), StageOr(*s, "RepeatDelay", 0, lastOption, 0));
    settings_[1] =
        PackHalves(SwitchOf(*s, "Key6Flag"), StageOr(*s, "PollingRate", 0, lastOption, 0));
    settings_[2] = PackHalves(SwitchOf(*s, "WFlag"), SwitchOf(*s, "WinFlag"));
  }
  return settings_;
}

void CKeyboardProfiledata::SetKeyboardSettings(uint32_t a, uint32_t b, uint32_t c) {
  settings_ = {a, b, c};
  Json::Value& s = MutableSection(kSystemStages);
  // The low 16 bits of `a` become Repeat and the high 16 bits RepeatDelay; b and c split the same
  // way.
  s["Repeat"] = static_cast<int>(a & 0xFFFF);
  s["RepeatDelay"] = static_cast<int>(a >> 16);
  s["Key6Flag"] = static_cast<int>(b & 0xFFFF);
  s["PollingRate"] = static_cast<int>(b >> 16);
  s["WFlag"] = static_cast<int>(c & 0xFFFF);
  s["WinFlag"] = static_cast<int>(c >> 16);
}

std::vector<CustomLightColor> CKeyboardProfiledata::CustomLightColors(int group, int count) {
  const int n = std::clamp(count, 0, kMaxCustomLightColors);
  customColors_.assign(static_cast<size_t>(n), CustomLightColor{});
  // An out-of-range group gives n zero colours and leaves the document untouched.
  if (!GroupInBounds(group)) return customColors_;

  Json::Value& groups = JsonEnsureArray(MutableSection(kCustomLightMode)[kLightColorInfo]);
  const auto g = static_cast<unsigned>(group);
  // Tested before JsonEnsureArray(groups[g]), because indexing `groups` creates the slot, so a
  // group made here reads as all zeros.
  const bool groupPresent = g < groups.size() && groups[g].isArray();
  Json::Value& colors = JsonEnsureArray(groups[g]);
  for (int i = 0; i < n; ++i) {
    const auto index = static_cast<unsigned>(i);
    const Json::Value* entry = groupPresent ? JsonElement(colors, index) : nullptr;
    if (entry == nullptr || !entry->isObject()) {
      // Reading repairs the document: a missing or non-object entry is written as a zero colour,
      // so after the call the group holds at least n object entries.
      colors[index] = ColorObject(CustomLightColor{});
      continue;
    }
    CustomLightColor& c = customColors_[index];
    c.red = JsonByteOr0(*entry, "Red");
    c.green = JsonByteOr0(*entry, "Green");
    c.blue = JsonByteOr0(*entry, "Blue");
    c.alpha = JsonByteOr0(*entry, "Alpha");
  }
  return customColors_;
}

bool CKeyboardProfiledata::SetCustomLightColors(int group,
                                                const std::vector<CustomLightColor>& colors) {
  if (!GroupInBounds(group)) return false;
  // Only the first n colours are written; stored entries past n stay in the document.
  const size_t n = std::min(colors.size(), static_cast<size_t>(kMaxCustomLightColors));
  customColors_.assign(colors.begin(), colors.begin() + static_cast<std::ptrdiff_t>(n));
  Json::Value& groups = JsonEnsureArray(MutableSection(kCustomLightMode)[kLightColorInfo]);
  Json::Value& target = JsonEnsureArray(groups[static_cast<unsigned>(group)]);
  for (size_t i = 0; i < n; ++i) target[static_cast<unsigned>(i)] = ColorObject(colors[i]);
  return true;
}

bool CKeyboardProfiledata::TrimLists(Json::Value& document) const {
  bool cut = CBasicProfiledata::TrimLists(document);
  Json::Value* mode = MutableMember(document, kCustomLightMode);
  if (mode == nullptr || !mode->isObject()) return cut;
  // CutList comes first in the `||`, so it runs even when the base class already cut something.
  cut = CutList(*mode, kLightColorInfo, kMaxCustomLightGroups) || cut;
  if (Json::Value* groups = MutableMember(*mode, kLightColorInfo); groups && groups->isArray()) {
    for (Json::Value& group : *groups) {
      if (group.isArray() && group.size() > static_cast<unsigned>(kMaxCustomLightColors)) {
        group.resize(kMaxCustomLightColors);
        cut = true;
      }
    }
  }
  return cut;
}

int CKeyboardProfiledata::CustomLightGroup() {
  int group = 0;
  // If the key is absent or unreadable, `group` stays 0.
  if (const Json::Value* s = Section(kCustomLightMode)) JsonInt(*s, kGroupIndex, &group);
  customGroup_ = GroupInBounds(group) ? group : 0;
  return customGroup_;
}

void CKeyboardProfiledata::SetCustomLightGroup(int group) {
  customGroup_ = GroupInBounds(group) ? group : 0;
  // The corrected index is stored, so a later CustomLightGroup reads back the same value.
  MutableSection(kCustomLightMode)[kGroupIndex] = customGroup_;
}

}  // namespace qv
