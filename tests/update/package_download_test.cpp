// Package downloads against a real HTTP server on the loopback interface: the checks against
// the announced size and hash, downloads cut short and resumed, cancelling, the local file's
// name, and the package worker's notices.
#include "update/package_download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "update/test_http_server.h"
#include "update/test_signing.h"
#include "update/update_workers.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using test::PackageAnswer;
using test::PackageServing;
using test::Scenario;
using test::TestHttpServer;

// Short connect and receive timeouts keep the failing and cancelled cases from stalling the suite.
HttpOptions QuickOptions() {
  HttpOptions options;
  options.connectTimeout = milliseconds(2000);
  options.receiveTimeout = milliseconds(1000);
  return options;
}

// Deterministic bytes that vary by position: byte i is (i*131+7) mod 256, so byte 0 is 7 and byte
// 1 is 138. A resumed download that misplaces bytes therefore changes the content.
std::string Package(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) & 0xff);
  return bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // The temporary stream flushes and closes at the end of the statement, so the bytes are on disk
  // before the next line runs.
  std::ofstream(path, std::ios::binary) << bytes;
}

class PackageDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Started());
    // Each test gets its own folder, named from the process id and the test name. It is emptied
    // first, so a leftover part file from an earlier run cannot be resumed.
    folder_ = fs::temp_directory_path() /
              ("qv_download_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // The final download path; the part file and other helper files use it with a suffix added.
    local_ = (folder_ / "KB.bin").string();
  }
  void TearDown() override { fs::remove_all(folder_); }

  void Serve(const std::string& package, PackageServing how = {}) {
    Scenario scenario;
    // The package and serving options are copied into the route, so the server can keep answering
    // after this call returns.
    scenario.route = [package, how](const std::string& request) {
      return PackageAnswer(request, package, how);
    };
    server_.Serve(scenario);
  }
  std::string Url() const {
    return "http://127.0.0.1:" + std::to_string(server_.Port()) + "/packages/KB-105.bin";
  }
  DownloadOutcome Download(const PackageCheck& check, std::vector<int>* percents = nullptr,
                           const HttpOptions& options = QuickOptions()) {
    // The progress callback is always passed, so DownloadPackage reports progress either way; the
    // percents are collected only when a vector is given.
    return DownloadPackage(Url(), local_, check, options, [percents](int p) {
      if (percents) percents->push_back(p);
    });
  }
  std::vector<std::string> Requests() const { return server_.Requests(); }

  TestHttpServer server_;
  fs::path folder_;
  std::string local_;
};

TEST_F(PackageDownloadTest, CompletePackageCheckedBySizeAndHashWithProgress) {
  const std::string package = Package(200000);
  // 200000 bytes in 40000-byte chunks with 20 ms pauses arrive as five chunks, so progress is
  // reported mid-way.
  Serve(package, {.chunkSize = 40000, .chunkDelay = milliseconds(20)});
  std::vector<int> percents;
  PackageCheck check{static_cast<int64_t>(package.size()), ""};
  // The expected hash comes from FileSha256 of a copy written under another name, so the copy
  // cannot be mistaken for the download's result.
  WriteFile(local_ + ".tmp", package);
  check.sha256 = FileSha256(local_ + ".tmp");
  // A SHA-256 in hex is 64 characters; anything else means the expected hash itself was not
  // computed.
  ASSERT_EQ(check.sha256.size(), 64u);
  EXPECT_EQ(Download(check, &percents), DownloadOutcome::kComplete);
  EXPECT_TRUE(ReadFile(local_) == package);
  EXPECT_FALSE(fs::exists(local_ + ".part"));
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
  // Progress percents must never go backwards.
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_GT(percents.size(), 2u);  // seen mid-way, not only at the end
}

TEST_F(PackageDownloadTest, KnownSha256OfAFile) {
  WriteFile(local_, "abc");
  EXPECT_EQ(FileSha256(local_), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A file that cannot be read hashes to the empty string.
  EXPECT_EQ(FileSha256((folder_ / "missing").string()), "");
}

// Each case ends without a file under the final name.
struct FailureCase {
  const char* name;
  PackageServing how;
  int64_t announcedSize;  // -1: the whole package's size; below: none announced
  bool wrongHash;
  DownloadOutcome expected;
  bool partKept;  // kept for a later resume
};

class PackageDownloadFailureTest : public PackageDownloadTest,
                                   public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PackageDownloadFailureTest, LeavesNoFileClaimingSuccess) {
  const FailureCase& c = GetParam();
  const std::string package = Package(50000);
  Serve(package, c.how);
  WriteFile(local_, "an older package");  // must not survive a failed attempt either
  PackageCheck check;
  // With -1 the check gets 50000, the package's size. Any other value, such as -2 for no announced
  // size, is passed as it stands.
  check.size = c.announcedSize == -1 ? static_cast<int64_t>(package.size()) : c.announcedSize;
  if (c.wrongHash) check.sha256 = std::string(64, 'a');
  EXPECT_EQ(Download(check), c.expected);
  EXPECT_FALSE(fs::exists(local_));
  EXPECT_EQ(fs::exists(local_ + ".part"), c.partKept);
}

// "cut" stops at 30000 of 50000 bytes and keeps the part, whether or not a size was announced.
// "longer" announces 1000 while 50000 arrive, a size mismatch that drops the part. "shorter"
// announces 60000, gets 50000 and counts as cut short with the part kept. A wrong hash and a 404
// keep nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackageDownloadFailureTest,
    ::testing::Values(
        FailureCase{"hash", {}, -1, true, DownloadOutcome::kHashMismatch, false},
        FailureCase{"cut", {.cutAt = 30000}, -1, false, DownloadOutcome::kCutShort, true},
        FailureCase{"cutUnchecked", {.cutAt = 30000}, -2, false, DownloadOutcome::kCutShort, true},
        FailureCase{"longer", {}, 1000, false, DownloadOutcome::kSizeMismatch, false},
        FailureCase{"shorter", {}, 60000, false, DownloadOutcome::kCutShort, true},
        FailureCase{"error", {.errorStatus = 404}, -1, false, DownloadOutcome::kHttpError, false}),
    [](const ::testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.name); });

TEST_F(PackageDownloadTest, NoServerIsNotSent) {
  uint16_t port = 0;
  {
    TestHttpServer gone;  // its port is closed once it ends
    port = gone.Port();
  }
  // Nothing listens on the ended server's port, so the connection is refused and nothing is sent.
  // A file URL is rejected as a bad request before any connection is tried.
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/packages/x.bin";
  EXPECT_EQ(DownloadPackage(url, local_, {}, QuickOptions()), DownloadOutcome::kNotSent);
  EXPECT_EQ(DownloadPackage("file:///etc/passwd", local_, {}, QuickOptions()),
            DownloadOutcome::kBadRequest);
}

TEST_F(PackageDownloadTest, ResumesWithARangeWhenTheServerTakesOne) {
  const std::string package = Package(80000);
  PackageCheck check{static_cast<int64_t>(package.size()), ""};
  WriteFile(local_ + ".full", package);
  check.sha256 = FileSha256(local_ + ".full");
  // The first attempt stops at 30000 of 80000 bytes and leaves a 30000-byte part.
  Serve(package, {.cutAt = 30000});
  ASSERT_EQ(Download(check), DownloadOutcome::kCutShort);
  ASSERT_EQ(fs::file_size(local_ + ".part"), 30000u);

  // The second attempt is served the whole package, but it must ask only for bytes from 30000, the
  // part's length, and the joined file must still match the hash.
  Serve(package);
  EXPECT_EQ(Download(check), DownloadOutcome::kComplete);
  EXPECT_TRUE(ReadFile(local_) == package);
  const std::vector<std::string> requests = Requests();
  ASSERT_EQ(requests.size(), 2u);
  // No Range header is sent while no part exists yet.
  EXPECT_EQ(requests[0].find("Range:"), std::string::npos);
  EXPECT_NE(requests[1].find("\r\nRange: bytes=30000-\r\n"), std::string::npos);
}

TEST_F(PackageDownloadTest, RestartsWhenTheServerIgnoresTheRange) {
  const std::string package = Package(80000);
  WriteFile(local_ + ".part", "garbage that is not the start of the package");
  // With ranges off, the server answers the Range request with the whole package. The downloader
  // must drop the garbage part and write from the start; appending would make the file differ from
  // the package.
  Serve(package, {.ranges = false});
  EXPECT_EQ(Download({static_cast<int64_t>(package.size()), ""}), DownloadOutcome::kComplete);
  EXPECT_TRUE(ReadFile(local_) == package);
}

TEST_F(PackageDownloadTest, StartsAgainWhenThePartIsNoBeginningOfThePackage) {
  const std::string package = Package(1000);
  WriteFile(local_ + ".part", std::string(1000, 'x'));  // as long as the package: 416
  Serve(package);
  // With no size or hash to check, the 416 answer is the only sign the part is wrong. The
  // downloader must discard the part and fetch the whole package.
  EXPECT_EQ(Download({-1, ""}), DownloadOutcome::kComplete);
  EXPECT_TRUE(ReadFile(local_) == package);
}

TEST_F(PackageDownloadTest, CancelMidDownloadReturnsPromptlyAndKeepsThePart) {
  const std::string package = Package(400000);
  // 400000 bytes in 2000-byte chunks at 20 ms each take about four seconds, so the abort at 300 ms
  // lands mid-download.
  Serve(package, {.chunkSize = 2000, .chunkDelay = milliseconds(20)});
  std::atomic<bool> abort{false};
  HttpOptions options = QuickOptions();
  options.abort = &abort;
  std::vector<int> percents;
  std::thread stopper([&] {
    std::this_thread::sleep_for(milliseconds(300));
    abort = true;
  });
  const auto start = std::chrono::steady_clock::now();
  const DownloadOutcome outcome = Download({-1, ""}, &percents, options);
  const auto stoppedAfter = std::chrono::steady_clock::now() - start;
  stopper.join();
  EXPECT_EQ(outcome, DownloadOutcome::kAborted);
  // 1500 ms from the start leaves about 1.2 s after the flag is set for the download to notice it.
  EXPECT_LT(stoppedAfter, milliseconds(1500));
  EXPECT_FALSE(fs::exists(local_));
  // The part stays for a later resume, but nothing is placed under the final name.
  EXPECT_TRUE(fs::exists(local_ + ".part"));
}

// ---- The local file's name ----

struct NameCase {
  const char* subType;
  const char* url;
  const char* expected;
};

class PackageNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(PackageNameTest, StaysInsideTheUpdateFolder) {
  const NameCase& c = GetParam();
  EXPECT_EQ(PackageFileName(c.subType, c.url), c.expected);
  const std::string path = PackageFilePath("/tmp/UpdateData/", c.subType, c.url);
  EXPECT_EQ(path, std::string("/tmp/UpdateData/") + c.expected);
  // The parent check catches any name with a separator or dot segments that would reach outside
  // the folder.
  EXPECT_EQ(fs::path(path).parent_path(), fs::path("/tmp/UpdateData"));
}

// The expected names ask for a subtype with only its letters and digits, or "package" when none
// are left. The extension comes from the URL path's last segment, with query and fragment cut off.
// It is dropped when that segment is a dot segment, the extension is long, or it holds a
// backslash.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackageNameTest,
    ::testing::Values(NameCase{"KB", "http://h/packages/KB-105.exe", "KB.exe"},
                      NameCase{"AP", "http://h/p/qv5307_1.1.2_amd64.deb?token=1#x", "AP.deb"},
                      NameCase{"../../etc/passwd", "http://h/p/x.sh", "etcpasswd.sh"},
                      NameCase{"..", "http://h/p/x", "package"},
                      NameCase{"/", "http://h/p/a.b/..%2f..%2fevil", "package"},
                      NameCase{"MS", "http://h/p/x./../../.bashrc", "MS.bashrc"},
                      NameCase{".hidden", "http://h/p/x.tar/..", "hidden"},
                      NameCase{"TM43", "http://h/p/x.a\\..\\b", "TM43"},
                      NameCase{"KB", "http://h/p/x.verylongextensionname1", "KB"}));

TEST(PackageProgramTest, TellsProgramsForThisSystemFromOthers) {
  const fs::path folder = fs::temp_directory_path() / ("qv_programs_" + std::to_string(getpid()));
  fs::create_directories(folder);
  const std::string script = (folder / "update.sh").string();
  const std::string windows = (folder / "update.exe").string();
  WriteFile(script, "#!/bin/sh\nexit 0\n");
  WriteFile(windows, "MZ\x90\x00 a Windows program");
  EXPECT_FALSE(IsRunnableProgram(script));  // not executable yet
  EXPECT_TRUE(LooksLikeProgram(script));
  ::chmod(script.c_str(), 0700);
  ::chmod(windows.c_str(), 0700);
  EXPECT_TRUE(IsRunnableProgram(script));
  // An executable bit is not enough: the file must also be a program this system runs, and the
  // second file never is.
  EXPECT_FALSE(IsRunnableProgram(windows));
  EXPECT_TRUE(IsRunnableProgram("/bin/sh"));
  std::atomic<bool> abort{false};
  // RunProgram returns the program's exit status, and -1 when the path does not exist.
  EXPECT_EQ(RunProgram({script}, abort), 0);
  EXPECT_EQ(RunProgram({"sh", "-c", "exit 3"}, abort), 3);
  EXPECT_EQ(RunProgram({(folder / "none").string()}, abort), -1);
  fs::remove_all(folder);
}

// ---- The package worker ----

class PackageWorkerTest : public PackageDownloadTest {
 protected:
  // The worker calls back from its own thread, so every field is read and written under the lock.
  struct Seen {
    std::mutex lock;
    std::vector<std::pair<uintptr_t, intptr_t>> notices;
    std::vector<PackageHandling> handled;
    std::vector<std::vector<std::string>> runs;
    int downloaded = 0;
  };
  PackageReports Reports() {
    PackageReports reports;
    // The two notice values are stored as they come. Tests compare the first with the kNotice
    // constants and the second with a percent or a DownloadOutcome.
    reports.notice = [this](uintptr_t w, intptr_t l) {
      std::lock_guard<std::mutex> hold(seen_.lock);
      seen_.notices.emplace_back(w, l);
    };
    reports.downloaded = [this] {
      std::lock_guard<std::mutex> hold(seen_.lock);
      ++seen_.downloaded;
    };
    reports.handled = [this](PackageHandling h) {
      std::lock_guard<std::mutex> hold(seen_.lock);
      seen_.handled.push_back(h);
    };
    return reports;
  }
  // A job for `package`, signed with the test key as version 0105 of "KB" (installed: 0104).
  PackageJob Job(const std::string& package, bool program) const {
    PackageJob job;
    job.url = Url();
    job.localPath = local_;
    // The signature covers the name, version, size and hash, so changing any of them after signing
    // must fail the check.
    job.offer = key_.Signed(
        {"KB", "0105", static_cast<int64_t>(package.size()), test::Sha256Hex(package), ""});
    job.keys = {key_.PublicKey()};
    // The refusal cases raise this to 0x105 and 0x106, so the signed 0105 is no longer newer than
    // what is installed.
    job.currentVersion = 0x104;
    job.isHex = true;
    job.program = program;
    return job;
  }
  ProgramRunner Runner(int status) {
    // Records each argv the worker asks to run and returns `status` without starting anything, so
    // each test chooses the exit code the worker sees.
    return [this, status](const std::vector<std::string>& argv, const std::atomic<bool>&) {
      std::lock_guard<std::mutex> hold(seen_.lock);
      seen_.runs.push_back(argv);
      return status;
    };
  }
  bool WaitDone(PackageWorker& worker) {
    // Polls up to 400 times at 10 ms, about four seconds, before giving up.
    for (int i = 0; i < 400 && worker.Running(); ++i) std::this_thread::sleep_for(milliseconds(10));
    return !worker.Running();
  }
  Seen seen_;
  test::TestSigningKey key_;
};

TEST_F(PackageWorkerTest, ProgramPackageGoesToThePackageInstaller) {
  const std::string package = Package(5000);
  Serve(package);
  PackageWorker worker(Runner(0));
  ASSERT_TRUE(
      worker.Start(Job(package, true), QuickOptions(), std::make_shared<ReportGate>(), Reports()));
  ASSERT_TRUE(WaitDone(worker));
  std::lock_guard<std::mutex> hold(seen_.lock);
  EXPECT_EQ(seen_.downloaded, 1);
  ASSERT_EQ(seen_.runs.size(), 1u);
  // A program package is handed to xdg-open with the downloaded path, not executed directly.
  EXPECT_EQ(seen_.runs[0], (std::vector<std::string>{"xdg-open", local_}));
  EXPECT_EQ(seen_.handled, std::vector<PackageHandling>{PackageHandling::kInstallerStarted});
  ASSERT_FALSE(seen_.notices.empty());
  // The last notice is progress at 100, with no further notice after the installer starts.
  EXPECT_EQ(seen_.notices.back(), (std::pair<uintptr_t, intptr_t>{kNoticeProgress, 100}));
}

struct FirmwareCase {
  const char* name;
  std::string content;
  int exitStatus;
  bool runs;
  uintptr_t lastNotice;  // 0: none after the progress
};

class PackageWorkerFirmwareTest : public PackageWorkerTest,
                                  public ::testing::WithParamInterface<FirmwareCase> {};

TEST_P(PackageWorkerFirmwareTest, RunsOnlyCheckedProgramsForThisSystem) {
  const FirmwareCase& c = GetParam();
  Serve(c.content);
  PackageWorker worker(Runner(c.exitStatus));
  ASSERT_TRUE(worker.Start(Job(c.content, false), QuickOptions(), std::make_shared<ReportGate>(),
                           Reports()));
  ASSERT_TRUE(WaitDone(worker));
  std::lock_guard<std::mutex> hold(seen_.lock);
  // Only files this system can run are run; the other content is downloaded and kept.
  EXPECT_EQ(seen_.runs.size(), c.runs ? 1u : 0u);
  EXPECT_TRUE(fs::exists(local_));  // kept in any case
  // Executable by its owner alone, in a folder no one else may enter.
  EXPECT_EQ(fs::status(folder_).permissions() & fs::perms::all, fs::perms::owner_all);
  if (c.runs) {
    EXPECT_EQ(fs::status(local_).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(seen_.handled, std::vector<PackageHandling>{PackageHandling::kUpdaterRunning});
    // The runner's exit status chooses the last notice: 0 ends with kNoticeFinished, and 1 with
    // kNoticeUpdateFailed.
    EXPECT_EQ(seen_.notices.back().first, c.lastNotice);
  } else {
    EXPECT_EQ(seen_.handled, std::vector<PackageHandling>{PackageHandling::kKept});
  }
}

// The third content is built with an explicit length of 5, so its embedded zero byte is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackageWorkerFirmwareTest,
    ::testing::Values(FirmwareCase{"script", "#!/bin/sh\nexit 0\n", 0, true, kNoticeFinished},
                      FirmwareCase{"failing", "#!/bin/sh\nexit 1\n", 1, true, kNoticeUpdateFailed},
                      FirmwareCase{"windows", std::string("MZ\x90\x00\x03", 5), 0, false, 0}),
    [](const ::testing::TestParamInfo<FirmwareCase>& p) { return std::string(p.param.name); });

TEST_F(PackageWorkerTest, FailedDownloadIsNoticeTwoAndAClosedGateReportsNothing) {
  Serve(Package(5000), {.errorStatus = 500});
  {
    // The inner block destroys the first worker before the second scenario is served.
    PackageWorker worker(Runner(0));
    ASSERT_TRUE(worker.Start(Job(Package(5000), false), QuickOptions(),
                             std::make_shared<ReportGate>(), Reports()));
    ASSERT_TRUE(WaitDone(worker));
    std::lock_guard<std::mutex> hold(seen_.lock);
    // A 500 answer yields exactly one notice, kNoticeDownloadFailed, with the DownloadOutcome as
    // its second value.
    ASSERT_EQ(seen_.notices.size(), 1u);
    EXPECT_EQ(seen_.notices[0].first, kNoticeDownloadFailed);
    EXPECT_EQ(seen_.notices[0].second, static_cast<intptr_t>(DownloadOutcome::kHttpError));
    seen_.notices.clear();
  }
  Serve(Package(5000));
  auto gate = std::make_shared<ReportGate>();
  // With the gate closed before Start, even a successful run must report no notices and no
  // handling.
  gate->Close();
  PackageWorker worker(Runner(0));
  ASSERT_TRUE(worker.Start(Job(Package(5000), true), QuickOptions(), gate, Reports()));
  ASSERT_TRUE(WaitDone(worker));
  std::lock_guard<std::mutex> hold(seen_.lock);
  EXPECT_TRUE(seen_.notices.empty());
  EXPECT_TRUE(seen_.handled.empty());
}

TEST_F(PackageWorkerTest, StopEndsASlowDownloadWithinTheBound) {
  // 400000 bytes at 1000 per 20 ms would take about eight seconds, so Stop arrives mid-download.
  Serve(Package(400000), {.chunkSize = 1000, .chunkDelay = milliseconds(20)});
  PackageWorker worker(Runner(0));
  ASSERT_TRUE(worker.Start(Job(Package(400000), true), QuickOptions(),
                           std::make_shared<ReportGate>(), Reports()));
  std::this_thread::sleep_for(milliseconds(150));
  // Stop must end the worker within 500 ms. The stopped job neither calls the runner nor reports
  // handling.
  EXPECT_EQ(worker.Stop(milliseconds(500)), StopOutcome::kEnded);
  std::lock_guard<std::mutex> hold(seen_.lock);
  EXPECT_TRUE(seen_.handled.empty());
  EXPECT_TRUE(seen_.runs.empty());
}

// Nothing runs unless the offer is signed by a trusted key for a newer version, and the file
// downloaded is what was signed.
struct RefusalCase {
  const char* name;
  // Alters the signed job or the bytes to be served, after the offer was signed.
  std::function<void(PackageJob* job, std::string* served)> change;
  DownloadOutcome outcome;
  bool fetched;  // the package was asked for before it was refused
};

class PackageWorkerRefusalTest : public PackageWorkerTest,
                                 public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PackageWorkerRefusalTest, NothingRunsAndTheNoticeSaysWhy) {
  const RefusalCase& c = GetParam();
  // The package is a runnable script, so seen_.runs staying empty shows the refusal held.
  std::string package = "#!/bin/sh\nexit 0\n";
  PackageJob job = Job(package, false);
  c.change(&job, &package);
  Serve(package);
  PackageWorker worker(Runner(0));
  ASSERT_TRUE(worker.Start(job, QuickOptions(), std::make_shared<ReportGate>(), Reports()));
  ASSERT_TRUE(WaitDone(worker));
  std::lock_guard<std::mutex> hold(seen_.lock);
  EXPECT_TRUE(seen_.runs.empty());
  EXPECT_TRUE(seen_.handled.empty());
  EXPECT_EQ(seen_.downloaded, 0);
  ASSERT_FALSE(seen_.notices.empty());
  EXPECT_EQ(seen_.notices.back(), (std::pair<uintptr_t, intptr_t>{
                                      kNoticeDownloadFailed, static_cast<intptr_t>(c.outcome)}));
  // Offers refused on signature or version send no request. Hash and size mismatches are found
  // only after fetching.
  EXPECT_EQ(Requests().size(), c.fetched ? 1u : 0u);
  EXPECT_FALSE(fs::exists(local_));
  // Neither a final file nor a part is left, so a refused package cannot be resumed later.
  EXPECT_FALSE(fs::exists(local_ + ".part"));
}

// "otherKey" re-signs with a fresh key that is not in job.keys. "changedByte" flips one bit of
// byte 12 in the 17-byte script, keeping its size. "longer" appends 300000 bytes, so the size no
// longer matches.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackageWorkerRefusalTest,
    ::testing::Values(
        RefusalCase{"unsigned", [](PackageJob* j, std::string*) { j->offer.signature.clear(); },
                    DownloadOutcome::kNotSigned, false},
        RefusalCase{
            "otherKey",
            [](PackageJob* j, std::string*) { j->offer = test::TestSigningKey().Signed(j->offer); },
            DownloadOutcome::kNotSigned, false},
        RefusalCase{"changedVersion",
                    [](PackageJob* j, std::string*) { j->offer.version = "0106"; },
                    DownloadOutcome::kNotSigned, false},
        RefusalCase{"changedSize", [](PackageJob* j, std::string*) { j->offer.size += 1; },
                    DownloadOutcome::kNotSigned, false},
        RefusalCase{"otherItem", [](PackageJob* j, std::string*) { j->offer.name = "MS"; },
                    DownloadOutcome::kNotSigned, false},
        // A signed offer of an older version, replayed: a downgrade.
        RefusalCase{"older", [](PackageJob* j, std::string*) { j->currentVersion = 0x106; },
                    DownloadOutcome::kOlderVersion, false},
        RefusalCase{"same", [](PackageJob* j, std::string*) { j->currentVersion = 0x105; },
                    DownloadOutcome::kOlderVersion, false},
        // The server sends other bytes than the signed ones (of the same size, or more).
        RefusalCase{"changedByte", [](PackageJob*, std::string* p) { (*p)[12] ^= 1; },
                    DownloadOutcome::kHashMismatch, true},
        RefusalCase{"longer", [](PackageJob*, std::string* p) { *p += std::string(300000, 'x'); },
                    DownloadOutcome::kSizeMismatch, true}),
    [](const ::testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.name); });

// ---- The private update folder ----

// A download into a folder another user could write to, or through a link, is refused before a
// byte is written; a link planted as the part file is removed, never written through.
TEST_F(PackageDownloadTest, RefusesAFolderOfAnotherUserOrALink) {
  const std::string package = Package(3000);
  const PackageCheck check{static_cast<int64_t>(package.size()), test::Sha256Hex(package)};
  Serve(package);
  const fs::path real = folder_ / "real";
  fs::create_directory(real);
  // folder_/link points to real, so a path through the link would land in real.
  fs::create_symlink(real, folder_ / "link");
  EXPECT_EQ(DownloadPackage(Url(), (folder_ / "link" / "KB.bin").string(), check, QuickOptions()),
            DownloadOutcome::kUnsafeFolder);
  // real stays empty: the refusal comes before anything is written.
  EXPECT_TRUE(fs::is_empty(real));
  if (::geteuid() != 0) {
    GTEST_SKIP() << "a folder of another user needs root to be made (chown)";
  }
  const fs::path theirs = folder_ / "theirs";
  fs::create_directory(theirs);
  // Gives the folder to a different user id, which needs root.
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  EXPECT_EQ(DownloadPackage(Url(), (theirs / "KB.bin").string(), check, QuickOptions()),
            DownloadOutcome::kUnsafeFolder);
  EXPECT_TRUE(fs::is_empty(theirs));
  // Neither refusal sent a request to the server.
  EXPECT_TRUE(Requests().empty());
}

TEST_F(PackageDownloadTest, APlantedPartFileLinkIsNotWrittenThrough) {
  const std::string package = Package(3000);
  Serve(package);
  const std::string victim = (folder_ / "victim.txt").string();
  WriteFile(victim, "the user's own file");
  ::chmod(victim.c_str(), 0600);
  // The part path is a symlink to the victim, so writing through it would overwrite the victim's
  // content.
  fs::create_symlink(victim, local_ + ".part");
  EXPECT_EQ(Download({static_cast<int64_t>(package.size()), test::Sha256Hex(package)}),
            DownloadOutcome::kComplete);
  EXPECT_EQ(ReadFile(victim), "the user's own file");
  EXPECT_TRUE(ReadFile(local_) == package);
  // The final file is a regular file holding the package, not the planted link.
  EXPECT_FALSE(fs::is_symlink(local_));
  // The folder, made by the test with the usual mode, was tightened to the owner alone.
  EXPECT_EQ(fs::status(folder_).permissions() & fs::perms::all, fs::perms::owner_all);
}

}  // namespace
}  // namespace qv
