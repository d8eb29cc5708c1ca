// The headset's page, profile, light record, power status, notifications and audio side.
#include "devices/hs6533_device.h"

#include <algorithm>

#include "headset/headset_audio.h"
#include "platform/trace.h"
#include "profiles/data_folders.h"
#include "transport/notification_code.h"

namespace qv {

namespace {

// Whether the page has this container decides if the profile, lighting and audio panels get bound.
constexpr char kLightContainer[] = "hs6533_device_key_light";
// Speed is kept as level 0..4 in memory but as 4 minus the level on the wire, so wire 1 and level
// 3 map to each other in both directions.
constexpr uint8_t kMaxSpeedLevel = 4;

}  // namespace

CKestravaHS6533Device::CKestravaHS6533Device(HidBackend* backend, AudioConfigLibrary* audio)
    : CKestravaUSBDevice(backend) {
  TypeCode = kTypeHeadset;
  // The audio side's save callback captures this; AudioSide is a member, so it cannot outlive the
  // device.
  if (audio) AudioSide = std::make_unique<HeadsetAudio>(*audio, Profile, [this] { SaveProfile(); });
}

CKestravaHS6533Device::~CKestravaHS6533Device() {
  // Workers call into this class; none may outlive it.
  StopWorkers();
}

// ---- page and reading everything ------------------------------------------------------------

void CKestravaHS6533Device::BindPage() {
  CKestravaUSBDevice::BindPage();
  // FindControl gives a negative index when the control is absent.
  if (PageView && PageView->FindControl(kLightContainer) >= 0) {
    BindProfilePanel();
    LoadProfileData();
    VoicePanelView* voice = Hooks.voicePanel ? Hooks.voicePanel() : nullptr;
    MagicPanelView* magic = Hooks.magicPanel ? Hooks.magicPanel() : nullptr;
    if (voice) voice->SetTypeCode(static_cast<int>(TypeCode));
    if (magic) magic->SetTypeCode(static_cast<int>(TypeCode));
    if (AudioSide) AudioSide->SetPanels(voice, magic);
  }
  // Audio initialisation runs even when the page lacks the light container.
  if (AudioSide) AudioSide->Initialise();
}

void CKestravaHS6533Device::ReadAll() {
  // The headset sends its notifications on the interface that carries its commands; a
  // headset plugged in again comes on a new path.
  if (Link.Open) {
    const std::string path = Link.Wired.Path();
    // A replugged headset shows up on a new path, so a channel still open on the old path is
    // closed and reopened on the new one.
    if (NotifyOpen && NotifyLink.Wired.Path() != path) CloseNotification();
    if (!NotifyOpen && !path.empty()) OpenNotification(path);
  }
  // The profile and the audio state are read before Refresh shows them, and the effect thread is
  // restarted last so it starts from the fresh settings.
  ReloadProfile();
  if (AudioSide) AudioSide->ReadState();
  Refresh();
  StopEffectThread();
  StartEffectThread();
}

void CKestravaHS6533Device::TakeProfileDocument() {
  ApplyLightSettings();
  if (AudioSide) AudioSide->TakeProfile();
}

void CKestravaHS6533Device::Refresh() {
  LoadProfileData();
  if (LightPanelView* panel = PageView ? PageView->LightPanel() : nullptr) {
    panel->ShowRecord(GetLightSettings());
  }
  SetLightPanelColor(0, 0, PageColorOf(PackLightColor(SettingsColor(), 255)));
  if (AudioSide) AudioSide->FillPanels();
}

void CKestravaHS6533Device::LoadProfileData() {
  LoadLightEffects(LightModeList);
}

// ---- lighting -------------------------------------------------------------------------------

int CKestravaHS6533Device::ApplyLightSettings() {
  const auto bytes = Profile.LightInfo().Bytes();
  LightSettingsRecord settings = GetLightSettings();
  // The mode change is checked before the profile bytes overwrite the settings.
  const bool modeChanged = settings[kLightMode] != bytes[kLightMode];
  std::copy(bytes.begin(), bytes.end(), settings.begin());
  SetLightSettings(settings);
  std::vector<LightEffectStep> steps;
  if (const UserEffect* user = Effects.UserEffectAt(bytes[kLightMode])) {
    // The user sequence file is read before EffectLock is taken, so effect passes are not held up
    // by file access.
    steps = LoadUserEffectSteps(DataFolder(), *user);
  }
  {
    std::lock_guard<std::recursive_mutex> hold(EffectLock);
    // Key intensities are cleared only when the mode differs from the one in force.
    if (modeChanged) ClearIntensity();
    Record[1] = bytes[kLightMode];
    Record[2] = bytes[kLightBrightness];
    Record[3] = bytes[kLightSpeed];
    Record[5] = bytes[kLightMultiColor];
    Record[6] = bytes[kLightRed];
    Record[7] = bytes[kLightGreen];
    Record[8] = bytes[kLightBlue];
    // Phase and pass count restart so the new mode begins at its first step.
    EffectPhase = 0;
    PassCount = 0;
    SetAreaLightList(UserEngine, Profile.LightList());
    SetUserSteps(UserEngine, std::move(steps));
  }
  EffectDemandChanged();
  return 1;
}

void CKestravaHS6533Device::SetLightPanelValues(int a, int b, int c, int d) {
  CKestravaUSBDevice::SetLightPanelValues(a, b, c, d);
  // The base updates the settings record; the result is then stored in the profile so a later save
  // keeps it.
  Profile.SetLightInfo(qv::LightSettings::FromBytes(GetLightSettings()));
}

HeadsetLightRecord CKestravaHS6533Device::GetHeadsetLightRecord() const {
  std::lock_guard<std::recursive_mutex> hold(EffectLock);
  return Record;
}

void CKestravaHS6533Device::SetHeadsetLightRecord(const HeadsetLightRecord& record) {
  {
    std::lock_guard<std::recursive_mutex> hold(EffectLock);
    Record = record;
    // The pass count restarts so the new record waits a full step interval.
    PassCount = 0;
  }
  EffectDemandChanged();
}

// ---- the headset's memory -------------------------------------------------------------------

int CKestravaHS6533Device::ReadSlotSettings() {
  // Clearing Busy lets effect passes, which skip while it is set, go on.
  Link.Busy = false;
  HeadsetLightRecord record = GetHeadsetLightRecord();
  // Without an open link, the slot already in the record is kept.
  uint8_t slot = record[0];
  std::array<uint8_t, kHeadsetSlotReadSize> read{};
  if (Link.Open) {
    uint8_t active = 0;
    // Byte 0 of settings memory holds the active slot. Its record is then read at slot × 25, so
    // slot 2 starts at 50.
    TransactionResult result = Link.ReadSettings(0, &active, 1);
    if (result == kResultSuccess) {
      slot = active;
      result = Link.ReadSettings(static_cast<uint16_t>(slot * kHeadsetSlotReadStride), read.data(),
                                 read.size());
    }
    if (result != kResultSuccess) {
      // The record in force stays: a failed read must not show an empty record as the
      // headset's.
      Trace("headset: settings read failed: %d\n", result);
      // On a failed read the slot known so far is returned and the record stays untouched.
      return slot;
    }
  }
  record[0] = slot;
  // Only bytes 1..20 of the 26 read are used; byte 0 holds the slot.
  std::copy(read.begin() + 1, read.begin() + kHeadsetLightRecordSize, record.begin() + 1);
  const auto at = std::find(LightModeList.begin(), LightModeList.end(), record[1]);
  // An effect code missing from the list stays as the raw code.
  if (at != LightModeList.end()) record[1] = static_cast<uint8_t>(at - LightModeList.begin());
  record[3] = static_cast<uint8_t>(kMaxSpeedLevel - record[3]);
  SetHeadsetLightRecord(record);
  return slot;
}

void CKestravaHS6533Device::Resync() {
  const int slot = ReadSlotSettings();
  SendToMainWindow(kMsgActiveProfile, static_cast<uintptr_t>(slot), 0);
}

int CKestravaHS6533Device::WriteSettings(int slot, uint8_t firstByte) {
  (void)firstByte;
  // This keeps slot × 64 within uint16_t. The largest slot allowed is 1023, at offset 65472.
  if (slot < 0 || slot > UINT16_MAX / kHeadsetSlotWriteStride) return kResultNoAnswer;
  HeadsetLightRecord wire = GetHeadsetLightRecord();
  // A position past the list is sent unchanged.
  if (wire[1] < LightModeList.size()) wire[1] = static_cast<uint8_t>(LightModeList[wire[1]]);
  wire[3] = static_cast<uint8_t>(kMaxSpeedLevel - wire[3]);
  if (!Link.Open) return kResultNoAnswer;
  // Bracketed runs the write between the begin and end commands.
  const TransactionResult result = Bracketed(Link, [&] {
    return Link.WriteSettings(static_cast<uint16_t>(slot * kHeadsetSlotWriteStride), wire.data(),
                              wire.size());
  });
  if (result != kResultSuccess) Trace("headset: light record write failed: %d\n", result);
  return result;
}

// ---- power and notifications ----------------------------------------------------------------

void CKestravaHS6533Device::ReadPowerStatus() {
  if (!Link.Open) return;
  std::array<uint8_t, kPowerStatusSize> status{};
  const TransactionResult result = Link.ReadStatus(0, status.data(), status.size());
  if (result != kResultSuccess) {
    Trace("headset: power status read failed: %d\n", result);
    return;
  }
  // The wireless byte is set from what the host knows, not from the headset's report.
  status[kPowerWirelessByte] = Wireless ? 1 : 0;
  PowerStatus = status;
  if (PowerControl) PowerControl->ShowPowerReport(status.data(), status.size());
  SendToMainWindow(kMsgPowerStatus, status[kPowerStatusByte], 0);
}

bool CKestravaHS6533Device::OpenNotification(const std::string& path) {
  // A second open while one is already open does nothing and reports success.
  if (NotifyOpen) return true;
  {
    std::lock_guard<std::mutex> hold(NotifyLink.TransferLock);
    // The handle is opened under TransferLock so no transfer sees a half-opened link.
    NotifyOpen = NotifyLink.Wired.Open(path, true, true, true, false);
  }
  if (!NotifyOpen) return false;
  StartNotificationThread(NotifyChannel::kWired);
  return true;
}

void CKestravaHS6533Device::CloseNotification() {
  if (!NotifyOpen) return;
  // The reader is stopped before the handle closes so it never reads from a closed handle.
  StopNotificationThread(NotifyChannel::kWired);
  std::lock_guard<std::mutex> hold(NotifyLink.TransferLock);
  NotifyLink.Wired.Close();
  NotifyOpen = false;
}

void CKestravaHS6533Device::HandleNotification(NotifyChannel channel, uint16_t code) {
  (void)channel;
  TraceText("接收到自动添加设备的同步信息要求  TEST");
  // Every code is traced, but only kNotifyReread leads to any action.
  if (code != kNotifyReread) return;
  TraceText("接收到自动添加设备的同步信息要求");
  // The resync goes through the list entry's timer with a 500 ms delay rather than running on the
  // notification thread.
  if (ListEntry) ListEntry->StartDeviceTimer(kEntryTimerResync, kHeadsetResyncDelayMs);
}

void CKestravaHS6533Device::ShowFunctionPage(int type) {
  CKestravaUSBDevice::ShowFunctionPage(type);
  if (!PageView) return;
  const int picture = PageView->FindControl("hs6533_device_key_light_box");
  // The headset picture is hidden for page types 6 and 7 and shown for all others.
  if (picture >= 0) PageView->ShowControl(picture, type != 6 && type != 7);
}

}  // namespace qv
