// The simulated-device mode: which devices QV5307_SIMULATE attaches and the mouse's commands.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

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
  // Each QV5307_SIMULATE text is paired with the devices it attaches, in field order keyboard
  // cable, keyboard receiver, mouse cable, mouse receiver, mouse pad, headset. "1" means the
  // keyboard cable alone. Names are trimmed and matched without case, so " Mouse-Receiver ,
  // receiver" sets both receivers. An empty text, "0", or one unknown name such as "trackball"
  // rejects the whole list.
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
      {"mouse,headset", A{false, false, true, false, false, true}},
  };
  for (const Case& c : cases) {
    const auto got = SimulatorControl::ParseMode(QString::fromLatin1(c.value));
    // Presence is asserted first so that c.attached is dereferenced below only when both sides
    // hold a value.
    ASSERT_EQ(got.has_value(), c.attached.has_value()) << c.value;
    if (!got) continue;
    EXPECT_EQ(got->keyboardCable, c.attached->keyboardCable) << c.value;
    EXPECT_EQ(got->keyboardReceiver, c.attached->keyboardReceiver) << c.value;
    EXPECT_EQ(got->mouseCable, c.attached->mouseCable) << c.value;
    EXPECT_EQ(got->mouseReceiver, c.attached->mouseReceiver) << c.value;
    EXPECT_EQ(got->mousePad, c.attached->mousePad) << c.value;
    EXPECT_EQ(got->headset, c.attached->headset) << c.value;
  }
}

// Counts the entries with this product id that a fresh HidChannel enumerates on the backend; 0
// means the device is unplugged. A failed enumeration is reported here, yet the count is still
// returned.
size_t Plugged(sim::SimBackend& backend, uint16_t productId) {
  HidChannel lister(&backend);
  EXPECT_TRUE(lister.Enumerate());
  size_t n = 0;
  for (const auto& e : lister.Entries()) n += e.productId == productId ? 1 : 0;
  return n;
}

TEST(SimulatorModeTest, MousePadCommandsPlugItAndChangeItsLightOnThePad) {
  // The designated initializer attaches the mouse pad alone.
  SimulatorControl simulator(SimulatorControl::Attached{.mousePad = true});
  EXPECT_GT(Plugged(simulator.Backend(), sim::kMousePadProductId), 0u);
  EXPECT_TRUE(simulator.Execute(QStringLiteral("mousepad unplug")));
  EXPECT_EQ(Plugged(simulator.Backend(), sim::kMousePadProductId), 0u);
  EXPECT_TRUE(simulator.Execute(QStringLiteral("mousepad plug")));
  EXPECT_GT(Plugged(simulator.Backend(), sim::kMousePadProductId), 0u);

  EXPECT_TRUE(simulator.Execute(QStringLiteral("mousepad slot 2")));
  EXPECT_TRUE(simulator.Execute(QStringLiteral("mousepad light 7")));
  // The active slot is kept in settings[0], and each slot's light sits one byte into its stride.
  // So slot 2's light 7 is read at kPadReadStride * 2 + 1.
  const sim::MousePadTables t = simulator.MousePadFirmware().Tables();
  EXPECT_EQ(t.settings[0], 2);
  EXPECT_EQ(t.settings[sim::kPadReadStride * 2 + 1], 7);
  // A light of 300 does not fit the byte it is stored in and is refused. "click" is no pad
  // command.
  EXPECT_FALSE(simulator.Execute(QStringLiteral("mousepad light 300")));
  EXPECT_FALSE(simulator.Execute(QStringLiteral("mousepad click")));
}

TEST(SimulatorModeTest, MouseCommandsPlugItLoseItsLinkAndSetItsBattery) {
  // Keyboard cable and mouse cable, by position in the aggregate.
  SimulatorControl simulator(SimulatorControl::Attached{true, false, true, false, false});
  EXPECT_GT(Plugged(simulator.Backend(), sim::kMouseProductId), 0u);
  EXPECT_GT(Plugged(simulator.Backend(), sim::kKeyboardProductId), 0u);

  EXPECT_TRUE(simulator.Execute(QStringLiteral("mouse unplug")));
  EXPECT_EQ(Plugged(simulator.Backend(), sim::kMouseProductId), 0u);
  // The receiver is a separate product id, so it shows up while the mouse cable is unplugged.
  EXPECT_TRUE(simulator.Execute(QStringLiteral("mouse rx-plug")));
  EXPECT_GT(Plugged(simulator.Backend(), sim::kMouseReceiverProductId), 0u);
  EXPECT_TRUE(simulator.Execute(QStringLiteral("mouse plug")));
  EXPECT_GT(Plugged(simulator.Backend(), sim::kMouseProductId), 0u);

  EXPECT_TRUE(simulator.Execute(QStringLiteral("mouse out-of-reach")));
  EXPECT_FALSE(simulator.MouseFirmware().InReach());
  EXPECT_TRUE(simulator.Execute(QStringLiteral("mouse in-reach")));
  EXPECT_TRUE(simulator.MouseFirmware().InReach());

  // Level 40 and charging state 1 are written into the firmware's status table. DecodePowerReport
  // reads them back to check the encoding.
  EXPECT_TRUE(simulator.Execute(QStringLiteral("mouse battery 40 1")));
  const std::vector<uint8_t> status = simulator.MouseFirmware().Tables().status;
  const PowerReport r = DecodePowerReport(status.data(), status.size());
  EXPECT_EQ(r.level, 40);
  EXPECT_EQ(r.charging, 1);

  EXPECT_TRUE(simulator.Execute(QStringLiteral("mouse click")));
  // A missing subcommand, a level above 100, a non-number and an unknown word are all refused.
  for (const char* wrong : {"mouse", "mouse battery 101", "mouse battery x", "mouse jump"}) {
    EXPECT_FALSE(simulator.Execute(QString::fromLatin1(wrong))) << wrong;
  }
  // The keyboard's commands are as they were.
  EXPECT_TRUE(simulator.Execute(QStringLiteral("unplug")));
  // A command without a device word still goes to the keyboard.
  EXPECT_EQ(Plugged(simulator.Backend(), sim::kKeyboardProductId), 0u);
}

TEST(SimulatorModeTest, HeadsetCommandsPlugItSetItsBatteryAndSwitchItsSlot) {
  SimulatorControl::Attached attached;
  attached.headset = true;
  SimulatorControl simulator(attached);
  EXPECT_EQ(Plugged(simulator.Backend(), sim::kHeadsetProductId), 1u);
  EXPECT_TRUE(simulator.Execute(QStringLiteral("headset unplug")));
  EXPECT_EQ(Plugged(simulator.Backend(), sim::kHeadsetProductId), 0u);
  EXPECT_TRUE(simulator.Execute(QStringLiteral("headset plug")));
  EXPECT_EQ(Plugged(simulator.Backend(), sim::kHeadsetProductId), 1u);

  EXPECT_TRUE(simulator.Execute(QStringLiteral("headset battery 30 2")));
  const std::vector<uint8_t> status = simulator.HeadsetFirmware().Tables().status;
  const PowerReport r = DecodePowerReport(status.data(), status.size());
  EXPECT_EQ(r.level, 30);
  EXPECT_EQ(r.charging, 2);
  EXPECT_TRUE(simulator.Execute(QStringLiteral("headset slot 2")));
  // "slot 2" moves the headset's active slot, and "slot 4" below is out of range.
  EXPECT_EQ(simulator.HeadsetFirmware().Tables().activeSlot, 2);
  for (const char* wrong : {"headset", "headset slot 4", "headset battery 101", "headset fly"}) {
    EXPECT_FALSE(simulator.Execute(QString::fromLatin1(wrong))) << wrong;
  }
}

// As a program run after run finds its real devices: the simulate mode keeps each device's memory
// in the user's state folder, and "reset" takes it back to the factory. A SimulatorControl made
// directly keeps nothing outside itself.
TEST(SimulatorModeTest, TheSimulateModeKeepsTheDevicesMemoryBetweenRunsUntilReset) {
  // The state folder and mode are redirected to a temporary folder, so the test touches no real
  // saved memory. The old values are saved to be restored at the end.
  QTemporaryDir state;
  ASSERT_TRUE(state.isValid());
  const QByteArray savedState = qgetenv("XDG_STATE_HOME");
  const QByteArray savedMode = qgetenv("QV5307_SIMULATE");
  qputenv("XDG_STATE_HOME", state.path().toUtf8());
  qputenv("QV5307_SIMULATE", "keyboard,mousepad");
  const auto keyboardMode = [](SimulatorControl& s) {
    // Byte 1 of the keyboard's active record is the value that "light 6" sets.
    return s.Firmware().Tables().ActiveRecord()[1];
  };
  const auto padMode = [](SimulatorControl& s) {
    return s.MousePadFirmware().Tables().settings[1];
  };
  uint8_t factoryKeyboard = 0;
  uint8_t factoryPad = 0;
  {
    // The block ends before the file check, so the first simulator is gone when the next one
    // loads.
    const std::unique_ptr<SimulatorControl> first = SimulatorControl::FromEnvironment();
    ASSERT_NE(first, nullptr);
    factoryKeyboard = keyboardMode(*first);
    factoryPad = padMode(*first);
    ASSERT_TRUE(first->Execute(QStringLiteral("light 6")));
    ASSERT_TRUE(first->Execute(QStringLiteral("mousepad light 7")));
  }
  // The keyboard's memory is stored as JSON under XDG_STATE_HOME/QV5307/simulator.
  EXPECT_TRUE(QFile::exists(state.filePath(QStringLiteral("QV5307/simulator/keyboard.json"))));
  const std::unique_ptr<SimulatorControl> next = SimulatorControl::FromEnvironment();
  EXPECT_EQ(keyboardMode(*next), 6);
  EXPECT_EQ(padMode(*next), 7);
  // A simulator built directly loads no saved memory, so it shows the factory value.
  SimulatorControl direct(true, false);
  EXPECT_EQ(keyboardMode(direct), factoryKeyboard);

  // "reset" restores the factory values in the running simulator and in what a later run loads, as
  // afterReset shows.
  EXPECT_TRUE(next->Execute(QStringLiteral("reset")));
  EXPECT_EQ(keyboardMode(*next), factoryKeyboard);
  EXPECT_EQ(padMode(*next), factoryPad);
  const std::unique_ptr<SimulatorControl> afterReset = SimulatorControl::FromEnvironment();
  EXPECT_EQ(keyboardMode(*afterReset), factoryKeyboard);
  EXPECT_EQ(padMode(*afterReset), factoryPad);

  // isNull tells an unset variable from one set to empty, so each is put back as it was.
  savedState.isNull() ? qunsetenv("XDG_STATE_HOME") : qputenv("XDG_STATE_HOME", savedState);
  savedMode.isNull() ? qunsetenv("QV5307_SIMULATE") : qputenv("QV5307_SIMULATE", savedMode);
}

}  // namespace
}  // namespace qv::ui
