// What the key assignment and macro panels' flows need of a device with assignable keys (the
// keyboard and the mouse) beyond the device operations of CKestravaUSBDevice: its data folder,
// the record of each key, storing a record, the whole working list and the key texts on its
// page. A device class with keys derives from it beside CKestravaUSBDevice.
//
// Threading: interface thread only.
#pragma once

#include <string>

#include "devices/usb_device.h"
#include "profiles/profile_records.h"

namespace qv {

class KeyAssignmentOwner {
 public:
  virtual ~KeyAssignmentOwner() = default;
  // The kind's data folder (profiles, macros), ending with '/'.
  virtual std::string DataFolder() const = 0;
  // The record of key slot `key`: its stored assignment, or its factory function as both the
  // current and the default one.
  virtual KeyAssignment AssignmentOf(int key) const = 0;
  // Stores the record as slot `key`'s in memory and in the open profile (not to disk) and shows
  // the key's texts again.
  virtual void StoreAssignment(int key, const KeyAssignment& assignment) = 0;
  virtual const KeyAssignmentMap& GetKeyAssignments() const = 0;
  virtual void ShowKeyTexts() = 0;
};

}  // namespace qv
