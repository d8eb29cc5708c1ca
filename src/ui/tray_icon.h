// The notification-area icon, following the desktop's tray while the program runs: the icon
// shows when a tray appears (also one that starts after the program) and IsShown() turns false,
// with ShownChanged, when the tray goes away, so that callers never leave the window hidden
// behind a tray that is no longer there. Without a tray (or under the offscreen platform)
// nothing is shown and IsShown() stays false; that is not an error. Interface thread only.
#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace qv::ui {

class CTrayPresence;

class CTrayIcon : public QObject {
  Q_OBJECT

 public:
  explicit CTrayIcon(QObject* parent = nullptr);
  ~CTrayIcon() override;

  // Starts following the desktop's tray; true when the icon is shown already.
  bool Create(const QIcon& icon, const QString& toolTip);
  // The menu opened by the tray's context click; not owned.
  void SetMenu(QMenu* menu);
  void Remove();
  bool IsShown() const { return shown_; }

 Q_SIGNALS:
  void LeftClicked();
  void RightClicked();
  void ShownChanged(bool shown);

 private:
  void Follow();

  QIcon image_;
  QString toolTip_;
  QPointer<QMenu> menu_;
  std::unique_ptr<CTrayPresence> presence_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  bool shown_ = false;
};

}  // namespace qv::ui
