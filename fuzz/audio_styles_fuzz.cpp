// The audio style file ("AudioFile.json") as the audio lighting loads it, and the style colour
// block made from it for the capture program.
//
// Input: the user's style file.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "lighting/audio_lighting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::FuzzScratch();
  const std::string folder = qv::fuzz::FreshFolder("audio");
  qv::fuzz::WriteInput(folder + qv::kAudioStyleFileName, data, size);

  Json::Value device;
  const qv::AudioStyleSet set = qv::LoadAudioStyles(folder, QV_FUZZ_DEFAULT_DATA, &device);
  if (set.selected < 0 || set.selected >= qv::kAudioStyleCount) __builtin_trap();
  for (const qv::AudioStyle& style : set.styles) {
    if (style.red > qv::kAudioStyleMaxLevel || style.green > qv::kAudioStyleMaxLevel ||
        style.blue > qv::kAudioStyleMaxLevel) {
      __builtin_trap();
    }
  }
  qv::StyleColorBlock(set);
  // The set written back reads the same.
  Json::Value written(Json::objectValue);
  written["AudioLightInfo"] = qv::AudioStyleJson(set);
  if (qv::ReadAudioStyleSet(written) != set) __builtin_trap();
  return 0;
}
