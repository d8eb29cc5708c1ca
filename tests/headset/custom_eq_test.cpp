// The user's own equaliser presets: saving, overwriting, refusing, deleting (names and bands stay
// together), and a profile reset that keeps them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "headset/headset_audio.h"
#include "headset_audio_fixture.h"
#include "profiles/json_file_store.h"
#include "profiles/profile_list.h"
#include "profiles/temp_folder.h"

namespace qv::test {
namespace {

// Each preset has ten band gains.
const std::vector<int32_t> kBass = {9, 8, 7, 1, 0, 0, 0, 0, 0, -1};
const std::vector<int32_t> kVocal = {-2, -1, 0, 3, 5, 5, 3, 0, -1, -2};
const std::vector<int32_t> kTreble = {0, 0, 0, 0, 0, 2, 4, 6, 8, 10};
// Used to overwrite the "Vocal" preset in place.
const std::vector<int32_t> kVocal2 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

class CustomEqTest : public HeadsetAudioTest {
 protected:
  // Every test starts with the panels filled from profile_. Show is called again wherever profile_
  // is edited directly, so the panels re-read it.
  CustomEqTest() {
    Start();
    Show();
  }
  // Sets the name edit and the sliders, then returns SaveCustomEq's result. That is 1 when saved,
  // 0 for a duplicate name, -1 when there is nothing to save, and kCustomEqFull when the list is
  // full.
  int SaveAs(const std::string& name, const std::vector<int32_t>& gains) {
    voice_.name = name;
    SetSliders(gains);
    return audio_->SaveCustomEq();
  }
  // Reads the stored bands of the first count presets, in order.
  std::vector<std::vector<int32_t>> StoredBands(int count) {
    std::vector<std::vector<int32_t>> bands;
    for (int i = 0; i < count; ++i) bands.push_back(profile_.CustomEqBands(i));
    return bands;
  }
};

TEST_F(CustomEqTest, SaveOverwriteAndDeleteKeepEachNameWithItsBands) {
  ASSERT_EQ(SaveAs("Bass", kBass), 1);
  ASSERT_EQ(SaveAs("Vocal", kVocal), 1);
  ASSERT_EQ(SaveAs("Treble", kTreble), 1);
  const std::vector<std::string> three = {"Bass", "Vocal", "Treble"};
  EXPECT_EQ(audio_->CustomEqNameList(), three);
  EXPECT_EQ(profile_.CustomEqNames(), three);
  EXPECT_EQ(voice_.presets, three);
  EXPECT_EQ(voice_.selection, 2) << "the new preset is selected";
  EXPECT_EQ(voice_.name, "") << "and the name edit emptied";
  // Entry 3 of the headset settings holds the selected custom preset's index, the
  // CustomEqSeletIndex field of the profile.
  EXPECT_EQ(profile_.HeadsetSettings()[3], 2);
  EXPECT_EQ(StoredBands(3), (std::vector<std::vector<int32_t>>{kBass, kVocal, kTreble}));

  // No name: the sliders go into the selected preset.
  voice_.selection = 1;
  ASSERT_EQ(SaveAs("", kVocal2), 1);
  EXPECT_EQ(profile_.CustomEqBands(1), kVocal2);
  EXPECT_EQ(profile_.HeadsetSettings()[3], 1);

  // Deleting the first moves the others down with their bands.
  voice_.selection = 0;
  // Counts only the saves caused by the delete.
  saves_ = 0;
  audio_->DeleteCustomEq();
  const std::vector<std::string> two = {"Vocal", "Treble"};
  EXPECT_EQ(profile_.CustomEqNames(), two);
  EXPECT_EQ(voice_.presets, two);
  EXPECT_EQ(StoredBands(2), (std::vector<std::vector<int32_t>>{kVocal2, kTreble}));
  // The third slot, now unused, holds ten zero gains again.
  EXPECT_EQ(profile_.CustomEqBands(2), std::vector<int32_t>(10, 0)) << "the freed place is clear";
  EXPECT_EQ(voice_.selection, 0);
  EXPECT_EQ(SliderValues(), kVocal2);
  EXPECT_EQ(profile_.HeadsetSettings()[3], 0);
  EXPECT_EQ(saves_, 1);
  // Deleting writes nothing to the device.
  EXPECT_TRUE(Calls().empty());

  // Choosing "Treble" now plays Treble's bands.
  voice_.selection = 1;
  audio_->ApplyCustomEq();
  EXPECT_EQ(Calls(), EqualiserWrites(kTreble));
  EXPECT_EQ(SliderValues(), kTreble);
}

TEST_F(CustomEqTest, DeletingAMiddlePresetKeepsTheOrderOfTheRest) {
  ASSERT_EQ(SaveAs("a", kBass), 1);
  ASSERT_EQ(SaveAs("b", kVocal), 1);
  ASSERT_EQ(SaveAs("c", kTreble), 1);
  voice_.selection = 1;
  audio_->DeleteCustomEq();
  EXPECT_EQ(profile_.CustomEqNames(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(StoredBands(2), (std::vector<std::vector<int32_t>>{kBass, kTreble}));
  EXPECT_EQ(SliderValues(), kBass) << "the first preset is selected and shown";
}

TEST_F(CustomEqTest, ANameAlreadyPresentInAnyCaseIsRefused) {
  ASSERT_EQ(SaveAs("Bass", kBass), 1);
  const Json::Value before = profile_.Document();
  saves_ = 0;
  // The name check ignores case, so "bASS" collides with "Bass". The profile document stays as it
  // was and no save runs.
  EXPECT_EQ(SaveAs("bASS", kVocal), 0);
  EXPECT_EQ(voice_.presets, std::vector<std::string>{"Bass"});
  EXPECT_EQ(profile_.Document(), before);
  EXPECT_EQ(saves_, 0);
}

TEST_F(CustomEqTest, ATwentyFirstPresetIsRefused) {
  std::vector<std::string> names;
  // Fills the list to kMaxCustomEqPresets directly in the profile; Show then reloads the panel
  // from it.
  for (int i = 0; i < kMaxCustomEqPresets; ++i) names.push_back("p" + std::to_string(i));
  profile_.SetCustomEqNames(names);
  Show();
  const Json::Value before = profile_.Document();
  saves_ = 0;
  EXPECT_EQ(SaveAs("one more", kBass), kCustomEqFull);
  EXPECT_EQ(voice_.GetCustomCount(), kMaxCustomEqPresets);
  EXPECT_EQ(audio_->CustomEqNameList(), names);
  EXPECT_EQ(profile_.Document(), before);
  EXPECT_EQ(saves_, 0);
}

TEST_F(CustomEqTest, NoNameAndNoSelectionDoesNothing) {
  ASSERT_EQ(SaveAs("Bass", kBass), 1);
  // With no selection and an empty name, SaveAs returns -1 and delete does nothing.
  voice_.selection = -1;
  saves_ = 0;
  EXPECT_EQ(SaveAs("", kVocal), -1);
  audio_->DeleteCustomEq();
  EXPECT_EQ(profile_.CustomEqBands(0), kBass);
  EXPECT_EQ(voice_.presets, std::vector<std::string>{"Bass"});
  EXPECT_EQ(saves_, 0);
}

TEST_F(CustomEqTest, DeletingTheOnlyPresetShowsPresetOneWithoutWritingIt) {
  const std::vector<int32_t> stored = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
  profile_.SetEqBands(1, stored);
  profile_.SetCustomEqNames({"solo"});
  profile_.SetCustomEqBands(0, kBass);
  // Entry 2, the EQ type, is 13 before the delete and 1 after it.
  profile_.SetHeadsetSettings({0, 1, 13, 0, 1, 50, 1, 50});
  Show();
  ASSERT_TRUE(voice_.customEnabled);
  ASSERT_EQ(voice_.selection, 0);
  saves_ = 0;
  audio_->DeleteCustomEq();
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(voice_.eqOption, 1);
  // The panel shows EQ preset 1's stored bands.
  EXPECT_EQ(SliderValues(), stored);
  EXPECT_FALSE(voice_.customEnabled);
  EXPECT_TRUE(voice_.presets.empty());
  EXPECT_TRUE(profile_.CustomEqNames().empty());
  EXPECT_EQ(profile_.HeadsetSettings()[2], 1);
  EXPECT_EQ(saves_, 1);
}

class CustomEqResetTest : public TempFolderTest {
 protected:
  // Resetting the audio endpoints in both the constructor and destructor keeps their state from
  // leaking into other tests.
  CustomEqResetTest() { ResetAudioEndpoints(); }
  ~CustomEqResetTest() override { ResetAudioEndpoints(); }
};

TEST_F(CustomEqResetTest, ResettingTheProfileKeepsTheCustomPresets) {
  const std::string folder = Root() + "HD/";
  std::filesystem::create_directories(folder);
  const std::string defaultPath = Root() + "default.Json";
  // The factory default profile sets EqType 3.
  WriteText(defaultPath, R"({"profilename": "factory", "profileUUID": "", "Device": [{
    "SystemSetStages": {"MagicEnable": 0, "MagicType": 1, "EqType": 3, "CustomEqSeletIndex": 0,
                        "MicInSelect": 1, "MicInValue": 50, "MicMoniterSelect": 1,
                        "MicMoniterValue": 50}}]})");
  JsonFileStore store;
  ProfileList list(store);
  list.SetDeviceKind(7);
  list.SetFolders(folder, defaultPath);
  ASSERT_EQ(list.Load(), ProfileResult::kDone);
  const std::string path = folder + list.CurrentProfileId() + ".Json";

  CHs6533Profiledata profile;
  profile.SetDefaultProfilePath(defaultPath);
  profile.SetProfilePath(path);
  profile.LoadDeviceEntry(path);
  SimulatedAudioConfigLibrary library = SimulatedAudioConfigLibrary::TypicalHeadset();
  FakeVoicePanel voice(nullptr);
  FakeMagicPanel magic(nullptr);
  // Each change saves the profile to its file through this callback.
  HeadsetAudio audio(library, profile, [&profile] { profile.SaveProfile(); });
  audio.SetPanels(&voice, &magic);
  audio.Initialise();
  audio.TakeProfile();
  audio.FillPanels();
  for (const auto& [name, gains] : {std::pair{"Mine", kBass}, std::pair{"Other", kTreble}}) {
    voice.name = name;
    for (size_t i = 0; i < gains.size(); ++i) voice.bands[i] = gains[i];
    ASSERT_EQ(audio.SaveCustomEq(), 1);
  }
  // Moves the EQ type away from the default 3 before the reset.
  audio.SelectEqType(7);

  // The reset restores the default EqType, while both custom names and their bands survive, as the
  // checks below show.
  ASSERT_EQ(list.ResetProfile(), ProfileResult::kDone);
  profile.LoadDeviceEntry(path);
  audio.TakeProfile();
  audio.FillPanels();
  EXPECT_EQ(audio.Settings().EqType, 3) << "the rest is the default again";
  EXPECT_EQ(voice.presets, (std::vector<std::string>{"Mine", "Other"}));
  EXPECT_EQ(profile.CustomEqBands(0), kBass);
  EXPECT_EQ(profile.CustomEqBands(1), kTreble);
}

}  // namespace
}  // namespace qv::test
