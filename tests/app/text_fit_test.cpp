// Every text a user reads fits the space its layout gives it: each label, button, check and
// option of every layout, on every page, in both languages, at the window's usual size and at
// its smallest. A clipped text ("pply to all device") fails with the control's name, its text
// and the two widths.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTextDocument>
#include <functional>
#include <memory>
#include <set>

#include "all_four_kinds.h"
#include "app/aux_windows.h"
#include "app/skin_frame.h"
#include "lighting/ui/color_select_wnd.h"
#include "lighting/ui/music_wnd.h"
#include "main_wnd_fixture.h"
#include "ui/msg_wnd.h"

namespace qv::ui {
namespace {

constexpr int kWaitMs = 5000;

// Controls whose text is meant to be cut, each with the reason.
const std::set<QString> kMayClip = {};

int LongestLine(const QFontMetrics& metrics, const QString& text) {
  int widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    widest = std::max(widest, metrics.horizontalAdvance(line));
  }
  return widest;
}

// What does not fit in `window` as it is now shown, one line per control.
std::vector<std::string> ClippedTexts(QWidget* window) {
  std::vector<std::string> clipped;
  auto report = [&clipped](const QWidget* w, const QString& text, int need, int room) {
    clipped.push_back(w->objectName().toStdString() + " \"" + text.toStdString() + "\" needs " +
                      std::to_string(need) + ", has " + std::to_string(room));
  };
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisible() || kMayClip.count(w->objectName()) != 0) continue;
    const QFontMetrics metrics(w->font());
    if (auto* label = qobject_cast<QLabel*>(w)) {
      const QString text = label->text();
      if (text.isEmpty() || Qt::mightBeRichText(text)) continue;
      const QRect room = label->contentsRect().marginsRemoved(
          QMargins(label->margin(), label->margin(), label->margin(), label->margin()));
      if (label->wordWrap()) {
        const int need = label->heightForWidth(label->width());
        if (need > label->height()) report(label, text, need, label->height());
        continue;
      }
      const int need = LongestLine(metrics, text) + std::max(0, label->indent());
      if (need > room.width()) report(label, text, need, room.width());
      const int lines = static_cast<int>(text.count(QLatin1Char('\n'))) + 1;
      // The last line needs its letters above the baseline; the gap below may go.
      const int height = metrics.height() * (lines - 1) + metrics.ascent();
      if (height > room.height()) report(label, text + " (height)", height, room.height());
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      const QString text = button->text();
      if (text.isEmpty()) continue;
      QStyleOptionButton option;
      option.initFrom(button);
      option.text = text;
      option.icon = button->icon();
      option.iconSize = button->iconSize();
      QStyle::SubElement contents = QStyle::SE_PushButtonContents;
      if (qobject_cast<QCheckBox*>(button)) {
        contents = QStyle::SE_CheckBoxContents;
      } else if (qobject_cast<QRadioButton*>(button)) {
        contents = QStyle::SE_RadioButtonContents;
      } else if (!qobject_cast<QPushButton*>(button)) {
        continue;  // tool buttons show icons
      }
      const QRect room = button->style()->subElementRect(contents, &option, button);
      int need = LongestLine(metrics, text);
      if (!option.icon.isNull()) need += option.iconSize.width() + 4;
      if (need > room.width()) report(button, text, need, room.width());
      if (metrics.ascent() > room.height()) {
        report(button, text + " (height)", metrics.ascent(), room.height());
      }
    }
  }
  return clipped;
}

void Settle() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QCoreApplication::processEvents();
  // A list view places its rows' widgets from a timer of its own, which one round of events may
  // not have reached yet (a row's label then reads 0 wide): its layout is run now, and the rows'
  // own layouts after it.
  for (QWidget* widget : QApplication::allWidgets()) {
    if (auto* view = qobject_cast<QAbstractItemView*>(widget); view && view->isVisible()) {
      view->doItemsLayout();
    }
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Every page of every stack of `window`, each made visible through the stacks above it, is
// checked with `check`; the stacks go back to their pages afterwards.
void ForEveryPage(QWidget* window, const std::function<void(const QString& where)>& check) {
  check(QStringLiteral("as opened"));
  for (QStackedWidget* stack : window->findChildren<QStackedWidget*>()) {
    // The stacks above, each turned to the page that holds this one.
    std::vector<std::pair<QStackedWidget*, int>> saved;
    for (QWidget* up = stack; up && up != window; up = up->parentWidget()) {
      auto* outer = qobject_cast<QStackedWidget*>(up->parentWidget());
      if (!outer) continue;
      saved.emplace_back(outer, outer->currentIndex());
      outer->setCurrentWidget(up);
    }
    if (!stack->isVisible()) {  // hidden by something other than a stack: not shown to users
      for (auto it = saved.rbegin(); it != saved.rend(); ++it)
        it->first->setCurrentIndex(it->second);
      continue;
    }
    const int current = stack->currentIndex();
    for (int i = 0; i < stack->count(); ++i) {
      stack->setCurrentIndex(i);
      Settle();
      check(stack->objectName() + QStringLiteral(" page ") + QString::number(i));
    }
    stack->setCurrentIndex(current);
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) it->first->setCurrentIndex(it->second);
  }
}

class TextFitTest : public SimulatedWindowFixture {
 protected:
  void Expect(QWidget* window, const std::string& at) {
    ForEveryPage(window, [&](const QString& where) {
      for (const std::string& line : ClippedTexts(window)) {
        const std::string place = at + ", " + where.toStdString();
        // Each fault once per language, where it is first seen.
        if (reported_.insert(line + place.substr(0, 2)).second)
          ADD_FAILURE() << place << ": " << line;
      }
    });
  }
  std::set<std::string> reported_;
};

// The usual size on a laptop (96 DPI) and on a large monitor (144 DPI), and the smallest.
TEST_F(TextFitTest, MainWindowPagesAtTheUsualAndTheSmallestSize) {
  QSize screen(1280, 800);
  CMainWnd::Options options = UsualOptions();
  options.screenSize = [&screen] { return screen; };
  CMainWnd& w = Start(options);
  ASSERT_TRUE(PlugAllFourKinds(backend_, w, kWaitMs));
  QTest::qWait(300);
  for (const auto& [index, language] : {std::pair{1, "en"}, std::pair{0, "cn"}}) {
    w.ApplyLanguage(index);
    for (const auto& block : w.Blocks()) {
      w.ShowEntry(block->device.get(), true);
      Settle();
      const std::string device = block->page ? block->page->objectName().toStdString() : "?";
      for (const char* size : {"usual", "smallest", "large"}) {
        screen = std::string(size) == "large" ? QSize(1920, 1080) : QSize(1280, 800);
        w.PlaceForDpi();
        if (std::string(size) == "smallest") w.resize(w.minimumSizeHint());
        Settle();
        Expect(&w, std::string(language) + ", " + device + ", " + size);
      }
    }
  }
  screen = QSize(1280, 800);
  w.PlaceForDpi();
}

struct DialogCase {
  const char* name;
  std::function<std::unique_ptr<CWindowBase>(QWidget* owner)> open;
};

const DialogCase kDialogs[] = {
    {"palette",
     [](QWidget* owner) -> std::unique_ptr<CWindowBase> {
       auto wnd = std::make_unique<CColorSelectWnd>(owner);
       if (!wnd->CreatePalette()) return nullptr;
       wnd->ShowSevenColor(true);
       return wnd;
     }},
    {"music",
     [](QWidget* owner) -> std::unique_ptr<CWindowBase> {
       auto wnd = std::make_unique<MusicWnd>(owner);
       if (!wnd->CreateMusic()) return nullptr;
       return wnd;
     }},
    {"about",
     [](QWidget* owner) -> std::unique_ptr<CWindowBase> {
       auto wnd = std::make_unique<CAboutWnd>(owner, [] {});
       if (!wnd->CreateAbout()) return nullptr;
       wnd->SetVersionText(QStringLiteral("V2.5.0.2"));
       return wnd;
     }},
    {"settings",
     [](QWidget* owner) -> std::unique_ptr<CWindowBase> {
       auto wnd = std::make_unique<CSetWnd>(owner, CSetWnd::Hooks{});
       if (!wnd->CreateSettings(false)) return nullptr;
       return wnd;
     }},
    {"message",
     [](QWidget* owner) -> std::unique_ptr<CWindowBase> {
       auto wnd = std::make_unique<CMsgWnd>(owner);
       if (!wnd->CreateBox()) return nullptr;
       wnd->SetMsg(QStringLiteral("message_text_22"), true);
       wnd->SetButtons(1);
       return wnd;
     }},
    {"skin",
     [](QWidget* owner) -> std::unique_ptr<CWindowBase> {
       auto wnd = std::make_unique<CSkinFrame>(owner, nullptr, nullptr);
       wnd->setAttribute(Qt::WA_DeleteOnClose, false);
       if (!wnd->CreateSkin(100)) return nullptr;
       return wnd;
     }},
};

TEST_F(TextFitTest, DialogsInBothLanguages) {
  CMainWnd& w = Start();
  for (const auto& [index, language] : {std::pair{1, "en"}, std::pair{0, "cn"}}) {
    w.ApplyLanguage(index);
    for (const DialogCase& c : kDialogs) {
      std::unique_ptr<CWindowBase> wnd = c.open(&w);
      ASSERT_NE(wnd, nullptr) << c.name;
      w.Fonts().Apply(wnd.get());
      wnd->show();
      Settle();
      Expect(wnd.get(), std::string(language) + ", " + c.name);
      wnd->hide();
    }
  }
}

}  // namespace
}  // namespace qv::ui
