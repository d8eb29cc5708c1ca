// The desktops' own ways of taking the keyboard repeat and pointer settings
// (platform/desktop_settings.h).
#include <algorithm>
#include <charconv>

#include "platform/desktop_settings.h"

namespace qv {

namespace {

using Argv = std::vector<std::string>;
constexpr auto kLimit = DesktopSettingsApplier::kCommandLimit;

// Numbers for the desktops' command lines: always with a dot, whatever the user's locale.
std::string Decimal(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
  return std::string(text, result.ptr);
}

bool RunAll(CommandRunner& runner, const std::vector<Argv>& commands) {
  bool ok = true;
  for (const Argv& argv : commands) ok = runner.Run(argv, kLimit) == 0 && ok;
  return ok;
}

// ---- X11 ------------------------------------------------------------------------------------

class X11Backend : public DesktopBackend {
 public:
  explicit X11Backend(std::unique_ptr<XSession> session) : session_(std::move(session)) {
    for (const XSession::Pointer& p : session_->Pointers()) {
      speed_ = speed_ || p.accelSpeed;
      profile_ = profile_ || p.profileCount >= 2;
    }
  }

  std::string Name() const override { return "X11"; }

  bool Supports(DesktopSetting setting) const override {
    switch (setting) {
      case DesktopSetting::kKeyRepeat:
        return true;
      case DesktopSetting::kPointerSpeed:
        return speed_;
      case DesktopSetting::kPointerPrecision:
        return profile_;
      default:
        // Scrolling and double-click are each toolkit's own matter on X11.
        return false;
    }
  }

  bool Apply(const DesktopChange& change) override {
    switch (change.setting) {
      case DesktopSetting::kKeyRepeat:
        return session_->SetAutoRepeat(change.value, 1000 / std::max(1, change.second));
      case DesktopSetting::kPointerSpeed: {
        bool ok = true;
        for (const XSession::Pointer& p : session_->Pointers()) {
          if (p.accelSpeed) ok = session_->SetAccelSpeed(p.id, change.value / 100.0f) && ok;
        }
        return ok;
      }
      case DesktopSetting::kPointerPrecision: {
        bool ok = true;
        for (const XSession::Pointer& p : session_->Pointers()) {
          if (p.profileCount < 2) continue;
          // The property lists the profiles (adaptive, flat, ...): exactly one is enabled.
          std::vector<unsigned char> enabled(static_cast<size_t>(p.profileCount), 0);
          enabled[change.value ? 0 : 1] = 1;
          ok = session_->SetAccelProfile(p.id, enabled) && ok;
        }
        return ok;
      }
      default:
        return false;
    }
  }

 private:
  std::unique_ptr<XSession> session_;
  bool speed_ = false;
  bool profile_ = false;
};

// ---- GNOME ----------------------------------------------------------------------------------

class GnomeBackend : public DesktopBackend {
 public:
  explicit GnomeBackend(std::shared_ptr<CommandRunner> runner) : runner_(std::move(runner)) {}

  std::string Name() const override { return "GNOME"; }

  bool Supports(DesktopSetting setting) const override {
    return setting != DesktopSetting::kScrollLines && setting != DesktopSetting::kScrollPage;
  }

  bool Apply(const DesktopChange& change) override {
    static constexpr const char* kKeyboard = "org.gnome.desktop.peripherals.keyboard";
    static constexpr const char* kMouse = "org.gnome.desktop.peripherals.mouse";
    const auto set = [](const char* schema, const char* key, const std::string& value) {
      return Argv{"gsettings", "set", schema, key, value};
    };
    switch (change.setting) {
      case DesktopSetting::kKeyRepeat:
        return RunAll(*runner_,
                      {set(kKeyboard, "repeat", "true"),
                       set(kKeyboard, "delay", "uint32 " + std::to_string(change.value)),
                       set(kKeyboard, "repeat-interval",
                           "uint32 " + std::to_string(1000 / std::max(1, change.second)))});
      case DesktopSetting::kPointerSpeed:
        return RunAll(*runner_, {set(kMouse, "speed", Decimal(change.value / 100.0))});
      case DesktopSetting::kPointerPrecision:
        return RunAll(*runner_, {set(kMouse, "accel-profile", change.value ? "adaptive" : "flat")});
      case DesktopSetting::kDoubleClick:
        return RunAll(*runner_, {set(kMouse, "double-click", std::to_string(change.value))});
      default:
        return false;
    }
  }

 private:
  std::shared_ptr<CommandRunner> runner_;
};

// ---- KDE ------------------------------------------------------------------------------------

class KdeBackend : public DesktopBackend {
 public:
  KdeBackend(std::shared_ptr<CommandRunner> runner, std::unique_ptr<DesktopBackend> x11)
      : runner_(std::move(runner)), x11_(std::move(x11)) {
    tool_ = runner_->Exists("kwriteconfig6") ? "kwriteconfig6" : "kwriteconfig5";
  }

  std::string Name() const override { return x11_ ? "KDE on X11" : "KDE"; }

  bool Supports(DesktopSetting setting) const override {
    switch (setting) {
      case DesktopSetting::kKeyRepeat:
      case DesktopSetting::kScrollLines:
      case DesktopSetting::kDoubleClick:
        return true;
      case DesktopSetting::kPointerSpeed:
      case DesktopSetting::kPointerPrecision:
        return x11_ && x11_->Supports(setting);
      default:
        return false;
    }
  }

  bool Apply(const DesktopChange& change) override {
    switch (change.setting) {
      case DesktopSetting::kKeyRepeat: {
        bool ok = RunAll(
            *runner_,
            {Write("kcminputrc", "Keyboard", "KeyRepeat", "repeat"),
             Write("kcminputrc", "Keyboard", "RepeatDelay", std::to_string(change.value)),
             Write("kcminputrc", "Keyboard", "RepeatRate", std::to_string(change.second)),
             // KWin reads the keyboard's settings again.
             {"dbus-send", "--session", "--type=signal", "/KWin", "org.kde.KWin.reloadConfig"}});
        if (x11_) ok = x11_->Apply(change) && ok;
        return ok;
      }
      case DesktopSetting::kScrollLines:
        return RunAll(*runner_,
                      {Write("kdeglobals", "KDE", "WheelScrollLines", std::to_string(change.value)),
                       NotifyMouseSettings()});
      case DesktopSetting::kDoubleClick:
        return RunAll(*runner_, {Write("kdeglobals", "KDE", "DoubleClickInterval",
                                       std::to_string(change.value)),
                                 NotifyMouseSettings()});
      case DesktopSetting::kPointerSpeed:
      case DesktopSetting::kPointerPrecision:
        return x11_ && x11_->Apply(change);
      default:
        return false;
    }
  }

 private:
  Argv Write(const char* file, const char* group, const char* key, const std::string& value) const {
    return {tool_, "--file", file, "--group", group, "--key", key, value};
  }
  // The applications' settings changed, of the mouse category (SettingsChanged, SETTINGS_MOUSE).
  static Argv NotifyMouseSettings() {
    return {"dbus-send",
            "--session",
            "--type=signal",
            "/KGlobalSettings",
            "org.kde.KGlobalSettings.notifyChange",
            "int32:3",
            "int32:0"};
  }

  std::shared_ptr<CommandRunner> runner_;
  std::unique_ptr<DesktopBackend> x11_;
  std::string tool_;
};

// ---- sway -----------------------------------------------------------------------------------

class SwayBackend : public DesktopBackend {
 public:
  explicit SwayBackend(std::shared_ptr<CommandRunner> runner) : runner_(std::move(runner)) {}

  std::string Name() const override { return "sway"; }

  bool Supports(DesktopSetting setting) const override {
    return setting != DesktopSetting::kScrollPage && setting != DesktopSetting::kDoubleClick;
  }

  bool Apply(const DesktopChange& change) override {
    const auto input = [](const char* type, const char* what, const std::string& value) {
      return Argv{"swaymsg", "input", type, what, value};
    };
    switch (change.setting) {
      case DesktopSetting::kKeyRepeat:
        return RunAll(*runner_,
                      {input("type:keyboard", "repeat_delay", std::to_string(change.value)),
                       input("type:keyboard", "repeat_rate", std::to_string(change.second))});
      case DesktopSetting::kPointerSpeed:
        return RunAll(*runner_,
                      {input("type:pointer", "pointer_accel", Decimal(change.value / 100.0))});
      case DesktopSetting::kPointerPrecision:
        return RunAll(*runner_,
                      {input("type:pointer", "accel_profile", change.value ? "adaptive" : "flat")});
      case DesktopSetting::kScrollLines:
        // sway scales the wheel: three lines a step is its factor 1.
        return RunAll(*runner_,
                      {input("type:pointer", "scroll_factor", Decimal(change.value / 3.0))});
      default:
        return false;
    }
  }

 private:
  std::shared_ptr<CommandRunner> runner_;
};

}  // namespace

std::unique_ptr<DesktopBackend> MakeX11Backend(std::unique_ptr<XSession> session) {
  if (!session) return nullptr;
  return std::make_unique<X11Backend>(std::move(session));
}

std::unique_ptr<DesktopBackend> MakeGnomeBackend(std::shared_ptr<CommandRunner> runner) {
  return std::make_unique<GnomeBackend>(std::move(runner));
}

std::unique_ptr<DesktopBackend> MakeKdeBackend(std::shared_ptr<CommandRunner> runner,
                                               std::unique_ptr<DesktopBackend> x11) {
  return std::make_unique<KdeBackend>(std::move(runner), std::move(x11));
}

std::unique_ptr<DesktopBackend> MakeSwayBackend(std::shared_ptr<CommandRunner> runner) {
  return std::make_unique<SwayBackend>(std::move(runner));
}

}  // namespace qv
