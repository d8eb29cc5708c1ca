// A user's journeys through the start and the settings window, on the simulated keyboard, each
// restarting the program on the same data folders: the language switched (and found again by its
// own name), the update check with the service down and up, and a start without the sound
// capture program. Driven through the real widgets, as a user would.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "app/aux_windows.h"
#include "app/update_flow.h"
#include "main_wnd_fixture.h"
#include "platform/qt/message_bus.h"
#include "sim/sim_keyboard.h"
#include "ui/msg_wnd.h"
#include "update/test_http_server.h"
#include "update/update_model.h"

namespace qv::ui {
namespace {

constexpr int kWaitMs = 5000;

class JourneySettings : public SimulatedWindowFixture {
 protected:
  void SetUp() override {
    SimulatedWindowFixture::SetUp();
    // Every message box a journey raises is seen here; none may be left waiting for a click.
    SetMessageHandlerForTest([this](const MessageRequest& request) {
      shown_ << request.text;
      return 1;
    });
  }
  void TearDown() override {
    SimulatedWindowFixture::TearDown();
    SetMessageHandlerForTest(nullptr);
  }

  // Starts (or restarts) the program and plugs the keyboard in the first time; true once the
  // window shows it.
  bool StartWithKeyboard(bool restart = false, CMainWnd::Options options = {}) {
    options.backend = &backend_;
    options.screenSize = [] { return QSize(1280, 800); };
    options.askFirmwareUpdate = [] { return true; };
    options.startProgram = [](const QString&, const QStringList&, const QString&) {};
    CMainWnd& w = restart ? Restart(std::move(options)) : Start(std::move(options));
    if (!cable_) {
      cable_ = std::make_shared<sim::SimKeyboard>(firmware_, sim::kKeyboardProductId);
      backend_.Plug(cable_);
    }
    return QTest::qWaitFor([&] { return w.CurrentDevice() && w.CurrentDevice()->Link.Open; },
                           kWaitMs);
  }
  // The settings window, opened from the main window's button.
  CSetWnd* OpenSettings() {
    auto* button = FindControlAs<QAbstractButton>(window_.get(), QStringLiteral("setbtn"));
    EXPECT_NE(button, nullptr);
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
  static QStringList Items(const QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    return texts;
  }
  // The stored language, as the settings file holds it.
  static int StoredLanguageId() {
    QSettings key(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                      QStringLiteral("/QV5307/QV5307.conf"),
                  QSettings::IniFormat);
    return key.value(QStringLiteral("LANGUAGE"), -1).toInt();
  }
  std::shared_ptr<sim::KeyboardFirmware> firmware_ = std::make_shared<sim::KeyboardFirmware>();
  std::shared_ptr<sim::SimKeyboard> cable_;
  QStringList shown_;
};

// English to Simplified Chinese from the settings window's list, where each language carries
// its own name; after a restart the window comes up in Chinese and the list still names them so.
TEST_F(JourneySettings, LanguageSwitchedAndRestarted) {
  ASSERT_TRUE(StartWithKeyboard());
  const QStringList ownNames = {QStringLiteral("简体中文"), QStringLiteral("English")};
  QHash<QString, QString> chinese;
  ASSERT_TRUE(CResourceManager::ReadLanguageFile(
      QDir(CResourceManager::LanguageFolder()).filePath(QStringLiteral("lan_cn.xml")), &chinese));
  const QString settingsTitleCn = chinese.value(QStringLiteral("settings_title_text"));
  ASSERT_FALSE(settingsTitleCn.isEmpty());

  CSetWnd* settings = OpenSettings();
  ASSERT_NE(settings, nullptr);
  auto* combo = FindControlAs<QComboBox>(settings, QStringLiteral("Language_combox_info"));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(Items(combo), ownNames);
  EXPECT_EQ(combo->currentText(), QStringLiteral("English"));
  combo->setFocus();
  QTest::keyClick(combo, Qt::Key_Up);  // the entry above English
  EXPECT_EQ(combo->currentText(), QStringLiteral("简体中文"));
  // The window and the settings window speak Chinese at once; the list still names each language
  // in its own words, so a user who picked the wrong one finds theirs.
  EXPECT_EQ(CResourceManager::Language(), QStringLiteral("简体中文"));
  EXPECT_EQ(Text(settings->FindControl(QStringLiteral("window_title"))), settingsTitleCn);
  EXPECT_EQ(Items(combo), ownNames);
  EXPECT_EQ(StoredLanguageId(), 2052);
  CloseSettings(settings);
  EXPECT_TRUE(shown_.isEmpty()) << shown_.join(QLatin1Char('|')).toStdString();

  ASSERT_TRUE(StartWithKeyboard(true));
  EXPECT_EQ(window_->LanguageIndex(), 0);
  EXPECT_EQ(CResourceManager::Language(), QStringLiteral("简体中文"));
  // The device list names the keyboard in Chinese.
  QWidget* entry = window_->BlockOf(window_->CurrentDevice())->entry.data();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(Text(FindControl(entry, QStringLiteral("device_select_name"))),
            chinese.value(QStringLiteral("kb_device_name_text")));
  settings = OpenSettings();
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(Text(settings->FindControl(QStringLiteral("window_title"))), settingsTitleCn);
  combo = FindControlAs<QComboBox>(settings, QStringLiteral("Language_combox_info"));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(Items(combo), ownNames);
  EXPECT_EQ(combo->currentIndex(), 0);

  // And back, by the name the user can read whatever the current language.
  combo->setFocus();
  QTest::keyClick(combo, Qt::Key_Down);
  EXPECT_EQ(CResourceManager::Language(), QStringLiteral("English"));
  EXPECT_EQ(StoredLanguageId(), 520);
  CloseSettings(settings);
  ASSERT_TRUE(StartWithKeyboard(true));
  EXPECT_EQ(CResourceManager::Language(), QStringLiteral("English"));
  EXPECT_TRUE(shown_.isEmpty()) << shown_.join(QLatin1Char('|')).toStdString();
}

// The update page with the service down, then up: the rows are the products by name, their
// versions in one format, and nothing is called up to date that the service did not say is.
TEST_F(JourneySettings, UpdateCheckWithTheServiceDownAndUp) {
  ASSERT_TRUE(CResourceManager::LoadLanguage(QStringLiteral("lan_en.xml")));
  ASSERT_TRUE(StartWithKeyboard());
  const QString keyboardVersion = QStringLiteral("%1.%2")
                                      .arg(sim::kKeyboardVersion >> 8, 0, 16)
                                      .arg(sim::kKeyboardVersion & 0xFF, 2, 16, QLatin1Char('0'));
  const QStringList names = {QStringLiteral("Mouse TM40M1"), QStringLiteral("Keyboard TM41K1"),
                             QStringLiteral("Mousepad TM42X1_1"), QStringLiteral("Headset HS6533"),
                             QStringLiteral("QV5307 program")};
  const auto expectRows = [&](CUpdateFlow& flow, const QString& stateId) {
    ASSERT_EQ(flow.Entries().size(), static_cast<size_t>(names.size()));
    for (int k = 0; k < names.size(); ++k) {
      CUpdateInfoListItemUI* entry = flow.Entry(k);
      EXPECT_EQ(Text(entry->Control("check_name_select")), names[k]);
      EXPECT_EQ(TextIdOf(entry->Control("update_status_text")), stateId) << k;
      const QString version = Text(entry->Control("OldRev"));
      EXPECT_FALSE(version.startsWith(QLatin1Char('V'))) << version.toStdString();
    }
    EXPECT_EQ(Text(flow.Entry(1)->Control("OldRev")), keyboardVersion);
    EXPECT_EQ(Text(flow.Entry(0)->Control("OldRev")), QStringLiteral("\u2014"));  // no mouse
    EXPECT_EQ(Text(flow.Entry(4)->Control("OldRev")),
              QString::fromStdString(InstalledVersionText()));
  };

  // Down (the fixture's address refuses at once).
  CSetWnd* settings = OpenSettings();
  ASSERT_NE(settings, nullptr);
  CUpdateFlow* flow = settings->UpdateFlow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return flow->Status() == kStatusUnreachable; }, kWaitMs));
  ExpectShowsTextId(settings->FindControl(QStringLiteral("Update_Status_text")),
                    QStringLiteral("NoUpdateInfoText"));
  expectRows(*flow, QStringLiteral("update_unknown_text"));
  CloseSettings(settings);

  // Up, with nothing newer anywhere.
  test::TestHttpServer server;
  ASSERT_TRUE(server.Started());
  server.Serve({test::JsonResponse(R"({"name":"X","version":"0"})")});
  qputenv("QV5307_UPDATE_URL", QByteArray::fromStdString(server.BaseUrl()));
  for (const bool restart : {false, true}) {
    if (restart) {
      ASSERT_TRUE(StartWithKeyboard(true));
    }
    settings = OpenSettings();
    ASSERT_NE(settings, nullptr);
    flow = settings->UpdateFlow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return flow->Status() == kStatusCurrent; }, kWaitMs))
        << restart;
    expectRows(*flow, QStringLiteral("UpdateOkText"));
    EXPECT_EQ(Text(settings->FindControl(QStringLiteral("Update_Status_text"))),
              CResourceManager::Text(QStringLiteral("UpdateIsLastText")) +
                  QString::fromStdString(TodayText()));
    EXPECT_EQ(ReadLastCheckDate(LastCheckFilePath()), TodayText());
    CloseSettings(settings);
  }
  // The attached keyboard was asked about with its own version.
  char body[64];
  std::snprintf(body, sizeof body, "app_key=ZELIK_1_TM41K1_KB_1&version=%x", sim::kKeyboardVersion);
  bool asked = false;
  for (const std::string& request : server.Requests()) {
    asked = asked || test::RequestBody(request) == body;
  }
  EXPECT_TRUE(asked);
  EXPECT_TRUE(shown_.isEmpty()) << shown_.join(QLatin1Char('|')).toStdString();
}

// A session bus of the test's own when none is there: the capture program is looked for on it.
bool HaveSessionBus() {
  static QProcess* daemon = nullptr;
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") && !daemon) {
    daemon = new QProcess;
    daemon->start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
    if (daemon->waitForStarted(5000) && daemon->waitForReadyRead(5000)) {
      qputenv("DBUS_SESSION_BUS_ADDRESS", daemon->readLine().trimmed());
    }
    // Ended with the test program, not left behind.
    qAddPostRoutine([] {
      daemon->kill();
      daemon->waitForFinished(2000);
      delete daemon;
    });
  }
  return QDBusConnection::sessionBus().isConnected();
}

// A start without the sound capture program, in Chinese: no message box, at this start or the
// next; the music effect's page notes it quietly, in the language shown.
TEST_F(JourneySettings, StartWithoutTheCaptureProgram) {
  if (!HaveSessionBus()) GTEST_SKIP() << "no session bus";
  QTemporaryDir empty;
  qputenv("QV5307_AUDIO_RECORD", empty.filePath(QStringLiteral("qv5307-audio-record")).toUtf8());
  MessageBus bus;
  ASSERT_EQ(bus.ClaimInstance(), MessageBus::ClaimResult::kOwned);
  bus_ = &bus;
  QSettings key(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                    QStringLiteral("/QV5307/QV5307.conf"),
                QSettings::IniFormat);
  key.setValue(QStringLiteral("LANGUAGE"), 2052);
  key.sync();
  CMainWnd::Options options;
  options.audioCheckPeriod = std::chrono::milliseconds(30);
  options.audioLookDelay = std::chrono::milliseconds(10);
  for (const bool restart : {false, true}) {
    const int before = TraceCount("Record open failed!");
    ASSERT_TRUE(StartWithKeyboard(restart, options));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return TraceCount("Record open failed!") > before; }, kWaitMs));
    QTest::qWait(200);  // several more checks fail, quietly
    EXPECT_TRUE(shown_.isEmpty()) << shown_.join(QLatin1Char('|')).toStdString();
    QWidget* page = window_->BlockOf(window_->CurrentDevice())->page.data();
    QWidget* note = FindControl(page, QStringLiteral("light_audio_note"));
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isHidden());
    ExpectShowsTextId(note, QStringLiteral("light_audio_note_text"));
    EXPECT_EQ(note->toolTip(),
              CResourceManager::Text(QStringLiteral("light_audio_noprogram_text")));
    EXPECT_TRUE(note->toolTip().contains(QStringLiteral("声音采集程序")))
        << note->toolTip().toStdString();
  }
  window_.reset();
  bus_ = nullptr;
  bus.ReleaseInstance();
  qunsetenv("QV5307_AUDIO_RECORD");
}

}  // namespace
}  // namespace qv::ui
