/*
 * A simulated headset on a single interface whose descriptor has consumer report 3, vendor command
 * report 4 and an output-only report 0xFF of 16 colour bytes. Colour reports go straight to the
 * headset firmware's TakeColorReport; every other report falls through to SimPort's command
 * handling.
 */
#include "sim/sim_headset.h"

namespace qv::sim {

// clang-format off
const std::vector<uint8_t>& HeadsetDescriptor() {
  // Built once on first use and shared by every headset; report 4 carries 63 data bytes after its
  // id.
  static const std::vector<uint8_t> d = {
      0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01,              // Consumer, Consumer Control, Application
      0x85, 0x03, 0x19, 0x00, 0x2A, 0xFF, 0x7F,        //   report 3: one 16-bit usage
      0x15, 0x00, 0x26, 0xFF, 0x7F, 0x75, 0x10,        //
      0x95, 0x01, 0x81, 0x00,                          //     Input (Array)
      0x06, 0x1C, 0xFF,                                //   vendor page
      0x85, 0x04, 0x09, 0x01, 0x15, 0x00, 0x26, 0xFF,  //   report 4: 63 data bytes each way
      0x00, 0x75, 0x08, 0x95, 0x3F, 0x81, 0x02,        //
      0x09, 0x02, 0x95, 0x3F, 0x91, 0x02,              //
      0x85, 0xFF, 0x09, 0x03, 0x95, 0x10, 0x91, 0x02,  //   report 0xFF: 16 colour bytes, Output
      0xC0,
  };
  return d;
}
// clang-format on

SimHeadset::SimHeadset() : SimHeadset(std::make_shared<HeadsetFirmware>()) {}

// The base is initialized first, so it takes its own reference before firmware_ takes the pointer
// by move.
SimHeadset::SimHeadset(std::shared_ptr<HeadsetFirmware> firmware)
    : SimPort(firmware, SimPath::kCable, kHeadsetVendorId, kHeadsetProductId, kHeadsetVersion,
              {SimInterface{kHeadsetInterface, HeadsetDescriptor()}}),
      firmware_(std::move(firmware)) {
  // Commands and notifications move to the headset's only interface.
  SetCommandInterface(kHeadsetInterface);
}

SimHeadset::~SimHeadset() {
  // Stopping here, before firmware_ is destroyed, keeps the device thread from calling this
  // override on a half-destroyed object.
  StopDeliveries();
}

void SimHeadset::OnOutputReport(uint16_t interfaceNumber, const uint8_t* report, size_t size) {
  // Colour reports never reach HandleRequest, so they are neither recorded nor answered there.
  if (interfaceNumber == kHeadsetInterface && size > 0 && report[0] == kHeadsetReportId) {
    firmware_->TakeColorReport(report, size);
    return;
  }
  SimPort::OnOutputReport(interfaceNumber, report, size);
}

}  // namespace qv::sim
