// The main window's side of the audio capture program: the watcher that keeps it running, the
// commands it is sent (start, stop, the R, G and B sliders) and where it is found.
#include <QAbstractSlider>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QProcess>

#include "app/main_wnd.h"
#include "lighting/audio_record_keeper.h"
#include "platform/qt/message_bus.h"
#include "platform/registered_messages.h"
#include "platform/trace.h"
#include "ui/control_ops.h"

namespace qv::ui {

namespace {
const QString kCaptureProgramTitle = QString::fromLatin1(CMainWnd::kAudioRecordTitle);
const QString kAudioHelperName = QString::fromLatin1(
    kAudioHelperMessageName.data(), static_cast<int>(kAudioHelperMessageName.size()));
// Commands to the capture program (the audio helper message's wParam).
constexpr int kRecordIdentity = 0;
constexpr int kRecordStartSending = 1;
constexpr int kRecordStopSending = 2;
constexpr int kRecordStartCapture = 3;
constexpr int kRecordStopCapture = 4;
constexpr int kRecordQuit = 5;
constexpr int kRecordRedGain = 6;
// The capture program answers at once; one that does not is treated as absent.
constexpr int kRecordCallTimeoutMs = 500;
}  // namespace

QString CMainWnd::AudioRecordProgram() {
  if (qEnvironmentVariableIsSet("QV5307_AUDIO_RECORD")) {
    const QString chosen = qEnvironmentVariable("QV5307_AUDIO_RECORD");
    return chosen == QLatin1String("none") ? QString() : chosen;
  }
  return QDir(QCoreApplication::applicationDirPath())
      .filePath(QStringLiteral("qv5307-audio-record"));
}

void CMainWnd::StartAudioWatcher() {
  const QString program = AudioRecordProgram();
  if (program.isEmpty()) {
    TraceText("audio capture program: not started (QV5307_AUDIO_RECORD=none)");
    return;
  }
  if (!bus_ || !bus_->HasBus()) {
    // Without the bus nothing could tell whether it runs, nor reach it.
    TraceText("audio capture program: no session bus; not started");
    return;
  }
  auto* watch = new QDBusServiceWatcher(QStringLiteral("org.qv5307.") + kCaptureProgramTitle,
                                        QDBusConnection::sessionBus(),
                                        QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(watch, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString&, const QString&, const QString& newOwner) {
            captureRunning_ = !newOwner.isEmpty();
          });
  captureRunning_ = bus_->PeerRunning(kCaptureProgramTitle);
  AudioRecordHooks hooks;
  hooks.isRunning = [this] { return captureRunning_.load(); };
  hooks.start = [program] { return QProcess::startDetached(program, {}); };
  hooks.sendStartCommands = [this] {
    if (!SendAudioStartCommands(kRecordCallTimeoutMs)) return false;
    PostTask([this] { SendAudioSettings(); });
    return true;
  };
  hooks.startFailed = [this, program] {
    Trace("Record open failed! (%s)", program.toLocal8Bit().constData());
    // A quiet note on the music effect's page, not a message at every start: the rest of the
    // program works without sound.
    PostTask([this] { ShowCaptureNote(QString(), QStringLiteral("light_audio_noprogram_text")); });
  };
  const AudioRecordTiming timing{options_.audioCheckPeriod, options_.audioLookDelay};
  StartWorker(
      kAudioWatcherSlot,
      [hooks = std::move(hooks), timing](const StopEvent& stop) {
        RunAudioRecordKeeper(stop, hooks, timing);
      },
      "qv-audio-watch");
}

bool CMainWnd::SendAudioStartCommands(int timeoutMs) const {
  if (!bus_) return false;
  const auto send = [&](int command, qint64 value) {
    return bus_->SendMessageToPeer(kCaptureProgramTitle, kAudioHelperName, command, value,
                                   timeoutMs);
  };
  // A handle means nothing to another program; it learns who we are from the call itself.
  return send(kRecordIdentity, QCoreApplication::applicationPid()) &&
         send(kRecordStartCapture, 0) && send(kRecordStartSending, 0);
}

void CMainWnd::SendAudioSettings() {
  SendAudioStyle();
  if (!bus_) return;
  for (int c = 0; c < 3; ++c) {
    const int value = audioGains_[static_cast<size_t>(c)];
    if (value < 0) continue;
    bus_->SendMessageToPeer(kCaptureProgramTitle, kAudioHelperName, kRecordRedGain + c, value, 0);
  }
}

void CMainWnd::StopAudioRecord() {
  if (!bus_ || !bus_->PeerRunning(kCaptureProgramTitle)) return;
  bus_->SendMessageToPeer(kCaptureProgramTitle, kAudioHelperName, kRecordStopSending, 0, 0);
  bus_->SendMessageToPeer(kCaptureProgramTitle, kAudioHelperName, kRecordStopCapture, 0, 0);
  // The answer to the last one says the two before it were taken too.
  bus_->SendMessageToPeer(kCaptureProgramTitle, kAudioHelperName, kRecordQuit, 0,
                          kRecordCallTimeoutMs);
}

void CMainWnd::OnAudioSlider(int command, const UiNotify& notify) {
  const auto* slider = qobject_cast<const QAbstractSlider*>(notify.sender);
  const int value = slider ? slider->value() : static_cast<int>(notify.wParam);
  const int channel = command - kRecordRedGain;
  if (channel < 0 || channel > 2) return;
  audioGains_[static_cast<size_t>(channel)] = value;
  static constexpr const char* kLabels[] = {"R_light_label", "G_light_label", "B_light_label"};
  static constexpr char kLetters[] = {'R', 'G', 'B'};
  const QString labelName = QString::fromLatin1(kLabels[channel]);
  // The label beside the slider: the nearest ancestor that holds one.
  QWidget* label = nullptr;
  for (QWidget* scope = notify.sender ? notify.sender->parentWidget() : this; scope && !label;
       scope = scope->parentWidget()) {
    label = qv::ui::FindControl(scope, labelName);
  }
  if (label) {
    ShowText(label, QStringLiteral("%1 %2").arg(QLatin1Char(kLetters[channel])).arg(value));
  }
  if (bus_ && bus_->PeerRunning(kCaptureProgramTitle)) {
    bus_->SendMessageToPeer(kCaptureProgramTitle, kAudioHelperName, command, value, 0);
  }
}

}  // namespace qv::ui
