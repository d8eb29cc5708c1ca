// Recording keys and mouse buttons into the working list: the scan-code table, the filters,
// the delays of the three timing modes and where each recording kind puts its rows.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "keys/key_code_tables.h"
#include "macros/macro_actions.h"
#include "macros/macro_recorder.h"
#include "macros/scan_code_table.h"

namespace qv {
namespace {

// ---- scan-code table ----------------------------------------------------------------------

struct ScanCase {
  // The text id of a row in the key-code table, and the scan code and extended flag that row must
  // carry.
  std::string_view textId;
  uint8_t scanCode;
  bool extended;
};

// Each case finds its row by text id, checks the same row of the scan-code table, and checks that
// ScanCodeRowOf maps the code back to that row. Pairs such as LCtrl and RCtrl (0x1D) or Up and Num
// 8 (0x48) share a scan code and differ only in the extended flag, so the lookup needs the flag as
// well as the code.
TEST(ScanCodeTable, KeysGiveTheirSetOneCodes) {
  const ScanCase cases[] = {
      {"keyboard_key_Esc", 0x01, false},      {"keyboard_key_A", 0x1E, false},
      {"keyboard_key_Z", 0x2C, false},        {"keyboard_key_0", 0x0B, false},
      {"keyboard_key_LCtrl", 0x1D, false},    {"keyboard_key_RCtrl", 0x1D, true},
      {"keyboard_key_LShift", 0x2A, false},   {"keyboard_key_RShift", 0x36, true},
      {"keyboard_key_LAlt", 0x38, false},     {"keyboard_key_RAlt", 0x38, true},
      {"keyboard_key_LWin", 0x5B, true},      {"keyboard_key_App", 0x5D, true},
      {"keyboard_key_F11", 0x57, false},      {"keyboard_key_F12", 0x58, false},
      {"keyboard_key_Print Scr", 0x37, true}, {"keyboard_key_Num *", 0x37, false},
      {"keyboard_key_Pause", 0x45, false},    {"keyboard_key_Num Lock", 0x45, true},
      {"keyboard_key_Up", 0x48, true},        {"keyboard_key_Num 8", 0x48, false},
      {"keyboard_key_Down", 0x50, true},      {"keyboard_key_Left", 0x4B, true},
      {"keyboard_key_Right", 0x4D, true},     {"keyboard_key_Delete", 0x53, true},
      {"keyboard_key_Decimal", 0x53, false},  {"keyboard_key_Enter", 0x1C, false},
      {"keyboard_key_Num Enter", 0x1C, true}, {"keyboard_key_Num /", 0x35, true},
      {"keyboard_key_/", 0x35, false},        {"keyboard_key_K45", 0x56, false},
  };
  const auto keys = KeyCodeTable();
  const auto scans = ScanCodeTable();
  for (const ScanCase& c : cases) {
    size_t row = 0;
    while (row < kScanCodeTableSize && keys[row].textId != c.textId) ++row;
    // An ASSERT failure ends the whole test, not just this case, so a missing text id cannot go on
    // to index past the table.
    ASSERT_LT(row, kScanCodeTableSize) << c.textId;
    EXPECT_EQ(scans[row].scanCode, c.scanCode) << c.textId;
    EXPECT_EQ(scans[row].extended, c.extended) << c.textId;
    EXPECT_EQ(ScanCodeRowOf(c.scanCode, c.extended), row) << c.textId;
  }
}

// Row i of the scan-code table belongs to row i of the key-code table, which the virtual key
// shows. The set rejects any repeated (scan code, extended) pair, so the reverse lookup can only
// ever find one row.
TEST(ScanCodeTable, RunsParallelToTheKeyCodeTable) {
  const auto keys = KeyCodeTable();
  const auto scans = ScanCodeTable();
  ASSERT_EQ(scans.size(), kScanCodeTableSize);
  std::set<std::pair<uint8_t, bool>> seen;
  for (size_t i = 0; i < scans.size(); ++i) {
    EXPECT_EQ(scans[i].virtualKey, keys[i].value) << "row " << i << " " << keys[i].textId;
    EXPECT_TRUE(seen.insert({scans[i].scanCode, scans[i].extended}).second)
        << "row " << i << " " << keys[i].textId << " repeats a code";
  }
  EXPECT_EQ(keys[kScanCodeTableSize - 1].textId, "keyboard_key_K151");
  // The ISO key beside Enter, the next row, sends the backslash key's code.
  EXPECT_EQ(ScanCodeRowOf(0x2B, false), 53u);
  // 0x01 matches Esc only without the extended flag. With the flag set, no row matches.
  EXPECT_EQ(ScanCodeRowOf(0x01, true), std::nullopt);
}

// Each recording kind maps to one power of two from 4 to 32, and back again. Values outside those
// four, such as 1 or 1024, give no kind.
TEST(RecordKind, HookModes) {
  const std::pair<RecordKind, int> modes[] = {{RecordKind::kAppend, 4},
                                              {RecordKind::kInsertBefore, 8},
                                              {RecordKind::kInsertAfter, 16},
                                              {RecordKind::kReplace, 32}};
  for (const auto& [kind, mode] : modes) {
    EXPECT_EQ(HookModeOf(kind), mode);
    EXPECT_EQ(RecordKindOfHookMode(mode), kind);
  }
  EXPECT_EQ(RecordKindOfHookMode(1), std::nullopt);
  EXPECT_EQ(RecordKindOfHookMode(1024), std::nullopt);
}

// ---- recording ------------------------------------------------------------------------------

constexpr uint8_t kScanA = 0x1E, kScanB = 0x30, kScanLShift = 0x2A;
// Recorded key events carry these values in their button field, not the scan codes kScanA and
// kScanB.
constexpr uint8_t kUsageA = 0x04, kUsageB = 0x05;

class MacroRecorderTest : public ::testing::Test {
 protected:
  // Sends one key message through OnKey into list_. The kind defaults to appending, and the key is
  // non-extended unless the caller says otherwise.
  RecordResult Key(uint8_t scan, bool down, RecordKind kind = RecordKind::kAppend,
                   bool extended = false) {
    return recorder_.OnKey(list_, kind, {down ? kMsgKeyDown : kMsgKeyUp, scan, extended});
  }
  // The message struct takes x and y before the extra word, and that word is what tells the two
  // extra buttons apart.
  RecordResult Mouse(uint16_t message, uint16_t extra = 0, int32_t x = 0, int32_t y = 0,
                     RecordKind kind = RecordKind::kAppend) {
    return recorder_.OnMouse(list_, kind, {message, x, y, extra});
  }
  std::vector<MacroEvent> Events() const { return list_.Events(); }
  std::vector<uint16_t> Delays() const {
    std::vector<uint16_t> delays;
    for (const MacroEvent& e : list_.Events()) delays.push_back(e.delay);
    return delays;
  }

  // The recorder's clock returns now_, so a test sets the time between events by adding to it.
  uint64_t now_ = 1000;
  MacroRecorder recorder_{[this] { return now_; }};
  MacroActionList list_;
};

// Trace: Start at 1000, A down at 1400, A up at 1520, B down at 1555, B up at 71555. Each gap is
// written to the row before the new event: 120, then 35, then 70000 capped to 65535. The 400
// before the first key is recorded nowhere, and the last row keeps 0.
TEST_F(MacroRecorderTest, MeasuredGapsGoToTheRowAboveAndAreCapped) {
  recorder_.Start(kTimingMeasured, RecordKind::kAppend);
  now_ += 400;
  Key(kScanA, true);
  now_ += 120;
  Key(kScanA, false);
  now_ += 35;
  Key(kScanB, true);
  now_ += 70000;
  Key(kScanB, false);

  const std::vector<MacroEvent> expected = {{120, kMacroKey, true, kUsageA},
                                            {35, kMacroKey, false, kUsageA},
                                            {65535, kMacroKey, true, kUsageB},
                                            {0, kMacroKey, false, kUsageB}};
  EXPECT_EQ(Events(), expected);
  // The selection follows the last appended row, which is index 3.
  EXPECT_EQ(list_.Selected(), 3);
}

TEST_F(MacroRecorderTest, FixedDelayIsCorrectedAndGivenToEveryEvent) {
  // Start returns new field text only when it corrects the typed value. 5 is raised to 10, an
  // overlong number becomes 65535, non-numeric text gives 10, and a valid 10 returns nullopt.
  EXPECT_EQ(recorder_.Start(kTimingFixed, RecordKind::kAppend, "5"), "10");
  EXPECT_EQ(recorder_.FixedDelay(), 10);
  EXPECT_EQ(recorder_.Start(kTimingFixed, RecordKind::kAppend, "10"), std::nullopt)
      << "unchanged: the field is left alone";
  EXPECT_EQ(recorder_.Start(kTimingFixed, RecordKind::kAppend, "99999999999999999999"), "65535");
  EXPECT_EQ(recorder_.Start(kTimingFixed, RecordKind::kAppend, "abc"), "10");
  now_ += 5000;  // the measured gap plays no part
  Key(kScanA, true);
  Key(kScanA, false);
  Key(kScanLShift, true);
  EXPECT_EQ(Delays(), (std::vector<uint16_t>{10, 10, 10}));
  // Left Shift is recorded as a modifier with button 0x02, not as a key.
  EXPECT_EQ(Events()[2].type, kMacroModifier);
  EXPECT_EQ(Events()[2].button, 0x02);

  // Outside the fixed mode the field is not read.
  EXPECT_EQ(recorder_.Start(kTimingNone, RecordKind::kAppend, "5"), std::nullopt);
  EXPECT_EQ(recorder_.FixedDelay(), 10);
  Key(kScanB, true);
  // Appending in the none mode writes 0 to the row above as well, so the Shift row's 10 becomes 0.
  EXPECT_EQ(Delays(), (std::vector<uint16_t>{10, 10, 0, 0}));
}

TEST_F(MacroRecorderTest, AutoRepeatIsDropped) {
  recorder_.Start(kTimingNone, RecordKind::kAppend);
  // Five presses of A without a release count as one press. Only a release lets the next press
  // count again.
  for (int i = 0; i < 5; ++i) Key(kScanA, true);
  Key(kScanA, false);
  Key(kScanA, true);
  Key(kScanA, false);
  Key(0x5B, true, RecordKind::kAppend, false);  // no row: dropped
  const std::vector<MacroEvent> expected = {{0, kMacroKey, true, kUsageA},
                                            {0, kMacroKey, false, kUsageA},
                                            {0, kMacroKey, true, kUsageA},
                                            {0, kMacroKey, false, kUsageA}};
  EXPECT_EQ(Events(), expected);
}

// The stop-button rectangle is {100, 200, 80, 30}. A left click at (140, 215) falls inside it, so
// both its down and up are dropped, while x 99 falls outside and is recorded. Moves, wheel turns
// and extra-button messages whose extra word is 0 are dropped too. Recorded button values: left 1,
// right 2, back 8, forward 16.
TEST_F(MacroRecorderTest, MouseFilters) {
  recorder_.SetStopButton({100, 200, 80, 30});
  recorder_.Start(kTimingNone, RecordKind::kAppend);
  Mouse(kMsgRightDown);
  Mouse(kMsgRightUp);
  Mouse(kMsgExtraDown, kExtraBack);
  Mouse(kMsgExtraDown, kExtraForward);  // same message as the held back button
  Mouse(kMsgExtraUp, kExtraBack);
  Mouse(kMsgMouseMove);
  Mouse(kMsgWheel);
  Mouse(kMsgExtraDown, 0);
  Mouse(kMsgLeftDown, 0, 140, 215);  // the stop button
  Mouse(kMsgLeftUp, 0, 140, 215);
  const std::vector<MacroEvent> expected = {{0, kMacroMouseButton, true, 2},
                                            {0, kMacroMouseButton, false, 2},
                                            {0, kMacroMouseButton, true, 8},
                                            {0, kMacroMouseButton, false, 8}};
  EXPECT_EQ(Events(), expected);

  Mouse(kMsgLeftDown, 0, 99, 215);
  // The back button was released earlier, so this forward press now counts.
  Mouse(kMsgExtraDown, kExtraForward);
  ASSERT_EQ(list_.Size(), 6u);
  EXPECT_EQ(Events()[4], (MacroEvent{0, kMacroMouseButton, true, 1}));
  EXPECT_EQ(Events()[5], (MacroEvent{0, kMacroMouseButton, true, 16}));
}

// Each new row goes just above the row that was selected at the start; that row stays selected and
// so moves down. Trace: A down lands at 0. A up comes 25 later, lands at 1 and writes 25 to A
// down, which moves the selection to 2. The B rows keep 300 and 40, and the 70 before the first
// key is recorded nowhere.
TEST_F(MacroRecorderTest, InsertBeforeTheFirstRowKeepsTheSelection) {
  list_.Load({{300, kMacroKey, true, kUsageB}, {40, kMacroKey, false, kUsageB}});
  list_.Select(0);
  recorder_.Start(kTimingMeasured, RecordKind::kInsertBefore);
  now_ += 70;
  Key(kScanA, true, RecordKind::kInsertBefore);
  // First row: delay 0, nothing else changes, the old row stays selected.
  EXPECT_EQ(Delays(), (std::vector<uint16_t>{0, 300, 40}));
  EXPECT_EQ(list_.Selected(), 1);

  now_ += 25;
  Key(kScanA, false, RecordKind::kInsertBefore);
  EXPECT_EQ(Events(), (std::vector<MacroEvent>{{25, kMacroKey, true, kUsageA},
                                               {0, kMacroKey, false, kUsageA},
                                               {300, kMacroKey, true, kUsageB},
                                               {40, kMacroKey, false, kUsageB}}));
  EXPECT_EQ(list_.Selected(), 2);
}

// With nothing selected, the insertion reports no change and the list keeps its 2 rows. Once row 0
// is selected, each new row goes after the selection and becomes the selection, so A down lands at
// 1 and A up at 2. The fixed 20 is given to each new row and to the row above it, so B down's 300
// becomes 20 while B up keeps 40.
TEST_F(MacroRecorderTest, InsertAfterFollowsTheNewRowAndNeedsASelection) {
  list_.Load({{300, kMacroKey, true, kUsageB}, {40, kMacroKey, false, kUsageB}});
  recorder_.Start(kTimingFixed, RecordKind::kInsertAfter, "20");
  EXPECT_FALSE(Key(kScanA, true, RecordKind::kInsertAfter).changed) << "nothing selected";
  Key(kScanA, false, RecordKind::kInsertAfter);
  EXPECT_EQ(list_.Size(), 2u);

  list_.Select(0);
  Key(kScanA, true, RecordKind::kInsertAfter);
  Key(kScanA, false, RecordKind::kInsertAfter);
  EXPECT_EQ(Events(), (std::vector<MacroEvent>{{20, kMacroKey, true, kUsageB},
                                               {20, kMacroKey, true, kUsageA},
                                               {20, kMacroKey, false, kUsageA},
                                               {40, kMacroKey, false, kUsageB}}));
  EXPECT_EQ(list_.Selected(), 2);
}

// When the list already holds kMaxMacroEvents rows, a recorded event adds a bare row with no
// event, and the measured 500 is not written to the row above. TakeEventsForSave returns only
// kMaxMacroEvents events, sets trimmed and shrinks the list back to that size.
TEST_F(MacroRecorderTest, FullListGetsABareRow) {
  list_.Load(std::vector<MacroEvent>(kMaxMacroEvents, {7, kMacroKey, true, kUsageB}));
  recorder_.Start(kTimingMeasured, RecordKind::kAppend);
  now_ += 500;
  const RecordResult result = Key(kScanA, true);
  EXPECT_TRUE(result.changed);
  EXPECT_TRUE(result.bare);
  ASSERT_EQ(list_.Size(), kMaxMacroEvents + 1);
  EXPECT_FALSE(list_.Row(kMaxMacroEvents).event.has_value());
  EXPECT_EQ(list_.Row(kMaxMacroEvents - 1).event->delay, 7) << "the row above is untouched";

  bool trimmed = false;
  EXPECT_EQ(list_.TakeEventsForSave(&trimmed).size(), kMaxMacroEvents);
  EXPECT_TRUE(trimmed);
  EXPECT_EQ(list_.Size(), kMaxMacroEvents);
}

// A replacement overwrites only the type and button of the selected row. After a Shift press or a
// middle press, row 1 still has delay 40 and the up action. Without a selection nothing changes,
// so the first press and release of A are lost.
TEST_F(MacroRecorderTest, ReplaceKeepsActionAndDelay) {
  list_.Load({{300, kMacroKey, true, kUsageB}, {40, kMacroMouseButton, false, 1}});
  recorder_.Start(kTimingNone, RecordKind::kReplace);
  EXPECT_FALSE(Key(kScanA, true, RecordKind::kReplace).changed) << "nothing selected";
  Key(kScanA, false, RecordKind::kReplace);

  list_.Select(1);
  Key(kScanLShift, true, RecordKind::kReplace);
  EXPECT_EQ(list_.Row(1).event, (MacroEvent{40, kMacroModifier, false, 0x02}));
  Mouse(kMsgMiddleDown, 0, 0, 0, RecordKind::kReplace);
  EXPECT_EQ(list_.Row(1).event, (MacroEvent{40, kMacroMouseButton, false, 4}));
  EXPECT_EQ(list_.Size(), 2u);
  EXPECT_EQ(list_.Selected(), 1);
}

// Restarting with another kind while A is held does not make A a repeat, because each kind keeps
// its own held keys; the insert-after press adds a third row. After Stop, no key reaches the list.
TEST_F(MacroRecorderTest, EachKindHasItsOwnRepeatMemory) {
  list_.Load({{0, kMacroKey, true, kUsageB}});
  list_.Select(0);
  recorder_.Start(kTimingNone, RecordKind::kAppend);
  Key(kScanA, true, RecordKind::kAppend);
  recorder_.Start(kTimingNone, RecordKind::kInsertAfter);
  Key(kScanA, true, RecordKind::kInsertAfter);
  EXPECT_EQ(list_.Size(), 3u);
  recorder_.Stop();
  Key(kScanB, true);
  EXPECT_EQ(list_.Size(), 3u) << "nothing is recorded after stop";
}

// The memories belong to the recorder family, not to a panel: a key still held when one panel's
// recording stopped is a repeat for the other panel's recorder of the same kind, and only for
// recorders that share the memories.
TEST_F(MacroRecorderTest, RecordersSharingMemoriesSeeEachOthersHeldKeys) {
  recorder_.Start(kTimingNone, RecordKind::kAppend);
  Key(kScanA, true);
  Mouse(kMsgLeftDown);
  recorder_.Stop();  // A and the left button still held

  // other is built on the memories of recorder_, while own gets fresh memories of its own.
  MacroRecorder other([this] { return now_; }, recorder_.Memories());
  MacroRecorder own([this] { return now_; });
  for (MacroRecorder* r : {&other, &own}) {
    SCOPED_TRACE(r == &own ? "own memories" : "shared memories");
    MacroActionList list;
    r->Start(kTimingNone, RecordKind::kAppend);
    r->OnKey(list, RecordKind::kAppend, {kMsgKeyDown, kScanA, false});  // A repeats
    r->OnMouse(list, RecordKind::kAppend, {kMsgLeftDown, 0, 0, 0});
    r->OnKey(list, RecordKind::kAppend, {kMsgKeyUp, kScanA, false});
    // other drops the A press and the left press as repeats and keeps only the A release, so one
    // row. own records all three messages.
    const size_t dropped = r == &other ? 2 : 0;
    EXPECT_EQ(list.Size(), 3u - dropped);
    r->Stop();
  }
  // The release cleared the shared memory: the next press of A counts again.
  recorder_.Start(kTimingNone, RecordKind::kAppend);
  Key(kScanA, true);
  // The rows are A down and left down from before, then the new A down.
  EXPECT_EQ(list_.Size(), 3u);
}

}  // namespace
}  // namespace qv
