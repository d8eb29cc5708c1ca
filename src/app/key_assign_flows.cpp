#include "app/key_assign_flows.h"

#include "app/download_messages.h"
#include "devices/key_assignment_owner.h"
#include "devices/keyboard_device.h"
#include "keys/ui/key_set_control.h"
#include "macros/macro_store.h"
#include "ui/control_ops.h"
#include "ui/language.h"
#include "ui/msg_wnd.h"

namespace qv::ui {
namespace {

bool SameRecord(const KeyAssignment& a, const KeyAssignment& b) {
  return a.Code() == b.Code() && a.defaultKind == b.defaultKind &&
         a.defaultFirst == b.defaultFirst && a.defaultSecond == b.defaultSecond;
}

}  // namespace

KeyAssignFlows::KeyAssignFlows(Host host) : host_(std::move(host)) {}

void KeyAssignFlows::Bind(CKestravaUSBDevice& device, KeyAssignmentOwner& keys,
                          CKeySetControlUI& panel) {
  panel.SetDeviceKind(static_cast<int>(device.GetTypeCode()));
  JsonFileStore store;
  MacroStore macros(store);
  macros.SetFolder(keys.DataFolder());
  QStringList names;
  if (macros.Load() == MacroResult::kDone) {
    for (const std::string& name : macros.Names()) names << QString::fromStdString(name);
  }
  panel.FillMacroList(names);
  panel.SetPending(false);
}

bool KeyAssignFlows::Target(Device* target, CKeySetControlUI** panel) const {
  target->device = host_.currentDevice ? host_.currentDevice() : nullptr;
  target->keys = dynamic_cast<KeyAssignmentOwner*>(target->device);
  *panel = target->keys && host_.panelOf ? host_.panelOf(target->device) : nullptr;
  return *panel != nullptr;
}

void KeyAssignFlows::OnPanel(const QString& name, int number) {
  Device d;
  CKeySetControlUI* panel = nullptr;
  if (!Target(&d, &panel)) return;
  if (name == QLatin1String("key_")) {
    PickKey(number);
  } else if (name == QLatin1String("keyset_function_combo")) {
    panel->OnCategorySelected();
  } else if (name == QLatin1String("keyset_macro_over_combo")) {
    panel->OnEndModeSelected();
  } else if (name == QLatin1String("key_ComBox_check_")) {
    panel->OnModifierSelected(number);
    Apply();
  } else if (name == QLatin1String("key_butt_keysave")) {
    Apply();
  } else if (name == QLatin1String("key_butt_keydefalut")) {
    Default();
  } else if (name == QLatin1String("key_butt_keycancel")) {
    Cancel();
  } else if (name == QLatin1String("key_butt_prosave")) {
    Download();
  }
}

void KeyAssignFlows::OnApply(const QString& name) {
  if (name == QLatin1String("keyset_function_combo")) {
    Device d;
    CKeySetControlUI* panel = nullptr;
    if (!Target(&d, &panel) || panel->SelectedCategory() != 0) return;
  }
  Apply();
}

void KeyAssignFlows::PickKey(int key) {
  Device d;
  CKeySetControlUI* panel = nullptr;
  if (!Target(&d, &panel)) return;
  d.device->SelectKey(key);
  panel->SetKey(d.keys->AssignmentOf(key));
}

void KeyAssignFlows::Apply() {
  Device d;
  CKeySetControlUI* panel = nullptr;
  if (!Target(&d, &panel) || !panel->HasKey()) return;
  const KeyAssignment record = panel->BuildCode();
  const int key = record.keyIndex;
  const KeyAssignment stored = d.keys->AssignmentOf(key);
  if (SameRecord(stored, record)) return;  // nothing changed: nothing to undo or send
  PendingChanges& changes = pending_[d.device];
  // Changes left from a profile that is no longer loaded are not this profile's to undo.
  if (changes.profilePath != d.device->GetProfilePath()) {
    changes = PendingChanges{d.device->GetProfilePath(), {}};
  }
  auto [it, first] = changes.keys.try_emplace(key, Undo{stored, record});
  if (!first) it->second.after = record;
  d.keys->StoreAssignment(key, record);
  panel->SetPending(true);
}

void KeyAssignFlows::Default() {
  Device d;
  CKeySetControlUI* panel = nullptr;
  if (!Target(&d, &panel) || !panel->HasKey()) return;
  panel->ShowDefault();
  // The keyboard takes its factory function at once; on the mouse it is only shown, and the
  // user applies it (or cancels) as any other choice.
  if (dynamic_cast<CKestravaKeyboardDevice*>(d.device) != nullptr) {
    Apply();
    Download();
    return;
  }
  panel->SetPending(true);
}

void KeyAssignFlows::Cancel() {
  Device d;
  CKeySetControlUI* panel = nullptr;
  if (!Target(&d, &panel)) return;
  const auto it = pending_.find(d.device);
  if (it != pending_.end()) {
    const PendingChanges changes = std::move(it->second);
    pending_.erase(it);
    // Only what is still as the change left it, in the profile it was made in: a profile
    // loaded or reset since has its own records.
    if (changes.profilePath == d.device->GetProfilePath()) {
      bool undone = false;
      for (const auto& [key, undo] : changes.keys) {
        if (SameRecord(d.keys->AssignmentOf(key), undo.after)) {
          d.keys->StoreAssignment(key, undo.before);
          undone = true;
        }
      }
      // A download that did not reach the device saved the changes: the file follows the undo.
      if (undone && changes.saved) d.device->SaveProfile();
    }
  }
  if (panel->HasKey()) {
    panel->SetKey(d.keys->AssignmentOf(panel->Key().keyIndex));
  } else {
    panel->ShowCurrent();
  }
  panel->SetPending(false);
}

bool KeyAssignFlows::Download() {
  Device d;
  CKeySetControlUI* panel = nullptr;
  if (!Target(&d, &panel)) return false;
  DownloadReport report(host_.owner, host_.dpi ? host_.dpi() : 96, *d.device);
  // Macros too long for the device: nothing sent, nothing saved; the change stays pending.
  if (!report.Macros(d.device->UploadMacros(d.device->GetAssignedMacros()))) return false;
  report.KeyMap(d.device->UploadCurrentKeyAssignments(0));
  // Saved even when the device was not reached: the user asked for it, and it is not lost when
  // the program ends. What the device did not take stays pending, to be downloaded again.
  d.device->SaveProfile();
  d.keys->ShowKeyTexts();
  if (report.Failed()) {
    const auto it = pending_.find(d.device);
    if (it != pending_.end()) it->second.saved = true;
    return false;
  }
  pending_.erase(d.device);
  panel->SetPending(false);
  return true;
}

void KeyAssignFlows::MacroRemoved(const CKestravaUSBDevice* device, int macro) {
  const auto it = pending_.find(device);
  if (it == pending_.end()) return;
  for (auto& [key, undo] : it->second.keys) {
    RebindKeyForRemovedMacro(&undo.before, macro);
    RebindKeyForRemovedMacro(&undo.after, macro);
  }
}

void KeyAssignFlows::ProfileReset(CKestravaUSBDevice* device, bool changesDone) {
  // The profile was replaced: no change of the old one is left to undo.
  pending_.erase(device);
  CKeySetControlUI* panel = host_.panelOf ? host_.panelOf(device) : nullptr;
  if (!panel) return;
  device->SelectKey(-1);
  panel->ClearKey();
  if (changesDone) panel->SetPending(false);
}

}  // namespace qv::ui
