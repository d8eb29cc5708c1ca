/*
 * Implements the control helpers as chains of qobject_cast tests, so each operation acts on the
 * first widget kind that matches, in a fixed order. Look-up goes through FindControl, which can
 * have DeferredContent build a waiting panel before searching again. Backgrounds are kept as
 * dynamic properties on the control. ApplyBackground rebuilds the style sheet from the control's
 * saved own sheet plus one rule scoped to its name. An absolute image path goes instead to a
 * BackgroundPicture child, which reads the file through LoadImageFile and paints it from an event
 * filter.
 */
#include "ui/control_ops.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>

#include "ui/deferred_content.h"
#include "ui/image_file.h"
#include "ui/language.h"
#include "ui/notify_adapter.h"
#include "ui/ui_resources.h"

namespace qv::ui {

// The root itself is checked first, then a recursive findChild. On a miss, DeferredContent builds
// any waiting content below root whose layout names the control, and the search runs once more. A
// null root or an empty name gives nullptr.
QWidget* FindControl(const QWidget* root, const QString& name) {
  if (!root || name.isEmpty()) return nullptr;
  if (root->objectName() == name) return const_cast<QWidget*>(root);
  if (QWidget* found = root->findChild<QWidget*>(name)) return found;
  // A panel whose content has not been made yet makes it when one of its controls is asked for.
  return DeferredContent::MakeFor(root, name) ? root->findChild<QWidget*>(name) : nullptr;
}

QString RowName(const QString& prefix, int index) {
  return prefix + QString::number(index);
}

QWidget* FindRowControl(const QWidget* root, const QString& prefix, int index) {
  return FindControl(root, RowName(prefix, index));
}

// Any valid value of the text-id property marks a resource-text control. The new id is stored
// there before its language text is shown.
bool SetText(QWidget* control, const QString& text) {
  // A resource-text control takes a text id and shows the loaded language's text of it.
  if (control && control->property(kTextIdProperty).isValid()) {
    control->setProperty(kTextIdProperty, text);
    return ShowText(control, CResourceManager::Text(text));
  }
  return ShowText(control, text);
}

// A null control passes every cast and ends at the final else, returning false. A combo only takes
// text when editable. A window's title is set only when none of the earlier kinds matched.
bool ShowText(QWidget* control, const QString& text) {
  if (auto* label = qobject_cast<QLabel*>(control)) {
    label->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setText(text);
  } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    edit->setText(text);
  } else if (auto* textEdit = qobject_cast<QTextEdit*>(control)) {
    textEdit->setPlainText(text);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
    plain->setPlainText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
    group->setTitle(text);
  } else if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->isEditable()) {
    combo->setEditText(text);
  } else if (control && control->isWindow()) {
    control->setWindowTitle(text);
  } else {
    return false;
  }
  return true;
}

// Unlike ShowText, this reads the current text of any combo, editable or not. Unknown kinds and
// null give an empty string.
QString Text(const QWidget* control) {
  if (auto* label = qobject_cast<const QLabel*>(control)) return label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
  if (auto* edit = qobject_cast<const QLineEdit*>(control)) return edit->text();
  if (auto* textEdit = qobject_cast<const QTextEdit*>(control)) return textEdit->toPlainText();
  if (auto* plain = qobject_cast<const QPlainTextEdit*>(control)) return plain->toPlainText();
  if (auto* group = qobject_cast<const QGroupBox*>(control)) return group->title();
  if (auto* combo = qobject_cast<const QComboBox*>(control)) return combo->currentText();
  if (control && control->isWindow()) return control->windowTitle();
  return {};
}

bool SetVisible(QWidget* control, bool visible) {
  if (!control) return false;
  control->setVisible(visible);
  return true;
}

// isHidden is the control's own flag, so a control not hidden itself counts as visible inside a
// hidden window.
bool IsVisible(const QWidget* control) {
  return control && !control->isHidden();
}

bool SetEnabled(QWidget* control, bool enabled) {
  if (!control) return false;
  control->setEnabled(enabled);
  return true;
}

// The button is made checkable first, since setChecked does nothing on a button that is not
// checkable.
bool SetSelected(QWidget* option, bool selected) {
  auto* button = qobject_cast<QAbstractButton*>(option);
  if (!button) return false;
  button->setCheckable(true);
  button->setChecked(selected);
  return true;
}

bool IsSelected(const QWidget* option) {
  auto* button = qobject_cast<const QAbstractButton*>(option);
  return button && button->isChecked();
}

// Groups are exclusive QButtonGroup children of the button's top-level window, named "qv_group_"
// plus the name ("dpi" gives "qv_group_dpi"). They are searched among direct children only. The
// button always leaves its old group first, so a new name moves it.
bool SetGroup(QWidget* option, const QString& group) {
  auto* button = qobject_cast<QAbstractButton*>(option);
  if (!button) return false;
  button->setCheckable(true);
  if (QButtonGroup* old = button->group()) old->removeButton(button);
  if (group.isEmpty()) return true;
  QWidget* window = button->window();
  const QString groupName = QStringLiteral("qv_group_") + group;
  auto* buttons = window->findChild<QButtonGroup*>(groupName, Qt::FindDirectChildrenOnly);
  if (!buttons) {
    buttons = new QButtonGroup(window);
    buttons->setObjectName(groupName);
    buttons->setExclusive(true);
  }
  buttons->addButton(button);
  return true;
}

bool SetValue(QWidget* control, int value) {
  if (auto* slider = qobject_cast<QAbstractSlider*>(control)) {
    slider->setValue(value);
  } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
    spin->setValue(value);
  } else if (auto* progress = qobject_cast<QProgressBar*>(control)) {
    progress->setValue(value);
  } else {
    return false;
  }
  return true;
}

// Other kinds give 0, which cannot be told apart from a real value of 0.
int Value(const QWidget* control) {
  if (auto* slider = qobject_cast<const QAbstractSlider*>(control)) return slider->value();
  if (auto* spin = qobject_cast<const QSpinBox*>(control)) return spin->value();
  if (auto* progress = qobject_cast<const QProgressBar*>(control)) return progress->value();
  return 0;
}

// Reversed bounds are refused before any widget is touched. Equal bounds are allowed and pin the
// value.
bool SetRange(QWidget* control, int minimum, int maximum) {
  if (minimum > maximum) return false;
  if (auto* slider = qobject_cast<QAbstractSlider*>(control)) {
    slider->setRange(minimum, maximum);
  } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
    spin->setRange(minimum, maximum);
  } else if (auto* progress = qobject_cast<QProgressBar*>(control)) {
    progress->setRange(minimum, maximum);
  } else {
    return false;
  }
  return true;
}

// Combos and lists accept -1 to clear the selection, while stacked and tab widgets need a real
// page. A combo with 3 items accepts -1 to 2 and refuses 3.
bool SelectItem(QWidget* control, int index) {
  if (auto* combo = qobject_cast<QComboBox*>(control)) {
    if (index < -1 || index >= combo->count()) return false;
    combo->setCurrentIndex(index);
  } else if (auto* list = qobject_cast<QListWidget*>(control)) {
    if (index < -1 || index >= list->count()) return false;
    list->setCurrentRow(index);
  } else if (auto* stack = qobject_cast<QStackedWidget*>(control)) {
    if (index < 0 || index >= stack->count()) return false;
    stack->setCurrentIndex(index);
  } else if (auto* tabs = qobject_cast<QTabWidget*>(control)) {
    if (index < 0 || index >= tabs->count()) return false;
    tabs->setCurrentIndex(index);
  } else {
    return false;
  }
  return true;
}

// Unknown kinds give -1, the same as no selection.
int CurSel(const QWidget* control) {
  if (auto* combo = qobject_cast<const QComboBox*>(control)) return combo->currentIndex();
  if (auto* list = qobject_cast<const QListWidget*>(control)) return list->currentRow();
  if (auto* stack = qobject_cast<const QStackedWidget*>(control)) return stack->currentIndex();
  if (auto* tabs = qobject_cast<const QTabWidget*>(control)) return tabs->currentIndex();
  return -1;
}

bool SetMaxChar(QWidget* edit, int maxLength) {
  auto* line = qobject_cast<QLineEdit*>(edit);
  if (!line || maxLength < 0) return false;
  line->setMaxLength(maxLength);
  return true;
}

// Whatever validator the edit had, including one from SetNumberRange, is deleted and replaced.
// "[0-9]*" accepts digits only, with no sign, and accepts empty input.
bool SetNumberOnly(QWidget* edit, bool numberOnly) {
  auto* line = qobject_cast<QLineEdit*>(edit);
  if (!line) return false;
  delete line->validator();
  line->setValidator(numberOnly ? new QRegularExpressionValidator(
                                      QRegularExpression(QStringLiteral("[0-9]*")), line)
                                : nullptr);
  return true;
}

// Any earlier validator is replaced. The new one is parented to the edit, so it goes with it.
bool SetNumberRange(QWidget* edit, int minimum, int maximum) {
  auto* line = qobject_cast<QLineEdit*>(edit);
  if (!line || minimum > maximum) return false;
  delete line->validator();
  line->setValidator(new QIntValidator(minimum, maximum, line));
  return true;
}

// A stacked widget appends on a negative index. Other containers need a box layout: one with a
// different layout is refused, and one without a layout gets a margin-free vertical box.
// QBoxLayout also appends on -1. The container's NotifyAdapter, if any, then attaches the control.
bool AddControl(QWidget* container, QWidget* control, int index) {
  if (!container || !control) return false;
  if (auto* stack = qobject_cast<QStackedWidget*>(container)) {
    stack->insertWidget(index < 0 ? stack->count() : index, control);
  } else {
    auto* box = qobject_cast<QBoxLayout*>(container->layout());
    if (!box && container->layout()) return false;
    if (!box) {
      box = new QVBoxLayout(container);
      box->setContentsMargins(0, 0, 0, 0);
      box->setSpacing(0);
    }
    box->insertWidget(index, control);
  }
  if (NotifyAdapter* adapter = NotifyAdapter::For(container)) adapter->Attach(control);
  return true;
}

// Only direct children are removed. Unparenting takes the control out of look-ups at once, and
// deleteLater frees it after the current event returns.
bool RemoveControl(QWidget* container, QWidget* control) {
  if (!container || !control || control->parentWidget() != container) return false;
  control->hide();
  if (auto* stack = qobject_cast<QStackedWidget*>(container)) {
    stack->removeWidget(control);
  } else if (container->layout()) {
    container->layout()->removeWidget(control);
  }
  control->setParent(nullptr);
  control->deleteLater();
  return true;
}

// The children are listed before the loop because each RemoveControl unparents one and changes the
// child set.
void RemoveAllControls(QWidget* container) {
  if (!container) return;
  const QList<QWidget*> children =
      container->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  for (QWidget* child : children) RemoveControl(container, child);
}

// For a stacked widget this counts pages; otherwise every direct widget child counts, laid out or
// not.
int ControlCount(const QWidget* container) {
  if (!container) return 0;
  if (auto* stack = qobject_cast<const QStackedWidget*>(container)) return stack->count();
  return static_cast<int>(
      container->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size());
}

namespace {

// What SetBkColor and SetBkImage gave a control, and the control's own style sheet from its
// layout, kept at the first change: the background is drawn by a rule added after the control's
// own sheet, so that the look the layout gives the control and its children stays.
constexpr char kBkColorProperty[] = "bkcolor";
constexpr char kBkImageProperty[] = "qv_bkimage";
constexpr char kOwnStyleProperty[] = "qv_own_style";

// Backslashes are escaped before quotes, so the backslashes added for quotes are not doubled:
// a"b\c becomes "a\"b\\c".
QString CssString(QString text) {
  text.replace('\\', QLatin1String("\\\\"));
  text.replace('"', QLatin1String("\\\""));
  return QLatin1Char('"') + text + QLatin1Char('"');
}

// Only the first call saves the control's sheet, and every call starts from that copy, so repeated
// calls replace the background rule instead of piling rules up. SetBkColor(0xFF102030) on "pad"
// adds "#pad { background: rgba(16, 32, 48, 255); }".
void ApplyBackground(QWidget* control) {
  if (!control->property(kOwnStyleProperty).isValid()) {
    control->setProperty(kOwnStyleProperty, control->styleSheet());
  }
  QString sheet = control->property(kOwnStyleProperty).toString();
  QStringList rules;
  const QRgb color = BkColor(control);
  // Colour 0 draws nothing, as a control without a colour.
  if (color != 0) {
    rules << QStringLiteral("background: rgba(%1, %2, %3, %4);")
                 .arg(qRed(color))
                 .arg(qGreen(color))
                 .arg(qBlue(color))
                 .arg(qAlpha(color));
  }
  const QString image = control->property(kBkImageProperty).toString();
  // An own file is drawn from memory by its BackgroundPicture, never read by the style sheet.
  if (!image.isEmpty() && !QDir::isAbsolutePath(image)) {
    rules << QStringLiteral("border-image: url(%1) 0 0 0 0 stretch stretch;")
                 .arg(CssString(UiResources::ResolvePath(image)));
  }
  if (!rules.isEmpty()) {
    // Scoped to this control by name so that its children keep their own look.
    sheet +=
        QStringLiteral("\n#%1 { %2 }").arg(control->objectName(), rules.join(QLatin1Char(' ')));
  }
  // Without this attribute a plain QWidget does not paint its style-sheet background.
  control->setAttribute(Qt::WA_StyledBackground, true);
  control->setStyleSheet(sheet);
}

// The picture of an own background file, drawn over the control's style-sheet background
// (which is painted before the control's paint event) and under its children.
class BackgroundPicture : public QObject {
 public:
  // One picture per control, found by this object name among the control's direct children.
  static constexpr char kName[] = "qv_background_picture";

  explicit BackgroundPicture(QWidget* control) : QObject(control), control_(control) {
    setObjectName(QString::fromLatin1(kName));
    control->installEventFilter(this);
  }
  static BackgroundPicture* Of(QWidget* control) {
    return control->findChild<BackgroundPicture*>(QString::fromLatin1(kName),
                                                  Qt::FindDirectChildrenOnly);
  }

  // Starts reading `path`; an earlier read still running is forgotten.
  void Load(const QString& path, std::function<void(bool)> shown) {
    // The old picture is dropped at once so it is not shown meanwhile. The reply's path is
    // compared with path_, so a read started earlier, or cleared since, is ignored and its `shown`
    // never runs.
    path_ = path;
    picture_ = QPixmap();
    control_->update();
    LoadImageFile(path, this, [this, path, shown = std::move(shown)](const QImage& image) {
      if (path != path_) return;
      picture_ = QPixmap::fromImage(image);
      control_->update();
      if (shown) shown(!picture_.isNull());
    });
  }
  void Clear() {
    // Emptying path_ also makes any read still running be ignored when it finishes.
    path_.clear();
    picture_ = QPixmap();
    control_->update();
  }

 protected:
  // The picture is drawn before the control's own paint handler runs. Returning false lets that
  // handler run, so what the control paints lies above the picture.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == control_ && event->type() == QEvent::Paint && !picture_.isNull()) {
      QPainter painter(control_);
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.drawPixmap(control_->rect(), picture_);
    }
    return false;
  }

 private:
  QWidget* control_;
  QString path_;
  QPixmap picture_;
};

}  // namespace

// A name is required because the background rule is scoped by #name. The colour is stored as eight
// lowercase hex digits, so 0x00FF0000 becomes "#00ff0000", the same form a layout's "bkcolor"
// uses.
bool SetBkColor(QWidget* control, QRgb argb) {
  if (!control || control->objectName().isEmpty()) return false;
  control->setProperty(kBkColorProperty, QStringLiteral("#%1").arg(argb, 8, 16, QLatin1Char('0')));
  ApplyBackground(control);
  return true;
}

// A leading '#' is optional. A missing or unparsable value gives 0, the same as no colour:
// "ff102030" gives 0xFF102030.
QRgb BkColor(const QWidget* control) {
  if (!control) return 0;
  QString text = control->property(kBkColorProperty).toString();
  if (text.startsWith(QLatin1Char('#'))) text.remove(0, 1);
  bool ok = false;
  const uint value = text.toUInt(&ok, 16);
  return ok ? static_cast<QRgb>(value) : 0;
}

// A skin file is drawn by the style-sheet rule, and an absolute path by the picture. Switching to
// a skin file or to empty clears an existing picture, and `shown` is used only for an absolute
// path.
bool SetBkImage(QWidget* control, const QString& skinFile, std::function<void(bool)> shown) {
  if (!control || control->objectName().isEmpty()) return false;
  control->setProperty(kBkImageProperty, skinFile);
  ApplyBackground(control);
  BackgroundPicture* picture = BackgroundPicture::Of(control);
  if (!skinFile.isEmpty() && QDir::isAbsolutePath(skinFile)) {
    if (!picture) picture = new BackgroundPicture(control);
    picture->Load(skinFile, std::move(shown));
  } else if (picture) {
    picture->Clear();
  }
  return true;
}

QString BkImage(const QWidget* control) {
  return control ? control->property(kBkImageProperty).toString() : QString();
}

}  // namespace qv::ui
