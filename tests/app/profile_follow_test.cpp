// Profiles that follow the focused application, on the window with the simulated keyboard: the
// rules stored, the switch through the select flow once the pause has passed (time stepped by
// hand), none while a download runs, and no polling without rules.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>

#include "app/aux_windows.h"
#include "app/profile_follow.h"
#include "profiles/ui/device_profile.h"
#include "sim_keyboard_fixture.h"
#include "ui/control_ops.h"
#include "ui/language.h"

namespace qv::ui {
namespace {

using std::chrono::milliseconds;

class ProfileFollowTest : public SimKeyboardFixture {
 protected:
  void SetUp() override {
    SimKeyboardFixture::SetUp();
    ASSERT_TRUE(StartWithKeyboard());
    panel_ = FindControlAs<CDeviceProfileUI>(page_, QStringLiteral("DeviceProfileItem"));
    ASSERT_NE(panel_, nullptr);
    ASSERT_EQ(panel_->NewProfile(), ProfileResult::kDone);  // "profile2", not selected
  }

  std::unique_ptr<ProfileFollow> MakeFollow() {
    ProfileFollow::Host host = ProfileFollow::HostFor(*window_);
    host.focused = [this] { return FocusedWindow{focused_, ""}; };
    host.knowsFocus = [] { return true; };
    host.downloading = [this] { return downloading_; };
    return std::make_unique<ProfileFollow>(std::move(host));
  }
  std::chrono::steady_clock::time_point At(int ms) const { return start_ + milliseconds(ms); }
  std::string ProfileInUse() {
    return panel_->Model().Entries()[static_cast<size_t>(panel_->Model().SelectedIndex())].name;
  }

  CDeviceProfileUI* panel_ = nullptr;
  std::string focused_ = "bash";
  bool downloading_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

TEST_F(ProfileFollowTest, TheFocusedGameSwitchesAfterThePauseAndTheDefaultComesBack) {
  std::unique_ptr<ProfileFollow> follow = MakeFollow();
  EXPECT_FALSE(follow->Polling());  // no rules: nothing is asked of the desktop
  ASSERT_TRUE(follow->SetRules(Keyboard(), AppRules{{{"doom", "profile2"}}, "profile1"}));
  EXPECT_TRUE(follow->Polling());

  focused_ = "doom";
  const int pause = static_cast<int>(ProfileFollower::kSettle.count());
  follow->Step(At(0));
  follow->Step(At(pause - 50));
  EXPECT_EQ(ProfileInUse(), "profile1");
  follow->Step(At(pause));
  EXPECT_EQ(ProfileInUse(), "profile2");
  EXPECT_EQ(Keyboard()->GetProfileName(), panel_->Model().Entries()[1].id);  // the device has it

  // Back to the desktop while a download runs: the switch waits for its end.
  focused_ = "bash";
  downloading_ = true;
  follow->Step(At(1000));
  follow->Step(At(3000));
  EXPECT_EQ(ProfileInUse(), "profile2");
  downloading_ = false;
  follow->Step(At(3100));
  EXPECT_EQ(ProfileInUse(), "profile1");
  EXPECT_EQ(Keyboard()->GetProfileName(), panel_->Model().Entries()[0].id);
}

TEST_F(ProfileFollowTest, RulesAreKeptInTheDataFolderAndClearingStopsThePolling) {
  const AppRules rules{{{"steam", "profile2"}, {"Firefox", "profile1"}}, ""};
  ASSERT_TRUE(MakeFollow()->SetRules(Keyboard(), rules));
  std::unique_ptr<ProfileFollow> again = MakeFollow();
  EXPECT_EQ(again->RulesOf(Keyboard()), rules);
  again->DeviceConnected(Keyboard());
  EXPECT_TRUE(again->Polling());
  ASSERT_TRUE(again->SetRules(Keyboard(), AppRules{}));
  EXPECT_FALSE(again->Polling());
}

// Where the desktop does not tell the focus, a game left running decides nothing until the user
// turns the running programs on in the applications page, which says why; the choice is kept
// for the next start.
TEST_F(ProfileFollowTest, WithoutFocusTheRunningProgramsDecideOnlyOnceTurnedOn) {
  ProfileFollow::Host host = ProfileFollow::HostFor(*window_);
  host.focused = [] { return FocusedWindow{}; };
  host.knowsFocus = [] { return false; };
  host.running = [] { return std::vector<std::string>{"bash", "doom"}; };
  host.downloading = [] { return false; };  // the settings window's update check aside
  auto follow = std::make_unique<ProfileFollow>(host);
  ASSERT_TRUE(follow->SetRules(Keyboard(), AppRules{{{"doom", "profile2"}}, "profile1"}));
  const auto now = std::chrono::steady_clock::now();
  follow->Step(now);
  follow->Step(now + milliseconds(1000));
  EXPECT_EQ(ProfileInUse(), "profile1");

  window_->SetFollow(follow.get());
  window_->OpenSettings(false);
  auto* settings = qobject_cast<CSetWnd*>(window_->SettingsWindow());
  ASSERT_NE(settings, nullptr);
  FindControlAs<QAbstractButton>(settings, QStringLiteral("apps_edit_btn"))->click();
  QWidget* note = settings->FindControl(QStringLiteral("apps_focus_text"));
  ASSERT_NE(note, nullptr);
  EXPECT_FALSE(note->isHidden());
  EXPECT_EQ(Text(note), CResourceManager::Text(QStringLiteral("apps_focus_none_text")));
  auto* box = FindControlAs<QCheckBox>(settings, QStringLiteral("apps_running_check"));
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->isHidden());
  EXPECT_FALSE(box->isChecked());
  box->click();
  EXPECT_TRUE(box->isChecked());
  const auto turnedOn = std::chrono::steady_clock::now();  // the page's look ran then
  follow->Step(turnedOn + milliseconds(1000));
  follow->Step(turnedOn + milliseconds(2000));
  EXPECT_EQ(ProfileInUse(), "profile2");
  EXPECT_EQ(Keyboard()->GetProfileName(), panel_->Model().Entries()[1].id);

  // The next start reads it back; turning it off again is kept as well.
  EXPECT_TRUE(ProfileFollow::FollowRunningStored());
  box->click();
  EXPECT_FALSE(ProfileFollow::FollowRunningStored());
  window_->SetFollow(nullptr);
}

}  // namespace
}  // namespace qv::ui
