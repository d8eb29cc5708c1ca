/*
 * Turns each bus method into a job that calls the ControlTarget later and answers the bus message
 * itself. A slot hands a closure to Queue, which delays the reply and files the job under the
 * caller's unique name. RunNext, posted to the event loop, runs one job from the caller at the
 * head of turns_, sends its reply or error on the saved connection, and posts itself again while
 * turns remain. queues_ holds only non-empty queues, and each caller in it appears once in turns_.
 */
#include "platform/qt/control_endpoint.h"

#include <QDBusMetaType>

#include "platform/qt/log.h"

namespace qv::ui {

namespace err = control_error;

void RegisterControlBusTypes() {
  qDBusRegisterMetaType<QList<QVariantMap>>();
  qDBusRegisterMetaType<QList<QStringList>>();
}

ControlEndpoint::ControlEndpoint(ControlTarget& target, QObject* parent)
    : QObject(parent), target_(target) {
  // For an endpoint made without the program's start (tests, helpers); a second call is harmless.
  RegisterControlBusTypes();
}

ControlEndpoint::~ControlEndpoint() {
  Unexport();
}

bool ControlEndpoint::Export(QDBusConnection connection) {
  // A second Export succeeds without doing anything. connection_ is saved only after registration
  // succeeds, and replies and Unexport use it.
  if (exported_) return true;
  if (!connection.isConnected()) return false;
  exported_ = connection.registerObject(
      QString::fromLatin1(kControlPath), QString::fromLatin1(kControlInterface), this,
      QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
          QDBusConnection::ExportAllProperties);
  if (!exported_) {
    qCWarning(lcUi) << "control interface: the object path is taken:" << kControlPath;
    return false;
  }
  connection_ = connection;
  return true;
}

void ControlEndpoint::Unexport() {
  if (!exported_) return;
  connection_.unregisterObject(QString::fromLatin1(kControlPath));
  exported_ = false;
}

void ControlEndpoint::Queue(Work work) {
  // A direct call has no bus message to answer, so the work runs at once, errors go only to the
  // debug log and the values are dropped.
  if (!calledFromDBus()) {
    QVariantList values;
    const ControlError error = work(&values);
    if (error.IsError()) qCDebug(lcUi).noquote() << "control:" << error.name << error.message;
    return;
  }
  const QDBusMessage call = message();
  const QString caller = call.service();
  // operator[] creates an empty queue for a new caller; the refusal path erases it again so that
  // queues_ never keeps an empty entry.
  std::deque<Job>& queue = queues_[caller];
  // With 32 calls waiting from this caller, or 256 in all, the next call is refused at once.
  if (static_cast<int>(queue.size()) >= kMaxQueuedPerCaller || queued_ >= kMaxQueued) {
    if (queue.empty()) queues_.erase(caller);
    sendErrorReply(QString::fromLatin1(kControlErrorPrefix) + QLatin1String(err::kLimitsExceeded),
                   QStringLiteral("Too many calls are waiting (at most %1 from one program, %2 in "
                                  "all); wait for the answers before sending more.")
                       .arg(kMaxQueuedPerCaller)
                       .arg(kMaxQueued));
    return;
  }
  // Qt's D-Bus then ignores the slot's return value; RunNext sends the real answer.
  setDelayedReply(true);
  // A caller joins turns_ only when its queue goes from empty to one job.
  if (queue.empty()) turns_.push_back(caller);
  queue.push_back({call, std::move(work)});
  ++queued_;
  if (!scheduled_) {
    scheduled_ = true;
    QMetaObject::invokeMethod(this, &ControlEndpoint::RunNext, Qt::QueuedConnection);
  }
}

void ControlEndpoint::RunNext() {
  // Cleared first so that a call queued while this job runs can post a new RunNext.
  scheduled_ = false;
  // A call that waits in a nested event loop must not start the next one inside it.
  if (running_ || turns_.empty()) return;
  const QString caller = turns_.front();
  turns_.pop_front();
  std::deque<Job>& queue = queues_[caller];
  Job job = std::move(queue.front());
  queue.pop_front();
  --queued_;
  // With A holding two calls and B one (turns A, B), A's first call runs, then B's, then A's
  // second, because A goes to the back while it has more.
  if (queue.empty()) {
    queues_.erase(caller);
  } else {
    turns_.push_back(caller);  // the others first
  }
  QVariantList values;
  running_ = true;
  // The work may fill values even when it fails; they are sent only with a normal reply.
  const ControlError error = job.work(&values);
  running_ = false;
  // A failure becomes the D-Bus error kControlErrorPrefix plus its name; otherwise the values, in
  // the order the work appended them, are the reply's arguments.
  if (error.IsError()) {
    qCDebug(lcUi).noquote() << "control interface:" << error.name << error.message;
    connection_.send(job.call.createErrorReply(
        QString::fromLatin1(kControlErrorPrefix) + error.name, error.message));
  } else {
    connection_.send(job.call.createReply(values));
  }
  // Queued behind whatever the event loop has waiting (painting, input, further calls).
  if (!turns_.empty() && !scheduled_) {
    scheduled_ = true;
    QMetaObject::invokeMethod(this, &ControlEndpoint::RunNext, Qt::QueuedConnection);
  }
}

QList<QVariantMap> ControlEndpoint::ListDevices() {
  // The return below is a placeholder; the list is the reply's one argument, wrapped with
  // QVariant::fromValue.
  Queue([this](QVariantList* values) {
    QList<QVariantMap> devices;
    const ControlError error = target_.ListDevices(&devices);
    *values << QVariant::fromValue(devices);
    return error;
  });
  return {};
}

QString ControlEndpoint::ResolveDevice(const QString& device) {
  Queue([this, device](QVariantList* values) {
    QString id;
    const ControlError error = target_.ResolveDevice(device, &id);
    *values << id;
    return error;
  });
  return {};
}

QStringList ControlEndpoint::ListProfiles(const QString& device, int& selected) {
  // selected is set only because the slot must fill it; the reply carries the names first and then
  // the index, the slot's return-then-out order.
  selected = -1;
  Queue([this, device](QVariantList* values) {
    QStringList names;
    int chosen = -1;
    const ControlError error = target_.ListProfiles(device, &names, &chosen);
    *values << names << chosen;
    return error;
  });
  return {};
}

void ControlEndpoint::SelectProfile(const QString& device, const QString& name) {
  // Methods without results append nothing, so their reply has no arguments.
  Queue([this, device, name](QVariantList*) { return target_.SelectProfile(device, name); });
}

void ControlEndpoint::ExportProfile(const QString& device, const QString& name,
                                    const QString& path) {
  Queue([this, device, name, path](QVariantList*) {
    return target_.ExportProfile(device, name, path);
  });
}

QString ControlEndpoint::ImportProfile(const QString& device, const QString& path) {
  Queue([this, device, path](QVariantList* values) {
    QString name;
    const ControlError error = target_.ImportProfile(device, path, &name);
    *values << name;
    return error;
  });
  return {};
}

QStringList ControlEndpoint::ListEffects(const QString& device) {
  Queue([this, device](QVariantList* values) {
    QStringList effects;
    const ControlError error = target_.ListEffects(device, &effects);
    *values << effects;
    return error;
  });
  return {};
}

void ControlEndpoint::SetEffect(const QString& device, const QString& effect,
                                const QVariantMap& options) {
  Queue([this, device, effect, options](QVariantList*) {
    return target_.SetEffect(device, effect, options);
  });
}

int ControlEndpoint::SetColorAll(const QString& color) {
  Queue([this, color](QVariantList* values) {
    int changed = 0;
    const ControlError error = target_.SetColorAll(color, &changed);
    *values << changed;
    return error;
  });
  return 0;
}

QVariantMap ControlEndpoint::GetLightingServer() {
  Queue([this](QVariantList* values) {
    QVariantMap state;
    const ControlError error = target_.GetLightingServer(&state);
    *values << state;
    return error;
  });
  return {};
}

QString ControlEndpoint::SetLightingServer(bool enabled, const QString& address, int port) {
  Queue([this, enabled, address, port](QVariantList* values) {
    QString warning;
    const ControlError error = target_.SetLightingServer(enabled, address, port, &warning);
    *values << warning;
    return error;
  });
  return {};
}

void ControlEndpoint::ApplySameLighting(const QString& device) {
  Queue([this, device](QVariantList*) { return target_.ApplySameLighting(device); });
}

QVariantMap ControlEndpoint::GetSettings(const QString& device) {
  Queue([this, device](QVariantList* values) {
    QVariantMap settings;
    const ControlError error = target_.GetSettings(device, &settings);
    *values << settings;
    return error;
  });
  return {};
}

void ControlEndpoint::SetSettings(const QString& device, const QVariantMap& settings) {
  Queue([this, device, settings](QVariantList*) { return target_.SetSettings(device, settings); });
}

QList<QStringList> ControlEndpoint::GetAppRules(const QString& device, QString& defaultProfile) {
  // As in ListProfiles, the reply carries the rules and then the default profile; the out
  // parameter here is only a placeholder.
  defaultProfile.clear();
  Queue([this, device](QVariantList* values) {
    QList<QStringList> rules;
    QString fallback;
    const ControlError error = target_.GetAppRules(device, &rules, &fallback);
    *values << QVariant::fromValue(rules) << fallback;
    return error;
  });
  return {};
}

void ControlEndpoint::SetAppRules(const QString& device, const QList<QStringList>& rules,
                                  const QString& defaultProfile) {
  Queue([this, device, rules, defaultProfile](QVariantList*) {
    return target_.SetAppRules(device, rules, defaultProfile);
  });
}

}  // namespace qv::ui
