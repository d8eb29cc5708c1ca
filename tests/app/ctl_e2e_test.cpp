// qv5307ctl against the real program with the simulated keyboard, on a private session bus (the
// test's name starts with Instance, so it runs under dbus-run-session): what a user types and
// reads, the exit codes, the events of watch, and the message when the program is not running.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

#include "ctl/ctl_commands.h"

namespace {

// `code` stays -1 when the process does not finish in time, a value no case expects.
struct CtlRun {
  int code = -1;
  QString out;
  QString err;
};

// Runs the built `QV_CTL` binary, by default with this process's environment, and collects its
// exit code and its UTF-8 output after it finishes.
CtlRun Ctl(const QStringList& args,
           const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
  QProcess ctl;
  ctl.setProcessEnvironment(env);
  ctl.start(QStringLiteral(QV_CTL), args);
  CtlRun run;
  // After 30 s without finishing, nothing is read, so the result keeps code -1 and empty output.
  if (!ctl.waitForFinished(30000)) return run;
  run.code = ctl.exitCode();
  run.out = QString::fromUtf8(ctl.readAllStandardOutput());
  run.err = QString::fromUtf8(ctl.readAllStandardError());
  return run;
}

// Checks the not-running message first, then starts the simulated program, runs the cases in order
// against it, then uses stdin commands to drive the events that a running `watch` must print.
TEST(InstanceCtlTest, CommandsWatchAndExitCodesAgainstTheRunningProgram) {
  // Without a session bus neither process can meet the other, so the test is skipped rather than
  // failed.
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
  const QString service = QStringLiteral("org.qv5307.QV5307");
  // An already registered service would answer the not-running check below.
  ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(service));

  CtlRun notRunning = Ctl({QStringLiteral("devices")});
  EXPECT_EQ(notRunning.code, qv::ctl::kExitNotRunning);
  EXPECT_TRUE(notRunning.err.contains(QStringLiteral("QV5307 is not running.")))
      << notRunning.err.toStdString();

  // The XDG data, config and state directories point into this temporary directory, so the program
  // starts with fresh files and leaves none behind.
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("QV5307_SIMULATE"), QStringLiteral("1"));
  env.insert(QStringLiteral("QV5307_QUIT_AFTER_MS"), QStringLiteral("120000"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
  env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
  QProcess program;
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(QV_PROGRAM), {});
  ASSERT_TRUE(program.waitForStarted(10000));

  CtlRun devices;
  // Retries `devices` for up to 30 s until it succeeds and lists the keyboard, since the program
  // needs time after starting before it answers.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        devices = Ctl({QStringLiteral("devices")});
        return devices.code == 0 && devices.out.contains(QStringLiteral("keyboard"));
      },
      30000))
      << devices.out.toStdString() << devices.err.toStdString();
  EXPECT_TRUE(devices.out.startsWith(QStringLiteral("DEVICE    MODEL     LINK      FIRMWARE")));
  // The simulated keyboard reports its link as "cable".
  EXPECT_TRUE(devices.out.contains(QStringLiteral("cable"))) << devices.out.toStdString();

  QProcess watch;
  watch.start(QStringLiteral(QV_CTL), {QStringLiteral("watch")});
  ASSERT_TRUE(watch.waitForStarted(10000));
  // Gives `watch` time to start listening before the cases below select "game"; a
  // `profile-changed` sent before that could be missed.
  QTest::qWait(500);  // listening
  QString events;
  // Appends everything `watch` has printed so far on each poll, so lines seen earlier still count
  // for later checks.
  const auto seen = [&](const QString& line) {
    return QTest::qWaitFor(
        [&] {
          events += QString::fromUtf8(watch.readAllStandardOutput());
          return events.contains(line);
        },
        15000);
  };

  // The file written by the export case and read back by the import case after it.
  const QString exported = home.filePath(QStringLiteral("game.json"));
  struct Case {
    QStringList args;
    int code;
    const char* out;
    const char* err;
  };
  // Order matters: export before import, import before `select game`, and "polling-rate=500" set
  // before `settings --json` reads it back. The numeric codes are ok (0), failed (1) and usage
  // (2).
  const Case cases[] = {
      {{"profile", "list"}, 0, "Profiles of the keyboard:\n* profile1", ""},
      {{"profile", "export", "profile1", exported}, 0, "Exported", ""},
      {{"profile", "export", "profile1", home.filePath(QStringLiteral("gone/game.json"))},
       1,
       "",
       "does not exist"},
      {{"profile", "import", exported}, 0, "Imported as \"game\"", ""},
      {{"profile", "select", "game"}, 0, "", ""},
      {{"profile", "select", "nope"}, 1, "", "no profile named \"nope\""},
      {{"light", "effect", "breathing", "--color", "ff0000", "--brightness", "3"}, 0, "", ""},
      {{"light", "effect", "sparkle"}, 1, "", "its effects are: wave"},
      {{"light", "effect", "wave", "--device", "toaster"}, 1, "", "Unknown device \"toaster\""},
      {{"light", "effect", "wave", "--device", "mouse"}, 1, "", "The mouse is not connected."},
      {{"settings", "set", "polling-rate=300"}, 1, "", "not one of 125, 250, 500 or 1000"},
      {{"settings", "set", "win-lock=maybe"}, 1, "", "\"win-lock\" must be on or off"},
      {{"settings", "set", "polling-rate=500", "win-lock=on"}, 0, "", ""},
      {{"settings", "--json"}, 0, "\"polling-rate\" : 500", ""},
      {{"profile", "bounce"}, 2, "", "unknown profile command"},
  };
  for (const Case& c : cases) {
    const CtlRun run = Ctl(c.args);
    const std::string line = c.args.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(run.code, c.code) << line << ": " << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QString::fromUtf8(c.out)))
        << line << ": " << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.err)))
        << line << ": " << run.err.toStdString();
  }
  // Produced by the earlier "profile select game" case.
  EXPECT_TRUE(seen(QStringLiteral("profile-changed keyboard game\n"))) << events.toStdString();

  // The program reads commands from standard input; "unplug" and "plug" make the simulated
  // keyboard leave and return.
  program.write("unplug\n");
  EXPECT_TRUE(seen(QStringLiteral("device-removed keyboard\n"))) << events.toStdString();
  program.write("plug\n");
  EXPECT_TRUE(seen(QStringLiteral("device-added keyboard\n"))) << events.toStdString();

  // After the program quits, `watch` must end on its own with `kExitNotRunning` and "QV5307
  // ended".
  program.write("quit\n");
  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitCode(), 0);
  ASSERT_TRUE(watch.waitForFinished(15000));
  EXPECT_EQ(watch.exitCode(), qv::ctl::kExitNotRunning);
  EXPECT_TRUE(
      QString::fromUtf8(watch.readAllStandardError()).contains(QStringLiteral("QV5307 ended")));
}

// A session bus that takes connections and never answers (a hung or hostile bus): qv5307ctl
// says so within seconds, and the program starts without the bus and ends when told.
TEST(InstanceCtlTest, ABusThatNeverAnswersIsToldNotWaitedFor) {
  // Stands up a fake session bus that never answers and checks that the command gives up within 15
  // s and that the program still ends by itself.
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QByteArray path = home.filePath(QStringLiteral("silent-bus")).toLocal8Bit();
  // The socket listens but `accept` is never called, so connections wait in the backlog of 16 and
  // receive no byte.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  // Copies at most one byte less than the field; the `{}` initialisation leaves that last byte
  // zero.
  std::strncpy(where.sun_path, path.constData(), sizeof where.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
  ASSERT_EQ(::listen(fd, 16), 0);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Both the command and the program below connect to the silent socket as their session bus.
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
             QStringLiteral("unix:path=") + QString::fromLocal8Bit(path));

  // The elapsed time shows the command gives up on its own, well before `Ctl`'s 30 s limit.
  QElapsedTimer clock;
  clock.start();
  const CtlRun run = Ctl({QStringLiteral("devices")}, env);
  EXPECT_LT(clock.elapsed(), 15000);
  EXPECT_EQ(run.code, qv::ctl::kExitNotRunning);
  EXPECT_TRUE(run.err.contains(QStringLiteral("accepts connections but does not answer")))
      << run.err.toStdString();

  // Same simulated setup as the first test, with a 3000 ms value for `QV5307_QUIT_AFTER_MS` and
  // the runtime directory also inside the temporary directory.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("QV5307_SIMULATE"), QStringLiteral("1"));
  env.insert(QStringLiteral("QV5307_QUIT_AFTER_MS"), QStringLiteral("3000"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
  env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
  QProcess program;
  program.setProcessEnvironment(env);
  clock.restart();
  program.start(QStringLiteral(QV_PROGRAM), {});
  ASSERT_TRUE(program.waitForStarted(10000));
  // Kills the program if it has not ended within 40 s, so a hang fails the test instead of leaving
  // a process running.
  const bool ended = program.waitForFinished(40000);
  if (!ended) program.kill();
  EXPECT_TRUE(ended) << "the program hung on the silent bus";
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
  ::close(fd);
}

}  // namespace
