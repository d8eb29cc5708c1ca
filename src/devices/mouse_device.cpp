// The mouse's page, profile, key texts, notifications and power status.
#include "devices/mouse_device.h"

#include <algorithm>

#include "devices/device_profile_support.h"
#include "devices/keyboard_device.h"
#include "platform/trace.h"
#include "profiles/data_folders.h"
#include "transport/notification_code.h"

namespace qv {

namespace {}  // namespace

// For each mouse key, finds the first key map position whose three bytes equal that key's factory
// function. The lowest matching position wins. A key with no match keeps kMouseNoPosition.
MouseKeyPositions BuildMouseKeyPositions(const std::vector<uint8_t>& keyMap, size_t positions) {
  MouseKeyPositions out;
  out.fill(kMouseNoPosition);
  // kMouseNoPosition means "none", so no position at or above it can be named.
  const size_t n = std::min({positions, keyMap.size() / 3, size_t{kMouseNoPosition}});
  const auto& table = MouseKeyTable();
  for (size_t key = 0; key < kMouseKeyCount; ++key) {
    for (size_t p = 0; p < n; ++p) {
      const KeyFunction at{keyMap[3 * p], keyMap[3 * p + 1], keyMap[3 * p + 2]};
      if (at == table[key].function) {
        out[key] = static_cast<uint8_t>(p);
        break;
      }
    }
  }
  return out;
}

CKestravaMouseDevice::CKestravaMouseDevice(HidBackend* backend) : CKestravaUSBDevice(backend) {
  TypeCode = kTypeMouse;
  // Every key starts with no position.
  Positions.fill(kMouseNoPosition);
}

CKestravaMouseDevice::~CKestravaMouseDevice() {
  // Workers call into this class; none may outlive it.
  StopWorkers();
}

std::string CKestravaMouseDevice::DataFolder() const {
  return KindDataFolder();
}

void CKestravaMouseDevice::SetScreenSize(uint16_t width, uint16_t height) {
  ScreenWidth = width;
  ScreenHeight = height;
}

uint8_t CKestravaMouseDevice::PositionOf(size_t key) const {
  // Keys past the table get no position.
  if (key >= Positions.size()) return kMouseNoPosition;
  const uint8_t p = Positions[key];
  // Only a position of the key map read at connection can be used.
  if (p >= kMouseNoPosition || p >= ConnectedPositions || 3 * size_t{p} + 2 >= DefaultKeyMap.size())
    return kMouseNoPosition;
  return p;
}

bool CKestravaMouseDevice::Reachable() {
  // On the cable the query sends nothing and answers linked.
  return !Wireless || Link.QueryLink();
}

// ---- page and reading everything ------------------------------------------------------------

void CKestravaMouseDevice::BindPage() {
  // The base binds its controls first; the second light list and the logo are then collected from
  // the key button controls.
  CKestravaUSBDevice::BindPage();
  SecondLights.clear();
  LogoControl = -1;
  if (PageView && !PageLayout.empty()) {
    const std::vector<PageControl> controls = PageView->KeyButtonControls();
    for (size_t i = 0; i < controls.size(); ++i) {
      const int control = static_cast<int>(i);
      unsigned n = 0;
      // A control named light_0_3 becomes SecondLights[3]. The list grows to fit, and skipped
      // indices hold −1.
      if (ParseIndexedName(controls[i].name, "light_0_", &n) && n < kMouseNoPosition) {
        if (n >= SecondLights.size()) SecondLights.resize(n + 1, -1);
        SecondLights[n] = control;
        // Each found control starts white at full brightness.
        PageView->ShowLight(control, 0xFFFFFF, 255);
      }
      // Only the first control marked as the logo is taken.
      if (LogoControl < 0 && controls[i].userData == "logo") {
        LogoControl = control;
        PageView->ShowLight(control, 0xFFFFFF, 255);
      }
    }
    // Both show the colour of a light of the first list whenever that light is shown.
    LightMirrors.assign(LightControls.size(), {});
    for (size_t n = 0; n < SecondLights.size() && n < LightMirrors.size(); ++n) {
      if (SecondLights[n] >= 0) LightMirrors[n].push_back(SecondLights[n]);
    }
    if (LogoControl >= 0 && kMouseLogoLight < LightMirrors.size())
      LightMirrors[kMouseLogoLight].push_back(LogoControl);
  }
  // The profile panel is bound and data loaded only after the mirrors exist. Page 0 is then
  // selected.
  BindProfilePanel();
  LoadProfileData();
  SelectSettingsPage(0);
}

void CKestravaMouseDevice::SelectSettingsPage(int n) {
  if (!PageView) return;
  const int area = PageView->FindControl("mouse_device_seting_layout");
  const int pages = area >= 0 ? PageView->PageCount(area) : 0;
  // An out-of-range page selects page 0. For example, with 3 pages, n = 5 becomes 0.
  if (n < 0 || n >= pages) n = 0;
  if (area >= 0) PageView->SelectPage(area, n);
  // The options are named by their page.
  for (int k = 0; k < std::max(pages, 1); ++k) {
    const int option = PageView->FindControl("mouse_device_seting_option_" + std::to_string(k));
    if (option >= 0) PageView->ShowSelected(option, k == n);
  }
  ShowPreviewAnew();
}

void CKestravaMouseDevice::ShowFunctionPage(int type) {
  CKestravaUSBDevice::ShowFunctionPage(type);
  if (!PageView) return;
  // The tip the base may show on its function page is hidden for the mouse.
  const int tip = PageView->FindControl("device_tishi_info");
  if (tip >= 0) PageView->ShowControl(tip, false);
}

void CKestravaMouseDevice::ReadAll() {
  // The connection read comes first, so the profile, the page and the effect thread work from the
  // device's current data.
  ConnectionRead();
  ReloadProfile();
  Refresh();
  StartEffectThread();
}

void CKestravaMouseDevice::Resync() {
  // Only the settings area is read again, then the page is refreshed.
  ReadSettingsArea();
  Refresh();
}

void CKestravaMouseDevice::RequestResync() {
  // With a scheduling hook the resync is left to it; without one it runs at once.
  if (Hooks.scheduleResync) {
    Hooks.scheduleResync();
  } else {
    Resync();
  }
}

void CKestravaMouseDevice::ShowKeyTexts() {
  if (!PageView) return;
  const auto& table = MouseKeyTable();
  for (size_t i = 0; i < kMouseKeyCount; ++i) {
    const int control = KeyButton(static_cast<uint32_t>(i));
    if (control < 0) continue;
    // AssignmentOf gives the stored entry or, failing that, the key's factory function.
    const KeyAssignment a = AssignmentOf(static_cast<int>(i));
    const KeyFunction assigned{a.kind, a.first, a.second};
    // A button with its factory function is named by its own name: some factory functions (the
    // M8 key) have no name of their own, and the key-set mark must not show for them.
    const std::string name(table[i].nameId);
    const std::string function =
        assigned == table[i].function ? name : KeyFunctionPageName(assigned);
    PageView->ShowKeyTexts(control, name, function);
    PageView->ShowKeyInfoRow(i, control, name, function);
  }
  ShowLogoText();
}

void CKestravaMouseDevice::ShowLogoText() {
  if (!PageView || LogoControl < 0) return;
  const uint8_t mode = GetLightSettings()[kLightMode];
  std::string modeName;
  // Modes below 10 index the built-in effects, and 10 and up index user effects at mode − 10. For
  // example, mode 12 names user[2]. An index out of range leaves the name empty.
  if (mode < 10) {
    if (mode < Effects.builtIn.size())
      modeName = PageView->TranslatedText(Effects.builtIn[mode].name);
  } else if (mode - 10u < Effects.user.size()) {
    modeName = Effects.user[mode - 10u].name;
  }
  PageView->ShowToolTip(LogoControl, "Logo",
                        PageView->TranslatedText("Light_Set") + "\n" +
                            PageView->TranslatedText("Overall_Light_Set") + modeName);
}

void CKestravaMouseDevice::Refresh() {
  LoadProfileData();
  ShowKeyTexts();
  const LightSettingsRecord s = GetLightSettings();
  SetLightPanelValues(s[kLightMode], s[kLightBrightness], s[kLightSpeed], s[kLightDirection]);
  // The panel shows the settings colour at full brightness.
  SetLightPanelColor(0, 0, PageColorOf(PackLightColor(SettingsColor(), 255)));
  if (LightPanelView* panel = PageView ? PageView->LightPanel() : nullptr) {
    panel->ShowRecord(Profile.LightInfo().Bytes());
  }
  if (Hooks.refresh) Hooks.refresh();
}

void CKestravaMouseDevice::LoadProfileData() {
  LoadLightEffects(LightModeList);
}

// ---- profile --------------------------------------------------------------------------------

void CKestravaMouseDevice::SetDefaultDataIndex(uint32_t index) {
  CKestravaUSBDevice::SetDefaultDataIndex(index);
  // The device entry index is reset to 0 after the base sets the data index.
  Profile.SetDeviceEntryIndex(0);
}

void CKestravaMouseDevice::TakeProfileDocument() {
  // Assignments are rebuilt from the profile's key list, keyed by list position, for at most
  // kMouseKeyCount keys. The stages and words follow, and the lights are applied last.
  KeyAssignments.clear();
  const std::vector<KeyAssignment> keys = Profile.KeyList();
  for (size_t i = 0; i < keys.size() && i < kMouseKeyCount; ++i) {
    KeyAssignments[static_cast<int>(i)] = AssignmentEntryOf(keys[i]);
  }
  Stages = Profile.DpiStages();
  Words = Profile.MouseSettings();
  ApplyLightSettings();
}

void CKestravaMouseDevice::SetStageList(const std::vector<DpiStage>& stages) {
  Stages = stages;
  // Extra stages are dropped before the profile is written.
  if (Stages.size() > kMaxDpiStages) Stages.resize(kMaxDpiStages);
  Profile.SetDpiStages(Stages);
}

void CKestravaMouseDevice::SetSettingsWords(uint32_t a, uint32_t b, uint32_t c) {
  Words = {a, b, c};
  Profile.SetMouseSettings(a, b, c);
}

int CKestravaMouseDevice::ApplyLightSettings() {
  const auto bytes = Profile.LightInfo().Bytes();
  LightSettingsRecord record = GetLightSettings();
  // The intensities are cleared only when the profile's mode differs from the current one.
  if (record[kLightMode] != bytes[kLightMode]) ClearIntensity();
  std::copy(bytes.begin(), bytes.end(), record.begin());
  SetLightSettings(record);
  std::vector<LightEffectStep> steps;
  if (const UserEffect* user = Effects.UserEffectAt(bytes[kLightMode])) {
    // The steps are loaded from disk before the lock is taken.
    steps = LoadUserEffectSteps(DataFolder(), *user);
  }
  {
    std::lock_guard<std::recursive_mutex> hold(EffectLock);
    // The phase, the tick count and the user steps change together under the lock, so the effect
    // thread never sees them out of step.
    EffectPhase = 0;
    TickCount = 0;
    SetUserSteps(UserEngine, std::move(steps));
  }
  return 1;
}

void CKestravaMouseDevice::SetLightPanelValues(int a, int b, int c, int d) {
  CKestravaUSBDevice::SetLightPanelValues(a, b, c, d);
  // The profile's light record follows the panel's values after the base applies them.
  Profile.SetLightInfo(qv::LightSettings::FromBytes(GetLightSettings()));
  // The logo names the current effect.
  ShowLogoText();
}

// ---- key assignments ------------------------------------------------------------------------

KeyAssignment CKestravaMouseDevice::AssignmentOf(int key) const {
  const auto it = KeyAssignments.find(key);
  // A stored entry wins. Otherwise a key in the table gets its factory function as both current
  // and default; other keys get only their index.
  if (it != KeyAssignments.end()) return KeyAssignmentOfEntry(it->second);
  KeyAssignment a;
  a.keyIndex = static_cast<uint16_t>(key);
  a.defaultKeyIndex = a.keyIndex;
  if (key >= 0 && static_cast<size_t>(key) < kMouseKeyCount) {
    const KeyFunction f = MouseKeyTable()[static_cast<size_t>(key)].function;
    a.kind = a.defaultKind = f.kind;
    a.first = a.defaultFirst = f.first;
    a.second = a.defaultSecond = f.second;
  }
  return a;
}

void CKestravaMouseDevice::SetKeyAssignments(const KeyAssignmentMap& assignments) {
  KeyAssignments.clear();
  for (const auto& [key, entry] : assignments) {
    // Keys outside the table are dropped.
    if (key >= 0 && static_cast<size_t>(key) < kMouseKeyCount) KeyAssignments[key] = entry;
  }
  // The profile's key list holds every key: the stored ones, else their factory function.
  std::vector<KeyAssignment> list;
  // The profile list always holds exactly kMouseKeyCount entries.
  for (size_t i = 0; i < kMouseKeyCount; ++i) list.push_back(AssignmentOf(static_cast<int>(i)));
  Profile.SetKeyList(list);
}

void CKestravaMouseDevice::StoreAssignment(int key, const KeyAssignment& assignment) {
  if (key < 0 || static_cast<size_t>(key) >= kMouseKeyCount) return;
  KeyAssignment a = assignment;
  // The entry's index is forced to the key it is stored under.
  a.keyIndex = static_cast<uint16_t>(key);
  KeyAssignmentMap all = KeyAssignments;
  all[key] = AssignmentEntryOf(a);
  // A full copy goes through SetKeyAssignments, so the profile's key list is rebuilt too.
  SetKeyAssignments(all);
  ShowKeyTexts();
}

void CKestravaMouseDevice::SelectKey(int logicalKey) {
  // -1: no key.
  if (logicalKey < -1 || logicalKey >= static_cast<int>(kMouseKeyCount)) return;
  CKestravaUSBDevice::SelectKey(logicalKey);
}

// ---- notifications and power ----------------------------------------------------------------

void CKestravaMouseDevice::HandleNotification(NotifyChannel channel, uint16_t code) {
  TraceText("接收到自动添加设备的同步信息要求  TEST");
  if (code == kNotifyReread) {
    TraceText("接收到自动添加设备的同步信息要求");
    // The resync is posted to the interface thread.
    PostToInterface([this] { RequestResync(); });
    return;
  }
  if (code == kNotifyClick) {
    // Clicks trigger the reactive effect only on the wired channel; other channels do nothing.
    if (channel == NotifyChannel::kWired) TriggerReactive();
    return;
  }
  const Notification n = DecodeNotification(code);
  // Of the decoded notifications, only slot changes are acted on.
  if (n.kind != NotificationKind::kSlotChanged && n.kind != NotificationKind::kSlotChangedWithValue)
    return;
  PostToInterface([this, slot = n.slot] {
    // The link is checked when the posted task runs, not when the notification arrives.
    if (!Link.Open) return;
    ActiveSlot = slot;
    Refresh();
  });
}

void CKestravaMouseDevice::ReadPowerStatus() {
  // Nothing is read unless the link is open and answers as linked.
  if (!Link.Open || !Link.QueryLink()) return;
  std::array<uint8_t, kPowerStatusSize> status{};
  const TransactionResult result = Link.ReadStatus(0, status.data(), status.size());
  if (result != kResultSuccess) {
    Trace("mouse: power status read failed: %d\n", result);
    return;
  }
  // The wireless byte is set from the program's own link state, replacing the device's value.
  status[kPowerWirelessByte] = Wireless ? 1 : 0;
  PowerStatus = status;
  if (Hooks.powerReport) Hooks.powerReport(status);
  // The main window is sent only the status byte.
  SendToMainWindow(kMsgPowerStatus, status[kPowerStatusByte], 0);
}

int CKestravaMouseDevice::IsWirelessLinked() {
  // Returns 1 only for an open wireless link that answers as linked.
  return (Link.Open && Wireless && Link.QueryLink()) ? 1 : 0;
}

}  // namespace qv
