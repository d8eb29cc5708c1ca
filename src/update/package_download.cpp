/*
 * Downloads an update package into a private folder by way of a ".part" file, resuming it with an
 * HTTP range request when a former attempt left one. The file is renamed to its final name only
 * after its size and SHA-256 match. DownloadPackage opens the folder once and works through its
 * descriptor. FetchOnce sets up one libcurl transfer whose header, body and progress callbacks
 * share a Transfer record, and the body callback opens the part file only at the first body bytes,
 * once the status is known. The other functions derive a package file name from a URL, seal a
 * finished package by hash and mode, and run a helper program while polling an abort flag.
 */
#include "update/package_download.h"

#include <fcntl.h>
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

#include "platform/hex.h"
#include "platform/private_folder.h"
#include "platform/trace.h"
#include "update/net_libraries.h"

// The process environment, passed on to spawned programs.
extern char** environ;

namespace qv {

namespace {

namespace fs = std::filesystem;

// Frees the easy handle through the loaded cleanup function rather than a linked symbol.
struct CurlDeleter {
  const CurlLibrary* lib = nullptr;
  void operator()(CURL* curl) const { lib->easy_cleanup(curl); }
};

// What the callbacks of one transfer share; lives on DownloadPackage's stack.
struct Transfer {
  const CurlLibrary* lib = nullptr;
  CURL* curl = nullptr;
  const HttpOptions* options = nullptr;
  const DownloadProgress* progress = nullptr;
  int folder = -1;        // the private update folder's descriptor
  std::string partName;   // the part file's name in it
  int64_t offset = 0;     // bytes already in the part file when the request went out
  int64_t expected = -1;  // the whole package's size when the service gave it
  int file = -1;          // opened at the first body bytes, as the status says
  int64_t written = 0;    // bytes in the part file now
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
  // Every reply begins with a status line, so a range accepted in a redirect's reply does not
  // carry over to the next one.
  if (line.rfind("HTTP/", 0) == 0) t->rangeAnswered = false;  // a new reply (after a redirect)
  // Header names are case-insensitive; lowering the whole line lets one prefix match any spelling.
  for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string key = "content-range: bytes ";
  if (line.rfind(key, 0) == 0) {
    // With offset 1000, "Content-Range: bytes 1000-4999/5000" sets rangeAnswered; "bytes
    // 0-4999/5000" clears it, as that reply starts elsewhere.
    const long long first = std::strtoll(line.c_str() + key.size(), nullptr, 10);
    t->rangeAnswered = first == t->offset;
  }
  return length;
}

// A new, empty part file: never an existing file, never through a link.
int CreatePart(int folder, const std::string& name) {
  // A file or link of that name is removed first so that O_EXCL can succeed; O_EXCL with
  // O_NOFOLLOW then fails on anything put there in between.
  if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) return -1;
  return ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// The part file a former attempt left, when it is still a plain file of ours `size` bytes long.
int OpenPartToAppend(int folder, const std::string& name, int64_t size) {
  // O_APPEND places every write after the `size` bytes checked below.
  const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  struct stat info {};
  if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
      info.st_uid == ::geteuid() && info.st_size == size) {
    return fd;
  }
  if (fd >= 0) ::close(fd);
  return -1;
}

bool WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t done = ::write(fd, data, length);
    // An interrupted write is retried and a short one continues where it stopped; a zero result or
    // any other error gives false.
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    length -= static_cast<size_t>(done);
  }
  return true;
}

bool OpenPart(Transfer* t) {
  // Called from the first body callback, when all headers are in, so the status is that of the
  // final reply after redirects.
  t->lib->easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->status);
  if (t->status < 200 || t->status > 299) {
    t->refused = true;
    return false;
  }
  // Appending needs all three: a part file, a 206 status and a Content-Range starting at its end.
  // A 200 to a range request carries the whole body, so the part file is created anew.
  const bool append = t->offset > 0 && t->status == 206 && t->rangeAnswered;
  if (t->status == 206 && !append) {
    // A part of something else than what was asked for: not to be glued to the file.
    t->refused = true;
    return false;
  }
  t->file = append ? OpenPartToAppend(t->folder, t->partName, t->offset)
                   : CreatePart(t->folder, t->partName);
  if (t->file < 0) {
    t->writeFailed = true;
    return false;
  }
  // Counted from the offset, so size checks and progress cover the whole package and not just this
  // request.
  t->written = append ? t->offset : 0;
  return true;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t length = size * count;
  // Returning less than `length` makes libcurl stop the transfer with a write error; the Transfer
  // flags record why.
  if (t->file < 0 && !OpenPart(t)) return 0;
  // With 5000 expected and 4500 written, a 600-byte chunk is refused, as 5100 exceeds 5000.
  if (t->expected >= 0 && t->written + static_cast<int64_t>(length) > t->expected) {
    // More than announced: not the package the service described.
    t->refused = true;
    return 0;
  }
  if (!WriteAll(t->file, data, length)) {
    t->writeFailed = true;
    return 0;
  }
  t->written += static_cast<int64_t>(length);
  return length;
}

int OnProgress(void* user, curl_off_t downTotal, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // A nonzero return makes libcurl abort the transfer.
  if (t->options->abort && t->options->abort->load()) {
    t->aborted = true;
    return 1;
  }
  int64_t total = t->expected;
  // Without an announced size, libcurl's total covers only this reply, so an appended reply adds
  // the offset: offset 1000 and downTotal 4000 give 5000.
  if (total < 0 && downTotal > 0) {
    total = (t->file >= 0 && t->rangeAnswered ? t->offset : 0) + downTotal;
  }
  // Reported only once the part file is open, and only when the percentage changes.
  if (total > 0 && t->progress && *t->progress && t->file >= 0) {
    // 2500 written of 5000 gives 50; the min holds it at 100 if more arrives than the total.
    const int percent = static_cast<int>(std::min<int64_t>(100, t->written * 100 / total));
    if (percent != t->lastPercent) {
      t->lastPercent = percent;
      (*t->progress)(percent);
    }
  }
  return 0;
}

// The size of a plain file of ours in the folder; -1 for anything else (a link, another user's).
int64_t FileSizeAt(int folder, const std::string& name) {
  struct stat info {};
  // AT_SYMLINK_NOFOLLOW describes a link itself, not its target, so a link gives -1, as does a
  // missing file.
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
      info.st_nlink != 1 || info.st_uid != ::geteuid()) {
    return -1;
  }
  return static_cast<int64_t>(info.st_size);
}

void RemoveAt(int folder, const std::string& name) {
  ::unlinkat(folder, name.c_str(), 0);
}

// Hashes from the descriptor's current position to its end; an empty result means the library, the
// context or a read failed.
std::string Sha256Of(int fd) {
  const CryptoLibrary* lib = Crypto();
  if (!lib) return {};
  // The context is freed through the loaded function on every return.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(lib->MD_CTX_new(),
                                                                  lib->MD_CTX_free);
  if (!context || lib->DigestInit_ex(context.get(), lib->sha256(), nullptr) != 1) return {};
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {};
    if (got == 0) break;
    if (lib->DigestUpdate(context.get(), buffer, static_cast<size_t>(got)) != 1) return {};
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (lib->DigestFinal_ex(context.get(), digest, &length) != 1) return {};
  std::string text;
  AppendHex(text, digest, length);
  return text;
}

std::string Sha256At(int folder, const std::string& name) {
  // O_NOFOLLOW keeps a link in the part file's place from being hashed.
  FdCloser fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  return fd.get() < 0 ? std::string() : Sha256Of(fd.get());
}

// One request from `offset`; the outcome when it is final, kCutShort-like outcomes included.
DownloadOutcome FetchOnce(const std::string& url, Transfer* t) {
  const CurlLibrary& lib = *t->lib;
  // A fresh handle for each request, freed on return; t->curl lets the callbacks query it.
  std::unique_ptr<CURL, CurlDeleter> curl(lib.easy_init(), CurlDeleter{&lib});
  if (!curl) return DownloadOutcome::kBadRequest;
  CURL* h = curl.get();
  t->curl = h;
  const HttpOptions& options = *t->options;
  const std::string range = std::to_string(t->offset) + "-";
  // Rounded up to whole seconds and at least 1: a count of 2500 gives 3, a count of 0 gives 1.
  const long stallSeconds =
      std::max<long>(1, static_cast<long>((options.receiveTimeout.count() + 999) / 1000));
  bool ok = true;
  // After the first failure the remaining options are not set, and the request is not sent.
  auto set = [&](CURLoption option, auto value) {
    ok = ok && lib.easy_setopt(h, option, value) == CURLE_OK;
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
  // An open-ended range such as "1000-" asks for everything from the part file's end on.
  if (t->offset > 0) set(CURLOPT_RANGE, range.c_str());
  set(CURLOPT_HEADERFUNCTION, OnHeader);
  set(CURLOPT_HEADERDATA, t);
  set(CURLOPT_WRITEFUNCTION, OnBody);
  set(CURLOPT_WRITEDATA, t);
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, OnProgress);
  set(CURLOPT_XFERINFODATA, t);
  if (!ok) return DownloadOutcome::kBadRequest;

  // Blocks until the transfer ends; the callbacks run on this thread meanwhile.
  const CURLcode code = lib.easy_perform(h);
  if (code != CURLE_OK) Trace("update: %s: %s\n", url.c_str(), lib.easy_strerror(code));
  // A body-less reply never reaches OnBody, so the status is read here in that case.
  if (t->status == 0) lib.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &t->status);
  if (t->file >= 0) {
    // On the disk before it is checked and named: a crash cannot leave a short file that passed.
    const bool closed = ::fsync(t->file) == 0 && ::close(t->file) == 0;
    t->file = -1;
    if (!closed) t->writeFailed = true;
  } else if (code == CURLE_OK && t->status >= 200 && t->status <= 299) {
    // An empty body: an empty package.
    const int empty = CreatePart(t->folder, t->partName);
    if (empty < 0 || ::close(empty) != 0) return DownloadOutcome::kWriteFailed;
    t->written = 0;
  }
  // An abort or a local write failure outranks a refused body, which outranks libcurl's own code,
  // since a stop by a callback also shows as an error code.
  if (t->aborted) return DownloadOutcome::kAborted;
  if (t->writeFailed) return DownloadOutcome::kWriteFailed;
  if (t->refused) {
    // A refused 2xx body either ran past the size or started in the wrong place: a size mismatch.
    // A refused error status is an HTTP error.
    return t->status >= 200 && t->status <= 299 ? DownloadOutcome::kSizeMismatch
                                                : DownloadOutcome::kHttpError;
  }
  if (code == CURLE_OK) {
    return t->status >= 200 && t->status <= 299 ? DownloadOutcome::kComplete
                                                : DownloadOutcome::kHttpError;
  }
  // These are failures where no reply came, such as a timeout with status 0; any other failure
  // broke off an answer under way, and that answer may be resumed.
  if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
      code == CURLE_COULDNT_RESOLVE_PROXY || (code == CURLE_OPERATION_TIMEDOUT && t->status == 0)) {
    return DownloadOutcome::kNotSent;
  }
  return DownloadOutcome::kCutShort;
}

bool SameHash(const std::string& a, const std::string& b) {
  return a.size() == b.size() && a == b;
}

// Letters, digits, dot, underscore and hyphen only: no slash or other character that would change
// the path.
bool KeptChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

}  // namespace

// Short names for traces; "?" for a value outside the enum.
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
    case DownloadOutcome::kUnsafeFolder:
      return "unsafe folder";
    case DownloadOutcome::kNotSigned:
      return "not signed";
    case DownloadOutcome::kOlderVersion:
      return "older version";
  }
  return "?";
}

DownloadOutcome DownloadPackage(const std::string& url, const std::string& localPath,
                                const PackageCheck& check, const HttpOptions& options,
                                const DownloadProgress& progress) {
  // Only http and https URLs, as the protocol options also allow for redirects.
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
    return DownloadOutcome::kBadRequest;
  }
  const fs::path local(localPath);
  const std::string name = local.filename().string();
  // A file name must remain once directories are stripped, so "/tmp/" and "/tmp/.." are refused.
  if (localPath.empty() || localPath.back() == '/' || name.empty() || name == "." || name == "..") {
    return DownloadOutcome::kBadRequest;
  }
  // Without the network library nothing can be fetched: as good as no connection.
  const CurlLibrary* lib = Curl();
  if (!lib) return DownloadOutcome::kNotSent;
  // Everything below goes through the folder's descriptor: checked once, used as checked.
  FolderCheck why = FolderCheck::kOpenFailed;
  FdCloser folder(OpenPrivateFolder(local.parent_path().string(), &why));
  if (folder.get() < 0) {
    Trace("update: %s: %s\n", local.parent_path().c_str(), FolderCheckName(why));
    // A missing or unopenable folder counts as a write failure; any other failed check counts as
    // an unsafe folder.
    return why == FolderCheck::kMissing || why == FolderCheck::kOpenFailed
               ? DownloadOutcome::kWriteFailed
               : DownloadOutcome::kUnsafeFolder;
  }
  // No earlier file of the final name remains, whatever this download's outcome.
  RemoveAt(folder.get(), name);

  Transfer t;
  t.lib = lib;
  t.folder = folder.get();
  t.options = &options;
  t.progress = &progress;
  t.partName = name + ".part";
  t.expected = check.size;
  // The size of a part file left by a former attempt, which the request resumes from; -1 when
  // there is none.
  t.offset = FileSizeAt(t.folder, t.partName);
  // A part longer than the announced size cannot be its beginning.
  if (t.offset < 0 || (t.expected >= 0 && t.offset > t.expected)) {
    // Not a part file this program left (a link, another user's file): removed, not followed.
    RemoveAt(t.folder, t.partName);
    t.offset = 0;
  }
  DownloadOutcome outcome = FetchOnce(url, &t);
  // 416 means the range cannot be served, for example when the part is already as long as the file
  // on the server.
  if (outcome == DownloadOutcome::kHttpError && t.offset > 0 && t.status == 416) {
    // The part file is no beginning of what the server has: start again.
    RemoveAt(t.folder, t.partName);
    // A fresh Transfer with offset 0, so the retry fetches the whole package into a new part file.
    Transfer again;
    again.lib = lib;
    again.folder = t.folder;
    again.options = &options;
    again.progress = &progress;
    again.partName = t.partName;
    again.expected = check.size;
    outcome = FetchOnce(url, &again);
    t.written = again.written;
  }
  // A body that overran or started in the wrong place is dropped; after other failures the part
  // stays for a resume.
  if (outcome == DownloadOutcome::kSizeMismatch) RemoveAt(t.folder, t.partName);
  if (outcome != DownloadOutcome::kComplete) return outcome;

  // Measured on disk rather than taken from `written`, and refused if the part is no longer a
  // plain file of ours.
  const int64_t size = FileSizeAt(t.folder, t.partName);
  if (size < 0) return DownloadOutcome::kWriteFailed;
  if (check.size >= 0 && size < check.size) {
    // Whole as far as HTTP goes but short of the announced size: the rest may still come.
    return DownloadOutcome::kCutShort;
  }
  // Only a file longer than announced reaches this.
  if (check.size >= 0 && size != check.size) {
    RemoveAt(t.folder, t.partName);
    return DownloadOutcome::kSizeMismatch;
  }
  // An empty expected hash skips the check; an empty computed hash never matches a non-empty one.
  if (!check.sha256.empty() && !SameHash(Sha256At(t.folder, t.partName), check.sha256)) {
    RemoveAt(t.folder, t.partName);
    return DownloadOutcome::kHashMismatch;
  }
  // Within the one folder descriptor, so the final name appears only after the size and hash
  // checks passed.
  if (::renameat(t.folder, t.partName.c_str(), t.folder, name.c_str()) != 0) {
    Trace("update: %s cannot be named %s\n", t.partName.c_str(), localPath.c_str());
    return DownloadOutcome::kWriteFailed;
  }
  if (progress) progress(100);
  return DownloadOutcome::kComplete;
}

// Subtype "..a/b" keeps "..ab", which loses its leading dots to "ab"; the URL
// ".../Setup.tar.gz?x=1" gives "gz", so the name is "ab.gz".
std::string PackageFileName(const std::string& subType, const std::string& packageUrl) {
  std::string base;
  for (char c : subType) {
    if (KeptChar(c)) base.push_back(c);
  }
  while (!base.empty() && base.front() == '.') base.erase(base.begin());
  if (base.empty()) base = "package";

  // Query and fragment are cut off before the last path segment is taken.
  std::string path = packageUrl.substr(0, packageUrl.find_first_of("?#"));
  const size_t slash = path.rfind('/');
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = last.rfind('.');
  std::string extension;
  if (dot != std::string::npos) {
    for (char c : last.substr(dot + 1)) {
      const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
      // An extension with any other character, or longer than 16, is dropped entirely rather than
      // cut.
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
  // Normalised and stripped of a trailing slash ("/a/b/" becomes "/a/b"), so that the parent
  // comparison below matches like with like.
  fs::path dir = fs::path(folder).lexically_normal();
  if (dir.filename().empty()) dir = dir.parent_path();
  const fs::path file = (dir / PackageFileName(subType, packageUrl)).lexically_normal();
  // Directly inside the folder, whatever the name turned out to be.
  const std::string name = file.filename().string();
  // The normalised file must sit directly in the folder, with a real name.
  if (file.parent_path() != dir || name.empty() || name == "." || name == "..") return {};
  return file.string();
}

std::string FileSha256(const std::string& path) {
  // Unlike Sha256At, this follows links and needs no private folder.
  FdCloser fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  return fd.get() < 0 ? std::string() : Sha256Of(fd.get());
}

bool SealDownloadedPackage(const std::string& localPath, const std::string& sha256,
                           bool executable) {
  const fs::path local(localPath);
  FolderCheck why = FolderCheck::kOpenFailed;
  FdCloser folder(OpenPrivateFolder(local.parent_path().string(), &why));
  // Sealing needs a hash to match, so an empty one is refused.
  if (folder.get() < 0 || sha256.empty()) return false;
  FdCloser file(
      ::openat(folder.get(), local.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_nlink != 1 || info.st_uid != ::geteuid()) {
    return false;
  }
  // The hash is read through the same descriptor whose mode is then changed, so the file checked
  // is the file that gets the new mode.
  if (!SameHash(Sha256Of(file.get()), sha256)) return false;
  // 0700 for a program to run, else 0600; owner only either way.
  return ::fchmod(file.get(), executable ? 0700 : 0600) == 0;
}

bool LooksLikeProgram(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  in.read(magic, sizeof magic);
  const std::streamsize got = in.gcount();
  // An ELF header or a "#!" script line.
  if (got >= 4 && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F') {
    return true;
  }
  return got >= 2 && magic[0] == '#' && magic[1] == '!';
}

bool IsRunnableProgram(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // access() with X_OK checks execute permission for the real user and group.
  return ::access(path.c_str(), X_OK) == 0 && LooksLikeProgram(path);
}

int RunProgram(const std::vector<std::string>& argv, const std::atomic<bool>& abort) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  // The pointers stay valid while `argv` lives, which covers the spawn call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t child = 0;
  // A bare name is searched for in PATH; a name with a slash is run as given.
  const int started = argv[0].find('/') == std::string::npos
                          ? ::posix_spawnp(&child, args[0], nullptr, nullptr, args.data(), environ)
                          : ::posix_spawn(&child, args[0], nullptr, nullptr, args.data(), environ);
  if (started != 0) return -1;
  for (;;) {
    int status = 0;
    // Polled with WNOHANG every 20 ms, so the abort flag is seen while the child runs.
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    // The exit status, or -1 when the child did not exit normally, for example when a signal ended
    // it.
    if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    if (abort.load()) {
      // Reaped by whoever waits later; a short-lived program (xdg-open) is gone by then anyway.
      std::thread([child] {
        int ignored = 0;
        ::waitpid(child, &ignored, 0);
      }).detach();
      // -2 tells an abort apart from -1, a failure to start or wait; the child is left running.
      return -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace qv
