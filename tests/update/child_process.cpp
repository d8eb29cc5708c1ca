/*
 * Runs helper programs for the tests with fork and execvp, their stdin read from one file and
 * stdout and stderr written to another. RunProcess and StopProcess both reap the child with
 * waitpid. FileText reads a whole file, so a caller can poll a running child's log.
 */
#include "update/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace qv::test {

pid_t SpawnProcess(const std::vector<std::string>& args, const std::string& in,
                   const std::string& out) {
  // Everything the child needs is built before the fork: only system calls follow it.
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  int input = ::open(in.c_str(), O_RDONLY);
  int output = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // In the child, a failed open or redirection exits with 127, the same code as a failed execvp.
  // RunProcess therefore returns 127 for these cases, not -1.
  if (input < 0 || output < 0 || ::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 ||
      ::dup2(output, 2) < 0) {
    ::_exit(127);
  }
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

int RunProcess(const std::vector<std::string>& args, const std::string& out) {
  pid_t pid = SpawnProcess(args, "/dev/null", out);
  if (pid < 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void StopProcess(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qv::test
