/*
 * Runs a real SdkServer on a loopback port against FakeBackend and talks to it through Conn, a
 * plain TCP client. FakeBackend turns each change request into a line of text under a mutex, so a
 * test can compare the whole sequence of calls while the server may still be using the backend.
 * Conn reads whole packets under poll time limits, so a missing answer fails a test instead of
 * hanging it. The tests cover version negotiation, the order in which requests reach the backend,
 * clients that never negotiate, bad input that must close only its own connection, stalled
 * packets, the client cap and start-up errors.
 */
#include "sdk/sdk_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <thread>

namespace qv::sdk {
namespace {

using namespace std::chrono_literals;

class FakeBackend : public SdkBackend {
 public:
  std::vector<Controller> Controllers() override {
    std::lock_guard<std::mutex> hold(lock);
    return controllers;
  }
  // Recorded as "mode <index> <mode> <name>", plus " saved" when the request asked to save.
  void UpdateMode(uint32_t index, int32_t mode, const Mode& fields, bool save) override {
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back("mode " + std::to_string(index) + " " + std::to_string(mode) + " " +
                    fields.name + (save ? " saved" : ""));
  }
  void SetCustomMode(uint32_t index) override {
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back("custom " + std::to_string(index));
  }
  void UpdateLeds(uint32_t index, uint32_t first, const std::vector<Color>& colors) override {
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back("leds " + std::to_string(index) + " " + std::to_string(first) + " " +
                    std::to_string(colors.size()));
  }
  // The profile list is fixed, and saving or deleting records nothing, so no test here can observe
  // those two calls.
  std::vector<std::string> Profiles() override { return {"Default"}; }
  void LoadProfile(const std::string& name) override {
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back("load " + name);
  }
  void SaveProfile(const std::string&) override {}
  void DeleteProfile(const std::string&) override {}

  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> hold(lock);
    return calls;
  }

  std::mutex lock;
  std::vector<Controller> controllers;
  std::vector<std::string> calls;
};

class Conn {
 public:
  explicit Conn(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect leaves Connected false; the destructor closes the socket either way.
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Conn() { close(fd_); }
  bool Connected() const { return connected_; }
  void SendRaw(const std::vector<uint8_t>& bytes) {
    // MSG_NOSIGNAL turns a send to a connection the server has closed into an error, instead of a
    // SIGPIPE that would end the test process.
    ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  void Send(uint32_t device, uint32_t id, const std::vector<uint8_t>& body = {}) {
    SendRaw(EncodePacket(device, id, body));
  }
  // The next packet, or nullopt on close or after `wait`.
  std::optional<std::pair<Header, std::vector<uint8_t>>> Read(std::chrono::milliseconds wait = 2s) {
    // Reads exactly the header, parses it, then reads exactly the body size it gives; a header
    // that fails to parse also gives nothing.
    std::vector<uint8_t> head(kHeaderSize);
    if (!ReadExactly(head, wait)) return std::nullopt;
    const auto h = ParseHeader(head);
    if (!h) return std::nullopt;
    std::vector<uint8_t> body(h->size);
    if (!ReadExactly(body, wait)) return std::nullopt;
    return std::make_pair(*h, body);
  }
  // True when the server closed the connection within `wait`.
  bool ClosedWithin(std::chrono::milliseconds wait) {
    // Polls in 50 ms slices until `end`; any bytes that arrive are read and dropped and the wait
    // goes on, while recv returning 0 or an error means the server closed the connection.
    const auto end = std::chrono::steady_clock::now() + wait;
    uint8_t b[256];
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        const ssize_t n = recv(fd_, b, sizeof b, 0);
        if (n <= 0) return true;
      }
    }
    return false;
  }

 private:
  bool ReadExactly(std::vector<uint8_t>& out, std::chrono::milliseconds wait) {
    size_t got = 0;
    while (got < out.size()) {
      pollfd p{fd_, POLLIN, 0};
      // Each poll waits up to the full `wait`, so a packet that arrives in several pieces can take
      // longer than `wait` in all.
      if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
      const ssize_t n = recv(fd_, out.data() + got, out.size() - got, 0);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }
  int fd_ = -1;
  bool connected_ = false;
};

class SdkServerTest : public ::testing::Test {
 protected:
  // One mouse with two modes and a three-LED zone. Port 0 lets the system choose a free port,
  // which the tests read back through Port(), and the short stall timeout keeps the
  // half-sent-packet test quick. Start returns an empty string on success.
  void SetUp() override {
    Controller c;
    c.type = kTypeMouse;
    c.name = "Mouse";
    c.modes.resize(2);
    c.modes[0].name = "Direct";
    c.modes[1].name = "Breathing";
    c.zones.resize(1);
    c.zones[0].ledsCount = 3;
    c.leds.resize(3);
    c.colors.resize(3);
    backend.controllers = {c};
    SdkServerOptions o;
    o.port = 0;
    o.stallTimeout = 300ms;
    ASSERT_EQ(server.Start(o), "");
  }
  // An update-mode body: a size placeholder, the mode index, then the mode block cut from an
  // encoded one-mode controller, from `at` (the header fields, counted as in the protocol test) to
  // 6 bytes before the end, which leaves off the three two-byte counts of zones, LEDs and colours.
  std::vector<uint8_t> ModeBody(int32_t index, const std::string& name, uint32_t protocol) {
    Controller one;
    one.modes.resize(1);
    one.modes[0].name = name;
    const std::vector<uint8_t> block = EncodeController(one, protocol);
    const size_t at = 4 + 4 + (protocol >= 1 ? 6 : 5) * 3 + 2 + 4;
    std::vector<uint8_t> body = {0, 0, 0, 0};
    const std::vector<uint8_t> idx = EncodeUint32(static_cast<uint32_t>(index));
    body.insert(body.end(), idx.begin(), idx.end());
    body.insert(body.end(), block.begin() + static_cast<std::ptrdiff_t>(at), block.end() - 6);
    body[0] = static_cast<uint8_t>(body.size());
    return body;
  }

  FakeBackend backend;
  SdkServer server{backend};
};

TEST_F(SdkServerTest, NegotiatesOurHighestVersionAndServesControllers) {
  Conn c(server.Port());
  ASSERT_TRUE(c.Connected());
  c.Send(0, kRequestProtocolVersion, EncodeUint32(9));
  auto v = c.Read();
  ASSERT_TRUE(v);
  EXPECT_EQ(DecodeUint32(v->second), kMaxProtocolVersion);
  c.Send(0, kRequestControllerCount);
  auto n = c.Read();
  ASSERT_TRUE(n);
  EXPECT_EQ(DecodeUint32(n->second), 1u);
  c.Send(0, kRequestControllerData, EncodeUint32(kMaxProtocolVersion));
  auto d = c.Read();
  ASSERT_TRUE(d);
  const auto back = DecodeController(d->second, kMaxProtocolVersion);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "Mouse");
  // A version-0 client sends no body and reads the block without vendor.
  c.Send(0, kRequestControllerData);
  auto d0 = c.Read();
  ASSERT_TRUE(d0);
  EXPECT_TRUE(DecodeController(d0->second, 0));
  // A device index past the list gets no answer, and the connection stays.
  c.Send(7, kRequestControllerData, EncodeUint32(4));
  c.Send(0, kRequestControllerCount);
  auto again = c.Read();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->first.id, uint32_t{kRequestControllerCount});
}

TEST_F(SdkServerTest, ChangesReachTheBackendAndListChangesReachTheClients) {
  Conn c(server.Port());
  // Negotiating version 4 makes the server read the mode bodies below in the version-4 layout, the
  // one ModeBody builds them in.
  c.Send(0, kRequestProtocolVersion, EncodeUint32(4));
  ASSERT_TRUE(c.Read());
  c.Send(0, kUpdateMode, ModeBody(1, "Breathing", 4));
  c.Send(0, kSaveMode, ModeBody(1, "Breathing", 4));
  c.Send(0, kSetCustomMode);
  // Size 10, count 1, one colour gives "leds 0 0 1". The zone body adds a four-byte zone index, 0,
  // whose zone starts at LED 0, so it gives "leds 0 0 1" too; the single-LED body is LED index 2
  // and one colour, "leds 0 2 1".
  c.Send(0, kUpdateLeds, {10, 0, 0, 0, 1, 0, 1, 2, 3, 0});
  c.Send(0, kUpdateZoneLeds, {14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 0});
  c.Send(0, kUpdateSingleLed, {2, 0, 0, 0, 1, 2, 3, 0});
  c.Send(0, kRequestLoadProfile, {'D', 'e', 'f', 'a', 'u', 'l', 't', 0});
  // A client's packets are handled in order: once this answer is back, so are all the above.
  c.Send(0, kRequestControllerCount);
  auto count = c.Read();
  ASSERT_TRUE(count);
  EXPECT_EQ(count->first.id, uint32_t{kRequestControllerCount});
  // This client negotiated a version, so it receives the list notice; it is read after the count's
  // answer and cannot be taken for the answer to any request above.
  server.NotifyDeviceListUpdated();
  auto note = c.Read();
  ASSERT_TRUE(note);
  EXPECT_EQ(note->first.id, uint32_t{kDeviceListUpdated});
  // kSaveMode reaches the backend as the same UpdateMode call with save set, and the calls keep
  // the order in which they were sent.
  EXPECT_EQ(backend.Calls(),
            (std::vector<std::string>{"mode 0 1 Breathing", "mode 0 1 Breathing saved", "custom 0",
                                      "leds 0 0 1", "leds 0 0 1", "leds 0 2 1", "load Default"}));
}

// An older client never asks for a version, names itself without a terminator and counts an
// update's data size without the field itself: it is served version 0 throughout, and a list
// change sends it nothing, as it would take a notice for the answer to its next request.
TEST_F(SdkServerTest, AClientThatNeverAsksForAVersionIsServedVersionZero) {
  Conn old(server.Port());
  Conn now(server.Port());
  now.Send(0, kRequestProtocolVersion, EncodeUint32(4));
  ASSERT_TRUE(now.Read());
  // Three bytes and no terminator; the connection goes on serving afterwards.
  old.Send(0, kSetClientName, {'o', 'l', 'd'});
  old.Send(0, kRequestControllerData);
  auto d = old.Read();
  ASSERT_TRUE(d);
  // With no version asked for, the controller block is exactly the version-0 encoding.
  EXPECT_EQ(d->second, EncodeController(backend.controllers[0], 0));
  // The body is 10 bytes but its size field says 6, that is 10 less its own four bytes; the update
  // still reaches the backend.
  old.Send(0, kUpdateLeds, {6, 0, 0, 0, 1, 0, 1, 2, 3, 0});
  server.NotifyDeviceListUpdated();
  auto note = now.Read();
  ASSERT_TRUE(note);
  EXPECT_EQ(note->first.id, uint32_t{kDeviceListUpdated});
  old.Send(0, kRequestControllerCount);
  auto count = old.Read();
  ASSERT_TRUE(count);
  EXPECT_EQ(count->first.id, uint32_t{kRequestControllerCount});
  // No list notice waits behind the answer.
  EXPECT_FALSE(old.Read(200ms));
  // FakeBackend records neither the client name nor the controller read, so the LED update is the
  // only line.
  EXPECT_EQ(backend.Calls(), std::vector<std::string>{"leds 0 0 1"});
}

// Each bad input closes its own connection; a well-behaved client beside it goes on.
TEST_F(SdkServerTest, AHostileClientIsClosedAndOthersGoOn) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> badMagic = EncodePacket(0, kRequestControllerCount, {});
  // Byte 1 is the second letter of the magic.
  badMagic[1] = 'X';
  std::vector<uint8_t> huge = EncodePacket(0, kUpdateLeds, {});
  // Bytes 12 to 14 are the low three bytes of the header's body-size word, so the packet claims
  // 0xFFFFFF body bytes while none follow.
  huge[12] = 0xFF, huge[13] = 0xFF, huge[14] = 0xFF;
  // In the colour-count case the size field says 6 but the count asks for 9 colours with none
  // sent; 4242 is an id the server must not accept.
  const Case cases[] = {
      {"wrong magic", badMagic},
      {"body above the bound", huge},
      {"colour count above the body",
       EncodePacket(0, kUpdateLeds, std::vector<uint8_t>{6, 0, 0, 0, 9, 0})},
      {"unknown packet", EncodePacket(0, 4242, {})},
  };
  // The well-behaved client stays connected through every case and must get an answer after each
  // bad connection is closed.
  Conn good(server.Port());
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Conn bad(server.Port());
    bad.SendRaw(k.bytes);
    EXPECT_TRUE(bad.ClosedWithin(2s));
    good.Send(0, kRequestControllerCount);
    EXPECT_TRUE(good.Read());
  }
}

// Only 10 of the header's 16 bytes are sent; the test allows 3 s for the 300 ms stall timeout set
// in SetUp.
TEST_F(SdkServerTest, AHalfSentPacketTimesOut) {
  Conn slow(server.Port());
  std::vector<uint8_t> p = EncodePacket(0, kRequestControllerCount, {});
  p.resize(10);
  slow.SendRaw(p);
  EXPECT_TRUE(slow.ClosedWithin(3s));
}

TEST_F(SdkServerTest, ConnectionsAboveTheCapAreRefused) {
  std::vector<std::unique_ptr<Conn>> conns;
  // Each connection gets an answer before the next one opens, so all kMaxClients are known to be
  // served and the extra one is the first above the cap.
  for (size_t i = 0; i < SdkServer::kMaxClients; ++i) {
    conns.push_back(std::make_unique<Conn>(server.Port()));
    conns.back()->Send(0, kRequestControllerCount);
    ASSERT_TRUE(conns.back()->Read());
  }
  Conn extra(server.Port());
  EXPECT_TRUE(extra.ClosedWithin(2s));
  // Destroying the last Conn closes its socket, which frees one place on the server.
  conns.pop_back();
  // A place freed is taken again, once the server has seen the client go: under load the
  // close can reach it after several new connections, so retry for a while, not a count.
  const auto until = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < until) {
    Conn next(server.Port());
    next.Send(0, kRequestControllerCount);
    if (next.Read(200ms)) return;
    std::this_thread::sleep_for(20ms);
  }
  ADD_FAILURE() << "no place after a client left";
}

TEST(SdkServerStart, RefusesABadAddressAndAPortInUse) {
  FakeBackend backend;
  SdkServer a(backend), b(backend);
  SdkServerOptions o;
  // An address with a port suffix fails to start; a second server on a port the first already
  // holds fails too.
  o.address = "localhost:1";
  EXPECT_NE(a.Start(o), "");
  o.address = "127.0.0.1";
  o.port = 0;
  ASSERT_EQ(a.Start(o), "");
  o.port = a.Port();
  EXPECT_NE(b.Start(o), "");
  // After Stop the server reports that it is not running.
  a.Stop();
  EXPECT_FALSE(a.Running());
}

}  // namespace
}  // namespace qv::sdk
