// The main window's side of audio-reactive lighting: the colour styles it sends to the capture
// program, and the sound data and capture state the capture program sends back, handed to the
// first keyboard. Starting and commanding the program: main_wnd_audio_record.cpp.
#include <QCoreApplication>
#include <span>

#include "app/main_wnd.h"
#include "devices/keyboard_device.h"
#include "lighting/ui/music_wnd.h"
#include "platform/qt/message_bus.h"
#include "platform/trace.h"
#include "profiles/data_folders.h"
#include "profiles/json_access.h"
#include "ui/control_ops.h"
#include "ui/language.h"

namespace qv::ui {

namespace {
static_assert(kAudioBands == kAudioBandCount && kAudioColorValues == kAudioColorCount,
              "the sound data and the keyboard's audio effects agree on their sizes");
const QString kCaptureProgramTitle = QString::fromLatin1(CMainWnd::kAudioRecordTitle);
// The capture state's reason is shown in a tooltip: a bounded piece of it.
constexpr qsizetype kReasonShown = 200;
const char* const kNoteName = "light_audio_note";
}  // namespace

void CMainWnd::OnCaptureState(const QByteArray& payload) {
  if (payload.size() < 4) return;
  const auto* bytes = reinterpret_cast<const uint8_t*>(payload.constData());
  const uint32_t state = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (uint32_t{bytes[3]} << 24);
  if (state == 0) {
    captureFailureTold_ = false;
    ShowCaptureNote(QString());
    return;
  }
  if (captureFailureTold_) return;
  captureFailureTold_ = true;
  const QString reason = QString::fromUtf8(payload.mid(4, kReasonShown));
  Trace("audio capture unavailable: %s", reason.toUtf8().constData());
  // What it means in the user's language, then the capture program's own words.
  ShowCaptureNote(CResourceManager::Text(QStringLiteral("light_audio_nocapture_text")) +
                  (reason.isEmpty() ? QString() : QLatin1Char('\n') + reason));
  // No sound is coming: the meters fall to silence instead of keeping the last levels.
  for (CKestravaUSBDevice* d : families_.Snapshot(DeviceFamily::kKeyboard)) {
    if (auto* keyboard = dynamic_cast<CKestravaKeyboardDevice*>(d)) {
      const std::array<int32_t, kAudioBands> silence{};
      keyboard->SetAudioLevels(std::span<const int32_t>(silence));
      break;
    }
  }
}

void CMainWnd::ShowCaptureNote(const QString& reason, const QString& reasonId) {
  for (const auto& block : blocks_) {
    if (!block->page) continue;
    QWidget* note = qv::ui::FindControl(block->page.data(), QString::fromLatin1(kNoteName));
    if (!note) continue;
    if (reasonId.isEmpty()) {
      // The capture program's own words: kept as they came, not looked up again.
      note->setProperty(kToolTipIdProperty, QVariant());
      note->setToolTip(reason);
    } else {
      SetToolTipId(note, reasonId);
    }
    SetVisible(note, !reason.isEmpty() || !reasonId.isEmpty());
  }
}

void CMainWnd::StartAudioStyles() {
  audioStyles_ = LoadAudioStyles(UserDataRoot(), DefaultDataFolder(), &audioDevice_);
  SendAudioStyle();
}

void CMainWnd::RestoreAudioStyles() {
  audioStyles_ = qv::RestoreAudioStyles(UserDataRoot(), DefaultDataFolder(), &audioDevice_);
  SendAudioStyle();
}

void CMainWnd::SendAudioStyle() {
  if (!bus_) return;
  const auto block = StyleColorBlock(audioStyles_);
  const QByteArray payload(reinterpret_cast<const char*>(block.data()),
                           static_cast<qsizetype>(block.size()));
  // Without the capture program running nothing is sent; it gets the style when it starts.
  bus_->SendToPeer(kCaptureProgramTitle, QCoreApplication::applicationPid(), kStyleColorData,
                   payload);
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
  } else if (kind == kCaptureStateData) {
    OnCaptureState(payload);
  }
}

}  // namespace qv::ui
