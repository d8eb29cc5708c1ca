// The lighting network protocol that other programs' lighting clients speak (TCP, default port
// 6742): a 16-byte header ("ORGB", device index, packet id, data length, all little-endian) and
// the packet bodies. This file is the codec only: controller descriptions to bytes for a given
// protocol version, and the clients' requests from bytes, with a bound on every length and count.
// No I/O, no threads; every function is pure and callable from any thread.
//
// Versions 0..4 are served; a client that offers more is answered with kMaxProtocolVersion and
// then talks that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qv::sdk {

inline constexpr uint32_t kMaxProtocolVersion = 4;
inline constexpr size_t kHeaderSize = 16;
inline constexpr uint16_t kDefaultPort = 6742;
// The largest request body taken; a client's largest honest request (all LEDs of a device, or a
// mode with its colours) is a few kilobytes.
inline constexpr uint32_t kMaxRequestSize = 64 * 1024;
// Colours in one request, and strings (names) in bytes without their terminator.
inline constexpr size_t kMaxColors = 4096;
inline constexpr size_t kMaxStringSize = 1024;

enum PacketId : uint32_t {
  kRequestControllerCount = 0,
  kRequestControllerData = 1,
  kRequestProtocolVersion = 40,
  kSetClientName = 50,
  kDeviceListUpdated = 100,
  kRequestProfileList = 150,
  kRequestSaveProfile = 151,
  kRequestLoadProfile = 152,
  kRequestDeleteProfile = 153,
  kRequestPluginList = 200,
  kResizeZone = 1000,
  kUpdateLeds = 1050,
  kUpdateZoneLeds = 1051,
  kUpdateSingleLed = 1052,
  kSetCustomMode = 1100,
  kUpdateMode = 1101,
  kSaveMode = 1102,
};

enum DeviceType : int32_t {
  kTypeKeyboard = 5,
  kTypeMouse = 6,
  kTypeMousemat = 7,
  kTypeHeadset = 8,
};

enum ZoneType : int32_t { kZoneSingle = 0, kZoneLinear = 1, kZoneMatrix = 2 };

enum ModeFlag : uint32_t {
  kModeHasSpeed = 1u << 0,
  kModeHasDirectionLR = 1u << 1,
  kModeHasDirectionUD = 1u << 2,
  kModeHasDirectionHV = 1u << 3,
  kModeHasBrightness = 1u << 4,
  kModeHasPerLedColor = 1u << 5,
  kModeHasModeSpecificColor = 1u << 6,
  kModeHasRandomColor = 1u << 7,
  kModeManualSave = 1u << 8,
};

enum ColorMode : uint32_t {
  kColorModeNone = 0,
  kColorModePerLed = 1,
  kColorModeModeSpecific = 2,
  kColorModeRandom = 3,
};

enum Direction : uint32_t { kDirectionLeft = 0, kDirectionRight = 1 };

// A colour on the wire: red, green, blue and a padding byte; as a number red is the low byte.
using Color = uint32_t;
constexpr Color MakeColor(uint8_t r, uint8_t g, uint8_t b) {
  return r | (uint32_t{g} << 8) | (uint32_t{b} << 16);
}
constexpr uint8_t RedOf(Color c) {
  return static_cast<uint8_t>(c);
}
constexpr uint8_t GreenOf(Color c) {
  return static_cast<uint8_t>(c >> 8);
}
constexpr uint8_t BlueOf(Color c) {
  return static_cast<uint8_t>(c >> 16);
}

struct Mode {
  std::string name;
  int32_t value = 0;
  uint32_t flags = 0;
  uint32_t speedMin = 0, speedMax = 0;
  uint32_t brightnessMin = 0, brightnessMax = 0;  // version 3 on
  uint32_t colorsMin = 0, colorsMax = 0;
  uint32_t speed = 0;
  uint32_t brightness = 0;  // version 3 on
  uint32_t direction = 0;
  uint32_t colorMode = kColorModeNone;
  std::vector<Color> colors;
  bool operator==(const Mode&) const = default;
};

struct Zone {
  std::string name;
  int32_t type = kZoneSingle;
  uint32_t ledsMin = 0, ledsMax = 0, ledsCount = 0;
  // A matrix zone's map, row by row: the LED's index within the zone, or kNoLed.
  uint32_t matrixHeight = 0, matrixWidth = 0;
  std::vector<uint32_t> matrix;
};
inline constexpr uint32_t kNoLed = 0xFFFFFFFF;

struct Led {
  std::string name;
  uint32_t value = 0;
};

struct Controller {
  int32_t type = 0;
  std::string name, vendor, description, version, serial, location;
  int32_t activeMode = 0;
  std::vector<Mode> modes;
  std::vector<Zone> zones;
  std::vector<Led> leds;
  std::vector<Color> colors;  // one per LED
};

struct Header {
  uint32_t device = 0;
  uint32_t id = 0;
  uint32_t size = 0;
};

// The header at the start of `bytes` (at least kHeaderSize); nullopt when the magic is wrong.
std::optional<Header> ParseHeader(std::span<const uint8_t> bytes);
// A whole packet: header and body.
std::vector<uint8_t> EncodePacket(uint32_t device, uint32_t id, std::span<const uint8_t> body);

// Response bodies.
std::vector<uint8_t> EncodeUint32(uint32_t value);
// The controller data block (with its leading size) as a client of `protocol` reads it.
std::vector<uint8_t> EncodeController(const Controller& controller, uint32_t protocol);
std::vector<uint8_t> EncodeProfileList(const std::vector<std::string>& names);
// An empty plugin list.
std::vector<uint8_t> EncodePluginList();

// Request bodies; nullopt for a body that is short, overlong, or holds a count above the bounds.
// A request's own leading data_size field is checked against the body but not trusted further.
struct ZoneColors {
  uint32_t zone = 0;
  std::vector<Color> colors;
};
struct SingleLed {
  int32_t led = 0;
  Color color = 0;
};
struct ModeRequest {
  int32_t index = 0;
  Mode mode;
};
std::optional<std::vector<Color>> DecodeUpdateLeds(std::span<const uint8_t> body);
std::optional<ZoneColors> DecodeUpdateZoneLeds(std::span<const uint8_t> body);
std::optional<SingleLed> DecodeUpdateSingleLed(std::span<const uint8_t> body);
std::optional<ModeRequest> DecodeUpdateMode(std::span<const uint8_t> body, uint32_t protocol);
// A null-terminated string body (client name, profile name); the text up to the first null, at
// most kMaxStringSize bytes. An empty body is an empty string.
std::optional<std::string> DecodeString(std::span<const uint8_t> body);
// A 4-byte unsigned body; nullopt when shorter.
std::optional<uint32_t> DecodeUint32(std::span<const uint8_t> body);

// Cuts a client's byte stream into packets: a header, then exactly the body it announces. A
// wrong magic or a body above kMaxRequestSize makes the stream bad for good.
class PacketReader {
 public:
  enum class Result { kNeedMore, kPacket, kBad };
  // Takes bytes of `in` from its start until a packet is whole (kPacket: Head and Body hold it
  // until the next Feed) or `in` is used up; `*used` tells how many were taken.
  Result Feed(std::span<const uint8_t> in, size_t* used);
  const Header& Head() const { return head_; }
  const std::vector<uint8_t>& Body() const { return body_; }
  // True while a packet is begun and not whole.
  bool Partial() const { return !in_.empty(); }

 private:
  std::vector<uint8_t> in_;
  Header head_;
  std::vector<uint8_t> body_;
  bool haveHead_ = false;
  bool bad_ = false;
};

// For tests and the fuzz target: the controller block back from bytes, as a client reads it.
std::optional<Controller> DecodeController(std::span<const uint8_t> body, uint32_t protocol);

}  // namespace qv::sdk
