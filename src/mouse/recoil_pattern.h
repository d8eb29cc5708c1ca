// The mouse's recoil patterns: four gun files (".Shoot"), each a JSON object whose "Events" are
// timed input events of the macro event model, six per bullet and 30 bullets a gun, and the
// recoil image the mouse takes them in.
//
// Bullet b of a gun is events 6b..6b + 5: left button down (10 ms), left button up, the
// horizontal move with its distance (5 ms), the vertical move with its distance and the bullet's
// delay, then a horizontal and a vertical move of 0. "Action" "down" is leftwards for the
// horizontal move and upwards for the vertical one.
//
// Recoil image (16-bit values little-endian): 0x55AA, total size, gun count G (4), 10 reserved
// bytes, G record offsets from the start of the image, then per gun: event count, 2 reserved
// bytes and 4 bytes per event (delay low, delay high, type with 0x80 for "down", button).
//
// Pattern files are user data and may be imported from anywhere, so they are checked before
// anything of them is shown, stored or sent: a gun holds at most kGunEventCount events (the
// image then never exceeds kRecoilImageCapacity bytes), a distance or button is a byte, a delay
// 0..65535 and a type 0..127, brought within those bounds instead of being sent as their low
// bits. A file above kMaxPatternFileSize is not read at all.
//
// Pure functions apart from ReadPatternFile (one file read); callable from any thread.
#pragma once

#include <json/json.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "macros/macro_image.h"

namespace qv {

class JsonFileStore;

inline constexpr int kGunCount = 4;
inline constexpr int kBulletCount = 30;
inline constexpr int kEventsPerBullet = 6;
inline constexpr size_t kGunEventCount = size_t{kBulletCount} * kEventsPerBullet;  // 180
inline constexpr size_t kRecoilHeaderSize = 16;
inline constexpr size_t kRecoilGunRecordHeader = 4;
// Four complete guns: 16 + 6 × 4 + 4 × 720.
inline constexpr size_t kRecoilImageCapacity =
    kRecoilHeaderSize + 6 * kGunCount + kMacroEventSize * kGunEventCount * kGunCount;
// A complete gun file is about 20 KiB in the styled form.
inline constexpr size_t kMaxPatternFileSize = 1024 * 1024;
inline constexpr int kMaxRecoilDistance = 255;
inline constexpr int kMaxRecoilDelay = 65535;

// "ShootData_" + gun in decimal + ".Shoot".
std::string PatternFileName(int gun);

// One bullet as the editor shows it.
struct RecoilBullet {
  bool left = false;  // horizontal "down"
  bool up = false;    // vertical "down"
  int x = 0;          // horizontal distance, 0..255
  int y = 0;          // vertical distance, 0..255
  int delay = 0;      // milliseconds after the move, 0..65535
  bool operator==(const RecoilBullet&) const = default;
};

// A pattern document checked event by event.
struct PatternCheck {
  bool isPattern = false;  // an object whose "Events" is an array
  // The events kept, in file order; none for a null element and for one refused.
  std::vector<std::optional<MacroEvent>> events;
  size_t cut = 0;      // events past kGunEventCount
  size_t clamped = 0;  // events with a value brought within its bounds
  size_t refused = 0;  // elements that are neither null nor an event object of the right types
  bool Clean() const { return isPattern && cut == 0 && clamped == 0 && refused == 0; }
};
PatternCheck CheckPattern(const Json::Value& document);

// The document with "Events" rewritten from a check (nulls and refused events as null, the
// others in the editor's form); its other members kept.
Json::Value NormalisedPattern(const Json::Value& document, const PatternCheck& check);

enum class PatternRead {
  kOk,
  kMissing,
  kTooLarge,    // above kMaxPatternFileSize, or beyond the JSON reader's bounds
  kUnreadable,  // empty, unreadable or not JSON
  kNotPattern,  // JSON, but not an object with an "Events" array
};
// Reads and parses one pattern file; *document is null unless the result is kOk.
PatternRead ReadPatternFile(const JsonFileStore& store, const std::string& path,
                            Json::Value* document);

// Bullet `bullet` of a document: what events 6b + 2 and 6b + 3 say, values brought within their
// bounds; a bullet past the end of "Events" (or of any other shape) reads as all zero.
RecoilBullet ReadBullet(const Json::Value& document, int bullet);
// Sets the six events of `bullet`; "Events" grows with null elements when shorter. The values are
// brought within their bounds. `document` is made an object with an "Events" array when it is
// not one. Bullets outside 0..29 are ignored.
void WriteBullet(Json::Value& document, int bullet, const RecoilBullet& values);

// A decimal number as the edits give it: leading blanks and a sign allowed, reading stops at the
// first non-digit, no digits read as 0; the result is brought within 0..`highest`.
int ParseBoundedDecimal(const std::string& text, int highest);

// The recoil image of four guns (at most kGunEventCount events each are used; none for a null
// or refused event gives four zero bytes).
std::vector<uint8_t> BuildRecoilImage(
    const std::array<std::vector<std::optional<MacroEvent>>, kGunCount>& guns);

}  // namespace qv
