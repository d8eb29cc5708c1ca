// The real program under a desktop panel's tray: an X server of its own (Xvfb) and a fake
// StatusNotifierWatcher on the private session bus (the test's name starts with Instance, so it
// runs under dbus-run-session). Qt's tray icon then talks to the bus before the window exists;
// every method of docs/dbus.md must still be exported with its documented signature, and
// qv5307ctl's rules commands must work.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <memory>

#include "own_x_server.h"

namespace {

constexpr int kWaitMs = 30000;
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
  ~FakeTrayWatcher() override { Disappear(); }
  bool Appear() {
    connection_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName));
    return connection_->isConnected() &&
           connection_->registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                       QDBusConnection::ExportAllContents) &&
           connection_->registerService(kWatcherName);
  }
  void Disappear() {
    if (!connection_) return;
    connection_.reset();
    QDBusConnection::disconnectFromBus(kConnectionName);
    items_.clear();
  }
  bool HostRegistered() const { return true; }
  int ProtocolVersion() const { return 0; }
  QStringList Items() const { return items_; }

 public Q_SLOTS:
  void RegisterStatusNotifierItem(const QString& item) {
    items_ << item;
    Q_EMIT StatusNotifierItemRegistered(item);
  }
  void RegisterStatusNotifierHost(const QString&) {}

 Q_SIGNALS:
  void StatusNotifierItemRegistered(const QString& item);
  void StatusNotifierHostRegistered();

 private:
  static inline const QString kConnectionName = QStringLiteral("qv_fake_tray_watcher");
  std::unique_ptr<QDBusConnection> connection_;
  QStringList items_;
};

struct Signature {
  QString in;
  QString out;
  bool operator==(const Signature&) const = default;
};

// "### SetAppRules(s device, aas rules, s default)" and "### ListProfiles(s device) → (as names,
// i selected)": the D-Bus types are the first word of each comma-separated part.
QMap<QString, Signature> DocumentedMethods() {
  QFile file(QStringLiteral(QV_SOURCE_DIR "/docs/dbus.md"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QString text = QString::fromUtf8(file.readAll());
  static const QRegularExpression heading(
      QStringLiteral(R"(^### (\w+)\(([^)]*)\)(?:\s*→\s*\(?([^)\n]*)\)?)?\s*$)"),
      QRegularExpression::MultilineOption);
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
    methods.insert(m.captured(1), {types(m.captured(2)), types(m.captured(3))});
  }
  return methods;
}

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
      inInterface = attr("name") == interface;
    } else if (inInterface && reader.isStartElement() && reader.name() == QLatin1String("method")) {
      method = attr("name");
      methods.insert(method, {});
    } else if (inInterface && reader.isEndElement() && reader.name() == QLatin1String("method")) {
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
  int code = -1;
  QString out;
  QString err;
};

CtlRun Ctl(const QStringList& args) {
  QProcess ctl;
  ctl.start(QStringLiteral(QV_CTL), args);
  CtlRun run;
  if (!ctl.waitForFinished(kWaitMs)) return run;
  run.code = ctl.exitCode();
  run.out = QString::fromUtf8(ctl.readAllStandardOutput());
  run.err = QString::fromUtf8(ctl.readAllStandardError());
  return run;
}

TEST(InstanceTrayBusTest, EveryDocumentedMethodIsExportedWithAStatusNotifierTray) {
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
  qv::test::OwnXServer x;
  if (!x.Start()) GTEST_SKIP() << "no Xvfb";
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
  const QDBusMessage reply = QDBusConnection::sessionBus().call(introspect, QDBus::Block, kWaitMs);
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  const QMap<QString, Signature> exported = ExportedMethods(
      reply.arguments().value(0).toString(), QStringLiteral("org.qv5307.QV5307.Control1"));
  const QMap<QString, Signature> documented = DocumentedMethods();
  ASSERT_GE(documented.size(), 14) << "docs/dbus.md's method headings were not read";
  for (auto it = documented.cbegin(); it != documented.cend(); ++it) {
    if (!exported.contains(it.key())) {
      ADD_FAILURE() << it.key().toStdString() << " is not exported";
      continue;
    }
    const Signature& got = exported[it.key()];
    EXPECT_EQ(got.in, it.value().in) << it.key().toStdString();
    EXPECT_EQ(got.out, it.value().out) << it.key().toStdString();
  }

  const CtlRun set =
      Ctl({QStringLiteral("rules"), QStringLiteral("set"), QStringLiteral("game=profile1"),
           QStringLiteral("--default"), QStringLiteral("profile1")});
  EXPECT_EQ(set.code, 0) << set.err.toStdString();
  const CtlRun clear = Ctl({QStringLiteral("rules"), QStringLiteral("clear")});
  EXPECT_EQ(clear.code, 0) << clear.err.toStdString();

  program.write("quit\n");
  ASSERT_TRUE(program.waitForFinished(kWaitMs));
  EXPECT_EQ(program.exitCode(), 0);
}

}  // namespace

#include "tray_bus_test.moc"
