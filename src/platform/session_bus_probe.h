// Whether the session bus answers at all, asked before any D-Bus library connects to it. The
// bus library waits without a time limit for a bus's first answer, so a socket that accepts
// connections and never answers would hang the program (and the toolkit's own bus users) and
// qv5307ctl for good. The probe connects to the bus's address as the library would (the first
// "unix:path=" or "unix:abstract=" entry of DBUS_SESSION_BUS_ADDRESS, else
// $XDG_RUNTIME_DIR/bus), sends the first line of the authentication and waits a bounded time
// for any answer. Plain POSIX sockets; any thread.
#pragma once

#include <string>

namespace qv {

enum class BusProbe {
  kAnswers,      // the bus answered (or closed the connection): the library will not hang on it
  kNoAddress,    // nothing the probe can reach (no address, another transport): left to the library
  kUnreachable,  // no one listens there: the library fails at once
  kSilent,       // it accepted the connection and said nothing within the time limit
};

// The socket address of a bus address ("unix:path=/run/user/1000/bus"): the path, or "@" and
// the name of an abstract socket; empty for an address of another transport.
std::string BusSocketOf(const std::string& address);

BusProbe ProbeBusSocket(const std::string& socket, int timeoutMs);
// The session bus as the environment names it.
BusProbe ProbeSessionBus(int timeoutMs, std::string* socket = nullptr);

// For the program: when the session bus is silent, DBUS_SESSION_BUS_ADDRESS is pointed at no bus
// at all, so that every later connection fails at once and the program runs without the bus
// (as with no session bus). True when it was silent.
bool SetAsideSilentSessionBus(int timeoutMs);

// How long a bus has to answer the probe: a live one answers in a millisecond.
inline constexpr int kBusProbeTimeoutMs = 3000;

}  // namespace qv
