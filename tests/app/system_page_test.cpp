// The keyboard's System page end to end: the main window on the simulated keyboard, the page's
// switches, options and slider, what reaches the keyboard's settings record and the profile file.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QTextEdit>

#include "profiles/json_file_store.h"
#include "sim_keyboard_fixture.h"
#include "transport/command_packet.h"
#include "ui/language.h"

namespace qv::ui {
namespace {

// A desktop that takes the key repeat: the repeat controls are offered.
class RepeatDesktop : public DesktopBackend {
 public:
  // Reported as the backend's name; the other members decide what it offers and what an apply
  // does.
  std::string Name() const override { return "repeat"; }
  // Only the key repeat is reported as supported, which is what makes the page offer its repeat
  // controls.
  bool Supports(DesktopSetting setting) const override {
    return setting == DesktopSetting::kKeyRepeat;
  }
  // Every change is reported as applied without touching anything, so the test leaves the real
  // desktop's settings alone.
  bool Apply(const DesktopChange&) override { return true; }
};

class SystemPageTest : public SimKeyboardFixture {
 protected:
  void SetUp() override {
    SimKeyboardFixture::SetUp();
    // English texts are loaded before the window starts, so the expected strings below are the
    // English ones.
    ASSERT_TRUE(CResourceManager::LoadLanguage(QStringLiteral("lan_en.xml")));
  }
  void StartWithKeyboard() {
    CMainWnd::Options options;
    // A factory rather than an object: the window creates its own RepeatDesktop when it needs one.
    options.desktopBackend = [] { return std::make_unique<RepeatDesktop>(); };
    ASSERT_TRUE(SimKeyboardFixture::StartWithKeyboard(std::move(options)));
  }
  template <typename T>
  T* PageControl(const QString& name) {
    // A missing control is recorded as a failure carrying its name, but null is still returned, so
    // callers check before using it.
    T* control = FindControlAs<T>(page_, name);
    EXPECT_NE(control, nullptr) << name.toStdString();
    return control;
  }
  void Click(const QString& name) {
    if (auto* option = PageControl<QAbstractButton>(name)) option->click();
    // Lets the handlers queued by the click run before the next step reads the keyboard's record
    // or the profile.
    QCoreApplication::processEvents();
  }
  size_t SettingsWrites() {
    size_t n = 0;
    for (const auto& p : firmware_->Packets()) {
      // Only requests the program sent with the write-settings command are counted; the firmware's
      // replies are not.
      n += p.direction == sim::PacketDirection::kRequest && p.packet.Command() == kCmdWriteSettings
               ? 1
               : 0;
    }
    return n;
  }
  Json::Value SavedStages() {
    // The profile file is read again from disk, so this shows what was saved rather than what the
    // page holds in memory.
    return JsonFileStore().ReadJsonFile(Keyboard()->GetProfilePath())["Device"][0]["SystemStages"];
  }
};

TEST_F(SystemPageTest, SwitchesAndPollingRateReachTheKeyboardRepeatSettingsTheProfileOnly) {
  ASSERT_NO_FATAL_FAILURE(StartWithKeyboard());
  auto* label = PageControl<QLabel>(QStringLiteral("repeat_delay_time_label1"));
  auto* field = PageControl<QTextEdit>(QStringLiteral("repeat_input_richedit"));
  ASSERT_TRUE(label && field);
  // Shown from the profile, in the loaded language.
  const int delay = (Keyboard()->GetSystemStages().repeatDelay + 1) * 250;
  EXPECT_EQ(label->text(), CResourceManager::Text(QStringLiteral("Repeat_Delay_Time")) +
                               QString::number(delay) + QStringLiteral("ms"));
  EXPECT_EQ(field->placeholderText(), QStringLiteral("Type here to try the repeat settings"));

  Click(QStringLiteral("winlockflag_option"));
  Click(QStringLiteral("wflag_option"));
  Click(QStringLiteral("6flag_option"));
  Click(QStringLiteral("polling_rate_option_3"));
  // The second click turns 6flag off again, so the record and the profile must show it as 0.
  Click(QStringLiteral("6flag_option"));  // and off again
  const std::vector<uint8_t> record = firmware_->Tables().ActiveRecord();
  ASSERT_EQ(record.size(), kSettingsRecordSize);
  // The four bytes from offset 19 carry the results of the clicks above.
  EXPECT_EQ(std::vector<uint8_t>(record.begin() + 19, record.begin() + 23),
            (std::vector<uint8_t>{1, 0, 1, 3}));
  EXPECT_TRUE(PageControl<QAbstractButton>(QStringLiteral("polling_rate_option_3"))->isChecked());
  EXPECT_FALSE(PageControl<QAbstractButton>(QStringLiteral("polling_rate_option_0"))->isChecked());

  // The built texts follow a change of language.
  window_->ApplyLanguage(0);
  EXPECT_TRUE(
      label->text().startsWith(CResourceManager::Text(QStringLiteral("Repeat_Delay_Time"))));
  // After ApplyLanguage(0) the label must no longer read as the English text.
  EXPECT_NE(label->text(), QStringLiteral("Repeat delay: %1ms").arg(delay));
  EXPECT_EQ(field->placeholderText(), CResourceManager::Text(QStringLiteral("Repeat_input_text")));
  // Back to English, which the "Repeat delay: 750ms" check below relies on.
  window_->ApplyLanguage(1);

  // Clears the log so that SettingsWrites counts only what the repeat changes send.
  firmware_->ClearPackets();
  // What was typed to try the repeat stays to try the new delay on.
  field->setFocus();
  QTest::keyClicks(field, QStringLiteral("jjjj"));
  Click(QStringLiteral("repeat_delay_check_2"));
  PageControl<QSlider>(QStringLiteral("repeat_rate_slider"))->setValue(42);
  QCoreApplication::processEvents();
  // The repeat delay and rate go through the desktop backend and the profile, never to the
  // keyboard, so no settings write may appear.
  EXPECT_EQ(SettingsWrites(), 0u);
  // repeat_delay_check_2 selects delay 2: (2 + 1) * 250 = 750.
  EXPECT_EQ(label->text(), QStringLiteral("Repeat delay: 750ms"));
  EXPECT_EQ(field->toPlainText(), QStringLiteral("jjjj"));

  const Json::Value saved = SavedStages();
  EXPECT_EQ(saved["WinFlag"].asInt(), 1);
  EXPECT_EQ(saved["WFlag"].asInt(), 1);
  EXPECT_EQ(saved["Key6Flag"].asInt(), 0);
  EXPECT_EQ(saved["PollingRate"].asInt(), 3);
  EXPECT_EQ(saved["RepeatDelay"].asInt(), 2);
  EXPECT_EQ(saved["Repeat"].asInt(), 42);
}

}  // namespace
}  // namespace qv::ui
