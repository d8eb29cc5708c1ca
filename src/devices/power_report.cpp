/*
 * Turns a device's raw power status bytes into a PowerReport, capping the level at 100 and
 * treating unknown phone types as none.
 */
#include "devices/power_report.h"

#include <algorithm>

namespace qv {

PowerReport DecodePowerReport(const uint8_t* data, size_t n) {
  // Null data or a byte past `n` reads as 0.
  auto at = [data, n](size_t i) -> int { return data != nullptr && i < n ? data[i] : 0; };
  PowerReport r;
  r.level = std::min(at(kPowerLevelByte), 100);
  r.charging = at(kPowerChargingByte);
  const int phone = at(kPowerPhoneByte);
  r.phone = phone >= 1 && phone <= 3 ? phone : 0;
  r.wireless = at(kPowerWirelessByte) != 0;
  return r;
}

}  // namespace qv
