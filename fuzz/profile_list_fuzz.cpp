// The profile list file ("ProfileList.ini") as the profile panel loads it, and an imported
// profile file, through the list's operations. Whatever the list holds, the loaded model names
// at least one profile (a hand-edited list may keep more than the 50 a user can add), all with
// identifiers of the issued form, selects one of them, and every profile it names has its file
// in the data folder.
//
// Input: the list file; the same bytes are then imported as a profile file.
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "profiles/json_file_store.h"
#include "profiles/profile_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::FuzzScratch();
  const std::string folder = qv::fuzz::FreshFolder("profiles");
  const std::string imports = qv::fuzz::FreshFolder("imports");
  qv::fuzz::WriteInput(folder + qv::kProfileListFileName, data, size);
  qv::fuzz::WriteInput(imports + "imported.Json", data, size);

  const qv::JsonFileStore store;
  qv::ProfileList list(store);
  list.SetDeviceKind(1);
  list.SetFolders(folder, std::string(QV_FUZZ_DEFAULT_DATA) + "keyboard.Json");
  if (list.Load() != qv::ProfileResult::kDone) __builtin_trap();

  const auto check = [&] {
    const auto& entries = list.Entries();
    if (entries.empty()) __builtin_trap();
    if (list.SelectedIndex() < 0 || list.SelectedIndex() >= static_cast<int>(entries.size())) {
      __builtin_trap();
    }
    for (const qv::ProfileEntry& entry : entries) {
      if (!qv::IsValidTimestampId(entry.id)) __builtin_trap();
      if (!std::filesystem::exists(folder + entry.id + ".Json")) __builtin_trap();
    }
  };
  check();
  const int counted = list.ProfileCount();
  for (int i = -1; i <= counted; ++i) {
    const std::string path = list.ProfileFilePath(i);
    if (!path.empty() && path.rfind(folder, 0) != 0) __builtin_trap();
  }
  list.ImportProfile(imports + "imported.Json");
  check();
  list.CopyProfile();
  list.RenameProfile("renamed");
  list.SelectProfile(static_cast<int>(list.Entries().size()) - 1);
  list.ResetProfile();
  list.DeleteProfile();
  check();
  return 0;
}
