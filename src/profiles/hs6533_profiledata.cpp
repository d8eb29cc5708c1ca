/*
 * Reads and writes the headset's sections of the current document for CHs6533Profiledata: the
 * eight "SystemSetStages" integers, the built-in equaliser bands by slot, and the custom presets'
 * names and bands. Each band table is an array of slots, and each slot is an array of objects with
 * a "value" member. ReadBands and WriteBands share that path for both tables. Reading a missing
 * slot creates it as zeros in the document in memory, so a later SaveProfile writes it. TrimLists
 * adds the equaliser tables to the base's cut, bounding both the number of slots and each slot's
 * bands.
 */
#include "profiles/hs6533_profiledata.h"

#include <algorithm>

#include "profiles/json_access.h"

namespace qv {

namespace {

// Element i names field i of the HeadsetSettings array; the spellings are the file's own keys and
// must stay as they are.
constexpr const char* kSettingKeys[8] = {"MagicEnable",        "MagicType",      "EqType",
                                         "CustomEqSeletIndex", "MicInSelect",    "MicInValue",
                                         "MicMoniterSelect",   "MicMoniterValue"};
constexpr const char* kEqHz = "EQHzValueInfo";
constexpr const char* kCustomNames = "CustomEQNameInfo";
constexpr const char* kCustomHz = "CustomEQHzValueInfo";
// Slots 1..12 are used; slot 0 is kept as the file has it.
constexpr size_t kEqSlotCount = 13;

// Checked before any band array is touched, so a preset such as 25 never grows
// "CustomEQHzValueInfo" to 26 slots.
bool PresetInBounds(int preset) {
  return preset >= 0 && preset < kMaxCustomEqPresets;
}

// Reads the ten bands of element `slot` of the array `key`, creating missing bands as 0 when
// the array or the slot is missing.
std::vector<int32_t> ReadBands(Json::Value& document, const char* key, unsigned slot) {
  std::vector<int32_t> bands(kEqBandCount, 0);
  const Json::Value* table = JsonMember(document, key);
  const Json::Value* slotBands =
      (table != nullptr && table->isArray()) ? JsonElement(*table, slot) : nullptr;
  // Only an existing slot array is read, and nothing is created then; a band whose "value" JsonInt
  // cannot read stays 0.
  if (slotBands != nullptr && slotBands->isArray()) {
    for (int i = 0; i < kEqBandCount; ++i) {
      if (const Json::Value* band = JsonElement(*slotBands, static_cast<unsigned>(i))) {
        int value = 0;
        if (JsonInt(*band, "value", &value)) bands[static_cast<size_t>(i)] = value;
      }
    }
    return bands;
  }
  // The table or slot is missing or not an array: the path is built, every one of the ten bands is
  // set to 0, and the zeros are returned.
  Json::Value& target = JsonEnsureArray(JsonArrayElement(JsonObjectMember(document, key), slot));
  for (int i = 0; i < kEqBandCount; ++i) {
    JsonEnsureObject(target[static_cast<unsigned>(i)])["value"] = 0;
  }
  return bands;
}

void WriteBands(Json::Value& document, const char* key, unsigned slot,
                const std::vector<int32_t>& values) {
  Json::Value& target = JsonEnsureArray(JsonArrayElement(JsonObjectMember(document, key), slot));
  // Values past the tenth are ignored; with fewer than ten, the later bands keep what the document
  // had.
  const size_t count = std::min(values.size(), static_cast<size_t>(kEqBandCount));
  for (size_t i = 0; i < count; ++i) {
    JsonEnsureObject(target[static_cast<unsigned>(i)])["value"] = values[i];
  }
}

}  // namespace

int EqSlotOfType(int eqType) {
  // Example: type 13 gives -1, type 5 gives slot 5, and types 0 or 14 fall back to slot 1.
  if (eqType == kCustomEqType) return -1;
  if (eqType >= 1 && eqType <= 12) return eqType;
  return 1;
}

bool CHs6533Profiledata::TrimLists(Json::Value& document) const {
  bool cut = CBasicProfiledata::TrimLists(document);
  const struct {
    const char* key;
    size_t slots;
  } tables[] = {{kEqHz, kEqSlotCount}, {kCustomHz, static_cast<size_t>(kMaxCustomEqPresets)}};
  for (const auto& table : tables) {
    // CutList comes first so that it runs even when an earlier cut already set `cut`.
    cut = CutList(document, table.key, table.slots) || cut;
    Json::Value* slots = MutableMember(document, table.key);
    if (slots == nullptr || !slots->isArray()) continue;
    // Slots with more than kEqBandCount bands are cut to ten; shorter slots are kept as they are.
    for (Json::Value& bands : *slots) {
      if (bands.isArray() && bands.size() > static_cast<unsigned>(kEqBandCount)) {
        bands.resize(kEqBandCount);
        cut = true;
      }
    }
  }
  return CutList(document, kCustomNames, kMaxCustomEqPresets) || cut;
}

std::array<int32_t, 8> CHs6533Profiledata::HeadsetSettings() {
  // Reset so that fields absent from the file read as 0 rather than as the values last read.
  settings_ = {};
  if (const Json::Value* s = Section("SystemSetStages")) {
    for (size_t i = 0; i < settings_.size(); ++i) JsonInt(*s, kSettingKeys[i], &settings_[i]);
  }
  return settings_;
}

void CHs6533Profiledata::SetHeadsetSettings(const std::array<int32_t, 8>& values) {
  settings_ = values;
  Json::Value& s = MutableSection("SystemSetStages");
  for (size_t i = 0; i < values.size(); ++i) s[kSettingKeys[i]] = values[i];
}

std::vector<int32_t> CHs6533Profiledata::EqBands(int eqType) {
  const int slot = EqSlotOfType(eqType);
  // The custom type has no built-in slot, and the empty result tells the caller so.
  if (slot < 0) return {};
  return ReadBands(MutableDocument(), kEqHz, static_cast<unsigned>(slot));
}

bool CHs6533Profiledata::SetEqBands(int eqType, const std::vector<int32_t>& values) {
  const int slot = EqSlotOfType(eqType);
  if (slot < 0) return false;
  WriteBands(MutableDocument(), kEqHz, static_cast<unsigned>(slot), values);
  return true;
}

std::vector<std::string> CHs6533Profiledata::CustomEqNames() {
  std::vector<std::string> names;
  const Json::Value* list = JsonMember(Document(), kCustomNames);
  if (list == nullptr || !list->isArray()) return names;
  // Entries past kMaxCustomEqPresets are ignored even when the array is longer.
  const unsigned count = std::min<unsigned>(list->size(), kMaxCustomEqPresets);
  for (unsigned i = 0; i < count; ++i) {
    std::string name;
    JsonString((*list)[i], "Name", &name);  // a damaged entry keeps its place with no name
    names.push_back(JsonFileStore::WideFromUtf8(name));
  }
  return names;
}

void CHs6533Profiledata::SetCustomEqNames(const std::vector<std::string>& names) {
  Json::Value list(Json::arrayValue);
  const size_t count = std::min(names.size(), static_cast<size_t>(kMaxCustomEqPresets));
  for (size_t i = 0; i < count; ++i) {
    Json::Value entry(Json::objectValue);
    entry["Name"] = JsonFileStore::Utf8FromWide(names[i]);
    list.append(std::move(entry));
  }
  // The whole list is replaced, so names past the new count are dropped from the document.
  JsonObjectMember(MutableDocument(), kCustomNames) = std::move(list);
}

std::vector<int32_t> CHs6533Profiledata::CustomEqBands(int preset) {
  if (!PresetInBounds(preset)) return std::vector<int32_t>(kEqBandCount, 0);
  return ReadBands(MutableDocument(), kCustomHz, static_cast<unsigned>(preset));
}

bool CHs6533Profiledata::SetCustomEqBands(int preset, const std::vector<int32_t>& values) {
  if (!PresetInBounds(preset)) return false;
  WriteBands(MutableDocument(), kCustomHz, static_cast<unsigned>(preset), values);
  return true;
}

}  // namespace qv
