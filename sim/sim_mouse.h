// The simulated mouse (0x320F:0x1001): interface 0 is its boot mouse, interface 1 carries four
// top-level collections like the keyboard's: 1 keyboard (report id 1, the keys its buttons can
// send), 2 system control (2), 3 consumer control (3, where the device's notifications arrive)
// and 4 the vendor command collection (4, 64-byte reports).
//
// A `SimMouse` is one USB port onto a `MouseFirmware`: the mouse's cable, or its 2.4 GHz
// receiver (0x320F:0x2000, the same interfaces and collections). Two ports may share one
// firmware, so the mouse can move between its receiver and its cable with its memory intact.
//
// Threading: as `SimPort`.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/mouse_firmware.h"
#include "sim/sim_firmware.h"

namespace qv::sim {

inline constexpr uint16_t kMouseVendorId = 0x320F;
inline constexpr uint16_t kMouseProductId = 0x1001;
inline constexpr uint16_t kMouseVersion = 0x0103;

// Report descriptor of the mouse's interface 0.
const std::vector<uint8_t>& MouseBootDescriptor();

class SimMouse : public SimPort {
 public:
  // A mouse with firmware of its own; product id kMouseReceiverProductId makes it a receiver.
  explicit SimMouse(uint16_t productId = kMouseProductId);
  // A port onto shared firmware: the cable (kMouseProductId) or the receiver.
  SimMouse(std::shared_ptr<MouseFirmware> firmware, uint16_t productId);

  MouseFirmware& Firmware() const { return *firmware_; }
  const std::shared_ptr<MouseFirmware>& SharedFirmware() const { return firmware_; }

 private:
  const std::shared_ptr<MouseFirmware> firmware_;
};

}  // namespace qv::sim
