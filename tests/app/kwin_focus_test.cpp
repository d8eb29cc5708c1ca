// Profiles that follow the focus on KDE Plasma (Wayland), against a stand-in for KWin on the
// test's session bus: the program writes its script into the user's data folder, KWin is asked
// to load and run it, and the calls the script makes on an activation switch the simulated
// keyboard's profile. KWin itself is not run: the script's JavaScript side is only checked for
// what it calls. Under dbus-run-session (ctest app_instance), hence the name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "app/profile_follow.h"
#include "platform/qt/kwin_focus.h"
#include "profiles/ui/device_profile.h"
#include "sim_keyboard_fixture.h"

namespace qv::ui {
namespace {

// KWin's scripting object, as far as the program uses it. Lives on a thread of its own, so that
// the program's blocking calls find it answering.
class FakeKWinScripting : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Scripting")

 public:
  QString loadedPath;
  QString loadedName;
  int unloads = 0;

 public Q_SLOTS:
  Q_SCRIPTABLE int loadScript(const QString& path, const QString& name) {
    loadedPath = path;
    loadedName = name;
    return 7;
  }
  Q_SCRIPTABLE bool unloadScript(const QString&) {
    ++unloads;
    return true;
  }
};

class FakeKWinScript : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Script")

 public:
  bool ran = false;

 public Q_SLOTS:
  Q_SCRIPTABLE void run() { ran = true; }
};

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value)
      : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    if (value.isNull()) {
      qunsetenv(name);
    } else {
      qputenv(name, value);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      qputenv(name_, old_);
    } else {
      qunsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

class InstanceKWinFocusTest : public SimKeyboardFixture {
 protected:
  void SetUp() override {
    SimKeyboardFixture::SetUp();
    if (!QDBusConnection::sessionBus().isConnected()) {
      GTEST_SKIP() << "no session bus; run under dbus-run-session";
    }
    kwin_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-kwin"));
    ASSERT_TRUE(kwin_.isConnected());
    thread_.start();
    scripting_.moveToThread(&thread_);
    script_.moveToThread(&thread_);
    ASSERT_TRUE(kwin_.registerObject(QStringLiteral("/Scripting"), &scripting_,
                                     QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(kwin_.registerObject(QStringLiteral("/Scripting/Script7"), &script_,
                                     QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(kwin_.registerService(QStringLiteral("org.kde.KWin")));
  }
  void TearDown() override {
    if (kwin_.isConnected()) {
      kwin_.unregisterService(QStringLiteral("org.kde.KWin"));
      kwin_.unregisterObject(QStringLiteral("/Scripting"), QDBusConnection::UnregisterTree);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-kwin"));
    thread_.quit();
    thread_.wait();
    SimKeyboardFixture::TearDown();
  }
  // What the script does on an activation: a call from KWin's connection.
  void Activate(const QString& service, const QString& windowClass, int pid) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, QString::fromLatin1(kKWinFocusPath),
                                                       QString::fromLatin1(kKWinFocusInterface),
                                                       QStringLiteral("WindowActivated"));
    call.setArguments({windowClass, windowClass.toLower(), pid});
    kwin_.asyncCall(call);
  }

  QDBusConnection kwin_{QString()};
  QThread thread_;
  FakeKWinScripting scripting_;
  FakeKWinScript script_;
};

TEST_F(InstanceKWinFocusTest, TheScriptIsLoadedAndItsCallsSwitchTheProfile) {
  const ScopedEnv desktop("XDG_CURRENT_DESKTOP", "KDE");
  const ScopedEnv wayland("WAYLAND_DISPLAY", "qv-no-such-compositor");
  const ScopedEnv display("DISPLAY", QByteArray());
  ASSERT_TRUE(StartWithKeyboard());
  auto* panel = FindControlAs<CDeviceProfileUI>(page_, QStringLiteral("DeviceProfileItem"));
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(panel->NewProfile(), ProfileResult::kDone);  // "profile2", not selected

  auto follow = std::make_unique<ProfileFollow>(ProfileFollow::HostFor(*window_));
  ASSERT_EQ(follow->Source(), FocusSource::kKWin);
  EXPECT_TRUE(script_.ran);
  EXPECT_EQ(scripting_.loadedName, QString::fromLatin1(kKWinScriptName));
  // The script is the user's, and calls this program's own connection.
  EXPECT_TRUE(scripting_.loadedPath.startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
  QFile file(scripting_.loadedPath);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  const QString service = QDBusConnection::sessionBus().baseService();
  EXPECT_TRUE(text.contains(service));
  EXPECT_TRUE(text.contains(QStringLiteral("windowActivated")));
  EXPECT_TRUE(text.contains(QStringLiteral("clientActivated")));

  ASSERT_TRUE(follow->SetRules(Keyboard(), AppRules{{{"QvGame", "profile2"}}, "profile1"}));
  const auto inUse = [&](int index) {
    return panel->Model().SelectedIndex() == index &&
           Keyboard()->GetProfileName() == panel->Model().Entries()[static_cast<size_t>(index)].id;
  };
  Activate(service, QStringLiteral("QvGame"), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return inUse(1); }, 2000));
  // The program, from the process id, matches as well as the class.
  const std::string program =
      QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
  ASSERT_TRUE(follow->SetRules(Keyboard(), AppRules{{{program, "profile1"}}, "profile2"}));
  Activate(service, QStringLiteral("SomeWindow"), static_cast<int>(::getpid()));
  EXPECT_TRUE(QTest::qWaitFor([&] { return inUse(0); }, 2000));

  // Going away unloads the script, so that KWin does not call a program that is gone.
  const int unloads = scripting_.unloads;
  follow.reset();
  EXPECT_TRUE(QTest::qWaitFor([&] { return scripting_.unloads > unloads; }, 2000));
}

}  // namespace
}  // namespace qv::ui

#include "kwin_focus_test.moc"
