// Small helpers shared by the headset's two panels: quiet changes of options and sliders (no
// signal, so no notification) and the one-line notes. Interface thread only.
#pragma once

#include <QString>
#include <string>

class QWidget;

namespace qv::ui::headset {

// Selects or unselects an option without a notification. An exclusive option (a radio button)
// can be unselected too, leaving its row with none selected.
void SelectQuietly(QWidget* option, bool selected);
// Sets a slider's value without a notification; the value is clamped to the slider's range.
void SetValueQuietly(QWidget* slider, int value);
// Shows a note: a text id of the loaded language shows its text and follows a language change,
// any other text shows as given; an empty text hides the label.
void ShowNote(QWidget* label, const std::string& text);

}  // namespace qv::ui::headset
