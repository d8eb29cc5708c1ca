// Profiles that follow the focused window on real desktops: a headless wlroots compositor (sway)
// with two terminals of distinct app ids, an X11 program on its Xwayland, and an X server (Xvfb)
// whose active window the test moves as a window manager does. Each focus change must bring the
// rule's profile to the simulated keyboard well within 2 s (the aim is 500 ms; the measured
// median is printed, bench/focus_follow.sh repeats it more often).
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/profile_follow.h"
#include "own_sway.h"
#include "own_x_server.h"
#include "profiles/ui/device_profile.h"
#include "sim_keyboard_fixture.h"

namespace qv::ui {
namespace {

constexpr int kBoundMs = 2000;

// An environment variable set for one test and put back after it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value) : name_(name) {
    had_ = qEnvironmentVariableIsSet(name);
    old_ = qgetenv(name);
    if (value.isNull()) {
      qunsetenv(name);
    } else {
      qputenv(name, value);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      qputenv(name_, old_);
    } else {
      qunsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_ = false;
  QByteArray old_;
};

// A client of an X server that makes windows and, standing in for the window manager, names the
// active one on the root window.
class XClient {
 public:
  bool Open(const QString& display) {
    connection_ = xcb_connect(display.toUtf8().constData(), nullptr);
    if (!connection_ || xcb_connection_has_error(connection_)) return false;
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    active_ = Atom("_NET_ACTIVE_WINDOW");
    pid_ = Atom("_NET_WM_PID");
    return true;
  }
  ~XClient() {
    if (connection_) xcb_disconnect(connection_);
  }
  // A mapped window of class `windowClass`, of this process.
  xcb_window_t Window(const char* instance, const char* windowClass) {
    const xcb_window_t window = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen_->root, 0, 0, 200, 150, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_BACK_PIXEL,
                      &screen_->white_pixel);  // drawn, so that a compositor shows it
    std::string wmClass = std::string(instance) + '\0' + windowClass + '\0';
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, static_cast<uint32_t>(wmClass.size()), wmClass.data());
    const uint32_t pid = static_cast<uint32_t>(::getpid());
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, pid_, XCB_ATOM_CARDINAL, 32, 1,
                        &pid);
    xcb_map_window(connection_, window);
    xcb_flush(connection_);
    return window;
  }
  // Whether a window manager runs (it names its check window on the root).
  bool HasWindowManager() {
    const xcb_atom_t check = Atom("_NET_SUPPORTING_WM_CHECK");
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, screen_->root, check, XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    const bool found = reply && xcb_get_property_value_length(reply) > 0;
    std::free(reply);
    return found;
  }
  void Activate(xcb_window_t window) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, screen_->root, active_, XCB_ATOM_WINDOW,
                        32, 1, &window);
    xcb_flush(connection_);
  }

 private:
  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  xcb_atom_t active_ = XCB_ATOM_NONE;
  xcb_atom_t pid_ = XCB_ATOM_NONE;
};

class FocusFollowDesktopTest : public SimKeyboardFixture {
 protected:
  void StartKeyboard() {
    ASSERT_TRUE(StartWithKeyboard());
    panel_ = FindControlAs<CDeviceProfileUI>(page_, QStringLiteral("DeviceProfileItem"));
    ASSERT_NE(panel_, nullptr);
    ASSERT_EQ(panel_->NewProfile(), ProfileResult::kDone);  // "profile2", not selected
  }
  // The window's own follower, with the desktop's focus as it finds it.
  std::unique_ptr<ProfileFollow> Follow(const std::string& match) {
    auto follow = std::make_unique<ProfileFollow>(ProfileFollow::HostFor(*window_));
    EXPECT_TRUE(follow->SetRules(Keyboard(), AppRules{{{match, "profile2"}}, "profile1"}));
    follow->DeviceConnected(Keyboard());
    return follow;
  }
  bool InUse(int index) {
    const auto& entries = panel_->Model().Entries();
    return panel_->Model().SelectedIndex() == index &&
           Keyboard()->GetProfileName() == entries[static_cast<size_t>(index)].id;
  }
  // Runs `focus`, then waits for profile `index` on the keyboard; the time it took, or -1.
  template <typename Focus>
  int Switch(Focus focus, int index) {
    QElapsedTimer clock;
    clock.start();
    focus();
    if (!QTest::qWaitFor([&] { return InUse(index); }, kBoundMs)) return -1;
    return static_cast<int>(clock.elapsed());
  }
  // Back and forth, `rounds` times (QV_FOCUS_SWITCHES overrides); each within the bound.
  template <typename Game, typename Other>
  void Measure(const char* where, Game game, Other other, int rounds = 3) {
    rounds = qEnvironmentVariableIntValue("QV_FOCUS_SWITCHES") > 0
                 ? qEnvironmentVariableIntValue("QV_FOCUS_SWITCHES")
                 : rounds;
    std::vector<int> times;
    for (int i = 0; i < rounds; ++i) {
      const int toGame = Switch(game, 1);
      ASSERT_GE(toGame, 0) << where << ": the game's profile did not arrive, round " << i;
      const int back = Switch(other, 0);
      ASSERT_GE(back, 0) << where << ": the default profile did not come back, round " << i;
      times.push_back(toGame);
      times.push_back(back);
    }
    std::sort(times.begin(), times.end());
    std::printf("[ focus    ] %s: %zu switches, median %d ms, slowest %d ms\n", where, times.size(),
                times[times.size() / 2], times.back());
  }

  CDeviceProfileUI* panel_ = nullptr;
};

TEST_F(FocusFollowDesktopTest, X11ActiveWindowChangesSwitchTheProfile) {
  test::OwnXServer x;
  if (!x.Start()) GTEST_SKIP() << "Xvfb could not be started";
  const ScopedEnv display("DISPLAY", x.Display().toUtf8());
  const ScopedEnv wayland("WAYLAND_DISPLAY", QByteArray());
  const ScopedEnv session("XDG_SESSION_TYPE", "x11");
  XClient client;
  ASSERT_TRUE(client.Open(x.Display()));
  const xcb_window_t terminal = client.Window("xterm", "XTerm");
  const xcb_window_t game = client.Window("qvgame", "QvGame");
  client.Activate(terminal);
  StartKeyboard();
  std::unique_ptr<ProfileFollow> follow = Follow("qvgame");  // the instance name's case aside
  ASSERT_EQ(follow->Source(), FocusSource::kX11);
  Measure(
      "X11", [&] { client.Activate(game); }, [&] { client.Activate(terminal); });
}

TEST_F(FocusFollowDesktopTest, WlrootsActivatedWindowSwitchesTheProfile) {
  test::OwnSway sway;
  if (!sway.Start()) GTEST_SKIP() << "sway could not be started headless";
  for (const char* id : {"qvterm", "qvgame"}) {
    ASSERT_TRUE(
        sway.Launch(QStringLiteral("foot"), {QStringLiteral("--app-id=%1").arg(QLatin1String(id)),
                                             QStringLiteral("sleep"), QStringLiteral("60")}));
  }
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return sway.HasWindow(QStringLiteral("qvterm")) && sway.HasWindow("qvgame"); }, 10000))
      << "the terminals did not show";
  const ScopedEnv wayland("WAYLAND_DISPLAY", sway.Socket().toUtf8());
  const ScopedEnv display("DISPLAY", QByteArray());
  ASSERT_TRUE(sway.Command(QStringLiteral("[app_id=qvterm] focus")));
  StartKeyboard();
  std::unique_ptr<ProfileFollow> follow = Follow("qvgame");
  ASSERT_EQ(follow->Source(), FocusSource::kWlroots);
  Measure(
      "sway", [&] { ASSERT_TRUE(sway.Command(QStringLiteral("[app_id=qvgame] focus"))); },
      [&] { ASSERT_TRUE(sway.Command(QStringLiteral("[app_id=qvterm] focus"))); });
}

TEST_F(FocusFollowDesktopTest, AnX11ProgramUnderWaylandIsKnownByItsProgram) {
  test::OwnSway sway;
  if (!sway.Start(true)) GTEST_SKIP() << "sway with Xwayland could not be started headless";
  ASSERT_TRUE(sway.Launch(QStringLiteral("foot"), {QStringLiteral("--app-id=qvterm"),
                                                   QStringLiteral("sleep"), QStringLiteral("60")}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return sway.HasWindow(QStringLiteral("qvterm")); }, 10000));
  XClient client;
  ASSERT_TRUE(client.Open(sway.XDisplay()));
  // A window mapped before the compositor manages Xwayland's windows would stay unmanaged.
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.HasWindowManager(); }, 10000));
  client.Window("qvgame", "QvGame");
  ASSERT_TRUE(QTest::qWaitFor([&] { return sway.HasWindow(QStringLiteral("QvGame")); }, 10000));
  ASSERT_TRUE(sway.Command(QStringLiteral("[app_id=qvterm] focus")));
  const ScopedEnv wayland("WAYLAND_DISPLAY", sway.Socket().toUtf8());
  const ScopedEnv display("DISPLAY", sway.XDisplay().toUtf8());
  StartKeyboard();
  // The rule names the program, which only Xwayland knows (the compositor tells the class).
  const std::string program =
      QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
  std::unique_ptr<ProfileFollow> follow = Follow(program);
  ASSERT_EQ(follow->Source(), FocusSource::kWlroots);
  Measure(
      "sway+Xwayland", [&] { ASSERT_TRUE(sway.Command(QStringLiteral("[class=QvGame] focus"))); },
      [&] { ASSERT_TRUE(sway.Command(QStringLiteral("[app_id=qvterm] focus"))); }, 2);
}

}  // namespace
}  // namespace qv::ui
