// The mouse's DPI, polling and pointer panel as the main window routes it: each notification
// becomes one change of the current mouse through DpiPanel.
#include <QPointer>

#include "app/main_wnd.h"
#include "devices/mouse_device.h"
#include "lighting/ui/color_select_wnd.h"
#include "mouse/dpi_panel.h"
#include "mouse/ui/dpi_control.h"
#include "ui/control_ops.h"

namespace qv::ui {

// Returns false when the notification is not for the current mouse's controls, so other routes may
// take it, and true once it is consumed. The current device must be a mouse with a block; the
// panel view is found by name on its page.
bool CMainWnd::RouteDpiPanel(const Route& route, const UiNotify& notify) {
  auto* mouse = dynamic_cast<CKestravaMouseDevice*>(CurrentDevice());
  DeviceBlock* block = mouse ? BlockOf(mouse) : nullptr;
  auto* view =
      block ? FindControlAs<CDpiControlUI>(block->page.data(), QStringLiteral("DpiControlItem"))
            : nullptr;
  if (route.key == QLatin1String("mouse_device_seting_option_")) {
    // The settings area's page options sit on the mouse's page, outside the panel.
    if (!block || !notify.sender || !block->page->isAncestorOf(notify.sender)) return false;
    // A page option acts only when it becomes selected; a deselection is consumed with nothing
    // done.
    if (IsSelected(notify.sender)) mouse->SelectSettingsPage(route.number);
    return true;
  }
  // Only the mouse panel's own controls: the keyboard's System page has options of these names.
  if (!view || !notify.sender || !view->isAncestorOf(notify.sender)) return false;
  // The DpiPanel pairs the mouse with its view for this one notification only.
  DpiPanel panel(*mouse, *view);
  const QString& key = route.key;
  const int n = route.number;
  const bool selected = IsSelected(notify.sender);
  const int value = Value(notify.sender);
  if (key == QLatin1String("DPI_select_check_")) {
    if (selected) panel.SelectStage(n);
  } else if (key == QLatin1String("DPI_enable_check_")) {
    panel.EnableStage(n, selected);
  } else if (key == QLatin1String("DPI_slider_")) {
    // While dragging, "movevaluechanged" only moves the slider; any other notification type stores
    // the value.
    if (notify.type == QLatin1String("movevaluechanged")) {
      panel.SliderMoved(n);
    } else {
      panel.StoreSlider(n);
    }
  } else if (key == QLatin1String("DPI_edit_")) {
    panel.StoreEdit(n);
  } else if (key == QLatin1String("zelik_DPI_slider_")) {
    // The raw value is given to the view first and then stored as if it had been edited.
    view->TakeRawDpi(n, value);
    panel.StoreEdit(n);
  } else if (key == QLatin1String("zelik_DPI_edit_")) {
    view->TakeRawDpi(n, Text(notify.sender).toInt());
    panel.StoreEdit(n);
  } else if (key == QLatin1String("polling_rate_option_")) {
    if (selected) panel.StorePolling(n);
  } else if (key == QLatin1String("pointer_speed_slider")) {
    // Each pointer setting is stored on the mouse and also applied to the desktop session.
    panel.StorePointerSpeed(value);
    desktopSettings_->Apply({DesktopSetting::kPointerSpeed, PointerAccelPercent(value)});
  } else if (key == QLatin1String("pointer_precision_check")) {
    panel.StorePrecision(selected);
    desktopSettings_->Apply({DesktopSetting::kPointerPrecision, selected ? 1 : 0});
  } else if (key == QLatin1String("scroll_speed_slider")) {
    panel.StoreScrollLines(value);
    desktopSettings_->Apply({DesktopSetting::kScrollLines, value});
  } else if (key == QLatin1String("scrolls_page_check")) {
    panel.StoreScrollPage(selected);
    desktopSettings_->Apply({DesktopSetting::kScrollPage, selected ? 1 : 0});
  } else if (key == QLatin1String("double_click_slider")) {
    panel.StoreDoubleClick(value);
    desktopSettings_->Apply({DesktopSetting::kDoubleClick, value});
  } else if (key == QLatin1String("DPI_color_option_") && !dpiColorOpen_) {
    dpiColorOpen_ = true;
    const QRgb start = view->StageColor(n);
    QRgb color = start;
    bool seven = false;
    int result = CColorSelectWnd::kCancelled;
    // The pickColor option replaces the dialog. If the palette cannot be created, the result stays
    // kCancelled.
    if (options_.pickColor) {
      result = options_.pickColor(start, &color, &seven);
    } else {
      CColorSelectWnd dialog(this);
      if (dialog.CreatePalette()) {
        dialog.SetDpiValue(dpiValue_);
        dialog.SetColor(start);
        dialog.ShowSevenColor(false);
        result = dialog.ShowModal();
        color = dialog.ResultColor();
      }
    }
    dpiColorOpen_ = false;
    // The mouse may have left, and its page with it, while the dialog was open.
    if (result == CColorSelectWnd::kChosen && BlockOf(mouse) == block &&
        FindControlAs<CDpiControlUI>(block->page.data(), QStringLiteral("DpiControlItem")) ==
            view) {
      // The alpha byte is forced to opaque: 0x00123456 is stored as 0xFF123456.
      panel.StoreColor(n, color | 0xFF000000u);
    }
  }
  return true;
}

}  // namespace qv::ui
