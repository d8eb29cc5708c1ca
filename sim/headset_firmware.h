// The simulated headset's firmware: the light record of each stored profile slot, the active
// slot, the power status, and the colour reports the headset takes for its 13 lights. Commands
// arrive as the vendor command packets of every device; the colours arrive as output reports of
// their own (report id 0xFF), which the firmware records so that tests can read them back.
//
// Settings memory as the commands see it: a read of n bytes from offset o reads a view in which
// byte 0 is the active slot and slot s's record bytes 1..20 lie at 25 × s + 1; a write lands
// in slot s when its offset is 64 × s (its bytes 1..20 become the record), anything else is
// refused with status 0xFE.
//
// Threading: as `SimFirmware`; the memory is guarded by its lock.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/sim_firmware.h"

namespace qv::sim {

inline constexpr size_t kHeadsetSlotCount = 4;
inline constexpr size_t kHeadsetRecordSize = 21;
inline constexpr size_t kHeadsetReadStride = 25;
inline constexpr size_t kHeadsetWriteStride = 64;
inline constexpr size_t kHeadsetReportSize = 17;
inline constexpr uint8_t kHeadsetReportId = 0xFF;
inline constexpr uint8_t kHeadsetFactoryBattery = 72;

using HeadsetRecord = std::array<uint8_t, kHeadsetRecordSize>;
using HeadsetReport = std::array<uint8_t, kHeadsetReportSize>;

struct HeadsetTables {
  uint8_t activeSlot = 0;
  std::array<HeadsetRecord, kHeadsetSlotCount> slots{};  // byte 0 unused
  std::vector<uint8_t> status;                           // kStatusMemory bytes; 0..5 power
  bool updating = false;
  int updatesEnded = 0;

  // The settings memory as a read sees it.
  std::vector<uint8_t> ReadView() const;
};

// Every slot in static light (effect code 3), full brightness, speed level 2 on the wire.
HeadsetTables FactoryHeadsetTables();

class HeadsetFirmware : public SimFirmware {
 public:
  explicit HeadsetFirmware(HeadsetTables tables = FactoryHeadsetTables());
  ~HeadsetFirmware() override;

  HeadsetTables Tables() const;
  void SetTables(HeadsetTables tables);
  void SetBattery(uint8_t level, uint8_t charging = 0);
  // The headset asks the host to read its state again (notification 0x0401).
  void SelectSlot(uint8_t slot);

  // Colour reports, in arrival order.
  void TakeColorReport(const uint8_t* report, size_t size);
  std::vector<HeadsetReport> ColorReports() const;
  void ClearColorReports();
  // The colour of light i as the last complete run of the twelve reports set it (red, green,
  // blue, from target 0x22); zeros before any.
  std::array<uint8_t, 3> LightColor(size_t light) const;

 protected:
  void Execute(SimPath path, const CommandPacket& request, CommandPacket* answer) override;
  Json::Value KeptStateLocked() const override;
  void RestoreKeptStateLocked(const Json::Value& state) override;
  void ResetKeptStateLocked() override;
  bool UpdatingLocked() const override { return tables_.updating; }
  const char* StateKind() const override { return "headset"; }

 private:
  HeadsetTables tables_;                // guarded by lock_
  const HeadsetTables factory_;         // the tables it was made with
  std::vector<HeadsetReport> reports_;  // guarded by lock_; the newest few thousand
  std::array<std::array<uint8_t, 3>, 13> lights_{};
};

}  // namespace qv::sim
