// The floor for the start-up bench: a bare Qt Widgets window (a label in a 800 x 600 window),
// started the way the program is. With QV5307_REPORT_STARTUP set it prints "first-window <ns>"
// (CLOCK_MONOTONIC) when the window is first exposed, as the program does, for the offscreen
// platform where nothing can watch it from outside.
#include <time.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QWindow>
#include <cstdio>

namespace {

class ExposeReporter : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* window = qobject_cast<QWindow*>(watched);
    if (event->type() == QEvent::Expose && window && window->isExposed()) {
      watched->removeEventFilter(this);
      QTimer::singleShot(0, this, [] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::printf("first-window %lld\n",
                    static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
        std::fflush(stdout);
      });
    }
    return false;
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QLabel label(QStringLiteral("A bare Qt Widgets window"));
  label.setAlignment(Qt::AlignCenter);
  label.resize(800, 600);
  ExposeReporter reporter;
  if (qEnvironmentVariableIsSet("QV5307_REPORT_STARTUP")) {
    label.winId();  // the window handle exists from here on
    label.windowHandle()->installEventFilter(&reporter);
  }
  label.show();
  return app.exec();
}
