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

// In-place radix-2 transform; the size is a power of two. The products are written out: the
// library's complex product checks for infinities and costs several times as much.
// `twiddles` holds e^(-2πik/n) for k < n/2.
void Fft(std::vector<std::complex<float>>& a, const std::vector<std::complex<float>>& twiddles) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const size_t half = len / 2;
    const size_t stride = twiddles.size() * 2 / len;
    for (size_t i = 0; i < n; i += len) {
      for (size_t k = 0; k < half; ++k) {
        const float wr = twiddles[k * stride].real();
        const float wi = twiddles[k * stride].imag();
        const std::complex<float> u = a[i + k];
        const std::complex<float> x = a[i + k + half];
        const std::complex<float> v(x.real() * wr - x.imag() * wi, x.real() * wi + x.imag() * wr);
        a[i + k] = u + v;
        a[i + k + half] = u - v;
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

namespace {

static_assert((SoundAnalyser::kFftSize << (SoundAnalyser::kWindowCount - 1)) ==
              SoundAnalyser::kHistorySize);

// Four-term Blackman-Harris: its main lobe reaches 4 bins either side, beyond that it is 92 dB
// down.
constexpr double kLobeBins = 4;
std::vector<float> BlackmanHarris(size_t n) {
  std::vector<float> w(n);
  for (size_t i = 0; i < n; ++i) {
    const double x = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
    w[i] = static_cast<float>(0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) -
                              0.01168 * std::cos(3 * x));
  }
  return w;
}
constexpr double kCoherentGain = 0.35875;

}  // namespace

// The windows and the transform's factors, made once for every analyser.
struct SoundAnalyser::Tables {
  std::array<std::vector<float>, kWindowCount> windows;  // kFftSize << i frames each
  // e^(-2πik/kHistorySize); a shorter transform takes every (kHistorySize / n)th.
  std::vector<std::complex<float>> twiddles;
  Tables() {
    for (size_t i = 0; i < kWindowCount; ++i) windows[i] = BlackmanHarris(kFftSize << i);
    twiddles.resize(kHistorySize / 2);
    for (size_t k = 0; k < twiddles.size(); ++k) {
      const double angle = -2 * std::numbers::pi * static_cast<double>(k) / kHistorySize;
      twiddles[k] = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
    }
  }
};

SoundAnalyser::SoundAnalyser() : history_(kHistorySize, 0.0f) {
  static const Tables tables;
  tables_ = &tables;
  sinceTransform_.fill(kHistorySize);
}

double SoundAnalyser::BandEdge(size_t band) {
  return kLowestSlotHz *
         std::pow(kHighestSlotHz / kLowestSlotHz, static_cast<double>(band) / kBandCount);
}

size_t SoundAnalyser::BandWindow(size_t band) {
  // A tone below the band's lower neighbour is at least (1 - 1/ratio) of the band's lower edge
  // away from it: the main lobe must be narrower than that. (The top band's upper neighbour is
  // farther away on its side.)
  const double low = BandEdge(band);
  const double gap = low - BandEdge(band == 0 ? 0 : band - 1);
  const double room = band == 0 ? BandEdge(1) - low : gap;
  size_t n = kFftSize;
  while (n < kHistorySize && kLobeBins * kCaptureRate / static_cast<double>(n) > room) n <<= 1;
  return n;
}

void SoundAnalyser::Take(std::span<const float> frames) {
  if (frames.size() >= kHistorySize) {
    std::copy(frames.end() - kHistorySize, frames.end(), history_.begin());
  } else {
    std::move(history_.begin() + static_cast<std::ptrdiff_t>(frames.size()), history_.end(),
              history_.begin());
    std::copy(frames.begin(), frames.end(),
              history_.end() - static_cast<std::ptrdiff_t>(frames.size()));
  }
  double squares = 0;
  for (float f : frames) squares += static_cast<double>(f) * f;
  loudness_ = frames.empty() ? 0 : LevelOf(std::sqrt(squares / frames.size()), kLoudnessFloorDb);

  // A window is transformed again once a quarter of it is new: the long ones (the bass) every
  // second or third message, which the lights cannot tell from every message, at half the cost.
  for (size_t i = 0; i < kWindowCount; ++i) {
    const size_t n = kFftSize << i;
    sinceTransform_[i] += frames.size();
    if (sinceTransform_[i] < n / 4) continue;
    sinceTransform_[i] = 0;
    auto& bins = spectrum_;
    bins.resize(n);
    const size_t from = kHistorySize - n;  // the newest n frames
    for (size_t k = 0; k < n; ++k) bins[k] = history_[from + k] * tables_->windows[i][k];
    Fft(bins, tables_->twiddles);
    // A full-scale sine peaks at N/2 times the window's mean.
    const double scale = 2.0 / (static_cast<double>(n) * kCoherentGain);
    const double binHz = static_cast<double>(kCaptureRate) / static_cast<double>(n);
    for (size_t band = 0; band < kBandCount; ++band) {
      if (BandWindow(band) != n) continue;
      // The strongest bin inside the band's edges; the edge bins are shared with the
      // neighbours, so a tone on an edge lights both and none lights neither.
      const auto low = static_cast<size_t>(std::lround(BandEdge(band) / binHz));
      const auto high = std::max(low, static_cast<size_t>(std::lround(BandEdge(band + 1) / binHz)));
      double peak = 0;
      for (size_t b = low; b <= high && b < n / 2; ++b) {
        peak = std::max<double>(peak, std::abs(bins[b]));
      }
      bands_[band] = static_cast<float>(LevelOf(peak * scale, kSlotFloorDb));
    }
  }
}

std::array<int32_t, kSampleValueCount> SoundAnalyser::SampleValues() {
  std::array<int32_t, kSampleValueCount> values;
  values.fill(kSampleMidpoint);
  const int32_t sign = positive_ ? 1 : -1;
  positive_ = !positive_;
  for (size_t s = 0; s < kSpectrumSlots; ++s) {
    // Half above, half below: the change between two messages is the whole level.
    const auto half =
        static_cast<int32_t>(std::lround(bands_[s / kSlotsPerBand] * kSlotFullScale / 2.0));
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
