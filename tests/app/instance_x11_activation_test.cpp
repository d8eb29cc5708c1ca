// A second start on X11: the running program asks the window manager to activate its window with
// the time from the launcher's startup id, and ends the launcher's startup feedback. The test is
// the window manager of an X server of its own (it maps what asks to be mapped and records the
// activation requests), so no real one is needed; the program runs twice on the private session bus
// (the name starts with Instance).
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "own_x_server.h"

namespace {

constexpr int kWaitMs = 30000;

struct ActivationRequest {
  xcb_window_t window;
  uint32_t source;
  uint32_t time;
};

// Holds the root's substructure redirect, as a window manager does.
class FakeWindowManager {
 public:
  explicit FakeWindowManager(const QString& display) {
    connection_ = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(connection_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    // Startup notification messages come to the root with the property change mask.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                          XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_generic_error_t* error = xcb_request_check(
        connection_,
        xcb_change_window_attributes_checked(connection_, root_, XCB_CW_EVENT_MASK, &mask));
    activeWindow_ = Atom("_NET_ACTIVE_WINDOW");
    startupBegin_ = Atom("_NET_STARTUP_INFO_BEGIN");
    startupMore_ = Atom("_NET_STARTUP_INFO");
    ok_ = error == nullptr && activeWindow_ != 0 && startupBegin_ != 0 && startupMore_ != 0;
    std::free(error);
  }
  ~FakeWindowManager() { xcb_disconnect(connection_); }
  bool Ok() const { return ok_; }

  // Handles what came in; the activation requests are kept.
  void Pump() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      switch (event->response_type & 0x7f) {
        case XCB_MAP_REQUEST:
          xcb_map_window(connection_, reinterpret_cast<xcb_map_request_event_t*>(event)->window);
          break;
        case XCB_CONFIGURE_REQUEST: {
          auto* c = reinterpret_cast<xcb_configure_request_event_t*>(event);
          const uint32_t values[] = {static_cast<uint32_t>(c->x), static_cast<uint32_t>(c->y),
                                     c->width, c->height};
          xcb_configure_window(connection_, c->window,
                               XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                   XCB_CONFIG_WINDOW_HEIGHT,
                               values);
          break;
        }
        case XCB_CLIENT_MESSAGE: {
          auto* m = reinterpret_cast<xcb_client_message_event_t*>(event);
          if (m->type == activeWindow_ && m->format == 32) {
            requests.push_back({m->window, m->data.data32[0], m->data.data32[1]});
          } else if ((m->type == startupBegin_ || m->type == startupMore_) && m->format == 8) {
            if (m->type == startupBegin_) pending_.clear();
            const auto* bytes = reinterpret_cast<const char*>(m->data.data8);
            const size_t length = strnlen(bytes, 20);
            pending_.append(bytes, length);
            if (length < 20) startupMessages.push_back(std::exchange(pending_, {}));
          }
          break;
        }
        default:
          break;
      }
      std::free(event);
    }
    xcb_flush(connection_);
  }

  std::vector<ActivationRequest> requests;
  std::vector<std::string> startupMessages;  // whole startup notification messages

 private:
  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : 0;
    std::free(reply);
    return atom;
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_atom_t activeWindow_ = 0;
  xcb_atom_t startupBegin_ = 0;
  xcb_atom_t startupMore_ = 0;
  std::string pending_;
  bool ok_ = false;
};

TEST(InstanceX11ActivationTest, ASecondStartActivatesWithTheTimeOfTheLaunchersStartupId) {
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
  qv::test::OwnXServer x;
  if (!x.Start()) GTEST_SKIP() << "no Xvfb";
  FakeWindowManager wm(x.Display());
  ASSERT_TRUE(wm.Ok());

  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("DISPLAY"), x.Display());
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
  env.insert(QStringLiteral("QV5307_DEBUG"), QStringLiteral("1"));
  env.insert(QStringLiteral("QV5307_AUDIO_RECORD"), QStringLiteral("none"));
  env.insert(QStringLiteral("QV5307_QUIT_AFTER_MS"), QStringLiteral("120000"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
  env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
  QProcess first;
  const std::unique_ptr<QProcess, void (*)(QProcess*)> ending(&first, [](QProcess* p) {
    if (p->state() == QProcess::NotRunning) return;
    p->kill();
    p->waitForFinished(10000);
  });
  QProcessEnvironment firstEnv = env;
  firstEnv.insert(QStringLiteral("QV5307_QUIT_ON_INSTANCE"), QStringLiteral("1"));
  first.setProcessEnvironment(firstEnv);
  first.start(QStringLiteral(QV_PROGRAM), {});
  ASSERT_TRUE(first.waitForStarted(10000));
  const QString service = QStringLiteral("org.qv5307.QV5307");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        wm.Pump();
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(service).value();
      },
      kWaitMs));
  QTest::qWait(500);
  wm.Pump();
  wm.requests.clear();  // whatever the first start asked for itself

  QProcess second;
  QProcessEnvironment secondEnv = env;
  secondEnv.insert(QStringLiteral("DESKTOP_STARTUP_ID"), QStringLiteral("launcher-9_TIME8675"));
  second.setProcessEnvironment(secondEnv);
  second.start(QStringLiteral(QV_PROGRAM), {});
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        wm.Pump();
        return second.state() == QProcess::NotRunning;
      },
      kWaitMs));
  EXPECT_EQ(second.exitCode(), 0);
  // The first one brings its window forward, then ends as told.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        wm.Pump();
        return first.state() == QProcess::NotRunning;
      },
      kWaitMs));
  ASSERT_FALSE(wm.requests.empty()) << first.readAllStandardError().toStdString();
  const ActivationRequest& request = wm.requests.back();
  EXPECT_EQ(request.source, 1u);  // an application
  EXPECT_EQ(request.time, 8675u);
  EXPECT_NE(request.window, 0u);
  // The launcher's startup feedback for the second start ends: it never showed a window itself.
  EXPECT_EQ(wm.startupMessages, (std::vector<std::string>{"remove: ID=\"launcher-9_TIME8675\""}));
}

}  // namespace
