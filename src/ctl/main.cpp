// qv5307ctl: the command line's way to the running QV5307 (ctl_commands.h has the commands and
// exit codes, --help the manual).
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include "ctl/ctl_bus.h"
#include "ctl/ctl_commands.h"

int main(int argc, char* argv[]) {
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
