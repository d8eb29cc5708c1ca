// qv5307ctl's client on the session bus: blocking calls to the running program's control
// interface, and its signals while watching. Needs a QCoreApplication; main thread only.
#pragma once

#include <QObject>

#include "ctl/ctl_client.h"

namespace qv::ctl {

class BusClient : public ControlClient {
 public:
  BusClient();
  CallResult Call(const QString& method, const QVariantList& args) override;
  CallResult Watch(const std::function<void(const ControlEvent&)>& onEvent) override;
};

// Receives the interface's signals for Watch (a QObject for the bus's slot connections).
class EventRelay : public QObject {
  Q_OBJECT

 public:
  explicit EventRelay(std::function<void(const ControlEvent&)> onEvent)
      : onEvent_(std::move(onEvent)) {}

 public Q_SLOTS:
  void DeviceAdded(const QString& device) {
    onEvent_({QStringLiteral("device-added"), device, {}});
  }
  void DeviceRemoved(const QString& device) {
    onEvent_({QStringLiteral("device-removed"), device, {}});
  }
  void ProfileChanged(const QString& device, const QString& profile) {
    onEvent_({QStringLiteral("profile-changed"), device, profile});
  }

 private:
  std::function<void(const ControlEvent&)> onEvent_;
};

}  // namespace qv::ctl
