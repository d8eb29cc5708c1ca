/*
 * Decides from environment variables alone whether the toolkit could reach a display.
 * GraphicalSessionProblem takes the chosen platforms from QT_QPA_PLATFORM and tries a blocking
 * connection to the local X11 socket, the Wayland socket or both. It returns an empty string or
 * one line of explanation. Every read goes through SessionEnvironment::get, so a caller can supply
 * a made-up environment and socket folder.
 */
#include "platform/session_check.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace qv {

namespace {

bool Connects(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const size_t offset = abstract ? 1 : 0;
  // A plain path keeps room for its terminating zero byte; an abstract name takes one leading zero
  // byte instead.
  if (path.size() + offset >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const auto length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
  const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  close(fd);
  return ok;
}

// DISPLAY as ":1", ":1.0" or "unix:1" names a local server; a host name means a remote one,
// which only the toolkit can try.
bool X11Reachable(const SessionEnvironment& env) {
  const std::string display = env.get("DISPLAY");
  if (display.empty()) return false;
  const size_t colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = display.substr(0, colon);
  // The last colon splits the host from the display number. ":1.0" has an empty host, while
  // "host:0" names a remote server, which is not tried and counts as reachable.
  if (!host.empty() && host != "unix") return true;
  std::string number = display.substr(colon + 1);
  // The screen number after the dot is dropped, so ":1.0" and ":1" both lead to X1 in the socket
  // folder. It is tried as an abstract name first, then as a file.
  number = number.substr(0, number.find('.'));
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
  const std::string socket = env.x11SocketFolder + "/X" + number;
  return Connects(socket, true) || Connects(socket, false);
}

bool WaylandReachable(const SessionEnvironment& env) {
  std::string name = env.get("WAYLAND_DISPLAY");
  if (name.empty()) return false;
  // A relative name such as "wayland-0" is looked up in $XDG_RUNTIME_DIR; without that folder it
  // cannot be found.
  if (name.front() != '/') {
    const std::string runtime = env.get("XDG_RUNTIME_DIR");
    if (runtime.empty()) return false;
    name = runtime + "/" + name;
  }
  return Connects(name, false);
}

std::vector<std::string> Platforms(const std::string& list) {
  std::vector<std::string> names;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ';')) {
    // So "xcb:option;wayland" gives xcb and wayland; empty items are dropped.
    item = item.substr(0, item.find(':'));  // options follow a colon
    if (!item.empty()) names.push_back(item);
  }
  return names;
}

}  // namespace

SessionEnvironment ProcessEnvironment() {
  SessionEnvironment env;
  env.get = [](const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
  };
  return env;
}

std::string GraphicalSessionProblem(const SessionEnvironment& env) {
  bool wantsX11 = true;
  bool wantsWayland = true;
  const std::vector<std::string> chosen = Platforms(env.get("QT_QPA_PLATFORM"));
  if (!chosen.empty()) {
    wantsX11 = wantsWayland = false;
    // A platform other than xcb or one starting with "wayland" ends the check at once, even after
    // xcb: "xcb;offscreen" reports no problem.
    for (const std::string& platform : chosen) {
      if (platform == "xcb") {
        wantsX11 = true;
      } else if (platform.rfind("wayland", 0) == 0) {
        wantsWayland = true;
      } else {
        return {};  // offscreen, vnc, eglfs and the like need no desktop session
      }
    }
  }
  // With QT_QPA_PLATFORM unset both displays are wanted, and reaching either one is enough.
  if ((wantsX11 && X11Reachable(env)) || (wantsWayland && WaylandReachable(env))) return {};
  std::string line = "QV5307 needs a graphical session: ";
  if (wantsX11 && wantsWayland) {
    line += "no X11 or Wayland display is reachable";
  } else {
    line += wantsX11 ? "the X11 display is not reachable" : "the Wayland display is not reachable";
  }
  line += " (DISPLAY=\"" + env.get("DISPLAY") + "\", WAYLAND_DISPLAY=\"" +
          env.get("WAYLAND_DISPLAY") + "\").";
  return line;
}

}  // namespace qv
