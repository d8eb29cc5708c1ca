// Where the capture program's sound comes from: a mono stream of float frames in -1..1 at
// kCaptureRate. The real one records the monitor of the default output through the sound
// server (pulse_source.h); the tone generator stands in for it in tests and on machines
// without sound.
//
// A source is opened once; a failed Open or Read ends its use, and the owner makes a new one
// to try again. Each source belongs to one thread (the capture thread).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace qv {

inline constexpr int kCaptureRate = 44100;

class SoundSource {
 public:
  virtual ~SoundSource() = default;
  // Connects to the sound; false with the reason in `error`.
  virtual bool Open(std::string* error) = 0;
  // Fills `frames`, blocking as long as the sound takes to arrive; false with the reason on a
  // stream error.
  virtual bool Read(std::span<float> frames, std::string* error) = 0;
};

// A sine tone. Paced, Read takes as long as the frames would take to play, as a real stream
// does; unpaced it returns at once (tests that step the capture by hand).
class ToneSource : public SoundSource {
 public:
  ToneSource(double frequency, double amplitude, bool paced);
  bool Open(std::string* error) override;
  bool Read(std::span<float> frames, std::string* error) override;

 private:
  double step_;
  double amplitude_;
  bool paced_;
  double phase_ = 0;
  std::chrono::steady_clock::time_point next_{};
};

// A source that never opens: for a machine that must stay quiet, and for the failure path.
class NoSoundSource : public SoundSource {
 public:
  bool Open(std::string* error) override;
  bool Read(std::span<float> frames, std::string* error) override;
};

// The source a capture program's setting names (QV5307_AUDIO_SOURCE):
//   empty or "pulse"   the monitor of the default output, through the sound server;
//   "tone:<hz>[:<amplitude>]"  a paced tone (amplitude 0..1, default 0.5);
//   "none"             no sound at all: every open fails.
// Null for anything else.
std::unique_ptr<SoundSource> MakeSoundSource(std::string_view setting);

}  // namespace qv
