// Signed update offers: the bytes that are signed, the verification against the trusted keys,
// and how an answered offer is judged (signed, unsigned, refused).
#include "update/update_signature.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>

#include "update/test_http_server.h"
#include "update/test_signing.h"
#include "update/update_client.h"

namespace qv {
namespace {

// A 64-digit lower-case hex digest, used as the sha256 field of every offer here.
const std::string kSha = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(OfferMessageTest, IsTheDocumentedBytesAndRefusesAmbiguousFields) {
  // The signed bytes are a fixed header line, then name, version, size and sha256 as key=value
  // lines, each ending in a newline. The signature field is not among them.
  EXPECT_EQ(OfferMessage({"ZELIK_1_TM41K1_KB_1", "0105", 2048, kSha, ""}),
            "QV5307 update offer v1\nname=ZELIK_1_TM41K1_KB_1\nversion=0105\nsize=2048\nsha256=" +
                kSha + "\n");
  const std::string upper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  // An empty name or version, an embedded newline or carriage return that could pass for another
  // line, a negative size, or a short or upper-case hash gives an empty message, so no ambiguous
  // offer gets signed.
  for (const SignedOffer& bad : std::vector<SignedOffer>{{"", "0105", 1, kSha, ""},
                                                         {"KB", "", 1, kSha, ""},
                                                         {"KB\nversion=9", "0105", 1, kSha, ""},
                                                         {"KB", "0105\r", 1, kSha, ""},
                                                         {"KB", "0105", -1, kSha, ""},
                                                         {"KB", "0105", 1, kSha.substr(1), ""},
                                                         {"KB", "0105", 1, upper, ""}}) {
    EXPECT_EQ(OfferMessage(bad), "") << bad.name << " " << bad.version << " " << bad.sha256;
  }
}

TEST(OfferSignatureTest, VerifiesOnlyTheSignedOfferWithATrustedKey) {
  const test::TestSigningKey maker;
  const test::TestSigningKey other;
  ASSERT_TRUE(maker.Valid() && other.Valid());
  const SignedOffer offer = maker.Signed({"KEY", "0105", 2048, kSha, ""});
  EXPECT_TRUE(VerifyOffer(offer, {maker.PublicKey()}));
  // During a key change both keys are trusted: either verifies.
  EXPECT_TRUE(VerifyOffer(offer, {other.PublicKey(), maker.PublicKey()}));
  // A key that is not in the list, or an empty list, refuses a well-signed offer.
  EXPECT_FALSE(VerifyOffer(offer, {other.PublicKey()}));
  EXPECT_FALSE(VerifyOffer(offer, {}));
  // Each change alters one signed field or the signature itself, and every one must fail against
  // the maker's key.
  const std::vector<std::function<void(SignedOffer*)>> changes = {
      [](SignedOffer* o) { o->name = "KEX"; },
      [](SignedOffer* o) { o->version = "0106"; },
      [](SignedOffer* o) { o->size = 2049; },
      [](SignedOffer* o) { o->sha256[0] = 'c'; },
      [](SignedOffer* o) { o->signature[5] = o->signature[5] == 'A' ? 'B' : 'A'; },
      [](SignedOffer* o) { o->signature.clear(); },
      [](SignedOffer* o) { o->signature = "not base64!"; },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    SignedOffer changed = offer;
    changes[i](&changed);
    EXPECT_FALSE(VerifyOffer(changed, {maker.PublicKey()})) << "change " << i;
  }
}

TEST(OfferSignatureTest, TrustsTheBuiltInKeyAndTheTestKeyOnlyInATestBuild) {
  ::unsetenv("QV5307_TEST_UPDATE_KEY");
  const std::vector<UpdateKey> builtIn = TrustedUpdateKeys();
  ASSERT_GE(builtIn.size(), 1u);  // the maker's key, whose private half signs offline
  const test::TestSigningKey key;
  key.Trust();
  const std::vector<UpdateKey> keys = TrustedUpdateKeys();
  EXPECT_TRUE(TakesTestUpdateKey());  // these tests are built with the test key setting
  EXPECT_EQ(keys.size(), builtIn.size() + 1);
  EXPECT_EQ(keys.back(), key.PublicKey());
  ::setenv("QV5307_TEST_UPDATE_KEY", "not a key", 1);
  EXPECT_EQ(TrustedUpdateKeys().size(), builtIn.size());
  ::unsetenv("QV5307_TEST_UPDATE_KEY");
}

TEST(OfferSignatureTest, Base64RoundTripsAndRefusesOtherText) {
  std::string bytes;
  // Refused: empty text, missing padding, surplus padding, padding mid-text, spaces and a trailing
  // newline.
  for (const char* text : {"", "QQ", "QQ=", "Q===", "QQ==QQ==", "QQ =", "QUJD\n"}) {
    EXPECT_FALSE(DecodeBase64(text, &bytes)) << text;
  }
  for (const std::string& plain :
       std::vector<std::string>{"A", "AB", "ABC", std::string("\0\xff\x10", 3)}) {
    ASSERT_TRUE(DecodeBase64(EncodeBase64(plain), &bytes)) << plain;
    EXPECT_EQ(bytes, plain);
  }
  // "AB" is two bytes, so it encodes to three characters plus one "=".
  EXPECT_EQ(EncodeBase64("AB"), "QUI=");
}

// How an answered offer for "KEY" at installed version 0x0104 is judged.
struct JudgeCase {
  const char* name;
  const char* version;
  bool sign;
  // Applied after signing, to alter the offer or its signature.
  std::function<void(UpdateCheckResult*)> change;
  OfferTrust trust;
};

class OfferJudgeTest : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(OfferJudgeTest, JudgesTheOffer) {
  const JudgeCase& c = GetParam();
  const test::TestSigningKey maker;
  UpdateCheckResult result;
  result.offer = {"KEY", c.version, 2048, kSha, ""};
  if (c.sign) result.offer = maker.Signed(result.offer);
  if (c.change) c.change(&result);
  // The offer is judged against installed version 0x104, read as hex, with only the maker's key
  // trusted.
  EXPECT_EQ(JudgeOffer(result, "KEY", 0x104, true, {maker.PublicKey()}), c.trust);
}

// Outcomes: signed newer gives kSigned, and equal gives kNoOffer. Signed older gives kOlder.
// Unsigned newer gives kUnsigned, while unsigned older is no offer. Any change after signing, an
// untrusted signer, or a missing hash gives kBadSignature.
INSTANTIATE_TEST_SUITE_P(
    Cases, OfferJudgeTest,
    ::testing::Values(
        JudgeCase{"signedNewer", "0105", true, nullptr, OfferTrust::kSigned},
        JudgeCase{"signedSame", "0104", true, nullptr, OfferTrust::kNoOffer},
        JudgeCase{"signedOlder", "0103", true, nullptr, OfferTrust::kOlder},
        JudgeCase{"unsignedNewer", "0105", false, nullptr, OfferTrust::kUnsigned},
        JudgeCase{"unsignedOlder", "0", false, nullptr, OfferTrust::kNoOffer},
        JudgeCase{"versionRaised", "0103", true,
                  [](UpdateCheckResult* r) { r->offer.version = "0105"; },
                  OfferTrust::kBadSignature},
        JudgeCase{"otherKey", "0105", true,
                  [](UpdateCheckResult* r) { r->offer = test::TestSigningKey().Signed(r->offer); },
                  OfferTrust::kBadSignature},
        JudgeCase{"otherItem", "0105", true,
                  [](UpdateCheckResult* r) {
                    // The offer is renamed and re-signed with an untrusted key, so it still fails.
                    r->offer.name = "OTHER";
                    r->offer = test::TestSigningKey().Signed(r->offer);
                  },
                  OfferTrust::kBadSignature},
        JudgeCase{"noHash", "0105", true, [](UpdateCheckResult* r) { r->offer.sha256.clear(); },
                  OfferTrust::kBadSignature}),
    [](const ::testing::TestParamInfo<JudgeCase>& p) { return std::string(p.param.name); });

// The whole road: the service's reply carries the signature in its "signature" member.
TEST(OfferSignatureTest, ACheckReadsAndJudgesTheSignedReply) {
  test::TestHttpServer server;
  ASSERT_TRUE(server.Started());
  const test::TestSigningKey maker;
  // Trust puts the public key in the test-key variable, so the check below takes it.
  maker.Trust();
  const SignedOffer offer = maker.Signed({"KEY", "0105", 2048, kSha, ""});
  server.Serve({test::JsonResponse(test::OfferReply(offer, "http://127.0.0.1:1/KB.bin"))});
  UpdateCheckResult result = CheckForUpdate(server.BaseUrl(), "KEY", 0x104, true);
  EXPECT_EQ(result.status, kUpdateOffered);
  EXPECT_EQ(result.trust, OfferTrust::kSigned);
  EXPECT_EQ(result.offer.signature, offer.signature);
  // The same reply for another item is no offer of it.
  server.Serve({test::JsonResponse(test::OfferReply(offer, "http://127.0.0.1:1/KB.bin"))});
  // The same signed reply for "KEY2" is refused, because the name it signs is "KEY".
  EXPECT_EQ(CheckForUpdate(server.BaseUrl(), "KEY2", 0x104, true).trust, OfferTrust::kBadSignature);
  ::unsetenv("QV5307_TEST_UPDATE_KEY");
}

}  // namespace
}  // namespace qv
