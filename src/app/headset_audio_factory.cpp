#include "app/headset_audio_factory.h"

#include "app/sim_control.h"

#include "headset/linux_audio_config_library.h"
#include "headset/simulated_audio_config_library.h"

namespace qv::ui {

std::unique_ptr<AudioConfigLibrary> MakeHeadsetAudioLibrary(bool simulated) {
  if (simulated) {
    auto library = std::make_unique<SimulatedAudioConfigLibrary>(
        SimulatedAudioConfigLibrary::TypicalHeadset());
    // The program runs for hours in this mode: its call record is kept as small as the
    // simulated devices' packet records.
    library->SetCallLimit(SimulationRecordLimit());
    return library;
  }
  return std::make_unique<LinuxAudioConfigLibrary>();
}

}  // namespace qv::ui
