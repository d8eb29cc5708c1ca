#include "profiles/json_file_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/trace.h"
#include "profiles/json_bounds.h"

namespace qv {

namespace {

JsonReadStatus ReadFileText(const std::string& path, std::string* text) {
  text->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  const int openError = fd < 0 ? errno : 0;
  Trace("readjsonFile 错误吗：：%d\n", openError);
  if (fd < 0) return openError == ENOENT ? JsonReadStatus::kMissing : JsonReadStatus::kUnreadable;

  struct stat info {};
  JsonReadStatus status = JsonReadStatus::kOk;
  // Only regular files: a FIFO or device node named like a data file must not block or stream.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    status = JsonReadStatus::kUnreadable;
  } else if (info.st_size == 0) {
    status = JsonReadStatus::kEmpty;
  } else if (static_cast<uint64_t>(info.st_size) > kMaxJsonFileSize) {
    status = JsonReadStatus::kTooLarge;
  } else {
    const size_t size = static_cast<size_t>(info.st_size);
    std::string buffer(size, '\0');
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::read(fd, buffer.data() + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (done != size) {
      status = JsonReadStatus::kUnreadable;
    } else {
      const size_t zero = buffer.find('\0');
      if (zero != std::string::npos) buffer.resize(zero);
      *text = std::move(buffer);
      if (text->empty()) status = JsonReadStatus::kEmpty;
    }
  }
  ::close(fd);
  return status;
}

bool ParseJson(const std::string& text, Json::Value* out) {
  try {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::Reader reader;
#pragma GCC diagnostic pop
    Json::Value root;
    if (!reader.parse(text, root, true)) return false;
    *out = std::move(root);
    return true;
  } catch (...) {
    // The reader throws on nesting deeper than its stack limit.
    return false;
  }
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void SyncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: the rename is already visible
  ::close(fd);
}

bool PathExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

constexpr std::string_view kTempInfix = ".tmp.";
constexpr size_t kTempRandomChars = 6;  // what mkostemp fills in

// The file a write of `path` replaces: `path` itself, or the final target of a chain of
// symbolic links (which need not exist yet). False for a loop of links.
bool ResolveWriteTarget(const std::string& path, std::string* target) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      *target = std::move(current);
      return true;
    }
    std::error_code error;
    const std::string link = std::filesystem::read_symlink(current, error).string();
    if (error || link.empty()) return false;
    current = link.front() == '/' ? link : DirectoryOf(current) + "/" + link;
  }
  return false;
}

std::string BaseNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes the file at `path` when no write holds it. The writer's lock is taken, not just
// tested, so that nothing can start using the file between the test and the removal.
bool RemoveIfAbandoned(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  bool removed = false;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    removed = ::unlink(path.c_str()) == 0;
  }
  ::close(fd);
  return removed;
}

// Removes, from `folder`, the temporary files of the writer's form whose name starts with
// `prefix` (every one when it is empty).
int RemoveAbandonedTempFiles(const std::string& folder, const std::string& prefix) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return 0;
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!IsStoreTempFileName(name)) continue;
    if (!prefix.empty() && (name.size() != prefix.size() + kTempInfix.size() + kTempRandomChars ||
                            !name.starts_with(prefix))) {
      continue;
    }
    if (RemoveIfAbandoned(base + std::string(name))) {
      Trace("removed abandoned temporary file %s%s\n", base.c_str(), entry->d_name);
      ++removed;
    }
  }
  ::closedir(dir);
  return removed;
}

void MoveBackupsOn(const std::string& target) {
  for (int n = kMaxBackups; n >= 2; --n) {
    // A missing number is no obstacle: the older ones still move on, the oldest is replaced.
    ::rename(BackupPath(target, n - 1).c_str(), BackupPath(target, n).c_str());
  }
}

bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string BackupPath(const std::string& path, int n) {
  return n <= 1 ? path + kBackupSuffix : path + kBackupSuffix + std::to_string(n);
}

bool IsStoreTempFileName(std::string_view name) {
  const size_t tail = kTempInfix.size() + kTempRandomChars;
  if (name.size() <= tail) return false;
  const std::string_view end = name.substr(name.size() - tail);
  if (!end.starts_with(kTempInfix)) return false;
  for (const char c : end.substr(kTempInfix.size())) {
    if (!IsAlnum(c)) return false;
  }
  return true;
}

int RemoveStaleTempFiles(const std::string& folder) {
  return RemoveAbandonedTempFiles(folder, std::string());
}

std::string JsonFileStore::ReadWholeFile(const std::string& path) const {
  std::string text;
  ReadFileText(path, &text);
  return text;
}

JsonReadStatus JsonFileStore::ReadJsonFile(const std::string& path, Json::Value* out,
                                           bool* trimmed) const {
  *out = Json::Value();
  if (trimmed != nullptr) *trimmed = false;
  std::string text;
  const JsonReadStatus status = ReadFileText(path, &text);
  if (status != JsonReadStatus::kOk) {
    Trace("%s\n", path.c_str());
    return status;
  }
  // Windows editors save UTF-8 with a byte-order mark, which the reader takes for garbage.
  static constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
  if (std::string_view(text).starts_with(kUtf8Bom)) {
    text.erase(0, kUtf8Bom.size());
    if (text.empty()) return JsonReadStatus::kEmpty;
  }
  std::string bounded;
  switch (BoundJsonText(text, &bounded)) {
    case JsonBoundResult::kWhole:
      break;
    case JsonBoundResult::kTrimmed:
      Trace("%s: lists cut to %zu items\n", path.c_str(), kMaxJsonContainerItems);
      text = std::move(bounded);
      if (trimmed != nullptr) *trimmed = true;
      break;
    case JsonBoundResult::kTooLarge:
      return JsonReadStatus::kTooLarge;
    case JsonBoundResult::kTooDeep:
      return JsonReadStatus::kUnparsable;
  }
  Json::Value root;
  if (!ParseJson(text, &root)) return JsonReadStatus::kUnparsable;
  *out = std::move(root);
  return JsonReadStatus::kOk;
}

Json::Value JsonFileStore::ReadJsonFile(const std::string& path) const {
  Json::Value root;
  ReadJsonFile(path, &root);
  return root;
}

std::string JsonFileStore::StyledText(const Json::Value& value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  Json::StyledWriter writer;
#pragma GCC diagnostic pop
  std::string text = writer.write(value);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  text += '\n';
  return text;
}

int JsonFileStore::WriteJsonFile(const std::string& path, const Json::Value& value) const {
  std::string text;
  try {
    text = StyledText(value);
  } catch (...) {
    return kStoreEncodeFailed;
  }
  // What the reader would cut or refuse is not written: the old file is worth more than one
  // that reads back as something else, or as nothing.
  if (text.size() > kMaxJsonFileSize || BoundJsonText(text, nullptr) != JsonBoundResult::kWhole) {
    Trace("write %s: document too large (%zu bytes)\n", path.c_str(), text.size());
    return kStoreTooLarge;
  }
  return WriteWholeFile(path, text);
}

int JsonFileStore::WriteWholeFile(const std::string& path, std::string_view bytes) const {
  if (bytes.size() > kMaxJsonFileSize) {
    Trace("write %s: %zu bytes is above the size limit\n", path.c_str(), bytes.size());
    return kStoreTooLarge;
  }
  std::string target;
  if (!ResolveWriteTarget(path, &target)) {
    Trace("write %s: the symbolic links loop\n", path.c_str());
    return kStoreOpenFailed;
  }
  // Whatever an earlier write of this file that was killed left beside it.
  RemoveAbandonedTempFiles(DirectoryOf(target), BaseNameOf(target));

  std::string tempPath = target + std::string(kTempInfix) + std::string(kTempRandomChars, 'X');
  const int fd = ::mkostemp(tempPath.data(), O_CLOEXEC);
  if (fd < 0) {
    Trace("write %s: cannot create temporary file (%d)\n", path.c_str(), errno);
    return kStoreOpenFailed;
  }
  // Held until the rename, so that the clean-up of abandoned temporary files (in this process
  // or another) leaves this one alone; a killed process drops it with its descriptors.
  ::flock(fd, LOCK_EX);
  // Keep the permissions of the file being replaced; a new file gets the usual 0644.
  struct stat old {};
  ::fchmod(fd, ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);

  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The text must be on disk before the rename makes it the file: otherwise a power cut could
  // leave the new name on an empty file.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (!ok) {
    Trace("write %s failed (%d)\n", path.c_str(), errno);
    ::unlink(tempPath.c_str());
    ::close(fd);
    return kStoreWriteFailed;
  }
  if (beforeRename_ && !beforeRename_(tempPath)) {
    ::close(fd);
    return kStoreRenameFailed;
  }
  if (::rename(tempPath.c_str(), target.c_str()) != 0) {
    Trace("write %s: rename failed (%d)\n", path.c_str(), errno);
    ::unlink(tempPath.c_str());
    ::close(fd);
    return kStoreRenameFailed;
  }
  SyncDirectory(DirectoryOf(target));
  // The text was flushed above; a late close error changes nothing on disk.
  if (::close(fd) != 0) Trace("write %s: close failed (%d)\n", path.c_str(), errno);
  return kStoreOk;
}

bool JsonFileStore::BackUpFile(const std::string& path) const {
  std::string target;
  if (!ResolveWriteTarget(path, &target) || !PathExists(target)) return false;
  MoveBackupsOn(target);
  const std::string backup = BackupPath(target, 1);
  if (::rename(target.c_str(), backup.c_str()) != 0) return false;
  Trace("kept damaged %s as %s\n", path.c_str(), backup.c_str());
  return true;
}

bool JsonFileStore::CopyToBackup(const std::string& path) const {
  std::string target;
  if (!ResolveWriteTarget(path, &target) || !PathExists(target)) return false;
  MoveBackupsOn(target);
  const std::string backup = BackupPath(target, 1);
  ::unlink(backup.c_str());
  // A second name costs nothing, and the next write replaces the file's name, not its content.
  if (::link(target.c_str(), backup.c_str()) != 0) {
    std::error_code error;
    std::filesystem::copy_file(target, backup, std::filesystem::copy_options::overwrite_existing,
                               error);
    if (error) return false;
  }
  Trace("kept %s as %s\n", path.c_str(), backup.c_str());
  return true;
}

Json::Value JsonFileStore::ReadSeededJsonFile(const std::string& userPath,
                                              const std::string& defaultPath) const {
  Json::Value user;
  const JsonReadStatus status = ReadJsonFile(userPath, &user);
  if (status == JsonReadStatus::kOk && !user.isNull()) return user;
  if (status == JsonReadStatus::kUnparsable || status == JsonReadStatus::kTooLarge ||
      status == JsonReadStatus::kUnreadable) {
    BackUpFile(userPath);
  }
  Json::Value seeded = ReadJsonFile(defaultPath);
  WriteJsonFile(userPath, seeded);
  return seeded;
}

std::string JsonFileStore::MakeTimestampId(const std::string& folder,
                                           const std::string& extension) const {
  return qv::MakeTimestampId(folder, extension, std::chrono::system_clock::now());
}

std::string FormatTimestampId(int year, int month, int day, int hour, int minute, int second,
                              int millisecond) {
  char buffer[200];
  std::snprintf(buffer, sizeof buffer, "%d_%02d_%02d_%02d_%02d_%02d_%03d", year, month, day, hour,
                minute, second, millisecond);
  return buffer;
}

bool IsValidTimestampId(std::string_view id) {
  // YYYY_MM_DD_hh_mm_ss_mmm
  static constexpr std::string_view kShape = "dddd_dd_dd_dd_dd_dd_ddd";
  if (id.size() != kShape.size()) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (kShape[i] == 'd' ? (c < '0' || c > '9') : c != '_') return false;
  }
  return true;
}

std::string TimestampIdIssuer::Next(const std::string& folder, const std::string& extension,
                                    std::chrono::system_clock::time_point now) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  std::lock_guard<std::mutex> lock(mutex_);
  int64_t ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  if (ms <= lastMs_) ms = lastMs_ + 1;
  std::string id;
  // A folder cannot hold enough files to exhaust this; the bound only guards the loop.
  for (int attempt = 0; attempt < 100000; ++attempt, ++ms) {
    const int64_t seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    const time_t t = static_cast<time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    id = FormatTimestampId(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                           local.tm_min, local.tm_sec, static_cast<int>(ms - seconds * 1000));
    if (folder.empty() || !PathExists(folder + id + extension)) break;
  }
  lastMs_ = ms;
  return id;
}

std::string MakeTimestampId(const std::string& folder, const std::string& extension,
                            std::chrono::system_clock::time_point now) {
  static TimestampIdIssuer issuer;
  return issuer.Next(folder, extension, now);
}

}  // namespace qv
