// Languages: the stored choice, applying a language (texts, fonts, the windows told), the
// language files against every text id the layouts and the code use, and the message box,
// about and settings windows.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "app/aux_windows.h"
#include "app/languages.h"
#include "app/sim_control.h"
#include "keys/key_code_tables.h"
#include "main_wnd_fixture.h"
#include "platform/registered_messages.h"
#include "ui/font_table.h"
#include "ui/language.h"
#include "ui/msg_wnd.h"
#include "ui/popup_menu.h"

namespace qv::ui {
namespace {

// Root of the source tree, taken from the build's `QV_SOURCE_DIR` macro; `UsedTextIds` scans its
// `skin` folder.
const QString kSource = QStringLiteral(QV_SOURCE_DIR);

// Main-window fixture that can also write a language list as `Language.config` in the test's home
// folder.
class LanguageTest : public MainWndFixture {
 protected:
  // Writes `json` as UTF-8 and returns the file's path. A failed open is only an `EXPECT`, so the
  // test goes on and reads a missing or empty file.
  QString WriteConfig(const QString& json) {
    const QString path = home_.filePath(QStringLiteral("Language.config"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(json.toUtf8());
    return path;
  }
};

// `ReadStoredLanguage` returns an index into the file's list, not an id. With no stored choice it
// gives the position of id 520 if listed, otherwise 0. A stored id that is still listed wins over
// 520.
TEST_F(LanguageTest, FirstStartTakesLanguage520ElseTheFirstAndAStoredChoiceAfterwards) {
  const QString with520 = WriteConfig(QStringLiteral(
      R"({"Language":[{"Language_ID":2052},{"Language_ID":7},{"Language_ID":520}]})"));
  // 520 is the third entry, so the index is 2.
  EXPECT_EQ(ReadStoredLanguage(with520), 2);
  const QString without = home_.filePath(QStringLiteral("other.config"));
  QFile other(without);
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.write(R"({"Language":[{"Language_ID":2052},{"Language_ID":7}]})");
  other.close();
  // No 520 in the list, so the first entry (index 0). A file that does not exist also gives 0.
  EXPECT_EQ(ReadStoredLanguage(without), 0);
  EXPECT_EQ(ReadStoredLanguage(home_.filePath(QStringLiteral("missing.config"))), 0);

  // `StoreLanguage` takes an id, and each successful write leaves one trace line of this text.
  ASSERT_TRUE(StoreLanguage(7));
  EXPECT_EQ(TraceCount("写成功！"), 1);
  // The stored 7 sits at position 1 in the three-entry list, so it now beats 520.
  EXPECT_EQ(ReadStoredLanguage(with520), 1);
  ASSERT_TRUE(StoreLanguage(99));  // a language no longer listed
  // An unlisted stored id falls back to index 0, not to the 520 entry.
  EXPECT_EQ(ReadStoredLanguage(with520), 0);
}

// A language's own name comes from its own file; without one, from the list, then the current
// language.
TEST_F(LanguageTest, EachLanguageIsNamedInItself) {
  // English texts are loaded so the last case's fallback resolves its text id in English.
  CResourceManager::LoadLanguage(QStringLiteral("lan_en.xml"));
  const struct {
    LanguageEntry entry;
    QString shown;
  } cases[] = {
      {{2052, QStringLiteral("zh"), QStringLiteral("lan_cn.xml"),
        QStringLiteral("language_chinese_text")},
       QStringLiteral("简体中文")},
      {{520, QStringLiteral("en"), QStringLiteral("lan_en.xml"),
        QStringLiteral("language_english_text")},
       QStringLiteral("English")},
      {{7, QStringLiteral("Deutsch"), QStringLiteral("missing.xml"),
        QStringLiteral("language_english_text")},
       QStringLiteral("Deutsch")},
      {{7, QString(), QStringLiteral("missing.xml"), QStringLiteral("language_chinese_text")},
       QStringLiteral("Chinese (Simplified)")},
  };
  // Cases in order: the language's own file exists and supplies its name; no file but a list name
  // ("Deutsch"); neither, so `textId` is looked up in the loaded English texts.
  for (const auto& c : cases) {
    EXPECT_EQ(OwnLanguageName(c.entry), c.shown) << c.entry.file.toStdString();
  }
}

// `FontsRebuiltOnChange(from, to)`: leaving the no-language state always rebuilds, and every
// listed pair rebuilds except 7→8 and 1→3.
TEST(FontRuleTest, OnlyLanguagesWithAFaceOfTheirOwnRebuildTheTable) {
  const struct {
    int from, to;
    bool rebuilt;
  } cases[] = {
      {kNoLanguage, 1, true}, {15, 7, true}, {7, 8, false}, {7, 0, true},
      {0, 2, true},           {2, 9, true},  {9, 15, true}, {1, 3, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FontsRebuiltOnChange(c.from, c.to), c.rebuilt) << c.from << " -> " << c.to;
  }
  // Each language index maps to a face name, even past the shipped two-entry list.
  EXPECT_EQ(LanguageFace(15), QStringLiteral("Noto Sans Thai"));
  EXPECT_EQ(LanguageFace(7), QStringLiteral("Verdana Unicode MS"));
  // Faces of another platform are shown with an installed family.
  EXPECT_FALSE(InstalledFamily(QStringLiteral("Verdana Unicode MS")).isEmpty());
  // A face that is not installed is mapped to some other family rather than kept as it is.
  EXPECT_NE(InstalledFamily(QStringLiteral("汉仪菱心体简")), QStringLiteral("汉仪菱心体简"));
}

TEST_F(LanguageTest, ApplyingALanguageChangesTextsFontsAndTheStoredChoiceOnce) {
  // `Quiet()` options; the fixture supplies an empty home, so this is a first start.
  CMainWnd& w = Open(Quiet());
  // The first start: no stored choice, so English (520) is applied.
  ASSERT_EQ(w.LanguageIndex(), 1);
  // The control keeps its text id, and the shown text is that id resolved in the current language.
  ExpectShowsTextId(Control("No_device_tip"), QStringLiteral("message_text_1"));
  EXPECT_EQ(Text(Control("No_device_tip")), QStringLiteral("No device connected"));
  // Baseline of store traces, so the checks below count only writes made by this test.
  const int stores = TraceCount("写成功！");

  // Reapplying the current index writes nothing.
  w.ApplyLanguage(1);  // the current one: nothing happens
  EXPECT_EQ(TraceCount("写成功！"), stores);

  w.HandleMessage(UWM_LANGUAGE_CHANGED, 0, 0);  // as the settings window sends it
  // The message with a zero first parameter selects index 0, the Chinese entry in the shipped
  // list.
  EXPECT_EQ(w.LanguageIndex(), 0);
  EXPECT_EQ(Text(Control("No_device_tip")), QStringLiteral("未连接设备"));
  EXPECT_EQ(CResourceManager::Language(), QStringLiteral("简体中文"));
  // Exactly one store per real change.
  EXPECT_EQ(TraceCount("写成功！"), stores + 1);
  EXPECT_EQ(ReadStoredLanguage(), 0);

  // Fonts: 15 -> 7 rebuilds the table, 7 -> 8 keeps it (indices past the list change no text).
  w.ApplyLanguage(15);
  // Index 15 has its own face even though it selects no text.
  EXPECT_EQ(w.Fonts().Face(), QStringLiteral("Noto Sans Thai"));
  // `Generation` counts rebuilds of the font table; this value is the reference for the next two
  // changes.
  const int afterThai = w.Fonts().Generation();
  w.ApplyLanguage(7);
  EXPECT_EQ(w.Fonts().Generation(), afterThai + 1);
  EXPECT_EQ(w.Fonts().Face(), QStringLiteral("Verdana Unicode MS"));
  w.ApplyLanguage(8);
  EXPECT_EQ(w.Fonts().Generation(), afterThai + 1);
  // Font slot 50 stays 18 px and bold, and slot 1 stays underlined, after the face changes.
  EXPECT_EQ(w.Fonts().Font(50).pixelSize(), 18);
  EXPECT_TRUE(w.Fonts().Font(50).bold());
  EXPECT_TRUE(w.Fonts().Font(1).underline());
  // Indices 15, 7 and 8 lie past the list, so the Chinese text from index 0 remains.
  EXPECT_EQ(Text(Control("No_device_tip")), QStringLiteral("未连接设备"));
}

// Every text id in the skin (layouts and menus), in the language list and used by the code.
QSet<QString> UsedTextIds() {
  // Union of ids from four sources; a set, so an id found twice counts once.
  QSet<QString> ids;
  // Matches a `textid` or `tooltiptextid` property whose value sits in a `<string>` child. For
  // example, `name="textid"><string>abc</string>` captures `abc`.
  const QRegularExpression property(QStringLiteral(
      R"re(name="(?:textid|tooltiptextid)"[^>]*>\s*<string[^>]*>([^<]+)</string>)re"));
  // Matches a `textid="..."` attribute. `\b` needs a word boundary, so `tooltiptextid="..."`
  // attributes are not caught by this pattern.
  const QRegularExpression attribute(QStringLiteral(R"re(\btextid="([^"]+)")re"));
  // Walks every `.xml` file under `skin`, subfolders included.
  QDirIterator files(kSource + QStringLiteral("/skin"), {QStringLiteral("*.xml")}, QDir::Files,
                     QDirIterator::Subdirectories);
  while (files.hasNext()) {
    QFile file(files.next());
    // An unreadable file fails this check but yields empty text, so the scan continues.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    for (const auto& re : {property, attribute}) {
      for (auto it = re.globalMatch(text); it.hasNext();) ids.insert(it.next().captured(1));
    }
  }
  // The language list's own name ids, used when a language file lacks its name.
  for (const LanguageEntry& entry : ReadLanguageConfig()) ids.insert(entry.textId);
  // The names of key functions.
  for (std::string_view id : TextIdTable()) {
    // A `string_view` need not end in a NUL, so its size is passed explicitly.
    ids.insert(QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size())));
  }
  // Ids the code shows: the message texts, the device names and the parameterised texts.
  for (const char* id : {"tips_text",
                         "message_text_1",
                         "message_text_1_1",
                         "message_text_2",
                         "message_text_4",
                         "message_text_5",
                         "hs_eq_presets_full_text",
                         "message_text_6",
                         "message_text_7",
                         "message_text_16",
                         "message_text_17",
                         "message_text_22",
                         "hs_default_presets_lost_text",
                         "message_text_25",
                         "message_text_26",
                         "profile_name_blank_text",
                         "Repeat_Delay_Time",
                         "控制灯光",
                         "不控制灯光",
                         "software_rev_text",
                         "profile_write_failed_text",
                         "save_failed_text",
                         "save_reason_open_text",
                         "save_reason_write_text",
                         "save_reason_replace_text",
                         "save_reason_too_large_text",
                         "kb_device_name_text",
                         "ms_device_name_text",
                         "hard_mp_device_name_text",
                         "soft_mp_device_name_text",
                         "hd_device_name_text",
                         "hub_device_name_text",
                         "unknow_device_name_text",
                         "not_available_text",
                         "desktop_setting_no_session_text",
                         "desktop_setting_not_offered_text",
                         "cable_text",
                         "receiver_text",
                         "macro_state_down_text",
                         "macro_state_up_text",
                         "macro_input_access_text",
                         "macro_write_failed_text",
                         "macro_import_bad_text",
                         "macro_trimmed_text",
                         "macro_file_damaged_text",
                         "palette_write_failed_text"}) {
    ids.insert(QString::fromUtf8(id));
  }
  // Returned by value; the caller only tests membership and counts it.
  return ids;
}

// The window is laid out once at its first show, with the stored language's texts and fonts
// already in place: not first with text ids (a second layout of every control, and a CJK face
// opened for the ids' script in every language).
TEST_F(LanguageTest, TheFirstLayoutIsAlreadyInTheStoredLanguage) {
  // Event filter that records the status control's text and the window font at the first `Show`
  // event, before any later relayout can change them.
  struct AtFirstShow : QObject {
    QString text, family;
    bool seen = false;
    bool eventFilter(QObject* watched, QEvent* event) override {
      // `seen` limits the capture to the first show.
      if (event->type() == QEvent::Show && !seen) {
        seen = true;
        auto* window = static_cast<CMainWnd*>(watched);
        text = Text(window->FindControl(QStringLiteral("control_light_status")));
        family = window->font().family();
      }
      // Returning false lets the show event proceed normally.
      return false;
    }
  } first;
  // Built directly instead of through `Open`, so the filter is in place before the first show.
  window_ = std::make_unique<CMainWnd>(bus_, Quiet());
  ASSERT_TRUE(window_->CreateMain());
  window_->installEventFilter(&first);
  window_->show();
  // Lets the show and its events run.
  QCoreApplication::processEvents();
  // `first` is a local and the window is a fixture member that outlives it, so the filter must
  // come off here.
  window_->removeEventFilter(&first);
  ASSERT_TRUE(first.seen);
  const QString now = Text(Control("control_light_status"));
  // The raw id here would mean the first layout used ids, not translated text.
  EXPECT_NE(now, QStringLiteral("控制灯光"));
  // Same text and family at first show as now, so no second layout changed them.
  EXPECT_EQ(first.text, now);
  EXPECT_EQ(first.family, window_->font().family());
}

// For every listed language file, each id from `UsedTextIds` must have non-blank text.
TEST_F(LanguageTest, EveryLanguageHasEveryTextIdInUse) {
  const std::vector<LanguageEntry> languages = ReadLanguageConfig();
  // Guards against a list that is empty or has too few entries to check.
  ASSERT_GE(languages.size(), 2u);
  const QSet<QString> used = UsedTextIds();
  // Guards against patterns that silently match nothing.
  ASSERT_GT(used.size(), 50);
  for (const LanguageEntry& language : languages) {
    QHash<QString, QString> texts;
    QString error;
    // Paths are the language folder plus each entry's file name; `error` explains a failed read.
    ASSERT_TRUE(CResourceManager::ReadLanguageFile(
        CResourceManager::LanguageFolder() + language.file, &texts, &error))
        << language.file.toStdString() << ": " << error.toStdString();
    QStringList missing;
    for (const QString& id : used) {
      // A missing id and a whitespace-only text both count as missing.
      if (texts.value(id).trimmed().isEmpty()) missing << id;
    }
    // Sorted so the failure message is stable.
    missing.sort();
    EXPECT_TRUE(missing.isEmpty()) << language.file.toStdString() << " lacks "
                                   << missing.join(QStringLiteral(", ")).toStdString();
    // This text is formatted with a number, so every language must keep its `%d`.
    EXPECT_TRUE(texts.value(QStringLiteral("message_text_16")).contains(QLatin1String("%d")));
  }
}

TEST(LanguageFileTest, MalformedFilesAreRefusedAndAMissingIdShowsItself) {
  // Files live in a temporary folder that is removed when the test ends.
  QTemporaryDir dir;
  // Writes `text` to `name` in the folder and returns the full path.
  const auto write = [&dir](const char* name, const char* text) {
    QFile file(dir.filePath(QString::fromLatin1(name)));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return file.fileName();
  };
  QHash<QString, QString> texts;
  // A root element other than `Language` is refused.
  EXPECT_FALSE(CResourceManager::ReadLanguageFile(write("a.xml", "<Texts/>"), &texts));
  // Truncated XML is refused.
  EXPECT_FALSE(CResourceManager::ReadLanguageFile(write("b.xml", "<Language><Text id="), &texts));
  // A nonexistent file is refused.
  EXPECT_FALSE(CResourceManager::ReadLanguageFile(dir.filePath(QStringLiteral("none")), &texts));
  ASSERT_TRUE(CResourceManager::LoadLanguage(
      write("c.xml", R"(<Language><Text id="x">Ex &amp; why</Text></Language>)")));
  // XML entities are decoded in the stored text.
  EXPECT_EQ(CResourceManager::Text(QStringLiteral("x")), QStringLiteral("Ex & why"));
  // An unknown id is shown as the id itself.
  EXPECT_EQ(CResourceManager::Text(QStringLiteral("y")), QStringLiteral("y"));
  // A failed load keeps the texts there were.
  EXPECT_FALSE(CResourceManager::LoadLanguage(write("d.xml", "garbage")));
  EXPECT_TRUE(CResourceManager::HasText(QStringLiteral("x")));
  // The loaded texts are process-wide, so they are cleared to keep later tests independent.
  CResourceManager::Release();
}

// ---- the message box, about and settings windows ----------------------------------------------

class AuxWindowTest : public MainWndFixture {
 protected:
  // Every test here starts with English texts.
  void SetUp() override {
    MainWndFixture::SetUp();
    CResourceManager::LoadLanguage(QStringLiteral("lan_en.xml"));
  }
  // Clicks `name` in the next modal window once it shows.
  void ClickInModal(const char* name) {
    // A zero-delay timer fires once the next event loop runs, which is inside the modal window's
    // loop. It clicks the named button in the first modal `CWindowBase` that has one; if none is
    // found, the modal stays open.
    QTimer::singleShot(0, [name] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<CWindowBase*>(top);
        if (!window || !window->IsModal()) continue;
        if (auto* button = FindControlAs<QPushButton>(window, QString::fromLatin1(name))) {
          button->click();
          return;
        }
      }
    });
  }
};

// Checks title fallback, text-id versus literal messages, DPI checking, button layouts and the
// result returned for each button.
TEST_F(AuxWindowTest, MessageBoxTitleDpiButtonsAndResults) {
  CMsgWnd box;
  ASSERT_TRUE(box.CreateBox());
  const QString layoutTitle = Text(box.FindControl(QStringLiteral("MessageTitle")));
  // An empty title leaves the layout's title.
  box.SetTitle(QString());
  EXPECT_EQ(Text(box.FindControl(QStringLiteral("MessageTitle"))), layoutTitle);
  EXPECT_EQ(layoutTitle, QStringLiteral("Notice"));
  // `true` resolves the argument as a text id.
  box.SetMsg(QStringLiteral("message_text_22"), true);
  EXPECT_EQ(Text(box.FindControl(QStringLiteral("MessageText"))),
            CResourceManager::Text(QStringLiteral("message_text_22")));
  // With `false` the id string itself is shown.
  box.SetMsg(QStringLiteral("message_text_22"), false);  // shown as it is
  EXPECT_EQ(Text(box.FindControl(QStringLiteral("MessageText"))),
            QStringLiteral("message_text_22"));
  // 100 is refused with an error trace and the box stays at 96; 144 is accepted.
  box.SetDpiValue(100);
  EXPECT_EQ(TraceCount("MSG_WND DPI SET ERROR"), 1);
  EXPECT_EQ(box.DpiValue(), 96);
  box.SetDpiValue(144);
  EXPECT_EQ(box.DpiValue(), 144);
  // With 0 only the confirm button is visible.
  box.SetButtons(0);
  EXPECT_FALSE(IsVisible(box.FindControl(QStringLiteral("cancel_btn"))));
  EXPECT_TRUE(IsVisible(box.FindControl(QStringLiteral("confirm_btn"))));

  // With `buttons` 1, confirm returns 1 and cancel returns 0. With 0, the close button returns 0
  // and confirm returns 1.
  const struct {
    const char* button;
    int buttons;
    int result;
  } cases[] = {
      {"confirm_btn", 1, 1}, {"cancel_btn", 1, 0}, {"closebtn", 0, 0}, {"confirm_btn", 0, 1}};
  for (const auto& c : cases) {
    // Queued before the call, because `ShowMessage` blocks until the box closes.
    ClickInModal(c.button);
    EXPECT_EQ(ShowMessage(nullptr, QString(), QStringLiteral("message_text_5"), 96, 1, c.buttons),
              c.result)
        << c.button;
  }
}

// `about.close()` counts one quit, but the close button and `Close(0)` count none; the tray path
// also opens only one about window.
TEST_F(AuxWindowTest, AboutShowsTheVersionAndOnlyTheSystemCloseEndsTheProgram) {
  int quits = 0;
  {
    // The callback counts quits instead of ending the test process.
    CAboutWnd about(nullptr, [&quits] { ++quits; });
    ASSERT_TRUE(about.CreateAbout());
    // The label shows "Version " followed by the given text, in English here.
    about.SetVersionText(QStringLiteral("V1.0.4"));
    EXPECT_EQ(Text(about.FindControl(QStringLiteral("software_ver_label"))),
              QStringLiteral("Version V1.0.4"));
    EXPECT_EQ(about.size(), QSize(CAboutWnd::kWidth, CAboutWnd::kHeight));
    about.show();
    ClickInModal("closebtn");
    // Returns after the queued click on the close button.
    about.ShowModal();
    EXPECT_EQ(quits, 0);
    about.show();
    about.close();  // the window manager's close, Alt+F4
    EXPECT_EQ(quits, 1);
  }
  // From the tray menu: one window at a time, and the main window forgets it when it closes.
  CMainWnd::Options options = Quiet();
  // Quits from the main window's about window are counted too.
  options.quit = [&quits] { ++quits; };
  CMainWnd& w = Open(options);
  QTimer::singleShot(0, [&w] {
    EXPECT_NE(w.AboutWindow(), nullptr);
    w.OnMenuCommand(QStringLiteral("about_menu"));  // already open: nothing
    if (auto* about = qobject_cast<CAboutWnd*>(w.AboutWindow())) about->Close(0);
  });
  w.OnMenuCommand(QStringLiteral("about_menu"));
  // The main window has dropped its pointer by the time the menu command returns.
  EXPECT_EQ(w.AboutWindow(), nullptr);
  // Still the one quit from the earlier `close()`.
  EXPECT_EQ(quits, 1);
}

TEST_F(AuxWindowTest, SettingsWindowListsTheLanguagesAndSendsTheChoice) {
  CMainWnd& w = Open(Quiet());
  w.OpenSettings(false);
  auto* settings = qobject_cast<CSetWnd*>(w.SettingsWindow());
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->size(), QSize(CSetWnd::kWidth, CSetWnd::kHeight));
  auto* combo = FindControlAs<QComboBox>(settings, QStringLiteral("Language_combox_info"));
  ASSERT_NE(combo, nullptr);
  // The shipped list has two languages.
  ASSERT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->currentIndex(), w.LanguageIndex());
  // Each language in its own name, whatever the current one: a user who picked one they cannot
  // read still finds their own.
  const QStringList own = {QStringLiteral("简体中文"), QStringLiteral("English")};
  // Current item texts, read afresh on each call.
  const auto items = [combo] {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    return texts;
  };
  EXPECT_EQ(items(), own);
  // Choosing an item applies the language to the main window at once.
  combo->setCurrentIndex(0);  // the user's pick
  EXPECT_EQ(w.LanguageIndex(), 0);
  // Names stay the same after the language changes.
  EXPECT_EQ(items(), own);
  QTest::keyClick(settings, Qt::Key_Escape);
  // The settings window is released later, so this waits up to 2 s for the pointer to clear.
  EXPECT_TRUE(QTest::qWaitFor([&w] { return w.SettingsWindow() == nullptr; }, 2000));
}

// The update work's progress notices reach the open settings window with both parameters.
TEST_F(AuxWindowTest, UpdateNoticesReachTheSettingsWindowWithTheirParameters) {
  CMainWnd& w = Open(Quiet());
  // Must not fail when no settings window is open.
  w.HandleMessage(UWM_SETWND_NOTIFY_MSG, 4, 37);  // no settings window: nothing to do
  w.OpenSettings(false);
  auto* settings = qobject_cast<CSetWnd*>(w.SettingsWindow());
  ASSERT_NE(settings, nullptr);
  // Spy attached only now, so only the two notices below are counted.
  QSignalSpy notices(settings, &CSetWnd::UpdateNotice);
  w.HandleMessage(UWM_SETWND_NOTIFY_MSG, 4, 37);
  w.HandleMessage(UWM_SETWND_NOTIFY_MSG, 2, 0);
  // Delivery may be queued, hence the wait.
  ASSERT_TRUE(QTest::qWaitFor([&] { return notices.count() == 2; }, 2000));
  // The first parameter arrives as `quintptr` and the second as `qintptr`, unchanged.
  EXPECT_EQ(notices.at(0).at(0).value<quintptr>(), 4u);
  EXPECT_EQ(notices.at(0).at(1).value<qintptr>(), 37);
  EXPECT_EQ(notices.at(1).at(0).value<quintptr>(), 2u);
  // Closed directly so the window does not outlive the test's main window.
  settings->Close(0);
}

}  // namespace
}  // namespace qv::ui

namespace qv::ui {
namespace {

TEST_F(AuxWindowTest, TrayMenuIsThemedTranslatedAndEndsWithExit) {
  // Returns an owning pointer, or null if the menu layout fails to load.
  std::unique_ptr<QMenu> menu = LoadMenu(QStringLiteral("menu.xml"));
  ASSERT_NE(menu, nullptr);
  // The menu gets a style sheet from the theme.
  EXPECT_FALSE(menu->styleSheet().isEmpty());
  SimulatorControl simulator(false, false);
  simulator.AddMenu(menu.get());
  const QList<QAction*> actions = menu->actions();
  ASSERT_FALSE(actions.isEmpty());
  // The last action is `exit`, shown in English while English is loaded.
  EXPECT_EQ(actions.last()->objectName(), QStringLiteral("exit"));
  EXPECT_EQ(actions.last()->text(), QStringLiteral("Exit"));
  CResourceManager::LoadLanguage(QStringLiteral("lan_cn.xml"));
  // Resolves the action texts again in the newly loaded language; loading alone does not change
  // them.
  CResourceManager::ReloadText(menu.get());
  EXPECT_EQ(actions.last()->text(), QStringLiteral("退出"));
}

}  // namespace
}  // namespace qv::ui
