// The key map image a device's key assignments upload as, shared by every device kind.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "devices/usb_device.h"

namespace qv {

// `defaults` (the device's own key map) with each assigned key's function at the key's
// position, three bytes a position. `positionOf` gives a logical key's position, or a negative
// number for a key the device does not have; positions outside the image are skipped. A macro
// key names its macro by the order of first use among the keys (the order the macros are
// uploaded in); a macro beyond the `macroCount` stored goes as the key's default function.
std::vector<uint8_t> ComposeKeyMapImage(std::vector<uint8_t> defaults,
                                        const KeyAssignmentMap& assignments, size_t keyCount,
                                        const std::function<int(size_t key)>& positionOf,
                                        size_t macroCount);

}  // namespace qv
