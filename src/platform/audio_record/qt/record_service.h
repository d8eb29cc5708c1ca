// The capture program on the session bus. It owns the bus name "org.qv5307.QV5307AUDIORECORD"
// (held while it runs, so that a second copy cannot start, and naming the window peers address)
// and exports at "/org/qv5307/QV5307AUDIORECORD":
//   Deliver(name, wParam, lParam)  the audio helper message: wParam the command
//                                  (capture_session.h), lParam its value;
//   CopyData(sender, kind, data)   kind 10: the style colour block.
// It sends its data as CopyData calls to the main program ("org.qv5307.QV5307"): kind 1 the
// 500 sample values, kind 2 the six colour values, kind 3 a change of the capture's state
// (a 32-bit 0 when it works, 1 when it failed, then the reason in UTF-8).
//
// Command 0 introduces the main program: lParam cannot carry anything of it across programs
// (it is the main program's process id, for the trace only); the caller's own connection on
// the bus is its identity. When that connection goes away without the stop commands (the main
// program crashed or was killed) the capture program ends as if told 5. A capture program that
// no main program introduces itself to within `idleLimit` of its start ends too: nobody would
// ever tell it to stop (the main program starts it again when it needs it). When the session bus
// itself goes away it ends within kBusCheckPeriod as well.
//
// Threading: the bus calls arrive on the main thread; the sends happen on the capture thread.
#pragma once

#include <QByteArray>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

#include "platform/audio_record/capture_session.h"
#include "platform/worker_thread.h"

class QDBusServiceWatcher;
class QTimer;

namespace qv {

class RecordService : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.qv5307.QV5307AUDIORECORD")

 public:
  static constexpr const char* kServiceName = "org.qv5307.QV5307AUDIORECORD";
  static constexpr const char* kObjectPath = "/org/qv5307/QV5307AUDIORECORD";

  enum class StartResult { kRunning, kNoBus, kTaken };
  static constexpr std::chrono::milliseconds kBusCheckPeriod{250};

  explicit RecordService(CaptureSession::SourceFactory makeSource,
                         std::chrono::milliseconds idleLimit = std::chrono::seconds(10));
  ~RecordService() override;

  // Exports the object, takes the name and starts the capture thread (idle until told 3).
  StartResult Start();
  // Stops the capture thread (bounded) and gives the name back.
  void Stop();

 public Q_SLOTS:
  void Deliver(const QString& name, qlonglong wParam, qlonglong lParam);
  void CopyData(qlonglong sender, int kind, const QByteArray& data);

 Q_SIGNALS:
  void QuitRequested();

 private:
  class BusSink;
  void Quit();

  std::unique_ptr<BusSink> sink_;
  std::unique_ptr<CaptureSession> session_;
  WorkerThread capture_;
  QDBusServiceWatcher* mainWatch_ = nullptr;
  QTimer* idle_ = nullptr;
  QTimer* busCheck_ = nullptr;
  bool registered_ = false;
};

}  // namespace qv
