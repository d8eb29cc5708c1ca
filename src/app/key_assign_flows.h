// The key assignment panel's flows as the main window runs them: a key picked on the page,
// apply (after every change of the panel's controls), the factory function, undo, and the
// download of the key map and the macros the keys use, with their messages, for the current
// device when it has assignable keys (the keyboard, the mouse). A panel is given its kind and
// macro list when its page is built.
//
// Undo: an applied change lives in the key list and the open profile until it is downloaded.
// The flows keep, per device, each changed key's record from before its first change, and undo
// puts those back (in memory and in the open profile; the device never had the change), so the
// next download cannot send a change the user took back.
//
// Interface thread only.
#pragma once

#include <QString>
#include <functional>
#include <map>
#include <string>

#include "profiles/profile_records.h"

class CKeySetControlUI;
class QWidget;

namespace qv {
class CKestravaUSBDevice;
class KeyAssignmentOwner;
}  // namespace qv

namespace qv::ui {

class KeyAssignFlows {
 public:
  struct Host {
    QWidget* owner = nullptr;
    std::function<CKestravaUSBDevice*()> currentDevice;
    std::function<CKeySetControlUI*(CKestravaUSBDevice*)> panelOf;
    std::function<int()> dpi;
  };

  explicit KeyAssignFlows(Host host);

  // The panel of a newly built page: its kind and the device's macro names.
  static void Bind(CKestravaUSBDevice& device, KeyAssignmentOwner& keys, CKeySetControlUI& panel);

  // A notification routed to the panel ("key_" n picks key n) and one that applies the change
  // (from control `name`). Picking a category applies only "restore default": any other waits
  // for the user's choice in it.
  void OnPanel(const QString& name, int number);
  void OnApply(const QString& name);

  void PickKey(int key);
  void Apply();
  void Default();
  void Cancel();
  // False when nothing was sent or the device did not take it; the change stays pending then
  // (saved, unless the macros did not fit).
  bool Download();
  // Macro `macro` of `device` was deleted and its keys rebound: the pending changes' records
  // follow, so that a cancel restores the macro the key had, under its new number.
  void MacroRemoved(const CKestravaUSBDevice* device, int macro);
  // `device`'s profile was reset: its pending changes are gone, its editor is hidden, and with
  // `changesDone` its three action buttons are disabled.
  void ProfileReset(CKestravaUSBDevice* device, bool changesDone);

 private:
  // The current device and its keys, when it has assignable keys.
  struct Device {
    CKestravaUSBDevice* device = nullptr;
    KeyAssignmentOwner* keys = nullptr;
  };
  bool Target(Device* target, CKeySetControlUI** panel) const;

  // A key's record before its first pending change, and as that change left it.
  struct Undo {
    KeyAssignment before;
    KeyAssignment after;
  };
  struct PendingChanges {
    std::string profilePath;  // the profile the changes were made in
    std::map<int, Undo> keys;
    bool saved = false;  // by a download that did not reach the device
  };

  Host host_;
  std::map<const CKestravaUSBDevice*, PendingChanges> pending_;
};

}  // namespace qv::ui
