// The user's desktop session as the keyboard's repeat settings and the mouse's pointer settings
// reach it. The devices do not keep these values: the desktop does, so the program hands them
// to whichever desktop runs, through the interfaces it offers a user's own programs (no
// privileges):
//
//   X11     XKB auto-repeat, and the pointers' libinput properties through XInput
//   GNOME   its gsettings keys (keyboard repeat, mouse speed, acceleration profile, double-click)
//   KDE     its configuration files through kwriteconfig, then tells KWin and the applications
//           to reload them; the pointer through X11 when the session runs on X11
//   sway    swaymsg input commands
//
// A setting that the running desktop does not offer is not applied: the panels ask Supports()
// and show the control disabled with UnavailableReason() (a text id).
//
// DesktopSettingsApplier runs the changes on a worker of its own, so that no command or server
// round trip blocks the interface thread; a newer change of the same setting replaces one still
// waiting. Every command runs with a time limit (kCommandLimit).
//
// Threading: Supports, UnavailableReason, Apply and WaitIdle belong to the owner's thread
// (the interface thread); the backend's Apply runs on the applier's worker only, and its
// Supports on the owner's thread (it must not change after construction).
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/worker_thread.h"

namespace qv {

enum class DesktopSetting {
  kKeyRepeat,         // delay (ms) and rate (characters per second)
  kPointerSpeed,      // acceleration speed, -100..100 (percent of the desktop's range)
  kPointerPrecision,  // 1: adaptive acceleration ("enhance pointer precision"), 0: flat
  kScrollLines,       // lines per wheel step
  kScrollPage,        // 1: a wheel step scrolls a page
  kDoubleClick,       // double-click time, ms
};

struct DesktopChange {
  DesktopSetting setting = DesktopSetting::kKeyRepeat;
  int value = 0;   // as the setting says; for kKeyRepeat the delay
  int second = 0;  // kKeyRepeat: the rate
};

// The panels' stored values as the desktop takes them.
// Keyboard repeat delay option n (0..3): (n + 1) × 250 ms.
int RepeatDelayMs(int option);
// Repeat rate slider 0 (slow) .. 100 (fast): 2 .. 30 characters per second.
int RepeatRatePerSecond(int slider);
// Pointer speed slider 1..20, 10 the desktop's neutral speed: -100..100.
int PointerAccelPercent(int slider);

// Runs a program and waits for it, at most `limit`; a program still running then is killed.
// Returns its exit code, or -1 when it could not run, was killed or timed out.
class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  virtual int Run(const std::vector<std::string>& argv, std::chrono::milliseconds limit) = 0;
  // Whether `program` is an executable on the search path.
  virtual bool Exists(const std::string& program) const = 0;
};

// The real runner: a child process with no input and its output discarded.
std::unique_ptr<CommandRunner> MakeProcessRunner();

// The X server's side of the X11 backend.
class XSession {
 public:
  struct Pointer {
    int id = 0;
    bool accelSpeed = false;  // has "libinput Accel Speed"
    int profileCount = 0;     // items of "libinput Accel Profile Enabled"; 0: none
  };
  virtual ~XSession() = default;
  virtual bool SetAutoRepeat(int delayMs, int intervalMs) = 0;
  virtual std::vector<Pointer> Pointers() = 0;
  virtual bool SetAccelSpeed(int device, float speed) = 0;
  virtual bool SetAccelProfile(int device, const std::vector<unsigned char>& enabled) = 0;
};

// The X server named by DISPLAY; null when it cannot be reached or the program was built
// without XInput.
std::unique_ptr<XSession> OpenXSession();

class DesktopBackend {
 public:
  virtual ~DesktopBackend() = default;
  virtual std::string Name() const = 0;
  virtual bool Supports(DesktopSetting setting) const = 0;
  // False when the desktop refused or did not answer in time.
  virtual bool Apply(const DesktopChange& change) = 0;
};

std::unique_ptr<DesktopBackend> MakeX11Backend(std::unique_ptr<XSession> session);
std::unique_ptr<DesktopBackend> MakeGnomeBackend(std::shared_ptr<CommandRunner> runner);
// x11: the pointer's way when the session runs on X11; may be null.
std::unique_ptr<DesktopBackend> MakeKdeBackend(std::shared_ptr<CommandRunner> runner,
                                               std::unique_ptr<DesktopBackend> x11);
std::unique_ptr<DesktopBackend> MakeSwayBackend(std::shared_ptr<CommandRunner> runner);

// What the session is made of, for choosing a backend.
struct DesktopEnvironment {
  std::function<std::string(const char*)> get;  // an environment variable; empty when unset
  std::shared_ptr<CommandRunner> runner;
  std::function<std::unique_ptr<XSession>()> openX;
};

DesktopEnvironment ProcessDesktopEnvironment();

// The backend of the running desktop: sway (SWAYSOCK or XDG_CURRENT_DESKTOP "sway"), KDE and
// GNOME (XDG_CURRENT_DESKTOP, with their command-line tools present), else X11 when DISPLAY is
// set without WAYLAND_DISPLAY and the server answers; null for none.
std::unique_ptr<DesktopBackend> ChooseDesktopBackend(const DesktopEnvironment& env);

class DesktopSettingsApplier {
 public:
  static constexpr std::chrono::milliseconds kCommandLimit{2000};

  // Text ids of why a setting is not applied.
  static constexpr const char* kNoDesktopText = "desktop_setting_no_session_text";
  static constexpr const char* kNotOfferedText = "desktop_setting_not_offered_text";

  // `backend` may be null: nothing can be applied then.
  explicit DesktopSettingsApplier(std::unique_ptr<DesktopBackend> backend);
  // The backend is chosen by `choose` when a setting is first asked about or applied, so that a
  // session that never needs one opens no connection to the X server for it, maps none of its
  // libraries and runs no worker.
  explicit DesktopSettingsApplier(std::function<std::unique_ptr<DesktopBackend>()> choose);
  ~DesktopSettingsApplier();
  DesktopSettingsApplier(const DesktopSettingsApplier&) = delete;
  DesktopSettingsApplier& operator=(const DesktopSettingsApplier&) = delete;

  bool Supports(DesktopSetting setting) const;
  // Empty when the setting can be applied here.
  std::string UnavailableReason(DesktopSetting setting) const;
  // Queues the change for the worker; ignored when not supported.
  void Apply(const DesktopChange& change);
  // Waits until every queued change was applied, at most `bound`; true when idle.
  bool WaitIdle(std::chrono::milliseconds bound);
  // The changes applied so far, and whether each was taken, in order (for tests and traces).
  struct Applied {
    DesktopChange change;
    bool ok = false;
  };
  std::vector<Applied> AppliedChanges() const;

 private:
  void Run(const StopEvent& stop);
  // The backend, chosen at the first call; null when there is none.
  DesktopBackend* Backend() const;
  void Begin(std::unique_ptr<DesktopBackend> backend);

  mutable std::function<std::unique_ptr<DesktopBackend>()> choose_;
  mutable std::once_flag chosen_;
  std::unique_ptr<DesktopBackend> backend_;
  mutable std::mutex lock_;  // guards pending_, busy_, applied_
  std::condition_variable idle_;
  std::map<DesktopSetting, DesktopChange> pending_;
  std::deque<DesktopSetting> order_;
  bool busy_ = false;
  std::vector<Applied> applied_;
  WorkerThread worker_;
};

}  // namespace qv
