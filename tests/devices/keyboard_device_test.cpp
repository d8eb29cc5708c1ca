// The keyboard device against the simulated keyboard: what goes on the wire, what comes back,
// and how notifications reach the interface thread.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "devices/keyboard_device.h"
#include "devices/keyboard_device_fixture.h"
#include "profiles/data_folders.h"
#include "profiles/json_file_store.h"
#include "profiles/temp_folder.h"
#include "sim/sim_keyboard.h"
#include "transport/notification_code.h"

namespace qv {
namespace {

using sim::PacketDirection;
using test::KeyboardDeviceTest;

constexpr int kFnKey = 110;
constexpr uint8_t kFnPosition = 14 + 14 + 13 + 12 + 5;  // sixth key of the bottom row
constexpr uint8_t kFnLed = 4 * 16 + 5;

TEST_F(KeyboardDeviceTest, ConnectionReadSequenceAndMaps) {
  ASSERT_EQ(device_->ConnectionRead(), kResultSuccess);
  // 0x56 positions: a key map of 258 bytes in five cable chunks, an LED table of 86 in two.
  EXPECT_EQ(RequestIds(),
            (std::vector<uint8_t>{kCmdBeginUpdate, kCmdReadDeviceInfo, kCmdReadKeyMap,
                                  kCmdReadKeyMap, kCmdReadKeyMap, kCmdReadKeyMap, kCmdReadKeyMap,
                                  kCmdReadLedTable, kCmdReadLedTable, kCmdEndUpdate}));
  std::vector<uint8_t> keyMapChunks;
  for (const auto& p : Requests()) {
    if (p.Command() == kCmdReadKeyMap) keyMapChunks.push_back(p.Length());
  }
  EXPECT_EQ(keyMapChunks, (std::vector<uint8_t>{56, 56, 56, 56, 34}));
  EXPECT_EQ(device_->GetDefaultKeyMap().size(), 258u);

  EXPECT_EQ(device_->GetKeyPositionMap()[0], 0);
  EXPECT_EQ(device_->GetKeyPositionMap()[kFnKey], kFnPosition);
  EXPECT_EQ(device_->GetLedMap()[kFnKey], kFnLed);
  EXPECT_EQ(device_->GetKeyPositionMap()[1], kNoPosition) << "no F1 on a 61-key keyboard";
  int mapped = 0;
  for (uint8_t p : device_->GetKeyPositionMap()) mapped += p != kNoPosition;
  EXPECT_EQ(mapped, 61);

  const auto sent = window_.Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (test::FakeMainWindow::Message{kMsgDeviceVersion, sim::kKeyboardProductId,
                                                    sim::kKeyboardVersion}));
  EXPECT_FALSE(window_.updatingAtVersion) << "the version goes out after the sequence ended";
}

class ConnectionFailureTest : public KeyboardDeviceTest,
                              public testing::WithParamInterface<uint8_t> {};

TEST_P(ConnectionFailureTest, EndsTheSequenceAndMapsNothing) {
  Connect();  // maps of an earlier connection must not survive a failed one
  Firmware().Edit([](sim::KeyboardTables& t) { t.updatesEnded = 0; });
  Firmware().FailPacket(GetParam(), 1, kStatusError);
  EXPECT_EQ(device_->ConnectionRead(), kResultStatusFF);
  EXPECT_EQ(RequestIds().back(), kCmdEndUpdate);
  EXPECT_FALSE(Firmware().Tables().updating);
  EXPECT_EQ(Firmware().Tables().updatesEnded, 1);
  for (uint8_t p : device_->GetKeyPositionMap()) EXPECT_EQ(p, kNoPosition);
  EXPECT_EQ(device_->UploadCurrentKeyAssignments(0), kResultLayoutChanged);
}

INSTANTIATE_TEST_SUITE_P(Commands, ConnectionFailureTest,
                         testing::Values(kCmdReadDeviceInfo, kCmdReadKeyMap, kCmdReadLedTable));

TEST_F(KeyboardDeviceTest, OutOfRangePositionsFromTheDeviceIndexNothing) {
  Firmware().Edit([](sim::KeyboardTables& t) {
    t.ledTable[0] = 200;  // Esc's LED beyond the 86-LED frame
    t.ledTable[1] = 85;   // the last LED inside it
  });
  Connect();
  EXPECT_EQ(device_->GetLedMap()[0], kNoPosition);
  EXPECT_EQ(device_->GetLedMap()[22], 85);

  // Streaming every light touches only frame bytes of mapped LEDs: the external colour lights
  // every light white.
  LightSettingsRecord s{};
  s[kLightMode] = 30;
  s[kLightBrightness] = 4;
  device_->SetLightSettings(s);
  KeyboardHostDriven();
  const int32_t white[] = {255, 255, 255, 0, 0, 0};
  device_->SetAudioColors(white);
  EXPECT_EQ(device_->SendColorFrame(), kResultSuccess);
  const auto frame = Firmware().Tables().frame;
  EXPECT_EQ(frame[3 * 85], 254);
  EXPECT_EQ(frame[3 * 0], 0) << "LED 0 belongs to no key now";

  // Key events for positions no key maps to (or 255, the map's "none") change nothing.
  s[kLightMode] = kModeReactiveGlow;
  device_->SetLightSettings(s);
  int events = 0;
  device_->SetHooks({.keyEvent = [&](int, int) { ++events; }});
  for (unsigned position : {70u, 85u, 255u, 300u}) device_->KeyEvent(position, kKeyEventDown);
  EXPECT_EQ(events, 0);
  for (uint8_t v : device_->GetEffectState().intensity) EXPECT_EQ(v, 0);
  device_->KeyEvent(kFnPosition, kKeyEventDown);
  EXPECT_EQ(events, 1);
  EXPECT_EQ(device_->GetEffectState().intensity[kFnKey], 255);
}

TEST_F(KeyboardDeviceTest, FramesStreamFromTheirThreadBesideCommands) {
  Connect();
  KeyboardHostDriven();
  LightSettingsRecord s{};
  s[kLightMode] = 29;
  s[kLightBrightness] = 4;
  device_->SetLightSettings(s);
  device_->SetHostEffect(HostEffect::kSpectrum);
  device_->StartFrameThread();
  // Commands of this thread meanwhile (the connection read replaces the LED map the frames
  // read) go through whole; a frame that meets one is dropped, never mixed into its answers.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(device_->ConnectionRead(), kResultSuccess);
  const auto deadline = SteadyClock::now() + std::chrono::seconds(10);
  while (Firmware().Stats().frames < 5 && SteadyClock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(Firmware().Stats().frames, 5u);
  EXPECT_EQ(device_->StopFrameThread(), StopOutcome::kEnded);
  EXPECT_NE(Firmware().Tables().frame, std::vector<uint8_t>(512, 0));
}

TEST_F(KeyboardDeviceTest, KeyMapUploadWithMacros) {
  Connect();
  WriteMacros(5, {2, 3, 4, 5, 6});
  KeyAssignmentMap keys;
  keys[0] = Entry(0, {kKindMacroEndMode, 7, 0});    // Esc: macro 7 of 5
  keys[22] = Entry(22, {kKindMacroEndMode, 2, 1});  // "1" and "2" share macro 2
  keys[23] = Entry(23, {kKindMacroRepeat, 2, 3});
  keys[43] = Entry(43, {kKindMacroEndMode, 4, 0});  // Q: macro 4
  keys[44] = Entry(44, {0x20, 0x02, 0x04});         // W: Shift+A
  keys[1] = Entry(1, {0x20, 0, 0x05});              // F1 has no position
  const KeyAssignmentMap before = keys;

  ASSERT_EQ(device_->UploadKeyAssignments(0, keys), kResultSuccess);
  EXPECT_EQ(keys, before) << "only the uploaded copy changes";
  EXPECT_EQ(RequestIds().front(), kCmdReadDeviceInfo);
  EXPECT_EQ(RequestIds().back(), kCmdEndUpdate);
  EXPECT_EQ(CountOf(kCmdWriteKeyMap), 5u);

  const auto map = Firmware().Tables().keyMap;
  auto at = [&](int position) {
    return KeyFunction{map[3 * position], map[3 * position + 1], map[3 * position + 2]};
  };
  EXPECT_EQ(at(0), (KeyFunction{0x20, 0, 0x29})) << "macro 7 of 5 goes as the default";
  EXPECT_EQ(at(1), (KeyFunction{kKindMacroEndMode, 0, 1})) << "macro 2 is uploaded first";
  EXPECT_EQ(at(2), (KeyFunction{kKindMacroRepeat, 0, 3})) << "the same record";
  EXPECT_EQ(at(15), (KeyFunction{kKindMacroEndMode, 1, 0}));
  EXPECT_EQ(at(16), (KeyFunction{0x20, 0x02, 0x04}));

  device_->SetKeyAssignments(keys);
  EXPECT_EQ(device_->GetAssignedMacros(), (std::vector<int>{2, 4}));
  Firmware().ClearPackets();
  ASSERT_EQ(device_->UploadMacros({2, 4}), 0);
  EXPECT_EQ(RequestIds().front(), kCmdReadDeviceInfo);
  EXPECT_EQ(RequestIds()[1], kCmdBeginUpdate);
  EXPECT_EQ(RequestIds().back(), kCmdEndUpdate);
  const auto macros = Firmware().Tables().macros;
  EXPECT_EQ(Firmware().Tables().StoredMacroCount(), 2);
  // Two records (4 and 6 events): 16 + 2 × 2 + (4 + 16) + (4 + 24) bytes.
  EXPECT_EQ(macros[2] | (macros[3] << 8), 68);
  EXPECT_EQ(macros[16], 20);
  EXPECT_EQ(macros[18], 40);
  EXPECT_EQ(macros[20], 4) << "macro 2 has four events";
  EXPECT_EQ(macros[24 + 2], 0x80 | 10);
  EXPECT_EQ(macros[24 + 3], 4 + 2);
}

TEST_F(KeyboardDeviceTest, MacroImageSixteenBytesOverCapacitySendsNothing) {
  Firmware().Edit([](sim::KeyboardTables& t) { t.deviceInfo[6] = 1; });  // 128 bytes
  Connect();
  WriteMacros(2, {10, 19});  // 16 + 12 + 4 × 29 = 144 bytes
  EXPECT_EQ(device_->UploadMacros({0, 1}), 5);
  EXPECT_EQ(RequestIds(), std::vector<uint8_t>{kCmdReadDeviceInfo});
  EXPECT_EQ(Firmware().Tables().StoredMacroCount(), -1);
}

TEST_F(KeyboardDeviceTest, KeyCountChangeRefusesTheUpload) {
  Connect();
  Firmware().Edit([](sim::KeyboardTables& t) { t.deviceInfo[5] = 0x50; });
  EXPECT_EQ(device_->UploadCurrentKeyAssignments(0), kResultLayoutChanged);
  EXPECT_EQ(RequestIds(), std::vector<uint8_t>{kCmdReadDeviceInfo});
}

TEST_F(KeyboardDeviceTest, UploadsReturnTheRealResult) {
  Connect();
  Firmware().FailPacket(kCmdWriteKeyMap, 2, kStatusRejected);
  EXPECT_EQ(device_->UploadKeyAssignments(0, {}), kResultStatusFE);
  EXPECT_EQ(RequestIds().back(), kCmdEndUpdate);
  EXPECT_EQ(device_->UploadKeyAssignments(1, {}), kResultBadPage);

  Firmware().ClearPackets();
  Firmware().FailPacket(kCmdWriteSettings, 1, kStatusError);
  EXPECT_EQ(device_->WriteSettings(0, 0), kResultStatusFF);
  EXPECT_EQ(RequestIds().back(), kCmdEndUpdate);
  EXPECT_EQ(device_->WriteSettings(0, 0), kResultSuccess);

  device_->Link.Open = false;
  EXPECT_EQ(device_->WriteSettings(0, 0), kResultNoAnswer);
  EXPECT_EQ(device_->UploadCurrentKeyAssignments(0), kResultNoAnswer);
}

// What a macro download reports: sent, nothing to send, or why the keyboard did not get it. A
// failed read while no macro is in use is no failure: nothing had to be sent.
enum class MacroFault { kInfoRefused, kWriteRefused, kNoAnswer, kLinkClosed };

struct MacroDownloadCase {
  const char* name;
  std::vector<int> macros;
  MacroFault fault;
  int result;
};

class MacroDownloadResultTest : public KeyboardDeviceTest,
                                public testing::WithParamInterface<MacroDownloadCase> {};

TEST_P(MacroDownloadResultTest, SaysWhatFailed) {
  Connect();
  WriteMacros(2, {2, 3});
  switch (GetParam().fault) {
    case MacroFault::kInfoRefused:
      Firmware().FailPacket(kCmdReadDeviceInfo, 1, kStatusRejected);
      break;
    case MacroFault::kWriteRefused:
      Firmware().FailPacket(kCmdWriteMacros, 1, kStatusError);
      break;
    case MacroFault::kNoAnswer:
      Firmware().DropAnswers(-1);
      break;
    case MacroFault::kLinkClosed:
      device_->Link.Open = false;
      break;
  }
  EXPECT_EQ(device_->UploadMacros(GetParam().macros), GetParam().result);
  EXPECT_FALSE(device_->Link.Busy);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MacroDownloadResultTest,
    testing::Values(
        MacroDownloadCase{"InfoRefusedNoMacroInUse", {}, MacroFault::kInfoRefused, 0},
        MacroDownloadCase{"InfoRefused", {0}, MacroFault::kInfoRefused, kResultStatusFE},
        MacroDownloadCase{"WriteRefused", {0, 1}, MacroFault::kWriteRefused, kResultStatusFF},
        MacroDownloadCase{"NoAnswer", {0}, MacroFault::kNoAnswer, kMacroNotSent},
        MacroDownloadCase{"LinkClosed", {0}, MacroFault::kLinkClosed, kMacroNotSent}),
    [](const auto& i) { return std::string(i.param.name); });

// Keys naming a macro that is gone take their factory functions in memory; the file keeps what
// the user saved.
TEST_F(KeyboardDeviceTest, RepairingAssignmentsOfDeletedMacrosLeavesTheFileAlone) {
  Connect();
  WriteMacros(2, {2, 3});
  device_->SetProfileName("2024_01_02_03_04_05_006");
  ASSERT_EQ(device_->ReloadProfile(), 1);
  KeyAssignmentMap keys = device_->GetKeyAssignments();
  keys[0] = Entry(0, {kKindMacroEndMode, 1, 0});
  keys[43] = Entry(43, {kKindMacroEndMode, 5, 0});  // Q: macro 5 of 2
  device_->SetKeyAssignments(keys);
  device_->SaveProfile();
  const std::string onDisk = ReadText(device_->GetProfilePath());
  ASSERT_FALSE(onDisk.empty());

  EXPECT_EQ(device_->ValidateMacroAssignments(), 1);
  EXPECT_EQ(device_->AssignmentOf(43).Code(), device_->AssignmentOf(43).DefaultCode());
  EXPECT_EQ(device_->AssignmentOf(0).kind, kKindMacroEndMode) << "macro 1 of 2 stays";
  EXPECT_EQ(device_->GetProfile().KeyList().at(43).kind, 0x20);
  EXPECT_EQ(ReadText(device_->GetProfilePath()), onDisk);
  EXPECT_EQ(device_->ValidateMacroAssignments(), 0) << "nothing left to repair";
}

class HostModeReadTest : public KeyboardDeviceTest, public testing::WithParamInterface<uint8_t> {};

TEST_P(HostModeReadTest, SettingsReadKeepsTheHostDrivenMode) {
  Connect();
  Firmware().Edit([](sim::KeyboardTables& t) { t.settings[1] = kHostDrivenModeCode; });
  LightSettingsRecord s{};
  s[kLightMode] = GetParam();
  device_->SetLightSettings(s);
  ASSERT_EQ(device_->ReadSettingsArea(), kResultSuccess);
  EXPECT_EQ(device_->GetLightSettings()[kLightMode], GetParam());
  EXPECT_EQ(device_->GetLightSettings()[kLightBrightness], 4);
}

INSTANTIATE_TEST_SUITE_P(Modes, HostModeReadTest, testing::Values(29, 30));

// The record's mode byte carries the effect's code from the effect list, not its position, both
// ways: an effect list whose codes differ from their positions shows it.
TEST_F(KeyboardDeviceTest, ModeByteCarriesTheEffectCodeOfTheBoundList) {
  const std::string install = Root() + "install/";
  std::filesystem::create_directories(install + "DefaultData");
  Json::Value list;
  for (int code : {0, 9, 29, 4}) {
    Json::Value e;
    e["LightName"] = "light_effect_wave_text";
    e["visible"] = true;
    e["value"] = code;
    list["DefaultLightName"][0].append(e);
  }
  ASSERT_EQ(JsonFileStore().WriteJsonFile(install + "DefaultData/default_light.json", list),
            kStoreOk);
  SetInstallFolder(install);
  device_->BindPage();
  ASSERT_EQ(device_->GetEffectList().Size(), 4u);
  Connect();

  LightSettings light = device_->GetLightRecord();
  light.selectItem = 1;
  device_->SetLightRecord(light);
  ASSERT_EQ(device_->SendSettingsBlock(), kResultSuccess);
  EXPECT_EQ(Firmware().Tables().ActiveRecord()[1], 9);
  light.selectItem = 2;
  device_->SetLightRecord(light);
  ASSERT_EQ(device_->SendSettingsBlock(), kResultSuccess);
  EXPECT_EQ(Firmware().Tables().ActiveRecord()[1], kHostDrivenModeCode);

  Firmware().Edit([](sim::KeyboardTables& t) { t.settings[1] = 4; });
  ASSERT_EQ(device_->ReadSettingsArea(), kResultSuccess);
  EXPECT_EQ(device_->GetLightSettings()[kLightMode], 3);

  // An index past the list, as a hand-edited profile may hold, shows the first effect.
  light.selectItem = 200;
  device_->SetLightRecord(light);
  EXPECT_EQ(device_->ApplyLightSettings(), 1);
  EXPECT_EQ(device_->GetLightSettings()[kLightMode], 0);
}

TEST_F(KeyboardDeviceTest, ReadAllLoadsTheProfileAndWritesItBack) {
  device_->SetProfileName("2024_01_02_03_04_05_006");
  device_->ReadAll();
  const std::string path = DeviceDataFolder("keyboard") + "2024_01_02_03_04_05_006.Json";
  EXPECT_EQ(device_->GetProfilePath(), path);
  EXPECT_TRUE(Exists(path));
  EXPECT_EQ(device_->GetKeyAssignments().size(), 170u);
  EXPECT_EQ(device_->GetKeyAssignments().at(0)[2], 0x20);
  EXPECT_TRUE(device_->EffectThreadRunning());
  // The firmware's slot 0: mode code 1, red.
  EXPECT_EQ(device_->GetLightSettings()[kLightMode], 1);
  EXPECT_EQ(device_->GetProfile().LightInfo().red, 0xFF);

  // WriteSettings sends the profile's lighting back as the active record.
  ASSERT_EQ(device_->WriteSettings(0, 0), kResultSuccess);
  const auto record = Firmware().Tables().ActiveRecord();
  ASSERT_EQ(record.size(), kSettingsRecordSize);
  EXPECT_EQ(record[1], 1);
  EXPECT_EQ(record[6], 0xFF);
}

TEST_F(KeyboardDeviceTest, PowerStatusGoesToThePowerControlAndTheWindow) {
  std::array<uint8_t, kPowerStatusSize> reported{};
  device_->SetHooks({.powerReport = [&](const auto& s) { reported = s; }});
  Firmware().SetBattery(80, 1);
  Firmware().Edit([](sim::KeyboardTables& t) { t.status[kPowerWirelessByte] = 7; });
  device_->ReadPowerStatus();
  // Read the way the power block reads it: the battery level is where the block looks.
  const PowerReport shown = DecodePowerReport(reported.data(), reported.size());
  EXPECT_EQ(shown.level, 80);
  EXPECT_EQ(shown.charging, 1);
  EXPECT_FALSE(shown.wireless) << "byte 3 tells the connection";
  EXPECT_EQ(window_.Sent().back(),
            (test::FakeMainWindow::Message{kMsgPowerStatus, reported[kPowerStatusByte], 0}));
}

TEST_F(KeyboardDeviceTest, NotificationsReachTheDeviceOnTheInterfaceThread) {
  Connect();
  std::vector<std::pair<int, int>> keys;
  int resyncs = 0;
  device_->SetHooks({.scheduleResync = [&] { ++resyncs; },
                     .keyEvent = [&](int key, int state) { keys.emplace_back(key, state); }});
  ASSERT_TRUE(device_->OpenNotifyChannel(PathOf(0x000C), kTypeKeyboard));
  EXPECT_TRUE(device_->NotificationThreadRunning(NotifyChannel::kWired));

  ASSERT_TRUE(Firmware().PressLogicalKey(kFnKey));
  ASSERT_TRUE(WaitForTask());
  ASSERT_TRUE(Firmware().ReleaseLogicalKey(kFnKey));
  ASSERT_TRUE(WaitForTask());
  EXPECT_EQ(keys,
            (std::vector<std::pair<int, int>>{{kFnKey, kKeyEventDown}, {kFnKey, kKeyEventUp}}));

  Firmware().PressKey(70);  // no key there
  ASSERT_TRUE(WaitForTask());
  EXPECT_EQ(keys.size(), 2u);

  Firmware().SelectSlot(2, 5);
  ASSERT_TRUE(WaitForTask());
  EXPECT_EQ(device_->GetActiveSlot(), 2);
  EXPECT_EQ(device_->GetSecondSlotValue(), 5);

  Firmware().RequestReread(true);
  ASSERT_TRUE(WaitForTask());
  EXPECT_EQ(resyncs, 1);
  EXPECT_TRUE(device_->IsDeviceResetPending());

  device_->CloseNotifyChannel(kTypeKeyboard);
  EXPECT_FALSE(device_->NotificationThreadRunning(NotifyChannel::kWired));
  EXPECT_FALSE(device_->OpenNotifyChannel(PathOf(0x000C), kTypeMouse));
}

TEST_F(KeyboardDeviceTest, ReceiverChannelHandlesAllButKeyEvents) {
  Connect();
  auto receiver =
      std::make_shared<sim::SimKeyboard>(keyboard_->SharedFirmware(), sim::kReceiverProductId);
  backend_.Plug(receiver);
  int keys = 0;
  device_->SetHooks({.keyEvent = [&](int, int) { ++keys; }});
  ASSERT_TRUE(
      device_->OpenNotifyChannel(PathOf(0x000C, sim::kReceiverProductId), kTypeKeyboardSecond));
  receiver->SendNotification(KeyDownCode(kFnPosition));
  receiver->SendNotification(SlotChangedCode(3));
  ASSERT_TRUE(WaitForTask());
  EXPECT_EQ(device_->GetActiveSlot(), 3);
  EXPECT_EQ(keys, 0);
}

TEST_F(KeyboardDeviceTest, CustomColourModeReadsTheGroupBankAndWritesBankZero) {
  Connect();
  Firmware().Edit([](sim::KeyboardTables& t) {
    t.settings[1] = kCustomColorMode;
    t.settings[25] = 2;  // custom group 2
    t.colorBanks[2 * kBankStride + 3 * kFnLed] = 0x11;
    t.colorBanks[2 * kBankStride + 3 * kFnLed + 2] = 0x33;
  });
  ASSERT_EQ(device_->ReadSettingsArea(), kResultSuccess);
  EXPECT_EQ(LightRgb(device_->GetLightColor(kFnKey)), (Rgb{0x11, 0, 0x33}));
  const auto banks = Firmware().Tables().colorBanks;
  EXPECT_EQ(banks[3 * kFnLed], 0x11) << "bank 0 receives the raw colours";
  EXPECT_EQ(banks[3 * kFnLed + 2], 0x33);
  EXPECT_EQ(device_->GetProfile().CustomLightColors(2, 170)[kFnKey].red, 0x11);
}

TEST_F(KeyboardDeviceTest, EffectEngineRunsTheLightMode) {
  Connect();
  LightSettingsRecord s{};
  s[kLightMode] = kModeStatic;
  s[kLightBrightness] = 4;
  s[kLightRed] = 9;
  device_->SetLightSettings(s);
  device_->AdvanceEffects(SteadyClock::now());
  EXPECT_EQ(device_->GetLightColor(kFnKey), PackLightColor({9, 0, 0}, 255));
  EXPECT_TRUE(device_->EffectIsStill()) << "a static keyboard costs nothing";

  LightListEntry breathing;
  breathing.brightness = 4;
  breathing.present = 1;
  device_->SetAreaLights({breathing});
  EXPECT_FALSE(device_->EffectIsStill()) << "a breathing area light moves";
  device_->SetAreaLights({});
  EXPECT_TRUE(device_->EffectIsStill());
  s[kLightMode] = 4;
  device_->SetLightSettings(s);
  EXPECT_FALSE(device_->EffectIsStill());
  device_->SetHostEffect(HostEffect::kStatic);
  EXPECT_TRUE(device_->EffectIsStill()) << "a host effect set by hand takes the mode's place";
  device_->SetHostEffect(HostEffect::kNone);

  // A key press lifts the key in the reactive glow; a new mode read from the device clears it.
  s[kLightMode] = kModeReactiveGlow;
  device_->SetLightSettings(s);
  device_->KeyEvent(kFnPosition, kKeyEventDown);
  EXPECT_EQ(device_->GetEffectState().intensity[kFnKey], 255);
  Firmware().Edit([](sim::KeyboardTables& t) { t.settings[1] = kModeRipple; });
  ASSERT_EQ(device_->ReadSettingsArea(), kResultSuccess);
  EXPECT_EQ(device_->GetEffectState().intensity[kFnKey], 0);
  EXPECT_EQ(device_->GetEffectState().activeMode, kModeRipple);
}

// New settings start the animation from its beginning, in the same light mode too.
TEST_F(KeyboardDeviceTest, ApplyingTheSettingsRestartsTheEffectsPhase) {
  Connect();
  LightSettings light = device_->GetLightRecord();
  light.selectItem = 4;  // spectrum: the phase moves every step
  light.speed = 4;
  device_->SetLightRecord(light);
  ASSERT_EQ(device_->ApplyLightSettings(), 1);
  SteadyTime now = SteadyClock::now();
  for (int i = 0; i < 1000; ++i) device_->AdvanceEffects(now += std::chrono::milliseconds(1));
  ASSERT_NE(device_->GetEffectState().phase, 0);
  light.speed = 2;
  device_->SetLightRecord(light);
  ASSERT_EQ(device_->ApplyLightSettings(), 1);
  EXPECT_EQ(device_->GetEffectState().phase, 0);
}

// The effect list is read again with the profile: a user effect added since the page was built
// is there, and a profile selecting it runs its steps.
TEST_F(KeyboardDeviceTest, TheEffectListIsReadAgainWithTheProfile) {
  device_->SetProfileName("2024_01_02_03_04_05_006");
  device_->ReadAll();
  const size_t builtIn = device_->GetEffectList().builtIn.size();
  ASSERT_GT(builtIn, 0u);
  ASSERT_TRUE(device_->GetEffectList().user.empty());

  const std::string folder = DeviceDataFolder("keyboard");
  const std::string guid = "2024_05_01_10_00_00_001";
  Json::Value list;
  list["LightInfo"][0][0]["LightName"] = "mine";
  list["LightInfo"][0][0]["Guid"] = guid;
  ASSERT_EQ(JsonFileStore().WriteJsonFile(folder + "zelik_light.config", list), kStoreOk);
  Json::Value steps;
  steps["LEDEffectList"][0]["LEDREGMode"] = 1;
  steps["LEDEffectList"][0]["Time"] = 1000;
  ASSERT_EQ(JsonFileStore().WriteJsonFile(folder + guid + ".light", steps), kStoreOk);
  LightSettings light = device_->GetProfile().LightInfo();
  light.selectItem = static_cast<uint8_t>(builtIn);
  device_->GetProfile().SetLightInfo(light);
  device_->SaveProfile();

  ASSERT_EQ(device_->ReloadProfile(), 1);
  ASSERT_EQ(device_->GetEffectList().user.size(), 1u);
  EXPECT_EQ(device_->GetEffectList().user[0].name, "mine");
  EXPECT_EQ(device_->GetLightSettings()[kLightMode], builtIn) << "not taken as past the list";
  EXPECT_EQ(device_->GetEffectState().userSteps.size(), 1u);
  device_->StopEffectThread();
}

TEST_F(KeyboardDeviceTest, AudioModeStreamsWhatTheEngineDraws) {
  Connect();
  KeyboardHostDriven();
  LightSettingsRecord s{};
  s[kLightMode] = kModeAudio;
  s[kLightBrightness] = 4;
  device_->SetLightSettings(s);
  device_->SetAudioLightSettings(AudioLightSettings{0, 0, 0, 200, 0, 0, 0, 0, 0});
  // The capture program's block: 25 band values, then zeros; all silent here.
  std::vector<int32_t> block(500, 0);
  block[24] = 7;
  block[25] = 9999;
  device_->SetAudioLevels(block);
  EXPECT_EQ(device_->GetEffectState().audioBands[24], 7);
  EXPECT_EQ(device_->GetAudioLightSettings().bkColorB, 200);
  EXPECT_EQ(device_->SendColorFrame(), kResultSuccess);
  const auto frame = Firmware().Tables().frame;
  EXPECT_EQ(frame[3 * kFnLed + 2], 199) << "the background colour at the brightness level";
  EXPECT_EQ(frame[3 * kFnLed], 0);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Direct colours from another program: the keyboard shows frames only when host-driven, so it is
// switched there (the profile's record with the host-driven mode code) and back to the profile's
// own record when they end; the profile file never holds that mode.
TEST_F(KeyboardDeviceTest, DirectColoursMakeTheKeyboardHostDrivenAndGiveItBackItsOwnMode) {
  device_->SetProfileName("2024_01_02_03_04_05_006");
  device_->ReadAll();
  ASSERT_EQ(device_->SendSettingsBlock(), kResultSuccess);
  const std::vector<uint8_t> own = Firmware().Tables().ActiveRecord();
  ASSERT_EQ(own.size(), kSettingsRecordSize);
  ASSERT_NE(own[1], kHostDrivenModeCode);
  std::string onDisk = ReadText(device_->GetProfilePath());
  const size_t q = device_->GetLedMap()[0];
  ASSERT_NE(q, kNoPosition);
  auto shown = [&] {
    const std::vector<uint8_t> f = Firmware().Tables().frame;
    return std::vector<uint8_t>(f.begin() + 3 * q, f.begin() + 3 * q + 3);
  };

  device_->SetDirectColors(true);
  device_->SetLightColor(0, PackLightColor({0x21, 0x43, 0x65}, 255));
  // A frame before the switch is dropped by the keyboard...
  EXPECT_EQ(device_->SendColorFrame(), kResultSuccess);
  EXPECT_EQ(shown(), (std::vector<uint8_t>{0, 0, 0}));
  // ...the switch is the interface thread's; the same frame goes out again after it.
  ASSERT_TRUE(WaitForTask());
  std::vector<uint8_t> hostDriven = own;
  hostDriven[1] = kHostDrivenModeCode;
  EXPECT_EQ(Firmware().Tables().ActiveRecord(), hostDriven);
  EXPECT_EQ(device_->SendColorFrame(), kResultSuccess);
  EXPECT_EQ(shown(), (std::vector<uint8_t>{0x21, 0x43, 0x65}));

  // A switch changed meanwhile is written without taking the keyboard out of the mode.
  ASSERT_TRUE(device_->ChangeSystemSwitch("wflag_option", own[19] == 0));
  hostDriven[19] = own[19] == 0 ? 1 : 0;
  EXPECT_EQ(Firmware().Tables().ActiveRecord(), hostDriven);
  onDisk = ReadText(device_->GetProfilePath());
  EXPECT_EQ(device_->GetLightSettings()[kLightMode], own[1]);

  device_->SetDirectColors(false);
  std::vector<uint8_t> back = hostDriven;
  back[1] = own[1];
  EXPECT_EQ(Firmware().Tables().ActiveRecord(), back);
  EXPECT_EQ(ReadText(device_->GetProfilePath()), onDisk) << "Direct is never stored";
  EXPECT_EQ(device_->GetProfile().LightInfo().selectItem, own[1]);

  // Ended by a caller that sends the settings itself: no record from the ending.
  device_->SetDirectColors(true);
  ASSERT_TRUE(WaitForTask());
  Firmware().ClearPackets();
  device_->SetDirectColors(false, false);
  EXPECT_EQ(CountOf(kCmdWriteSettings), 0u);
  ASSERT_EQ(device_->SendSettingsBlock(), kResultSuccess);
  EXPECT_EQ(Firmware().Tables().ActiveRecord(), back);
  Firmware().ClearPackets();
  // Ended before the switch was made: nothing to give back, and the late task does nothing.
  device_->SetDirectColors(true);
  device_->SetDirectColors(false);
  WaitForTask();
  EXPECT_EQ(CountOf(kCmdWriteSettings), 0u);
}

}  // namespace
}  // namespace qv
