/*
 * Builds the mouse's USB port: a boot-mouse report descriptor for interface 0, and constructors
 * that give SimPort the firmware, the path chosen by product id, the mouse's ids and two
 * interfaces, the second reusing the keyboard's multi-collection descriptor.
 */
#include "sim/sim_mouse.h"

#include "sim/sim_keyboard.h"

namespace qv::sim {

// clang-format off
const std::vector<uint8_t>& MouseBootDescriptor() {
  // Built once, on the first call, and returned by reference, so every port shares one vector.
  static const std::vector<uint8_t> d = {
      0x05, 0x01, 0x09, 0x02, 0xA1, 0x01,              // Generic Desktop, Mouse, Application
      0x09, 0x01, 0xA1, 0x00,                          //   Pointer, Physical
      0x05, 0x09, 0x19, 0x01, 0x29, 0x05, 0x15, 0x00,  //   buttons 1..5
      0x25, 0x01, 0x95, 0x05, 0x75, 0x01, 0x81, 0x02,  //     Input (Var)
      0x95, 0x01, 0x75, 0x03, 0x81, 0x01,              //     padding
      0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x09, 0x38,  //   X, Y, wheel
      0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x03,  //
      0x81, 0x06,                                      //     Input (Var, Rel)
      0xC0, 0xC0,
  };
  return d;
}
// clang-format on

SimMouse::SimMouse(uint16_t productId) : SimMouse(std::make_shared<MouseFirmware>(), productId) {}

// The base class is initialised before firmware_, so it receives `firmware` before std::move
// empties it.
SimMouse::SimMouse(std::shared_ptr<MouseFirmware> firmware, uint16_t productId)
    : SimPort(firmware, productId == kMouseReceiverProductId ? SimPath::kReceiver : SimPath::kCable,
              kMouseVendorId, productId, kMouseVersion,
              {SimInterface{0, MouseBootDescriptor()}, SimInterface{1, KeyboardMultiDescriptor()}}),
      firmware_(std::move(firmware)) {}

}  // namespace qv::sim
