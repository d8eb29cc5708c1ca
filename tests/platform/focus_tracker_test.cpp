// Which window is in front under a Wayland compositor with Xwayland beside it: the compositor's
// app id, or Xwayland's window (which knows the program) when it is that X11 window.
#include <gtest/gtest.h>

#include "platform/linux/focus_tracker.h"

namespace qv {
namespace {

TEST(CombineFocusTest, XwaylandSpeaksOnlyForItsOwnWindow) {
  const FocusedWindow game{"game.x86_64", "QvGame"};
  struct Case {
    const char* what;
    std::string appId;
    FocusedWindow xwayland;
    FocusedWindow expected;
  };
  const Case cases[] = {
      {"the X11 window in front, named by its class", "QvGame", game, game},
      {"the class in another case", "qvgame", game, game},
      {"the compositor names the program", "game.x86_64", game, game},
      {"a Wayland window while Xwayland still names the last X11 one", "foot", game, {"", "foot"}},
      {"a Wayland window, no X11 one", "foot", {}, {"", "foot"}},
      {"the compositor tells nothing", "", game, game},
      {"nothing at all", "", {}, {"", ""}},
  };
  for (const Case& c : cases) {
    const FocusedWindow got = CombineFocus(c.appId, c.xwayland);
    EXPECT_EQ(got.executable, c.expected.executable) << c.what;
    EXPECT_EQ(got.windowClass, c.expected.windowClass) << c.what;
  }
}

}  // namespace
}  // namespace qv
