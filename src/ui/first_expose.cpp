/*
 * Runs a callback once, one event-loop turn after a widget's native window is first exposed, or
 * after a second if the widget is still hidden by then. A FirstExposeWatch, a child of the widget,
 * filters the widget for Show and WinIdChange to track its current QWindow, and filters that
 * QWindow for Expose. Run removes both filters and schedules the watcher's deletion, so later
 * events cannot start the work again.
 */
#include "ui/first_expose.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace qv::ui {
namespace {

constexpr int kHiddenStartMs = 1000;

class FirstExposeWatch : public QObject {
 public:
  FirstExposeWatch(QWidget& window, std::function<void()> then)
      : QObject(&window), window_(window), then_(std::move(then)) {
    window.installEventFilter(this);
    // A widget that is already shown has its handle now; one not yet shown gets it through the
    // Show filter.
    if (window.windowHandle()) Watch();
    QTimer::singleShot(kHiddenStartMs, this, [this] {
      // Fires only when the window is still hidden after the second; a shown window waits for its
      // expose instead.
      if (!window_.isVisible()) Run();
    });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_) {
      if (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange) Watch();
    } else if (event->type() == QEvent::Expose && watched == window_.windowHandle() &&
               window_.windowHandle()->isExposed()) {
      // After the expose has been handled: its paint comes first.
      QTimer::singleShot(0, this, [this] { Run(); });
    }
    // Events are only observed, never consumed.
    return false;
  }

 private:
  void Watch() {
    QWindow* handle = window_.windowHandle();
    // When the native window changes (WinIdChange), the filter moves from the old handle to the
    // new one.
    if (!handle || handle == watching_) return;
    if (watching_) watching_->removeEventFilter(this);
    watching_ = handle;
    handle->installEventFilter(this);
  }
  void Run() {
    if (!then_) return;
    // then_ is emptied before the call, so a second Expose or the timer finds it empty and
    // returns.
    auto then = std::move(then_);
    then_ = nullptr;
    window_.removeEventFilter(this);
    if (watching_) watching_->removeEventFilter(this);
    deleteLater();
    then();
  }

  QWidget& window_;
  QWindow* watching_ = nullptr;
  std::function<void()> then_;
};

}  // namespace

void AfterFirstExpose(QWidget& window, std::function<void()> then) {
  // Owned by window as its QObject parent; it deletes itself once it has run.
  new FirstExposeWatch(window, std::move(then));
}

}  // namespace qv::ui
