// The headset's audio bridge against the simulated library: the initialisation's calls and
// defaults, the endpoint choice, the feature list, the state read, every audio operation's
// calls, stores and saves, and values out of range from the library, the panels and the profile.
#include "headset/headset_audio.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "headset_audio_fixture.h"
#include "platform/trace.h"

namespace qv::test {
namespace {

using Endpoint = SimulatedAudioConfigLibrary::Endpoint;

// Collects the trace lines while alive.
class TraceLines {
 public:
  // Sends every trace line into lines_ until destruction, when the sink is set back to null.
  TraceLines() {
    SetTraceSink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  ~TraceLines() { SetTraceSink(nullptr); }
  // Matches a substring, so a test can name a line's telling part without the rest of its text.
  bool Has(const std::string& line) const {
    for (const std::string& l : lines_) {
      if (l.find(line) != std::string::npos) return true;
    }
    return false;
  }

 private:
  std::vector<std::string> lines_;
};

// ---------------------------------------------------------------------------------------------
// Initialisation

TEST_F(HeadsetAudioTest, InitialisationWritesTheDefaultOfEveryPropertyItCannotRead) {
  // A library with only endpoints and a feature list. Every property read then finds nothing, so
  // the test expects each default to be written after its failed read.
  SimulatedAudioConfigLibrary bare;  // endpoints and a feature list, no other value
  bare.SetEndpoints(kAudioOutput, {{{1, 1, 0, 1}, "out"}});
  bare.SetEndpoints(kAudioInput, {{{2, 2, 0, 1}, "in"}});
  bare.SetValue("GetSupportFeature", "131072,0,0,0,0,0,0");
  // Assigns into library_ rather than building a new HeadsetAudio. The object audio_ was built
  // with then sees the bare contents.
  library_ = bare;
  audio_->Initialise();

  // Endpoints are listed for outputs (0) first, then inputs (1). The feature list is read on each
  // direction. Then each property is read and, on failure, written with its default, in a fixed
  // order.
  std::vector<std::string> expected = {
      "Load",
      "ConfLibInit",
      "CreateDeviceList",
      "GetDeviceCount 0",
      "GetDeviceById 0 0",
      "GetDeviceCount 1",
      "GetDeviceById 1 0",
      "read in GetSupportFeature",
      "read out GetSupportFeature",
      "read out VirtualSurroundEffectControl [4,-1,0]",
      "write out VirtualSurroundEffectControl 0 [4,-1,0]",
      "read in Enable_ENC_LFX [0]",
      "write in Enable_ENC_LFX 0",
      "read in VolumeControl [-1]",
      "write in VolumeControl 0f [-1]",
      "read out Enable_EQ_GFX",
      "write out Enable_EQ_GFX 0",
  };
  // Each of the ten bands gets its own read-then-write pair, band 1 first.
  for (int band = 1; band <= 10; ++band) {
    expected.push_back("read out EQ_Slider" + std::to_string(band));
    expected.push_back("write out EQ_Slider" + std::to_string(band) + " 0");
  }
  const std::vector<std::string> rest = {
      "read out Enable_RFX_GFX",
      "write out Enable_RFX_GFX 0",
      "read out RFX_ENVIRONMENT",
      "write out RFX_ENVIRONMENT 0",
      "read out RFX_ROOMSIZE",
      "write out RFX_ROOMSIZE 0",
      "read in MuteControl",
      "write in MuteControl 0",
      "read in VolumeScalarControl [-1]",
      "write in VolumeScalarControl 0f [-1]",
      "read in AAVolumeControl [0]",
      "write in AAVolumeControl 0f [0]",
      "read in AAMuteControl",
      "write in AAMuteControl 0",
      "read in AAVolumeScalarControl [0]",
      "write in AAVolumeScalarControl 0f [0]",
      "read in Enable_MAGICVOICE",
      "write in Enable_MAGICVOICE 0",
      "read in MagicVoice_Selection",
      "write in MagicVoice_Selection 0",
      // The state read: the defaults now read back; no monitor without "GetAAMaxVol".
      "read in MuteControl",
      "read in VolumeScalarControl [-1]",
      "read in GetAAMaxVol",
      "read in Enable_MAGICVOICE",
      "read in MagicVoice_Selection",
  };
  // The second group of reads is the closing state read. It now finds the defaults just written.
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(Calls(), expected);
  // The output keeps items 0, 4 and 6 of the seven-item list, the same choice FeatureListTest
  // checks on the input.
  EXPECT_EQ(OutputEndpoint().Features, (std::array<int32_t, 3>{131072, 0, 0}));
  // Both texts go from "unset" to empty: no limitation was reported, yet the panels were still
  // told so.
  EXPECT_EQ(voice_.note, "");
  EXPECT_EQ(magic_.unavailable, "");
}

// TypicalHeadset answers every property, so no default is ever written. The 80 and 30 come from
// its scripted answers through the closing state read.
TEST_F(HeadsetAudioTest, InitialisationOfAHeadsetThatAnswersEverythingWritesNothing) {
  audio_->Initialise();
  for (const AudioCall& call : library_.Calls()) {
    EXPECT_NE(call.operation, kPropertyWrite) << call.Describe();
  }
  // The state read at its end.
  EXPECT_EQ(audio_->Settings().MicInValue, 80);
  EXPECT_EQ(audio_->Settings().MicMoniterValue, 30);
}

// A program running for hours on the simulated headset keeps a bounded record of calls, the
// newest ones.
TEST_F(HeadsetAudioTest, TheCallRecordKeepsOnlyTheNewestCallsWithinItsLimit) {
  // Two full initialisations make far more than eight calls. Only the last eight may remain, the
  // newest last.
  library_.SetCallLimit(8);
  audio_->Initialise();
  audio_->Initialise();
  const std::vector<std::string> calls = Calls();
  EXPECT_LE(calls.size(), 8u);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "read in MagicVoice_Selection");
}

// A failing ConfLibInit (-5) is only traced. CreateDeviceList still comes third, and the run
// reaches the state read's last call.
TEST_F(HeadsetAudioTest, ConfLibInitFailingIsTracedAndTheInitialisationGoesOn) {
  TraceLines traces;
  library_.SetConfLibInitResult(-5);
  audio_->Initialise();
  EXPECT_TRUE(traces.Has("ConfLibInit called failed!"));
  const std::vector<std::string> calls = Calls();
  ASSERT_GT(calls.size(), 3u);
  EXPECT_EQ(calls[2], "CreateDeviceList");
  EXPECT_EQ(calls.back(), "read in MagicVoice_Selection");
}

TEST_F(HeadsetAudioTest, WithoutTheLibraryNothingIsCalledAndThePanelsSaySo) {
  library_.SetLoadResult(false);
  // MicInSelect 1 and MicInValue 40, so a value that any operation changed would show against the
  // profile.
  profile_.SetHeadsetSettings({0, 1, 1, 0, 1, 40, 1, 40});
  Show();
  audio_->Initialise();
  // Only Load is attempted. Every later operation stays away from the library.
  EXPECT_EQ(Calls(), std::vector<std::string>{"Load"});
  EXPECT_FALSE(audio_->LibraryLoaded());
  EXPECT_EQ(voice_.note, kAudioNoteNoCard);
  EXPECT_EQ(magic_.unavailable, kAudioNoteNoCard);

  library_.ClearCalls();
  const Json::Value before = profile_.Document();
  voice_.micOn = true;
  audio_->ToggleMicMute();
  // Toggling mute without a library puts the panel's option back, and neither the state nor the
  // profile changes.
  EXPECT_TRUE(voice_.micOn) << "the option goes back: nothing was muted";
  EXPECT_EQ(audio_->MicMuted(), 0);
  EXPECT_EQ(audio_->Settings().MicInSelect, 1) << "nothing taken";
  EXPECT_EQ(profile_.Document(), before) << "nothing stored";
  EXPECT_EQ(saves_, 0);

  voice_.mic = 70;
  audio_->ApplyMicLevel();
  audio_->ReadState();
  // With level 70 unapplied, ReadState leaves 40. Preset 4 is neither shown nor kept, so EqType
  // and the option stay at the profile's 1.
  audio_->SelectEqType(4);  // not applied, so neither shown nor kept
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(audio_->Settings().MicInValue, 40);
  EXPECT_EQ(audio_->Settings().EqType, 1);
  EXPECT_EQ(voice_.eqOption, 1);
  EXPECT_EQ(profile_.Document(), before);
}

// With no output endpoints, initialisation stops after "GetDeviceCount 0", before any input is
// listed. The endpoint record set to Id 42 beforehand is kept.
TEST_F(HeadsetAudioTest, WithoutAnOutputEndpointTheInitialisationStopsAfterTheCount) {
  OutputEndpoint().Handle = {42, 1, 0, 1};
  library_.SetEndpoints(kAudioOutput, {});
  audio_->Initialise();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Load", "ConfLibInit", "CreateDeviceList",
                                               "GetDeviceCount 0"}));
  EXPECT_EQ(OutputEndpoint().Handle.Id, 42) << "the record stays as it was";
  EXPECT_EQ(voice_.note, kAudioNoteNoCard);
}

TEST_F(HeadsetAudioTest, ANotesSaysWhatTheLibraryCannotDo) {
  // Limitations the library reports reach the panels as their notes during Initialise.
  library_.SetLimitation(AudioFeature::kEqualiser, "no equaliser");
  library_.SetLimitation(AudioFeature::kVoiceChanger, "no voice changer");
  audio_->Initialise();
  EXPECT_EQ(voice_.note, "no equaliser");
  EXPECT_EQ(magic_.unavailable, "no voice changer");

  // Panels given later get the notes too.
  FakeVoicePanel later(nullptr);
  // A panel given after initialisation gets the current note at once. A null magic panel is
  // accepted.
  audio_->SetPanels(&later, nullptr);
  EXPECT_EQ(later.note, "no equaliser");
}

// One case of endpoint lists per direction, with the Ids expected to be chosen. The second value
// of each handle is the type and the fourth marks it usable, as the cases' names and results show.
struct EndpointCase {
  const char* name;
  std::vector<Endpoint> outputs;
  std::vector<Endpoint> inputs;
  int32_t output;  // the Id chosen, 42 = kept
  int32_t input;   // 43 = kept
};
// Lets gtest name each case by its name in test names and failure output.
void PrintTo(const EndpointCase& c, std::ostream* out) {
  *out << c.name;
}

class EndpointChoiceTest : public HeadsetAudioTest,
                           public ::testing::WithParamInterface<EndpointCase> {};

// The cases fix the order of choice. Outputs take type 1 first, then 12, 7 and 4, each time the
// first with fourth value 1. Inputs take the first of type 2 whatever its fourth value. With no
// match, the Ids 42 and 43 set beforehand stay.
TEST_P(EndpointChoiceTest, TakesTheFirstUsableEndpointOfTheFirstPreferredType) {
  const EndpointCase& c = GetParam();
  OutputEndpoint().Handle = {42, 1, 0, 1};
  InputEndpoint().Handle = {43, 2, 0, 1};
  library_.SetEndpoints(kAudioOutput, c.outputs);
  library_.SetEndpoints(kAudioInput, c.inputs);
  audio_->Initialise();
  EXPECT_EQ(OutputEndpoint().Handle.Id, c.output);
  EXPECT_EQ(InputEndpoint().Handle.Id, c.input);
}

// In type1_before_others, Id 2 is type 1 but not usable and Id 3 is type 12, so Id 4, the first
// usable type 1, wins over both. In none_usable_keeps_the_record, type 3 is never preferred, the
// type 1 output is unusable and the only input is not type 2, so both records stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, EndpointChoiceTest,
    ::testing::Values(EndpointCase{"type1_before_others",
                                   {{{1, 4, 0, 1}, "a"},
                                    {{2, 1, 0, 0}, "b"},
                                    {{3, 12, 0, 1}, "c"},
                                    {{4, 1, 0, 1}, "d"},
                                    {{5, 1, 0, 1}, "e"}},
                                   {{{20, 2, 0, 1}, "in"}},
                                   4,
                                   20},
                      EndpointCase{"type12_then_7_then_4",
                                   {{{5, 7, 0, 1}, "a"}, {{6, 12, 0, 1}, "b"}, {{7, 4, 0, 1}, "c"}},
                                   {},
                                   6,
                                   43},
                      EndpointCase{"type7", {{{7, 4, 0, 1}, "a"}, {{8, 7, 0, 1}, "b"}}, {}, 8, 43},
                      EndpointCase{"type4", {{{9, 4, 0, 1}, "a"}}, {}, 9, 43},
                      EndpointCase{"none_usable_keeps_the_record",
                                   {{{10, 3, 0, 1}, "a"}, {{11, 1, 0, 0}, "b"}},
                                   {{{21, 1, 0, 1}, "x"}},
                                   42,
                                   43},
                      EndpointCase{
                          "input_type2_whatever_its_state",
                          {{{1, 1, 0, 1}, "out"}},
                          {{{21, 1, 0, 1}, "x"}, {{22, 2, 0, 0}, "y"}, {{23, 2, 0, 1}, "z"}},
                          1,
                          22}),
    [](const auto& i) { return std::string(i.param.name); });

// A count of two billion is cut to kMaxAudioEndpoints GetDeviceById calls, and a negative count
// gives none. The output is still chosen from the endpoints listed within the cap.
TEST_F(HeadsetAudioTest, AnEndpointCountBeyondReasonIsNotBelieved) {
  library_.SetReportedCount(kAudioOutput, 2'000'000'000);
  library_.SetReportedCount(kAudioInput, -7);
  audio_->Initialise();
  int byId = 0;
  for (const AudioCall& call : library_.Calls()) byId += call.function == "GetDeviceById";
  EXPECT_EQ(byId, kMaxAudioEndpoints);
  EXPECT_EQ(OutputEndpoint().Handle.Id, 1);
}

// The raw comma-separated list, the three items expected to be kept, and whether
// "UpdateAPOAvailable failed!" is traced.
struct FeatureCase {
  const char* name;
  const char* list;
  std::array<int32_t, 3> features;
  bool traced;
};
void PrintTo(const FeatureCase& c, std::ostream* out) {
  *out << c.name;
}

class FeatureListTest : public HeadsetAudioTest,
                        public ::testing::WithParamInterface<FeatureCase> {};

TEST_P(FeatureListTest, KeepsItemsZeroFourAndSix) {
  const FeatureCase& c = GetParam();
  TraceLines traces;
  library_.SetValue("GetSupportFeature", c.list);
  // Scripting the voice changer as on lets MagicEnable show whether its state was read at all.
  library_.SetValue("Enable_MAGICVOICE", "1");
  audio_->Initialise();
  EXPECT_EQ(InputEndpoint().Features, c.features);
  EXPECT_EQ(traces.Has("UpdateAPOAvailable failed!"), c.traced);
  // The voice changer's state is read only when the input's first feature has its bit.
  const bool read = (c.features[0] & kVoiceChangerFeatureBit) != 0;
  EXPECT_EQ(audio_->Settings().MagicEnable, read ? 1 : 0);
}

// Empty items are skipped before counting: ",1,,2,3,,4,5,6,7," yields 1..7, so items 0, 4 and 6
// are 1, 5 and 7. Three items are too few: nothing is kept and the trace appears. 4294967295 is
// kept as -1, "x" as 0, and items past the seventh are ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, FeatureListTest,
    ::testing::Values(FeatureCase{"seven", "131072,1,2,3,4,5,6", {131072, 4, 6}, false},
                      FeatureCase{"empty_runs_skipped", ",1,,2,3,,4,5,6,7,", {1, 5, 7}, false},
                      FeatureCase{"three_items", "131072,1,2", {0, 0, 0}, true},
                      FeatureCase{"unsigned_mask", "4294967295,0,0,0,9,0,x", {-1, 9, 0}, false},
                      FeatureCase{"more_than_seven",
                                  "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22",
                                  {1, 5, 7},
                                  false}),
    [](const auto& i) { return std::string(i.param.name); });

// A 5000-character answer is cut to the buffer. Its first item is still read.
TEST_F(HeadsetAudioTest, AnAnswerLongerThanTheBufferIsCutNotOverrun) {
  std::string list = "131072,0,0,0,0,0,0";
  while (list.size() < 5000) list += ",123456789";
  library_.SetValue("GetSupportFeature", list);
  audio_->Initialise();
  EXPECT_EQ(InputEndpoint().Features[0], 131072);
}

// ---------------------------------------------------------------------------------------------
// The state read

struct StateCase {
  const char* name;
  const char* property;
  const char* text;  // nullptr: the read fails
  // Picks the value compared after ReadState.
  std::function<int32_t(const HeadsetAudio&)> field;
  int32_t expected;
};
void PrintTo(const StateCase& c, std::ostream* out) {
  *out << c.name;
}

class StateReadTest : public HeadsetAudioTest, public ::testing::WithParamInterface<StateCase> {};

// The profile gives MagicType 2, MicInSelect 1, MicInValue 55, MicMoniterSelect 1 and
// MicMoniterValue 66, so a rejected answer shows as the profile's value.
TEST_P(StateReadTest, TakesOnlyGoodAnswersWithinRange) {
  const StateCase& c = GetParam();
  Start();
  profile_.SetHeadsetSettings({0, 2, 1, 0, 1, 55, 1, 66});
  audio_->TakeProfile();
  if (c.text != nullptr) {
    library_.SetValue(c.property, c.text);
  } else {
    library_.FailProperty(c.property, kPropertyRead);
  }
  audio_->ReadState();
  EXPECT_EQ(c.field(*audio_), c.expected);
}

int32_t MicSelect(const HeadsetAudio& a) {
  return a.Settings().MicInSelect;
}
int32_t MicMuted(const HeadsetAudio& a) {
  return a.MicMuted();
}
int32_t MicLevel(const HeadsetAudio& a) {
  return a.Settings().MicInValue;
}
int32_t MonitorSelect(const HeadsetAudio& a) {
  return a.Settings().MicMoniterSelect;
}
int32_t MonitorLevel(const HeadsetAudio& a) {
  return a.Settings().MicMoniterValue;
}
int32_t Voice(const HeadsetAudio& a) {
  return a.Settings().MagicType;
}

// A mute of 1 clears the matching select, and a failed read keeps the profile's 1. Levels are
// scaled by 100 and clamped to 0..100. 0.457 gives 45 but 0.28999999 gives 29, so a real fraction
// is cut while float noise below a whole percent is not. Text that is not a number keeps 55.
// Without GetAAMaxVol the monitor is not read. Library voices 0..3 become 1..4, and 4 or -1 leave
// the profile's 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, StateReadTest,
    ::testing::Values(
        StateCase{"muted", "MuteControl", "1", MicSelect, 0},
        StateCase{"muted_flag", "MuteControl", "1", MicMuted, 1},
        StateCase{"mute_read_fails", "MuteControl", nullptr, MicSelect, 1},
        StateCase{"level", "VolumeScalarControl", "0.29", MicLevel, 29},
        StateCase{"level_float_noise", "VolumeScalarControl", "0.28999999", MicLevel, 29},
        StateCase{"level_truncated", "VolumeScalarControl", "0.457", MicLevel, 45},
        StateCase{"level_above_range", "VolumeScalarControl", "2.5", MicLevel, 100},
        StateCase{"level_below_range", "VolumeScalarControl", "-1", MicLevel, 0},
        StateCase{"level_not_a_number", "VolumeScalarControl", "loud", MicLevel, 55},
        StateCase{"monitor_muted", "AAMuteControl", "1", MonitorSelect, 0},
        StateCase{"monitor_level", "AAVolumeScalarControl", "0.5", MonitorLevel, 50},
        StateCase{"no_monitor_without_max", "GetAAMaxVol", nullptr, MonitorLevel, 66},
        StateCase{"voice_3_is_4", "MagicVoice_Selection", "3", Voice, 4},
        StateCase{"voice_0_is_1", "MagicVoice_Selection", "0", Voice, 1},
        StateCase{"voice_4_leaves_it", "MagicVoice_Selection", "4", Voice, 2},
        StateCase{"voice_negative_leaves_it", "MagicVoice_Selection", "-1", Voice, 2}),
    [](const auto& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------------
// The audio operations: their calls, and whether they store and save

class OperationTest;

// setup runs after Start and Show and may change the panels or profile. calls and saves are what
// the operation alone must produce.
struct OperationCase {
  const char* name;
  std::function<void(OperationTest&)> setup;  // may be empty
  std::function<void(HeadsetAudio&)> operation;
  std::vector<std::string> calls;
  int saves;
};
void PrintTo(const OperationCase& c, std::ostream* out) {
  *out << c.name;
}

// Exposes the fixture's protected members so free setup functions such as TwoCustomPresets can
// reach them.
class OperationTest : public HeadsetAudioTest, public ::testing::WithParamInterface<OperationCase> {
 public:
  FakeVoicePanel& Voice() { return voice_; }
  FakeMagicPanel& Magic() { return magic_; }
  CHs6533Profiledata& Profile() { return profile_; }
  HeadsetAudio& Audio() { return *audio_; }
};

TEST_P(OperationTest, MakesItsCallsInOrder) {
  const OperationCase& c = GetParam();
  Start();
  Show();
  if (c.setup) c.setup(*this);
  // Clears what setup caused, so only the operation's own calls and saves are compared.
  library_.ClearCalls();
  saves_ = 0;
  c.operation(*audio_);
  EXPECT_EQ(Calls(), c.calls);
  EXPECT_EQ(saves_, c.saves);
}

// Two custom presets; the second is selected in the combo.
void TwoCustomPresets(OperationTest& test) {
  test.Profile().SetCustomEqNames({"one", "two"});
  test.Profile().SetCustomEqBands(0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  test.Profile().SetCustomEqBands(1, {1, 2, 3, 4, 5, -6, -7, -8, -9, 20});
  test.Audio().TakeProfile();
  test.Audio().FillPanels();
  // Set after FillPanels, so the combo's selection is the one the test chose.
  test.Voice().selection = 1;
}

// Levels go out as scalars (35 as 0.35f, 100 as 1f). Presets 0 and 14 are ignored. Custom type 13
// writes the selected custom preset's bands and saves twice, or saves once with no preset. A band
// move writes but never saves, and clamps 900 to 20. Band index 10 is ignored. Turning the voice
// changer on also writes Enable_MICECHO 0. Voice 3 is written as 2, and voices 0 and 5 are
// ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, OperationTest,
    ::testing::Values(
        OperationCase{"mic_mute",
                      {},
                      [](HeadsetAudio& a) { a.ToggleMicMute(); },
                      {"write in MuteControl 1"},
                      1},
        OperationCase{"mic_level",
                      [](OperationTest& fixture) { fixture.Voice().mic = 35; },
                      [](HeadsetAudio& a) { a.ApplyMicLevel(); },
                      {"write in VolumeScalarControl 0.35f [-1]"},
                      1},
        OperationCase{"monitor_mute",
                      {},
                      [](HeadsetAudio& a) { a.ToggleMonitorMute(); },
                      {"write in AAMuteControl 1"},
                      1},
        OperationCase{"monitor_level",
                      [](OperationTest& fixture) { fixture.Voice().monitor = 100; },
                      [](HeadsetAudio& a) { a.ApplyMonitorLevel(); },
                      {"write in AAVolumeScalarControl 1f [0]"},
                      1},
        OperationCase{"preset_5_writes_ten_zeros",
                      {},
                      [](HeadsetAudio& a) { a.SelectEqType(5); },
                      EqualiserWrites(std::vector<int32_t>(10, 0)),
                      1},
        OperationCase{"preset_11",
                      {},
                      [](HeadsetAudio& a) { a.SelectEqType(11); },
                      EqualiserWrites(Preset(11)),
                      1},
        OperationCase{"preset_0", {}, [](HeadsetAudio& a) { a.SelectEqType(0); }, {}, 0},
        OperationCase{"preset_14", {}, [](HeadsetAudio& a) { a.SelectEqType(14); }, {}, 0},
        OperationCase{"custom_type_applies_the_selected_preset", TwoCustomPresets,
                      [](HeadsetAudio& a) { a.SelectEqType(13); },
                      EqualiserWrites({1, 2, 3, 4, 5, -6, -7, -8, -9, 20}), 2},
        OperationCase{
            "custom_type_without_a_preset", {}, [](HeadsetAudio& a) { a.SelectEqType(13); }, {}, 1},
        OperationCase{"band_slider",
                      [](OperationTest& fixture) { fixture.Voice().bands[3] = -12; },
                      [](HeadsetAudio& a) { a.ApplyEqBand(3); },
                      {"write out EQ_Slider4 -12"},
                      0},
        OperationCase{"band_slider_out_of_range_gain",
                      [](OperationTest& fixture) { fixture.Voice().bands[9] = 900; },
                      [](HeadsetAudio& a) { a.ApplyEqBand(9); },
                      {"write out EQ_Slider10 20"},
                      0},
        OperationCase{
            "band_10_does_not_exist", {}, [](HeadsetAudio& a) { a.ApplyEqBand(10); }, {}, 0},
        OperationCase{"custom_preset_selected", TwoCustomPresets,
                      [](HeadsetAudio& a) { a.ApplyCustomEq(); },
                      EqualiserWrites({1, 2, 3, 4, 5, -6, -7, -8, -9, 20}), 1},
        OperationCase{
            "custom_preset_none_selected", {}, [](HeadsetAudio& a) { a.ApplyCustomEq(); }, {}, 0},
        OperationCase{"save_custom_preset_writes_nothing",
                      [](OperationTest& fixture) { fixture.Voice().name = "new"; },
                      [](HeadsetAudio& a) { EXPECT_EQ(a.SaveCustomEq(), 1); },
                      {},
                      1},
        OperationCase{"delete_custom_preset_writes_nothing",
                      TwoCustomPresets,
                      [](HeadsetAudio& a) { a.DeleteCustomEq(); },
                      {},
                      1},
        OperationCase{"voice_changer_on",
                      [](OperationTest& fixture) { fixture.Magic().enabled = true; },
                      [](HeadsetAudio& a) { a.ToggleVoiceChanger(); },
                      {"write in Enable_MAGICVOICE 1", "write in Enable_MICECHO 0"},
                      1},
        OperationCase{"voice_changer_off",
                      {},
                      [](HeadsetAudio& a) { a.ToggleVoiceChanger(); },
                      {"write in Enable_MAGICVOICE 0"},
                      1},
        OperationCase{"voice_3",
                      {},
                      [](HeadsetAudio& a) { a.SelectVoice(3); },
                      {"write in MagicVoice_Selection 2"},
                      1},
        OperationCase{"voice_0", {}, [](HeadsetAudio& a) { a.SelectVoice(0); }, {}, 0},
        OperationCase{"voice_5", {}, [](HeadsetAudio& a) { a.SelectVoice(5); }, {}, 0}),
    [](const auto& i) { return std::string(i.param.name); });

// A preset sets the sliders, the profile's bands for that preset and EqType (the record's third
// value), and turns custom editing off.
TEST_F(HeadsetAudioTest, APresetShowsStoresAndKeepsItsBands) {
  Start();
  Show();
  audio_->SelectEqType(5);
  EXPECT_EQ(SliderValues(), std::vector<int32_t>(10, 0));
  EXPECT_EQ(profile_.EqBands(5), std::vector<int32_t>(10, 0));
  EXPECT_EQ(profile_.HeadsetSettings()[2], 5);
  EXPECT_EQ(voice_.eqOption, 5);
  EXPECT_FALSE(voice_.customEnabled);

  audio_->SelectEqType(12);
  EXPECT_EQ(SliderValues(), Preset(12));
  EXPECT_EQ(audio_->EqBandValues(), Preset(12));
  EXPECT_EQ(profile_.EqBands(12), Preset(12));
}

// Even before TakeProfile, a preset writes all ten bands.
TEST_F(HeadsetAudioTest, BeforeAnyProfileAPresetStillWritesItsTenBands) {
  Start();  // no TakeProfile yet
  audio_->SelectEqType(1);
  EXPECT_EQ(Calls(), EqualiserWrites(Preset(1)));
}

// With preset 3 in force, a band move still writes its gain. The panel switches to option 13 with
// no custom preset selected and EqType becomes 13, yet the profile is neither changed nor saved.
TEST_F(HeadsetAudioTest, MovingABandOfABuiltInPresetSwitchesToCustomAndStoresNothing) {
  Start();
  profile_.SetCustomEqNames({"mine"});
  profile_.SetHeadsetSettings({0, 1, 3, 0, 1, 50, 1, 50});
  Show();
  voice_.selection = 0;
  const Json::Value before = profile_.Document();
  voice_.bands[6] = 4;
  audio_->ApplyEqBand(6);
  EXPECT_EQ(Calls(), std::vector<std::string>{"write out EQ_Slider7 4"});
  EXPECT_EQ(voice_.eqOption, 13);
  EXPECT_EQ(voice_.selection, -1) << "no custom preset is selected";
  EXPECT_TRUE(voice_.customEnabled);
  EXPECT_EQ(audio_->Settings().EqType, 13);
  EXPECT_EQ(profile_.Document(), before);
  EXPECT_EQ(saves_, 0);
}

TEST_F(HeadsetAudioTest, MuteAndLevelFailuresStoreNothing) {
  Start();
  Show();
  // Refused writes: the mute option goes back and the monitor level stays at 30, with nothing
  // stored.
  library_.FailProperty("MuteControl", kPropertyWrite);
  library_.FailProperty("AAVolumeScalarControl", kPropertyWrite);
  const Json::Value before = profile_.Document();
  voice_.micOn = true;
  audio_->ToggleMicMute();
  EXPECT_TRUE(voice_.micOn) << "the option goes back: the microphone is not muted";
  EXPECT_EQ(audio_->MicMuted(), 0);
  voice_.monitor = 12;
  audio_->ApplyMonitorLevel();
  EXPECT_EQ(audio_->Settings().MicMoniterValue, 30);
  EXPECT_EQ(profile_.Document(), before);
  EXPECT_EQ(saves_, 0);

  // What does succeed is stored with the record's eight values.
  voice_.mic = 150;
  audio_->ApplyMicLevel();
  EXPECT_EQ(library_.Calls().back().floatValue, 1.0f);
  EXPECT_EQ(profile_.HeadsetSettings()[5], 100);
  EXPECT_EQ(saves_, 1);
}

// The toggles flip from what the sound card last reported or was last set to; a profile loaded
// afterwards changes what the panel shows, not the card's state.
TEST_F(HeadsetAudioTest, TheMuteStatesSurviveAProfileReload) {
  // The card reports both muted. The reloaded profile says unmuted, but each toggle flips from the
  // card's 1, so both write 0.
  library_.SetValue("MuteControl", "1");
  library_.SetValue("AAMuteControl", "1");
  Start();
  Show();
  profile_.SetHeadsetSettings({0, 1, 1, 0, /*MicInSelect*/ 1, 50, /*MicMoniterSelect*/ 1, 50});
  audio_->TakeProfile();
  audio_->FillPanels();
  EXPECT_EQ(audio_->MicMuted(), 1);
  EXPECT_EQ(audio_->MonitorMuted(), 1);
  audio_->ToggleMicMute();
  EXPECT_EQ(library_.Calls().back().Describe(), "write in MuteControl 0");
  audio_->ToggleMonitorMute();
  EXPECT_EQ(library_.Calls().back().Describe(), "write in AAMuteControl 0");
  EXPECT_TRUE(voice_.micOn);
  // The unmute succeeded, so the option is on and MicInSelect (the fifth value) is stored as 1.
  EXPECT_EQ(profile_.HeadsetSettings()[4], 1);
}

// A change the sound card refuses is not kept, and its panel shows the state still in force.
struct RefusedCase {
  const char* name;
  const char* property;
  std::function<void(HeadsetAudio&, FakeVoicePanel&, FakeMagicPanel&)> change;
  std::function<void(const FakeVoicePanel&, const FakeMagicPanel&)> check;
};
void PrintTo(const RefusedCase& c, std::ostream* out) {
  *out << c.name;
}

class RefusedChangeTest : public HeadsetAudioTest,
                          public ::testing::WithParamInterface<RefusedCase> {};

// The profile and library start at EqType 3, MagicType 2, voice changer off and monitor unmuted.
// Each refused change must leave the profile, saves, EqType, bands and sliders as they were.
TEST_P(RefusedChangeTest, IsNeitherStoredNorShown) {
  const RefusedCase& c = GetParam();
  Start();
  profile_.SetCustomEqNames({"one", "two"});
  profile_.SetCustomEqBands(0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  profile_.SetCustomEqBands(1, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
  profile_.SetHeadsetSettings({/*MagicEnable*/ 0, /*MagicType*/ 2, /*EqType*/ 3, 0, 1, 50, 1, 50});
  library_.SetValue("Enable_MAGICVOICE", "0");
  library_.SetValue("MagicVoice_Selection", "1");
  library_.SetValue("AAMuteControl", "0");
  Show();
  ASSERT_EQ(audio_->Settings().MagicType, 2);
  const std::vector<int32_t> bands = audio_->EqBandValues();
  const Json::Value before = profile_.Document();
  library_.FailProperty(c.property, kPropertyWrite);
  saves_ = 0;
  c.change(*audio_, voice_, magic_);
  EXPECT_EQ(profile_.Document(), before);
  EXPECT_EQ(saves_, 0);
  EXPECT_EQ(audio_->Settings().EqType, 3);
  EXPECT_EQ(audio_->EqBandValues(), bands);
  EXPECT_EQ(SliderValues(), bands);
  c.check(voice_, magic_);
}

// Refusals at Enable_EQ_GFX, at band 6 or, for the custom type, at band 1 keep option 3 shown. A
// refused band move returns false. A refused voice changer switches the panel and its options back
// off. Voice 4 keeps 2, and a refused monitor mute turns the option back on.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedChangeTest,
    ::testing::Values(
        RefusedCase{"preset_equaliser_off", "Enable_EQ_GFX",
                    [](HeadsetAudio& a, FakeVoicePanel&, FakeMagicPanel&) { a.SelectEqType(7); },
                    [](const FakeVoicePanel& v, const FakeMagicPanel&) {
                      EXPECT_EQ(v.eqOption, 3);
                      EXPECT_FALSE(v.customEnabled);
                    }},
        RefusedCase{
            "preset_a_band", "EQ_Slider6",
            [](HeadsetAudio& a, FakeVoicePanel&, FakeMagicPanel&) { a.SelectEqType(7); },
            [](const FakeVoicePanel& v, const FakeMagicPanel&) { EXPECT_EQ(v.eqOption, 3); }},
        RefusedCase{"custom_type", "EQ_Slider1",
                    [](HeadsetAudio& a, FakeVoicePanel& v, FakeMagicPanel&) {
                      v.selection = 1;
                      a.SelectEqType(13);
                    },
                    [](const FakeVoicePanel& v, const FakeMagicPanel&) {
                      EXPECT_EQ(v.eqOption, 3);
                      EXPECT_FALSE(v.customEnabled);
                    }},
        RefusedCase{"band_slider", "EQ_Slider4",
                    [](HeadsetAudio& a, FakeVoicePanel& v, FakeMagicPanel&) {
                      v.bands[3] = -12;
                      EXPECT_FALSE(a.ApplyEqBand(3));
                    },
                    [](const FakeVoicePanel& v, const FakeMagicPanel&) {
                      EXPECT_EQ(v.eqOption, 3) << "the preset in force stays chosen";
                      EXPECT_FALSE(v.customEnabled);
                    }},
        RefusedCase{"voice_changer", "Enable_MAGICVOICE",
                    [](HeadsetAudio& a, FakeVoicePanel&, FakeMagicPanel& m) {
                      m.enabled = true;
                      a.ToggleVoiceChanger();
                    },
                    [](const FakeVoicePanel&, const FakeMagicPanel& m) {
                      EXPECT_FALSE(m.enabled);
                      EXPECT_FALSE(m.optionsEnabled);
                    }},
        RefusedCase{"voice", "MagicVoice_Selection",
                    [](HeadsetAudio& a, FakeVoicePanel&, FakeMagicPanel&) { a.SelectVoice(4); },
                    [](const FakeVoicePanel&, const FakeMagicPanel& m) { EXPECT_EQ(m.voice, 2); }},
        RefusedCase{
            "monitor_mute", "AAMuteControl",
            [](HeadsetAudio& a, FakeVoicePanel& v, FakeMagicPanel&) {
              v.monitorOn = true;
              a.ToggleMonitorMute();
            },
            [](const FakeVoicePanel& v, const FakeMagicPanel&) { EXPECT_TRUE(v.monitorOn); }}),
    [](const auto& i) { return std::string(i.param.name); });

// A band refused half way: those already written go back to the bands in force.
TEST_F(HeadsetAudioTest, APresetRefusedHalfWayPutsTheWrittenBandsBack) {
  Start();
  Show();
  // Preset 2 fails at its third band. Bands 1 and 2 are then rewritten with their earlier gains.
  // The failed third band and Enable_EQ_GFX are not written again.
  const std::vector<int32_t> bands = audio_->EqBandValues();
  library_.FailProperty("EQ_Slider3", kPropertyWrite);
  library_.ClearCalls();
  audio_->SelectEqType(2);
  std::vector<std::string> expected = {"write out Enable_EQ_GFX 1"};
  for (int i = 0; i < 3; ++i) {
    expected.push_back("write out EQ_Slider" + std::to_string(i + 1) + " " +
                       std::to_string(Preset(2)[static_cast<size_t>(i)]));
  }
  for (int i = 0; i < 2; ++i) {
    expected.push_back("write out EQ_Slider" + std::to_string(i + 1) + " " +
                       std::to_string(bands[static_cast<size_t>(i)]));
  }
  EXPECT_EQ(Calls(), expected);
}

// Voice changer on and voice 4 are stored as the record's first two values, one save each.
TEST_F(HeadsetAudioTest, VoiceChangerAndVoiceAreShownAndStored) {
  Start();
  Show();
  magic_.enabled = true;
  audio_->ToggleVoiceChanger();
  EXPECT_TRUE(magic_.optionsEnabled);
  audio_->SelectVoice(4);
  EXPECT_EQ(magic_.voice, 4);
  const std::array<int32_t, 8> stored = profile_.HeadsetSettings();
  EXPECT_EQ(stored[0], 1);
  EXPECT_EQ(stored[1], 4);
  EXPECT_EQ(saves_, 2);
}

// ---------------------------------------------------------------------------------------------
// The profile and the panels

TEST_F(HeadsetAudioTest, FillingThePanelsFollowsTheirOrder) {
  // The record gives voice changer on with voice 3, EqType 13, mic option off at 45 and monitor on
  // at 60. The magic panel is filled first. The custom list is rebuilt before its selection, and
  // the selected preset's bands fill the sliders last.
  profile_.SetHeadsetSettings({1, 3, 13, 1, 0, 45, 1, 60});
  profile_.SetCustomEqNames({"a", "b"});
  profile_.SetCustomEqBands(1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  audio_->TakeProfile();
  audio_->FillPanels();
  const std::vector<std::string> expected = {
      "magic SetVoiceChanger 1", "magic SelectVoiceOption 3",  "voice SetMicOption 0",
      "voice SetMicSlider 45",   "voice SetMonitorOption 1",   "voice SetMonitorSlider 60",
      "voice SelectEqOption 13", "voice ClearCustomPresets",   "voice AddCustomPreset a",
      "voice AddCustomPreset b", "voice SelectCustomPreset 1", "voice EnableCustomEq 1",
      "voice SetBandSlider 0 0", "voice SetBandSlider 1 1",    "voice SetBandSlider 2 2",
      "voice SetBandSlider 3 3", "voice SetBandSlider 4 4",    "voice SetBandSlider 5 5",
      "voice SetBandSlider 6 6", "voice SetBandSlider 7 7",    "voice SetBandSlider 8 8",
      "voice SetBandSlider 9 9"};
  EXPECT_EQ(log_, expected);
  EXPECT_TRUE(Calls().empty()) << "filling never reaches the library";
}

// Each value is clamped to its range: 7→1, 9→4, 40→13, -3→0, 500→100, 2→1, -1→0. The fourth value,
// 99, becomes 0 with a single custom name. Preset bands of ±1000 become ±20.
TEST_F(HeadsetAudioTest, ValuesOutOfRangeInTheProfileAreClampedBeforeUse) {
  profile_.SetHeadsetSettings({7, 9, 40, 99, -3, 500, 2, -1});
  profile_.SetCustomEqNames({"only"});
  profile_.SetEqBands(1, {1000, -1000, 1000, -1000, 1000, -1000, 1000, -1000, 1000, -1000});
  audio_->TakeProfile();
  const HeadsetSettingsRecord& s = audio_->Settings();
  EXPECT_EQ(s.ToArray(), (std::array<int32_t, 8>{1, 4, 13, 0, 0, 100, 1, 0}));

  // EqType 0 and MagicType 0 both read as 1. The bands shown are then preset 1's stored ones,
  // clamped.
  profile_.SetHeadsetSettings({0, 0, 0, 0, 1, 0, 1, 0});  // EqType 0 reads as preset 1
  audio_->TakeProfile();
  EXPECT_EQ(audio_->Settings().EqType, 1);
  EXPECT_EQ(audio_->Settings().MagicType, 1);
  EXPECT_EQ(audio_->EqBandValues(),
            (std::vector<int32_t>{20, -20, 20, -20, 20, -20, 20, -20, 20, -20}));
}

// FromArray keeps MagicEnable 0..1, MagicType 1..4, EqType 1..13, the fourth value 0..19, both
// selects 0..1 and both levels 0..100. Values in range round-trip unchanged.
TEST(HeadsetSettingsRecordTest, RoundTripsAndClampsEveryValue) {
  const std::array<int32_t, 8> inRange = {1, 2, 7, 19, 0, 100, 1, 0};
  EXPECT_EQ(HeadsetSettingsRecord::FromArray(inRange).ToArray(), inRange);
  EXPECT_EQ(HeadsetSettingsRecord::FromArray({-1, 0, 0, -1, -1, -1, -1, -1}).ToArray(),
            (std::array<int32_t, 8>{0, 1, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(HeadsetSettingsRecord::FromArray({2, 5, 14, 20, 2, 101, 2, 101}).ToArray(),
            (std::array<int32_t, 8>{1, 4, 13, 19, 1, 100, 1, 100}));
}

// Twelve presets. The fifth is all zeros, which is why preset 5 writes ten zeros. Every gain lies
// within kEqBandGainMin..kEqBandGainMax.
TEST(EqPresetTableTest, HoldsTheTwelvePresets) {
  EXPECT_EQ(EqPresetTable.size(), 12u);
  EXPECT_EQ(EqPresetTable[0], (std::array<int32_t, 10>{7, 11, 2, -3, -1, 4, 9, 12, 9, 5}));
  EXPECT_EQ(EqPresetTable[4], (std::array<int32_t, 10>{}));
  EXPECT_EQ(EqPresetTable[11], (std::array<int32_t, 10>{2, 1, -2, -4, -8, 4, 12, 16, 18, 15}));
  for (const auto& preset : EqPresetTable) {
    for (int32_t gain : preset) {
      EXPECT_GE(gain, kEqBandGainMin);
      EXPECT_LE(gain, kEqBandGainMax);
    }
  }
}

}  // namespace
}  // namespace qv::test
