// The save loop that the kill test runs in a child process and kills at random moments: it saves,
// over and over, documents that grow and shrink through the real code of the profile, the
// profile list and the macro list, each document carrying its sequence number so that the test
// can tell exactly which document a file must hold.
//
// Shared by the loop program (save_loop_main.cpp) and the test, which rebuilds the expected
// documents with the same functions. Everything happens in the keyboard's data folder under
// $XDG_DATA_HOME.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "macros/macro_image.h"

namespace qv::test {

inline constexpr const char* kLoopKind = "keyboard";
inline constexpr const char* kLoopProfileId = "2024_01_01_00_00_00_000";
inline constexpr size_t kLoopKeySlots = 170;

enum class SaveLoopMode {
  kProfile,  // one profile file, saved through CKeyboardProfiledata::SaveProfile
  kList,     // "ProfileList.ini", through ProfileList: new, delete and rename profiles
  kMacro,    // "macro.config" and an event file, through MacroStore
};

const char* SaveLoopModeName(SaveLoopMode mode);
std::optional<SaveLoopMode> SaveLoopModeOf(std::string_view name);

// The profile's device entry of save `seq`: even ones are the factory entry with eight full
// colour groups (some 130 kB), odd ones a bare lighting record. The number is in "LightInfo".
Json::Value LoopProfileEntry(uint32_t seq, const Json::Value& factoryEntry);
// The whole profile file of save `seq`.
Json::Value LoopProfileRoot(uint32_t seq, const Json::Value& factoryEntry);
// The number of the save a profile file holds; nothing for a file of another shape.
std::optional<uint32_t> LoopProfileSeq(const Json::Value& root);

// The events of macro save `seq`: 250 on even numbers, 2 on odd ones.
std::vector<MacroEvent> LoopMacroEvents(uint32_t seq);

// "<prefix><seq>", and back; nothing for a name of another form.
std::string LoopName(std::string_view prefix, uint32_t seq);
std::optional<uint32_t> LoopSeqOfName(std::string_view prefix, std::string_view name);

// Device entry 0 of the factory profile at `path`.
Json::Value FactoryEntry(const std::string& defaultProfilePath);

// Prepares the files, calls `ready` and then saves for ever (the caller is killed). Returns 1
// only when the setup fails.
int RunSaveLoop(SaveLoopMode mode, const std::string& defaultProfilePath,
                const std::function<void()>& ready);

}  // namespace qv::test
