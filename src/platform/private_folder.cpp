/*
 * Opens a folder by descriptor and accepts it only as a real directory owned by the effective
 * user, with group and other access removed. MakePrivateFolder first creates each missing level
 * with mode 0700, then hands the whole path to the same check. Each refusal closes any descriptor
 * it opened and leaves the reason in *check, which starts as kOpenFailed so a failure without a
 * more specific cause keeps that.
 */
#include "platform/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/trace.h"

namespace qv {

namespace {

// A lone "/" is kept so the root does not become an empty path; "a/b//" becomes "a/b".
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

const char* FolderCheckName(FolderCheck check) {
  switch (check) {
    case FolderCheck::kPrivate:
      return "private";
    case FolderCheck::kMissing:
      return "missing";
    case FolderCheck::kLink:
      return "a link";
    case FolderCheck::kNotFolder:
      return "not a folder";
    case FolderCheck::kNotOwned:
      return "owned by another user";
    case FolderCheck::kOpenFailed:
      return "cannot be opened";
  }
  return "?";
}

FdCloser::~FdCloser() {
  if (fd_ >= 0) ::close(fd_);
}

int OpenPrivateFolder(const std::string& path, FolderCheck* check) {
  const std::string folder = WithoutTrailingSlashes(path);
  *check = FolderCheck::kOpenFailed;
  if (folder.empty()) return -1;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    struct stat info {};
    // errno is saved before lstat can overwrite it. ENOENT from either call means missing, and a
    // directory that exists but cannot be opened keeps kOpenFailed.
    if (::lstat(folder.c_str(), &info) != 0) {
      *check =
          error == ENOENT || errno == ENOENT ? FolderCheck::kMissing : FolderCheck::kOpenFailed;
    } else if (S_ISLNK(info.st_mode)) {
      *check = FolderCheck::kLink;
    } else if (!S_ISDIR(info.st_mode)) {
      *check = FolderCheck::kNotFolder;
    }
    return -1;
  }
  // Checked on the descriptor: what was opened is what is judged, whatever the path holds now.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) {
    ::close(fd);
    *check = FolderCheck::kNotFolder;
    return -1;
  }
  if (info.st_uid != ::geteuid()) {
    ::close(fd);
    *check = FolderCheck::kNotOwned;
    return -1;
  }
  // Only group or other bits (077) lead to the chmod, so a 0755 folder becomes 0700; a failed
  // chmod returns -1 with kOpenFailed.
  if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    Trace("private folder: %s cannot be made private\n", folder.c_str());
    ::close(fd);
    return -1;
  }
  *check = FolderCheck::kPrivate;
  return fd;
}

int MakePrivateFolder(const std::string& path, FolderCheck* check) {
  const std::string folder = WithoutTrailingSlashes(path);
  // For "/a/b" the levels tried are "/a" then "/a/b". Searching from index 1 skips the root's
  // slash, and the npos level is the whole path, which ends the loop.
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string level = folder.substr(0, slash);
    // An existing level (or a link to one) is left as it is; the last is judged below.
    if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) break;
    if (slash == std::string::npos) break;
  }
  return OpenPrivateFolder(folder, check);
}

}  // namespace qv
