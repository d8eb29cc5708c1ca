// The layouts' combo box: its pop-up list is made when first needed, and until then it sizes
// itself exactly as the toolkit's combo box does, under style sheets and font changes.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <map>
#include <memory>

#include "all_four_kinds.h"
#include "main_wnd_fixture.h"
#include "ui/combo_box.h"
#include "ui/deferred_content.h"

namespace qv::ui {
namespace {

struct Hints {
  QSize size;
  QSize minimum;
  bool operator==(const Hints&) const = default;
};
Hints HintsOf(const QComboBox& combo) {
  return {combo.sizeHint(), combo.minimumSizeHint()};
}

// A ComboBox and a toolkit combo box side by side under one style sheet, with the same items.
class Twins {
 public:
  Twins() {
    parent_.setStyleSheet(QStringLiteral(
        "QComboBox { font-size: 13px; padding: 2px 18px 2px 6px; border: 1px solid #555; }"
        "QComboBox QAbstractItemView { font-size: 15px; background: #202020; }"));
    for (QComboBox* combo : {static_cast<QComboBox*>(&ours_), &theirs_}) {
      combo->setParent(&parent_);
      combo->addItems({QStringLiteral("Wave"), QStringLiteral("A much longer effect name")});
    }
    parent_.show();
    QCoreApplication::processEvents();
  }
  ComboBox& ours() { return ours_; }
  QComboBox& theirs() { return theirs_; }
  QWidget& parent() { return parent_; }

 private:
  QWidget parent_;
  ComboBox ours_;
  QComboBox theirs_;
};

TEST(ComboBoxTest, SizesAsTheToolkitsOwnThroughSheetFontAndItemChangesWithoutAPopup) {
  Twins twins;
  auto same = [&twins](const char* when) {
    EXPECT_EQ(HintsOf(twins.ours()), HintsOf(twins.theirs())) << when;
  };
  same("shown");
  twins.parent().setStyleSheet(QStringLiteral("QComboBox { font-size: 22px; padding: 6px; }"));
  same("after a new style sheet");
  QFont font = twins.ours().font();
  font.setPointSize(font.pointSize() + 7);
  twins.ours().setFont(font);
  twins.theirs().setFont(font);
  same("after a font change");
  // Sized to the contents at the first show: a longer item after it changes nothing.
  twins.ours().addItem(QStringLiteral("An effect with the longest name of all"));
  twins.theirs().addItem(QStringLiteral("An effect with the longest name of all"));
  same("after an item was added");
  EXPECT_FALSE(twins.ours().HasPopup());
  twins.ours().setSizeAdjustPolicy(QComboBox::AdjustToContents);
  twins.theirs().setSizeAdjustPolicy(QComboBox::AdjustToContents);
  same("sized to the contents");
  twins.ours().setItemText(0, QStringLiteral("A name longer than any other name in this list"));
  twins.theirs().setItemText(0, QStringLiteral("A name longer than any other name in this list"));
  same("sized to the contents, after an item changed");
}

TEST(ComboBoxTest, APopupMadeLateLooksAndWorksAsOneMadeAtOnce) {
  Twins twins;
  twins.ours().showPopup();
  twins.theirs().showPopup();
  ASSERT_TRUE(twins.ours().HasPopup());
  QAbstractItemView* ours = twins.ours().view();
  QAbstractItemView* theirs = twins.theirs().view();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(ours->window()));
  // The sheet's rule for the list reached the late pop-up too.
  EXPECT_EQ(ours->font().pixelSize(), 15);
  EXPECT_EQ(ours->palette().color(QPalette::Base), theirs->palette().color(QPalette::Base));
  EXPECT_EQ(ours->sizeHintForRow(1), theirs->sizeHintForRow(1));
  EXPECT_EQ(HintsOf(twins.ours()), HintsOf(twins.theirs()));
  // A pick in the list is taken.
  const QRect second = ours->visualRect(ours->model()->index(1, 0));
  QTest::mouseClick(ours->viewport(), Qt::LeftButton, {}, second.center());
  EXPECT_EQ(twins.ours().currentIndex(), 1);
  EXPECT_FALSE(ours->window()->isVisible());
}

class ComboBoxPagesTest : public SimulatedWindowFixture {};

// Every combo box of the four kinds' pages, each page shown once and the panels behind its other
// tabs made: most were never opened and have no pop-up; each one's size hints are those the
// toolkit works out once its pop-up exists.
TEST_F(ComboBoxPagesTest, PagesMakeNoPopupsUntilOpenedAndSizeAsTheToolkit) {
  CMainWnd& w = Start();
  ASSERT_TRUE(PlugAllFourKinds(backend_, w, 5000));
  for (const auto& block : w.Blocks()) {
    w.ShowEntry(block->device.get(), true);
    QTest::qWait(50);
  }
  for (DeferredContent* content : w.findChildren<DeferredContent*>()) {
    DeferredContent::Ensure(qobject_cast<QWidget*>(content->parent()));
  }
  const QList<ComboBox*> combos = w.findChildren<ComboBox*>();
  ASSERT_GT(combos.size(), 30);
  std::map<ComboBox*, Hints> before;
  int withoutPopup = 0;
  for (ComboBox* combo : combos) {
    before[combo] = HintsOf(*combo);
    withoutPopup += combo->HasPopup() ? 0 : 1;
  }
  EXPECT_GT(withoutPopup, combos.size() * 2 / 3);
  for (ComboBox* combo : combos) {
    combo->view();  // makes the pop-up; the toolkit's own hints are worked out afresh
    EXPECT_EQ(combo->QComboBox::sizeHint(), before[combo].size)
        << combo->objectName().toStdString();
    EXPECT_EQ(combo->QComboBox::minimumSizeHint(), before[combo].minimum)
        << combo->objectName().toStdString();
    EXPECT_EQ(HintsOf(*combo), before[combo]) << combo->objectName().toStdString();
  }
}

}  // namespace
}  // namespace qv::ui
