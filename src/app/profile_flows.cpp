#include "app/profile_flows.h"

#include <algorithm>

#include "app/download_messages.h"
#include "devices/hs6533_device.h"
#include "devices/key_assignment_owner.h"
#include "devices/keyboard_device.h"
#include "profiles/ui/device_profile.h"
#include "transport/catalogue.h"
#include "ui/control_ops.h"
#include "ui/file_dialogs.h"
#include "ui/language.h"
#include "ui/msg_wnd.h"
#include "ui/passing_note.h"

namespace qv::ui {

namespace {

const QString kProfileFilter = QStringLiteral("Profile Files (*.json)");

}  // namespace

ProfileFlows::ProfileFlows(Host host) : host_(std::move(host)) {
  selectTimer_.setSingleShot(true);
  selectTimer_.setInterval(kSelectDelayMs);
  QObject::connect(&selectTimer_, &QTimer::timeout, [this] { SelectFlow(); });
  if (!host_.openFile) host_.openFile = OpenFileDialog();
  if (!host_.saveFile) {
    // The profile the user exports, by its own name.
    host_.saveFile = SaveFileDialog(QStringLiteral(".json"), [this] {
      CKestravaUSBDevice* device = nullptr;
      CDeviceProfileUI* panel = nullptr;
      if (!Target(&device, &panel)) return QString();
      const auto& entries = panel->Model().Entries();
      const int selected = panel->Model().SelectedIndex();
      return selected >= 0 && static_cast<size_t>(selected) < entries.size()
                 ? QString::fromStdString(entries[static_cast<size_t>(selected)].name)
                 : QString();
    });
  }
}

bool ProfileFlows::Target(CKestravaUSBDevice** device, CDeviceProfileUI** panel) const {
  *device = host_.currentDevice ? host_.currentDevice() : nullptr;
  *panel = *device && host_.panelOf ? host_.panelOf(*device) : nullptr;
  return *panel != nullptr;
}

bool ProfileFlows::SettledTarget(CKestravaUSBDevice** device, CDeviceProfileUI** panel) {
  if (selectTimer_.isActive()) {
    selectTimer_.stop();
    SelectFlow();
  }
  if (!Target(device, panel)) return false;
  const int shown = (*panel)->SelectedIndex();
  if (shown >= 0 && shown != (*panel)->Model().SelectedIndex()) SelectNow(*device, shown);
  return true;
}

bool ProfileFlows::TellWhenFull(const CDeviceProfileUI& panel) {
  if (panel.Model().Entries().size() < static_cast<size_t>(ProfileList::kMaxProfiles)) {
    return false;
  }
  Message(QStringLiteral("profile_limit_text"), 0);
  return true;
}

int ProfileFlows::Dpi() const {
  return host_.dpi ? host_.dpi() : 96;
}

int ProfileFlows::Message(const QString& textId, int buttons) {
  return ShowMessage(host_.owner, QString(), textId, Dpi(), 1, buttons);
}

void ProfileFlows::OnComboSelect() {
  CKestravaUSBDevice* device = host_.currentDevice ? host_.currentDevice() : nullptr;
  if (device && std::find(selectFor_.begin(), selectFor_.end(), device) == selectFor_.end()) {
    selectFor_.push_back(device);
  }
  selectTimer_.start();
}

bool ProfileFlows::RequestSelect(CKestravaUSBDevice* device, int index) {
  CDeviceProfileUI* panel = device && host_.panelOf ? host_.panelOf(device) : nullptr;
  if (!panel || index < 0 || index >= static_cast<int>(panel->Model().Entries().size())) {
    return false;
  }
  panel->SelectProfile(index, false);
  if (std::find(selectFor_.begin(), selectFor_.end(), device) == selectFor_.end()) {
    selectFor_.push_back(device);
  }
  selectTimer_.start();
  return true;
}

void ProfileFlows::OnClick(const QString& name) {
  CKestravaUSBDevice* device = nullptr;
  CDeviceProfileUI* panel = nullptr;
  if (!Target(&device, &panel)) return;
  panel->SetDpiValue(host_.dpi ? host_.dpi() : 96);
  if (name == QLatin1String("device_add_btn")) {
    NewFlow();
  } else if (name == QLatin1String("device_sub_btn")) {
    DeleteFlow();
  } else if (name == QLatin1String("device_copy_btn")) {
    CopyFlow();
  } else if (name == QLatin1String("device_import_btn")) {
    ImportFlow();
  } else if (name == QLatin1String("device_export_btn")) {
    ExportFlow();
  } else if (name == QLatin1String("device_reset_btn")) {
    ResetFlow();
  } else if (name == QLatin1String("default_btn")) {
    FactoryDefaultFlow();
  } else if (name == QLatin1String("device_profile_edit_save_btn")) {
    RenameFlow();
  } else if (name == QLatin1String("profile_fun_spread_btn")) {
    panel->ShowMenu(!panel->IsMenuShown());
  }
}

bool ProfileFlows::SelectNow(CKestravaUSBDevice* device, int index) {
  CDeviceProfileUI* panel = device && host_.panelOf ? host_.panelOf(device) : nullptr;
  if (!panel || index < 0 || index >= static_cast<int>(panel->Model().Entries().size())) {
    return false;
  }
  panel->SelectProfile(index, false);
  LoadSelected(device, panel);
  return true;
}

void ProfileFlows::LoadSelected(CKestravaUSBDevice* device, CDeviceProfileUI* panel) {
  device->SetProfileName(panel->CurrentProfileId());
  const bool reloaded = device->ReloadProfile() == 1;
  // Keys naming a deleted macro take their factory functions, and the file keeps the repair.
  // Only right after a reload: then the profile in memory holds nothing the user did not save.
  if (device->ValidateMacroAssignments() != 0 && reloaded) device->SaveProfile();
  device->Refresh();
  device->WriteSettings(0, 0);
  if (dynamic_cast<KeyAssignmentOwner*>(device) != nullptr) {
    DownloadReport report(host_.owner, Dpi(), *device);
    report.Macros(device->UploadMacros(device->GetAssignedMacros()));
    if (auto* keyboard = dynamic_cast<CKestravaKeyboardDevice*>(device)) {
      keyboard->UploadCustomGroup();
    }
    report.KeyMap(device->UploadCurrentKeyAssignments(0));
  }
  if (host_.profileLoaded) host_.profileLoaded(device);
}

void ProfileFlows::SelectFlow() {
  std::vector<CKestravaUSBDevice*> devices;
  devices.swap(selectFor_);
  if (devices.empty()) {
    // Called directly (tests): the device shown.
    CKestravaUSBDevice* shown = host_.currentDevice ? host_.currentDevice() : nullptr;
    if (shown) devices.push_back(shown);
  }
  for (CKestravaUSBDevice* device : devices) {
    CDeviceProfileUI* panel = host_.panelOf ? host_.panelOf(device) : nullptr;
    if (!panel) continue;
    const int index = panel->SelectedIndex();
    if (index < 0) continue;
    panel->SelectProfile(index, false);
    LoadSelected(device, panel);
  }
}

void ProfileFlows::NewFlow() {
  CKestravaUSBDevice* device = nullptr;
  CDeviceProfileUI* panel = nullptr;
  if (!SettledTarget(&device, &panel) || TellWhenFull(*panel)) return;
  panel->NewProfile();
}

void ProfileFlows::CopyFlow() {
  CKestravaUSBDevice* device = nullptr;
  CDeviceProfileUI* panel = nullptr;
  if (!SettledTarget(&device, &panel) || TellWhenFull(*panel)) return;
  panel->CopyProfile();
}

void ProfileFlows::DeleteFlow() {
  CKestravaUSBDevice* device = nullptr;
  CDeviceProfileUI* panel = nullptr;
  if (!SettledTarget(&device, &panel)) return;
  // The last profile stays (its button is disabled then); nothing to ask about.
  if (panel->Model().Entries().size() < 2) return;
  if (Message(QStringLiteral("profile_delete_ask_text"), 1) != 1) return;
  if (panel->DeleteProfile() != ProfileResult::kDone) return;
  // The profile now selected is the one the device works with from here on.
  LoadSelected(device, panel);
}

void ProfileFlows::ImportFlow() {
  CKestravaUSBDevice* device = nullptr;
  CDeviceProfileUI* panel = nullptr;
  // Full before the dialog: choosing a file that cannot be taken would only waste the user's time.
  if (!SettledTarget(&device, &panel) || TellWhenFull(*panel)) return;
  const QString path = host_.openFile(host_.owner, kProfileFilter);
  if (path.isEmpty()) return;
  const ProfileResult result = panel->ImportProfile(path);
  if (result == ProfileResult::kBadFile) {
    Message(QStringLiteral("profile_import_bad_text"), 0);
  } else if (result == ProfileResult::kNameInvalid) {
    Message(QStringLiteral("profile_name_control_text"), 0);
  } else if (result == ProfileResult::kDone && !panel->Model().Entries().empty()) {
    ShowPassingNote(host_.owner,
                    CResourceManager::Text(QStringLiteral("profile_imported_text"))
                        .arg(QString::fromStdString(panel->Model().Entries().back().name)));
  }
}

void ProfileFlows::ExportFlow() {
  CKestravaUSBDevice* device = nullptr;
  CDeviceProfileUI* panel = nullptr;
  if (!SettledTarget(&device, &panel)) return;
  const QString path = host_.saveFile(host_.owner, kProfileFilter);
  if (path.isEmpty() || !ConfirmExportTarget(host_.owner, path, host_.dpi ? host_.dpi() : 96)) {
    return;
  }
  if (panel->ExportProfile(path) == ProfileResult::kDone) {
    ShowPassingNote(
        host_.owner,
        CResourceManager::Text(QStringLiteral("file_exported_text")).arg(ShortPath(path)));
  }
}

void ProfileFlows::RenameFlow() {
  CKestravaUSBDevice* device = nullptr;
  CDeviceProfileUI* panel = nullptr;
  if (!Target(&device, &panel)) return;
  // Taken before a pending selection is carried out, which puts that profile's name in the field.
  const QString name = panel->NameEditText();
  if (name.isEmpty() || !SettledTarget(&device, &panel)) return;
  const ProfileResult result = panel->RenameProfile(name);
  if (result == ProfileResult::kNameTaken) Message(QStringLiteral("message_text_5"), 0);
  if (result == ProfileResult::kNameBlank) Message(QStringLiteral("profile_name_blank_text"), 0);
  if (result == ProfileResult::kNameInvalid) {
    Message(QStringLiteral("profile_name_control_text"), 0);
  }
}

void ProfileFlows::ResetFlow() {
  CKestravaUSBDevice* device = nullptr;
  CDeviceProfileUI* panel = nullptr;
  if (!SettledTarget(&device, &panel)) return;
  if (Message(QStringLiteral("message_text_22"), 1) != 1) return;
  if (panel->ResetProfile() != ProfileResult::kDone) return;
  device->SetProfileName(panel->CurrentProfileId());
  device->ReloadProfile();
  device->Refresh();
  device->WriteSettings(0, 0);
  if (host_.restoreAudioStyles) host_.restoreAudioStyles();
  // Devices without assignable keys have no key map and no key editor.
  if (dynamic_cast<KeyAssignmentOwner*>(device) == nullptr) return;
  auto* keyboard = dynamic_cast<CKestravaKeyboardDevice*>(device);
  // The key editor shows a key of the profile that was replaced.
  if (keyboard && host_.keysReset) host_.keysReset(device, false);
  DownloadReport report(host_.owner, Dpi(), *device);
  const bool fits = report.Macros(device->UploadMacros(device->GetAssignedMacros()));
  // Macros too long for the keyboard: its key map is left as it was, and so are the buttons.
  if (keyboard && !fits) return;
  report.KeyMap(device->UploadCurrentKeyAssignments(0));
  if (keyboard) keyboard->UploadCustomGroup();
  // The reset profile holds no change to download or undo.
  if (host_.keysReset) host_.keysReset(device, true);
}

void ProfileFlows::FactoryDefaultFlow() {
  CKestravaUSBDevice* device = nullptr;
  CDeviceProfileUI* panel = nullptr;
  if (!SettledTarget(&device, &panel)) return;
  if (Message(QStringLiteral("message_text_22"), 1) != 1) return;
  // The headset's own equaliser presets are kept in the profile and go with its settings; they
  // are the user's named work, which a reset keeps, so they are not lost without a word.
  if (auto* headset = dynamic_cast<CKestravaHS6533Device*>(device);
      headset && !headset->GetProfile().CustomEqNames().empty() &&
      Message(QStringLiteral("hs_default_presets_lost_text"), 1) != 1) {
    return;
  }
  device->SetProfileName(panel->CurrentProfileId());
  // Kinds without a profile of their own (the base's) load nothing and send nothing.
  if (!device->LoadFactoryProfile()) return;
  device->Refresh();
  device->UploadCurrentKeyAssignments(0);
  device->WriteSettings(0, 0);
}

}  // namespace qv::ui
