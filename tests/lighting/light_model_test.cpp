/*
 * Tests the light model: reading built-in and user effect lists from JSON, mapping effect indexes
 * to device codes and to the five effect types the light classes share, reading user effect steps
 * within bounds, and choosing which panel controls each layout type and effect shows. The last
 * test reads the shipped effect list and both language files from the source tree and is skipped
 * when they are absent.
 */
#include "lighting/light_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "profiles/json_file_store.h"

namespace qv {
namespace {

// Three folders above this file is the source root that holds the data folder.
const std::filesystem::path kSourceRoot =
    std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();

// A parse failure is recorded as a test failure, but the test goes on with whatever value was
// produced.
Json::Value Parse(const std::string& text) {
  Json::Value v;
  std::istringstream in(text);
  Json::CharReaderBuilder builder;
  std::string errors;
  EXPECT_TRUE(Json::parseFromStream(builder, in, &v, &errors)) << errors;
  return v;
}

TEST(EffectListTest, HiddenEffectsKeepTheirIndexAndUserEffectsFollowTheBuiltIns) {
  const Json::Value defaults = Parse(R"({
    "DefaultLightName": [
      [{"LightName": "a", "visible": true, "value": 7},
       {"LightName": "b", "visible": false, "value": 29},
       {"LightName": "c", "visible": 1, "value": 30},
       "not an object"],
      [{"LightName": "mouse", "value": 1}]],
    "AreaLightName": [[{"LightName": "logo"}]]})");
  const Json::Value user = Parse(R"({"LightInfo": [[
    {"LightName": "mine", "Guid": "2024_01_02_03_04_05_123"},
    {"LightName": "escape", "Guid": "../../etc/passwd"},
    {"LightName": "number", "Guid": 5},
    {"LightName": "second", "Guid": "2024_01_02_03_04_05_124"}]]})");
  // The third argument picks which inner array of DefaultLightName and AreaLightName is read; a
  // "visible" of 1 counts as true, and an entry that is not an object keeps its place with an
  // empty name and value 0.
  const EffectList list = ReadEffectList(defaults, user, 0);
  ASSERT_EQ(list.builtIn.size(), 4u);
  EXPECT_FALSE(list.builtIn[1].visible);
  EXPECT_TRUE(list.builtIn[2].visible);
  EXPECT_EQ(list.builtIn[3].name, "");  // a damaged entry still holds its index
  EXPECT_EQ(list.ModeList(), (std::vector<int>{7, 29, 30, 0}));
  EXPECT_EQ(list.areaNames, std::vector<std::string>{"logo"});
  // Identifiers that could leave the folder or are not text are cleared, but their entries
  // keep their places: the effect after them is still selected by its own index.
  ASSERT_EQ(list.user.size(), 4u);
  // UserEffectAt counts across both lists: 0 to 3 are built-ins and give null, 4 to 7 are the user
  // effects in order, and 8 is past the end.
  EXPECT_EQ(list.Size(), 8u);
  EXPECT_EQ(list.UserEffectAt(3), nullptr);
  ASSERT_NE(list.UserEffectAt(4), nullptr);
  EXPECT_EQ(list.UserEffectAt(4)->name, "mine");
  EXPECT_EQ(list.UserEffectAt(5)->name, "escape");
  EXPECT_EQ(list.UserEffectAt(5)->guid, "");
  EXPECT_EQ(list.UserEffectAt(6)->guid, "");
  EXPECT_EQ(list.UserEffectAt(7)->name, "second");
  EXPECT_EQ(list.UserEffectAt(7)->guid, "2024_01_02_03_04_05_124");
  EXPECT_EQ(list.UserEffectAt(8), nullptr);
  // An effect whose identifier was cleared finds no steps file at all.
  EXPECT_TRUE(LoadUserEffectSteps("/", *list.UserEffectAt(5)).empty());

  // A set index past the arrays yields no built-ins, and documents that are not objects give an
  // empty list.
  EXPECT_EQ(ReadEffectList(defaults, user, 1).builtIn.size(), 1u);
  EXPECT_TRUE(ReadEffectList(defaults, user, 7).builtIn.empty());
  EXPECT_EQ(ReadEffectList(Json::Value("text"), Json::Value(3), 0).Size(), 0u);
}

TEST(EffectListTest, HostDrivenEffectsReachTheDeviceAs254) {
  // Only 29 and 30 become 254; every other value shown passes through as its own device code.
  EXPECT_EQ(DeviceEffectCode(29), 254);
  EXPECT_EQ(DeviceEffectCode(30), 254);
  EXPECT_EQ(DeviceEffectCode(28), 28);
  EXPECT_EQ(DeviceEffectCode(0), 0);
}

TEST(EffectListTest, UserEffectStepsAreReadCheckedAndBounded) {
  const Json::Value doc = Parse(R"({"LEDEffectList": [
    {"LEDREGMode": 4, "LEDDirection": 1, "LEDBrightness": 3, "LEDSpeed": 2, "LEDMultiColor": true,
     "red": 10, "green": 20, "blue": 30, "Time": 1500, "Cyle": 2},
    {"LEDREGMode": 2, "LEDBrightness": 200, "LEDSpeed": -1, "LEDDirection": 9, "Time": -5},
    {"LEDREGMode": "x", "Time": 99999999999},
    7]})");
  // Steps are built in the order mode, direction, brightness, speed, multi-colour, red, green,
  // blue, time in ms and the "Cyle" count; the entry that is not an object is dropped, so four
  // entries give three steps.
  const std::vector<LightEffectStep> steps = ReadUserEffectSteps(doc);
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0], (LightEffectStep{4, 1, 3, 2, 1, 10, 20, 30, 1500, 2}));
  // Levels index five-entry tables: anything past them reads as the last.
  EXPECT_EQ(steps[1].brightness, 4);
  EXPECT_EQ(steps[1].speed, 4);
  EXPECT_EQ(steps[1].direction, 1);
  // A negative time reads as 0 and one beyond 32 bits saturates at UINT32_MAX, while a mode that
  // is not a number reads as 0.
  EXPECT_EQ(steps[1].timeMs, 0u);
  EXPECT_EQ(steps[2].mode, 0);
  EXPECT_EQ(steps[2].timeMs, UINT32_MAX);
  EXPECT_TRUE(ReadUserEffectSteps(Parse(R"({"LEDEffectList": {}})")).empty());

  Json::Value many;
  for (size_t i = 0; i < kMaxUserEffectSteps + 10; ++i) many["LEDEffectList"][int(i)]["Time"] = 1;
  // Entries past kMaxUserEffectSteps are cut off rather than making the whole list fail.
  EXPECT_EQ(ReadUserEffectSteps(many).size(), kMaxUserEffectSteps);
  // A ".light" file is only ever looked for under an identifier of the store's form.
  EXPECT_TRUE(LoadUserEffectSteps("/", UserEffect{"x", "../../etc/passwd"}).empty());
}

TEST(CommonEffectTest, EachClassMapsTheFiveCommonTypes) {
  struct Row {
    LightClass lightClass;
    std::array<int, kCommonEffectCount> indexes;
  };
  const Row rows[] = {{LightClass::kKeyboard, {5, 6, 23, 4, 28}},
                      {LightClass::kMouse, {2, 3, 4, 1, 9}},
                      {LightClass::kMousePad, {2, 3, 4, 1, 8}},
                      {LightClass::kHeadset, {2, 3, 4, 1, 8}}};
  // Each row must map both ways: the effect index of a common type maps back to that same type.
  for (const Row& row : rows) {
    for (int type = 0; type < kCommonEffectCount; ++type) {
      EXPECT_EQ(EffectIndexOfCommonType(row.lightClass, type), row.indexes[type]);
      EXPECT_EQ(CommonTypeOf(row.lightClass, row.indexes[type]), type);
    }
  }
  // Effects outside the five shared ones have no common type and type 5 gives -1; LightClassOfType
  // maps a device type code to its class or to none.
  EXPECT_EQ(CommonTypeOf(LightClass::kKeyboard, 1), std::nullopt);
  EXPECT_EQ(CommonTypeOf(LightClass::kKeyboard, 29), std::nullopt);
  EXPECT_EQ(EffectIndexOfCommonType(LightClass::kMouse, 5), -1);
  EXPECT_EQ(LightClassOfType(9), LightClass::kKeyboard);
  EXPECT_EQ(LightClassOfType(6), LightClass::kMouse);
  EXPECT_EQ(LightClassOfType(4), std::nullopt);
}

// The rows the panel shows most differently, by layout type and effect.
TEST(ControlTableTest, RowsOfTheKeyboardMouseAndPadTables) {
  using S = Switch;
  // Effect 17 on a keyboard hides speed and colour and shows the sub-effect control.
  const LightControlStates sub = ControlStatesFor(kLightLayoutKeyboard, 17);
  EXPECT_EQ(sub.speedShown, S::kOff);
  EXPECT_EQ(sub.subEffect, S::kOn);
  EXPECT_EQ(sub.lightColor, S::kOff);
  // Every keyboard row starts from the same base, so effect 1 undoes what 17 did.
  const LightControlStates wave = ControlStatesFor(kLightLayoutKeyboard, 1);
  EXPECT_EQ(wave.speedShown, S::kOn);
  EXPECT_EQ(wave.subEffect, S::kOff);
  EXPECT_EQ(wave.lightColor, S::kOn);
  EXPECT_EQ(wave.sameMode, S::kOff);
  EXPECT_STREQ(wave.firstDirection, "light_set_right_to_left_text");
  EXPECT_EQ(wave.colorPage, 0);

  const LightControlStates custom = ControlStatesFor(kLightLayoutKeyboard, 20);
  EXPECT_EQ(custom.custom, S::kOn);
  EXPECT_EQ(custom.multiColor, S::kOff);
  EXPECT_EQ(custom.colorLayout, S::kOn);
  const LightControlStates audio = ControlStatesFor(kLightLayoutKeyboard, 29);
  EXPECT_EQ(audio.audioMode, S::kOn);
  EXPECT_EQ(audio.colorPage, 1);
  EXPECT_EQ(ControlStatesFor(kLightLayoutKeyboard, 5).sameMode, S::kOn);
  EXPECT_EQ(ControlStatesFor(kLightLayoutKeyboard, 28).brightness, S::kOff);
  EXPECT_STREQ(ControlStatesFor(kLightLayoutKeyboard, 18).secondDirection,
               "light_set_inside_to_outside_text");
  // Brightness is switched off for effects 0, 19, 31 and 255 alike, including a value past every
  // row.
  for (int e : {0, 19, 31, 255}) {
    EXPECT_EQ(ControlStatesFor(kLightLayoutKeyboard, e).brightness, S::kOff) << e;
  }

  EXPECT_EQ(ControlStatesFor(kLightLayoutMouse, 2).sameMode, S::kOff);  // never on a mouse
  EXPECT_EQ(ControlStatesFor(kLightLayoutMouse, 3).colorLayout, S::kOn);
  EXPECT_EQ(ControlStatesFor(kLightLayoutMouse, 3).speed, S::kOff);
  EXPECT_EQ(ControlStatesFor(kLightLayoutMousePad, 8).sameMode, S::kOn);
  EXPECT_EQ(ControlStatesFor(kLightLayoutHeadset, 0).sameMode, S::kOff);
  EXPECT_EQ(ControlStatesFor(kLightLayoutHeadset, 5).brightness, S::kOff);
  // Type 5 leaves the direction and same-mode alone; type 0 changes nothing at all.
  EXPECT_EQ(ControlStatesFor(5, 1).direction, S::kKeep);
  EXPECT_EQ(ControlStatesFor(5, 1).sameMode, S::kKeep);
  const LightControlStates none = ControlStatesFor(0, 1);
  EXPECT_EQ(none.effectLayout, S::kKeep);
  EXPECT_EQ(none.brightness, S::kKeep);
}

// The shipped effect lists: the keyboard's positions are its device codes, 0 and 19 (the user
// sequence) are not listed, and every name is translated in both languages.
TEST(EffectListTest, ShippedListsAreCompleteAndTranslated) {
  const std::filesystem::path data = kSourceRoot / "data";
  if (!std::filesystem::exists(data / "DefaultData" / kDefaultLightFileName)) {
    GTEST_SKIP() << "source tree not found";
  }
  const Json::Value doc =
      JsonFileStore().ReadJsonFile((data / "DefaultData" / kDefaultLightFileName).string());
  const EffectList keyboard = ReadEffectList(doc, Json::Value(), 0);
  ASSERT_EQ(keyboard.builtIn.size(), 31u);
  for (size_t i = 0; i < keyboard.builtIn.size(); ++i) {
    EXPECT_EQ(keyboard.builtIn[i].value, static_cast<int>(i));
    EXPECT_EQ(keyboard.builtIn[i].visible, i != 0 && i != 19) << i;
  }
  // Set 1 is checked only for its count of ten, not for positions or visibility.
  EXPECT_EQ(ReadEffectList(doc, Json::Value(), 1).builtIn.size(), 10u);
  // The mousepad (set 2) and the headset (set 3) run the user sequence at position 5, which
  // shows nothing without a user effect behind it: the list does not offer it by name.
  for (uint32_t set : {2u, 3u}) {
    const EffectList list = ReadEffectList(doc, Json::Value(), set);
    ASSERT_EQ(list.builtIn.size(), 9u) << set;
    for (size_t i = 0; i < list.builtIn.size(); ++i) {
      EXPECT_EQ(list.builtIn[i].value, static_cast<int>(i)) << set;
      EXPECT_EQ(list.builtIn[i].visible, i != 5) << set << " " << i;
    }
  }

  // Names from all four sets, area names included, are gathered once so each is looked up in both
  // language files.
  std::set<std::string> names;
  for (uint32_t set = 0; set < 4; ++set) {
    const EffectList list = ReadEffectList(doc, Json::Value(), set);
    for (const BuiltInEffect& e : list.builtIn) names.insert(e.name);
    for (const std::string& n : list.areaNames) names.insert(n);
  }
  for (const char* file : {"lan_en.xml", "lan_cn.xml"}) {
    std::ifstream in(data / "Language" / file);
    std::stringstream text;
    text << in.rdbuf();
    for (const std::string& name : names) {
      // The lookup is a plain substring search, so a name counts as translated only when it
      // appears exactly as <Text id="name">.
      EXPECT_NE(text.str().find("<Text id=\"" + name + "\">"), std::string::npos)
          << name << " in " << file;
    }
  }
}

}  // namespace
}  // namespace qv
