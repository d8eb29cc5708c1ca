/*
 * Each change follows one order: read the device's record, let the caller edit a copy, store it,
 * save the profile, then act on the device. ApplySameLighting builds one record from the current
 * device and passes it through ApplyLightChange for each device in turn.
 */
#include "lighting/light_changes.h"

#include "lighting/light_model.h"

namespace qv {

void ApplyLightChange(CKestravaUSBDevice& device, const std::function<void(LightSettings&)>& change,
                      LightChangeSteps steps) {
  LightSettings record = device.GetLightRecord();
  // `change` edits a full copy, so fields it does not touch keep their stored values.
  change(record);
  device.SetLightRecord(record);
  device.SaveProfile();
  // A lighting choice takes the lights back from whoever gave them direct colours; the settings
  // block sent below gives the device its own lighting again, so ending them sends none.
  if (steps.applyLighting) device.SetDirectColors(false, !steps.sendSettings);
  if (steps.applyLighting) device.ApplyLightSettings();
  if (steps.sendSettings) device.SendSettingsBlock();
}

void ApplyAudioLightChange(CKestravaUSBDevice& device,
                           const std::function<void(AudioLightSettings&)>& change) {
  AudioLightSettings record = device.GetAudioLightRecord();
  change(record);
  device.SetAudioLightRecord(record);
  device.SaveProfile();
  device.ApplyLightSettings();
}

bool ApplySameLighting(CKestravaUSBDevice& current, DeviceFamilies& families,
                       SyncLightingEngine& engine,
                       const std::function<void(CKestravaUSBDevice&, const LightSettings&)>& show) {
  const std::optional<LightClass> currentClass = LightClassOfType(current.GetTypeCode());
  if (!currentClass) return false;
  const LightSettings taken = current.GetLightRecord();
  // The effect index is looked up in the current class's column of the common-effect table; for
  // example, a keyboard on index 23 gives common type 2.
  const std::optional<int> common = CommonTypeOf(*currentClass, taken.selectItem);
  if (!common) return false;

  SyncLightingParams params;
  params.effect = static_cast<SyncEffect>(*common);
  params.brightness = taken.light;
  params.speed = taken.speed;
  params.direction = taken.fx;
  params.multiColor = taken.multiColor != 0;
  params.color = Rgb{taken.red, taken.green, taken.blue};
  // The engine's parameters are set once, before any device receives its record.
  engine.SetParams(params);

  for (CKestravaUSBDevice* device :
       families.InOrder({DeviceFamily::kKeyboard, DeviceFamily::kMouse, DeviceFamily::kMousePad,
                         DeviceFamily::kHeadset})) {
    if (device == nullptr || !device->Link.Open) continue;
    const std::optional<LightClass> lightClass = LightClassOfType(device->GetTypeCode());
    if (!lightClass) continue;
    families.SetSyncLighting(device, true);
    LightSettings record = taken;
    // Only the effect index differs between devices: common type 2 becomes index 4 on a mouse,
    // mousepad or headset.
    record.selectItem = static_cast<uint8_t>(EffectIndexOfCommonType(*lightClass, *common));
    if (show) show(*device, record);
    // The lambda replaces the whole record, so each device ends with the taken settings plus its
    // own effect index.
    ApplyLightChange(*device, [&record](LightSettings& r) { r = record; });
  }
  return true;
}

}  // namespace qv
