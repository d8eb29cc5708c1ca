// The sound the computer plays: a record stream from the monitor of the default output
// ("@DEFAULT_MONITOR@") through the sound server's simple interface, which both the classic
// server and the newer one's compatible server offer. The server is the one the session names
// (PULSE_SERVER, or the default socket).
#pragma once

#include <string>

#include "platform/audio_record/sound_source.h"

struct pa_simple;

namespace qv {

class PulseSource : public SoundSource {
 public:
  PulseSource() = default;
  ~PulseSource() override;
  PulseSource(const PulseSource&) = delete;
  PulseSource& operator=(const PulseSource&) = delete;

  bool Open(std::string* error) override;
  bool Read(std::span<float> frames, std::string* error) override;

 private:
  pa_simple* stream_ = nullptr;
  std::string buffer_;
};

}  // namespace qv
