// The user light effect files: the device's effect list ("zelik_light.config") read beside the
// factory list, and a user effect's steps (".light") run through the keyboard's effect engine as
// the light modes past the built-in list run them.
//
// Input: one file, read both as the effect list and as the steps of a user effect.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "devices/keyboard_effects.h"
#include "fuzz_support.h"
#include "lighting/light_model.h"
#include "profiles/json_file_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::FuzzScratch();
  const std::string folder = qv::fuzz::FreshFolder("light");
  qv::fuzz::WriteInput(folder + qv::kUserLightFileName, data, size);
  const std::string guid = "2026_01_01_00_00_00_000";
  qv::fuzz::WriteInput(folder + guid + qv::kUserEffectExtension, data, size);

  for (uint32_t lightSet = 0; lightSet < 3; ++lightSet) {
    const qv::EffectList list = qv::LoadEffectList(QV_FUZZ_DEFAULT_DATA, folder, lightSet);
    if (list.Size() > qv::kMaxEffectCount) __builtin_trap();
    // An unusable identifier keeps its place with none, so that no file is looked up for it.
    for (const qv::UserEffect& effect : list.user) {
      if (!effect.guid.empty() && !qv::IsValidTimestampId(effect.guid)) __builtin_trap();
    }
  }
  // The factory list read from the input too: a damaged installation must not crash either.
  const qv::JsonFileStore store;
  const Json::Value doc = store.ReadJsonFile(folder + qv::kUserLightFileName);
  qv::ReadEffectList(doc, doc, 0);

  std::vector<qv::LightEffectStep> steps = qv::LoadUserEffectSteps(folder, {"effect", guid});
  if (steps.size() > qv::kMaxUserEffectSteps) __builtin_trap();
  qv::KeyboardEffectState state;
  qv::SetUserSteps(state, std::move(steps));
  qv::EffectParams params;
  params.mode = 31;  // the first user effect after the built-in list
  std::vector<uint32_t> lights(qv::kEffectLightCount);
  const qv::EffectTime start{};
  // A few seconds of passes, in uneven strides so that long and short steps both end.
  for (int pass = 0; pass < 200; ++pass) {
    qv::RunEffectPass(state, params, start + std::chrono::milliseconds(pass * 37), lights);
  }
  return 0;
}
