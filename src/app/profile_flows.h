// The profile panel's flows as the main window runs them: the select flow after the 400 ms
// pause of a selection, new and copy, delete (which asks first and loads the profile left
// selected), import and export with their file dialogs, rename, reset and the factory default,
// each acting on the device shown. What the device object does in a flow is the device's;
// message boxes and dialogs are here.
//
// Every operation acts on the profile the user sees: a selection still in its pause is carried
// out before the operation, so that the drop-down list, the device and "ProfileList.ini" agree
// on the profile it acts on.
//
// Interface thread only.
#pragma once

#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

class CDeviceProfileUI;
class QWidget;

namespace qv {
class CKestravaUSBDevice;
}

namespace qv::ui {

class ProfileFlows {
 public:
  static constexpr int kSelectDelayMs = 400;

  struct Host {
    QWidget* owner = nullptr;
    // The device of the page shown, and its profile panel; null when there is none.
    std::function<CKestravaUSBDevice*()> currentDevice;
    std::function<CDeviceProfileUI*(CKestravaUSBDevice*)> panelOf;
    std::function<int()> dpi;
    // File dialogs: the chosen path, empty when cancelled. Default: Qt's dialogs.
    std::function<QString(QWidget* owner, const QString& filter)> openFile;
    std::function<QString(QWidget* owner, const QString& filter)> saveFile;
    // Told after a device took its panel's selected profile.
    std::function<void(CKestravaUSBDevice*)> profileLoaded;
    // A reset profile: the key editor of `device`'s page is hidden and its pending changes
    // dropped; with `changesDone` (the reset reached the device) its action buttons are
    // disabled.
    std::function<void(CKestravaUSBDevice* device, bool changesDone)> keysReset;
    // A reset profile: the audio-lighting styles back to their factory copy, file and set.
    std::function<void()> restoreAudioStyles;
  };

  explicit ProfileFlows(Host host);

  // A click routed to the profile panel.
  void OnClick(const QString& name);
  // "itemselect" of "device_profile_combo": (re)starts the one timer, so that quick selections
  // make one switch.
  void OnComboSelect();
  bool SelectPending() const { return selectTimer_.isActive(); }
  // A selection made from outside the window (the control interface): `device`'s panel shows
  // entry `index` at once, and the select flow runs for it with the same pause as a selection
  // in the drop-down list. False for a device without a panel or an index outside its list.
  bool RequestSelect(CKestravaUSBDevice* device, int index);
  // The select flow for `device` on entry `index` at once, for a caller that made its own
  // pause already (the profile following the focused application). False as above.
  bool SelectNow(CKestravaUSBDevice* device, int index);

  // The flows (public for tests).
  // The select flow for every device waiting for one (the shown device for a selection in
  // its drop-down list).
  void SelectFlow();
  void NewFlow();
  void CopyFlow();
  void DeleteFlow();
  void ImportFlow();
  void ExportFlow();
  void RenameFlow();
  void ResetFlow();
  void FactoryDefaultFlow();

 private:
  // The device shown and its profile panel; false when there is no panel.
  bool Target(CKestravaUSBDevice** device, CDeviceProfileUI** panel) const;
  // As Target, after the selection the user sees has reached the panel's model and the device.
  bool SettledTarget(CKestravaUSBDevice** device, CDeviceProfileUI** panel);
  // True, after telling the user, when the panel holds as many profiles as a device may keep.
  bool TellWhenFull(const CDeviceProfileUI& panel);
  // The profile of the panel's selection on the device: loaded, shown, sent.
  void LoadSelected(CKestravaUSBDevice* device, CDeviceProfileUI* panel);
  int Dpi() const;
  int Message(const QString& textId, int buttons);

  Host host_;
  QTimer selectTimer_;
  std::vector<CKestravaUSBDevice*> selectFor_;  // devices live until the program ends
};

}  // namespace qv::ui
