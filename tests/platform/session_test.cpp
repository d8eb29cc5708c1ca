// The start-up checks: whether a display is reachable, and the instance lock used without a bus.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "platform/instance_lock.h"
#include "platform/session_check.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// A listening Unix socket at a path, as a display server has.
class Listener {
 public:
  // Stands in for a display server: a bound, listening socket that a connect at this path can
  // reach.
  explicit Listener(const fs::path& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zeroed first, so the copy of at most size minus one bytes stays
    // NUL-terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(listen(fd_, 4), 0);
  }
  // Only the descriptor is closed; the socket file stays until TearDown removes the whole folder.
  ~Listener() { close(fd_); }

 private:
  int fd_ = -1;
};

class SessionCheckTest : public ::testing::Test {
 protected:
  // mkdtemp rewrites the pattern in place with the folder it made; if it fails, the ASSERT ends
  // the test before dir_ is used.
  void SetUp() override {
    char pattern[] = "/tmp/qv-session-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The check reads variables only through env.get, so the real environment cannot leak in; a name
  // not in the map reads as an empty string. X11 sockets are looked up in the temporary folder,
  // which holds X7 for display 7.
  std::string Problem(std::map<std::string, std::string> vars) {
    SessionEnvironment env;
    env.get = [vars](const char* name) {
      const auto found = vars.find(name);
      return found == vars.end() ? std::string() : found->second;
    };
    env.x11SocketFolder = dir_.string();
    return GraphicalSessionProblem(env);
  }

  fs::path dir_;
};

// ":7", ":7.0" and "unix:7" all reach the X7 socket, while ":8" has none. A remote host is
// accepted without a check. A relative Wayland name needs XDG_RUNTIME_DIR, but an absolute path
// works alone. Offscreen and vnc need no display. "xcb" rules out the Wayland socket, while
// "wayland;xcb" accepts either.
TEST_F(SessionCheckTest, ADisplayMustAnswerUnlessThePlatformNeedsNone) {
  Listener x11(dir_ / "X7");
  Listener wayland(dir_ / "wayland-1");
  const std::string runtime = dir_.string();
  const struct {
    std::map<std::string, std::string> env;
    bool ok;
  } cases[] = {
      {{}, false},
      {{{"QT_QPA_PLATFORM", "offscreen"}}, true},
      {{{"QT_QPA_PLATFORM", "vnc:size=800x600"}}, true},
      {{{"DISPLAY", ":7"}}, true},
      {{{"DISPLAY", ":7.0"}}, true},
      {{{"DISPLAY", "unix:7"}}, true},
      {{{"DISPLAY", ":8"}}, false},          // no server behind it
      {{{"DISPLAY", "otherhost:0"}}, true},  // remote: only the toolkit can tell
      {{{"DISPLAY", "garbage"}}, false},
      {{{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_RUNTIME_DIR", runtime}}, true},
      {{{"WAYLAND_DISPLAY", "wayland-1"}}, false},  // relative name without a runtime folder
      {{{"WAYLAND_DISPLAY", (dir_ / "wayland-1").string()}}, true},
      {{{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", (dir_ / "wayland-1").string()}}, false},
      {{{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", ":7"}}, true},
  };
  for (const auto& c : cases) {
    const std::string problem = Problem(c.env);
    std::string label;
    for (const auto& [k, v] : c.env) label += k + "=" + v + " ";
    EXPECT_EQ(problem.empty(), c.ok) << label << problem;
    // Each refusal must be a single line that mentions a graphical session.
    if (!c.ok) {
      EXPECT_EQ(problem.find('\n'), std::string::npos) << "one line";
      EXPECT_NE(problem.find("graphical session"), std::string::npos) << problem;
    }
  }
}

// Take succeeds and Held is true only for the first holder; a second InstanceLock on the same path
// fails until Release.
TEST_F(SessionCheckTest, InstanceLockIsExclusiveAndEndsWithItsHolder) {
  const std::string path = (dir_ / "QV5307.lock").string();
  InstanceLock first;
  ASSERT_TRUE(first.Take(path));
  EXPECT_TRUE(first.Held());
  InstanceLock second;
  EXPECT_FALSE(second.Take(path));
  EXPECT_FALSE(second.Held());
  first.Release();
  EXPECT_TRUE(second.Take(path)) << "a released lock (or a stale file) locks nothing";

  // A folder where the file can't be made does not stop a start.
  InstanceLock nowhere;
  // When the lock file cannot be made, Take still returns true so start-up goes on, yet Held stays
  // false because nothing is locked.
  EXPECT_TRUE(nowhere.Take((dir_ / "missing" / "QV5307.lock").string()));
  EXPECT_FALSE(nowhere.Held());
}

// The runtime folder gives a fixed name. Without it, the name includes the user id, so different
// users sharing a temporary folder do not lock each other out.
TEST(InstanceLockPathTest, RuntimeFolderFirstThenAPerUserTemporaryName) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string keep = saved ? saved : "";
  setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
  EXPECT_EQ(InstanceLock::DefaultPath(), "/run/user/4242/QV5307.lock");
  // Unsetting makes DefaultPath take its fallback branch.
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_NE(InstanceLock::DefaultPath().find("QV5307-" + std::to_string(getuid()) + ".lock"),
            std::string::npos);
  if (saved) setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
}

}  // namespace
}  // namespace qv
