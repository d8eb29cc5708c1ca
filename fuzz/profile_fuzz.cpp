// A profile file as the device objects load it: the JSON store's read path, then each profile
// class's load of its device entry and every section reader, for all four kinds. What a class
// reads it must read again, unchanged, after saving and reloading: a setting that does not
// survive its own save is a setting the user loses.
//
// The keyboard's profile lighting (light record, area lights, audio record) then drives the
// keyboard's effect engine for a few frames, as a profile load hands it over.
//
// Input: the profile file.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "devices/keyboard_device.h"
#include "fuzz_support.h"
#include "profiles/hs6533_profiledata.h"
#include "profiles/keyboard_profiledata.h"
#include "profiles/mouse_profiledata.h"

namespace {

// Writes the input as the profile file and loads entry `index` of it into `profile`.
void Load(qv::CBasicProfiledata& profile, const std::string& folder, const char* defaults,
          const uint8_t* data, size_t size) {
  const std::string path = folder + "profile.Json";
  qv::fuzz::WriteInput(path, data, size);
  profile.SetDefaultProfilePath(std::string(QV_FUZZ_DEFAULT_DATA) + defaults);
  profile.SetProfilePath(path);
  profile.LoadDeviceEntry(path);
}

// Saves and reloads; the profile then reads what it read before.
template <class Profile, class Read>
void RoundTrip(Profile& profile, Read read) {
  const auto before = read(profile);
  if (profile.SaveProfile() != qv::kStoreOk) __builtin_trap();
  Profile reloaded;
  reloaded.SetProfilePath(profile.ProfilePath());
  reloaded.LoadDeviceEntry(profile.ProfilePath());
  if (read(reloaded) != before) __builtin_trap();
}

template <class Profile>
auto BaseSections(Profile& p) {
  return std::make_tuple(p.LightInfo(), p.AudioLightInfo(), p.LightList(), p.KeyList());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::FuzzScratch();
  {
    const std::string folder = qv::fuzz::FreshFolder("keyboard");
    qv::CKeyboardProfiledata p;
    Load(p, folder, "keyboard.Json", data, size);
    p.LoadSecondEntry(p.ProfilePath());
    p.SecondKeyList();
    RoundTrip(p, [](qv::CKeyboardProfiledata& k) {
      const int group = k.CustomLightGroup();
      return std::make_tuple(BaseSections(k), k.KeyboardSettings(), group,
                             k.CustomLightColors(group, 170));
    });
    qv::CKestravaKeyboardDevice keyboard;
    keyboard.SetLightCount(170);
    keyboard.GetProfile() = p;
    keyboard.TakeProfileLighting();
    const qv::SteadyTime start = qv::SteadyTime{} + std::chrono::hours(1);
    for (int frame = 1; frame <= 8; ++frame) {
      keyboard.AdvanceEffects(start + frame * std::chrono::milliseconds(40));
    }
  }
  {
    const std::string folder = qv::fuzz::FreshFolder("mouse");
    qv::CMouseProfiledata p;
    Load(p, folder, "mouse.Json", data, size);
    RoundTrip(p, [](qv::CMouseProfiledata& m) {
      return std::make_tuple(BaseSections(m), m.DpiStages(), m.ActiveDpiStage(), m.MouseSettings(),
                             m.Corrections());
    });
  }
  {
    const std::string folder = qv::fuzz::FreshFolder("pad");
    qv::CBasicProfiledata p;
    Load(p, folder, "MousePad.Json", data, size);
    RoundTrip(p, [](qv::CBasicProfiledata& b) { return BaseSections(b); });
  }
  {
    const std::string folder = qv::fuzz::FreshFolder("headset");
    qv::CHs6533Profiledata p;
    Load(p, folder, "HD.Json", data, size);
    RoundTrip(p, [](qv::CHs6533Profiledata& h) {
      std::vector<std::vector<int32_t>> bands;
      for (int type = 0; type <= 14; ++type) bands.push_back(h.EqBands(type));
      for (int preset = -1; preset <= qv::kMaxCustomEqPresets; ++preset) {
        bands.push_back(h.CustomEqBands(preset));
      }
      return std::make_tuple(BaseSections(h), h.HeadsetSettings(), h.CustomEqNames(), bands);
    });
  }
  return 0;
}
