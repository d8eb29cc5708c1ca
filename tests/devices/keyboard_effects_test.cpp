// The keyboard effect engine on its own: the colours of every light mode at chosen steps, the
// loop's step intervals, the reactive effects from scripted key presses, the audio effects, the
// user sequence, the area lights, and hostile values that must not read past a table.
#include "devices/keyboard_effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <string>
#include <vector>

#include "devices/usb_device.h"

namespace qv {
namespace {

using std::chrono::milliseconds;

// Test times are offsets from a default-constructed EffectTime, so At(0) is the zero of every
// scripted clock.
EffectTime At(int ms) {
  return EffectTime{} + milliseconds(ms);
}

constexpr Rgb kColor{200, 100, 50};
constexpr uint8_t kTop = 255;  // brightness level 4

// Scales a 0–255 level by a 0–255 intensity with integer division by 256. For example, Of(255, 45)
// = 11475/256 = 44, and Of(255, 255) = 254, so even full intensity does not give 255.
uint8_t Of(unsigned level, unsigned intensity) {
  return static_cast<uint8_t>(level * intensity / 256);
}

// A plain index into kColorWheel with no wrapping. Only WheelColor, tested at the end of this
// file, wraps.
Rgb Wheel(unsigned i) {
  return kColorWheel[i];
}

// Holds one engine's state, its parameters, its light buffer and a millisecond clock t. Step calls
// StepLightMode directly and ignores step intervals. PassUntil drives RunEffectPass once per
// millisecond, so the loop's interval timing applies. Both share t, so mixing them continues the
// same clock.
class Engine {
 public:
  explicit Engine(uint8_t mode) {
    p.mode = mode;
    p.brightness = 4;
    p.speed = 4;
    p.direction = 1;
    p.color = kColor;
    // The state is reset for the starting mode. Later changes to p.mode are picked up by the loop,
    // which resets state itself, as ChangedSettingsAndModesStepAtOnce shows.
    ResetEffectState(s, mode);
  }
  // `n` steps of the mode, 16 ms apart.
  void Step(int n) {
    for (int i = 0; i < n; ++i) {
      StepLightMode(s, p, At(t), lights);
      // Each call advances t by 16 ms whatever the mode's interval, because Step bypasses the
      // loop's timing.
      t += 16;
    }
  }
  // Passes of the loop, one per millisecond, up to (not including) `endMs`.
  void PassUntil(int endMs) {
    // The loop starts at the current t, and endMs is exclusive. Right after construction,
    // PassUntil(20) runs passes at 0 through 19 ms, which is 20 passes.
    for (; t < endMs; ++t) RunEffectPass(s, p, At(t), lights);
  }
  void Key(size_t key, bool down) { ReactToKeyEvent(s, p, key, down); }
  // Random numbers in the order given, then 0.
  void Script(std::deque<uint32_t> values) {
    // The closure owns the queue. A later Script call replaces the whole generator and drops any
    // values still queued.
    s.random = [q = std::move(values)]() mutable {
      if (q.empty()) return 0u;
      const uint32_t v = q.front();
      q.pop_front();
      return v;
    };
  }

  KeyboardEffectState s;
  EffectParams p;
  std::vector<uint32_t> lights = std::vector<uint32_t>(kEffectLightCount, 0);
  int t = 0;
};

// Static mode at brightness level 4 packs kColor at 255, which confirms kTop as the brightness
// byte for level 4.
TEST(KeyboardEffectsTest, PackMatchesTheDeviceEntry) {
  Engine e(6);
  e.Step(1);
  EXPECT_EQ(e.lights[0], PackLightColor(kColor, kTop));
}

struct ModeCase {
  std::string name;
  uint8_t mode;
  bool multi;
  uint8_t direction;
  int steps;
  size_t light;
  uint32_t expected;
};

TEST(KeyboardEffectsTest, ModeColoursAfterSteps) {
  // Of(255, 45) = 255*45/256 = 44.
  const uint8_t s45 = Of(kTop, 45);  // short curve entry 8
  // clang-format off
  const std::vector<ModeCase> cases = {
      {"column wave, wheel, column 1", 1, true, 1, 1, 0, PackLightColor(Wheel(8), kTop)},
      {"column wave, wheel, column 14", 1, true, 1, 1, 34, PackLightColor(Wheel(99), kTop)},
      {"column wave, wheel, extra keys", 1, true, 1, 1, 120, PackLightColor(Wheel(1), kTop)},
      {"column wave, off the map", 1, true, 1, 1, 16, 0},
      {"column wave, one colour", 1, false, 1, 1, 0, PackLightColor(kColor, s45)},
      {"second wave, wheel", 2, true, 1, 1, 0, PackLightColor(Wheel(3), kTop)},
      {"second wave, one colour", 2, false, 1, 1, 0, PackLightColor(kColor, Of(kTop, 10))},
      {"key order, wheel, first", 3, true, 1, 1, 34, PackLightColor(Wheel(1), kTop)},
      {"key order, wheel, 14th", 3, true, 1, 1, 0, PackLightColor(Wheel(66), kTop)},
      {"key order, one colour", 3, false, 1, 1, 34, PackLightColor(kColor, Of(kTop, 24))},
      {"spectrum", 4, false, 1, 3, 7, PackLightColor(Wheel(3), kTop)},
      {"spectrum backwards from 191", 4, false, 0, 1, 7, PackLightColor(Wheel(191), kTop)},
      {"breathing", 5, false, 1, 10, 7, PackLightColor(kColor, Of(kTop, 10))},
      {"static", 6, false, 1, 1, 9, PackLightColor(kColor, kTop)},
      {"per-key rainbow, key 0", 11, false, 1, 1, 0, PackLightColor(Wheel(1), kTop)},
      {"per-key rainbow, key 5", 11, false, 1, 1, 5, PackLightColor(Wheel(166), kTop)},
      {"per-key rainbow, key 6 (+97)", 11, false, 1, 1, 6, PackLightColor(Wheel(7), kTop)},
      {"row colours, row 1", 12, false, 1, 1, 0, PackLightColor(Wheel(25), kTop)},
      {"row colours, row 5", 12, false, 1, 1, 105, PackLightColor(Wheel(121), kTop)},
      {"centre waves, row 1 at step 3", 13, false, 1, 3, 27, PackLightColor(kColor, Of(kTop, 255))},
      {"centre waves, faded twice", 13, false, 1, 5, 27, PackLightColor(kColor, Of(kTop, 175))},
      {"corner waves, top left", 16, false, 1, 2, 0, PackLightColor(kColor, Of(kTop, 255))},
      {"corner waves, bottom right", 16, false, 1, 2, 112, PackLightColor(kColor, Of(kTop, 255))},
      {"corner waves, off the key order", 16, false, 1, 2, 120, 0},
      {"row spectrum, row 2", 18, false, 1, 1, 42, PackLightColor(Wheel(15), kTop)},
      {"running light, start", 21, false, 1, 1, 120, PackLightColor(kColor, Of(kTop, 254))},
      {"running light, trail", 21, false, 1, 2, 120, PackLightColor(kColor, Of(kTop, 214))},
      {"running light, point", 21, false, 1, 2, 0, PackLightColor(kColor, Of(kTop, 254))},
      {"sweep, first band lit", 24, false, 1, 4, 120, PackLightColor(kColor, Of(kTop, 255))},
      {"sweep, fading by 5", 24, false, 1, 6, 120, PackLightColor(kColor, Of(kTop, 250))},
      {"sweep, wheel index +3", 24, true, 1, 6, 120, PackLightColor(Wheel(3), kTop)},
      {"breathing cycle", 26, false, 1, 60, 3, PackLightColor(kFixedColors[0], Of(kTop, kBreathingCurve[60]))},
      {"off", 28, false, 1, 1, 3, 0},
  };
  // clang-format on
  for (const ModeCase& c : cases) {
    // Every case shares one EXPECT, so the trace name identifies which row failed.
    SCOPED_TRACE(c.name);
    Engine e(c.mode);
    // multiColor and direction are set after the constructor's ResetEffectState and take effect
    // from the first step.
    e.p.multiColor = c.multi;
    e.p.direction = c.direction;
    e.Step(c.steps);
    EXPECT_EQ(e.lights[c.light], c.expected);
  }
}

TEST(KeyboardEffectsTest, FixedColourCustomColoursAndTwinkle) {
  // Sub-effects 1, 2 and 3 pick wheel entries 25, 70 and 95. Both 0 and the out-of-range 255 give
  // 174.
  for (auto [sub, entry] : {std::pair{1, 25}, {2, 70}, {3, 95}, {0, 174}, {255, 174}}) {
    Engine e(17);
    e.p.subEffect = static_cast<uint8_t>(sub);
    // Brightness level 2 packs as 135. Elsewhere, level 1 packs as 80 and level 3 as 195.
    e.p.brightness = 2;
    e.Step(1);
    EXPECT_EQ(e.lights[40], PackLightColor(Wheel(entry), 135)) << "sub-effect " << sub;
  }

  // Mode 20 keeps the colour bytes already in the buffer and rewrites only the brightness: {1,2,3}
  // at 0 becomes {1,2,3} at 80.
  Engine custom(20);
  custom.lights[5] = PackLightColor({1, 2, 3}, 0);
  custom.p.brightness = 1;
  custom.Step(1);
  EXPECT_EQ(custom.lights[5], PackLightColor({1, 2, 3}, 80)) << "only the brightness byte";

  Engine twinkle(10);
  twinkle.p.multiColor = true;
  twinkle.Script({1, 40, 1, 40, 1, 40, 1, 40, 1, 40, 1, 40});  // pick 1 (light 0), colour 40
  twinkle.Step(1);
  EXPECT_EQ(twinkle.lights[0], PackLightColor(Wheel(40), Of(kTop, 255)));
  twinkle.Step(1);  // the next picks all fall on pick 0 (light 120)
  // A twinkle that is not renewed fades by 40 per step, from 255 to 215.
  EXPECT_EQ(twinkle.lights[0], PackLightColor(Wheel(40), Of(kTop, 215)));
  EXPECT_EQ(twinkle.lights[120], PackLightColor(Wheel(0), Of(kTop, 255)));
}

// With lastBlink at 0 and speed 4, the flip comes at exactly 1400 ms, not 1399. At speed 0 it
// takes 5600 ms, measured from the previous flip at 1400. The first state shown is dark.
TEST(KeyboardEffectsTest, BlinkFlipsByTime) {
  Engine e(23);
  e.p.multiColor = true;
  e.s.lastBlink = At(0);
  StepLightMode(e.s, e.p, At(1399), e.lights);
  EXPECT_EQ(e.lights[0], 0u);
  StepLightMode(e.s, e.p, At(1400), e.lights);
  EXPECT_EQ(e.lights[0], PackLightColor(Wheel(16), kTop));
  e.p.speed = 0;
  StepLightMode(e.s, e.p, At(1400 + 5599), e.lights);
  EXPECT_NE(e.lights[0], 0u);
  StepLightMode(e.s, e.p, At(1400 + 5600), e.lights);
  EXPECT_EQ(e.lights[0], 0u);
}

// The colour index also advances on the flip to dark. Lit phases therefore show kFixedColors[1],
// then kFixedColors[3], skipping 2.
TEST(KeyboardEffectsTest, BlinkCycleTakesTheNextFixedColourAtEachFlip) {
  Engine e(27);
  e.s.lastBlink = At(0);
  StepLightMode(e.s, e.p, At(1400), e.lights);
  EXPECT_EQ(e.lights[0], PackLightColor(kFixedColors[1], kTop));
  StepLightMode(e.s, e.p, At(2800), e.lights);
  EXPECT_EQ(e.lights[0], 0u);
  StepLightMode(e.s, e.p, At(4200), e.lights);
  EXPECT_EQ(e.lights[0], PackLightColor(kFixedColors[3], kTop));
}

// Mode 14 draws its start keys from the scripted random numbers. Once the script is spent, every
// draw returns 0, so the next ripple starts at pick 0, light 120.
TEST(KeyboardEffectsTest, RandomRipplesStartAtPickedKeys) {
  Engine e(14);
  e.Script({1});  // pick 1: Esc
  e.Step(1);
  EXPECT_EQ(e.lights[0], PackLightColor(kColor, Of(kTop, 255)));
  e.Step(1);
  EXPECT_EQ(e.lights[22], PackLightColor(kColor, Of(kTop, 255))) << "spreading as in mode 8";
  e.Step(7);  // eight steps after the first, the next starts, at pick 0
  EXPECT_EQ(e.s.intensity[120], 255);
}

TEST(KeyboardEffectsTest, RandomBreathingRestartsWithANewColour) {
  Engine e(15);
  // The two values feed the first draws. Once they run out, every later draw returns 0.
  e.Script({0, 7});  // every key starts at phase 0; the first key's colour 7, the rest 0
  e.Step(30);
  EXPECT_EQ(e.lights[34], PackLightColor(Wheel(7), Of(kTop, kBreathingCurve[40])));
  e.Script({50});
  e.Step(66);  // phase 192: a new breath, a new colour
  // When a breath restarts, keyStep goes back to 0 and colorIndex takes the next random value, 50.
  EXPECT_EQ(e.s.keyStep[34], 0);
  EXPECT_EQ(e.s.colorIndex[34], 50);

  // Mode 22 advances one breathing-curve entry per step. After the same 30 steps it sits at entry
  // 20, while mode 15 reached entry 40.
  Engine slow(22);
  slow.Script({0, 7});
  slow.Step(30);  // one phase entry per step
  EXPECT_EQ(slow.lights[34], PackLightColor(Wheel(7), Of(kTop, kBreathingCurve[20])));
}

// ---- the loop ---------------------------------------------------------------------------------

struct IntervalCase {
  uint8_t mode;
  uint8_t speed;
  uint32_t steps;  // in 1600 ms: 100 ticks, the first pass steps at once
};

// With 16 ms ticks, a mode that steps every k ticks makes ceil(100/k) steps. For example, speed 2
// of mode 4 steps every 3 ticks, on ticks 0, 3, … 99, giving 34 steps. Mode 30 at speeds 1 to 4
// steps on all 1600 passes, matching its zero intervals. Mode 29 makes 50 steps at both speed 0
// and speed 4.
TEST(KeyboardEffectsTest, StepIntervalsCountTicks) {
  const std::vector<IntervalCase> cases = {
      {4, 4, 100},  {4, 0, 20},    {4, 2, 34},    {16, 4, 25}, {18, 0, 25},
      {30, 0, 100}, {30, 1, 1600}, {30, 4, 1600}, {29, 4, 50}, {29, 0, 50},
  };
  for (const IntervalCase& c : cases) {
    Engine e(c.mode);
    e.p.speed = c.speed;
    e.PassUntil(1600);
    EXPECT_EQ(e.s.steps, c.steps) << "mode " << int{c.mode} << " speed " << int{c.speed};
  }
}

// At speed 0, mode 6 steps every fifth tick. Changing the colour at pass 20 still redraws on that
// same pass.
TEST(KeyboardEffectsTest, ChangedSettingsAndModesStepAtOnce) {
  Engine e(6);
  e.p.speed = 0;
  e.PassUntil(20);
  EXPECT_EQ(e.lights[0], PackLightColor(kColor, kTop));
  e.p.color = {1, 1, 1};
  e.PassUntil(21);
  EXPECT_EQ(e.lights[0], PackLightColor({1, 1, 1}, kTop)) << "not five ticks later";

  // Nonzero values are planted so that the reset on a mode change can be seen.
  e.s.intensity[3] = 90;
  e.s.masks[0][4] = 2;
  e.p.mode = 8;
  e.PassUntil(22);
  EXPECT_EQ(e.s.activeMode, 8);
  EXPECT_EQ(e.s.intensity[3], 0) << "a new mode starts from nothing";
  EXPECT_EQ(e.s.masks[0][4], 0);
}

// ---- reactive effects -------------------------------------------------------------------------

TEST(KeyboardEffectsTest, GlowRisesWhileHeldAndFallsByFive) {
  Engine e(7);
  e.p.multiColor = true;
  e.Script({5});
  // Pressing a key sets its intensity to 255 at once. The colour, 5, is taken from the random
  // script at the press.
  e.Key(0, true);
  EXPECT_EQ(e.s.intensity[0], 255);
  e.Step(3);
  EXPECT_EQ(e.lights[0], PackLightColor(Wheel(5), Of(kTop, 255)));
  e.Key(0, false);
  e.Step(1);
  EXPECT_EQ(e.lights[0], PackLightColor(Wheel(5), Of(kTop, 250)));
  // After release, intensity falls by 5 per step: 255/5 = 51 steps, counting the one above, bring
  // it to 0. The key then returns to kGlowIdle.
  e.Step(50);
  EXPECT_EQ(e.s.intensity[0], 0);
  EXPECT_EQ(e.s.keyStep[0], kGlowIdle);

  // A risen key that is let go early starts from where it is.
  e.s.intensity[42] = 30;
  e.s.keyStep[42] = kGlowRising;
  e.Step(2);
  // Two steps take a rising key from 30 to 60.
  EXPECT_EQ(e.s.intensity[42], 60);
}

TEST(KeyboardEffectsTest, GlowWithNeighbours) {
  Engine e(25);
  e.Key(66, true);  // D: column 4, row 3
  // The listed lights lie within two steps of D, counting rows and columns together. Each one gets
  // 60 and starts rising.
  for (uint8_t n : {45, 86, 65, 67, 24, 44, 46, 85, 87, 64, 68}) {
    EXPECT_EQ(e.s.intensity[n], 60) << int{n};
    EXPECT_EQ(e.s.keyStep[n], kGlowRising) << int{n};
  }
  EXPECT_EQ(e.s.intensity[69], 0) << "three columns away";
  EXPECT_EQ(e.s.intensity[25], 0) << "two rows up and one column over";
  e.Key(66, false);
  EXPECT_EQ(e.s.keyStep[66], kGlowFalling);
  // On release, lights one step from D lose 15 and lights two steps away lose 90, clamped at 0.
  EXPECT_EQ(e.s.intensity[67], 45) << "next to the key: -15";
  EXPECT_EQ(e.s.intensity[68], 0) << "further: -90, not below 0";

  Engine two(25);
  two.Key(66, true);
  two.Key(68, true);  // G, two columns to the right
  // Light 67 sits between D and G, so it takes 60 from each, 120 in all.
  EXPECT_EQ(two.s.intensity[67], 120);
  EXPECT_EQ(two.s.intensity[66], 255);
  two.Key(66, false);
  EXPECT_EQ(two.s.keyStep[66], kGlowRising) << "G is held next to it";
  EXPECT_EQ(two.s.intensity[67], 120) << "G is held next to it";
  EXPECT_EQ(two.s.keyStep[65], kGlowFalling);
  EXPECT_EQ(two.s.intensity[65], 45);
}

TEST(KeyboardEffectsTest, RippleCrossesTheBoard) {
  Engine e(8);
  e.Key(0, true);  // Esc: column 1, row 1
  e.Step(1);
  EXPECT_EQ(e.s.intensity[0], 255);
  // In masks[k][c], bit r marks row r of column c (the O key, column 10 row 2, appears later as
  // 1<<2). A press at column 1 leaves nothing in the leftward masks.
  for (const auto& left : e.s.masks[0]) EXPECT_EQ(left, 0) << "left the map on the left";
  e.Step(1);
  // A lit light loses 40 per step, from 255 to 215. The wave moves one row and one column per
  // step.
  EXPECT_EQ(e.s.intensity[0], 215);
  EXPECT_EQ(e.s.intensity[42], 255) << "one row down";
  EXPECT_EQ(e.s.intensity[22], 255) << "one column right";
  EXPECT_EQ(e.s.colorIndex[0], 14) << "7 wheel entries per step";
  e.Step(11);
  // The rightward wave reaches column 14 after 13 steps and lights key 34 on the next step.
  EXPECT_EQ(e.s.masks[1][14], 1 << 1) << "column 14 after 13 steps";
  EXPECT_EQ(e.s.intensity[34], 0);
  e.Step(1);
  EXPECT_EQ(e.s.intensity[34], 255);
  e.Key(200, true);  // no such key
  e.Key(16, true);   // no place on the map
  // Key numbers past the light array, and lights with no place on the map, start nothing. After 30
  // more steps everything has faded to 0.
  e.Step(30);
  for (uint8_t v : e.s.intensity) EXPECT_EQ(v, 0);
}

TEST(KeyboardEffectsTest, FlashLightsThePressedKeyOnce) {
  Engine e(9);
  e.Key(42, true);
  e.Key(42, false);
  e.Step(1);
  EXPECT_EQ(e.lights[42], PackLightColor(kColor, Of(kTop, 255)));
  // Unlit lights still carry the colour, packed at brightness 0 rather than as a zero word.
  EXPECT_EQ(e.lights[0], PackLightColor(kColor, 0));
  e.Step(1);
  EXPECT_EQ(e.lights[42], PackLightColor(kColor, Of(kTop, 215)));

  Engine still(4);
  still.Key(42, true);
  for (uint8_t v : still.s.intensity) EXPECT_EQ(v, 0) << "only the reactive modes take keys";
}

// ---- audio ------------------------------------------------------------------------------------

TEST(KeyboardEffectsTest, AudioColumnMeters) {
  Engine e(29);
  // Fields: audio mode 0, background {1,2,3}, foreground {10,20,30}. Band c drives column c, and a
  // lower level v' means a taller bar. Level 0 fills rows 1 to 5, and level 300 lights rows 4 and
  // 5.
  e.s.audio = AudioLightSettings{0, 1, 2, 3, 10, 20, 30, 0, 0};
  std::vector<int32_t> bands(25, 0);
  bands[1] = 2000;  // column 1: v' 0, the bar from row 1
  bands[3] = 1000;  // column 3: v' 300, rows 4 and 5
  TakeAudioBands(e.s, e.p, bands);
  e.Step(1);
  const uint32_t foreground = PackLightColor({10, 20, 30}, Of(kTop, 255));
  const uint32_t background = PackLightColor({1, 2, 3}, kTop);
  for (uint8_t light : {0, 42, 63, 84, 105}) EXPECT_EQ(e.lights[light], foreground);
  for (uint8_t light : {22, 43, 64, 102, 106}) EXPECT_EQ(e.lights[light], background);
  for (uint8_t light : {85, 107}) EXPECT_EQ(e.lights[light], foreground);
  for (uint8_t light : {23, 44, 65}) EXPECT_EQ(e.lights[light], background);
  bands[1] = 0;
  TakeAudioBands(e.s, e.p, bands);
  e.Step(1);
  // After the band drops, the bar fades by 20 per step, from 255 to 235. Twelve more steps take it
  // below 10, and it shows the background.
  EXPECT_EQ(e.lights[0], PackLightColor({10, 20, 30}, Of(kTop, 235))) << "fading";
  e.Step(12);
  EXPECT_EQ(e.lights[0], background) << "faded below 10";
}

// The level meters light nothing at silence and more as the sound grows; a band past the top
// of the scale reads as the loudest, never as quieter than it.
TEST(KeyboardEffectsTest, AudioLevelMetersGrowWithTheSound) {
  const uint32_t foreground = PackLightColor({10, 20, 30}, Of(kTop, 255));
  // Each call builds a fresh engine and sets all 25 bands to the same value. It counts lights that
  // exactly match the full foreground.
  const auto litAt = [&](uint8_t audioMode, int32_t band) {
    Engine e(29);
    e.s.audio = AudioLightSettings{audioMode, 1, 2, 3, 10, 20, 30, 0, 0};
    TakeAudioBands(e.s, e.p, std::vector<int32_t>(25, band));
    e.Step(1);
    return std::count(e.lights.begin(), e.lights.end(), foreground);
  };
  for (uint8_t mode : {1, 3, 5, 6}) {
    SCOPED_TRACE("audio mode " + std::to_string(mode));
    EXPECT_EQ(litAt(mode, 0), 0) << "silence";
    EXPECT_GT(litAt(mode, 500), 0);
    EXPECT_GT(litAt(mode, 2000), litAt(mode, 500));
    EXPECT_GE(litAt(mode, 5000), litAt(mode, 2000));
    EXPECT_GE(litAt(mode, INT_MAX), litAt(mode, 2000));
  }
  struct Level {
    int64_t band;
    int32_t level;
  };
  // band is int64_t, so −5 and INT_MAX reach AudioLevelOf unchanged. The checked points lie on 600
  // − 0.3·band, clamped to the range 0 to 600.
  for (const Level c : {Level{-5, 600}, Level{0, 600}, Level{1000, 300}, Level{2000, 0},
                        Level{2004, 0}, Level{INT_MAX, 0}}) {
    EXPECT_EQ(AudioLevelOf(c.band), c.level) << c.band;
  }
}

TEST(KeyboardEffectsTest, AudioTriggerStartsRipplesOnlyInAudioModeTwo) {
  Engine e(29);
  e.s.audio.audioMode = 2;
  const std::vector<int32_t> loud(25, 2000);  // each set adds 25
  // Two loud sets leave a total of 50. The third brings it to 75, passing 71, which resets the
  // total and starts a ripple.
  TakeAudioBands(e.s, e.p, loud);
  TakeAudioBands(e.s, e.p, loud);
  EXPECT_EQ(e.s.audioTotal, 50u);
  EXPECT_EQ(e.s.masks[0][10], 0);
  TakeAudioBands(e.s, e.p, loud);
  EXPECT_EQ(e.s.audioTotal, 0u) << "71 reached: restarts";
  EXPECT_EQ(e.s.masks[0][10], 1 << 2) << "a ripple at the O key";
  // The foreground colour is changed after the ripple started, and the step still draws the new
  // red. The colour is read when the light is drawn.
  e.s.audio.fgColorR = 99;
  e.Step(1);
  EXPECT_EQ(e.lights[51], PackLightColor({99, 0, 0}, Of(kTop, 255)));

  Engine louder(29);
  louder.s.audio.audioMode = 2;
  TakeAudioBands(louder.s, louder.p, std::vector<int32_t>(25, 9000));
  EXPECT_EQ(louder.s.audioTotal, 25u) << "past the top counts as the loudest";

  const std::vector<int32_t> silent(25, 0);
  Engine quiet(29);
  quiet.s.audio.audioMode = 2;
  TakeAudioBands(quiet.s, quiet.p, silent);
  EXPECT_EQ(quiet.s.audioTotal, 0u);

  Engine other(7);
  other.s.audio.audioMode = 2;
  TakeAudioBands(other.s, other.p, loud);
  EXPECT_EQ(other.s.audioTotal, 0u);
  EXPECT_EQ(other.s.audioBands[0], 2000) << "the values are kept in any mode";
}

// The first three values are clamped to 0–255: 300 becomes 255 and −5 becomes 0. Brightness level
// 3 packs as 195.
TEST(KeyboardEffectsTest, ExternalColourTakesTheFirstThreeValues) {
  Engine e(30);
  e.p.brightness = 3;
  e.s.audioColors = {300, 20, -5, 9, 9, 9};
  e.Step(1);
  EXPECT_EQ(e.lights[0], PackLightColor({255, 20, 0}, 195));
}

// ---- user sequence and area lights -------------------------------------------------------------

LightEffectStep StaticStep(Rgb c, uint32_t ms) {
  LightEffectStep s;
  s.mode = 1;
  s.brightness = 4;
  s.red = c.red;
  s.green = c.green;
  s.blue = c.blue;
  s.timeMs = ms;
  return s;
}

TEST(KeyboardEffectsTest, UserSequence) {
  Engine none(0);
  // The fill shows that an empty sequence actively clears every light rather than leaving it
  // untouched.
  std::fill(none.lights.begin(), none.lights.end(), 0x12345678u);
  none.PassUntil(5);
  for (uint32_t v : none.lights) EXPECT_EQ(v, 0u) << "no steps: off";

  Engine e(31);
  SetUserSteps(e.s, {StaticStep({255, 0, 0}, 100), StaticStep({0, 255, 0}, 100)});
  e.PassUntil(28);
  EXPECT_EQ(e.lights[3], PackLightColor({255, 0, 0}, kTop)) << "drawn on the 28th pass";
  // Each step lasts its timeMs: the second step shows by 150 ms, and the sequence returns to the
  // first step by 250 ms.
  e.PassUntil(150);
  EXPECT_EQ(e.lights[3], PackLightColor({0, 255, 0}, kTop)) << "\"Time\" passed: next step";
  e.PassUntil(250);
  EXPECT_EQ(e.lights[3], PackLightColor({255, 0, 0}, kTop)) << "then the first again";

  // A step in mode 2 blinks: it is lit on the first pass and dark by 1400 ms, the same period as
  // mode 23 at speed 4.
  LightEffectStep blink = StaticStep({0, 0, 255}, 10000);
  blink.mode = 2;
  blink.speed = 4;
  Engine b(19);
  SetUserSteps(b.s, {blink});
  b.PassUntil(1);
  EXPECT_EQ(b.lights[3], PackLightColor({0, 0, 255}, kTop));
  b.PassUntil(1401);
  EXPECT_EQ(b.lights[3], 0u);

  LightEffectStep cycle = StaticStep({}, 10000);
  cycle.mode = 5;
  cycle.speed = 4;
  Engine c(40);
  SetUserSteps(c.s, {cycle});
  c.PassUntil(10);
  EXPECT_EQ(c.lights[3], PackLightColor(Wheel(9), kTop)) << "one draw per pass at speed 4";
}

TEST(KeyboardEffectsTest, AreaLightsDrawOverTheEffect) {
  Engine e(6);
  // The list may be longer than the light array. An entry's first field is its mode, and entry 7
  // uses mode 0, which breathes.
  std::vector<LightListEntry> area(kEffectLightCount + 20);
  area[5] = LightListEntry{1, 4, 0, 0, 0, 1, 2, 3, 1};
  area[6] = LightListEntry{1, 4, 0, 0, 0, 9, 9, 9, 0};  // not valid: not drawn
  area[7] = LightListEntry{0, 4, 4, 1, 0, 50, 60, 70, 1};
  SetAreaLightList(e.s, area);
  // Static mode 6 counts as moving once an area light breathes.
  EXPECT_FALSE(EffectModeIsStill(e.s, 6)) << "a breathing area light moves";
  e.PassUntil(16 * 3);
  EXPECT_EQ(e.lights[5], PackLightColor({1, 2, 3}, kTop));
  EXPECT_EQ(e.lights[6], PackLightColor(kColor, kTop));
  // Three ticks (the first pass starts one) at speed level 4: the phase is 15.
  EXPECT_EQ(e.lights[7], PackLightColor({50, 60, 70}, Of(kTop, kBreathingCurve[15])));
}

TEST(KeyboardEffectsTest, StillModes) {
  KeyboardEffectState s;
  // Modes 6, 17, 20 and 28 are still. Mode 0 is still only while its sequence is empty.
  for (uint8_t mode : {6, 17, 20, 28}) EXPECT_TRUE(EffectModeIsStill(s, mode)) << int{mode};
  for (uint8_t mode : {1, 4, 7, 23, 29, 30}) EXPECT_FALSE(EffectModeIsStill(s, mode)) << int{mode};
  EXPECT_TRUE(EffectModeIsStill(s, 0)) << "an empty sequence is off";
  SetUserSteps(s, {StaticStep({1, 1, 1}, 10)});
  EXPECT_FALSE(EffectModeIsStill(s, 0));
}

// ---- hostile values ---------------------------------------------------------------------------

TEST(KeyboardEffectsTest, HostileValuesReadNothingOutsideTheTables) {
  // Every mode from 0 to 40 runs with out-of-range speeds, brightness, indices, phases, band
  // values and key numbers. Light buffers of 0, 5, exact and 300 entries are tried. Only mode 6's
  // output is checked, so the test mainly catches crashes and out-of-range reads.
  LightEffectStep wild;
  wild.mode = 200;
  wild.brightness = 200;
  wild.speed = 200;
  wild.direction = 9;
  wild.multiColor = 7;
  LightEffectStep wave = wild;
  wave.mode = 4;
  LightEffectStep breath = wild;
  breath.mode = 0;
  const std::vector<int32_t> bands = {INT_MAX, INT_MIN, -1, 2001, 4000000, INT_MAX};
  for (int mode = 0; mode <= 40; ++mode) {
    for (size_t size : {size_t{0}, size_t{5}, kEffectLightCount, size_t{300}}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + ", " + std::to_string(size) + " lights");
      Engine e(static_cast<uint8_t>(mode));
      e.lights.assign(size, 0xFFFFFFFFu);
      e.p = EffectParams{static_cast<uint8_t>(mode), 200, 200, 7, true, {1, 2, 3}, 255};
      e.s.phase = 250;
      e.s.color = 250;
      e.s.colorIndex.fill(255);
      e.s.keyStep.fill(255);
      e.s.userStep = 99;
      e.s.audioBandOffset = 200;
      // Audio modes cycle through 0 to 6, and every eighth engine mode gets 200.
      e.s.audio.audioMode = static_cast<uint8_t>(mode % 8 == 7 ? 200 : mode % 8);
      e.s.audio.sevenColorFlags = 1;
      e.s.audioColors = {INT_MIN, INT_MAX, 128, 0, 0, 0};
      SetUserSteps(e.s, {wild, wave, breath});
      std::vector<LightListEntry> area(3, LightListEntry{200, 200, 200, 200, 1, 1, 1, 1, 1});
      area[1].mode = 0;
      area[2].mode = 4;
      SetAreaLightList(e.s, area);
      e.s.area[0].phase = 255;
      e.s.area[1].phase = 255;
      e.s.area[1].colorIndex = 255;
      TakeAudioBands(e.s, e.p, bands);
      e.Key(63, true);
      // 169 and 170 are key numbers well past the light array.
      e.Key(169, true);
      e.Key(170, true);
      e.PassUntil(400);
      e.Key(63, false);
      e.PassUntil(500);
      if (size > 0 && mode == 6) {
        EXPECT_EQ(e.lights[4], PackLightColor({1, 2, 3}, kTop)) << "levels read as the top one";
      }
    }
  }
  // Index 193 lands on entry 1, consistent with a 192-entry wheel taken modulo. A breathing phase
  // past the curve reads its entry 127.
  EXPECT_EQ(WheelColor(193), kColorWheel[1]);
  EXPECT_EQ(BreathingValue(250), kBreathingCurve[127]);
}

}  // namespace
}  // namespace qv
