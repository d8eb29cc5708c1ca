/*
 * Records the sound server's default output through its monitor source as mono 16-bit samples and
 * hands them on as floats. Open asks a ServerQuery for the default output's monitor, opens a
 * simple record stream on it and keeps the query for later checks. Read fills the frames from the
 * stream and, once every kFollowPeriod of frames, asks again and switches streams when the output
 * has changed. Every failure closes the stream and gives a reason, leaving any reopening to the
 * caller.
 */
#include "platform/audio_record/pulse_source.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>

#include <cstdint>
#include <cstring>
#include <functional>

namespace qv {

namespace {
// About one message's worth of sound per fragment, so that the lights follow the sound closely.
constexpr uint32_t kFragmentBytes = kCaptureRate / 30 * sizeof(int16_t);
// A server that does not answer within this is taken as gone.
constexpr auto kAnswerLimit = std::chrono::seconds(3);
}  // namespace

// A connection to the server for questions only, driven by hand on the capture thread: each
// question waits for its answer at most kAnswerLimit.
class PulseSource::ServerQuery {
 public:
  // The loop is created here, and a null loop is reported by Connect rather than here.
  ServerQuery() : loop_(pa_mainloop_new()) {}
  ~ServerQuery() {
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_) pa_mainloop_free(loop_);
  }
  ServerQuery(const ServerQuery&) = delete;
  ServerQuery& operator=(const ServerQuery&) = delete;

  bool Connect(std::string* error) {
    if (loop_ == nullptr) return Fail(error, "no main loop");
    context_ = pa_context_new(pa_mainloop_get_api(loop_), "qv5307-audio-record");
    if (context_ == nullptr) return Fail(error, "no context");
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
      return Fail(error, pa_strerror(pa_context_errno(context_)));
    }
    // Stops once the context is ready or has reached a failed or terminated state; a time-out also
    // yields false.
    const bool ready = Until([&] {
      const pa_context_state_t state = pa_context_get_state(context_);
      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    // A time-out and a bad state both end in failure with the context's last error text.
    if (!ready || pa_context_get_state(context_) != PA_CONTEXT_READY) {
      return Fail(error, pa_strerror(pa_context_errno(context_)));
    }
    return true;
  }

  // The monitor source of the server's default output; false when there is no output.
  bool DefaultMonitor(std::string* monitor, std::string* error) {
    struct Answer {
      bool done = false;
      std::string text;
    };
    Answer sink;
    pa_operation* op = pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* data) {
          auto* answer = static_cast<Answer*>(data);
          // Server info is answered once, so done is set on the first callback even when there is
          // no default output.
          if (info && info->default_sink_name) answer->text = info->default_sink_name;
          answer->done = true;
        },
        &sink);
    if (!Wait(op, [&] { return sink.done; })) return Fail(error, "the server did not answer");
    if (sink.text.empty()) return Fail(error, "the sound server has no output to record");
    Answer source;
    op = pa_context_get_sink_info_by_name(
        context_, sink.text.c_str(),
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
          auto* answer = static_cast<Answer*>(data);
          if (info && info->monitor_source_name) answer->text = info->monitor_source_name;
          // The by-name query calls back for the sink and then again with eol set, and eol is also
          // non-zero on error, so done gets set either way.
          if (eol) answer->done = true;
        },
        &source);
    // If the monitor name does not arrive, an output named out, for example, gives out.monitor.
    if (!Wait(op, [&] { return source.done; })) return Fail(error, "the server did not answer");
    // An output that went between the two questions: its usual monitor name, which fails to
    // open if it is really gone.
    *monitor = source.text.empty() ? sink.text + ".monitor" : source.text;
    return true;
  }

 private:
  static bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
  }
  bool Wait(pa_operation* op, const std::function<bool()>& done) {
    if (op == nullptr) return false;
    const bool answered = Until([&] {
      return done() || pa_operation_get_state(op) != PA_OPERATION_RUNNING ||
             !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_));
    });
    pa_operation_unref(op);
    // An operation that ended without its callback marking done counts as unanswered.
    return answered && done();
  }
  // Drives the loop by hand, each round polling no longer than the time left in microseconds; the
  // 3 s limit is 3000000 and fits in an int.
  template <typename Ready>
  bool Until(Ready ready) {
    const auto end = std::chrono::steady_clock::now() + kAnswerLimit;
    while (!ready()) {
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (pa_mainloop_prepare(loop_, static_cast<int>(left.count())) < 0 ||
          pa_mainloop_poll(loop_) < 0 || pa_mainloop_dispatch(loop_) < 0) {
        return false;
      }
    }
    return true;
  }

  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

PulseSource::PulseSource() = default;

PulseSource::~PulseSource() {
  if (stream_) pa_simple_free(stream_);
}

bool PulseSource::Open(std::string* error) {
  if (stream_) return true;
  // The query is kept only when the stream opens; on any failure it is freed when this scope ends.
  auto query = std::make_unique<ServerQuery>();
  std::string reason;
  std::string monitor;
  if (!query->Connect(&reason) || !query->DefaultMonitor(&monitor, &reason)) {
    if (error) *error = "cannot record from the sound server: " + reason;
    return false;
  }
  if (!OpenStream(monitor, error)) return false;
  query_ = std::move(query);
  // A newly opened stream waits a full period before its first output check.
  sinceCheck_ = 0;
  return true;
}

bool PulseSource::OpenStream(const std::string& source, std::string* error) {
  pa_sample_spec sample{};
  sample.format = PA_SAMPLE_S16NE;
  sample.rate = kCaptureRate;
  sample.channels = 1;
  pa_buffer_attr attr{};
  // -1 leaves these fields to the server's defaults; only the fragment size is chosen.
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(-1);
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = kFragmentBytes;
  int code = 0;
  pa_simple* stream =
      pa_simple_new(nullptr, "qv5307-audio-record", PA_STREAM_RECORD, source.c_str(),
                    "keyboard lighting", &sample, nullptr, &attr, &code);
  if (stream == nullptr) {
    if (error) {
      *error = "cannot record \"" + source + "\" from the sound server: " + pa_strerror(code);
    }
    return false;
  }
  // The old stream is freed only after the new one is open, so a failed switch leaves it in place
  // here, and Read then frees it itself.
  if (stream_) pa_simple_free(stream_);
  stream_ = stream;
  recorded_ = source;
  return true;
}

bool PulseSource::Read(std::span<float> frames, std::string* error) {
  if (stream_ == nullptr) {
    if (error) *error = "the sound stream is not open";
    return false;
  }
  // Two bytes per mono frame; pa_simple_read returns only when the whole buffer is filled or the
  // read fails.
  buffer_.resize(frames.size() * sizeof(int16_t));
  int code = 0;
  if (pa_simple_read(stream_, buffer_.data(), buffer_.size(), &code) < 0) {
    if (error) *error = std::string("the sound stream failed: ") + pa_strerror(code);
    pa_simple_free(stream_);
    stream_ = nullptr;
    recorded_.clear();
    return false;
  }
  for (size_t i = 0; i < frames.size(); ++i) {
    int16_t v = 0;
    // Copying each sample means the byte buffer need not be aligned, and dividing by 32768 maps
    // -32768 to -1.0 and 16384 to 0.5.
    std::memcpy(&v, buffer_.data() + 2 * i, sizeof v);
    frames[i] = static_cast<float>(v) / 32768.0f;
  }
  sinceCheck_ += frames.size();
  // The threshold is the number of frames in one kFollowPeriod at kCaptureRate, so the default
  // output is checked about once per period of recorded sound.
  if (sinceCheck_ >= static_cast<size_t>(kCaptureRate * kFollowPeriod.count() / 1000)) {
    sinceCheck_ = 0;
    // The user may have chosen another output. A server that stopped answering ends the
    // stream too: the owner opens a new one (and says so) rather than record a stale output.
    std::string monitor;
    std::string reason;
    if (!query_ || !query_->DefaultMonitor(&monitor, &reason)) {
      if (error) *error = "the sound server stopped answering: " + reason;
      pa_simple_free(stream_);
      stream_ = nullptr;
      recorded_.clear();
      return false;
    }
    // With the same monitor the stream stays; a different one replaces it, and if opening it fails
    // the current stream is closed as well.
    if (monitor != recorded_ && !OpenStream(monitor, error)) {
      pa_simple_free(stream_);
      stream_ = nullptr;
      recorded_.clear();
      return false;
    }
  }
  return true;
}

}  // namespace qv
