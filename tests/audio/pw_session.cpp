/*
 * Runs a private PipeWire sound session for tests and measures the sound that passes through it.
 * Start makes a temporary folder, writes the node and session-manager configuration into it, and
 * forks dbus-daemon, pipewire, wireplumber and pipewire-pulse with an environment that points them
 * at that folder. Command-line tools (pactl, pw-cli, pw-link, pw-play, pw-record) are then run
 * against it to set the default sink, wait for nodes, and play or record WAV files. The state
 * shared across calls is dir_, children_ (processes spawned and not yet stopped), daemons_ (the
 * session's own processes), saved_ (environment to put back) and the files_ counter. Stop, also
 * run by the destructor, ends every process, restores the environment and removes the folder. Free
 * functions make test signals, read and write WAV data and measure amplitude, level and onset.
 */
#include "audio/pw_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <random>
#include <thread>

// The process's own environment, walked by Environment to build each child's.
extern char** environ;

namespace qv::test {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The nodes of the session, made by pipewire itself from its configuration: nothing to load
// afterwards, and they exist before the session manager picks defaults. The headset's card
// has the highest priority so that "the highest-priority sink" and "the default output" differ,
// and the number of a sound card (kHeadsetCard) by which the headset's equaliser finds it.
constexpr const char* kNodes = R"(context.objects = [
  { factory = adapter
    args = { factory.name = support.null-audio-sink node.name = "qv_speakers"
             node.description = "Test speakers" media.class = "Audio/Sink"
             audio.position = [ FL FR ] priority.session = 600 priority.driver = 600 } }
  { factory = adapter
    args = { factory.name = support.null-audio-sink node.name = "qv_headset"
             node.description = "Test headset" media.class = "Audio/Sink"
             audio.position = [ FL FR ] priority.session = 1000 priority.driver = 1000
             api.alsa.card = 29 } }
  { factory = adapter
    args = { factory.name = support.null-audio-sink node.name = "qv_mic"
             node.description = "Test microphone" media.class = "Audio/Source/Virtual"
             audio.position = [ MONO ] priority.session = 2000 priority.driver = 2000 } }
]
)";

// No hardware is looked for: a test machine's cards (if any) and bluetooth stay out of it.
constexpr const char* kQuietManager = R"(if alsa_monitor then alsa_monitor.enabled = false end
if v4l2_monitor then v4l2_monitor.enabled = false end
if libcamera_monitor then libcamera_monitor.enabled = false end
)";

// Truncates the file and writes the bytes as they are; the stream state after writing is false
// when the file cannot be opened or the write fails.
bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// Tries each PATH directory in turn, or "/usr/bin:/bin" when PATH is unset. With "a:b" the
// candidates are "a/name" and "b/name". An empty entry, as after a trailing ':', gives "/name".
bool FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t at = 0;
  while (at <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', at), dirs.size());
    const std::string candidate = dirs.substr(at, end - at) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// Copies each mono sample to both interleaved channels: {a, b} becomes {a, a, b, b}.
std::vector<float> Stereo(std::span<const float> mono) {
  std::vector<float> out(mono.size() * 2);
  for (size_t i = 0; i < mono.size(); ++i) out[2 * i] = out[2 * i + 1] = mono[i];
  return out;
}

// Checks `ready` before looking at the clock, so a condition that already holds returns at once.
// Otherwise it polls every 30 ms until the deadline passes.
bool WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  for (;;) {
    if (ready()) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(30ms);
  }
}

// True for any kind of file; used to wait for the session's sockets to appear.
bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// Waits for `pid` at most `timeout`; its wait status, or -1 when it is still running.
int WaitChild(pid_t pid, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t got = waitpid(pid, &status, WNOHANG);
    // The raw waitpid status; callers decode it with the WIF macros.
    if (got == pid) return status;
    if (got < 0) return 0;  // not ours any more
    if (Clock::now() >= end) return -1;
    std::this_thread::sleep_for(10ms);
  }
}

// Forked by hand rather than posix_spawn: the child asks to be killed when the test process
// dies, so that a test killed by a time limit leaves no sound session running.
pid_t SpawnWith(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                int outFd, int errFd) {
  // Both arrays are built before fork, so the child only calls exec-family and descriptor
  // functions. Each is null-terminated as execvpe requires.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // Taken before fork so the child can tell whether its parent died before prctl took effect.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  // A failed fork returns 0, which every caller treats as "no process".
  if (pid < 0) return 0;
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent is already gone, the death signal would never come, so the child gives up.
    if (getppid() != parent) _exit(127);
    // Standard input comes from /dev/null so no tool waits on the test's terminal.
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    // A descriptor of -1 leaves the child with the test's own output or error stream.
    if (outFd >= 0) dup2(outFd, 1);
    if (errFd >= 0) dup2(errFd, 2);
    execvpe(args[0], args.data(), envp.data());
    // Exit code 127 marks an exec that failed, as seen through the wait status.
    _exit(127);
  }
  return pid;
}

}  // namespace

PwSession::PwSession() = default;

PwSession::~PwSession() {
  Stop();
}

// Adds the last 600 bytes of each daemon's log to `why`, then stops everything. Stop runs after
// the logs are read because it removes the folder. It always returns false, so callers can `return
// Fail(...)`.
bool PwSession::Fail(std::string* reason, const std::string& why) {
  std::string logs;
  for (const char* name : {"pipewire", "wireplumber", "pipewire-pulse"}) {
    std::ifstream in(dir_ + "/" + name + ".log");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.size() > 600) text = text.substr(text.size() - 600);
    if (!text.empty()) logs += std::string("\n--- ") + name + ":\n" + text;
  }
  if (reason) *reason = why + logs;
  Stop();
  return false;
}

// Does nothing when already running. Each tool is checked before anything starts, so a missing one
// fails without Fail and leaves nothing to clean up.
bool PwSession::Start(std::string* reason) {
  if (Running()) return true;
  for (const char* program : {"dbus-daemon", "pipewire", "wireplumber", "pipewire-pulse", "pw-play",
                              "pw-record", "pw-link", "pactl"}) {
    if (!FindProgram(program)) {
      if (reason) *reason = std::string("PipeWire is not installed here (no ") + program + ")";
      return false;
    }
  }
  // mkdtemp replaces the trailing XXXXXX in place, so the pattern's buffer must be writable.
  std::string pattern = (std::filesystem::temp_directory_path() / "qv-pw-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return Fail(reason, "cannot make a session folder");
  dir_ = pattern;
  std::error_code ec;
  for (const char* sub : {"run", "config/pipewire/pipewire.conf.d", "config/wireplumber/main.lua.d",
                          "state", "home"}) {
    std::filesystem::create_directories(dir_ + "/" + sub, ec);
  }
  // The runtime folder is given the owner-only access that XDG_RUNTIME_DIR is expected to have.
  chmod((dir_ + "/run").c_str(), 0700);
  if (!WriteText(dir_ + "/config/pipewire/pipewire.conf.d/50-qv-test-nodes.conf", kNodes) ||
      !WriteText(dir_ + "/config/wireplumber/main.lua.d/90-qv-test-quiet.lua", kQuietManager)) {
    return Fail(reason, "cannot write the session's configuration");
  }

  // Spawn files the pid under children_. It is moved to daemons_ so that Stop ends it with SIGTERM
  // in reverse start order, not as an ordinary child. Its log is named after argv[0].
  const auto start = [&](std::vector<std::string> argv) {
    const pid_t pid = Spawn(argv, argv[0]);
    children_.erase(std::remove(children_.begin(), children_.end(), pid), children_.end());
    if (pid) daemons_.push_back(pid);
    return pid != 0;
  };
  const std::string bus = dir_ + "/run/bus";
  // Each daemon is waited for through the socket it creates: the bus first, since the others
  // connect to it.
  if (!start(
          {"dbus-daemon", "--session", "--address=unix:path=" + bus, "--nofork", "--nopidfile"}) ||
      !WaitFor([&] { return Exists(bus); }, 5s)) {
    return Fail(reason, "the session's dbus-daemon did not start");
  }
  if (!start({"pipewire"}) || !WaitFor([&] { return Exists(dir_ + "/run/pipewire-0"); }, 5s)) {
    return Fail(reason, "pipewire did not start");
  }
  // wireplumber has no socket of its own to wait for. The pulse socket only shows that
  // pipewire-pulse is up.
  if (!start({"wireplumber"}) || !start({"pipewire-pulse"}) ||
      !WaitFor([&] { return Exists(dir_ + "/run/pulse/native"); }, 5s)) {
    return Fail(reason, "pipewire-pulse did not start");
  }
  // Nodes can appear after the sockets do, so each one is awaited by name.
  for (const char* node : {kSpeakers, kHeadset, kMicrophone}) {
    if (!WaitForNode(node, 10s)) return Fail(reason, std::string("no node ") + node);
  }
  // The speakers become the default, although the headset has a higher priority.
  if (!SetDefaultSink(kSpeakers)) return Fail(reason, "the default output cannot be set");
  return true;
}

void PwSession::Stop() {
  // Iterates over a copy, because StopChild erases the pid from children_.
  for (pid_t pid : std::vector<pid_t>(children_)) StopChild(pid, 1s);
  children_.clear();
  // The session manager and the pulse server before the server, the bus last.
  for (auto it = daemons_.rbegin(); it != daemons_.rend(); ++it) {
    // Each daemon gets SIGTERM and 2 s to end, then SIGKILL and 2 s more.
    kill(*it, SIGTERM);
    if (WaitChild(*it, 2s) == -1) {
      kill(*it, SIGKILL);
      WaitChild(*it, 2s);
    }
  }
  daemons_.clear();
  // Restored newest first. If Export ran twice and saved a name twice, the first record, which
  // holds the value from before any Export, is applied last and wins.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->set) {
      setenv(it->name.c_str(), it->value.c_str(), 1);
    } else {
      unsetenv(it->name.c_str());
    }
  }
  saved_.clear();
  // Setting QV_KEEP_PW_SESSION keeps the folder and its logs for inspection.
  if (!dir_.empty() && !std::getenv("QV_KEEP_PW_SESSION")) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  dir_.clear();
}

// The pulse socket inside the session folder, in the "unix:" address form.
std::string PwSession::PulseServer() const {
  return "unix:" + dir_ + "/run/pulse/native";
}

// The two variables a client needs in order to reach this session rather than the desktop's.
std::vector<std::pair<std::string, std::string>> PwSession::ClientEnvironment() const {
  return {{"PULSE_SERVER", PulseServer()}, {"PIPEWIRE_RUNTIME_DIR", dir_ + "/run"}};
}

void PwSession::Export() {
  auto vars = ClientEnvironment();
  // Added with an empty value only so that it is saved and then unset. Any PIPEWIRE_REMOTE set
  // outside could otherwise steer clients elsewhere.
  vars.emplace_back("PIPEWIRE_REMOTE", "");
  for (const auto& [name, value] : vars) {
    // Each record notes whether the name was set before, so Stop can either restore the value or
    // unset the name.
    Saved saved{name, false, {}};
    if (const char* old = std::getenv(name.c_str())) {
      saved.set = true;
      saved.value = old;
    }
    saved_.push_back(saved);
    if (name == "PIPEWIRE_REMOTE") {
      unsetenv(name.c_str());
    } else {
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
}

// Keeps this process's environment except PIPEWIRE_REMOTE, PULSE_RUNTIME_PATH and the names listed
// in `own`, then appends `own`. Each of those names therefore appears once, pointing into the
// session folder.
std::vector<std::string> PwSession::Environment(bool client) const {
  std::vector<std::string> env;
  const std::vector<std::pair<std::string, std::string>> own = {
      {"XDG_RUNTIME_DIR", dir_ + "/run"},
      {"XDG_CONFIG_HOME", dir_ + "/config"},
      {"XDG_STATE_HOME", dir_ + "/state"},
      {"HOME", dir_ + "/home"},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir_ + "/run/bus"},
      {"PULSE_SERVER", PulseServer()},
      {"PIPEWIRE_RUNTIME_DIR", dir_ + "/run"},
  };
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    // An entry without '=' gives npos, so the whole entry counts as its name.
    const std::string name = entry.substr(0, entry.find('='));
    if (name == "PIPEWIRE_REMOTE" || name == "PULSE_RUNTIME_PATH") continue;
    if (std::any_of(own.begin(), own.end(), [&](const auto& o) { return o.first == name; })) {
      continue;
    }
    env.push_back(entry);
  }
  (void)client;
  for (const auto& [name, value] : own) env.push_back(name + "=" + value);
  return env;
}

// Runs a tool in the session's environment with its standard output captured and its standard
// error inherited. It returns the exit code, or -1 when the tool cannot start, is killed by a
// signal or runs past `timeout`.
int PwSession::Run(const std::vector<std::string>& argv, std::string* out,
                   std::chrono::milliseconds timeout) const {
  if (argv.empty()) return -1;
  int pipeFds[2];
  // O_CLOEXEC keeps the pipe out of other children. dup2 in the child clears the flag on
  // descriptor 1 only.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = SpawnWith(argv, Environment(true), pipeFds[1], -1);
  // The parent drops its write end, so read sees end-of-file once the child exits.
  close(pipeFds[1]);
  if (pid == 0) {
    close(pipeFds[0]);
    return -1;
  }
  std::string text;
  const auto end = Clock::now() + timeout;
  bool timedOut = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{pipeFds[0], POLLIN, 0};
    // poll returns 0 when the time is up and the loop then marks the timeout. An interrupted poll
    // (-1) is simply retried.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    // Zero means end-of-file; a read error also ends collection.
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  if (timedOut) kill(pid, SIGKILL);
  // After end-of-file the child normally exits at once. After a timeout it has been killed and
  // gets 2 s to be reaped.
  const int status = WaitChild(pid, timedOut ? 2s : timeout);
  if (status == -1) {
    kill(pid, SIGKILL);
    WaitChild(pid, 2s);
    return -1;
  }
  if (out) *out = text;
  // The output is kept even after a timeout, but the result is then -1.
  return !timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Both output streams go to "<logName>.log", which is appended to. All players therefore share
// "play.log". Without a session folder it returns 0.
pid_t PwSession::Spawn(const std::vector<std::string>& argv, const std::string& logName) {
  if (argv.empty() || dir_.empty()) return 0;
  const std::string log = dir_ + "/" + logName + ".log";
  const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const pid_t pid = SpawnWith(argv, Environment(false), fd, fd);
  // The child has its own copies, so the parent's descriptor is closed at once.
  if (fd >= 0) close(fd);
  if (pid) children_.push_back(pid);
  return pid;
}

// SIGINT first gives the tool `grace` to end by itself, so a recorder can finish its file. SIGKILL
// follows if it does not. It returns the wait status, or -1 if even the kill went unreaped.
int PwSession::StopChild(pid_t pid, std::chrono::milliseconds grace) {
  if (pid <= 0) return -1;
  children_.erase(std::remove(children_.begin(), children_.end(), pid), children_.end());
  kill(pid, SIGINT);
  int status = WaitChild(pid, grace);
  if (status == -1) {
    kill(pid, SIGKILL);
    status = WaitChild(pid, 2s);
  }
  return status;
}

// pactl's success is not taken as proof: the setting is read back until it matches, for up to 5 s.
bool PwSession::SetDefaultSink(const std::string& node) {
  if (Run({"pactl", "set-default-sink", node}) != 0) return false;
  return WaitFor([&] { return DefaultSink() == node; }, 5s);
}

// Empty when pactl fails; the trailing newline is removed.
std::string PwSession::DefaultSink() const {
  std::string out;
  if (Run({"pactl", "get-default-sink"}, &out) != 0) return {};
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Lists the nodes again on each try and looks for the exact `node.name = "..."` text.
bool PwSession::WaitForNode(const std::string& node, std::chrono::milliseconds timeout) const {
  return WaitFor(
      [&] {
        std::string out;
        if (Run({"pw-cli", "ls", "Node"}, &out) != 0) return false;
        return out.find("node.name = \"" + node + "\"") != std::string::npos;
      },
      timeout);
}

// Each call gets a numbered file and node name, so several players can run at once. It returns
// pw-play's pid, or 0 on failure.
pid_t PwSession::Play(std::span<const float> frames, const std::string& target, bool intoSource) {
  const int n = ++files_;
  const std::string file = dir_ + "/play-" + std::to_string(n) + ".wav";
  const std::string name = "qv_test_player_" + std::to_string(n);
  // A sink gets both channels the same, so that no channel mixing scales the sound.
  const bool stereo = !intoSource;
  if (!WriteWav(file, stereo ? Stereo(frames) : std::vector<float>(frames.begin(), frames.end()),
                kRate, stereo ? 2 : 1)) {
    return 0;
  }
  // With no target the stream is left to the session manager, which connects it to the default
  // output.
  if (target.empty()) return Spawn({"pw-play", "-P", "{ node.name = " + name + " }", file}, "play");
  // Linked by hand: the session manager would move a stream to a new default output, and links
  // playback to sinks only.
  const pid_t pid = Spawn(
      {"pw-play", "-P", "{ node.autoconnect = false node.name = " + name + " }", file}, "play");
  if (pid == 0) return 0;
  std::vector<std::pair<std::string, std::string>> links;
  const bool ready = WaitFor(
      [&] {
        std::string outs;
        std::string ins;
        // "-o" lists output ports and "-i" input ports, one name per line. The lists are read
        // again on each try, because the player's ports take a moment to appear.
        if (Run({"pw-link", "-o"}, &outs) != 0 || Run({"pw-link", "-i"}, &ins) != 0) return false;
        links.clear();
        const std::vector<std::string> channels =
            stereo ? std::vector<std::string>{"FL", "FR"} : std::vector<std::string>{"MONO"};
        for (const auto& channel : channels) {
          const std::string out = name + ":output_" + channel;
          // The newline makes the match cover the whole port name, not a longer name that begins
          // the same way.
          if (outs.find(out + "\n") == std::string::npos) return false;
          // A sink's inputs are named after its channels; a mono stream feeds every input.
          size_t at = 0;
          // Every input line beginning with "<target>:" is a candidate. For a stereo sink,
          // "<player>:output_FL" is paired only with inputs ending in "_FL". A mono stream is
          // paired with every input of the target.
          while ((at = ins.find(target + ":", at)) != std::string::npos) {
            const size_t end = ins.find('\n', at);
            const std::string in = ins.substr(at, end - at);
            at = end;
            if (!stereo || in.ends_with("_" + channel)) links.emplace_back(out, in);
          }
        }
        return !links.empty();
      },
      5s);
  // If the ports never appear, the player is stopped, so it does not run unlinked.
  if (!ready) {
    StopChild(pid);
    return 0;
  }
  // Each link's exit code is ignored.
  for (const auto& [out, in] : links) Run({"pw-link", out, in});
  return pid;
}

pid_t PwSession::PlayToDefault(std::span<const float> frames) {
  return Play(frames, std::string(), false);
}

// With `sinkOutput` the sink's output is captured instead of a source. It returns mono samples
// covering at most the last `seconds`.
std::vector<float> PwSession::Record(const std::string& target, double seconds, bool sinkOutput) {
  const std::string file = dir_ + "/record-" + std::to_string(++files_) + ".wav";
  // A sink's output is taken as it is (two channels) and its left channel kept: no mixing.
  const int channels = sinkOutput ? 2 : 1;
  std::vector<std::string> argv = {"pw-record",
                                   "--target",
                                   target,
                                   "--rate",
                                   std::to_string(kRate),
                                   "--format",
                                   "f32",
                                   "--channels",
                                   std::to_string(channels)};
  if (sinkOutput) {
    argv.push_back("-P");
    argv.push_back("{ stream.capture.sink = true }");
  }
  argv.push_back(file);
  const pid_t pid = Spawn(argv, "record");
  if (pid == 0) return {};
  // The link takes a moment: record a little longer and keep the last `seconds`.
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000) + 300));
  StopChild(pid);
  std::vector<float> frames = ReadWav(file);
  if (channels == 2) {
    // Compacts in place to the left channel. Index 2i is never below i, so no sample is read after
    // it is overwritten.
    for (size_t i = 0; 2 * i < frames.size(); ++i) frames[i] = frames[2 * i];
    frames.resize(frames.size() / 2);
  }
  const auto want = static_cast<size_t>(seconds * kRate);
  // A recording shorter than `want` is returned whole.
  if (frames.size() > want) frames.erase(frames.begin(), frames.end() - static_cast<long>(want));
  return frames;
}

// --- Signals ---

std::vector<float> Tone(double hz, double amplitude, double seconds, int rate) {
  // Sample i is amplitude·sin(2π·hz·i/rate); the length is seconds·rate rounded down.
  std::vector<float> out(static_cast<size_t>(seconds * rate));
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<float>(
        amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  }
  return out;
}

std::vector<float> Noise(double amplitude, double seconds, uint32_t seed, bool pink, int rate) {
  // A fixed seed gives the same noise on every run.
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<float> out(static_cast<size_t>(seconds * rate));
  // Pink: a sum of first-order filters of white noise (within 0.05 dB from 10 Hz up).
  double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
  std::vector<double> raw(out.size());
  double peak = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const double white = uniform(random);
    double v = white;
    if (pink) {
      b0 = 0.99886 * b0 + white * 0.0555179;
      b1 = 0.99332 * b1 + white * 0.0750759;
      b2 = 0.96900 * b2 + white * 0.1538520;
      b3 = 0.86650 * b3 + white * 0.3104856;
      b4 = 0.55000 * b4 + white * 0.5329522;
      b5 = -0.7616 * b5 - white * 0.0168980;
      v = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362;
      // b6 is updated after the sum, so it adds the previous sample's white value.
      b6 = white * 0.115926;
    }
    raw[i] = v;
    peak = std::max(peak, std::abs(v));
  }
  // Scaled so the largest magnitude equals `amplitude` exactly. All-zero input stays zero.
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<float>(peak > 0 ? amplitude * raw[i] / peak : 0);
  }
  return out;
}

std::vector<float> Sweep(double fromHz, double toHz, double amplitude, double seconds, int rate) {
  std::vector<float> out(static_cast<size_t>(seconds * rate));
  // The instantaneous frequency is fromHz·e^(k·t): fromHz at t = 0 and toHz at t = seconds. For 20
  // to 20000 Hz over 10 s, k = ln(1000)/10 ≈ 0.69. Both frequencies must be positive and differ,
  // because k is a divisor below.
  const double k = std::log(toHz / fromHz) / seconds;
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    // The phase is the integral of that frequency, so the sweep has no jumps.
    const double phase = 2 * std::numbers::pi * fromHz * (std::exp(k * t) - 1) / k;
    out[i] = static_cast<float>(amplitude * std::sin(phase));
  }
  return out;
}

// --- WAV ---

namespace {

// Little-endian, lowest byte first, as RIFF needs.
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Put16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
// Reads `bytes` bytes at `at` as a little-endian unsigned value.
uint32_t Get(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

}  // namespace

// Writes a 44-byte header for 32-bit float data. `frames` holds interleaved samples, so one second
// of stereo at 48000 Hz is 96000 samples and 384000 data bytes. The RIFF size counts everything
// after its own field: 36 header bytes plus the data.
bool WriteWav(const std::string& path, std::span<const float> frames, int rate, int channels) {
  const auto dataBytes = static_cast<uint32_t>(frames.size() * 4);
  std::string s = "RIFF";
  Put32(s, 36 + dataBytes);
  s += "WAVEfmt ";
  Put32(s, 16);
  Put16(s, 3);  // IEEE float
  Put16(s, static_cast<uint16_t>(channels));
  Put32(s, static_cast<uint32_t>(rate));
  Put32(s, static_cast<uint32_t>(rate * channels * 4));
  Put16(s, static_cast<uint16_t>(channels * 4));
  Put16(s, 32);
  s += "data";
  Put32(s, dataBytes);
  const size_t head = s.size();
  s.resize(head + dataBytes);
  std::memcpy(s.data() + head, frames.data(), dataBytes);
  return WriteText(path, s);
}

std::vector<float> ReadWav(const std::string& path, int* rate, int* channels) {
  std::ifstream in(path, std::ios::binary);
  const std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Anything without the RIFF/WAVE header gives an empty result.
  if (s.size() < 12 || s.compare(0, 4, "RIFF") != 0 || s.compare(8, 4, "WAVE") != 0) return {};
  int format = 0, chans = 0, bits = 0, sampleRate = 0;
  size_t at = 12;
  // Walks the chunks. Unknown ones are skipped, and "fmt " must come before "data", or the data is
  // refused because the channel count is still 0.
  while (at + 8 <= s.size()) {
    const std::string id = s.substr(at, 4);
    size_t size = Get(s, at + 4, 4);
    const size_t body = at + 8;
    if (id == "fmt " && body + 16 <= s.size()) {
      format = static_cast<int>(Get(s, body, 2));
      chans = static_cast<int>(Get(s, body + 2, 2));
      sampleRate = static_cast<int>(Get(s, body + 4, 4));
      bits = static_cast<int>(Get(s, body + 14, 2));
      // The extensible format (0xFFFE) keeps the real format code in its sub-format field, 24
      // bytes into the chunk.
      if (format == 0xFFFE && body + 26 <= s.size())
        format = static_cast<int>(Get(s, body + 24, 2));
    } else if (id == "data") {
      // A recorder stopped early may leave the size unset: take what is there.
      if (size == 0 || size == 0xFFFFFFFF || body + size > s.size()) size = s.size() - body;
      if (chans <= 0 || bits <= 0) return {};
      const size_t width = static_cast<size_t>(bits / 8);
      // Interleaved samples are returned as they are. A trailing partial sample is dropped.
      std::vector<float> out(size / width);
      for (size_t i = 0; i < out.size(); ++i) {
        const size_t p = body + i * width;
        if (format == 3 && bits == 32) {
          uint32_t v = Get(s, p, 4);
          std::memcpy(&out[i], &v, 4);
        } else if (format == 1 && (bits == 16 || bits == 24 || bits == 32)) {
          // Shifting the sample to the top of 32 bits keeps its sign, and dividing by 2^31 maps it
          // into [-1, 1). A 16-bit 0x8000 becomes 0x80000000, which is -1.0.
          const uint32_t v = Get(s, p, static_cast<int>(width)) << (32 - bits);
          int32_t signedValue = 0;
          std::memcpy(&signedValue, &v, 4);
          out[i] = static_cast<float>(signedValue / 2147483648.0);
        } else {
          return {};
        }
      }
      // The rate and channel count are only written on success.
      if (rate) *rate = sampleRate;
      if (channels) *channels = chans;
      return out;
    }
    // Chunks are padded to an even length, so an odd size skips one more byte.
    at = body + size + (size & 1);
  }
  return {};
}

// --- Measures ---

double ToneAmplitude(std::span<const float> frames, double hz, int rate) {
  const size_t n = frames.size();
  // Fewer than two frames give 0; this also keeps n-1 from being zero.
  if (n < 2) return 0;
  // A Goertzel filter at `hz` runs over the Hann-windowed frames. Its last two states give the
  // squared magnitude of that one frequency bin.
  const double w = 2 * std::numbers::pi * hz / rate;
  const double k = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < n; ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) /
                                             static_cast<double>(n - 1));
    const double s0 = frames[i] * hann + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
  // The Hann window keeps half of a sine's amplitude on average.
  return std::sqrt(std::max(0.0, power)) * 2 / (static_cast<double>(n) * 0.5);
}

// Zero or negative amplitudes give a floor of -200 dB instead of minus infinity; 0.5 gives about
// -6.02 dB.
double Db(double amplitude) {
  return amplitude > 0 ? 20 * std::log10(amplitude) : -200;
}

double Rms(std::span<const float> frames) {
  // Empty input gives 0.
  if (frames.empty()) return 0;
  double sum = 0;
  for (float f : frames) sum += static_cast<double>(f) * f;
  return std::sqrt(sum / static_cast<double>(frames.size()));
}

double Peak(std::span<const float> frames) {
  double peak = 0;
  for (float f : frames) peak = std::max(peak, static_cast<double>(std::abs(f)));
  return peak;
}

// The fraction of samples whose magnitude reaches `limit`; 0 for empty input.
double ClippedShare(std::span<const float> frames, float limit) {
  if (frames.empty()) return 0;
  const auto n =
      std::count_if(frames.begin(), frames.end(), [&](float f) { return std::abs(f) >= limit; });
  return static_cast<double>(n) / static_cast<double>(frames.size());
}

size_t SoundStart(std::span<const float> frames, float threshold, int rate) {
  // Blocks of 10 ms: 480 frames at 48000 Hz. A trailing partial block is never examined.
  const auto block = static_cast<size_t>(rate / 100);
  // After the last quiet block: from there on every block has sound.
  size_t start = 0;
  for (size_t b = 0; b + block <= frames.size(); b += block) {
    if (Peak(frames.subspan(b, block)) <= threshold) start = b + block;
  }
  // With blocks [quiet, loud, loud] the result is 480. With [loud, loud, quiet], start reaches the
  // end, and frames.size() means "no lasting sound". With no quiet block at all it is 0.
  return start + block <= frames.size() ? start : frames.size();
}

}  // namespace qv::test
