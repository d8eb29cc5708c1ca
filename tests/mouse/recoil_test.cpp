// The recoil patterns: the image the mouse takes, the checks of untrusted ".Shoot" files, and
// the editor's file edits on a temporary data folder with a fake view.
#include <gtest/gtest.h>

#include <unistd.h>
#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "mouse/recoil_editor.h"
#include "mouse/recoil_pattern.h"
#include "profiles/json_file_store.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Reads a little-endian 16-bit value: bytes AA 55 starting at at give 0x55AA.
uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// Builds n move-Y events with delay equal to the index, the index's low byte as the button, and a
// down action on even indices.
std::vector<std::optional<MacroEvent>> Events(size_t n) {
  std::vector<std::optional<MacroEvent>> events;
  for (size_t i = 0; i < n; ++i) {
    events.push_back(
        MacroEvent{static_cast<uint16_t>(i), kMacroMoveY, (i % 2) == 0, static_cast<uint8_t>(i)});
  }
  return events;
}

// counts are the events given to each gun. size and offsets are the expected image length and the
// header's offset for each gun.
struct ImageCase {
  const char* name;
  std::array<size_t, 4> counts;
  size_t size;
  std::array<uint16_t, 4> offsets;
};

class RecoilImageLayout : public ::testing::TestWithParam<ImageCase> {};

// The header holds 0x55AA, the total size, 4, ten zero bytes, then four 16-bit gun offsets
// starting at byte 16. Each gun block begins with its event count, capped at kGunEventCount,
// followed by a zero word.
TEST_P(RecoilImageLayout, HeaderOffsetsAndCounts) {
  const ImageCase& c = GetParam();
  std::array<std::vector<std::optional<MacroEvent>>, kGunCount> guns;
  for (size_t g = 0; g < 4; ++g) guns[g] = Events(c.counts[g]);
  const std::vector<uint8_t> image = BuildRecoilImage(guns);
  ASSERT_EQ(image.size(), c.size);
  EXPECT_EQ(U16(image, 0), 0x55AA);
  EXPECT_EQ(U16(image, 2), c.size);
  EXPECT_EQ(U16(image, 4), 4);
  for (size_t i = 6; i < 16; ++i) EXPECT_EQ(image[i], 0) << "reserved byte " << i;
  for (size_t g = 0; g < 4; ++g) {
    const uint16_t offset = U16(image, 16 + 2 * g);
    EXPECT_EQ(offset, c.offsets[g]) << "gun " << g;
    EXPECT_EQ(U16(image, offset), std::min<size_t>(c.counts[g], kGunEventCount));
    EXPECT_EQ(U16(image, offset + 2), 0);
  }
  EXPECT_LE(image.size(), kRecoilImageCapacity);
}

// Each gun block is 4 bytes plus 4 bytes per event, after a 24-byte header. Complete: 4 + 180 × 4
// = 724 per gun, giving offsets 24, 748, 1472, 2196 and size 24 + 4 × 724 = 2920. Empty: four
// 4-byte blocks, 40 bytes. Uneven: 24 + 4 + 6 × 4 = 52, then 56, then 64, ending at 64 + 4 + 720 =
// 788. Overlong: 400 is cut to 180, the same as complete.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecoilImageLayout,
    ::testing::Values(ImageCase{"complete", {180, 180, 180, 180}, 2920, {24, 748, 1472, 2196}},
                      ImageCase{"empty", {0, 0, 0, 0}, 40, {24, 28, 32, 36}},
                      ImageCase{"uneven", {6, 0, 1, 180}, 40 + 4 * 187, {24, 52, 56, 64}},
                      // Never more than the mouse's recoil memory, whatever a file holds.
                      ImageCase{"overlong", {400, 180, 180, 180}, 2920, {24, 748, 1472, 2196}}),
    [](const auto& row) { return std::string(row.param.name); });

// Gun 0's events start at 24 + 4, after its count and zero word, at four bytes each. Delay 300 is
// 0x012C and is stored low byte first as 2C 01. The null entry becomes four zero bytes.
TEST(RecoilImage, EventsInTheMacroEncodingAndNullAsZeros) {
  std::array<std::vector<std::optional<MacroEvent>>, kGunCount> guns;
  guns[0] = {MacroEvent{10, kMacroMouseButton, true, 1}, std::nullopt,
             MacroEvent{300, kMacroMoveX, false, 255}};
  const std::vector<uint8_t> image = BuildRecoilImage(guns);
  const size_t at = 24 + 4;
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + at, image.begin() + at + 12),
            (std::vector<uint8_t>{10, 0, 0x81, 1, 0, 0, 0, 0, 0x2C, 0x01, 0x04, 0xFF}));
}

// ---- untrusted files ----------------------------------------------------------------------

struct HostileCase {
  // text is the file's JSON. events is how many entries CheckPattern keeps and cut how many it
  // drops past 180. clamped counts events, not values, with a value pinned to a bound: the first
  // wide_values event has two wide values and counts once. refused is how many entries could not
  // be read.
  const char* name;
  std::string text;
  bool isPattern;
  size_t events;
  size_t cut;
  size_t clamped;
  size_t refused;
};

// Builds n identical up events, separated by commas, inside an Events array.
std::string ManyEvents(size_t n) {
  std::string s = R"({"Events":[)";
  for (size_t i = 0; i < n; ++i) {
    s += (i ? "," : "") + std::string(R"({"Action":"up","Button":1,"Delay":0,"Type":5})");
  }
  return s + "]}";
}

class HostilePattern : public ::testing::TestWithParam<HostileCase> {};

// The parse result is not checked; every case is valid JSON, so the document always reaches
// CheckPattern.
TEST_P(HostilePattern, IsCheckedBeforeUse) {
  const HostileCase& c = GetParam();
  Json::Value document;
  Json::Reader().parse(c.text, document);
  const PatternCheck check = CheckPattern(document);
  EXPECT_EQ(check.isPattern, c.isPattern);
  EXPECT_EQ(check.events.size(), c.events);
  EXPECT_EQ(check.cut, c.cut);
  EXPECT_EQ(check.clamped, c.clamped);
  EXPECT_EQ(check.refused, c.refused);
  for (const auto& e : check.events) {
    if (!e) continue;
    EXPECT_LE(e->type, 0x7F);
  }
}

// Only an object holding an Events array is a pattern. Events past 180 are cut, 5000 − 180 = 4820
// in thousands. Action ignores case, and Delay may be a digit string. A text or fractional Button,
// a non-text or unknown Action, an array Delay, a missing Type or a bare number is refused, while
// null is kept as a gap.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostilePattern,
    ::testing::Values(
        HostileCase{"array", "[1,2]", false, 0, 0, 0, 0},
        HostileCase{"no_events", R"({"Other":1})", false, 0, 0, 0, 0},
        HostileCase{"events_object", R"({"Events":{"0":{}}})", false, 0, 0, 0, 0},
        HostileCase{"too_many", ManyEvents(181), true, 180, 1, 0, 0},
        HostileCase{"thousands", ManyEvents(5000), true, 180, 5000 - 180, 0, 0},
        HostileCase{"wide_values",
                    R"({"Events":[{"Action":"DOWN","Button":300,"Delay":70000,"Type":4},
                                  {"Action":"up","Button":-3,"Delay":"99999999999999999999","Type":5},
                                  {"Action":"up","Button":1,"Delay":0,"Type":300}]})",
                    true, 3, 0, 3, 0},
        HostileCase{"wrong_types",
                    R"({"Events":[{"Action":"down","Button":"1","Delay":10,"Type":1},
                                  {"Action":1,"Button":1,"Delay":10,"Type":1},
                                  {"Action":"sideways","Button":1,"Delay":10,"Type":1},
                                  {"Action":"up","Button":1,"Delay":[1],"Type":1},
                                  {"Action":"up","Button":1.5,"Delay":0,"Type":1},
                                  {"Action":"up","Button":1,"Delay":0},
                                  7, null]})",
                    true, 8, 0, 0, 7},
        HostileCase{"delay_as_text",
                    R"({"Events":[{"Action":"up","Button":2,"Delay":"120","Type":5}]})", true, 1, 0,
                    0, 0}),
    [](const auto& row) { return std::string(row.param.name); });

// Wide values are pinned, not wrapped. In 16 bits Delay 70000 would become 4464, and in 8 bits
// Button 300 would become 44; the event holds 65535 and 255 instead.
TEST(HostilePattern, WideValuesAreSentAtTheirBoundsNotAsLowBits) {
  Json::Value document;
  Json::Reader().parse(R"({"Events":[{"Action":"down","Button":300,"Delay":70000,"Type":4}]})",
                       document);
  const PatternCheck check = CheckPattern(document);
  ASSERT_TRUE(check.events[0]);
  EXPECT_EQ(*check.events[0], (MacroEvent{65535, kMacroMoveX, true, 255}));
  // The normalised document holds the same values, in the editor's integer form.
  const Json::Value normal = NormalisedPattern(document, check);
  EXPECT_EQ(normal["Events"][0]["Button"].asInt(), 255);
  EXPECT_EQ(normal["Events"][0]["Delay"].asInt(), 65535);
  EXPECT_TRUE(CheckPattern(normal).Clean());
}

// Leading spaces and a plus sign are accepted, and reading stops at the first non-digit. Text
// without digits and negative numbers give 0. Anything above highest, however long, gives highest.
TEST(ParseBoundedDecimal, EditTexts) {
  const struct {
    const char* text;
    int highest;
    int value;
  } cases[] = {{"abc", 255, 0},    {"", 255, 0},
               {"  12x", 255, 12}, {"300", 255, 255},
               {"-5", 255, 0},     {"70000", 65535, 65535},
               {"+7", 255, 7},     {"99999999999999999999999", 65535, 65535}};
  for (const auto& c : cases) EXPECT_EQ(ParseBoundedDecimal(c.text, c.highest), c.value) << c.text;
}

// ---- the editor on files ------------------------------------------------------------------

class FakeView : public RecoilEditorView {
 public:
  void ShowGun(int g) override { gun = g; }
  // The editor passes a zero-based bullet; the view shows it counted from 1.
  void ShowBulletIndex(int b) override { index = std::to_string(b + 1); }
  void ShowDirection(Axis a, bool selected, const char* textId) override {
    (a == Axis::kHorizontal ? x : y) = {selected, textId};
  }
  bool DirectionSelected(Axis a) const override {
    return (a == Axis::kHorizontal ? x : y).selected;
  }
  // Field 0 is x, 1 is y and 2 is the delay, the same order Type fills them in.
  void ShowField(Field f, const std::string& text) override { fields[static_cast<int>(f)] = text; }
  std::string FieldText(Field f) const override { return fields[static_cast<int>(f)]; }
  void ShowPattern(int, const std::vector<RecoilBullet>& b) override { pattern = b; }

  struct Direction {
    bool selected = false;
    std::string textId;
  };
  int gun = -1;
  std::string index;
  Direction x, y;
  std::array<std::string, 3> fields;
  std::vector<RecoilBullet> pattern;
};

class RecoilEditorTest : public ::testing::Test {
 protected:
  // Each test gets its own folder, named by process id and a counter, so tests and runs share no
  // files. Each factory gun file gets kBulletCount bullets: even bullets have the first direction
  // flag set, x is the gun plus one, y is the bullet index and the delay is 80 plus the gun. Gun
  // 1's bullet 3 is therefore x 2, y 3, delay 81.
  void SetUp() override {
    static int n = 0;
    root_ = fs::temp_directory_path() /
            ("qv_recoil_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    fs::create_directories(root_ / "user");
    fs::create_directories(root_ / "factory");
    for (int g = 0; g < kGunCount; ++g) {
      Json::Value doc(Json::objectValue);
      for (int b = 0; b < kBulletCount; ++b) {
        WriteBullet(doc, b, RecoilBullet{b % 2 == 0, false, g + 1, b, 80 + g});
      }
      store_.WriteJsonFile(Factory(PatternFileName(g)), doc);
    }
    // The editor keeps gun files in user and seeds or resets them from factory.
    editor_.SetDataFolder(User(""));
    editor_.SetDefaultFolder(Factory(""));
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string User(const std::string& name) const { return (root_ / "user" / name).string(); }
  std::string Factory(const std::string& name) const { return (root_ / "factory" / name).string(); }
  std::string Gun(int g) const { return User(PatternFileName(g)); }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void Put(const std::string& path, const std::string& text) {
    // Writes the text as-is in binary mode, so a file can hold damaged or non-JSON content.
    std::ofstream(path, std::ios::binary) << text;
  }
  // Loads the gun files, then shows gun 0's first bullet.
  void SetUpPanel() {
    editor_.LoadPatterns();
    editor_.SelectGun(0);
    editor_.SelectBullet(0);
  }
  void Type(const std::string& x, const std::string& y, const std::string& delay) {
    view_.fields = {x, y, delay};
  }

  fs::path root_;
  JsonFileStore store_;
  FakeView view_;
  RecoilEditor editor_{view_};
};

// Guns 0 and 3 have no user file and gun 1's file is not JSON, so all three are copied from
// factory; gun 1's old content is kept first at BackupPath with 1. Gun 2's file parses, so it
// stays even though it has no events.
TEST_F(RecoilEditorTest, LoadSeedsMissingAndDamagedGunsAndKeepsTheDamagedOne) {
  Put(Gun(1), "{ not json");
  Put(Gun(2), R"({"Events":[],"Note":"mine"})");
  SetUpPanel();
  EXPECT_EQ(Slurp(Gun(0)), Slurp(Factory(PatternFileName(0))));
  EXPECT_EQ(Slurp(Gun(1)), Slurp(Factory(PatternFileName(1))));
  EXPECT_EQ(Slurp(BackupPath(Gun(1), 1)), "{ not json");
  EXPECT_EQ(Slurp(Gun(2)), R"({"Events":[],"Note":"mine"})") << "a readable file stays";
  EXPECT_EQ(view_.index, "1");
  EXPECT_EQ(view_.fields[0], "1");
  EXPECT_EQ(view_.x.textId, "mouse_move_to_left_text");
  EXPECT_EQ(view_.y.textId, "mouse_move_to_up_text");
  EXPECT_FALSE(view_.y.selected) << "the factory bullet moves down: \"Move up\" is not ticked";
  EXPECT_EQ(view_.fields[2], "80");
}

// The panel reads each gun file once at load and then works from what it read and wrote: moving
// between guns and bullets touches no file, and a save shows what was saved.
TEST_F(RecoilEditorTest, GunFilesAreReadOnceAndWritesShowWhatWasWritten) {
  SetUpPanel();
  for (int g = 0; g < kGunCount; ++g) fs::rename(Gun(g), Gun(g) + ".away");
  editor_.SelectGun(1);
  editor_.SelectBullet(3);
  EXPECT_EQ(view_.fields, (std::array<std::string, 3>{"2", "3", "81"}));
  ASSERT_EQ(view_.pattern.size(), static_cast<size_t>(kBulletCount));
  EXPECT_EQ(view_.pattern[5].y, 5);
  for (int g = 0; g < kGunCount; ++g) fs::rename(Gun(g) + ".away", Gun(g));

  Type("9", "8", "7");
  ASSERT_EQ(editor_.SaveBullet(), RecoilResult::kDone);
  editor_.SelectBullet(4);
  editor_.SelectBullet(3);
  EXPECT_EQ(view_.fields, (std::array<std::string, 3>{"9", "8", "7"}));
  EXPECT_EQ(view_.pattern[3].x, 9);
  // An import replaces the gun: what is shown is the imported pattern.
  Put(User("import.shoot"), Slurp(Factory(PatternFileName(3))));
  ASSERT_EQ(editor_.ImportGun(User("import.shoot")), RecoilResult::kDone);
  EXPECT_EQ(view_.fields, (std::array<std::string, 3>{"4", "3", "83"}));
}

// Previous at bullet 0 and next at bullet 29 stay where they are. Gun 7 is taken as the last gun,
// 3.
TEST_F(RecoilEditorTest, StepsStayWithinTheThirtyBullets) {
  SetUpPanel();
  editor_.PreviousBullet();
  EXPECT_EQ(editor_.CurrentBullet(), 0);
  EXPECT_EQ(view_.index, "1");
  editor_.SelectBullet(29);
  editor_.NextBullet();
  EXPECT_EQ(editor_.CurrentBullet(), 29);
  EXPECT_EQ(view_.index, "30");
  EXPECT_EQ(view_.fields[1], "29");
  editor_.SelectGun(7);
  EXPECT_EQ(editor_.CurrentGun(), 3);
  EXPECT_EQ(view_.gun, 3);
}

// Gun 2's file holds six events, which is its first bullet, plus two other members. Saving bullet
// 29 pads Events with null up to 180 entries, six per bullet, and writes the bullet at entries 174
// to 179. Name and Extra stay in the file.
TEST_F(RecoilEditorTest, SaveWritesTheSixEventsAndKeepsOtherMembers) {
  Put(Gun(2), R"({"Events":[{"Action":"down","Button":1,"Delay":10,"Type":1},null,null,
                           null,null,null],"Name":"mine","Extra":[1,2]})");
  SetUpPanel();
  editor_.SelectGun(2);
  editor_.SelectBullet(29);
  view_.x.selected = true;
  view_.y.selected = false;
  Type("abc", "300", "70000");
  ASSERT_EQ(editor_.SaveBullet(), RecoilResult::kDone);
  // Out-of-range values are stored at their bounds and shown so, never wrapped.
  EXPECT_EQ(view_.fields, (std::array<std::string, 3>{"0", "255", "65535"}));

  const Json::Value doc = store_.ReadJsonFile(Gun(2));
  EXPECT_EQ(doc["Name"].asString(), "mine");
  EXPECT_EQ(doc["Extra"].size(), 2u);
  const Json::Value& events = doc["Events"];
  ASSERT_EQ(events.size(), 180u);
  EXPECT_EQ(events[0]["Action"].asString(), "down") << "untouched";
  for (Json::ArrayIndex i = 6; i < 174; ++i) EXPECT_TRUE(events[i].isNull()) << i;
  // One bullet's six events: a down and an up of button 1 with delays 10 and 0; the horizontal
  // move (type 4) with Button x and delay 5, down because its check is ticked; the vertical move
  // (type 5) with Button y and the typed delay, up because its check is not; then two zero moves.
  const struct {
    const char* action;
    int button, delay, type;
  } want[] = {{"down", 1, 10, 1},    {"up", 1, 0, 1},   {"down", 0, 5, 4},
              {"up", 255, 65535, 5}, {"down", 0, 0, 4}, {"up", 0, 0, 5}};
  for (Json::ArrayIndex i = 0; i < 6; ++i) {
    const Json::Value& e = events[174 + i];
    EXPECT_EQ(e["Action"].asString(), want[i].action) << i;
    EXPECT_TRUE(e["Button"].isInt() && e["Delay"].isInt() && e["Type"].isInt()) << i;
    EXPECT_EQ(e["Button"].asInt(), want[i].button) << i;
    EXPECT_EQ(e["Delay"].asInt(), want[i].delay) << i;
    EXPECT_EQ(e["Type"].asInt(), want[i].type) << i;
  }
}

// A direction check box says what its tick does: ticking "Move left" moves left, ticking "Move
// up" moves up, and the text stays while the state changes.
TEST_F(RecoilEditorTest, ADirectionCheckStoresTheDirectionItsTextNames) {
  SetUpPanel();
  editor_.SelectBullet(1);  // a factory bullet that moves right and down
  const struct {
    bool horizontal, ticked;
    const char* textId;
    const char* action;  // of the bullet's horizontal (6b + 2) or vertical (6b + 3) move
    RecoilBullet stored;
  } cases[] = {
      {true, true, "mouse_move_to_left_text", "down", {true, false, 1, 1, 80}},
      {false, true, "mouse_move_to_up_text", "down", {true, true, 1, 1, 80}},
      {true, false, "mouse_move_to_left_text", "up", {false, true, 1, 1, 80}},
      {false, false, "mouse_move_to_up_text", "up", {false, false, 1, 1, 80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.textId) + (c.ticked ? " ticked" : " unticked"));
    FakeView::Direction& check = c.horizontal ? view_.x : view_.y;
    check.selected = c.ticked;
    ASSERT_EQ(c.horizontal ? editor_.ToggleHorizontalText() : editor_.ToggleVerticalText(),
              RecoilResult::kDone);
    EXPECT_EQ(check.textId, c.textId);
    const Json::Value doc = store_.ReadJsonFile(Gun(0));
    EXPECT_EQ(doc["Events"][6 + (c.horizontal ? 2 : 3)]["Action"].asString(), c.action);
    EXPECT_EQ(ReadBullet(doc, 1), c.stored);
    EXPECT_EQ(view_.pattern.at(1), c.stored) << "the picture draws what is stored";
  }
}

// The ticked up direction is stored in bullet 0, so it shows again on return, while bullet 1 still
// shows its own cleared flag.
TEST_F(RecoilEditorTest, AToggledDirectionIsKeptWhenAnotherBulletIsSelected) {
  SetUpPanel();
  view_.y.selected = true;
  EXPECT_EQ(editor_.ToggleVerticalText(), RecoilResult::kDone);
  EXPECT_EQ(view_.y.textId, "mouse_move_to_up_text");
  editor_.SelectBullet(1);
  EXPECT_FALSE(view_.y.selected);
  editor_.SelectBullet(0);
  EXPECT_TRUE(view_.y.selected);
  EXPECT_EQ(view_.y.textId, "mouse_move_to_up_text");
  EXPECT_EQ(view_.fields[0], "1") << "the rest of the bullet is unchanged";
  EXPECT_EQ(view_.fields[2], "80");
}

// The file is replaced on disk after loading. The save reads the file it would write, refuses a
// JSON array as kNotPattern and leaves the file unchanged.
TEST_F(RecoilEditorTest, ADamagedGunFileIsNotWrittenOverByASave) {
  SetUpPanel();
  Put(Gun(0), "[1,2,3]");
  Type("4", "4", "4");
  EXPECT_EQ(editor_.SaveBullet(), RecoilResult::kNotPattern);
  EXPECT_EQ(Slurp(Gun(0)), "[1,2,3]");
}

// A file whose events can all be read is copied byte for byte, including the Kept member. Its only
// event is at index 2, the horizontal move of bullet 0, so x shows 9. The vertical move lies past
// the end, so it reads as 0 and is not ticked.
TEST_F(RecoilEditorTest, ImportReplacesOnlyTheCurrentGunAndChecksTheFile) {
  SetUpPanel();
  editor_.SelectGun(1);
  editor_.SelectBullet(0);
  const std::array<std::string, 4> before{Slurp(Gun(0)), Slurp(Gun(1)), Slurp(Gun(2)),
                                          Slurp(Gun(3))};
  const std::string good = User("good.shoot");
  Put(good, R"({"Events":[null,null,{"Action":"up","Button":9,"Delay":5,"Type":4}],"Kept":true})");
  EXPECT_EQ(editor_.ImportGun(good), RecoilResult::kDone);
  EXPECT_EQ(Slurp(Gun(1)), Slurp(good)) << "a clean file is copied unchanged";
  EXPECT_EQ(view_.fields[0], "9");
  EXPECT_EQ(view_.fields[1], "0") << "a short file reads as zeros past its end";
  EXPECT_FALSE(view_.y.selected);
  EXPECT_EQ(view_.y.textId, "mouse_move_to_up_text");
  for (int g : {0, 2, 3}) EXPECT_EQ(Slurp(Gun(g)), before[static_cast<size_t>(g)]) << g;

  // Refused: the gun keeps its file.
  const std::string current = Slurp(Gun(1));
  // One unreadable event, here a text Button with no Delay, makes the whole import fail with
  // kNotPattern. A file padded past kMaxPatternFileSize gives kTooLarge.
  const struct {
    const char* name;
    std::string text;
    RecoilResult result;
  } refused[] = {
      {"text.shoot", "hello", RecoilResult::kNotPattern},
      {"types.shoot", R"({"Events":[{"Action":"up","Button":"x","Type":4}]})",
       RecoilResult::kNotPattern},
      {"huge.shoot", R"({"Events":[],"Pad":")" + std::string(kMaxPatternFileSize, 'x') + "\"}",
       RecoilResult::kTooLarge},
  };
  for (const auto& r : refused) {
    Put(User(r.name), r.text);
    EXPECT_EQ(editor_.ImportGun(User(r.name)), r.result) << r.name;
    EXPECT_EQ(Slurp(Gun(1)), current) << r.name;
  }
  // A path to a file that does not exist gives kMissing, and an empty path gives kNothing.
  EXPECT_EQ(editor_.ImportGun(User("vanished.shoot")), RecoilResult::kMissing);
  EXPECT_EQ(editor_.ImportGun(""), RecoilResult::kNothing);
  EXPECT_EQ(Slurp(Gun(1)), current);

  // Taken trimmed: at most 180 events, values at their bounds.
  Put(User("long.shoot"), ManyEvents(200));
  // The 20 events past 180 are left out of the stored file.
  EXPECT_EQ(editor_.ImportGun(User("long.shoot")), RecoilResult::kTrimmed);
  EXPECT_EQ(store_.ReadJsonFile(Gun(1))["Events"].size(), 180u);
}

// Export copies the gun file byte for byte to the chosen path. Reset copies the factory file back
// and shows its x of 4 for gun 3.
TEST_F(RecoilEditorTest, ExportAndResetCopyWholeFiles) {
  SetUpPanel();
  editor_.SelectGun(3);
  editor_.SelectBullet(2);
  Type("7", "8", "9");
  ASSERT_EQ(editor_.SaveBullet(), RecoilResult::kDone);
  const std::string out = User("out.shoot");
  EXPECT_EQ(editor_.ExportGun(out), RecoilResult::kDone);
  EXPECT_EQ(Slurp(out), Slurp(Gun(3)));
  EXPECT_EQ(editor_.ExportGun(""), RecoilResult::kNothing);

  EXPECT_EQ(editor_.ResetCurrentGun(), RecoilResult::kDone);
  EXPECT_EQ(Slurp(Gun(3)), Slurp(Factory(PatternFileName(3))));
  EXPECT_EQ(view_.fields[0], "4") << "the factory values are shown";

  // Without a factory copy the gun keeps what it has.
  fs::remove(Factory(PatternFileName(3)));
  const std::string kept = Slurp(Gun(3));
  EXPECT_EQ(editor_.ResetCurrentGun(), RecoilResult::kMissing);
  EXPECT_EQ(Slurp(Gun(3)), kept);
}

}  // namespace
}  // namespace qv
