// The lighting model: the effect lists a device offers (built-in effects from
// "default_light.json", user effects from "zelik_light.config" and their ".light" step files),
// the effect codes the device receives, the common effects that every device class can show,
// and which lighting controls each effect uses.
//
// Effect index: a position in the device's effect list. The built-in effects come first; index
// n + i (n built-in effects) is user effect i of the device's light set. An effect that is not
// visible still takes its index.
//
// Every file read here is untrusted: wrong types read as absent, identifiers that could name a
// path are refused, and lists are bounded. Pure data and file reads; callable from any thread.
#pragma once

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "profiles/profile_records.h"

namespace qv {

inline constexpr const char* kDefaultLightFileName = "default_light.json";
inline constexpr const char* kUserLightFileName = "zelik_light.config";
inline constexpr const char* kUserEffectExtension = ".light";
// An effect index is a byte in the light record.
inline constexpr size_t kMaxEffectCount = 256;
inline constexpr size_t kMaxUserEffectSteps = 1024;
// The code a host-driven effect (29 or 30) reaches the device as.
inline constexpr uint8_t kHostDrivenEffectCode = 0xFE;

struct BuiltInEffect {
  std::string name;  // text id ("LightName")
  bool visible = true;
  int value = 0;  // the device's effect code
  bool operator==(const BuiltInEffect&) const = default;
};

struct UserEffect {
  std::string name;  // shown as it is
  std::string guid;  // names "<guid>.light" in the device's data folder; of the id form or empty
  bool operator==(const UserEffect&) const = default;
};

struct EffectList {
  std::vector<BuiltInEffect> builtIn;
  std::vector<std::string> areaNames;  // "AreaLightName": text ids of the light areas
  std::vector<UserEffect> user;

  bool operator==(const EffectList&) const = default;
  size_t Size() const { return builtIn.size() + user.size(); }
  // Position -> device effect code of the built-in effects.
  std::vector<int> ModeList() const;
  // The user effect selected by `effectIndex`; null for a built-in or an index past the list.
  const UserEffect* UserEffectAt(size_t effectIndex) const;
};

// "DefaultLightName" and "AreaLightName" element `lightSet` of `defaults`, and "LightInfo"
// element `lightSet` of `user`. Entries that are not objects are kept as unnamed (they hold an
// index); user effects without a usable "Guid" keep their place with an empty one.
EffectList ReadEffectList(const Json::Value& defaults, const Json::Value& user, uint32_t lightSet);
// The same from the files: "default_light.json" in `defaultFolder`, "zelik_light.config" in
// `deviceFolder` (both ending with '/').
EffectList LoadEffectList(const std::string& defaultFolder, const std::string& deviceFolder,
                          uint32_t lightSet);

// The steps of a ".light" document ("LEDEffectList"); levels above 4 read as 4, flags as 0/1,
// at most kMaxUserEffectSteps.
std::vector<LightEffectStep> ReadUserEffectSteps(const Json::Value& doc);
std::vector<LightEffectStep> LoadUserEffectSteps(const std::string& deviceFolder,
                                                 const UserEffect& effect);

// What the device receives for an effect's "value".
uint8_t DeviceEffectCode(int value);

// The synchronised effects every device class offers: 0 breathing, 1 steady, 2 flashing,
// 3 colour cycle, 4 off.
inline constexpr int kCommonEffectCount = 5;
enum class LightClass { kKeyboard, kMouse, kMousePad, kHeadset };
std::optional<LightClass> LightClassOfType(uint32_t typeCode);
// The common type of a device class's effect index; nullopt for any other index.
std::optional<int> CommonTypeOf(LightClass lightClass, int effectIndex);
int EffectIndexOfCommonType(LightClass lightClass, int commonType);

// The lighting panel's control set of each device class.
inline constexpr int kLightLayoutKeyboard = 1;
inline constexpr int kLightLayoutMouse = 2;
inline constexpr int kLightLayoutMousePad = 3;
inline constexpr int kLightLayoutHeadset = 7;

// What selecting an effect does to the panel. kKeep leaves a control as it is.
enum class Switch : int8_t { kKeep = -1, kOff = 0, kOn = 1 };
struct LightControlStates {
  // Enabled or disabled.
  Switch effectLayout = Switch::kKeep;  // "lighteffect_layout"
  Switch multiColor = Switch::kKeep;    // "deng_7color_check"
  Switch colorLayout = Switch::kKeep;   // "deng_color_layout"
  Switch palette = Switch::kKeep;       // "colorpallet_layout"
  Switch brightness = Switch::kKeep;    // "deng_light_layout"
  Switch speed = Switch::kKeep;         // "deng_speed_layout"
  Switch direction = Switch::kKeep;     // "deng_fx_layout"
  Switch lightColor = Switch::kKeep;    // "light_color_layout"
  // Shown or hidden.
  Switch speedShown = Switch::kKeep;  // "deng_speed_layout"
  Switch custom = Switch::kKeep;      // "lightcustom_layout"
  Switch subEffect = Switch::kKeep;   // "light_combo_ZZCCmodeSelectLayout"
  Switch audioMode = Switch::kKeep;   // "light_combo_AudiomodeSelectLayout"
  Switch sameMode = Switch::kKeep;    // "deng_same_mode", shown only with the permission on
  // The direction options' texts (text ids); null: unchanged.
  const char* firstDirection = nullptr;   // "deng_FXL_check"
  const char* secondDirection = nullptr;  // "deng_FXR_check"
  int colorPage = -1;                     // "light_color_tablayout"; -1 unchanged
};
LightControlStates ControlStatesFor(int layoutType, int effectIndex);

}  // namespace qv
