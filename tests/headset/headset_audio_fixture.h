// A HeadsetAudio over the simulated library, an in-memory headset profile and the two fake
// panels; saves are counted. The process-wide endpoint records are reset around each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_panels.h"
#include "headset/headset_audio.h"
#include "headset/simulated_audio_config_library.h"
#include "profiles/hs6533_profiledata.h"

namespace qv::test {

// "write out Enable_EQ_GFX 1" and "write out EQ_Slider<i> <gain>" for the ten gains.
inline std::vector<std::string> EqualiserWrites(const std::vector<int32_t>& gains) {
  std::vector<std::string> lines = {"write out Enable_EQ_GFX 1"};
  for (size_t i = 0; i < gains.size(); ++i) {
    lines.push_back("write out EQ_Slider" + std::to_string(i + 1) + " " + std::to_string(gains[i]));
  }
  return lines;
}
inline std::vector<int32_t> Preset(int n) {
  const auto& row = EqPresetTable[static_cast<size_t>(n - 1)];
  return {row.begin(), row.end()};
}

class HeadsetAudioTest : public ::testing::Test {
 protected:
  HeadsetAudioTest() : library_(SimulatedAudioConfigLibrary::TypicalHeadset()) {
    ResetAudioEndpoints();
    audio_ = std::make_unique<HeadsetAudio>(library_, profile_, [this] { ++saves_; });
    audio_->SetPanels(&voice_, &magic_);
  }
  ~HeadsetAudioTest() override { ResetAudioEndpoints(); }

  // Initialises against the library as it is scripted, then forgets the calls and saves.
  void Start() {
    audio_->Initialise();
    library_.ClearCalls();
    saves_ = 0;
    log_.clear();
  }
  // The profile, then the library's state over it, into the panels, as the headset's
  // connection read does; then forgets the calls.
  void Show() {
    audio_->TakeProfile();
    audio_->ReadState();
    audio_->FillPanels();
    library_.ClearCalls();
    log_.clear();
  }
  std::vector<std::string> Calls() const { return library_.DescribedCalls(); }

  std::vector<int32_t> SliderValues() const { return {voice_.bands.begin(), voice_.bands.end()}; }
  void SetSliders(const std::vector<int32_t>& gains) {
    for (size_t i = 0; i < gains.size(); ++i) voice_.bands[i] = gains[i];
  }

  SimulatedAudioConfigLibrary library_;
  CHs6533Profiledata profile_;
  std::vector<std::string> log_;
  FakeVoicePanel voice_{&log_};
  FakeMagicPanel magic_{&log_};
  int saves_ = 0;
  std::unique_ptr<HeadsetAudio> audio_;
};

}  // namespace qv::test
