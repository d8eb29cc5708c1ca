// The combo box that layouts make for "QComboBox": Qt's own, except that its pop-up list is
// made when it is first needed (opened, or its view asked for) instead of at the first style or
// font change. Under the skin's style sheets each pop-up is seven widgets, each with its own
// rules and render-rule caches, and most combo boxes of a page are never opened.
//
// The toolkit's own size hints are kept inside it and renewed by the changes it handles, which
// are skipped here while there is no pop-up; so the hints are worked out and kept here instead,
// the same way. The size hint is renewed at a style change, a font change, the first show when
// sized to the contents at first show, every time when sized to the contents, and when the
// sizing policy, the minimum contents length, the icon size or the editing changes; the minimum
// size hint at a style change only. The class keeps the toolkit's meta-object, so that layouts,
// style sheet selectors and look-ups by class name see a QComboBox.
#pragma once

#include <QComboBox>

namespace qv::ui {

class ComboBox : public QComboBox {
 public:
  explicit ComboBox(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // Whether the pop-up list has been made.
  bool HasPopup() const;

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // What a kept hint was worked out for, besides the items, font and style.
  struct Basis {
    SizeAdjustPolicy policy;
    int minimumLength;
    QSize icons;
    bool editable;
    bool operator==(const Basis&) const = default;
  };
  Basis CurrentBasis() const;
  QSize Hint(bool minimum) const;

  mutable QSize hint_;
  mutable QSize minimumHint_;
  mutable Basis hintBasis_{};
  bool shownOnce_ = false;
};

}  // namespace qv::ui
