/*
 * Implements the base device object. It turns page control names into key and light indices and
 * binds them, keeps the light colours and light record under EffectLock, steps the host-side
 * effects in 1 ms passes, packs the colours into frames for the link and draws the on-screen
 * preview. Changes to the mode, channel, effect or preview go through EffectDemandChanged, which
 * pokes the effect and frame threads and the list entry's poll. The frame thread's SendColorFrame
 * advances the effects and sends the colours. The interface thread's RefreshLightPreview copies
 * them under the lock and paints the lights that changed. Profile operations call LoadProfileFile
 * first to set the paths, then read a device entry and hand it to TakeProfileDocument.
 */
#include "devices/usb_device.h"

#include <algorithm>
#include <cctype>
#include <thread>

#include "devices/device_profile_support.h"
#include "platform/trace.h"
#include "profiles/basic_profiledata.h"
#include "profiles/data_folders.h"
#include "profiles/json_file_store.h"

namespace qv {

// Example: "Key_12" with prefix "key_" splits at index 3, "Key_" matches without regard to case,
// and *index is 12. "my_key_5" splits at its last underscore, so the head "my_key_" is 7
// characters against 4 and the result is false. "key_x" is true with 0.
bool ParseIndexedName(std::string_view name, std::string_view prefix, unsigned* index) {
  const size_t cut = name.rfind('_');
  if (cut == std::string_view::npos) return false;
  const std::string_view head = name.substr(0, cut + 1);
  // The sizes are checked first so that the loop below never reads past the end of prefix.
  if (head.size() != prefix.size()) return false;
  for (size_t i = 0; i < head.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(head[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  // Saturate: a long digit run must not overflow; it only has to compare as too large.
  unsigned value = 0;
  for (char ch : name.substr(cut + 1)) {
    // Reading stops at the first non-digit, so "light_7a" gives 7.
    if (ch < '0' || ch > '9') break;
    // Once the value is above 100000000 it stays fixed. The largest value it can reach is
    // 100000000 * 10 + 9, which still fits in 32 bits. Any caller checking it against a vector
    // size then sees it as out of range.
    value = value > 100000000u ? value : value * 10 + static_cast<unsigned>(ch - '0');
  }
  *index = value;
  return true;
}

// Each type maps to a device page and a key page, and kSame leaves that switch alone. Only type 4
// depends on the device: a keyboard or mouse gets {3, unchanged}, and anything else gets {0, 2}.
// Unlisted types give {0, 0}.
FunctionPageChoice ChooseFunctionPages(int type, uint32_t typeCode) {
  constexpr int kSame = FunctionPageChoice::kUnchanged;
  switch (type) {
    case 2:
    case 6:
      return {0, 1};
    case 3:
    case 8:
      return {1, kSame};
    case 4:
      if (typeCode == kTypeKeyboard || typeCode == kTypeMouse) return {3, kSame};
      return {0, 2};
    case 7:
      return {0, 2};
    case 5:
      return {2, kSame};
    default:
      return {0, 0};
  }
}

// Only the first button item is looked at. If it has no usages the result is 0, even when a later
// button item has some.
uint16_t NotificationCodeOf(const std::vector<HidInputItem>& items) {
  for (const HidInputItem& item : items) {
    if (!item.isButton) continue;
    return item.usages.empty() ? 0 : item.usages.front();
  }
  return 0;
}

// Sleep defaults to a real sleep, which SetSleeper can replace. Both position maps start as
// kNoPosition, so any position nothing sets reads as absent.
CKestravaUSBDevice::CKestravaUSBDevice(HidBackend* backend)
    : Link(backend),
      NotifyLink(backend),
      Sleep([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }) {
  KeyPositionMap.fill(kNoPosition);
  LedMap.fill(kNoPosition);
}

// The workers are stopped before the links are closed, because they use those links.
CKestravaUSBDevice::~CKestravaUSBDevice() {
  StopWorkers();
  Link.Wired.Close();
  Link.Receiver.Close();
  NotifyLink.Wired.Close();
  NotifyLink.Receiver.Close();
}

void CKestravaUSBDevice::SetPageLayout(std::string layout) {
  PageLayout = std::move(layout);
}

// Every key binding is reset to -1, so BindPage must run again after the count changes.
void CKestravaUSBDevice::SetKeyCount(uint32_t count) {
  KeyCount = count;
  KeyButtons.assign(count, -1);
}

// Taken under EffectLock because the effect and frame threads read LightColors. All colours
// restart at 0 and all bindings at -1.
void CKestravaUSBDevice::SetLightCount(uint32_t count) {
  std::lock_guard<std::recursive_mutex> hold(EffectLock);
  LightCount = count;
  LightControls.assign(count, -1);
  LightColors.assign(count, 0);
}

void CKestravaUSBDevice::SetInterface(const SupportedInterface& row) {
  Interface = row;
  TypeCode = row.TypeCode;
  Role = row.Role;
}

// An out-of-range key answers -1, the same as an unbound one.
int CKestravaUSBDevice::KeyButton(uint32_t key) const {
  return key < KeyButtons.size() ? KeyButtons[key] : -1;
}

int CKestravaUSBDevice::LightControl(uint32_t light) const {
  return light < LightControls.size() ? LightControls[light] : -1;
}

LightSettingsRecord CKestravaUSBDevice::GetLightSettings() const {
  std::lock_guard<std::recursive_mutex> hold(EffectLock);
  return LightSettings;
}

void CKestravaUSBDevice::SetLightSettings(const LightSettingsRecord& settings) {
  {
    std::lock_guard<std::recursive_mutex> hold(EffectLock);
    LightSettings = settings;
  }
  // The mode decides whether frames are streamed, and any change may give a still effect
  // other colours.
  EffectDemandChanged();
}

qv::LightSettings CKestravaUSBDevice::GetLightRecord() const {
  // The profile's record where the kind has a profile; the base keeps its own copy.
  if (const CBasicProfiledata* profile = ProfileData()) {
    return const_cast<CBasicProfiledata*>(profile)->LightInfo();
  }
  return qv::LightSettings::FromBytes(GetLightSettings());
}

// When a profile exists, only the profile record changes. LightSettings is left alone and
// EffectDemandChanged is not called on this path.
void CKestravaUSBDevice::SetLightRecord(const qv::LightSettings& record) {
  if (CBasicProfiledata* profile = ProfileData()) {
    profile->SetLightInfo(record);
    return;
  }
  SetLightSettings(record.Bytes());
}

TransactionResult CKestravaUSBDevice::SetHostLightControl(bool flag) {
  HostLightControl = flag;
  // The flag is stored in every case. Nothing is sent, and kResultNoAnswer is returned, when the
  // flag is cleared or the device is not a keyboard.
  if (!flag || TypeCode != kTypeKeyboard) return kResultNoAnswer;
  const TransactionResult result = Link.HostLighting();
  if (result != kResultSuccess) Trace("HostLighting failed: %d\n", result);
  return result;
}

// A control's number is its position in KeyButtonControls. One control may be bound as a key and
// as a light, through its name and its userData. When two controls name the same index, the later
// one wins. Bound lights start out shown white at full brightness.
void CKestravaUSBDevice::BindPage() {
  if (PageLayout.empty()) {
    SetKeyCount(0);
    SetLightCount(0);
    return;
  }
  // Without a page view the existing bindings are kept as they are.
  if (!PageView) return;
  const std::vector<PageControl> controls = PageView->KeyButtonControls();
  auto bindLight = [this](std::string_view name, int control) {
    unsigned n = 0;
    if (!ParseIndexedName(name, "light_", &n) || n >= LightControls.size()) return;
    LightControls[n] = control;
    PageView->ShowLight(control, 0xFFFFFF, 255);
  };
  for (size_t i = 0; i < controls.size(); ++i) {
    const int control = static_cast<int>(i);
    unsigned n = 0;
    if (ParseIndexedName(controls[i].name, "key_", &n) && n < KeyButtons.size()) {
      KeyButtons[n] = control;
    }
    bindLight(controls[i].name, control);
    bindLight(controls[i].userData, control);
  }
}

int CKestravaUSBDevice::ApplyLightSettings() {
  return 0;
}

// ShownColors is updated only when some control actually showed the entry. A light whose controls
// are all hidden therefore still differs from its colour and is tried again on the next refresh.
bool CKestravaUSBDevice::ShowLightOnPage(size_t light, uint32_t entry) {
  if (!PageView) return false;
  bool shown = false;
  auto show = [&](int control) {
    if (control < 0 || !PageView->IsControlVisible(control)) return;
    PageView->ShowLight(control, PageColorOf(entry), LightBrightness(entry));
    shown = true;
  };
  show(LightControl(static_cast<uint32_t>(light)));
  if (light < LightMirrors.size()) {
    for (const int control : LightMirrors[light]) show(control);
  }
  if (shown && light < ShownColors.size()) ShownColors[light] = entry;
  return shown;
}

void CKestravaUSBDevice::SetPreviewShown(bool shown) {
  // exchange returns the old value, so setting the same state twice does nothing.
  if (PreviewShown.exchange(shown) == shown) return;
  // A control may have been changed while hidden (BindPage, a new page): show everything anew.
  if (shown) std::fill(ShownColors.begin(), ShownColors.end(), kNotShown);
  EffectDemandChanged();
}

bool CKestravaUSBDevice::RefreshLightPreview(SteadyTime now) {
  if (!PreviewShown || !PageView) return false;
  // A zero LastPreview lets the first call through without waiting. After that, calls within 33 ms
  // of the last drawn preview return false.
  if (LastPreview != SteadyTime{} && now - LastPreview < kPreviewPeriod) return false;
  LastPreview = now;
  // The stale flag is cleared before the copy. A colour set during or after the copy raises it
  // again and is picked up next time.
  PreviewStaleFlag = false;
  std::vector<uint32_t>& colors = PreviewColors;
  {
    std::lock_guard<std::recursive_mutex> hold(EffectLock);
    // Only the copy is made under the lock; the painting below runs without it.
    colors.assign(LightColors.begin(), LightColors.end());
  }
  // When the light count has changed, every light is treated as not shown. kNotShown is wider than
  // any 32-bit entry, so it never equals a colour.
  if (ShownColors.size() != colors.size()) ShownColors.assign(colors.size(), kNotShown);
  bool changed = false;
  for (size_t i = 0; i < colors.size(); ++i) {
    if (ShownColors[i] == colors[i]) continue;
    if (ShowLightOnPage(i, colors[i])) changed = true;
  }
  return changed;
}

bool CKestravaUSBDevice::IsHostDriven() const {
  return !Wireless;
}

EffectDemand CKestravaUSBDevice::GetEffectDemand() const {
  if (!Link.Open) return EffectDemand::kNone;
  if (IsHostDriven()) return EffectDemand::kStream;
  return PreviewShown ? EffectDemand::kPreview : EffectDemand::kNone;
}

void CKestravaUSBDevice::SetDirectColors(bool on, bool restore) {
  if (Direct.exchange(on) == on) return;
  if (on) {
    DirectColorsStarted();
  } else {
    DirectColorsEnded(restore);
  }
  EffectDemandChanged();
}

// Example: LastEffectPass at T and now at T+5.4 ms gives 5 passes at T+1 through T+5.
// LastEffectPass ends at T+5 and the 0.4 ms remainder carries over. At T+200 ms the gap exceeds
// 64, so passes restart at now-64 ms and the last one falls exactly on now. The first call always
// takes this reset path, because LastEffectPass is zero.
void CKestravaUSBDevice::AdvanceEffects(SteadyTime now) {
  // Direct colours are the other program's; no effect may paint over them.
  if (Direct) return;
  // The lock is recursive, so SendColorFrame can call this while already holding it.
  std::lock_guard<std::recursive_mutex> hold(EffectLock);
  constexpr auto kPass = std::chrono::milliseconds(1);
  if (now < LastEffectPass + kPass) return;
  auto passes = (now - LastEffectPass) / kPass;
  if (LastEffectPass == SteadyTime{} || passes > kMaxEffectCatchUp) {
    // The first pass, or after a pause: no history to catch up.
    LastEffectPass = now - kMaxEffectCatchUp * kPass;
    passes = kMaxEffectCatchUp;
  }
  for (; passes > 0; --passes) {
    LastEffectPass += kPass;
    EffectPass(LastEffectPass);
  }
}

void CKestravaUSBDevice::SetWireless(bool wireless) {
  if (Wireless.exchange(wireless) != wireless) EffectDemandChanged();
}

void CKestravaUSBDevice::EffectDemandChanged() {
  // The channel or the mode changed: the device may not hold the last frame any more.
  ResendFrame = true;
  EffectThread.Poke();
  FrameThread.Poke();
  if (DeviceListEntryView* entry = ListEntry) entry->WakePoll();
}

void CKestravaUSBDevice::MarkPreviewStale() {
  // Only the first change after a look wakes the poll: a pass may change every light.
  if (PreviewStaleFlag.exchange(true) || !PreviewShown) return;
  if (DeviceListEntryView* entry = ListEntry) entry->WakePoll();
}

void CKestravaUSBDevice::ShowPreviewAnew() {
  std::fill(ShownColors.begin(), ShownColors.end(), kNotShown);
  MarkPreviewStale();
}

bool CKestravaUSBDevice::EffectIsStill() const {
  // The atomic is read once, so all three comparisons test the same effect.
  const HostEffect e = CurrentEffect;
  return e == HostEffect::kNone || e == HostEffect::kStatic || e == HostEffect::kOff;
}

void CKestravaUSBDevice::SetHostEffect(HostEffect effect) {
  if (CurrentEffect.exchange(effect) != effect) EffectDemandChanged();
}

TransactionResult CKestravaUSBDevice::SendColorFrame() {
  std::array<uint8_t, kColorFrameSize> frame{};
  size_t n = 0;
  {
    // The colours, and the light count beside them, are read under the lock; the frame is
    // sent without it, so that a light may be set while the frame is on its way.
    std::lock_guard<std::recursive_mutex> hold(EffectLock);
    if (IsHostDriven()) AdvanceEffects(SteadyClock::now());
    for (size_t i = 0; i < LightColors.size(); ++i) {
      // Light 170 and any beyond it have no room in the 512-byte frame.
      if (i >= static_cast<size_t>(kFrameSkippedLight)) break;
      const uint32_t entry = LightColors[i];
      const Rgb c = LightRgb(entry);
      // Direct colours go out exactly as they were given.
      const unsigned b = Direct ? 256 : LightBrightness(entry);
      frame[3 * i] = static_cast<uint8_t>((c.red * b) >> 8);
      frame[3 * i + 1] = static_cast<uint8_t>((c.green * b) >> 8);
      frame[3 * i + 2] = static_cast<uint8_t>((c.blue * b) >> 8);
    }
    // Only LightCount * 3 bytes are sent, capped at the 512-byte frame.
    n = std::min<size_t>(size_t{LightCount} * 3, frame.size());
  }
  // A wireless device gets no frame, and the call still reports success.
  if (Wireless) return kResultSuccess;
  // Most effects step every 7 to 28 ms and a still one never: the frames between the steps
  // are the same bytes again, and sending them only costs both ends their wake-ups.
  const SteadyTime now = SteadyClock::now();
  const bool same =
      LastFrame.size() == n && std::equal(LastFrame.begin(), LastFrame.end(), frame.begin());
  // The exchange runs first on every call, so the resend request is used up here. A frame is sent
  // when it was requested, when it differs from the last, or when kRepeatFramePeriod has passed.
  if (!ResendFrame.exchange(false) && same && now - LastFrameAt < kRepeatFramePeriod) {
    return kResultSuccess;
  }
  const TransactionResult result = StreamFrame(frame.data(), n);
  // After a failure the next frame is forced out, and the pause keeps retries from running back to
  // back. LastFrame and LastFrameAt change only on success.
  if (result != kResultSuccess) {
    ResendFrame = true;
    Sleep(kFailedFramePause);
    return result;
  }
  LastFrame.assign(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(n));
  LastFrameAt = now;
  return result;
}

TransactionResult CKestravaUSBDevice::StreamFrame(const uint8_t* data, size_t n) {
  return Link.StreamColors(data, n);
}

void CKestravaUSBDevice::ReadAll() {}
void CKestravaUSBDevice::Resync() {}
void CKestravaUSBDevice::Reserved15() {}
void CKestravaUSBDevice::Reserved16() {}
void CKestravaUSBDevice::ReadPowerStatus() {}
// The base reports 1 without asking the device.
int CKestravaUSBDevice::IsWirelessLinked() {
  return 1;
}
// Returns 0 and leaves the working copies alone when there is no profile, no path, or an entry
// that reads as null. Only a successful read reaches TakeProfileDocument.
int CKestravaUSBDevice::ReloadProfile() {
  CBasicProfiledata* profile = ProfileData();
  if (!profile) return 0;
  LoadProfileFile();
  if (profile->ProfilePath().empty()) {
    Trace("%s: no current profile to load\n", KindName.c_str());
    return 0;
  }
  profile->SetDeviceEntryIndex(0);
  if (profile->LoadDeviceEntry(profile->ProfilePath()).isNull()) return 0;
  TakeProfileDocument();
  return 1;
}

// Needs both the current and the default path. The default's entry replaces the document in memory
// and is then saved. A failed save is reported through ProfileSaveFailed, and the in-memory change
// stays.
int CKestravaUSBDevice::LoadFactoryProfile() {
  CBasicProfiledata* profile = ProfileData();
  if (!profile) return 0;
  LoadProfileFile();
  const std::string defaultPath = profile->DefaultProfilePath();
  if (profile->ProfilePath().empty() || defaultPath.empty()) return 0;
  profile->SetDeviceEntryIndex(0);
  // Read as a second document so that nothing is written back to the default's folder.
  Json::Value factory = profile->LoadSecondEntry(defaultPath);
  if (factory.isNull()) return 0;
  profile->SetDocument(factory);
  TakeProfileDocument();
  SaveProfile();
  return 1;
}
void CKestravaUSBDevice::Refresh() {}
int CKestravaUSBDevice::ValidateMacroAssignments() {
  return 0;
}
// ReloadProfile's result is not checked: the profile is saved and refreshed even when nothing was
// read.
void CKestravaUSBDevice::ReloadFromProfile() {
  if (!ProfileData()) return;
  ReloadProfile();
  SaveProfile();
  Refresh();
}
std::vector<int> CKestravaUSBDevice::GetAssignedMacros() {
  return {};
}

int CKestravaUSBDevice::UploadKeyAssignments(int page, const KeyAssignmentMap& assignments) {
  (void)page;
  (void)assignments;
  return 0;
}

int CKestravaUSBDevice::UploadCurrentKeyAssignments(int page) {
  (void)page;
  return 0;
}

int CKestravaUSBDevice::UploadMacros(const std::vector<int>& macros) {
  (void)macros;
  return 0;
}

int CKestravaUSBDevice::WriteSettings(int slot, uint8_t firstByte) {
  (void)slot;
  (void)firstByte;
  return 0;
}

void CKestravaUSBDevice::LoadProfileData() {}

// The panel lists the built-in effects first, each with its own visibility, and then the user
// effects, which are always visible.
void CKestravaUSBDevice::LoadLightEffects(std::vector<int>& modeList) {
  Effects = LoadEffectList(DefaultDataFolder(), KindDataFolder(), DefaultDataIndex);
  // An empty list keeps the one in force (the codes then pass through as positions).
  if (!Effects.builtIn.empty()) modeList = Effects.ModeList();
  LightPanelView* panel = PageView ? PageView->LightPanel() : nullptr;
  if (!panel) return;
  std::vector<std::pair<std::string, bool>> items;
  for (const BuiltInEffect& e : Effects.builtIn) items.emplace_back(e.name, e.visible);
  for (const UserEffect& e : Effects.user) items.emplace_back(e.name, true);
  panel->SetLayoutType(LightLayoutType());
  panel->FillEffectList(items, kMaxLightLevel, kMaxLightLevel);
}

void CKestravaUSBDevice::SetColumnMap(const ColumnMapTable& map) {
  std::lock_guard<std::recursive_mutex> hold(EffectLock);
  ColumnMap = map;
}

// FunctionPage is stored even without a page view. A switch is cached only once it has been found,
// so a missing one is looked up again on each call.
void CKestravaUSBDevice::ShowFunctionPage(int type) {
  FunctionPage = type;
  if (!PageView) return;
  if (FunctionSwitch < 0) FunctionSwitch = PageView->FindControl("device_function_switch");
  if (KeyFunctionSwitch < 0) {
    KeyFunctionSwitch = PageView->FindControl("device_key_function_switch");
  }
  const FunctionPageChoice choice = ChooseFunctionPages(type, TypeCode);
  if (FunctionSwitch >= 0 && choice.devicePage != FunctionPageChoice::kUnchanged) {
    PageView->SelectPage(FunctionSwitch, choice.devicePage);
  }
  if (KeyFunctionSwitch >= 0 && choice.keyPage != FunctionPageChoice::kUnchanged) {
    PageView->SelectPage(KeyFunctionSwitch, choice.keyPage);
  }
  ShowSelectedKey();
}

void CKestravaUSBDevice::ShowSelectedKey() {
  if (!PageView) return;
  // Only the key page edits keys; elsewhere a click on a key means something else.
  const bool keysPage =
      ChooseFunctionPages(FunctionPage, TypeCode).keyPage == FunctionPageChoice::kKeysPage;
  PageView->ShowEditedKey(
      keysPage && SelectedKey >= 0 ? KeyButton(static_cast<uint32_t>(SelectedKey)) : -1);
}

int CKestravaUSBDevice::GetFunctionPage() const {
  return FunctionPage;
}
namespace {
constexpr const char* kLightConfigExtension = ".config";
}  // namespace

std::string CKestravaUSBDevice::KindDataFolder() const {
  return DeviceDataFolder(ProfileKindName());
}

void CKestravaUSBDevice::BindProfilePanel() {
  ProfilePanelView* panel = PageView ? PageView->ProfilePanel() : nullptr;
  if (!panel) return;
  panel->SetDeviceKind(static_cast<int>(TypeCode));
  panel->SetFolders(KindDataFolder(), DefaultProfilePath(ProfileKindName()));
  panel->Load();
  ProfileName = panel->CurrentProfileId();
  panel->SelectOperationTab(1);
}

// The light config path is set only for a plain file name. The profile id comes from ProfileName
// when that is a valid id, and otherwise from the folder's selected profile. With no id at all,
// the profile path keeps whatever value it had before.
void CKestravaUSBDevice::LoadProfileFile() {
  CBasicProfiledata* profile = ProfileData();
  if (!profile) return;
  const std::string folder = KindDataFolder();
  profile->SetDefaultProfilePath(DefaultProfilePath(ProfileKindName()));
  if (!LightLayerName.empty() && IsPlainFileName(LightLayerName)) {
    profile->SetLightConfigPath(folder + LightLayerName + kLightConfigExtension);
  }
  std::string id = IsProfileId(ProfileName) ? ProfileName : std::string();
  if (id.empty()) id = SelectedProfileId(folder);
  if (id.empty()) return;
  profile->SetProfilePath(folder + id + kProfileExtension);
}

std::string CKestravaUSBDevice::GetProfilePath() const {
  const CBasicProfiledata* profile = ProfileData();
  return profile ? profile->ProfilePath() : std::string();
}

// On a failed save the result is traced and handed to ProfileSaveFailed; nothing is retried.
void CKestravaUSBDevice::SaveProfile() {
  CBasicProfiledata* profile = ProfileData();
  if (!profile) return;
  const int result = profile->SaveProfile();
  if (result == kStoreOk) return;
  Trace("%s: profile not saved: %d\n", ProfileKindName().c_str(), result);
  ProfileSaveFailed(profile->ProfilePath(), result);
}
void CKestravaUSBDevice::SetDefaultDataIndex(uint32_t index) {
  DefaultDataIndex = index;
}
uint32_t CKestravaUSBDevice::GetDefaultDataIndex() const {
  return DefaultDataIndex;
}

void CKestravaUSBDevice::SetLightPanelValues(int a, int b, int c, int d) {
  LightPanelValues = {a, b, c, d};
}

void CKestravaUSBDevice::SetLightPanelColor(int x, int y, uint32_t value) {
  LightPanelColor = value;
  if (PageView) PageView->ShowLightPanelColor(x, y, value);
}

uint32_t CKestravaUSBDevice::GetLightPanelColor() const {
  return LightPanelColor;
}
void CKestravaUSBDevice::SelectKey(int logicalKey) {
  SelectedKey = logicalKey;
  ShowSelectedKey();
}
void CKestravaUSBDevice::Reserved45() {}
void CKestravaUSBDevice::Reserved46() {}

intptr_t CKestravaUSBDevice::SendToMainWindow(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // The atomic pointer is read once, so the null check and the call use the same sink.
  MessageSink* sink = MainWindow;
  return sink ? sink->Send(message, wParam, lParam) : 0;
}

// The task holds only a weak reference to alive_. alive_ is destroyed with the object, so a task
// that runs later finds lock() empty and skips the body.
bool CKestravaUSBDevice::PostToInterface(std::function<void()> task) {
  MessageSink* sink = MainWindow;
  if (!sink) return false;
  std::weak_ptr<int> alive = alive_;
  return sink->PostTask([alive, task = std::move(task)] {
    if (alive.lock()) task();
  });
}

}  // namespace qv
