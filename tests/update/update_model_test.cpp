// The update page's tables and rules without widgets, the last-check file, and the check
// worker against a loopback service.
#include "update/update_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "update/test_http_server.h"
#include "update/update_workers.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// EntryState maps a row's state number to its text id, name colors and flags; the test pins that
// states outside the table, 99 and -1, both fall back to the "UpdateOkText" entry instead of
// failing.
TEST(UpdateTablesTest, EntryStatesAndWindowStatuses) {
  EXPECT_STREQ(EntryState(0).textId, "LessUpdateText");
  EXPECT_FALSE(EntryState(0).optionEnabled);
  EXPECT_EQ(EntryState(0).nameColors,
            (std::array<uint32_t, 3>{0xFFFFFFFF, 0xFFFFFFFF, 0xFF666666}));
  EXPECT_STREQ(EntryState(2).textId, "NeedUpdateText");
  EXPECT_EQ(EntryState(2).nameColors,
            (std::array<uint32_t, 3>{0xFF0099FF, 0xFF0099FF, 0xFF0078C8}));
  EXPECT_TRUE(EntryState(4).progress);
  EXPECT_TRUE(EntryState(5).done);
  EXPECT_TRUE(EntryState(6).progress);
  EXPECT_TRUE(EntryState(8).optionEnabled);
  EXPECT_STREQ(EntryState(8).textId, "UpdateFailText");
  EXPECT_STREQ(EntryState(99).textId, "UpdateOkText");
  EXPECT_STREQ(EntryState(-1).textId, "UpdateOkText");

  // WindowStatus picks the page-wide look: status 0 shows the ring and no image, status 4 adds the
  // last-check date, and statuses 2, 3 and 7 each have their own text id.
  EXPECT_TRUE(WindowStatus(0).ring);
  EXPECT_FALSE(WindowStatus(0).image);
  EXPECT_STREQ(WindowStatus(2).textId, "NoUpdateInfoText");
  EXPECT_STREQ(WindowStatus(3).textId, "ISUpdateINGText");
  EXPECT_TRUE(WindowStatus(4).withLastCheck);
  EXPECT_STREQ(WindowStatus(7).textId, "UpdateIsLastText");
}

TEST(UpdateTablesTest, EntryNamesAndVersionTexts) {
  // UpdateRows gives five rows: index 1 is a keyboard read as hex, and index 4 is the program row,
  // whose CurrentVersion comes from InstalledVersion rather than from a device.
  const std::vector<ModelInfo> rows = UpdateRows();
  // The model table's rows with the headset's before the program's.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_STREQ(rows[3].Model, "HS6533");
  EXPECT_EQ(EntryName(rows[4]), "AP");
  EXPECT_EQ(CurrentVersionText(rows[4]), "V0111");
  EXPECT_EQ(rows[4].CurrentVersion, static_cast<uint32_t>(InstalledVersion()));
  ModelInfo keyboard = rows[1];
  // With IsHexItem true, 0x104 prints as "V0104": the hex digits, zero-padded to four.
  keyboard.CurrentVersion = 0x104;
  EXPECT_EQ(EntryName(keyboard), "KB");
  EXPECT_EQ(CurrentVersionText(keyboard), "V0104");
  EXPECT_TRUE(IsHexItem(keyboard));
  EXPECT_FALSE(IsHexItem(rows[4]));
}

// What a user reads: product names, and one version format whatever the row.
TEST(UpdateTablesTest, ProductNamesAndOneVersionFormat) {
  const std::vector<ModelInfo> rows = UpdateRows();
  const char* const names[] = {"ms_device_name_text", "kb_device_name_text",
                               "hard_mp_device_name_text", "hd_device_name_text",
                               "update_program_text"};
  // The name ids follow the row order, and the message carries the index of any row that
  // disagrees.
  for (size_t k = 0; k < rows.size(); ++k) EXPECT_STREQ(ProductNameId(rows[k]), names[k]) << k;
  EXPECT_EQ(ProductModel(rows[1]), "TM41K1");
  // The program row has no model text, so ProductModel gives an empty string for it.
  EXPECT_EQ(ProductModel(rows[4]), "");
  ModelInfo keyboard = rows[1];
  keyboard.CurrentVersion = 0x104;
  // Each case pairs a row and the offered text as the check reports it with what the page shows.
  // The keyboard's 0x104 shows as "1.04", and "V0112" as "1.12". Row 0 has no version, so it shows
  // a dash and no offer. The program row's "V1.1.2" loses only its V.
  const struct {
    ModelInfo row;
    std::string offeredText;  // as the check gives it
    std::string current;
    std::string offered;
  } cases[] = {
      {keyboard, "V0112", "1.04", "1.12"},
      {rows[0], "", "\u2014", ""},  // no device gave a version: unknown, not "V0000"
      {rows[4], "V1.1.2", InstalledVersionText(), "1.1.2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShownCurrentVersion(c.row), c.current) << c.row.Model;
    EXPECT_EQ(ShownOfferedVersion(c.row, c.offeredText), c.offered) << c.row.Model;
  }
  // VersionNumberOf parses the installed text back to the same number InstalledVersion returns, so
  // the two forms stay in step.
  EXPECT_EQ(InstalledVersion(), VersionNumberOf(InstalledVersionText()));
}

// RowCheck is {offered, failed}. The status is unreachable only when every row failed. One offered
// row outweighs any failures. A failure next to an up-to-date row still counts as current.
TEST(UpdateTablesTest, StatusAfterTheCheck) {
  const RowCheck offered{true, false}, current{false, false}, failed{false, true};
  EXPECT_EQ(StatusAfterCheck({failed, failed, failed}), kStatusUnreachable);
  EXPECT_EQ(StatusAfterCheck({failed, offered, failed}), kStatusUpdatesOffered);
  EXPECT_EQ(StatusAfterCheck({failed, current}), kStatusCurrent);
  EXPECT_EQ(StatusAfterCheck({current}), kStatusCurrent);
}

TEST(LastCheckFileTest, DateWithoutLeadingZerosRoundTrips) {
  const std::string today = TodayText();
  // The regex admits no leading zero in the month or day, so a text like "01" would not match.
  EXPECT_TRUE(std::regex_match(today, std::regex("[1-9][0-9]{3}-[1-9][0-9]?-[1-9][0-9]?")))
      << today;
  // The process id in the folder name keeps runs from sharing a file.
  const fs::path dir = fs::temp_directory_path() / ("qv_lastcheck_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "updatetime.config").string();
  // ReadLastCheckDate gives an empty string for a missing file, for JSON without "updatelasttime",
  // and for a "value" that is not text.
  EXPECT_EQ(ReadLastCheckDate(path), "");
  std::ofstream(path) << R"({"other": 1})";
  EXPECT_EQ(ReadLastCheckDate(path), "");
  std::ofstream(path) << R"({"updatelasttime": {"value": 5}})";
  EXPECT_EQ(ReadLastCheckDate(path), "");
  ASSERT_TRUE(WriteLastCheckDate(path, "2026-1-9"));
  EXPECT_EQ(ReadLastCheckDate(path), "2026-1-9");
  // WriteLastCheckDate does not make missing folders: a path under an absent folder returns false.
  EXPECT_FALSE(WriteLastCheckDate((dir / "none" / "x.config").string(), "2026-1-9"));
  fs::remove_all(dir);
}

// ---- The check worker against a loopback service ----

constexpr char kKeyboardOffer[] =
    R"({"name":"KB","version":"0105","version_name":"V1.5","path":"http://h/p/KB.bin",)"
    R"("size":"2048","sha256":"ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789"})";

// The fixture checks against the loopback server. It gives rows 0 and 1 the installed version
// 0x104 so they have a version to send.
class UpdateCheckWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Started());
    dir_ = fs::temp_directory_path() / ("qv_check_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    lastCheck_ = (dir_ / "updatetime.config").string();
    rows_ = UpdateRows();
    rows_[0].CurrentVersion = 0x104;
    rows_[1].CurrentVersion = 0x104;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Reports arrive from the worker's thread, so the lock guards both the rows and the status. A
  // status of -1 means that finished has not been reported yet.
  struct Seen {
    std::mutex lock;
    std::vector<std::pair<UpdateCheckResult, bool>> rows;
    int status = -1;
  };
  CheckReports Reports() {
    CheckReports reports;
    // Each report's row index must equal the count seen before it, so rows have to arrive one by
    // one in table order.
    reports.rowChecked = [this](size_t row, const UpdateCheckResult& r, bool failed) {
      std::lock_guard<std::mutex> hold(seen_.lock);
      EXPECT_EQ(row, seen_.rows.size());
      seen_.rows.emplace_back(r, failed);
    };
    reports.finished = [this](int status) {
      std::lock_guard<std::mutex> hold(seen_.lock);
      seen_.status = status;
    };
    return reports;
  }
  bool Wait(UpdateCheckWorker& worker) {
    // Polls up to 400 times at 10 ms, about 4 s, then tells whether the worker has stopped.
    for (int i = 0; i < 400 && worker.Running(); ++i) std::this_thread::sleep_for(milliseconds(10));
    return !worker.Running();
  }

  test::TestHttpServer server_;
  fs::path dir_;
  std::string lastCheck_;
  std::vector<ModelInfo> rows_;
  Seen seen_;
};

TEST_F(UpdateCheckWorkerTest, ChecksEveryRowInOrderAndReadsThePackageCheck) {
  test::Scenario scenario;
  // The reply is chosen by the request body: the keyboard gets the offer, the mouse a 500 error
  // page, and every other row an answer of version "0".
  scenario.route = [](const std::string& request) {
    test::Scenario answer;
    const std::string body = test::RequestBody(request);
    if (body.find("_KB_") != std::string::npos) {
      answer.response = test::JsonResponse(kKeyboardOffer);
    } else if (body.find("_MS_") != std::string::npos) {
      answer.response = test::HttpResponse(500, "text/html", "<html>down</html>");
    } else {
      answer.response = test::JsonResponse(R"({"name":"X","version":"0"})");
    }
    return answer;
  };
  server_.Serve(scenario);
  UpdateCheckWorker worker;
  // Empty options and a fresh ReportGate; the last-check file is the fixture's own.
  ASSERT_TRUE(worker.Start(rows_, server_.BaseUrl(), {}, lastCheck_, std::make_shared<ReportGate>(),
                           Reports()));
  ASSERT_TRUE(Wait(worker));
  std::lock_guard<std::mutex> hold(seen_.lock);
  ASSERT_EQ(seen_.rows.size(), 5u);
  const auto& [mouse, mouseFailed] = seen_.rows[0];
  EXPECT_TRUE(mouseFailed);  // an error page tells nothing
  // A failed row is still reported as up to date and under its own name, so the page can list it.
  EXPECT_EQ(mouse.status, kUpToDate);
  EXPECT_EQ(mouse.name, "MS");
  const auto& [keyboard, keyboardFailed] = seen_.rows[1];
  EXPECT_FALSE(keyboardFailed);
  EXPECT_EQ(keyboard.status, kUpdateOffered);
  EXPECT_EQ(keyboard.name, "KB");
  // The reply's "0105" is shown as "V0105", the "2048" text becomes a number, and the mixed-case
  // sha256 is lower-cased.
  EXPECT_EQ(keyboard.offeredVersionText, "V0105");
  EXPECT_EQ(keyboard.packageSize, 2048);
  EXPECT_EQ(keyboard.packageSha256,
            "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
  EXPECT_EQ(seen_.rows[4].first.name, "AP");
  EXPECT_EQ(seen_.rows[4].first.offeredVersionText, "");  // status 7: nothing offered
  // One offered row makes the overall status "updates offered", and the finished check writes
  // today's date to the last-check file.
  EXPECT_EQ(seen_.status, kStatusUpdatesOffered);
  EXPECT_EQ(ReadLastCheckDate(lastCheck_), TodayText());
}

TEST_F(UpdateCheckWorkerTest, NoServiceIsStatusTwoAndStopIsPrompt) {
  {
    uint16_t port = 0;
    {
      // The server is destroyed at once, so nothing answers on its port when the worker connects.
      test::TestHttpServer gone;
      port = gone.Port();
    }
    UpdateCheckWorker worker;
    ASSERT_TRUE(worker.Start(rows_, "http://127.0.0.1:" + std::to_string(port) + "/api/", {},
                             lastCheck_, std::make_shared<ReportGate>(), Reports()));
    ASSERT_TRUE(Wait(worker));
    std::lock_guard<std::mutex> hold(seen_.lock);
    ASSERT_EQ(seen_.rows.size(), 5u);
    for (const auto& [result, failed] : seen_.rows) {
      EXPECT_TRUE(failed);
      EXPECT_EQ(result.status, kUpToDate);
      // Failed rows keep their own names rather than the kNoLinkServer name.
      EXPECT_NE(result.name, kNoLinkServer);
    }
    EXPECT_EQ(seen_.status, kStatusUnreachable);
  }
  // A service that does not answer: stopping ends the exchange at once.
  server_.Serve({test::JsonResponse("{}"), milliseconds(20000), false});
  // The server here holds its answer for 20 s, far past the stop limit below.
  UpdateCheckWorker worker;
  ASSERT_TRUE(worker.Start(rows_, server_.BaseUrl(), {}, lastCheck_, std::make_shared<ReportGate>(),
                           Reports()));
  // The pause lets the worker reach the request before Stop is called.
  std::this_thread::sleep_for(milliseconds(100));
  const auto start = std::chrono::steady_clock::now();
  // Stop must end the pending exchange within 500 ms, not wait out the server's delay.
  EXPECT_EQ(worker.Stop(milliseconds(500)), StopOutcome::kEnded);
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(500));
}

}  // namespace
}  // namespace qv
