// The colour palette dialog: the channel edits, presets, favourite slots kept between openings,
// the seven-colour option, and how it closes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "lighting/ui/color_palette.h"
#include "lighting/ui/color_select_wnd.h"
#include "ui/control_ops.h"
#include "ui/language.h"
#include "ui/notify_adapter.h"
#include "ui/ui_resources.h"

namespace qv::ui {
namespace {

// Each test gets its own temporary folder as the home path, so favourite slots saved by one window
// are seen by a later window in the same test only.
class ColorSelectWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    // The skin's resource map must be loaded before any window is built, and released in TearDown
    // after the window is gone.
    UiResources::SetInstallFolder(QStringLiteral(QV_SOURCE_DIR));
    ASSERT_TRUE(UiResources::LoadResourceMap());
  }
  void TearDown() override {
    wnd_.reset();
    UiResources::Release();
  }
  // Replaces any earlier window, so a second Open in a test reads back what the first saved under
  // home_; the seven-colour option is shown enabled each time.
  CColorSelectWnd& Open(QRgb start) {
    wnd_ = std::make_unique<CColorSelectWnd>(nullptr, home_.path().toStdString() + "/",
                                             std::string(QV_SOURCE_DIR "/data/DefaultData/"));
    EXPECT_TRUE(wnd_->CreatePalette());
    wnd_->SetDpiValue(96);
    wnd_->SetColor(start);
    wnd_->ShowSevenColor(true);
    wnd_->show();
    return *wnd_;
  }
  template <class T = QWidget>
  T* Control(const QString& name) {
    return FindControlAs<T>(wnd_.get(), name);
  }
  // An edit typed into and left, as the user does.
  void TypeInto(const char* name, const QString& text) {
    auto* edit = Control<QLineEdit>(QString::fromLatin1(name));
    ASSERT_NE(edit, nullptr);
    edit->setText(text);
    // Sending killfocus applies the edit, as leaving the box does; setText alone leaves the colour
    // unchanged.
    SendNotify(edit, QStringLiteral("killfocus"));
  }
  void Pick(const QString& name) {
    auto* button = Control<QAbstractButton>(name);
    ASSERT_NE(button, nullptr) << name.toStdString();
    button->click();
  }
  // The action is queued with a zero timer, so it runs inside the modal loop ShowModal starts, and
  // ShowModal can return the code the action leads to.
  int RunModalAfter(std::function<void()> act) {
    QTimer::singleShot(0, wnd_.get(), act);
    return wnd_->ShowModal();
  }

  QTemporaryDir home_;
  std::unique_ptr<CColorSelectWnd> wnd_;
};

TEST_F(ColorSelectWndTest, EditsAreClampedAndEmptyCountsAsZero) {
  // Red starts at 0x10, shown as 16; 300 typed into green clamps to 255, giving 0xFF10FF30, and an
  // empty green becomes 0, giving 0xFF100030.
  CColorSelectWnd& w = Open(0xFF102030);
  EXPECT_EQ(Text(Control(QStringLiteral("color_edit_r"))), QStringLiteral("16"));
  TypeInto("color_edit_g", QStringLiteral("300"));
  EXPECT_EQ(Text(Control(QStringLiteral("color_edit_g"))), QStringLiteral("255"));
  EXPECT_EQ(w.CurrentColor(), 0xFF10FF30u);
  TypeInto("color_edit_g", QString());
  EXPECT_EQ(Text(Control(QStringLiteral("color_edit_g"))), QStringLiteral("0"));
  EXPECT_EQ(w.CurrentColor(), 0xFF100030u);  // red as it was
  // The swatch and the palette field must follow the edits too, not only CurrentColor.
  EXPECT_EQ(SwatchColor(Control(QStringLiteral("color_show_btn"))), 0xFF100030u);
  EXPECT_EQ(Control<CColorPaletteUI>(QStringLiteral("Pallet"))->Color(), 0xFF100030u);
}

TEST_F(ColorSelectWndTest, AnEmptyFavouriteFillsAndIsKeptButNotSelectedNextTime) {
  Open(0xFFFFFFFF);
  Pick(QStringLiteral("collect_color_option_3"));  // empty: nothing yet
  Pick(QStringLiteral("color_option_0"));          // the first preset, red in the skin
  EXPECT_EQ(wnd_->CurrentColor(), 0xFFFF0000u);
  EXPECT_TRUE(wnd_->Palette().favourites[3].filled);
  EXPECT_EQ(wnd_->Palette().presetIndex, 0);

  Open(0xFF000000);
  auto* slot = Control<QAbstractButton>(QStringLiteral("collect_color_option_3"));
  // Reopened, the filled slot is not checked, yet its userdata of "1" and its swatch show it still
  // holds the red picked before.
  EXPECT_FALSE(slot->isChecked());
  EXPECT_EQ(slot->property("userdata").toString(), QStringLiteral("1"));
  EXPECT_EQ(SwatchColor(slot), 0xFFFF0000u);
  // A filled slot clicked and confirmed gives its colour.
  const int code = RunModalAfter([this] {
    Pick(QStringLiteral("collect_color_option_3"));
    Pick(QStringLiteral("okbtn"));
  });
  EXPECT_EQ(code, CColorSelectWnd::kChosen);
  EXPECT_EQ(wnd_->ResultColor(), 0xFFFF0000u);
}

TEST_F(ColorSelectWndTest, ClosingGivesNothingAndTheSevenColourOptionFollowsItsSwitch) {
  Open(0xFF00FF00);
  auto* seven = Control<QCheckBox>(QStringLiteral("7color"));
  // The seven-colour switch is on after this click, and the next typed channel turns it off.
  seven->click();
  EXPECT_TRUE(wnd_->SevenColor());
  TypeInto("color_edit_r", QStringLiteral("5"));  // a colour change turns it off
  EXPECT_FALSE(wnd_->SevenColor());
  wnd_->ShowSevenColor(false);
  EXPECT_FALSE(seven->isEnabled());
  // Closing the window and pressing the later button both end the modal loop with kCancelled.
  EXPECT_EQ(RunModalAfter([this] { wnd_->close(); }), CColorSelectWnd::kCancelled);
  Open(0xFF00FF00);
  EXPECT_EQ(RunModalAfter([this] { Pick(QStringLiteral("laterbtn")); }),
            CColorSelectWnd::kCancelled);
}

// Enter in a channel box applies it at once, the focus staying in the box; the dialog stays
// open, and OK then gives the colour typed.
TEST_F(ColorSelectWndTest, EnterInAChannelAppliesItAndOkGivesIt) {
  CColorSelectWnd& w = Open(0xFF102030);
  // The cases run in order, each starting from the colour the one before left: 200 is 0xC8, 999
  // clamps to 255, and 7 is 0x07.
  const struct {
    const char* edit;
    const char* typed;
    const char* shown;
    QRgb color;
  } cases[] = {
      {"color_edit_r", "200", "200", 0xFFC82030},
      {"color_edit_g", "999", "255", 0xFFC8FF30},
      {"color_edit_b", "7", "7", 0xFFC8FF07},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edit);
    auto* edit = Control<QLineEdit>(QString::fromLatin1(c.edit));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QString::fromLatin1(c.typed));
    // Return applies the value while the box keeps focus; the dialog must stay visible after it.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->text(), QString::fromLatin1(c.shown));
    EXPECT_EQ(w.CurrentColor(), c.color);
    EXPECT_EQ(SwatchColor(Control(QStringLiteral("color_show_btn"))), c.color);
    EXPECT_TRUE(w.isVisible());
  }
  EXPECT_EQ(RunModalAfter([this] { Pick(QStringLiteral("okbtn")); }), CColorSelectWnd::kChosen);
  // Setting the top byte compares only the red, green and blue channels, whatever alpha
  // ResultColor carries.
  EXPECT_EQ(w.ResultColor() | 0xFF000000u, 0xFFC8FF07u);
}

// The field lets its picture go while hidden and draws the same one when shown again.
TEST(ColorPaletteTest, ShownAgainTheFieldIsDrawnAsBefore) {
  CColorPaletteUI field;
  field.resize(120, 90);
  field.SelectColor(0xFF20C040);
  field.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
  const QImage before = field.grab().toImage();
  // The grabbed pixel, made opaque, must match ColorAt at the same point, so the picture and the
  // colour lookup agree.
  EXPECT_EQ(before.pixel(3, 80) | 0xFF000000u, field.ColorAt(QPoint(3, 80)));
  field.hide();
  field.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
  // After a hide and show the whole grab must equal the first one, pixel for pixel.
  EXPECT_EQ(field.grab().toImage(), before);
}

}  // namespace
}  // namespace qv::ui
