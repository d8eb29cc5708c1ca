#include "platform/audio_record/sound_analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

namespace qv {

namespace {

constexpr double kLowestSlotHz = 40;
constexpr double kHighestSlotHz = 16000;
constexpr double kSlotFloorDb = -60;
constexpr double kLoudnessFloorDb = -50;

int32_t ReadInt32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  int32_t out = 0;
  std::memcpy(&out, &v, sizeof out);
  return out;
}

// In-place radix-2 transform; the size is a power of two.
void Fft(std::vector<std::complex<float>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2 * std::numbers::pi / static_cast<double>(len);
    const std::complex<float> unit(static_cast<float>(std::cos(angle)),
                                   static_cast<float>(std::sin(angle)));
    for (size_t i = 0; i < n; i += len) {
      std::complex<float> w(1, 0);
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<float> u = a[i + k];
        const std::complex<float> v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= unit;
      }
    }
  }
}

double LevelOf(double amplitude, double floorDb) {
  if (amplitude <= 0) return 0;
  const double db = 20 * std::log10(amplitude);
  return std::clamp((db - floorDb) / -floorDb, 0.0, 1.0);
}

}  // namespace

bool ReadStyleBlock(const uint8_t* data, size_t size, StyleLevels* levels) {
  if (data == nullptr || size < 12 || levels == nullptr) return false;
  const auto level = [&](size_t at) { return std::clamp(ReadInt32(data + at), 0, 9); };
  *levels = StyleLevels{level(0), level(4), level(8)};
  return true;
}

SoundAnalyser::SoundAnalyser() : history_(kFftSize, 0.0f), window_(kFftSize) {
  for (size_t i = 0; i < kFftSize; ++i) {
    window_[i] = static_cast<float>(
        0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / (kFftSize - 1)));
  }
}

double SoundAnalyser::SlotFrequency(size_t slot) {
  return kLowestSlotHz *
         std::pow(kHighestSlotHz / kLowestSlotHz, static_cast<double>(slot) / kSpectrumSlots);
}

void SoundAnalyser::Take(std::span<const float> frames) {
  if (frames.size() >= kFftSize) {
    std::copy(frames.end() - kFftSize, frames.end(), history_.begin());
  } else {
    std::move(history_.begin() + static_cast<std::ptrdiff_t>(frames.size()), history_.end(),
              history_.begin());
    std::copy(frames.begin(), frames.end(),
              history_.end() - static_cast<std::ptrdiff_t>(frames.size()));
  }
  double squares = 0;
  for (float f : frames) squares += static_cast<double>(f) * f;
  loudness_ = frames.empty() ? 0 : LevelOf(std::sqrt(squares / frames.size()), kLoudnessFloorDb);

  std::vector<std::complex<float>> bins(kFftSize);
  for (size_t i = 0; i < kFftSize; ++i) bins[i] = history_[i] * window_[i];
  Fft(bins);
  // A full-scale sine peaks at N/4 under the Hann window.
  const double scale = 4.0 / kFftSize;
  const double binHz = static_cast<double>(kCaptureRate) / kFftSize;
  for (size_t s = 0; s < kSpectrumSlots; ++s) {
    // The strongest bin of the slot; a slot narrower than a bin takes its nearest bin.
    const auto low = static_cast<size_t>(std::lround(SlotFrequency(s) / binHz));
    const auto high = std::max(low, static_cast<size_t>(std::lround(SlotFrequency(s + 1) / binHz)));
    double peak = 0;
    for (size_t b = low; b <= high && b < kFftSize / 2; ++b)
      peak = std::max<double>(peak, std::abs(bins[b]));
    slots_[s] = static_cast<float>(LevelOf(peak * scale, kSlotFloorDb));
  }
}

std::array<int32_t, kSampleValueCount> SoundAnalyser::SampleValues() {
  std::array<int32_t, kSampleValueCount> values;
  values.fill(kSampleMidpoint);
  const int32_t sign = positive_ ? 1 : -1;
  positive_ = !positive_;
  for (size_t s = 0; s < kSpectrumSlots; ++s) {
    // Half above, half below: the change between two messages is the whole level.
    const auto half = static_cast<int32_t>(std::lround(slots_[s] * kSlotFullScale / 2.0));
    values[s] = kSampleMidpoint + sign * half;
  }
  return values;
}

std::array<int32_t, kColorValueCount> ColorValues(const StyleLevels& style, double loudness,
                                                  const std::array<int, 3>& gains) {
  const double loud = std::clamp(loudness, 0.0, 1.0);
  const std::array<int, 3> levels{style.red, style.green, style.blue};
  std::array<int32_t, kColorValueCount> out{};
  for (size_t c = 0; c < 3; ++c) {
    const double level = std::clamp(levels[c], 0, 9) / 9.0;
    const double gain = std::clamp(gains[c], 0, 255) / 255.0;
    out[c] = static_cast<int32_t>(std::lround(255 * level * gain * loud));
  }
  out[3] = static_cast<int32_t>(std::lround(255 * loud));
  return out;
}

}  // namespace qv
