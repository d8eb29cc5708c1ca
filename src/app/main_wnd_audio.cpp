// The main window's side of audio-reactive lighting: the colour styles it sends to the capture
// program, and the sound data the capture program sends back, handed to the first keyboard.
#include <span>

#include "app/main_wnd.h"
#include "devices/keyboard_device.h"
#include "platform/qt/message_bus.h"
#include "platform/trace.h"
#include "profiles/data_folders.h"

namespace qv::ui {

namespace {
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
