/*
 * Implements the DPI panel's view. The constructor loads the skin layout, and each later call
 * reaches a widget through Row and Control, which build a name from a prefix and stage and cache
 * the found widget in controls_. Setters wrap their writes in QSignalBlocker, directly or through
 * SetQuietly, so showing a value does not come back as a user change. Values go to both the
 * standard row and the "zelik_" row where a skin has one. Reads use the standard row, and EditText
 * falls back to the "zelik_" edit.
 */
#include "mouse/ui/dpi_control.h"

#include <QAbstractButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/control_factory.h"
#include "ui/control_ops.h"

namespace {

// Stages and polling options are numbered from 0 and select rows by that number.
constexpr int kStages = 5;
constexpr int kPollingOptions = 5;

// Signals are blocked only for the selection change; a null control is ignored.
void SetQuietly(QWidget* control, bool selected) {
  if (!control) return;
  const QSignalBlocker quiet(control);
  qv::ui::SetSelected(control, selected);
}

}  // namespace

CDpiControlUI::CDpiControlUI(QWidget* parent) : QFrame(parent) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  QWidget* content =
      qv::ui::LoadLayout(QStringLiteral("XML\\CustomControlXML\\DpiControl.xml"), this);
  // If the layout fails to load, the frame stays empty, every look-up then finds nothing, and each
  // setter and getter falls back to its no-control behaviour.
  if (!content) return;
  box->addWidget(content);
  for (int i = 0; i < kStages; ++i) {
    qv::ui::SetNumberOnly(Row("DPI_edit_", i), true);
    qv::ui::SetNumberOnly(Row("zelik_DPI_edit_", i), true);
  }
}

CDpiControlUI::~CDpiControlUI() = default;

QWidget* CDpiControlUI::Control(const QString& name) const {
  // A cached entry is used only while its widget still exists (QPointer goes null when the widget
  // is destroyed). A null entry is searched again, so a control that appears later is still found.
  auto it = controls_.find(name);
  if (it != controls_.end() && it.value()) return it.value();
  QWidget* found = qv::ui::FindControl(this, name);
  controls_.insert(name, found);
  return found;
}

QWidget* CDpiControlUI::Row(const char* prefix, int stage) const {
  return Control(qv::ui::RowName(QString::fromLatin1(prefix), stage));
}

void CDpiControlUI::SetDpiRanges(int highestPosition, int highestDpi) {
  for (int i = 0; i < kStages; ++i) {
    if (QWidget* slider = Row("DPI_slider_", i)) {
      const QSignalBlocker quiet(slider);
      // The standard slider runs in positions, 0..highestPosition, while both edits take DPI.
      qv::ui::SetRange(slider, 0, highestPosition);
    }
    qv::ui::SetNumberRange(Row("DPI_edit_", i), 0, highestDpi);
    // The second style of row shows the DPI itself on its slider too.
    if (QWidget* slider = Row("zelik_DPI_slider_", i)) {
      const QSignalBlocker quiet(slider);
      qv::ui::SetRange(slider, 0, highestDpi);
    }
    qv::ui::SetNumberRange(Row("zelik_DPI_edit_", i), 0, highestDpi);
  }
}

int CDpiControlUI::SliderPosition(int stage) const {
  QWidget* slider = Row("DPI_slider_", stage);
  return slider ? qv::ui::Value(slider) : 0;
}

void CDpiControlUI::ShowSliderPosition(int stage, int position) {
  QWidget* slider = Row("DPI_slider_", stage);
  if (!slider) return;
  const QSignalBlocker quiet(slider);
  qv::ui::SetValue(slider, position);
}

std::string CDpiControlUI::EditText(int stage) const {
  QWidget* edit = Row("DPI_edit_", stage);
  // Falls back to the "zelik_" edit when the skin lacks the standard edit.
  if (!edit) edit = Row("zelik_DPI_edit_", stage);
  return qv::ui::Text(edit).toStdString();
}

void CDpiControlUI::ShowEditText(int stage, const std::string& text) {
  const QString dpi = QString::fromStdString(text);
  qv::ui::ShowText(Row("DPI_edit_", stage), dpi);
  qv::ui::ShowText(Row("zelik_DPI_edit_", stage), dpi);
  if (QWidget* slider = Row("zelik_DPI_slider_", stage)) {
    const QSignalBlocker quiet(slider);
    // QString::toInt gives 0 for text that is not a number, so the slider then shows 0.
    qv::ui::SetValue(slider, dpi.toInt());
  }
}

// Only the edits are updated; the sliders are left unchanged.
void CDpiControlUI::TakeRawDpi(int stage, int dpi) {
  const QString text = QString::number(dpi);
  qv::ui::ShowText(Row("DPI_edit_", stage), text);
  qv::ui::ShowText(Row("zelik_DPI_edit_", stage), text);
}

void CDpiControlUI::ShowActiveLook(int stage, bool active) {
  QWidget* slider = Row("DPI_slider_", stage);
  // Returns early when the property already matches, which avoids a needless re-polish.
  if (!slider || slider->property("dpi_active").toBool() == active) return;
  // The layout's style sheet draws the active stage's thumb by this property.
  slider->setProperty("dpi_active", active);
  // Unpolish and polish make the style sheet re-evaluate its property selectors; without them the
  // new look would not appear.
  slider->style()->unpolish(slider);
  slider->style()->polish(slider);
}

void CDpiControlUI::ShowStageEnabled(int stage, bool on) {
  // Disables the whole row and sets its check to match, without notifications.
  qv::ui::SetEnabled(Row("DPI_layout_", stage), on);
  SetQuietly(Row("DPI_enable_check_", stage), on);
}

bool CDpiControlUI::StageEnabled(int stage) const {
  return qv::ui::IsSelected(Row("DPI_enable_check_", stage));
}

void CDpiControlUI::SetEnableAvailable(int stage, bool available) {
  // Changes only whether the check can be used, not whether it is selected.
  qv::ui::SetEnabled(Row("DPI_enable_check_", stage), available);
}

void CDpiControlUI::ShowSelected(int stage, bool selected) {
  SetQuietly(Row("DPI_select_check_", stage), selected);
}

void CDpiControlUI::ShowStageColor(int stage, uint32_t argb) {
  qv::ui::SetBkColor(Row("DPI_color_option_", stage), argb);
}

uint32_t CDpiControlUI::StageColor(int stage) const {
  return qv::ui::BkColor(Row("DPI_color_option_", stage));
}

void CDpiControlUI::ShowPollingOption(int option) {
  // An option outside 0..4 deselects every option.
  for (int i = 0; i < kPollingOptions; ++i) {
    QWidget* button = Row("polling_rate_option_", i);
    if (!button) continue;
    auto* check = qobject_cast<QAbstractButton*>(button);
    // Deselecting an exclusive option needs its group's exclusiveness lifted for a moment.
    const bool exclusive = check && check->autoExclusive();
    if (check) check->setAutoExclusive(false);
    SetQuietly(button, i == option);
    if (check) check->setAutoExclusive(exclusive);
  }
}

void CDpiControlUI::ShowPointer(int speed, bool precision, int scrollLines, bool page,
                                int doubleClick) {
  // Blocks the signals of each slider only while its value is written.
  const auto value = [this](const char* name, int v) {
    if (QWidget* slider = Control(QString::fromLatin1(name))) {
      const QSignalBlocker quiet(slider);
      qv::ui::SetValue(slider, v);
    }
  };
  value("pointer_speed_slider", speed);
  value("scroll_speed_slider", scrollLines);
  value("double_click_slider", doubleClick);
  SetQuietly(Control(QStringLiteral("pointer_precision_check")), precision);
  SetQuietly(Control(QStringLiteral("scrolls_page_check")), page);
}

int CDpiControlUI::ScrollLines() const {
  // Of the pointer settings, only the scroll lines are read back.
  QWidget* slider = Control(QStringLiteral("scroll_speed_slider"));
  return slider ? qv::ui::Value(slider) : 0;
}
