// The profile list: loading and mending "ProfileList.ini", the profile operations and their
// names, and that the entries and the list file agree after every operation, failed ones too.
#include "profiles/profile_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace qv {
namespace {

using test::TempFolderTest;

// Device kinds passed to SetDeviceKind. The reset test expects kind 7 to keep its own equaliser
// sections and kind 1 to take the default's. The tab test gives kind 7 its extra tabs.
constexpr int kKeyboard = 1;
constexpr int kHeadset = 7;

}  // namespace

// GoogleTest finds PrintTo by argument-dependent lookup in ProfileEntry's namespace. That is why
// it sits in qv itself and not in the unnamed namespace. Failed comparisons then print entries as
// {"name", id} instead of raw bytes.
void PrintTo(const ProfileEntry& entry, std::ostream* out) {
  *out << "{\"" << entry.name << "\", " << entry.id << "}";
}

namespace {

// Identifiers that differ only in their last field. Start gives entry i the identifier Id(i). The
// unsafe-identifier test shows that Id(5) equals the literal "2024_01_01_00_00_00_005" written
// into its list.
std::string Id(int n) {
  return FormatTimestampId(2024, 1, 1, 0, 0, 0, n);
}

// Text that does not parse fails the current test and puts the text in the message. The value is
// still returned, so the caller carries on.
Json::Value Parse(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, nullptr)) << text;
  return value;
}

// Each test gets a scratch root from TempFolderTest, one default profile file shared by every data
// folder, and a ProfileList bound to the current folder. UseFolder swaps in a fresh folder and
// list, while store_ and the default file stay.
class ProfileListTest : public TempFolderTest {
 protected:
  // The default is written before UseFolder, so the first list already has a readable default. Its
  // LEDBrightness 4 and its one-preset equaliser sections are what the seeding and reset checks
  // compare against.
  ProfileListTest() : defaultPath_(Root() + "default.Json") {
    WriteText(defaultPath_, R"({"profilename": "factory", "profileUUID": "2000_01_01_00_00_00_000",
      "Device": [{"LightInfo": {"LEDBrightness": 4}, "CustomEQNameInfo": [{"Name": "factory"}],
                  "CustomEQHzValueInfo": [[{"value": 0}]]}]})");
    // A test that calls UseFolder("keyboard") again gets a new, unloaded list over the same
    // folder. Its next Load therefore sees only what is on disk.
    UseFolder("keyboard");
  }

  // A new, empty data folder and a list for it, not loaded yet.
  void UseFolder(const std::string& name, int kind = kKeyboard) {
    // The trailing slash lets ListPath and PathOf append file names directly.
    folder_ = Root() + name + "/";
    std::filesystem::create_directories(folder_);
    // The list is built on store_, so a rename hook set on store_ reaches the list's own writes,
    // which the failed-write test depends on.
    list_ = std::make_unique<ProfileList>(store_);
    list_->SetDeviceKind(kind);
    list_->SetFolders(folder_, defaultPath_);
  }

  std::string ListPath() const { return folder_ + "ProfileList.ini"; }
  // A profile file is named after its identifier plus ".Json". An identifier such as "../outside"
  // would therefore resolve outside the folder, and the loading tests use exactly that.
  std::string PathOf(const std::string& id) const { return folder_ + id + ".Json"; }
  // Read anew on each call, so a test that has overwritten the default compares against its
  // current content.
  Json::Value DefaultDevice() const { return store_.ReadJsonFile(defaultPath_)["Device"]; }

  // A profile file whose "Device" tells it apart from the default and from the others.
  void WriteProfileFile(const std::string& id, const std::string& name) const {
    // Brightness 9 and a Marker equal to the name set this file apart from the default (brightness
    // 4, no Marker) and from the other profiles. A Device comparison then shows whether a file was
    // carried over, copied or seeded.
    Json::Value profile;
    profile["profilename"] = name;
    profile["profileUUID"] = id;
    profile["Device"][0]["LightInfo"]["LEDBrightness"] = 9;
    profile["Device"][0]["Marker"] = name;
    // An ASSERT in a void helper returns only from this helper. The calling test goes on, so a
    // failure here surfaces again in its later checks.
    ASSERT_EQ(store_.WriteJsonFile(PathOf(id), profile), kStoreOk);
  }

  // Profiles `names` with identifiers Id(0), Id(1), ..., loaded with `select` selected.
  void Start(const std::vector<std::string>& names, int select = 0) {
    // Writing to a missing array index makes jsoncpp grow the array, so the entries come out in
    // order 0, 1, 2 and so on.
    Json::Value list;
    for (size_t i = 0; i < names.size(); ++i) {
      list["profilelist"][static_cast<int>(i)]["profilename"] = names[i];
      list["profilelist"][static_cast<int>(i)]["profileUUID"] = Id(static_cast<int>(i));
      WriteProfileFile(Id(static_cast<int>(i)), names[i]);
    }
    // select must be a valid index. Load resets an unusable one to 0, which would fail the
    // assertion after Load.
    list["profileselect"] = select;
    ASSERT_EQ(store_.WriteJsonFile(ListPath(), list), kStoreOk);
    // Load runs on a well-formed list and existing files, so Start leaves nothing to mend. Later
    // checks see only what the operation under test changed.
    ASSERT_EQ(list_->Load(), ProfileResult::kDone);
    ASSERT_EQ(list_->SelectedIndex(), select);
  }

  std::vector<ProfileEntry> FileEntries() const {
    std::vector<ProfileEntry> entries;
    // Re-read on every call. A missing name or identifier reads as an empty string, because
    // asString of a null value gives "".
    const Json::Value list = store_.ReadJsonFile(ListPath());
    for (const Json::Value& item : list["profilelist"]) {
      entries.push_back({item["profilename"].asString(), item["profileUUID"].asString()});
    }
    return entries;
  }
  // A missing or null profileselect reads as 0 through asInt.
  int FileSelect() const { return store_.ReadJsonFile(ListPath())["profileselect"].asInt(); }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const ProfileEntry& entry : list_->Entries()) names.push_back(entry.name);
    return names;
  }

  // The entries are those of the list file, and each names its own profile file.
  void ExpectEntriesMatchFiles() const {
    // Also used after failed operations. The in-memory entries must equal the list file in order.
    // Each entry's file must exist, carry the same name, and have an identifier in the issued
    // timestamp form.
    EXPECT_EQ(FileEntries(), list_->Entries());
    for (const ProfileEntry& entry : list_->Entries()) {
      SCOPED_TRACE(entry.name);
      EXPECT_TRUE(IsValidTimestampId(entry.id)) << entry.id;
      const Json::Value profile = store_.ReadJsonFile(PathOf(entry.id));
      EXPECT_EQ(profile["profilename"].asString(), entry.name);
      EXPECT_EQ(profile["profileUUID"].asString(), entry.id);
    }
  }

  // Every file below the scratch folder with its content, temporary files left out.
  std::map<std::string, std::string> AllFiles() const {
    // Takes a snapshot of every regular file under Root(), including the default and other
    // folders. Comparing two snapshots shows any file that was created, changed or removed;
    // folders themselves are not compared.
    std::map<std::string, std::string> files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(Root())) {
      const std::string path = item.path().string();
      // Writes go through a temporary file whose name holds ".tmp." and is then renamed, as the
      // failed-write hook shows. Skipping these files keeps a leftover temporary file from
      // counting as a change.
      if (item.is_regular_file() && path.find(".tmp.") == std::string::npos) {
        files[path] = ReadText(path);
      }
    }
    return files;
  }

  JsonFileStore store_;
  std::string defaultPath_;
  std::string folder_;
  std::unique_ptr<ProfileList> list_;
};

// Loading.

TEST_F(ProfileListTest, LoadWithoutUsableListMakesOneProfileFromTheDefault) {
  // Each case gets its own folder named after it. The "garbage" case's ".bak" file is therefore
  // still in place when the loop ends.
  struct Case {
    const char* name;
    std::optional<std::string> list;  // nothing: no list file
  };
  // The cases are a missing file, an empty file, unparsable text, an empty array with an
  // out-of-range selection, and a profilelist that is an object rather than an array. Each must
  // end with a single "profile1" seeded from the default.
  const Case cases[] = {
      {"none", std::nullopt},
      {"empty", ""},
      {"garbage", "{ \"profilelist\": ["},
      {"no-entries", R"({"profilelist": [], "profileselect": 3})"},
      {"not-an-array", R"({"profilelist": {"profilename": "x"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseFolder(c.name);
    if (c.list) WriteText(ListPath(), *c.list);

    ASSERT_EQ(list_->Load(), ProfileResult::kDone);
    ASSERT_EQ(list_->Entries().size(), 1u);
    const ProfileEntry entry = list_->Entries()[0];
    EXPECT_EQ(entry.name, "profile1");
    EXPECT_EQ(list_->SelectedIndex(), 0);
    EXPECT_EQ(list_->CurrentProfileId(), entry.id);

    const Json::Value list = store_.ReadJsonFile(ListPath());
    EXPECT_EQ(list["profileselect"], 0);
    // The list written for a fresh profile carries these two keys with zero values, spelt exactly
    // as the code spells them.
    EXPECT_EQ(list["profilelist"][0]["profileislink"], 0);
    EXPECT_EQ(list["profilelist"][0]["profilelinkmame"], "");
    ExpectEntriesMatchFiles();
    // A Device equal to the default's shows the profile was seeded, not left empty.
    EXPECT_EQ(store_.ReadJsonFile(PathOf(entry.id))["Device"], DefaultDevice());
  }
  // Only the "garbage" case is checked here, inside its own folder below Root().
  EXPECT_EQ(ReadText(Root() + "garbage/ProfileList.ini.bak"), "{ \"profilelist\": [")
      << "a damaged list is kept";
}

TEST_F(ProfileListTest, LoadWithoutAUsableDefaultStillMakesANamedProfile) {
  for (const char* text : {"", "[1]", "\"text\""}) {
    SCOPED_TRACE(text);
    // The text lengths 0, 3 and 6 give the folders default0, default3 and default6, so each case
    // starts empty.
    UseFolder("default" + std::to_string(std::string(text).size()));
    // The shared default becomes an empty file, an array or a bare string. Load must still give
    // entries that agree with their files.
    WriteText(defaultPath_, text);
    ASSERT_EQ(list_->Load(), ProfileResult::kDone);
    ExpectEntriesMatchFiles();
  }
}

TEST_F(ProfileListTest, LoadTakesAWindowsSavedListAsItIsWithoutRewritingIt) {
  WriteProfileFile(Id(0), "work");
  WriteProfileFile(Id(1), "game");
  // The three bytes before the brace and the \r\n line ends match how a Windows editor may save
  // the list. Load must read the list as it is.
  const std::string text =
      "\xEF\xBB\xBF{\"profilelist\":[{\"profilename\":\"work\",\"profileUUID\":\"" + Id(0) +
      "\"},\r\n{\"profilename\":\"game\",\"profileUUID\":\"" + Id(1) +
      "\"}],\"profileselect\":1}\r\n";
  WriteText(ListPath(), text);
  // Equal snapshots before and after Load show Load rewrote neither the list nor a profile when
  // there was nothing to mend.
  const auto before = AllFiles();

  ASSERT_EQ(list_->Load(), ProfileResult::kDone);
  EXPECT_EQ(list_->Entries(), (std::vector<ProfileEntry>{{"work", Id(0)}, {"game", Id(1)}}));
  EXPECT_EQ(list_->SelectedIndex(), 1);
  EXPECT_EQ(list_->CurrentProfileId(), Id(1));
  EXPECT_EQ(AllFiles(), before) << "nothing to mend, nothing written";
}

TEST_F(ProfileListTest, LoadGivesUnsafeOrRepeatedIdentifiersFreshFilesInsideTheFolder) {
  WriteText(Root() + "outside.Json", "sentinel");
  WriteProfileFile(Id(1), "good");
  // The entries are: one identifier that climbs out of the folder, one with a space, a valid one,
  // a second entry sharing it, a number, and an identifier with no name.
  Json::Value list = Parse(R"({"profileselect": 0, "profilelist": [
      {"profilename": "evil", "profileUUID": "../outside"},
      {"profilename": "plain", "profileUUID": "my profile"},
      {"profilename": "good"},
      {"profilename": "twin"},
      {"profilename": "number", "profileUUID": 7},
      {"profileUUID": "2024_01_01_00_00_00_005"}]})");
  // Set after parsing so the raw text need not contain Id(1). Entries 2 and 3 now share one file.
  list["profilelist"][2]["profileUUID"] = Id(1);
  list["profilelist"][3]["profileUUID"] = Id(1);
  ASSERT_EQ(store_.WriteJsonFile(ListPath(), list), kStoreOk);
  const std::string good = ReadText(PathOf(Id(1)));

  ASSERT_EQ(list_->Load(), ProfileResult::kDone);
  // Names are kept as given; the nameless last entry is named "profile1".
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"evil", "plain", "good", "twin", "number", "profile1"}));
  const auto& entries = list_->Entries();
  // The first entry to use Id(1) keeps it; the twin after it gets a fresh identifier.
  EXPECT_EQ(entries[2].id, Id(1)) << "a usable identifier is kept";
  EXPECT_EQ(entries[5].id, Id(5));
  // Entries 0, 1 and 4 had unusable identifiers and are seeded from the default. Entry 3 is the
  // twin and gets a copy of the Device from the Id(1) file.
  for (size_t i : {0u, 1u, 3u, 4u}) {
    SCOPED_TRACE(entries[i].name);
    EXPECT_NE(entries[i].id, Id(1));
    // The twin keeps what it showed: a copy of the file it shared.
    EXPECT_EQ(store_.ReadJsonFile(PathOf(entries[i].id))["Device"],
              i == 3 ? store_.ReadJsonFile(PathOf(Id(1)))["Device"] : DefaultDevice());
  }
  ExpectEntriesMatchFiles();
  // The shared file itself stays byte for byte.
  EXPECT_EQ(ReadText(PathOf(Id(1))), good);
  // The identifier "../outside" resolves to Root() + "outside.Json", whose content must stay
  // "sentinel".
  EXPECT_EQ(ReadText(Root() + "outside.Json"), "sentinel");
  // Anything Load wrote must lie inside folder_. The default and the sentinel are the only files
  // allowed elsewhere.
  for (const auto& [path, content] : AllFiles()) {
    EXPECT_TRUE(path.rfind(folder_, 0) == 0 || path == defaultPath_ ||
                path == Root() + "outside.Json")
        << "written outside the data folder: " << path;
  }
}

TEST_F(ProfileListTest, LoadCarriesAProfileOverToItsFreshIdentifierOnlyFromInsideTheFolder) {
  // Each case: the identifier a hand-edited list gives, what lies at folder + it + ".Json"
  // beforehand, and whether the profile found there is the one the entry keeps.
  enum class Lies { kProfile, kNothing, kDamaged, kFolder, kLinkOut, kLinkIn };
  struct Case {
    const char* id;
    Lies lies;
    bool kept;
  };
  // Only a regular profile file at folder + id + ".Json" is carried over; "my profile" and
  // "2024-01-01 copy" are the two such cases. These get the default instead: a missing file, a
  // damaged one, a directory, a symbolic link pointing either way, an identifier that climbs out,
  // and the empty identifier, whose path is folder + ".Json".
  const std::vector<Case> cases = {
      {"my profile", Lies::kProfile, true}, {"2024-01-01 copy", Lies::kProfile, true},
      {"gone", Lies::kNothing, false},      {"damaged", Lies::kDamaged, false},
      {"folder", Lies::kFolder, false},     {"link out", Lies::kLinkOut, false},
      {"link in", Lies::kLinkIn, false},    {"../outside", Lies::kProfile, false},
      {"", Lies::kProfile, false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.id);
    // Folders carry0, carry1 and so on, one per case, so no case sees another's files.
    UseFolder("carry" + std::to_string(i));
    const std::string old = PathOf(c.id);
    Json::Value profile;
    profile["profilename"] = "old name";
    profile["profileUUID"] = c.id;
    profile["Device"][0]["Marker"] = "mine";
    switch (c.lies) {
      case Lies::kProfile:
        ASSERT_EQ(store_.WriteJsonFile(old, profile), kStoreOk);
        break;
      case Lies::kNothing:
        break;
      case Lies::kDamaged:
        WriteText(old, "{\"Device\": [");
        break;
      case Lies::kFolder:
        std::filesystem::create_directory(old);
        break;
      case Lies::kLinkOut:
      case Lies::kLinkIn: {
        const std::string target =
            c.lies == Lies::kLinkOut ? Root() + "elsewhere.Json" : folder_ + "target.Json";
        ASSERT_EQ(store_.WriteJsonFile(target, profile), kStoreOk);
        // A symbolic link named like the profile file. For kLinkIn its target lies inside the
        // folder, and it is still not taken.
        std::filesystem::create_symlink(target, old);
        break;
      }
    }
    // Taken before the list is written. The list and the fresh profile are then the only files
    // allowed to differ afterwards.
    const auto before = AllFiles();
    Json::Value list;
    list["profilelist"][0]["profilename"] = "mine";
    list["profilelist"][0]["profileUUID"] = c.id;
    list["profileselect"] = 0;
    ASSERT_EQ(store_.WriteJsonFile(ListPath(), list), kStoreOk);

    ASSERT_EQ(list_->Load(), ProfileResult::kDone);
    ASSERT_EQ(Names(), std::vector<std::string>{"mine"});
    const std::string id = list_->Entries()[0].id;
    EXPECT_TRUE(IsValidTimestampId(id)) << id;
    // The file under the fresh identifier holds either the carried Device with Marker "mine" or
    // the default's Device.
    const Json::Value now = store_.ReadJsonFile(PathOf(id));
    if (c.kept) {
      EXPECT_EQ(now["Device"], profile["Device"]);
    } else {
      EXPECT_EQ(now["Device"], DefaultDevice());
    }
    ExpectEntriesMatchFiles();
    // Only the fresh profile and the list are new; what was there stays as it was.
    auto after = AllFiles();
    // With the two new paths erased, the rest must equal the earlier snapshot. This shows the old
    // file, link or folder was neither moved, removed nor written through.
    after.erase(PathOf(id));
    after.erase(ListPath());
    EXPECT_EQ(after, before);
  }
}

// kMaxProfiles + 5 entries with the selection at kMaxProfiles + 3. Load must keep all of them
// instead of cutting the list to the limit.
TEST_F(ProfileListTest, LoadKeepsEveryEntryOfAListBeyondTheLimit) {
  std::vector<std::string> names;
  for (int i = 0; i < ProfileList::kMaxProfiles + 5; ++i) names.push_back("p" + std::to_string(i));
  Start(names, ProfileList::kMaxProfiles + 3);
  const std::string listText = ReadText(ListPath());

  // A new list over the same folder, so this Load starts from the file Start left behind.
  UseFolder("keyboard");
  ASSERT_EQ(list_->Load(), ProfileResult::kDone);
  EXPECT_EQ(Names(), names);
  EXPECT_EQ(list_->SelectedIndex(), ProfileList::kMaxProfiles + 3);
  EXPECT_EQ(list_->CurrentProfileId(), Id(ProfileList::kMaxProfiles + 3));
  EXPECT_EQ(ReadText(ListPath()), listText) << "nothing to mend, nothing written";
  // The profiles beyond the limit work as any other; only adding more is refused.
  ASSERT_EQ(list_->SelectProfile(ProfileList::kMaxProfiles + 4), ProfileResult::kDone);
  EXPECT_EQ(list_->NewProfile(), ProfileResult::kRefused);
  EXPECT_EQ(list_->CopyProfile(), ProfileResult::kRefused);
  // Deleting takes the count from kMaxProfiles + 5 down to kMaxProfiles + 4, which is still over
  // the limit.
  ASSERT_EQ(list_->DeleteProfile(), ProfileResult::kDone);
  EXPECT_EQ(list_->Entries().size(), static_cast<size_t>(ProfileList::kMaxProfiles + 4));
  ExpectEntriesMatchFiles();
}

TEST_F(ProfileListTest, LoadSelectsTheFirstEntryWhenProfileselectIsUnusable) {
  // Two values are out of range for two entries (2 and -1), and four have the wrong type (a
  // string, a fraction, null, an array). Each falls back to entry 0, and FileSelect shows the 0
  // written back.
  const std::vector<std::string> selects = {"2", "-1", "\"1\"", "1.5", "null", "[1]"};
  for (size_t i = 0; i < selects.size(); ++i) {
    SCOPED_TRACE(selects[i]);
    // Folders select0 to select5, one per case.
    UseFolder("select" + std::to_string(i));
    WriteProfileFile(Id(0), "a");
    WriteProfileFile(Id(1), "b");
    WriteText(ListPath(), "{\"profilelist\": [{\"profilename\": \"a\", \"profileUUID\": \"" +
                              Id(0) + "\"}, {\"profilename\": \"b\", \"profileUUID\": \"" + Id(1) +
                              "\"}], \"profileselect\": " + selects[i] + "}");

    ASSERT_EQ(list_->Load(), ProfileResult::kDone);
    EXPECT_EQ(list_->SelectedIndex(), 0);
    EXPECT_EQ(list_->CurrentProfileId(), Id(0));
    EXPECT_EQ(FileSelect(), 0);
    ExpectEntriesMatchFiles();
  }
}

TEST_F(ProfileListTest, LoadReseedsMissingProfileFilesFromTheDefault) {
  // Removing the second file after Start leaves a list that names a file which no longer exists.
  Start({"kept", "lost"});
  ASSERT_TRUE(std::filesystem::remove(PathOf(Id(1))));
  const std::string kept = ReadText(PathOf(Id(0)));
  const std::string listText = ReadText(ListPath());

  ASSERT_EQ(list_->Load(), ProfileResult::kDone);
  const Json::Value lost = store_.ReadJsonFile(PathOf(Id(1)));
  // The reseeded file takes its name and identifier from its list entry and its Device from the
  // default.
  EXPECT_EQ(lost["profilename"], "lost");
  EXPECT_EQ(lost["profileUUID"], Id(1));
  EXPECT_EQ(lost["Device"], DefaultDevice());
  EXPECT_EQ(ReadText(PathOf(Id(0))), kept);
  // Reseeding writes only the profile file, never the list.
  EXPECT_EQ(ReadText(ListPath()), listText) << "the list itself needed no change";
}

// Without Load the list has no entries to act on, and the list file with unrelated content must
// stay untouched.
TEST_F(ProfileListTest, NothingIsWrittenBeforeLoad) {
  WriteText(ListPath(), "{\"user\": \"list\"}");
  EXPECT_EQ(list_->NewProfile(), ProfileResult::kRefused);
  EXPECT_EQ(list_->ImportProfile(defaultPath_), ProfileResult::kRefused);
  EXPECT_EQ(list_->SelectProfile(0), ProfileResult::kRefused);
  EXPECT_EQ(ReadText(ListPath()), "{\"user\": \"list\"}");
}

// Selecting and counting.

TEST_F(ProfileListTest, SelectProfileStoresTheSelection) {
  Start({"a", "b"});
  ASSERT_EQ(list_->SelectProfile(1), ProfileResult::kDone);
  EXPECT_EQ(list_->SelectedIndex(), 1);
  EXPECT_EQ(list_->CurrentProfileId(), Id(1));
  EXPECT_EQ(FileSelect(), 1);

  // With two entries, 2 and -1 are out of range. A refusal leaves both memory and file at 1.
  for (int index : {2, -1}) {
    EXPECT_EQ(list_->SelectProfile(index), ProfileResult::kRefused) << index;
    EXPECT_EQ(list_->SelectedIndex(), 1);
    EXPECT_EQ(FileSelect(), 1);
  }
}

// ProfileCount reads the list file again instead of using the loaded entries.
TEST_F(ProfileListTest, ProfileCountRereadsTheListAndSkipsUnusableIdentifiers) {
  Start({"a", "b"});
  Json::Value list = store_.ReadJsonFile(ListPath());
  // After these edits the file holds: "a" (Id(0)), "b" (Id(1)), "x" with an identifier that climbs
  // out, a second "a" with Id(0), and at index 4 an element that has only Id(9).
  list["profilelist"].append(Parse(R"({"profilename": "x", "profileUUID": "../../etc/x"})"));
  list["profilelist"].append(list["profilelist"][0]);
  // Writing to index 4 of a four-element array makes jsoncpp add a fifth element holding only
  // profileUUID.
  list["profilelist"][4]["profileUUID"] = Id(9);
  ASSERT_EQ(store_.WriteJsonFile(ListPath(), list), kStoreOk);

  // Three usable entries: Id(0), Id(1) and Id(9). The unsafe identifier and the repeated Id(0) are
  // skipped, while the nameless entry counts.
  ASSERT_EQ(list_->ProfileCount(), 3);
  EXPECT_EQ(list_->ProfileFilePath(0), folder_ + Id(0) + ".Json");
  EXPECT_EQ(list_->ProfileFilePath(1), folder_ + Id(1) + ".Json");
  // Index 2 maps to the file's fifth element, so these indexes count usable entries only.
  EXPECT_EQ(list_->ProfileFilePath(2), folder_ + Id(9) + ".Json");
  // An index past the count, or a negative one, gives an empty path.
  EXPECT_EQ(list_->ProfileFilePath(3), "");
  EXPECT_EQ(list_->ProfileFilePath(-1), "");
}

// Adding profiles.

TEST_F(ProfileListTest, NewProfileTakesTheFirstFreeNumberAndLeavesTheSelection) {
  // Names compare without regard to case, so "PROFILE2" takes number 2 and the new profile becomes
  // "profile3".
  Start({"profile1", "PROFILE2"});
  ASSERT_EQ(list_->NewProfile(), ProfileResult::kDone);
  EXPECT_EQ(Names(), (std::vector<std::string>{"profile1", "PROFILE2", "profile3"}));
  EXPECT_EQ(FileSelect(), 0) << "the next start opens the profile the device holds";
  EXPECT_EQ(list_->SelectedIndex(), 0) << "the device stays on the shown profile";
  EXPECT_EQ(list_->CurrentProfileId(), Id(0));
  // A new profile is seeded from the default.
  EXPECT_EQ(store_.ReadJsonFile(PathOf(list_->Entries()[2].id))["Device"], DefaultDevice());
  ExpectEntriesMatchFiles();

  UseFolder("gap");
  // With "Profile3" and "profile1" taken, the lowest free number is 2. Gaps are filled before
  // counting upward.
  Start({"Profile3", "profile1"});
  ASSERT_EQ(list_->NewProfile(), ProfileResult::kDone);
  EXPECT_EQ(list_->Entries().back().name, "profile2");
}

// Copies of the selected entry are appended at the end.
TEST_F(ProfileListTest, CopyAddsOneMoreCopyWordPerTakenName) {
  Start({"other", "game"}, 1);
  ASSERT_EQ(list_->CopyProfile(), ProfileResult::kDone);
  ASSERT_EQ(list_->CopyProfile(), ProfileResult::kDone);
  // The first copy takes "game copy". That name is then taken, so the second copy adds one more
  // word.
  EXPECT_EQ(Names(), (std::vector<std::string>{"other", "game", "game copy", "game copy copy"}));
  EXPECT_EQ(FileSelect(), 1) << "a copy leaves profileselect";
  EXPECT_EQ(list_->SelectedIndex(), 1);
  // Both copies carry the Device of the selected file, which has Marker "game".
  const Json::Value source = store_.ReadJsonFile(PathOf(Id(1)))["Device"];
  for (size_t i : {2u, 3u}) {
    EXPECT_EQ(store_.ReadJsonFile(PathOf(list_->Entries()[i].id))["Device"], source);
  }
  ExpectEntriesMatchFiles();
}

TEST_F(ProfileListTest, ImportNamesAfterTheFileAndIgnoresItsOwnNameAndId) {
  Start({"work"});
  const std::string path = Root() + "game.json";
  // The file's own name and identifier both try to climb out of the folder. Import must take the
  // name from the file name and issue a fresh identifier.
  WriteText(path, R"({"profilename": "../../escape", "profileUUID": "../../escape",
                      "Device": [{"Marker": "imported"}]})");
  // The same file four times. The first takes "game"; each later one takes the next bracketed
  // number.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(list_->ImportProfile(path), ProfileResult::kDone);

  EXPECT_EQ(Names(), (std::vector<std::string>{"work", "game", "game(1)", "game(2)", "game(3)"}));
  EXPECT_EQ(FileSelect(), 0);
  for (size_t i = 1; i < 5; ++i) {
    EXPECT_EQ(store_.ReadJsonFile(PathOf(list_->Entries()[i].id))["Device"][0]["Marker"],
              "imported");
  }
  ExpectEntriesMatchFiles();
  // No written path contains "escape", so neither field of the imported file reached a path.
  for (const auto& [file, content] : AllFiles()) {
    EXPECT_EQ(file.find("escape"), std::string::npos) << file;
  }

  // A file whose name would put a line break or a terminal escape into the list is refused.
  const auto before = AllFiles();
  // Each hostile file is removed after its attempt, so the snapshot matches only if the refusal
  // wrote nothing.
  for (const char* name : {"two\nlines.json", "clear\x1b[2J.json"}) {
    const std::string hostile = Root() + name;
    WriteText(hostile, R"({"profilename": "x", "profileUUID": "y"})");
    EXPECT_EQ(list_->ImportProfile(hostile), ProfileResult::kNameInvalid) << name;
    std::filesystem::remove(hostile);
  }
  EXPECT_EQ(AllFiles(), before);
}

TEST_F(ProfileListTest, ImportRefusesFilesThatAreNotProfiles) {
  Start({"work"});
  const std::string big = Root() + "big.json";
  WriteText(big, "{}");
  // resize_file pads "{}" with zero bytes to one byte past kMaxJsonFileSize.
  std::filesystem::resize_file(big, kMaxJsonFileSize + 1);
  // The cases are a parse failure, a root array, and objects that lack the identifier or have a
  // null or missing name. The identifier's form does not matter: the failed-write test imports one
  // with "x".
  const std::pair<const char*, const char*> cases[] = {
      {"broken.json", "{ \"profilename\": "},
      {"array.json", "[{\"profilename\": \"a\", \"profileUUID\": \"b\"}]"},
      {"no-id.json", "{\"profilename\": \"a\", \"Device\": []}"},
      {"null-name.json", "{\"profilename\": null, \"profileUUID\": \"b\"}"},
      {"no-name.json", "{\"profileUUID\": \"b\"}"},
  };
  for (const auto& [name, text] : cases) WriteText(Root() + name, text);
  const auto before = AllFiles();

  // A missing path and the scratch folder itself are refused in the same way as bad content.
  std::vector<std::string> paths = {Root() + "missing.json", big, Root()};
  for (const auto& [name, text] : cases) paths.push_back(Root() + name);
  for (const std::string& path : paths) {
    EXPECT_EQ(list_->ImportProfile(path), ProfileResult::kBadFile) << path;
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"work"});
  EXPECT_EQ(AllFiles(), before);
}

TEST_F(ProfileListTest, NewCopyAndImportStopAtFiftyProfiles) {
  // Load on an empty folder makes one profile, and the loop adds kMaxProfiles - 1 more. The size
  // check below pins the total at 50.
  ASSERT_EQ(list_->Load(), ProfileResult::kDone);
  for (int i = 1; i < ProfileList::kMaxProfiles; ++i) {
    ASSERT_EQ(list_->NewProfile(), ProfileResult::kDone) << i;
  }
  const std::string path = Root() + "game.json";
  WriteText(path, R"({"profilename": "game", "profileUUID": "x"})");
  // Taken once the list is full, so any write by the refused calls would show up.
  const auto before = AllFiles();

  EXPECT_EQ(list_->NewProfile(), ProfileResult::kRefused);
  EXPECT_EQ(list_->CopyProfile(), ProfileResult::kRefused);
  EXPECT_EQ(list_->ImportProfile(path), ProfileResult::kRefused);
  EXPECT_EQ(list_->Entries().size(), 50u);
  EXPECT_EQ(AllFiles(), before);
  ExpectEntriesMatchFiles();
}

// Changing and removing profiles.

TEST_F(ProfileListTest, RenameRefusesBlankAndTakenNames) {
  Start({"alpha", "beta"});
  const std::string beta = ReadText(PathOf(Id(1)));
  // The cases run in order on the same entry. A refused case expects the name the last accepted
  // case left, so the first eight expect "alpha". "BETA" clashes with entry 1 regardless of case.
  // The non-ASCII case contains none of the listed controls and is accepted.
  const struct {
    const char* name;
    ProfileResult result;
    const char* after;
  } cases[] = {
      {"", ProfileResult::kNameBlank, "alpha"},
      {"  ", ProfileResult::kNameBlank, "alpha"},
      {"\t\n", ProfileResult::kNameBlank, "alpha"},
      {"BETA", ProfileResult::kNameTaken, "alpha"},
      // Control characters: a line break, a terminal escape, DEL and a C1 control.
      {"two\nlines", ProfileResult::kNameInvalid, "alpha"},
      {"red\x1b[31m", ProfileResult::kNameInvalid, "alpha"},
      {"rub\x7f", ProfileResult::kNameInvalid, "alpha"},
      {"c1\xc2\x9b"
       "31m",
       ProfileResult::kNameInvalid, "alpha"},
      {"caf\xc3\xa9 \xc2\xa0", ProfileResult::kDone, "caf\xc3\xa9 \xc2\xa0"},
      {"ALPHA", ProfileResult::kDone, "ALPHA"},
      {"gamma delta", ProfileResult::kDone, "gamma delta"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(list_->RenameProfile(c.name), c.result);
    EXPECT_EQ(list_->Entries()[0].name, c.after);
    ExpectEntriesMatchFiles();
  }
  // WriteProfileFile set the Marker to "alpha" when Start ran.
  EXPECT_EQ(store_.ReadJsonFile(PathOf(Id(0)))["Device"][0]["Marker"], "alpha")
      << "only the name changes";
  // Renaming entry 0 leaves the other file byte for byte.
  EXPECT_EQ(ReadText(PathOf(Id(1))), beta);
}

TEST_F(ProfileListTest, DeleteRemovesEntryAndFileAndSelectsTheOneBefore) {
  // The selection starts at 0, on "a".
  Start({"a", "b", "c", "d"}, 0);
  // The first entry has none before it, so the selection stays at 0 and now names "b", Id(1).
  ASSERT_EQ(list_->DeleteProfile(), ProfileResult::kDone);
  EXPECT_EQ(Names(), (std::vector<std::string>{"b", "c", "d"}));
  EXPECT_FALSE(Exists(PathOf(Id(0))));
  EXPECT_EQ(FileSelect(), 0);
  EXPECT_EQ(list_->SelectedIndex(), 0);
  EXPECT_EQ(list_->CurrentProfileId(), Id(1));

  // Index 2 is "d" with Id(3). Deleting it moves the selection to 1, which is "c" with Id(2).
  ASSERT_EQ(list_->SelectProfile(2), ProfileResult::kDone);
  ASSERT_EQ(list_->DeleteProfile(), ProfileResult::kDone);
  EXPECT_EQ(Names(), (std::vector<std::string>{"b", "c"}));
  EXPECT_FALSE(Exists(PathOf(Id(3))));
  EXPECT_EQ(FileSelect(), 1);
  EXPECT_EQ(list_->SelectedIndex(), 1);
  EXPECT_EQ(list_->CurrentProfileId(), Id(2));

  // Deleting "c" at index 1 leaves only "b".
  ASSERT_EQ(list_->DeleteProfile(), ProfileResult::kDone);
  EXPECT_EQ(Names(), std::vector<std::string>{"b"});
  ExpectEntriesMatchFiles();
  EXPECT_EQ(list_->DeleteProfile(), ProfileResult::kRefused) << "the last profile stays";
  EXPECT_TRUE(Exists(PathOf(Id(1))));
}

TEST_F(ProfileListTest, ResetRestoresTheDefaultAndAHeadsetKeepsItsEqualiser) {
  // Equaliser names and bands that differ from the default's single zeroed preset.
  const Json::Value names = Parse(R"([{"Name": "mine"}, {"Name": "bass"}])");
  const Json::Value bands = Parse(R"([[{"value": 5}], [{"value": -3}]])");
  // Each kind gets a fresh folder, kind1 or kind7, with "mine" selected.
  for (int kind : {kKeyboard, kHeadset}) {
    SCOPED_TRACE(kind);
    UseFolder("kind" + std::to_string(kind), kind);
    Start({"a", "mine"}, 1);
    Json::Value profile = store_.ReadJsonFile(PathOf(Id(1)));
    profile["Device"][0]["CustomEQNameInfo"] = names;
    profile["Device"][0]["CustomEQHzValueInfo"] = bands;
    ASSERT_EQ(store_.WriteJsonFile(PathOf(Id(1)), profile), kStoreOk);

    // The name and identifier stay, and the Device comes from the default, so the Marker is gone.
    // Only for the headset kind do both custom equaliser sections keep the profile's values.
    ASSERT_EQ(list_->ResetProfile(), ProfileResult::kDone);
    const Json::Value reset = store_.ReadJsonFile(PathOf(Id(1)));
    EXPECT_EQ(reset["profilename"], "mine");
    EXPECT_EQ(reset["profileUUID"], Id(1));
    const Json::Value& device = reset["Device"][0];
    EXPECT_EQ(device["LightInfo"], DefaultDevice()[0]["LightInfo"]);
    EXPECT_FALSE(device.isMember("Marker"));
    const bool kept = kind == kHeadset;
    EXPECT_EQ(device["CustomEQNameInfo"], kept ? names : DefaultDevice()[0]["CustomEQNameInfo"]);
    EXPECT_EQ(device["CustomEQHzValueInfo"],
              kept ? bands : DefaultDevice()[0]["CustomEQHzValueInfo"]);
  }
}

TEST_F(ProfileListTest, ExportWritesTheSelectedProfileStyled) {
  Start({"a", "b"}, 1);
  const std::string out = Root() + "out.json";
  ASSERT_EQ(list_->ExportProfile(out), ProfileResult::kDone);
  const Json::Value profile = store_.ReadJsonFile(PathOf(Id(1)));
  // Export writes the selected file in StyledText form, whatever layout the stored file has.
  EXPECT_EQ(ReadText(out), JsonFileStore::StyledText(profile));

  // The folder "absent" does not exist, so the write fails. An empty path is refused with a
  // different result.
  EXPECT_EQ(list_->ExportProfile(Root() + "absent/out.json"), ProfileResult::kWriteFailed);
  EXPECT_EQ(list_->ExportProfile(""), ProfileResult::kRefused);
}

// Failed writes: every operation either completes or leaves entries, selection and files as
// they were.

TEST_F(ProfileListTest, FailedWriteChangesNothing) {
  using Op = ProfileResult (*)(ProfileList&, const std::string&);
  // Each operation is paired with whether it writes the list file and whether it writes a profile
  // file. Reset writes only the profile; select and delete write only the list.
  const struct {
    const char* name;
    Op op;
    bool writesList;
    bool writesProfile;
  } ops[] = {
      {"new", [](ProfileList& l, const std::string&) { return l.NewProfile(); }, true, true},
      {"copy", [](ProfileList& l, const std::string&) { return l.CopyProfile(); }, true, true},
      {"import", [](ProfileList& l, const std::string& p) { return l.ImportProfile(p); }, true,
       true},
      {"rename", [](ProfileList& l, const std::string&) { return l.RenameProfile("z"); }, true,
       true},
      {"reset", [](ProfileList& l, const std::string&) { return l.ResetProfile(); }, false, true},
      {"select", [](ProfileList& l, const std::string&) { return l.SelectProfile(0); }, true,
       false},
      {"delete", [](ProfileList& l, const std::string&) { return l.DeleteProfile(); }, true, false},
  };
  // One import file serves all rounds; operations other than import ignore the path.
  const std::string import = Root() + "game.json";
  WriteText(import, R"({"profilename": "game", "profileUUID": "x", "Device": []})");

  // Which writes fail: those of the list file, those of profile files, or all.
  for (const std::string failing : {"list", "profile", "all"}) {
    for (const auto& op : ops) {
      SCOPED_TRACE(std::string(op.name) + ", failing " + failing);
      // The hook is cleared before the new folder and Start, so their writes succeed.
      store_.SetBeforeRenameHookForTest(nullptr);
      UseFolder(op.name + ("-" + failing));
      Start({"a", "b"}, 1);
      const std::string listPath = ListPath();
      // The hook receives the temporary path before its rename; removing the file and returning
      // false makes that write fail. It captures failing and listPath by reference. It is cleared
      // at the start of the next round and after the loops, before anything could call it once
      // listPath is gone.
      store_.SetBeforeRenameHookForTest([&](const std::string& temp) {
        // A temporary file of the list starts with the list's path; any other temporary file
        // belongs to a profile.
        const bool isList = temp.rfind(listPath, 0) == 0;
        // "list" fails list writes, "profile" fails every other write, and "all" fails both.
        if (failing == "all" || isList == (failing == "list")) {
          std::filesystem::remove(temp);
          return false;
        }
        return true;
      });
      const std::vector<ProfileEntry> entries = list_->Entries();
      const auto files = AllFiles();

      // Worked example: reset under "list" writes no list and its profile write succeeds, so it
      // must return kDone. Rename under "profile" fails, because it writes both files.
      const bool fails =
          (failing != "profile" && op.writesList) || (failing != "list" && op.writesProfile);
      const ProfileResult result = op.op(*list_, import);
      if (!fails) {
        EXPECT_EQ(result, ProfileResult::kDone);
        continue;
      }
      EXPECT_EQ(result, ProfileResult::kWriteFailed);
      // A failed write leaves the entries, the selection on "b" and every file exactly as before
      // the call.
      EXPECT_EQ(list_->Entries(), entries);
      EXPECT_EQ(list_->SelectedIndex(), 1);
      EXPECT_EQ(list_->CurrentProfileId(), Id(1));
      EXPECT_EQ(AllFiles(), files);
      ExpectEntriesMatchFiles();
    }
  }
  store_.SetBeforeRenameHookForTest(nullptr);
}

TEST(ProfileListTabs, KindsHideAndShowTheirOperationTabs) {
  using Tabs = std::vector<std::string>;
  // Kinds 3 and 7 hide these four operation tabs, kind 1 hides only the cursor tab, and kind 2
  // hides none. Of the kinds checked, only 7 shows extra tabs.
  const Tabs noPointer = {"cursor_Op_tab", "macro_Op_tab", "system_Op_tab", "key_Op_tab"};
  EXPECT_EQ(ProfileList::TabsHiddenFor(1), Tabs{"cursor_Op_tab"});
  EXPECT_EQ(ProfileList::TabsHiddenFor(2), Tabs{});
  EXPECT_EQ(ProfileList::TabsHiddenFor(3), noPointer);
  EXPECT_EQ(ProfileList::TabsHiddenFor(7), noPointer);
  for (int kind : {1, 2, 3}) EXPECT_EQ(ProfileList::TabsShownFor(kind), Tabs{}) << kind;
  EXPECT_EQ(ProfileList::TabsShownFor(7),
            (Tabs{"6533_voice_Op_tab", "magic_Op_tab", "Virtual7.1_Op_tab"}));
}

}  // namespace
}  // namespace qv
