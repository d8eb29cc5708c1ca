// The headset's ten-band equaliser on the sound server: a filter chain of peaking filters that
// offers a sink of its own and plays into the headset's output.
//
// EqualiserHost is the seam: Apply hands over the wanted state and returns at once; the real
// host (PipeWireEqualiserHost) writes the chain's configuration under the user's runtime folder
// and runs one sound-server client process with it, started when the equaliser is turned on,
// given new gains while it runs (its control parameters, so the sound never stops and the sink
// keeps its identity), and stopped when the equaliser is turned off, the headset's sink goes,
// and the host goes. So that the equaliser is heard, its sink takes the default role while the
// headset holds it, and gives it back when it stops; a note in the runtime folder lets the next
// start give it back after a crash. docs/headset_audio.md draws the chain's states.
//
// The filters' gains are not the sliders': neighbouring bands overlap, so the gains are solved
// for a response that meets each slider at its band's centre, and a pre-gain takes the loudest
// boost back to full scale.
//
// Threads: the interface thread calls every public operation; the destructor waits for the
// worker to give the default role back (within Options::cleanupTimeout) and for the chain to
// end (50 ms, then it is killed). The real host's worker thread finds the headset's sink,
// writes the file, starts, retunes, watches and stops the process; `mutex_` guards what both
// threads share.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>
#include <sys/types.h>

namespace qv {

inline constexpr int kEqualiserBands = 10;
inline constexpr std::array<int, kEqualiserBands> kEqualiserBandHz = {
    31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
// Gains beyond this only distort; they are clamped before they reach the chain.
inline constexpr int kEqualiserMaxGainDb = 24;
// The text ids of the notes (the language files hold their texts).
inline constexpr const char* kNoteNoPipeWire = "hs_audio_note_no_pipewire";
inline constexpr const char* kNoteNoPipeWireTools = "hs_audio_note_no_pipewire_tools";
inline constexpr const char* kNoteEqNoOutput = "hs_audio_note_eq_no_output";
inline constexpr const char* kNoteEqNotStarted = "hs_audio_note_eq_not_started";
inline constexpr const char* kNoteEqStopped = "hs_audio_note_eq_stopped";
// The user sends the sound straight to the headset, past the equaliser.
inline constexpr const char* kNoteEqBypassed = "hs_audio_note_eq_bypassed";
// The node name of the chain's sink.
inline constexpr const char* kEqualiserSinkName = "qv5307_headset_equaliser";

struct EqualiserState {
  bool enabled = false;
  std::array<int, kEqualiserBands> gainsDb{};

  bool operator==(const EqualiserState&) const = default;
};

class EqualiserHost {
 public:
  virtual ~EqualiserHost() = default;
  // Why the equaliser cannot be applied at all now (no sound server), as a text id; empty when
  // it can. Quick: a look at the file system.
  virtual std::string Unavailable() const = 0;
  // Why the last change did not take (found later, on the host's own time), as a text id;
  // empty when it did.
  virtual std::string Fault() const = 0;
  // Takes the wanted state for the sound card `card`; applied later, never blocks.
  virtual void Apply(int card, const EqualiserState& state) = 0;
  // Apply, and start the chain afresh even when nothing changed: the headset's output has
  // come back, and a chain tied to the old one plays into nothing.
  virtual void Reapply(int card, const EqualiserState& state) { Apply(card, state); }
};

// The rate the chain's filters are solved for when the server names none (its default rate).
inline constexpr double kEqualiserSampleRate = 48000;

// What the chain's filters are set to for a state.
struct EqualiserFilterGains {
  std::array<double, kEqualiserBands> bandsDb{};
  double preGainDb = 0;  // never above 0
};

// The chain's response in dB at `hz` with the filters at `bandsDb`, the pre-gain left out.
double ChainResponseDb(const std::array<double, kEqualiserBands>& bandsDb, double hz,
                       double rate = kEqualiserSampleRate);

// The filter gains whose joined response meets each slider (clamped to ±kEqualiserMaxGainDb) at
// its band's centre, and the pre-gain that takes the response's highest point to 0 dB.
EqualiserFilterGains CompensatedGains(const std::array<int, kEqualiserBands>& slidersDb,
                                      double rate = kEqualiserSampleRate);

// The chain's configuration: a pre-gain and ten peaking filters in a row, a sink named for the
// headset's equaliser and a playback stream bound to `sinkName` (never moved elsewhere).
std::string FilterChainConfig(const EqualiserState& state, const std::string& sinkName,
                              double rate = kEqualiserSampleRate);

// The running chain's new control values, as the node's Props "params" take them.
std::string ChainControlParams(const EqualiserState& state, double rate = kEqualiserSampleRate);

// The rate the chain runs at behind the sink `sinkName` in an object dump: the sink's format in
// force, else the server's clock rate, else kEqualiserSampleRate. The filters' overlap, and so
// the solved gains, depend on it.
double GraphRate(const Json::Value& dump, const std::string& sinkName);

// The id of the equaliser's sink node in an object dump, made by the client of process `owner`
// (any when `owner` is 0); -1 when there is none.
int FindEqualiserNode(const Json::Value& dump, pid_t owner);

// The name of the headset's sink in a sound-server object dump (an array of objects): the sink
// node of the sound card `card`, or of the USB device with the headset's identity. Empty when
// there is none, or when its name holds characters the configuration could not carry.
std::string FindHeadsetSink(const Json::Value& dump, int card);

// The sink named by the default metadata's `key` ("default.audio.sink", the one in force, or
// "default.configured.audio.sink", the user's choice) in an object dump; empty when unset.
std::string MetadataSinkName(const Json::Value& dump, const std::string& key);

class PipeWireEqualiserHost final : public EqualiserHost {
 public:
  struct Options {
    std::string runtimeDir;      // empty: $XDG_RUNTIME_DIR
    std::string serverBinary;    // empty: "pipewire" found on PATH
    std::string dumpBinary;      // empty: "pw-dump" found on PATH
    std::string metadataBinary;  // empty: "pw-metadata" found on PATH
    std::string cliBinary;       // empty: "pw-cli" found on PATH
    std::chrono::milliseconds settle{250};
    // A loaded machine starts the tools slowly; the worker waits, the interface does not.
    std::chrono::milliseconds toolTimeout{5000};
    // The headset's output shows on the sound server a little after its card: a chain that
    // finds no output looks again this often, this many times in all.
    std::chrono::milliseconds retryDelay{1000};
    int sinkAttempts = 5;
    // How often a running chain looks whether the headset's sink and its own are still there
    // and where the default output points.
    std::chrono::milliseconds watchInterval{2000};
    // The bound for giving the default role back when the host goes (the owner waits for it):
    // generous, since a busy server answers slowly and a lost give-back strands the sound.
    std::chrono::milliseconds cleanupTimeout{3000};
  };

  PipeWireEqualiserHost();
  explicit PipeWireEqualiserHost(Options options);
  ~PipeWireEqualiserHost() override;
  PipeWireEqualiserHost(const PipeWireEqualiserHost&) = delete;
  PipeWireEqualiserHost& operator=(const PipeWireEqualiserHost&) = delete;

  std::string Unavailable() const override;
  std::string Fault() const override;
  void Apply(int card, const EqualiserState& state) override;
  void Reapply(int card, const EqualiserState& state) override;

  // The configuration file the running chain uses.
  std::string ConfigPath() const;
  // The note naming the sink whose default role the chain holds; gone when given back.
  std::string DefaultNotePath() const;
  // Test aid: true while a chain process runs.
  bool Running() const;

 private:
  void Run();
  struct Job {
    int card = 0;
    EqualiserState state;
    bool fresh = false;  // restart even when unchanged
    int attempt = 0;
  };
  void Queue(int card, const EqualiserState& state, bool fresh);
  // True when the headset's output was not found and a later look may find it.
  bool ApplyNow(const Job& job);
  // New gains on the running chain; false when it could not take them.
  bool Retune(const EqualiserState& state);
  // Follows the server: the headset's sink gone or back, the chain's sink gone, the default
  // output moved to the headset past the equaliser.
  void Watch();
  // After a crash: the default role the chain held goes back to the headset's sink.
  // False while a stranded default output is left to give back (no server, or a tool failed).
  bool Recover();
  void NoteRouted(const std::string& sink);
  // Gives the default role back (when this host took it) and stops the chain.
  void Release(std::chrono::milliseconds limit);
  void StopChild();
  // What the chain ran when it has ended by itself; nothing while it runs or when none ran.
  std::optional<std::pair<int, EqualiserState>> ReapChild();
  // After the chain ended by itself: the default role goes back, and a chain whose headset
  // sink went starts again when the sink is back.
  void ChainEnded(const std::pair<int, EqualiserState>& ran);
  std::optional<Json::Value> Dump(std::chrono::milliseconds limit, bool abortOnStop);
  bool SetDefaultSink(const std::string& name, std::chrono::milliseconds limit);
  // Runs a tool to its end within `limit`; true when it exits with 0.
  bool RunTool(const std::string& path, const std::vector<std::string>& args,
               std::chrono::milliseconds limit, bool abortOnStop, std::string* output);

  Options options_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;                                      // mutex_
  unsigned generation_ = 0;                                // mutex_: counts Apply calls
  std::optional<Job> pending_;                             // mutex_
  std::string fault_;                                      // mutex_
  pid_t child_ = -1;                                       // mutex_ (written by the worker)
  std::optional<std::pair<int, EqualiserState>> running_;  // worker only: what child_ runs
  std::string routedFrom_;      // worker only: the headset sink whose default role the chain holds
  std::string releasedFrom_;    // worker only: the sink given back when the chain last stopped
  std::optional<Job> waiting_;  // worker only: on, but the headset's sink is gone
  std::string sink_;            // worker only: the headset's sink the running chain plays into
  int node_ = -1;               // worker only: the running chain's sink node, once looked up
  double rate_ = kEqualiserSampleRate;   // worker only: the rate the running chain's gains are for
  int sinkMissed_ = 0, nodeMissed_ = 0;  // worker only: watches in a row that missed them
  std::chrono::steady_clock::time_point started_, watched_;     // worker only
  std::string serverPath_, dumpPath_, metadataPath_, cliPath_;  // fixed at construction
  std::thread worker_;                                          // started by the first Apply
};

}  // namespace qv
