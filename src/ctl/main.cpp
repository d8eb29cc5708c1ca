// qv5307ctl: the command line's way to the running QV5307 (ctl_commands.h has the commands and
// exit codes, --help the manual).
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <string>

#include "ctl/ctl_bus.h"
#include "ctl/ctl_commands.h"
#include "platform/session_bus_probe.h"

int main(int argc, char* argv[]) {
  // The bus library would wait for good on a bus that accepts connections and never answers.
  std::string socket;
  if (qv::ProbeSessionBus(qv::kBusProbeTimeoutMs, &socket) == qv::BusProbe::kSilent) {
    std::fprintf(stderr,
                 "qv5307ctl: the session bus (%s) accepts connections but does not answer.\n"
                 "Run qv5307ctl inside the desktop session that runs QV5307.\n",
                 socket.c_str());
    return qv::ctl::kExitNotRunning;
  }
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("qv5307ctl"));
  QTextStream out(stdout);
  QTextStream err(stderr);
  qv::ctl::BusClient client;
  const int code = qv::ctl::RunCommand(app.arguments().mid(1), client, out, err);
  out.flush();
  err.flush();
  return code;
}
