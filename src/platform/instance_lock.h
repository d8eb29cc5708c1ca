// The single-instance rule where there is no session bus: an exclusive lock on a file in the
// user's runtime folder. The lock belongs to the open file, so it ends with the process however
// the process ends; a stale file left behind locks nothing.
#pragma once

#include <string>

namespace qv {

class InstanceLock {
 public:
  // "QV5307.lock" in $XDG_RUNTIME_DIR, or in the temporary folder (with the user id in the
  // name, since that folder is shared) when there is no runtime folder.
  static std::string DefaultPath();

  InstanceLock() = default;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

  // True when this process now holds the lock; false when another holds it. A file that can't
  // be opened at all (unwritable folder) counts as taken by nobody: true, so that a broken
  // runtime folder never stops the program from starting.
  bool Take(const std::string& path);
  bool Held() const { return fd_ >= 0; }
  void Release();

 private:
  int fd_ = -1;
};

}  // namespace qv
