// The keyboard's macro panel end to end: the main window on the simulated keyboard with the
// scripted input source, recording through the hook, the step editing buttons and the action
// menu, the macro files on disk, delete with its questions and rebinding, import of hostile
// files, and the macro image that reaches the keyboard.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "devices/mouse_device.h"
#include "keys/ui/key_set_control.h"
#include "macros/macro_image.h"
#include "macros/ui/macro_control.h"
#include "main_wnd_fixture.h"
#include "platform/linux/evdev_input.h"
#include "sim/sim_keyboard.h"
#include "sim/sim_mouse.h"
#include "transport/hid_backend.h"
#include "ui/language.h"
#include "ui/msg_wnd.h"
#include "ui/passing_note.h"

namespace qv::ui {
namespace {

// Upper bound for each QTest::qWaitFor poll; qWaitFor returns as soon as its condition holds, so
// this only limits how long a failing test waits.
constexpr int kWaitMs = 5000;
// Scan codes fed to the scripted input source; the tests expect kScanA to be recorded as kUsageA
// and kScanB as kUsageB.
constexpr uint8_t kScanA = 0x1E;
constexpr uint8_t kScanB = 0x30;
constexpr uint8_t kUsageA = 0x04;
constexpr uint8_t kUsageB = 0x05;

// Adds to the main window fixture a simulated backend that is also the default HID backend, a
// message handler that records every question's text and answers with answer_, and a clock the
// panel reads instead of real time.
class MacroPanelTest : public MainWndFixture {
 protected:
  // The base SetUp runs first, so the private XDG folders and resources exist before the backend
  // and message handler are installed.
  void SetUp() override {
    MainWndFixture::SetUp();
    SetDefaultHidBackend(&backend_);
    // Each message box is answered at once with answer_, so a test sets the answer before the
    // click that asks.
    SetMessageHandlerForTest([this](const MessageRequest& request) {
      messages_ << request.text;
      return answer_;
    });
  }
  // The window is destroyed first, while the message handler and backend it was built with are
  // still installed; the base TearDown then restores the environment.
  void TearDown() override {
    window_.reset();
    SetMessageHandlerForTest(nullptr);
    SetDefaultHidBackend(nullptr);
    MainWndFixture::TearDown();
  }

  // The main window with the keyboard read and its macro page shown.
  CMacroControlUI* StartWithKeyboard(bool scripted = true) {
    CMainWnd::Options options;
    options.backend = &backend_;
    options.screenSize = [] { return QSize(1280, 800); };
    options.askFirmwareUpdate = [] { return true; };
    // Starting an external program does nothing here.
    options.startProgram = [](const QString&, const QStringList&, const QString&) {};
    options.scriptedInput = scripted;
    // The file dialogs are replaced: they return whatever openPath_ or savePath_ holds when the
    // import or export button is clicked, and an empty path until a test sets one.
    options.openFile = [this](QWidget*, const QString&) { return openPath_; };
    options.saveFile = [this](QWidget*, const QString&) { return savePath_; };
    CMainWnd& w = Open(std::move(options));
    // The keyboard is plugged only after the window is open; the waits below require it to become
    // the current device and then report nonzero connected key positions.
    backend_.Plug(std::make_shared<sim::SimKeyboard>(firmware_, sim::kKeyboardProductId));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.CurrentDevice() == Keyboard(); }, kWaitMs));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return Keyboard()->GetConnectedKeyPositions() != 0; }, kWaitMs));
    // A short extra wait lets the events still queued run before the page is read.
    QTest::qWait(100);
    page_ = w.BlockOf(Keyboard())->page.data();
    // Page 3 is the macro page; its panel is looked up by object name and may be null, which
    // callers assert on.
    Keyboard()->ShowFunctionPage(3);
    panel_ = FindControlAs<CMacroControlUI>(page_, QStringLiteral("MacroControlItem"));
    // With the injected clock, recorded delays come from now_, so the tests decide every gap
    // exactly.
    if (panel_) panel_->SetClock([this] { return now_; });
    return panel_;
  }
  // Fails when the button is missing, disabled or hidden within the panel, so a click can never
  // silently reach a control the user could not press.
  void Click(const char* name) {
    auto* button = FindControlAs<QAbstractButton>(panel_, QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isEnabled() && button->isVisibleTo(panel_)) << name;
    button->click();
  }
  ScriptedInputSource& Input() { return window_->ScriptedInput(); }
  // The delay of a step is the time until the next step: Type(kScanA, 120, 300) records the press
  // with delay 120 and the release with delay 300, because now_ advances between them.
  void Type(uint8_t scan, uint64_t holdMs, uint64_t afterMs) {
    Input().Key(scan, false, true);
    now_ += holdMs;
    Input().Key(scan, false, false);
    now_ += afterMs;
  }
  // A macro "macro_1" with these steps, selected.
  void MakeMacro(const std::vector<MacroEvent>& events) {
    // Adds a macro, checks that the new last entry is selected, and then writes its steps straight
    // into that macro's file on disk.
    Click("macro_btn_name_add");
    ASSERT_EQ(panel_->SelectedMacro(), static_cast<int>(panel_->Store().Entries().size()) - 1);
    const std::string path = panel_->Store().EventFilePath(panel_->SelectedMacro());
    JsonFileStore store;
    // WriteJsonFile returns 0 on success.
    ASSERT_EQ(store.WriteJsonFile(path, MacroFileDocument("macro_1", "x", events)), 0);
    Click("macro_btn_cancel");  // reload from the file
    ASSERT_EQ(panel_->Actions().Size(), events.size());
  }
  // Reads the selected macro's file from disk, so the tests compare what was saved, not the
  // panel's in-memory list.
  std::vector<MacroEvent> FileEvents() const {
    JsonFileStore store;
    return ReadMacroEvents(
               store.ReadJsonFile(panel_->Store().EventFilePath(panel_->SelectedMacro())))
        .events;
  }
  // The brace order is delay, type, down, usage.
  static MacroEvent Key(uint8_t usage, bool down, uint16_t delay) {
    return {delay, kMacroKey, down, usage};
  }
  void SelectStep(int row) {
    auto* list = FindControlAs<QListWidget>(panel_, QStringLiteral("macro_action_list"));
    // Sets the current row directly; the list is assumed to exist and to hold that row.
    list->setCurrentRow(row);
  }

  sim::SimBackend backend_;
  std::shared_ptr<sim::KeyboardFirmware> firmware_ = std::make_shared<sim::KeyboardFirmware>();
  QWidget* page_ = nullptr;
  CMacroControlUI* panel_ = nullptr;
  QStringList messages_;
  // The default answer 1 accepts every question; 0 declines.
  int answer_ = 1;
  // The clock starts at 1000 rather than 0.
  uint64_t now_ = 1000;
  QString openPath_;
  QString savePath_;
};

TEST_F(MacroPanelTest, RecordingLocksThePageAndStoresTheMeasuredGaps) {
  ASSERT_NE(StartWithKeyboard(), nullptr);
  Click("macro_btn_name_add");
  ASSERT_EQ(panel_->Store().Entries().size(), 1u);
  EXPECT_EQ(panel_->Store().Entries()[0].name, "macro_1");

  // Starting a recording swaps the start and stop buttons and locks the macro names, the delay
  // field, the key panel and the device selector until the recording stops.
  Click("macro_btn_starredio");
  ASSERT_TRUE(panel_->Recording());
  EXPECT_FALSE(IsVisible(FindControl(panel_, QStringLiteral("macro_btn_starredio"))));
  EXPECT_TRUE(IsVisible(FindControl(panel_, QStringLiteral("macro_btn_stopredio"))));
  EXPECT_TRUE(FindControl(panel_, QStringLiteral("macro_name_tab"))
                  ->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_FALSE(FindControl(panel_, QStringLiteral("macro_tab_macrodelay_edit"))->isEnabled());
  EXPECT_FALSE(FindControl(page_, QStringLiteral("KeySetControlItem"))->isEnabled());
  EXPECT_FALSE(window_->FindControl(QStringLiteral("device_select_layout"))->isEnabled());

  Type(kScanA, 120, 300);
  // The second press without a release is an auto-repeat and adds no step; the 70000 ms gap that
  // follows is stored as 65535, the largest delay a step keeps.
  Input().Key(kScanB, false, true);
  Input().Key(kScanB, false, true);  // auto-repeat
  now_ += 70000;
  Input().Key(kScanB, false, false);
  // The click that ends the recording lands on the stop button and is not recorded.
  const ScreenRect stop = panel_->StopButtonRect();
  ASSERT_GT(stop.width, 0);
  // The mouse press and release at the stop button's rectangle are fed to the input source; the
  // expected steps below hold no mouse events.
  Input().Mouse(kMsgLeftDown, stop.x + 2, stop.y + 2);
  Input().Mouse(kMsgLeftUp, stop.x + 2, stop.y + 2);
  Click("macro_btn_stopredio");
  EXPECT_FALSE(panel_->Recording());
  EXPECT_TRUE(FindControl(page_, QStringLiteral("KeySetControlItem"))->isEnabled());
  EXPECT_TRUE(window_->FindControl(QStringLiteral("device_select_layout"))->isEnabled());

  // The last step's delay is 0, because no step follows it.
  const std::vector<MacroEvent> expected = {Key(kUsageA, true, 120), Key(kUsageA, false, 300),
                                            Key(kUsageB, true, 65535), Key(kUsageB, false, 0)};
  EXPECT_EQ(panel_->Actions().Events(), expected);
  EXPECT_EQ(FileEvents(), expected);  // saved on stop
  // Rows show the keys' names and the delays.
  QWidget* row = panel_->RowWidget(2);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->objectName(), QStringLiteral("macro_action"));
  EXPECT_EQ(Text(row->findChild<QLineEdit*>(QStringLiteral("macro_delay"))),
            QStringLiteral("65535"));
  // The row's userdata holds the key's name.
  EXPECT_FALSE(row->property("userdata").toString().isEmpty());
  EXPECT_TRUE(messages_.isEmpty());
}

// Without readable input devices the window itself is recorded from: its keys become steps, its
// clicks do not reach its controls, and the stop button still ends the recording.
TEST_F(MacroPanelTest, TheWindowIsRecordedFromWhenTheInputDevicesCannotBeRead) {
  // With readable input devices the recording reads them rather than the window, so this path
  // cannot be exercised.
  if (EvdevInputSource::Probe() == EvdevInputSource::Availability::kAvailable) {
    GTEST_SKIP() << "the input devices are readable here: recording reads them";
  }
  // Without the scripted source, the panel takes its input from wherever the window can read it.
  ASSERT_NE(StartWithKeyboard(false), nullptr);
  Click("macro_btn_name_add");
  Click("macro_btn_starredio");
  ASSERT_TRUE(panel_->Recording());
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window_.get();
  for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    // The native scan code 30 + 8 is kScanA's value plus the offset of 8 that X11 keycodes add to
    // evdev codes, so the recording maps it to kUsageA.
    QKeyEvent event(type, Qt::Key_A, Qt::NoModifier, 30 + 8, 0, 0, QStringLiteral("a"));
    QApplication::sendEvent(target, &event);
  }
  auto* add = FindControlAs<QAbstractButton>(panel_, QStringLiteral("macro_btn_name_add"));
  // Had the click reached the add button, a second macro would exist; the count below stays at
  // one.
  QTest::mouseClick(add, Qt::LeftButton);  // swallowed, and recorded as a left click
  EXPECT_EQ(panel_->Store().Entries().size(), 1u);
  QTest::mouseClick(FindControlAs<QAbstractButton>(panel_, QStringLiteral("macro_btn_stopredio")),
                    Qt::LeftButton);
  EXPECT_FALSE(panel_->Recording());
  const std::vector<MacroEvent> file = FileEvents();
  // Four steps: the A press and release, then the swallowed left click as button 1 down and up;
  // the click on the stop button itself adds none.
  ASSERT_EQ(file.size(), 4u);
  EXPECT_EQ(file[0], Key(kUsageA, true, file[0].delay));
  EXPECT_EQ(file[1].type, kMacroKey);
  EXPECT_EQ(file[2], (MacroEvent{file[2].delay, kMacroMouseButton, true, 1}));
  EXPECT_EQ(file[3], (MacroEvent{0, kMacroMouseButton, false, 1}));
}

TEST_F(MacroPanelTest, AMacroOnAKeyReachesTheKeyboardAsItsImage) {
  ASSERT_NE(StartWithKeyboard(), nullptr);
  const std::vector<MacroEvent> events = {Key(kUsageA, true, 10), Key(kUsageA, false, 0)};
  MakeMacro(events);
  auto* keys = FindControlAs<CKeySetControlUI>(page_, QStringLiteral("KeySetControlItem"));
  ASSERT_NE(keys, nullptr);
  // Page 2 shows the keys; key_0 is the button of logical key 0, whose physical position p indexes
  // the firmware's key map.
  Keyboard()->ShowFunctionPage(2);
  const std::optional<uint8_t> p = firmware_->Tables().PositionOfLogicalKey(0);
  ASSERT_TRUE(p.has_value());
  FindControlAs<QAbstractButton>(page_, QStringLiteral("key_0"))->click();
  // Category item 9 of the function combo makes the macro combos available.
  FindControlAs<QComboBox>(keys, QStringLiteral("keyset_function_combo"))
      ->setCurrentIndex(keys->CategoryItem(9));
  auto* macros = FindControlAs<QComboBox>(keys, QStringLiteral("keyset_macro_combo"));
  // The macro combo lists the single macro just made, so index 0 is that macro.
  ASSERT_EQ(macros->count(), 1);  // the key panel follows the macro list
  macros->setCurrentIndex(0);
  FindControlAs<QComboBox>(keys, QStringLiteral("keyset_macro_over_combo"))->setCurrentIndex(0);
  ASSERT_EQ(keys->Key().kind, 0x70);
  FindControlAs<QAbstractButton>(keys, QStringLiteral("key_butt_prosave"))->click();
  EXPECT_FALSE(keys->Pending());
  // The key map holds three bytes per position: the kind byte 0x70 and, next, the macro's index 0.
  EXPECT_EQ(firmware_->Tables().keyMap[3 * *p], 0x70);
  EXPECT_EQ(firmware_->Tables().keyMap[3 * *p + 1], 0);
  // The firmware's macro table must begin with the image built from the single macro.
  const std::vector<uint8_t> image = BuildMacroImage({events});
  ASSERT_LE(image.size(), firmware_->Tables().macros.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), firmware_->Tables().macros.begin()));

  // Deleting it asks twice, gives the key back its own function and writes the keyboard again.
  Keyboard()->ShowFunctionPage(3);
  // With answer_ at 1, both questions are accepted: the macro is removed, the combo empties and
  // the key's kind byte becomes 0x20 on the keyboard.
  Click("macro_btn_name_sub");
  EXPECT_EQ(messages_,
            (QStringList{QStringLiteral("message_text_4"), QStringLiteral("message_text_2")}));
  EXPECT_TRUE(panel_->Store().Entries().empty());
  EXPECT_EQ(macros->count(), 0);
  EXPECT_EQ(firmware_->Tables().keyMap[3 * *p], 0x20);
  // With no macro left to select, the step editing area is disabled.
  EXPECT_FALSE(FindControl(panel_, QStringLiteral("macro_action_layout"))->isEnabled());
}

TEST_F(MacroPanelTest, DeleteStopsAtEitherQuestion) {
  ASSERT_NE(StartWithKeyboard(), nullptr);
  MakeMacro({Key(kUsageA, true, 0)});
  // Declining the first question ends the delete, so the second question is never asked and the
  // macro stays.
  answer_ = 0;
  Click("macro_btn_name_sub");
  EXPECT_EQ(panel_->Store().Entries().size(), 1u);
  EXPECT_EQ(messages_, QStringList{QStringLiteral("message_text_4")});
}

TEST_F(MacroPanelTest, StepButtonsAndTheActionMenuEditAndSaveAtOnce) {
  ASSERT_NE(StartWithKeyboard(), nullptr);
  MakeMacro({Key(kUsageA, true, 1), Key(kUsageA, false, 2), Key(kUsageB, true, 3),
             Key(kUsageB, false, 4), Key(kUsageA, true, 5)});

  // A click after row 2 of 5: press at 3, release at 4, both with the fixed delay.
  SelectStep(2);
  // OnMenuItem returns true when the item name is one the panel handles.
  ASSERT_TRUE(window_->Macros()->OnMenuItem(QStringLiteral("left_click")));
  std::vector<MacroEvent> file = FileEvents();
  ASSERT_EQ(file.size(), 7u);
  EXPECT_EQ(file[3], (MacroEvent{50, kMacroMouseButton, true, 1}));
  EXPECT_EQ(file[4], (MacroEvent{50, kMacroMouseButton, false, 1}));
  EXPECT_EQ(panel_->Actions().Selected(), 4);

  // Moves: up from the top changes nothing and still saves; to the bottom.
  SelectStep(0);
  Click("macro_btn_up");
  EXPECT_EQ(FileEvents(), file);
  // The first step, A down with delay 1, moves to the end, now index 6 of 7, and stays selected.
  Click("macro_btn_downbottom");
  EXPECT_EQ(FileEvents().back(), Key(kUsageA, true, 1));
  EXPECT_EQ(panel_->Actions().Selected(), 6);

  // A pointer move of 300 is stored as its low byte.
  SetText(FindControl(panel_, QStringLiteral("mouse_x_left_edit")), QStringLiteral("300"));
  Click("macro_inset_moveleftkey_btn");
  EXPECT_EQ(FileEvents().size(), 8u);
  EXPECT_EQ(panel_->Actions().Events()[7], (MacroEvent{50, kMacroMoveX, true, 44}));

  // An edited delay field is saved, in canonical form, when it loses the focus.
  auto* delay = panel_->RowWidget(0)->findChild<QLineEdit*>(QStringLiteral("macro_delay"));
  ASSERT_NE(delay, nullptr);
  // The text "007" is parsed as 7 and written back to the field as "7".
  delay->setText(QStringLiteral("007"));
  // The "macro_delay" route stands for the field losing focus; that is when the delay is saved.
  window_->Macros()->OnRoute(QStringLiteral("macro_delay"), 0);
  EXPECT_EQ(FileEvents()[0].delay, 7);
  EXPECT_EQ(delay->text(), QStringLiteral("7"));

  // Clear all saves at once: reloading shows the empty list.
  Click("macro_btn_deleteall");
  Click("macro_btn_cancel");
  EXPECT_EQ(panel_->Actions().Size(), 0u);
  EXPECT_TRUE(FileEvents().empty());

  // The action menu of a step holds the items the panel acts on; recording after a step starts
  // from it.
  MakeMacro({Key(kUsageA, true, 0)});
  SelectStep(0);
  // Opens the action menu for step 0; its actions are collected by object name below.
  window_->Macros()->OpenActionMenu(0);
  QMenu* menu = window_->Macros()->ActionMenu();
  ASSERT_NE(menu, nullptr);
  QStringList items;
  for (QAction* action : menu->findChildren<QAction*>()) items << action->objectName();
  for (const char* name : {"left_click", "back_up", "redio_later_constant_time",
                           "redio_previous_ignore_time", "macro_action_edit"}) {
    EXPECT_TRUE(items.contains(QLatin1String(name))) << name;
  }
  menu->close();
  // Recording before the step while ignoring time: the new steps go before the selected A press,
  // and all their delays are 0 even though the clock moved.
  ASSERT_TRUE(window_->Macros()->OnMenuItem(QStringLiteral("redio_previous_ignore_time")));
  EXPECT_TRUE(panel_->Recording());
  Type(kScanB, 10, 10);
  Click("macro_btn_stopredio");
  EXPECT_EQ(FileEvents(), (std::vector<MacroEvent>{Key(kUsageB, true, 0), Key(kUsageB, false, 0),
                                                   Key(kUsageA, true, 0)}));
}

TEST_F(MacroPanelTest, TheStepPastTheLimitIsTrimmedAndTheFileKept) {
  ASSERT_NE(StartWithKeyboard(), nullptr);
  std::vector<MacroEvent> full;
  // A macro at exactly the step limit, alternating A press and release, 5 ms apart.
  for (size_t i = 0; i < kMaxMacroEvents; ++i) full.push_back(Key(kUsageA, i % 2 == 0, 5));
  MakeMacro(full);
  auto* fixed = FindControlAs<QCheckBox>(panel_, QStringLiteral("macro_check_time"));
  fixed->setChecked(true);
  SetText(FindControl(panel_, QStringLiteral("macro_fixed_time_edit")), QStringLiteral("5"));
  // Starting the recording changes the fixed delay field from 5 to 10, so the entered 5 is not
  // kept.
  Click("macro_btn_starredio");
  EXPECT_EQ(Text(FindControl(panel_, QStringLiteral("macro_fixed_time_edit"))),
            QStringLiteral("10"));
  Type(kScanB, 10, 10);
  // The recorded press and release appear as two rows beyond the limit until the recording stops.
  EXPECT_EQ(panel_->Actions().Size(), kMaxMacroEvents + 2);  // two bare rows
  Click("macro_btn_stopredio");
  // On stop, one message is shown, the two extra rows are dropped and the file keeps exactly the
  // earlier steps.
  EXPECT_EQ(messages_, QStringList{QStringLiteral("message_text_17")});
  EXPECT_EQ(panel_->Actions().Size(), kMaxMacroEvents);
  EXPECT_EQ(FileEvents(), full);
}

// The recorders' repeat memories are the program's, not a panel's: a key still held when the
// keyboard's recording ended repeats into the mouse's recording as a repeat, and is dropped;
// its release is recorded and ends the memory.
TEST_F(MacroPanelTest, AKeyHeldFromTheKeyboardsRecordingIsARepeatOnTheMousesPanel) {
  ASSERT_NE(StartWithKeyboard(), nullptr);
  Click("macro_btn_name_add");
  Click("macro_btn_starredio");
  // A is pressed and the recording stops while it is still held, so the file holds only the press.
  Input().Key(kScanA, false, true);
  Click("macro_btn_stopredio");
  EXPECT_EQ(FileEvents(), std::vector<MacroEvent>{Key(kUsageA, true, 0)});

  backend_.Plug(std::make_shared<sim::SimMouse>());
  CKestravaMouseDevice* mouse = nullptr;
  // The last mouse device among the window's blocks is the one plugged above.
  for (const auto& block : window_->Blocks()) {
    if (auto* m = dynamic_cast<CKestravaMouseDevice*>(block->device.get())) mouse = m;
  }
  ASSERT_NE(mouse, nullptr);
  // The mouse is usable once it reports key positions and has a profile path.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return mouse->GetConnectedKeyPositions() != 0 && !mouse->GetProfilePath().empty(); },
      kWaitMs));
  // If the mouse is not already current, clicking its name in the device selector makes it
  // current.
  if (window_->CurrentDevice() != mouse) {
    QWidget* entry = window_->BlockOf(mouse)->entry.data();
    QWidget* name = FindControl(entry, QStringLiteral("device_select_name"));
    ASSERT_NE(name, nullptr);
    QTest::mouseClick(name, Qt::LeftButton, {}, name->rect().center());
  }
  ASSERT_EQ(window_->CurrentDevice(), mouse);
  mouse->ShowFunctionPage(3);
  panel_ = FindControlAs<CMacroControlUI>(window_->BlockOf(mouse)->page.data(),
                                          QStringLiteral("MacroControlItem"));
  ASSERT_NE(panel_, nullptr);
  // The mouse's panel needs the injected clock too; the clock stays at one value here, so every
  // delay below is 0.
  panel_->SetClock([this] { return now_; });
  Click("macro_btn_name_add");
  Click("macro_btn_starredio");
  ASSERT_TRUE(panel_->Recording());
  // A is still held from the keyboard's recording, so this press counts as a repeat and is
  // dropped; the release is recorded, and the next press is a new step.
  Input().Key(kScanA, false, true);  // still held: the keyboard's repeat
  Input().Key(kScanA, false, false);
  Input().Key(kScanA, false, true);
  Click("macro_btn_stopredio");
  EXPECT_EQ(FileEvents(), (std::vector<MacroEvent>{Key(kUsageA, false, 0), Key(kUsageA, true, 0)}));
}

TEST_F(MacroPanelTest, HostileImportsAreRefusedOrTrimmedAndToldAndExportCopies) {
  ASSERT_NE(StartWithKeyboard(), nullptr);
  QDir dir(home_.path());
  struct Case {
    const char* file;
    QByteArray text;
    const char* message;  // "" for none
    size_t events;
  };
  // Builds a file of 300 well-formed steps, more than the step limit.
  QByteArray many = "{\"Events\":[";
  for (int i = 0; i < 300; ++i) {
    many +=
        QByteArray(i ? "," : "") + "{\"Type\":10,\"Button\":4,\"Action\":\"down\",\"Delay\":\"1\"}";
  }
  many += "]}";
  // An empty message means the import must show none; a refused import adds no macro, and an
  // accepted one adds exactly one with the given number of steps.
  const Case cases[] = {
      {"clean.mac", R"({"Events":[{"Type":1,"Button":2,"Action":"up","Delay":"70000"}]})", "", 1},
      {"many.mac", many, "macro_trimmed_text", kMaxMacroEvents},
      {"odd.mac", R"({"Events":[{"Type":77},{"Type":1,"Button":3,"Action":"down"},
                    {"Type":"10"},{"Type":10,"Button":4,"Action":"up","Delay":[]}]})",
       "macro_trimmed_text", 0},
      {"broken.mac", "{\"Events\":[", "macro_import_bad_text", 0},
      {"array.mac", R"({"Events":{}})", "macro_import_bad_text", 0},
  };
  for (const Case& c : cases) {
    messages_.clear();
    QFile file(dir.filePath(QString::fromLatin1(c.file)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.text);
    file.close();
    openPath_ = file.fileName();
    const size_t before = panel_->Store().Entries().size();
    Click("macro_btn_import");
    // Only the bad-file message marks a refusal; a trimmed import is still added.
    const bool refused = QString::fromLatin1(c.message) == QLatin1String("macro_import_bad_text");
    EXPECT_EQ(panel_->Store().Entries().size(), before + (refused ? 0 : 1)) << c.file;
    // The "" entry stands for no message at all.
    EXPECT_EQ(messages_, c.message[0] ? QStringList{QString::fromLatin1(c.message)} : QStringList())
        << c.file;
    if (!refused) {
      EXPECT_EQ(panel_->Actions().Size(), c.events) << c.file;
    }
  }
  // The clean import shows its delay at the largest value; export copies the stored file.
  auto* names = FindControlAs<QListWidget>(panel_, QStringLiteral("macro_name_list"));
  // Row 0 is the clean import, the first macro added, whose 70000 ms delay was clamped to 65535.
  names->setCurrentRow(0);
  EXPECT_EQ(panel_->Actions().Events()[0].delay, 65535);
  // Export writes the selected macro to savePath_; reading that file back must give the panel's
  // steps.
  savePath_ = dir.filePath(QStringLiteral("out.mac"));
  Click("macro_btn_export");
  JsonFileStore store;
  EXPECT_EQ(ReadMacroEvents(store.ReadJsonFile(savePath_.toStdString())).events,
            panel_->Actions().Events());
}

// The macro export takes the same care as the profile's: it asks before replacing a file, and
// refuses, saying why, a path that is no ordinary file.
TEST_F(MacroPanelTest, ExportAsksBeforeReplacingAndRefusesWhatIsNoFile) {
  ASSERT_NE(StartWithKeyboard(), nullptr);
  // MakeMacro's assertions only return from the helper, so ASSERT_NO_FATAL_FAILURE stops the test
  // if one of them fails.
  ASSERT_NO_FATAL_FAILURE(MakeMacro({Key(0x04, true, 10), Key(0x04, false, 20)}));
  QDir dir(home_.path());
  savePath_ = dir.filePath(QStringLiteral("combo.mac"));
  QFile old(savePath_);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old");
  old.close();
  // The expected question is the replace text filled with the shortened path of the file.
  const QString ask =
      CResourceManager::Text(QStringLiteral("file_replace_ask_text")).arg(ShortPath(savePath_));
  // Declining the replace question must leave the existing file untouched.
  answer_ = 0;
  Click("macro_btn_export");
  EXPECT_EQ(messages_, QStringList{ask});
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), "old");
  old.close();
  // Accepting replaces the file with the macro's two steps.
  answer_ = 1;
  Click("macro_btn_export");
  JsonFileStore store;
  EXPECT_EQ(ReadMacroEvents(store.ReadJsonFile(savePath_.toStdString())).events.size(), 2u);

  messages_.clear();
  // A folder under an export name draws the not-regular-file message and no replace question, and
  // the folder stays a folder.
  savePath_ = dir.filePath(QStringLiteral("folder.mac"));
  ASSERT_TRUE(dir.mkdir(QStringLiteral("folder.mac")));
  Click("macro_btn_export");
  EXPECT_EQ(messages_, QStringList{CResourceManager::Text(QStringLiteral("file_not_regular_text"))
                                       .arg(ShortPath(savePath_))});
  EXPECT_TRUE(QFileInfo(savePath_).isDir());
}

}  // namespace
}  // namespace qv::ui
