// The running programs, where the desktop does not tell the focused window.
#include "platform/linux/focused_app.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace qv {
namespace {

TEST(FocusedAppTest, ThisProgramIsAmongTheRunningOnesByItsFileName) {
  const std::string self = ProgramOfProcess(static_cast<int>(getpid()));
  EXPECT_EQ(self, "qv_test_platform");
  const std::vector<std::string> running = RunningPrograms();
  EXPECT_NE(std::find(running.begin(), running.end(), self), running.end());
  EXPECT_EQ(ProgramOfProcess(0), "");
  EXPECT_EQ(ProgramOfProcess(12345, "/nonexistent"), "");
}

TEST(FocusedAppTest, WithoutADisplayNothingIsFocused) {
  const char* display = std::getenv("DISPLAY");
  const std::string saved = display ? display : "";
  unsetenv("DISPLAY");
  FocusedAppSource source;
  EXPECT_FALSE(source.OpenX11());
  EXPECT_FALSE(source.HasX11());
  const FocusedWindow focused = source.Focused();
  EXPECT_TRUE(focused.executable.empty() && focused.windowClass.empty());
  if (display) setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
}  // namespace qv
