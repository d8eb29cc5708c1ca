// The simulated mode's command input: lines however the reads cut them, and "quit".
#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QTest>

#include "app/sim_control.h"

namespace qv::ui {
namespace {

struct FeedCase {
  const char* name;
  QByteArray input;
  int chunk;  // bytes per read; 0: all at once
  int expected;
};

QByteArray Lines(const char* line, int count) {
  QByteArray out;
  for (int i = 0; i < count; ++i) out.append(line).append('\n');
  return out;
}

class SimFeedTest : public ::testing::TestWithParam<FeedCase> {};

TEST_P(SimFeedTest, EveryCompleteLineRunsOnceAndWhole) {
  const FeedCase& c = GetParam();
  SimulatorControl simulator(false, false);
  int run = 0;
  const int chunk = c.chunk > 0 ? c.chunk : static_cast<int>(c.input.size());
  for (qsizetype at = 0; at < c.input.size(); at += chunk) {
    run += simulator.Feed(c.input.mid(at, chunk));
  }
  run += simulator.Feed(QByteArray(), true);
  EXPECT_EQ(run, c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Reads, SimFeedTest,
    ::testing::Values(
        // A flood cut at the old 255-byte read: "tap 3" + "0" would tap the wrong key.
        FeedCase{"3000 taps in 255-byte reads", Lines("tap 30", 3000), 255, 3000},
        FeedCase{"one byte a read", QByteArray("press 7\nrelease 7\n"), 1, 2},
        FeedCase{"carriage returns and blank lines", QByteArray("tap 1\r\n\r\n\ntap 2\r\n"), 0, 2},
        FeedCase{"a last line without its end", QByteArray("tap 1\ntap 2"), 4, 2},
        FeedCase{"unknown and damaged lines", QByteArray("tap\nfly 3\ntap 300\ntap 5\n"), 0, 1}),
    [](const ::testing::TestParamInfo<FeedCase>& p) { return std::to_string(p.index); });

TEST(SimQuitTest, QuitRunsTheHandlerOnceAfterTheInputAndIsUnknownWithoutOne) {
  SimulatorControl simulator(false, false);
  EXPECT_FALSE(simulator.Execute(QStringLiteral("quit")));
  int quits = 0;
  simulator.SetQuitHandler([&quits] { ++quits; });
  EXPECT_EQ(simulator.Feed(QByteArray("quit\nquit\n")), 1);  // the second has no handler left
  EXPECT_EQ(quits, 0);                                       // not inside the input's handling
  QTest::qWait(20);
  EXPECT_EQ(quits, 1);
}

TEST(SimQuitTest, QuitArrivesThroughAPipeSplitAcrossWrites) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  SimulatorControl simulator(false, false);
  bool quit = false;
  simulator.SetQuitHandler([&quit] { quit = true; });
  simulator.ListenOn(fds[0]);
  ASSERT_EQ(::write(fds[1], "tap 30\nqu", 9), 9);
  QTest::qWait(30);
  EXPECT_FALSE(quit);
  ASSERT_EQ(::write(fds[1], "it", 2), 2);
  ::close(fds[1]);  // the end of input ends the last line
  EXPECT_TRUE(QTest::qWaitFor([&quit] { return quit; }, 5000));
  ::close(fds[0]);
}

}  // namespace
}  // namespace qv::ui
