// Whether the desktop has a tray to hold the program's icon, followed while the program runs:
// panels start after the program at login, restart, or are turned off. Two kinds are watched:
//   - a StatusNotifierItem tray: the "org.kde.StatusNotifierWatcher" name on the session bus
//     with a host registered (its IsStatusNotifierHostRegistered property and signals);
//   - on X11, an XEmbed tray: the owner of the "_NET_SYSTEM_TRAY_S<screen>" selection.
// Interface thread only. Under the offscreen platform nothing is watched and there is no tray.
#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>

class QDBusServiceWatcher;
class QDBusPendingCallWatcher;
struct xcb_connection_t;

namespace qv::ui {

class CTrayPresence : public QObject {
  Q_OBJECT

 public:
  explicit CTrayPresence(QObject* parent = nullptr);
  ~CTrayPresence() override;

  void Start();
  bool StatusNotifierHost() const { return statusNotifierHost_; }
  bool XEmbedTray() const { return xembedTray_; }

 Q_SIGNALS:
  void Changed();

 private Q_SLOTS:
  void OnHostRegistered();
  void OnHostUnregistered();

 private:
  void AskWatcher();
  void OnWatcherOwner(const QString& owner);
  void PollXEmbed();
  void SetStatusNotifierHost(bool present);

  QDBusServiceWatcher* busWatcher_ = nullptr;
  QTimer xembedPoll_;
  xcb_connection_t* x_ = nullptr;
  uint32_t trayAtom_ = 0;
  unsigned askGeneration_ = 0;  // a late answer about a watcher that has gone changes nothing
  bool statusNotifierHost_ = false;
  bool xembedTray_ = false;
};

}  // namespace qv::ui
