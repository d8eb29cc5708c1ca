// The mouse's pure pieces: key positions from a key map, the settings record both ways, the
// power report and the macro memory's fit rule.
#include <gtest/gtest.h>

#include "devices/mouse_device.h"
#include "devices/power_report.h"
#include "macros/macro_image.h"

namespace qv {
namespace {

std::vector<uint8_t> MapOf(const std::vector<KeyFunction>& positions) {
  std::vector<uint8_t> map;
  for (const KeyFunction& f : positions) map.insert(map.end(), {f.kind, f.first, f.second});
  return map;
}

TEST(MouseKeyPositionsTest, FirstMatchingPositionWithinTheReportedCount) {
  const auto& t = MouseKeyTable();
  const KeyFunction none{};
  // Right button twice (the first counts), the left button beyond the reported count.
  const std::vector<uint8_t> map =
      MapOf({none, t[1].function, t[2].function, t[1].function, t[0].function});
  const MouseKeyPositions p = BuildMouseKeyPositions(map, 4);
  EXPECT_EQ(p[1], 1);
  EXPECT_EQ(p[2], 2);
  EXPECT_EQ(p[0], kMouseNoPosition);
  EXPECT_EQ(BuildMouseKeyPositions(map, 5)[0], 4);
  // A count larger than the map reads only the map.
  EXPECT_EQ(BuildMouseKeyPositions(map, 200)[0], 4);
  EXPECT_EQ(BuildMouseKeyPositions({}, 11)[0], kMouseNoPosition);
}

TEST(MouseSettingsRecordTest, EncodeFillsEveryFieldFromTheProfileAndTheArguments) {
  MouseSettingsInput in;
  in.light.selectItem = 12;  // no mouse mode: written as mode 0's code
  in.light.light = 3;
  in.light.speed = 1;
  in.light.fx = 1;
  in.light.multiColor = 1;
  in.light.red = 0x10;
  in.light.green = 0x20;
  in.light.blue = 0x30;
  in.words = {0, 0, (2u << 16) | 3u};  // report stage 2, wheel lines 3
  in.activeStage = 1;
  in.stages = {{1, 0, 7, 8, 0xFF, 0, 0}, {0, 1, 0x123, 0x456, 0, 0xFF, 0}};
  in.corrections = {{5, 6, 0, "Off"}, {9, 10, 1, "On"}};
  in.third = 1;
  in.screenWidth = 1920;
  in.screenHeight = 1080;
  const MouseSettingsRecord r = EncodeMouseSettingsRecord(in, {7, 8, 9});
  EXPECT_EQ(r[1], 7);
  EXPECT_EQ(r[2], 3);
  EXPECT_EQ(r[3], 3);
  EXPECT_EQ(r[4], 1);
  EXPECT_EQ(r[5], 1);
  EXPECT_EQ((std::vector<uint8_t>(r.begin() + 6, r.begin() + 9)),
            (std::vector<uint8_t>{0x10, 0x20, 0x30}));
  EXPECT_EQ(r[11], 2);
  EXPECT_EQ(r[12], 1);
  EXPECT_EQ((std::vector<uint8_t>(r.begin() + 14, r.begin() + 32)),
            (std::vector<uint8_t>{1, 0, 7, 0, 8, 0, 0xFF, 0, 0,  //
                                  0, 1, 0x23, 0x01, 0x56, 0x04, 0, 0xFF, 0}));
  EXPECT_EQ(r[32], 0) << "stages missing from the list are zero";
  EXPECT_EQ(r[59], 1);
  EXPECT_EQ((std::vector<uint8_t>(r.begin() + 60, r.begin() + 66)),
            (std::vector<uint8_t>{0x80, 0x07, 0x38, 0x04, 10, 9}));
}

TEST(MouseSettingsRecordTest, DecodeTakesBackOnlyWhatTheRecordCarriesWithinBounds) {
  MouseSettingsRecord r{};
  r[1] = 9;    // code at position 2
  r[2] = 200;  // brightness beyond the levels
  r[3] = 9;    // 4 - speed beyond the levels
  r[4] = 1;    // direction: not taken back
  r[5] = 1;
  r[8] = 0x44;
  r[12] = 7;  // no such stage
  LightSettings current;
  current.fx = 0;
  current.zzccLedMode = 5;
  const DecodedMouseSettings d = DecodeMouseSettingsRecord(r, {7, 8, 9}, current, 3);
  EXPECT_EQ(d.light.selectItem, 2);
  EXPECT_EQ(d.light.light, 4);
  EXPECT_EQ(d.light.speed, 0);
  EXPECT_EQ(d.light.fx, 0);
  EXPECT_EQ(d.light.multiColor, 1);
  EXPECT_EQ(d.light.blue, 0x44);
  EXPECT_EQ(d.light.zzccLedMode, 5);
  EXPECT_EQ(d.activeStage, 3);
  r[12] = 4;
  EXPECT_EQ(DecodeMouseSettingsRecord(r, {}, current, 3).activeStage, 4);
}

TEST(PowerReportTest, LevelChargingPhoneAndConnection) {
  const uint8_t full[] = {150, 2, 9, 1, 0, 0};
  const PowerReport a = DecodePowerReport(full, sizeof full);
  EXPECT_EQ(a.level, 100);
  EXPECT_EQ(a.charging, 2);
  EXPECT_EQ(a.phone, 0);
  EXPECT_TRUE(a.wireless);
  const uint8_t shortReport[] = {37};
  const PowerReport b = DecodePowerReport(shortReport, sizeof shortReport);
  EXPECT_EQ(b.level, 37);
  EXPECT_FALSE(b.wireless);
  EXPECT_EQ(DecodePowerReport(nullptr, 6).level, 0);
}

TEST(MacroFitTest, TheMouseTakesAnImageAsLargeAsItsMemory) {
  struct Case {
    size_t total, capacity;
    int inclusive, exclusive;
  };
  for (const Case c : {Case{256, 256, 0, 1}, Case{257, 256, 1, 1}, Case{258, 256, 1, 1},
                       Case{272, 256, 4, 5}, Case{100, 256, 0, 0}}) {
    EXPECT_EQ(MacroOverflowInclusive(c.total, c.capacity), c.inclusive) << c.total;
    EXPECT_EQ(MacroOverflow(c.total, c.capacity), c.exclusive) << c.total;
  }
}

}  // namespace
}  // namespace qv
