// The capture loop with a scripted source and a sink that records what would be sent.
#include "platform/audio_record/capture_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qv {
namespace {

using namespace std::chrono_literals;

// Records what the capture session sends, from its worker thread, for the test thread to read.
// Every change is made under lock_ and followed by notify_all on changed_, so a test can block in
// WaitFor until a count is reached instead of guessing with sleeps.
class RecordingSink : public CaptureSink {
 public:
  void SendSamples(const std::array<int32_t, kSampleValueCount>&) override { Bump(samples_); }
  void SendColors(const std::array<int32_t, kColorValueCount>& values) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      lastColor_ = values;
    }
    Bump(colors_);
  }
  void ReportCapture(bool working, const std::string& reason) override {
    std::lock_guard<std::mutex> hold(lock_);
    reports_.emplace_back(working, reason);
    changed_.notify_all();
  }

  int Samples() {
    std::lock_guard<std::mutex> hold(lock_);
    return samples_;
  }
  int Colors() {
    std::lock_guard<std::mutex> hold(lock_);
    return colors_;
  }
  std::array<int32_t, kColorValueCount> LastColor() {
    std::lock_guard<std::mutex> hold(lock_);
    return lastColor_;
  }
  std::vector<std::pair<bool, std::string>> Reports() {
    std::lock_guard<std::mutex> hold(lock_);
    return reports_;
  }
  // The predicate form of wait_for checks done under the lock after each wake-up and returns
  // done's last value, so the result is false only if the condition still fails after the bound.
  // done may read only fields guarded by lock_.
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound = 2000ms) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, bound, done);
  }
  bool WaitForSamples(int atLeast) {
    return WaitFor([&] { return samples_ >= atLeast; });
  }
  bool WaitForReports(size_t atLeast) {
    return WaitFor([&] { return reports_.size() >= atLeast; });
  }

 private:
  void Bump(int& counter) {
    std::lock_guard<std::mutex> hold(lock_);
    ++counter;
    changed_.notify_all();
  }
  std::mutex lock_;
  std::condition_variable changed_;
  int samples_ = 0;
  int colors_ = 0;
  std::array<int32_t, kColorValueCount> lastColor_{};
  std::vector<std::pair<bool, std::string>> reports_;
};

// A tone that paces itself lightly, and can be told to fail to open or to read.
class ScriptedSource : public SoundSource {
 public:
  // Both counters belong to the fixture, and each forced failure uses up one count. For example,
  // failOpens_ = 5 makes the first five Open calls fail, and the sixth reaches the tone.
  explicit ScriptedSource(std::atomic<int>* failOpens, std::atomic<int>* failReads)
      : failOpens_(failOpens), failReads_(failReads) {}
  bool Open(std::string* error) override {
    if (failOpens_->load() > 0) {
      --*failOpens_;
      *error = "no sound server";
      return false;
    }
    return tone_.Open(error);
  }
  bool Read(std::span<float> frames, std::string* error) override {
    // Pacing each read at about 1 ms keeps the capture loop from spinning while staying far below
    // the tests' waits.
    std::this_thread::sleep_for(1ms);
    if (failReads_->load() > 0) {
      --*failReads_;
      *error = "stream broke";
      return false;
    }
    return tone_.Read(frames, error);
  }

 private:
  std::atomic<int>* failOpens_;
  std::atomic<int>* failReads_;
  ToneSource tone_{440, 1.0, false};
};

class CaptureSessionTest : public ::testing::Test {
 protected:
  // The factory counts each source it hands out in opens_, and the tests read that count as the
  // number of open attempts. The retry period is passed through to the session.
  void StartRun(std::chrono::milliseconds retry = 10ms) {
    session_ = std::make_unique<CaptureSession>(
        [this] {
          ++opens_;
          return std::make_unique<ScriptedSource>(&failOpens_, &failReads_);
        },
        sink_, retry);
    ASSERT_TRUE(worker_.Start([this](const StopEvent& stop) { session_->Run(stop); }));
  }
  // Stopping the worker here ends Run before session_ and sink_ are destroyed, since Run uses
  // both.
  void TearDown() override { worker_.Stop(2000ms); }

  RecordingSink sink_;
  std::atomic<int> failOpens_{0};
  std::atomic<int> failReads_{0};
  std::atomic<int> opens_{0};
  std::unique_ptr<CaptureSession> session_;
  WorkerThread worker_;
};

TEST_F(CaptureSessionTest, StartCommandsSendDataStopHaltsItAndQuitEndsTheLoop) {
  StartRun();
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(opens_, 0);  // idle until told to capture
  EXPECT_EQ(sink_.Samples(), 0);

  ASSERT_TRUE(session_->Command(kRecordIdentity, 1234));
  ASSERT_TRUE(session_->Command(kRecordStartCapture, 0));
  ASSERT_TRUE(session_->Command(kRecordStartSending, 0));
  ASSERT_TRUE(sink_.WaitForSamples(5));
  EXPECT_GE(sink_.Colors(), 4);
  EXPECT_TRUE(sink_.Reports().empty());  // nothing to report while all works

  // Capture goes on after StopSending, so only the count of sent samples must freeze. The 20 ms
  // pause lets a message already in flight land before the baseline is taken.
  session_->Command(kRecordStopSending, 0);
  std::this_thread::sleep_for(20ms);
  const int stopped = sink_.Samples();
  std::this_thread::sleep_for(40ms);
  EXPECT_EQ(sink_.Samples(), stopped);

  session_->Command(kRecordQuit, 0);
  EXPECT_TRUE(session_->QuitRequested());
  // Quit should end Run by itself, without the worker being stopped, so the test polls for up to 2
  // s.
  const auto until = std::chrono::steady_clock::now() + 2s;
  while (worker_.Running() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_FALSE(worker_.Running());
}

TEST_F(CaptureSessionTest, SlidersAndStyleShapeTheColour) {
  StartRun();
  const uint8_t style[12] = {9, 0, 0, 0, 9, 0, 0, 0, 9, 0, 0, 0};
  ASSERT_TRUE(session_->SetStyle(style, sizeof style));
  EXPECT_FALSE(session_->SetStyle(style, 8));
  // A green gain of 0 zeroes green. A blue gain of 51 scales blue by 51/255, a fifth, so a red of
  // 255 gives a blue of about 51, checked within 1 by the expectation on color[2].
  session_->Command(kRecordGreenGain, 0);
  session_->Command(kRecordBlueGain, 51);
  session_->Command(kRecordStartCapture, 0);
  session_->Command(kRecordStartSending, 0);
  ASSERT_TRUE(sink_.WaitForSamples(3));
  const auto color = sink_.LastColor();
  EXPECT_GT(color[0], 200);  // a full-scale tone is loud
  EXPECT_EQ(color[1], 0);
  EXPECT_NEAR(color[2], color[0] / 5, 1);
  EXPECT_FALSE(session_->Command(9, 0));
}

TEST_F(CaptureSessionTest, FailureIsReportedOnceAndRecoveryOnce) {
  // Six attempts (five failures, then success) should produce only two reports: one for the first
  // failure and one for the recovery, none for the quiet retries.
  failOpens_ = 5;
  StartRun(5ms);
  session_->Command(kRecordStartCapture, 0);
  session_->Command(kRecordStartSending, 0);
  ASSERT_TRUE(sink_.WaitForSamples(1));
  EXPECT_GE(opens_, 6);  // retried quietly
  auto reports = sink_.Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], std::make_pair(false, std::string("no sound server")));
  EXPECT_TRUE(reports[1].first);

  // A stream that breaks while read is the same story.
  failReads_ = 3;
  // One broken read gives a "stream broke" report. The reopen then fails twice without a report
  // and finally succeeds, giving the fourth report, a recovery.
  failOpens_ = 2;
  ASSERT_TRUE(sink_.WaitForReports(4));
  const int before = sink_.Samples();
  ASSERT_TRUE(sink_.WaitForSamples(before + 2));
  reports = sink_.Reports();
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[2], std::make_pair(false, std::string("stream broke")));
  EXPECT_TRUE(reports[3].first);
}

TEST_F(CaptureSessionTest, RetryWaitsItsPeriodAndStopCaptureClosesTheSource) {
  // With 1000 forced failures, every attempt in this test fails.
  failOpens_ = 1000;
  StartRun(200ms);
  session_->Command(kRecordStartCapture, 0);
  ASSERT_TRUE(sink_.WaitForReports(1));
  // At 100 ms the 200 ms retry period has not yet passed, so only the first attempt may have
  // happened.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(opens_, 1);  // the next try waits for its period
  session_->Command(kRecordStopCapture, 0);
  // 250 ms is longer than the retry period, yet StopCapture leaves no further attempt and no new
  // report.
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ(opens_, 1);  // not capturing: no tries at all
  EXPECT_EQ(sink_.Reports().size(), 1u);
}

}  // namespace
}  // namespace qv
