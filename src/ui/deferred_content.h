// A panel's content made when the panel is first shown, or when a look-up asks for a control
// that the panel's layout names, instead of when the panel is made. Each control under the
// skin's style sheets costs several kilobytes in rule caches, and the panels behind a page's
// other tabs (key settings, recoil, voice changer) hold many of a page's controls; a user who
// never opens those tabs need not pay for them.
//
// A waiting panel has no size of its own. Hidden pages and tabs still count towards the
// window's minimum size, so a panel whose content sets that minimum must not wait, or the
// window would show smaller until the panel's tab opened: the macro panel (the widest and
// tallest of the keyboard's and the mouse's pages, which always exist) and the headset's voice
// panel (the tallest of its page) stay made at once.
//
// The panel stays the object its owners hold and find by name; only what its layout makes
// waits. When the content is made it is put in place as an eager panel's would have been: the
// window's notifications reach its controls, the window's scale applies to it, and on a shown
// panel it is shown and laid out before anything paints.
//
// Interface thread only.
#pragma once

#include <QEvent>
#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace qv::ui {

class DeferredContent : public QObject {
  Q_OBJECT

 public:
  using Build = std::function<void()>;
  ~DeferredContent() override;

  // `build` makes `owner`'s content (from layout `layoutName`) and is called once: at the
  // owner's first show, at Ensure, or when FindControl looks below the owner for a name the
  // layout gives.
  static void Defer(QWidget* owner, const QString& layoutName, Build build);
  // Off: content is made as its panel is, as before panels deferred it (for comparisons). On
  // unless turned off.
  static void SetDeferring(bool defer);
  // Makes the content of `owner` now if it is still waiting.
  static void Ensure(const QWidget* owner);
  // Whether `owner`'s content is still waiting to be made.
  static bool Waiting(const QWidget* owner);
  // Makes the waiting content below (or of) `root` whose layout names a control `name`; true
  // when any was made.
  static bool MakeFor(const QWidget* root, const QString& name);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  DeferredContent(QWidget* owner, QString layoutName, Build build);
  // The waiting content of `owner`; null when it has none or it is made.
  static DeferredContent* Find(const QWidget* owner);
  void Make();
  bool Names(const QString& name) const;

  QWidget* owner_;
  QString layoutName_;
  Build build_;
};

// Sent to a panel's window once the panel's content is made, so that the window treats the new
// controls as it did its own (CWindowBase scales them). A window of another kind ignores it.
class ContentMadeEvent : public QEvent {
 public:
  static QEvent::Type EventType();
  explicit ContentMadeEvent(QWidget* panel) : QEvent(EventType()), panel_(panel) {}
  QWidget* Panel() const { return panel_; }

 private:
  QWidget* panel_;
};

}  // namespace qv::ui
