// A user's journeys through the device list, the mouse's button list and the controls that set
// the desktop's keyboard repeat and pointer: the real window on the simulated devices, with a
// desktop that records what it is told; then the program is started again on the same data.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QListWidget>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <set>

#include "app/device_option.h"
#include "devices/keyboard_device.h"
#include "devices/mouse_device.h"
#include "devices/mousepad_device.h"
#include "keys/ui/key_set_control.h"
#include "main_wnd_fixture.h"
#include "mouse/dpi_panel.h"
#include "sim/sim_keyboard.h"
#include "sim/sim_mouse.h"
#include "sim/sim_mousepad.h"

namespace qv::ui {
namespace {

constexpr int kWaitMs = 5000;

// A desktop that offers `offered` and records every change it takes, shared across restarts.
struct DesktopLog {
  std::mutex lock;
  std::vector<DesktopChange> changes;
};

class RecordingDesktop : public DesktopBackend {
 public:
  RecordingDesktop(std::shared_ptr<DesktopLog> log, std::set<DesktopSetting> offered)
      : log_(std::move(log)), offered_(std::move(offered)) {}
  std::string Name() const override { return "recording"; }
  bool Supports(DesktopSetting s) const override { return offered_.count(s) > 0; }
  bool Apply(const DesktopChange& change) override {
    const std::lock_guard<std::mutex> hold(log_->lock);
    log_->changes.push_back(change);
    return true;
  }

 private:
  std::shared_ptr<DesktopLog> log_;
  std::set<DesktopSetting> offered_;
};

class JourneyDesktop : public SimulatedWindowFixture {
 protected:
  CMainWnd::Options WithDesktop(std::set<DesktopSetting> offered) {
    CMainWnd::Options options = UsualOptions();
    options.desktopBackend = [log = log_, offered] {
      return std::make_unique<RecordingDesktop>(log, offered);
    };
    return options;
  }
  std::vector<DesktopChange> Changes() {
    EXPECT_TRUE(window_->DesktopSettings().WaitIdle(std::chrono::milliseconds(kWaitMs)));
    const std::lock_guard<std::mutex> hold(log_->lock);
    return log_->changes;
  }
  void PlugAll() {
    backend_.Plug(keyboard_);
    backend_.Plug(mouse_);
    backend_.Plug(pad_);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return Connected<CKestravaKeyboardDevice>() && Connected<CKestravaMouseDevice>() &&
                 Connected<CKestravaMousePadDevice>();
        },
        kWaitMs));
  }
  template <class Device>
  bool Connected() const {
    Device* d = DeviceOfClass<Device>();
    return d && window_->IsEntryVisible(d) && !d->GetProfilePath().empty();
  }
  QWidget* PageOf(const CKestravaUSBDevice* device) const {
    return window_->BlockOf(device)->page.data();
  }
  QWidget* Shown() const {
    auto* pages = qobject_cast<QStackedWidget*>(Control("device_switch"));
    return pages ? pages->currentWidget() : nullptr;
  }
  QWidget* Control(const char* name) const {
    return window_->FindControl(QString::fromLatin1(name));
  }

  std::shared_ptr<DesktopLog> log_ = std::make_shared<DesktopLog>();
  std::shared_ptr<sim::SimKeyboard> keyboard_ = std::make_shared<sim::SimKeyboard>();
  std::shared_ptr<sim::SimMouse> mouse_ = std::make_shared<sim::SimMouse>();
  std::shared_ptr<sim::SimMousePad> pad_ = std::make_shared<sim::SimMousePad>();
};

// Every part of a device list entry selects its device: the icon, the family's name, the model
// and the link text.
TEST_F(JourneyDesktop, AnyPartOfADeviceListEntrySelectsItsDevice) {
  Start(WithDesktop({}));
  PlugAll();
  for (int round = 0; round < 2; ++round) {
    const std::vector<CKestravaUSBDevice*> devices = {DeviceOfClass<CKestravaKeyboardDevice>(),
                                                      DeviceOfClass<CKestravaMouseDevice>(),
                                                      DeviceOfClass<CKestravaMousePadDevice>()};
    for (const char* part :
         {"device_select_name", "device_select_model", "device_select_link", "device_select"}) {
      for (CKestravaUSBDevice* device : devices) {
        auto* entry = qobject_cast<CDeviceOptionUI*>(window_->BlockOf(device)->entry.data());
        ASSERT_NE(entry, nullptr);
        QWidget* target = FindControl(entry, QString::fromLatin1(part));
        ASSERT_NE(target, nullptr) << part;
        ASSERT_TRUE(target->isVisible()) << part;
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        EXPECT_EQ(window_->CurrentDevice(), device) << part;
        EXPECT_EQ(Shown(), PageOf(device)) << part;
        EXPECT_TRUE(entry->IsSelected()) << part;
      }
    }
    if (round == 1) break;
    // The same after the program starts again.
    Restart(WithDesktop({}));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return Connected<CKestravaKeyboardDevice>() && Connected<CKestravaMouseDevice>() &&
                 Connected<CKestravaMousePadDevice>();
        },
        kWaitMs));
  }
}

// A row of the mouse's button list does what a click on the button in the picture does.
TEST_F(JourneyDesktop, ARowOfTheMousesButtonListSelectsThatButton) {
  for (int round = 0; round < 2; ++round) {
    if (round == 0) {
      Start(WithDesktop({}));
      backend_.Plug(mouse_);
    } else {
      Restart(WithDesktop({}));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return Connected<CKestravaMouseDevice>(); }, kWaitMs));
    CKestravaMouseDevice* mouse = DeviceOfClass<CKestravaMouseDevice>();
    QWidget* page = PageOf(mouse);
    auto* list = FindControlAs<QListWidget>(page, QStringLiteral("device_setkeyinfo_list"));
    ASSERT_NE(list, nullptr);
    // The rows show once the page is on screen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible() && list->count() > 2; }, kWaitMs));
    auto* panel = FindControlAs<CKeySetControlUI>(page, QStringLiteral("KeySetControlItem"));
    ASSERT_NE(panel, nullptr);
    for (int row : {2, 0, 1}) {
      bool picked = false;
      const QMetaObject::Connection watch = QObject::connect(
          window_.get(), &CMainWnd::Routed, [&](RouteOwner owner, const QString& key, int n) {
            picked = picked ||
                     (owner == RouteOwner::kKeyPanel && key == QLatin1String("key_") && n == row);
          });
      QListWidgetItem* item = list->item(row);
      // On the row's function text, which sits over the row.
      QWidget* cell = list->itemWidget(item);
      auto* text = cell ? cell->findChild<QLabel*>(QStringLiteral("keyinfo_function")) : nullptr;
      ASSERT_NE(text, nullptr);
      QTest::mouseClick(text, Qt::LeftButton, {}, text->rect().center());
      QObject::disconnect(watch);
      EXPECT_TRUE(picked) << "row " << row;
      EXPECT_TRUE(panel->HasKey()) << "row " << row;
    }
  }
}

// The keyboard's repeat and the mouse's pointer settings reach the desktop when it takes them,
// are kept in the profile, and show again after a restart; what the desktop does not take is
// shown disabled with the reason beside it.
TEST_F(JourneyDesktop, RepeatAndPointerSettingsReachTheDesktopOrSayWhyNot) {
  using S = DesktopSetting;
  const std::set<S> offered = {S::kKeyRepeat, S::kPointerSpeed, S::kPointerPrecision};
  Start(WithDesktop(offered));
  PlugAll();
  CKestravaKeyboardDevice* keyboard = DeviceOfClass<CKestravaKeyboardDevice>();
  CKestravaMouseDevice* mouse = DeviceOfClass<CKestravaMouseDevice>();
  window_->ShowEntry(keyboard, true);
  QWidget* kbPage = PageOf(keyboard);
  QTest::mouseClick(FindControl(kbPage, QStringLiteral("system_Op_tab")), Qt::LeftButton);
  auto* delay = FindControlAs<QAbstractButton>(kbPage, QStringLiteral("repeat_delay_check_2"));
  auto* rate = FindControlAs<QSlider>(kbPage, QStringLiteral("repeat_rate_slider"));
  ASSERT_TRUE(delay && rate);
  ASSERT_TRUE(QTest::qWaitFor([&] { return delay->isVisible(); }, kWaitMs));
  EXPECT_TRUE(delay->isEnabled());
  EXPECT_FALSE(FindControl(kbPage, QStringLiteral("repeat_desktop_note"))->isVisible());
  QTest::mouseClick(delay, Qt::LeftButton);
  rate->setFocus();
  QTest::keyClick(rate, Qt::Key_End);  // the fastest rate
  std::vector<DesktopChange> changes = Changes();
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back().setting, S::kKeyRepeat);
  EXPECT_EQ(changes.back().value, 750);
  EXPECT_EQ(changes.back().second, 30);

  window_->ShowEntry(mouse, true);
  QWidget* msPage = PageOf(mouse);
  // The pointer settings are on the mouse's settings page, beside the DPI stages.
  QTest::mouseClick(FindControl(msPage, QStringLiteral("system_Op_tab")), Qt::LeftButton);
  ASSERT_TRUE(FindControl(msPage, QStringLiteral("pointer_speed_slider"))->isVisible());
  auto* speed = FindControlAs<QSlider>(msPage, QStringLiteral("pointer_speed_slider"));
  auto* precision =
      FindControlAs<QAbstractButton>(msPage, QStringLiteral("pointer_precision_check"));
  ASSERT_TRUE(speed && precision);
  speed->setFocus();
  QTest::keyClick(speed, Qt::Key_End);
  const bool precise = precision->isChecked();
  QTest::mouseClick(precision, Qt::LeftButton);
  changes = Changes();
  ASSERT_GE(changes.size(), 3u);
  EXPECT_EQ(changes[changes.size() - 2].setting, S::kPointerSpeed);
  EXPECT_EQ(changes[changes.size() - 2].value, 100);
  EXPECT_EQ(changes.back().setting, S::kPointerPrecision);
  EXPECT_EQ(changes.back().value, precise ? 0 : 1);
  // What this desktop does not take: disabled, with the reason in the tooltip and the note.
  for (const char* name : {"scroll_speed_slider", "scrolls_page_check", "double_click_slider"}) {
    QWidget* control = FindControl(msPage, QString::fromLatin1(name));
    ASSERT_NE(control, nullptr) << name;
    EXPECT_FALSE(control->isEnabled()) << name;
    EXPECT_EQ(control->toolTip(),
              CResourceManager::Text(QString::fromLatin1(DesktopSettingsApplier::kNotOfferedText)))
        << name;
  }
  QWidget* note = FindControl(msPage, QStringLiteral("pointer_desktop_note"));
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->isVisibleTo(msPage));
  ExpectShowsTextId(note, QString::fromLatin1(DesktopSettingsApplier::kNotOfferedText));

  // A start on a machine without a desktop session: kept and shown, but not offered.
  Restart(WithDesktop({}));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Connected<CKestravaKeyboardDevice>() && Connected<CKestravaMouseDevice>(); },
      kWaitMs));
  keyboard = DeviceOfClass<CKestravaKeyboardDevice>();
  mouse = DeviceOfClass<CKestravaMouseDevice>();
  EXPECT_EQ(keyboard->GetSystemStages().repeatDelay, 2);
  EXPECT_EQ(keyboard->GetSystemStages().repeat, kKeyboardRepeatRateMax);
  EXPECT_EQ(UnpackMouseSettings(mouse->SettingsWords()).mouseSpeed, 20);
  EXPECT_EQ(UnpackMouseSettings(mouse->SettingsWords()).pointerPrecision, precise ? 0 : 1);
  kbPage = PageOf(keyboard);
  delay = FindControlAs<QAbstractButton>(kbPage, QStringLiteral("repeat_delay_check_2"));
  EXPECT_TRUE(delay->isChecked());
  EXPECT_FALSE(delay->isEnabled());
  EXPECT_FALSE(FindControl(PageOf(mouse), QStringLiteral("pointer_speed_slider"))->isEnabled());
  ExpectShowsTextId(FindControl(kbPage, QStringLiteral("repeat_desktop_note")),
                    QString::fromLatin1(DesktopSettingsApplier::kNotOfferedText));
  EXPECT_EQ(window_->DesktopSettings().UnavailableReason(S::kKeyRepeat),
            DesktopSettingsApplier::kNotOfferedText);
}

}  // namespace
}  // namespace qv::ui
