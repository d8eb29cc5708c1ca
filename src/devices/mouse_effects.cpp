// The mouse's host-side light effects: the step interval of its light modes, its group wave,
// group ripple and reactive renderers.
#include <algorithm>
#include <span>

#include "devices/keyboard_effect_tables.h"
#include "devices/mouse_device.h"

namespace qv {

namespace {

constexpr uint8_t kMsGroupWave = 0;
constexpr uint8_t kMsSpectrum = 1;
constexpr uint8_t kMsBreathing = 2;
constexpr uint8_t kMsStatic = 3;
constexpr uint8_t kMsBlink = 4;
constexpr uint8_t kMsGroupRipple = 5;
constexpr uint8_t kMsReactive = 6;
constexpr uint8_t kMsBreathingCycle = 7;
constexpr uint8_t kMsBlinkCycle = 8;
constexpr uint8_t kMsOff = 9;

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
  if (mode == kMsStatic || mode == kMsOff) return true;
  // A user effect without steps shows every light off.
  if (mode > kMsOff) return UserEngine.userSteps.empty();
  if (mode != kMsReactive) return false;
  return std::all_of(ReactiveLights.begin(), ReactiveLights.end(),
                     [](const Reactive& r) { return r.state == 0; });
}

CKestravaUSBDevice::StreamPace CKestravaMouseDevice::FramePace() const {
  if (IsWireless() || CurrentEffect != HostEffect::kNone) return CKestravaUSBDevice::FramePace();
  std::lock_guard<std::recursive_mutex> hold(EffectLock);
  const uint8_t mode = LightSettings[kLightMode];
  // A standing colour changes only with the settings, which poke the frame thread.
  if (mode == kMsStatic || mode == kMsOff) return {kRepeatFramePeriod, true};
  // The reactive lights start on a click, which does not poke: they keep the full pace.
  if (mode == kMsReactive || mode > kMsOff) return CKestravaUSBDevice::FramePace();
  const uint8_t speed =
      std::min<uint8_t>(LightSettings[kLightSpeed], kMouseStepIntervals.size() - 1);
  // Half a step, so that a step is not missed when a frame's own time shifts the phase.
  const std::chrono::milliseconds half(kMouseStepIntervals[speed] * kEffectTick / 2);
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
  // Steps are counted in ticks of the keyboard's coarse effect clock, not in passes: the
  // same speed level then moves the mouse as fast as the keyboard.
  const int64_t tick = now.time_since_epoch() / kEffectTick;
  if (tick != LastTick) {
    if (LastTick >= 0) ++TickCount;
    LastTick = tick;
  }
  if (mode > kMsOff) {
    RunUserSequence(UserEngine, now, std::span<uint32_t>(LightColors));
    return;
  }
  const uint8_t speed =
      std::min<uint8_t>(LightSettings[kLightSpeed], kMouseStepIntervals.size() - 1);
  if (TickCount < kMouseStepIntervals[speed]) return;
  TickCount = 0;
  switch (mode) {
    case kMsGroupWave:
      GroupWave();
      break;
    case kMsSpectrum:
      EffectSpectrum(now);
      break;
    case kMsBreathing:
      EffectBreathing(now);
      break;
    case kMsStatic:
      EffectStatic(now);
      break;
    case kMsBlink:
      EffectBlink(now);
      break;
    case kMsGroupRipple:
      GroupRipple();
      break;
    case kMsReactive:
      ReactiveStep();
      break;
    case kMsBreathingCycle:
      EffectBreathingCycle(now);
      break;
    case kMsBlinkCycle:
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
  if (LightSettings[kLightMode] != kMsReactive) return;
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
