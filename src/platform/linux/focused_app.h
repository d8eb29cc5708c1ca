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

// The program names (the executable's file name) of the processes of this user; kernel threads
// (no command line) are left out.
std::vector<std::string> RunningPrograms(const std::string& procRoot = "/proc");

// The "applications" folders of the XDG data folders ($XDG_DATA_HOME, then $XDG_DATA_DIRS).
std::vector<std::string> ApplicationFolders();
// The programs (file names) that the desktop's menu entries start: the Exec program of every
// ".desktop" entry of type Application that is not hidden, from `folders`. "env VAR=x prog"
// gives "prog".
std::vector<std::string> DesktopApplicationPrograms(
    const std::vector<std::string>& folders = ApplicationFolders());

// What the rules page offers to pick: the applications first (those running now, then the other
// desktop applications), then the other running programs (tools, shells, services). Each group
// sorted, no name twice.
struct ApplicationChoices {
  std::vector<std::string> applications;
  std::vector<std::string> others;
};
ApplicationChoices OrderApplicationChoices(const std::vector<std::string>& running,
                                           const std::vector<std::string>& desktop);

// The file name of the program of process `pid`; empty when it cannot be read.
std::string ProgramOfProcess(int pid, const std::string& procRoot = "/proc");

}  // namespace qv
