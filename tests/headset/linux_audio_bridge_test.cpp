// The headset's audio operations over the Linux library (on its fakes): what the user sets
// reaches the sound card and the equaliser and comes back unchanged, the start-up leaves the
// card's settings as they were, and the panels get the notes of what cannot be done.
#include <gtest/gtest.h>

#include <memory>

#include "fake_panels.h"
#include "headset/headset_audio.h"
#include "headset/linux_audio_fakes.h"
#include "profiles/hs6533_profiledata.h"

namespace qv {
namespace {

class LinuxAudioBridgeTest : public ::testing::Test {
 protected:
  LinuxAudioBridgeTest() { ResetAudioEndpoints(); }
  ~LinuxAudioBridgeTest() override { ResetAudioEndpoints(); }

  void Start() {
    library = std::make_unique<LinuxAudioConfigLibrary>(
        test::FakeLinuxAudioSystem(card, mixer, eq, std::chrono::milliseconds(0)));
    audio = std::make_unique<HeadsetAudio>(*library, profile, [] {});
    audio->SetPanels(&voice, &magic);
    audio->Initialise();
  }

  std::optional<int> card = 2;
  test::FakeMixerState mixer;
  test::FakeEqualiserState eq;
  std::unique_ptr<LinuxAudioConfigLibrary> library;
  CHs6533Profiledata profile;
  test::FakeVoicePanel voice{nullptr};
  test::FakeMagicPanel magic{nullptr};
  std::unique_ptr<HeadsetAudio> audio;
};

TEST_F(LinuxAudioBridgeTest, StartUpReadsTheCardWithoutOverwritingIt) {
  mixer.raw = {20, 7};
  mixer.on = {false, true};
  Start();
  EXPECT_EQ(mixer.raw[0], 20);
  EXPECT_EQ(mixer.raw[1], 7);
  EXPECT_FALSE(mixer.on[0]);
  EXPECT_DOUBLE_EQ(mixer.db[0], -6.0);
  EXPECT_TRUE(eq.applied.empty());
  EXPECT_EQ(audio->Settings().MicInValue, 20 * 100 / 31);
  EXPECT_EQ(audio->Settings().MicInSelect, 0);
  EXPECT_EQ(audio->Settings().MicMoniterValue, 7 * 100 / 31);
  EXPECT_EQ(audio->Settings().MicMoniterSelect, 1);
  EXPECT_EQ(voice.note, "");
  EXPECT_EQ(magic.unavailable, kNoteVoiceChangerNeedsDsp);
}

TEST_F(LinuxAudioBridgeTest, LevelsMutesAndPresetsReachTheCardAndComeBackAsSet) {
  Start();
  for (int level : {0, 29, 57, 100}) {
    voice.mic = level;
    voice.monitor = 100 - level;
    audio->ApplyMicLevel();
    audio->ApplyMonitorLevel();
    audio->ReadState();
    EXPECT_EQ(audio->Settings().MicInValue, level);
    EXPECT_EQ(audio->Settings().MicMoniterValue, 100 - level);
  }
  audio->ToggleMicMute();
  EXPECT_FALSE(mixer.on[0]);
  audio->ToggleMonitorMute();
  EXPECT_FALSE(mixer.on[1]);
  audio->ReadState();
  EXPECT_EQ(audio->Settings().MicInSelect, 0);
  EXPECT_EQ(audio->Settings().MicMoniterSelect, 0);

  audio->SelectEqType(2);
  ASSERT_FALSE(eq.applied.empty());
  EXPECT_EQ(eq.applied.back().first, 2);
  EXPECT_TRUE(eq.applied.back().second.enabled);
  const auto& preset = EqPresetTable[1];
  for (size_t i = 0; i < preset.size(); ++i) {
    EXPECT_EQ(eq.applied.back().second.gainsDb[i], preset[i]);
  }
}

TEST_F(LinuxAudioBridgeTest, PanelsNoteWhatThisComputerCannotDo) {
  eq.unavailable = kNoteNoPipeWire;
  mixer.monitorLevel = mixer.monitorSwitch = false;
  Start();
  EXPECT_EQ(voice.note, kNoteNoMonitor);  // the first of the panel's notes
  mixer.monitorLevel = true;
  Start();
  EXPECT_EQ(voice.note, kNoteNoPipeWire);
  audio->SelectEqType(3);
  EXPECT_TRUE(eq.applied.empty());
  card.reset();
  Start();
  EXPECT_EQ(voice.note, kNoteNoCard);
}

// The equaliser host learns some things after the fact (the user sent the sound straight to the
// headset): the note shows at the next move of the equaliser and goes when it no longer holds.
TEST_F(LinuxAudioBridgeTest, EqualiserFaultFoundLaterReachesThePanel) {
  Start();
  EXPECT_EQ(voice.note, "");
  eq.fault = kNoteEqBypassed;
  audio->SelectEqType(4);
  EXPECT_EQ(voice.note, kNoteEqBypassed);
  eq.fault.clear();
  audio->ReadState();
  EXPECT_EQ(voice.note, "");
}

}  // namespace
}  // namespace qv
