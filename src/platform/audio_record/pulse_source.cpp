#include "platform/audio_record/pulse_source.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <cstdint>
#include <cstring>

namespace qv {

namespace {
// About one message's worth of sound per fragment, so that the lights follow the sound closely.
constexpr uint32_t kFragmentBytes = kCaptureRate / 30 * sizeof(int16_t);
}  // namespace

PulseSource::~PulseSource() {
  if (stream_) pa_simple_free(stream_);
}

bool PulseSource::Open(std::string* error) {
  if (stream_) return true;
  pa_sample_spec sample{};
  sample.format = PA_SAMPLE_S16NE;
  sample.rate = kCaptureRate;
  sample.channels = 1;
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(-1);
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = kFragmentBytes;
  int code = 0;
  stream_ = pa_simple_new(nullptr, "qv5307-audio-record", PA_STREAM_RECORD, "@DEFAULT_MONITOR@",
                          "keyboard lighting", &sample, nullptr, &attr, &code);
  if (stream_ == nullptr) {
    if (error) *error = std::string("cannot record from the sound server: ") + pa_strerror(code);
    return false;
  }
  return true;
}

bool PulseSource::Read(std::span<float> frames, std::string* error) {
  if (stream_ == nullptr) {
    if (error) *error = "the sound stream is not open";
    return false;
  }
  buffer_.resize(frames.size() * sizeof(int16_t));
  int code = 0;
  if (pa_simple_read(stream_, buffer_.data(), buffer_.size(), &code) < 0) {
    if (error) *error = std::string("the sound stream failed: ") + pa_strerror(code);
    pa_simple_free(stream_);
    stream_ = nullptr;
    return false;
  }
  for (size_t i = 0; i < frames.size(); ++i) {
    int16_t v = 0;
    std::memcpy(&v, buffer_.data() + 2 * i, sizeof v);
    frames[i] = static_cast<float>(v) / 32768.0f;
  }
  return true;
}

}  // namespace qv
