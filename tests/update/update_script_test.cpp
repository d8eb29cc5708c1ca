// The update client against scripts/update_server.py, the local service for trying updates by
// hand: the script must answer as the service does, for a folder of packages, and sign its
// offers with the key it is given (made here, for this run) as the maker signs them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <thread>

#include "update/child_process.h"
#include "update/test_signing.h"
#include "update/update_client.h"

namespace qv {
namespace {

struct ScriptCase {
  const char* name;
  const char* appKey;
  uint32_t version;
  bool isHex;
  int32_t status;
  const char* offeredText;
  const char* package;  // the file the reply's path names; empty for no offer
  OfferTrust trust;
};

std::ostream& operator<<(std::ostream& out, const ScriptCase& c) {
  return out << c.name;
}

class UpdateScriptTest : public ::testing::TestWithParam<ScriptCase> {
 protected:
  void SetUp() override {
    if (test::RunProcess({"python3", "--version"}, "/dev/null") != 0) {
      GTEST_SKIP() << "no python3";
    }
    char scratch[] = "/tmp/qv_update_script_XXXXXX";
    ASSERT_NE(::mkdtemp(scratch), nullptr);
    folder_ = scratch;
    std::filesystem::create_directory(folder_ + "/packages");
    for (const char* name :
         {"ZELIK_1_TM41K1_KB_1-0105.exe", "ZELIK_1_TM41K1_KB_1-00ff.exe",
          "ZELIK_0_ALL_TM43_B1_B2_1-112.exe", "ZELIK_0_ALL_TM43_B1_B2_1-99.exe", "notes.txt"}) {
      std::ofstream(folder_ + "/packages/" + name) << name;
    }
    if (test::RunProcess({"openssl", "version"}, "/dev/null") != 0) {
      GTEST_SKIP() << "no openssl program to sign with";
    }
    ASSERT_TRUE(key_.WritePem(folder_ + "/key.pem"));
    key_.Trust();
    const std::string log = folder_ + "/server.log";
    pid_ = test::SpawnProcess(
        {"timeout", "30", "python3", QV_SOURCE_DIR "/scripts/update_server.py", "--packages",
         folder_ + "/packages", "--port", "0", "--lifetime", "20", "--key", folder_ + "/key.pem"},
        "/dev/null", log);
    ASSERT_GT(pid_, 0);
    // The first line names the base URL: "serving http://127.0.0.1:<port>/api/ for 20 s".
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (baseUrl_.empty() && std::chrono::steady_clock::now() < end) {
      std::string text = test::FileText(log);
      size_t from = text.find("http://");
      size_t to = text.find(" for ");
      if (from != std::string::npos && to != std::string::npos) {
        baseUrl_ = text.substr(from, to - from);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(baseUrl_.empty()) << test::FileText(log);
    // It names the key to trust, as a user trying it by hand needs it.
    EXPECT_TRUE(QuickWait([&] {
      return test::FileText(log).find("QV5307_TEST_UPDATE_KEY=" + key_.PublicBase64()) !=
             std::string::npos;
    })) << test::FileText(log);
  }
  template <typename Done>
  static bool QuickWait(Done done) {
    for (int i = 0; i < 250 && !done(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  }

  void TearDown() override {
    ::unsetenv("QV5307_TEST_UPDATE_KEY");
    test::StopProcess(pid_);
    std::error_code error;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, error);
  }

  test::TestSigningKey key_;
  std::string folder_;
  std::string baseUrl_;
  pid_t pid_ = -1;
};

TEST_P(UpdateScriptTest, OffersTheNewestPackage) {
  const ScriptCase& c = GetParam();
  HttpOptions options;
  options.connectTimeout = std::chrono::milliseconds(5000);
  options.receiveTimeout = std::chrono::milliseconds(5000);
  UpdateCheckResult r = CheckForUpdate(baseUrl_, c.appKey, c.version, c.isHex, options);
  EXPECT_EQ(r.outcome, UpdateCheckOutcome::kAnswered);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.offeredVersionText, c.offeredText);
  EXPECT_EQ(r.trust, c.trust);
  if (c.package[0] == '\0') {
    EXPECT_EQ(r.packagePath, "");
    return;
  }
  EXPECT_EQ(r.name, c.appKey);
  // The path downloads the package itself.
  EXPECT_EQ(r.packagePath, baseUrl_.substr(0, baseUrl_.size() - 4) + "packages/" + c.package);
  HttpReply download;
  HttpRequest("GET", r.packagePath, "", &download, options);
  EXPECT_EQ(download.status, 200);
  EXPECT_EQ(download.body, c.package);
  // The reply describes the package so that its download can be checked.
  EXPECT_EQ(r.packageSize, static_cast<int64_t>(download.body.size()));
  EXPECT_EQ(r.packageSha256.size(), 64u);
  EXPECT_TRUE(VerifyOffer(r.offer, {key_.PublicKey()}));
}

INSTANTIATE_TEST_SUITE_P(
    Items, UpdateScriptTest,
    ::testing::Values(ScriptCase{"FirmwareOlder", "ZELIK_1_TM41K1_KB_1", 0x104, true, 1, "V0105",
                                 "ZELIK_1_TM41K1_KB_1-0105.exe", OfferTrust::kSigned},
                      ScriptCase{"FirmwareSame", "ZELIK_1_TM41K1_KB_1", 0x105, true, 7, "V0105",
                                 "ZELIK_1_TM41K1_KB_1-0105.exe", OfferTrust::kNoOffer},
                      // The newest package is older than the installed firmware: a downgrade.
                      ScriptCase{"FirmwareNewer", "ZELIK_1_TM41K1_KB_1", 0x106, true, 7, "V0105",
                                 "ZELIK_1_TM41K1_KB_1-0105.exe", OfferTrust::kOlder},
                      ScriptCase{"ProgramOlder", "ZELIK_0_ALL_TM43_B1_B2_1", 111, false, 1, "V112",
                                 "ZELIK_0_ALL_TM43_B1_B2_1-112.exe", OfferTrust::kSigned},
                      ScriptCase{"NoPackage", "NULL", 0, false, 7, "", "", OfferTrust::kNoOffer}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace qv
