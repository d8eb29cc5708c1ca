/*
 * Drives CommandLink against a simulated keyboard that ProtocolFixture reaches either through its
 * cable port or through its wireless receiver, both backed by the same firmware_ state. Each test
 * connects a link to one port, runs commands and then checks what the firmware recorded: each
 * request's chunk length, offset and checksum, golden request bytes and trace lines, and the
 * firmware's tables afterwards. The chunk plans show up to 56 data bytes a request on the cable
 * and up to 24 through the receiver, unless a command fixes its own size. Failure tests check the
 * result code, how many requests went out, how long the wait took and that Busy is false again
 * afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <numeric>
#include <thread>

#include "transport/notification_code.h"
#include "transport/protocol_fixture.h"

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testing_support::ProtocolFixture;

// Three bytes per key position; the 258-byte image goes out as 4 × 56 + 34 on the cable and as 10
// × 24 + 18 through the receiver.
constexpr unsigned kKeyMapBytes = sim::kFactoryKeyPositions * 3;  // 258

// Byte i is seed + 7i, wrapping at 256 (seed 3: 3, 10, 17, ...), so neighbouring bytes differ and
// a chunk stored at the wrong offset shows.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

class CommandProtocolTest : public ProtocolFixture {
 protected:
  // Used by the tests that need a single link; tests with several cases make a fresh link per case
  // instead.
  CommandLink link_{&backend_};
};

// Chunk lengths and offsets of every request of one command, checked against a plan.
void ExpectChunks(const std::vector<CommandPacket>& requests, uint16_t base,
                  const std::vector<uint8_t>& lengths) {
  ASSERT_EQ(requests.size(), lengths.size());
  uint16_t offset = base;
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].Length(), lengths[i]) << "chunk " << i;
    EXPECT_EQ(requests[i].Offset(), offset) << "chunk " << i;
    EXPECT_TRUE(ChecksumMatches(requests[i]));
    offset = static_cast<uint16_t>(offset + lengths[i]);
  }
}

TEST_F(CommandProtocolTest, DeviceInfoIsOneChunkOnTheCableAndTwoThroughTheReceiver) {
  const auto expected = firmware_->Tables().deviceInfo;
  struct Case {
    std::shared_ptr<sim::SimKeyboard> port;
    std::vector<uint8_t> lengths;
    const char* golden;  // the last chunk's request
  };
  // The 34-byte record is one request on the cable and 24 + 10 through the receiver; only the last
  // chunk is compared with golden bytes.
  for (const Case& c : {Case{cable_, {34}, "read_device_info_cable_request"},
                        Case{receiver_, {24, 10}, "read_device_info_receiver_chunk2_request"}}) {
    SCOPED_TRACE(c.golden);
    // Cleared per case so that Requests sees only this case's chunks.
    firmware_->ClearPackets();
    CommandLink link(&backend_);
    Connect(link, c.port);
    std::array<uint8_t, kDeviceInfoSize> info{};
    EXPECT_EQ(link.ReadDeviceInfo(info.data()), kResultSuccess);
    EXPECT_EQ(info, expected);
    // Byte 5 of the device info holds the number of key positions.
    EXPECT_EQ(info[5], sim::kFactoryKeyPositions);
    auto requests = Requests(kCmdReadDeviceInfo);
    ExpectChunks(requests, 0, c.lengths);
    EXPECT_EQ(requests.back(), GoldenPacket(c.golden));
  }
}

TEST_F(CommandProtocolTest, RequestsMatchGoldenPacketsAndAreTracedInTwoLines) {
  Connect(link_, cable_);
  EXPECT_EQ(link_.BeginUpdate(), kResultSuccess);
  const uint8_t colours[3] = {0xFF, 0x80, 0x01};
  EXPECT_EQ(link_.WriteColorBank(2, colours, sizeof colours), kResultSuccess);
  // A 26-byte settings record at offset 25, named slot 1 by its golden packet.
  uint8_t record[26];
  EXPECT_EQ(link_.ReadSettings(25, record, sizeof record), kResultSuccess);

  auto requests = Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0], GoldenPacket("begin_update_request"));
  EXPECT_EQ(requests[1], GoldenPacket("write_color_bank2_request"));
  EXPECT_EQ(requests[2], GoldenPacket("read_settings_slot1_request"));

  // The first transaction's traces: the request, then the answer, each as two lines.
  auto traces = Traces();
  ASSERT_GE(traces.size(), 6u);
  // traces[0] and traces[3] are fixed marker lines, each set ahead of its packet's two formatted
  // lines.
  EXPECT_EQ(traces[0], "命令");
  auto golden = GoldenLines("begin_update_request");
  ASSERT_EQ(golden.size(), 2u);
  EXPECT_EQ(traces[1], golden[0]);
  EXPECT_EQ(traces[2], golden[1]);
  EXPECT_EQ(traces[3], "返回");
  auto answers = firmware_->Packets();
  ASSERT_GE(answers.size(), 2u);
  auto answer = FormatPacketLines(answers[1].packet.data());
  EXPECT_EQ(traces[4], answer[0]);
  EXPECT_EQ(traces[5], answer[1]);
}

TEST_F(CommandProtocolTest, CommandsCarryTheirParametersAndChunks) {
  struct Case {
    const char* name;
    bool wireless;
    std::function<TransactionResult(CommandLink&)> run;
    uint8_t command;
    uint16_t base;
    std::vector<uint8_t> lengths;
    TransactionResult result;
  };
  // Static so that the captureless lambdas in the cases can use them.
  static uint8_t buffer[512];
  static const std::vector<uint8_t> data = Pattern(100, 3);
  // The plans: the key map is 4 × 56 + 34 = 258; the LED table is 56 + 30 = 86 on the cable and 3
  // × 24 + 14 = 86 through the receiver; the 100 macro bytes go as 4 × 24 + 4; colour bank 3
  // starts at offset 0x600 and its 48 bytes go as 24 + 24; the 26 settings bytes start at 25;
  // power status is one 6-byte request and host lighting one with no data. The recoil write stops
  // after its first chunk, whose status fails the command.
  const Case cases[] = {
      {"key map",
       false,
       [](CommandLink& l) { return l.ReadKeyMap(buffer); },
       kCmdReadKeyMap,
       0,
       {56, 56, 56, 56, 34},
       kResultSuccess},
      {"led table",
       false,
       [](CommandLink& l) { return l.ReadLedTable(buffer); },
       kCmdReadLedTable,
       0,
       {56, 30},
       kResultSuccess},
      {"led table, receiver",
       true,
       [](CommandLink& l) { return l.ReadLedTable(buffer); },
       kCmdReadLedTable,
       0,
       {24, 24, 24, 14},
       kResultSuccess},
      {"macros, receiver",
       true,
       [](CommandLink& l) { return l.WriteMacros(data.data(), 100); },
       kCmdWriteMacros,
       0,
       {24, 24, 24, 24, 4},
       kResultSuccess},
      {"colour bank 3, receiver",
       true,
       [](CommandLink& l) { return l.ReadColorBank(3, buffer, 48); },
       kCmdReadColorBank,
       0x600,
       {24, 24},
       kResultSuccess},
      {"settings slot 1, receiver",
       true,
       [](CommandLink& l) { return l.WriteSettings(25, data.data(), 26); },
       kCmdWriteSettings,
       25,
       {24, 2},
       kResultSuccess},
      {"power status",
       false,
       [](CommandLink& l) { return l.ReadStatus(0, buffer, 6); },
       kCmdReadStatus,
       0,
       {6},
       kResultSuccess},
      {"host lighting",
       false,
       [](CommandLink& l) { return l.HostLighting(); },
       kCmdHostLighting,
       0,
       {0},
       kResultSuccess},
      // 56 bytes a chunk whatever the mode; the keyboard refuses the mouse's command.
      {"recoil data, receiver",
       true,
       [](CommandLink& l) { return l.WriteRecoilData(data.data(), 100); },
       kCmdWriteRecoilData,
       0,
       {56},
       kResultStatusFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    firmware_->ClearPackets();
    CommandLink link(&backend_);
    Connect(link, c.wireless ? receiver_ : cable_);
    ASSERT_TRUE(link.SetDataSize(kKeyMapBytes));
    EXPECT_EQ(c.run(link), c.result);
    ExpectChunks(Requests(c.command), c.base, c.lengths);
    EXPECT_FALSE(link.Busy);
  }
  // The firmware's tables outlive the per-case links, so the writes of all cases are checked
  // together here; settings bytes 25 to 50 hold the first 26 pattern bytes.
  auto t = firmware_->Tables();
  EXPECT_TRUE(t.hostLighting);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), t.macros.begin()));
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 26, t.settings.begin() + 25));
}

TEST_F(CommandProtocolTest, KeyMapWrittenThroughTheReceiverIsReadBackOnTheCable) {
  const auto image = Pattern(kKeyMapBytes, 0x40);
  Connect(link_, receiver_);
  ASSERT_TRUE(link_.SetDataSize(kKeyMapBytes));
  EXPECT_EQ(link_.BeginUpdate(), kResultSuccess);
  EXPECT_EQ(link_.WriteKeyMap(0, image.data()), kResultSuccess);
  EXPECT_EQ(link_.EndUpdate(), kResultSuccess);
  EXPECT_EQ(Requests(kCmdWriteKeyMap).size(), 11u);  // 10 × 24 + 18

  // The keyboard leaves its receiver for its cable; its memory goes with it.
  link_.Open = false;
  link_.Receiver.Close();
  backend_.Unplug(receiver_);
  CommandLink cable(&backend_);
  Connect(cable, cable_);
  ASSERT_TRUE(cable.SetDataSize(kKeyMapBytes));
  std::vector<uint8_t> read(kKeyMapBytes);
  EXPECT_EQ(cable.ReadKeyMap(read.data()), kResultSuccess);
  EXPECT_EQ(read, image);
  // The single BeginUpdate and EndUpdate pair around the write counts as one ended update.
  EXPECT_EQ(firmware_->Tables().updatesEnded, 1);
}

TEST_F(CommandProtocolTest, RejectedThirdChunkEndsTheKeyMapWrite) {
  const auto before = firmware_->Tables().keyMap;
  const auto image = Pattern(kKeyMapBytes, 0x11);
  Connect(link_, cable_);
  ASSERT_TRUE(link_.SetDataSize(kKeyMapBytes));
  // The third key-map chunk is rejected, so only the first two, 2 × 56 = 112 bytes, are stored and
  // no fourth request goes out; every byte from 112 on keeps its old value.
  firmware_->FailPacket(kCmdWriteKeyMap, 3, kStatusRejected);
  EXPECT_EQ(link_.WriteKeyMap(0, image.data()), kResultStatusFE);
  EXPECT_EQ(Requests(kCmdWriteKeyMap).size(), 3u);
  EXPECT_FALSE(link_.Busy);
  auto after = firmware_->Tables().keyMap;
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + 112, after.begin()));
  EXPECT_TRUE(std::equal(before.begin() + 112, before.end(), after.begin() + 112));
}

TEST_F(CommandProtocolTest, FailuresGiveTheirResultCodes) {
  struct Case {
    const char* name;
    bool wireless;
    std::function<void(CommandLink&)> arrange;
    std::function<TransactionResult(CommandLink&)> run;
    TransactionResult result;
    size_t packets;  // requests that reached the keyboard
  };
  auto begin = [](CommandLink& l) { return l.BeginUpdate(); };
  // A closed link sends nothing; a 0xFF status, and the answer to a request whose checksum does
  // not match, both give kResultStatusFF after one request; a receiver out of reach gives
  // kResultUnreachable; page 1 of the key map is refused before any request; an unplugged cable
  // fails the write with no request reaching the keyboard.
  const Case cases[] = {
      {"link not open", false, [](CommandLink& l) { l.Open = false; }, begin, kResultNoAnswer, 0},
      {"status 0xFF", false,
       [this](CommandLink&) { firmware_->FailPacket(kCmdBeginUpdate, 1, kStatusError); }, begin,
       kResultStatusFF, 1},
      {"bad checksum", false, [](CommandLink&) {},
       [](CommandLink& l) {
         // Built by hand rather than by the link, so its checksum does not match, and sent through
         // Exchange and MapStatus directly.
         const uint8_t wrong[8] = {kCommandReport, 0x05, 0x00, kCmdBeginUpdate};
         CommandPacket answer;
         return MapStatus(l.Exchange(wrong, sizeof wrong, answer.data(), kPacketSize),
                          answer.data());
       },
       kResultStatusFF, 1},
      {"receiver cannot reach the keyboard", true,
       [this](CommandLink&) { firmware_->SetInReach(false); }, begin, kResultUnreachable, 1},
      {"key map page 1", false, [](CommandLink&) {},
       [](CommandLink& l) {
         // Zeros are enough, as the page is refused before any data goes out.
         static const std::vector<uint8_t> image(kKeyMapBytes);
         return l.WriteKeyMap(1, image.data());
       },
       kResultBadPage, 0},
      {"write fails", false, [this](CommandLink&) { backend_.Unplug(cable_); }, begin,
       kResultWriteFailed, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    firmware_->ClearPackets();
    // firmware_ is shared by all cases, so faults, reach and recorded packets are reset before
    // each one.
    firmware_->ClearFaults();
    firmware_->SetInReach(true);
    CommandLink link(&backend_);
    Connect(link, c.wireless ? receiver_ : cable_);
    ASSERT_TRUE(link.SetDataSize(kKeyMapBytes));
    c.arrange(link);
    auto start = Clock::now();
    EXPECT_EQ(c.run(link), c.result);
    // The receiver's 0xAA answer ends the transaction without the 5 s second read.
    EXPECT_LT(Clock::now() - start, milliseconds(4000));
    EXPECT_EQ(Requests().size(), c.packets);
    EXPECT_FALSE(link.Busy);
  }
}

TEST_F(CommandProtocolTest, MissingAnswerGivesZeroAfterTwoReads) {
  Connect(link_, cable_);
  // With no answer coming, both reads of the transaction time out before kResultNoAnswer.
  firmware_->DropAnswers(-1);
  auto start = Clock::now();
  EXPECT_EQ(link_.BeginUpdate(), kResultNoAnswer);
  auto took = Clock::now() - start;
  EXPECT_GE(took, milliseconds(1900));  // two reads of 1000 ms
  // The upper bound fails the test if the link waits much longer than its two reads.
  EXPECT_LT(took, milliseconds(6000));
  EXPECT_FALSE(link_.Busy);
}

TEST_F(CommandProtocolTest, EchoOfAnotherCommandIsNotTakenForTheAnswer) {
  Connect(link_, cable_);
  const auto expected = firmware_->Tables().deviceInfo;
  std::array<uint8_t, kDeviceInfoSize> info{};

  // One late answer ahead of ours: the second read finds ours.
  firmware_->StrayAnswers(1, 0x33);
  EXPECT_EQ(link_.ReadDeviceInfo(info.data()), kResultSuccess);
  EXPECT_EQ(info, expected);

  // Two: both reads see another command's answer; nothing is taken from them.
  info.fill(0x5A);
  firmware_->StrayAnswers(2, 0x33);
  EXPECT_EQ(link_.ReadDeviceInfo(info.data()), kResultNoAnswer);
  // The 0x5A fill shows that no byte of another command's answer was copied into `info`.
  EXPECT_EQ(info[0], 0x5A);
  // Our answer is now the late one; the next transaction reads past it.
  EXPECT_EQ(link_.BeginUpdate(), kResultSuccess);

  // A device that echoes the wrong id and nothing more.
  firmware_->WrongEcho(1, 0x33);
  // The wrong echo fails only this transaction; the next one reads its own answer.
  EXPECT_EQ(link_.BeginUpdate(), kResultNoAnswer);
  EXPECT_EQ(link_.ReadDeviceInfo(info.data()), kResultSuccess);
  EXPECT_EQ(info, expected);
  EXPECT_FALSE(link_.Busy);
}

TEST_F(CommandProtocolTest, QueryLinkAsksOnlyTheReceiver) {
  Connect(link_, cable_);
  // On the cable QueryLink succeeds without sending anything; through the receiver each call sends
  // one kCmdQueryLink request, two in all, and fails while the keyboard is out of reach.
  EXPECT_TRUE(link_.QueryLink());
  EXPECT_TRUE(Requests().empty());

  CommandLink wireless(&backend_);
  Connect(wireless, receiver_);
  EXPECT_TRUE(wireless.QueryLink());
  firmware_->SetInReach(false);
  EXPECT_FALSE(wireless.QueryLink());
  EXPECT_EQ(Requests(kCmdQueryLink).size(), 2u);
  wireless.Open = false;
  // A closed link answers false.
  EXPECT_FALSE(wireless.QueryLink());
}

TEST_F(CommandProtocolTest, ColourFramesGoOutOnTheCableOnly) {
  const auto frame = Pattern(kKeyMapBytes, 0x90);
  Connect(link_, cable_);
  // The keyboard shows streamed frames only in its host-driven mode.
  firmware_->Edit([](sim::KeyboardTables& t) { t.settings[1] = sim::kHostDrivenLightMode; });
  EXPECT_EQ(link_.StreamColors(frame.data(), frame.size()), kResultSuccess);
  // The 258-byte frame takes the same 4 × 56 + 34 chunks as the key map and is stored whole.
  ExpectChunks(Requests(kCmdStreamColors), 0, {56, 56, 56, 56, 34});
  auto stored = firmware_->Tables().frame;
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), stored.begin()));
  EXPECT_FALSE(Traced("命令"));  // the short exchange leaves no traces

  firmware_->ClearPackets();
  CommandLink wireless(&backend_);
  Connect(wireless, receiver_);
  EXPECT_EQ(wireless.StreamColors(frame.data(), frame.size()), kResultSuccess);
  // Through the receiver the frame is reported as sent although no request goes out.
  EXPECT_TRUE(Requests().empty());
}

TEST_F(CommandProtocolTest, ColourFrameDuringAKeyMapWriteIsDroppedAsSuccess) {
  const auto image = Pattern(kKeyMapBytes, 0x22);
  const auto frame = Pattern(48, 0x01);
  cable_->SetReportDelay(milliseconds(100));  // each chunk of the write takes 100 ms
  Connect(link_, cable_);
  ASSERT_TRUE(link_.SetDataSize(kKeyMapBytes));
  std::thread writer([&] { EXPECT_EQ(link_.WriteKeyMap(0, image.data()), kResultSuccess); });
  while (!link_.Busy) std::this_thread::yield();
  // The frame is dropped with success and a trace line, no stream request goes out, and the write
  // still sends all five of its chunks.
  EXPECT_EQ(link_.StreamColors(frame.data(), frame.size()), kResultSuccess);
  writer.join();
  EXPECT_TRUE(Traced("放弃灯光数据"));
  EXPECT_TRUE(Requests(kCmdStreamColors).empty());
  EXPECT_EQ(Requests(kCmdWriteKeyMap).size(), 5u);
}

TEST_F(CommandProtocolTest, EndUpdatePausesFirst) {
  Connect(link_, cable_);
  // With the report delay at zero, the time measured comes from EndUpdate itself rather than from
  // the simulated port.
  cable_->SetReportDelay(std::chrono::microseconds(0));
  auto start = Clock::now();
  EXPECT_EQ(link_.EndUpdate(), kResultSuccess);
  EXPECT_GE(Clock::now() - start, milliseconds(10));
}

TEST_F(CommandProtocolTest, NotificationsReachTheHostThroughLinkedPorts) {
  backend_.Plug(cable_);
  backend_.Plug(receiver_);
  HidChannel wired(&backend_), wireless(&backend_);
  // Both ports are opened at path 3 directly as HID channels, apart from any CommandLink.
  ASSERT_TRUE(wired.Open(PathOf(*cable_, 3), true, true, true, false));
  ASSERT_TRUE(wireless.Open(PathOf(*receiver_, 3), true, true, true, false));
  // Returns the first usage of the first parsed item of the next report, -1 when no report comes
  // within 200 ms and -2 when the report does not parse or holds no usage.
  auto next = [](HidChannel& ch) -> int {
    uint8_t report[64];
    size_t moved = 0;
    if (!ch.Read(report, sizeof report, &moved, 200)) return -1;
    std::vector<HidInputItem> items;
    if (!ch.ParseInputReport(report, moved, &items) || items.empty() || items[0].usages.empty()) {
      return -2;
    }
    return items[0].usages[0];
  };

  // A key press reaches both ports; while the keyboard is out of reach, its release reaches only
  // the cable.
  firmware_->PressKey(5);
  EXPECT_EQ(next(wired), KeyDownCode(5));
  EXPECT_EQ(next(wireless), KeyDownCode(5));

  firmware_->SetInReach(false);
  firmware_->ReleaseKey(5);
  EXPECT_EQ(next(wired), KeyUpCode(5));
  EXPECT_EQ(next(wireless), -1);

  // Selecting slot 2 with value 3 stores 2 in settings byte 0 and sends a notification whose code
  // decodes to slot 2 and value 3.
  firmware_->SelectSlot(2, 3);
  EXPECT_EQ(firmware_->Tables().settings[0], 2);
  Notification n = DecodeNotification(static_cast<uint16_t>(next(wired)));
  EXPECT_EQ(n.kind, NotificationKind::kSlotChangedWithValue);
  EXPECT_EQ(n.slot, 2);
  EXPECT_EQ(n.second, 3);

  // A reread request arrives as the fixed kNotifyResetReread code.
  firmware_->RequestReread(true);
  EXPECT_EQ(next(wired), kNotifyResetReread);
}

}  // namespace
}  // namespace qv
