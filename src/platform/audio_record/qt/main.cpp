// The audio capture program: records the sound the computer plays and sends what the
// keyboard's audio effects draw to the main program over the session bus (record_service.h).
// Started and kept running by the main program; one copy per session. Ends with 0 when told to
// (or when the main program leaves, or none came within 10 s), 1 when another copy runs or there
// is no session bus, 2 for an unknown sound source setting.
//
// QV5307_AUDIO_SOURCE chooses the sound (sound_source.h: "tone:440" for tests, "none");
// QV5307_AUDIO_IDLE_MS shortens the wait for a main program (tests).
#include <QCoreApplication>
#include <QDebug>

#include "platform/audio_record/qt/record_service.h"
#include "platform/audio_record/sound_source.h"

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("qv5307-audio-record"));
  const std::string setting = qEnvironmentVariable("QV5307_AUDIO_SOURCE").toStdString();
  if (!qv::MakeSoundSource(setting)) {
    qWarning("qv5307-audio-record: unknown sound source \"%s\"", setting.c_str());
    return 2;
  }
  bool idleSet = false;
  const int idleMs = qEnvironmentVariableIntValue("QV5307_AUDIO_IDLE_MS", &idleSet);
  qv::RecordService service([setting] { return qv::MakeSoundSource(setting); },
                            std::chrono::milliseconds(idleSet && idleMs > 0 ? idleMs : 10000));
  switch (service.Start()) {
    case qv::RecordService::StartResult::kNoBus:
      qWarning("qv5307-audio-record: no session bus");
      return 1;
    case qv::RecordService::StartResult::kTaken:
      qInfo("qv5307-audio-record: already running");
      return 1;
    default:
      break;
  }
  QObject::connect(&service, &qv::RecordService::QuitRequested, &app, &QCoreApplication::quit);
  QCoreApplication::exec();
  service.Stop();
  return 0;
}
