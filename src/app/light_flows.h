// The lighting panel's flows as the main window runs them: every control of the panel changes
// the current device's light record (stored, saved, applied and sent at once), the keyboard's
// per-key colour groups, the same lighting on all devices, and the panel of a newly built page.
//
// Interface thread only.
#pragma once

#include <QString>
#include <functional>
#include <optional>

class CLightControlUI;
class QWidget;

namespace qv {
class CKestravaUSBDevice;
class DeviceFamilies;
class SyncLightingEngine;
}  // namespace qv

namespace qv::ui {

class LightFlows {
 public:
  struct Host {
    std::function<CKestravaUSBDevice*()> currentDevice;
    std::function<CLightControlUI*(CKestravaUSBDevice*)> panelOf;
    DeviceFamilies* families = nullptr;
    SyncLightingEngine* syncEngine = nullptr;
    QWidget* owner = nullptr;
    std::function<int()> dpi;
    // The palette dialog (see CMainWnd::Options::pickColor); empty: the real one.
    std::function<int(unsigned start, unsigned* color, bool* sevenColor)> pickColor;
    // The music colour style dialog ("music_setting_btn").
    std::function<void()> openMusicStyles;
  };

  explicit LightFlows(Host host);

  // A notification routed to the lighting panel: the route's key (control name or prefix), its
  // number, and the sender (options act only when they become selected).
  void OnRoute(const QString& key, int number, QWidget* sender);
  // A notification routed to the audio colour controls (the music effect's page).
  void OnAudioRoute(const QString& key, int number, QWidget* sender);
  // A key of the page clicked: on the lighting page of a keyboard in its per-key colour effect the
  // key's light takes the panel's colour (kept in the current group and sent). False when the
  // click is not for the lighting.
  bool PaintKey(int key);
  // Whether "deng_same_mode" may show, on every device's panel; turning it off clears every
  // device's synchronised-lighting flag.
  void SetSamePermission(bool allowed);

  // The same changes asked for from outside the window (the control interface), on a given
  // device and through the same record change; the device's panel shows the result.
  // Effect `index` with brightness and speed levels (-1: kept) and a colour (null: kept). A
  // colour, like one picked on the panel, ends the device's part in the synchronised lighting.
  // `direction` (-1: kept) is the record's direction byte.
  void SetEffect(CKestravaUSBDevice& device, int index, int brightness, int speed,
                 const std::optional<unsigned>& rgb, int direction = -1);
  // One colour on every device whose link is open; the number of devices changed.
  int SetColorEverywhere(unsigned rgb);
  // The same lighting on all devices, from `device`'s; false when its effect has no common type.
  bool SameLightingFrom(CKestravaUSBDevice& device);

 private:
  bool Target(CKestravaUSBDevice** device, CLightControlUI** panel) const;
  void ColorPicked(CKestravaUSBDevice& device, CLightControlUI& panel, unsigned rgb, bool keepSync);
  // The colour button: the palette dialog, its colour or its seven-colour choice applied.
  void PickFromPalette(CKestravaUSBDevice& device, CLightControlUI& panel);
  void ChannelEdited(CKestravaUSBDevice& device, CLightControlUI& panel, int channel);
  // The mouse page's rubber band released over its lights (`sender`: the selection panel).
  void MouseSelectionEnd(CKestravaUSBDevice& device, QWidget* sender);

  Host host_;
  bool samePermission_ = false;
};

}  // namespace qv::ui
