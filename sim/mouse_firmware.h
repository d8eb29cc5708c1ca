// The simulated mouse's firmware: its memory blocks (device information with the DPI conversion
// values, key map, settings area of 128-byte slots, macro memory, recoil memory, power status)
// and its answers to the commands of the vendor command collection. The mouse is reached through
// its cable (0x320F:0x1001) and its 2.4 GHz receiver (0x320F:0x2000); each port is a `SimMouse`
// that shares the firmware. Packet handling, the record and the faults are `SimFirmware`'s; the
// receiver's link query and its 0xAA answers while the mouse is out of reach (link loss) too.
//
// Threading: as `SimFirmware`; the memory is guarded by its lock.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/sim_firmware.h"
#include "transport/command_packet.h"

namespace qv::sim {

inline constexpr uint16_t kMouseReceiverProductId = 0x2000;
inline constexpr uint8_t kMouseFactoryKeyPositions = 16;
inline constexpr size_t kMouseKeyMapMemory = 512;
inline constexpr size_t kMouseSettingsSlotCount = 4;
inline constexpr size_t kMouseSettingsSlotStride = 128;
inline constexpr size_t kMouseSettingsReadSize = 71;
inline constexpr size_t kMouseRecoilMemory = 4096;
inline constexpr uint8_t kMouseMacroUnits = 0x10;  // × 128 bytes
inline constexpr uint8_t kMouseFactoryBattery = 85;

// The DPI conversion values of the device information (16-bit values little-endian).
struct DpiConversion {
  uint16_t sensor = 0x3325;  // bytes 9-10
  uint8_t step = 100;        // byte 11: DPI per slider position
  uint16_t highest = 63;     // bytes 12-13: highest slider position
  uint16_t lowest = 200;     // bytes 14-15: lowest DPI
};

// The mouse's memory as the commands see it. An access beyond a block is answered with status
// 0xFE.
struct MouseTables {
  std::array<uint8_t, kDeviceInfoSize> deviceInfo{};  // 5 key positions, 6 macro units, 9..15 DPI
  std::vector<uint8_t> keyMap;                        // kMouseKeyMapMemory bytes; position p at 3p
  std::vector<uint8_t> settings;  // byte 0 the active slot; slot k's record at 128 × k
  std::vector<uint8_t> macros;    // deviceInfo[6] × 128 bytes
  std::vector<uint8_t> recoil;    // kMouseRecoilMemory bytes
  std::vector<uint8_t> status;    // kStatusMemory bytes; 0..5 the power status
  std::vector<uint8_t> frame;     // the last streamed colour frame (512 bytes)
  bool updating = false;          // between begin and end of an update sequence
  int updatesEnded = 0;           // end-of-update commands seen

  uint8_t KeyPositions() const { return deviceInfo[5]; }
  DpiConversion Dpi() const;
  // The device key position whose key map entry is the logical key's factory function.
  std::optional<uint8_t> PositionOfLogicalKey(int logicalKey) const;
  // The three key map bytes at a device key position (zeros outside the map).
  std::array<uint8_t, 3> KeyAt(uint8_t position) const;
  // The record of the active slot (kMouseSettingsReadSize bytes).
  std::vector<uint8_t> ActiveRecord() const;
  // The macro count of a stored macro image; -1 when the memory holds no image.
  int StoredMacroCount() const;
};

// A mouse with `positions` device key positions. Its eleven keys are not in logical order (back
// comes before forward, and one unused position lies between the DPI keys and the others), so
// that a host which took logical key j for position j would be caught.
MouseTables FactoryMouseTables(uint8_t positions = kMouseFactoryKeyPositions);

class MouseFirmware : public SimFirmware {
 public:
  explicit MouseFirmware(MouseTables tables = FactoryMouseTables());
  ~MouseFirmware() override;

  MouseTables Tables() const;
  void SetTables(MouseTables tables);
  template <class F>
  void Edit(F&& edit) {
    std::lock_guard<std::mutex> hold(lock_);
    edit(tables_);
    MemoryChangedLocked();
  }
  void SetBattery(uint8_t level, uint8_t charging = 0);

  // Device events, sent as notifications through every port that reaches the host.
  // A button click (the mouse's reactive lights follow it on the cable).
  void Click();
  void SelectSlot(uint8_t slot);

 protected:
  void Execute(SimPath path, const CommandPacket& request, CommandPacket* answer) override;
  Json::Value KeptStateLocked() const override;
  void RestoreKeptStateLocked(const Json::Value& state) override;
  void ResetKeptStateLocked() override;
  bool UpdatingLocked() const override { return tables_.updating; }
  const char* StateKind() const override { return "mouse"; }

 private:
  MouseTables tables_;         // guarded by lock_
  const MouseTables factory_;  // the tables it was made with
};

}  // namespace qv::sim
