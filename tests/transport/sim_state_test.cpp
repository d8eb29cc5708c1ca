// The simulated devices keep their memory in a state file when asked to, as hardware keeps its
// settings when the program ends: a new firmware made from the same file answers as the old one
// was left. Made without one, a firmware keeps nothing outside itself.
#include <gtest/gtest.h>

#include <json/json.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "sim/headset_firmware.h"
#include "sim/keyboard_firmware.h"
#include "sim/mouse_firmware.h"
#include "sim/mousepad_firmware.h"
#include "sim/sim_state.h"

namespace qv::sim {
namespace {

using MakeFirmware = std::function<std::unique_ptr<SimFirmware>()>;

struct Kind {
  const char* name;
  MakeFirmware make;
};

const Kind kKinds[] = {
    {"keyboard", [] { return std::make_unique<KeyboardFirmware>(); }},
    {"mouse", [] { return std::make_unique<MouseFirmware>(); }},
    {"mousepad", [] { return std::make_unique<MousePadFirmware>(); }},
    {"headset", [] { return std::make_unique<HeadsetFirmware>(); }},
};

// A record the host may write at offset 0 of every kind's settings area, and reads back there.
const std::vector<uint8_t> kRecord = {0x00, 0x09, 0x03, 0x01, 0x11, 0x22, 0x33};

class SimStateTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qv_sim_state_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  static CommandPacket Answer(SimFirmware& f, uint8_t command, const std::vector<uint8_t>& data,
                              uint8_t length = 0) {
    const CommandPacket request =
        BuildRequest(command, data.empty() ? length : static_cast<uint8_t>(data.size()), 0,
                     data.data(), data.size());
    return f.HandleRequest(SimPath::kCable, request.data(), request.bytes.size()).back();
  }
  // The host's write of kRecord, in an update sequence as the host sends it.
  static void WriteRecord(SimFirmware& f) {
    Answer(f, kCmdBeginUpdate, {});
    Answer(f, kCmdWriteSettings, kRecord);
    Answer(f, kCmdEndUpdate, {});
  }
  static std::vector<uint8_t> ReadRecord(SimFirmware& f) {
    const CommandPacket answer =
        Answer(f, kCmdReadSettings, {}, static_cast<uint8_t>(kRecord.size()));
    return {answer.Payload(), answer.Payload() + kRecord.size()};
  }
  std::string File(const char* name) const { return folder_ + "/" + name + ".json"; }

  std::string folder_;
};

TEST_F(SimStateTest, AWrittenRecordComesBackInAFirmwareMadeFromTheSameFile) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    const std::string path = File(kind.name);
    auto first = kind.make();
    const std::vector<uint8_t> factory = ReadRecord(*first);
    ASSERT_NE(factory, kRecord);
    EXPECT_FALSE(first->KeepStateIn(path)) << "nothing kept yet";

    Answer(*first, kCmdBeginUpdate, {});
    Answer(*first, kCmdWriteSettings, kRecord);
    EXPECT_FALSE(std::filesystem::exists(path)) << "written once, when the sequence ends";
    Answer(*first, kCmdEndUpdate, {});
    ASSERT_TRUE(std::filesystem::exists(path));

    auto next = kind.make();
    EXPECT_TRUE(next->KeepStateIn(path));
    EXPECT_EQ(ReadRecord(*next), kRecord);
    // Without the file a firmware starts from the factory, whatever another one was sent.
    EXPECT_EQ(ReadRecord(*kind.make()), factory);

    // Reset: the factory memory, in the file too.
    next->ResetMemory();
    EXPECT_EQ(ReadRecord(*next), factory);
    auto after = kind.make();
    EXPECT_TRUE(after->KeepStateIn(path));
    EXPECT_EQ(ReadRecord(*after), factory);
  }
}

TEST_F(SimStateTest, AFileOfAnotherKindOrOfTheWrongSizeLeavesTheFactoryMemory) {
  KeyboardFirmware keyboard;
  ASSERT_FALSE(keyboard.KeepStateIn(File("keyboard")));
  WriteRecord(keyboard);
  MouseFirmware mouse;
  const std::vector<uint8_t> factory = ReadRecord(mouse);
  EXPECT_FALSE(mouse.KeepStateIn(File("keyboard")));
  EXPECT_EQ(ReadRecord(mouse), factory);

  // A block of another size (a hand-edited file, another build) is not taken in part.
  const std::string path = File("short");
  std::ofstream(path) << R"({"kind": "mouse", "settings": "0009030111", "recoil": "zz"})";
  MouseFirmware edited;
  EXPECT_TRUE(edited.KeepStateIn(path));
  EXPECT_EQ(ReadRecord(edited), factory);
}

TEST_F(SimStateTest, ThePowerStatusAndEventsFromOutsideFollowWhatHardwareKeeps) {
  const std::string path = File("keyboard");
  KeyboardFirmware first;
  first.KeepStateIn(path);
  first.SetBattery(5);  // the battery is not kept
  first.SelectSlot(2);  // the active slot is
  KeyboardFirmware next;
  ASSERT_TRUE(next.KeepStateIn(path));
  EXPECT_EQ(next.Tables().settings[0], 2);
  EXPECT_EQ(next.Tables().status[0], 100);
}

TEST(SimStateBlockTest, BlocksReadBackOnlyWhenTheyFitExactly) {
  const std::vector<uint8_t> bytes = {0x00, 0x7F, 0xA0, 0xFF};
  Json::Value state;
  state["b"] = BlockText(bytes);
  EXPECT_EQ(state["b"].asString(), "007fa0ff");
  std::vector<uint8_t> block(4, 0x55);
  ASSERT_TRUE(ReadBlock(state, "b", &block));
  EXPECT_EQ(block, bytes);
  for (const char* text : {"007fa0", "007fa0ff00", "007fa0fg"}) {
    state["b"] = text;
    std::vector<uint8_t> kept(4, 0x55);
    EXPECT_FALSE(ReadBlock(state, "b", &kept)) << text;
    EXPECT_EQ(kept, std::vector<uint8_t>(4, 0x55)) << text;
  }
  std::vector<uint8_t> kept(4, 0x55);
  EXPECT_FALSE(ReadBlock(state, "missing", &kept));
}

}  // namespace
}  // namespace qv::sim
