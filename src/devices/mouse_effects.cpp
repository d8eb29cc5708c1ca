// The mouse's host-side light effects: the step interval of its light modes, its group wave,
// group ripple and reactive renderers.
#include <algorithm>

#include "devices/keyboard_effect_tables.h"
#include "devices/mouse_device.h"

namespace qv {

namespace {

constexpr uint8_t kModeGroupWave = 0;
constexpr uint8_t kModeSpectrum = 1;
constexpr uint8_t kModeBreathing = 2;
constexpr uint8_t kModeStatic = 3;
constexpr uint8_t kModeBlink = 4;
constexpr uint8_t kModeGroupRipple = 5;
constexpr uint8_t kModeReactive = 6;
constexpr uint8_t kModeBreathingCycle = 7;
constexpr uint8_t kModeBlinkCycle = 8;
constexpr uint8_t kModeOff = 9;

constexpr uint8_t kWheelPeriod = kWheelSize;
constexpr uint8_t kShortPeriod = kShortCurveSize;
constexpr size_t kGroupIndexStep = 7;
constexpr size_t kRippleColorStep = 12;
constexpr uint8_t kReactiveStep = 15;

}  // namespace

const std::vector<std::vector<int>>& MouseLightGroups() {
  static const std::vector<std::vector<int>> kGroups = {{0, 13}, {1, 12}, {2, 11},   {3, 10},
                                                        {4, 9},  {5, 8},  {6, 14, 7}};
  return kGroups;
}

void CKestravaMouseDevice::ClearIntensity() {
  std::lock_guard<std::recursive_mutex> hold(EffectLock);
  CKestravaUSBDevice::ClearIntensity();
  for (Reactive& r : ReactiveLights) r = Reactive{};
}

std::pair<uint8_t, uint8_t> CKestravaMouseDevice::ReactiveState(size_t light) const {
  std::lock_guard<std::recursive_mutex> hold(EffectLock);
  if (light >= ReactiveLights.size()) return {0, 0};
  return {ReactiveLights[light].state, ReactiveLights[light].intensity};
}

bool CKestravaMouseDevice::EffectIsStill() const {
  if (CurrentEffect != HostEffect::kNone) return CKestravaUSBDevice::EffectIsStill();
  std::lock_guard<std::recursive_mutex> hold(EffectLock);
  const uint8_t mode = LightSettings[kLightMode];
  if (mode == kModeStatic || mode == kModeOff) return true;
  if (mode != kModeReactive) return false;
  return std::all_of(ReactiveLights.begin(), ReactiveLights.end(),
                     [](const Reactive& r) { return r.state == 0; });
}

CKestravaUSBDevice::StreamPace CKestravaMouseDevice::FramePace() const {
  if (IsWireless() || CurrentEffect != HostEffect::kNone) return CKestravaUSBDevice::FramePace();
  std::lock_guard<std::recursive_mutex> hold(EffectLock);
  const uint8_t mode = LightSettings[kLightMode];
  // A standing colour changes only with the settings, which poke the frame thread.
  if (mode == kModeStatic || mode == kModeOff) return {kRepeatFramePeriod, true};
  // The reactive lights start on a click, which does not poke: they keep the full pace.
  if (mode == kModeReactive || mode > kModeOff) return CKestravaUSBDevice::FramePace();
  const uint8_t speed =
      std::min<uint8_t>(LightSettings[kLightSpeed], kMouseStepIntervals.size() - 1);
  // Half a step, so that a step is not missed when a frame's own time shifts the phase.
  const std::chrono::milliseconds half(kMouseStepIntervals[speed] / 2);
  return {std::max(kFramePause, half), false};
}

void CKestravaMouseDevice::EffectPass(SteadyTime now) {
  // A host effect chosen from outside (the simulator's) takes the place of the light modes.
  if (CurrentEffect != HostEffect::kNone) {
    CKestravaUSBDevice::EffectPass(now);
    return;
  }
  std::lock_guard<std::recursive_mutex> hold(EffectLock);
  const uint8_t mode = LightSettings[kLightMode];
  // User-defined sequences are not run on the mouse's own lights: they keep their colours.
  if (mode > kModeOff) return;
  const uint8_t speed =
      std::min<uint8_t>(LightSettings[kLightSpeed], kMouseStepIntervals.size() - 1);
  if (++PassCount < kMouseStepIntervals[speed]) return;
  PassCount = 0;
  switch (mode) {
    case kModeGroupWave:
      GroupWave();
      break;
    case kModeSpectrum:
      EffectSpectrum(now);
      break;
    case kModeBreathing:
      EffectBreathing(now);
      break;
    case kModeStatic:
      EffectStatic(now);
      break;
    case kModeBlink:
      EffectBlink(now);
      break;
    case kModeGroupRipple:
      GroupRipple();
      break;
    case kModeReactive:
      ReactiveStep();
      break;
    case kModeBreathingCycle:
      EffectBreathingCycle(now);
      break;
    case kModeBlinkCycle:
      EffectBlinkCycle(now);
      break;
    default:
      EffectOff();
      break;
  }
}

void CKestravaMouseDevice::GroupWave() {
  const bool multi = LightSettings[kLightMultiColor] != 0;
  const int direction = LightSettings[kLightDirection];
  const unsigned level = BrightnessLevelValue(LightSettings[kLightBrightness]);
  const size_t period = multi ? kWheelPeriod : kShortPeriod;
  EffectPhase = StepPhase(direction, static_cast<uint8_t>(period), EffectPhase, 1);
  size_t index = (EffectPhase + 1u) % period;
  for (const std::vector<int>& group : MouseLightGroups()) {
    uint32_t entry;
    if (multi) {
      entry = PackLightColor(kColorWheel[index], static_cast<uint8_t>(level));
    } else {
      entry = PackLightColor(SettingsColor(),
                             static_cast<uint8_t>(level * kShortBreathingCurve[index] / 256));
    }
    for (int light : group) SetLightColor(light, entry);
    index = (index + kGroupIndexStep) % period;
  }
}

void CKestravaMouseDevice::GroupRipple() {
  const bool multi = LightSettings[kLightMultiColor] != 0;
  const int direction = LightSettings[kLightDirection];
  const unsigned level = BrightnessLevelValue(LightSettings[kLightBrightness]);
  // One spot travels round the column ring; each group it passes lights up and fades.
  if (std::all_of(ColumnRing.begin(), ColumnRing.end(), [](uint8_t v) { return v == 0; })) {
    ColumnRing[0] = 1;
  }
  EffectPhase = StepPhase(direction, kWheelPeriod, EffectPhase, 1);
  ResetKeyIntensity();
  RotateColumns(direction);
  const auto& groups = MouseLightGroups();
  for (size_t g = 0; g < groups.size(); ++g) {
    const uint8_t intensity = DecayKeyIntensity(static_cast<int>(g + 1), 0);
    const Rgb color =
        multi ? kColorWheel[(EffectPhase + kRippleColorStep * g) % kWheelPeriod] : SettingsColor();
    const uint32_t entry = PackLightColor(color, static_cast<uint8_t>(level * intensity / 256));
    for (int light : groups[g]) SetLightColor(light, entry);
  }
}

void CKestravaMouseDevice::ReactiveStep() {
  const bool multi = LightSettings[kLightMultiColor] != 0;
  const unsigned level = BrightnessLevelValue(LightSettings[kLightBrightness]);
  ReactiveLights.resize(LightColors.size());
  for (size_t i = 0; i < ReactiveLights.size(); ++i) {
    Reactive& r = ReactiveLights[i];
    if (r.state == 1) {
      r.intensity = static_cast<uint8_t>(std::min(255, r.intensity + kReactiveStep));
      if (r.intensity == 255) r.state = 2;
    } else if (r.state == 2) {
      r.intensity = static_cast<uint8_t>(std::max(0, r.intensity - kReactiveStep));
      if (r.intensity == 0) r.state = 0;
    }
    const Rgb color = multi ? kColorWheel[r.wheelIndex % kWheelPeriod] : SettingsColor();
    SetLightColor(static_cast<int>(i),
                  PackLightColor(color, static_cast<uint8_t>(level * r.intensity / 256)));
  }
}

void CKestravaMouseDevice::TriggerReactive() {
  std::lock_guard<std::recursive_mutex> hold(EffectLock);
  if (LightSettings[kLightMode] != kModeReactive) return;
  ReactiveLights.resize(LightColors.size());
  for (Reactive& r : ReactiveLights) {
    // A small xorshift: the colours only need to differ from click to click.
    RandomState ^= RandomState << 13;
    RandomState ^= RandomState >> 17;
    RandomState ^= RandomState << 5;
    r = Reactive{1, 255, static_cast<uint8_t>(RandomState % kWheelPeriod)};
  }
  EffectDemandChanged();
}

}  // namespace qv
