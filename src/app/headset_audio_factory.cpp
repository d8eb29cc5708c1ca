#include "app/headset_audio_factory.h"

namespace qv::ui {

std::unique_ptr<AudioConfigLibrary> MakeHeadsetAudioLibrary(bool simulated) {
  // The scripted and the sound-card libraries plug in here.
  (void)simulated;
  return nullptr;
}

}  // namespace qv::ui
