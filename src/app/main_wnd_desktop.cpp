// The keyboard's repeat settings and the mouse's pointer settings reach the user's desktop
// session (platform/desktop_settings.h). Controls whose setting the desktop does not take are
// shown disabled, with the reason in the note beside them and in their tooltips.
#include <QGuiApplication>

#include "app/main_wnd.h"
#include "devices/keyboard_device.h"
#include "ui/control_ops.h"
#include "ui/language.h"

namespace qv::ui {

namespace {

struct OfferedControl {
  const char* name;
  DesktopSetting setting;
  const char* note;  // the label that carries the reason
};

constexpr OfferedControl kOfferedControls[] = {
    {"repeat_rate_slider", DesktopSetting::kKeyRepeat, "repeat_desktop_note"},
    {"repeat_delay_check_0", DesktopSetting::kKeyRepeat, "repeat_desktop_note"},
    {"repeat_delay_check_1", DesktopSetting::kKeyRepeat, "repeat_desktop_note"},
    {"repeat_delay_check_2", DesktopSetting::kKeyRepeat, "repeat_desktop_note"},
    {"repeat_delay_check_3", DesktopSetting::kKeyRepeat, "repeat_desktop_note"},
    {"pointer_speed_slider", DesktopSetting::kPointerSpeed, "pointer_desktop_note"},
    {"pointer_precision_check", DesktopSetting::kPointerPrecision, "pointer_desktop_note"},
    {"scroll_speed_slider", DesktopSetting::kScrollLines, "pointer_desktop_note"},
    {"scrolls_page_check", DesktopSetting::kScrollPage, "pointer_desktop_note"},
    {"double_click_slider", DesktopSetting::kDoubleClick, "pointer_desktop_note"},
};

}  // namespace

std::unique_ptr<DesktopBackend> DefaultDesktopBackend() {
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
    return nullptr;
  }
  return ChooseDesktopBackend(ProcessDesktopEnvironment());
}

void CMainWnd::ShowDesktopSettingsOffer(QWidget* page) {
  if (!page) return;
  for (const OfferedControl& c : kOfferedControls) {
    QWidget* control = qv::ui::FindControl(page, QString::fromLatin1(c.name));
    if (!control) continue;
    const std::string reason = desktopSettings_->UnavailableReason(c.setting);
    SetEnabled(control, reason.empty());
    SetToolTipId(control, QString::fromStdString(reason));
    if (reason.empty()) continue;
    // One line for the section: the first reason found.
    QWidget* note = qv::ui::FindControl(page, QString::fromLatin1(c.note));
    if (note && note->isHidden()) {
      SetTextId(note, QString::fromStdString(reason));
      note->setVisible(true);
    }
  }
}

void CMainWnd::ApplyKeyRepeat(const CKestravaKeyboardDevice& keyboard) {
  const KeyboardStages& s = keyboard.GetSystemStages();
  desktopSettings_->Apply(
      {DesktopSetting::kKeyRepeat, RepeatDelayMs(s.repeatDelay), RepeatRatePerSecond(s.repeat)});
}

}  // namespace qv::ui
