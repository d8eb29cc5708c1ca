/*
 * The shared request path of the simulated firmwares. HandleRequest turns a written report into a
 * padded command packet, records it and counts colour-stream frames. Under lock_ it then consumes
 * any armed faults and builds the answer: a checksum error, an injected failure status, the
 * receiver's own link answer or unreachable marker, or else the derived class's Execute. Memory
 * writes mark the kept state dirty and flush it to the state file unless an update sequence is
 * open. SimPort joins a SimDevice to the firmware: its device thread passes each command to
 * HandleRequest and sends back every returned packet, and Notify fans codes out to all registered
 * ports under portsLock_.
 */
#include "sim/sim_firmware.h"

#include <algorithm>

#include "devices/power_report.h"
#include "platform/trace.h"
#include "transport/notification_code.h"

namespace qv::sim {

namespace {

// Counts down a fault; true when it applies to this request.
bool Take(int* count) {
  // 0 means disarmed. A positive count is spent one per request, and a negative one is never
  // decremented, so it applies to every request; count 2 gives true, true, then false.
  if (*count == 0) return false;
  if (*count > 0) --*count;
  return true;
}

}  // namespace

void PutPowerStatus(std::vector<uint8_t>* status, uint8_t level, uint8_t charging) {
  // A short block is grown with zeros to kPowerStatusSize so both index writes stay in bounds; a
  // longer block keeps its size and other bytes.
  if (status->size() < kPowerStatusSize) status->resize(kPowerStatusSize, 0);
  (*status)[kPowerLevelByte] = level;
  (*status)[kPowerChargingByte] = charging;
}

SimFirmware::~SimFirmware() = default;

bool SimFirmware::Access(std::vector<uint8_t>& block, const CommandPacket& request,
                         CommandPacket* answer, bool write) {
  const size_t length = request.Length();
  const size_t offset = request.Offset();
  // With a 56-byte block, offset 50 and length 8 reach 58 > 56, so the access fails and nothing is
  // copied.
  if (length > kPacketDataSize || offset + length > block.size()) return false;
  if (write) {
    std::copy_n(request.Payload(), length, block.begin() + static_cast<ptrdiff_t>(offset));
  } else {
    std::copy_n(block.begin() + static_cast<ptrdiff_t>(offset), length, answer->Payload());
  }
  return true;
}

void SimFirmware::DropAnswers(int count) {
  std::lock_guard<std::mutex> hold(lock_);
  dropCount_ = count;
}

void SimFirmware::WrongEcho(int count, uint8_t id) {
  std::lock_guard<std::mutex> hold(lock_);
  wrongEchoCount_ = count;
  wrongEchoId_ = id;
}

void SimFirmware::StrayAnswers(int count, uint8_t id) {
  std::lock_guard<std::mutex> hold(lock_);
  strayCount_ = count;
  strayId_ = id;
}

void SimFirmware::FailPacket(uint8_t command, int nth, uint8_t status) {
  std::lock_guard<std::mutex> hold(lock_);
  failCommand_ = command;
  // An nth below 1 leaves the countdown at 0, which is disarmed; nth 1 fails the next packet
  // carrying the command.
  failCountdown_ = std::max(nth, 0);
  failStatus_ = status;
}

void SimFirmware::ClearFaults() {
  std::lock_guard<std::mutex> hold(lock_);
  // Only the counts are reset; the stored ids and status stay until the next arming overwrites
  // them.
  dropCount_ = wrongEchoCount_ = strayCount_ = failCountdown_ = 0;
}

std::vector<PacketRecord> SimFirmware::Packets() const {
  std::lock_guard<std::mutex> hold(lock_);
  return record_;
}

void SimFirmware::ClearPackets() {
  std::lock_guard<std::mutex> hold(lock_);
  record_.clear();
}

void SimFirmware::RecordLocked(SimPath path, PacketDirection direction,
                               const CommandPacket& packet) {
  // With a limit of 1000, the 1000th record's arrival erases the oldest 500, so the record holds
  // between 500 and 1000 entries.
  if (recordLimit_ > 0 && record_.size() >= recordLimit_) {
    // Dropping the older half at once keeps the cost per record constant.
    record_.erase(record_.begin(),
                  record_.begin() + static_cast<std::ptrdiff_t>(record_.size() / 2));
  }
  record_.push_back({std::chrono::steady_clock::now(), path, direction, packet});
}

void SimFirmware::SetRecordLimit(size_t packets) {
  std::lock_guard<std::mutex> hold(lock_);
  recordLimit_ = packets;
}

StreamStats SimFirmware::Stats() const {
  std::lock_guard<std::mutex> hold(lock_);
  return stats_;
}

std::vector<CommandPacket> SimFirmware::HandleRequest(
    SimPath path, const uint8_t* report, size_t size,
    std::chrono::steady_clock::time_point written) {
  // Padding touches no shared state, so it is done before taking lock_.
  const CommandPacket request = PadRequest(report, size);
  std::lock_guard<std::mutex> hold(lock_);
  RecordLocked(path, PacketDirection::kRequest, request);
  if (request.Command() == kCmdStreamColors) {
    // A chunk at offset 0 closes the open frame, adding its span from first write to the handling
    // of its last chunk; the very first chunk finds frameStart_ zero and counts no frame.
    if (request.Offset() == 0) {
      if (frameStart_ != std::chrono::steady_clock::time_point{}) {
        ++stats_.frames;
        stats_.busy +=
            std::chrono::duration_cast<std::chrono::microseconds>(frameEnd_ - frameStart_);
      }
      frameStart_ = written;
    }
    ++stats_.chunks;
    frameEnd_ = std::chrono::steady_clock::now();
  }
  // The drop is taken after recording and stream counting, so a dropped request still shows in
  // Packets and Stats, but no answer is recorded.
  if (Take(&dropCount_)) return {};

  CommandPacket answer;
  answer[0] = kCommandReport;
  for (size_t i = 3; i <= 6; ++i) answer[i] = request[i];  // command id, length, offset
  if (!ChecksumMatches(request)) {
    answer[7] = kStatusError;
  } else if (failCountdown_ > 0 && request.Command() == failCommand_ && --failCountdown_ == 0) {
    answer[7] = failStatus_;
  } else if (path == SimPath::kReceiver && request.Command() == kCmdQueryLink) {
    // The receiver answers the link query itself.
    answer.Payload()[0] = inReach_ ? kLinkedMark : 0x00;
  } else if (path == SimPath::kReceiver && !inReach_) {
    // Clearing the answer removes the echoed length and offset, leaving only the report byte and
    // kUnreachableId before sealing.
    answer = CommandPacket{};
    answer[0] = kCommandReport;
    answer[3] = kUnreachableId;
  } else {
    Execute(path, request, &answer);
    // These writes mark memory changed whatever status Execute put in the answer.
    switch (request.Command()) {
      case kCmdWriteSettings:
      case kCmdWriteKeyMap:
      case kCmdWriteColorBank:
      case kCmdWriteMacros:
      case kCmdWriteRecoilData:
        MemoryChangedLocked();
        break;
      case kCmdEndUpdate:
        // Ending the update flushes changes held back while it was open; WriteStateLocked does
        // nothing when nothing is dirty.
        if (!UpdatingLocked()) WriteStateLocked();
        break;
      default:
        break;
    }
  }
  // The wrong echo is applied after Execute, so the command still takes effect.
  if (Take(&wrongEchoCount_)) answer[3] = wrongEchoId_;
  SealPacket(&answer);

  std::vector<CommandPacket> out;
  // Count 2 sends two strays before the answer; with -1 Take keeps returning true, so the loop
  // breaks after one.
  while (Take(&strayCount_)) {
    CommandPacket stray;
    stray[0] = kCommandReport;
    stray[3] = strayId_;
    SealPacket(&stray);
    out.push_back(stray);
    if (strayCount_ < 0) break;  // "every request" means one stray before each answer
  }
  out.push_back(answer);
  for (const CommandPacket& p : out) RecordLocked(path, PacketDirection::kAnswer, p);
  return out;
}

void SimFirmware::MemoryChangedLocked() {
  // Without a state path nothing is marked dirty, so edits are never written.
  if (statePath_.empty()) return;
  stateDirty_ = true;
  // A key map or macro image arrives in many packets: one write when the sequence ends.
  if (!UpdatingLocked()) WriteStateLocked();
}

void SimFirmware::WriteStateLocked() {
  if (!stateDirty_) return;
  Json::Value state = KeptStateLocked();
  // The "kind" added here is what KeepStateIn compares when reading the file back.
  state["kind"] = StateKind();
  const int written = stateStore_.WriteJsonFile(statePath_, state);
  if (written != kStoreOk)
    Trace("simulator: state file %s not written (%d)", statePath_.c_str(), written);
  stateDirty_ = false;
}

bool SimFirmware::KeepStateIn(const std::string& path) {
  Json::Value state;
  // The file is read before taking lock_, so no request waits on file input; an empty path
  // detaches from any file and returns false.
  const bool read = !path.empty() &&
                    stateStore_.ReadJsonFile(path, &state) == JsonReadStatus::kOk &&
                    state.isObject() && state["kind"] == StateKind();
  std::lock_guard<std::mutex> hold(lock_);
  statePath_ = path;
  // Switching files writes nothing until the next change.
  stateDirty_ = false;
  if (read) RestoreKeptStateLocked(state);
  return read;
}

void SimFirmware::ResetMemory() {
  std::lock_guard<std::mutex> hold(lock_);
  ResetKeptStateLocked();
  // The factory state is then written to a kept file unless an update sequence is open.
  MemoryChangedLocked();
}

void SimFirmware::AddPort(SimPort* port) {
  std::lock_guard<std::mutex> hold(portsLock_);
  ports_.push_back(port);
}

void SimFirmware::RemovePort(SimPort* port) {
  std::lock_guard<std::mutex> hold(portsLock_);
  ports_.erase(std::remove(ports_.begin(), ports_.end(), port), ports_.end());
}

void SimFirmware::Notify(uint16_t code) {
  std::lock_guard<std::mutex> hold(portsLock_);
  for (SimPort* port : ports_) {
    // The receiver port is skipped while the device is out of reach, so notifications leave only
    // through ports that can reach the host.
    if (port->Path() == SimPath::kReceiver && !inReach_) continue;
    port->SendNotification(code);
  }
}

void SimFirmware::RequestReread(bool resetProfile) {
  Notify(resetProfile ? kNotifyResetReread : kNotifyReread);
}

SimPort::SimPort(std::shared_ptr<SimFirmware> firmware, SimPath path, uint16_t vendorId,
                 uint16_t productId, uint16_t version, std::vector<SimInterface> interfaces)
    : SimDevice(vendorId, productId, version, std::move(interfaces)),
      firmware_(std::move(firmware)),
      path_(path) {
  firmware_->AddPort(this);
}

SimPort::~SimPort() {
  // Ending the device thread first means no OnOutputReport runs during teardown; RemovePort then
  // keeps Notify from reaching this port.
  StopDeliveries();
  firmware_->RemovePort(this);
}

void SimPort::OnOutputReport(uint16_t interfaceNumber, const uint8_t* report, size_t size) {
  // Only report id 4 on the command interface is a command; empty reports, other ids and other
  // interfaces are ignored.
  if (interfaceNumber != commandInterface_ || size == 0 || report[0] != kCommandReportId) return;
  // Delivery comes one delay after the write, so subtracting the current delay estimates the write
  // time used for frame timing.
  const auto written = std::chrono::steady_clock::now() - ReportDelay();
  std::lock_guard<std::mutex> hold(answerLock_);
  for (const CommandPacket& answer : firmware_->HandleRequest(path_, report, size, written)) {
    // The count of handles reached is ignored, so an answer with no open handle is lost.
    SendInputReport(commandInterface_, answer.data(), answer.bytes.size());
  }
}

int SimPort::SendNotification(uint16_t code) {
  // Report id 3, then the code low byte first: code 0x1234 gives 03 34 12.
  const uint8_t report[3] = {kConsumerReportId, static_cast<uint8_t>(code & 0xFF),
                             static_cast<uint8_t>(code >> 8)};
  return SendInputReport(commandInterface_, report, sizeof report);
}

}  // namespace qv::sim
