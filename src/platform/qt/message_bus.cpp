/*
 * Carries registered messages and the single-instance claim over the session bus. Method calls for
 * the instance arrive at the exported BusEndpoint, which forwards them to Receive,
 * ReceiveActivation or ReceiveCopyData; broadcast signals arrive at OnBroadcast. Either way a
 * message travels as its name, and Receive turns the name into a RegisteredMessageId before
 * emitting MessageArrived. owned_ and listening_ make ClaimInstance repeatable, and
 * ReleaseInstance undoes only a claim that is held.
 */
#include "platform/qt/message_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDebug>

#include "platform/qt/bus_endpoint.h"
#include "platform/qt/log.h"
#include "platform/registered_messages.h"

namespace qv::ui {

// bus_ is the MessageBus that created this endpoint, so a call on the exported object ends in one
// of its Receive methods.
void BusEndpoint::Deliver(const QString& name, qlonglong wParam, qlonglong lParam) {
  bus_->Receive(name, wParam, lParam);
}

void BusEndpoint::Activate(const QString& activationToken, const QString& startupId) {
  bus_->ReceiveActivation(activationToken, startupId);
}

void BusEndpoint::CopyData(qlonglong sender, int kind, const QByteArray& data) {
  bus_->ReceiveCopyData(sender, kind, data);
}

MessageBus::MessageBus(QObject* parent)
    : QObject(parent), endpoint_(std::make_unique<BusEndpoint>(this)) {}

// Gives the instance name back so that another start can claim it.
MessageBus::~MessageBus() {
  ReleaseInstance();
}

bool MessageBus::HasBus() const {
  return QDBusConnection::sessionBus().isConnected();
}

MessageBus::ClaimResult MessageBus::ClaimInstance() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    qCDebug(lcUi).noquote() << "QV5307: no D-Bus session bus (" + bus.lastError().message() +
                                   "); running without the single-instance hand-over";
    return ClaimResult::kNoBus;
  }
  // Subscribed before the ownership test and whatever the claim's outcome, so an instance that
  // lost the name still hears broadcasts. A failed subscription is retried on the next call.
  if (!listening_) {
    listening_ = bus.connect(QString(), QString(), kInterface, "Message", this,
                             SLOT(OnBroadcast(QString, qlonglong, qlonglong)));
  }
  if (owned_) return ClaimResult::kOwned;
  // Register the object first so that a call cannot reach the name before the object exists.
  if (!bus.registerObject(kObjectPath, endpoint_.get(),
                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)) {
    // Only logged: the name is still taken, and calls to it would then find no object at the path.
    qCDebug(lcUi) << "QV5307: cannot export the instance object:" << bus.lastError().message();
  }
  if (bus.registerService(kServiceName)) {
    owned_ = true;
    return ClaimResult::kOwned;
  }
  // Another connection owns the name, so the export is withdrawn and a later ClaimInstance
  // registers it afresh.
  bus.unregisterObject(kObjectPath);
  return ClaimResult::kTaken;
}

namespace {

// A peer that does not know the method: an instance from before it was added.
bool UnknownMethod(const QDBusMessage& reply) {
  const QString error = reply.errorName();
  return error == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod") ||
         error == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface") ||
         error == QLatin1String("org.freedesktop.DBus.Error.UnknownObject");
}

}  // namespace

MessageBus::HandOverResult MessageBus::HandOver(const QString& activationToken,
                                                const QString& startupId, int timeoutMs) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return HandOverResult::kNoBus;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kServiceName, kObjectPath, kInterface, "Activate");
  // Without auto-start the bus launches no program for an unowned name. The call fails instead,
  // and its ServiceUnknown or NameHasNoOwner error maps to kOwnerGone below.
  call.setAutoStartService(false);
  call << activationToken << startupId;
  QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
  if (reply.type() == QDBusMessage::ErrorMessage && UnknownMethod(reply)) {
    qCDebug(lcUi) << "QV5307: the running instance does not take Activate; handing over plainly";
    call = QDBusMessage::createMethodCall(kServiceName, kObjectPath, kInterface, "Deliver");
    call.setAutoStartService(false);
    // Product code with wParam 0 and lParam 1 is the same message that ReceiveActivation hands to
    // Receive, so old and new owners both end up with UWM_INSTANCE_MSG.
    call << QString::fromLatin1(kProductCode.data(), static_cast<int>(kProductCode.size()))
         << qlonglong{0} << qlonglong{1};
    reply = bus.call(call, QDBus::Block, timeoutMs);
  }
  if (reply.type() != QDBusMessage::ErrorMessage) return HandOverResult::kDelivered;
  const QString error = reply.errorName();
  // The name lost its owner before the call arrived; the caller may try ClaimInstance again.
  if (error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
      error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
    return HandOverResult::kOwnerGone;
  }
  // NoReply and the like: the owner took the call and ended before answering.
  qCDebug(lcUi).noquote() << "QV5307: hand-over without an answer:" << error
                          << reply.errorMessage();
  return HandOverResult::kDelivered;
}

bool MessageBus::PostBroadcast(const QString& name, qint64 wParam, qint64 lParam) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, kInterface, "Message");
  signal << name << qlonglong{wParam} << qlonglong{lParam};
  // A signal has no reply, so true only means the message was queued on the connection.
  return bus.send(signal);
}

bool MessageBus::SendToPeer(const QString& title, qint64 sender, int kind, const QByteArray& data) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  const QString service = QStringLiteral("org.qv5307.") + title;
  // Uses the connection's interface object, unlike PeerRunning. The peer's D-Bus interface name
  // equals its service name.
  if (!bus.interface()->isServiceRegistered(service)) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      service, QStringLiteral("/org/qv5307/") + title, service, QStringLiteral("CopyData"));
  call.setAutoStartService(false);
  call << qlonglong{sender} << kind << data;
  return bus.send(call);
}

bool MessageBus::PeerRunning(const QString& title) const {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  // A plain call rather than the connection's interface object, which belongs to one thread.
  QDBusMessage ask = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
  ask << QStringLiteral("org.qv5307.") + title;
  // Waits at most one second; an error reply or a missing argument counts as not running.
  const QDBusMessage reply = bus.call(ask, QDBus::Block, 1000);
  return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
         reply.arguments().constFirst().toBool();
}

bool MessageBus::SendMessageToPeer(const QString& title, const QString& name, qint64 wParam,
                                   qint64 lParam, int timeoutMs) const {
  if (!PeerRunning(title)) return false;
  const QString service = QStringLiteral("org.qv5307.") + title;
  QDBusMessage call = QDBusMessage::createMethodCall(
      service, QStringLiteral("/org/qv5307/") + title, service, QStringLiteral("Deliver"));
  call.setAutoStartService(false);
  call << name << qlonglong{wParam} << qlonglong{lParam};
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Zero or a negative timeout sends without waiting, so the result says only that the message was
  // queued.
  if (timeoutMs <= 0) return bus.send(call);
  const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
  if (reply.type() == QDBusMessage::ErrorMessage) {
    qCDebug(lcUi).noquote() << "QV5307: no answer from" << title << "to" << name << wParam << ":"
                            << reply.errorName();
    return false;
  }
  return true;
}

void MessageBus::ReleaseInstance() {
  // Without a held claim there is nothing to undo, which makes a second call harmless. The
  // broadcast subscription is left in place.
  if (!owned_) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  bus.unregisterObject(kObjectPath);
  bus.unregisterService(kServiceName);
  owned_ = false;
}

void MessageBus::Receive(const QString& name, qint64 wParam, qint64 lParam) {
  const QByteArray utf8 = name.toUtf8();
  // Any name gives an identifier, because RegisteredMessageId folds every hash into
  // 0xC000..0xFFFF. An unknown name therefore yields an id that simply matches none of the
  // constants.
  const uint32_t id = RegisteredMessageId(std::string_view(utf8.constData(), utf8.size()));
  Q_EMIT MessageArrived(id, wParam, lParam);
}

void MessageBus::ReceiveCopyData(qint64 sender, int kind, const QByteArray& data) {
  Q_EMIT CopyDataArrived(sender, kind, data);
}

void MessageBus::ReceiveActivation(const QString& activationToken, const QString& startupId) {
  // Token first, then the instance message, so a receiver can store the token before it acts on
  // the activation.
  Q_EMIT ActivationArrived(activationToken, startupId);
  Receive(QString::fromLatin1(kProductCode.data(), static_cast<int>(kProductCode.size())), 0, 1);
}

void MessageBus::OnBroadcast(const QString& name, qlonglong wParam, qlonglong lParam) {
  // The bus hands our own signals back to us; the sender has acted on them already.
  if (calledFromDBus() && message().service() == connection().baseService()) return;
  Receive(name, wParam, lParam);
}

}  // namespace qv::ui
