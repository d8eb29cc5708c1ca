// The control interface over a real session bus (run under dbus-run-session: the test names
// start with Instance): the window on the simulated keyboard serves it, a second connection
// calls it as another program would. Each method's main path and its errors, the signals on
// plug and unplug, and the window showing what a call changed.
#include <gtest/gtest.h>

#include <json/json.h>
#include <QAbstractButton>
#include <QComboBox>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <thread>

#include "app/app_rules_page.h"
#include "app/aux_windows.h"
#include "app/control_service.h"
#include "app/profile_flows.h"
#include "app/profile_follow.h"
#include "platform/qt/message_bus.h"
#include "profiles/ui/device_profile.h"
#include "sim_keyboard_fixture.h"
#include "ui/msg_wnd.h"

namespace qv::ui {
namespace {

// Serves both as the timeout handed to the bus for each call and as how long Call keeps the event
// loop running while it waits for that call to finish.
constexpr int kReplyWaitMs = 10000;
// The name of the client's own connection; TearDown disconnects by this name, so the two must stay
// the same.
const QString kClientName = QStringLiteral("qv_control_client");

// Receives the interface's signals on the client's connection.
class SignalLog : public QObject {
  Q_OBJECT

 public:
  // Each slot appends one line, such as "profile keyboard game"; the tests look for a line with
  // contains, so the order and any repeats do not matter.
  QStringList events;

 public Q_SLOTS:
  // The slot signatures must match the SLOT strings in SetUp's table, or connecting to the signal
  // fails.
  void Added(const QString& device) { events << QStringLiteral("added ") + device; }
  void Removed(const QString& device) { events << QStringLiteral("removed ") + device; }
  void Profile(const QString& device, const QString& name) {
    events << QStringLiteral("profile %1 %2").arg(device, name);
  }
};

// For each test: the window on the simulated keyboard, a profile follower, the control service
// exported on the session bus under its well-known name, and a second connection with the three
// signals routed into log_.
class InstanceControlTest : public SimKeyboardFixture {
 protected:
  void SetUp() override {
    SimKeyboardFixture::SetUp();
    // When the test is skipped here, TearDown still runs; service_ is still empty then, so no name
    // is unregistered.
    if (!QDBusConnection::sessionBus().isConnected()) {
      GTEST_SKIP() << "no session bus; run under dbus-run-session";
    }
    ASSERT_TRUE(StartWithKeyboard());
    // The follower sees no focused window and no running programs, so it has nothing of its own to
    // act on during a test.
    ProfileFollow::Host followHost = ProfileFollow::HostFor(*window_);
    followHost.knowsFocus = [] { return false; };
    followHost.running = [] { return std::vector<std::string>{}; };
    follow_ = std::make_unique<ProfileFollow>(std::move(followHost));
    service_ = std::make_unique<ControlService>(*window_);
    // The follower is handed to the service before export; the app-rule calls are later checked
    // against follow_ directly.
    service_->SetFollow(follow_.get());
    // Export puts the object on the connection, and registering the service name lets clients
    // address it by that name.
    ASSERT_TRUE(service_->Export(QDBusConnection::sessionBus()));
    ASSERT_TRUE(QDBusConnection::sessionBus().registerService(
        QString::fromLatin1(MessageBus::kServiceName)));
    // A separate named connection, so each call and each signal travels through the bus daemon the
    // way it would for another program.
    client_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, kClientName));
    ASSERT_TRUE(client_->isConnected());
    // The signals as the other program receives them, over the bus.
    const struct {
      const char* name;
      const char* slot;
    } kSignals[] = {{"DeviceAdded", SLOT(Added(QString))},
                    {"DeviceRemoved", SLOT(Removed(QString))},
                    {"ProfileChanged", SLOT(Profile(QString, QString))}};
    // Every one of the three signal connections must succeed; a wrong slot signature or signal
    // name fails the setup here.
    for (const auto& s : kSignals) {
      ASSERT_TRUE(client_->connect(
          QString::fromLatin1(MessageBus::kServiceName), QString::fromLatin1(kControlPath),
          QString::fromLatin1(kControlInterface), QString::fromLatin1(s.name), &log_, s.slot));
    }
  }
  // The client goes first, then the bus name; the service and the follower were both built from
  // the window, so they are destroyed before the base fixture tears the window down.
  void TearDown() override {
    client_.reset();
    QDBusConnection::disconnectFromBus(kClientName);
    if (service_) {
      QDBusConnection::sessionBus().unregisterService(
          QString::fromLatin1(MessageBus::kServiceName));
    }
    service_.reset();
    follow_.reset();
    SimKeyboardFixture::TearDown();
  }

  // A call as another program makes it, answered while the event loop runs.
  QDBusMessage Call(const QString& method, const QVariantList& args = {},
                    const QString& interface = QString::fromLatin1(kControlInterface)) {
    // Addressed to the well-known name and the control object's path, in the control interface
    // unless another is passed (Introspectable, Properties).
    QDBusMessage message =
        QDBusMessage::createMethodCall(QString::fromLatin1(MessageBus::kServiceName),
                                       QString::fromLatin1(kControlPath), interface, method);
    message.setArguments(args);
    // The service answers on this thread's event loop, so the call is made asynchronously and
    // qWaitFor keeps the loop running; a blocking wait here would leave nothing to serve the call.
    QDBusPendingCall pending = client_->asyncCall(message, kReplyWaitMs);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, kReplyWaitMs))
        << method.toStdString();
    // If the wait ran out, the expectation above has already failed, and the unfinished reply is
    // still returned for the caller's own checks.
    return pending.reply();
  }
  // An a{sv} reply argument, whether it came demarshalled or not.
  static QVariantMap MapOf(const QVariant& value) {
    // A value that cannot become a QDBusArgument is taken as a map as it stands; otherwise the
    // a{sv} is streamed out of the argument.
    if (!value.canConvert<QDBusArgument>()) return value.toMap();
    QVariantMap map;
    value.value<QDBusArgument>() >> map;
    return map;
  }
  // An empty string for any reply that is not an error, so comparing against QString() asserts
  // that the call succeeded.
  static QString ErrorOf(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ErrorMessage ? reply.errorName() : QString();
  }
  // Builds the a{sv} options argument from literal pairs; a key given twice keeps the last value,
  // since insert replaces.
  static QVariantMap Options(std::initializer_list<std::pair<const char*, QVariant>> items) {
    QVariantMap map;
    for (const auto& [k, v] : items) map.insert(QString::fromLatin1(k), v);
    return map;
  }
  CDeviceProfileUI* Panel() {
    return FindControlAs<CDeviceProfileUI>(page_, QStringLiteral("DeviceProfileItem"));
  }

  std::unique_ptr<ProfileFollow> follow_;
  std::unique_ptr<ControlService> service_;
  std::unique_ptr<QDBusConnection> client_;
  SignalLog log_;
};

// Introspection must name the versioned interface, several of its methods and signals, and the
// aa{sv} type; the Version property must read 1.
TEST_F(InstanceControlTest, IntrospectionShowsTheVersionedInterfaceAndItsVersion) {
  const QDBusMessage xml =
      Call(QStringLiteral("Introspect"), {}, QStringLiteral("org.freedesktop.DBus.Introspectable"));
  ASSERT_EQ(xml.type(), QDBusMessage::ReplyMessage);
  const QString text = xml.arguments().value(0).toString();
  // Each part is only looked for as a substring of the XML, not checked against its place in the
  // document.
  for (const char* part :
       {"org.qv5307.QV5307.Control1", "ListDevices", "SelectProfile", "SetEffect", "SetSettings",
        "DeviceRemoved", "ProfileChanged", "type=\"aa{sv}\""}) {
    EXPECT_TRUE(text.contains(QString::fromLatin1(part))) << part;
  }
  const QDBusMessage version = Call(
      QStringLiteral("Get"), {QString::fromLatin1(kControlInterface), QStringLiteral("Version")},
      QStringLiteral("org.freedesktop.DBus.Properties"));
  ASSERT_EQ(version.type(), QDBusMessage::ReplyMessage);
  // Properties.Get wraps its value in a variant, which is unwrapped before it is compared.
  EXPECT_EQ(version.arguments().value(0).value<QDBusVariant>().variant().toUInt(), 1u);
}

TEST_F(InstanceControlTest, DevicesListTheKeyboardWithItsLinkAndFirmware) {
  const QDBusMessage reply = Call(QStringLiteral("ListDevices"));
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  QList<QVariantMap> devices;
  // The aa{sv} list arrives as a QDBusArgument and is streamed into a list of maps.
  reply.arguments().value(0).value<QDBusArgument>() >> devices;
  ASSERT_EQ(devices.size(), 1);
  EXPECT_EQ(devices[0].value(QStringLiteral("id")).toString(), QStringLiteral("keyboard"));
  EXPECT_EQ(devices[0].value(QStringLiteral("link")).toString(), QStringLiteral("cable"));
  EXPECT_FALSE(devices[0].value(QStringLiteral("firmware")).toString().isEmpty());
  EXPECT_EQ(devices[0].value(QStringLiteral("battery")).toInt(), -1);  // not known on the cable
}

// One call and the error expected from it, written without the prefix that every error name
// carries; an empty error is left unused.
struct ErrorCase {
  const char* method;
  QVariantList args;
  const char* error;
};

TEST_F(InstanceControlTest, BadInputIsAnsweredWithANamedErrorAndChangesNothing) {
  // Snapshots taken before the bad calls and compared after them all, to show that not one refused
  // call changed the lighting or the stages.
  const LightSettings before = Keyboard()->GetLightRecord();
  const KeyboardStages stagesBefore = Keyboard()->GetSystemStages();
  const QString none;
  // "toaster" is no kind at all, while "mouse" is a known kind that is not plugged in, hence the
  // two different errors. The wide values would pass if cut to 32 bits: 2^32 + 500 would become
  // 500, the polling rate accepted in the settings test, and -2^32 + 1 would become a speed of 1.
  // Another case mixes a good win-lock with a bad polling rate to show nothing is applied.
  const ErrorCase cases[] = {
      {"ListProfiles", {QStringLiteral("toaster")}, "UnknownDevice"},
      {"ListProfiles", {QStringLiteral("mouse")}, "NotConnected"},
      {"SelectProfile", {QStringLiteral("keyboard"), QStringLiteral("nope")}, "ProfileNotFound"},
      {"ExportProfile",
       {QStringLiteral("keyboard"), none, QStringLiteral("relative.json")},
       "InvalidArgument"},
      {"ImportProfile",
       {QStringLiteral("keyboard"), QStringLiteral("/nonexistent/p.json")},
       "InvalidArgument"},
      {"SetEffect",
       {QStringLiteral("keyboard"), QStringLiteral("sparkle"), QVariantMap()},
       "UnknownEffect"},
      {"SetEffect",
       {QStringLiteral("keyboard"), QStringLiteral("breathing"), Options({{"brightness", 9}})},
       "OutOfRange"},
      {"SetEffect",
       {QStringLiteral("keyboard"), QStringLiteral("breathing"),
        Options({{"color", QStringLiteral("red")}})},
       "InvalidArgument"},
      {"SetEffect",
       {QStringLiteral("keyboard"), QStringLiteral("breathing"), Options({{"shade", 1}})},
       "InvalidArgument"},
      {"SetColorAll", {QStringLiteral("12345")}, "InvalidArgument"},
      // A bad value among good ones: nothing is applied.
      {"SetSettings",
       {QStringLiteral("keyboard"), Options({{"win-lock", true}, {"polling-rate", 300}})},
       "OutOfRange"},
      {"SetSettings", {QStringLiteral("keyboard"), Options({{"repeat-rate", 101}})}, "OutOfRange"},
      // Wide integers are range-checked whole, never cut to their low bits (2^32 + 2 is not 2).
      {"SetEffect",
       {QStringLiteral("keyboard"), QStringLiteral("breathing"),
        Options({{"brightness", QVariant::fromValue(qulonglong{(1ULL << 32) + 2})}})},
       "OutOfRange"},
      {"SetEffect",
       {QStringLiteral("keyboard"), QStringLiteral("breathing"),
        Options({{"speed", QVariant::fromValue(qlonglong{-(1LL << 32) + 1})}})},
       "OutOfRange"},
      {"SetSettings",
       {QStringLiteral("keyboard"),
        Options({{"polling-rate", QVariant::fromValue(qlonglong{(1LL << 32) + 500})}})},
       "OutOfRange"},
      {"SetSettings",
       {QStringLiteral("keyboard"),
        Options({{"repeat-rate", QVariant::fromValue(qulonglong{~0ULL})}})},
       "OutOfRange"},
      {"SetSettings",
       {QStringLiteral("keyboard"), Options({{"win-lock", QVariant::fromValue(uint{1} << 31)}})},
       "InvalidArgument"},
      {"SetSettings", {QStringLiteral("keyboard"), Options({{"turbo", true}})}, "InvalidArgument"},
      {"SetSettings",
       {QStringLiteral("keyboard"), Options({{"win-lock", QStringLiteral("yes")}})},
       "InvalidArgument"},
  };
  // Each case must fail with exactly its named error and must also carry a message explaining the
  // reason.
  for (const ErrorCase& c : cases) {
    const QDBusMessage reply = Call(QString::fromLatin1(c.method), c.args);
    EXPECT_EQ(ErrorOf(reply), QString::fromLatin1(kControlErrorPrefix) + QLatin1String(c.error))
        << c.method << " " << reply.errorMessage().toStdString();
    EXPECT_FALSE(reply.errorMessage().isEmpty()) << c.method;
  }
  // The whole record is compared byte for byte, not just the fields the cases touched.
  EXPECT_EQ(Keyboard()->GetLightRecord().Bytes(), before.Bytes());
  EXPECT_EQ(Keyboard()->GetSystemStages(), stagesBefore);
}

TEST_F(InstanceControlTest, ProfilesImportListSelectAndExportThroughThePanel) {
  QTemporaryDir files;
  ASSERT_TRUE(files.isValid());
  // An empty profile name exports the selected profile, which the JSON then shows as profile1.
  const QString exported = files.filePath(QStringLiteral("game.json"));
  ASSERT_EQ(ErrorOf(Call(QStringLiteral("ExportProfile"),
                         {QStringLiteral("keyboard"), QString(), exported})),
            QString());
  Json::Value document;
  {
    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(Json::Reader().parse(file.readAll().toStdString(), document));
  }
  EXPECT_EQ(document["profilename"].asString(), "profile1");

  // The imported profile is listed as "game", after the file, though the document inside still
  // says profile1; it is added to the panel after profile1.
  const QDBusMessage imported =
      Call(QStringLiteral("ImportProfile"), {QStringLiteral("keyboard"), exported});
  ASSERT_EQ(ErrorOf(imported), QString()) << imported.errorMessage().toStdString();
  EXPECT_EQ(imported.arguments().value(0).toString(), QStringLiteral("game"));
  EXPECT_EQ(Panel()->ItemTexts(),
            (QStringList{QStringLiteral("profile1"), QStringLiteral("game")}));

  // Two reply arguments: the names in the panel's order, and the index of the selected one, still
  // 0 here.
  const QDBusMessage listed = Call(QStringLiteral("ListProfiles"), {QStringLiteral("keyboard")});
  ASSERT_EQ(listed.arguments().size(), 2);
  EXPECT_EQ(listed.arguments()[0].toStringList(),
            (QStringList{QStringLiteral("profile1"), QStringLiteral("game")}));
  EXPECT_EQ(listed.arguments()[1].toInt(), 0);

  // Any case of the name; the window shows it at once, the keyboard takes it after the pause.
  ASSERT_EQ(ErrorOf(Call(QStringLiteral("SelectProfile"),
                         {QStringLiteral("keyboard"), QStringLiteral("GAME")})),
            QString());
  // The panel shows the new selection at once, while the write to the keyboard is still pending.
  EXPECT_EQ(Panel()->SelectedIndex(), 1);
  EXPECT_TRUE(window_->Profiles()->SelectPending());
  // ProfileChanged carries the name as the list spells it, lowercase "game", though the call asked
  // for "GAME".
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return log_.events.contains(QStringLiteral("profile keyboard game")); }, 3000))
      << log_.events.join(QLatin1Char(',')).toStdString();
  // The keyboard stores the entry's id, which is compared against the model rather than the shown
  // name.
  EXPECT_EQ(Keyboard()->GetProfileName(), Panel()->Model().Entries()[1].id);

  // A profile not selected exports by name.
  const QString other = files.filePath(QStringLiteral("first.json"));
  ASSERT_EQ(ErrorOf(Call(QStringLiteral("ExportProfile"),
                         {QStringLiteral("keyboard"), QStringLiteral("profile1"), other})),
            QString());
  EXPECT_TRUE(QFile::exists(other));
}

TEST_F(InstanceControlTest, LightingReachesTheKeyboardAndThePanel) {
  const QDBusMessage effects = Call(QStringLiteral("ListEffects"), {QStringLiteral("keyboard")});
  const QStringList names = effects.arguments().value(0).toStringList();
  EXPECT_TRUE(names.contains(QStringLiteral("breathing")));
  EXPECT_TRUE(names.contains(QStringLiteral("random-breathing")));
  EXPECT_FALSE(names.contains(QStringLiteral("user")));  // hidden in the list

  // An empty device name goes to the shown device, the keyboard here; the effect name matches in
  // any case, and "#FF8000" is split into red 0xFF, green 0x80, blue 0.
  ASSERT_EQ(
      ErrorOf(
          Call(QStringLiteral("SetEffect"),
               {QString(), QStringLiteral("Breathing"),
                Options({{"color", QStringLiteral("#FF8000")}, {"brightness", 2}, {"speed", 3}})})),
      QString());
  LightSettings r = Keyboard()->GetLightRecord();
  // Breathing is item 5 in the record, the same index as its entry in the panel's combo box.
  EXPECT_EQ(r.selectItem, 5);
  EXPECT_EQ(r.light, 2);
  EXPECT_EQ(r.speed, 3);
  EXPECT_EQ(r.red, 0xFF);
  EXPECT_EQ(r.green, 0x80);
  EXPECT_EQ(r.blue, 0);
  auto* combo = FindControlAs<QComboBox>(page_, QStringLiteral("light_combo_modeSelect"));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->currentIndex(), 5);  // the panel shows it
  // The keyboard's own record: the breathing code, the brightness as sent.
  const std::vector<uint8_t> record = firmware_->Tables().ActiveRecord();
  ASSERT_FALSE(record.empty());
  EXPECT_EQ(record[1], 5);

  // Hex without a leading '#' is accepted; the reply reads 1 here, with the keyboard the only
  // device plugged in.
  const QDBusMessage all = Call(QStringLiteral("SetColorAll"), {QStringLiteral("00ff00")});
  ASSERT_EQ(ErrorOf(all), QString());
  EXPECT_EQ(all.arguments().value(0).toInt(), 1);
  r = Keyboard()->GetLightRecord();
  EXPECT_EQ((std::array<int, 3>{r.red, r.green, r.blue}), (std::array<int, 3>{0, 255, 0}));
  EXPECT_EQ(r.selectItem, 5);  // the effect stays

  // Breathing has a match on every kind: the same lighting is applied.
  EXPECT_EQ(ErrorOf(Call(QStringLiteral("ApplySameLighting"), {QStringLiteral("keyboard")})),
            QString());
  // After switching to wave, the same request is refused with NotSupported, unlike breathing.
  ASSERT_EQ(ErrorOf(Call(QStringLiteral("SetEffect"),
                         {QStringLiteral("keyboard"), QStringLiteral("wave"), QVariantMap()})),
            QString());
  EXPECT_EQ(ErrorOf(Call(QStringLiteral("ApplySameLighting"), {QStringLiteral("keyboard")})),
            QString::fromLatin1(kControlErrorPrefix) + QLatin1String("NotSupported"));
}

TEST_F(InstanceControlTest, SettingsAreReadSetSentAndShownOnTheSystemPage) {
  // Four settings in one call; all are applied together, unlike the mixed good-and-bad case, which
  // applied none.
  ASSERT_EQ(ErrorOf(Call(QStringLiteral("SetSettings"),
                         {QStringLiteral("keyboard"), Options({{"win-lock", true},
                                                               {"polling-rate", 500},
                                                               {"repeat-delay", 750},
                                                               {"repeat-rate", 40}})})),
            QString());
  const QDBusMessage reply = Call(QStringLiteral("GetSettings"), {QStringLiteral("keyboard")});
  const QVariantMap settings = MapOf(reply.arguments().value(0));
  EXPECT_EQ(settings.value(QStringLiteral("win-lock")).toBool(), true);
  // A setting not named in the call keeps its value.
  EXPECT_EQ(settings.value(QStringLiteral("w-switch")).toBool(), false);
  EXPECT_EQ(settings.value(QStringLiteral("polling-rate")).toInt(), 500);
  EXPECT_EQ(settings.value(QStringLiteral("repeat-delay")).toInt(), 750);
  EXPECT_EQ(settings.value(QStringLiteral("repeat-rate")).toInt(), 40);
  // On the keyboard's own System page (the mouse's settings panel has options of these names).
  EXPECT_TRUE(IsSelected(FindControl(page_, QStringLiteral("winlockflag_option"))));
  // A rate of 500 is the page's option_2, the same index the firmware record holds at byte 22.
  EXPECT_TRUE(IsSelected(FindControl(page_, QStringLiteral("polling_rate_option_2"))));
  EXPECT_TRUE(IsSelected(FindControl(page_, QStringLiteral("repeat_delay_check_2"))));
  // The record must reach byte 22 before bytes 21 and 22 are read.
  const std::vector<uint8_t> record = firmware_->Tables().ActiveRecord();
  ASSERT_GT(record.size(), 22u);
  EXPECT_EQ(record[21], 1);  // the Windows-key lock
  EXPECT_EQ(record[22], 2);  // the polling option
}

TEST_F(InstanceControlTest, AppRulesAreCheckedStoredAndReadBack) {
  // Packs [match, profile] pairs as the list of string lists the rule calls take.
  const auto rules = [](std::initializer_list<std::pair<const char*, const char*>> pairs) {
    QList<QStringList> list;
    for (const auto& [match, profile] : pairs) {
      list << QStringList{QString::fromLatin1(match), QString::fromLatin1(profile)};
    }
    return QVariant::fromValue(list);
  };
  const QString keyboard = QStringLiteral("keyboard");
  // An unknown profile, an empty match and an unknown default are each refused; the third call's
  // rule is fine, only its default is wrong.
  EXPECT_EQ(ErrorOf(Call(QStringLiteral("SetAppRules"),
                         {keyboard, rules({{"doom", "nope"}}), QString()})),
            QString::fromLatin1(kControlErrorPrefix) + QLatin1String("ProfileNotFound"));
  EXPECT_EQ(ErrorOf(Call(QStringLiteral("SetAppRules"),
                         {keyboard, rules({{"", "profile1"}}), QString()})),
            QString::fromLatin1(kControlErrorPrefix) + QLatin1String("InvalidArgument"));
  EXPECT_EQ(ErrorOf(Call(QStringLiteral("SetAppRules"),
                         {keyboard, rules({{"doom", "PROFILE1"}}), QStringLiteral("nope")})),
            QString::fromLatin1(kControlErrorPrefix) + QLatin1String("ProfileNotFound"));
  EXPECT_EQ(follow_->RulesOf(Keyboard()), AppRules{});  // nothing stored on an error

  // Profile names match in any case, so "PROFILE1" is accepted, and once rules exist the follower
  // starts polling.
  ASSERT_EQ(ErrorOf(Call(QStringLiteral("SetAppRules"),
                         {keyboard, rules({{"doom", "PROFILE1"}, {"Steam", "profile1"}}),
                          QStringLiteral("profile1")})),
            QString());
  EXPECT_TRUE(follow_->Polling());
  const QDBusMessage reply = Call(QStringLiteral("GetAppRules"), {keyboard});
  ASSERT_EQ(reply.arguments().size(), 2);
  QList<QStringList> read;
  // The rules come back as a QDBusArgument and are streamed into the list; the second argument is
  // the default.
  reply.arguments()[0].value<QDBusArgument>() >> read;
  // Profile names as the list spells them.
  EXPECT_EQ(read, (QList<QStringList>{{QStringLiteral("doom"), QStringLiteral("profile1")},
                                      {QStringLiteral("Steam"), QStringLiteral("profile1")}}));
  EXPECT_EQ(reply.arguments()[1].toString(), QStringLiteral("profile1"));
}

// The settings window's applications page edits the same rules: what it adds, removes and sets
// as default is stored in the data folder and read back over the bus; what it refuses is
// explained and leaves the file alone.
TEST_F(InstanceControlTest, SettingsPageEditsTheRulesTheBusReads) {
  // Points the settings page's edits at the service, so what the page changes is what the bus
  // reads back.
  window_->SetRulesTarget(service_.get());
  window_->OpenSettings(false);
  auto* settings = qobject_cast<CSetWnd*>(window_->SettingsWindow());
  ASSERT_NE(settings, nullptr);
  CAppRulesPage* page = settings->RulesPage();
  ASSERT_NE(page, nullptr);
  // Two running programs and no desktop entries, so the match combo offers exactly two choices.
  page->SetRunningSource([] { return std::vector<std::string>{"doom", "steam"}; });
  page->SetDesktopSource([] { return std::vector<std::string>{}; });
  // The edit button opens the applications section within the settings window.
  FindControlAs<QAbstractButton>(settings, QStringLiteral("apps_edit_btn"))->click();
  ASSERT_TRUE(IsVisible(settings->FindControl(QStringLiteral("section_apps_page"))));
  EXPECT_EQ(page->Device(), QStringLiteral("keyboard"));

  // Reads the rules and the default over the bus; when the reply does not carry two arguments, the
  // list stays empty.
  const auto busRules = [this] {
    const QDBusMessage reply = Call(QStringLiteral("GetAppRules"), {QStringLiteral("keyboard")});
    QList<QStringList> read;
    if (reply.arguments().size() == 2) reply.arguments()[0].value<QDBusArgument>() >> read;
    return std::make_pair(read, reply.arguments().value(1).toString());
  };
  // The rules file lives in the profiles' data folder; the refusals below must not create it.
  const QString file =
      QString::fromStdString(Panel()->Model().DataFolder()) + QStringLiteral("/AppRules.json");
  auto* match = FindControlAs<QComboBox>(settings, QStringLiteral("apps_match_combo"));
  auto* profile = FindControlAs<QComboBox>(settings, QStringLiteral("apps_profile_combo"));
  auto* add = FindControlAs<QAbstractButton>(settings, QStringLiteral("apps_add_btn"));
  ASSERT_TRUE(match && profile && add);
  EXPECT_EQ(match->count(), 2);  // the running programs to pick from

  // Refused: nothing typed, and a profile the device does not have.
  match->setEditText(QStringLiteral("   "));
  add->click();
  EXPECT_FALSE(page->ErrorText().isEmpty());
  // Add refuses an unknown profile and names it in the error text.
  EXPECT_FALSE(page->Add(QStringLiteral("doom"), QStringLiteral("nope")));
  EXPECT_TRUE(page->ErrorText().contains(QStringLiteral("nope")));
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_TRUE(busRules().first.isEmpty());

  // Added by the buttons: one typed, one picked from the running programs.
  match->setEditText(QStringLiteral("quake"));
  profile->setCurrentIndex(0);
  add->click();
  match->setCurrentIndex(1);
  QTest::keyClick(match->lineEdit(), Qt::Key_Return);  // Enter adds, as the button does
  EXPECT_TRUE(page->ErrorText().isEmpty()) << page->ErrorText().toStdString();
  const QList<QStringList> both{{QStringLiteral("quake"), QStringLiteral("profile1")},
                                {QStringLiteral("steam"), QStringLiteral("profile1")}};
  EXPECT_EQ(busRules().first, both);
  EXPECT_TRUE(QFile::exists(file));
  EXPECT_TRUE(follow_->Polling());  // followed at once

  // The default, from its combo (entry 0 keeps the current profile).
  auto* fallback = FindControlAs<QComboBox>(settings, QStringLiteral("apps_default_combo"));
  // Index 1 of the default combo is profile1, since entry 0 stands for keeping the current
  // profile.
  fallback->setCurrentIndex(1);
  EXPECT_EQ(busRules().second, QStringLiteral("profile1"));
  EXPECT_EQ(follow_->RulesOf(Keyboard()).defaultProfile, "profile1");

  // Removed: the selected row.
  auto* list = FindControlAs<QListWidget>(settings, QStringLiteral("apps_rules_list"));
  ASSERT_EQ(list->count(), 2);
  // Row 0 is the quake rule, so only the steam rule remains afterwards.
  list->setCurrentRow(0);
  FindControlAs<QAbstractButton>(settings, QStringLiteral("apps_remove_btn"))->click();
  EXPECT_EQ(busRules().first, (QList<QStringList>{both[1]}));
  EXPECT_EQ(list->count(), 1);

  // Rules set over the bus show when the page is opened again.
  FindControlAs<QAbstractButton>(settings, QStringLiteral("apps_back_btn"))->click();
  EXPECT_FALSE(IsVisible(settings->FindControl(QStringLiteral("section_apps_page"))));
  // Rules set over the bus with no default while the section is closed must appear when it opens
  // again, with the default combo back at entry 0.
  ASSERT_EQ(ErrorOf(Call(QStringLiteral("SetAppRules"),
                         {QStringLiteral("keyboard"),
                          QVariant::fromValue(QList<QStringList>{both[0]}), QString()})),
            QString());
  settings->ShowRulesPage(true);
  EXPECT_EQ(page->Rules(), (QList<QStringList>{both[0]}));
  EXPECT_EQ(fallback->currentIndex(), 0);
  // Closes the settings window so it does not outlive the test.
  settings->Close(0);
}

TEST_F(InstanceControlTest, UnplugAndPlugAreSignalled) {
  // Unplugging the cable must emit DeviceRemoved, after which calls for the keyboard report
  // NotConnected until the cable is plugged in again.
  backend_.Unplug(cable_);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return log_.events.contains(QStringLiteral("removed keyboard")); }, kStartWaitMs));
  EXPECT_EQ(ErrorOf(Call(QStringLiteral("GetSettings"), {QStringLiteral("keyboard")})),
            QString::fromLatin1(kControlErrorPrefix) + QLatin1String("NotConnected"));
  // Plugging it back emits DeviceAdded, and the same call succeeds again.
  backend_.Plug(cable_);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return log_.events.contains(QStringLiteral("added keyboard")); }, kStartWaitMs));
  EXPECT_EQ(ErrorOf(Call(QStringLiteral("GetSettings"), {QStringLiteral("keyboard")})), QString());
}

// With nothing that can be saved (a full disk, a read-only folder, a folder in the file's
// place), every change is answered with Failed and the reason; no window ever opens for a call.
TEST_F(InstanceControlTest, WritesThatFailAreAnsweredAndNeverOpenAWindow) {
  QStringList messages;
  // Collects every message the program tries to show; returning 0 answers each one without a
  // window, and any collected text fails the test at the end.
  SetMessageHandlerForTest([&messages](const MessageRequest& request) {
    messages << request.text;
    return 0;
  });
  QTemporaryDir files;
  ASSERT_TRUE(files.isValid());
  const QString exported = files.filePath(QStringLiteral("game.json"));
  // The export is made while saving still works, so there is a real file to import.
  ASSERT_EQ(ErrorOf(Call(QStringLiteral("ExportProfile"),
                         {QStringLiteral("keyboard"), QString(), exported})),
            QString());

  // The profile list cannot be written.
  Panel()->Store().SetBeforeRenameHookForTest([](const std::string&) { return false; });
  // The failed import must be answered within 5 seconds, not left to run into the call's timeout.
  QElapsedTimer took;
  took.start();
  const QDBusMessage imported =
      Call(QStringLiteral("ImportProfile"), {QStringLiteral("keyboard"), exported});
  EXPECT_LT(took.elapsed(), 5000);
  EXPECT_EQ(ErrorOf(imported), QString::fromLatin1(kControlErrorPrefix) + QLatin1String("Failed"));
  EXPECT_TRUE(
      imported.errorMessage().startsWith(QStringLiteral("The profile could not be stored: ")))
      << imported.errorMessage().toStdString();
  // With the hook cleared, the list still holds only profile1: the failed import added no entry.
  Panel()->Store().SetBeforeRenameHookForTest(nullptr);
  EXPECT_EQ(Panel()->ItemTexts(), QStringList{QStringLiteral("profile1")});

  // The keyboard's profile file cannot be replaced: a folder holds its name.
  const QString profile = QString::fromStdString(Keyboard()->GetProfilePath());
  // The real file is moved aside and a folder with a child put in its name, since a rename cannot
  // replace a folder that is not empty.
  const QString kept = profile + QStringLiteral(".kept");
  ASSERT_TRUE(QFile::rename(profile, kept));
  ASSERT_TRUE(QDir().mkpath(profile + QStringLiteral("/in-the-way")));
  // The error field is left empty here; every change in this table is expected to fail with
  // Failed.
  const ErrorCase changes[] = {
      {"SetEffect", {QStringLiteral("keyboard"), QStringLiteral("steady"), QVariantMap()}, ""},
      {"SetColorAll", {QStringLiteral("00ff00")}, ""},
      {"SetSettings", {QStringLiteral("keyboard"), Options({{"repeat-rate", 40}})}, ""},
  };
  for (const ErrorCase& c : changes) {
    const QDBusMessage reply = Call(QString::fromLatin1(c.method), c.args);
    EXPECT_EQ(ErrorOf(reply), QString::fromLatin1(kControlErrorPrefix) + QLatin1String("Failed"))
        << c.method;
    EXPECT_TRUE(reply.errorMessage().contains(QStringLiteral("could not be saved")))
        << c.method << ": " << reply.errorMessage().toStdString();
  }
  // A short pause lets any message requested after the replies arrive before the check.
  QTest::qWait(200);
  EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
  // Puts the keyboard's file back so the fixture's teardown finds what it made.
  ASSERT_TRUE(QDir(profile).removeRecursively());
  ASSERT_TRUE(QFile::rename(kept, profile));
  SetMessageHandlerForTest(nullptr);
}

// A name with a line break or a terminal escape never gets in: not as an imported file's name,
// not as an application of a rule.
TEST_F(InstanceControlTest, NamesWithControlCharactersAreRefused) {
  QTemporaryDir files;
  ASSERT_TRUE(files.isValid());
  // Such a name is a valid file name, so the export succeeds; only the import of it must be
  // refused.
  const QString hostile = files.filePath(QStringLiteral("clear\x1b[2J\nfake.json"));
  ASSERT_EQ(ErrorOf(Call(QStringLiteral("ExportProfile"),
                         {QStringLiteral("keyboard"), QString(), hostile})),
            QString());
  const QDBusMessage imported =
      Call(QStringLiteral("ImportProfile"), {QStringLiteral("keyboard"), hostile});
  EXPECT_EQ(ErrorOf(imported),
            QString::fromLatin1(kControlErrorPrefix) + QLatin1String("InvalidArgument"));
  const QDBusMessage rules =
      Call(QStringLiteral("SetAppRules"),
           {QStringLiteral("keyboard"),
            QVariant::fromValue(
                QList<QStringList>{{QStringLiteral("steam\nfake"), QStringLiteral("profile1")}}),
            QString()});
  EXPECT_EQ(ErrorOf(rules),
            QString::fromLatin1(kControlErrorPrefix) + QLatin1String("InvalidArgument"));
  // Neither refusal left anything behind: no new profile and no stored rule.
  EXPECT_EQ(Panel()->ItemTexts(), QStringList{QStringLiteral("profile1")});
  EXPECT_TRUE(follow_->RulesOf(Keyboard()).rules.empty());
}

// A client that sends calls without waiting for the replies: what it may queue is bounded, the
// rest is refused at once, and the window keeps painting while the queued calls run.
TEST_F(InstanceControlTest, AFloodOfCallsIsBoundedAndTheWindowKeepsPainting) {
  // The count can be raised or lowered through QV_FLOOD_CALLS when it is set to a positive number;
  // otherwise it is 3000.
  const int calls = qEnvironmentVariableIntValue("QV_FLOOD_CALLS") > 0
                        ? qEnvironmentVariableIntValue("QV_FLOOD_CALLS")
                        : 3000;
  // Shown, so that the window receives paint events at all.
  window_->show();
  // Paints of the window, asked for every 20 ms: the longest time without one.
  QElapsedTimer clock;
  clock.start();
  // lastPaint is reset just before the wait, so that setting up the flood is not counted as a gap.
  qint64 lastPaint = 0, longestGap = 0;
  int paints = 0;
  // Counts paints without consuming them, since it returns false for every event.
  struct PaintCounter : QObject {
    std::function<void()> onPaint;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) onPaint();
      return false;
    }
  } counter;
  counter.onPaint = [&] {
    ++paints;
    longestGap = std::max(longestGap, clock.elapsed() - lastPaint);
    lastPaint = clock.elapsed();
  };
  window_->installEventFilter(&counter);
  // Repaints are requested from the main event loop; if the loop were kept busy by queued calls,
  // no paint would come and the gap would grow.
  QTimer repaint;
  QObject::connect(&repaint, &QTimer::timeout, window_.get(), [&] { window_->update(); });
  repaint.start(20);

  // Atomic, since the flood thread writes these counters while the main thread reads finished and,
  // at the end, the counts.
  std::atomic<int> answered{0}, refused{0}, done{0}, other{0};
  std::atomic<bool> finished{false};
  // A thread of its own with its own named connection sends every call before waiting for any; the
  // 600-second timeout means each reply comes from the service, never from the client giving up.
  std::thread flood([&] {
    const QString name = QStringLiteral("qv_flood_client");
    {
      QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
      std::vector<QDBusPendingCall> pending;
      pending.reserve(static_cast<size_t>(calls));
      for (int i = 0; i < calls; ++i) {
        QDBusMessage m = QDBusMessage::createMethodCall(
            QString::fromLatin1(MessageBus::kServiceName), QString::fromLatin1(kControlPath),
            QString::fromLatin1(kControlInterface), QStringLiteral("SetEffect"));
        // Brightness cycles through 0 to 4, all valid, so any error besides LimitsExceeded counts
        // as other.
        m.setArguments({QStringLiteral("keyboard"), QStringLiteral("breathing"),
                        Options({{"brightness", i % 5}})});
        pending.push_back(bus.asyncCall(m, 600000));
      }
      for (QDBusPendingCall& p : pending) {
        p.waitForFinished();
        const QDBusMessage reply = p.reply();
        if (reply.type() == QDBusMessage::ReplyMessage) {
          ++done;
        } else if (reply.errorName() ==
                   QString::fromLatin1(kControlErrorPrefix) + QLatin1String("LimitsExceeded")) {
          ++refused;
        } else {
          ++other;
        }
        ++answered;
      }
    }
    // The connection object has gone out of scope by now, before its name is disconnected.
    QDBusConnection::disconnectFromBus(name);
    // Set last, so by the time the main thread sees it every counter is final.
    finished = true;
  });
  lastPaint = clock.elapsed();
  // qWaitFor runs the main event loop, which both serves the queued calls and paints the window.
  const bool ended = QTest::qWaitFor([&] { return finished.load(); }, 600000);
  const qint64 took = clock.elapsed();
  flood.join();
  repaint.stop();
  window_->removeEventFilter(&counter);
  // Printed for reading the timings, whatever the results below.
  std::printf(
      "flood of %d calls: %lld ms, %d done, %d refused, %d other; %d paints, longest "
      "time without one %lld ms\n",
      calls, static_cast<long long>(took), done.load(), refused.load(), other.load(), paints,
      static_cast<long long>(longestGap));
  ASSERT_TRUE(ended);
  EXPECT_EQ(answered.load(), calls);
  EXPECT_EQ(other.load(), 0);
  EXPECT_GT(done.load(), 0);
  // More than half must be turned away with LimitsExceeded, as the limit on what one client may
  // queue.
  EXPECT_GT(refused.load(), calls / 2) << "a client may not queue without bound";
  EXPECT_LT(longestGap, 1500) << "the window stopped painting";
  // The program answers at once afterwards.
  EXPECT_EQ(ErrorOf(Call(QStringLiteral("ListDevices"))), QString());
}

}  // namespace
}  // namespace qv::ui

#include "control_bus_test.moc"
