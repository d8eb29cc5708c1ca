// The headset panels as the main window routes them: each notification of the voice and
// voice-changer panels becomes one audio operation of the current headset.
#include "app/main_wnd.h"
#include "devices/hs6533_device.h"
#include "headset/headset_audio.h"
#include "platform/trace.h"
#include "ui/control_ops.h"
#include "ui/msg_wnd.h"

namespace qv::ui {

// Returns false unless the current device is a headset and the sender lies inside its page,
// leaving other routes free. Otherwise it returns true, even when no operation matches.
bool CMainWnd::RouteHeadsetPanel(const Route& route, const UiNotify& notify) {
  CKestravaUSBDevice* current = CurrentDevice();
  if (!current || current->GetTypeCode() != kTypeHeadset) return false;
  auto* headset = dynamic_cast<CKestravaHS6533Device*>(current);
  DeviceBlock* block = headset ? BlockOf(headset) : nullptr;
  // Only the headset page's own controls.
  if (!block || !block->page || !notify.sender || !block->page->isAncestorOf(notify.sender)) {
    return false;
  }
  HeadsetAudio* audio = headset->Audio();
  if (!audio) return true;  // no audio library: the panels show, nothing is changed
  const QString& key = route.key;
  const int n = route.number;
  const bool selected = IsSelected(notify.sender);
  // Selection options act only on becoming selected; toggles and sliders act on every
  // notification.
  if (key == QLatin1String("6533_eq_option_")) {
    if (selected) audio->SelectEqType(n);
  } else if (key == QLatin1String("6533_eq_hz_slider_")) {
    audio->ApplyEqBand(n);
  } else if (key == QLatin1String("custom_eq_name_combo")) {
    audio->ApplyCustomEq();
  } else if (key == QLatin1String("hs_EQ_btn_save")) {
    const int saved = audio->SaveCustomEq();
    // Only a result of 0 or kCustomEqFull shows a message; any other result is silent.
    if (saved == 0) {
      ShowMessage(this, QString(), QStringLiteral("message_text_5"), dpiValue_, 1, 0);
    } else if (saved == kCustomEqFull) {
      ShowMessage(this, QString(), QStringLiteral("hs_eq_presets_full_text"), dpiValue_, 1, 0);
    }
  } else if (key == QLatin1String("hs_EQ_btn_delete")) {
    audio->DeleteCustomEq();
  } else if (key == QLatin1String("6533_MicIn_option")) {
    audio->ToggleMicMute();
  } else if (key == QLatin1String("6533_MicIn_slider")) {
    audio->ApplyMicLevel();
  } else if (key == QLatin1String("6533_MicMoniter_option")) {
    audio->ToggleMonitorMute();
  } else if (key == QLatin1String("6533_MicMoniter_slider")) {
    audio->ApplyMonitorLevel();
  } else if (key == QLatin1String("magic_enable_option")) {
    audio->ToggleVoiceChanger();
  } else if (key == QLatin1String("magic_option_")) {
    if (selected) audio->SelectVoice(n);
  } else {
    // An unknown key is traced but still counts as handled.
    Trace("headset panel: no operation for %s", key.toUtf8().constData());
  }
  return true;
}

}  // namespace qv::ui
