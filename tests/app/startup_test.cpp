// Start-up pieces: the private fonts, the message bus, and the single instance with its
// hand-over, checked by starting the built program (the Instance* tests run inside their own
// session bus, see CMakeLists.txt).
#include <gtest/gtest.h>
#include <signal.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>
#include <mutex>

#include "own_x_server.h"
#include "platform/qt/message_bus.h"
#include "platform/registered_messages.h"
#include "ui/app_fonts.h"
#include "ui/font_table.h"

namespace qv::ui {
namespace {

// Builds a throwaway install folder with a Font subfolder and checks that AppFonts registers
// nothing until asked. The entries come from AppFonts, not from the folder listing: four entries
// are indexed while only three files are written. The checks use indices 0 to 3 as the simplified
// Chinese face, the broken file, an entry whose family is Noto Sans Thai, and the CJK collection.
TEST(AppFontsTest, RegisteredOnlyWhenAskedForAndMissingFromTheSystem) {
  const QString sample = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  // Every valid file here is a copy of the same sample bytes under another name, so registration
  // succeeds whatever family the file name suggests.
  if (!QFile::exists(sample)) GTEST_SKIP() << "no sample font installed";
  QTemporaryDir install;
  ASSERT_TRUE(install.isValid());
  ASSERT_TRUE(QDir(install.path()).mkdir(QStringLiteral("Font")));
  ASSERT_TRUE(QFile::copy(sample, install.filePath(QStringLiteral("Font/Simplified_Chinese.ttf"))));
  ASSERT_TRUE(
      QFile::copy(sample, install.filePath(QStringLiteral("Font/NotoSansCJKtc-Regular.otf"))));
  // The file holds plain text, so registering it has to fail; later checks expect it to be marked
  // tried with id -1.
  QFile broken(install.filePath(QStringLiteral("Font/Corvella-Regular.otf")));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not a font");
  broken.close();
  // These are read before AppFonts registers anything, so they reflect only the system's own fonts
  // and not the copies this test is about to add.
  const bool systemHasCjk = QFontDatabase::hasFamily(QStringLiteral("Noto Sans CJK SC")) ||
                            QFontDatabase::hasFamily(QStringLiteral("Noto Sans CJK TC"));
  const bool systemHasThai = QFontDatabase::hasFamily(QStringLiteral("Noto Sans Thai"));

  AppFonts fonts;
  fonts.SetFolder(install.path());
  // A reference into AppFonts' list, so the checks below see the tried flags and ids it updates
  // later.
  const auto& loaded = fonts.Fonts();
  // Nothing at the start, nor for a family no private font provides.
  EXPECT_EQ(fonts.Provide({QStringLiteral("Noto Sans")}), 0);
  // No entry may have been attempted yet, including the broken one.
  for (const FontResource& font : loaded) {
    EXPECT_FALSE(font.tried) << font.relativePath.toStdString();
  }

  // The font table asking for the simplified Chinese face registers the file that provides it,
  // by its path; the CJK collection only where the system has none of its families.
  InstalledFamily(QStringLiteral("汉仪菱心体简"));
  // The requested face's file got a real database id. The collection gets one exactly when the
  // system has neither Noto Sans CJK SC nor TC. Entries 1 and 2 stay untouched because the request
  // did not involve them.
  ASSERT_GE(loaded[0].id, 0);
  EXPECT_EQ(loaded[3].id >= 0, !systemHasCjk);
  EXPECT_FALSE(loaded[1].tried);
  EXPECT_FALSE(loaded[2].tried);

  // The rest after the first picture: the broken file is skipped, and tried only once; a font
  // whose family the system has is left to the system.
  EXPECT_EQ(fonts.LoadRemaining(), 0);
  EXPECT_TRUE(loaded[1].tried);
  EXPECT_EQ(loaded[1].id, -1);
  EXPECT_EQ(loaded[2].tried, !systemHasThai);
  EXPECT_EQ(fonts.LoadRemaining(), 0);

  // The id is kept before Unload, which resets the entry to -1. Querying Qt's database with the
  // old id afterwards proves the font was really removed, not just forgotten.
  const int id = loaded[0].id;
  EXPECT_FALSE(QFontDatabase::applicationFontFamilies(id).isEmpty());
  fonts.Unload();
  EXPECT_EQ(fonts.Fonts()[0].id, -1);
  EXPECT_TRUE(QFontDatabase::applicationFontFamilies(id).isEmpty());
  // Once unloaded, the table asks nobody.
  InstalledFamily(QStringLiteral("汉仪菱心体简"));
  // After Unload, a new request from the font table must not register the file again.
  EXPECT_EQ(fonts.Fonts()[0].id, -1);
}

// Each test that needs the bus skips through this when the test process has no session bus
// connection.
bool HaveSessionBus() {
  return QDBusConnection::sessionBus().isConnected();
}

// Every started program gets this base environment: the offscreen platform, so no display is
// needed, and traces on, because most checks search its standard error. The quit delay is long.
// Tests that wait for the program to end by itself without a bus shorten it to 1500 or 2500.
QProcessEnvironment ProgramEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("QV5307_QUIT_AFTER_MS"), QStringLiteral("60000"));
  env.insert(QStringLiteral("QV5307_DEBUG"), QStringLiteral("1"));  // the checks read the traces
  // These starts are about the instance; the audio capture program has tests of its own.
  env.insert(QStringLiteral("QV5307_AUDIO_RECORD"), QStringLiteral("none"));
  return env;
}

// Asks the bus daemon whether any client holds the service name. The tests use it both as a
// precondition that no earlier run left an owner and as the sign that a started program has
// claimed the instance.
bool ServiceOwned() {
  return QDBusConnection::sessionBus().interface()->isServiceRegistered(
      QString::fromLatin1(MessageBus::kServiceName));
}

// The first program is told to end once it receives the instance message. The second, started as a
// launcher would start it, must hand over and end with 0 without building a window. The first must
// log the message and the activation proof, then end and free the name.
TEST(InstanceTest, SecondStartHandsOverToTheRunningOneAndEndsWithZero) {
  if (!HaveSessionBus()) GTEST_SKIP() << "no session bus; run under dbus-run-session";
  ASSERT_FALSE(ServiceOwned());
  QProcess first;
  QProcessEnvironment env = ProgramEnvironment();
  env.insert(QStringLiteral("QV5307_QUIT_ON_INSTANCE"), QStringLiteral("1"));
  first.setProcessEnvironment(env);
  // QV_PROGRAM must be a string literal supplied by the build, since it sits inside
  // QStringLiteral.
  first.start(QStringLiteral(QV_PROGRAM), {});
  ASSERT_TRUE(first.waitForStarted(10000));
  // The test waits for the name to be owned, not only for the process to exist. A second start
  // before that would find no owner to hand over to.
  ASSERT_TRUE(QTest::qWaitFor(ServiceOwned, 30000)) << first.readAllStandardError().toStdString();

  // As a launcher starts it, with the proof of the user's click for the running one.
  QProcessEnvironment secondEnv = ProgramEnvironment();
  secondEnv.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("token-4711"));
  secondEnv.insert(QStringLiteral("DESKTOP_STARTUP_ID"), QStringLiteral("launcher-3_TIME8675"));
  QProcess second;
  second.setProcessEnvironment(secondEnv);
  second.start(QStringLiteral(QV_PROGRAM), {});
  // Nothing stops the second program, so it has to end by itself within the 30 seconds.
  ASSERT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  const QString secondLog = QString::fromUtf8(second.readAllStandardError());
  // The absence of the InitWindow trace shows the second start never got as far as its window.
  EXPECT_FALSE(secondLog.contains(QStringLiteral("InitWindow"))) << secondLog.toStdString();

  // The first one took the instance message (wParam 0, lParam 1) and, as told, ended.
  ASSERT_TRUE(first.waitForFinished(30000));
  EXPECT_EQ(first.exitCode(), 0);
  const QString firstLog = QString::fromUtf8(first.readAllStandardError());
  // The expected trace is assembled from the instance message's numeric id with asprintf, so it
  // follows that id's value. The existing comment gives the 0 and 1 it carries.
  const QString trace = QString::asprintf("软件标示 %d，0d1d", static_cast<int>(UWM_INSTANCE_MSG));
  EXPECT_TRUE(firstLog.contains(trace)) << firstLog.toStdString();
  EXPECT_TRUE(firstLog.contains(
      QStringLiteral("bringing forward with activation token \"token-4711\" and startup id "
                     "\"launcher-3_TIME8675\"")))
      << firstLog.toStdString();
  // Once the first program has ended, the name must be free again for the tests that follow.
  EXPECT_FALSE(ServiceOwned());
}

// A running instance from before Activate existed: it knows Deliver alone. Answers from a
// thread of its own, since the hand-over blocks this one.
class OlderInstance : public QDBusVirtualObject {
 public:
  // Records every call's member name under the lock. Anything other than Deliver gets an
  // UnknownMethod error reply, which is how Activate fails here. Deliver's arguments are stored
  // and answered with an empty reply. Returning true in both cases marks the message as handled.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(message.member());
    if (message.member() != QLatin1String("Deliver")) {
      connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
      return true;
    }
    delivered_ = message.arguments();
    connection.send(message.createReply());
    return true;
  }
  // An empty description is enough, since the tests never introspect this object.
  QString introspect(const QString&) const override { return {}; }

  // Copies under the lock, because the handler runs on the worker thread while the test thread
  // reads.
  QStringList Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  QVariantList Delivered() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delivered_;
  }

 private:
  // Mutable so that the const getters can lock it.
  mutable std::mutex mutex_;
  QStringList calls_;
  QVariantList delivered_;
};

// Stands up a peer that owns the service name but answers only Deliver. It then checks that
// HandOver tries Activate first, gets the error, and falls back to Deliver with the instance
// message.
TEST(InstanceTest, HandOverToAnOlderInstanceFallsBackOnDeliver) {
  if (!HaveSessionBus()) GTEST_SKIP() << "no session bus; run under dbus-run-session";
  ASSERT_FALSE(ServiceOwned());
  QThread thread;
  thread.start();
  auto older = std::make_unique<OlderInstance>();
  // Moving the object to the started thread puts its message handling there. The existing comment
  // says why the test thread cannot do it.
  older->moveToThread(&thread);
  // A separately named connection makes the peer a distinct bus client from the MessageBus under
  // test, so the call travels through the daemon to a different owner.
  QDBusConnection peer =
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("qv_older"));
  ASSERT_TRUE(peer.isConnected());
  ASSERT_TRUE(
      peer.registerVirtualObject(QString::fromLatin1(MessageBus::kObjectPath), older.get()));
  ASSERT_TRUE(peer.registerService(QString::fromLatin1(MessageBus::kServiceName)));

  MessageBus bus;
  EXPECT_EQ(bus.HandOver(QStringLiteral("token"), QStringLiteral("id_TIME1"), 10000),
            MessageBus::HandOverResult::kDelivered);
  EXPECT_EQ(older->Calls(), (QStringList{QStringLiteral("Activate"), QStringLiteral("Deliver")}));
  // Deliver carries a string and the two numbers 0 and 1, the same wParam and lParam the instance
  // message shows elsewhere in this file.
  EXPECT_EQ(older->Delivered(),
            (QVariantList{QStringLiteral("QV5307"), qlonglong{0}, qlonglong{1}}));

  // The name and object are released and the connection closed before the thread stops. Later
  // tests assert that the name is unowned.
  peer.unregisterService(QString::fromLatin1(MessageBus::kServiceName));
  peer.unregisterObject(QString::fromLatin1(MessageBus::kObjectPath));
  QDBusConnection::disconnectFromBus(QStringLiteral("qv_older"));
  thread.quit();
  thread.wait();
}

// The bus under test owns the name itself, and a second connection in the same process calls
// Activate with a token and a startup id. The slots record arrival order: the proof must come
// before the instance message with 0 and 1.
TEST(InstanceTest, ActivateCarriesTheProofBeforeTheInstanceMessage) {
  if (!HaveSessionBus()) GTEST_SKIP() << "no session bus; run under dbus-run-session";
  MessageBus bus;
  ASSERT_EQ(bus.ClaimInstance(), MessageBus::ClaimResult::kOwned);
  QStringList order;
  QObject::connect(&bus, &MessageBus::ActivationArrived,
                   [&order](const QString& token, const QString& startupId) {
                     order << QStringLiteral("proof ") + token + QLatin1Char(' ') + startupId;
                   });
  QObject::connect(&bus, &MessageBus::MessageArrived, [&order](quint32 id, qint64 w, qint64 l) {
    // The id is reduced to 1 or 0 so the expected string does not depend on the id's numeric
    // value.
    order << QString::asprintf("message %d %lld %lld", id == UWM_INSTANCE_MSG ? 1 : 0,
                               static_cast<long long>(w), static_cast<long long>(l));
  });
  QDBusConnection other =
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("qv_second"));
  ASSERT_TRUE(other.isConnected());
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(MessageBus::kServiceName), QString::fromLatin1(MessageBus::kObjectPath),
      QString::fromLatin1(MessageBus::kInterface), QStringLiteral("Activate"));
  call << QStringLiteral("tok") << QStringLiteral("sid_TIME3");
  // send does not wait for a reply. qWaitFor keeps the event loop running, which lets the bus in
  // this same process receive and dispatch the call.
  ASSERT_TRUE(other.send(call));
  ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() >= 2; }, 10000));
  EXPECT_EQ(order,
            (QStringList{QStringLiteral("proof tok sid_TIME3"), QStringLiteral("message 1 0 1")}));
  // Releasing matters because other tests assert that no one owns the name.
  bus.ReleaseInstance();
  QDBusConnection::disconnectFromBus(QStringLiteral("qv_second"));
}

// The bus address points at a socket that cannot exist, so connecting fails. The program must
// report that, still reach its window, and end by itself with code 0.
TEST(InstanceTest, StartsWithoutASessionBus) {
  QProcess program;
  QProcessEnvironment env = ProgramEnvironment();
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
             QStringLiteral("unix:path=/nonexistent/qv5307-test-bus"));
  env.insert(QStringLiteral("QV5307_QUIT_AFTER_MS"), QStringLiteral("1500"));
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(QV_PROGRAM), {});
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  const QString log = QString::fromUtf8(program.readAllStandardError());
  EXPECT_TRUE(log.contains(QStringLiteral("no D-Bus session bus"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("InitWindow"))) << log.toStdString();
}

// Runs the same simulated, bus-less start twice with one temporary home, first with the debug
// variable removed and then with it set. The first run's standard error must hold none of the
// program's own trace markers, and the second must hold the command trace.
TEST(InstanceTest, TracesStayQuietUnlessAskedFor) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const auto run = [&home](bool debug) {
    QProcess program;
    QProcessEnvironment env = ProgramEnvironment();
    // The variable is removed rather than given another value, so this run covers its complete
    // absence.
    if (!debug) env.remove(QStringLiteral("QV5307_DEBUG"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=/nonexistent/qv5307-test-bus"));
    // The data, config and state folders are pointed into the temporary home, so the runs write
    // nothing into the user's real folders.
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("QV5307_SIMULATE"), QStringLiteral("1"));
    env.insert(QStringLiteral("QV5307_QUIT_AFTER_MS"), QStringLiteral("2500"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(QV_PROGRAM), {});
    EXPECT_TRUE(program.waitForFinished(60000));
    return QString::fromUtf8(program.readAllStandardError());
  };
  // Nothing of ours (the platform plugin may still say something of its own).
  const QString quiet = run(false);
  // The marker texts are compared as UTF-8 exactly as the program prints them.
  for (const char* ours : {"命令", "返回", "软件标示", "InitWindow", "simulated keyboard"}) {
    EXPECT_FALSE(quiet.contains(QString::fromUtf8(ours))) << ours << " in\n" << quiet.toStdString();
  }
  const QString traced = run(true);
  EXPECT_TRUE(traced.contains(QStringLiteral("命令"))) << traced.toStdString();
}

// With no owner of the name, HandOver with its default arguments must report kOwnerGone rather
// than delivering anything.
TEST(InstanceTest, HandOverWithoutARunningInstanceReportsTheOwnerGone) {
  if (!HaveSessionBus()) GTEST_SKIP() << "no session bus; run under dbus-run-session";
  ASSERT_FALSE(ServiceOwned());
  MessageBus bus;
  EXPECT_EQ(bus.HandOver(), MessageBus::HandOverResult::kOwnerGone);
}

// Posts a broadcast of our own, then has another connection emit a Message signal from a different
// path, naming its message by a string. Exactly one arrival is expected: the foreign signal,
// mapped to UWM_LIGHT_CONTROL_MSG with 1 and 0. Our own broadcast must not come back.
TEST(InstanceTest, BroadcastsFromOtherProgramsArriveByIdAndOurOwnDoNot) {
  if (!HaveSessionBus()) GTEST_SKIP() << "no session bus; run under dbus-run-session";
  MessageBus bus;
  ASSERT_EQ(bus.ClaimInstance(), MessageBus::ClaimResult::kOwned);
  struct Arrival {
    quint32 id;
    qint64 wParam;
    qint64 lParam;
  };
  std::vector<Arrival> arrived;
  QObject::connect(&bus, &MessageBus::MessageArrived, [&arrived](quint32 id, qint64 w, qint64 l) {
    arrived.push_back({id, w, l});
  });

  ASSERT_TRUE(bus.PostBroadcast(QStringLiteral("Game_Start"), 1, 2));
  QDBusConnection other =
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("qv_other"));
  ASSERT_TRUE(other.isConnected());
  QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/elsewhere"),
                                                   QString::fromLatin1(MessageBus::kInterface),
                                                   QStringLiteral("Message"));
  signal << QStringLiteral("{4695579F-999A-41d4-9FAF-EFFCE93EBF17}") << qlonglong{1}
         << qlonglong{0};
  ASSERT_TRUE(other.send(signal));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !arrived.empty(); }, 10000));
  QTest::qWait(200);  // our own broadcast, were it delivered, would be in by now
  // Exactly one entry is required, so a delivered copy of our own Game_Start broadcast fails the
  // test.
  ASSERT_EQ(arrived.size(), 1u);
  EXPECT_EQ(arrived[0].id, UWM_LIGHT_CONTROL_MSG);
  EXPECT_EQ(arrived[0].wParam, 1);
  EXPECT_EQ(arrived[0].lParam, 0);

  bus.ReleaseInstance();
  QDBusConnection::disconnectFromBus(QStringLiteral("qv_other"));
}

// Another connection calls CopyData with the number 7, kind 2 and three bytes. The slot ignores
// the first value and the checks compare only the kind and the exact bytes.
TEST(InstanceTest, CopyDataCallsArriveWithTheirKindAndBytes) {
  if (!HaveSessionBus()) GTEST_SKIP() << "no session bus; run under dbus-run-session";
  MessageBus bus;
  ASSERT_EQ(bus.ClaimInstance(), MessageBus::ClaimResult::kOwned);
  std::vector<std::pair<int, QByteArray>> arrived;
  QObject::connect(
      &bus, &MessageBus::CopyDataArrived,
      [&arrived](qint64, int kind, const QByteArray& data) { arrived.emplace_back(kind, data); });
  QDBusConnection other =
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("qv_capture"));
  ASSERT_TRUE(other.isConnected());
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(MessageBus::kServiceName), QString::fromLatin1(MessageBus::kObjectPath),
      QString::fromLatin1(MessageBus::kInterface), QStringLiteral("CopyData"));
  call << qlonglong{7} << 2 << QByteArray("\x01\x02\x03", 3);
  ASSERT_TRUE(other.send(call));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !arrived.empty(); }, 10000));
  EXPECT_EQ(arrived[0].first, 2);
  EXPECT_EQ(arrived[0].second, QByteArray("\x01\x02\x03", 3));
  bus.ReleaseInstance();
  QDBusConnection::disconnectFromBus(QStringLiteral("qv_capture"));
}

// ---- ending: signals, a second start without a bus, no display ------------------------------

// A simulated start without a session bus, with its own folders and runtime folder.
QProcessEnvironment BusLessEnvironment(const QTemporaryDir& home) {
  // Besides the bus-less address and simulation, the runtime folder is also set to the temporary
  // home. Two starts given the same home therefore share one runtime folder.
  QProcessEnvironment env = ProgramEnvironment();
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
             QStringLiteral("unix:path=/nonexistent/qv5307-test-bus"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
  env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
  env.insert(QStringLiteral("QV5307_SIMULATE"), QStringLiteral("1"));
  return env;
}

// readAllStandardError drains what has arrived, so each poll appends to the caller's log. Later
// checks then still see lines read while waiting. The wait gives up after 30 seconds.
bool WaitForLog(QProcess& program, QString& log, const QString& text) {
  return QTest::qWaitFor(
      [&] {
        log += QString::fromUtf8(program.readAllStandardError());
        return log.contains(text);
      },
      30000);
}

// Each signal gets a fresh home and process. The signal is sent only after the InitWindow trace,
// so it lands on a fully started program. For SIGTERM on Linux the expected line is "ending on
// signal 15".
TEST(ProgramEndTest, TermIntAndHupEndThroughTheNormalShutdown) {
  for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess program;
    program.setProcessEnvironment(BusLessEnvironment(home));
    program.start(QStringLiteral(QV_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    QString log;
    ASSERT_TRUE(WaitForLog(program, log, QStringLiteral("InitWindow"))) << log.toStdString();
    ::kill(static_cast<pid_t>(program.processId()), signalNumber);
    ASSERT_TRUE(program.waitForFinished(30000)) << signalNumber;
    // Whatever the program wrote after the wait ended is read here, so the shutdown traces are
    // included.
    log += QString::fromUtf8(program.readAllStandardError());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << signalNumber;
    EXPECT_EQ(program.exitCode(), 0) << signalNumber;
    EXPECT_TRUE(log.contains(QStringLiteral("ending on signal %1").arg(signalNumber)))
        << log.toStdString();
    // The device workers were stopped, as on the tray's exit.
    EXPECT_TRUE(log.contains(QString::fromUtf8("抓取设备线程设定退出"))) << log.toStdString();
  }
}

// Drives the simulator through the program's standard input: a tap of 30, then quit. The program
// must leave through the same shutdown path as the signals, stopping the device worker.
TEST(ProgramEndTest, QuitOnTheSimulatorInputEndsThroughTheNormalShutdown) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcess program;
  program.setProcessEnvironment(BusLessEnvironment(home));
  program.start(QStringLiteral(QV_PROGRAM), {});
  ASSERT_TRUE(program.waitForStarted(10000));
  QString log;
  ASSERT_TRUE(WaitForLog(program, log, QStringLiteral("InitWindow"))) << log.toStdString();
  program.write("tap 30\nquit\n");
  ASSERT_TRUE(program.waitForFinished(30000));
  log += QString::fromUtf8(program.readAllStandardError());
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_TRUE(log.contains(QStringLiteral("ending on the simulator's quit"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QString::fromUtf8("抓取设备线程设定退出"))) << log.toStdString();
}

// Both starts share one home and therefore one runtime folder. The second must report "already
// running" and end with 0 without a window, while the first keeps running until SIGTERM ends it.
TEST(ProgramEndTest, WithoutABusASecondStartEndsAndTheFirstGoesOn) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcess first;
  first.setProcessEnvironment(BusLessEnvironment(home));
  first.start(QStringLiteral(QV_PROGRAM), {});
  ASSERT_TRUE(first.waitForStarted(10000));
  QString firstLog;
  ASSERT_TRUE(WaitForLog(first, firstLog, QStringLiteral("InitWindow"))) << firstLog.toStdString();

  QProcess second;
  second.setProcessEnvironment(BusLessEnvironment(home));
  second.start(QStringLiteral(QV_PROGRAM), {});
  ASSERT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(second.exitCode(), 0);
  const QString secondLog = QString::fromUtf8(second.readAllStandardError());
  EXPECT_TRUE(secondLog.contains(QStringLiteral("already running"))) << secondLog.toStdString();
  EXPECT_FALSE(secondLog.contains(QStringLiteral("InitWindow"))) << secondLog.toStdString();
  EXPECT_EQ(first.state(), QProcess::Running);

  ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
  ASSERT_TRUE(first.waitForFinished(30000));
  EXPECT_EQ(first.exitCode(), 0);
}

// With the platform, X and Wayland variables all removed, the program must end normally with code
// 1. trimmed drops the final newline, so any remaining newline means more than one line was
// printed.
TEST(ProgramEndTest, NoDisplayIsOneLineAndAFailureCode) {
  QProcessEnvironment env = ProgramEnvironment();
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    env.remove(QString::fromLatin1(name));
  }
  QProcess program;
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(QV_PROGRAM), {});
  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "no abort";
  EXPECT_EQ(program.exitCode(), 1);
  const QString log = QString::fromUtf8(program.readAllStandardError()).trimmed();
  EXPECT_TRUE(log.contains(QStringLiteral("needs a graphical session"))) << log.toStdString();
  EXPECT_FALSE(log.contains(QLatin1Char('\n'))) << log.toStdString();
}

// The libraries the program opens on demand (sound mixer, input nodes, X input, the SVG engine,
// network and crypto) stay out of a start without devices, once its window is up and settled.
TEST(ProgramStartTest, OnDemandLibrariesStayUnmappedAfterAStartWithoutDevices) {
  // Simulation is removed, so this is a real start with no devices present.
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcess program;
  QProcessEnvironment env = BusLessEnvironment(home);
  env.remove(QStringLiteral("QV5307_SIMULATE"));
  // On an X server of its own where there is one, as a plain X11 session: the desktop's settings
  // would go through libX11 and libXi there, and are not needed until a keyboard arrives.
  test::OwnXServer x;
  // When Start fails, the program stays on the offscreen platform from ProgramEnvironment. When it
  // succeeds, the desktop variables are dropped so the session looks like plain X11.
  if (x.Start()) {
    env.insert(QStringLiteral("DISPLAY"), x.Display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (const char* name : {"WAYLAND_DISPLAY", "SWAYSOCK", "XDG_CURRENT_DESKTOP"}) {
      env.remove(QString::fromLatin1(name));
    }
  }
  env.insert(QStringLiteral("QV5307_REPORT_STARTUP"), QStringLiteral("1"));
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(QV_PROGRAM), {});
  ASSERT_TRUE(program.waitForStarted(10000));
  QString out;
  // The startup report is written to standard output, not standard error, so that is the stream
  // polled for "first-window".
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        out += QString::fromUtf8(program.readAllStandardOutput());
        return out.contains(QStringLiteral("first-window"));
      },
      30000))
      << out.toStdString();
  QTest::qWait(1500);  // what the start leaves until after the first picture
  // Reads the live process's memory map. Each name starts with a slash so it matches a file name
  // in a mapped path, not a longer name that merely ends with it.
  QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
  ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
  const QString mapped = QString::fromUtf8(maps.readAll());
  for (const char* library : {"/libasound.so", "/libevdev.so", "/libQt6Svg.so", "/libqsvgicon.so",
                              "/libcurl.so", "/libcrypto.so", "/libXi.so"}) {
    EXPECT_FALSE(mapped.contains(QLatin1String(library))) << library;
  }
  // terminate sends SIGTERM, the same path the signal tests check.
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(30000));
}

}  // namespace
}  // namespace qv::ui
