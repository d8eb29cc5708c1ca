/*
 * Serves the capture program's side of the session bus on a single thread. Start connects to the
 * user bus, exports Deliver and CopyData, takes the name and starts the capture thread. Run then
 * serves calls until Quit sets quit_. Deliver commands go straight to the CaptureSession, while
 * the session's sink turns data into byte payloads that are queued under queueLock_, and an
 * eventfd write wakes Run, which sends each payload to the main program as a one-way CopyData
 * call. Each identity command arms a watch on its caller's connection, and that connection leaving
 * ends the program.
 */
#include "platform/audio_record/program/record_bus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "lighting/audio_lighting.h"
#include "platform/registered_messages.h"

namespace qv {

namespace {

constexpr const char* kMainService = "org.qv5307.QV5307";
constexpr const char* kMainPath = "/org/qv5307/QV5307";

void Log(const char* text) {
  std::fprintf(stderr, "qv5307-audio-record: %s\n", text);
}

// Writes the value little-endian whatever the host order, so 1 becomes 01 00 00 00 and 0x01020304
// becomes 04 03 02 01.
void AppendInt32(std::vector<uint8_t>& out, int32_t value) {
  uint32_t v = 0;
  std::memcpy(&v, &value, sizeof v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xFF));
}

template <size_t N>
std::vector<uint8_t> Payload(const std::array<int32_t, N>& values) {
  std::vector<uint8_t> out;
  out.reserve(4 * N);
  for (int32_t v : values) AppendInt32(out, v);
  return out;
}

}  // namespace

// Hands the data to the bus thread without waiting: a main program that is busy or gone costs
// the capture thread nothing.
class RecordBus::Sink : public CaptureSink {
 public:
  explicit Sink(RecordBus& owner) : owner_(owner) {}
  void SendSamples(const std::array<int32_t, kSampleValueCount>& values) override {
    owner_.Enqueue(kSoundSamplesData, Payload(values));
  }
  void SendColors(const std::array<int32_t, kColorValueCount>& values) override {
    owner_.Enqueue(kSoundColorsData, Payload(values));
  }
  void ReportCapture(bool working, const std::string& reason) override {
    if (working) {
      Log("capturing sound");
    } else {
      std::fprintf(stderr, "qv5307-audio-record: %s; trying again quietly\n", reason.c_str());
    }
    std::vector<uint8_t> payload;
    // The payload is the 32-bit state, 0 for working or 1 for failed, followed directly by the
    // reason's bytes with no terminator.
    AppendInt32(payload, working ? 0 : 1);
    payload.insert(payload.end(), reason.begin(), reason.end());
    owner_.Enqueue(kCaptureStateData, std::move(payload));
  }

 private:
  RecordBus& owner_;
};

// session_ keeps a reference to *sink_, so sink_ must be built first; members are built in their
// declared order, and the header declares sink_ before session_.
RecordBus::RecordBus(CaptureSession::SourceFactory makeSource, std::chrono::milliseconds idleLimit)
    : sink_(std::make_unique<Sink>(*this)),
      session_(std::make_unique<CaptureSession>(std::move(makeSource), *sink_)),
      idleLimit_(idleLimit) {}

RecordBus::~RecordBus() {
  Stop();
  // Closed only after Stop has ended the capture thread, which writes to wake_ through Enqueue.
  if (wake_ >= 0) ::close(wake_);
}

RecordBus::StartResult RecordBus::Start() {
  static const sd_bus_vtable kVTable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Deliver", "sxx", "", &RecordBus::OnDeliver, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("CopyData", "xiay", "", &RecordBus::OnCopyData, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END};
  if (sd_bus_open_user(&bus_) < 0) {
    bus_ = nullptr;
    return StartResult::kNoBus;
  }
  if (sd_bus_add_object_vtable(bus_, &object_, kObjectPath, kServiceName, kVTable, this) < 0) {
    return StartResult::kNoBus;
  }
  const int taken = sd_bus_request_name(bus_, kServiceName, 0);
  // Both of these codes are reported as kTaken; any other negative code means no bus.
  if (taken == -EEXIST || taken == -EALREADY) return StartResult::kTaken;
  if (taken < 0) return StartResult::kNoBus;
  // The eventfd must exist before the capture thread starts, because its sink writes to it for
  // every message; non-blocking, so that thread never stalls on the write.
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) return StartResult::kNoBus;
  CaptureSession* session = session_.get();
  // The thread holds only the session pointer, which stays valid because the destructor calls
  // Stop, ending the thread, before the members are freed.
  capture_.Start([session](const StopEvent& stop) { session->Run(stop); }, "qv-audio-capture");
  return StartResult::kRunning;
}

void RecordBus::Run() {
  if (!bus_ || wake_ < 0) return;
  using Clock = std::chrono::steady_clock;
  const auto idleEnd = Clock::now() + idleLimit_;
  const auto end = [this](const char* why) {
    Log(why);
    Quit();
  };
  // Each pass drains every pending bus item, then sends the queue, checks the idle limit and
  // polls; sd_bus_process returns 0 once nothing is left, and a Quit from a handler stops the
  // draining early.
  while (!quit_) {
    // Everything that is ready, before waiting again.
    int processed = 1;
    while (processed > 0 && !quit_) processed = sd_bus_process(bus_, nullptr);
    // A negative result from processing means the connection is broken.
    if (processed < 0) {
      end("the session bus went away; ending");
      break;
    }
    if (quit_) break;
    SendQueued();
    // The idle limit counts from the start of Run and stops mattering once an identity command has
    // arrived.
    if (!introduced_ && Clock::now() >= idleEnd) {
      end("no main program came; ending");
      break;
    }
    // After the sends: what they could not write yet makes the bus wait for room as well.
    const int events = sd_bus_get_events(bus_);
    if (events < 0) {
      end("the session bus went away; ending");
      break;
    }
    // Until the bus's own time-out, the idle end, or a second at most.
    auto until = Clock::now() + std::chrono::seconds(1);
    if (!introduced_) until = std::min(until, idleEnd);
    uint64_t busTimeoutUs = UINT64_MAX;
    // The bus gives an absolute deadline in microseconds, or UINT64_MAX when it has none.
    if (sd_bus_get_timeout(bus_, &busTimeoutUs) >= 0 && busTimeoutUs != UINT64_MAX) {
      // sd-bus gives it on CLOCK_MONOTONIC, the steady clock's own.
      until = std::min(until, Clock::time_point(std::chrono::microseconds(busTimeoutUs)));
    }
    // Rounded up so that, for example, 0.3 ms left becomes a 1 ms wait rather than 0 and a busy
    // loop.
    const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(events), 0}, {wake_, POLLIN, 0}};
    // An interrupted poll just loops again; any other poll error ends the program.
    if (::poll(fds, 2, static_cast<int>(std::max<int64_t>(0, waitMs))) < 0 && errno != EINTR) {
      end("cannot wait for the session bus; ending");
      break;
    }
    if (fds[1].revents & POLLIN) {
      uint64_t count = 0;
      // The read resets the eventfd counter to zero however many enqueues it summed, so the next
      // poll blocks until new data arrives.
      [[maybe_unused]] const ssize_t got = ::read(wake_, &count, sizeof count);
    }
  }
  // The reply to the call that asked for the end, and the last data, go out before the end.
  SendQueued();
  sd_bus_flush(bus_);
}

void RecordBus::Stop() {
  // A read of the sound blocks for one message's worth at most.
  capture_.Stop(std::chrono::milliseconds(2000));
  if (!bus_) return;
  // A call after the bus is already closed, as from main and then the destructor, finds bus_ null
  // and returns after the capture stop.
  sd_bus_slot_unref(mainWatch_);
  mainWatch_ = nullptr;
  sd_bus_slot_unref(object_);
  object_ = nullptr;
  sd_bus_release_name(bus_, kServiceName);
  bus_ = sd_bus_flush_close_unref(bus_);
}

void RecordBus::Enqueue(int kind, std::vector<uint8_t> data) {
  {
    std::lock_guard<std::mutex> lock(queueLock_);
    // At kQueueLimit the oldest message is dropped to make room, so the queue never holds more
    // than 64.
    if (queue_.size() >= kQueueLimit) queue_.pop_front();
    queue_.push_back(Outgoing{kind, std::move(data)});
  }
  const uint64_t one = 1;
  // Written after the lock is released; each write adds 1 to the counter that Run reads back.
  [[maybe_unused]] const ssize_t put = ::write(wake_, &one, sizeof one);
}

void RecordBus::SendQueued() {
  std::deque<Outgoing> sending;
  {
    std::lock_guard<std::mutex> lock(queueLock_);
    // The swap empties queue_ under the lock while the sends happen outside it, so Enqueue never
    // waits for bus writes.
    sending.swap(queue_);
  }
  for (const Outgoing& out : sending) {
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(bus_, &call, kMainService, kMainPath, kMainService,
                                       "CopyData") < 0) {
      // A message that cannot be built is skipped, and the rest are still sent.
      continue;
    }
    // With auto-start off the bus does not launch an absent main program for this call, and with
    // no reply expected nothing waits for an answer.
    sd_bus_message_set_auto_start(call, 0);
    sd_bus_message_set_expect_reply(call, 0);
    if (sd_bus_message_append(call, "xi", static_cast<int64_t>(::getpid()), out.kind) >= 0 &&
        sd_bus_message_append_array(call, 'y', out.data.data(), out.data.size()) >= 0) {
      sd_bus_send(bus_, call, nullptr);
    }
    sd_bus_message_unref(call);
  }
}

int RecordBus::OnDeliver(sd_bus_message* m, void* self, sd_bus_error* error) {
  auto& owner = *static_cast<RecordBus*>(self);
  const char* name = nullptr;
  int64_t wParam = 0;
  int64_t lParam = 0;
  const int r = sd_bus_message_read(m, "sxx", &name, &wParam, &lParam);
  if (r < 0) return r;
  (void)error;
  // Only the audio helper message is acted on; any other name still gets an empty reply.
  if (RegisteredMessageId(std::string_view(name)) == UWM_AUDIO_HELPER_MSG) {
    if (wParam == kRecordIdentity) {
      const char* caller = sd_bus_message_get_sender(m);
      if (std::getenv("QV5307_DEBUG")) {
        std::fprintf(stderr, "qv5307-audio-record: main program %s process %lld\n",
                     caller ? caller : "?", static_cast<long long>(lParam));
      }
      // The identity comes from the bus sender, not from lParam, and every identity call,
      // including a later one, moves the watch to its own caller.
      owner.introduced_ = true;
      if (caller) owner.WatchMainProgram(caller);
    }
    // Commands 0 to 8 reach the session, 0 only waking it; any other number is acknowledged and
    // ignored.
    if (wParam >= 0 && wParam <= kRecordBlueGain) {
      owner.session_->Command(static_cast<int>(wParam), lParam);
      // Quit sets quit_ so that Run stops; the reply below is queued now and flushed when Run
      // ends.
      if (wParam == kRecordQuit) owner.Quit();
    }
  }
  return sd_bus_reply_method_return(m, "");
}

int RecordBus::OnCopyData(sd_bus_message* m, void* self, sd_bus_error* error) {
  auto& owner = *static_cast<RecordBus*>(self);
  (void)error;
  int64_t sender = 0;
  int32_t kind = 0;
  int r = sd_bus_message_read(m, "xi", &sender, &kind);
  if (r < 0) return r;
  const void* data = nullptr;
  size_t size = 0;
  r = sd_bus_message_read_array(m, 'y', &data, &size);
  if (r < 0) return r;
  // Only the style block is used, and a block that SetStyle rejects is dropped while the call
  // still succeeds; the sender value is read but not used.
  if (kind == kStyleColorData) owner.session_->SetStyle(static_cast<const uint8_t*>(data), size);
  return sd_bus_reply_method_return(m, "");
}

int RecordBus::OnOwnerChanged(sd_bus_message* m, void* self, sd_bus_error* error) {
  auto& owner = *static_cast<RecordBus*>(self);
  (void)error;
  const char* name = nullptr;
  const char* before = nullptr;
  const char* after = nullptr;
  if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0) return 0;
  // NameOwnerChanged carries the name, the old owner and the new owner; an empty new owner for the
  // watched connection means it has left the bus.
  if (after && *after == '\0') {
    Log("the main program left; ending");
    owner.Quit();
  }
  return 0;
}

void RecordBus::WatchMainProgram(const std::string& caller) {
  // Drops any earlier watch first, so only the latest caller is watched.
  sd_bus_slot_unref(mainWatch_);
  mainWatch_ = nullptr;
  const std::string match =
      "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
      "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" +
      caller + "'";
  if (sd_bus_add_match(bus_, &mainWatch_, match.c_str(), &RecordBus::OnOwnerChanged, this) < 0) {
    return;
  }
  // It may have gone between its call and the watch.
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int has = 1;
  // If this check itself fails, has stays 1 and the program keeps running, relying on the watch
  // alone.
  if (sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s",
                         caller.c_str()) >= 0) {
    sd_bus_message_read(reply, "b", &has);
  }
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  if (!has) {
    Log("the main program left; ending");
    Quit();
  }
}

// Tells the session to quit, which also wakes the capture thread, and sets quit_ for the loop in
// Run.
void RecordBus::Quit() {
  session_->Command(kRecordQuit, 0);
  quit_ = true;
}

}  // namespace qv
