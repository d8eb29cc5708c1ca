// The simulated-device mode: which devices QV5307_SIMULATE attaches and the mouse's commands.
#include <gtest/gtest.h>

#include "app/sim_control.h"
#include "devices/power_report.h"
#include "transport/hid_channel.h"

namespace qv::ui {
namespace {

TEST(SimulatorModeTest, TheDeviceListNamesWhatIsAttachedAtStart) {
  using A = SimulatorControl::Attached;
  struct Case {
    const char* value;
    std::optional<A> attached;
  };
  const Case cases[] = {
      {"1", A{true, false, false, false, false}},
      {"keyboard", A{true, false, false, false, false}},
      {"receiver", A{false, true, false, false, false}},
      {"keyboard,mouse", A{true, false, true, false, false}},
      {" Mouse-Receiver , receiver", A{false, true, false, true, false}},
      {"mousepad,keyboard", A{true, false, false, false, true}},
      {"", std::nullopt},
      {"0", std::nullopt},
      {"keyboard,trackball", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = SimulatorControl::ParseMode(QString::fromLatin1(c.value));
    ASSERT_EQ(got.has_value(), c.attached.has_value()) << c.value;
    if (!got) continue;
    EXPECT_EQ(got->keyboardCable, c.attached->keyboardCable) << c.value;
    EXPECT_EQ(got->keyboardReceiver, c.attached->keyboardReceiver) << c.value;
    EXPECT_EQ(got->mouseCable, c.attached->mouseCable) << c.value;
    EXPECT_EQ(got->mouseReceiver, c.attached->mouseReceiver) << c.value;
    EXPECT_EQ(got->mousePad, c.attached->mousePad) << c.value;
  }
}

size_t Plugged(sim::SimBackend& backend, uint16_t productId) {
  HidChannel lister(&backend);
  EXPECT_TRUE(lister.Enumerate());
  size_t n = 0;
  for (const auto& e : lister.Entries()) n += e.productId == productId ? 1 : 0;
  return n;
}

TEST(SimulatorModeTest, MousePadCommandsPlugItAndChangeItsLightOnThePad) {
  SimulatorControl simulator(SimulatorControl::Attached{.mousePad = true});
  EXPECT_GT(Plugged(simulator.Backend(), sim::kMousePadProductId), 0u);
  EXPECT_TRUE(simulator.Execute(QStringLiteral("mousepad unplug")));
  EXPECT_EQ(Plugged(simulator.Backend(), sim::kMousePadProductId), 0u);
  EXPECT_TRUE(simulator.Execute(QStringLiteral("mousepad plug")));
  EXPECT_GT(Plugged(simulator.Backend(), sim::kMousePadProductId), 0u);

  EXPECT_TRUE(simulator.Execute(QStringLiteral("mousepad slot 2")));
  EXPECT_TRUE(simulator.Execute(QStringLiteral("mousepad light 7")));
  const sim::MousePadTables t = simulator.MousePadFirmware().Tables();
  EXPECT_EQ(t.settings[0], 2);
  EXPECT_EQ(t.settings[sim::kPadReadStride * 2 + 1], 7);
  EXPECT_FALSE(simulator.Execute(QStringLiteral("mousepad light 300")));
  EXPECT_FALSE(simulator.Execute(QStringLiteral("mousepad click")));
}

TEST(SimulatorModeTest, MouseCommandsPlugItLoseItsLinkAndSetItsBattery) {
  SimulatorControl simulator(SimulatorControl::Attached{true, false, true, false, false});
  EXPECT_GT(Plugged(simulator.Backend(), sim::kMouseProductId), 0u);
  EXPECT_GT(Plugged(simulator.Backend(), sim::kKeyboardProductId), 0u);

  EXPECT_TRUE(simulator.Execute(QStringLiteral("mouse unplug")));
  EXPECT_EQ(Plugged(simulator.Backend(), sim::kMouseProductId), 0u);
  EXPECT_TRUE(simulator.Execute(QStringLiteral("mouse rx-plug")));
  EXPECT_GT(Plugged(simulator.Backend(), sim::kMouseReceiverProductId), 0u);
  EXPECT_TRUE(simulator.Execute(QStringLiteral("mouse plug")));
  EXPECT_GT(Plugged(simulator.Backend(), sim::kMouseProductId), 0u);

  EXPECT_TRUE(simulator.Execute(QStringLiteral("mouse out-of-reach")));
  EXPECT_FALSE(simulator.MouseFirmware().InReach());
  EXPECT_TRUE(simulator.Execute(QStringLiteral("mouse in-reach")));
  EXPECT_TRUE(simulator.MouseFirmware().InReach());

  EXPECT_TRUE(simulator.Execute(QStringLiteral("mouse battery 40 1")));
  const std::vector<uint8_t> status = simulator.MouseFirmware().Tables().status;
  const PowerReport r = DecodePowerReport(status.data(), status.size());
  EXPECT_EQ(r.level, 40);
  EXPECT_EQ(r.charging, 1);

  EXPECT_TRUE(simulator.Execute(QStringLiteral("mouse click")));
  for (const char* wrong : {"mouse", "mouse battery 101", "mouse battery x", "mouse jump"}) {
    EXPECT_FALSE(simulator.Execute(QString::fromLatin1(wrong))) << wrong;
  }
  // The keyboard's commands are as they were.
  EXPECT_TRUE(simulator.Execute(QStringLiteral("unplug")));
  EXPECT_EQ(Plugged(simulator.Backend(), sim::kKeyboardProductId), 0u);
}

}  // namespace
}  // namespace qv::ui
