// The settings window's update page end to end: the real window against an update service and
// package server on the loopback interface, with the data and update folders in the test's home
// and the package installer and updaters replaced by a recorder. The service signs its offers
// with a key made for the test, which the program trusts through its test-only setting.
#include <gtest/gtest.h>
#include <unistd.h>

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
#include "ui/notify_adapter.h"
#include "update/package_download.h"
#include "update/test_http_server.h"
#include "update/test_signing.h"
#include "update/update_model.h"

namespace qv::ui {
namespace {

using std::chrono::milliseconds;

std::string Package(size_t size, char seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed) & 0xff);
  return bytes;
}

// How the service signs an offer.
enum class Signing {
  kTrusted,   // with the key the program trusts
  kNone,      // not at all
  kOtherKey,  // with a key the program does not know
};

// What the service offers for one application key, and how its package is served.
struct Offer {
  std::string key;  // part of the app_key ("_KB_", "_ALL_", "TM42X1")
  std::string version;
  std::string package;
  std::string extension;
  test::PackageServing serving;
  Signing signing = Signing::kTrusted;
  std::string signedVersion{};  // not empty: the version that was signed (the reply changed it)
  std::string served{};         // not empty: what is downloaded instead of the signed package
};

// The app_key of a request to the service.
std::string AppKeyOf(const std::string& request) {
  const std::string body = test::RequestBody(request);
  const size_t from = body.find("app_key=");
  if (from == std::string::npos) return {};
  return body.substr(from + 8, body.find('&', from) - from - 8);
}

class UpdateFlowTest : public MainWndFixture {
 protected:
  void SetUp() override {
    MainWndFixture::SetUp();
    ASSERT_TRUE(CResourceManager::LoadLanguage(QStringLiteral("lan_en.xml")));
    ASSERT_TRUE(server_.Started());
    qputenv("QV5307_UPDATE_URL", QByteArray::fromStdString(server_.BaseUrl()));
    ASSERT_TRUE(key_.Valid());
    key_.Trust();
    rows_ = UpdateRows();
    rows_[0].CurrentVersion = 0x104;  // the mouse
    rows_[1].CurrentVersion = 0x104;  // the keyboard
    rows_[2].CurrentVersion = 0x104;  // the mousepad
  }
  void TearDown() override {
    wnd_.reset();
    qunsetenv("QV5307_TEST_UPDATE_KEY");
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
    const test::TestSigningKey trusted = key_;
    const test::TestSigningKey other;
    scenario.route = [offers, base, trusted, other](const std::string& request) {
      const std::string target = test::RequestTarget(request);
      for (const Offer& offer : offers) {
        if (target == "GET /packages/" + offer.key + offer.extension) {
          return test::PackageAnswer(request, offer.served.empty() ? offer.package : offer.served,
                                     offer.serving);
        }
      }
      test::Scenario answer;
      std::string reply = R"({"name":"X","version":"0"})";
      for (const Offer& offer : offers) {
        if (test::RequestBody(request).find(offer.key) == std::string::npos) continue;
        SignedOffer signedOffer{
            AppKeyOf(request), offer.signedVersion.empty() ? offer.version : offer.signedVersion,
            static_cast<int64_t>(offer.package.size()), test::Sha256Hex(offer.package), ""};
        if (offer.signing == Signing::kTrusted) signedOffer = trusted.Signed(signedOffer);
        if (offer.signing == Signing::kOtherKey) signedOffer = other.Signed(signedOffer);
        signedOffer.version = offer.version;
        reply = test::OfferReply(signedOffer, base + "/packages/" + offer.key + offer.extension);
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
  // Requests that fetched a package.
  size_t Downloads() const {
    size_t n = 0;
    for (const std::string& request : server_.Requests()) {
      n += test::RequestTarget(request).rfind("GET /packages/", 0) == 0 ? 1 : 0;
    }
    return n;
  }

  test::TestHttpServer server_;
  test::TestSigningKey key_;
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

// Offers that must not be trusted for the keyboard (installed 1.04): each is shown for what it
// is, none can be ticked, nothing is downloaded or run, and the page says why.
struct RefusedCase {
  const char* name;
  Offer offer;
  const char* stateId;    // the entry's status text
  const char* outcomeId;  // the line under the list
  const char* detail;     // what follows it
  int status;
  const char* statusId;
};

std::ostream& operator<<(std::ostream& out, const RefusedCase& c) {
  return out << c.name;
}

class UpdateRefusedOfferTest : public UpdateFlowTest,
                               public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(UpdateRefusedOfferTest, NothingIsDownloadedAndThePageSaysWhy) {
  const RefusedCase& c = GetParam();
  Serve({c.offer});
  CUpdateFlow& flow = OpenSettings();
  ASSERT_TRUE(WaitForStatus(flow, c.status));
  CUpdateInfoListItemUI* keyboard = flow.Entry(1);
  EXPECT_EQ(StateText(keyboard), QString::fromLatin1(c.stateId));
  EXPECT_FALSE(keyboard->IsTicked());
  EXPECT_FALSE(keyboard->IsOptionEnabled());
  EXPECT_FALSE(Control("update_fw_and_ap")->isEnabled());
  ExpectShowsTextId(Control("Update_Status_text"), QString::fromLatin1(c.statusId));
  EXPECT_EQ(Text(Control("update_result_text")),
            QStringLiteral("Keyboard TM41K1: ") +
                CResourceManager::Text(QString::fromLatin1(c.outcomeId)) +
                QString::fromLatin1(c.detail));
  EXPECT_TRUE(IsVisible(Control("update_result_text")));
  // The confirmation starts nothing either.
  flow.Notify({QStringLiteral("click"), Control("update_OK_btn")});
  QTest::qWait(200);
  EXPECT_EQ(Downloads(), 0u);
  EXPECT_TRUE(Runs().empty());
  EXPECT_FALSE(std::filesystem::exists(UpdateTempFolder() + "KB.sh"));
}

const std::string kScript = "#!/bin/sh\nexit 0\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateRefusedOfferTest,
    ::testing::Values(RefusedCase{"Unsigned",
                                  {"_KB_", "0105", kScript, ".sh", {}, Signing::kNone},
                                  "NeedUpdateText",
                                  "update_unsigned_text",
                                  kProjectPageUrl,
                                  kStatusUpdatesOffered,
                                  "HaveUpdateInfoText"},
                      RefusedCase{"OtherKey",
                                  {"_KB_", "0105", kScript, ".sh", {}, Signing::kOtherKey},
                                  "update_refused_text",
                                  "update_refused_signature_text",
                                  "",
                                  kStatusCurrent,
                                  "update_refused_short_text"},
                      RefusedCase{"ChangedVersion",
                                  {"_KB_", "0105", kScript, ".sh", {}, Signing::kTrusted, "0104"},
                                  "update_refused_text",
                                  "update_refused_signature_text",
                                  "",
                                  kStatusCurrent,
                                  "update_refused_short_text"},
                      // A signed offer of an older version, replayed: a downgrade.
                      RefusedCase{"Older",
                                  {"_KB_", "0103", kScript, ".sh", {}, Signing::kTrusted},
                                  "update_refused_text",
                                  "update_refused_older_text",
                                  "1.03",
                                  kStatusCurrent,
                                  "update_refused_short_text"}),
    [](const auto& row) { return std::string(row.param.name); });

// A signed offer whose download is not what was signed: deleted, nothing runs.
TEST_F(UpdateFlowTest, ADownloadThatIsNotTheSignedPackageIsDeletedAndNothingRuns) {
  std::string changed = kScript;
  changed[11] = 'X';
  Serve({{"_KB_", "0105", kScript, ".sh", {}, Signing::kTrusted, "", changed}});
  CUpdateFlow& flow = OpenSettings();
  ASSERT_TRUE(WaitForStatus(flow, kStatusUpdatesOffered));
  Click("update_fw_and_ap");
  Click("update_OK_btn");
  ASSERT_TRUE(WaitForState(flow, 1, kEntryFailed));
  EXPECT_EQ(Downloads(), 1u);
  EXPECT_TRUE(Runs().empty());
  EXPECT_FALSE(std::filesystem::exists(UpdateTempFolder() + "KB.sh"));
  EXPECT_FALSE(std::filesystem::exists(UpdateTempFolder() + "KB.sh.part"));
  EXPECT_EQ(Text(Control("update_result_text")),
            QStringLiteral("Keyboard TM41K1: ") +
                CResourceManager::Text(QStringLiteral("update_fail_damaged_text")));
}

// The update folder planted before the program made it: a link to elsewhere, or a folder of
// another user. Nothing is written there or through it; the page names the folder to remove.
class UpdatePlantedFolderTest : public UpdateFlowTest,
                                public ::testing::WithParamInterface<bool> {};

TEST_P(UpdatePlantedFolderTest, IsRefusedAndNothingIsWrittenThrough) {
  const bool link = GetParam();
  if (!link && ::geteuid() != 0) {
    GTEST_SKIP() << "a folder of another user needs root to be made (chown)";
  }
  const std::filesystem::path folder =
      home_.filePath(QStringLiteral("cache/QV5307/UpdateData")).toStdString();
  const std::filesystem::path elsewhere = home_.filePath(QStringLiteral("elsewhere")).toStdString();
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directories(folder.parent_path());
  if (link) {
    std::filesystem::create_directory_symlink(elsewhere, folder);
  } else {
    std::filesystem::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  }
  Serve({{"_KB_", "0105", kScript, ".sh", {}}});
  CUpdateFlow& flow = OpenSettings();
  ASSERT_TRUE(WaitForStatus(flow, kStatusUpdatesOffered));
  Click("update_fw_and_ap");
  Click("update_OK_btn");
  ASSERT_TRUE(WaitForState(flow, 1, kEntryFailed));
  EXPECT_TRUE(Runs().empty());
  EXPECT_EQ(Downloads(), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  if (!link) {
    EXPECT_TRUE(std::filesystem::is_empty(folder));
  }
  EXPECT_EQ(Text(Control("update_result_text")),
            QStringLiteral("Keyboard TM41K1: ") +
                CResourceManager::Text(QStringLiteral("update_fail_folder_text")) +
                QString::fromStdString(UpdateTempFolder()));
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdatePlantedFolderTest, ::testing::Values(true, false),
                         [](const auto& row) {
                           return std::string(row.param ? "Link" : "OtherUser");
                         });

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

// The whole road through the real window on the simulated keyboard: the settings window opened
// from the main window, the keyboard's firmware updater offered, downloaded, checked and really
// run (a script that leaves a mark), or refused when its signature is not the maker's.
class UpdateWindowTest : public SimulatedWindowFixture {
 protected:
  void SetUp() override {
    SimulatedWindowFixture::SetUp();
    ASSERT_TRUE(server_.Started());
    ASSERT_TRUE(CResourceManager::LoadLanguage(QStringLiteral("lan_en.xml")));
    qputenv("QV5307_UPDATE_URL", QByteArray::fromStdString(server_.BaseUrl()));
    key_.Trust();
    mark_ = home_.filePath(QStringLiteral("updater-ran")).toStdString();
    script_ = "#!/bin/sh\necho \"$0 $1\" > '" + mark_ + "'\n";
  }
  void TearDown() override {
    qunsetenv("QV5307_TEST_UPDATE_KEY");
    SimulatedWindowFixture::TearDown();
  }
  // Offers the attached keyboard the next firmware version, signed with `signer`.
  void ServeUpdater(const test::TestSigningKey& signer) {
    char version[8];
    std::snprintf(version, sizeof version, "%04x", sim::kKeyboardVersion + 1);
    const std::string path =
        "http://127.0.0.1:" + std::to_string(server_.Port()) + "/packages/KB.sh";
    const SignedOffer offer =
        signer.Signed({"ZELIK_1_TM41K1_KB_1", version, static_cast<int64_t>(script_.size()),
                       test::Sha256Hex(script_), ""});
    const std::string script = script_;
    test::Scenario scenario;
    scenario.route = [offer, path, script](const std::string& request) {
      test::Scenario answer;
      if (test::RequestTarget(request) == "GET /packages/KB.sh") {
        return test::PackageAnswer(request, script, {});
      }
      answer.response =
          test::JsonResponse(AppKeyOf(request) == offer.name ? test::OfferReply(offer, path)
                                                             : R"({"name":"X","version":"0"})");
      return answer;
    };
    server_.Serve(scenario);
  }
  // Starts the program with the keyboard plugged in and opens the settings window from its
  // button; the update check has ended when it returns.
  CUpdateFlow* OpenSettings() {
    Start();
    backend_.Plug(std::make_shared<sim::SimKeyboard>(firmware_, sim::kKeyboardProductId));
    if (!QTest::qWaitFor(
            [&] { return window_->CurrentDevice() && window_->CurrentDevice()->Link.Open; },
            kWindowWaitMs)) {
      return nullptr;
    }
    QTest::qWait(100);  // the settings read that follows the connection read
    auto* button = FindControlAs<QAbstractButton>(window_.get(), QStringLiteral("setbtn"));
    if (!button) return nullptr;
    QTest::mouseClick(button, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return window_->SettingsWindow() != nullptr; }, kWindowWaitMs)) {
      return nullptr;
    }
    settings_ = qobject_cast<CSetWnd*>(window_->SettingsWindow());
    CUpdateFlow* flow = settings_ ? settings_->UpdateFlow() : nullptr;
    if (!flow ||
        !QTest::qWaitFor([&] { return flow->Status() > kStatusChecking; }, kWindowWaitMs)) {
      return nullptr;
    }
    return flow;
  }
  QWidget* SettingsControl(const char* name) {
    return settings_->FindControl(QString::fromLatin1(name));
  }

  test::TestHttpServer server_;
  test::TestSigningKey key_;
  std::shared_ptr<sim::KeyboardFirmware> firmware_ = std::make_shared<sim::KeyboardFirmware>();
  CSetWnd* settings_ = nullptr;
  std::string mark_;
  std::string script_;
};

TEST_F(UpdateWindowTest, ASignedUpdaterIsDownloadedAndRunFromThePrivateFolder) {
  ServeUpdater(key_);
  CUpdateFlow* flow = OpenSettings();
  ASSERT_NE(flow, nullptr);
  ASSERT_EQ(flow->Status(), kStatusUpdatesOffered);
  CUpdateInfoListItemUI* keyboard = flow->Entry(1);
  EXPECT_TRUE(keyboard->IsTicked());
  QTest::mouseClick(qobject_cast<QAbstractButton*>(SettingsControl("update_fw_and_ap")),
                    Qt::LeftButton);
  QTest::mouseClick(qobject_cast<QAbstractButton*>(SettingsControl("update_OK_btn")),
                    Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return keyboard->State() == kEntryCurrent; }, 10000))
      << keyboard->State() << " " << Text(SettingsControl("update_result_text")).toStdString();
  char shown[16];
  std::snprintf(shown, sizeof shown, "%x.%02x", (sim::kKeyboardVersion + 1) >> 8,
                (sim::kKeyboardVersion + 1) & 0xFF);
  EXPECT_EQ(Text(keyboard->Control("OldRev")), QString::fromLatin1(shown));
  // It ran, from the user's private update folder, and no one else may enter that folder.
  const std::string updater = UpdateTempFolder() + "KB.sh";
  std::ifstream ran(mark_);
  std::string line;
  std::getline(ran, line);
  EXPECT_EQ(line, updater + " ");
  EXPECT_EQ(
      updater.rfind(home_.filePath(QStringLiteral("cache/QV5307/UpdateData/")).toStdString(), 0),
      0u);
  EXPECT_EQ(std::filesystem::status(UpdateTempFolder()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

TEST_F(UpdateWindowTest, AnUpdaterSignedWithAnotherKeyIsRefusedAndNothingRuns) {
  ServeUpdater(test::TestSigningKey());
  CUpdateFlow* flow = OpenSettings();
  ASSERT_NE(flow, nullptr);
  CUpdateInfoListItemUI* keyboard = flow->Entry(1);
  EXPECT_EQ(TextIdOf(keyboard->Control("update_status_text")),
            QStringLiteral("update_refused_text"));
  EXPECT_FALSE(keyboard->IsOptionEnabled());
  EXPECT_FALSE(SettingsControl("update_fw_and_ap")->isEnabled());
  EXPECT_EQ(Text(SettingsControl("update_result_text")),
            QStringLiteral("Keyboard TM41K1: ") +
                CResourceManager::Text(QStringLiteral("update_refused_signature_text")));
  QTest::qWait(200);
  EXPECT_FALSE(std::filesystem::exists(mark_));
  for (const std::string& request : server_.Requests()) {
    EXPECT_NE(test::RequestTarget(request).rfind("GET ", 0), 0u) << request;
  }
}

}  // namespace
}  // namespace qv::ui
