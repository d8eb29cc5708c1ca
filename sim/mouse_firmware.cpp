/*
 * Holds the simulated mouse's memory blocks and answers commands against them. FactoryMouseTables
 * builds the initial blocks, and the firmware keeps a working copy and a factory copy. Execute
 * first offers each request to AnswerCommon, then reads or writes a block through Access, and
 * turns a failed access into a rejected status. Device events edit the memory under the lock and
 * then notify the host. Only settings, key map, macros and recoil are saved, restored and reset as
 * kept state.
 */
#include "sim/mouse_firmware.h"

#include <algorithm>

#include "keys/mouse_key_table.h"
#include "sim/sim_state.h"
#include "transport/notification_code.h"

namespace qv::sim {

namespace {

// Stored in device information bytes 1 and 2, low byte first.
constexpr uint16_t kMouseFirmwareVersion = 0x0103;
constexpr size_t kFrameMemory = 512;
constexpr size_t kStageCount = 5;

// Logical key at each device key position; -1 an unused position.
constexpr int kFactoryLayout[] = {0, 1, 2, 4, 3, 5, 6, 7, -1, 8, 9, 10};

// Writes v low byte first, so 0x3325 becomes the bytes 0x25, 0x33. Dpi reads these bytes back in
// the same order.
void Put16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v & 0xFF);
  at[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

DpiConversion MouseTables::Dpi() const {
  DpiConversion d;
  d.sensor = static_cast<uint16_t>(deviceInfo[9] | (deviceInfo[10] << 8));
  d.step = deviceInfo[11];
  d.highest = static_cast<uint16_t>(deviceInfo[12] | (deviceInfo[13] << 8));
  d.lowest = static_cast<uint16_t>(deviceInfo[14] | (deviceInfo[15] << 8));
  return d;
}

// Scans positions in order and returns the first whole three-byte match, so if two positions hold
// the same function the lower one wins. The scan also stops at the end of the key map when
// KeyPositions claims more positions than the map holds.
std::optional<uint8_t> MouseTables::PositionOfLogicalKey(int logicalKey) const {
  if (logicalKey < 0 || static_cast<size_t>(logicalKey) >= kMouseKeyCount) return std::nullopt;
  const KeyFunction f = MouseKeyTable()[static_cast<size_t>(logicalKey)].function;
  // Position p's entry is the three bytes at 3p, so position 5 is read from bytes 15, 16 and 17.
  for (size_t p = 0; p < KeyPositions() && 3 * p + 2 < keyMap.size(); ++p) {
    if (keyMap[3 * p] == f.kind && keyMap[3 * p + 1] == f.first && keyMap[3 * p + 2] == f.second) {
      return static_cast<uint8_t>(p);
    }
  }
  return std::nullopt;
}

std::array<uint8_t, 3> MouseTables::KeyAt(uint8_t position) const {
  const size_t at = 3 * size_t{position};
  // Position 255 would need bytes 765 to 767, which lie past the 512-byte map, so it yields zeros.
  if (at + 2 >= keyMap.size()) return {};
  return {keyMap[at], keyMap[at + 1], keyMap[at + 2]};
}

std::vector<uint8_t> MouseTables::ActiveRecord() const {
  // Byte 0 of the area is both the active slot number and byte 0 of slot 0's record. Slot 3 starts
  // at byte 384 and ends at 455, inside the 512-byte area. Slot 4 would need bytes 512 to 583, so
  // it yields an empty record.
  const size_t at = kMouseSettingsSlotStride * (settings.empty() ? 0 : settings[0]);
  if (at + kMouseSettingsReadSize > settings.size()) return {};
  return {settings.begin() + static_cast<ptrdiff_t>(at),
          settings.begin() + static_cast<ptrdiff_t>(at + kMouseSettingsReadSize)};
}

int MouseTables::StoredMacroCount() const {
  // An image needs at least 16 bytes and the two marker bytes at 0 and 1. Its count is the 16-bit
  // value at bytes 4 and 5, low byte first.
  if (macros.size() < 16 || macros[0] != 0xAA || macros[1] != 0x55) return -1;
  return macros[4] | (macros[5] << 8);
}

MouseTables FactoryMouseTables(uint8_t positions) {
  MouseTables t;
  t.deviceInfo[0] = 0x02;  // device kind: mouse
  t.deviceInfo[1] = kMouseFirmwareVersion & 0xFF;
  t.deviceInfo[2] = kMouseFirmwareVersion >> 8;
  t.deviceInfo[5] = positions;
  t.deviceInfo[6] = kMouseMacroUnits;
  const DpiConversion dpi;
  Put16(&t.deviceInfo[9], dpi.sensor);
  t.deviceInfo[11] = dpi.step;
  Put16(&t.deviceInfo[12], dpi.highest);
  Put16(&t.deviceInfo[14], dpi.lowest);

  t.keyMap.assign(kMouseKeyMapMemory, 0);
  // The layout is written only up to the smaller of `positions` and its own twelve entries.
  // Position 3 gets logical key 4 and position 4 gets logical key 3. Position 8 and every position
  // past the layout stay zero.
  for (size_t p = 0; p < positions && p < std::size(kFactoryLayout); ++p) {
    if (kFactoryLayout[p] < 0) continue;
    const KeyFunction f = MouseKeyTable()[static_cast<size_t>(kFactoryLayout[p])].function;
    t.keyMap[3 * p] = f.kind;
    t.keyMap[3 * p + 1] = f.first;
    t.keyMap[3 * p + 2] = f.second;
  }

  t.settings.assign(kMouseSettingsSlotStride * kMouseSettingsSlotCount, 0);
  // Every slot starts with the same record. Bytes that are not set here stay zero.
  for (size_t k = 0; k < kMouseSettingsSlotCount; ++k) {
    uint8_t* r = t.settings.data() + kMouseSettingsSlotStride * k;
    r[1] = 0x01;  // light mode code
    r[2] = 4;     // brightness
    r[3] = 2;     // 4 - speed
    r[7] = 0xFF;  // green
    r[11] = 1;    // polling rate option
    // Five 9-byte stages start at record byte 14, so the last one ends at byte 58, inside the 71
    // bytes a read returns. For stage i, bytes 2-3 and bytes 4-5 both hold 8 × (i + 1), which
    // gives 8, 16, 24, 32 and 40.
    for (size_t i = 0; i < kStageCount; ++i) {
      uint8_t* stage = r + 14 + 9 * i;
      stage[0] = 1;  // enabled
      Put16(stage + 2, static_cast<uint16_t>(8 * (i + 1)));
      Put16(stage + 4, static_cast<uint16_t>(8 * (i + 1)));
      stage[6] = 0xFF;
    }
  }
  t.settings[0] = 0;  // active slot

  t.macros.assign(static_cast<size_t>(kMouseMacroUnits) * 128, 0);
  t.recoil.assign(kMouseRecoilMemory, 0);
  t.status.assign(kStatusMemory, 0);
  PutPowerStatus(&t.status, kMouseFactoryBattery, 0);
  t.frame.assign(kFrameMemory, 0);
  return t;
}

// tables_ is declared before factory_, so it is initialised first, and factory_ copies the tables
// that were moved in.
MouseFirmware::MouseFirmware(MouseTables tables) : tables_(std::move(tables)), factory_(tables_) {}

MouseFirmware::~MouseFirmware() = default;

MouseTables MouseFirmware::Tables() const {
  std::lock_guard<std::mutex> hold(lock_);
  return tables_;
}

void MouseFirmware::SetTables(MouseTables tables) {
  std::lock_guard<std::mutex> hold(lock_);
  tables_ = std::move(tables);
  MemoryChangedLocked();
}

// Status, frame, device information and the update flags are not part of kept state. They keep
// their current values across a restore or a reset.
Json::Value MouseFirmware::KeptStateLocked() const {
  Json::Value state(Json::objectValue);
  state["settings"] = BlockText(tables_.settings);
  state["keyMap"] = BlockText(tables_.keyMap);
  state["macros"] = BlockText(tables_.macros);
  state["recoil"] = BlockText(tables_.recoil);
  return state;
}

void MouseFirmware::RestoreKeptStateLocked(const Json::Value& state) {
  ReadBlock(state, "settings", &tables_.settings);
  ReadBlock(state, "keyMap", &tables_.keyMap);
  ReadBlock(state, "macros", &tables_.macros);
  ReadBlock(state, "recoil", &tables_.recoil);
}

void MouseFirmware::ResetKeptStateLocked() {
  tables_.settings = factory_.settings;
  tables_.keyMap = factory_.keyMap;
  tables_.macros = factory_.macros;
  tables_.recoil = factory_.recoil;
}

void MouseFirmware::SetBattery(uint8_t level, uint8_t charging) {
  Edit([&](MouseTables& t) { PutPowerStatus(&t.status, level, charging); });
}

void MouseFirmware::Click() {
  Notify(kNotifyClick);
}

void MouseFirmware::SelectSlot(uint8_t slot) {
  // Only the low four bits are stored as the active slot, but the notification is built from the
  // full value. Edit releases the lock before Notify runs.
  Edit([slot](MouseTables& t) { t.settings[0] = slot & 0x0F; });
  Notify(SlotChangedCode(slot));
}

// The path is ignored, so each port gets the same answers.
void MouseFirmware::Execute(SimPath, const CommandPacket& request, CommandPacket* answer) {
  MouseTables& t = tables_;
  bool ok = true;
  // Commands shared by all devices are answered here first. A failed access among them is marked
  // rejected, just like a failed access below.
  if (AnswerCommon(t, request, answer, &ok)) {
    if (!ok) (*answer)[7] = kStatusRejected;
    return;
  }
  switch (request.Command()) {
    case kCmdReadKeyMap:
      // The last argument chooses a write (true) or a read (false) of the block.
      ok = Access(t.keyMap, request, answer, false);
      break;
    case kCmdWriteKeyMap:
      ok = Access(t.keyMap, request, answer, true);
      break;
    case kCmdStreamColors:
      ok = Access(t.frame, request, answer, true);
      break;
    case kCmdWriteMacros:
      ok = Access(t.macros, request, answer, true);
      break;
    case kCmdWriteRecoilData:
      ok = Access(t.recoil, request, answer, true);
      break;
    case kCmdReadStatus:
      ok = Access(t.status, request, answer, false);
      break;
    default:
      // Not a mouse command (the LED table, colour banks, host lighting, the link query on the
      // cable, ...).
      (*answer)[7] = kStatusError;
      return;
  }
  // Access reports an offset or length outside the block by returning false.
  if (!ok) (*answer)[7] = kStatusRejected;
}

}  // namespace qv::sim
