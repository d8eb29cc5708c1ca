/*
 * Implements the keyboard's interface-thread side: key assignments, the read sequences, page
 * display, the System page settings, power status, taking a profile, and notifications. Key
 * assignments live as byte entries in KeyAssignments. SetKeyAssignments mirrors them into the
 * profile's key list, and TakeProfileDocument rebuilds them from that list. ReadAll and Resync
 * read the device, then Refresh redraws the page from memory. System page changes go into
 * SystemStages, then into the profile, and some of them also into the settings record.
 * Notification handlers run on reader threads and only post work to the interface thread, where
 * KeyEvent maps device positions back to logical keys.
 */
#include "devices/keyboard_device.h"

#include <algorithm>
#include <string>

#include "devices/device_profile_support.h"
#include "keys/key_code_tables.h"
#include "keys/key_function.h"
#include "platform/trace.h"
#include "profiles/data_folders.h"
#include "profiles/json_access.h"
#include "profiles/json_file_store.h"
#include "transport/notification_code.h"

namespace qv {

namespace {}  // namespace

CKestravaKeyboardDevice::CKestravaKeyboardDevice(HidBackend* backend)
    : CKestravaUSBDevice(backend) {
  TypeCode = kTypeKeyboard;
  // A key list longer than the keyboard's keys is cut when the profile loads.
  Profile.SetKeySlotCount(kLogicalKeyCount);
}

CKestravaKeyboardDevice::~CKestravaKeyboardDevice() {
  // Workers call into this class; none may outlive it.
  StopWorkers();
}

std::string CKestravaKeyboardDevice::DataFolder() const {
  return KindDataFolder();
}

void CKestravaKeyboardDevice::SetKeyAssignments(const KeyAssignmentMap& assignments) {
  KeyAssignments = assignments;
  // Builds a dense list as long as the highest assigned key plus one: keys 0 and 4 give five
  // slots, and slots 1 to 3 get the stored assignment where the stored list reaches them,
  // otherwise a default record.
  std::vector<KeyAssignment> list;
  for (const auto& [key, entry] : assignments) {
    // Such keys stay in KeyAssignments, which was copied above, but reach no profile slot.
    if (key < 0 || static_cast<size_t>(key) >= kMaxKeySlots) continue;
    if (list.size() <= static_cast<size_t>(key)) list.resize(static_cast<size_t>(key) + 1);
    list[static_cast<size_t>(key)] = KeyAssignmentOfEntry(entry);
  }
  // Slots without an entry keep their stored assignment.
  std::vector<KeyAssignment> stored = Profile.KeyList();
  for (size_t i = 0; i < list.size(); ++i) {
    if (assignments.count(static_cast<int>(i)) == 0 && i < stored.size()) list[i] = stored[i];
  }
  Profile.SetKeyList(list);
}

KeyAssignment CKestravaKeyboardDevice::AssignmentOf(int key) const {
  const auto it = KeyAssignments.find(key);
  if (it != KeyAssignments.end()) return KeyAssignmentOfEntry(it->second);
  // With no entry, the factory function from LogicalKeyTable is both the current and the default
  // function; a key past the table gets a record whose function fields keep the type's defaults.
  KeyAssignment a;
  a.keyIndex = static_cast<uint16_t>(key);
  a.defaultKeyIndex = a.keyIndex;
  if (key >= 0 && static_cast<size_t>(key) < LogicalKeyTable().size()) {
    const KeyFunction f = LogicalKeyTable()[static_cast<size_t>(key)];
    a.kind = a.defaultKind = f.kind;
    a.first = a.defaultFirst = f.first;
    a.second = a.defaultSecond = f.second;
  }
  return a;
}

void CKestravaKeyboardDevice::StoreAssignment(int key, const KeyAssignment& assignment) {
  if (key < 0 || static_cast<size_t>(key) >= kMaxKeySlots) return;
  KeyAssignment a = assignment;
  // The slot number replaces any keyIndex the caller's record carried.
  a.keyIndex = static_cast<uint16_t>(key);
  KeyAssignments[key] = AssignmentEntryOf(a);
  // Rewrites the profile's whole key list from the map, not only this slot.
  SetKeyAssignments(KeyAssignments);
  ShowKeyTexts();
}

// ---- reading everything -------------------------------------------------------------------

void CKestravaKeyboardDevice::BindPage() {
  CKestravaUSBDevice::BindPage();
  SystemControls.clear();  // a new page has its own controls
  // The profile panel: the kind, its folders and its list; its current profile becomes ours.
  BindProfilePanel();
  // Fills LightModeList, through which ReadSettingsArea later decodes the device's light mode.
  LoadProfileData();
}

void CKestravaKeyboardDevice::ReadAll() {
  ConnectionRead();
  // The profile is loaded before the settings read, so the device's record is laid over it and
  // saved back into it.
  ReloadProfile();
  ReadSettingsArea();
  Refresh();
  // Started last, once the settings read has set the light mode the engine runs.
  StartEffectThread();
}

void CKestravaKeyboardDevice::Resync() {
  // exchange clears the flag as it tests it, so a notified reset reloads the profile once; later
  // plain rereads only read the settings.
  if (DeviceResetPending.exchange(false)) ReloadProfile();
  ReadSettingsArea();
  Refresh();
}

void CKestravaKeyboardDevice::RequestResync() {
  if (Hooks.scheduleResync) {
    Hooks.scheduleResync();
  } else {
    Resync();
  }
}

void CKestravaKeyboardDevice::ShowKeyTexts() {
  if (!PageView) return;
  const auto& factory = LogicalKeyTable();
  for (size_t i = 0; i < kLogicalKeyCount && i < factory.size(); ++i) {
    const int control = KeyButton(static_cast<uint32_t>(i));
    if (control < 0) continue;
    // Starting from the factory function lets an unassigned key show that function as both of its
    // texts.
    KeyFunction assigned = factory[i];
    const auto it = KeyAssignments.find(static_cast<int>(i));
    if (it != KeyAssignments.end()) {
      const KeyAssignment a = KeyAssignmentOfEntry(it->second);
      assigned = KeyFunction{a.kind, a.first, a.second};
    }
    PageView->ShowKeyTexts(control, KeyFunctionPageName(factory[i]), KeyFunctionPageName(assigned));
  }
}

void CKestravaKeyboardDevice::Refresh() {
  const LightSettingsRecord s = GetLightSettings();
  SetLightPanelValues(s[kLightMode], s[kLightBrightness], s[kLightSpeed], s[kLightDirection]);
  SetLightPanelColor(0, 0, PageColorOf(PackLightColor(SettingsColor(), 255)));
  ShowLightPanel();
  ShowKeyTexts();
  ShowSystemStages();
  if (Hooks.refresh) Hooks.refresh();
}

// ---- System page ----------------------------------------------------------------------------

namespace {

constexpr const char* kPollingPrefix = "polling_rate_option_";
constexpr const char* kRepeatDelayPrefix = "repeat_delay_check_";
// Delay option n means (n + 1) steps of this length.
constexpr int kRepeatDelayStepMs = 250;

bool IsOptionNumber(int n) {
  return n >= 0 && n < kKeyboardOptionCount;
}

// An option number as shown: a number that names no option shows the first.
int ShownOption(uint16_t n) {
  return IsOptionNumber(n) ? n : 0;
}

}  // namespace

int CKestravaKeyboardDevice::SystemControl(const std::string& name) {
  if (!PageView) return -1;
  const auto it = SystemControls.find(name);
  if (it != SystemControls.end()) return it->second;
  const int control = PageView->FindControl(name);
  // Only found controls are kept, so a name the page lacks is looked up again on each call.
  if (control >= 0) SystemControls.emplace(name, control);
  return control;
}

// Requires PageView: each caller checks it first.
void CKestravaKeyboardDevice::ShowOptionGroup(const char* prefix, int selected) {
  // The chosen one first: clearing the selected member of an exclusive group first would not
  // take.
  std::string name = prefix;
  name.append(std::to_string(selected));
  PageView->ShowSelected(SystemControl(name), true);
  for (int i = 0; i < kKeyboardOptionCount; ++i) {
    if (i == selected) continue;
    name = prefix;
    name.append(std::to_string(i));
    PageView->ShowSelected(SystemControl(name), false);
  }
}

void CKestravaKeyboardDevice::ShowSystemStages() {
  if (!PageView) return;
  const KeyboardStages& s = SystemStages;
  PageView->ShowSelected(SystemControl("winlockflag_option"), s.winFlag != 0);
  PageView->ShowSelected(SystemControl("wflag_option"), s.wFlag != 0);
  PageView->ShowSelected(SystemControl("6flag_option"), s.key6Flag != 0);
  PageView->ShowValue(SystemControl("repeat_rate_slider"), s.repeat);
  ShowRepeatDelay();
  PageView->ClearTextField(SystemControl("repeat_input_richedit"),
                           PageView->TranslatedText("Repeat_input_text"));
  // A stored rate outside the options shows as option 0 but stays stored unchanged.
  ShowOptionGroup(kPollingPrefix, ShownOption(s.pollingRate));
}

void CKestravaKeyboardDevice::ShowRepeatDelay() {
  if (!PageView) return;
  const int delay = ShownOption(SystemStages.repeatDelay);
  ShowOptionGroup(kRepeatDelayPrefix, delay);
  std::string label = PageView->TranslatedText("Repeat_Delay_Time");
  // For example, option 3 gives (3 + 1) × 250, shown as the translated label followed by 1000ms.
  label.append(std::to_string((delay + 1) * kRepeatDelayStepMs));
  label.append("ms");
  PageView->ShowText(SystemControl("repeat_delay_time_label1"), label);
}

void CKestravaKeyboardDevice::StoreSystemStages(bool send) {
  const auto words = SystemStages.ToWords();
  Profile.SetKeyboardSettings(words[0], words[1], words[2]);
  SaveProfile();
  // A failed write leaves the profile changed; the next write carries the values again.
  if (send) WriteSettings(0, 0);
}

bool CKestravaKeyboardDevice::ChangeSystemSwitch(std::string_view option, bool selected) {
  const uint16_t value = selected ? 1 : 0;
  if (option == "winlockflag_option") {
    SystemStages.winFlag = value;
  } else if (option == "wflag_option") {
    SystemStages.wFlag = value;
  } else if (option == "6flag_option") {
    SystemStages.key6Flag = value;
  } else {
    return false;
  }
  // Switch changes go to the keyboard at once; the repeat delay and rate are only saved.
  StoreSystemStages(true);
  return true;
}

void CKestravaKeyboardDevice::SelectPollingRate(int n) {
  if (!IsOptionNumber(n)) return;
  SystemStages.pollingRate = static_cast<uint16_t>(n);
  if (PageView) ShowOptionGroup(kPollingPrefix, n);
  StoreSystemStages(true);
}

void CKestravaKeyboardDevice::SelectRepeatDelay(int n) {
  if (!IsOptionNumber(n)) return;
  SystemStages.repeatDelay = static_cast<uint16_t>(n);
  ShowRepeatDelay();
  StoreSystemStages(false);
}

void CKestravaKeyboardDevice::SetRepeatRate(int value) {
  // For example, a value of -3 is stored as 0, and a value above kKeyboardRepeatRateMax is stored
  // as that maximum.
  SystemStages.repeat = static_cast<uint16_t>(std::clamp(value, 0, kKeyboardRepeatRateMax));
  StoreSystemStages(false);
}

void CKestravaKeyboardDevice::ReadPowerStatus() {
  // Without an open link and an answering wireless link, the last status is kept.
  if (!Link.Open || !Link.QueryLink()) return;
  std::array<uint8_t, kPowerStatusSize> status{};
  const TransactionResult result = Link.ReadStatus(0, status.data(), status.size());
  if (result != kResultSuccess) {
    Trace("keyboard: power status read failed: %d\n", result);
    return;
  }
  // The host's Wireless flag overwrites the device's wireless byte before any hook or window sees
  // the status.
  status[kPowerWirelessByte] = Wireless ? 1 : 0;
  PowerStatus = status;
  if (Hooks.powerReport) Hooks.powerReport(status);
  SendToMainWindow(kMsgPowerStatus, status[kPowerStatusByte], 0);
}

int CKestravaKeyboardDevice::IsWirelessLinked() {
  return (Link.Open && Wireless && Link.QueryLink()) ? 1 : 0;
}

// ---- profile --------------------------------------------------------------------------------

void CKestravaKeyboardDevice::TakeProfileDocument() {
  // A profile or macro change may come with other user effects: the light mode indexes the
  // list as it is now.
  const bool listChanged = ReloadEffectList();
  // Cleared first, so slots the new profile's list does not reach lose the previous profile's
  // assignments.
  KeyAssignments.clear();
  const std::vector<KeyAssignment> keys = Profile.KeyList();
  // Slots past kLogicalKeyCount are not taken, matching the slot count set in the constructor.
  for (size_t i = 0; i < keys.size() && i < kLogicalKeyCount; ++i) {
    KeyAssignments[static_cast<int>(i)] = AssignmentEntryOf(keys[i]);
  }
  TakeProfileLighting();
  // The profile's three words, in the form StoreSystemStages writes them, become the System page
  // values.
  SystemStages = KeyboardStages::FromWords(Profile.KeyboardSettings());
  // A refilled effect list shows no selection until the record is shown again.
  if (listChanged) ShowLightPanel();
}

// ---- key events and notifications -----------------------------------------------------------

void CKestravaKeyboardDevice::KeyEvent(unsigned position, int state) {
  // 255 is "no position" in the map; it must not match the unmapped keys.
  if (position >= kNoPosition || position >= ConnectedPositions) return;
  // The map is indexed by logical key, so the first logical key at this position is the one
  // reported.
  const auto it = std::find(KeyPositionMap.begin(), KeyPositionMap.end(), position);
  if (it == KeyPositionMap.end()) return;
  const int key = static_cast<int>(it - KeyPositionMap.begin());
  ReactToKey(key, state);
  if (Hooks.keyEvent) Hooks.keyEvent(key, state);
}

void CKestravaKeyboardDevice::HandleNotification(NotifyChannel channel, uint16_t code) {
  // This runs on a reader thread: everything it causes happens on the interface thread.
  const Notification n = DecodeNotification(code);
  switch (n.kind) {
    case NotificationKind::kReread:
      PostToInterface([this] { RequestResync(); });
      break;
    case NotificationKind::kResetReread:
      // Set before the post, so the Resync it leads to sees the flag and reloads the profile.
      DeviceResetPending = true;
      PostToInterface([this] { RequestResync(); });
      break;
    case NotificationKind::kKeyDown:
    case NotificationKind::kKeyUp: {
      // Only the wired channel's key events reach KeyEvent; the receiver's are dropped.
      if (channel == NotifyChannel::kReceiver) break;
      const int state = n.kind == NotificationKind::kKeyDown ? kKeyEventDown : kKeyEventUp;
      // Values are captured by copy, because the decoded notification is gone when the task runs.
      PostToInterface([this, key = n.key, state] { KeyEvent(key, state); });
      break;
    }
    case NotificationKind::kSlotChanged:
    case NotificationKind::kSlotChangedWithValue: {
      const bool withValue = n.kind == NotificationKind::kSlotChangedWithValue;
      PostToInterface([this, slot = n.slot, second = n.second, withValue] {
        // The link may close between the post and the run; in that case the slot is not taken.
        if (!Link.Open) return;
        ActiveSlot = slot;
        if (withValue) SecondSlotValue = second;
        Refresh();
      });
      break;
    }
    default:
      break;
  }
}

bool CKestravaKeyboardDevice::OpenNotifyChannel(const std::string& path,
                                                DeviceTypeCode connectionKind) {
  NotifyChannel channel;
  // Each connection kind has its own channel, lock and open flag; other kinds open nothing.
  if (connectionKind == kTypeKeyboard) {
    channel = NotifyChannel::kWired;
  } else if (connectionKind == kTypeKeyboardSecond) {
    channel = NotifyChannel::kReceiver;
  } else {
    return false;
  }
  // Stopping the reader also closes the channel it waits on.
  StopNotificationThread(channel);
  HidChannel& target = channel == NotifyChannel::kWired ? NotifyLink.Wired : NotifyLink.Receiver;
  std::mutex& lock =
      channel == NotifyChannel::kWired ? NotifyLink.TransferLock : NotifyLink.ReceiverLock;
  bool opened = false;
  {
    // Holding the channel's lock keeps out others that take it while the channel is replaced.
    std::lock_guard<std::mutex> hold(lock);
    target.Close();
    opened = target.Open(path, true, true, true, false);
  }
  if (!opened) {
    Trace("keyboard: notification channel did not open\n");
    return false;
  }
  // The notification link keeps its channels' open flags in its own two flags.
  if (channel == NotifyChannel::kWired) {
    NotifyLink.Open = true;
  } else {
    NotifyLink.WirelessMode = true;
  }
  // True only once the reader thread has started as well.
  return StartNotificationThread(channel);
}

void CKestravaKeyboardDevice::CloseNotifyChannel(DeviceTypeCode connectionKind) {
  // Other connection kinds are ignored.
  if (connectionKind == kTypeKeyboard) StopNotificationThread(NotifyChannel::kWired);
  if (connectionKind == kTypeKeyboardSecond) StopNotificationThread(NotifyChannel::kReceiver);
}

}  // namespace qv
