// The capture program's analysis, read the way the main program reads it: through the level
// bands of lighting/audio_lighting.h.
#include "platform/audio_record/sound_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "lighting/audio_lighting.h"

namespace qv {
namespace {

std::vector<float> Tone(double hz, double amplitude, size_t frames = kFramesPerMessage) {
  ToneSource tone(hz, amplitude, false);
  std::vector<float> out(frames);
  tone.Open(nullptr);
  tone.Read(out, nullptr);
  return out;
}

std::vector<uint8_t> Bytes(const std::array<int32_t, kSampleValueCount>& values) {
  std::vector<uint8_t> out(values.size() * 4);
  for (size_t i = 0; i < values.size(); ++i) {
    const auto v = static_cast<uint32_t>(values[i]);
    for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<uint8_t>(v >> (8 * b));
  }
  return out;
}

// The bands the keyboard gets from a steady tone: the analyser's window filled first, then
// `messages` messages (a multiple of 3) through the receiver.
std::array<int32_t, kAudioBands> BandsOf(double hz, double amplitude, int messages = 9) {
  ToneSource tone(hz, amplitude, false);
  tone.Open(nullptr);
  SoundAnalyser analyser;
  std::vector<float> frames(SoundAnalyser::kHistorySize);
  tone.Read(frames, nullptr);
  analyser.Take(frames);
  frames.resize(kFramesPerMessage);
  AudioLevelBands bands;
  std::array<int32_t, kAudioBands> last{};
  for (int m = 0; m < messages; ++m) {
    tone.Read(frames, nullptr);
    analyser.Take(frames);
    const auto bytes = Bytes(analyser.SampleValues());
    if (auto levels = bands.Take(bytes.data(), bytes.size())) last = *levels;
  }
  return last;
}

// The band whose edges hold `hz`.
size_t BandOf(double hz) {
  size_t band = 0;
  while (band + 1 < kBandCount && SoundAnalyser::BandEdge(band + 1) <= hz) ++band;
  return band;
}

// The level from which the keyboard's column meters light a key (a sixth of their 2000).
constexpr int32_t kLit = 334;

TEST(SoundAnalysisTest, LoudToneLightsItsOwnBandWithinTheMetersScale) {
  struct Case {
    double hz;
  };
  for (const Case c : {Case{110}, Case{440}, Case{1000}, Case{5000}}) {
    SCOPED_TRACE(c.hz);
    const auto bands = BandsOf(c.hz, 0.8);
    const size_t at = BandOf(c.hz);
    // The loudest band holds the tone (or is beside it, when the tone sits on an edge)...
    const auto loudest =
        static_cast<size_t>(std::max_element(bands.begin(), bands.end()) - bands.begin());
    EXPECT_LE(std::max(loudest, at) - std::min(loudest, at), 1u);
    // ...loud, yet under the 2000 past which the keyboard's meters read as quiet again.
    EXPECT_GT(bands[at], 500);
    EXPECT_LE(*std::max_element(bands.begin(), bands.end()), 2000);
    // Far from the tone nothing shows.
    for (size_t j = 0; j < kAudioBands; ++j) {
      if (j + 4 < at || j > at + 4) {
        EXPECT_LT(bands[j], bands[at] / 4) << "band " << j;
      }
    }
  }
}

// Every frequency from 40 Hz to 16 kHz lights its own band, loud or quiet, and no band beyond
// its neighbours: no blind spot between the values the receiver reads, no smear at the bass.
TEST(SoundAnalysisTest, SweepLightsEveryBandAndOnlyTheToneAndItsNeighbours) {
  // Finer than the gaps the receiver leaves between the values it reads (a twenty-fifth of a
  // band).
  constexpr int kSteps = 150;
  for (const double amplitude : {0.9, 0.03}) {
    std::array<bool, kAudioBands> seen{};
    for (int i = 0; i <= kSteps; ++i) {
      const double hz = 40 * std::pow(16000.0 / 40, static_cast<double>(i) / kSteps) *
                        (i == kSteps ? 0.999 : 1.0);
      const auto bands = BandsOf(hz, amplitude, 6);
      const size_t at = BandOf(hz);
      SCOPED_TRACE(testing::Message() << hz << " Hz at " << amplitude << ", band " << at);
      EXPECT_GE(bands[at], kLit);
      for (size_t j = 0; j < kAudioBands; ++j) {
        if (j + 1 < at || j > at + 1) {
          EXPECT_LT(bands[j], kLit) << "band " << j << " lit";
        }
        if (bands[j] >= kLit) seen[j] = true;
      }
    }
    for (size_t j = 0; j < kAudioBands; ++j) EXPECT_TRUE(seen[j]) << "band " << j << " never lit";
  }
}

TEST(SoundAnalysisTest, SilenceGivesZeroBandsAndQuieterGivesLess) {
  const auto silent = BandsOf(440, 0.0);
  EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](int32_t v) { return v == 0; }));
  const size_t at = BandOf(440);
  const auto loud = BandsOf(440, 0.8);
  const auto quiet = BandsOf(440, 0.01);
  EXPECT_LT(quiet[at], loud[at]);
  EXPECT_GT(quiet[at], 0);
}

TEST(SoundAnalysisTest, ValuesAlternateAroundTheMidpointAndStayPositive) {
  SoundAnalyser analyser;
  analyser.Take(Tone(440, 1.0));
  const auto first = analyser.SampleValues();
  const auto second = analyser.SampleValues();
  for (size_t i = 0; i < kSampleValueCount; ++i) {
    EXPECT_GE(first[i], 0);
    EXPECT_LE(first[i], 8192);
    EXPECT_EQ(first[i] - kSampleMidpoint, kSampleMidpoint - second[i]);
    if (i >= kSpectrumSlots) {
      EXPECT_EQ(first[i], kSampleMidpoint);
    }
  }
}

TEST(SoundAnalysisTest, ColourFollowsStyleLoudnessAndGains) {
  const StyleLevels style{9, 3, 0};
  EXPECT_EQ(ColorValues(style, 1.0, {255, 255, 255}),
            (std::array<int32_t, kColorValueCount>{255, 85, 0, 255, 0, 0}));
  EXPECT_EQ(ColorValues(style, 0.0, {255, 255, 255}),
            (std::array<int32_t, kColorValueCount>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ColorValues(style, 0.5, {255, 255, 255})[0], 128);
  EXPECT_EQ(ColorValues(style, 1.0, {0, 510, -4}),
            (std::array<int32_t, kColorValueCount>{0, 85, 0, 255, 0, 0}));

  SoundAnalyser analyser;
  analyser.Take(std::vector<float>(kFramesPerMessage, 0.0f));
  EXPECT_EQ(analyser.Loudness(), 0.0);
  analyser.Take(Tone(440, 0.05));
  const double quiet = analyser.Loudness();
  analyser.Take(Tone(440, 0.9));
  EXPECT_GT(quiet, 0.0);
  EXPECT_GT(analyser.Loudness(), quiet);
  EXPECT_LE(analyser.Loudness(), 1.0);
}

TEST(SoundAnalysisTest, StyleBlockIsReadBoundedAndShortOnesAreRefused) {
  std::array<uint8_t, kStyleBlockSize> block{};
  AudioStyleSet set;
  set.styles[0] = {"a", 9, 0, 4};
  block = StyleColorBlock(set);
  StyleLevels levels{1, 1, 1};
  ASSERT_TRUE(ReadStyleBlock(block.data(), block.size(), &levels));
  EXPECT_EQ(levels, (StyleLevels{9, 1, 4}));  // green 0 travels as 1

  const uint8_t wild[12] = {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0x80, 5, 0, 0, 0};
  ASSERT_TRUE(ReadStyleBlock(wild, sizeof wild, &levels));
  EXPECT_EQ(levels, (StyleLevels{9, 0, 5}));
  EXPECT_FALSE(ReadStyleBlock(wild, 11, &levels));
  EXPECT_FALSE(ReadStyleBlock(nullptr, 40, &levels));
  EXPECT_EQ(levels, (StyleLevels{9, 0, 5}));
}

TEST(SoundSourceTest, SettingsChooseTheSource) {
  EXPECT_NE(dynamic_cast<ToneSource*>(MakeSoundSource("tone:440").get()), nullptr);
  EXPECT_NE(dynamic_cast<ToneSource*>(MakeSoundSource("tone:440:0.1").get()), nullptr);
  EXPECT_NE(dynamic_cast<NoSoundSource*>(MakeSoundSource("none").get()), nullptr);
  EXPECT_NE(MakeSoundSource("").get(), nullptr);
  for (const char* bad : {"tone:", "tone:abc", "tone:0", "tone:30000", "tone:440:2",
                          "tone:440:", "beep", "tone:440x"}) {
    EXPECT_EQ(MakeSoundSource(bad), nullptr) << bad;
  }
}

}  // namespace
}  // namespace qv
