/*
 * Writes a device's memory blocks as hex text for its JSON state and reads them back, and locates
 * the folder that holds those files.
 */
#include "sim/sim_state.h"

#include "profiles/data_folders.h"

#include <filesystem>
#include <system_error>

namespace qv::sim {

namespace {

// The value of one hex digit of either case, or -1, which makes ReadBlock reject the text.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string SimStateFolder() {
  const std::string folder = UserStateRoot() + "simulator/";
  std::error_code error;
  // A failure to create the folder is ignored; the path is returned either way.
  std::filesystem::create_directories(folder, error);
  return folder;
}

std::string BlockText(const std::vector<uint8_t>& block) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * block.size());
  for (uint8_t b : block) {
    // High nibble first, lower-case digits: 0x3A becomes "3a".
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0x0F]);
  }
  return text;
}

bool ReadBlock(const Json::Value& state, const char* key, std::vector<uint8_t>* block) {
  if (!state.isObject() || !state.isMember(key) || !state[key].isString()) return false;
  const std::string text = state[key].asString();
  // The expected length comes from the block passed in: a 16-byte block needs exactly 32
  // characters.
  if (text.size() != 2 * block->size()) return false;
  // Decoded into a copy, so a bad digit halfway through returns false with `block` unchanged.
  std::vector<uint8_t> bytes(block->size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexDigit(text[2 * i]);
    const int low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  *block = std::move(bytes);
  return true;
}

}  // namespace qv::sim
