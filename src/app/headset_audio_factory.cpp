#include "app/headset_audio_factory.h"

#include "headset/linux_audio_config_library.h"
#include "headset/simulated_audio_config_library.h"

namespace qv::ui {

std::unique_ptr<AudioConfigLibrary> MakeHeadsetAudioLibrary(bool simulated) {
  if (simulated) {
    return std::make_unique<SimulatedAudioConfigLibrary>(
        SimulatedAudioConfigLibrary::TypicalHeadset());
  }
  return std::make_unique<LinuxAudioConfigLibrary>();
}

}  // namespace qv::ui
