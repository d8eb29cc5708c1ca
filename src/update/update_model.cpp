/*
 * Turns the model table and fixed lookup tables into what the update page shows. It provides the
 * entry and window display rows, looked up by index with an out-of-range fallback, and the row
 * list with the headset's row added and the program's version filled in. It also gives version
 * texts in one dotted format, the window status after a check, and the last-check date kept as a
 * small JSON file. The check worker calls UpdateRows, StatusAfterCheck and the date functions as
 * it goes.
 */
#include "update/update_model.h"

#include <cstdio>
#include <ctime>
#include <string_view>
#include <utility>

#include "profiles/data_folders.h"
#include "profiles/json_access.h"
#include "profiles/json_file_store.h"
#include "update/update_client.h"

namespace qv {

namespace {

// Order follows EntryStateInfo::nameColors: normal, selected, disabled.
constexpr std::array<uint32_t, 3> kPlainName = {0xFFFFFFFF, 0xFFFFFFFF, 0xFF666666};
constexpr std::array<uint32_t, 3> kOfferName = {0xFF0099FF, 0xFF0099FF, 0xFF0078C8};

// Indexed by entry state 0..8. Rows 1 and 2 are identical, so both offered states look alike. Only
// states 1, 2 and 8 let the option be ticked, only 4 and 6 show progress, and only 5 shows the
// done mark.
constexpr std::array<EntryStateInfo, kEntryStateCount> kEntryStates = {{
    {"LessUpdateText", false, false, false, kPlainName},
    {"NeedUpdateText", false, false, true, kOfferName},
    {"NeedUpdateText", false, false, true, kOfferName},
    {"DownloadWaitText", false, false, false, kOfferName},
    {"DownloadIngText", true, false, false, kOfferName},
    {"DownloadOkText", false, true, false, kOfferName},
    {"UpdateIngText", true, false, false, kOfferName},
    {"UpdateOkText", false, false, false, kPlainName},
    {"UpdateFailText", false, false, true, kOfferName},
}};

// Indexed by window status 0..4. Only checking shows the ring, every other status shows the image,
// and only status 4 appends the last-check date.
constexpr std::array<WindowStatusInfo, 5> kStatuses = {{
    {true, false, "GetUpdateInfoText", false},
    {false, true, "HaveUpdateInfoText", false},
    {false, true, "NoUpdateInfoText", false},
    {false, true, "ISUpdateINGText", false},
    {false, true, "UpdateIsLastText", true},
}};

}  // namespace

const EntryStateInfo& EntryState(int state) {
  // Out-of-range states fall back to kEntryCurrent, so -1 and 9 both read the row of state 7
  // instead of past the table.
  if (state < 0 || state >= kEntryStateCount) state = kEntryCurrent;
  return kEntryStates[static_cast<size_t>(state)];
}

const WindowStatusInfo& WindowStatus(int status) {
  if (status < 0 || status >= static_cast<int>(kStatuses.size())) status = kStatusCurrent;
  return kStatuses[static_cast<size_t>(status)];
}

std::vector<ModelInfo> UpdateRows() {
  std::vector<ModelInfo> rows(Models().begin(), Models().end());
  // The headset's row goes in just before the table's last row.
  rows.insert(rows.end() - 1, HeadsetModel());
  for (ModelInfo& row : rows) {
    // ItemType 0 marks the program's row: its CurrentVersion becomes the installed program
    // version.
    if (row.ItemType == 0) row.CurrentVersion = static_cast<uint32_t>(InstalledVersion());
  }
  return rows;
}

std::string EntryName(const ModelInfo& row) {
  if (std::string_view(row.Model) == "ALL") return "AP";
  return row.SubType;
}

const char* ProductNameId(const ModelInfo& row) {
  static constexpr std::pair<std::string_view, const char*> kKinds[] = {
      {"MS", "ms_device_name_text"},
      {"KB", "kb_device_name_text"},
      {"TM43", "hard_mp_device_name_text"},
      {"HD", "hd_device_name_text"},
  };
  // The program's row is decided first, whatever its Type. Device rows must match a kind's Type
  // exactly, or they get the unknown-device id.
  if (row.ItemType == 0) return "update_program_text";
  for (const auto& [type, id] : kKinds) {
    if (type == row.Type) return id;
  }
  return "unknow_device_name_text";
}

std::string ProductModel(const ModelInfo& row) {
  if (row.ItemType == 0) return {};
  return row.Model;  // as the device list and qv5307ctl show it
}

std::string ShownFirmwareVersion(uint32_t bcd) {
  // 0 means nothing is known. Otherwise the high byte shows in hex before the dot and the low byte
  // as two hex digits, so 0x0104 gives "1.04" and 0x1234 gives "12.34".
  if (bcd == 0) return kUnknownVersion;
  char text[24];
  std::snprintf(text, sizeof text, "%x.%02x", bcd >> 8, bcd & 0xFF);
  return text;
}

std::string ShownCurrentVersion(const ModelInfo& row) {
  if (row.ItemType != 0) return ShownFirmwareVersion(row.CurrentVersion);
  return InstalledVersionText();
}

std::string ShownOfferedVersion(const ModelInfo& row, const std::string& versionText) {
  std::string_view text = versionText;
  // One leading V or v is dropped, so "V0104" and "0104" read alike; a text that is only "V" gives
  // an empty result.
  if (!text.empty() && (text.front() == 'V' || text.front() == 'v')) text.remove_prefix(1);
  if (text.empty()) return {};
  if (row.ItemType == 0) return std::string(text);
  // Firmware text is read as hexadecimal. A nonzero number is reformatted like the current
  // version; otherwise the text shows as sent.
  const uint32_t number = OfferedVersionNumber(text, true);
  return number ? ShownFirmwareVersion(number) : std::string(text);
}

std::string CurrentVersionText(const ModelInfo& row) {
  if (row.ItemType == 0) return row.Version;
  char text[16];
  // Four hex digits, zero padded: CurrentVersion 0x104 gives "V0104".
  std::snprintf(text, sizeof text, "V%04x", row.CurrentVersion);
  return text;
}

int StatusAfterCheck(const std::vector<RowCheck>& rows) {
  bool anyOffered = false;
  // An empty list starts with allFailed false, so no rows give kStatusCurrent, not
  // kStatusUnreachable.
  bool allFailed = !rows.empty();
  for (const RowCheck& row : rows) {
    anyOffered = anyOffered || row.offered;
    allFailed = allFailed && row.failed;
  }
  // An offer outranks failures: one offered row among two failed ones still gives status 1.
  if (anyOffered) return kStatusUpdatesOffered;
  return allFailed ? kStatusUnreachable : kStatusCurrent;
}

std::string TodayText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills this local struct, so callers on other threads share no static buffer.
  localtime_r(&now, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%d-%d-%d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  return text;
}

std::string LastCheckFilePath() {
  return UserDataRoot() + "updatetime.config";
}

std::string ReadLastCheckDate(const std::string& path) {
  Json::Value document = JsonFileStore().ReadJsonFile(path);
  const Json::Value* last = JsonMember(document, "updatelasttime");
  std::string date;
  if (last) JsonString(*last, "value", &date);
  return date;
}

bool WriteLastCheckDate(const std::string& path, const std::string& date) {
  // The file is rewritten with a fresh object holding only this member; nothing else it held is
  // kept.
  Json::Value document(Json::objectValue);
  document["updatelasttime"]["value"] = date;
  return JsonFileStore().WriteJsonFile(path, document) == kStoreOk;
}

}  // namespace qv
