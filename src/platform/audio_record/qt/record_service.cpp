#include "platform/audio_record/qt/record_service.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDebug>
#include <QMetaObject>
#include <QTimer>
#include <cstring>

#include "lighting/audio_lighting.h"
#include "platform/registered_messages.h"

namespace qv {

namespace {

const QString kMainService = QStringLiteral("org.qv5307.QV5307");
const QString kMainPath = QStringLiteral("/org/qv5307/QV5307");

void AppendInt32(QByteArray& out, int32_t value) {
  uint32_t v = 0;
  std::memcpy(&v, &value, sizeof v);
  for (int i = 0; i < 4; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

template <size_t N>
QByteArray Payload(const std::array<int32_t, N>& values) {
  QByteArray out;
  out.reserve(static_cast<qsizetype>(4 * N));
  for (int32_t v : values) AppendInt32(out, v);
  return out;
}

}  // namespace

// Sends the data to the main program's CopyData without waiting: a main program that is busy
// or gone costs the capture thread nothing, and a lost message is one frame of light.
class RecordService::BusSink : public CaptureSink {
 public:
  void SendSamples(const std::array<int32_t, kSampleValueCount>& values) override {
    Send(kSoundSamplesData, Payload(values));
  }
  void SendColors(const std::array<int32_t, kColorValueCount>& values) override {
    Send(kSoundColorsData, Payload(values));
  }
  void ReportCapture(bool working, const std::string& reason) override {
    if (working) {
      qInfo("qv5307-audio-record: capturing sound");
    } else {
      qWarning("qv5307-audio-record: %s; trying again quietly", reason.c_str());
    }
    QByteArray payload;
    AppendInt32(payload, working ? 0 : 1);
    payload.append(reason.data(), static_cast<qsizetype>(reason.size()));
    Send(kCaptureStateData, payload);
  }

 private:
  static void Send(int kind, const QByteArray& payload) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kMainService, kMainPath, kMainService, "CopyData");
    call.setAutoStartService(false);
    call << qlonglong{QCoreApplication::applicationPid()} << kind << payload;
    QDBusConnection::sessionBus().send(call);
  }
};

RecordService::RecordService(CaptureSession::SourceFactory makeSource,
                             std::chrono::milliseconds idleLimit)
    : sink_(std::make_unique<BusSink>()),
      session_(std::make_unique<CaptureSession>(std::move(makeSource), *sink_)),
      idle_(new QTimer(this)) {
  idle_->setSingleShot(true);
  idle_->setInterval(idleLimit);
  connect(idle_, &QTimer::timeout, this, [this] {
    qInfo("qv5307-audio-record: no main program came; ending");
    Quit();
  });
  // The bus tells nobody that it went: its end is seen as a connection that is no longer
  // connected. Without the bus nobody can tell this program to stop, nor see that its main
  // program left.
  busCheck_ = new QTimer(this);
  busCheck_->setInterval(kBusCheckPeriod);
  connect(busCheck_, &QTimer::timeout, this, [this] {
    if (QDBusConnection::sessionBus().isConnected()) return;
    busCheck_->stop();
    qInfo("qv5307-audio-record: the session bus went away; ending");
    Quit();
  });
}

RecordService::~RecordService() {
  Stop();
}

RecordService::StartResult RecordService::Start() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return StartResult::kNoBus;
  if (!bus.registerObject(kObjectPath, this, QDBusConnection::ExportAllSlots)) {
    return StartResult::kTaken;
  }
  if (!bus.registerService(kServiceName)) {
    bus.unregisterObject(kObjectPath);
    return StartResult::kTaken;
  }
  registered_ = true;
  CaptureSession* session = session_.get();
  capture_.Start([session](const StopEvent& stop) { session->Run(stop); }, "qv-audio-capture");
  idle_->start();
  busCheck_->start();
  return StartResult::kRunning;
}

void RecordService::Stop() {
  // A read of the sound blocks for one message's worth at most.
  capture_.Stop(std::chrono::milliseconds(2000));
  if (!registered_) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  bus.unregisterService(kServiceName);
  bus.unregisterObject(kObjectPath);
  registered_ = false;
}

void RecordService::Deliver(const QString& name, qlonglong wParam, qlonglong lParam) {
  const QByteArray utf8 = name.toUtf8();
  if (RegisteredMessageId(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size()))) !=
      UWM_AUDIO_HELPER_MSG) {
    return;
  }
  if (wParam == kRecordIdentity && calledFromDBus()) {
    idle_->stop();
    const QString caller = message().service();
    if (qEnvironmentVariableIsSet("QV5307_DEBUG")) {
      qDebug().noquote() << "qv5307-audio-record: main program" << caller << "process" << lParam;
    }
    if (!mainWatch_) {
      mainWatch_ = new QDBusServiceWatcher(this);
      mainWatch_->setConnection(connection());
      mainWatch_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
      connect(mainWatch_, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString&) {
        qInfo("qv5307-audio-record: the main program left; ending");
        Quit();
      });
    }
    mainWatch_->setWatchedServices({caller});
    // It may have gone between its call and the watch.
    if (!connection().interface()->isServiceRegistered(caller)) Quit();
  }
  if (wParam < 0 || wParam > kRecordBlueGain) return;
  session_->Command(static_cast<int>(wParam), lParam);
  if (wParam == kRecordQuit) Quit();
}

void RecordService::CopyData(qlonglong sender, int kind, const QByteArray& data) {
  (void)sender;
  if (kind != kStyleColorData) return;
  session_->SetStyle(reinterpret_cast<const uint8_t*>(data.constData()),
                     static_cast<size_t>(data.size()));
}

void RecordService::Quit() {
  session_->Command(kRecordQuit, 0);
  // After the reply to the call that asked for it has gone out.
  QMetaObject::invokeMethod(
      this, [this] { Q_EMIT QuitRequested(); }, Qt::QueuedConnection);
}

}  // namespace qv
