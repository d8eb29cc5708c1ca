// qv5307ctl's commands: the command line read, the calls made through a ControlClient, and
// what the user reads on standard output and standard error. No I/O of its own beyond the two
// streams, so tests run it with a fake client.
//
// Exit codes:
//   0  done
//   1  the program refused (unknown device or profile, a value out of range, a failed write)
//   2  the command line is wrong
//   3  the program is not running (or there is no session bus to reach it on)
#pragma once

#include <QStringList>
#include <QTextStream>

#include "ctl/ctl_client.h"

namespace qv::ctl {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNotRunning = 3;

// `args` without the program's name.
int RunCommand(const QStringList& args, ControlClient& client, QTextStream& out, QTextStream& err);

// The manual page text of --help.
QString HelpText();

}  // namespace qv::ctl
