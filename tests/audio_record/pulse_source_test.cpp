// The capture program's sound source on a real PipeWire session (tests/audio/pw_session.h) with a
// microphone present: it records what the default output plays, not the default input, and
// follows the user to another output. Skipped where PipeWire cannot start.
#include "platform/audio_record/pulse_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "audio/pw_session.h"
#include "lighting/audio_lighting.h"
#include "platform/audio_record/sound_analysis.h"

namespace qv {
namespace {

using test::PwSession;

constexpr int32_t kLit = 334;  // the level from which the column meters light a key

size_t BandOf(double hz) {
  size_t band = 0;
  while (band + 1 < kBandCount && SoundAnalyser::BandEdge(band + 1) <= hz) ++band;
  return band;
}

class PulseSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    if (!session_.Start(&reason)) GTEST_SKIP() << "no PipeWire session here: " << reason;
    session_.Export();
  }

  // The bands the keyboard gets from `seconds` of the source, read message by message.
  std::array<int32_t, kAudioBands> Bands(PulseSource& source, double seconds) {
    std::vector<float> frames(kFramesPerMessage);
    std::array<int32_t, kAudioBands> last{};
    const int messages = static_cast<int>(seconds * kMessagesPerSecond) / 3 * 3;
    for (int m = 0; m < messages; ++m) {
      std::string error;
      EXPECT_TRUE(source.Read(frames, &error)) << error;
      analyser_.Take(frames);
      std::vector<uint8_t> bytes(kSampleValueCount * 4);
      const auto values = analyser_.SampleValues();
      for (size_t i = 0; i < values.size(); ++i) {
        for (int b = 0; b < 4; ++b) {
          bytes[4 * i + b] = static_cast<uint8_t>(static_cast<uint32_t>(values[i]) >> (8 * b));
        }
      }
      if (auto levels = receiver_.Take(bytes.data(), bytes.size())) last = *levels;
    }
    return last;
  }

  static std::vector<size_t> Lit(const std::array<int32_t, kAudioBands>& bands) {
    std::vector<size_t> lit;
    for (size_t j = 0; j < bands.size(); ++j) {
      if (bands[j] >= kLit) lit.push_back(j);
    }
    return lit;
  }

  PwSession session_;
  SoundAnalyser analyser_;
  AudioLevelBands receiver_;
};

TEST_F(PulseSourceTest, RecordsTheDefaultOutputNotTheMicrophoneAndFollowsTheUsersChoice) {
  // The microphone (the default input) and the headset (the highest-priority output) sound;
  // the default output is silent.
  ASSERT_NE(session_.Play(test::Tone(5000, 0.5, 12), PwSession::kMicrophone, true), 0);
  ASSERT_NE(session_.Play(test::Tone(250, 0.5, 12), PwSession::kHeadset), 0);
  PulseSource source;
  std::string error;
  ASSERT_TRUE(source.Open(&error)) << error;
  EXPECT_EQ(source.Recorded(), std::string(PwSession::kSpeakers) + ".monitor");
  auto bands = Bands(source, 1.0);
  EXPECT_TRUE(Lit(bands).empty()) << "the microphone or the headset lit band " << Lit(bands)[0];

  // A tone played to the default output lights its band (and at most its neighbours).
  ASSERT_NE(session_.Play(test::Tone(1000, 0.5, 12), PwSession::kSpeakers), 0);
  bands = Bands(source, 1.0);
  const size_t at = BandOf(1000);
  EXPECT_GE(bands[at], kLit);
  for (size_t j : Lit(bands)) EXPECT_LE(std::max(j, at) - std::min(j, at), 1u) << "band " << j;

  // The user picks the headset: the lights follow within a moment.
  ASSERT_TRUE(session_.SetDefaultSink(PwSession::kHeadset));
  Bands(source, 1.0);
  EXPECT_EQ(source.Recorded(), std::string(PwSession::kHeadset) + ".monitor");
  bands = Bands(source, 1.0);
  EXPECT_GE(bands[BandOf(250)], kLit);
  EXPECT_LT(bands[at], kLit) << "still the old output";
}

TEST_F(PulseSourceTest, ServerGoingAwayEndsTheStreamWithAReason) {
  PulseSource source;
  std::string error;
  ASSERT_TRUE(source.Open(&error)) << error;
  session_.Stop();
  std::vector<float> frames(kFramesPerMessage);
  bool failed = false;
  for (int i = 0; i < 60 && !failed; ++i) failed = !source.Read(frames, &error);
  EXPECT_TRUE(failed);
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(source.Open(&error));
  EXPECT_NE(error.find("sound server"), std::string::npos) << error;
}

}  // namespace
}  // namespace qv
