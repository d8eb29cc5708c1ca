// The desktop settings' X11 side against a real X server (Xvfb): the libraries it opens on first
// use reach the server, and the key repeat it sets is what the server then reports.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cstdlib>

#include "app/own_x_server.h"
#include "platform/desktop_settings.h"

namespace qv {
namespace {

TEST(X11SessionTest, KeyRepeatReachesTheServerAndThePointersAreListed) {
  if (QStandardPaths::findExecutable(QStringLiteral("xset")).isEmpty()) {
    GTEST_SKIP() << "xset is not installed";
  }
  test::OwnXServer server;
  if (!server.Start()) GTEST_SKIP() << "no Xvfb here";
  const QByteArray display = server.Display().toUtf8();
  const char* before = std::getenv("DISPLAY");
  const std::string saved = before ? before : "";
  ::setenv("DISPLAY", display.constData(), 1);

  std::unique_ptr<XSession> session = OpenXSession();
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(session->SetAutoRepeat(400, 40));
  // Xvfb's pointer has no libinput properties: listed and passed over.
  EXPECT_TRUE(session->Pointers().empty());

  // Asked while the session still holds its connection: a server whose last client leaves
  // starts afresh.
  QProcess xset;
  xset.start(QStringLiteral("xset"),
             {QStringLiteral("-display"), server.Display(), QStringLiteral("q")});
  ASSERT_TRUE(xset.waitForFinished(10000));
  const QString report = QString::fromUtf8(xset.readAllStandardOutput());
  const QRegularExpressionMatch repeat =
      QRegularExpression(QStringLiteral("auto repeat delay:\\s+(\\d+)\\s+repeat rate:\\s+(\\d+)"))
          .match(report);
  ASSERT_TRUE(repeat.hasMatch()) << report.toStdString();
  EXPECT_EQ(repeat.captured(1).toInt(), 400);
  EXPECT_EQ(repeat.captured(2).toInt(), 25);  // one repeat each 40 ms
  session.reset();

  if (before) {
    ::setenv("DISPLAY", saved.c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
}

}  // namespace
}  // namespace qv
