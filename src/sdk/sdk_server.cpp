/*
 * Runs the lighting server as one poll loop on its own thread. Start binds a non-blocking IPv4
 * listener, makes an eventfd and launches Run. Stop raises stop_, writes the eventfd to wake poll,
 * joins, then closes both descriptors. Each pass of Run rebuilds the poll set, accepts connections
 * up to kMaxClients and feeds received bytes through each client's PacketReader. Finished packets
 * go to Serve, which calls the backend and appends answers through Queue; answers are sent as the
 * socket accepts them, and flagged clients are erased at the end of the pass.
 */
#include "sdk/sdk_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <list>

#include "platform/trace.h"

namespace qv::sdk {

namespace {

using Clock = std::chrono::steady_clock;

// Probing starts after 30 idle seconds; with 3 unanswered probes 10 seconds apart, a vanished peer
// fails about 60 seconds after the last traffic, and poll then reports it. TCP_NODELAY sends small
// answers at once instead of holding them back to coalesce.
void KeepAlive(int fd) {
  const int on = 1, idle = 30, interval = 10, count = 3;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

// Kept in a std::list in Run, so the pointers that order holds stay valid while accept pushes new
// clients during a pass.
struct SdkServer::Client {
  int fd = -1;
  // Version agreed through kRequestProtocolVersion, capped at kMaxProtocolVersion; while 0, the
  // client gets no device-list notice and modes are decoded the protocol-0 way.
  uint32_t protocol = 0;
  std::string name;
  PacketReader reader;
  std::vector<uint8_t> out;  // answers not yet taken by the client
  // Bytes of out already sent; when it reaches out.size() both are reset, so sent data never
  // accumulates.
  size_t outSent = 0;
  Clock::time_point inSince{};   // a packet begun and not finished since then; 0: none
  Clock::time_point outSince{};  // answers waiting since then; 0: none
  // May be set anywhere in a pass; the socket is closed and the entry erased only in the sweep at
  // the end of the pass.
  bool closing = false;
};

SdkServer::SdkServer(SdkBackend& backend) : backend_(backend) {}

SdkServer::~SdkServer() {
  Stop();
}

// Already running counts as success. With port 0 the kernel chooses a port, and getsockname below
// reads it back into port_.
std::string SdkServer::Start(const SdkServerOptions& options) {
  if (thread_.joinable()) return {};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(options.port);
  if (inet_pton(AF_INET, options.address.c_str(), &addr.sin_addr) != 1) {
    return "\"" + options.address + "\" is not an IPv4 address";
  }
  // Non-blocking, so the accept4 loop in Run ends with an error once the backlog is empty instead
  // of blocking.
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return std::string("no socket: ") + std::strerror(errno);
  const int on = 1;
  // Lets a restarted server rebind a port whose old connections are still in TIME_WAIT.
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listenFd_, 8) != 0) {
    // errno is saved before close, which could overwrite it.
    const std::string why = std::strerror(errno);
    close(listenFd_);
    listenFd_ = -1;
    return options.address + ":" + std::to_string(options.port) + ": " + why;
  }
  socklen_t len = sizeof addr;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  stallTimeout_ = options.stallTimeout;
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // Reset before the thread starts, so a server that was stopped can be started again.
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return {};
}

void SdkServer::Stop() {
  // Does nothing when not running, so the destructor can call it after an explicit Stop.
  // Descriptors are closed only after join, once Run no longer polls them.
  if (!thread_.joinable()) return;
  stop_ = true;
  const uint64_t one = 1;
  if (write(wakeFd_, &one, sizeof one) < 0) Trace("sdk: wake failed\n");
  thread_.join();
  close(listenFd_);
  close(wakeFd_);
  listenFd_ = wakeFd_ = -1;
}

void SdkServer::NotifyDeviceListUpdated() {
  // Only a flag and a wake; the notices are queued on the server thread, so several calls before
  // the next pass give each client one notice. Before Start, wakeFd_ is -1 and only the flag is
  // set.
  listChanged_ = true;
  const uint64_t one = 1;
  if (wakeFd_ >= 0 && write(wakeFd_, &one, sizeof one) < 0) Trace("sdk: wake failed\n");
}

void SdkServer::Queue(Client& c, uint32_t device, uint32_t id, std::span<const uint8_t> body) {
  const std::vector<uint8_t> packet = EncodePacket(device, id, body);
  // Only the unsent part counts: with 5 MB in out and 2 MB already sent, 3 MB is pending, and the
  // new packet must fit within kMaxPendingOutput on top of that.
  if (c.out.size() - c.outSent + packet.size() > kMaxPendingOutput) {
    // The client does not read what it asked for: it goes rather than our memory.
    c.closing = true;
    return;
  }
  // With nothing left unsent, the buffer restarts at zero and the stall clock starts now, so this
  // answer is not timed from an older one.
  if (c.outSent == c.out.size()) {
    c.out.clear();
    c.outSent = 0;
    c.outSince = Clock::now();
  }
  c.out.insert(c.out.end(), packet.begin(), packet.end());
}

bool SdkServer::Serve(Client& c, const Header& h, const std::vector<uint8_t>& body) {
  const std::span<const uint8_t> b(body);
  // Returning false closes the client; answers are queued only for requests that expect one.
  switch (h.id) {
    case kRequestControllerCount:
      Queue(c, 0, kRequestControllerCount,
            EncodeUint32(static_cast<uint32_t>(backend_.Controllers().size())));
      return true;
    case kRequestControllerData: {
      // A protocol-0 client sends no body; otherwise the version both sides speak.
      uint32_t protocol = 0;
      if (!body.empty()) {
        const std::optional<uint32_t> v = DecodeUint32(b);
        if (!v) return false;
        // Capped so that a client naming a newer version is answered in the highest version this
        // server encodes.
        protocol = std::min(*v, kMaxProtocolVersion);
      }
      const std::vector<Controller> list = backend_.Controllers();
      // An index past the list (a device just gone) is answered with nothing, as a client of
      // a changing list must expect; the "device list updated" notice follows.
      if (h.device < list.size()) {
        Queue(c, h.device, kRequestControllerData, EncodeController(list[h.device], protocol));
      }
      return true;
    }
    case kRequestProtocolVersion: {
      const std::optional<uint32_t> v = DecodeUint32(b);
      // A missing or undecodable version is taken as 0 rather than closing; the reply is always
      // the server's own highest version.
      c.protocol = v ? std::min(*v, kMaxProtocolVersion) : 0;
      Queue(c, 0, kRequestProtocolVersion, EncodeUint32(kMaxProtocolVersion));
      return true;
    }
    case kSetClientName: {
      const std::optional<std::string> name = DecodeString(b);
      if (!name) return false;
      c.name = *name;
      return true;
    }
    case kRequestProfileList:
      Queue(c, 0, kRequestProfileList, EncodeProfileList(backend_.Profiles()));
      return true;
    case kRequestSaveProfile:
    case kRequestLoadProfile:
    case kRequestDeleteProfile: {
      const std::optional<std::string> name = DecodeString(b);
      if (!name) return false;
      // Only one of the three tests matches h.id.
      if (h.id == kRequestLoadProfile) backend_.LoadProfile(*name);
      if (h.id == kRequestSaveProfile) backend_.SaveProfile(*name);
      if (h.id == kRequestDeleteProfile) backend_.DeleteProfile(*name);
      return true;
    }
    case kRequestPluginList:
      Queue(c, 0, kRequestPluginList, EncodePluginList());
      return true;
    case kResizeZone:
      return body.size() == 8;  // our zones have fixed sizes
    case kUpdateLeds: {
      const auto colors = DecodeUpdateLeds(b);
      if (!colors) return false;
      backend_.UpdateLeds(h.device, 0, *colors);
      return true;
    }
    case kUpdateZoneLeds: {
      const auto zone = DecodeUpdateZoneLeds(b);
      if (!zone) return false;
      const std::vector<Controller> list = backend_.Controllers();
      // An unknown device or zone is ignored but keeps the connection, as for a device that just
      // went away.
      if (h.device >= list.size() || zone->zone >= list[h.device].zones.size()) return true;
      uint32_t first = 0;
      // Zones are addressed in the controller's flat LED order: the first LED is the sum of the
      // earlier zones' counts, so zones of 4 and 6 LEDs put zone 2 at LED 10.
      for (uint32_t z = 0; z < zone->zone; ++z) first += list[h.device].zones[z].ledsCount;
      backend_.UpdateLeds(h.device, first, zone->colors);
      return true;
    }
    case kUpdateSingleLed: {
      const auto led = DecodeUpdateSingleLed(b);
      if (!led) return false;
      if (led->led >= 0) {
        backend_.UpdateLeds(h.device, static_cast<uint32_t>(led->led), {led->color});
      }
      return true;
    }
    case kSetCustomMode:
      backend_.SetCustomMode(h.device);
      return true;
    case kUpdateMode:
    case kSaveMode: {
      // The body layout depends on the agreed protocol, so a client that never sent its version is
      // decoded as protocol 0.
      const auto mode = DecodeUpdateMode(b, c.protocol);
      if (!mode) return false;
      backend_.UpdateMode(h.device, mode->index, mode->mode, h.id == kSaveMode);
      return true;
    }
    default:
      // A request of a later protocol version: not understood, and the stream cannot be trusted
      // to be in step with a client that expects an answer we do not give.
      Trace("sdk: client \"%s\" sent packet %u, closed\n", c.name.c_str(), h.id);
      return false;
  }
}

void SdkServer::Run() {
  std::list<Client> clients;
  std::vector<pollfd> fds;
  std::vector<Client*> order;
  // One 16 KiB buffer shared by all clients; each client gets at most one recv per pass.
  std::vector<uint8_t> chunk(16 * 1024);
  while (!stop_) {
    fds.clear();
    order.clear();
    fds.push_back({wakeFd_, POLLIN, 0});
    fds.push_back({listenFd_, POLLIN, 0});
    for (Client& c : clients) {
      short events = POLLIN;
      // POLLOUT only while bytes are unsent; an idle socket is nearly always writable and would
      // make poll return at once.
      if (c.outSent < c.out.size()) events |= POLLOUT;
      fds.push_back({c.fd, events, 0});
      order.push_back(&c);
    }
    // Wake at least once a second to time out stalled clients.
    if (poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR) {
      Trace("sdk: poll failed: %s\n", std::strerror(errno));
      break;
    }
    if (fds[0].revents & POLLIN) {
      uint64_t n = 0;
      // Reading the eventfd resets its counter, draining every wake written since; left unread,
      // POLLIN would stay set and poll would spin.
      if (read(wakeFd_, &n, sizeof n) < 0) n = 0;
    }
    if (stop_) break;
    // exchange clears the flag atomically, so a notify arriving during this pass is kept for the
    // next. Protocol-0 clients are skipped.
    if (listChanged_.exchange(false)) {
      for (Client& c : clients) {
        if (c.protocol >= 1) Queue(c, 0, kDeviceListUpdated, {});
      }
    }
    if (fds[1].revents & POLLIN) {
      // One POLLIN may stand for several pending connections. Those over kMaxClients are accepted
      // and closed at once, so they leave the backlog.
      for (;;) {
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        if (clients.size() >= kMaxClients) {
          close(fd);
          Trace("sdk: a client refused, %zu connected\n", clients.size());
          continue;
        }
        KeepAlive(fd);
        // A new client is not in order yet, so it is first polled and served on the next pass.
        clients.push_back(Client{});
        clients.back().fd = fd;
      }
    }
    const Clock::time_point now = Clock::now();
    for (size_t i = 0; i < order.size(); ++i) {
      Client& c = *order[i];
      const short revents = fds[i + 2].revents;
      if (revents & (POLLERR | POLLNVAL)) c.closing = true;
      if (!c.closing && (revents & (POLLIN | POLLHUP))) {
        const ssize_t n = recv(c.fd, chunk.data(), chunk.size(), 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
          c.closing = true;
        } else if (n > 0) {
          std::span<const uint8_t> rest(chunk.data(), static_cast<size_t>(n));
          // A chunk may hold several packets or part of one; used tells how much Feed took, and
          // the loop stops at the first error so nothing after a bad packet is served.
          while (!rest.empty() && !c.closing) {
            size_t used = 0;
            const PacketReader::Result r = c.reader.Feed(rest, &used);
            rest = rest.subspan(used);
            if (r == PacketReader::Result::kBad) {
              Trace("sdk: bad header from \"%s\", closed\n", c.name.c_str());
              c.closing = true;
            } else if (r == PacketReader::Result::kPacket) {
              if (!Serve(c, c.reader.Head(), c.reader.Body())) c.closing = true;
            }
          }
          // inSince is set when a recv leaves a packet unfinished and cleared when a recv ends
          // between packets, so the stall timeout counts from the first incomplete read.
          if (!c.reader.Partial()) {
            c.inSince = {};
          } else if (c.inSince == Clock::time_point{}) {
            c.inSince = now;
          }
        }
      }
      // At most one send per pass; any progress restarts the stall clock, so a client that reads
      // slowly but steadily is not closed.
      if (!c.closing && (revents & POLLOUT) && c.outSent < c.out.size()) {
        const ssize_t n =
            send(c.fd, c.out.data() + c.outSent, c.out.size() - c.outSent, MSG_NOSIGNAL);
        if (n > 0) {
          c.outSent += static_cast<size_t>(n);
          c.outSince = now;
          if (c.outSent == c.out.size()) {
            c.out.clear();
            c.outSent = 0;
          }
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
          c.closing = true;
        }
      }
      const bool inStalled = c.inSince != Clock::time_point{} && now - c.inSince > stallTimeout_;
      // With the default 10 s, answers waiting since t=0 with nothing sent by t=10.5 s make
      // outStalled true, and the client is closed in that pass.
      const bool outStalled = c.outSent < c.out.size() && now - c.outSince > stallTimeout_;
      if (inStalled || outStalled) {
        Trace("sdk: client \"%s\" stalled, closed\n", c.name.c_str());
        c.closing = true;
      }
    }
    // Runs after every client is handled, so the pointers in order stay valid throughout the loop
    // above.
    for (auto it = clients.begin(); it != clients.end();) {
      if (it->closing) {
        close(it->fd);
        it = clients.erase(it);
      } else {
        ++it;
      }
    }
    // Published through the atomic for ClientCount on other threads.
    clientCount_ = clients.size();
  }
  // Run closes only the clients; the listener and the eventfd are closed by Stop after join.
  for (Client& c : clients) close(c.fd);
  clientCount_ = 0;
}

}  // namespace qv::sdk
