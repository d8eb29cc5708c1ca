// Keeps the audio capture program running: the body of the main window's audio-capture
// watcher thread. Every `checkPeriod` it asks whether the capture program runs; when it does not,
// it starts it and, `lookDelay` later, sends it the start commands (0, 3, 1) once it is there.
//
// A program that takes longer than `lookDelay` to appear is given the start commands at the
// first check that finds it, so a slow start does not leave it idle. A start that fails is
// reported once per run of failures, not at every check. On the stop event the loop traces
// "AudioDaemonThreadPrc stop" and returns.
//
// The hooks run on the watcher thread; none may touch the interface directly.
#pragma once

#include <chrono>
#include <functional>

#include "platform/worker_thread.h"

namespace qv {

struct AudioRecordHooks {
  std::function<bool()> isRunning;          // the capture program's identity is taken
  std::function<bool()> start;              // starts it detached; false when that failed
  std::function<bool()> sendStartCommands;  // 0, 3, 1; false when they did not reach it
  std::function<void()> startFailed;        // the first failure of a run of failures
};

struct AudioRecordTiming {
  std::chrono::milliseconds checkPeriod{1000};
  std::chrono::milliseconds lookDelay{500};
};

void RunAudioRecordKeeper(const StopEvent& stop, const AudioRecordHooks& hooks,
                          AudioRecordTiming timing = {});

}  // namespace qv
