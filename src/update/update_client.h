// The update service client: asks the maker's update service whether a newer package exists
// for one item of the model table (the program itself or one device model), with one
// form-encoded HTTP POST and a small JSON reply.
//
// HttpRequest carries the exchange (libcurl, loaded on first use); CheckForUpdate builds the
// request for an item and reads the reply into an UpdateCheckResult. Both block for the length of
// the exchange and touch no shared state, so the update worker thread calls them; another thread
// may end an exchange early through HttpOptions::abort. Nothing here throws.
//
// The service's base URL is configuration: UpdateServiceUrl() gives the one to use, and every
// call takes it as a parameter. The maker's service is reached over HTTPS; plain HTTP only when
// the user sets such an address. HTTPS certificates are always checked (against the system's
// store, or the CA file given). What the reply offers is judged by its signature
// (update/update_signature.h), never by the channel alone.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "transport/catalogue.h"
#include "update/update_signature.h"

namespace qv {

// The size of the reply buffer: a longer reply is refused, not cut.
inline constexpr size_t kReplyBufferSize = 102400;

// The name of a result whose request could not be sent (no server answered).
inline constexpr const char* kNoLinkServer = "NO_LINK_SERVER";

// Where a user gets a package whose offer is not signed: the project's page.
inline constexpr const char* kProjectPageUrl = "https://qv5307.org/";

// Result statuses.
inline constexpr int32_t kUpdateOffered = 1;  // a newer version is offered
inline constexpr int32_t kUpToDate = 7;       // no newer version, or no usable answer

struct HttpOptions {
  std::chrono::milliseconds connectTimeout{60000};  // name resolution, connection and TLS
  std::chrono::milliseconds sendTimeout{30000};     // longest pause while the request goes out
  std::chrono::milliseconds receiveTimeout{30000};  // longest wait for the next reply bytes
  std::string caFile;  // HTTPS: a PEM file of trusted certificates; empty: the system's store
  const std::atomic<bool>* abort = nullptr;  // when set (from any thread) the exchange ends
};

// How an exchange ended.
enum class HttpOutcome {
  kComplete,     // the whole reply came (whatever its HTTP status)
  kNotSent,      // no connection (no server, refused, timed out, certificate refused)
  kBrokenReply,  // sent, but the reply timed out, was cut short or the connection dropped
  kTooLong,      // the reply is longer than kReplyBufferSize
  kAborted,      // HttpOptions::abort was set
};

struct HttpReply {
  std::string body;  // at most kReplyBufferSize bytes; "NO_LINK_SERVER" when not sent
  long status = 0;   // the HTTP status code; 0 when no status line came
  HttpOutcome outcome = HttpOutcome::kNotSent;
};

// One HTTP exchange: `method` ("GET" or "POST", any case) to `url` (http or https) with the
// update service's headers and `body` as the request body, byte for byte. Returns the number
// of reply bytes kept in reply->body (0 or more) once a connection was attempted, or -1 for
// another method, a URL that is not http(s) with a host, or when the HTTP client cannot be
// opened (libcurl missing: update/net_libraries.h). Redirects are not followed; loopback addresses
// never go through a proxy.
int HttpRequest(std::string_view method, const std::string& url, std::string_view body,
                HttpReply* reply, const HttpOptions& options = {});

// How a check ended: whether the service gave a usable answer.
enum class UpdateCheckOutcome {
  kAnswered,  // a complete 2xx reply that parsed as JSON
  kNoLink,    // the request could not be sent; the name is "NO_LINK_SERVER"
  kBadReply,  // an error page, a reply that is not JSON, cut short, too long or timed out
  kAborted,
};

// What an offer may be used for, after its signature was checked.
enum class OfferTrust {
  kNoOffer,       // nothing newer is offered
  kSigned,        // a newer version, signed by a trusted key: it may be downloaded and run
  kUnsigned,      // a newer version without a signature: shown, never downloaded
  kBadSignature,  // a signature that does not verify (another key, a changed field, another
                  // item's offer, or no size and SHA-256 to sign): refused
  kOlder,         // a signed offer of an older version than the installed one: a downgrade,
                  // refused
};

struct UpdateCheckResult {
  int32_t status = kUpToDate;
  int32_t deviceId = 0;            // "device_id"
  std::string name;                // "name"; empty without a usable reply, or "NO_LINK_SERVER"
  std::string currentVersionText;  // "V%04x" (hexadecimal items) or "V%d" (decimal items)
  std::string versionName;         // "version_name"
  std::string offeredVersionText;  // "V" + "version" (hexadecimal), "version_name" (decimal)
  std::string packagePath;         // "path": where the package is downloaded from
  std::string localFile;           // left empty; the update flow fills it
  // Members the service adds so that a download can be checked: "size" (bytes, a number or
  // decimal text) and "sha256" (64 hexadecimal digits, kept in lower case). Absent or
  // malformed: -1 and empty.
  int64_t packageSize = -1;
  std::string packageSha256;
  // The offer as signed: the reply's "name", "version" text, size, SHA-256 and "signature".
  SignedOffer offer;
  OfferTrust trust = OfferTrust::kNoOffer;
  UpdateCheckOutcome outcome = UpdateCheckOutcome::kNoLink;
};

// One check of one item: POST to `baseUrl` + "updates" with "app_key=<appKey>&version=<v>",
// v in hexadecimal when `isHex` (device firmware) else in decimal, and the reply's evaluation.
// Status 1 when `currentVersion` is below the offered version, else 7; the offer's trust is
// judged against TrustedUpdateKeys() (JudgeOffer).
UpdateCheckResult CheckForUpdate(const std::string& baseUrl, const std::string& appKey,
                                 uint32_t currentVersion, bool isHex,
                                 const HttpOptions& options = {});

// The evaluation of a complete 2xx reply's body, as CheckForUpdate does it: false (and `result`
// untouched) when the body is not one JSON document; otherwise the outcome kAnswered with the
// reply's fields and the status. Pure.
bool ReadUpdateReply(const std::string& body, uint32_t currentVersion, bool isHex,
                     UpdateCheckResult* result);

// The trust of an answered offer for the item `appKey` at `currentVersion`: its signature must
// verify with one of `keys` over the reply's name (which must be `appKey`), version, size and
// SHA-256. A reply without a "signature" member is kUnsigned when it offers a newer version,
// else kNoOffer. Pure.
OfferTrust JudgeOffer(const UpdateCheckResult& result, const std::string& appKey,
                      uint32_t currentVersion, bool isHex, const std::vector<UpdateKey>& keys);

// The request body as sent: the text and its terminating zero byte, which the service expects
// and whose length the request announces.
std::string UpdateRequestBody(const std::string& appKey, uint32_t currentVersion, bool isHex);

// The application key of a model-table row: Vendor_ItemType_Model_Type_ItemFlag, or "NULL"
// when the row has no current version.
std::string ApplicationKey(const ModelInfo& row);

// The offered version number in "version": the leading digits of base 16 or 10, saturating at
// the largest 32-bit value; 0 when there are none.
uint32_t OfferedVersionNumber(std::string_view version, bool isHex);

// The program's own version number: its dotted version with the dots removed, read in decimal
// ("1.1.1" gives 111).
int InstalledVersion();
// The program's own dotted version ("1.1.1").
std::string InstalledVersionText();
// The same reading of any dotted version text; 0 when it has no leading digits.
int VersionNumberOf(std::string_view dottedVersion);

// The base URL of the update service, ending with "/": QV5307_UPDATE_URL from the environment
// when set and not empty (plain HTTP is taken only from there), else the maker's service over
// HTTPS.
std::string UpdateServiceUrl();

}  // namespace qv
