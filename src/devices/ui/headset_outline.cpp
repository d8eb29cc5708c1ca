#include "devices/ui/headset_outline.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

// Drawn on a 360 x 230 design grid, the size of the page's light panel at 96 DPI, and scaled to
// the widget; the light positions of the page layout follow the same grid.
constexpr qreal kDesignWidth = 360.0;
constexpr qreal kDesignHeight = 230.0;
const QColor kBand(0x2c, 0x31, 0x3b);
const QColor kEdge(0x3a, 0x3f, 0x4a);

void DrawCup(QPainter& p, const QPointF& centre) {
  const QRectF cup(centre.x() - 52, centre.y() - 64, 104, 128);
  QRadialGradient fill(centre + QPointF(-6, -14), 80);
  fill.setColorAt(0.0, QColor(0x2f, 0x34, 0x3e));
  fill.setColorAt(0.75, QColor(0x1a, 0x1d, 0x23));
  fill.setColorAt(1.0, QColor(0x11, 0x13, 0x17));
  p.setPen(QPen(kEdge, 2.0));
  p.setBrush(fill);
  p.drawRoundedRect(cup, 50, 56);
  // The cushion seen at the rim.
  p.setPen(QPen(QColor(0x24, 0x28, 0x30), 3.0));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(cup.adjusted(9, 9, -9, -9), 42, 48);
}

}  // namespace

CHeadsetOutlineUI::CHeadsetOutlineUI(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CHeadsetOutlineUI::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.scale(width() / kDesignWidth, height() / kDesignHeight);

  // Headband: an arch from yoke to yoke.
  QPainterPath band;
  band.moveTo(60, 120);
  band.cubicTo(60, -6, 300, -6, 300, 120);
  p.setPen(QPen(kBand, 12.0, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawPath(band);
  p.setPen(QPen(QColor(0x40, 0x46, 0x52), 1.5, Qt::SolidLine, Qt::RoundCap));
  p.drawPath(band.translated(0, -5));

  // The badge on top, where light 0 sits.
  QLinearGradient badge(0, 12, 0, 32);
  badge.setColorAt(0.0, QColor(0x3a, 0x40, 0x4c));
  badge.setColorAt(1.0, QColor(0x23, 0x27, 0x2f));
  p.setPen(QPen(kEdge, 1.0));
  p.setBrush(badge);
  p.drawRoundedRect(QRectF(136, 11, 88, 22), 8, 8);

  // Yokes.
  p.setPen(Qt::NoPen);
  p.setBrush(kBand);
  p.drawRoundedRect(QRectF(54, 96, 10, 44), 4, 4);
  p.drawRoundedRect(QRectF(296, 96, 10, 44), 4, 4);

  // Microphone boom from the left cup.
  QPainterPath boom;
  boom.moveTo(60, 184);
  boom.cubicTo(40, 190, 26, 184, 18, 172);
  p.setPen(QPen(QColor(0x45, 0x4b, 0x57), 6.0, Qt::SolidLine, Qt::RoundCap));
  p.drawPath(boom);
  p.setPen(QPen(QColor(0x55, 0x5c, 0x69), 1.0));
  p.setBrush(QColor(0x3b, 0x41, 0x4d));
  p.drawEllipse(QPointF(16, 168), 8, 8);

  DrawCup(p, QPointF(92, 150));
  DrawCup(p, QPointF(268, 150));
}
