// The headset's host-side light effects (its wave, ring and pair ring, the user-defined
// sequence) and its colour frame of twelve output reports.
#include <algorithm>
#include <span>
#include <vector>

#include "devices/hs6533_device.h"
#include "devices/keyboard_effect_tables.h"

namespace qv {

namespace {

constexpr uint8_t kHsWave = 0;
constexpr uint8_t kHsSpectrum = 1;
constexpr uint8_t kHsBreathing = 2;
constexpr uint8_t kHsStatic = 3;
constexpr uint8_t kHsBlink = 4;
constexpr uint8_t kHsRing = 6;
constexpr uint8_t kHsPairRing = 7;
constexpr uint8_t kHsOff = 8;

constexpr uint8_t kWheelPeriod = kWheelSize;
constexpr uint8_t kShortPeriod = kShortCurveSize;
constexpr uint8_t kShortStep = 3;
constexpr size_t kWaveWheelStep = 16;
constexpr size_t kWaveCurveStep = 10;
constexpr uint8_t kRingColorStep = 12;
constexpr size_t kRingLength = kColumnCount;
constexpr size_t kPairRingLength = 8;
// Pair i of the pair ring lights these two lights; an index past the headset's lights is
// skipped.
constexpr std::array<std::pair<int, int>, 7> kLightPairs{
    {{1, 14}, {2, 13}, {3, 12}, {4, 11}, {5, 10}, {6, 9}, {7, 8}}};

bool IsBuiltInMode(uint8_t mode) {
  return mode <= kHsOff && mode != 5;
}

}  // namespace

const std::array<std::pair<uint8_t, uint8_t>, kHeadsetColorReportCount>& HeadsetReportOrder() {
  static constexpr std::array<std::pair<uint8_t, uint8_t>, kHeadsetColorReportCount> kOrder{{
      {0x22, 0xAA},
      {0x22, 0xAD},
      {0x44, 0xAA},
      {0x44, 0xAD},
      {0x22, 0xAB},
      {0x22, 0xAE},
      {0x44, 0xAB},
      {0x44, 0xAE},
      {0x22, 0xAC},
      {0x22, 0xAF},
      {0x44, 0xAC},
      {0x44, 0xAF},
  }};
  return kOrder;
}

std::array<HeadsetColorReport, kHeadsetColorReportCount> BuildHeadsetColorReports(
    const std::array<std::array<uint8_t, kHeadsetLightCount>, 3>& planes) {
  std::array<HeadsetColorReport, kHeadsetColorReportCount> out{};
  // One buffer from report to report, as the headset has always been sent them: a second-half
  // report only rewrites bytes 4..9.
  HeadsetColorReport buffer{};
  for (size_t r = 0; r < kHeadsetColorReportCount; ++r) {
    const auto [target, selector] = HeadsetReportOrder()[r];
    buffer[0] = kHeadsetColorReportId;
    buffer[1] = target;
    buffer[2] = selector;
    buffer[3] = 0;
    const bool secondHalf = selector >= 0xAD;
    const auto& plane = planes[secondHalf ? selector - 0xAD : selector - 0xAA];
    const size_t first = secondHalf ? kHeadsetFirstHalfLights : 0;
    const size_t count =
        secondHalf ? kHeadsetLightCount - kHeadsetFirstHalfLights : kHeadsetFirstHalfLights;
    for (size_t i = 0; i < count; ++i) {
      buffer[4 + i] = std::min(plane[first + i], kHeadsetColorLimit);
    }
    out[r] = buffer;
  }
  return out;
}

TransactionResult CKestravaHS6533Device::SendColorFrame() {
  if (!HostLightControl) {
    // Another program drives the lights: nothing is sent, but the effect goes on stepping so
    // that the page's preview does not freeze.
    if (IsHostDriven()) AdvanceEffects(SteadyClock::now());
    return kResultSuccess;
  }
  return CKestravaUSBDevice::SendColorFrame();
}

TransactionResult CKestravaHS6533Device::StreamFrame(const uint8_t* data, size_t n) {
  std::array<std::array<uint8_t, kHeadsetLightCount>, 3> planes{};
  for (size_t i = 0; i < kHeadsetLightCount && 3 * i + 2 < n; ++i) {
    for (size_t c = 0; c < 3; ++c) planes[c][i] = data[3 * i + c];
  }
  const auto reports = BuildHeadsetColorReports(planes);
  // The HID stack takes output reports at the interface's longest output report length; the
  // colour report goes first and the rest stays zero.
  std::vector<uint8_t> buffer(
      std::max<size_t>(kHeadsetColorReportSize, Link.Wired.Caps().OutputReportByteLength), 0);
  std::lock_guard<std::mutex> hold(Link.TransferLock);
  for (const HeadsetColorReport& report : reports) {
    std::copy(report.begin(), report.end(), buffer.begin());
    size_t moved = 0;
    // The result is not looked at: the next frame follows within milliseconds.
    (void)Link.Wired.Write(buffer.data(), buffer.size(), &moved, kColorReportTimeoutMs);
  }
  return kResultSuccess;
}

bool CKestravaHS6533Device::EffectIsStill() const {
  if (CurrentEffect != HostEffect::kNone) return CKestravaUSBDevice::EffectIsStill();
  std::lock_guard<std::recursive_mutex> hold(EffectLock);
  const uint8_t mode = Record[1];
  return (mode == kHsStatic || mode == kHsOff) && UserEngine.areaLights.empty();
}

void CKestravaHS6533Device::ResetKeyIntensity() {
  std::lock_guard<std::recursive_mutex> hold(EffectLock);
  for (size_t i = 0; i < LightCount && i < ColumnRing.size(); ++i) {
    if (ColumnRing[i] != 0) KeyIntensity[i + 1] = 255;
  }
}

void CKestravaHS6533Device::EffectPass(SteadyTime now) {
  // A host effect chosen from outside (the simulator's) takes the place of the light modes.
  if (CurrentEffect != HostEffect::kNone) {
    CKestravaUSBDevice::EffectPass(now);
    return;
  }
  // A command is on its way: the lights wait for it rather than compete with it.
  if (Link.Busy) return;
  std::lock_guard<std::recursive_mutex> hold(EffectLock);
  // A pass waits on its stop event and then sleeps: two milliseconds at the least.
  if (LastHeadsetPass != SteadyTime{} && now - LastHeadsetPass < kHeadsetPassTime) return;
  LastHeadsetPass = now;
  const uint8_t mode = Record[1];
  const std::span<uint32_t> lights(LightColors);
  if (!IsBuiltInMode(mode)) {
    RunUserSequence(UserEngine, now, lights);
  } else {
    const uint8_t speed = std::min<uint8_t>(Record[3], kHeadsetStepIntervals.size() - 1);
    if (++PassCount >= kHeadsetStepIntervals[speed]) {
      PassCount = 0;
      switch (mode) {
        case kHsWave:
          HeadsetWave();
          break;
        case kHsSpectrum:
          EffectSpectrum(now);
          break;
        case kHsBreathing:
          EffectBreathing(now);
          break;
        case kHsStatic:
          EffectStatic(now);
          break;
        case kHsBlink:
          EffectBlink(now);
          break;
        case kHsRing:
          HeadsetRing();
          break;
        case kHsPairRing:
          HeadsetPairRing();
          break;
        default:
          EffectOff();
          break;
      }
    }
  }
  RenderAreaLights(UserEngine, PassCount == 0, now, lights);
}

void CKestravaHS6533Device::HeadsetWave() {
  const bool multi = LightSettings[kLightMultiColor] != 0;
  const int direction = LightSettings[kLightDirection];
  const unsigned level = BrightnessLevelValue(LightSettings[kLightBrightness]);
  if (multi) {
    EffectPhase = StepPhase(direction, kWheelPeriod, EffectPhase, 1);
    for (size_t i = 0; i < LightColors.size(); ++i) {
      const size_t index = (EffectPhase + 1u + kWaveWheelStep * i) % kWheelPeriod;
      SetLightColor(static_cast<int>(i),
                    PackLightColor(kColorWheel[index], static_cast<uint8_t>(level)));
    }
    return;
  }
  EffectPhase = StepPhase(direction, kShortPeriod, EffectPhase, kShortStep);
  for (size_t i = 0; i < LightColors.size(); ++i) {
    const size_t index = (EffectPhase + kWaveCurveStep * i) % kShortPeriod;
    SetLightColor(static_cast<int>(i),
                  PackLightColor(SettingsColor(),
                                 static_cast<uint8_t>(level * kShortBreathingCurve[index] / 256)));
  }
}

void CKestravaHS6533Device::SeedRing(size_t length) {
  const auto end = ColumnRing.begin() + static_cast<ptrdiff_t>(length);
  if (std::all_of(ColumnRing.begin(), end, [](uint8_t v) { return v == 0; })) ColumnRing[0] = 1;
}

void CKestravaHS6533Device::HeadsetRing() {
  const bool multi = LightSettings[kLightMultiColor] != 0;
  const int direction = LightSettings[kLightDirection];
  const unsigned level = BrightnessLevelValue(LightSettings[kLightBrightness]);
  SeedRing(kRingLength);
  EffectPhase = StepPhase(1, kWheelPeriod, EffectPhase, 1);
  RingHalfStep = !RingHalfStep;
  if (RingHalfStep) {
    ResetKeyIntensity();
    RotateColumns(direction);
  }
  const bool keep = KeyIntensity[direction != 0 ? 1 : LightCount] != 0;
  uint8_t phase = EffectPhase;
  for (size_t i = 0; i < LightColors.size(); ++i) {
    // The light shown is entry i + 1, so that entry fades.
    const uint8_t intensity = DecayKeyIntensity(static_cast<int>(i + 1), Record[1]);
    Rgb color = SettingsColor();
    if (multi) {
      phase = static_cast<uint8_t>(phase + kRingColorStep);
      color = keep ? LightRgb(LightColors[i])
                   : kColorWheel[phase >= kWheelPeriod ? phase - kWheelPeriod : phase];
    }
    SetLightColor(static_cast<int>(i),
                  PackLightColor(color, static_cast<uint8_t>(level * intensity / 256)));
  }
}

void CKestravaHS6533Device::HeadsetPairRing() {
  const bool multi = LightSettings[kLightMultiColor] != 0;
  const int direction = LightSettings[kLightDirection];
  const unsigned level = BrightnessLevelValue(LightSettings[kLightBrightness]);
  SeedRing(kPairRingLength);
  EffectPhase = StepPhase(1, kWheelPeriod, EffectPhase, 1);
  RingHalfStep = !RingHalfStep;
  if (RingHalfStep) {
    ResetKeyIntensity();
    // The pair ring turns the other way round from the single ring for the same direction.
    auto first = ColumnRing.begin();
    auto last = first + kPairRingLength;
    if (direction == 0) {
      std::rotate(first, last - 1, last);
    } else {
      std::rotate(first, first + 1, last);
    }
  }
  const bool keep = KeyIntensity[direction != 0 ? 1 : LightCount] != 0;
  uint8_t phase = EffectPhase;
  const int lights = static_cast<int>(LightColors.size());
  for (size_t i = 0; i < kLightPairs.size(); ++i) {
    const auto [a, b] = kLightPairs[i];
    const uint8_t intensity = DecayKeyIntensity(static_cast<int>(i + 1), Record[1]);
    Rgb color = SettingsColor();
    if (multi) {
      phase = static_cast<uint8_t>(phase + kRingColorStep);
      color = keep && a < lights
                  ? LightRgb(LightColors[static_cast<size_t>(a)])
                  : kColorWheel[phase >= kWheelPeriod ? phase - kWheelPeriod : phase];
    }
    const uint32_t entry = PackLightColor(color, static_cast<uint8_t>(level * intensity / 256));
    for (int light : {a, b}) {
      if (light < lights) SetLightColor(light, entry);
    }
  }
}

}  // namespace qv
