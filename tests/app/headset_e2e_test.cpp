// End to end with the simulated headset: the main window with its scan thread on a simulated
// HID backend, offscreen, with temporary data folders. The headset arrives, is read and shown
// with its own page; a lighting change from its page reaches the headset's active slot and its
// colour reports; its power report shows although it has no power flag; it leaves again.
// Timing margins are generous: the machine running the tests may be busy.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>

#include "devices/hs6533_device.h"
#include "lighting/ui/light_control.h"
#include "main_wnd_fixture.h"
#include "sim/sim_headset.h"
#include "transport/hid_backend.h"

namespace qv::ui {
namespace {

constexpr int kWaitMs = 5000;

class HeadsetEndToEnd : public SimulatedWindowFixture {
 protected:
  CKestravaHS6533Device* Headset() const { return DeviceOfClass<CKestravaHS6533Device>(); }
  sim::HeadsetFirmware& Firmware() { return headset_->Firmware(); }

  std::shared_ptr<sim::SimHeadset> headset_ = std::make_shared<sim::SimHeadset>();
};

TEST_F(HeadsetEndToEnd, PluggedReadAndALightingChangeReachesTheHeadsetExactly) {
  CMainWnd& w = Start();
  EXPECT_EQ(Headset(), nullptr) << "the headset's block is made on its first arrival";
  Firmware().SetBattery(64, 1);
  backend_.Plug(headset_);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return Headset() && w.CurrentDevice() == Headset(); }, kWaitMs));
  CKestravaHS6533Device* headset = Headset();
  QWidget* page = w.BlockOf(headset)->page.data();
  auto* pages = qobject_cast<QStackedWidget*>(w.FindControl(QStringLiteral("device_switch")));
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages->currentWidget(), page);
  EXPECT_NE(FindControl(page, QStringLiteral("hs6533_device_key_light")), nullptr);
  for (int i = 0; i < 13; ++i) {
    EXPECT_GE(headset->LightControl(static_cast<uint32_t>(i)), 0) << "light " << i;
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return !headset->GetProfilePath().empty(); }, kWaitMs));

  // The battery shows although the headset's layout row has no power flag.
  QWidget* value = FindControl(w.BlockOf(headset)->power, QStringLiteral("device_power_value"));
  ASSERT_NE(value, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Text(value) == QStringLiteral("64%"); }, kWaitMs));

  // Steady light in a colour of the user's: the active slot takes it, in the headset's form.
  auto* panel = FindControlAs<CLightControlUI>(page, QStringLiteral("LightControlItem"));
  ASSERT_NE(panel, nullptr);
  auto* modes = FindControlAs<QComboBox>(panel, QStringLiteral("light_combo_modeSelect"));
  ASSERT_NE(modes, nullptr);
  modes->setCurrentIndex(3);
  QCoreApplication::processEvents();
  for (const auto& [edit, text] : {std::pair{"deng_edit_R", "200"}, std::pair{"deng_edit_G", "40"},
                                   std::pair{"deng_edit_B", "255"}}) {
    auto* field = FindControlAs<QLineEdit>(panel, QString::fromLatin1(edit));
    ASSERT_NE(field, nullptr) << edit;
    field->setFocus();
    field->setText(QString::fromLatin1(text));
    modes->setFocus();
    QCoreApplication::processEvents();
  }
  const sim::HeadsetRecord stored = Firmware().Tables().slots[0];
  EXPECT_EQ(stored[1], 3) << "steady";
  EXPECT_EQ(stored[6], 200);
  EXPECT_EQ(stored[7], 40);
  EXPECT_EQ(stored[8], 255);
  EXPECT_EQ(Firmware().Tables().slots[1], sim::FactoryHeadsetTables().slots[1])
      << "only the active slot";

  // The frames follow: every light in the colour at the brightness chosen, 255 sent as 247.
  const unsigned level = BrightnessLevelValue(stored[2]);
  const std::array<uint8_t, 3> expected{static_cast<uint8_t>(std::min(200u * level >> 8, 247u)),
                                        static_cast<uint8_t>(std::min(40u * level >> 8, 247u)),
                                        static_cast<uint8_t>(std::min(255u * level >> 8, 247u))};
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        for (size_t i = 0; i < 13; ++i) {
          if (Firmware().LightColor(i) != expected) return false;
        }
        return true;
      },
      kWaitMs));

  // The headset switches its slot and asks to be read again: the read follows the request.
  EXPECT_TRUE(headset->NotificationThreadRunning(NotifyChannel::kWired));
  Firmware().SelectSlot(2);
  EXPECT_TRUE(QTest::qWaitFor([&] { return headset->GetHeadsetLightRecord()[0] == 2; }, kWaitMs));

  backend_.Unplug(headset_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.IsEntryVisible(headset); }, kWaitMs));
  EXPECT_FALSE(headset->Link.Open);
  EXPECT_FALSE(headset->NotificationThreadRunning(NotifyChannel::kWired))
      << "no reader is left on a headset that is gone";
}

}  // namespace
}  // namespace qv::ui
