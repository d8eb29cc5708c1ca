#include "app/key_assign_flows.h"

#include "devices/key_assignment_owner.h"
#include "keys/ui/key_set_control.h"
#include "macros/macro_store.h"
#include "ui/control_ops.h"
#include "ui/language.h"
#include "ui/msg_wnd.h"

namespace qv::ui {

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

int KeyAssignFlows::Message(const QString& textId) {
  return ShowMessage(host_.owner, QString(), textId, host_.dpi ? host_.dpi() : 96, 1, 0);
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

void KeyAssignFlows::OnApply() {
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
  d.keys->StoreAssignment(record.keyIndex, record);
  panel->SetPending(true);
}

void KeyAssignFlows::Default() {
  Device d;
  CKeySetControlUI* panel = nullptr;
  if (!Target(&d, &panel) || !panel->HasKey()) return;
  panel->ShowDefault();
  Apply();
  Download();
}

void KeyAssignFlows::Cancel() {
  Device d;
  CKeySetControlUI* panel = nullptr;
  if (!Target(&d, &panel)) return;
  panel->ShowCurrent();
  panel->SetPending(false);
}

bool KeyAssignFlows::Download() {
  Device d;
  CKeySetControlUI* panel = nullptr;
  if (!Target(&d, &panel)) return false;
  const int macros = d.device->UploadMacros(d.device->GetAssignedMacros());
  if (macros == -1) Message(QStringLiteral("message_text_7"));
  if (macros > 0) {
    const QString text = CResourceManager::Text(QStringLiteral("message_text_16"))
                             .replace(QLatin1String("%d"), QString::number(macros));
    ShowMessage(host_.owner, QString(), text, host_.dpi ? host_.dpi() : 96, 0, 0);
    return false;
  }
  // A key map the device did not take is not shown as done: the change stays pending.
  if (d.device->UploadCurrentKeyAssignments(0) != kResultSuccess) {
    Message(QStringLiteral("keyset_download_failed_text"));
    return false;
  }
  d.device->SaveProfile();
  d.keys->ShowKeyTexts();
  panel->SetPending(false);
  return true;
}

}  // namespace qv::ui
