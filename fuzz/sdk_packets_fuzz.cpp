// A lighting network client's byte stream as the server reads it: cut into packets, and each
// packet's body through every request decoder, at every protocol version. No read may pass a
// body's end, no decoded count may pass its bound, and a controller block read from the input
// must write and read back the same.
//
// Input: the bytes a client sends on its connection.
#include <cstdint>
#include <span>

#include "sdk/sdk_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::sdk;
  std::span<const uint8_t> rest(data, size);
  PacketReader reader;
  while (!rest.empty()) {
    size_t used = 0;
    const PacketReader::Result r = reader.Feed(rest, &used);
    if (used > rest.size()) __builtin_trap();
    rest = rest.subspan(used);
    if (r == PacketReader::Result::kBad) break;
    if (r != PacketReader::Result::kPacket) continue;
    const std::vector<uint8_t>& body = reader.Body();
    if (body.size() != reader.Head().size || body.size() > kMaxRequestSize) __builtin_trap();
    if (auto leds = DecodeUpdateLeds(body); leds && leds->size() > kMaxColors) __builtin_trap();
    if (auto zone = DecodeUpdateZoneLeds(body); zone && zone->colors.size() > kMaxColors) {
      __builtin_trap();
    }
    DecodeUpdateSingleLed(body);
    if (auto name = DecodeString(body); name && name->size() > kMaxStringSize) __builtin_trap();
    DecodeUint32(body);
    for (uint32_t v = 0; v <= kMaxProtocolVersion; ++v) {
      if (auto mode = DecodeUpdateMode(body, v); mode && mode->mode.colors.size() > kMaxColors) {
        __builtin_trap();
      }
      if (auto c = DecodeController(body, v)) {
        const std::vector<uint8_t> again = EncodeController(*c, v);
        const auto back = DecodeController(again, v);
        if (!back || EncodeController(*back, v) != again) __builtin_trap();
      }
    }
  }
  return 0;
}
