/*
 * Drives a DpiPanel against a mouse device object and a fake view whose controls are plain arrays
 * for five stages. The panel reads slider positions and edit texts from the view and writes stage
 * entries and packed settings words to the mouse. It also tells the view which stages may be
 * switched on or off. The tests cover keeping one stage enabled, Y following X, a typed DPI
 * without device information, and pointer settings changing only their own packed field.
 */
#include "mouse/dpi_panel.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "devices/mouse_device.h"

namespace qv {
namespace {

// The panel's controls as plain values.
class FakeView : public DpiPanelView {
 public:
  void SetDpiRanges(int, int) override {}
  // Indexed by stage from 0 to 4; the arrays below hold what the panel last showed or will read.
  int SliderPosition(int s) const override { return slider[s]; }
  void ShowSliderPosition(int s, int v) override { slider[s] = v; }
  std::string EditText(int s) const override { return edit[s]; }
  void ShowEditText(int s, const std::string& t) override { edit[s] = t; }
  void ShowActiveLook(int, bool) override {}
  void ShowStageEnabled(int s, bool on) override { enabled[s] = on; }
  bool StageEnabled(int s) const override { return enabled[s]; }
  // Records whether the panel allows the stage's enable control to be used.
  void SetEnableAvailable(int s, bool a) override { available[s] = a; }
  void ShowSelected(int, bool) override {}
  void ShowStageColor(int, uint32_t) override {}
  uint32_t StageColor(int) const override { return 0; }
  void ShowPollingOption(int) override {}
  // Keeps only the scroll lines and the page flag, the two values the pointer-settings test
  // checks.
  void ShowPointer(int, bool, int lines, bool p, int) override {
    scrollLines = lines;
    page = p;
  }
  int ScrollLines() const override { return scrollLines; }

  std::array<int, 5> slider{};
  std::array<std::string, 5> edit{};
  // All stages start enabled and switchable, with three scroll lines.
  std::array<bool, 5> enabled{true, true, true, true, true};
  std::array<bool, 5> available{true, true, true, true, true};
  int scrollLines = 3;
  bool page = false;
};

class DpiPanelTest : public ::testing::Test {
 protected:
  CKestravaMouseDevice mouse_;
  FakeView view_;
  DpiPanel panel_{mouse_, view_};
};

// Stage 4 is selected. Disabling stages 0 to 2 leaves 3 and 4 enabled, so stage 3 may still be
// switched. Once 3 is off, stage 4 is the only enabled stage and its control is locked. Enabling 0
// again does not unlock 4, because 4 is the selected stage. A disabled stage is stored with active
// 0.
TEST_F(DpiPanelTest, TheLastEnabledStageCannotBeSwitchedOff) {
  mouse_.SetStageList(std::vector<DpiStage>(5, DpiStage{1, 0, 0, 0, 0, 0, 0}));
  panel_.SelectStage(4);
  for (int s = 0; s < 3; ++s) panel_.EnableStage(s, false);
  EXPECT_TRUE(view_.available[3]);
  panel_.EnableStage(3, false);
  EXPECT_FALSE(view_.available[4]) << "the last enabled stage";
  EXPECT_TRUE(view_.available[0]) << "disabled stages can be switched on again";
  EXPECT_EQ(mouse_.StageList()[3].active, 0);
  panel_.EnableStage(0, true);
  EXPECT_TRUE(view_.available[0]);
  EXPECT_FALSE(view_.available[4]) << "still the active stage";
}

// The mouse reads a DPI per axis: a stage that keeps one DPI for both ("StageXY" 0) has its Y
// follow every change; a stage that keeps them apart keeps its own Y.
TEST_F(DpiPanelTest, TheYDpiFollowsTheXDpiUnlessTheStageKeepsThemApart) {
  const struct {
    const char* change;
    uint8_t xy;
    uint16_t dpiY;
  } cases[] = {
      {"slider", 0, 40}, {"slider", 1, 9}, {"select", 0, 40},
      {"select", 1, 9},  {"edit", 0, 0},   {"edit", 1, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.change) + " xy " + std::to_string(c.xy));
    // Every stage starts with both axes at 9 and only stage 2's slider is moved to 40, so a 40 in
    // dpiY can only come from the X change.
    mouse_.SetStageList(std::vector<DpiStage>(5, DpiStage{1, c.xy, 9, 9, 0, 0, 0}));
    view_.slider.fill(9);
    view_.slider[2] = 40;
    view_.edit[2] = "";  // without device information every typed DPI is position 0
    const std::string change = c.change;
    // Selecting a stage stores its slider too, which is why select gives the same results as
    // slider. The values stored are slider positions, not DPIs.
    if (change == "slider") panel_.StoreSlider(2);
    if (change == "select") panel_.SelectStage(2);
    if (change == "edit") panel_.StoreEdit(2);
    const DpiStage& stage = mouse_.StageList()[2];
    EXPECT_EQ(stage.dpiX, change == "edit" ? 0 : 40);
    EXPECT_EQ(stage.dpiY, c.dpiY);
    EXPECT_EQ(stage.xy, c.xy) << "the flag itself is the mouse's";
    EXPECT_EQ(mouse_.GetProfile().DpiStages()[2].dpiY, c.dpiY) << "the profile has it too";
  }
}

TEST_F(DpiPanelTest, WithoutDeviceInformationATypedDpiStoresPositionZero) {
  // No connection read: every conversion value is zero, the step included.
  view_.edit[2] = "7400";
  panel_.StoreEdit(2);
  ASSERT_EQ(mouse_.StageList().size(), 3u) << "the list grows to the changed stage";
  EXPECT_EQ(mouse_.StageList()[2].dpiX, 0);
  EXPECT_EQ(view_.edit[2], "0");
}

TEST_F(DpiPanelTest, PointerSettingsKeepTheOtherPackedFields) {
  // The same six values are packed three times, and each call supplies one of the three words.
  mouse_.SetSettingsWords(PackMouseSettings({500, 10, 1, 1, 3, 2})[0],
                          PackMouseSettings({500, 10, 1, 1, 3, 2})[1],
                          PackMouseSettings({500, 10, 1, 1, 3, 2})[2]);
  panel_.StoreScrollLines(7);
  MouseSettingsFields f = UnpackMouseSettings(mouse_.SettingsWords());
  EXPECT_EQ(f.wheelLines, 7);
  EXPECT_EQ(f.scrollPage, 0) << "moving the lines slider leaves page scrolling";
  EXPECT_FALSE(view_.page);
  panel_.StorePointerSpeed(15);
  panel_.StoreDoubleClick(700);
  f = UnpackMouseSettings(mouse_.SettingsWords());
  EXPECT_EQ(f.mouseSpeed, 15);
  EXPECT_EQ(f.doubleClickTime, 700);
  // Precision and report stage keep the values packed at the start, 1 and 2.
  EXPECT_EQ(f.pointerPrecision, 1);
  EXPECT_EQ(f.reportStage, 2);
  panel_.StorePolling(9);
  EXPECT_EQ(UnpackMouseSettings(mouse_.SettingsWords()).reportStage, 0) << "out of range";
}

}  // namespace
}  // namespace qv
