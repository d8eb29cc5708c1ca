/*
 * Tests how a DPI slider position and a DPI value convert into each other for a sensor described
 * by DpiConversionValues, and how typed DPI text becomes a position. Typed text snaps down to a
 * position. Input that is out of range or unreadable is pinned to the ends. A zero step or default
 * values must still keep every result inside the sensor's range.
 */
#include "mouse/dpi_conversion.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

// The simulated mouse's sensor: step 100, highest position 63, lowest DPI 200.
constexpr DpiConversionValues kKnee{0x3325, 100, 63, 200};
// A sensor without the knee: step 50, highest position 63, lowest DPI 100.
constexpr DpiConversionValues kPlain{0x3360, 50, 63, 100};

struct PositionRow {
  DpiConversionValues values;
  int position;
  int dpi;
};

class DpiPositionTable : public ::testing::TestWithParam<PositionRow> {};

TEST_P(DpiPositionTable, PositionShowsDpiAndTypedDpiStoresPosition) {
  const auto& row = GetParam();
  EXPECT_EQ(SliderToDpi(row.values, row.position), row.dpi);
  EXPECT_EQ(DpiToSlider(row.values, row.dpi), row.position);
  EXPECT_EQ(DpiTextToSlider(row.values, std::to_string(row.dpi)), row.position);
}

// kPlain adds 50 per position, so 31 gives 100 + 31 × 50 = 1650. kKnee adds 100 per position up to
// 48 (200 + 4800 = 5000), then 200 per position: 49 is 5200, 60 is 7400 and 63 is 8000.
INSTANTIATE_TEST_SUITE_P(
    Sensors, DpiPositionTable,
    ::testing::Values(PositionRow{kPlain, 0, 100}, PositionRow{kPlain, 31, 1650},
                      PositionRow{kPlain, 63, 3250}, PositionRow{kKnee, 0, 200},
                      PositionRow{kKnee, 48, 5000}, PositionRow{kKnee, 49, 5200},
                      PositionRow{kKnee, 60, 7400}, PositionRow{kKnee, 63, 8000}));

// The third sensor has a highest position of 40, so the round trip is also checked with a top
// other than 63.
TEST(DpiConversion, EveryPositionComesBackFromItsDpi) {
  for (const auto& values : {kKnee, kPlain, DpiConversionValues{0x3325, 50, 40, 100}}) {
    for (int p = 0; p <= values.highest; ++p)
      EXPECT_EQ(DpiToSlider(values, SliderToDpi(values, p)), p) << "position " << p;
  }
}

// Text that falls between grid values goes down: 1675 on kPlain is (1675 − 100) / 50 = 31.5, so
// 31, and 7399 on kKnee is just below 7400, so 59. Trailing text is ignored: 800dpi gives (800 −
// 200) / 100 = 6. Empty, blank, non-numeric, negative and below-lowest text give 0, and anything
// above 8000 gives 63.
TEST(DpiConversion, TypedValuesSnapDownToTheStepGrid) {
  struct Row {
    DpiConversionValues values;
    const char* text;
    int position;
  };
  for (const auto& row :
       {Row{kPlain, "1675", 31}, Row{kKnee, "7399", 59}, Row{kKnee, "5199", 48}, Row{kKnee, "", 0},
        Row{kKnee, "  ", 0}, Row{kKnee, "abc", 0}, Row{kKnee, "150", 0}, Row{kKnee, "-400", 0},
        Row{kKnee, "800dpi", 6}, Row{kKnee, "99999", 63}, Row{kKnee, "99999999999999999999", 63},
        Row{kKnee, "-99999999999999999999", 0}})
    EXPECT_EQ(DpiTextToSlider(row.values, row.text), row.position) << "\"" << row.text << "\"";
}

// Positions outside 0 to highest are pinned. MaxDpi equals the DPI at the highest position.
TEST(DpiConversion, OutOfRangeValuesStayWithinTheDevice) {
  EXPECT_EQ(SliderToDpi(kKnee, -5), 200);
  EXPECT_EQ(SliderToDpi(kKnee, 500), 8000);
  EXPECT_EQ(MaxDpi(kKnee), 8000);
  EXPECT_EQ(MaxDpi(kPlain), 3250);
}

TEST(DpiConversion, ZeroStepOrMissingInformationGivesTheLowestValues) {
  for (const auto& values : {DpiConversionValues{0x3325, 0, 63, 200},
                             DpiConversionValues{0x3360, 0, 63, 100}, DpiConversionValues{}}) {
    EXPECT_EQ(DpiTextToSlider(values, "7400"), 0);
    EXPECT_EQ(DpiToSlider(values, 0), 0);
    EXPECT_GE(SliderToDpi(values, 0), values.lowest);
    EXPECT_LE(SliderToDpi(values, 63), MaxDpi(values));
  }
}

}  // namespace
}  // namespace qv
