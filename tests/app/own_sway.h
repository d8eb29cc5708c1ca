// A wlroots compositor (sway) for one test alone: headless, drawn in memory, with a runtime
// folder of its own, so its Wayland socket, its command socket and its Xwayland display are the
// test's. sway refuses to run as root: under root it runs as "nobody" (its folder theirs).
#pragma once

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

namespace qv::test {

class OwnSway {
 public:
  // `xwayland`: whether X11 programs get an X server (Xwayland) beside it.
  bool Start(bool xwayland = false, const QString& extraConfig = {}) {
    const QString sway = QStandardPaths::findExecutable(QStringLiteral("sway"));
    if (sway.isEmpty() || !dir_.isValid()) return false;
    runtime_ = dir_.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime_);
    QFile::setPermissions(runtime_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString config = dir_.filePath(QStringLiteral("config"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(QStringLiteral("xwayland %1\n"
                              "output HEADLESS-1 resolution 1600x1000\n"
                              "default_border none\n"
                              "exec sh -c '%4echo \"$DISPLAY\" > %2/display'\n%3\n")
                   .arg(xwayland ? QStringLiteral("enable") : QStringLiteral("disable"), runtime_,
                        extraConfig,
                        // Xwayland lets in its own user only; the test, as root, is another.
                        ::geteuid() == 0 && xwayland
                            ? QStringLiteral("xhost +si:localuser:root >/dev/null; ")
                            : QString())
                   .toUtf8());
    file.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
    env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), dir_.path());
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.setStandardOutputFile(QProcess::nullDevice());
    if (::geteuid() == 0) {
      // The folders and the config are theirs to read and write.
      for (const QString& path : {dir_.path(), runtime_, config}) {
        if (::chown(QFile::encodeName(path).constData(), 65534, 65534) != 0) return false;
      }
      process_.start(QStringLiteral("setpriv"),
                     {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                      QStringLiteral("--clear-groups"), sway, QStringLiteral("-c"), config});
    } else {
      process_.start(sway, {QStringLiteral("-c"), config});
    }
    if (!process_.waitForStarted(5000)) return false;
    if (!QTest::qWaitFor([&] { return !IpcSocket().isEmpty() && QFile::exists(Socket()); },
                         10000)) {
      return false;
    }
    if (xwayland && !QTest::qWaitFor([&] { return !XDisplay().isEmpty(); }, 10000)) {
      return false;
    }
    return process_.state() == QProcess::Running;
  }
  ~OwnSway() {
    for (QProcess* client : clients_) {
      client->kill();
      client->waitForFinished(3000);
      delete client;
    }
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
  }

  QString Runtime() const { return runtime_; }
  // The Wayland socket, as an absolute path (WAYLAND_DISPLAY takes one).
  QString Socket() const { return runtime_ + QStringLiteral("/wayland-1"); }
  QString IpcSocket() const {
    const QStringList found =
        QDir(runtime_).entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
    return found.isEmpty() ? QString() : runtime_ + QLatin1Char('/') + found.first();
  }
  // Xwayland's display (":1"), once it runs.
  QString XDisplay() const {
    QFile file(runtime_ + QStringLiteral("/display"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).trimmed();
  }

  // A sway command; true when sway did it.
  bool Command(const QString& command) {
    QProcess msg;
    msg.start(QStringLiteral("swaymsg"), {QStringLiteral("-s"), IpcSocket(), command});
    if (!msg.waitForFinished(5000)) return false;
    return msg.exitStatus() == QProcess::NormalExit && msg.exitCode() == 0;
  }

  // Starts a program as a client of the compositor (its environment points at it); it ends
  // with the compositor.
  bool Launch(const QString& program, const QStringList& arguments) {
    auto* client = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), Socket());
    env.remove(QStringLiteral("DISPLAY"));
    client->setProcessEnvironment(env);
    client->setStandardOutputFile(QProcess::nullDevice());
    client->setStandardErrorFile(QProcess::nullDevice());
    client->start(program, arguments);
    clients_.push_back(client);
    return client->waitForStarted(5000);
  }

  // Whether a window with `appId` is shown (sway's tree names it).
  bool HasWindow(const QString& appId) {
    QProcess msg;
    msg.start(QStringLiteral("swaymsg"), {QStringLiteral("-s"), IpcSocket(), QStringLiteral("-t"),
                                          QStringLiteral("get_tree")});
    if (!msg.waitForFinished(5000)) return false;
    return msg.readAllStandardOutput().contains(("\"" + appId + "\"").toUtf8());
  }

 private:
  // In /tmp itself: a test's own temporary folder may sit where "nobody" cannot reach.
  QTemporaryDir dir_{QStringLiteral("/tmp/qv-sway-XXXXXX")};
  QString runtime_;
  QProcess process_;
  std::vector<QProcess*> clients_;
};

}  // namespace qv::test
