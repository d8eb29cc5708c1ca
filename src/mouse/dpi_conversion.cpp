/*
 * Maps DPI slider positions to DPI values and back through one piecewise-linear rule, RawDpi,
 * which all three public conversions and the text parser share.
 */
#include "mouse/dpi_conversion.h"

#include <algorithm>
#include <charconv>
#include <climits>

namespace qv {

namespace {

bool HasKnee(const DpiConversionValues& v) {
  return v.sensor == kDpiKneeSensor && v.highest > kDpiKneePosition;
}

int RawDpi(const DpiConversionValues& v, int position) {
  // Past the knee each position adds kDpiKneeStep instead of step: step 50, lowest 100, position
  // 50 gives 50*48 + 2*200 + 100 = 2900.
  if (HasKnee(v) && position > kDpiKneePosition)
    return v.step * kDpiKneePosition + (position - kDpiKneePosition) * kDpiKneeStep + v.lowest;
  return position * v.step + v.lowest;
}

}  // namespace

int MaxDpi(const DpiConversionValues& v) {
  return RawDpi(v, v.highest);
}

int SliderToDpi(const DpiConversionValues& v, int position) {
  return RawDpi(v, std::clamp(position, 0, static_cast<int>(v.highest)));
}

int DpiToSlider(const DpiConversionValues& v, int dpi) {
  // A zero step puts every position on the lowest DPI: there is only position 0 to give.
  if (v.step == 0) return 0;
  // The upper bound is raised to lowest when MaxDpi falls below it, because std::clamp needs low
  // <= high.
  const int d = std::clamp(dpi, static_cast<int>(v.lowest), std::max<int>(v.lowest, MaxDpi(v)));
  const int knee = RawDpi(v, kDpiKneePosition);
  int position = 0;
  if (HasKnee(v) && d > knee)
    position = (d - knee) / kDpiKneeStep + kDpiKneePosition;
  else
    position = (d - v.lowest) / v.step;
  return std::clamp(position, 0, static_cast<int>(v.highest));
}

int DpiTextToSlider(const DpiConversionValues& v, std::string_view text) {
  const auto start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return DpiToSlider(v, 0);
  text.remove_prefix(start);
  int dpi = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), dpi);
  // Text after the digits is ignored, and text with no leading number leaves dpi at 0.
  if (error == std::errc::result_out_of_range) dpi = text.front() == '-' ? 0 : INT_MAX;
  (void)end;
  return DpiToSlider(v, dpi);
}

}  // namespace qv
