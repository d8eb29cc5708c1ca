/*
 * Switches each connected device's profile to follow the focused application or, when the user
 * allows it, the running programs. HostFor wires the main window's devices, panels, select flow
 * and update downloads into a Host of callbacks. The constructor fills each callback still empty
 * with a default, starting a FocusTracker, and a KWin script on a KDE Wayland session, when focus
 * is not supplied. Step makes every decision: it reads each device's cached rules, asks for the
 * focus or the running programs once, feeds a per-device ProfileFollower and selects the due
 * profile by name. UpdateTimer keeps polling only while some device has rules.
 */
#include "app/profile_follow.h"

#include <QSettings>
#include <QStandardPaths>

#include "app/aux_windows.h"
#include "app/main_wnd.h"
#include "app/update_flow.h"
#include "platform/trace.h"
#include "profiles/data_folders.h"
#include "profiles/ui/device_profile.h"
#include "ui/control_ops.h"
#include "ui/settings_file.h"

namespace qv::ui {

namespace {

// Key under which the follow-running choice sits in the INI settings file; it is read with a
// default of false.
constexpr char kFollowRunningValue[] = "FOLLOW_RUNNING";

QString SettingsPath() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return folder + QStringLiteral("/QV5307/QV5307.conf");
}

}  // namespace

// A fresh QSettings is opened on each call, so a value another writer stored is seen at once; a
// missing key reads as false.
bool ProfileFollow::FollowRunningStored() {
  const QSettings settings(SettingsPath(), QSettings::IniFormat);
  return settings.value(QLatin1String(kFollowRunningValue), false).toBool();
}

// Only a stored change resets state. Clearing running_ makes the next Step rescan the processes
// instead of waiting out kProcessScanPeriod, the followers forget what they wanted, and Step runs
// at once so the choice acts without waiting for the timer.
bool ProfileFollow::SetFollowRunning(bool on) {
  const bool stored = ChangeSettingsFile(SettingsPath(), [on](QSettings& settings) {
    settings.setValue(QLatin1String(kFollowRunningValue), on);
  });
  if (stored) {
    running_.clear();
    followers_.clear();  // the next look decides afresh
    Step(std::chrono::steady_clock::now());
  }
  return stored;
}

// The lambdas capture the window by reference, so the Host must not outlive it. focused,
// knowsFocus, running and followRunning stay empty here and get the constructor's defaults.
ProfileFollow::Host ProfileFollow::HostFor(CMainWnd& window) {
  Host host;
  // Only devices with an open link whose entry the window shows count; Step never looks at any
  // other device.
  host.devices = [&window] {
    std::vector<CKestravaUSBDevice*> connected;
    for (CKestravaUSBDevice* d : window.Families().All()) {
      if (d->Link.Open && window.IsEntryVisible(d)) connected.push_back(d);
    }
    return connected;
  };
  // A device without a block, or a page without the DeviceProfileItem control, yields null, which
  // every caller treats as having no panel.
  host.panelOf = [&window](CKestravaUSBDevice* device) -> CDeviceProfileUI* {
    DeviceBlock* block = window.BlockOf(device);
    return block ? FindControlAs<CDeviceProfileUI>(block->page.data(),
                                                   QStringLiteral("DeviceProfileItem"))
                 : nullptr;
  };
  // False when the window has no profile flows yet, or when SelectNow refuses.
  host.selectNow = [&window](CKestravaUSBDevice* device, int index) {
    return window.Profiles() && window.Profiles()->SelectNow(device, index);
  };
  // The settings window's update page checks and downloads with its workers: a switch, which
  // talks to the device, waits for them.
  host.downloading = [&window] {
    // With no settings window, or one that is not a CSetWnd, the cast gives null and nothing
    // counts as downloading.
    auto* settings = qobject_cast<CSetWnd*>(window.SettingsWindow());
    return settings && settings->UpdateFlow() && settings->UpdateFlow()->Busy();
  };
  return host;
}

// The interval is set but the timer is not started; UpdateTimer starts it once some rules exist.
ProfileFollow::ProfileFollow(Host host, QObject* parent) : QObject(parent), host_(std::move(host)) {
  timer_.setInterval(kPollMs);
  connect(&timer_, &QTimer::timeout, this, [this] { Step(std::chrono::steady_clock::now()); });
  // A tracker is made unless the host supplies both focus callbacks; without one, Source() reports
  // kNone.
  if (!host_.focused || !host_.knowsFocus) {
    tracker_ = std::make_unique<FocusTracker>();
    // Told on a watch's thread: queued to this object, which drops it once gone.
    tracker_->Start(
        [this] {
          QMetaObject::invokeMethod(
              this, [this] { FocusChanged(); }, Qt::QueuedConnection);
        },
        WaylandSession());
    // KWin tells no other program the active window: our script in it does, over the bus.
    if (tracker_->Source() != FocusSource::kWlroots && WaylandSession() &&
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("KDE"))) {
      kwin_ = std::make_unique<KWinFocusScript>(QDBusConnection::sessionBus());
      const QString folder = QString::fromStdString(UserDataRoot()) + QStringLiteral("kwin");
      FocusTracker* tracker = tracker_.get();
      // On success UseReports makes the tracker take its focus from these reports; if the script
      // cannot start, the KWin object is dropped and the tracker keeps its own source.
      if (kwin_->Start(folder, [tracker](const QString& windowClass, const QString&, int pid) {
            tracker->Report({ProgramOfProcess(pid), windowClass.toStdString()});
          })) {
        tracker_->UseReports();
      } else {
        kwin_.reset();
      }
    }
    Trace("profile follow: focus from %d", static_cast<int>(tracker_->Source()));
    // These defaults capture this; tracker_ is owned by this object, so it lives as long as the
    // callbacks that use it.
    if (!host_.focused) host_.focused = [this] { return tracker_->Focused(); };
    if (!host_.knowsFocus) host_.knowsFocus = [this] { return tracker_->KnowsFocus(); };
  }
  // Remaining defaults: the stored setting, the process list from RunningPrograms, and never
  // downloading.
  if (!host_.followRunning) host_.followRunning = [] { return FollowRunningStored(); };
  if (!host_.running) host_.running = [] { return RunningPrograms(); };
  if (!host_.downloading) host_.downloading = [] { return false; };
}

ProfileFollow::~ProfileFollow() = default;

// The settle look fires 5 ms after kSettle, so the follower's pause has surely passed when Due is
// asked.
void ProfileFollow::FocusChanged() {
  if (!timer_.isActive()) return;  // no rules
  Step(std::chrono::steady_clock::now());
  // The switch is due once the pause has passed: looked at then, not at the next poll.
  QTimer::singleShot(ProfileFollower::kSettle + std::chrono::milliseconds(5), this,
                     [this] { Step(std::chrono::steady_clock::now()); });
}

// Empty when the device has no panel or its model has no data folder yet; otherwise the folder
// string is joined to kAppRulesFileName with no separator added.
std::string ProfileFollow::RulesPath(CKestravaUSBDevice* device) const {
  CDeviceProfileUI* panel = host_.panelOf ? host_.panelOf(device) : nullptr;
  if (!panel || panel->Model().DataFolder().empty()) return {};
  return panel->Model().DataFolder() + kAppRulesFileName;
}

// A cached entry wins, even an empty one. An empty path caches nothing, so a later call retries
// once the panel knows its folder.
AppRules ProfileFollow::RulesOf(CKestravaUSBDevice* device) {
  const auto known = rules_.find(device);
  if (known != rules_.end()) return known->second;
  AppRules rules;
  const std::string path = RulesPath(device);
  CDeviceProfileUI* panel = host_.panelOf ? host_.panelOf(device) : nullptr;
  if (panel && !path.empty()) rules = AppRulesFromJson(panel->Store().ReadJsonFile(path));
  // Kept only once the panel knows its folder: a device read later reads its file then.
  if (!path.empty()) rules_[device] = rules;
  return rules;
}

// The file is written first and the cache is updated only on success, so rules_ never holds rules
// the file lacks. Erasing the follower drops its pending want; UpdateTimer then starts or stops
// polling to match.
bool ProfileFollow::SetRules(CKestravaUSBDevice* device, const AppRules& rules) {
  const std::string path = RulesPath(device);
  CDeviceProfileUI* panel = host_.panelOf ? host_.panelOf(device) : nullptr;
  if (!panel || path.empty()) return false;
  const int written = panel->Store().WriteJsonFile(path, AppRulesToJson(rules));
  if (written != kStoreOk) {
    Trace("profile follow: the rules could not be written to %s: %d", path.c_str(), written);
    return false;
  }
  rules_[device] = rules;
  followers_.erase(device);  // new rules: the next look decides afresh
  UpdateTimer();
  return true;
}

// operator[] creates a follower on first use, so a device known only through a manual selection
// gets one too.
void ProfileFollow::Selected(CKestravaUSBDevice* device, const std::string& profile) {
  followers_[device].Selected(profile);
}

// An index outside the entry list, including -1 for no selection, is ignored.
void ProfileFollow::ProfileLoaded(CKestravaUSBDevice* device) {
  CDeviceProfileUI* panel = host_.panelOf ? host_.panelOf(device) : nullptr;
  if (!panel) return;
  const int selected = panel->Model().SelectedIndex();
  if (selected < 0 || selected >= static_cast<int>(panel->Model().Entries().size())) return;
  Selected(device, panel->Model().Entries()[static_cast<size_t>(selected)].name);
}

// Reading the rules fills the cache that UpdateTimer checks; a device whose folder is unknown adds
// nothing yet.
void ProfileFollow::DeviceConnected(CKestravaUSBDevice* device) {
  RulesOf(device);
  UpdateTimer();
}

// Polling is wanted while any cached device has a rule or a default profile. Example: a device
// with no rules but a default profile starts the timer; once no device has either, it stops.
void ProfileFollow::UpdateTimer() {
  bool any = false;
  for (const auto& [device, rules] : rules_) {
    any = any || !rules.rules.empty() || !rules.defaultProfile.empty();
  }
  if (any && !timer_.isActive()) timer_.start();
  if (!any) timer_.stop();
}

// The focus is asked at most once per Step and shared by all devices. Processes are rescanned only
// when the list is empty or kProcessScanPeriod has passed: a Step 600 ms after a scan reuses
// running_, one 1000 ms after rescans. With neither focus nor follow-running, wanted stays empty
// and is still given to Want.
void ProfileFollow::Step(std::chrono::steady_clock::time_point now) {
  const std::vector<CKestravaUSBDevice*> devices =
      host_.devices ? host_.devices() : decltype(devices){};
  bool asked = false;
  FocusedWindow focused;
  const bool knowsFocus = host_.knowsFocus();
  const bool byRunning = !knowsFocus && host_.followRunning();
  for (CKestravaUSBDevice* device : devices) {
    const AppRules rules = RulesOf(device);
    if (rules.rules.empty() && rules.defaultProfile.empty()) continue;
    std::string wanted;
    if (knowsFocus) {
      if (!asked) focused = host_.focused();
      asked = true;
      wanted = ChooseProfile(rules, {focused.executable, focused.windowClass});
    } else if (byRunning) {
      if (running_.empty() || now - scanned_ >= kProcessScanPeriod) {
        running_ = host_.running();
        scanned_ = now;
      }
      wanted = ChooseProfileByProcesses(rules, running_);
    }
    ProfileFollower& follower = followers_[device];
    follower.Want(wanted, now);
    // Due gets the downloading flag, so a switch waits until an update download ends; an empty
    // result means nothing is due now.
    const std::string due = follower.Due(now, host_.downloading());
    if (due.empty()) continue;
    CDeviceProfileUI* panel = host_.panelOf ? host_.panelOf(device) : nullptr;
    if (!panel) continue;
    const std::vector<ProfileEntry>& entries = panel->Model().Entries();
    int index = -1;
    // Names match case-insensitively, and the first match wins.
    for (size_t i = 0; i < entries.size() && index < 0; ++i) {
      if (QString::fromStdString(entries[i].name)
              .compare(QString::fromStdString(due), Qt::CaseInsensitive) == 0) {
        index = static_cast<int>(i);
      }
    }
    if (index < 0) {
      Trace("profile follow: no profile named %s", due.c_str());
      continue;
    }
    // The profile already in use is not selected again.
    if (index == panel->Model().SelectedIndex()) continue;  // already in use
    Trace("profile follow: %s for %s", due.c_str(), focused.executable.c_str());
    // The result of selectNow is not checked.
    host_.selectNow(device, index);
  }
}

}  // namespace qv::ui
