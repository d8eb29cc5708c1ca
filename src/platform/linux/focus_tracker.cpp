/*
 * Answers "which window has the focus" from whichever source Start picked, and lets a reporter
 * (KWin) take over later through UseReports. Start fixes source_ once. Focused and KnowsFocus
 * dispatch on it: they read the X11 watch, merge the wlroots app id with Xwayland's view, or
 * return the last report. reported_ is the only state shared across threads and is guarded by
 * mutex_.
 */
#include "platform/linux/focus_tracker.h"

#include <strings.h>

#include <cstdlib>

namespace qv {

namespace {

// Case-insensitive match in which an empty name never matches. So an empty app id or an empty
// class alone can never pick Xwayland's view.
bool SameName(const std::string& a, const std::string& b) {
  return !a.empty() && a.size() == b.size() && ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

FocusedWindow CombineFocus(const std::string& waylandAppId, const FocusedWindow& xwayland) {
  const bool xKnown = !xwayland.windowClass.empty() || !xwayland.executable.empty();
  // Example: app id "steam" and Xwayland class "Steam" gives Xwayland's window with its program.
  // App id "firefox" while Xwayland still names "Steam" gives {"", "firefox"}: no program, and the
  // app id as class.
  if (xKnown && (waylandAppId.empty() || SameName(waylandAppId, xwayland.windowClass) ||
                 SameName(waylandAppId, xwayland.executable))) {
    return xwayland;
  }
  return FocusedWindow{"", waylandAppId};
}

bool WaylandSession() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  const char* display = std::getenv("WAYLAND_DISPLAY");
  // A WAYLAND_DISPLAY that is set but empty does not count.
  return (type && std::string(type) == "wayland") || (display && *display);
}

FocusTracker::FocusTracker() = default;
FocusTracker::~FocusTracker() = default;

void FocusTracker::Start(std::function<void()> changed, bool wayland) {
  changed_ = changed;
  // Takes any arguments, so each watch can call it with its own signature; it holds its own copy
  // of `changed`.
  auto tell = [changed](auto&&...) {
    if (changed) changed();
  };
  // Started even in a Wayland session, where it watches Xwayland; its result is the fallback
  // below.
  const bool x11 = x11_.Start(tell);
  if (!wayland) {
    source_ = x11 ? FocusSource::kX11 : FocusSource::kNone;
    return;
  }
  if (wlr_.Start(tell)) {
    source_ = FocusSource::kWlroots;
  } else {
    source_ = x11 ? FocusSource::kXwayland : FocusSource::kNone;
  }
}

bool FocusTracker::KnowsFocus() const {
  switch (source_) {
    case FocusSource::kX11:
    case FocusSource::kWlroots:
    case FocusSource::kKWin:
      return true;
    case FocusSource::kXwayland: {
      const FocusedWindow x = x11_.Focused();
      return !x.windowClass.empty() || !x.executable.empty();
    }
    case FocusSource::kNone:
      break;
  }
  return false;
}

FocusedWindow FocusTracker::Focused() const {
  switch (source_) {
    case FocusSource::kX11:
    case FocusSource::kXwayland:
      return x11_.Focused();
    case FocusSource::kWlroots:
      return CombineFocus(wlr_.Focused(), x11_.Focused());
    case FocusSource::kKWin: {
      const std::lock_guard<std::mutex> lock(mutex_);
      return reported_;
    }
    case FocusSource::kNone:
      break;
  }
  return {};
}

void FocusTracker::UseReports() {
  // Only switches source_. Focused and KnowsFocus stop consulting the watches, but nothing here
  // stops them.
  source_ = FocusSource::kKWin;
}

void FocusTracker::Report(const FocusedWindow& window) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // A repeated report is dropped without calling `changed`.
    if (window.executable == reported_.executable && window.windowClass == reported_.windowClass) {
      return;
    }
    reported_ = window;
  }
  // Called after the lock is released, so a callback that calls Focused does not block on the
  // non-recursive mutex_.
  if (changed_) changed_();
}

}  // namespace qv
