/*
 * Exercises CKestravaUSBDevice through OpenDevice: host-side light effects, light storage bounds,
 * key intensity fading and the column ring, control-name parsing, page binding, function page
 * switching, colour frame streaming and the light preview. Effects that advance once per call are
 * driven by calling them repeatedly with the same time, so only the number of calls moves their
 * phase. Blink effects are driven instead by times offset from kT0. FrameDevice overrides
 * StreamFrame and the sleeper so frames and pauses can be inspected without hardware. The fake
 * page and main window record what the device shows, selects, sends and posts.
 */
#include "devices/usb_device.h"

#include <gtest/gtest.h>

#include "devices/device_test_support.h"

namespace qv {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using test::FakeMainWindow;
using test::FakePageView;
using test::OpenDevice;

// A fixed time one hour past the clock's epoch, which every effect call here uses or offsets from.
const SteadyTime kT0 = SteadyTime{} + hours(1);

// Packs a colour and a brightness into the 32-bit entry the device stores per light, so
// expectations compare directly with GetLightColor.
uint32_t Entry(Rgb c, uint8_t brightness) {
  return PackLightColor(c, brightness);
}

class EffectTest : public testing::Test {
 protected:
  // Three lights; All checks exactly these three.
  void SetUp() override { device_.SetLightCount(3); }
  // Every light must hold the same entry; returns it.
  uint32_t All() {
    // Light 0 is the reference, so a mismatch names the differing light by index.
    const uint32_t first = device_.GetLightColor(0);
    for (int i = 1; i < 3; ++i) EXPECT_EQ(device_.GetLightColor(i), first) << "light " << i;
    return first;
  }
  // Calls the effect through a member pointer n times at kT0, advancing its phase by n steps
  // without moving the clock.
  void Steps(void (CKestravaUSBDevice::*effect)(SteadyTime), int n) {
    for (int i = 0; i < n; ++i) (device_.*effect)(kT0);
  }
  OpenDevice device_;
};

TEST_F(EffectTest, StaticAndOff) {
  // The second argument is the brightness level. Across this file, level 1 scales to 80, level 2
  // to 135, level 3 to 195 and level 4 to 255.
  device_.SetLights({10, 20, 30}, 2, 0, 1, false);
  device_.EffectStatic(kT0);
  EXPECT_EQ(All(), Entry({10, 20, 30}, 135));
  // Off zeroes the whole entry, colour and brightness alike.
  device_.EffectOff();
  EXPECT_EQ(All(), 0u);
}

TEST_F(EffectTest, BreathingFollowsTheCurveAtTheBrightnessLevel) {
  device_.SetLights({200, 100, 50}, 4, 0, 1, false);
  // At level 4 the curve value is scaled by 255/256: 12 * 255 / 256 = 11.
  Steps(&CKestravaUSBDevice::EffectBreathing, 11);  // phase 11: curve 12
  EXPECT_EQ(All(), Entry({200, 100, 50}, 12 * 255 / 256));
  // The curve peaks at phase 63: 255 * 255 / 256 = 254.
  Steps(&CKestravaUSBDevice::EffectBreathing, 52);  // phase 63: curve 255
  EXPECT_EQ(All(), Entry({200, 100, 50}, 254));
  // Changing the level keeps the phase, so the next call lands on phase 64 at level 1: 255 * 80 /
  // 256 = 79.
  device_.SetLights({200, 100, 50}, 1, 0, 1, false);
  device_.EffectBreathing(kT0);  // phase 64: 255 at level 80
  EXPECT_EQ(All(), Entry({200, 100, 50}, 255 * 80 / 256));
}

TEST_F(EffectTest, BreathingBackwardsStartsAtTheEndOfTheCurve) {
  // Direction 0 runs the curve backwards: the first call sets phase 127, and 63 more calls reach
  // the peak at phase 64.
  device_.SetLights({1, 2, 3}, 4, 0, 0, false);
  device_.EffectBreathing(kT0);
  EXPECT_EQ(device_.EffectPhase, 127);
  Steps(&CKestravaUSBDevice::EffectBreathing, 63);  // phase 64
  EXPECT_EQ(All(), Entry({1, 2, 3}, 254));
}

TEST_F(EffectTest, MultiColourBreathingMovesSixteenWheelEntriesPerBreath) {
  // With the multi-colour flag the given colour is ignored and the wheel supplies it, starting at
  // entry 0.
  device_.SetLights({0, 0, 0}, 4, 0, 1, true);
  device_.EffectBreathing(kT0);
  EXPECT_EQ(LightRgb(All()), kColorWheel[0]);
  // A breath is 128 calls; back at phase 0 the brightness is 0 while the colour has already moved
  // on.
  Steps(&CKestravaUSBDevice::EffectBreathing, 127);  // phase back at 0
  EXPECT_EQ(All(), Entry({255, 81, 0}, 0));
  // Eleven more breaths make twelve in all: 12 * 16 = 192.
  Steps(&CKestravaUSBDevice::EffectBreathing, 128 * 11);
  EXPECT_EQ(LightRgb(All()), kColorWheel[192]);
  // After 192 the index returns to 0 instead of reaching 208.
  Steps(&CKestravaUSBDevice::EffectBreathing, 128);  // after 192 the index starts again at 0
  EXPECT_EQ(LightRgb(All()), kColorWheel[0]);
  Steps(&CKestravaUSBDevice::EffectBreathing, 128);
  EXPECT_EQ(LightRgb(All()), kColorWheel[16]);
}

TEST_F(EffectTest, BreathingCycleTakesTheNextFixedColourEachBreath) {
  device_.SetLights({9, 9, 9}, 4, 0, 1, false);
  // The fifth colour equals the first, so four fixed colours repeat, and the {9, 9, 9} passed in
  // is never shown.
  const Rgb expected[] = {{0, 255, 180}, {0, 255, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 180}};
  device_.EffectBreathingCycle(kT0);
  EXPECT_EQ(LightRgb(All()), expected[0]);
  // 127 calls complete the first breath. Each loop pass then checks a breath's colour before
  // running its 128 calls.
  Steps(&CKestravaUSBDevice::EffectBreathingCycle, 127);
  for (int breath = 1; breath < 5; ++breath) {
    EXPECT_EQ(LightRgb(All()), expected[breath]) << "breath " << breath;
    Steps(&CKestravaUSBDevice::EffectBreathingCycle, 128);
  }
}

TEST_F(EffectTest, SpectrumRunsTheWheelInTheSettingsDirection) {
  device_.SetLights({0, 0, 0}, 3, 0, 0, false);
  // Speed 0, direction 0 at level 3: the wheel runs down from 191, one entry per call.
  const size_t backwards[] = {191, 190, 189};
  for (size_t index : backwards) {
    device_.EffectSpectrum(kT0);
    EXPECT_EQ(All(), Entry(kColorWheel[index], 195)) << index;
  }
  // Flipping the direction continues from the current index 189, so the next call gives 190. After
  // 191 comes 0.
  device_.SetLights({0, 0, 0}, 3, 0, 1, false);
  device_.EffectSpectrum(kT0);
  EXPECT_EQ(All(), Entry(kColorWheel[190], 195));
  Steps(&CKestravaUSBDevice::EffectSpectrum, 2);  // 191, then 0
  EXPECT_EQ(All(), Entry(kColorWheel[0], 195));
}

// One blink speed setting and the on/off period it gives, in milliseconds.
struct BlinkCase {
  uint8_t speed;
  int periodMs;
};

class BlinkTest : public EffectTest, public testing::WithParamInterface<BlinkCase> {};

TEST_P(BlinkTest, FlipsOncePerPeriod) {
  const int period = GetParam().periodMs;
  // Level 3 gives the 195 brightness of the on state below.
  device_.SetLights({1, 2, 3}, 3, GetParam().speed, 1, false);
  const uint32_t on = Entry({1, 2, 3}, 195);
  struct Step {
    int atMs;
    uint32_t expected;
  };
  // Times are measured from the first call at kT0. The light is on until one full period has
  // passed, off for the second period, and on again at two periods. The extra 5 ms shows there is
  // no extra flip inside a period.
  const Step steps[] = {{0, on},          {period - 1, on},    {period, 0}, {2 * period - 1, 0},
                        {2 * period, on}, {2 * period + 5, on}};
  for (const Step& s : steps) {
    device_.EffectBlink(kT0 + milliseconds(s.atMs));
    EXPECT_EQ(All(), s.expected) << "at " << s.atMs << " ms";
  }
}

// Speeds 0 to 4 give periods of 5600, 4600, 3600, 2600 and 1400 ms.
INSTANTIATE_TEST_SUITE_P(SpeedLevels, BlinkTest,
                         testing::Values(BlinkCase{0, 5600}, BlinkCase{1, 4600}, BlinkCase{2, 3600},
                                         BlinkCase{3, 2600}, BlinkCase{4, 1400}));

TEST_F(EffectTest, MultiColourBlinkAdvancesSixteenEntriesPerFlip) {
  // Speed 4 is the 1400 ms period.
  device_.SetLights({0, 0, 0}, 4, 4, 1, true);
  device_.EffectBlink(kT0);
  // The wheel index moves 16 entries on every flip, off flips included: the first on shows entry
  // 16, and the next on, two flips later, shows 48.
  EXPECT_EQ(All(), Entry(kColorWheel[16], 255));
  device_.EffectBlink(kT0 + milliseconds(1400));
  EXPECT_EQ(All(), 0u);
  device_.EffectBlink(kT0 + milliseconds(2800));
  EXPECT_EQ(All(), Entry(kColorWheel[48], 255));
}

TEST_F(EffectTest, BlinkCycleTakesTheNextFixedColourPerFlip) {
  device_.SetLights({0, 0, 0}, 4, 4, 1, false);
  // The fixed colour also moves on at every flip, so on flips alternate between {0, 255, 0} and
  // {255, 0, 0} here.
  const uint32_t expected[] = {Entry({0, 255, 0}, 255), 0, Entry({255, 0, 0}, 255), 0,
                               Entry({0, 255, 0}, 255)};
  for (int flip = 0; flip < 5; ++flip) {
    device_.EffectBlinkCycle(kT0 + milliseconds(1400 * flip));
    EXPECT_EQ(All(), expected[flip]) << "flip " << flip;
  }
}

TEST(LightColorTest, OutOfRangeIndexesAreIgnoredAndReadAsZero) {
  OpenDevice device;
  device.SetLightCount(4);
  // Index 3 is the last valid one with four lights; 4 and -1 are dropped without effect.
  device.SetLightColor(3, 0x11223344);
  device.SetLightColor(4, 0x55555555);
  device.SetLightColor(-1, 0x55555555);
  EXPECT_EQ(device.GetLightColor(3), 0x11223344u);
  EXPECT_EQ(device.GetLightColor(4), 0u);
  EXPECT_EQ(device.GetLightColor(-1), 0u);
  EXPECT_EQ(device.GetLightColor(1000000), 0u);
  // Shrinking the count drops index 3, which then reads as 0 like any index out of range.
  device.SetLightCount(2);
  EXPECT_EQ(device.GetLightColor(3), 0u);
}

// A key's intensity before one fade step, the effect code passed in, and the intensity expected
// after it.
struct DecayCase {
  uint8_t start;
  int effectCode;
  uint8_t expected;
};

class DecayTest : public testing::TestWithParam<DecayCase> {};

TEST_P(DecayTest, OneFadeStep) {
  OpenDevice device;
  device.KeyIntensity[7] = GetParam().start;
  // The call stores the faded value in KeyIntensity and returns that same value.
  EXPECT_EQ(device.DecayKeyIntensity(7, GetParam().effectCode), GetParam().expected);
  EXPECT_EQ(device.KeyIntensity[7], GetParam().expected);
}

// Fade bands: from 128 up, subtract 40 (255 to 215). From 64 to 127, subtract 30. From 32 to 63,
// subtract 15 with code 0, or 10 with codes 1 and 8. From 17 to 31, subtract 8. From 1 to 16,
// subtract 1. Zero stays 0.
INSTANTIATE_TEST_SUITE_P(Bands, DecayTest,
                         testing::Values(DecayCase{255, 0, 215}, DecayCase{128, 0, 88},
                                         DecayCase{127, 0, 97}, DecayCase{64, 0, 34},
                                         DecayCase{63, 0, 48}, DecayCase{63, 8, 53},
                                         DecayCase{32, 0, 17}, DecayCase{32, 1, 22},
                                         DecayCase{31, 0, 23}, DecayCase{17, 0, 9},
                                         DecayCase{16, 0, 15}, DecayCase{1, 0, 0},
                                         DecayCase{0, 0, 0}));

TEST(IntensityTest, RingSeedsKeysRotatesAndClears) {
  OpenDevice device;
  // KeyIntensity has 170 entries, so key 170 is out of the table and yields 0.
  EXPECT_EQ(device.DecayKeyIntensity(170, 0), 0) << "a key outside the table is ignored";
  device.ColumnRing[0] = 1;
  device.ColumnRing[8] = 3;
  device.ColumnRing[9] = 5;  // beyond the first nine: seeds nothing
  // Reset seeds full intensity, 255, from nonzero entries in the first nine ring slots only. Key 0
  // stays dark.
  device.ResetKeyIntensity();
  EXPECT_EQ(device.KeyIntensity[1], 255);
  EXPECT_EQ(device.KeyIntensity[9], 255);
  EXPECT_EQ(device.KeyIntensity[10], 0);
  EXPECT_EQ(device.KeyIntensity[0], 0);

  device.ColumnRing = {};
  device.ColumnRing[0] = 1;
  device.ColumnRing[22] = 2;
  // Direction 0 shifts every slot down one, and slot 0 wraps round to 22. Direction 1 shifts up,
  // wrapping 22 round to 0.
  device.RotateColumns(0);  // towards lower indexes
  EXPECT_EQ(device.ColumnRing[22], 1);
  EXPECT_EQ(device.ColumnRing[21], 2);
  device.RotateColumns(1);
  device.RotateColumns(1);  // towards higher indexes
  EXPECT_EQ(device.ColumnRing[1], 1);
  EXPECT_EQ(device.ColumnRing[0], 2);

  // Clear zeroes both the 23-slot ring and the 170-entry intensity table.
  device.ClearIntensity();
  EXPECT_EQ(device.ColumnRing, (std::array<uint8_t, 23>{}));
  EXPECT_EQ(device.KeyIntensity, (std::array<uint8_t, 170>{}));
}

TEST(ParseIndexedNameTest, SplitsAtTheLastUnderscore) {
  struct Case {
    const char* name;
    const char* prefix;
    bool ok;
    unsigned index;
  };
  // The prefix compares case-insensitively, and everything before the last underscore must match
  // it. Digits are read up to the first non-digit, and no digits at all still succeeds with index
  // 0.
  const Case cases[] = {
      {"key_5", "key_", true, 5},      {"KEY_12", "key_", true, 12},
      {"light_7x", "light_", true, 7}, {"light_", "light_", true, 0},
      {"light_x", "light_", true, 0},  {"key5", "key_", false, 0},
      {"my_key_3", "key_", false, 0},  {"light_5", "key_", false, 0},
  };
  for (const Case& c : cases) {
    // A sentinel value, so a parse that writes nothing would show.
    unsigned index = 12345;
    EXPECT_EQ(ParseIndexedName(c.name, c.prefix, &index), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(index, c.index) << c.name;
    }
  }
  unsigned huge = 0;
  // An over-long number still parses, and the result is checked only to be large, not wrapped to a
  // small value.
  EXPECT_TRUE(ParseIndexedName("key_99999999999999999999", "key_", &huge));
  EXPECT_GT(huge, 100000000u) << "a long number stays too large instead of wrapping";
}

TEST(BindPageTest, BindsKeysAndLightsByNameAndUserData) {
  OpenDevice device;
  FakePageView page;
  // In control order: key_0 is control 0, KEY_2 is 1, light_1 is 2 and key_5 is 3. key_5's user
  // data "light_7" also binds light 7 to control 3. key_200 is past the key count, keylight has no
  // underscore, and light_8 is past the light count, so none of these bind.
  page.controls = {{"key_0", ""},   {"KEY_2", ""},    {"light_1", ""}, {"key_5", "light_7"},
                   {"key_200", ""}, {"keylight", ""}, {"light_8", ""}};
  device.SetPageLayout("keyboard.xml");
  device.SetKeyCount(8);
  device.SetLightCount(8);
  device.SetPageView(&page);
  device.BindPage();
  EXPECT_EQ(device.KeyButton(0), 0);
  EXPECT_EQ(device.KeyButton(2), 1);
  EXPECT_EQ(device.KeyButton(5), 3);
  EXPECT_EQ(device.KeyButton(1), -1);
  EXPECT_EQ(device.LightControl(1), 2);
  EXPECT_EQ(device.LightControl(7), 3);
  EXPECT_EQ(device.LightControl(0), -1) << "light_8 is past the last light";
  // Binding shows each bound light control once, in white at full brightness.
  EXPECT_EQ(page.shown, (std::vector<FakePageView::Shown>{{2, 0xFFFFFF, 255}, {3, 0xFFFFFF, 255}}));

  OpenDevice bare;
  bare.SetKeyCount(8);
  bare.SetLightCount(8);
  bare.SetPageView(&page);
  // Without a page layout, the counts set above read back as zero after BindPage.
  bare.BindPage();  // no page layout: nothing to bind
  EXPECT_EQ(bare.GetKeyCount(), 0u);
  EXPECT_EQ(bare.GetLightCount(), 0u);
}

// The page type, the interface's type code, the index expected on the device switch, and the index
// expected on the key switch.
struct FunctionPageCase {
  int type;
  uint32_t typeCode;
  int devicePage;
  int keyPage;  // -1: unchanged
};

class ShowFunctionPageTest : public testing::TestWithParam<FunctionPageCase> {};

TEST_P(ShowFunctionPageTest, SelectsTheSwitchPages) {
  const FunctionPageCase& c = GetParam();
  OpenDevice device;
  SupportedInterface row{};
  row.TypeCode = static_cast<DeviceTypeCode>(c.typeCode);
  device.SetInterface(row);
  FakePageView page;
  page.named = {{"device_function_switch", 10}, {"device_key_function_switch", 11}};
  device.SetPageView(&page);
  device.ShowFunctionPage(c.type);
  EXPECT_EQ(device.GetFunctionPage(), c.type);
  // The device switch is always selected; the key switch is selected only for the cases that give
  // it a page.
  std::vector<std::pair<int, int>> expected = {{10, c.devicePage}};
  if (c.keyPage >= 0) expected.emplace_back(11, c.keyPage);
  EXPECT_EQ(page.selected, expected);
}

// Type 2 and type 6 select device page 0 and key page 1. Types 3 and 8 select device page 1. Type
// 4 selects device page 3 for codes 1 and 2, but device page 0 with key page 2 for codes 3 and 7,
// as type 7 does. Type 5 selects device page 2. Types 0, 1 and 9 select page 0 on both switches.
INSTANTIATE_TEST_SUITE_P(
    Table, ShowFunctionPageTest,
    testing::Values(FunctionPageCase{2, 1, 0, 1}, FunctionPageCase{6, 7, 0, 1},
                    FunctionPageCase{3, 1, 1, -1}, FunctionPageCase{8, 3, 1, -1},
                    FunctionPageCase{4, 1, 3, -1}, FunctionPageCase{4, 2, 3, -1},
                    FunctionPageCase{4, 3, 0, 2}, FunctionPageCase{4, 7, 0, 2},
                    FunctionPageCase{7, 1, 0, 2}, FunctionPageCase{5, 2, 2, -1},
                    FunctionPageCase{1, 1, 0, 0}, FunctionPageCase{0, 2, 0, 0},
                    FunctionPageCase{9, 1, 0, 0}));

// The key panel's key is ringed while the keys page shows, and on no other page.
TEST(SelectKeyTest, TheSelectedKeyIsRingedOnTheKeysPageOnly) {
  struct RingPage : FakePageView {
    std::vector<int> edited;
    void ShowEditedKey(int control) override { edited.push_back(control); }
  };
  OpenDevice device;
  RingPage page;
  page.controls = {{"key_0", ""}, {"key_1", ""}};
  device.SetPageLayout("keyboard.xml");
  device.SetKeyCount(2);
  device.SetPageView(&page);
  device.BindPage();
  device.ShowFunctionPage(1);
  device.SelectKey(1);  // a click on the lighting page
  device.ShowFunctionPage(2);
  device.SelectKey(0);
  device.ShowFunctionPage(3);
  // The view gets -1 on page 1, even after a click there. Entering page 2 rings the key clicked
  // earlier (control 1), a click on page 2 rings control 0, and leaving for page 3 sends -1.
  EXPECT_EQ(page.edited, (std::vector<int>{-1, -1, 1, 0, -1}));
}

TEST(FunctionSwitchTest, FoundOnceAndOptional) {
  OpenDevice device;
  FakePageView page;
  page.named = {{"device_function_switch", 4}, {"device_key_function_switch", 5}};
  device.SetPageView(&page);
  device.ShowFunctionPage(2);
  device.ShowFunctionPage(5);
  // Each switch is looked up by name once across both calls, not on every call.
  EXPECT_EQ(page.lookups,
            (std::vector<std::string>{"device_function_switch", "device_key_function_switch"}));
  // Page 5 selects only the device switch.
  EXPECT_EQ(page.selected, (std::vector<std::pair<int, int>>{{4, 0}, {5, 1}, {4, 2}}));

  OpenDevice pageless;
  // Without a page view the page number is still recorded.
  pageless.ShowFunctionPage(3);
  EXPECT_EQ(pageless.GetFunctionPage(), 3);
}

// Captures the frames the device would stream.
class FrameDevice : public OpenDevice {
 public:
  FrameDevice() {
    // Records pauses instead of sleeping, so retry delays can be checked without waiting.
    SetSleeper([this](milliseconds d) { pauses.push_back(d); });
  }
  std::vector<std::vector<uint8_t>> frames;
  std::vector<milliseconds> pauses;
  // The result StreamFrame returns; set it to a failure to exercise the retry path.
  TransactionResult result = kResultSuccess;

 protected:
  TransactionResult StreamFrame(const uint8_t* data, size_t n) override {
    frames.emplace_back(data, data + n);
    return result;
  }
};

TEST(SendColorFrameTest, ScalesEachLightByItsBrightnessIntoThreeBytes) {
  FrameDevice device;
  device.SetLightCount(4);
  device.SetLightColor(0, Entry({255, 128, 0}, 255));
  device.SetLightColor(1, Entry({10, 20, 30}, 128));
  device.SetLightColor(3, Entry({255, 255, 255}, 0));
  EXPECT_EQ(device.SendColorFrame(), kResultSuccess);
  ASSERT_EQ(device.frames.size(), 1u);
  // Each channel is multiplied by brightness / 256. 255 * 255 / 256 = 254, 128 * 255 / 256 = 127,
  // and 10 * 128 / 256 = 5. Light 2 was never set, and light 3 has brightness 0, so both give
  // zeros: four lights make 12 bytes.
  EXPECT_EQ(device.frames[0], (std::vector<uint8_t>{254, 127, 0, 5, 10, 15, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(device.pauses.empty());

  // The same colours again are not sent at once; a change is.
  EXPECT_EQ(device.SendColorFrame(), kResultSuccess);
  EXPECT_EQ(device.frames.size(), 1u) << "an unchanged frame waits for its repeat period";
  device.SetLightColor(2, Entry({0, 0, 255}, 255));
  device.result = kResultWriteFailed;
  // A failed write returns its result and is followed by one 200 ms pause.
  EXPECT_EQ(device.SendColorFrame(), kResultWriteFailed);
  EXPECT_EQ(device.frames.size(), 2u);
  EXPECT_EQ(device.pauses, std::vector<milliseconds>{milliseconds(200)});
  device.result = kResultSuccess;
  EXPECT_EQ(device.SendColorFrame(), kResultSuccess);
  EXPECT_EQ(device.frames.size(), 3u) << "a frame that failed is sent again";

  // With wireless set, the call reports success but streams nothing.
  device.SetWireless(true);
  EXPECT_EQ(device.SendColorFrame(), kResultSuccess);
  EXPECT_EQ(device.frames.size(), 3u) << "nothing is streamed through the receiver";
  device.SetWireless(false);
  EXPECT_EQ(device.SendColorFrame(), kResultSuccess);
  EXPECT_EQ(device.frames.size(), 4u) << "back on the cable, the device gets its colours again";
}

TEST(SendColorFrameTest, LightsFromIndex170HaveNoPlaceInTheFrame) {
  FrameDevice device;
  // Two lights more than the frame has room for.
  device.SetLightCount(172);
  for (int i = 0; i < 172; ++i) device.SetLightColor(i, Entry({255, 255, 255}, 255));
  device.SendColorFrame();
  ASSERT_EQ(device.frames.size(), 1u);
  const std::vector<uint8_t>& frame = device.frames[0];
  ASSERT_EQ(frame.size(), 512u) << "never more than the frame holds";
  // 170 lights of 3 bytes fill 510 bytes, and the last two bytes of the 512-byte frame stay zero.
  for (size_t i = 0; i < 510; ++i) ASSERT_EQ(frame[i], 254) << i;
  EXPECT_EQ(frame[510], 0);
  EXPECT_EQ(frame[511], 0);
}

TEST(SendColorFrameTest, VisibleLightControlsShowTheColour) {
  FrameDevice device;
  FakePageView page;
  // light_1 is not visible and is skipped in the preview.
  page.controls = {{"light_0", ""}, {"light_1", ""}, {"light_2", ""}};
  page.visible = {true, false, true};
  device.SetPageLayout("page.xml");
  device.SetLightCount(3);
  device.SetPageView(&page);
  device.BindPage();
  // Clears the white shown by BindPage so only the preview's output remains.
  page.shown.clear();
  device.SetLightColor(0, Entry({0x11, 0x22, 0x33}, 0x80));
  device.SetLightColor(1, Entry({1, 1, 1}, 1));
  // Nothing shows the page: nothing is shown.
  EXPECT_FALSE(device.RefreshLightPreview(SteadyClock::now()));
  EXPECT_TRUE(page.shown.empty());
  device.SetPreviewShown(true);
  // A frame leaves the page alone (it goes out on the frame thread); the preview shows it.
  device.SendColorFrame();
  EXPECT_TRUE(page.shown.empty());
  EXPECT_TRUE(device.RefreshLightPreview(SteadyClock::now()));
  // Channels reach the page reordered: rgb (0x11, 0x22, 0x33) shows as 0x223311. Light 2 was never
  // set and shows as 0, 0.
  EXPECT_EQ(page.shown, (std::vector<FakePageView::Shown>{{0, 0x223311, 0x80}, {2, 0, 0}}));
  // Unchanged lights are not shown again; a changed one is, once the display's period passed.
  page.shown.clear();
  device.SetLightColor(2, Entry({4, 5, 6}, 7));
  // A change right after a refresh waits until kPreviewPeriod has passed.
  EXPECT_FALSE(device.RefreshLightPreview(SteadyClock::now()));
  EXPECT_TRUE(device.RefreshLightPreview(SteadyClock::now() + kPreviewPeriod));
  EXPECT_EQ(page.shown, (std::vector<FakePageView::Shown>{{2, 0x050604, 7}}));
}

TEST(SendColorFrameTest, AStillPreviewRestsUntilALightChanges) {
  FrameDevice device;
  FakePageView page;
  page.controls = {{"light_0", ""}};
  page.visible = {true};
  device.SetPageLayout("page.xml");
  device.SetLightCount(1);
  device.SetPageView(&page);
  device.BindPage();
  device.SetPreviewShown(true);
  EXPECT_TRUE(device.EffectIsStill());  // no effect: nothing moves by itself
  device.RefreshLightPreview(SteadyClock::now());
  EXPECT_FALSE(device.PreviewStale());
  // Storing an identical entry does not mark the preview stale.
  device.SetLightColor(0, device.GetLightColor(0));
  EXPECT_FALSE(device.PreviewStale()) << "the same colour again is no change";
  device.SetLightColor(0, Entry({1, 2, 3}, 4));
  EXPECT_TRUE(device.PreviewStale());
  // Breathing, spectrum and blink change the lights by themselves; static does not.
  for (HostEffect moving : {HostEffect::kBreathing, HostEffect::kSpectrum, HostEffect::kBlink}) {
    device.SetHostEffect(moving);
    EXPECT_FALSE(device.EffectIsStill());
  }
  device.SetHostEffect(HostEffect::kStatic);
  EXPECT_TRUE(device.EffectIsStill());
}

TEST(HostLightControlTest, StoresTheFlagAndSendsNothingFromOtherDevices) {
  OpenDevice mouse;
  SupportedInterface row{};
  row.TypeCode = kTypeMouse;
  mouse.SetInterface(row);
  EXPECT_TRUE(mouse.GetHostLightControl());
  // Setting from a mouse returns kResultNoAnswer, yet the flag is still stored.
  EXPECT_EQ(mouse.SetHostLightControl(false), kResultNoAnswer);
  EXPECT_FALSE(mouse.GetHostLightControl());
  EXPECT_EQ(mouse.SetHostLightControl(true), kResultNoAnswer);
  EXPECT_TRUE(mouse.GetHostLightControl());
}

TEST(MainWindowTest, MessagesAreSentAndPostedTasksOutliveNoDevice) {
  FakeMainWindow window;
  int ran = 0;
  {
    OpenDevice device;
    // Without a window, a send returns 0 and a post is refused.
    EXPECT_EQ(device.SendToMainWindow(kMsgPowerStatus, 3, 0), 0) << "no window yet";
    EXPECT_FALSE(device.PostToInterface([&] { ++ran; }));
    device.SetMainWindow(&window);
    EXPECT_EQ(device.SendToMainWindow(kMsgDeviceVersion, 0x5080, 0x0105), 1);
    EXPECT_TRUE(device.PostToInterface([&] { ++ran; }));
    // RunTasks runs the one queued task.
    EXPECT_EQ(window.RunTasks(), 1);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(device.PostToInterface([&] { ++ran; }));
  }
  // The device is gone before its task runs: the task is dropped.
  EXPECT_EQ(window.RunTasks(), 1);
  EXPECT_EQ(ran, 1);
  // Only the message sent while a window was set is recorded.
  EXPECT_EQ(window.Sent(),
            (std::vector<FakeMainWindow::Message>{{kMsgDeviceVersion, 0x5080, 0x0105}}));
}

}  // namespace
}  // namespace qv
