/*
 * Overlays a device's default key map with each assigned key's three function bytes and renumbers
 * macro references by the order keys first use them.
 */
#include "devices/key_map_image.h"

#include <algorithm>

#include "devices/keyboard_device.h"
#include "keys/key_function.h"

namespace qv {

std::vector<uint8_t> ComposeKeyMapImage(std::vector<uint8_t> image,
                                        const KeyAssignmentMap& assignments, size_t keyCount,
                                        const std::function<int(size_t key)>& positionOf,
                                        size_t macroCount) {
  // Keys that use macros 5 and then 2 write macro numbers 0 and 1, the upload order.
  std::vector<int> uploadOrder;
  for (size_t key = 0; key < keyCount; ++key) {
    const int p = positionOf(key);
    // Skips keys the device lacks and positions whose three bytes would pass the end of the image.
    if (p < 0 || 3 * static_cast<size_t>(p) + 2 >= image.size()) continue;
    auto it = assignments.find(static_cast<int>(key));
    if (it == assignments.end() || it->second.size() < kAssignmentEntrySize) continue;
    std::vector<uint8_t> entry = it->second;  // the caller's list stays as it is
    if (IsMacroKind(entry[2])) {
      if (entry[3] < macroCount) {
        auto at = std::find(uploadOrder.begin(), uploadOrder.end(), entry[3]);
        if (at == uploadOrder.end()) at = uploadOrder.insert(uploadOrder.end(), entry[3]);
        entry[3] = static_cast<uint8_t>(at - uploadOrder.begin());
      } else {
        // Shifts bytes 6..10 to 0..4, so the default function at 8..10 lands at 2..4 for the copy
        // below.
        std::copy(entry.begin() + 6, entry.begin() + 11, entry.begin());
      }
    }
    std::copy(entry.begin() + 2, entry.begin() + 5, image.begin() + 3 * p);
  }
  return image;
}

}  // namespace qv
