/*
 * Reads effect lists and user effect steps from JSON documents, maps effect values to device
 * codes, and answers two table lookups: the common effect of an index for each device class, and
 * which panel controls an effect enables. ReadEffectList and ReadUserEffectSteps take documents
 * already read; the Load functions only read the files and pass them on. The control-state
 * builders fill a LightControlStates whose untouched fields stay kKeep.
 */
#include "lighting/light_model.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "profiles/basic_profiledata.h"
#include "profiles/json_access.h"
#include "profiles/json_file_store.h"
#include "transport/catalogue.h"

namespace qv {

namespace {

// Element `lightSet` of the array under `key`, only when that element is itself an array; null
// otherwise.
const Json::Value* SetOf(const Json::Value& doc, const char* key, uint32_t lightSet) {
  const Json::Value* sets = JsonMember(doc, key);
  if (sets == nullptr) return nullptr;
  const Json::Value* set = JsonElement(*sets, static_cast<Json::ArrayIndex>(lightSet));
  return set != nullptr && set->isArray() ? set : nullptr;
}

// `s` starts empty and is returned whatever JsonString reports.
std::string StringOr(const Json::Value& object, const char* key) {
  std::string s;
  JsonString(object, key, &s);
  return s;
}

}  // namespace

// Position i holds the device code value of built-in effect i, invisible ones included, so
// positions line up with effect indexes.
std::vector<int> EffectList::ModeList() const {
  std::vector<int> list;
  list.reserve(builtIn.size());
  for (const BuiltInEffect& e : builtIn) list.push_back(e.value);
  return list;
}

// With 30 built-in effects, index 30 is user effect 0 and index 29 gives null.
const UserEffect* EffectList::UserEffectAt(size_t effectIndex) const {
  if (effectIndex < builtIn.size()) return nullptr;
  const size_t i = effectIndex - builtIn.size();
  return i < user.size() ? &user[i] : nullptr;
}

EffectList ReadEffectList(const Json::Value& defaults, const Json::Value& user, uint32_t lightSet) {
  EffectList list;
  if (const Json::Value* set = SetOf(defaults, "DefaultLightName", lightSet)) {
    // Built-in effects and area names are each bounded at kMaxEffectCount entries on their own.
    for (Json::ArrayIndex i = 0; i < set->size() && i < kMaxEffectCount; ++i) {
      const Json::Value& e = (*set)[i];
      BuiltInEffect effect;
      effect.name = StringOr(e, "LightName");
      bool visible = true;
      // `visible` stays true unless JsonFlag reports a value.
      if (JsonFlag(e, "visible", &visible)) effect.visible = visible;
      effect.value = JsonIntOr0(e, "value");
      list.builtIn.push_back(std::move(effect));
    }
  }
  if (const Json::Value* set = SetOf(defaults, "AreaLightName", lightSet)) {
    for (Json::ArrayIndex i = 0; i < set->size() && i < kMaxEffectCount; ++i) {
      list.areaNames.push_back(StringOr((*set)[i], "LightName"));
    }
  }
  if (const Json::Value* set = SetOf(user, "LightInfo", lightSet)) {
    for (Json::ArrayIndex i = 0; i < set->size(); ++i) {
      // The bound counts built-in effects too, so every index stays within a byte: with 250
      // built-in effects, only the first 6 user entries are kept.
      if (list.Size() >= kMaxEffectCount) break;
      UserEffect effect{StringOr((*set)[i], "LightName"), StringOr((*set)[i], "Guid")};
      // The identifier becomes a file name: only the id form can never leave the folder. An
      // entry without one keeps its place, so that the effects after it keep their indexes;
      // it has no steps to run.
      if (!IsValidTimestampId(effect.guid)) effect.guid.clear();
      list.user.push_back(std::move(effect));
    }
  }
  return list;
}

EffectList LoadEffectList(const std::string& defaultFolder, const std::string& deviceFolder,
                          uint32_t lightSet) {
  const JsonFileStore store;
  // The folders are joined with the file names exactly as they are.
  return ReadEffectList(store.ReadJsonFile(defaultFolder + kDefaultLightFileName),
                        store.ReadJsonFile(deviceFolder + kUserLightFileName), lightSet);
}

std::vector<LightEffectStep> ReadUserEffectSteps(const Json::Value& doc) {
  std::vector<LightEffectStep> steps;
  const Json::Value* list = JsonMember(doc, "LEDEffectList");
  if (list == nullptr || !list->isArray()) return steps;
  // The bound counts array positions, so skipped non-object entries still use up part of the 1024.
  for (Json::ArrayIndex i = 0; i < list->size() && i < kMaxUserEffectSteps; ++i) {
    const Json::Value& e = (*list)[i];
    if (!e.isObject()) continue;
    const LightListEntry fields = ReadLightListEntry(e);
    LightEffectStep s;
    s.mode = fields.mode;
    s.direction = fields.direction;
    s.brightness = fields.brightness;
    s.speed = fields.speed;
    s.multiColor = fields.multiColor;
    s.red = fields.red;
    s.green = fields.green;
    s.blue = fields.blue;
    int64_t time = 0;
    // Without a "Time" member the step keeps its default; a negative time reads as 0, and one
    // above UINT32_MAX reads as UINT32_MAX.
    if (JsonInt64(e, "Time", &time)) {
      s.timeMs = static_cast<uint32_t>(std::clamp<int64_t>(time, 0, UINT32_MAX));
    }
    s.cycle = JsonIntOr0(e, "Cyle");
    steps.push_back(s);
  }
  return steps;
}

std::vector<LightEffectStep> LoadUserEffectSteps(const std::string& deviceFolder,
                                                 const UserEffect& effect) {
  // The guid is checked again here, since it becomes part of a file path; a refused or empty guid
  // yields no steps and reads no file.
  if (!IsValidTimestampId(effect.guid)) return {};
  return ReadUserEffectSteps(
      JsonFileStore().ReadJsonFile(deviceFolder + effect.guid + kUserEffectExtension));
}

// Values 29 and 30 map to kHostDrivenEffectCode; any other value is narrowed to its low byte, so 5
// goes as 5.
uint8_t DeviceEffectCode(int value) {
  if (value == 29 || value == 30) return kHostDrivenEffectCode;
  return static_cast<uint8_t>(value);
}

// ---- common effects ----------------------------------------------------------------------

namespace {

// By common type: keyboard, mouse, mousepad, headset.
constexpr std::array<std::array<int, 4>, kCommonEffectCount> kCommonEffects = {{
    {5, 2, 2, 2},
    {6, 3, 3, 3},
    {23, 4, 4, 4},
    {4, 1, 1, 1},
    {28, 9, 8, 8},
}};

}  // namespace

// Both keyboard type codes map to one class, as do both mouse codes; any other code has no light
// class, and ApplySameLighting skips such devices.
std::optional<LightClass> LightClassOfType(uint32_t typeCode) {
  switch (typeCode) {
    case kTypeKeyboard:
    case kTypeKeyboardSecond:
      return LightClass::kKeyboard;
    case kTypeMouse:
    case kTypeMouseSecond:
      return LightClass::kMouse;
    case kTypeMousePad:
      return LightClass::kMousePad;
    case kTypeHeadset:
      return LightClass::kHeadset;
    default:
      return std::nullopt;
  }
}

// The enum's order matches the table's columns, so the class serves as the column index; a mouse
// on effect 9 gives common type 4, and an effect found in no row gives nullopt.
std::optional<int> CommonTypeOf(LightClass lightClass, int effectIndex) {
  const auto column = static_cast<size_t>(lightClass);
  for (size_t type = 0; type < kCommonEffects.size(); ++type) {
    if (kCommonEffects[type][column] == effectIndex) return static_cast<int>(type);
  }
  return std::nullopt;
}

// Returns -1 for a common type outside 0..4; otherwise it returns the class's column of that row,
// such as 28 for a keyboard's type 4.
int EffectIndexOfCommonType(LightClass lightClass, int commonType) {
  if (commonType < 0 || commonType >= kCommonEffectCount) return -1;
  return kCommonEffects[static_cast<size_t>(commonType)][static_cast<size_t>(lightClass)];
}

// ---- the control table -------------------------------------------------------------------

namespace {

constexpr Switch On = Switch::kOn;
constexpr Switch Off = Switch::kOff;

bool In(int v, std::initializer_list<int> set) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

// The six columns every table has: multi-colour, colour, palette, brightness, speed, direction.
void Row(LightControlStates& s, Switch mc, Switch cl, Switch pl, Switch bl, Switch sl, Switch dl) {
  // Sets only the six column fields; the callers set the others.
  s.multiColor = mc;
  s.colorLayout = cl;
  s.palette = pl;
  s.brightness = bl;
  s.speed = sl;
  s.direction = dl;
}

// The fields outside the six columns get their usual values first, and each branch overrides only
// what differs, so every keyboard effect sets every field except effectLayout.
void KeyboardRow(LightControlStates& s, int e) {
  s.custom = Off;
  s.sameMode = Off;
  s.direction = On;
  s.speedShown = On;
  s.subEffect = Off;
  s.lightColor = On;
  s.firstDirection = "light_set_right_to_left_text";
  s.secondDirection = "light_set_left_to_right_text";
  s.audioMode = Off;
  s.colorPage = 0;
  if (In(e, {1, 2})) {
    Row(s, On, On, On, On, On, On);
  } else if (In(e, {3, 24})) {
    Row(s, On, On, On, On, On, On);
    s.firstDirection = "light_set_clockwise_text";
    s.secondDirection = "light_set_anticlockwise_text";
  } else if (e == 4) {
    Row(s, Off, Off, Off, On, On, Off);
    s.lightColor = Off;
    s.sameMode = On;
  } else if (In(e, {5, 23})) {
    Row(s, On, On, On, On, On, Off);
    s.sameMode = On;
  } else if (e == 6) {
    Row(s, On, On, On, On, Off, Off);
    s.sameMode = On;
  } else if (In(e, {7, 8, 9, 10, 13, 14, 15, 22, 25})) {
    Row(s, On, On, On, On, On, Off);
  } else if (In(e, {11, 26})) {
    Row(s, Off, Off, Off, On, On, Off);
    s.lightColor = Off;
  } else if (e == 12) {
    Row(s, Off, Off, Off, On, On, On);
    s.lightColor = Off;
    s.firstDirection = "light_set_down_to_up_text";
    s.secondDirection = "light_set_up_to_down_text";
  } else if (e == 16) {
    Row(s, On, On, On, On, Off, Off);
  } else if (e == 17) {
    Row(s, Off, Off, Off, On, On, Off);
    s.speedShown = Off;
    s.subEffect = On;
    s.lightColor = Off;
  } else if (e == 18) {
    Row(s, Off, Off, Off, On, Off, On);
    s.lightColor = Off;
    s.firstDirection = "light_set_outside_to_inside_text";
    s.secondDirection = "light_set_inside_to_outside_text";
  } else if (e == 20) {
    Row(s, Off, On, On, On, Off, Off);
    s.custom = On;
    s.speedShown = Off;
  } else if (e == 21) {
    Row(s, On, On, On, On, On, On);
    s.firstDirection = "light_set_up_to_down_text";
    s.secondDirection = "light_set_down_to_up_text";
  } else if (e == 27) {
    Row(s, Off, Off, Off, On, On, Off);
  } else if (e == 28) {
    Row(s, Off, Off, Off, Off, Off, Off);
    s.sameMode = On;
  } else if (e == 29) {
    Row(s, On, On, On, On, Off, On);
    s.speedShown = Off;
    s.audioMode = On;
    s.colorPage = 1;
  } else if (e == 30) {
    Row(s, Off, Off, Off, On, Off, Off);
    s.lightColor = Off;
  } else {
    // Indexes 0 and 19, and any index past 30, disable all six columns.
    Row(s, Off, Off, Off, Off, Off, Off);
  }
}

void MouseRow(LightControlStates& s, int e) {
  s.sameMode = Off;  // in every row
  s.direction = On;
  // Mouse effects keep the direction texts unchanged; only the six columns and sameMode are set.
  if (In(e, {0, 5})) {
    Row(s, On, On, On, On, On, On);
  } else if (e == 1) {
    Row(s, Off, Off, Off, On, On, Off);
  } else if (In(e, {2, 4, 6})) {
    Row(s, On, On, On, On, On, Off);
  } else if (e == 3) {
    Row(s, Off, On, On, On, Off, Off);
  } else if (In(e, {7, 8})) {
    Row(s, Off, Off, Off, On, On, Off);
  } else {
    Row(s, Off, Off, Off, Off, Off, Off);
  }
}

// Serves layouts 3, 4 and 7; the same-mode control is turned on for pad effects 1, 2, 3, 4 and 8,
// but not for 0.
void PadRow(LightControlStates& s, int e) {
  s.sameMode = Off;
  s.direction = On;
  if (e == 0) {
    Row(s, On, On, On, On, On, On);
  } else if (e == 1) {
    Row(s, Off, Off, Off, On, On, Off);
    s.sameMode = On;
  } else if (In(e, {2, 4})) {
    Row(s, On, On, On, On, On, Off);
    s.sameMode = On;
  } else if (e == 3) {
    Row(s, Off, On, On, On, Off, Off);
    s.sameMode = On;
  } else if (e == 8) {
    Row(s, Off, Off, Off, Off, Off, Off);
    s.sameMode = On;
  } else {
    Row(s, Off, Off, Off, Off, Off, Off);
  }
}

// Layout 5 never touches the direction control: its column is passed as kKeep in every row.
void Type5Row(LightControlStates& s, int e) {
  if (In(e, {0, 2, 3})) {
    Row(s, On, On, On, On, On, Switch::kKeep);
  } else if (e == 1) {
    Row(s, Off, On, On, On, Off, Switch::kKeep);
  } else if (e == 4) {
    Row(s, Off, Off, Off, On, On, Switch::kKeep);
  } else {
    Row(s, Off, Off, Off, Off, Off, Switch::kKeep);
  }
}

}  // namespace

LightControlStates ControlStatesFor(int layoutType, int effectIndex) {
  LightControlStates s;
  switch (layoutType) {
    case kLightLayoutKeyboard:
      KeyboardRow(s, effectIndex);
      break;
    case kLightLayoutMouse:
      MouseRow(s, effectIndex);
      break;
    case kLightLayoutMousePad:
    // Layout 4 has no named constant and shares the pad table.
    case 4:
    case kLightLayoutHeadset:
      PadRow(s, effectIndex);
      break;
    case 5:
      Type5Row(s, effectIndex);
      break;
    default:
      return s;  // no controls change
  }
  // Every known layout enables the effect list itself; unknown layouts returned above with
  // effectLayout still kKeep.
  s.effectLayout = On;
  return s;
}

}  // namespace qv
