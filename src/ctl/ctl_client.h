// How qv5307ctl reaches the running program: calls on its control interface and the interface's
// signals. The bus client (ctl_bus.h) is the real one; tests give the commands a fake.
#pragma once

#include <QString>
#include <QVariantList>
#include <functional>

namespace qv::ctl {

struct CallResult {
  enum class Kind {
    kOk,
    kError,       // the program answered with an error (errorName, message)
    kNotRunning,  // nobody owns the program's name
    kNoBus,       // no session bus to ask on
  };
  Kind kind = Kind::kOk;
  QString errorName;  // the D-Bus error's name
  QString message;
  QVariantList values;  // the reply's values, a{sv} as QVariantMap, aa{sv} as QVariantList of maps

  bool Ok() const { return kind == Kind::kOk; }
};

// One event of the interface: "device-added", "device-removed" or "profile-changed", the
// device, and the profile for "profile-changed" (empty otherwise).
struct ControlEvent {
  QString kind;
  QString device;
  QString profile;
};

class ControlClient {
 public:
  virtual ~ControlClient() = default;
  virtual CallResult Call(const QString& method, const QVariantList& args) = 0;
  // Delivers events until the program ends or the process is interrupted; returns the reason
  // as a result: kOk on an interruption, kNotRunning when the program ended or never ran.
  virtual CallResult Watch(const std::function<void(const ControlEvent&)>& onEvent) = 0;
};

}  // namespace qv::ctl
