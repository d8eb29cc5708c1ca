// The update client's libraries are loaded when an update first needs them: a process of the core
// alone (this program links neither libcurl nor libcrypto) maps neither until a check runs, and
// the check then works; when a library cannot be loaded, every update step fails with the
// reason traced instead of crashing, and works again once the library is there.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/trace.h"
#include "update/net_libraries.h"
#include "update/package_download.h"
#include "update/test_http_server.h"
#include "update/update_client.h"

namespace qv {
namespace {

using std::chrono::milliseconds;
using test::JsonResponse;
using test::TestHttpServer;

// A newer version than 0x104, unsigned: the check reads it and judges it (keys included).
constexpr const char* kOffer = R"({"name":"KEY","version":"ffff","version_name":"V9"})";

bool Mapped(const std::string& library) {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find("/" + library) != std::string::npos;
}

HttpOptions QuickOptions() {
  HttpOptions options;
  options.connectTimeout = milliseconds(2000);
  options.sendTimeout = milliseconds(2000);
  options.receiveTimeout = milliseconds(2000);
  return options;
}

class NetLibrariesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Started());
    server_.Serve({JsonResponse(kOffer)});
    SetTraceSink([this](std::string_view line) {
      std::lock_guard<std::mutex> lock(tracesLock_);
      traces_ += line;
    });
  }
  void TearDown() override {
    SetTraceSink(nullptr);
    SetNetLibraryNamesForTest("", "");
  }
  std::string Traces() {
    std::lock_guard<std::mutex> lock(tracesLock_);
    return traces_;
  }
  UpdateCheckResult Check() {
    return CheckForUpdate(server_.BaseUrl(), "KEY", 0x104, true, QuickOptions());
  }

  TestHttpServer server_;
  std::mutex tracesLock_;
  std::string traces_;
};

TEST_F(NetLibrariesTest, NeitherIsMappedUntilACheckThatThenWorks) {
  EXPECT_FALSE(Mapped(kCurlLibrary));
  EXPECT_FALSE(Mapped(kCryptoLibrary));

  const UpdateCheckResult result = Check();
  EXPECT_EQ(result.outcome, UpdateCheckOutcome::kAnswered);
  EXPECT_EQ(result.status, kUpdateOffered);
  EXPECT_EQ(result.trust, OfferTrust::kUnsigned);
  EXPECT_TRUE(Mapped(kCurlLibrary));
  EXPECT_TRUE(Mapped(kCryptoLibrary));
}

struct Unloadable {
  const char* name;
  const char* file;    // what the loader is pointed at, for both libraries
  const char* curl;    // the reason traced for libcurl
  const char* crypto;  // and for libcrypto
};
void PrintTo(const Unloadable& c, std::ostream* out) {
  *out << c.name;
}

class NetLibrariesMissingTest : public NetLibrariesTest,
                                public ::testing::WithParamInterface<Unloadable> {};

TEST_P(NetLibrariesMissingTest, EveryStepFailsWithTheReasonAndWorksOnceThere) {
  const Unloadable& c = GetParam();
  SetNetLibraryNamesForTest(c.file, c.file);

  const UpdateCheckResult result = Check();
  EXPECT_EQ(result.outcome, UpdateCheckOutcome::kNoLink);
  EXPECT_EQ(result.name, kNoLinkServer);
  EXPECT_TRUE(server_.Requests().empty());
  HttpReply reply;
  EXPECT_EQ(HttpRequest("GET", server_.BaseUrl(), "", &reply), -1);
  EXPECT_EQ(DownloadPackage(server_.BaseUrl() + "p.bin", ::testing::TempDir() + "p.bin", {},
                            QuickOptions()),
            DownloadOutcome::kNotSent);
  SignedOffer offer;
  offer.name = "KEY";
  offer.version = "ffff";
  offer.size = 3;
  offer.sha256.assign(64, 'a');
  offer.signature.assign(86, 'A');
  offer.signature += "==";
  EXPECT_FALSE(VerifyOffer(offer, {UpdateKey{}}));
  EXPECT_TRUE(FileSha256("/proc/self/exe").empty());
  EXPECT_NE(Traces().find(c.curl), std::string::npos) << Traces();
  EXPECT_NE(Traces().find(c.crypto), std::string::npos) << Traces();

  // Found again: the next check loads it, without a restart.
  SetNetLibraryNamesForTest("", "");
  EXPECT_EQ(Check().outcome, UpdateCheckOutcome::kAnswered);
  EXPECT_FALSE(FileSha256("/proc/self/exe").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Unloadable, NetLibrariesMissingTest,
    ::testing::Values(
        Unloadable{"Missing", "/nonexistent/libx.so.1",
                   "network library /nonexistent/libx.so.1 not found: /nonexistent/libx.so.1",
                   "crypto library /nonexistent/libx.so.1 not found: /nonexistent/libx.so.1"},
        // A library that loads but is not the one meant: its functions are missing.
        Unloadable{"Another", "libz.so.1", "network library libz.so.1 lacks curl_global_init",
                   "crypto library libz.so.1 lacks EVP_MD_CTX_new"}),
    ::testing::PrintToStringParamName());

}  // namespace
}  // namespace qv
