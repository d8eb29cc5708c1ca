/*
 * Parses qv5307ctl's command line and turns each command into calls on a ControlClient, printing
 * the replies as aligned text or as JSON. ParseOptions collects the options from anywhere on the
 * line and keeps the remaining words in order, with the command first. RunCommand then dispatches
 * to one Session method per command. Each Session method checks its words, makes one or more
 * calls, and returns an exit code. It reports command-line problems through Usage and failed calls
 * through Told, which prints to the error stream. All text that comes from the program goes
 * through Printable before it is written.
 */
#include "ctl/ctl_commands.h"

#include <json/json.h>

#include <QDir>
#include <QFileInfo>
#include <QVariantMap>
#include <algorithm>
#include <limits>
#include <optional>

namespace qv::ctl {

namespace {

// Told strips this prefix from a D-Bus error name, so when a reply has no message only the short
// name after the prefix is printed.
constexpr const char* kErrorPrefix = "org.qv5307.QV5307.Control1.Error.";
// Printed by --version; it names the control interface version this tool speaks, not the program's
// version.
constexpr const char* kVersion = "1";

// Filled by ParseOptions. The std::optional fields tell an option that was not given from one
// given an empty or zero value: "--default=" sets defaultProfile to an empty name.
struct Options {
  bool json = false;
  bool all = false;
  bool help = false;
  bool version = false;
  QString device;
  QString color;
  std::optional<QString> defaultProfile;
  std::optional<qlonglong> brightness;
  std::optional<qlonglong> speed;
  QStringList words;
};

// Text from the program (names, messages) as the terminal is to show it: control characters and
// the marks that turn text around written as escapes, so that a name can neither break a list
// into false lines nor drive the terminal of whoever reads it.
QString Printable(const QString& text) {
  // Walks the text one UTF-16 unit at a time and never drops a character, only replaces it. For
  // example, "a", a line feed and "b" become the four characters a, backslash, n, b.
  QString shown;
  shown.reserve(text.size());
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u == u'\n') {
      shown += QLatin1String("\\n");
    } else if (u == u'\t') {
      shown += QLatin1String("\\t");
    } else if (u == u'\r') {
      shown += QLatin1String("\\r");
    } else if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) {
      // Two lowercase hex digits, zero-padded: the escape character 0x1B prints as \x1b.
      shown += QStringLiteral("\\x%1").arg(static_cast<uint>(u), 2, 16, QLatin1Char('0'));
    } else if ((u >= 0x200E && u <= 0x200F) || (u >= 0x202A && u <= 0x202E) ||
               (u >= 0x2066 && u <= 0x2069)) {
      shown += QStringLiteral("\\u%1").arg(static_cast<uint>(u), 4, 16, QLatin1Char('0'));
    } else {
      shown += c;
    }
  }
  return shown;
}

// Holds only references: the client and both streams must outlive the session, which RunCommand
// guarantees by keeping it on its own stack.
class Session {
 public:
  Session(ControlClient& client, QTextStream& out, QTextStream& err)
      : client_(client), out_(out), err_(err) {}

  // The problem text goes through Printable because it can quote the user's own words, such as an
  // unknown command.
  int Usage(const QString& problem) {
    err_ << "qv5307ctl: " << Printable(problem) << "\n"
         << "Try 'qv5307ctl --help' for the commands.\n";
    return kExitUsage;
  }

  // The call's result told when it failed; the exit code.
  int Told(const CallResult& result, const QString& what = QString()) {
    // Maps each result kind to an exit code. kNoBus and kNotRunning share the not-running code but
    // print different advice; kError falls through to the message below.
    switch (result.kind) {
      case CallResult::Kind::kOk:
        return kExitOk;
      case CallResult::Kind::kNoBus:
        err_ << "qv5307ctl: there is no session bus to reach QV5307 on ("
             << Printable(result.message)
             << ").\nRun qv5307ctl inside the desktop session that runs QV5307.\n";
        return kExitNotRunning;
      case CallResult::Kind::kNotRunning:
        err_ << "qv5307ctl: QV5307 is not running.\n"
             << "Start it with 'qv5307' or from the applications menu; it stays in the tray "
                "when its window is closed.\n";
        return kExitNotRunning;
      case CallResult::Kind::kError:
        break;
    }
    QString name = result.errorName;
    if (name.startsWith(QLatin1String(kErrorPrefix))) name.remove(0, int(qstrlen(kErrorPrefix)));
    err_ << "qv5307ctl: ";
    if (!what.isEmpty()) err_ << Printable(what) << ": ";
    // The program's message is preferred; the shortened error name is printed only when the
    // message is empty. The optional what, a device name in 'light effect', prefixes the line.
    err_ << Printable(result.message.isEmpty() ? name : result.message) << "\n";
    return kExitFailed;
  }

  CallResult Call(const char* method, const QVariantList& args = {}) {
    return client_.Call(QString::fromLatin1(method), args);
  }

  // Pretty-printed with two-space indentation, for the one-shot commands.
  void Json(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    out_ << QString::fromStdString(Json::writeString(builder, value)) << "\n";
  }
  // One object per line, flushed at once, so that a script reading watch's output through a pipe
  // sees each event as it happens instead of when the buffer fills.
  void JsonLine(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    out_ << QString::fromStdString(Json::writeString(builder, value)) << "\n";
    out_.flush();
  }

  int Devices(const Options& o);
  int Profile(const Options& o);
  int Light(const Options& o);
  int Settings(const Options& o);
  int Watch(const Options& o);
  int Rules(const Options& o);
  int Server(const Options& o);

 private:
  ControlClient& client_;
  QTextStream& out_;
  QTextStream& err_;
};

// Turns a reply value into JSON by its type. All integer widths become Int64, maps become objects
// with UTF-8 keys, and lists become arrays, each converted recursively. Anything else, such as a
// string or a double, becomes its toString text.
Json::Value JsonOf(const QVariant& value) {
  switch (value.metaType().id()) {
    case QMetaType::Bool:
      return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
      return Json::Value(static_cast<Json::Int64>(value.toLongLong()));
    case QMetaType::QVariantMap: {
      Json::Value object(Json::objectValue);
      const QVariantMap map = value.toMap();
      for (auto it = map.cbegin(); it != map.cend(); ++it) {
        object[it.key().toStdString()] = JsonOf(it.value());
      }
      return object;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
      Json::Value array(Json::arrayValue);
      for (const QVariant& v : value.toList()) array.append(JsonOf(v));
      return array;
    }
    default:
      return value.toString().toStdString();
  }
}

// A number as the program takes it: a 32-bit integer when it fits, else a 64-bit one, so that
// the program sees the whole value and says it is out of range.
QVariant IntegerValue(qlonglong n) {
  // For example, 3000000000 is above 2147483647, so it is sent as a 64-bit value instead of being
  // wrapped into a negative int.
  if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max()) {
    return static_cast<int>(n);
  }
  return n;
}

QString Padded(const QString& text, int width) {
  // QString::leftJustified pads with spaces but does not truncate, so a value longer than the
  // width is printed whole and pushes the later columns to the right.
  return text.leftJustified(width);
}

int Session::Devices(const Options& o) {
  // words[0] is the command itself, so any second word is an extra argument.
  if (o.words.size() > 1) return Usage(QStringLiteral("'devices' takes no arguments"));
  const CallResult r = Call("ListDevices");
  if (!r.Ok()) return Told(r);
  // A reply without values yields an invalid QVariant and so an empty list, which takes the "No
  // device is connected" path.
  const QVariantList devices = r.values.value(0).toList();
  if (o.json) {
    Json(JsonOf(devices));
    return kExitOk;
  }
  if (devices.isEmpty()) {
    out_ << "No device is connected.\n";
    return kExitOk;
  }
  out_ << Padded(QStringLiteral("DEVICE"), 10) << Padded(QStringLiteral("MODEL"), 10)
       << Padded(QStringLiteral("LINK"), 10) << Padded(QStringLiteral("FIRMWARE"), 10)
       << "BATTERY\n";
  for (const QVariant& d : devices) {
    const QVariantMap m = d.toMap();
    const QString firmware = m.value(QStringLiteral("firmware")).toString();
    // A missing battery key defaults to -1; any negative level prints as "-".
    const int battery = m.value(QStringLiteral("battery"), -1).toInt();
    out_ << Padded(Printable(m.value(QStringLiteral("id")).toString()), 10)
         << Padded(Printable(m.value(QStringLiteral("model")).toString()), 10)
         << Padded(Printable(m.value(QStringLiteral("link")).toString()), 10)
         << Padded(firmware.isEmpty() ? QStringLiteral("-") : Printable(firmware), 10)
         << (battery < 0 ? QStringLiteral("-") : QStringLiteral("%1%").arg(battery)) << "\n";
  }
  return kExitOk;
}

int Session::Profile(const Options& o) {
  const QString sub = o.words.value(1);
  const QStringList rest = o.words.mid(2);
  // A bare 'profile' acts as 'profile list'.
  if (sub == QLatin1String("list") || sub.isEmpty()) {
    if (!rest.isEmpty()) return Usage(QStringLiteral("'profile list' takes no arguments"));
    // Without --device the list is the shown device's: named first, so that the list says
    // whose it is.
    QString device = o.device;
    if (device.isEmpty()) {
      // An empty string asks the program which device it currently shows. Only no-bus and
      // not-running end the command here; any other error leaves device empty, and ListProfiles is
      // still called with it.
      const CallResult which = Call("ResolveDevice", {QString()});
      if (which.kind == CallResult::Kind::kNoBus || which.kind == CallResult::Kind::kNotRunning) {
        return Told(which);
      }
      device = which.Ok() ? which.values.value(0).toString() : QString();
    }
    const CallResult r = Call("ListProfiles", {device});
    if (!r.Ok()) return Told(r);
    const QStringList names = r.values.value(0).toStringList();
    // The selected index is trusted only when it falls inside the name list: otherwise the JSON
    // gets null and the text list marks no line with '*'.
    const int selected = r.values.value(1).toInt();
    if (o.json) {
      Json::Value value(Json::objectValue);
      if (!device.isEmpty()) value["device"] = device.toStdString();
      value["profiles"] = JsonOf(names);
      value["selected"] = selected >= 0 && selected < names.size()
                              ? Json::Value(names[selected].toStdString())
                              : Json::Value();
      Json(value);
      return kExitOk;
    }
    // The heading appears only when the device was resolved by the program rather than named with
    // --device.
    if (o.device.isEmpty() && !device.isEmpty()) {
      out_ << "Profiles of the " << Printable(device) << ":\n";
    }
    for (int i = 0; i < names.size(); ++i) {
      out_ << (i == selected ? "* " : "  ") << Printable(names[i]) << "\n";
    }
    return kExitOk;
  }
  if (sub == QLatin1String("select")) {
    if (rest.size() != 1) return Usage(QStringLiteral("usage: qv5307ctl profile select NAME"));
    return Told(Call("SelectProfile", {o.device, rest[0]}));
  }
  if (sub == QLatin1String("export")) {
    if (rest.size() != 2) {
      return Usage(QStringLiteral("usage: qv5307ctl profile export NAME FILE"));
    }
    // The program writes the file: it needs the whole path, not ours relative to our folder.
    const QString file = QFileInfo(rest[1]).absoluteFilePath();
    // Told prints nothing on success, so the confirmation line is the only output, and it is left
    // out under --json.
    const int code = Told(Call("ExportProfile", {o.device, rest[0], file}));
    if (code == kExitOk && !o.json) {
      out_ << "Exported \"" << Printable(rest[0]) << "\" to " << Printable(file) << "\n";
    }
    return code;
  }
  if (sub == QLatin1String("import")) {
    if (rest.size() != 1) return Usage(QStringLiteral("usage: qv5307ctl profile import FILE"));
    const QFileInfo file(rest[0]);
    // Checked here so that a missing file is reported without a bus call; the program still reads
    // the file itself from the absolute path.
    if (!file.isFile()) {
      err_ << "qv5307ctl: " << Printable(rest[0]) << ": no such file\n";
      return kExitFailed;
    }
    const CallResult r = Call("ImportProfile", {o.device, file.absoluteFilePath()});
    if (!r.Ok()) return Told(r);
    const QString name = r.values.value(0).toString();
    if (o.json) {
      Json::Value value(Json::objectValue);
      value["imported"] = name.toStdString();
      Json(value);
    } else {
      out_ << "Imported as \"" << Printable(name) << "\"\n";
    }
    return kExitOk;
  }
  return Usage(
      QStringLiteral("unknown profile command '%1' (list, select, export, import)").arg(sub));
}

int Session::Light(const Options& o) {
  const QString sub = o.words.value(1);
  const QStringList rest = o.words.mid(2);
  if (sub == QLatin1String("effects")) {
    if (!rest.isEmpty()) return Usage(QStringLiteral("'light effects' takes no arguments"));
    const CallResult r = Call("ListEffects", {o.device});
    if (!r.Ok()) return Told(r);
    const QStringList names = r.values.value(0).toStringList();
    if (o.json) {
      Json(JsonOf(names));
    } else {
      for (const QString& n : names) out_ << Printable(n) << "\n";
    }
    return kExitOk;
  }
  if (sub == QLatin1String("effect")) {
    if (rest.size() != 1) {
      return Usage(
          QStringLiteral("usage: qv5307ctl light effect NAME [--color RRGGBB] "
                         "[--brightness N] [--speed N] [--device DEVICE|--all]"));
    }
    // Checked before any call, so a bad combination never reaches the program.
    if (o.all && !o.device.isEmpty()) {
      return Usage(QStringLiteral("--device and --all exclude each other"));
    }
    QVariantMap options;
    if (!o.color.isEmpty()) options.insert(QStringLiteral("color"), o.color);
    if (o.brightness) options.insert(QStringLiteral("brightness"), IntegerValue(*o.brightness));
    if (o.speed) options.insert(QStringLiteral("speed"), IntegerValue(*o.speed));
    // Without --all the list holds one entry, possibly empty, which leaves the choice of device to
    // the program.
    QStringList devices{o.device};
    if (o.all) {
      const CallResult r = Call("ListDevices");
      if (!r.Ok()) return Told(r);
      devices.clear();
      // The ids come from the same device list 'devices' prints; a map without an id gives an
      // empty string.
      for (const QVariant& d : r.values.value(0).toList()) {
        devices << d.toMap().value(QStringLiteral("id")).toString();
      }
      if (devices.isEmpty()) {
        err_ << "qv5307ctl: no device is connected\n";
        return kExitFailed;
      }
    }
    int code = kExitOk;
    for (const QString& device : devices) {
      // Every device is tried even after one fails, and each failure is labelled with its device.
      // The code keeps the last failure's exit code: with three devices where the second refuses,
      // the third is still set and the exit code shows failure.
      const int one = Told(Call("SetEffect", {device, rest[0], options}), device);
      if (one != kExitOk) code = one;
    }
    return code;
  }
  if (sub == QLatin1String("color")) {
    if (rest.size() != 1) return Usage(QStringLiteral("usage: qv5307ctl light color RRGGBB"));
    // The program applies the colour to every device and answers with how many it reached;
    // --device plays no part here.
    const CallResult r = Call("SetColorAll", {rest[0]});
    if (!r.Ok()) return Told(r);
    if (!o.json) out_ << "Set on " << r.values.value(0).toInt() << " device(s)\n";
    return kExitOk;
  }
  if (sub == QLatin1String("sync")) {
    if (!rest.isEmpty())
      return Usage(QStringLiteral("usage: qv5307ctl light sync [--device DEVICE]"));
    return Told(Call("ApplySameLighting", {o.device}));
  }
  return Usage(
      QStringLiteral("unknown light command '%1' (effect, effects, color, sync)").arg(sub));
}

int Session::Settings(const Options& o) {
  // A bare 'settings' acts as 'settings show'.
  const QString sub = o.words.value(1, QStringLiteral("show"));
  if (sub == QLatin1String("show")) {
    if (o.words.size() > 2) return Usage(QStringLiteral("'settings show' takes no arguments"));
    const CallResult r = Call("GetSettings", {o.device});
    if (!r.Ok()) return Told(r);
    const QVariantMap settings = r.values.value(0).toMap();
    if (o.json) {
      Json(JsonOf(settings));
      return kExitOk;
    }
    // Two blanks after the longest name, and never less than the keyboard's table took.
    qsizetype width = 14;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
      width = std::max(width, it.key().size());
    }
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
      const QVariant& v = it.value();
      // Booleans read as on and off; every other value uses its QVariant text, and a unit is
      // appended for the keys named below.
      QString shown = v.metaType().id() == QMetaType::Bool
                          ? (v.toBool() ? QStringLiteral("on") : QStringLiteral("off"))
                          : v.toString();
      if (it.key() == QLatin1String("polling-rate")) shown += QStringLiteral(" Hz");
      if (it.key() == QLatin1String("repeat-delay") || it.key() == QLatin1String("double-click")) {
        shown += QStringLiteral(" ms");
      }
      out_ << Padded(Printable(it.key()), static_cast<int>(width) + 2) << Printable(shown) << "\n";
    }
    return kExitOk;
  }
  if (sub == QLatin1String("set")) {
    const QStringList pairs = o.words.mid(2);
    if (pairs.isEmpty()) {
      return Usage(QStringLiteral("usage: qv5307ctl settings set KEY=VALUE..."));
    }
    QVariantMap settings;
    for (const QString& pair : pairs) {
      const qsizetype eq = pair.indexOf(QLatin1Char('='));
      // eq is -1 when there is no '=' and 0 when the key is empty; both cases are rejected.
      if (eq <= 0) return Usage(QStringLiteral("'%1' is not KEY=VALUE").arg(pair));
      const QString key = pair.left(eq);
      // Trimmed and lower-cased, so " ON " reads as true. A value kept as text is sent lower-cased
      // as well.
      const QString text = pair.mid(eq + 1).trimmed().toLower();
      bool isNumber = false;
      const qlonglong number = text.toLongLong(&isNumber);
      // The words are checked before numbers, so "yes" is true, while "1" is sent as the integer 1
      // and not as a boolean.
      if (text == QLatin1String("on") || text == QLatin1String("true") ||
          text == QLatin1String("yes")) {
        settings.insert(key, true);
      } else if (text == QLatin1String("off") || text == QLatin1String("false") ||
                 text == QLatin1String("no")) {
        settings.insert(key, false);
      } else if (isNumber) {
        settings.insert(key, IntegerValue(number));
      } else {
        settings.insert(key, text);  // the program says what it expects
      }
    }
    // All pairs go in one call, so the program receives the whole set of changes at once.
    return Told(Call("SetSettings", {o.device, settings}));
  }
  return Usage(QStringLiteral("unknown settings command '%1' (show, set)").arg(sub));
}

int Session::Server(const Options& o) {
  // A bare 'server' acts as 'server show'.
  const QString sub = o.words.value(1, QStringLiteral("show"));
  if (sub == QLatin1String("show")) {
    if (o.words.size() > 2) return Usage(QStringLiteral("'server show' takes no arguments"));
    const CallResult r = Call("GetLightingServer");
    if (!r.Ok()) return Told(r);
    const QVariantMap state = r.values.value(0).toMap();
    if (o.json) {
      Json(JsonOf(state));
      return kExitOk;
    }
    const QString where = QStringLiteral("%1:%2")
                              .arg(state.value(QStringLiteral("address")).toString())
                              .arg(state.value(QStringLiteral("port")).toInt());
    if (!state.value(QStringLiteral("enabled")).toBool()) {
      out_ << "lighting server  off (" << Printable(where) << " when on)\n";
    } else if (state.value(QStringLiteral("running")).toBool()) {
      out_ << "lighting server  on, listening on " << Printable(where) << "\n";
    } else {
      out_ << "lighting server  on, but not listening: "
           << Printable(state.value(QStringLiteral("error")).toString()) << "\n";
    }
    return kExitOk;
  }
  if (sub == QLatin1String("on") || sub == QLatin1String("off")) {
    const bool on = sub == QLatin1String("on");
    // 'on' accepts one optional ADDRESS:PORT or PORT word; 'off' accepts none.
    if (o.words.size() > (on ? 3 : 2)) {
      return Usage(QStringLiteral("usage: qv5307ctl server on [ADDRESS:PORT | PORT] | off"));
    }
    // ADDRESS:PORT, a PORT alone, or nothing: the stored address and port.
    QString address;
    int port = 0;
    const QString where = o.words.value(2);
    if (!where.isEmpty()) {
      // The split is at the last colon, so an address that itself contains colons stays whole:
      // "::1:6742" gives address "::1" and port 6742. A word without a colon, such as "8080",
      // gives an empty address and port 8080.
      const qsizetype colon = where.lastIndexOf(QLatin1Char(':'));
      const QString portText = colon >= 0 ? where.mid(colon + 1) : where;
      if (colon >= 0) address = where.left(colon);
      bool ok = false;
      port = portText.toInt(&ok);
      if (!ok || port < 1 || port > 65535) {
        return Usage(QStringLiteral("'%1' is not ADDRESS:PORT or a port (1 to 65535)").arg(where));
      }
    }
    // An empty address and port 0 ask for the stored settings. A non-empty first reply value is a
    // warning, printed on the error stream while the exit stays successful.
    const CallResult r = Call("SetLightingServer", {on, address, port});
    if (!r.Ok()) return Told(r);
    const QString warning = r.values.value(0).toString();
    if (!warning.isEmpty()) err_ << "qv5307ctl: warning: " << Printable(warning) << "\n";
    return kExitOk;
  }
  return Usage(QStringLiteral("unknown server command '%1' (show, on, off)").arg(sub));
}

int Session::Watch(const Options& o) {
  if (o.words.size() > 1) return Usage(QStringLiteral("'watch' takes no arguments"));
  // The handler captures this and o by reference, which holds because client_.Watch blocks until
  // watching ends.
  const CallResult r = client_.Watch([this, &o](const ControlEvent& e) {
    if (o.json) {
      Json::Value value(Json::objectValue);
      value["event"] = e.kind.toStdString();
      value["device"] = e.device.toStdString();
      if (!e.profile.isEmpty()) value["profile"] = e.profile.toStdString();
      JsonLine(value);
      return;
    }
    out_ << e.kind << " " << Printable(e.device);
    if (!e.profile.isEmpty()) out_ << " " << Printable(e.profile);
    out_ << "\n";
    out_.flush();
  });
  // The client sets a message only when the program ended during the watch. A program that was
  // never running has no message and gets Told's usual not-running text.
  if (r.kind == CallResult::Kind::kNotRunning && !r.message.isEmpty()) {
    err_ << "qv5307ctl: " << Printable(r.message) << "\n";
    return kExitNotRunning;
  }
  return Told(r);
}

int Session::Rules(const Options& o) {
  const QString sub = o.words.value(1, QStringLiteral("list"));
  if (sub == QLatin1String("list")) {
    if (o.words.size() > 2) return Usage(QStringLiteral("'rules list' takes no arguments"));
    const CallResult r = Call("GetAppRules", {o.device});
    if (!r.Ok()) return Told(r);
    const QVariantList rules = r.values.value(0).toList();
    const QString fallback = r.values.value(1).toString();
    if (o.json) {
      Json::Value value(Json::objectValue);
      Json::Value list(Json::arrayValue);
      for (const QVariant& rule : rules) {
        // Each rule is a [match, profile] pair; a short or malformed entry gives empty strings
        // rather than an error.
        const QStringList pair = rule.toStringList();
        Json::Value entry(Json::objectValue);
        entry["match"] = pair.value(0).toStdString();
        entry["profile"] = pair.value(1).toStdString();
        list.append(entry);
      }
      value["rules"] = list;
      // An empty fallback is written as null, so a script can tell "no default" apart from a
      // profile name.
      value["default"] = fallback.isEmpty() ? Json::Value() : Json::Value(fallback.toStdString());
      Json(value);
      return kExitOk;
    }
    if (rules.isEmpty() && fallback.isEmpty()) {
      out_ << "No rules: the profile does not follow the application.\n";
      return kExitOk;
    }
    for (const QVariant& rule : rules) {
      const QStringList pair = rule.toStringList();
      out_ << Printable(pair.value(0)) << " -> " << Printable(pair.value(1)) << "\n";
    }
    if (!fallback.isEmpty()) out_ << "otherwise -> " << Printable(fallback) << "\n";
    return kExitOk;
  }
  if (sub == QLatin1String("set") || sub == QLatin1String("clear")) {
    QList<QStringList> rules;
    // 'clear' accepts neither rules nor --default: it sends an empty rule list and an empty
    // default, which ends the following.
    if (sub == QLatin1String("clear") && (o.words.size() > 2 || o.defaultProfile)) {
      return Usage(QStringLiteral("'rules clear' takes no arguments"));
    }
    for (const QString& pair : o.words.mid(2)) {
      // Split at the last '=', so an application name may contain '=' but a profile name cannot:
      // "a=b=c" gives match "a=b" and profile "c". eq + 1 >= size rejects an empty profile.
      const qsizetype eq = pair.lastIndexOf(QLatin1Char('='));
      if (eq <= 0 || eq + 1 >= pair.size()) {
        return Usage(QStringLiteral("'%1' is not APPLICATION=PROFILE").arg(pair));
      }
      rules << QStringList{pair.left(eq), pair.mid(eq + 1)};
    }
    // 'set' needs at least one rule or a --default. With only --default it replaces every rule
    // with none and keeps just the fallback.
    if (sub == QLatin1String("set") && rules.isEmpty() && !o.defaultProfile) {
      return Usage(
          QStringLiteral("usage: qv5307ctl rules set APPLICATION=PROFILE... "
                         "[--default PROFILE]"));
    }
    // The list of string lists travels as aas, the type BusClient registers in its constructor.
    return Told(Call("SetAppRules",
                     {o.device, QVariant::fromValue(rules), o.defaultProfile.value_or(QString())}));
  }
  return Usage(QStringLiteral("unknown rules command '%1' (list, set, clear)").arg(sub));
}

// Options anywhere on the line; false (and the problem) for a bad one.
bool ParseOptions(const QStringList& args, Options* o, QString* problem) {
  // Options may appear before, between or after the words; each non-option argument is appended to
  // words in the order given.
  for (int i = 0; i < args.size(); ++i) {
    QString arg = args[i];
    QString value;
    bool hasValue = false;
    // Only the double-dash form splits at the first '=': "--device=mouse" carries its value, while
    // "-d=mouse" falls through to the unknown-option check.
    if (arg.startsWith(QLatin1String("--")) && arg.contains(QLatin1Char('='))) {
      value = arg.mid(arg.indexOf(QLatin1Char('=')) + 1);
      arg = arg.left(arg.indexOf(QLatin1Char('=')));
      hasValue = true;
    }
    // Takes the value from the inline "=" part, or else consumes the next argument by advancing i,
    // so that argument is never read again as a word.
    const auto take = [&](QString* into) {
      if (hasValue) {
        *into = value;
        return true;
      }
      if (i + 1 >= args.size()) {
        *problem = QStringLiteral("option '%1' needs a value").arg(arg);
        return false;
      }
      *into = args[++i];
      return true;
    };
    // Accepts any 64-bit integer; IntegerValue forwards it whole, and the program checks the
    // range.
    const auto takeLevel = [&](std::optional<qlonglong>* into) {
      QString text;
      if (!take(&text)) return false;
      bool ok = false;
      const qlonglong n = text.toLongLong(&ok);
      if (!ok) {
        *problem = QStringLiteral("option '%1' needs a number, not '%2'").arg(arg, text);
        return false;
      }
      *into = n;
      return true;
    };
    if (arg == QLatin1String("--json")) {
      o->json = true;
    } else if (arg == QLatin1String("--all")) {
      o->all = true;
    } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
      o->help = true;
    } else if (arg == QLatin1String("--version")) {
      o->version = true;
    } else if (arg == QLatin1String("--device") || arg == QLatin1String("-d")) {
      if (!take(&o->device)) return false;
    } else if (arg == QLatin1String("--color") || arg == QLatin1String("--colour")) {
      if (!take(&o->color)) return false;
    } else if (arg == QLatin1String("--default")) {
      QString name;
      if (!take(&name)) return false;
      o->defaultProfile = name;
    } else if (arg == QLatin1String("--brightness")) {
      if (!takeLevel(&o->brightness)) return false;
    } else if (arg == QLatin1String("--speed")) {
      if (!takeLevel(&o->speed)) return false;
    } else if (arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
      *problem = QStringLiteral("unknown option '%1'").arg(arg);
      return false;
    } else {
      o->words << args[i];
    }
  }
  return true;
}

}  // namespace

QString HelpText() {
  return QStringLiteral(
      "NAME\n"
      "    qv5307ctl - control the running QV5307 from the command line\n"
      "\n"
      "SYNOPSIS\n"
      "    qv5307ctl devices [--json]\n"
      "    qv5307ctl profile list [--device DEVICE] [--json]\n"
      "    qv5307ctl profile select NAME [--device DEVICE]\n"
      "    qv5307ctl profile export NAME FILE [--device DEVICE]\n"
      "    qv5307ctl profile import FILE [--device DEVICE] [--json]\n"
      "    qv5307ctl light effect NAME [--color RRGGBB] [--brightness N] [--speed N]\n"
      "                                [--device DEVICE | --all]\n"
      "    qv5307ctl light effects [--device DEVICE] [--json]\n"
      "    qv5307ctl light color RRGGBB\n"
      "    qv5307ctl light sync [--device DEVICE]\n"
      "    qv5307ctl settings [show] [--device DEVICE] [--json]\n"
      "    qv5307ctl settings set KEY=VALUE... [--device DEVICE]\n"
      "    qv5307ctl rules [list] [--device DEVICE] [--json]\n"
      "    qv5307ctl rules set APPLICATION=PROFILE... [--default PROFILE] [--device DEVICE]\n"
      "    qv5307ctl rules clear [--device DEVICE]\n"
      "    qv5307ctl server [show] [--json]\n"
      "    qv5307ctl server on [ADDRESS:PORT | PORT]\n"
      "    qv5307ctl server off\n"
      "    qv5307ctl watch [--json]\n"
      "\n"
      "DESCRIPTION\n"
      "    qv5307ctl asks the running QV5307 program, over the session bus, to do what its\n"
      "    window does: the window shows every change at once. QV5307 must be running.\n"
      "\n"
      "    devices          the connected devices: name, model, link (cable or receiver),\n"
      "                     firmware version and battery level where known\n"
      "    profile list     the device's profiles; * marks the selected one. Without\n"
      "                     --device it first names the device whose list it is\n"
      "    profile select   makes NAME (any letter case) the device's profile; the device\n"
      "                     takes it a moment later, as after a choice in the window\n"
      "    profile export   writes profile NAME to FILE\n"
      "    profile import   adds FILE as a new profile, named after the file\n"
      "    light effect     sets a built-in effect (see 'light effects'); brightness and speed\n"
      "                     are levels 0 to 4; the colour is hexadecimal, like ff8000\n"
      "    light effects    the effects the device offers\n"
      "    light color      one colour on every connected device, each keeping its effect\n"
      "    light sync       the device's lighting on all devices (breathing, steady, flash,\n"
      "                     spectrum and off have a match on every kind)\n"
      "    settings show    the keyboard's performance settings, or the mouse's DPI page:\n"
      "                     polling rate, DPI stages, pointer settings\n"
      "    settings set     changes them: win-lock, w-switch and six-key-switch take on or\n"
      "                     off; polling-rate 125, 250, 500 or 1000 (Hz); repeat-delay 250,\n"
      "                     500, 750 or 1000 (ms); repeat-rate 0 to 100. On the mouse:\n"
      "                     polling-rate, also 2000 (the rest is set in the window)\n"
      "    rules            profiles that follow the application: while a program (its\n"
      "                     executable's name, or its window class) has the focus, the\n"
      "                     device uses the profile given for it, the first rule that\n"
      "                     matches winning; otherwise the --default profile (without one,\n"
      "                     the profile stays). 'rules set' replaces all rules of the device;\n"
      "                     'rules clear' ends the following. Without an X server the\n"
      "                     running programs decide instead of the focused one (also under\n"
      "                     Wayland).\n"
      "    server           the lighting network server, which lets other lighting\n"
      "                     programs (OpenRGB and its SDK clients) see and drive the\n"
      "                     devices' lights: off by default; 'on' listens on 127.0.0.1:6742\n"
      "                     or the address and port given (any other address than\n"
      "                     127.0.0.1 lets other computers in, and says so); the choice is\n"
      "                     kept for the next start\n"
      "    watch            prints device-added, device-removed and profile-changed events,\n"
      "                     one a line, until interrupted or until QV5307 ends\n"
      "\n"
      "OPTIONS\n"
      "    -d, --device DEVICE  keyboard, mouse, mousepad or headset; without it, the device\n"
      "                         shown in the window (or the first one connected)\n"
      "    --all                every connected device\n"
      "    --default PROFILE    with 'rules set': the profile when no rule matches\n"
      "    --json               output for scripts: JSON (one object a line for watch)\n"
      "    -h, --help           this text\n"
      "    --version            the version of the control interface spoken\n"
      "\n"
      "EXIT STATUS\n"
      "    0  done\n"
      "    1  QV5307 refused: an unknown device, profile or effect, a value out of range,\n"
      "       a file that could not be read or written; the reason is on standard error\n"
      "    2  the command line is wrong\n"
      "    3  QV5307 is not running, or there is no session bus to reach it on\n"
      "\n"
      "EXAMPLES\n"
      "    qv5307ctl profile select game\n"
      "    qv5307ctl light effect breathing --color 00ff80 --brightness 4 --all\n"
      "    qv5307ctl settings set win-lock=on polling-rate=1000\n"
      "    qv5307ctl rules set steam=game firefox=work --default profile1\n"
      "    qv5307ctl watch --json | while read -r event; do ...; done\n"
      "\n"
      "SEE ALSO\n"
      "    qv5307(1); the interface itself: docs/dbus.md, org.qv5307.QV5307.Control1\n");
}

int RunCommand(const QStringList& args, ControlClient& client, QTextStream& out, QTextStream& err) {
  Session session(client, out, err);
  Options o;
  QString problem;
  // A bad option is reported before anything else, even if --help is also on the line.
  if (!ParseOptions(args, &o, &problem)) return session.Usage(problem);
  // Help is checked before version, so "--version --help" prints the help text; the word help
  // works in the command position too.
  if (o.help || o.words.value(0) == QLatin1String("help")) {
    out << HelpText();
    return kExitOk;
  }
  if (o.version) {
    out << "qv5307ctl, control interface " << kVersion << "\n";
    return kExitOk;
  }
  const QString command = o.words.value(0);
  // Options alone, such as "--json", leave no command to run.
  if (command.isEmpty()) return session.Usage(QStringLiteral("no command given"));
  if (command == QLatin1String("devices")) return session.Devices(o);
  if (command == QLatin1String("profile")) return session.Profile(o);
  if (command == QLatin1String("light")) return session.Light(o);
  if (command == QLatin1String("settings")) return session.Settings(o);
  if (command == QLatin1String("watch")) return session.Watch(o);
  if (command == QLatin1String("rules")) return session.Rules(o);
  if (command == QLatin1String("server")) return session.Server(o);
  return session.Usage(QStringLiteral("unknown command '%1'").arg(command));
}

}  // namespace qv::ctl
