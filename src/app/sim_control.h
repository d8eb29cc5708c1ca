// The simulated-device mode: a simulated keyboard and mouse on a simulated HID backend, for
// working on the program without the hardware. Started by main() when QV5307_SIMULATE is set to
// a comma-separated list of what is attached at start:
//   1 or keyboard     the keyboard on its cable      receiver         the keyboard's receiver
//   mouse             the mouse on its cable         mouse-receiver   the mouse's receiver
//   mousepad          the mousepad (cable only)
// (QV5307_SIMULATE=keyboard,mouse attaches both on their cables.) The devices are driven from
// the tray menu's "Simulator" submenu, or by lines on standard input (one command a line):
//   press <position> / release <position> / tap <position>   a key of the simulated keyboard
//   unplug / plug                      the cable          rx-unplug / rx-plug   the receiver
//   light <code>                       the keyboard's own light mode (254: host-driven), as
//                                      when its user switches it on the keyboard
//   host-effect <name>                 the host-side effect the keyboard object runs: none,
//                                      static, spectrum, breathing (for trying the preview and
//                                      the stream)
//   stats                              prints "sim-stats frames=<n> chunks=<n> busy-us=<n>"
//                                      on standard output: the colour stream so far
//   dump                               prints "sim-record <hex>" (the keyboard's active settings
//                                      record) and "sim-frame <hex>" (its last colour frame)
//   mouse click                        a button click of the mouse (its reactive lights)
//   mouse unplug / mouse plug          the mouse's cable
//   mouse rx-unplug / mouse rx-plug    the mouse's receiver
//   mouse out-of-reach / mouse in-reach   the mouse leaves or comes back into its receiver's
//                                      reach (the link is lost and found again)
//   mouse battery <percent> [charging] the power status the mouse reports
//   mousepad unplug / mousepad plug    the mousepad's cable
//   mousepad light <code>              the pad's user switches its light mode on the pad (the
//                                      pad then asks to be read again)
//   mousepad slot <n>                  the pad's active slot changes (then the same request)
//   headset unplug / headset plug      the headset (QV5307_SIMULATE word: headset)
//   headset battery <percent> [charging]   the power status the headset reports
//   headset slot <n>                   the headset switches its profile slot and asks to be
//                                      read again
//   reset                              every simulated device back to its factory memory
//                                      (also in its state file); each then asks to be read again
//   quit                               ends the program through its normal shutdown
// In this mode the devices keep their memory between runs of the program, as hardware does: one
// state file per device in $XDG_STATE_HOME/QV5307/simulator/ (by default under ~/.local/state),
// written when the memory changes and read when the program starts. A SimulatorControl made
// directly (tests) keeps its devices in memory unless told otherwise with KeepStateIn.
// Input is taken line by line however it arrives: a line split over two reads waits for its
// end, and a last line without one runs at the end of input.
// Interface thread only; the backend must outlive every channel that uses it.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "devices/usb_device.h"

#include "sim/sim_backend.h"
#include "sim/sim_headset.h"
#include "sim/sim_keyboard.h"
#include "sim/sim_mouse.h"
#include "sim/sim_mousepad.h"

class QMenu;
class QSocketNotifier;

namespace qv::ui {

// How many packets (and audio library calls) each simulated device keeps for inspection:
// QV5307_SIM_RECORD_LIMIT (at least 16), else 4096.
size_t SimulationRecordLimit();

class SimulatorControl : public QObject {
  Q_OBJECT

 public:
  // What is attached at start.
  struct Attached {
    bool keyboardCable = false;
    bool keyboardReceiver = false;
    bool mouseCable = false;
    bool mouseReceiver = false;
    bool mousePad = false;
    bool headset = false;
  };
  // The value of QV5307_SIMULATE; nullopt when the mode is off or a word is unknown.
  static std::optional<Attached> ParseMode(const QString& value);

  // From the environment; null when the mode is off.
  static std::unique_ptr<SimulatorControl> FromEnvironment(QObject* parent = nullptr);
  // The keyboard's cable and receiver.
  SimulatorControl(bool cable, bool receiver, QObject* parent = nullptr);
  explicit SimulatorControl(Attached attached, QObject* parent = nullptr);
  ~SimulatorControl() override;

  sim::SimBackend& Backend() { return backend_; }
  sim::KeyboardFirmware& Firmware() { return *firmware_; }
  sim::MouseFirmware& MouseFirmware() { return *mouseFirmware_; }
  sim::MousePadFirmware& MousePadFirmware() { return *padFirmware_; }
  sim::HeadsetFirmware& HeadsetFirmware() { return headset_->Firmware(); }

  // Keeps each device's memory in `folder` + "keyboard.json", "mouse.json", "mousepad.json" and
  // "headset.json" (`folder` ends with "/"), reading what is there now.
  void KeepStateIn(const std::string& folder);

  // One command line as above; false for an unknown command.
  bool Execute(const QString& line);
  // Adds the "Simulator" submenu to `menu`.
  void AddMenu(QMenu* menu);
  // Reads commands from standard input (or from `fd`, which stays the caller's).
  void ListenOnStdin();
  void ListenOn(int fd);
  // Input as it was read: every complete line runs, the rest waits for more. `end`: no more
  // input will come, so a last unfinished line runs too. Returns the lines run.
  int Feed(const QByteArray& bytes, bool end = false);
  // What "quit" does (the program's exit); without one "quit" is an unknown command.
  void SetQuitHandler(std::function<void()> handler) { quit_ = std::move(handler); }
  // What "host-effect" applies the effect to (the program's keyboard objects).
  void SetHostEffectHandler(std::function<void(qv::HostEffect)> handler) {
    hostEffect_ = std::move(handler);
  }

 private:
  void SetPlugged(const std::shared_ptr<sim::SimDevice>& port, bool plugged);
  bool ExecuteMouse(const QStringList& words);
  bool ExecuteMousePad(const QStringList& words);
  bool ExecuteHeadset(const QStringList& words);

  sim::SimBackend backend_;
  std::shared_ptr<sim::KeyboardFirmware> firmware_;
  std::shared_ptr<sim::SimKeyboard> cable_;
  std::shared_ptr<sim::SimKeyboard> receiver_;
  std::shared_ptr<sim::MouseFirmware> mouseFirmware_;
  std::shared_ptr<sim::SimMouse> mouseCable_;
  std::shared_ptr<sim::SimMouse> mouseReceiver_;
  std::shared_ptr<sim::MousePadFirmware> padFirmware_;
  std::shared_ptr<sim::SimMousePad> pad_;
  std::shared_ptr<sim::SimHeadset> headset_;
  QSocketNotifier* stdin_ = nullptr;
  int inputFd_ = -1;
  QByteArray pending_;  // an input line not yet ended
  std::function<void(qv::HostEffect)> hostEffect_;
  std::function<void()> quit_;
};

}  // namespace qv::ui
