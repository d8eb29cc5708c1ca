// The macro list file ("macro.config") as the macro panel and the key upload read it: the
// store's load with its mending, the events of every listed macro, a removal that rebinds the
// keys of a profile, and the upload's reading of the list.
//
// Input: the list file.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "macros/macro_store.h"
#include "profiles/json_file_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::FuzzScratch();
  const std::string folder = qv::fuzz::FreshFolder("macros");
  qv::fuzz::WriteInput(folder + qv::kMacroConfigFileName, data, size);

  const qv::JsonFileStore store;
  const std::vector<int> numbers = {0, 1, 2, 49, 50, -1};
  const qv::MacroUploadSet upload = qv::ReadMacrosForUpload(store, folder, numbers);
  if (upload.listRead && upload.macros.size() != numbers.size()) __builtin_trap();

  qv::MacroStore macros(store);
  macros.SetFolder(folder);
  macros.Load();
  const auto& entries = macros.Entries();
  if (entries.size() > static_cast<size_t>(qv::kMaxMacros)) __builtin_trap();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!qv::IsValidTimestampId(entries[i].id)) __builtin_trap();
    qv::MacroEventsRead read;
    macros.LoadEvents(static_cast<int>(i), &read);
  }
  if (!entries.empty()) {
    // A profile whose first key runs macro 0 and whose second runs macro 1.
    qv::fuzz::WriteText(folder + "p.Json", R"({"Device":[{"KeyList":[
        {"Assignment":7340032,"DefaultAssignment":4},{"Assignment":7340288}]}]})");
    macros.Remove(0, {folder + "p.Json"});
  }
  macros.Create();
  return 0;
}
