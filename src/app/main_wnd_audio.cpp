// The main window's side of audio-reactive lighting: the colour styles it sends to the capture
// program, and the sound data the capture program sends back, handed to the first keyboard.
#include <span>

#include "app/main_wnd.h"
#include "devices/keyboard_device.h"
#include "lighting/ui/music_wnd.h"
#include "platform/qt/message_bus.h"
#include "platform/trace.h"
#include "profiles/data_folders.h"
#include "profiles/json_access.h"

namespace qv::ui {

namespace {
static_assert(kAudioBands == kAudioBandCount && kAudioColorValues == kAudioColorCount,
              "the sound data and the keyboard's audio effects agree on their sizes");
// The capture program's window title, which names its peer on the bus.
const QString kCaptureProgramTitle = QStringLiteral("QV5307AUDIORECORD");
}  // namespace

void CMainWnd::StartAudioStyles() {
  audioStyles_ = LoadAudioStyles(UserDataRoot(), DefaultDataFolder(), &audioDevice_);
  SendAudioStyle();
}

void CMainWnd::SendAudioStyle() {
  if (!bus_) return;
  const auto block = StyleColorBlock(audioStyles_);
  const QByteArray payload(reinterpret_cast<const char*>(block.data()),
                           static_cast<qsizetype>(block.size()));
  // Without the capture program running nothing is sent; it gets the style when it starts.
  bus_->SendToPeer(kCaptureProgramTitle, 0, kStyleColorData, payload);
}

void CMainWnd::OpenMusicStyles() {
  if (musicWnd_) return;
  MusicWnd dialog(this);
  if (!dialog.CreateMusic()) return;
  musicWnd_ = &dialog;
  dialog.SetDpiValue(dpiValue_);
  dialog.SetStyles(audioStyles_);
  fonts_.Apply(&dialog);
  const int result = dialog.ShowModal();
  musicWnd_ = nullptr;
  if (result != CWindowBase::kIdOk) return;
  audioStyles_ = dialog.Styles();
  // Kept in memory only: the file is written when it is made from the default copy.
  JsonObjectMember(audioDevice_, "AudioLightInfo") = AudioStyleJson(audioStyles_);
  SendAudioStyle();
}

void CMainWnd::OnCopyData(qint64 sender, int kind, const QByteArray& payload) {
  (void)sender;
  if (!awake_) return;
  CKestravaKeyboardDevice* keyboard = nullptr;
  for (CKestravaUSBDevice* d : families_.Snapshot(DeviceFamily::kKeyboard)) {
    if ((keyboard = dynamic_cast<CKestravaKeyboardDevice*>(d)) != nullptr) break;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(payload.constData());
  const auto size = static_cast<size_t>(payload.size());
  if (kind == kSoundSamplesData) {
    const auto levels = audioBands_.Take(bytes, size);
    if (levels && keyboard) keyboard->SetAudioLevels(std::span<const int32_t>(*levels));
  } else if (kind == kSoundColorsData) {
    const auto colors = SoundColors(bytes, size);
    if (keyboard) keyboard->SetAudioColors(std::span<const int32_t>(colors));
  }
}

}  // namespace qv::ui
