// Panels behind a page's other tabs (key settings, recoil) make their controls when their tab
// first shows, or when a control of theirs is looked up, and then look and act as panels made at
// once.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "all_four_kinds.h"
#include "devices/mouse_device.h"
#include "keys/key_function.h"
#include "keys/ui/key_set_control.h"
#include "macros/ui/macro_control.h"
#include "main_wnd_fixture.h"
#include "mouse/ui/shoot_control.h"
#include "sim/sim_keyboard.h"
#include "sim/sim_mouse.h"
#include "ui/control_ops.h"
#include "ui/deferred_content.h"

namespace qv::ui {
namespace {

// A panel hidden behind another stays empty; its first show makes its content, shown and laid
// out as the show returns, before anything is painted.
TEST(DeferredContentTest, FirstShowMakesTheContentShownAndPlaced) {
  QWidget window;
  window.resize(300, 200);
  auto* box = new QVBoxLayout(&window);
  auto* panel = new QFrame(&window);
  box->addWidget(panel);
  new QVBoxLayout(panel);
  QLabel* made = nullptr;
  int builds = 0;
  DeferredContent::Defer(panel, QStringLiteral("no such layout"), [&] {
    ++builds;
    made = new QLabel(QStringLiteral("content"), panel);
    panel->layout()->addWidget(made);
  });
  panel->hide();
  window.show();
  EXPECT_TRUE(DeferredContent::Waiting(panel));
  EXPECT_EQ(made, nullptr);

  panel->show();
  ASSERT_NE(made, nullptr);
  EXPECT_FALSE(DeferredContent::Waiting(panel));
  EXPECT_TRUE(made->isVisible());
  EXPECT_GT(made->width(), 200);
  panel->hide();
  panel->show();
  DeferredContent::Ensure(panel);
  EXPECT_EQ(builds, 1);
}

class DeferredPanelsTest : public SimulatedWindowFixture {
 protected:
  void TearDown() override {
    DeferredContent::SetDeferring(true);
    SimulatedWindowFixture::TearDown();
  }

  // The program started (again) on `screen` with a keyboard and a mouse, each page at its first
  // tab.
  void StartBoth(QSize screen, bool restart) {
    CMainWnd::Options options = UsualOptions();
    options.screenSize = [screen] { return screen; };
    if (restart) {
      Restart(std::move(options));
    } else {
      Start(std::move(options));
      backend_.Plug(std::make_shared<sim::SimKeyboard>());
      backend_.Plug(std::make_shared<sim::SimMouse>());
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          mouse_ = DeviceOfClass<CKestravaMouseDevice>();
          return Keyboard() && window_->IsEntryVisible(Keyboard()) && mouse_ &&
                 window_->IsEntryVisible(mouse_) && mouse_->GetConnectedKeyPositions() != 0;
        },
        5000));
    keyboardPage_ = window_->BlockOf(Keyboard())->page.data();
    mousePage_ = window_->BlockOf(mouse_)->page.data();
    keys_ = FindControlAs<CKeySetControlUI>(keyboardPage_, QStringLiteral("KeySetControlItem"));
    recoil_ = FindControlAs<CShootControlUI>(mousePage_, QStringLiteral("ShootControlItem"));
    ASSERT_NE(keys_, nullptr);
    ASSERT_NE(recoil_, nullptr);
  }
  void Click(QWidget* page, const char* name) {
    auto* button = FindControlAs<QAbstractButton>(page, QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    button->click();
  }
  // What the user sees of the key panel and of the recoil editor once their tabs are open.
  // The key panel once a key is picked and given a mouse button, which shows the button list.
  QImage KeysLook() {
    window_->ShowEntry(Keyboard(), true);
    Click(keyboardPage_, "key_Op_tab");
    QTest::qWait(50);
    auto* key = FindControl(keyboardPage_, QStringLiteral("key_44"));
    EXPECT_NE(key, nullptr);
    if (key) QTest::mouseClick(key, Qt::LeftButton);
    auto* categories = FindControlAs<QComboBox>(keys_, QStringLiteral("keyset_function_combo"));
    EXPECT_NE(categories, nullptr);
    if (categories) {
      categories->setCurrentIndex(keys_->CategoryItem(static_cast<int>(KeyCategory::kMouseButton)));
    }
    auto* buttons = FindControlAs<QComboBox>(keys_, QStringLiteral("keyset_mousekey_combo"));
    EXPECT_NE(buttons, nullptr);
    if (buttons) buttons->setCurrentIndex(2);
    QTest::qWait(100);
    EXPECT_TRUE(buttons && buttons->isVisible());
    return keys_->grab().toImage();
  }
  QImage RecoilLook() {
    window_->ShowEntry(mouse_, true);
    mouse_->ShowFunctionPage(5);
    QTest::qWait(100);
    EXPECT_TRUE(recoil_->isVisible());
    return recoil_->grab().toImage();
  }

  CKestravaMouseDevice* mouse_ = nullptr;
  QWidget* keyboardPage_ = nullptr;
  QWidget* mousePage_ = nullptr;
  CKeySetControlUI* keys_ = nullptr;
  CShootControlUI* recoil_ = nullptr;
};

TEST_F(DeferredPanelsTest, PanelsWaitForTheirTabOrALookUpAndShowWhatTheyWereTold) {
  StartBoth(QSize(1280, 800), false);
  window_->ShowEntry(Keyboard(), true);
  QTest::qWait(50);
  EXPECT_TRUE(DeferredContent::Waiting(keys_));
  EXPECT_TRUE(DeferredContent::Waiting(recoil_));
  EXPECT_TRUE(keys_->findChildren<QWidget*>().isEmpty());
  // A name no layout gives makes nothing.
  EXPECT_EQ(FindControl(window_.get(), QStringLiteral("no_such_control")), nullptr);
  EXPECT_TRUE(DeferredContent::Waiting(keys_));

  // Two macros made while the key panel waits: it is told of each.
  auto* macros = FindControlAs<CMacroControlUI>(keyboardPage_, QStringLiteral("MacroControlItem"));
  ASSERT_NE(macros, nullptr);
  Click(keyboardPage_, "macro_Op_tab");
  Click(keyboardPage_, "macro_btn_name_add");
  Click(keyboardPage_, "macro_btn_name_add");
  QCoreApplication::processEvents();
  ASSERT_EQ(macros->Names().size(), 2);
  EXPECT_TRUE(DeferredContent::Waiting(keys_));

  // The tab's first show makes the panel, in its place.
  Click(keyboardPage_, "key_Op_tab");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !DeferredContent::Waiting(keys_); }, 1000));
  const QList<QWidget*> content = keys_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  ASSERT_EQ(content.size(), 1);
  EXPECT_TRUE(content[0]->isVisible());
  EXPECT_EQ(content[0]->size(), keys_->contentsRect().size());
  auto* macroChoices = FindControlAs<QComboBox>(keys_, QStringLiteral("keyset_macro_combo"));
  ASSERT_NE(macroChoices, nullptr);
  ASSERT_EQ(macroChoices->count(), 2);
  EXPECT_EQ(macroChoices->itemText(0), macros->Names()[0]);
  EXPECT_EQ(macroChoices->itemText(1), macros->Names()[1]);
  EXPECT_EQ(macroChoices->currentIndex(), -1);
  // The keyboard's kind: its hidden categories stay hidden.
  auto* categories = FindControlAs<QComboBox>(keys_, QStringLiteral("keyset_function_combo"));
  ASSERT_NE(categories, nullptr);
  auto* rows = qobject_cast<QListView*>(categories->view());
  ASSERT_NE(rows, nullptr);
  for (int c = 0; c < kKeyCategoryCount; ++c) {
    const int item = keys_->CategoryItem(c);
    if (item < 0) continue;
    EXPECT_EQ(rows->isRowHidden(item), IsCategoryHiddenOnKeyboard(static_cast<KeyCategory>(c)))
        << c;
  }
  EXPECT_FALSE(FindControl(keys_, QStringLiteral("key_butt_keysave"))->isEnabled());

  // A look-up of one of its controls makes the recoil editor, showing the gun and the bullet its
  // editor picked when the mouse arrived.
  EXPECT_TRUE(DeferredContent::Waiting(recoil_));
  QWidget* x = FindControl(mousePage_, QStringLiteral("bullet_x_eidt"));
  ASSERT_NE(x, nullptr);
  EXPECT_FALSE(DeferredContent::Waiting(recoil_));
  EXPECT_EQ(recoil_->Editor().CurrentBullet(), 0);
  EXPECT_EQ(Text(FindControl(recoil_, QStringLiteral("bullet_select_index"))), QStringLiteral("1"));
  EXPECT_TRUE(IsSelected(FindControl(recoil_, QStringLiteral("shoot_gun_op_0"))));
  EXPECT_TRUE(IsSelected(FindControl(recoil_, QStringLiteral("bullet_op_0"))));
  EXPECT_FALSE(Text(x).isEmpty());
}

// On a large screen (the window scaled to 144 dpi) and on a usual one, each panel looks as it
// did when panels made their controls at once.
TEST_F(DeferredPanelsTest, MadePanelsLookAsPanelsMadeAtOnce) {
  for (const QSize screen : {QSize(2560, 1440), QSize(1280, 800)}) {
    SCOPED_TRACE(screen.width());
    DeferredContent::SetDeferring(false);
    StartBoth(screen, window_ != nullptr);
    const QImage keysAtOnce = KeysLook();
    const QImage recoilAtOnce = RecoilLook();

    DeferredContent::SetDeferring(true);
    StartBoth(screen, true);
    ASSERT_TRUE(DeferredContent::Waiting(keys_));
    ASSERT_TRUE(DeferredContent::Waiting(recoil_));
    EXPECT_TRUE(KeysLook() == keysAtOnce);
    EXPECT_TRUE(RecoilLook() == recoilAtOnce);
  }
}

// Hidden pages and tabs count towards the window's minimum size: with every kind of device and
// each page shown once, the window is as large, and as small at least, as when every panel was
// made at once.
TEST_F(DeferredPanelsTest, WindowSizeIsTheSameWhilePanelsWait) {
  for (const QSize screen : {QSize(1280, 800), QSize(2560, 1440)}) {
    SCOPED_TRACE(screen.width());
    QSize minimum[2];
    QSize size[2];
    for (const bool defer : {false, true}) {
      DeferredContent::SetDeferring(defer);
      CMainWnd::Options options = UsualOptions();
      options.screenSize = [screen] { return screen; };
      const bool first = window_ == nullptr;
      CMainWnd& w = first ? Start(std::move(options)) : Restart(std::move(options));
      if (first) {
        ASSERT_TRUE(PlugAllFourKinds(backend_, w, 5000));
      }
      ASSERT_TRUE(QTest::qWaitFor([&] { return w.Blocks().size() >= 4; }, 5000));
      QTest::qWait(200);
      for (const auto& block : w.Blocks()) {
        w.ShowEntry(block->device.get(), true);
        QTest::qWait(50);
      }
      minimum[defer] = w.minimumSizeHint();
      size[defer] = w.size();
    }
    EXPECT_EQ(minimum[1], minimum[0]);
    EXPECT_EQ(size[1], size[0]);
  }
}

}  // namespace
}  // namespace qv::ui
