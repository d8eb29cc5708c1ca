/*
 * Loads the network and crypto libraries on demand and hands out their function tables through a
 * double-checked lookup. Each library has an atomic slot that is read without the lock; only when
 * the slot is empty is the mutex taken, the slot checked again and the loader run. Each loader
 * opens the library, resolves every function into a local table, reports the missing ones together
 * after all lookups, and keeps a copy of the finished table. The test hook swaps the file names
 * under the same mutex and empties both slots, so the next call loads afresh.
 */
#include "update/net_libraries.h"

#include <atomic>
#include <deque>
#include <mutex>

#include "platform/linux/shared_library.h"
#include "platform/trace.h"

namespace qv {

namespace {

std::mutex loadLock;  // guards the loading and the names below
// Empty means the default file names from the header; only SetNetLibraryNamesForTest sets these.
std::string curlName;
std::string cryptoName;
// Stored with release and read with acquire, so a thread that sees a pointer also sees every
// function filled into its table.
std::atomic<const CurlLibrary*> curlTable{nullptr};
std::atomic<const CryptoLibrary*> cryptoTable{nullptr};

// Every table loaded, never freed, as the libraries are never unloaded: a worker may hold one at
// exit, or after a test pointed the loader elsewhere. A deque keeps their addresses.
template <typename Table>
const Table* Keep(const Table& table) {
  // Allocated once and never deleted, so no destructor at exit takes away tables still in use;
  // Keep is only called with loadLock held.
  static auto* kept = new std::deque<Table>();
  return &kept->emplace_back(table);
}

// Pastes the prefix and member into the symbol name (curl_ and easy_init give "curl_easy_init")
// and stores it into table.easy_init; `missing` is checked only once all lookups ran.
#define QV_RESOLVE(prefix, member) \
  ResolveSharedSymbol(library, #prefix #member, &table.member, &missing)

const CurlLibrary* LoadCurl(std::string* why) {
  const std::string name = curlName.empty() ? kCurlLibrary : curlName;
  void* library = OpenSharedLibrary("network", name, why);
  if (!library) return nullptr;
  // Value-initialised, so a member that is not resolved stays null.
  CurlLibrary table{};
  std::string missing;
  QV_RESOLVE(curl_, global_init);
  QV_RESOLVE(curl_, easy_init);
  QV_RESOLVE(curl_, easy_cleanup);
  QV_RESOLVE(curl_, easy_setopt);
  QV_RESOLVE(curl_, easy_getinfo);
  QV_RESOLVE(curl_, easy_perform);
  QV_RESOLVE(curl_, easy_strerror);
  QV_RESOLVE(curl_, slist_append);
  QV_RESOLVE(curl_, slist_free_all);
  QV_RESOLVE(curl_, url);
  QV_RESOLVE(curl_, url_cleanup);
  QV_RESOLVE(curl_, url_set);
  QV_RESOLVE(curl_, url_get);
  QV_RESOLVE(curl_, free);
  if (!missing.empty()) {
    *why = "network library " + name + " lacks " + missing + " (too old?)";
    return nullptr;
  }
  // Once per loaded library, before its first handle: the global set-up is not safe to race,
  // and the lock held here keeps it from doing so.
  if (table.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    *why = "network library " + name + " cannot be initialised";
    return nullptr;
  }
  return Keep(table);
}

const CryptoLibrary* LoadCrypto(std::string* why) {
  const std::string name = cryptoName.empty() ? kCryptoLibrary : cryptoName;
  void* library = OpenSharedLibrary("crypto", name, why);
  if (!library) return nullptr;
  CryptoLibrary table{};
  std::string missing;
  QV_RESOLVE(EVP_, MD_CTX_new);
  QV_RESOLVE(EVP_, MD_CTX_free);
  QV_RESOLVE(EVP_, sha256);
  QV_RESOLVE(EVP_, DigestInit_ex);
  QV_RESOLVE(EVP_, DigestUpdate);
  QV_RESOLVE(EVP_, DigestFinal_ex);
  QV_RESOLVE(EVP_, PKEY_new_raw_public_key);
  QV_RESOLVE(EVP_, PKEY_free);
  QV_RESOLVE(EVP_, DigestVerifyInit);
  QV_RESOLVE(EVP_, DigestVerify);
  QV_RESOLVE(EVP_, DecodeBlock);
  QV_RESOLVE(EVP_, EncodeBlock);
  if (!missing.empty()) {
    *why = "crypto library " + name + " lacks " + missing + " (too old?)";
    return nullptr;
  }
  return Keep(table);
}

#undef QV_RESOLVE

template <typename Table>
const Table* Get(std::atomic<const Table*>& slot, const Table* (*load)(std::string*),
                 std::string* why) {
  // Fast path once loaded: no lock is taken.
  if (const Table* table = slot.load(std::memory_order_acquire)) return table;
  std::string reason;
  {
    std::lock_guard<std::mutex> lock(loadLock);
    // Checked again under the lock, as another thread may have loaded the table while this one
    // waited.
    if (const Table* table = slot.load(std::memory_order_acquire)) return table;
    // A failed load leaves the slot null, so a later call tries again.
    if (const Table* table = load(&reason)) {
      slot.store(table, std::memory_order_release);
      return table;
    }
  }
  // Traced after the lock is released.
  Trace("update: %s\n", reason.c_str());
  if (why) *why = reason;
  return nullptr;
}

}  // namespace

const CurlLibrary* Curl(std::string* why) {
  return Get(curlTable, &LoadCurl, why);
}

const CryptoLibrary* Crypto(std::string* why) {
  return Get(cryptoTable, &LoadCrypto, why);
}

void SetNetLibraryNamesForTest(const std::string& curl, const std::string& crypto) {
  std::lock_guard<std::mutex> lock(loadLock);
  curlName = curl;
  cryptoName = crypto;
  // Tables handed out before stay in Keep's store; a new curl table runs global_init again for its
  // own library.
  curlTable.store(nullptr, std::memory_order_release);
  cryptoTable.store(nullptr, std::memory_order_release);
}

}  // namespace qv
