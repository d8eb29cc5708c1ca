// CKestravaMouseDevice: the device object of the mouse (type code 2 on its cable, 6 through its
// 2.4 GHz receiver). At connection it learns where its eleven logical keys sit in the mouse's key
// map and takes the DPI conversion values of its device information; it turns the mouse's
// profile into device commands (key map, macro image, settings record), reads the settings and
// the power status back, and reacts to the notifications the mouse sends on its second
// interface. Through the receiver each step of a download (the sequence's start, its transfer and
// its end) is sent only while the receiver reports the mouse linked, asked again before each.
//
// Results: device operations return the TransactionResult of the first command that failed, or
// kResultSuccess (1); a command sequence that was begun is ended whenever the mouse can be
// reached; kResultUnreachable when the receiver does not reach the mouse (nothing more sent).
// UploadMacros reports in its own form (below). Nothing throws.
//
// Positions: the mouse reports at most 170 key positions (its key map is at most 512 bytes), so
// 170 (kMouseNoPosition) never names one. Every position is checked against the key map of the
// last connection before it is used.
//
// Ownership: owns its profile data and (through the base) its links and workers. The hooks are
// called on the interface thread and must outlive the object or be cleared first.
//
// Threading:
// - Interface thread: configuration, ReadAll, Resync, uploads, WriteSettings, power status,
//   profile operations and every hook.
// - Effect and frame threads (base): EffectPass renders the mouse's light modes on the state
//   guarded by EffectLock (LightColors, LightSettings, the reactive states).
// - Notification threads: HandleNotification posts its work to the interface thread, except
//   the reactive trigger, which only touches EffectLock's state.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devices/key_assignment_owner.h"
#include "devices/keyboard_effects.h"
#include "devices/mouse_settings_record.h"
#include "devices/power_report.h"
#include "devices/usb_device.h"
#include "keys/mouse_key_table.h"
#include "profiles/mouse_profiledata.h"

namespace qv {

inline constexpr uint8_t kMouseNoPosition = 170;
using MouseKeyPositions = std::array<uint8_t, kMouseKeyCount>;

// Where each logical key sits: the first device position (below `positions`, inside `keyMap`,
// below kMouseNoPosition) whose three bytes equal the key's row of MouseKeyTable; else
// kMouseNoPosition. Pure.
MouseKeyPositions BuildMouseKeyPositions(const std::vector<uint8_t>& keyMap, size_t positions);

// The light whose colour the mouse's logo shows: the one under its tail, nearest the palm.
inline constexpr size_t kMouseLogoLight = 14;

// The mouse's light step intervals by speed level (ticks of kEffectTick per step).
inline constexpr std::array<int, 5> kMouseStepIntervals{28, 23, 18, 13, 7};
// Light groups of the mouse's group wave and ripple, by light index.
const std::vector<std::vector<int>>& MouseLightGroups();

// What the interface layer gives the mouse; each may be empty.
struct MouseHooks {
  // The list entry's 50 ms timer that later calls Resync; empty: Resync runs at once.
  std::function<void()> scheduleResync{};
  // The power status for the power control (byte 3: 1 wireless, 0 cable).
  std::function<void(const std::array<uint8_t, kPowerStatusSize>&)> powerReport{};
  // After a connection read: the DPI panel takes its slider and edit ranges from these.
  std::function<void(const DpiConversionValues&)> dpiRanges{};
  // Refresh: the DPI rows, the polling option and the recoil panel show the profile's values.
  std::function<void()> refresh{};
  // The profile could not be saved to `path`: a kStore* code.
  std::function<void(const std::string& path, int code)> saveFailed{};
};

class CKestravaMouseDevice : public CKestravaUSBDevice, public KeyAssignmentOwner {
 public:
  explicit CKestravaMouseDevice(HidBackend* backend = nullptr);
  ~CKestravaMouseDevice() override;

  const char* ClassName() const override { return "KestravaMouseDevice"; }

  void SetHooks(MouseHooks hooks) { Hooks = std::move(hooks); }
  // The primary screen's size, written into the settings record.
  void SetScreenSize(uint16_t width, uint16_t height);
  // The layout table's light whose colour the device list entry mirrors (-1 none).
  void SetListColorLight(int light) { ListColorLight = light; }
  int GetListColorLight() const { return ListColorLight; }

  // Device operations (see the base for slots).
  // The base's binding; then the second light list (buttons named "light_0_" n, entry n showing
  // light n) and the logo (the button whose user data is "logo", showing kMouseLogoLight), each
  // shown white; then the profile panel (kind, folders, list, current profile) and the profile
  // data. The DPI and recoil panels bind through their own hooks.
  void BindPage() override;
  // Connection read, profile, Refresh, then the effect thread.
  void ReadAll() override;
  // Settings read, then Refresh.
  void Resync() override;
  void ReadPowerStatus() override;
  int IsWirelessLinked() override;
  // Loads the current profile file into the working copies; 1 when a document was loaded.
  void Refresh() override;
  int ValidateMacroAssignments() override;
  std::vector<int> GetAssignedMacros() override;
  // The key map upload; kResultLayoutChanged when the mouse now reports another key count than
  // at connection, kResultBadPage for a page other than 0 (nothing sent).
  int UploadKeyAssignments(int page, const KeyAssignmentMap& assignments) override;
  int UploadCurrentKeyAssignments(int page) override;
  // 0: sent, or nothing to send. Above 0: the image does not fit the mouse's macro memory (an
  // image exactly as large does); the number of events to remove; nothing sent. Below 0 as the
  // base says: kMacroNoMemory, kMacroNotSent, kResultUnreachable or the mouse's refusal.
  int UploadMacros(const std::vector<int>& macros) override;
  // The four recoil pattern files of the data folder packed into one image and written to the
  // mouse in 56-byte chunks inside an update sequence (mouse_recoil.cpp). Each gun gives at most
  // 180 events, so the image never exceeds the mouse's recoil memory. kResultUnreachable when
  // the receiver does not reach the mouse, kResultNoAnswer when it is not attached (nothing
  // sent either way); else the result of the first command that failed.
  TransactionResult UploadRecoilPatterns();
  // WriteMouseSettings(slot, firstByte, 1, screen width, screen height).
  int WriteSettings(int slot, uint8_t firstByte) override;
  void LoadProfileData() override;
  // The profile's light record into LightSettings; a changed light mode clears the reactive
  // states first. 1.
  int ApplyLightSettings() override;
  int SendSettingsBlock() override { return WriteSettings(0, 0); }
  int LightLayoutType() const override { return kLightLayoutMouse; }
  void ClearIntensity() override;
  void SetDefaultDataIndex(uint32_t index) override;
  void SetLightPanelValues(int a, int b, int c, int d) override;
  void SelectKey(int logicalKey) override;
  // The base's, then the page's information label "device_tishi_info" is hidden.
  void ShowFunctionPage(int type) override;
  bool EffectIsStill() const override;
  // On the cable the mouse's colours change only at its effect's steps: a frame every half
  // step, and a standing colour once a repeat period (or when the settings change).
  StreamPace FramePace() const override;

  // The mouse's own operations.
  // Shows page n of the settings area ("mouse_device_seting_layout"; page 0 when n is not one
  // of its pages) and selects its option "mouse_device_seting_option_" n, unselecting the
  // others, without notifications.
  void SelectSettingsPage(int n);
  TransactionResult ConnectionRead();
  // The settings read of the active slot: light settings and active DPI stage into the
  // profile, saved.
  TransactionResult ReadSettingsArea();
  // The settings record built from the profile, written to `slot`.
  int WriteMouseSettings(int slot, uint8_t firstByte, uint8_t third, uint16_t width,
                         uint16_t height);
  // Each key button's name and assigned function (tooltip texts and the page's key list rows),
  // and the logo's tooltip (the light settings and the current light mode).
  void ShowKeyTexts() override;
  // The logo's tooltip: the lighting and the current light mode's name.
  void ShowLogoText();
  // Page controls of the second light list (-1 where unbound) and of the logo (-1 none).
  const std::vector<int>& GetSecondLightControls() const { return SecondLights; }
  int GetLogoControl() const { return LogoControl; }

  // The working copies (interface thread). Setting also stores into the profile (not saved).
  const std::vector<DpiStage>& StageList() const { return Stages; }
  void SetStageList(const std::vector<DpiStage>& stages);
  const std::array<uint32_t, 3>& SettingsWords() const { return Words; }
  void SetSettingsWords(uint32_t a, uint32_t b, uint32_t c);
  DpiConversionValues GetDpiConversion() const { return DpiConversionOf(DeviceInfo); }

  // Key assignments (interface thread).
  const KeyAssignmentMap& GetKeyAssignments() const override { return KeyAssignments; }
  // The record of logical key `key`: its stored assignment, or its factory function as both the
  // current and the default one.
  KeyAssignment AssignmentOf(int key) const override;
  // Stores the record as key `key`'s, writes the key list into the open profile (not to disk)
  // and shows the key texts again. Keys outside 0..10 are ignored.
  void StoreAssignment(int key, const KeyAssignment& assignment) override;
  void SetKeyAssignments(const KeyAssignmentMap& assignments);

  // State, for the interface thread and tests.
  const MouseKeyPositions& GetMouseKeyPositions() const { return Positions; }
  const std::vector<uint8_t>& GetDefaultKeyMap() const { return DefaultKeyMap; }
  size_t GetConnectedKeyPositions() const { return ConnectedPositions; }
  uint8_t GetActiveSlot() const { return ActiveSlot; }
  const MouseSettingsRecord& GetSettingsRaw() const { return SettingsRaw; }
  const std::array<uint8_t, kPowerStatusSize>& GetPowerStatus() const { return PowerStatus; }
  // The reactive state of a light: 0 resting, 1 rising, 2 falling; its intensity.
  std::pair<uint8_t, uint8_t> ReactiveState(size_t light) const;
  CMouseProfiledata& GetProfile() { return Profile; }
  // The kind's data folder (profiles, macros), ending with '/'.
  std::string DataFolder() const override;

 protected:
  const char* DefaultKindName() const override { return "mouse"; }
  void ProfileSaveFailed(const std::string& path, int code) override {
    if (Hooks.saveFailed) Hooks.saveFailed(path, code);
  }
  void HandleNotification(NotifyChannel channel, uint16_t code) override;
  // One effect pass: counts ticks of the effect clock and runs the current light mode's step
  // when the speed level's interval is reached (user sequences on every pass).
  void EffectPass(SteadyTime now) override;
  const char* EffectExitTrace() const override { return "MS灯光线程设定退出"; }

  // Requires EffectLock.
  void GroupWave();
  void GroupRipple();
  void ReactiveStep();
  // Every light starts its reactive rise (notification 0x0403 in light mode 6). Any thread.
  void TriggerReactive();

  // False when the mouse is on its receiver and the receiver does not report it linked.
  bool Reachable();
  size_t MacroCount() const;
  std::vector<int> AssignedMacros(const KeyAssignmentMap& assignments, size_t macroCount) const;
  CBasicProfiledata* ProfileData() override { return &Profile; }
  void TakeProfileDocument() override;
  void RequestResync();
  // A key position of the last connection read; kMouseNoPosition when the key has none.
  uint8_t PositionOf(size_t key) const;

  CMouseProfiledata Profile;
  KeyAssignmentMap KeyAssignments;
  std::vector<DpiStage> Stages;
  std::array<uint32_t, 3> Words{};
  MouseKeyPositions Positions{};
  std::vector<uint8_t> DefaultKeyMap;  // 3 bytes per device key position
  size_t ConnectedPositions = 0;
  MouseSettingsRecord SettingsRaw{};
  uint8_t ActiveSlot = 0;
  std::vector<int> LightModeList;
  std::array<uint8_t, kPowerStatusSize> PowerStatus{};
  MouseHooks Hooks;
  uint16_t ScreenWidth = 0;
  uint16_t ScreenHeight = 0;
  int ListColorLight = -1;
  std::vector<int> SecondLights;
  int LogoControl = -1;

  // Guarded by EffectLock.
  int64_t LastTick = -1;           // the effect clock's tick at the last pass
  int TickCount = 0;               // ticks counted towards the next step
  KeyboardEffectState UserEngine;  // the user-defined sequence (light modes past 9)
  struct Reactive {
    uint8_t state = 0;  // 0 resting, 1 rising, 2 falling
    uint8_t intensity = 0;
    uint8_t wheelIndex = 0;
  };
  std::vector<Reactive> ReactiveLights;
  uint32_t RandomState = 0x2545F491;
};

}  // namespace qv
