/*
 * Builds the mouse's settings record from the profile's light settings, DPI stages, settings
 * words, screen size and recoil correction, and decodes the light settings and active stage back
 * from a record read from the mouse. Brightness and speed levels are kept to 0..4, and speed is
 * stored inverted. Two-byte values are little-endian, and DpiConversionOf reads the device
 * information with the same helper.
 */
#include "devices/mouse_settings_record.h"

#include <algorithm>

#include "devices/keyboard_settings_record.h"

namespace qv {

namespace {

constexpr uint8_t kMaxLevel = 4;
// A "SelectItem" from this on names no built-in mode of the mouse and is written as mode 0.
constexpr uint8_t kMouseModePositions = 10;
constexpr size_t kStageOffset = 14;
constexpr size_t kStageSize = 9;

// Low byte first, and bits above 16 are dropped: 1600 (0x0640) becomes 0x40, 0x06.
void Put16(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v & 0xFF);
  at[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

uint16_t Get16(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

}  // namespace

MouseSettingsRecord EncodeMouseSettingsRecord(const MouseSettingsInput& in,
                                              const std::vector<int>& modeList) {
  MouseSettingsRecord r{};
  const LightSettings& l = in.light;
  r[0] = in.firstByte;
  r[1] = LightModeCode(modeList, l.selectItem >= kMouseModePositions ? 0 : l.selectItem);
  r[2] = std::min(l.light, kMaxLevel);
  // Speed is stored inverted: speed 1 becomes 3, and speed 7 is first limited to 4 and becomes 0.
  r[3] = static_cast<uint8_t>(kMaxLevel - std::min(l.speed, kMaxLevel));
  r[4] = l.fx;
  r[5] = l.multiColor;
  r[6] = l.red;
  r[7] = l.green;
  r[8] = l.blue;
  r[11] = static_cast<uint8_t>(in.words[2] >> 16);
  r[12] = static_cast<uint8_t>(in.activeStage);
  // Stage i takes the nine bytes from 14 + 9i, so stage 2 fills bytes 32 to 40; stages beyond
  // kMouseStageCount are dropped.
  for (size_t i = 0; i < kMouseStageCount && i < in.stages.size(); ++i) {
    const DpiStage& s = in.stages[i];
    uint8_t* at = r.data() + kStageOffset + kStageSize * i;
    at[0] = s.active;
    at[1] = s.xy;
    Put16(at + 2, s.dpiX);
    Put16(at + 4, s.dpiY);
    at[6] = s.red;
    at[7] = s.green;
    at[8] = s.blue;
  }
  r[59] = in.third;
  Put16(&r[60], in.screenWidth);
  Put16(&r[62], in.screenHeight);
  // Only the first selected correction is written; with none selected, bytes 64 and 65 stay zero.
  const auto selected = std::find_if(in.corrections.begin(), in.corrections.end(),
                                     [](const CorrectionEntry& c) { return c.select != 0; });
  if (selected != in.corrections.end()) {
    r[64] = selected->minSq;
    r[65] = selected->pixThresh;
  }
  return r;
}

DecodedMouseSettings DecodeMouseSettingsRecord(const MouseSettingsRecord& r,
                                               const std::vector<int>& modeList,
                                               const LightSettings& current, int currentStage) {
  DecodedMouseSettings d;
  // Fields the decoder does not read back keep their current values.
  d.light = current;
  d.light.selectItem = LightModePosition(modeList, r[1]);
  d.light.light = std::min(r[2], kMaxLevel);
  d.light.speed = static_cast<uint8_t>(kMaxLevel - std::min(r[3], kMaxLevel));
  d.light.multiColor = r[5];
  d.light.red = r[6];
  d.light.green = r[7];
  d.light.blue = r[8];
  // A stage number the mouse reports out of range keeps the current stage.
  d.activeStage = r[12] < kMouseStageCount ? r[12] : currentStage;
  return d;
}

DpiConversionValues DpiConversionOf(const std::array<uint8_t, 34>& info) {
  DpiConversionValues v;
  v.sensor = Get16(&info[9]);
  v.step = info[11];
  v.highest = Get16(&info[12]);
  v.lowest = Get16(&info[14]);
  return v;
}

}  // namespace qv
