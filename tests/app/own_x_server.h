// An X server for one test alone (Xvfb), on a display number it chooses itself.
#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTest>

namespace qv::test {

// Starts a private Xvfb server, which picks its own display number and writes it on its standard
// output, and turns that number into a display name such as ":3". Start returns false if the
// server is missing, does not start within 10 s, writes no full line within 30 s, or writes no
// integer. The destructor stops any running server.
class OwnXServer {
 public:
  bool Start() {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) return false;
    server_.start(xvfb,
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                   QStringLiteral("1600x1000x24")});
    if (!server_.waitForStarted(10000)) return false;
    QByteArray out;
    // Output can arrive in pieces, so it is gathered until the first line break.
    if (!QTest::qWaitFor(
            [&] {
              out += server_.readAllStandardOutput();
              return out.contains('\n');
            },
            30000)) {
      return false;
    }
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    if (!ok) return false;
    display_ = QStringLiteral(":%1").arg(number);
    return true;
  }
  ~OwnXServer() {
    if (server_.state() == QProcess::NotRunning) return;
    server_.terminate();
    // The server is killed if it has not ended 10 s after being asked to stop.
    if (!server_.waitForFinished(10000)) server_.kill();
  }
  QString Display() const { return display_; }

 private:
  QProcess server_;
  QString display_;
};

}  // namespace qv::test
