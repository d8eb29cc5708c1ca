/*
 * Runs endless save loops whose files a test can check after the process is killed. Each mode
 * first takes the keyboard data folder and loads or creates its starting state. It then recovers
 * the highest sequence number already saved and calls ready. After that it keeps saving new
 * content stamped with a rising sequence. The profile mode stores the sequence in one profile's
 * light colour, the list mode in profile names and the macro mode in macro names. Setup failure
 * returns 1; otherwise the loops never return.
 */
#include "save_loop.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "macros/macro_store.h"
#include "profiles/data_folders.h"
#include "profiles/json_access.h"
#include "profiles/json_file_store.h"
#include "profiles/keyboard_profiledata.h"
#include "profiles/profile_list.h"
#include "transport/catalogue.h"

namespace qv::test {

namespace {

// Number of custom colour groups filled in each large profile entry.
constexpr int kLoopColourGroups = 8;
// The list mode adds profiles until it reaches this count, then deletes down to one.
constexpr size_t kLoopMaxProfiles = 8;
// The macro mode stops creating macros once this many exist.
constexpr size_t kLoopMaxMacros = 6;

int RunProfileLoop(const std::string& folder, const std::string& defaultPath,
                   const std::function<void()>& ready) {
  const JsonFileStore store;
  const Json::Value factory = FactoryEntry(defaultPath);
  // A default profile without Device[0] gives a null entry, which counts as a setup failure.
  if (factory.isNull()) return 1;
  const std::string path = folder + kLoopProfileId + kProfileExtension;
  // The file is seeded with sequence 0 only when none exists, so a file left by a killed run is
  // kept and its sequence is continued.
  if (!std::filesystem::exists(path) &&
      store.WriteJsonFile(path, LoopProfileRoot(0, factory)) != kStoreOk) {
    return 1;
  }
  CKeyboardProfiledata data;
  data.SetKeySlotCount(kLoopKeySlots);
  data.SetDefaultProfilePath(defaultPath);
  data.SetProfilePath(path);
  data.LoadDeviceEntry(path);
  // Resumes from the sequence held in the saved light colour, or from 0 if the file gives none;
  // only its low 24 bits survive.
  uint32_t seq = LoopProfileSeq(store.ReadJsonFile(path)).value_or(0);
  ready();
  for (;;) {
    ++seq;
    data.SetDocument(LoopProfileEntry(seq, factory));
    data.SaveProfile();
  }
}

int RunListLoop(const std::string& folder, const std::string& defaultPath,
                const std::function<void()>& ready) {
  const JsonFileStore store;
  ProfileList list(store);
  list.SetDeviceKind(kTypeKeyboard);
  list.SetFolders(folder, defaultPath);
  if (list.Load() != ProfileResult::kDone) return 1;
  uint32_t seq = 0;
  for (const ProfileEntry& entry : list.Entries()) {
    // Starts above the largest "seq<N>" name; names in any other form count as 0.
    seq = std::max(seq, LoopSeqOfName("seq", entry.name).value_or(0));
  }
  ready();
  bool grow = true;
  for (;;) {
    ++seq;
    // These two checks make the list swing between one and kLoopMaxProfiles entries instead of
    // oscillating at a bound.
    if (list.Entries().size() >= kLoopMaxProfiles) grow = false;
    if (list.Entries().size() <= 1) grow = true;
    if (grow) {
      list.NewProfile();
    } else {
      // The newest number stays in the list, so that a kill never shows an older one.
      size_t newest = 0;
      uint32_t newestSeq = 0;
      for (size_t i = 0; i < list.Entries().size(); ++i) {
        const uint32_t s = LoopSeqOfName("seq", list.Entries()[i].name).value_or(0);
        if (s > newestSeq) {
          newest = i;
          newestSeq = s;
        }
      }
      // Deletes entry 0 unless that is the newest, then entry 1; the list holds at least two
      // entries here because growth is forced at one.
      list.SelectProfile(newest == 0 ? 1 : 0);
      list.DeleteProfile();
    }
    // Stamps the new sequence on whichever profile is selected after the add or delete.
    list.RenameProfile(LoopName("seq", seq));
  }
}

int RunMacroLoop(const std::string& folder, const std::function<void()>& ready) {
  const JsonFileStore store;
  MacroStore macros(store);
  macros.SetFolder(folder);
  if (macros.Load() != MacroResult::kDone) return 1;
  uint32_t seq = 0;
  for (const MacroEntry& entry : macros.Entries()) {
    seq = std::max(seq, LoopSeqOfName("m", entry.name).value_or(0));
  }
  ready();
  for (;;) {
    ++seq;
    const size_t count = macros.Entries().size();
    // The step is chosen from seq % 3. For example, seq 3 creates a macro (if fewer than six
    // exist), seq 4 removes the last one (if more than one exists), and seq 5 only renames and
    // saves.
    if (count == 0 || (seq % 3 == 0 && count < kLoopMaxMacros)) {
      macros.Create();
    } else if (seq % 3 == 1 && count > 1) {
      macros.Remove(static_cast<int>(count) - 1, {});
    }
    // Macro 0 always carries the newest name and events.
    macros.Rename(0, LoopName("m", seq));
    macros.SaveEvents(0, LoopMacroEvents(seq));
  }
}

}  // namespace

const char* SaveLoopModeName(SaveLoopMode mode) {
  switch (mode) {
    case SaveLoopMode::kProfile:
      return "profile";
    case SaveLoopMode::kList:
      return "list";
    case SaveLoopMode::kMacro:
      return "macro";
  }
  return "";
}

std::optional<SaveLoopMode> SaveLoopModeOf(std::string_view name) {
  for (SaveLoopMode mode : {SaveLoopMode::kProfile, SaveLoopMode::kList, SaveLoopMode::kMacro}) {
    if (name == SaveLoopModeName(mode)) return mode;
  }
  return std::nullopt;
}

Json::Value LoopProfileEntry(uint32_t seq, const Json::Value& factoryEntry) {
  CKeyboardProfiledata data;
  data.SetKeySlotCount(kLoopKeySlots);
  // Even sequences build a large document on a copy of the factory entry; odd ones start from an
  // empty object.
  const bool large = seq % 2 == 0;
  data.SetDocument(large ? factoryEntry : Json::Value(Json::objectValue));
  if (large) {
    for (int group = 0; group < kLoopColourGroups; ++group) {
      std::vector<CustomLightColor> colours(kLoopKeySlots);
      for (size_t i = 0; i < colours.size(); ++i) {
        // Each colour mixes the sequence, group and slot, so every save writes different bytes.
        colours[i] = {static_cast<uint8_t>(seq), static_cast<uint8_t>(group),
                      static_cast<uint8_t>(i), static_cast<uint8_t>(seq >> 8)};
      }
      data.SetCustomLightColors(group, colours);
    }
  }
  LightSettings light;
  light.selectItem = large ? 1 : 0;
  // The sequence is split across the colour bytes. For example, 70000 (0x011170) gives red 0x70,
  // green 0x11 and blue 0x01.
  light.red = static_cast<uint8_t>(seq);
  light.green = static_cast<uint8_t>(seq >> 8);
  light.blue = static_cast<uint8_t>(seq >> 16);
  data.SetLightInfo(light);
  return data.Document();
}

Json::Value LoopProfileRoot(uint32_t seq, const Json::Value& factoryEntry) {
  Json::Value root(Json::objectValue);
  root["profilename"] = "loop";
  root["profileUUID"] = kLoopProfileId;
  root["Device"][0] = LoopProfileEntry(seq, factoryEntry);
  return root;
}

std::optional<uint32_t> LoopProfileSeq(const Json::Value& root) {
  const Json::Value* device = JsonMember(root, "Device");
  const Json::Value* entry = device != nullptr ? JsonElement(*device, 0) : nullptr;
  const Json::Value* light = entry != nullptr ? JsonMember(*entry, "LightInfo") : nullptr;
  // A missing Device array, element 0 or LightInfo gives no sequence.
  if (light == nullptr) return std::nullopt;
  return uint32_t{JsonByteOr0(*light, "Red")} | (uint32_t{JsonByteOr0(*light, "Green")} << 8) |
         (uint32_t{JsonByteOr0(*light, "Blue")} << 16);
}

std::vector<MacroEvent> LoopMacroEvents(uint32_t seq) {
  // Even sequences write kMaxMacroEvents events, odd ones write two.
  std::vector<MacroEvent> events(seq % 2 == 0 ? kMaxMacroEvents : 2);
  for (size_t i = 0; i < events.size(); ++i) {
    // The flag is true on even indices, and the last field cycles through 4 to 29.
    events[i] = {static_cast<uint16_t>(seq + i), kMacroKey, i % 2 == 0,
                 static_cast<uint8_t>(4 + i % 26)};
  }
  return events;
}

std::string LoopName(std::string_view prefix, uint32_t seq) {
  return std::string(prefix) + std::to_string(seq);
}

std::optional<uint32_t> LoopSeqOfName(std::string_view prefix, std::string_view name) {
  // "seq12" gives 12. A bare prefix, trailing text such as "seq12x", a sign, or a value past
  // uint32_t gives nothing.
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return std::nullopt;
  uint32_t seq = 0;
  const char* end = name.data() + name.size();
  const auto [next, error] = std::from_chars(name.data() + prefix.size(), end, seq);
  if (error != std::errc() || next != end) return std::nullopt;
  return seq;
}

Json::Value FactoryEntry(const std::string& defaultProfilePath) {
  const Json::Value root = JsonFileStore().ReadJsonFile(defaultProfilePath);
  const Json::Value* device = JsonMember(root, "Device");
  const Json::Value* entry = device != nullptr ? JsonElement(*device, 0) : nullptr;
  return entry != nullptr ? *entry : Json::Value();
}

int RunSaveLoop(SaveLoopMode mode, const std::string& defaultProfilePath,
                const std::function<void()>& ready) {
  // As the program does at start: the first ask for the folder removes what a killed run left.
  const std::string folder = DeviceDataFolder(kLoopKind);
  switch (mode) {
    case SaveLoopMode::kProfile:
      return RunProfileLoop(folder, defaultProfilePath, ready);
    case SaveLoopMode::kList:
      return RunListLoop(folder, defaultProfilePath, ready);
    case SaveLoopMode::kMacro:
      return RunMacroLoop(folder, ready);
  }
  // Reached only for a value outside the enumerators.
  return 1;
}

}  // namespace qv::test
