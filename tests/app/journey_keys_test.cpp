// A user's journeys through the keyboard's Keys and Macros pages, on the real window and the
// simulated keyboard: the widgets driven by name as a user drives them, and what follows
// checked on the screen, in the profile and macro files and on the wire, then again after the
// program was ended and started on the same data folders and the same keyboard.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <array>
#include <functional>

#include "app/macro_flows.h"
#include "devices/ui/device_key_button.h"
#include "keys/ui/key_set_control.h"
#include "macros/macro_store.h"
#include "macros/ui/macro_control.h"
#include "main_wnd_fixture.h"
#include "profiles/json_file_store.h"
#include "sim/sim_keyboard.h"
#include "ui/msg_wnd.h"

namespace qv::ui {
namespace {

constexpr int kWaitMs = 5000;
// Upper bound, in milliseconds, for each QTest::qWaitFor poll in StartKeyboard.
constexpr int kKeyT = 47;  // logical keys
constexpr int kKeyY = 48;
// Factory codes of the two keys; each is also the key's three bytes on the wire, most significant
// first, so 0x200017 reads back as {0x20, 0x00, 0x17}.
constexpr uint32_t kFactoryT = 0x200017;
constexpr uint32_t kFactoryY = 0x20001C;
// Scan codes fed to Type while a macro records; the saved macro file holds them as buttons 0x04
// and 0x05.
constexpr uint8_t kScanA = 0x1E;
constexpr uint8_t kScanB = 0x30;

// Declared ahead because Journey's functions take a JourneyKeys& before the class is defined.
class JourneyKeys;

// What a journey does once, and what must hold after it and after every restart.
struct Journey {
  // Becomes the test's name suffix in INSTANTIATE_TEST_SUITE_P, so it must be unique and a valid
  // gtest name.
  const char* name;
  // Runs once, after the first start; expect then runs after it and again after each of the two
  // restarts.
  std::function<void(JourneyKeys&)> act;
  std::function<void(JourneyKeys&)> expect;
};

// Parameterised by one Journey per instance; window_, backend_, Start and Restart come from
// SimulatedWindowFixture.
class JourneyKeys : public SimulatedWindowFixture, public ::testing::WithParamInterface<Journey> {
 public:
  void SetUp() override {
    SimulatedWindowFixture::SetUp();
    // Every message the program shows is recorded by its text id, so journeys can compare the
    // exact list and the test can demand none after a restart.
    SetMessageHandlerForTest([this](const MessageRequest& request) {
      messages_ << request.text;
      return 1;  // every question answered yes
    });
  }
  void TearDown() override {
    // The window is destroyed while the handler is still installed, so anything shown during its
    // teardown still reaches messages_.
    window_.reset();
    SetMessageHandlerForTest(nullptr);
    SimulatedWindowFixture::TearDown();
  }

  // The program started (again) with the keyboard on its cable, read, with its profile.
  void StartKeyboard(bool restart) {
    CMainWnd::Options options = UsualOptions();
    // Lets Type drive key presses through window_->ScriptedInput() during macro recording.
    options.scriptedInput = true;
    // A restart keeps the same data folders and the still plugged cable_, so only the first start
    // plugs it in.
    if (restart) {
      Restart(std::move(options));
    } else {
      Start(std::move(options));
      backend_.Plug(cable_);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->CurrentDevice() == Keyboard(); }, kWaitMs));
    // A non-zero key position mask and a profile path mean the connection read has finished; page
    // lookups before that would see an unread device.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return Keyboard()->GetConnectedKeyPositions() != 0 &&
                 !Keyboard()->GetProfilePath().empty();
        },
        kWaitMs));
    QTest::qWait(100);  // the settings read after the connection read
    // Looked up again on every start, since these pointers belong to the current window's page.
    page_ = window_->BlockOf(Keyboard())->page.data();
    keys_ = FindControlAs<CKeySetControlUI>(page_, QStringLiteral("KeySetControlItem"));
    macros_ = FindControlAs<CMacroControlUI>(page_, QStringLiteral("MacroControlItem"));
    ASSERT_NE(keys_, nullptr);
    ASSERT_NE(macros_, nullptr);
    // The macro editor reads time from now_, which only Type advances, so recorded delays do not
    // depend on the real clock.
    macros_->SetClock([this] { return now_; });
  }

  CMainWnd& Window() { return *window_; }
  template <class T = QWidget>
  T* In(QWidget* parent, const char* name) {
    return FindControlAs<T>(parent, QString::fromLatin1(name));
  }
  // A missing or disabled button fails the test instead of the click silently doing nothing;
  // processEvents lets the slots run before the next check.
  void Click(QWidget* parent, const char* name) {
    auto* button = In<QAbstractButton>(parent, name);
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isEnabled()) << name;
    button->click();
    QCoreApplication::processEvents();
  }
  // Combos are searched inside the key panel only; the index is set directly, as a user choosing
  // that row.
  void Pick(const char* combo, int index) {
    auto* list = In<QComboBox>(keys_, combo);
    ASSERT_NE(list, nullptr) << combo;
    list->setCurrentIndex(index);
    QCoreApplication::processEvents();
  }
  // CategoryItem maps a category number to its row in the function combo, so row order need not
  // match category numbers.
  void PickCategory(int category) { Pick("keyset_function_combo", keys_->CategoryItem(category)); }
  CDeviceKeyButtonUI* KeyButton(int key) {
    return FindControlAs<CDeviceKeyButtonUI>(page_, QStringLiteral("key_%1").arg(key));
  }
  // Switches to the key tab first so the key pictures are shown, then asserts the key panel now
  // edits exactly that key.
  void PickKey(int key) {
    Click(page_, "key_Op_tab");
    CDeviceKeyButtonUI* button = KeyButton(key);
    ASSERT_NE(button, nullptr) << key;
    QTest::mouseClick(button, Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_TRUE(keys_->HasKey());
    ASSERT_EQ(keys_->Key().keyIndex, key);
  }
  // The cancel button is enabled only while key changes are unsaved, which the journeys use as the
  // pending flag.
  bool Pending() { return In<QWidget>(keys_, "key_butt_keycancel")->isEnabled(); }

  // Three views of one key: the device's assignment in memory, the open profile object, and
  // (InFile) the file on disk.
  uint32_t InMemory(int key) { return Keyboard()->AssignmentOf(key).Code(); }
  uint32_t InOpenProfile(int key) { return Keyboard()->GetProfile().KeyList().at(key).Code(); }
  // The key's "Assignment" in the profile file on disk.
  uint32_t InFile(int key) {
    JsonFileStore store;
    // Read fresh on each call, so it shows what was written to disk, not what the program holds.
    const Json::Value doc = store.ReadJsonFile(Keyboard()->GetProfilePath());
    return doc["Device"][0]["KeyList"][key]["Assignment"].asUInt();
  }
  // The key's position comes from the firmware's current tables, else the factory tables, else 0;
  // each position owns three bytes, so position p reads keyMap[3p..3p+2].
  std::array<uint8_t, 3> OnTheWire(int key) {
    const sim::KeyboardTables t = firmware_->Tables();
    const auto p = t.PositionOfLogicalKey(key);
    const auto factory = sim::FactoryKeyboardTables().PositionOfLogicalKey(key);
    const size_t at = 3u * p.value_or(factory.value_or(0));
    return {t.keyMap[at], t.keyMap[at + 1], t.keyMap[at + 2]};
  }
  std::array<uint8_t, 3> OnTheWireAt(uint8_t position) {
    const sim::KeyboardTables t = firmware_->Tables();
    return {t.keyMap[3u * position], t.keyMap[3u * position + 1], t.keyMap[3u * position + 2]};
  }
  // Counts only requests the simulated firmware received with the write-key-map command; each
  // match adds 1 through the bool.
  int KeyMapWrites() const {
    int n = 0;
    for (const auto& p : firmware_->Packets()) {
      n += p.direction == sim::PacketDirection::kRequest && p.packet.Command() == kCmdWriteKeyMap;
    }
    return n;
  }
  // A missing list yields an empty name list rather than a crash.
  QStringList MacroNamesOnScreen() {
    QStringList names;
    auto* list = In<QListWidget>(macros_, "macro_name_list");
    for (int i = 0; list && i < list->count(); ++i) names << list->item(i)->text();
    return names;
  }
  std::vector<MacroEvent> MacroFileEvents(int macro) {
    JsonFileStore store;
    return ReadMacroEvents(store.ReadJsonFile(macros_->Store().EventFilePath(macro))).events;
  }
  // Names come from macro.config in the keyboard's data folder, in file order.
  QStringList MacroConfigNames() {
    JsonFileStore store;
    QStringList names;
    const Json::Value doc = store.ReadJsonFile(Keyboard()->DataFolder() + "macro.config");
    for (const Json::Value& m : doc["MacroInfo"]) {
      names << QString::fromStdString(m["MacroName"].asString());
    }
    return names;
  }
  // Null when the editor has no row for that step.
  QLineEdit* DelayField(int step) {
    QWidget* row = macros_->RowWidget(step);
    return row ? row->findChild<QLineEdit*>(QStringLiteral("macro_delay")) : nullptr;
  }
  // Each typed key spans 100 ms of the fake clock: 30 ms held down, then 70 ms to the next event.
  void Type(uint8_t scan) {
    window_->ScriptedInput().Key(scan, false, true);
    now_ += 30;
    window_->ScriptedInput().Key(scan, false, false);
    now_ += 70;
  }

  // Fixture members, so the same firmware and cable survive Restart and OnTheWire sees what the
  // earlier run wrote.
  std::shared_ptr<sim::KeyboardFirmware> firmware_ = std::make_shared<sim::KeyboardFirmware>();
  std::shared_ptr<sim::SimKeyboard> cable_ =
      std::make_shared<sim::SimKeyboard>(firmware_, sim::kKeyboardProductId);
  QWidget* page_ = nullptr;
  CKeySetControlUI* keys_ = nullptr;
  CMacroControlUI* macros_ = nullptr;
  QStringList messages_;
  uint64_t now_ = 1000;
};

using Wire = std::array<uint8_t, 3>;

// Each row becomes one test instance; act changes things once, expect checks what must persist.
const Journey kJourneys[] = {
    {"AssignAKeyAndUndoIt",
     [](JourneyKeys& j) {
       j.PickKey(kKeyT);
       // The category alone assigns nothing: its list waits for the user's choice.
       j.PickCategory(8);
       // -1 means no item chosen yet, which is why nothing is assigned.
       EXPECT_EQ(j.In<QComboBox>(j.keys_, "keyset_system_combo")->currentIndex(), -1);
       EXPECT_EQ(j.InMemory(kKeyT), kFactoryT);
       EXPECT_FALSE(j.Pending());
       // Power off, then undo: the key is T again on screen, in memory and in the profile.
       j.Pick("keyset_system_combo", 0);
       // The first system item takes effect in memory and in the open profile at once, before any
       // save.
       EXPECT_EQ(j.InMemory(kKeyT), 0x400100u);
       EXPECT_EQ(j.InOpenProfile(kKeyT), 0x400100u);
       // KeySetHidden turns false while the key differs from its factory code and true again after
       // the undo.
       EXPECT_FALSE(j.KeyButton(kKeyT)->KeySetHidden());
       EXPECT_TRUE(j.Pending());
       j.Click(j.keys_, "key_butt_keycancel");
       EXPECT_FALSE(j.Pending());
       EXPECT_EQ(j.InMemory(kKeyT), kFactoryT);
       EXPECT_EQ(j.InOpenProfile(kKeyT), kFactoryT);
       EXPECT_EQ(j.keys_->SelectedCategory(), 0) << "the panel shows the factory function";
       EXPECT_TRUE(j.KeyButton(kKeyT)->KeySetHidden());
       // An undo of an unsaved change must not send anything to the keyboard.
       EXPECT_EQ(j.KeyMapWrites(), 0) << "nothing went to the keyboard";
       // The next save, for another key, sends that key only.
       j.PickKey(kKeyY);
       j.PickCategory(7);
       j.Pick("keyset_media_combo", 1);  // play / pause
       j.Click(j.keys_, "key_butt_prosave");
       // The save of Y sends the key map; T's bytes stay factory, as expect checks.
       EXPECT_GT(j.KeyMapWrites(), 0);
     },
     [](JourneyKeys& j) {
       EXPECT_EQ(j.InMemory(kKeyT), kFactoryT);
       EXPECT_EQ(j.InFile(kKeyT), kFactoryT);
       EXPECT_EQ(j.OnTheWire(kKeyT), (Wire{0x20, 0x00, 0x17}));
       // Media item 1 gives 0x30CD00, held in memory and on disk after the save.
       EXPECT_EQ(j.InMemory(kKeyY), 0x30CD00u);
       EXPECT_EQ(j.InFile(kKeyY), 0x30CD00u);
       EXPECT_NE(j.InFile(kKeyY), kFactoryY);
       EXPECT_TRUE(j.KeyButton(kKeyT)->KeySetHidden());
       EXPECT_FALSE(j.KeyButton(kKeyY)->KeySetHidden());
     }},
    {"AssignAShortcutSaveItAndRestart",
     [](JourneyKeys& j) {
       j.PickKey(kKeyT);
       // Edited rings only the key being edited; Y stays plain.
       EXPECT_TRUE(j.KeyButton(kKeyT)->Edited()) << "the key being edited is ringed";
       EXPECT_FALSE(j.KeyButton(kKeyY)->Edited());
       j.PickCategory(6);
       EXPECT_EQ(j.InMemory(kKeyT), kFactoryT) << "nothing assigned before a key is pressed";
       // Ctrl ticked, Shift and X pressed in the key field: the three together.
       qobject_cast<QAbstractButton*>(
           FindRowControl(j.keys_, QStringLiteral("key_ComBox_check_"), 1))
           ->click();
       QCoreApplication::processEvents();
       // Option 1 is Ctrl; ticked alone it already assigns 0x200100.
       EXPECT_EQ(j.InMemory(kKeyT), 0x200100u) << "Ctrl alone";
       auto* field = j.In<QLineEdit>(j.keys_, "keyset_keyboard_text_edit");
       field->setFocus();
       QTest::keyClick(field, Qt::Key_Shift);
       QTest::keyClick(field, Qt::Key_X);
       // Shift and X added to Ctrl give 0x20031B, sent as {0x20, 0x03, 0x1B}.
       EXPECT_EQ(j.InMemory(kKeyT), 0x20031Bu);
       j.Click(j.keys_, "key_butt_prosave");
       EXPECT_FALSE(j.Pending());
       // Another page of the device shows no ring.
       j.Click(j.page_, "deng_Op_tab");
       EXPECT_FALSE(j.KeyButton(kKeyT)->Edited());
     },
     [](JourneyKeys& j) {
       EXPECT_EQ(j.InMemory(kKeyT), 0x20031Bu);
       EXPECT_EQ(j.InFile(kKeyT), 0x20031Bu);
       EXPECT_EQ(j.OnTheWire(kKeyT), (Wire{0x20, 0x03, 0x1B}));
       EXPECT_FALSE(j.KeyButton(kKeyT)->KeySetHidden());
       // Choosing T again rebuilds the panel from the saved code: category 6, text X, options 1
       // and 2 ticked.
       j.PickKey(kKeyT);
       EXPECT_EQ(j.keys_->SelectedCategory(), 6);
       EXPECT_EQ(Text(j.In(j.keys_, "keyset_keyboard_text_edit")), QStringLiteral("X"));
       for (int option : {0, 1, 2, 3, 4}) {
         const bool ticked = option == 1 || option == 2;  // Ctrl and Shift
         EXPECT_EQ(IsSelected(FindRowControl(j.keys_, QStringLiteral("key_ComBox_check_"), option)),
                   ticked)
             << option;
       }
     }},
    {"RecordEditAndDeleteMacros",
     [](JourneyKeys& j) {
       j.Click(j.page_, "macro_Op_tab");
       // Recording needs a macro, and says so.
       j.Click(j.macros_, "macro_btn_starredio");
       EXPECT_FALSE(j.macros_->Recording());
       EXPECT_EQ(j.messages_, QStringList{QStringLiteral("macro_record_no_macro_text")});
       j.messages_.clear();
       // macro_1: A and B recorded; the move buttons cannot be clicked into the recording.
       j.Click(j.macros_, "macro_btn_name_add");
       j.Click(j.macros_, "macro_btn_starredio");
       ASSERT_TRUE(j.macros_->Recording());
       EXPECT_FALSE(j.In(j.macros_, "macro_inset_moveleftkey_btn")->isEnabled());
       j.Type(kScanA);
       j.Type(kScanB);
       j.Click(j.macros_, "macro_btn_stopredio");
       // Two typed keys record four steps: each key's press and release.
       ASSERT_EQ(j.macros_->Actions().Size(), 4u);
       EXPECT_TRUE(j.In(j.macros_, "macro_inset_moveleftkey_btn")->isEnabled());
       // The first step's delay typed and committed with Enter: saved, no step menu.
       QLineEdit* delay = j.DelayField(0);
       ASSERT_NE(delay, nullptr);
       delay->setFocus();
       delay->selectAll();
       QTest::keyClicks(delay, QStringLiteral("120"));
       QTest::keyClick(delay, Qt::Key_Return);
       QCoreApplication::processEvents();
       // Enter commits the delay straight to the macro's event file.
       EXPECT_EQ(j.MacroFileEvents(0).at(0).delay, 120);
       QMenu* menu = j.Window().Macros()->ActionMenu();
       EXPECT_TRUE(menu == nullptr || !menu->isVisible()) << "Enter opened the step menu";
       // The step whose delay is edited is the one Delete removes (B pressed).
       j.DelayField(2)->setFocus(Qt::MouseFocusReason);
       j.Click(j.macros_, "macro_btn_delete");
       // macro_2 made and deleted again.
       j.Click(j.macros_, "macro_btn_name_add");
       ASSERT_EQ(j.macros_->SelectedMacro(), 1);
       // The delete question message_text_4 is answered yes by the handler, so macro_2 goes.
       j.Click(j.macros_, "macro_btn_name_sub");
       EXPECT_EQ(j.messages_, QStringList{QStringLiteral("message_text_4")});
     },
     [](JourneyKeys& j) {
       j.Click(j.page_, "macro_Op_tab");
       EXPECT_EQ(j.MacroNamesOnScreen(), QStringList{QStringLiteral("macro_1")});
       EXPECT_EQ(j.MacroConfigNames(), QStringList{QStringLiteral("macro_1")});
       const std::vector<MacroEvent> steps = j.MacroFileEvents(0);
       ASSERT_EQ(steps.size(), 3u);
       EXPECT_EQ(steps[0].delay, 120);
       EXPECT_EQ(steps[0].button, 0x04);  // A pressed, A released, B released
       EXPECT_TRUE(steps[0].down);
       EXPECT_EQ(steps[1].button, 0x04);
       EXPECT_FALSE(steps[1].down);
       EXPECT_EQ(steps[2].button, 0x05);
       EXPECT_FALSE(steps[2].down);
       // Selecting the row loads the saved steps into the editor.
       j.In<QListWidget>(j.macros_, "macro_name_list")->setCurrentRow(0);
       QCoreApplication::processEvents();
       ASSERT_EQ(j.macros_->SelectedMacro(), 0);
       EXPECT_EQ(j.macros_->Actions().Size(), 3u) << "the editor shows the saved steps";
       EXPECT_EQ(Text(j.DelayField(0)), QStringLiteral("120"));
     }},
    {"MacroListChangesKeepKeysAndPendingChanges",
     [](JourneyKeys& j) {
       j.Click(j.page_, "macro_Op_tab");
       j.Click(j.macros_, "macro_btn_name_add");
       j.Click(j.macros_, "macro_btn_name_add");
       // T runs macro_2, downloaded.
       j.PickKey(kKeyT);
       // Category 9 with macro row 1 gives 0x700100; after macro_1 is deleted, macro_2 moves to
       // place 0 and the binding becomes 0x700000.
       j.PickCategory(9);
       j.Pick("keyset_macro_combo", 1);
       ASSERT_EQ(j.InMemory(kKeyT), 0x700100u);
       j.Click(j.keys_, "key_butt_prosave");
       // Baseline, so later checks prove no further key map writes.
       const int writes = j.KeyMapWrites();
       // A third macro made, renamed and deleted: the key panel keeps showing T's macro.
       auto* choices = j.In<QComboBox>(j.keys_, "keyset_macro_combo");
       j.Click(j.page_, "macro_Op_tab");
       j.Click(j.macros_, "macro_btn_name_add");
       // Adding, renaming and deleting another macro must leave T's choice, row 1, selected.
       EXPECT_EQ(choices->currentIndex(), 1);
       SetText(j.In(j.macros_, "macro_edit_macroname"), QStringLiteral("combo"));
       j.Click(j.macros_, "macro_btn_name_edit");
       EXPECT_EQ(choices->count(), 3);
       EXPECT_EQ(choices->itemText(2), QStringLiteral("combo"));
       EXPECT_EQ(choices->currentIndex(), 1);
       j.Click(j.macros_, "macro_btn_name_sub");
       EXPECT_EQ(choices->count(), 2);
       EXPECT_EQ(choices->currentIndex(), 1);
       EXPECT_EQ(j.messages_, QStringList{QStringLiteral("message_text_4")});
       j.messages_.clear();
       // Y and T given media functions, not downloaded; then macro_1 deleted.
       j.PickKey(kKeyY);
       j.PickCategory(7);
       j.Pick("keyset_media_combo", 1);
       j.PickKey(kKeyT);
       j.PickCategory(7);
       j.Pick("keyset_media_combo", 1);
       ASSERT_TRUE(j.Pending());
       j.Click(j.page_, "macro_Op_tab");
       // Row 0 is macro_1, whose deletion shifts macro_2 down.
       j.In<QListWidget>(j.macros_, "macro_name_list")->setCurrentRow(0);
       QCoreApplication::processEvents();
       j.Click(j.macros_, "macro_btn_name_sub");
       EXPECT_EQ(j.messages_, QStringList{QStringLiteral("message_text_4")});
       EXPECT_EQ(j.MacroConfigNames(), QStringList{QStringLiteral("macro_2")});
       EXPECT_TRUE(j.Pending());
       EXPECT_EQ(j.KeyMapWrites(), writes) << "nothing went to the keyboard";
       // The file follows the macro's new place although nothing was sent.
       EXPECT_EQ(j.InFile(kKeyT), 0x700000u) << "the saved binding follows the macro's place";
       EXPECT_EQ(j.InFile(kKeyY), kFactoryY) << "the pending change stays off the disk";
       EXPECT_EQ(j.InMemory(kKeyY), 0x30CD00u);
       // Cancelled: T runs macro_2 again, under its new number.
       j.Click(j.page_, "key_Op_tab");
       // Cancel restores the saved state: T on macro_2 at its new place 0, Y factory, still no
       // writes.
       j.Click(j.keys_, "key_butt_keycancel");
       EXPECT_EQ(j.InMemory(kKeyT), 0x700000u);
       EXPECT_EQ(j.InMemory(kKeyY), kFactoryY);
       EXPECT_EQ(j.KeyMapWrites(), writes);
     },
     [](JourneyKeys& j) {
       EXPECT_EQ(j.MacroConfigNames(), QStringList{QStringLiteral("macro_2")});
       EXPECT_EQ(j.InMemory(kKeyT), 0x700000u);
       EXPECT_EQ(j.InFile(kKeyT), 0x700000u);
       EXPECT_EQ(j.InMemory(kKeyY), kFactoryY);
       EXPECT_EQ(j.InFile(kKeyY), kFactoryY);
       j.PickKey(kKeyT);
       EXPECT_EQ(j.keys_->SelectedCategory(), 9);
       auto* choices = j.In<QComboBox>(j.keys_, "keyset_macro_combo");
       // After restart only macro_2 is offered, at row 0.
       EXPECT_EQ(choices->count(), 1);
       EXPECT_EQ(choices->currentIndex(), 0);
       EXPECT_EQ(choices->currentText(), QStringLiteral("macro_2"));
     }},
};

TEST_P(JourneyKeys, HoldsOnScreenOnDiskOnTheWireAndAfterARestart) {
  const Journey& journey = GetParam();
  // ASSERT inside a helper returns only from that helper; this stops the test as well.
  ASSERT_NO_FATAL_FAILURE(StartKeyboard(false));
  ASSERT_NO_FATAL_FAILURE(journey.act(*this));
  ASSERT_NO_FATAL_FAILURE(journey.expect(*this));
  // Two restarts, the second starting from data the first restart wrote.
  for (int restart = 1; restart <= 2; ++restart) {
    SCOPED_TRACE(restart);
    messages_.clear();
    ASSERT_NO_FATAL_FAILURE(StartKeyboard(true));
    // Not wrapped, so a fatal failure inside expect still lets the message check and the next
    // restart run.
    journey.expect(*this);
    // Starting on saved data must show no message at all.
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join(QLatin1Char(' ')).toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Journey, JourneyKeys, ::testing::ValuesIn(kJourneys),
                         [](const ::testing::TestParamInfo<Journey>& row) {
                           // Uses Journey::name as the instance name.
                           return std::string(row.param.name);
                         });

}  // namespace
}  // namespace qv::ui
