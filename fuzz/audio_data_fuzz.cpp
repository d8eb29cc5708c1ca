// The capture program's copy-data messages: sound samples (type 1) made into level bands and
// colour values (type 2), both fed to the keyboard's effect engine in the audio light mode.
//
// Input: a run of messages, each a type byte, a 16-bit little-endian length and that many bytes.
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "devices/keyboard_effects.h"
#include "fuzz_support.h"
#include "lighting/audio_lighting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::FuzzScratch();
  qv::fuzz::InputReader in(data, size);
  qv::AudioLevelBands bands;
  qv::KeyboardEffectState state;
  qv::EffectParams params;
  params.mode = qv::kModeAudio;
  std::vector<uint32_t> lights(qv::kEffectLightCount);
  const qv::EffectTime start{};
  int pass = 0;
  while (!in.Empty() && pass < 256) {
    const uint8_t type = in.Byte();
    state.audio.audioMode = type >> 4;  // every audio effect, chosen by the input
    std::vector<uint8_t> message(std::min<size_t>(in.Word(), in.Left()));
    in.Bytes(message.data(), message.size());
    if ((type & 0x0F) == qv::kSoundSamplesData) {
      if (const auto levels = bands.Take(message.data(), message.size())) {
        qv::TakeAudioBands(state, params, *levels);
      }
    } else {
      const auto colors = qv::SoundColors(message.data(), message.size());
      std::copy(colors.begin(), colors.end(), state.audioColors.begin());
    }
    qv::RunEffectPass(state, params, start + std::chrono::milliseconds(17 * ++pass), lights);
  }
  return 0;
}
