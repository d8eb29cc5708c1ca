/*
 * Sets headset panel controls from code without emitting their change signals, and fills a note
 * label from either a language text id or plain text.
 */
#include "headset/ui/panel_controls.h"

#include <QAbstractButton>
#include <QSignalBlocker>
#include <QWidget>

#include "ui/control_ops.h"
#include "ui/language.h"

namespace qv::ui::headset {

void SelectQuietly(QWidget* option, bool selected) {
  auto* button = qobject_cast<QAbstractButton*>(option);
  if (!button) return;
  const QSignalBlocker quiet(button);
  // An exclusive button refuses to be unselected while its exclusiveness holds.
  const bool exclusive = button->autoExclusive();
  // Auto-exclusion is lifted only around the change and is then restored.
  button->setAutoExclusive(false);
  SetSelected(button, selected);
  button->setAutoExclusive(exclusive);
}

void SetValueQuietly(QWidget* slider, int value) {
  if (!slider) return;
  const QSignalBlocker quiet(slider);
  SetValue(slider, value);
}

void ShowNote(QWidget* label, const std::string& text) {
  if (!label) return;
  const QString note = QString::fromStdString(text);
  // Text that names a loaded language entry is shown through its id; empty text hides the label.
  if (!note.isEmpty() && CResourceManager::HasText(note)) {
    SetTextId(label, note);
  } else {
    SetPlainText(label, note);
  }
  label->setVisible(!note.isEmpty());
}

}  // namespace qv::ui::headset
