// CDpiControlUI ("DpiControlItem" on the mouse page): the mouse's five DPI stages (slider, DPI
// edit, enable check, select option and colour button per row), its polling rate options and
// the pointer settings. It only shows and reads values; DpiPanel turns the main window's routed
// notifications into changes of the mouse. Layout "XML\CustomControlXML\DpiControl.xml".
//
// A skin may add a second style of row, "zelik_DPI_slider_" and "zelik_DPI_edit_" i, that shows
// the stage's DPI itself (its slider runs in DPI, not in positions); it follows every change of
// its stage, and what the user sets on it is taken as a typed DPI (TakeRawDpi, then the panel's
// StoreEdit), so it snaps to the mouse's steps as the edit does. The standard row stays the one
// the panel reads positions from.
//
// A control missing from the skin is skipped: setters do nothing, getters return 0 or an empty
// text. Setters raise no notifications.
//
// In the global namespace: the meta-object class name is what layouts and look-ups compare.
// Interface thread only.
#pragma once

#include <QFrame>
#include <QHash>
#include <QPointer>

#include "mouse/dpi_panel.h"

class CDpiControlUI : public QFrame, public qv::DpiPanelView {
  Q_OBJECT

 public:
  explicit CDpiControlUI(QWidget* parent = nullptr);
  ~CDpiControlUI() override;

  void SetDpiRanges(int highestPosition, int highestDpi) override;
  int SliderPosition(int stage) const override;
  void ShowSliderPosition(int stage, int position) override;
  std::string EditText(int stage) const override;
  void ShowEditText(int stage, const std::string& text) override;
  void ShowActiveLook(int stage, bool active) override;
  void ShowStageEnabled(int stage, bool on) override;
  bool StageEnabled(int stage) const override;
  void SetEnableAvailable(int stage, bool available) override;
  void ShowSelected(int stage, bool selected) override;
  void ShowStageColor(int stage, uint32_t argb) override;
  uint32_t StageColor(int stage) const override;
  void ShowPollingOption(int option) override;
  void ShowPointer(int speed, bool precision, int scrollLines, bool page, int doubleClick) override;
  int ScrollLines() const override;
  // A DPI set on the second style of row: put into the stage's edits, for the panel to store.
  void TakeRawDpi(int stage, int dpi);

 private:
  QWidget* Control(const QString& name) const;
  QWidget* Row(const char* prefix, int stage) const;

  mutable QHash<QString, QPointer<QWidget>> controls_;
};
