// What the user is told when a download to a device (the macro image, the key map) did not go
// as asked: one message for what failed and why. After the device was not reached for the
// macros, the key map's failure is not told again: its cause was told already.
//
// Interface thread only.
#pragma once

class QWidget;

namespace qv {
class CKestravaUSBDevice;
}

namespace qv::ui {

class DownloadReport {
 public:
  DownloadReport(QWidget* owner, int dpi, const CKestravaUSBDevice& device);

  // UploadMacros' result told. False when the image does not fit the device's memory: the
  // flows that stop there stop.
  bool Macros(int result);
  // UploadKeyAssignments' result told; true when the key map was taken.
  bool KeyMap(int result);
  // True after a step that did not reach the device (macros or key map).
  bool Failed() const { return failed_; }

 private:
  void TellFailure(const char* what, int result);

  QWidget* owner_;
  int dpi_;
  const CKestravaUSBDevice& device_;
  bool failed_ = false;
};

}  // namespace qv::ui
