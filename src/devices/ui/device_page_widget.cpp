/*
 * Implements the device page: it wraps a loaded layout, keeps a numbered list of controls for the
 * device object and tells the device whether its lights can be seen. CollectKeys fills controls_
 * once, key buttons first, and FindControl appends further named widgets, so every int control
 * argument is an index into that list and ControlAt turns it back into a widget or nullptr.
 * SetDevice attaches a device; event, eventFilter and WatchWindow then call UpdatePreview whenever
 * the page, its top-level window or that window's native handle is shown, hidden, exposed or
 * minimised. Names are translated through lookup_ or the resource manager, and HandleNotify
 * forwards only notifications sent by this page's own controls.
 */
#include "devices/ui/device_page_widget.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "devices/ui/device_key_button.h"
#include "devices/ui/select_panel.h"
#include "devices/usb_device.h"
#include "platform/trace.h"
#include "ui/control_factory.h"
#include "ui/control_ops.h"
#include "ui/language.h"

namespace qv::ui {

DevicePageWidget::DevicePageWidget(QWidget* parent) : QFrame(parent) {}

DevicePageWidget::~DevicePageWidget() {
  // Detaching here turns the device's preview off and clears its page view, so the device is not
  // left holding a pointer to a destroyed page.
  SetDevice(nullptr);
}

DevicePageWidget* DevicePageWidget::Load(const QString& layoutName, QWidget* parent,
                                         const CreateControlCallback& callback) {
  QWidget* root = LoadLayout(layoutName, parent, callback);
  if (!root) return nullptr;
  // A layout whose top widget is already a page is returned as it is; any other root gets a
  // margin-free page around it, named after the root with "_page" appended.
  if (auto* page = qobject_cast<DevicePageWidget*>(root)) return page;
  auto* page = new DevicePageWidget(parent);
  page->setObjectName(root->objectName() + QStringLiteral("_page"));
  auto* box = new QVBoxLayout(page);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(root);
  return page;
}

void DevicePageWidget::SetDevice(qv::CKestravaUSBDevice* device) {
  // Setting the same device again does nothing. The old device is told its preview is hidden
  // before it loses its view.
  if (device_ == device) return;
  if (device_) {
    device_->SetPreviewShown(false);
    device_->SetPageView(nullptr);
  }
  device_ = device;
  if (device_) device_->SetPageView(this);
  // Sends the new device the current visibility right away, without waiting for the next show or
  // expose event.
  UpdatePreview();
}

bool DevicePageWidget::IsPreviewVisible() const {
  if (!isVisible()) return false;
  const QWidget* top = window();
  // All three conditions must hold: the page is visible, its window is not minimised, and a native
  // window exists and is exposed. A window that has never been shown has no handle yet, so the
  // answer is false.
  if (top->isMinimized()) return false;
  const QWindow* handle = top->windowHandle();
  return handle && handle->isExposed();
}

void DevicePageWidget::UpdatePreview() {
  if (device_) device_->SetPreviewShown(IsPreviewVisible());
}

void DevicePageWidget::WatchWindow() {
  // The top-level window changes when the page is put into the main window, and its native
  // window exists only once it was first shown.
  QWidget* top = window();
  // When the page is its own top-level window, no filter is installed on it because its own
  // event() already sees its show and hide. The previous window's filter is removed before the new
  // one is added, so events are never reported twice.
  if (top != this && top != watchedWindow_) {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = top;
    top->installEventFilter(this);
  }
  QWindow* handle = top->windowHandle();
  // The native handle is watched separately because expose events go to the QWindow, not to the
  // widget.
  if (handle && handle != watchedHandle_) {
    if (watchedHandle_) watchedHandle_->removeEventFilter(this);
    watchedHandle_ = handle;
    handle->installEventFilter(this);
  }
}

bool DevicePageWidget::event(QEvent* event) {
  // The base class runs first, so isVisible() and window() already reflect the event when
  // WatchWindow and UpdatePreview read them.
  const bool handled = QFrame::event(event);
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
      WatchWindow();
      UpdatePreview();
      break;
    default:
      break;
  }
  return handled;
}

bool DevicePageWidget::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Expose:
    case QEvent::WindowStateChange:
    case QEvent::Show:
    case QEvent::Hide:
      // The filter runs before the event is handled: look once it has been.
      QMetaObject::invokeMethod(
          this,
          [this] {
            WatchWindow();
            UpdatePreview();
          },
          Qt::QueuedConnection);
      break;
    default:
      break;
  }
  // The event is never consumed here; the watched window still handles it normally.
  return QFrame::eventFilter(watched, event);
}

QWidget* DevicePageWidget::KeyContainer() const {
  if (QWidget* keys = qv::ui::FindControl(this, QStringLiteral("keyboard_device_key_light"))) {
    return keys;
  }
  // Falls back to the first CSelectPanelUI found among the children when the page has no control
  // with that name.
  return findChild<CSelectPanelUI*>();
}

void DevicePageWidget::CollectKeys() const {
  if (collected_) return;
  // The flag is set before scanning, so a page without key buttons does not scan again, and key
  // buttons added after the first call are never numbered.
  collected_ = true;
  // A settings area of several views (the mouse's) binds the buttons of every view, the first
  // view's first, so that each page keeps the control numbers of its key buttons.
  if (const auto* views = qobject_cast<const QStackedWidget*>(
          qv::ui::FindControl(this, QStringLiteral("mouse_device_seting_layout")))) {
    for (int i = 0; i < views->count(); ++i) {
      const auto* panel = qobject_cast<const CSelectPanelUI*>(views->widget(i));
      if (!panel) continue;
      for (CDeviceKeyButtonUI* key : panel->findChildren<CDeviceKeyButtonUI*>()) {
        controls_.emplace_back(key);
      }
    }
    // Once the stacked area exists, the plain container is never used, even if none of its views
    // is a select panel.
    return;
  }
  const QWidget* container = KeyContainer();
  if (!container) return;
  for (CDeviceKeyButtonUI* key : container->findChildren<CDeviceKeyButtonUI*>()) {
    controls_.emplace_back(key);
  }
}

std::vector<PageControl> DevicePageWidget::KeyButtonControls() const {
  CollectKeys();
  std::vector<PageControl> keys;
  for (const QPointer<QWidget>& control : controls_) {
    auto* key = qobject_cast<CDeviceKeyButtonUI*>(control.data());
    // Key buttons are numbered first and named controls follow them, so the loop stops at the
    // first entry that is not a live key button. With 12 keys and 2 named controls, it returns 12
    // entries.
    if (!key) break;
    keys.push_back({key->objectName().toStdString(), key->UserData().toStdString()});
  }
  return keys;
}

QWidget* DevicePageWidget::ControlAt(int control) const {
  CollectKeys();
  // Example: with 14 controls, 13 is the last valid number; 14 and -1 both give nullptr.
  if (control < 0 || static_cast<size_t>(control) >= controls_.size()) return nullptr;
  return controls_[control].data();
}

CDeviceKeyButtonUI* DevicePageWidget::KeyButtonAt(int control) const {
  return qobject_cast<CDeviceKeyButtonUI*>(ControlAt(control));
}

void DevicePageWidget::ShowEditedKey(int control) {
  CollectKeys();
  for (int i = 0; i < static_cast<int>(controls_.size()); ++i) {
    // Exactly one key ends up marked as edited. A control number that is not a key, such as -1,
    // clears the mark on every key.
    if (CDeviceKeyButtonUI* key = KeyButtonAt(i)) key->SetEdited(i == control);
  }
}

void DevicePageWidget::ShowLight(int control, uint32_t color, uint8_t alpha) {
  // The device may call this from another thread; the call is re-queued on the page's thread with
  // the same arguments, because widgets may only be touched there.
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, control, color, alpha] { ShowLight(control, color, alpha); },
        Qt::QueuedConnection);
    return;
  }
  if (CDeviceKeyButtonUI* key = KeyButtonAt(control)) key->SetLightColor(color, alpha, true);
}

bool DevicePageWidget::IsControlVisible(int control) const {
  const QWidget* widget = ControlAt(control);
  // Visible within the page: a hidden page (device away) still keeps its lights current.
  return widget && widget->isVisibleTo(this);
}

qv::ProfilePanelView* DevicePageWidget::ProfilePanel() {
  // The panel belongs to the profiles' interface; the page knows it only by its interface.
  return dynamic_cast<qv::ProfilePanelView*>(
      qv::ui::FindControl(this, QStringLiteral("DeviceProfileItem")));
}

qv::LightPanelView* DevicePageWidget::LightPanel() {
  return dynamic_cast<qv::LightPanelView*>(
      qv::ui::FindControl(this, QStringLiteral("LightControlItem")));
}

int DevicePageWidget::FindControl(std::string_view name) {
  CollectKeys();
  // The page's control with this name is looked up first; a name that is not found gives -1 and
  // adds nothing.
  QWidget* widget = qv::ui::FindControl(
      this, QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  if (!widget) return -1;
  for (size_t i = 0; i < controls_.size(); ++i) {
    // A widget that is already numbered keeps its number; a new one gets the next index. Example:
    // with 12 keys, the first new name gets 12.
    if (controls_[i].data() == widget) return static_cast<int>(i);
  }
  controls_.emplace_back(widget);
  return static_cast<int>(controls_.size() - 1);
}

void DevicePageWidget::SelectPage(int control, int page) {
  SelectItem(ControlAt(control), page);
}

int DevicePageWidget::PageCount(int control) const {
  QWidget* w = ControlAt(control);
  if (auto* stack = qobject_cast<QStackedWidget*>(w)) return stack->count();
  if (auto* tabs = qobject_cast<QTabWidget*>(w)) return tabs->count();
  return 0;
}

void DevicePageWidget::ShowControl(int control, bool visible) {
  if (QWidget* w = ControlAt(control)) w->setVisible(visible);
}

void DevicePageWidget::ShowSelected(int control, bool selected) {
  QWidget* option = ControlAt(control);
  // Signals are blocked while the device sets the state, so showing a value does not come back to
  // the device as a user change. The same applies to ShowValue.
  const QSignalBlocker quiet(option);
  SetSelected(option, selected);
}

void DevicePageWidget::ShowValue(int control, int value) {
  QWidget* slider = ControlAt(control);
  const QSignalBlocker quiet(slider);
  SetValue(slider, value);
}

void DevicePageWidget::ShowText(int control, const std::string& text) {
  qv::ui::ShowText(ControlAt(control), QString::fromStdString(text));
}

void DevicePageWidget::ClearTextField(int control, const std::string& placeholder) {
  QWidget* field = ControlAt(control);
  const QString text = QString::fromStdString(placeholder);
  // Only these three editor types are cleared; any other widget, or a missing one, is left as it
  // is.
  if (auto* rich = qobject_cast<QTextEdit*>(field)) {
    rich->clear();
    rich->setPlaceholderText(text);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) {
    plain->clear();
    plain->setPlaceholderText(text);
  } else if (auto* line = qobject_cast<QLineEdit*>(field)) {
    line->clear();
    line->setPlaceholderText(text);
  }
}

std::string DevicePageWidget::TranslatedText(std::string_view id) {
  const QString textId = QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()));
  QWidget* probe = qv::ui::FindControl(this, QStringLiteral("text_test"));
  // Without the probe, the text comes straight from the resource manager.
  if (!probe) return CResourceManager::Text(textId).toStdString();
  // The probe is hidden, so it may be any page's; it shows the id's text once it carries it.
  SetTextId(probe, textId);
  return Text(probe).toStdString();
}

void DevicePageWidget::SetTextLookup(std::function<QString(const QString&)> lookup) {
  lookup_ = std::move(lookup);
}

QString DevicePageWidget::TranslateName(const std::string& name) const {
  // Names come as text ids joined by "+" (a trailing number after a blank is kept as it is).
  QStringList parts;
  // Example: "key_F 2+Ctrl" splits into "key_F 2" and "Ctrl". The first part has a blank at 5
  // followed by the number 2 and starts with "key_", so "key_F" is translated and " 2" is
  // appended. "Ctrl" is translated whole.
  for (const QString& part : QString::fromStdString(name).split(QLatin1Char('+'))) {
    const qsizetype blank = part.indexOf(QLatin1Char(' '));
    const bool numbered =
        blank > 0 && part.mid(blank + 1).toInt() > 0 && part.startsWith(QLatin1String("key_"));
    const QString id = numbered ? part.left(blank) : part;
    QString text = lookup_ ? lookup_(id) : qv::ui::CResourceManager::Text(id);
    if (numbered) text += part.mid(blank);
    parts << text;
  }
  return parts.join(QLatin1Char('+'));
}

void DevicePageWidget::ShowKeyTexts(int control, const std::string& factoryName,
                                    const std::string& assignedName) {
  CDeviceKeyButtonUI* key = KeyButtonAt(control);
  if (!key) return;
  const QString keySet = QStringLiteral("Key_Set");
  const QString title = TranslateName(factoryName);
  // The tooltip text is the translated "Key_Set" label followed directly by the assigned name;
  // both parts of the tooltip are HTML-escaped.
  const QString text = (lookup_ ? lookup_(keySet) : qv::ui::CResourceManager::Text(keySet)) +
                       TranslateName(assignedName);
  key->setProperty("tooltiptitle", title);
  key->setProperty("tooltiptext", text);
  key->setToolTip(
      QStringLiteral("<b>%1</b><br>%2").arg(title.toHtmlEscaped(), text.toHtmlEscaped()));
  key->SetKeySetHidden(qv::KeySetMarkHidden(factoryName, assignedName));
}

void DevicePageWidget::ShowToolTip(int control, const std::string& title, const std::string& text) {
  QWidget* target = ControlAt(control);
  if (!target) return;
  const QString t = QString::fromStdString(title);
  const QString body = QString::fromStdString(text);
  target->setProperty("tooltiptitle", t);
  target->setProperty("tooltiptext", body);
  target->setToolTip(QStringLiteral("<b>%1</b><br>%2")
                         .arg(t.toHtmlEscaped(), body.toHtmlEscaped().replace(
                                                     QLatin1Char('\n'), QLatin1String("<br>"))));
}

void DevicePageWidget::ShowKeyInfoRow(size_t row, int control, const std::string& keyName,
                                      const std::string& functionName) {
  auto* list = qobject_cast<QListWidget*>(
      qv::ui::FindControl(this, QStringLiteral("device_setkeyinfo_list")));
  if (!list) return;
  // The click handler is connected only when the list is empty, that is, once for the first row
  // ever shown.
  if (list->count() == 0) {
    // A row is its key: a click on it clicks the key's button, as on the picture.
    list->setCursor(Qt::PointingHandCursor);
    connect(list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
      // Each row stores its control number under Qt::UserRole. A disabled or non-button control
      // ignores the click.
      auto* button = qobject_cast<QAbstractButton*>(ControlAt(item->data(Qt::UserRole).toInt()));
      if (button && button->isEnabled()) button->click();
    });
  }
  // Rows are made once, in order; their labels then only change text.
  while (static_cast<size_t>(list->count()) <= row) {
    auto* item = new QListWidgetItem(list);
    auto* cell = new QWidget(list);
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The rows are made after the page was scaled: they take the list's font.
    cell->setFont(list->font());
    auto* name = new QLabel(cell);
    name->setObjectName(QStringLiteral("keyinfo_name"));
    name->setFixedWidth(150);
    auto* function = new QLabel(cell);
    function->setObjectName(QStringLiteral("keyinfo_function"));
    function->setProperty("keyinfo_function", true);
    function->setMinimumWidth(0);
    function->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(name);
    layout->addWidget(function, 1);
    item->setSizeHint(QSize(0, 25));
    list->setItemWidget(item, cell);
  }
  // The control number is written on every call, so a reused row always clicks the control it
  // currently shows.
  list->item(static_cast<int>(row))->setData(Qt::UserRole, control);
  QWidget* cell = list->itemWidget(list->item(static_cast<int>(row)));
  auto* name = cell->findChild<QLabel*>(QStringLiteral("keyinfo_name"));
  auto* function = cell->findChild<QLabel*>(QStringLiteral("keyinfo_function"));
  const QString functionText = TranslateName(functionName);
  name->setText(TranslateName(keyName));
  // The function is cut with an ending ellipsis to the room the row has; the tooltip keeps it
  // whole.
  function->setProperty("fulltext", functionText);
  function->setToolTip(functionText);
  // The room is the viewport width minus the 150-pixel name label, the 8-pixel spacing and a
  // 4-pixel margin, never less than 40. Example: a 400-pixel viewport leaves 238, while a
  // 150-pixel viewport would give -12 and so uses 40.
  const int room = std::max(40, list->viewport()->width() - 150 - 8 - 4);
  function->setText(function->fontMetrics().elidedText(functionText, Qt::ElideRight, room));
}

bool DevicePageWidget::HandleNotify(const UiNotify& notify) {
  if (!notify.sender) return false;
  const QString name = notify.sender->objectName();
  // The sender must have a name, and the page's control with that name must be that same object;
  // otherwise another page's control with the same name could be taken for this page's.
  if (name.isEmpty() || qv::ui::FindControl(this, name) != notify.sender) return false;
  qv::TraceText("测试成功   、n");
  Q_EMIT PageNotified(notify);
  return true;
}

void DevicePageWidget::ListenTo(NotifyAdapter* adapter) {
  if (!adapter) return;
  // Each call adds another connection, so listening to the same adapter twice handles each
  // notification twice.
  connect(adapter, &NotifyAdapter::Notified, this,
          [this](const UiNotify& notify) { HandleNotify(notify); });
}

}  // namespace qv::ui
