// The network (libcurl) and crypto (libcrypto) libraries of the update client, loaded with
// dlopen() the first time an update check, download or signature check needs them. The program
// does not link them: at start the dynamic loader would otherwise map and relocate libcurl and
// its two dozen dependencies for a feature that runs, if at all, only once the settings window
// opens.
//
// Curl() and Crypto() return the library's table of functions, loaded on the first call, or
// nullptr when the library or one of its functions is missing; the reason is traced each time
// and given in `why` when asked for, and a later call tries again. The pointers are typed from
// the libraries' own headers, so that a wrong signature does not compile. curl_global_init has
// run once the curl table is returned.
//
// Both may be called from any thread (the update workers call them); a mutex guards the loading.
// A returned table stays valid for the life of the process: the libraries are never unloaded
// (libcrypto pins itself, and unloading either under a running transfer would be unsafe).
#pragma once

#include <curl/curl.h>
#include <openssl/evp.h>

#include <string>

namespace qv {

inline constexpr const char* kCurlLibrary = "libcurl.so.4";
inline constexpr const char* kCryptoLibrary = "libcrypto.so.3";

struct CurlLibrary {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_setopt) easy_setopt;  // variadic, as in the library
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_url) url;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_get) url_get;
  decltype(&curl_free) free;
};

struct CryptoLibrary {
  decltype(&EVP_MD_CTX_new) MD_CTX_new;
  decltype(&EVP_MD_CTX_free) MD_CTX_free;
  decltype(&EVP_sha256) sha256;
  decltype(&EVP_DigestInit_ex) DigestInit_ex;
  decltype(&EVP_DigestUpdate) DigestUpdate;
  decltype(&EVP_DigestFinal_ex) DigestFinal_ex;
  decltype(&EVP_PKEY_new_raw_public_key) PKEY_new_raw_public_key;
  decltype(&EVP_PKEY_free) PKEY_free;
  decltype(&EVP_DigestVerifyInit) DigestVerifyInit;
  decltype(&EVP_DigestVerify) DigestVerify;
  decltype(&EVP_DecodeBlock) DecodeBlock;
  decltype(&EVP_EncodeBlock) EncodeBlock;
};

const CurlLibrary* Curl(std::string* why = nullptr);
const CryptoLibrary* Crypto(std::string* why = nullptr);

// Tests: load the libraries from these file names (a path, or a name the loader searches for)
// from the next call on; empty names restore the real ones. Tables returned before stay valid.
void SetNetLibraryNamesForTest(const std::string& curl, const std::string& crypto);

}  // namespace qv
