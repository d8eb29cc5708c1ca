// What desktops that draw their own title bars and task lists show of each window: every
// top-level window the program opens has a human title in the chosen language, never an empty
// one or an internal name.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include "app/aux_windows.h"
#include "app/skin_frame.h"
#include "lighting/ui/color_select_wnd.h"
#include "lighting/ui/music_wnd.h"
#include "sim_keyboard_fixture.h"
#include "ui/language.h"
#include "ui/msg_wnd.h"

namespace qv::ui {
namespace {

class WindowTitleTest : public SimKeyboardFixture {};

// Every window of the program shown now (the skin pop-up too; not menus and tool tips), by its
// class name.
QMap<QString, QString> ShownTitles() {
  QMap<QString, QString> titles;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    const bool transient = top->windowType() == Qt::Popup || top->windowType() == Qt::ToolTip;
    if (!top->isVisible() || (transient && !qobject_cast<CWindowBase*>(top))) continue;
    titles.insert(QString::fromLatin1(top->metaObject()->className()), top->windowTitle());
  }
  return titles;
}

TEST_F(WindowTitleTest, EveryWindowHasAHumanTitleInBothLanguages) {
  ASSERT_TRUE(StartWithKeyboard());
  CMainWnd& w = *window_;
  const QStringList internal = {QStringLiteral("SetWnd"),      QStringLiteral("msgwnd"),
                                QStringLiteral("skinframe"),   QStringLiteral("PalletDialog"),
                                QStringLiteral("AboutWnd"),    QStringLiteral("MusicWnd"),
                                QStringLiteral("UISkinFrame"), QStringLiteral("MsgWnd")};
  QMap<QString, QString> english;
  for (int language : {1, 0}) {  // English, then Chinese
    w.ApplyLanguage(language);
    CMsgWnd box(&w);
    ASSERT_TRUE(box.CreateBox());
    box.SetTitle(QStringLiteral("tips_text"));
    box.show();
    CAboutWnd about(&w, [] {});
    ASSERT_TRUE(about.CreateAbout());
    about.show();
    CColorSelectWnd palette(&w);
    ASSERT_TRUE(palette.CreatePalette());
    palette.show();
    MusicWnd music(&w);
    ASSERT_TRUE(music.CreateMusic());
    music.show();
    w.OpenSettings(false);
    ASSERT_NE(w.SettingsWindow(), nullptr);
    qobject_cast<QAbstractButton*>(Control("skinbtn"))->click();
    ASSERT_NE(w.SkinWindow(), nullptr);
    QTest::qWait(50);

    const QMap<QString, QString> titles = ShownTitles();
    for (const char* expected :
         {"qv::ui::CMainWnd", "qv::ui::CMsgWnd", "qv::ui::CAboutWnd", "qv::ui::CColorSelectWnd",
          "MusicWnd", "qv::ui::CSetWnd", "qv::ui::CSkinFrame"}) {
      EXPECT_TRUE(titles.contains(QString::fromLatin1(expected)))
          << expected
          << " not shown; shown: " << titles.keys().join(QLatin1Char(' ')).toStdString();
    }
    for (auto it = titles.cbegin(); it != titles.cend(); ++it) {
      const std::string name = it.key().toStdString();
      const QString title = it.value().trimmed();
      EXPECT_FALSE(title.isEmpty()) << name;
      EXPECT_FALSE(internal.contains(title)) << name << ": " << title.toStdString();
      // A text id shows as itself when the language lacks it.
      EXPECT_FALSE(title.endsWith(QLatin1String("_text"))) << name << ": " << title.toStdString();
      if (language == 1) {
        english.insert(it.key(), title);
      } else if (it.key() != QLatin1String("qv::ui::CMainWnd")) {
        // The program's name is the same in every language; the other titles are translated.
        EXPECT_NE(title, english.value(it.key())) << name << ": " << title.toStdString();
      }
    }
    if (QWidget* skin = w.SkinWindow()) skin->close();
    if (auto* settings = qobject_cast<CSetWnd*>(w.SettingsWindow())) settings->Close(0);
    EXPECT_TRUE(QTest::qWaitFor([&w] { return w.SettingsWindow() == nullptr; }, 2000));
    box.Close(0);
    about.Close(0);
    palette.Close(0);
    music.Close(0);
  }

  // An open window follows a change of language, as the settings window's own choice makes it.
  w.OpenSettings(false);
  ASSERT_NE(w.SettingsWindow(), nullptr);
  const QString chinese = w.SettingsWindow()->windowTitle();
  w.ApplyLanguage(1);
  EXPECT_EQ(w.SettingsWindow()->windowTitle(), english.value(QStringLiteral("qv::ui::CSetWnd")));
  EXPECT_NE(w.SettingsWindow()->windowTitle(), chinese);
  qobject_cast<CSetWnd*>(w.SettingsWindow())->Close(0);
}

}  // namespace
}  // namespace qv::ui
