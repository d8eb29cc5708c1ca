// How a lighting change reaches a device: the record of the current profile is changed, stored,
// saved, applied to the device's own lighting and sent to the device; and the same lighting
// given to every attached device at once.
//
// Interface thread (the device operations used here are the interface thread's).
#pragma once

#include <functional>

#include "devices/device_families.h"
#include "devices/sync_lighting.h"
#include "profiles/profile_records.h"

namespace qv {

struct LightChangeSteps {
  bool applyLighting = true;  // a per-key group choice leaves the device's lighting alone
  bool sendSettings = true;   // an audio record change sends no settings block
};

// Reads the device's light record, lets `change` replace what changed, then sets the record,
// saves the profile, applies the lighting and sends the settings block (as `steps` says). A change
// that applies the lighting ends the device's direct colours.
void ApplyLightChange(CKestravaUSBDevice& device, const std::function<void(LightSettings&)>& change,
                      LightChangeSteps steps = {});

// The audio light record: changed, stored, saved and the lighting applied (no settings block:
// the record lives on the host).
void ApplyAudioLightChange(CKestravaUSBDevice& device,
                           const std::function<void(AudioLightSettings&)>& change);

// The current device's lighting on every device whose command link is open, keyboards first,
// then mice, mousepads and headsets: the record with each class's effect for the common type of
// the current effect, and the synchronised-lighting parameters taken from it. `show` is called
// for each device before its record is set (its panel shows the record). False, and nothing
// changed, when the current effect has no common type.
bool ApplySameLighting(CKestravaUSBDevice& current, DeviceFamilies& families,
                       SyncLightingEngine& engine,
                       const std::function<void(CKestravaUSBDevice&, const LightSettings&)>& show);

}  // namespace qv
