// The lighting network server (sdk_protocol.h): one thread that listens, accepts and serves every
// client with poll(), woken through an eventfd to stop or to tell the clients that the device
// list changed. The devices behind it are an SdkBackend.
//
// Hostile clients: at most kMaxClients at once (more are closed on accept); a request body above
// kMaxRequestSize, a wrong magic, a body that does not decode or an unknown packet id closes that
// client only; a client that leaves a packet half-sent for the options' stall timeout, or does not
// take our answers that long (its unread answers above kMaxPendingOutput), is closed; TCP
// keep-alive ends half-open connections. The server never waits on the interface thread: the
// backend answers from its own snapshot and hands changes over without waiting.
//
// Threading: Start, Stop and the destructor on one owning thread; NotifyDeviceListUpdated from
// any thread; the backend is called on the server thread only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "sdk/sdk_protocol.h"

namespace qv::sdk {

class SdkBackend {
 public:
  virtual ~SdkBackend() = default;
  // The controllers as they are now, in index order. Must not block on another thread.
  virtual std::vector<Controller> Controllers() = 0;
  // A mode chosen (and saved, with `save`) for controller `index`; `mode` holds the client's
  // fields (speed, brightness, direction, colours).
  virtual void UpdateMode(uint32_t index, int32_t mode, const Mode& fields, bool save) = 0;
  // The host-driven mode for controller `index`.
  virtual void SetCustomMode(uint32_t index) = 0;
  // Colours for the LEDs from `first` on (the controller's LED order).
  virtual void UpdateLeds(uint32_t index, uint32_t first, const std::vector<Color>& colors) = 0;
  virtual std::vector<std::string> Profiles() = 0;
  virtual void LoadProfile(const std::string& name) = 0;
  virtual void SaveProfile(const std::string& name) = 0;
  virtual void DeleteProfile(const std::string& name) = 0;
};

struct SdkServerOptions {
  std::string address = "127.0.0.1";
  uint16_t port = kDefaultPort;  // 0: any free port (tests)
  // How long a half-sent request or an unread answer may wait before the client is closed.
  std::chrono::milliseconds stallTimeout{10000};
};

class SdkServer {
 public:
  static constexpr size_t kMaxClients = 16;
  static constexpr size_t kMaxPendingOutput = 4 * 1024 * 1024;

  explicit SdkServer(SdkBackend& backend);
  ~SdkServer();
  SdkServer(const SdkServer&) = delete;
  SdkServer& operator=(const SdkServer&) = delete;

  // Binds and starts the thread; an empty string, or why it could not (the address or port).
  std::string Start(const SdkServerOptions& options);
  void Stop();
  bool Running() const { return thread_.joinable(); }
  // The port bound (the chosen one, or the one given for port 0).
  uint16_t Port() const { return port_; }
  // Every client is sent "device list updated" (any thread).
  void NotifyDeviceListUpdated();
  // Clients connected now (any thread; for tests and the settings page).
  size_t ClientCount() const { return clientCount_; }

 private:
  struct Client;
  void Run();
  // False when the client must be closed.
  bool Serve(Client& c, const Header& h, const std::vector<uint8_t>& body);
  void Queue(Client& c, uint32_t device, uint32_t id, std::span<const uint8_t> body);

  SdkBackend& backend_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  uint16_t port_ = 0;
  std::chrono::milliseconds stallTimeout_{10000};
  std::atomic<bool> stop_{false};
  std::atomic<bool> listChanged_{false};
  std::atomic<size_t> clientCount_{0};
  std::thread thread_;
};

}  // namespace qv::sdk
