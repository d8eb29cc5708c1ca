// The whole program as users run it, measured from outside: the real executable with its window,
// started afresh for each case (no device, the simulated keyboard on its cable or through its
// receiver with static lighting, a host-driven effect streamed on the cable, the keyboard's
// animated wave previewed on its page, the keyboard and the mouse attached together, and all four
// kinds (keyboard, mouse, mousepad, headset) attached together; each
// with the window shown and hidden), on the offscreen
// platform and, when Xvfb is installed, on an X server of the bench's own.
//
// For each of the program's threads it reports the CPU time per second of wall time and the
// wake-ups (voluntary context switches) per second (proc_threads.h); threads named "sim-*" are
// the device simulator's and are totalled apart. Beside a case's figure it shows the lowest and
// highest of five consecutive parts of the window. In the streamed cases it asks the program for
// the simulated keyboard's frame counters before and after the window, and sets the frame rate
// against what the frame poll allows: the poll is re-armed 5 ms after each frame ends.
//
// Each start gets fresh XDG data and config folders; the whole run gets a private D-Bus session
// bus, so that the program's single-instance check never reaches a copy the user is running.
// Every child is ended on exit, also on failure or a signal (child_process.h).
//
// A timed program rather than a Google Benchmark loop: what is measured is the steady state of
// another process over seconds.
// Usage: qv_app_cpu_bench [seconds per window, default 10] [--quick] [-v] [--program <path>]
//        [--case <n>]... [--platform offscreen|xvfb]
// (--case runs only the cases numbered so, --platform only that platform.)
// Exits 0 when it ran, 1 when the program could not be started in some case, 2 on bad usage.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "child_process.h"
#include "proc_threads.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qv::bench::Child;
using qv::bench::LaunchOptions;
using qv::bench::MonotonicNs;
using qv::bench::OnPath;
using qv::bench::TempDir;
using qv::bench::ThreadUse;
using qv::bench::XServer;

constexpr double kPollRearmMs = 5.0;
constexpr int kHostDrivenProfileMode = 30;
// Steady colour, and the seven-colour wave: a still effect and an animated one of the keyboard.
constexpr int kStaticMode = 6;
constexpr int kWaveMode = 1;
constexpr auto kWarmUp = std::chrono::seconds(3);
constexpr auto kStatsTimeout = std::chrono::seconds(1);
constexpr auto kSampleEvery = std::chrono::milliseconds(100);
// The measured window is also read in this many parts, to show how steady the figure was (on a
// virtual machine a neighbour's burst can double a part's figure).
constexpr int kParts = 5;

struct Options {
  double seconds = 10;
  bool verbose = false;
  std::string program = QV_APP_PROGRAM;
  std::vector<int> cases;  // empty: all
  std::string platform;    // empty: all
};

// kBoth: the keyboard and the mouse, each on its cable; kAllFour: those two, the mousepad and the
// headset.
enum class Device { kNone, kCable, kReceiver, kBoth, kAllFour };

struct Case {
  int number;
  const char* label;
  Device device;
  bool hidden;
  bool streamed;
  int lightMode = -1;  // the keyboard's built-in effect; -1: none (no device, or streamed)
};

constexpr Case kCases[] = {
    {1, "no device, shown", Device::kNone, false, false},
    {2, "no device, hidden", Device::kNone, true, false},
    {3, "cable, static, shown", Device::kCable, false, false, kStaticMode},
    {4, "cable, static, hidden", Device::kCable, true, false, kStaticMode},
    {5, "receiver, static, shown", Device::kReceiver, false, false, kStaticMode},
    {6, "receiver, static, hidden", Device::kReceiver, true, false, kStaticMode},
    {7, "cable, streamed, shown", Device::kCable, false, true},
    {8, "cable, streamed, hidden", Device::kCable, true, true},
    {9, "cable, wave, shown", Device::kCable, false, false, kWaveMode},
    {10, "cable, wave, hidden", Device::kCable, true, false, kWaveMode},
    {11, "kb+mouse, shown", Device::kBoth, false, false, kStaticMode},
    {12, "kb+mouse, hidden", Device::kBoth, true, false, kStaticMode},
    {13, "all four, shown", Device::kAllFour, false, false, kStaticMode},
    {14, "all four, hidden", Device::kAllFour, true, false, kStaticMode},
};

struct Platform {
  std::string name;
  std::vector<std::string> env;
};

// The bench's environment without what each start sets for itself.
std::vector<std::string> BaseEnvironment() {
  return qv::bench::FilteredEnvironment(
      {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME=",
       "XDG_STATE_HOME=", "DBUS_SESSION_BUS_ADDRESS=", "QV5307_"});
}

constexpr const char* kTempPrefix = "qv_app_cpu_bench";

// The user's keyboard profile made from the factory default with another light mode, as the
// program's tests seed it: a one-entry profile list and the profile with "SelectItem" = `mode`.
// Of the form profile identifiers take; the program refuses any other.
constexpr const char* kSeededProfileId = "2024_01_01_00_00_00_000";

bool SeedKeyboardProfile(const fs::path& dataHome, int mode, std::string* error) {
  const fs::path folder = dataHome / "QV5307" / "keyboard";
  std::error_code code;
  fs::create_directories(folder, code);
  std::ifstream source(QV_SOURCE_DIR "/data/DefaultData/keyboard.Json", std::ios::binary);
  std::stringstream read;
  read << source.rdbuf();
  std::string text = read.str();
  const size_t at = text.find("\"SelectItem\"");
  const size_t colon = at == std::string::npos ? at : text.find(':', at);
  if (code || text.empty() || colon == std::string::npos) {
    *error = "cannot seed the keyboard profile from " QV_SOURCE_DIR "/data/DefaultData";
    return false;
  }
  size_t end = colon + 1;
  while (end < text.size() && (text[end] == ' ' || (text[end] >= '0' && text[end] <= '9'))) ++end;
  text.replace(colon + 1, end - colon - 1, " " + std::to_string(mode));
  std::ofstream(folder / "ProfileList.ini", std::ios::binary)
      << R"({"profilelist":[{"profileUUID":")" << kSeededProfileId
      << R"(","profilename":"Seeded"}],"profileselect":0})";
  std::ofstream profile(folder / (std::string(kSeededProfileId) + ".Json"), std::ios::binary);
  profile << text;
  if (!profile) *error = "cannot write the keyboard profile under " + folder.string();
  return static_cast<bool>(profile);
}

struct SimStats {
  uint64_t frames = 0, chunks = 0, busyUs = 0;
  Clock::time_point at;
};

// The program under test, with its standard input and output on pipes.
class Program {
 public:
  ~Program() { Stop(); }

  // `startNs` is taken right before the spawn.
  bool Start(const std::string& path, std::vector<std::string> env, bool verbose,
             std::string* error) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
      *error = std::string("pipe: ") + std::strerror(errno);
      return false;
    }
    LaunchOptions launch;
    launch.argv = {path};
    launch.env = std::move(env);
    launch.stdinFd = in[0];
    launch.stdoutFd = out[1];
    launch.stderrFd = verbose ? STDERR_FILENO : -1;
    verbose_ = verbose;
    startNs = MonotonicNs();
    const bool started = child_.Spawn(launch, error);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
    return started;
  }

  void Send(const std::string& line) {
    const std::string text = line + "\n";
    if (in_ >= 0 && ::write(in_, text.data(), text.size()) < 0 && verbose_) {
      std::fprintf(stderr, "bench: writing \"%s\" to the program: %s\n", line.c_str(),
                   std::strerror(errno));
    }
  }

  // Reads the program's output until `deadline`, or until `done` holds.
  void Pump(Clock::time_point deadline, const std::function<bool()>& done = {}) {
    while (!(done && done())) {
      qv::bench::ThrowIfInterrupted();
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return;
      pollfd readable{out_, POLLIN, 0};
      const int ready = ::poll(&readable, out_ >= 0 ? 1 : 0, static_cast<int>(left.count()));
      if (ready <= 0) continue;  // timed out, or a signal: the loop checks both
      char buffer[4096];
      const ssize_t got = ::read(out_, buffer, sizeof buffer);
      if (got <= 0) {
        ::close(out_);  // end of output: the loop sleeps out the rest
        out_ = -1;
        continue;
      }
      partial_.append(buffer, static_cast<size_t>(got));
      for (size_t end; (end = partial_.find('\n')) != std::string::npos;) {
        OnLine(partial_.substr(0, end));
        partial_.erase(0, end + 1);
      }
    }
  }

  // Sends `stats` and waits for the answer; nothing after kStatsTimeout.
  std::optional<SimStats> RequestStats() {
    const size_t before = stats_.size();
    Send("stats");
    Pump(Clock::now() + kStatsTimeout, [&] { return stats_.size() > before; });
    if (stats_.size() == before) return std::nullopt;
    return stats_.back();
  }

  bool Running() { return child_.Running(); }
  const std::string& EndText() const { return child_.EndText(); }
  pid_t Pid() const { return child_.Pid(); }

  void Stop() {
    child_.Stop();
    for (int* fd : {&in_, &out_}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }

  int64_t startNs = 0;
  std::optional<int64_t> firstWindowNs;

 private:
  void OnLine(const std::string& line) {
    if (verbose_) std::fprintf(stderr, "program: %s\n", line.c_str());
    long long ns = 0;
    SimStats stats;
    unsigned long long frames = 0, chunks = 0, busy = 0;
    if (!firstWindowNs && std::sscanf(line.c_str(), "first-window %lld", &ns) == 1) {
      firstWindowNs = ns;
    } else if (std::sscanf(line.c_str(), "sim-stats frames=%llu chunks=%llu busy-us=%llu", &frames,
                           &chunks, &busy) == 3) {
      stats.frames = frames;
      stats.chunks = chunks;
      stats.busyUs = busy;
      stats.at = Clock::now();
      stats_.push_back(stats);
    }
  }

  Child child_;
  int in_ = -1, out_ = -1;
  bool verbose_ = false;
  std::string partial_;
  std::vector<SimStats> stats_;
};

struct Stream {
  double fps = 0;
  std::optional<double> frameMs;  // none when no frame was sent
  uint64_t frames = 0, chunks = 0;
};

// The program's own threads (the simulator's left out) over a window, per second.
struct Use {
  double cpuMs = 0;
  double wakeUps = 0;
};

struct CaseResult {
  std::string failure;  // the case did not run
  std::vector<std::string> notes;
  std::vector<ThreadUse> threads;  // over the whole window
  double seconds = 0;
  std::vector<Use> parts;  // each part of the window
  std::optional<double> firstWindowMs;
  std::optional<Stream> stream;
};

bool IsSim(const ThreadUse& thread) {
  return thread.name.starts_with("sim-");
}

Use ProgramUse(const std::vector<ThreadUse>& threads, double seconds) {
  Use use;
  seconds = std::max(seconds, 1e-9);
  for (const ThreadUse& thread : threads) {
    if (IsSim(thread)) continue;
    use.cpuMs += static_cast<double>(thread.cpuNs) / 1e6 / seconds;
    use.wakeUps += static_cast<double>(thread.wakeUps) / seconds;
  }
  return use;
}

CaseResult RunCase(const Options& options, const Platform& platform, const Case& item,
                   const std::string& busAddress) {
  CaseResult result;
  TempDir home(kTempPrefix);
  if (!home.Ok()) {
    result.failure = std::string("cannot make a temporary folder: ") + std::strerror(errno);
    return result;
  }
  const fs::path data = home.Path() / "data", config = home.Path() / "config";
  fs::create_directories(data);
  fs::create_directories(config);
  const int profileMode = item.streamed ? kHostDrivenProfileMode : item.lightMode;
  if (profileMode >= 0 && !SeedKeyboardProfile(data, profileMode, &result.failure)) {
    return result;
  }

  std::vector<std::string> env = BaseEnvironment();
  env.insert(env.end(), platform.env.begin(), platform.env.end());
  env.push_back("XDG_DATA_HOME=" + data.string());
  env.push_back("XDG_CONFIG_HOME=" + config.string());
  // The simulated devices' memory: each start finds them as the factory made them.
  env.push_back("XDG_STATE_HOME=" + (home.Path() / "state").string());
  env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress);
  env.push_back("QV5307_REPORT_STARTUP=1");
  if (item.device == Device::kCable) env.push_back("QV5307_SIMULATE=1");
  if (item.device == Device::kReceiver) env.push_back("QV5307_SIMULATE=receiver");
  if (item.device == Device::kBoth) env.push_back("QV5307_SIMULATE=keyboard,mouse");
  if (item.device == Device::kAllFour) {
    env.push_back("QV5307_SIMULATE=keyboard,mouse,mousepad,headset");
  }
  if (item.hidden) env.push_back("QV5307_START_HIDDEN=1");

  Program program;
  if (!program.Start(options.program, env, options.verbose, &result.failure)) return result;
  if (item.streamed) {
    program.Send("light 254");
    program.Send("host-effect spectrum");
  } else if (item.lightMode >= 0) {
    // The keyboard's own record decides the effect after its settings read.
    program.Send("light " + std::to_string(item.lightMode));
  }
  program.Pump(Clock::now() + kWarmUp);
  if (!program.Running()) {
    result.failure = "the program " + program.EndText() + " during its start" +
                     (options.verbose ? "" : " (run with -v for its messages)");
    return result;
  }

  std::optional<SimStats> before;
  if (item.streamed) before = program.RequestStats();
  // The whole window for the figures and the thread table, and its parts one after another.
  qv::bench::ThreadSampler sampler(program.Pid());
  sampler.Begin();
  const auto part = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(options.seconds / kParts));
  for (int n = 0; n < kParts; ++n) {
    qv::bench::ThreadSampler piece(program.Pid());
    piece.Begin();
    const auto end = Clock::now() + part;
    while (Clock::now() < end) {
      program.Pump(std::min(end, Clock::now() + kSampleEvery));
      sampler.Sample();
      piece.Sample();
    }
    piece.End();
    result.parts.push_back(ProgramUse(piece.Threads(), piece.Seconds()));
  }
  sampler.End();
  result.threads = sampler.Threads();
  result.seconds = sampler.Seconds();
  if (!program.Running()) result.notes.push_back("the program " + program.EndText());

  if (item.streamed) {
    const std::optional<SimStats> after = before ? program.RequestStats() : std::nullopt;
    if (!before || !after) {
      result.notes.push_back("no sim-stats line within 1 s of `stats`");
    } else {
      Stream stream;
      stream.frames = after->frames - before->frames;
      stream.chunks = after->chunks - before->chunks;
      stream.fps = static_cast<double>(stream.frames) /
                   std::chrono::duration<double>(after->at - before->at).count();
      if (stream.frames > 0) {
        stream.frameMs = static_cast<double>(after->busyUs - before->busyUs) / 1000.0 /
                         static_cast<double>(stream.frames);
      } else {
        result.notes.push_back("no frames streamed in the window");
      }
      result.stream = stream;
    }
  }
  if (program.firstWindowNs) {
    result.firstWindowMs = static_cast<double>(*program.firstWindowNs - program.startNs) / 1e6;
  }
  return result;
}

std::string Fixed(std::optional<double> value, int decimals, int width) {
  char text[32];
  if (value) {
    std::snprintf(text, sizeof text, "%*.*f", width, decimals, *value);
  } else {
    std::snprintf(text, sizeof text, "%*s", width, "n/a");
  }
  return text;
}

void PrintHeader() {
  std::printf("%-9s %-26s %9s %-11s %8s  %-22s %8s  %6s %8s %8s %8s %8s %10s\n", "platform", "case",
              "ms/s", "range", "wake/s", "busiest thread (ms/s)", "sim ms/s", "fps", "frame ms",
              "poll fps", "achieved", "wire fps", "wake/frame");
}

void PrintCase(const Platform& platform, const Case& item, const CaseResult& result, bool verbose) {
  char label[64];
  std::snprintf(label, sizeof label, "%d %s", item.number, item.label);
  std::printf("%-9s %-26s ", platform.name.c_str(), label);
  if (!result.failure.empty()) {
    std::printf("FAILED: %s\n", result.failure.c_str());
    return;
  }
  const double seconds = std::max(result.seconds, 1e-9);
  double simCpu = 0;
  const ThreadUse* busiest = nullptr;
  for (const ThreadUse& thread : result.threads) {
    if (IsSim(thread)) {
      simCpu += static_cast<double>(thread.cpuNs);
      continue;
    }
    if (!busiest || thread.cpuNs > busiest->cpuNs) busiest = &thread;
  }
  char top[64] = "-";
  if (busiest) {
    std::snprintf(top, sizeof top, "%s %.1f", busiest->name.c_str(),
                  static_cast<double>(busiest->cpuNs) / 1e6 / seconds);
  }
  std::vector<double> parts;
  for (const Use& use : result.parts) parts.push_back(use.cpuMs);
  const auto [low, high] = std::minmax_element(parts.begin(), parts.end());
  char range[32] = "-";
  if (!parts.empty()) std::snprintf(range, sizeof range, "%.1f-%.1f", *low, *high);
  const Use whole = ProgramUse(result.threads, seconds);
  std::printf("%9.1f %-11s %8.0f  %-22s %8.1f  ", whole.cpuMs, range, whole.wakeUps, top,
              simCpu / 1e6 / seconds);
  if (!item.streamed) {
    std::printf("%6s %8s %8s %8s %8s %10s", "-", "-", "-", "-", "-", "-");
  } else if (!result.stream) {
    std::printf("%6s %8s %8s %8s %8s %10s", "n/a", "n/a", "n/a", "n/a", "n/a", "n/a");
  } else {
    const Stream& stream = *result.stream;
    std::optional<double> allowed, achieved, wire;
    if (stream.frameMs) {
      allowed = 1000.0 / (kPollRearmMs + *stream.frameMs);
      achieved = 100.0 * stream.fps / *allowed;
      if (*stream.frameMs > 0) wire = 1000.0 / *stream.frameMs;
    }
    std::optional<double> perFrame;
    if (stream.fps > 0) perFrame = whole.wakeUps / stream.fps;
    std::printf("%6.1f %s %s %s%% %s %s", stream.fps, Fixed(stream.frameMs, 2, 8).c_str(),
                Fixed(allowed, 1, 8).c_str(), Fixed(achieved, 0, 7).c_str(),
                Fixed(wire, 1, 8).c_str(), Fixed(perFrame, 2, 10).c_str());
  }
  for (const std::string& note : result.notes) std::printf("  -- %s", note.c_str());
  std::printf("\n");

  if (!verbose) return;
  if (result.stream) {
    std::printf("    frames %llu, chunks %llu over the window\n",
                static_cast<unsigned long long>(result.stream->frames),
                static_cast<unsigned long long>(result.stream->chunks));
  }
  std::vector<ThreadUse> threads = result.threads;
  std::sort(threads.begin(), threads.end(),
            [](const ThreadUse& a, const ThreadUse& b) { return a.cpuNs > b.cpuNs; });
  std::printf("    %8s  %-16s %9s %8s  %s\n", "tid", "thread", "ms/s", "wake/s", "seen");
  for (const ThreadUse& thread : threads) {
    const char* seen = thread.fromStart && thread.toEnd ? "whole window"
                       : thread.fromStart               ? "ended in the window"
                       : thread.toEnd                   ? "started in the window"
                                                        : "started and ended in the window";
    std::printf("    %8d  %-16s %9.2f %8.1f  %s%s\n", static_cast<int>(thread.tid),
                thread.name.c_str(), static_cast<double>(thread.cpuNs) / 1e6 / seconds,
                static_cast<double>(thread.wakeUps) / seconds, seen,
                IsSim(thread) ? " (simulator)" : "");
  }
}

// A private session bus for the whole run; its address, or empty when it could not be started.
std::string StartSessionBus(Child& daemon, bool verbose) {
  LaunchOptions launch;
  launch.env = BaseEnvironment();
  launch.stderrFd = verbose ? STDERR_FILENO : -1;
  std::string error;
  const std::string address = qv::bench::StartSessionBus(daemon, launch, &error);
  if (!error.empty()) std::fprintf(stderr, "bench: %s\n", error.c_str());
  return address;
}

bool ParseArguments(int argc, char** argv, Options& options) {
  bool quick = false, secondsGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    char* end = nullptr;
    const double seconds = std::strtod(arg.c_str(), &end);
    if (arg == "-v" || arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--quick") {
      quick = true;
    } else if (arg == "--program" && i + 1 < argc) {
      options.program = argv[++i];
    } else if (arg.starts_with("--program=")) {
      options.program = arg.substr(std::strlen("--program="));
    } else if (arg == "--case" && i + 1 < argc) {
      const int number = std::atoi(argv[++i]);
      if (number < 1 || number > static_cast<int>(std::size(kCases))) return false;
      options.cases.push_back(number);
    } else if (arg == "--platform" && i + 1 < argc) {
      options.platform = argv[++i];
      if (options.platform != "offscreen" && options.platform != "xvfb") return false;
    } else if (!arg.empty() && *end == '\0' && seconds > 0) {
      options.seconds = seconds;
      secondsGiven = true;
    } else {
      return false;
    }
  }
  if (quick && !secondsGiven) options.seconds = 2;
  return true;
}

// An X server of the bench's own; false when none could be started.
bool StartXvfb(XServer& xvfb, bool verbose) {
  LaunchOptions launch;
  launch.env = BaseEnvironment();
  launch.stderrFd = verbose ? STDERR_FILENO : -1;
  std::string error;
  const bool started = xvfb.Start("1280x800x24", launch, &error);
  if (!error.empty()) std::fprintf(stderr, "bench: %s\n", error.c_str());
  return started;
}

int Run(const Options& options) {
  if (options.program.empty() || ::access(options.program.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "bench: no program to run at \"%s\"; give it with --program <path>\n",
                 options.program.c_str());
    return 1;
  }
  std::printf("program %s; each case: %.0f s warm-up after the start, then %.1f s measured\n",
              options.program.c_str(), std::chrono::duration<double>(kWarmUp).count(),
              options.seconds);

  Child bus;
  std::optional<TempDir> noBusFolder;
  std::string busAddress = StartSessionBus(bus, options.verbose);
  if (busAddress.empty()) {
    // An address nobody listens on still keeps the program away from the user's own bus.
    busAddress = "unix:path=" + (noBusFolder.emplace(kTempPrefix).Path() / "no-bus").string();
    std::printf(
        "note: no private session bus (dbus-daemon failed); the program runs without one\n");
  }

  std::vector<Platform> platforms;
  if (options.platform != "xvfb") platforms.push_back({"offscreen", {"QT_QPA_PLATFORM=offscreen"}});
  XServer xvfb;
  if (options.platform == "offscreen") {
    // only the offscreen platform was asked for
  } else if (!OnPath("Xvfb")) {
    std::printf("note: Xvfb is not on PATH; the xvfb platform is left out\n");
  } else if (!StartXvfb(xvfb, options.verbose)) {
    std::printf("note: Xvfb did not start; the xvfb platform is left out\n");
  } else {
    platforms.push_back(
        {"xvfb", {"QT_QPA_PLATFORM=xcb", "DISPLAY=:" + std::to_string(xvfb.Display())}});
  }
  std::printf(
      "ms/s: CPU milliseconds per second of wall time, all threads but the simulator's (range: "
      "the lowest and highest of %d parts of the window); wake/s: voluntary context switches\n"
      "poll fps: 1000 / (%.0f ms re-arm + frame ms); achieved: fps / poll fps; "
      "wire fps: 1000 / frame ms; wake/frame: wake/s / fps\n\n",
      kParts, kPollRearmMs);
  std::fflush(stdout);

  bool anyFailed = false;
  for (const Platform& platform : platforms) {
    PrintHeader();
    std::optional<double> firstWindowMs;
    for (const Case& item : kCases) {
      if (!options.cases.empty() && std::find(options.cases.begin(), options.cases.end(),
                                              item.number) == options.cases.end()) {
        continue;
      }
      const CaseResult result = RunCase(options, platform, item, busAddress);
      anyFailed = anyFailed || !result.failure.empty();
      if (item.number == 1) firstWindowMs = result.firstWindowMs;
      PrintCase(platform, item, result, options.verbose);
      std::fflush(stdout);
    }
    std::printf("%-9s start to first window: %s\n\n", platform.name.c_str(),
                firstWindowMs ? (Fixed(firstWindowMs, 1, 0) + " ms (case 1)").c_str()
                              : "n/a (no `first-window` line from case 1)");
    std::fflush(stdout);
  }
  return anyFailed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseArguments(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: %s [seconds per window, default 10] [--quick] [-v] [--program <path>]\n"
                 "       [--case <1..%zu>]... [--platform offscreen|xvfb]\n",
                 argv[0], std::size(kCases));
    return 2;
  }
  return qv::bench::RunInterruptible([&] { return Run(options); });
}
