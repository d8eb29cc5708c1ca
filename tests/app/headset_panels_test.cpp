// The headset's voice panel and voice changer panel on their real layouts: what the headset's
// audio operations set is shown without a single notification, what the user changes is raised
// with the names the main window routes, and the rows of options can be left with none
// selected. With QV_SCREENSHOTS set to a folder, the panels are also drawn in both languages
// ("headset-voice-en.png", "headset-magic-cn.png", "headset-virtual-en.png", ...; with
// QV_SCREENSHOTS_LARGE as on a large screen, 144 dpi).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "headset/ui/magic_control.h"
#include "headset/ui/voice6533_control.h"
#include "main_wnd_fixture.h"
#include "ui/control_factory.h"
#include "ui/deferred_content.h"
#include "ui/notify_adapter.h"

namespace qv::ui {
namespace {

using Raised = std::pair<QString, QString>;  // type, sender's name

// Both panels in one window with the window's notification adapter, as on the headset page.
class HeadsetPanelsTest : public MainWndFixture {
 protected:
  void SetUp() override {
    MainWndFixture::SetUp();
    // Loads the English texts before any panel is made, so controls that show text ids resolve
    // them in English from the start; a fatal failure here stops the test before its body runs.
    ASSERT_TRUE(CResourceManager::LoadLanguage(QStringLiteral("lan_en.xml")));
    // host_ owns everything made below through Qt parenting: both panels and the adapter are its
    // children and are deleted with it.
    host_ = std::make_unique<QWidget>();
    auto* box = new QVBoxLayout(host_.get());
    voice_ = new CVoice6533ControlUI(host_.get());
    magic_ = new CMagicControlUI(host_.get());
    box->addWidget(voice_);
    box->addWidget(magic_);
    // The adapter is a child of host_ and attached to it, so notifications from controls inside
    // either panel arrive here, as they would on the headset page.
    adapter_ = new NotifyAdapter(host_.get());
    adapter_->Attach(host_.get());
    QObject::connect(adapter_, &NotifyAdapter::Notified, [this](const UiNotify& n) {
      // msenter and msleave are dropped, so raised_ holds only the other types and the tests'
      // expected lists need not mention them.
      if (n.type == QLatin1String("msenter") || n.type == QLatin1String("msleave")) return;
      // Each entry keeps the type and the sender's object name, or an empty name when there is no
      // sender; entries stay in arrival order.
      raised_.emplace_back(n.type, n.sender ? n.sender->objectName() : QString());
    });
  }
  void TearDown() override {
    // host_ is reset before the fixture's own teardown, so the panels and adapter are gone before
    // the fixture tears down.
    host_.reset();
    MainWndFixture::TearDown();
  }
  template <typename T = QWidget>
  T* In(QWidget* panel, const QString& name) {
    // A missing control records a non-fatal failure naming it, and the null pointer is still
    // returned to the caller.
    auto* control = FindControlAs<T>(panel, name);
    EXPECT_NE(control, nullptr) << name.toStdString();
    return control;
  }
  QAbstractButton* EqOption(int n) {
    // Option numbers start at 1; for example, n = 4 looks up "6533_eq_option_4".
    return In<QAbstractButton>(voice_, QStringLiteral("6533_eq_option_%1").arg(n));
  }
  QAbstractButton* Voice(int n) {
    return In<QAbstractButton>(magic_, QStringLiteral("magic_option_%1").arg(n));
  }
  std::vector<int> SelectedEqOptions() {
    // Scans 1 through kEqOptions in order, so the result is ascending; an empty vector means no
    // preset is checked.
    std::vector<int> selected;
    for (int n = 1; n <= CVoice6533ControlUI::kEqOptions; ++n) {
      if (EqOption(n)->isChecked()) selected.push_back(n);
    }
    return selected;
  }
  std::vector<int> SelectedVoices() {
    std::vector<int> selected;
    for (int n = 1; n <= CMagicControlUI::kVoices; ++n) {
      if (Voice(n)->isChecked()) selected.push_back(n);
    }
    return selected;
  }
  // Checks membership only, so order and repeats among the raised notifications do not matter.
  bool WasRaised(const char* type, const char* sender) const {
    const Raised wanted{QString::fromLatin1(type), QString::fromLatin1(sender)};
    return std::find(raised_.begin(), raised_.end(), wanted) != raised_.end();
  }

  std::unique_ptr<QWidget> host_;
  CVoice6533ControlUI* voice_ = nullptr;
  CMagicControlUI* magic_ = nullptr;
  NotifyAdapter* adapter_ = nullptr;
  // Filled by the adapter's handler in SetUp; tests clear it when only later notifications should
  // count.
  std::vector<Raised> raised_;
};

TEST_F(HeadsetPanelsTest, FillingBothPanelsRaisesNoNotification) {
  // The headset's fill, in its order, from a state that differs in every control.
  magic_->SetTypeCode(7);
  magic_->SetVoiceChanger(true);
  magic_->SelectVoiceOption(3);
  voice_->SetTypeCode(7);
  voice_->SetMicOption(true);
  voice_->SetMicSlider(64);
  voice_->SetMonitorOption(true);
  voice_->SetMonitorSlider(20);
  voice_->SelectEqOption(13);
  voice_->ClearCustomPresets();
  voice_->AddCustomPreset("Night");
  voice_->AddCustomPreset("Arena");
  voice_->SelectCustomPreset(1);
  voice_->EnableCustomEq(true);
  // Band i gets i * 3 - 13, so band 0 gets -13 and band 9 gets 14, which are read back below.
  for (int i = 0; i < CVoice6533ControlUI::kBands; ++i) voice_->SetBandSlider(i, i * 3 - 13);
  voice_->SetCustomName("Late");
  // Removing index 0 drops "Night", leaving "Arena" as the only preset at index 0.
  voice_->RemoveCustomPreset(0);
  voice_->SelectEqOption(2);
  magic_->SetVoiceChanger(false);
  magic_->SelectVoiceOption(0);
  // The streamed message is built only when the expectation fails, so front() is never reached on
  // an empty vector.
  EXPECT_TRUE(raised_.empty()) << raised_.front().first.toStdString() << " from "
                               << raised_.front().second.toStdString();

  // What was set reads back, and the value labels show it.
  EXPECT_EQ(voice_->TypeCode(), 7);
  EXPECT_EQ(voice_->GetMicSlider(), 64);
  EXPECT_EQ(voice_->GetMonitorSlider(), 20);
  EXPECT_EQ(Text(In(voice_, QStringLiteral("6533_MicIn_value"))), QStringLiteral("64"));
  EXPECT_EQ(voice_->GetBandSlider(0), -13);
  EXPECT_EQ(voice_->GetBandSlider(9), 14);
  EXPECT_EQ(Text(In(voice_, QStringLiteral("6533_eq_hz_value_0"))), QStringLiteral("-13"));
  EXPECT_EQ(voice_->GetCustomName(), "Late");
  EXPECT_EQ(voice_->GetCustomCount(), 1);
  EXPECT_EQ(voice_->GetCustomPresetName(0), "Arena");
}

TEST_F(HeadsetPanelsTest, UserChangesRaiseTheRoutedNotifications) {
  voice_->SelectEqOption(13);
  voice_->EnableCustomEq(true);
  voice_->AddCustomPreset("Night");
  voice_->AddCustomPreset("Arena");
  magic_->SetVoiceChanger(true);
  // The window must be shown and exposed before clicks and key presses reach its controls.
  host_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(host_.get()));
  // Anything raised by the setup calls or by showing is discarded, so only the user actions below
  // are checked.
  raised_.clear();

  EqOption(4)->click();
  EXPECT_TRUE(EqOption(4)->isChecked());
  In<QAbstractButton>(voice_, QStringLiteral("6533_MicIn_option"))->click();
  In<QAbstractButton>(voice_, QStringLiteral("6533_MicMoniter_option"))->click();
  for (const char* name : {"6533_eq_hz_slider_7", "6533_MicIn_slider", "6533_MicMoniter_slider"}) {
    auto* slider = In<QAbstractSlider>(voice_, QString::fromLatin1(name));
    slider->setFocus();
    // Each slider has focus when the key arrives, so Key_Up moves it one step and raises
    // valuechanged for that slider.
    QTest::keyClick(slider, Qt::Key_Up);
  }
  // The combo already holds two presets from the setup above, so index 1 is a real item and the
  // change is raised as itemselect.
  In<QComboBox>(voice_, QStringLiteral("custom_eq_name_combo"))->setCurrentIndex(1);
  In<QAbstractButton>(voice_, QStringLiteral("hs_EQ_btn_save"))->click();
  In<QAbstractButton>(voice_, QStringLiteral("hs_EQ_btn_delete"))->click();
  In<QAbstractButton>(magic_, QStringLiteral("magic_enable_option"))->click();
  Voice(2)->click();

  const std::vector<std::pair<const char*, const char*>> expected = {
      {"selectchanged", "6533_eq_option_4"},
      {"selectchanged", "6533_MicIn_option"},
      {"selectchanged", "6533_MicMoniter_option"},
      {"valuechanged", "6533_eq_hz_slider_7"},
      {"valuechanged", "6533_MicIn_slider"},
      {"valuechanged", "6533_MicMoniter_slider"},
      {"itemselect", "custom_eq_name_combo"},
      {"click", "hs_EQ_btn_save"},
      {"click", "hs_EQ_btn_delete"},
      {"selectchanged", "magic_enable_option"},
      {"selectchanged", "magic_option_2"},
  };
  // Each expected pair only needs to appear somewhere in raised_, with no check on order or count.
  for (const auto& [type, sender] : expected) {
    EXPECT_TRUE(WasRaised(type, sender)) << type << " from " << sender;
  }
  // The band the user moved shows its new value.
  EXPECT_EQ(Text(In(voice_, QStringLiteral("6533_eq_hz_value_7"))),
            QString::number(voice_->GetBandSlider(7)));
}

TEST_F(HeadsetPanelsTest, PresetAndVoiceRowsCanBeLeftWithNoneSelected) {
  struct Row {
    int n;
    std::vector<int> selected;
  };
  // A number in range checks exactly that preset; 0, 14 and -1 clear every preset, and in these
  // rows 13 is the highest number that selects.
  const Row eqRows[] = {{13, {13}}, {0, {}}, {5, {5}}, {14, {}}, {1, {1}}, {-1, {}}};
  for (const Row& row : eqRows) {
    voice_->SelectEqOption(row.n);
    EXPECT_EQ(SelectedEqOptions(), row.selected) << "preset " << row.n;
    // With none selected CurrentEqOption reports 0; otherwise it reports the number just set.
    EXPECT_EQ(voice_->CurrentEqOption(), row.selected.empty() ? 0 : row.n) << "preset " << row.n;
  }
  // For voices, 4 selects and 5 is out of range, so the whole row is cleared, as with 0.
  const Row voiceRows[] = {{4, {4}}, {5, {}}, {2, {2}}, {0, {}}};
  for (const Row& row : voiceRows) {
    magic_->SelectVoiceOption(row.n);
    EXPECT_EQ(SelectedVoices(), row.selected) << "voice " << row.n;
    EXPECT_EQ(magic_->CurrentVoice(), row.selected.empty() ? 0 : row.n) << "voice " << row.n;
  }
  // A user's click after an empty row still selects exactly one.
  EqOption(7)->click();
  EXPECT_EQ(SelectedEqOptions(), std::vector<int>{7});
}

TEST_F(HeadsetPanelsTest, CustomControlsAreUsableOnlyWhileEnabled) {
  // Both states are checked in turn, so a control that only ever enables, or only ever disables,
  // is caught.
  for (const bool on : {true, false}) {
    voice_->EnableCustomEq(on);
    for (const char* name :
         {"custom_eq_name_combo", "custom_eq_name_edit", "hs_EQ_btn_save", "hs_EQ_btn_delete"}) {
      EXPECT_EQ(In(voice_, QString::fromLatin1(name))->isEnabled(), on) << name;
    }
    // The presets and bands stay usable either way.
    EXPECT_TRUE(EqOption(1)->isEnabled());
    EXPECT_TRUE(In(voice_, QStringLiteral("6533_eq_hz_slider_0"))->isEnabled());
  }
}

TEST_F(HeadsetPanelsTest, CustomPresetNamesAreShownAsTyped) {
  // Names that are text ids of the loaded language, and one with markup.
  ASSERT_TRUE(CResourceManager::HasText(QStringLiteral("message_text_5")));
  // These names are text ids of the loaded language; the combo must still show them literally.
  voice_->AddCustomPreset("message_text_5");
  voice_->AddCustomPreset("hs_eq_option_1_text");
  voice_->AddCustomPreset("<b>Loud</b> & clear");
  // Adding leaves the selection to the caller.
  EXPECT_EQ(voice_->GetCustomSelection(), -1);

  auto* combo = In<QComboBox>(voice_, QStringLiteral("custom_eq_name_combo"));
  // Switching to Chinese and reloading the texts must not translate or alter the preset names.
  ASSERT_TRUE(CResourceManager::LoadLanguage(QStringLiteral("lan_cn.xml")));
  CResourceManager::ReloadText(host_.get());
  const char* names[] = {"message_text_5", "hs_eq_option_1_text", "<b>Loud</b> & clear"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(combo->itemText(i), QString::fromLatin1(names[i]));
    EXPECT_EQ(voice_->GetCustomPresetName(i), names[i]);
    // Every item carries the fixed height kCustomItemHeight in its size hint.
    EXPECT_EQ(combo->itemData(i, Qt::SizeHintRole).toSize().height(),
              CVoice6533ControlUI::kCustomItemHeight);
  }
  // Indices past the end, or negative, give an empty name rather than failing.
  EXPECT_EQ(voice_->GetCustomPresetName(3), "");
  EXPECT_EQ(voice_->GetCustomPresetName(-1), "");
}

TEST_F(HeadsetPanelsTest, SelectingACustomPresetEmptiesTheNameEdit) {
  for (const char* name : {"Night", "Arena", "Studio"}) voice_->AddCustomPreset(name);
  voice_->SetCustomName("Typed before");
  // Selecting a preset empties the name edit, so text typed earlier does not carry over to the
  // chosen preset.
  voice_->SelectCustomPreset(2);
  EXPECT_EQ(voice_->GetCustomSelection(), 2);
  EXPECT_EQ(voice_->GetCustomName(), "");

  // Out of range selects none; removing out of range changes nothing.
  voice_->SelectCustomPreset(3);
  EXPECT_EQ(voice_->GetCustomSelection(), -1);
  voice_->RemoveCustomPreset(3);
  voice_->RemoveCustomPreset(-1);
  EXPECT_EQ(voice_->GetCustomCount(), 3);
  // Removing index 1 drops "Arena", and "Studio" shifts down into index 1.
  voice_->RemoveCustomPreset(1);
  EXPECT_EQ(voice_->GetCustomPresetName(1), "Studio");
  voice_->ClearCustomPresets();
  EXPECT_EQ(voice_->GetCustomCount(), 0);
  EXPECT_EQ(voice_->GetCustomSelection(), -1);
}

TEST_F(HeadsetPanelsTest, LevelsAndBandsKeepToTheirRanges) {
  // Every band value of the built-in presets (-13..18) fits; beyond the range is clamped.
  struct Case {
    int set;
    int band;
    int level;
  };
  // Bands clamp to -20..20 and the mic level to 0..100; for example, 140 gives band 20 and level
  // 100, -40 gives band -20 and level 0, and -1 keeps band -1 but gives level 0.
  for (const Case& c : {Case{-13, -13, 0}, Case{18, 18, 18}, Case{-40, -20, 0}, Case{140, 20, 100},
                        Case{-1, -1, 0}}) {
    voice_->SetBandSlider(3, c.set);
    voice_->SetMicSlider(c.set);
    EXPECT_EQ(voice_->GetBandSlider(3), c.band) << c.set;
    EXPECT_EQ(voice_->GetMicSlider(), c.level) << c.set;
    // The band's value label follows the clamped value, not the value passed in.
    EXPECT_EQ(Text(In(voice_, QStringLiteral("6533_eq_hz_value_3"))), QString::number(c.band));
  }
  // Out-of-range band indices read -1, the same as a panel without controls.
  EXPECT_EQ(voice_->GetBandSlider(10), -1);
  EXPECT_EQ(voice_->GetBandSlider(-1), -1);
}

TEST_F(HeadsetPanelsTest, VoiceChangerOffKeepsTheChosenVoice) {
  magic_->SetVoiceChanger(true);
  magic_->SelectVoiceOption(3);
  EXPECT_TRUE(magic_->IsVoiceChangerOn());
  EXPECT_TRUE(Voice(1)->isEnabled());

  magic_->SetVoiceChanger(false);
  EXPECT_FALSE(magic_->IsVoiceChangerOn());
  // Turning the changer off disables every voice option, but the chosen voice stays checked and
  // reported.
  for (int n = 1; n <= CMagicControlUI::kVoices; ++n) EXPECT_FALSE(Voice(n)->isEnabled()) << n;
  EXPECT_EQ(SelectedVoices(), std::vector<int>{3});
  EXPECT_EQ(magic_->CurrentVoice(), 3);
  // The switch itself stays usable to turn it on again.
  EXPECT_TRUE(In(magic_, QStringLiteral("magic_enable_option"))->isEnabled());
}

TEST_F(HeadsetPanelsTest, NotesSayWhatThisComputerCannotDo) {
  auto* magicNote = In(magic_, QStringLiteral("magic_note"));
  auto* audioNote = In(voice_, QStringLiteral("6533_audio_note"));
  // isVisibleTo lets the notes be checked while host_ is not shown; both start hidden.
  EXPECT_FALSE(magicNote->isVisibleTo(host_.get()));
  EXPECT_FALSE(audioNote->isVisibleTo(host_.get()));
  magic_->SetVoiceChanger(true);

  // A text id shows its text in the loaded language; other text shows as given.
  magic_->SetUnavailable("hs_virtual_note_text");
  EXPECT_TRUE(magicNote->isVisibleTo(host_.get()));
  ExpectShowsTextId(magicNote, QStringLiteral("hs_virtual_note_text"));
  EXPECT_FALSE(In(magic_, QStringLiteral("magic_enable_option"))->isEnabled());
  EXPECT_FALSE(Voice(1)->isEnabled());
  EXPECT_TRUE(magicNote->isEnabled());
  // The audio note takes plain text: it is shown as given and no text id is recorded.
  voice_->SetAudioNote("No headset sound card found");
  EXPECT_TRUE(audioNote->isVisibleTo(host_.get()));
  EXPECT_EQ(Text(audioNote), QStringLiteral("No headset sound card found"));
  EXPECT_EQ(TextIdOf(audioNote), QString());

  // Empty text hides both notes and makes the switch and the voice options usable again.
  magic_->SetUnavailable("");
  voice_->SetAudioNote("");
  EXPECT_FALSE(magicNote->isVisibleTo(host_.get()));
  EXPECT_FALSE(audioNote->isVisibleTo(host_.get()));
  EXPECT_TRUE(In(magic_, QStringLiteral("magic_enable_option"))->isEnabled());
  EXPECT_TRUE(Voice(1)->isEnabled());
}

// The voice changer panel makes its controls at its first show; what the headset told it before
// shows then as on a panel made at once.
TEST_F(HeadsetPanelsTest, VoiceChangerToldWhileWaitingShowsItWhenMade) {
  // atOnce is built with deferring off and later with it on; both are children of host_.
  DeferredContent::SetDeferring(false);
  auto* atOnce = new CMagicControlUI(host_.get());
  DeferredContent::SetDeferring(true);
  auto* later = new CMagicControlUI(host_.get());
  ASSERT_TRUE(DeferredContent::Waiting(later));
  // Both panels get the same sequence of calls, ending with the options disabled and the
  // unavailable note set.
  for (CMagicControlUI* panel : {atOnce, later}) {
    panel->SetVoiceChanger(true);
    panel->SelectVoiceOption(2);
    panel->SetUnavailable("hs_magic_unavailable_text");
    panel->SetUnavailable("");
    panel->SelectVoiceOption(3);
    panel->EnableVoiceOptions(false);
    panel->SetUnavailable("hs_magic_unavailable_text");
  }
  // The calls alone do not make later's controls, but it already reports the voice it was told.
  EXPECT_TRUE(DeferredContent::Waiting(later));
  EXPECT_EQ(later->CurrentVoice(), 3);
  QImage looks[2];
  for (CMagicControlUI* panel : {atOnce, later}) {
    QWidget frame;
    auto* box = new QVBoxLayout(&frame);
    box->addWidget(panel);
    frame.resize(700, 400);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    // later's picture goes in slot 1 and atOnce's in slot 0, for the comparison at the end.
    looks[panel == later ? 1 : 0] = frame.grab().toImage();
    EXPECT_TRUE(panel->IsVoiceChangerOn());
    // The options are off themselves, and the unavailable note turns off the part around them.
    QWidget* content = In(panel, QStringLiteral("magic_content"));
    EXPECT_FALSE(content->isEnabled());
    // isEnabledTo(content) being false means the option layout is disabled itself, not only
    // through the disabled content around it.
    EXPECT_FALSE(In(panel, QStringLiteral("magic_option_layout"))->isEnabledTo(content));
    EXPECT_TRUE(In<QAbstractButton>(panel, QStringLiteral("magic_option_3"))->isChecked());
    EXPECT_TRUE(In(panel, QStringLiteral("magic_note"))->isVisibleTo(&frame));
    // The panel is handed back to host_ before the local frame is destroyed at the end of the loop
    // body, so it is not deleted with the frame.
    panel->setParent(host_.get());
  }
  // Being shown made later's controls, so it is no longer waiting.
  EXPECT_FALSE(DeferredContent::Waiting(later));
  // The two pictures must match pixel for pixel.
  EXPECT_TRUE(looks[0] == looks[1]);
}

// Without the fixture no skin is loaded; every setter must do nothing harmful, and every getter
// must give -1, 0, an empty string or false.
TEST(HeadsetPanelsWithoutLayout, GettersGiveNeutralValues) {
  // No skin loaded: the panels have no controls, and nothing fails.
  CVoice6533ControlUI voice;
  CMagicControlUI magic;
  voice.SetMicSlider(40);
  voice.SetBandSlider(0, 5);
  voice.AddCustomPreset("Night");
  voice.SelectCustomPreset(0);
  voice.SetCustomName("x");
  voice.SetAudioNote("note");
  EXPECT_EQ(voice.GetMicSlider(), -1);
  EXPECT_EQ(voice.GetMonitorSlider(), -1);
  EXPECT_EQ(voice.GetBandSlider(0), -1);
  EXPECT_EQ(voice.GetCustomSelection(), -1);
  EXPECT_EQ(voice.GetCustomCount(), 0);
  EXPECT_EQ(voice.GetCustomName(), "");
  EXPECT_EQ(voice.GetCustomPresetName(0), "");
  magic.SetVoiceChanger(true);
  magic.SetUnavailable("reason");
  EXPECT_FALSE(magic.IsVoiceChangerOn());
}

// Pictures of both panels on the headset page's frame, in both languages.
TEST_F(HeadsetPanelsTest, ScreenshotsInBothLanguages) {
  // With no folder set, nothing is saved, but every shot is still drawn and the fit checks still
  // run.
  const QString folder = qEnvironmentVariable("QV_SCREENSHOTS");
  const bool large = qEnvironmentVariableIsSet("QV_SCREENSHOTS_LARGE");
  // Sizes scale by dpi / 96; at 144 dpi the 810 by 510 frame becomes 1215 by 765.
  const int dpi = large ? 144 : 96;
  struct Shot {
    QWidget* panel;
    const char* name;
    std::function<void()> prepare;
  };
  voice_->SetMicOption(true);
  voice_->SetMicSlider(72);
  voice_->SetMonitorOption(false);
  voice_->SetMonitorSlider(35);
  voice_->SelectEqOption(13);
  voice_->EnableCustomEq(true);
  for (const char* name : {"Night raid", "Studio"}) voice_->AddCustomPreset(name);
  voice_->SelectCustomPreset(0);
  const int bands[] = {7, 11, 2, -3, -1, 4, 9, 12, 9, 5};
  for (int i = 0; i < CVoice6533ControlUI::kBands; ++i) voice_->SetBandSlider(i, bands[i]);
  magic_->SetVoiceChanger(true);
  magic_->SelectVoiceOption(2);

  // The virtual surround page: a plain layout that nothing acts on.
  QWidget* surround =
      LoadLayout(QStringLiteral("XML\\CustomControlXML\\VirtualSet.xml"), host_.get());
  ASSERT_NE(surround, nullptr);
  // magic-unavailable follows magic because its prepare step is never undone; it changes the same
  // panel for every later shot.
  const Shot shots[] = {
      {voice_, "voice", {}},
      {magic_, "magic", {}},
      {magic_, "magic-unavailable",
       [this] { magic_->SetUnavailable("hs_magic_unavailable_text"); }},
      {surround, "virtual", {}},
  };
  for (const Shot& shot : shots) {
    if (shot.prepare) shot.prepare();
    // The page's frame as the device pages draw it around their panels.
    QWidget frame;
    frame.setObjectName(QStringLiteral("headset_page_frame"));
    frame.setStyleSheet(QStringLiteral(
        "#headset_page_frame { background-color: #1b1e24; border: 1px solid #262a32; "
        "border-radius: 10px; }"));
    auto* box = new QVBoxLayout(&frame);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(shot.panel);
    frame.resize(QSize(810, 510) * dpi / 96);
    for (QWidget* child : frame.findChildren<QWidget*>()) {
      // As the main window places its pages on a large screen.
      QFont font = child->font();
      // Point sizes grow by dpi / 96, for example 10 pt to 15 pt at 144 dpi; fonts without a point
      // size are left as they are.
      if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * dpi / 96.0);
      child->setFont(font);
      // Only widgets flagged with qv_dpi_limits get their size limits scaled; QWIDGETSIZE_MAX is
      // kept so that unbounded limits stay unbounded and are not multiplied.
      if (child->property("qv_dpi_limits").toBool()) {
        const auto scaled = [dpi](QSize s) {
          return QSize(s.width() >= QWIDGETSIZE_MAX ? s.width() : s.width() * dpi / 96,
                       s.height() >= QWIDGETSIZE_MAX ? s.height() : s.height() * dpi / 96);
        };
        child->setMinimumSize(scaled(child->minimumSize()));
        child->setMaximumSize(scaled(child->maximumSize()));
      }
    }
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    for (const auto& [file, suffix] :
         {std::pair{"lan_en.xml", "en"}, std::pair{"lan_cn.xml", "cn"}}) {
      ASSERT_TRUE(CResourceManager::LoadLanguage(QString::fromLatin1(file)));
      CResourceManager::ReloadText(&frame);
      // A short wait lets the events from the text reload be handled before the frame is grabbed.
      QTest::qWait(50);
      const QImage image = frame.grab().toImage();
      EXPECT_FALSE(image.isNull());
      // Every control fits the page: nothing is pushed out of the frame.
      EXPECT_LE(shot.panel->minimumSizeHint().width(), frame.width()) << shot.name << suffix;
      EXPECT_LE(shot.panel->minimumSizeHint().height(), frame.height()) << shot.name << suffix;
      if (!folder.isEmpty()) {
        ASSERT_TRUE(QDir().mkpath(folder));
        EXPECT_TRUE(image.save(
            QDir(folder).filePath(QStringLiteral("headset-%1-%2.png")
                                      .arg(QLatin1String(shot.name), QLatin1String(suffix)))));
      }
    }
    // The panel is taken back out and reparented to host_, so the local frame does not delete it;
    // magic_ is used again by the next shot.
    box->removeWidget(shot.panel);
    shot.panel->setParent(host_.get());
  }
}

}  // namespace
}  // namespace qv::ui
