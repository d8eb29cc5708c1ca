/*
 * Checks how panel values become desktop values, the exact commands the GNOME, KDE and sway
 * backends send through a CommandRunner, the calls the X11 backend makes through an XSession,
 * which backend is chosen from environment variables, installed programs and whether X answers,
 * and the DesktopSettingsApplier that applies changes away from the caller's thread. The fakes
 * record instead of acting: FakeRunner keeps every argv and returns a settable exit code, FakeX
 * turns each call into a line of text, and GatedBackend holds each change until the test opens it.
 * The last test runs real processes through MakeProcessRunner.
 */
#include "platform/desktop_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>

namespace qv {
namespace {

using Argv = std::vector<std::string>;
using S = DesktopSetting;

// Records every command's argv under the lock and answers every run with exitCode, so a test can
// make the desktop refuse by setting it nonzero; the time limit is ignored, and Exists answers
// only from the programs set.
class FakeRunner : public CommandRunner {
 public:
  int Run(const Argv& argv, std::chrono::milliseconds) override {
    const std::lock_guard<std::mutex> hold(lock);
    runs.push_back(argv);
    return exitCode;
  }
  bool Exists(const std::string& program) const override { return programs.count(program) > 0; }

  std::mutex lock;
  std::vector<Argv> runs;
  std::set<std::string> programs;
  int exitCode = 0;
};

class FakeX : public XSession {
 public:
  bool SetAutoRepeat(int delayMs, int intervalMs) override {
    calls.push_back("repeat " + std::to_string(delayMs) + " " + std::to_string(intervalMs));
    return true;
  }
  std::vector<Pointer> Pointers() override { return pointers; }
  bool SetAccelSpeed(int device, float speed) override {
    calls.push_back("speed " + std::to_string(device) + " " + std::to_string(speed));
    return true;
  }
  bool SetAccelProfile(int device, const std::vector<unsigned char>& enabled) override {
    std::string text = "profile " + std::to_string(device);
    for (unsigned char e : enabled) text += " " + std::to_string(e);
    calls.push_back(text);
    return true;
  }

  std::vector<Pointer> pointers;
  std::vector<std::string> calls;
};

// The rows pin clamping at both ends: delay steps give 250 per step plus one, so 0 gives 250 and 3
// gives 1000, while 7 stays at 1000 and -1 at 250; rates over 100 stay at 30; pointer values grow
// by 10 percent per step around 10, so 1 gives -90 and 20 gives 100.
TEST(DesktopSettingsValues, PanelValuesBecomeDesktopValues) {
  struct Row {
    int (*convert)(int);
    int in;
    int out;
  };
  const Row rows[] = {
      {RepeatDelayMs, 0, 250},        {RepeatDelayMs, 3, 1000},
      {RepeatDelayMs, 7, 1000},       {RepeatDelayMs, -1, 250},
      {RepeatRatePerSecond, 0, 2},    {RepeatRatePerSecond, 50, 16},
      {RepeatRatePerSecond, 100, 30}, {RepeatRatePerSecond, 400, 30},
      {PointerAccelPercent, 10, 0},   {PointerAccelPercent, 1, -90},
      {PointerAccelPercent, 20, 100}, {PointerAccelPercent, 0, -100},
  };
  for (const Row& r : rows) EXPECT_EQ(r.convert(r.in), r.out) << r.in;
}

// Each desktop's commands for each change, byte for byte.
struct CommandCase {
  const char* desktop;
  DesktopChange change;
  std::vector<Argv> commands;
};

// Any name other than gnome or sway gets the KDE backend; the runner must first report
// kwriteconfig6 as present, and no X session is given, so only KDE's own settings are offered.
std::unique_ptr<DesktopBackend> CommandBackend(const std::string& desktop,
                                               std::shared_ptr<FakeRunner> runner) {
  if (desktop == "gnome") return MakeGnomeBackend(runner);
  if (desktop == "sway") return MakeSwayBackend(runner);
  runner->programs = {"kwriteconfig6"};
  return MakeKdeBackend(runner, nullptr);
}

class DesktopCommands : public testing::TestWithParam<CommandCase> {};

// Runs are compared before the second Apply, so the refusal only checks that an exit code of 1
// turns into false.
TEST_P(DesktopCommands, SendsTheDesktopsOwnCommands) {
  const CommandCase& c = GetParam();
  auto runner = std::make_shared<FakeRunner>();
  std::unique_ptr<DesktopBackend> backend = CommandBackend(c.desktop, runner);
  ASSERT_TRUE(backend->Supports(c.change.setting));
  EXPECT_TRUE(backend->Apply(c.change));
  EXPECT_EQ(runner->runs, c.commands);
  // A refusing desktop is reported.
  runner->exitCode = 1;
  EXPECT_FALSE(backend->Apply(c.change));
}

const char* kKbd = "org.gnome.desktop.peripherals.keyboard";
const char* kMouse = "org.gnome.desktop.peripherals.mouse";
// KDE sends this signal after the keyboard keys are written, and kKdeNotify after writes to
// kdeglobals.
const Argv kKdeReload = {"dbus-send", "--session", "--type=signal", "/KWin",
                         "org.kde.KWin.reloadConfig"};
const Argv kKdeNotify = {"dbus-send",
                         "--session",
                         "--type=signal",
                         "/KGlobalSettings",
                         "org.kde.KGlobalSettings.notifyChange",
                         "int32:3",
                         "int32:0"};

// Worked values: a rate of 25 per second becomes a GNOME repeat-interval of 40 ms (1000/25), while
// sway and KDE take the rate as is; speed -50 becomes -0.50 and 100 becomes 1.00; precision 0
// selects the flat profile and 1 adaptive; six scroll lines become a sway scroll_factor of 2.00.
INSTANTIATE_TEST_SUITE_P(
    Desktops, DesktopCommands,
    testing::Values(CommandCase{"gnome",
                                {S::kKeyRepeat, 500, 25},
                                {{"gsettings", "set", kKbd, "repeat", "true"},
                                 {"gsettings", "set", kKbd, "delay", "uint32 500"},
                                 {"gsettings", "set", kKbd, "repeat-interval", "uint32 40"}}},
                    CommandCase{"gnome",
                                {S::kPointerSpeed, -50},
                                {{"gsettings", "set", kMouse, "speed", "-0.50"}}},
                    CommandCase{"gnome",
                                {S::kPointerPrecision, 0},
                                {{"gsettings", "set", kMouse, "accel-profile", "flat"}}},
                    CommandCase{"gnome",
                                {S::kPointerPrecision, 1},
                                {{"gsettings", "set", kMouse, "accel-profile", "adaptive"}}},
                    CommandCase{"gnome",
                                {S::kDoubleClick, 400},
                                {{"gsettings", "set", kMouse, "double-click", "400"}}},
                    CommandCase{"kde",
                                {S::kKeyRepeat, 250, 30},
                                {{"kwriteconfig6", "--file", "kcminputrc", "--group", "Keyboard",
                                  "--key", "KeyRepeat", "repeat"},
                                 {"kwriteconfig6", "--file", "kcminputrc", "--group", "Keyboard",
                                  "--key", "RepeatDelay", "250"},
                                 {"kwriteconfig6", "--file", "kcminputrc", "--group", "Keyboard",
                                  "--key", "RepeatRate", "30"},
                                 kKdeReload}},
                    CommandCase{"kde",
                                {S::kScrollLines, 5},
                                {{"kwriteconfig6", "--file", "kdeglobals", "--group", "KDE",
                                  "--key", "WheelScrollLines", "5"},
                                 kKdeNotify}},
                    CommandCase{"kde",
                                {S::kDoubleClick, 300},
                                {{"kwriteconfig6", "--file", "kdeglobals", "--group", "KDE",
                                  "--key", "DoubleClickInterval", "300"},
                                 kKdeNotify}},
                    CommandCase{"sway",
                                {S::kKeyRepeat, 750, 10},
                                {{"swaymsg", "input", "type:keyboard", "repeat_delay", "750"},
                                 {"swaymsg", "input", "type:keyboard", "repeat_rate", "10"}}},
                    CommandCase{"sway",
                                {S::kPointerSpeed, 100},
                                {{"swaymsg", "input", "type:pointer", "pointer_accel", "1.00"}}},
                    CommandCase{"sway",
                                {S::kPointerPrecision, 0},
                                {{"swaymsg", "input", "type:pointer", "accel_profile", "flat"}}},
                    CommandCase{"sway",
                                {S::kScrollLines, 6},
                                {{"swaymsg", "input", "type:pointer", "scroll_factor", "2.00"}}}));

// What each desktop offers; the rest is shown disabled.
TEST(DesktopSettingsSupport, EachDesktopOffersWhatItHas) {
  // The X11 backend here has an accelerated pointer with three profiles, so it offers pointer
  // speed and precision along with key repeat.
  auto runner = std::make_shared<FakeRunner>();
  auto x = std::make_unique<FakeX>();
  x->pointers = {{7, true, 3}};
  struct Row {
    std::unique_ptr<DesktopBackend> backend;
    std::set<S> offered;
  };
  runner->programs = {"kwriteconfig6"};
  auto kdeX = std::make_unique<FakeX>();
  kdeX->pointers = {{7, true, 2}};
  // KDE alone offers repeat, scroll lines and double click; given an X11 backend it adds pointer
  // speed and precision. No row offers kScrollPage.
  Row rows[] = {
      {MakeGnomeBackend(runner),
       {S::kKeyRepeat, S::kPointerSpeed, S::kPointerPrecision, S::kDoubleClick}},
      {MakeSwayBackend(runner),
       {S::kKeyRepeat, S::kPointerSpeed, S::kPointerPrecision, S::kScrollLines}},
      {MakeKdeBackend(runner, nullptr), {S::kKeyRepeat, S::kScrollLines, S::kDoubleClick}},
      {MakeKdeBackend(runner, MakeX11Backend(std::move(kdeX))),
       {S::kKeyRepeat, S::kScrollLines, S::kDoubleClick, S::kPointerSpeed, S::kPointerPrecision}},
      {MakeX11Backend(std::move(x)), {S::kKeyRepeat, S::kPointerSpeed, S::kPointerPrecision}},
  };
  for (const Row& r : rows) {
    for (S s : {S::kKeyRepeat, S::kPointerSpeed, S::kPointerPrecision, S::kScrollLines,
                S::kScrollPage, S::kDoubleClick}) {
      // All six settings are checked both ways, so a backend offering more than its row also
      // fails.
      EXPECT_EQ(r.backend->Supports(s), r.offered.count(s) > 0)
          << r.backend->Name() << " setting " << static_cast<int>(s);
    }
  }
}

// Repeat of 500 ms at 25 per second reaches Xkb as delay 500 and interval 40. Speed goes to both
// accelerated devices and never to device 12; precision 0 sets the second profile slot (0 1 0 or 0
// 1) and 1 the first, sized to each device's profile count. Double click is not offered, so Apply
// fails without recording a call.
TEST(DesktopSettingsX11, RepeatThroughXkbAndPointersThroughTheirProperties) {
  auto x = std::make_unique<FakeX>();
  FakeX* fake = x.get();
  // A touchpad with three profiles, a mouse with two, and a device without acceleration.
  x->pointers = {{10, true, 3}, {11, true, 2}, {12, false, 0}};
  std::unique_ptr<DesktopBackend> backend = MakeX11Backend(std::move(x));
  EXPECT_TRUE(backend->Apply({S::kKeyRepeat, 500, 25}));
  EXPECT_TRUE(backend->Apply({S::kPointerSpeed, -50}));
  EXPECT_TRUE(backend->Apply({S::kPointerPrecision, 0}));
  EXPECT_TRUE(backend->Apply({S::kPointerPrecision, 1}));
  EXPECT_FALSE(backend->Apply({S::kDoubleClick, 300}));
  EXPECT_EQ(fake->calls,
            (std::vector<std::string>{"repeat 500 40", "speed 10 -0.500000", "speed 11 -0.500000",
                                      "profile 10 0 1 0", "profile 11 0 1", "profile 10 1 0 0",
                                      "profile 11 1 0"}));
  // Without libinput pointers only the keyboard's repeat is offered.
  EXPECT_FALSE(MakeX11Backend(std::make_unique<FakeX>())->Supports(S::kPointerSpeed));
  // An X session that could not be opened gives no backend at all.
  EXPECT_EQ(MakeX11Backend(nullptr), nullptr);
}

// In these rows the session name and installed tool decide: GNOME needs gsettings and falls back
// to X11 without it, KDE with kwriteconfig5 and an X display becomes KDE on X11, sway is picked
// from SWAYSOCK with swaymsg. X11 is the answer only where DISPLAY is set, WAYLAND_DISPLAY is not,
// and the X session opens.
TEST(DesktopSettingsChoice, TheRunningDesktopsBackend) {
  struct Row {
    std::map<std::string, std::string> vars;
    std::set<std::string> programs;
    bool xAnswers;
    const char* backend;  // nullptr: none
  };
  const Row rows[] = {
      {{{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}, {"WAYLAND_DISPLAY", "wayland-0"}},
       {"gsettings"},
       false,
       "GNOME"},
      {{{"XDG_CURRENT_DESKTOP", "GNOME"}, {"DISPLAY", ":0"}}, {}, true, "X11"},
      {{{"XDG_CURRENT_DESKTOP", "KDE"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":1"}},
       {"kwriteconfig6"},
       true,
       "KDE"},
      {{{"XDG_CURRENT_DESKTOP", "KDE"}, {"DISPLAY", ":0"}}, {"kwriteconfig5"}, true, "KDE on X11"},
      {{{"SWAYSOCK", "/run/sway.sock"}, {"WAYLAND_DISPLAY", "wayland-1"}},
       {"swaymsg"},
       false,
       "sway"},
      {{{"XDG_CURRENT_DESKTOP", "sway"}}, {}, false, nullptr},
      {{{"XDG_CURRENT_DESKTOP", "XFCE"}, {"DISPLAY", ":0"}}, {}, true, "X11"},
      {{{"XDG_CURRENT_DESKTOP", "XFCE"}, {"DISPLAY", ":0"}}, {}, false, nullptr},
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, {}, true, nullptr},
      {{}, {}, true, nullptr},
  };
  for (const Row& r : rows) {
    DesktopEnvironment env;
    // Unset variables read as an empty string.
    env.get = [&r](const char* name) {
      const auto it = r.vars.find(name);
      return it == r.vars.end() ? std::string() : it->second;
    };
    auto runner = std::make_shared<FakeRunner>();
    runner->programs = r.programs;
    env.runner = runner;
    // A non-null session carries one accelerated pointer with two profiles; returning nullptr
    // plays an X server that does not answer.
    env.openX = [&r]() -> std::unique_ptr<XSession> {
      if (!r.xAnswers) return nullptr;
      auto x = std::make_unique<FakeX>();
      x->pointers = {{3, true, 2}};
      return x;
    };
    std::unique_ptr<DesktopBackend> chosen = ChooseDesktopBackend(env);
    const std::string expected = r.backend ? r.backend : "(none)";
    // The first variable's value is printed to tell failing rows apart.
    EXPECT_EQ(chosen ? chosen->Name() : "(none)", expected)
        << (r.vars.empty() ? "" : r.vars.begin()->second);
  }
}

// A backend that holds each change until the test lets it go, as a slow desktop would.
class GatedBackend : public DesktopBackend {
 public:
  std::string Name() const override { return "gated"; }
  // Every setting but kScrollPage is offered, so the applier's own dropping of unoffered settings
  // can be seen.
  bool Supports(DesktopSetting s) const override { return s != S::kScrollPage; }
  // Marks entry and wakes the test before blocking, so the test knows the first change is being
  // applied and not still queued; value 13 returns false to play a refusing desktop.
  bool Apply(const DesktopChange& change) override {
    std::unique_lock<std::mutex> hold(lock);
    entered = true;
    cv.notify_all();
    cv.wait(hold, [this] { return open; });
    return change.value != 13;  // 13: the desktop refuses
  }
  std::mutex lock;
  std::condition_variable cv;
  bool entered = false;
  bool open = false;
};

// Waiting for entered makes the 100 change the one in progress, so the later calls land in the
// queue. There 300 replaces the waiting 200 and keeps double click's place ahead of pointer speed,
// giving the applied order 100, 300, then the refused 13; 200 is never applied.
TEST(DesktopSettingsApplier, WorksOffTheCallersThreadAndKeepsTheLatestOfEachSetting) {
  auto backend = std::make_unique<GatedBackend>();
  GatedBackend* gate = backend.get();
  DesktopSettingsApplier applier(std::move(backend));
  applier.Apply({S::kDoubleClick, 100});
  {
    std::unique_lock<std::mutex> hold(gate->lock);
    ASSERT_TRUE(gate->cv.wait_for(hold, std::chrono::seconds(5), [gate] { return gate->entered; }));
  }
  // The caller is not held while the desktop works; later values of one setting replace the
  // waiting one, another setting keeps its place.
  applier.Apply({S::kDoubleClick, 200});
  applier.Apply({S::kPointerSpeed, 13});
  applier.Apply({S::kDoubleClick, 300});
  applier.Apply({S::kScrollPage, 1});  // not offered: dropped
  // A 20 ms wait must time out while the backend is still held, showing Apply returned without
  // waiting.
  EXPECT_FALSE(applier.WaitIdle(std::chrono::milliseconds(20)));
  {
    const std::lock_guard<std::mutex> hold(gate->lock);
    gate->open = true;
  }
  gate->cv.notify_all();
  ASSERT_TRUE(applier.WaitIdle(std::chrono::seconds(5)));
  const auto applied = applier.AppliedChanges();
  ASSERT_EQ(applied.size(), 3u);
  EXPECT_EQ(applied[0].change.value, 100);
  EXPECT_EQ(applied[1].change.value, 300);
  EXPECT_TRUE(applied[1].ok);
  EXPECT_EQ(applied[2].change.setting, S::kPointerSpeed);
  EXPECT_FALSE(applied[2].ok);
  EXPECT_EQ(applier.UnavailableReason(S::kScrollPage), DesktopSettingsApplier::kNotOfferedText);
  EXPECT_EQ(applier.UnavailableReason(S::kDoubleClick), "");
}

// The factory may not run at construction; across the later WaitIdle, Supports, UnavailableReason
// and Apply calls it runs exactly once. Setting open in the factory keeps Apply from blocking.
TEST(DesktopSettingsApplier, ChoosesItsBackendOnceWhenFirstAskedNotWhenMade) {
  int chosen = 0;
  GatedBackend* gate = nullptr;
  DesktopSettingsApplier applier([&]() -> std::unique_ptr<DesktopBackend> {
    ++chosen;
    auto backend = std::make_unique<GatedBackend>();
    gate = backend.get();
    gate->open = true;
    return backend;
  });
  EXPECT_EQ(chosen, 0);
  EXPECT_TRUE(applier.WaitIdle(std::chrono::milliseconds(10)));
  EXPECT_TRUE(applier.Supports(S::kDoubleClick));
  EXPECT_EQ(applier.UnavailableReason(S::kScrollPage), DesktopSettingsApplier::kNotOfferedText);
  applier.Apply({S::kDoubleClick, 100});
  ASSERT_TRUE(applier.WaitIdle(std::chrono::seconds(5)));
  EXPECT_EQ(chosen, 1);
  ASSERT_EQ(applier.AppliedChanges().size(), 1u);
  EXPECT_TRUE(applier.AppliedChanges()[0].ok);

  // None to be had: asked once, and nothing is offered.
  int asked = 0;
  // A factory that yields no backend is still asked only once, though two queries follow.
  DesktopSettingsApplier none([&asked] {
    ++asked;
    return std::unique_ptr<DesktopBackend>();
  });
  EXPECT_EQ(none.UnavailableReason(S::kKeyRepeat), DesktopSettingsApplier::kNoDesktopText);
  EXPECT_FALSE(none.Supports(S::kKeyRepeat));
  EXPECT_EQ(asked, 1);
}

// With no backend Apply is accepted but nothing is recorded, and the applier is idle at once.
TEST(DesktopSettingsApplier, WithoutADesktopNothingIsOffered) {
  DesktopSettingsApplier applier(std::unique_ptr<DesktopBackend>{});
  EXPECT_FALSE(applier.Supports(S::kKeyRepeat));
  EXPECT_EQ(applier.UnavailableReason(S::kKeyRepeat), DesktopSettingsApplier::kNoDesktopText);
  applier.Apply({S::kKeyRepeat, 250, 30});
  EXPECT_TRUE(applier.WaitIdle(std::chrono::milliseconds(10)));
  EXPECT_TRUE(applier.AppliedChanges().empty());
}

// Exit codes pass through unchanged; a program that cannot start and a run cut off by its time
// limit both give -1, and the ten-second sleep must be stopped well inside five seconds.
TEST(DesktopSettingsProcessRunner, ExitCodesAndTheTimeLimit) {
  std::unique_ptr<CommandRunner> runner = MakeProcessRunner();
  EXPECT_EQ(runner->Run({"sh", "-c", "exit 0"}, std::chrono::seconds(5)), 0);
  EXPECT_EQ(runner->Run({"sh", "-c", "echo noise; exit 3"}, std::chrono::seconds(5)), 3);
  EXPECT_EQ(runner->Run({"qv-no-such-program"}, std::chrono::seconds(5)), -1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(runner->Run({"sleep", "10"}, std::chrono::milliseconds(100)), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(runner->Exists("sh"));
  EXPECT_FALSE(runner->Exists("qv-no-such-program"));
}

}  // namespace
}  // namespace qv
