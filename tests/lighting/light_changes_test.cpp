/*
 * Tests how a lighting change reaches a device and how one device's effect spreads to the others.
 * ApplyLightChange reads the device's record, lets the step function edit it, writes it back and
 * saves the profile, then applies and sends it as its flags allow; ApplySameLighting runs such a
 * change on each open device of the families, with the effect mapped to that device's class, and
 * stores the shared parameters in the sync engine.
 */
#include "lighting/light_changes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lighting/light_model.h"

namespace qv {
namespace {

// A device that records the operations a change runs, in order.
class RecordingDevice : public CKestravaUSBDevice {
 public:
  // The type code gives the device its light class and Link.Open decides whether same-lighting
  // treats it as present; each override logs its name so the order of calls can be checked.
  RecordingDevice(uint32_t typeCode, bool open) {
    SupportedInterface row{};
    row.TypeCode = static_cast<DeviceTypeCode>(typeCode);
    SetInterface(row);
    Link.Open = open;
  }
  qv::LightSettings GetLightRecord() const override { return record; }
  void SetLightRecord(const qv::LightSettings& r) override {
    record = r;
    calls.push_back("set");
  }
  void SaveProfile() override { calls.push_back("save"); }
  int ApplyLightSettings() override {
    calls.push_back("apply");
    return 1;
  }
  int SendSettingsBlock() override {
    calls.push_back("send");
    return 1;
  }

  qv::LightSettings record{};
  std::vector<std::string> calls;
};

TEST(LightChangeTest, ChangeIsSetSavedAppliedAndSentUnlessTheStepsSayOtherwise) {
  RecordingDevice device(kTypeKeyboard, true);
  device.record.red = 9;
  ApplyLightChange(device, [](LightSettings& r) { r.light = 3; });
  EXPECT_EQ(device.calls, (std::vector<std::string>{"set", "save", "apply", "send"}));
  EXPECT_EQ(device.record.light, 3);
  EXPECT_EQ(device.record.red, 9);  // what did not change stays

  device.calls.clear();
  // The flags are taken as apply then send: {false, true} skips the apply and {true, false} skips
  // the send, while set and save run in both cases.
  ApplyLightChange(device, [](LightSettings& r) { r.customGroup = 2; }, {false, true});
  EXPECT_EQ(device.calls, (std::vector<std::string>{"set", "save", "send"}));
  device.calls.clear();
  ApplyLightChange(device, [](LightSettings&) {}, {true, false});
  EXPECT_EQ(device.calls, (std::vector<std::string>{"set", "save", "apply"}));
}

TEST(LightChangeTest, SameLightingGivesEveryOpenDeviceItsClassEffectAndTheSyncParameters) {
  RecordingDevice keyboard(kTypeKeyboard, true);
  RecordingDevice mouse(kTypeMouse, true);
  RecordingDevice pad(kTypeMousePad, true);
  RecordingDevice away(kTypeHeadset, false);
  DeviceFamilies families;
  families.Append(DeviceFamily::kMouse, &mouse);
  families.Append(DeviceFamily::kHeadset, &away);
  families.Append(DeviceFamily::kMousePad, &pad);
  families.Append(DeviceFamily::kKeyboard, &keyboard);
  SyncLightingEngine engine;

  // Effect 23 is the keyboard's flashing effect, which the mouse and the mousepad know as effect
  // 4; brightness, speed and colour are copied unchanged.
  keyboard.record.selectItem = 23;  // flashing
  keyboard.record.light = 2;
  keyboard.record.speed = 1;
  keyboard.record.fx = 1;
  keyboard.record.red = 10;
  keyboard.record.green = 20;
  keyboard.record.blue = 30;
  std::vector<const CKestravaUSBDevice*> shown;
  ASSERT_TRUE(ApplySameLighting(keyboard, families, engine,
                                [&](CKestravaUSBDevice& d, const LightSettings& r) {
                                  shown.push_back(&d);
                                  EXPECT_EQ(r.red, 10);
                                }));
  // Keyboards first, then mice and mousepads; a device whose link is closed is left alone.
  EXPECT_EQ(shown, (std::vector<const CKestravaUSBDevice*>{&keyboard, &mouse, &pad}));
  EXPECT_EQ(keyboard.record.selectItem, 23);
  EXPECT_EQ(mouse.record.selectItem, 4);
  EXPECT_EQ(pad.record.selectItem, 4);
  EXPECT_EQ(mouse.record.light, 2);
  EXPECT_EQ(mouse.calls, (std::vector<std::string>{"set", "save", "apply", "send"}));
  EXPECT_TRUE(away.calls.empty());
  // Each device that received the effect has its sync flag set, the one with a closed link does
  // not, and the engine takes brightness from the light field.
  EXPECT_TRUE(families.SyncLighting(&keyboard));
  EXPECT_TRUE(families.SyncLighting(&mouse));
  EXPECT_FALSE(families.SyncLighting(&away));
  const SyncLightingParams p = engine.Params();
  EXPECT_EQ(p.effect, SyncEffect::kFlashing);
  EXPECT_EQ(p.brightness, 2);
  EXPECT_EQ(p.speed, 1);
  EXPECT_EQ(p.color, (Rgb{10, 20, 30}));

  // An effect without a common type changes nothing anywhere.
  RecordingDevice other(kTypeKeyboard, true);
  // Keyboard effect 1 has no common type, so the call returns false before touching any device,
  // the flag cleared just before stays cleared and the engine keeps the earlier flashing
  // parameters.
  other.record.selectItem = 1;
  families.SetSyncLighting(&mouse, false);
  EXPECT_FALSE(ApplySameLighting(other, families, engine, nullptr));
  EXPECT_TRUE(other.calls.empty());
  EXPECT_FALSE(families.SyncLighting(&mouse));
  EXPECT_EQ(engine.Params().effect, SyncEffect::kFlashing);
}

}  // namespace
}  // namespace qv
