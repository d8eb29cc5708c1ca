// The simulated mouse as the program meets it: found by the catalogue on its cable and its
// receiver, answering the mouse's commands from its memory through a command link, reporting
// its power status in the layout the program decodes, losing its link through the receiver, and
// taking the same injected faults as the keyboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "devices/power_report.h"
#include "keys/mouse_key_table.h"
#include "sim/sim_mouse.h"
#include "transport/catalogue.h"
#include "transport/command_link.h"
#include "transport/notification_code.h"

namespace qv {
namespace {

// cable_ and receiver_ share one firmware_, so memory written through one port is read through the
// other, and the firmware's events reach whichever ports are plugged.
class SimMouseTest : public testing::Test {
 protected:
  // Filters by product id as well, because the cable and the receiver can be plugged at the same
  // time. The interface is always 1.
  std::string PathOf(uint16_t productId, uint16_t collection) {
    HidChannel lister(&backend_);
    EXPECT_TRUE(lister.Enumerate());
    for (const auto& e : lister.Entries()) {
      if (e.productId == productId && e.interfaceNumber == 1 && e.collectionNumber == collection)
        return e.path;
    }
    return {};
  }

  // Opens `link` on the port's command collection as discovery does.
  void Connect(CommandLink& link, const std::shared_ptr<sim::SimMouse>& port) {
    // Plugs only when needed, so two links can be connected to ports already plugged without
    // plugging one twice.
    if (!backend_.IsPlugged(port)) backend_.Plug(port);
    const bool wireless = port->Path() == sim::SimPath::kReceiver;
    HidChannel& channel = wireless ? link.Receiver : link.Wired;
    ASSERT_TRUE(channel.Open(PathOf(port->ProductId(), 4), true, true, true, false));
    // SetMode makes the channel just opened the active one and sets the matching chunk size (56
    // wired, 24 wireless, per the CommandLink tests).
    link.SetMode(wireless ? kModeWireless : kModeWired);
    link.Open = true;
  }

  // The catalogue rows the plugged interfaces match, sorted.
  std::vector<int> MatchedRows() {
    HidChannel lister(&backend_);
    EXPECT_TRUE(lister.Enumerate());
    RuntimeInterfaceTable table;
    std::vector<int> rows;
    while (auto path = lister.NextPath()) {
      InterfaceCandidate c;
      c.path = *path;
      c.ids = ParseDevicePath(c.path);
      if (!table.PassesPreFilter(c.ids)) continue;
      HidChannel probe(&backend_);
      EXPECT_TRUE(probe.Open(c.path, true, false, true, false));
      c.ids.vendorId = probe.VendorId();
      c.ids.productId = probe.ProductId();
      c.usagePage = probe.Caps().UsagePage;
      c.usage = probe.Caps().Usage;
      if (auto row = table.FindInterfaceRow(c)) rows.push_back(*row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  sim::SimBackend backend_;
  std::shared_ptr<sim::MouseFirmware> firmware_ = std::make_shared<sim::MouseFirmware>();
  std::shared_ptr<sim::SimMouse> cable_ =
      std::make_shared<sim::SimMouse>(firmware_, sim::kMouseProductId);
  std::shared_ptr<sim::SimMouse> receiver_ =
      std::make_shared<sim::SimMouse>(firmware_, sim::kMouseReceiverProductId);
};

TEST_F(SimMouseTest, CableAndReceiverMatchTheMouseRows) {
  backend_.Plug(cable_);
  EXPECT_EQ(MatchedRows(), (std::vector<int>{4, 5}));
  // The cable is unplugged first, so the second set of rows comes from the receiver alone.
  backend_.Unplug(cable_);
  backend_.Plug(receiver_);
  EXPECT_EQ(MatchedRows(), (std::vector<int>{6, 7}));
}

TEST_F(SimMouseTest, DeviceInformationCarriesKeyCountMacroMemoryAndDpiConversion) {
  CommandLink link(&backend_);
  Connect(link, cable_);
  std::array<uint8_t, kDeviceInfoSize> info{};
  ASSERT_EQ(link.ReadDeviceInfo(info.data(), info.size()), kResultSuccess);
  EXPECT_EQ(info[5], sim::kMouseFactoryKeyPositions);
  EXPECT_EQ(info[6], sim::kMouseMacroUnits);
  // Sensor 0x3325, 100 DPI a step, slider positions up to 63, lowest 200 DPI; little-endian.
  EXPECT_EQ((std::vector<uint8_t>(info.begin() + 9, info.begin() + 16)),
            (std::vector<uint8_t>{0x25, 0x33, 100, 63, 0, 200, 0}));
}

TEST_F(SimMouseTest, KeyMapHoldsEveryLogicalKeyOnceAndNotInLogicalOrder) {
  CommandLink link(&backend_);
  Connect(link, cable_);
  // Three bytes per key position; the ASSERT fails if that product exceeds the link's 512-byte
  // limit.
  ASSERT_TRUE(link.SetDataSize(sim::kMouseFactoryKeyPositions * 3));
  std::vector<uint8_t> map(sim::kMouseFactoryKeyPositions * 3);
  ASSERT_EQ(link.ReadKeyMap(map.data()), kResultSuccess);
  const sim::MouseTables t = firmware_->Tables();
  bool identity = true;
  // For each logical key, the three bytes at its physical position must equal that key's function
  // from the mouse key table. identity stays true only if every key sits at its own index.
  for (size_t key = 0; key < kMouseKeyCount; ++key) {
    const auto p = t.PositionOfLogicalKey(static_cast<int>(key));
    ASSERT_TRUE(p.has_value()) << key;
    const KeyFunction f = MouseKeyTable()[key].function;
    EXPECT_EQ((std::array<uint8_t, 3>{map[3 * *p], map[3 * *p + 1], map[3 * *p + 2]}),
              (std::array<uint8_t, 3>{f.kind, f.first, f.second}));
    identity = identity && *p == key;
  }
  EXPECT_FALSE(identity) << "a host taking key j for position j must be caught";
}

TEST_F(SimMouseTest, SettingsSlotsAre128BytesApartAndTheActiveSlotIsByteZero) {
  CommandLink link(&backend_);
  Connect(link, cable_);
  firmware_->Edit([](sim::MouseTables& t) {
    // Byte 0 selects the active slot. Slot 2's record starts at 2 * 128 = 256, so its byte 12 is
    // settings[268], and the read below at 128 * 2 returns it as record[12].
    t.settings[0] = 2;
    t.settings[2 * 128 + 12] = 3;  // active DPI stage of slot 2
  });
  uint8_t slot = 0;
  ASSERT_EQ(link.ReadSettings(0, &slot, 1), kResultSuccess);
  ASSERT_EQ(slot, 2);
  std::array<uint8_t, sim::kMouseSettingsReadSize> record{};
  ASSERT_EQ(link.ReadSettings(128 * slot, record.data(), record.size()), kResultSuccess);
  EXPECT_EQ(record[12], 3);

  // written[0] is zero, so this write also sets the active slot byte back to 0; only byte 1 is
  // checked.
  std::array<uint8_t, 66> written{};
  written[1] = 7;
  ASSERT_EQ(link.WriteSettings(0, written.data(), written.size()), kResultSuccess);
  EXPECT_EQ(firmware_->Tables().settings[1], 7);
  // Beyond the area: refused.
  EXPECT_EQ(link.ReadSettings(4 * 128, record.data(), record.size()), kResultStatusFE);
}

TEST_F(SimMouseTest, MacroAndRecoilImagesLandInTheirOwnMemories) {
  CommandLink link(&backend_);
  Connect(link, receiver_);  // 24-byte chunks for the macros; recoil goes in 56 whatever
  std::vector<uint8_t> macro(100);
  macro[0] = 0xAA;
  macro[1] = 0x55;
  // The firmware's StoredMacroCount reads this image back as 2.
  macro[4] = 2;
  ASSERT_EQ(link.WriteMacros(macro.data(), macro.size()), kResultSuccess);
  std::vector<uint8_t> recoil(2920);
  // i * 7 wrapped to a byte makes neighbouring bytes differ by 7, so a misplaced or repeated chunk
  // breaks the equality check.
  for (size_t i = 0; i < recoil.size(); ++i) recoil[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(link.WriteRecoilData(recoil.data(), recoil.size()), kResultSuccess);
  const sim::MouseTables t = firmware_->Tables();
  EXPECT_EQ(t.StoredMacroCount(), 2);
  EXPECT_TRUE(std::equal(recoil.begin(), recoil.end(), t.recoil.begin()));
  // A macro image larger than the memory is refused at the chunk that runs past it.
  std::vector<uint8_t> big(sim::kMouseMacroUnits * 128 + 1);
  EXPECT_EQ(link.WriteMacros(big.data(), big.size()), kResultStatusFE);
}

TEST_F(SimMouseTest, PowerStatusDecodesToTheBatteryLevelTheMouseReports) {
  CommandLink link(&backend_);
  Connect(link, receiver_);
  struct Case {
    uint8_t level, charging;
  };
  // The first case sets nothing, which checks the factory battery level; the others set both level
  // and charging first.
  for (const Case c : {Case{sim::kMouseFactoryBattery, 0}, Case{37, 1}, Case{100, 2}}) {
    if (c.level != sim::kMouseFactoryBattery) firmware_->SetBattery(c.level, c.charging);
    std::array<uint8_t, kPowerStatusSize> status{};
    ASSERT_EQ(link.ReadStatus(0, status.data(), status.size()), kResultSuccess);
    const PowerReport r = DecodePowerReport(status.data(), status.size());
    EXPECT_EQ(r.level, c.level);
    EXPECT_EQ(r.charging, c.charging);
  }
}

TEST_F(SimMouseTest, OutOfReachTheReceiverAnswersForTheMouseAndTheCableIsUnaffected) {
  CommandLink wireless(&backend_);
  CommandLink wired(&backend_);
  Connect(wireless, receiver_);
  Connect(wired, cable_);
  EXPECT_TRUE(wireless.QueryLink());
  firmware_->SetInReach(false);
  // Out of reach, the receiver reports the link down, and commands through it return
  // kResultUnreachable, while the cable link to the same firmware still succeeds.
  EXPECT_FALSE(wireless.QueryLink());
  std::array<uint8_t, kDeviceInfoSize> info{};
  EXPECT_EQ(wireless.ReadDeviceInfo(info.data(), info.size()), kResultUnreachable);
  EXPECT_EQ(wired.ReadDeviceInfo(info.data(), info.size()), kResultSuccess);
  firmware_->SetInReach(true);
  EXPECT_EQ(wireless.ReadDeviceInfo(info.data(), info.size()), kResultSuccess);
}

TEST_F(SimMouseTest, NotificationsGoThroughEveryPortThatReachesTheHost) {
  backend_.Plug(cable_);
  backend_.Plug(receiver_);
  HidChannel onCable(&backend_);
  HidChannel onReceiver(&backend_);
  ASSERT_TRUE(onCable.Open(PathOf(sim::kMouseProductId, 3), true, false, true, false));
  ASSERT_TRUE(onReceiver.Open(PathOf(sim::kMouseReceiverProductId, 3), true, false, true, false));
  // Returns the code built from bytes 1 and 2, low byte first, or -1 when the read fails or fewer
  // than three bytes arrive.
  auto codeOf = [](HidChannel& channel) -> int {
    uint8_t report[64] = {};
    size_t n = 0;
    if (!channel.Read(report, sizeof report, &n, 1000)) return -1;
    return n >= 3 ? report[1] | (report[2] << 8) : -1;
  };
  firmware_->Click();
  EXPECT_EQ(codeOf(onCable), kNotifyClick);
  EXPECT_EQ(codeOf(onReceiver), kNotifyClick);

  firmware_->SetInReach(false);
  // The cable still carries the slot change, but the receiver, out of reach, does not. The
  // firmware records slot 1 in settings[0] either way.
  firmware_->SelectSlot(1);
  EXPECT_EQ(codeOf(onCable), SlotChangedCode(1));
  uint8_t report[64];
  size_t n = 0;
  EXPECT_FALSE(onReceiver.Read(report, sizeof report, &n, 50)) << "the receiver lost the mouse";
  EXPECT_EQ(firmware_->Tables().settings[0], 1);
}

// The faults are the shared firmware's; they reach the host through the mouse too.
TEST_F(SimMouseTest, InjectedFaultsReachTheHostAsTheirResults) {
  CommandLink link(&backend_);
  Connect(link, cable_);
  std::array<uint8_t, kDeviceInfoSize> info{};
  // Error status on the first device-information request becomes kResultStatusFF.
  firmware_->FailPacket(kCmdReadDeviceInfo, 1, kStatusError);
  EXPECT_EQ(link.ReadDeviceInfo(info.data(), info.size()), kResultStatusFF);
  // The 2 targets the second BeginUpdate only. The calls below show it: the first succeeds, the
  // second returns kResultStatusFE, and the third succeeds again.
  firmware_->FailPacket(kCmdBeginUpdate, 2, kStatusRejected);
  EXPECT_EQ(link.BeginUpdate(), kResultSuccess);
  EXPECT_EQ(link.BeginUpdate(), kResultStatusFE);
  EXPECT_EQ(link.BeginUpdate(), kResultSuccess);
  // Commands only the keyboard knows are refused.
  std::vector<uint8_t> led(512);
  EXPECT_EQ(link.ReadLedTable(led.data()), kResultStatusFF);
}

}  // namespace
}  // namespace qv
