// The file dialogs of import and export: where they open, the name they propose, and the
// confirmation once a file is written or read.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "profiles/ui/device_profile.h"
#include "sim_keyboard_fixture.h"
#include "ui/file_dialogs.h"
#include "ui/msg_wnd.h"
#include "ui/passing_note.h"

namespace qv::ui {
namespace {

class FileDialogTest : public SimKeyboardFixture {
 protected:
  void SetUp() override {
    SimKeyboardFixture::SetUp();
    savedHome_ = qgetenv("HOME");
    qputenv("HOME", home_.path().toUtf8());
    RememberFolder(QString());
    SetMessageHandlerForTest([this](const MessageRequest& request) {
      messages_ << request.text;
      return answer_;
    });
  }
  void TearDown() override {
    SimKeyboardFixture::TearDown();
    SetMessageHandlerForTest(nullptr);
    qputenv("HOME", savedHome_);
  }
  // Answers the next file dialog: notes the file it proposes, then chooses `chosen` (empty:
  // cancels).
  void AnswerDialog(const QString& chosen) {
    QTimer::singleShot(50, [this, chosen] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) {
        AnswerDialog(chosen);  // not up yet
        return;
      }
      proposed_ = dialog->selectedFiles().value(0);
      folder_ = dialog->directory().absolutePath();
      if (chosen.isEmpty()) {
        dialog->reject();
      } else {
        // Typed into its name field and confirmed, as a user does.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name) name->setText(chosen);
        QTest::keyClick(name ? static_cast<QWidget*>(name) : dialog, Qt::Key_Return);
      }
    });
  }

  QByteArray savedHome_;
  QStringList messages_;
  int answer_ = 1;  // how the user closes a message box: 1 yes, 0 no
  QString proposed_;
  QString folder_;
};

TEST(FileDialogPathTest, SuggestedNamesAreFileNamesInTheStartFolder) {
  RememberFolder(QString());
  const QString home = QDir::homePath();
  const struct {
    const char* name;
    const char* extension;
    QString path;
  } cases[] = {
      {"game", ".json", home + QStringLiteral("/game.json")},
      {"game.JSON", ".json", home + QStringLiteral("/game.JSON")},
      {"a/b\\c", ".mac", home + QStringLiteral("/a_b_c.mac")},
      {"", ".json", home},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        QDir::cleanPath(SuggestedPath(QString::fromUtf8(c.name), QString::fromLatin1(c.extension))),
        QDir::cleanPath(c.path))
        << c.name;
  }
  EXPECT_EQ(ShortPath(home + QStringLiteral("/x/y.json")), QStringLiteral("~/x/y.json"));
  EXPECT_EQ(ShortPath(QStringLiteral("/tmp/y.json")), QStringLiteral("/tmp/y.json"));
}

// Export proposes the profile's own name in the home folder; the next dialog opens where the
// last file went; a finished export and import are confirmed without a box to click away.
TEST_F(FileDialogTest, ExportProposesTheProfileInHomeAndTheNextStartsThere) {
  ASSERT_TRUE(StartWithKeyboard());
  auto* panel = FindControlAs<CDeviceProfileUI>(page_, QStringLiteral("DeviceProfileItem"));
  ASSERT_NE(panel, nullptr);
  const QString folder = home_.filePath(QStringLiteral("backup"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString target = folder + QStringLiteral("/mine.json");
  AnswerDialog(target);
  FindControlAs<QPushButton>(panel, QStringLiteral("device_export_btn"))->click();
  EXPECT_EQ(proposed_, QDir(home_.path()).filePath(QStringLiteral("profile1.json")));
  ASSERT_TRUE(QFile::exists(target));
  EXPECT_EQ(PassingNoteText(window_.get()),
            CResourceManager::Text(QStringLiteral("file_exported_text"))
                .arg(QStringLiteral("~/backup/mine.json")));

  AnswerDialog(target);
  FindControlAs<QPushButton>(panel, QStringLiteral("device_import_btn"))->click();
  EXPECT_EQ(folder_, folder);
  EXPECT_EQ(
      PassingNoteText(window_.get()),
      CResourceManager::Text(QStringLiteral("profile_imported_text")).arg(QStringLiteral("mine")));
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join(QLatin1Char('|')).toStdString();

  // Cancelled: nothing written, nothing confirmed anew.
  AnswerDialog(QString());
  FindControlAs<QPushButton>(panel, QStringLiteral("device_export_btn"))->click();
  EXPECT_EQ(QFileInfo(proposed_).dir().absolutePath(), folder);
}

// Export over a file that exists asks once, in the program's own box, about the name that is
// written: also when the name typed lacks the extension the dialog adds, which the dialog itself
// could not ask about. "No" leaves the file as it was.
TEST_F(FileDialogTest, ExportOverAnExistingFileAsksOnceAboutTheNameWritten) {
  ASSERT_TRUE(StartWithKeyboard());
  auto* panel = FindControlAs<CDeviceProfileUI>(page_, QStringLiteral("DeviceProfileItem"));
  ASSERT_NE(panel, nullptr);
  auto* exportButton = FindControlAs<QPushButton>(panel, QStringLiteral("device_export_btn"));
  const QString target = home_.filePath(QStringLiteral("mine.json"));
  const QString ask =
      CResourceManager::Text(QStringLiteral("file_replace_ask_text")).arg(ShortPath(target));
  for (const QString& typed : {home_.filePath(QStringLiteral("mine")), target}) {
    SCOPED_TRACE(typed.toStdString());
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
    old.write("old");
    old.close();
    messages_.clear();
    answer_ = 0;
    AnswerDialog(typed);
    exportButton->click();
    EXPECT_EQ(messages_, QStringList{ask});
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "old");
    kept.close();

    answer_ = 1;
    AnswerDialog(typed);
    exportButton->click();
    EXPECT_EQ(messages_, (QStringList{ask, ask}));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().contains("\"profilename\""));
  }
}

}  // namespace
}  // namespace qv::ui
