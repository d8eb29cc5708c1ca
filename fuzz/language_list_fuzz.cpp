// The language list ("Language.config") as the settings window and the start-up read it.
//
// Input: the list file.
#include <cstdint>
#include <string>

#include "app/languages.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::FuzzScratch();
  const std::string path = qv::fuzz::FuzzScratch() + "Language.config";
  qv::fuzz::WriteInput(path, data, size);
  for (const qv::ui::LanguageEntry& entry :
       qv::ui::ReadLanguageConfig(QString::fromStdString(path))) {
    (void)entry.name.size();
  }
  return 0;
}
