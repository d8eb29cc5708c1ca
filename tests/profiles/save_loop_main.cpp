// qv_save_loop <profile|list|macro> <factory keyboard profile>
//
// Saves in a loop until it is killed (save_loop.h). After its start-up it writes one byte to
// standard output and waits for one byte on standard input before the first save, so that the
// test can check what the start-up cleared before any write of this run begins.
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "save_loop.h"

int main(int argc, char** argv) {
  const std::optional<qv::test::SaveLoopMode> mode =
      argc == 3 ? qv::test::SaveLoopModeOf(argv[1]) : std::nullopt;
  if (!mode) {
    std::fprintf(stderr, "usage: qv_save_loop <profile|list|macro> <factory profile>\n");
    return 2;
  }
  return qv::test::RunSaveLoop(*mode, argv[2], [] {
    char byte = 'r';
    if (::write(STDOUT_FILENO, &byte, 1) != 1 || ::read(STDIN_FILENO, &byte, 1) != 1) _exit(1);
  });
}
