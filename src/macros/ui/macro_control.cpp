/*
 * The macro panel: it loads its layout, keeps a MacroStore (macros_) for the name list and the
 * files, a working step list (list_) holding the selected macro's events, and a recorder that adds
 * captured input to list_. Every edit goes into list_, which logs its changes. SyncRows replays
 * that log onto the step view, building or refilling row widgets, and SaveEvents then writes the
 * events through the store. Changes to the name list go through ListChanged, which refills the
 * names and reselects, and SelectMacro reloads the steps from the file. The syncing_ flag marks
 * replays, so selection and focus signals raised by rebuilt rows are not taken as the user's.
 */
#include "macros/ui/macro_control.h"

#include <json/json.h>

#include <QCheckBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

#include "keys/key_code_tables.h"
#include "macros/macro_actions.h"
#include "ui/control_factory.h"
#include "ui/control_ops.h"
#include "ui/language.h"
#include "ui/notify_adapter.h"

namespace {

using qv::MacroEvent;
using qv::MacroResult;

// Size hint of every name and step item, and the fixed height of each step row widget.
constexpr int kRowHeight = 30;
constexpr int kDelayFieldHeight = 25;
// Delay of the single-shot scroll timer. Each recorded or inserted step restarts it, so a burst of
// steps scrolls once, 50 ms after the last one.
constexpr int kScrollDelayMs = 50;

// The controls that need a selected macro.
// Only the stop button acts while a recording runs; these are shown off meanwhile, so that no
// button looks ready and does nothing.
constexpr const char* kIdleOnlyButtons[] = {
    "macro_btn_name_add", "macro_btn_name_sub", "macro_btn_name_edit",  "macro_btn_save",
    "macro_btn_cancel",   "macro_btn_import",   "macro_btn_export",     "macro_btn_up",
    "macro_btn_down",     "macro_btn_uptop",    "macro_btn_downbottom", "macro_btn_delete",
    "macro_btn_deleteall"};

// Enabled only while a macro with an identifier is selected (ShowEditing). They are off from
// construction until then.
constexpr const char* kEditingControls[] = {"macro_action_layout", "mouse_move_layout",
                                            "macro_btn_export", "macro_btn_name_sub",
                                            "macro_btn_name_edit"};

// Default clock of the recorder: milliseconds of the monotonic clock, so measured delays do not
// jump when the wall clock is set.
uint64_t SteadyMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// A string_view need not be null-terminated, so the length is passed explicitly.
QString FromView(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Style sheet rules keyed on a dynamic property are only applied again after unpolish and polish.
// Both run only when the value really changes, which saves a repolish on every row refill.
void SetStyleName(QLabel* label, const char* style) {
  if (label->property("qvstyle").toString() == QLatin1String(style)) return;
  label->setProperty("qvstyle", QString::fromLatin1(style));
  label->style()->unpolish(label);
  label->style()->polish(label);
}

// The name a step shows: the key code table's name of its key or modifier, the mouse action
// table's name of its button or move; none for anything else.
std::string_view StepTextId(const MacroEvent& event) {
  // One table serves both keys (looked up by usage) and modifiers (looked up by bit).
  const auto keys = qv::KeyCodeTable();
  if (event.type == qv::kMacroKey) {
    if (const auto row = qv::KeyRowOfUsage(event.button)) return keys[*row].textId;
    return {};
  }
  if (event.type == qv::kMacroModifier) {
    if (const auto row = qv::ModifierRowOfBit(event.button)) return keys[*row].textId;
    return {};
  }
  // Every other type (mouse buttons and moves) goes to the mouse action table; -1 from it gives an
  // empty name.
  const int row = qv::MouseActionRowOf(event);
  return row < 0 ? std::string_view() : std::string_view(qv::MouseActionTable()[row].textId);
}

// The first mouse action table row of a button item name ("left", "middle", ...): its press
// row; the release row follows it.
int ButtonPressRow(const QString& button) {
  // Press and release rows come in pairs. For example, "right" gives 2 for the press, and
  // InsertMenuAction uses 3 for its release.
  if (button == QLatin1String("left")) return 0;
  if (button == QLatin1String("right")) return 2;
  if (button == QLatin1String("middle")) return 4;
  if (button == QLatin1String("forward")) return 6;
  if (button == QLatin1String("back")) return 8;
  return -1;
}

}  // namespace

// The timer is made before the layout check, so scrollTimer_ exists even when the layout fails to
// load. The early return then leaves names_ and steps_ null, and the methods test for that.
CMacroControlUI::CMacroControlUI(QWidget* parent) : QFrame(parent), recorder_(SteadyMs) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  QWidget* content =
      qv::ui::LoadLayout(QStringLiteral("XML\\CustomControlXML\\MacroControl.xml"), this);
  scrollTimer_ = new QTimer(this);
  scrollTimer_->setSingleShot(true);
  scrollTimer_->setInterval(kScrollDelayMs);
  connect(scrollTimer_, &QTimer::timeout, this, [this] {
    if (steps_ && steps_->currentItem()) steps_->scrollToItem(steps_->currentItem());
  });
  if (!content) return;
  box->addWidget(content);
  names_ = qv::ui::FindControlAs<QListWidget>(this, QStringLiteral("macro_name_list"));
  steps_ = qv::ui::FindControlAs<QListWidget>(this, QStringLiteral("macro_action_list"));
  if (steps_) {
    steps_->setSelectionMode(QAbstractItemView::SingleSelection);
    steps_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The user's pick of a step is the working list's selection.
    connect(steps_, &QListWidget::currentRowChanged, this, [this](int row) {
      // SyncRows and SelectStepOf change the current row themselves. Without this guard the
      // working list would be reselected from the view in the middle of a replay.
      if (!syncing_) list_.Select(row);
    });
    // A step's row raises the activation itself: routing knows the rows by their name.
    connect(steps_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
      if (QWidget* row = steps_->itemWidget(item)) {
        qv::ui::SendNotify(row, QStringLiteral("itemactivate"), steps_->row(item));
      }
    });
  }
  // Move distance fields accept digits only; MoveDistance reads them.
  for (const char* name :
       {"mouse_x_left_edit", "mouse_x_right_edit", "mouse_y_up_edit", "mouse_y_down_edit"}) {
    qv::ui::SetNumberOnly(Control(name), true);
  }
  qv::ui::SetNumberOnly(Control("macro_fixed_time_edit"), true);
  // Nothing is selected at start, so the editing controls begin disabled.
  ShowEditing(false);
}

CMacroControlUI::~CMacroControlUI() = default;

QWidget* CMacroControlUI::Control(const char* name) const {
  return qv::ui::FindControl(this, QString::fromLatin1(name));
}

// Builds a new recorder with the given clock and hands it the old recorder's memories, so they
// carry over.
void CMacroControlUI::SetClock(qv::MacroRecorder::Clock clock) {
  recorder_ = qv::MacroRecorder(std::move(clock), recorder_.Memories());
}

void CMacroControlUI::ShareRecorderMemories(std::shared_ptr<qv::RecorderMemories> memories) {
  recorder_.ShareMemories(std::move(memories));
}

// Messages are dropped when no tell_ callback is set.
void CMacroControlUI::Tell(const char* textId) {
  if (tell_) tell_(QString::fromLatin1(textId));
}

// kDone, kRefused, kListFull and kNameBlank produce no message here; callers that report them must
// do so themselves.
void CMacroControlUI::TellResult(MacroResult result) {
  switch (result) {
    case MacroResult::kWriteFailed:
      Tell("macro_write_failed_text");
      break;
    case MacroResult::kBadFile:
      Tell("macro_import_bad_text");
      break;
    case MacroResult::kNameTaken:
      Tell("message_text_5");
      break;
    case MacroResult::kTooManyEvents:
      Tell("message_text_17");
      break;
    default:
      break;
  }
}

void CMacroControlUI::SetFolder(const std::string& dataFolder, const std::string& configFileName) {
  macros_.SetFolder(dataFolder, configFileName);
}

// The list is filled with no row current, so SelectMacro clears the store's selection and the
// steps. The returned names are the key panel's macro choices.
QStringList CMacroControlUI::LoadNames() {
  TellResult(macros_.Load());
  FillNames(-1);
  SelectMacro();
  return Names();
}

QStringList CMacroControlUI::Names() const {
  QStringList names;
  for (const std::string& name : macros_.Names()) names << QString::fromStdString(name);
  return names;
}

// Signals are blocked while filling, so clear() and the new rows do not reach selection handlers
// as user picks.
void CMacroControlUI::FillNames(int select) {
  if (!names_) return;
  // Filling is not the user's pick: the selection is applied by the caller.
  const QSignalBlocker quiet(names_);
  names_->clear();
  for (const qv::MacroEntry& entry : macros_.Entries()) {
    auto* item = new QListWidgetItem(QString::fromStdString(entry.name), names_);
    item->setData(Qt::UserRole, QString::fromStdString(entry.id));
    item->setSizeHint(QSize(0, kRowHeight));
  }
  names_->setCurrentRow(select);
  // Records the row that is current after the fill.
  names_->setProperty("qv_previous_index", names_->currentRow());
}

void CMacroControlUI::ShowEditing(bool enabled) {
  for (const char* name : kEditingControls) qv::ui::SetEnabled(Control(name), enabled);
}

// The view's current row is offered to the store, which refuses rows outside the list; Selected()
// then tells what was accepted. With no usable selection, the name field shows a single space if
// macros exist and is empty if the list is empty.
void CMacroControlUI::SelectMacro() {
  const int row = names_ ? names_->currentRow() : -1;
  macros_.Select(row);
  auto* name = qobject_cast<QLineEdit*>(Control("macro_edit_macroname"));
  const int selected = macros_.Selected();
  if (selected >= 0 && !macros_.Entries()[selected].id.empty()) {
    ShowEditing(true);
    LoadSteps();
    if (name) name->setText(QString::fromStdString(macros_.Entries()[selected].name));
    return;
  }
  if (name) name->setText(macros_.Entries().empty() ? QString() : QStringLiteral(" "));
  list_.Clear();
  SyncRows();
  ShowEditing(false);
}

// The events are loaded even for a damaged file, so the view is emptied rather than left showing
// the previous macro. The damaged-file message takes precedence over the trimmed one.
void CMacroControlUI::LoadSteps() {
  qv::MacroEventsRead read;
  const MacroResult result = macros_.LoadEvents(macros_.Selected(), &read);
  list_.Load(read.events);
  SyncRows();
  if (result == MacroResult::kBadFile) {
    Tell("macro_file_damaged_text");
  } else if (read.Trimmed()) {
    Tell("macro_trimmed_text");
  }
}

MacroResult CMacroControlUI::Create() {
  // A full list is refused before the store is asked, with no message; the caller receives
  // kListFull to report it.
  if (static_cast<int>(macros_.Entries().size()) >= qv::kMaxMacros) return MacroResult::kListFull;
  return ListChanged(macros_.Create());
}

// Only kDone refills the view. A failed operation leaves the store as it was, so the view still
// matches it. The refill selects the store's selection (a new macro, or row 0 after a removal),
// and SelectMacro then loads that macro's steps.
MacroResult CMacroControlUI::ListChanged(MacroResult result) {
  if (result != MacroResult::kDone) {
    TellResult(result);
    return result;
  }
  FillNames(macros_.Selected());
  SelectMacro();
  Q_EMIT NamesChanged();
  return result;
}

// The text is passed as typed, untrimmed. On success only that item's text changes, with no
// refill, so the selection and the loaded steps stay as they are.
MacroResult CMacroControlUI::Rename() {
  const int selected = macros_.Selected();
  if (selected < 0) return MacroResult::kRefused;
  const QString text = qv::ui::Text(Control("macro_edit_macroname"));
  const MacroResult result = macros_.Rename(selected, text.toStdString());
  if (result == MacroResult::kDone) {
    if (names_ && names_->item(selected)) names_->item(selected)->setText(text);
    Q_EMIT NamesChanged();
  } else {
    TellResult(result);
  }
  return result;
}

// The store rewrites the affected profiles and the list; ListChanged then shows the new selection.
MacroResult CMacroControlUI::Remove(const std::vector<std::string>& profilePaths,
                                    std::vector<std::string>* changedProfiles) {
  const int selected = macros_.Selected();
  if (selected < 0) return MacroResult::kRefused;
  return ListChanged(macros_.Remove(selected, profilePaths, changedProfiles));
}

// Delay fields may hold text that was never committed. Each field is parsed; a changed value goes
// into list_ as an update, which SyncRows later refills. An equal value written differently is
// rewritten in place: for example, "007" parses to 7, matching the stored 7, so the field becomes
// "7". Rows without an event or without a field are skipped.
void CMacroControlUI::ReadDelayFields() {
  for (size_t i = 0; i < list_.Size(); ++i) {
    const auto& event = list_.Row(i).event;
    QWidget* row = RowWidget(static_cast<int>(i));
    auto* field = row ? row->findChild<QLineEdit*>(QStringLiteral("macro_delay")) : nullptr;
    if (!event || !field) continue;
    const uint16_t delay = qv::ParseDelayText(field->text().toStdString());
    if (delay != event->delay) {
      MacroEvent changed = *event;
      changed.delay = delay;
      list_.Update(i, changed);
    } else if (field->text() != QString::number(delay)) {
      field->setText(QString::number(delay));  // "" and "007" are saved as "0" and "7"
    }
  }
}

// Returns false when no macro is selected or the entry has no identifier. Typed delays are read
// first so they are part of the save. If TakeEventsForSave had to trim steps past the limit, their
// rows are dropped by SyncRows, the message is shown and nothing is written.
bool CMacroControlUI::SaveEvents() {
  const int selected = macros_.Selected();
  if (selected < 0 || macros_.Entries()[selected].id.empty()) return false;
  ReadDelayFields();
  bool trimmed = false;
  const std::vector<MacroEvent> events = list_.TakeEventsForSave(&trimmed);
  SyncRows();
  if (trimmed) {
    Tell("message_text_17");
    return false;
  }
  const MacroResult result = macros_.SaveEvents(selected, events);
  TellResult(result);
  return result == MacroResult::kDone;
}

// Reads the selected macro's steps from its file again, discarding unsaved changes in list_.
void CMacroControlUI::Reload() {
  SelectMacro();
}

MacroResult CMacroControlUI::Import(const QString& path) {
  // The same full-list check as Create, before the store is asked.
  if (static_cast<int>(macros_.Entries().size()) >= qv::kMaxMacros) return MacroResult::kListFull;
  qv::MacroEventsRead imported;
  const MacroResult result = ListChanged(macros_.Import(path.toStdString(), &imported));
  if (result != MacroResult::kDone) return result;
  // The path is remembered only for a successful import.
  lastImport_ = path;
  if (imported.Trimmed()) Tell("macro_trimmed_text");
  return result;
}

MacroResult CMacroControlUI::Export(const QString& path) {
  const int selected = macros_.Selected();
  if (selected < 0) return MacroResult::kRefused;
  qv::MacroEventsRead exported;
  const MacroResult result = macros_.Export(selected, path.toStdString(), &exported);
  TellResult(result);
  // A trimmed export is still kDone, so the trimmed message follows the result.
  if (result == MacroResult::kDone && exported.Trimmed()) Tell("macro_trimmed_text");
  return result;
}

int CMacroControlUI::CheckedTimingMode() const {
  auto* check = qobject_cast<QCheckBox*>(Control("macro_check_time"));
  // The timing mode comes from the checkbox: fixed when it is checked, measured otherwise or when
  // the checkbox is missing.
  return check && check->isChecked() ? qv::kTimingFixed : qv::kTimingMeasured;
}

// Does nothing while a recording runs. If the recorder returns a corrected fixed-delay text, the
// field shows it with the cursor at the end.
void CMacroControlUI::StartRecording(int timingMode, qv::RecordKind kind) {
  if (recorder_.Recording()) return;
  auto* fixed = qobject_cast<QLineEdit*>(Control("macro_fixed_time_edit"));
  const std::string text = fixed ? fixed->text().toStdString() : std::string();
  if (const auto corrected = recorder_.Start(timingMode, kind, text); corrected && fixed) {
    fixed->setText(QString::fromStdString(*corrected));
    fixed->setCursorPosition(static_cast<int>(fixed->text().size()));
  }
  SetRecordingState(true);
  // The stop rectangle is taken only after SetRecordingState has shown and laid out the button;
  // before that StopButtonRect would return an empty rectangle.
  recorder_.SetStopButton(StopButtonRect());
}

// The recorded steps are saved as soon as the recording stops.
void CMacroControlUI::StopRecording() {
  if (!recorder_.Recording()) return;
  recorder_.Stop();
  SetRecordingState(false);
  SaveEvents();
}

QWidget* CMacroControlUI::StopButton() const {
  return Control("macro_btn_stopredio");
}

void CMacroControlUI::ShowCaptureHint(bool devicesRefused) {
  qv::ui::SetTextId(Control("macro_record_hint"), devicesRefused
                                                      ? QStringLiteral("macro_input_access_text")
                                                      : QStringLiteral("macro_record_hint_text"));
}

// Screen coordinates of the stop button; an empty rectangle when the button is missing or hidden.
qv::ScreenRect CMacroControlUI::StopButtonRect() const {
  QWidget* stop = Control("macro_btn_stopredio");
  if (!stop || !stop->isVisible()) return {};
  const QPoint origin = stop->mapToGlobal(QPoint(0, 0));
  return {origin.x(), origin.y(), stop->width(), stop->height()};
}

void CMacroControlUI::SetRecordingState(bool recording) {
  // The name tab and the step list, and each of their children, ignore mouse input while
  // recording.
  for (const char* name : {"macro_name_tab", "macro_action_list"}) {
    QWidget* area = Control(name);
    if (!area) continue;
    area->setAttribute(Qt::WA_TransparentForMouseEvents, recording);
    for (QWidget* child : area->findChildren<QWidget*>()) {
      child->setAttribute(Qt::WA_TransparentForMouseEvents, recording);
    }
  }
  qv::ui::SetEnabled(Control("macro_tab_macroaction_edit"), !recording);
  // Only buttons that are enabled at the start are disabled and remembered. Stopping re-enables
  // exactly those, so buttons that were already off stay off.
  if (recording) {
    offWhileRecording_.clear();
    for (const char* name : kIdleOnlyButtons) {
      QWidget* button = Control(name);
      if (!button || !button->isEnabled()) continue;
      button->setEnabled(false);
      offWhileRecording_.push_back(button);
    }
  } else {
    for (QWidget* button : offWhileRecording_) button->setEnabled(true);
    offWhileRecording_.clear();
  }
  // A click on a move button would be recorded as a button press, not inserted as a move.
  qv::ui::SetEnabled(Control("mouse_move_layout"), !recording && macros_.Selected() >= 0);
  qv::ui::SetEnabled(Control("macro_tab_macrodelay_edit"), !recording);
  QWidget* start = Control("macro_btn_starredio");
  QWidget* stop = Control("macro_btn_stopredio");
  qv::ui::SetVisible(start, !recording);
  qv::ui::SetVisible(stop, recording);
  // The stop button takes the start button's place now, not at the next layout pass: its
  // rectangle is what keeps the click that ends the recording out of it.
  if (stop && stop->parentWidget() && stop->parentWidget()->layout()) {
    stop->parentWidget()->layout()->activate();
  }
}

// Input arrives from outside the panel and is ignored unless a recording runs.
void CMacroControlUI::OnKey(qv::RecordKind kind, const qv::KeyInput& key) {
  if (recorder_.Recording()) Recorded(recorder_.OnKey(list_, kind, key));
}

void CMacroControlUI::OnMouse(qv::RecordKind kind, const qv::MouseInput& mouse) {
  if (recorder_.Recording()) Recorded(recorder_.OnMouse(list_, kind, mouse));
}

// Only results that changed list_ resync the view and schedule a scroll to the current step.
void CMacroControlUI::Recorded(const qv::RecordResult& result) {
  if (!result.changed) return;
  SyncRows();
  scrollTimer_->start();
}

// Each step edit shows the change, then saves it straight away.
void CMacroControlUI::Edited() {
  SyncRows();
  SaveEvents();
}

void CMacroControlUI::MoveAction(StepMove move) {
  // Moves at the list's ends change nothing and still save, as every step edit does.
  switch (move) {
    case StepMove::kUp:
      list_.MoveUp();
      break;
    case StepMove::kDown:
      list_.MoveDown();
      break;
    case StepMove::kToTop:
      list_.MoveToTop();
      break;
    case StepMove::kToBottom:
      list_.MoveToBottom();
      break;
  }
  Edited();
}

// With no step selected nothing is removed, and nothing is saved.
void CMacroControlUI::DeleteAction() {
  if (!list_.RemoveSelected()) return;
  Edited();
}

void CMacroControlUI::DeleteAll() {
  list_.Clear();
  Edited();
}

// Only the low byte is kept: 300 gives 300 & 0xFF = 44. Empty or unparsable text gives 0.
uint16_t CMacroControlUI::MoveDistance(const char* editName) const {
  bool ok = false;
  const qlonglong value = qv::ui::Text(Control(editName)).trimmed().toLongLong(&ok);
  return ok ? static_cast<uint16_t>(value & 0xFF) : 0;  // the device takes one byte
}

// direction 0 to 3 indexes both kFields and the move rows counted from kFirstMoveRow. The distance
// goes into the event's button field, which FillRow shows for moves. The delay is the recorder's
// fixed delay.
void CMacroControlUI::InsertMove(int direction) {
  static constexpr const char* kFields[] = {"mouse_x_left_edit", "mouse_x_right_edit",
                                            "mouse_y_up_edit", "mouse_y_down_edit"};
  if (direction < 0 || direction > 3 || macros_.Selected() < 0) return;
  auto event = qv::MouseActionEvent(qv::kFirstMoveRow + static_cast<size_t>(direction),
                                    recorder_.FixedDelay());
  if (!event) return;
  event->button = static_cast<uint8_t>(MoveDistance(kFields[direction]));
  list_.InsertAfterSelection(*event);
  Edited();
  scrollTimer_->start();
}

bool CMacroControlUI::InsertMenuAction(const QString& item) {
  // Item names are split at the last underscore: "right_up" gives button "right" (press row 2) and
  // "up", which inserts row 3.
  const qsizetype cut = item.lastIndexOf(QLatin1Char('_'));
  if (cut <= 0) return false;
  const int press = ButtonPressRow(item.left(cut));
  const QString what = item.mid(cut + 1);
  const bool down = what == QLatin1String("down");
  const bool up = what == QLatin1String("up");
  const bool click = what == QLatin1String("click");
  if (press < 0 || !(down || up || click)) return false;
  // A recognised item with no macro selected still counts as handled (true) but inserts nothing.
  if (macros_.Selected() < 0) return true;
  const uint16_t delay = recorder_.FixedDelay();
  if (down || click) list_.InsertAfterSelection(*qv::MouseActionEvent(press, delay));
  // "click" inserts both the press row and the release row.
  if (up || click) list_.InsertAfterSelection(*qv::MouseActionEvent(press + 1, delay));
  Edited();
  scrollTimer_->start();
  return true;
}

void CMacroControlUI::OnDelayEdited() {
  // A field losing the focus because its row is being removed: the rows are out of step with
  // the steps until the sync ends, and the edit that removes it saves afterwards.
  if (syncing_) return;
  SaveEvents();
}

// Null when there is no step view or the index is outside it.
QWidget* CMacroControlUI::RowWidget(int index) const {
  if (!steps_ || index < 0 || index >= steps_->count()) return nullptr;
  return steps_->itemWidget(steps_->item(index));
}

// Each step row has a name label, a direction label and a delay field. The field takes at most 6
// characters within 0 to kMaxMacroDelay, and the event filter lets this panel see the field's
// focus and Enter key.
QWidget* CMacroControlUI::BuildRow(const qv::MacroActionRow& row) {
  auto* widget = new QWidget;
  widget->setObjectName(QStringLiteral("macro_action"));
  widget->setFixedHeight(kRowHeight);
  if (!row.event) return widget;  // past the limit: a bare row, trimmed at the next save
  auto* box = new QHBoxLayout(widget);
  box->setContentsMargins(10, 0, 10, 0);
  box->setSpacing(8);
  auto* name = new QLabel(widget);
  name->setObjectName(QStringLiteral("macro_action_name"));
  name->setMinimumWidth(96);
  auto* direction = new QLabel(widget);
  direction->setObjectName(QStringLiteral("macro_action_direction"));
  direction->setMinimumWidth(60);
  auto* delay = new QLineEdit(widget);
  delay->setObjectName(QStringLiteral("macro_delay"));
  delay->setFixedHeight(kDelayFieldHeight);
  delay->setFixedWidth(60);
  delay->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  qv::ui::SetMaxChar(delay, 6);
  qv::ui::SetNumberRange(delay, 0, qv::kMaxMacroDelay);
  delay->installEventFilter(this);
  box->addWidget(name, 0, Qt::AlignVCenter);
  box->addWidget(direction, 0, Qt::AlignVCenter);
  box->addStretch(1);
  box->addWidget(delay, 0, Qt::AlignVCenter);
  FillRow(widget, *row.event);
  return widget;
}

// Refills an existing row in place. Keys and modifiers get the keyboard label style, and
// everything else the mouse style.
void CMacroControlUI::FillRow(QWidget* rowWidget, const MacroEvent& event) {
  auto* name = rowWidget->findChild<QLabel*>(QStringLiteral("macro_action_name"));
  auto* direction = rowWidget->findChild<QLabel*>(QStringLiteral("macro_action_direction"));
  auto* delay = rowWidget->findChild<QLineEdit*>(QStringLiteral("macro_delay"));
  if (!name || !direction || !delay) return;
  const bool key = event.type == qv::kMacroKey || event.type == qv::kMacroModifier;
  SetStyleName(name, key ? "macro_label_keyboard_style" : "macro_label_mouse_style");
  const std::string_view id = StepTextId(event);
  if (id.empty()) {
    qv::ui::SetPlainText(name, QString());
  } else {
    qv::ui::SetTextId(name, FromView(id));
  }
  // Moves show their distance (the button field) as a number; every other step shows down or up.
  if (event.type == qv::kMacroMoveX || event.type == qv::kMacroMoveY) {
    SetStyleName(direction, "macro_label_text_style");
    qv::ui::SetPlainText(direction, QString::number(event.button));
  } else {
    SetStyleName(direction, event.down ? "macro_label_down_style" : "macro_label_up_style");
    qv::ui::SetTextId(direction, event.down ? QStringLiteral("macro_state_down_text")
                                            : QStringLiteral("macro_state_up_text"));
  }
  delay->setText(QString::number(event.delay));
  // The row's "userdata" property carries the event as tab-indented JSON.
  Json::StreamWriterBuilder styled;
  styled["indentation"] = "\t";
  rowWidget->setProperty(
      "userdata", QString::fromStdString(Json::writeString(styled, qv::MacroEventJson(event))));
}

bool CMacroControlUI::eventFilter(QObject* watched, QEvent* event) {
  auto* field = qobject_cast<QLineEdit*>(watched);
  if (field && field->objectName() == QLatin1String("macro_delay")) {
    if (event->type() == QEvent::FocusIn &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::OtherFocusReason) {
      // The step the user edits is the one the step buttons act on. (Focus that moves on its
      // own, from a row being removed, selects nothing.)
      SelectStepOf(field);
    } else if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Enter commits the edit; passed on, the list would take it as opening a step's menu.
        SelectStepOf(field);
        OnDelayEdited();
        return true;
      }
    }
  }
  return QFrame::eventFilter(watched, event);
}

// Finds the row whose widget is the field's parent, selects it in list_, and mirrors the selection
// in the view with syncing_ set so currentRowChanged does not select it again. Ignored during a
// replay.
void CMacroControlUI::SelectStepOf(const QWidget* field) {
  if (!steps_ || !field || syncing_) return;
  for (int i = 0; i < steps_->count(); ++i) {
    if (steps_->itemWidget(steps_->item(i)) != field->parentWidget()) continue;
    if (list_.Selected() != i) {
      list_.Select(i);
      syncing_ = true;
      SelectRowInView();
      syncing_ = false;
    }
    return;
  }
}

// Does nothing when the view already matches. -1 clears both the current row and the selection.
void CMacroControlUI::SelectRowInView() {
  if (!steps_) return;
  const int selected = list_.Selected();
  if (steps_->currentRow() == selected) return;
  if (selected < 0) {
    steps_->setCurrentRow(-1);
    steps_->clearSelection();
  } else {
    steps_->setCurrentRow(selected);
  }
}

// Replays list_'s change log in order: kReset rebuilds every row, kInserted builds one, kRemoved
// deletes the item together with its widget, and kUpdated refills a row. Signals are blocked and
// syncing_ is set so no handler takes the rebuild for user input. Each new row is attached to the
// notify adapter so its notifications are routed.
void CMacroControlUI::SyncRows() {
  if (!steps_) return;
  syncing_ = true;
  const QSignalBlocker quiet(steps_);
  auto insert = [this](size_t index) {
    auto* item = new QListWidgetItem;
    item->setSizeHint(QSize(0, kRowHeight));
    steps_->insertItem(static_cast<int>(index), item);
    QWidget* row = BuildRow(list_.Row(index));
    steps_->setItemWidget(item, row);
    if (auto* adapter = qv::ui::NotifyAdapter::For(this)) adapter->Attach(row);
  };
  for (const qv::MacroListChange& change : list_.TakeChanges()) {
    using Kind = qv::MacroListChange::Kind;
    switch (change.kind) {
      case Kind::kReset:
        steps_->clear();
        for (size_t i = 0; i < list_.Size(); ++i) insert(i);
        break;
      case Kind::kInserted:
        // An insertion past the list's current size is skipped; the count check after the loop
        // rebuilds if the two disagree.
        if (change.index < list_.Size()) insert(change.index);
        break;
      case Kind::kRemoved:
        delete steps_->takeItem(static_cast<int>(change.index));
        break;
      case Kind::kUpdated:
        // Updates to rows without an event (bare rows past the limit) are skipped.
        if (QWidget* row = RowWidget(static_cast<int>(change.index));
            row && change.index < list_.Size() && list_.Row(change.index).event) {
          FillRow(row, *list_.Row(change.index).event);
        }
        break;
      case Kind::kSelected:
        break;
    }
  }
  // A log replayed out of step with the list (never expected) is mended by a rebuild.
  if (static_cast<size_t>(steps_->count()) != list_.Size()) {
    steps_->clear();
    for (size_t i = 0; i < list_.Size(); ++i) insert(i);
  }
  SelectRowInView();
  // Records the step row that is current after the replay.
  steps_->setProperty("qv_previous_index", steps_->currentRow());
  syncing_ = false;
}
