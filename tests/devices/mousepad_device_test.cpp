// The mousepad device object against the simulated pad: its settings record (where it is read
// and written, how its bytes are turned), its resynchronisation, its notification and the step
// timing and drawing of its light modes.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <thread>

#include "devices/device_test_support.h"
#include "devices/light_tables.h"
#include "devices/mousepad_device.h"
#include "profiles/data_folders.h"
#include "profiles/temp_folder.h"
#include "sim/sim_mousepad.h"
#include "transport/hid_channel.h"
#include "transport/notification_code.h"

namespace qv::test {
namespace {

// The pad's codes differ from their positions, so that a code taken for a position shows.
constexpr uint8_t kCodeBase = 0x20;

class OpenPad : public CKestravaMousePadDevice {
 public:
  using CKestravaMousePadDevice::CKestravaMousePadDevice;
  using CKestravaMousePadDevice::EffectPass;
  using CKestravaMousePadDevice::HandleNotification;
};

class MousePadTest : public TempFolderTest {
 protected:
  MousePadTest() {
    // An install folder whose pad effect list has the codes kCodeBase + position.
    const std::string install = Root() + "install/";
    std::filesystem::create_directories(install + "DefaultData");
    std::filesystem::copy(RepoDefaultDataFolder(), install + "DefaultData",
                          std::filesystem::copy_options::overwrite_existing |
                              std::filesystem::copy_options::recursive);
    Json::Value light = store_.ReadJsonFile(install + "DefaultData/default_light.json");
    for (Json::Value& e : light["DefaultLightName"][2]) e["value"] = e["value"].asInt() + kCodeBase;
    EXPECT_EQ(store_.WriteJsonFile(install + "DefaultData/default_light.json", light), kStoreOk);
    SetInstallFolder(install);

    device_ = std::make_unique<OpenPad>(&backend_);
    device_->SetMainWindow(&window_);
    device_->SetLightCount(kPadLightCount);
    device_->SetKindName("MousePad");
    device_->SetDefaultDataIndex(2);
    device_->SetProfileName("2024_01_02_03_04_05_006");
    backend_.Plug(pad_);
    HidChannel lister(&backend_);
    EXPECT_TRUE(lister.Enumerate());
    for (const auto& e : lister.Entries()) {
      if (e.interfaceNumber == 1 && e.collectionNumber == 4) {
        EXPECT_TRUE(device_->Link.Wired.Open(e.path, true, true, true, false));
      }
    }
    device_->Link.SetMode(kModeWired);
    device_->Link.Open = true;
    device_->LoadProfileData();
  }
  ~MousePadTest() override {
    device_.reset();
    SetInstallFolder("");
  }

  sim::MousePadFirmware& Firmware() { return pad_->Firmware(); }
  std::vector<uint8_t> RequestIds() {
    std::vector<uint8_t> ids;
    for (const auto& p : Firmware().Packets()) {
      if (p.direction == sim::PacketDirection::kRequest && p.packet.Command() != kCmdStreamColors)
        ids.push_back(p.packet.Command());
    }
    return ids;
  }
  // The record of the active slot `slot` as the pad holds it, with recognisable own bytes.
  void PutRecord(uint8_t slot, uint8_t code, uint8_t deviceSpeed) {
    Firmware().Edit([&](sim::MousePadTables& t) {
      t.settings[0] = slot;
      uint8_t* r = &t.settings[25 * slot];
      r[0] = slot;
      r[1] = code;
      r[2] = 3;
      r[3] = deviceSpeed;
      r[4] = 0x44;
      r[5] = 0;
      r[6] = 0x12;
      r[7] = 0x34;
      r[8] = 0x56;
      for (size_t i = 9; i < kPadRecordSize; ++i) r[i] = static_cast<uint8_t>(0x90 + i);
    });
  }

  JsonFileStore store_;
  sim::SimBackend backend_;
  std::shared_ptr<sim::SimMousePad> pad_ = std::make_shared<sim::SimMousePad>();
  FakeMainWindow window_;
  std::unique_ptr<OpenPad> device_;
};

// ---- the record's codec ----------------------------------------------------------------------

TEST(MousePadRecordTest, ModeAndSpeedAreTurnedBothWaysAndEveryOtherByteIsKept) {
  const std::vector<int> modes{0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28};
  PadSettingsRecord device{};
  for (size_t i = 0; i < device.size(); ++i) device[i] = static_cast<uint8_t>(0x80 + i);
  struct Case {
    uint8_t code, speed;
    uint8_t position, level;
  };
  const Case cases[] = {
      {0x20, 4, 0, 0}, {0x27, 0, 7, 4},
      {0x23, 1, 3, 3}, {0x99, 2, 0x99, 2},  // a code the list lacks passes through
      {0x21, 9, 1, 0},                      // a speed byte above 4 reads as level 0, not 4 − 9
  };
  for (const Case& c : cases) {
    device[kPadMode] = c.code;
    device[kPadSpeed] = c.speed;
    const PadSettingsRecord r = DecodePadRecord(device.data(), modes);
    EXPECT_EQ(r[kPadMode], c.position) << int{c.code};
    EXPECT_EQ(r[kPadSpeed], c.level) << int{c.speed};
    const PadSettingsRecord back = EncodePadRecord(r, modes);
    EXPECT_EQ(back[kPadMode], c.code);
    EXPECT_EQ(back[kPadSpeed], 4 - c.level);
    for (size_t i : {0, 2, 4, 5, 6, 7, 8, 9, 15, 20}) EXPECT_EQ(back[i], device[i]) << i;
  }
}

// ---- settings read and write -----------------------------------------------------------------

class MousePadSlotTest : public MousePadTest, public testing::WithParamInterface<uint8_t> {};

TEST_P(MousePadSlotTest, ReadsAt25TimesTheSlotAndWritesAt64TimesItKeepingThePadsOwnBytes) {
  const uint8_t slot = GetParam();
  PutRecord(slot, kCodeBase + 7, 1);
  ASSERT_EQ(device_->ReadSettingsArea(), kResultSuccess);
  EXPECT_EQ(device_->GetActiveSlot(), slot);
  const PadSettingsRecord r = device_->GetSettingsRecord();
  EXPECT_EQ(r[kPadMode], 7) << "the code becomes its position";
  EXPECT_EQ(r[kPadSpeed], 3) << "4 minus the byte";
  EXPECT_EQ(r[kPadRed], 0x12);
  EXPECT_EQ(device_->GetLightSettings()[kLightMode], 7) << "the preview follows the pad";

  Firmware().ClearPackets();
  ASSERT_EQ(device_->WriteSettings(slot, 0), kResultSuccess);
  EXPECT_EQ(RequestIds(),
            (std::vector<uint8_t>{kCmdBeginUpdate, kCmdWriteSettings, kCmdEndUpdate}));
  const std::vector<uint8_t> written = Firmware().Tables().WrittenRecord(slot);
  ASSERT_EQ(written.size(), kPadRecordSize);
  EXPECT_EQ(written[kPadMode], kCodeBase + 7);
  EXPECT_EQ(written[kPadSpeed], 1);
  EXPECT_EQ(written[4], 0x44);
  for (size_t i = 9; i < kPadRecordSize; ++i) EXPECT_EQ(written[i], 0x90 + i) << i;
}

// Slot 0 reads and writes at offset 0; the others read and write at different places.
INSTANTIATE_TEST_SUITE_P(Slots, MousePadSlotTest, testing::Values(0, 1, 3));

TEST_F(MousePadTest, TheProfilesLightingGoesIntoTheRecordAndOnlyThereWhenWritten) {
  PutRecord(0, kCodeBase + 1, 4);
  ASSERT_EQ(device_->ReadSettingsArea(), kResultSuccess);
  ASSERT_EQ(device_->ReloadProfile(), 1);
  LightSettings light = device_->GetLightRecord();
  light.selectItem = 6;
  light.light = 2;
  light.speed = 4;
  light.multiColor = 1;
  light.red = 1;
  light.green = 2;
  light.blue = 3;
  device_->SetLightRecord(light);
  EXPECT_EQ(device_->ApplyLightSettings(), 1);
  ASSERT_EQ(device_->SendSettingsBlock(), kResultSuccess);
  const std::vector<uint8_t> w = Firmware().Tables().WrittenRecord(0);
  EXPECT_EQ(w, (std::vector<uint8_t>{0,    kCodeBase + 6, 2,    0,    0x44, 1,    1,    2,
                                     3,    0x99,          0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,
                                     0xA0, 0xA1,          0xA2, 0xA3, 0xA4}));
}

TEST_F(MousePadTest, AWriteBeforeAnyReadFetchesThePadsOwnBytesInsteadOfZeroingThem) {
  PutRecord(1, kCodeBase + 2, 2);
  ASSERT_EQ(device_->ReloadProfile(), 1);
  Firmware().FailPacket(kCmdReadSettings, 2);
  EXPECT_NE(device_->WriteSettings(0, 0), kResultSuccess);
  EXPECT_EQ(RequestIds(), (std::vector<uint8_t>{kCmdReadSettings, kCmdReadSettings}))
      << "no guess is written";

  Firmware().ClearPackets();
  ASSERT_EQ(device_->WriteSettings(0, 0), kResultSuccess);
  EXPECT_EQ(RequestIds(), (std::vector<uint8_t>{kCmdReadSettings, kCmdReadSettings, kCmdBeginUpdate,
                                                kCmdWriteSettings, kCmdEndUpdate}));
  const std::vector<uint8_t> w = Firmware().Tables().WrittenRecord(0);
  const LightSettings light = device_->GetLightRecord();
  EXPECT_EQ(w[kPadMode], kCodeBase + light.selectItem) << "the profile's lighting, not the pad's";
  EXPECT_EQ(w[kPadBrightness], light.light);
  EXPECT_EQ(w[4], 0x44);
  for (size_t i = 9; i < kPadRecordSize; ++i) EXPECT_EQ(w[i], 0x90 + i) << i;
  Firmware().ClearPackets();
  ASSERT_EQ(device_->WriteSettings(0, 0), kResultSuccess);
  EXPECT_EQ(RequestIds().size(), 3u) << "fetched once per connection";
}

TEST_F(MousePadTest, AClosedLinkOrAFailedWriteIsNotReportedAsWritten) {
  Firmware().FailPacket(kCmdWriteSettings, 1);
  EXPECT_NE(device_->WriteSettings(0, 0), kResultSuccess);
  EXPECT_FALSE(Firmware().Tables().updating) << "the sequence was ended";
  device_->Link.Open = false;
  Firmware().ClearPackets();
  EXPECT_EQ(device_->WriteSettings(0, 0), kResultNoAnswer);
  EXPECT_TRUE(RequestIds().empty());
}

// The pad's own buttons change its effect and speed: a read takes those two into the preview and
// the profile (saved, so the next change in the window starts from them) and leaves the user's
// colour, brightness and multi-colour alone.
TEST_F(MousePadTest, ResyncTakesOnlyTheEffectAndSpeedThePadReports) {
  ASSERT_EQ(device_->ReloadProfile(), 1);
  LightSettings mine = device_->GetLightRecord();
  mine.selectItem = 2;
  mine.speed = 0;
  mine.light = 1;
  mine.multiColor = 1;
  mine.red = 0xA1;
  mine.green = 0xA2;
  mine.blue = 0xA3;
  device_->SetLightRecord(mine);
  device_->ApplyLightSettings();
  device_->SaveProfile();

  PutRecord(0, kCodeBase + 7, 1);  // brightness 3, colour 0x12 0x34 0x56, multi-colour 0
  device_->Resync();
  const LightSettingsRecord shown = device_->GetLightSettings();
  EXPECT_EQ(shown[kLightMode], 7);
  EXPECT_EQ(shown[kLightSpeed], 3);
  EXPECT_EQ(shown[kLightBrightness], 1);
  EXPECT_EQ(shown[kLightMultiColor], 1);
  EXPECT_EQ((std::array{shown[kLightRed], shown[kLightGreen], shown[kLightBlue]}),
            (std::array<uint8_t, 3>{0xA1, 0xA2, 0xA3}));

  ASSERT_EQ(device_->ReloadProfile(), 1);  // what the file now holds
  LightSettings expected = mine;
  expected.selectItem = 7;
  expected.speed = 3;
  EXPECT_EQ(device_->GetLightRecord(), expected);
}

TEST_F(MousePadTest, ResyncTellsTheWindowTheSlotOnlyAfterAGoodRead) {
  PutRecord(2, kCodeBase + 3, 2);
  device_->Resync();
  EXPECT_EQ(window_.Sent(), (std::vector<FakeMainWindow::Message>{{kMsgActiveProfile, 2, 0}}));

  const PadSettingsRecord good = device_->GetSettingsRecord();
  PutRecord(1, kCodeBase + 5, 0);
  Firmware().FailPacket(kCmdReadSettings, 2);
  device_->Resync();
  EXPECT_EQ(device_->GetSettingsRecord(), good) << "a half read changes nothing";
  EXPECT_EQ(device_->GetActiveSlot(), 2);
  EXPECT_EQ(device_->GetPreviousRecord(), good);
  EXPECT_EQ(window_.Sent().size(), 1u);
}

TEST_F(MousePadTest, OnlyTheResyncRequestOnTheCableIsAnswered) {
  int scheduled = 0;
  device_->SetHooks({.scheduleResync = [&] { ++scheduled; }});
  device_->HandleNotification(NotifyChannel::kWired, kNotifyClick);
  device_->HandleNotification(NotifyChannel::kWired, SlotChangedCode(1));
  device_->HandleNotification(NotifyChannel::kReceiver, kNotifyReread);
  EXPECT_EQ(window_.RunTasks(), 0);
  device_->HandleNotification(NotifyChannel::kWired, kNotifyReread);
  EXPECT_EQ(window_.RunTasks(), 1);
  EXPECT_EQ(scheduled, 1);
}

TEST_F(MousePadTest, TheNotificationThreadEndsWithThePadsTraces) {
  TraceLog log;
  HidChannel lister(&backend_);
  ASSERT_TRUE(lister.Enumerate());
  for (const auto& e : lister.Entries()) {
    if (e.interfaceNumber == 1 && e.collectionNumber == 3) {
      ASSERT_TRUE(device_->NotifyLink.Wired.Open(e.path, true, true, true, false));
    }
  }
  device_->NotifyLink.Open = true;
  ASSERT_TRUE(device_->StartNotificationThread(NotifyChannel::kWired));
  ASSERT_TRUE(device_->StartEffectThread());
  Firmware().RequestReread(false);
  bool posted = false;
  for (int i = 0; i < 400 && !posted; ++i) {
    posted = window_.RunTasks() > 0;
    if (!posted) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(posted);
  EXPECT_EQ(window_.Sent().size(), 1u) << "no hook: the resync ran at once";
  device_->StopWorkers();
  EXPECT_EQ(log.Count("MS设备同步线程设定退出"), 1);
  EXPECT_EQ(log.Count("MS灯光线程设定退出"), 1);
}

// ---- effects ---------------------------------------------------------------------------------

class MousePadEffectTest : public MousePadTest {
 protected:
  // The profile's lighting with this mode, speed level, multi-colour and colour, applied.
  void Apply(uint8_t mode, uint8_t speed, bool multi = true, Rgb color = {10, 20, 30}) {
    LightSettings l;
    l.selectItem = mode;
    l.light = 4;
    l.speed = speed;
    l.fx = 1;
    l.multiColor = multi ? 1 : 0;
    l.red = color.red;
    l.green = color.green;
    l.blue = color.blue;
    device_->SetLightRecord(l);
    device_->ApplyLightSettings();
  }
  // Runs passes 2 ms apart until a light changes; the number of passes it took (0: none in 200).
  int PassesToNextStep() {
    const std::vector<uint32_t> before = Colors();
    for (int n = 1; n <= 200; ++n) {
      now_ += kPadPassTime;
      device_->EffectPass(now_);
      if (Colors() != before) return n;
    }
    return 0;
  }
  void Step() {
    for (int n = 0; n < 28; ++n) {
      now_ += kPadPassTime;
      device_->EffectPass(now_);
    }
  }
  std::vector<uint32_t> Colors() {
    std::vector<uint32_t> c;
    for (size_t i = 0; i < kPadLightCount; ++i) c.push_back(device_->GetLightColor(i));
    return c;
  }
  SteadyTime now_ = SteadyClock::now();
};

TEST_F(MousePadEffectTest, NewSettingsShowAtOnceThenEachLevelStepsAfterItsTwoMillisecondPasses) {
  for (uint8_t level = 0; level <= 4; ++level) {
    Apply(0, level);
    EXPECT_EQ(PassesToNextStep(), 1) << int{level};
    EXPECT_EQ(PassesToNextStep(), kPadStepIntervals[level]) << int{level};
  }
  // A pass sooner than 2 ms after the last one is no pass.
  ASSERT_EQ(PassesToNextStep(), kPadStepIntervals[4]);
  for (int n = 0; n < 19; ++n) {
    now_ += std::chrono::microseconds(100);
    device_->EffectPass(now_);
  }
  EXPECT_EQ(PassesToNextStep(), kPadStepIntervals[4]);
}

TEST_F(MousePadEffectTest, EveryModeDrawsItsPattern) {
  const unsigned full = BrightnessLevelValue(4);
  // Static and off.
  Apply(3, 4, false);
  Step();
  for (uint32_t c : Colors()) EXPECT_EQ(c, PackLightColor({10, 20, 30}, full));
  Apply(8, 4);
  Step();
  for (uint32_t c : Colors()) EXPECT_EQ(c, 0u);

  // The wave: each column 7 wheel entries on from the one on its left.
  Apply(0, 4);
  Step();
  const auto colors = Colors();
  const auto& columns = PadLightColumns();
  const size_t first = std::find(kColorWheel.begin(), kColorWheel.end(), LightRgb(colors[12])) -
                       kColorWheel.begin();  // light 12 is in column 0
  for (size_t i = 0; i < kPadLightCount; ++i) {
    EXPECT_EQ(LightRgb(colors[i]), kColorWheel[(first + 7 * columns[i]) % kWheelSize]) << i;
  }

  // The marquee: a head and its fading tail of five ring lights, the logo lit.
  Apply(7, 4);
  Step();
  const auto marquee = Colors();
  EXPECT_EQ(std::count_if(marquee.begin(), marquee.begin() + kPadRingLights,
                          [](uint32_t c) { return LightBrightness(c) != 0; }),
            5);
  EXPECT_NE(LightBrightness(marquee[kPadLogoLight]), 0);

  // The breathing wave: one colour round the ring, each light at another point of its breath.
  Apply(6, 4);
  Step();
  const auto breath = Colors();
  std::set<uint8_t> levels;
  for (size_t i = 0; i < kPadRingLights; ++i) {
    EXPECT_EQ(LightRgb(breath[i]), LightRgb(breath[0])) << i;
    levels.insert(LightBrightness(breath[i]));
  }
  EXPECT_GT(levels.size(), kPadRingLights / 2);

  // Mode 5, and a mode the list does not know read from the pad, run the user-defined
  // sequence: with no user effect behind them the lights are off.
  Apply(3, 4, false);
  Step();
  Apply(5, 4);
  Step();
  for (uint32_t c : Colors()) EXPECT_EQ(c, 0u) << "mode 5";
  Apply(3, 4, false);
  Step();
  PutRecord(0, 0x99, 0);
  ASSERT_EQ(device_->ReadSettingsArea(), kResultSuccess);
  Step();
  for (uint32_t c : Colors()) EXPECT_EQ(c, 0u);
}

}  // namespace
}  // namespace qv::test
