// The headset's Linux audio configuration: the property mapping on a fake mixer and a fake
// equaliser host, the card and control choice, the equaliser chain's configuration and
// process handling (with stand-in programs), and the real sound system where the machine has
// the headset.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <json/reader.h>

#include "headset/headset_audio.h"
#include "headset/linux_audio_config_library.h"
#include "headset/linux_audio_fakes.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeEqualiserState;
using test::FakeMixer;
using test::FakeMixerState;

// ---- helpers ----------------------------------------------------------------------------

std::string TextOf(const AudioExchangeBuffer& buffer) {
  // Each pair of bytes is read as one 16-bit code unit in host byte order, and only its low byte
  // is kept as a character. Reading stops at the first zero unit. For example, the bytes '1', 0,
  // 0, 0 give "1". This is enough for the digits, signs and commas the library answers with.
  std::string text;
  // `i + 1 < size` stops the loop before a lone last byte, so every unit read has both of its
  // bytes inside the buffer.
  for (size_t i = 0; i + 1 < buffer.size(); i += 2) {
    uint16_t unit = 0;
    // memcpy reads the unit whatever the alignment of `data() + i`, where a cast to uint16_t*
    // would not.
    std::memcpy(&unit, buffer.data() + i, 2);
    if (unit == 0) return text;
    text.push_back(static_cast<char>(unit));
  }
  // This is reached only when no zero unit was found anywhere. The test is marked failed, but the
  // text gathered so far is still returned so the caller's checks can go on.
  ADD_FAILURE() << "no terminating 0 code unit";
  return text;
}

// The four bytes of `v` in host order go at the start of a zeroed buffer. The rest stays 0, so a
// reader that takes only the first int sees exactly `v`.
AudioExchangeBuffer IntValue(int32_t v) {
  AudioExchangeBuffer b{};
  std::memcpy(b.data(), &v, 4);
  return b;
}

// Same layout as IntValue, but with the float's bit pattern. The level properties take their value
// in this form.
AudioExchangeBuffer FloatValue(float v) {
  AudioExchangeBuffer b{};
  std::memcpy(b.data(), &v, 4);
  return b;
}

struct TempDir {
  TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place, so the name must be a writable array and not
    // a string literal.
    char name[] = "/tmp/qv_linux_audio_XXXXXX";
    path = ::mkdtemp(name);
  }
  ~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when a file is already gone or
    // still busy.
    fs::remove_all(path, ignored);
  }
  // Parent folders are created first, so a path such as "card4/usbid" also makes "card4".
  void Write(const std::string& relative, const std::string& text, bool executable = false) {
    const fs::path file = path / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
    if (executable) fs::permissions(file, fs::perms::owner_all);
  }
  fs::path path;
};

// Polls `done` every 5 ms until it holds or `limit` passes. The background work of the equaliser
// host finishes at no fixed time, so a single check would be flaky.
template <typename Done>
bool WaitFor(Done done, std::chrono::milliseconds limit = 3000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  // One last check after the deadline, so a condition that became true during the final sleep
  // still counts.
  return done();
}

// The fakes hold references to `card`, `mixer` and `eq`. A test can change these fields before
// Make or Loaded, or afterwards to act as the card changing under a running library.
class LinuxAudioLibraryTest : public ::testing::Test {
 protected:
  // Each call builds a new library over the same state objects. Fields such as `cardWait` are read
  // at that moment, so they must be set first.
  std::unique_ptr<LinuxAudioConfigLibrary> Make() {
    return std::make_unique<LinuxAudioConfigLibrary>(
        test::FakeLinuxAudioSystem(card, mixer, eq, cardWait));
  }
  // Runs Load, then ConfLibInit, then CreateDeviceList, the order in which a client brings the
  // library up. EXPECT rather than ASSERT records a failure but still hands back the library.
  std::unique_ptr<LinuxAudioConfigLibrary> Loaded() {
    auto library = Make();
    EXPECT_TRUE(library->Load());
    EXPECT_EQ(library->ConfLibInit(), 0);
    library->CreateDeviceList();
    return library;
  }
  // The parameter buffer carries -1. `text` is filled only on success; on a non-zero result it is
  // cleared, so stale text never passes for an answer.
  int Read(LinuxAudioConfigLibrary& library, AudioEndpointHandle endpoint, const char* property,
           std::string* text = nullptr) {
    AudioExchangeBuffer value{};
    AudioExchangeBuffer parameter = IntValue(-1);
    const int rc = library.PropertyControl(endpoint, property, &value, &parameter, kPropertyRead);
    if (text) *text = rc == 0 ? TextOf(value) : std::string();
    return rc;
  }
  int Write(LinuxAudioConfigLibrary& library, AudioEndpointHandle endpoint, const char* property,
            AudioExchangeBuffer value) {
    // Writes pass no parameter buffer at all. Only the value buffer carries data.
    return library.PropertyControl(endpoint, property, &value, nullptr, kPropertyWrite);
  }

  // The handles below carry 3 as their third field, the same number as this card. GetDeviceById is
  // expected to report that number in `Reserved` (see the endpoint test).
  std::optional<int> card = 3;
  std::chrono::milliseconds cardWait{0};
  FakeMixerState mixer;
  FakeEqualiserState eq;
  // These handles are built by hand rather than taken from GetDeviceById. Calls with them reach
  // the library only if it accepts the same field values that its own list gives.
  const AudioEndpointHandle out{LinuxAudioConfigLibrary::kOutputId, 1, 3, 1};
  const AudioEndpointHandle in{LinuxAudioConfigLibrary::kInputId, 2, 3, 1};
};

// ---- card and endpoints -----------------------------------------------------------------

TEST(LinuxAudioCard, FoundByUsbIdentityAmongOtherCards) {
  // card12 and card4 carry the same identity in different letter case, and the answer must be 4.
  // card0's other identity, card1 with no usbid file, and the plain "cards" file must all be
  // passed over.
  TempDir root;
  root.Write("card0/usbid", "046d:0a44\n");
  root.Write("card1/id", "PCH\n");  // a built-in card: no usbid at all
  root.Write("card12/usbid", "0c76:1630\n");
  root.Write("card4/usbid", "0C76:1630\n");
  root.Write("cards", "0 [Headset]: USB-Audio\n");
  EXPECT_EQ(FindUsbSoundCard(root.path, 0x0C76, 0x1630), 4);
  EXPECT_EQ(FindUsbSoundCard(root.path, 0x0C76, 0x1631), std::nullopt);
  // A root that does not exist gives no card rather than an error.
  EXPECT_EQ(FindUsbSoundCard((root.path / "missing").string(), 0x0C76, 0x1630), std::nullopt);
}

// With no card, every entry point must fail without touching the fakes. The checks cover the mixer
// (never opened), device counts (zero), property calls (non-zero results) and the equaliser
// (nothing applied).
TEST_F(LinuxAudioLibraryTest, WithoutTheCardLoadFailsAndEveryNoteSaysWhy) {
  card.reset();
  auto library = Make();
  EXPECT_FALSE(library->Load());
  EXPECT_EQ(mixer.opens, 0);
  EXPECT_NE(library->ConfLibInit(), 0);
  // Starts at -1, so a count of 0 shows that GetDeviceCount really wrote it.
  int32_t count = -1;
  library->GetDeviceCount(kAudioOutput, &count);
  EXPECT_EQ(count, 0);
  EXPECT_NE(Read(*library, in, "MuteControl"), 0);
  EXPECT_NE(Write(*library, out, "Enable_EQ_GFX", IntValue(1)), 0);
  EXPECT_TRUE(eq.applied.empty());
  for (AudioFeature f : {AudioFeature::kLevels, AudioFeature::kEqualiser,
                         AudioFeature::kVoiceChanger, AudioFeature::kSoundEffects}) {
    const std::string note = library->Limitation(f);
    EXPECT_FALSE(note.empty());
    // Each note must be one line, so a panel can show it as a single label.
    EXPECT_EQ(note.find('\n'), std::string::npos);
  }
}

// The first two looks find nothing and the third gives card 4. Load must keep looking within
// `cardWait`, and `looks == 3` shows that it stops once the card turns up.
TEST_F(LinuxAudioLibraryTest, LoadWaitsBrieflyForACardThatRegistersLate) {
  std::optional<int> lateCard = 4;
  int looks = 0;
  LinuxAudioSystem system;
  system.findCard = [&]() -> std::optional<int> { return ++looks >= 3 ? lateCard : std::nullopt; };
  system.openMixer = [&](int) -> std::unique_ptr<MixerBackend> {
    return std::make_unique<FakeMixer>(mixer);
  };
  // The bound is generous, so the test only fails if Load gives up early or never retries.
  system.cardWait = 2000ms;
  LinuxAudioConfigLibrary library(std::move(system));
  EXPECT_TRUE(library.Load());
  EXPECT_EQ(looks, 3);
  // Absent for good: the wait is bounded.
  card.reset();
  // A 50 ms wait against a 1000 ms limit: Load must give up close to its bound and not loop
  // forever.
  cardWait = 50ms;
  auto absent = Make();
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(absent->Load());
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1000ms);
}

// Every direction reports exactly one endpoint. Index 0 gives the handle the bridge uses, and a
// higher index gives an all-zero handle.
TEST_F(LinuxAudioLibraryTest, OneOutputAndOneInputEndpointThatTheBridgeChooses) {
  auto library = Loaded();
  for (int direction : {kAudioOutput, kAudioInput}) {
    int32_t count = 0;
    library->GetDeviceCount(direction, &count);
    EXPECT_EQ(count, 1);
  }
  // Every field starts at 9, so each expected value proves that GetDeviceById overwrote it.
  AudioEndpointHandle h{9, 9, 9, 9};
  library->GetDeviceById(kAudioOutput, 0, &h);
  EXPECT_EQ(h.Id, out.Id);
  EXPECT_EQ(h.Type, 1);
  EXPECT_EQ(h.Reserved, 3);
  EXPECT_EQ(h.State, 1);
  library->GetDeviceById(kAudioInput, 0, &h);
  EXPECT_EQ(h.Id, in.Id);
  EXPECT_EQ(h.Type, 2);
  // Index 1 is past the single input. The handle comes back with Id and Type 0, the same as the
  // zero handle that is refused below.
  library->GetDeviceById(kAudioInput, 1, &h);
  EXPECT_EQ(h.Id, 0);
  EXPECT_EQ(h.Type, 0);
  // A handle of zeros (the bridge's records before any choice) reaches nothing.
  EXPECT_NE(Read(*library, AudioEndpointHandle{}, "MuteControl"), 0);
}

// ---- mixer controls ---------------------------------------------------------------------

struct ChoiceCase {
  // The `what` text becomes the test's name in the instantiation below. It must stay a valid
  // identifier, hence the underscores.
  const char* what;
  std::vector<MixerElementInfo> elements;
  // Going by the cases, each field holds an index into `elements`, or -1 when no element fits that
  // role.
  MixerChoice expected;
};

// A parameterised suite: each ChoiceCase below runs the same check once.
class MixerChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

// Only ChooseMixerControls is exercised here. No mixer or card is involved, just the element
// descriptions.
TEST_P(MixerChoiceTest, ChosenByWhatTheElementsCanDo) {
  const MixerChoice got = ChooseMixerControls(GetParam().elements);
  EXPECT_EQ(got.micLevel, GetParam().expected.micLevel);
  EXPECT_EQ(got.micSwitch, GetParam().expected.micSwitch);
  EXPECT_EQ(got.monitorLevel, GetParam().expected.monitorLevel);
  // All four indices are compared one by one, so a failure names the role that was chosen wrongly.
  EXPECT_EQ(got.monitorSwitch, GetParam().expected.monitorSwitch);
}

// In "named_sidetone_preferred", "Sidetone" (index 3) wins the monitor level over "Mic" (index 1).
// Because "Sidetone" lacks the last flag, the monitor switch still comes from "Mic". In
// "no_monitor", "PCM" stays at -1 even though it has both playback flags.
INSTANTIATE_TEST_SUITE_P(
    Cards, MixerChoiceTest,
    ::testing::Values(
        // A USB headset: the microphone element both records and plays back (sidetone).
        ChoiceCase{"mic_element_both_ways",
                   {{"Speaker", false, false, true, true}, {"Mic", true, true, true, true}},
                   {1, 1, 1, 1}},
        ChoiceCase{"named_sidetone_preferred",
                   {{"Headset", false, false, true, true},
                    {"Mic", false, false, true, true},
                    {"Headset", true, true, false, false},
                    {"Sidetone", false, false, true, false}},
                   {2, 2, 3, 1}},
        // No monitor path: the main output is never taken for it.
        ChoiceCase{"no_monitor",
                   {{"PCM", false, false, true, true},
                    {"Capture", true, false, false, false},
                    {"Auto Gain Control", false, false, false, true}},
                   {1, -1, -1, -1}},
        ChoiceCase{"unnamed_capture_still_found",
                   {{"PCM", false, false, true, true}, {"Line", true, true, false, false}},
                   {1, 1, -1, -1}}),
    [](const auto& row) { return std::string(row.param.what); });

// A value of 1 means muted, so it turns the switch off, and reading gives "1". The microphone
// switch and the monitor switch are separate: toggling AAMuteControl leaves `on[0]` as the first
// write left it.
TEST_F(LinuxAudioLibraryTest, MuteValuesAreTheOppositeOfTheCardsSwitches) {
  auto library = Loaded();
  std::string text;
  // Both mutes go through the input endpoint. The test below shows the same property on the output
  // is refused.
  EXPECT_EQ(Write(*library, in, "MuteControl", IntValue(1)), 0);
  EXPECT_FALSE(mixer.on[0]);
  EXPECT_EQ(Read(*library, in, "MuteControl", &text), 0);
  EXPECT_EQ(text, "1");
  // The "AA" properties drive index 1 of the fake, which is the monitor control.
  EXPECT_EQ(Write(*library, in, "AAMuteControl", IntValue(1)), 0);
  EXPECT_FALSE(mixer.on[1]);
  EXPECT_EQ(Write(*library, in, "AAMuteControl", IntValue(0)), 0);
  EXPECT_TRUE(mixer.on[1]);
  EXPECT_EQ(Read(*library, in, "AAMuteControl", &text), 0);
  EXPECT_EQ(text, "0");
  EXPECT_TRUE(mixer.on[1]);
  EXPECT_FALSE(mixer.on[0]);
}

// The reader takes the level as value × 100 cut to an integer: every whole percent written
// must come back as itself, although the card has only 31 steps.
TEST_F(LinuxAudioLibraryTest, EveryPercentWrittenReadsBackAsItself) {
  // 101 percents are tried on each of the two level properties. The card step alone cannot give
  // every one back: 30% is stored as lround(0.30 × 31) = 9, and 9/31 reads as 29.03%. No step lies
  // in [30%, 31%), so the reading cannot come from the step alone.
  auto library = Loaded();
  for (const char* property : {"VolumeScalarControl", "AAVolumeScalarControl"}) {
    for (int percent = 0; percent <= 100; ++percent) {
      ASSERT_EQ(Write(*library, in, property, FloatValue(percent / 100.0f)), 0);
      std::string text;
      ASSERT_EQ(Read(*library, in, property, &text), 0);
      // The cut is to the integer below, so the text must land at or above the percent. The text
      // "0.29" would fail: 0.29 × 100 in double arithmetic is just under 29 and cuts to 28.
      EXPECT_EQ(static_cast<int>(std::stod(text) * 100), percent) << property << " " << text;
    }
  }
  // A change made elsewhere (another mixer) is what the next read shows.
  mixer.raw[0] = 0;
  std::string text;
  ASSERT_EQ(Read(*library, in, "VolumeScalarControl", &text), 0);
  EXPECT_EQ(static_cast<int>(std::stod(text) * 100), 0);
}

// 7.5 is held to the top, giving raw = steps = 31, and -1 is held to 0. NaN and infinity are
// refused, and `raw[0]` stays at 31, showing a refused write changes nothing. The dB properties
// pass values through, and reads return the fake's own -6.0.
TEST_F(LinuxAudioLibraryTest, LevelWritesAreKeptInRangeAndNonNumbersRefused) {
  auto library = Loaded();
  EXPECT_EQ(Write(*library, in, "VolumeScalarControl", FloatValue(7.5f)), 0);
  EXPECT_EQ(mixer.raw[0], mixer.steps);
  EXPECT_EQ(Write(*library, in, "AAVolumeScalarControl", FloatValue(-1.0f)), 0);
  EXPECT_EQ(mixer.raw[1], 0);
  EXPECT_NE(Write(*library, in, "VolumeScalarControl", FloatValue(std::nanf(""))), 0);
  // VolumeControl is the dB form of the level. Infinity is refused there as well, not clamped.
  EXPECT_NE(Write(*library, in, "VolumeControl", FloatValue(INFINITY)), 0);
  EXPECT_EQ(mixer.raw[0], mixer.steps);
  EXPECT_EQ(Write(*library, in, "AAVolumeControl", FloatValue(-3.5f)), 0);
  EXPECT_DOUBLE_EQ(mixer.db[1], -3.5);
  std::string text;
  EXPECT_EQ(Read(*library, in, "VolumeControl", &text), 0);
  EXPECT_DOUBLE_EQ(std::stod(text), -6.0);
}

TEST_F(LinuxAudioLibraryTest, MonitorExistsOnlyWhenTheCardHasASidetoneControl) {
  {
    auto library = Loaded();
    std::string text;
    EXPECT_EQ(Read(*library, in, "GetAAMaxVol", &text), 0);
    // 6.0 is the fixed answer the fake's MaxDb gives for any control that has a level.
    EXPECT_DOUBLE_EQ(std::stod(text), 6.0);
    EXPECT_EQ(library->Limitation(AudioFeature::kLevels), "");
  }
  mixer.monitorLevel = mixer.monitorSwitch = false;
  auto library = Loaded();
  EXPECT_NE(Read(*library, in, "GetAAMaxVol"), 0);
  EXPECT_NE(Read(*library, in, "AAMuteControl"), 0);
  EXPECT_NE(Write(*library, in, "AAVolumeScalarControl", FloatValue(0.5f)), 0);
  EXPECT_NE(library->Limitation(AudioFeature::kLevels), "");
  // Without a monitor, the microphone mute still works, so losing one control does not disable the
  // others.
  EXPECT_EQ(Write(*library, in, "MuteControl", IntValue(0)), 0);
}

// Setting `alive` to false makes the next call find the mixer gone. The library must look up the
// card again (now 5), reopen the mixer (`opens` becomes 2) and still carry out the mute.
TEST_F(LinuxAudioLibraryTest, ACardPluggedInAgainUnderANewNumberIsFoundAgain) {
  auto library = Loaded();
  ASSERT_EQ(Write(*library, out, "Enable_EQ_GFX", IntValue(1)), 0);
  mixer.alive = false;  // unplugged and back at once
  card = 5;
  EXPECT_EQ(Write(*library, in, "MuteControl", IntValue(1)), 0);
  EXPECT_EQ(mixer.opens, 2);
  EXPECT_EQ(mixer.lastCard, 5);
  EXPECT_FALSE(mixer.on[0]);
  // The running equaliser starts afresh on the card's output.
  EXPECT_EQ(eq.reapplied, 1);
  EXPECT_EQ(eq.applied.back().first, 5);
  EXPECT_TRUE(eq.applied.back().second.enabled);

  // Gone for a while: calls fail at once, the chain stops (once), the card list is empty.
  mixer.alive = false;
  card.reset();
  EXPECT_NE(Read(*library, in, "MuteControl"), 0);
  EXPECT_NE(Read(*library, in, "VolumeScalarControl"), 0);
  // Three entries: the enable at the start, the reapply on card 5, and one stop carrying `enabled`
  // false. A second failing read must not add a second stop.
  ASSERT_EQ(eq.applied.size(), 3u);
  EXPECT_EQ(eq.applied.back().first, 5);
  EXPECT_FALSE(eq.applied.back().second.enabled);
  int32_t count = 1;
  // CreateDeviceList runs the card search again, and with no card the input count drops to 0.
  library->CreateDeviceList();
  library->GetDeviceCount(kAudioInput, &count);
  EXPECT_EQ(count, 0);

  // Back: the equaliser is on again, as the user left it.
  card = 1;
  // When the card is back as 1, the chain is reapplied with `enabled` true, even though the last
  // entry sent was the stop. The user's own setting is kept apart from what was last sent, and the
  // read still gives "1".
  library->CreateDeviceList();
  library->GetDeviceCount(kAudioInput, &count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(eq.reapplied, 2);
  EXPECT_EQ(eq.applied.back().first, 1);
  EXPECT_TRUE(eq.applied.back().second.enabled);
  std::string text;
  EXPECT_EQ(Read(*library, out, "Enable_EQ_GFX", &text), 0);
  EXPECT_EQ(text, "1");
}

// ---- what cannot be done, and answers within the buffer ----------------------------------

struct RefusedCase {
  // One property call that must be refused. `output` picks the endpoint and `operation` is the
  // read or write code, or a code that is neither.
  const char* property;
  bool output;
  int operation;
};

// The cases cover features this library does not offer, properties sent to the wrong endpoint,
// slider names outside 1–10 or not plain numbers, writes to read-only properties, an empty name,
// and operation code 2.
TEST_F(LinuxAudioLibraryTest, ProcessorPropertiesAndMisdirectedCallsFail) {
  auto library = Loaded();
  const RefusedCase cases[] = {
      {"Enable_MAGICVOICE", false, kPropertyRead},
      {"Enable_MAGICVOICE", false, kPropertyWrite},
      {"MagicVoice_Selection", false, kPropertyRead},
      {"MagicVoice_Selection", false, kPropertyWrite},
      {"Enable_MICECHO", false, kPropertyWrite},
      {"VirtualSurroundEffectControl", true, kPropertyRead},
      {"VirtualSurroundEffectControl", true, kPropertyWrite},
      {"Enable_ENC_LFX", false, kPropertyRead},
      {"Enable_RFX_GFX", true, kPropertyWrite},
      {"RFX_ENVIRONMENT", true, kPropertyRead},
      {"RFX_ROOMSIZE", true, kPropertyWrite},
      {"EQ_Slider1", false, kPropertyWrite},  // the equaliser is the output's
      {"MuteControl", true, kPropertyWrite},  // the microphone is the input's
      {"EQ_Slider0", true, kPropertyWrite},
      {"EQ_Slider11", true, kPropertyRead},
      {"EQ_Slider01", true, kPropertyWrite},
      {"EQ_Slider1x", true, kPropertyRead},
      {"GetSupportFeature", true, kPropertyWrite},
      {"GetAAMaxVol", false, kPropertyWrite},
      {"", false, kPropertyRead},
      {"MuteControl", false, 2},
  };
  for (const RefusedCase& c : cases) {
    // Every value is 1. Any write that slipped through would leave a trace: the microphone switch
    // would be off, or the equaliser would have an entry.
    AudioExchangeBuffer value = IntValue(1);
    EXPECT_NE(
        library->PropertyControl(c.output ? out : in, c.property, &value, nullptr, c.operation), 0)
        << c.property << " op " << c.operation;
  }
  // A null value buffer is refused even for a property the endpoint does support.
  EXPECT_NE(library->PropertyControl(in, "MuteControl", nullptr, nullptr, kPropertyRead), 0);
  EXPECT_TRUE(mixer.on[0]);
  EXPECT_TRUE(eq.applied.empty());
  EXPECT_NE(library->Limitation(AudioFeature::kVoiceChanger), "");
  EXPECT_NE(library->Limitation(AudioFeature::kSoundEffects), "");
}

TEST_F(LinuxAudioLibraryTest, FeatureListTellsThatNoProcessorEffectIsThere) {
  auto library = Loaded();
  for (const AudioEndpointHandle& endpoint : {in, out}) {
    AudioExchangeBuffer value;
    // Units are 2 bytes, so the text ends at byte 2 × length. The check starts there, so the
    // terminating zero unit and everything after it must be zero, and no 0xAA byte may survive.
    value.fill(0xAA);  // an answer must end inside the buffer and leave no old bytes after it
    ASSERT_EQ(
        library->PropertyControl(endpoint, "GetSupportFeature", &value, nullptr, kPropertyRead), 0);
    const std::string text = TextOf(value);
    const size_t end = 2 * text.size();
    for (size_t i = end; i < value.size(); ++i) ASSERT_EQ(value[i], 0) << i;
    std::vector<long> items;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');) items.push_back(std::stol(item));
    // The answer is a comma-separated list of at least seven integers. std::stol would throw on an
    // item that is not a number, which also fails the test.
    ASSERT_GE(items.size(), 7u);
    // The test requires this bit to be clear in the first item.
    EXPECT_EQ(items[0] & 0x20000, 0);
  }
}

// ---- equaliser --------------------------------------------------------------------------

TEST_F(LinuxAudioLibraryTest, PresetWritesReachTheEqualiserAndReadBack) {
  // One enable and ten slider writes give 11 entries, so each write sends the whole state on its
  // own, all for card 3. Slider names count from 1, so "EQ_Slider8" reads `preset[7]`, which is
  // 12.
  auto library = Loaded();
  const int preset[kEqualiserBands] = {7, 11, 2, -3, -1, 4, 9, 12, 9, 5};
  ASSERT_EQ(Write(*library, out, "Enable_EQ_GFX", IntValue(1)), 0);
  for (int i = 0; i < kEqualiserBands; ++i) {
    const std::string name = "EQ_Slider" + std::to_string(i + 1);
    ASSERT_EQ(Write(*library, out, name.c_str(), IntValue(preset[i])), 0);
  }
  ASSERT_EQ(eq.applied.size(), 11u);
  EXPECT_EQ(eq.applied.back().first, 3);
  EXPECT_TRUE(eq.applied.back().second.enabled);
  for (int i = 0; i < kEqualiserBands; ++i) {
    EXPECT_EQ(eq.applied.back().second.gainsDb[i], preset[i]);
  }
  std::string text;
  EXPECT_EQ(Read(*library, out, "EQ_Slider8", &text), 0);
  EXPECT_EQ(text, "12");
  EXPECT_EQ(Read(*library, out, "Enable_EQ_GFX", &text), 0);
  EXPECT_EQ(text, "1");
  // Out of range gains are clamped, not passed on.
  ASSERT_EQ(Write(*library, out, "EQ_Slider1", IntValue(1000)), 0);
  EXPECT_EQ(eq.applied.back().second.gainsDb[0], kEqualiserMaxGainDb);
  ASSERT_EQ(Write(*library, out, "Enable_EQ_GFX", IntValue(0)), 0);
  EXPECT_FALSE(eq.applied.back().second.enabled);
}

// While the host reports itself unavailable, reads answer with the defaults ("0") and writes fail.
// A refused slider write is not stored either, since it still reads "0". The kEqualiser note is
// the host's own text, word for word.
TEST_F(LinuxAudioLibraryTest, WithoutASoundServerEqualiserWritesFailAndTheNoteSaysWhy) {
  eq.unavailable = "PipeWire is not running, so the equaliser cannot be applied.";
  auto library = Loaded();
  std::string text;
  // Reads still answer, so the bridge's start-up does not write over them.
  EXPECT_EQ(Read(*library, out, "Enable_EQ_GFX", &text), 0);
  EXPECT_EQ(text, "0");
  EXPECT_NE(Write(*library, out, "Enable_EQ_GFX", IntValue(1)), 0);
  EXPECT_NE(Write(*library, out, "EQ_Slider2", IntValue(4)), 0);
  EXPECT_TRUE(eq.applied.empty());
  EXPECT_EQ(Read(*library, out, "EQ_Slider2", &text), 0);
  EXPECT_EQ(text, "0");
  EXPECT_EQ(library->Limitation(AudioFeature::kEqualiser), eq.unavailable);
  // A fault found later (no headset sink) is shown, while writes still go through.
  eq.unavailable.clear();
  eq.fault = "The headset's output was not found in PipeWire, so the equaliser is off.";
  EXPECT_EQ(Write(*library, out, "Enable_EQ_GFX", IntValue(1)), 0);
  EXPECT_EQ(library->Limitation(AudioFeature::kEqualiser), eq.fault);
}

// Every note the library gives is a text id that both languages translate.
TEST(LinuxAudioNotes, EveryNoteIsTranslatedInBothLanguages) {
  // QV_SOURCE_DIR must be defined at build time. The test skips rather than fails when the English
  // file is not under it.
  const fs::path folder = fs::path(QV_SOURCE_DIR) / "data" / "Language";
  if (!fs::exists(folder / "lan_en.xml")) GTEST_SKIP() << "source tree not found";
  for (const char* file : {"lan_en.xml", "lan_cn.xml"}) {
    std::ifstream in(folder / file);
    std::stringstream text;
    text << in.rdbuf();
    for (const char* id :
         {kNoteNoCard, kNoteNoMixer, kNoteNoMicControls, kNoteNoMonitor, kNoteVoiceChangerNeedsDsp,
          kNoteEffectsNeedDsp, kNoteNoPipeWire, kNoteNoPipeWireTools, kNoteEqNoOutput,
          kNoteEqNotStarted, kNoteEqStopped, kNoteEqBypassed}) {
      // The exact form `<Text id="...">` is searched for, so an id that only appears elsewhere in
      // the file does not count.
      EXPECT_NE(text.str().find(std::string("<Text id=\"") + id + "\">"), std::string::npos)
          << id << " in " << file;
    }
  }
}

// ---- the equaliser chain ----------------------------------------------------------------

const char* kDump = R"([
  {"id": 40, "type": "PipeWire:Interface:Device",
   "info": {"props": {"device.api": "alsa", "api.alsa.card": "0", "device.name": "alsa_card.pci"}}},
  {"id": 41, "type": "PipeWire:Interface:Node",
   "info": {"props": {"media.class": "Audio/Sink", "device.id": 40, "node.name": "builtin"}}},
  {"id": 50, "type": "PipeWire:Interface:Device",
   "info": {"props": {"device.api": "alsa", "api.alsa.card": "3",
                      "device.vendor.id": "0x0c76", "device.product.id": "0x1630"}}},
  {"id": 51, "type": "PipeWire:Interface:Node",
   "info": {"props": {"media.class": "Audio/Source", "device.id": 50, "node.name": "hs.mic"}}},
  {"id": 52, "type": "PipeWire:Interface:Node",
   "info": {"props": {"media.class": "Audio/Sink", "device.id": 50,
                      "node.name": "alsa_output.usb-headset.analog-stereo"}}},
  {"id": 60, "type": "PipeWire:Interface:Metadata", "props": {"metadata.name": "default"},
   "metadata": [{"subject": 0, "key": "default.audio.sink", "type": "Spa:String:JSON",
                 "value": {"name": "alsa_output.usb-headset.analog-stereo"}}]},
  {"id": 70, "type": "PipeWire:Interface:Client",
   "info": {"props": {"application.process.id": "OWNER_PID"}}},
  {"id": 71, "type": "PipeWire:Interface:Node",
   "info": {"props": {"media.class": "Audio/Sink", "client.id": 70,
                      "node.name": "qv5307_headset_equaliser"}}}
])";

// A parse failure marks the test failed but still returns the value, null or partly filled, so the
// checks that follow report as well.
Json::Value Parse(const std::string& text) {
  Json::Value v;
  std::istringstream in(text);
  Json::CharReaderBuilder builder;
  std::string errors;
  EXPECT_TRUE(Json::parseFromStream(builder, in, &v, &errors)) << errors;
  return v;
}

// Card 3 matches device 50 by its card number. Card 7 matches no device, and the sink is still
// found through device 50's vendor and product ids.
TEST(LinuxAudioEqualiserChain, HeadsetSinkFoundByCardOrIdentityAndUnsafeNamesRefused) {
  const Json::Value dump = Parse(kDump);
  EXPECT_EQ(FindHeadsetSink(dump, 3), "alsa_output.usb-headset.analog-stereo");
  // Card number unknown to the server (another numbering): the USB identity still finds it.
  EXPECT_EQ(FindHeadsetSink(dump, 7), "alsa_output.usb-headset.analog-stereo");
  Json::Value noHeadset = Parse(kDump);
  // Only device 40 and node 41 are kept, which belong to another card: there is no headset sink.
  noHeadset.resize(2);
  EXPECT_EQ(FindHeadsetSink(noHeadset, 3), "");
  Json::Value quoted = Parse(kDump);
  // Element 4 is node 52. A name with quotes and braces could break the configuration text it is
  // placed in, so such a sink is not returned at all.
  quoted[4]["info"]["props"]["node.name"] = "a\" } ] context.exec = [ {";
  EXPECT_EQ(FindHeadsetSink(quoted, 3), "");
  EXPECT_EQ(FindHeadsetSink(Json::Value("not a list"), 3), "");
}

// The numbers after `key` in `text`, in order.
std::vector<double> NumbersAfter(const std::string& text, const std::string& key) {
  std::vector<double> out;
  for (size_t at = 0; (at = text.find(key, at)) != std::string::npos; at += key.size()) {
    out.push_back(std::stod(text.substr(at + key.size())));
  }
  return out;
}

// The last slider, 99, is past the range. The expected gains are solved from a copy in which it is
// replaced by kEqualiserMaxGainDb, so the config must have clamped it the same way.
TEST(LinuxAudioEqualiserChain, ConfigurationChainsPreGainAndTenSolvedBandsIntoTheHeadset) {
  EqualiserState state;
  state.enabled = true;
  state.gainsDb = {7, 11, 2, -3, -1, 4, 9, 12, 9, 99};
  const std::string config = FilterChainConfig(state, "alsa_output.usb-headset");
  // The filters carry the solved gains, not the sliders; a slider beyond the range counts as
  // its end.
  std::array<int, kEqualiserBands> clamped = state.gainsDb;
  clamped[9] = kEqualiserMaxGainDb;
  const EqualiserFilterGains gains = CompensatedGains(clamped);
  // The pre-gain first, then the ten bands.
  const std::vector<double> all = NumbersAfter(config, "\"Gain\" = ");
  // Eleven "Gain" entries: the pre-gain and then the ten bands.
  ASSERT_EQ(all.size(), 11u);
  EXPECT_NEAR(all[0], gains.preGainDb, 1e-5);
  for (int i = 0; i < kEqualiserBands; ++i) EXPECT_NEAR(all[i + 1], gains.bandsDb[i], 1e-5) << i;
  // The pre-gain is a high shelf with its frequency at 0.
  EXPECT_NE(config.find("name = pregain label = bq_highshelf control = { \"Freq\" = 0 "),
            std::string::npos);
  EXPECT_NE(config.find("\"Freq\" = 16000 \"Q\" = 1.41 "), std::string::npos);
  // The links run pregain → band1 → … → band10. The first and last links are checked.
  EXPECT_NE(config.find("{ output = \"pregain:Out\" input = \"band1:In\" }"), std::string::npos);
  EXPECT_NE(config.find("{ output = \"band9:Out\" input = \"band10:In\" }"), std::string::npos);
  // The chain plays into the headset's sink, must not be moved to another output, and is itself
  // offered as an audio sink.
  EXPECT_NE(config.find("target.object = \"alsa_output.usb-headset\""), std::string::npos);
  EXPECT_NE(config.find("node.dont-reconnect = true"), std::string::npos);
  EXPECT_NE(config.find("media.class = Audio/Sink"), std::string::npos);
  // The running chain gets the same values as its parameters.
  const std::string params = ChainControlParams(state);
  EXPECT_EQ(NumbersAfter(params, ":Gain\" ").size(), 11u);
  EXPECT_NEAR(NumbersAfter(params, "\"band10:Gain\" ")[0], gains.bandsDb[9], 1e-5);
  EXPECT_NEAR(NumbersAfter(params, "\"pregain:Gain\" ")[0], gains.preGainDb, 1e-5);
}

TEST(LinuxAudioEqualiserChain, EqualiserNodeFoundOnlyForItsOwnProcess) {
  std::string text = kDump;
  // 9 is the length of "OWNER_PID", the placeholder in the fixture's client entry.
  text.replace(text.find("OWNER_PID"), 9, "4242");
  const Json::Value dump = Parse(text);
  // Node 71 belongs to client 70, whose process id is now 4242. An id of 0 is accepted for any
  // owner, while 4243 does not match.
  EXPECT_EQ(FindEqualiserNode(dump, 4242), 71);
  EXPECT_EQ(FindEqualiserNode(dump, 0), 71);
  EXPECT_EQ(FindEqualiserNode(dump, 4243), -1);  // a chain of another run
  Json::Value without = dump;
  // Dropping the last element removes node 71, leaving no equaliser node at all.
  without.resize(without.size() - 1);
  EXPECT_EQ(FindEqualiserNode(without, 0), -1);
}

// The order of choice: the sink's own Format rate, then the "settings" metadata's clock.rate, then
// kEqualiserSampleRate. An unusable format rate such as 7 falls back to the clock rate.
TEST(LinuxAudioEqualiserChain, GraphRateFromTheSinksFormatElseTheServersClock) {
  Json::Value dump = Parse(kDump);
  const std::string headset = "alsa_output.usb-headset.analog-stereo";
  EXPECT_EQ(GraphRate(dump, headset), kEqualiserSampleRate);
  Json::Value settings;
  settings["type"] = "PipeWire:Interface:Metadata";
  settings["props"]["metadata.name"] = "settings";
  Json::Value entry;
  entry["subject"] = 0;
  entry["key"] = "clock.rate";
  entry["value"] = "96000";
  settings["metadata"].append(entry);
  dump.append(settings);
  EXPECT_EQ(GraphRate(dump, headset), 96000);
  Json::Value format;
  format["rate"] = 44100;
  // Element 4 is node 52. jsoncpp creates the "params" and "Format" members on first use.
  dump[4]["info"]["params"]["Format"].append(format);
  EXPECT_EQ(GraphRate(dump, headset), 44100);
  dump[4]["info"]["params"]["Format"][0]["rate"] = 7;  // nonsense: the clock's rate instead
  EXPECT_EQ(GraphRate(dump, headset), 96000);
  EXPECT_EQ(GraphRate(Json::Value("not a list"), headset), kEqualiserSampleRate);
}

// Slider sets whose response the solved gains must meet: every built-in preset, the extremes,
// and neighbours pulling hard against each other.
std::vector<std::array<int, kEqualiserBands>> SliderCases() {
  // Each preset is copied into a zeroed ten-band array. The fixed cases add full boost, full cut,
  // flat, boost at both ends only, and alternating ±12.
  std::vector<std::array<int, kEqualiserBands>> cases;
  for (const auto& preset : EqPresetTable) {
    std::array<int, kEqualiserBands> bands{};
    std::copy(preset.begin(), preset.end(), bands.begin());
    cases.push_back(bands);
  }
  cases.push_back({24, 24, 24, 24, 24, 24, 24, 24, 24, 24});
  cases.push_back({-24, -24, -24, -24, -24, -24, -24, -24, -24, -24});
  cases.push_back({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  cases.push_back({24, 0, 0, 0, 0, 0, 0, 0, 0, 24});
  cases.push_back({12, -12, 12, -12, 12, -12, 12, -12, 12, -12});
  return cases;
}

// At each of the three rates, the gains solved for that rate must give a chain response within
// 0.05 dB of the slider at every band centre.
TEST(LinuxAudioEqualiserGains, ResponseAtEveryBandCentreMeetsItsSlider) {
  // At the rates a headset runs at: the filters' overlap, and so their gains, differ with it.
  for (const double rate : {44100.0, 48000.0, 96000.0}) {
    for (const auto& sliders : SliderCases()) {
      const EqualiserFilterGains gains = CompensatedGains(sliders, rate);
      for (int i = 0; i < kEqualiserBands; ++i) {
        EXPECT_NEAR(ChainResponseDb(gains.bandsDb, kEqualiserBandHz[i], rate), sliders[i], 0.05)
            << "band " << i + 1 << " at " << rate << " of " << ::testing::PrintToString(sliders);
      }
    }
  }
  // Uncompensated, neighbours add up: the fault the solving is there for.
  const auto& preset12 = EqPresetTable[11];
  std::array<double, kEqualiserBands> raw{};
  std::copy(preset12.begin(), preset12.end(), raw.begin());
  EXPECT_GT(ChainResponseDb(raw, 4000) - preset12[7], 3.0);
}

// A biquad as the server runs it (direct form I, 64-bit state), for the clipping check.
struct Peaking {
  // The coefficients come from the frequency, the gain and the rate. Q is fixed at 1.41, the same
  // Q that the config test finds in the chain file. x1/x2 and y1/y2 are the last two inputs and
  // outputs.
  double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  Peaking(double hz, double db, double rate) {
    // `a` is the amplitude factor 10^(dB/40), and w0 is the centre frequency in radians per
    // sample.
    const double a = std::pow(10.0, db / 40), w0 = 2 * M_PI * hz / rate;
    const double alpha = std::sin(w0) / (2 * 1.41), k = std::cos(w0);
    // Everything is divided by a0, so the recursion runs with a leading output coefficient of 1.
    // At 0 dB, a = 1 and the b's equal the a's, so the filter passes the signal unchanged.
    const double a0 = 1 + alpha / a;
    b0 = (1 + alpha * a) / a0;
    b1 = -2 * k / a0;
    b2 = (1 - alpha * a) / a0;
    a1 = -2 * k / a0;
    a2 = (1 - alpha / a) / a0;
  }
  // One sample of direct form I. The state shifts after the output is formed, since the output
  // needs the old values.
  double Run(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    return y;
  }
};

// Two seconds of noise at 48 kHz are run through every slider case, with the solved pre-gain first
// and then the ten peaking filters. No output sample may go above full scale.
TEST(LinuxAudioEqualiserGains, PreGainKeepsFullScalePinkNoiseFromClipping) {
  // Pink noise (Paul Kellet's filter over white noise), scaled to peak at full scale.
  std::vector<double> noise(48000 * 2);
  // A fixed seed gives the same noise on every run. Unsigned arithmetic wraps modulo 2^32.
  uint32_t seed = 12345;
  double p0 = 0, p1 = 0, p2 = 0;
  for (double& v : noise) {
    seed = seed * 1664525u + 1013904223u;
    // Maps the 32-bit state onto [-1, 1).
    const double white = static_cast<double>(seed) / 4294967296.0 * 2 - 1;
    p0 = 0.99765 * p0 + white * 0.0990460;
    p1 = 0.96300 * p1 + white * 0.2965164;
    p2 = 0.57000 * p2 + white * 1.0526913;
    v = p0 + p1 + p2 + white * 0.1848;
  }
  double peak = 0;
  for (double v : noise) peak = std::max(peak, std::abs(v));
  // Scales the peak sample to exactly 1.0, so any boost the pre-gain fails to take back shows up
  // as clipping.
  for (double& v : noise) v /= peak;

  for (const auto& sliders : SliderCases()) {
    const EqualiserFilterGains gains = CompensatedGains(sliders);
    EXPECT_LE(gains.preGainDb, 0.0);
    std::vector<Peaking> chain;
    for (int i = 0; i < kEqualiserBands; ++i) {
      chain.emplace_back(kEqualiserBandHz[i], gains.bandsDb[i], kEqualiserSampleRate);
    }
    // Converts dB to amplitude (dB/20, since this scales the signal).
    const double pre = std::pow(10.0, gains.preGainDb / 20);
    size_t over = 0;
    for (double x : noise) {
      double y = x * pre;
      for (Peaking& f : chain) y = f.Run(y);
      if (std::abs(y) > 1.0) ++over;
    }
    EXPECT_EQ(over, 0u) << ::testing::PrintToString(sliders) << " pre-gain " << gains.preGainDb;
    // The pre-gain takes back exactly the loudest boost: nothing quieter than it must be.
    double loudest = -100;
    // A sweep in 1% steps from 20 Hz to 20 kHz, about 695 points.
    for (double hz = 20; hz <= 20000; hz *= 1.01) {
      loudest = std::max(loudest, ChainResponseDb(gains.bandsDb, hz));
    }
    // `max(0, loudest)` means that cases with only cuts must have a pre-gain of 0 dB, not a boost.
    EXPECT_NEAR(std::max(0.0, loudest), -gains.preGainDb, 0.05);
  }
}

// The real host with stand-in programs: a dump program that prints the fixture and a server
// that notes each start and then waits to be stopped.
class EqualiserProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // pw-dump substitutes the process id from the last line of "starts" for OWNER_PID, or 0 if
    // nothing has started. This makes node 71 look owned by the newest server.
    dir.Write("dump.json", kDump);
    // The fixture's chain is the client of the last server started.
    dir.Write("pw-dump",
              "#!/bin/sh\npid=$(tail -n1 \"" + (dir.path / "starts").string() +
                  "\" 2>/dev/null | cut -d' ' -f1)\nsed \"s/OWNER_PID/${pid:-0}/\" \"" +
                  (dir.path / "dump.json").string() + "\"\n",
              true);
    SetCli(0);
    // `exec sleep 30` keeps the shell's process id, so the id written to "starts" is the process
    // that must later be stopped.
    dir.Write(
        "server",
        "#!/bin/sh\necho \"$$ $*\" >> \"" + (dir.path / "starts").string() + "\"\nexec sleep 30\n",
        true);
    dir.Write("pw-metadata",
              "#!/bin/sh\necho \"$*\" >> \"" + (dir.path / "metadata").string() + "\"\n", true);
    // An empty file named like the server's socket is enough for the host to treat the server as
    // present.
    dir.Write("pipewire-0", "");  // the server's socket
  }
  // A pw-cli that notes its calls and ends with `status`.
  void SetCli(int status) {
    dir.Write("pw-cli",
              "#!/bin/sh\necho \"$*\" >> \"" + (dir.path / "cli").string() + "\"\nexit " +
                  std::to_string(status) + "\n",
              true);
  }
  // A missing log file gives an empty list.
  std::vector<std::string> CliCalls() {
    std::vector<std::string> lines;
    std::ifstream in(dir.path / "cli");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The fixture with the default metadata's entries replaced.
  void SetDefaults(const std::string& inForce, const std::string& configured) {
    Json::Value dump = Parse(kDump);
    Json::Value& entries = dump[5]["metadata"];
    entries[0]["value"]["name"] = inForce;
    Json::Value entry;
    entry["subject"] = 0;
    entry["key"] = "default.configured.audio.sink";
    entry["value"] = "{ \"name\": \"" + configured + "\" }";  // as text, as older servers give
    entries.append(entry);
    dir.Write("dump.json", dump.toStyledString());
  }
  std::vector<std::string> MetadataCalls() {
    std::vector<std::string> lines;
    std::ifstream in(dir.path / "metadata");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // All programs and the runtime directory point into the temp dir, so no real sound server is
  // touched.
  PipeWireEqualiserHost::Options Options() {
    PipeWireEqualiserHost::Options o;
    o.runtimeDir = dir.path.string();
    o.serverBinary = (dir.path / "server").string();
    o.dumpBinary = (dir.path / "pw-dump").string();
    o.metadataBinary = (dir.path / "pw-metadata").string();
    o.cliBinary = (dir.path / "pw-cli").string();
    o.cleanupTimeout = 2000ms;  // stand-in shells may start slowly on a busy machine
    o.settle = 100ms;           // margin for a busy machine: the test's changes come within it
    return o;
  }
  std::vector<std::string> Starts() {
    std::vector<std::string> lines;
    std::ifstream in(dir.path / "starts");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Signal 0 checks only that the process exists; nothing is sent.
  static bool Alive(const std::string& startLine) {
    // std::stoi stops at the space, taking the process id from "pid args".
    const pid_t pid = std::stoi(startLine);
    return ::kill(pid, 0) == 0;
  }
  TempDir dir;
};

// Five quick Applies must produce one start, using the last gain. A later gain change goes to node
// 71 through pw-cli, with no restart. A refused change causes a fresh start and the old process
// ends. Disabling stops the chain, and destroying the host kills it within a second and deletes
// its config file.
TEST_F(EqualiserProcessTest, ChangesSettleIntoOneStartAndTheChainEndsWhenTurnedOffOrDestroyed) {
  auto host = std::make_unique<PipeWireEqualiserHost>(Options());
  ASSERT_EQ(host->Unavailable(), "");
  EqualiserState state;
  state.enabled = true;
  // Each Apply comes well within the 100 ms settle time of the last, so they merge into one start.
  for (int gain = 1; gain <= 5; ++gain) {  // a slider dragged
    state.gainsDb[0] = gain;
    host->Apply(3, state);
  }
  ASSERT_TRUE(WaitFor([&] { return Starts().size() == 1; }));
  EXPECT_NE(Starts()[0].find("-c " + host->ConfigPath()), std::string::npos);
  std::ifstream config(host->ConfigPath());
  std::stringstream text;
  text << config.rdbuf();
  // The last value dragged to, solved.
  ASSERT_EQ(NumbersAfter(text.str(), "\"Gain\" = ").size(), 11u);
  // Index 1 is band 1 (index 0 is the pre-gain) and must hold the gain solved for 5.
  EXPECT_NEAR(NumbersAfter(text.str(), "\"Gain\" = ")[1],
              CompensatedGains(state.gainsDb).bandsDb[0], 1e-5);
  EXPECT_NE(text.str().find("alsa_output.usb-headset.analog-stereo"), std::string::npos);

  // A new gain goes to the running chain's sink node as its parameters: no restart.
  state.gainsDb[9] = -4;
  host->Apply(3, state);
  ASSERT_TRUE(WaitFor([&] { return CliCalls().size() == 1; }));
  EXPECT_EQ(CliCalls()[0], "set-param 71 Props " + ChainControlParams(state));
  // Gives a wrong restart time to appear before the start count is checked.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Starts().size(), 1u);
  EXPECT_TRUE(Alive(Starts()[0]));
  EXPECT_TRUE(host->Running());

  // A chain that refuses them is started afresh with them; the old process is gone.
  SetCli(1);
  state.gainsDb[9] = -6;
  host->Apply(3, state);
  ASSERT_TRUE(WaitFor([&] { return Starts().size() == 2 && host->Running(); }));
  EXPECT_TRUE(WaitFor([&] { return !Alive(Starts()[0]); }));
  const std::string second = Starts()[1];

  state.enabled = false;
  host->Apply(3, state);
  EXPECT_TRUE(WaitFor([&] { return !host->Running() && !Alive(second); }));

  state.enabled = true;
  host->Apply(3, state);
  ASSERT_TRUE(WaitFor([&] { return Starts().size() == 3 && host->Running(); }));
  const std::string third = Starts()[2];
  const std::string path = host->ConfigPath();
  const auto before = std::chrono::steady_clock::now();
  // Destruction is timed: stopping the chain must not wait out the server's 30-second sleep.
  host.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  EXPECT_TRUE(WaitFor([&] { return !Alive(third); }, 1000ms));
  EXPECT_FALSE(fs::exists(path));
  // Still three starts, so the teardown did not start the chain again.
  EXPECT_EQ(Starts().size(), 3u);
}

// Sound sent to the headset must pass the equaliser to be heard; when the chain goes, the
// headset gets the default role back, unless the user chose another output meanwhile.
TEST_F(EqualiserProcessTest, DefaultRoleTakenFromTheHeadsetOnlyAndGivenBackOnlyIfStillHeld) {
  // `take` and `giveBack` are the exact argument lines pw-metadata must receive.
  const std::string headset = "alsa_output.usb-headset.analog-stereo";
  const std::string take = std::string("0 default.configured.audio.sink { \"name\": \"") +
                           kEqualiserSinkName + "\" } Spa:String:JSON";
  const std::string giveBack =
      "0 default.configured.audio.sink { \"name\": \"" + headset + "\" } Spa:String:JSON";
  EqualiserState state;
  state.enabled = true;
  {
    auto host = std::make_unique<PipeWireEqualiserHost>(Options());
    // The fixture's default is the headset's sink, so the first Apply makes the equaliser sink the
    // configured default.
    host->Apply(3, state);
    ASSERT_TRUE(WaitFor([&] { return MetadataCalls().size() == 1; }));
    EXPECT_EQ(MetadataCalls()[0], take);
    // A restart keeps the role.
    SetDefaults(kEqualiserSinkName, kEqualiserSinkName);
    host->Reapply(3, state);
    ASSERT_TRUE(WaitFor([&] { return Starts().size() == 2 && host->Running(); }));
    host.reset();
    // Checked right after reset with no WaitFor, so the destructor gives the role back before it
    // returns.
    ASSERT_EQ(MetadataCalls().size(), 2u);
    EXPECT_EQ(MetadataCalls()[1], giveBack);
  }
  {
    // The user switched to the speakers while the equaliser ran: turning it off leaves that.
    fs::remove(dir.path / "metadata");
    // Hands the role to the headset again before this host starts, so the next Apply takes it once
    // more.
    SetDefaults(headset, headset);
    PipeWireEqualiserHost host(Options());
    host.Apply(3, state);
    ASSERT_TRUE(WaitFor([&] { return MetadataCalls().size() == 1; }));
    // The user's choice of "builtin" comes after the take. Disabling must then write nothing,
    // which leaves the count at 1.
    SetDefaults("builtin", "builtin");
    state.enabled = false;
    host.Apply(3, state);
    ASSERT_TRUE(WaitFor([&] { return !host.Running(); }));
    EXPECT_EQ(MetadataCalls().size(), 1u);
  }
  {
    // Playing through the speakers from the start: the equaliser takes nothing.
    fs::remove(dir.path / "metadata");
    // Neither default names the headset, so the equaliser may start but must not take the role.
    SetDefaults("builtin", "builtin");
    PipeWireEqualiserHost host(Options());
    state.enabled = true;
    host.Apply(3, state);
    ASSERT_TRUE(WaitFor([&] { return host.Running(); }));
  }
  // The third host is destroyed at the end of its block, and even its destruction writes nothing.
  EXPECT_TRUE(MetadataCalls().empty());
}

// With no headset sink, the host retries every 50 ms and reports kNoteEqNoOutput meanwhile. Once
// the sink appears, the chain starts and the note clears.
TEST_F(EqualiserProcessTest, ALateOutputIsWaitedForAndAReturnedOneGetsAFreshChain) {
  dir.Write("dump.json", "[]");
  auto options = Options();
  options.retryDelay = 50ms;
  PipeWireEqualiserHost host(options);
  EqualiserState state;
  state.enabled = true;
  host.Apply(3, state);
  ASSERT_TRUE(WaitFor([&] { return host.Fault() == kNoteEqNoOutput; }));
  dir.Write("dump.json", kDump);  // the server has made the headset's sink
  ASSERT_TRUE(WaitFor([&] { return host.Running(); }));
  EXPECT_EQ(host.Fault(), "");
  // An Apply with an unchanged state is not a restart. Only Reapply starts a second process.
  host.Apply(3, state);  // unchanged: the chain goes on
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(Starts().size(), 1u);
  host.Reapply(3, state);
  ASSERT_TRUE(WaitFor([&] { return Starts().size() == 2 && host.Running(); }));
}

// One attempt with no sink gives up, with the note set and nothing started. Without the socket
// file the server is reported missing. With the programs missing, the tools are reported missing.
TEST_F(EqualiserProcessTest, NoHeadsetSinkNoServerOrNoProgramAreReported) {
  {
    dir.Write("dump.json", "[]");
    auto options = Options();
    // A single look for the sink, with no retries.
    options.sinkAttempts = 1;
    PipeWireEqualiserHost host(options);
    EqualiserState state;
    state.enabled = true;
    host.Apply(3, state);
    ASSERT_TRUE(WaitFor([&] { return host.Fault() == kNoteEqNoOutput; }));
    EXPECT_FALSE(host.Running());
    EXPECT_TRUE(Starts().empty());
  }
  {
    fs::remove(dir.path / "pipewire-0");
    PipeWireEqualiserHost host(Options());
    EXPECT_EQ(host.Unavailable(), kNoteNoPipeWire);
  }
  auto options = Options();
  options.serverBinary = (dir.path / "missing").string();
  options.dumpBinary = "qv-no-such-program";
  PipeWireEqualiserHost host(options);
  EXPECT_EQ(host.Unavailable(), kNoteNoPipeWireTools);
}

// The fixture as it stands with the headset's sink (node 52) and, when `chainToo`, the chain's
// sink (node 71) taken out.
void Remove(const fs::path& file, std::initializer_list<int> ids) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const Json::Value dump = Parse(text.str());
  Json::Value kept(Json::arrayValue);
  for (const Json::Value& object : dump) {
    if (std::find(ids.begin(), ids.end(), object["id"].asInt()) == ids.end()) kept.append(object);
  }
  std::ofstream(file) << kept.toStyledString();
}

// With the watch every 100 ms, the host follows the defaults and the sink on its own. If the
// headset itself becomes the default, that is reported as bypassed. If the sink is lost, the chain
// stops and the role is given back. If it returns, or if node 71 vanishes while the process lives,
// a fresh chain is started.
TEST_F(EqualiserProcessTest, ChainGoesWithTheHeadsetsSinkAndNotesSoundSentPastIt) {
  const std::string headset = "alsa_output.usb-headset.analog-stereo";
  auto options = Options();
  options.watchInterval = 100ms;
  PipeWireEqualiserHost host(options);
  EqualiserState state;
  state.enabled = true;
  host.Apply(3, state);
  ASSERT_TRUE(WaitFor([&] { return host.Running() && MetadataCalls().size() == 1; }));

  // The user picks the headset itself as the output: the sliders would do nothing, so say so.
  SetDefaults(headset, headset);
  ASSERT_TRUE(WaitFor([&] { return host.Fault() == kNoteEqBypassed; }));
  SetDefaults(kEqualiserSinkName, kEqualiserSinkName);
  ASSERT_TRUE(WaitFor([&] { return host.Fault().empty(); }));

  // Unplugged: the chain stops rather than play elsewhere, and the default role goes back.
  Remove(dir.path / "dump.json", {52});
  // Removing node 52 alone stops the chain, and the process is gone too.
  ASSERT_TRUE(WaitFor([&] { return !host.Running() && host.Fault() == kNoteEqNoOutput; }));
  EXPECT_FALSE(Alive(Starts()[0]));
  ASSERT_EQ(MetadataCalls().size(), 2u);
  EXPECT_NE(MetadataCalls()[1].find(headset), std::string::npos);

  // Plugged in again: a fresh chain on it.
  SetDefaults(headset, headset);
  ASSERT_TRUE(WaitFor([&] { return host.Running() && Starts().size() == 2; }));
  EXPECT_EQ(host.Fault(), "");

  // The server removed the chain's sink while its process lives: started afresh.
  Remove(dir.path / "dump.json", {71});
  // Node 71 is gone while the process still lives, which counts as a dead chain: the host starts a
  // third.
  ASSERT_TRUE(WaitFor([&] { return Starts().size() == 3 && host.Running(); }, 3000ms));
}

// The server ends the chain itself when the headset's sink goes (its output may not move): the
// default role still goes back, and the chain returns with the sink.
TEST_F(EqualiserProcessTest, AChainEndedByTheServerGivesTheDefaultBackAndReturnsWithTheSink) {
  const std::string headset = "alsa_output.usb-headset.analog-stereo";
  auto options = Options();
  options.watchInterval = 100ms;
  PipeWireEqualiserHost host(options);
  EqualiserState state;
  state.enabled = true;
  host.Apply(3, state);
  ASSERT_TRUE(WaitFor([&] { return host.Running() && MetadataCalls().size() == 1; }));
  SetDefaults(kEqualiserSinkName, kEqualiserSinkName);
  // Both sinks are taken away and the server is killed from outside, so the host did not stop the
  // chain itself. It must still notice and give back the role.
  Remove(dir.path / "dump.json", {52, 71});
  ::kill(std::stoi(Starts()[0]), SIGKILL);
  ASSERT_TRUE(WaitFor([&] { return MetadataCalls().size() == 2; }));
  // The defaults named the equaliser sink when the chain ended, so the role goes back to the
  // headset.
  EXPECT_NE(MetadataCalls()[1].find(headset), std::string::npos);
  ASSERT_TRUE(WaitFor([&] { return host.Fault() == kNoteEqNoOutput; }));
  SetDefaults(headset, headset);
  ASSERT_TRUE(WaitFor([&] { return host.Running() && Starts().size() == 2; }));
  EXPECT_EQ(host.Fault(), "");
}

// The watch compares the sink's rate with the rate the gains were solved for. If they differ, the
// running chain gets one set-param with gains solved at the new rate, and no restart follows.
TEST_F(EqualiserProcessTest, ANewRateAtTheHeadsetRetunesTheRunningChain) {
  auto options = Options();
  options.watchInterval = 100ms;
  PipeWireEqualiserHost host(options);
  EqualiserState state;
  state.enabled = true;
  state.gainsDb = {2, 1, -2, -4, -8, 4, 12, 16, 18, 15};
  host.Apply(3, state);
  ASSERT_TRUE(WaitFor([&] { return host.Running(); }));
  std::this_thread::sleep_for(300ms);
  // The fixture has no Format, so the rate is kEqualiserSampleRate, the same rate the chain was
  // started with.
  EXPECT_TRUE(CliCalls().empty());  // same rate: nothing to do
  Json::Value dump = Parse(kDump);
  // jsoncpp creates Format[0] here as an object holding only "rate".
  dump[4]["info"]["params"]["Format"][0]["rate"] = 44100;
  dir.Write("dump.json", dump.toStyledString());
  ASSERT_TRUE(WaitFor([&] { return CliCalls().size() == 1; }));
  EXPECT_EQ(CliCalls()[0], "set-param 71 Props " + ChainControlParams(state, 44100));
  // A second wait shows that the retune happens once and is not repeated by each watch pass.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(CliCalls().size(), 1u);
  EXPECT_EQ(Starts().size(), 1u);
}

// pw-metadata takes 0.3 s per call. Destroying the host must still wait for the give-back and then
// remove the note file. The note exists for as long as the role is held.
TEST_F(EqualiserProcessTest, QuittingOnASlowServerStillGivesTheDefaultBack) {
  const std::string headset = "alsa_output.usb-headset.analog-stereo";
  // Tools that answer slowly, as on a loaded server.
  dir.Write("pw-metadata",
            "#!/bin/sh\nsleep 0.3\necho \"$*\" >> \"" + (dir.path / "metadata").string() + "\"\n",
            true);
  auto host = std::make_unique<PipeWireEqualiserHost>(Options());
  const std::string note = host->DefaultNotePath();
  EqualiserState state;
  state.enabled = true;
  host->Apply(3, state);
  ASSERT_TRUE(WaitFor([&] { return MetadataCalls().size() == 1; }));
  EXPECT_TRUE(fs::exists(note));
  SetDefaults(kEqualiserSinkName, kEqualiserSinkName);
  host.reset();
  // Checked right after reset, so the slow call finished inside the destructor.
  ASSERT_EQ(MetadataCalls().size(), 2u);
  EXPECT_NE(MetadataCalls()[1].find(headset), std::string::npos);
  EXPECT_FALSE(fs::exists(note));
}

TEST_F(EqualiserProcessTest, AfterACrashTheNextStartGivesTheDefaultBack) {
  const std::string headset = "alsa_output.usb-headset.analog-stereo";
  // A short-lived host is built only to learn where the note lives.
  const std::string note = PipeWireEqualiserHost(Options()).DefaultNotePath();
  // What a crashed run leaves: its note, and the default naming its chain's sink, now gone.
  SetDefaults(kEqualiserSinkName, kEqualiserSinkName);
  Remove(dir.path / "dump.json", {71});
  // The note is written into the temp dir under the note's file name, holding the headset's sink
  // name. The existence checks that follow show this is where a host looks for it.
  dir.Write(fs::path(note).filename().string(), headset + "\n");
  {
    // Just constructing a host finds the note and gives back the role, because the default still
    // names the equaliser sink.
    PipeWireEqualiserHost host(Options());  // no equaliser use at all this time
    ASSERT_TRUE(WaitFor([&] { return MetadataCalls().size() == 1; }));
    EXPECT_NE(MetadataCalls()[0].find(headset), std::string::npos);
    ASSERT_TRUE(WaitFor([&] { return !fs::exists(note); }));
  }
  // The user chose another output since: the note goes, the choice stays.
  SetDefaults("builtin", "builtin");
  // The same note again, but "builtin" is now the default. The note is deleted and no metadata
  // call is made.
  dir.Write(fs::path(note).filename().string(), headset + "\n");
  {
    PipeWireEqualiserHost host(Options());
    ASSERT_TRUE(WaitFor([&] { return !fs::exists(note); }));
  }
  EXPECT_EQ(MetadataCalls().size(), 1u);
}

// ---- the machine's own sound system -----------------------------------------------------

TEST(LinuxAudioOnThisMachine, AMissingCardOpensNoMixer) {
  // 31 is past the card numbers the kernel gives, so no mixer is opened.
  EXPECT_EQ(OpenAlsaMixer(31), nullptr);  // beyond the cards the kernel numbers
}

// This test runs only when the headset is attached. It uses the library's default system, and the
// level read must lie in [0, 1]. On failure, the kLevels note shows why.
TEST(LinuxAudioOnThisMachine, HeadsetMixerAnswers) {
  const std::optional<int> card =
      FindUsbSoundCard("/proc/asound", kHeadsetUsbVendor, kHeadsetUsbProduct);
  if (!card) GTEST_SKIP() << "the headset's sound card is not attached to this machine";
  LinuxAudioConfigLibrary library;
  ASSERT_TRUE(library.Load());
  library.CreateDeviceList();
  AudioEndpointHandle input;
  library.GetDeviceById(kAudioInput, 0, &input);
  AudioExchangeBuffer value{};
  EXPECT_EQ(library.PropertyControl(input, "VolumeScalarControl", &value, nullptr, kPropertyRead),
            0)
      << library.Limitation(AudioFeature::kLevels);
  const double level = std::stod(TextOf(value));
  EXPECT_GE(level, 0.0);
  EXPECT_LE(level, 1.0);
}

// Runs only where a sound server is found. A host that is available should report no fault when
// nothing has been applied.
TEST(LinuxAudioOnThisMachine, SoundServerIsSeenWhenRunning) {
  PipeWireEqualiserHost host;
  if (!host.Unavailable().empty())
    GTEST_SKIP() << "no PipeWire on this machine (" << host.Unavailable() << ")";
  EXPECT_EQ(host.Fault(), "");
}

}  // namespace
}  // namespace qv
