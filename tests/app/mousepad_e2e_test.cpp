// End to end with the simulated mousepad: the main window with its scan thread on a simulated
// HID backend, offscreen, with temporary data folders. The pad arrives, is read and shown, takes
// a lighting change from its page, asks to be read again, and leaves. Timing margins are
// generous: the machine running the tests may be busy.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <algorithm>

#include "devices/mousepad_device.h"
#include "devices/ui/device_key_button.h"
#include "main_wnd_fixture.h"
#include "sim/sim_mousepad.h"
#include "transport/hid_backend.h"

namespace qv::ui {
namespace {

constexpr int kWaitMs = 5000;

class MousePadEndToEnd : public SimulatedWindowFixture {
 protected:
  CKestravaMousePadDevice* Pad() const { return DeviceOfClass<CKestravaMousePadDevice>(); }
  QWidget* Page() const { return window_->BlockOf(Pad())->page.data(); }
  std::vector<uint8_t> Requests() const {
    std::vector<uint8_t> ids;
    for (const auto& p : firmware_->Packets()) {
      if (p.direction == sim::PacketDirection::kRequest && p.packet.Command() != kCmdStreamColors)
        ids.push_back(p.packet.Command());
    }
    return ids;
  }

  std::shared_ptr<sim::MousePadFirmware> firmware_ = std::make_shared<sim::MousePadFirmware>();
  std::shared_ptr<sim::SimMousePad> pad_ = std::make_shared<sim::SimMousePad>(firmware_);
};

TEST_F(MousePadEndToEnd, ThePadIsReadTakesALightingChangeExactlyAndIsReadAgainHalfASecondLater) {
  CMainWnd& w = Start();
  backend_.Plug(pad_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Pad() && w.CurrentDevice() == Pad(); }, kWaitMs));
  CKestravaMousePadDevice* pad = Pad();
  ASSERT_TRUE(QTest::qWaitFor([&] { return pad->EffectThreadRunning(); }, kWaitMs));
  auto* pages = qobject_cast<QStackedWidget*>(w.FindControl(QStringLiteral("device_switch")));
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages->currentWidget(), Page());
  EXPECT_EQ(Requests(), (std::vector<uint8_t>{kCmdBeginUpdate, kCmdReadDeviceInfo, kCmdEndUpdate}));
  EXPECT_EQ(pad->GetDeviceInfo()[0], 0x03);
  // Its fifteen lights are on its page.
  for (uint32_t light = 0; light < kPadLightCount; ++light) {
    EXPECT_GE(pad->LightControl(light), 0) << light;
  }

  // A brightness change on the page reaches slot 0 of the pad, its own bytes untouched.
  const std::vector<uint8_t> before = firmware_->Tables().WrittenRecord(0);
  auto* slider = FindControlAs<QSlider>(Page(), QStringLiteral("deng_light_slider"));
  ASSERT_NE(slider, nullptr);
  slider->setValue(1);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return firmware_->Tables().WrittenRecord(0)[kPadBrightness] == 1; }, kWaitMs));
  const std::vector<uint8_t> after = firmware_->Tables().WrittenRecord(0);
  const LightSettings light = pad->GetLightRecord();
  EXPECT_EQ(after[kPadMode], light.selectItem) << "the shipped codes equal their positions";
  EXPECT_EQ(after[kPadSpeed], 4 - light.speed);
  EXPECT_EQ(after[kPadMultiColor], light.multiColor);
  EXPECT_EQ(after[kPadRed], light.red);
  EXPECT_EQ(after[4], before[4]);
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + 9, after.end()),
            std::vector<uint8_t>(before.begin() + 9, before.end()));

  // The pad has no power status: nothing asks it for one (the entry's power read starts 50 ms
  // after a connection, for devices with a power flag only).
  QTest::qWait(100);
  const std::vector<uint8_t> sent = Requests();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), kCmdReadStatus), 0);

  // The pad's user picks the marquee on the pad: it is read again half a second later.
  firmware_->ClearPackets();
  const auto asked = std::chrono::steady_clock::now();
  firmware_->SetLightMode(7);
  ASSERT_TRUE(QTest::qWaitFor([&] { return pad->GetSettingsRecord()[kPadMode] == 7; }, kWaitMs));
  const auto packets = firmware_->Packets();
  const auto read = std::find_if(packets.begin(), packets.end(), [](const sim::PacketRecord& p) {
    return p.direction == sim::PacketDirection::kRequest && p.packet.Command() == kCmdReadSettings;
  });
  ASSERT_NE(read, packets.end());
  EXPECT_GE(read->time - asked, std::chrono::milliseconds(450));

  backend_.Unplug(pad_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.IsEntryVisible(pad); }, kWaitMs));
  EXPECT_FALSE(pad->Link.Open);
}

}  // namespace
}  // namespace qv::ui
