// Conversion between the positions of a DPI slider and the DPI they stand for, from the
// conversion values of the mouse's device information. The mouse stores positions; the panel
// shows DPI.
//
// Both directions keep within the device's range: positions within 0..highest, DPI within
// lowest..SliderToDpi(highest). A device information that reads as nonsense (a zero step, a
// missing read) gives the lowest DPI and position 0 rather than a division by zero. DpiToSlider
// is the inverse of SliderToDpi: every position taken to DPI and back gives itself.
//
// Pure functions; callable from any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "devices/mouse_settings_record.h"

namespace qv {

// The sensor whose positions above kDpiKneePosition move in kDpiKneeStep steps.
inline constexpr uint16_t kDpiKneeSensor = 0x3325;
inline constexpr int kDpiKneePosition = 48;
inline constexpr int kDpiKneeStep = 200;

// The highest DPI the device reaches (the DPI of its highest position).
int MaxDpi(const DpiConversionValues& values);
// The DPI of slider position `position` (clamped to 0..highest first).
int SliderToDpi(const DpiConversionValues& values, int position);
// The position of a DPI value, rounded down to the step grid.
int DpiToSlider(const DpiConversionValues& values, int dpi);
// The position of the text of a DPI edit: the decimal number it starts with; an empty text or
// one without digits counts as 0, a number too large for an int as the highest DPI.
int DpiTextToSlider(const DpiConversionValues& values, std::string_view text);

}  // namespace qv
