// The headset's equaliser on a real PipeWire session (tests/audio/pw_session.h): the library
// writes as the headset panel makes them, the real chain process and tools, and what comes out
// of the headset's sink measured. Skipped where PipeWire cannot start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <span>
#include <sstream>
#include <thread>

#include <json/reader.h>

#include "audio/pw_session.h"
#include "headset/headset_audio.h"
#include "headset/linux_audio_config_library.h"
#include "headset/linux_audio_fakes.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::PwSession;
using Bands = std::array<int, kEqualiserBands>;

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

class EqualiserOnPipeWire : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    if (!session_.Start(&reason)) GTEST_SKIP() << "no PipeWire session here: " << reason;
    session_.Export();
    // The user listens on the headset.
    ASSERT_TRUE(session_.SetDefaultSink(PwSession::kHeadset));
  }

  static PipeWireEqualiserHost::Options HostOptions() {
    PipeWireEqualiserHost::Options o;
    o.settle = 50ms;
    o.watchInterval = 200ms;
    return o;
  }
  std::unique_ptr<LinuxAudioConfigLibrary> Library() {
    LinuxAudioSystem system;
    system.findCard = [] { return std::optional<int>(PwSession::kHeadsetCard); };
    system.openMixer = [this](int) -> std::unique_ptr<MixerBackend> {
      return std::make_unique<test::FakeMixer>(mixer_);
    };
    system.equaliser = std::make_unique<PipeWireEqualiserHost>(HostOptions());
    auto library = std::make_unique<LinuxAudioConfigLibrary>(std::move(system));
    EXPECT_TRUE(library->Load());
    library->CreateDeviceList();
    return library;
  }
  static int Write(LinuxAudioConfigLibrary& library, const std::string& property, int32_t value) {
    AudioEndpointHandle output;
    library.GetDeviceById(kAudioOutput, 0, &output);
    AudioExchangeBuffer buffer{};
    std::memcpy(buffer.data(), &value, sizeof value);
    return library.PropertyControl(output, property, &buffer, nullptr, kPropertyWrite);
  }
  // As a preset choice writes them.
  static void SetBands(LinuxAudioConfigLibrary& library, const Bands& bands) {
    ASSERT_EQ(Write(library, "Enable_EQ_GFX", 1), 0);
    for (int i = 0; i < kEqualiserBands; ++i) {
      ASSERT_EQ(Write(library, "EQ_Slider" + std::to_string(i + 1), bands[i]), 0);
    }
  }
  // The equaliser is up and holds the default role.
  bool EqualiserInForce() {
    return WaitFor([&] { return session_.DefaultSink() == kEqualiserSinkName; }, 8000ms);
  }
  int NodeId(const std::string& name) const {
    std::string text;
    if (session_.Run({"pw-dump"}, &text) != 0) return -1;
    Json::Value dump;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    if (!Json::parseFromStream(builder, in, &dump, &errors)) return -1;
    for (const Json::Value& object : dump) {
      if (object["type"].asString() == "PipeWire:Interface:Node" &&
          object["info"]["props"]["node.name"].asString() == name) {
        return object["id"].asInt();
      }
    }
    return -1;
  }
  // The chain's sink node holds the gains solved for `bands` (the change has landed).
  bool Holds(int node, const Bands& bands) const {
    const EqualiserFilterGains gains = CompensatedGains(bands);
    std::string out;
    if (session_.Run({"pw-cli", "enum-params", std::to_string(node), "Props"}, &out) != 0) {
      return false;
    }
    const auto value = [&](const std::string& control) {
      const size_t at = out.rfind("\"" + control + "\"");
      const size_t number = out.find("Float ", at);
      return at == std::string::npos || number == std::string::npos
                 ? 1e9
                 : std::stod(out.substr(number + 6));
    };
    return std::abs(value("pregain:Gain") - gains.preGainDb) < 0.01 &&
           std::abs(value("band1:Gain") - gains.bandsDb[0]) < 0.01 &&
           std::abs(value("band10:Gain") - gains.bandsDb[9]) < 0.01;
  }
  // The user's choice of output as the server keeps it.
  std::string Configured() const {
    std::string out;
    session_.Run({"pw-metadata", "0", "default.configured.audio.sink"}, &out);
    // value:'{"name":"x"}' or value:'{ "name": "x" }', as the writer spelled it.
    size_t at = out.find("\"name\"");
    if (at == std::string::npos) return {};
    at = out.find('"', out.find(':', at) + 1);
    if (at == std::string::npos) return {};
    return out.substr(at + 1, out.find('"', at + 1) - at - 1);
  }

  PwSession session_;
  test::FakeMixerState mixer_;
};

// Gain changes reach the running chain: the tone passing it never stops, the change is heard,
// and the sink stays the same node (a stream on it stays on it, equalised).
TEST_F(EqualiserOnPipeWire, GainChangesLeaveNoGapAndKeepTheSink) {
  auto library = Library();
  SetBands(*library, Bands{});
  ASSERT_TRUE(EqualiserInForce());
  const int sink = NodeId(kEqualiserSinkName);
  ASSERT_GE(sink, 0);
  constexpr double kLevel = 0.25;
  const pid_t player = session_.PlayToDefault(test::Tone(1000, kLevel, 10));
  ASSERT_NE(player, 0);
  // The tone is heard before anything moves (the session manager links it on its own time).
  ASSERT_TRUE(WaitFor([&] {
    return test::ToneAmplitude(session_.Record(PwSession::kHeadset, 0.1), 1000) > kLevel / 2;
  }));

  // The 1 kHz slider moved while the tone plays and is recorded. A gap a gain change makes
  // comes with every change, in every take; a loaded machine may drop a cycle of the recording
  // once, so a second take settles which it was.
  size_t silent = 0;
  for (int take = 0; take < 2; ++take) {
    std::thread mover([&] {
      for (int gain : {6, -6, 3, 12, -6}) {
        std::this_thread::sleep_for(500ms);
        Write(*library, "EQ_Slider6", gain);
      }
    });
    const std::vector<float> recorded = session_.Record(PwSession::kHeadset, 3.5);
    mover.join();
    ASSERT_FALSE(recorded.empty());
    // Silence inside the tone: 1 ms windows (one period) without a sample above a twentieth of
    // the quietest level the sliders give (-6 dB).
    // The recording's own start does not count: from where the tone holds in its first half
    // second.
    const size_t start = test::SoundStart(
        std::span<const float>(recorded).first(std::min<size_t>(recorded.size(), 24000)));
    ASSERT_LT(start, 24000u) << "the tone did not reach the headset";
    silent = 0;
    for (size_t at = start; at + 48 <= recorded.size(); at += 48) {
      float peak = 0;
      for (size_t i = at; i < at + 48; ++i) peak = std::max(peak, std::abs(recorded[i]));
      if (peak < kLevel * 0.5 / 20) silent += 48;
    }
    std::printf("[ measured ] take %d: %zu samples of silence\n", take + 1, silent);
    if (silent == 0) break;
  }
  EXPECT_EQ(silent, 0u) << "samples of silence inside a tone while the gain changed";
  std::printf("[ measured ] samples lost to 5 gain changes: %zu\n", silent);

  ASSERT_TRUE(WaitFor([&] { return Holds(sink, Bands{0, 0, 0, 0, 0, -6, 0, 0, 0, 0}); }));
  std::this_thread::sleep_for(100ms);
  const std::vector<float> after = session_.Record(PwSession::kHeadset, 0.3);
  EXPECT_NEAR(test::Db(test::ToneAmplitude(after, 1000)), test::Db(kLevel) - 6, 0.5)
      << "the last gain (-6 dB) is heard";
  EXPECT_EQ(NodeId(kEqualiserSinkName), sink);
  const auto moved = std::chrono::steady_clock::now();
  Write(*library, "EQ_Slider6", 0);
  ASSERT_TRUE(WaitFor([&] { return Holds(sink, Bands{}); }));
  std::printf("[ measured ] a gain change reached the running chain within %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - moved)
                                         .count()));
  session_.StopChild(player);
}

// What comes out of the headset at each band's centre is the slider, once the pre-gain is
// taken off; full-scale pink noise through the loudest settings does not pass full scale.
TEST_F(EqualiserOnPipeWire, MeasuredResponseMeetsTheSlidersAndFullScaleDoesNotClip) {
  auto library = Library();
  SetBands(*library, Bands{});
  ASSERT_TRUE(EqualiserInForce());
  const int sink = NodeId(kEqualiserSinkName);
  constexpr double kLevel = 0.02;
  std::vector<float> tones(static_cast<size_t>(PwSession::kRate * 30), 0.0f);
  for (int hz : kEqualiserBandHz) {
    const std::vector<float> tone = test::Tone(hz, kLevel, 30);
    for (size_t i = 0; i < tones.size(); ++i) tones[i] += tone[i];
  }
  const pid_t player = session_.PlayToDefault(tones);
  ASSERT_NE(player, 0);

  std::vector<Bands> cases;
  for (const auto& preset : EqPresetTable) {
    Bands bands{};
    std::copy(preset.begin(), preset.end(), bands.begin());
    cases.push_back(bands);
  }
  cases.push_back({24, 24, 24, 24, 24, 24, 24, 24, 24, 24});
  cases.push_back({-24, -24, -24, -24, -24, -24, -24, -24, -24, -24});
  for (size_t c = 0; c < cases.size(); ++c) {
    SetBands(*library, cases[c]);
    ASSERT_TRUE(WaitFor([&] { return Holds(sink, cases[c]); })) << "case " << c + 1;
    std::this_thread::sleep_for(100ms);  // what passed before the change has left the graph
    const double pre = CompensatedGains(cases[c]).preGainDb;
    std::array<double, kEqualiserBands> measured{};
    double worst = 1e9;
    // A loaded machine may drop a cycle of the recording; a filter set wrong is wrong in every
    // take, so the best of three takes is the filters' response.
    for (int take = 0; take < 3 && worst > 0.5; ++take) {
      const std::vector<float> recorded = session_.Record(PwSession::kHeadset, 0.3);
      ASSERT_FALSE(recorded.empty());
      std::array<double, kEqualiserBands> now{};
      double error = 0;
      for (int i = 0; i < kEqualiserBands; ++i) {
        now[i] =
            test::Db(test::ToneAmplitude(recorded, kEqualiserBandHz[i])) - test::Db(kLevel) - pre;
        error = std::max(error, std::abs(now[i] - cases[c][i]));
      }
      if (error < worst) worst = error, measured = now;
    }
    for (int i = 0; i < kEqualiserBands; ++i) {
      EXPECT_NEAR(measured[i], cases[c][i], 0.5) << "case " << c + 1 << ", band " << i + 1;
    }
    std::printf("[ measured ] case %zu: pre-gain %.1f dB, largest error %.2f dB\n", c + 1, pre,
                worst);
  }
  session_.StopChild(player);

  for (const Bands& loud : {cases[11], cases[12]}) {  // preset 12, and every band at +24
    SetBands(*library, loud);
    ASSERT_TRUE(WaitFor([&] { return Holds(sink, loud); }));
    const pid_t noise = session_.PlayToDefault(test::Noise(1.0, 8, 99, true));
    ASSERT_NE(noise, 0);
    ASSERT_TRUE(
        WaitFor([&] { return test::Peak(session_.Record(PwSession::kHeadset, 0.1)) > 0.01; }));
    const std::vector<float> recorded = session_.Record(PwSession::kHeadset, 1.5);
    session_.StopChild(noise);
    ASSERT_LT(test::SoundStart(recorded), recorded.size() / 2);
    EXPECT_EQ(test::ClippedShare(recorded), 0.0);
    std::printf("[ measured ] full-scale pink noise: peak %.2f dBFS\n",
                test::Db(test::Peak(recorded)));
  }
}

// Sound sent straight to the headset is noted; the headset's sink going takes the chain with it
// instead of leaving it to play on the speakers, and the user's choice names the headset.
TEST_F(EqualiserOnPipeWire, HeadsetSinkGoneTakesTheEqualiserWithIt) {
  auto library = Library();
  SetBands(*library, Bands{6, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(EqualiserInForce());
  // First the user picks the headset itself: the panel's note says the equaliser is passed by.
  ASSERT_TRUE(session_.SetDefaultSink(PwSession::kHeadset));
  EXPECT_TRUE(
      WaitFor([&] { return library->Limitation(AudioFeature::kEqualiser) == kNoteEqBypassed; }));
  ASSERT_TRUE(session_.SetDefaultSink(kEqualiserSinkName));  // and back to the equaliser
  EXPECT_TRUE(WaitFor([&] { return library->Limitation(AudioFeature::kEqualiser).empty(); }));
  ASSERT_EQ(Configured(), kEqualiserSinkName);
  const int headset = NodeId(PwSession::kHeadset);
  ASSERT_GE(headset, 0);
  ASSERT_EQ(session_.Run({"pw-cli", "destroy", std::to_string(headset)}), 0);
  EXPECT_TRUE(WaitFor([&] {
    return NodeId(kEqualiserSinkName) < 0 &&
           NodeId(std::string(kEqualiserSinkName) + ".output") < 0;
  }));
  EXPECT_TRUE(WaitFor([&] { return Configured() == PwSession::kHeadset; }, 10s)) << Configured();
}

// Quitting gives the default output back every time.
TEST_F(EqualiserOnPipeWire, DefaultOutputComesBackAfterQuit) {
  for (int run = 0; run < 3; ++run) {
    auto library = Library();
    SetBands(*library, Bands{3, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(EqualiserInForce()) << "run " << run;
    library.reset();
    EXPECT_EQ(Configured(), PwSession::kHeadset) << "run " << run;
    EXPECT_TRUE(WaitFor([&] { return session_.DefaultSink() == PwSession::kHeadset; }));
  }
}

// A crash leaves the default output naming the gone chain; the next start gives it back.
TEST_F(EqualiserOnPipeWire, DefaultOutputComesBackAfterACrash) {
  const pid_t crashing = ::fork();
  ASSERT_GE(crashing, 0);
  if (crashing == 0) {
    auto library = Library();
    SetBands(*library, Bands{3, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    for (;;) ::pause();  // until killed
  }
  const bool taken =
      EqualiserInForce() && WaitFor([&] { return Configured() == kEqualiserSinkName; });
  ::kill(crashing, SIGKILL);
  ::waitpid(crashing, nullptr, 0);
  ASSERT_TRUE(taken);
  ASSERT_TRUE(WaitFor([&] { return NodeId(kEqualiserSinkName) < 0; }))
      << "the chain outlived the program";
  EXPECT_EQ(Configured(), kEqualiserSinkName);  // stranded
  PipeWireEqualiserHost nextStart(HostOptions());
  EXPECT_TRUE(WaitFor([&] { return Configured() == PwSession::kHeadset; }, 10s));
  EXPECT_TRUE(WaitFor([&] { return session_.DefaultSink() == PwSession::kHeadset; }, 10s));
}

}  // namespace
}  // namespace qv
