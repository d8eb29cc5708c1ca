/*
 * Watches _NET_ACTIVE_WINDOW on the X root window and keeps the focused window's executable and
 * class. Start needs DISPLAY. It opens the reader's connection and an event connection, selects
 * property change events on the chosen screen's root and reads the window once. A thread then runs
 * State::Run, which drains events and calls Read when that property changed. Read stores a
 * differing window under the mutex and tells changed outside it; the destructor wakes and joins
 * the thread through the eventfd.
 */
#include "platform/linux/x11_focus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/trace.h"

namespace qv {

struct X11FocusWatch::State {
  // The events arrive on one connection; the window is read on another (FocusedAppSource's),
  // so that no reply of a read is mixed into the event stream.
  xcb_connection_t* events = nullptr;
  xcb_atom_t activeWindow = XCB_ATOM_NONE;
  FocusedAppSource reader;
  int wakeFd = -1;
  std::thread thread;
  Changed changed;
  mutable std::mutex mutex;
  FocusedWindow focused;  // guarded by mutex

  // Windows count as the same when executable and class both match, so switching between two
  // windows of one program tells nothing.
  void Read() {
    const FocusedWindow now = reader.Focused();
    {
      const std::lock_guard<std::mutex> lock(mutex);
      if (now.executable == focused.executable && now.windowClass == focused.windowClass) return;
      focused = now;
    }
    if (changed) changed(now);
  }

  void Run() {
    const int fd = xcb_get_file_descriptor(events);
    for (;;) {
      bool active = false;
      // All queued events are drained before one Read, so a burst of changes costs one read.
      while (xcb_generic_event_t* event = xcb_poll_for_event(events)) {
        // The top bit marks events sent through SendEvent; masking it keeps those too.
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
          const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
          active = active || notify->atom == activeWindow;
        }
        std::free(event);
      }
      if (active) Read();
      // A broken connection ends the thread; no later event can arrive on it.
      if (xcb_connection_has_error(events)) {
        Trace("x11 focus: the X server went away");
        return;
      }
      pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
      const int ready = ::poll(fds, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || (fds[1].revents & POLLIN)) return;
    }
  }

  ~State() {
    if (thread.joinable()) {
      const uint64_t one = 1;
      if (::write(wakeFd, &one, sizeof(one)) < 0) Trace("x11 focus: wake failed");
      thread.join();
    }
    if (events) xcb_disconnect(events);
    if (wakeFd >= 0) ::close(wakeFd);
  }
};

X11FocusWatch::X11FocusWatch() = default;
X11FocusWatch::~X11FocusWatch() = default;

bool X11FocusWatch::Start(Changed changed) {
  if (state_) return true;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  auto state = std::make_unique<State>();
  if (!state->reader.OpenX11()) return false;
  int screenNumber = 0;
  state->events = xcb_connect(nullptr, &screenNumber);
  if (!state->events || xcb_connection_has_error(state->events)) return false;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(state->events));
  // Walks to the screen that xcb_connect chose; false when that number is past the last screen.
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return false;
  const char* name = "_NET_ACTIVE_WINDOW";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      state->events,
      xcb_intern_atom(state->events, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  if (!atom) return false;
  state->activeWindow = atom->atom;
  std::free(atom);
  // Without this request, the root sends no property notify events on this connection.
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_void_cookie_t selected =
      xcb_change_window_attributes_checked(state->events, it.data->root, XCB_CW_EVENT_MASK, &mask);
  if (xcb_generic_error_t* error = xcb_request_check(state->events, selected)) {
    std::free(error);
    return false;
  }
  state->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->wakeFd < 0) return false;
  // What is focused now, before any change is told.
  state->focused = state->reader.Focused();
  state->changed = std::move(changed);
  State* raw = state.get();
  state->thread = std::thread([raw] { raw->Run(); });
  state_ = std::move(state);
  return true;
}

bool X11FocusWatch::Running() const {
  return state_ != nullptr;
}

FocusedWindow X11FocusWatch::Focused() const {
  if (!state_) return {};
  const std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->focused;
}

}  // namespace qv
