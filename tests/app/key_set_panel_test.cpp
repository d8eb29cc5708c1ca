// The key assignment panel on its own: how a code is shown in its category's controls and built
// back from them, the key capture of the key name field, and the keyboard's hidden categories.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

#include "keys/ui/key_set_control.h"
#include "ui/control_ops.h"
#include "ui/language.h"
#include "ui/ui_resources.h"

namespace qv {
void SetInstallFolder(const std::string& path);  // profiles/data_folders.h
}  // namespace qv

namespace qv::ui {
namespace {

KeyAssignment Record(KeyFunction current, KeyFunction factory = {0x20, 0x00, 0x29}) {
  KeyAssignment a;
  a.kind = current.kind;
  a.first = current.first;
  a.second = current.second;
  a.defaultKind = factory.kind;
  a.defaultFirst = factory.first;
  a.defaultSecond = factory.second;
  return a;
}

class KeySetPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetInstallFolder(std::string(QV_SOURCE_DIR "/data/"));
    UiResources::SetInstallFolder(QStringLiteral(QV_SOURCE_DIR));
    ASSERT_TRUE(UiResources::LoadResourceMap());
    ASSERT_TRUE(CResourceManager::LoadLanguage(QStringLiteral("lan_en.xml")));
    panel = std::make_unique<CKeySetControlUI>();
    panel->SetDeviceKind(1);
    panel->FillMacroList(
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
  }
  void TearDown() override {
    panel.reset();
    CResourceManager::Release();
    UiResources::Release();
    SetInstallFolder("");
  }
  QComboBox* Combo(const char* name) {
    return FindControlAs<QComboBox>(panel.get(), QString::fromLatin1(name));
  }
  void PickCategory(int category) {
    Combo("keyset_function_combo")->setCurrentIndex(panel->CategoryItem(category));
    panel->OnCategorySelected();
  }
  KeyFunction Built() {
    const KeyAssignment a = panel->BuildCode();
    return {a.kind, a.first, a.second};
  }
  // A user's click on modifier option `option`, as the window routes it.
  void Tick(int option, bool on) {
    auto* box = qobject_cast<QAbstractButton*>(
        FindRowControl(panel.get(), QStringLiteral("key_ComBox_check_"), option));
    ASSERT_NE(box, nullptr);
    box->setChecked(on);
    panel->OnModifierSelected(option);
  }
  uint8_t Ticked() {
    uint8_t mask = 0;
    for (int i = 0; i < kModifierOptionCount; ++i) {
      if (IsSelected(FindRowControl(panel.get(), QStringLiteral("key_ComBox_check_"), i))) {
        mask |= static_cast<uint8_t>(1u << i);
      }
    }
    return mask;  // bit 0 "None", bits 1..4 Ctrl, Shift, Alt, Win
  }
  QString KeyName() {
    return Text(FindControl(panel.get(), QStringLiteral("keyset_keyboard_text_edit")));
  }

  std::unique_ptr<CKeySetControlUI> panel;
};

// The keyboard's list hides the DPI and gun key items, but a key holding such a code (a profile
// made elsewhere) still shows it under its item; only a code of no category hides the editor.
TEST_F(KeySetPanelTest, KeyboardHidesDpiAndGunKeysAndAForeignCodeHidesTheEditor) {
  auto* rows = qobject_cast<QListView*>(Combo("keyset_function_combo")->view());
  ASSERT_NE(rows, nullptr);
  struct Case {
    KeyFunction code;
    int category;
    const char* combo;
    int item;
  };
  const Case hidden[] = {{{0x13, 3, 0}, 4, "keyset_mousedpi_combo", 2},
                         {{0x72, 5, 0}, 10, "keyset_gunkey_combo", 5}};
  for (const Case& c : hidden) {
    SCOPED_TRACE(c.category);
    const int item = panel->CategoryItem(c.category);
    ASSERT_GE(item, 0);
    EXPECT_TRUE(rows->isRowHidden(item));
    panel->SetKey(Record(c.code));
    EXPECT_TRUE(IsVisible(FindControl(panel.get(), QStringLiteral("keyset_layout"))));
    EXPECT_EQ(panel->SelectedCategory(), c.category);
    EXPECT_EQ(Combo(c.combo)->currentIndex(), c.item);
    EXPECT_EQ(Built(), c.code);
  }
  EXPECT_FALSE(rows->isRowHidden(panel->CategoryItem(7)));
  panel->SetKey(Record({0x16, 1, 2}));  // a mouse factory function: no category
  EXPECT_FALSE(IsVisible(FindControl(panel.get(), QStringLiteral("keyset_layout"))));
  panel->SetKey(Record({0x30, 0xE2, 0x00}));
  EXPECT_TRUE(IsVisible(FindControl(panel.get(), QStringLiteral("keyset_layout"))));
  EXPECT_EQ(Combo("keyset_function_combo")->currentIndex(), panel->CategoryItem(7));
  EXPECT_EQ(Combo("keyset_media_combo")->currentIndex(), 7);
}

TEST_F(KeySetPanelTest, CaptureTakesModifiersAndKeysAsTheirOptionsAndUsages) {
  panel->SetKey(Record({0x20, 0x00, 0x29}));
  PickCategory(6);
  EXPECT_EQ(KeyName(), QString());
  EXPECT_EQ(Built(), (KeyFunction{0x20, 0x00, 0x00}));  // the category starts empty

  QSignalSpy captured(panel.get(), &CKeySetControlUI::Captured);
  auto* edit = FindControlAs<QLineEdit>(panel.get(), QStringLiteral("keyset_keyboard_text_edit"));
  QTest::keyClick(edit, Qt::Key_Shift);  // either Shift key gives the Shift option
  EXPECT_EQ(captured.count(), 1);
  EXPECT_EQ(Built(), (KeyFunction{0x20, 0x02, 0x00}));
  EXPECT_EQ(KeyName(), QString());

  Tick(2, false);  // Shift off, Alt on
  Tick(3, true);
  QTest::keyClick(edit, Qt::Key_A);
  EXPECT_EQ(captured.count(), 2);
  EXPECT_EQ(Built(), (KeyFunction{0x20, 0x04, 0x04}));
  EXPECT_EQ(KeyName(), QStringLiteral("A"));
  QTest::keyClick(edit, Qt::Key_F13);  // no such key in the tables: ignored
  EXPECT_EQ(captured.count(), 2);
}

// Where the platform reports scan codes (X11, Wayland: the evdev code + 8), keys are found the
// way recording finds them: right-hand modifiers give the same options as the left ones.
TEST_F(KeySetPanelTest, CaptureFindsKeysByTheirScanCodes) {
  panel->SetKey(Record({0x20, 0x00, 0x29}));
  PickCategory(6);
  auto* edit = FindControlAs<QLineEdit>(panel.get(), QStringLiteral("keyset_keyboard_text_edit"));
  const auto press = [edit](int key, quint32 nativeScanCode) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, nativeScanCode, 0, 0);
    QCoreApplication::sendEvent(edit, &event);
  };
  press(Qt::Key_Shift, 54 + 8);  // right Shift
  EXPECT_EQ(Built(), (KeyFunction{0x20, 0x02, 0x00}));
  EXPECT_EQ(KeyName(), QString());
  press(Qt::Key_Alt, 100 + 8);  // right Alt: modifiers pressed in a row combine
  press(Qt::Key_A, 30 + 8);
  EXPECT_EQ(Built(), (KeyFunction{0x20, 0x06, 0x04}));
  EXPECT_EQ(KeyName(), QStringLiteral("A"));
  press(Qt::Key_Control, 97 + 8);  // right Ctrl, after a key: a new combination
  press(Qt::Key_Enter, 96 + 8);    // keypad Enter
  EXPECT_EQ(Built(), (KeyFunction{0x20, 0x01, 0x58}));
}

TEST_F(KeySetPanelTest, FieldsBuildTheirCodesAndShowThemBack) {
  panel->SetKey(Record({0x14, 3, 5}));
  PickCategory(5);
  EXPECT_EQ(Built(), (KeyFunction{0x14, 10, 5}));  // the interval is at least 10
  EXPECT_EQ(Text(FindControl(panel.get(), QStringLiteral("keyset_mousefire_interval_edit"))),
            QStringLiteral("10"));

  // Enter in a number field asks for the change to be applied.
  QSignalSpy committed(panel.get(), &CKeySetControlUI::Committed);
  auto* interval =
      FindControlAs<QLineEdit>(panel.get(), QStringLiteral("keyset_mousefire_interval_edit"));
  QTest::keyClick(interval, Qt::Key_Return);
  EXPECT_EQ(committed.count(), 1);

  panel->SetKey(Record({0x70, 5, 2}));  // macro 5 of four: neither it nor its end mode
  EXPECT_EQ(Combo("keyset_macro_combo")->currentIndex(), -1);
  EXPECT_EQ(Combo("keyset_macro_over_combo")->currentIndex(), -1);
  EXPECT_FALSE(IsVisible(FindControl(panel.get(), QStringLiteral("keyset_macro_cycle_layout"))));
  panel->SetKey(Record({0x70, 3, 2}));
  EXPECT_EQ(Combo("keyset_macro_combo")->currentIndex(), 3);
  EXPECT_EQ(Combo("keyset_macro_over_combo")->currentIndex(), 2);
  Combo("keyset_macro_combo")->setCurrentIndex(2);
  Combo("keyset_macro_over_combo")->setCurrentIndex(4);
  panel->OnEndModeSelected();
  EXPECT_TRUE(IsVisible(FindControl(panel.get(), QStringLiteral("keyset_macro_cycle_layout"))));
  SetText(FindControl(panel.get(), QStringLiteral("keyset_macro_cycle_edit")), QStringLiteral("7"));
  EXPECT_EQ(Built(), (KeyFunction{0x71, 2, 7}));

  panel->SetKey(Record({0x20, 0x00, 0x29}));  // its own factory function
  EXPECT_EQ(Combo("keyset_function_combo")->currentIndex(), panel->CategoryItem(0));
}

// A plain key code whose key the tables do not name shows no key and no option, and the code
// becomes an empty key code; with a modifier the code is kept, shown by its modifier alone.
TEST_F(KeySetPanelTest, AKeyTheTablesDoNotNameShowsNoKey) {
  panel->SetKey(Record({0x20, 0x00, 0xF0}));
  EXPECT_EQ(panel->SelectedCategory(), 6);
  EXPECT_EQ(Ticked(), 0);
  EXPECT_EQ(KeyName(), QString());
  EXPECT_EQ(panel->Key().Code(), 0x200000u);
  panel->SetKey(Record({0x20, 0x02, 0xF0}));
  EXPECT_EQ(Ticked(), 0b00100);
  EXPECT_EQ(KeyName(), QString());
  EXPECT_EQ(panel->Key().Code(), 0x2002F0u);
}

// The macro choices follow the macro list one change at a time: the macro a key shows stays
// chosen, a removed one is chosen no more, and nothing of it reads as the user's pick.
TEST_F(KeySetPanelTest, TheMacroChoiceFollowsTheListsChanges) {
  panel->SetKey(Record({0x70, 2, 1}));  // "c"
  QComboBox* macros = Combo("keyset_macro_combo");
  QSignalSpy picks(macros, &QComboBox::currentIndexChanged);
  panel->AddMacroItem(QStringLiteral("e"));
  panel->RenameMacroItem(2, QStringLiteral("C"));
  EXPECT_EQ(macros->currentIndex(), 2);
  EXPECT_EQ(macros->currentText(), QStringLiteral("C"));
  panel->RemoveMacroItem(0);  // before it: it moves up
  panel->RemoveMacroItem(3);  // after it
  EXPECT_EQ(macros->currentIndex(), 1);
  EXPECT_EQ(macros->currentText(), QStringLiteral("C"));
  panel->RemoveMacroItem(1);  // itself: its neighbour is not chosen in its place
  EXPECT_EQ(macros->currentIndex(), -1);
  EXPECT_EQ(macros->count(), 2);
  panel->FillMacroList({});
  panel->AddMacroItem(QStringLiteral("x"));  // the first item is no choice by itself
  EXPECT_EQ(macros->currentIndex(), -1);
  EXPECT_EQ(picks.count(), 0);
}

// The modifiers are the code's bits: any of Ctrl, Shift, Alt and Win combine, "None" clears them,
// and a combination shows back as it was set.
TEST_F(KeySetPanelTest, ModifiersCombineAndShowBack) {
  panel->SetKey(Record({0x20, 0x00, 0x1B}));  // X
  PickCategory(6);                            // its own category: X stays
  Tick(1, true);
  Tick(2, true);
  EXPECT_EQ(Ticked(), 0b00110);
  EXPECT_EQ(Built(), (KeyFunction{0x20, 0x03, 0x1B}));
  panel->SetKey(Record({0x20, 0x09, 0x1B}));  // Ctrl+Win+X
  EXPECT_EQ(panel->SelectedCategory(), 6);
  EXPECT_EQ(Ticked(), 0b10010);
  EXPECT_EQ(KeyName(), QStringLiteral("X"));
  Tick(3, true);
  EXPECT_EQ(Built(), (KeyFunction{0x20, 0x0D, 0x1B}));
  Tick(0, true);
  EXPECT_EQ(Ticked(), 0b00001);
  EXPECT_EQ(Built(), (KeyFunction{0x20, 0x00, 0x1B}));
  Tick(2, true);
  EXPECT_EQ(Ticked(), 0b00100) << "a modifier clears None";
  Tick(2, false);
  EXPECT_EQ(Ticked(), 0b00001) << "no modifier left: None";
}

// Picking another category shows it with nothing chosen; the key's own category shows its code.
TEST_F(KeySetPanelTest, AnotherCategoryStartsWithNothingChosen) {
  const KeyFunction media{0x30, 0xCD, 0x00};
  panel->SetKey(Record(media));
  for (int category : {1, 7, 8, 11}) {
    PickCategory(category);
    EXPECT_EQ(Built(), media) << category;
  }
  PickCategory(7);
  EXPECT_EQ(Combo("keyset_media_combo")->currentIndex(), 1) << "its own category: its entry";
  Combo("keyset_macro_combo")->setCurrentIndex(1);  // left from an earlier key
  PickCategory(9);
  EXPECT_EQ(Combo("keyset_macro_combo")->currentIndex(), -1);
  EXPECT_EQ(Built(), media);
  // "Several times" starts at once, and keeps a count the user typed.
  QWidget* count = FindControl(panel.get(), QStringLiteral("keyset_macro_cycle_edit"));
  Combo("keyset_macro_over_combo")->setCurrentIndex(4);
  panel->OnEndModeSelected();
  EXPECT_EQ(Text(count), QStringLiteral("1"));
  SetText(count, QStringLiteral("5"));
  Combo("keyset_macro_over_combo")->setCurrentIndex(0);
  panel->OnEndModeSelected();
  Combo("keyset_macro_over_combo")->setCurrentIndex(4);
  panel->OnEndModeSelected();
  EXPECT_EQ(Text(count), QStringLiteral("5"));
}

}  // namespace
}  // namespace qv::ui
