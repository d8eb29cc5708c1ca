/*
 * Draws the program icon with QPainter from constants that copy an SVG's shapes: a stroked rounded
 * body and nine filled rounded keys in a 64-unit view box, scaled to the size asked for. AppIcon
 * wraps a new AppIconEngine in a QIcon; paint goes through pixmap at device pixels, and modes
 * other than Normal are passed to the style's generatedIconPixmap.
 */
#include "ui/app_icon.h"

#include <QApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

namespace qv::ui {

namespace {

constexpr double kViewBox = 64.0;  // the SVG's view box: 0 0 64 64

struct Key {
  double x, y, w, h;
};

// The SVG's shapes, in its units.
constexpr QRectF kBody{4, 12, 56, 40};
constexpr double kBodyRadius = 8;
constexpr double kBodyStroke = 4;
constexpr Key kKeys[] = {{13, 21, 8, 6}, {24, 21, 8, 6}, {35, 21, 8, 6},
                         {46, 21, 6, 6}, {13, 31, 6, 6}, {22, 31, 8, 6},
                         {33, 31, 8, 6}, {44, 31, 8, 6}, {19, 41, 26, 5}};
constexpr double kKeyRadius = 1.5;
constexpr QRgb kBodyFill = 0xff15171c;
constexpr QRgb kRed = 0xffff3b4e;

// A rounded rectangle as the SVG renderer draws one: its radius a whole percentage of each half
// side (cut, not rounded), so that the two pictures agree pixel for pixel.
void RoundedRect(QPainter& p, const QRectF& r, double radius) {
  // Radii are percentages of half the width and of half the height, cut to whole numbers. For the
  // body (56 by 40, radius 8): 8 × 100 / 28 = 28.57 gives 28, and 8 × 100 / 20 gives 40. For an 8
  // by 6 key with radius 1.5: 37.5 gives 37, and 50.
  p.drawRoundedRect(r, static_cast<int>(radius * (100 / (r.width() / 2))),
                    static_cast<int>(radius * (100 / (r.height() / 2))), Qt::RelativeSize);
}

class AppIconEngine final : public QIconEngine {
 public:
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    QSize size = rect.size();
    // Renders at device pixels so a high-density screen gets a sharp image: 32 by 32 at ratio 2 is
    // drawn as 64 by 64.
    if (painter->device()) size *= painter->device()->devicePixelRatio();
    painter->drawPixmap(rect, pixmap(size, mode, state));
  }

  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    // Keeps the icon square within the request: 48 by 32 gives 32 by 32; a zero side gives an
    // empty size, and pixmap then returns a null pixmap.
    return QSize(1, 1).scaled(size, Qt::KeepAspectRatio);
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    const QSize actual = actualSize(size, mode, state);
    if (actual.isEmpty()) return QPixmap();
    QImage image(actual, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      // Maps the 64 units onto the image; a 32-pixel image uses a factor of 0.5.
      p.scale(actual.width() / kViewBox, actual.height() / kViewBox);
      QPen stroke{QColor::fromRgba(kRed), kBodyStroke};
      // Butt cap, miter join and limit 4 are the SVG stroke defaults.
      stroke.setCapStyle(Qt::FlatCap);
      stroke.setJoinStyle(Qt::SvgMiterJoin);
      stroke.setMiterLimit(4);
      p.setPen(stroke);
      p.setBrush(QColor::fromRgba(kBodyFill));
      RoundedRect(p, kBody, kBodyRadius);
      // Keys are filled with no outline.
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromRgba(kRed));
      for (const Key& key : kKeys) RoundedRect(p, QRectF(key.x, key.y, key.w, key.h), kKeyRadius);
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    // Disabled and selected looks come from the style, as for any other icon.
    if (mode != QIcon::Normal) {
      QStyleOption option(0);
      option.palette = QApplication::palette();
      const QPixmap generated = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
      if (!generated.isNull()) pixmap = generated;
    }
    return pixmap;
  }

  // The engine holds no state, so a fresh one is a full copy.
  QIconEngine* clone() const override { return new AppIconEngine; }
  QString key() const override { return QStringLiteral("qv_app_icon"); }
};

}  // namespace

QIcon AppIcon() {
  return QIcon(new AppIconEngine);
}

}  // namespace qv::ui
