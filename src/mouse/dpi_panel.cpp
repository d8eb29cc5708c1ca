/*
 * Turns the DPI panel's control events into changes of the mouse device's stage list and packed
 * settings words, and shows the results through the view. Each handler reads the device's current
 * list or words, changes one stage or field, hands the copy back, and then either commits (profile
 * saved, settings record written) or only saves the profile. ShowSlider and ShowEnabled keep each
 * row's look in step with the profile's active stage, and both end with GuardLastEnabled so its
 * rule wins over their own availability changes.
 */
#include "mouse/dpi_panel.h"

#include <algorithm>

#include "devices/mouse_device.h"
#include "mouse/dpi_conversion.h"
#include "platform/trace.h"

namespace qv {

namespace {

constexpr int kStages = static_cast<int>(kMouseStageCount);

bool IsStage(int stage) {
  return stage >= 0 && stage < kStages;
}

// Values outside a 16-bit field saturate: -5 stores 0, 70000 stores 65535.
uint16_t Clamp16(int value) {
  return static_cast<uint16_t>(std::clamp(value, 0, 0xFFFF));
}

// A stage's DPI as the panel sets it. The mouse reads a DPI for each axis; unless the stage keeps
// them apart ("StageXY" set, which the panel does not offer), both follow the one value shown,
// so that the pointer does not move faster one way than the other.
void SetPosition(DpiStage& stage, int position) {
  stage.dpiX = Clamp16(position);
  if (stage.xy == 0) stage.dpiY = stage.dpiX;
}

}  // namespace

// Each 32-bit word holds two fields, the first in its low half: word 0 of 0x000A01F4 unpacks to
// double-click time 500 and speed 10.
MouseSettingsFields UnpackMouseSettings(const std::array<uint32_t, 3>& w) {
  MouseSettingsFields f;
  f.doubleClickTime = static_cast<uint16_t>(w[0] & 0xFFFF);
  f.mouseSpeed = static_cast<uint16_t>(w[0] >> 16);
  f.pointerPrecision = static_cast<uint16_t>(w[1] & 0xFFFF);
  f.scrollPage = static_cast<uint16_t>(w[1] >> 16);
  f.wheelLines = static_cast<uint16_t>(w[2] & 0xFFFF);
  f.reportStage = static_cast<uint16_t>(w[2] >> 16);
  return f;
}

std::array<uint32_t, 3> PackMouseSettings(const MouseSettingsFields& f) {
  return {f.doubleClickTime | (uint32_t{f.mouseSpeed} << 16),
          f.pointerPrecision | (uint32_t{f.scrollPage} << 16),
          f.wheelLines | (uint32_t{f.reportStage} << 16)};
}

DpiPanel::DpiPanel(CKestravaMouseDevice& mouse, DpiPanelView& view) : mouse_(mouse), view_(view) {}

void DpiPanel::SetRanges(const DpiConversionValues& values) {
  view_.SetDpiRanges(values.highest, MaxDpi(values));
}

void DpiPanel::ShowSlider(int stage, int position) {
  if (!IsStage(stage)) return;
  const DpiConversionValues values = mouse_.GetDpiConversion();
  view_.ShowSliderPosition(stage, position);
  // The active stage's enable check is made unavailable, so the stage in use cannot be switched
  // off.
  const bool active = mouse_.GetProfile().ActiveDpiStage() == stage;
  view_.ShowActiveLook(stage, active);
  view_.SetEnableAvailable(stage, !active);
  view_.ShowSelected(stage, active);
  view_.ShowEditText(stage, std::to_string(SliderToDpi(values, position)));
  // Runs last because the line above may have made the only enabled stage's check available again.
  GuardLastEnabled();
}

void DpiPanel::ShowEnabled(int stage, bool on) {
  view_.ShowStageEnabled(stage, on);
  const int active = mouse_.GetProfile().ActiveDpiStage();
  // Every row but the active one gets its enable check back before the guard takes the last
  // enabled one away again.
  for (int i = 0; i < kStages; ++i) view_.SetEnableAvailable(i, i != active);
  GuardLastEnabled();
}

void DpiPanel::GuardLastEnabled() {
  int enabled = 0;
  int last = -1;
  for (int i = 0; i < kStages; ++i) {
    if (view_.StageEnabled(i)) {
      ++enabled;
      last = i;
    }
  }
  // The mouse needs a stage to switch to: the last one enabled cannot be switched off.
  if (enabled == 1) view_.SetEnableAvailable(last, false);
}

void DpiPanel::Refresh() {
  const std::vector<DpiStage>& stages = mouse_.StageList();
  // Only rows present both in the panel and in the device's list are drawn; the others keep what
  // they showed.
  for (int i = 0; i < kStages && i < static_cast<int>(stages.size()); ++i) {
    const DpiStage& s = stages[static_cast<size_t>(i)];
    view_.ShowStageEnabled(i, s.active != 0);
    ShowSlider(i, s.dpiX);
    view_.ShowStageColor(i,
                         0xFF000000u | (uint32_t{s.red} << 16) | (uint32_t{s.green} << 8) | s.blue);
  }
  GuardLastEnabled();
  const MouseSettingsFields f = UnpackMouseSettings(mouse_.SettingsWords());
  // A stored report stage above 4 has no option and shows as option 0.
  view_.ShowPollingOption(f.reportStage <= 4 ? f.reportStage : 0);
  // Shown too, so that the controls never contradict the profile they write to.
  view_.ShowPointer(f.mouseSpeed, f.pointerPrecision != 0, f.wheelLines, f.scrollPage != 0,
                    f.doubleClickTime);
}

void DpiPanel::SetStagePosition(int stage, int position) {
  std::vector<DpiStage> stages = mouse_.StageList();
  // A list too short for the stage is grown with default stages so the index is valid; the whole
  // list is then handed back.
  if (stages.size() < static_cast<size_t>(stage) + 1) stages.resize(static_cast<size_t>(stage) + 1);
  SetPosition(stages[static_cast<size_t>(stage)], position);
  mouse_.SetStageList(stages);
}

void DpiPanel::Commit() {
  mouse_.SaveProfile();
  // A result of 1 counts as written; any other value is only traced, and the profile stays saved
  // either way.
  const int result = mouse_.WriteSettings(0, 0);
  if (result != 1) Trace("mouse: settings record not written: %d\n", result);
}

void DpiPanel::SelectStage(int stage) {
  if (!IsStage(stage)) return;
  // The active stage is set first so that ShowSlider below draws the new and the old active rows
  // in their right looks.
  mouse_.GetProfile().SetActiveDpiStage(stage);
  std::vector<DpiStage> stages = mouse_.StageList();
  if (stages.size() < kMouseStageCount) stages.resize(kMouseStageCount);
  for (int i = 0; i < kStages; ++i) {
    const int v = view_.SliderPosition(i);
    ShowSlider(i, v);
    // Every slider's current position is written back, so the commit sends every row as shown, not
    // only the selected one.
    SetPosition(stages[static_cast<size_t>(i)], v);
  }
  mouse_.SetStageList(stages);
  Commit();
}

void DpiPanel::EnableStage(int stage, bool on) {
  if (!IsStage(stage)) return;
  // The view is updated before the list so that GuardLastEnabled counts the check's new state.
  ShowEnabled(stage, on);
  std::vector<DpiStage> stages = mouse_.StageList();
  if (stages.size() < static_cast<size_t>(stage) + 1) stages.resize(static_cast<size_t>(stage) + 1);
  stages[static_cast<size_t>(stage)].active = on ? 1 : 0;
  mouse_.SetStageList(stages);
  Commit();
}

void DpiPanel::SliderMoved(int stage) {
  if (IsStage(stage)) ShowSlider(stage, view_.SliderPosition(stage));
}

void DpiPanel::StoreSlider(int stage) {
  if (!IsStage(stage)) return;
  const int v = view_.SliderPosition(stage);
  ShowSlider(stage, v);
  SetStagePosition(stage, v);
  Commit();
}

void DpiPanel::StoreEdit(int stage) {
  if (!IsStage(stage)) return;
  // The typed DPI becomes a position on the step grid, so the edit snaps: 1234 with step 50 and
  // lowest 100 is position 22, shown as 1200.
  const int v = DpiTextToSlider(mouse_.GetDpiConversion(), view_.EditText(stage));
  ShowSlider(stage, v);
  SetStagePosition(stage, v);
  Commit();
}

void DpiPanel::StoreColor(int stage, uint32_t argb) {
  if (!IsStage(stage)) return;
  view_.ShowStageColor(stage, argb);
  std::vector<DpiStage> stages = mouse_.StageList();
  if (stages.size() < static_cast<size_t>(stage) + 1) stages.resize(static_cast<size_t>(stage) + 1);
  DpiStage& s = stages[static_cast<size_t>(stage)];
  // Each cast keeps the low byte of its shift; the alpha byte of argb is dropped.
  s.red = static_cast<uint8_t>(argb >> 16);
  s.green = static_cast<uint8_t>(argb >> 8);
  s.blue = static_cast<uint8_t>(argb);
  mouse_.SetStageList(stages);
  Commit();
}

// write chooses between a full commit, used for polling, and a profile save alone, used for the
// pointer settings.
void DpiPanel::StoreFields(const MouseSettingsFields& f, bool write) {
  const auto w = PackMouseSettings(f);
  mouse_.SetSettingsWords(w[0], w[1], w[2]);
  if (write) {
    Commit();
  } else {
    mouse_.SaveProfile();
  }
}

void DpiPanel::StorePolling(int option) {
  // An option outside 0..4 is stored and shown as 0.
  if (option < 0 || option > 4) option = 0;
  view_.ShowPollingOption(option);
  MouseSettingsFields f = UnpackMouseSettings(mouse_.SettingsWords());
  f.reportStage = static_cast<uint16_t>(option);
  StoreFields(f, true);
}

void DpiPanel::StorePointerSpeed(int value) {
  MouseSettingsFields f = UnpackMouseSettings(mouse_.SettingsWords());
  f.mouseSpeed = Clamp16(value);
  StoreFields(f, false);
}

void DpiPanel::StorePrecision(bool on) {
  MouseSettingsFields f = UnpackMouseSettings(mouse_.SettingsWords());
  f.pointerPrecision = on ? 1 : 0;
  StoreFields(f, false);
}

void DpiPanel::StoreScrollLines(int lines) {
  MouseSettingsFields f = UnpackMouseSettings(mouse_.SettingsWords());
  // Moving the lines slider leaves page scrolling.
  f.wheelLines = Clamp16(lines);
  f.scrollPage = 0;
  view_.ShowPointer(f.mouseSpeed, f.pointerPrecision != 0, f.wheelLines, false, f.doubleClickTime);
  StoreFields(f, false);
}

void DpiPanel::StoreScrollPage(bool page) {
  MouseSettingsFields f = UnpackMouseSettings(mouse_.SettingsWords());
  f.scrollPage = page ? 1 : 0;
  // The lines are taken from the view too, so the stored count follows the slider even when it was
  // never stored on its own.
  f.wheelLines = Clamp16(view_.ScrollLines());
  StoreFields(f, false);
}

void DpiPanel::StoreDoubleClick(int value) {
  MouseSettingsFields f = UnpackMouseSettings(mouse_.SettingsWords());
  f.doubleClickTime = Clamp16(value);
  StoreFields(f, false);
}

}  // namespace qv
