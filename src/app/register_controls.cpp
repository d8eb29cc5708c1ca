/*
 * Fills the process-wide ControlFactory with the custom control types under the class names that
 * layouts use, so a layout can build a control from its name. Several types are registered under
 * two names, the C-prefixed class name and a shorter layout name. All but one device page name map
 * to DevicePageWidget; the C-prefixed HS6533 name registers the headset device type itself. It has
 * to run before any layout that names these controls is loaded.
 */
#include "app/register_controls.h"

#include "app/device_option.h"
#include "app/device_power.h"
#include "app/update_flow.h"
#include "devices/ui/device_key_button.h"
#include "devices/ui/device_page_widget.h"
#include "devices/ui/headset_outline.h"
#include "devices/ui/select_panel.h"
#include "headset/ui/magic_control.h"
#include "headset/ui/voice6533_control.h"
#include "keys/ui/key_set_control.h"
#include "lighting/ui/color_palette.h"
#include "lighting/ui/light_control.h"
#include "macros/ui/macro_control.h"
#include "macros/ui/redio_macro_button.h"
#include "mouse/ui/dpi_control.h"
#include "mouse/ui/shoot_control.h"
#include "profiles/ui/device_profile.h"
#include "ui/control_factory.h"
#include "ui/placeholder_controls.h"

namespace qv::ui {

void RegisterSystemControls() {
  // Instance() is the one factory that every later lookup by name uses.
  ControlFactory& factory = ControlFactory::Instance();
  factory.Register<CCircleProgressUI>(QStringLiteral("CCircleProgressUI"));
  factory.Register<CChartViewUI>(QStringLiteral("CChartViewUI"));
  factory.Register<CWndUI>(QStringLiteral("CWndUI"));
  factory.Register<CSelectPanelUI>(QStringLiteral("CSelectPanelUI"));
  factory.Register<CDeviceKeyButtonUI>(QStringLiteral("CDeviceKeyButtonUI"));
  factory.Register<CCloudShareListItemUI>(QStringLiteral("CCloudShareListItemUI"));
  factory.Register<CUpdateInfoListItemUI>(QStringLiteral("CUpdateInfoListItemUI"));
  factory.Register<CDeviceOptionUI>(QStringLiteral("CDeviceOptionUI"));
  factory.Register<CMpDevicePowerUI>(QStringLiteral("CMpDevicePowerUI"));
  factory.Register<CComboEditContainerElementUI>(QStringLiteral("CComboEditContainerElementUI"));
  factory.Register<CHandImgButtonUI>(QStringLiteral("CHandImgButtonUI"));
  factory.Register<CHandImgSelectButtonUI>(QStringLiteral("CHandImgSelectButtonUI"));
  factory.Register<CRedioMacroButtonUI>(QStringLiteral("CRedioMacroButtonUI"));
  factory.Register<CAudioRecordUI>(QStringLiteral("CAudioRecordUI"));
  factory.Register<CLightControlUI>(QStringLiteral("CLightControlUI"));
  factory.Register<CMacroControlUI>(QStringLiteral("CMacroControlUI"));
  factory.Register<CKeySetControlUI>(QStringLiteral("CKeySetControlUI"));
  factory.Register<CDeviceProfileUI>(QStringLiteral("CDeviceProfileUI"));
  factory.Register<CShootControlUI>(QStringLiteral("CShootControlUI"));
  factory.Register<CMagicControlUI>(QStringLiteral("CMagicControlUI"));
  factory.Register<CVoice6533ControlUI>(QStringLiteral("CVoice6533ControlUI"));
  factory.Register<DevicePageWidget>(QStringLiteral("CKestravaUSBDevice"));
  factory.Register<DevicePageWidget>(QStringLiteral("CKestravaMousePadDevice"));
  // Here the C-prefixed HS6533 name builds CKestravaHS6533Device, while the unprefixed
  // KestravaHS6533Device below builds DevicePageWidget, so the name a layout uses decides which
  // type it gets.
  factory.Register<CKestravaHS6533Device>(QStringLiteral("CKestravaHS6533Device"));

  // The class names that layouts use for the same controls.
  factory.Register<CSelectPanelUI>(QStringLiteral("SelectPanel"));
  // Each short name here builds the same type as its C-prefixed twin registered above.
  factory.Register<CDeviceKeyButtonUI>(QStringLiteral("DeviceKeyButton"));
  factory.Register<CDeviceOptionUI>(QStringLiteral("DeviceOption"));
  factory.Register<CMpDevicePowerUI>(QStringLiteral("MpDevicePower"));
  // Device pages: the device object lives in the core; its page is this widget.
  factory.Register<DevicePageWidget>(QStringLiteral("KestravaUSBDevice"));
  // Keyboard and mouse pages have only these unprefixed names; no C-prefixed keyboard or mouse
  // name is registered.
  factory.Register<DevicePageWidget>(QStringLiteral("KestravaKeyboardDevice"));
  factory.Register<DevicePageWidget>(QStringLiteral("KestravaMouseDevice"));
  // Both KestravaMousePadDevice and CKestravaMousePadDevice build DevicePageWidget.
  factory.Register<DevicePageWidget>(QStringLiteral("KestravaMousePadDevice"));
  factory.Register<DevicePageWidget>(QStringLiteral("KestravaHS6533Device"));
  // The colour field of the palette dialog and the lighting panel.
  factory.Register<CColorPaletteUI>(QStringLiteral("CColorPaletteUI"));
  // The mouse page's DPI, polling and pointer panel.
  factory.Register<CDpiControlUI>(QStringLiteral("CDpiControlUI"));
  // The headset page's voice and voice changer panels.
  factory.Register<CVoice6533ControlUI>(QStringLiteral("Voice6533Control"));
  // Both headset panels can be reached by two names: the C-prefixed one above and this short one.
  factory.Register<CMagicControlUI>(QStringLiteral("MagicControl"));
  // The headset page's picture.
  factory.Register<CHeadsetOutlineUI>(QStringLiteral("HeadsetOutline"));
}

}  // namespace qv::ui
