// The mouse device object against the simulated mouse: its connection read on the cable and
// through the receiver, its downloads (key map, macro image, settings record), its reads
// (settings, power status), its notifications and its own light effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "devices/mouse_device_fixture.h"
#include "transport/notification_code.h"

namespace qv::test {
namespace {

// ---- connection read -------------------------------------------------------------------------

struct SequenceCase {
  const char* name;
  bool receiver;
  std::vector<uint8_t> ids;
};

class MouseConnectionTest : public MouseDeviceTest,
                            public testing::WithParamInterface<SequenceCase> {};

// The read fills the key positions from the key map it fetched, and passes the sensor's DPI limits
// to the dpiRanges hook, which this test captures by reference.
TEST_P(MouseConnectionTest, ReadsIdentityAndKeyMapInOneSequenceAndFindsEveryKey) {
  // Only the port the command link opens on differs; both ports share one firmware, so the
  // expected positions are the same.
  if (GetParam().receiver) UseReceiver();
  DpiConversionValues ranges{};
  device_->SetHooks({.dpiRanges = [&](const DpiConversionValues& v) { ranges = v; }});
  ASSERT_EQ(device_->ConnectionRead(), kResultSuccess);
  EXPECT_EQ(RequestIds(), GetParam().ids);

  // Tables() is taken after the read, so the expected positions come from the same key map the
  // device read.
  const sim::MouseTables t = Firmware().Tables();
  for (size_t key = 0; key < kMouseKeyCount; ++key) {
    // Every logical key must have a position in the simulated factory map; the dereference assumes
    // PositionOfLogicalKey finds one.
    EXPECT_EQ(device_->GetMouseKeyPositions()[key], *t.PositionOfLogicalKey(static_cast<int>(key)))
        << key;
  }
  // The connected count is the position count the mouse reported; a failed read leaves it at 0, as
  // the next test shows.
  EXPECT_EQ(device_->GetConnectedKeyPositions(), sim::kMouseFactoryKeyPositions);
  EXPECT_EQ(ranges.sensor, 0x3325);
  EXPECT_EQ(ranges.step, 100);
  EXPECT_EQ(ranges.highest, 63);
  EXPECT_EQ(ranges.lowest, 200);
  EXPECT_FALSE(t.updating) << "the sequence was ended";
  EXPECT_TRUE(window_.Sent().empty()) << "the mouse tells the window nothing";
}

// 34 bytes of device information and 48 of key map: one chunk each on the cable (56), two each
// through the receiver (24); the receiver is asked for the link first. No LED table.
INSTANTIATE_TEST_SUITE_P(
    Paths, MouseConnectionTest,
    testing::Values(SequenceCase{"Cable", false, {0x01, 0x03, 0x07, 0x02}},
                    SequenceCase{"Receiver", true, {0xAA, 0x01, 0x03, 0x03, 0x07, 0x07, 0x02}}),
    [](const auto& i) { return std::string(i.param.name); });

// With the mouse out of reach, every download and read stops after its link query, so the request
// log holds nothing else.
TEST_F(MouseDeviceTest, ThroughAReceiverThatLostTheMouseOnlyTheLinkIsAsked) {
  UseReceiver();
  // Only the receiver's answer changes; the cable port shares the firmware but is never opened
  // here.
  Firmware().SetInReach(false);
  WriteMacros({2});
  EXPECT_NE(device_->ConnectionRead(), kResultSuccess);
  EXPECT_NE(device_->UploadKeyAssignments(0, {{1, Entry(1, {0x10, 0x01, 0x00})}}), kResultSuccess);
  // UploadMacros reports failure as a negative number instead of a result code, hence EXPECT_LT
  // rather than EXPECT_NE.
  EXPECT_LT(device_->UploadMacros({0}), 0) << "not sent is not reported as sent";
  EXPECT_NE(device_->WriteSettings(0, 0), kResultSuccess);
  // ReadPowerStatus returns nothing to check; only the request log shows that it also stopped
  // after the link query.
  device_->ReadPowerStatus();
  const auto ids = RequestIds();
  EXPECT_TRUE(std::all_of(ids.begin(), ids.end(), [](uint8_t id) { return id == kCmdQueryLink; }));
  EXPECT_EQ(device_->GetConnectedKeyPositions(), 0u);
  EXPECT_EQ(device_->IsWirelessLinked(), 0);
  // IsWirelessLinked asks the receiver again instead of reusing an earlier answer, so bringing the
  // mouse back into reach turns it to 1 without a new connection read.
  Firmware().SetInReach(true);
  EXPECT_EQ(device_->IsWirelessLinked(), 1);
}

// Through the receiver the link is asked again before each step of a download: the mouse may
// leave its reach between them. Chunks of one command are counted once.
struct ReceiverStepsCase {
  const char* name;
  // The call under test; it gets the device and a one-key map that only the key map case uses.
  std::function<int(CKestravaMouseDevice&, const KeyAssignmentMap&)> download;
  // Expected command ids after adjacent repeats are removed.
  std::vector<uint8_t> steps;
};

class MouseReceiverStepsTest : public MouseDeviceTest,
                               public testing::WithParamInterface<ReceiverStepsCase> {};

TEST_P(MouseReceiverStepsTest, TheLinkIsAskedBeforeEachStep) {
  UseReceiver();
  WriteMacros({2});
  Connect();
  // A result of zero or more counts as success for all four calls, because UploadMacros signals
  // failure with a negative number.
  EXPECT_GE(GetParam().download(*device_, {{3, Entry(3, {0x20, 0x00, 0x04})}}), 0);
  std::vector<uint8_t> steps = RequestIds();
  // std::unique removes only adjacent repeats, so the chunks of one command collapse into one id,
  // while the link queries that separate two steps stay in the list.
  steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
  EXPECT_EQ(steps, GetParam().steps);
}

// Every download begins with a link query and repeats it before each later step; the settings
// write has one step fewer than the other three.
INSTANTIATE_TEST_SUITE_P(
    Downloads, MouseReceiverStepsTest,
    testing::Values(ReceiverStepsCase{"KeyMap",
                                      [](CKestravaMouseDevice& d, const KeyAssignmentMap& keys) {
                                        return d.UploadKeyAssignments(0, keys);
                                      },
                                      {0xAA, 0x03, 0xAA, 0x01, 0xAA, 0x09, 0xAA, 0x02}},
                    ReceiverStepsCase{"Macros",
                                      [](CKestravaMouseDevice& d, const KeyAssignmentMap&) {
                                        return d.UploadMacros({0});
                                      },
                                      {0xAA, 0x03, 0xAA, 0x01, 0xAA, 0x15, 0xAA, 0x02}},
                    ReceiverStepsCase{"Settings",
                                      [](CKestravaMouseDevice& d, const KeyAssignmentMap&) {
                                        return d.WriteSettings(0, 0);
                                      },
                                      {0xAA, 0x01, 0xAA, 0x06, 0xAA, 0x02}},
                    ReceiverStepsCase{"RecoilImage",
                                      [](CKestravaMouseDevice& d, const KeyAssignmentMap&) {
                                        return d.UploadRecoilPatterns();
                                      },
                                      {0xAA, 0x03, 0xAA, 0x01, 0xAA, 0x17, 0xAA, 0x02}}),
    [](const auto& i) { return std::string(i.param.name); });

// Positions come from the device: only those inside the key map it reported are ever used.
TEST_F(MouseDeviceTest, KeyPositionsAreBoundedByTheKeyMapTheMouseReported) {
  struct Case {
    const char* name;
    uint8_t positions;
    bool connects;
  };
  // 170 positions of 3 bytes take 510 bytes, the most a 512-byte map holds; 171 need 513 and the
  // read fails; 0 positions connects but finds no key.
  for (const Case c : {Case{"largest key map", 170, true}, Case{"one too many", 171, false},
                       Case{"none", 0, true}}) {
    SCOPED_TRACE(c.name);
    // Edit changes the firmware's tables before each read, and each read starts again from them.
    Firmware().Edit([&](sim::MouseTables& t) {
      // Byte 5 of device information is the position count that the key lookup is bounded by.
      t.deviceInfo[5] = c.positions;
      // The left button at the last position a 512-byte map can hold.
      std::fill(t.keyMap.begin(), t.keyMap.end(), 0);
      // Offset 3 × 169 = 507 is position 169, the last of 170.
      t.keyMap[3 * 169] = 0x10;
      t.keyMap[3 * 169 + 1] = 0x01;
    });
    EXPECT_EQ(device_->ConnectionRead() == kResultSuccess, c.connects);
    const uint8_t left = device_->GetMouseKeyPositions()[0];
    // Position 169 lies inside the count only with 170; with 0 it lies outside, and with 171 the
    // read failed, so the left button has no position in both cases.
    EXPECT_EQ(left, c.positions == 170 ? 169 : kMouseNoPosition);
    // The rest of the map is zeroed and matches no key.
    for (size_t key = 1; key < kMouseKeyCount; ++key) {
      EXPECT_EQ(device_->GetMouseKeyPositions()[key], kMouseNoPosition);
    }
  }
}

TEST_F(MouseDeviceTest, AKeyMapWithoutTheFactoryRowsIsUploadedUnchanged) {
  Firmware().Edit([](sim::MouseTables& t) {
    // Bytes cycle from 0x30 to 0x36, so no triple equals a factory key function and no key gets a
    // position.
    for (size_t i = 0; i < t.keyMap.size(); ++i) t.keyMap[i] = static_cast<uint8_t>(0x30 + i % 7);
  });
  Connect();
  const std::vector<uint8_t> before = Firmware().Tables().keyMap;
  for (uint8_t p : device_->GetMouseKeyPositions()) EXPECT_EQ(p, kMouseNoPosition);
  // The upload still succeeds, but with no position for key 0 it changes nothing in the map.
  ASSERT_EQ(device_->UploadKeyAssignments(0, {{0, Entry(0, {0x10, 0x02, 0x00})}}), kResultSuccess);
  EXPECT_EQ(Firmware().Tables().keyMap, before);
}

// ---- key map and macros ------------------------------------------------------------------------

TEST_F(MouseDeviceTest, ARemappedButtonLandsAtItsOwnDevicePosition) {
  // Connect clears the packet log, so RequestIds below sees only the upload.
  Connect();
  // Five macros on disk; an assignment that names macro 7 finds none of them.
  WriteMacros({2, 3, 4, 5, 6});
  // Positions are looked up before the upload, so the checks below read the same places.
  const sim::MouseTables before = Firmware().Tables();
  const uint8_t forward = *before.PositionOfLogicalKey(3);
  const uint8_t back = *before.PositionOfLogicalKey(4);
  const uint8_t fire = *before.PositionOfLogicalKey(10);
  KeyAssignmentMap keys;
  keys[3] = Entry(3, {0x20, 0x00, 0x04});    // forward: the key A
  keys[4] = Entry(4, {0x70, 0x03, 0x01});    // back: macro 3, uploaded first
  keys[10] = Entry(10, {0x70, 0x07, 0x01});  // fire: macro 7 of 5: its default
  const KeyAssignmentMap sent = keys;
  ASSERT_EQ(device_->UploadKeyAssignments(0, keys), kResultSuccess);
  EXPECT_EQ(keys, sent) << "the caller's list stays as it is";

  const sim::MouseTables after = Firmware().Tables();
  EXPECT_EQ(after.KeyAt(forward), (std::array<uint8_t, 3>{0x20, 0x00, 0x04}));
  // Macro 3 is the only macro assigned, so it comes first in the uploaded image and the key's
  // macro number becomes 0.
  EXPECT_EQ(after.KeyAt(back), (std::array<uint8_t, 3>{0x70, 0x00, 0x01}));
  // The fire button falls back to its factory function, which is why the loop below does not skip
  // its position.
  EXPECT_EQ(after.KeyAt(fire), (std::array<uint8_t, 3>{0x14, 0x78, 0x02}));
  for (uint8_t p = 0; p < sim::kMouseFactoryKeyPositions; ++p) {
    if (p == forward || p == back) continue;
    EXPECT_EQ(after.KeyAt(p), before.KeyAt(p)) << "position " << int(p);
  }
  // The upload sends four requests, and none of them is the command the macro download sends in
  // the receiver case above.
  EXPECT_EQ(RequestIds(), (std::vector<uint8_t>{0x03, 0x01, 0x09, 0x02}));
  // Only page 0 is shown to succeed; page 1 is refused as a bad page.
  EXPECT_EQ(device_->UploadKeyAssignments(1, keys), kResultBadPage);
}

TEST_F(MouseDeviceTest, AKeyMapUploadAfterTheMouseChangedItsLayoutIsRefused) {
  Connect();
  // After the connection read the firmware reports 12 positions, so the count the device kept no
  // longer matches.
  Firmware().Edit([](sim::MouseTables& t) { t.deviceInfo[5] = 12; });
  const std::vector<uint8_t> before = Firmware().Tables().keyMap;
  // The upload reads the device information again, sees the different count and refuses before any
  // key map write.
  EXPECT_EQ(device_->UploadKeyAssignments(0, {{0, Entry(0, {0x10, 0x02, 0x00})}}),
            kResultLayoutChanged);
  EXPECT_EQ(Firmware().Tables().keyMap, before);
  EXPECT_EQ(CountOf(kCmdWriteKeyMap), 0u);
}

TEST_F(MouseDeviceTest, AssignedMacrosFollowTheFirstKeyThatUsesThem) {
  Connect();
  WriteMacros({1, 1, 1});
  KeyAssignmentMap keys;
  // Key 5 uses kind 0x71 rather than 0x70, and the expected list below has no entry from it.
  keys[5] = Entry(5, {0x71, 0x02, 0x00});
  keys[1] = Entry(1, {0x70, 0x01, 0x00});
  keys[2] = Entry(2, {0x70, 0x02, 0x00});
  keys[6] = Entry(6, {0x70, 0x09, 0x00});  // beyond the list
  device_->SetProfileName("2024_01_02_03_04_05_006");
  ASSERT_EQ(device_->ReloadProfile(), 1);
  device_->SetKeyAssignments(keys);
  device_->SaveProfile();
  // Macros are listed in key order, 1 then 2; key 6's macro 9 lies beyond the three on disk and is
  // left out.
  EXPECT_EQ(device_->GetAssignedMacros(), (std::vector<int>{1, 2}));

  const std::string onDisk = ReadText(device_->GetProfilePath());
  ASSERT_FALSE(onDisk.empty());
  device_->ValidateMacroAssignments();
  // Code packs kind << 16 | first << 8 | second, so 0x130200 is kind 0x13, first 0x02, second 0.
  EXPECT_EQ(device_->AssignmentOf(6).Code(), 0x130200u) << "back to its factory function";
  EXPECT_EQ(device_->GetProfile().KeyList().at(6).Code(), 0x130200u);
  EXPECT_EQ(ReadText(device_->GetProfilePath()), onDisk)
      << "the repair stays in memory: the file is not written";
}

struct MacroFitCase {
  const char* name;
  std::vector<size_t> events;
  int result;
  bool sent;
};

class MouseMacroFitTest : public MouseDeviceTest,
                          public testing::WithParamInterface<MacroFitCase> {};

// A memory of 2 × 128 bytes. An image is 16 + 6 × macros + 4 × events bytes.
TEST_P(MouseMacroFitTest, AnImageAsLargeAsTheMemoryIsSentALargerOneCountsTheEventsTooMany) {
  // Byte 6 of device information sets the memory in 128-byte units.
  Firmware().Edit([](sim::MouseTables& t) { t.deviceInfo[6] = 2; });
  Connect();
  const MacroFitCase& c = GetParam();
  WriteMacros(c.events);
  std::vector<int> list;
  for (size_t i = 0; i < c.events.size(); ++i) list.push_back(static_cast<int>(i));
  // 0 on success, and the number of events too many when the image does not fit.
  EXPECT_EQ(device_->UploadMacros(list), c.result);
  EXPECT_EQ(CountOf(kCmdWriteMacros) > 0, c.sent);
  // StoredMacroCount is -1 while the firmware holds no image, so a refused upload leaves nothing
  // stored.
  EXPECT_EQ(Firmware().Tables().StoredMacroCount(), c.sent ? static_cast<int>(list.size()) : -1);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, MouseMacroFitTest,
    testing::Values(MacroFitCase{"Exact", {14, 14, 13, 13}, 0, true},              // 256
                    MacroFitCase{"TwoBytesOver", {11, 11, 11, 10, 10}, 1, false},  // 258
                    MacroFitCase{"FourEventsOver", {15, 15, 14, 14}, 4, false}),   // 272
    [](const auto& i) { return std::string(i.param.name); });

// The page names each button and its function; the mark shows only for a changed button.
TEST_F(MouseDeviceTest, KeyTextsNameTheButtonAndItsAssignedFunction) {
  struct TextPage : FakePageView {
    std::map<int, std::pair<std::string, std::string>> texts;
    std::map<size_t, std::pair<std::string, std::string>> rows;
    std::map<int, std::pair<std::string, std::string>> tips;
    // Keyed by control index, so a later call for the same control replaces the earlier text.
    void ShowKeyTexts(int control, const std::string& title, const std::string& text) override {
      texts[control] = {title, text};
    }
    std::map<size_t, int> rowControls;
    void ShowKeyInfoRow(size_t row, int control, const std::string& name,
                        const std::string& fn) override {
      rows[row] = {name, fn};
      rowControls[row] = control;
    }
    void ShowToolTip(int control, const std::string& title, const std::string& text) override {
      tips[control] = {title, text};
    }
  } page;
  // Controls 0 to 10 are the buttons by logical key and control 11 is the logo, which is why
  // tips[11] is checked below.
  for (int i = 0; i < 11; ++i) page.controls.push_back({"key_" + std::to_string(i), ""});
  page.controls.push_back({"mouse_logo", "logo"});
  device_->SetPageLayout("mouse");
  device_->SetPageView(&page);
  device_->BindPage();
  // The local copy changes nothing until StoreAssignment puts it into the profile and redraws the
  // texts.
  KeyAssignment left = device_->AssignmentOf(1);
  left.kind = 0x10;
  left.first = 0x01;
  device_->StoreAssignment(1, left);
  using Texts = std::pair<std::string, std::string>;
  // The title names the button and the text names its function: the right button now does the left
  // button's job.
  EXPECT_EQ(page.texts[1], (Texts{"mouse_key_right", "mouse_key_left"}));
  // An unchanged button shows the same name as title and as text.
  EXPECT_EQ(page.texts[9], (Texts{"mouse_key_M8_key", "mouse_key_M8_key"}));
  EXPECT_EQ(page.texts[10], (Texts{"mouse_key_fire_key", "mouse_key_fire_key"}));
  // Kind 0x10 and first 0x01 with second 0 pack to 0x100100.
  EXPECT_EQ(device_->GetProfile().KeyList().at(1).Code(), 0x100100u);
  // The key list beside the mouse says the same, one row per key.
  ASSERT_EQ(page.rows.size(), kMouseKeyCount);
  EXPECT_EQ(page.rows[1], (Texts{"mouse_key_right", "mouse_key_left"}));
  EXPECT_EQ(page.rows[0], (Texts{"mouse_key_left", "mouse_key_left"}));
  // A row stands for its button on the picture: clicking it selects that button.
  EXPECT_EQ(page.rowControls[1], 1);
  EXPECT_EQ(page.rowControls[10], 10);
  // The logo names the lighting and the current effect.
  ASSERT_EQ(page.tips.count(11), 1u);
  EXPECT_EQ(page.tips[11].first, "Logo");
  // rfind with position 0 only matches at the start, so this checks that the tip begins with these
  // two lines.
  EXPECT_EQ(page.tips[11].second.rfind("Light_Set\nOverall_Light_Set", 0), 0u)
      << page.tips[11].second;
  device_->SetPageView(nullptr);
}

// The settings area shows the page asked for (page 0 for one it does not have) and selects its
// option alone.
TEST_F(MouseDeviceTest, SelectSettingsPageShowsThePageAndSelectsItsOptionAlone) {
  struct AreaPage : FakePageView {
    std::map<int, bool> options;
    // Only control 7 is paged, with 3 pages, so any page number from 0 to 2 can be shown.
    int PageCount(int control) const override { return control == 7 ? 3 : 0; }
    void ShowSelected(int control, bool on) override { options[control] = on; }
  } page;
  page.named = {{"mouse_device_seting_layout", 7},
                {"mouse_device_seting_option_0", 20},
                {"mouse_device_seting_option_1", 21},
                {"mouse_device_seting_option_2", 22}};
  device_->SetPageLayout("mouse");
  device_->SetPageView(&page);
  device_->BindPage();
  // selected is the fake view's log of paged controls and the page shown on each.
  ASSERT_FALSE(page.selected.empty()) << "binding shows page 0";
  EXPECT_EQ(page.selected.back(), (std::pair{7, 0}));
  EXPECT_EQ(page.options, (std::map<int, bool>{{20, true}, {21, false}, {22, false}}));
  // 3 is one past the last page and -1 is below the first, so both fall back to page 0.
  for (const auto& [asked, shown] : {std::pair{2, 2}, std::pair{3, 0}, std::pair{-1, 0}}) {
    device_->SelectSettingsPage(asked);
    EXPECT_EQ(page.selected.back(), (std::pair{7, shown})) << asked;
    // After every call the shown page's option is on and the other two are off.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(page.options[20 + k], k == shown) << asked;
  }
  device_->SetPageView(nullptr);
}

// On the cable frames follow the light mode's steps; a standing colour waits for a change.
TEST_F(MouseDeviceTest, FramesArePacedByTheLightModesSteps) {
  using std::chrono::milliseconds;
  struct PaceCase {
    uint8_t mode, speed;
    milliseconds pause;
    bool pokeEnds;
  };
  // In the two annotated cases the pause is half a step: 28 × 16 = 448 ms against 224, and 7 × 16
  // = 112 against 56.
  for (const PaceCase& c :
       {PaceCase{0, 0, milliseconds(224), false},  // wave, 28 ticks of 16 ms a step
        PaceCase{1, 4, milliseconds(56), false},   // 7 ticks
        PaceCase{2, 2, milliseconds(144), false},
        PaceCase{3, 0, kRepeatFramePeriod, true},  // static
        PaceCase{9, 0, kRepeatFramePeriod, true},  // off
        PaceCase{6, 0, kFramePause, false}}) {     // reactive
    LightSettingsRecord record = device_->GetLightSettings();
    // Mode and speed are written straight into the light record, so FramePace sees them without
    // going through the profile.
    record[kLightMode] = c.mode;
    record[kLightSpeed] = c.speed;
    device_->SetLightSettings(record);
    const CKestravaUSBDevice::StreamPace pace = device_->FramePace();
    EXPECT_EQ(pace.pause, c.pause) << int(c.mode);
    EXPECT_EQ(pace.pokeEnds, c.pokeEnds) << int(c.mode);
  }
  // With the reactive mode still set, moving to the receiver gives the wireless pause instead of
  // the mode's.
  device_->SetWireless(true);
  EXPECT_EQ(device_->FramePace().pause, kWirelessFramePause);
}

// The second light list ("light_0_" n) and the logo show the colours of their lights; a hidden
// one is left alone, and one beyond the device's lights is bound but shows none.
TEST_F(MouseDeviceTest, TheSecondLightListAndTheLogoFollowTheirLights) {
  FakePageView page;
  // Controls are numbered by their place in this list: light_3 is 1, light_0_3 is 2, light_0_20 is
  // 3, the logo is 4 and the hidden light_0_4 is 5.
  page.controls = {{"key_0", ""},      {"light_3", ""},        {"light_0_3", ""},
                   {"light_0_20", ""}, {"mouse_logo", "logo"}, {"light_0_4", ""}};
  page.visible = {true, true, true, true, true, false};
  device_->SetPageLayout("mouse");
  device_->SetPageView(&page);
  device_->BindPage();
  const std::vector<int>& second = device_->GetSecondLightControls();
  // The second list is sized by its highest number, 20, so it has 21 slots, and unbound slots hold
  // -1.
  ASSERT_EQ(second.size(), 21u);
  EXPECT_EQ(second[3], 2);
  // Binding ignores visibility: the hidden control still takes its slot.
  EXPECT_EQ(second[4], 5);
  EXPECT_EQ(second[20], 3);
  EXPECT_EQ(second[0], -1);
  EXPECT_EQ(device_->GetLogoControl(), 4);
  using Shown = FakePageView::Shown;
  // Binding paints every light control white at full alpha, the hidden one included.
  for (const int control : {2, 3, 4, 5}) {
    EXPECT_NE(std::find(page.shown.begin(), page.shown.end(), Shown{control, 0xFFFFFF, 255}),
              page.shown.end())
        << "bound white: " << control;
  }

  const uint32_t entry = PackLightColor(Rgb{0x12, 0x34, 0x56}, 200);
  const auto shownNow = [&](size_t light) {
    page.shown.clear();
    // ShowLightOnPage returns whether it painted any control; the check beside it ties that result
    // to the fake view's log.
    const bool any = device_->ShowLightOnPage(light, entry);
    EXPECT_EQ(any, !page.shown.empty()) << light;
    std::vector<int> controls;
    for (const Shown& s : page.shown) {
      EXPECT_EQ(s.color, PageColorOf(entry));
      EXPECT_EQ(s.alpha, LightBrightness(entry));
      controls.push_back(s.control);
    }
    return controls;
  };
  // Light 3 has a control in each list, so both controls get the colour.
  EXPECT_EQ(shownNow(3), (std::vector<int>{1, 2}));
  EXPECT_EQ(shownNow(kMouseLogoLight), (std::vector<int>{4}));
  EXPECT_EQ(shownNow(4), std::vector<int>{}) << "its only control is hidden";
  device_->SetPageView(nullptr);
}

TEST_F(MouseDeviceTest, TheFactoryDefaultReplacesTheProfilesKeysAndIsSaved) {
  device_->SetProfileName("2024_01_02_03_04_05_006");
  ASSERT_EQ(device_->ReloadProfile(), 1);
  KeyAssignment a = device_->AssignmentOf(2);
  a.kind = 0x20;
  a.first = 0;
  a.second = 0x04;
  device_->StoreAssignment(2, a);
  device_->SaveProfile();
  // 2097156 is 0x200004, the Code of kind 0x20, first 0 and second 0x04, which the profile file
  // stores in decimal.
  const std::string keyA = "\"Assignment\" : 2097156";
  ASSERT_NE(ReadText(device_->GetProfilePath()).find(keyA), std::string::npos);

  // The factory load replaces the keys, keeps the profile's name and path, and writes the file, so
  // the custom assignment disappears from disk.
  ASSERT_EQ(device_->LoadFactoryProfile(), 1);
  // Key 2's factory function packs to kind 0x10, first 0x04.
  EXPECT_EQ(device_->AssignmentOf(2).Code(), 0x100400u);
  EXPECT_EQ(device_->GetProfilePath(), DeviceDataFolder("mouse") + "2024_01_02_03_04_05_006.Json");
  EXPECT_EQ(ReadText(device_->GetProfilePath()).find(keyA), std::string::npos);
}

// ---- settings --------------------------------------------------------------------------------

TEST_F(MouseDeviceTest, SettingsReadTakesTheActiveSlotAndWriteSendsTheProfileToSlotZero) {
  device_->SetProfileName("2024_01_02_03_04_05_006");
  ASSERT_EQ(device_->ReloadProfile(), 1);
  Firmware().Edit([](sim::MouseTables& t) {
    // Byte 0 of the settings area picks the active slot; each slot's record is 128 bytes, so slot
    // 1 starts at 128.
    t.settings[0] = 1;
    uint8_t* r = &t.settings[128];
    r[2] = 2;  // brightness
    // Speed is stored counted down from 4, so a stored 1 reads back as speed 3.
    r[3] = 1;  // speed 3
    r[6] = 0x11;
    r[12] = 4;  // active DPI stage
  });
  // The read takes slot 1's record into the profile, because byte 0 named that slot.
  ASSERT_EQ(device_->ReadSettingsArea(), kResultSuccess);
  EXPECT_EQ(device_->GetActiveSlot(), 1);
  const LightSettings light = device_->GetProfile().LightInfo();
  EXPECT_EQ(light.light, 2);
  EXPECT_EQ(light.speed, 3);
  EXPECT_EQ(light.red, 0x11);
  EXPECT_EQ(device_->GetProfile().ActiveDpiStage(), 4);
  // The device's light record is refreshed from the same read.
  EXPECT_EQ(device_->GetLightSettings()[kLightBrightness], 2);

  Firmware().ClearPackets();
  // The screen size lands at bytes 60 to 63 little-endian: 1920 is 0x0780 and 1080 is 0x0438.
  device_->SetScreenSize(1920, 1080);
  ASSERT_EQ(device_->WriteSettings(0, 0), kResultSuccess);
  const auto writes = [&] {
    std::vector<CommandPacket> out;
    for (const auto& p : Requests()) {
      if (p.Command() == kCmdWriteSettings) out.push_back(p);
    }
    return out;
  }();
  // 66 bytes go out as 56 and then 10.
  ASSERT_EQ(writes.size(), 2u) << "66 bytes in chunks of 56";
  EXPECT_EQ(writes[0].Offset(), 0u);
  EXPECT_EQ(writes[1].Length(), 10u);
  const std::vector<uint8_t> slot0 = Firmware().Tables().settings;
  // Slot 0 now holds the values read from slot 1, because the write sends the profile and not the
  // slot it came from.
  EXPECT_EQ(slot0[2], 2);
  EXPECT_EQ(slot0[12], 4);
  EXPECT_EQ((std::vector<uint8_t>(slot0.begin() + 60, slot0.begin() + 64)),
            (std::vector<uint8_t>{0x80, 0x07, 0x38, 0x04}));
  EXPECT_EQ(slot0[1 * 128 + 12], 4) << "slot 1 is left alone";
}

// ---- power, notifications, effects ---------------------------------------------------------

TEST_F(MouseDeviceTest, PowerStatusReachesThePowerBlockWithTheConnection) {
  std::array<uint8_t, kPowerStatusSize> reported{};
  int reports = 0;
  // The hook gets the raw status bytes, which DecodePowerReport below reads as the codec test
  // does.
  device_->SetHooks({.powerReport = [&](const auto& s) {
    reported = s;
    ++reports;
  }});
  UseReceiver();
  Firmware().SetBattery(42, 1);
  device_->ReadPowerStatus();
  ASSERT_EQ(reports, 1);
  const PowerReport shown = DecodePowerReport(reported.data(), reported.size());
  EXPECT_EQ(shown.level, 42);
  EXPECT_EQ(shown.charging, 1);
  // The status was read through the receiver, so the report's connection flag says wireless.
  EXPECT_TRUE(shown.wireless);
  // The same status is also posted to the main window.
  EXPECT_EQ(window_.Sent().back().message, kMsgPowerStatus);
}

TEST_F(MouseDeviceTest, NotificationsFromTheMouseReachTheObject) {
  Connect();
  int resyncs = 0;
  device_->SetHooks({.scheduleResync = [&] { ++resyncs; }});
  // Notifications arrive on collection 3, apart from collection 4 that the command link uses.
  ASSERT_TRUE(
      device_->NotifyLink.Wired.Open(PathOf(sim::kMouseProductId, 3), true, true, true, false));
  device_->NotifyLink.Open = true;
  // The thread posts its work to the fake window, and WaitForTask runs it on this thread.
  ASSERT_TRUE(device_->StartNotificationThread(NotifyChannel::kWired));

  // A reread request becomes exactly one scheduleResync call.
  Firmware().RequestReread(false);
  ASSERT_TRUE(WaitForTask());
  EXPECT_EQ(resyncs, 1);

  Firmware().SelectSlot(2);
  ASSERT_TRUE(WaitForTask());
  EXPECT_EQ(device_->GetActiveSlot(), 2);

  // Other codes above 0x0401 that are no slot change are ignored; 0x0402 is not the mouse's.
  device_->HandleNotification(NotifyChannel::kWired, kNotifyResetReread);
  device_->HandleNotification(NotifyChannel::kWired, kNotifyNoAction);
  EXPECT_EQ(window_.RunTasks(), 0);
  // Stopped before the fixture destroys the device, which still owns the open channel.
  device_->StopNotificationThread(NotifyChannel::kWired);
}

TEST_F(MouseDeviceTest, AClickStartsTheReactiveLightsOnlyInTheirModeAndOnlyFromTheCable) {
  LightSettingsRecord s{};
  s[kLightMode] = 3;
  s[kLightBrightness] = 4;
  s[kLightSpeed] = 4;
  // A zeroed record with full red, so a reactive light is visible in the colour checks below.
  s[kLightRed] = 0xFF;
  device_->SetLightSettings(s);
  device_->HandleNotification(NotifyChannel::kWired, kNotifyClick);
  EXPECT_EQ(device_->ReactiveState(0).first, 0) << "not in light mode 6";

  s[kLightMode] = 6;
  device_->SetLightSettings(s);
  device_->HandleNotification(NotifyChannel::kReceiver, kNotifyClick);
  EXPECT_EQ(device_->ReactiveState(0).first, 0) << "the receiver's clicks are not the cable's";
  device_->HandleNotification(NotifyChannel::kWired, kNotifyClick);
  // ReactiveState gives a phase and a level per light; a click starts all 15, checked here at the
  // last one, in phase 1 at full level.
  EXPECT_EQ(device_->ReactiveState(14), (std::pair<uint8_t, uint8_t>{1, 255}));

  // Speed level 4: one step every 7 ticks; the light falls by 15 a step down to rest.
  Ticks(7);
  // After one step interval the phase moves to 2 with the level still full.
  EXPECT_EQ(device_->ReactiveState(0), (std::pair<uint8_t, uint8_t>{2, 255}));
  Ticks(7);
  EXPECT_EQ(device_->ReactiveState(0), (std::pair<uint8_t, uint8_t>{2, 240}));
  // The colour's brightness is the level scaled by 255/256: 240 × 255 / 256 is 239 in integer
  // arithmetic.
  EXPECT_EQ(LightBrightness(device_->GetLightColor(0)), 240 * 255 / 256);
  // 240 / 15 = 16 more steps bring the level to 0 and end the effect.
  Ticks(7 * 16);
  EXPECT_EQ(device_->ReactiveState(0).first, 0);
  EXPECT_TRUE(device_->EffectIsStill());
}

TEST_F(MouseDeviceTest, GroupWaveGivesEachLightGroupItsOwnColour) {
  LightSettingsRecord s{};
  s[kLightMode] = 0;
  s[kLightBrightness] = 4;
  s[kLightSpeed] = 4;
  // Direction 1 with multicolour set selects the group wave in mode 0.
  s[kLightDirection] = 1;
  s[kLightMultiColor] = 1;
  device_->SetLightSettings(s);
  // Seven ticks is one step at speed 4.
  Ticks(7);
  // Phase 1: the index starts at 2 and grows by 7 per group.
  const auto& groups = MouseLightGroups();
  for (size_t g = 0; g < groups.size(); ++g) {
    for (int light : groups[g]) {
      // Group g takes wheel entry 2 + 7g: group 0 gets entry 2 and group 1 gets entry 9.
      EXPECT_EQ(LightRgb(device_->GetLightColor(light)), kColorWheel[2 + 7 * g]) << light;
    }
  }
}

// Steps follow the ticks of the 16 ms effect clock, whatever the passes between them.
TEST_F(MouseDeviceTest, LightStepsCountTicksOfTheEffectClock) {
  // Each speed level's interval in kMouseStepIntervals is checked exactly, one tick either side of
  // the step.
  for (uint8_t speed = 0; speed < kMouseStepIntervals.size(); ++speed) {
    SCOPED_TRACE(int{speed});
    LightSettingsRecord s{};
    s[kLightMode] = 1;  // spectrum: every step moves the colour
    s[kLightBrightness] = 4;
    s[kLightSpeed] = speed;
    device_->SetLightSettings(s);
    Ticks(kMouseStepIntervals[speed]);  // the clock starts its count
    const uint32_t before = device_->GetLightColor(0);
    // One tick fewer than the interval must leave the colour where it was.
    Ticks(kMouseStepIntervals[speed] - 1);
    EXPECT_EQ(device_->GetLightColor(0), before) << "one tick short of a step";
    Ticks(1);
    EXPECT_NE(device_->GetLightColor(0), before);
  }
}

// A light mode past the built-in ones runs the user effect at its index on every pass, with
// a user entry whose identifier is not usable still holding its place.
TEST_F(MouseDeviceTest, UserEffectsRunOnTheMousesLights) {
  const std::string folder = DeviceDataFolder("mouse");
  const std::string guid = FormatTimestampId(2024, 5, 1, 10, 0, 0, 7);
  JsonFileStore store;
  Json::Value list;
  // Entry 0 of data index 1 has an identifier that names no usable file; it still takes index 0.
  list["LightInfo"][1][0]["LightName"] = "broken";
  list["LightInfo"][1][0]["Guid"] = "../x";
  list["LightInfo"][1][1]["LightName"] = "mine";
  list["LightInfo"][1][1]["Guid"] = guid;
  ASSERT_EQ(store.WriteJsonFile(folder + "zelik_light.config", list), kStoreOk);
  Json::Value steps;
  steps["LEDEffectList"][0]["LEDREGMode"] = 1;  // static
  steps["LEDEffectList"][0]["LEDBrightness"] = 4;
  steps["LEDEffectList"][0]["LEDSpeed"] = 4;  // drawn every 7 passes
  steps["LEDEffectList"][0]["red"] = 40;
  steps["LEDEffectList"][0]["green"] = 50;
  steps["LEDEffectList"][0]["blue"] = 60;
  steps["LEDEffectList"][0]["Time"] = 60000;
  ASSERT_EQ(store.WriteJsonFile(folder + guid + ".light", steps), kStoreOk);
  // Index 1 selects the second LightInfo list, where both entries are.
  device_->SetDefaultDataIndex(1);
  device_->LoadProfileData();

  struct Case {
    uint8_t mode;
    uint32_t shown;
  };
  for (const Case c :
       {Case{11, PackLightColor({40, 50, 60}, BrightnessLevelValue(4))}, Case{10, 0u}}) {
    SCOPED_TRACE(int{c.mode});
    LightSettings l = device_->GetLightRecord();
    l.selectItem = c.mode;
    device_->SetLightRecord(l);
    device_->ApplyLightSettings();
    ASSERT_EQ(device_->GetLightSettings()[kLightMode], c.mode);
    // Each light gets a marker colour first, so a pass that drew nothing would leave it there and
    // fail the check.
    for (size_t i = 0; i < 15; ++i) device_->SetLightColor(static_cast<int>(i), 0x01020304);
    // Passes 1 ms apart, without the light mode's step interval of 7 ticks between them.
    for (int i = 0; i < 7; ++i) device_->EffectPass(now_ += std::chrono::milliseconds(1));
    // Seven 1 ms passes stay inside one 16 ms tick, so the drawn colour comes from the passes
    // alone, not from the step interval.
    for (size_t i = 0; i < 15; ++i) EXPECT_EQ(device_->GetLightColor(i), c.shown) << i;
    EXPECT_EQ(device_->EffectIsStill(), c.shown == 0u) << "only the empty one stands still";
  }
}

}  // namespace
}  // namespace qv::test
