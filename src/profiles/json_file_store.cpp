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
#include <string>

#include "platform/safe_write.h"
#include "platform/trace.h"
#include "profiles/json_bounds.h"

namespace qv {

static_assert(kStoreOpenFailed == kFileOpenFailed && kStoreWriteFailed == kFileWriteFailed &&
              kStoreRenameFailed == kFileRenameFailed);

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

// The whole of a regular file, up to a bound far above any document the store keeps.
bool ReadAllBytes(const std::string& path, std::string* bytes) {
  bytes->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            static_cast<uint64_t>(info.st_size) <= 4 * kMaxJsonFileSize;
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    bytes->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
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

std::string FolderOf(const WriteTarget& target) {
  return target.Folder().empty() ? "/" : target.Folder();
}

bool PathExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

constexpr std::string_view kTempInfix = kFileTempInfix;
constexpr size_t kTempRandomChars = kFileTempRandomChars;

// Removes the file at `path` when no write holds it. The writer's lock is taken, not just
// tested, so that nothing can start using the file between the test and the removal.
bool RemoveIfAbandoned(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  bool removed = false;
  // Only our own: in a shared folder a file of that name may be another user's.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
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
  WriteTarget target;
  const int resolved = ResolveWriteTarget(path, &target);
  if (resolved != kFileWriteOk) {
    Trace("write %s refused: %s\n", path.c_str(), WriteResultText(resolved));
    return resolved;
  }
  // Whatever an earlier write of this file that was killed left beside it.
  RemoveAbandonedTempFiles(FolderOf(target), target.Name());
  return WriteToTarget(target, bytes, beforeRename_);
}

bool JsonFileStore::BackUpFile(const std::string& path) const {
  // Only a regular file of ours moves: run as root, a "damaged" /dev/null must stay where it is.
  WriteTarget resolved;
  if (ResolveWriteTarget(path, &resolved) != kFileWriteOk || !resolved.Exists()) return false;
  const std::string target = resolved.Path();
  MoveBackupsOn(target);
  const std::string backup = BackupPath(target, 1);
  if (::rename(target.c_str(), backup.c_str()) != 0) return false;
  Trace("kept damaged %s as %s\n", path.c_str(), backup.c_str());
  return true;
}

bool JsonFileStore::CopyToBackup(const std::string& path) const {
  WriteTarget resolved;
  if (ResolveWriteTarget(path, &resolved) != kFileWriteOk || !resolved.Exists()) return false;
  const std::string target = resolved.Path();
  MoveBackupsOn(target);
  const std::string backup = BackupPath(target, 1);
  ::unlink(backup.c_str());
  // A second name costs nothing, and the next write replaces the file's name, not its content.
  if (::link(target.c_str(), backup.c_str()) != 0) {
    // A copy, through the one writer: whatever another user left under the backup's name in a
    // shared folder is never written through.
    std::string bytes;
    if (!ReadAllBytes(target, &bytes) || SafeWriteFile(backup, bytes) != kFileWriteOk) {
      return false;
    }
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
