// Start-up time and memory of the whole program, measured from outside, beside a bare Qt Widgets
// window (qv_bare_window, the floor) and any peer tool installed on the machine.
//
// Each start is a fresh process with fresh HOME and XDG folders; the cases of one round run one
// after another and the rounds repeat, so that a burst of load on the machine touches every case
// alike. Per start it records:
//   - the time from the spawn to the first visible window. On the X server of the bench's own
//     (Xvfb) it watches the server: a top-level window that is not override-redirect, mapped and
//     then exposed (the Expose event the server sends on mapping). Without a window manager a
//     mapped top-level is on the screen from that moment. On the offscreen platform nothing can
//     be watched from outside, and the program's own "first-window" line is taken.
//   - PSS and RSS from /proc/PID/smaps_rollup once the start has settled (--settle seconds after
//     the window showed).
//   - for the program, also the PSS of the audio capture program it keeps running beside it
//     (a process of its own, started detached), added to its own: "+capture". PSS splits a
//     shared page between the processes that map it, so the program's own figure is lower by
//     the libraries it shares with its capture program, and only the sum is what both cost.
// With xdotool on the bench's own X server, one more case: all four kinds with each device page
// clicked once in the device list after the window showed, memory read after the last.
// Medians and ranges per case (PSS also as its anonymous part, the heap and other private
// memory), and each case's median against the program's no-device case and
// against the fastest peer.
//
// Started as root, the bench runs the programs and their session bus as the user "nobody" (an
// ordinary user; fresh folders owned by it).
//
// Usage: qv_app_start_bench [--starts N] [--settle S] [--platform xvfb|offscreen] [-v]
//        [--program <path>] [--bare <path>] [--peer <program>]... [--no-peers]
//        [--soak S]   (only the memory soak, S seconds: see Soak)
// Peers default to those of kPeers found on PATH. Exits 0 when it ran, 1 when a start failed,
// 2 on bad usage.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "child_process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qv::bench::Child;
using qv::bench::LaunchOptions;
using qv::bench::MonotonicNs;
using qv::bench::OnPath;
using qv::bench::TempDir;
using qv::bench::XServer;

// Peer tools looked for on PATH (Debian packages): RGB keyboard and mouse utilities.
constexpr const char* kPeers[] = {"ckb-next", "piper", "solaar", "openrgb"};
constexpr auto kShowTimeout = std::chrono::seconds(15);

struct Options {
  int starts = 10;
  double settle = 3;
  bool verbose = false;
  std::string program = QV_APP_PROGRAM;
  std::string bare = QV_BARE_WINDOW;
  std::vector<std::string> peers;
  bool peersGiven = false;
  std::string platform;  // empty: both
  double soak = 0;       // seconds; 0: no soak, the start-up cases instead
};

struct Subject {
  std::string label;
  std::vector<std::string> argv;
  std::vector<std::string> env;  // added to the start's environment
  bool ours = false;
  bool peer = false;
  // Each device page clicked in the device list once the window showed (xvfb, with xdotool).
  bool showPages = false;
};

struct Sample {
  std::optional<double> firstWindowMs;
  std::optional<double> pssMb, rssMb, anonMb;
  // The program with the audio capture program it keeps running: the sum of the two PSS (each
  // shared page counted once), or nothing when there was no capture program.
  std::optional<double> withCapturePssMb;
  std::string failure;
};

std::vector<std::string> BaseEnvironment() {
  return qv::bench::FilteredEnvironment(
      {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "XDG_",
       "HOME=", "USER=", "LOGNAME=", "DBUS_SESSION_BUS_ADDRESS=", "QV5307_", "SESSION_MANAGER="});
}

constexpr const char* kTempPrefix = "qv_app_start_bench";

// The user the programs run as: ourselves, or "nobody" when we are root.
struct RunAs {
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
  std::string name;
  void Apply(LaunchOptions& launch) const {
    launch.uid = uid;
    launch.gid = gid;
  }
  void Own(const fs::path& path) const {
    if (uid == static_cast<uid_t>(-1)) return;
    [[maybe_unused]] int ignored = ::chown(path.c_str(), uid, gid);
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
      ignored = ::chown(entry.path().c_str(), uid, gid);
    }
  }
};

RunAs ChooseUser() {
  RunAs user;
  if (::geteuid() != 0) {
    const passwd* self = ::getpwuid(::geteuid());
    user.name = self ? self->pw_name : "me";
    return user;
  }
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody) {
    user.uid = nobody->pw_uid;
    user.gid = nobody->pw_gid;
    user.name = "nobody";
  }
  return user;
}

// The capture program the program started for this start: it is started detached, so it is not
// our child; its process is the one of that name whose environment has this start's HOME.
std::optional<pid_t> FindCaptureProgram(const fs::path& home) {
  const std::string wanted = "HOME=" + home.string();
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    // The kernel keeps 15 characters of the name.
    if (!std::getline(comm, name) || name != std::string("qv5307-audio-record").substr(0, 15)) {
      continue;
    }
    std::ifstream environ(entry.path() / "environ");
    for (std::string variable; std::getline(environ, variable, '\0');) {
      if (variable == wanted) return static_cast<pid_t>(std::stol(pid));
    }
  }
  return std::nullopt;
}

// PSS and RSS in MB from smaps_rollup; nothing when the process is gone.
void ReadMemory(pid_t pid, Sample& sample) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(in, line);) {
    long long kb = 0;
    if (std::sscanf(line.c_str(), "Pss: %lld kB", &kb) == 1) sample.pssMb = kb / 1024.0;
    if (std::sscanf(line.c_str(), "Rss: %lld kB", &kb) == 1) sample.rssMb = kb / 1024.0;
    if (std::sscanf(line.c_str(), "Pss_Anon: %lld kB", &kb) == 1) sample.anonMb = kb / 1024.0;
  }
}

// Watches the X server for top-level windows being mapped and exposed.
class XWatch {
 public:
  explicit XWatch(int display) {
    const std::string name = ":" + std::to_string(display);
    conn_ = xcb_connect(name.c_str(), nullptr);
    if (xcb_connection_has_error(conn_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(conn_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(conn_);
  }
  ~XWatch() {
    if (conn_) xcb_disconnect(conn_);
  }
  bool Ok() const { return conn_ && !xcb_connection_has_error(conn_); }
  int Fd() const { return xcb_get_file_descriptor(conn_); }

  void Reset() {
    Drain();
    watched_.clear();
    mapped_.clear();
    visibleNs.reset();
    visibleWindow.reset();
  }

  // Handles what has arrived; sets visibleNs at the first Expose of a mapped top-level.
  void Drain() {
    std::map<xcb_window_t, int64_t> mappedUnseen;  // mapped, our selection not yet in place
    while (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) {
      const int64_t now = MonotonicNs();
      switch (event->response_type & 0x7f) {
        case XCB_CREATE_NOTIFY: {
          auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
          if (created->parent == root_ && !created->override_redirect) {
            const uint32_t mask = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(conn_, created->window, XCB_CW_EVENT_MASK, &mask);
            watched_.insert(created->window);
            xcb_flush(conn_);
          }
          break;
        }
        case XCB_MAP_NOTIFY: {
          auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
          if (!watched_.count(map->window) || map->override_redirect) break;
          if (map->event == root_) {
            mappedUnseen[map->window] = now;
          } else {
            // Our selection was in place at the mapping: its Expose follows.
            mappedUnseen.erase(map->window);
            mapped_.insert(map->window);
          }
          break;
        }
        case XCB_UNMAP_NOTIFY:
          mapped_.erase(reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window);
          break;
        case XCB_EXPOSE: {
          auto* expose = reinterpret_cast<xcb_expose_event_t*>(event);
          if (!visibleNs && mapped_.count(expose->window)) {
            visibleNs = now;
            visibleWindow = expose->window;
          }
          break;
        }
        default:
          break;
      }
      std::free(event);
    }
    // Mapped before our selection reached the server (the server sends both notices of one
    // mapping together): its Expose went by unseen, and without a window manager a mapped
    // top-level is on the screen from then on.
    for (const auto& [window, at] : mappedUnseen) {
      if (!visibleNs || at < *visibleNs) {
        visibleNs = at;
        visibleWindow = window;
      }
    }
  }

  // A hash of a rectangle of a window's picture, 0 when the server does not answer.
  uint64_t RegionHash(xcb_window_t window, int x, int y, int width, int height) {
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        conn_,
        xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<int16_t>(x),
                      static_cast<int16_t>(y), static_cast<uint16_t>(width),
                      static_cast<uint16_t>(height), ~0u),
        nullptr);
    if (!reply) return 0;
    const uint8_t* data = xcb_get_image_data(reply);
    const int length = xcb_get_image_data_length(reply);
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (int i = 0; i < length; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    std::free(reply);
    return hash;
  }

  // A window's width, or 0 when the server does not answer.
  int Width(xcb_window_t window) {
    xcb_get_geometry_reply_t* reply =
        xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, window), nullptr);
    const int width = reply ? reply->width : 0;
    std::free(reply);
    return width;
  }

  std::optional<int64_t> visibleNs;
  std::optional<xcb_window_t> visibleWindow;

 private:
  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = 0;
  std::set<xcb_window_t> watched_;
  std::set<xcb_window_t> mapped_;
};

// A private session bus for the run, as the programs' user; its address or empty.
std::string StartSessionBus(Child& daemon, const RunAs& user, bool verbose) {
  LaunchOptions launch;
  launch.env = BaseEnvironment();
  launch.stderrFd = verbose ? STDERR_FILENO : -1;
  user.Apply(launch);
  std::string error;
  return qv::bench::StartSessionBus(daemon, launch, &error);
}

// An X server of the bench's own; false when none could be started.
bool StartXvfb(XServer& xvfb, bool verbose) {
  LaunchOptions launch;
  launch.env = BaseEnvironment();
  launch.stderrFd = verbose ? STDERR_FILENO : -1;
  std::string error;
  return xvfb.Start("1600x1000x24", launch, &error);
}

// The environment of one start: fresh folders under `home`, the private bus, the platform.
std::vector<std::string> StartEnvironment(const fs::path& home, const RunAs& user,
                                          const std::string& platform, int display,
                                          const std::string& busAddress,
                                          const std::vector<std::string>& extra) {
  std::vector<std::string> env = BaseEnvironment();
  env.push_back("HOME=" + home.string());
  env.push_back("USER=" + user.name);
  env.push_back("LOGNAME=" + user.name);
  env.push_back("XDG_DATA_HOME=" + (home / "data").string());
  env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
  env.push_back("XDG_STATE_HOME=" + (home / "state").string());
  env.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
  env.push_back("XDG_RUNTIME_DIR=" + (home / "runtime").string());
  env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress);
  env.push_back("QV5307_REPORT_STARTUP=1");
  if (platform == "offscreen") {
    env.push_back("QT_QPA_PLATFORM=offscreen");
  } else {
    env.push_back("QT_QPA_PLATFORM=xcb");
    env.push_back("DISPLAY=:" + std::to_string(display));
  }
  env.insert(env.end(), extra.begin(), extra.end());

  return env;
}

// The device pages of the each-page case: one per kind of device.
constexpr int kPages = 4;

// Shows each device's page once, as a user looking at each device in turn: clicks down the
// window's device list and watches the page's title (the device kind's name above the tabs) for
// a change, so that the clicks find the entries wherever the layout puts them. The list and the
// title sit at fixed places of the window's layout (1000 wide, scaled with the window); xdotool
// moves the server's pointer and clicks. Returns how many pages were shown, the first included.
int ShowEachPage(XWatch& watch, int display, const std::function<void(double)>& wait) {
  if (!watch.visibleWindow) return 0;
  const xcb_window_t window = *watch.visibleWindow;
  // The devices arrive, their entries show and the window takes its size for them.
  wait(1.5);
  const double scale = watch.Width(window) / 1000.0;
  if (scale <= 0) return 0;
  const auto at = [scale](double v) { return static_cast<int>(v * scale); };
  const auto title = [&] { return watch.RegionHash(window, at(175), at(30), at(160), at(26)); };
  std::set<uint64_t> seen = {title()};
  for (int y = 60; y <= 420 && static_cast<int>(seen.size()) < kPages; y += 14) {
    LaunchOptions launch;
    launch.argv = {"xdotool",
                   "mousemove",
                   "--window",
                   std::to_string(window),
                   std::to_string(at(38)),
                   std::to_string(at(y)),
                   "click",
                   "1"};
    launch.env = BaseEnvironment();
    launch.env.push_back("DISPLAY=:" + std::to_string(display));
    Child click;
    std::string error;
    if (click.Spawn(launch, &error)) {
      for (int i = 0; i < 100 && click.Running(); ++i) wait(0.02);
    }
    wait(0.3);
    if (seen.insert(title()).second) wait(0.7);  // a new page: let it settle as a user looks
  }
  return static_cast<int>(seen.size());
}

Sample StartOnce(const Options& options, const Subject& subject, const RunAs& user,
                 const std::string& platform, int display, XWatch* watch,
                 const std::string& busAddress) {
  Sample sample;
  TempDir home(kTempPrefix);
  if (!home.Ok()) {
    sample.failure = "no temporary folder";
    return sample;
  }
  for (const char* sub : {"data", "config", "state", "cache", "runtime"}) {
    fs::create_directories(home.Path() / sub);
  }
  ::chmod((home.Path() / "runtime").c_str(), 0700);
  user.Own(home.Path());
  std::vector<std::string> env =
      StartEnvironment(home.Path(), user, platform, display, busAddress, subject.env);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    sample.failure = "pipe";
    return sample;
  }
  // The simulator reads commands from standard input: an open pipe keeps it listening.
  int in[2];
  if (::pipe2(in, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    sample.failure = "pipe";
    return sample;
  }
  LaunchOptions launch;
  launch.argv = subject.argv;
  launch.env = env;
  launch.stdinFd = in[0];
  launch.stdoutFd = out[1];
  launch.stderrFd = options.verbose ? STDERR_FILENO : -1;
  user.Apply(launch);
  if (watch) watch->Reset();
  Child child;
  const int64_t startNs = MonotonicNs();
  std::string error;
  const bool started = child.Spawn(launch, &error);
  ::close(in[0]);
  ::close(out[1]);
  std::optional<int64_t> reportedNs;
  std::string partial;
  const auto read = [&](Clock::time_point until, bool stopAtWindow) {
    while (Clock::now() < until) {
      qv::bench::ThrowIfInterrupted();
      if (stopAtWindow && (watch ? watch->visibleNs.has_value() : reportedNs.has_value())) return;
      pollfd fds[2] = {{out[0], POLLIN, 0}, {watch ? watch->Fd() : -1, POLLIN, 0}};
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
      ::poll(fds, 2, static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(50, left.count()))));
      if (watch) watch->Drain();
      if (fds[0].revents & (POLLIN | POLLHUP)) {
        char buffer[1024];
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        if (got > 0) {
          partial.append(buffer, static_cast<size_t>(got));
          long long ns = 0;
          for (size_t end; (end = partial.find('\n')) != std::string::npos;) {
            if (!reportedNs && std::sscanf(partial.c_str(), "first-window %lld", &ns) == 1) {
              reportedNs = ns;
            }
            partial.erase(0, end + 1);
          }
        } else {
          fds[0].fd = -1;
          ::close(out[0]);
          out[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);  // keeps the poll quiet
          qv::bench::SleepUntil(std::min(until, Clock::now() + std::chrono::milliseconds(20)));
        }
      }
      if (!child.Running()) return;
    }
  };
  if (!started) {
    sample.failure = error;
  } else {
    read(Clock::now() + kShowTimeout, true);
    const std::optional<int64_t> shownNs = watch ? watch->visibleNs : reportedNs;
    const auto wait = [&read](double seconds) {
      read(Clock::now() +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)),
           false);
    };
    if (shownNs) {
      sample.firstWindowMs = static_cast<double>(*shownNs - startNs) / 1e6;
      if (subject.showPages && watch) {
        // A page left unshown would understate the case: the sample does not count.
        if (const int shown = ShowEachPage(*watch, display, wait); shown < kPages) {
          sample.failure = "only " + std::to_string(shown) + " of the " + std::to_string(kPages) +
                           " pages shown";
        }
      }
      wait(options.settle);
      ReadMemory(child.Pid(), sample);
      if (const std::optional<pid_t> capture = FindCaptureProgram(home.Path());
          capture && sample.pssMb) {
        Sample helper;
        ReadMemory(*capture, helper);
        if (helper.pssMb) sample.withCapturePssMb = *sample.pssMb + *helper.pssMb;
      }
    }
    if (!child.Running()) {
      sample.failure = "it " + child.EndText();
    } else if (!shownNs) {
      sample.failure = "no window within " + std::to_string(kShowTimeout.count()) + " s";
    }
  }
  child.Stop();
  ::close(out[0]);
  ::close(in[1]);
  return sample;
}

// Memory over a run of hot-plug and effect changes: all four kinds on the simulator, window
// shown, one change a second (the keyboard's, the mouse's and the headset's cables out and back,
// the keyboard's and the pad's effects changed on the device, which the program reads again).
// RSS is read after each change; the first two rounds of changes are the warm-up (every page
// built, every path taken once). Prints the growth and the least-squares slope per hour.
int Soak(const Options& options, const RunAs& user, const std::string& platform, int display,
         const std::string& busAddress) {
  static const char* const kChanges[] = {"unplug",           "plug",           "light 1",
                                         "mouse unplug",     "mouse plug",     "light 6",
                                         "mousepad light 3", "headset unplug", "headset plug",
                                         "mousepad light 7"};
  constexpr int kWarmUpRounds = 2;
  TempDir home(kTempPrefix);
  for (const char* sub : {"data", "config", "state", "cache", "runtime"}) {
    fs::create_directories(home.Path() / sub);
  }
  ::chmod((home.Path() / "runtime").c_str(), 0700);
  user.Own(home.Path());
  int in[2];
  if (!home.Ok() || ::pipe2(in, O_CLOEXEC) != 0) return 1;
  LaunchOptions launch;
  launch.argv = {options.program};
  // The simulated devices keep records of the packets and audio calls for inspection, bounded
  // but large enough to fill for an hour: kept small here, what grows is the program's own.
  launch.env = StartEnvironment(
      home.Path(), user, platform, display, busAddress,
      {"QV5307_SIMULATE=keyboard,mouse,mousepad,headset", "QV5307_SIM_RECORD_LIMIT=64"});
  launch.stdinFd = in[0];
  launch.stderrFd = options.verbose ? STDERR_FILENO : -1;
  user.Apply(launch);
  Child child;
  std::string error;
  const bool started = child.Spawn(launch, &error);
  ::close(in[0]);
  if (!started) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    ::close(in[1]);
    return 1;
  }
  qv::bench::SleepUntil(Clock::now() + std::chrono::seconds(3));
  const auto rssKb = [&] {
    Sample sample;
    ReadMemory(child.Pid(), sample);
    return sample.rssMb.value_or(0) * 1024;
  };
  std::vector<std::pair<double, double>> points;  // seconds, kB
  const auto begin = Clock::now();
  const size_t warmUp = kWarmUpRounds * std::size(kChanges);
  for (size_t step = 0; Clock::now() - begin < std::chrono::duration<double>(options.soak);
       ++step) {
    const std::string line = std::string(kChanges[step % std::size(kChanges)]) + "\n";
    if (::write(in[1], line.data(), line.size()) < 0 || !child.Running()) break;
    qv::bench::SleepUntil(Clock::now() + std::chrono::seconds(1));
    if (step >= warmUp) {
      points.emplace_back(std::chrono::duration<double>(Clock::now() - begin).count(), rssKb());
    }
  }
  const bool ran = child.Running();
  ::close(in[1]);
  child.Stop();
  if (!ran || points.size() < 2) {
    std::printf("soak: the program %s\n", ran ? "ran too briefly" : child.EndText().c_str());
    return 1;
  }
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const auto& [x, y] : points) {
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const double n = static_cast<double>(points.size());
  const double slope = (n * sxy - sx * sy) / std::max(1e-9, n * sxx - sx * sx);  // kB/s
  const double minutes = (points.back().first - points.front().first) / 60;
  std::printf(
      "soak (%s, all four kinds, %zu changes over %.1f min after the warm-up): RSS %.1f -> %.1f "
      "MB, growth %.0f kB; slope %.0f kB per hour (an hour extrapolated)\n",
      platform.c_str(), points.size(), minutes, points.front().second / 1024,
      points.back().second / 1024, points.back().second - points.front().second, slope * 3600);
  return 0;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Figures {
  std::optional<double> start, pss, rss, anon, withCapture;
  double startLow = 0, startHigh = 0;
  int failed = 0, runs = 0;
};

Figures Summarise(const std::vector<Sample>& samples) {
  Figures f;
  std::vector<double> start, pss, rss, anon, withCapture;
  for (const Sample& s : samples) {
    ++f.runs;
    if (!s.failure.empty()) ++f.failed;
    if (s.firstWindowMs) start.push_back(*s.firstWindowMs);
    if (s.pssMb) pss.push_back(*s.pssMb);
    if (s.rssMb) rss.push_back(*s.rssMb);
    if (s.anonMb) anon.push_back(*s.anonMb);
    if (s.withCapturePssMb) withCapture.push_back(*s.withCapturePssMb);
  }
  if (!start.empty()) {
    f.start = Median(start);
    f.startLow = *std::min_element(start.begin(), start.end());
    f.startHigh = *std::max_element(start.begin(), start.end());
  }
  if (!pss.empty()) f.pss = Median(pss);
  if (!rss.empty()) f.rss = Median(rss);
  if (!anon.empty()) f.anon = Median(anon);
  if (!withCapture.empty()) f.withCapture = Median(withCapture);
  return f;
}

std::string Fixed(std::optional<double> value, int decimals) {
  if (!value) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, *value);
  return text;
}

std::optional<double> Ratio(std::optional<double> a, std::optional<double> b) {
  if (!a || !b || *b <= 0) return std::nullopt;
  return *a / *b;
}

bool ParseArguments(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "-v" || arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--starts" && hasValue) {
      options.starts = std::atoi(argv[++i]);
      if (options.starts < 1) return false;
    } else if (arg == "--settle" && hasValue) {
      options.settle = std::atof(argv[++i]);
      if (options.settle < 0) return false;
    } else if (arg == "--program" && hasValue) {
      options.program = argv[++i];
    } else if (arg == "--bare" && hasValue) {
      options.bare = argv[++i];
    } else if (arg == "--peer" && hasValue) {
      options.peers.push_back(argv[++i]);
      options.peersGiven = true;
    } else if (arg == "--soak" && hasValue) {
      options.soak = std::atof(argv[++i]);
      if (options.soak <= 0) return false;
    } else if (arg == "--no-peers") {
      options.peersGiven = true;
    } else if (arg == "--platform" && hasValue) {
      options.platform = argv[++i];
      if (options.platform != "offscreen" && options.platform != "xvfb") return false;
    } else {
      return false;
    }
  }
  return true;
}

int Run(Options options) {
  if (options.program.empty() || ::access(options.program.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "bench: no program at \"%s\"; give it with --program\n",
                 options.program.c_str());
    return 1;
  }
  const RunAs user = ChooseUser();
  std::vector<Subject> subjects = {
      {"qv5307, no device", {options.program}, {}, true},
      {"qv5307, keyboard", {options.program}, {"QV5307_SIMULATE=1"}, true},
      {"qv5307, all four kinds",
       {options.program},
       {"QV5307_SIMULATE=keyboard,mouse,mousepad,headset"},
       true},
  };
  if (options.platform != "offscreen" && OnPath("xdotool")) {
    subjects.push_back({"qv5307, all four, each page shown",
                        {options.program},
                        {"QV5307_SIMULATE=keyboard,mouse,mousepad,headset"},
                        true,
                        false,
                        true});
  }
  if (!options.bare.empty() && ::access(options.bare.c_str(), X_OK) == 0) {
    subjects.push_back({"bare Qt Widgets window", {options.bare}, {}});
  }
  if (!options.peersGiven) {
    for (const char* peer : kPeers) {
      if (OnPath(peer)) options.peers.push_back(peer);
    }
  }
  for (const std::string& peer : options.peers) {
    subjects.push_back({"peer: " + peer, {peer}, {}, false, true});
  }

  Child bus;
  const std::string busAddress = StartSessionBus(bus, user, options.verbose);
  XServer xvfb;
  std::vector<std::string> platforms;
  if (options.platform != "offscreen") {
    if (OnPath("Xvfb") && StartXvfb(xvfb, options.verbose)) {
      platforms.push_back("xvfb");
    } else {
      std::printf("note: no Xvfb; the xvfb platform is left out\n");
    }
  }
  if (options.platform != "xvfb") platforms.push_back("offscreen");
  if (options.soak > 0) return Soak(options, user, platforms.front(), xvfb.Display(), busAddress);
  std::printf(
      "%d starts per case, interleaved; memory read %.1f s after the window showed; "
      "programs run as %s%s\n",
      options.starts, options.settle, user.name.c_str(),
      busAddress.empty() ? " (no private session bus)" : "");

  bool anyFailed = false;
  for (const std::string& platform : platforms) {
    std::optional<XWatch> watch;
    if (platform == "xvfb") {
      watch.emplace(xvfb.Display());
      if (!watch->Ok()) {
        std::printf("note: cannot watch the X server; xvfb left out\n");
        continue;
      }
    }
    std::vector<std::vector<Sample>> samples(subjects.size());
    for (int round = 0; round < options.starts; ++round) {
      for (size_t i = 0; i < subjects.size(); ++i) {
        // Offscreen, a peer cannot be watched and may not report: only ours and the floor.
        if (platform == "offscreen" && (subjects[i].peer || subjects[i].showPages)) continue;
        Sample s = StartOnce(options, subjects[i], user, platform, xvfb.Display(),
                             watch ? &*watch : nullptr, busAddress);
        if (options.verbose || !s.failure.empty()) {
          std::fprintf(stderr, "%s %s round %d: %s ms, PSS %s MB%s%s\n", platform.c_str(),
                       subjects[i].label.c_str(), round + 1, Fixed(s.firstWindowMs, 1).c_str(),
                       Fixed(s.pssMb, 1).c_str(),
                       s.failure.empty() ? "" : "; failed: ", s.failure.c_str());
        }
        samples[i].push_back(std::move(s));
      }
    }
    std::vector<Figures> figures;
    for (const auto& list : samples) figures.push_back(Summarise(list));
    std::optional<double> fastestPeer;
    for (size_t i = 0; i < subjects.size(); ++i) {
      if (subjects[i].peer && figures[i].start &&
          (!fastestPeer || *figures[i].start < *fastestPeer))
        fastestPeer = figures[i].start;
    }
    std::printf("\n%s\n%-34s %8s %15s %8s %8s %8s %10s %10s %12s %6s\n", platform.c_str(),
                "program", "start ms", "range", "PSS MB", "anon MB", "RSS MB", "+capture",
                "start/ours", "start/peer", "failed");
    for (size_t i = 0; i < subjects.size(); ++i) {
      const Figures& f = figures[i];
      if (f.runs == 0) continue;
      anyFailed = anyFailed || (subjects[i].ours && f.failed > 0);
      const std::string range =
          f.start ? Fixed(f.startLow, 0) + "-" + Fixed(f.startHigh, 0) : "n/a";
      std::printf("%-34s %8s %15s %8s %8s %8s %10s %10s %12s %3d/%d\n", subjects[i].label.c_str(),
                  Fixed(f.start, 1).c_str(), range.c_str(), Fixed(f.pss, 1).c_str(),
                  Fixed(f.anon, 1).c_str(), Fixed(f.rss, 1).c_str(),
                  subjects[i].ours ? Fixed(f.withCapture, 1).c_str() : "",
                  Fixed(Ratio(f.start, figures[0].start), 2).c_str(),
                  Fixed(Ratio(f.start, fastestPeer), 2).c_str(), f.failed, f.runs);
    }
    std::fflush(stdout);
  }
  return anyFailed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseArguments(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: %s [--starts N] [--settle S] [--platform xvfb|offscreen] [-v]\n"
                 "       [--program <path>] [--bare <path>] [--peer <program>]... [--no-peers]\n"
                 "       [--soak seconds]\n",
                 argv[0]);
    return 2;
  }
  return qv::bench::RunInterruptible([&] { return Run(options); });
}
