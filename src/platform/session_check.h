// Whether the interface can come up at all. Without a reachable display the toolkit aborts the
// process with a message of its own; checking first lets the program say in one line what it
// needs and end with a failure code instead.
#pragma once

#include <functional>
#include <string>

namespace qv {

struct SessionEnvironment {
  // Reads one environment variable; empty when unset.
  std::function<std::string(const char*)> get;
  // Where the X server's local sockets are.
  std::string x11SocketFolder = "/tmp/.X11-unix";
};

// The process's own environment.
SessionEnvironment ProcessEnvironment();

// Empty when a display the toolkit can use is reachable (or a platform that needs none, such as
// "offscreen", is chosen); otherwise one line saying what is missing.
std::string GraphicalSessionProblem(const SessionEnvironment& env);

}  // namespace qv
