/*
 * Holds the state that the bus thread sets through Command and SetStyle, and runs the loop that
 * the capture thread executes in Run. On each pass the loop reads the flags under lock_, opens the
 * source while capture is on, reads one message of frames and analyses it. While sending is on, it
 * hands samples and colours to the sink. A failure closes the source and schedules a retry after
 * retry_, and the sink hears only about changes between working and failing. Wake pokes the
 * running Run's event so that a command takes effect without waiting out the current sleep.
 */
#include "platform/audio_record/capture_session.h"

#include <algorithm>
#include <vector>

namespace qv {

CaptureSession::CaptureSession(SourceFactory makeSource, CaptureSink& sink,
                               std::chrono::milliseconds retry)
    : makeSource_(std::move(makeSource)), sink_(sink), retry_(retry) {}

bool CaptureSession::Command(int command, int64_t value) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The identity command changes nothing here, but it still counts as known and still wakes the
    // capture thread.
    switch (command) {
      case kRecordIdentity:
        break;
      case kRecordStartSending:
        sending_ = true;
        break;
      case kRecordStopSending:
        sending_ = false;
        break;
      case kRecordStartCapture:
        capture_ = true;
        break;
      case kRecordStopCapture:
        capture_ = false;
        break;
      case kRecordQuit:
        quit_ = true;
        break;
      case kRecordRedGain:
      case kRecordGreenGain:
      case kRecordBlueGain:
        // Commands 6, 7 and 8 index gains_ as 0, 1 and 2, and the value is bounded, so 300 becomes
        // 255 and -5 becomes 0.
        gains_[static_cast<size_t>(command - kRecordRedGain)] =
            static_cast<int>(std::clamp<int64_t>(value, 0, 255));
        break;
      default:
        return false;
    }
  }
  // Called only after the lock above is released, because Wake takes lock_ itself.
  Wake();
  return true;
}

bool CaptureSession::SetStyle(const uint8_t* data, size_t size) {
  StyleLevels levels;
  if (!ReadStyleBlock(data, size, &levels)) return false;
  std::lock_guard<std::mutex> hold(lock_);
  style_ = levels;
  return true;
}

bool CaptureSession::QuitRequested() const {
  std::lock_guard<std::mutex> hold(lock_);
  return quit_;
}

void CaptureSession::Wake() {
  std::lock_guard<std::mutex> hold(lock_);
  if (running_) running_->Poke();
}

void CaptureSession::Run(const StopEvent& stop) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Published under lock_ so that Wake on another thread can poke this run's event; it is
    // cleared again just before Run returns.
    running_ = &stop;
  }
  std::unique_ptr<SoundSource> source;
  SoundAnalyser analyser;
  std::vector<float> frames(kFramesPerMessage);
  bool failing = false;
  auto nextTry = std::chrono::steady_clock::time_point{};
  // Closes the source and sets the next open attempt to retry_ from now; only the first failure in
  // a row reaches the sink.
  const auto fail = [&](const std::string& reason) {
    source.reset();
    nextTry = std::chrono::steady_clock::now() + retry_;
    if (!failing) sink_.ReportCapture(false, reason);
    failing = true;
  };
  for (;;) {
    bool capture = false;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (quit_) break;
      capture = capture_;
    }
    if (stop.IsSet()) break;
    if (!capture) {
      // Stopping capture closes the stream, then the loop sleeps up to a second or until a command
      // pokes it.
      source.reset();
      stop.WaitForPoke(std::chrono::seconds(1));
      continue;
    }
    if (!source) {
      const auto now = std::chrono::steady_clock::now();
      if (now < nextTry) {
        // The extra millisecond keeps the wait from ending just short of nextTry and looping once
        // more with no time left; a poke still ends it early.
        stop.WaitForPoke(std::chrono::duration_cast<std::chrono::milliseconds>(nextTry - now) +
                         std::chrono::milliseconds(1));
        continue;
      }
      // Without a factory the source stays null and fails with the default reason.
      source = makeSource_ ? makeSource_() : nullptr;
      std::string reason = "no sound source";
      if (!source || !source->Open(&reason)) {
        fail(reason);
        continue;
      }
    }
    std::string reason;
    if (!source->Read(frames, &reason)) {
      fail(reason);
      continue;
    }
    // Working again once sound arrives: a stream that opens and then breaks stays one failure.
    if (failing) sink_.ReportCapture(true, std::string());
    failing = false;
    analyser.Take(frames);
    // The sign of the values alternates per message whether sent or not; the receiver's
    // bands read the change, so a skipped message costs one band update at most.
    const auto values = analyser.SampleValues();
    // A read can take a whole message's time: a stop that came in meanwhile holds this one back.
    bool sending = false;
    StyleLevels style;
    std::array<int, 3> gains{};
    {
      std::lock_guard<std::mutex> hold(lock_);
      sending = sending_ && !quit_;
      style = style_;
      gains = gains_;
    }
    if (!sending) continue;
    sink_.SendSamples(values);
    sink_.SendColors(ColorValues(style, analyser.Loudness(), gains));
  }
  std::lock_guard<std::mutex> hold(lock_);
  running_ = nullptr;
}

}  // namespace qv
