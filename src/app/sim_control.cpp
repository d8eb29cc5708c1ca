/*
 * Runs the simulated-device mode: it builds the simulated keyboard, mouse, mousepad and headset
 * with their firmware objects, plugs in those that QV5307_SIMULATE names, and turns text commands
 * into firmware calls or plug and unplug steps on the simulated backend. Commands come from the
 * "Simulator" submenu or as raw input bytes through Feed, which cuts them into lines. Every
 * command goes through Execute, which passes mouse, mousepad and headset words to their own
 * handlers. A device's cable and receiver share one firmware object, so both show the same memory,
 * and all four firmwares get the same record limit.
 */
#include "app/sim_control.h"

#include <unistd.h>

#include <QMenu>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <cstdio>

#include "platform/trace.h"
#include "sim/sim_state.h"

namespace qv::ui {

// A value below the floor is ignored rather than raised: QV5307_SIM_RECORD_LIMIT=8 gives 4096,
// while 100 gives 100.
size_t SimulationRecordLimit() {
  // The keyboard streams for hours in this mode: the records kept for inspection stay small.
  // The memory soak sets a smaller bound, so that what it measures is the program's own.
  bool ok = false;
  const int asked = qEnvironmentVariableIntValue("QV5307_SIM_RECORD_LIMIT", &ok);
  return ok && asked >= 16 ? static_cast<size_t>(asked) : size_t{4096};
}

namespace {

// The light mode byte of a settings record.
constexpr size_t kRecordModeByte = 1;

// Exact match against lower-case names, so callers lower-case first. On no match `*effect` is left
// as it was and the result is false.
bool HostEffectNamed(const QString& name, qv::HostEffect* effect) {
  static const struct {
    const char* name;
    qv::HostEffect effect;
  } kNames[] = {{"none", qv::HostEffect::kNone},
                {"static", qv::HostEffect::kStatic},
                {"spectrum", qv::HostEffect::kSpectrum},
                {"breathing", qv::HostEffect::kBreathing}};
  for (const auto& n : kNames) {
    if (name == QLatin1String(n.name)) {
      *effect = n.effect;
      return true;
    }
  }
  return false;
}

}  // namespace

// Pieces are split on commas, and empty pieces are skipped, so "keyboard,,mouse" works. A repeated
// word only sets the same flag again. One unknown word rejects the whole list with the same
// nullopt as "off". A value of only commas gives an Attached with nothing plugged in.
std::optional<SimulatorControl::Attached> SimulatorControl::ParseMode(const QString& value) {
  const QString mode = value.trimmed().toLower();
  if (mode.isEmpty() || mode == QLatin1String("0")) return std::nullopt;
  Attached a;
  for (const QString& raw : mode.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QString word = raw.trimmed();
    // "1" counts as a word anywhere in the list, so "mouse,1" attaches the mouse and the keyboard
    // cable.
    if (word == QLatin1String("1") || word == QLatin1String("keyboard")) {
      a.keyboardCable = true;
    } else if (word == QLatin1String("receiver")) {
      a.keyboardReceiver = true;
    } else if (word == QLatin1String("mouse")) {
      a.mouseCable = true;
    } else if (word == QLatin1String("mouse-receiver")) {
      a.mouseReceiver = true;
    } else if (word == QLatin1String("mousepad")) {
      a.mousePad = true;
    } else if (word == QLatin1String("headset")) {
      a.headset = true;
    } else {
      Trace("simulator: unknown device \"%s\" in QV5307_SIMULATE", word.toUtf8().constData());
      return std::nullopt;
    }
  }
  return a;
}

// ParseMode returns nullopt both for "off" and for an unknown word. So the raw value is checked
// again here to tell the two apart.
std::unique_ptr<SimulatorControl> SimulatorControl::FromEnvironment(QObject* parent) {
  const QString value = qEnvironmentVariable("QV5307_SIMULATE");
  const std::optional<Attached> attached = ParseMode(value);
  if (!attached) {
    // A value that asks for the mode but names nothing known must not quietly reach for the
    // real devices.
    const QString mode = value.trimmed();
    if (mode.isEmpty() || mode == QLatin1String("0")) return nullptr;
    std::fprintf(stderr, "QV5307_SIMULATE: unknown device list \"%s\"; simulating the keyboard\n",
                 mode.toUtf8().constData());
    // The two-bool constructor with cable true and receiver false: only the keyboard on its cable.
    auto control = std::make_unique<SimulatorControl>(true, false, parent);
    control->KeepStateIn(sim::SimStateFolder());
    return control;
  }
  auto control = std::make_unique<SimulatorControl>(*attached, parent);
  // A restart of the program must find the devices as it left them, as real ones are.
  control->KeepStateIn(sim::SimStateFolder());
  return control;
}

// The folder is joined by plain concatenation. Each of the four firmwares gets its file, even for
// a device that was not attached at start.
void SimulatorControl::KeepStateIn(const std::string& folder) {
  firmware_->KeepStateIn(folder + "keyboard.json");
  mouseFirmware_->KeepStateIn(folder + "mouse.json");
  padFirmware_->KeepStateIn(folder + "mousepad.json");
  headset_->Firmware().KeepStateIn(folder + "headset.json");
}

SimulatorControl::SimulatorControl(bool cable, bool receiver, QObject* parent)
    : SimulatorControl(Attached{.keyboardCable = cable, .keyboardReceiver = receiver}, parent) {}

// The members are built in their declared order, so each firmware exists before the devices that
// share it, and backend_ exists before everything. Plugging happens in the body, after the record
// limits are set.
SimulatorControl::SimulatorControl(Attached attached, QObject* parent)
    : QObject(parent),
      firmware_(std::make_shared<sim::KeyboardFirmware>()),
      cable_(std::make_shared<sim::SimKeyboard>(firmware_, sim::kKeyboardProductId)),
      receiver_(std::make_shared<sim::SimKeyboard>(firmware_, sim::kReceiverProductId)),
      mouseFirmware_(std::make_shared<sim::MouseFirmware>()),
      mouseCable_(std::make_shared<sim::SimMouse>(mouseFirmware_, sim::kMouseProductId)),
      mouseReceiver_(std::make_shared<sim::SimMouse>(mouseFirmware_, sim::kMouseReceiverProductId)),
      padFirmware_(std::make_shared<sim::MousePadFirmware>()),
      pad_(std::make_shared<sim::SimMousePad>(padFirmware_)),
      headset_(std::make_shared<sim::SimHeadset>()) {
  const size_t recordLimit = SimulationRecordLimit();
  firmware_->SetRecordLimit(recordLimit);
  mouseFirmware_->SetRecordLimit(recordLimit);
  padFirmware_->SetRecordLimit(recordLimit);
  headset_->Firmware().SetRecordLimit(recordLimit);
  if (attached.keyboardCable) backend_.Plug(cable_);
  if (attached.keyboardReceiver) backend_.Plug(receiver_);
  if (attached.mouseCable) backend_.Plug(mouseCable_);
  if (attached.mouseReceiver) backend_.Plug(mouseReceiver_);
  if (attached.mousePad) backend_.Plug(pad_);
  if (attached.headset) backend_.Plug(headset_);
}

SimulatorControl::~SimulatorControl() = default;

// words[0] is "mouse". False for a missing subcommand or a bad argument, and Execute then reports
// the line as unknown. "battery" without a level falls through to the else branch.
bool SimulatorControl::ExecuteMouse(const QStringList& words) {
  if (words.size() < 2) return false;
  const QString command = words[1].toLower();
  if (command == QLatin1String("click")) {
    mouseFirmware_->Click();
  } else if (command == QLatin1String("unplug")) {
    SetPlugged(mouseCable_, false);
  } else if (command == QLatin1String("plug")) {
    SetPlugged(mouseCable_, true);
  } else if (command == QLatin1String("rx-unplug")) {
    SetPlugged(mouseReceiver_, false);
  } else if (command == QLatin1String("rx-plug")) {
    SetPlugged(mouseReceiver_, true);
  } else if (command == QLatin1String("out-of-reach")) {
    mouseFirmware_->SetInReach(false);
  } else if (command == QLatin1String("in-reach")) {
    mouseFirmware_->SetInReach(true);
  } else if (command == QLatin1String("battery") && words.size() > 2) {
    bool ok = false;
    const int level = words[2].toInt(&ok);
    if (!ok || level < 0 || level > 100) return false;
    // When no fourth word is given, `ok` keeps its true value from the level parse. For example,
    // "mouse battery 50" gives charging 0, while "mouse battery 50 3" is rejected.
    const int charging = words.size() > 3 ? words[3].toInt(&ok) : 0;
    if (!ok || charging < 0 || charging > 2) return false;
    mouseFirmware_->SetBattery(static_cast<uint8_t>(level), static_cast<uint8_t>(charging));
  } else {
    return false;
  }
  return true;
}

// The third word is parsed before the command is known, but validByte only matters for "light" and
// "slot". "mousepad light" with no code leaves `ok` false and fails, and so does "mousepad light
// 300".
bool SimulatorControl::ExecuteMousePad(const QStringList& words) {
  if (words.size() < 2) return false;
  const QString command = words[1].toLower();
  bool ok = false;
  const int value = words.size() > 2 ? words[2].toInt(&ok) : 0;
  const bool validByte = ok && value >= 0 && value < 256;
  if (command == QLatin1String("unplug")) {
    SetPlugged(pad_, false);
  } else if (command == QLatin1String("plug")) {
    SetPlugged(pad_, true);
  } else if (command == QLatin1String("light") && validByte) {
    padFirmware_->SetLightMode(static_cast<uint8_t>(value));
  } else if (command == QLatin1String("slot") && validByte) {
    padFirmware_->SelectSlot(static_cast<uint8_t>(value));
  } else {
    return false;
  }
  return true;
}

// Here `ok` starts true and `value` at -1. So "headset slot" with no number fails on `value >= 0`,
// not on `ok`.
bool SimulatorControl::ExecuteHeadset(const QStringList& words) {
  if (words.size() < 2) return false;
  const QString command = words[1].toLower();
  bool ok = true;
  const int value = words.size() > 2 ? words[2].toInt(&ok) : -1;
  if (command == QLatin1String("unplug")) {
    SetPlugged(headset_, false);
  } else if (command == QLatin1String("plug")) {
    SetPlugged(headset_, true);
  } else if (command == QLatin1String("battery") && ok && value >= 0 && value <= 100) {
    const int charging = words.size() > 3 ? words[3].toInt(&ok) : 0;
    if (!ok || charging < 0 || charging > 2) return false;
    headset_->Firmware().SetBattery(static_cast<uint8_t>(value), static_cast<uint8_t>(charging));
  } else if (command == QLatin1String("slot") && ok && value >= 0 &&
             value < static_cast<int>(sim::kHeadsetSlotCount)) {
    headset_->Firmware().SelectSlot(static_cast<uint8_t>(value));
  } else {
    return false;
  }
  return true;
}

// Does nothing when the port is already in the asked state, so a repeated "plug" does not plug the
// device twice.
void SimulatorControl::SetPlugged(const std::shared_ptr<sim::SimDevice>& port, bool plugged) {
  if (plugged == backend_.IsPlugged(port)) return;
  if (plugged) {
    backend_.Plug(port);
  } else {
    backend_.Unplug(port);
  }
}

// Whitespace runs are collapsed and the command word is case-insensitive. The second word is
// parsed as a key position for every command, but only press, release, tap and light use it. It
// must lie in 0 to 255, so "press 256" is rejected.
bool SimulatorControl::Execute(const QString& line) {
  const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (words.isEmpty()) return false;
  const QString command = words[0].toLower();
  bool ok = false;
  const int position = words.size() > 1 ? words[1].toInt(&ok) : 0;
  const bool validKey = ok && position >= 0 && position < 256;
  if (command == QLatin1String("mouse")) {
    if (!ExecuteMouse(words)) return false;
  } else if (command == QLatin1String("mousepad")) {
    if (!ExecuteMousePad(words)) return false;
  } else if (command == QLatin1String("headset")) {
    if (!ExecuteHeadset(words)) return false;
  } else if (command == QLatin1String("press") && validKey) {
    firmware_->PressKey(static_cast<uint8_t>(position));
  } else if (command == QLatin1String("release") && validKey) {
    firmware_->ReleaseKey(static_cast<uint8_t>(position));
  } else if (command == QLatin1String("tap") && validKey) {
    firmware_->PressKey(static_cast<uint8_t>(position));
    // The release comes 60 ms later through a timer owned by this object, so it is dropped if the
    // control is destroyed first.
    QTimer::singleShot(60, this,
                       [this, position] { firmware_->ReleaseKey(static_cast<uint8_t>(position)); });
  } else if (command == QLatin1String("unplug")) {
    SetPlugged(cable_, false);
  } else if (command == QLatin1String("plug")) {
    SetPlugged(cable_, true);
  } else if (command == QLatin1String("rx-unplug")) {
    SetPlugged(receiver_, false);
  } else if (command == QLatin1String("rx-plug")) {
    SetPlugged(receiver_, true);
  } else if (command == QLatin1String("light") && validKey) {
    // The first settings byte is taken as the active slot, and the mode byte sits at slot *
    // kSettingsSlotStride + 1. For example, slot 2 writes byte 2 * stride + 1. An empty table
    // counts as slot 0, and a write past the end is skipped.
    firmware_->Edit([position](sim::KeyboardTables& t) {
      const size_t at = sim::kSettingsSlotStride * (t.settings.empty() ? 0 : t.settings[0]);
      if (at + kRecordModeByte < t.settings.size()) {
        t.settings[at + kRecordModeByte] = static_cast<uint8_t>(position);
      }
    });
    // Asks the program to read the keyboard again, as it would after a change made on the keyboard
    // itself.
    firmware_->RequestReread(false);
  } else if (command == QLatin1String("host-effect") && words.size() > 1) {
    qv::HostEffect effect = qv::HostEffect::kNone;
    // An unknown effect name fails. A known name with no handler set is still accepted, and only
    // traced.
    if (!HostEffectNamed(words[1].toLower(), &effect)) return false;
    if (hostEffect_) hostEffect_(effect);
  } else if (command == QLatin1String("reset") && words.size() == 1) {
    // Each firmware is reset through its common base type. The keyboard's cable and receiver share
    // one firmware, so it is reset only once.
    for (sim::SimFirmware* f : {static_cast<sim::SimFirmware*>(firmware_.get()),
                                static_cast<sim::SimFirmware*>(mouseFirmware_.get()),
                                static_cast<sim::SimFirmware*>(padFirmware_.get()),
                                static_cast<sim::SimFirmware*>(&headset_->Firmware())}) {
      f->ResetMemory();
      f->RequestReread(false);
    }
  } else if (command == QLatin1String("quit") && quit_) {
    Trace("simulator: quit");
    // Once, and after this input's handling: the shutdown may delete what runs it.
    QTimer::singleShot(0, this, [quit = std::move(quit_)] { quit(); });
    quit_ = nullptr;
    return true;
  } else if (command == QLatin1String("dump")) {
    // The keyboard's active settings record and its last streamed frame, for end-to-end tests.
    const sim::KeyboardTables tables = firmware_->Tables();
    const std::vector<uint8_t> active = tables.ActiveRecord();
    const QByteArray record(reinterpret_cast<const char*>(active.data()),
                            static_cast<qsizetype>(active.size()));
    const QByteArray frame(reinterpret_cast<const char*>(tables.frame.data()),
                           static_cast<qsizetype>(tables.frame.size()));
    std::printf("sim-record %s\nsim-frame %s\n", record.toHex().constData(),
                frame.toHex().constData());
    // Flushing lets a test reading through a pipe see the lines at once.
    std::fflush(stdout);
  } else if (command == QLatin1String("stats")) {
    const sim::StreamStats stats = firmware_->Stats();
    std::printf("sim-stats frames=%llu chunks=%llu busy-us=%lld\n",
                static_cast<unsigned long long>(stats.frames),
                static_cast<unsigned long long>(stats.chunks),
                static_cast<long long>(stats.busy.count()));
    std::fflush(stdout);
  } else {
    return false;
  }
  // Only commands that ran are traced here. Feed traces the unknown ones.
  Trace("simulator: %s", line.simplified().toUtf8().constData());
  return true;
}

// If several actions are named "exit", the last one wins. If none is found, `before` stays null
// and insertMenu appends the submenu at the end.
void SimulatorControl::AddMenu(QMenu* menu) {
  if (!menu) return;
  // Above the separator before "exit", which stays the last item.
  QAction* before = nullptr;
  const QList<QAction*> actions = menu->actions();
  for (int i = 0; i < actions.size(); ++i) {
    if (actions[i]->objectName() != QLatin1String("exit")) continue;
    before = (i > 0 && actions[i - 1]->isSeparator()) ? actions[i - 1] : actions[i];
  }
  auto* sub = new QMenu(QStringLiteral("Simulator"), menu);
  sub->setObjectName(QStringLiteral("simulator_menu"));
  menu->insertMenu(before, sub);
  const struct {
    const char* text;
    const char* command;
  } items[] = {
      {"Tap key 0 (Esc)", "tap 0"},
      {"Tap key 30 (A)", "tap 30"},
      {"Pull out the cable", "unplug"},
      {"Plug the cable in", "plug"},
      {"Pull out the receiver", "rx-unplug"},
      {"Plug the receiver in", "rx-plug"},
      {"Click the mouse", "mouse click"},
      {"Pull out the mouse's cable", "mouse unplug"},
      {"Plug the mouse's cable in", "mouse plug"},
      {"Pull out the mouse's receiver", "mouse rx-unplug"},
      {"Plug the mouse's receiver in", "mouse rx-plug"},
      {"Mouse out of the receiver's reach", "mouse out-of-reach"},
      {"Mouse back in reach", "mouse in-reach"},
      {"Pull out the mousepad", "mousepad unplug"},
      {"Plug the mousepad in", "mousepad plug"},
      {"Pull out the headset", "headset unplug"},
      {"Plug the headset in", "headset plug"},
      {"Every device back to its factory state", "reset"},
  };
  for (const auto& item : items) {
    const QString command = QString::fromLatin1(item.command);
    // Each item runs its fixed command line through Execute. The result is ignored.
    sub->addAction(QString::fromLatin1(item.text), this, [this, command] { Execute(command); });
  }
}

void SimulatorControl::ListenOnStdin() {
  ListenOn(STDIN_FILENO);
}

// Only the first call takes effect, because a second one finds stdin_ already set. The notifier
// belongs to this object, and the descriptor is never closed here.
void SimulatorControl::ListenOn(int fd) {
  if (stdin_) return;
  inputFd_ = fd;
  stdin_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(stdin_, &QSocketNotifier::activated, this, [this] {
    char buffer[4096];
    // A line longer than the buffer arrives over several reads, and Feed joins the pieces.
    const ssize_t n = ::read(inputFd_, buffer, sizeof(buffer));
    // Zero (end of input) and a read error both end listening. Disabling the notifier stops it
    // from firing again on a descriptor that will not deliver more.
    if (n <= 0) {
      stdin_->setEnabled(false);  // end of input: the menu still works
      Feed(QByteArray(), true);
      return;
    }
    Feed(QByteArray(buffer, static_cast<qsizetype>(n)));
  });
}

// Scans for each newline from `start`, runs the trimmed line before it, and removes all consumed
// bytes in one step after the loop. For example, "tap 0\nplu" runs "tap 0" and keeps "plu", and a
// later "g\n" completes "plug". Trimming also drops a "\r" before the newline.
int SimulatorControl::Feed(const QByteArray& bytes, bool end) {
  pending_.append(bytes);
  int run = 0;
  qsizetype start = 0;
  for (qsizetype at = pending_.indexOf('\n'); at >= 0; at = pending_.indexOf('\n', start)) {
    const QString line = QString::fromUtf8(pending_.constData() + start, at - start).trimmed();
    start = at + 1;
    // Blank lines are skipped, so they neither run nor get reported.
    if (line.isEmpty()) continue;
    if (Execute(line)) {
      ++run;
    } else {
      Trace("simulator: unknown command %s", line.toUtf8().constData());
    }
  }
  pending_.remove(0, start);
  // At end of input, a leftover that is not blank runs once and the buffer is cleared. A leftover
  // of only whitespace is left in place.
  if (end && !pending_.trimmed().isEmpty()) {
    const QString line = QString::fromUtf8(pending_).trimmed();
    pending_.clear();
    if (Execute(line)) {
      ++run;
    } else {
      Trace("simulator: unknown command %s", line.toUtf8().constData());
    }
  }
  // Counts only the lines that ran, not the lines seen.
  return run;
}

}  // namespace qv::ui
