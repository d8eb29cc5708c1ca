/*
 * Follows the activated window through the wlr foreign toplevel protocol. Start binds the toplevel
 * manager from the registry and does two roundtrips, so the globals and then the current windows
 * have arrived, and then starts a thread running State::Run. The listener callbacks run inside
 * dispatch on that thread. They fill State::toplevels, stage each window's app id and activation
 * until its done event, and set dirty. Run then calls Update, which stores the activated window's
 * app id under the mutex for Focused and tells changed when it differs.
 */
#include "platform/linux/wlr_focus.h"

#include <mutex>
#include <thread>

#if QV_HAVE_WAYLAND
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "platform/trace.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"
// The interfaces' tables, made by wayland-scanner; after the header, whose extern declarations
// give them the linkage C gives them. Its hidden visibility comes after those declarations,
// which C++ compilers note and ignore.
#pragma GCC diagnostic push
#if defined(__clang__)
#pragma GCC diagnostic ignored "-Wignored-attributes"
#else
#pragma GCC diagnostic ignored "-Wattributes"
#endif
#include "wlr-foreign-toplevel-management-unstable-v1-protocol.c"
#pragma GCC diagnostic pop
#endif

namespace qv {

#if QV_HAVE_WAYLAND

namespace {

// One window as known from its handle's events; appId and activated hold the values as of its last
// done event.
struct Toplevel {
  std::string appId;
  bool activated = false;
  // What the compositor has sent since its last "done": applied together.
  std::string pendingAppId;
  bool pendingActivated = false;
};

}  // namespace

struct WlrFocusWatch::State {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  zwlr_foreign_toplevel_manager_v1* manager = nullptr;
  // Keyed by the handle proxy; an entry is made by OnToplevel or by any event's first use, and
  // erased on closed.
  std::map<zwlr_foreign_toplevel_handle_v1*, Toplevel> toplevels;
  // The destructor writes to this eventfd so that Run's poll returns and the thread ends.
  int wakeFd = -1;
  std::thread thread;
  Changed changed;
  mutable std::mutex mutex;
  std::string focused;  // guarded by mutex
  bool dirty = false;   // a window changed since the last Update

  // After the changes that arrived together (one window deactivated, another activated): the
  // activated one's app id, told when it differs.
  void Update() {
    dirty = false;
    std::string now;
    // With several activated windows, the last in the map's order wins; with none, the result is
    // empty.
    for (const auto& [handle, toplevel] : toplevels) {
      if (toplevel.activated) now = toplevel.appId;
    }
    {
      const std::lock_guard<std::mutex> lock(mutex);
      if (now == focused) return;
      focused = now;
    }
    // changed runs outside the lock, so it may call Focused without deadlock.
    if (changed) changed(now);
  }

  void Run() {
    const int fd = wl_display_get_fd(display);
    for (;;) {
      while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
      if (dirty) Update();
      // Sends requests made while dispatching, such as handle destroys, before the wait.
      wl_display_flush(display);
      pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
      const int ready = ::poll(fds, 2, -1);
      if (ready < 0 && errno == EINTR) {
        wl_display_cancel_read(display);
        continue;
      }
      if (ready < 0 || (fds[1].revents & POLLIN)) {
        wl_display_cancel_read(display);
        return;
      }
      if (fds[0].revents & (POLLERR | POLLHUP)) {
        wl_display_cancel_read(display);
        Trace("wlr focus: the compositor went away");
        return;
      }
      if (wl_display_read_events(display) != 0 || wl_display_dispatch_pending(display) < 0) {
        Trace("wlr focus: the connection failed: %s", std::strerror(errno));
        return;
      }
      if (dirty) Update();
    }
  }

  ~State() {
    if (thread.joinable()) {
      const uint64_t one = 1;
      if (::write(wakeFd, &one, sizeof(one)) < 0) Trace("wlr focus: wake failed");
      thread.join();
    }
    for (const auto& [handle, toplevel] : toplevels) {
      zwlr_foreign_toplevel_handle_v1_destroy(handle);
    }
    if (manager) zwlr_foreign_toplevel_manager_v1_destroy(manager);
    if (registry) wl_registry_destroy(registry);
    if (display) wl_display_disconnect(display);
    if (wakeFd >= 0) ::close(wakeFd);
  }
};

namespace {

using State = WlrFocusWatch::State;

void OnTitle(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}

void OnAppId(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* appId) {
  static_cast<State*>(data)->toplevels[handle].pendingAppId = appId ? appId : "";
}

void OnOutput(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}

// states is an array of uint32 values; the window counts as activated when any entry is the
// activated state. E.g. 8 bytes give 2 entries to check.
void OnState(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states) {
  bool activated = false;
  const auto* begin = static_cast<const uint32_t*>(states->data);
  for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i) {
    activated = activated || begin[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
  }
  static_cast<State*>(data)->toplevels[handle].pendingActivated = activated;
}

// Applies the staged values together. pendingAppId is not reset, so a done after only a state
// change keeps the earlier app id.
void OnDone(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
  auto* state = static_cast<State*>(data);
  Toplevel& toplevel = state->toplevels[handle];
  toplevel.appId = toplevel.pendingAppId;
  toplevel.activated = toplevel.pendingActivated;
  state->dirty = true;
}

// Forgets the window and destroys its proxy; dirty makes Update run, so closing the only activated
// window tells an empty app id.
void OnClosed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
  auto* state = static_cast<State*>(data);
  state->toplevels.erase(handle);
  zwlr_foreign_toplevel_handle_v1_destroy(handle);
  state->dirty = true;
}

void OnParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

const zwlr_foreign_toplevel_handle_v1_listener kToplevelListener = {
    OnTitle, OnAppId, OnOutput, OnOutput, OnState, OnDone, OnClosed, OnParent};

void OnToplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                zwlr_foreign_toplevel_handle_v1* handle) {
  auto* state = static_cast<State*>(data);
  // operator[] makes the entry, so a window that sends nothing more is still seen by Update.
  state->toplevels[handle];
  zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kToplevelListener, state);
}

// The compositor will send no more windows; manager is cleared first so the destructor does not
// destroy it a second time.
void OnFinished(void* data, zwlr_foreign_toplevel_manager_v1* manager) {
  auto* state = static_cast<State*>(data);
  if (state->manager == manager) state->manager = nullptr;
  zwlr_foreign_toplevel_manager_v1_destroy(manager);
}

const zwlr_foreign_toplevel_manager_v1_listener kManagerListener = {OnToplevel, OnFinished};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version) {
  auto* state = static_cast<State*>(data);
  // Only the first matching global is bound; later announcements are ignored.
  if (state->manager ||
      std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) != 0) {
    return;
  }
  // Version 2 and 3 add events that change nothing here; bound at most at what we know.
  const uint32_t bound = version < 3 ? version : 3;
  state->manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
      wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface, bound));
  zwlr_foreign_toplevel_manager_v1_add_listener(state->manager, &kManagerListener, state);
}

void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

}  // namespace

WlrFocusWatch::WlrFocusWatch() = default;
WlrFocusWatch::~WlrFocusWatch() = default;

// True at once when already running. On failure the unique_ptr destroys the partial State, which
// frees whatever was made; no thread exists yet.
bool WlrFocusWatch::Start(Changed changed, const char* display) {
  if (state_) return true;
  auto state = std::make_unique<State>();
  state->display = wl_display_connect(display);
  if (!state->display) return false;
  state->registry = wl_display_get_registry(state->display);
  wl_registry_add_listener(state->registry, &kRegistryListener, state.get());
  // The globals, then the windows that exist now with their states.
  if (wl_display_roundtrip(state->display) < 0 || !state->manager) return false;
  if (wl_display_roundtrip(state->display) < 0) return false;
  // Runs before changed is set, so the starting window is stored without being told.
  state->Update();
  state->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->wakeFd < 0) return false;
  state->changed = std::move(changed);
  State* raw = state.get();
  // The thread gets a raw pointer; the State keeps its address because state_ owns it until the
  // destructor has joined the thread.
  state->thread = std::thread([raw] { raw->Run(); });
  state_ = std::move(state);
  return true;
}

bool WlrFocusWatch::Running() const {
  return state_ != nullptr;
}

std::string WlrFocusWatch::Focused() const {
  if (!state_) return {};
  const std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->focused;
}

#else  // without libwayland-client: no compositor is ever watched

// Without Wayland support, Start always fails, so Running is false and Focused is empty.
struct WlrFocusWatch::State {};
WlrFocusWatch::WlrFocusWatch() = default;
WlrFocusWatch::~WlrFocusWatch() = default;
bool WlrFocusWatch::Start(Changed, const char*) {
  return false;
}
bool WlrFocusWatch::Running() const {
  return false;
}
std::string WlrFocusWatch::Focused() const {
  return {};
}

#endif

}  // namespace qv
