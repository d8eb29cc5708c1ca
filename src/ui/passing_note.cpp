/*
 * Shows a label at the foot of a top-level window and hides it after a delay. One label per window
 * is found again by its object name, and a single-shot timer that the label owns hides it, so each
 * call restarts the countdown. PassingNoteText reads that label back only while it is visible, and
 * ShortPath writes a path under the home folder with a tilde.
 */
#include "ui/passing_note.h"

#include <QDir>
#include <QLabel>
#include <QTimer>

namespace qv::ui {

namespace {
const QString kNoteName = QStringLiteral("passing_note");
}

void ShowPassingNote(QWidget* window, const QString& text, int shownMs) {
  if (!window || text.isEmpty()) return;
  // Goes up to the top-level widget, so a call made with any child finds the same note as one made
  // with the window itself.
  window = window->window();
  auto* note = window->findChild<QLabel*>(kNoteName, Qt::FindDirectChildrenOnly);
  if (!note) {
    note = new QLabel(window);
    note->setObjectName(kNoteName);
    note->setWordWrap(true);
    note->setAttribute(Qt::WA_TransparentForMouseEvents);
    note->setStyleSheet(QStringLiteral(
        "#passing_note { background: rgba(24, 27, 35, 235); color: #e6e8ee; border: 1px solid "
        "#3a404e; border-radius: 6px; padding: 8px 14px; font-size: 13px; }"));
    auto* timer = new QTimer(note);
    timer->setObjectName(QStringLiteral("passing_note_timer"));
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, note, &QWidget::hide);
  }
  note->setText(text);
  // The note is the window's width less 40, at most 560 and at least 120: a width of 300 gives
  // 260, and a width of 100 gives 120.
  const int width = std::min(window->width() - 40, 560);
  note->setFixedWidth(std::max(width, 120));
  note->adjustSize();
  note->move((window->width() - note->width()) / 2, window->height() - note->height() - 24);
  note->raise();
  note->show();
  if (auto* timer = note->findChild<QTimer*>(QStringLiteral("passing_note_timer"))) {
    timer->start(shownMs);
  }
}

QString PassingNoteText(const QWidget* window) {
  if (!window) return {};
  const auto* note =
      window->window()->findChild<const QLabel*>(kNoteName, Qt::FindDirectChildrenOnly);
  return note && !note->isHidden() ? note->text() : QString();
}

QString ShortPath(const QString& path) {
  const QString home = QDir::homePath();
  // The added slash keeps a home of /home/u from matching /home/uv. A home of "/" is skipped,
  // since every path would start with it.
  if (!home.isEmpty() && home != QLatin1String("/") &&
      (path == home || path.startsWith(home + QLatin1Char('/')))) {
    return QLatin1Char('~') + path.mid(home.size());
  }
  return path;
}

}  // namespace qv::ui
