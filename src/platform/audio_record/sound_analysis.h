// What the capture program makes of the sound: the 500 sample values of a data type 1 message
// and the six colour values of a data type 2 message, one pair per kFramesPerMessage frames.
//
// The receiver turns sample values into 25 level bands from |value - previous value| over the
// first 125 values (band j: the mean of values 5j..5j+3; 5j+4 takes no part), and its meters span
// band levels 0 to 2000. So the values are band levels whose sign alternates around
// kSampleMidpoint from one message to the next: the change of a value between two messages is
// then the loudness of its band, and the keyboard's meters show a spectrum that follows the
// music. The bands are log-spaced from 40 Hz to 16 kHz (a third of an octave each); all five
// values of band j carry its level, so no frequency falls between the values the receiver reads.
// Values 125..499 stay at the midpoint (no change, so no part in the bands).
//
// A band's level is the strongest spectrum bin inside its edges, in a Blackman-Harris window
// (side lobes 92 dB down) just long enough that a tone two bands away falls outside the main
// lobe: a pure tone lights its band and at most the bands beside it. Low bands need up to
// kHistorySize frames (0.37 s) for that; from about 400 Hz up kFftSize frames do.
//
// Colours: the style's colour (levels 0..9 from the style block) scaled by the sound's
// loudness and by the per-channel gains of the R, G and B sliders (0..255). Values 0..2 are
// red, green and blue 0..255, value 3 the loudness 0..255, values 4 and 5 zero.
//
// Pure; one analyser per stream, used by one thread.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/audio_record/sound_source.h"

namespace qv {

inline constexpr int kMessagesPerSecond = 30;
inline constexpr size_t kFramesPerMessage = kCaptureRate / kMessagesPerSecond;
inline constexpr size_t kSampleValueCount = 500;
inline constexpr size_t kSpectrumSlots = 125;
inline constexpr size_t kSlotsPerBand = 5;
inline constexpr size_t kBandCount = kSpectrumSlots / kSlotsPerBand;
inline constexpr int32_t kSampleMidpoint = 4096;
// The loudest band's change; with the receiver's band mean (about 4/3 of the changes) this
// keeps a loud band just under the meters' full scale.
inline constexpr int32_t kSlotFullScale = 1450;
inline constexpr size_t kColorValueCount = 6;

// The style's colour as levels 0..9.
struct StyleLevels {
  int red = 9;
  int green = 9;
  int blue = 9;
  bool operator==(const StyleLevels&) const = default;
};

// The selected style from a style block (data type 10: three little-endian 32-bit levels
// first). Untrusted: false, and nothing read, when the block is shorter than 12 bytes; levels
// are bounded to 0..9.
bool ReadStyleBlock(const uint8_t* data, size_t size, StyleLevels* levels);

class SoundAnalyser {
 public:
  SoundAnalyser();

  // Takes the frames of one message (any count; the last kHistorySize frames seen are
  // analysed).
  void Take(std::span<const float> frames);

  // The sample values of the frames taken last; each call flips the sign of the next.
  std::array<int32_t, kSampleValueCount> SampleValues();
  // The loudness of the frames taken last, 0..1 (RMS from -50 dBFS to full scale).
  double Loudness() const { return loudness_; }
  // The level 0..1 of each band (-60 dBFS to full scale), as the last Take left them.
  const std::array<float, kBandCount>& BandLevels() const { return bands_; }

  // The shortest and the longest analysis windows.
  static constexpr size_t kFftSize = 2048;
  static constexpr size_t kHistorySize = 16384;
  static constexpr size_t kWindowCount = 4;  // kFftSize << 0 .. kHistorySize
  // The frequency at the lower edge of band `band` (band kBandCount: the top edge, 16 kHz).
  static double BandEdge(size_t band);
  // The window length that band `band` is measured over.
  static size_t BandWindow(size_t band);

 private:
  std::vector<float> history_;  // the last kHistorySize frames, oldest first
  struct Tables;
  const Tables* tables_;
  std::vector<std::complex<float>> spectrum_;
  std::array<size_t, kWindowCount> sinceTransform_{};  // frames taken since each was transformed
  std::array<float, kBandCount> bands_{};
  double loudness_ = 0;
  bool positive_ = true;
};

// The six colour values: the style's colour scaled by `loudness` (0..1) and by each channel's
// gain (0..255, bounded).
std::array<int32_t, kColorValueCount> ColorValues(const StyleLevels& style, double loudness,
                                                  const std::array<int, 3>& gains);

}  // namespace qv
