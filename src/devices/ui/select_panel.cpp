/*
 * Implements the key selection panel: a rubber band driven by the three mouse handlers, and a
 * backdrop picture the key buttons paint their corners from. Press arms the band, move sizes and
 * shows the Band child, and release selects the keys it meets. Events that change the panel's
 * geometry, style or parent, and resizes of its top-level window, call ScheduleBackdrop, which
 * coalesces them into one deferred DrawBackdrop. DrawBackdrop renders the window under the panel
 * while g_drawingBackdrop is set, then bumps backdropGeneration_ and repaints the keys.
 */
#include "devices/ui/select_panel.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "devices/ui/device_key_button.h"
#include "ui/notify_adapter.h"

// The band is drawn by a child kept above the key buttons, which would otherwise cover it.
class CSelectPanelUI::Band : public QWidget {
 public:
  explicit Band(QWidget* parent) : QWidget(parent) {
    // The band lets mouse events through, so a drag over it still reaches the panel.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(0xff, 0x3b, 0x4e, 220), 1.0, Qt::DashLine));
    p.setBrush(QColor(0xff, 0x3b, 0x4e, 40));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3.0, 3.0);
  }
};

CSelectPanelUI::CSelectPanelUI(QWidget* parent) : QFrame(parent), band_(new Band(this)) {
  band_->setObjectName(QStringLiteral("qt_select_band"));
}

namespace {
// This flag is shared by every panel, and DrawBackdrop sets it only while rendering.
bool g_drawingBackdrop = false;
}

bool CSelectPanelUI::DrawingBackdrop() {
  return g_drawingBackdrop;
}

bool CSelectPanelUI::event(QEvent* event) {
  const bool handled = QFrame::event(event);
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::ParentChange:
      ScheduleBackdrop();
      break;
    case QEvent::Hide:
      // Drawn again at the next show.
      backdrop_ = QPixmap();
      break;
    default:
      break;
  }
  return handled;
}

bool CSelectPanelUI::eventFilter(QObject* watched, QEvent* event) {
  // The window's own background may follow its size.
  if (watched == watchedWindow_ && event->type() == QEvent::Resize) ScheduleBackdrop();
  return QFrame::eventFilter(watched, event);
}

void CSelectPanelUI::ScheduleBackdrop() {
  // Any number of triggers before the timer fires lead to a single draw.
  if (backdropScheduled_) return;
  backdropScheduled_ = true;
  // After the layout has settled, and never from inside a paint.
  QTimer::singleShot(0, this, [this] {
    backdropScheduled_ = false;
    DrawBackdrop();
  });
}

void CSelectPanelUI::DrawBackdrop() {
  QWidget* top = window();
  // The resize filter follows the panel to whatever window it is in now. A panel that is its own
  // window filters nothing.
  if (top != watchedWindow_) {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = top;
    if (top != this) top->installEventFilter(this);
  }
  // The window is re-watched even when nothing is drawn, so a later resize still schedules a draw.
  if (!isVisible() || size().isEmpty()) return;
  const QList<CDeviceKeyButtonUI*> keys = KeyButtons();
  const qreal dpr = devicePixelRatioF();
  QPixmap picture(size() * dpr);
  picture.setDevicePixelRatio(dpr);
  picture.fill(Qt::transparent);
  // The window drawn over the panel's area with keys that paint nothing and hide nothing.
  for (CDeviceKeyButtonUI* key : keys) key->setAttribute(Qt::WA_OpaquePaintEvent, false);
  const bool bandShown = band_->isVisible();
  band_->setVisible(false);
  g_drawingBackdrop = true;
  // The panel's rectangle in window coordinates is rendered to the picture's origin, so the
  // backdrop lines up with the panel's own coordinates.
  const QRect area(mapTo(top, QPoint(0, 0)), size());
  top->render(&picture, QPoint(), QRegion(area),
              QWidget::DrawWindowBackground | QWidget::DrawChildren);
  g_drawingBackdrop = false;
  band_->setVisible(bandShown);
  backdrop_ = picture;
  ++backdropGeneration_;
  for (CDeviceKeyButtonUI* key : keys) {
    // Only keys that are direct children become opaque again; nested keys stay non-opaque.
    key->setAttribute(Qt::WA_OpaquePaintEvent, key->parentWidget() == this);
    key->update();
  }
}

QList<CDeviceKeyButtonUI*> CSelectPanelUI::KeyButtons() const {
  return findChildren<CDeviceKeyButtonUI*>();
}

QList<CDeviceKeyButtonUI*> CSelectPanelUI::SelectedKeys() const {
  QList<CDeviceKeyButtonUI*> keys;
  for (CDeviceKeyButtonUI* key : KeyButtons()) {
    if (key->Selected()) keys << key;
  }
  return keys;
}

void CSelectPanelUI::mousePressEvent(QMouseEvent* event) {
  QFrame::mousePressEvent(event);
  // A disabled panel does not arm, so later moves and the release do nothing.
  if (!isEnabled()) return;
  armed_ = true;
  dragging_ = false;
  start_ = event->position().toPoint();
  current_ = start_;
}

void CSelectPanelUI::mouseMoveEvent(QMouseEvent* event) {
  QFrame::mouseMoveEvent(event);
  // Moves without an armed press are ignored, so hovering never shows a band.
  if (!armed_) return;
  dragging_ = true;
  current_ = event->position().toPoint();
  // Normalising allows drags up or to the left. Example: from (50,40) to (10,20), the band is the
  // rectangle from (10,20) to (50,40).
  selection_ = QRect(start_, current_).normalized();
  band_->setGeometry(selection_);
  band_->raise();
  band_->show();
}

void CSelectPanelUI::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  const bool wasDragging = armed_ && dragging_;
  armed_ = false;
  dragging_ = false;
  band_->hide();
  if (!wasDragging) return;
  for (CDeviceKeyButtonUI* key : KeyButtons()) {
    const QRect place(key->mapTo(this, QPoint(0, 0)), key->size());
    // Every key outside the band is unselected, so each drag replaces the selection instead of
    // adding to it.
    key->SetSelected(place.intersects(selection_));
  }
  update();
  qv::ui::SendNotify(this, QStringLiteral("click_select_end"));
}
