#include "platform/safe_write.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include "platform/trace.h"

namespace qv {

namespace {

constexpr int kMaxLinkHops = 40;  // the kernel's own limit

// A folder may hold files of other users that we must not follow or replace: sticky and
// writable by everyone, as /tmp and /var/tmp are.
bool IsSharedFolder(const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

// fs.protected_symlinks' and fs.protected_regular's test: in a shared folder only what belongs
// to us or to the folder's owner is taken.
bool MayTake(const struct stat& entry, const struct stat& folder) {
  if (!IsSharedFolder(folder)) return true;
  return entry.st_uid == ::geteuid() || entry.st_uid == folder.st_uid;
}

// Links among the folders above the file are the kernel's to follow, under its own
// fs.protected_symlinks; only the last component is resolved here.
int OpenFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder we may write to but not list still takes a new file.
  if (fd < 0 && errno == EACCES) fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return fd;
}

std::string ReadLinkAt(int folderFd, const std::string& name) {
  std::string text(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(folderFd, name.c_str(), text.data(), text.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < text.size()) {
      text.resize(static_cast<size_t>(n));
      return text;
    }
    if (text.size() >= 65536) return std::string();
    text.resize(text.size() * 2);
  }
}

void FillRandomName(char* out, size_t count) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[16] = {};
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // Only the name is at stake: O_EXCL makes a taken one fail and the next try moves on.
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    for (size_t i = 0; i < sizeof bytes; ++i) {
      bytes[i] = static_cast<unsigned char>((now >> (i % 8 * 8)) ^ (::getpid() * 31 + i));
    }
  }
  for (size_t i = 0; i < count; ++i) out[i] = kChars[bytes[i] % (sizeof kChars - 1)];
}

}  // namespace

WriteTarget::WriteTarget(WriteTarget&& other) noexcept {
  *this = std::move(other);
}

WriteTarget& WriteTarget::operator=(WriteTarget&& other) noexcept {
  if (this != &other) {
    Close();
    folderFd_ = std::exchange(other.folderFd_, -1);
    folder_ = std::move(other.folder_);
    name_ = std::move(other.name_);
    exists_ = other.exists_;
    mode_ = other.mode_;
  }
  return *this;
}

WriteTarget::~WriteTarget() {
  Close();
}

void WriteTarget::Close() {
  if (folderFd_ >= 0) ::close(folderFd_);
  folderFd_ = -1;
}

int ResolveWriteTarget(const std::string& path, WriteTarget* target) {
  *target = WriteTarget();
  if (path.empty()) return kFileOpenFailed;
  std::string current = path;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    // A path ending in "/" (or naming "." or "..") names a folder.
    const size_t slash = current.rfind('/');
    std::string folder = slash == std::string::npos ? "." : current.substr(0, slash);
    if (folder.empty()) folder = "/";
    const std::string name = slash == std::string::npos ? current : current.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return kFileNotRegular;

    WriteTarget step;
    step.folderFd_ = OpenFolder(folder);
    if (step.folderFd_ < 0) return kFileOpenFailed;
    step.folder_ = folder == "/" ? std::string() : folder;
    step.name_ = name;
    struct stat folderInfo {};
    struct stat info {};
    if (::fstat(step.folderFd_, &folderInfo) != 0) return kFileOpenFailed;
    if (::fstatat(step.folderFd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return kFileOpenFailed;
      *target = std::move(step);  // a new file
      return kFileWriteOk;
    }
    if (S_ISLNK(info.st_mode)) {
      if (!MayTake(info, folderInfo)) return kFileNotOurs;
      const std::string link = ReadLinkAt(step.folderFd_, name);
      if (link.empty()) return kFileOpenFailed;
      current = link.front() == '/' ? link : folder + "/" + link;
      continue;
    }
    if (!S_ISREG(info.st_mode)) return kFileNotRegular;
    if (!MayTake(info, folderInfo)) return kFileNotOurs;
    step.exists_ = true;
    step.mode_ = info.st_mode & 0777;
    *target = std::move(step);
    return kFileWriteOk;
  }
  return kFileOpenFailed;  // a loop
}

int WriteToTarget(const WriteTarget& target, std::string_view bytes,
                  const BeforeRenameHook& beforeRename) {
  const int folderFd = target.FolderFd();
  if (folderFd < 0) return kFileOpenFailed;
  std::string tempName =
      target.Name() + std::string(kFileTempInfix) + std::string(kFileTempRandomChars, 'X');
  const size_t randomAt = tempName.size() - kFileTempRandomChars;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    FillRandomName(tempName.data() + randomAt, kFileTempRandomChars);
    // O_EXCL and O_NOFOLLOW: never a file or link someone put there first.
    fd = ::openat(folderFd, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    Trace("write %s: cannot create temporary file (%d)\n", target.Path().c_str(), errno);
    return kFileOpenFailed;
  }
  const std::string tempPath = target.Folder() + "/" + tempName;
  // Held until the rename, so that the clean-up of abandoned temporary files (in this process
  // or another) leaves this one alone; a killed process drops it with its descriptors.
  ::flock(fd, LOCK_EX);
  ::fchmod(fd, target.Exists() ? target.Mode() : 0644);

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
    Trace("write %s failed (%d)\n", target.Path().c_str(), errno);
    ::unlinkat(folderFd, tempName.c_str(), 0);
    ::close(fd);
    return kFileWriteFailed;
  }
  if (beforeRename && !beforeRename(tempPath)) {
    ::close(fd);
    return kFileRenameFailed;
  }
  if (::renameat(folderFd, tempName.c_str(), folderFd, target.Name().c_str()) != 0) {
    Trace("write %s: rename failed (%d)\n", target.Path().c_str(), errno);
    ::unlinkat(folderFd, tempName.c_str(), 0);
    ::close(fd);
    return kFileRenameFailed;
  }
  ::fsync(folderFd);  // best effort: the rename is already visible
  // The text was flushed above; a late close error changes nothing on disk.
  if (::close(fd) != 0) Trace("write %s: close failed (%d)\n", target.Path().c_str(), errno);
  return kFileWriteOk;
}

int SafeWriteFile(const std::string& path, std::string_view bytes) {
  WriteTarget target;
  const int resolved = ResolveWriteTarget(path, &target);
  if (resolved != kFileWriteOk) {
    Trace("write %s refused: %s\n", path.c_str(), WriteResultText(resolved));
    return resolved;
  }
  return WriteToTarget(target, bytes);
}

const char* WriteResultText(int result) {
  switch (result) {
    case kFileWriteOk:
      return "written";
    case kFileOpenFailed:
      return "the folder or the temporary file could not be opened, or the links loop";
    case kFileWriteFailed:
      return "writing or flushing failed";
    case kFileRenameFailed:
      return "the new file could not replace the old one";
    case kFileNotRegular:
      return "not a regular file";
    case kFileNotOurs:
      return "a link or file of another user in a shared folder";
    default:
      return "failed";
  }
}

}  // namespace qv
