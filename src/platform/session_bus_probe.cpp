/*
 * Tells whether a D-Bus session bus socket answers, using plain sockets rather than a D-Bus
 * library. ProbeSessionBus takes the socket name from DBUS_SESSION_BUS_ADDRESS (through
 * BusSocketOf) or from $XDG_RUNTIME_DIR/bus. ProbeBusSocket then connects without blocking, sends
 * the first authentication line and waits for one byte, all against one deadline set before
 * connecting. SetAsideSilentSessionBus acts only on kSilent, by rewriting
 * DBUS_SESSION_BUS_ADDRESS, so it has to run before anything reads that variable to connect.
 */
#include "platform/session_bus_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/hex.h"
#include "platform/trace.h"

namespace qv {
namespace {

// A value of an address: "%2f" and the like stand for the byte.
std::string Unescaped(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // A '%' needs two characters after it; one without two hex digits after it is copied as it
    // stands, so "%4" at the end or "%zz" stay literal.
    if (value[i] == '%' && i + 2 < value.size()) {
      const int hi = HexDigit(value[i + 1]);
      const int lo = HexDigit(value[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // Two hex digits make one byte: "%41" gives 4 * 16 + 1 = 65, the letter A, and the loop
        // then skips both digits.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += value[i];
  }
  return out;
}

// Closes the descriptor when it goes.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Clamped at 0: once the deadline has passed, a poll returns at once instead of taking a
  // negative timeout as no limit.
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

std::string BusSocketOf(const std::string& address) {
  size_t start = 0;
  while (start <= address.size()) {
    const size_t end = std::min(address.find(';', start), address.size());
    const std::string entry = address.substr(start, end - start);
    start = end + 1;
    // Entries of other transports are skipped. Within a unix entry the first path= or abstract=
    // pair wins, other keys such as guid= are passed over, and an entry with neither falls through
    // to the next entry.
    if (entry.rfind("unix:", 0) != 0) continue;
    size_t at = 5;
    while (at <= entry.size()) {
      const size_t comma = std::min(entry.find(',', at), entry.size());
      const std::string pair = entry.substr(at, comma - at);
      at = comma + 1;
      if (pair.rfind("path=", 0) == 0) return Unescaped(pair.substr(5));
      if (pair.rfind("abstract=", 0) == 0) return "@" + Unescaped(pair.substr(9));
    }
  }
  return {};
}

BusProbe ProbeBusSocket(const std::string& socket, int timeoutMs) {
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  // A leading '@' marks an abstract name; it becomes the zero byte already in sun_path[0] because
  // the struct was zeroed. The length then counts that byte and no terminator.
  const bool abstract = !socket.empty() && socket[0] == '@';
  const std::string name = abstract ? socket.substr(1) : socket;
  if (name.empty() || name.size() >= sizeof where.sun_path) return BusProbe::kNoAddress;
  std::memcpy(where.sun_path + (abstract ? 1 : 0), name.data(), name.size());
  const auto length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + (abstract ? 1 : 0));
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  Fd s{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
  if (s.fd < 0) return BusProbe::kNoAddress;
  // On this non-blocking socket a slow listener gives EINPROGRESS, and the wait for writability is
  // bounded by the deadline; a timeout or a failing poll counts as silence. A refused or missing
  // socket fails here at once.
  if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&where), length) != 0) {
    // A full backlog is the listener not taking connections: as silent as no answer.
    if (errno != EINPROGRESS && errno != EAGAIN) return BusProbe::kUnreachable;
    pollfd out{s.fd, POLLOUT, 0};
    if (::poll(&out, 1, MsLeft(deadline)) <= 0) return BusProbe::kSilent;
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
      return BusProbe::kUnreachable;
    }
  }
  // The credentials byte, then the first line of the authentication: any bus answers it (OK,
  // REJECTED or ERROR) at once.
  std::string hello("\0AUTH EXTERNAL ", 15);
  // The explicit length 15 above keeps the leading zero byte, where a plain char pointer would
  // stop. The uid follows as the hex of its decimal digits, so uid 1000 is sent as 31303030.
  const std::string uid = std::to_string(::getuid());
  AppendHex(hello, reinterpret_cast<const uint8_t*>(uid.data()), uid.size());
  hello += "\r\n";
  // MSG_NOSIGNAL keeps a peer that has gone from raising SIGPIPE; EAGAIN (a full buffer) still
  // goes on to wait for the answer.
  if (::send(s.fd, hello.data(), hello.size(), MSG_NOSIGNAL) < 0 && errno != EAGAIN) {
    return BusProbe::kAnswers;  // it went away: the library fails at once too
  }
  for (;;) {
    pollfd in{s.fd, POLLIN, 0};
    // Each round recomputes the time left from the one deadline, so interrupted polls or reads
    // never lengthen the total wait.
    const int ready = ::poll(&in, 1, MsLeft(deadline));
    if (ready == 0) return BusProbe::kSilent;
    if (ready < 0) {
      if (errno == EINTR) continue;
      return BusProbe::kAnswers;
    }
    char byte = 0;
    const ssize_t got = ::recv(s.fd, &byte, 1, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return BusProbe::kAnswers;  // an answer, or the connection closed: no wait either way
  }
}

BusProbe ProbeSessionBus(int timeoutMs, std::string* socket) {
  std::string where;
  // A set address is used even when it names no unix socket; the runtime folder is used only when
  // the variable is unset or empty.
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    where = BusSocketOf(address);
  } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    where = std::string(runtime) + "/bus";
    if (::access(where.c_str(), F_OK) != 0) where.clear();
  }
  if (socket) *socket = where;
  if (where.empty()) return BusProbe::kNoAddress;
  return ProbeBusSocket(where, timeoutMs);
}

bool SetAsideSilentSessionBus(int timeoutMs) {
  std::string socket;
  // A bus that answers, refuses or has no address leaves the environment unchanged.
  if (ProbeSessionBus(timeoutMs, &socket) != BusProbe::kSilent) return false;
  Trace("the session bus at %s does not answer; running without it\n", socket.c_str());
  // An address of no known transport: every connection fails at once.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  return true;
}

}  // namespace qv
