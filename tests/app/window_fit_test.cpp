// Windows on small screens and their frames: every dialog fits the screen area and opens over
// the window it belongs to, the title areas move their windows, and the main window has one
// title bar of its own that survives maximise, minimise and a restore from the tray.
#include <QAbstractButton>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <functional>
#include <memory>

#include "app/aux_windows.h"
#include "lighting/ui/color_select_wnd.h"
#include "lighting/ui/music_wnd.h"
#include "main_wnd_fixture.h"
#include "ui/msg_wnd.h"

namespace qv::ui {
namespace {

// Each dialog as the main window opens it, at the main window's DPI value.
struct DialogCase {
  const char* name;
  QSize base;  // the size at 96 DPI
  std::function<std::unique_ptr<CWindowBase>(QWidget* owner, int dpi)> open;
};

std::unique_ptr<CWindowBase> OpenPalette(QWidget* owner, int dpi) {
  auto wnd = std::make_unique<CColorSelectWnd>(owner);
  if (!wnd->CreatePalette()) return nullptr;
  wnd->SetDpiValue(dpi);
  return wnd;
}

std::unique_ptr<CWindowBase> OpenMusic(QWidget* owner, int dpi) {
  auto wnd = std::make_unique<MusicWnd>(owner);
  if (!wnd->CreateMusic()) return nullptr;
  wnd->SetDpiValue(dpi);
  return wnd;
}

std::unique_ptr<CWindowBase> OpenAboutWnd(QWidget* owner, int dpi) {
  auto wnd = std::make_unique<CAboutWnd>(owner, [] {});
  if (!wnd->CreateAbout()) return nullptr;
  wnd->SetDpi(dpi * 100 / 96);
  wnd->CenterWindow();
  return wnd;
}

std::unique_ptr<CWindowBase> OpenSettingsWnd(QWidget* owner, int dpi) {
  auto wnd = std::make_unique<CSetWnd>(owner, CSetWnd::Hooks{});
  if (!wnd->CreateSettings(false)) return nullptr;
  wnd->SetDpiValue(dpi);
  wnd->CenterWindow();
  return wnd;
}

std::unique_ptr<CWindowBase> OpenMessage(QWidget* owner, int dpi) {
  auto wnd = std::make_unique<CMsgWnd>(owner);
  if (!wnd->CreateBox()) return nullptr;
  wnd->SetMsg(QStringLiteral("message_text_22"), true);
  wnd->SetDpiValue(dpi);
  wnd->SetButtons(1);
  wnd->CenterWindow();
  return wnd;
}

const DialogCase kDialogs[] = {
    {"palette", {CColorSelectWnd::kWidth, CColorSelectWnd::kHeight}, OpenPalette},
    {"music", {MusicWnd::kWidth, MusicWnd::kHeight}, OpenMusic},
    {"about", {CAboutWnd::kWidth, CAboutWnd::kHeight}, OpenAboutWnd},
    {"settings", {CSetWnd::kWidth, CSetWnd::kHeight}, OpenSettingsWnd},
    {"message", {400, 210}, OpenMessage},
};

bool Inside(const QRect& outer, const QRect& inner) {
  return outer.contains(inner.topLeft()) && outer.contains(inner.bottomRight());
}

class WindowFitTest : public MainWndFixture {};

// A screen of 1920 by 1000 picks DPI 144, at which the palette is 1200 by 858: it must open
// whole, centred on the main window. Smaller screens scale the dialogs down, and where even
// the layout's own size is too large, the content scrolls.
TEST_F(WindowFitTest, DialogsFitTheScreenAndOpenCentredOnTheMainWindow) {
  for (const QSize screen :
       {QSize(1920, 1000), QSize(1280, 720), QSize(1024, 600), QSize(640, 420)}) {
    CMainWnd::Options options = Quiet();
    options.screenSize = [screen] { return screen; };
    CMainWnd& main = Open(options);
    main.show();
    main.PlaceForDpi();
    QCoreApplication::processEvents();
    const QRect area(QPoint(0, 0), screen);
    for (const DialogCase& c : kDialogs) {
      const std::string at = std::string(c.name) + " on " + std::to_string(screen.width()) + "x" +
                             std::to_string(screen.height());
      std::unique_ptr<CWindowBase> wnd = c.open(&main, main.DpiValue());
      ASSERT_NE(wnd, nullptr) << at;
      wnd->show();
      QCoreApplication::processEvents();
      const QRect frame = wnd->frameGeometry();
      // Never squeezed below what the layout needs: scroll bars take over there.
      const bool scrolls = wnd->findChild<QScrollArea*>(QStringLiteral("window_scroll")) != nullptr;
      const QSize need = wnd->Root()->minimumSizeHint();
      EXPECT_TRUE(scrolls ||
                  (need.width() <= wnd->Root()->width() && need.height() <= wnd->Root()->height()))
          << at;
      // Only where even the layout's own size is larger than the screen.
      if (c.base.width() <= screen.width() && c.base.height() <= screen.height()) {
        EXPECT_FALSE(scrolls) << at;
      }
      EXPECT_TRUE(Inside(area, frame)) << at;
      // The confirming buttons are on the screen, not below its edge.
      for (const char* name : {"okbtn", "confirm_btn", "closebtn"}) {
        QWidget* button = wnd->FindControl(QString::fromLatin1(name));
        if (!button || !button->isVisibleTo(wnd.get()) || scrolls) continue;
        const QRect onScreen(button->mapTo(wnd.get(), QPoint(0, 0)) + wnd->pos(), button->size());
        EXPECT_TRUE(Inside(area, onScreen)) << at << " " << name;
      }
      // Centred on the main window wherever the screen leaves room for that.
      const QRect owner = main.frameGeometry();
      const QRect centred =
          QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, frame.size(), owner);
      if (Inside(area, centred)) {
        EXPECT_LE((frame.center() - owner.center()).manhattanLength(), 2) << at;
      }
      wnd->hide();
    }
    window_.reset();
  }
}

// A 1600 by 1000 screen with a panel: the large window does not fit the free area, so the
// main window keeps its own size there, whole; a panel that comes later, or a new resolution or
// output scale while the program runs, places it again.
TEST_F(WindowFitTest, MainWindowFollowsTheFreeAreaAndTheScreenWhileRunning) {
  QSize screen(1600, 1000);
  QRect area(0, 0, 1600, 1000 - 48);
  CMainWnd::Options options = Quiet();
  options.screenSize = [&screen] { return screen; };
  CMainWnd& main = Open(options);
  main.SetScreenArea([&area] { return area; });
  main.show();
  main.PlaceForDpi();
  QCoreApplication::processEvents();
  const auto whole = [&main](const QRect& in) {
    return Inside(in, main.frameGeometry()) && main.Root()->height() == main.height() &&
           main.Root()->minimumSizeHint().height() <= main.height();
  };
  EXPECT_TRUE(whole(area)) << main.width() << "x" << main.height();
  EXPECT_EQ(main.DpiValue(), 96);

  // Without the panel the large window fits; the panel appearing afterwards moves it inside.
  area = QRect(QPoint(0, 0), screen);
  main.PlaceForDpi();
  ASSERT_EQ(main.DpiValue(), 144);
  ASSERT_NE(main.windowHandle(), nullptr);
  QScreen* target = main.windowHandle()->screen();
  ASSERT_NE(target, nullptr);
  area = QRect(0, 40, 1600, 960);
  Q_EMIT target->availableGeometryChanged(area);
  QCoreApplication::processEvents();
  EXPECT_TRUE(whole(area)) << main.y() << " " << main.height();

  // The output scale goes from 1 to 2: the screen is half as large to the program.
  screen = QSize(800, 500);
  area = QRect(QPoint(0, 0), screen);
  Q_EMIT target->geometryChanged(area);
  EXPECT_TRUE(QTest::qWaitFor([&] { return main.DpiValue() == 96; }, 2000));
  QCoreApplication::processEvents();
  EXPECT_TRUE(Inside(area, main.frameGeometry())) << main.width() << "x" << main.height();
  EXPECT_EQ(TraceCount("显示器分辨率发生变化"), 1);
}

TEST_F(WindowFitTest, PressOnTheTitleAreaMovesTheDialogButNotOnItsButtons) {
  CMainWnd& main = Open(Quiet());
  main.show();
  std::unique_ptr<CWindowBase> wnd = OpenPalette(&main, 96);
  ASSERT_NE(wnd, nullptr);
  wnd->show();
  QCoreApplication::processEvents();
  QWidget* title = wnd->FindControl(QStringLiteral("window_title"));
  QWidget* close = wnd->FindControl(QStringLiteral("closebtn"));
  ASSERT_TRUE(title && close);
  const QPoint onTitle = title->mapTo(wnd.get(), title->rect().center());
  EXPECT_TRUE(wnd->IsOnTitleArea(onTitle));
  EXPECT_FALSE(wnd->IsOnTitleArea(close->mapTo(wnd.get(), close->rect().center())));
  EXPECT_FALSE(wnd->IsOnTitleArea(QPoint(wnd->width() / 2, wnd->height() - 10)));

  // The offscreen platform has no window manager to move windows: the window follows the mouse.
  QWindow* handle = wnd->windowHandle();
  const QPoint start = wnd->pos();
  const QPoint global = wnd->mapToGlobal(onTitle);
  auto send = [&](QEvent::Type type, QPoint local, QPoint globalPos, Qt::MouseButtons buttons) {
    QMouseEvent event(type, local, globalPos,
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &event);
  };
  // A click alone moves nothing (it may be half of a double click).
  send(QEvent::MouseButtonPress, onTitle, global, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, onTitle, global, Qt::NoButton);
  EXPECT_EQ(wnd->pos(), start);
  send(QEvent::MouseButtonPress, onTitle, global, Qt::LeftButton);
  send(QEvent::MouseMove, onTitle + QPoint(40, 25), global + QPoint(40, 25), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, onTitle + QPoint(40, 25), global + QPoint(40, 25), Qt::NoButton);
  EXPECT_EQ(wnd->pos(), start + QPoint(40, 25));
  // A move after the release moves nothing.
  send(QEvent::MouseMove, onTitle, global + QPoint(90, 90), Qt::NoButton);
  EXPECT_EQ(wnd->pos(), start + QPoint(40, 25));
}

TEST(WindowEdgesTest, EdgesAtThePointer) {
  const QSize size(100, 80);
  const struct {
    QPoint pos;
    Qt::Edges edges;
  } cases[] = {
      {{50, 40}, {}},
      {{0, 40}, Qt::LeftEdge},
      {{5, 40}, Qt::LeftEdge},
      {{6, 40}, {}},
      {{99, 40}, Qt::RightEdge},
      {{50, 0}, Qt::TopEdge},
      {{50, 79}, Qt::BottomEdge},
      {{2, 2}, Qt::LeftEdge | Qt::TopEdge},
      {{97, 78}, Qt::RightEdge | Qt::BottomEdge},
      {{100, 40}, {}},  // outside
      {{-1, 40}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CWindowBase::EdgesAt(size, c.pos, 6), c.edges) << c.pos.x() << "," << c.pos.y();
  }
}

class MainWindowFrameTest : public SimulatedWindowFixture {};

TEST_F(MainWindowFrameTest, OneTitleBarOfItsOwnThatMovesTheWindow) {
  CMainWnd& w = Start();
  EXPECT_TRUE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
  QWidget* bar = Control("frame_bar");
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_TRUE(w.IsOnTitleArea(Control("title_label")->mapTo(&w, QPoint(2, 2))));
  EXPECT_FALSE(w.IsOnTitleArea(Control("minbtn")->mapTo(&w, QPoint(2, 2))));

  // A double click on the title maximises, a second one restores.
  const QPoint onTitle = Control("title_label")->mapTo(&w, QPoint(2, 2));
  QMouseEvent twice(QEvent::MouseButtonDblClick, onTitle, w.mapToGlobal(onTitle), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w.windowHandle(), &twice);
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.isMaximized(); }, 2000));
  QCoreApplication::sendEvent(w.windowHandle(), &twice);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isMaximized(); }, 2000));
}

// Maximised, minimised by its own button and shown again from the tray: the window fills the
// screen with nothing left uncovered, offers "restore", and maximises again after that.
TEST_F(MainWindowFrameTest, MaximiseMinimiseRestoreFromTheTrayLeavesNoStrip) {
  CMainWnd& w = Start();
  w.PlaceForDpi();
  QCoreApplication::processEvents();
  const QSize normal = w.size();
  const QRect screenArea = w.screen()->availableGeometry();
  auto fills = [&] {
    QCoreApplication::processEvents();
    return w.isMaximized() && w.geometry() == screenArea &&
           Control("root")->geometry() == QRect(QPoint(0, 0), w.size());
  };
  QTest::mouseClick(qobject_cast<QAbstractButton*>(Control("maxbtn")), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(fills, 2000));
  EXPECT_FALSE(Control("maxbtn")->isVisible());
  EXPECT_TRUE(Control("restorebtn")->isVisible());

  QTest::mouseClick(qobject_cast<QAbstractButton*>(Control("minbtn")), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.isMinimized(); }, 2000));
  w.OnTrayLeftClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isMinimized() && w.isVisible(); }, 2000));
  EXPECT_TRUE(QTest::qWaitFor(fills, 2000)) << w.geometry().width() << "x" << w.geometry().height();
  EXPECT_TRUE(Control("restorebtn")->isVisible());

  QTest::mouseClick(qobject_cast<QAbstractButton*>(Control("restorebtn")), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isMaximized(); }, 2000));
  QCoreApplication::processEvents();
  EXPECT_EQ(w.size(), normal) << w.width() << "x" << w.height();
  EXPECT_TRUE(Control("maxbtn")->isVisible());
  QTest::mouseClick(qobject_cast<QAbstractButton*>(Control("maxbtn")), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor(fills, 2000));
}

}  // namespace
}  // namespace qv::ui
