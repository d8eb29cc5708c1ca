// The power status a wireless device reports (6 bytes read with ReadStatus from offset 0) and
// what the power block of the device list shows of it. One layout for every device kind:
//   0  battery level in percent (values above 100 show as 100)
//   1  charging state: 0 on battery, 1 charging, 2 full; other values leave the shown state
//   2  phone type (mousepad only): 1 iPhone, 2 Samsung, 3 other, anything else none
//   3  the connection: set by the host before the report is shown, 1 receiver, 0 cable
//   4  the status byte the main window is told of
//
// Pure; callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv {

inline constexpr size_t kPowerStatusSize = 6;
inline constexpr size_t kPowerLevelByte = 0;
inline constexpr size_t kPowerChargingByte = 1;
inline constexpr size_t kPowerPhoneByte = 2;
inline constexpr size_t kPowerWirelessByte = 3;
inline constexpr size_t kPowerStatusByte = 4;

struct PowerReport {
  int level = 0;     // 0..100
  int charging = 0;  // the raw state byte
  int phone = 0;     // 0 none, 1..3
  bool wireless = false;
};

// A report of `n` bytes; missing bytes read as 0.
PowerReport DecodePowerReport(const uint8_t* data, size_t n);

}  // namespace qv
