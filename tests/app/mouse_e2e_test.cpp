// End to end with the simulated mouse: the main window with its scan thread on a simulated HID
// backend, offscreen, with temporary data folders. The mouse arrives on its cable or its
// receiver, moves between them, and takes a remapped button, a macro and its recoil patterns
// from its page. Timing
// margins are generous: the machine running the tests may be busy.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <algorithm>

#include "app/device_option.h"
#include "app/device_power.h"
#include "devices/mouse_device.h"
#include "devices/ui/device_key_button.h"
#include "devices/ui/select_panel.h"
#include "keys/ui/key_set_control.h"
#include "macros/macro_image.h"
#include "macros/macro_store.h"
#include "macros/ui/macro_control.h"
#include "main_wnd_fixture.h"
#include "mouse/recoil_pattern.h"
#include "mouse/ui/dpi_control.h"
#include "mouse/ui/shoot_control.h"
#include "profiles/data_folders.h"
#include "profiles/json_file_store.h"
#include "sim/sim_mouse.h"
#include "transport/hid_backend.h"
#include "ui/msg_wnd.h"
#include "ui/notify_adapter.h"

namespace qv::ui {
namespace {

constexpr int kWaitMs = 5000;

class MouseEndToEnd : public MainWndFixture {
 protected:
  void SetUp() override {
    MainWndFixture::SetUp();
    SetDefaultHidBackend(&backend_);
    SetMessageHandlerForTest([this](const MessageRequest& request) {
      messages_ << request.text;
      return 1;
    });
  }
  void TearDown() override {
    window_.reset();
    SetMessageHandlerForTest(nullptr);
    SetDefaultHidBackend(nullptr);
    MainWndFixture::TearDown();
  }

  CMainWnd& Start() {
    CMainWnd::Options options;
    options.backend = &backend_;
    options.screenSize = [] { return QSize(1280, 800); };
    options.askFirmwareUpdate = [] { return true; };
    options.startProgram = [](const QString&, const QStringList&, const QString&) {};
    options.openFile = [this](QWidget*, const QString& filter) {
      dialogFilter_ = filter;
      return openPath_;
    };
    options.pickColor = [this](QRgb, QRgb* color, bool*) {
      *color = pickedColor_;
      return 1;
    };
    CMainWnd& w = Open(std::move(options));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.isVisible(); }, kWaitMs));
    return w;
  }
  CKestravaMouseDevice* Mouse() const {
    for (const auto& block : window_->Blocks()) {
      if (auto* m = dynamic_cast<CKestravaMouseDevice*>(block->device.get())) return m;
    }
    return nullptr;
  }
  bool EntryVisible() const { return window_->IsEntryVisible(Mouse()); }
  QWidget* Page() const { return window_->BlockOf(Mouse())->page.data(); }
  // Requests of the first sequence, colour frames left out.
  std::vector<uint8_t> FirstSequence() const {
    std::vector<uint8_t> ids;
    for (const auto& p : firmware_->Packets()) {
      if (p.direction != sim::PacketDirection::kRequest) continue;
      if (p.packet.Command() == kCmdStreamColors) continue;
      ids.push_back(p.packet.Command());
      if (p.packet.Command() == kCmdEndUpdate) break;
    }
    return ids;
  }
  // The mouse on its cable, read, its page shown.
  void PlugAndRead() {
    backend_.Plug(cable_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->CurrentDevice() == Mouse(); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Mouse()->GetConnectedKeyPositions() != 0; }, kWaitMs));
  }
  template <class T>
  T* In(QWidget* parent, const char* name) {
    return FindControlAs<T>(parent, QString::fromLatin1(name));
  }

  sim::SimBackend backend_;
  std::shared_ptr<sim::MouseFirmware> firmware_ = std::make_shared<sim::MouseFirmware>();
  std::shared_ptr<sim::SimMouse> cable_ =
      std::make_shared<sim::SimMouse>(firmware_, sim::kMouseProductId);
  std::shared_ptr<sim::SimMouse> receiver_ =
      std::make_shared<sim::SimMouse>(firmware_, sim::kMouseReceiverProductId);
  QStringList messages_;
  QRgb pickedColor_ = 0xFF123456;
  QString openPath_;
  QString dialogFilter_;
};

TEST_F(MouseEndToEnd, OnItsCableTheMouseIsReadShownAndReportsItsBattery) {
  CMainWnd& w = Start();
  CKestravaMouseDevice* mouse = Mouse();
  ASSERT_NE(mouse, nullptr) << "the mouse's block exists before it is attached";
  EXPECT_FALSE(EntryVisible());

  PlugAndRead();
  EXPECT_TRUE(EntryVisible());
  auto* pages = qobject_cast<QStackedWidget*>(w.FindControl(QStringLiteral("device_switch")));
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages->currentWidget(), Page());
  EXPECT_FALSE(mouse->IsWireless());
  // Begin, device information and the key map in one cable chunk each, end; no LED table.
  EXPECT_EQ(FirstSequence(), (std::vector<uint8_t>{kCmdBeginUpdate, kCmdReadDeviceInfo,
                                                   kCmdReadKeyMap, kCmdEndUpdate}));
  const sim::MouseTables t = firmware_->Tables();
  for (size_t key = 0; key < kMouseKeyCount; ++key) {
    EXPECT_EQ(mouse->GetMouseKeyPositions()[key], *t.PositionOfLogicalKey(static_cast<int>(key)));
  }
  // The profile came from the factory default: eleven keys.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !mouse->GetProfilePath().empty(); }, kWaitMs));
  EXPECT_EQ(mouse->GetKeyAssignments().size(), kMouseKeyCount);

  // The power read follows the connection: the block shows the mouse's battery level.
  QWidget* value =
      FindControl(window_->BlockOf(mouse)->power, QStringLiteral("device_power_value"));
  ASSERT_NE(value, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Text(value) == QStringLiteral("85%"); }, kWaitMs));

  backend_.Unplug(cable_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !EntryVisible(); }, kWaitMs));
  EXPECT_FALSE(mouse->Link.Open);
}

TEST_F(MouseEndToEnd, OnItsReceiverTheMouseIsReadAndMovesToTheCableAndBack) {
  Start();
  CKestravaMouseDevice* mouse = Mouse();
  ASSERT_NE(mouse, nullptr);

  backend_.Plug(receiver_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return mouse->GetConnectedKeyPositions() != 0; }, kWaitMs));
  EXPECT_TRUE(mouse->IsWireless());
  EXPECT_TRUE(mouse->Link.WirelessMode);
  ASSERT_TRUE(QTest::qWaitFor([&] { return EntryVisible(); }, kWaitMs));
  // Through the receiver: only link queries before the sequence (the connect step's and the
  // read's own), then the sequence in 24-byte chunks.
  std::vector<uint8_t> ids = FirstSequence();
  const auto begin = std::find(ids.begin(), ids.end(), kCmdBeginUpdate);
  ASSERT_NE(begin, ids.begin());
  EXPECT_TRUE(std::all_of(ids.begin(), begin, [](uint8_t id) { return id == kCmdQueryLink; }));
  EXPECT_EQ(std::vector<uint8_t>(begin, ids.end()),
            (std::vector<uint8_t>{kCmdBeginUpdate, kCmdReadDeviceInfo, kCmdReadDeviceInfo,
                                  kCmdReadKeyMap, kCmdReadKeyMap, kCmdEndUpdate}));

  // The cable arrives: the mouse moves to it and keeps its object and entry.
  backend_.Plug(cable_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !mouse->IsWireless(); }, kWaitMs));
  EXPECT_TRUE(mouse->Link.Open);
  EXPECT_FALSE(mouse->Link.WirelessMode);
  EXPECT_TRUE(EntryVisible());
  EXPECT_EQ(Mouse(), mouse);

  // The cable leaves: back to the receiver, and the receiver still reaches it.
  firmware_->ClearPackets();
  backend_.Unplug(cable_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return mouse->IsWireless(); }, kWaitMs));
  EXPECT_TRUE(mouse->Link.Open);
  EXPECT_EQ(mouse->IsWirelessLinked(), 1);
  backend_.Unplug(receiver_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !mouse->Link.Open; }, kWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !EntryVisible(); }, kWaitMs));
}

// The receiver stays plugged in while the mouse goes out of its reach and comes back.
TEST_F(MouseEndToEnd, ThroughTheReceiverALostLinkHidesTheMouseAndItsReturnReadsItAgain) {
  // Link timers of a tenth of a second, so that the watch sees each change quickly.
  CDeviceOptionUI::SetLinkPeriodsForTest(100, 100, 100);
  struct Restore {
    ~Restore() { CDeviceOptionUI::SetLinkPeriodsForTest(0, 0, 0); }
  } restore;
  CMainWnd& w = Start();
  CKestravaMouseDevice* mouse = Mouse();
  ASSERT_NE(mouse, nullptr);
  QWidget* notice = w.FindControl(QStringLiteral("No_device_Link"));
  QWidget* level =
      FindControl(window_->BlockOf(mouse)->power, QStringLiteral("device_power_value"));
  ASSERT_NE(notice, nullptr);
  ASSERT_NE(level, nullptr);

  backend_.Plug(receiver_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return mouse->GetConnectedKeyPositions() != 0; }, kWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return EntryVisible(); }, kWaitMs));
  EXPECT_EQ(w.CurrentDevice(), mouse);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Text(level) == QStringLiteral("85%"); }, kWaitMs));

  // Out of reach: the entry goes, the no-device notice shows; the receiver's channel stays
  // open, and nothing but link queries reaches the receiver.
  firmware_->SetInReach(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !EntryVisible(); }, kWaitMs));
  EXPECT_TRUE(IsVisible(notice));
  EXPECT_EQ(w.CurrentDevice(), nullptr);
  EXPECT_TRUE(mouse->Link.Open);
  EXPECT_EQ(mouse->IsWirelessLinked(), 0);
  firmware_->ClearPackets();
  QTest::qWait(350);  // a few watches
  EXPECT_FALSE(EntryVisible());
  for (const auto& p : firmware_->Packets()) {
    if (p.direction == sim::PacketDirection::kRequest) {
      EXPECT_EQ(p.packet.Command(), kCmdQueryLink);
    }
  }

  // Used elsewhere meanwhile: its battery ran down. Back in reach, it shows again, selected,
  // is read again (device information and key map) and shows its new battery level.
  firmware_->SetBattery(40);
  firmware_->ClearPackets();
  firmware_->SetInReach(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return EntryVisible(); }, kWaitMs));
  EXPECT_FALSE(IsVisible(notice));
  EXPECT_EQ(w.CurrentDevice(), mouse);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const std::vector<uint8_t> ids = FirstSequence();
        return std::find(ids.begin(), ids.end(), kCmdReadKeyMap) != ids.end();
      },
      kWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Text(level) == QStringLiteral("40%"); }, kWaitMs));
  EXPECT_EQ(mouse->IsWirelessLinked(), 1);
}

TEST_F(MouseEndToEnd, ARemappedButtonAndAMacroAreDownloadedFromThePage) {
  Start();
  PlugAndRead();
  CKestravaMouseDevice* mouse = Mouse();
  QWidget* page = Page();
  auto* keys = In<CKeySetControlUI>(page, "KeySetControlItem");
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(keys->DeviceKind(), 2);
  const sim::MouseTables before = firmware_->Tables();
  const uint8_t right = *before.PositionOfLogicalKey(1);
  const uint8_t forward = *before.PositionOfLogicalKey(3);

  // The right button becomes a left click.
  mouse->ShowFunctionPage(2);
  In<QAbstractButton>(page, "key_1")->click();
  ASSERT_TRUE(keys->HasKey());
  In<QComboBox>(keys, "keyset_function_combo")->setCurrentIndex(keys->CategoryItem(1));
  In<QComboBox>(keys, "keyset_mousekey_combo")->setCurrentIndex(0);
  ASSERT_EQ(keys->Key().Code(), 0x100100u);
  In<QAbstractButton>(keys, "key_butt_prosave")->click();
  EXPECT_FALSE(keys->Pending());
  EXPECT_EQ(firmware_->Tables().KeyAt(right), (std::array<uint8_t, 3>{0x10, 0x01, 0x00}));

  // A macro made on the macro page goes on the forward button.
  mouse->ShowFunctionPage(3);
  auto* macros = In<CMacroControlUI>(page, "MacroControlItem");
  ASSERT_NE(macros, nullptr);
  In<QAbstractButton>(macros, "macro_btn_name_add")->click();
  ASSERT_EQ(macros->Store().Entries().size(), 1u);
  const std::vector<MacroEvent> events = {{10, kMacroKey, true, 0x04}, {0, kMacroKey, false, 0x04}};
  JsonFileStore store;
  ASSERT_EQ(store.WriteJsonFile(macros->Store().EventFilePath(0),
                                MacroFileDocument("macro_1", "x", events)),
            0);
  mouse->ShowFunctionPage(2);
  In<QAbstractButton>(page, "key_3")->click();
  In<QComboBox>(keys, "keyset_function_combo")->setCurrentIndex(keys->CategoryItem(9));
  auto* macroCombo = In<QComboBox>(keys, "keyset_macro_combo");
  ASSERT_EQ(macroCombo->count(), 1) << "the key panel follows the mouse's macro list";
  macroCombo->setCurrentIndex(0);
  In<QComboBox>(keys, "keyset_macro_over_combo")->setCurrentIndex(0);
  ASSERT_EQ(keys->Key().kind, 0x70);
  In<QAbstractButton>(keys, "key_butt_prosave")->click();
  EXPECT_FALSE(keys->Pending());
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join(QLatin1Char(' ')).toStdString();

  const sim::MouseTables after = firmware_->Tables();
  EXPECT_EQ(after.KeyAt(forward)[0], 0x70);
  EXPECT_EQ(after.KeyAt(forward)[1], 0) << "the first macro of the image";
  EXPECT_EQ(after.KeyAt(right), (std::array<uint8_t, 3>{0x10, 0x01, 0x00}));
  const std::vector<uint8_t> image = BuildMacroImage({events});
  ASSERT_LE(image.size(), after.macros.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), after.macros.begin()));
  // The other buttons keep their functions.
  for (uint8_t p = 0; p < sim::kMouseFactoryKeyPositions; ++p) {
    if (p == right || p == forward) continue;
    EXPECT_EQ(after.KeyAt(p), before.KeyAt(p)) << int(p);
  }
  // Both are in the profile file.
  const std::vector<KeyAssignment> saved = mouse->GetProfile().KeyList();
  ASSERT_GT(saved.size(), 3u);
  EXPECT_EQ(saved[1].Code(), 0x100100u);
  EXPECT_EQ(saved[3].kind, 0x70);
}

// On the mouse the factory function is only shown by "restore default": it is stored by the
// next apply and reaches the mouse with the next download; until then cancel takes it back.
TEST_F(MouseEndToEnd, RestoreDefaultOnlyShowsTheFactoryFunctionUntilApplied) {
  Start();
  PlugAndRead();
  CKestravaMouseDevice* mouse = Mouse();
  QWidget* page = Page();
  auto* keys = In<CKeySetControlUI>(page, "KeySetControlItem");
  ASSERT_NE(keys, nullptr);
  const uint8_t right = *firmware_->Tables().PositionOfLogicalKey(1);
  const auto buttonsEnabled = [&] {
    QStringList enabled;
    for (const char* name : {"key_butt_keysave", "key_butt_keycancel", "key_butt_prosave"}) {
      if (In<QAbstractButton>(keys, name)->isEnabled()) enabled << QString::fromLatin1(name);
    }
    return enabled.size();
  };
  mouse->ShowFunctionPage(2);
  In<QAbstractButton>(page, "key_1")->click();
  In<QComboBox>(keys, "keyset_function_combo")->setCurrentIndex(keys->CategoryItem(1));
  In<QComboBox>(keys, "keyset_mousekey_combo")->setCurrentIndex(0);
  In<QAbstractButton>(keys, "key_butt_prosave")->click();
  ASSERT_EQ(firmware_->Tables().KeyAt(right), (std::array<uint8_t, 3>{0x10, 0x01, 0x00}));
  const uint32_t factory = mouse->AssignmentOf(1).DefaultCode();
  firmware_->ClearPackets();

  for (const char* taken : {"key_butt_keycancel", "key_butt_keysave"}) {
    SCOPED_TRACE(taken);
    In<QAbstractButton>(keys, "key_butt_keydefalut")->click();
    EXPECT_EQ(In<QComboBox>(keys, "keyset_function_combo")->currentIndex(), keys->CategoryItem(0));
    EXPECT_TRUE(keys->Pending());
    EXPECT_EQ(buttonsEnabled(), 3);
    EXPECT_EQ(mouse->AssignmentOf(1).Code(), 0x100100u) << "shown, not stored";
    In<QAbstractButton>(keys, taken)->click();
  }
  EXPECT_EQ(mouse->AssignmentOf(1).Code(), factory) << "stored by the apply";
  const auto& packets = firmware_->Packets();
  EXPECT_TRUE(std::none_of(packets.begin(), packets.end(), [](const auto& p) {
    return p.packet.Command() == kCmdWriteKeyMap || p.packet.Command() == kCmdWriteMacros;
  })) << "nothing sent before the download";
  In<QAbstractButton>(keys, "key_butt_prosave")->click();
  EXPECT_FALSE(keys->Pending());
  EXPECT_EQ(buttonsEnabled(), 0);
  const auto factoryBytes =
      std::array<uint8_t, 3>{static_cast<uint8_t>(factory >> 16),
                             static_cast<uint8_t>(factory >> 8), static_cast<uint8_t>(factory)};
  EXPECT_EQ(firmware_->Tables().KeyAt(right), factoryBytes);
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join(QLatin1Char(' ')).toStdString();
}

TEST_F(MouseEndToEnd, EveryDpiStageAndPollingChangeWritesTheSettingsRecord) {
  Start();
  PlugAndRead();
  CKestravaMouseDevice* mouse = Mouse();
  mouse->ShowFunctionPage(4);
  auto* panel = In<CDpiControlUI>(Page(), "DpiControlItem");
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(panel->isVisible());
  // The ranges come from the device information: 63 positions, up to 8000 DPI.
  EXPECT_EQ(In<QSlider>(panel, "DPI_slider_0")->maximum(), 63);
  const auto stageDpi = [&](int stage) {
    const std::vector<uint8_t> r = firmware_->Tables().ActiveRecord();
    const size_t at = 14 + 9 * static_cast<size_t>(stage);
    return r[at + 2] | (r[at + 3] << 8);
  };
  const auto writes = [&] {
    const auto& packets = firmware_->Packets();
    return std::count_if(packets.begin(), packets.end(), [](const auto& p) {
      return p.direction == sim::PacketDirection::kRequest &&
             p.packet.Command() == kCmdWriteSettings;
    });
  };

  // A typed DPI lands on its position: 7400 is position 60, and stays 7400.
  auto* edit = In<QLineEdit>(panel, "DPI_edit_1");
  edit->setText(QStringLiteral("7400"));
  QFocusEvent out(QEvent::FocusOut);
  QCoreApplication::sendEvent(edit, &out);
  EXPECT_EQ(stageDpi(1), 60);
  EXPECT_EQ(edit->text(), QStringLiteral("7400"));
  EXPECT_EQ(In<QSlider>(panel, "DPI_slider_1")->value(), 60);

  // A slider: position 10 is 1200 DPI.
  In<QSlider>(panel, "DPI_slider_2")->setValue(10);
  EXPECT_EQ(stageDpi(2), 10);
  EXPECT_EQ(In<QLineEdit>(panel, "DPI_edit_2")->text(), QStringLiteral("1200"));

  // A skin's second style of row shows the DPI itself, and takes a typed DPI as the edit does.
  auto* rawEdit = new QLineEdit(panel);
  rawEdit->setObjectName(QStringLiteral("zelik_DPI_edit_2"));
  auto* rawSlider = new QSlider(Qt::Horizontal, panel);
  rawSlider->setObjectName(QStringLiteral("zelik_DPI_slider_2"));
  NotifyAdapter* adapter = NotifyAdapter::For(panel);
  ASSERT_NE(adapter, nullptr);
  adapter->Attach(rawEdit);
  adapter->Attach(rawSlider);
  panel->SetDpiRanges(63, 6300);
  EXPECT_EQ(rawSlider->maximum(), 6300);
  In<QSlider>(panel, "DPI_slider_2")->setValue(12);
  EXPECT_EQ(rawEdit->text(), QStringLiteral("1400"));
  EXPECT_EQ(rawSlider->value(), 1400);
  rawEdit->setText(QStringLiteral("3050"));
  QCoreApplication::sendEvent(rawEdit, &out);
  EXPECT_EQ(stageDpi(2), 28) << "3050 DPI snaps to position 28";
  EXPECT_EQ(rawEdit->text(), QStringLiteral("3000"));
  EXPECT_EQ(In<QLineEdit>(panel, "DPI_edit_2")->text(), QStringLiteral("3000"));
  EXPECT_EQ(In<QSlider>(panel, "DPI_slider_2")->value(), 28);

  // A colour from the palette dialog, the active stage and the polling rate.
  In<QAbstractButton>(panel, "DPI_color_option_0")->click();
  In<QAbstractButton>(panel, "DPI_select_check_3")->click();
  In<QAbstractButton>(panel, "polling_rate_option_2")->click();
  const std::vector<uint8_t> record = firmware_->Tables().ActiveRecord();
  EXPECT_EQ((std::vector<uint8_t>(record.begin() + 20, record.begin() + 23)),
            (std::vector<uint8_t>{0x12, 0x34, 0x56}));
  EXPECT_EQ(record[12], 3) << "the active stage";
  EXPECT_EQ(record[11], 2) << "the polling option";
  EXPECT_EQ(record[60] | (record[61] << 8), 1280);
  EXPECT_EQ(record[62] | (record[63] << 8), 800);
  EXPECT_FALSE(In<QWidget>(panel, "DPI_enable_check_3")->isEnabled())
      << "the active stage stays on";

  // The profile file holds what was sent.
  CMouseProfiledata saved;
  ASSERT_FALSE(saved.LoadDeviceEntry(mouse->GetProfilePath()).isNull());
  ASSERT_GE(saved.DpiStages().size(), 3u);
  EXPECT_EQ(saved.DpiStages()[1].dpiX, 60);
  EXPECT_EQ(saved.ActiveDpiStage(), 3);

  // Pointer settings are stored in the profile only: nothing more is sent.
  const auto before = writes();
  In<QSlider>(panel, "pointer_speed_slider")->setValue(15);
  EXPECT_EQ(writes(), before);
  EXPECT_EQ(mouse->SettingsWords()[0] >> 16, 15u);
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join(QLatin1Char(' ')).toStdString();
}

// The settings area shows one view at a time, chosen by its options; the fifth polling rate
// goes to the mouse as option 4 and is still chosen after the program starts again.
TEST_F(MouseEndToEnd, TheSettingsAreaSwitchesViewsAndTheFifthPollingRateSurvivesARestart) {
  Start();
  PlugAndRead();
  auto* views = In<QStackedWidget>(Page(), "mouse_device_seting_layout");
  auto* buttonsView = In<QAbstractButton>(Page(), "mouse_device_seting_option_0");
  auto* lightsView = In<QAbstractButton>(Page(), "mouse_device_seting_option_1");
  ASSERT_TRUE(views && buttonsView && lightsView);
  ASSERT_EQ(views->count(), 2);
  EXPECT_EQ(views->currentIndex(), 0);
  EXPECT_TRUE(buttonsView->isChecked());
  EXPECT_FALSE(lightsView->isChecked());
  auto* first = In<CDeviceKeyButtonUI>(Page(), "light_0");
  auto* mirror = In<CDeviceKeyButtonUI>(Page(), "light_0_0");
  ASSERT_TRUE(first && mirror);
  // Both start white; the effect's colour reaches the shown view first.
  ASSERT_TRUE(QTest::qWaitFor([&] { return first->LightColor() != 0xFFFFFF; }, kWaitMs));
  QTest::mouseClick(lightsView, Qt::LeftButton);
  EXPECT_EQ(views->currentIndex(), 1);
  EXPECT_TRUE(lightsView->isChecked());
  EXPECT_FALSE(buttonsView->isChecked());
  // The lights view mirrors the lights: each segment takes its light's colour.
  EXPECT_TRUE(mirror->isVisible());
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return mirror->LightColor() == first->LightColor(); }, kWaitMs));
  QTest::mouseClick(buttonsView, Qt::LeftButton);
  EXPECT_EQ(views->currentIndex(), 0);
  EXPECT_TRUE(In<QWidget>(Page(), "key_0")->isVisible());
  EXPECT_FALSE(In<QWidget>(Page(), "device_tishi_info")->isVisible());

  Mouse()->ShowFunctionPage(4);
  auto* panel = In<CDpiControlUI>(Page(), "DpiControlItem");
  ASSERT_NE(panel, nullptr);
  auto* fifth = In<QAbstractButton>(panel, "polling_rate_option_4");
  ASSERT_NE(fifth, nullptr);
  QTest::mouseClick(fifth, Qt::LeftButton);
  EXPECT_EQ(firmware_->Tables().ActiveRecord()[11], 4) << "the polling option";
  EXPECT_FALSE(In<QAbstractButton>(panel, "polling_rate_option_3")->isChecked());

  window_.reset();
  QCoreApplication::processEvents();
  Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->CurrentDevice() == Mouse(); }, kWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Mouse()->GetConnectedKeyPositions() != 0; }, kWaitMs));
  Mouse()->ShowFunctionPage(4);
  panel = In<CDpiControlUI>(Page(), "DpiControlItem");
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(In<QAbstractButton>(panel, "polling_rate_option_4")->isChecked());
  EXPECT_EQ(In<QStackedWidget>(Page(), "mouse_device_seting_layout")->currentIndex(), 0);
  EXPECT_EQ(firmware_->Tables().ActiveRecord()[11], 4);
}

// The recoil image the mouse should hold: the four gun files of its data folder as they read.
std::vector<uint8_t> ExpectedRecoilImage(const std::string& folder) {
  JsonFileStore store;
  std::array<std::vector<std::optional<MacroEvent>>, kGunCount> guns;
  for (int g = 0; g < kGunCount; ++g) {
    guns[static_cast<size_t>(g)] =
        CheckPattern(store.ReadJsonFile(folder + PatternFileName(g))).events;
  }
  return BuildRecoilImage(guns);
}

TEST_F(MouseEndToEnd, AnEditedRecoilBulletReachesTheMouseOnItsCableAndItsReceiver) {
  Start();
  PlugAndRead();
  CKestravaMouseDevice* mouse = Mouse();
  mouse->ShowFunctionPage(5);
  auto* panel = In<CShootControlUI>(Page(), "ShootControlItem");
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(panel->isVisible());
  // The guns were seeded from the factory patterns when the page was built.
  JsonFileStore store;
  const std::string folder = mouse->DataFolder();
  for (int g = 0; g < kGunCount; ++g) {
    EXPECT_EQ(store.ReadWholeFile(folder + PatternFileName(g)),
              store.ReadWholeFile(DefaultDataFolder() + PatternFileName(g)))
        << g;
  }
  EXPECT_EQ(Text(In<QWidget>(panel, "bullet_select_index")), QStringLiteral("1"));

  // Gun 3, bullet 5: 12 to the right, the vertical direction turned, a delay beyond 16 bits.
  In<QAbstractButton>(panel, "shoot_gun_op_2")->click();
  In<QAbstractButton>(panel, "bullet_op_4")->click();
  EXPECT_EQ(Text(In<QWidget>(panel, "bullet_select_index")), QStringLiteral("5"));
  const RecoilBullet before = ReadBullet(store.ReadJsonFile(folder + PatternFileName(2)), 4);
  const auto leave = [](QLineEdit* edit, const char* text) {
    edit->setText(QString::fromLatin1(text));
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(edit, &out);
  };
  auto* left = In<QAbstractButton>(panel, "bullet_x_check");
  if (left->isChecked()) left->click();
  leave(In<QLineEdit>(panel, "bullet_x_eidt"), "12");
  In<QAbstractButton>(panel, "bullet_y_check")->click();
  leave(In<QLineEdit>(panel, "bullet_delay_eidt"), "70000");
  EXPECT_EQ(In<QLineEdit>(panel, "bullet_delay_eidt")->text(), QStringLiteral("65535"));
  const RecoilBullet after = ReadBullet(store.ReadJsonFile(folder + PatternFileName(2)), 4);
  EXPECT_EQ(after, (RecoilBullet{false, !before.up, 12, before.y, 65535}));

  const auto recoilChunks = [&] {
    std::vector<CommandPacket> chunks;
    for (const auto& p : firmware_->Packets()) {
      if (p.direction == sim::PacketDirection::kRequest &&
          p.packet.Command() == kCmdWriteRecoilData) {
        chunks.push_back(p.packet);
      }
    }
    return chunks;
  };
  const std::vector<uint8_t> image = ExpectedRecoilImage(folder);
  ASSERT_EQ(image.size(), 2920u);
  // Bullet 5 of gun 3: its horizontal move, then its vertical move with the delay at 65535.
  const size_t move = 1472 + 4 + 4 * (6 * 4 + 2);
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + move, image.begin() + move + 8),
            (std::vector<uint8_t>{5, 0, 0x04, 12, 0xFF, 0xFF,
                                  static_cast<uint8_t>(before.up ? 0x05 : 0x85),
                                  static_cast<uint8_t>(before.y)}));
  for (std::shared_ptr<sim::SimMouse> port : {cable_, receiver_}) {
    if (port == receiver_) {
      backend_.Plug(receiver_);
      backend_.Unplug(cable_);
      ASSERT_TRUE(
          QTest::qWaitFor([&] { return mouse->IsWireless() && mouse->Link.Open; }, kWaitMs));
    }
    SCOPED_TRACE(port == cable_ ? "cable" : "receiver");
    firmware_->Edit([](sim::MouseTables& t) { t.recoil.assign(t.recoil.size(), 0); });
    firmware_->ClearPackets();
    In<QAbstractButton>(panel, "shootdate_save_btn")->click();
    const sim::MouseTables t = firmware_->Tables();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), t.recoil.begin()));
    const std::vector<CommandPacket> chunks = recoilChunks();
    ASSERT_EQ(chunks.size(), (2920u + 55) / 56);
    for (size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i].Offset(), 56 * i);
      EXPECT_EQ(chunks[i].Length(), i + 1 < chunks.size() ? 56 : 2920 - 56 * i);
    }
    EXPECT_FALSE(t.updating) << "the update sequence was ended";
  }
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join(QLatin1Char(' ')).toStdString();
}

TEST_F(MouseEndToEnd, ARecoilImportIsCheckedAndAFailedUploadIsReported) {
  Start();
  PlugAndRead();
  CKestravaMouseDevice* mouse = Mouse();
  mouse->ShowFunctionPage(5);
  auto* panel = In<CShootControlUI>(Page(), "ShootControlItem");
  ASSERT_NE(panel, nullptr);
  JsonFileStore store;
  const std::string gun0 = mouse->DataFolder() + PatternFileName(0);
  const std::string kept = store.ReadWholeFile(gun0);
  openPath_ = QString::fromStdString(mouse->DataFolder() + "bad.shoot");
  ASSERT_EQ(store.WriteWholeFile(openPath_.toStdString(), "{\"Events\": 5}"), kStoreOk);
  In<QAbstractButton>(panel, "shootdate_import_btn")->click();
  EXPECT_EQ(dialogFilter_, QStringLiteral("Shoot Files(*.shoot)"));
  EXPECT_EQ(messages_, QStringList{QStringLiteral("shoot_import_refused_text")});
  EXPECT_EQ(store.ReadWholeFile(gun0), kept);

  // The mouse refuses a chunk: pressing the upload tells the user instead of doing nothing.
  messages_.clear();
  firmware_->FailPacket(kCmdWriteRecoilData, 3);
  In<QAbstractButton>(panel, "shootdate_save_btn")->click();
  EXPECT_EQ(messages_, QStringList{QStringLiteral("shoot_upload_failed_text")});
}

// A rubber band over the mouse's lights: one over some of them changes nothing; one over all of
// them reads the profile's lighting again, shows it on the panel and sends it to the mouse.
TEST_F(MouseEndToEnd, ABandOverEveryLightRestoresTheProfilesLighting) {
  Start();
  PlugAndRead();
  CKestravaMouseDevice* mouse = Mouse();
  mouse->ShowFunctionPage(0);
  auto* area = In<CSelectPanelUI>(Page(), "mouse_device_key_light");
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(area->isVisible());
  ASSERT_GT(mouse->GetLightCount(), 0u);
  const auto band = [&](QPoint from, QPoint to) {
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
      const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
      QMouseEvent event(type, QPointF(at), QPointF(area->mapToGlobal(at)), button, buttons,
                        Qt::NoModifier);
      QCoreApplication::sendEvent(area, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    QCoreApplication::processEvents();
  };
  const auto writesSince = [&](size_t from) {
    const auto& packets = firmware_->Packets();
    return std::count_if(packets.begin() + static_cast<std::ptrdiff_t>(from), packets.end(),
                         [](const auto& p) {
                           return p.direction == sim::PacketDirection::kRequest &&
                                  p.packet.Command() == kCmdWriteSettings;
                         });
  };

  // The profile's brightness changed behind the program's back.
  const std::string path = mouse->GetProfilePath();
  Json::Value document = JsonFileStore().ReadJsonFile(path);
  ASSERT_TRUE(document["Device"][0].isObject());
  const int before = mouse->GetLightRecord().light;
  const int stored = before == 1 ? 3 : 1;
  document["Device"][0]["LightInfo"]["Light"] = stored;
  ASSERT_EQ(JsonFileStore().WriteJsonFile(path, document), kStoreOk);

  // The left lights only: nothing happens.
  size_t sent = firmware_->Packets().size();
  band({30, 5}, {60, 100});
  EXPECT_EQ(mouse->GetLightRecord().light, before);
  EXPECT_EQ(writesSince(sent), 0);

  // Every light: the profile's lighting is back, on the panel and on the wire.
  sent = firmware_->Packets().size();
  band({30, 5}, {190, 210});
  EXPECT_EQ(mouse->GetLightRecord().light, stored);
  EXPECT_EQ(In<QSlider>(Page(), "deng_light_slider")->value(), stored);
  EXPECT_TRUE(QTest::qWaitFor([&] { return writesSince(sent) > 0; }, kWaitMs));
}

}  // namespace
}  // namespace qv::ui
