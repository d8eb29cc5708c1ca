// The keyboard's answers to every command, fed through its command link to the keyboard device
// object as it reads them: device information, key map and LED table (the connection read), the
// settings record, the colour banks, the power status and the link query, the statuses of the
// writes (key map, settings, macro memory, colour frames), and the notifications of its second
// interface with what they start (key events, slot changes, rereads).
//
// The device is the simulator's firmware, answering at once on the calling thread: the handle
// below hands each request to it and each read takes its answer, unless the input says to
// tamper with it. No thread runs: the notification reports are decoded as the reader thread
// decodes them and handed to the device on this thread, and the tasks they post run right after.
//
// Input: two streams. From the last byte backwards, a run of operations, each an operation byte
// and its parameter bytes. From the first byte on, the answers: every read of an answer takes one
// control byte (and the bytes that control asks for):
//   0, 1  the firmware's answer as it is
//   2     the firmware's answer with bytes 4..63 (length, offset, status, data) from the input
//   3     64 bytes from the input as they are
//   4     the receiver's "out of reach" answer
//   5     no answer in time (the firmware's answer stays queued: it comes late)
//   6     a read error
//   7     the firmware's answer with its status byte from the input
// Where the streams meet the firmware answers and the run ends.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "devices/keyboard_device.h"
#include "fuzz_support.h"
#include "sim/keyboard_firmware.h"
#include "sim/sim_keyboard.h"
#include "transport/hid_backend.h"

namespace {

using qv::fuzz::InputReader;

// The handle of one collection: the vendor collection answers from the firmware, the others
// carry nothing.
class AnswerHandle : public qv::HidHandle {
 public:
  AnswerHandle(qv::HidInterfaceEntry entry, qv::HidCollectionInfo collection,
               qv::sim::KeyboardFirmware* firmware, qv::sim::SimPath path, InputReader* in)
      : entry_(std::move(entry)),
        collection_(std::move(collection)),
        firmware_(firmware),
        path_(path),
        in_(in) {}

  const qv::HidInterfaceEntry& Entry() const override { return entry_; }
  const qv::HidCollectionInfo& Collection() const override { return collection_; }

  qv::HidIoStatus Write(const uint8_t* buffer, size_t size, size_t* moved, int) override {
    if (firmware_ != nullptr) {
      const qv::CommandPacket request = qv::PadRequest(buffer, size);
      command_ = request.Command();
      for (const qv::CommandPacket& answer : firmware_->HandleRequest(path_, buffer, size)) {
        queued_.push_back(answer);
      }
    }
    if (moved) *moved = size;
    return qv::HidIoStatus::kOk;
  }

  qv::HidIoStatus Read(uint8_t* buffer, size_t size, size_t* moved, int) override {
    if (moved) *moved = 0;
    if (firmware_ == nullptr) return qv::HidIoStatus::kTimeout;
    qv::CommandPacket answer;
    const uint8_t control = in_->Byte() & 7;
    if (control == 5) return qv::HidIoStatus::kTimeout;
    if (control == 6) return qv::HidIoStatus::kError;
    const bool queued = !queued_.empty();
    if (queued) {
      answer = queued_.front();
      queued_.pop_front();
    }
    switch (control) {
      case 2:
        if (!queued) {
          answer[0] = qv::kCommandReport;
          answer[3] = command_;
        }
        in_->Bytes(answer.data() + 4, qv::kPacketSize - 4);
        break;
      case 3:
        in_->Bytes(answer.data(), qv::kPacketSize);
        break;
      case 4:
        answer = qv::CommandPacket{};
        answer[0] = qv::kCommandReport;
        answer[3] = qv::kUnreachableId;
        break;
      case 7:
        if (!queued) return qv::HidIoStatus::kTimeout;
        answer[7] = in_->Byte();
        break;
      default:
        if (!queued) return qv::HidIoStatus::kTimeout;
        break;
    }
    const size_t n = std::min(size, qv::kPacketSize);
    std::copy_n(answer.data(), n, buffer);
    if (moved) *moved = n;
    return qv::HidIoStatus::kOk;
  }

  void Abort() override {}

 private:
  qv::HidInterfaceEntry entry_;
  qv::HidCollectionInfo collection_;
  qv::sim::KeyboardFirmware* firmware_;
  qv::sim::SimPath path_;
  InputReader* in_;
  std::deque<qv::CommandPacket> queued_;
  uint8_t command_ = 0;
};

// Paths: "cable#<collection>" or "receiver#<collection>", collection 1..4 of interface 1.
class AnswerBackend : public qv::HidBackend {
 public:
  AnswerBackend(qv::sim::KeyboardFirmware* firmware, InputReader* in)
      : firmware_(firmware), in_(in) {
    const std::vector<uint8_t>& bytes = qv::sim::KeyboardMultiDescriptor();
    descriptor_ = qv::ParseReportDescriptor(bytes.data(), bytes.size());
  }

  bool Enumerate(std::vector<qv::HidInterfaceEntry>*) override { return false; }
  bool IsPresent(const std::string&) override { return true; }

  std::unique_ptr<qv::HidHandle> Open(const std::string& path, const qv::HidOpenFlags&) override {
    const bool receiver = path.rfind("receiver#", 0) == 0;
    const size_t number = static_cast<size_t>(path.back() - '0');
    if (!descriptor_.ok || number < 1 || number > descriptor_.collections.size()) return nullptr;
    const qv::HidCollectionInfo& collection = descriptor_.collections[number - 1];
    qv::HidInterfaceEntry entry;
    entry.path = path;
    entry.vendorId = qv::sim::kKeyboardVendorId;
    entry.productId = receiver ? qv::sim::kReceiverProductId : qv::sim::kKeyboardProductId;
    entry.version = qv::sim::kKeyboardVersion;
    entry.interfaceNumber = 1;
    entry.collectionNumber = static_cast<uint16_t>(number);
    entry.usagePage = collection.usagePage;
    entry.usage = collection.usage;
    const bool commands = number == 4;
    return std::make_unique<AnswerHandle>(
        entry, collection, commands ? firmware_ : nullptr,
        receiver ? qv::sim::SimPath::kReceiver : qv::sim::SimPath::kCable, in_);
  }

 private:
  qv::sim::KeyboardFirmware* firmware_;
  InputReader* in_;
  qv::HidDescriptorInfo descriptor_;
};

// The interface thread's queue: posted tasks run when the operation is over.
class TaskSink : public qv::MessageSink {
 public:
  intptr_t Send(uint32_t, uintptr_t, intptr_t) override { return 1; }
  bool Post(uint32_t, uintptr_t, intptr_t) override { return true; }
  bool PostTask(std::function<void()> task) override {
    tasks_.push_back(std::move(task));
    return true;
  }
  void Run() {
    // A task may post more; a bound keeps a run of rereads finite.
    for (int n = 0; n < 64 && !tasks_.empty(); ++n) {
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      task();
    }
    tasks_.clear();
  }

 private:
  std::deque<std::function<void()>> tasks_;
};

class Keyboard : public qv::CKestravaKeyboardDevice {
 public:
  using CKestravaKeyboardDevice::CKestravaKeyboardDevice;
  using CKestravaKeyboardDevice::HandleNotification;
  ~Keyboard() override { StopWorkers(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::FuzzScratch();
  InputReader in(data, size);
  qv::sim::KeyboardFirmware firmware;
  AnswerBackend backend(&firmware, &in);
  TaskSink sink;
  Keyboard keyboard(&backend);
  keyboard.SetMainWindow(&sink);
  keyboard.SetKeyCount(170);
  keyboard.SetLightCount(170);
  keyboard.SetKindName("keyboard");
  keyboard.SetSleeper([](std::chrono::milliseconds) {});
  qv::KeyboardHooks hooks;
  // A reread without the profile reload, which reads files and nothing from the device.
  hooks.scheduleResync = [&keyboard] {
    keyboard.ReadSettingsArea();
    keyboard.Refresh();
  };
  keyboard.SetHooks(std::move(hooks));
  for (qv::CommandLink* link : {&keyboard.Link}) {
    link->EndUpdatePauseMs = 0;
    link->Wired.Open("cable#4", true, true, true, false);
    link->Receiver.Open("receiver#4", true, true, true, false);
    link->SetMode(qv::kModeWired);
    link->Open = true;
  }
  keyboard.NotifyLink.Wired.Open("cable#3", true, false, true, false);
  keyboard.NotifyLink.Receiver.Open("receiver#3", true, false, true, false);

  qv::SteadyTime now = qv::SteadyTime{} + std::chrono::hours(1);
  std::vector<qv::HidInputItem> items;
  for (int op = 0; op < 24 && !in.Empty(); ++op) {
    switch (in.BackByte() % 12) {
      case 0:
        keyboard.ConnectionRead();
        break;
      case 1:
        keyboard.ReadSettingsArea();
        break;
      case 2:
        keyboard.ReadPowerStatus();
        break;
      case 3:
        keyboard.ReadCustomColors();
        break;
      case 4: {
        const bool wireless = !keyboard.IsWireless();
        keyboard.Link.SetMode(wireless ? qv::kModeWireless : qv::kModeWired);
        keyboard.SetWireless(wireless);
        keyboard.IsWirelessLinked();
        break;
      }
      case 5:
        keyboard.UploadCurrentKeyAssignments(0);
        break;
      case 6: {
        // One report of the consumer collection, as the notification reader gets it.
        const bool receiver = in.BackByte() & 1;
        uint8_t report[64];
        const size_t n = in.BackBytes(report, in.BackByte() % (sizeof report + 1));
        qv::HidChannel& channel =
            receiver ? keyboard.NotifyLink.Receiver : keyboard.NotifyLink.Wired;
        if (channel.ParseInputReport(report, n, &items)) {
          const uint16_t code = qv::NotificationCodeOf(items);
          if (code != 0) {
            keyboard.HandleNotification(
                receiver ? qv::NotifyChannel::kReceiver : qv::NotifyChannel::kWired, code);
          }
        }
        break;
      }
      case 7:
        now += std::chrono::milliseconds(in.BackByte());
        keyboard.AdvanceEffects(now);
        keyboard.SendColorFrame();
        break;
      case 8: {
        const int slot = in.BackByte() & 3;
        keyboard.WriteSettings(slot, in.BackByte());
        break;
      }
      case 9: {
        std::vector<uint8_t> image(size_t{in.BackByte()} * 4);
        in.BackBytes(image.data(), image.size());
        keyboard.Link.WriteMacros(image.data(), image.size());
        break;
      }
      case 10: {
        uint8_t out[qv::kColorFrameSize];
        const uint8_t base = in.BackByte();
        keyboard.Link.ReadStatus(base, out, in.BackByte());
        keyboard.Link.ReadColorBank(in.BackByte() % 9, out, sizeof out);
        break;
      }
      default:
        keyboard.SelectCustomGroup(in.BackByte() % 18);
        break;
    }
    sink.Run();
  }
  keyboard.SetMainWindow(nullptr);
  return 0;
}
