/*
 * Converts key functions between the three-byte form, the 24-bit profile integer, the per-kind
 * editor fields and the device key map. Profile and map input is checked: an unknown kind, an
 * out-of-range value or a position past the end gives nullopt, a fallback, or false.
 * BuildKeyFunction turns the panel's CategoryInputs into a code, going through the per-kind
 * builders, whose *Fields counterparts read a code back into fields. DeviceKeyEntryEncoder keeps
 * state across calls: its macro order grows as slots are encoded, so one encoder must see every
 * slot of an image before MacroOrder() is used.
 */
#include "keys/key_function.h"

#include <algorithm>

#include "keys/key_code_tables.h"

namespace qv {

namespace {

constexpr uint8_t kSecondDirectionBit = 0x80;
constexpr uint8_t kCountMask = 0x7F;
constexpr int64_t kMaxProfileCode = 0xFFFFFF;

// Delay goes in the high nibble and speed in the low nibble, each masked to 4 bits. Delay 3 with
// speed 5 gives 0x35, and a delay of 17 keeps only 1.
uint8_t MotionByte(const MotionFields& f) {
  return static_cast<uint8_t>(((f.delay & 0x0F) << 4) | (f.speed & 0x0F));
}

KeyFunction RowFunction(std::span<const CodeRow> table, int row, const KeyFunction& current) {
  // A row outside the table, including -1 for no selection, leaves the code as it was.
  if (row < 0 || static_cast<size_t>(row) >= table.size()) return current;
  return table[static_cast<size_t>(row)].function;
}

}  // namespace

bool IsKnownKind(uint8_t kind) {
  switch (kind) {
    case kKindNone:
    case kKindMouseButton:
    case kKindMouseSwing:
    case kKindMouseWheel:
    case kKindDpi:
    case kKindFire:
    case kKindMouseFactory:
    case kKindKey:
    case kKindConsumer:
    case kKindSystem:
    case kKindMacroEndMode:
    case kKindMacroRepeat:
    case kKindGunKey:
    case kKindSpecialKey:
    case kKindShortcut:
    case kKindMKey:
      return true;
    default:
      return false;
  }
}

bool IsMacroCode(const KeyFunction& code) {
  return IsMacroKind(code.kind);
}

std::optional<KeyFunction> KeyFunctionOfProfileCode(int64_t value) {
  // Bits 24 and up must be clear. For example 0x140A02 splits into kind 0x14, first 0x0A and
  // second 0x02, and it is then kept only if the kind is known.
  if (value < 0 || value > kMaxProfileCode) return std::nullopt;
  const KeyFunction f{static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                      static_cast<uint8_t>(value)};
  if (!IsKnownKind(f.kind)) return std::nullopt;
  return f;
}

KeyFunction KeyFunctionOfProfileCode(int64_t value, const KeyFunction& fallback) {
  return KeyFunctionOfProfileCode(value).value_or(fallback);
}

KeyAssignment KeyAssignmentOfProfileCodes(uint16_t slot, std::optional<int64_t> assignment,
                                          std::optional<int64_t> defaultAssignment) {
  // The default is resolved first, because an unusable current code falls back to it. Both read as
  // none when absent.
  const KeyFunction def =
      defaultAssignment ? KeyFunctionOfProfileCode(*defaultAssignment, kNoFunction) : kNoFunction;
  const KeyFunction current = assignment ? KeyFunctionOfProfileCode(*assignment, def) : def;
  KeyAssignment a;
  a.keyIndex = slot;
  a.kind = current.kind;
  a.first = current.first;
  a.second = current.second;
  // The default always belongs to the same slot as the current code.
  a.defaultKeyIndex = slot;
  a.defaultKind = def.kind;
  a.defaultFirst = def.first;
  a.defaultSecond = def.second;
  return a;
}

std::optional<KeyCategory> ClassifyKeyFunction(const KeyFunction& code,
                                               const KeyFunction& defaultCode) {
  // Equality with the key's default wins over the kind. Special key, M-key, mouse factory and
  // unknown kinds give nullopt.
  if (code == defaultCode) return KeyCategory::kDefault;
  switch (code.kind) {
    case kKindNone:
      return KeyCategory::kDefault;
    case kKindMouseButton:
      return KeyCategory::kMouseButton;
    case kKindMouseSwing:
      return KeyCategory::kMouseSwing;
    case kKindMouseWheel:
      return KeyCategory::kMouseWheel;
    case kKindDpi:
      return KeyCategory::kDpi;
    case kKindFire:
      return KeyCategory::kFire;
    case kKindKey:
      // The key editor combines the left-hand modifiers; masks with others are shortcuts.
      return (code.first & ~kLeftModifierBits) == 0 ? KeyCategory::kKeyboardKey
                                                    : KeyCategory::kCombination;
    case kKindConsumer:
      return KeyCategory::kMedia;
    case kKindSystem:
      return KeyCategory::kSystem;
    case kKindMacroEndMode:
    case kKindMacroRepeat:
      return KeyCategory::kMacro;
    case kKindGunKey:
      return KeyCategory::kGunKey;
    case kKindShortcut:
      return KeyCategory::kCombination;
    default:
      return std::nullopt;
  }
}

bool IsCategoryHiddenOnKeyboard(KeyCategory category) {
  return category == KeyCategory::kDpi || category == KeyCategory::kGunKey;
}

KeyFunction SwingFunction(const MotionFields& f) {
  // Bit 7 marks the second direction and the low 7 bits are the count, so a count above 127 loses
  // its high bit.
  const uint8_t count = f.secondDirection ? static_cast<uint8_t>(f.count | kSecondDirectionBit)
                                          : static_cast<uint8_t>(f.count & kCountMask);
  return {kKindMouseSwing, MotionByte(f), count};
}

MotionFields SwingFields(const KeyFunction& code) {
  return {static_cast<uint8_t>(code.first >> 4), static_cast<uint8_t>(code.first & 0x0F),
          static_cast<uint8_t>(code.second & kCountMask), (code.second & kSecondDirectionBit) != 0};
}

KeyFunction WheelFunction(const MotionFields& f) {
  // The second direction is the negative count as a signed byte. A count of 0 is no scroll in
  // either direction: its negative would be 0x80, the largest scroll of all.
  const uint8_t n = static_cast<uint8_t>(f.count & kCountMask);
  const uint8_t count =
      f.secondDirection && n != 0 ? static_cast<uint8_t>((128 - n) | kSecondDirectionBit) : n;
  return {kKindMouseWheel, MotionByte(f), count};
}

MotionFields WheelFields(const KeyFunction& code) {
  MotionFields f{static_cast<uint8_t>(code.first >> 4), static_cast<uint8_t>(code.first & 0x0F),
                 code.second, false};
  if (code.second & kSecondDirectionBit) {
    // A stored 0x80 reads back as 128 - 0 = 128, the one count the editor can show but not write
    // back.
    f.count = static_cast<uint8_t>(128 - (code.second & kCountMask));
    f.secondDirection = true;
  }
  return f;
}

KeyFunction FireFunction(const FireFields& f) {
  // An interval of 4 is stored as 10. FireFieldsOf does not raise it, so a stored code below the
  // minimum reads back as stored.
  return {kKindFire, std::max(f.interval, kMinFireInterval), f.count};
}

FireFields FireFieldsOf(const KeyFunction& code) {
  return {code.first, code.second};
}

KeyFunction KeyboardFunction(const KeyboardFields& f) {
  // Modifier 0x13 keeps only 0x03, because bit 0x10 is outside the left-hand mask.
  return {kKindKey, static_cast<uint8_t>(f.modifiers & kLeftModifierBits), f.usage};
}

KeyboardFields KeyboardFieldsOf(const KeyFunction& code) {
  // A mask with any bit outside 0x0F, for example 0x13, shows no modifier at all, but the usage is
  // kept.
  const bool left = (code.first & ~kLeftModifierBits) == 0;
  return {left ? code.first : uint8_t{0}, code.second};
}

std::optional<KeyFunction> MacroFunction(int macroIndex, size_t macroCount, int endModeItem,
                                         uint8_t repeatCount) {
  // The index must fit in p1 and name an existing macro. With 3 macros, index 3 gives nullopt.
  if (macroIndex < 0 || macroIndex > 0xFF || static_cast<size_t>(macroIndex) >= macroCount) {
    return std::nullopt;
  }
  const auto index = static_cast<uint8_t>(macroIndex);
  if (endModeItem == kMacroRepeatItem) return KeyFunction{kKindMacroRepeat, index, repeatCount};
  const bool endMode = endModeItem >= 0 && endModeItem < kMacroRepeatItem;
  // Any other item, including -1 for nothing chosen, is stored as end mode 0.
  return KeyFunction{kKindMacroEndMode, index, static_cast<uint8_t>(endMode ? endModeItem : 0)};
}

MacroFields MacroFieldsOf(const KeyFunction& code) {
  // For the end-mode kind p2 is the end-mode item and the repeat count is 0.
  if (code.kind == kKindMacroRepeat) return {code.first, kMacroRepeatItem, code.second};
  return {code.first, code.second, 0};
}

uint8_t EditFieldByte(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  // Only blanks and tabs are skipped. Any character after the sign that is not a digit ends the
  // number, so " +7x" gives 7.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Only the low byte is kept, so the digits are reduced as they come and never overflow.
  unsigned value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = (value * 10 + static_cast<unsigned>(text[i] - '0')) & 0xFF;
  }
  // The negative is taken modulo 256, so "-1" gives 255 and "-0" gives 0.
  return static_cast<uint8_t>(negative ? (256 - value) & 0xFF : value);
}

KeyFunction BuildKeyFunction(const CategoryInputs& in, const KeyFunction& current,
                             const KeyFunction& defaultCode, size_t macroCount) {
  // Category numbers come from the panel's item data. Anything outside 0..11 gives the default
  // code.
  if (in.category < 0 || in.category >= kKeyCategoryCount) return defaultCode;
  const auto category = static_cast<KeyCategory>(in.category);
  switch (category) {
    case KeyCategory::kMouseButton:
    case KeyCategory::kDpi:
    case KeyCategory::kMedia:
    case KeyCategory::kSystem:
    case KeyCategory::kCombination:
      return RowFunction(CategoryTable(category), in.tableRow, current);
    case KeyCategory::kMouseSwing:
      return SwingFunction(in.motion);
    case KeyCategory::kMouseWheel:
      return WheelFunction(in.motion);
    case KeyCategory::kFire:
      return FireFunction(in.fire);
    case KeyCategory::kKeyboardKey:
      return KeyboardFunction(in.keyboard);
    case KeyCategory::kMacro:
      return MacroFunction(in.macroIndex, macroCount, in.endModeItem, in.repeatCount)
          .value_or(current);
    case KeyCategory::kGunKey:
      if (in.gunKey < 0 || in.gunKey > 0xFF) return current;
      return GunKeyFunction(static_cast<uint8_t>(in.gunKey));
    case KeyCategory::kDefault:
      break;
  }
  return defaultCode;
}

std::optional<KeyFunction> ReadKeyMapEntry(std::span<const uint8_t> keyMap, size_t position) {
  // Only whole 3-byte entries count. A 10-byte map has 3 entries, so position 3 is past the end.
  if (position >= keyMap.size() / kKeyMapEntrySize) return std::nullopt;
  const size_t at = position * kKeyMapEntrySize;
  return KeyFunction{keyMap[at], keyMap[at + 1], keyMap[at + 2]};
}

bool WriteKeyMapEntry(std::span<uint8_t> keyMap, size_t position, const KeyFunction& entry) {
  if (position >= keyMap.size() / kKeyMapEntrySize) return false;
  const size_t at = position * kKeyMapEntrySize;
  keyMap[at] = entry.kind;
  keyMap[at + 1] = entry.first;
  keyMap[at + 2] = entry.second;
  return true;
}

KeyFunction DeviceKeyEntryEncoder::Encode(const KeyAssignment& slot) {
  // The current code is tried first, then the slot's default, then none.
  if (auto sent = Sendable({slot.kind, slot.first, slot.second})) return *sent;
  if (auto sent = Sendable({slot.defaultKind, slot.defaultFirst, slot.defaultSecond})) {
    return *sent;
  }
  return kNoFunction;
}

std::optional<KeyFunction> DeviceKeyEntryEncoder::Sendable(KeyFunction code) {
  if (!IsKnownKind(code.kind)) return std::nullopt;
  // Only macro codes are rewritten. Every other known kind is sent as it is.
  if (!IsMacroCode(code)) return code;
  if (code.first >= macroCount_) return std::nullopt;
  auto at = std::find(order_.begin(), order_.end(), code.first);
  // Macros get numbered by first use. Slots using macros 5, 2, 5 send 0, 1, 0, and MacroOrder() is
  // then [5, 2].
  if (at == order_.end()) at = order_.insert(order_.end(), code.first);
  code.first = static_cast<uint8_t>(at - order_.begin());
  return code;
}

}  // namespace qv
