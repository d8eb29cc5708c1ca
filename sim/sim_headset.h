// The simulated headset (0x0C76:0x1630): interface 3 carries one consumer-control collection
// with three reports: 3 the device's notifications (input), 4 the 64-byte vendor command
// packets (both ways) and 0xFF the 17-byte colour reports (output), which go to the firmware's
// record of colour reports.
//
// Threading: as `SimPort`.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/headset_firmware.h"
#include "sim/sim_firmware.h"

namespace qv::sim {

inline constexpr uint16_t kHeadsetVendorId = 0x0C76;
inline constexpr uint16_t kHeadsetProductId = 0x1630;
inline constexpr uint16_t kHeadsetVersion = 0x0100;
inline constexpr uint16_t kHeadsetInterface = 3;

const std::vector<uint8_t>& HeadsetDescriptor();

class SimHeadset : public SimPort {
 public:
  SimHeadset();
  explicit SimHeadset(std::shared_ptr<HeadsetFirmware> firmware);
  ~SimHeadset() override;

  HeadsetFirmware& Firmware() const { return *firmware_; }

 protected:
  void OnOutputReport(uint16_t interfaceNumber, const uint8_t* report, size_t size) override;

 private:
  const std::shared_ptr<HeadsetFirmware> firmware_;
};

}  // namespace qv::sim
