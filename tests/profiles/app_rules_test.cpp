// Profiles that follow the running application: which profile the rules choose, and when the
// switch is due (time stepped by hand).
#include "profiles/app_rules.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Rules are match and profile pairs, with "profile1" as the default. Since "/usr/games/doom"
// already matches a bare "doom" (folders are ignored), the last rule can never be chosen.
const AppRules kRules{{{"steam", "launcher"},
                       {"/usr/games/doom", "shooter"},
                       {"Firefox", "browsing"},
                       {"doom", "never-reached"}},
                      "profile1"};

// FocusedApp holds the executable first and the window class second, as the firefox-bin case
// shows.
struct MatchCase {
  const char* name;
  FocusedApp app;
  const char* profile;
};

class ChooseProfileTest : public ::testing::TestWithParam<MatchCase> {};

// Rules are tried in order. A rule matches when its name, folders stripped, equals the executable
// or the window class as a whole, ignoring letter case. If no rule matches, the default is
// returned.
TEST_P(ChooseProfileTest, FirstMatchingRuleOrTheDefault) {
  EXPECT_EQ(ChooseProfile(kRules, GetParam().app), GetParam().profile) << GetParam().name;
}

// Test names use the index because the case names contain spaces, which GoogleTest does not accept
// in test names.
INSTANTIATE_TEST_SUITE_P(
    Rules, ChooseProfileTest,
    ::testing::Values(MatchCase{"executable", {"steam", ""}, "launcher"},
                      MatchCase{"executable in other letter case", {"STEAM", ""}, "launcher"},
                      MatchCase{"window class", {"firefox-bin", "firefox"}, "browsing"},
                      MatchCase{"folders ignored on both sides", {"/opt/doom", ""}, "shooter"},
                      MatchCase{"first rule wins", {"doom", ""}, "shooter"},
                      MatchCase{"no match: the default", {"bash", "XTerm"}, "profile1"},
                      MatchCase{"nothing focused: the default", {"", ""}, "profile1"},
                      MatchCase{
                          "a part of a name is no match", {"steamwebhelper", ""}, "profile1"}),
    [](const ::testing::TestParamInfo<MatchCase>& p) { return std::to_string(p.index); });

// An empty default means no match gives an empty profile, not some fallback.
TEST(AppRulesTest, WithoutADefaultNoMatchChoosesNothing) {
  AppRules rules = kRules;
  rules.defaultProfile.clear();
  EXPECT_EQ(ChooseProfile(rules, {"bash", ""}), "");
}

// Rule order wins over process order: firefox runs before doom, but the /usr/games/doom rule comes
// before the Firefox rule, so the result is "shooter".
TEST(AppRulesTest, RunningProcessesChooseByTheFirstRuleThatRuns) {
  EXPECT_EQ(ChooseProfileByProcesses(kRules, {"bash", "firefox", "doom"}), "shooter");
  EXPECT_EQ(ChooseProfileByProcesses(kRules, {"bash"}), "profile1");
}

// A rule whose profile is not a string, or whose match is empty, is dropped. That leaves Firefox
// and doom, two rules. A non-string default reads as empty, and a document that is not an object
// gives empty rules.
TEST(AppRulesTest, JsonRoundTripAndDamagedEntriesLeftOut) {
  EXPECT_EQ(AppRulesFromJson(AppRulesToJson(kRules)), kRules);
  Json::Value damaged = AppRulesToJson(kRules);
  damaged["rules"][0]["profile"] = 3;
  damaged["rules"][1]["match"] = "";
  damaged["default"] = Json::Value(Json::arrayValue);
  const AppRules read = AppRulesFromJson(damaged);
  ASSERT_EQ(read.rules.size(), 2u);
  EXPECT_EQ(read.rules[0].match, "Firefox");
  EXPECT_EQ(read.defaultProfile, "");
  EXPECT_EQ(AppRulesFromJson(Json::Value("nonsense")), AppRules{});
}

// The follower is given explicit time points. At turns millisecond offsets from a fixed start into
// those points, so no test sleeps.
class ProfileFollowerTest : public ::testing::Test {
 protected:
  using ms = std::chrono::milliseconds;
  ProfileFollower::Clock::time_point At(int milliseconds) const {
    return start_ + ms(milliseconds);
  }

  ProfileFollower follower_;
  ProfileFollower::Clock::time_point start_{};
};

// Each Want restarts the settle pause. Due returns the wanted profile once, at the first check at
// or after the pause ends, and empty before and after that.
TEST_F(ProfileFollowerTest, QuickFocusChangesMakeOneSwitchAfterThePause) {
  const int pause = static_cast<int>(ProfileFollower::kSettle.count());
  follower_.Want("shooter", At(0));
  EXPECT_EQ(follower_.Due(At(pause - 50), false), "");
  follower_.Want("browsing", At(pause));  // the pause starts again
  EXPECT_EQ(follower_.Due(At(2 * pause - 1), false), "");
  EXPECT_EQ(follower_.Due(At(2 * pause), false), "browsing");
  EXPECT_EQ(follower_.Due(At(2 * pause + 100), false), "");  // once
  // Back and forth within the pause ends where it began: no switch at all.
  follower_.Want("shooter", At(1000));
  follower_.Want("browsing", At(1000 + pause / 2));
  // "browsing" is already the current profile, so there is nothing to switch to.
  EXPECT_EQ(follower_.Due(At(2000), false), "");
}

// While Due's second argument is true, the switch is held however long it is overdue. The first
// check with false returns it at once.
TEST_F(ProfileFollowerTest, ADownloadDelaysTheSwitchUntilItEnds) {
  follower_.Want("shooter", At(0));
  EXPECT_EQ(follower_.Due(At(500), true), "");
  EXPECT_EQ(follower_.Due(At(5000), true), "");
  EXPECT_EQ(follower_.Due(At(5100), false), "shooter");
}

// The test expects Selected to make a profile chosen elsewhere current and to drop any pending
// switch, so Due stays empty until a new Want.
TEST_F(ProfileFollowerTest, AChoiceMadeElsewhereHoldsUntilTheFocusChanges) {
  const int pause = static_cast<int>(ProfileFollower::kSettle.count());
  follower_.Want("shooter", At(0));
  EXPECT_EQ(follower_.Due(At(pause), false), "shooter");
  follower_.Selected("profile1");  // the user picked another profile while the game has focus
  EXPECT_EQ(follower_.Due(At(1000), false), "");
  follower_.Want("browsing", At(2000));
  EXPECT_EQ(follower_.Due(At(2000 + pause), false), "browsing");
  EXPECT_EQ(follower_.Current(), "browsing");
}

}  // namespace
}  // namespace qv
