/*
 * Makes an Ed25519 key pair through OpenSSL's EVP interface and signs with it. The key pair is
 * held in a shared_ptr that frees it with EVP_PKEY_free. Signed signs OfferMessage of an offer,
 * and OfferReply wraps the offer in the service's JSON, so a test can build a reply the client
 * accepts. Trust exports the public half to the environment.
 */
#include "update/test_signing.h"

#include <openssl/pem.h>
#include <stdlib.h>

#include <cstdio>

namespace qv::test {

TestSigningKey::TestSigningKey() {
  EVP_PKEY* made = nullptr;
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
      EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
  if (context && EVP_PKEY_keygen_init(context.get()) == 1 &&
      EVP_PKEY_keygen(context.get(), &made) == 1) {
    // If key generation fails, key_ stays empty: Valid() is false, Sign returns an empty string,
    // and PublicKey leaves its array untouched.
    key_.reset(made, &EVP_PKEY_free);
  }
}

UpdateKey TestSigningKey::PublicKey() const {
  UpdateKey key{};
  size_t length = key.size();
  // Copies the raw public key straight into the fixed-size array; length starts at the array's
  // size.
  if (key_) EVP_PKEY_get_raw_public_key(key_.get(), key.data(), &length);
  return key;
}

std::string TestSigningKey::PublicBase64() const {
  const UpdateKey key = PublicKey();
  return EncodeBase64(std::string(key.begin(), key.end()));
}

std::string TestSigningKey::Sign(const std::string& message) const {
  if (!key_) return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  unsigned char signature[64];
  size_t length = sizeof signature;
  // Ed25519 signs in one pass with no separate digest, so no message digest is given here. An
  // Ed25519 signature is 64 bytes, which fits the buffer.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
      EVP_DigestSign(context.get(), signature, &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
    return {};
  }
  return EncodeBase64(std::string(reinterpret_cast<const char*>(signature), length));
}

SignedOffer TestSigningKey::Signed(SignedOffer offer) const {
  // The signature covers OfferMessage of the offer as passed in, so the offer must be complete
  // before it is signed.
  offer.signature = Sign(OfferMessage(offer));
  return offer;
}

bool TestSigningKey::WritePem(const std::string& path) const {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written =
      PEM_write_PrivateKey(file, key_.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // Succeeds only if both the write and the close succeed. The key is written without a cipher, so
  // the PEM is unencrypted.
  return std::fclose(file) == 0 && written;
}

// Passing 1 to setenv replaces any value set by an earlier key's Trust.
void TestSigningKey::Trust() const {
  ::setenv("QV5307_TEST_UPDATE_KEY", PublicBase64().c_str(), 1);
}

std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // Each digest byte becomes two lower-case hex digits, high nibble first.
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 15]);
  }
  return text;
}

std::string OfferReply(const SignedOffer& offer, const std::string& path) {
  // The values are inserted as they are, without JSON escaping, and version_name is "V" followed
  // by the version.
  std::string reply = R"({"name":")" + offer.name + R"(","version_name":"V)" + offer.version +
                      R"(","version":")" + offer.version + R"(","path":")" + path + R"(","size":)" +
                      std::to_string(offer.size) + R"(,"sha256":")" + offer.sha256 + "\"";
  // With an empty signature the member is left out, which gives an unsigned offer.
  if (!offer.signature.empty()) reply += R"(,"signature":")" + offer.signature + "\"";
  return reply + "}";
}

}  // namespace qv::test
