// The lighting network server switched on in the settings window, used by a client, found on
// again after a restart on the same data, and switched off: the real window on the simulated
// keyboard, with the control service and the server's bridge made as the program makes them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include "app/aux_windows.h"
#include "app/control_service.h"
#include "app/sdk_bridge.h"
#include "main_wnd_fixture.h"
#include "sdk/sdk_protocol.h"
#include "sim/sim_keyboard.h"

namespace qv::ui {
namespace {

constexpr int kWaitMs = 5000;

// A port nobody listens on now.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// The controller count a client reads on `port`; -1 when nothing answers. The answer is waited
// for while the window's loop runs (the server asks the interface thread for nothing here, but
// the snapshot is the window's).
int ControllerCount(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int count = -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const std::vector<uint8_t> ask = sdk::EncodePacket(0, sdk::kRequestControllerCount, {});
    if (send(fd, ask.data(), ask.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(ask.size())) {
      uint8_t answer[20];
      size_t got = 0;
      pollfd p{fd, POLLIN, 0};
      while (got < sizeof answer && poll(&p, 1, 2000) > 0) {
        const ssize_t n = recv(fd, answer + got, sizeof answer - got, 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      if (got == sizeof answer) {
        count = static_cast<int>(*sdk::DecodeUint32(std::span<const uint8_t>(answer + 16, 4)));
      }
    }
  }
  close(fd);
  return count;
}

class JourneySdkServer : public SimulatedWindowFixture {
 protected:
  void TearDown() override {
    bridge_.reset();
    control_.reset();
    SimulatedWindowFixture::TearDown();
  }
  // (Re)starts the program as main() does, with the keyboard plugged in.
  bool StartProgram(bool restart) {
    bridge_.reset();
    control_.reset();
    CMainWnd& w = restart ? Restart() : Start();
    if (!cable_) {
      cable_ = std::make_shared<sim::SimKeyboard>(firmware_, sim::kKeyboardProductId);
      backend_.Plug(cable_);
    }
    control_ = std::make_unique<ControlService>(w);
    bridge_ = std::make_unique<SdkBridge>(w, *control_);
    bridge_->StartFromSettings();
    control_->SetLightingServer(bridge_.get());
    w.SetRulesTarget(control_.get());
    return QTest::qWaitFor([&] { return w.CurrentDevice() && w.CurrentDevice()->Link.Open; },
                           kWaitMs);
  }
  CSetWnd* OpenSettings() {
    auto* button = FindControlAs<QAbstractButton>(window_.get(), QStringLiteral("setbtn"));
    if (!button) return nullptr;
    QTest::mouseClick(button, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return window_->SettingsWindow() != nullptr; }, kWaitMs)) {
      return nullptr;
    }
    return qobject_cast<CSetWnd*>(window_->SettingsWindow());
  }
  void CloseSettings(CSetWnd* settings) {
    QTest::mouseClick(FindControlAs<QAbstractButton>(settings, QStringLiteral("laterbtn")),
                      Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window_->SettingsWindow() == nullptr; }, kWaitMs));
  }
  // The count a client reads, waited for while the window runs (the keyboard's connection read
  // may still be under way).
  int CountSeen(uint16_t port, int wanted) {
    int seen = -1;
    const bool reached = QTest::qWaitFor(
        [&] {
          seen = ControllerCount(port);
          return seen == wanted;
        },
        kWaitMs);
    return reached ? wanted : seen;
  }

  std::shared_ptr<sim::KeyboardFirmware> firmware_ = std::make_shared<sim::KeyboardFirmware>();
  std::shared_ptr<sim::SimKeyboard> cable_;
  std::unique_ptr<ControlService> control_;
  std::unique_ptr<SdkBridge> bridge_;
};

TEST_F(JourneySdkServer, SwitchedOnInTheSettingsAndKeptAfterARestart) {
  // A free port stands in for 6742, which another program on this machine may hold.
  const int port = FreePort();
  {
    QSettings file(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                       QStringLiteral("/QV5307/QV5307.conf"),
                   QSettings::IniFormat);
    file.setValue(QStringLiteral("LightingServer/Port"), port);
  }
  ASSERT_TRUE(StartProgram(false));
  EXPECT_FALSE(bridge_->Running()) << "off by default";
  EXPECT_EQ(ControllerCount(static_cast<uint16_t>(port)), -1);

  CSetWnd* settings = OpenSettings();
  ASSERT_NE(settings, nullptr);
  auto* check = FindControlAs<QCheckBox>(settings, QStringLiteral("sdk_server_check"));
  ASSERT_NE(check, nullptr);
  EXPECT_TRUE(check->isVisible());
  EXPECT_FALSE(check->isChecked());
  QTest::mouseClick(check, Qt::LeftButton);
  EXPECT_TRUE(check->isChecked());
  ASSERT_TRUE(bridge_->Running());
  EXPECT_EQ(bridge_->Current().address, QStringLiteral("127.0.0.1"));
  EXPECT_EQ(CountSeen(static_cast<uint16_t>(port), 1), 1);
  const auto* hint = FindControlAs<QLabel>(settings, QStringLiteral("sdk_hint"));
  ASSERT_NE(hint, nullptr);
  EXPECT_FALSE(hint->property("warning").toBool()) << hint->text().toStdString();
  // A picture of the switched-on section, for a person to judge.
  if (const QString folder = qEnvironmentVariable("QV_SCREENSHOTS"); !folder.isEmpty()) {
    settings->grab().save(QDir(folder).filePath(QStringLiteral("settings-sdk-en.png")));
  }
  CloseSettings(settings);

  // The choice holds at the next start, and the settings window shows it.
  ASSERT_TRUE(StartProgram(true));
  ASSERT_TRUE(bridge_->Running());
  EXPECT_EQ(CountSeen(static_cast<uint16_t>(port), 1), 1);
  settings = OpenSettings();
  ASSERT_NE(settings, nullptr);
  check = FindControlAs<QCheckBox>(settings, QStringLiteral("sdk_server_check"));
  ASSERT_NE(check, nullptr);
  EXPECT_TRUE(check->isChecked());
  QTest::mouseClick(check, Qt::LeftButton);
  EXPECT_FALSE(bridge_->Running());
  CloseSettings(settings);
  ASSERT_TRUE(StartProgram(true));
  EXPECT_FALSE(bridge_->Running());
  EXPECT_EQ(ControllerCount(static_cast<uint16_t>(port)), -1);
}

// Another address than loopback is the user's explicit choice, and the settings window says
// plainly that other computers can then drive the lights.
TEST_F(JourneySdkServer, AnExposedAddressIsWarnedAbout) {
  ASSERT_TRUE(StartProgram(false));
  QString warning;
  const ControlError error =
      control_->SetLightingServer(true, QStringLiteral("0.0.0.0"), FreePort(), &warning);
  ASSERT_FALSE(error.IsError()) << error.message.toStdString();
  EXPECT_TRUE(warning.contains(QStringLiteral("0.0.0.0"))) << warning.toStdString();
  CSetWnd* settings = OpenSettings();
  ASSERT_NE(settings, nullptr);
  const auto* hint = FindControlAs<QLabel>(settings, QStringLiteral("sdk_hint"));
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->property("warning").toBool());
  EXPECT_TRUE(hint->text().contains(QStringLiteral("0.0.0.0"))) << hint->text().toStdString();
  CloseSettings(settings);
  // A name or a malformed address is refused and nothing changes.
  EXPECT_EQ(control_->SetLightingServer(true, QStringLiteral("localhost"), 0, &warning).name,
            QString::fromLatin1(control_error::kInvalidArgument));
  EXPECT_EQ(bridge_->Current().address, QStringLiteral("0.0.0.0"));
  control_->SetLightingServer(false, QString(), 0, &warning);
}

}  // namespace
}  // namespace qv::ui
