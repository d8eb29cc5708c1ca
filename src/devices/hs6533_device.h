// CKestravaHS6533Device: the device object of the headset (type code 7, 0x0C76:0x1630). Its HID
// interface carries the light record of each stored profile slot, the power status and the
// colours of its 13 lights, which the headset takes as twelve 17-byte output reports of its own
// (report id 0xFF) rather than the colour stream. Its audio side (microphone, monitor,
// equaliser, voice changer) is a HeadsetAudio, made only when the main window gives the device
// an audio configuration library; without one the headset works without audio functions.
//
// HeadsetLightRecord (21 bytes, the layout in which the headset stores one slot's lighting):
//   0 the active slot (memory only), 1 light mode (in memory a position in the light mode list,
//   on the wire the effect code), 2 brightness level, 3 speed (in memory the level 0..4, on the
//   wire 4 minus the level), 5 multi-colour, 6..8 red, green, blue; 4 and 9..20 as the headset
//   reported them.
//
// Results: device commands report a TransactionResult; a light record write that did not reach
// the headset reports the failed command's result, not success. Colour reports are not
// checked: a lost frame is followed by the next one a few milliseconds later.
//
// Ownership: owns its profile data, its HeadsetAudio and (through the base) its links and
// workers. The audio library, the panels behind the hooks and the page are not owned.
//
// Threading:
// - Interface thread: configuration, BindPage, ReadAll, Resync, WriteSettings, power status,
//   profile operations and the audio side.
// - Effect and frame threads (base): EffectPass reads HeadsetLightRecord bytes 1 and 3 and
//   LightSettings and writes LightColors, all guarded by EffectLock; SendColorFrame (frame
//   thread) takes the colours under it and writes the reports under the link's TransferLock.
// - Notification thread: traces, and starts the list entry's resync timer (queued).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/keyboard_effects.h"
#include "devices/power_report.h"
#include "devices/usb_device.h"
#include "headset/headset_panel_views.h"
#include "profiles/hs6533_profiledata.h"

namespace qv {

class AudioConfigLibrary;
class HeadsetAudio;

inline constexpr size_t kHeadsetLightRecordSize = 21;
inline constexpr size_t kHeadsetLightCount = 13;
// Settings memory: slot s's record is read from s × 25 (26 bytes) and written at s × 64.
inline constexpr uint16_t kHeadsetSlotReadStride = 25;
inline constexpr size_t kHeadsetSlotReadSize = 26;
inline constexpr uint16_t kHeadsetSlotWriteStride = 64;
// The colour reports.
inline constexpr size_t kHeadsetColorReportSize = 17;
inline constexpr uint8_t kHeadsetColorReportId = 0xFF;
inline constexpr uint8_t kHeadsetColorLimit = 247;
inline constexpr size_t kHeadsetColorReportCount = 12;
// A colour report that has not gone out by then is dropped: the next frame replaces it.
inline constexpr int kColorReportTimeoutMs = 100;
// Lights 0..6 go in the first report of each colour, 7..12 in the second.
inline constexpr size_t kHeadsetFirstHalfLights = 7;
// The headset's step intervals by speed level (effect passes per step).
inline constexpr std::array<int, 5> kHeadsetStepIntervals{28, 23, 18, 13, 7};
// The shortest time between two effect passes.
inline constexpr std::chrono::milliseconds kHeadsetPassTime{2};
inline constexpr int kHeadsetResyncDelayMs = 500;

using HeadsetLightRecord = std::array<uint8_t, kHeadsetLightRecordSize>;
using HeadsetColorReport = std::array<uint8_t, kHeadsetColorReportSize>;

// The (target, selector) pairs of the twelve colour reports, in the order they are sent.
const std::array<std::pair<uint8_t, uint8_t>, kHeadsetColorReportCount>& HeadsetReportOrder();

// The twelve reports for the lights' colours: `planes` holds red, green and blue of each light,
// already scaled by brightness; values above kHeadsetColorLimit are sent as the limit. One buffer
// is reused from report to report, so byte 10 of a report for lights 7..12 keeps light 6 of the
// same colour. Pure.
std::array<HeadsetColorReport, kHeadsetColorReportCount> BuildHeadsetColorReports(
    const std::array<std::array<uint8_t, kHeadsetLightCount>, 3>& planes);

// What the interface layer gives the headset; each may be empty.
struct HeadsetHooks {
  // The voice and voice-changer panels of the page ("Voice6533ControlItem",
  // "MagicControlItem"); either may be null.
  std::function<VoicePanelView*()> voicePanel{};
  std::function<MagicPanelView*()> magicPanel{};
  // The profile could not be saved to `path`: a kStore* code.
  std::function<void(const std::string& path, int code)> saveFailed{};
};

class CKestravaHS6533Device : public CKestravaUSBDevice {
 public:
  // `audio`: the headset's audio configuration library (not owned, must outlive the object);
  // null: no audio functions, and no library call is made.
  explicit CKestravaHS6533Device(HidBackend* backend = nullptr,
                                 AudioConfigLibrary* audio = nullptr);
  ~CKestravaHS6533Device() override;

  const char* ClassName() const override { return "KestravaHS6533Device"; }

  void SetHooks(HeadsetHooks hooks) { Hooks = std::move(hooks); }

  // Device operations (see the base for slots).
  // The base's light binding; with the "hs6533_device_key_light" container: the profile and
  // lighting panels and the audio panels; then the audio initialisation.
  void BindPage() override;
  int ApplyLightSettings() override;
  // Profile, the audio state, Refresh, then the effect thread (restarted).
  void ReadAll() override;
  // The settings read, then kMsgActiveProfile with the active slot.
  void Resync() override;
  void ReadPowerStatus() override;
  void Refresh() override;
  // The light record of HeadsetLightRecord to `slot` (byte 1 as the effect code, byte 3 as 4
  // minus the level): begin, write at slot × 64, end.
  int WriteSettings(int slot, uint8_t firstByte) override;
  void LoadProfileData() override;
  void SetLightPanelValues(int a, int b, int c, int d) override;
  // Nothing while another program drives the lights; else the effects brought up to now and
  // the twelve colour reports.
  TransactionResult SendColorFrame() override;
  void ResetKeyIntensity() override;
  // The voice and voice-changer panels need the page's height: the headset's picture steps
  // aside while either is shown.
  void ShowFunctionPage(int type) override;
  bool EffectIsStill() const override;
  bool ReportsPower() const override { return true; }

  int SendSettingsBlock() override { return WriteSettings(GetHeadsetLightRecord()[0], 0); }
  int LightLayoutType() const override { return kLightLayoutHeadset; }

  // The settings read: the active slot, its record into HeadsetLightRecord; the slot.
  int ReadSlotSettings();
  HeadsetLightRecord GetHeadsetLightRecord() const;
  void SetHeadsetLightRecord(const HeadsetLightRecord& record);

  // The notification channel on the headset's second interface (cable only): opened on `path`
  // with its reader started; false when it could not be opened. Close stops the reader first.
  bool OpenNotification(const std::string& path);
  void CloseNotification();

  // The audio side; null without a library.
  HeadsetAudio* Audio() { return AudioSide.get(); }
  CHs6533Profiledata& GetProfile() { return Profile; }
  const std::array<uint8_t, kPowerStatusSize>& GetPowerStatus() const { return PowerStatus; }
  std::string DataFolder() const { return KindDataFolder(); }

 protected:
  const char* DefaultKindName() const override { return "HD"; }
  CBasicProfiledata* ProfileData() override { return &Profile; }
  void TakeProfileDocument() override;
  void ProfileSaveFailed(const std::string& path, int code) override {
    if (Hooks.saveFailed) Hooks.saveFailed(path, code);
  }
  void HandleNotification(NotifyChannel channel, uint16_t code) override;
  // One effect pass: counts passes and steps the light mode when the speed level's interval is
  // reached (user sequences on every pass), then draws the area lights.
  void EffectPass(SteadyTime now) override;
  TransactionResult StreamFrame(const uint8_t* data, size_t n) override;
  const char* EffectExitTrace() const override { return "MS灯光线程设定退出"; }
  const char* NotifyExitTrace() const override { return "MS设备同步线程设定退出"; }

  // The headset's own steps; require EffectLock.
  void HeadsetWave();
  void HeadsetRing();
  void HeadsetPairRing();
  // A ring with nothing in it gets one spot, so that the ring modes show a light going round.
  void SeedRing(size_t length);

  CHs6533Profiledata Profile;
  std::unique_ptr<HeadsetAudio> AudioSide;
  HeadsetHooks Hooks;
  std::vector<int> LightModeList;
  std::array<uint8_t, kPowerStatusSize> PowerStatus{};
  bool NotifyOpen = false;

  // Guarded by EffectLock.
  HeadsetLightRecord Record{};
  int PassCount = 0;
  SteadyTime LastHeadsetPass{};
  bool RingHalfStep = false;
  KeyboardEffectState UserEngine;
};

}  // namespace qv
