/*
 * Carries qv5307ctl's requests over the session bus. Call sends one blocking method call to the
 * program's control object and sorts the answer into four outcomes: no bus, program not running,
 * an error, or the reply's values unwrapped by Plain. Watch connects the interface's three signals
 * to an EventRelay and then runs a local event loop until the service's name loses its owner. The
 * constructor registers the two list types with the D-Bus type system so that arguments of those
 * shapes can be written and read; both methods return kNoBus when the session bus is not
 * connected.
 */
#include "ctl/ctl_bus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QVariantMap>

namespace qv::ctl {

namespace {

constexpr const char* kService = "org.qv5307.QV5307";
constexpr const char* kPath = "/org/qv5307/QV5307/Control";
constexpr const char* kInterface = "org.qv5307.QV5307.Control1";
// Longer than any call takes: a profile import or a settings write answers within a second or
// two even through the receiver.
constexpr int kCallTimeoutMs = 25000;

// A reply value as the commands read it: maps and lists of maps taken out of their bus form.
QVariant Plain(const QVariant& value) {
  // A value that already arrived as a plain Qt type passes through unchanged; only a
  // still-marshalled QDBusArgument is opened, and its signature decides how.
  if (!value.canConvert<QDBusArgument>()) return value;
  const QDBusArgument arg = value.value<QDBusArgument>();
  const QString signature = arg.currentSignature();
  if (signature == QLatin1String("a{sv}")) {
    QVariantMap map;
    arg >> map;
    return map;
  }
  if (signature == QLatin1String("aas")) {
    QList<QStringList> lists;
    arg >> lists;
    QVariantList list;
    // Each inner string list becomes one element, so a reply of rules reads as a QVariantList
    // whose items turn into [match, profile] lists with toStringList.
    for (const QStringList& l : lists) list << l;
    return list;
  }
  if (signature == QLatin1String("aa{sv}")) {
    QList<QVariantMap> maps;
    arg >> maps;
    QVariantList list;
    // Each dictionary becomes one QVariantMap element, which is how the device list reaches the
    // commands as a list of maps.
    for (const QVariantMap& m : maps) list << m;
    return list;
  }
  // Any other signature is handed back still marshalled.
  return value;
}

}  // namespace

// The registrations must come before any call or watch that carries a list of string lists or a
// list of maps.
BusClient::BusClient() {
  // Before the bus's own thread starts: the rules go out as aas, the device list comes as aa{sv}.
  qDBusRegisterMetaType<QList<QStringList>>();
  qDBusRegisterMetaType<QList<QVariantMap>>();
}

CallResult BusClient::Call(const QString& method, const QVariantList& args) {
  CallResult result;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    result.kind = CallResult::Kind::kNoBus;
    result.message = bus.lastError().message();
    return result;
  }
  QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                     QString::fromLatin1(kInterface), method);
  call.setArguments(args);
  // Blocks this thread for up to kCallTimeoutMs; a call that gets no answer in time returns an
  // error reply and so ends as kError.
  const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
  if (reply.type() == QDBusMessage::ErrorMessage) {
    const QString name = reply.errorName();
    // Both names are the bus's own answer when nobody owns the service name, so the program is
    // reported as not running rather than as refusing.
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
      result.kind = CallResult::Kind::kNotRunning;
      return result;
    }
    result.kind = CallResult::Kind::kError;
    result.errorName = name;
    result.message = reply.errorMessage();
    // The name is owned but there is no control object or interface at kPath, so the bus's generic
    // text is replaced with one the user can act on.
    if (name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject") ||
        name == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface")) {
      result.message =
          QStringLiteral("the running QV5307 offers no control interface (an older version?)");
    }
    return result;
  }
  // Each reply argument is unwrapped, so the commands can read maps with toMap and lists of maps
  // or lists with toList.
  for (const QVariant& v : reply.arguments()) result.values << Plain(v);
  return result;
}

CallResult BusClient::Watch(const std::function<void(const ControlEvent&)>& onEvent) {
  CallResult result;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    result.kind = CallResult::Kind::kNoBus;
    result.message = bus.lastError().message();
    return result;
  }
  const QString service = QString::fromLatin1(kService);
  // The relay, the loop and the watcher live on this stack frame, which is safe only because
  // loop.exec() below does not return until watching ends.
  EventRelay relay(onEvent);
  QEventLoop loop;
  QDBusServiceWatcher watcher(service, bus, QDBusServiceWatcher::WatchForUnregistration);
  QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &loop,
                   [&loop] { loop.exit(1); });
  const struct {
    const char* name;
    const char* slot;
  } kSignals[] = {{"DeviceAdded", SLOT(DeviceAdded(QString))},
                  {"DeviceRemoved", SLOT(DeviceRemoved(QString))},
                  {"ProfileChanged", SLOT(ProfileChanged(QString, QString))}};
  // Old-style SLOT strings are matched against EventRelay's slots by their signatures, so a
  // signal's argument list must match its slot's exactly.
  for (const auto& s : kSignals) {
    bus.connect(service, QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                QString::fromLatin1(s.name), &relay, s.slot);
  }
  // Listening first, then asking: an end between the two is still seen.
  if (!bus.interface()->isServiceRegistered(service)) {
    // The watcher is already connected, so a program that ends after this check still stops the
    // loop.
    result.kind = CallResult::Kind::kNotRunning;
    return result;
  }
  // Only the watcher's handler exits the loop with 1; any other exit returns 0 and leaves the
  // result as kOk.
  if (loop.exec() == 1) {
    result.kind = CallResult::Kind::kNotRunning;
    result.message = QStringLiteral("QV5307 ended");
  }
  return result;
}

}  // namespace qv::ctl
