// What the update page shows, without the widgets: the entry states and the window statuses as
// constant tables, the entries' names and version texts from the model table, the window status
// a finished check leads to, and the last-check file "updatetime.config".
//
// The entry states (docs/update-flow.md draws how an entry moves between them):
//   0 waiting for the check   3 ticked, waiting for its download   6 its updater runs
//   1, 2 an update is offered  4 downloading                        7 current (or no answer)
//   5 downloaded               8 the download or the update failed
//
// Pure functions and constant data, except the last-check file's reader and writer, which do
// file I/O; callable from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "transport/catalogue.h"

namespace qv {

inline constexpr int kEntryStateCount = 9;
inline constexpr int kEntryWaiting = 0;
inline constexpr int kEntryOffered = 1;
inline constexpr int kEntryPending = 3;
inline constexpr int kEntryDownloading = 4;
inline constexpr int kEntryDownloaded = 5;
inline constexpr int kEntryUpdating = 6;
inline constexpr int kEntryCurrent = 7;
inline constexpr int kEntryFailed = 8;

struct EntryStateInfo {
  const char* textId;
  bool progress;       // the progress bar and its percentage are shown
  bool done;           // the done mark is shown
  bool optionEnabled;  // the entry's option may be ticked
  // The name's colour, 0xAARRGGBB: normal, selected, disabled.
  std::array<uint32_t, 3> nameColors;
};

// The row of `state`; a state outside 0..8 reads as 7 (current).
const EntryStateInfo& EntryState(int state);

// Window statuses.
inline constexpr int kStatusChecking = 0;
inline constexpr int kStatusUpdatesOffered = 1;
inline constexpr int kStatusUnreachable = 2;
inline constexpr int kStatusUpdating = 3;
inline constexpr int kStatusCurrent = 4;

struct WindowStatusInfo {
  bool ring;   // "update_status_ring" shown
  bool image;  // "update_status_image" shown
  const char* textId;
  bool withLastCheck;  // the last-check date follows the text
};

// The row of `status`; a status outside 0..4 reads as 4.
const WindowStatusInfo& WindowStatus(int status);

// The model table as the update page uses it, with the headset's row before the program's:
// the program row's CurrentVersion is the program's own version number; device rows keep
// theirs (0 when no device gave one). Row k < 4 stands for the device kind in kind row k.
std::vector<ModelInfo> UpdateRows();

// What the page shows a user: product names and one version format for every row, dotted and
// without a "V" (firmware numbers are BCD: 0x0104 is 1.04; the program's is its own version).
// kUnknownVersion stands where nothing is known.
inline constexpr char kUnknownVersion[] = "\u2014";
// The text id of the row's product kind ("kb_device_name_text" and its siblings, or
// "update_program_text" for the program's row).
const char* ProductNameId(const ModelInfo& row);
// The model shown after the kind's name; empty for the program's row.
std::string ProductModel(const ModelInfo& row);
std::string ShownFirmwareVersion(uint32_t bcd);
std::string ShownCurrentVersion(const ModelInfo& row);
// The version offered in `versionText` (the check's "V"-prefixed offered text), in the same
// format; empty when there is none.
std::string ShownOfferedVersion(const ModelInfo& row, const std::string& versionText);
// "AP" for the row whose Model is "ALL", else the row's SubType.
std::string EntryName(const ModelInfo& row);
// "V%04x" of CurrentVersion for firmware rows (ItemType not 0), the Version text otherwise.
std::string CurrentVersionText(const ModelInfo& row);
// Firmware versions go to the service in hexadecimal.
inline bool IsHexItem(const ModelInfo& row) {
  return row.ItemType != 0;
}

// How each row's check ended, for the window status after the check.
struct RowCheck {
  bool offered = false;  // a newer version is offered
  bool failed = false;   // no usable answer: not sent, an error page or a reply that is not JSON
};
// 1 when any row is offered an update; 2 when every row failed; 4 otherwise.
int StatusAfterCheck(const std::vector<RowCheck>& rows);

// "Y-M-D" without leading zeros, of the local date now.
std::string TodayText();
// UserDataRoot + "updatetime.config".
std::string LastCheckFilePath();
// The stored "updatelasttime"."value"; empty when the file, the member or its text is missing.
std::string ReadLastCheckDate(const std::string& path);
// {"updatelasttime": {"value": date}}; false when the file cannot be written.
bool WriteLastCheckDate(const std::string& path, const std::string& date);

}  // namespace qv
