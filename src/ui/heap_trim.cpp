#include "ui/heap_trim.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qv::ui {
namespace {

// Long enough for a page switch's repaint and a burst of changes to settle first.
constexpr int kQuietMs = 1500;

int trims = 0;

void Trim() {
  ++trims;
#if defined(__GLIBC__)
  // Every arena, the worker threads' too; what is still in use stays where it is.
  ::malloc_trim(0);
#endif
}

}  // namespace

void TrimHeapSoon() {
  static QPointer<QTimer> timer;
  if (!timer) {
    if (!QCoreApplication::instance()) return;
    timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    timer->setInterval(kQuietMs);
    QObject::connect(timer, &QTimer::timeout, timer, &Trim);
  }
  timer->start();
}

int HeapTrims() {
  return trims;
}

}  // namespace qv::ui
