// Which application the user works in, as the desktop tells it: on X11 the window named by the
// root window's _NET_ACTIVE_WINDOW (its WM_CLASS and, through _NET_WM_PID, its program); where
// no X server answers (a Wayland session without Xwayland focus, a headless run), only the
// programs that run, from /proc.
//
// Threading: one owner thread per object. Results: empty values where nothing is known.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qv {

// The focused window's program (its file name) and class; either may be empty.
struct FocusedWindow {
  std::string executable;
  std::string windowClass;
};

class FocusedAppSource {
 public:
  FocusedAppSource();
  ~FocusedAppSource();
  FocusedAppSource(const FocusedAppSource&) = delete;
  FocusedAppSource& operator=(const FocusedAppSource&) = delete;

  // Connects to the X server named by DISPLAY; false when there is none (then Focused() tells
  // nothing and the caller goes by the running programs).
  bool OpenX11();
  bool HasX11() const;
  // The focused window's program and class; both empty when unknown.
  FocusedWindow Focused();

 private:
  struct X11;
  std::unique_ptr<X11> x11_;
};

// The program names (the executable's file name) of the processes of this user.
std::vector<std::string> RunningPrograms(const std::string& procRoot = "/proc");

// The file name of the program of process `pid`; empty when it cannot be read.
std::string ProgramOfProcess(int pid, const std::string& procRoot = "/proc");

}  // namespace qv
