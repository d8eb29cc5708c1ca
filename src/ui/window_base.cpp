#include "ui/window_base.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/control_factory.h"
#include "ui/control_ops.h"
#include "ui/deferred_content.h"

namespace qv::ui {

CWindowBase::CWindowBase(QWidget* parent)
    : QWidget(parent, Qt::Window), adapter_(new NotifyAdapter(this)) {
  connect(adapter_, &NotifyAdapter::Notified, this,
          [this](const UiNotify& notify) { Notify(notify); });
}

CWindowBase::~CWindowBase() {
  // Tearing the widget down moves focus and hides controls; none of that may reach Notify()
  // of an object that is half gone.
  delete adapter_;
  adapter_ = nullptr;
  if (modalLoop_) modalLoop_->exit(code_);
}

bool CWindowBase::Create(const QString& layoutName, const QString& title, QSize size) {
  if (root_) return false;
  root_ = LoadLayout(layoutName, this, [this](const QString& className, QWidget* parent) {
    return CreateControl(className, parent);
  });
  if (!root_) return false;
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  box->addWidget(root_);
  adapter_->SetRoot(root_);
  adapter_->Attach(root_);
  setWindowTitle(title);
  baseSize_ = size.isValid() ? size : root_->size();
  basePointSize_ = font().pointSizeF();
  resize(baseSize_);
  InitWindow();
  return true;
}

QWidget* CWindowBase::FindControl(const QString& name) const {
  return qv::ui::FindControl(this, name);
}

QRect CWindowBase::ScreenArea() const {
  if (screenArea_) return screenArea_();
  for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
    if (auto* owner = qobject_cast<const CWindowBase*>(up->window())) return owner->ScreenArea();
  }
  QScreen* target = screen() ? screen() : QGuiApplication::primaryScreen();
  return target ? target->availableGeometry() : QRect();
}

void CWindowBase::FitToArea(const QRect& area) {
  if (area.isEmpty() || fitting_ || isMaximized() || isFullScreen()) return;
  fitting_ = true;
  const QSize frame = frameGeometry().size() - size();
  const QSize room = area.size() - frame;
  auto fits = [&room](QSize s) { return s.width() <= room.width() && s.height() <= room.height(); };
  // A smaller scale first: the layout as drawn, only smaller.
  if (!fits(size()) && scalesContent_ && dpi_ > 100 && baseSize_.isValid()) {
    const int percent = std::min({dpi_, room.width() * 100 / std::max(1, baseSize_.width()),
                                  room.height() * 100 / std::max(1, baseSize_.height())});
    SetDpi(std::max(100, percent));
  }
  if (!fits(size())) {
    if (!fits(minimumSizeHint())) ScrollContent();
    resize(size().boundedTo(room));
  }
  fitting_ = false;
}

void CWindowBase::ScrollContent() {
  auto* box = qobject_cast<QVBoxLayout*>(layout());
  if (!box || !root_ || qobject_cast<QScrollArea*>(root_->parentWidget()->parentWidget())) return;
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("window_scroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  box->removeWidget(root_);
  scroll->setWidget(root_);
  box->addWidget(scroll);
  // Below the content's own minimum the scroll bars take over.
  setMinimumSize(0, 0);
}

void CWindowBase::CenterWindow() {
  // The frame belongs to the size that is centred; it is known once the native window exists
  // (with some window managers only once it is shown, so callers centre again after showing).
  if (!testAttribute(Qt::WA_WState_Created)) create();
  centred_ = true;
  // Moving a maximised window would end its maximised state and leave it at its old size.
  if (isMaximized() || isFullScreen()) return;
  const QRect area = ScreenArea();
  FitToArea(area);
  const QSize frame = frameGeometry().size();
  // On the owner when it is on screen, so that a dialog opens over the window it belongs to.
  QRect around = area;
  QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  if (owner && owner != this && owner->isVisible() && !owner->isMinimized()) {
    around = owner->frameGeometry();
  }
  // alignedRect, not QRect::center(), which is one pixel off for even sizes.
  QRect placed = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, frame, around);
  if (!area.isEmpty()) {
    placed.moveLeft(std::clamp(placed.left(), area.left(),
                               std::max(area.left(), area.right() + 1 - frame.width())));
    placed.moveTop(std::clamp(placed.top(), area.top(),
                              std::max(area.top(), area.bottom() + 1 - frame.height())));
  }
  move(placed.topLeft());
}

void CWindowBase::KeepOnScreen() {
  if (isMaximized() || isFullScreen()) return;
  const QRect area = ScreenArea();
  if (area.isEmpty()) return;
  FitToArea(area);
  const QRect frame = frameGeometry();
  const int x = std::clamp(frame.left(), area.left(),
                           std::max(area.left(), area.right() + 1 - frame.width()));
  const int y =
      std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height()));
  if (x != frame.left() || y != frame.top()) move(x, y);
}

Qt::Edges CWindowBase::EdgesAt(QSize size, QPoint pos, int border) {
  Qt::Edges edges;
  if (pos.x() < 0 || pos.y() < 0 || pos.x() >= size.width() || pos.y() >= size.height()) {
    return edges;
  }
  if (pos.x() < border) edges |= Qt::LeftEdge;
  if (pos.x() >= size.width() - border) edges |= Qt::RightEdge;
  if (pos.y() < border) edges |= Qt::TopEdge;
  if (pos.y() >= size.height() - border) edges |= Qt::BottomEdge;
  return edges;
}

bool CWindowBase::IsOnTitleArea(QPoint pos) const {
  const QWidget* hit = childAt(pos);
  for (const QWidget* w = hit; w && w != this; w = w->parentWidget()) {
    // Controls on the title bar keep their own presses.
    if (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
        qobject_cast<const QComboBox*>(w) || qobject_cast<const QLineEdit*>(w) ||
        qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QAbstractItemView*>(w)) {
      return false;
    }
    if (w->property("caption").toBool()) return true;
  }
  return false;
}

namespace {

// A panel that starts after the window, or moves, changes the free area of the window's screen:
// the window moves back inside it (and shrinks where it must) instead of reaching under the
// panel.
class ScreenAreaWatch : public QObject {
 public:
  static inline const QString kName = QStringLiteral("qv_screen_area_watch");

  ScreenAreaWatch(CWindowBase* window, QWindow* handle) : QObject(window), window_(window) {
    setObjectName(kName);
    connect(handle, &QWindow::screenChanged, this, &ScreenAreaWatch::Follow);
    Follow(handle->screen());
  }

 private:
  void Follow(QScreen* target) {
    disconnect(watch_);
    if (!target) return;
    watch_ = connect(target, &QScreen::availableGeometryChanged, this, [this] {
      if (window_->isVisible() && !window_->isMinimized()) window_->KeepOnScreen();
    });
  }

  CWindowBase* window_;
  QMetaObject::Connection watch_;
};

}  // namespace

bool CWindowBase::event(QEvent* event) {
  if (event->type() == ContentMadeEvent::EventType()) {
    ContentMade(static_cast<ContentMadeEvent*>(event)->Panel());
    return true;
  }
  return QWidget::event(event);
}

void CWindowBase::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!isWindow()) return;
  // The window's own mouse events, before any control sees them: moving and resizing start on
  // the title area and the edges, whatever control lies there.
  if (QWindow* handle = windowHandle(); handle && handle != watchedWindow_) {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = handle;
    handle->installEventFilter(this);
    if (!findChild<QObject*>(ScreenAreaWatch::kName, Qt::FindDirectChildrenOnly)) {
      new ScreenAreaWatch(this, handle);
    }
  }
  KeepOnScreen();
}

bool CWindowBase::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedWindow_ && OnWindowMouse(event)) return true;
  return QWidget::eventFilter(watched, event);
}

namespace {

Qt::CursorShape EdgeCursor(Qt::Edges edges) {
  const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
  const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
  if (horizontal && vertical) {
    // Top-left and bottom-right share the falling diagonal.
    const bool falling = edges.testFlag(Qt::LeftEdge) == edges.testFlag(Qt::TopEdge);
    return falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
  }
  return horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

}  // namespace

bool CWindowBase::OnWindowMouse(QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
      type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) {
    return false;
  }
  auto* mouse = static_cast<QMouseEvent*>(event);
  const QPoint pos = mouse->position().toPoint();
  const bool sizable = resizable_ && !isMaximized() && !isFullScreen();
  const int border = 6 * dpi_ / 100;
  if (type == QEvent::MouseMove) {
    // A few pixels make a drag: the window manager moves the window from where the pointer is
    // then, so the grab point stays close to where the user pressed.
    if (pressedOnTitle_ && (mouse->buttons() & Qt::LeftButton) &&
        (mouse->globalPosition().toPoint() - pressGlobal_).manhattanLength() >= 3) {
      // Only a drag moves: a press alone may be the first half of a double click.
      pressedOnTitle_ = false;
      dragging_ = !watchedWindow_->startSystemMove();
    }
    if (dragging_) {
      if (!(mouse->buttons() & Qt::LeftButton)) {
        dragging_ = false;
        return false;
      }
      move(mouse->globalPosition().toPoint() - dragOffset_);
      return true;
    }
    const Qt::Edges edges =
        sizable && mouse->buttons() == Qt::NoButton ? EdgesAt(size(), pos, border) : Qt::Edges();
    if (edges != hoverEdges_) {
      hoverEdges_ = edges;
      if (edges) {
        setCursor(EdgeCursor(edges));
      } else {
        unsetCursor();
      }
    }
    return false;
  }
  if (type == QEvent::MouseButtonRelease) {
    const bool was = dragging_ || pressedOnTitle_;
    dragging_ = false;
    pressedOnTitle_ = false;
    return was;
  }
  if (mouse->button() != Qt::LeftButton) return false;
  if (type == QEvent::MouseButtonDblClick) {
    if (!resizable_ || !IsOnTitleArea(pos)) return false;
    if (isMaximized()) {
      showNormal();
    } else {
      showMaximized();
    }
    return true;
  }
  if (sizable) {
    if (const Qt::Edges edges = EdgesAt(size(), pos, border)) {
      watchedWindow_->startSystemResize(edges);
      return true;
    }
  }
  if (!IsOnTitleArea(pos)) return false;
  // The window manager moves it once the mouse is dragged; where it cannot (or there is none),
  // the window follows the mouse.
  pressedOnTitle_ = true;
  pressGlobal_ = mouse->globalPosition().toPoint();
  dragOffset_ = pressGlobal_ - frameGeometry().topLeft();
  return true;
}

void CWindowBase::ShowWindow(bool show) {
  setVisible(show);
}

int CWindowBase::ShowModal() {
  if (modalLoop_) return -1;
  code_ = 0;
  setWindowModality(Qt::ApplicationModal);
  show();
  QEventLoop loop;
  modalLoop_ = &loop;
  QPointer<CWindowBase> self(this);
  // The loop's own result carries the code, so it survives a window deleted while modal.
  const int code = loop.exec(QEventLoop::DialogExec);
  if (!self) return code;
  modalLoop_ = nullptr;
  setWindowModality(Qt::NonModal);
  return code;
}

void CWindowBase::Close(int code) {
  closingWithCode_ = true;
  code_ = code;
  close();
  closingWithCode_ = false;
}

void CWindowBase::closeEvent(QCloseEvent* event) {
  if (!closingWithCode_) code_ = 0;
  event->accept();
  if (modalLoop_) modalLoop_->exit(code_);
  Q_EMIT Closed(code_);
}

namespace {

int ScaledLength(int length, int percent) {
  return length >= QWIDGETSIZE_MAX ? length : length * percent / 100;
}

QSize ScaledSize(QSize size, int percent) {
  return {ScaledLength(size.width(), percent), ScaledLength(size.height(), percent)};
}

// Style sheets stop a control from taking its window's font, and layouts give fixed sizes in
// pixels, so each control is scaled from what it had at 100 (kept in properties, so that
// scaling again never compounds).
void ScaleControls(QWidget* top, int percent, bool withTop) {
  QList<QWidget*> controls = top->findChildren<QWidget*>();
  if (withTop) controls.prepend(top);
  for (QWidget* child : controls) {
    QVariant point = child->property("qv_base_point_size");
    if (!point.isValid() && child->font().pointSizeF() > 0) {
      point = child->font().pointSizeF();
      child->setProperty("qv_base_point_size", point);
    }
    if (point.isValid()) {
      QFont scaled = child->font();
      scaled.setPointSizeF(point.toReal() * percent / 100.0);
      child->setFont(scaled);
    }
    if (!child->property("qv_base_min").isValid()) {
      child->setProperty("qv_base_min", child->minimumSize());
      child->setProperty("qv_base_max", child->maximumSize());
    }
    child->setMinimumSize(ScaledSize(child->property("qv_base_min").toSize(), percent));
    child->setMaximumSize(ScaledSize(child->property("qv_base_max").toSize(), percent));
    if (auto* button = qobject_cast<QAbstractButton*>(child)) {
      if (!button->property("qv_base_icon").isValid()) {
        button->setProperty("qv_base_icon", button->iconSize());
      }
      button->setIconSize(ScaledSize(button->property("qv_base_icon").toSize(), percent));
    }
  }
}

}  // namespace

void CWindowBase::SetDpi(int percent) {
  dpi_ = std::clamp(percent, 100, 200);
  if (!baseSize_.isValid()) baseSize_ = size();
  if (basePointSize_ <= 0) basePointSize_ = font().pointSizeF();
  // A maximised window keeps the screen; it takes its size when restored.
  if (!isMaximized() && !isFullScreen()) resize(baseSize_ * dpi_ / 100);
  if (basePointSize_ > 0) {
    QFont scaled = font();
    scaled.setPointSizeF(basePointSize_ * dpi_ / 100.0);
    setFont(scaled);
  }
  if (scalesContent_) ScaleControls(this, dpi_, false);
  if (centred_ && !fitting_) CenterWindow();
}

void CWindowBase::ScaleAdded(QWidget* control) {
  if (control && scalesContent_) ScaleControls(control, dpi_, true);
}

}  // namespace qv::ui
