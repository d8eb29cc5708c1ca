// Profile data classes: loading and saving the profile file, the sections of each kind, and
// values from hand-edited or imported files that are out of range or of the wrong type.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "profiles/basic_profiledata.h"
#include "profiles/data_folders.h"
#include "profiles/hs6533_profiledata.h"
#include "profiles/json_bounds.h"
#include "profiles/json_file_store.h"
#include "profiles/keyboard_profiledata.h"
#include "profiles/mouse_profiledata.h"
#include "temp_folder.h"

namespace qv {
namespace {

using test::TempFolderTest;

// Text that does not parse fails the current test with the text in the message. The value is
// returned regardless.
Json::Value Parse(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value out;
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &out, nullptr)) << text;
  return out;
}

// Profiles are written into the folder DeviceDataFolder gives for "keyboard". store_ reads files
// back on its own, apart from the classes under test.
class ProfileTest : public TempFolderTest {
 protected:
  ProfileTest() : folder_(DeviceDataFolder("keyboard")) {}

  std::string Path(const char* name) const { return folder_ + name; }
  // A profile file whose device entry is `entry` (JSON text).
  std::string WriteProfile(const char* name, const std::string& entry) {
    // Every profile written here has the name "mine" and the identifier "2024_01_02_03_04_05_006",
    // which saving must keep.
    const std::string path = Path(name);
    WriteText(path,
              "{\"profilename\":\"mine\",\"profileUUID\":\"2024_01_02_03_04_05_006\","
              "\"Device\":[" +
                  entry + "]}");
    return path;
  }
  std::string WriteDefault(const std::string& entry) {
    // Always the same path below Root(), so each call replaces the previous default.
    const std::string path = Root() + "default.Json";
    WriteText(path,
              "{\"profilename\":\"Default\",\"profileUUID\":\"\",\"Device\":[" + entry + "]}");
    return path;
  }
  // Loads `entry` as the current document of `data`.
  template <class T>
  void Open(T& data, const std::string& entry) {
    // SetProfilePath comes first so that SaveProfile writes back to open.Json. Each Open
    // overwrites that one file.
    const std::string path = WriteProfile("open.Json", entry);
    data.SetProfilePath(path);
    data.LoadDeviceEntry(path);
  }

  std::string folder_;
  JsonFileStore store_;
};

// Loading and saving the file.

TEST_F(ProfileTest, LoadingMissingProfileCreatesItFromDefaultWithoutName) {
  // The profile file does not exist. LoadDeviceEntry creates it from the default's device entry
  // and returns that entry.
  CBasicProfiledata data;
  data.SetDefaultProfilePath(WriteDefault("{\"LightInfo\":{\"Red\":9}}"));
  const std::string path = Path("2024_01_01_00_00_00_000.Json");
  const Json::Value doc = data.LoadDeviceEntry(path);
  EXPECT_EQ(doc["LightInfo"]["Red"].asInt(), 9);
  const Json::Value root = store_.ReadJsonFile(path);
  EXPECT_EQ(root["Device"][0], doc);
  // The new file holds the default's Device but no profilename.
  EXPECT_FALSE(root.isMember("profilename"));
  EXPECT_EQ(data.LightInfo().red, 9);
}

TEST_F(ProfileTest, SavingKeepsNameAndIdentifierOfTheFile) {
  CBasicProfiledata data;
  Open(data, "{\"LightInfo\":{\"Red\":1}}");
  data.SetLightInfo(0, 0x7F, 0, 0);  // Red is byte 5: bits 8..15 of the second word
  ASSERT_EQ(data.SaveProfile(), kStoreOk);
  const Json::Value root = store_.ReadJsonFile(data.ProfilePath());
  EXPECT_EQ(root["profilename"].asString(), "mine");
  EXPECT_EQ(root["profileUUID"].asString(), "2024_01_02_03_04_05_006");
  // MultiColor stores the low byte of the second word, 0x7F, as it is. Reading it back through
  // LightInfo turns it into a flag, as the bounded-values test shows.
  EXPECT_EQ(root["Device"][0]["LightInfo"]["MultiColor"].asInt(), 0x7F);
  EXPECT_EQ(root["Device"][0]["LightInfo"]["Red"].asInt(), 0);
}

TEST_F(ProfileTest, DamagedProfileFilesAreBackedUpAndRebuiltFromDefault) {
  struct Case {
    const char* name;
    const char* content;
  };
  // The cases are unparsable text, a root of the wrong type, a Device of the wrong type, and an
  // entry that is not an object.
  const Case cases[] = {
      {"unparsable", "{\"Device\":[{"},
      {"root is an array", "[1,2]"},
      {"Device is a string", "{\"profilename\":\"x\",\"Device\":\"oops\"}"},
      {"entry is a number", "{\"Device\":[5]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CKeyboardProfiledata data;
    // After rebuilding, the default's Repeat of 12 appears in the low half of the first keyboard
    // word.
    data.SetDefaultProfilePath(WriteDefault("{\"SystemStages\":{\"Repeat\":12}}"));
    const std::string path = Path("damaged.Json");
    WriteText(path, c.content);
    ASSERT_NO_THROW(data.LoadDeviceEntry(path));
    EXPECT_EQ(data.KeyboardSettings()[0] & 0xFFFF, 12u);
    EXPECT_EQ(ReadText(path + kBackupSuffix), c.content) << "the damaged file is kept";
    EXPECT_EQ(store_.ReadJsonFile(path)["Device"][0]["SystemStages"]["Repeat"].asInt(), 12);
  }
}

TEST_F(ProfileTest, MissingDefaultGivesNullDocumentAndSaveWritesOnlyWhatWasSet) {
  CMouseProfiledata data;
  // With no default file the document stays null, and nothing is written until a save.
  data.SetDefaultProfilePath(Root() + "no_default.Json");
  const std::string path = Path("new.Json");
  data.SetProfilePath(path);
  EXPECT_TRUE(data.LoadDeviceEntry(path).isNull());
  EXPECT_FALSE(Exists(path));
  EXPECT_EQ(data.LightInfo(), LightSettings{});
  EXPECT_TRUE(data.KeyList().empty());
  EXPECT_TRUE(data.DpiStages().empty());
  // The third word's high half, 3, becomes ReportStages.StageActive; the other halves go to
  // SystemStages.
  data.SetMouseSettings(0x00020001, 0, 0x00030000);
  ASSERT_EQ(data.SaveProfile(), kStoreOk);
  const Json::Value entry = store_.ReadJsonFile(path)["Device"][0];
  // jsoncpp lists object members sorted by name, so the entry holds exactly these two sections and
  // nothing else.
  EXPECT_EQ(entry.getMemberNames(), (std::vector<std::string>{"ReportStages", "SystemStages"}));
  EXPECT_EQ(entry["ReportStages"]["StageActive"].asInt(), 3);
}

TEST_F(ProfileTest, SaveReportsFailure) {
  CBasicProfiledata data;
  // The folder does not exist, so the write cannot happen, and SaveProfile returns a negative
  // code.
  data.SetProfilePath(Root() + "no/such/folder/p.Json");
  data.SetLightInfo(LightSettings{});
  EXPECT_LT(data.SaveProfile(), 0);
}

TEST_F(ProfileTest, SecondDocumentIsIndependentOfCurrent) {
  CBasicProfiledata data;
  // Assignment is 1 in the current document and 2 in the second. Its low byte is `second`, as the
  // packing in the key-list test shows.
  Open(data, "{\"KeyList\":[{\"Assignment\":1,\"DefaultAssignment\":1}]}");
  const std::string other = WriteProfile("other.Json", "{\"KeyList\":[{\"Assignment\":2}]}");
  data.LoadSecondEntry(other);
  std::vector<KeyAssignment> keys = data.SecondKeyList();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].second, 2);
  keys[0].second = 5;
  data.SetSecondKeyList(keys);
  // SaveSecondEntry writes only other.Json, and the current document keeps 1.
  ASSERT_EQ(data.SaveSecondEntry(other), kStoreOk);
  EXPECT_EQ(store_.ReadJsonFile(other)["Device"][0]["KeyList"][0]["Assignment"].asInt(), 5);
  EXPECT_EQ(data.KeyList()[0].second, 1) << "the current document is untouched";
}

// Sections common to all kinds.

TEST_F(ProfileTest, KeyListStoresCodesAndLeavesDefaultsAlone) {
  CBasicProfiledata data;
  // 2097193 is 0x200029. The second element has a string Assignment and DefaultAssignment -1. The
  // third element is not an object at all.
  Open(data,
       "{\"KeyList\":[{\"Assignment\":2097193,\"DefaultAssignment\":2097193},"
       "{\"Assignment\":\"x\",\"DefaultAssignment\":-1}, 7]}");
  std::vector<KeyAssignment> keys = data.KeyList();
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].Code(), 0x200029u);
  EXPECT_EQ(keys[0].DefaultCode(), 0x200029u);
  EXPECT_EQ(keys[1].Code(), 0u) << "a string reads as absent";
  EXPECT_EQ(keys[1].DefaultCode(), 0xFFFFFFu) << "24 bits of the number";
  // keyIndex is the element's position, even for the element that is a bare number.
  EXPECT_EQ(keys[2].keyIndex, 2);

  keys[0].kind = 0x70;
  keys[0].first = 3;
  keys[0].second = 0;
  data.SetKeyList(keys);
  const Json::Value& list = data.Document()["KeyList"];
  // Assignment packs kind, first and second as bytes: 0x70 * 65536 + 3 * 256 + 0 = 7340800.
  // DefaultAssignment is left as read.
  EXPECT_EQ(list[0]["Assignment"].asInt(), 0x70 * 65536 + 3 * 256);
  EXPECT_EQ(list[0]["DefaultAssignment"].asInt(), 0x200029);
  EXPECT_TRUE(list[2].isObject()) << "a damaged element is rebuilt, not a crash";
}

TEST_F(ProfileTest, LightInfoReadsBoundedValuesAndRoundTripsThroughWords) {
  CBasicProfiledata data;
  Open(data,
       "{\"LightInfo\":{\"SelectItem\":260,\"Light\":9,\"Speed\":-1,\"Fx\":1,"
       "\"MultiColor\":5,\"Red\":\"12\",\"Green\":255,\"Blue\":1.5,\"ZZCCLedMode\":2,"
       "\"CustomGroup\":3,\"OldLedmode\":[1]}}");
  // SelectItem 260 wraps to 4 and Light 9 lies above the level table. Speed -1 is 255 as a byte.
  // Red as a string, Blue as a fraction and OldLedmode as an array each read as 0.
  const LightSettings s = data.LightInfo();
  EXPECT_EQ(s.selectItem, 4) << "modulo 256";
  EXPECT_EQ(s.light, kMaxLightLevel) << "clamped to the level table";
  EXPECT_EQ(s.speed, kMaxLightLevel) << "-1 is 255, clamped";
  EXPECT_EQ(s.multiColor, 1) << "a flag";
  EXPECT_EQ(s.red, 0);
  EXPECT_EQ(s.green, 255);
  EXPECT_EQ(s.blue, 0);
  EXPECT_EQ(s.zzccLedMode, 2);
  EXPECT_EQ(s.customGroup, 3);
  EXPECT_EQ(s.oldLedMode, 0);

  LightSettings in;
  in.selectItem = 7;
  in.light = 3;
  in.speed = 1;
  in.fx = 1;
  in.multiColor = 1;
  in.red = 10;
  in.green = 20;
  in.blue = 30;
  in.reserved[0] = 99;  // memory only
  in.zzccLedMode = 4;
  in.customGroup = 5;
  in.oldLedMode = 6;
  uint32_t w0, w1, w2;
  uint16_t h;
  // From low byte to high, w0 carries selectItem 7, light 3, speed 1 and fx 1. h carries
  // customGroup 5 in its low byte and oldLedMode 6 in its high byte.
  in.ToWords(&w0, &w1, &w2, &h);
  EXPECT_EQ(w0, 0x01010307u);
  EXPECT_EQ(h, 0x0605);
  data.SetLightInfo(w0, w1, w2, h);
  ASSERT_EQ(data.SaveProfile(), kStoreOk);
  CBasicProfiledata reread;
  // A new object reading the saved file shows what was stored, not what stayed in memory.
  reread.LoadDeviceEntry(data.ProfilePath());
  LightSettings expected = in;
  // reserved is not saved, so the reread record has it at 0.
  expected.reserved[0] = 0;
  EXPECT_EQ(reread.LightInfo(), expected);
  // Eleven LightInfo keys, as many as the file was opened with.
  EXPECT_EQ(reread.Document()["LightInfo"].size(), 11u);
}

TEST_F(ProfileTest, LightInfoOfWrongTypeGivesFallback) {
  CBasicProfiledata data;
  Open(data, "{\"LightInfo\":\"red\"}");
  EXPECT_EQ(data.LightInfo(), LightSettings{});
}

TEST_F(ProfileTest, AudioLightInfoPacksAndReadsFlags) {
  CBasicProfiledata data;
  Open(data,
       "{\"AudioLightInfo\":{\"AudioMode\":2,\"FgColorB\":257,\"7ColorFlags\":9,"
       "\"ColorTypeFlags\":true}}");
  // FgColorB 257 wraps to 1, and both 7ColorFlags 9 and ColorTypeFlags true read as 1.
  const AudioLightSettings a = data.AudioLightInfo();
  EXPECT_EQ(a.audioMode, 2);
  EXPECT_EQ(a.fgColorB, 1);
  EXPECT_EQ(a.sevenColorFlags, 1);
  EXPECT_EQ(a.colorTypeFlags, 1u);
  // Each byte value appears once, which places bkColorB at the top byte of the first word (4) and
  // fgColorB at the third byte of the second word (7).
  data.SetAudioLightInfo(0x04030201, 0x01070605, 1);
  const AudioLightSettings b = data.AudioLightInfo();
  EXPECT_EQ(b.bkColorB, 4);
  EXPECT_EQ(b.fgColorB, 7);
  EXPECT_EQ(b.sevenColorFlags, 1);
  EXPECT_EQ(b.colorTypeFlags, 1u);
}

TEST_F(ProfileTest, LightListMarksNullElementsAndIsBounded) {
  CBasicProfiledata data;
  // A null first element, then an object with out-of-range brightness and direction, then
  // kMaxLightListSize + 10 empty objects.
  std::string list = "[null,{\"LEDREGMode\":2,\"LEDBrightness\":200,\"LEDDirection\":3,\"red\":1}";
  for (size_t i = 0; i < kMaxLightListSize + 10; ++i) list += ",{}";
  Open(data, "{\"LightList\":" + list + "]}");
  const std::vector<LightListEntry> entries = data.LightList();
  // The array has kMaxLightListSize + 12 elements and is cut to kMaxLightListSize.
  ASSERT_EQ(entries.size(), kMaxLightListSize);
  // A null element reads as the all-zero entry with present 0; an object reads with present 1.
  EXPECT_EQ(entries[0], LightListEntry{});
  EXPECT_EQ(entries[1].present, 1);
  EXPECT_EQ(entries[1].mode, 2);
  // Brightness 200 clamps to kMaxLightLevel, and direction 3 reads as 1.
  EXPECT_EQ(entries[1].brightness, kMaxLightLevel);
  EXPECT_EQ(entries[1].direction, 1);
  EXPECT_EQ(entries[1].red, 1);
}

// Keyboard.

TEST_F(ProfileTest, KeyboardSettingsPackSixteenBitHalves) {
  CKeyboardProfiledata data;
  Open(data,
       "{\"SystemStages\":{\"Repeat\":70000,\"RepeatDelay\":2,\"Key6Flag\":1,"
       "\"PollingRate\":3,\"WFlag\":\"1\",\"WinFlag\":1}}");
  // Word 0 is RepeatDelay << 16 | Repeat, word 1 is PollingRate << 16 | Key6Flag, and word 2 is
  // WinFlag << 16 | WFlag. Repeat 70000 clamps to kKeyboardRepeatRateMax, and the string WFlag
  // reads as 0.
  const auto words = data.KeyboardSettings();
  EXPECT_EQ(words[0], (2u << 16) | static_cast<uint32_t>(kKeyboardRepeatRateMax));
  EXPECT_EQ(words[1], (3u << 16) | 1u);
  EXPECT_EQ(words[2], 1u << 16);
  // Unpacking works the same way. 0x00030014 gives Repeat 20 and RepeatDelay 3. 0x00020001 gives
  // Key6Flag 1 and PollingRate 2. 0x00010000 gives WFlag 0 and WinFlag 1.
  data.SetKeyboardSettings(0x00030014, 0x00020001, 0x00010000);
  const Json::Value& s = data.Document()["SystemStages"];
  EXPECT_EQ(s["Repeat"].asInt(), 20);
  EXPECT_EQ(s["RepeatDelay"].asInt(), 3);
  EXPECT_EQ(s["PollingRate"].asInt(), 2);
  EXPECT_EQ(s["WFlag"].asInt(), 0);
  EXPECT_EQ(s["WinFlag"].asInt(), 1);
}

// Values out of their range in a file: a switch or option number reads as 0, the repeat rate
// is clamped to the slider's range, so that nothing goes back to the file or the keyboard as
// 65535.
TEST_F(ProfileTest, KeyboardSettingsOutOfRangeAreBounded) {
  struct Case {
    const char* stages;
    // Repeat, RepeatDelay, Key6Flag, PollingRate, WFlag, WinFlag
    std::array<uint32_t, 6> expected;
  };
  // The six values of the three packed words, low half first.
  const auto halves = [](const std::array<uint32_t, 3>& w) {
    // For example, the word 0x00020014 gives 20 and then 2.
    return std::array<uint32_t, 6>{w[0] & 0xFFFF, w[0] >> 16,    w[1] & 0xFFFF,
                                   w[1] >> 16,    w[2] & 0xFFFF, w[2] >> 16};
  };
  // With -1 everywhere, Repeat, RepeatDelay and PollingRate read 0 and the three switches read 1.
  // RepeatDelay 4 and PollingRate 7 lie outside their options and read 0. Key6Flag 2 and WFlag
  // 65536 read as on, and Repeat 65535 clamps to the maximum. The last case is fully in range and
  // comes back unchanged.
  const Case cases[] = {
      {"\"Repeat\":-1,\"RepeatDelay\":-1,\"Key6Flag\":-1,\"PollingRate\":-1,\"WFlag\":-1,"
       "\"WinFlag\":-1",
       {0, 0, 1, 0, 1, 1}},  // a switch is on when its number is not zero
      {"\"Repeat\":65535,\"RepeatDelay\":4,\"Key6Flag\":2,\"PollingRate\":7,\"WFlag\":65536,"
       "\"WinFlag\":1",
       {static_cast<uint32_t>(kKeyboardRepeatRateMax), 0, 1, 0, 1, 1}},
      {"\"Repeat\":37,\"RepeatDelay\":3,\"Key6Flag\":1,\"PollingRate\":3,\"WFlag\":1,"
       "\"WinFlag\":0",
       {37, 3, 1, 3, 1, 0}},
  };
  for (const Case& c : cases) {
    CKeyboardProfiledata data;
    Open(data, std::string("{\"SystemStages\":{").append(c.stages).append("}}"));
    const auto w = data.KeyboardSettings();
    EXPECT_EQ(halves(w), c.expected) << c.stages;
    // Stored back as read, the file holds the bounded values.
    data.SetKeyboardSettings(w[0], w[1], w[2]);
    ASSERT_EQ(data.SaveProfile(), kStoreOk);
    // A fresh object re-reads the saved file, so the check covers what was written.
    CKeyboardProfiledata again;
    again.LoadDeviceEntry(data.ProfilePath());
    EXPECT_EQ(halves(again.KeyboardSettings()), c.expected) << c.stages;
  }
}

TEST_F(ProfileTest, CustomColorsOfMissingGroupAreCreatedAsZeros) {
  CKeyboardProfiledata data;
  Open(data, "{}");
  // Asking for group 2 with four colours creates groups 0 to 2 in the document itself and fills
  // group 2 with four zeroed colours.
  const std::vector<CustomLightColor> colors = data.CustomLightColors(2, 4);
  EXPECT_EQ(colors, std::vector<CustomLightColor>(4));
  const Json::Value& groups = data.Document()["CustomLightMode"]["LightColorInfo"];
  ASSERT_EQ(groups.size(), 3u);
  ASSERT_EQ(groups[2].size(), 4u);
  EXPECT_EQ(groups[2][3]["Alpha"].asInt(), 0);
  // With no CustomLightModeGroupIndex, the group reads 0.
  EXPECT_EQ(data.CustomLightGroup(), 0);
}

TEST_F(ProfileTest, CustomColorsReadExistingAndFillGaps) {
  CKeyboardProfiledata data;
  Open(data,
       "{\"CustomLightMode\":{\"CustomLightModeGroupIndex\":1,\"LightColorInfo\":"
       "[[],[{\"Red\":1,\"Green\":2,\"Blue\":3,\"Alpha\":255},\"bad\"]]}}");
  EXPECT_EQ(data.CustomLightGroup(), 1);
  // Group 1 holds one colour, then a string, then nothing at index 2. The string and the gap read
  // as zeroed colours, and element 2 is created as an object.
  const std::vector<CustomLightColor> colors = data.CustomLightColors(1, 3);
  ASSERT_EQ(colors.size(), 3u);
  EXPECT_EQ(colors[0], (CustomLightColor{1, 2, 3, 255}));
  EXPECT_EQ(colors[1], CustomLightColor{});
  EXPECT_TRUE(data.Document()["CustomLightMode"]["LightColorInfo"][1][2].isObject());

  std::vector<CustomLightColor> set(2, CustomLightColor{9, 8, 7, 6});
  // Setting two colours replaces the first two of group 1.
  ASSERT_TRUE(data.SetCustomLightColors(1, set));
  EXPECT_EQ(data.CustomLightColors(1, 2), set);
}

TEST_F(ProfileTest, CustomGroupIndexesAreBoundedBeforeCreatingElements) {
  CKeyboardProfiledata data;
  // 1000000 lies far above the group table and reads 0.
  Open(data, "{\"CustomLightMode\":{\"CustomLightModeGroupIndex\":1000000}}");
  EXPECT_EQ(data.CustomLightGroup(), 0);
  // Out-of-range group indexes still return the requested count, capped at kMaxCustomLightColors,
  // without adding LightColorInfo to the document.
  EXPECT_EQ(data.CustomLightColors(kMaxCustomLightGroups, 4).size(), 4u);
  EXPECT_EQ(data.CustomLightColors(-1, 100000).size(), size_t(kMaxCustomLightColors));
  EXPECT_FALSE(data.Document()["CustomLightMode"].isMember("LightColorInfo"));
  // Setting colours for an out-of-range group is refused, and storing group 99 writes 0.
  EXPECT_FALSE(data.SetCustomLightColors(1 << 30, {CustomLightColor{}}));
  data.SetCustomLightGroup(99);
  EXPECT_EQ(data.Document()["CustomLightMode"]["CustomLightModeGroupIndex"].asInt(), 0);
}

// Mouse.

TEST_F(ProfileTest, DpiStagesReplaceLeadingEntriesAndNeverShrink) {
  CMouseProfiledata data;
  // Four stages with dpiX 100 to 103 are set first on an empty document.
  std::vector<DpiStage> mine(4);
  for (size_t i = 0; i < mine.size(); ++i) mine[i].dpiX = static_cast<uint16_t>(100 + i);
  Open(data, "{}");
  data.SetDpiStages(mine);
  // The second Open loads into the same object and replaces only the first two stages. 65537 wraps
  // to 1 in 16 bits and red -2 wraps to 254. Stages 2 and 3 stay from before.
  Open(data,
       "{\"DPIStages\":{\"StageActive\":2,\"StageDPIs\":[{\"StageDPIX\":65537,"
       "\"StageColorR\":-2},{\"StageDPIX\":7}]}}");
  const std::vector<DpiStage> stages = data.DpiStages();
  ASSERT_EQ(stages.size(), 4u);
  EXPECT_EQ(stages[0].dpiX, 1) << "16-bit modulo";
  EXPECT_EQ(stages[0].red, 254);
  EXPECT_EQ(stages[1].dpiX, 7);
  EXPECT_EQ(stages[3].dpiX, 103) << "extra stages kept";
  EXPECT_EQ(data.ActiveDpiStage(), 2);

  // An Open without DPIStages leaves both the four stages and active stage 2 as they were.
  Open(data, "{}");
  EXPECT_EQ(data.DpiStages().size(), 4u) << "absent section leaves the list";
  EXPECT_EQ(data.ActiveDpiStage(), 2);
}

TEST_F(ProfileTest, DpiStagesAreBoundedAndWrittenWithAllKeys) {
  CMouseProfiledata data;
  std::string list = "[";
  // 50 stages, more than kMaxDpiStages.
  for (int i = 0; i < 50; ++i) list += std::string(i ? "," : "") + "{\"StageDPIX\":1}";
  Open(data,
       "{\"DPIStages\":{\"StageActive\":77,\"StageDPIs\":" + list + "]},\"ReportStages\":\"x\"}");
  EXPECT_EQ(data.DpiStages().size(), kMaxDpiStages);
  EXPECT_EQ(data.ActiveDpiStage(), 0) << "out of the stage table";
  std::vector<DpiStage> stages(2);
  // The fourth field, 301, is dpiY, as the check below reads it back as StageDPIY.
  stages[1] = DpiStage{1, 0, 300, 301, 1, 2, 3};
  data.SetDpiStages(stages);
  const Json::Value& written = data.Document()["DPIStages"]["StageDPIs"];
  // The 50 stages of the file were cut to the stage table when it loaded; of those, the ones
  // beyond the list set stay.
  EXPECT_EQ(written.size(), kMaxDpiStages) << "elements beyond the list stay";
  // Each written stage carries all seven keys, even where the value is zero.
  EXPECT_EQ(written[1].size(), 7u);
  EXPECT_EQ(written[1]["StageDPIY"].asInt(), 301);
}

TEST_F(ProfileTest, MouseReportStageComesOnlyFromReportStages) {
  CMouseProfiledata data;
  Open(data,
       "{\"SystemStages\":{\"DoubleClickTime\":500,\"MouseSpeed\":10,"
       "\"PointerPrecision\":1,\"ScorllPage\":0,\"WheelScorlllinse\":3}}");
  // Word 0 is MouseSpeed << 16 | DoubleClickTime. Word 1 holds PointerPrecision in its low half,
  // with ScorllPage 0. Word 2 holds WheelScorlllinse 3 in its low half, and its high half is 0
  // because ReportStages is absent.
  auto words = data.MouseSettings();
  EXPECT_EQ(words[0], (10u << 16) | 500u);
  EXPECT_EQ(words[1], 1u);
  EXPECT_EQ(words[2], 3u);
  // The high half, 2, goes to ReportStages and reads back together with the low half.
  data.SetMouseSettings(words[0], words[1], 3 | (2u << 16));
  EXPECT_EQ(data.MouseSettings()[2], 3u | (2u << 16));
}

TEST_F(ProfileTest, CorrectionsReadTypedFields) {
  CMouseProfiledata data;
  // A full entry, an entry whose CorrectName is a number, and a null.
  Open(data,
       "{\"CorrectInfo\":[{\"CorrectPixThresh\":5,\"CorrectMinSq\":6,"
       "\"CorrectSelect\":1,\"CorrectName\":\"Fast\"},{\"CorrectName\":12},null]}");
  const std::vector<CorrectionEntry> list = data.Corrections();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], (CorrectionEntry{5, 6, 1, "Fast"}));
  // A name of the wrong type gives the empty entry as a whole. The null third element also counts,
  // which makes three entries.
  EXPECT_EQ(list[1], CorrectionEntry{});
}

// Headset.

TEST_F(ProfileTest, EqTypeSelectsSlot) {
  CHs6533Profiledata data;
  // Slot 0 is empty, slot 1 holds ten bands 0 to 9, and slot 2 holds one band, -4.
  std::string slots = "[[],[";
  for (int i = 0; i < 10; ++i)
    slots += std::string(i ? "," : "") + "{\"value\":" + std::to_string(i) + "}";
  slots += "],[{\"value\":-4}]]";
  Open(data, "{\"EQHzValueInfo\":" + slots + "}");
  const std::vector<int32_t> slot1 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // EqType 0, 20 and -5 all read slot 1, while 2 reads slot 2 and 13 reads nothing.
  EXPECT_EQ(data.EqBands(0), slot1);
  EXPECT_EQ(data.EqBands(20), slot1);
  EXPECT_EQ(data.EqBands(-5), slot1);
  EXPECT_EQ(data.EqBands(2)[0], -4);
  EXPECT_TRUE(data.EqBands(13).empty());
  const Json::Value before = data.Document();
  // Slot 13 is refused on write, and the document is left as it was.
  EXPECT_FALSE(data.SetEqBands(13, slot1));
  EXPECT_EQ(data.Document(), before);
}

TEST_F(ProfileTest, MissingEqSlotIsCreatedAsZeros) {
  CHs6533Profiledata data;
  Open(data, "{}");
  // A missing slot 12 is created as ten zeros, which grows the table to thirteen slots.
  EXPECT_EQ(data.EqBands(12), std::vector<int32_t>(10, 0));
  const Json::Value& table = data.Document()["EQHzValueInfo"];
  ASSERT_EQ(table.size(), 13u);
  EXPECT_EQ(table[12].size(), 10u);
  // Two values replace the first two bands of that slot.
  ASSERT_TRUE(data.SetEqBands(12, {5, 6}));
  EXPECT_EQ(data.EqBands(12)[1], 6);
}

TEST_F(ProfileTest, CustomPresetsAreBounded) {
  CHs6533Profiledata data;
  std::string names = "[";
  for (int i = 0; i < 30; ++i)
    names += std::string(i ? "," : "") + "{\"Name\":\"p" + std::to_string(i) + "\"}";
  // Thirty string names and one numeric name, cut to kMaxCustomEqPresets.
  Open(data, "{\"CustomEQNameInfo\":" + names + ",{\"Name\":3}]}");
  EXPECT_EQ(data.CustomEqNames().size(), size_t(kMaxCustomEqPresets));
  // Out-of-range preset indexes read as ten zeros without creating CustomEQHzValueInfo.
  EXPECT_EQ(data.CustomEqBands(1 << 30), std::vector<int32_t>(10, 0));
  EXPECT_EQ(data.CustomEqBands(-1).size(), 10u);
  EXPECT_FALSE(data.Document().isMember("CustomEQHzValueInfo"));
  EXPECT_FALSE(data.SetCustomEqBands(kMaxCustomEqPresets, std::vector<int32_t>(10, 1)));

  // Eleven values are cut to ten bands.
  ASSERT_TRUE(data.SetCustomEqBands(1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(data.CustomEqBands(1), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // Non-ASCII names pass through unchanged.
  data.SetCustomEqNames({"Rock", "Мой"});
  EXPECT_EQ(data.CustomEqNames(), (std::vector<std::string>{"Rock", "Мой"}));
}

TEST_F(ProfileTest, HeadsetSettingsRoundTripAndRejectWrongTypes) {
  CHs6533Profiledata data;
  Open(data,
       "{\"SystemSetStages\":{\"MagicEnable\":1,\"MagicType\":\"2\",\"EqType\":13,"
       "\"MicInValue\":9999999999}}");
  // Eight integers. MagicType as a string and MicInValue beyond the int32 range read 0, while
  // EqType 13 is kept as read.
  const std::array<int32_t, 8> got = data.HeadsetSettings();
  EXPECT_EQ(got, (std::array<int32_t, 8>{1, 0, 13, 0, 0, 0, 0, 0}));
  const std::array<int32_t, 8> set = {0, 4, 3, 1, 1, 80, 1, 50};
  data.SetHeadsetSettings(set);
  ASSERT_EQ(data.SaveProfile(), kStoreOk);
  CHs6533Profiledata reread;
  reread.LoadDeviceEntry(data.ProfilePath());
  // A new object reading the file gets all eight values back.
  EXPECT_EQ(reread.HeadsetSettings(), set);
}

// Swollen profiles: only what the device uses is loaded, and the file shrinks back.

// A JSON array of `count` copies of `item`.
std::string Repeated(size_t count, const std::string& item) {
  // For example, Repeated(3, "0") gives "[0,0,0]". Reserving first avoids repeated reallocation
  // when building hundreds of thousands of items.
  std::string text = "[";
  text.reserve(count * (item.size() + 1) + 1);
  for (size_t i = 0; i < count; ++i) {
    if (i != 0) text += ',';
    text += item;
  }
  return text + "]";
}

// A steady clock, so wall-clock changes cannot affect the timing checks.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(ProfileTest, SwollenKeyListLoadsToTheKeyCountAndIsWrittenBackAtItsUsualSize) {
  // 400,000 key entries (7 MB): saved back whole in the styled form it grew to 24 MB, which
  // the next start refused as too large and reset to the factory profile.
  const std::string path = WriteProfile(
      "2024_01_02_03_04_05_006.Json",
      "{\"KeyList\":" + Repeated(400000, "{\"Assignment\":41}") + ",\"LightInfo\":{\"Red\":7}}");
  const std::string original = ReadText(path);
  CKeyboardProfiledata data;
  // The slot count must be set before loading, because the load cuts KeyList to it.
  data.SetKeySlotCount(170);
  data.SetProfilePath(path);
  const auto start = std::chrono::steady_clock::now();
  data.LoadDeviceEntry(path);
  // Five seconds is a loose bound for loading a 7 MB file.
  EXPECT_LT(SecondsSince(start), 5.0) << "loose: the figures are in docs/reliability.md";
  EXPECT_EQ(data.KeyList().size(), 170u);
  EXPECT_EQ(data.KeyList()[169].Code(), 41u);
  EXPECT_EQ(data.LightInfo().red, 7);
  EXPECT_EQ(ReadText(path + kBackupSuffix), original) << "the original is kept whole";
  // Load rewrites the file cut to 170 keys at once, well under 64 KiB, without waiting for a save.
  EXPECT_LT(std::filesystem::file_size(path), 64u * 1024u) << "written back cut at once";

  ASSERT_EQ(data.SaveProfile(), kStoreOk);
  Json::Value root;
  // Initialised to true, so the check shows that ReadJsonFile reported no trimming.
  bool trimmed = true;
  ASSERT_EQ(store_.ReadJsonFile(path, &root, &trimmed), JsonReadStatus::kOk);
  EXPECT_FALSE(trimmed);
  EXPECT_EQ(root["Device"][0]["KeyList"].size(), 170u);
  EXPECT_EQ(root["profilename"].asString(), "mine");
  // Loading the already-cut file makes no second backup at BackupPath(path, 2).
  data.LoadDeviceEntry(path);
  EXPECT_FALSE(Exists(BackupPath(path, 2))) << "nothing more to cut, nothing more kept";
}

TEST_F(ProfileTest, EveryListIsCutToTheBoundItsClassSetsWhenLoaded) {
  const std::string colour = "{\"Red\":1,\"Green\":2,\"Blue\":3,\"Alpha\":4}";
  // Fifteen bands, more than kEqBandCount.
  const std::string bands = Repeated(15, "{\"value\":3}");
  struct Case {
    const char* name;
    std::function<std::unique_ptr<CBasicProfiledata>()> make;
    std::string entry;
    std::function<void(const Json::Value& doc)> check;
  };
  // Each class cuts its own lists. The basic class cuts LightList and KeyList, the keyboard class
  // colour groups and colours per group, the mouse class DPI stages and corrections, and the
  // headset class equaliser slots, bands, presets and names.
  const Case cases[] = {
      {"light and key lists", [] { return std::make_unique<CBasicProfiledata>(); },
       "{\"LightList\":" + Repeated(300, "null") + ",\"KeyList\":" + Repeated(300, "{}") + "}",
       [](const Json::Value& doc) {
         EXPECT_EQ(doc["LightList"].size(), kMaxLightListSize);
         EXPECT_EQ(doc["KeyList"].size(), kMaxKeySlots);
       }},
      {"keyboard colour groups", [] { return std::make_unique<CKeyboardProfiledata>(); },
       "{\"CustomLightMode\":{\"LightColorInfo\":" + Repeated(20, Repeated(300, colour)) + "}}",
       [](const Json::Value& doc) {
         const Json::Value& groups = doc["CustomLightMode"]["LightColorInfo"];
         EXPECT_EQ(groups.size(), static_cast<unsigned>(kMaxCustomLightGroups));
         EXPECT_EQ(groups[15].size(), static_cast<unsigned>(kMaxCustomLightColors));
       }},
      {"mouse stages and corrections", [] { return std::make_unique<CMouseProfiledata>(); },
       "{\"DPIStages\":{\"StageDPIs\":" + Repeated(50, "{}") +
           "},\"CorrectInfo\":" + Repeated(40, "{}") + "}",
       [](const Json::Value& doc) {
         EXPECT_EQ(doc["DPIStages"]["StageDPIs"].size(), kMaxDpiStages);
         EXPECT_EQ(doc["CorrectInfo"].size(), kMaxCorrections);
       }},
      {"headset equaliser tables", [] { return std::make_unique<CHs6533Profiledata>(); },
       "{\"EQHzValueInfo\":" + Repeated(20, bands) + ",\"CustomEQHzValueInfo\":" +
           Repeated(30, bands) + ",\"CustomEQNameInfo\":" + Repeated(30, "{\"Name\":\"x\"}") + "}",
       [](const Json::Value& doc) {
         // 20 equaliser slots are cut to 13, and each slot to kEqBandCount of its 15 bands.
         EXPECT_EQ(doc["EQHzValueInfo"].size(), 13u);
         EXPECT_EQ(doc["EQHzValueInfo"][12].size(), static_cast<unsigned>(kEqBandCount));
         EXPECT_EQ(doc["CustomEQHzValueInfo"].size(), static_cast<unsigned>(kMaxCustomEqPresets));
         EXPECT_EQ(doc["CustomEQHzValueInfo"][0].size(), static_cast<unsigned>(kEqBandCount));
         EXPECT_EQ(doc["CustomEQNameInfo"].size(), static_cast<unsigned>(kMaxCustomEqPresets));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CBasicProfiledata> data = c.make();
    const std::string path = WriteProfile("swollen.Json", c.entry);
    // Removing an earlier case's backup makes the Exists check below depend on this load alone.
    std::filesystem::remove(path + kBackupSuffix);
    // The bounds must hold both in the returned document and in the file written back, which
    // equals the document.
    c.check(data->LoadDeviceEntry(path));
    const Json::Value root = store_.ReadJsonFile(path);
    c.check(root["Device"][0]);
    EXPECT_EQ(root["Device"][0], data->Document());
    EXPECT_TRUE(Exists(path + kBackupSuffix));
  }
}

TEST_F(ProfileTest, ProfileAtTheSizeLimitLoadsQuicklyAndIsNeverSavedUnreadable) {
  // 15 MiB of one list the program does not know: read whole it froze the interface for
  // twelve seconds, took gigabytes and was written back at 118 MB.
  const std::string path =
      WriteProfile("limit.Json", "{\"Junk\":" + Repeated(15u << 19, "0") + ",\"LightInfo\":{}}");
  // 15u << 19 is 7,864,320 items. At two bytes each with the commas, that is about 15 MiB, within
  // kMaxJsonFileSize.
  ASSERT_LE(std::filesystem::file_size(path), kMaxJsonFileSize);
  CKeyboardProfiledata data;
  data.SetProfilePath(path);
  const auto start = std::chrono::steady_clock::now();
  data.LoadDeviceEntry(path);
  EXPECT_LT(SecondsSince(start), 5.0);
  // Junk is cut to kMaxJsonContainerItems on load.
  EXPECT_EQ(data.Document()["Junk"].size(), kMaxJsonContainerItems);
  ASSERT_EQ(data.SaveProfile(), kStoreOk);
  Json::Value root;
  bool trimmed = true;
  EXPECT_EQ(store_.ReadJsonFile(path, &root, &trimmed), JsonReadStatus::kOk);
  // The saved file reads back whole.
  EXPECT_FALSE(trimmed);

  // Accented text is saved escaped, three times its size: refused, and the file stays.
  std::string accents = "\xC3\xA9";
  while (accents.size() < kMaxJsonFileSize / 3) accents += accents;
  // Doubling stops before two thirds of the limit, so the file as written here is within it; only
  // its saved form would exceed it.
  WriteProfile("limit.Json", "{\"Note\":\"" + accents + "\"}");
  // The inode and size are recorded before the save attempt.
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  data.LoadDeviceEntry(path);
  data.SetLightInfo(LightSettings{});
  // The save is refused with kStoreTooLarge.
  EXPECT_EQ(data.SaveProfile(), kStoreTooLarge);
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  // The same inode and size show the file was neither renamed over nor rewritten.
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was not replaced";
  EXPECT_EQ(after.st_size, before.st_size);
}

// Hostile documents: every reader and writer survives them.

TEST_F(ProfileTest, HostileDocumentsNeverThrow) {
  // Each entry gives sections of the wrong type: arrays where objects are read, objects where
  // arrays are read, and strings or numbers elsewhere.
  const char* entries[] = {
      "{\"LightInfo\":[],\"LightList\":{},\"KeyList\":\"k\",\"AudioLightInfo\":1}",
      "{\"SystemStages\":[1],\"CustomLightMode\":{\"LightColorInfo\":{\"a\":1}}}",
      "{\"CustomLightMode\":{\"LightColorInfo\":[1,2,3]}}",
      "{\"DPIStages\":{\"StageDPIs\":{\"a\":1}},\"CorrectInfo\":[1,\"x\",[]]}",
      "{\"EQHzValueInfo\":{\"x\":1},\"CustomEQHzValueInfo\":[\"x\",[1,2]],"
      "\"CustomEQNameInfo\":\"x\",\"SystemSetStages\":[]}",
  };
  for (const char* entry : entries) {
    SCOPED_TRACE(entry);
    CKeyboardProfiledata keyboard;
    CMouseProfiledata mouse;
    CHs6533Profiledata headset;
    // All three classes open the same entry and then run every reader and setter below.
    Open(keyboard, entry);
    Open(mouse, entry);
    Open(headset, entry);
    EXPECT_NO_THROW({
      keyboard.LightInfo();
      keyboard.AudioLightInfo();
      keyboard.LightList();
      keyboard.SetKeyList(keyboard.KeyList());
      keyboard.SetKeyList(std::vector<KeyAssignment>(3));
      keyboard.KeyboardSettings();
      keyboard.CustomLightColors(1, 5);
      keyboard.SetCustomLightColors(2, {CustomLightColor{}});
      keyboard.CustomLightGroup();
      mouse.DpiStages();
      mouse.SetDpiStages(std::vector<DpiStage>(2));
      mouse.ActiveDpiStage();
      mouse.MouseSettings();
      mouse.Corrections();
      headset.HeadsetSettings();
      headset.EqBands(3);
      headset.SetEqBands(4, std::vector<int32_t>(10, 1));
      headset.CustomEqNames();
      headset.CustomEqBands(1);
      headset.SetCustomEqBands(0, std::vector<int32_t>(10, 1));
      headset.SetCustomEqNames({"a"});
    });
    // A keyboard document that went through all these setters still saves.
    EXPECT_EQ(keyboard.SaveProfile(), kStoreOk);
  }
}

TEST_F(ProfileTest, ProfileIdentityAcceptsOnlyIssuedIdentifiers) {
  // Only the issued timestamp form is returned. A path, a number or a non-object root each give
  // "". A name must be a string.
  EXPECT_EQ(ProfileUuidOf(Parse("{\"profileUUID\":\"2024_01_02_03_04_05_006\"}")),
            "2024_01_02_03_04_05_006");
  EXPECT_EQ(ProfileUuidOf(Parse("{\"profileUUID\":\"../../../.bashrc\"}")), "");
  EXPECT_EQ(ProfileUuidOf(Parse("{\"profileUUID\":5}")), "");
  EXPECT_EQ(ProfileUuidOf(Parse("[1]")), "");
  EXPECT_EQ(ProfileNameOf(Parse("{\"profilename\":\"Mine\"}")), "Mine");
  EXPECT_EQ(ProfileNameOf(Parse("{\"profilename\":[]}")), "");
}

// The factory default profiles shipped in data/DefaultData load through the classes.

class DefaultProfilesTest : public TempFolderTest {
 protected:
  // The install folder is pointed at the repository's default data, so DefaultProfilePath finds
  // the shipped files. The destructor clears it for later tests.
  DefaultProfilesTest() { SetInstallFolder(test::RepoDefaultDataFolder() + ".."); }
  ~DefaultProfilesTest() override { SetInstallFolder(""); }

  // Loads the kind's default as a new profile and checks the sections it must carry.
  template <class T>
  void Load(T& data, const char* kind, std::vector<const char*> sections) {
    // The shipped default is loaded as a missing profile, so LoadDeviceEntry creates the file from
    // it.
    data.SetDefaultProfilePath(DefaultProfilePath(kind));
    const std::string path = DeviceDataFolder(kind) + "2024_01_01_00_00_00_000.Json";
    data.SetProfilePath(path);
    const Json::Value doc = data.LoadDeviceEntry(path);
    ASSERT_TRUE(doc.isObject()) << DefaultProfilePath(kind);
    for (const char* section : sections) EXPECT_TRUE(doc.isMember(section)) << kind << section;
    EXPECT_TRUE(Exists(path));
    // A LightInfo unequal to the all-default record shows the section was read rather than
    // replaced by the fallback.
    EXPECT_NE(data.LightInfo(), LightSettings{}) << "not the fallback record";
    EXPECT_TRUE(doc["LightList"].isArray());
  }
};

TEST_F(DefaultProfilesTest, Keyboard) {
  CKeyboardProfiledata data;
  Load(data, "keyboard",
       {"LightInfo", "LightList", "KeyList", "AudioLightInfo", "SystemStages", "CustomLightMode"});
  const std::vector<KeyAssignment> keys = data.KeyList();
  // The shipped keyboard default has 170 keys, and each is still at its default code.
  ASSERT_EQ(keys.size(), 170u);
  EXPECT_EQ(keys[0].DefaultCode(), 0x200029u);  // Escape
  EXPECT_EQ(keys[1].DefaultCode(), 0x20003Au);  // F1
  EXPECT_EQ(keys[84].DefaultCode(), 0x200200u);
  EXPECT_EQ(keys[124].DefaultCode(), 0xD0A205u);
  EXPECT_EQ(keys[169].DefaultCode(), 0x200000u);
  for (const KeyAssignment& k : keys) EXPECT_EQ(k.Code(), k.DefaultCode());
  // The polling option, the high half of word 1, lies between 0 and 3.
  EXPECT_LE(data.KeyboardSettings()[1] >> 16, 3u) << "polling option 0..3";
}

TEST_F(DefaultProfilesTest, Mouse) {
  CMouseProfiledata data;
  Load(data, "mouse",
       {"LightInfo", "LightList", "KeyList", "DPIStages", "SystemStages", "ReportStages",
        "CorrectInfo"});
  // Eleven keys, a full DPI stage table, and an active stage within it.
  EXPECT_EQ(data.KeyList().size(), 11u);
  EXPECT_EQ(data.KeyList()[10].DefaultCode(), 0x147802u);
  EXPECT_EQ(data.DpiStages().size(), kMaxDpiStages);
  EXPECT_LT(data.ActiveDpiStage(), static_cast<int>(kMaxDpiStages));
}

TEST_F(DefaultProfilesTest, MousePad) {
  CBasicProfiledata data;
  // The mouse pad default needs only the two light sections.
  Load(data, "MousePad", {"LightInfo", "LightList"});
}

TEST_F(DefaultProfilesTest, Headset) {
  CHs6533Profiledata data;
  Load(data, "HD",
       {"LightInfo", "LightList", "SystemSetStages", "EQHzValueInfo", "CustomEQNameInfo",
        "CustomEQHzValueInfo"});
  // Slots 1 and 12 of the shipped equaliser table, and an EqType of 1.
  EXPECT_EQ(data.EqBands(1), (std::vector<int32_t>{7, 11, 2, -3, -1, 4, 9, 12, 9, 5}));
  EXPECT_EQ(data.EqBands(12), (std::vector<int32_t>{2, 1, -2, -4, -8, 4, 12, 16, 18, 15}));
  EXPECT_EQ(data.HeadsetSettings()[2], 1) << "EqType";
}

}  // namespace
}  // namespace qv
