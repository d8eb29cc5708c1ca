// The mouse's eleven logical keys (`MouseKeyTable`): the factory function of each and the text
// id of its name. The mouse reports its own key map at connection; logical key j sits at the
// first device key position whose three bytes equal row j.
//
// Pure constant data; callable from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "keys/logical_key_table.h"

namespace qv {

inline constexpr size_t kMouseKeyCount = 11;

struct MouseKey {
  KeyFunction function;
  std::string_view nameId;  // text id of the key's name
};

const std::array<MouseKey, kMouseKeyCount>& MouseKeyTable();

}  // namespace qv
