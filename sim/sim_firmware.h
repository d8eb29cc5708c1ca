// What every simulated device of the vendor command collection shares: the packet handling
// (checksum check, command id echo, status), the receiver's own answers (the link query, and
// command id 0xAA while the device is out of reach), the record of every packet, the faults a
// test can inject, and notifications sent through every port that reaches the host. A device
// class (KeyboardFirmware, MouseFirmware) adds its memory and answers its commands in Execute.
//
// One firmware can be reached through several ports at once, as a dual-mode device is through
// its cable and its 2.4 GHz receiver; each port is a `SimPort` that shares it.
//
// Faults: no answer, a wrong command id echo, stray reports before an answer, an error status on
// the n-th packet of a command id, and the device out of the receiver's reach.
//
// Memory lives in the object unless KeepStateIn names a state file (sim_state.h): then the
// memory a device keeps without power (settings, key map, colours, macros; not the power status
// or the colour stream) is read from it and written back whenever it changes, so that the next
// run of the program finds the device as this one left it.
//
// Threading: every operation may be called from any thread. The memory, faults and record are
// guarded by `lock_`; `HandleRequest` runs under it, so requests are answered one at a time in
// arrival order. Notifications go out under the port lock, never under the memory lock.
#pragma once

#include <json/json.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "profiles/json_file_store.h"
#include "sim/sim_backend.h"
#include "transport/command_packet.h"

namespace qv::sim {

class SimPort;

enum class SimPath : uint8_t { kCable, kReceiver };
enum class PacketDirection : uint8_t { kRequest, kAnswer };

struct PacketRecord {
  std::chrono::steady_clock::time_point time;
  SimPath path = SimPath::kCable;
  PacketDirection direction = PacketDirection::kRequest;
  CommandPacket packet;
};

// What the colour stream has brought so far. A frame is the run of stream chunks from one at
// offset 0 to the last before the next such chunk; its time runs from the host's write of its
// first chunk to the firmware's last answer. Only frames that a later frame has closed count.
struct StreamStats {
  uint64_t frames = 0;
  uint64_t chunks = 0;
  std::chrono::microseconds busy{0};
};

inline constexpr size_t kStatusMemory = 56;

// The power status block (the first bytes of the status memory) as the devices hold it and the
// host reads it: battery level in percent, charging state (0 on battery, 1 charging, 2 full).
// Byte 3 is the host's (it writes the connection kind there); bytes 2, 4 and 5 stay 0.
void PutPowerStatus(std::vector<uint8_t>* status, uint8_t level, uint8_t charging);

class SimFirmware {
 public:
  virtual ~SimFirmware();
  SimFirmware(const SimFirmware&) = delete;
  SimFirmware& operator=(const SimFirmware&) = delete;

  // One request arriving through a port; the reports to send back, in order (none when the
  // request goes unanswered). Requests and answers are recorded. `written`: when the host wrote
  // the report (the port's delay lies between); default now.
  std::vector<CommandPacket> HandleRequest(
      SimPath path, const uint8_t* report, size_t size,
      std::chrono::steady_clock::time_point written = std::chrono::steady_clock::now());

  // Whether the receiver can reach the device.
  void SetInReach(bool inReach) { inReach_ = inReach; }
  bool InReach() const { return inReach_; }

  // Faults. Counts apply to the coming requests; -1 means every one until ClearFaults.
  void DropAnswers(int count);
  void WrongEcho(int count, uint8_t id);
  // Before the next answer, `count` extra reports echoing `id` (late answers of other requests).
  void StrayAnswers(int count, uint8_t id);
  // The nth packet (1-based, counted from now) carrying `command` is answered with `status`
  // and has no effect.
  void FailPacket(uint8_t command, int nth, uint8_t status = kStatusRejected);
  void ClearFaults();

  std::vector<PacketRecord> Packets() const;
  void ClearPackets();
  // Keeps at most about `packets` of the newest records (a program streaming for hours must not
  // grow without end); 0, the default, keeps all.
  void SetRecordLimit(size_t packets);
  StreamStats Stats() const;

  // A notification code, sent through every port that reaches the host.
  void Notify(uint16_t code);
  void RequestReread(bool resetProfile);

  // Keeps the memory in the file at `path` from now on: a state of this device found there
  // replaces the memory at once (anything else in the file is ignored), and every later change
  // is written there: at once, or at the end of an update sequence. False when no state was read.
  bool KeepStateIn(const std::string& path);
  // The kept memory as it was when the firmware was made (its factory state), also in the state
  // file.
  void ResetMemory();

 protected:
  SimFirmware() = default;
  // The commands that the keyboard, the mouse and the pad answer alike from their tables (fields
  // updating, updatesEnded, deviceInfo and settings): begin and end of an update, the device
  // information, and reads and writes of the settings area. False when the command is not one
  // of them; otherwise *ok tells whether the access was in bounds.
  template <class Tables>
  static bool AnswerCommon(Tables& t, const CommandPacket& request, CommandPacket* answer,
                           bool* ok) {
    switch (request.Command()) {
      case kCmdBeginUpdate:
        t.updating = true;
        return true;
      case kCmdEndUpdate:
        t.updating = false;
        ++t.updatesEnded;
        return true;
      case kCmdReadDeviceInfo: {
        std::vector<uint8_t> info(t.deviceInfo.begin(), t.deviceInfo.end());
        *ok = Access(info, request, answer, false);
        return true;
      }
      case kCmdReadSettings:
        *ok = Access(t.settings, request, answer, false);
        return true;
      case kCmdWriteSettings:
        *ok = Access(t.settings, request, answer, true);
        return true;
      default:
        return false;
    }
  }

  // Requires lock_. Fills the answer's status and data from the request; a command the device
  // does not know gets kStatusError.
  virtual void Execute(SimPath path, const CommandPacket& request, CommandPacket* answer) = 0;

  // Each requires lock_. The kept memory as a state document ("kind" is added by the caller);
  // restoring it (blocks that do not fit are left as they are); its factory contents again; and
  // whether an update sequence is open (writes are then held back until it ends).
  virtual Json::Value KeptStateLocked() const { return Json::Value(Json::objectValue); }
  virtual void RestoreKeptStateLocked(const Json::Value& state) { (void)state; }
  virtual void ResetKeptStateLocked() {}
  virtual bool UpdatingLocked() const { return false; }
  // The device's kind as its state file names it.
  virtual const char* StateKind() const = 0;
  // Requires lock_. The kept memory may have changed (an event or an edit from outside).
  void MemoryChangedLocked();
  // A block access of a request (read into the answer, or write from the request); false when
  // it runs outside the block.
  static bool Access(std::vector<uint8_t>& block, const CommandPacket& request,
                     CommandPacket* answer, bool write);

  mutable std::mutex lock_;  // guards the derived class's memory and everything below

 private:
  friend class SimPort;
  void AddPort(SimPort* port);
  void RemovePort(SimPort* port);
  void RecordLocked(SimPath path, PacketDirection direction, const CommandPacket& packet);
  void WriteStateLocked();

  std::vector<PacketRecord> record_;
  size_t recordLimit_ = 0;
  StreamStats stats_;
  std::chrono::steady_clock::time_point frameStart_{};  // of the open frame; 0: none
  std::chrono::steady_clock::time_point frameEnd_{};
  int dropCount_ = 0;
  int wrongEchoCount_ = 0;
  uint8_t wrongEchoId_ = 0;
  int strayCount_ = 0;
  uint8_t strayId_ = 0;
  uint8_t failCommand_ = 0;
  int failCountdown_ = 0;  // 0: disarmed
  uint8_t failStatus_ = kStatusRejected;
  std::atomic<bool> inReach_{true};
  std::string statePath_;  // empty: the memory lives in this object only
  bool stateDirty_ = false;
  JsonFileStore stateStore_;

  std::mutex portsLock_;  // guards ports_
  std::vector<SimPort*> ports_;
};

inline constexpr uint8_t kCommandReportId = 0x04;
inline constexpr uint8_t kConsumerReportId = 0x03;

// One USB port onto a firmware: the device's cable or its receiver. Commands written to the
// vendor collection (report id 4 on interface 1) are answered by the firmware on the port's
// device thread (after the device's report delay); notifications leave on the consumer
// collection (report id 3) of interface 1.
//
// Threading: as `SimDevice`; answers of one port leave in the order their requests arrived.
class SimPort : public SimDevice {
 public:
  SimPort(std::shared_ptr<SimFirmware> firmware, SimPath path, uint16_t vendorId,
          uint16_t productId, uint16_t version, std::vector<SimInterface> interfaces);
  ~SimPort() override;

  SimPath Path() const { return path_; }
  // A notification code on the consumer collection.
  int SendNotification(uint16_t code);

 protected:
  void OnOutputReport(uint16_t interfaceNumber, const uint8_t* report, size_t size) override;
  // The interface whose collections carry the commands and notifications (1 unless a device
  // has them elsewhere). Set in the derived constructor.
  void SetCommandInterface(uint16_t number) { commandInterface_ = number; }

 private:
  uint16_t commandInterface_ = 1;
  const std::shared_ptr<SimFirmware> firmware_;
  const SimPath path_;
  std::mutex answerLock_;  // keeps each request and its answers together
};

}  // namespace qv::sim
