#include "profiles/data_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "platform/private_folder.h"
#include "platform/trace.h"
#include "profiles/json_file_store.h"

namespace qv {

namespace {

std::mutex g_installMutex;
std::string g_installOverride;  // guarded by g_installMutex

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates the folder and any missing parent; failures are left for the later file access.
void MakeFolder(const std::string& path) {
  if (IsDirectory(path)) return;
  std::error_code error;
  std::filesystem::create_directories(path, error);
}

// Removes the temporary files that writes killed mid-way left in a data folder: once per folder
// and run, when the folder is first asked for and before anything of this run writes there.
void RemoveAbandonedFilesOnce(const std::string& folder) {
  static std::mutex mutex;
  static std::set<std::string> done;  // guarded by mutex
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!done.insert(folder).second) return;
  }
  RemoveStaleTempFiles(folder);
}

std::string ExecutableFolder() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || exe.empty()) return "./";
  return WithSlash(exe.parent_path().string());
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return "/tmp";
}

}  // namespace

std::string InstallFolder() {
  {
    std::lock_guard<std::mutex> lock(g_installMutex);
    if (!g_installOverride.empty()) return g_installOverride;
  }
  const std::string exeFolder = ExecutableFolder();
  const std::string installed = exeFolder + "../share/qv5307";
  if (IsDirectory(installed)) {
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::canonical(installed, error);
    return WithSlash(error ? installed : canonical.string());
  }
  return exeFolder;
}

void SetInstallFolder(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_installMutex);
  g_installOverride = path.empty() ? std::string() : WithSlash(path);
}

std::string DefaultDataFolder() {
  return InstallFolder() + kDefaultDataFolderName + "/";
}

std::string UserDataRoot() {
  // Relative XDG paths are invalid and ignored, as the base-directory rules require.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const std::string base =
      (xdg != nullptr && xdg[0] == '/') ? std::string(xdg) : HomeFolder() + "/.local/share";
  const std::string root = WithSlash(base) + kProductCode + "/";
  MakeFolder(root);
  RemoveAbandonedFilesOnce(root);
  return root;
}

std::string DeviceDataFolder(std::string_view kindName) {
  const std::string folder = UserDataRoot() + std::string(kindName) + "/";
  MakeFolder(folder);
  RemoveAbandonedFilesOnce(folder);
  return folder;
}

std::string DefaultProfilePath(std::string_view kindName) {
  return DefaultDataFolder() + std::string(kindName) + kProfileExtension;
}

std::string UpdateTempFolder() {
  // The user's own cache, never a shared temporary folder: what is downloaded here may be run.
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  const std::string base =
      (xdg != nullptr && xdg[0] == '/') ? std::string(xdg) : HomeFolder() + "/.cache";
  const std::string folder = WithSlash(base) + kProductCode + "/" + kUpdateTempFolderName + "/";
  FolderCheck check = FolderCheck::kOpenFailed;
  const int fd = MakePrivateFolder(folder, &check);
  if (fd >= 0) {
    ::close(fd);
  } else {
    // The path is still returned, so that the page can name it; every download checks the
    // folder again through its own descriptor and refuses it.
    Trace("update folder %s: %s\n", folder.c_str(), FolderCheckName(check));
  }
  return folder;
}

std::string UserStateRoot() {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  const std::string base =
      (xdg != nullptr && xdg[0] == '/') ? std::string(xdg) : HomeFolder() + "/.local/state";
  const std::string root = WithSlash(base) + kProductCode + "/";
  MakeFolder(root);
  return root;
}

Json::Value ReadSeededUserFile(const JsonFileStore& store, const std::string& fileName) {
  return store.ReadSeededJsonFile(UserDataRoot() + fileName, DefaultDataFolder() + fileName);
}

}  // namespace qv
