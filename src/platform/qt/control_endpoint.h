// The program's control interface on the session bus: "org.qv5307.QV5307.Control1" at
// kControlPath, beside the instance object on the instance name (message_bus.h). Other
// programs and qv5307ctl list devices and profiles, select and move profiles, set lighting and
// the keyboard's performance settings; docs/dbus.md describes every method, property, signal
// and error.
//
// The endpoint only translates: each call goes to a ControlTarget (the main window's side,
// app/control_service.h), which answers with values or a ControlError; an error becomes the
// D-Bus error kControlErrorPrefix + its name. The interface's version is in its name: a change
// that breaks a caller makes "Control2" beside it.
//
// Calls from the bus are queued per caller and run one at a time from the event loop, each
// answered when it has run, so that the window paints and takes input between them. A caller
// may have kMaxQueuedPerCaller calls waiting, and all callers together kMaxQueued; a call
// beyond either is answered at once with LimitsExceeded and does nothing. Callers take turns.
//
// Owned by its target's owner; interface thread only (the bus delivers calls there).
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <deque>
#include <functional>
#include <map>

namespace qv::ui {

inline constexpr const char* kControlPath = "/org/qv5307/QV5307/Control";
inline constexpr const char* kControlInterface = "org.qv5307.QV5307.Control1";
inline constexpr const char* kControlErrorPrefix = "org.qv5307.QV5307.Control1.Error.";
inline constexpr uint kControlVersion = 1;

// The error names callers may see (after kControlErrorPrefix).
namespace control_error {
inline constexpr const char* kUnknownDevice = "UnknownDevice";
inline constexpr const char* kNotConnected = "NotConnected";
inline constexpr const char* kProfileNotFound = "ProfileNotFound";
inline constexpr const char* kUnknownEffect = "UnknownEffect";
inline constexpr const char* kOutOfRange = "OutOfRange";
inline constexpr const char* kInvalidArgument = "InvalidArgument";
inline constexpr const char* kNotSupported = "NotSupported";
inline constexpr const char* kBusy = "Busy";
inline constexpr const char* kFailed = "Failed";
inline constexpr const char* kLimitsExceeded = "LimitsExceeded";
}  // namespace control_error

// Makes the interface's own bus types (aa{sv}, aas) known to Qt's D-Bus. Call it once at start,
// before anything uses the bus: Qt's tray icon talks to a StatusNotifierItem tray on the bus as
// soon as it is created, and a method whose types were not known by then is never exported.
void RegisterControlBusTypes();

// An empty name: no error.
struct ControlError {
  QString name;
  QString message;

  bool IsError() const { return !name.isEmpty(); }
  static ControlError Of(const char* name, const QString& message) {
    return {QString::fromLatin1(name), message};
  }
};

// What the calls do; each runs on the interface thread.
class ControlTarget {
 public:
  virtual ~ControlTarget() = default;
  virtual ControlError ListDevices(QList<QVariantMap>* devices) = 0;
  // The name of the device that `device` stands for (an empty name: the one the window shows).
  virtual ControlError ResolveDevice(const QString& device, QString* id) = 0;
  virtual ControlError ListProfiles(const QString& device, QStringList* names, int* selected) = 0;
  virtual ControlError SelectProfile(const QString& device, const QString& name) = 0;
  virtual ControlError ExportProfile(const QString& device, const QString& name,
                                     const QString& path) = 0;
  virtual ControlError ImportProfile(const QString& device, const QString& path, QString* name) = 0;
  virtual ControlError ListEffects(const QString& device, QStringList* effects) = 0;
  virtual ControlError SetEffect(const QString& device, const QString& effect,
                                 const QVariantMap& options) = 0;
  virtual ControlError SetColorAll(const QString& color, int* changed) = 0;
  virtual ControlError ApplySameLighting(const QString& device) = 0;
  virtual ControlError GetSettings(const QString& device, QVariantMap* settings) = 0;
  virtual ControlError SetSettings(const QString& device, const QVariantMap& settings) = 0;
  // Profiles that follow the application: [match, profile] pairs and the default profile.
  virtual ControlError GetAppRules(const QString& device, QList<QStringList>* rules,
                                   QString* defaultProfile) = 0;
  virtual ControlError SetAppRules(const QString& device, const QList<QStringList>& rules,
                                   const QString& defaultProfile) = 0;
  // The lighting network server: its settings and state, and a new choice (`warning` says when
  // the address lets other computers in).
  virtual ControlError GetLightingServer(QVariantMap* state) = 0;
  virtual ControlError SetLightingServer(bool enabled, const QString& address, int port,
                                         QString* warning) = 0;
};

class ControlEndpoint : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.qv5307.QV5307.Control1")
  Q_PROPERTY(uint Version READ Version)

 public:
  // Calls one caller may have waiting, and all callers together. qv5307ctl waits for each
  // answer; a script that fires a few calls at once stays far below.
  static constexpr int kMaxQueuedPerCaller = 32;
  static constexpr int kMaxQueued = 256;

  explicit ControlEndpoint(ControlTarget& target, QObject* parent = nullptr);
  ~ControlEndpoint() override;

  // Exports the object on `connection` (whose instance name the caller owns); false when the
  // path is taken or there is no bus. Unexport is safe to call twice.
  bool Export(QDBusConnection connection);
  void Unexport();

  uint Version() const { return kControlVersion; }

 public Q_SLOTS:
  QList<QVariantMap> ListDevices();
  QString ResolveDevice(const QString& device);
  QStringList ListProfiles(const QString& device, int& selected);
  void SelectProfile(const QString& device, const QString& name);
  void ExportProfile(const QString& device, const QString& name, const QString& path);
  QString ImportProfile(const QString& device, const QString& path);
  QStringList ListEffects(const QString& device);
  void SetEffect(const QString& device, const QString& effect, const QVariantMap& options);
  int SetColorAll(const QString& color);
  void ApplySameLighting(const QString& device);
  QVariantMap GetSettings(const QString& device);
  void SetSettings(const QString& device, const QVariantMap& settings);
  QList<QStringList> GetAppRules(const QString& device, QString& defaultProfile);
  void SetAppRules(const QString& device, const QList<QStringList>& rules,
                   const QString& defaultProfile);
  QVariantMap GetLightingServer();
  QString SetLightingServer(bool enabled, const QString& address, int port);

 Q_SIGNALS:
  void DeviceAdded(const QString& device);
  void DeviceRemoved(const QString& device);
  void ProfileChanged(const QString& device, const QString& profile);

 private:
  // One call's work: the target's answer, and the reply's values when it is not an error.
  using Work = std::function<ControlError(QVariantList* values)>;
  struct Job {
    QDBusMessage call;
    Work work;
  };

  // Queues `work` for the calling program (or refuses it beyond the limits); called outside a
  // bus delivery, it runs at once and its values are dropped.
  void Queue(Work work);
  // Runs the next caller's oldest call and answers it; then lets the event loop run.
  void RunNext();

  ControlTarget& target_;
  QDBusConnection connection_{QString()};
  bool exported_ = false;
  // Waiting calls by the caller's unique bus name, and the callers in turn order.
  std::map<QString, std::deque<Job>> queues_;
  std::deque<QString> turns_;
  int queued_ = 0;
  bool scheduled_ = false;
  bool running_ = false;
};

}  // namespace qv::ui
