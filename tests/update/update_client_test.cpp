// The update client against a real HTTP server on the loopback interface: the request on the
// wire byte for byte, the reading of the service's replies, and the replies it must not trust.
#include "update/update_client.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ostream>
#include <thread>

#include "update/test_http_server.h"

namespace qv {
namespace {

using std::chrono::milliseconds;
using test::CutShortResponse;
using test::HttpResponse;
using test::JsonResponse;
using test::Scenario;
using test::TestHttpServer;

// Short limits so that the slow cases stay quick; each case that needs others sets them.
HttpOptions QuickOptions() {
  // Two-second limits for connecting, sending and receiving.
  HttpOptions options;
  options.connectTimeout = milliseconds(2000);
  options.sendTimeout = milliseconds(2000);
  options.receiveTimeout = milliseconds(2000);
  return options;
}

// A JSON reply of exactly `size` bytes offering version "ffff": the rest is blanks.
std::string JsonOfSize(size_t size) {
  // size must be at least the length of this object, or the count of blanks would wrap around.
  std::string json = R"({"name":"KB","version":"ffff","version_name":"V9"})";
  json.append(size - json.size(), ' ');
  return json;
}

// Each test gets a fresh server on its own port, and SetUp stops the test if the server could not
// start.
class UpdateClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Started()); }

  UpdateCheckResult Check(const Scenario& scenario, uint32_t version, bool isHex,
                          const HttpOptions& options = QuickOptions()) {
    // The scenario is set before the request, so the server already has it when the connection
    // arrives.
    server_.Serve(scenario);
    return CheckForUpdate(server_.BaseUrl(), "KEY", version, isHex, options);
  }

  TestHttpServer server_;
};

// ---- The request on the wire ----

struct WireCase {
  const char* appKey;
  uint32_t version;
  bool isHex;
  const char* text;  // the body's text, without its terminating zero
};

std::ostream& operator<<(std::ostream& out, const WireCase& c) {
  return out << c.text;
}

class UpdateRequestWireTest : public UpdateClientTest,
                              public ::testing::WithParamInterface<WireCase> {};

TEST_P(UpdateRequestWireTest, SendsTheServiceRequestByteForByte) {
  const WireCase& c = GetParam();
  server_.Serve({JsonResponse("{}"), milliseconds(0), false});
  CheckForUpdate(server_.BaseUrl(), c.appKey, c.version, c.isHex, QuickOptions());

  // The client sends its form body with a terminating zero, and Content-Length counts that zero.
  std::string body = std::string(c.text) + '\0';
  std::string expected = "POST /api/updates HTTP/1.1\r\n";
  expected += "Host: 127.0.0.1:" + std::to_string(server_.Port()) + "\r\n";
  expected += "User-Agent: WinHTTP Client/1.0\r\n";
  expected += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  expected += "Content-Type: application/x-www-form-urlencoded\r\n";
  expected += "Accept:application/prs.Zelik.v1+json\r\n";
  expected += "\r\n" + body;
  std::vector<std::string> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], expected);
  // UpdateRequestBody must produce exactly the body that went on the wire, zero included.
  EXPECT_EQ(UpdateRequestBody(c.appKey, c.version, c.isHex), body);
}

INSTANTIATE_TEST_SUITE_P(
    Items, UpdateRequestWireTest,
    ::testing::Values(
        // 19 characters, announced and sent as 20 bytes with the terminating zero.
        WireCase{"K", 1, true, "app_key=K&version=1"},
        WireCase{"ZELIK_1_TM41K1_KB_1", 0x104, true, "app_key=ZELIK_1_TM41K1_KB_1&version=104"},
        WireCase{"ZELIK_0_ALL_TM43_B1_B2_1", 111, false,
                 "app_key=ZELIK_0_ALL_TM43_B1_B2_1&version=111"},
        // Nothing is URL-encoded.
        WireCase{"A B&c=d", 0xabc, true, "app_key=A B&c=d&version=abc"}));

TEST_F(UpdateClientTest, AddsTheMissingSlashToTheBaseUrl) {
  server_.Serve({JsonResponse("{}"), milliseconds(0), false});
  std::string base = server_.BaseUrl();
  // Removes the trailing slash of ".../api/", so the request must still reach /api/updates.
  base.pop_back();
  CheckForUpdate(base, "K", 1, true, QuickOptions());
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].rfind("POST /api/updates HTTP/1.1\r\n", 0), 0u);
}

// ---- Reading the service's answer ----

struct ReplyCase {
  const char* name;
  const char* json;
  uint32_t version;
  bool isHex;
  int32_t status;
  const char* currentText;
  const char* offeredText;
  const char* resultName;
};

std::ostream& operator<<(std::ostream& out, const ReplyCase& c) {
  return out << c.name;
}

class UpdateReplyTest : public UpdateClientTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(UpdateReplyTest, ReadsTheReply) {
  const ReplyCase& c = GetParam();
  UpdateCheckResult r = Check({JsonResponse(c.json), milliseconds(0), false}, c.version, c.isHex);
  EXPECT_EQ(r.outcome, UpdateCheckOutcome::kAnswered);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.currentVersionText, c.currentText);
  EXPECT_EQ(r.offeredVersionText, c.offeredText);
  EXPECT_EQ(r.name, c.resultName);
  // A version check alone never downloads anything, so localFile stays empty.
  EXPECT_EQ(r.localFile, "");
}

INSTANTIATE_TEST_SUITE_P(
    Replies, UpdateReplyTest,
    ::testing::Values(
        ReplyCase{"HexNewer", R"({"name":"KB","version":"0105","version_name":"1.0.5"})", 0x104,
                  true, 1, "V0104", "V0105", "KB"},
        ReplyCase{"HexSame", R"({"name":"KB","version":"104"})", 0x104, true, 7, "V0104", "V104",
                  "KB"},
        ReplyCase{"HexOlder", R"({"name":"KB","version":"ff"})", 0x104, true, 7, "V0104", "Vff",
                  "KB"},
        ReplyCase{"DecimalSame", R"({"name":"AP","version":"111","version_name":"V1.1.1"})", 111,
                  false, 7, "V111", "V1.1.1", "AP"},
        ReplyCase{"DecimalNewer", R"({"name":"AP","version":"112","version_name":"V1.1.2"})", 111,
                  false, 1, "V111", "V1.1.2", "AP"},
        // "1.2" reads as 1: newer than 0, not newer than 1.
        ReplyCase{"DecimalDotted", R"({"name":"AP","version":"1.2","version_name":"1.2"})", 0,
                  false, 1, "V0", "1.2", "AP"},
        ReplyCase{"DecimalDottedSame", R"({"name":"AP","version":"1.2"})", 1, false, 7, "V1", "",
                  "AP"},
        ReplyCase{"NoVersion", R"({"name":"KB"})", 0, true, 7, "V0000", "V", "KB"},
        // Members of the wrong type read as absent.
        ReplyCase{"WrongTypes",
                  R"({"name":5,"version":261,"version_name":[],"path":{},"device_id":"3"})", 0x104,
                  true, 7, "V0104", "V", ""},
        ReplyCase{"NotAnObject", R"(["KB","0105"])", 0x104, true, 7, "V0104", "V", ""}),
    [](const auto& row) { return std::string(row.param.name); });

// device_id arrives as a JSON number here. In the WrongTypes case the string "3" reads as absent.
TEST_F(UpdateClientTest, KeepsPathVersionNameAndDeviceId) {
  UpdateCheckResult r = Check({JsonResponse(R"({"path":"http://127.0.0.1/p/kb.exe","name":"KB",)"
                                            R"("version":"0105","version_name":"1.0.5",)"
                                            R"("device_id":20608})"),
                               milliseconds(0), false},
                              0x104, true);
  EXPECT_EQ(r.packagePath, "http://127.0.0.1/p/kb.exe");
  EXPECT_EQ(r.versionName, "1.0.5");
  EXPECT_EQ(r.deviceId, 20608);
}

// ---- Replies that are no answer ----

struct BadReplyCase {
  const char* name;
  Scenario scenario;
};

std::ostream& operator<<(std::ostream& out, const BadReplyCase& c) {
  return out << c.name;
}

class UpdateBadReplyTest : public UpdateClientTest,
                           public ::testing::WithParamInterface<BadReplyCase> {};

// Each of these would offer a newer version if it were read: none may be.
TEST_P(UpdateBadReplyTest, IsNoAnswer) {
  // Every case below must leave status at up to date, the name and offered text empty, and the
  // current version text still filled in.
  UpdateCheckResult r = Check(GetParam().scenario, 0x104, true);
  EXPECT_EQ(r.outcome, UpdateCheckOutcome::kBadReply);
  EXPECT_EQ(r.status, kUpToDate);
  EXPECT_EQ(r.name, "");
  EXPECT_EQ(r.currentVersionText, "V0104");
  EXPECT_EQ(r.offeredVersionText, "");
}

const char* const kOffer = R"({"name":"KB","version":"0105"})";

INSTANTIATE_TEST_SUITE_P(
    Replies, UpdateBadReplyTest,
    ::testing::Values(
        BadReplyCase{"ErrorPage",
                     {HttpResponse(500, "text/html", "<html><body>Server Error</body></html>"),
                      milliseconds(0), false}},
        BadReplyCase{"ErrorStatusWithJson",
                     {HttpResponse(404, "application/json", kOffer), milliseconds(0), false}},
        BadReplyCase{"NotJson",
                     {HttpResponse(200, "text/plain", "KB 0105"), milliseconds(0), false}},
        BadReplyCase{"JsonWithTrailingText",
                     {JsonResponse(std::string(kOffer) + " and more"), milliseconds(0), false}},
        BadReplyCase{"Empty", {JsonResponse(""), milliseconds(0), false}},
        // Deeper than the JSON reader's stack limit, which it throws on.
        BadReplyCase{"DeeplyNested",
                     {JsonResponse(std::string(5000, '[') + std::string(5000, ']')),
                      milliseconds(0), false}},
        BadReplyCase{"Dropped", {"", milliseconds(0), true}},
        BadReplyCase{"CutShort", {CutShortResponse(kOffer, 10), milliseconds(0), false}},
        BadReplyCase{"OverTheBuffer",
                     {JsonResponse(JsonOfSize(kReplyBufferSize + 1)), milliseconds(0), false}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(UpdateClientTest, TakesAReplyThatFillsTheBufferExactly) {
  UpdateCheckResult r =
      Check({JsonResponse(JsonOfSize(kReplyBufferSize)), milliseconds(0), false}, 0x104, true);
  EXPECT_EQ(r.outcome, UpdateCheckOutcome::kAnswered);
  EXPECT_EQ(r.status, kUpdateOffered);
}

TEST_F(UpdateClientTest, KeepsNoMoreThanTheBufferOfALongerReply) {
  server_.Serve({JsonResponse(std::string(4 * kReplyBufferSize, ' ')), milliseconds(0), false});
  HttpReply reply;
  // HttpRequest is called directly here to see the buffer cap. Its return value is the count of
  // body bytes kept, which never exceeds kReplyBufferSize.
  int read = HttpRequest("POST", server_.BaseUrl() + "updates", "x", &reply, QuickOptions());
  EXPECT_EQ(reply.outcome, HttpOutcome::kTooLong);
  EXPECT_LE(reply.body.size(), kReplyBufferSize);
  EXPECT_EQ(read, static_cast<int>(reply.body.size()));
}

// ---- No server, slow servers, and giving up ----

TEST(UpdateClientNoServerTest, NamesTheResultNoLinkServer) {
  std::string base;
  {
    // Once the server is destroyed its listener is closed, so the connection is refused.
    TestHttpServer gone;  // a loopback port on which nobody listens any more
    base = gone.BaseUrl();
  }
  UpdateCheckResult r = CheckForUpdate(base, "KEY", 0x104, true, QuickOptions());
  EXPECT_EQ(r.name, "NO_LINK_SERVER");
  EXPECT_EQ(r.outcome, UpdateCheckOutcome::kNoLink);
  EXPECT_EQ(r.currentVersionText, "V0104");

  HttpReply reply;
  // A refused connection makes HttpRequest return 0, with the body set to "NO_LINK_SERVER" and the
  // outcome kNotSent.
  EXPECT_EQ(HttpRequest("POST", base + "updates", "x", &reply, QuickOptions()), 0);
  EXPECT_EQ(reply.body, "NO_LINK_SERVER");
  EXPECT_EQ(reply.outcome, HttpOutcome::kNotSent);
}

TEST_F(UpdateClientTest, WaitsForASlowServerWithinTheReceiveLimit) {
  // A 600 ms delay is well inside the two-second receive limit from QuickOptions.
  UpdateCheckResult r = Check({JsonResponse(kOffer), milliseconds(600), false}, 0x104, true);
  EXPECT_EQ(r.outcome, UpdateCheckOutcome::kAnswered);
  EXPECT_EQ(r.status, kUpdateOffered);
}

TEST_F(UpdateClientTest, GivesUpOnAServerSlowerThanTheReceiveLimit) {
  HttpOptions options = QuickOptions();
  options.receiveTimeout = milliseconds(300);
  auto start = std::chrono::steady_clock::now();
  UpdateCheckResult r =
      Check({JsonResponse(kOffer), milliseconds(8000), false}, 0x104, true, options);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.outcome, UpdateCheckOutcome::kBadReply);
  EXPECT_EQ(r.name, "");
  EXPECT_LT(took, milliseconds(4000));  // the limit and curl's one-second idle tick, with margin
}

TEST_F(UpdateClientTest, EndsWhenAborted) {
  std::atomic<bool> abort{false};
  HttpOptions options = QuickOptions();
  // The receive limit is set to 20 seconds, so only the abort flag can end the call within the
  // 4000 ms bound below.
  options.receiveTimeout = milliseconds(20000);
  options.abort = &abort;
  std::thread stopper([&] {
    std::this_thread::sleep_for(milliseconds(200));
    // Set from another thread 200 ms in, while the server is still holding back its answer.
    abort = true;
  });
  auto start = std::chrono::steady_clock::now();
  UpdateCheckResult r =
      Check({JsonResponse(kOffer), milliseconds(8000), false}, 0x104, true, options);
  auto took = std::chrono::steady_clock::now() - start;
  stopper.join();
  EXPECT_EQ(r.outcome, UpdateCheckOutcome::kAborted);
  EXPECT_EQ(r.status, kUpToDate);
  EXPECT_LT(took, milliseconds(4000));
}

// ---- The exchange itself ----

TEST_F(UpdateClientTest, RefusesOtherMethodsAndUrls) {
  HttpReply reply;
  std::string url = server_.BaseUrl() + "updates";
  // Each call is rejected before any connection is made: it returns -1 and the server records
  // nothing. These calls use the default options.
  EXPECT_EQ(HttpRequest("PUT", url, "", &reply), -1);
  EXPECT_EQ(HttpRequest("", url, "", &reply), -1);
  EXPECT_EQ(HttpRequest("POST", "ftp://127.0.0.1/api/updates", "", &reply), -1);
  EXPECT_EQ(HttpRequest("POST", "file:///etc/hostname", "", &reply), -1);
  EXPECT_EQ(HttpRequest("POST", "not a url", "", &reply), -1);
  EXPECT_EQ(HttpRequest("POST", "", "", &reply), -1);
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(UpdateClientTest, SendsAGetInAnyCase) {
  server_.Serve({JsonResponse("{}"), milliseconds(0), false});
  HttpReply reply;
  // A lower-case "get" goes out as GET, and the return value 2 is the length of the body "{}".
  EXPECT_EQ(HttpRequest("get", server_.BaseUrl() + "list", "", &reply, QuickOptions()), 2);
  EXPECT_EQ(reply.body, "{}");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.outcome, HttpOutcome::kComplete);
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].rfind("GET /api/list HTTP/1.1\r\n", 0), 0u);
}

// ---- Versions, keys and the service's address ----

TEST(UpdateVersionTest, ReadsTheLeadingDigitsOfTheBase) {
  struct Case {
    const char* text;
    bool isHex;
    uint32_t number;
  };
  // Parsing stops at the first character that is not a digit in the base. "0x10" in hex stops at
  // 'x' after "0", so it reads 0. A leading sign also reads as 0, and values too large for 32 bits
  // stop at 0xffffffff.
  const Case cases[] = {
      {"0105", true, 0x105},
      {"0105", false, 105},
      {"1.2", false, 1},
      {"1.2", true, 1},
      {"abC", true, 0xabc},
      {"abc", false, 0},
      {"", true, 0},
      {"-5", false, 0},
      {"0x10", true, 0},
      {"ffffffff", true, 0xffffffffu},
      {"123456789012", false, 0xffffffffu},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OfferedVersionNumber(c.text, c.isHex), c.number) << c.text << " " << c.isHex;
  }
}

TEST(UpdateVersionTest, ProgramVersionIsTheDottedVersionWithoutDots) {
  // The dots are dropped and the rest is read as a decimal number, so "1.0.5" gives 105; text
  // without digits gives 0.
  EXPECT_EQ(VersionNumberOf("1.0.5"), 105);
  EXPECT_EQ(VersionNumberOf("1.1.1"), 111);
  EXPECT_EQ(VersionNumberOf(""), 0);
  EXPECT_EQ(VersionNumberOf("beta"), 0);
  // The number the program reports is the one its about text shows ("V0111").
  const ModelInfo& program = Models().back();
  // substr(1) drops the leading "V" of the last model row's Version before the dots are removed.
  EXPECT_EQ(InstalledVersion(), VersionNumberOf(std::string_view(program.Version).substr(1)));
  EXPECT_GT(InstalledVersion(), 0);
}

TEST(UpdateKeyTest, BuildsTheApplicationKeyOfARow) {
  ModelInfo keyboard = Models()[1];
  keyboard.CurrentVersion = 0x104;
  EXPECT_EQ(ApplicationKey(keyboard), "ZELIK_1_TM41K1_KB_1");
  ModelInfo program = Models()[3];
  program.CurrentVersion = 111;
  EXPECT_EQ(ApplicationKey(program), "ZELIK_0_ALL_TM43_B1_B2_1");
  program.CurrentVersion = 0;
  // With CurrentVersion 0 the key is the text "NULL" instead of one built from the row.
  EXPECT_EQ(ApplicationKey(program), "NULL");
}

TEST(UpdateServiceUrlTest, TakesTheEnvironmentsUrlFirst) {
  ::unsetenv("QV5307_UPDATE_URL");
  // With the variable unset, the built-in HTTPS address is used, and it ends in "/api/".
  std::string fallback = UpdateServiceUrl();
  EXPECT_EQ(fallback.rfind("https://", 0), 0u);  // plain HTTP only when set explicitly
  EXPECT_EQ(fallback.substr(fallback.size() - 5), "/api/");
  ::setenv("QV5307_UPDATE_URL", "http://127.0.0.1:8123/api", 1);
  // The environment's URL wins, and its missing trailing slash is added.
  EXPECT_EQ(UpdateServiceUrl(), "http://127.0.0.1:8123/api/");
  ::setenv("QV5307_UPDATE_URL", "", 1);
  // An empty value counts as unset, so the built-in address is used again.
  EXPECT_EQ(UpdateServiceUrl(), fallback);
  ::unsetenv("QV5307_UPDATE_URL");
}

}  // namespace
}  // namespace qv
