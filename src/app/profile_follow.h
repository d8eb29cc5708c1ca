// Profiles that follow the focused application: per connected device, its rules
// (profiles/app_rules.h, kept in the kind's data folder) are matched against the focused
// application, and a due switch runs the profile select flow for the device
// (ProfileFlows::SelectNow after the follower's own pause). The desktop tells each focus change
// as it happens (platform/linux/focus_tracker.h: a wlroots compositor, the X server, Xwayland);
// the change is looked at at once and again when the follower's pause has passed. Where the
// desktop does not tell the focus, the running programs decide, but only when the user turned
// that on (the setting "FOLLOW_RUNNING"); otherwise nothing switches.
//
// The kPollMs timer runs only while some rules exist: it catches what the change notices cannot
// (a window that changes its class, the running programs).
// Owned by the start-up code beside the window; interface thread only.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/focus_tracker.h"
#include "platform/linux/focused_app.h"
#include "platform/qt/kwin_focus.h"
#include "profiles/app_rules.h"

class CDeviceProfileUI;

namespace qv {
class CKestravaUSBDevice;
}

namespace qv::ui {

class CMainWnd;

class ProfileFollow : public QObject {
  Q_OBJECT

 public:
  static constexpr int kPollMs = 250;
  // The running programs are read at most this often (a walk over /proc).
  static constexpr std::chrono::milliseconds kProcessScanPeriod{1000};

  struct Host {
    std::function<std::vector<CKestravaUSBDevice*>()> devices;  // the connected ones
    std::function<CDeviceProfileUI*(CKestravaUSBDevice*)> panelOf;
    std::function<bool(CKestravaUSBDevice*, int index)> selectNow;
    // True while a download runs (an update being fetched): switches wait for its end.
    std::function<bool()> downloading;
    // The focused application; default: the X server, else empty.
    std::function<FocusedWindow()> focused;
    // The running programs, where the focused one is not known; default: /proc.
    std::function<std::vector<std::string>()> running;
    // False: the focused window is unknown. Default: what the desktop tells.
    std::function<bool()> knowsFocus;
    // Whether the running programs decide where the focus is unknown. Default: the setting.
    std::function<bool()> followRunning;
  };

  // The window's devices, panels and select flow; the desktop's focus.
  static Host HostFor(CMainWnd& window);

  explicit ProfileFollow(Host host, QObject* parent = nullptr);
  ~ProfileFollow() override;

  // The rules of `device` as stored (none when its file is missing or damaged).
  AppRules RulesOf(CKestravaUSBDevice* device);
  // Stores them (the profile names are the caller's to check); false when the file could not
  // be written.
  bool SetRules(CKestravaUSBDevice* device, const AppRules& rules);
  // The device took `profile` by other means (the window, the bus).
  void Selected(CKestravaUSBDevice* device, const std::string& profile);
  // The device took its panel's selected profile (whoever chose it).
  void ProfileLoaded(CKestravaUSBDevice* device);
  // A device arrived: its rules may start the polling.
  void DeviceConnected(CKestravaUSBDevice* device);

  // One look at the focused application at `now` (the timer's work; tests call it).
  void Step(std::chrono::steady_clock::time_point now);
  bool Polling() const { return timer_.isActive(); }
  // The focus moved: a look now, and one when the follower's pause has passed.
  void FocusChanged();

  // What the desktop tells of the focus (kNone with a host's own focus source).
  FocusSource Source() const { return tracker_ ? tracker_->Source() : FocusSource::kNone; }
  // The running programs as a stand-in where the focus is unknown: off unless the user turned
  // it on; kept in the settings file. SetFollowRunning is false when it could not be stored.
  static bool FollowRunningStored();
  bool SetFollowRunning(bool on);

 private:
  std::string RulesPath(CKestravaUSBDevice* device) const;
  void UpdateTimer();

  Host host_;
  QTimer timer_;
  std::map<CKestravaUSBDevice*, AppRules> rules_;  // read once per device
  std::map<CKestravaUSBDevice*, ProfileFollower> followers_;
  std::unique_ptr<FocusTracker> tracker_;
  std::unique_ptr<KWinFocusScript> kwin_;
  std::vector<std::string> running_;
  std::chrono::steady_clock::time_point scanned_{};
};

}  // namespace qv::ui
