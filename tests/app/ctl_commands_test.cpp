// qv5307ctl's commands against a fake program: the calls each command line makes, what the user
// reads, and the exit codes.
#include <gtest/gtest.h>

#include <QMap>
#include <QTextStream>
#include <QVariantMap>
#include <optional>

#include "ctl/ctl_commands.h"

namespace qv::ctl {
namespace {

// The one device in every `ListDevices` answer below. The "devices as a table" case expects these
// values padded into one row, with battery 80 printed as "80%".
QVariantMap Keyboard() {
  return {{QStringLiteral("id"), QStringLiteral("keyboard")},
          {QStringLiteral("kind"), QStringLiteral("keyboard")},
          {QStringLiteral("model"), QStringLiteral("TM41K1")},
          {QStringLiteral("link"), QStringLiteral("receiver")},
          {QStringLiteral("firmware"), QStringLiteral("1.04")},
          {QStringLiteral("battery"), 80}};
}

// Sets only the values and leaves `kind` at `CallResult`'s default. `Ok()` with no values is what
// `FakeClient` returns for any method that has no entry in `answers`.
CallResult Ok(QVariantList values = {}) {
  CallResult r;
  r.values = std::move(values);
  return r;
}
// Builds a failed call with the program's full error name, so "ProfileNotFound" becomes
// "org.qv5307.QV5307.Control1.Error.ProfileNotFound". The cases expect the message on standard
// error after "qv5307ctl: ".
CallResult Error(const char* name, const char* message) {
  CallResult r;
  r.kind = CallResult::Kind::kError;
  r.errorName = QStringLiteral("org.qv5307.QV5307.Control1.Error.") + QLatin1String(name);
  r.message = QString::fromUtf8(message);
  return r;
}
// A result of the given kind, always with the message "no address". The cases that use it expect
// "QV5307 is not running." or "no session bus", and neither contains that message, so they check
// the text `RunCommand` chooses for the kind itself.
CallResult Of(CallResult::Kind kind) {
  CallResult r;
  r.kind = kind;
  r.message = QStringLiteral("no address");
  return r;
}

// Answers each method as told (Ok without values otherwise) and records the calls.
class FakeClient : public ControlClient {
 public:
  // Keyed by method name; `answers.value(method, Ok())` in `Call` gives methods missing here an
  // empty success.
  QMap<QString, CallResult> answers;
  // When set, `Call` returns this before consulting `answers`, and `Watch` returns it instead of
  // the "QV5307 ended" result.
  std::optional<CallResult> all;  // the answer to every call
  // Built in `Call`. An empty string argument shows as a doubled space, so "ResolveDevice " means
  // one empty argument.
  QStringList calls;              // "Method arg1 arg2 ..."
  // Handed to the callback one by one, synchronously, inside `Watch` before it returns.
  std::vector<ControlEvent> events;

  // Renders each argument as text so a case can compare a whole call as one string, then answers
  // from `all`, `answers` or an empty `Ok()`, in that order.
  CallResult Call(const QString& method, const QVariantList& args) override {
    QStringList line{method};
    for (const QVariant& a : args) {
      // A list of string lists (the rules of `SetAppRules`) is checked first and becomes
      // "[a=b,c=d]" in list order, so the order of the rules stays visible.
      if (a.metaType() == QMetaType::fromType<QList<QStringList>>()) {
        QStringList pairs;
        for (const QStringList& pair : a.value<QList<QStringList>>()) {
          pairs << pair.join(QLatin1Char('='));
        }
        line << QLatin1Char('[') + pairs.join(QLatin1Char(',')) + QLatin1Char(']');
      } else if (a.metaType().id() == QMetaType::QVariantMap) {
        const QVariantMap m = a.toMap();
        QStringList parts;
        for (auto it = m.cbegin(); it != m.cend(); ++it) {
          parts << it.key() + QLatin1Char('=') + it.value().toString() + QLatin1Char(':') +
                       QString::fromLatin1(it.value().typeName());
        }
        line << QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
      } else {
        // Anything else goes through `toString()`: a bool gives "true"/"false", a number its
        // digits, and an empty string nothing.
        line << a.toString();
      }
    }
    calls << line.join(QLatin1Char(' '));
    // `all` wins over `answers`, which is how one case makes every call fail with `kNotRunning` or
    // `kNoBus`.
    if (all) return *all;
    return answers.value(method, Ok());
  }
  // Models a watch that sees the given events and then the program going away. It returns
  // `kNotRunning` with "QV5307 ended", which the watch cases expect as `kExitNotRunning` and on
  // standard error.
  CallResult Watch(const std::function<void(const ControlEvent&)>& onEvent) override {
    calls << QStringLiteral("Watch");
    for (const ControlEvent& e : events) onEvent(e);
    if (all) return *all;
    CallResult ended;
    ended.kind = CallResult::Kind::kNotRunning;
    ended.message = QStringLiteral("QV5307 ended");
    return ended;
  }
};

// A sentinel distinct from an empty list. The test compares `c.calls` to it with `==` to mean "no
// call at all", while an empty list means "calls not checked".
const QStringList kNoCalls{QStringLiteral("<none>")};

// One command line with its fake program setup, expected exit code, calls and output fragments.
// `program` may be null, leaving the fake with empty `Ok()` answers for everything.
struct CtlCase {
  const char* name;
  QStringList args;
  std::function<void(FakeClient&)> program;
  int exit;
  QStringList calls;  // empty: not checked; kNoCalls: none made
  const char* out;    // a part of standard output ("" : not checked)
  const char* err;    // a part of standard error
};

class CtlCommandsTest : public ::testing::TestWithParam<CtlCase> {};

// Sets up the fake, runs the command into string-backed streams, then checks the exit code, the
// recorded calls and the output fragments.
TEST_P(CtlCommandsTest, CallsOutputAndExitCode) {
  const CtlCase& c = GetParam();
  FakeClient client;
  if (c.program) c.program(client);
  QString outText, errText;
  QTextStream out(&outText), err(&errText);
  const int code = RunCommand(c.args, client, out, err);
  // `QTextStream` buffers its writes, so the strings may not hold the output until both streams
  // are flushed.
  out.flush();
  err.flush();
  EXPECT_EQ(code, c.exit) << outText.toStdString() << errText.toStdString();
  // Three modes: `kNoCalls` demands none, a non-empty list must match exactly and in order, and an
  // empty list skips the check.
  if (c.calls == kNoCalls) {
    EXPECT_TRUE(client.calls.isEmpty()) << client.calls.join(QLatin1Char('|')).toStdString();
  } else if (!c.calls.isEmpty()) {
    EXPECT_EQ(client.calls, c.calls);
  }
  // Every string contains "", so an empty expected fragment always passes; that is how a case
  // leaves an output unchecked.
  EXPECT_TRUE(outText.contains(QString::fromUtf8(c.out))) << outText.toStdString();
  EXPECT_TRUE(errText.contains(QString::fromUtf8(c.err))) << errText.toStdString();
  // A successful command must write nothing to standard error, even when its case gives "" for
  // `err`.
  if (c.exit == kExitOk) {
    EXPECT_TRUE(errText.isEmpty()) << errText.toStdString();
  }
}

// Converts each C string from UTF-8, keeping the cases short.
QStringList A(std::initializer_list<const char*> words) {
  QStringList out;
  for (const char* w : words) out << QString::fromUtf8(w);
  return out;
}

// Shared setup for cases that need `ListDevices` to return the one keyboard; `--all` also depends
// on it to find targets.
const auto kDevices = [](FakeClient& c) {
  c.answers[QStringLiteral("ListDevices")] = Ok({QVariantList{Keyboard()}});
};

// The name generator uses the case index, because gtest parameter names may hold only letters,
// digits and underscores and the `name` fields contain spaces.
INSTANTIATE_TEST_SUITE_P(
    Commands, CtlCommandsTest,
    ::testing::Values(
        CtlCase{"devices as a table", A({"devices"}), kDevices, kExitOk, A({"ListDevices"}),
                "keyboard  TM41K1    receiver  1.04      80%", ""},
        CtlCase{"devices as JSON", A({"devices", "--json"}), kDevices, kExitOk, {},
                "\"battery\" : 80", ""},
        CtlCase{"no device", A({"devices"}),
                [](FakeClient& c) { c.answers[QStringLiteral("ListDevices")] = Ok({QVariantList{}}); },
                kExitOk, {}, "No device is connected.", ""},
        CtlCase{"profile list marks the selected",
                A({"profile", "list", "--device", "keyboard"}),
                [](FakeClient& c) {
                  // Names plus the selected index: index 1 picks "game", so it is printed as "*
                  // game" and the others get two leading spaces.
                  c.answers[QStringLiteral("ListProfiles")] =
                      Ok({QStringList{QStringLiteral("profile1"), QStringLiteral("game")}, 1});
                },
                kExitOk, A({"ListProfiles keyboard"}), "  profile1\n* game\n", ""},
        CtlCase{"profile list without --device says whose it is", A({"profile", "list"}),
                [](FakeClient& c) {
                  // With no `--device`, the command calls `ResolveDevice` with an empty argument
                  // first. The answer "mouse" then becomes the argument to `ListProfiles` and
                  // appears in the heading.
                  c.answers[QStringLiteral("ResolveDevice")] = Ok({QStringLiteral("mouse")});
                  c.answers[QStringLiteral("ListProfiles")] =
                      Ok({QStringList{QStringLiteral("fps")}, 0});
                },
                kExitOk, A({"ResolveDevice ", "ListProfiles mouse"}),
                "Profiles of the mouse:\n* fps\n", ""},
        CtlCase{"profile list as JSON", A({"profile", "list", "--json"}),
                [](FakeClient& c) {
                  // Selected index 0 maps to the first name, so the JSON names "profile1" rather
                  // than printing the number.
                  c.answers[QStringLiteral("ListProfiles")] =
                      Ok({QStringList{QStringLiteral("profile1")}, 0});
                },
                kExitOk, {}, "\"selected\" : \"profile1\"", ""},
        CtlCase{"profile select", A({"profile", "select", "game", "--device=keyboard"}), nullptr,
                kExitOk, A({"SelectProfile keyboard game"}), "", ""},
        CtlCase{"profile not found", A({"profile", "select", "nope"}),
                [](FakeClient& c) {
                  // The program's refusal is passed on: its message follows the "qv5307ctl: "
                  // prefix and the exit code is `kExitFailed`.
                  c.answers[QStringLiteral("SelectProfile")] =
                      Error("ProfileNotFound", "The keyboard has no profile named \"nope\".");
                },
                kExitFailed, {}, "", "qv5307ctl: The keyboard has no profile named \"nope\"."},
        CtlCase{"export sends a whole path", A({"profile", "export", "game", "/tmp/g.json"}),
                nullptr, kExitOk, A({"ExportProfile  game /tmp/g.json"}), "Exported", ""},
        CtlCase{"import of a missing file", A({"profile", "import", "/nonexistent/x.json"}),
                nullptr, kExitFailed, kNoCalls, "", "no such file"},
        CtlCase{"effect with every option",
                A({"light", "effect", "breathing", "--color", "ff8000", "--brightness", "4",
                   "--speed", "1", "-d", "keyboard"}),
                nullptr, kExitOk,
                A({"SetEffect keyboard breathing {brightness=4:int,color=ff8000:QString,speed=1:int}"}),
                "", ""},
        CtlCase{"effect on every device", A({"light", "effect", "off", "--all"}), kDevices,
                kExitOk, A({"ListDevices", "SetEffect keyboard off {}"}), "", ""},
        CtlCase{"effect out of range", A({"light", "effect", "wave", "--brightness", "9"}),
                [](FakeClient& c) {
                  // The fake program refuses brightness 9, so the case shows the program's range
                  // message surfacing as a failure.
                  c.answers[QStringLiteral("SetEffect")] =
                      Error("OutOfRange", "brightness 9 is out of range (0 to 4).");
                },
                kExitFailed, {}, "", "brightness 9 is out of range"},
        CtlCase{"--device with --all", A({"light", "effect", "off", "--all", "-d", "mouse"}),
                nullptr, kExitUsage, kNoCalls, "", "exclude each other"},
        CtlCase{"a level that is no number", A({"light", "effect", "off", "--speed", "fast"}),
                nullptr, kExitUsage, kNoCalls, "", "needs a number"},
        CtlCase{"one colour everywhere", A({"light", "color", "00ff00"}),
                [](FakeClient& c) { c.answers[QStringLiteral("SetColorAll")] = Ok({2}); }, kExitOk,
                A({"SetColorAll 00ff00"}), "Set on 2 device(s)", ""},
        CtlCase{"settings shown", A({"settings"}),
                [](FakeClient& c) {
                  // Settings are printed in key order, with "polling-rate" given a " Hz" suffix
                  // and the bool `true` shown as "on".
                  c.answers[QStringLiteral("GetSettings")] =
                      Ok({QVariantMap{{QStringLiteral("win-lock"), true},
                                      {QStringLiteral("polling-rate"), 1000}}});
                },
                kExitOk, A({"GetSettings "}), "polling-rate    1000 Hz\nwin-lock        on", ""},
        CtlCase{"settings set with typed values",
                A({"settings", "set", "win-lock=on", "polling-rate=500"}), nullptr, kExitOk,
                A({"SetSettings  {polling-rate=500:int,win-lock=true:bool}"}), "", ""},
        CtlCase{"settings set without =", A({"settings", "set", "win-lock"}), nullptr,
                kExitUsage, kNoCalls, "", "is not KEY=VALUE"},
        CtlCase{"watch prints events until the program ends", A({"watch"}),
                [](FakeClient& c) {
                  // Fields are event name, device and detail. An empty detail prints nothing, so
                  // "device-removed keyboard" has two words.
                  c.events = {{QStringLiteral("device-removed"), QStringLiteral("keyboard"), {}},
                              {QStringLiteral("profile-changed"), QStringLiteral("keyboard"),
                               QStringLiteral("game")}};
                },
                kExitNotRunning, A({"Watch"}),
                "device-removed keyboard\nprofile-changed keyboard game\n", "QV5307 ended"},
        CtlCase{"watch as JSON lines", A({"watch", "--json"}),
                [](FakeClient& c) {
                  // The expected JSON line has its keys sorted, "device" before "event", on one
                  // line ending in a newline.
                  c.events = {{QStringLiteral("device-added"), QStringLiteral("keyboard"), {}}};
                },
                kExitNotRunning, {}, "{\"device\":\"keyboard\",\"event\":\"device-added\"}\n",
                ""},
        CtlCase{"not running", A({"devices"}),
                [](FakeClient& c) { c.all = Of(CallResult::Kind::kNotRunning); }, kExitNotRunning,
                {}, "", "QV5307 is not running.\nStart it with 'qv5307'"},
        CtlCase{"no session bus", A({"profile", "list"}),
                [](FakeClient& c) { c.all = Of(CallResult::Kind::kNoBus); }, kExitNotRunning, {},
                "", "no session bus"},
        CtlCase{"no command", QStringList{}, nullptr, kExitUsage, kNoCalls, "",
                "no command given"},
        CtlCase{"unknown command", A({"frobnicate"}), nullptr, kExitUsage,
                kNoCalls, "", "unknown command 'frobnicate'"},
        CtlCase{"unknown option", A({"devices", "--loud"}), nullptr, kExitUsage,
                kNoCalls, "", "unknown option '--loud'"},
        CtlCase{"rules listed with the default",
                 A({"rules"}),
                 [](FakeClient& c) {
                   // Pairs of application and profile plus the default. They are printed as "steam
                   // -> game" and then "otherwise -> profile1".
                   c.answers[QStringLiteral("GetAppRules")] =
                       Ok({QVariantList{QStringList{QStringLiteral("steam"), QStringLiteral("game")}},
                           QStringLiteral("profile1")});
                 },
                 kExitOk, A({"GetAppRules "}), "steam -> game\notherwise -> profile1\n", ""},
        CtlCase{"rules set in order, with a default",
                A({"rules", "set", "steam=game", "Firefox=work", "--default", "profile1"}),
                nullptr, kExitOk, A({"SetAppRules  [steam=game,Firefox=work] profile1"}), "", ""},
        CtlCase{"rules cleared", A({"rules", "clear", "-d", "keyboard"}), nullptr, kExitOk,
                A({"SetAppRules keyboard [] "}), "", ""},
        CtlCase{"a rule without its profile", A({"rules", "set", "steam="}), nullptr, kExitUsage,
                kNoCalls, "", "is not APPLICATION=PROFILE"},
        CtlCase{"help reads like a manual", A({"--help"}), nullptr, kExitOk,
                kNoCalls, "EXIT STATUS", ""},
        // Numbers beyond 32 bits go whole, for the program to refuse, never cut to their low bits.
        CtlCase{"a level beyond 32 bits", A({"light", "effect", "off", "--brightness", "4294967298"}),
                nullptr, kExitOk, A({"SetEffect  off {brightness=4294967298:qlonglong}"}), "", ""},
        CtlCase{"a setting beyond 32 bits", A({"settings", "set", "repeat-rate=4294967346"}),
                nullptr, kExitOk, A({"SetSettings  {repeat-rate=4294967346:qlonglong}"}), "", ""},
        // The lighting server: on with the stored place, on a port, on an address, off.
        CtlCase{"server on", A({"server", "on"}), nullptr, kExitOk,
                A({"SetLightingServer true  0"}), "", ""},
        CtlCase{"server on a port", A({"server", "on", "6800"}), nullptr, kExitOk,
                A({"SetLightingServer true  6800"}), "", ""},
        CtlCase{"server on an address", A({"server", "on", "127.0.0.2:6742"}), nullptr, kExitOk,
                A({"SetLightingServer true 127.0.0.2 6742"}), "", ""},
        CtlCase{"server off", A({"server", "off"}), nullptr, kExitOk,
                A({"SetLightingServer false  0"}), "", ""},
        CtlCase{"server on a port out of range", A({"server", "on", "70000"}), nullptr,
                kExitUsage, kNoCalls, "", "is not ADDRESS:PORT"},
        CtlCase{"server shown running", A({"server"}),
                [](FakeClient& c) {
                  c.answers[QStringLiteral("GetLightingServer")] = Ok({QVariantMap{
                      {QStringLiteral("enabled"), true},
                      {QStringLiteral("running"), true},
                      {QStringLiteral("address"), QStringLiteral("127.0.0.1")},
                      {QStringLiteral("port"), 6742}}});
                },
                kExitOk, A({"GetLightingServer"}), "on, listening on 127.0.0.1:6742", ""},
        CtlCase{"server shown failing", A({"server", "show"}),
                [](FakeClient& c) {
                  // Enabled but not running: the `error` text is shown after "not listening: ",
                  // and the command still succeeds.
                  c.answers[QStringLiteral("GetLightingServer")] = Ok({QVariantMap{
                      {QStringLiteral("enabled"), true},
                      {QStringLiteral("running"), false},
                      {QStringLiteral("error"), QStringLiteral("port taken")}}});
                },
                kExitOk, {}, "not listening: port taken", ""},
        CtlCase{"server refused", A({"server", "on", "no.such:1"}),
                [](FakeClient& c) {
                  // The program, not the command, rejects the host here; the refusal turns into
                  // `kExitFailed` with its message.
                  c.answers[QStringLiteral("SetLightingServer")] =
                      Error("InvalidArgument", "\"no.such\" is not an IPv4 address.");
                },
                kExitFailed, {}, "", "is not an IPv4 address"}),
    [](const ::testing::TestParamInfo<CtlCase>& p) { return std::to_string(p.index); });

// An address other computers reach: done, and the program's warning said on standard error.
TEST(CtlServerTest, AnExposedAddressIsWarnedAbout) {
  // The string returned by `SetLightingServer` is printed as a warning on standard error, but the
  // exit code stays `kExitOk`.
  FakeClient client;
  client.answers[QStringLiteral("SetLightingServer")] =
      Ok({QStringLiteral("The lighting server listens on 0.0.0.0: every computer ...")});
  QString outText, errText;
  QTextStream out(&outText), err(&errText);
  EXPECT_EQ(RunCommand(A({"server", "on", "0.0.0.0:6742"}), client, out, err), kExitOk);
  err.flush();
  EXPECT_TRUE(errText.startsWith(QStringLiteral("qv5307ctl: warning: The lighting server listens")))
      << errText.toStdString();
}

// Names and messages come from the program, and anyone may have named a profile or a file: a
// line break or a terminal escape in them is printed as an escape, never as itself.
TEST(CtlOutputTest, ControlCharactersFromTheProgramArePrintedAsEscapes) {
  // A newline, ESC, U+202E and DEL inside text. `shown` is the expected printed form: each becomes
  // a backslash escape with lowercase hex, while the printable characters around them stay
  // literal.
  const QString hostile = QStringLiteral("evil\nfake line\x1b[2J\u202Egnp\x7f");
  const QString shown = QStringLiteral("evil\\nfake line\\x1b[2J\\u202egnp\\x7f");
  const struct {
    const char* name;
    QStringList args;
    std::function<void(FakeClient&)> program;
  } cases[] = {
      {"profile list", A({"profile", "list", "-d", "keyboard"}),
       [&](FakeClient& c) {
         // One profile name, index 0 selected, so the name appears in the printed list.
         c.answers[QStringLiteral("ListProfiles")] = Ok({QStringList{hostile}, 0});
       }},
      {"import", A({"profile", "import", QV_SOURCE_DIR "/data/DefaultData/AudioFile.json"}),
       [&](FakeClient& c) { c.answers[QStringLiteral("ImportProfile")] = Ok({hostile}); }},
      {"rules", A({"rules"}),
       [&](FakeClient& c) {
         // The same text as application, profile and default, covering every field that `rules`
         // prints.
         c.answers[QStringLiteral("GetAppRules")] =
             Ok({QVariantList{QStringList{hostile, hostile}}, hostile});
       }},
      {"watch", A({"watch"}),
       [&](FakeClient& c) {
         // The text as the event's detail, which `watch` prints after the device.
         c.events = {{QStringLiteral("profile-changed"), QStringLiteral("keyboard"), hostile}};
       }},
      {
          "an error",
          A({"profile", "select", "x"}),
          [&](FakeClient& c) { c.answers[QStringLiteral("SelectProfile")] = Error("Failed", ""); },
      },
  };
  // Each case gets a fresh `FakeClient`; `SCOPED_TRACE` names the case in any failure.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClient client;
    c.program(client);
    // `Error` takes a C string, so the error case's message is replaced with `hostile` after
    // setup, in the answer already stored.
    if (QString::fromLatin1(c.name) == QLatin1String("an error")) {
      client.answers[QStringLiteral("SelectProfile")].message = hostile;
    }
    QString outText, errText;
    QTextStream out(&outText), err(&errText);
    RunCommand(c.args, client, out, err);
    out.flush();
    err.flush();
    // Joined because the error case prints on standard error and the others on standard output.
    const QString all = outText + errText;
    EXPECT_TRUE(all.contains(shown)) << all.toStdString();
    // The raw newline followed by "fake line" would let the text fake a line of its own.
    EXPECT_FALSE(all.contains(QStringLiteral("\nfake line"))) << all.toStdString();
    // Any character below 0x20 other than the newline, and DEL and U+202E, would reach the
    // terminal unescaped.
    for (const QChar ch : all) {
      const char16_t u = ch.unicode();
      EXPECT_TRUE(u == u'\n' || (u >= 0x20 && u != 0x7F && u != 0x202E)) << int(u);
    }
  }
}

}  // namespace
}  // namespace qv::ctl
