// Stands in for the headset's audio side while its implementation is not in the tree: keeps the
// settings record and makes no library call. CMake links it only when
// src/headset/headset_audio.cpp is missing.
#include "headset/headset_audio.h"

namespace qv {

std::array<int32_t, 8> HeadsetSettingsRecord::ToArray() const {
  return {MagicEnable, MagicType,  EqType,           CustomEqSeletIndex,
          MicInSelect, MicInValue, MicMoniterSelect, MicMoniterValue};
}

HeadsetSettingsRecord HeadsetSettingsRecord::FromArray(const std::array<int32_t, 8>& v) {
  return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
}

HeadsetAudio::HeadsetAudio(AudioConfigLibrary& library, CHs6533Profiledata& profile,
                           std::function<void()> save)
    : library_(library), profile_(profile), save_(std::move(save)) {}
HeadsetAudio::~HeadsetAudio() = default;
void HeadsetAudio::SetPanels(VoicePanelView* voice, MagicPanelView* magic) {
  voice_ = voice;
  magic_ = magic;
}
void HeadsetAudio::Initialise() {}
void HeadsetAudio::ReadState() {}
void HeadsetAudio::TakeProfile() {}
void HeadsetAudio::FillPanels() {}
void HeadsetAudio::ToggleMicMute() {}
void HeadsetAudio::ApplyMicLevel() {}
void HeadsetAudio::ToggleMonitorMute() {}
void HeadsetAudio::ApplyMonitorLevel() {}
void HeadsetAudio::SelectEqType(int) {}
void HeadsetAudio::ApplyEqBand(int) {}
void HeadsetAudio::ApplyCustomEq() {}
int HeadsetAudio::SaveCustomEq() {
  return -1;
}
void HeadsetAudio::DeleteCustomEq() {}
void HeadsetAudio::ToggleVoiceChanger() {}
void HeadsetAudio::SelectVoice(int) {}

}  // namespace qv
