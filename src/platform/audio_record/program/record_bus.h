// The capture program on the session bus (sd-bus; no toolkit, so that the program that runs
// beside the main program for the whole session stays small). It owns the bus name
// "org.qv5307.QV5307AUDIORECORD" (held while it runs, so that a second copy cannot start, and
// naming the window peers address) and exports at "/org/qv5307/QV5307AUDIORECORD", interface
// "org.qv5307.QV5307AUDIORECORD":
//   Deliver(s name, x wParam, x lParam)  the audio helper message: wParam the command
//                                        (capture_session.h), lParam its value;
//   CopyData(x sender, i kind, ay data)  kind 10: the style colour block.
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
// itself goes away it ends as well.
//
// Threading: Run is the bus thread: the calls arrive and every bus call is made there. The
// capture thread's data goes through a bounded queue and an eventfd that wakes the bus thread.
#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio_record/capture_session.h"
#include "platform/worker_thread.h"

namespace qv {

class RecordBus {
 public:
  static constexpr const char* kServiceName = "org.qv5307.QV5307AUDIORECORD";
  static constexpr const char* kObjectPath = "/org/qv5307/QV5307AUDIORECORD";
  // Data messages waiting for the bus thread; older ones are dropped past this (a lost message
  // is one frame of light).
  static constexpr size_t kQueueLimit = 64;

  enum class StartResult { kRunning, kNoBus, kTaken };

  explicit RecordBus(CaptureSession::SourceFactory makeSource,
                     std::chrono::milliseconds idleLimit = std::chrono::seconds(10));
  ~RecordBus();
  RecordBus(const RecordBus&) = delete;
  RecordBus& operator=(const RecordBus&) = delete;

  // Connects, exports the object, takes the name and starts the capture thread (idle until
  // told 3).
  StartResult Start();
  // Serves the bus until the program is to end (see above).
  void Run();
  // Stops the capture thread (bounded) and gives the name back.
  void Stop();

 private:
  class Sink;
  struct Outgoing {
    int kind;
    std::vector<uint8_t> data;
  };

  static int OnDeliver(sd_bus_message* m, void* self, sd_bus_error* error);
  static int OnCopyData(sd_bus_message* m, void* self, sd_bus_error* error);
  static int OnOwnerChanged(sd_bus_message* m, void* self, sd_bus_error* error);

  void Enqueue(int kind, std::vector<uint8_t> data);  // capture thread
  void SendQueued();
  void WatchMainProgram(const std::string& caller);
  void Quit();

  std::unique_ptr<Sink> sink_;
  std::unique_ptr<CaptureSession> session_;
  WorkerThread capture_;
  std::chrono::milliseconds idleLimit_;
  sd_bus* bus_ = nullptr;
  sd_bus_slot* object_ = nullptr;
  sd_bus_slot* mainWatch_ = nullptr;
  bool introduced_ = false;
  bool quit_ = false;
  int wake_ = -1;  // eventfd: data queued

  std::mutex queueLock_;
  std::deque<Outgoing> queue_;  // queueLock_
};

}  // namespace qv
