// The sound the computer plays: a record stream from the monitor of the default output through
// the sound server's interface, which both the classic server and the newer one's compatible
// server offer. The server is the one the session names (PULSE_SERVER, or the default socket).
//
// The monitor is looked up here (the server's default output, then that output's monitor
// source) rather than left to the server as "@DEFAULT_MONITOR@": some compatible servers pass
// that name on unresolved and record the default input (a microphone) or the highest-priority
// output instead. The default output is asked for again every kFollowPeriod of sound read; when
// the user chose another, the stream moves to its monitor.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/audio_record/sound_source.h"

struct pa_simple;

namespace qv {

class PulseSource : public SoundSource {
 public:
  static constexpr std::chrono::milliseconds kFollowPeriod{500};

  PulseSource();
  ~PulseSource() override;
  PulseSource(const PulseSource&) = delete;
  PulseSource& operator=(const PulseSource&) = delete;

  bool Open(std::string* error) override;
  bool Read(std::span<float> frames, std::string* error) override;

  // The source recorded now ("<output>.monitor" on the usual servers); empty when not open.
  const std::string& Recorded() const { return recorded_; }

 private:
  class ServerQuery;
  bool OpenStream(const std::string& source, std::string* error);

  std::unique_ptr<ServerQuery> query_;
  pa_simple* stream_ = nullptr;
  std::string recorded_;
  std::string buffer_;
  size_t sinceCheck_ = 0;  // frames read since the default output was last asked for
};

}  // namespace qv
