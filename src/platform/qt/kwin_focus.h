// The focused window on KDE Plasma: KWin tells no other program which window is active, but it
// runs scripts. At start a small script is written to the user's data folder and loaded into
// KWin over the session bus (org.kde.KWin, /Scripting); on every activation it calls
// WindowActivated on this object (kKWinFocusPath, on this program's own bus connection) with the
// window's class, its instance name and its process id. Where KWin is not there, or refuses
// the script, Start is false and nothing is left behind.
//
// Owned by the interface thread; the bus delivers the calls there.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>

namespace qv::ui {

inline constexpr const char* kKWinFocusPath = "/org/qv5307/QV5307/KWinFocus";
inline constexpr const char* kKWinFocusInterface = "org.qv5307.QV5307.KWinFocus";
inline constexpr const char* kKWinScriptName = "qv5307-focus";

class KWinFocusScript : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.qv5307.QV5307.KWinFocus")

 public:
  // The window's class (empty: none is active), its instance name and its process (0: unknown).
  using Report = std::function<void(const QString& windowClass, const QString& name, int pid)>;

  explicit KWinFocusScript(QDBusConnection bus, QObject* parent = nullptr);
  ~KWinFocusScript() override;

  // Writes the script into `folder` and has KWin run it; false when KWin is missing or refused.
  bool Start(const QString& folder, Report report);
  // The script's text for a receiver on the bus name `service`.
  static QString ScriptText(const QString& service);

 public Q_SLOTS:
  Q_SCRIPTABLE void WindowActivated(const QString& windowClass, const QString& name, int pid);

 private:
  QDBusConnection bus_;
  Report report_;
  bool registered_ = false;
  bool loaded_ = false;
};

}  // namespace qv::ui
