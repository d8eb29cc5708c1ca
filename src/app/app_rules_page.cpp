/*
 * Runs the applications page on controls of the settings window's layout, looked up by object name
 * on each use. Refresh fills the device and application combos, then LoadDevice reads the chosen
 * device's profiles and rules through the control target. Add, RemoveAt and SetDefault change a
 * copy of the rules and hand it to Store, which writes through the target and, only when that
 * succeeds, reads the stored rules back into rules_ and default_. An error is held either as a
 * text id (errorId_, with errorArg_) or as given text (errorText_), and ShowError puts it in the
 * label.
 */
#include "app/app_rules_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <algorithm>
#include <set>

#include "app/profile_follow.h"
#include "platform/linux/focused_app.h"
#include "platform/qt/control_endpoint.h"
#include "ui/control_ops.h"
#include "ui/language.h"
#include "ui/notify_adapter.h"
#include "ui/window_base.h"

namespace qv::ui {

namespace {

// Object names of the layout's controls; Notify compares the sender's name with them.
const QString kDeviceCombo = QStringLiteral("apps_device_combo");
const QString kRulesList = QStringLiteral("apps_rules_list");
const QString kMatchCombo = QStringLiteral("apps_match_combo");
const QString kProfileCombo = QStringLiteral("apps_profile_combo");
const QString kDefaultCombo = QStringLiteral("apps_default_combo");
const QString kAddButton = QStringLiteral("apps_add_btn");
const QString kRemoveButton = QStringLiteral("apps_remove_btn");
const QString kErrorText = QStringLiteral("apps_error_text");
const QString kFocusText = QStringLiteral("apps_focus_text");
const QString kRunningCheck = QStringLiteral("apps_running_check");

// The device kinds as the device combo names them.
QString DeviceTextId(const QString& id) {
  // For id "mouse" the key is "apps_device_mouse_text"; callers treat a lookup that returns the
  // key itself as untranslated and show the bare id.
  return QStringLiteral("apps_device_%1_text").arg(id);
}

}  // namespace

// Parented to the window, so Qt deletes the page with it; the program lists default to
// RunningPrograms and DesktopApplicationPrograms until the setters replace them.
CAppRulesPage::CAppRulesPage(CWindowBase* window)
    : QObject(window),
      window_(window),
      running_([] { return RunningPrograms(); }),
      desktop_([] { return DesktopApplicationPrograms(); }) {
  // Enter in the application field adds, as the button does (the combo's own field is not one
  // of the layout's named controls, so it raises no notification). The combo hands the same
  // Enter to its field a second time, after the add has emptied it: an empty field is left be.
  auto* match = FindControlAs<QComboBox>(window_, kMatchCombo);
  if (match && match->lineEdit()) {
    connect(match->lineEdit(), &QLineEdit::returnPressed, this, [this, match] {
      if (!match->currentText().trimmed().isEmpty()) AddTyped();
    });
  }
  if (auto* running = FindControlAs<QCheckBox>(window_, kRunningCheck)) {
    // clicked comes only from the user, so ShowFocusSource setting the box never writes the
    // setting back.
    connect(running, &QCheckBox::clicked, this, [this](bool on) { SetFollowRunning(on); });
  }
}

void CAppRulesPage::ShowFocusSource() {
  // With no follower the source counts as kX11, which gets no note, so the label and the
  // running-programs box both stay hidden.
  const FocusSource source = follow_ ? follow_->Source() : FocusSource::kX11;
  QString note;
  if (source == FocusSource::kNone) note = QStringLiteral("apps_focus_none_text");
  if (source == FocusSource::kXwayland) note = QStringLiteral("apps_focus_xwayland_text");
  QWidget* label = window_->FindControl(kFocusText);
  SetPlainText(label, note.isEmpty() ? QString() : CResourceManager::Text(note));
  SetVisible(label, !note.isEmpty());
  auto* running = FindControlAs<QCheckBox>(window_, kRunningCheck);
  if (running) {
    const QSignalBlocker block(running);
    // The box shows the stored setting, set under a blocker, and is offered only where a note
    // explains why.
    running->setChecked(ProfileFollow::FollowRunningStored());
    running->setVisible(!note.isEmpty());
  }
}

bool CAppRulesPage::SetFollowRunning(bool on) {
  // No follower: refused without an error message.
  if (!follow_) return false;
  if (!follow_->SetFollowRunning(on)) {
    errorId_ = QStringLiteral("apps_running_failed_text");
    errorArg_.clear();
    ShowError({});
    ShowFocusSource();  // the box shows what is stored
    return false;
  }
  ShowFocusSource();
  return true;
}

void CAppRulesPage::AddTyped() {
  auto* match = FindControlAs<QComboBox>(window_, kMatchCombo);
  auto* profile = FindControlAs<QComboBox>(window_, kProfileCombo);
  // A missing control counts as empty text, so Add refuses with the empty-application or
  // unknown-profile message.
  Add(match ? match->currentText() : QString(), profile ? profile->currentText() : QString());
}

QString CAppRulesPage::Device() const {
  const int index = CurSel(window_->FindControl(kDeviceCombo));
  // Empty when the combo has no valid selection, which the other methods read as no device to
  // edit.
  return index >= 0 && index < devices_.size() ? devices_[index] : QString();
}

QString CAppRulesPage::ErrorText() const {
  return Text(window_->FindControl(kErrorText));
}

void CAppRulesPage::Refresh() {
  // Taken before devices_ is cleared, so the same device stays chosen by id when its position
  // changes.
  const QString previous = Device();
  devices_.clear();
  QList<QVariantMap> devices;
  if (target_) target_->ListDevices(&devices);
  for (const QVariantMap& d : devices) devices_ << d.value(QStringLiteral("id")).toString();

  auto* combo = FindControlAs<QComboBox>(window_, kDeviceCombo);
  if (combo) {
    const QSignalBlocker block(combo);
    combo->clear();
    for (const QString& id : devices_) {
      const QString text = CResourceManager::Text(DeviceTextId(id));
      combo->addItem(text == DeviceTextId(id) ? id : text);
    }
    // A device no longer listed gives indexOf -1, and std::max picks the first entry.
    combo->setCurrentIndex(std::max(0, static_cast<int>(devices_.indexOf(previous))));
    combo->setProperty("qv_previous_index", combo->currentIndex());
  }

  // Quick picks, the applications first (those running now, then the desktop's others), then
  // the other running programs; any name can still be typed.
  if (auto* match = FindControlAs<QComboBox>(window_, kMatchCombo)) {
    const QSignalBlocker block(match);
    // The typed text survives the clear: no item is selected and the text is put back, so the
    // picks never overwrite what the user was typing.
    const QString typed = match->currentText();
    const ApplicationChoices choices =
        OrderApplicationChoices(running_ ? running_() : std::vector<std::string>{},
                                desktop_ ? desktop_() : std::vector<std::string>{});
    match->clear();
    for (const std::string& name : choices.applications) {
      match->addItem(QString::fromStdString(name));
    }
    // A separator only between two non-empty groups.
    if (!choices.applications.empty() && !choices.others.empty()) {
      match->insertSeparator(match->count());
    }
    for (const std::string& name : choices.others) match->addItem(QString::fromStdString(name));
    match->setCurrentIndex(-1);
    match->setEditText(typed);
    if (match->lineEdit()) {
      match->lineEdit()->setPlaceholderText(
          CResourceManager::Text(QStringLiteral("apps_match_hint_text")));
    }
  }
  ShowFocusSource();
  // LoadDevice comes last: it reads Device() from the combo just filled.
  LoadDevice();
}

void CAppRulesPage::LoadDevice() {
  // Everything is cleared first, so a failed or impossible read shows an empty page and no stale
  // rules.
  profiles_.clear();
  rules_.clear();
  default_.clear();
  errorId_.clear();
  errorText_.clear();
  const QString device = Device();
  if (!target_ || device.isEmpty()) {
    errorId_ = QStringLiteral("apps_no_device_text");
  } else {
    int selected = -1;
    ControlError error = target_->ListProfiles(device, &profiles_, &selected);
    // Rules are read only when the profiles were, and the first error's message is shown as it is.
    if (!error.IsError()) error = target_->GetAppRules(device, &rules_, &default_);
    if (error.IsError()) errorText_ = error.message;
  }
  for (QComboBox* combo : {FindControlAs<QComboBox>(window_, kProfileCombo),
                           FindControlAs<QComboBox>(window_, kDefaultCombo)}) {
    if (!combo) continue;
    const QSignalBlocker block(combo);
    combo->clear();
    // Entry 0 of the default combo is "none", so profile i sits at i + 1.
    if (combo->objectName() == kDefaultCombo) {
      combo->addItem(CResourceManager::Text(QStringLiteral("apps_default_none_text")));
    }
    combo->addItems(profiles_);
  }
  if (auto* combo = FindControlAs<QComboBox>(window_, kDefaultCombo)) {
    const QSignalBlocker block(combo);
    // With profiles [A, B] and default B the index is 2; a default missing from profiles_ gives -1
    // + 1 = 0, shown as none.
    combo->setCurrentIndex(default_.isEmpty() ? 0
                                              : static_cast<int>(profiles_.indexOf(default_)) + 1);
    combo->setProperty("qv_previous_index", combo->currentIndex());
  }
  ShowRules();
  ShowError({});
}

void CAppRulesPage::ShowRules() {
  auto* list = FindControlAs<QListWidget>(window_, kRulesList);
  if (list) {
    const QSignalBlocker block(list);
    list->clear();
    for (const QStringList& rule : rules_) {
      // QStringList::value gives empty text for a short rule rather than failing.
      list->addItem(QStringLiteral("%1  \u2192  %2").arg(rule.value(0), rule.value(1)));
    }
  }
  UpdateButtons();
}

void CAppRulesPage::UpdateButtons() {
  // Editing needs a target, a device and at least one profile; Remove also needs a selected row,
  // so this runs again on each rules-list selection.
  const bool editable = target_ && !Device().isEmpty() && !profiles_.isEmpty();
  for (const QString& name : {kMatchCombo, kProfileCombo, kDefaultCombo, kAddButton}) {
    SetEnabled(window_->FindControl(name), editable);
  }
  auto* list = FindControlAs<QListWidget>(window_, kRulesList);
  SetEnabled(window_->FindControl(kRemoveButton), editable && list && list->currentRow() >= 0);
}

void CAppRulesPage::ShowError(const QString& text) {
  // Given text replaces any text id; an empty argument shows the stored error again.
  if (!text.isEmpty()) {
    errorId_.clear();
    errorText_ = text;
  }
  QString shown = errorText_;
  // Without a device there is nothing to edit, whichever way the combo emptied.
  if (shown.isEmpty() && errorId_.isEmpty() && Device().isEmpty()) {
    errorId_ = QStringLiteral("apps_no_device_text");
  }
  // A text id wins over errorText_, and errorArg_ fills its %1, as the unknown-profile message
  // takes the profile's name.
  if (!errorId_.isEmpty()) {
    shown = CResourceManager::Text(errorId_);
    if (!errorArg_.isEmpty()) shown = shown.arg(errorArg_);
  }
  QWidget* label = window_->FindControl(kErrorText);
  SetPlainText(label, shown);
  SetVisible(label, !shown.isEmpty());
}

bool CAppRulesPage::Store(const QList<QStringList>& rules, const QString& defaultProfile) {
  // Without a target or device nothing is written and no message is set.
  if (!target_ || Device().isEmpty()) return false;
  const ControlError error = target_->SetAppRules(Device(), rules, defaultProfile);
  if (error.IsError()) {
    if (error.name == QLatin1String(control_error::kNotConnected)) {
      // Unplugged while the page was open: the page shows what is connected now.
      Refresh();
      // Set after Refresh, whose LoadDevice clears the errors, so the unplugged message is the one
      // left shown.
      errorId_ = QStringLiteral("apps_unplugged_text");
      errorArg_.clear();
      ShowError({});
    } else {
      ShowError(error.message);
    }
    return false;
  }
  // Read back: the names as stored (the profile list's spelling).
  rules_.clear();
  default_.clear();
  target_->GetAppRules(Device(), &rules_, &default_);
  errorId_.clear();
  errorText_.clear();
  ShowRules();
  ShowError({});
  return true;
}

bool CAppRulesPage::Add(const QString& application, const QString& profile) {
  // Trimmed, so " firefox " and "firefox" are the same application.
  const QString match = application.trimmed();
  errorArg_.clear();
  if (match.isEmpty()) {
    errorId_ = QStringLiteral("apps_error_empty_text");
    ShowError({});
    return false;
  }
  // The profile must be one of the device's, in any case; it is sent as typed and comes back in
  // the list's spelling.
  if (!profiles_.contains(profile, Qt::CaseInsensitive)) {
    errorId_ = QStringLiteral("apps_error_profile_text");
    errorArg_ = profile;
    ShowError({});
    return false;
  }
  QList<QStringList> next = rules_;
  // One rule per application: adding it again gives it the new profile.
  const auto same = std::find_if(next.begin(), next.end(), [&](const QStringList& rule) {
    // Matching ignores case: with [[firefox, Work]], Add("Firefox", "Game") gives [[firefox,
    // Game]], keeping the first spelling.
    return rule.value(0).compare(match, Qt::CaseInsensitive) == 0;
  });
  if (same != next.end()) {
    (*same)[1] = profile;
  } else {
    next << QStringList{match, profile};
  }
  if (!Store(next, default_)) return false;
  // The field is emptied only after a successful store, so a refused entry stays for correction.
  if (auto* combo = FindControlAs<QComboBox>(window_, kMatchCombo)) combo->setEditText({});
  return true;
}

bool CAppRulesPage::RemoveAt(int row) {
  // An out-of-range row, -1 when nothing is selected, is refused without a message.
  if (row < 0 || row >= rules_.size()) return false;
  QList<QStringList> next = rules_;
  next.removeAt(row);
  return Store(next, default_);
}

bool CAppRulesPage::SetDefault(const QString& profile) {
  // An empty profile clears the default and needs no check.
  if (!profile.isEmpty() && !profiles_.contains(profile, Qt::CaseInsensitive)) {
    errorId_ = QStringLiteral("apps_error_profile_text");
    errorArg_ = profile;
    ShowError({});
    return false;
  }
  return Store(rules_, profile);
}

bool CAppRulesPage::Notify(const UiNotify& notify) {
  if (!notify.sender) return false;
  const QString name = notify.sender->objectName();
  if (notify.type == QLatin1String("itemselect")) {
    if (name == kDeviceCombo) {
      LoadDevice();
    } else if (name == kDefaultCombo) {
      // wParam is the combo index; 0 is "none", sent as an empty profile.
      const int index = static_cast<int>(notify.wParam);
      if (!SetDefault(index > 0 ? profiles_.value(index - 1) : QString())) {
        // Refused: the combo shows what is stored.
        auto* combo = qobject_cast<QComboBox*>(notify.sender);
        const QSignalBlocker block(combo);
        combo->setCurrentIndex(
            default_.isEmpty() ? 0 : static_cast<int>(profiles_.indexOf(default_)) + 1);
        combo->setProperty("qv_previous_index", combo->currentIndex());
      }
    } else if (name == kRulesList) {
      UpdateButtons();
    } else {
      // Selections in the add row belong to the page but need no action until Add.
      return name == kMatchCombo || name == kProfileCombo;
    }
    return true;
  }
  if (notify.type != QLatin1String("click")) return false;
  if (name == kAddButton) {
    AddTyped();
    return true;
  }
  if (name == kRemoveButton) {
    auto* list = FindControlAs<QListWidget>(window_, kRulesList);
    // No list counts as no selection, which RemoveAt refuses.
    RemoveAt(list ? list->currentRow() : -1);
    return true;
  }
  return false;
}

void CAppRulesPage::OnLanguageChanged() {
  if (auto* combo = FindControlAs<QComboBox>(window_, kDeviceCombo)) {
    // Retitles the entries in place from devices_, without reading the devices again; the loop is
    // bounded by both counts.
    for (int i = 0; i < devices_.size() && i < combo->count(); ++i) {
      const QString text = CResourceManager::Text(DeviceTextId(devices_[i]));
      combo->setItemText(i, text == DeviceTextId(devices_[i]) ? devices_[i] : text);
    }
  }
  if (auto* combo = FindControlAs<QComboBox>(window_, kDefaultCombo); combo && combo->count() > 0) {
    combo->setItemText(0, CResourceManager::Text(QStringLiteral("apps_default_none_text")));
  }
  if (auto* match = FindControlAs<QComboBox>(window_, kMatchCombo); match && match->lineEdit()) {
    match->lineEdit()->setPlaceholderText(
        CResourceManager::Text(QStringLiteral("apps_match_hint_text")));
  }
  ShowFocusSource();
  ShowError({});
}

}  // namespace qv::ui
