// Starting the helper programs that the update tests serve from (openssl, python3), with their
// input and output on files. Called from the test's thread only.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qv::test {

// Starts `args` (the program found on PATH) with stdin from `in` and stdout and stderr into
// `out`; returns its process id, or -1. The caller waits for it.
pid_t SpawnProcess(const std::vector<std::string>& args, const std::string& in,
                   const std::string& out);
// Runs `args` to its end; returns its exit code, or -1 when it could not run or was killed.
int RunProcess(const std::vector<std::string>& args, const std::string& out);
// Ends a process started above: SIGTERM, then waits for it.
void StopProcess(pid_t pid);
// The whole content of a file; empty when it cannot be read.
std::string FileText(const std::string& path);

}  // namespace qv::test
