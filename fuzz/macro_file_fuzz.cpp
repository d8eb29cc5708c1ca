// A macro file (".mac") as the macro panel imports, loads and exports it and as the key upload
// packs it into the keyboard's macro image. Whatever the file holds, the checked reader keeps at
// most the event limit, and the events it keeps survive a save and a reload unchanged.
//
// Input: the macro file.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "macros/macro_image.h"
#include "macros/macro_store.h"
#include "profiles/json_file_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::FuzzScratch();
  const std::string folder = qv::fuzz::FreshFolder("macro");
  const std::string imports = qv::fuzz::FreshFolder("macro-import");
  const std::string file = imports + "recorded.mac";
  qv::fuzz::WriteInput(file, data, size);

  const qv::JsonFileStore store;
  Json::Value document;
  if (store.ReadJsonFile(file, &document) == qv::JsonReadStatus::kOk) {
    const qv::MacroEventsRead read = qv::ReadMacroEvents(document);
    if (read.events.size() > qv::kMaxMacroEvents) __builtin_trap();
    const std::vector<qv::MacroEvent> loose = qv::ParseMacroEvents(document);
    qv::BuildMacroImage({read.events, loose});
    // What the checked reader keeps is what a saved file gives back.
    const Json::Value saved = qv::MacroFileDocument("m", "2026_01_01_00_00_00_000", read.events);
    const qv::MacroEventsRead again = qv::ReadMacroEvents(saved);
    if (again.events != read.events || again.Trimmed()) __builtin_trap();
  }

  qv::MacroStore macros(store);
  macros.SetFolder(folder);
  macros.Load();
  qv::MacroEventsRead imported;
  if (macros.Import(file, &imported) == qv::MacroResult::kDone) {
    qv::MacroEventsRead loaded;
    if (macros.LoadEvents(0, &loaded) != qv::MacroResult::kDone) __builtin_trap();
    if (loaded.events != imported.events || loaded.Trimmed()) __builtin_trap();
    macros.Export(0, imports + "exported.mac");
  }
  return 0;
}
