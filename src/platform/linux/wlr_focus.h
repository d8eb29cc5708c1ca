// The focused window on wlroots compositors (sway, Hyprland, labwc, river, ...): their list of
// toplevel windows with each one's app id and whether it is the activated one. The compositor
// tells every change on its own, so the watch waits on the connection on a thread of its own and
// needs no polling; an eventfd wakes it for shutdown.
//
// Threading: Start and the destructor on the owner's thread; `changed` runs on the watch's
// thread; Focused from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace qv {

class WlrFocusWatch {
 public:
  // Called with the activated window's app id (empty: no window is activated) whenever it
  // changes.
  using Changed = std::function<void(const std::string& appId)>;

  WlrFocusWatch();
  ~WlrFocusWatch();
  WlrFocusWatch(const WlrFocusWatch&) = delete;
  WlrFocusWatch& operator=(const WlrFocusWatch&) = delete;

  // Connects to the compositor named by `display` (null: WAYLAND_DISPLAY) and starts watching.
  // False when there is no compositor or it does not offer its toplevel list to us (GNOME,
  // KDE); then nothing runs.
  bool Start(Changed changed, const char* display = nullptr);
  bool Running() const;
  // The activated window's app id as last told; empty when none or not running.
  std::string Focused() const;

  struct State;  // the connection and its thread (wlr_focus.cpp)

 private:
  std::unique_ptr<State> state_;
};

}  // namespace qv
