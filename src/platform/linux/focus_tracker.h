// Which window has the focus, from what the desktop offers, in this order: a wlroots
// compositor's toplevel list (app ids), KWin's reports (a script of ours calls the program on
// each activation: platform/qt/kwin_focus.h hands them to Report), the X server's
// _NET_ACTIVE_WINDOW (in an X11 session; in a Wayland session Xwayland's, which covers the X11
// programs: most games and their launchers).
// Where neither tells the focus (GNOME without an extension, no display) Source() is kNone and
// the caller decides whether the running programs stand in.
//
// Every change is told as it happens (no polling); the watches run on threads of their own.
// Threading: Start and the destructor on the owner's thread; `changed` on a watch's thread;
// the rest from any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/linux/focused_app.h"
#include "platform/linux/wlr_focus.h"
#include "platform/linux/x11_focus.h"

namespace qv {

enum class FocusSource {
  kNone,     // the desktop does not tell the focus
  kX11,      // an X11 session
  kWlroots,  // a wlroots compositor, with Xwayland's focus beside it where it runs
  kKWin,     // KWin's reports
  kXwayland  // a Wayland session that tells only its X11 programs' focus
};

// What is in front under a Wayland compositor: the compositor's app id, and Xwayland's focused
// window. An X11 program's window shows in the compositor's list with its class as app id; then
// Xwayland's view, which also knows its program, is the one to use. A Wayland window's app id
// stands alone (Xwayland may still name the X window that had the focus last).
FocusedWindow CombineFocus(const std::string& waylandAppId, const FocusedWindow& xwayland);

class FocusTracker {
 public:
  FocusTracker();
  ~FocusTracker();
  FocusTracker(const FocusTracker&) = delete;
  FocusTracker& operator=(const FocusTracker&) = delete;

  // Starts the watches the session offers; `changed` is called (on a watch's thread) after the
  // focus moved. `wayland`: whether this is a Wayland session (then the X server is Xwayland).
  void Start(std::function<void()> changed, bool wayland);
  FocusSource Source() const { return source_; }
  // Whether Focused() tells the focus: false for kNone, and for kXwayland while a Wayland window
  // (which Xwayland cannot see) may have it.
  bool KnowsFocus() const;
  FocusedWindow Focused() const;

  // From now on the focus is what Report tells (KWin); Report calls `changed` as a watch does.
  void UseReports();
  void Report(const FocusedWindow& window);

 private:
  FocusSource source_ = FocusSource::kNone;
  std::function<void()> changed_;
  mutable std::mutex mutex_;
  FocusedWindow reported_;  // guarded by mutex_
  WlrFocusWatch wlr_;
  X11FocusWatch x11_;
};

// Whether this is a Wayland session (XDG_SESSION_TYPE or WAYLAND_DISPLAY).
bool WaylandSession();

}  // namespace qv
