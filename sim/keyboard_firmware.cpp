/*
 * Sets up and runs a simulated keyboard. `FactoryKeyboardTables` lays out its memories: three
 * key-map bytes per position taken from the logical key table, an LED table, settings slots,
 * colour banks, macros, status and the streamed frame. `Execute` lets `AnswerCommon` claim shared
 * commands first and serves the rest through `Access` on the matching memory. Streamed frames are
 * stored only in the host-driven light mode. Key presses and slot changes go to the host as
 * notifications. The logical-key helpers find a position by matching all three key-map bytes.
 */
#include "sim/keyboard_firmware.h"

#include <algorithm>
#include <iterator>

#include "keys/logical_key_table.h"
#include "sim/sim_keyboard.h"
#include "sim/sim_state.h"
#include "transport/notification_code.h"

namespace qv::sim {

namespace {

// The 61 keys in the order of their device positions, row by row, as logical key numbers: the
// key map holds each one's factory function.
// clang-format off
constexpr uint8_t kFactoryLogicalKeys[] = {
    0,   22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  // Esc, 1..0, -, =, Bksp
    42,  43,  44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  // Tab, Q..P, [, ], \ key
    63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,       // Caps, A..L, ;, ', Enter
    84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,            // Shift, Z..M, , . /, Shift
    105, 106, 107, 108, 109, 110, 111, 112,  // Ctrl, Win, Alt, Space, Alt, Fn, Menu, Ctrl
};
// clang-format on
constexpr size_t kFactoryKeyCount = sizeof kFactoryLogicalKeys;
// The row lengths 14 + 14 + 13 + 12 + 8 also sum to 61, so both tables must change together.
static_assert(kFactoryKeyCount == 61);
// Keys per row; the LED matrix has 16 columns per row, so LED positions differ from key positions.
constexpr size_t kRowLengths[] = {14, 14, 13, 12, 8};
constexpr size_t kLedColumns = 16;

// Position 30 passes row 0 (leaving 16) and row 1 (leaving 2), giving LED 2 × 16 + 2 = 34. The
// last row is never passed, so position 61 gives LED 4 × 16 + 8 = 72.
uint8_t LedOfPosition(size_t position) {
  size_t row = 0;
  while (row + 1 < std::size(kRowLengths) && position >= kRowLengths[row]) {
    position -= kRowLengths[row];
    ++row;
  }
  return static_cast<uint8_t>(row * kLedColumns + position);
}

// 0x20 units make 4096 bytes of macro memory.
constexpr uint8_t kMacroUnits = 0x20;  // × 128 bytes
// Stored low byte first in device-info bytes 1 and 2, so 0x05 then 0x01.
constexpr uint16_t kFirmwareVersion = 0x0105;
constexpr size_t kFrameMemory = 512;

}  // namespace

// Positions past the 61 factory keys keep zero key-map bytes and LED 0xFF.
KeyboardTables FactoryKeyboardTables(uint8_t positions) {
  KeyboardTables t;
  t.deviceInfo[0] = 0x01;  // device kind: keyboard
  t.deviceInfo[1] = kFirmwareVersion & 0xFF;
  t.deviceInfo[2] = kFirmwareVersion >> 8;
  t.deviceInfo[5] = positions;
  t.deviceInfo[6] = kMacroUnits;

  t.keyMap.assign(kKeyMapMemory, 0);
  t.ledTable.assign(positions, 0xFF);
  for (size_t p = 0; p < positions && p < kFactoryKeyCount && 3 * p + 2 < kKeyMapMemory; ++p) {
    const KeyFunction f = LogicalKeyTable()[kFactoryLogicalKeys[p]];
    t.keyMap[3 * p] = f.kind;
    t.keyMap[3 * p + 1] = f.first;
    t.keyMap[3 * p + 2] = f.second;
    // The LED matrix is wider than the rows; a keyboard with few positions keeps its LEDs
    // inside its frame.
    const uint8_t led = LedOfPosition(p);
    // With 40 positions, position 36 maps to LED 40, which is out of range, so it falls back to
    // LED 36.
    t.ledTable[p] = led < positions ? led : static_cast<uint8_t>(p);
  }

  // The last slot occupies only a record, not a full stride. Slot 0's record byte 0 is settings
  // byte 0, the active slot.
  t.settings.assign(kSettingsSlotStride * (kSettingsSlotCount - 1) + kSettingsRecordSize, 0);
  for (size_t k = 0; k < kSettingsSlotCount; ++k) {
    uint8_t* r = t.settings.data() + kSettingsSlotStride * k;
    r[1] = 0x01;  // light mode code
    r[2] = 4;     // brightness
    r[3] = 2;     // 4 - speed
    r[6] = 0xFF;  // red
    r[22] = 1;    // polling rate
  }
  t.settings[0] = 0;  // active slot

  t.colorBanks.assign(kColorBankCount * kBankStride, 0);
  t.macros.assign(static_cast<size_t>(kMacroUnits) * 128, 0);
  t.status.assign(kStatusMemory, 0);
  // The factory keyboard reports a full battery, not charging.
  PutPowerStatus(&t.status, 100, 0);
  t.frame.assign(kFrameMemory, 0);
  return t;
}

KeyboardFirmware::KeyboardFirmware(KeyboardTables tables)
    : tables_(std::move(tables)), factory_(tables_) {}

KeyboardFirmware::~KeyboardFirmware() = default;

KeyboardTables KeyboardFirmware::Tables() const {
  std::lock_guard<std::mutex> hold(lock_);
  return tables_;
}

void KeyboardFirmware::SetTables(KeyboardTables tables) {
  std::lock_guard<std::mutex> hold(lock_);
  tables_ = std::move(tables);
  MemoryChangedLocked();
}

// Device info, the LED table, status, the frame and the host-lighting flag are not kept.
Json::Value KeyboardFirmware::KeptStateLocked() const {
  Json::Value state(Json::objectValue);
  state["settings"] = BlockText(tables_.settings);
  state["keyMap"] = BlockText(tables_.keyMap);
  state["colorBanks"] = BlockText(tables_.colorBanks);
  state["macros"] = BlockText(tables_.macros);
  return state;
}

// Each block is read by its own call and no result is checked, so one block that fails does not
// stop the others.
void KeyboardFirmware::RestoreKeptStateLocked(const Json::Value& state) {
  ReadBlock(state, "settings", &tables_.settings);
  ReadBlock(state, "keyMap", &tables_.keyMap);
  ReadBlock(state, "colorBanks", &tables_.colorBanks);
  ReadBlock(state, "macros", &tables_.macros);
}

void KeyboardFirmware::ResetKeptStateLocked() {
  tables_.settings = factory_.settings;
  tables_.keyMap = factory_.keyMap;
  tables_.colorBanks = factory_.colorBanks;
  tables_.macros = factory_.macros;
}

void KeyboardFirmware::SetBattery(uint8_t level, uint8_t charging) {
  Edit([&](KeyboardTables& t) { PutPowerStatus(&t.status, level, charging); });
}

void KeyboardFirmware::Execute(SimPath, const CommandPacket& request, CommandPacket* answer) {
  KeyboardTables& t = tables_;
  bool ok = true;
  // A command `AnswerCommon` claims skips the switch; a failure it reports still becomes
  // `kStatusRejected`.
  if (AnswerCommon(t, request, answer, &ok)) {
    if (!ok) (*answer)[7] = kStatusRejected;
    return;
  }
  switch (request.Command()) {
    case kCmdReadKeyMap:
      ok = Access(t.keyMap, request, answer, false);
      break;
    case kCmdWriteKeyMap:
      ok = Access(t.keyMap, request, answer, true);
      break;
    case kCmdReadColorBank:
      ok = Access(t.colorBanks, request, answer, false);
      break;
    case kCmdWriteColorBank:
      ok = Access(t.colorBanks, request, answer, true);
      break;
    case kCmdStreamColors: {
      // The firmware shows streamed colours only in its host-driven light mode; in any other
      // mode a frame is answered as usual and dropped, and the keyboard runs its own effect.
      const std::vector<uint8_t> record = t.ActiveRecord();
      if (record.size() > 1 && record[1] == kHostDrivenLightMode) {
        ok = Access(t.frame, request, answer, true);
      } else {
        // A scratch buffer the size of the frame makes `Access` accept and reject the same ranges
        // as in host-driven mode, so the host sees the same answer either way.
        std::vector<uint8_t> dropped(t.frame.size(), 0);
        ok = Access(dropped, request, answer, true);
      }
      break;
    }
    case kCmdWriteMacros:
      ok = Access(t.macros, request, answer, true);
      break;
    case kCmdReadStatus:
      ok = Access(t.status, request, answer, false);
      break;
    case kCmdReadLedTable:
      ok = Access(t.ledTable, request, answer, false);
      break;
    case kCmdHostLighting:
      // Nothing here clears the flag once it is set.
      t.hostLighting = true;
      break;
    default:
      // Not a keyboard command (the recoil upload, the link query on the cable, ...).
      (*answer)[7] = kStatusError;
      return;
  }
  if (!ok) (*answer)[7] = kStatusRejected;
}

void KeyboardFirmware::PressKey(uint8_t position) {
  Notify(KeyDownCode(position));
}

void KeyboardFirmware::ReleaseKey(uint8_t position) {
  Notify(KeyUpCode(position));
}

void KeyboardFirmware::SelectSlot(uint8_t slot) {
  // Only the low four bits are stored, so slot 0x12 becomes 2, while the notification carries the
  // full value.
  Edit([slot](KeyboardTables& t) { t.settings[0] = slot & 0x0F; });
  Notify(SlotChangedCode(slot));
}

void KeyboardFirmware::SelectSlot(uint8_t slot, uint8_t second) {
  Edit([slot](KeyboardTables& t) { t.settings[0] = slot & 0x0F; });
  Notify(SlotChangedCode(slot, second));
}

}  // namespace qv::sim

namespace qv::sim {

// Returns the lowest position whose three key-map bytes equal the key's factory function. A
// remapped key is not found, and keys outside the table yield nothing.
std::optional<uint8_t> KeyboardTables::PositionOfLogicalKey(int logicalKey) const {
  if (logicalKey < 0 || static_cast<size_t>(logicalKey) >= kLogicalKeyTableSize)
    return std::nullopt;
  const KeyFunction f = LogicalKeyTable()[static_cast<size_t>(logicalKey)];
  for (size_t p = 0; p < KeyPositions() && 3 * p + 2 < keyMap.size(); ++p) {
    if (keyMap[3 * p] == f.kind && keyMap[3 * p + 1] == f.first && keyMap[3 * p + 2] == f.second) {
      return static_cast<uint8_t>(p);
    }
  }
  return std::nullopt;
}

// Returns a copy of the active record. An empty settings block, or an active slot whose record
// would run past the end, gives an empty vector.
std::vector<uint8_t> KeyboardTables::ActiveRecord() const {
  const size_t at = kSettingsSlotStride * (settings.empty() ? 0 : settings[0]);
  if (at + kSettingsRecordSize > settings.size()) return {};
  return {settings.begin() + static_cast<ptrdiff_t>(at),
          settings.begin() + static_cast<ptrdiff_t>(at + kSettingsRecordSize)};
}

// Needs at least 16 bytes starting 0xAA 0x55. The count is little-endian in bytes 4..5, so 0x03
// 0x01 gives 259. Anything else gives -1.
int KeyboardTables::StoredMacroCount() const {
  if (macros.size() < 16 || macros[0] != 0xAA || macros[1] != 0x55) return -1;
  return macros[4] | (macros[5] << 8);
}

// `Tables()` copies under the lock, so the search runs without holding it. No notification is sent
// when the key is not found.
bool KeyboardFirmware::PressLogicalKey(int logicalKey) {
  const std::optional<uint8_t> p = Tables().PositionOfLogicalKey(logicalKey);
  if (p) PressKey(*p);
  return p.has_value();
}

bool KeyboardFirmware::ReleaseLogicalKey(int logicalKey) {
  const std::optional<uint8_t> p = Tables().PositionOfLogicalKey(logicalKey);
  if (p) ReleaseKey(*p);
  return p.has_value();
}

}  // namespace qv::sim
