// A simulated device's memory kept in a file between runs of the program, as hardware keeps its
// settings when the program ends. One small JSON document per device:
//   { "kind": "keyboard", "<block>": "<two hex digits a byte>", ... }
// A block is read back only into a block of the same size, so that a file from another build of
// the simulator, or one edited by hand, can leave the factory memory but never corrupt it.
//
// Nothing here keeps state of its own; callable from any thread.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qv::sim {

// UserStateRoot() + "simulator/": where the simulate mode keeps its devices' files; created when
// missing.
std::string SimStateFolder();

std::string BlockText(const std::vector<uint8_t>& block);
// The member `key` of `state` into `block`; false, with `block` untouched, when the member is
// missing or is not the text of exactly block->size() bytes.
bool ReadBlock(const Json::Value& state, const char* key, std::vector<uint8_t>* block);

}  // namespace qv::sim
