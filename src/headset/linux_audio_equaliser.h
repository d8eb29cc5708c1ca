// The headset's ten-band equaliser on the sound server: a filter chain of peaking filters that
// offers a sink of its own and plays into the headset's output.
//
// EqualiserHost is the seam: Apply hands over the wanted state and returns at once; the real
// host (PipeWireEqualiserHost) writes the chain's configuration under the user's runtime folder
// and runs one sound-server client process with it, restarted after changes settle, and stopped
// when the equaliser is turned off and when the host goes. So that the equaliser is heard, its
// sink takes the default role while the headset holds it, and gives it back when it stops.
// docs/headset_audio.md draws the chain's states.
//
// Threads: the interface thread calls every public operation; the destructor waits for the
// worker to give the default role back (within Options::cleanupTimeout) and for the chain to
// end (50 ms, then it is killed). The real host's worker thread finds the headset's sink,
// writes the file and starts and stops the process; `mutex_` guards what both threads share.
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

// The chain's configuration: ten peaking filters in a row, a sink named for the headset's
// equaliser and a playback stream aimed at `sinkName`.
std::string FilterChainConfig(const EqualiserState& state, const std::string& sinkName);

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
    std::chrono::milliseconds settle{250};
    std::chrono::milliseconds toolTimeout{2000};
    // The headset's output shows on the sound server a little after its card: a chain that
    // finds no output looks again this often, this many times in all.
    std::chrono::milliseconds retryDelay{1000};
    int sinkAttempts = 5;
    // The bound for giving the default role back when the host goes (the owner waits for it).
    std::chrono::milliseconds cleanupTimeout{100};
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
  // Gives the default role back (when this host took it) and stops the chain.
  void Release(std::chrono::milliseconds limit);
  void StopChild();
  void ReapChild();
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
  std::string routedFrom_;  // worker only: the headset sink whose default role the chain holds
  std::string serverPath_, dumpPath_, metadataPath_;  // fixed at construction
  std::thread worker_;                                // started by the first Apply
};

}  // namespace qv
