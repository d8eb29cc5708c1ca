// Folders only this user can write to, for files the program later runs or hands on (update
// packages). Another local user who creates the folder first, or plants a link in its place,
// could otherwise swap a file between the program's check and its use.
//
// A private folder is a real directory (not a link), owned by the effective user, with no access
// for group or others; a folder of ours that is more open is tightened to 0700. Callers keep the
// folder's descriptor and reach its files with openat() and its siblings, so that what was
// checked is what is used.
//
// Functions block briefly on the file system; callable from any thread. Nothing here throws.
#pragma once

#include <string>

namespace qv {

enum class FolderCheck {
  kPrivate,     // a private folder: the descriptor is usable
  kMissing,     // nothing there (or a parent is missing)
  kLink,        // a symbolic link where the folder should be
  kNotFolder,   // something else than a directory
  kNotOwned,    // a directory of another user
  kOpenFailed,  // cannot be created, opened or tightened
};
const char* FolderCheckName(FolderCheck check);

// An open descriptor of `path` (O_DIRECTORY, not following a last-level link) when it is a
// private folder, else -1 and why in *check. A folder of ours open to others is tightened first.
int OpenPrivateFolder(const std::string& path, FolderCheck* check);

// Creates `path` and its missing parents (each new one 0700), then OpenPrivateFolder.
int MakePrivateFolder(const std::string& path, FolderCheck* check);

// Closes a descriptor when it goes out of scope.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser();
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace qv
