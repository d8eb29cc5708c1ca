// Bench support: what the whole-program benches share around the program they start: the clock,
// PATH lookups, an environment stripped of what each start sets for itself, temporary folders,
// a private session bus, an X server of the bench's own, and a main() that ends every child on a
// signal (child_process.h).
//
// Single-threaded: the bench's main thread calls everything here.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"

extern char** environ;

namespace qv::bench {

inline int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The full path of the executable `name` on PATH; nothing when there is none.
inline std::optional<std::string> OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string full = dir + "/" + name;
    if (!dir.empty() && ::access(full.c_str(), X_OK) == 0) return full;
  }
  return std::nullopt;
}

// The bench's environment without the entries starting with one of `dropped`: what each start
// sets for itself.
inline std::vector<std::string> FilteredEnvironment(std::initializer_list<const char*> dropped) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const bool drop = std::any_of(dropped.begin(), dropped.end(),
                                  [&](const char* prefix) { return text.starts_with(prefix); });
    if (!drop) env.push_back(text);
  }
  return env;
}

// A fresh folder under $TMPDIR (or /tmp) named `prefix`.XXXXXX, removed with all it holds.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + ".XXXXXX";
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  bool Ok() const { return !path_.empty(); }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Reads one line from `fd` within `timeout`; empty when none came.
inline std::string ReadLine(int fd, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  std::string line;
  while (line.find('\n') == std::string::npos) {
    ThrowIfInterrupted();
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return {};
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[512];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) return {};
    line.append(buffer, static_cast<size_t>(got));
  }
  return line.substr(0, line.find('\n'));
}

// A private session bus, started with `launch`'s environment, standard error and user; its
// address, or empty when it could not be started (the reason in `error` when the spawn failed).
inline std::string StartSessionBus(Child& daemon, LaunchOptions launch, std::string* error) {
  int address[2];
  if (::pipe2(address, O_CLOEXEC) != 0) return {};
  launch.argv = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"};
  launch.fd3 = address[1];
  const bool started = daemon.Spawn(launch, error);
  ::close(address[1]);
  const std::string line = started ? ReadLine(address[0], std::chrono::seconds(5)) : "";
  ::close(address[0]);
  return line;
}

// An X server of the bench's own on the first free display from :90.
class XServer {
 public:
  ~XServer() { Stop(); }

  // Starts Xvfb, with `launch`'s environment and standard error, on one screen of `screen` (e.g.
  // "1280x800x24") and waits for its socket; false when no display could be had (the reason in
  // `error` when Xvfb could not be executed).
  bool Start(const std::string& screen, LaunchOptions launch, std::string* error) {
    namespace fs = std::filesystem;
    using Clock = std::chrono::steady_clock;
    for (int display = 90; display < 120; ++display) {
      const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(display);
      const fs::path lock = "/tmp/.X" + std::to_string(display) + "-lock";
      if (fs::exists(socket) || fs::exists(lock)) continue;
      launch.argv = {"Xvfb", ":" + std::to_string(display), "-screen", "0", screen, "-nolisten",
                     "tcp"};
      launch.deathSignal = SIGTERM;  // lets it remove its lock and socket
      if (!server_.Spawn(launch, error)) return false;
      display_ = display;
      const auto deadline = Clock::now() + std::chrono::seconds(10);
      while (server_.Running() && !fs::exists(socket) && Clock::now() < deadline) {
        SleepUntil(Clock::now() + std::chrono::milliseconds(20));
      }
      if (server_.Running() && fs::exists(socket)) return true;
      Stop();  // another server took this display meanwhile, or it failed: the next one
    }
    return false;
  }

  int Display() const { return display_; }

  // Ends the server; a server that had to be killed leaves its lock and socket, which go too
  // when the lock still names it.
  void Stop() {
    if (display_ < 0) return;
    const pid_t pid = server_.Pid();
    server_.Stop();
    const std::string lock = "/tmp/.X" + std::to_string(display_) + "-lock";
    std::ifstream in(lock);
    pid_t owner = 0;
    if (in >> owner && owner == pid) {
      std::error_code ignored;
      std::filesystem::remove(lock, ignored);
      std::filesystem::remove("/tmp/.X11-unix/X" + std::to_string(display_), ignored);
    }
    display_ = -1;
  }

 private:
  Child server_;
  int display_ = -1;
};

// Runs the bench's `run` with the signal handlers in place: 130 after SIGINT and the like, once
// every child has ended.
template <typename Run>
int RunInterruptible(Run&& run) {
  InstallChildSignalHandlers();
  try {
    return run();
  } catch (const Interrupted&) {
    std::fprintf(stderr, "bench: interrupted; every child ended\n");
    return 130;
  }
}

}  // namespace qv::bench
