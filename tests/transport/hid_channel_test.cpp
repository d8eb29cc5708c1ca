/*
 * Tests HidChannel against the simulated backend. The tests cover enumerating a plugged keyboard's
 * collections and matching them to catalogue rows, the identity and caps reported on open, refusal
 * of bad paths, read timeouts and cancellation by Close from another thread, routing of input
 * reports by report id, whole-report writes delivered after a device delay, and a new path after
 * unplug and replug. Each test plugs the fixture's keyboard into backend_ first, because
 * enumeration and Open only see what the backend currently lists. The CommandLink tests at the end
 * check the data size limit and how SetMode picks the active channel and chunk size.
 */
#include "transport/hid_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sim/sim_keyboard.h"
#include "transport/catalogue.h"
#include "transport/command_link.h"
#include "transport/command_packet.h"

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class ChannelTest : public testing::Test {
 protected:
  // A fresh keyboard for each test keeps a report delay or recorded packets from one test out of
  // the next.
  void SetUp() override { keyboard_ = std::make_shared<sim::SimKeyboard>(); }

  // Enumerates with a throwaway channel and returns the first entry matching both numbers. When
  // nothing matches it returns an empty string, so a following Open fails as an assertion instead
  // of reading a stale path.
  std::string PathOf(uint16_t interfaceNumber, uint16_t collection) {
    HidChannel lister(&backend_);
    EXPECT_TRUE(lister.Enumerate());
    for (const auto& e : lister.Entries()) {
      if (e.interfaceNumber == interfaceNumber && e.collectionNumber == collection) return e.path;
    }
    return {};
  }

  // Every channel a test creates holds a pointer to backend_, so the backend has to outlive those
  // channels.
  sim::SimBackend backend_;
  std::shared_ptr<sim::SimKeyboard> keyboard_;
};

TEST_F(ChannelTest, SimulatedKeyboardIsEnumeratedAndMatchedToRowsZeroAndOne) {
  backend_.Plug(keyboard_);
  HidChannel lister(&backend_);
  ASSERT_TRUE(lister.Enumerate());
  // Interface 0 has one collection (number 0); interface 1 has four (numbers 1..4).
  ASSERT_EQ(lister.PathCount(), 5u);

  // These steps run discovery by hand. Ids parsed from the path pass the pre-filter first. A probe
  // opened on the path then supplies the real vendor and product ids and the usage page and usage.
  // The catalogue lookup sees all of these.
  RuntimeInterfaceTable table;
  std::vector<int> rows;
  while (auto path = lister.NextPath()) {
    InterfaceCandidate c;
    c.path = *path;
    c.ids = ParseDevicePath(c.path);
    if (!table.PassesPreFilter(c.ids)) continue;
    HidChannel probe(&backend_);
    ASSERT_TRUE(probe.Open(c.path, true, false, true, false));
    c.ids.vendorId = probe.VendorId();
    c.ids.productId = probe.ProductId();
    c.usagePage = probe.Caps().UsagePage;
    c.usage = probe.Caps().Usage;
    if (auto row = table.FindInterfaceRow(c)) rows.push_back(*row);
  }
  // NextPath walks the enumerated list once; after the fifth path it keeps returning nothing.
  EXPECT_FALSE(lister.NextPath().has_value());
  // Sorted because the test does not depend on enumeration order.
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<int>{0, 1}));
}

TEST_F(ChannelTest, OpenReportsIdentityAndLayout) {
  backend_.Plug(keyboard_);
  HidChannel ch(&backend_);
  ASSERT_TRUE(ch.Open(PathOf(1, 4), true, true, true, false));
  EXPECT_EQ(ch.VendorId(), 0x320F);
  EXPECT_EQ(ch.ProductId(), 0x5080);
  EXPECT_EQ(ch.VersionNumber(), sim::kKeyboardVersion);
  HidCaps caps = ch.Caps();
  EXPECT_EQ(caps.UsagePage, 0xFF1C);
  EXPECT_EQ(caps.Usage, 0x92);
  EXPECT_EQ(caps.InputReportByteLength, 64);
  EXPECT_EQ(caps.OutputReportByteLength, 64);
  // Close clears the identity to zero, but Reopen still uses the path remembered from Open.
  ch.Close();
  EXPECT_FALSE(ch.IsOpen());
  EXPECT_EQ(ch.VendorId(), 0);
  EXPECT_TRUE(ch.Reopen());
  EXPECT_EQ(ch.VendorId(), 0x320F);
}

TEST_F(ChannelTest, OpenRefusesUnknownAndOverlongPaths) {
  backend_.Plug(keyboard_);
  HidChannel ch(&backend_);
  // Collection 9 is not among the five the keyboard exposes.
  EXPECT_FALSE(ch.Open("sim#vid_320f&pid_5080&mi_01&col09#1", true, true, true, false));
  // A valid prefix does not help: the 300 extra characters alone make the path refused.
  std::string longPath = PathOf(1, 4) + std::string(300, '0');
  EXPECT_FALSE(ch.Open(longPath, true, true, true, false));
  EXPECT_FALSE(ch.IsOpen());
  // Seeded with a nonzero value to show that a failed Read resets the count to 0.
  size_t moved = 7;
  uint8_t buf[64] = {};
  EXPECT_FALSE(ch.Read(buf, sizeof buf, &moved, 10));
  EXPECT_EQ(moved, 0u);
}

TEST_F(ChannelTest, ReadTimesOutOnTime) {
  backend_.Plug(keyboard_);
  HidChannel ch(&backend_);
  ASSERT_TRUE(ch.Open(PathOf(1, 4), true, true, true, false));
  uint8_t buf[64];
  auto start = Clock::now();
  // A null count pointer is accepted. The 95 ms to 2000 ms window catches an early return while
  // leaving room for scheduler delay.
  EXPECT_FALSE(ch.Read(buf, sizeof buf, nullptr, 100));
  auto took = Clock::now() - start;
  EXPECT_GE(took, milliseconds(95));
  EXPECT_LT(took, milliseconds(2000));
  EXPECT_FALSE(ch.ReadPending());
}

TEST_F(ChannelTest, InfiniteReadEndsAtOnceWhenClosedFromAnotherThread) {
  backend_.Plug(keyboard_);
  HidChannel ch(&backend_);
  ASSERT_TRUE(ch.Open(PathOf(1, 3), true, true, true, false));
  std::atomic<bool> returned{false};
  std::atomic<bool> result{true};
  Clock::time_point endedAt;
  std::thread reader([&] {
    uint8_t buf[64];
    result = ch.Read(buf, sizeof buf, nullptr, kInfinite);
    endedAt = Clock::now();
    returned = true;
  });
  while (!ch.ReadPending()) std::this_thread::sleep_for(milliseconds(1));
  // Nothing is sent for 20 ms, which shows that an infinite read does not end on its own.
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_FALSE(returned);
  auto closeAt = Clock::now();
  ch.Close();  // returns only after the reader has left the interface
  EXPECT_FALSE(ch.ReadPending());
  reader.join();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(result);
  EXPECT_LT(endedAt - closeAt, milliseconds(200));
  EXPECT_FALSE(ch.IsOpen());
}

TEST_F(ChannelTest, ReportsReachOnlyTheCollectionThatOwnsTheirId) {
  backend_.Plug(keyboard_);
  HidChannel commands(&backend_), notices(&backend_);
  ASSERT_TRUE(commands.Open(PathOf(1, 4), true, true, true, false));
  ASSERT_TRUE(notices.Open(PathOf(1, 3), true, true, true, false));
  // SendNotification returns 1 here.
  EXPECT_EQ(keyboard_->SendNotification(0x0507), 1);

  uint8_t buf[64] = {};
  size_t moved = 0;
  // The command collection receives nothing within 30 ms, since the report's id belongs to the
  // other collection.
  EXPECT_FALSE(commands.Read(buf, sizeof buf, &moved, 30));
  ASSERT_TRUE(notices.Read(buf, sizeof buf, &moved, 1000));
  // Three bytes arrive: the report id, then bytes that decode to usage 0x0507.
  EXPECT_EQ(moved, 3u);
  EXPECT_EQ(buf[0], sim::kConsumerReportId);

  std::vector<HidInputItem> items;
  ASSERT_TRUE(notices.ParseInputReport(buf, moved, &items));
  ASSERT_FALSE(items.empty());
  ASSERT_TRUE(items[0].isButton);
  ASSERT_FALSE(items[0].usages.empty());
  EXPECT_EQ(items[0].usages[0], 0x0507);
  // A report of another collection is not this interface's to decode.
  const uint8_t command[3] = {sim::kCommandReportId, 1, 2};
  EXPECT_FALSE(notices.ParseInputReport(command, sizeof command, &items));
}

TEST_F(ChannelTest, WriteTakesWholeOutputReportsOnly) {
  backend_.Plug(keyboard_);
  // A zero delay lets the full-size write complete at once.
  keyboard_->SetReportDelay(std::chrono::microseconds(0));
  HidChannel ch(&backend_);
  ASSERT_TRUE(ch.Open(PathOf(1, 4), true, true, true, false));
  uint8_t report[64] = {sim::kCommandReportId};
  size_t moved = 0;
  EXPECT_TRUE(ch.Write(report, sizeof report, &moved, 1000));
  EXPECT_EQ(moved, 64u);
  // Ten bytes of a 64-byte output report are refused, and the moved count drops to 0.
  EXPECT_FALSE(ch.Write(report, 10, &moved, 1000));
  EXPECT_EQ(moved, 0u);
  report[0] = sim::kConsumerReportId;  // not an output report of this collection
  EXPECT_FALSE(ch.Write(report, sizeof report, &moved, 1000));
}

TEST_F(ChannelTest, WriteHandsTheReportOverAndTheAnswerComesAfterTheDelay) {
  backend_.Plug(keyboard_);
  keyboard_->SetReportDelay(milliseconds(60));
  HidChannel ch(&backend_);
  ASSERT_TRUE(ch.Open(PathOf(1, 4), true, true, true, false));
  const CommandPacket request = BuildRequest(kCmdReadDeviceInfo, 8, 0);
  const auto written = Clock::now();
  ASSERT_TRUE(ch.Write(request.data(), kPacketSize, nullptr, 1000));
  // Handed over: the writer does not wait for the device (nor do its answers run on it).
  EXPECT_LT(Clock::now() - written, milliseconds(40));
  uint8_t answer[64] = {};
  ASSERT_TRUE(ch.Read(answer, sizeof answer, nullptr, 1000));
  EXPECT_GE(Clock::now() - written, milliseconds(60));
  // Byte 3 of the answer carries the command it answers.
  EXPECT_EQ(answer[3], kCmdReadDeviceInfo);

  // A device slower than the write's limit: the write times out and the report is lost.
  keyboard_->SetReportDelay(milliseconds(200));
  // The 20 ms limit is shorter than the 200 ms delay.
  EXPECT_FALSE(ch.Write(request.data(), kPacketSize, nullptr, 20));
  // Waiting 300 ms, longer than the delay, shows the report was dropped rather than just late.
  EXPECT_FALSE(ch.Read(answer, sizeof answer, nullptr, 300));
  // A report whose handle is closed before its delay ends never reaches the device.
  keyboard_->Firmware().ClearPackets();
  ASSERT_TRUE(ch.Write(request.data(), kPacketSize, nullptr, 1000));
  ch.Close();
  // 300 ms exceeds the 200 ms delay that is still set, so the report would have arrived by now if
  // closing had not discarded it.
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_TRUE(keyboard_->Firmware().Packets().empty());
}

TEST_F(ChannelTest, UnplugFailsTransfersAndReplugGivesANewPath) {
  backend_.Plug(keyboard_);
  std::string before = PathOf(1, 4);
  HidChannel ch(&backend_);
  ASSERT_TRUE(ch.Open(before, true, true, true, false));
  EXPECT_TRUE(backend_.IsPresent(before));

  std::thread puller([&] {
    std::this_thread::sleep_for(milliseconds(20));
    backend_.Unplug(keyboard_);
  });
  uint8_t buf[64];
  // Read fails once the puller unplugs the keyboard after about 20 ms; the 5000 ms limit is only a
  // backstop.
  EXPECT_FALSE(ch.Read(buf, sizeof buf, nullptr, 5000));
  puller.join();
  EXPECT_FALSE(backend_.IsPresent(before));
  // The remembered path no longer exists, so Reopen fails.
  EXPECT_FALSE(ch.Reopen());

  backend_.Plug(keyboard_);
  std::string after = PathOf(1, 4);
  EXPECT_NE(after, before);
  EXPECT_FALSE(backend_.IsPresent(before));
  EXPECT_TRUE(backend_.IsPresent(after));
}

TEST(CommandLinkTest, DataSizeAboveTheLimitIsRefused) {
  CommandLink link;
  EXPECT_EQ(link.DataSize, 512);
  // 0x56 * 3 is 258, within the limit.
  EXPECT_TRUE(link.SetDataSize(0x56 * 3));
  // 513 is refused, and DataSize keeps the 258 set before it; 512 itself is accepted below, so the
  // limit is inclusive.
  EXPECT_FALSE(link.SetDataSize(513));
  EXPECT_EQ(link.DataSize, 0x56 * 3);
  EXPECT_TRUE(link.SetDataSize(512));
  EXPECT_EQ(link.DataSize, 512);
}

TEST(CommandLinkTest, ModeTwoThenOneReturnsToTheCable) {
  CommandLink link;
  EXPECT_EQ(link.ChunkSize, 24);
  EXPECT_FALSE(link.WirelessMode);
  link.SetMode(kModeWireless);
  EXPECT_TRUE(link.WirelessMode);
  // Switching to wireless leaves the chunk at 24, while the wired mode below sets 56.
  EXPECT_EQ(link.ChunkSize, 24);
  EXPECT_EQ(&link.Active(), &link.Receiver);
  link.SetMode(kModeWired);
  EXPECT_FALSE(link.WirelessMode);
  EXPECT_EQ(link.ChunkSize, 56);
  EXPECT_EQ(&link.Active(), &link.Wired);
  link.SetMode(0);  // anything but 2 is the cable
  EXPECT_FALSE(link.WirelessMode);
}

}  // namespace
}  // namespace qv
