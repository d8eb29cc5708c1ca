// Base of every window of the program: a top-level widget built from a layout, with named
// notifications, centring, modal showing with a closing code, and a DPI scale.
//
// Create() loads the layout into the window and hooks its controls up; subclasses handle
// InitWindow() (layout loaded, not shown yet), Notify() (every notification of the window's
// controls) and CreateControl() (class names of their own layouts that the factory does not
// know). ShowModal() runs a nested event loop until Close(code) and returns that code; a close
// from the window manager gives code 0. The object is owned by whoever created it (no
// delete-on-close). Interface thread only.
//
// Every window fits the screen area it is shown on: it is scaled down first (never below the
// layout's own size), and where even that does not fit, its content scrolls. A press on a title
// area of the layout (a widget with the property "caption") that is not on a control moves the
// window through the window manager; resizable windows also resize from their edges and are
// maximised or restored by a double click on the title area.
#pragma once

#include <QEventLoop>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <QWindow>
#include <functional>

#include "ui/notify_adapter.h"

namespace qv::ui {

class CWindowBase : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kIdOk = 1;

  explicit CWindowBase(QWidget* parent = nullptr);
  ~CWindowBase() override;

  // `size` empty: the layout's own size. False when the layout cannot be loaded.
  bool Create(const QString& layoutName, const QString& title, QSize size = QSize());

  QWidget* Root() const { return root_; }
  QWidget* FindControl(const QString& name) const;
  NotifyAdapter* Notifications() const { return adapter_; }

  // Fits the window into its screen area and centres it on its owner window when that is shown,
  // else on the screen area. A window centred once is centred again when its scale changes.
  void CenterWindow();
  // Fits the window into its screen area and moves it inside without centring it.
  void KeepOnScreen();
  // The area windows must fit in. Default: the owner window's area, else the screen's available
  // area.
  void SetScreenArea(std::function<QRect()> area) { screenArea_ = std::move(area); }
  QRect ScreenArea() const;
  // Edge resizing and maximise on a double click of the title area.
  void SetResizable(bool resizable) { resizable_ = resizable; }
  // The window edges that a press at `pos` inside a window of `size` grabs, `border` pixels wide.
  static Qt::Edges EdgesAt(QSize size, QPoint pos, int border);
  // True when `pos` (window coordinates) is on a title area and not on a control of it.
  bool IsOnTitleArea(QPoint pos) const;
  void ShowWindow(bool show = true);
  int ShowModal();
  void Close(int code = kIdOk);
  int CloseCode() const { return code_; }
  bool IsModal() const { return modalLoop_ != nullptr; }

  // Scale in percent of the layout size, 100..200 (values outside are clamped). 96 dpi is 100.
  // The window's controls follow: their fonts, fixed size limits and icons are scaled from what
  // they had at 100, unless the window scales its content itself (SetScalesContent(false)).
  void SetDpi(int percent);
  // Scales a control added after SetDpi (and its children) to the window's current scale.
  void ScaleAdded(QWidget* control);
  // A panel of the window made its deferred content (deferred_content.h): scaled as the
  // window's own controls are.
  virtual void ContentMade(QWidget* panel) { ScaleAdded(panel); }
  // The size at 100 percent that SetDpi scales from (the created size until changed).
  void SetBaseSize(QSize size) { baseSize_ = size; }
  int Dpi() const { return dpi_; }

 Q_SIGNALS:
  void Closed(int code);

 protected:
  virtual void InitWindow() {}
  virtual void Notify(const UiNotify& notify) { (void)notify; }
  virtual QWidget* CreateControl(const QString& className, QWidget* parent) {
    (void)className;
    (void)parent;
    return nullptr;
  }
  void SetScalesContent(bool scales) { scalesContent_ = scales; }
  // True while Close(code) runs, so that subclasses can tell it from a user's close.
  bool ClosingWithCode() const { return closingWithCode_; }

  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FitToArea(const QRect& area);
  void ScrollContent();
  bool OnWindowMouse(QEvent* event);

  NotifyAdapter* adapter_;
  QWidget* root_ = nullptr;
  QPointer<QEventLoop> modalLoop_;
  int code_ = 0;
  bool closingWithCode_ = false;
  QSize baseSize_;
  qreal basePointSize_ = 0;
  int dpi_ = 100;
  bool scalesContent_ = true;
  bool centred_ = false;
  bool fitting_ = false;
  bool resizable_ = false;
  bool pressedOnTitle_ = false;  // pressed on the title area, not dragged yet
  QPoint pressGlobal_;
  bool dragging_ = false;  // a move by hand where the window manager offers none
  QPoint dragOffset_;
  Qt::Edges hoverEdges_;
  QPointer<QWindow> watchedWindow_;
  std::function<QRect()> screenArea_;
};

}  // namespace qv::ui
