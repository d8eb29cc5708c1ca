// A user's journeys through the look of the program and the mouse's tuning, in the real window
// on the simulated keyboard, mouse and mousepad: the background chosen, a DPI and a lighting
// colour typed and applied with Enter, the recoil directions ticked, and lighting that one
// device gives to all or changes by itself. Each asserts the screen, the files and the reports
// on the wire, and again after the program is started anew on the same data and devices.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QSettings>
#include <QSlider>
#include <QTest>
#include <optional>

#include "app/skin_frame.h"
#include "devices/mouse_device.h"
#include "devices/mousepad_device.h"
#include "devices/ui/device_key_button.h"
#include "lighting/ui/light_control.h"
#include "main_wnd_fixture.h"
#include "mouse/recoil_pattern.h"
#include "profiles/json_file_store.h"
#include "sim/sim_keyboard.h"
#include "sim/sim_mouse.h"
#include "sim/sim_mousepad.h"
#include "ui/msg_wnd.h"

namespace qv::ui {
namespace {

constexpr int kWaitMs = 5000;

class JourneyLook : public SimulatedWindowFixture {
 protected:
  void SetUp() override {
    SimulatedWindowFixture::SetUp();
    SetMessageHandlerForTest([this](const MessageRequest& request) {
      messages_ << request.text;
      return 1;
    });
  }
  void TearDown() override {
    SetMessageHandlerForTest(nullptr);
    SimulatedWindowFixture::TearDown();
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join(QLatin1Char(' ')).toStdString();
  }
  CMainWnd::Options Options() {
    CMainWnd::Options options = UsualOptions();
    options.openFile = [this](QWidget*, const QString&) { return openPath_; };
    return options;
  }
  CMainWnd& StartWith(std::initializer_list<std::shared_ptr<sim::SimPort>> ports) {
    CMainWnd& w = Start(Options());
    for (const auto& port : ports) backend_.Plug(port);
    return w;
  }
  // The device read and its page shown, as a click on its entry in the device list shows it.
  template <class Device>
  Device* Show() {
    Device* device = nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          device = DeviceOfClass<Device>();
          // Read through: the effect thread starts last.
          return device && device->Link.Open && window_->IsEntryVisible(device) &&
                 device->EffectThreadRunning();
        },
        kWaitMs));
    if (!device) return nullptr;
    if (window_->CurrentDevice() != device) {
      auto* face = FindControlAs<QAbstractButton>(window_->BlockOf(device)->entry.data(),
                                                  QStringLiteral("device_select"));
      EXPECT_NE(face, nullptr);
      if (face) face->click();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return window_->CurrentDevice() == device; }, kWaitMs));
    return device;
  }
  template <class T = QWidget>
  T* In(const CKestravaUSBDevice* device, const char* name) {
    T* control = FindControlAs<T>(window_->BlockOf(device)->page.data(), QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  // A page tab clicked ("deng_Op_tab", "system_Op_tab", "cursor_Op_tab").
  void Tab(const CKestravaUSBDevice* device, const char* tab) {
    if (auto* button = In<QAbstractButton>(device, tab)) button->click();
    QCoreApplication::processEvents();
  }
  // Typed into an edit and applied with Enter; the focus stays in the edit.
  static void TypeEnter(QLineEdit* edit, const QString& text) {
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
  }
  static Json::Value Profile(const std::string& path) {
    return JsonFileStore().ReadJsonFile(path)["Device"][0];
  }

  std::shared_ptr<sim::KeyboardFirmware> keyboardFirmware_ =
      std::make_shared<sim::KeyboardFirmware>();
  std::shared_ptr<sim::SimKeyboard> keyboard_ =
      std::make_shared<sim::SimKeyboard>(keyboardFirmware_, sim::kKeyboardProductId);
  std::shared_ptr<sim::MouseFirmware> mouseFirmware_ = std::make_shared<sim::MouseFirmware>();
  std::shared_ptr<sim::SimMouse> mouse_ =
      std::make_shared<sim::SimMouse>(mouseFirmware_, sim::kMouseProductId);
  std::shared_ptr<sim::MousePadFirmware> padFirmware_ = std::make_shared<sim::MousePadFirmware>();
  std::shared_ptr<sim::SimMousePad> pad_ = std::make_shared<sim::SimMousePad>(padFirmware_);
  QString openPath_;
  QStringList messages_;
};

// ---- the background ------------------------------------------------------------------------

TEST_F(JourneyLook, TheChosenBackgroundComesBackAfterARestart) {
  const QString own = home_.filePath(QStringLiteral("holiday.png"));
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  ASSERT_TRUE(picture.save(own));
  openPath_ = own;
  StartWith({mouse_});
  const struct {
    const char* button;
    const char* image;  // the background image after the choice; empty for a colour
    const char* flags;  // "FLAGS" of "main.ini"
  } journeys[] = {
      {"skin_image_btn_2", "skins/carbon.png", "1"},
      {"skin_color_btn_4", "", "2"},
      {"skin_Custom", "own", "1"},
  };
  for (const auto& j : journeys) {
    SCOPED_TRACE(j.button);
    QTest::mouseClick(Control("skinbtn"), Qt::LeftButton);
    auto* skin = qobject_cast<CSkinFrame*>(window_->SkinWindow());
    ASSERT_NE(skin, nullptr);
    auto* choice = FindControlAs<QAbstractButton>(skin, QString::fromLatin1(j.button));
    ASSERT_NE(choice, nullptr);
    const QRgb color = QString::fromLatin1(j.image).isEmpty() ? BkColor(choice) : 0;
    const QString image =
        QString::fromLatin1(j.image) == QLatin1String("own") ? own : QString::fromLatin1(j.image);
    QTest::mouseClick(choice, Qt::LeftButton);
    for (const bool restarted : {false, true}) {
      SCOPED_TRACE(restarted ? "after the restart" : "chosen");
      if (restarted) Restart(Options());
      EXPECT_EQ(BkColor(Control("root")), color);
      EXPECT_EQ(BkImage(Control("root")), image);
      QSettings ini(SkinIniPath(), QSettings::IniFormat);
      EXPECT_EQ(ini.value(QStringLiteral("SKINIMAGE/FLAGS")).toString(),
                QString::fromLatin1(j.flags));
    }
  }
}

// ---- the mouse: DPI ------------------------------------------------------------------------

TEST_F(JourneyLook, ADpiTypedWithEnterReachesTheMouseAndComesBack) {
  StartWith({mouse_});
  auto* mouse = Show<CKestravaMouseDevice>();
  ASSERT_NE(mouse, nullptr);
  Tab(mouse, "system_Op_tab");
  // The mouse: 100 DPI a step from 200, so 1650 lands on position 14, 1600 DPI.
  TypeEnter(In<QLineEdit>(mouse, "DPI_edit_1"), QStringLiteral("1650"));
  for (const bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "after the restart" : "typed");
    if (restarted) {
      Restart(Options());
      mouse = Show<CKestravaMouseDevice>();
      ASSERT_NE(mouse, nullptr);
      Tab(mouse, "system_Op_tab");
    }
    EXPECT_EQ(In<QLineEdit>(mouse, "DPI_edit_1")->text(), QStringLiteral("1600"));
    EXPECT_EQ(In<QSlider>(mouse, "DPI_slider_1")->value(), 14);
    const Json::Value stage = Profile(mouse->GetProfilePath())["DPIStages"]["StageDPIs"][1];
    EXPECT_EQ(stage["StageDPIX"].asInt(), 14);
    EXPECT_EQ(stage["StageDPIY"].asInt(), 14) << "one DPI for both axes";
    const std::vector<uint8_t> record = mouseFirmware_->Tables().ActiveRecord();
    const size_t at = 14 + 9;
    EXPECT_EQ((std::vector<uint8_t>(record.begin() + at + 2, record.begin() + at + 6)),
              (std::vector<uint8_t>{14, 0, 14, 0}));
  }
}

// ---- the mouse: recoil directions ----------------------------------------------------------

// Where the picture draws the current bullet (its red mark), in the picture's pixels.
std::optional<QPointF> CurrentMark(QWidget* picture) {
  const QImage shot = picture->grab().toImage();
  double x = 0, y = 0;
  int n = 0;
  for (int row = 0; row < shot.height(); ++row) {
    for (int col = 0; col < shot.width(); ++col) {
      const QColor c = shot.pixelColor(col, row);
      if (c.red() > 200 && c.green() < 90 && c.blue() < 110) {
        x += col;
        y += row;
        ++n;
      }
    }
  }
  if (n == 0) return std::nullopt;
  return QPointF(x / n, y / n);
}

TEST_F(JourneyLook, TickedRecoilDirectionsMoveThePointThatWayAndReachTheMouse) {
  StartWith({mouse_});
  auto* mouse = Show<CKestravaMouseDevice>();
  ASSERT_NE(mouse, nullptr);
  const std::string gunFile = mouse->DataFolder() + PatternFileName(0);
  // Where bullet 4 lies from bullet 3 on the picture.
  const auto step = [&]() -> std::optional<QPointF> {
    QWidget* picture = In(mouse, "shoot_image_path_0");
    In<QAbstractButton>(mouse, "bullet_op_2")->click();
    const std::optional<QPointF> from = CurrentMark(picture);
    In<QAbstractButton>(mouse, "bullet_op_3")->click();
    const std::optional<QPointF> to = CurrentMark(picture);
    if (!from || !to) return std::nullopt;
    return *to - *from;
  };
  Tab(mouse, "cursor_Op_tab");
  In<QAbstractButton>(mouse, "shoot_gun_op_0")->click();
  In<QAbstractButton>(mouse, "bullet_op_3")->click();
  TypeEnter(In<QLineEdit>(mouse, "bullet_x_eidt"), QStringLiteral("6"));
  TypeEnter(In<QLineEdit>(mouse, "bullet_y_eidt"), QStringLiteral("6"));
  const struct {
    const char* check;
    bool ticked;
    bool left, up;  // the bullet's directions after the click
  } journeys[] = {
      {"bullet_x_check", true, true, false},
      {"bullet_y_check", true, true, true},
      {"bullet_x_check", false, false, true},
      {"bullet_y_check", false, false, false},
  };
  for (const auto& j : journeys) {
    SCOPED_TRACE(std::string(j.check) + (j.ticked ? " ticked" : " unticked"));
    auto* check = In<QAbstractButton>(mouse, j.check);
    ASSERT_EQ(check->isChecked(), !j.ticked);
    QTest::mouseClick(check, Qt::LeftButton);
    In<QAbstractButton>(mouse, "shootdate_save_btn")->click();
    for (const bool restarted : {false, true}) {
      SCOPED_TRACE(restarted ? "after the restart" : "ticked");
      if (restarted) {
        Restart(Options());
        mouse = Show<CKestravaMouseDevice>();
        ASSERT_NE(mouse, nullptr);
        Tab(mouse, "cursor_Op_tab");
      }
      // The texts say what a tick does, and stay.
      ExpectShowsTextId(In(mouse, "bullet_x_check"), QStringLiteral("mouse_move_to_left_text"));
      ExpectShowsTextId(In(mouse, "bullet_y_check"), QStringLiteral("mouse_move_to_up_text"));
      const std::optional<QPointF> moved = step();
      ASSERT_TRUE(moved.has_value());
      EXPECT_EQ(In<QAbstractButton>(mouse, "bullet_x_check")->isChecked(), j.left);
      EXPECT_EQ(In<QAbstractButton>(mouse, "bullet_y_check")->isChecked(), j.up);
      EXPECT_EQ(moved->x() < 0, j.left) << moved->x();
      EXPECT_EQ(moved->y() < 0, j.up) << moved->y();
      // The file: "down" is left and up; the image on the mouse marks it with 0x80.
      const Json::Value events = JsonFileStore().ReadJsonFile(gunFile)["Events"];
      EXPECT_EQ(events[6 * 3 + 2]["Action"].asString(), j.left ? "down" : "up");
      EXPECT_EQ(events[6 * 3 + 3]["Action"].asString(), j.up ? "down" : "up");
      const std::vector<uint8_t> image = mouseFirmware_->Tables().recoil;
      const size_t move = 24 + 4 + 4 * (6 * 3 + 2);  // gun 0, bullet 4's horizontal move
      EXPECT_EQ(image[move + 2], j.left ? 0x84 : 0x04);
      EXPECT_EQ(image[move + 3], 6);
      EXPECT_EQ(image[move + 4 + 2], j.up ? 0x85 : 0x05);
      EXPECT_EQ(image[move + 4 + 3], 6);
    }
  }
}

// ---- lighting ------------------------------------------------------------------------------

TEST_F(JourneyLook, ALightingColourTypedWithEnterReachesTheKeyboardAndComesBack) {
  StartWith({keyboard_});
  auto* keyboard = Show<CKestravaKeyboardDevice>();
  ASSERT_NE(keyboard, nullptr);
  Tab(keyboard, "deng_Op_tab");
  TypeEnter(In<QLineEdit>(keyboard, "deng_edit_R"), QStringLiteral("200"));
  TypeEnter(In<QLineEdit>(keyboard, "deng_edit_G"), QStringLiteral("30"));
  TypeEnter(In<QLineEdit>(keyboard, "deng_edit_B"), QStringLiteral("300"));
  for (const bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "after the restart" : "typed");
    if (restarted) {
      Restart(Options());
      keyboard = Show<CKestravaKeyboardDevice>();
      ASSERT_NE(keyboard, nullptr);
      QTest::qWait(200);  // the settings read that follows the connection read
      Tab(keyboard, "deng_Op_tab");
    }
    EXPECT_EQ(In<QLineEdit>(keyboard, "deng_edit_R")->text(), QStringLiteral("200"));
    EXPECT_EQ(In<QLineEdit>(keyboard, "deng_edit_G")->text(), QStringLiteral("30"));
    EXPECT_EQ(In<QLineEdit>(keyboard, "deng_edit_B")->text(), QStringLiteral("255"));
    const Json::Value info = Profile(keyboard->GetProfilePath())["LightInfo"];
    EXPECT_EQ(info["Red"].asInt(), 200);
    EXPECT_EQ(info["Green"].asInt(), 30);
    EXPECT_EQ(info["Blue"].asInt(), 255);
    EXPECT_EQ(info["MultiColor"].asInt(), 0);
    const std::vector<uint8_t> record = keyboardFirmware_->Tables().ActiveRecord();
    EXPECT_EQ((std::vector<uint8_t>(record.begin() + 5, record.begin() + 9)),
              (std::vector<uint8_t>{0, 200, 30, 255}));
  }
}

// The key picture's colour as a plain colour (the button keeps red + blue * 256 + green * 65536).
QRgb KeyColor(CDeviceKeyButtonUI* key) {
  return CDeviceKeyButtonUI::ColorOf(key->LightColor()).rgb();
}

TEST_F(JourneyLook, LightingTheMousepadGivesToAllShowsOnTheKeyboardAtOnce) {
  StartWith({keyboard_, pad_});
  auto* keyboard = Show<CKestravaKeyboardDevice>();
  ASSERT_NE(keyboard, nullptr);
  Tab(keyboard, "deng_Op_tab");
  // The keyboard in a still red first: its picture rests until something changes it.
  auto* keyboardEffects = In<QComboBox>(keyboard, "light_combo_modeSelect");
  keyboardEffects->setCurrentIndex(keyboardEffects->findText(
      CResourceManager::Text(QStringLiteral("light_effect_steady_text"))));
  In<QAbstractButton>(keyboard, "color_option_0")->click();
  auto* key = In<CDeviceKeyButtonUI>(keyboard, "key_0");
  ASSERT_NE(key, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return KeyColor(key) == qRgb(255, 0, 0); }, kWaitMs))
      << std::hex << KeyColor(key);
  auto* pad = Show<CKestravaMousePadDevice>();
  ASSERT_NE(pad, nullptr);
  Tab(pad, "deng_Op_tab");
  // A still colour on the pad, then the same lighting everywhere.
  auto* effects = In<QComboBox>(pad, "light_combo_modeSelect");
  const int still =
      effects->findText(CResourceManager::Text(QStringLiteral("light_effect_steady_text")));
  ASSERT_GE(still, 0);
  effects->setCurrentIndex(still);
  TypeEnter(In<QLineEdit>(pad, "deng_edit_R"), QStringLiteral("10"));
  TypeEnter(In<QLineEdit>(pad, "deng_edit_G"), QStringLiteral("220"));
  TypeEnter(In<QLineEdit>(pad, "deng_edit_B"), QStringLiteral("40"));
  QTest::mouseClick(In(pad, "deng_same_mode"), Qt::LeftButton);

  // Back on the keyboard, as it was left: no other page or tab chosen.
  Show<CKestravaKeyboardDevice>();
  EXPECT_TRUE(QTest::qWaitFor([&] { return KeyColor(key) == qRgb(10, 220, 40); }, 2000))
      << std::hex << KeyColor(key);
  const std::vector<uint8_t> record = keyboardFirmware_->Tables().ActiveRecord();
  EXPECT_EQ((std::vector<uint8_t>(record.begin() + 6, record.begin() + 9)),
            (std::vector<uint8_t>{10, 220, 40}));
}

TEST_F(JourneyLook, AModeChangedOnThePadShowsOnItsPanelAndStays) {
  StartWith({pad_});
  auto* pad = Show<CKestravaMousePadDevice>();
  ASSERT_NE(pad, nullptr);
  Tab(pad, "deng_Op_tab");
  auto* effects = In<QComboBox>(pad, "light_combo_modeSelect");
  ASSERT_NE(effects->currentIndex(), 7);
  padFirmware_->SetLightMode(7);
  EXPECT_TRUE(QTest::qWaitFor([&] { return effects->currentIndex() == 7; }, kWaitMs));
  EXPECT_EQ(Profile(pad->GetProfilePath())["LightInfo"]["SelectItem"].asInt(), 7);
  // A brightness change made in the window keeps the pad's new effect.
  In<QSlider>(pad, "deng_light_slider")->setValue(1);
  EXPECT_EQ(padFirmware_->Tables().WrittenRecord(0)[kPadMode], 7);

  Restart(Options());
  pad = Show<CKestravaMousePadDevice>();
  ASSERT_NE(pad, nullptr);
  Tab(pad, "deng_Op_tab");
  EXPECT_EQ(In<QComboBox>(pad, "light_combo_modeSelect")->currentIndex(), 7);
  EXPECT_EQ(padFirmware_->Tables().WrittenRecord(0)[kPadMode], 7);
}

}  // namespace
}  // namespace qv::ui
