// A language text file (the XML table of texts by text id) as the interface loads it.
//
// Input: the text file.
#include <QHash>
#include <QString>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "ui/language.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::FuzzScratch();
  const std::string path = qv::fuzz::FuzzScratch() + "lan_fuzz.xml";
  qv::fuzz::WriteInput(path, data, size);
  QHash<QString, QString> texts;
  QString error;
  if (qv::ui::CResourceManager::ReadLanguageFile(QString::fromStdString(path), &texts, &error)) {
    if (texts.contains(QString())) __builtin_trap();  // an empty id is never a text
  }
  if (qv::ui::CResourceManager::LoadLanguage(QString::fromStdString(path))) {
    qv::ui::CResourceManager::Text(QStringLiteral("tips_text"));
  }
  return 0;
}
