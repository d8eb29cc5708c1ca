// A desktop notification (the session bus's "org.freedesktop.Notifications") with one action,
// the notification's default one, reported by Activated. One notice per object: showing again
// replaces the one still on screen. Interface thread only.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>

namespace qv::ui {

class CDesktopNotice : public QObject {
  Q_OBJECT

 public:
  explicit CDesktopNotice(QObject* parent = nullptr);
  ~CDesktopNotice() override;

  // A notification server is on the session bus, or the bus starts one when asked.
  static bool Available();
  void Show(const QString& summary, const QString& body, const QString& actionText);
  // Takes the notice off the screen, when one is there.
  void Close();

 Q_SIGNALS:
  void Activated();

 private Q_SLOTS:
  void OnActionInvoked(uint id, const QString& action);
  void OnClosed(uint id, uint reason);

 private:
  uint32_t id_ = 0;  // the server's id of the notice on screen; 0 for none
  bool connected_ = false;
};

}  // namespace qv::ui
