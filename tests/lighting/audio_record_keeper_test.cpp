// The watcher that keeps the capture program running, with a pretend program and short
// periods.
#include "lighting/audio_record_keeper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/trace.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Stands in for the capture program: isRunning reports running_, start counts calls and, when
// allowed, sets running_ from its own thread after appearAfter_, and the trace sink collects every
// line written.
class AudioRecordKeeperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hooks_.isRunning = [this] { return running_.load(); };
    hooks_.start = [this] {
      ++starts_;
      if (!startWorks_) return false;
      // The program shows up on the bus a little later (or, when told, much later).
      std::lock_guard<std::mutex> hold(startLock_);
      // The threads are kept under startLock_ because the start hook runs on the worker thread
      // while TearDown later joins them.
      appearing_.emplace_back([this] {
        std::this_thread::sleep_for(appearAfter_);
        running_ = true;
      });
      return true;
    };
    hooks_.sendStartCommands = [this] {
      ++told_;
      return true;
    };
    hooks_.startFailed = [this] { ++failures_; };
    SetTraceSink([this](std::string_view line) {
      std::lock_guard<std::mutex> hold(traceLock_);
      traces_.emplace_back(line);
    });
  }
  // The worker stops first so no start hook can add a thread during the joins, and the sink is
  // cleared last because it captures this fixture.
  void TearDown() override {
    worker_.Stop(1000ms);
    for (std::thread& t : appearing_) t.join();
    SetTraceSink(nullptr);
  }
  void Run() {
    ASSERT_TRUE(worker_.Start(
        [this](const StopEvent& stop) { RunAudioRecordKeeper(stop, hooks_, timing_); }));
  }
  // Polls every 2 ms and returns false once the bound passes, so a stuck keeper fails the test
  // instead of hanging it.
  static bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 2s) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }

  AudioRecordHooks hooks_;
  // The first period spaces the keeper's checks and the second is the shorter look after a start,
  // which the slow-start test relies on.
  AudioRecordTiming timing_{20ms, 10ms};
  std::atomic<bool> running_{false};
  std::atomic<bool> startWorks_{true};
  std::chrono::milliseconds appearAfter_{2ms};
  std::atomic<int> starts_{0};
  std::atomic<int> told_{0};
  std::atomic<int> failures_{0};
  std::mutex startLock_;
  std::vector<std::thread> appearing_;  // startLock_; joined after the worker stopped
  WorkerThread worker_;
  std::mutex traceLock_;
  std::vector<std::string> traces_;
};

TEST_F(AudioRecordKeeperTest, StartsTheProgramTellsItOnceAndRestartsItWhenItEnds) {
  Run();
  ASSERT_TRUE(WaitUntil([&] { return told_ == 1; }));
  EXPECT_EQ(starts_, 1);
  // Four check periods pass with the program running, and neither a new start nor a second set of
  // start commands may happen.
  std::this_thread::sleep_for(80ms);
  EXPECT_EQ(starts_, 1);  // running: left alone
  EXPECT_EQ(told_, 1);

  running_ = false;  // the program ended
  ASSERT_TRUE(WaitUntil([&] { return told_ == 2; }));
  EXPECT_EQ(starts_, 2);

  EXPECT_EQ(worker_.Stop(1000ms), StopOutcome::kEnded);
  std::lock_guard<std::mutex> hold(traceLock_);
  EXPECT_EQ(std::count(traces_.begin(), traces_.end(), "AudioDaemonThreadPrc stop"), 1);
}

TEST_F(AudioRecordKeeperTest, ASlowStartIsToldWhenItAppears) {
  timing_ = {200ms, 10ms};
  appearAfter_ = 60ms;  // past the look 10 ms after starting, before the next check
  Run();
  ASSERT_TRUE(WaitUntil([&] { return told_ == 1; }));
  EXPECT_EQ(starts_, 1);
}

// A failure is reported once when a run of failed starts begins; a successful start ends the run,
// so the next failure is reported again.
TEST_F(AudioRecordKeeperTest, FailedStartsAreReportedOncePerRun) {
  startWorks_ = false;
  Run();
  ASSERT_TRUE(WaitUntil([&] { return starts_ >= 4; }));
  EXPECT_EQ(failures_, 1);
  EXPECT_EQ(told_, 0);

  startWorks_ = true;  // it works again, then fails again: a new run of failures
  ASSERT_TRUE(WaitUntil([&] { return told_ == 1; }));
  startWorks_ = false;
  running_ = false;
  ASSERT_TRUE(WaitUntil([&] { return failures_ == 2; }));
  const int starts = starts_;
  // Three more failed starts after the second report must not add a third.
  ASSERT_TRUE(WaitUntil([&] { return starts_ >= starts + 3; }));
  EXPECT_EQ(failures_, 2);
}

TEST_F(AudioRecordKeeperTest, StopEndsTheWaitAtOnce) {
  // With both periods at ten seconds, Stop must wake the keeper from its wait, and no start is
  // tried before the first period ends.
  timing_ = {10s, 10s};
  Run();
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(worker_.Stop(1000ms), StopOutcome::kEnded);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 500ms);
  EXPECT_EQ(starts_, 0);
}

}  // namespace
}  // namespace qv
