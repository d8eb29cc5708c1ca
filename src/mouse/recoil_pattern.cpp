/*
 * Checks, rewrites and encodes recoil pattern documents. CheckPattern walks the "Events" array
 * through CheckEvent, which reads numbers with ReadNumber and brings them within their bounds with
 * Bounded. The PatternCheck it returns feeds NormalisedPattern, and its events per gun feed
 * BuildRecoilImage. ReadPatternFile tests existence, file type and size before the JsonFileStore
 * parses anything, then needs CheckPattern to accept the result as a pattern. ReadBullet and
 * WriteBullet work on the six-event block starting at bullet × kEventsPerBullet. No state is
 * shared; each function works only on its arguments.
 */
#include "mouse/recoil_pattern.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "profiles/json_access.h"
#include "profiles/json_file_store.h"

namespace qv {

namespace {

// Written as the first 16-bit value of every image BuildRecoilImage makes.
constexpr uint16_t kImageMagic = 0x55AA;
// 2^40 lies far above every bound used here, yet value * 10 + 9 from it still fits in int64_t, so
// the std::min in ParseDecimal applies before any overflow.
constexpr int64_t kSaturated = int64_t{1} << 40;
constexpr int kMaxType = 0x7F;  // the image's type byte keeps bit 7 for "down"

// Little-endian: the low byte goes at `at` and the high byte at `at + 1`. The caller must leave
// two bytes of room. Values passed here never exceed kRecoilImageCapacity, so the mask loses
// nothing.
void PutU16(std::vector<uint8_t>& image, size_t at, size_t value) {
  image[at] = static_cast<uint8_t>(value & 0xFF);
  image[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// Leading blanks and a sign allowed, stops at the first non-digit; saturates far above every
// bound so that a long run of digits cannot overflow.
int64_t ParseDecimal(const std::string& text) {
  // Empty or blank-only text returns 0 here.
  size_t i = text.find_first_not_of(" \t\r\n\v\f");
  if (i == std::string::npos) return 0;
  bool negative = false;
  // A lone sign still moves i past itself; with no digits after it the result is 0.
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Example: "  -300x" skips the blanks, notes the sign, reads 300, stops at 'x' and returns
    // -300, which Bounded later turns into 0.
    value = std::min(value * 10 + (text[i] - '0'), kSaturated);
  }
  return negative ? -value : value;
}

// An integral JSON number, or for `allowText` decimal text; false for any other type.
bool ReadNumber(const Json::Value& value, bool allowText, int64_t* out) {
  switch (value.type()) {
    case Json::intValue:
      *out = std::clamp<int64_t>(value.asInt64(), -kSaturated, kSaturated);
      return true;
    // An unsigned value above 2^40 saturates instead of wrapping in the int64_t cast.
    case Json::uintValue:
      *out = value.asUInt64() > static_cast<uint64_t>(kSaturated)
                 ? kSaturated
                 : static_cast<int64_t>(value.asUInt64());
      return true;
    case Json::realValue: {
      const double d = value.asDouble();
      // Only integral reals pass: 12.0 reads as 12, while 12.5, NaN and infinities are refused.
      if (!std::isfinite(d) || std::trunc(d) != d) return false;
      *out = static_cast<int64_t>(std::clamp(d, -double(kSaturated), double(kSaturated)));
      return true;
    }
    case Json::stringValue:
      // Text is read leniently when allowed: "abc" is accepted and gives 0.
      if (!allowText) return false;
      *out = ParseDecimal(value.asString());
      return true;
    default:
      // Booleans, null, arrays and objects are refused.
      return false;
  }
}

bool IsDownText(const std::string& action) {
  // An exact, case-insensitive match: "Down" and "DOWN" match, "down " does not.
  return action.size() == 4 && std::tolower(static_cast<unsigned char>(action[0])) == 'd' &&
         std::tolower(static_cast<unsigned char>(action[1])) == 'o' &&
         std::tolower(static_cast<unsigned char>(action[2])) == 'w' &&
         std::tolower(static_cast<unsigned char>(action[3])) == 'n';
}

bool IsUpText(const std::string& action) {
  return action.size() == 2 && std::tolower(static_cast<unsigned char>(action[0])) == 'u' &&
         std::tolower(static_cast<unsigned char>(action[1])) == 'p';
}

// Clamps into 0..highest. It only ever sets *clamped and never clears it, so one flag can collect
// several fields. Example: 300 with highest 255 gives 255 and sets the flag; -3 gives 0.
int Bounded(int64_t value, int highest, bool* clamped) {
  const int64_t v = std::clamp<int64_t>(value, 0, highest);
  if (v != value) *clamped = true;
  return static_cast<int>(v);
}

// One element: none for null; false when it is refused.
bool CheckEvent(const Json::Value& e, std::optional<MacroEvent>* out, bool* clamped) {
  // Reset first, so a refused element leaves *out empty.
  out->reset();
  if (e.isNull()) return true;
  if (!e.isObject()) return false;
  const Json::Value* type = JsonMember(e, "Type");
  const Json::Value* button = JsonMember(e, "Button");
  const Json::Value* delay = JsonMember(e, "Delay");
  std::string action;
  int64_t t = 0;
  int64_t b = 0;
  int64_t d = 0;
  // Type, Button and Action are required. Delay is optional and defaults to 0, and only Delay may
  // be given as text.
  if (!type || !ReadNumber(*type, false, &t) || !button || !ReadNumber(*button, false, &b) ||
      !JsonString(e, "Action", &action) || !(IsDownText(action) || IsUpText(action)) ||
      (delay && !ReadNumber(*delay, true, &d))) {
    return false;
  }
  MacroEvent event;
  // The type stays within 0..127 so that it never reaches bit 7 of the type byte in the image.
  event.type = static_cast<uint8_t>(Bounded(t, kMaxType, clamped));
  event.button = static_cast<uint8_t>(Bounded(b, kMaxRecoilDistance, clamped));
  event.delay = static_cast<uint16_t>(Bounded(d, kMaxRecoilDelay, clamped));
  event.down = IsDownText(action);
  *out = event;
  return true;
}

// Member names match what CheckEvent reads, so an event built here reads back unchanged.
Json::Value EventJson(const char* action, int button, int delay, int type) {
  Json::Value e(Json::objectValue);
  e["Action"] = action;
  e["Button"] = button;
  e["Delay"] = delay;
  e["Type"] = type;
  return e;
}

// The event at `index` of a document's "Events", checked; none when absent or refused.
std::optional<MacroEvent> EventAt(const Json::Value& document, Json::ArrayIndex index) {
  const Json::Value* list = JsonMember(document, "Events");
  // An index past the end, or a missing or non-array "Events", gives no event.
  if (!list || !list->isArray() || index >= list->size()) return std::nullopt;
  std::optional<MacroEvent> event;
  bool clamped = false;
  // Clamped values are still returned; the flag is discarded here.
  if (!CheckEvent((*list)[index], &event, &clamped)) return std::nullopt;
  return event;
}

}  // namespace

// Example: gun 2 gives "ShootData_2.Shoot".
std::string PatternFileName(int gun) {
  return "ShootData_" + std::to_string(gun) + ".Shoot";
}

PatternCheck CheckPattern(const Json::Value& document) {
  PatternCheck check;
  const Json::Value* list = JsonMember(document, "Events");
  // For a non-object or a missing "Events" array, isPattern stays false and every count stays 0.
  if (!document.isObject() || !list || !list->isArray()) return check;
  check.isPattern = true;
  const Json::ArrayIndex size = list->size();
  // Elements beyond kGunEventCount are only counted, not checked. Example: 200 elements keep 180
  // and give cut 20.
  const Json::ArrayIndex kept = std::min<Json::ArrayIndex>(size, kGunEventCount);
  check.cut = size - kept;
  for (Json::ArrayIndex i = 0; i < kept; ++i) {
    std::optional<MacroEvent> event;
    bool clamped = false;
    if (!CheckEvent((*list)[i], &event, &clamped)) ++check.refused;
    if (clamped) ++check.clamped;
    // Refused and null elements are still pushed, so events[i] stays at file index i.
    check.events.push_back(event);
  }
  return check;
}

Json::Value NormalisedPattern(const Json::Value& document, const PatternCheck& check) {
  // Other members are copied unchanged; a non-object is replaced by an empty object.
  Json::Value out = document.isObject() ? document : Json::Value(Json::objectValue);
  Json::Value events(Json::arrayValue);
  for (const std::optional<MacroEvent>& e : check.events) {
    events.append(e ? EventJson(e->down ? "down" : "up", e->button, e->delay, e->type)
                    : Json::Value());
  }
  out["Events"] = std::move(events);
  return out;
}

PatternRead ReadPatternFile(const JsonFileStore& store, const std::string& path,
                            Json::Value* document) {
  *document = Json::Value();
  std::error_code error;
  // The error_code overloads do not throw; a status that cannot be read counts as missing.
  const auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) return PatternRead::kMissing;
  if (!std::filesystem::is_regular_file(status)) return PatternRead::kUnreadable;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return PatternRead::kUnreadable;
  // The size is tested before the store is asked to parse, so an oversized file is never read.
  if (size > kMaxPatternFileSize) return PatternRead::kTooLarge;
  Json::Value parsed;
  // The store can still report a missing or oversized file, for example when the file changes
  // between the checks and the read.
  switch (store.ReadJsonFile(path, &parsed)) {
    case JsonReadStatus::kOk:
      break;
    case JsonReadStatus::kMissing:
      return PatternRead::kMissing;
    case JsonReadStatus::kTooLarge:
      return PatternRead::kTooLarge;
    default:
      return PatternRead::kUnreadable;
  }
  // A file that parses but is not an object with an "Events" array leaves *document null.
  if (!CheckPattern(parsed).isPattern) return PatternRead::kNotPattern;
  *document = std::move(parsed);
  return PatternRead::kOk;
}

RecoilBullet ReadBullet(const Json::Value& document, int bullet) {
  RecoilBullet b;
  if (bullet < 0 || bullet >= kBulletCount) return b;
  // Example: bullet 3 starts at event 18, so the horizontal move is event 20 and the vertical move
  // is event 21.
  const auto first = static_cast<Json::ArrayIndex>(bullet * kEventsPerBullet);
  // A missing or refused event leaves its fields at their zero defaults; only a "down" action sets
  // the direction.
  if (const std::optional<MacroEvent> h = EventAt(document, first + 2)) {
    b.left = h->down;
    b.x = h->button;
  }
  if (const std::optional<MacroEvent> v = EventAt(document, first + 3)) {
    b.up = v->down;
    b.y = v->button;
    b.delay = v->delay;
  }
  return b;
}

void WriteBullet(Json::Value& document, int bullet, const RecoilBullet& values) {
  if (bullet < 0 || bullet >= kBulletCount) return;
  JsonEnsureObject(document);
  Json::Value& events = JsonEnsureArray(document["Events"]);
  const auto first = static_cast<Json::ArrayIndex>(bullet * kEventsPerBullet);
  bool clamped = false;
  // Out-of-range values are clamped silently here; the flag is not reported.
  const int x = Bounded(values.x, kMaxRecoilDistance, &clamped);
  const int y = Bounded(values.y, kMaxRecoilDistance, &clamped);
  const int delay = Bounded(values.delay, kMaxRecoilDelay, &clamped);
  const char* horizontal = values.left ? "down" : "up";
  const char* vertical = values.up ? "down" : "up";
  // Growing the array by its last element leaves the skipped ones null.
  const Json::Value six[kEventsPerBullet] = {
      EventJson("down", 1, 10, kMacroMouseButton), EventJson("up", 1, 0, kMacroMouseButton),
      EventJson(horizontal, x, 5, kMacroMoveX),    EventJson(vertical, y, delay, kMacroMoveY),
      EventJson(horizontal, 0, 0, kMacroMoveX),    EventJson(vertical, 0, 0, kMacroMoveY)};
  // Example: bullet 2 on an empty array fills events 12..17 and leaves 0..11 null.
  for (Json::ArrayIndex i = 0; i < kEventsPerBullet; ++i) events[first + i] = six[i];
}

// Examples: "-5" gives 0, and "70000" with highest 65535 gives 65535.
int ParseBoundedDecimal(const std::string& text, int highest) {
  bool clamped = false;
  return Bounded(ParseDecimal(text), highest, &clamped);
}

std::vector<uint8_t> BuildRecoilImage(
    const std::array<std::vector<std::optional<MacroEvent>>, kGunCount>& guns) {
  // The 16-byte header plus one 2-byte offset per gun.
  size_t total = kRecoilHeaderSize + 2 * kGunCount;
  for (const auto& gun : guns) {
    // Each gun adds a 4-byte record header and 4 bytes per used event. Example: guns of 180, 0, 0
    // and 0 events give 24 + 724 + 4 + 4 + 4 = 760 bytes.
    total += kRecoilGunRecordHeader + kMacroEventSize * std::min(gun.size(), kGunEventCount);
  }
  // The buffer is zero-filled, so reserved bytes and empty event slots stay zero without further
  // writes.
  std::vector<uint8_t> image(total, 0);
  PutU16(image, 0, kImageMagic);
  PutU16(image, 2, total);
  PutU16(image, 4, kGunCount);
  // Gun records start right after the offset table and follow one another in gun order.
  size_t at = kRecoilHeaderSize + 2 * kGunCount;
  for (size_t g = 0; g < guns.size(); ++g) {
    // Each offset counts from the start of the image.
    PutU16(image, kRecoilHeaderSize + 2 * g, at);
    const size_t count = std::min(guns[g].size(), kGunEventCount);
    PutU16(image, at, count);
    at += kRecoilGunRecordHeader;
    for (size_t i = 0; i < count; ++i, at += kMacroEventSize) {
      // An empty slot (a null or refused event) keeps its four zero bytes.
      if (guns[g][i]) EncodeMacroEvent(*guns[g][i], &image[at]);
    }
  }
  return image;
}

}  // namespace qv
