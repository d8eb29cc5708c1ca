#include "profiles/ui/device_profile.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolTip>
#include <QVBoxLayout>
#include <array>

#include "ui/control_factory.h"
#include "ui/control_ops.h"
#include "ui/language.h"
#include "ui/msg_wnd.h"

namespace {

constexpr std::array<const char*, 8> kTabs = {
    "deng_Op_tab",   "key_Op_tab",        "macro_Op_tab", "system_Op_tab",
    "cursor_Op_tab", "6533_voice_Op_tab", "magic_Op_tab", "Virtual7.1_Op_tab"};
constexpr int kItemHeight = 30;
// The drop-down list is as wide as this many characters whatever the names; longer names are cut.
constexpr int kShownNameLength = 16;

// The profile drop-down list: a long name is cut with an ellipsis instead of being clipped
// mid-letter. Still a QComboBox to every look-up and notification.
class ElidingComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    option.currentText =
        fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width() - 2);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
  }
};

}  // namespace

CDeviceProfileUI::CDeviceProfileUI(QWidget* parent) : QFrame(parent) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  QWidget* content = qv::ui::LoadLayout(
      QStringLiteral("XML\\CustomControlXML\\DeviceProfile.xml"), this,
      [](const QString& className, QWidget* owner) -> QWidget* {
        // The layout's one drop-down list is the profile list.
        return className == QLatin1String("QComboBox") ? new ElidingComboBox(owner) : nullptr;
      });
  if (!content) return;
  box->addWidget(content);
  combo_ = qv::ui::FindControlAs<QComboBox>(this, QStringLiteral("device_profile_combo"));
  nameEdit_ = qv::ui::FindControlAs<QLineEdit>(this, QStringLiteral("device_profile_name_edit"));
  menu_ = qv::ui::FindControl(this, QStringLiteral("profile_menu_layout"));
  if (combo_) {
    // Sized by a fixed number of characters, not by the longest name, so that a long name does
    // not push the tabs aside. Before the style sheet below: setting these makes the list's
    // popup, which must then take the sheet's item rules.
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo_->setMinimumContentsLength(kShownNameLength);
    combo_->setStyleSheet(
        combo_->styleSheet() +
        QStringLiteral("QComboBox QAbstractItemView::item { min-height: %1px; }").arg(kItemHeight));
    combo_->installEventFilter(this);
  }
  ShowMenu(false);
}

void CDeviceProfileUI::SetDeviceKind(int kind) {
  list_.SetDeviceKind(kind);
}

void CDeviceProfileUI::SetFolders(const std::string& dataFolder,
                                  const std::string& defaultProfile) {
  list_.SetFolders(dataFolder, defaultProfile);
}

bool CDeviceProfileUI::Load() {
  const qv::ProfileResult result = list_.Load();
  SyncItems();
  if (nameEdit_ && combo_) nameEdit_->setText(combo_->currentText());
  for (const std::string& tab : qv::ProfileList::TabsHiddenFor(list_.DeviceKind())) {
    qv::ui::SetVisible(qv::ui::FindControl(this, QString::fromStdString(tab)), false);
  }
  for (const std::string& tab : qv::ProfileList::TabsShownFor(list_.DeviceKind())) {
    qv::ui::SetVisible(qv::ui::FindControl(this, QString::fromStdString(tab)), true);
  }
  Report(result);
  return result != qv::ProfileResult::kWriteFailed;
}

std::string CDeviceProfileUI::CurrentProfileId() const {
  return list_.CurrentProfileId();
}

void CDeviceProfileUI::SelectOperationTab(int type) {
  for (size_t i = 0; i < kTabs.size(); ++i) {
    auto* tab = qv::ui::FindControlAs<QAbstractButton>(this, QString::fromLatin1(kTabs[i]));
    if (!tab) continue;
    const QSignalBlocker quiet(tab);
    // Exclusive groups refuse to leave every option unselected; take the tab out for that.
    const bool exclusive = tab->autoExclusive();
    tab->setAutoExclusive(false);
    tab->setChecked(static_cast<int>(i) + 1 == type);
    tab->setAutoExclusive(exclusive);
  }
}

void CDeviceProfileUI::SelectProfile(int index, bool notify) {
  if (combo_) {
    if (notify) {
      combo_->setCurrentIndex(index);
    } else {
      const QSignalBlocker quiet(combo_);
      combo_->setCurrentIndex(index);
      // The notification adapter remembers the previous index through the signal it missed.
      combo_->setProperty("qv_previous_index", index);
    }
  }
  if (nameEdit_ && combo_) nameEdit_->setText(combo_->currentText());
  Report(list_.SelectProfile(index));
}

bool CDeviceProfileUI::eventFilter(QObject* watched, QEvent* event) {
  if (watched == combo_ && event->type() == QEvent::ToolTip) {
    // The whole name first: the list may show it cut.
    const QString name = combo_->currentText();
    const QString tip = combo_->toolTip();
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                       tip.isEmpty() ? name : name + QLatin1Char('\n') + tip, combo_);
    return true;
  }
  return QFrame::eventFilter(watched, event);
}

int CDeviceProfileUI::SelectedIndex() const {
  return combo_ ? combo_->currentIndex() : -1;
}

QString CDeviceProfileUI::NameEditText() const {
  return nameEdit_ ? nameEdit_->text() : QString();
}

void CDeviceProfileUI::SetNameEditText(const QString& text) {
  if (nameEdit_) nameEdit_->setText(text);
}

void CDeviceProfileUI::ShowMenu(bool shown) {
  qv::ui::SetVisible(menu_, shown);
}

bool CDeviceProfileUI::IsMenuShown() const {
  return menu_ && !menu_->isHidden();
}

int CDeviceProfileUI::ProfileCount() {
  return list_.ProfileCount();
}

QString CDeviceProfileUI::ProfileFilePath(int i) const {
  return QString::fromStdString(list_.ProfileFilePath(i));
}

qv::ProfileResult CDeviceProfileUI::NewProfile() {
  return Report(list_.NewProfile());
}

qv::ProfileResult CDeviceProfileUI::CopyProfile() {
  return Report(list_.CopyProfile());
}

qv::ProfileResult CDeviceProfileUI::DeleteProfile() {
  const qv::ProfileResult result = Report(list_.DeleteProfile());
  // The name field names the profile a rename would rename: the one now selected.
  if (result == qv::ProfileResult::kDone && nameEdit_ && combo_) {
    nameEdit_->setText(combo_->currentText());
  }
  return result;
}

qv::ProfileResult CDeviceProfileUI::ImportProfile(const QString& path, bool tellUser) {
  return Report(list_.ImportProfile(path.toStdString()), tellUser);
}

qv::ProfileResult CDeviceProfileUI::ExportProfile(const QString& path) {
  return Report(list_.ExportProfile(path.toStdString()));
}

qv::ProfileResult CDeviceProfileUI::RenameProfile(const QString& name) {
  const qv::ProfileResult result = Report(list_.RenameProfile(name.toStdString()));
  if (result == qv::ProfileResult::kDone) SetNameEditText(name);
  return result;
}

qv::ProfileResult CDeviceProfileUI::ResetProfile() {
  return Report(list_.ResetProfile());
}

QStringList CDeviceProfileUI::ItemTexts() const {
  QStringList texts;
  if (!combo_) return texts;
  for (int i = 0; i < combo_->count(); ++i) texts << combo_->itemText(i);
  return texts;
}

void CDeviceProfileUI::SyncItems() {
  if (!combo_) return;
  const QSignalBlocker quiet(combo_);
  const std::vector<qv::ProfileEntry>& entries = list_.Entries();
  // Items are changed in place so that an open list keeps its place.
  while (combo_->count() > static_cast<int>(entries.size()))
    combo_->removeItem(combo_->count() - 1);
  for (size_t i = 0; i < entries.size(); ++i) {
    const QString name = QString::fromStdString(entries[i].name);
    const int row = static_cast<int>(i);
    if (row < combo_->count()) {
      if (combo_->itemText(row) != name) combo_->setItemText(row, name);
    } else {
      combo_->addItem(name);
    }
    combo_->setItemData(row, name, Qt::ToolTipRole);
  }
  combo_->setCurrentIndex(list_.SelectedIndex());
  combo_->setProperty("qv_previous_index", list_.SelectedIndex());
  // The last profile cannot be deleted: say so rather than offer a button that does nothing.
  const bool deletable = entries.size() > 1;
  QWidget* remove = qv::ui::FindControl(this, QStringLiteral("device_sub_btn"));
  qv::ui::SetEnabled(remove, deletable);
  qv::ui::SetToolTipId(remove, deletable ? QStringLiteral("profile_delete_tip")
                                         : QStringLiteral("profile_delete_last_tip"));
}

qv::ProfileResult CDeviceProfileUI::Report(qv::ProfileResult result, bool tellUser) {
  SyncItems();
  if (result == qv::ProfileResult::kWriteFailed && tellUser) {
    qv::ui::ShowMessage(window(), QString(), QStringLiteral("profile_write_failed_text"), dpiValue_,
                        1, 0);
  }
  return result;
}
