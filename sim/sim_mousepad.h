// The simulated mousepad (0x320F:0x1004): interface 0 a boot keyboard it never uses, interface 1
// the keyboard's four top-level collections: 1 keyboard, 2 system control, 3 consumer control
// (where the pad's notifications arrive) and 4 the vendor command collection (64-byte reports).
// The pad has a cable only.
//
// Threading: as `SimPort`.
#pragma once

#include <cstdint>
#include <memory>

#include "sim/mousepad_firmware.h"
#include "sim/sim_firmware.h"

namespace qv::sim {

inline constexpr uint16_t kMousePadVendorId = 0x320F;
inline constexpr uint16_t kMousePadProductId = 0x1004;
inline constexpr uint16_t kMousePadVersion = 0x0102;

class SimMousePad : public SimPort {
 public:
  SimMousePad();
  explicit SimMousePad(std::shared_ptr<MousePadFirmware> firmware);

  MousePadFirmware& Firmware() const { return *firmware_; }
  const std::shared_ptr<MousePadFirmware>& SharedFirmware() const { return firmware_; }

 private:
  const std::shared_ptr<MousePadFirmware> firmware_;
};

}  // namespace qv::sim
