// The simulated keyboard's firmware: its memory blocks (device information, key map, LED table,
// settings area with slots, colour banks, macro memory, power status) and its answers to every
// command of the vendor command collection. The keyboard is reached through its cable
// (0x320F:0x5080) and its 2.4 GHz receiver (0x320F:0x1000); each port is a `SimKeyboard` that
// shares the firmware. Packet handling, the record and the faults are `SimFirmware`'s.
//
// Threading: as `SimFirmware`; the memory is guarded by its lock.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/sim_firmware.h"
#include "transport/command_packet.h"

namespace qv::sim {

inline constexpr uint16_t kReceiverProductId = 0x1000;
inline constexpr uint8_t kFactoryKeyPositions = 0x56;
inline constexpr size_t kKeyMapMemory = 512;
inline constexpr size_t kColorBankCount = 8;
inline constexpr size_t kSettingsSlotCount = 4;
inline constexpr size_t kSettingsSlotStride = 25;
inline constexpr size_t kSettingsRecordSize = 26;
// The light mode (record byte 1) in which the keyboard shows the colour frames the host streams.
inline constexpr uint8_t kHostDrivenLightMode = 0xFE;

// The keyboard's memory as the commands see it. Sizes are the firmware's: an access beyond a
// block is answered with status 0xFE.
struct KeyboardTables {
  std::array<uint8_t, kDeviceInfoSize> deviceInfo{};  // byte 5 key positions, 6 macro units
  std::vector<uint8_t> keyMap;      // kKeyMapMemory bytes; position p at 3p (type, value, value)
  std::vector<uint8_t> ledTable;    // one byte per key position: its LED position
  std::vector<uint8_t> settings;    // byte 0 the active slot; slot k's 26 bytes at 25 × k
  std::vector<uint8_t> colorBanks;  // kColorBankCount banks of 512 bytes
  std::vector<uint8_t> macros;      // deviceInfo[6] × 128 bytes
  std::vector<uint8_t> status;      // kStatusMemory bytes; 0..5 the power status
  std::vector<uint8_t> frame;       // the last streamed frame shown (512 bytes; host-driven mode)
  bool hostLighting = false;        // set by the host-lighting command
  bool updating = false;            // between begin and end of an update sequence
  int updatesEnded = 0;             // end-of-update commands seen

  uint8_t KeyPositions() const { return deviceInfo[5]; }
  // The device key position whose key map entry is the logical key's factory function.
  std::optional<uint8_t> PositionOfLogicalKey(int logicalKey) const;
  // The 26 bytes of the active slot's record (empty when the slot lies outside the area).
  std::vector<uint8_t> ActiveRecord() const;
  // The macro count of a stored macro image; -1 when the memory holds no image.
  int StoredMacroCount() const;
};

// A 61-key keyboard with `positions` key positions: the keys first, row by row, each with the
// factory function of its logical key, and unused positions zero. Its LEDs form a matrix of 16
// columns per row (LED position = row × 16 + column).
KeyboardTables FactoryKeyboardTables(uint8_t positions = kFactoryKeyPositions);

class KeyboardFirmware : public SimFirmware {
 public:
  explicit KeyboardFirmware(KeyboardTables tables = FactoryKeyboardTables());
  ~KeyboardFirmware() override;

  // The memory: a copy, a replacement, or an edit under the lock.
  KeyboardTables Tables() const;
  void SetTables(KeyboardTables tables);
  template <class F>
  void Edit(F&& edit) {
    std::lock_guard<std::mutex> hold(lock_);
    edit(tables_);
    MemoryChangedLocked();
  }
  // The power status the keyboard reports.
  void SetBattery(uint8_t level, uint8_t charging = 0);

  // Device events, sent as notifications through every port that reaches the host.
  void PressKey(uint8_t position);
  void ReleaseKey(uint8_t position);
  // By logical key number; false when the key map holds no such key.
  bool PressLogicalKey(int logicalKey);
  bool ReleaseLogicalKey(int logicalKey);
  void SelectSlot(uint8_t slot);
  void SelectSlot(uint8_t slot, uint8_t second);

 protected:
  void Execute(SimPath path, const CommandPacket& request, CommandPacket* answer) override;
  Json::Value KeptStateLocked() const override;
  void RestoreKeptStateLocked(const Json::Value& state) override;
  void ResetKeptStateLocked() override;
  bool UpdatingLocked() const override { return tables_.updating; }
  const char* StateKind() const override { return "keyboard"; }

 private:
  KeyboardTables tables_;         // guarded by lock_
  const KeyboardTables factory_;  // the tables it was made with
};

}  // namespace qv::sim
