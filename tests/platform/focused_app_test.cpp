// The running programs, where the desktop does not tell the focused window.
#include "platform/linux/focused_app.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qv {
namespace {

// ProgramOfProcess gives the bare file name of a process's program, so this test binary must come
// back as its own target name. Process 0 and a second argument naming a folder that does not exist
// must both give an empty name, not a failure.
TEST(FocusedAppTest, ThisProgramIsAmongTheRunningOnesByItsFileName) {
  const std::string self = ProgramOfProcess(static_cast<int>(getpid()));
  EXPECT_EQ(self, "qv_test_platform");
  const std::vector<std::string> running = RunningPrograms();
  // RunningPrograms names programs the same way, so the name just read for this process must be
  // one of them.
  EXPECT_NE(std::find(running.begin(), running.end(), self), running.end());
  EXPECT_EQ(ProgramOfProcess(0), "");
  EXPECT_EQ(ProgramOfProcess(12345, "/nonexistent"), "");
}

// With DISPLAY unset, OpenX11 has nothing to connect to, so Focused must fall back to an empty
// window. The variable is put back at the end only if it was set before.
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

// A made-up /proc: a kernel thread (no command line) is no program to pick.
TEST(FocusedAppTest, KernelThreadsAreNotRunningPrograms) {
  // The process id in the folder name keeps test runs that happen at the same time from sharing
  // one made-up /proc.
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("qv-proc-" + std::to_string(getpid()));
  // Clears whatever an earlier run left here if it stopped before its own clean-up.
  std::filesystem::remove_all(root);
  const auto process = [&](const char* pid, const char* comm, const std::string& cmdline) {
    std::filesystem::create_directories(root / pid);
    // The comm file ends in a newline, as the kernel writes it.
    std::ofstream(root / pid / "comm") << comm << "\n";
    std::ofstream(root / pid / "cmdline") << cmdline;
  };
  // An empty command line marks a kernel thread, so only process 40 may be listed.
  process("2", "kthreadd", "");
  // The command line holds NUL-separated arguments; the explicit length 15 keeps every byte of the
  // literal, including the NULs a plain C string would stop at.
  process("40", "steam", std::string("steam\0-silent\0", 15));
  EXPECT_EQ(RunningPrograms(root.string()), std::vector<std::string>{"steam"});
  std::filesystem::remove_all(root);
}

// Kept entries: firefox (folder and %u field code dropped), mygame (found in a subfolder, after
// the env assignments, with its quotes removed) and editor. The Exec in a Desktop Action section
// is ignored. Entries with NoDisplay=true, Type=Link, or a name not ending in .desktop are left
// out.
TEST(FocusedAppTest, DesktopEntriesGiveTheApplicationsTheyStart) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("qv-apps-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "sub");
  const struct {
    const char* file;
    const char* text;
  } entries[] = {
      {"firefox.desktop", "[Desktop Entry]\nType=Application\nExec=/usr/lib/firefox/firefox %u\n"},
      {"sub/game.desktop", "[Desktop Entry]\nType=Application\nExec=env A=1 B=2 \"mygame\" -x\n"},
      {"hidden.desktop", "[Desktop Entry]\nType=Application\nExec=helper\nNoDisplay=true\n"},
      {"link.desktop", "[Desktop Entry]\nType=Link\nExec=nothing\n"},
      {"actions.desktop",
       "[Desktop Entry]\nType=Application\nExec=editor\n[Desktop Action new]\nExec=other\n"},
      {"notes.txt", "[Desktop Entry]\nType=Application\nExec=notes\n"},
  };
  for (const auto& e : entries) std::ofstream(folder / e.file) << e.text;
  std::vector<std::string> programs = DesktopApplicationPrograms({folder.string()});
  // Folder traversal order is unspecified, so the result is sorted before comparing.
  std::sort(programs.begin(), programs.end());
  EXPECT_EQ(programs, (std::vector<std::string>{"editor", "firefox", "mygame"}));
  std::filesystem::remove_all(folder);

  // Running applications first, then the desktop's others, then the rest of what runs.
  const ApplicationChoices choices = OrderApplicationChoices(
      {"bash", "steam", "firefox", "sleep", "firefox"}, {"gimp", "firefox", "steam", "gimp"});
  // Programs that both run and have a desktop entry come first, in running order and without the
  // repeated firefox. The desktop's own gimp follows once. Running programs with no entry (bash,
  // sleep) go to others.
  EXPECT_EQ(choices.applications, (std::vector<std::string>{"firefox", "steam", "gimp"}));
  EXPECT_EQ(choices.others, (std::vector<std::string>{"bash", "sleep"}));
}

}  // namespace
}  // namespace qv
