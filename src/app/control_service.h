// The main window's side of the control interface (platform/qt/control_endpoint.h): every call
// from the bus is carried out through the flows the window's panels use (ProfileFlows,
// LightFlows, the keyboard's System page operations), on the device it names, and the
// window's panels show the result at once. Device arrivals, removals and profile loads are
// passed on as the interface's signals.
//
// Devices are named by kind: "keyboard", "mouse", "mousepad", "headset" (the program keeps one
// device object per kind); an empty name means the device shown in the window, or the first one
// connected. A device counts as connected from the end of its connection read (DeviceAdded)
// while its list entry shows and its link is open.
//
// Owned by the start-up code; must go before the window. Interface thread only.
#pragma once

#include <QObject>
#include <memory>
#include <set>

#include "platform/qt/control_endpoint.h"

namespace qv {
class CKestravaUSBDevice;
class CKestravaMouseDevice;
}  // namespace qv

class CDeviceProfileUI;

namespace qv::ui {

class CMainWnd;
class ProfileFollow;
class SdkBridge;

class ControlService : public QObject, public ControlTarget {
  Q_OBJECT

 public:
  explicit ControlService(CMainWnd& window, QObject* parent = nullptr);
  ~ControlService() override;

  // Exports the interface on `connection`; false when that failed (the program goes on).
  bool Export(QDBusConnection connection);
  ControlEndpoint& Endpoint() { return *endpoint_; }

  // The kind name of a device ("keyboard", ...); empty for an object of no known kind.
  static QString IdOf(const CKestravaUSBDevice& device);
  // "light_effect_random_breathing_text" -> "random-breathing"; other ids as they are.
  static QString EffectNameOf(const QString& textId);

  // ControlTarget.
  ControlError ListDevices(QList<QVariantMap>* devices) override;
  ControlError ResolveDevice(const QString& device, QString* id) override;
  ControlError ListProfiles(const QString& device, QStringList* names, int* selected) override;
  ControlError SelectProfile(const QString& device, const QString& name) override;
  ControlError ExportProfile(const QString& device, const QString& name,
                             const QString& path) override;
  ControlError ImportProfile(const QString& device, const QString& path, QString* name) override;
  ControlError ListEffects(const QString& device, QStringList* effects) override;
  ControlError SetEffect(const QString& device, const QString& effect,
                         const QVariantMap& options) override;
  ControlError SetColorAll(const QString& color, int* changed) override;
  ControlError ApplySameLighting(const QString& device) override;
  ControlError GetSettings(const QString& device, QVariantMap* settings) override;
  ControlError SetSettings(const QString& device, const QVariantMap& settings) override;
  ControlError GetAppRules(const QString& device, QList<QStringList>* rules,
                           QString* defaultProfile) override;
  ControlError SetAppRules(const QString& device, const QList<QStringList>& rules,
                           const QString& defaultProfile) override;

  ControlError GetLightingServer(QVariantMap* state) override;
  ControlError SetLightingServer(bool enabled, const QString& address, int port,
                                 QString* warning) override;
  // The lighting network server (not owned; null: its methods answer NotSupported).
  void SetLightingServer(SdkBridge* server) { sdk_ = server; }

  // The profiles that follow the application (not owned; null: the rules methods answer
  // NotSupported).
  void SetFollow(ProfileFollow* follow) { follow_ = follow; }

 private:
  bool Connected(const CKestravaUSBDevice* device) const;
  // The connected device called `id`, or the error to answer with.
  ControlError Resolve(const QString& id, CKestravaUSBDevice** device) const;
  // The device and its profile panel.
  ControlError ResolvePanel(const QString& id, CKestravaUSBDevice** device,
                            CDeviceProfileUI** panel) const;
  // The mouse's settings as its DPI page shows them; only its polling rate is set from here.
  static void MouseSettingsOf(CKestravaMouseDevice& mouse, QVariantMap* settings);
  ControlError SetMouseSettings(CKestravaMouseDevice& mouse, const QVariantMap& settings);
  // The position of profile `name` (without regard to case) in the panel's list, or -1.
  static int ProfileIndex(const CDeviceProfileUI& panel, const QString& name);

  CMainWnd& window_;
  std::unique_ptr<ControlEndpoint> endpoint_;
  ProfileFollow* follow_ = nullptr;
  SdkBridge* sdk_ = nullptr;
  // Devices read since their arrival (those connected before this service count as read).
  std::set<const CKestravaUSBDevice*> read_;
};

}  // namespace qv::ui
