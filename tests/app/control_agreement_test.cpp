// What the control interface (and so qv5307ctl) says against what the window shows, with the
// keyboard, the mouse and the headset attached: the model names, the battery levels, the
// mouse's settings, and the reasons given for what is refused.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>

#include "app/control_service.h"
#include "app/device_power.h"
#include "devices/hs6533_device.h"
#include "devices/mouse_device.h"
#include "main_wnd_fixture.h"
#include "sim/sim_headset.h"
#include "sim/sim_keyboard.h"
#include "sim/sim_mouse.h"

namespace qv::ui {
namespace {

constexpr int kWaitMs = 5000;

class ControlAgreementTest : public SimulatedWindowFixture {
 protected:
  QList<QVariantMap> Devices(ControlService& service) {
    QList<QVariantMap> devices;
    EXPECT_FALSE(service.ListDevices(&devices).IsError());
    return devices;
  }
  static QVariantMap Of(const QList<QVariantMap>& devices, const char* id) {
    for (const QVariantMap& d : devices) {
      if (d.value(QStringLiteral("id")).toString() == QLatin1String(id)) return d;
    }
    return {};
  }
  const DeviceBlock* BlockOfKind(const char* id) const {
    for (const auto& block : window_->Blocks()) {
      if (block->device && ControlService::IdOf(*block->device) == QLatin1String(id)) {
        return block.get();
      }
    }
    return nullptr;
  }
  int WindowBattery(const char* id) const {
    const DeviceBlock* block = BlockOfKind(id);
    const auto* power = block ? qobject_cast<CMpDevicePowerUI*>(block->power.data()) : nullptr;
    return power ? power->ShownLevel() : -2;
  }
  QString WindowModel(const char* id) const {
    const DeviceBlock* block = BlockOfKind(id);
    return block ? Text(FindControl(block->entry.data(), QStringLiteral("device_select_model")))
                 : QString();
  }

  std::shared_ptr<sim::KeyboardFirmware> keyboardFirmware_ =
      std::make_shared<sim::KeyboardFirmware>();
  std::shared_ptr<sim::SimKeyboard> keyboard_ =
      std::make_shared<sim::SimKeyboard>(keyboardFirmware_, sim::kKeyboardProductId);
  std::shared_ptr<sim::MouseFirmware> mouseFirmware_ = std::make_shared<sim::MouseFirmware>();
  std::shared_ptr<sim::SimMouse> mouse_ =
      std::make_shared<sim::SimMouse>(mouseFirmware_, sim::kMouseProductId);
  std::shared_ptr<sim::SimHeadset> headset_ = std::make_shared<sim::SimHeadset>();
};

TEST_F(ControlAgreementTest, TheToolSaysWhatTheWindowShows) {
  Start();
  backend_.Plug(keyboard_);
  backend_.Plug(mouse_);
  backend_.Plug(headset_);
  ControlService service(*window_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Devices(service).size() == 3; }, kWaitMs));
  // The batteries once the window has shown them.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return WindowBattery("mouse") >= 0 && WindowBattery("headset") >= 0; }, kWaitMs));

  QList<QVariantMap> devices = Devices(service);
  for (const char* id : {"keyboard", "mouse", "headset"}) {
    const QVariantMap d = Of(devices, id);
    EXPECT_EQ(d.value(QStringLiteral("model")).toString(), WindowModel(id)) << id;
    EXPECT_EQ(d.value(QStringLiteral("battery")).toInt(), WindowBattery(id)) << id;
  }
  EXPECT_EQ(Of(devices, "headset").value(QStringLiteral("model")).toString(),
            QStringLiteral("HS6533"));  // a product's model, not a code of the program's own
  EXPECT_EQ(Of(devices, "mouse").value(QStringLiteral("battery")).toInt(),
            sim::kMouseFactoryBattery);

  // A low battery: the same level in both, and the window warns.
  mouseFirmware_->SetBattery(5);
  ASSERT_TRUE(QTest::qWaitFor([&] { return WindowBattery("mouse") == 5; }, 3 * kWaitMs));
  EXPECT_EQ(Of(Devices(service), "mouse").value(QStringLiteral("battery")).toInt(), 5);
  QWidget* power = BlockOfKind("mouse")->power.data();
  EXPECT_TRUE(
      FindControl(power, QStringLiteral("device_power_value"))->property("lowBattery").toBool());

  // The mouse's settings are those of its page; its polling rate is set as a click there.
  QVariantMap settings;
  ASSERT_FALSE(service.GetSettings(QStringLiteral("mouse"), &settings).IsError());
  for (const char* key : {"polling-rate", "dpi-1", "dpi-stage", "pointer-speed", "double-click"}) {
    EXPECT_TRUE(settings.contains(QString::fromLatin1(key))) << key;
  }
  QWidget* page = BlockOfKind("mouse")->page.data();
  auto* option500 = FindControlAs<QAbstractButton>(page, QStringLiteral("polling_rate_option_2"));
  ASSERT_NE(option500, nullptr);
  const QVariantMap polling{{QStringLiteral("polling-rate"), 500}};
  ASSERT_FALSE(service.SetSettings(QStringLiteral("mouse"), polling).IsError());
  EXPECT_TRUE(option500->isChecked());
  settings.clear();
  service.GetSettings(QStringLiteral("mouse"), &settings);
  EXPECT_EQ(settings.value(QStringLiteral("polling-rate")).toInt(), 500);
  // The page's fifth option, set and read back as what it is.
  const QVariantMap fastest{{QStringLiteral("polling-rate"), 2000}};
  ASSERT_FALSE(service.SetSettings(QStringLiteral("mouse"), fastest).IsError());
  EXPECT_TRUE(
      FindControlAs<QAbstractButton>(page, QStringLiteral("polling_rate_option_4"))->isChecked());
  settings.clear();
  service.GetSettings(QStringLiteral("mouse"), &settings);
  EXPECT_EQ(settings.value(QStringLiteral("polling-rate")).toInt(), 2000);
  const ControlError dpi =
      service.SetSettings(QStringLiteral("mouse"), QVariantMap{{QStringLiteral("dpi-1"), 800}});
  EXPECT_EQ(dpi.name, QStringLiteral("NotSupported"));
  EXPECT_TRUE(dpi.message.contains(QStringLiteral("DPI page"))) << dpi.message.toStdString();

  // Refusals give the reason in the words the tool documents.
  const ControlError maybe =
      service.SetSettings(QStringLiteral("keyboard"),
                          QVariantMap{{QStringLiteral("win-lock"), QStringLiteral("maybe")}});
  EXPECT_EQ(maybe.message, QStringLiteral("\"win-lock\" must be on or off."));
  const QString nowhere = home_.filePath(QStringLiteral("gone/x.json"));
  const ControlError exported =
      service.ExportProfile(QStringLiteral("keyboard"), QString(), nowhere);
  EXPECT_EQ(exported.name, QStringLiteral("Failed"));
  EXPECT_TRUE(exported.message.contains(QStringLiteral("does not exist")))
      << exported.message.toStdString();
  EXPECT_FALSE(exported.message.contains(QStringLiteral("error -")))
      << exported.message.toStdString();

  // The list without a name is the shown device's, and says which that is.
  QString id;
  ASSERT_FALSE(service.ResolveDevice(QString(), &id).IsError());
  EXPECT_EQ(id, ControlService::IdOf(*window_->CurrentDevice()));
}

}  // namespace
}  // namespace qv::ui
