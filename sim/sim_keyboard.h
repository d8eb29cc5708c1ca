// The simulated 61-key keyboard (0x320F:0x5080): interface 0 is its boot keyboard, interface 1
// carries four top-level collections: 1 keyboard (report id 1), 2 system control (2),
// 3 consumer control (3, where the device's notifications arrive) and 4 the vendor command
// collection (4, 64-byte reports).
//
// A `SimKeyboard` is one USB port onto a `KeyboardFirmware`: the keyboard's cable, or its
// 2.4 GHz receiver (0x320F:0x1000, the same interfaces and collections). Two ports may share one
// firmware, plugged at once or one after the other, so a keyboard can move from its receiver to
// its cable with its memory intact. Commands written to collection 4 are answered by the
// firmware on the port's device thread (after the device's report delay).
//
// Threading: as `SimPort`.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/keyboard_firmware.h"
#include "sim/sim_backend.h"

namespace qv::sim {

inline constexpr uint16_t kKeyboardVendorId = 0x320F;
inline constexpr uint16_t kKeyboardProductId = 0x5080;
inline constexpr uint16_t kKeyboardVersion = 0x0105;

// Report descriptors of the keyboard's two interfaces.
const std::vector<uint8_t>& KeyboardBootDescriptor();
const std::vector<uint8_t>& KeyboardMultiDescriptor();

class SimKeyboard : public SimPort {
 public:
  // A keyboard with firmware of its own; product id kReceiverProductId makes it a receiver.
  explicit SimKeyboard(uint16_t productId = kKeyboardProductId);
  // A port onto shared firmware: the cable (kKeyboardProductId) or the receiver.
  SimKeyboard(std::shared_ptr<KeyboardFirmware> firmware, uint16_t productId);

  KeyboardFirmware& Firmware() const { return *firmware_; }
  const std::shared_ptr<KeyboardFirmware>& SharedFirmware() const { return firmware_; }

 private:
  const std::shared_ptr<KeyboardFirmware> firmware_;
};

}  // namespace qv::sim
