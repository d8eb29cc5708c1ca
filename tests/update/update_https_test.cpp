// The update client over HTTPS against openssl's own TLS server on the loopback interface:
// certificates are checked, and a certificate the caller trusts is taken.
#include <gtest/gtest.h>

#include <ostream>

#include "update/openssl_server.h"
#include "update/test_http_server.h"
#include "update/update_client.h"

namespace qv {
namespace {

using test::OpensslServer;

struct HttpsCase {
  const char* name;
  const char* altName;  // the certificate's subjectAltName
  bool trustIt;         // whether the certificate is given as the CA file
  UpdateCheckOutcome outcome;
};

std::ostream& operator<<(std::ostream& out, const HttpsCase& c) {
  return out << c.name;
}

class UpdateHttpsTest : public ::testing::TestWithParam<HttpsCase> {};

TEST_P(UpdateHttpsTest, ChecksTheCertificate) {
  if (!test::OpensslAvailable()) GTEST_SKIP() << "no openssl program";
  const HttpsCase& c = GetParam();
  OpensslServer server(c.altName,
                       test::JsonResponse(R"({"name":"KB","version":"0105","path":"p"})"));
  ASSERT_TRUE(server.Started());

  HttpOptions options;
  options.connectTimeout = std::chrono::milliseconds(5000);
  options.receiveTimeout = std::chrono::milliseconds(5000);
  if (c.trustIt) options.caFile = server.CertificateFile();
  UpdateCheckResult r = CheckForUpdate(server.BaseUrl(), "KEY", 0x104, true, options);

  EXPECT_EQ(r.outcome, c.outcome);
  if (c.outcome == UpdateCheckOutcome::kAnswered) {
    EXPECT_EQ(r.name, "KB");
    EXPECT_EQ(r.status, kUpdateOffered);
    EXPECT_EQ(r.packagePath, "p");
  } else {
    // A refused certificate is a request that could not be sent.
    EXPECT_EQ(r.name, "NO_LINK_SERVER");
    EXPECT_EQ(r.status, kUpToDate);
  }
}

INSTANTIATE_TEST_SUITE_P(Certificates, UpdateHttpsTest,
                         ::testing::Values(HttpsCase{"SelfSignedRefused", "IP:127.0.0.1", false,
                                                     UpdateCheckOutcome::kNoLink},
                                           HttpsCase{"TrustedTaken", "IP:127.0.0.1", true,
                                                     UpdateCheckOutcome::kAnswered},
                                           // Trusted, but made out for another host.
                                           HttpsCase{"WrongNameRefused", "DNS:elsewhere.invalid",
                                                     true, UpdateCheckOutcome::kNoLink}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace qv
