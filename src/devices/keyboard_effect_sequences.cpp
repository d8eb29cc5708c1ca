// The parts of the keyboard effect engine fed from outside the light record: the user-defined
// effect sequence, the area lights drawn over every pass, and the audio effects with their
// trigger.
#include <algorithm>

#include "devices/keyboard_effects.h"
#include "devices/keyboard_effects_draw.h"

namespace qv {

using effects::Fill;
using effects::LightsDrawn;
using effects::Pack;
using effects::Scaled;
using effects::WheelStep;

namespace {

// Step patterns ("LEDREGMode") of user effects and area lights.
constexpr uint8_t kPatternBreathing = 0;
constexpr uint8_t kPatternBlink = 2;
constexpr uint8_t kPatternSpectrumWave = 4;
constexpr uint8_t kPatternColorCycle = 5;

// Passes between two drawings of a user step, by speed level.
constexpr std::array<uint8_t, kLevelCount> kSlowPasses = {28, 23, 18, 13, 7};
constexpr std::array<uint8_t, kLevelCount> kCyclePasses = {5, 4, 3, 2, 1};
constexpr uint8_t kBlinkColorStep = 14;
constexpr uint8_t kBreathingColorStep = 16;
constexpr unsigned kWaveSpacing = 12;

size_t LevelIndex(uint8_t level) {
  return std::min<size_t>(level, kLevelCount - 1);
}

std::chrono::milliseconds BlinkPeriod(uint8_t speed) {
  return std::chrono::milliseconds(BlinkPeriodMs(speed));
}

// The column of every light in the column map (kMapColumns: none), for waves across the board.
std::array<uint8_t, kEffectLightCount> MakeLightColumns() {
  std::array<uint8_t, kEffectLightCount> columns{};
  columns.fill(static_cast<uint8_t>(kMapColumns));
  for (size_t c = 0; c < kMapColumns; ++c) {
    for (uint8_t light : kEffectColumnMap[c]) {
      if (light != kNoLight) columns[light] = static_cast<uint8_t>(c);
    }
  }
  return columns;
}

const std::array<uint8_t, kEffectLightCount>& LightColumns() {
  static const std::array<uint8_t, kEffectLightCount> columns = MakeLightColumns();
  return columns;
}

void StartUserStep(KeyboardEffectState& s, size_t index, EffectTime now) {
  s.userStep = index;
  s.userStepStart = now;
  s.userStarted = true;
  s.userPasses = 0;
  s.userPhase = 0;
  s.userBlinkOn = true;
  s.userLastFlip = now;
}

// A wave across the columns: wheel colours `kWaveSpacing` apart, or one colour breathing along
// the short curve.
void DrawSpectrumWave(uint8_t phase, bool multiColor, Rgb color, uint8_t level,
                      EffectLights lights) {
  const auto& columns = LightColumns();
  for (size_t i = 0; i < LightsDrawn(lights); ++i) {
    if (columns[i] >= kMapColumns) {
      lights[i] = 0;
      continue;
    }
    const unsigned at = phase + kWaveSpacing * columns[i];
    lights[i] =
        multiColor ? Pack(WheelColor(at), level) : Pack(color, Scaled(level, ShortCurveValue(at)));
  }
}

void DrawUserStep(KeyboardEffectState& s, const LightEffectStep& step, EffectLights lights) {
  const uint8_t level = BrightnessLevelValue(step.brightness);
  const Rgb color{step.red, step.green, step.blue};
  switch (step.mode) {
    case kPatternBreathing:
      s.userPhase = StepPhase(step.direction, kBreathingCurveSize, s.userPhase, 1);
      if (s.userPhase == 0) s.userColor = WheelStep(s.userColor, kBreathingColorStep);
      Fill(lights, Pack(step.multiColor ? WheelColor(s.userColor) : color,
                        Scaled(level, BreathingValue(s.userPhase))));
      break;
    case kPatternSpectrumWave:
      s.userPhase =
          StepPhase(step.direction, step.multiColor ? kWheelSize : kShortCurveSize, s.userPhase, 1);
      DrawSpectrumWave(s.userPhase, step.multiColor != 0, color, level, lights);
      break;
    case kPatternColorCycle:
      Fill(lights, Pack(WheelColor(s.userDraws), level));
      break;
    default:
      // Static, and any pattern this program does not know, shows the step's colour.
      Fill(lights, Pack(color, level));
      break;
  }
  ++s.userDraws;
}

// The meters' lit lights: intensity 255 and, with the seven-colour flag, a wheel colour that
// moves with the phase along the columns.
void LightUp(KeyboardEffectState& s, size_t light) {
  if (light >= kEffectLightCount) return;
  s.intensity[light] = 255;
  const uint8_t column = LightColumns()[light];
  s.colorIndex[light] = WheelStep(s.phase, 8u * (column % kMapColumns));
}

// The fade of the audio effects: quick, so that the meters follow the sound.
constexpr uint8_t kAudioFade = 20;
constexpr uint8_t kAudioShown = 10;
constexpr uint8_t kAudioRippleColorStep = 9;
constexpr uint32_t kAudioOffsetSteps = 32;

int32_t BandAt(const KeyboardEffectState& s, size_t band) {
  return s.audioBands[band % kAudioBandCount];
}

// Raw scale of the column meters: 600 − v × 600 ÷ 2000, without the cap of the other meters.
int64_t RawLevelOf(int64_t band) {
  return 600 - std::max<int64_t>(band, 0) * 600 / 2000;
}

void ColumnMeters(KeyboardEffectState& s, size_t offset) {
  for (size_t c = 0; c < kMapColumns; ++c) {
    const int64_t v = RawLevelOf(BandAt(s, c + offset));
    const int64_t top = std::clamp<int64_t>((v + 100) * 6 / 600, 0, kMapRows + 1);
    for (size_t r = static_cast<size_t>(top); r < kMapRows; ++r) {
      if (kEffectColumnMap[c][r] != kNoLight) LightUp(s, kEffectColumnMap[c][r]);
    }
  }
}

// The positions the row-pair and row-map bars can span at the loudest sound.
constexpr int64_t kRowPairSpan = 12;
constexpr int64_t kRowMapSpan = 20;

void RowPairMeters(KeyboardEffectState& s) {
  constexpr size_t kMiddle = (kFirstKeyColumn + kLastKeyColumn) / 2;  // column 7 | column 8
  constexpr int64_t kHalf = kMiddle - kFirstKeyColumn + 1;
  for (size_t r = 1; r < kMapRows; ++r) {
    for (size_t side = 0; side < 2; ++side) {
      const int64_t v = AudioLevelOf(BandAt(s, 2 * (r - 1) + side));
      // Counted from the far end, as the row bars of audio mode 5 are: silence (600) lights
      // nothing and the bar grows with the sound.
      const int64_t length = std::clamp<int64_t>(kRowPairSpan - (v * 12 + 1200) / 600, 0, kHalf);
      for (int64_t i = 0; i < length; ++i) {
        const size_t c = side == 0 ? kMiddle - i : kMiddle + 1 + i;
        if (kEffectColumnMap[c][r] != kNoLight) LightUp(s, kEffectColumnMap[c][r]);
      }
    }
  }
}

void RowMapMeters(KeyboardEffectState& s) {
  for (size_t row = 0; row < kRowMapRows; ++row) {
    const int64_t v = AudioLevelOf(BandAt(s, row));
    // Counted from the far end: silence lights nothing, the loudest sound the whole bar.
    const int64_t n = std::clamp<int64_t>(kRowMapSpan - v * 20 / 600, 0, kRowMapKeys);
    for (int64_t i = 0; i < n; ++i) {
      if (kRowMap[row][i] != kNoLight) LightUp(s, kRowMap[row][i]);
    }
  }
}

// One bar per row from the left, from the band values summed in groups.
void GroupMeters(KeyboardEffectState& s, const std::array<uint8_t, kMapRows>& groups, bool grow) {
  size_t band = 0;
  for (size_t r = 0; r < kMapRows; ++r) {
    int64_t sum = 0;
    for (size_t i = 0; i < groups[r]; ++i) sum += std::max<int64_t>(BandAt(s, band++), 0);
    const int64_t v = AudioLevelOf(sum / 3);
    // Both bars count from the far end, so that silence (600) lights nothing.
    const int64_t length = grow ? 23 - (v * 23 + 2300) / 600 : 23 - v * 23 / 600;
    const int64_t columns = std::clamp<int64_t>(length, 0, kMapColumns);
    for (int64_t c = 0; c < columns; ++c) {
      if (kEffectColumnMap[c][r] != kNoLight) LightUp(s, kEffectColumnMap[c][r]);
    }
  }
}

}  // namespace

void RunUserSequence(KeyboardEffectState& s, EffectTime now, EffectLights lights) {
  if (s.userSteps.empty()) {
    Fill(lights, 0);
    return;
  }
  if (!s.userStarted || s.userStep >= s.userSteps.size()) {
    StartUserStep(s, 0, now);
  } else if (now - s.userStepStart >= std::chrono::milliseconds(s.userSteps[s.userStep].timeMs)) {
    StartUserStep(s, (s.userStep + 1) % s.userSteps.size(), now);
  }
  const LightEffectStep& step = s.userSteps[s.userStep];
  if (step.mode == kPatternBlink) {
    if (now - s.userLastFlip >= BlinkPeriod(step.speed)) {
      s.userBlinkOn = !s.userBlinkOn;
      s.userLastFlip = now;
      if (step.multiColor) s.userColor = WheelStep(s.userColor, kBlinkColorStep);
    }
    const Rgb color =
        step.multiColor ? WheelColor(s.userColor) : Rgb{step.red, step.green, step.blue};
    Fill(lights, s.userBlinkOn ? Pack(color, BrightnessLevelValue(step.brightness)) : 0);
    return;
  }
  const auto& passes = step.mode == kPatternColorCycle ? kCyclePasses : kSlowPasses;
  if (++s.userPasses < passes[LevelIndex(step.speed)]) return;
  s.userPasses = 0;
  DrawUserStep(s, step, lights);
}

void RenderAreaLights(KeyboardEffectState& s, bool tick, EffectTime now, EffectLights lights) {
  const size_t n = std::min(s.areaLights.size(), LightsDrawn(lights));
  const auto& columns = LightColumns();
  for (size_t i = 0; i < n; ++i) {
    const LightListEntry& e = s.areaLights[i];
    if (!e.present) continue;
    AreaLightState& a = s.area[i];
    const uint8_t level = BrightnessLevelValue(e.brightness);
    const Rgb color{e.red, e.green, e.blue};
    // The phases move once per tick of the effect clock; a pass is too short a unit for them.
    // Speed level 0 still moves.
    const uint8_t step = static_cast<uint8_t>(LevelIndex(e.speed) + 1);
    switch (e.mode) {
      case kPatternBreathing: {
        if (tick) {
          const uint8_t before = a.phase;
          a.phase = StepPhase(e.direction, kBreathingCurveSize, a.phase, step);
          const bool wrapped = e.direction ? a.phase < before : a.phase > before;
          if (wrapped) a.colorIndex = WheelStep(a.colorIndex, kBreathingColorStep);
        }
        lights[i] = Pack(e.multiColor ? WheelColor(a.colorIndex) : color,
                         Scaled(level, BreathingValue(a.phase)));
        break;
      }
      case kPatternBlink:
        if (now - a.lastFlip >= BlinkPeriod(e.speed)) {
          a.on = !a.on;
          a.lastFlip = now;
          a.colorIndex = WheelStep(a.colorIndex, kBlinkColorStep);
        }
        lights[i] = a.on ? Pack(e.multiColor ? WheelColor(a.colorIndex) : color, level) : 0;
        break;
      case kPatternSpectrumWave: {
        if (tick) {
          a.phase =
              StepPhase(e.direction, e.multiColor ? kWheelSize : kShortCurveSize, a.phase, step);
        }
        const unsigned at = a.phase + kWaveSpacing * (columns[i] % kMapColumns);
        lights[i] = e.multiColor ? Pack(WheelColor(at), level)
                                 : Pack(color, Scaled(level, ShortCurveValue(at)));
        break;
      }
      case kPatternColorCycle:
        if (tick) a.colorIndex = WheelStep(a.colorIndex, step);
        lights[i] = Pack(WheelColor(a.colorIndex), level);
        break;
      default:
        lights[i] = Pack(color, level);
        break;
    }
  }
}

void SetUserSteps(KeyboardEffectState& s, std::vector<LightEffectStep> steps) {
  s.userSteps = std::move(steps);
  s.userStarted = false;
  s.userStep = 0;
  s.userColor = 0;
  s.userDraws = 0;
}

void SetAreaLightList(KeyboardEffectState& s, std::vector<LightListEntry> entries) {
  s.areaLights = std::move(entries);
  s.area.fill(AreaLightState{});
}

int32_t AudioLevelOf(int64_t band) {
  // A band past the top of the scale is the loudest: it reads as 0, not quieter than the top.
  const int64_t scaled = std::max<int64_t>(band, 0) * 600 / 2000;
  return static_cast<int32_t>(600 - std::min<int64_t>(scaled, 600));
}

void TakeAudioBands(KeyboardEffectState& s, const EffectParams& p, std::span<const int32_t> bands) {
  for (size_t i = 0; i < kAudioBandCount; ++i) s.audioBands[i] = i < bands.size() ? bands[i] : 0;
  if (p.mode != kModeAudio || s.audio.audioMode != kAudioRippleMode) return;
  int64_t sum = 0;
  for (int32_t v : s.audioBands) sum += AudioLevelOf(v);
  const int64_t average = sum / static_cast<int64_t>(kAudioBandCount);
  s.audioTotal += static_cast<unsigned>(std::clamp<int64_t>(25 - average * 25 / 600, 0, 25));
  if (s.audioTotal >= kAudioTriggerTotal) {
    s.audioTotal = 0;
    StartRipple(s, kAudioRippleKey);
  }
}

void StepAudioEffect(KeyboardEffectState& s, const EffectParams& p, EffectLights lights) {
  s.phase = WheelStep(s.phase, 1);
  for (uint8_t& v : s.intensity) v = static_cast<uint8_t>(std::max(0, v - kAudioFade));
  const uint8_t mode = s.audio.audioMode;
  switch (mode) {
    case 1:
      RowPairMeters(s);
      break;
    case kAudioRippleMode:
      for (uint8_t& index : s.colorIndex) index = WheelStep(index, kAudioRippleColorStep);
      effects::DrawMasks(s, false);
      effects::MoveMasks(s);
      break;
    case 3:
      RowMapMeters(s);
      break;
    case 4:
      if (s.steps % kAudioOffsetSteps == 0) {
        s.audioBandOffset = static_cast<uint8_t>(effects::Random(s) % kAudioBandCount);
      }
      ColumnMeters(s, s.audioBandOffset);
      break;
    case 5:
      GroupMeters(s, {2, 3, 3, 4, 5, 7}, true);
      break;
    case 6:
      GroupMeters(s, {2, 2, 3, 4, 5, 5}, false);
      break;
    default:
      // 0, and any audio mode past the list, draws the column meters.
      ColumnMeters(s, 0);
      break;
  }
  const AudioLightSettings& a = s.audio;
  const uint8_t level = BrightnessLevelValue(p.brightness);
  const Rgb foreground{a.fgColorR, a.fgColorG, a.fgColorB};
  const uint32_t background = Pack(Rgb{a.bkColorR, a.bkColorG, a.bkColorB}, level);
  for (size_t i = 0; i < LightsDrawn(lights); ++i) {
    if (s.intensity[i] < kAudioShown) {
      lights[i] = background;
      continue;
    }
    const Rgb c = a.sevenColorFlags ? WheelColor(s.colorIndex[i]) : foreground;
    lights[i] = Pack(c, Scaled(level, s.intensity[i]));
  }
}

}  // namespace qv
