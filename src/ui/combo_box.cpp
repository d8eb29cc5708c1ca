/*
 * A QComboBox that caches its size hints and recomputes them only when what they depend on
 * changes. sizeHint keeps its value with the Basis it was computed from (policy, minimum contents
 * length, icon size, editability); changeEvent drops the cached hints on style and font changes,
 * and showEvent drops the hint on the first show under AdjustToContentsOnFirstShow. Hint repeats
 * the toolkit's computation from items, font, icon size and style. On those changes, changeEvent
 * also skips the base class whenever no pop-up and no edit line exist.
 */
#include "ui/combo_box.h"

#include <QEvent>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QtMath>

namespace qv::ui {

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent) {}

bool ComboBox::HasPopup() const {
  for (QObject* child : children()) {
    // The pop-up container is a private toolkit class, recognised only by its class name among the
    // children.
    if (child->inherits("QComboBoxPrivateContainer")) return true;
  }
  return false;
}

void ComboBox::changeEvent(QEvent* event) {
  const bool restyled = event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange;
  if (restyled) {
    hint_ = QSize();
    if (event->type() == QEvent::StyleChange) minimumHint_ = QSize();
  }
  // The toolkit answers both by asking for its item view, which makes the pop-up; without one
  // (and without an edit line to place) there is nothing else of it to redo.
  if (restyled && !HasPopup() && !lineEdit()) {
    // Goes straight to QWidget, skipping QComboBox's handler so the pop-up is not created just to
    // be restyled.
    QWidget::changeEvent(event);
    return;
  }
  QComboBox::changeEvent(event);
}

void ComboBox::showEvent(QShowEvent* event) {
  // Under this policy the first show measures the items present at that moment.
  if (!shownOnce_ && sizeAdjustPolicy() == AdjustToContentsOnFirstShow) hint_ = QSize();
  shownOnce_ = true;
  QComboBox::showEvent(event);
}

ComboBox::Basis ComboBox::CurrentBasis() const {
  return {sizeAdjustPolicy(), minimumContentsLength(), iconSize(), isEditable()};
}

QSize ComboBox::sizeHint() const {
  const Basis now = CurrentBasis();
  // AdjustToContents always recomputes, since items can change without any change to the basis.
  if (!hint_.isValid() || !(hintBasis_ == now) || now.policy == AdjustToContents) {
    hint_ = Hint(false);
    hintBasis_ = now;
  }
  return hint_;
}

QSize ComboBox::minimumSizeHint() const {
  if (!minimumHint_.isValid()) minimumHint_ = Hint(true);
  return minimumHint_;
}

// The toolkit's size hint, from the items, the font, the icon size and the style.
QSize ComboBox::Hint(bool minimum) const {
  QSize hint;
  bool hasIcon = sizeAdjustPolicy() == AdjustToMinimumContentsLengthWithIcon;
  const QSize icons = iconSize();
  const QFontMetrics& metrics = fontMetrics();
  if (!minimum || minimumContentsLength() == 0) {
    switch (sizeAdjustPolicy()) {
      case AdjustToContents:
      case AdjustToContentsOnFirstShow:
        if (count() == 0) {
          // An empty box is seven widths of 'x' wide.
          hint.rwidth() = 7 * metrics.horizontalAdvance(QLatin1Char('x'));
        } else {
          for (int i = 0; i < count(); ++i) {
            int width = metrics.boundingRect(itemText(i)).width();
            if (!itemIcon(i).isNull()) {
              hasIcon = true;
              // Each icon adds its width plus 4 pixels of spacing.
              width += icons.width() + 4;
            }
            hint.setWidth(std::max(hint.width(), width));
          }
        }
        break;
      default:
        break;
    }
  } else {
    for (int i = 0; i < count() && !hasIcon; ++i) hasIcon = !itemIcon(i).isNull();
  }
  if (minimumContentsLength() > 0) {
    // With a minimum of 10 characters, an 'X' advance of 8 and 16-pixel icons: 10 × 8 + 16 + 4 =
    // 100.
    hint.setWidth(std::max(hint.width(),
                           minimumContentsLength() * metrics.horizontalAdvance(QLatin1Char('X')) +
                               (hasIcon ? icons.width() + 4 : 0)));
  }
  if (!placeholderText().isEmpty()) {
    hint.setWidth(std::max(hint.width(), metrics.boundingRect(placeholderText()).width()));
  }
  // At least 14 pixels of text height plus 2: a font height of 13.2 rounds up to 14, giving 16.
  hint.setHeight(std::max(qCeil(QFontMetricsF(metrics).height()), 14) + 2);
  if (hasIcon) hint.setHeight(std::max(hint.height(), icons.height() + 2));
  QStyleOptionComboBox option;
  initStyleOption(&option);
  // The style adds its frame, margins and arrow around the content size.
  return style()->sizeFromContents(QStyle::CT_ComboBox, &option, hint, this);
}

}  // namespace qv::ui
