#include "app/profile_follow.h"

#include "app/aux_windows.h"
#include "app/main_wnd.h"
#include "app/update_flow.h"
#include "platform/trace.h"
#include "profiles/ui/device_profile.h"
#include "ui/control_ops.h"

namespace qv::ui {

ProfileFollow::Host ProfileFollow::HostFor(CMainWnd& window) {
  Host host;
  host.devices = [&window] {
    std::vector<CKestravaUSBDevice*> connected;
    for (CKestravaUSBDevice* d : window.Families().All()) {
      if (d->Link.Open && window.IsEntryVisible(d)) connected.push_back(d);
    }
    return connected;
  };
  host.panelOf = [&window](CKestravaUSBDevice* device) -> CDeviceProfileUI* {
    DeviceBlock* block = window.BlockOf(device);
    return block ? FindControlAs<CDeviceProfileUI>(block->page.data(),
                                                   QStringLiteral("DeviceProfileItem"))
                 : nullptr;
  };
  host.selectNow = [&window](CKestravaUSBDevice* device, int index) {
    return window.Profiles() && window.Profiles()->SelectNow(device, index);
  };
  // The settings window's update page checks and downloads with its workers: a switch, which
  // talks to the device, waits for them.
  host.downloading = [&window] {
    auto* settings = qobject_cast<CSetWnd*>(window.SettingsWindow());
    return settings && settings->UpdateFlow() && settings->UpdateFlow()->Busy();
  };
  return host;
}

ProfileFollow::ProfileFollow(Host host, QObject* parent) : QObject(parent), host_(std::move(host)) {
  timer_.setInterval(kPollMs);
  connect(&timer_, &QTimer::timeout, this, [this] { Step(std::chrono::steady_clock::now()); });
  if (!host_.focused || !host_.knowsFocus) {
    source_ = std::make_unique<FocusedAppSource>();
    // In a Wayland session the X server (Xwayland) knows the focus among its own clients only:
    // there the running programs decide.
    const bool wayland = qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
                         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    const bool x11 = !wayland && source_->OpenX11();
    if (!host_.focused) host_.focused = [this] { return source_->Focused(); };
    if (!host_.knowsFocus) host_.knowsFocus = [x11] { return x11; };
  }
  if (!host_.running) host_.running = [] { return RunningPrograms(); };
  if (!host_.downloading) host_.downloading = [] { return false; };
}

ProfileFollow::~ProfileFollow() = default;

std::string ProfileFollow::RulesPath(CKestravaUSBDevice* device) const {
  CDeviceProfileUI* panel = host_.panelOf ? host_.panelOf(device) : nullptr;
  if (!panel || panel->Model().DataFolder().empty()) return {};
  return panel->Model().DataFolder() + kAppRulesFileName;
}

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

void ProfileFollow::Selected(CKestravaUSBDevice* device, const std::string& profile) {
  followers_[device].Selected(profile);
}

void ProfileFollow::ProfileLoaded(CKestravaUSBDevice* device) {
  CDeviceProfileUI* panel = host_.panelOf ? host_.panelOf(device) : nullptr;
  if (!panel) return;
  const int selected = panel->Model().SelectedIndex();
  if (selected < 0 || selected >= static_cast<int>(panel->Model().Entries().size())) return;
  Selected(device, panel->Model().Entries()[static_cast<size_t>(selected)].name);
}

void ProfileFollow::DeviceConnected(CKestravaUSBDevice* device) {
  RulesOf(device);
  UpdateTimer();
}

void ProfileFollow::UpdateTimer() {
  bool any = false;
  for (const auto& [device, rules] : rules_) {
    any = any || !rules.rules.empty() || !rules.defaultProfile.empty();
  }
  if (any && !timer_.isActive()) timer_.start();
  if (!any) timer_.stop();
}

void ProfileFollow::Step(std::chrono::steady_clock::time_point now) {
  const std::vector<CKestravaUSBDevice*> devices =
      host_.devices ? host_.devices() : decltype(devices){};
  bool asked = false;
  FocusedWindow focused;
  const bool knowsFocus = host_.knowsFocus();
  for (CKestravaUSBDevice* device : devices) {
    const AppRules rules = RulesOf(device);
    if (rules.rules.empty() && rules.defaultProfile.empty()) continue;
    std::string wanted;
    if (knowsFocus) {
      if (!asked) focused = host_.focused();
      asked = true;
      wanted = ChooseProfile(rules, {focused.executable, focused.windowClass});
    } else {
      if (running_.empty() || now - scanned_ >= kProcessScanPeriod) {
        running_ = host_.running();
        scanned_ = now;
      }
      wanted = ChooseProfileByProcesses(rules, running_);
    }
    ProfileFollower& follower = followers_[device];
    follower.Want(wanted, now);
    const std::string due = follower.Due(now, host_.downloading());
    if (due.empty()) continue;
    CDeviceProfileUI* panel = host_.panelOf ? host_.panelOf(device) : nullptr;
    if (!panel) continue;
    const std::vector<ProfileEntry>& entries = panel->Model().Entries();
    int index = -1;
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
    if (index == panel->Model().SelectedIndex()) continue;  // already in use
    Trace("profile follow: %s for %s", due.c_str(), focused.executable.c_str());
    host_.selectNow(device, index);
  }
}

}  // namespace qv::ui
