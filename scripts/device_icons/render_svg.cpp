// Renders an SVG file into a square PNG: render_svg in.svg out.png size
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
  // The program exits 2 on wrong usage, 1 when the SVG is invalid or saving fails, and 0 on
  // success.
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s in.svg out.png size\n", argv[0]);
    return 2;
  }
  QGuiApplication app(argc, argv);
  QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
  if (!svg.isValid()) return 1;
  const int size = QString::fromLocal8Bit(argv[3]).toInt();
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new `QImage` leaves its pixels uninitialised, so it is cleared first and parts the SVG does
  // not paint stay transparent.
  image.fill(Qt::transparent);
  QPainter p(&image);
  svg.render(&p);
  p.end();
  return image.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
