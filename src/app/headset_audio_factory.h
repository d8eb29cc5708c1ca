// The audio configuration library the main window gives the headset: in the simulated-device
// mode the scripted one, otherwise the one that reaches the headset's sound card on this
// computer. Null when none is available; the headset then works without audio functions and
// no library call is made.
#pragma once

#include <memory>

#include "headset/audio_config_library.h"

namespace qv::ui {

std::unique_ptr<AudioConfigLibrary> MakeHeadsetAudioLibrary(bool simulated);

}  // namespace qv::ui
