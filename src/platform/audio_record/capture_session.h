// The capture program's work: the commands it takes, and the capture thread that reads the
// sound, analyses it (sound_analysis.h) and hands the data messages to a sink.
//
// Commands (the wParam of the audio helper message; the value is its lParam):
//   0  the main program introduces itself (the bus glue records who; nothing here)
//   3  start capturing          1  start sending
//   2  stop sending             4  stop capturing (the sound stream is closed)
//   5  end: Run returns         6, 7, 8  gain of red, green, blue, 0..255 (bounded)
// Others are ignored.
//
// A source that cannot be opened or fails while read is reported once through the sink, then
// tried again every `retry` without further reports until sound arrives again, which is
// reported too. The states and their commands: docs/audio_capture.md.
//
// Threading: Command and SetStyle from any thread (the bus thread); Run is the body of the
// capture thread, the only one that touches the source, the analyser and the sink's sends.
// `lock_` guards the fields marked so.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/audio_record/sound_analysis.h"
#include "platform/audio_record/sound_source.h"
#include "platform/worker_thread.h"

namespace qv {

enum AudioRecordCommand : int {
  kRecordIdentity = 0,
  kRecordStartSending = 1,
  kRecordStopSending = 2,
  kRecordStartCapture = 3,
  kRecordStopCapture = 4,
  kRecordQuit = 5,
  kRecordRedGain = 6,
  kRecordGreenGain = 7,
  kRecordBlueGain = 8,
};

// Where the data goes; called on the capture thread only.
class CaptureSink {
 public:
  virtual ~CaptureSink() = default;
  virtual void SendSamples(const std::array<int32_t, kSampleValueCount>& values) = 0;
  virtual void SendColors(const std::array<int32_t, kColorValueCount>& values) = 0;
  // The capture works (`working`) or has stopped working for `reason`; once per change.
  virtual void ReportCapture(bool working, const std::string& reason) = 0;
};

class CaptureSession {
 public:
  using SourceFactory = std::function<std::unique_ptr<SoundSource>()>;

  CaptureSession(SourceFactory makeSource, CaptureSink& sink,
                 std::chrono::milliseconds retry = std::chrono::milliseconds(2000));

  // Returns false for a command number it does not know.
  bool Command(int command, int64_t value);
  // A style block (data type 10); false, and the style kept, when it is too short.
  bool SetStyle(const uint8_t* data, size_t size);
  bool QuitRequested() const;

  // The capture thread: until command 5 or `stop`. Pokes of `stop` (see StopEvent) wake it for
  // a new command; the session pokes it itself through the event handed to Run.
  void Run(const StopEvent& stop);

 private:
  void Wake();

  SourceFactory makeSource_;
  CaptureSink& sink_;
  std::chrono::milliseconds retry_;

  mutable std::mutex lock_;
  bool capture_ = false;                     // lock_
  bool sending_ = false;                     // lock_
  bool quit_ = false;                        // lock_
  std::array<int, 3> gains_{255, 255, 255};  // lock_
  StyleLevels style_;                        // lock_
  const StopEvent* running_ = nullptr;       // lock_: the event of the running Run, for Wake
};

}  // namespace qv
