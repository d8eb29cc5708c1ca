// DpiPanel: the mouse's DPI stages, polling rate and pointer settings as the panel edits them.
// Every stage or polling change is stored in the mouse's working copies and profile, the profile
// is saved and the settings record written to the mouse; the pointer settings are stored and
// saved only (the desktop applies them, not the mouse).
//
// The panel holds no state of its own: the stage list and settings words live in the device,
// the controls' values in the view, so one may be made for each event. The view and the device
// must outlive it. Interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "devices/mouse_settings_record.h"

namespace qv {

class CKestravaMouseDevice;

// The controls of the panel; a control the skin lacks reads as 0 or empty and ignores setters.
// Setters raise no notifications.
class DpiPanelView {
 public:
  virtual ~DpiPanelView() = default;
  virtual void SetDpiRanges(int highestPosition, int highestDpi) = 0;
  virtual int SliderPosition(int stage) const = 0;
  virtual void ShowSliderPosition(int stage, int position) = 0;
  virtual std::string EditText(int stage) const = 0;
  virtual void ShowEditText(int stage, const std::string& text) = 0;
  // The active stage's row looks selected: its select check on, its enable check unavailable.
  virtual void ShowActiveLook(int stage, bool active) = 0;
  virtual void ShowStageEnabled(int stage, bool on) = 0;
  virtual bool StageEnabled(int stage) const = 0;
  virtual void SetEnableAvailable(int stage, bool available) = 0;
  virtual void ShowSelected(int stage, bool selected) = 0;
  virtual void ShowStageColor(int stage, uint32_t argb) = 0;
  virtual uint32_t StageColor(int stage) const = 0;
  virtual void ShowPollingOption(int option) = 0;
  // Pointer settings: speed, precision, scroll lines, page scrolling, double-click time.
  virtual void ShowPointer(int speed, bool precision, int scrollLines, bool page,
                           int doubleClick) = 0;
  virtual int ScrollLines() const = 0;
};

// The packed settings words, unpacked ("low half first").
struct MouseSettingsFields {
  uint16_t doubleClickTime = 0;
  uint16_t mouseSpeed = 0;
  uint16_t pointerPrecision = 0;
  uint16_t scrollPage = 0;
  uint16_t wheelLines = 0;
  uint16_t reportStage = 0;
};
MouseSettingsFields UnpackMouseSettings(const std::array<uint32_t, 3>& words);
std::array<uint32_t, 3> PackMouseSettings(const MouseSettingsFields& fields);

class DpiPanel {
 public:
  DpiPanel(CKestravaMouseDevice& mouse, DpiPanelView& view);

  // After a connection read: every row's slider and edit ranges.
  void SetRanges(const DpiConversionValues& values);
  // The profile's stages, polling option and pointer settings shown.
  void Refresh();

  // The controls' events; `stage` is the row (0..4), others are ignored.
  void SelectStage(int stage);
  void EnableStage(int stage, bool on);
  void SliderMoved(int stage);
  void StoreSlider(int stage);
  void StoreEdit(int stage);
  void StoreColor(int stage, uint32_t argb);
  void StorePolling(int option);
  void StorePointerSpeed(int value);
  void StorePrecision(bool on);
  void StoreScrollLines(int lines);
  void StoreScrollPage(bool page);
  void StoreDoubleClick(int value);

  // Shows position `position` in row `stage` with its DPI and the active stage's look.
  void ShowSlider(int stage, int position);

 private:
  void ShowEnabled(int stage, bool on);
  void GuardLastEnabled();
  void SetStagePosition(int stage, int position);
  void StoreFields(const MouseSettingsFields& fields, bool write);
  void Commit();

  CKestravaMouseDevice& mouse_;
  DpiPanelView& view_;
};

}  // namespace qv
