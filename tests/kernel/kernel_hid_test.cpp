// The hidraw backend, hot-plug and the device rules on the real Linux kernel. Runs inside the
// test VM (scripts/kernel_vm.sh) as root, with udevd and the project's rules loaded; each device
// is qv_guest_device (a USB gadget on dummy_hcd answering with the simulator's firmware), so the
// nodes, their USB parents and report descriptors are the kernel's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libudev.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devices/device_discovery.h"
#include "devices/device_families.h"
#include "devices/usb_device.h"
#include "platform/linux/hidraw_backend.h"
#include "platform/message_sink.h"
#include "platform/worker_thread.h"
#include "sim/headset_firmware.h"
#include "sim/keyboard_firmware.h"
#include "sim/mouse_firmware.h"
#include "sim/mousepad_firmware.h"
#include "sim/sim_headset.h"
#include "sim/sim_keyboard.h"
#include "sim/sim_mouse.h"
#include "sim/sim_mousepad.h"
#include "transport/catalogue.h"
#include "transport/command_link.h"
#include "transport/command_packet.h"
#include "transport/device_scanner.h"

// Declared so posix_spawn below can hand the child this process's own environment, which is where
// QV_GUEST_DEVICE and anything else the guest program needs come from.
extern char** environ;

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Turns a steady_clock duration into fractional milliseconds, so 1500 microseconds gives 1.5; the
// printed figures and the time-limit checks all use this.
double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Declared ahead because GuestDevice::WaitGone calls it before its definition further down.
std::vector<HidInterfaceEntry> EntriesOf(uint16_t vendorId, uint16_t productId);

// qv_guest_device as a child with a line protocol on its standard input and output. Unplugging
// (and the end) wait until the host has let go of the device's nodes, so that no test meets
// the nodes of the one before while the kernel still takes them down.
class GuestDevice {
 public:
  // The table lookup only fills the ids that WaitGone polls for, so an unknown kind leaves them at
  // 0. Without QV_GUEST_DEVICE set, or if the pipes or the spawn fail, created_ stays false and
  // every Do answers "error: no device".
  GuestDevice(const std::string& kind, int controller) {
    static const struct {
      const char* kind;
      uint16_t vendorId, productId;
    } kIds[] = {{"keyboard", 0x320F, 0x5080}, {"keyboard-receiver", 0x320F, 0x1000},
                {"mouse", 0x320F, 0x1001},    {"mouse-receiver", 0x320F, 0x2000},
                {"mousepad", 0x320F, 0x1004}, {"headset", 0x0C76, 0x1630},
                {"foreign", 0x1209, 0x0001}};
    // There is no break, but the kinds in the table are distinct, so at most one row matches.
    for (const auto& id : kIds) {
      if (kind == id.kind) {
        vendorId_ = id.vendorId;
        productId_ = id.productId;
      }
    }
    const char* program = std::getenv("QV_GUEST_DEVICE");
    if (program == nullptr) return;
    int in[2], out[2];
    // Both pipes are close-on-exec so the child does not keep the parent's ends open. dup2 onto 0
    // and 1 gives the child descriptors without that flag, so stdin and stdout survive the exec.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads commands from the read end of `in` and writes answers to the write end of
    // `out`.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string index = std::to_string(controller);
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(kind.c_str()),
                    const_cast<char*>(index.c_str()), nullptr};
    // On failure pid_ is set to -1, which later stops the destructor from calling waitpid and
    // keeps created_ false.
    if (posix_spawn(&pid_, program, &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The parent keeps only the write end of `in` and the read end of `out`, wrapped as stdio
    // streams for line-by-line I/O.
    toChild_ = ::fdopen(in[1], "w");
    fromChild_ = ::fdopen(out[0], "r");
    // Needs both a running child and its first line reading exactly "created". An "error: ..."
    // line, or the empty string Line returns at end of input, leaves the device unusable.
    created_ = pid_ > 0 && Line() == "created";
  }
  // The order matters. Closing the command stream gives the child end of input, which per its
  // protocol unplugs and removes the gadget. waitpid then waits for that to finish, and WaitGone
  // holds the next test back until enumeration no longer lists these ids.
  ~GuestDevice() {
    if (toChild_) std::fclose(toChild_);  // end of input: the device unplugs and goes away
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    if (fromChild_) std::fclose(fromChild_);
    WaitGone();
  }
  // Tests assert this first; everything else assumes a live child.
  bool Created() const { return created_; }
  // Sends one command; its answer line.
  std::string Do(const std::string& command) {
    if (!created_) return "error: no device";
    std::fprintf(toChild_, "%s\n", command.c_str());
    std::fflush(toChild_);
    return Line();
  }
  // True only for the exact answer "plugged"; an "error: <why>" line gives false.
  bool Plug() { return Do("plug") == "plugged"; }
  // Succeeds only if the child confirms and the host then stops listing the device within
  // WaitGone's limit.
  bool Unplug() { return Do("unplug") == "unplugged" && WaitGone(); }

 private:
  // Reads at most 511 characters and strips the trailing newlines. A null stream or end of input
  // gives the empty string, which matches none of the answers the callers compare against.
  std::string Line() {
    char text[512];
    if (fromChild_ == nullptr || std::fgets(text, sizeof text, fromChild_) == nullptr) return {};
    std::string line = text;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  }
  // Polls enumeration every 20 ms, 500 times, so it gives up after about 10 s.
  bool WaitGone() {
    for (int i = 0; i < 500; ++i) {
      if (EntriesOf(vendorId_, productId_).empty()) return true;
      std::this_thread::sleep_for(milliseconds(20));
    }
    return false;
  }
  // Used only to recognise this device's entries while waiting for them to go.
  uint16_t vendorId_ = 0, productId_ = 0;
  pid_t pid_ = -1;
  FILE* toChild_ = nullptr;
  FILE* fromChild_ = nullptr;
  bool created_ = false;
};

// Uses a fresh backend on each call. If enumeration fails it returns an empty list, which WaitGone
// takes as "gone".
std::vector<HidInterfaceEntry> EntriesOf(uint16_t vendorId, uint16_t productId) {
  HidrawBackend backend;
  std::vector<HidInterfaceEntry> all, mine;
  if (!backend.Enumerate(&all)) return mine;
  for (const auto& e : all)
    if (e.vendorId == vendorId && e.productId == productId) mine.push_back(e);
  return mine;
}

// Waits until enumeration lists `count` collections of the device (udev has handled them).
std::vector<HidInterfaceEntry> WaitForEntries(uint16_t vendorId, uint16_t productId, size_t count,
                                              milliseconds limit = milliseconds(15000)) {
  // do-while makes at least one look even with a zero limit. It returns as soon as the count
  // matches exactly; on timeout it returns the last list it saw, so the caller's size assertion
  // shows what was found.
  const auto end = Clock::now() + limit;
  std::vector<HidInterfaceEntry> entries;
  do {
    entries = EntriesOf(vendorId, productId);
    if (entries.size() == count) return entries;
    std::this_thread::sleep_for(milliseconds(20));
  } while (Clock::now() < end);
  return entries;
}

// Returns a pointer into `entries`; it is valid only while that vector is neither changed nor
// replaced.
const HidInterfaceEntry* FindEntry(const std::vector<HidInterfaceEntry>& entries,
                                   uint16_t interfaceNumber, uint16_t collection) {
  for (const auto& e : entries)
    if (e.interfaceNumber == interfaceNumber && e.collectionNumber == collection) return &e;
  return nullptr;
}

// ---- enumeration ----

struct DeviceCase {
  // The kind string handed to qv_guest_device, followed by the ids the enumeration must show for
  // it.
  const char* kind;
  uint16_t vendorId, productId, version;
  // The headset has one collection, the other kinds five, across both HID interfaces.
  size_t collections;  // hidraw collections of all its interfaces
};

// One case per kind that has catalogue rows to check; the foreign kind is not among them.
const DeviceCase kDevices[] = {
    {"keyboard", sim::kKeyboardVendorId, sim::kKeyboardProductId, sim::kKeyboardVersion, 5},
    {"keyboard-receiver", sim::kKeyboardVendorId, sim::kReceiverProductId, sim::kKeyboardVersion,
     5},
    {"mouse", sim::kMouseVendorId, sim::kMouseProductId, sim::kMouseVersion, 5},
    {"mouse-receiver", sim::kMouseVendorId, sim::kMouseReceiverProductId, sim::kMouseVersion, 5},
    {"mousepad", sim::kMousePadVendorId, sim::kMousePadProductId, sim::kMousePadVersion, 5},
    {"headset", sim::kHeadsetVendorId, sim::kHeadsetProductId, sim::kHeadsetVersion, 1},
};

// Parameterised over kDevices, so each kind plugs its own gadget on controller 0.
class KernelEnumeration : public testing::TestWithParam<DeviceCase> {};

// For every catalogue row with the device's ids, the matching interface and collection must be
// listed with the row's usage page and usage and the gadget's bcdDevice. The opened node must then
// pass the same pre-filter and row lookup the scanner uses.
TEST_P(KernelEnumeration, EveryCatalogueRowOfTheDeviceIsFoundAndClaimedWithItsIds) {
  const DeviceCase& c = GetParam();
  GuestDevice device(c.kind, 0);
  ASSERT_TRUE(device.Created());
  ASSERT_TRUE(device.Plug());
  const auto entries = WaitForEntries(c.vendorId, c.productId, c.collections);
  ASSERT_EQ(entries.size(), c.collections) << "collections listed for " << c.kind;

  // A fresh table per case, so rows taken by earlier cases cannot affect the lookup.
  RuntimeInterfaceTable table;
  int rows = 0;
  // rows is counted so that a device with no catalogue rows fails the final check instead of
  // passing with nothing tested.
  for (const SupportedInterface& row : SupportedInterfaces()) {
    if (row.VendorId != c.vendorId || row.ProductId != c.productId) continue;
    ++rows;
    const HidInterfaceEntry* e = FindEntry(entries, row.InterfaceNumber, row.CollectionNumber);
    ASSERT_NE(e, nullptr) << "interface " << row.InterfaceNumber << " collection "
                          << row.CollectionNumber;
    EXPECT_EQ(e->usagePage, row.UsagePage);
    EXPECT_EQ(e->usage, row.Usage);
    EXPECT_EQ(e->version, c.version) << "bcdDevice from the USB parent";
    // The scan's own match, from the path and from what the opened node reports.
    HidrawBackend backend;
    auto handle = backend.Open(e->path, HidOpenFlags{true, false});
    ASSERT_NE(handle, nullptr) << e->path;
    InterfaceCandidate candidate;
    candidate.path = e->path;
    // The ids start from what the path yields, then the vendor and product are replaced with what
    // the opened node itself reports, as the scan does.
    candidate.ids = ParseDevicePath(e->path);
    candidate.ids.vendorId = handle->Entry().vendorId;
    candidate.ids.productId = handle->Entry().productId;
    candidate.usagePage = handle->Entry().usagePage;
    candidate.usage = handle->Entry().usage;
    // The pre-filter on the ids must pass before the row lookup is worth trying, so failing it
    // stops this case.
    ASSERT_TRUE(table.PassesPreFilter(candidate.ids)) << e->path;
    // The checks after this read typeCode and role from the candidate itself, so the lookup is
    // expected to have filled them in from the matched row.
    EXPECT_TRUE(table.FindInterfaceRow(candidate).has_value()) << e->path;
    EXPECT_EQ(candidate.typeCode, row.TypeCode);
    EXPECT_EQ(candidate.role, row.Role);
  }
  EXPECT_GT(rows, 0);
}

// gtest parameter names allow only letters, digits and underscores, so "keyboard-receiver" becomes
// "keyboard_receiver".
INSTANTIATE_TEST_SUITE_P(Devices, KernelEnumeration, testing::ValuesIn(kDevices),
                         [](const auto& p) {
                           std::string name = p.param.kind;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// ---- command exchanges, byte for byte ----

// Keeps every report the host wrote and read, so that a twin of the device's firmware can be
// given the same requests and its answers compared with what came through the node.
class RecordingBackend : public HidBackend {
 public:
  // Locked because the link may read and write on threads other than the test's.
  struct Log {
    std::mutex lock;
    std::vector<std::vector<uint8_t>> written, read;
  };
  // Wraps a real handle and forwards every call, recording only successful transfers.
  class Handle : public HidHandle {
   public:
    Handle(std::unique_ptr<HidHandle> inner, Log* log) : inner_(std::move(inner)), log_(log) {}
    const HidInterfaceEntry& Entry() const override { return inner_->Entry(); }
    const HidCollectionInfo& Collection() const override { return inner_->Collection(); }
    // Reads into a local count because `moved` may be null. On kOk it records just the n bytes
    // that arrived.
    HidIoStatus Read(uint8_t* b, size_t size, size_t* moved, int ms) override {
      size_t n = 0;
      HidIoStatus s = inner_->Read(b, size, &n, ms);
      if (moved) *moved = n;
      if (s == HidIoStatus::kOk) {
        std::lock_guard<std::mutex> hold(log_->lock);
        log_->read.emplace_back(b, b + n);
      }
      return s;
    }
    // On success it records the whole `size` bytes the caller asked to write, whatever `moved`
    // says.
    HidIoStatus Write(const uint8_t* b, size_t size, size_t* moved, int ms) override {
      HidIoStatus s = inner_->Write(b, size, moved, ms);
      if (s == HidIoStatus::kOk) {
        std::lock_guard<std::mutex> hold(log_->lock);
        log_->written.emplace_back(b, b + size);
      }
      return s;
    }
    void Abort() override { inner_->Abort(); }

   private:
    std::unique_ptr<HidHandle> inner_;
    Log* log_;
  };
  bool Enumerate(std::vector<HidInterfaceEntry>* e) override { return inner_.Enumerate(e); }
  std::unique_ptr<HidHandle> Open(const std::string& path, const HidOpenFlags& flags) override {
    auto h = inner_.Open(path, flags);
    return h ? std::make_unique<Handle>(std::move(h), &log) : nullptr;
  }
  bool IsPresent(const std::string& path) override { return inner_.IsPresent(path); }
  // Public so the fixture can replay `written` and compare with `read` once the exchange is over.
  Log log;

 private:
  HidrawBackend inner_;
};

// The device's command collection opened through a command link on the real node.
class KernelCommands : public testing::Test {
 protected:
  // Plugs the kind on controller 0 and waits until all of its collections are listed. It then
  // opens the wanted collection through the recording backend and marks the link open in wired
  // mode. It returns false at the first step that fails, so callers can wrap it in ASSERT_TRUE.
  bool Attach(const std::string& kind, uint16_t vendorId, uint16_t productId, size_t collections,
              uint16_t interfaceNumber, uint16_t collection) {
    device_ = std::make_unique<GuestDevice>(kind, 0);
    if (!device_->Created() || !device_->Plug()) return false;
    entries_ = WaitForEntries(vendorId, productId, collections);
    const HidInterfaceEntry* e = FindEntry(entries_, interfaceNumber, collection);
    // No entry for the interface and collection, or a failed open, leaves the fixture unusable.
    if (e == nullptr || !link_.Wired.Open(e->path, true, true, true, false)) return false;
    path_ = e->path;
    link_.SetMode(kModeWired);
    link_.Open = true;
    link_.EndUpdatePauseMs = 0;
    return true;
  }
  // Every request that went out, given to `twin`, must bring exactly the answers that came back
  // through the node.
  void ExpectSameAnswersAs(sim::SimFirmware& twin) {
    std::vector<std::vector<uint8_t>> expected;
    for (const auto& request : backend_.log.written) {
      for (const CommandPacket& answer :
           twin.HandleRequest(sim::SimPath::kCable, request.data(), request.size())) {
        expected.emplace_back(answer.bytes.begin(), answer.bytes.end());
      }
    }
    ASSERT_EQ(backend_.log.read.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(backend_.log.read[i], expected[i]) << "answer " << i;
    }
  }

  RecordingBackend backend_;
  CommandLink link_{&backend_};
  std::unique_ptr<GuestDevice> device_;
  std::vector<HidInterfaceEntry> entries_;
  std::string path_;
};

// Byte i is seed + 7i modulo 256. With seed 0x11 the bytes are 11 18 1F ... Because 7 is odd, no
// value repeats within 256 bytes, so a misplaced byte shows up.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// Interface 1, collection 4 is the command collection this test drives; the keyboard lists 5
// collections in all.
TEST_F(KernelCommands, KeyboardExchangesOfEveryKindArriveAndComeBackByteForByte) {
  ASSERT_TRUE(Attach("keyboard", sim::kKeyboardVendorId, sim::kKeyboardProductId, 5, 1, 4));
  uint8_t status[8] = {};
  EXPECT_EQ(link_.ReadStatus(0, status, sizeof status), kResultSuccess) << "connection read";
  uint8_t info[kDeviceInfoSize] = {};
  EXPECT_EQ(link_.ReadDeviceInfo(info), kResultSuccess);

  // The key map is one DataSize block, read back whole afterwards and compared byte for byte.
  const auto keyMap = Pattern(link_.DataSize, 0x11);
  EXPECT_EQ(Bracketed(link_, [&] { return link_.WriteKeyMap(0, keyMap.data()); }), kResultSuccess);
  std::vector<uint8_t> readBack(link_.DataSize);
  EXPECT_EQ(link_.ReadKeyMap(readBack.data()), kResultSuccess);
  EXPECT_EQ(readBack, keyMap) << "key map read back from the device";

  const auto macros = Pattern(300, 0x23);
  EXPECT_EQ(Bracketed(link_, [&] { return link_.WriteMacros(macros.data(), macros.size()); }),
            kResultSuccess);
  const auto settings = Pattern(20, 0x35);
  EXPECT_EQ(link_.WriteSettings(0, settings.data(), settings.size()), kResultSuccess);
  std::vector<uint8_t> settingsBack(settings.size());
  EXPECT_EQ(link_.ReadSettings(0, settingsBack.data(), settingsBack.size()), kResultSuccess);
  EXPECT_EQ(settingsBack, settings);
  // Three frames of 61 * 3 = 183 bytes, with seeds 0, 1 and 2 so that each frame differs.
  for (uint8_t frame = 0; frame < 3; ++frame) {
    const auto colours = Pattern(61 * 3, frame);
    EXPECT_EQ(link_.StreamColors(colours.data(), colours.size()), kResultSuccess);
  }
  // A fresh twin replays every request that went out, including those of the colour frames.
  sim::KeyboardFirmware twin;
  ExpectSameAnswersAs(twin);
}

struct SettingsCase {
  const char* kind;
  uint16_t vendorId, productId;
  size_t collections;
  uint16_t interfaceNumber, collection;
  std::shared_ptr<sim::SimFirmware> (*twin)();
  bool hasStatus;         // the pad keeps no status
  bool hasDeviceInfo;     // the headset has none
  uint16_t settingsBase;  // where a block of settings is written, and read back when
  size_t settingsSize;    // the device reads settings as it keeps them
  bool readsBack;
};

// Reuses KernelCommands' Attach and replay, with the case supplied by the parameter.
class KernelSettings : public KernelCommands, public testing::WithParamInterface<SettingsCase> {};

TEST_P(KernelSettings, SettingsAndReadsRoundTripThroughTheNode) {
  const SettingsCase& c = GetParam();
  ASSERT_TRUE(
      Attach(c.kind, c.vendorId, c.productId, c.collections, c.interfaceNumber, c.collection));
  if (c.hasStatus) {
    uint8_t status[8] = {};
    EXPECT_EQ(link_.ReadStatus(0, status, sizeof status), kResultSuccess) << "connection read";
  }
  if (c.hasDeviceInfo) {
    uint8_t info[kDeviceInfoSize] = {};
    EXPECT_EQ(link_.ReadDeviceInfo(info), kResultSuccess);
  }
  const auto settings = Pattern(c.settingsSize, 0x40);
  EXPECT_EQ(link_.WriteSettings(c.settingsBase, settings.data(), settings.size()), kResultSuccess);
  if (c.readsBack) {
    std::vector<uint8_t> back(settings.size());
    EXPECT_EQ(link_.ReadSettings(c.settingsBase, back.data(), back.size()), kResultSuccess);
    EXPECT_EQ(back, settings);
  }
  // The shared_ptr from the factory lives until the end of this full expression, so the reference
  // stays valid for the whole replay.
  ExpectSameAnswersAs(*c.twin());
}

// The headset's settings go to base kHeadsetWriteStride with kHeadsetRecordSize bytes, and are not
// read back because readsBack is false.
const SettingsCase kSettingsCases[] = {
    {"mouse", sim::kMouseVendorId, sim::kMouseProductId, 5, 1, 4,
     []() -> std::shared_ptr<sim::SimFirmware> { return std::make_shared<sim::MouseFirmware>(); },
     true, true, 4, 12, true},
    {"mousepad", sim::kMousePadVendorId, sim::kMousePadProductId, 5, 1, 4,
     []() -> std::shared_ptr<sim::SimFirmware> {
       return std::make_shared<sim::MousePadFirmware>();
     },
     false, true, 4, 12, true},
    // One record of the second slot.
    {"headset", sim::kHeadsetVendorId, sim::kHeadsetProductId, 1, sim::kHeadsetInterface, 0,
     []() -> std::shared_ptr<sim::SimFirmware> { return std::make_shared<sim::HeadsetFirmware>(); },
     true, false, sim::kHeadsetWriteStride, sim::kHeadsetRecordSize, false},
};
// The kinds contain no '-', so they serve as test names as they stand.
INSTANTIATE_TEST_SUITE_P(Devices, KernelSettings, testing::ValuesIn(kSettingsCases),
                         [](const auto& p) { return std::string(p.param.kind); });

// Attach opens the node as the wired channel; the receiver channel is then opened on the same path
// and the mode switched, so that the link query and the device-info read go the receiver's way.
TEST_F(KernelCommands, ReceiverAnswersTheLinkQueryItself) {
  ASSERT_TRUE(
      Attach("keyboard-receiver", sim::kKeyboardVendorId, sim::kReceiverProductId, 5, 1, 4));
  ASSERT_TRUE(link_.Receiver.Open(path_, true, true, true, false));
  link_.SetMode(kModeWireless);
  EXPECT_TRUE(link_.QueryLink());
  uint8_t info[kDeviceInfoSize] = {};
  EXPECT_EQ(link_.ReadDeviceInfo(info), kResultSuccess);
}

// Times 200 device-info reads. After sorting, index 100 is the median, index 190 the 95th
// percentile and the last entry the maximum. Only the figure is printed; no time is asserted.
TEST_F(KernelCommands, TransactionRoundTripOnTheRealNode) {
  ASSERT_TRUE(Attach("keyboard", sim::kKeyboardVendorId, sim::kKeyboardProductId, 5, 1, 4));
  constexpr int kRounds = 200;
  uint8_t info[kDeviceInfoSize] = {};
  std::vector<double> times;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    ASSERT_EQ(link_.ReadDeviceInfo(info), kResultSuccess) << "round " << i;
    times.push_back(Ms(Clock::now() - start));
  }
  std::sort(times.begin(), times.end());
  std::printf("FIGURE transaction round trip: median %.2f ms, 95th %.2f ms, max %.2f ms (%d)\n",
              times[kRounds / 2], times[kRounds * 95 / 100], times.back(), kRounds);
}

// The headset's lights take 17-byte output reports (id 0xFF) that nothing answers.
TEST_F(KernelCommands, HeadsetColourReportsReachItsFirmwareWhole) {
  // Writes three colour reports straight to the node, each a pattern with the report id in byte 0,
  // and keeps the hex of the last one.
  ASSERT_TRUE(Attach("headset", sim::kHeadsetVendorId, sim::kHeadsetProductId, 1,
                     sim::kHeadsetInterface, 0));
  std::string last;
  for (uint8_t i = 0; i < 3; ++i) {
    auto report = Pattern(sim::kHeadsetReportSize, static_cast<uint8_t>(0x60 + i));
    report[0] = sim::kHeadsetReportId;
    ASSERT_TRUE(link_.Wired.Write(report.data(), report.size(), nullptr, 1000)) << i;
    last.clear();
    for (uint8_t b : report) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", b);
      last += hex;
    }
  }
  std::string seen;
  // The guest answers "<count> <hex of the last>". This polls up to 100 times at 20 ms, about 2 s,
  // for "3 " and the last report's hex, because the guest's reader thread takes them up
  // asynchronously.
  for (int i = 0; i < 100 && seen != "3 " + last; ++i) {
    seen = device_->Do("colour-reports");
    if (seen != "3 " + last) std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_EQ(seen, "3 " + last);
}

// ---- collections sharing one node ----

TEST_F(KernelCommands, EachCollectionSeesOnlyItsOwnReports) {
  // Two handles on the same keyboard: collection 3 for notifications and the command collection at
  // path_.
  ASSERT_TRUE(Attach("keyboard", sim::kKeyboardVendorId, sim::kKeyboardProductId, 5, 1, 4));
  const HidInterfaceEntry* consumer = FindEntry(entries_, 1, 3);
  ASSERT_NE(consumer, nullptr);
  HidrawBackend raw;
  auto notices = raw.Open(consumer->path, HidOpenFlags{true, false});
  auto commands = raw.Open(path_, HidOpenFlags{true, true});
  ASSERT_NE(notices, nullptr);
  ASSERT_NE(commands, nullptr);

  // The guest parses "1234" as hexadecimal and sends the low byte first, so bytes 1 and 2 must
  // combine to 0x1234 on a 3-byte report.
  ASSERT_EQ(device_->Do("notify 1234"), "sent");
  uint8_t report[64] = {};
  size_t n = 0;
  ASSERT_EQ(notices->Read(report, sizeof report, &n, 3000), HidIoStatus::kOk);
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(report[0], sim::kConsumerReportId);
  EXPECT_EQ(report[1] | report[2] << 8, 0x1234);
  // 300 ms of silence on the command collection is taken as proof that the notification did not
  // cross over.
  EXPECT_EQ(commands->Read(report, sizeof report, &n, 300), HidIoStatus::kTimeout)
      << "a notification reached the command collection";

  // The device-info request must come back as a full packet on the command collection, echoing the
  // command in byte 3, and nothing may arrive on the notification collection.
  const CommandPacket request = BuildRequest(kCmdReadDeviceInfo, kDeviceInfoSize, 0);
  ASSERT_EQ(commands->Write(request.data(), request.bytes.size(), &n, 1000), HidIoStatus::kOk);
  ASSERT_EQ(commands->Read(report, sizeof report, &n, 3000), HidIoStatus::kOk);
  EXPECT_EQ(n, kPacketSize);
  EXPECT_EQ(report[0], kCommandReport);
  EXPECT_EQ(report[3], kCmdReadDeviceInfo);
  EXPECT_EQ(notices->Read(report, sizeof report, &n, 300), HidIoStatus::kTimeout)
      << "a command answer reached the notification collection";
}

// ---- time limits, Close from another thread ----

TEST_F(KernelCommands, ReadEndsAtItsTimeLimitAndCloseEndsAnEndlessRead) {
  // 199 rather than 200 allows for rounding in the clock conversion; 2000 catches a read that
  // ignored its limit.
  ASSERT_TRUE(Attach("keyboard", sim::kKeyboardVendorId, sim::kKeyboardProductId, 5, 1, 4));
  uint8_t report[64];
  size_t n = 0;
  auto start = Clock::now();
  EXPECT_FALSE(link_.Wired.Read(report, sizeof report, &n, 200));
  const double waited = Ms(Clock::now() - start);
  EXPECT_GE(waited, 199.0);
  EXPECT_LT(waited, 2000.0);

  std::atomic<bool> result{true};
  std::atomic<double> endedAfter{0};
  // Waits with no time limit, so only Close from this thread can end it; the 200 ms sleep makes
  // sure the read is already blocking.
  std::thread reader([&] { result = link_.Wired.Read(report, sizeof report, &n, kInfinite); });
  std::this_thread::sleep_for(milliseconds(200));
  start = Clock::now();
  link_.Wired.Close();  // returns once the reader is out
  endedAfter = Ms(Clock::now() - start);
  reader.join();
  // An ended read must report failure, and the channel must count as closed afterwards.
  EXPECT_FALSE(result);
  EXPECT_LT(endedAfter, 2000.0);
  EXPECT_FALSE(link_.Wired.IsOpen());
}

// ---- hot-plug ----

class Sink : public MessageSink {
 public:
  // Stores the message id, the first parameter as the row, and when the message arrived.
  struct Message {
    uint32_t id;
    uintptr_t row;
    Clock::time_point at;
  };
  // Records under the lock but notifies after releasing it. Returning 1 makes Post report success.
  intptr_t Send(uint32_t m, uintptr_t w, intptr_t) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      messages_.push_back({m, w, Clock::now()});
    }
    changed_.notify_all();
    return 1;
  }
  bool Post(uint32_t m, uintptr_t w, intptr_t l) override { return Send(m, w, l) != 0; }
  // Tasks are dropped without being run.
  bool PostTask(std::function<void()>) override { return true; }
  // The time the `count`th message `id` arrived, waiting up to `limit` for it.
  std::optional<Clock::time_point> WaitFor(uint32_t id, size_t count, milliseconds limit) {
    std::unique_lock<std::mutex> hold(lock_);
    std::optional<Clock::time_point> at;
    changed_.wait_for(hold, limit, [&] {
      size_t seen = 0;
      for (const auto& m : messages_) {
        if (m.id == id && ++seen == count) {
          at = m.at;
          return true;
        }
      }
      return false;
    });
    return at;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Message> messages_;
};

class KernelHotplug : public testing::Test {
 protected:
  // SetUp waits for a first message with this id before a test begins, so the scanner's loop is
  // running by then.
  static constexpr uint32_t kInstance = 0xC123;
  // The scanner runs on its own worker thread until TearDown stops it, waiting at most 5 s.
  void SetUp() override {
    scanner_ = std::make_unique<DeviceScanner>(&backend_, &sink_, kInstance);
    // No safety pass within the test: whatever arrives was brought by udev's notice.
    ScanTiming timing;
    timing.safetyPeriod = std::chrono::minutes(10);
    ASSERT_TRUE(
        worker_.Start([this, timing](const StopEvent& stop) { scanner_->RunLoop(stop, timing); }));
    ASSERT_TRUE(sink_.WaitFor(kInstance, 1, milliseconds(5000)));
  }
  void TearDown() override { worker_.Stop(milliseconds(5000)); }

  HidrawBackend backend_;
  Sink sink_;
  std::unique_ptr<DeviceScanner> scanner_;
  WorkerThread worker_;
};

// Three plug and unplug rounds on one gadget. Each round brings two arrivals and two removals, so
// the waits use 2 * round as the running count.
TEST_F(KernelHotplug, PlugAndUnplugReachTheScannerThroughTheUdevMonitor) {
  GuestDevice keyboard("keyboard", 0);
  ASSERT_TRUE(keyboard.Created());
  std::vector<double> listed, arrivals, removals;
  for (int round = 1; round <= 3; ++round) {
    const auto plugged = Clock::now();
    ASSERT_TRUE(keyboard.Plug());
    // The kernel's and udev's share: until every collection is listed (udev is done with it).
    ASSERT_EQ(WaitForEntries(sim::kKeyboardVendorId, sim::kKeyboardProductId, 5).size(), 5u);
    listed.push_back(Ms(Clock::now() - plugged));
    // Both rows of the keyboard (commands and notifications) arrive.
    auto arrived = sink_.WaitFor(UWM_DEVICE_ARRIVED, 2 * round, milliseconds(15000));
    ASSERT_TRUE(arrived) << "round " << round;
    arrivals.push_back(Ms(*arrived - plugged));
    const auto pulled = Clock::now();
    // Unplug returns only after the nodes have gone. The removal time is taken from the message's
    // own timestamp, so that wait is not counted.
    ASSERT_TRUE(keyboard.Unplug());
    auto removed = sink_.WaitFor(UWM_DEVICE_REMOVED, 2 * round, milliseconds(15000));
    ASSERT_TRUE(removed) << "round " << round;
    removals.push_back(Ms(*removed - pulled));
  }
  for (size_t i = 0; i < arrivals.size(); ++i) {
    std::printf(
        "FIGURE plug -> all nodes listed: %.0f ms, -> arrival handled: %.0f ms; "
        "unplug -> removal handled: %.0f ms\n",
        listed[i], arrivals[i], removals[i]);
  }
}

// Discovery's handlers over the real nodes: the keyboard through its receiver, then its cable
// as well (the switch-over), then the cable out again, then the receiver.
class PlainDevice : public CKestravaUSBDevice {
 public:
  explicit PlainDevice(HidBackend* backend) : CKestravaUSBDevice(backend) {}
  // Stops the device's workers while the derived object is still whole.
  ~PlainDevice() override { StopWorkers(); }
  // Left empty so that no power query goes to the device during discovery.
  void ReadPowerStatus() override {}
};

class RecordingHost : public ui::DiscoveryHost {
 public:
  // Keeps `devices` and `visible` in step, index for index, so entry i's visibility is visible[i].
  explicit RecordingHost(HidBackend* backend) : backend_(backend) {}
  const RuntimeInterfaceTable* table = nullptr;
  // `table` must be set before discovery creates blocks; the test assigns it right after building
  // the scanner.
  CKestravaUSBDevice* CreateDeviceBlock(int primaryRow, int) override {
    devices.push_back(std::make_unique<PlainDevice>(backend_));
    devices.back()->SetInterface(table->Row(primaryRow));
    visible.push_back(false);
    return devices.back().get();
  }
  std::vector<CKestravaUSBDevice*> EntryDevices() const override {
    std::vector<CKestravaUSBDevice*> out;
    for (const auto& d : devices) out.push_back(d.get());
    return out;
  }
  // Linear search by pointer; the visibility calls use it to find an entry's slot.
  size_t IndexOf(const CKestravaUSBDevice* d) const {
    for (size_t i = 0; i < devices.size(); ++i)
      if (devices[i].get() == d) return i;
    return 0;
  }
  bool IsEntryVisible(const CKestravaUSBDevice* d) const override { return visible[IndexOf(d)]; }
  bool AnyEntryVisible() const override {
    return std::find(visible.begin(), visible.end(), true) != visible.end();
  }
  void ShowEntry(CKestravaUSBDevice* d, bool) override { visible[IndexOf(d)] = true; }
  void HideEntry(CKestravaUSBDevice* d) override { visible[IndexOf(d)] = false; }
  void StartConnectTimer(CKestravaUSBDevice*) override {}
  void RestartLinkWatch(CKestravaUSBDevice*, int) override {}
  void SendLinkMessage(int, int) override {}
  void BringForward() override {}

  std::vector<std::unique_ptr<PlainDevice>> devices;
  std::vector<bool> visible;

 private:
  HidBackend* backend_;
};

// Delivers every Send synchronously to discovery on the caller's thread, here the scanner's pass.
// `discovery` must be set before the first pass; posted messages and tasks are dropped.
class DirectSink : public MessageSink {
 public:
  ui::DeviceDiscovery* discovery = nullptr;
  intptr_t Send(uint32_t m, uintptr_t w, intptr_t l) override {
    if (m == UWM_DEVICE_ARRIVED) discovery->OnArrived(w);
    if (m == UWM_DEVICE_REMOVED) discovery->OnRemoved(w);
    if (m == UWM_DEVICE_LINK) discovery->OnLinkChanged(w, l);
    return 0;
  }
  bool Post(uint32_t, uintptr_t, intptr_t) override { return true; }
  bool PostTask(std::function<void()>) override { return true; }
};

// A scan pass after a plug. The program runs a pass at every udev notice and at its safety
// period, so a node that could not be probed yet (its primary row still free) is tried again
// then; this does the same, for up to 3 s. A primary row taken but left unattached would never
// be tried again, and the checks after this still catch that.
void PassUntilPrimaryTaken(DeviceScanner& scanner, uint16_t productId) {
  // A primary row of this product marked present means the node was probed and taken.
  const auto taken = [&] {
    for (size_t i = 0; i < scanner.Table().RowCount(); ++i) {
      const SupportedInterface& r = scanner.Table().Row(static_cast<int>(i));
      if (r.ProductId == productId && r.Role == kRolePrimary && r.Present) return true;
    }
    return false;
  };
  // One pass always runs. Further passes follow at 100 ms intervals for up to 3 s while no primary
  // row is taken, and `extra` counts them for the printed figure.
  scanner.RunPass();
  int extra = 0;
  for (const auto end = Clock::now() + milliseconds(3000); !taken() && Clock::now() < end;
       ++extra) {
    std::this_thread::sleep_for(milliseconds(100));
    scanner.RunPass();
  }
  if (extra > 0)
    std::printf("FIGURE primary node of %04x probed after %d more passes\n", productId, extra);
}

// PreCreate must yield exactly two blocks, and the test treats the second as the keyboard that
// moves between receiver and cable.
TEST(KernelDiscovery, KeyboardMovesBetweenItsReceiverAndItsCableOnRealNodes) {
  HidrawBackend backend;
  RecordingHost host(&backend);
  DirectSink sink;
  DeviceScanner scanner(&backend, &sink, 0xC001);
  DeviceFamilies families;
  host.table = &scanner.Table();
  ui::DeviceDiscovery discovery(host, scanner.Table(), families);
  // Discovery's waits return at once, so each pass finishes without pausing.
  discovery.SetSleeper([](milliseconds) {});
  sink.discovery = &discovery;
  discovery.PreCreate();
  ASSERT_EQ(host.devices.size(), 2u);
  PlainDevice& kb = *host.devices[1];

  // Receiver and cable use controllers 0 and 1 so that both gadgets can be plugged at the same
  // time.
  GuestDevice receiver("keyboard-receiver", 0);
  GuestDevice cable("keyboard", 1);
  ASSERT_TRUE(receiver.Created() && cable.Created());
  ASSERT_TRUE(receiver.Plug());
  ASSERT_EQ(WaitForEntries(sim::kKeyboardVendorId, sim::kReceiverProductId, 5).size(), 5u);
  PassUntilPrimaryTaken(scanner, sim::kReceiverProductId);
  EXPECT_TRUE(kb.IsWireless());
  EXPECT_TRUE(kb.Link.Receiver.IsOpen());
  EXPECT_TRUE(kb.NotifyLink.Receiver.IsOpen());
  EXPECT_TRUE(kb.NotificationThreadRunning(NotifyChannel::kReceiver));

  ASSERT_TRUE(cable.Plug());
  ASSERT_EQ(WaitForEntries(sim::kKeyboardVendorId, sim::kKeyboardProductId, 5).size(), 5u);
  PassUntilPrimaryTaken(scanner, sim::kKeyboardProductId);
  EXPECT_FALSE(kb.IsWireless());
  EXPECT_TRUE(kb.Link.Wired.IsOpen());
  EXPECT_TRUE(kb.NotifyLink.Wired.IsOpen());
  uint8_t info[kDeviceInfoSize] = {};
  EXPECT_EQ(kb.Link.ReadDeviceInfo(info), kResultSuccess) << "through the cable";

  // After the cable goes, one pass must move the keyboard back to the receiver and stop its wired
  // notification thread.
  ASSERT_TRUE(cable.Unplug());
  ASSERT_TRUE(WaitForEntries(sim::kKeyboardVendorId, sim::kKeyboardProductId, 0).empty());
  scanner.RunPass();
  EXPECT_TRUE(kb.IsWireless());
  EXPECT_TRUE(kb.Link.Receiver.IsOpen());
  EXPECT_FALSE(kb.NotifyLink.Wired.IsOpen());
  EXPECT_FALSE(kb.NotificationThreadRunning(NotifyChannel::kWired));
  EXPECT_EQ(kb.Link.ReadDeviceInfo(info), kResultSuccess) << "back on the receiver";

  // Once the receiver is gone as well, a pass must leave the link closed on both channels.
  ASSERT_TRUE(receiver.Unplug());
  ASSERT_TRUE(WaitForEntries(sim::kKeyboardVendorId, sim::kReceiverProductId, 0).empty());
  scanner.RunPass();
  EXPECT_FALSE(kb.Link.Open);
  EXPECT_FALSE(kb.Link.Receiver.IsOpen());
  EXPECT_FALSE(kb.NotifyLink.Receiver.IsOpen());
}

// The hidraw node numbers (and /dev names) a device's collections have now.
std::vector<std::string> NodesOf(const std::string& path) {
  // Splits the path into the device's identity and collection, then lists the names starting with
  // "hidraw" in that identity's hidraw directory. A path that does not parse, or a directory that
  // is not there, gives an empty list.
  std::string identity;
  uint16_t collection = 0;
  std::vector<std::string> nodes;
  if (!ParseHidrawPath(path, &identity, &collection)) return nodes;
  DIR* dir = ::opendir((identity + "/hidraw").c_str());
  if (dir == nullptr) return nodes;
  while (dirent* d = ::readdir(dir))
    if (std::strncmp(d->d_name, "hidraw", 6) == 0) nodes.push_back(d->d_name);
  ::closedir(dir);
  return nodes;
}

// The guest unbinds on the 4th command report without answering it. The upload must fail within 5
// s, and after a fresh plug the old path must name nothing while the new one works.
TEST_F(KernelCommands, UnplugDuringAnUploadFailsCleanlyAndTheNextPlugWorks) {
  ASSERT_TRUE(Attach("keyboard", sim::kKeyboardVendorId, sim::kKeyboardProductId, 5, 1, 4));
  const std::string oldPath = path_;
  const auto oldNodes = NodesOf(oldPath);
  ASSERT_FALSE(oldNodes.empty());
  ASSERT_EQ(device_->Do("cut-after 4"), "armed");
  const auto keyMap = Pattern(link_.DataSize, 0x5A);
  const auto start = Clock::now();
  const TransactionResult result =
      Bracketed(link_, [&] { return link_.WriteKeyMap(0, keyMap.data()); });
  const double took = Ms(Clock::now() - start);
  EXPECT_NE(result, kResultSuccess);
  EXPECT_LT(took, 5000.0) << "the failed upload hung";
  std::printf("FIGURE upload cut by an unplug failed (%d) after %.0f ms\n", result, took);

  HidrawBackend raw;
  // Waits up to 200 × 10 ms = 2 s for the old node to vanish before closing the link.
  for (int i = 0; i < 200 && raw.IsPresent(oldPath); ++i)
    std::this_thread::sleep_for(milliseconds(10));
  EXPECT_FALSE(raw.IsPresent(oldPath));
  link_.Wired.Close();

  // Plugged again: the kernel hands out the same node numbers, yet the old path names nothing.
  ASSERT_TRUE(device_->Plug());
  entries_ = WaitForEntries(sim::kKeyboardVendorId, sim::kKeyboardProductId, 5);
  const HidInterfaceEntry* e = FindEntry(entries_, 1, 4);
  ASSERT_NE(e, nullptr);
  EXPECT_NE(e->path, oldPath);
  // Only meaningful if the kernel reused the same node names; otherwise the check on the old path
  // proves nothing.
  EXPECT_EQ(NodesOf(e->path), oldNodes) << "the node numbers were not reused: nothing shown";
  EXPECT_FALSE(raw.IsPresent(oldPath));
  EXPECT_EQ(raw.Open(oldPath, HidOpenFlags{}), nullptr) << "the old path opened the new device";
  EXPECT_TRUE(raw.IsPresent(e->path));
  ASSERT_TRUE(link_.Wired.Open(e->path, true, true, true, false));
  uint8_t info[kDeviceInfoSize] = {};
  EXPECT_EQ(link_.ReadDeviceInfo(info), kResultSuccess);
}

// ---- the device rules in udev ----

bool NodeHasTag(const std::string& node, const char* tag) {
  // Finds the node's device number with stat and looks up the udev device for it as a character
  // device. Any failure along the way gives false, so a missing node counts as untagged.
  udev* u = udev_new();
  struct stat st {};
  bool has = false;
  if (u && ::stat(node.c_str(), &st) == 0) {
    udev_device* d = udev_device_new_from_devnum(u, 'c', st.st_rdev);
    if (d) {
      has = udev_device_has_tag(d, tag) > 0;
      udev_device_unref(d);
    }
  }
  if (u) udev_unref(u);
  return has;
}

// Keyboard on controller 0, foreign on controller 1. Every node of the keyboard must carry the
// uaccess tag, and no node of the foreign device may.
TEST(KernelUdevRules, SupportedNodesAreTaggedForTheSeatAndOthersAreLeftAlone) {
  GuestDevice keyboard("keyboard", 0);
  GuestDevice foreign("foreign", 1);
  ASSERT_TRUE(keyboard.Created() && foreign.Created());
  ASSERT_TRUE(keyboard.Plug());
  ASSERT_TRUE(foreign.Plug());
  const auto ours = WaitForEntries(sim::kKeyboardVendorId, sim::kKeyboardProductId, 5);
  const auto theirs = WaitForEntries(0x1209, 0x0001, 1);
  ASSERT_EQ(ours.size(), 5u);
  ASSERT_EQ(theirs.size(), 1u);
  // `supported` comes from which list is being walked, compared by address.
  for (const auto* entries : {&ours, &theirs}) {
    const bool supported = entries == &ours;
    for (const HidInterfaceEntry& entry : *entries) {
      for (const std::string& node : NodesOf(entry.path)) {
        EXPECT_EQ(NodeHasTag("/dev/" + node, "uaccess"), supported) << node;
      }
    }
  }
}

// The access check that tells the user a device needs the rules runs on every hot-plug notice.
// A device's later interfaces are still being set up by udev then (no tag, no access yet): they
// must not be taken for refused ones.
TEST(KernelUdevRules, NodesStillBeingSetUpAreNotReportedDenied) {
  // As a user's session sees it: a supported node opens once udev has tagged it.
  const auto sessionAccess = [](const std::string& node) {
    // Stands in for a session's check: a missing node is gone, a tagged one counts as openable, an
    // untagged one as denied.
    if (::access(node.c_str(), F_OK) != 0) return NodeAccess::kGone;
    return NodeHasTag(node, "uaccess") ? NodeAccess::kOpenable : NodeAccess::kDenied;
  };
  GuestDevice keyboard("keyboard", 0);
  ASSERT_TRUE(keyboard.Created());
  ASSERT_TRUE(keyboard.Plug());
  const auto end = Clock::now() + milliseconds(15000);
  int looks = 0;
  // Looks again and again until all five collections are listed, failing at the first denial.
  // Ending after a single look means setup had already finished, so nothing was shown.
  while (Clock::now() < end) {
    const auto denied = FindDeniedSupportedNodes(sessionAccess);
    ++looks;
    if (!denied.empty()) {
      ADD_FAILURE() << denied.front().devnode << " reported denied while udev set it up (look "
                    << looks << ")";
      break;
    }
    if (EntriesOf(sim::kKeyboardVendorId, sim::kKeyboardProductId).size() == 5) break;
  }
  EXPECT_GT(looks, 1) << "the device was set up before the first look: nothing shown";
}

}  // namespace
}  // namespace qv
