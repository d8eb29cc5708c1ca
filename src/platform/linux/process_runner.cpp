// The command runner of the desktop settings: a child process with no input and its output
// discarded, waited for at most its limit and killed after it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "platform/desktop_settings.h"

extern char** environ;

namespace qv {

namespace {

class ProcessRunner : public CommandRunner {
 public:
  // Returns the child's exit code. It returns -1 for an empty argv, a failed spawn or waitpid, a
  // child ended by a signal, or a passed limit.
  int Run(const std::vector<std::string>& argv, std::chrono::milliseconds limit) override {
    if (argv.empty()) return -1;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawnp searches PATH for args[0]; the argv pointers point into the caller's strings,
    // which outlive the call.
    const int spawned = posix_spawnp(&pid, args[0], &files, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) return -1;
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
      // WNOHANG with 5 ms sleeps lets the limit be checked; e.g. a 200 ms limit allows about 40
      // checks before the kill.
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) break;
      if (done < 0) return -1;
      if (std::chrono::steady_clock::now() >= end) {
        // SIGKILL cannot be caught; the blocking waitpid then reaps the child.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Walks PATH, or /usr/bin:/bin when unset. E.g. "a::b" checks a/program, ./program and
  // b/program.
  bool Exists(const std::string& program) const override {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // <= so that a trailing colon still yields an empty entry.
    while (start <= folders.size()) {
      const size_t end = std::min(folders.find(':', start), folders.size());
      // An empty entry is the working folder.
      const std::string file =
          (end > start ? folders.substr(start, end - start) : std::string(1, '.')) + "/" + program;
      struct stat info {};
      if (stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
          access(file.c_str(), X_OK) == 0)
        return true;
      start = end + 1;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<CommandRunner> MakeProcessRunner() {
  return std::make_unique<ProcessRunner>();
}

}  // namespace qv
