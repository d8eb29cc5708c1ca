/*
 * Answers questions about the data folder's profile files and key names. It decides which names
 * may name a file there, reads the profile list to find the selected profile's identifier, and
 * builds the page text for a key function. SelectedProfileId is the only part that touches a file.
 * Any failure or odd value gives an empty result rather than an error.
 */
#include "devices/device_profile_support.h"

#include "keys/key_code_tables.h"
#include "profiles/json_access.h"
#include "profiles/json_file_store.h"

namespace qv {

bool IsProfileId(const std::string& name) {
  return IsValidTimestampId(name);
}

bool IsPlainFileName(const std::string& name) {
  // Rejects an empty name, a leading dot (so ".", ".." and hidden names) and any slash, backslash
  // or NUL.
  return !name.empty() && name.front() != '.' && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

std::string SelectedProfileId(const std::string& folder) {
  JsonFileStore store;
  const Json::Value list = store.ReadJsonFile(folder + kProfileListName);
  const Json::Value* entries = JsonMember(list, "profilelist");
  if (entries == nullptr || !entries->isArray()) return {};
  int select = JsonIntOr0(list, "profileselect");
  // A negative selection falls back to the first entry.
  if (select < 0) select = 0;
  const Json::Value* entry = JsonElement(*entries, static_cast<Json::ArrayIndex>(select));
  std::string id;
  // A missing entry, a missing identifier, or one not in the time-stamp form all yield empty, so a
  // caller never builds a path from unchecked file text.
  if (entry == nullptr || !JsonString(*entry, "profileUUID", &id) || !IsProfileId(id)) {
    return {};
  }
  return id;
}

std::string KeyFunctionPageName(const KeyFunction& function) {
  const KeyFunctionName name = NameOfKeyFunction(function);
  std::string text;
  const auto add = [&text](std::string_view part) {
    if (!text.empty()) text.push_back('+');
    text.append(part);
  };
  for (std::string_view id : name.textIds) add(id);
  // Macro and gun numbers are shown from 1: text ids "a","b" with macroIndex 0 give
  // "a+b+key_macro_text 1".
  if (name.macroIndex) {
    add("key_macro_text ");
    text.append(std::to_string(*name.macroIndex + 1));
  }
  if (name.gunKey) {
    add("key_gun_text ");
    text.append(std::to_string(*name.gunKey + 1));
  }
  return text;
}

}  // namespace qv
