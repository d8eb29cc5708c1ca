// The focused window on an X server (an X11 session, or Xwayland under a Wayland compositor):
// the root window's _NET_ACTIVE_WINDOW, watched for changes instead of polled. The watch listens
// for the root's property changes on a thread of its own (poll on the connection and an eventfd
// for shutdown) and reads the new window's program and class at once.
//
// Threading: Start and the destructor on the owner's thread; `changed` runs on the watch's
// thread; Focused from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/linux/focused_app.h"

namespace qv {

class X11FocusWatch {
 public:
  // Called with the newly focused window (both parts empty: none is) when it changes.
  using Changed = std::function<void(const FocusedWindow&)>;

  X11FocusWatch();
  ~X11FocusWatch();
  X11FocusWatch(const X11FocusWatch&) = delete;
  X11FocusWatch& operator=(const X11FocusWatch&) = delete;

  // Connects to the X server named by DISPLAY and starts watching; false when none answers.
  bool Start(Changed changed);
  bool Running() const;
  // The focused window as last read.
  FocusedWindow Focused() const;

  struct State;  // the connections and the thread (x11_focus.cpp)

 private:
  std::unique_ptr<State> state_;
};

}  // namespace qv
