/*
 * Each round checks the stop event, then waits `checkPeriod`. A running program only gets start
 * commands still owed; a missing one is started and looked at again `lookDelay` later.
 */
#include "lighting/audio_record_keeper.h"

#include "platform/trace.h"

namespace qv {

void RunAudioRecordKeeper(const StopEvent& stop, const AudioRecordHooks& hooks,
                          AudioRecordTiming timing) {
  bool failing = false;
  bool awaitingStart = false;  // started by us, not yet given the start commands
  const auto tell = [&] {
    // The flag clears only when the commands got through, so a failed send is retried at later
    // checks.
    if (hooks.sendStartCommands && hooks.sendStartCommands()) awaitingStart = false;
  };
  for (;;) {
    if (stop.WaitFor(std::chrono::milliseconds(1))) {
      TraceText("AudioDaemonThreadPrc stop");
      return;
    }
    if (stop.WaitFor(timing.checkPeriod)) continue;
    if (hooks.isRunning && hooks.isRunning()) {
      if (awaitingStart) tell();
      continue;
    }
    if (!hooks.start || !hooks.start()) {
      if (!failing && hooks.startFailed) hooks.startFailed();
      failing = true;
      continue;
    }
    failing = false;
    awaitingStart = true;
    if (stop.WaitFor(timing.lookDelay)) continue;
    if (hooks.isRunning && hooks.isRunning()) tell();
  }
}

}  // namespace qv
