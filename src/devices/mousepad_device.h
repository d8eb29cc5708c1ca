// CKestravaMousePadDevice: the device object of the lighted mousepad (type code 3, 15 lights
// round the pad's edge, no keys, no macros). It reads the pad's identity, reads and writes the
// pad's settings record (its lighting), previews the pad's light modes on its page and answers
// the pad's resynchronisation request (notification 0x0401) half a second later.
//
// Settings record (kPadRecordSize bytes): 0 the active slot as read, 1 the light mode (in memory
// its position in the light mode list, on the pad its code), 2 brightness level, 3 speed (in
// memory the level, on the pad 4 − level), 5 multi-colour, 6..8 red, green, blue. Byte 4 and
// bytes 9..20 are the pad's own: they are kept as read and written back unchanged. Slot k is
// read at 25 × k and written at 64 × k.
//
// The pad's own bytes are never invented: the first write of a connection that was not preceded
// by a settings read fetches them from the pad first, and is not sent when that fails.
//
// Results: WriteSettings returns kResultSuccess (1) or the first failed command's
// TransactionResult (kResultNoAnswer, nothing sent, when the link is closed); a sequence that was
// begun is always ended. Nothing throws.
//
// Ownership: owns its profile data and (through the base) its links and workers. The hooks are
// called on the interface thread and must outlive the object or be cleared first.
//
// Threading:
// - Interface thread: configuration, page, ReadAll, Resync, WriteSettings, profile operations.
// - Effect and frame threads (base): EffectPass renders the pad's light modes. The settings
//   record, the light colours and the effect state are guarded by EffectLock.
// - Notification thread (cable second interface): HandleNotification only posts to the
//   interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devices/keyboard_effects.h"
#include "devices/usb_device.h"
#include "profiles/basic_profiledata.h"

namespace qv {

inline constexpr size_t kPadRecordSize = 21;
inline constexpr size_t kPadReadSize = 26;
inline constexpr size_t kPadReadStride = 25;
inline constexpr size_t kPadWriteStride = 64;
inline constexpr size_t kPadLightCount = 15;
using PadSettingsRecord = std::array<uint8_t, kPadRecordSize>;

enum PadRecordByte : size_t {
  kPadSlot = 0,
  kPadMode = 1,
  kPadBrightness = 2,
  kPadSpeed = 3,
  kPadMultiColor = 5,
  kPadRed = 6,
  kPadGreen = 7,
  kPadBlue = 8,
};

// The pad's step intervals by speed level (effect passes per step), the same in every mode.
inline constexpr std::array<int, 5> kPadStepIntervals{28, 23, 18, 13, 7};
// One pass of the pad's effect loop: its 1 ms wait and a further 1 ms sleep.
inline constexpr std::chrono::milliseconds kPadPassTime{2};
// The pad asks to be read again; its list entry's timer waits this long first.
inline constexpr int kPadResyncDelayMs = 500;

// The record as the pad holds it (at least kPadRecordSize bytes) -> in memory: the mode code
// becomes its position in `modeList` (a code the list lacks stays), the speed 4 − byte 3 (a
// byte above 4 reads as level 0). Pure.
PadSettingsRecord DecodePadRecord(const uint8_t* device, const std::vector<int>& modeList);
// In memory -> as the pad takes it: the mode position becomes its code, the speed 4 − level.
// Every other byte as it is. Pure.
PadSettingsRecord EncodePadRecord(const PadSettingsRecord& record,
                                  const std::vector<int>& modeList);
// The light record's mode, brightness, speed, multi-colour and colour into the pad's record;
// every other byte kept. Pure.
void CopyLightIntoPadRecord(const LightSettingsRecord& light, PadSettingsRecord* record);

// The lights' places on the pad: lights 0..13 run clockwise round the edge from the top-left
// corner (0..4 the top edge, 5, 6 the right side, 7..11 the bottom edge, 12, 13 the left side),
// light 14 is the logo at the cable's entry in the middle of the top edge. The column of each
// light, left to right (0..6), for the pad's wave.
const std::array<uint8_t, kPadLightCount>& PadLightColumns();
inline constexpr size_t kPadColumnCount = 7;
inline constexpr size_t kPadRingLights = 14;
inline constexpr uint8_t kPadLogoLight = 14;

// What the interface layer gives the pad; each may be empty.
struct MousePadHooks {
  // The list entry's 500 ms timer that later calls Resync; empty: Resync runs at once.
  std::function<void()> scheduleResync{};
  // The profile could not be saved to `path`: a kStore* code.
  std::function<void(const std::string& path, int code)> saveFailed{};
};

class CKestravaMousePadDevice : public CKestravaUSBDevice {
 public:
  explicit CKestravaMousePadDevice(HidBackend* backend = nullptr);
  ~CKestravaMousePadDevice() override;

  const char* ClassName() const override { return "KestravaMousePadDevice"; }
  void SetHooks(MousePadHooks hooks) { Hooks = std::move(hooks); }

  // The base's binding of the lights, then the profile panel and the lighting panel's list.
  void BindPage() override;
  // Connection read, profile, Refresh, then the effect thread.
  void ReadAll() override;
  // Settings read; when it succeeded, the pad's lighting into the profile (saved) and onto the
  // page and its panel, then message 0x0D00 with the active slot to the main window.
  void Resync() override;
  // The profile's lighting into the light record and the settings record; the effect restarts.
  // 1.
  int ApplyLightSettings() override;
  void Refresh() override;
  void LoadProfileData() override;
  // The record of slot `slot` written at 64 × slot (firstByte unused: byte 0 stays as read).
  int WriteSettings(int slot, uint8_t firstByte) override;
  int SendSettingsBlock() override { return WriteSettings(0, 0); }
  void SetDefaultDataIndex(uint32_t index) override;
  int LightLayoutType() const override { return kLightLayoutMousePad; }
  bool EffectIsStill() const override;

  // The pad's own operations.
  TransactionResult ConnectionRead();
  // Reads the active slot, then its record; the record changes only when both reads succeed.
  TransactionResult ReadSettingsArea();

  // State, for the interface thread and tests.
  PadSettingsRecord GetSettingsRecord() const;
  PadSettingsRecord GetPreviousRecord() const;
  uint8_t GetActiveSlot() const { return ActiveSlot; }
  CBasicProfiledata& GetProfile() { return Profile; }
  std::string DataFolder() const { return KindDataFolder(); }

 protected:
  const char* DefaultKindName() const override { return "MousePad"; }
  CBasicProfiledata* ProfileData() override { return &Profile; }
  void TakeProfileDocument() override { ApplyLightSettings(); }
  void ProfileSaveFailed(const std::string& path, int code) override {
    if (Hooks.saveFailed) Hooks.saveFailed(path, code);
  }
  void HandleNotification(NotifyChannel channel, uint16_t code) override;
  // One pass every kPadPassTime: counts a pass and steps the light mode of record byte 1 at
  // the interval of record byte 3; user-defined sequences on every pass; then the area lights.
  void EffectPass(SteadyTime now) override;
  const char* EffectExitTrace() const override { return "MS灯光线程设定退出"; }
  const char* NotifyExitTrace() const override { return "MS设备同步线程设定退出"; }

  // Requires EffectLock. The pad's own steps.
  void StepLightMode(uint8_t mode, SteadyTime now);
  void ColumnWave();
  void BreathingWave();
  void Marquee();
  // The active slot's record read from the pad (kPadReadSize bytes into `raw`).
  TransactionResult ReadActiveRecord(uint8_t* slot, std::array<uint8_t, kPadReadSize>* raw);
  // Requires EffectLock: the light record's bytes the renderers read follow the record.
  void TakeRecordIntoLightSettings();
  // The lighting values of the record read into the profile's light record, saved if changed.
  void TakeRecordIntoProfile();
  void LoadEffectData();

  CBasicProfiledata Profile;
  MousePadHooks Hooks;
  std::vector<int> LightModeList;
  uint8_t ActiveSlot = 0;
  // The record holds the pad's own bytes of this connection.
  bool OwnBytesKnown = false;

  // Guarded by EffectLock.
  PadSettingsRecord Record{};
  PadSettingsRecord PreviousRecord{};
  int PassCount = 0;
  bool StepDue = true;  // new settings show at the next pass, not a step interval later
  SteadyTime LastPadPass{};
  uint8_t MarqueeHead = 0;
  KeyboardEffectState Sequence;  // the user-defined sequence and the area lights
};

}  // namespace qv
