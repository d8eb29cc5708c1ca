// The main window's side of the lighting network server (sdk/sdk_server.h): every connected
// device becomes a controller (its kind, model, firmware, its effects as modes plus "Direct",
// its lights as zones and LEDs), and what clients ask for goes through the window's own flows:
// a mode through LightFlows (stored in the profile, sent to the device, shown on the panel),
// direct colours through the device's colour stream, profiles through ProfileFlows.
//
// Threading: built, started and stopped on the interface thread. The server thread calls the
// SdkBackend functions: they read the controller snapshot under `lock_` (rebuilt on the
// interface thread on every device change and once a second while the server runs), set light
// colours directly (SetLightColor is any thread's), and post everything else to the interface
// thread with PostTask, so that a client never waits on the window nor the window on a client.
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/sdk_server.h"

namespace qv {
class CKestravaUSBDevice;
}

namespace qv::ui {

class CMainWnd;
class ControlService;

class SdkBridge : public QObject, public sdk::SdkBackend {
  Q_OBJECT

 public:
  SdkBridge(CMainWnd& window, ControlService& control, QObject* parent = nullptr);
  ~SdkBridge() override;

  // What the user chose, kept in the program's settings file ("QV5307.conf", section
  // "LightingServer"): off by default, on this computer only (127.0.0.1), port 6742.
  struct Settings {
    bool enabled = false;
    QString address = QStringLiteral("127.0.0.1");
    int port = sdk::kDefaultPort;
  };
  static Settings ReadSettings();
  // Checks, stores and applies `settings`: the server stopped, and started again when enabled.
  // An empty string, or why not (nothing stored for an invalid address or port; a server that
  // could not listen is stored as chosen and reported).
  QString Configure(const Settings& settings);
  // At start: the stored settings, and the server started when they say so.
  void StartFromSettings();
  Settings Current() const { return settings_; }
  // The last start's failure; empty while running or off.
  QString LastError() const { return lastError_; }
  // True for an address other than a loopback one: other computers can reach the devices.
  static bool Exposed(const QString& address);
  static bool IsIPv4(const QString& address);

  // Starts the server on `address`:`port`; an empty string, or why not.
  QString Start(const QString& address, uint16_t port);
  void Stop();
  bool Running() const { return server_.Running(); }
 Q_SIGNALS:
  // The server was started, stopped or given other settings.
  void StateChanged();

 public:
  uint16_t Port() const { return server_.Port(); }
  // "QV5307_SDK_SERVER": "1" (127.0.0.1:6742), a port, or "address:port"; false when unset or
  // not one of those.
  static bool FromEnvironment(QString* address, uint16_t* port);

  // SdkBackend (server thread).
  std::vector<sdk::Controller> Controllers() override;
  void UpdateMode(uint32_t index, int32_t mode, const sdk::Mode& fields, bool save) override;
  void SetCustomMode(uint32_t index) override;
  void UpdateLeds(uint32_t index, uint32_t first, const std::vector<sdk::Color>& colors) override;
  std::vector<std::string> Profiles() override;
  void LoadProfile(const std::string& name) override;
  void SaveProfile(const std::string& name) override;
  void DeleteProfile(const std::string& name) override;

 private:
  struct Entry {
    CKestravaUSBDevice* device = nullptr;
    sdk::Controller controller;
    std::vector<int> lights;   // controller LED -> the device's light index
    std::vector<int> effects;  // controller mode -> effect index (-1: Direct)
  };
  // Interface thread: the snapshot from the devices as they are now.
  void Rebuild();
  Entry Describe(CKestravaUSBDevice& device) const;
  // The entry's device if it is still connected (interface thread).
  CKestravaUSBDevice* Live(CKestravaUSBDevice* device) const;

  CMainWnd& window_;
  ControlService& control_;
  sdk::SdkServer server_{*this};
  QTimer refresh_;
  Settings settings_;
  QString lastError_;
  std::mutex lock_;  // guards entries_ and profiles_
  std::vector<Entry> entries_;
  std::vector<std::string> profiles_;
};

}  // namespace qv::ui
