/*
 * Builds the exact text an update offer is signed over and checks a base64 Ed25519 signature on it
 * against a list of public keys, through the loaded crypto library. The key list is the built-in
 * keys plus, in builds with QV_UPDATE_TEST_KEY, one read from the environment. Fields are
 * validated before the message is built, so a malformed offer gives an empty message and never
 * verifies. Base64 decoding and encoding also go through the crypto library, so without it no key
 * decodes and no signature verifies.
 */
#include "update/update_signature.h"

#include <cstdlib>
#include <memory>

#include "platform/trace.h"
#include "update/net_libraries.h"

namespace qv {

namespace {

// The maker's update signing keys, newest first. To replace a key: add the new one here and ship
// that release (its offers still signed with the old key); once it is widely installed, sign
// offers with the new key; drop the old key in a later release.
constexpr const char* kBuiltInKeys[] = {
    "8veOwy3cTimVG8yCNChbRfMzGTy/QjfaKgGaw+o/bwM=",  // 2026-12
};

constexpr const char* kTestKeyVariable = "QV5307_TEST_UPDATE_KEY";

// Control characters, newline among them, are refused so that a field can neither add nor end a
// line of the message and make it read as a different offer.
bool Usable(std::string_view field) {
  if (field.empty()) return false;
  for (char c : field) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return false;
  }
  return true;
}

bool LowerHex(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Only a text that decodes to exactly the key's 32 bytes is taken; otherwise the key is left
// untouched.
bool KeyOf(std::string_view base64, UpdateKey* key) {
  std::string bytes;
  if (!DecodeBase64(base64, &bytes) || bytes.size() != key->size()) return false;
  std::copy(bytes.begin(), bytes.end(), key->begin());
  return true;
}

bool VerifiesWith(const CryptoLibrary& lib, const UpdateKey& key, const std::string& message,
                  const std::string& signature) {
  // Both handles are freed by the library's own free functions on every return path.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      lib.PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()),
      lib.PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(lib.MD_CTX_new(),
                                                                  lib.MD_CTX_free);
  if (!pkey || !context) return false;
  // Ed25519 hashes the message itself: no digest is named.
  if (lib.DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    return false;
  }
  // Only a result of 1 counts as verified; an error counts the same as a wrong signature.
  return lib.DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

}  // namespace

std::string OfferMessage(const SignedOffer& offer) {
  if (!Usable(offer.name) || !Usable(offer.version) || offer.size < 0 ||
      offer.sha256.size() != 64 || !LowerHex(offer.sha256)) {
    return {};
  }
  // Each field gets its own line after the fixed first line; size is written in decimal, so 1024
  // gives "size=1024".
  return "QV5307 update offer v1\nname=" + offer.name + "\nversion=" + offer.version +
         "\nsize=" + std::to_string(offer.size) + "\nsha256=" + offer.sha256 + "\n";
}

bool VerifyOffer(const SignedOffer& offer, const std::vector<UpdateKey>& keys) {
  const std::string message = OfferMessage(offer);
  std::string signature;
  // The signature must decode to exactly 64 bytes before any key is tried.
  if (message.empty() || !DecodeBase64(offer.signature, &signature) || signature.size() != 64) {
    return false;
  }
  // Without the crypto library no signature verifies: the offer is refused, never trusted.
  const CryptoLibrary* lib = Crypto();
  if (!lib) return false;
  // Keys are tried in order and the first that verifies ends the loop; an empty list verifies
  // nothing.
  for (const UpdateKey& key : keys) {
    if (VerifiesWith(*lib, key, message, signature)) return true;
  }
  return false;
}

bool TakesTestUpdateKey() {
#ifdef QV_UPDATE_TEST_KEY
  return true;
#else
  return false;
#endif
}

std::vector<UpdateKey> TrustedUpdateKeys() {
  std::vector<UpdateKey> keys;
  for (const char* text : kBuiltInKeys) {
    UpdateKey key{};
    // A built-in key that does not decode to 32 bytes is skipped without a trace.
    if (KeyOf(text, &key)) keys.push_back(key);
  }
  if (TakesTestUpdateKey()) {
    const char* test = std::getenv(kTestKeyVariable);
    UpdateKey key{};
    // An unset or empty variable adds no key and logs nothing.
    if (test && test[0]) {
      if (KeyOf(test, &key)) {
        // Loud on purpose: a build that trusts a key from its environment is not for users.
        Trace("update: trusting the test key in %s (a build with its tests)\n", kTestKeyVariable);
        keys.push_back(key);
      } else {
        Trace("update: %s is not a base64 Ed25519 public key\n", kTestKeyVariable);
      }
    }
  }
  return keys;
}

bool DecodeBase64(std::string_view text, std::string* bytes) {
  bytes->clear();
  // Only whole 4-character groups are taken, so an empty text or "abc" fails at once.
  if (text.empty() || text.size() % 4 != 0) return false;
  size_t padding = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool digit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '+' || c == '/';
    // '=' counts as padding only in the last two positions. Any character after padding has been
    // seen fails, so "ab=c" is refused.
    if (c == '=' && i + 2 >= text.size()) {
      ++padding;
    } else if (!digit || padding > 0) {
      return false;
    }
  }
  const CryptoLibrary* lib = Crypto();
  if (!lib) return false;
  std::string out(text.size() / 4 * 3, '\0');
  const int length = lib->DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
  // The decoded length includes the padded bytes: 8 characters ending in "==" give 6, less 2 for
  // padding, so 4 bytes.
  if (length < 0 || static_cast<size_t>(length) < padding) return false;
  out.resize(static_cast<size_t>(length) - padding);
  *bytes = std::move(out);
  return true;
}

std::string EncodeBase64(std::string_view bytes) {
  const CryptoLibrary* lib = Crypto();
  if (!lib) return {};
  // Four characters per started group of three bytes, plus one for the terminator: 32 bytes need
  // 44 characters in a 45-byte buffer.
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  const int length = lib->EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  // A failed or empty encoding gives an empty string.
  out.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return out;
}

}  // namespace qv
