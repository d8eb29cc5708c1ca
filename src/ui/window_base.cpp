#include "ui/window_base.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/control_factory.h"
#include "ui/control_ops.h"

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

void CWindowBase::CenterWindow() {
  QScreen* target = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!target) return;
  // The frame belongs to the size that is centred; it is known once the native window exists
  // (with some window managers only once it is shown, so callers centre again after showing).
  if (!testAttribute(Qt::WA_WState_Created)) create();
  // alignedRect, not QRect::center(), which is one pixel off for even sizes.
  const QRect area = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, frameGeometry().size(),
                                         target->availableGeometry());
  move(area.topLeft());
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
  resize(baseSize_ * dpi_ / 100);
  if (basePointSize_ > 0) {
    QFont scaled = font();
    scaled.setPointSizeF(basePointSize_ * dpi_ / 100.0);
    setFont(scaled);
  }
  if (scalesContent_) ScaleControls(this, dpi_, false);
}

void CWindowBase::ScaleAdded(QWidget* control) {
  if (control && scalesContent_) ScaleControls(control, dpi_, true);
}

}  // namespace qv::ui
