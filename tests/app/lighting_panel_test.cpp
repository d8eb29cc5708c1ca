// The lighting panel end to end: the main window on the simulated keyboard, the panel's
// controls, what reaches the keyboard's settings record, its colour bank and the profile file.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include "devices/keyboard_settings_record.h"
#include "devices/ui/device_key_button.h"
#include "lighting/ui/light_control.h"
#include "lighting/ui/music_wnd.h"
#include "platform/registered_messages.h"
#include "profiles/json_file_store.h"
#include "sim_keyboard_fixture.h"
#include "ui/language.h"

namespace qv::ui {
namespace {

constexpr int kWaitMs = 5000;
// Bytes of the keyboard's settings record.
constexpr size_t kModeByte = 1;
constexpr size_t kBrightnessByte = 2;
constexpr size_t kSpeedByte = 3;
constexpr size_t kMultiByte = 5;
constexpr size_t kRedByte = 6;

class LightingPanelTest : public SimKeyboardFixture {
 protected:
  void SetUp() override {
    SimKeyboardFixture::SetUp();
    ASSERT_TRUE(CResourceManager::LoadLanguage(QStringLiteral("lan_en.xml")));
  }
  void StartWithKeyboard(CMainWnd::Options options = {}) {
    ASSERT_TRUE(SimKeyboardFixture::StartWithKeyboard(std::move(options)));
    panel_ = FindControlAs<CLightControlUI>(page_, QStringLiteral("LightControlItem"));
    ASSERT_NE(panel_, nullptr);
  }
  template <typename T>
  T* Control(const char* name) {
    T* control = FindControlAs<T>(page_, QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  void SelectEffect(int index) {
    Control<QComboBox>("light_combo_modeSelect")->setCurrentIndex(index);
    QCoreApplication::processEvents();
  }
  // Types into a channel edit and leaves it, as a user does.
  void Type(const char* edit, const QString& text) {
    auto* field = Control<QLineEdit>(edit);
    field->setFocus();
    field->setText(text);
    Control<QComboBox>("light_combo_modeSelect")->setFocus();
    QCoreApplication::processEvents();
  }
  std::vector<uint8_t> Record() { return firmware_->Tables().ActiveRecord(); }
  Json::Value SavedProfile() {
    return JsonFileStore().ReadJsonFile(Keyboard()->GetProfilePath())["Device"][0];
  }
  bool Shown(const char* name) { return Control<QWidget>(name)->isVisibleTo(panel_); }

  CLightControlUI* panel_ = nullptr;
};

TEST_F(LightingPanelTest, ChoosingAndTuningAnEffectReachesTheKeyboardAndTheProfile) {
  ASSERT_NO_FATAL_FAILURE(StartWithKeyboard());
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  // The shipped list: 31 effects, the user-sequence slots unlisted.
  EXPECT_EQ(Control<QComboBox>("light_combo_modeSelect")->count(), 31);
  EXPECT_EQ(Control<QComboBox>("light_combo_modeSelect")->itemText(5), QStringLiteral("Breathing"));

  // Breathing has no direction: the wave sets it.
  SelectEffect(1);
  Control<QAbstractButton>("deng_FXR_check")->click();
  Control<QAbstractButton>("deng_FXL_check")->click();
  SelectEffect(5);
  EXPECT_FALSE(Control<QWidget>("deng_fx_layout")->isEnabled());
  Control<QSlider>("deng_light_slider")->setValue(2);
  Control<QSlider>("deng_speed_slider")->setValue(1);
  QCoreApplication::processEvents();
  std::vector<uint8_t> r = Record();
  ASSERT_EQ(r.size(), kSettingsRecordSize);
  EXPECT_EQ(r[kModeByte], 5);
  EXPECT_EQ(r[kBrightnessByte], 2);
  EXPECT_EQ(r[kSpeedByte], 3);  // the device counts speed the other way round
  EXPECT_EQ(r[4], 1);

  auto* cycle = Control<QAbstractButton>("deng_7color_check");
  if (cycle->isChecked()) cycle->click();
  cycle->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(Record()[kMultiByte], 1);
  // A typed colour turns the colour cycle off; too large a number reads as 255, none as 0.
  Type("deng_edit_G", QStringLiteral("300"));
  Type("deng_edit_R", QString());
  Type("deng_edit_B", QStringLiteral("17"));
  EXPECT_EQ(Control<QLineEdit>("deng_edit_G")->text(), QStringLiteral("255"));
  EXPECT_EQ(Control<QLineEdit>("deng_edit_R")->text(), QStringLiteral("0"));
  EXPECT_FALSE(Control<QAbstractButton>("deng_7color_check")->isChecked());
  r = Record();
  EXPECT_EQ(std::vector<uint8_t>(r.begin() + kMultiByte, r.begin() + kRedByte + 3),
            (std::vector<uint8_t>{0, 0, 255, 17}));
  // A swatch gives its colour.
  Control<QAbstractButton>("color_option_0")->click();
  QCoreApplication::processEvents();
  r = Record();
  EXPECT_EQ(std::vector<uint8_t>(r.begin() + kRedByte, r.begin() + kRedByte + 3),
            (std::vector<uint8_t>{255, 0, 0}));

  const Json::Value info = SavedProfile()["LightInfo"];
  EXPECT_EQ(info["SelectItem"].asInt(), 5);
  EXPECT_EQ(info["Light"].asInt(), 2);
  EXPECT_EQ(info["Speed"].asInt(), 1);
  EXPECT_EQ(info["Fx"].asInt(), 1);
  EXPECT_EQ(info["MultiColor"].asInt(), 0);
  EXPECT_EQ(info["Red"].asInt(), 255);

  // The host-driven effects go to the keyboard as 254 and stream from the host.
  SelectEffect(30);
  EXPECT_EQ(Record()[kModeByte], kHostDrivenModeCode);
  EXPECT_TRUE(Keyboard()->IsHostDriven());
  SelectEffect(6);
  EXPECT_EQ(Record()[kModeByte], 6);
  EXPECT_FALSE(Keyboard()->IsHostDriven());
}

TEST_F(LightingPanelTest, EffectsShowTheirControlsAndSameLightingWaitsForASecondDevice) {
  ASSERT_NO_FATAL_FAILURE(StartWithKeyboard());
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  SelectEffect(17);
  EXPECT_FALSE(Shown("deng_speed_layout"));
  EXPECT_TRUE(Shown("light_combo_ZZCCmodeSelectLayout"));
  EXPECT_FALSE(Control<QWidget>("light_color_layout")->isEnabled());
  SelectEffect(1);
  EXPECT_TRUE(Shown("deng_speed_layout"));
  EXPECT_FALSE(Shown("light_combo_ZZCCmodeSelectLayout"));
  EXPECT_TRUE(Control<QWidget>("light_color_layout")->isEnabled());
  EXPECT_EQ(Control<QAbstractButton>("deng_FXL_check")->text(), QStringLiteral("Right to left"));
  SelectEffect(3);
  EXPECT_EQ(Control<QAbstractButton>("deng_FXL_check")->text(), QStringLiteral("Clockwise"));
  // Breathing has a common type, but one device alone has nothing to share it with.
  SelectEffect(5);
  EXPECT_FALSE(Shown("deng_same_mode"));
  panel_->SetSamePermission(true);
  EXPECT_TRUE(Shown("deng_same_mode"));
  SelectEffect(1);
  EXPECT_FALSE(Shown("deng_same_mode"));
  // A sub-effect choice is stored and sent.
  SelectEffect(17);
  Control<QComboBox>("light_combo_ZZCCmodeSelect")->setCurrentIndex(2);
  QCoreApplication::processEvents();
  EXPECT_EQ(Record()[18], 2);
  EXPECT_EQ(SavedProfile()["LightInfo"]["ZZCCLedMode"].asInt(), 2);
}

TEST_F(LightingPanelTest, GroupFillAndKeyClicksPaintTheGroupAndReachTheColourBank) {
  ASSERT_NO_FATAL_FAILURE(StartWithKeyboard());
  SelectEffect(20);
  ASSERT_TRUE(Shown("lightcustom_layout"));
  Control<QComboBox>("light_combo_custommodeSelect")->setCurrentIndex(1);
  QCoreApplication::processEvents();
  EXPECT_EQ(Record()[25], 1);
  EXPECT_EQ(SavedProfile()["CustomLightMode"]["CustomLightModeGroupIndex"].asInt(), 1);

  Type("deng_edit_R", QStringLiteral("200"));
  Control<QAbstractButton>("custom_bright_color_btn")->click();
  QCoreApplication::processEvents();
  const Json::Value group = SavedProfile()["CustomLightMode"]["LightColorInfo"][1];
  ASSERT_TRUE(group.isArray());
  ASSERT_GE(group.size(), 127u);
  EXPECT_EQ(group[0]["Red"].asInt(), 200);
  EXPECT_EQ(group[125]["Red"].asInt(), 200);
  EXPECT_NE(group[126]["Red"].asInt(), 200);  // lights from 126 on keep their colours
  // In the per-key effect the colours reach bank 0 at each key's LED position.
  const std::vector<uint8_t>& banks = firmware_->Tables().colorBanks;
  const size_t q = Keyboard()->GetLedMap()[0];
  ASSERT_LT(3 * q, 512u);
  EXPECT_EQ(banks[3 * q], 200);

  Control<QAbstractButton>("custom_off_color_btn")->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(SavedProfile()["CustomLightMode"]["LightColorInfo"][1][0]["Red"].asInt(), 0);
  EXPECT_EQ(firmware_->Tables().colorBanks[3 * q], 0);

  // A key clicked on the lighting page takes the colour, alone.
  Keyboard()->ShowFunctionPage(1);
  Type("deng_edit_R", QStringLiteral("90"));
  Control<QAbstractButton>("key_30")->click();
  QCoreApplication::processEvents();
  const Json::Value painted = SavedProfile()["CustomLightMode"]["LightColorInfo"][1];
  EXPECT_EQ(painted[30]["Red"].asInt(), 90);
  EXPECT_EQ(painted[31]["Red"].asInt(), 0);
  const size_t q30 = Keyboard()->GetLedMap()[30];
  ASSERT_LT(3 * q30, 512u);
  EXPECT_EQ(firmware_->Tables().colorBanks[3 * q30], 90);
}

// A host-driven effect: what the keyboard receives in its frames is what the page shows, the
// colour scaled by the light's brightness.
TEST_F(LightingPanelTest, StreamedFramesCarryTheColoursThePageShows) {
  ASSERT_NO_FATAL_FAILURE(StartWithKeyboard());
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  SelectEffect(30);
  Control<QSlider>("deng_light_slider")->setValue(2);
  QCoreApplication::processEvents();
  ASSERT_TRUE(Keyboard()->IsHostDriven());
  const int32_t colors[6] = {200, 100, 40, 0, 0, 0};
  Keyboard()->SetAudioColors(colors);
  auto* esc = Control<CDeviceKeyButtonUI>("key_0");
  ASSERT_NE(esc, nullptr);
  const size_t q = Keyboard()->GetLedMap()[0];
  ASSERT_LT(3 * q + 2, 512u);
  // The preview is drawn at most 30 times a second and the frames come every few milliseconds.
  const uint32_t expected = 200u | (40u << 8) | (100u << 16);  // red + blue * 256 + green * 65536
  uint8_t alpha = 0;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const uint32_t light = Keyboard()->GetLightColor(0);
        alpha = static_cast<uint8_t>(light >> 24);
        const std::vector<uint8_t> frame = firmware_->Tables().frame;
        return (light & 0xFFFFFF) == (200u | (100u << 8) | (40u << 16)) &&
               esc->LightColor() == expected && esc->LightAlpha() == alpha &&
               frame.size() > 3 * q + 2 && frame[3 * q + 2] == 40 * alpha / 256;
      },
      kWaitMs))
      << esc->LightColor() << " " << int(esc->LightAlpha()) << " " << int(alpha);
  const std::vector<uint8_t> frame = firmware_->Tables().frame;
  EXPECT_EQ(frame[3 * q], 200 * alpha / 256);
  EXPECT_EQ(frame[3 * q + 1], 100 * alpha / 256);
  EXPECT_EQ(frame[3 * q + 2], 40 * alpha / 256);
}

// The music effect's colours: the option picks which colour the controls edit, and every change
// is stored in the profile and taken by the effect engine.
TEST_F(LightingPanelTest, MusicColoursEditTheBackgroundOrTheForeground) {
  ASSERT_NO_FATAL_FAILURE(StartWithKeyboard());
  SelectEffect(29);
  ASSERT_EQ(Control<QStackedWidget>("light_color_tablayout")->currentIndex(), 1);
  Control<QAbstractButton>("audio_FgColor_check")->click();
  QCoreApplication::processEvents();
  EXPECT_TRUE(Control<QWidget>("deng_7audiocolor_check")->isEnabled());
  Control<QAbstractButton>("audiocolor_option_0")->click();  // red
  QCoreApplication::processEvents();
  Json::Value audio = SavedProfile()["AudioLightInfo"];
  EXPECT_EQ(audio["ColorTypeFlags"].asInt(), 1);
  EXPECT_EQ(audio["FgColorR"].asInt(), 255);
  EXPECT_EQ(audio["FgColorG"].asInt(), 0);
  EXPECT_EQ(audio["7ColorFlags"].asInt(), 0);
  Type("deng_audioedit_G", QStringLiteral("300"));
  EXPECT_EQ(Control<QLineEdit>("deng_audioedit_G")->text(), QStringLiteral("255"));
  EXPECT_EQ(SavedProfile()["AudioLightInfo"]["FgColorG"].asInt(), 255);

  Control<QAbstractButton>("audio_BkColor_check")->click();
  QCoreApplication::processEvents();
  EXPECT_FALSE(Control<QWidget>("deng_7audiocolor_check")->isEnabled());
  Type("deng_audioedit_B", QStringLiteral("90"));
  audio = SavedProfile()["AudioLightInfo"];
  EXPECT_EQ(audio["ColorTypeFlags"].asInt(), 0);
  EXPECT_EQ(audio["BkColorB"].asInt(), 90);
  EXPECT_EQ(audio["FgColorR"].asInt(), 255);  // the other colour stays
  Control<QAbstractButton>("Close_bkColor_btn")->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(SavedProfile()["AudioLightInfo"]["BkColorB"].asInt(), 0);

  // The colourless style disables the colour areas; the engine has what the profile has.
  Control<QComboBox>("light_combo_audiomodeSelect")->setCurrentIndex(3);
  QCoreApplication::processEvents();
  EXPECT_FALSE(Control<QWidget>("light_audiocolor_layout")->isEnabled());
  EXPECT_EQ(SavedProfile()["AudioLightInfo"]["AudioMode"].asInt(), 3);
  const AudioLightSettings engine = Keyboard()->GetAudioLightSettings();
  EXPECT_EQ(engine.audioMode, 3);
  EXPECT_EQ(engine.fgColorR, 255);
  EXPECT_EQ(engine.fgColorG, 255);
}

// Colour cycling belongs to the foreground: editing the background only greys the option out, and
// the choice survives the trip to the background and back, in the profile and in the engine.
TEST_F(LightingPanelTest, MusicColourCyclingSurvivesEditingTheBackground) {
  ASSERT_NO_FATAL_FAILURE(StartWithKeyboard());
  SelectEffect(29);
  auto* cycle = Control<QAbstractButton>("deng_7audiocolor_check");
  Control<QAbstractButton>("audio_FgColor_check")->click();
  QCoreApplication::processEvents();
  if (!cycle->isChecked()) cycle->click();
  QCoreApplication::processEvents();
  ASSERT_EQ(SavedProfile()["AudioLightInfo"]["7ColorFlags"].asInt(), 1);

  Control<QAbstractButton>("audio_BkColor_check")->click();
  QCoreApplication::processEvents();
  EXPECT_FALSE(cycle->isEnabled());
  EXPECT_TRUE(cycle->isChecked());
  Type("deng_audioedit_R", QStringLiteral("30"));  // a background edit leaves the cycling alone
  Json::Value audio = SavedProfile()["AudioLightInfo"];
  EXPECT_EQ(audio["ColorTypeFlags"].asInt(), 0);
  EXPECT_EQ(audio["BkColorR"].asInt(), 30);
  EXPECT_EQ(audio["7ColorFlags"].asInt(), 1);

  Control<QAbstractButton>("audio_FgColor_check")->click();
  QCoreApplication::processEvents();
  EXPECT_TRUE(cycle->isEnabled());
  EXPECT_TRUE(cycle->isChecked());
  audio = SavedProfile()["AudioLightInfo"];
  EXPECT_EQ(audio["ColorTypeFlags"].asInt(), 1);
  EXPECT_EQ(audio["7ColorFlags"].asInt(), 1);
  EXPECT_EQ(Keyboard()->GetAudioLightSettings().sevenColorFlags, 1);
}

// The capture styles: one dialog at a time; a confirmed set is kept, an emptied name takes its
// default, and the window closed with its close button keeps the old set.
TEST_F(LightingPanelTest, MusicStyleDialogEditsTheStylesTheCaptureUses) {
  ASSERT_NO_FATAL_FAILURE(StartWithKeyboard());
  SelectEffect(29);
  const AudioStyleSet before = window_->AudioStyles();
  QTimer::singleShot(0, [this] {
    auto* dialog = qobject_cast<MusicWnd*>(window_->MusicStylesWindow());
    ASSERT_NE(dialog, nullptr);
    Control<QAbstractButton>("music_setting_btn")->click();  // already open: nothing
    EXPECT_EQ(window_->MusicStylesWindow(), dialog);
    FindControlAs<QAbstractButton>(dialog, QStringLiteral("audio_select_tab3"))->click();
    FindControlAs<QSlider>(dialog, QStringLiteral("audio_g_slider"))->setValue(7);
    FindControlAs<QLineEdit>(dialog, QStringLiteral("audio_edit_name3"))->clear();
    FindControlAs<QAbstractButton>(dialog, QStringLiteral("okbtn"))->click();
  });
  Control<QAbstractButton>("music_setting_btn")->click();
  EXPECT_EQ(window_->MusicStylesWindow(), nullptr);
  const AudioStyleSet after = window_->AudioStyles();
  EXPECT_EQ(after.selected, 2);
  EXPECT_EQ(after.styles[2].green, 7);
  EXPECT_EQ(after.styles[2].name, "第三组");
  EXPECT_EQ(after.styles[0], before.styles[0]);

  QTimer::singleShot(0, [this] {
    auto* dialog = qobject_cast<MusicWnd*>(window_->MusicStylesWindow());
    ASSERT_NE(dialog, nullptr);
    FindControlAs<QAbstractButton>(dialog, QStringLiteral("audio_select_tab1"))->click();
    FindControlAs<QAbstractButton>(dialog, QStringLiteral("closebtn"))->click();
  });
  Control<QAbstractButton>("music_setting_btn")->click();
  EXPECT_EQ(window_->AudioStyles(), after);
}

// A user effect of "zelik_light.config" follows the built-in effects in the list; choosing it
// gives the keyboard's effect engine the steps of its ".light" file.
TEST_F(LightingPanelTest, UserEffectsFollowTheBuiltInsAndBringTheirSteps) {
  const QString folder = home_.filePath(QStringLiteral("data/QV5307/keyboard/"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const std::string id = "2025_01_02_03_04_05_006";
  Json::Value list;
  list["LightInfo"][0][0]["LightName"] = "Aurora";
  list["LightInfo"][0][0]["Guid"] = id;
  list["LightInfo"][0][1]["LightName"] = "Escape";
  list["LightInfo"][0][1]["Guid"] = "../../profile";
  JsonFileStore store;
  ASSERT_EQ(store.WriteJsonFile(folder.toStdString() + "zelik_light.config", list), 0);
  Json::Value steps;
  for (int i = 0; i < 3; ++i) {
    steps["LEDEffectList"][i]["LEDREGMode"] = i;
    steps["LEDEffectList"][i]["Time"] = 500;
    steps["LEDEffectList"][i]["LEDBrightness"] = 9;
  }
  ASSERT_EQ(store.WriteJsonFile(folder.toStdString() + id + ".light", steps), 0);

  ASSERT_NO_FATAL_FAILURE(StartWithKeyboard());
  auto* effects = Control<QComboBox>("light_combo_modeSelect");
  // The one with an unusable identifier keeps its place, so the indexes after it hold.
  ASSERT_EQ(effects->count(), 33);
  EXPECT_EQ(effects->itemText(31), QStringLiteral("Aurora"));
  EXPECT_EQ(effects->itemText(32), QStringLiteral("Escape"));
  SelectEffect(31);
  const KeyboardEffectState state = Keyboard()->GetEffectState();
  ASSERT_EQ(state.userSteps.size(), 3u);
  EXPECT_EQ(state.userSteps[1].mode, 1);
  EXPECT_EQ(state.userSteps[2].brightness, 4);
  EXPECT_EQ(SavedProfile()["LightInfo"]["SelectItem"].asInt(), 31);
  SelectEffect(32);
  EXPECT_TRUE(Keyboard()->GetEffectState().userSteps.empty()) << "no file is looked for";
  SelectEffect(6);
  EXPECT_TRUE(Keyboard()->GetEffectState().userSteps.empty());
}

TEST_F(LightingPanelTest, GameEventSetsItsEffectOnTheKeyboardThenTheProfileComesBack) {
  CMainWnd::Options options;
  options.gameRestoreDelay = std::chrono::milliseconds(100);
  ASSERT_NO_FATAL_FAILURE(StartWithKeyboard(std::move(options)));
  SelectEffect(6);
  ASSERT_EQ(Record()[kModeByte], 6);
  // The shipped list holds 31 effects: 23 is one of them.
  window_->HandleMessage(UWM_GAME_START_MSG, 0, 23);
  EXPECT_EQ(Record()[kModeByte], 23);
  EXPECT_EQ(SavedProfile()["LightInfo"]["SelectItem"].asInt(), 6);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Record()[kModeByte] == 6; }, kWaitMs));
}

}  // namespace
}  // namespace qv::ui
