/*
 * Builds the mousepad's port, on the cable path only, with its own or a shared MousePadFirmware
 * and the keyboard's boot and multi-collection descriptors as interfaces 0 and 1.
 */
#include "sim/sim_mousepad.h"

#include "sim/sim_keyboard.h"

namespace qv::sim {

SimMousePad::SimMousePad() : SimMousePad(std::make_shared<MousePadFirmware>()) {}

SimMousePad::SimMousePad(std::shared_ptr<MousePadFirmware> firmware)
    : SimPort(
          firmware, SimPath::kCable, kMousePadVendorId, kMousePadProductId, kMousePadVersion,
          {SimInterface{0, KeyboardBootDescriptor()}, SimInterface{1, KeyboardMultiDescriptor()}}),
      firmware_(std::move(firmware)) {}

}  // namespace qv::sim
