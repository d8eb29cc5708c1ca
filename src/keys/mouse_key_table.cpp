/*
 * Gives the fixed function and name text id of each of the mouse's logical keys.
 */
#include "keys/mouse_key_table.h"

namespace qv {

const std::array<MouseKey, kMouseKeyCount>& MouseKeyTable() {
  // The row order is the logical key number, because key j is matched against row j. The static
  // table lives for the whole program, so the returned reference never dangles.
  static constexpr std::array<MouseKey, kMouseKeyCount> kTable{{
      {{0x10, 0x01, 0x00}, "mouse_key_left"},
      {{0x10, 0x02, 0x00}, "mouse_key_right"},
      {{0x10, 0x04, 0x00}, "mouse_key_middle"},
      {{0x10, 0x10, 0x00}, "mouse_key_forward"},
      {{0x10, 0x08, 0x00}, "mouse_key_back"},
      {{0x13, 0x01, 0x00}, "mouse_key_DPI_add"},
      {{0x13, 0x02, 0x00}, "mouse_key_DPI_sub"},
      {{0x13, 0x03, 0x00}, "mouse_key_DPI_loop"},
      {{0xA0, 0x1B, 0x00}, "keyboard_key_GM"},
      // Passed through as the mouse reports it.
      {{0x16, 0x90, 0x01}, "mouse_key_M8_key"},
      // Fire: interval 120, count 2.
      {{0x14, 0x78, 0x02}, "mouse_key_fire_key"},
  }};
  return kTable;
}

}  // namespace qv
