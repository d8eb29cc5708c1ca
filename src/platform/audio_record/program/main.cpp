// The audio capture program: records the sound the computer plays and sends what the
// keyboard's audio effects draw to the main program over the session bus (record_bus.h).
// Started and kept running by the main program; one copy per session. Ends with 0 when told to
// (or when the main program leaves, or none came within 10 s), 1 when another copy runs or there
// is no session bus, 2 for an unknown sound source setting.
//
// QV5307_AUDIO_SOURCE chooses the sound (sound_source.h: "tone:440" for tests, "none");
// QV5307_AUDIO_IDLE_MS shortens the wait for a main program (tests).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/audio_record/program/record_bus.h"
#include "platform/audio_record/sound_source.h"

int main() {
  // A main program that is gone must not end this one through a write to a closed pipe.
  std::signal(SIGPIPE, SIG_IGN);
  const char* source = std::getenv("QV5307_AUDIO_SOURCE");
  const std::string setting = source ? source : "";
  if (!qv::MakeSoundSource(setting)) {
    std::fprintf(stderr, "qv5307-audio-record: unknown sound source \"%s\"\n", setting.c_str());
    return 2;
  }
  const char* idle = std::getenv("QV5307_AUDIO_IDLE_MS");
  const long idleMs = idle ? std::strtol(idle, nullptr, 10) : 0;
  qv::RecordBus service([setting] { return qv::MakeSoundSource(setting); },
                        std::chrono::milliseconds(idleMs > 0 ? idleMs : 10000));
  switch (service.Start()) {
    case qv::RecordBus::StartResult::kNoBus:
      std::fprintf(stderr, "qv5307-audio-record: no session bus\n");
      return 1;
    case qv::RecordBus::StartResult::kTaken:
      std::fprintf(stderr, "qv5307-audio-record: already running\n");
      return 1;
    default:
      break;
  }
  service.Run();
  service.Stop();
  return 0;
}
