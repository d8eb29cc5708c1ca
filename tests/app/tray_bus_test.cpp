// The real program under a desktop panel's tray: an X server of its own (Xvfb) and a fake
// StatusNotifierWatcher on the private session bus (the test's name starts with Instance, so it
// runs under dbus-run-session). Qt's tray icon then talks to the bus before the window exists;
// every method of docs/dbus.md must still be exported with its documented signature, and
// qv5307ctl's rules commands must work. Trays also come and go while the program runs: a panel
// that starts later gets the icon, and a window hidden to a tray that goes comes back.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "own_x_server.h"

namespace {

// The upper bound for each wait; qWaitFor returns as soon as its condition holds.
constexpr int kWaitMs = 30000;
// The well-known bus name a StatusNotifierItem looks for to find a tray.
const QString kWatcherName = QStringLiteral("org.kde.StatusNotifierWatcher");

// A panel's tray as the program sees it on the bus: the watcher with a host registered, which
// takes the icons' registrations. On a connection of its own, so that it can come and go.
class FakeTrayWatcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ HostRegistered)
  Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ Items)

 public:
  // Drops the connection, so the watcher's name leaves the bus together with the object.
  ~FakeTrayWatcher() override { Disappear(); }
  // A named connection of its own, separate from the test's sessionBus(), so that closing it drops
  // only the watcher's name. ExportAllContents exports the properties as well as the slots and
  // signals. The object is registered before the name is taken; false means a step failed.
  bool Appear() {
    connection_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName));
    return connection_->isConnected() &&
           connection_->registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                       QDBusConnection::ExportAllContents) &&
           connection_->registerService(kWatcherName);
  }
  // Resetting the object and disconnecting by name closes the connection, and the bus then reports
  // the watcher's name as gone. The item list is cleared, so after a later Appear an item shows up
  // only once the icon registers again.
  void Disappear() {
    if (!connection_) return;
    connection_.reset();
    QDBusConnection::disconnectFromBus(kConnectionName);
    items_.clear();
  }
  // Always true, so an icon treats the tray as having a host to show it.
  bool HostRegistered() const { return true; }
  int ProtocolVersion() const { return 0; }
  QStringList Items() const { return items_; }

 public Q_SLOTS:
  // Keeps the registered name, exactly as the icon sent it, for ItemAddress, and announces it as a
  // real watcher does.
  void RegisterStatusNotifierItem(const QString& item) {
    items_ << item;
    Q_EMIT StatusNotifierItemRegistered(item);
  }
  void RegisterStatusNotifierHost(const QString&) {}

 Q_SIGNALS:
  void StatusNotifierItemRegistered(const QString& item);
  void StatusNotifierHostRegistered();

 private:
  // The name Qt keeps the connection under; disconnectFromBus needs it.
  static inline const QString kConnectionName = QStringLiteral("qv_fake_tray_watcher");
  std::unique_ptr<QDBusConnection> connection_;
  QStringList items_;
};

// The concatenated D-Bus types of a method's in and out arguments; the defaulted == compares both
// strings.
struct Signature {
  QString in;
  QString out;
  bool operator==(const Signature&) const = default;
};

// "### SetAppRules(s device, aas rules, s default)" and "### ListProfiles(s device) → (as names,
// i selected)": the D-Bus types are the first word of each comma-separated part.
QMap<QString, Signature> DocumentedMethods() {
  // QV_SOURCE_DIR comes from the build; if the file is missing, the empty map makes the size
  // assertion in the first test fail.
  QFile file(QStringLiteral(QV_SOURCE_DIR "/docs/dbus.md"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QString text = QString::fromUtf8(file.readAll());
  // Captures the name, the argument list and an optional return list after the arrow, with or
  // without parentheses. "### ListProfiles(s device) → (as names, i selected)" gives
  // "ListProfiles", "s device" and "as names, i selected".
  static const QRegularExpression heading(
      QStringLiteral(R"(^### (\w+)\(([^)]*)\)(?:\s*→\s*\(?([^)\n]*)\)?)?\s*$)"),
      QRegularExpression::MultilineOption);
  // "as names, i selected" splits into "as names" and " i selected", whose first words give "asi".
  // An empty list gives an empty signature.
  const auto types = [](const QString& list) {
    QString signature;
    for (const QString& part : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
      signature += part.trimmed().section(QLatin1Char(' '), 0, 0);
    }
    return signature;
  };
  QMap<QString, Signature> methods;
  for (auto it = heading.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    // A heading that repeats replaces the earlier entry for that name.
    methods.insert(m.captured(1), {types(m.captured(2)), types(m.captured(3))});
  }
  return methods;
}

// Walks Introspect's XML and keeps only methods of the given interface, each with its argument
// types appended in document order.
QMap<QString, Signature> ExportedMethods(const QString& xml, const QString& interface) {
  QMap<QString, Signature> methods;
  QXmlStreamReader reader(xml);
  bool inInterface = false;
  QString method;
  while (!reader.atEnd()) {
    reader.readNext();
    const auto attr = [&](const char* name) {
      return reader.attributes().value(QLatin1String(name)).toString();
    };
    if (reader.isStartElement() && reader.name() == QLatin1String("interface")) {
      // Set again at the start of each interface, so methods of other interfaces are skipped.
      inInterface = attr("name") == interface;
    } else if (inInterface && reader.isStartElement() && reader.name() == QLatin1String("method")) {
      method = attr("name");
      // A method without arguments still gets an entry, with two empty signatures.
      methods.insert(method, {});
    } else if (inInterface && reader.isEndElement() && reader.name() == QLatin1String("method")) {
      // Leaving a method clears the name, so the arguments of a later signal are never added to
      // it.
      method.clear();
    } else if (!method.isEmpty() && reader.isStartElement() &&
               reader.name() == QLatin1String("arg")) {
      (attr("direction") == QLatin1String("out") ? methods[method].out : methods[method].in) +=
          attr("type");
    }
  }
  return methods;
}

struct CtlRun {
  // Stays -1 when the command did not finish within the wait.
  int code = -1;
  QString out;
  QString err;
};

CtlRun Ctl(const QStringList& args) {
  QProcess ctl;
  ctl.start(QStringLiteral(QV_CTL), args);
  CtlRun run;
  // False on a failed start as well as on a timeout; the returned run then keeps code -1 and empty
  // output.
  if (!ctl.waitForFinished(kWaitMs)) return run;
  run.code = ctl.exitCode();
  run.out = QString::fromUtf8(ctl.readAllStandardOutput());
  run.err = QString::fromUtf8(ctl.readAllStandardError());
  return run;
}

// The desktop's notification server as the program sees it: records the notices and can
// report a click on one.
class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  // A notice as sent: its title, body and the list of action keys and labels.
  struct Notice {
    QString summary;
    QString body;
    QStringList actions;
  };
  ~FakeNotifications() override {
    if (!connection_) return;
    connection_.reset();
    QDBusConnection::disconnectFromBus(kConnectionName);
  }
  // The same pattern as FakeTrayWatcher, on a connection name of its own. Properties are not
  // exported, only slots and signals.
  bool Appear() {
    connection_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName));
    return connection_->isConnected() &&
           connection_->registerObject(
               QStringLiteral("/org/freedesktop/Notifications"), this,
               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
           connection_->registerService(QStringLiteral("org.freedesktop.Notifications"));
  }
  const QList<Notice>& Notices() const { return notices_; }
  // Emits the signal a notification server sends when a notice's action is clicked, with the
  // "default" key; the id must be one that Notify returned.
  void Click(uint id) { Q_EMIT ActionInvoked(id, QStringLiteral("default")); }

 public Q_SLOTS:
  // The parameters left unnamed are the app name, icon, hints and timeout, in the order of the
  // Notify call.
  uint Notify(const QString&, uint replaces, const QString&, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap&, int) {
    notices_.append({summary, body, actions});
    // With replaces 0, ids follow the count: the first notice gets 1, the second 2. A replacement
    // is still appended, but keeps the id it replaces.
    return replaces != 0 ? replaces : static_cast<uint>(notices_.size());
  }
  void CloseNotification(uint) {}
  // Advertising "actions" lets the program attach actions to its notices.
  QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

 Q_SIGNALS:
  void ActionInvoked(uint id, const QString& key);
  void NotificationClosed(uint id, uint reason);

 private:
  static inline const QString kConnectionName = QStringLiteral("qv_fake_notifications");
  std::unique_ptr<QDBusConnection> connection_;
  QList<Notice> notices_;
};

// The test's own view of the X server: the program's top-level windows, and the user's close.
class XView {
 public:
  explicit XView(const QString& display) {
    // xcb_connect fills screen_ with the display's default screen number; on error the atoms stay
    // XCB_NONE and the tests check the error first.
    connection_ = xcb_connect(display.toLocal8Bit().constData(), &screen_);
    if (xcb_connection_has_error(connection_)) return;
    // The root window of the first screen in the connection's setup.
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    pidAtom_ = Atom("_NET_WM_PID");
    protocols_ = Atom("WM_PROTOCOLS");
    deleteWindow_ = Atom("WM_DELETE_WINDOW");
  }
  ~XView() { xcb_disconnect(connection_); }
  xcb_connection_t* Connection() const { return connection_; }
  xcb_window_t Root() const { return root_; }
  int Screen() const { return screen_; }

  // only_if_exists is 0, so a missing atom is created. Each call is a blocking round trip; xcb
  // leaves the reply to the caller to free.
  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
  }

  // The program's main window, when it is mapped: a large, managed top-level window of its
  // process (the tray's and the menus' windows are small or unmanaged).
  xcb_window_t ShownMainWindow(qint64 pid) {
    xcb_window_t found = XCB_NONE;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
    if (!tree) return found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    // Only the root's direct children are examined, and the first match ends the loop.
    for (int i = 0; i < xcb_query_tree_children_length(tree) && found == XCB_NONE; ++i) {
      const xcb_window_t w = children[i];
      xcb_get_property_reply_t* prop = xcb_get_property_reply(
          connection_, xcb_get_property(connection_, 0, w, pidAtom_, XCB_ATOM_CARDINAL, 0, 1),
          nullptr);
      // The property is read as one CARDINAL; a value of exactly 4 bytes is one 32-bit number,
      // compared with the process id.
      const bool ours = prop && xcb_get_property_value_length(prop) == 4 &&
                        *static_cast<uint32_t*>(xcb_get_property_value(prop)) == pid;
      std::free(prop);
      if (!ours) continue;
      xcb_get_window_attributes_reply_t* attr = xcb_get_window_attributes_reply(
          connection_, xcb_get_window_attributes(connection_, w), nullptr);
      xcb_get_geometry_reply_t* geo =
          xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, w), nullptr);
      // Not override-redirect means a managed window; viewable means mapped; the 300 by 200
      // minimum leaves out the program's small windows.
      if (attr && geo && !attr->override_redirect && attr->map_state == XCB_MAP_STATE_VIEWABLE &&
          geo->width >= 300 && geo->height >= 200) {
        found = w;
      }
      std::free(attr);
      std::free(geo);
    }
    std::free(tree);
    return found;
  }

  // What a window manager sends for the title bar's close button.
  void Close(xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = protocols_;
    event.data.data32[0] = deleteWindow_;
    // WM_DELETE_WINDOW's data: the protocol atom, then a timestamp.
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the event goes to the client that created the window, as a window
    // manager's close would.
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    // xcb buffers requests; without the flush the close might never reach the server during the
    // wait.
    xcb_flush(connection_);
  }

 private:
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
  int screen_ = 0;
  xcb_atom_t pidAtom_ = XCB_NONE;
  xcb_atom_t protocols_ = XCB_NONE;
  xcb_atom_t deleteWindow_ = XCB_NONE;
};

// An XEmbed tray: owns the screen's tray selection, announces it, and takes dock requests.
class FakeXEmbedTray {
 public:
  explicit FakeXEmbedTray(XView& x) : x_(x) {
    // The tray selection is per screen: screen 0 gives "_NET_SYSTEM_TRAY_S0".
    selection_ = x.Atom(("_NET_SYSTEM_TRAY_S" + std::to_string(x.Screen())).c_str());
    opcode_ = x.Atom("_NET_SYSTEM_TRAY_OPCODE");
    manager_ = x.Atom("MANAGER");
  }
  void Appear() {
    xcb_connection_t* c = x_.Connection();
    window_ = xcb_generate_id(c);
    // A 1 by 1 input-only window, never mapped, exists only to own the tray selection.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, x_.Root(), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(c, window_, selection_, XCB_CURRENT_TIME);
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = x_.Root();
    event.type = manager_;
    event.data.data32[0] = XCB_CURRENT_TIME;
    event.data.data32[1] = selection_;
    event.data.data32[2] = window_;
    // The MANAGER message goes to the root with StructureNotify, which tells already running
    // clients that a tray now owns the selection; this is how the late tray is found.
    xcb_send_event(c, 0, x_.Root(), XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
  }
  void Disappear() {
    if (window_ == XCB_NONE) return;
    // Destroying the owner window releases the selection, which is how icons learn that the tray
    // has gone.
    xcb_destroy_window(x_.Connection(), window_);
    xcb_flush(x_.Connection());
    window_ = XCB_NONE;
  }
  // True once an icon asked to be docked (SYSTEM_TRAY_REQUEST_DOCK, opcode 0).
  bool DockRequested() {
    // Non-blocking: reads whatever has arrived on XView's connection, which receives the dock
    // messages sent to the owner window, and discards the other events.
    while (xcb_generic_event_t* event = xcb_poll_for_event(x_.Connection())) {
      // Masking with 0x7f drops the bit X sets on events that a client sent.
      if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
        const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
        // data32[1] is the tray opcode; once a request is seen, docked_ stays true for later
        // calls.
        if (message->type == opcode_ && message->data.data32[1] == 0) docked_ = true;
      }
      std::free(event);
    }
    return docked_;
  }

 private:
  XView& x_;
  xcb_atom_t selection_ = XCB_NONE;
  xcb_atom_t opcode_ = XCB_NONE;
  xcb_atom_t manager_ = XCB_NONE;
  xcb_window_t window_ = XCB_NONE;
  bool docked_ = false;
};

// The program on an X server of the test's own, with the simulated devices and its own data.
class TrayProgram {
 public:
  // Each run gets its own temporary home, so the XDG directories below keep the profiles and
  // settings away from the user's.
  bool Start(const QString& display) {
    if (!home_.isValid()) return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The xcb platform on the test's display, with WAYLAND_DISPLAY removed, so Qt cannot choose a
    // Wayland session.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QV5307_SIMULATE"), QStringLiteral("1"));
    env.insert(QStringLiteral("QV5307_QUIT_AFTER_MS"), QStringLiteral("120000"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home_.filePath(QStringLiteral("state")));
    process_.setProcessEnvironment(env);
    // The program's stderr goes to the test's output, while its stdin stays open for the "quit"
    // line.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(QV_PROGRAM), {});
    return process_.waitForStarted(10000);
  }
  // Ends a program that is still running, for example when an assertion stopped the test before
  // "quit".
  ~TrayProgram() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(10000);
  }
  QProcess& Process() { return process_; }
  qint64 Pid() const { return process_.processId(); }

 private:
  QTemporaryDir home_;
  QProcess process_;
};

// "org.kde.StatusNotifierItem-1-1" or ":1.5/StatusNotifierItem" as registered with the watcher.
std::pair<QString, QString> ItemAddress(const QString& registered) {
  const int slash = registered.indexOf(QLatin1Char('/'));
  if (slash < 0) return {registered, QStringLiteral("/StatusNotifierItem")};
  return {registered.left(slash), registered.mid(slash)};
}

struct MenuEntry {
  int id;
  QString label;
};

// A com.canonical.dbusmenu layout, (ia{sv}av), flattened.
void ReadLayout(const QDBusArgument& node, QList<MenuEntry>* entries) {
  int id = 0;
  QVariantMap properties;
  node.beginStructure();
  node >> id >> properties;
  entries->append({id, properties.value(QStringLiteral("label")).toString()});
  node.beginArray();
  while (!node.atEnd()) {
    QDBusVariant child;
    node >> child;
    ReadLayout(child.variant().value<QDBusArgument>(), entries);
  }
  node.endArray();
  node.endStructure();
}

TEST(InstanceTrayBusTest, EveryDocumentedMethodIsExportedWithAStatusNotifierTray) {
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
  qv::test::OwnXServer x;
  if (!x.Start()) GTEST_SKIP() << "no Xvfb";
  // The tray is on the bus before the program starts, so Qt's icon finds it when the program first
  // comes up.
  FakeTrayWatcher watcher;
  ASSERT_TRUE(watcher.Appear());

  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("DISPLAY"), x.Display());
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.insert(QStringLiteral("QV5307_SIMULATE"), QStringLiteral("1"));
  env.insert(QStringLiteral("QV5307_QUIT_AFTER_MS"), QStringLiteral("120000"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
  env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
  QProcess program;
  // Ended with the test, also when an assertion ends it early.
  const std::unique_ptr<QProcess, void (*)(QProcess*)> ending(&program, [](QProcess* p) {
    if (p->state() == QProcess::NotRunning) return;
    p->kill();
    p->waitForFinished(10000);
  });
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  program.start(QStringLiteral(QV_PROGRAM), {});
  ASSERT_TRUE(program.waitForStarted(10000));

  // The panel's tray holds the program's icon: Qt's tray has been on the bus.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !watcher.Items().isEmpty(); }, kWaitMs));
  const QString service = QStringLiteral("org.qv5307.QV5307");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(service); },
      kWaitMs));
  CtlRun devices;
  // Retries the command until it succeeds and lists a keyboard, which shows that the simulated
  // devices are up; the stderr printed comes from the last attempt.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        devices = Ctl({QStringLiteral("devices")});
        return devices.code == 0 && devices.out.contains(QStringLiteral("keyboard"));
      },
      kWaitMs))
      << devices.err.toStdString();

  QDBusMessage introspect = QDBusMessage::createMethodCall(
      service, QStringLiteral("/org/qv5307/QV5307/Control"),
      QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
  // The reply's first argument is the introspection XML.
  const QDBusMessage reply = QDBusConnection::sessionBus().call(introspect, QDBus::Block, kWaitMs);
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  const QMap<QString, Signature> exported = ExportedMethods(
      reply.arguments().value(0).toString(), QStringLiteral("org.qv5307.QV5307.Control1"));
  const QMap<QString, Signature> documented = DocumentedMethods();
  // Guards against an empty or unparsed file, which would otherwise pass with nothing compared.
  ASSERT_GE(documented.size(), 14) << "docs/dbus.md's method headings were not read";
  // Only documented methods are checked; an exported method missing from the document is not
  // reported.
  for (auto it = documented.cbegin(); it != documented.cend(); ++it) {
    if (!exported.contains(it.key())) {
      ADD_FAILURE() << it.key().toStdString() << " is not exported";
      continue;
    }
    const Signature& got = exported[it.key()];
    EXPECT_EQ(got.in, it.value().in) << it.key().toStdString();
    EXPECT_EQ(got.out, it.value().out) << it.key().toStdString();
  }

  // Only the exit codes are checked, not what the rules change.
  const CtlRun set =
      Ctl({QStringLiteral("rules"), QStringLiteral("set"), QStringLiteral("game=profile1"),
           QStringLiteral("--default"), QStringLiteral("profile1")});
  EXPECT_EQ(set.code, 0) << set.err.toStdString();
  const CtlRun clear = Ctl({QStringLiteral("rules"), QStringLiteral("clear")});
  EXPECT_EQ(clear.code, 0) << clear.err.toStdString();

  // A "quit" line on stdin asks the program to end, which must then give exit code 0.
  program.write("quit\n");
  ASSERT_TRUE(program.waitForFinished(kWaitMs));
  EXPECT_EQ(program.exitCode(), 0);
}

TEST(InstanceTrayBusTest, APanelThatStartsLaterGetsTheIconAndAWindowHiddenToItComesBack) {
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
  qv::test::OwnXServer server;
  if (!server.Start()) GTEST_SKIP() << "no Xvfb";
  XView x(server.Display());
  ASSERT_FALSE(xcb_connection_has_error(x.Connection()));
  TrayProgram program;
  ASSERT_TRUE(program.Start(server.Display()));
  // No tray yet: the first scan shows the window.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return x.ShownMainWindow(program.Pid()) != XCB_NONE; }, kWaitMs));

  FakeTrayWatcher watcher;
  ASSERT_TRUE(watcher.Appear());
  // Items() is empty until the icon registers, so this waits for the late tray to be found.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher.Items().isEmpty(); }, kWaitMs))
      << "the icon never registered with the tray that came later";
  const auto [service, path] = ItemAddress(watcher.Items().first());

  // The panel's click on the icon hides the shown window to the tray.
  QDBusMessage activate = QDBusMessage::createMethodCall(
      service, path, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
  // Activate takes the click's x and y.
  activate << 0 << 0;
  const QDBusMessage activated =
      QDBusConnection::sessionBus().call(activate, QDBus::Block, kWaitMs);
  ASSERT_EQ(activated.type(), QDBusMessage::ReplyMessage) << activated.errorMessage().toStdString();
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return x.ShownMainWindow(program.Pid()) == XCB_NONE; }, kWaitMs));

  // The panel ends: the hidden window must not stay out of reach.
  watcher.Disappear();
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return x.ShownMainWindow(program.Pid()) != XCB_NONE; }, kWaitMs))
      << "the window stayed hidden after the tray went away";

  // The panel comes back: the icon registers again, and its menu's Exit ends the program.
  ASSERT_TRUE(watcher.Appear());
  // Disappear cleared the list, so a non-empty list here means a new registration.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher.Items().isEmpty(); }, kWaitMs));
  const auto [service2, path2] = ItemAddress(watcher.Items().first());
  QDBusMessage menuPath = QDBusMessage::createMethodCall(
      service2, path2, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  menuPath << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
  const QDBusMessage pathReply =
      QDBusConnection::sessionBus().call(menuPath, QDBus::Block, kWaitMs);
  ASSERT_EQ(pathReply.type(), QDBusMessage::ReplyMessage) << pathReply.errorMessage().toStdString();
  // Properties.Get returns the value inside a variant; the menu's object path is inside that.
  const QString menu = pathReply.arguments()
                           .value(0)
                           .value<QDBusVariant>()
                           .variant()
                           .value<QDBusObjectPath>()
                           .path();
  ASSERT_FALSE(menu.isEmpty());
  QDBusMessage layout = QDBusMessage::createMethodCall(
      service2, menu, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
  // Parent 0 is the root, -1 asks for every level, and an empty list asks for all properties.
  layout << 0 << -1 << QStringList{};
  const QDBusMessage layoutReply =
      QDBusConnection::sessionBus().call(layout, QDBus::Block, kWaitMs);
  ASSERT_EQ(layoutReply.type(), QDBusMessage::ReplyMessage)
      << layoutReply.errorMessage().toStdString();
  QList<MenuEntry> entries;
  // The reply is (revision, layout); the layout is the second argument.
  ReadLayout(layoutReply.arguments().value(1).value<QDBusArgument>(), &entries);
  int exitId = -1;
  for (const MenuEntry& e : entries) {
    // The Exit label in either language; when several entries match, the last one wins.
    if (e.label == QStringLiteral("Exit") || e.label == QStringLiteral("退出")) exitId = e.id;
  }
  ASSERT_GE(exitId, 0) << "the tray menu has no Exit";
  QDBusMessage click = QDBusMessage::createMethodCall(
      service2, menu, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
  // Event's arguments: the item id, the event type, a variant of data and a timestamp.
  click << exitId << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0))
        << static_cast<uint>(0);
  // The reply is not checked; the program ending with code 0 is the check.
  QDBusConnection::sessionBus().call(click, QDBus::Block, kWaitMs);
  ASSERT_TRUE(program.Process().waitForFinished(kWaitMs));
  EXPECT_EQ(program.Process().exitCode(), 0);
}

TEST(InstanceTrayBusTest, ClosingWithoutATrayTellsHowToReopenAndTheNoticeReopens) {
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
  qv::test::OwnXServer server;
  if (!server.Start()) GTEST_SKIP() << "no Xvfb";
  XView x(server.Display());
  ASSERT_FALSE(xcb_connection_has_error(x.Connection()));
  // The notification server is on the bus before the program starts, and no tray ever appears.
  FakeNotifications notifications;
  ASSERT_TRUE(notifications.Appear());
  TrayProgram program;
  ASSERT_TRUE(program.Start(server.Display()));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return x.ShownMainWindow(program.Pid()) != XCB_NONE; }, kWaitMs));

  // A device that arrives late in the start brings the window forward again, so the close is
  // repeated until it stays closed.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The close is sent only while a main window is shown, with half a second for the program
        // to act before the check.
        if (const xcb_window_t shown = x.ShownMainWindow(program.Pid())) x.Close(shown);
        QTest::qWait(500);
        return x.ShownMainWindow(program.Pid()) == XCB_NONE;
      },
      kWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !notifications.Notices().isEmpty(); }, kWaitMs))
      << "closed without a tray and without a word";
  const FakeNotifications::Notice notice = notifications.Notices().first();
  EXPECT_FALSE(notice.summary.isEmpty());
  EXPECT_FALSE(notice.body.isEmpty());
  // Actions alternate key and label: the "default" key first, then a non-empty label for it.
  EXPECT_EQ(notice.actions.value(0), QStringLiteral("default"));
  EXPECT_FALSE(notice.actions.value(1).isEmpty());
  // Still running, and the notice's click opens the window again.
  notifications.Click(1);
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return x.ShownMainWindow(program.Pid()) != XCB_NONE; }, kWaitMs));

  program.Process().write("quit\n");
  ASSERT_TRUE(program.Process().waitForFinished(kWaitMs));
  EXPECT_EQ(program.Process().exitCode(), 0);
}

// Runs on the X server alone: the XEmbed tray needs no session bus.
TEST(InstanceTrayBusTest, AnXEmbedTrayThatStartsLaterDocksTheIconAndItsEndShowsTheWindow) {
  qv::test::OwnXServer server;
  if (!server.Start()) GTEST_SKIP() << "no Xvfb";
  XView x(server.Display());
  ASSERT_FALSE(xcb_connection_has_error(x.Connection()));
  TrayProgram program;
  ASSERT_TRUE(program.Start(server.Display()));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return x.ShownMainWindow(program.Pid()) != XCB_NONE; }, kWaitMs));

  FakeXEmbedTray tray(x);
  // The tray appears only after the window is shown, so the program has to pick up a tray that
  // came later.
  tray.Appear();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tray.DockRequested(); }, kWaitMs))
      << "the icon never asked the tray that came later to dock it";
  // With the tray, closing hides the window to it.
  // A device that arrives late in the start brings the window forward again, so the close is
  // repeated until it stays closed.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        if (const xcb_window_t shown = x.ShownMainWindow(program.Pid())) x.Close(shown);
        QTest::qWait(500);
        return x.ShownMainWindow(program.Pid()) == XCB_NONE;
      },
      kWaitMs));
  // Releasing the selection must make the program show the window hidden to the tray again.
  tray.Disappear();
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return x.ShownMainWindow(program.Pid()) != XCB_NONE; }, kWaitMs))
      << "the window stayed hidden after the tray went away";

  program.Process().write("quit\n");
  ASSERT_TRUE(program.Process().waitForFinished(kWaitMs));
  EXPECT_EQ(program.Process().exitCode(), 0);
}

}  // namespace

#include "tray_bus_test.moc"
