// Pictures of the windows for the documentation, in both languages: the main window without a
// device and with the keyboard, the keyboard page with the profile list open and with a key
// given another function, the macro page recording and with a long macro, the colour palette
// dialog, the message box, the about window and the settings window; the lighting panel with a
// steady colour, a wave and per-key colours, and frames of a host-driven effect
// ("lighting-music-NN.png", English only); the skin pop-up open over the main window on either
// page, and the main window with a preset background; the settings window's update page while
// it checks and while it downloads ("update-checking.png", "update-downloading.png", English
// only, against a slow loopback service); the mouse page with its DPI and pointer panel
// ("mouse-dpi-en.png", "mouse-dpi-cn.png"); the mousepad page showing its wave
// ("mousepad-en.png", "mousepad-cn.png"); the mouse page with its recoil pattern editor
// ("mouse-recoil-en.png", "mouse-recoil-cn.png"; "mouse-recoil-large-*.png" as on a large
// screen). Written only
// when QV_SCREENSHOTS is set to a folder, e.g.
//   QV_SCREENSHOTS=docs QT_QPA_PLATFORM=xcb build/tests/app/qv_test_app --gtest_filter=Screen*
// Otherwise the test checks that each window renders at its size. With QV_SCREENSHOTS_LARGE set
// too, the main window is placed as on a large screen (144 dpi).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <string_view>

#include "app/app_rules_page.h"
#include "app/aux_windows.h"
#include "app/control_service.h"
#include "app/profile_follow.h"
#include "app/sdk_bridge.h"
#include "app/skin_frame.h"
#include "app/update_flow.h"
#include "devices/hs6533_device.h"
#include "devices/mouse_device.h"
#include "devices/mousepad_device.h"
#include "keys/ui/key_set_control.h"
#include "lighting/ui/color_select_wnd.h"
#include "lighting/ui/light_control.h"
#include "lighting/ui/music_wnd.h"
#include "macros/ui/macro_control.h"
#include "main_wnd_fixture.h"
#include "mouse/ui/dpi_control.h"
#include "mouse/ui/shoot_control.h"
#include "profiles/ui/device_profile.h"
#include "sim/sim_headset.h"
#include "sim/sim_keyboard.h"
#include "sim/sim_mouse.h"
#include "sim/sim_mousepad.h"
#include "transport/hid_backend.h"
#include "ui/msg_wnd.h"
#include "update/test_http_server.h"
#include "update/test_signing.h"
#include "update/update_model.h"

namespace qv::ui {
namespace {

constexpr int kWaitMs = 5000;

// The pictures show a desktop that takes the key repeat, the pointer's speed and acceleration
// and the double-click time, but not the scrolling (as GNOME does), and never touch the display
// they are drawn on.
class PictureDesktop : public DesktopBackend {
 public:
  std::string Name() const override { return "picture"; }
  bool Supports(DesktopSetting s) const override {
    return s != DesktopSetting::kScrollLines && s != DesktopSetting::kScrollPage;
  }
  bool Apply(const DesktopChange&) override { return true; }
};

std::unique_ptr<DesktopBackend> MakePictureDesktop() {
  return std::make_unique<PictureDesktop>();
}

class ScreenshotTest : public MainWndFixture {
 protected:
  void SetUp() override {
    MainWndFixture::SetUp();
    SetDefaultHidBackend(&backend_);
    folder_ = qEnvironmentVariable("QV_SCREENSHOTS");
  }
  void TearDown() override {
    window_.reset();
    SetDefaultHidBackend(nullptr);
    MainWndFixture::TearDown();
  }
  void Save(const QImage& image, const QString& name) {
    EXPECT_FALSE(image.isNull()) << name.toStdString();
    if (folder_.isEmpty()) return;
    ASSERT_TRUE(QDir().mkpath(folder_));
    EXPECT_TRUE(image.save(QDir(folder_).filePath(name)));
  }
  // A window with its open pop-up drawn over it where it shows on screen.
  static QImage WithPopup(QWidget* window, QWidget* popup) {
    QImage image = window->grab().toImage();
    if (popup && popup->isVisible()) {
      QPainter p(&image);
      p.drawImage(popup->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0)),
                  popup->grab().toImage());
    }
    return image;
  }
  // The window as placed on a usual (or, with QV_SCREENSHOTS_LARGE, a large) screen, shown with
  // the simulated keyboard read.
  void OpenWithKeyboard(std::function<QString(QWidget*, const QString&)> openFile = {}) {
    CMainWnd::Options options;
    options.backend = &backend_;
    options.openFile = std::move(openFile);
    const bool large = qEnvironmentVariableIsSet("QV_SCREENSHOTS_LARGE");
    options.screenSize = [large] { return large ? QSize(2560, 1440) : QSize(1280, 800); };
    options.askFirmwareUpdate = [] { return true; };
    options.desktopBackend = MakePictureDesktop;
    options.startProgram = [](const QString&, const QStringList&, const QString&) {};
    CMainWnd& w = Open(std::move(options));
    backend_.Plug(std::make_shared<sim::SimKeyboard>(firmware_, sim::kKeyboardProductId));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.CurrentDevice() == Keyboard(); }, kWaitMs));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Keyboard()->GetConnectedKeyPositions() != 0; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&w] { return w.isVisible(); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  }
  static QImage Grab(CWindowBase& window) {
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(50);
    return window.grab().toImage();
  }

  sim::SimBackend backend_;
  std::shared_ptr<sim::KeyboardFirmware> firmware_ = std::make_shared<sim::KeyboardFirmware>();
  QString folder_;
};

TEST_F(ScreenshotTest, WindowsInBothLanguages) {
  CMainWnd::Options options;
  options.backend = &backend_;
  // QV_SCREENSHOTS_LARGE draws them as on a large screen (144 dpi placement).
  const bool large = qEnvironmentVariableIsSet("QV_SCREENSHOTS_LARGE");
  options.screenSize = [large] { return large ? QSize(2560, 1440) : QSize(1280, 800); };
  options.askFirmwareUpdate = [] { return true; };
  options.desktopBackend = MakePictureDesktop;
  options.startProgram = [](const QString&, const QStringList&, const QString&) {};
  options.scriptedInput = true;
  CMainWnd& w = Open(std::move(options));
  ASSERT_TRUE(QTest::qWaitFor([&w] { return w.isVisible(); }, kWaitMs));  // the first scan
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QTest::qWait(50);
  Save(w.grab().toImage(), QStringLiteral("no-device-en.png"));
  backend_.Plug(std::make_shared<sim::SimKeyboard>(firmware_, sim::kKeyboardProductId));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.CurrentDevice() == Keyboard(); }, kWaitMs));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return Keyboard()->GetConnectedKeyPositions() != 0; }, kWaitMs));
  auto* panel = FindControlAs<CDeviceProfileUI>(w.BlockOf(Keyboard())->page.data(),
                                                QStringLiteral("DeviceProfileItem"));
  ASSERT_NE(panel, nullptr);
  panel->NewProfile();
  panel->CopyProfile();
  auto* combo = FindControlAs<QComboBox>(panel, QStringLiteral("device_profile_combo"));
  ASSERT_NE(combo, nullptr);
  // Rules for the applications page, set as the bus would.
  ProfileFollow::Host followHost = ProfileFollow::HostFor(w);
  followHost.knowsFocus = [] { return false; };
  followHost.running = [] { return std::vector<std::string>{}; };
  ProfileFollow follow(std::move(followHost));
  ControlService service(w);
  service.SetFollow(&follow);
  // The lighting programs' switch shows in the settings window (off, as after installing).
  SdkBridge sdk(w, service);
  service.SetLightingServer(&sdk);
  w.SetRulesTarget(&service);
  {
    const std::vector<ProfileEntry>& entries = panel->Model().Entries();
    ASSERT_GE(entries.size(), 2u);
    const QString first = QString::fromStdString(entries[0].name);
    const QString second = QString::fromStdString(entries[1].name);
    ASSERT_FALSE(service
                     .SetAppRules(QStringLiteral("keyboard"),
                                  {{QStringLiteral("steam"), second},
                                   {QStringLiteral("org.kde.krita"), first},
                                   {QStringLiteral("blender"), second}},
                                  first)
                     .IsError());
  }
  // Two macros: one to record into, and a long one of typed text with its delays.
  auto* macros = FindControlAs<CMacroControlUI>(w.BlockOf(Keyboard())->page.data(),
                                                QStringLiteral("MacroControlItem"));
  ASSERT_NE(macros, nullptr);
  macros->Create();
  macros->Create();
  {
    // "hello world"
    const uint8_t word[] = {0x0B, 0x08, 0x0F, 0x0F, 0x12, 0x2C, 0x1A, 0x12, 0x15, 0x0F, 0x07};
    std::vector<MacroEvent> events;
    for (uint8_t usage : word) {
      events.push_back({static_cast<uint16_t>(40 + usage), kMacroKey, true, usage});
      events.push_back({static_cast<uint16_t>(25 + usage % 7), kMacroKey, false, usage});
    }
    events.insert(events.begin(), MacroEvent{30, kMacroModifier, true, 0x02});
    events.push_back({30, kMacroModifier, false, 0x02});
    events.push_back({15, kMacroMoveX, true, 40});
    events.push_back({60, kMacroMouseButton, true, 1});
    events.push_back({0, kMacroMouseButton, false, 1});
    JsonFileStore store;
    ASSERT_EQ(store.WriteJsonFile(macros->Store().EventFilePath(1),
                                  MacroFileDocument("macro_2", "x", events)),
              0);
  }

  for (const auto& [index, suffix] : {std::pair{1, "en"}, std::pair{0, "cn"}}) {
    w.ApplyLanguage(index);
    const QString tag = QString::fromLatin1(suffix);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    QTest::qWait(50);
    Save(w.grab().toImage(), QStringLiteral("keyboard-%1.png").arg(tag));
    panel->ShowMenu(true);
    combo->showPopup();
    QTest::qWait(150);
    QWidget* popup = combo->view() ? combo->view()->window() : nullptr;
    Save(WithPopup(&w, popup), QStringLiteral("profiles-%1.png").arg(tag));
    combo->hidePopup();
    panel->ShowMenu(false);

    // The Keys tab with a key picked and given a media function.
    Keyboard()->ShowFunctionPage(2);
    panel->SelectOperationTab(2);
    if (auto* key = FindControlAs<QAbstractButton>(w.BlockOf(Keyboard())->page.data(),
                                                   QStringLiteral("key_64"))) {
      key->click();
    }
    if (auto* keys = FindControlAs<CKeySetControlUI>(w.BlockOf(Keyboard())->page.data(),
                                                     QStringLiteral("KeySetControlItem"))) {
      FindControlAs<QComboBox>(keys, QStringLiteral("keyset_function_combo"))
          ->setCurrentIndex(keys->CategoryItem(7));
      FindControlAs<QComboBox>(keys, QStringLiteral("keyset_media_combo"))->setCurrentIndex(1);
    }
    QTest::qWait(50);
    Save(w.grab().toImage(), QStringLiteral("keys-%1.png").arg(tag));
    // T given Ctrl+Shift+X: the key category with its modifiers ticked together.
    if (auto* key = FindControlAs<QAbstractButton>(w.BlockOf(Keyboard())->page.data(),
                                                   QStringLiteral("key_47"))) {
      key->click();
    }
    if (auto* keys = FindControlAs<CKeySetControlUI>(w.BlockOf(Keyboard())->page.data(),
                                                     QStringLiteral("KeySetControlItem"))) {
      FindControlAs<QComboBox>(keys, QStringLiteral("keyset_function_combo"))
          ->setCurrentIndex(keys->CategoryItem(6));
      for (int option : {1, 2}) {
        if (auto* box = qobject_cast<QAbstractButton*>(
                FindRowControl(keys, QStringLiteral("key_ComBox_check_"), option));
            box && !box->isChecked()) {
          box->click();  // the second language finds them ticked from the first
        }
      }
      auto* field = FindControlAs<QLineEdit>(keys, QStringLiteral("keyset_keyboard_text_edit"));
      field->setFocus();
      QTest::keyClick(field, Qt::Key_X);
    }
    QTest::qWait(50);
    Save(w.grab().toImage(), QStringLiteral("keys-shortcut-%1.png").arg(tag));
    // Y holding a DPI code from a profile made for another device: shown under its item, which
    // the keyboard's list does not offer.
    const KeyAssignment y = Keyboard()->AssignmentOf(48);
    KeyAssignment dpi = y;
    dpi.kind = 0x13;
    dpi.first = 3;
    dpi.second = 0;
    Keyboard()->StoreAssignment(48, dpi);
    if (auto* key = FindControlAs<QAbstractButton>(w.BlockOf(Keyboard())->page.data(),
                                                   QStringLiteral("key_48"))) {
      key->click();
    }
    QTest::qWait(50);
    Save(w.grab().toImage(), QStringLiteral("keys-dpi-%1.png").arg(tag));
    Keyboard()->StoreAssignment(48, y);

    // The Macros tab while recording into the first macro, then showing the long one.
    Keyboard()->ShowFunctionPage(3);
    panel->SelectOperationTab(3);
    auto* names = FindControlAs<QListWidget>(macros, QStringLiteral("macro_name_list"));
    names->setCurrentRow(0);
    macros->DeleteAll();
    w.Macros()->Start(1, RecordKind::kAppend);
    for (uint8_t scan : {uint8_t{0x1D}, uint8_t{0x2E}}) w.ScriptedInput().Key(scan, false, true);
    QTest::qWait(60);
    for (uint8_t scan : {uint8_t{0x2E}, uint8_t{0x1D}}) w.ScriptedInput().Key(scan, false, false);
    w.ScriptedInput().Mouse(kMsgRightDown, 5, 5);
    QTest::qWait(50);
    Save(w.grab().toImage(), QStringLiteral("macros-recording-%1.png").arg(tag));
    w.Macros()->Stop();
    names->setCurrentRow(1);
    QTest::qWait(50);
    Save(w.grab().toImage(), QStringLiteral("macros-long-%1.png").arg(tag));

    // The System tab (performance settings).
    Keyboard()->ShowFunctionPage(4);
    panel->SelectOperationTab(4);
    QTest::qWait(50);
    Save(w.grab().toImage(), QStringLiteral("system-%1.png").arg(tag));
    Keyboard()->ShowFunctionPage(1);
    panel->SelectOperationTab(1);

    CMsgWnd box(&w);
    ASSERT_TRUE(box.CreateBox());
    box.SetMsg(QStringLiteral("message_text_22"), true);
    box.SetButtons(1);
    box.SetDpiValue(w.DpiValue());
    Save(Grab(box), QStringLiteral("message-%1.png").arg(tag));
    box.Close(0);
    // An export's question and refusal, with the longest path a user is likely to see.
    for (const char* textId : {"file_replace_ask_text", "file_not_ours_text"}) {
      CMsgWnd ask(&w);
      ASSERT_TRUE(ask.CreateBox());
      ask.SetMsg(CResourceManager::Text(QString::fromLatin1(textId))
                     .arg(QStringLiteral("~/Documents/Profiles/Competitive shooter.json")),
                 false);
      ask.SetButtons(textId == std::string_view("file_replace_ask_text") ? 1 : 0);
      ask.SetDpiValue(w.DpiValue());
      Save(Grab(ask), QStringLiteral("%1-%2.png").arg(QString::fromLatin1(textId), tag));
      ask.Close(0);
    }
    CMsgWnd refusal(&w);
    ASSERT_TRUE(refusal.CreateBox());
    refusal.SetMsg(QStringLiteral("profile_name_control_text"), true);
    refusal.SetButtons(0);
    refusal.SetDpiValue(w.DpiValue());
    Save(Grab(refusal), QStringLiteral("message-name-%1.png").arg(tag));
    refusal.Close(0);

    // The longest download failure: what failed and why.
    CMsgWnd failed(&w);
    ASSERT_TRUE(failed.CreateBox());
    failed.SetMsg(CResourceManager::Text(QStringLiteral("keyset_download_failed_text"))
                      .arg(CResourceManager::Text(QStringLiteral("download_layout_changed_text"))),
                  false);
    failed.SetButtons(0);
    failed.SetDpiValue(w.DpiValue());
    Save(Grab(failed), QStringLiteral("message-download-%1.png").arg(tag));
    failed.Close(0);

    CAboutWnd about(&w, [] {});
    ASSERT_TRUE(about.CreateAbout());
    about.SetVersionText(QStringLiteral("V1.0.4"));
    w.Fonts().Apply(&about);
    const QImage aboutImage = Grab(about);
    EXPECT_EQ(aboutImage.size() / aboutImage.devicePixelRatio(),
              QSize(CAboutWnd::kWidth, CAboutWnd::kHeight));
    Save(aboutImage, QStringLiteral("about-%1.png").arg(tag));
    about.Close(0);

    CColorSelectWnd palette(&w);
    ASSERT_TRUE(palette.CreatePalette());
    palette.SetDpiValue(w.DpiValue());
    palette.SetColor(0xFFE8384F);
    palette.ShowSevenColor(true);
    w.Fonts().Apply(&palette);
    Save(Grab(palette), QStringLiteral("palette-%1.png").arg(tag));
    palette.Close(0);

    w.OpenSettings(false);
    auto* settings = qobject_cast<CSetWnd*>(w.SettingsWindow());
    ASSERT_NE(settings, nullptr);
    Save(Grab(*settings), QStringLiteral("settings-%1.png").arg(tag));
    settings->RulesPage()->SetRunningSource([] {
      return std::vector<std::string>{"blender", "firefox", "steam"};
    });
    settings->RulesPage()->SetDesktopSource([] {
      return std::vector<std::string>{"blender", "firefox", "steam"};
    });
    settings->ShowRulesPage(true);
    FindControlAs<QListWidget>(settings, QStringLiteral("apps_rules_list"))->setCurrentRow(1);
    settings->RulesPage()->Add(QStringLiteral(" "), QString());  // the refusal's message shows
    Save(Grab(*settings), QStringLiteral("app-rules-%1.png").arg(tag));
    settings->Close(0);
    EXPECT_TRUE(QTest::qWaitFor([&w] { return w.SettingsWindow() == nullptr; }, 2000));
  }
  w.SetRulesTarget(nullptr);  // the service goes before the window
}

TEST_F(ScreenshotTest, SkinsInBothLanguages) {
  // The user's own picture: a night sky of our own drawing, as a file chosen in the dialog.
  QTemporaryDir pictures;
  ASSERT_TRUE(pictures.isValid());
  const QString ownImage = pictures.filePath(QStringLiteral("own-background.png"));
  {
    QImage sky(1600, 1000, QImage::Format_RGB32);
    QPainter painter(&sky);
    QLinearGradient gradient(0, 0, 0, sky.height());
    gradient.setColorAt(0, QColor(0x0b, 0x10, 0x2a));
    gradient.setColorAt(1, QColor(0x3a, 0x12, 0x3e));
    painter.fillRect(sky.rect(), gradient);
    painter.setRenderHint(QPainter::Antialiasing);
    QRandomGenerator stars(5307);  // the same sky every time
    for (int i = 0; i < 260; ++i) {
      const int x = stars.bounded(sky.width());
      const int y = stars.bounded(sky.height() * 2 / 3);
      const int alpha = 60 + stars.bounded(170);
      painter.setBrush(QColor(255, 255, 255, alpha));
      painter.setPen(Qt::NoPen);
      const qreal r = 0.8 + (i % 5) * 0.45;
      painter.drawEllipse(QPointF(x, y), r, r);
    }
    ASSERT_TRUE(sky.save(ownImage));
  }
  ASSERT_NO_FATAL_FAILURE(
      OpenWithKeyboard([ownImage](QWidget*, const QString&) { return ownImage; }));
  CMainWnd& w = *window_;
  auto* skinButton = qobject_cast<QAbstractButton*>(Control("skinbtn"));
  ASSERT_NE(skinButton, nullptr);
  QTest::qWait(200);  // the placed window's geometry settles before the pop-up is put under it

  for (const auto& [index, suffix] : {std::pair{1, "en"}, std::pair{0, "cn"}}) {
    w.ApplyLanguage(index);
    const QString tag = QString::fromLatin1(suffix);
    skinButton->click();
    auto* skin = qobject_cast<CSkinFrame*>(w.SkinWindow());
    ASSERT_NE(skin, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(skin));
    QTest::qWait(100);
    Save(WithPopup(&w, skin), QStringLiteral("skin-popup-%1.png").arg(tag));
    FindControlAs<QAbstractButton>(skin, QStringLiteral("skin_color"))->click();
    QTest::qWait(50);
    Save(WithPopup(&w, skin), QStringLiteral("skin-colours-%1.png").arg(tag));

    FindControlAs<QAbstractButton>(skin, QStringLiteral("skin_image_btn_0"))->click();
    skin->close();
    QTest::qWait(100);
    Save(w.grab().toImage(), QStringLiteral("skin-ember-%1.png").arg(tag));

    // The user's own picture, with the pop-up still open over it.
    skinButton->click();
    skin = qobject_cast<CSkinFrame*>(w.SkinWindow());
    ASSERT_NE(skin, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(skin));
    FindControlAs<QAbstractButton>(skin, QStringLiteral("skin_Custom"))->click();
    QTest::qWait(1000);  // the picture is read and decoded in the background
    Save(WithPopup(&w, skin), QStringLiteral("skin-custom-%1.png").arg(tag));
    skin->close();
    // Back to the default for the next language's pop-up.
    SkinChangeObserver().Broadcast({kSkinImage, 0, kDefaultSkinImage});
  }
}

TEST_F(ScreenshotTest, LightingPanelInBothLanguages) {
  ASSERT_NO_FATAL_FAILURE(OpenWithKeyboard());
  CMainWnd& w = *window_;
  QWidget* page = w.BlockOf(Keyboard())->page.data();
  auto* effects = FindControlAs<QComboBox>(page, QStringLiteral("light_combo_modeSelect"));
  ASSERT_NE(effects, nullptr);
  const auto control = [page](const char* name) {
    return FindControl(page, QString::fromLatin1(name));
  };
  const auto type = [&](const char* edit, int value) {
    auto* field = qobject_cast<QLineEdit*>(control(edit));
    field->setFocus();
    field->setText(QString::number(value));
    effects->setFocus();
    QCoreApplication::processEvents();
  };
  const auto color = [&](int r, int g, int b) {
    type("deng_edit_R", r);
    type("deng_edit_G", g);
    type("deng_edit_B", b);
  };
  const auto click = [&](const char* name) {
    if (auto* button = qobject_cast<QAbstractButton*>(control(name))) button->click();
    QCoreApplication::processEvents();
  };

  for (const auto& [index, suffix] : {std::pair{1, "en"}, std::pair{0, "cn"}}) {
    w.ApplyLanguage(index);
    const QString tag = QString::fromLatin1(suffix);
    effects->setCurrentIndex(6);
    color(232, 56, 79);
    QTest::qWait(150);
    Save(w.grab().toImage(), QStringLiteral("lighting-static-%1.png").arg(tag));

    effects->setCurrentIndex(1);
    if (!qobject_cast<QAbstractButton*>(control("deng_7color_check"))->isChecked()) {
      click("deng_7color_check");
    }
    QTest::qWait(600);
    Save(w.grab().toImage(), QStringLiteral("lighting-wave-%1.png").arg(tag));

    // Per-key colours: the group filled with a dim blue, then a few keys painted.
    effects->setCurrentIndex(20);
    color(20, 40, 120);
    click("custom_bright_color_btn");
    color(255, 170, 0);
    for (const char* key : {"key_44", "key_64", "key_65", "key_66"}) click(key);
    color(232, 56, 79);
    for (const char* key : {"key_0", "key_105", "key_106", "key_107"}) click(key);
    QTest::qWait(150);
    Save(w.grab().toImage(), QStringLiteral("lighting-custom-%1.png").arg(tag));

    MusicWnd music(&w);
    ASSERT_TRUE(music.CreateMusic());
    music.SetDpiValue(w.DpiValue());
    music.SetStyles(w.AudioStyles());
    w.Fonts().Apply(&music);
    Save(Grab(music), QStringLiteral("music-styles-%1.png").arg(tag));
    music.Close(0);
  }

  // A host-driven effect streamed to the keyboard: the music effect fed with made-up levels.
  w.ApplyLanguage(1);
  effects->setCurrentIndex(29);
  QTest::qWait(100);
  EXPECT_TRUE(Keyboard()->IsHostDriven());
  std::vector<int32_t> levels(25);
  for (int frame = 0; frame < 16; ++frame) {
    for (size_t band = 0; band < levels.size(); ++band) {
      const double wave = std::sin(frame * 0.7 + static_cast<double>(band) * 0.45);
      levels[band] = static_cast<int32_t>(1000 + 900 * wave);
    }
    Keyboard()->SetAudioLevels(levels);
    QTest::qWait(90);
    Save(w.grab().toImage(),
         QStringLiteral("lighting-music-%1.png").arg(frame, 2, 10, QLatin1Char('0')));
  }

  // The capture program could not record: the note under the music style.
  w.OnCopyData(1, kCaptureStateData, QByteArray("\x01\x00\x00\x00no sound server", 19));
  QTest::qWait(50);
  Save(w.grab().toImage(), QStringLiteral("lighting-music-no-capture.png"));
}

TEST_F(ScreenshotTest, MouseDpiPanelInBothLanguages) {
  CMainWnd::Options options;
  options.backend = &backend_;
  const bool large = qEnvironmentVariableIsSet("QV_SCREENSHOTS_LARGE");
  options.screenSize = [large] { return large ? QSize(2560, 1440) : QSize(1280, 800); };
  options.askFirmwareUpdate = [] { return true; };
  options.desktopBackend = MakePictureDesktop;
  options.startProgram = [](const QString&, const QStringList&, const QString&) {};
  CMainWnd& w = Open(std::move(options));
  auto mouseFirmware = std::make_shared<sim::MouseFirmware>();
  backend_.Plug(std::make_shared<sim::SimMouse>(mouseFirmware, sim::kMouseProductId));
  CKestravaMouseDevice* mouse = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        mouse = dynamic_cast<CKestravaMouseDevice*>(w.CurrentDevice());
        return mouse && mouse->GetConnectedKeyPositions() != 0;
      },
      kWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&w] { return w.isVisible(); }, kWaitMs));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  mouse->ShowFunctionPage(4);
  if (auto* profiles = FindControlAs<CDeviceProfileUI>(w.BlockOf(mouse)->page.data(),
                                                       QStringLiteral("DeviceProfileItem"))) {
    profiles->SelectOperationTab(4);
  }
  auto* panel =
      FindControlAs<CDpiControlUI>(w.BlockOf(mouse)->page.data(), QStringLiteral("DpiControlItem"));
  ASSERT_NE(panel, nullptr);
  const auto control = [panel](const QString& name) { return FindControl(panel, name); };
  // Stages of rising DPI, the fourth active and the fifth switched off.
  for (int i = 0; i < 5; ++i) {
    auto* slider = qobject_cast<QAbstractSlider*>(control(QStringLiteral("DPI_slider_%1").arg(i)));
    slider->setValue(4 + i * 12);
  }
  qobject_cast<QAbstractButton*>(control(QStringLiteral("DPI_select_check_3")))->click();
  qobject_cast<QAbstractButton*>(control(QStringLiteral("DPI_enable_check_4")))->click();
  qobject_cast<QAbstractButton*>(control(QStringLiteral("polling_rate_option_3")))->click();
  for (const auto& [index, suffix] : {std::pair{1, "en"}, std::pair{0, "cn"}}) {
    w.ApplyLanguage(index);
    QTest::qWait(150);
    Save(w.grab().toImage(), QStringLiteral("mouse-dpi-%1.png").arg(QString::fromLatin1(suffix)));
  }
}

TEST_F(ScreenshotTest, MouseRecoilEditorInBothLanguages) {
  CMainWnd::Options options;
  options.backend = &backend_;
  const bool large = qEnvironmentVariableIsSet("QV_SCREENSHOTS_LARGE");
  options.screenSize = [large] { return large ? QSize(2560, 1440) : QSize(1280, 800); };
  options.askFirmwareUpdate = [] { return true; };
  options.desktopBackend = MakePictureDesktop;
  options.startProgram = [](const QString&, const QStringList&, const QString&) {};
  CMainWnd& w = Open(std::move(options));
  auto mouseFirmware = std::make_shared<sim::MouseFirmware>();
  backend_.Plug(std::make_shared<sim::SimMouse>(mouseFirmware, sim::kMouseProductId));
  CKestravaMouseDevice* mouse = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        mouse = dynamic_cast<CKestravaMouseDevice*>(w.CurrentDevice());
        return mouse && mouse->GetConnectedKeyPositions() != 0;
      },
      kWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&w] { return w.isVisible(); }, kWaitMs));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  mouse->ShowFunctionPage(5);
  if (auto* profiles = FindControlAs<CDeviceProfileUI>(w.BlockOf(mouse)->page.data(),
                                                       QStringLiteral("DeviceProfileItem"))) {
    profiles->SelectOperationTab(5);
  }
  auto* panel = FindControlAs<CShootControlUI>(w.BlockOf(mouse)->page.data(),
                                               QStringLiteral("ShootControlItem"));
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(panel->isVisible());
  // The first gun, its eighth bullet.
  qobject_cast<QAbstractButton*>(FindControl(panel, QStringLiteral("bullet_op_7")))->click();
  EXPECT_EQ(Text(FindControl(panel, QStringLiteral("bullet_select_index"))), QStringLiteral("8"));
  const QString prefix =
      large ? QStringLiteral("mouse-recoil-large-") : QStringLiteral("mouse-recoil-");
  for (const auto& [index, suffix] : {std::pair{1, "en"}, std::pair{0, "cn"}}) {
    w.ApplyLanguage(index);
    QTest::qWait(150);
    Save(w.grab().toImage(), prefix + QString::fromLatin1(suffix) + QStringLiteral(".png"));
  }
}

TEST_F(ScreenshotTest, MousePadPageInBothLanguages) {
  CMainWnd::Options options;
  options.backend = &backend_;
  const bool large = qEnvironmentVariableIsSet("QV_SCREENSHOTS_LARGE");
  options.screenSize = [large] { return large ? QSize(2560, 1440) : QSize(1280, 800); };
  options.askFirmwareUpdate = [] { return true; };
  options.desktopBackend = MakePictureDesktop;
  options.startProgram = [](const QString&, const QStringList&, const QString&) {};
  CMainWnd& w = Open(std::move(options));
  backend_.Plug(std::make_shared<sim::SimMousePad>());
  CKestravaMousePadDevice* pad = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        pad = dynamic_cast<CKestravaMousePadDevice*>(w.CurrentDevice());
        return pad && pad->EffectThreadRunning();
      },
      kWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&w] { return w.isVisible(); }, kWaitMs));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  auto* effects = FindControlAs<QComboBox>(w.BlockOf(pad)->page.data(),
                                           QStringLiteral("light_combo_modeSelect"));
  ASSERT_NE(effects, nullptr);
  effects->setCurrentIndex(0);  // the wave round the edge
  for (const auto& [index, suffix] : {std::pair{1, "en"}, std::pair{0, "cn"}}) {
    w.ApplyLanguage(index);
    QTest::qWait(400);
    Save(w.grab().toImage(), QStringLiteral("mousepad-%1.png").arg(QString::fromLatin1(suffix)));
  }
}

// The device list holding the keyboard and the mouse, the mouse chosen: its page with the
// lighting panel ("mouse-lighting-*.png"), the settings area showing its lights view
// ("mouse-lights-*.png") and with a remapped button on the key page
// ("mouse-keys-*.png"); "-large" is added when drawn as on a large screen.
TEST_F(ScreenshotTest, MousePageBesideTheKeyboardInBothLanguages) {
  OpenWithKeyboard();
  CMainWnd& w = *window_;
  const bool large = qEnvironmentVariableIsSet("QV_SCREENSHOTS_LARGE");
  auto mouseFirmware = std::make_shared<sim::MouseFirmware>();
  backend_.Plug(std::make_shared<sim::SimMouse>(mouseFirmware, sim::kMouseProductId));
  CKestravaMouseDevice* mouse = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const auto& block : w.Blocks()) {
          if (auto* m = dynamic_cast<CKestravaMouseDevice*>(block->device.get())) mouse = m;
        }
        return mouse && mouse->GetConnectedKeyPositions() != 0 && w.IsEntryVisible(mouse);
      },
      kWaitMs));
  w.ShowEntry(mouse, true);
  ASSERT_EQ(w.CurrentDevice(), mouse);
  // The right button gives a left click: its mark shows and the list names its function.
  KeyAssignment right = mouse->AssignmentOf(1);
  right.kind = 0x10;
  right.first = 0x01;
  mouse->StoreAssignment(1, right);
  const QString tail = large ? QStringLiteral("-large") : QString();
  for (const auto& [index, suffix] : {std::pair{1, "en"}, std::pair{0, "cn"}}) {
    w.ApplyLanguage(index);
    mouse->ShowKeyTexts();
    auto* profiles = FindControlAs<CDeviceProfileUI>(w.BlockOf(mouse)->page.data(),
                                                     QStringLiteral("DeviceProfileItem"));
    ASSERT_NE(profiles, nullptr);
    mouse->ShowFunctionPage(1);
    profiles->SelectOperationTab(1);
    QTest::qWait(200);
    Save(w.grab().toImage(),
         QStringLiteral("mouse-lighting-%1%2.png").arg(QString::fromLatin1(suffix), tail));
    // The settings area's second view: the lights in ring order, as the effect shows them.
    mouse->SelectSettingsPage(1);
    QTest::qWait(150);
    Save(w.grab().toImage(),
         QStringLiteral("mouse-lights-%1%2.png").arg(QString::fromLatin1(suffix), tail));
    mouse->SelectSettingsPage(0);
    mouse->ShowFunctionPage(2);
    profiles->SelectOperationTab(2);
    QTest::qWait(150);
    Save(w.grab().toImage(),
         QStringLiteral("mouse-keys-%1%2.png").arg(QString::fromLatin1(suffix), tail));
  }
}

TEST_F(ScreenshotTest, UpdatePageCheckingAndDownloading) {
  ASSERT_TRUE(CResourceManager::LoadLanguage(QStringLiteral("lan_en.xml")));
  test::TestHttpServer server;
  ASSERT_TRUE(server.Started());
  qputenv("QV5307_UPDATE_URL", QByteArray::fromStdString(server.BaseUrl()));
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
  const std::string package(600000, 'p');
  // Offers signed as the maker signs them, with a key the program trusts for this test.
  const test::TestSigningKey key;
  key.Trust();
  test::Scenario scenario;
  scenario.route = [&](const std::string& request) {
    const std::string target = test::RequestTarget(request);
    if (target.rfind("GET /packages/", 0) == 0) {
      return test::PackageAnswer(request, package,
                                 {.chunkSize = 4000, .chunkDelay = std::chrono::milliseconds(20)});
    }
    test::Scenario answer;
    answer.delay = std::chrono::milliseconds(150);
    const std::string body = test::RequestBody(request);
    const std::string name = body.find("_KB_") != std::string::npos    ? "KB"
                             : body.find("_ALL_") != std::string::npos ? "AP"
                                                                       : "";
    const size_t from = body.find("app_key=") + 8;
    const SignedOffer offer =
        key.Signed({body.substr(from, body.find('&') - from), "0112",
                    static_cast<int64_t>(package.size()), test::Sha256Hex(package), ""});
    answer.response = test::JsonResponse(
        name.empty()
            ? R"({"name":"X","version":"0"})"
            : R"({"name":")" + offer.name + R"(","version":"0112","version_name":"V1.1.2",)" +
                  R"("path":")" + base + "/packages/" + name + R"(.bin","size":)" +
                  std::to_string(offer.size) + R"(,"sha256":")" + offer.sha256 +
                  R"(","signature":")" + offer.signature + R"("})");
    return answer;
  };
  server.Serve(scenario);

  CSetWnd settings(nullptr, CSetWnd::Hooks{});
  ASSERT_TRUE(settings.CreateSettings(false));
  // QV_SCREENSHOTS_LARGE draws it as on a large screen.
  settings.SetDpiValue(qEnvironmentVariableIsSet("QV_SCREENSHOTS_LARGE") ? 144 : 96);
  settings.SetLanguageIndex(1);
  CUpdateFlow& flow = *settings.UpdateFlow();
  std::vector<ModelInfo> rows = UpdateRows();
  for (size_t k = 0; k + 1 < rows.size(); ++k) rows[k].CurrentVersion = 0x104;
  flow.SetRows(rows);
  flow.SetRunner([](const std::vector<std::string>&, const std::atomic<bool>&) { return 0; });
  flow.StartUpdateCheck();
  QTest::qWait(250);  // the ring has turned, the first answer is still out
  EXPECT_EQ(flow.Status(), kStatusChecking);
  Save(Grab(settings), QStringLiteral("update-checking.png"));

  ASSERT_TRUE(QTest::qWaitFor([&] { return flow.Status() == kStatusUpdatesOffered; }, kWaitMs));
  FindControlAs<QAbstractButton>(&settings, QStringLiteral("update_fw_and_ap"))->click();
  FindControlAs<QAbstractButton>(&settings, QStringLiteral("update_OK_btn"))->click();
  CUpdateInfoListItemUI* keyboard = flow.Entry(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Value(keyboard->Control("update_status_ing")) >= 40; },
                              kWaitMs));
  Save(Grab(settings), QStringLiteral("update-downloading.png"));
  // Both through: what became of each, and what to do next, under the list.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !flow.Busy() && !flow.CurrentEntry(); }, 4 * kWaitMs));
  Save(Grab(settings), QStringLiteral("update-done.png"));
  settings.Close(0);
  EXPECT_FALSE(flow.Busy());
  qunsetenv("QV5307_TEST_UPDATE_KEY");
}

// Offers that are not downloaded: the mouse's unsigned (shown with the project's page), the
// keyboard's signed with a key the program does not trust, the mousepad's an older version.
TEST_F(ScreenshotTest, UpdatePageRefusedOffers) {
  ASSERT_TRUE(CResourceManager::LoadLanguage(QStringLiteral("lan_en.xml")));
  test::TestHttpServer server;
  ASSERT_TRUE(server.Started());
  qputenv("QV5307_UPDATE_URL", QByteArray::fromStdString(server.BaseUrl()));
  const test::TestSigningKey trusted;
  const test::TestSigningKey stranger;
  trusted.Trust();
  const std::string package = "#!/bin/sh\nexit 0\n";
  test::Scenario scenario;
  scenario.route = [&](const std::string& request) {
    test::Scenario answer;
    const std::string body = test::RequestBody(request);
    const size_t from = body.find("app_key=") + 8;
    SignedOffer offer{body.substr(from, body.find('&') - from), "0105",
                      static_cast<int64_t>(package.size()), test::Sha256Hex(package), ""};
    const std::string path = "http://127.0.0.1:" + std::to_string(server.Port()) + "/p.sh";
    if (body.find("_KB_") != std::string::npos) {
      offer = stranger.Signed(offer);
    } else if (body.find("TM42X1") != std::string::npos) {
      offer.version = "0103";
      offer = trusted.Signed(offer);
    } else if (body.find("_MS_") == std::string::npos) {
      answer.response = test::JsonResponse(R"({"name":"X","version":"0"})");
      return answer;
    }
    answer.response = test::JsonResponse(test::OfferReply(offer, path));
    return answer;
  };
  server.Serve(scenario);

  CSetWnd settings(nullptr, CSetWnd::Hooks{});
  ASSERT_TRUE(settings.CreateSettings(false));
  settings.SetDpiValue(qEnvironmentVariableIsSet("QV_SCREENSHOTS_LARGE") ? 144 : 96);
  CUpdateFlow& flow = *settings.UpdateFlow();
  std::vector<ModelInfo> rows = UpdateRows();
  for (size_t k = 0; k + 1 < rows.size(); ++k) rows[k].CurrentVersion = 0x104;
  flow.SetRows(rows);
  settings.SetLanguageIndex(1);
  flow.StartUpdateCheck();
  ASSERT_TRUE(QTest::qWaitFor([&] { return flow.Status() == kStatusUpdatesOffered; }, kWaitMs));
  Save(Grab(settings), QStringLiteral("update-refused-en.png"));
  ASSERT_TRUE(CResourceManager::LoadLanguage(QStringLiteral("lan_cn.xml")));
  settings.SetLanguageIndex(0);
  settings.OnLanguageChanged();
  Save(Grab(settings), QStringLiteral("update-refused-cn.png"));
  settings.Close(0);
  qunsetenv("QV5307_TEST_UPDATE_KEY");
}

}  // namespace
TEST_F(ScreenshotTest, HeadsetPageInBothLanguages) {
  CMainWnd::Options options;
  options.backend = &backend_;
  const bool large = qEnvironmentVariableIsSet("QV_SCREENSHOTS_LARGE");
  options.screenSize = [large] { return large ? QSize(2560, 1440) : QSize(1280, 800); };
  options.askFirmwareUpdate = [] { return true; };
  options.desktopBackend = MakePictureDesktop;
  options.startProgram = [](const QString&, const QStringList&, const QString&) {};
  CMainWnd& w = Open(std::move(options));
  auto headsetDevice = std::make_shared<sim::SimHeadset>();
  headsetDevice->Firmware().SetBattery(64, 1);
  backend_.Plug(headsetDevice);
  CKestravaHS6533Device* headset = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        headset = dynamic_cast<CKestravaHS6533Device*>(w.CurrentDevice());
        return headset && !headset->GetProfilePath().empty();
      },
      kWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&w] { return w.isVisible(); }, kWaitMs));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  // The wave, so that the picture shows its lights in colour.
  LightSettings record = headset->GetLightRecord();
  record.selectItem = 0;
  record.multiColor = 1;
  record.light = 4;
  record.speed = 3;
  headset->SetLightRecord(record);
  headset->ApplyLightSettings();
  headset->Refresh();
  for (const auto& [index, suffix] : {std::pair{1, "en"}, std::pair{0, "cn"}}) {
    w.ApplyLanguage(index);
    headset->ShowFunctionPage(1);
    QTest::qWait(300);
    Save(w.grab().toImage(), QStringLiteral("headset-%1.png").arg(QString::fromLatin1(suffix)));
    for (const auto& [type, name] : {std::pair{6, "voice"}, std::pair{7, "magic"}}) {
      headset->ShowFunctionPage(type);
      if (auto* profiles = FindControlAs<CDeviceProfileUI>(w.BlockOf(headset)->page.data(),
                                                           QStringLiteral("DeviceProfileItem"))) {
        profiles->SelectOperationTab(type);
      }
      QTest::qWait(150);
      Save(w.grab().toImage(), QStringLiteral("headset-page-%1-%2.png")
                                   .arg(QString::fromLatin1(name), QString::fromLatin1(suffix)));
    }
  }
}

// The device list holding all four kinds, the headset chosen ("devices-all-*.png").
TEST_F(ScreenshotTest, DeviceListWithAllFourKinds) {
  OpenWithKeyboard();
  CMainWnd& w = *window_;
  auto mouseFirmware = std::make_shared<sim::MouseFirmware>();
  backend_.Plug(std::make_shared<sim::SimMouse>(mouseFirmware, sim::kMouseProductId));
  backend_.Plug(std::make_shared<sim::SimMousePad>());
  backend_.Plug(std::make_shared<sim::SimHeadset>());
  CKestravaHS6533Device* headset = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        int shown = 0;
        for (const auto& block : w.Blocks()) {
          if (w.IsEntryVisible(block->device.get())) ++shown;
          if (auto* h = dynamic_cast<CKestravaHS6533Device*>(block->device.get())) headset = h;
        }
        return shown == 4 && headset && !headset->GetProfilePath().empty();
      },
      kWaitMs));
  w.ShowEntry(headset, true);
  ASSERT_EQ(w.CurrentDevice(), headset);
  const QString tail =
      qEnvironmentVariableIsSet("QV_SCREENSHOTS_LARGE") ? QStringLiteral("-large") : QString();
  for (const auto& [index, suffix] : {std::pair{1, "en"}, std::pair{0, "cn"}}) {
    w.ApplyLanguage(index);
    QTest::qWait(300);
    Save(w.grab().toImage(),
         QStringLiteral("devices-all-%1%2.png").arg(QString::fromLatin1(suffix), tail));
  }
}

}  // namespace qv::ui
