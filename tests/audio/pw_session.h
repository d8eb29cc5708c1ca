// A private PipeWire sound session for tests: its own dbus-daemon, pipewire, wireplumber and
// pipewire-pulse in a temporary folder (its own XDG_RUNTIME_DIR, config and state), so a test
// never touches the machine's sound and leaves nothing behind. It holds three nodes:
//   kSpeakers    a null sink, the default output (set explicitly, lower priority than the rest);
//   kHeadset     a null sink standing in for the headset's card, the highest-priority sink;
//   kMicrophone  a virtual source (what a microphone looks like), the default input.
// and plays, records and measures sound in it. Plain C++: used by core tests and interface
// tests alike. Start() says why when PipeWire cannot start here (for GTEST_SKIP).
//
// Threading: one thread (the test's). Child programs are reaped by the session; their output
// goes to "<Dir()>/<name>.log".
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qv::test {

class PwSession {
 public:
  static constexpr const char* kSpeakers = "qv_speakers";
  static constexpr const char* kHeadset = "qv_headset";
  static constexpr const char* kMicrophone = "qv_mic";
  static constexpr int kRate = 48000;
  // The sound card number kHeadset carries (api.alsa.card), as the headset's card would.
  static constexpr int kHeadsetCard = 29;

  PwSession();
  ~PwSession();
  PwSession(const PwSession&) = delete;
  PwSession& operator=(const PwSession&) = delete;

  // Starts the four programs and waits (10 s at most) until the nodes are there and kSpeakers
  // is the default output. False with the reason when a program is missing or did not come up.
  bool Start(std::string* reason);
  // Ends the players, recorders and the session (bounded), and removes the folder. Also what
  // the destructor does; the environment set by Export() is put back.
  void Stop();
  bool Running() const { return !daemons_.empty(); }

  const std::string& Dir() const { return dir_; }
  // The sound server's address for a pulse client ("unix:<path>").
  std::string PulseServer() const;
  // What a client of the session needs: PULSE_SERVER and PIPEWIRE_RUNTIME_DIR (the
  // XDG_RUNTIME_DIR of the session is private; the client keeps its own).
  std::vector<std::pair<std::string, std::string>> ClientEnvironment() const;
  // Sets ClientEnvironment() in this process (for code under test that reads it) until Stop().
  void Export();

  // Runs a program in the session (pactl, pw-dump, pw-metadata, pw-cli ...) and waits at most
  // `timeout`: its exit code (-1 when it could not start or was killed for taking too long),
  // its standard output in `out`.
  int Run(const std::vector<std::string>& argv, std::string* out = nullptr,
          std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  // Starts a program in the session in the background: its pid (0 when it failed), reaped by
  // Stop() or StopChild().
  pid_t Spawn(const std::vector<std::string>& argv, const std::string& logName);
  // Ends a child started by Spawn (SIGINT, then SIGKILL after `grace`); its exit status.
  int StopChild(pid_t pid, std::chrono::milliseconds grace = std::chrono::seconds(2));

  bool SetDefaultSink(const std::string& node);
  std::string DefaultSink() const;
  // Waits until a node of that name (pipewire's node.name) exists.
  bool WaitForNode(const std::string& node,
                   std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  // Plays mono `frames` at kRate once into `target`, linked by hand so that it stays there
  // whatever the default output: a sink (both channels the same), or with `intoSource` the input
  // of a virtual source such as kMicrophone (what the source gives then carries the sound).
  // The pid, for StopChild(); 0 when it failed.
  pid_t Play(std::span<const float> frames, const std::string& target, bool intoSource = false);
  // Plays like an ordinary program: the session manager places the stream on the default
  // output and moves it when the default changes.
  pid_t PlayToDefault(std::span<const float> frames);
  // Records `seconds` as mono float frames at kRate from `target`: what a sink plays when
  // `sinkOutput` (its left channel), else what a source gives. Blocks for the time; empty when
  // it failed. A sink gets both channels the same from Play().
  std::vector<float> Record(const std::string& target, double seconds, bool sinkOutput = true);

 private:
  struct Saved {
    std::string name;
    bool set = false;
    std::string value;
  };
  std::vector<std::string> Environment(bool client) const;
  bool Fail(std::string* reason, const std::string& why);

  std::string dir_;
  std::vector<pid_t> daemons_;  // in start order
  std::vector<pid_t> children_;
  std::vector<Saved> saved_;
  int files_ = 0;
};

// Signals, mono at `rate`.
std::vector<float> Tone(double hz, double amplitude, double seconds, int rate = PwSession::kRate);
// White noise, uniform in ±amplitude; pink (-3 dB per octave) when `pink`.
std::vector<float> Noise(double amplitude, double seconds, uint32_t seed, bool pink = false,
                         int rate = PwSession::kRate);
// A sine sweeping from `fromHz` to `toHz` on a log scale over `seconds`.
std::vector<float> Sweep(double fromHz, double toHz, double amplitude, double seconds,
                         int rate = PwSession::kRate);

// WAV files: 32-bit float written; 16/24/32-bit PCM and 32-bit float read (interleaved frames,
// `channels` and `rate` set). False / empty when the file cannot be written or read.
bool WriteWav(const std::string& path, std::span<const float> frames, int rate, int channels = 1);
std::vector<float> ReadWav(const std::string& path, int* rate = nullptr, int* channels = nullptr);

// Measures. ToneAmplitude: the amplitude of the sine at `hz` in `frames` (Goertzel over all of
// them, Hann-windowed so that other tones leak little); Db: 20·log10, -200 for 0.
double ToneAmplitude(std::span<const float> frames, double hz, int rate = PwSession::kRate);
double Db(double amplitude);
double Rms(std::span<const float> frames);
double Peak(std::span<const float> frames);
// The share of frames whose magnitude reaches `limit` (1.0: full scale).
double ClippedShare(std::span<const float> frames, float limit = 1.0f);
// The first frame from which the sound stays above `threshold` in magnitude within each 10 ms,
// for cutting the silence before a recording's sound; frames.size() when there is none.
size_t SoundStart(std::span<const float> frames, float threshold = 1e-3f,
                  int rate = PwSession::kRate);

}  // namespace qv::test
