// The mousepad's page, profile, settings record and notifications.
#include "devices/mousepad_device.h"

#include <algorithm>

#include "devices/keyboard_settings_record.h"
#include "platform/trace.h"
#include "profiles/data_folders.h"
#include "transport/notification_code.h"

namespace qv {

namespace {

constexpr uint8_t kMaxLevel = 4;

}  // namespace

PadSettingsRecord DecodePadRecord(const uint8_t* device, const std::vector<int>& modeList) {
  PadSettingsRecord r{};
  std::copy(device, device + kPadRecordSize, r.begin());
  r[kPadMode] = LightModePosition(modeList, r[kPadMode]);
  // A byte above 4 would give a level past the interval table (4 − 5 wraps to 255).
  r[kPadSpeed] = static_cast<uint8_t>(kMaxLevel - std::min(r[kPadSpeed], kMaxLevel));
  return r;
}

PadSettingsRecord EncodePadRecord(const PadSettingsRecord& record,
                                  const std::vector<int>& modeList) {
  PadSettingsRecord r = record;
  r[kPadMode] = LightModeCode(modeList, r[kPadMode]);
  r[kPadSpeed] = static_cast<uint8_t>(kMaxLevel - std::min(r[kPadSpeed], kMaxLevel));
  return r;
}

void CopyLightIntoPadRecord(const LightSettingsRecord& light, PadSettingsRecord* record) {
  PadSettingsRecord& r = *record;
  r[kPadMode] = light[kLightMode];
  r[kPadBrightness] = light[kLightBrightness];
  r[kPadSpeed] = light[kLightSpeed];
  r[kPadMultiColor] = light[kLightMultiColor];
  r[kPadRed] = light[kLightRed];
  r[kPadGreen] = light[kLightGreen];
  r[kPadBlue] = light[kLightBlue];
}

CKestravaMousePadDevice::CKestravaMousePadDevice(HidBackend* backend)
    : CKestravaUSBDevice(backend) {
  TypeCode = kTypeMousePad;
}

CKestravaMousePadDevice::~CKestravaMousePadDevice() {
  // Workers call into this class; none may outlive it.
  StopWorkers();
}

// ---- page, reading everything ---------------------------------------------------------------

void CKestravaMousePadDevice::BindPage() {
  CKestravaUSBDevice::BindPage();
  BindProfilePanel();
  LoadProfileData();
}

void CKestravaMousePadDevice::ReadAll() {
  ConnectionRead();
  ReloadProfile();
  Refresh();
  StartEffectThread();
}

void CKestravaMousePadDevice::Resync() {
  const TransactionResult result = ReadSettingsArea();
  // A failed read has no slot to tell of: the window is not given a stale one as news.
  if (result != kResultSuccess) return;
  TakeRecordIntoProfile();
  Refresh();
  SendToMainWindow(kMsgActiveProfile, ActiveSlot, 0);
}

void CKestravaMousePadDevice::TakeRecordIntoProfile() {
  // The pad asks to be read again after its user changed its effect or speed on the pad itself:
  // the profile takes them, so that the panel shows them and the next change made in the window
  // (which starts from the profile) does not bring the old effect back. The pad's buttons change
  // nothing else, so the colour, brightness and multi-colour stay the user's own.
  qv::LightSettings info = Profile.LightInfo();
  const LightSettingsRecord shown = GetLightSettings();
  qv::LightSettings taken = info;
  taken.selectItem = shown[kLightMode];
  taken.speed = shown[kLightSpeed];
  if (taken == info) return;
  Profile.SetLightInfo(taken);
  SaveProfile();
}

TransactionResult CKestravaMousePadDevice::ConnectionRead() {
  OwnBytesKnown = false;
  if (!Link.Open) return kResultNoAnswer;
  const TransactionResult result =
      Bracketed(Link, [&] { return Link.ReadDeviceInfo(DeviceInfo.data(), DeviceInfo.size()); });
  if (result != kResultSuccess) Trace("mousepad: connection read failed: %d\n", result);
  return result;
}

TransactionResult CKestravaMousePadDevice::ReadActiveRecord(
    uint8_t* slot, std::array<uint8_t, kPadReadSize>* raw) {
  if (!Link.Open) return kResultNoAnswer;
  TransactionResult result = Link.ReadSettings(0, slot, 1);
  if (result != kResultSuccess) {
    Trace("mousepad: active slot read failed: %d\n", result);
    return result;
  }
  result =
      Link.ReadSettings(static_cast<uint16_t>(kPadReadStride * *slot), raw->data(), raw->size());
  if (result != kResultSuccess) {
    Trace("mousepad: settings read of slot %u failed: %d\n", unsigned{*slot}, result);
  }
  return result;
}

TransactionResult CKestravaMousePadDevice::ReadSettingsArea() {
  {
    std::lock_guard<std::recursive_mutex> hold(EffectLock);
    PreviousRecord = Record;
  }
  uint8_t slot = 0;
  std::array<uint8_t, kPadReadSize> raw{};
  const TransactionResult result = ReadActiveRecord(&slot, &raw);
  if (result != kResultSuccess) return result;
  ActiveSlot = slot;
  OwnBytesKnown = true;
  {
    std::lock_guard<std::recursive_mutex> hold(EffectLock);
    const uint8_t before = Record[kPadMode];
    Record = DecodePadRecord(raw.data(), LightModeList);
    if (Record[kPadMode] != before) {
      // The new mode starts from its beginning.
      EffectPhase = 0;
      PassCount = 0;
      ResetEffectState(Sequence, Record[kPadMode]);
    }
    StepDue = true;
    TakeRecordIntoLightSettings();
  }
  EffectDemandChanged();
  return kResultSuccess;
}

void CKestravaMousePadDevice::TakeRecordIntoLightSettings() {
  // The preview runs the effect the pad runs, at its speed, in the profile's colours.
  LightSettings[kLightMode] = Record[kPadMode];
  LightSettings[kLightSpeed] = Record[kPadSpeed];
}

int CKestravaMousePadDevice::WriteSettings(int slot, uint8_t firstByte) {
  (void)firstByte;
  if (!Link.Open) return kResultNoAnswer;
  // The command's base offset has 16 bits: a slot past them would wrap onto another's record.
  if (slot < 0 || kPadWriteStride * static_cast<size_t>(slot) + kPadRecordSize > 0xFFFF) {
    return kResultWriteFailed;
  }
  if (!OwnBytesKnown) {
    // Zeros in their place would overwrite what the pad keeps there: fetch them first, and
    // write nothing rather than guesses.
    uint8_t active = 0;
    std::array<uint8_t, kPadReadSize> raw{};
    const TransactionResult read = ReadActiveRecord(&active, &raw);
    if (read != kResultSuccess) return read;
    std::lock_guard<std::recursive_mutex> hold(EffectLock);
    Record[kPadSlot] = raw[kPadSlot];
    Record[4] = raw[4];
    std::copy(raw.begin() + 9, raw.begin() + kPadRecordSize, Record.begin() + 9);
    OwnBytesKnown = true;
  }
  PadSettingsRecord record;
  {
    std::lock_guard<std::recursive_mutex> hold(EffectLock);
    record = EncodePadRecord(Record, LightModeList);
  }
  const TransactionResult result = Bracketed(Link, [&] {
    return Link.WriteSettings(static_cast<uint16_t>(kPadWriteStride * static_cast<size_t>(slot)),
                              record.data(), record.size());
  });
  if (result != kResultSuccess) Trace("mousepad: settings write failed: %d\n", result);
  return result;
}

PadSettingsRecord CKestravaMousePadDevice::GetSettingsRecord() const {
  std::lock_guard<std::recursive_mutex> hold(EffectLock);
  return Record;
}

PadSettingsRecord CKestravaMousePadDevice::GetPreviousRecord() const {
  std::lock_guard<std::recursive_mutex> hold(EffectLock);
  return PreviousRecord;
}

// ---- profile and lighting panel -------------------------------------------------------------

void CKestravaMousePadDevice::SetDefaultDataIndex(uint32_t index) {
  CKestravaUSBDevice::SetDefaultDataIndex(index);
  Profile.SetDeviceEntryIndex(0);
}

int CKestravaMousePadDevice::ApplyLightSettings() {
  LightSettingsRecord light = Profile.LightInfo().Bytes();
  // An effect index past the list (a hand-edited profile) shows the first effect.
  if (const size_t n = Effects.Size(); n > 0 && light[kLightMode] >= n) light[kLightMode] = 0;
  bool modeChanged = false;
  {
    std::lock_guard<std::recursive_mutex> hold(EffectLock);
    modeChanged = LightSettings[kLightMode] != light[kLightMode];
    LightSettings = light;
    CopyLightIntoPadRecord(light, &Record);
    EffectPhase = 0;
    PassCount = 0;
    StepDue = true;
    if (modeChanged) ResetEffectState(Sequence, light[kLightMode]);
  }
  LoadEffectData();
  EffectDemandChanged();
  return 1;
}

void CKestravaMousePadDevice::LoadEffectData() {
  std::vector<LightListEntry> area = Profile.LightList();
  const UserEffect* user = Effects.UserEffectAt(GetLightSettings()[kLightMode]);
  std::vector<LightEffectStep> steps =
      user ? LoadUserEffectSteps(DataFolder(), *user) : std::vector<LightEffectStep>{};
  std::lock_guard<std::recursive_mutex> hold(EffectLock);
  SetAreaLightList(Sequence, std::move(area));
  SetUserSteps(Sequence, std::move(steps));
}

void CKestravaMousePadDevice::Refresh() {
  LoadProfileData();
  const LightSettingsRecord s = GetLightSettings();
  SetLightPanelValues(s[kLightMode], s[kLightBrightness], s[kLightSpeed], s[kLightDirection]);
  SetLightPanelColor(0, 0, PageColorOf(PackLightColor(SettingsColor(), 255)));
  if (LightPanelView* panel = PageView ? PageView->LightPanel() : nullptr) {
    panel->ShowRecord(Profile.LightInfo().Bytes());
  }
}

void CKestravaMousePadDevice::LoadProfileData() {
  LoadLightEffects(LightModeList);
}

// ---- notifications --------------------------------------------------------------------------

void CKestravaMousePadDevice::HandleNotification(NotifyChannel channel, uint16_t code) {
  // The pad has one notification: read me again. It carries no power report and no slot.
  if (channel != NotifyChannel::kWired || code != kNotifyReread) return;
  TraceText("接收到自动添加设备的同步信息要求");
  PostToInterface([this] {
    if (Hooks.scheduleResync) {
      Hooks.scheduleResync();
    } else {
      Resync();
    }
  });
}

}  // namespace qv
