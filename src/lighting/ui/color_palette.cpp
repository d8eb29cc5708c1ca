/*
 * Draws a colour field with hue running left to right and a white-to-colour-to-black run
 * downwards, and maps between its points and RGB colours. FieldColor is the one mapping from
 * fractions to a colour. ColorAt turns a pixel into those fractions, and paintEvent fills a cached
 * image from ColorAt. SelectColor inverts the mapping to place the marker. A mouse pick clamps the
 * point, stores colour and marker and sends "colorchanged"; SelectColor sets both without sending.
 * The image is dropped on resize and hide, and rebuilt at the next paint whose size differs from
 * it.
 */
#include "lighting/ui/color_palette.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/notify_adapter.h"

CColorPaletteUI::CColorPaletteUI(QWidget* parent) : QWidget(parent) {
  setCursor(Qt::CrossCursor);
  setMinimumSize(minimumSizeHint());
}

QColor CColorPaletteUI::FieldColor(double across, double down) {
  // The 359/360 scale stops the right edge at 359 degrees instead of coming round to 360, the same
  // red as the left edge.
  const double hue = std::clamp(across, 0.0, 1.0) * 359.0 / 360.0;
  down = std::clamp(down, 0.0, 1.0);
  // Upper half: white to the full colour; lower half: the full colour to black.
  if (down < 0.5)
    return QColor::fromHsvF(static_cast<float>(hue), static_cast<float>(down * 2), 1.0f);
  return QColor::fromHsvF(static_cast<float>(hue), 1.0f,
                          static_cast<float>(1.0 - (down - 0.5) * 2));
}

QRgb CColorPaletteUI::ColorAt(QPoint point) const {
  // A widget one pixel wide or high gives 0 instead of dividing by zero; the last pixel maps to
  // exactly 1.0.
  const double across = width() > 1 ? static_cast<double>(point.x()) / (width() - 1) : 0.0;
  const double down = height() > 1 ? static_cast<double>(point.y()) / (height() - 1) : 0.0;
  return FieldColor(across, down).rgb() | 0xFF000000u;
}

void CColorPaletteUI::SelectColor(QRgb color) {
  color_ = color | 0xFF000000u;
  const QColor c = QColor::fromRgb(color_);
  float h = 0, s = 0, v = 0;
  c.getHsvF(&h, &s, &v);
  // getHsvF reports a hue of -1 for colours without one.
  if (h < 0) h = 0;  // greys have no hue
  // Brighter than it is saturated: the upper half; otherwise the lower.
  const double down = v >= 1.0f - 1e-3f || s < v ? s / 2.0 : 0.5 + (1.0 - v) / 2.0;
  marker_ = QPoint(static_cast<int>(std::lround(h * 360.0 / 359.0 * (width() - 1))),
                   static_cast<int>(std::lround(down * (height() - 1))));
  update();
}

void CColorPaletteUI::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The marker is in pixels, so it is placed again for the new size.
  field_ = QImage();
  SelectColor(color_);
}

void CColorPaletteUI::paintEvent(QPaintEvent*) {
  // A zero-sized widget builds no image; an unchanged size reuses the cached one.
  if (field_.size() != size() && width() > 0 && height() > 0) {
    field_ = QImage(size(), QImage::Format_RGB32);
    for (int y = 0; y < height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(field_.scanLine(y));
      for (int x = 0; x < width(); ++x) line[x] = ColorAt(QPoint(x, y));
    }
  }
  QPainter p(this);
  p.drawImage(0, 0, field_);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(Qt::NoBrush);
  // A wide dark ring under a thin white one keeps the marker visible on both light and dark parts
  // of the field.
  p.setPen(QPen(QColor(0, 0, 0, 160), 3));
  p.drawEllipse(marker_, 6, 6);
  p.setPen(QPen(Qt::white, 1.5));
  p.drawEllipse(marker_, 6, 6);
}

void CColorPaletteUI::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  field_ = QImage();  // half a megabyte on a large screen; drawn again at the next paint
}

void CColorPaletteUI::Pick(QPoint point) {
  // A drag can report points outside the widget; max(0, …) keeps the bounds valid at zero size.
  point.setX(std::clamp(point.x(), 0, std::max(0, width() - 1)));
  point.setY(std::clamp(point.y(), 0, std::max(0, height() - 1)));
  marker_ = point;
  color_ = ColorAt(point);
  update();
  qv::ui::SendNotify(this, QStringLiteral("colorchanged"));
}

void CColorPaletteUI::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Pick(event->position().toPoint());
}

void CColorPaletteUI::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) Pick(event->position().toPoint());
}
