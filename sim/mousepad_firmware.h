// The simulated mousepad's firmware (0x320F:0x1004, cable only): its memory blocks (device
// information, the settings area, the last streamed colour frame) and its answers to the commands
// of the vendor command collection. Packet handling, the record, the faults and the
// notifications (the pad's resynchronisation request 0x0401) are `SimFirmware`'s.
//
// Settings area: one flat block of kPadSettingsMemory bytes; byte 0 is the active slot number.
// The host reads slot k's record at 25 × k and writes it at 64 × k, so only slot 0 reads back
// what was written; the pad keeps both views in one block, as the host expects them.
//
// Threading: as `SimFirmware`; the memory is guarded by its lock.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/sim_firmware.h"
#include "transport/command_packet.h"

namespace qv::sim {

inline constexpr uint16_t kPadFirmwareVersion = 0x0102;
inline constexpr size_t kPadSettingsMemory = 256;
inline constexpr size_t kPadRecordSize = 21;
inline constexpr size_t kPadReadStride = 25;
inline constexpr size_t kPadWriteStride = 64;
inline constexpr size_t kPadLightCount = 15;

// The pad's memory as the commands see it. An access beyond a block is answered with status
// 0xFE.
struct MousePadTables {
  std::array<uint8_t, kDeviceInfoSize> deviceInfo{};
  std::vector<uint8_t> settings;  // kPadSettingsMemory bytes; byte 0 the active slot
  std::vector<uint8_t> frame;     // the last streamed colour frame (512 bytes)
  bool updating = false;          // between begin and end of an update sequence
  int updatesEnded = 0;           // end-of-update commands seen

  // The 21 record bytes a write to slot `slot` put at 64 × slot (empty outside the block).
  std::vector<uint8_t> WrittenRecord(uint8_t slot) const;
  // The colour of light `light` in the last frame (red, green, blue).
  std::array<uint8_t, 3> FrameColor(size_t light) const;
};

// Factory state: slot 0 active, its record the wave (code 0) at full brightness, speed level 2,
// multi-colour, red; bytes 4 and 9..20 hold values of the pad's own that the host must keep.
MousePadTables FactoryMousePadTables();

class MousePadFirmware : public SimFirmware {
 public:
  explicit MousePadFirmware(MousePadTables tables = FactoryMousePadTables());
  ~MousePadFirmware() override;

  MousePadTables Tables() const;
  void SetTables(MousePadTables tables);
  template <class F>
  void Edit(F&& edit) {
    std::lock_guard<std::mutex> hold(lock_);
    edit(tables_);
    MemoryChangedLocked();
  }

  // Device events. The pad's user changed its lighting on the pad: the record of the active
  // slot (read view, 25 × slot) gets the mode code, and the host is asked to read it again.
  void SetLightMode(uint8_t code);
  // Another slot becomes active, then the resynchronisation request.
  void SelectSlot(uint8_t slot);

 protected:
  void Execute(SimPath path, const CommandPacket& request, CommandPacket* answer) override;
  Json::Value KeptStateLocked() const override;
  void RestoreKeptStateLocked(const Json::Value& state) override;
  void ResetKeptStateLocked() override;
  bool UpdatingLocked() const override { return tables_.updating; }
  const char* StateKind() const override { return "mousepad"; }

 private:
  MousePadTables tables_;         // guarded by lock_
  const MousePadTables factory_;  // the tables it was made with
};

}  // namespace qv::sim
