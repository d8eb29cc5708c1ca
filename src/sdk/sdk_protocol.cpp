/*
 * Encodes server responses and decodes client requests of the lighting protocol, little-endian
 * throughout. Writer appends fields to one growing byte vector; block encoders reserve a 4-byte
 * size at offset 0, which PatchU32 fills once the rest of the block is written. Reader walks a
 * body with a failure flag that stays set, so decoders read every field unconditionally and check
 * Ok() once at the end. WriteMode and ReadMode share the mode layout, whose brightness fields
 * appear only from protocol 3 on. PacketReader buffers a byte stream until the header has said how
 * many body bytes make up one packet.
 */
#include "sdk/sdk_protocol.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace qv::sdk {

namespace {

constexpr uint8_t kMagic[4] = {'O', 'R', 'G', 'B'};
// Matrix maps and LED lists of our devices are far below this; a decoded block above it is not
// one of ours.
constexpr size_t kMaxMatrixCells = 4096;

// Appends little-endian fields to a single byte vector; Take moves that vector out, so each Writer
// builds one block.
class Writer {
 public:
  void U16(uint16_t v) {
    out_.push_back(static_cast<uint8_t>(v));
    out_.push_back(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  // Length (with the terminator) then the text and its null; text past what the length field
  // holds is cut.
  void Str(const std::string& s) {
    // Capped at 65534 so that the length with its terminator still fits in 16 bits: "abc" is
    // written as the length 4 (04 00), then a, b, c and a zero byte.
    const size_t n = std::min(s.size(), size_t{std::numeric_limits<uint16_t>::max() - 1});
    U16(static_cast<uint16_t>(n + 1));
    out_.insert(out_.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
    out_.push_back(0);
  }
  size_t Size() const { return out_.size(); }
  // Overwrites four bytes already written; callers use it for the leading size, which is known
  // only after the rest of the block.
  void PatchU32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out_[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  std::vector<uint8_t> Take() { return std::move(out_); }

 private:
  std::vector<uint8_t> out_;
};

// Reads within the body only; any read past its end fails the reader for good.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> in) : in_(in) {}
  bool Ok() const { return ok_; }
  // Reports 0 after a failure, so a failed reader never looks as if bytes remain.
  size_t Left() const { return ok_ ? in_.size() - pos_ : 0; }
  bool Need(size_t n) {
    // The subtraction cannot wrap: pos_ only advances after Need has shown that enough bytes
    // remain.
    if (!ok_ || in_.size() - pos_ < n) ok_ = false;
    return ok_;
  }
  uint16_t U16() {
    // A failed read returns 0 and consumes nothing, so every later read fails too and one Ok()
    // check covers them all.
    if (!Need(2)) return 0;
    const uint16_t v = static_cast<uint16_t>(in_[pos_] | (in_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  uint32_t U32() {
    if (!Need(4)) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{in_[pos_ + i]} << (8 * i);
    pos_ += 4;
    return v;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  std::string Str() {
    const uint16_t n = U16();
    // n counts the terminator, so up to kMaxStringSize + 1 is accepted; a length of 0 gives an
    // empty string.
    if (n > kMaxStringSize + 1 || !Need(n)) {
      ok_ = false;
      return {};
    }
    const char* p = reinterpret_cast<const char*>(in_.data() + pos_);
    pos_ += n;
    // The text ends at its first null (a client may count the terminator or not).
    return std::string(p, strnlen(p, n));
  }
  std::vector<Color> Colors(size_t n) {
    std::vector<Color> colors;
    // The count is bounded before 4 * n is formed or memory is reserved, so a count of 65535 fails
    // without allocating.
    if (n > kMaxColors || !Need(4 * n)) {
      ok_ = false;
      return colors;
    }
    colors.reserve(n);
    for (size_t i = 0; i < n; ++i) colors.push_back(U32());
    return colors;
  }

 private:
  std::span<const uint8_t> in_;
  size_t pos_ = 0;
  bool ok_ = true;
};

void WriteMode(Writer& w, const Mode& m, uint32_t protocol) {
  w.Str(m.name);
  w.I32(m.value);
  w.U32(m.flags);
  w.U32(m.speedMin);
  w.U32(m.speedMax);
  // Protocol 3 adds the brightness range here and the brightness value after speed; ReadMode
  // mirrors both conditions.
  if (protocol >= 3) {
    w.U32(m.brightnessMin);
    w.U32(m.brightnessMax);
  }
  w.U32(m.colorsMin);
  w.U32(m.colorsMax);
  w.U32(m.speed);
  if (protocol >= 3) w.U32(m.brightness);
  w.U32(m.direction);
  w.U32(m.colorMode);
  // Colours past kMaxColors are dropped so that the written mode stays within what ReadMode
  // accepts.
  const size_t n = std::min(m.colors.size(), kMaxColors);
  w.U16(static_cast<uint16_t>(n));
  for (size_t i = 0; i < n; ++i) w.U32(m.colors[i]);
}

Mode ReadMode(Reader& r, uint32_t protocol) {
  Mode m;
  m.name = r.Str();
  m.value = r.I32();
  m.flags = r.U32();
  m.speedMin = r.U32();
  m.speedMax = r.U32();
  if (protocol >= 3) {
    m.brightnessMin = r.U32();
    m.brightnessMax = r.U32();
  }
  m.colorsMin = r.U32();
  m.colorsMax = r.U32();
  m.speed = r.U32();
  if (protocol >= 3) m.brightness = r.U32();
  m.direction = r.U32();
  m.colorMode = r.U32();
  m.colors = r.Colors(r.U16());
  return m;
}

}  // namespace

std::optional<Header> ParseHeader(std::span<const uint8_t> bytes) {
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, 4) != 0) return std::nullopt;
  // Only the twelve bytes after the magic are read; the size check above means this reader cannot
  // fail.
  Reader r(bytes.subspan(4, 12));
  Header h;
  h.device = r.U32();
  h.id = r.U32();
  h.size = r.U32();
  return h;
}

std::vector<uint8_t> EncodePacket(uint32_t device, uint32_t id, std::span<const uint8_t> body) {
  Writer w;
  w.U32(device);
  w.U32(id);
  w.U32(static_cast<uint32_t>(body.size()));
  const std::vector<uint8_t> fields = w.Take();
  // Magic, then device, id and size as twelve bytes, then the body starting at offset 16.
  std::vector<uint8_t> out(kHeaderSize + body.size());
  std::memcpy(out.data(), kMagic, 4);
  std::memcpy(out.data() + 4, fields.data(), fields.size());
  if (!body.empty()) std::memcpy(out.data() + kHeaderSize, body.data(), body.size());
  return out;
}

PacketReader::Result PacketReader::Feed(std::span<const uint8_t> in, size_t* used) {
  *used = 0;
  if (bad_) return Result::kBad;
  while (*used < in.size()) {
    // Until the header is whole only its 16 bytes are wanted, and after that the header plus the
    // announced size. A header announcing 0 completes its packet in the same pass that parsed it.
    const size_t want = haveHead_ ? kHeaderSize + head_.size : kHeaderSize;
    const size_t take = std::min(want - in_.size(), in.size() - *used);
    in_.insert(in_.end(), in.begin() + static_cast<std::ptrdiff_t>(*used),
               in.begin() + static_cast<std::ptrdiff_t>(*used + take));
    *used += take;
    if (!haveHead_ && in_.size() == kHeaderSize) {
      const std::optional<Header> h = ParseHeader(in_);
      // The size bound is checked before any body byte is buffered, so in_ never grows past 16 +
      // kMaxRequestSize.
      if (!h || h->size > kMaxRequestSize) {
        bad_ = true;
        return Result::kBad;
      }
      head_ = *h;
      haveHead_ = true;
    }
    if (haveHead_ && in_.size() == kHeaderSize + head_.size) {
      body_.assign(in_.begin() + kHeaderSize, in_.end());
      in_.clear();
      haveHead_ = false;
      // Returning here leaves the rest of `in` for the next Feed; *used tells the caller where
      // that rest begins.
      return Result::kPacket;
    }
  }
  return Result::kNeedMore;
}

std::vector<uint8_t> EncodeUint32(uint32_t value) {
  Writer w;
  w.U32(value);
  return w.Take();
}

std::vector<uint8_t> EncodeController(const Controller& c, uint32_t protocol) {
  Writer w;
  w.U32(0);  // the block's size, filled in at the end
  w.I32(c.type);
  w.Str(c.name);
  if (protocol >= 1) w.Str(c.vendor);
  w.Str(c.description);
  w.Str(c.version);
  w.Str(c.serial);
  w.Str(c.location);
  w.U16(static_cast<uint16_t>(c.modes.size()));
  w.I32(c.activeMode);
  for (const Mode& m : c.modes) WriteMode(w, m, protocol);
  w.U16(static_cast<uint16_t>(c.zones.size()));
  for (const Zone& z : c.zones) {
    w.Str(z.name);
    w.I32(z.type);
    w.U32(z.ledsMin);
    w.U32(z.ledsMax);
    w.U32(z.ledsCount);
    const size_t cells = size_t{z.matrixHeight} * z.matrixWidth;
    // A map is sent only when it has exactly height × width entries: a 2 × 3 map needs 6 entries
    // and is announced as 8 + 24 = 32 bytes. Any other map is sent as length 0.
    if (cells > 0 && z.matrix.size() == cells) {
      w.U16(static_cast<uint16_t>(8 + 4 * cells));
      w.U32(z.matrixHeight);
      w.U32(z.matrixWidth);
      for (uint32_t v : z.matrix) w.U32(v);
    } else {
      w.U16(0);
    }
    if (protocol >= 4) w.U16(0);  // no segments
  }
  w.U16(static_cast<uint16_t>(c.leds.size()));
  for (const Led& l : c.leds) {
    w.Str(l.name);
    w.U32(l.value);
  }
  w.U16(static_cast<uint16_t>(c.colors.size()));
  for (Color col : c.colors) w.U32(col);
  // The size counts its own four bytes along with everything after them.
  w.PatchU32(0, static_cast<uint32_t>(w.Size()));
  return w.Take();
}

std::vector<uint8_t> EncodeProfileList(const std::vector<std::string>& names) {
  Writer w;
  w.U32(0);
  w.U16(static_cast<uint16_t>(std::min(names.size(), size_t{0xFFFF})));
  for (size_t i = 0; i < names.size() && i < 0xFFFF; ++i) w.Str(names[i]);
  w.PatchU32(0, static_cast<uint32_t>(w.Size()));
  return w.Take();
}

std::vector<uint8_t> EncodePluginList() {
  Writer w;
  // 6 is this block's own size: the 4-byte size field plus the 2-byte count of zero plugins.
  w.U32(6);
  w.U16(0);
  return w.Take();
}

std::optional<std::vector<Color>> DecodeUpdateLeds(std::span<const uint8_t> body) {
  Reader r(body);
  const uint32_t size = r.U32();
  std::vector<Color> colors = r.Colors(r.U16());
  // A data_size larger than the body is refused; a smaller one is accepted, and the counts, not
  // data_size, decide how much is read.
  if (!r.Ok() || size > body.size()) return std::nullopt;
  return colors;
}

std::optional<ZoneColors> DecodeUpdateZoneLeds(std::span<const uint8_t> body) {
  Reader r(body);
  const uint32_t size = r.U32();
  ZoneColors z;
  z.zone = r.U32();
  z.colors = r.Colors(r.U16());
  if (!r.Ok() || size > body.size()) return std::nullopt;
  return z;
}

std::optional<SingleLed> DecodeUpdateSingleLed(std::span<const uint8_t> body) {
  Reader r(body);
  SingleLed s;
  s.led = r.I32();
  s.color = r.U32();
  if (!r.Ok()) return std::nullopt;
  return s;
}

std::optional<ModeRequest> DecodeUpdateMode(std::span<const uint8_t> body, uint32_t protocol) {
  Reader r(body);
  const uint32_t size = r.U32();
  ModeRequest m;
  m.index = r.I32();
  m.mode = ReadMode(r, protocol);
  if (!r.Ok() || size > body.size()) return std::nullopt;
  return m;
}

std::optional<std::string> DecodeString(std::span<const uint8_t> body) {
  const char* p = reinterpret_cast<const char*>(body.data());
  // strnlen stops at the body's end, so a body without a null yields all of its bytes as the text.
  const size_t n = body.empty() ? 0 : strnlen(p, body.size());
  if (n > kMaxStringSize) return std::nullopt;
  return std::string(p, n);
}

std::optional<uint32_t> DecodeUint32(std::span<const uint8_t> body) {
  Reader r(body);
  const uint32_t v = r.U32();
  if (!r.Ok()) return std::nullopt;
  return v;
}

std::optional<Controller> DecodeController(std::span<const uint8_t> body, uint32_t protocol) {
  Reader r(body);
  const uint32_t size = r.U32();
  // Unlike the request decoders, this one needs the block to state exactly the body's length, and
  // at the end it needs every byte consumed.
  if (size != body.size()) return std::nullopt;
  Controller c;
  c.type = r.I32();
  c.name = r.Str();
  if (protocol >= 1) c.vendor = r.Str();
  c.description = r.Str();
  c.version = r.Str();
  c.serial = r.Str();
  c.location = r.Str();
  const uint16_t modes = r.U16();
  c.activeMode = r.I32();
  // Loops stop at the first failed read instead of running up to 65535 times over zeros.
  for (uint16_t i = 0; i < modes && r.Ok(); ++i) c.modes.push_back(ReadMode(r, protocol));
  const uint16_t zones = r.U16();
  for (uint16_t i = 0; i < zones && r.Ok(); ++i) {
    Zone z;
    z.name = r.Str();
    z.type = r.I32();
    z.ledsMin = r.U32();
    z.ledsMax = r.U32();
    z.ledsCount = r.U32();
    const uint16_t matrixLen = r.U16();
    if (matrixLen > 0) {
      z.matrixHeight = r.U32();
      z.matrixWidth = r.U32();
      const size_t cells = size_t{z.matrixHeight} * z.matrixWidth;
      // The cell bound is checked before any cell is read, and the announced length must match the
      // dimensions exactly.
      if (cells > kMaxMatrixCells || matrixLen != 8 + 4 * cells) return std::nullopt;
      for (size_t k = 0; k < cells && r.Ok(); ++k) z.matrix.push_back(r.U32());
    }
    if (protocol >= 4) {
      const uint16_t segments = r.U16();
      for (uint16_t k = 0; k < segments && r.Ok(); ++k) {
        // Segments are read only to step past them; none of their fields is kept.
        r.Str();
        r.I32();
        r.U32();
        r.U32();
      }
    }
    c.zones.push_back(std::move(z));
  }
  const uint16_t leds = r.U16();
  for (uint16_t i = 0; i < leds && r.Ok(); ++i) {
    Led l;
    l.name = r.Str();
    l.value = r.U32();
    c.leds.push_back(std::move(l));
  }
  c.colors = r.Colors(r.U16());
  if (!r.Ok() || r.Left() != 0) return std::nullopt;
  return c;
}

}  // namespace qv::sdk
