#include "platform/qt/control_endpoint.h"

#include <QDBusMetaType>

#include "platform/qt/log.h"

namespace qv::ui {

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

bool ControlEndpoint::Fail(const ControlError& error) {
  if (!error.IsError()) return false;
  qCDebug(lcUi).noquote() << "control interface:" << error.name << error.message;
  if (calledFromDBus()) {
    sendErrorReply(QString::fromLatin1(kControlErrorPrefix) + error.name, error.message);
  }
  return true;
}

QList<QVariantMap> ControlEndpoint::ListDevices() {
  QList<QVariantMap> devices;
  if (Fail(target_.ListDevices(&devices))) return {};
  return devices;
}

QString ControlEndpoint::ResolveDevice(const QString& device) {
  QString id;
  if (Fail(target_.ResolveDevice(device, &id))) return {};
  return id;
}

QStringList ControlEndpoint::ListProfiles(const QString& device, int& selected) {
  QStringList names;
  selected = -1;
  if (Fail(target_.ListProfiles(device, &names, &selected))) return {};
  return names;
}

void ControlEndpoint::SelectProfile(const QString& device, const QString& name) {
  Fail(target_.SelectProfile(device, name));
}

void ControlEndpoint::ExportProfile(const QString& device, const QString& name,
                                    const QString& path) {
  Fail(target_.ExportProfile(device, name, path));
}

QString ControlEndpoint::ImportProfile(const QString& device, const QString& path) {
  QString name;
  if (Fail(target_.ImportProfile(device, path, &name))) return {};
  return name;
}

QStringList ControlEndpoint::ListEffects(const QString& device) {
  QStringList effects;
  if (Fail(target_.ListEffects(device, &effects))) return {};
  return effects;
}

void ControlEndpoint::SetEffect(const QString& device, const QString& effect,
                                const QVariantMap& options) {
  Fail(target_.SetEffect(device, effect, options));
}

int ControlEndpoint::SetColorAll(const QString& color) {
  int changed = 0;
  if (Fail(target_.SetColorAll(color, &changed))) return 0;
  return changed;
}

void ControlEndpoint::ApplySameLighting(const QString& device) {
  Fail(target_.ApplySameLighting(device));
}

QVariantMap ControlEndpoint::GetSettings(const QString& device) {
  QVariantMap settings;
  if (Fail(target_.GetSettings(device, &settings))) return {};
  return settings;
}

void ControlEndpoint::SetSettings(const QString& device, const QVariantMap& settings) {
  Fail(target_.SetSettings(device, settings));
}

QList<QStringList> ControlEndpoint::GetAppRules(const QString& device, QString& defaultProfile) {
  QList<QStringList> rules;
  if (Fail(target_.GetAppRules(device, &rules, &defaultProfile))) return {};
  return rules;
}

void ControlEndpoint::SetAppRules(const QString& device, const QList<QStringList>& rules,
                                  const QString& defaultProfile) {
  Fail(target_.SetAppRules(device, rules, defaultProfile));
}

}  // namespace qv::ui
