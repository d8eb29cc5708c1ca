// The simulated-device mode: a simulated keyboard on a simulated HID backend, for working on
// the program without the hardware. Started by main() when QV5307_SIMULATE is set:
//   QV5307_SIMULATE=1 or =keyboard   the keyboard on its cable at start
//   QV5307_SIMULATE=receiver         the keyboard through its 2.4 GHz receiver at start
// The keyboard is driven from the tray menu's "Simulator" submenu, or by lines on standard
// input (one command a line):
//   press <position> / release <position> / tap <position>   a key of the simulated keyboard
//   unplug / plug                      the cable          rx-unplug / rx-plug   the receiver
//   light <code>                       the keyboard's own light mode (254: host-driven), as
//                                      when its user switches it on the keyboard
//   host-effect <name>                 the host-side effect the keyboard object runs: none,
//                                      static, spectrum, breathing (for trying the preview and
//                                      the stream)
//   stats                              prints "sim-stats frames=<n> chunks=<n> busy-us=<n>"
//                                      on standard output: the colour stream so far
//   quit                               ends the program through its normal shutdown
// Input is taken line by line however it arrives: a line split over two reads waits for its
// end, and a last line without one runs at the end of input.
// Interface thread only; the backend must outlive every channel that uses it.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "devices/usb_device.h"

#include "sim/sim_backend.h"
#include "sim/sim_keyboard.h"

class QMenu;
class QSocketNotifier;

namespace qv::ui {

class SimulatorControl : public QObject {
  Q_OBJECT

 public:
  // From the environment; null when the mode is off.
  static std::unique_ptr<SimulatorControl> FromEnvironment(QObject* parent = nullptr);
  SimulatorControl(bool cable, bool receiver, QObject* parent = nullptr);
  ~SimulatorControl() override;

  sim::SimBackend& Backend() { return backend_; }
  sim::KeyboardFirmware& Firmware() { return *firmware_; }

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
  void SetPlugged(const std::shared_ptr<sim::SimKeyboard>& port, bool plugged);

  sim::SimBackend backend_;
  std::shared_ptr<sim::KeyboardFirmware> firmware_;
  std::shared_ptr<sim::SimKeyboard> cable_;
  std::shared_ptr<sim::SimKeyboard> receiver_;
  QSocketNotifier* stdin_ = nullptr;
  int inputFd_ = -1;
  QByteArray pending_;  // an input line not yet ended
  std::function<void(qv::HostEffect)> hostEffect_;
  std::function<void()> quit_;
};

}  // namespace qv::ui
