// The test sound session itself: what it plays reaches the node it was played to and no other,
// and the measures read what the signals hold.
#include "audio/pw_session.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qv::test {
namespace {

TEST(PwSessionMeasure, ToneAmplitudeAndWavRoundTrip) {
  // Half a second of a 0.5 tone at 1000 Hz plus a 0.05 tone at 3000 Hz; both have the same length,
  // so b[i] stays in range.
  const auto mix = [] {
    auto a = Tone(1000, 0.5, 0.5);
    const auto b = Tone(3000, 0.05, 0.5);
    for (size_t i = 0; i < a.size(); ++i) a[i] += b[i];
    return a;
  }();
  EXPECT_NEAR(ToneAmplitude(mix, 1000), 0.5, 0.01);
  EXPECT_NEAR(ToneAmplitude(mix, 3000), 0.05, 0.002);
  // 2000 Hz holds no tone; the Hann window must keep the leakage from both neighbours under 1e-3.
  EXPECT_LT(ToneAmplitude(mix, 2000), 1e-3);

  const auto path = (std::filesystem::temp_directory_path() / "qv-pw-roundtrip.wav").string();
  ASSERT_TRUE(WriteWav(path, mix, PwSession::kRate));
  int rate = 0, channels = 0;
  const auto back = ReadWav(path, &rate, &channels);
  std::filesystem::remove(path);
  EXPECT_EQ(rate, PwSession::kRate);
  EXPECT_EQ(channels, 1);
  // Exact equality is expected because WriteWav stores 32-bit float, so each frame should come
  // back bit for bit.
  ASSERT_EQ(back, mix);

  const auto noise = Noise(1.0, 0.5, 7, true);
  // The test expects the pink noise's peak to equal the requested amplitude.
  EXPECT_FLOAT_EQ(static_cast<float>(Peak(noise)), 1.0f);
  EXPECT_GT(ToneAmplitude(noise, 100), 2 * ToneAmplitude(noise, 8000))
      << "pink falls with frequency";
  // 4800 silent frames are 0.1 s at kRate; the tolerance of 480 frames is one 10 ms step of
  // SoundStart.
  std::vector<float> late(4800, 0.0f);
  const auto tone = Tone(500, 0.3, 0.2);
  late.insert(late.end(), tone.begin(), tone.end());
  EXPECT_NEAR(static_cast<double>(SoundStart(late)), 4800, 480);
}

class PwSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    if (!session_.Start(&reason)) GTEST_SKIP() << "no PipeWire session here: " << reason;
  }
  PwSession session_;
};

TEST_F(PwSessionTest, SoundReachesTheNodeItWasPlayedToOnly) {
  EXPECT_EQ(session_.DefaultSink(), PwSession::kSpeakers);
  // The 10 s tones outlast every recording below, so both keep sounding while the default output
  // changes.
  const pid_t speakers = session_.Play(Tone(1000, 0.5, 10), PwSession::kSpeakers);
  // With intoSource the tone enters kMicrophone's input, so recording that source with sinkOutput
  // false should carry 3000 Hz.
  const pid_t mic = session_.Play(Tone(3000, 0.25, 10), PwSession::kMicrophone, true);
  ASSERT_NE(speakers, 0);
  ASSERT_NE(mic, 0);
  const auto played = session_.Record(PwSession::kSpeakers, 0.5);
  const auto spoken = session_.Record(PwSession::kMicrophone, 0.5, false);
  const auto headset = session_.Record(PwSession::kHeadset, 0.5);
  ASSERT_FALSE(played.empty());
  EXPECT_NEAR(Db(ToneAmplitude(played, 1000)), Db(0.5), 1.0);
  EXPECT_LT(Db(ToneAmplitude(played, 3000)), -60);
  EXPECT_NEAR(Db(ToneAmplitude(spoken, 3000)), Db(0.25), 1.0);
  EXPECT_LT(Db(ToneAmplitude(spoken, 1000)), -60);
  // Both tones are linked by hand, so the headset should stay silent.
  EXPECT_LT(Db(Peak(headset)), -60);

  // A new default output: the stream played to a sink stays there, one played like an ordinary
  // program goes to the new default.
  ASSERT_TRUE(session_.SetDefaultSink(PwSession::kHeadset));
  EXPECT_EQ(session_.DefaultSink(), PwSession::kHeadset);
  ASSERT_NE(session_.PlayToDefault(Tone(2000, 0.5, 2)), 0);
  const auto headsetNow = session_.Record(PwSession::kHeadset, 0.5);
  EXPECT_NEAR(Db(ToneAmplitude(headsetNow, 2000)), Db(0.5), 1.0);
  EXPECT_LT(Db(ToneAmplitude(headsetNow, 1000)), -60);
  // The earlier 1000 Hz stream stays on kSpeakers although kHeadset is now the default.
  EXPECT_NEAR(Db(ToneAmplitude(session_.Record(PwSession::kSpeakers, 0.5), 1000)), Db(0.5), 1.0);
  const std::string dir = session_.Dir();
  session_.Stop();
  // Stop() removes the session's folder.
  EXPECT_FALSE(std::filesystem::exists(dir));
}

}  // namespace
}  // namespace qv::test
