/*
 * Follows two kinds of tray and emits Changed whenever either flag flips. For the bus tray it
 * watches the owner of the watcher's name and its host signals, and asks the watcher's
 * IsStatusNotifierHostRegistered property asynchronously; askGeneration_ makes later events void
 * answers still in flight. For XEmbed it opens an X connection of its own and polls the owner of
 * the screen's tray selection once a second. Start begins both kinds of watching; before it, and
 * on the offscreen or minimal platform, both flags stay false.
 */
#include "ui/tray_presence.h"

#include <xcb/xcb.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDebug>
#include <QGuiApplication>
#include <cstdlib>
#include <string>

#include "platform/qt/log.h"

namespace qv::ui {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kWatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
// A tray that comes up is found within this time; the question is one round trip to the X
// server, cheaper than following the selection's events on a connection of our own.
constexpr int kXEmbedPollMs = 1000;

}  // namespace

CTrayPresence::CTrayPresence(QObject* parent) : QObject(parent) {}

CTrayPresence::~CTrayPresence() {
  if (x_) xcb_disconnect(x_);
}

void CTrayPresence::Start() {
  const QString platform = QGuiApplication::platformName();
  // These platforms have no desktop, so nothing is watched and both flags keep false.
  if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    busWatcher_ = new QDBusServiceWatcher(kWatcherService, bus,
                                          QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(
        busWatcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
        [this](const QString&, const QString&, const QString& owner) { OnWatcherOwner(owner); });
    bus.connect(kWatcherService, kWatcherPath, kWatcherInterface,
                QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(OnHostRegistered()));
    bus.connect(kWatcherService, kWatcherPath, kWatcherInterface,
                QStringLiteral("StatusNotifierHostUnregistered"), this, SLOT(OnHostUnregistered()));
    // The owner watch and the signals report only changes, so a watcher that is already running is
    // asked once here.
    if (bus.interface()->isServiceRegistered(kWatcherService)) AskWatcher();
  }
  if (platform == QLatin1String("xcb")) {
    int screen = 0;
    // A connection separate from Qt's. `screen` receives the default screen's number, which ends
    // the selection name, as in _NET_SYSTEM_TRAY_S0 for screen 0.
    x_ = xcb_connect(nullptr, &screen);
    // xcb_connect returns a connection object even when it fails, so it is tested and then freed.
    if (xcb_connection_has_error(x_)) {
      qCWarning(lcUi) << "no X connection to look for a tray on";
      xcb_disconnect(x_);
      x_ = nullptr;
      return;
    }
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        x_, xcb_intern_atom(x_, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    if (atom) trayAtom_ = atom->atom;
    std::free(atom);
    // Without the atom there is nothing to ask for, so the XEmbed flag stays false and no polling
    // starts.
    if (trayAtom_ == 0) return;
    connect(&xembedPoll_, &QTimer::timeout, this, &CTrayPresence::PollXEmbed);
    xembedPoll_.start(kXEmbedPollMs);
    PollXEmbed();
  }
}

void CTrayPresence::OnWatcherOwner(const QString& owner) {
  // Any Get still pending was about the previous owner, so its answer is discarded.
  ++askGeneration_;
  if (owner.isEmpty()) {
    SetStatusNotifierHost(false);
  } else {
    AskWatcher();
  }
}

void CTrayPresence::AskWatcher() {
  QDBusMessage get = QDBusMessage::createMethodCall(
      kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
      QStringLiteral("Get"));
  get << kWatcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
  auto* call =
      new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get, 5000), this);
  // Each question takes a new generation, and only the answer to the latest one is used, so a slow
  // reply cannot overwrite a newer state.
  const unsigned generation = ++askGeneration_;
  connect(call, &QDBusPendingCallWatcher::finished, this,
          [this, generation](QDBusPendingCallWatcher* finished) {
            // deleteLater, because this watcher is still emitting the signal being handled.
            finished->deleteLater();
            if (generation != askGeneration_) return;
            const QDBusPendingReply<QDBusVariant> reply = *finished;
            // A watcher that cannot say has no host as far as the tray icon is concerned.
            SetStatusNotifierHost(!reply.isError() && reply.value().variant().toBool());
          });
}

void CTrayPresence::OnHostRegistered() {
  // A registration is definite, so it also voids any answer still pending.
  ++askGeneration_;
  SetStatusNotifierHost(true);
}

void CTrayPresence::OnHostUnregistered() {
  // The watcher says whether another host is left.
  AskWatcher();
}

void CTrayPresence::SetStatusNotifierHost(bool present) {
  // Changed is emitted only on a real flip, so repeated signals cause no extra work for listeners.
  if (present == statusNotifierHost_) return;
  statusNotifierHost_ = present;
  qCDebug(lcUi) << "StatusNotifierItem tray" << (present ? "appeared" : "went away");
  Q_EMIT Changed();
}

void CTrayPresence::PollXEmbed() {
  xcb_get_selection_owner_reply_t* reply =
      xcb_get_selection_owner_reply(x_, xcb_get_selection_owner(x_, trayAtom_), nullptr);
  const bool present = reply && reply->owner != XCB_NONE;
  std::free(reply);
  // Tested after the reply because a broken connection gives no reply; returning here keeps the
  // flag at its last value instead of reporting that the tray went away.
  if (xcb_connection_has_error(x_)) {
    // The X server has gone; the program will end with it.
    xembedPoll_.stop();
    return;
  }
  if (present == xembedTray_) return;
  xembedTray_ = present;
  qCDebug(lcUi) << "XEmbed tray" << (present ? "appeared" : "went away");
  Q_EMIT Changed();
}

}  // namespace qv::ui
