// The program's icon, drawn in code, against the SVG the desktop's menus show.
#include <gtest/gtest.h>

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cstdlib>

#include "ui/app_icon.h"

namespace {

// Renders the SVG over the whole transparent square in premultiplied ARGB, the format the drawn
// icon is converted to below, so both images store their pixels alike.
QImage RenderSvg(const QString& path, int size) {
  QSvgRenderer renderer(path);
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  renderer.render(&painter);
  return image;
}

TEST(AppIconTest, TheDrawnIconIsTheSvgAtEverySizeAsked) {
  const QString svg = QStringLiteral(QV_SOURCE_DIR "/skin/qv5307.svg");
  ASSERT_TRUE(QFile::exists(svg));
  const QIcon icon = qv::ui::AppIcon();
  // Each size is compared on its own; SCOPED_TRACE names the size in any failure message.
  for (int size : {16, 22, 24, 32, 48, 64, 100, 128, 256}) {
    SCOPED_TRACE(size);
    const QImage drawn = icon.pixmap(QSize(size, size))
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage wanted = RenderSvg(svg, size);
    // The sizes must match before the scan lines are read, since both loops walk `size` pixels in
    // each image.
    ASSERT_EQ(drawn.size(), wanted.size());
    // Largest difference of any channel at any pixel; demanding 0 means a single channel off by
    // one at one pixel fails.
    int worst = 0;
    for (int y = 0; y < size; ++y) {
      const QRgb* a = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
      const QRgb* b = reinterpret_cast<const QRgb*>(wanted.constScanLine(y));
      for (int x = 0; x < size; ++x) {
        worst = std::max(
            {worst, std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
             std::abs(qBlue(a[x]) - qBlue(b[x])), std::abs(qAlpha(a[x]) - qAlpha(b[x]))});
      }
    }
    EXPECT_EQ(worst, 0);
  }
}

}  // namespace
