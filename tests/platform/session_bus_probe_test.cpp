// The session bus probe against sockets made in the test: one that never answers (the hostile
// or hung bus), one that answers as a bus does, and none at all.
#include "platform/session_bus_probe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "macros/temp_folder.h"

namespace qv {
namespace {

// Addresses are tried left to right up to the first unix one. Key order does not matter, and
// percent escapes are decoded (%20 to a space, %2c to a comma). An abstract name comes back with
// an @ prefix. A tcp-only, tmpdir, disabled or empty address gives an empty socket.
TEST(BusAddressTest, TheFirstUnixSocketOfTheAddress) {
  const std::pair<const char*, const char*> cases[] = {
      {"unix:path=/run/user/1000/bus", "/run/user/1000/bus"},
      {"unix:abstract=/tmp/dbus-AbC,guid=0123", "@/tmp/dbus-AbC"},
      {"unix:guid=0123,path=/tmp/a%20b%2c", "/tmp/a b,"},
      {"tcp:host=localhost,port=4000;unix:path=/tmp/second", "/tmp/second"},
      {"tcp:host=localhost,port=4000", ""},
      {"unix:tmpdir=/tmp", ""},
      {"disabled:", ""},
      {"", ""},
  };
  for (const auto& [address, socket] : cases) {
    EXPECT_EQ(BusSocketOf(address), socket) << address;
  }
}

// Root() comes from TempFolderTest, so every socket lives in a folder of its own.
class BusProbeTest : public test::TempFolderTest {
 protected:
  // A socket that takes connections into its queue and never reads or answers them.
  int Listen(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    // The address is zeroed first, so copying at most size minus one bytes always leaves a
    // terminating NUL.
    std::strncpy(where.sun_path, path.c_str(), sizeof where.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    // With a backlog, the kernel completes connects without accept, so a client connects but never
    // hears anything.
    EXPECT_EQ(::listen(fd, 8), 0);
    return fd;
  }
};

// With a 300 ms limit, kSilent must take at least 250 ms, showing the probe really waits, and less
// than 3 s, showing it does not hang past its limit.
TEST_F(BusProbeTest, ASilentBusIsToldApartFromALiveOneWithinTheTimeLimit) {
  const std::string silent = Root() + "silent";
  const int silentFd = Listen(silent);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ProbeBusSocket(silent, 300), BusProbe::kSilent);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(250));
  EXPECT_LT(took, std::chrono::seconds(3));

  // A bus answers the authentication line.
  const std::string live = Root() + "live";
  const int liveFd = Listen(live);
  std::string heard;
  // This thread plays the bus: it accepts one connection, keeps the first read, and answers with
  // the OK line of a successful authentication.
  std::thread bus([&] {
    const int peer = ::accept(liveFd, nullptr, nullptr);
    char buffer[128] = {};
    const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
    if (got > 0) heard.assign(buffer, static_cast<size_t>(got));
    // sizeof minus one leaves out the array's terminating NUL, so only the line itself is sent.
    const char answer[] = "OK 0123456789abcdef\r\n";
    ::send(peer, answer, sizeof answer - 1, MSG_NOSIGNAL);
    ::close(peer);
  });
  EXPECT_EQ(ProbeBusSocket(live, 5000), BusProbe::kAnswers);
  bus.join();
  ASSERT_FALSE(heard.empty());
  // The D-Bus wire protocol begins with one NUL byte for credentials, then the AUTH command.
  EXPECT_EQ(heard[0], '\0') << "the credentials byte first";
  EXPECT_EQ(heard.substr(1, 14), "AUTH EXTERNAL ");

  // No socket at the path at all is kUnreachable, told apart from a socket that takes the
  // connection but never answers.
  EXPECT_EQ(ProbeBusSocket(Root() + "nobody", 300), BusProbe::kUnreachable);
  ::close(silentFd);
  ::close(liveFd);
}

// The environment is shared by the whole process. Once the silent bus is found, the variable
// becomes "disabled:", so later probes see no address and a second set-aside finds nothing to do.
TEST_F(BusProbeTest, ASilentSessionBusIsSetAsideForTheWholeProcess) {
  const std::string silent = Root() + "silent";
  const int fd = Listen(silent);
  const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string kept = before ? before : "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + silent).c_str(), 1);
  EXPECT_TRUE(SetAsideSilentSessionBus(300));
  EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), "disabled:");
  EXPECT_EQ(ProbeSessionBus(300), BusProbe::kNoAddress);
  EXPECT_FALSE(SetAsideSilentSessionBus(300)) << "nothing left to set aside";
  // Restores the variable exactly: unset again if it was unset before.
  if (before) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", kept.c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  ::close(fd);
}

}  // namespace
}  // namespace qv
