// A user's profile journeys through the real window on the simulated keyboard: each profile
// operation as a user makes it (the panel's buttons, the drop-down list, the name field, the
// question and the file dialogs), then the program ended and started again with the keyboard
// built anew from its state file, as in the simulate mode. Each journey is checked before and
// after the restart on the screen, in "ProfileList.ini" and the profile files, on the keyboard,
// and as qv5307ctl sees it. The lighting journey shows that the keyboard, and with it the
// profile, keeps the user's lighting across a restart.
#include <gtest/gtest.h>

#include <json/json.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <functional>
#include <set>

#include <QSlider>

#include "app/control_service.h"
#include "app/profile_flows.h"
#include "devices/mouse_device.h"
#include "keys/ui/key_set_control.h"
#include "lighting/audio_lighting.h"
#include "main_wnd_fixture.h"
#include "profiles/data_folders.h"
#include "profiles/json_file_store.h"
#include "profiles/ui/device_profile.h"
#include "sim/sim_keyboard.h"
#include "sim/sim_mouse.h"
#include "ui/msg_wnd.h"
#include "ui/passing_note.h"

namespace qv::ui {
namespace {

constexpr int kWaitMs = 5000;
constexpr size_t kModeByte = 1;
constexpr size_t kRedByte = 6;
// The keyboard's own light mode from the factory (the wave), and the one a new profile gets
// from the factory default profile (the spectrum): the device's record tells them apart.
constexpr int kFactoryMode = 1;
constexpr int kDefaultProfileMode = 4;

class JourneyProfilesBase : public SimulatedWindowFixture {
 public:
  // The journeys' steps reach these as a user's hands would.
  using MainWndFixture::home_;
  using MainWndFixture::Keyboard;
  using MainWndFixture::window_;

  void SetUp() override {
    SimulatedWindowFixture::SetUp();
    ASSERT_TRUE(CResourceManager::LoadLanguage(QStringLiteral("lan_en.xml")));
    SetMessageHandlerForTest([this](const MessageRequest& request) {
      messages_ << request.text;
      return answer_;
    });
    statePath_ = home_.filePath(QStringLiteral("state/keyboard.json")).toStdString();
    ASSERT_TRUE(QDir().mkpath(home_.filePath(QStringLiteral("state"))));
    ASSERT_TRUE(QDir().mkpath(home_.filePath(QStringLiteral("files"))));
  }
  void TearDown() override {
    window_.reset();
    SetMessageHandlerForTest(nullptr);
    SimulatedWindowFixture::TearDown();
  }

  // The program started with the keyboard on its cable, made from its state file as the
  // simulate mode makes it; true once the keyboard is read and shown.
  bool StartProgram() {
    firmware_ = std::make_shared<sim::KeyboardFirmware>();
    firmware_->KeepStateIn(statePath_);
    cable_ = std::make_shared<sim::SimKeyboard>(firmware_, sim::kKeyboardProductId);
    backend_.Plug(cable_);
    CMainWnd::Options options = UsualOptions();
    options.openFile = [this](QWidget*, const QString&) { return openPath_; };
    options.saveFile = [this](QWidget*, const QString&) { return savePath_; };
    CMainWnd& w = Start(std::move(options));
    if (!QTest::qWaitFor([&] { return Keyboard() && w.CurrentDevice() == Keyboard(); }, kWaitMs) ||
        !QTest::qWaitFor([&] { return Keyboard()->GetConnectedKeyPositions() != 0; }, kWaitMs)) {
      return false;
    }
    QTest::qWait(150);  // the settings read that follows the connection read
    page_ = window_->BlockOf(Keyboard())->page.data();
    panel_ = FindControlAs<CDeviceProfileUI>(page_, QStringLiteral("DeviceProfileItem"));
    combo_ = FindControlAs<QComboBox>(panel_, QStringLiteral("device_profile_combo"));
    nameEdit_ = FindControlAs<QLineEdit>(panel_, QStringLiteral("device_profile_name_edit"));
    return panel_ && combo_ && nameEdit_;
  }
  // Ends the program; the keyboard goes too and comes back from its state file.
  bool RestartProgram() {
    window_.reset();
    QCoreApplication::processEvents();
    backend_.Unplug(cable_);
    cable_.reset();
    firmware_.reset();
    return StartProgram();
  }

  void Click(const char* name) {
    auto* button = FindControlAs<QPushButton>(panel_, QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isEnabled()) << name;
    button->click();
  }
  // Picks entry `index` in the drop-down list and waits for the keyboard to take it.
  void Pick(int index) {
    combo_->setCurrentIndex(index);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->Profiles()->SelectPending(); }, kWaitMs));
  }
  void TypeName(const QString& name) {
    nameEdit_->clear();
    QTest::keyClicks(nameEdit_, name);
  }

  QString Folder() const { return home_.filePath(QStringLiteral("data/QV5307/keyboard/")); }
  Json::Value ReadJson(const QString& path) const {
    return JsonFileStore().ReadJsonFile(path.toStdString());
  }

  // What the user sees, what is stored, what the keyboard holds and what qv5307ctl lists all
  // name the same profiles, and the same one as selected.
  void ExpectEverywhere(const QStringList& names, int shown) {
    // The screen.
    EXPECT_EQ(panel_->ItemTexts(), names);
    EXPECT_EQ(combo_->currentIndex(), shown);
    EXPECT_EQ(nameEdit_->text(), names.value(shown)) << "the name field names the profile shown";
    // The list file and the profile files, and no file of a profile that is gone.
    const Json::Value list = ReadJson(Folder() + QStringLiteral("ProfileList.ini"));
    EXPECT_EQ(list["profileselect"].asInt(), shown);
    ASSERT_EQ(list["profilelist"].size(), static_cast<Json::ArrayIndex>(names.size()));
    std::set<QString> files;
    for (Json::ArrayIndex i = 0; i < list["profilelist"].size(); ++i) {
      const Json::Value& entry = list["profilelist"][i];
      EXPECT_EQ(QString::fromStdString(entry["profilename"].asString()), names[int(i)]);
      const QString id = QString::fromStdString(entry["profileUUID"].asString());
      const Json::Value profile = ReadJson(Folder() + id + QStringLiteral(".Json"));
      EXPECT_EQ(QString::fromStdString(profile["profilename"].asString()), names[int(i)]);
      EXPECT_EQ(QString::fromStdString(profile["profileUUID"].asString()), id);
      files.insert(id + QStringLiteral(".Json"));
    }
    const QStringList onDisk = QDir(Folder()).entryList({QStringLiteral("*.Json")}, QDir::Files);
    EXPECT_EQ(std::set<QString>(onDisk.begin(), onDisk.end()), files);
    // The keyboard: the shown profile loaded, and its lighting in the device's record.
    const std::string id = list["profilelist"][shown]["profileUUID"].asString();
    EXPECT_EQ(Keyboard()->GetProfileName(), id);
    const Json::Value light = ReadJson(Folder() + QString::fromStdString(id) +
                                       QStringLiteral(".Json"))["Device"][0]["LightInfo"];
    EXPECT_EQ(firmware_->Tables().ActiveRecord()[kModeByte], light["SelectItem"].asInt());
    // qv5307ctl's view.
    ControlService service(*window_);
    QStringList listed;
    int selected = -1;
    EXPECT_FALSE(service.ListProfiles(QStringLiteral("keyboard"), &listed, &selected).IsError());
    EXPECT_EQ(listed, names);
    EXPECT_EQ(selected, shown);
  }

  std::string statePath_;
  std::shared_ptr<sim::KeyboardFirmware> firmware_;
  std::shared_ptr<sim::SimKeyboard> cable_;
  QWidget* page_ = nullptr;
  CDeviceProfileUI* panel_ = nullptr;
  QComboBox* combo_ = nullptr;
  QLineEdit* nameEdit_ = nullptr;
  QString openPath_;
  QString savePath_;
  QStringList messages_;  // the text of every message box, in order
  int answer_ = 1;        // how the user closes a message box: 1 yes, 0 no
};

struct ProfileJourney {
  const char* name;
  std::function<void(JourneyProfilesBase&)> steps;
  QStringList names;      // the profiles at the end, in order
  int shown = 0;          // the one shown and on the keyboard
  QStringList messages;   // the message boxes shown on the way
  int keyboardMode = -1;  // the keyboard's light mode at the end (-1: not checked apart)
};

class ProfileOperations : public JourneyProfilesBase,
                          public testing::WithParamInterface<ProfileJourney> {};

TEST_P(ProfileOperations, TheScreenTheFilesTheKeyboardAndCtlAgreeBeforeAndAfterARestart) {
  const ProfileJourney& journey = GetParam();
  ASSERT_TRUE(StartProgram());
  Click("profile_fun_spread_btn");
  ASSERT_NO_FATAL_FAILURE(journey.steps(*this));
  EXPECT_EQ(messages_, journey.messages);
  {
    SCOPED_TRACE("before the restart");
    ExpectEverywhere(journey.names, journey.shown);
  }
  if (journey.keyboardMode >= 0) {
    EXPECT_EQ(firmware_->Tables().ActiveRecord()[kModeByte], journey.keyboardMode);
  }
  ASSERT_TRUE(RestartProgram());
  SCOPED_TRACE("after the restart");
  ExpectEverywhere(journey.names, journey.shown);
  if (journey.keyboardMode >= 0) {
    EXPECT_EQ(firmware_->Tables().ActiveRecord()[kModeByte], journey.keyboardMode);
  }
}

const QString kProfile1 = QStringLiteral("profile1");
const QString kProfile2 = QStringLiteral("profile2");
const QString kAsk = QStringLiteral("profile_delete_ask_text");

const ProfileJourney kJourneys[] = {
    // A new profile is added and nothing else: the keyboard and the next start stay on the
    // profile shown.
    ProfileJourney{"New",
                   [](JourneyProfilesBase& user) { user.Click("device_add_btn"); },
                   {kProfile1, kProfile2},
                   0,
                   {},
                   kFactoryMode},
    ProfileJourney{"NewThenSelect",
                   [](JourneyProfilesBase& user) {
                     user.Click("device_add_btn");
                     user.Click("device_add_btn");
                     user.Pick(2);
                   },
                   {kProfile1, kProfile2, QStringLiteral("profile3")},
                   2,
                   {},
                   kDefaultProfileMode},
    ProfileJourney{"Copy",
                   [](JourneyProfilesBase& user) {
                     user.Click("device_copy_btn");
                     const Json::Value list =
                         user.ReadJson(user.Folder() + QStringLiteral("ProfileList.ini"));
                     const auto file = [&](int i) {
                       return user.ReadJson(user.Folder() +
                                            QString::fromStdString(
                                                list["profilelist"][i]["profileUUID"].asString()) +
                                            QStringLiteral(".Json"))["Device"];
                     };
                     EXPECT_EQ(file(1), file(0)) << "the copy holds the source's settings";
                   },
                   {kProfile1, QStringLiteral("profile1 copy")},
                   0,
                   {},
                   kFactoryMode},
    ProfileJourney{"Rename",
                   [](JourneyProfilesBase& user) {
                     user.TypeName(QStringLiteral("Work"));
                     user.Click("device_profile_edit_save_btn");
                   },
                   {QStringLiteral("Work")},
                   0,
                   {}},
    // A name typed while another profile's selection is in its pause goes to that profile.
    ProfileJourney{"PickAndRenameAtOnce",
                   [](JourneyProfilesBase& user) {
                     user.Click("device_add_btn");
                     user.combo_->setCurrentIndex(1);
                     user.TypeName(QStringLiteral("Night"));
                     user.Click("device_profile_edit_save_btn");
                   },
                   {kProfile1, QStringLiteral("Night")},
                   1,
                   {},
                   kDefaultProfileMode},
    // Delete asks; "no" keeps everything.
    ProfileJourney{"DeleteRefused",
                   [](JourneyProfilesBase& user) {
                     user.Click("device_add_btn");
                     user.Pick(1);
                     user.answer_ = 0;
                     user.Click("device_sub_btn");
                   },
                   {kProfile1, kProfile2},
                   1,
                   {kAsk},
                   kDefaultProfileMode},
    // Delete asks, removes the profile shown and loads the one before it; the name field
    // then names that one, so that a rename renames the profile shown.
    ProfileJourney{"DeleteThenRename",
                   [](JourneyProfilesBase& user) {
                     user.Click("device_add_btn");
                     user.Click("device_add_btn");
                     user.Pick(2);
                     user.Click("device_sub_btn");
                     EXPECT_EQ(user.nameEdit_->text(), kProfile2);
                     user.Click("device_profile_edit_save_btn");
                     user.TypeName(QStringLiteral("Kept"));
                     user.Click("device_profile_edit_save_btn");
                   },
                   {kProfile1, QStringLiteral("Kept")},
                   1,
                   {kAsk},
                   kDefaultProfileMode},
    // Picked and deleted within the selection's pause: the profile shown goes, not the one
    // loaded before.
    ProfileJourney{"PickAndDeleteAtOnce",
                   [](JourneyProfilesBase& user) {
                     user.Click("device_add_btn");
                     user.combo_->setCurrentIndex(1);
                     ASSERT_TRUE(user.window_->Profiles()->SelectPending());
                     user.Click("device_sub_btn");
                   },
                   {kProfile1},
                   0,
                   {kAsk},
                   kFactoryMode},
    // Only one profile: nothing to delete, and the button says so.
    ProfileJourney{"DeleteTheLastOne",
                   [](JourneyProfilesBase& user) {
                     auto* remove =
                         FindControlAs<QPushButton>(user.panel_, QStringLiteral("device_sub_btn"));
                     EXPECT_FALSE(remove->isEnabled());
                     EXPECT_EQ(remove->toolTip(),
                               CResourceManager::Text(QStringLiteral("profile_delete_last_tip")));
                   },
                   {kProfile1},
                   0,
                   {},
                   kFactoryMode},
    // Export, then the same file imported three times, then a file that is no profile.
    ProfileJourney{
        "ExportAndImport",
        [](JourneyProfilesBase& user) {
          user.savePath_ = user.home_.filePath(QStringLiteral("files/pad.json"));
          user.Click("device_export_btn");
          const Json::Value exported = user.ReadJson(user.savePath_);
          EXPECT_EQ(exported["profilename"].asString(), "profile1");
          EXPECT_EQ(
              exported["Device"],
              user.ReadJson(QString::fromStdString(user.Keyboard()->GetProfilePath()))["Device"]);
          user.openPath_ = user.savePath_;
          for (int i = 0; i < 3; ++i) user.Click("device_import_btn");
          user.openPath_ = user.home_.filePath(QStringLiteral("files/notes.json"));
          QFile bad(user.openPath_);
          ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
          bad.write("{\"notes\": [1, 2]}");
          bad.close();
          user.Click("device_import_btn");
        },
        {kProfile1, QStringLiteral("pad"), QStringLiteral("pad(1)"), QStringLiteral("pad(2)")},
        0,
        {QStringLiteral("profile_import_bad_text")},
        kFactoryMode},
    // Fifty profiles: New, Copy and Import say why nothing happens.
    ProfileJourney{"FiftyProfiles",
                   [](JourneyProfilesBase& user) {
                     for (int i = 1; i < ProfileList::kMaxProfiles; ++i) {
                       user.Click("device_add_btn");
                     }
                     user.openPath_ = QStringLiteral("/nonexistent/never-asked.json");
                     user.Click("device_add_btn");
                     user.Click("device_copy_btn");
                     user.Click("device_import_btn");
                   },
                   [] {
                     QStringList names;
                     for (int i = 1; i <= ProfileList::kMaxProfiles; ++i) {
                       names << QStringLiteral("profile%1").arg(i);
                     }
                     return names;
                   }(),
                   0,
                   {QStringLiteral("profile_limit_text"), QStringLiteral("profile_limit_text"),
                    QStringLiteral("profile_limit_text")},
                   kFactoryMode}};

std::string JourneyName(const testing::TestParamInfo<ProfileJourney>& journey) {
  return journey.param.name;
}

INSTANTIATE_TEST_SUITE_P(JourneyProfiles, ProfileOperations, testing::ValuesIn(kJourneys),
                         JourneyName);

using JourneyProfiles = JourneyProfilesBase;

// Where an export may write. `host` holds the files a journey makes outside the data folder.
QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
void PutFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  file.write(bytes);
}
// A sticky folder every user may write to, as /tmp is.
QString SharedFolder(const QTemporaryDir& home) {
  const QString folder = home.filePath(QStringLiteral("shared"));
  QDir().mkpath(folder);
  ::chmod(folder.toUtf8().constData(), 01777);
  return folder + QLatin1Char('/');
}
QString TextOf(const char* textId, const QString& path) {
  return CResourceManager::Text(QString::fromLatin1(textId)).arg(ShortPath(path));
}

// Export over a file that exists asks first, about the name that is written (the save dialog
// may have added ".json" to the name typed): "no" leaves the file, "yes" replaces it. The user's
// own link, also in a shared folder, is written through to the file it names.
TEST_F(JourneyProfiles, ExportOverAnExistingFileAsksFirst) {
  ASSERT_TRUE(StartProgram());
  Click("profile_fun_spread_btn");
  const QString file = home_.filePath(QStringLiteral("files/pad.json"));
  PutFile(file, "old");
  savePath_ = file;
  const QString ask = TextOf("file_replace_ask_text", file);
  answer_ = 0;
  Click("device_export_btn");
  EXPECT_EQ(messages_, QStringList{ask});
  EXPECT_EQ(FileBytes(file), "old");
  EXPECT_TRUE(PassingNoteText(window_.get()).isEmpty()) << "nothing was exported";

  answer_ = 1;
  Click("device_export_btn");
  EXPECT_EQ(messages_, (QStringList{ask, ask}));
  EXPECT_EQ(ReadJson(file)["profilename"].asString(), "profile1");
  EXPECT_EQ(PassingNoteText(window_.get()), TextOf("file_exported_text", file));

  // Through the user's own link in a shared folder: asked about, then written to the file.
  TypeName(QStringLiteral("Work"));
  Click("device_profile_edit_save_btn");
  const QString link = SharedFolder(home_) + QStringLiteral("mine.json");
  ASSERT_TRUE(QFile::link(file, link));
  savePath_ = link;
  messages_.clear();
  Click("device_export_btn");
  EXPECT_EQ(messages_, QStringList{TextOf("file_replace_ask_text", link)});
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(ReadJson(file)["profilename"].asString(), "Work");

  ASSERT_TRUE(RestartProgram());
  ExpectEverywhere({QStringLiteral("Work")}, 0);
  EXPECT_EQ(ReadJson(file)["profilename"].asString(), "Work");
  EXPECT_TRUE(QFileInfo(link).isSymLink());
}

// An export never replaces what is not an ordinary file: a FIFO, a folder, a device. The user is
// told why, and nothing changes, now or at the next start.
TEST_F(JourneyProfiles, ExportIsRefusedWhereThereIsNoOrdinaryFile) {
  ASSERT_TRUE(StartProgram());
  Click("profile_fun_spread_btn");
  const QString fifo = home_.filePath(QStringLiteral("files/pipe.json"));
  ASSERT_EQ(::mkfifo(fifo.toUtf8().constData(), 0600), 0);
  const QString folder = home_.filePath(QStringLiteral("files/folder.json"));
  ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inside")));
  const QString targets[] = {fifo, folder, QStringLiteral("/dev/null")};
  struct stat before[3]{};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(::stat(targets[i].toUtf8().constData(), &before[i]), 0);
  }
  const auto expectUnchanged = [&] {
    for (int i = 0; i < 3; ++i) {
      struct stat now {};
      ASSERT_EQ(::stat(targets[i].toUtf8().constData(), &now), 0);
      EXPECT_EQ(now.st_ino, before[i].st_ino) << targets[i].toStdString();
      EXPECT_EQ(now.st_mode, before[i].st_mode) << targets[i].toStdString();
      EXPECT_EQ(now.st_rdev, before[i].st_rdev) << targets[i].toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/inside")));
  };
  QStringList told;
  for (const QString& target : targets) {
    savePath_ = target;
    Click("device_export_btn");
    told << TextOf("file_not_regular_text", target);
    EXPECT_TRUE(PassingNoteText(window_.get()).isEmpty()) << target.toStdString();
  }
  EXPECT_EQ(messages_, told);
  expectUnchanged();
  ASSERT_TRUE(RestartProgram());
  ExpectEverywhere({kProfile1}, 0);
  expectUnchanged();
}

// Another user's link in a shared folder (planted in /tmp under the name the user exports to)
// is not followed: the file it names stays as it was, and the user is told why.
TEST_F(JourneyProfiles, ExportThroughAnotherUsersLinkIsRefused) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to give the planted link another owner (lchown to 65534)";
  }
  ASSERT_TRUE(StartProgram());
  Click("profile_fun_spread_btn");
  const QString victim = home_.filePath(QStringLiteral("secret.json"));
  PutFile(victim, "private");
  const QString link = SharedFolder(home_) + QStringLiteral("pad.json");
  ASSERT_TRUE(QFile::link(victim, link));
  ASSERT_EQ(::lchown(link.toUtf8().constData(), 65534, static_cast<gid_t>(-1)), 0);
  savePath_ = link;
  Click("device_export_btn");
  EXPECT_EQ(messages_, QStringList{TextOf("file_not_ours_text", link)});
  EXPECT_EQ(FileBytes(victim), "private");
  EXPECT_TRUE(PassingNoteText(window_.get()).isEmpty());
  ASSERT_TRUE(RestartProgram());
  ExpectEverywhere({kProfile1}, 0);
  EXPECT_EQ(FileBytes(victim), "private");
  EXPECT_TRUE(QFileInfo(link).isSymLink());
}

// The keyboard keeps the user's lighting when the program ends, as hardware does, and the
// profile, which the start fills from what the keyboard reports, keeps it with it.
TEST_F(JourneyProfiles, SteadyGreenSurvivesARestart) {
  ASSERT_TRUE(StartProgram());
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  auto* effects = FindControlAs<QComboBox>(page_, QStringLiteral("light_combo_modeSelect"));
  ASSERT_NE(effects, nullptr);
  const int steady = effects->findData(QStringLiteral("light_effect_steady_text"), kItemTextIdRole);
  ASSERT_GE(steady, 0);
  effects->setCurrentIndex(steady);
  QCoreApplication::processEvents();
  for (const auto& [edit, value] : {std::pair{"deng_edit_R", "0"}, std::pair{"deng_edit_G", "255"},
                                    std::pair{"deng_edit_B", "0"}}) {
    auto* field = FindControlAs<QLineEdit>(page_, QString::fromLatin1(edit));
    ASSERT_NE(field, nullptr) << edit;
    field->setFocus();
    field->setText(QString::fromLatin1(value));
    effects->setFocus();  // leaving the field applies it
    QCoreApplication::processEvents();
  }
  const int mode = effects->currentIndex();

  const auto expectGreen = [&] {
    const std::vector<uint8_t> record = firmware_->Tables().ActiveRecord();
    ASSERT_EQ(record.size(), sim::kSettingsRecordSize);
    EXPECT_EQ(record[kModeByte], mode);
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + kRedByte, record.begin() + kRedByte + 3),
              (std::vector<uint8_t>{0, 255, 0}));
    const Json::Value light =
        ReadJson(QString::fromStdString(Keyboard()->GetProfilePath()))["Device"][0]["LightInfo"];
    EXPECT_EQ(light["SelectItem"].asInt(), mode);
    EXPECT_EQ(light["Red"].asInt(), 0);
    EXPECT_EQ(light["Green"].asInt(), 255);
    EXPECT_EQ(light["Blue"].asInt(), 0);
    auto* shown = FindControlAs<QComboBox>(page_, QStringLiteral("light_combo_modeSelect"));
    EXPECT_EQ(shown->currentIndex(), mode);
    EXPECT_EQ(FindControlAs<QLineEdit>(page_, QStringLiteral("deng_edit_G"))->text(),
              QStringLiteral("255"));
  };
  {
    SCOPED_TRACE("before the restart");
    expectGreen();
  }
  ASSERT_TRUE(RestartProgram());
  SCOPED_TRACE("after the restart");
  expectGreen();
  EXPECT_TRUE(messages_.isEmpty());
}

// A reset as a user makes it, with the mouse beside the keyboard and a key change pending on
// each page: the keyboard's profile, key map and key editor come back to the factory's, and the
// music effect's styles to their factory copy; the mouse's page keeps its own pending change.
// After a restart the keyboard and the files still hold the reset.
TEST_F(JourneyProfiles, AResetComesBackOnTheKeyboardsOwnPageAndStays) {
  const std::string stylesPath = UserDataRoot() + kAudioStyleFileName;
  const Json::Value factoryStyles =
      JsonFileStore().ReadJsonFile(DefaultDataFolder() + kAudioStyleFileName);
  ASSERT_TRUE(factoryStyles.isMember("Device"));
  Json::Value mine = factoryStyles;
  mine["Device"]["AudioLightInfo"]["nStyleName1"] = "Mine";
  mine["Device"]["AudioLightInfo"]["nStyleR0"] = 1;
  ASSERT_EQ(JsonFileStore().WriteJsonFile(stylesPath, mine), 0);
  ASSERT_TRUE(StartProgram());
  ASSERT_EQ(window_->AudioStyles().styles[0].name, "Mine");

  auto mouseFirmware = std::make_shared<sim::MouseFirmware>();
  auto mouseCable = std::make_shared<sim::SimMouse>(mouseFirmware, sim::kMouseProductId);
  backend_.Plug(mouseCable);
  CKestravaMouseDevice* mouse = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        mouse = DeviceOfClass<CKestravaMouseDevice>();
        return mouse && mouse->GetConnectedKeyPositions() != 0 && window_->IsEntryVisible(mouse);
      },
      kWaitMs));
  const auto show = [&](CKestravaUSBDevice* device) {
    if (window_->CurrentDevice() != device) {
      FindControlAs<QAbstractButton>(window_->BlockOf(device)->entry.data(),
                                     QStringLiteral("device_select"))
          ->click();
    }
    return QTest::qWaitFor([&] { return window_->CurrentDevice() == device; }, kWaitMs);
  };
  const auto keysOf = [&](CKestravaUSBDevice* device) {
    return FindControlAs<CKeySetControlUI>(window_->BlockOf(device)->page.data(),
                                           QStringLiteral("KeySetControlItem"));
  };
  const auto enabledButtons = [](CKeySetControlUI* keys) {
    int n = 0;
    for (const char* name : {"key_butt_keysave", "key_butt_keycancel", "key_butt_prosave"}) {
      n += FindControl(keys, QString::fromLatin1(name))->isEnabled() ? 1 : 0;
    }
    return n;
  };

  // The mouse's right button made a left click, not downloaded.
  ASSERT_TRUE(show(mouse));
  mouse->ShowFunctionPage(2);
  CKeySetControlUI* mouseKeys = keysOf(mouse);
  FindControlAs<QAbstractButton>(window_->BlockOf(mouse)->page.data(), QStringLiteral("key_1"))
      ->click();
  FindControlAs<QComboBox>(mouseKeys, QStringLiteral("keyset_function_combo"))
      ->setCurrentIndex(mouseKeys->CategoryItem(1));
  FindControlAs<QComboBox>(mouseKeys, QStringLiteral("keyset_mousekey_combo"))->setCurrentIndex(0);
  ASSERT_TRUE(mouseKeys->Pending());

  // Esc made "Mute" on the keyboard and downloaded, then another key changed and left pending.
  ASSERT_TRUE(show(Keyboard()));
  CKeySetControlUI* keys = keysOf(Keyboard());
  const size_t esc = *firmware_->Tables().PositionOfLogicalKey(0);
  const auto escOnKeyboard = [&] {
    const std::vector<uint8_t> map = firmware_->Tables().keyMap;
    return std::vector<uint8_t>(map.begin() + 3 * esc, map.begin() + 3 * esc + 3);
  };
  const std::vector<uint8_t> escFactory = escOnKeyboard();
  auto* categories = FindControlAs<QComboBox>(keys, QStringLiteral("keyset_function_combo"));
  FindControlAs<QAbstractButton>(page_, QStringLiteral("key_0"))->click();
  categories->setCurrentIndex(keys->CategoryItem(7));
  FindControlAs<QComboBox>(keys, QStringLiteral("keyset_media_combo"))->setCurrentIndex(7);
  FindControlAs<QAbstractButton>(keys, QStringLiteral("key_butt_prosave"))->click();
  ASSERT_EQ(escOnKeyboard()[0], 0x30);
  categories->setCurrentIndex(keys->CategoryItem(1));
  FindControlAs<QComboBox>(keys, QStringLiteral("keyset_mousekey_combo"))->setCurrentIndex(2);
  ASSERT_TRUE(keys->Pending());
  ASSERT_EQ(enabledButtons(keys), 3);

  Click("profile_fun_spread_btn");
  Click("device_reset_btn");
  EXPECT_EQ(messages_, QStringList{QStringLiteral("message_text_22")});
  // The keyboard's editor is hidden with its buttons disabled; the mouse's change still waits.
  EXPECT_FALSE(IsVisible(FindControl(keys, QStringLiteral("keyset_layout"))));
  EXPECT_FALSE(keys->Pending());
  EXPECT_EQ(enabledButtons(keys), 0);
  EXPECT_TRUE(mouseKeys->Pending());
  EXPECT_EQ(enabledButtons(mouseKeys), 3);
  EXPECT_EQ(mouse->AssignmentOf(1).Code(), 0x100100u);

  const auto expectReset = [&] {
    EXPECT_EQ(escOnKeyboard(), escFactory);
    const Json::Value profile = ReadJson(QString::fromStdString(Keyboard()->GetProfilePath()));
    EXPECT_EQ(profile["profilename"].asString(), "profile1");
    EXPECT_EQ(Keyboard()->AssignmentOf(0).Code(), Keyboard()->AssignmentOf(0).DefaultCode());
    EXPECT_EQ(JsonFileStore().ReadJsonFile(stylesPath), factoryStyles);
    EXPECT_EQ(window_->AudioStyles(), ReadAudioStyleSet(factoryStyles["Device"]));
    ExpectEverywhere({kProfile1}, 0);
  };
  {
    SCOPED_TRACE("before the restart");
    expectReset();
  }
  backend_.Unplug(mouseCable);
  ASSERT_TRUE(RestartProgram());
  SCOPED_TRACE("after the restart");
  expectReset();
  EXPECT_EQ(messages_, QStringList{QStringLiteral("message_text_22")});
}

// A long name, given and then seen at the next start: the drop-down list keeps its width (the
// name is cut there) and the header its place; the whole name is in the list's tips.
TEST_F(JourneyProfiles, ALongNameKeepsTheHeaderInPlace) {
  ASSERT_TRUE(StartProgram());
  const auto header = [&] {
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    return std::pair{combo_->width(),
                     FindControl(panel_, QStringLiteral("system_Op_tab"))->geometry()};
  };
  const auto before = header();
  Click("profile_fun_spread_btn");
  const QString name = QStringLiteral("Competitive shooter: low DPI, lights off");  // 40, the most
  TypeName(name);
  Click("device_profile_edit_save_btn");
  ASSERT_TRUE(RestartProgram());
  ASSERT_EQ(combo_->currentText(), name);
  EXPECT_EQ(header(), before);
  EXPECT_EQ(combo_->itemData(0, Qt::ToolTipRole).toString(), name);
  QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), combo_->mapToGlobal(QPoint(5, 5)));
  QCoreApplication::sendEvent(combo_, &hover);
  EXPECT_TRUE(QToolTip::text().startsWith(name + QLatin1Char('\n')))
      << QToolTip::text().toStdString();
}

// The mouse: a DPI set on its page, then a new profile; the next start comes up on the profile
// the user set, on the screen and on the mouse, not on the new one.
TEST_F(JourneyProfiles, TheMouseKeepsItsDpiWhenANewProfileIsAdded) {
  const std::string state = home_.filePath(QStringLiteral("state/mouse.json")).toStdString();
  std::shared_ptr<sim::MouseFirmware> firmware;
  std::shared_ptr<sim::SimMouse> cable;
  CKestravaMouseDevice* mouse = nullptr;
  QWidget* page = nullptr;
  const auto start = [&] {
    firmware = std::make_shared<sim::MouseFirmware>();
    firmware->KeepStateIn(state);
    cable = std::make_shared<sim::SimMouse>(firmware, sim::kMouseProductId);
    backend_.Plug(cable);
    CMainWnd& w = Start();
    mouse = DeviceOfClass<CKestravaMouseDevice>();
    ASSERT_NE(mouse, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.CurrentDevice() == mouse; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return mouse->GetConnectedKeyPositions() != 0; }, kWaitMs));
    page = window_->BlockOf(mouse)->page.data();
    FindControlAs<QPushButton>(page, QStringLiteral("system_Op_tab"))->click();
  };
  // Stage 2's DPI as slider position, in the record on the mouse.
  const auto mouseStage2 = [&] {
    const std::vector<uint8_t> r = firmware->Tables().ActiveRecord();
    return r[14 + 9 * 2 + 2] | (r[14 + 9 * 2 + 3] << 8);
  };
  const auto expectDpi = [&](int position) {
    EXPECT_EQ(FindControlAs<QSlider>(page, QStringLiteral("DPI_slider_2"))->value(), position);
    EXPECT_EQ(mouseStage2(), position);
    const Json::Value profile = ReadJson(QString::fromStdString(mouse->GetProfilePath()));
    EXPECT_EQ(profile["profilename"].asString(), "profile1");
    EXPECT_EQ(profile["Device"][0]["DPIStages"]["StageDPIs"][2]["StageDPIX"].asInt(), position);
    const Json::Value list =
        ReadJson(home_.filePath(QStringLiteral("data/QV5307/mouse/ProfileList.ini")));
    EXPECT_EQ(list["profileselect"].asInt(), 0);
    EXPECT_EQ(list["profilelist"].size(), 2u);
  };
  ASSERT_NO_FATAL_FAILURE(start());
  auto* slider = FindControlAs<QSlider>(page, QStringLiteral("DPI_slider_2"));
  ASSERT_NE(slider, nullptr);
  ASSERT_NE(mouseStage2(), 10);
  slider->setValue(10);
  FindControlAs<QPushButton>(page, QStringLiteral("profile_fun_spread_btn"))->click();
  FindControlAs<QPushButton>(page, QStringLiteral("device_add_btn"))->click();
  {
    SCOPED_TRACE("before the restart");
    expectDpi(10);
  }
  window_.reset();
  QCoreApplication::processEvents();
  backend_.Unplug(cable);
  ASSERT_NO_FATAL_FAILURE(start());
  SCOPED_TRACE("after the restart");
  expectDpi(10);
}

}  // namespace
}  // namespace qv::ui
