#include "update/package_download.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/trace.h"

extern char** environ;

namespace qv {

namespace {

namespace fs = std::filesystem;

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// What the callbacks of one transfer share; lives on DownloadPackage's stack.
struct Transfer {
  CURL* curl = nullptr;
  const HttpOptions* options = nullptr;
  const DownloadProgress* progress = nullptr;
  std::string partPath;
  int64_t offset = 0;         // bytes already in the part file when the request went out
  int64_t expected = -1;      // the whole package's size when the service gave it
  std::FILE* file = nullptr;  // opened at the first body bytes, as the status says
  int64_t written = 0;        // bytes in the part file now
  long status = 0;
  bool rangeAnswered = false;  // the reply is the rest asked for (206 from `offset`)
  bool writeFailed = false;
  bool refused = false;  // an error status: the body is not the package
  bool aborted = false;
  int lastPercent = -1;
};

// "Content-Range: bytes <first>-..." of a 206 reply, so that the rest is appended only where it
// belongs.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t length = size * count;
  std::string line(data, length);
  if (line.rfind("HTTP/", 0) == 0) t->rangeAnswered = false;  // a new reply (after a redirect)
  for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string key = "content-range: bytes ";
  if (line.rfind(key, 0) == 0) {
    const long long first = std::strtoll(line.c_str() + key.size(), nullptr, 10);
    t->rangeAnswered = first == t->offset;
  }
  return length;
}

bool OpenPart(Transfer* t) {
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->status);
  if (t->status < 200 || t->status > 299) {
    t->refused = true;
    return false;
  }
  const bool append = t->offset > 0 && t->status == 206 && t->rangeAnswered;
  if (t->status == 206 && !append) {
    // A part of something else than what was asked for: not to be glued to the file.
    t->refused = true;
    return false;
  }
  t->file = std::fopen(t->partPath.c_str(), append ? "ab" : "wb");
  if (!t->file) {
    t->writeFailed = true;
    return false;
  }
  t->written = append ? t->offset : 0;
  return true;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (!t->file && !OpenPart(t)) return 0;
  if (t->expected >= 0 && t->written + static_cast<int64_t>(length) > t->expected) {
    // More than announced: not the package the service described.
    t->refused = true;
    return 0;
  }
  if (std::fwrite(data, 1, length, t->file) != length) {
    t->writeFailed = true;
    return 0;
  }
  t->written += static_cast<int64_t>(length);
  return length;
}

int OnProgress(void* user, curl_off_t downTotal, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->options->abort && t->options->abort->load()) {
    t->aborted = true;
    return 1;
  }
  int64_t total = t->expected;
  if (total < 0 && downTotal > 0) total = (t->file && t->rangeAnswered ? t->offset : 0) + downTotal;
  if (total > 0 && t->progress && *t->progress && t->file) {
    const int percent = static_cast<int>(std::min<int64_t>(100, t->written * 100 / total));
    if (percent != t->lastPercent) {
      t->lastPercent = percent;
      (*t->progress)(percent);
    }
  }
  return 0;
}

int64_t FileSize(const std::string& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? -1 : static_cast<int64_t>(size);
}

void RemoveFile(const std::string& path) {
  std::error_code error;
  fs::remove(path, error);
}

// One request from `offset`; the outcome when it is final, kCutShort-like outcomes included.
DownloadOutcome FetchOnce(const std::string& url, Transfer* t) {
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return DownloadOutcome::kBadRequest;
  CURL* h = curl.get();
  t->curl = h;
  const HttpOptions& options = *t->options;
  const std::string range = std::to_string(t->offset) + "-";
  const long stallSeconds =
      std::max<long>(1, static_cast<long>((options.receiveTimeout.count() + 999) / 1000));
  bool ok = true;
  auto set = [&](CURLoption option, auto value) {
    ok = ok && curl_easy_setopt(h, option, value) == CURLE_OK;
  };
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 5L);
  set(CURLOPT_USERAGENT, "WinHTTP Client/1.0");
  set(CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
  // A stalled transfer ends; a slow one that keeps moving does not.
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, stallSeconds);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.caFile.empty()) set(CURLOPT_CAINFO, options.caFile.c_str());
  if (t->offset > 0) set(CURLOPT_RANGE, range.c_str());
  set(CURLOPT_HEADERFUNCTION, OnHeader);
  set(CURLOPT_HEADERDATA, t);
  set(CURLOPT_WRITEFUNCTION, OnBody);
  set(CURLOPT_WRITEDATA, t);
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, OnProgress);
  set(CURLOPT_XFERINFODATA, t);
  if (!ok) return DownloadOutcome::kBadRequest;

  const CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) Trace("update: %s: %s\n", url.c_str(), curl_easy_strerror(code));
  if (t->status == 0) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &t->status);
  if (t->file) {
    const bool closed = std::fflush(t->file) == 0 && std::fclose(t->file) == 0;
    t->file = nullptr;
    if (!closed) t->writeFailed = true;
  } else if (code == CURLE_OK && t->status >= 200 && t->status <= 299) {
    // An empty body: an empty package.
    std::FILE* empty = std::fopen(t->partPath.c_str(), "wb");
    if (!empty || std::fclose(empty) != 0) return DownloadOutcome::kWriteFailed;
    t->written = 0;
  }
  if (t->aborted) return DownloadOutcome::kAborted;
  if (t->writeFailed) return DownloadOutcome::kWriteFailed;
  if (t->refused) {
    return t->status >= 200 && t->status <= 299 ? DownloadOutcome::kSizeMismatch
                                                : DownloadOutcome::kHttpError;
  }
  if (code == CURLE_OK) {
    return t->status >= 200 && t->status <= 299 ? DownloadOutcome::kComplete
                                                : DownloadOutcome::kHttpError;
  }
  if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
      code == CURLE_COULDNT_RESOLVE_PROXY || (code == CURLE_OPERATION_TIMEDOUT && t->status == 0)) {
    return DownloadOutcome::kNotSent;
  }
  return DownloadOutcome::kCutShort;
}

bool SameHash(const std::string& a, const std::string& b) {
  return a.size() == b.size() && a == b;
}

bool KeptChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

}  // namespace

const char* DownloadOutcomeName(DownloadOutcome outcome) {
  switch (outcome) {
    case DownloadOutcome::kComplete:
      return "complete";
    case DownloadOutcome::kNotSent:
      return "not sent";
    case DownloadOutcome::kHttpError:
      return "HTTP error";
    case DownloadOutcome::kCutShort:
      return "cut short";
    case DownloadOutcome::kSizeMismatch:
      return "wrong size";
    case DownloadOutcome::kHashMismatch:
      return "wrong SHA-256";
    case DownloadOutcome::kWriteFailed:
      return "write failed";
    case DownloadOutcome::kAborted:
      return "aborted";
    case DownloadOutcome::kBadRequest:
      return "bad request";
  }
  return "?";
}

DownloadOutcome DownloadPackage(const std::string& url, const std::string& localPath,
                                const PackageCheck& check, const HttpOptions& options,
                                const DownloadProgress& progress) {
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
    return DownloadOutcome::kBadRequest;
  }
  if (localPath.empty() || localPath.back() == '/') return DownloadOutcome::kBadRequest;
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) return DownloadOutcome::kBadRequest;
  RemoveFile(localPath);

  Transfer t;
  t.options = &options;
  t.progress = &progress;
  t.partPath = localPath + ".part";
  t.expected = check.size;
  t.offset = std::max<int64_t>(0, FileSize(t.partPath));
  if (t.expected >= 0 && t.offset > t.expected) {
    RemoveFile(t.partPath);
    t.offset = 0;
  }
  DownloadOutcome outcome = FetchOnce(url, &t);
  if (outcome == DownloadOutcome::kHttpError && t.offset > 0 && t.status == 416) {
    // The part file is no beginning of what the server has: start again.
    RemoveFile(t.partPath);
    Transfer again;
    again.options = &options;
    again.progress = &progress;
    again.partPath = t.partPath;
    again.expected = check.size;
    outcome = FetchOnce(url, &again);
    t.written = again.written;
  }
  if (outcome == DownloadOutcome::kSizeMismatch) RemoveFile(t.partPath);
  if (outcome != DownloadOutcome::kComplete) return outcome;

  const int64_t size = FileSize(t.partPath);
  if (check.size >= 0 && size < check.size) {
    // Whole as far as HTTP goes but short of the announced size: the rest may still come.
    return DownloadOutcome::kCutShort;
  }
  if (check.size >= 0 && size != check.size) {
    RemoveFile(t.partPath);
    return DownloadOutcome::kSizeMismatch;
  }
  if (!check.sha256.empty() && !SameHash(FileSha256(t.partPath), check.sha256)) {
    RemoveFile(t.partPath);
    return DownloadOutcome::kHashMismatch;
  }
  std::error_code error;
  fs::rename(t.partPath, localPath, error);
  if (error) {
    Trace("update: %s cannot be named %s\n", t.partPath.c_str(), localPath.c_str());
    return DownloadOutcome::kWriteFailed;
  }
  if (progress) progress(100);
  return DownloadOutcome::kComplete;
}

std::string PackageFileName(const std::string& subType, const std::string& packageUrl) {
  std::string base;
  for (char c : subType) {
    if (KeptChar(c)) base.push_back(c);
  }
  while (!base.empty() && base.front() == '.') base.erase(base.begin());
  if (base.empty()) base = "package";

  std::string path = packageUrl.substr(0, packageUrl.find_first_of("?#"));
  const size_t slash = path.rfind('/');
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = last.rfind('.');
  std::string extension;
  if (dot != std::string::npos) {
    for (char c : last.substr(dot + 1)) {
      const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
      if (!alnum || extension.size() == 16) {
        extension.clear();
        break;
      }
      extension.push_back(c);
    }
  }
  return extension.empty() ? base : base + "." + extension;
}

std::string PackageFilePath(const std::string& folder, const std::string& subType,
                            const std::string& packageUrl) {
  if (folder.empty()) return {};
  fs::path dir = fs::path(folder).lexically_normal();
  if (dir.filename().empty()) dir = dir.parent_path();
  const fs::path file = (dir / PackageFileName(subType, packageUrl)).lexically_normal();
  // Directly inside the folder, whatever the name turned out to be.
  const std::string name = file.filename().string();
  if (file.parent_path() != dir || name.empty() || name == "." || name == "..") return {};
  return file.string();
}

std::string FileSha256(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return {};
  char buffer[65536];
  while (in) {
    in.read(buffer, sizeof buffer);
    const std::streamsize got = in.gcount();
    if (got > 0 && EVP_DigestUpdate(context.get(), buffer, static_cast<size_t>(got)) != 1) {
      return {};
    }
  }
  if (in.bad()) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 15]);
  }
  return text;
}

bool LooksLikeProgram(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  in.read(magic, sizeof magic);
  const std::streamsize got = in.gcount();
  if (got >= 4 && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F') {
    return true;
  }
  return got >= 2 && magic[0] == '#' && magic[1] == '!';
}

bool IsRunnableProgram(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return ::access(path.c_str(), X_OK) == 0 && LooksLikeProgram(path);
}

int RunProgram(const std::vector<std::string>& argv, const std::atomic<bool>& abort) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t child = 0;
  const int started = argv[0].find('/') == std::string::npos
                          ? ::posix_spawnp(&child, args[0], nullptr, nullptr, args.data(), environ)
                          : ::posix_spawn(&child, args[0], nullptr, nullptr, args.data(), environ);
  if (started != 0) return -1;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    if (abort.load()) {
      // Reaped by whoever waits later; a short-lived program (xdg-open) is gone by then anyway.
      std::thread([child] {
        int ignored = 0;
        ::waitpid(child, &ignored, 0);
      }).detach();
      return -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace qv
