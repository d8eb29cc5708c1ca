// The settings window's update page end to end: the real window against an update service and
// package server on the loopback interface, with the data and update folders in the test's home
// and the package installer and updaters replaced by a recorder.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QListWidget>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/aux_windows.h"
#include "app/update_flow.h"
#include "main_wnd_fixture.h"
#include "profiles/data_folders.h"
#include "sim/sim_keyboard.h"
#include "sim_keyboard_fixture.h"
#include "ui/msg_wnd.h"
#include "update/package_download.h"
#include "update/test_http_server.h"
#include "update/update_model.h"

namespace qv::ui {
namespace {

using std::chrono::milliseconds;

std::string Package(size_t size, char seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed) & 0xff);
  return bytes;
}

std::string Sha256Of(const std::string& bytes) {
  const std::string path = UpdateTempFolder() + "sha.tmp";
  std::ofstream(path, std::ios::binary) << bytes;
  std::string sha = FileSha256(path);
  std::filesystem::remove(path);
  return sha;
}

// What the service offers for one application key, and how its package is served.
struct Offer {
  std::string key;  // part of the app_key ("_KB_", "_ALL_", "TM42X1")
  std::string version;
  std::string package;
  std::string extension;
  test::PackageServing serving;
  bool announceCheck = true;  // "size" and "sha256" in the reply
};

class UpdateFlowTest : public MainWndFixture {
 protected:
  void SetUp() override {
    MainWndFixture::SetUp();
    ASSERT_TRUE(CResourceManager::LoadLanguage(QStringLiteral("lan_en.xml")));
    ASSERT_TRUE(server_.Started());
    qputenv("QV5307_UPDATE_URL", QByteArray::fromStdString(server_.BaseUrl()));
    rows_ = UpdateRows();
    rows_[0].CurrentVersion = 0x104;  // the mouse
    rows_[1].CurrentVersion = 0x104;  // the keyboard
    rows_[2].CurrentVersion = 0x104;  // the mousepad
  }
  void TearDown() override {
    wnd_.reset();
    SetMessageHandlerForTest(nullptr);
    MainWndFixture::TearDown();
  }
  // Questions are answered with `answer` and their texts kept.
  void AnswerQuestions(int answer) {
    SetMessageHandlerForTest([this, answer](const MessageRequest& request) {
      questions_ << request.text;
      return answer;
    });
  }
  // The window manager's close (Alt+F4): a close event reaching the window's QWindow, which
  // hands it on to the widget as spontaneous (QWindow::close() would not: it counts as the
  // program's own).
  void SystemClose() {
    ASSERT_NE(wnd_->windowHandle(), nullptr);
    QCloseEvent close;
    QCoreApplication::sendEvent(wnd_->windowHandle(), &close);
    QCoreApplication::processEvents();
  }

  void Serve(std::vector<Offer> offers) {
    test::Scenario scenario;
    const std::string base = "http://127.0.0.1:" + std::to_string(server_.Port());
    std::vector<std::string> hashes;
    for (const Offer& offer : offers) hashes.push_back(Sha256Of(offer.package));
    scenario.route = [offers, hashes, base](const std::string& request) {
      const std::string target = test::RequestTarget(request);
      for (const Offer& offer : offers) {
        if (target == "GET /packages/" + offer.key + offer.extension) {
          return test::PackageAnswer(request, offer.package, offer.serving);
        }
      }
      test::Scenario answer;
      std::string reply = R"({"name":"X","version":"0"})";
      for (size_t i = 0; i < offers.size(); ++i) {
        const Offer& offer = offers[i];
        if (test::RequestBody(request).find(offer.key) == std::string::npos) continue;
        reply = R"({"name":"N","version_name":"V)" + offer.version + R"(","version":")" +
                offer.version + R"(","path":")" + base + "/packages/" + offer.key +
                offer.extension + "\"";
        if (offer.announceCheck) {
          reply += ",\"size\":" + std::to_string(offer.package.size()) + ",\"sha256\":\"" +
                   hashes[i] + "\"";
        }
        reply += "}";
      }
      answer.response = test::JsonResponse(reply);
      return answer;
    };
    server_.Serve(scenario);
  }

  CUpdateFlow& OpenSettings(int dpi = 96) {
    CSetWnd::Hooks hooks;
    hooks.quit = [this] { ++quits_; };
    wnd_ = std::make_unique<CSetWnd>(nullptr, std::move(hooks));
    // A screen that takes the window at every scale (it would be scaled down to fit otherwise).
    wnd_->SetScreenArea([] { return QRect(0, 0, 2560, 1440); });
    EXPECT_TRUE(wnd_->CreateSettings(false));
    wnd_->SetDpiValue(dpi);
    CUpdateFlow& flow = *wnd_->UpdateFlow();
    flow.SetRows(rows_);
    flow.SetRunner([this](const std::vector<std::string>& argv, const std::atomic<bool>&) {
      std::lock_guard<std::mutex> hold(runsLock_);
      runs_.push_back(argv);
      return runStatus_;
    });
    wnd_->show();
    flow.StartUpdateCheck();
    return flow;
  }
  bool WaitForStatus(CUpdateFlow& flow, int status, int ms = 5000) {
    return QTest::qWaitFor([&] { return flow.Status() == status; }, ms);
  }
  bool WaitForState(CUpdateFlow& flow, int entry, int state, int ms = 5000) {
    return QTest::qWaitFor([&] { return flow.Entry(entry) && flow.Entry(entry)->State() == state; },
                           ms);
  }
  QWidget* Control(const char* name) { return wnd_->FindControl(QString::fromLatin1(name)); }
  void Click(const char* name) {
    auto* button = qobject_cast<QAbstractButton*>(Control(name));
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isEnabled()) << name;
    button->click();
  }
  static QString StateText(CUpdateInfoListItemUI* entry) {
    return TextIdOf(entry->Control("update_status_text"));
  }
  std::vector<std::vector<std::string>> Runs() {
    std::lock_guard<std::mutex> hold(runsLock_);
    return runs_;
  }

  test::TestHttpServer server_;
  std::vector<ModelInfo> rows_;
  std::unique_ptr<CSetWnd> wnd_;
  std::mutex runsLock_;
  std::vector<std::vector<std::string>> runs_;  // guarded by runsLock_
  int runStatus_ = 0;
  int quits_ = 0;
  QStringList questions_;
};

TEST_F(UpdateFlowTest, NoServiceEveryEntryCurrentAndTheLastCheckIsToday) {
  uint16_t port = 0;
  {
    test::TestHttpServer gone;
    port = gone.Port();
  }
  qputenv("QV5307_UPDATE_URL",
          QByteArray("http://127.0.0.1:") + QByteArray::number(port) + "/api/");
  // A last-check file without "updatelasttime" gets today's date when the window is set up.
  std::ofstream(LastCheckFilePath()) << R"({"other": {"value": "2020-1-1"}})";
  CUpdateFlow& flow = OpenSettings();
  EXPECT_EQ(flow.LastCheckDate(), QString::fromStdString(TodayText()));
  EXPECT_EQ(ReadLastCheckDate(LastCheckFilePath()), TodayText());
  ASSERT_TRUE(WaitForStatus(flow, kStatusUnreachable));
  ExpectShowsTextId(Control("Update_Status_text"), QStringLiteral("NoUpdateInfoText"));
  EXPECT_FALSE(IsVisible(Control("update_status_ring")));
  EXPECT_TRUE(IsVisible(Control("update_status_image")));
  // Without an answer no row claims to be up to date; each is named as the product it is, its
  // version in the one format of the page (the headset, not attached, has none).
  ASSERT_EQ(flow.Entries().size(), 5u);
  const char* const names[] = {"Mouse TM40M1", "Keyboard TM41K1", "Mousepad TM42X1_1",
                               "Headset HS6533", "QV5307 program"};
  const QString versions[] = {QStringLiteral("1.04"), QStringLiteral("1.04"),
                              QStringLiteral("1.04"), QStringLiteral("\u2014"),
                              QString::fromStdString(InstalledVersionText())};
  for (int k = 0; k < 5; ++k) {
    CUpdateInfoListItemUI* entry = flow.Entry(k);
    EXPECT_EQ(StateText(entry), QStringLiteral("update_unknown_text")) << k;
    EXPECT_NE(Text(entry->Control("update_status_text")),
              CResourceManager::Text(QStringLiteral("UpdateOkText")));
    EXPECT_FALSE(entry->IsOptionEnabled());
    EXPECT_FALSE(IsVisible(entry->Control("updateRev")));
    EXPECT_EQ(Text(entry->Control("check_name_select")), QString::fromUtf8(names[k]));
    EXPECT_EQ(Text(entry->Control("OldRev")), versions[k]);
  }
  EXPECT_FALSE(Control("update_fw_and_ap")->isEnabled());
  EXPECT_EQ(ReadLastCheckDate(LastCheckFilePath()), TodayText());
}

TEST_F(UpdateFlowTest, ProgramUpdateIsDownloadedWithProgressAndHandedToTheInstaller) {
  Serve({{"_ALL_",
          "112",
          Package(120000, 1),
          ".deb",
          {.chunkSize = 8000, .chunkDelay = milliseconds(15)}}});
  CUpdateFlow& flow = OpenSettings();
  EXPECT_EQ(flow.Status(), kStatusChecking);
  EXPECT_TRUE(IsVisible(Control("update_status_ring")));
  ASSERT_TRUE(WaitForStatus(flow, kStatusUpdatesOffered));
  ExpectShowsTextId(Control("Update_Status_text"), QStringLiteral("HaveUpdateInfoText"));
  CUpdateInfoListItemUI* program = flow.Entry(4);
  EXPECT_EQ(StateText(program), QStringLiteral("NeedUpdateText"));
  EXPECT_TRUE(program->IsTicked());
  EXPECT_TRUE(program->IsOptionEnabled());
  EXPECT_EQ(Text(program->Control("updateRev")), QStringLiteral("112"));
  EXPECT_TRUE(IsVisible(program->Control("updateRev")));
  EXPECT_EQ(StateText(flow.Entry(1)), QStringLiteral("UpdateOkText"));
  EXPECT_TRUE(Control("update_fw_and_ap")->isEnabled());
  EXPECT_TRUE(IsVisible(Control("update_fw_and_ap")));

  // Unticking the only entry takes the update button away; ticking brings it back.
  program->SetTicked(false);
  EXPECT_FALSE(Control("update_fw_and_ap")->isEnabled());
  program->SetTicked(true);
  Click("update_fw_and_ap");
  EXPECT_EQ(CurSel(Control("get_update_tab_layout")), 1);
  QSignalSpy notices(wnd_.get(), &CSetWnd::UpdateNotice);
  Click("update_OK_btn");
  EXPECT_EQ(CurSel(Control("get_update_tab_layout")), 0);
  EXPECT_EQ(program->State(), kEntryDownloading);
  EXPECT_TRUE(IsVisible(program->Control("update_status_ing")));
  EXPECT_TRUE(IsVisible(Control("update_cancel_btn")));
  ExpectShowsTextId(Control("Update_Status_text"), QStringLiteral("ISUpdateINGText"));
  ASSERT_TRUE(WaitForState(flow, 4, kEntryDownloaded));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !flow.Busy() && !flow.CurrentEntry(); }, 3000));

  int midway = 0;
  for (const QList<QVariant>& notice : notices) {
    const qintptr percent = notice.at(1).value<qintptr>();
    if (notice.at(0).value<quintptr>() == 4 && percent > 0 && percent < 100) ++midway;
  }
  EXPECT_GT(midway, 0);
  const std::string local = UpdateTempFolder() + "AP.deb";
  ASSERT_EQ(Runs().size(), 1u);
  EXPECT_EQ(Runs()[0], (std::vector<std::string>{"xdg-open", local}));
  EXPECT_EQ(std::filesystem::file_size(local), 120000u);
  EXPECT_TRUE(IsVisible(program->Control("update_status_ok")));
  EXPECT_FALSE(program->IsTicked());
  ExpectShowsTextId(Control("Update_Status_text"), QStringLiteral("update_installer_text"));
  EXPECT_FALSE(IsVisible(Control("update_cancel_btn")));
}

// Some rows answered, one not: those answered are up to date, the other is unknown, and the page
// does not say that everything is current.
TEST_F(UpdateFlowTest, APartlyAnsweredCheckClaimsNothingForTheRowsWithoutAnAnswer) {
  test::Scenario scenario;
  scenario.route = [](const std::string& request) {
    test::Scenario answer;
    answer.response = test::RequestBody(request).find("_MS_") != std::string::npos
                          ? test::HttpResponse(500, "text/html", "<html>down</html>")
                          : test::JsonResponse(R"({"name":"X","version":"0"})");
    return answer;
  };
  server_.Serve(scenario);
  CUpdateFlow& flow = OpenSettings();
  ASSERT_TRUE(WaitForStatus(flow, kStatusCurrent));
  EXPECT_EQ(StateText(flow.Entry(0)), QStringLiteral("update_unknown_text"));
  EXPECT_EQ(StateText(flow.Entry(1)), QStringLiteral("UpdateOkText"));
  ExpectShowsTextId(Control("Update_Status_text"), QStringLiteral("update_partial_text"));
}

// Without a package installer the program's package stays downloaded, and the page says where
// it is and what to do, not only "failed".
TEST_F(UpdateFlowTest, ProgramPackageWithoutAnInstallerSaysWhereItIs) {
  runStatus_ = -1;  // xdg-open cannot be started
  Serve({{"_ALL_", "112", Package(5000, 8), ".deb", {}}});
  CUpdateFlow& flow = OpenSettings();
  ASSERT_TRUE(WaitForStatus(flow, kStatusUpdatesOffered));
  Click("update_fw_and_ap");
  Click("update_OK_btn");
  ASSERT_TRUE(WaitForState(flow, 4, kEntryFailed));
  const QString local = QString::fromStdString(UpdateTempFolder() + "AP.deb");
  EXPECT_TRUE(QFile::exists(local));
  EXPECT_EQ(Text(Control("update_result_text")),
            QStringLiteral("QV5307 program: ") +
                CResourceManager::Text(QStringLiteral("update_fail_noinstaller_text")) + local);
  EXPECT_EQ(flow.Entry(4)->toolTip(),
            CResourceManager::Text(QStringLiteral("update_fail_noinstaller_text")) + local);
}

TEST_F(UpdateFlowTest, ConfirmQueuesTheTickedEntriesAndCancelPutsThemBack) {
  const test::PackageServing slow{.chunkSize = 1000, .chunkDelay = milliseconds(20)};
  Serve({{"_MS_", "0105", Package(300000, 2), ".bin", slow},
         {"_KB_", "0105", Package(300000, 3), ".bin", slow},
         {"TM42X1", "0105", Package(300000, 4), ".bin", slow}});
  CUpdateFlow& flow = OpenSettings();
  ASSERT_TRUE(WaitForStatus(flow, kStatusUpdatesOffered));
  CUpdateInfoListItemUI* mouse = flow.Entry(0);
  CUpdateInfoListItemUI* keyboard = flow.Entry(1);
  CUpdateInfoListItemUI* pad = flow.Entry(2);
  mouse->SetTicked(false);
  Click("update_fw_and_ap");
  Click("update_OK_btn");
  // The unticked entry keeps its state with its option disabled; the ticked ones wait, the
  // first of them downloads.
  EXPECT_EQ(StateText(mouse), QStringLiteral("NeedUpdateText"));
  EXPECT_FALSE(mouse->IsOptionEnabled());
  EXPECT_EQ(keyboard->State(), kEntryDownloading);
  EXPECT_EQ(StateText(pad), QStringLiteral("DownloadWaitText"));
  EXPECT_FALSE(pad->IsOptionEnabled());
  EXPECT_FALSE(Control("update_fw_and_ap")->isEnabled());
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return Value(keyboard->Control("update_status_ing")) > 0; }, 3000));

  const auto start = std::chrono::steady_clock::now();
  Click("update_cancel_btn");
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1000));
  EXPECT_FALSE(flow.Busy());
  for (CUpdateInfoListItemUI* entry : {mouse, keyboard, pad}) {
    EXPECT_EQ(entry->State(), kEntryOffered);
    EXPECT_TRUE(entry->IsOptionEnabled());
  }
  EXPECT_FALSE(IsVisible(Control("update_cancel_btn")));
  ExpectShowsTextId(Control("Update_Status_text"), QStringLiteral("HaveUpdateInfoText"));
  EXPECT_TRUE(Runs().empty());
  EXPECT_FALSE(std::filesystem::exists(UpdateTempFolder() + "KB.bin"));
}

TEST_F(UpdateFlowTest, CutShortFailsAndAWindowsUpdaterIsKeptForTheUser) {
  std::string windows = "MZ" + Package(5000, 5);
  Serve({{"_KB_", "0105", Package(60000, 6), ".bin", {.cutAt = 20000}},
         {"TM42X1", "0105", windows, ".exe", {}}});
  CUpdateFlow& flow = OpenSettings();
  ASSERT_TRUE(WaitForStatus(flow, kStatusUpdatesOffered));
  Click("update_fw_and_ap");
  Click("update_OK_btn");
  ASSERT_TRUE(WaitForState(flow, 1, kEntryFailed));
  ASSERT_TRUE(WaitForState(flow, 2, kEntryDownloaded));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !flow.Busy() && !flow.CurrentEntry(); }, 3000));
  CUpdateInfoListItemUI* keyboard = flow.Entry(1);
  EXPECT_EQ(StateText(keyboard), QStringLiteral("UpdateFailText"));
  EXPECT_TRUE(keyboard->IsOptionEnabled());
  EXPECT_FALSE(std::filesystem::exists(UpdateTempFolder() + "KB.bin"));
  // The Windows program is neither run nor lost: the page says where it is.
  EXPECT_TRUE(Runs().empty());
  const QString kept = QString::fromStdString(UpdateTempFolder() + "TM43.exe");
  EXPECT_TRUE(QFile::exists(kept));
  ExpectShowsTextId(Control("Update_Status_text"), QStringLiteral("update_kept_short_text"));
  // Under the list, per product: what happened and what to do next.
  const QString results = Text(Control("update_result_text"));
  EXPECT_TRUE(IsVisible(Control("update_result_text")));
  EXPECT_TRUE(results.contains(QStringLiteral("Keyboard TM41K1: ") +
                               CResourceManager::Text(QStringLiteral("update_fail_cut_text"))))
      << results.toStdString();
  EXPECT_TRUE(results.contains(QStringLiteral("Mousepad TM42X1_1: ") +
                               CResourceManager::Text(QStringLiteral("update_kept_text")) + kept))
      << results.toStdString();
  // The text follows the language, path and all.
  ASSERT_TRUE(CResourceManager::LoadLanguage(QStringLiteral("lan_cn.xml")));
  wnd_->OnLanguageChanged();
  EXPECT_TRUE(Text(Control("update_result_text"))
                  .contains(CResourceManager::Text(QStringLiteral("update_kept_text")) + kept));
  EXPECT_TRUE(Text(Control("update_result_text")).startsWith(QStringLiteral("键盘 TM41K1")))
      << Text(Control("update_result_text")).toStdString();
}

TEST_F(UpdateFlowTest, FirmwareUpdaterForThisSystemRunsAndItsEndMakesTheEntryCurrent) {
  Serve({{"_KB_", "0105", "#!/bin/sh\nexit 0\n", ".sh", {}}});
  CUpdateFlow& flow = OpenSettings();
  ASSERT_TRUE(WaitForStatus(flow, kStatusUpdatesOffered));
  Click("update_fw_and_ap");
  Click("update_OK_btn");
  ASSERT_TRUE(WaitForState(flow, 1, kEntryCurrent));
  CUpdateInfoListItemUI* keyboard = flow.Entry(1);
  EXPECT_EQ(Text(keyboard->Control("OldRev")), QStringLiteral("1.05"));
  EXPECT_FALSE(IsVisible(keyboard->Control("updateRev")));
  EXPECT_FALSE(keyboard->IsTicked());
  ASSERT_EQ(Runs().size(), 1u);
  EXPECT_EQ(Runs()[0], (std::vector<std::string>{UpdateTempFolder() + "KB.sh"}));
  ASSERT_TRUE(WaitForStatus(flow, kStatusCurrent));
  EXPECT_EQ(Text(Control("Update_Status_text")),
            CResourceManager::Text(QStringLiteral("UpdateIsLastText")) + flow.LastCheckDate());
}

// A download is not lost without the user's word: the close button and the window manager's
// close (Alt+F4) ask first, a close request from the program is refused. Once agreed, the
// window closes at once and the work ends; Alt+F4 then ends the program as well.
TEST_F(UpdateFlowTest, ClosingDuringADownloadAsksFirstAndThenEndsTheWork) {
  Serve({{"_KB_",
          "0105",
          Package(400000, 7),
          ".bin",
          {.chunkSize = 1000, .chunkDelay = milliseconds(20)}}});
  for (const bool systemClose : {false, true}) {
    SCOPED_TRACE(systemClose ? "Alt+F4" : "closebtn");
    questions_.clear();
    CUpdateFlow& flow = OpenSettings();
    ASSERT_TRUE(WaitForStatus(flow, kStatusUpdatesOffered));
    Click("update_fw_and_ap");
    Click("update_OK_btn");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Value(flow.Entry(1)->Control("update_status_ing")) > 0; }, 3000));

    wnd_->close();  // the program's close request: refused, nothing asked
    EXPECT_TRUE(wnd_->isVisible());
    EXPECT_TRUE(questions_.isEmpty());
    const auto close = [&] {
      if (systemClose) {
        SystemClose();
      } else {
        Click("closebtn");
      }
    };
    AnswerQuestions(0);
    close();
    EXPECT_EQ(questions_, QStringList{QStringLiteral("update_close_stops_text")});
    EXPECT_TRUE(wnd_->isVisible());
    EXPECT_TRUE(flow.Busy()) << "kept: the download goes on";
    EXPECT_EQ(flow.Entry(1)->State(), kEntryDownloading);

    AnswerQuestions(1);
    const auto start = std::chrono::steady_clock::now();
    close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1000));
    EXPECT_FALSE(wnd_->isVisible());
    EXPECT_FALSE(flow.Busy());
    QTest::qWait(100);  // nothing late reaches the closed page
    EXPECT_EQ(flow.Entry(1)->State(), kEntryOffered);
    EXPECT_TRUE(Runs().empty());
    EXPECT_EQ(quits_, systemClose ? 1 : 0);
  }
}

// With nothing under way the window closes without a question; Alt+F4 ends the program too.
TEST_F(UpdateFlowTest, WithNothingUnderWayTheWindowClosesWithoutAsking) {
  Serve({});
  AnswerQuestions(0);
  CUpdateFlow& flow = OpenSettings();
  ASSERT_TRUE(WaitForStatus(flow, kStatusCurrent));
  wnd_->close();
  EXPECT_FALSE(wnd_->isVisible());
  EXPECT_EQ(quits_, 0);
  wnd_->show();
  SystemClose();
  EXPECT_FALSE(wnd_->isVisible());
  EXPECT_EQ(quits_, 1);
  EXPECT_TRUE(questions_.isEmpty());
}

TEST_F(UpdateFlowTest, EntriesScaleWithTheWindow) {
  Serve({});
  CUpdateFlow& flow = OpenSettings(192);
  ASSERT_TRUE(WaitForStatus(flow, kStatusCurrent));
  auto* list = FindControlAs<QListWidget>(wnd_.get(), QStringLiteral("device_update_list_info"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->item(0)->sizeHint().height(), 100);
  // The entries came after the window was scaled; their text follows it all the same.
  QWidget* version = flow.Entry(0)->Control("OldRev");
  const qreal large = version->font().pointSizeF();
  const int column = version->width();
  wnd_->SetDpiValue(96);
  EXPECT_EQ(list->item(0)->sizeHint().height(), CUpdateInfoListItemUI::kHeight);
  EXPECT_DOUBLE_EQ(version->font().pointSizeF() * 2, large);
  EXPECT_EQ(version->maximumWidth() * 2, column);
}

class UpdateFromMainWindowTest : public SimKeyboardFixture {};

// The main window's settings window asks about the attached keyboard with its firmware version.
TEST_F(UpdateFromMainWindowTest, TheAttachedKeyboardsFirmwareVersionIsChecked) {
  test::TestHttpServer server;
  ASSERT_TRUE(server.Started());
  server.Serve({test::JsonResponse(R"({"name":"X","version":"0"})")});
  ASSERT_TRUE(SimKeyboardFixture::StartWithKeyboard());
  ASSERT_TRUE(CResourceManager::LoadLanguage(QStringLiteral("lan_en.xml")));
  qputenv("QV5307_UPDATE_URL", QByteArray::fromStdString(server.BaseUrl()));
  window_->OpenSettings(false);
  auto* settings = qobject_cast<CSetWnd*>(window_->SettingsWindow());
  ASSERT_NE(settings, nullptr);
  CUpdateFlow& flow = *settings->UpdateFlow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return flow.Status() == kStatusCurrent; }, 5000));
  char version[16];
  std::snprintf(version, sizeof version, "%x", sim::kKeyboardVersion);
  bool asked = false;
  for (const std::string& request : server.Requests()) {
    asked = asked || test::RequestBody(request) ==
                         std::string("app_key=ZELIK_1_TM41K1_KB_1&version=") + version;
  }
  EXPECT_TRUE(asked);
  std::snprintf(version, sizeof version, "%x.%02x", sim::kKeyboardVersion >> 8,
                sim::kKeyboardVersion & 0xFF);
  EXPECT_EQ(Text(flow.Entry(1)->Control("OldRev")), QString::fromLatin1(version));
  // Shown modally: the main window takes no input while it is open.
  EXPECT_EQ(settings->windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(QApplication::activeModalWidget(), settings);
  settings->close();
  EXPECT_TRUE(QTest::qWaitFor([&] { return window_->SettingsWindow() == nullptr; }, 2000));
}

}  // namespace
}  // namespace qv::ui
