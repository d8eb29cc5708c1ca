/*
 * Reads the JSON language list into entries and turns the language id stored in the program's INI
 * settings file into an index into that list. It also writes a new id back and fills a combo box
 * with each language's name in that language. ReadStoredLanguage is ReadLanguageConfig followed by
 * StoredLanguageIndex, and FillLanguageCombo reads the list again and selects by index. An index
 * is therefore only meaningful against the same file in the same order. ProductKey is rebuilt on
 * every read and write, so both always use the current configuration folder.
 */
#include "app/languages.h"

#include <QComboBox>
#include <QDir>
#include <QHash>
#include <QSettings>
#include <QSignalBlocker>
#include <QStandardPaths>

#include "platform/trace.h"
#include "profiles/data_folders.h"
#include "profiles/json_access.h"
#include "profiles/json_file_store.h"
#include "ui/language.h"
#include "ui/settings_file.h"

namespace qv::ui {

namespace {

constexpr char kLanguageValue[] = "LANGUAGE";

// The file is named afresh on each use: QSettings' own default path is fixed at its first use,
// which would hide a changed configuration folder (tests, a new session).
QSettings ProductKey() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return QSettings(folder + QStringLiteral("/QV5307/QV5307.conf"), QSettings::IniFormat);
}

}  // namespace

QString LanguageConfigPath() {
  return QString::fromStdString(qv::DefaultDataFolder()) + QStringLiteral("Language.config");
}

std::vector<LanguageEntry> ReadLanguageConfig(const QString& path) {
  JsonFileStore store;
  const Json::Value root = store.ReadJsonFile(path.toStdString());
  // A missing file or member, or a "Language" value that is not an array, ends here with an empty
  // vector.
  const Json::Value* list = JsonMember(root, "Language");
  std::vector<LanguageEntry> entries;
  if (list == nullptr || !list->isArray()) return entries;
  for (Json::ArrayIndex i = 0; i < list->size(); ++i) {
    const Json::Value& item = (*list)[i];
    LanguageEntry entry;
    std::string text;
    // Fields that are missing keep their defaults (id 0, empty strings), and the item is still
    // added. Entry indexes therefore match positions in the file.
    JsonInt(item, "Language_ID", &entry.id);
    if (JsonString(item, "Language_name", &text)) entry.name = QString::fromStdString(text);
    if (JsonString(item, "Language_file", &text)) entry.file = QString::fromStdString(text);
    if (JsonString(item, "Language_text", &text)) entry.textId = QString::fromStdString(text);
    entries.push_back(entry);
  }
  return entries;
}

int ReadStoredLanguage(const QString& configPath) {
  return StoredLanguageIndex(ReadLanguageConfig(configPath));
}

int StoredLanguageIndex(const std::vector<LanguageEntry>& entries) {
  QSettings key = ProductKey();
  bool ok = false;
  int id = key.value(QLatin1String(kLanguageValue)).toInt(&ok);
  // A missing or non-numeric stored value falls back to the default id. For example, a stored
  // "abc" fails toInt and leaves ok false.
  if (!ok) id = kDefaultLanguageId;
  for (size_t i = 0; i < entries.size(); ++i) {
    // When several entries share an id, the first one wins.
    if (entries[i].id == id) return static_cast<int>(i);
  }
  // No match gives 0, even for an empty list. Callers can get index 0 when no entry exists.
  return 0;
}

bool StoreLanguage(int languageId) {
  // The write goes through ChangeSettingsFile on the same file that ProductKey reads, so the next
  // StoredLanguageIndex sees the new id.
  const bool stored = ChangeSettingsFile(ProductKey().fileName(), [languageId](QSettings& key) {
    key.setValue(QLatin1String(kLanguageValue), languageId);
  });
  if (!stored) return false;
  TraceText("写成功！");
  return true;
}

QString OwnLanguageName(const LanguageEntry& entry) {
  QHash<QString, QString> texts;
  // The lookup in the language's own file needs both a file and a text id. Without either, it
  // falls back to the name.
  if (!entry.file.isEmpty() && !entry.textId.isEmpty()) {
    const QString path = QDir(CResourceManager::LanguageFolder()).filePath(entry.file);
    if (CResourceManager::ReadLanguageFile(path, &texts)) {
      const QString own = texts.value(entry.textId);
      if (!own.isEmpty()) return own;
    }
  }
  if (!entry.name.isEmpty()) return entry.name;
  // The last fallback looks up the text id in the current language. With an empty text id this can
  // yield an empty item.
  return CResourceManager::Text(entry.textId);
}

void FillLanguageCombo(QComboBox* combo, int current, const QString& configPath) {
  if (!combo) return;
  const QSignalBlocker quiet(combo);
  combo->clear();
  // Plain items, not resource text: a language change must not translate them away.
  for (const LanguageEntry& entry : ReadLanguageConfig(configPath)) {
    combo->addItem(OwnLanguageName(entry));
  }
  // An index outside the list selects nothing (-1). The blocker above keeps both clear and the
  // selection from emitting change signals.
  combo->setCurrentIndex(current >= 0 && current < combo->count() ? current : -1);
}

}  // namespace qv::ui
