// The mousepad's host-side light effects: the pass and step timing of its light modes and its
// own renderers (column wave, breathing wave, marquee) over the 15 lights of its edge.
#include <algorithm>

#include "devices/keyboard_effect_tables.h"
#include "devices/mousepad_device.h"

namespace qv {

namespace {

constexpr uint8_t kPadWave = 0;
constexpr uint8_t kPadSpectrum = 1;
constexpr uint8_t kPadBreathing = 2;
constexpr uint8_t kPadStatic = 3;
constexpr uint8_t kPadBlink = 4;
constexpr uint8_t kPadUserMode = 5;
constexpr uint8_t kPadBreathingWave = 6;
constexpr uint8_t kPadMarquee = 7;
constexpr uint8_t kPadOff = 8;

constexpr uint8_t kWheelPeriod = kWheelSize;
constexpr uint8_t kShortPeriod = kShortCurveSize;
constexpr size_t kColumnIndexStep = 7;
// Breathing wave: the ring lights breathe one after another, half a breath round the ring.
constexpr size_t kBreathPhaseStep = kShortCurveSize / 2 / kPadRingLights;
// Marquee: a head and a tail of fading lights chasing round the edge.
constexpr std::array<uint8_t, 5> kMarqueeTail{255, 150, 80, 35, 10};
constexpr size_t kMarqueeColorStep = 3;

}  // namespace

const std::array<uint8_t, kPadLightCount>& PadLightColumns() {
  // Top edge 1..5 left to right, right side 6, bottom edge 5..1 right to left, left side 0;
  // the logo sits in the middle.
  static constexpr std::array<uint8_t, kPadLightCount> kColumns{1, 2, 3, 4, 5, 6, 6, 5,
                                                                4, 3, 2, 1, 0, 0, 3};
  return kColumns;
}

bool CKestravaMousePadDevice::EffectIsStill() const {
  if (CurrentEffect != HostEffect::kNone) return CKestravaUSBDevice::EffectIsStill();
  std::lock_guard<std::recursive_mutex> hold(EffectLock);
  const uint8_t mode = Record[kPadMode];
  const bool area = std::any_of(Sequence.areaLights.begin(), Sequence.areaLights.end(),
                                [](const LightListEntry& e) { return e.present != 0; });
  return !area && (mode == kPadStatic || mode == kPadOff);
}

void CKestravaMousePadDevice::EffectPass(SteadyTime now) {
  // A host effect chosen from outside (the simulator's) takes the place of the light modes.
  if (CurrentEffect != HostEffect::kNone) {
    CKestravaUSBDevice::EffectPass(now);
    return;
  }
  std::lock_guard<std::recursive_mutex> hold(EffectLock);
  if (LastPadPass != SteadyTime{} && now - LastPadPass < kPadPassTime) return;
  LastPadPass = now;
  const std::vector<uint32_t> before = LightColors;
  const uint8_t mode = Record[kPadMode];
  const std::span<uint32_t> lights(LightColors);
  // Mode 5 has no renderer of its own: like the modes past the list it runs the user's
  // sequence.
  if (mode == kPadUserMode || mode > kPadOff) {
    RunUserSequence(Sequence, now, lights);
  } else {
    const uint8_t speed = std::min<uint8_t>(Record[kPadSpeed], kPadStepIntervals.size() - 1);
    if (StepDue || ++PassCount >= kPadStepIntervals[speed]) {
      StepDue = false;
      PassCount = 0;
      StepLightMode(mode, now);
    }
  }
  RenderAreaLights(Sequence, true, now, lights);
  if (LightColors != before) MarkPreviewStale();
}

void CKestravaMousePadDevice::StepLightMode(uint8_t mode, SteadyTime now) {
  switch (mode) {
    case kPadWave:
      ColumnWave();
      break;
    case kPadSpectrum:
      EffectSpectrum(now);
      break;
    case kPadBreathing:
      EffectBreathing(now);
      break;
    case kPadStatic:
      EffectStatic(now);
      break;
    case kPadBlink:
      EffectBlink(now);
      break;
    case kPadBreathingWave:
      BreathingWave();
      break;
    case kPadMarquee:
      Marquee();
      break;
    default:
      EffectOff();
      break;
  }
}

void CKestravaMousePadDevice::ColumnWave() {
  const bool multi = LightSettings[kLightMultiColor] != 0;
  const unsigned level = BrightnessLevelValue(LightSettings[kLightBrightness]);
  const size_t period = multi ? kWheelPeriod : kShortPeriod;
  EffectPhase =
      StepPhase(LightSettings[kLightDirection], static_cast<uint8_t>(period), EffectPhase, 1);
  const auto& columns = PadLightColumns();
  for (size_t i = 0; i < LightColors.size() && i < columns.size(); ++i) {
    const size_t index = (EffectPhase + kColumnIndexStep * columns[i]) % period;
    LightColors[i] =
        multi ? PackLightColor(kColorWheel[index], static_cast<uint8_t>(level))
              : PackLightColor(SettingsColor(),
                               static_cast<uint8_t>(level * kShortBreathingCurve[index] / 256));
  }
}

void CKestravaMousePadDevice::BreathingWave() {
  const bool multi = LightSettings[kLightMultiColor] != 0;
  const unsigned level = BrightnessLevelValue(LightSettings[kLightBrightness]);
  const uint8_t previous = EffectPhase;
  EffectPhase = StepPhase(LightSettings[kLightDirection], kShortPeriod, EffectPhase, 1);
  // Each full breath of the first light takes the next wheel colour.
  const bool wrapped =
      (EffectPhase == 0 && previous != 0) || (EffectPhase == kShortPeriod - 1 && previous == 0);
  if (wrapped) EffectColor = static_cast<uint8_t>((EffectColor + 24) % kWheelPeriod);
  const Rgb color = multi ? kColorWheel[EffectColor % kWheelPeriod] : SettingsColor();
  for (size_t i = 0; i < LightColors.size() && i < kPadRingLights; ++i) {
    const size_t phase =
        (EffectPhase + kShortPeriod - kBreathPhaseStep * i % kShortPeriod) % kShortPeriod;
    LightColors[i] =
        PackLightColor(color, static_cast<uint8_t>(level * kShortBreathingCurve[phase] / 256));
  }
  if (LightColors.size() > kPadLogoLight) {
    LightColors[kPadLogoLight] = PackLightColor(
        color, static_cast<uint8_t>(level * kShortBreathingCurve[EffectPhase] / 256));
  }
}

void CKestravaMousePadDevice::Marquee() {
  const bool multi = LightSettings[kLightMultiColor] != 0;
  const unsigned level = BrightnessLevelValue(LightSettings[kLightBrightness]);
  const bool backwards = LightSettings[kLightDirection] == 0;
  MarqueeHead =
      static_cast<uint8_t>((MarqueeHead + (backwards ? kPadRingLights - 1 : 1)) % kPadRingLights);
  EffectColor = static_cast<uint8_t>((EffectColor + kMarqueeColorStep) % kWheelPeriod);
  const Rgb color = multi ? kColorWheel[EffectColor] : SettingsColor();
  for (size_t i = 0; i < LightColors.size() && i < kPadRingLights; ++i) {
    // How far light i lies behind the head, along the way the head runs.
    const size_t behind = backwards ? (i + kPadRingLights - MarqueeHead) % kPadRingLights
                                    : (MarqueeHead + kPadRingLights - i) % kPadRingLights;
    const uint8_t intensity = behind < kMarqueeTail.size() ? kMarqueeTail[behind] : 0;
    LightColors[i] = PackLightColor(color, static_cast<uint8_t>(level * intensity / 256));
  }
  if (LightColors.size() > kPadLogoLight) {
    LightColors[kPadLogoLight] = PackLightColor(color, static_cast<uint8_t>(level));
  }
}

}  // namespace qv
