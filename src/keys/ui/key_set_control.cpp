/*
 * Implements the key assignment panel, whose controls are built only when the panel first shows.
 * SetDeviceKind, the macro list calls and SetPending store their input first and apply it once
 * Build has run. SetKey stores a KeyAssignment in key_ and Show fills the editor of the code's
 * category. User edits are collected by BuildCode into CategoryInputs and passed to
 * BuildKeyFunction, which writes the result back into key_. The keyboard name field catches key
 * presses through eventFilter and turns them into modifier options plus a usage in keyUsage_.
 * keyUsage_ is kept apart from the name the field shows. Combos are changed through the file's
 * SelectQuietly, which blocks signals and records the index for the notification adapter.
 */
#include "keys/ui/key_set_control.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "keys/key_code_tables.h"
#include "macros/scan_code_table.h"
#include "ui/control_factory.h"
#include "ui/control_ops.h"
#include "ui/deferred_content.h"
#include "ui/language.h"
#include "ui/window_input_source.h"

namespace {

constexpr char kLayout[] = "XML\\CustomControlXML\\KeySetControl.xml";

using qv::KeyCategory;
using qv::KeyFunction;

// Indexed by category number, in the order of the KeyCategory enumerators.
constexpr const char* kCategoryTextIds[qv::kKeyCategoryCount] = {
    "keyset_cat_default_text",  "keyset_cat_mouse_text", "keyset_cat_swing_text",
    "keyset_cat_wheel_text",    "keyset_cat_dpi_text",   "keyset_cat_fire_text",
    "keyset_cat_keyboard_text", "keyset_cat_media_text", "keyset_cat_system_text",
    "keyset_cat_macro_text",    "keyset_cat_gun_text",   "keyset_cat_combo_text"};
// Combo index equals the end-mode item: 0..3 are end modes and 4 (kMacroRepeatItem) repeats.
constexpr const char* kEndModeTextIds[] = {"keyset_end_mode_0_text", "keyset_end_mode_1_text",
                                           "keyset_end_mode_2_text", "keyset_end_mode_3_text",
                                           "keyset_end_repeat_text"};
// Items show "1".."8" while their indexes 0..7 are the gun key number stored in p1.
constexpr int kGunKeys = 8;
constexpr int kMacroItemHeight = 30;

// The combo of each table-backed category.
const char* TableCombo(KeyCategory category) {
  switch (category) {
    case KeyCategory::kMouseButton:
      return "keyset_mousekey_combo";
    case KeyCategory::kDpi:
      return "keyset_mousedpi_combo";
    case KeyCategory::kMedia:
      return "keyset_media_combo";
    case KeyCategory::kSystem:
      return "keyset_system_combo";
    case KeyCategory::kCombination:
      return "keyset_combokey_combo";
    default:
      return nullptr;
  }
}

// The keyboard usage of a key as Qt names it (the window's own key events). Keys the code
// tables do not name give 0.
uint8_t UsageOfQtKey(int key, bool keypad) {
  // Qt gives the same key for a top-row digit and a keypad digit, so the keypad flag is tested
  // first. Keypad 3 gives 0x59 + 2 = 0x5B, while top-row 3 gives 0x1E + 2 = 0x20.
  if (keypad) {
    if (key >= Qt::Key_1 && key <= Qt::Key_9) return static_cast<uint8_t>(0x59 + key - Qt::Key_1);
    switch (key) {
      case Qt::Key_0:
        return 0x62;
      case Qt::Key_Period:
        return 0x63;
      case Qt::Key_Slash:
        return 0x54;
      case Qt::Key_Asterisk:
        return 0x55;
      case Qt::Key_Minus:
        return 0x56;
      case Qt::Key_Plus:
        return 0x57;
      case Qt::Key_Enter:
        return 0x58;
      default:
        break;
    }
  }
  // Any keypad key not listed above falls through to the main-keyboard mapping, for example keypad
  // Enter is handled there too.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<uint8_t>(0x04 + key - Qt::Key_A);
  if (key >= Qt::Key_1 && key <= Qt::Key_9) return static_cast<uint8_t>(0x1E + key - Qt::Key_1);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return static_cast<uint8_t>(0x3A + key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_0:
      return 0x27;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 0x28;
    case Qt::Key_Escape:
      return 0x29;
    case Qt::Key_Backspace:
      return 0x2A;
    case Qt::Key_Tab:
      return 0x2B;
    case Qt::Key_Space:
      return 0x2C;
    case Qt::Key_Minus:
      return 0x2D;
    case Qt::Key_Equal:
      return 0x2E;
    case Qt::Key_BracketLeft:
      return 0x2F;
    case Qt::Key_BracketRight:
      return 0x30;
    case Qt::Key_Backslash:
      return 0x31;
    case Qt::Key_Semicolon:
      return 0x33;
    case Qt::Key_Apostrophe:
      return 0x34;
    case Qt::Key_QuoteLeft:
      return 0x35;
    case Qt::Key_Comma:
      return 0x36;
    case Qt::Key_Period:
      return 0x37;
    case Qt::Key_Slash:
      return 0x38;
    case Qt::Key_CapsLock:
      return 0x39;
    case Qt::Key_Print:
      return 0x46;
    case Qt::Key_ScrollLock:
      return 0x47;
    case Qt::Key_Pause:
      return 0x48;
    case Qt::Key_Insert:
      return 0x49;
    case Qt::Key_Home:
      return 0x4A;
    case Qt::Key_PageUp:
      return 0x4B;
    case Qt::Key_Delete:
      return 0x4C;
    case Qt::Key_End:
      return 0x4D;
    case Qt::Key_PageDown:
      return 0x4E;
    case Qt::Key_Right:
      return 0x4F;
    case Qt::Key_Left:
      return 0x50;
    case Qt::Key_Down:
      return 0x51;
    case Qt::Key_Up:
      return 0x52;
    case Qt::Key_NumLock:
      return 0x53;
    case Qt::Key_Menu:
      return 0x65;
    default:
      return 0;
  }
}

QString Number(int value) {
  return QString::number(value);
}

uint8_t EditByte(const QWidget* edit) {
  return qv::EditFieldByte(qv::ui::Text(edit).toStdString());
}

// A null combo is ignored, so callers can pass a look-up result directly.
void SelectQuietly(QComboBox* combo, int index) {
  if (!combo) return;
  const QSignalBlocker quiet(combo);
  combo->setCurrentIndex(index);
  // The notification adapter remembers the index it last reported.
  combo->setProperty("qv_previous_index", index);
}

}  // namespace

CKeySetControlUI::CKeySetControlUI(QWidget* parent) : QFrame(parent) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  // Most users never open the key tab of a device: its controls are made when it first shows.
  qv::ui::DeferredContent::Defer(this, QString::fromLatin1(kLayout), [this] { Build(); });
}

void CKeySetControlUI::Build() {
  QWidget* content = qv::ui::LoadLayout(QString::fromLatin1(kLayout), this);
  if (!content) return;
  layout()->addWidget(content);
  // Tables are filled before the stored state is replayed, so the category items that
  // SetDeviceKind hides exist by then.
  FillTables();
  // The editor stays hidden until a key is set and its category has an item.
  qv::ui::SetVisible(qv::ui::FindControl(this, QStringLiteral("keyset_layout")), false);
  if (QWidget* name = qv::ui::FindControl(this, QStringLiteral("keyset_keyboard_text_edit"))) {
    // Key presses on the name field go to eventFilter, which captures them instead of letting them
    // be typed.
    name->installEventFilter(this);
  }
  for (const char* field :
       {"keyset_mouseswing_num_edit", "keyset_mouseswing_delay_edit",
        "keyset_mouseswing_speed_edit", "keyset_mousewheel_num_edit",
        "keyset_mousewheel_delay_edit", "keyset_mousewheel_speed_edit",
        "keyset_mousefire_interval_edit", "keyset_mousefire_num_edit", "keyset_macro_cycle_edit"}) {
    if (auto* edit = qv::ui::FindControlAs<QLineEdit>(this, QString::fromLatin1(field))) {
      // Enter in a number field reports the edit at once.
      connect(edit, &QLineEdit::returnPressed, this, &CKeySetControlUI::Committed);
    }
  }
  // What the page's owners told the panel before its controls existed.
  SetDeviceKind(kind_);
  FillMacroList(macroNames_);
  SetPending(pending_);
}

bool CKeySetControlUI::Made() const {
  return !qv::ui::DeferredContent::Waiting(this);
}

QComboBox* CKeySetControlUI::Combo(const char* name) const {
  return qv::ui::FindControlAs<QComboBox>(this, QString::fromLatin1(name));
}

void CKeySetControlUI::FillTables() {
  if (QComboBox* categories = Combo("keyset_function_combo")) {
    for (int c = 0; c < qv::kKeyCategoryCount; ++c) {
      qv::ui::AddTextIdItem(categories, QString::fromLatin1(kCategoryTextIds[c]));
      // The category number is stored as a string. CategoryItem, BuildCode and the selection
      // handlers read it back with toInt.
      categories->setItemData(c, Number(c), Qt::UserRole);
    }
  }
  for (int c = 0; c < qv::kKeyCategoryCount; ++c) {
    const auto category = static_cast<KeyCategory>(c);
    QComboBox* combo = TableCombo(category) ? Combo(TableCombo(category)) : nullptr;
    if (!combo) continue;
    // Items are added in table order, so a combo index is a table row for BuildCode and for
    // FindRowByParams in Show.
    for (const qv::CodeRow& row : qv::CategoryTable(category)) {
      const std::string_view id = row.textId;
      qv::ui::AddTextIdItem(combo, QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size())));
    }
  }
  for (const char* name : {"keyset_mouseswing_combo", "keyset_mousewheel_combo"}) {
    QComboBox* combo = Combo(name);
    const bool swing = name[13] == 's';
    qv::ui::AddTextIdItem(combo, swing ? QStringLiteral("mouse_key_left_Swing")
                                       : QStringLiteral("mouse_key_up_Swing"));
    qv::ui::AddTextIdItem(combo, swing ? QStringLiteral("mouse_key_right_Swing")
                                       : QStringLiteral("mouse_key_down_Swing"));
  }
  if (QComboBox* endModes = Combo("keyset_macro_over_combo")) {
    for (const char* id : kEndModeTextIds) qv::ui::AddTextIdItem(endModes, QString::fromLatin1(id));
  }
  if (QComboBox* guns = Combo("keyset_gunkey_combo")) {
    // Items are added without text ids, so their labels do not follow a language change.
    for (int i = 0; i < kGunKeys; ++i) guns->addItem(Number(i + 1));
  }
  if (QComboBox* macros = Combo("keyset_macro_combo")) {
    macros->setStyleSheet(QStringLiteral("QComboBox QAbstractItemView::item { min-height: %1px; }")
                              .arg(kMacroItemHeight));
  }
}

// Kind 1 hides the categories that IsCategoryHiddenOnKeyboard names. Any other kind shows them all
// again.
void CKeySetControlUI::SetDeviceKind(int kind) {
  kind_ = kind;
  if (!Made()) return;
  QComboBox* categories = Combo("keyset_function_combo");
  if (!categories) return;
  // Items stay in the list, so that their numbers do not move, but cannot be seen or picked. A
  // key that holds such a code still shows it under its item (a profile made for another
  // keyboard, say).
  auto* rows = qobject_cast<QListView*>(categories->view());
  auto* items = qobject_cast<QStandardItemModel*>(categories->model());
  for (int c = 0; c < categories->count(); ++c) {
    const auto category =
        static_cast<KeyCategory>(categories->itemData(c, Qt::UserRole).toString().toInt());
    const bool hidden = kind == 1 && qv::IsCategoryHiddenOnKeyboard(category);
    if (rows) rows->setRowHidden(c, hidden);
    // A disabled model item cannot be picked even if the view still shows it.
    if (QStandardItem* item = items ? items->item(c) : nullptr) item->setEnabled(!hidden);
  }
}

void CKeySetControlUI::FillMacroList(const QStringList& names) {
  macroNames_ = names;
  if (!Made()) return;
  QComboBox* macros = Combo("keyset_macro_combo");
  if (!macros) return;
  const QSignalBlocker quiet(macros);
  macros->clear();
  macros->addItems(names);
  // After refilling, no macro is chosen, so the first name does not become the key's macro.
  macros->setCurrentIndex(-1);
}

void CKeySetControlUI::AddMacroItem(const QString& name) {
  macroNames_ << name;
  if (!Made()) return;
  QComboBox* macros = Combo("keyset_macro_combo");
  if (!macros) return;
  // The first item of an empty list would become the choice by itself.
  const int chosen = macros->currentIndex();
  {
    const QSignalBlocker quiet(macros);
    macros->addItem(name);
  }
  SelectQuietly(macros, chosen);
}

void CKeySetControlUI::RemoveMacroItem(int index) {
  // The stored list is kept in step even before the controls exist, so Build can replay it.
  if (index >= 0 && index < macroNames_.size()) macroNames_.removeAt(index);
  if (!Made()) return;
  QComboBox* macros = Combo("keyset_macro_combo");
  if (!macros || index < 0 || index >= macros->count()) return;
  const int chosen = macros->currentIndex();
  {
    const QSignalBlocker quiet(macros);
    macros->removeItem(index);
  }
  // Later macros move up one place; the removed one is nobody's choice, and its neighbour must
  // not become one.
  SelectQuietly(macros, chosen == index ? -1 : chosen > index ? chosen - 1 : chosen);
}

void CKeySetControlUI::RenameMacroItem(int index, const QString& name) {
  if (index >= 0 && index < macroNames_.size()) macroNames_[index] = name;
  if (!Made()) return;
  if (QComboBox* macros = Combo("keyset_macro_combo")) macros->setItemText(index, name);
}

KeyFunction CKeySetControlUI::Current() const {
  return {key_.kind, key_.first, key_.second};
}

KeyFunction CKeySetControlUI::Default() const {
  return {key_.defaultKind, key_.defaultFirst, key_.defaultSecond};
}

// Searches by item data rather than assuming position equals number. Gives -1 when the combo or
// the item is missing.
int CKeySetControlUI::CategoryItem(int category) const {
  QComboBox* categories = Combo("keyset_function_combo");
  if (!categories) return -1;
  for (int i = 0; i < categories->count(); ++i) {
    const QString number = categories->itemData(i, Qt::UserRole).toString();
    if (number.isEmpty()) continue;
    if (number.toInt() == category) return i;
  }
  return -1;
}

uint8_t CKeySetControlUI::SelectedModifiers() const {
  uint8_t mask = 0;
  // Options 1..4 map to bits 0x01..0x08. Ctrl with Alt checked gives 0x05.
  for (int i = 1; i < qv::kModifierOptionCount; ++i) {
    if (qv::ui::IsSelected(qv::ui::FindRowControl(this, QStringLiteral("key_ComBox_check_"), i))) {
      mask |= qv::ModifierBitOfOption(i);
    }
  }
  return mask;
}

void CKeySetControlUI::ShowModifiers(uint8_t mask, bool blank) {
  for (int i = 0; i < qv::kModifierOptionCount; ++i) {
    auto* button = qobject_cast<QAbstractButton*>(
        qv::ui::FindRowControl(this, QStringLiteral("key_ComBox_check_"), i));
    if (!button) continue;
    const QSignalBlocker quiet(button);
    // "None" (option 0) is checked only for an empty mask and blank false. Blank true leaves all
    // five options unchecked.
    button->setChecked(i == 0 ? !blank && mask == 0 : (mask & qv::ModifierBitOfOption(i)) != 0);
  }
}

void CKeySetControlUI::SetKey(const qv::KeyAssignment& assignment) {
  key_ = assignment;
  // hasKey_ is set before showing, so the editor reflects the new key at once.
  hasKey_ = true;
  ShowCurrent();
}

void CKeySetControlUI::ClearKey() {
  hasKey_ = false;
  // key_ is kept. Only the editor is hidden.
  qv::ui::SetVisible(qv::ui::FindControl(this, QStringLiteral("keyset_layout")), false);
}

void CKeySetControlUI::ShowCurrent() {
  Show(Current());
}

void CKeySetControlUI::ShowDefault() {
  Show(Default());
}

void CKeySetControlUI::Show(const KeyFunction& code) {
  // Classified against the key's default, so the default code shows under the default category.
  const std::optional<KeyCategory> category = qv::ClassifyKeyFunction(code, Default());
  const auto at = [this](const char* name) {
    return qv::ui::FindControl(this, QString::fromLatin1(name));
  };
  if (category) {
    switch (*category) {
      case KeyCategory::kMouseSwing:
      case KeyCategory::kMouseWheel: {
        const bool swing = *category == KeyCategory::kMouseSwing;
        const qv::MotionFields f = swing ? qv::SwingFields(code) : qv::WheelFields(code);
        const char* prefix = swing ? "keyset_mouseswing_" : "keyset_mousewheel_";
        const auto named = [&](const char* suffix) {
          return qv::ui::FindControl(this, QString::fromLatin1(prefix) + QLatin1String(suffix));
        };
        qv::ui::ShowText(named("delay_edit"), Number(f.delay));
        qv::ui::ShowText(named("speed_edit"), Number(f.speed));
        qv::ui::ShowText(named("num_edit"), Number(f.count));
        SelectQuietly(qobject_cast<QComboBox*>(named("combo")), f.secondDirection ? 1 : 0);
        break;
      }
      case KeyCategory::kFire: {
        const qv::FireFields f = qv::FireFieldsOf(code);
        qv::ui::ShowText(at("keyset_mousefire_interval_edit"), Number(f.interval));
        qv::ui::ShowText(at("keyset_mousefire_num_edit"), Number(f.count));
        break;
      }
      case KeyCategory::kKeyboardKey: {
        const qv::KeyboardFields f = qv::KeyboardFieldsOf(code);
        const std::optional<size_t> row = qv::KeyRowOfUsage(f.usage);
        // A usage the tables do not know is not kept, so BuildCode writes usage 0 for it.
        keyUsage_ = row ? f.usage : 0;
        // Without modifiers the code is its key alone: a key the tables do not know is none.
        if (code.first == 0 && !row) {
          ShowModifiers(0, true);
          qv::ui::ShowText(at("keyset_keyboard_text_edit"), QString());
          key_.first = 0;
          key_.second = 0;
        } else {
          ShowModifiers(f.modifiers);
          QString name;
          if (row) {
            const std::string_view id = qv::KeyCodeTable()[*row].textId;
            name = qv::ui::CResourceManager::Text(
                QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size())));
          }
          qv::ui::ShowText(at("keyset_keyboard_text_edit"), name);
        }
        break;
      }
      case KeyCategory::kMacro: {
        QComboBox* macros = Combo("keyset_macro_combo");
        const qv::MacroFields f = qv::MacroFieldsOf(code);
        // The macro index must be below the list count. Otherwise no macro and no end mode are
        // shown.
        const bool known = macros && f.macroIndex < macros->count();
        SelectQuietly(macros, known ? f.macroIndex : -1);
        const bool repeat = code.kind == qv::kKindMacroRepeat;
        // The repeat count is written only for the repeat kind. For an end mode the field keeps
        // its previous text.
        if (repeat) qv::ui::ShowText(at("keyset_macro_cycle_edit"), Number(f.repeatCount));
        // An end mode belongs to its macro: for a macro the list does not hold there is none.
        SelectQuietly(Combo("keyset_macro_over_combo"), repeat  ? qv::kMacroRepeatItem
                                                        : known ? f.endModeItem
                                                                : -1);
        qv::ui::SetVisible(at("keyset_macro_cycle_layout"), repeat && known);
        break;
      }
      case KeyCategory::kGunKey:
        SelectQuietly(Combo("keyset_gunkey_combo"), code.first);
        break;
      default:
        // Remaining table categories select the row whose bytes match. With no matching row the
        // combo keeps its old choice, and kDefault has no combo at all.
        if (const char* name = TableCombo(*category)) {
          const std::optional<size_t> row =
              qv::FindRowByParams(qv::CategoryTable(*category), code.first, code.second);
          if (row) SelectQuietly(Combo(name), static_cast<int>(*row));
        }
        break;
    }
  }
  const int item = category ? CategoryItem(static_cast<int>(*category)) : -1;
  QWidget* editor = at("keyset_layout");
  // An unknown code, or a category whose item is missing, hides the editor instead of showing a
  // wrong page.
  if (item < 0) {
    qv::ui::SetVisible(editor, false);
    return;
  }
  qv::ui::SetVisible(editor, true);
  SelectQuietly(Combo("keyset_function_combo"), item);
  // Tab pages are indexed by category number, not by combo item.
  qv::ui::SelectItem(at("function_switch_tablayout"), static_cast<int>(*category));
}

qv::KeyAssignment CKeySetControlUI::BuildCode() {
  QComboBox* categories = Combo("keyset_function_combo");
  qv::CategoryInputs in;
  // Nothing selected counts as category 0, which makes BuildKeyFunction return the default code.
  in.category = categories && categories->currentIndex() >= 0
                    ? categories->currentData(Qt::UserRole).toString().toInt()
                    : 0;
  const auto category = static_cast<KeyCategory>(in.category);
  if (const char* name = TableCombo(category)) {
    if (QComboBox* combo = Combo(name)) in.tableRow = combo->currentIndex();
  }
  const bool swing = category == KeyCategory::kMouseSwing;
  // Only one motion set is read. Any non-swing category reads the wheel fields, which
  // BuildKeyFunction ignores unless the category is wheel.
  const QString prefix =
      swing ? QStringLiteral("keyset_mouseswing_") : QStringLiteral("keyset_mousewheel_");
  in.motion.delay = EditByte(qv::ui::FindControl(this, prefix + QStringLiteral("delay_edit")));
  in.motion.speed = EditByte(qv::ui::FindControl(this, prefix + QStringLiteral("speed_edit")));
  in.motion.count = EditByte(qv::ui::FindControl(this, prefix + QStringLiteral("num_edit")));
  if (auto* direction = qv::ui::FindControlAs<QComboBox>(this, prefix + QStringLiteral("combo"))) {
    in.motion.secondDirection = direction->currentIndex() == 1;
  }
  in.fire.interval =
      EditByte(qv::ui::FindControl(this, QStringLiteral("keyset_mousefire_interval_edit")));
  in.fire.count = EditByte(qv::ui::FindControl(this, QStringLiteral("keyset_mousefire_num_edit")));
  in.keyboard.modifiers = SelectedModifiers();
  in.keyboard.usage = keyUsage_;
  if (QComboBox* macros = Combo("keyset_macro_combo")) in.macroIndex = macros->currentIndex();
  if (QComboBox* endModes = Combo("keyset_macro_over_combo"))
    in.endModeItem = endModes->currentIndex();
  in.repeatCount = EditByte(qv::ui::FindControl(this, QStringLiteral("keyset_macro_cycle_edit")));
  if (QComboBox* guns = Combo("keyset_gunkey_combo")) in.gunKey = guns->currentIndex();
  QComboBox* macros = Combo("keyset_macro_combo");
  const KeyFunction code = qv::BuildKeyFunction(in, Current(), Default(),
                                                macros ? static_cast<size_t>(macros->count()) : 0);
  key_.kind = code.kind;
  key_.first = code.first;
  key_.second = code.second;
  // Shown back as it was stored (a fire interval below the minimum, say). A category picked
  // before its choices are made (no macro chosen yet) keeps its page: the code stays as it was
  // until they are, and showing it would take the user back to the old category.
  if (qv::ClassifyKeyFunction(code, Default()) == category) Show(code);
  return key_;
}

void CKeySetControlUI::OnCategorySelected() {
  QComboBox* categories = Combo("keyset_function_combo");
  if (!categories || categories->currentIndex() < 0) return;
  // The tab page is switched first, even when the values shown are the key's own.
  const int category = categories->currentData(Qt::UserRole).toString().toInt();
  const auto at = [this](const char* name) {
    return qv::ui::FindControl(this, QString::fromLatin1(name));
  };
  qv::ui::SelectItem(at("function_switch_tablayout"), category);
  // Back to the key's own category: its values again.
  const std::optional<KeyCategory> own = qv::ClassifyKeyFunction(Current(), Default());
  if (own && static_cast<int>(*own) == category) {
    Show(Current());
    return;
  }
  // Another category starts with nothing chosen, so that the key keeps its function until the
  // user picks one (a list's first entry is not a choice).
  const auto picked = static_cast<KeyCategory>(category);
  // Index -1 here means "no choice yet", so BuildCode keeps the current code until the user picks.
  if (const char* name = TableCombo(picked)) SelectQuietly(Combo(name), -1);
  switch (picked) {
    case KeyCategory::kMacro:
      SelectQuietly(Combo("keyset_macro_combo"), -1);
      // End mode starts at item 0 and the repeat count row is hidden until item 4 is picked.
      SelectQuietly(Combo("keyset_macro_over_combo"), 0);
      qv::ui::SetVisible(at("keyset_macro_cycle_layout"), false);
      break;
    case KeyCategory::kGunKey:
      SelectQuietly(Combo("keyset_gunkey_combo"), -1);
      break;
    case KeyCategory::kKeyboardKey:
      qv::ui::ShowText(at("keyset_keyboard_text_edit"), QString());
      ShowModifiers(0, true);
      // With keyUsage_ 0 the next captured modifier starts a new combination.
      keyUsage_ = 0;
      break;
    default:
      break;
  }
}

int CKeySetControlUI::SelectedCategory() const {
  QComboBox* categories = Combo("keyset_function_combo");
  if (!categories || categories->currentIndex() < 0) return -1;
  return categories->currentData(Qt::UserRole).toString().toInt();
}

void CKeySetControlUI::OnEndModeSelected() {
  QComboBox* endModes = Combo("keyset_macro_over_combo");
  const bool repeat = endModes && endModes->currentIndex() == qv::kMacroRepeatItem;
  QWidget* count = qv::ui::FindControl(this, QStringLiteral("keyset_macro_cycle_edit"));
  qv::ui::SetVisible(qv::ui::FindControl(this, QStringLiteral("keyset_macro_cycle_layout")),
                     repeat);
  // "Several times" starts at once, not at never.
  if (repeat && EditByte(count) == 0) qv::ui::ShowText(count, QStringLiteral("1"));
}

void CKeySetControlUI::OnModifierSelected(int option) {
  auto* button = qobject_cast<QAbstractButton*>(
      qv::ui::FindRowControl(this, QStringLiteral("key_ComBox_check_"), option));
  if (!button) return;
  // "None" clears the modifiers; any modifier clears "None"; several modifiers combine.
  if (option == 0) {
    ShowModifiers(0);
  } else {
    // Recomputed from the boxes, so unchecking the last modifier checks "None" again.
    ShowModifiers(SelectedModifiers());
  }
}

bool CKeySetControlUI::CaptureKey(int qtKey, bool keypad) {
  int modifier = -1;
  switch (qtKey) {
    case Qt::Key_Control:
      modifier = 1;
      break;
    case Qt::Key_Shift:
      modifier = 2;
      break;
    case Qt::Key_Alt:
      modifier = 3;
      break;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
      modifier = 4;
      break;
    default:
      break;
  }
  // Modifier keys map to options 1..4 and never set a usage.
  if (modifier > 0) {
    CaptureModifier(modifier);
    return true;
  }
  const uint8_t usage = UsageOfQtKey(qtKey, keypad);
  const std::optional<size_t> row = usage ? qv::KeyRowOfUsage(usage) : std::nullopt;
  // A key with no usage, or a usage not in the tables, is not captured, so no Captured() is sent.
  if (!row) return false;
  CaptureUsage(*row);
  return true;
}

bool CKeySetControlUI::CaptureScan(uint8_t scanCode, bool extended) {
  const std::optional<size_t> row = qv::ScanCodeRowOf(scanCode, extended);
  if (!row) return false;
  const qv::CodeRow& code = qv::KeyCodeTable()[*row];
  // Scan codes whose row holds any other kind are not captured.
  if (code.function.kind != qv::kKindKey) return false;
  if (*row < qv::kFirstPlainKeyRow) {
    // Rows before kFirstPlainKeyRow are modifiers, four per hand. Row 5 gives 1 + 5 % 4 = option
    // 2.
    CaptureModifier(1 + static_cast<int>(*row % 4));  // either hand's key gives the option
  } else {
    CaptureUsage(*row);
  }
  return true;
}

void CKeySetControlUI::CaptureModifier(int option) {
  // Modifiers pressed one after another combine (Ctrl, Shift, then X); after a key, the next
  // modifier starts a new combination.
  const uint8_t held = keyUsage_ == 0 ? SelectedModifiers() : uint8_t{0};
  ShowModifiers(static_cast<uint8_t>(held | qv::ModifierBitOfOption(option)));
  qv::ui::ShowText(qv::ui::FindControl(this, QStringLiteral("keyset_keyboard_text_edit")),
                   QString());
  keyUsage_ = 0;
}

void CKeySetControlUI::CaptureUsage(size_t row) {
  const qv::CodeRow& code = qv::KeyCodeTable()[row];
  // Re-showing the checked modifiers also unchecks "None" when any modifier is held.
  ShowModifiers(SelectedModifiers());
  qv::ui::ShowText(qv::ui::FindControl(this, QStringLiteral("keyset_keyboard_text_edit")),
                   qv::ui::CResourceManager::Text(QString::fromUtf8(
                       code.textId.data(), static_cast<qsizetype>(code.textId.size()))));
  // The usage is the table row's p2, which is what KeyboardFunction stores.
  keyUsage_ = code.function.second;
}

bool CKeySetControlUI::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress &&
      watched == qv::ui::FindControl(this, QStringLiteral("keyset_keyboard_text_edit"))) {
    const auto* press = static_cast<QKeyEvent*>(event);
    // Auto-repeats are swallowed, so holding a key captures it only once.
    if (press->isAutoRepeat()) return true;
    // By the key's scan code where the platform gives one, as recording finds keys; by Qt's
    // key otherwise.
    const std::optional<qv::InputEvent> input = qv::ui::WindowInputSource::Translate(*press);
    const bool captured =
        input && input->kind == qv::InputEvent::Kind::kKey
            ? CaptureScan(input->key.scanCode, input->key.extended)
            : CaptureKey(press->key(), press->modifiers().testFlag(Qt::KeypadModifier));
    if (captured) Q_EMIT Captured();
    // Every press on the field is consumed, captured or not, so the field never shows typed text.
    return true;  // the field shows names, not typed text
  }
  return QFrame::eventFilter(watched, event);
}

void CKeySetControlUI::SetPending(bool pending) {
  pending_ = pending;
  if (!Made()) return;
  for (const char* name : {"key_butt_keysave", "key_butt_keycancel", "key_butt_prosave"}) {
    // The save and cancel buttons are enabled only while a change is pending.
    qv::ui::SetEnabled(qv::ui::FindControl(this, QString::fromLatin1(name)), pending);
  }
}
