// The engine's loop, the steps of the built-in light modes and the reactive effects. The user
// sequence, the area lights and the audio effects are in keyboard_effect_sequences.cpp.
#include "devices/keyboard_effects.h"

#include <algorithm>

#include "devices/keyboard_effects_draw.h"

namespace qv {

namespace effects {

namespace {
// Bits 0..5 are the map's rows; bit 6 is a row below the map where the bottom wave source sits.
// The down mask is cut to these seven bits, so a wave moving down keeps bit 6 for one move and
// loses it on the next.
constexpr uint8_t kMaskRows = 0x7F;  // rows 0..6: the lit rows and the two wave sources
// Each value indexes one of the four arrays in s.masks, and each array holds one byte per column.
enum Mask { kLeft = 0, kRight = 1, kUp = 2, kDown = 3 };
}  // namespace

// One fade step of a key's intensity; mode 0 fades the middle band faster.
uint8_t Decayed(uint8_t v, unsigned mode) {
  // The fade is steeper at high intensities. For example, 255 becomes 215, 175, 135, 95, 65 and
  // then 35; 35 drops by 15 in mode 0 and by 10 otherwise; values from 1 to 16 then fall by one
  // per step until they reach 0.
  if (v >= 128) return v - 40;
  if (v >= 64) return v - 30;
  if (v >= 32) return v - (mode == 0 ? 15 : 10);
  if (v >= 17) return v - 8;
  if (v >= 1) return v - 1;
  return 0;
}

// Every one of the 170 lights fades, whether or not it is drawn or sits on the map.
void DecayAll(KeyboardEffectState& s, unsigned mode) {
  for (uint8_t& v : s.intensity) v = Decayed(v, mode);
}

// These are the row bits where any of the four moving waves is in this column now.
uint8_t MasksAt(const KeyboardEffectState& s, size_t column) {
  return s.masks[kLeft][column] | s.masks[kRight][column] | s.masks[kUp][column] |
         s.masks[kDown][column];
}

// Every light under a set bit lights fully; with multi-colour it takes a random wheel colour.
void DrawMasks(KeyboardEffectState& s, bool multiColor) {
  // Only rows 0..5 are read, so the source bit 6 is never drawn itself. Places holding kNoLight
  // are skipped even when their bit is set.
  for (size_t c = 0; c < kMapColumns; ++c) {
    const uint8_t bits = MasksAt(s, c);
    if (bits == 0) continue;
    for (size_t r = 0; r < kMapRows; ++r) {
      const uint8_t light = kEffectColumnMap[c][r];
      if ((bits & (1u << r)) == 0 || light == kNoLight) continue;
      s.intensity[light] = 255;
      if (multiColor) s.colorIndex[light] = RandomWheelIndex(s);
    }
  }
}

// Left and right by a column, up and down by a row. The extra keys of column 0 stand apart
// from the key block: a wave leaving column 1 leaves the map.
void MoveMasks(KeyboardEffectState& s) {
  auto& left = s.masks[kLeft];
  auto& right = s.masks[kRight];
  // Column 0 is always cleared instead of taking column 1's byte, so a leftward wave never enters
  // the extra keys. The last column is emptied because nothing lies to its right.
  for (size_t c = 0; c + 1 < kMapColumns; ++c) left[c] = c == 0 ? 0 : left[c + 1];
  left[kMapColumns - 1] = 0;
  // This loop walks from the right end back, so each column takes its left neighbour's old byte
  // before that byte is overwritten.
  for (size_t c = kMapColumns - 1; c > 0; --c) right[c] = right[c - 1];
  right[0] = 0;
  // Bit 0 drops out and the bottom source in bit 6 moves onto row 5.
  for (uint8_t& m : s.masks[kUp]) m = static_cast<uint8_t>(m >> 1);
  // The top source in bit 0 moves down through the rows. A bit leaving bit 6 is lost once the
  // result is cut to seven bits.
  for (uint8_t& m : s.masks[kDown]) m = static_cast<uint8_t>((m << 1) & kMaskRows);
}

// Setting the same bits in all four masks makes one point send waves left, right, up and down at
// once.
void SetSource(KeyboardEffectState& s, size_t column, uint8_t bits) {
  for (auto& mask : s.masks) mask[column] |= bits;
}

}  // namespace effects

using effects::DecayAll;
using effects::Decayed;
using effects::DrawMasks;
using effects::Fill;
using effects::LightsDrawn;
using effects::MasksAt;
using effects::MoveMasks;
using effects::Pack;
using effects::Put;
using effects::RandomWheelIndex;
using effects::Scaled;
using effects::SetSource;
using effects::WheelStep;

namespace {

constexpr uint8_t kBreathingPeriod = kBreathingCurveSize;
constexpr uint8_t kWheelPeriod = kWheelSize;
constexpr uint8_t kShortPeriod = kShortCurveSize;
constexpr uint8_t kBreathingColorStep = 16;
constexpr uint8_t kBlinkPhaseStep = 16;
constexpr uint8_t kRippleColorStep = 7;
constexpr uint8_t kGlowRise = 15;
constexpr uint8_t kGlowFall = 5;
constexpr uint8_t kNeighbourLift = 60;
constexpr uint8_t kDirectNeighbourDrop = 15;
constexpr uint8_t kOtherNeighbourDrop = 90;
// Twinkle makes six random picks per step. The same light can be picked more than once.
constexpr int kTwinklesPerStep = 6;
// In mode 14 a random ripple starts on every eighth step, counted from step 0.
constexpr uint32_t kRandomRippleEvery = 8;
constexpr uint8_t kRunningLightIntensity = 254;
constexpr uint8_t kSweepFade = 5;
constexpr uint8_t kSweepColorStep = 3;
constexpr uint8_t kWaveCenterColumn = 7;
// Row 0 of the map is empty, so this source is never drawn. It lights rows only after the down
// mask has moved it.
constexpr uint8_t kTopSource = 1 << 0;
constexpr uint8_t kBottomSource = 1 << 6;

Rgb SettingsColor(const EffectParams& p) {
  return p.color;
}

uint8_t Level(const EffectParams& p) {
  return BrightnessLevelValue(p.brightness);
}

// Each key at its own colour (multi-colour) or the settings colour, at level × intensity.
void ShowKeys(const KeyboardEffectState& s, const EffectParams& p, EffectLights lights) {
  const uint8_t level = Level(p);
  for (size_t i = 0; i < LightsDrawn(lights); ++i) {
    const Rgb c = p.multiColor ? WheelColor(s.colorIndex[i]) : SettingsColor(p);
    lights[i] = Pack(c, Scaled(level, s.intensity[i]));
  }
}

// Lights not in the key order stay at 0 from the Fill. The walk stops at the first kNoLight.
void ShowKeyOrder(const KeyboardEffectState& s, const EffectParams& p, EffectLights lights) {
  Fill(lights, 0);
  const uint8_t level = Level(p);
  for (uint8_t light : kKeyOrder) {
    if (light == kNoLight) break;
    const Rgb c = p.multiColor ? WheelColor(s.colorIndex[light]) : SettingsColor(p);
    Put(lights, light, Pack(c, Scaled(level, s.intensity[light])));
  }
}

// This draws modes 1 and 2, where `second` is true for mode 2. All lights of one column share one
// entry, offset from the column before. For example, at phase 10 in multi-colour mode 1, column 3
// takes wheel entry 10 + 7×3 = 31. The phase wraps at the wheel's size in multi-colour and at 96
// otherwise.
void ColumnWave(KeyboardEffectState& s, const EffectParams& p, EffectLights lights) {
  const bool second = p.mode != kModeColumnWave;
  const uint8_t level = Level(p);
  Fill(lights, 0);
  s.phase = StepPhase(p.direction, p.multiColor ? kWheelPeriod : kShortPeriod, s.phase, 1);
  for (size_t c = 0; c < kMapColumns; ++c) {
    uint32_t entry;
    if (p.multiColor) {
      entry = Pack(WheelColor(s.phase + (second ? 2 : 7) * c), level);
    } else if (second) {
      entry = Pack(SettingsColor(p), Scaled(level, kSecondBreathingCurve[(s.phase + c) % 96]));
    } else {
      entry = Pack(SettingsColor(p), Scaled(level, ShortCurveValue(s.phase + 7 * c)));
    }
    for (uint8_t light : kEffectColumnMap[c]) {
      if (light != kNoLight) Put(lights, light, entry);
    }
  }
}

void KeyOrderSpectrum(KeyboardEffectState& s, const EffectParams& p, EffectLights lights) {
  const uint8_t level = Level(p);
  Fill(lights, 0);
  s.phase = StepPhase(p.direction, p.multiColor ? kWheelPeriod : kShortPeriod, s.phase, 1);
  // Key n of the order sits 5×n places further along the wheel or the curve. At phase 0, key 4
  // reads entry 20.
  for (size_t n = 0; n < kKeyOrder.size() && kKeyOrder[n] != kNoLight; ++n) {
    const unsigned at = s.phase + 5 * static_cast<unsigned>(n);
    Put(lights, kKeyOrder[n],
        p.multiColor ? Pack(WheelColor(at), level)
                     : Pack(SettingsColor(p), Scaled(level, ShortCurveValue(at))));
  }
}

// The phase runs through the whole breathing curve. The colour only changes on steps where the
// phase comes back to 0, so it changes once per breath.
void Breathing(KeyboardEffectState& s, const EffectParams& p, EffectLights lights, bool cycle) {
  s.phase = StepPhase(p.direction, kBreathingPeriod, s.phase, 1);
  Rgb c;
  if (cycle) {
    // A stored colour from another mode may be past the fixed colours, so it is reset before it
    // indexes kFixedColors.
    if (s.color >= kFixedColorCount) s.color = 0;
    if (s.phase == 0) s.color = static_cast<uint8_t>((s.color + 1) % kFixedColorCount);
    c = kFixedColors[s.color];
  } else {
    // The colour index runs 0, 16, ..., 192 (a copy of entry 0), then 0 again.
    if (s.color > kWheelSize) s.color = 0;
    if (s.phase == 0) s.color = s.color >= kWheelSize ? 0 : s.color + kBreathingColorStep;
    c = p.multiColor ? WheelColor(s.color) : SettingsColor(p);
  }
  Fill(lights, Pack(c, Scaled(Level(p), BreathingValue(s.phase))));
}

void Blink(KeyboardEffectState& s, const EffectParams& p, EffectTime now, EffectLights lights,
           bool cycle) {
  // The on/off flip is timed by wall-clock milliseconds. It is only checked when a step runs, so
  // the effective period is rounded up to a whole number of steps.
  const auto period = std::chrono::milliseconds(BlinkPeriodMs(p.speed));
  if (s.color >= kFixedColorCount && cycle) s.color = 0;
  if (now - s.lastBlink >= period) {
    s.blinkOn = !s.blinkOn;
    s.lastBlink = now;
    // In multi-colour mode the wheel moves 16 entries forward on every flip, always in direction
    // 1.
    s.phase = StepPhase(1, kWheelPeriod, s.phase, kBlinkPhaseStep);
    if (cycle) s.color = static_cast<uint8_t>((s.color + 1) % kFixedColorCount);
  }
  if (!s.blinkOn) {
    Fill(lights, 0);
    return;
  }
  const Rgb c = cycle ? kFixedColors[s.color] : p.multiColor ? WheelColor(s.phase) : p.color;
  Fill(lights, Pack(c, Level(p)));
}

// A rising key gains 15 per step and stops at 255. A falling key loses 5 per step, so from 255 it
// needs 51 steps to reach 0 and go idle. An idle key keeps its intensity.
void Glow(KeyboardEffectState& s, const EffectParams& p, EffectLights lights) {
  for (size_t i = 0; i < kEffectLightCount; ++i) {
    uint8_t& v = s.intensity[i];
    if (s.keyStep[i] == kGlowRising) {
      v = static_cast<uint8_t>(std::min(255, v + kGlowRise));
    } else if (s.keyStep[i] == kGlowFalling) {
      v = static_cast<uint8_t>(std::max(0, v - kGlowFall));
      if (v == 0) s.keyStep[i] = kGlowIdle;
    }
  }
  ShowKeys(s, p, lights);
}

void Ripple(KeyboardEffectState& s, const EffectParams& p, EffectLights lights) {
  // Every light's colour index moves 7 places per step, including lights that are dark.
  for (uint8_t& index : s.colorIndex) index = WheelStep(index, kRippleColorStep);
  DecayAll(s, p.mode);
  // Mode 8 only ripples from key presses, while mode 14 also starts one from a random pick. A pick
  // with no place in the map starts nothing.
  if (p.mode != kModeRipple && s.steps % kRandomRippleEvery == 0) {
    const uint8_t key = kRandomPicks[effects::Random(s) % kRandomPickCount];
    size_t column = 0;
    size_t row = 0;
    if (FindInColumnMap(key, &column, &row)) SetSource(s, column, static_cast<uint8_t>(1u << row));
  }
  // Drawing comes before moving, so a new source lights its own key on the step it was set, then
  // spreads on later steps.
  DrawMasks(s, p.multiColor);
  MoveMasks(s);
  ShowKeys(s, p, lights);
}

void Flash(KeyboardEffectState& s, const EffectParams& p, EffectLights lights) {
  DecayAll(s, p.mode);
  DrawMasks(s, p.multiColor);
  // The masks are drawn once and then cleared. In mode 9 a press lights only its own key, which
  // then fades.
  for (auto& mask : s.masks) mask.fill(0);
  ShowKeys(s, p, lights);
}

void Twinkle(KeyboardEffectState& s, const EffectParams& p, EffectLights lights) {
  DecayAll(s, p.mode);
  for (int n = 0; n < kTwinklesPerStep; ++n) {
    const uint8_t light = kRandomPicks[effects::Random(s) % kRandomPickCount];
    s.intensity[light] = 255;
    s.colorIndex[light] = RandomWheelIndex(s);
  }
  ShowKeys(s, p, lights);
}

// On the first step, indexes are spread by 33, or by 97 when the index is between 160 and 222,
// wrapping in eight bits. This gives 0, 33, 66, 99, 132, 165, then 165+97 = 262, which wraps to 6,
// and so on.
void Rainbow(KeyboardEffectState& s, const EffectParams& p, EffectLights lights) {
  if (s.steps == 0) {
    uint8_t index = 0;
    for (size_t i = 0; i < kEffectLightCount; ++i) {
      s.colorIndex[i] = index;
      index = static_cast<uint8_t>(index + (index >= 160 && index <= 222 ? 97 : 33));
    }
  }
  const uint8_t level = Level(p);
  for (size_t i = 0; i < kEffectLightCount; ++i) {
    uint8_t& index = s.colorIndex[i];
    // Each index walks one wheel entry per step. An index at or past the wheel's last entry goes
    // back to 0.
    index = index >= kWheelSize - 1 ? 0 : index + 1;
    Put(lights, i, Pack(WheelColor(index), level));
  }
}

// A new wave starts from column 7 only when the column's combined bits equal exactly one source
// bit. The masks move only on even steps, while fading happens on every step.
void CenterWaves(KeyboardEffectState& s, const EffectParams& p, EffectLights lights) {
  if (s.steps == 0) SetSource(s, kWaveCenterColumn, kTopSource);
  DecayAll(s, p.mode);
  const uint8_t bits = MasksAt(s, kWaveCenterColumn);
  if (bits == kTopSource || bits == kBottomSource) SetSource(s, kWaveCenterColumn, bits);
  if (s.steps % 2 == 0) {
    DrawMasks(s, p.multiColor);
    MoveMasks(s);
  }
  ShowKeys(s, p, lights);
}

// The top-left and bottom-right sources send their waves across each other. Only lights in the key
// order fade and are shown.
void CornerWaves(KeyboardEffectState& s, const EffectParams& p, EffectLights lights) {
  if (s.steps == 0) {
    SetSource(s, kFirstKeyColumn, kTopSource);
    SetSource(s, kLastKeyColumn, kBottomSource);
  }
  if (MasksAt(s, kFirstKeyColumn) == kTopSource) SetSource(s, kFirstKeyColumn, kTopSource);
  if (MasksAt(s, kLastKeyColumn) == kBottomSource) SetSource(s, kLastKeyColumn, kBottomSource);
  for (uint8_t light : kKeyOrder) {
    if (light == kNoLight) break;
    s.intensity[light] = Decayed(s.intensity[light], p.mode);
  }
  DrawMasks(s, p.multiColor);
  MoveMasks(s);
  ShowKeyOrder(s, p, lights);
}

// Columns do not matter here: map row r sits 24 wheel entries after row r−1.
void RowColors(KeyboardEffectState& s, const EffectParams& p, EffectLights lights) {
  const uint8_t level = Level(p);
  Fill(lights, 0);
  s.phase = StepPhase(p.direction, kWheelPeriod, s.phase, 1);
  for (size_t c = 0; c < kMapColumns; ++c) {
    for (size_t r = 0; r < kMapRows; ++r) {
      const uint8_t light = kEffectColumnMap[c][r];
      if (light != kNoLight) Put(lights, light, Pack(WheelColor(s.phase + 24 * r), level));
    }
  }
}

// Each of the 12 half-rows sits 7 wheel entries after the one before it.
void RowSpectrum(KeyboardEffectState& s, const EffectParams& p, EffectLights lights) {
  const uint8_t level = Level(p);
  Fill(lights, 0);
  s.phase = StepPhase(p.direction, kWheelPeriod, s.phase, 1);
  for (size_t r = 0; r < kRowMapRows; ++r) {
    for (uint8_t light : kRowMap[r]) {
      if (light != kNoLight) Put(lights, light, Pack(WheelColor(s.phase + 7 * r), level));
    }
  }
}

// Each key of the key order breathes on its own phase (0..191) and takes a new colour with
// each breath.
void RandomBreathing(KeyboardEffectState& s, const EffectParams& p, EffectLights lights,
                     uint8_t step) {
  constexpr unsigned kBreath = kWheelSize;
  if (s.steps == 0) {
    for (uint8_t light : kKeyOrder) {
      if (light == kNoLight) break;
      // Each key starts at a random multiple of `step` below kBreath. Multiples are used so that
      // adding `step` lands exactly on kBreath when the breath ends.
      s.keyStep[light] = static_cast<uint8_t>(effects::Random(s) % (kBreath / step) * step);
      s.colorIndex[light] = RandomWheelIndex(s);
    }
  }
  const uint8_t level = Level(p);
  Fill(lights, 0);
  for (uint8_t light : kKeyOrder) {
    if (light == kNoLight) break;
    unsigned phase = s.keyStep[light] + step;
    if (phase >= kBreath) {
      phase = 0;
      s.colorIndex[light] = RandomWheelIndex(s);
    }
    s.keyStep[light] = static_cast<uint8_t>(phase);
    // The key's phase is rescaled onto the breathing curve's length. A key halfway through its
    // breath reads the middle of the curve.
    const uint8_t b = BreathingValue(phase * kBreathingCurveSize / kBreath);
    Put(lights, light, Pack(WheelColor(s.colorIndex[light]), Scaled(level, b)));
  }
}

// Sub-effects 1 to 3 pick their own wheel entries; every other value gets entry 174.
void FixedColor(const EffectParams& p, EffectLights lights) {
  unsigned entry = 174;
  if (p.subEffect == 1) entry = 25;
  if (p.subEffect == 2) entry = 70;
  if (p.subEffect == 3) entry = 95;
  Fill(lights, Pack(WheelColor(entry), Level(p)));
}

void RunningLight(KeyboardEffectState& s, const EffectParams& p, EffectLights lights) {
  constexpr unsigned kRound = 2 * kPathSize;
  if (s.phase >= kRound) s.phase = 0;
  // Phases 0..109 walk the path forwards and 110..219 walk it back; for example, phase 150 reads
  // place 219 − 150 = 69.
  const size_t at = s.phase < kPathSize ? s.phase : kRound - 1 - s.phase;
  DecayAll(s, p.mode);
  const uint8_t light = kPathMap[at];
  if (light != kNoLight) {
    s.intensity[light] = kRunningLightIntensity;
    s.colorIndex[light] = static_cast<uint8_t>(s.phase * 3 % kWheelSize);
  }
  s.phase = static_cast<uint8_t>((s.phase + 1) % kRound);
  ShowKeys(s, p, lights);
}

void SweepingLine(KeyboardEffectState& s, const EffectParams& p, EffectLights lights) {
  if (s.phase >= kSweepPositions) s.phase = 0;
  for (size_t i = 0; i < kEffectLightCount; ++i) {
    // Intensity fades by 5 per step while the colour index climbs by 3, stopping at 255. In
    // multi-colour mode the colour therefore shows how long ago the line passed.
    s.intensity[i] = static_cast<uint8_t>(std::max(0, s.intensity[i] - kSweepFade));
    s.colorIndex[i] = static_cast<uint8_t>(std::min(255, s.colorIndex[i] + kSweepColorStep));
  }
  for (uint8_t light : kSweepPattern[s.phase]) {
    // Both empty-place markers are skipped, along with anything past the last light.
    if (light == kNoDiagonalLight || light >= kEffectLightCount) continue;
    s.intensity[light] = 255;
    s.colorIndex[light] = 0;
  }
  s.phase = static_cast<uint8_t>((s.phase + 1) % kSweepPositions);
  const uint8_t level = Level(p);
  for (size_t i = 0; i < LightsDrawn(lights); ++i) {
    lights[i] = p.multiColor ? Pack(WheelColor(s.colorIndex[i]), level)
                             : Pack(SettingsColor(p), Scaled(level, s.intensity[i]));
  }
}

void CustomColors(const EffectParams& p, EffectLights lights) {
  const uint32_t level = uint32_t{Level(p)} << 24;
  // The colours already in `lights` are kept. Only each entry's top byte is replaced, across the
  // whole span.
  for (uint32_t& entry : lights) entry = (entry & 0x00FFFFFFu) | level;
}

void ExternalColor(const KeyboardEffectState& s, const EffectParams& p, EffectLights lights) {
  auto channel = [&](size_t i) {
    // The first three external values become red, green and blue, each clamped to 0..255.
    return static_cast<uint8_t>(std::clamp<int32_t>(s.audioColors[i], 0, 255));
  };
  Fill(lights, Pack(Rgb{channel(0), channel(1), channel(2)}, Level(p)));
}

// The keys one and two rows above and below, the two neighbouring columns in the rows above,
// at and below, and two columns away in the key's row. `direct`: the four next to the key.
struct Neighbour {
  int dc;
  int dr;
  bool direct;
};
// There are twelve offsets in all, and only the first four count as direct.
constexpr Neighbour kNeighbours[] = {
    {0, -1, true},   {0, 1, true},   {-1, 0, true},  {1, 0, true},  {0, -2, false}, {0, 2, false},
    {-1, -1, false}, {1, -1, false}, {-1, 1, false}, {1, 1, false}, {-2, 0, false}, {2, 0, false},
};

template <typename F>
void ForEachNeighbour(size_t key, F&& f) {
  size_t column = 0;
  size_t row = 0;
  // A key with no place in the map has no neighbours. Offsets that fall off the map or on an empty
  // place are skipped.
  if (!FindInColumnMap(key, &column, &row)) return;
  for (const Neighbour& n : kNeighbours) {
    const int c = static_cast<int>(column) + n.dc;
    const int r = static_cast<int>(row) + n.dr;
    if (c < 0 || r < 0 || c >= static_cast<int>(kMapColumns) || r >= static_cast<int>(kMapRows)) {
      continue;
    }
    const uint8_t light = kEffectColumnMap[c][r];
    if (light != kNoLight) f(light, n.direct);
  }
}

bool HeldNeighbour(const KeyboardEffectState& s, size_t key) {
  bool held = false;
  // A key counts as having a held neighbour when any key within its twelve offsets is held.
  ForEachNeighbour(key, [&](uint8_t light, bool) { held = held || s.held[light]; });
  return held;
}

void GlowKey(KeyboardEffectState& s, size_t key, bool down, bool neighbours) {
  if (down) {
    s.held[key] = true;
    s.keyStep[key] = kGlowRising;
    s.intensity[key] = 255;
    s.colorIndex[key] = RandomWheelIndex(s);
    if (!neighbours) return;
    // Neighbours start rising from 60 above their current intensity, capped at 255.
    ForEachNeighbour(key, [&](uint8_t light, bool) {
      s.keyStep[light] = kGlowRising;
      s.intensity[light] = static_cast<uint8_t>(std::min(255, s.intensity[light] + kNeighbourLift));
    });
    return;
  }
  s.held[key] = false;
  if (!neighbours) {
    s.keyStep[key] = kGlowFalling;
    return;
  }
  // On release the key keeps rising while a neighbour is still held. A neighbour falls only if it
  // is not held and has no held neighbour itself. A direct neighbour at 200 drops to 185, while
  // other neighbours drop by 90.
  if (!HeldNeighbour(s, key)) s.keyStep[key] = kGlowFalling;
  ForEachNeighbour(key, [&](uint8_t light, bool direct) {
    if (s.held[light] || HeldNeighbour(s, light)) return;
    s.keyStep[light] = kGlowFalling;
    const int drop = direct ? kDirectNeighbourDrop : kOtherNeighbourDrop;
    s.intensity[light] = static_cast<uint8_t>(std::max(0, s.intensity[light] - drop));
  });
}

}  // namespace

Rgb WheelColor(unsigned index) {
  return kColorWheel[index % kWheelSize];
}

uint8_t BreathingValue(unsigned phase) {
  // Phases past the end read the curve's last entry instead of wrapping.
  return kBreathingCurve[std::min<size_t>(phase, kBreathingCurveSize - 1)];
}

uint8_t ShortCurveValue(unsigned phase) {
  return kShortBreathingCurve[phase % kShortCurveSize];
}

bool IsUserSequenceMode(uint8_t mode) {
  // Modes 0 and 19, and every mode from 31 up, run the user sequence.
  return mode == 0 || mode == 19 || mode >= kBuiltInModeCount;
}

// The lists, the audio values, lastParams, lastTick and the generator are kept. stepDue is set so
// that the next pass steps at once.
void ResetEffectState(KeyboardEffectState& s, uint8_t mode) {
  s.intensity.fill(0);
  s.colorIndex.fill(0);
  s.keyStep.fill(0);
  s.held.fill(false);
  for (auto& mask : s.masks) mask.fill(0);
  s.phase = 0;
  s.color = 0;
  s.blinkOn = false;
  s.lastBlink = {};
  s.steps = 0;
  s.tickCount = 0;
  s.stepDue = true;
  s.activeMode = mode;
  s.userStarted = false;
  s.userStep = 0;
  s.audioTotal = 0;
}

void StepLightMode(KeyboardEffectState& s, const EffectParams& p, EffectTime now,
                   EffectLights lights) {
  switch (p.mode) {
    case 1:
    case 2:
      ColumnWave(s, p, lights);
      break;
    case 3:
      KeyOrderSpectrum(s, p, lights);
      break;
    case 4:
      // Mode 4 gives the whole board one wheel colour that moves one entry per step.
      s.phase = StepPhase(p.direction, kWheelPeriod, s.phase, 1);
      Fill(lights, Pack(WheelColor(s.phase), Level(p)));
      break;
    case 5:
      Breathing(s, p, lights, false);
      break;
    case kModeStatic:
      Fill(lights, Pack(SettingsColor(p), Level(p)));
      break;
    case kModeReactiveGlow:
    case kModeGlowNeighbours:
      Glow(s, p, lights);
      break;
    case kModeRipple:
    case 14:
      Ripple(s, p, lights);
      break;
    case kModeReactiveFlash:
      Flash(s, p, lights);
      break;
    case 10:
      Twinkle(s, p, lights);
      break;
    case 11:
      Rainbow(s, p, lights);
      break;
    case 12:
      RowColors(s, p, lights);
      break;
    case 13:
      CenterWaves(s, p, lights);
      break;
    case 15:
      RandomBreathing(s, p, lights, 2);
      break;
    case 16:
      CornerWaves(s, p, lights);
      break;
    case kModeFixedColor:
      FixedColor(p, lights);
      break;
    case 18:
      RowSpectrum(s, p, lights);
      break;
    case kModeCustomColors:
      CustomColors(p, lights);
      break;
    case 21:
      RunningLight(s, p, lights);
      break;
    case 22:
      RandomBreathing(s, p, lights, 1);
      break;
    case 23:
      Blink(s, p, now, lights, false);
      break;
    case 24:
      SweepingLine(s, p, lights);
      break;
    case 26:
      Breathing(s, p, lights, true);
      break;
    case 27:
      Blink(s, p, now, lights, true);
      break;
    case kModeOff:
      Fill(lights, 0);
      break;
    case kModeAudio:
      StepAudioEffect(s, p, lights);
      break;
    case kModeExternalColor:
      ExternalColor(s, p, lights);
      break;
    default:
      // Modes without a case return before ++s.steps. Effects that seed on step 0 rely on steps
      // counting only the steps that ran.
      return;
  }
  ++s.steps;
}

bool RunEffectPass(KeyboardEffectState& s, const EffectParams& p, EffectTime now,
                   EffectLights lights) {
  std::array<uint32_t, kEffectLightCount> before{};
  const size_t n = LightsDrawn(lights);
  std::copy_n(lights.begin(), n, before.begin());

  // A mode change resets the state before the settings check, so the new mode's first step comes
  // on this pass.
  if (s.activeMode != p.mode) ResetEffectState(s, p.mode);
  if (!(s.lastParams == p)) {
    // Changed settings show at once, not at the next step.
    s.lastParams = p;
    s.stepDue = true;
  }
  const int64_t tick = now.time_since_epoch() / kEffectTick;
  const bool newTick = tick != s.lastTick;
  if (newTick) {
    // The first tick after start only sets lastTick and counts nothing. After that, each 16 ms
    // clock boundary crossed adds one, however many passes lie between.
    if (s.lastTick >= 0) ++s.tickCount;
    s.lastTick = tick;
  }

  if (IsUserSequenceMode(p.mode)) {
    RunUserSequence(s, now, lights);
    s.stepDue = false;
  } else {
    const bool due =
        p.mode == kModeAudio ? s.tickCount > 1 : s.tickCount >= EffectStepInterval(p.mode, p.speed);
    if (due || s.stepDue) {
      StepLightMode(s, p, now, lights);
      s.tickCount = 0;
      s.stepDue = false;
    }
  }
  RenderAreaLights(s, newTick, now, lights);
  // Only the drawn lights, the first n, are compared with the snapshot taken before the pass.
  return !std::equal(before.begin(), before.begin() + n, lights.begin());
}

void ReactToKeyEvent(KeyboardEffectState& s, const EffectParams& p, size_t key, bool down) {
  // Out-of-range keys are dropped before they could index the state arrays.
  if (key >= kEffectLightCount) return;
  if (s.activeMode != p.mode) ResetEffectState(s, p.mode);
  switch (p.mode) {
    case kModeReactiveGlow:
      GlowKey(s, key, down, false);
      break;
    case kModeGlowNeighbours:
      GlowKey(s, key, down, true);
      break;
    case kModeRipple:
    case kModeReactiveFlash:
      // Releasing a key does nothing in the ripple and flash modes.
      if (down) StartRipple(s, key);
      break;
    default:
      break;
  }
}

void StartRipple(KeyboardEffectState& s, size_t key) {
  size_t column = 0;
  size_t row = 0;
  if (FindInColumnMap(key, &column, &row)) SetSource(s, column, static_cast<uint8_t>(1u << row));
}

bool EffectModeIsStill(const KeyboardEffectState& s, uint8_t mode) {
  for (size_t i = 0; i < s.areaLights.size() && i < kEffectLightCount; ++i) {
    const LightListEntry& e = s.areaLights[i];
    // Any present area light whose mode is not 1 makes the board move.
    if (e.present && e.mode != 1) return false;
  }
  // An empty user list shows every light off, so it counts as still.
  if (IsUserSequenceMode(mode)) return s.userSteps.empty();
  return mode == kModeStatic || mode == kModeFixedColor || mode == kModeCustomColors ||
         mode == kModeOff;
}

}  // namespace qv
