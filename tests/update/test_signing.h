// Test support: an Ed25519 update signing key made for one test run, standing in for the maker's
// offline key. Its public half is trusted through QV5307_TEST_UPDATE_KEY (a build with its tests
// takes it); offers are signed as the maker signs them (update/update_signature.h).
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string>

#include "update/update_signature.h"

namespace qv::test {

class TestSigningKey {
 public:
  TestSigningKey();  // a fresh key pair
  bool Valid() const { return key_ != nullptr; }
  UpdateKey PublicKey() const;
  std::string PublicBase64() const;
  // The base64 signature of `message`.
  std::string Sign(const std::string& message) const;
  // `offer` with its signature over OfferMessage(offer).
  SignedOffer Signed(SignedOffer offer) const;
  // The private key as a PEM file, for scripts/update_server.py.
  bool WritePem(const std::string& path) const;
  // Trusts this key through the environment for the rest of the process (or until another
  // key's Trust).
  void Trust() const;

 private:
  std::shared_ptr<EVP_PKEY> key_;
};

// The SHA-256 of `bytes` in lower-case hexadecimal.
std::string Sha256Hex(const std::string& bytes);

// The service's JSON reply for a signed (or, with an empty signature, unsigned) offer of
// `offer` at `path`, with the members the program reads.
std::string OfferReply(const SignedOffer& offer, const std::string& path);

}  // namespace qv::test
