/*
 * Builds the capture program's sound source from its setting and implements the tone and silent
 * sources. MakeSoundSource gives a PulseSource for an empty or "pulse" setting, a NoSoundSource
 * for "none", a paced ToneSource for a valid "tone:" setting, and null otherwise. The tone keeps
 * its phase across reads and, when paced, sleeps to a deadline that each read moves on.
 */
#include "platform/audio_record/sound_source.h"

#include <charconv>
#include <cmath>
#include <numbers>
#include <thread>

#include "platform/audio_record/pulse_source.h"

namespace qv {

// Radians per frame: 440 Hz gives 2π·440/44100 ≈ 0.0627.
ToneSource::ToneSource(double frequency, double amplitude, bool paced)
    : step_(2 * std::numbers::pi * frequency / kCaptureRate),
      amplitude_(amplitude),
      paced_(paced) {}

bool ToneSource::Open(std::string* error) {
  (void)error;
  next_ = std::chrono::steady_clock::now();
  return true;
}

bool ToneSource::Read(std::span<float> frames, std::string* error) {
  (void)error;
  for (float& f : frames) {
    f = static_cast<float>(amplitude_ * std::sin(phase_));
    // Wrapping keeps the phase small, so the sine stays precise on long runs.
    phase_ = std::fmod(phase_ + step_, 2 * std::numbers::pi);
  }
  if (paced_) {
    // An absolute deadline keeps sleep overshoot from adding up; 1470 frames move it 33333 µs (the
    // division truncates).
    next_ +=
        std::chrono::microseconds(static_cast<int64_t>(frames.size()) * 1000000 / kCaptureRate);
    std::this_thread::sleep_until(next_);
  }
  return true;
}

bool NoSoundSource::Open(std::string* error) {
  if (error) *error = "no sound source configured";
  return false;
}

bool NoSoundSource::Read(std::span<float> frames, std::string* error) {
  (void)frames;
  if (error) *error = "no sound source configured";
  return false;
}

namespace {

bool ParseNumber(std::string_view text, double* value) {
  const auto result = std::from_chars(text.data(), text.data() + text.size(), *value);
  // The whole text must parse, so "440x" and an empty text both fail.
  return result.ec == std::errc() && result.ptr == text.data() + text.size() &&
         std::isfinite(*value);
}

}  // namespace

std::unique_ptr<SoundSource> MakeSoundSource(std::string_view setting) {
  if (setting.empty() || setting == "pulse") return std::make_unique<PulseSource>();
  if (setting == "none") return std::make_unique<NoSoundSource>();
  constexpr std::string_view kTone = "tone:";
  if (setting.substr(0, kTone.size()) != kTone) return nullptr;
  std::string_view rest = setting.substr(kTone.size());
  // Without a colon, substr(0, npos) takes all of the rest as the frequency.
  const size_t colon = rest.find(':');
  double frequency = 0;
  double amplitude = 0.5;
  if (!ParseNumber(rest.substr(0, colon), &frequency) || frequency <= 0 ||
      frequency >= kCaptureRate / 2.0) {
    return nullptr;
  }
  if (colon != std::string_view::npos &&
      (!ParseNumber(rest.substr(colon + 1), &amplitude) || amplitude < 0 || amplitude > 1)) {
    return nullptr;
  }
  return std::make_unique<ToneSource>(frequency, amplitude, true);
}

}  // namespace qv
