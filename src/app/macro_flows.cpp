/*
 * Connects the current device's macro panel to the main window: routed clicks, the action menu's
 * items and input-hook messages all go to that panel. The longer flows of delete, import, export
 * and recording are run here. Each entry point first resolves the current device, its
 * key-assignment owner and its panel through Target, and does nothing when any of them is missing.
 * Recording state lives in recordingPanel_. Start sets it, locks the host's other controls and
 * installs the hook; OnHookMessage feeds matching events to that panel; Stop removes the hook,
 * clears the field and unlocks. Delete renumbers macros, so the key slots that change are stored
 * again, the host is told and the keys are downloaded.
 */
#include "app/macro_flows.h"

#include <QCursor>
#include <QMenu>
#include <algorithm>
#include <map>
#include <vector>

#include "devices/key_assignment_owner.h"
#include "devices/keyboard_device.h"
#include "keys/ui/key_set_control.h"
#include "macros/macro_store.h"
#include "macros/ui/macro_control.h"
#include "platform/registered_messages.h"
#include "platform/trace.h"
#include "profiles/profile_list.h"
#include "ui/file_dialogs.h"
#include "ui/language.h"
#include "ui/msg_wnd.h"
#include "ui/passing_note.h"
#include "ui/popup_menu.h"

namespace qv::ui {
namespace {

// Filter passed to both the open and the save dialog, so import and export offer the same files.
const QString kMacroFilter = QStringLiteral("Macro Files(*.mac)");
const QString kActionMenu = QStringLiteral("XML\\Menus\\macro_action_menu.xml");

// The recording items of the action menu: kind and timing mode (0: the check box decides).
struct RecordItem {
  const char* name;
  RecordKind kind;
  // Zero means the panel's checked timing mode is used instead (see OnMenuItem).
  int timingMode;
};
// Matched against the triggered action's object name in OnMenuItem; a name not listed here goes to
// the panel's InsertMenuAction.
constexpr RecordItem kRecordItems[] = {
    {"redio_previous_record_time", RecordKind::kInsertBefore, 0},
    {"redio_previous_constant_time", RecordKind::kInsertBefore, kTimingFixed},
    {"redio_previous_ignore_time", RecordKind::kInsertBefore, kTimingNone},
    {"redio_later_record_time", RecordKind::kInsertAfter, 0},
    {"redio_later_constant_time", RecordKind::kInsertAfter, kTimingFixed},
    {"redio_later_ignore_time", RecordKind::kInsertAfter, kTimingNone},
    {"macro_action_edit", RecordKind::kReplace, kTimingNone},
};

// The recorder a hook message is for.
struct HookRoute {
  uint32_t message;
  // Which event kind the route accepts: a key event under a mouse route, or the reverse, is
  // dropped.
  bool mouse;
  RecordKind kind;
};
// Looked up in OnHookMessage by message; each message appears once, so the first match is the only
// one.
constexpr HookRoute kHookRoutes[] = {
    {WM_HOOK_KEY_KBMACRO_MSG, false, RecordKind::kAppend},
    {WM_HOOK_KEY_KBMACROPREVIOUS_MSG, false, RecordKind::kInsertBefore},
    {WM_HOOK_KEY_KBMACROLATER_MSG, false, RecordKind::kInsertAfter},
    {WM_HOOK_KEY_KBMACROSINGLE_MSG, false, RecordKind::kReplace},
    {WM_HOOK_KEY_MSMACRO_MSG, true, RecordKind::kAppend},
    {WM_HOOK_KEY_MSMACROPREVIOUS_MSG, true, RecordKind::kInsertBefore},
    {WM_HOOK_KEY_MSMACROLATER_MSG, true, RecordKind::kInsertAfter},
    {WM_HOOK_KEY_MSMACROSINGLE_MSG, true, RecordKind::kReplace},
};

// One record per assigned slot, in the owner's map order; Delete uses it only to ask whether any
// current key uses the macro.
std::vector<KeyAssignment> CurrentKeys(const KeyAssignmentOwner& owner) {
  std::vector<KeyAssignment> keys;
  for (const auto& [slot, entry] : owner.GetKeyAssignments()) {
    keys.push_back(KeyAssignmentOfEntry(entry));
  }
  return keys;
}

// The key slots of the open profile that follow the removal of macro `removed`, with their
// records as they become.
std::map<int, KeyAssignment> ReboundKeys(const KeyAssignmentOwner& owner, int removed) {
  std::map<int, KeyAssignment> rebound;
  for (const auto& [slot, entry] : owner.GetKeyAssignments()) {
    KeyAssignment key = owner.AssignmentOf(slot);
    // Only slots whose record the rebinding changed are kept, so Delete stores and redisplays just
    // those.
    if (RebindKeyForRemovedMacro(&key, removed)) rebound.emplace(slot, key);
  }
  return rebound;
}

}  // namespace

// Dialogs the host leaves empty get the defaults; the save dialog's suggested name comes from the
// lambda below.
MacroFlows::MacroFlows(Host host) : host_(std::move(host)) {
  if (!host_.openFile) host_.openFile = OpenFileDialog();
  if (!host_.saveFile) {
    // The macro the user exports, by its own name.
    host_.saveFile = SaveFileDialog(QStringLiteral(".mac"), [this] {
      Device d;
      CMacroControlUI* panel = nullptr;
      // No device, key owner or panel: no suggested name.
      if (!Target(&d, &panel)) return QString();
      const auto& entries = panel->Store().Entries();
      const int selected = panel->SelectedMacro();
      // A selection of -1 or past the list gives an empty name rather than indexing out of range.
      return selected >= 0 && static_cast<size_t>(selected) < entries.size()
                 ? QString::fromStdString(entries[static_cast<size_t>(selected)].name)
                 : QString();
    });
  }
}

MacroFlows::~MacroFlows() {
  // Ends any recording hook before the flows go, so no hook message reaches a destroyed object.
  hook_.Remove();
}

void MacroFlows::Bind(CKestravaUSBDevice& device, KeyAssignmentOwner& keys,
                      CMacroControlUI& panel) {
  panel.SetTeller([this](const QString& textId) {
    // 96 is used when the host gives no dpi source.
    ShowMessage(host_.owner, QString(), textId, host_.dpi ? host_.dpi() : 96, 1, 0);
  });
  panel.SetFolder(keys.DataFolder(), MacroConfigFileName(device.GetTypeCode()));
  // Every bound panel receives the same memories object, so what one recorder remembers is seen by
  // all.
  panel.ShareRecorderMemories(memories_);
  panel.LoadNames();
}

// Writes all three outputs even on failure; true only when the device is a KeyAssignmentOwner and
// the host finds its panel, so a device without assignable keys never reaches the macro flows.
bool MacroFlows::Target(Device* target, CMacroControlUI** panel) const {
  target->device = host_.currentDevice ? host_.currentDevice() : nullptr;
  target->keys = dynamic_cast<KeyAssignmentOwner*>(target->device);
  *panel = target->device && host_.panelOf ? host_.panelOf(target->device) : nullptr;
  return target->keys && *panel;
}

int MacroFlows::Ask(const char* textId, int buttons) {
  // Returns the message box's result; callers passing buttons 1 treat 1 as yes.
  return ShowMessage(host_.owner, QString(), QString::fromLatin1(textId),
                     host_.dpi ? host_.dpi() : 96, 1, buttons);
}

void MacroFlows::SetSources(InputCaptureSource* keySource, InputCaptureSource* mouseSource) {
  hook_.SetSources(keySource, mouseSource);
}

CKeySetControlUI* MacroFlows::KeyPanel(CKestravaUSBDevice* device) const {
  return host_.keyPanelOf ? host_.keyPanelOf(device) : nullptr;
}

// Assumes the created or imported macro is the store's last entry; an empty store adds nothing.
void MacroFlows::FollowAdded(CKestravaUSBDevice* device, CMacroControlUI* panel) {
  const auto& entries = panel->Store().Entries();
  CKeySetControlUI* keys = KeyPanel(device);
  if (keys && !entries.empty()) keys->AddMacroItem(QString::fromStdString(entries.back().name));
}

void MacroFlows::OnRoute(const QString& name, int number) {
  Device d;
  CMacroControlUI* panel = nullptr;
  if (!Target(&d, &panel)) return;
  // While recording only the stop button acts; everything else is locked in the panel too.
  if (Recording() && name != QLatin1String("macro_btn_stopredio")) return;
  if (name == QLatin1String("macro_name_list")) {
    panel->SelectMacro();
  } else if (name == QLatin1String("macro_btn_name_add")) {
    if (panel->Create() == MacroResult::kDone) FollowAdded(d.device, panel);
  } else if (name == QLatin1String("macro_btn_name_sub")) {
    Delete();
  } else if (name == QLatin1String("macro_btn_name_edit")) {
    // Taken before the rename so the same row is read back for the key panel's item.
    const int macro = panel->SelectedMacro();
    if (panel->Rename() == MacroResult::kDone) {
      if (CKeySetControlUI* keys = KeyPanel(d.device)) {
        keys->RenameMacroItem(
            macro,
            QString::fromStdString(panel->Store().Entries()[static_cast<size_t>(macro)].name));
      }
      // Key texts are rebuilt after a successful rename.
      d.keys->ShowKeyTexts();
    }
  } else if (name == QLatin1String("macro_btn_save")) {
    panel->SaveEvents();
  } else if (name == QLatin1String("macro_btn_cancel")) {
    panel->Reload();
  } else if (name == QLatin1String("macro_btn_import")) {
    Import();
  } else if (name == QLatin1String("macro_btn_export")) {
    Export();
  } else if (name == QLatin1String("macro_btn_starredio")) {
    // The start button records by appending, with the timing mode of the panel's check box.
    Start(panel->CheckedTimingMode(), RecordKind::kAppend);
  } else if (name == QLatin1String("macro_btn_stopredio")) {
    Stop();
  } else if (name == QLatin1String("macro_btn_up")) {
    panel->MoveAction(CMacroControlUI::StepMove::kUp);
  } else if (name == QLatin1String("macro_btn_down")) {
    panel->MoveAction(CMacroControlUI::StepMove::kDown);
  } else if (name == QLatin1String("macro_btn_uptop")) {
    panel->MoveAction(CMacroControlUI::StepMove::kToTop);
  } else if (name == QLatin1String("macro_btn_downbottom")) {
    panel->MoveAction(CMacroControlUI::StepMove::kToBottom);
  } else if (name == QLatin1String("macro_btn_delete")) {
    panel->DeleteAction();
  } else if (name == QLatin1String("macro_btn_deleteall")) {
    panel->DeleteAll();
  } else if (name == QLatin1String("macro_inset_moveleftkey_btn")) {
    // 0 to 3 follow the buttons: left, right, up, down.
    panel->InsertMove(0);
  } else if (name == QLatin1String("macro_inset_moverightkey_btn")) {
    panel->InsertMove(1);
  } else if (name == QLatin1String("macro_inset_moveupkey_btn")) {
    panel->InsertMove(2);
  } else if (name == QLatin1String("macro_inset_movedownkey_btn")) {
    panel->InsertMove(3);
  } else if (name == QLatin1String("macro_delay")) {
    panel->OnDelayEdited();
  } else if (name == QLatin1String("macro_action")) {
    // The routed number is passed as the row, which OpenActionMenu does not use.
    OpenActionMenu(number);
  }
}

bool MacroFlows::OnMenuItem(const QString& item) {
  Device d;
  CMacroControlUI* panel = nullptr;
  // False both when there is no target and while recording, so the caller sees the item as not
  // handled.
  if (!Target(&d, &panel) || Recording()) return false;
  for (const RecordItem& record : kRecordItems) {
    if (item != QLatin1String(record.name)) continue;
    // For example "redio_later_constant_time" starts with kTimingFixed and kInsertAfter, while
    // "redio_later_record_time" (mode 0) uses the checked mode with kInsertAfter.
    Start(record.timingMode ? record.timingMode : panel->CheckedTimingMode(), record.kind);
    return true;
  }
  return panel->InsertMenuAction(item);
}

void MacroFlows::OpenActionMenu(int row) {
  // The old menu is closed before the assignment below destroys it.
  if (menu_) menu_->close();  // one action menu at a time
  menu_ = LoadMenu(kActionMenu, host_.owner);
  if (!menu_) return;
  (void)row;  // the activated row is already the list's current one
  // The menu is the connection's context, so the handler disappears with it.
  QObject::connect(menu_.get(), &QMenu::triggered, menu_.get(), [this](QAction* action) {
    const QString item = action->objectName();
    // The menu goes first: a recording it starts must not find it open.
    QMetaObject::invokeMethod(
        host_.owner ? static_cast<QObject*>(host_.owner) : menu_.get(),
        [this, item] { OnMenuItem(item); }, Qt::QueuedConnection);
  });
  menu_->popup(QCursor::pos());
}

QMenu* MacroFlows::ActionMenu() const {
  return menu_.get();
}

// Does nothing while another recording is under way or without a target.
void MacroFlows::Start(int timingMode, RecordKind kind) {
  Device d;
  CMacroControlUI* panel = nullptr;
  if (!Target(&d, &panel) || Recording()) return;
  // Without a selected macro the user is told and nothing is locked or installed.
  if (panel->SelectedMacro() < 0) {
    Ask("macro_record_no_macro_text", 0);
    return;
  }
  // The panel enters recording before recordingPanel_ is set, so hook messages are only routed to
  // a panel already recording.
  panel->StartRecording(timingMode, kind);
  recordingPanel_ = panel;
  if (host_.lockForRecording) host_.lockForRecording(true);
  // Called before Install so the stop button is already passed through when the hook starts.
  if (host_.beforeInstall) host_.beforeInstall(panel->StopButton());
  // Without a key source the panel still records nothing but shows its state; stop ends it.
  if (!hook_.Install(HookModeOf(kind), this, true, true)) Trace("macro recording: no key input");
  // The hint is shown only when the host reports the input devices as refused.
  panel->ShowCaptureHint(host_.inputRefused && host_.inputRefused());
}

void MacroFlows::Stop() {
  // Removed even when nothing is recorded; a second call finds recordingPanel_ empty and changes
  // nothing else.
  hook_.Remove();
  if (!recordingPanel_) return;
  CMacroControlUI* panel = recordingPanel_;
  // Cleared before StopRecording, so Recording() is already false while the panel stops.
  recordingPanel_ = nullptr;
  if (host_.lockForRecording) host_.lockForRecording(false);
  panel->StopRecording();
}

void MacroFlows::OnHookMessage(uint32_t message, uint16_t wParam, const InputEvent& event) {
  (void)wParam;
  // Messages arriving while the host reports sleep are dropped.
  if (host_.awake && !host_.awake()) return;
  if (message == WM_HOOK_KEY_MSMACRO_MSG) Trace("WM_HOOK_KEY_MSMACRO");
  CMacroControlUI* panel = recordingPanel_;
  // The QPointer is null when nothing records or the recording panel was destroyed.
  if (!panel) return;
  for (const HookRoute& route : kHookRoutes) {
    if (route.message != message) continue;
    // For example WM_HOOK_KEY_MSMACROLATER_MSG with a mouse event reaches OnMouse with
    // kInsertAfter; the same message with a key event is dropped.
    if (route.mouse && event.kind == InputEvent::Kind::kMouse) {
      panel->OnMouse(route.kind, event.mouse);
    } else if (!route.mouse && event.kind == InputEvent::Kind::kKey) {
      panel->OnKey(route.kind, event.key);
    }
    return;
  }
}

void MacroFlows::Delete() {
  Device d;
  CMacroControlUI* panel = nullptr;
  if (!Target(&d, &panel)) return;
  // Both questions before anything changes.
  if (Ask("message_text_4", 1) != 1) return;
  const int macro = panel->SelectedMacro();
  // With no selection nothing is removed, even after the user said yes.
  if (macro < 0) return;
  // The second question is asked only when a current key uses the macro; declining it stops the
  // delete.
  if (KeysUseMacro(CurrentKeys(*d.keys), macro) && Ask("message_text_2", 1) != 1) return;

  // Every profile file follows, the current one as last saved; its keys in memory follow below,
  // so that changes applied and not downloaded stay pending and off the disk.
  JsonFileStore store;
  ProfileList profiles(store);
  profiles.SetFolders(d.keys->DataFolder(), std::string());
  std::vector<std::string> paths;
  const int count = profiles.ProfileCount();
  for (int i = 0; i < count; ++i) {
    if (std::string path = profiles.ProfileFilePath(i); !path.empty()) paths.push_back(path);
  }
  const std::string current = d.device->GetProfilePath();
  // The device's current profile is added when the list does not contain it, and never twice.
  if (!current.empty() && std::find(paths.begin(), paths.end(), current) == paths.end()) {
    paths.push_back(current);
  }
  // When the panel fails to remove the macro from the files, no key, item or host state changes.
  if (panel->Remove(paths, nullptr) != MacroResult::kDone) return;
  CKeySetControlUI* keys = KeyPanel(d.device);
  if (keys) keys->RemoveMacroItem(macro);
  const std::map<int, KeyAssignment> rebound = ReboundKeys(*d.keys, macro);
  // Changed records go into the device's memory only; the files were updated by Remove.
  for (const auto& [slot, key] : rebound) d.keys->StoreAssignment(slot, key);
  // The host hears of the removal even when no key slot changed.
  if (host_.macroRemoved) host_.macroRemoved(d.device, macro);
  // With no key changed there is nothing to redisplay or download.
  if (rebound.empty()) return;
  // The key on show takes its new record: showing it again must not name the old number.
  if (keys && keys->HasKey() && rebound.count(keys->Key().keyIndex) != 0) {
    keys->SetKey(d.keys->AssignmentOf(keys->Key().keyIndex));
  }
  d.keys->ShowKeyTexts();
  if (host_.downloadKeys) host_.downloadKeys();
}

void MacroFlows::Import() {
  Device d;
  CMacroControlUI* panel = nullptr;
  if (!Target(&d, &panel)) return;
  // At kMaxMacros entries the import does nothing, before any dialog opens.
  if (static_cast<int>(panel->Store().Entries().size()) >= kMaxMacros) return;
  const QString path = host_.openFile(host_.owner, kMacroFilter);
  // An empty path means the dialog was cancelled.
  if (path.isEmpty()) return;
  if (panel->Import(path) == MacroResult::kDone) {
    FollowAdded(d.device, panel);
    ShowPassingNote(
        host_.owner,
        CResourceManager::Text(QStringLiteral("file_imported_text")).arg(ShortPath(path)));
  }
}

void MacroFlows::Export() {
  Device d;
  CMacroControlUI* panel = nullptr;
  // Export needs a selected macro.
  if (!Target(&d, &panel) || panel->SelectedMacro() < 0) return;
  const QString path = host_.saveFile(host_.owner, kMacroFilter);
  // A cancelled dialog or a path ConfirmExportTarget declines ends the export without writing.
  if (path.isEmpty() || !ConfirmExportTarget(host_.owner, path, host_.dpi ? host_.dpi() : 96)) {
    return;
  }
  if (panel->Export(path) == MacroResult::kDone) {
    ShowPassingNote(
        host_.owner,
        CResourceManager::Text(QStringLiteral("file_exported_text")).arg(ShortPath(path)));
  }
}

}  // namespace qv::ui
