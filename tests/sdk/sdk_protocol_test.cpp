/*
 * Checks the SDK wire format in both directions: packet headers, the controller block in each
 * protocol version, strings, request bodies and the profile list. Most tests encode with one
 * function and decode with its partner, so each pair is checked against the other, while a few
 * compare with literal bytes to pin down the layout itself. Sample builds one controller whose
 * fields differ from their defaults wherever a version adds them, and the tests that cut pieces
 * out of an encoded block work out their offsets from that layout. Malformed or short input must
 * decode to nothing rather than to a partial value.
 */
#include "sdk/sdk_protocol.h"

#include <gtest/gtest.h>

namespace qv::sdk {
namespace {

// A keyboard with a per-LED mode and a wave mode. The wave mode's brightness, speed, direction
// flag and single colour are set so that version-dependent fields read back as something other
// than zero, and the 1×3 matrix holds a kNoLed gap between its two LEDs.
Controller Sample() {
  Controller c;
  c.type = kTypeKeyboard;
  c.name = "Keyboard";
  c.vendor = "Maker";
  c.description = "61 keys";
  c.version = "1.04";
  c.serial = "";
  c.location = "HID: /dev/hidraw3";
  c.activeMode = 1;
  Mode direct;
  direct.name = "Direct";
  direct.flags = kModeHasPerLedColor;
  direct.colorMode = kColorModePerLed;
  Mode wave;
  wave.name = "Wave";
  wave.value = 7;
  wave.flags = kModeHasSpeed | kModeHasBrightness | kModeHasDirectionLR | kModeHasModeSpecificColor;
  wave.speedMax = 4;
  wave.brightnessMax = 4;
  wave.brightness = 3;
  wave.colorsMin = wave.colorsMax = 1;
  wave.colorMode = kColorModeModeSpecific;
  wave.colors = {MakeColor(1, 2, 3)};
  c.modes = {direct, wave};
  Zone keys;
  keys.name = "Keyboard";
  keys.type = kZoneMatrix;
  keys.ledsMin = keys.ledsMax = keys.ledsCount = 2;
  keys.matrixHeight = 1;
  keys.matrixWidth = 3;
  keys.matrix = {0, kNoLed, 1};
  c.zones = {keys};
  c.leds = {{"Key: Esc", 0}, {"Key: 1", 1}};
  c.colors = {MakeColor(255, 0, 0), MakeColor(0, 0, 255)};
  return c;
}

TEST(SdkProtocol, HeaderIsMagicThenThreeLittleEndianWords) {
  const std::vector<uint8_t> body = {9, 8};
  const std::vector<uint8_t> p = EncodePacket(3, kUpdateMode, body);
  // 'ORGB', then device 3, kUpdateMode (the bytes 0x4D 0x04 0 0) and the body length 2, each as a
  // four-byte little-endian word, then the body: 16 header bytes plus 2.
  const std::vector<uint8_t> expected = {'O',  'R', 'G', 'B', 3, 0, 0, 0, 0x4D,
                                         0x04, 0,   0,   2,   0, 0, 0, 9, 8};
  EXPECT_EQ(p, expected);
  const auto h = ParseHeader(p);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->device, 3u);
  EXPECT_EQ(h->id, uint32_t{kUpdateMode});
  EXPECT_EQ(h->size, 2u);
  std::vector<uint8_t> bad = p;
  bad[0] = 'X';
  // A wrong magic byte, or one byte fewer than the 16-byte header, leaves nothing to parse.
  EXPECT_FALSE(ParseHeader(bad));
  EXPECT_FALSE(ParseHeader(std::span(p).first(15)));
}

// The controller block differs by version: vendor from 1, brightness from 3, segments from 4.
// Each version's block must read back whole, and its size field must be its length.
TEST(SdkProtocol, ControllerBlockReadsBackInEveryVersion) {
  const Controller c = Sample();
  size_t previous = 0;
  for (uint32_t v = 0; v <= kMaxProtocolVersion; ++v) {
    SCOPED_TRACE(v);
    const std::vector<uint8_t> block = EncodeController(c, v);
    // The size field is read from the first three bytes as little-endian and compared with the
    // block's real length.
    EXPECT_EQ(block[0] | block[1] << 8 | block[2] << 16, static_cast<int>(block.size()));
    // Later versions only add fields, so no block is shorter than the one before it.
    EXPECT_GE(block.size(), previous);
    previous = block.size();
    const auto back = DecodeController(block, v);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "Keyboard");
    EXPECT_EQ(back->vendor, v >= 1 ? "Maker" : "");
    ASSERT_EQ(back->modes.size(), 2u);
    EXPECT_EQ(back->modes[1].brightness, v >= 3 ? 3u : 0u);
    EXPECT_EQ(back->modes[1].colors, c.modes[1].colors);
    ASSERT_EQ(back->zones.size(), 1u);
    EXPECT_EQ(back->zones[0].matrix, c.zones[0].matrix);
    ASSERT_EQ(back->leds.size(), 2u);
    EXPECT_EQ(back->leds[1].name, "Key: 1");
    EXPECT_EQ(back->colors, c.colors);
  }
  // Version 3 adds 3 words per mode; version 4 one short per zone.
  EXPECT_EQ(EncodeController(c, 3).size() - EncodeController(c, 2).size(), 2u * 12u);
  EXPECT_EQ(EncodeController(c, 4).size() - EncodeController(c, 3).size(), 2u);
}

TEST(SdkProtocol, StringsCarryTheirTerminatorInTheLength) {
  Controller c;
  c.name = "AB";
  const std::vector<uint8_t> block = EncodeController(c, 0);
  // size, type, then the name: length 3, 'A', 'B', 0.
  const std::vector<uint8_t> name(block.begin() + 8, block.begin() + 13);
  EXPECT_EQ(name, (std::vector<uint8_t>{3, 0, 'A', 'B', 0}));
}

// Builds an update-LEDs body: a four-byte size, a two-byte count, then `colorsSent` colours of
// four bytes each, whose red is the colour's index. The size is written last as the whole body
// length, low two bytes only: count 2 with 2 colours gives 6 + 8 = 14.
std::vector<uint8_t> UpdateLedsBody(uint16_t count, size_t colorsSent) {
  std::vector<uint8_t> b = {
      0, 0, 0, 0, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
  for (size_t i = 0; i < colorsSent; ++i) b.insert(b.end(), {uint8_t(i), 0x22, 0x33, 0});
  const uint32_t size = static_cast<uint32_t>(b.size());
  b[0] = static_cast<uint8_t>(size);
  b[1] = static_cast<uint8_t>(size >> 8);
  return b;
}

TEST(SdkProtocol, RequestsAreBoundedByTheirBody) {
  const auto ok = DecodeUpdateLeds(UpdateLedsBody(2, 2));
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (std::vector<Color>{MakeColor(0, 0x22, 0x33), MakeColor(1, 0x22, 0x33)}));
  struct Case {
    const char* what;
    std::vector<uint8_t> body;
  };
  // A one-colour body is 10 bytes; 0xFF in the size field's low byte claims 255.
  std::vector<uint8_t> oversize = UpdateLedsBody(1, 1);
  oversize[0] = 0xFF;
  const Case bad[] = {
      {"count above the colours sent", UpdateLedsBody(3, 2)},
      {"count above the bound", UpdateLedsBody(0xFFFF, 0)},
      {"size field above the body", oversize},
      {"empty", {}},
  };
  for (const Case& c : bad) EXPECT_FALSE(DecodeUpdateLeds(c.body)) << c.what;
  // A single-LED body needs a four-byte index and a four-byte colour, so 7 zero bytes are one
  // short; 9 bytes end inside the zone body's ten bytes of size, zone index and count.
  EXPECT_FALSE(DecodeUpdateSingleLed(std::vector<uint8_t>(7)));
  EXPECT_FALSE(DecodeUpdateZoneLeds(std::vector<uint8_t>(9)));
}

// Each version's mode block is cut from a really encoded controller, so the client's layout here
// is exactly the encoder's.
TEST(SdkProtocol, UpdateModeReadsTheClientsFieldsForItsVersion) {
  const Controller c = Sample();
  for (uint32_t v : {0u, 3u, 4u}) {
    SCOPED_TRACE(v);
    // A client sends the mode block as it read it, after the size and the mode index.
    const std::vector<uint8_t> block = EncodeController(c, v);
    const auto back = DecodeController(block, v);
    ASSERT_TRUE(back);
    Controller one;
    one.modes = {back->modes[1]};
    // Speed and direction are changed after the round trip, so the decoded values prove they come
    // from the body and not from defaults.
    one.modes[0].speed = 2;
    one.modes[0].direction = kDirectionRight;
    const std::vector<uint8_t> wrapped = EncodeController(one, v);
    // The mode block inside `wrapped` starts after size, type, 5 or 6 empty strings, count and
    // active mode.
    const size_t strings = v >= 1 ? 6 : 5;
    // Size 4, type 4, each empty string 3 (a two-byte length of 1 and the terminator), mode count
    // 2, active mode 4: 29 bytes at version 0, and 32 from version 1, which adds the vendor
    // string.
    const size_t at = 4 + 4 + strings * 3 + 2 + 4;
    const size_t modeLen = wrapped.size() - at - 2 - 2 - 2;  // zones, leds, colours counts
    // A size placeholder, then mode index 1 as a four-byte little-endian word.
    std::vector<uint8_t> body = {0, 0, 0, 0, 1, 0, 0, 0};
    body.insert(body.end(), wrapped.begin() + static_cast<std::ptrdiff_t>(at),
                wrapped.begin() + static_cast<std::ptrdiff_t>(at + modeLen));
    // Only the size field's low byte is written.
    body[0] = static_cast<uint8_t>(body.size());
    const auto m = DecodeUpdateMode(body, v);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->index, 1);
    EXPECT_EQ(m->mode.name, "Wave");
    EXPECT_EQ(m->mode.speed, 2u);
    EXPECT_EQ(m->mode.direction, uint32_t{kDirectionRight});
    EXPECT_EQ(m->mode.colors, c.modes[1].colors);
    // One byte less ends the body inside the mode block, which must fail.
    body.pop_back();
    EXPECT_FALSE(DecodeUpdateMode(body, v));
  }
}

TEST(SdkProtocol, StringBodiesEndAtTheirNull) {
  // Decoding stops at the first null, takes an unterminated body whole and gives an empty string,
  // not nothing, for an empty body; only a body above kMaxStringSize fails.
  EXPECT_EQ(DecodeString(std::vector<uint8_t>{'a', 'b', 0, 'c'}), "ab");
  EXPECT_EQ(DecodeString(std::vector<uint8_t>{'a', 'b'}), "ab");
  EXPECT_EQ(DecodeString({}), "");
  EXPECT_FALSE(DecodeString(std::vector<uint8_t>(kMaxStringSize + 1, 'x')));
}

TEST(SdkProtocol, ProfileListIsSizedAndCounted) {
  const std::vector<uint8_t> b = EncodeProfileList({"A", "Game"});
  // Total size 17, count 2, then each name as a two-byte length that counts its terminator: 4 + 2
  // + (2 + 2) + (2 + 5) = 17.
  EXPECT_EQ(b,
            (std::vector<uint8_t>{17, 0, 0, 0, 2, 0, 2, 0, 'A', 0, 5, 0, 'G', 'a', 'm', 'e', 0}));
}

}  // namespace
}  // namespace qv::sdk
