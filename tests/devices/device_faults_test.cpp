// Faults in the middle of the keyboard's longer operations: the keyboard is pulled out, stops
// answering, answers with the wrong echo for a while, or its receiver loses the link. After each
// the device object is in a clear state (no transaction left busy, no thread stuck, the saved
// profile untouched) and the next plug works. These run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "devices/keyboard_device_fixture.h"

namespace qv {
namespace {

using std::chrono::milliseconds;
using test::KeyboardDeviceTest;

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class DeviceFaultTest : public KeyboardDeviceTest {
 protected:
  DeviceFaultTest() {
    // Short limits keep a silent device quick to give up on; the device answers well inside.
    device_->Link.WiredLimitMs = 200;
    device_->Link.ReceiverLimitMs = 200;
    keyboard_->SetReportDelay(std::chrono::microseconds(2000));
  }

  size_t RequestsOf(uint8_t command) {
    size_t n = 0;
    for (const auto& p : Firmware().Packets()) {
      n += p.direction == sim::PacketDirection::kRequest && p.packet.Command() == command;
    }
    return n;
  }

  // Runs `operation` while a second thread does `fault` once `count` requests of `command`
  // reached the keyboard; returns the operation's result.
  int FaultDuring(uint8_t command, size_t count, const std::function<int()>& operation,
                  const std::function<void()>& fault) {
    Firmware().ClearPackets();
    std::atomic<bool> done{false};
    std::thread injector([&] {
      while (!done && RequestsOf(command) < count) std::this_thread::sleep_for(milliseconds(1));
      if (!done) fault();
    });
    const auto start = SteadyClock::now();
    const int result = operation();
    done = true;
    injector.join();
    // Nothing waits out more than a few of its short limits.
    EXPECT_LT(SteadyClock::now() - start, std::chrono::seconds(5));
    return result;
  }

  // The keyboard comes back on its cable: a new attachment of the same firmware, the link
  // opened on it as the scan would.
  void PlugBack() {
    device_->Link.Wired.Close();
    Firmware().ClearFaults();
    keyboard_ =
        std::make_shared<sim::SimKeyboard>(keyboard_->SharedFirmware(), sim::kKeyboardProductId);
    keyboard_->SetReportDelay(std::chrono::microseconds(2000));
    backend_.Plug(keyboard_);
    ASSERT_TRUE(device_->Link.Wired.Open(PathOf(0xFF1C), true, true, true, false));
    device_->Link.Open = true;
  }

  // A clear state, and the next full use of the keyboard works.
  void ExpectRecovered() {
    EXPECT_FALSE(device_->Link.Busy);
    ASSERT_EQ(device_->ConnectionRead(), kResultSuccess);
    EXPECT_EQ(device_->GetConnectedKeyPositions(), sim::kFactoryKeyPositions);
    EXPECT_EQ(device_->UploadCurrentKeyAssignments(0), kResultSuccess);
    EXPECT_EQ(device_->WriteSettings(0, 0), kResultSuccess);
    EXPECT_FALSE(device_->Link.Busy);
  }
};

TEST_F(DeviceFaultTest, UnpluggedInTheMiddleOfEachOperation) {
  device_->SetProfileName("2024_01_02_03_04_05_006");
  device_->ReadAll();
  const std::string profile = device_->GetProfilePath();
  const std::string saved = FileBytes(profile);
  ASSERT_FALSE(saved.empty());

  const struct {
    const char* name;
    uint8_t command;
    size_t after;
    std::function<int()> run;
  } cases[] = {
      {"key map upload", kCmdWriteKeyMap, 2,
       [this] { return device_->UploadCurrentKeyAssignments(0); }},
      {"settings write", kCmdBeginUpdate, 1, [this] { return device_->WriteSettings(0, 0); }},
      {"connection read", kCmdReadKeyMap, 2, [this] { return device_->ConnectionRead(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int result =
        FaultDuring(c.command, c.after, c.run, [this] { backend_.Unplug(keyboard_); });
    EXPECT_NE(result, kResultSuccess);
    EXPECT_FALSE(device_->Link.Busy);
    EXPECT_EQ(FileBytes(profile), saved) << "a failed transfer changes nothing saved";
    ASSERT_NO_FATAL_FAILURE(PlugBack());
    ExpectRecovered();
  }
}

TEST_F(DeviceFaultTest, UnpluggedWhileColoursStream) {
  ASSERT_EQ(device_->ConnectionRead(), kResultSuccess);
  LightSettingsRecord s{};
  s[kLightMode] = 29;
  s[kLightBrightness] = 4;
  device_->SetLightSettings(s);
  device_->SetHostEffect(HostEffect::kSpectrum);
  device_->StartFrameThread();
  const auto deadline = SteadyClock::now() + std::chrono::seconds(10);
  while (Firmware().Stats().frames < 3 && SteadyClock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  ASSERT_GE(Firmware().Stats().frames, 3u);
  backend_.Unplug(keyboard_);
  std::this_thread::sleep_for(milliseconds(50));  // frames meet the pulled-out keyboard
  const auto stopping = SteadyClock::now();
  EXPECT_EQ(device_->StopFrameThread(), StopOutcome::kEnded);
  EXPECT_LT(SteadyClock::now() - stopping, milliseconds(1000));

  ASSERT_NO_FATAL_FAILURE(PlugBack());
  const auto before = Firmware().Stats().frames;
  device_->StartFrameThread();
  const auto again = SteadyClock::now() + std::chrono::seconds(10);
  while (Firmware().Stats().frames < before + 3 && SteadyClock::now() < again) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  EXPECT_GE(Firmware().Stats().frames, before + 3) << "frames flow again after the plug";
  EXPECT_EQ(device_->StopFrameThread(), StopOutcome::kEnded);
  ExpectRecovered();
}

TEST_F(DeviceFaultTest, SilentOrWrongAnswersForAWhile) {
  ASSERT_EQ(device_->ConnectionRead(), kResultSuccess);
  const struct {
    const char* name;
    std::function<void()> arrange;
  } cases[] = {
      {"stops answering", [this] { Firmware().DropAnswers(-1); }},
      {"wrong echoes", [this] { Firmware().WrongEcho(-1, 0x33); }},
      {"status 0xFE", [this] { Firmware().FailPacket(kCmdWriteKeyMap, 1, kStatusRejected); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const auto start = SteadyClock::now();
    EXPECT_NE(device_->UploadCurrentKeyAssignments(0), kResultSuccess);
    EXPECT_LT(SteadyClock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(device_->Link.Busy);
    Firmware().ClearFaults();
    // The keyboard answers properly again: answers left over from the fault are not taken for
    // the new requests' answers.
    ExpectRecovered();
  }
}

TEST_F(DeviceFaultTest, ReceiverLosesTheKeyboardDuringAnUpload) {
  ASSERT_EQ(device_->ConnectionRead(), kResultSuccess);
  auto receiver =
      std::make_shared<sim::SimKeyboard>(keyboard_->SharedFirmware(), sim::kReceiverProductId);
  receiver->SetReportDelay(std::chrono::microseconds(2000));
  backend_.Plug(receiver);
  ASSERT_TRUE(device_->Link.Receiver.Open(PathOf(0xFF1C, sim::kReceiverProductId), true, true, true,
                                          false));
  device_->Link.SetMode(kModeWireless);

  const int result = FaultDuring(
      kCmdWriteKeyMap, 3, [this] { return device_->UploadCurrentKeyAssignments(0); },
      [this] { Firmware().SetInReach(false); });
  EXPECT_EQ(result, kResultUnreachable);
  EXPECT_FALSE(device_->Link.Busy);

  Firmware().SetInReach(true);
  Firmware().ClearPackets();
  EXPECT_EQ(device_->UploadCurrentKeyAssignments(0), kResultSuccess);
  EXPECT_FALSE(device_->Link.Busy);
}

}  // namespace
}  // namespace qv
