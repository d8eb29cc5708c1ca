// The headset device object against the simulated headset: its light record read and write by
// slot, its colour reports, its power status, its notifications and its effect passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devices/device_test_support.h"
#include "devices/hs6533_device.h"
#include "profiles/data_folders.h"
#include "profiles/temp_folder.h"
#include "sim/sim_headset.h"
#include "transport/notification_code.h"

namespace qv::test {
namespace {

// Makes the protected ring, intensity, effect-pass and notification members reachable from tests.
// SetUserSteps holds EffectLock while it replaces the user engine's steps.
class OpenHeadset : public CKestravaHS6533Device {
 public:
  using CKestravaHS6533Device::CKestravaHS6533Device;
  using CKestravaHS6533Device::ColumnRing;
  using CKestravaHS6533Device::EffectPass;
  using CKestravaHS6533Device::HandleNotification;
  using CKestravaHS6533Device::KeyIntensity;
  void SetUserSteps(std::vector<LightEffectStep> steps) {
    std::lock_guard<std::recursive_mutex> hold(EffectLock);
    qv::SetUserSteps(UserEngine, std::move(steps));
  }
  // Writes and reads every light up to GetLightCount(). The effect tests use these to detect
  // lights that a pass left untouched.
  void FillColors(uint32_t entry) {
    for (int i = 0; i < static_cast<int>(GetLightCount()); ++i) SetLightColor(i, entry);
  }
  std::vector<uint32_t> Colors() {
    std::vector<uint32_t> out;
    for (int i = 0; i < static_cast<int>(GetLightCount()); ++i) out.push_back(GetLightColor(i));
    return out;
  }
};

// Records each StartDeviceTimer call under its own mutex. The notification test polls the timers
// under that lock while the device fills them from its notification path.
class FakeEntry : public DeviceListEntryView {
 public:
  void StartDeviceTimer(int id, int periodMs) override {
    std::lock_guard<std::mutex> hold(lock);
    timers.emplace_back(id, periodMs);
  }
  void StartConnectTimer() override {}
  void RestartLinkWatch(int) override {}
  bool IsEntryVisible() const override { return true; }
  std::mutex lock;
  std::vector<std::pair<int, int>> timers;
};

// Keeps a copy of the last power report, so the test can decode it the way the power block does.
class FakePower : public PowerControlView {
 public:
  void ShowPowerLayout(uint32_t) override {}
  void ShowPowerReport(const uint8_t* data, size_t n) override { report.assign(data, data + n); }
  std::vector<uint8_t> report;
};

class HeadsetDeviceTest : public TempFolderTest {
 protected:
  // Order matters here. The install folder is set before the device is built, and the headset is
  // plugged in before Path() enumerates. LoadProfileData runs last, on an open wired link. The
  // no-op sleeper makes the device's waits cost no time.
  HeadsetDeviceTest() {
    SetInstallFolder(test::RepoDefaultDataFolder() + "..");
    device_ = std::make_unique<OpenHeadset>(&backend_);
    device_->SetMainWindow(&window_);
    device_->SetLightCount(kHeadsetLightCount);
    device_->SetKindName("HD");
    device_->SetListEntry(&entry_);
    device_->SetPowerControl(&power_);
    device_->SetDefaultDataIndex(3);
    device_->SetSleeper([](std::chrono::milliseconds) {});
    backend_.Plug(headset_);
    device_->Link.Wired.Open(Path(), true, true, true, false);
    device_->Link.SetMode(kModeWired);
    device_->Link.Open = true;
    device_->LoadProfileData();
  }
  // Destroys the device before clearing the install folder it was built with.
  ~HeadsetDeviceTest() override {
    device_.reset();
    SetInstallFolder("");
  }

  // Returns the first enumerated entry with the headset's product id, or an empty string when none
  // matches.
  std::string Path() {
    HidChannel lister(&backend_);
    EXPECT_TRUE(lister.Enumerate());
    for (const auto& e : lister.Entries()) {
      if (e.productId == sim::kHeadsetProductId) return e.path;
    }
    return {};
  }
  sim::HeadsetFirmware& Firmware() { return headset_->Firmware(); }
  // Host-to-headset packets since the last ClearPackets, in the order sent.
  std::vector<CommandPacket> Requests() {
    std::vector<CommandPacket> out;
    for (const auto& p : Firmware().Packets()) {
      if (p.direction == sim::PacketDirection::kRequest) out.push_back(p.packet);
    }
    return out;
  }
  // Waits (generously) for `count` colour reports.
  std::vector<sim::HeadsetReport> WaitForReports(size_t count) {
    // 400 tries of 5 ms each wait up to about two seconds. If fewer reports have arrived by then,
    // they are returned anyway, so the caller's size assertion shows the shortfall.
    for (int i = 0; i < 400; ++i) {
      auto reports = Firmware().ColorReports();
      if (reports.size() >= count) return reports;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Firmware().ColorReports();
  }

  sim::SimBackend backend_;
  std::shared_ptr<sim::SimHeadset> headset_ = std::make_shared<sim::SimHeadset>();
  FakeMainWindow window_;
  FakeEntry entry_;
  FakePower power_;
  std::unique_ptr<OpenHeadset> device_;
};

// ---- light record ---------------------------------------------------------------------------

TEST_F(HeadsetDeviceTest, SettingsReadTakesTheActiveSlotsRecordAndTellsTheWindow) {
  // Known case: a code at list position 4 comes back as 4. Unknown case: code 200, which the
  // assertion keeps out of the list, comes back as 200 itself.
  const std::vector<int> modes = device_->GetEffectList().ModeList();
  ASSERT_GT(modes.size(), 4u);
  struct Case {
    const char* name;
    uint8_t code;
    uint8_t expected;  // the position, or the code itself when the list has none
  };
  const uint8_t unknown = 200;
  ASSERT_EQ(std::find(modes.begin(), modes.end(), unknown), modes.end());
  for (const Case c : {Case{"known code", static_cast<uint8_t>(modes[4]), 4},
                       Case{"unknown code", unknown, unknown}}) {
    SCOPED_TRACE(c.name);
    sim::HeadsetTables t = sim::FactoryHeadsetTables();
    t.activeSlot = 2;
    t.slots[2] = {0, c.code, 3, 1, 0x44, 1, 10, 20,   30,   9,   8,
                  7, 6,      5, 4, 3,    2, 1,  0x11, 0x22, 0x33};
    Firmware().SetTables(t);
    Firmware().ClearPackets();
    // Busy is set beforehand so the test can show that Resync clears it when it is done.
    device_->Link.Busy = true;

    device_->Resync();

    const auto requests = Requests();
    // Two reads: one byte at offset 0 gives the active slot, then 26 bytes at 2 × 25 = 50 give
    // slot 2's record.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Command(), kCmdReadSettings);
    EXPECT_EQ(requests[0].Offset(), 0);
    EXPECT_EQ(requests[0].Length(), 1);
    EXPECT_EQ(requests[1].Offset(), 50) << "slot 2 is read from 2 x 25";
    EXPECT_EQ(requests[1].Length(), 26);
    const HeadsetLightRecord r = device_->GetHeadsetLightRecord();
    // Byte 0 becomes the slot number 2, and byte 3 becomes 4 − 1 = 3. Every other byte comes
    // across unchanged.
    const HeadsetLightRecord expected{2, c.expected, 3, 3, 0x44, 1, 10, 20,   30,   9,   8,
                                      7, 6,          5, 4, 3,    2, 1,  0x11, 0x22, 0x33};
    EXPECT_EQ(r, expected) << "speed level is 4 minus the wire value";
    EXPECT_FALSE(device_->Link.Busy);
    ASSERT_FALSE(window_.Sent().empty());
    // The window's last message announces slot 2 as the active profile.
    EXPECT_EQ(window_.Sent().back(), (FakeMainWindow::Message{kMsgActiveProfile, 2, 0}));
  }
}

// With the link closed, ReadSlotSettings sends nothing and returns the slot 9 already held in byte
// 0. It zeroes the rest of the record except byte 3, which reads 4, the same as 4 minus a wire
// value of 0.
TEST_F(HeadsetDeviceTest, SettingsReadWithTheLinkClosedClearsTheRecordButTheSlot) {
  HeadsetLightRecord r{};
  r.fill(9);
  device_->SetHeadsetLightRecord(r);
  device_->Link.Open = false;
  EXPECT_EQ(device_->ReadSlotSettings(), 9);
  HeadsetLightRecord expected{};
  expected[0] = 9;
  expected[3] = 4;
  EXPECT_EQ(device_->GetHeadsetLightRecord(), expected);
  EXPECT_TRUE(Requests().empty());
}

// Record byte 1 holds list position 6 and byte 3 holds speed level 1. The wire form carries
// modes[6] and 4 − 1 = 3. The write is bracketed by begin-update and end-update.
TEST_F(HeadsetDeviceTest, WriteSettingsSendsTheSlotsRecordInWireFormAt64PerSlot) {
  const std::vector<int> modes = device_->GetEffectList().ModeList();
  ASSERT_GT(modes.size(), 6u);
  HeadsetLightRecord r{};
  r[0] = 2;
  r[1] = 6;  // a position in the mode list
  r[2] = 4;
  r[3] = 1;  // speed level
  r[5] = 1;
  r[6] = 0xAB;
  r[20] = 0x5A;
  device_->SetHeadsetLightRecord(r);

  EXPECT_EQ(device_->WriteSettings(2, 0), kResultSuccess);

  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Command(), kCmdBeginUpdate);
  EXPECT_EQ(requests[1].Command(), kCmdWriteSettings);
  EXPECT_EQ(requests[1].Offset(), 128) << "slot 2 is written at 2 x 64";
  EXPECT_EQ(requests[1].Length(), kHeadsetLightRecordSize);
  EXPECT_EQ(requests[2].Command(), kCmdEndUpdate);
  const sim::HeadsetRecord stored = Firmware().Tables().slots[2];
  EXPECT_EQ(stored[1], modes[6]) << "the effect code goes on the wire";
  EXPECT_EQ(stored[3], 3) << "4 minus the speed level";
  EXPECT_EQ(stored[6], 0xAB);
  EXPECT_EQ(stored[20], 0x5A);
  EXPECT_EQ(device_->GetHeadsetLightRecord(), r) << "the record in memory keeps its own form";
}

// FailPacket makes the first kCmdWriteSettings fail. WriteSettings then reports failure, yet still
// sends the end-update once. A closed link also gives a result other than success.
TEST_F(HeadsetDeviceTest, AWriteTheHeadsetRefusesIsNotReportedAsDone) {
  Firmware().FailPacket(kCmdWriteSettings, 1);
  EXPECT_NE(device_->WriteSettings(1, 0), kResultSuccess);
  EXPECT_EQ(Firmware().Tables().updatesEnded, 1) << "the update is ended all the same";
  device_->Link.Open = false;
  EXPECT_NE(device_->WriteSettings(1, 0), kResultSuccess);
}

// ---- colour reports -------------------------------------------------------------------------

TEST(HeadsetColorReports, OrderLayoutAndLimit) {
  std::array<std::array<uint8_t, kHeadsetLightCount>, 3> planes{};
  for (size_t c = 0; c < 3; ++c) {
    for (size_t i = 0; i < kHeadsetLightCount; ++i) {
      // Plane values are 16 × (colour + 1) + light; for example, colour 1, light 3 is 35. Lights 0
      // and 12 are then set to 255 and 248 to test the clamp.
      planes[c][i] = static_cast<uint8_t>(16 * (c + 1) + i);
    }
  }
  planes[0][0] = 255;
  planes[2][12] = 248;
  const auto reports = BuildHeadsetColorReports(planes);
  // The twelve reports in the order the builder must produce them. Byte 2 runs 0xAA–0xAC for the
  // first seven lights of colours 0–2, and 0xAD–0xAF for the last six.
  const std::vector<std::pair<uint8_t, uint8_t>> order = {
      {0x22, 0xAA}, {0x22, 0xAD}, {0x44, 0xAA}, {0x44, 0xAD}, {0x22, 0xAB}, {0x22, 0xAE},
      {0x44, 0xAB}, {0x44, 0xAE}, {0x22, 0xAC}, {0x22, 0xAF}, {0x44, 0xAC}, {0x44, 0xAF}};
  for (size_t r = 0; r < reports.size(); ++r) {
    SCOPED_TRACE(r);
    const HeadsetColorReport& rep = reports[r];
    EXPECT_EQ(rep[0], 0xFF);
    EXPECT_EQ(rep[1], order[r].first);
    EXPECT_EQ(rep[2], order[r].second);
    EXPECT_EQ(rep[3], 0);
    // A first-half report carries lights 0–6 in bytes 4–10. A second-half report carries lights
    // 7–12 in bytes 4–9, and every value is capped at 247.
    const bool second = rep[2] >= 0xAD;
    const size_t colour = second ? rep[2] - 0xAD : rep[2] - 0xAA;
    for (size_t i = 0; i < (second ? 6u : 7u); ++i) {
      const uint8_t v = planes[colour][(second ? 7 : 0) + i];
      EXPECT_EQ(rep[4 + i], std::min<uint8_t>(v, 247)) << i;
    }
    // The buffer is shared: byte 10 of a second-half report is light 6 of the same colour.
    EXPECT_EQ(rep[10], planes[colour][6]);
    for (size_t b = 11; b < rep.size(); ++b) EXPECT_EQ(rep[b], 0) << b;
  }
  // Report 0 is colour 0, light 0, which was 255. Report 9 is 0xAF, so colour 2 in the second
  // half, and its byte 9 is light 7 + 5 = 12, which was 248.
  EXPECT_EQ(reports[0][4], 247) << "255 is sent as 247";
  EXPECT_EQ(reports[9][9], 247) << "248 is sent as 247";
}

// Slot position 3 gives static light. The 254 red reaches the headset capped at 247 by the report
// builder.
TEST_F(HeadsetDeviceTest, ColourFrameReachesTheHeadsetAsTwelveReports) {
  // Static light at full brightness: 255 x 255 and 128 x 255 scale to 254 and 127.
  HeadsetLightRecord r{};
  r[1] = 3;
  device_->SetHeadsetLightRecord(r);
  LightSettingsRecord s{};
  s[kLightBrightness] = 4;
  s[kLightRed] = 255;
  s[kLightGreen] = 128;
  device_->SetLightSettings(s);
  EXPECT_EQ(device_->SendColorFrame(), kResultSuccess);
  const auto reports = WaitForReports(12);
  ASSERT_EQ(reports.size(), 12u);
  for (size_t i = 0; i < kHeadsetLightCount; ++i) {
    EXPECT_EQ(Firmware().LightColor(i), (std::array<uint8_t, 3>{247, 127, 0})) << i;
  }
  // The colours travel only as colour reports, never through the command channel.
  EXPECT_TRUE(Requests().empty()) << "no colour stream command";

  // After host light control is switched off, a frame sends no reports; the 20 ms pause gives any
  // stray report time to arrive.
  Firmware().ClearColorReports();
  device_->SetHostLightControl(false);
  device_->SendColorFrame();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(Firmware().ColorReports().empty()) << "another program drives the lights";
}

// ---- effects --------------------------------------------------------------------------------

// Runs passes with a given light mode position and speed level 4 (a step every 7 passes).
class HeadsetEffectTest : public HeadsetDeviceTest {
 protected:
  void UseMode(uint8_t mode) {
    HeadsetLightRecord r{};
    r[1] = mode;
    r[3] = 4;
    device_->SetHeadsetLightRecord(r);
    LightSettingsRecord s{};
    s[kLightBrightness] = 4;
    s[kLightRed] = 200;
    device_->SetLightSettings(s);
  }
  void Passes(int n) {
    // Each pass advances the test's own clock by kHeadsetPassTime, so the step timing is
    // deterministic.
    for (int i = 0; i < n; ++i) device_->EffectPass(now_ += kHeadsetPassTime);
  }
  SteadyTime now_ = SteadyClock::now();
  // A colour no effect produces, used to detect lights a pass did not touch.
  const uint32_t kMarker = PackLightColor(Rgb{1, 2, 3}, 77);
};

// A pass sooner than 2 ms after the last is no pass: 1 ms apart, a step takes twice as many.
TEST_F(HeadsetEffectTest, PassesAreAtLeastTwoMillisecondsApart) {
  // Seven passes complete one step. The 13 calls 1 ms apart then count only at 2, 4, …, 12 ms,
  // which is six passes. The call at 14 ms is the seventh, so the colour moves.
  UseMode(1);  // spectrum: every step moves the colour
  Passes(7);
  const uint32_t before = device_->GetLightColor(0);
  for (int i = 0; i < 13; ++i) device_->EffectPass(now_ += std::chrono::milliseconds(1));
  EXPECT_EQ(device_->GetLightColor(0), before) << "six passes in 13 ms";
  device_->EffectPass(now_ += std::chrono::milliseconds(1));
  EXPECT_NE(device_->GetLightColor(0), before);
}

// While the link is busy, 20 passes leave every light at the marker. Once the link is free, seven
// passes make one step of position 3's static red 200 at full brightness.
TEST_F(HeadsetEffectTest, ABusyLinkHoldsTheEffect) {
  UseMode(3);
  device_->FillColors(kMarker);
  device_->Link.Busy = true;
  Passes(20);
  EXPECT_EQ(device_->Colors(), std::vector<uint32_t>(kHeadsetLightCount, kMarker));
  device_->Link.Busy = false;
  Passes(7);
  EXPECT_EQ(device_->Colors(),
            std::vector<uint32_t>(kHeadsetLightCount, PackLightColor(Rgb{200, 0, 0}, 255)));
}

// SendColorFrame still draws the effect into the device's colours, so the preview shows red 200,
// but no report reaches the headset.
TEST_F(HeadsetEffectTest, WhileAnotherProgramDrivesTheLightsThePreviewGoesOnAndNothingIsSent) {
  UseMode(3);
  device_->FillColors(kMarker);
  device_->SetHostLightControl(false);
  Firmware().ClearColorReports();
  device_->SendColorFrame();
  EXPECT_EQ(device_->Colors(),
            std::vector<uint32_t>(kHeadsetLightCount, PackLightColor(Rgb{200, 0, 0}, 255)));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(Firmware().ColorReports().empty());
}

TEST_F(HeadsetEffectTest, ModeEightTurnsOffAtItsStepAndFiveAndNineRunTheUserSequence) {
  LightEffectStep blink;
  blink.mode = 2;  // blink
  blink.brightness = 4;
  blink.red = 9;
  blink.speed = 4;
  // A 60-second step means the user sequence stays on its single blink step for the whole test.
  blink.timeMs = 60000;
  const uint32_t userColour = PackLightColor(Rgb{9, 0, 0}, 255);
  struct Case {
    uint8_t mode;
    uint32_t afterOne;
    uint32_t afterStep;
  };
  // Position 8 keeps the marker for one pass, then turns every light off at its step. Positions 5
  // and 9 show the user step's red 9 after the very first pass.
  for (const Case c :
       {Case{8, kMarker, 0}, Case{5, userColour, userColour}, Case{9, userColour, userColour}}) {
    SCOPED_TRACE(int{c.mode});
    UseMode(c.mode);
    device_->SetUserSteps({blink});
    device_->FillColors(kMarker);
    Passes(1);
    EXPECT_EQ(device_->GetLightColor(0), c.afterOne) << "user sequences run on every pass";
    Passes(6);
    EXPECT_EQ(device_->Colors(), std::vector<uint32_t>(kHeadsetLightCount, c.afterStep));
  }
}

TEST_F(HeadsetEffectTest, RingModesShowALightGoingRound) {
  for (const uint8_t mode : {uint8_t{6}, uint8_t{7}}) {
    SCOPED_TRACE(int{mode});
    // Clears the intensity left by the previous mode, so the second mode starts its ring from
    // nothing.
    device_->ClearIntensity();
    UseMode(mode);
    std::vector<bool> lit(kHeadsetLightCount, false);
    // 60 steps of seven passes each. A light counts as lit if it showed any brightness at any
    // step; position 6 must reach at least 13 lights and position 7 at least 12.
    for (int step = 0; step < 60; ++step) {
      Passes(7);
      for (size_t i = 0; i < kHeadsetLightCount; ++i) {
        if (LightBrightness(device_->GetLightColor(static_cast<int>(i))) > 0) lit[i] = true;
      }
    }
    EXPECT_GE(std::count(lit.begin(), lit.end(), true), mode == 6 ? 13 : 12);
  }
}

TEST_F(HeadsetDeviceTest, ResetKeyIntensityCoversEveryLightOfTheRing) {
  // With ring entries 12 and 13 set, the reset raises intensity 13 to 255 and leaves 14 at 0.
  device_->ColumnRing[12] = 1;
  device_->ColumnRing[13] = 1;  // past the headset's lights
  device_->ResetKeyIntensity();
  EXPECT_EQ(device_->KeyIntensity[13], 255);
  EXPECT_EQ(device_->KeyIntensity[14], 0);
}

// ---- power and notifications ----------------------------------------------------------------

TEST_F(HeadsetDeviceTest, PowerStatusGoesToThePowerBlockAndTheWindow) {
  // Battery level 64, charging. The copy the power block receives must be kPowerStatusSize bytes
  // long and decode to that level and flag.
  Firmware().SetBattery(64, 1);
  device_->ReadPowerStatus();
  ASSERT_EQ(power_.report.size(), kPowerStatusSize);
  EXPECT_EQ(DecodePowerReport(power_.report.data(), power_.report.size()).level, 64);
  EXPECT_EQ(power_.report[kPowerChargingByte], 1);
  ASSERT_FALSE(window_.Sent().empty());
  EXPECT_EQ(window_.Sent().back().message, kMsgPowerStatus);
  // ReportsPower is true after the read, even though the headset was never flagged as reporting
  // power.
  EXPECT_TRUE(device_->ReportsPower()) << "read although the headset has no power flag";
}

TEST_F(HeadsetDeviceTest, RereadNotificationStartsTheResyncTimer) {
  // A slot change on the headset must lead the device to start exactly one timer, the resync
  // timer, with kHeadsetResyncDelayMs.
  ASSERT_TRUE(device_->OpenNotification(Path()));
  Firmware().SelectSlot(1);
  // Polls for up to about two seconds, taking the entry's lock for each look, because the timer is
  // started from the notification path.
  for (int i = 0; i < 400; ++i) {
    {
      std::lock_guard<std::mutex> hold(entry_.lock);
      if (!entry_.timers.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  {
    std::lock_guard<std::mutex> hold(entry_.lock);
    EXPECT_EQ(entry_.timers,
              (std::vector<std::pair<int, int>>{{kEntryTimerResync, kHeadsetResyncDelayMs}}));
  }
  // Closing the notification channel must leave the wired notification thread stopped.
  device_->CloseNotification();
  EXPECT_FALSE(device_->NotificationThreadRunning(NotifyChannel::kWired));
}

}  // namespace
}  // namespace qv::test
