#include "platform/desktop_settings.h"

#include <algorithm>
#include <cstdlib>

#include "platform/trace.h"

namespace qv {

int RepeatDelayMs(int option) {
  return (std::clamp(option, 0, 3) + 1) * 250;
}

int RepeatRatePerSecond(int slider) {
  return 2 + (std::clamp(slider, 0, 100) * 28 + 50) / 100;
}

int PointerAccelPercent(int slider) {
  return std::clamp((slider - 10) * 10, -100, 100);
}

DesktopEnvironment ProcessDesktopEnvironment() {
  DesktopEnvironment env;
  env.get = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  };
  env.runner = MakeProcessRunner();
  env.openX = [] { return OpenXSession(); };
  return env;
}

namespace {

bool DesktopIs(const std::string& current, const char* name) {
  // XDG_CURRENT_DESKTOP is a colon-separated list, e.g. "ubuntu:GNOME".
  size_t start = 0;
  while (start <= current.size()) {
    const size_t end = std::min(current.find(':', start), current.size());
    std::string part = current.substr(start, end - start);
    std::transform(part.begin(), part.end(), part.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (part == name) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::unique_ptr<DesktopBackend> ChooseDesktopBackend(const DesktopEnvironment& env) {
  const std::string current = env.get("XDG_CURRENT_DESKTOP");
  const bool wayland = !env.get("WAYLAND_DISPLAY").empty();
  const bool x11 = !env.get("DISPLAY").empty() && !wayland;
  const auto openX = [&]() -> std::unique_ptr<XSession> {
    return x11 && env.openX ? env.openX() : nullptr;
  };
  if (!env.get("SWAYSOCK").empty() || DesktopIs(current, "sway")) {
    if (env.runner && env.runner->Exists("swaymsg")) return MakeSwayBackend(env.runner);
    return nullptr;
  }
  if (DesktopIs(current, "kde")) {
    if (env.runner &&
        (env.runner->Exists("kwriteconfig6") || env.runner->Exists("kwriteconfig5"))) {
      std::unique_ptr<XSession> session = openX();
      return MakeKdeBackend(env.runner, session ? MakeX11Backend(std::move(session)) : nullptr);
    }
  } else if (DesktopIs(current, "gnome") || DesktopIs(current, "unity") ||
             DesktopIs(current, "budgie")) {
    if (env.runner && env.runner->Exists("gsettings")) return MakeGnomeBackend(env.runner);
  }
  if (std::unique_ptr<XSession> session = openX()) return MakeX11Backend(std::move(session));
  return nullptr;
}

DesktopSettingsApplier::DesktopSettingsApplier(std::unique_ptr<DesktopBackend> backend) {
  std::call_once(chosen_, [&] { Begin(std::move(backend)); });
}

DesktopSettingsApplier::DesktopSettingsApplier(
    std::function<std::unique_ptr<DesktopBackend>()> choose)
    : choose_(std::move(choose)) {}

DesktopSettingsApplier::~DesktopSettingsApplier() {
  // A command in flight ends within its own limit.
  worker_.Stop(kCommandLimit * 2);
  worker_.Join();
}

void DesktopSettingsApplier::Begin(std::unique_ptr<DesktopBackend> backend) {
  backend_ = std::move(backend);
  if (!backend_) return;
  Trace("desktop settings through %s", backend_->Name().c_str());
  worker_.Start([this](const StopEvent& stop) { Run(stop); }, "qv-desktop");
}

DesktopBackend* DesktopSettingsApplier::Backend() const {
  // Asking is no change of the applier's own: the choice is made once, whoever asks first.
  std::call_once(chosen_, [this] {
    const_cast<DesktopSettingsApplier*>(this)->Begin(choose_ ? choose_() : nullptr);
    choose_ = nullptr;
  });
  return backend_.get();
}

bool DesktopSettingsApplier::Supports(DesktopSetting setting) const {
  const DesktopBackend* backend = Backend();
  return backend && backend->Supports(setting);
}

std::string DesktopSettingsApplier::UnavailableReason(DesktopSetting setting) const {
  const DesktopBackend* backend = Backend();
  if (!backend) return kNoDesktopText;
  return backend->Supports(setting) ? std::string() : std::string(kNotOfferedText);
}

void DesktopSettingsApplier::Apply(const DesktopChange& change) {
  if (!Supports(change.setting)) return;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    if (pending_.insert_or_assign(change.setting, change).second) {
      order_.push_back(change.setting);
    }
  }
  worker_.Poke();
}

bool DesktopSettingsApplier::WaitIdle(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> hold(lock_);
  return idle_.wait_for(hold, bound, [this] { return pending_.empty() && !busy_; });
}

std::vector<DesktopSettingsApplier::Applied> DesktopSettingsApplier::AppliedChanges() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return applied_;
}

void DesktopSettingsApplier::Run(const StopEvent& stop) {
  while (!stop.IsSet()) {
    DesktopChange change;
    {
      std::unique_lock<std::mutex> hold(lock_);
      if (order_.empty()) {
        busy_ = false;
        idle_.notify_all();
        hold.unlock();
        stop.WaitForPoke(std::chrono::milliseconds(500));
        continue;
      }
      const DesktopSetting setting = order_.front();
      order_.pop_front();
      change = pending_.at(setting);
      pending_.erase(setting);
      busy_ = true;
    }
    const bool ok = backend_->Apply(change);
    if (!ok) Trace("desktop setting %d not applied", static_cast<int>(change.setting));
    const std::lock_guard<std::mutex> hold(lock_);
    applied_.push_back({change, ok});
  }
  const std::lock_guard<std::mutex> hold(lock_);
  busy_ = false;
  idle_.notify_all();
}

}  // namespace qv
