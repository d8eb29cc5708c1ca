// Signed update offers: what decides whether a package may be downloaded and run.
//
// The update service's reply is not trusted for what runs: it travels over a network that may be
// hostile, and the hash that checks a download comes in the same reply. So each offer carries a
// detached Ed25519 signature (the reply's "signature", base64) over OfferMessage: the item's
// application key, the offered version text, the package's size and its SHA-256. Releases are
// signed offline with the maker's private key; the program holds the public keys it trusts
// (TrustedUpdateKeys) and verifies with OpenSSL. docs/update-flow.md describes the message byte
// for byte and how a key is replaced.
//
// Pure functions, except TrustedUpdateKeys, which reads the environment; callable from any
// thread. Nothing here throws.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

using UpdateKey = std::array<uint8_t, 32>;  // a raw Ed25519 public key

// What the service offers for one item, as signed.
struct SignedOffer {
  std::string name;       // the application key the offer is for (the reply's "name")
  std::string version;    // the reply's "version" text, as sent
  int64_t size = -1;      // the package's size in bytes
  std::string sha256;     // the package's SHA-256, 64 lower-case hexadecimal digits
  std::string signature;  // base64 of the 64-byte signature; empty: unsigned
};

// The bytes signed for `offer`:
//   "QV5307 update offer v1\nname=<name>\nversion=<version>\nsize=<size>\nsha256=<sha256>\n"
// Empty when the offer cannot be signed unambiguously: a name or version that is empty or holds
// a control character, a size below 0, or a SHA-256 that is not 64 lower-case hexadecimal digits.
std::string OfferMessage(const SignedOffer& offer);

// True when `offer`'s signature verifies over OfferMessage with one of `keys`.
bool VerifyOffer(const SignedOffer& offer, const std::vector<UpdateKey>& keys);

// The keys the program trusts: the maker's built-in keys (more than one while a key is being
// replaced). A build configured with its tests (QV_UPDATE_TEST_KEY) also trusts the key in the
// environment variable QV5307_TEST_UPDATE_KEY (base64 of the raw 32 bytes), so that tests and
// scripts/update_server.py can sign with a key of their own; a release build ignores it.
std::vector<UpdateKey> TrustedUpdateKeys();
// True when this build takes QV5307_TEST_UPDATE_KEY.
bool TakesTestUpdateKey();

// Standard base64 with padding; false for anything else (whitespace included).
bool DecodeBase64(std::string_view text, std::string* bytes);
std::string EncodeBase64(std::string_view bytes);

}  // namespace qv
