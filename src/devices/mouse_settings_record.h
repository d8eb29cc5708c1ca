// The mouse's settings record: one slot of 128 bytes in the device's settings area (slot k at
// offset 128 × k; byte 0 of the area is the active slot number). The host writes the first 66
// bytes of slot 0 and reads 71. Multi-byte values little-endian.
//
// Record bytes: 0 first byte, 1 light mode code, 2 brightness, 3 4 − speed, 4 direction,
// 5 multi-colour, 6..8 red green blue, 9..10 zero, 11 polling rate option, 12 active DPI stage,
// 13 zero, 14 + 9i stage i (active, XY, DPI X, DPI Y, red, green, blue), 59 third argument,
// 60..61 screen width, 62..63 screen height, 64..65 the selected correction (min square, pixel
// threshold).
//
// Pure functions; callable from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "profiles/profile_records.h"

namespace qv {

inline constexpr size_t kMouseSettingsReadSize = 71;
inline constexpr size_t kMouseSettingsWriteSize = 66;
inline constexpr size_t kMouseSettingsSlotStride = 128;
inline constexpr size_t kMouseStageCount = 5;
using MouseSettingsRecord = std::array<uint8_t, kMouseSettingsReadSize>;

// What the record is built from: the profile's values and the arguments of WriteSettings.
struct MouseSettingsInput {
  LightSettings light;
  std::array<uint32_t, 3> words{};  // the packed mouse settings; the report stage is the high
                                    // half of the third
  int activeStage = 0;
  std::vector<DpiStage> stages;
  std::vector<CorrectionEntry> corrections;
  uint8_t firstByte = 0;
  uint8_t third = 1;
  uint16_t screenWidth = 0;
  uint16_t screenHeight = 0;
};

MouseSettingsRecord EncodeMouseSettingsRecord(const MouseSettingsInput& input,
                                              const std::vector<int>& modeList);

struct DecodedMouseSettings {
  LightSettings light;  // from `current`, with the values the record carries back
  int activeStage = 0;  // 0..kMouseStageCount-1; a value outside keeps the current one
};

// "Fx" is not taken back. Levels are clamped to 0..4.
DecodedMouseSettings DecodeMouseSettingsRecord(const MouseSettingsRecord& record,
                                               const std::vector<int>& modeList,
                                               const LightSettings& current, int currentStage);

// The DPI conversion values of the mouse's device information (bytes 9..15).
struct DpiConversionValues {
  uint16_t sensor = 0;
  uint8_t step = 0;
  uint16_t highest = 0;  // highest slider position
  uint16_t lowest = 0;   // lowest DPI
};
DpiConversionValues DpiConversionOf(const std::array<uint8_t, 34>& deviceInfo);

}  // namespace qv
