/*
 * Tests audio lighting data: reading, bounding and writing back the four styles kept under
 * "AudioLightInfo", packing the selected style into a colour block, loading the style file from a
 * user folder with fallback to a default folder and numbered backups, and turning raw sound
 * messages into colours and band levels. The sound tests build every message with Samples, so each
 * is a run of 4-byte little-endian 32-bit values.
 */
#include "lighting/audio_lighting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <vector>

#include "macros/temp_folder.h"
#include "profiles/json_file_store.h"

namespace qv {
namespace {

// Each value is split through its unsigned bit pattern, low byte first, so -20 becomes EC FF FF FF
// and the reader sees the same int32 again.
std::vector<uint8_t> Samples(const std::vector<int32_t>& values) {
  std::vector<uint8_t> bytes;
  for (int32_t v : values) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(u >> (8 * i)));
  }
  return bytes;
}

// Names are keyed from 1 (nStyleName1 fills styles[0]) while levels are keyed from 0 (nStyleR0
// fills styles[0].red); a level above the range reads as 9, a negative one as 0, and a value of
// the wrong JSON type as empty or 0.
TEST(AudioStyleTest, StylesReadBoundedAndWrittenBack) {
  Json::Value device;
  Json::Value& info = device["AudioLightInfo"];
  info["nAudioStyle"] = 2;
  info["nStyleName1"] = "first";
  info["nStyleName3"] = 7;  // not text: empty
  info["nStyleR0"] = 3;
  info["nStyleG0"] = 40;  // past the level range
  info["nStyleB2"] = -2;
  info["nStyleR3"] = "9";  // text, not a number
  AudioStyleSet set = ReadAudioStyleSet(device);
  EXPECT_EQ(set.selected, 2);
  EXPECT_EQ(set.styles[0], (AudioStyle{"first", 3, 9, 0}));
  EXPECT_EQ(set.styles[2], (AudioStyle{"", 0, 0, 0}));
  EXPECT_EQ(set.styles[3].red, 0);

  // The round trip only matches if AudioStyleJson writes the same key numbering the reader
  // expects.
  Json::Value round;
  round["AudioLightInfo"] = AudioStyleJson(set);
  EXPECT_EQ(ReadAudioStyleSet(round), set);

  info["nAudioStyle"] = 9;
  EXPECT_EQ(ReadAudioStyleSet(device).selected, 0);
  EXPECT_EQ(ReadAudioStyleSet(Json::Value("x")), AudioStyleSet{});
}

TEST(AudioStyleTest, StyleBlockCarriesTheSelectedLevelsAndNeverAGreenOfZero) {
  AudioStyleSet set;
  set.selected = 1;
  set.styles[1] = {"b", 7, 0, 9};
  // The block opens with red, green and blue of the selected style as three 4-byte little-endian
  // values, here 7, 1 and 9, since a green of 0 is sent as 1.
  const auto block = StyleColorBlock(set);
  const std::vector<uint8_t> head(block.begin(), block.begin() + 12);
  EXPECT_EQ(head, (std::vector<uint8_t>{7, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0}));
  for (size_t i = 12; i < block.size(); ++i) EXPECT_EQ(block[i], 0) << i;
}

class AudioStyleFileTest : public test::TempFolderTest {};

// With no "Device" in the user file, the default document is copied over it unchanged and the
// optional out-parameter receives the device object read; a user file with its own device is read
// and left as it is.
TEST_F(AudioStyleFileTest, TheUserFileIsSeededFromTheDefaultOnlyWhenItHasNoDevice) {
  const std::string user = Root() + "user/";
  const std::string defaults = Root() + "default/";
  std::filesystem::create_directories(user);
  std::filesystem::create_directories(defaults);
  Json::Value def;
  def["Device"]["AudioLightInfo"]["nStyleName1"] = "from default";
  JsonFileStore store;
  ASSERT_EQ(store.WriteJsonFile(defaults + kAudioStyleFileName, def), kStoreOk);

  Json::Value device;
  EXPECT_EQ(LoadAudioStyles(user, defaults, &device).styles[0].name, "from default");
  EXPECT_EQ(store.ReadJsonFile(user + kAudioStyleFileName), def);
  EXPECT_TRUE(device.isMember("AudioLightInfo"));

  Json::Value own;
  own["Device"]["AudioLightInfo"]["nStyleName1"] = "mine";
  ASSERT_EQ(store.WriteJsonFile(user + kAudioStyleFileName, own), kStoreOk);
  EXPECT_EQ(LoadAudioStyles(user, defaults).styles[0].name, "mine");
  EXPECT_EQ(store.ReadJsonFile(user + kAudioStyleFileName), own);
}

TEST_F(AudioStyleFileTest, AUserFileThatIsReplacedIsKeptAsABackupFirst) {
  const std::string user = Root() + "user/";
  const std::string defaults = Root() + "default/";
  std::filesystem::create_directories(user);
  std::filesystem::create_directories(defaults);
  Json::Value def;
  def["Device"]["AudioLightInfo"]["nStyleName1"] = "from default";
  JsonFileStore store;
  ASSERT_EQ(store.WriteJsonFile(defaults + kAudioStyleFileName, def), kStoreOk);
  const std::string path = user + kAudioStyleFileName;
  // Damaged text, then a document without "Device": each is kept, the older moving on.
  const std::string damaged[] = {"{\"Device\": {\"AudioLightInfo\": ", "{\"Devices\": 1}\n"};
  for (const std::string& text : damaged) {
    ASSERT_EQ(store.WriteWholeFile(path, text), kStoreOk);
    // Each time the styles come from the default document and the user file is rewritten to equal
    // it.
    EXPECT_EQ(LoadAudioStyles(user, defaults).styles[0].name, "from default");
    EXPECT_EQ(store.ReadJsonFile(path), def);
    EXPECT_EQ(store.ReadWholeFile(BackupPath(path, 1)), text);
  }
  // Backup 2 holding the first damaged text shows that backups shift up by one on each replacement
  // instead of being overwritten.
  EXPECT_EQ(store.ReadWholeFile(BackupPath(path, 2)), damaged[0]);
}

TEST(AudioStyleTest, ShippedDefaultHasFourNamedStyles) {
  const std::filesystem::path data =
      std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "data" /
      "DefaultData";
  // The shipped file is looked for three folders above this source file; without the source tree
  // the test is skipped, not failed.
  if (!std::filesystem::exists(data / kAudioStyleFileName)) GTEST_SKIP() << "no source tree";
  const Json::Value doc = JsonFileStore().ReadJsonFile((data / kAudioStyleFileName).string());
  const AudioStyleSet set = ReadAudioStyleSet(doc["Device"]);
  for (const AudioStyle& style : set.styles) EXPECT_FALSE(style.name.empty());
}

TEST(SoundDataTest, ColoursReadOnlyWhatArrived) {
  const std::vector<uint8_t> bytes = Samples({10, -20, 30});
  // Eleven of the twelve bytes leave two whole values; colours with no whole sample behind them
  // stay 0, and a null buffer reads as all zeros even with a nonzero size.
  const auto colors = SoundColors(bytes.data(), bytes.size() - 1);  // the third is cut short
  EXPECT_EQ(colors, (std::array<int32_t, 6>{10, -20, 0, 0, 0, 0}));
  EXPECT_EQ(SoundColors(nullptr, 24), (std::array<int32_t, 6>{}));
}

TEST(SoundDataTest, BandsComeFromFourChangesOfFiveEveryThirdMessage) {
  std::vector<int32_t> ramp(kSoundSampleCount);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int32_t>(i);
  const std::vector<uint8_t> rising = Samples(ramp);
  const std::vector<uint8_t> silence = Samples(std::vector<int32_t>(kSoundSampleCount, 0));
  // A band's mean is its previous mean plus the sum of four sample changes, divided by four with
  // truncation, and levels come back only on every third message.
  AudioLevelBands bands;
  EXPECT_FALSE(bands.Take(rising.data(), rising.size()));  // changes 0..499
  EXPECT_EQ(bands.Means()[0], 1);                          // (0 + 0+1+2+3) / 4
  EXPECT_EQ(bands.Means()[24], 121);                       // (0 + 120+121+122+123) / 4
  EXPECT_FALSE(bands.Take(rising.data(), rising.size()));  // no change
  EXPECT_EQ(bands.Means()[24], 30);
  const auto levels = bands.Take(silence.data(), silence.size());  // back to 0: changes 0..499
  ASSERT_TRUE(levels);
  EXPECT_EQ((*levels)[0], 1);     // (0 + 6) / 4
  EXPECT_EQ((*levels)[24], 129);  // (30 + 486) / 4
  EXPECT_FALSE(bands.Take(silence.data(), silence.size()));
}

// Samples from another program may be anything: the widest swings and cut-short messages neither
// overflow nor read past what arrived, and the levels stay in range.
TEST(SoundDataTest, HostileSamplesNeitherOverflowNorOverRead) {
  std::vector<int32_t> low(kSoundSampleCount, std::numeric_limits<int32_t>::min());
  std::vector<int32_t> high(kSoundSampleCount, std::numeric_limits<int32_t>::max());
  const std::vector<uint8_t> a = Samples(low), b = Samples(high);
  AudioLevelBands bands;
  std::optional<std::array<int32_t, kAudioBands>> levels;
  // Alternating the widest negative and positive values makes each change as large as an int32
  // allows.
  for (int i = 0; i < 30; ++i) {
    const std::vector<uint8_t>& m = i % 2 ? a : b;
    if (auto got = bands.Take(m.data(), m.size())) levels = got;
  }
  ASSERT_TRUE(levels);
  for (int32_t v : *levels) EXPECT_GT(v, 0);
  for (int64_t s : bands.Spreads()) EXPECT_GE(s, 0);
  // Only the absence of a crash is checked for a message shorter than one sample and for a null
  // buffer with a large size.
  const std::vector<uint8_t> shortMessage(7, 0xFF);
  bands.Take(shortMessage.data(), shortMessage.size());
  bands.Take(nullptr, 2000);
}

}  // namespace
}  // namespace qv
