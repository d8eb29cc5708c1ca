// The one way the program replaces a file: profiles and their lists, exports, settings, the
// palette, the application rules, the equaliser chain and the simulator's state all end here.
//
// Which paths are written (ResolveWriteTarget):
// - Only regular files are replaced, and a missing one is created. A path that ends at a device,
//   FIFO, socket or folder is refused (kFileNotRegular): run as root, a write must never replace
//   /dev/null.
// - A symbolic link is followed to its final target, which is replaced while the link stays.
//   Each hop is followed only as the kernel's fs.protected_symlinks would follow it: a link in a
//   sticky folder that everyone may write to (/tmp) is followed when it belongs to us or to the
//   folder's owner, and otherwise refused (kFileNotOurs). We resolve links ourselves, so the
//   kernel's check never sees them; without this rule another user's link in /tmp would make an
//   export overwrite any file we may write.
// - In such a folder an existing file that belongs to neither us nor the folder's owner is not
//   replaced either (kFileNotOurs), as fs.protected_regular keeps it.
// - A loop of links (more than 40 hops) is refused (kFileOpenFailed).
//
// How (WriteToTarget): the bytes go to a new file beside the final target, created with
// O_CREAT | O_EXCL | O_NOFOLLOW relative to the target's folder (opened once; every later step
// is relative to it), named target name + ".tmp." + six letters or digits and locked (flock)
// until the rename. It takes the permissions of the file it replaces (0644 when new), is flushed
// with fsync, renamed over the target, and the folder is flushed: a crash, a kill or a full disk
// leaves the old file or the new one, never a mix.
//
// Results are kFileWriteOk (0) or a negative kFile* code; nothing throws. Any thread; no state.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace qv {

inline constexpr int kFileWriteOk = 0;
inline constexpr int kFileOpenFailed = -1;    // folder or temporary file not made; link loop
inline constexpr int kFileWriteFailed = -2;   // writing or flushing failed
inline constexpr int kFileRenameFailed = -3;  // the new file could not replace the target
inline constexpr int kFileNotRegular = -6;    // the path ends at a device, FIFO, socket, folder
inline constexpr int kFileNotOurs = -7;       // another user's link, or file, in a shared folder

// True for the two codes of a path the rule refuses (as opposed to a write that failed).
inline bool IsFileWriteRefused(int result) {
  return result == kFileNotRegular || result == kFileNotOurs;
}

// The middle of a temporary file's name and the number of letters or digits after it.
inline constexpr std::string_view kFileTempInfix = ".tmp.";
inline constexpr size_t kFileTempRandomChars = 6;

// The file a write of a path replaces, with its folder held open. Move-only.
class WriteTarget {
 public:
  WriteTarget() = default;
  WriteTarget(WriteTarget&& other) noexcept;
  WriteTarget& operator=(WriteTarget&& other) noexcept;
  WriteTarget(const WriteTarget&) = delete;
  WriteTarget& operator=(const WriteTarget&) = delete;
  ~WriteTarget();

  int FolderFd() const { return folderFd_; }
  // The folder as reached ("." for a bare name), and the file's name in it.
  const std::string& Folder() const { return folder_; }
  const std::string& Name() const { return name_; }
  std::string Path() const { return folder_ + "/" + name_; }
  bool Exists() const { return exists_; }
  mode_t Mode() const { return mode_; }  // permission bits of the existing file

 private:
  friend int ResolveWriteTarget(const std::string& path, WriteTarget* target);
  void Close();

  int folderFd_ = -1;
  std::string folder_;
  std::string name_;
  bool exists_ = false;
  mode_t mode_ = 0;
};

// Finds the file a write of `path` replaces, under the rule above. kFileWriteOk, or the refusal.
int ResolveWriteTarget(const std::string& path, WriteTarget* target);

// Called with the temporary file's path after it is written and flushed, before the rename;
// false abandons the write there, as a crash at that moment would (tests).
using BeforeRenameHook = std::function<bool(const std::string& tempPath)>;

// Replaces `target` with `bytes` as described above.
int WriteToTarget(const WriteTarget& target, std::string_view bytes,
                  const BeforeRenameHook& beforeRename = nullptr);

// Both steps.
int SafeWriteFile(const std::string& path, std::string_view bytes);

// A short English reason for a result, for traces.
const char* WriteResultText(int result);

}  // namespace qv
