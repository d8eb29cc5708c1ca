// End to end with the simulated headset and its scripted audio library: the main window on a
// simulated HID backend, offscreen, with temporary data folders. The user works the real voice
// panel (clicks, slider moves, typing); the test checks what the audio library was asked, what
// the profile file holds and what the panel shows. Timing margins are generous: the machine
// running the tests may be busy.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "devices/hs6533_device.h"
#include "headset/headset_audio.h"
#include "headset/simulated_audio_config_library.h"
#include "headset/ui/voice6533_control.h"
#include "main_wnd_fixture.h"
#include "profiles/json_file_store.h"
#include "sim/sim_headset.h"
#include "transport/hid_backend.h"
#include "ui/msg_wnd.h"

namespace qv::ui {
namespace {

constexpr int kWaitMs = 5000;
using Bands = std::vector<int>;

class HeadsetAudioEndToEnd : public SimulatedWindowFixture {
 protected:
  void SetUp() override {
    SimulatedWindowFixture::SetUp();
    SetMessageHandlerForTest([this](const MessageRequest& request) {
      messages_.push_back(request.text);
      return refused_.contains(request.text) ? 0 : 1;  // the other questions are answered yes
    });
  }
  void TearDown() override {
    window_.reset();
    SetMessageHandlerForTest(nullptr);
    SimulatedWindowFixture::TearDown();
  }

  // The window with the headset plugged in, read and shown; false when it did not come.
  bool PlugHeadset() {
    CMainWnd& w = Open(UsualOptions());
    if (!QTest::qWaitFor([&] { return w.isVisible(); }, kWaitMs)) return false;
    backend_.Plug(headset_);
    if (!QTest::qWaitFor([&] { return Headset() && w.CurrentDevice() == Headset(); }, kWaitMs)) {
      return false;
    }
    if (!QTest::qWaitFor([&] { return !Headset()->GetProfilePath().empty(); }, kWaitMs)) {
      return false;
    }
    DeviceBlock* block = w.BlockOf(Headset());
    page_ = block->page.data();
    library_ = dynamic_cast<SimulatedAudioConfigLibrary*>(block->audio.get());
    voice_ = FindControlAs<CVoice6533ControlUI>(page_, QStringLiteral("Voice6533ControlItem"));
    if (auto* tab = FindControlAs<QAbstractButton>(page_, QStringLiteral("6533_voice_Op_tab"))) {
      tab->click();
    }
    QCoreApplication::processEvents();
    return library_ != nullptr && voice_ != nullptr;
  }

  CKestravaHS6533Device* Headset() const { return DeviceOfClass<CKestravaHS6533Device>(); }
  template <typename T>
  T* Control(const QString& name) {
    auto* control = FindControlAs<T>(voice_, name);
    EXPECT_NE(control, nullptr) << name.toStdString();
    return control;
  }
  QAbstractSlider* Slider(const char* name) {
    return Control<QAbstractSlider>(QString::fromLatin1(name));
  }
  QAbstractSlider* Band(int i) {
    return Control<QAbstractSlider>(QStringLiteral("6533_eq_hz_slider_%1").arg(i));
  }
  QAbstractButton* Button(const QString& name) { return Control<QAbstractButton>(name); }
  QComboBox* Presets() { return Control<QComboBox>(QStringLiteral("custom_eq_name_combo")); }
  void Click(const QString& name) {
    QAbstractButton* button = Button(name);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << name.toStdString();
    button->click();
    QCoreApplication::processEvents();
  }
  // The user drags each band to its value (a band already there is nudged away and back, so
  // that every band raises its change).
  void MoveBands(const Bands& bands) {
    for (int i = 0; i < static_cast<int>(bands.size()); ++i) {
      QAbstractSlider* slider = Band(i);
      ASSERT_NE(slider, nullptr);
      const int value = bands[static_cast<size_t>(i)];
      if (slider->value() == value) slider->setValue(value + 1);
      slider->setValue(value);
    }
    QCoreApplication::processEvents();
  }
  Bands ShownBands() {
    Bands shown;
    for (int i = 0; i < 10; ++i) shown.push_back(Band(i) ? Band(i)->value() : -100);
    return shown;
  }
  void TypeName(const char* name) {
    auto* edit = Control<QLineEdit>(QStringLiteral("custom_eq_name_edit"));
    ASSERT_NE(edit, nullptr);
    edit->clear();
    QTest::keyClicks(edit, QString::fromUtf8(name));
  }
  // The user's new preset: option 13, the bands, the name, save.
  void SaveNewPreset(const char* name, const Bands& bands) {
    if (!Button(QStringLiteral("6533_eq_option_13"))->isChecked()) {
      Click(QStringLiteral("6533_eq_option_13"));
    }
    MoveBands(bands);
    TypeName(name);
    Click(QStringLiteral("hs_EQ_btn_save"));
  }

  Json::Value Entry() const {
    return JsonFileStore().ReadJsonFile(Headset()->GetProfilePath())["Device"][0];
  }
  static std::vector<std::string> StoredNames(const Json::Value& entry) {
    std::vector<std::string> names;
    for (const Json::Value& name : entry["CustomEQNameInfo"])
      names.push_back(name["Name"].asString());
    return names;
  }
  static Bands StoredBands(const Json::Value& entry, const char* key, unsigned slot) {
    Bands bands;
    for (const Json::Value& band : entry[key][slot]) bands.push_back(band["value"].asInt());
    return bands;
  }
  std::vector<std::string> Calls() const { return library_->DescribedCalls(); }
  std::vector<std::string> Writes() const {
    std::vector<std::string> writes;
    for (const std::string& call : library_->DescribedCalls()) {
      if (call.rfind("write ", 0) == 0) writes.push_back(call);
    }
    return writes;
  }
  std::vector<std::string> PresetNames() {
    std::vector<std::string> names;
    for (int i = 0; i < Presets()->count(); ++i)
      names.push_back(Presets()->itemText(i).toStdString());
    return names;
  }

  std::shared_ptr<sim::SimHeadset> headset_ = std::make_shared<sim::SimHeadset>();
  QWidget* page_ = nullptr;
  SimulatedAudioConfigLibrary* library_ = nullptr;
  CVoice6533ControlUI* voice_ = nullptr;
  QStringList messages_;
  QStringList refused_;  // questions the user answers with cancel
};

TEST_F(HeadsetAudioEndToEnd, PluggingInitialisesTheLibraryAndShowsTheStateItHolds) {
  ASSERT_TRUE(PlugHeadset());
  const std::vector<std::string> calls = Calls();
  const std::vector<std::string> start = {"Load",
                                          "ConfLibInit",
                                          "CreateDeviceList",
                                          "GetDeviceCount 0",
                                          "GetDeviceById 0 0",
                                          "GetDeviceCount 1",
                                          "GetDeviceById 1 0",
                                          "read in GetSupportFeature",
                                          "read out GetSupportFeature"};
  ASSERT_GE(calls.size(), start.size());
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + start.size()), start);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Load"), 1) << "one initialisation";
  EXPECT_NE(std::find(calls.begin(), calls.end(), "read in VolumeScalarControl [-1]"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "read in AAVolumeScalarControl [0]"),
            calls.end());
  EXPECT_TRUE(Writes().empty()) << "every default was readable: " << Writes().front();

  // The library's levels (0.8 and 0.3), not the fresh profile's (80 and 50), and its monitor
  // that is not muted although the profile has it off.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return Slider("6533_MicMoniter_slider")->value() == 30; }, kWaitMs));
  EXPECT_EQ(Slider("6533_MicIn_slider")->value(), 80);
  EXPECT_TRUE(Button(QStringLiteral("6533_MicMoniter_option"))->isChecked());
  EXPECT_TRUE(Button(QStringLiteral("6533_MicIn_option"))->isChecked());
  EXPECT_EQ(Text(Control<QWidget>(QStringLiteral("6533_MicMoniter_value"))), QStringLiteral("30"));

  // Plugged in again, the headset is read again and so is the library, which is not
  // initialised a second time.
  backend_.Unplug(headset_);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->IsEntryVisible(Headset()); }, kWaitMs));
  library_->SetValue("VolumeScalarControl", "0.45");
  backend_.Plug(headset_);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Slider("6533_MicIn_slider")->value() == 45; }, kWaitMs));
  EXPECT_EQ(Slider("6533_MicMoniter_slider")->value(), 30);
  const std::vector<std::string> again = Calls();
  EXPECT_EQ(std::count(again.begin(), again.end(), "Load"), 1);
}

TEST_F(HeadsetAudioEndToEnd, PanelChangesReachTheLibraryAndTheProfileExactly) {
  ASSERT_TRUE(PlugHeadset());
  ASSERT_TRUE(Button(QStringLiteral("6533_eq_option_1"))->isChecked());
  library_->ClearCalls();

  // Preset 5: only the option that became selected runs, not the one left.
  Click(QStringLiteral("6533_eq_option_5"));
  std::vector<std::string> expected = {"write out Enable_EQ_GFX 1"};
  for (int band = 1; band <= 10; ++band) {
    expected.push_back("write out EQ_Slider" + std::to_string(band) + " 0");
  }
  EXPECT_EQ(Calls(), expected);
  EXPECT_FALSE(Button(QStringLiteral("6533_eq_option_1"))->isChecked());
  EXPECT_EQ(ShownBands(), Bands(10, 0));
  EXPECT_FALSE(Control<QWidget>(QStringLiteral("custom_eq_option_layout"))->isEnabled());
  Json::Value entry = Entry();
  EXPECT_EQ(entry["SystemSetStages"]["EqType"].asInt(), 5);
  EXPECT_EQ(StoredBands(entry, "EQHzValueInfo", 5), Bands(10, 0));

  // Another built-in preset: its bands reach the library and the sliders.
  library_->ClearCalls();
  Click(QStringLiteral("6533_eq_option_9"));
  const Bands nine = {8, 2, -4, -8, 1, 3, 8, 11, 14, 16};
  const std::vector<std::string> writes = Calls();
  ASSERT_EQ(writes.size(), 11u);
  EXPECT_EQ(writes[10], "write out EQ_Slider10 16");
  EXPECT_EQ(ShownBands(), nine);
  EXPECT_EQ(Entry()["SystemSetStages"]["EqType"].asInt(), 9);

  // Levels: the fraction on all channels for the microphone, channel 0 for the monitor.
  library_->ClearCalls();
  Slider("6533_MicIn_slider")->setValue(42);
  Slider("6533_MicMoniter_slider")->setValue(7);
  QCoreApplication::processEvents();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"write in VolumeScalarControl 0.42f [-1]",
                                               "write in AAVolumeScalarControl 0.07f [0]"}));
  entry = Entry();
  EXPECT_EQ(entry["SystemSetStages"]["MicInValue"].asInt(), 42);
  EXPECT_EQ(entry["SystemSetStages"]["MicMoniterValue"].asInt(), 7);

  // Muting the microphone: written, stored and shown; a refused write stores nothing.
  library_->ClearCalls();
  Click(QStringLiteral("6533_MicIn_option"));
  EXPECT_EQ(Calls(), std::vector<std::string>{"write in MuteControl 1"});
  EXPECT_FALSE(Button(QStringLiteral("6533_MicIn_option"))->isChecked());
  EXPECT_EQ(Entry()["SystemSetStages"]["MicInSelect"].asInt(), 0);
  library_->FailProperty("AAVolumeScalarControl", kPropertyWrite);
  Slider("6533_MicMoniter_slider")->setValue(90);
  QCoreApplication::processEvents();
  EXPECT_EQ(Entry()["SystemSetStages"]["MicMoniterValue"].asInt(), 7);

  // A refused unmute: the option shows the microphone still muted.
  library_->FailProperty("MuteControl", kPropertyWrite);
  Click(QStringLiteral("6533_MicIn_option"));
  EXPECT_FALSE(Button(QStringLiteral("6533_MicIn_option"))->isChecked());
  EXPECT_EQ(Entry()["SystemSetStages"]["MicInSelect"].asInt(), 0);
}

TEST_F(HeadsetAudioEndToEnd, CustomPresetsKeepTheirOwnNamesAndBands) {
  ASSERT_TRUE(PlugHeadset());
  const Bands night = {5, 4, 3, 2, 1, 0, -1, -2, -3, -4};
  const Bands arena = {-6, 6, -6, 6, -6, 6, -6, 6, -6, 6};
  // The custom controls are usable only once the custom option is chosen.
  EXPECT_FALSE(Control<QWidget>(QStringLiteral("custom_eq_option_layout"))->isEnabled());
  library_->ClearCalls();
  Band(2)->setValue(9);  // a band move while a built-in preset is chosen switches to custom
  QCoreApplication::processEvents();
  EXPECT_EQ(Calls(), std::vector<std::string>{"write out EQ_Slider3 9"});
  EXPECT_TRUE(Button(QStringLiteral("6533_eq_option_13"))->isChecked());
  EXPECT_TRUE(Control<QWidget>(QStringLiteral("custom_eq_option_layout"))->isEnabled());

  SaveNewPreset("Night", night);
  SaveNewPreset("Arena", arena);
  EXPECT_EQ(PresetNames(), (std::vector<std::string>{"Night", "Arena"}));
  EXPECT_EQ(Presets()->currentIndex(), 1);
  Json::Value entry = Entry();
  EXPECT_EQ(StoredNames(entry), (std::vector<std::string>{"Night", "Arena"}));
  EXPECT_EQ(StoredBands(entry, "CustomEQHzValueInfo", 0), night);
  EXPECT_EQ(StoredBands(entry, "CustomEQHzValueInfo", 1), arena);
  EXPECT_EQ(entry["SystemSetStages"]["EqType"].asInt(), 13);
  EXPECT_EQ(entry["SystemSetStages"]["CustomEqSeletIndex"].asInt(), 1);

  // Choosing the first preset shows and sends its bands.
  library_->ClearCalls();
  Presets()->setCurrentIndex(0);
  QCoreApplication::processEvents();
  EXPECT_EQ(ShownBands(), night);
  const std::vector<std::string> calls = Calls();
  ASSERT_EQ(calls.size(), 11u);
  EXPECT_EQ(calls[0], "write out Enable_EQ_GFX 1");
  EXPECT_EQ(calls[10], "write out EQ_Slider10 -4");

  // A band changed and saved without a name updates the chosen preset in place.
  Band(0)->setValue(12);
  QCoreApplication::processEvents();
  Bands nightChanged = night;
  nightChanged[0] = 12;
  EXPECT_TRUE(Control<QLineEdit>(QStringLiteral("custom_eq_name_edit"))->text().isEmpty());
  Click(QStringLiteral("hs_EQ_btn_save"));
  entry = Entry();
  EXPECT_EQ(StoredNames(entry), (std::vector<std::string>{"Night", "Arena"}));
  EXPECT_EQ(StoredBands(entry, "CustomEQHzValueInfo", 0), nightChanged);
  EXPECT_EQ(StoredBands(entry, "CustomEQHzValueInfo", 1), arena);
  EXPECT_EQ(PresetNames(), (std::vector<std::string>{"Night", "Arena"}));

  // Deleting the first: the one left keeps its own bands, in the file and on the sliders, and
  // nothing is sent to the headset.
  library_->ClearCalls();
  Click(QStringLiteral("hs_EQ_btn_delete"));
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(PresetNames(), std::vector<std::string>{"Arena"});
  EXPECT_EQ(Presets()->currentIndex(), 0);
  EXPECT_EQ(ShownBands(), arena);
  entry = Entry();
  EXPECT_EQ(StoredNames(entry), std::vector<std::string>{"Arena"});
  EXPECT_EQ(StoredBands(entry, "CustomEQHzValueInfo", 0), arena);
  EXPECT_EQ(entry["SystemSetStages"]["CustomEqSeletIndex"].asInt(), 0);

  // A name taken in another case is refused with the message, and nothing changes.
  messages_.clear();
  TypeName("ARENA");
  Click(QStringLiteral("hs_EQ_btn_save"));
  EXPECT_EQ(messages_, QStringList{QStringLiteral("message_text_5")});
  EXPECT_EQ(PresetNames(), std::vector<std::string>{"Arena"});
  EXPECT_EQ(StoredNames(Entry()), std::vector<std::string>{"Arena"});

  // Deleting the last one goes back to preset 1 and its stored bands.
  Click(QStringLiteral("hs_EQ_btn_delete"));
  EXPECT_TRUE(PresetNames().empty());
  EXPECT_TRUE(Button(QStringLiteral("6533_eq_option_1"))->isChecked());
  EXPECT_EQ(ShownBands(), (Bands{7, 11, 2, -3, -1, 4, 9, 12, 9, 5}));
  EXPECT_FALSE(Control<QWidget>(QStringLiteral("custom_eq_option_layout"))->isEnabled());
  EXPECT_TRUE(StoredNames(Entry()).empty());
}

// The profile panel's ways back to the factory settings. A reset keeps the user's own presets;
// the factory default takes them too, but only once the user has said so.
struct ResetCase {
  const char* name;
  const char* button;
  bool withPresets;
  bool refusePresetQuestion;
  QStringList asked;
  bool factory;      // the settings are the factory's again
  bool presetsKept;  // the presets made before are still there
};
void PrintTo(const ResetCase& c, std::ostream* out) {
  *out << c.name;
}

class HeadsetAudioProfileReset : public HeadsetAudioEndToEnd,
                                 public ::testing::WithParamInterface<ResetCase> {};

TEST_P(HeadsetAudioProfileReset, TakesBackTheSettingsAndThePresetsOnlyWhenAsked) {
  const ResetCase& c = GetParam();
  ASSERT_TRUE(PlugHeadset());
  const Bands night = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const Bands arena = {-1, -2, -3, -4, -5, -6, -7, -8, -9, -10};
  const std::vector<std::string> made = {"Night", "Arena"};
  if (c.withPresets) {
    SaveNewPreset("Night", night);
    SaveNewPreset("Arena", arena);
  }
  Slider("6533_MicIn_slider")->setValue(20);
  QCoreApplication::processEvents();

  auto* reset = FindControlAs<QAbstractButton>(page_, QString::fromLatin1(c.button));
  ASSERT_NE(reset, nullptr);
  messages_.clear();
  if (c.refusePresetQuestion) refused_ << QStringLiteral("hs_default_presets_lost_text");
  reset->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(messages_, c.asked);

  const Json::Value entry = Entry();
  EXPECT_EQ(entry["SystemSetStages"]["MicInValue"].asInt(), c.factory ? 80 : 20);
  EXPECT_EQ(Slider("6533_MicIn_slider")->value(), c.factory ? 80 : 20);
  if (c.factory) {
    EXPECT_EQ(entry["SystemSetStages"]["EqType"].asInt(), 1);
    EXPECT_TRUE(Button(QStringLiteral("6533_eq_option_1"))->isChecked());
  }
  if (!c.withPresets) return;
  if (!c.presetsKept) {
    EXPECT_TRUE(StoredNames(entry).empty());
    EXPECT_TRUE(PresetNames().empty());
    return;
  }
  EXPECT_EQ(StoredNames(entry), made);
  EXPECT_EQ(StoredBands(entry, "CustomEQHzValueInfo", 0), night);
  EXPECT_EQ(StoredBands(entry, "CustomEQHzValueInfo", 1), arena);
  EXPECT_EQ(PresetNames(), made);
  if (!Button(QStringLiteral("6533_eq_option_13"))->isChecked()) {
    Click(QStringLiteral("6533_eq_option_13"));
  }
  Presets()->setCurrentIndex(1);
  QCoreApplication::processEvents();
  EXPECT_EQ(ShownBands(), arena);
}

const QString kAskReset = QStringLiteral("message_text_22");
const QString kAskPresets = QStringLiteral("hs_default_presets_lost_text");

INSTANTIATE_TEST_SUITE_P(
    HeadsetAudio, HeadsetAudioProfileReset,
    ::testing::Values(
        ResetCase{"Reset", "device_reset_btn", true, false, {kAskReset}, true, true},
        ResetCase{
            "DefaultAsked", "default_btn", true, false, {kAskReset, kAskPresets}, true, false},
        ResetCase{
            "DefaultRefused", "default_btn", true, true, {kAskReset, kAskPresets}, false, true},
        ResetCase{"DefaultWithoutPresets", "default_btn", false, false, {kAskReset}, true, true}),
    [](const auto& i) { return std::string(i.param.name); });

// The user's presets are limited to 20: a 21st is refused with a message, and nothing changes.
TEST_F(HeadsetAudioEndToEnd, ATwentyFirstPresetIsRefusedWithAMessage) {
  ASSERT_TRUE(PlugHeadset());
  std::vector<std::string> names;
  for (int i = 1; i <= 20; ++i) names.push_back("P" + std::to_string(i));
  Headset()->GetProfile().SetCustomEqNames(names);
  Headset()->SaveProfile();
  Headset()->ReloadProfile();
  Headset()->Refresh();
  QCoreApplication::processEvents();
  ASSERT_EQ(PresetNames(), names);
  Click(QStringLiteral("6533_eq_option_13"));
  TypeName("One more");
  messages_.clear();
  Click(QStringLiteral("hs_EQ_btn_save"));
  EXPECT_EQ(messages_, QStringList{QStringLiteral("hs_eq_presets_full_text")});
  EXPECT_EQ(PresetNames(), names);
  EXPECT_EQ(StoredNames(Entry()), names);
}

}  // namespace
}  // namespace qv::ui
