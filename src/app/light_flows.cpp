/*
 * Turns lighting-panel notifications into changes of the current device's light record through
 * ApplyLightChange, and audio-page notifications into ApplyAudioLightChange. The panel then shows
 * the result. Target resolves the device and its panel from the Host callbacks on every call, and
 * each flow stops when either is missing. Most edits first clear the device's
 * synchronised-lighting flag in DeviceFamilies. Swatch colours, the keyboard's sub-effect, the
 * custom-group buttons and the audio edits leave it. Keyboard-only routes are gated by a
 * dynamic_cast. SetEffect, SetColorEverywhere and SameLightingFrom run the same record changes for
 * callers outside the window.
 */
#include "app/light_flows.h"

#include <algorithm>
#include <vector>

#include "devices/device_families.h"
#include "devices/keyboard_device.h"
#include "devices/mouse_device.h"
#include "devices/ui/device_key_button.h"
#include "devices/ui/select_panel.h"
#include "lighting/light_changes.h"
#include "lighting/ui/color_select_wnd.h"
#include "lighting/ui/light_control.h"
#include "ui/control_ops.h"

namespace qv::ui {

namespace {

constexpr int kChannelMax = 255;
// The route number of the mouse page's selection panel ending a band ("click_select_end").
constexpr int kMousePageSelection = 2;

// A channel edit's text as its value: at most 255 (more digits than a number holds too), empty
// as 0. `shown` receives what the edit should show instead, or stays empty.
int ChannelValue(const QString& typed, QString* shown) {
  const QString text = typed.trimmed();
  bool ok = false;
  // Three cases: empty text shows and returns 0; text that does not parse or exceeds 255 shows and
  // returns 255; a negative number returns 0 and leaves `shown` empty.
  const qlonglong parsed = text.toLongLong(&ok);
  if (text.isEmpty()) {
    *shown = QStringLiteral("0");
    return 0;
  }
  // Letters land here too: "abc" fails to parse, so the edit shows 255.
  if (!ok || parsed > kChannelMax) {
    *shown = QStringLiteral("255");
    return kChannelMax;
  }
  return static_cast<int>(std::max<qlonglong>(parsed, 0));
}

void SetColor(LightSettings& r, QRgb rgb) {
  r.red = static_cast<uint8_t>(qRed(rgb));
  r.green = static_cast<uint8_t>(qGreen(rgb));
  r.blue = static_cast<uint8_t>(qBlue(rgb));
  // Setting a single colour always turns the multi-colour flag off.
  r.multiColor = 0;
}

}  // namespace

LightFlows::LightFlows(Host host) : host_(std::move(host)) {}

// Both out-parameters are always written, null when a Host callback is absent or returns nothing.
// The result is true only when a device and its panel both exist.
bool LightFlows::Target(CKestravaUSBDevice** device, CLightControlUI** panel) const {
  *device = host_.currentDevice ? host_.currentDevice() : nullptr;
  *panel = *device && host_.panelOf ? host_.panelOf(*device) : nullptr;
  return *device && *panel;
}

void LightFlows::OnRoute(const QString& key, int number, QWidget* sender) {
  CKestravaUSBDevice* device = nullptr;
  CLightControlUI* panel = nullptr;
  if (!Target(&device, &panel)) return;
  // Null for a mouse. The keyboard-only routes below test it before acting.
  auto* keyboard = dynamic_cast<CKestravaKeyboardDevice*>(device);
  // A change made through the panel ends the device's part in the synchronised lighting.
  const auto change = [&](const std::function<void(LightSettings&)>& edit) {
    if (host_.families) host_.families->SetSyncLighting(device, false);
    ApplyLightChange(*device, edit);
  };

  if (key == QLatin1String("light_combo_modeSelect")) {
    const int index = panel->EffectIndex();
    // No effect selected (-1) leaves both the control table and the record untouched.
    if (index < 0) return;
    // The panel switches its controls to the new effect's table before the record takes the effect
    // index.
    panel->ApplyControlTable(index);
    change([index](LightSettings& r) { r.selectItem = static_cast<uint8_t>(index); });
  } else if (key == QLatin1String("deng_light_slider")) {
    const int level = panel->Brightness();
    change([level](LightSettings& r) { r.light = static_cast<uint8_t>(level); });
  } else if (key == QLatin1String("deng_speed_slider")) {
    const int level = panel->Speed();
    change([level](LightSettings& r) { r.speed = static_cast<uint8_t>(level); });
  } else if (key == QLatin1String("deng_FXL_check") || key == QLatin1String("deng_FXR_check")) {
    // Both options report when one is picked; the one that became selected acts.
    if (!IsSelected(sender)) return;
    // Option number 1 stores direction 1; any other number stores 0.
    const bool first = number == 1;
    panel->ShowDirection(first);
    change([first](LightSettings& r) { r.fx = first ? 1 : 0; });
  } else if (key == QLatin1String("deng_7color_check")) {
    const bool on = panel->MultiColor();
    change([on](LightSettings& r) { r.multiColor = on ? 1 : 0; });
  } else if (key == QLatin1String("deng_Color_Pallet")) {
    ColorPicked(*device, *panel, panel->PaletteColor(), false);
  } else if (key.startsWith(QLatin1String("deng_edit_"))) {
    ChannelEdited(*device, *panel, number);
  } else if (key == QLatin1String("color_option_")) {
    ColorPicked(*device, *panel, panel->SwatchColor(number), true);
  } else if (key == QLatin1String("light_combo_ZZCCmodeSelect")) {
    const int index = panel->SubEffect();
    // Keyboard only. This record change does not clear the synchronised-lighting flag.
    if (!keyboard || index < 0) return;
    ApplyLightChange(*device,
                     [index](LightSettings& r) { r.zzccLedMode = static_cast<uint8_t>(index); });
  } else if (key == QLatin1String("light_combo_custommodeSelect")) {
    const int group = panel->CustomGroup();
    if (keyboard && group >= 0) keyboard->SelectCustomGroup(group);
  } else if (key == QLatin1String("custom_bright_color_btn") ||
             key == QLatin1String("custom_off_color_btn")) {
    if (!keyboard) return;
    const LightSettings r = keyboard->GetLightRecord();
    // Button number 1 fills the group with the record's current colour. Any other number fills it
    // with a default-constructed Rgb.
    const Rgb color = number == 1 ? Rgb{r.red, r.green, r.blue} : Rgb{};
    keyboard->FillCustomGroup(panel->CustomGroup(), color);
  } else if (key == QLatin1String("deng_colordp_btn")) {
    PickFromPalette(*device, *panel);
  } else if (key == QLatin1String("deng_same_mode")) {
    if (!host_.families || !host_.syncEngine) return;
    // Each device the shared lighting reached shows its new record on its own panel, if it has
    // one.
    ApplySameLighting(*device, *host_.families, *host_.syncEngine,
                      [this](CKestravaUSBDevice& d, const LightSettings& record) {
                        if (CLightControlUI* p = host_.panelOf ? host_.panelOf(&d) : nullptr) {
                          p->ShowRecord(record.Bytes());
                        }
                      });
  } else if (key == QLatin1String("mouse_device_key_light") && number == kMousePageSelection) {
    MouseSelectionEnd(*device, sender);
  }
  // The keyboard page's band ("device_key_light") leaves nothing lasting.
}

void LightFlows::MouseSelectionEnd(CKestravaUSBDevice& device, QWidget* sender) {
  auto* area = qobject_cast<CSelectPanelUI*>(sender);
  if (!area || !dynamic_cast<CKestravaMouseDevice*>(&device)) return;
  // A band over every light of the mouse (hidden lights count as covered) brings back the
  // profile's lighting, undoing whatever was tried on the panel since; a partial band does nothing.
  std::vector<bool> chosen(device.GetLightCount(), false);
  bool anySelected = false;
  for (CDeviceKeyButtonUI* button : area->KeyButtons()) {
    unsigned light = 0;
    // The index comes from the object name, else from the user data. Buttons with neither "light_"
    // name are skipped.
    if (!ParseIndexedName(button->objectName().toStdString(), "light_", &light) &&
        !ParseIndexedName(button->UserData().toStdString(), "light_", &light)) {
      continue;
    }
    // At least one button must really be selected. A release over a page whose lights are all
    // hidden and none selected does nothing.
    anySelected = anySelected || button->Selected();
    if (light < chosen.size() && (button->Selected() || !button->isVisibleTo(area))) {
      chosen[light] = true;
    }
  }
  // For example, with three lights where light_0 is selected, light_1 hidden and light_2 visible
  // but not selected, chosen is {true, true, false}, so nothing happens.
  if (!anySelected || std::find(chosen.begin(), chosen.end(), false) != chosen.end()) return;
  // The rest runs only when ReloadProfile returns 1. It then refreshes, sends the settings block
  // and applies the lighting, in that order.
  if (device.ReloadProfile() != 1) return;
  device.Refresh();
  device.SendSettingsBlock();
  device.ApplyLightSettings();
}

void LightFlows::ColorPicked(CKestravaUSBDevice& device, CLightControlUI& panel, unsigned rgb,
                             bool keepSync) {
  // Swatch colours pass keepSync and so keep the device's synchronised-lighting flag. Palette and
  // dialog colours clear it.
  if (!keepSync && host_.families) host_.families->SetSyncLighting(&device, false);
  ApplyLightChange(device, [rgb](LightSettings& r) { SetColor(r, rgb); });
  // The panel shows the new colour and unticks multi-colour, matching what SetColor stored.
  panel.ShowColor(rgb);
  panel.ShowMultiColor(false);
}

void LightFlows::PickFromPalette(CKestravaUSBDevice& device, CLightControlUI& panel) {
  const LightSettings r = device.GetLightRecord();
  // The dialog starts from the colour stored in the record, not from what the panel's edits show.
  const QRgb start = qRgb(r.red, r.green, r.blue);
  QRgb color = start;
  bool seven = false;
  int result = CColorSelectWnd::kCancelled;
  // A supplied pickColor replaces the dialog and must report kChosen for anything to change.
  if (host_.pickColor) {
    result = host_.pickColor(start, &color, &seven);
  } else {
    CColorSelectWnd dialog(host_.owner);
    // If the palette cannot be created, the button does nothing.
    if (!dialog.CreatePalette()) return;
    // Without a dpi callback the dialog is sized for 96.
    dialog.SetDpiValue(host_.dpi ? host_.dpi() : 96);
    dialog.SetColor(start);
    dialog.ShowSevenColor(true);
    result = dialog.ShowModal();
    color = dialog.ResultColor();
    seven = dialog.SevenColor();
  }
  if (result != CColorSelectWnd::kChosen) return;
  // The dialog may have outlived the device's page (a removal while it was open).
  CKestravaUSBDevice* now = nullptr;
  CLightControlUI* nowPanel = nullptr;
  // The device and panel must be the same objects as when the dialog opened. A different current
  // device drops the choice.
  if (!Target(&now, &nowPanel) || now != &device || nowPanel != &panel) return;
  // The seven-colour choice only sets the multi-colour flag. The stored red, green and blue stay
  // as they were.
  if (seven) {
    if (host_.families) host_.families->SetSyncLighting(&device, false);
    ApplyLightChange(device, [](LightSettings& rec) { rec.multiColor = 1; });
    panel.ShowMultiColor(true);
    return;
  }
  ColorPicked(device, panel, color, false);
}

void LightFlows::ChannelEdited(CKestravaUSBDevice& device, CLightControlUI& panel, int channel) {
  // Channels 0, 1 and 2 are red, green and blue. Any other number is ignored.
  if (channel < 0 || channel > 2) return;
  QString shown;
  const int value = ChannelValue(panel.EditText(channel), &shown);
  // The edit is rewritten only when the text was clamped or empty.
  if (!shown.isEmpty()) panel.ShowEditText(channel, shown);
  if (host_.families) host_.families->SetSyncLighting(&device, false);
  LightSettings record{};
  ApplyLightChange(device, [&](LightSettings& r) {
    uint8_t* channels[3] = {&r.red, &r.green, &r.blue};
    *channels[channel] = static_cast<uint8_t>(value);
    r.multiColor = 0;
    // The record is copied inside the edit so that the panel below shows the colour as stored,
    // with the other two channels unchanged.
    record = r;
  });
  panel.ShowMultiColor(false);
  panel.ShowColor(qRgb(record.red, record.green, record.blue));
}

void LightFlows::OnAudioRoute(const QString& key, int number, QWidget* sender) {
  CKestravaUSBDevice* device = nullptr;
  CLightControlUI* panel = nullptr;
  if (!Target(&device, &panel)) return;
  const AudioLightSettings before = device->GetAudioLightRecord();
  // A colorTypeFlags value of 1 means the foreground colour is being edited; any other value means
  // the background.
  const bool foreground = before.colorTypeFlags == 1;
  // The colour being edited: the foreground's or the background's channels.
  const auto setEdited = [foreground](AudioLightSettings& r, QRgb rgb) {
    // Background channels by default; they are replaced by the foreground's when that colour is
    // being edited.
    uint8_t* channels[3] = {&r.bkColorR, &r.bkColorG, &r.bkColorB};
    if (foreground) channels[0] = &r.fgColorR, channels[1] = &r.fgColorG, channels[2] = &r.fgColorB;
    *channels[0] = static_cast<uint8_t>(qRed(rgb));
    *channels[1] = static_cast<uint8_t>(qGreen(rgb));
    *channels[2] = static_cast<uint8_t>(qBlue(rgb));
  };
  const auto edited = [foreground](const AudioLightSettings& r) {
    return foreground ? qRgb(r.fgColorR, r.fgColorG, r.fgColorB)
                      : qRgb(r.bkColorR, r.bkColorG, r.bkColorB);
  };
  std::function<void(AudioLightSettings&)> change;
  if (key == QLatin1String("light_combo_audiomodeSelect") ||
      key == QLatin1String("deng_7audiocolor_check")) {
    // The panel reads its own controls into the record. Both the mode combo and the seven-colour
    // box go through this.
    change = [panel](AudioLightSettings& r) { r = panel->ReadAudioRecord(r, true); };
  } else if (key == QLatin1String("audio_BkColor_check") ||
             key == QLatin1String("audio_FgColor_check")) {
    if (!IsSelected(sender)) return;  // the option given up reports too
    change = [panel](AudioLightSettings& r) { r = panel->ReadAudioRecord(r, false); };
  } else if (key == QLatin1String("deng_audioColor_Pallet")) {
    const QRgb rgb = panel->AudioPaletteColor();
    change = [&](AudioLightSettings& r) { setEdited(r, rgb); };
  } else if (key.startsWith(QLatin1String("deng_audioedit_"))) {
    if (number < 0 || number > 2) return;
    QString shown;
    const int value = ChannelValue(panel->AudioEditText(number), &shown);
    change = [&](AudioLightSettings& r) {
      QRgb rgb = edited(r);
      // Only the typed channel changes. For example, editing green (number 1) to 200 on an edited
      // colour of (10,20,30) gives (10,200,30).
      const int channels[3] = {number == 0 ? value : qRed(rgb), number == 1 ? value : qGreen(rgb),
                               number == 2 ? value : qBlue(rgb)};
      rgb = qRgb(channels[0], channels[1], channels[2]);
      setEdited(r, rgb);
      // Editing the foreground colour turns seven-colour off. A background edit leaves that flag
      // as it was.
      if (foreground) r.sevenColorFlags = 0;
    };
  } else if (key == QLatin1String("audiocolor_option_")) {
    const QRgb rgb = panel->AudioSwatchColor(number);
    change = [&](AudioLightSettings& r) {
      setEdited(r, rgb);
      if (foreground) r.sevenColorFlags = 0;
    };
  } else if (key == QLatin1String("Close_bkColor_btn")) {
    // Turning the background off stores black in its three channels.
    change = [](AudioLightSettings& r) { r.bkColorR = r.bkColorG = r.bkColorB = 0; };
  } else if (key == QLatin1String("music_setting_btn")) {
    // This only opens the styles dialog and changes no record.
    if (host_.openMusicStyles) host_.openMusicStyles();
    return;
  } else {
    return;  // the main window's level sliders speak to the capture program itself
  }
  ApplyAudioLightChange(*device, change);
  // The panel is reloaded from the device after the change, so it shows the record as stored.
  panel->ShowAudioRecord(device->GetAudioLightRecord());
}

bool LightFlows::PaintKey(int key) {
  CKestravaUSBDevice* device = nullptr;
  CLightControlUI* panel = nullptr;
  if (!Target(&device, &panel)) return false;
  auto* keyboard = dynamic_cast<CKestravaKeyboardDevice*>(device);
  // Painting needs a keyboard on function page 1 whose light mode is the custom-colour mode.
  // Otherwise the click belongs to another flow.
  if (!keyboard || keyboard->GetFunctionPage() != 1 ||
      keyboard->GetLightSettings()[kLightMode] != kCustomColorMode) {
    return false;
  }
  // The page names each key's light after the key ("key_" n shows "light_" n).
  return keyboard->SetOneCustomColor(key) == kResultSuccess;
}

void LightFlows::SetSamePermission(bool allowed) {
  // Without families only the flag is stored, and no panel is updated.
  samePermission_ = allowed;
  if (!host_.families) return;
  for (CKestravaUSBDevice* d : host_.families->All()) {
    // Turning the permission off clears every device's synchronisation flag. Turning it on
    // restores none of them.
    if (!allowed) host_.families->SetSyncLighting(d, false);
    if (CLightControlUI* p = host_.panelOf ? host_.panelOf(d) : nullptr) {
      p->SetSamePermission(allowed);
    }
  }
}

void LightFlows::SetEffect(CKestravaUSBDevice& device, int index, int brightness, int speed,
                           const std::optional<unsigned>& rgb, int direction) {
  // The flag is cleared on every call, whichever fields change.
  if (host_.families) host_.families->SetSyncLighting(&device, false);
  ApplyLightChange(device, [&](LightSettings& r) {
    r.selectItem = static_cast<uint8_t>(index);
    if (brightness >= 0) r.light = static_cast<uint8_t>(brightness);
    if (speed >= 0) r.speed = static_cast<uint8_t>(speed);
    if (direction >= 0) r.fx = static_cast<uint8_t>(direction);
    if (rgb) SetColor(r, *rgb);
  });
  if (CLightControlUI* panel = host_.panelOf ? host_.panelOf(&device) : nullptr) {
    // The panel redraws from the whole stored record, so fields kept at -1 show their current
    // values.
    panel->ShowRecord(device.GetLightRecord().Bytes());
  }
}

int LightFlows::SetColorEverywhere(unsigned rgb) {
  if (!host_.families) return 0;
  int changed = 0;
  for (CKestravaUSBDevice* d : host_.families->All()) {
    // Devices with a closed link are skipped and not counted.
    if (!d->Link.Open) continue;
    host_.families->SetSyncLighting(d, false);
    ApplyLightChange(*d, [rgb](LightSettings& r) { SetColor(r, rgb); });
    if (CLightControlUI* panel = host_.panelOf ? host_.panelOf(d) : nullptr) {
      panel->ShowColor(rgb);
      panel->ShowMultiColor(false);
    }
    ++changed;
  }
  return changed;
}

bool LightFlows::SameLightingFrom(CKestravaUSBDevice& device) {
  if (!host_.families || !host_.syncEngine) return false;
  // Each device reached by the shared lighting refreshes its own panel, the same as the
  // "deng_same_mode" route.
  return ApplySameLighting(device, *host_.families, *host_.syncEngine,
                           [this](CKestravaUSBDevice& d, const LightSettings& record) {
                             if (CLightControlUI* p = host_.panelOf ? host_.panelOf(&d) : nullptr) {
                               p->ShowRecord(record.Bytes());
                             }
                           });
}

}  // namespace qv::ui
