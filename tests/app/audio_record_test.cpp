// The audio capture program over the session bus, and end to end: a tone played into a sound
// server reaching the simulated keyboard's lights through the main window. Instance* tests: they
// run inside their own session bus (dbus-run-session), and skip without one.
#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <csignal>
#include <map>
#include <numbers>

#include "audio/pw_session.h"
#include "devices/keyboard_effect_tables.h"
#include "devices/keyboard_effects.h"
#include "lighting/audio_lighting.h"
#include "platform/qt/message_bus.h"
#include "platform/registered_messages.h"
#include "sim_keyboard_fixture.h"
#include "ui/language.h"
#include "ui/msg_wnd.h"

namespace qv::ui {
namespace {

const QString kTitle = QStringLiteral("QV5307AUDIORECORD");
const QString kHelper = QString::fromLatin1(kAudioHelperMessageName.data(),
                                            static_cast<int>(kAudioHelperMessageName.size()));

bool HaveSessionBus() {
  return QDBusConnection::sessionBus().isConnected();
}

// What the capture program sent to the main program's name, by kind.
struct Received {
  std::map<int, int> count;
  std::map<int, QByteArray> last;
  void Take(int kind, const QByteArray& data) {
    ++count[kind];
    last[kind] = data;
  }
};

int32_t Int32At(const QByteArray& data, int at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(data[at + i]);
  return static_cast<int32_t>(v);
}

class InstanceAudioRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveSessionBus()) GTEST_SKIP() << "no session bus; run under dbus-run-session";
    ASSERT_EQ(bus_.ClaimInstance(), MessageBus::ClaimResult::kOwned);
    QObject::connect(&bus_, &MessageBus::CopyDataArrived, &bus_,
                     [this](qint64, int kind, const QByteArray& data) { got_.Take(kind, data); });
  }
  void TearDown() override {
    if (capture_.state() != QProcess::NotRunning) {
      capture_.kill();
      capture_.waitForFinished(2000);
    }
    bus_.ReleaseInstance();
  }
  void StartCapture(const QString& source, const QString& idleMs = QString()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QV5307_AUDIO_SOURCE"), source);
    if (!idleMs.isEmpty()) env.insert(QStringLiteral("QV5307_AUDIO_IDLE_MS"), idleMs);
    capture_.setProcessEnvironment(env);
    capture_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    capture_.start(QStringLiteral(QV_AUDIO_RECORD_PROGRAM), {});
    ASSERT_TRUE(capture_.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bus_.PeerRunning(kTitle); }, 5000));
  }
  bool Command(int command, qint64 value = 0) {
    return bus_.SendMessageToPeer(kTitle, kHelper, command, value, 1000);
  }

  MessageBus bus_;
  Received got_;
  QProcess capture_;
};

TEST_F(InstanceAudioRecordTest, ToneIsSentAfterTheStartCommandsAndStopEndsTheProgram) {
  StartCapture(QStringLiteral("tone:440"));
  // One copy per session: a second start ends at once with 1.
  QProcess second;
  second.setProcessEnvironment(capture_.processEnvironment());
  second.start(QStringLiteral(QV_AUDIO_RECORD_PROGRAM), {});
  ASSERT_TRUE(second.waitForFinished(5000));
  EXPECT_EQ(second.exitCode(), 1);

  // Red style, green 0 (sent as 1), no blue.
  AudioStyleSet styles;
  styles.styles[0] = {"red", 9, 0, 0};
  const auto block = StyleColorBlock(styles);
  ASSERT_TRUE(bus_.SendToPeer(kTitle, 0, kStyleColorData,
                              QByteArray(reinterpret_cast<const char*>(block.data()),
                                         static_cast<qsizetype>(block.size()))));
  QTest::qWait(150);
  EXPECT_TRUE(got_.count.empty()) << "nothing before the start commands";

  ASSERT_TRUE(Command(0, QCoreApplication::applicationPid()));
  ASSERT_TRUE(Command(3));
  ASSERT_TRUE(Command(1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return got_.count[kSoundSamplesData] >= 6; }, 5000));
  ASSERT_GE(got_.count[kSoundColorsData], 1);
  ASSERT_EQ(got_.last[kSoundSamplesData].size(), 2000);
  ASSERT_EQ(got_.last[kSoundColorsData].size(), 24);
  const QByteArray colors = got_.last[kSoundColorsData];
  EXPECT_GT(Int32At(colors, 0), 100);  // a tone at half scale is loud
  EXPECT_LT(Int32At(colors, 4), Int32At(colors, 0) / 5);
  EXPECT_EQ(Int32At(colors, 8), 0);
  EXPECT_EQ(got_.count.count(kCaptureStateData), 0u) << "nothing to report while it works";

  // The red slider at 0 takes the red out.
  ASSERT_TRUE(Command(6, 0));
  const int before = got_.count[kSoundColorsData];
  ASSERT_TRUE(QTest::qWaitFor([&] { return got_.count[kSoundColorsData] >= before + 2; }, 3000));
  EXPECT_EQ(Int32At(got_.last[kSoundColorsData], 0), 0);

  // The level bands the main program makes of it light the tone's band.
  AudioLevelBands bands;
  std::optional<std::array<int32_t, kAudioBands>> levels;
  QObject::connect(&bus_, &MessageBus::CopyDataArrived, &bus_,
                   [&](qint64, int kind, const QByteArray& data) {
                     if (kind != kSoundSamplesData) return;
                     auto taken = bands.Take(reinterpret_cast<const uint8_t*>(data.constData()),
                                             static_cast<size_t>(data.size()));
                     if (taken) levels = taken;
                   });
  ASSERT_TRUE(QTest::qWaitFor([&] { return levels.has_value() && (*levels)[8] > 0; }, 3000));
  EXPECT_GT(*std::max_element(levels->begin(), levels->end()), 500);

  ASSERT_TRUE(Command(2));
  QTest::qWait(100);
  const int stopped = got_.count[kSoundSamplesData];
  QTest::qWait(200);
  EXPECT_EQ(got_.count[kSoundSamplesData], stopped) << "2 stops the sending";

  ASSERT_TRUE(Command(4));
  ASSERT_TRUE(Command(5));
  ASSERT_TRUE(capture_.waitForFinished(3000));
  EXPECT_EQ(capture_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(capture_.exitCode(), 0);
  EXPECT_FALSE(bus_.PeerRunning(kTitle));
}

TEST_F(InstanceAudioRecordTest, CaptureFailureIsReportedOnceWithItsReason) {
  StartCapture(QStringLiteral("none"));
  ASSERT_TRUE(Command(0));
  ASSERT_TRUE(Command(3));
  ASSERT_TRUE(Command(1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return got_.count[kCaptureStateData] >= 1; }, 3000));
  QTest::qWait(300);
  EXPECT_EQ(got_.count[kCaptureStateData], 1);
  const QByteArray state = got_.last[kCaptureStateData];
  ASSERT_GE(state.size(), 4);
  EXPECT_EQ(Int32At(state, 0), 1);
  EXPECT_FALSE(state.mid(4).isEmpty());
  EXPECT_EQ(got_.count[kSoundSamplesData], 0);
  ASSERT_TRUE(Command(5));
  ASSERT_TRUE(capture_.waitForFinished(3000));
  EXPECT_EQ(capture_.exitCode(), 0);
}

TEST_F(InstanceAudioRecordTest, EndsWhenItsMainProgramLeavesOrNoneCame) {
  // Introduced by a program that then leaves the bus without the stop commands.
  StartCapture(QStringLiteral("tone:440"));
  {
    QDBusConnection other =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("leaving"));
    ASSERT_TRUE(other.isConnected());
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.qv5307.") + kTitle, QStringLiteral("/org/qv5307/") + kTitle,
        QStringLiteral("org.qv5307.") + kTitle, QStringLiteral("Deliver"));
    call << kHelper << qlonglong{0} << qlonglong{0};
    ASSERT_EQ(other.call(call, QDBus::Block, 2000).type(), QDBusMessage::ReplyMessage);
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("leaving"));
  ASSERT_TRUE(capture_.waitForFinished(3000));
  EXPECT_EQ(capture_.exitCode(), 0);

  // Never introduced at all.
  StartCapture(QStringLiteral("tone:440"), QStringLiteral("200"));
  ASSERT_TRUE(capture_.waitForFinished(3000));
  EXPECT_EQ(capture_.exitCode(), 0);
  EXPECT_TRUE(got_.count.empty());
}

// The real main program started it and is then killed (a crash): the capture program it left
// behind ends too, long before its idle limit (set to a minute here).
TEST(InstanceAudioRecordMainTest, EndsWhenTheMainProgramThatStartedItIsKilled) {
  if (!HaveSessionBus()) GTEST_SKIP() << "no session bus; run under dbus-run-session";
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("HOME"), home.path());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
  env.insert(QStringLiteral("QV5307_QUIT_AFTER_MS"), QStringLiteral("60000"));
  env.insert(QStringLiteral("QV5307_AUDIO_RECORD"), QStringLiteral(QV_AUDIO_RECORD_PROGRAM));
  env.insert(QStringLiteral("QV5307_AUDIO_SOURCE"), QStringLiteral("tone:440"));
  env.insert(QStringLiteral("QV5307_AUDIO_IDLE_MS"), QStringLiteral("60000"));
  QProcess main;
  main.setProcessEnvironment(env);
  main.setProcessChannelMode(QProcess::ForwardedChannels);
  main.start(QStringLiteral(QV_PROGRAM), {});
  ASSERT_TRUE(main.waitForStarted(10000));
  const QString service = QStringLiteral("org.qv5307.") + kTitle;
  auto* bus = QDBusConnection::sessionBus().interface();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bus->isServiceRegistered(service).value(); }, 30000))
      << "the main program did not start its capture program";
  const uint capturePid = bus->servicePid(service).value();
  ASSERT_GT(capturePid, 0u);
  // The main program introduces itself within a second of finding it; a margin for a busy
  // machine (not introduced, it would only end at its idle limit and fail the test).
  QTest::qWait(4000);
  ASSERT_TRUE(bus->isServiceRegistered(service).value());

  main.kill();
  ASSERT_TRUE(main.waitForFinished(5000));
  const auto gone = [&] {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(capturePid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() && text[close + 2] == 'Z';  // ended, not reaped
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return !bus->isServiceRegistered(service).value(); }, 3000));
  EXPECT_TRUE(QTest::qWaitFor(gone, 3000)) << "the capture program outlived its main program";
  if (!gone()) ::kill(static_cast<pid_t>(capturePid), SIGKILL);
}

// The bus itself goes (the desktop session ended, or its bus daemon crashed) after the main
// program introduced itself: nobody can tell the capture program to stop any more, and it must
// not outlive its session.
TEST(InstanceAudioRecordBusTest, EndsWhenItsSessionBusGoes) {
  if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
    GTEST_SKIP() << "dbus-daemon is not installed";
  }
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString address = QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("bus"));
  QProcess daemon;
  daemon.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--address=") + address,
                QStringLiteral("--nofork"), QStringLiteral("--nopidfile")});
  ASSERT_TRUE(daemon.waitForStarted(5000));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return QFile::exists(dir.filePath(QStringLiteral("bus"))); }, 5000));

  QProcess capture;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
  env.insert(QStringLiteral("QV5307_AUDIO_SOURCE"), QStringLiteral("tone:440"));
  capture.setProcessEnvironment(env);
  capture.setProcessChannelMode(QProcess::ForwardedChannels);
  capture.start(QStringLiteral(QV_AUDIO_RECORD_PROGRAM), {});
  ASSERT_TRUE(capture.waitForStarted(5000));
  {
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("own-bus"));
    ASSERT_TRUE(bus.isConnected());
    const QString service = QStringLiteral("org.qv5307.") + kTitle;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return bus.interface()->isServiceRegistered(service).value(); }, 5000));
    // Introduced and capturing: the idle limit no longer applies.
    for (qlonglong command : {0, 3, 1}) {
      QDBusMessage call = QDBusMessage::createMethodCall(
          service, QStringLiteral("/org/qv5307/") + kTitle, service, QStringLiteral("Deliver"));
      call << kHelper << command << qlonglong{0};
      ASSERT_EQ(bus.call(call, QDBus::Block, 2000).type(), QDBusMessage::ReplyMessage);
    }
  }
  QTest::qWait(300);
  ASSERT_EQ(capture.state(), QProcess::Running);

  daemon.kill();
  ASSERT_TRUE(daemon.waitForFinished(3000));
  // Its check comes every quarter second; well inside its idle limit of 10 s.
  EXPECT_TRUE(capture.waitForFinished(3000)) << "still running after its bus went";
  EXPECT_EQ(capture.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(capture.exitCode(), 0);
  QDBusConnection::disconnectFromBus(QStringLiteral("own-bus"));
  if (capture.state() != QProcess::NotRunning) {
    capture.kill();
    capture.waitForFinished(2000);
  }
}

// The window's side without a bus: the sliders and the capture state note on the music page.
class AudioRecordWindowTest : public SimKeyboardFixture {};

TEST_F(AudioRecordWindowTest, SlidersShowTheirValueAndCaptureFailureIsNotedOnce) {
  ASSERT_TRUE(StartWithKeyboard());
  struct Row {
    const char* slider;
    const char* label;
    int value;
    const char* shown;
  };
  for (const Row& row : {Row{"R_light_slider", "R_light_label", 100, "R 100"},
                         Row{"G_light_slider", "G_light_label", 0, "G 0"},
                         Row{"B_light_slider", "B_light_label", 255, "B 255"}}) {
    auto* slider = FindControlAs<QAbstractSlider>(page_, QString::fromLatin1(row.slider));
    ASSERT_NE(slider, nullptr) << row.slider;
    slider->setValue(row.value == slider->value() ? row.value - 1 : row.value);
    slider->setValue(row.value);
    QCoreApplication::processEvents();
    EXPECT_EQ(Text(FindControl(page_, QString::fromLatin1(row.label))),
              QString::fromLatin1(row.shown));
  }

  QWidget* note = FindControl(page_, QStringLiteral("light_audio_note"));
  ASSERT_NE(note, nullptr);
  EXPECT_FALSE(IsVisible(note));
  // The keyboard had loud bands; a failed capture brings them down to silence.
  Keyboard()->SetAudioLevels(std::vector<int32_t>(25, 1500));
  QByteArray failed("\x01\x00\x00\x00no sound server", 19);
  window_->OnCopyData(1, kCaptureStateData, failed);
  window_->OnCopyData(1, kCaptureStateData, failed);
  EXPECT_TRUE(IsVisible(note));
  EXPECT_EQ(note->toolTip(), CResourceManager::Text(QStringLiteral("light_audio_nocapture_text")) +
                                 QStringLiteral("\nno sound server"));
  ExpectShowsTextId(note, QStringLiteral("light_audio_note_text"));
  EXPECT_EQ(TraceCount("audio capture unavailable: no sound server"), 1);
  EXPECT_EQ(Keyboard()->GetEffectState().audioBands[0], 0);

  window_->OnCopyData(1, kCaptureStateData, QByteArray(4, '\0'));
  EXPECT_FALSE(IsVisible(note));
  window_->OnCopyData(1, kCaptureStateData, QByteArray("\x01\x00", 2));  // too short: ignored
  EXPECT_FALSE(IsVisible(note));
  window_->OnCopyData(1, kCaptureStateData, failed);
  EXPECT_TRUE(IsVisible(note));
  EXPECT_EQ(TraceCount("audio capture unavailable"), 2);
}

// A capture program that cannot be started is noted once, quietly, not at every check.
class InstanceAudioWatcherTest : public SimKeyboardFixture {
 protected:
  void SetUp() override {
    if (!HaveSessionBus()) GTEST_SKIP() << "no session bus; run under dbus-run-session";
    SimKeyboardFixture::SetUp();
  }
  void TearDown() override {
    SimKeyboardFixture::TearDown();
    SetMessageHandlerForTest(nullptr);
    qunsetenv("QV5307_AUDIO_RECORD");
  }
};

TEST_F(InstanceAudioWatcherTest, StartFailureIsAQuietNoteOncePerRunOfFailures) {
  QTemporaryDir dir;
  qputenv("QV5307_AUDIO_RECORD", dir.filePath(QStringLiteral("missing-program")).toUtf8());
  std::vector<QString> shown;
  SetMessageHandlerForTest([&](const MessageRequest& request) {
    shown.push_back(request.text);
    return 1;
  });
  MessageBus bus;
  ASSERT_EQ(bus.ClaimInstance(), MessageBus::ClaimResult::kOwned);
  bus_ = &bus;
  CMainWnd::Options options;
  options.backend = &backend_;
  options.screenSize = [] { return QSize(1280, 800); };
  options.audioCheckPeriod = std::chrono::milliseconds(30);
  options.audioLookDelay = std::chrono::milliseconds(10);
  Open(std::move(options));
  ASSERT_TRUE(QTest::qWaitFor([&] { return TraceCount("Record open failed!") >= 1; }, 3000));
  QTest::qWait(300);  // several more checks fail
  // No message box: a quiet note on the music effect's page, with the reason as its tool tip.
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(TraceCount("Record open failed!"), 1);
  QWidget* note = FindControl(window_.get(), QStringLiteral("light_audio_note"));
  ASSERT_NE(note, nullptr);
  EXPECT_FALSE(note->isHidden());
  EXPECT_EQ(note->property(kToolTipIdProperty).toString(),
            QStringLiteral("light_audio_noprogram_text"));
  EXPECT_EQ(note->toolTip(), CResourceManager::Text(QStringLiteral("light_audio_noprogram_text")));
  window_.reset();
  bus_ = nullptr;
  bus.ReleaseInstance();
}

// A sound server of its own: a null sink whose monitor the capture program records.
class SoundServer {
 public:
  ~SoundServer() {
    for (QProcess* p : {&player_, &server_}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->terminate();
      if (!p->waitForFinished(2000)) p->kill();
      p->waitForFinished(1000);
    }
  }
  bool Start() {
    if (!dir_.isValid()) return false;
    QDir(dir_.path()).mkdir(QStringLiteral("run"));
    socket_ = dir_.filePath(QStringLiteral("pa.sock"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir_.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.filePath(QStringLiteral("run")));
    env_ = env;
    env_.insert(QStringLiteral("PULSE_SERVER"), Address());
    server_.setProcessEnvironment(env);
    server_.setProcessChannelMode(QProcess::MergedChannels);
    server_.start(QStringLiteral("pulseaudio"),
                  {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                   QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
                   QStringLiteral("--use-pid-file=no"),
                   QStringLiteral("--load=module-native-protocol-unix socket=%1 auth-anonymous=1")
                       .arg(socket_),
                   QStringLiteral("--load=module-null-sink sink_name=qvtest")});
    if (!server_.waitForStarted(3000)) return false;
    return QTest::qWaitFor([&] { return QFile::exists(socket_); }, 5000);
  }
  QString Address() const { return QStringLiteral("unix:") + socket_; }
  // Plays a tone into the sink for `seconds`.
  bool PlayTone(double hz, double seconds) {
    QFile file(dir_.filePath(QStringLiteral("tone.raw")));
    if (!file.open(QIODevice::WriteOnly)) return false;
    const int frames = static_cast<int>(seconds * 44100);
    QByteArray raw(frames * 2, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i) {
      const auto v = static_cast<int16_t>(16000 * std::sin(2 * std::numbers::pi * hz * i / 44100));
      raw[2 * i] = static_cast<char>(v & 0xFF);
      raw[2 * i + 1] = static_cast<char>((v >> 8) & 0xFF);
    }
    file.write(raw);
    file.close();
    player_.setProcessEnvironment(env_);
    player_.setProcessChannelMode(QProcess::ForwardedChannels);
    player_.start(
        QStringLiteral("pacat"),
        {QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
         QStringLiteral("--rate=44100"), QStringLiteral("--channels=1"),
         QStringLiteral("--device=qvtest"), file.fileName()});
    return player_.waitForStarted(3000);
  }

 private:
  QTemporaryDir dir_;
  QString socket_;
  QProcessEnvironment env_;
  QProcess server_;
  QProcess player_;
};

class InstanceAudioEndToEndTest : public SimKeyboardFixture {
 protected:
  void SetUp() override {
    if (!HaveSessionBus()) GTEST_SKIP() << "no session bus; run under dbus-run-session";
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("pacat")).isEmpty()) {
      GTEST_SKIP() << "pulseaudio and pacat are not installed";
    }
    SimKeyboardFixture::SetUp();
  }
  void TearDown() override {
    SimKeyboardFixture::TearDown();
    for (const char* name : {"PULSE_SERVER", "QV5307_AUDIO_RECORD", "QV5307_AUDIO_SOURCE"}) {
      qunsetenv(name);
    }
  }
  bool LitLeds() {
    const auto frame = firmware_->Tables().frame;
    return std::any_of(frame.begin(), frame.end(), [](uint8_t v) { return v != 0; });
  }
};

TEST_F(InstanceAudioEndToEndTest, ToneOnTheSoundServerLightsTheKeyboardsMusicEffect) {
  SoundServer server;
  ASSERT_TRUE(server.Start()) << "the test sound server did not start";
  qputenv("PULSE_SERVER", server.Address().toUtf8());
  qputenv("QV5307_AUDIO_RECORD", QV_AUDIO_RECORD_PROGRAM);
  qunsetenv("QV5307_AUDIO_SOURCE");

  MessageBus bus;
  ASSERT_EQ(bus.ClaimInstance(), MessageBus::ClaimResult::kOwned);
  bus_ = &bus;
  int samples = 0;
  CMainWnd::Options options;
  options.audioCheckPeriod = std::chrono::milliseconds(200);
  options.audioLookDelay = std::chrono::milliseconds(100);
  ASSERT_TRUE(StartWithKeyboard(std::move(options)));
  QObject::connect(&bus, &MessageBus::CopyDataArrived, window_.get(), &CMainWnd::OnCopyData);
  QObject::connect(&bus, &MessageBus::CopyDataArrived, window_.get(),
                   [&](qint64, int kind, const QByteArray&) { samples += kind == 1 ? 1 : 0; });

  // The music effect, column meters in white on black.
  LightSettingsRecord settings = Keyboard()->GetLightSettings();
  settings[kLightMode] = kModeAudio;
  settings[kLightBrightness] = 4;
  Keyboard()->SetLightSettings(settings);
  Keyboard()->SetAudioLightSettings(AudioLightSettings{0, 0, 0, 0, 255, 255, 255, 0, 1});
  ASSERT_TRUE(Keyboard()->IsHostDriven());
  // The keyboard in its host-driven mode too, the only one in which it shows streamed frames.
  firmware_->Edit([](sim::KeyboardTables& t) {
    t.settings[sim::kSettingsSlotStride * t.settings[0] + 1] = sim::kHostDrivenLightMode;
  });

  // The watcher starts the capture program, which records the silent sink: dark keys.
  ASSERT_TRUE(QTest::qWaitFor([&] { return samples >= 6; }, 5000)) << "no sound data arrived";
  QTest::qWait(200);
  EXPECT_FALSE(LitLeds()) << "silence lights nothing";

  ASSERT_TRUE(server.PlayTone(440, 4));
  EXPECT_TRUE(QTest::qWaitFor([&] { return LitLeds(); }, 3000)) << "the tone lit no key";

  // Shutdown tells the capture program to end.
  window_->Shutdown();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !bus.PeerRunning(kTitle); }, 3000));
  window_.reset();
  bus_ = nullptr;
  bus.ReleaseInstance();
}

// The same journey on PipeWire, with a microphone present (the default input): each tone played
// to the default output lights its own band on the keyboard (and at most its neighbours), the
// tones near the receiver's former blind spots included, and the microphone lights nothing.
class InstanceAudioPipeWireTest : public InstanceAudioEndToEndTest {
 protected:
  void SetUp() override {
    if (!HaveSessionBus()) GTEST_SKIP() << "no session bus; run under dbus-run-session";
    std::string reason;
    if (!session_.Start(&reason)) GTEST_SKIP() << "no PipeWire session here: " << reason;
    session_.Export();
    SimKeyboardFixture::SetUp();
  }
  void TearDown() override {
    InstanceAudioEndToEndTest::TearDown();
    session_.Stop();
  }
  std::array<int32_t, kAudioBands> Bands() { return Keyboard()->GetEffectState().audioBands; }
  static size_t BandOf(double hz) {
    size_t band = 0;
    while (band + 1 < kAudioBands && 40 * std::pow(400.0, (band + 1) / 25.0) <= hz) ++band;
    return band;
  }
  // Only band `at` and its neighbours light (a sixth of the meters' 2000 lights a key), and `at`
  // does.
  bool LightsOnly(size_t at) {
    const auto bands = Bands();
    for (size_t j = 0; j < kAudioBands; ++j) {
      const bool near = j + 1 >= at && j <= at + 1;
      if (!near && bands[j] >= kLit) return false;
    }
    return bands[at] >= kLit;
  }
  std::string Describe() {
    std::string out;
    for (int32_t v : Bands()) out += std::to_string(v) + " ";
    return out;
  }

  static constexpr int32_t kLit = 334;
  test::PwSession session_;
};

TEST_F(InstanceAudioPipeWireTest, EachToneLightsItsBandAndTheMicrophoneNothing) {
  qputenv("QV5307_AUDIO_RECORD", QV_AUDIO_RECORD_PROGRAM);
  qunsetenv("QV5307_AUDIO_SOURCE");
  MessageBus bus;
  ASSERT_EQ(bus.ClaimInstance(), MessageBus::ClaimResult::kOwned);
  bus_ = &bus;
  int samples = 0;
  CMainWnd::Options options;
  options.audioCheckPeriod = std::chrono::milliseconds(200);
  options.audioLookDelay = std::chrono::milliseconds(100);
  ASSERT_TRUE(StartWithKeyboard(std::move(options)));
  QObject::connect(&bus, &MessageBus::CopyDataArrived, window_.get(), &CMainWnd::OnCopyData);
  QObject::connect(&bus, &MessageBus::CopyDataArrived, window_.get(),
                   [&](qint64, int kind, const QByteArray&) { samples += kind == 1 ? 1 : 0; });
  LightSettingsRecord settings = Keyboard()->GetLightSettings();
  settings[kLightMode] = kModeAudio;
  settings[kLightBrightness] = 4;
  Keyboard()->SetLightSettings(settings);
  Keyboard()->SetAudioLightSettings(AudioLightSettings{0, 0, 0, 0, 255, 255, 255, 0, 1});
  // The keyboard in its host-driven mode too, the only one in which it shows streamed frames.
  firmware_->Edit([](sim::KeyboardTables& t) {
    t.settings[sim::kSettingsSlotStride * t.settings[0] + 1] = sim::kHostDrivenLightMode;
  });

  // Someone speaks into the microphone all along: no key lights.
  ASSERT_NE(session_.Play(test::Tone(600, 0.5, 20), test::PwSession::kMicrophone, true), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return samples >= 30; }, 8000)) << "no sound data arrived";
  QTest::qWait(300);
  EXPECT_FALSE(LitLeds()) << Describe();

  for (const double hz : {100.0, 1000.0, 4700.0, 9700.0}) {
    SCOPED_TRACE(hz);
    const pid_t tone = session_.Play(test::Tone(hz, 0.5, 4), test::PwSession::kSpeakers);
    ASSERT_NE(tone, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return LightsOnly(BandOf(hz)); }, 3000))
        << "band " << BandOf(hz) << "; bands " << Describe();
    // The column meters show band c in column c; the 61 keys leave some columns without a key.
    bool shown = false;
    for (size_t r = 1; r < kMapRows && BandOf(hz) < kMapColumns; ++r) {
      shown = shown || kEffectColumnMap[BandOf(hz)][r] != kNoLight;
    }
    if (shown) {
      EXPECT_TRUE(LitLeds());
    }
    session_.StopChild(tone);
  }

  window_->Shutdown();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !bus.PeerRunning(kTitle); }, 3000));
  window_.reset();
  bus_ = nullptr;
  bus.ReleaseInstance();
}

}  // namespace
}  // namespace qv::ui
