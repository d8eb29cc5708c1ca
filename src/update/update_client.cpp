#include "update/update_client.h"

#include <json/json.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/trace.h"
#include "profiles/json_access.h"
#include "update/net_libraries.h"

#ifndef QV_PROGRAM_VERSION
#error "QV_PROGRAM_VERSION is set by the build"
#endif

namespace qv {

namespace {

constexpr const char* kDefaultServiceUrl = "https://update.qv5307.org/api/";
constexpr const char* kUserAgent = "WinHTTP Client/1.0";

using Clock = std::chrono::steady_clock;

struct CurlDeleter {
  const CurlLibrary* lib = nullptr;
  void operator()(CURL* curl) const { lib->easy_cleanup(curl); }
  void operator()(CURLU* url) const { lib->url_cleanup(url); }
  void operator()(curl_slist* list) const { lib->slist_free_all(list); }
};
template <typename T>
using CurlPtr = std::unique_ptr<T, CurlDeleter>;

// What the callbacks of one exchange share; lives on HttpRequest's stack.
struct Exchange {
  const HttpOptions* options = nullptr;
  size_t bodyLength = 0;
  std::string* reply = nullptr;
  bool connected = false;  // the request is about to go out on an open connection
  bool tooLong = false;
  bool aborted = false;
  curl_off_t lastUp = 0;
  curl_off_t lastDown = 0;
  Clock::time_point lastActivity;
};

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != b[i]) return false;
  }
  return true;
}

// An http or https URL with a host; anything else is unusable.
bool UsableUrl(const CurlLibrary& lib, const std::string& url) {
  CurlPtr<CURLU> parsed(lib.url(), CurlDeleter{&lib});
  if (!parsed || lib.url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return false;
  }
  char* scheme = nullptr;
  char* host = nullptr;
  bool ok = lib.url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            lib.url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            (std::string_view(scheme) == "http" || std::string_view(scheme) == "https") &&
            host[0] != '\0';
  lib.free(scheme);
  lib.free(host);
  return ok;
}

size_t OnReplyData(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  size_t length = size * count;
  if (exchange->reply->size() + length > kReplyBufferSize) {
    // Refused whole: a reply cut at the buffer's end could still parse as a wrong answer.
    exchange->tooLong = true;
    return 0;
  }
  exchange->reply->append(data, length);
  return length;
}

int OnConnected(void* user, char*, char*, int, int) {
  auto* exchange = static_cast<Exchange*>(user);
  exchange->connected = true;
  exchange->lastActivity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// Ends the exchange when asked to, and when the request or the reply stalls longer than its
// time limit (curl has one limit for the whole transfer, not one per pause).
int OnProgress(void* user, curl_off_t, curl_off_t downNow, curl_off_t, curl_off_t upNow) {
  auto* exchange = static_cast<Exchange*>(user);
  const HttpOptions& options = *exchange->options;
  if (options.abort && options.abort->load()) {
    exchange->aborted = true;
    return 1;
  }
  if (!exchange->connected) return 0;  // the connect time limit is curl's own
  Clock::time_point now = Clock::now();
  if (upNow != exchange->lastUp || downNow != exchange->lastDown) {
    exchange->lastUp = upNow;
    exchange->lastDown = downNow;
    exchange->lastActivity = now;
    return 0;
  }
  bool sending = static_cast<size_t>(upNow) < exchange->bodyLength;
  auto limit = sending ? options.sendTimeout : options.receiveTimeout;
  return now - exchange->lastActivity > limit ? 1 : 0;
}

// "V%04x" and "%x" of a version number.
std::string Hex(uint32_t value, bool padded) {
  char text[16];
  std::snprintf(text, sizeof text, padded ? "%04x" : "%x", value);
  return text;
}

// "%d": the number as the signed 32-bit value it is stored in.
std::string Decimal(uint32_t value) {
  return std::to_string(static_cast<int32_t>(value));
}

// The reply as a JSON document; false for one that does not parse in full.
bool ParseReply(const std::string& text, Json::Value* out) {
  Json::CharReaderBuilder builder;
  builder["failIfExtra"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    return reader->parse(text.data(), text.data() + text.size(), out, &errors);
  } catch (...) {
    // The reader throws on nesting deeper than its stack limit; from a server, that is no answer.
    return false;
  }
}

// The package's size and hash when the reply gives them in a usable form.
void ReadPackageCheck(const Json::Value& document, UpdateCheckResult* result) {
  int64_t size = -1;
  std::string text;
  if (JsonInt64(document, "size", &size)) {
    if (size >= 0) result->packageSize = size;
  } else if (JsonString(document, "size", &text) && !text.empty() && text.size() < 19 &&
             text.find_first_not_of("0123456789") == std::string::npos) {
    result->packageSize = std::stoll(text);
  }
  text.clear();
  if (JsonString(document, "sha256", &text) && text.size() == 64 &&
      text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    result->packageSha256 = text;
  }
}

}  // namespace

int HttpRequest(std::string_view method, const std::string& url, std::string_view body,
                HttpReply* reply, const HttpOptions& options) {
  reply->body.clear();
  reply->status = 0;
  reply->outcome = HttpOutcome::kNotSent;
  bool post = SameLetters(method, "POST");
  if (!post && !SameLetters(method, "GET")) return -1;
  // Loaded here, on the update worker, the first time: the program starts without it.
  const CurlLibrary* lib = Curl();
  if (!lib || !UsableUrl(*lib, url)) return -1;
  CurlPtr<CURL> curl(lib->easy_init(), CurlDeleter{lib});
  if (!curl) return -1;

  std::string contentLength = "Content-Length: " + std::to_string(body.size());
  CurlPtr<curl_slist> headers(nullptr, CurlDeleter{lib});
  for (const char* line : {contentLength.c_str(), "Content-Type: application/x-www-form-urlencoded",
                           "Accept:application/prs.Zelik.v1+json", "Expect:"}) {
    curl_slist* grown = lib->slist_append(headers.get(), line);
    if (!grown) return -1;
    (void)headers.release();
    headers.reset(grown);
  }

  Exchange exchange;
  exchange.options = &options;
  exchange.bodyLength = body.size();
  exchange.reply = &reply->body;

  CURL* h = curl.get();
  // Every option matters (an unknown one means an older libcurl): a client that cannot be set
  // up as asked is not used.
  bool ok = true;
  auto set = [&](CURLoption option, auto value) {
    ok = ok && lib->easy_setopt(h, option, value) == CURLE_OK;
  };
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  set(CURLOPT_USERAGENT, kUserAgent);
  set(CURLOPT_HTTPHEADER, headers.get());
  if (post || !body.empty()) {
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    set(CURLOPT_POSTFIELDS, body.data());
    if (!post) set(CURLOPT_CUSTOMREQUEST, "GET");
  }
  // The proxy comes from the environment, as for other programs, but never for loopback.
  set(CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_NOSIGNAL, 1L);  // safe on a worker thread
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
  // An update channel that took any certificate would install whatever an attacker serves.
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.caFile.empty()) set(CURLOPT_CAINFO, options.caFile.c_str());
  set(CURLOPT_WRITEFUNCTION, OnReplyData);
  set(CURLOPT_WRITEDATA, &exchange);
  set(CURLOPT_PREREQFUNCTION, OnConnected);
  set(CURLOPT_PREREQDATA, &exchange);
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, OnProgress);
  set(CURLOPT_XFERINFODATA, &exchange);
  if (!ok) {
    Trace("update: the HTTP client cannot be set up\n");
    return -1;
  }

  CURLcode code = lib->easy_perform(h);
  if (code != CURLE_OK) Trace("update: %s: %s\n", url.c_str(), lib->easy_strerror(code));
  long status = 0;
  lib->easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  reply->status = status;
  if (exchange.aborted) {
    reply->outcome = HttpOutcome::kAborted;
  } else if (code == CURLE_OK) {
    reply->outcome = HttpOutcome::kComplete;
  } else if (exchange.tooLong) {
    reply->outcome = HttpOutcome::kTooLong;
  } else if (!exchange.connected) {
    reply->outcome = HttpOutcome::kNotSent;
  } else {
    reply->outcome = HttpOutcome::kBrokenReply;
  }
  if (!exchange.connected && !exchange.aborted) {
    reply->body = kNoLinkServer;
    return 0;
  }
  return static_cast<int>(reply->body.size());
}

std::string UpdateRequestBody(const std::string& appKey, uint32_t currentVersion, bool isHex) {
  std::string body = "app_key=" + appKey;
  body += "&version=" + (isHex ? Hex(currentVersion, false) : Decimal(currentVersion));
  body.push_back('\0');
  return body;
}

std::string ApplicationKey(const ModelInfo& row) {
  if (row.CurrentVersion == 0) return "NULL";
  return std::string(row.Vendor) + "_" + std::to_string(row.ItemType) + "_" + row.Model + "_" +
         row.Type + "_" + std::to_string(row.ItemFlag);
}

uint32_t OfferedVersionNumber(std::string_view version, bool isHex) {
  const uint64_t base = isHex ? 16 : 10;
  uint64_t value = 0;
  for (char c : version) {
    int digit = -1;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (isHex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (isHex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    }
    if (digit < 0) break;
    value = value * base + static_cast<uint64_t>(digit);
    if (value > UINT32_MAX) return UINT32_MAX;
  }
  return static_cast<uint32_t>(value);
}

UpdateCheckResult CheckForUpdate(const std::string& baseUrl, const std::string& appKey,
                                 uint32_t currentVersion, bool isHex, const HttpOptions& options) {
  UpdateCheckResult result;
  result.currentVersionText = "V" + (isHex ? Hex(currentVersion, true) : Decimal(currentVersion));
  std::string url = baseUrl;
  if (url.empty() || url.back() != '/') url.push_back('/');
  url += "updates";

  HttpReply reply;
  int read =
      HttpRequest("POST", url, UpdateRequestBody(appKey, currentVersion, isHex), &reply, options);
  if (read <= 0 && reply.outcome == HttpOutcome::kNotSent) {
    result.name = kNoLinkServer;
    result.outcome = UpdateCheckOutcome::kNoLink;
    return result;
  }
  if (reply.outcome == HttpOutcome::kAborted) {
    result.outcome = UpdateCheckOutcome::kAborted;
    return result;
  }
  // Only a whole reply with a success status is an answer: an error page or a reply cut short
  // may still parse, and must not be read as an offer.
  if (reply.outcome != HttpOutcome::kComplete || reply.status < 200 || reply.status > 299 ||
      !ReadUpdateReply(reply.body, currentVersion, isHex, &result)) {
    result.outcome = UpdateCheckOutcome::kBadReply;
    return result;
  }
  result.trust = JudgeOffer(result, appKey, currentVersion, isHex, TrustedUpdateKeys());
  if (result.trust == OfferTrust::kBadSignature || result.trust == OfferTrust::kOlder) {
    Trace("update: %s: the offer of version %s is refused (%s)\n", appKey.c_str(),
          result.offer.version.c_str(),
          result.trust == OfferTrust::kOlder ? "older than installed" : "bad signature");
  }
  return result;
}

OfferTrust JudgeOffer(const UpdateCheckResult& result, const std::string& appKey,
                      uint32_t currentVersion, bool isHex, const std::vector<UpdateKey>& keys) {
  const uint32_t offered = OfferedVersionNumber(result.offer.version, isHex);
  if (result.offer.signature.empty()) {
    return currentVersion < offered ? OfferTrust::kUnsigned : OfferTrust::kNoOffer;
  }
  // The name binds the offer to the item asked about: another item's signed offer is no answer.
  if (result.offer.name != appKey || !VerifyOffer(result.offer, keys)) {
    return OfferTrust::kBadSignature;
  }
  if (offered < currentVersion) return OfferTrust::kOlder;
  return currentVersion < offered ? OfferTrust::kSigned : OfferTrust::kNoOffer;
}

bool ReadUpdateReply(const std::string& body, uint32_t currentVersion, bool isHex,
                     UpdateCheckResult* out) {
  Json::Value document;
  if (!ParseReply(body, &document)) return false;
  UpdateCheckResult& result = *out;
  result.outcome = UpdateCheckOutcome::kAnswered;
  std::string version;
  JsonString(document, "path", &result.packagePath);
  JsonString(document, "name", &result.name);
  JsonString(document, "version_name", &result.versionName);
  JsonString(document, "version", &version);
  int deviceId = 0;
  if (JsonInt(document, "device_id", &deviceId)) result.deviceId = deviceId;
  ReadPackageCheck(document, &result);
  result.offer.name = result.name;
  result.offer.version = version;
  result.offer.size = result.packageSize;
  result.offer.sha256 = result.packageSha256;
  JsonString(document, "signature", &result.offer.signature);
  result.offeredVersionText = isHex ? "V" + version : result.versionName;
  uint32_t offered = OfferedVersionNumber(version, isHex);
  result.status = currentVersion < offered ? kUpdateOffered : kUpToDate;
  return true;
}

int VersionNumberOf(std::string_view dottedVersion) {
  int value = 0;
  for (char c : dottedVersion) {
    if (c == '.') continue;
    if (c < '0' || c > '9') break;
    if (value > (INT32_MAX - 9) / 10) return value;  // no longer a version: keep what was read
    value = value * 10 + (c - '0');
  }
  return value;
}

int InstalledVersion() {
  return VersionNumberOf(QV_PROGRAM_VERSION);
}

std::string InstalledVersionText() {
  return QV_PROGRAM_VERSION;
}

std::string UpdateServiceUrl() {
  const char* configured = std::getenv("QV5307_UPDATE_URL");
  std::string url = configured && configured[0] ? configured : kDefaultServiceUrl;
  if (url.back() != '/') url.push_back('/');
  return url;
}

}  // namespace qv
