// A short confirmation that shows for a few seconds at the foot of a window and goes by itself
// ("Exported to ~/game.json"): for a finished action the user does not have to answer, where a
// message box would only stand in the way. One note per window; a new one replaces the last.
//
// The note is a label named "passing_note", a child of `window`. Interface thread only.
#pragma once

#include <QString>

class QWidget;

namespace qv::ui {

inline constexpr int kPassingNoteMs = 4000;

void ShowPassingNote(QWidget* window, const QString& text, int shownMs = kPassingNoteMs);
// The note's text while it shows; empty otherwise (tests).
QString PassingNoteText(const QWidget* window);

// `path` with the home folder written as "~".
QString ShortPath(const QString& path);

}  // namespace qv::ui
