/*
 * Shows one desktop notification at a time through the session bus's notification server, and
 * turns a click on it into the Activated signal. Show subscribes to the server's ActionInvoked and
 * NotificationClosed signals once per object, then sends Notify asynchronously with id_ as the id
 * to replace. The reply stores the server's new id in id_. The two slots and Close compare against
 * id_, so only the notice this object last saw confirmed is acted on, and id_ goes back to 0 once
 * that notice closes.
 */
#include "ui/desktop_notice.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

namespace qv::ui {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");

}  // namespace

CDesktopNotice::CDesktopNotice(QObject* parent) : QObject(parent) {}

CDesktopNotice::~CDesktopNotice() {
  Close();
}

bool CDesktopNotice::Available() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusConnectionInterface* names = bus.interface();
  // A server already on the bus is enough; otherwise the bus must list the service as activatable,
  // so that a Notify call would start one. A failed reply counts as unavailable.
  if (names->isServiceRegistered(kService)) return true;
  const QDBusReply<QStringList> activatable = names->activatableServiceNames();
  return activatable.isValid() && activatable.value().contains(kService);
}

void CDesktopNotice::Show(const QString& summary, const QString& body, const QString& actionText) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // Subscribing only once keeps later Show calls from adding duplicate connections, which would
  // deliver each signal more than once.
  if (!connected_) {
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(OnActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(OnClosed(uint, uint)));
    connected_ = true;
  }
  QVariantMap hints;
  // Lets the desktop show it with the program's name and icon.
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("qv5307"));
  QDBusMessage notify =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  // Arguments follow the Notify signature: application name, id to replace (0 asks for a new
  // notice, a nonzero id_ replaces the one shown), icon, summary, body, actions as key/label
  // pairs, hints, and expire timeout, where -1 leaves the timeout to the server.
  notify << QStringLiteral("QV5307") << static_cast<uint>(id_) << QStringLiteral("qv5307")
         << summary << body << QStringList{kDefaultAction, actionText} << hints
         << static_cast<int>(-1);
  auto* call = new QDBusPendingCallWatcher(bus.asyncCall(notify), this);
  // id_ changes only when the reply arrives; an error reply leaves it as it was.
  connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
    done->deleteLater();
    const QDBusPendingReply<uint> reply = *done;
    if (!reply.isError()) id_ = reply.value();
  });
}

void CDesktopNotice::Close() {
  if (id_ == 0) return;
  QDBusMessage close = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                      QStringLiteral("CloseNotification"));
  close << static_cast<uint>(id_);
  QDBusConnection::sessionBus().asyncCall(close);
  // Cleared without waiting for the reply, so a later NotificationClosed for this id no longer
  // matches and the next Show asks for a fresh notice.
  id_ = 0;
}

void CDesktopNotice::OnActionInvoked(uint id, const QString& action) {
  // Only the default action of the current notice counts; a click on another program's notice, or
  // on an older one, carries a different id.
  if (id == 0 || id != id_ || action != kDefaultAction) return;
  Q_EMIT Activated();
}

void CDesktopNotice::OnClosed(uint id, uint) {
  // The reason argument is not looked at: expiry, dismissal and Close all forget the id alike.
  if (id != 0 && id == id_) id_ = 0;
}

}  // namespace qv::ui
