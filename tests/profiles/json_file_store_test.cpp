// The JSON file store: reading within bounds, atomic writing (through links, leaving nothing
// behind), numbered backups, seeding from defaults, time-stamp identifiers, and the
// type-checked accessors every reader uses.
#include "profiles/json_file_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "profiles/data_folders.h"
#include "profiles/json_access.h"
#include "profiles/json_bounds.h"
#include "temp_folder.h"

namespace qv {
namespace {

using test::TempFolderTest;

// Each test gets a temporary folder through Root() and its own default store; a test that needs a
// hook builds a second store, so store_ is never hooked.
class JsonFileStoreTest : public TempFolderTest {
 protected:
  // Writes and reads back through the same store, so every round trip in a test goes through one
  // object.
  JsonFileStore store_;
};

// Declared ahead of use because the bounds test calls it; it is defined further down, next to the
// accessor tests.
bool Parse(const std::string& text, Json::Value* out);

// Mixes non-ASCII text, a list and a nested object, so one round trip covers strings, arrays and
// indentation at two depths. Each call builds a new value, so comparisons are between equal but
// separate documents.
Json::Value Sample() {
  Json::Value v;
  v["name"] = "Ünïcode 名前";
  v["list"].append(1);
  v["list"].append(2);
  v["nested"]["flag"] = true;
  return v;
}

TEST_F(JsonFileStoreTest, WriteThenReadRoundTripsInStyledForm) {
  const std::string path = Root() + "doc.json";
  ASSERT_EQ(store_.WriteJsonFile(path, Sample()), kStoreOk);
  EXPECT_EQ(store_.ReadJsonFile(path), Sample());

  const std::string text = ReadText(path);
  ASSERT_GE(text.size(), 3u);
  EXPECT_EQ(text.back(), '\n');
  // With the text ending in "}\n", a second line end before it would make this byte a newline, so
  // the check fails on a doubled line end.
  EXPECT_NE(text[text.size() - 2], '\n') << "exactly one line end after the document";
  EXPECT_EQ(text.substr(text.size() - 2), "}\n");
  // Top-level members follow a line break and three spaces, and "flag" inside "nested" follows
  // six, so the indent is three spaces per level.
  EXPECT_NE(text.find("\n   \"list\""), std::string::npos) << "three-space indentation:\n" << text;
  EXPECT_NE(text.find("\n      \"flag\""), std::string::npos) << text;
}

TEST_F(JsonFileStoreTest, UnreadableInputsReadAsNullWithTheirStatus) {
  struct Case {
    const char* name;
    std::string content;
    JsonReadStatus status;
  };
  // The 100000 '[' case is deeper than the reader allows and must come back unparsable. A first
  // byte of NUL reads as empty even though "{}" follows it. A byte order mark alone is empty, but
  // a mark followed by broken text is unparsable, so the mark is set aside before the file is
  // judged.
  const std::vector<Case> cases = {
      {"empty.json", "", JsonReadStatus::kEmpty},
      {"garbage.json", "{ \"a\": ", JsonReadStatus::kUnparsable},
      {"deep.json", std::string(100000, '['), JsonReadStatus::kUnparsable},
      {"zero.json", std::string("\0{}", 3), JsonReadStatus::kEmpty},
      {"bom-only.json", "\xEF\xBB\xBF", JsonReadStatus::kEmpty},
      {"bom-garbage.json", "\xEF\xBB\xBF{ \"a\": ", JsonReadStatus::kUnparsable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Root() + c.name;
    WriteText(path, c.content);
    // Prefilled with 42 so the test can tell an out-parameter the reader cleared from one it left
    // alone.
    Json::Value out(42);
    // Both overloads are checked for every case: the status one and the one that returns only the
    // value.
    EXPECT_EQ(store_.ReadJsonFile(path, &out), c.status);
    EXPECT_TRUE(out.isNull());
    EXPECT_TRUE(store_.ReadJsonFile(path).isNull());
  }
  Json::Value out;
  // A missing path and a folder are told apart: the first is kMissing, the second kUnreadable.
  EXPECT_EQ(store_.ReadJsonFile(Root() + "missing.json", &out), JsonReadStatus::kMissing);
  EXPECT_EQ(store_.ReadJsonFile(Root(), &out), JsonReadStatus::kUnreadable) << "a folder";
}

TEST_F(JsonFileStoreTest, DocumentWithUtf8ByteOrderMarkIsRead) {
  // As a Windows editor saves it: mark, then the document, with CR LF line ends.
  const std::string path = Root() + "ProfileList.ini";
  // CR LF line ends and a leading mark must both be accepted, and the value-only overload must
  // give the same document as the status overload.
  WriteText(path,
            "\xEF\xBB\xBF{\r\n   \"profileselect\" : 1,\r\n   \"name\" : \"caf\xC3\xA9\"\r\n}\r\n");
  Json::Value out;
  ASSERT_EQ(store_.ReadJsonFile(path, &out), JsonReadStatus::kOk);
  EXPECT_EQ(out["profileselect"].asInt(), 1);
  EXPECT_EQ(out["name"].asString(), "caf\xC3\xA9");
  EXPECT_EQ(store_.ReadJsonFile(path), out);
}

// The prefix is six bytes and the closing is two, so the text is kMaxJsonFileSize + 8 bytes yet
// valid JSON; the refusal can only come from size. ReadWholeFile returning empty shows the limit
// also holds for raw reads.
TEST_F(JsonFileStoreTest, FileAboveSizeLimitIsRefusedUnread) {
  const std::string path = Root() + "huge.json";
  {
    // A valid document just over the limit: a long string value.
    std::string text = "{\"a\":\"";
    text.append(kMaxJsonFileSize, 'x');
    text += "\"}";
    WriteText(path, text);
  }
  Json::Value out;
  EXPECT_EQ(store_.ReadJsonFile(path, &out), JsonReadStatus::kTooLarge);
  EXPECT_TRUE(out.isNull());
  EXPECT_TRUE(store_.ReadWholeFile(path).empty());
}

TEST_F(JsonFileStoreTest, CrashBeforeRenameLeavesOldFileIntactAndLaterWritesWork) {
  const std::string path = Root() + "profile.Json";
  Json::Value before;
  before["v"] = 1;
  ASSERT_EQ(store_.WriteJsonFile(path, before), kStoreOk);

  std::string leftover;
  JsonFileStore crashing;
  // The hook runs once the temporary file is finished and before the rename; returning false stops
  // the write there, which reports a negative result, just as a crash would leave things.
  crashing.SetBeforeRenameHookForTest([&](const std::string& temp) {
    leftover = temp;
    return false;  // the process "dies" here
  });
  Json::Value after;
  after["v"] = 2;
  EXPECT_LT(crashing.WriteJsonFile(path, after), 0);

  ASSERT_FALSE(leftover.empty());
  EXPECT_TRUE(Exists(leftover)) << "the finished temporary file stays, as after a crash";
  // rfind(path, 0) == 0 means the temporary name begins with the whole target path, so it lies in
  // the target's folder and the later rename never leaves that folder.
  EXPECT_EQ(leftover.rfind(path, 0), 0u) << "written beside the target";
  EXPECT_EQ(store_.ReadJsonFile(path), before);

  // Another file's temporary file in the same folder belongs to that file's next write.
  const std::string otherTemp = Root() + "other.Json.tmp.Q1w2E3";
  WriteText(otherTemp, "{");
  // The earlier leftover shares this target's prefix and is removed by this write, while
  // otherTemp, though of the same name form, belongs to other.Json and stays.
  EXPECT_EQ(store_.WriteJsonFile(path, after), kStoreOk) << "a stale temporary file is no obstacle";
  EXPECT_EQ(store_.ReadJsonFile(path), after);
  EXPECT_FALSE(Exists(leftover)) << "the next write of the file removes what the crash left";
  EXPECT_TRUE(Exists(otherTemp));
}

// Stale names are a file name, ".tmp." and six letters or digits; each kept name breaks one
// detail: five or seven characters, an underscore, nothing before ".tmp.", another suffix. A link,
// a folder and a locked file match the form yet must survive, so only unlocked regular files
// count. The result is the number removed, here two.
TEST_F(JsonFileStoreTest, StaleTemporaryFilesOfTheWritersFormAreRemovedAndNothingElse) {
  const std::string folder = Root() + "keyboard/";
  std::filesystem::create_directories(folder + "d.Json.tmp.AAAAAA");
  const std::vector<std::string> stale = {"a.Json.tmp.Ab12Cd", "ProfileList.ini.tmp.000000"};
  const std::vector<std::string> kept = {"a.Json",        "a.Json.tmp.Ab12C", "a.Json.tmp.Ab12Cde",
                                         "notes.tmp.txt", ".tmp.ABCDEF",      "a.Json.tmp.Ab_2Cd",
                                         "a.Json.bak"};
  for (const std::string& name : stale) WriteText(folder + name, "{");
  for (const std::string& name : kept) WriteText(folder + name, "{}");
  // A symbolic link with a matching name; it must be left alone, as must the file it points to.
  std::filesystem::create_symlink(folder + "a.Json", folder + "b.Json.tmp.LINK00");
  // A write in progress holds its temporary file locked.
  const std::string busy = folder + "c.Json.tmp.BUSY00";
  WriteText(busy, "{");
  // The lock is taken through a second, read-only descriptor and must still be held during the
  // cleanup call, which is why the close comes after it.
  const int fd = ::open(busy.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);

  EXPECT_EQ(RemoveStaleTempFiles(folder), static_cast<int>(stale.size()));
  ::close(fd);
  for (const std::string& name : stale) EXPECT_FALSE(Exists(folder + name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(Exists(folder + name)) << name;
  EXPECT_TRUE(Exists(busy)) << "a locked temporary file belongs to a live write";
  EXPECT_TRUE(std::filesystem::is_symlink(folder + "b.Json.tmp.LINK00")) << "not a regular file";
  EXPECT_TRUE(std::filesystem::is_directory(folder + "d.Json.tmp.AAAAAA"));
}

// Only temporary files go, both in the root and in the device folder; the time-stamped profile
// stays. The cleanup is a side effect of the first DeviceDataFolder call, with no separate call
// needed.
TEST_F(JsonFileStoreTest, DataFoldersAreClearedOfStaleTemporaryFilesWhenFirstAskedFor) {
  // What a killed run left: the next start removes it when it first asks for the folders.
  const std::string root = Root() + "xdg/QV5307/";
  std::filesystem::create_directories(root + "keyboard");
  WriteText(root + "AudioFile.json.tmp.k1ll3d", "{");
  WriteText(root + "keyboard/ProfileList.ini.tmp.k1ll3d", "{");
  WriteText(root + "keyboard/2024_01_01_00_00_00_000.Json", "{}");
  EXPECT_EQ(DeviceDataFolder("keyboard"), root + "keyboard/");
  EXPECT_FALSE(Exists(root + "AudioFile.json.tmp.k1ll3d"));
  EXPECT_FALSE(Exists(root + "keyboard/ProfileList.ini.tmp.k1ll3d"));
  EXPECT_TRUE(Exists(root + "keyboard/2024_01_01_00_00_00_000.Json"));
}

// The chain is data/profile.Json to hop.Json to ../synced/profile.Json, both links relative. After
// the write both are still links and the regular file at the end holds the new value, so the store
// follows the chain and replaces the final target, leaving no temporary file in either folder.
TEST_F(JsonFileStoreTest, WriteThroughSymbolicLinkReplacesItsTargetAndKeepsTheLink) {
  // The user keeps the profile elsewhere (a synchronised folder) and links it into the data
  // folder, through a relative link to a second link.
  std::filesystem::create_directories(Root() + "synced");
  std::filesystem::create_directories(Root() + "data");
  const std::string target = Root() + "synced/profile.Json";
  WriteText(target, "{\"v\":1}");
  std::filesystem::create_symlink("../synced/profile.Json", Root() + "data/hop.Json");
  const std::string link = Root() + "data/profile.Json";
  std::filesystem::create_symlink("hop.Json", link);

  Json::Value after;
  after["v"] = 2;
  ASSERT_EQ(store_.WriteJsonFile(link, after), kStoreOk);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::is_symlink(Root() + "data/hop.Json"));
  EXPECT_EQ(store_.ReadJsonFile(target), after);
  EXPECT_EQ(store_.ReadJsonFile(link), after);
  // Both folders are scanned, since a leftover could sit beside the link or beside the target.
  for (const char* folder : {"synced", "data"}) {
    for (const auto& entry : std::filesystem::directory_iterator(Root() + folder)) {
      EXPECT_FALSE(IsStoreTempFileName(entry.path().filename().string())) << entry.path();
    }
  }

  // A damaged linked file is kept beside its target; the link then leads to the new file.
  WriteText(target, "{ broken");
  // The backup is made from the target, so it lands in synced/ beside it; the write that follows
  // makes a new file there and the link resolves again.
  EXPECT_TRUE(store_.BackUpFile(link));
  EXPECT_EQ(ReadText(target + kBackupSuffix), "{ broken");
  ASSERT_EQ(store_.WriteJsonFile(link, after), kStoreOk);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(store_.ReadJsonFile(target), after);

  // A loop of links is refused, and nothing is made.
  std::filesystem::create_symlink("loop2.Json", Root() + "data/loop1.Json");
  std::filesystem::create_symlink("loop1.Json", Root() + "data/loop2.Json");
  // loop1 leads to loop2 and back, so resolving never ends; the write is refused as
  // kStoreOpenFailed.
  EXPECT_EQ(store_.WriteJsonFile(Root() + "data/loop1.Json", after), kStoreOpenFailed);
}

// Each round writes a damaged file and backs it up, which moves it away and shifts older backups
// up one number. After the last round, number n holds round rounds + 1 - n: number 1 holds round
// kMaxBackups + 2, number kMaxBackups holds round 3, and rounds 1 and 2 are gone, with no number
// past the limit.
TEST_F(JsonFileStoreTest, BackupsAreNumberedNewestFirstAndTheOldestGoesPastTheLimit) {
  const std::string path = Root() + "macro.config";
  const int rounds = kMaxBackups + 2;
  for (int i = 1; i <= rounds; ++i) {
    WriteText(path, "damaged " + std::to_string(i));
    ASSERT_TRUE(store_.BackUpFile(path));
    EXPECT_FALSE(Exists(path));
  }
  // Number 1 has no digit after ".bak"; numbering starts showing at 2.
  EXPECT_EQ(BackupPath(path, 1), path + ".bak");
  EXPECT_EQ(BackupPath(path, 2), path + ".bak2");
  for (int n = 1; n <= kMaxBackups; ++n) {
    EXPECT_EQ(ReadText(BackupPath(path, n)), "damaged " + std::to_string(rounds + 1 - n)) << n;
  }
  EXPECT_FALSE(Exists(BackupPath(path, kMaxBackups + 1)));
  // The file was moved by the last backup, so there is nothing to keep and the call returns false.
  EXPECT_FALSE(store_.BackUpFile(path)) << "nothing to keep";

  // A copy leaves the file in place, and a later write does not change the copy.
  WriteText(path, "{\"kept\":1}");
  // A copy shifts the backups too: the old number 1, "damaged rounds", is now number 2, while the
  // file itself stays. Rewriting the file afterwards leaves the backup unchanged, so the two share
  // no content.
  ASSERT_TRUE(store_.CopyToBackup(path));
  EXPECT_EQ(ReadText(path + kBackupSuffix), "{\"kept\":1}");
  EXPECT_EQ(ReadText(BackupPath(path, 2)), "damaged " + std::to_string(rounds));
  ASSERT_EQ(store_.WriteJsonFile(path, Sample()), kStoreOk);
  EXPECT_EQ(ReadText(path + kBackupSuffix), "{\"kept\":1}");
}

// Bounds: what the reader takes and the writer gives.

// A document of one list of `count` zeros under "list", compact.
std::string ListOfZeros(size_t count) {
  // For count 3 this is {"list":[0,0,0]}: nine bytes of prefix, one zero, two bytes for each
  // further zero and two to close, 2 * count + 10 bytes in all.
  std::string text = "{\"list\":[";
  for (size_t i = 0; i < count; ++i) text += i == 0 ? "0" : ",0";
  return text + "]}";
}

// The writer keeps the reader's bounds: a list of exactly kMaxJsonContainerItems is written and
// reads back whole and equal, and one item more is refused as kStoreTooLarge.
TEST_F(JsonFileStoreTest, WriterRefusesWhatTheReaderWouldNotReadBackWhole) {
  const std::string path = Root() + "profile.Json";
  ASSERT_EQ(store_.WriteJsonFile(path, Sample()), kStoreOk);
  const std::string before = ReadText(path);

  Json::Value longest(Json::arrayValue);
  for (size_t i = 0; i < kMaxJsonContainerItems; ++i) longest.append(0);
  Json::Value tooLong = longest;
  tooLong.append(0);
  // Non-ASCII text is written escaped, six bytes for two: under the limit in memory, far above
  // it on disk.
  std::string accents = "\xC3\xA9";
  while (accents.size() < kMaxJsonFileSize / 3) accents += accents;
  // accents ends at no less than a third of the size limit in memory; escaped three-fold on disk
  // it reaches the limit, and the member around it takes it over.
  Json::Value swollen;
  swollen["name"] = accents;

  struct Case {
    const char* name;
    Json::Value document;
    int result;
  };
  const Case cases[] = {
      {"longest list", longest, kStoreOk},
      {"one element more", tooLong, kStoreTooLarge},
      {"text above the size limit", swollen, kStoreTooLarge},
  };
  // Each case starts from a small existing file at the same name, so a refusal can be seen to
  // leave it untouched.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = Root() + "case.json";
    WriteText(target, "{\"old\":1}");
    EXPECT_EQ(store_.WriteJsonFile(target, c.document), c.result);
    if (c.result == kStoreOk) {
      // Prefilled true, so a false afterwards shows the reader cleared it itself.
      bool trimmed = true;
      Json::Value back;
      EXPECT_EQ(store_.ReadJsonFile(target, &back, &trimmed), JsonReadStatus::kOk);
      EXPECT_FALSE(trimmed);
      EXPECT_EQ(back, c.document);
    } else {
      EXPECT_EQ(ReadText(target), "{\"old\":1}") << "the old file stays";
    }
  }
  // Raw text is held to the same limit: one byte over is refused and the earlier file remains. The
  // scan after it shows no refused write in this test left a temporary file in Root().
  EXPECT_EQ(store_.WriteWholeFile(path, std::string(kMaxJsonFileSize + 1, ' ')), kStoreTooLarge);
  EXPECT_EQ(ReadText(path), before);
  for (const auto& entry : std::filesystem::directory_iterator(Root())) {
    EXPECT_FALSE(IsStoreTempFileName(entry.path().filename().string())) << entry.path();
  }
}

TEST_F(JsonFileStoreTest, FileAtTheSizeLimitReadsQuicklyWithItsListsCut) {
  // Under the size limit, but millions of values: read whole, this took ten seconds and a
  // gigabyte. The bound is loose for slow machines; the figures are in docs/reliability.md.
  const std::string path = Root() + "huge.Json";
  // (limit - 16) / 2 zeros make at most limit - 6 bytes by the 2 * count + 10 rule, so the file is
  // under the size limit while its list is far past the item bound; the read succeeds with the
  // list cut to exactly kMaxJsonContainerItems and trimmed set.
  std::string text = ListOfZeros((kMaxJsonFileSize - 16) / 2);
  ASSERT_LE(text.size(), kMaxJsonFileSize);
  WriteText(path, text);

  const auto start = std::chrono::steady_clock::now();
  Json::Value out;
  bool trimmed = false;
  EXPECT_EQ(store_.ReadJsonFile(path, &out, &trimmed), JsonReadStatus::kOk);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(trimmed);
  EXPECT_EQ(out["list"].size(), kMaxJsonContainerItems);
  EXPECT_LT(seconds, 5.0);

  // Many lists each under the bound: too many values to take at all.
  const std::string list = ListOfZeros(4000);
  // Each list is 8010 bytes; lists are added with a comma while another still fits, so the file
  // stays under the size limit and the refusal comes from the number of values, not the size.
  std::string many = "[" + list;
  while (many.size() < kMaxJsonFileSize - list.size() - 2) many.append(",").append(list);
  WriteText(path, many + "]");
  const auto again = std::chrono::steady_clock::now();
  EXPECT_EQ(store_.ReadJsonFile(path, &out, &trimmed), JsonReadStatus::kTooLarge);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - again).count(), 5.0);
}

// BoundJsonText classifies text as whole, trimmed or too deep, and with an output string gives the
// cut text only when trimmed. The cases cut a top-level list, a nested list with a value after it
// and an object's members; a depth of exactly kMaxJsonDepth is whole and one more is too deep.
TEST(JsonBounds, CutsOverlongContainersAndFollowsStringsAndComments) {
  const std::string longList = ListOfZeros(kMaxJsonContainerItems + 1);
  // kMaxJsonContainerItems + 1 members "k0" onward, each a two-element list, so the object itself
  // is over the bound while its lists are not.
  std::string longObject = "{";
  for (size_t i = 0; i <= kMaxJsonContainerItems; ++i) {
    longObject += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":[1,2]";
  }
  longObject += "}";
  struct Case {
    std::string text;
    JsonBoundResult result;
    size_t items;  // of the cut container, when cut
  };
  const Case cases[] = {
      {"{\"a\":[1,2,3]}", JsonBoundResult::kWhole, 0},
      // Brackets and commas inside strings and comments are not structure.
      {"{\"a\":\"[,]\\\",{\", /* [ , ] */ \"b\":[1] // ]]\n}", JsonBoundResult::kWhole, 0},
      {longList, JsonBoundResult::kTrimmed, kMaxJsonContainerItems},
      {"[" + longList + ", \"after\"]", JsonBoundResult::kTrimmed, kMaxJsonContainerItems},
      {longObject, JsonBoundResult::kTrimmed, kMaxJsonContainerItems},
      {std::string(kMaxJsonDepth + 1, '['), JsonBoundResult::kTooDeep, 0},
      {std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'), JsonBoundResult::kWhole,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    std::string out;
    // Called once with an output and once with nullptr; both must classify alike, so the output
    // only adds the cut text.
    ASSERT_EQ(BoundJsonText(c.text, &out), c.result);
    EXPECT_EQ(BoundJsonText(c.text, nullptr), c.result);
    if (c.result != JsonBoundResult::kTrimmed) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    Json::Value parsed;
    ASSERT_TRUE(Parse(out, &parsed)) << out.substr(out.size() - 60);
    // For the nested case the cut list is element 0; for an object with "list" that member is
    // measured, otherwise the object's own member count.
    const Json::Value& cut = parsed.isArray() ? parsed[0] : parsed;
    EXPECT_EQ((cut.isObject() && cut.isMember("list") ? cut["list"] : cut).size(), c.items);
    if (parsed.isArray()) {
      EXPECT_EQ(parsed[1].asString(), "after") << "what follows is kept";
    }
    // Bounding the cut text again reports it whole, so cutting once is enough.
    EXPECT_EQ(BoundJsonText(out, nullptr), JsonBoundResult::kWhole);
  }
}

// A missing folder fails at open with kStoreOpenFailed and leaves no file; a folder as target is
// refused as kStoreNotRegular before anything is made, which the scan for ".tmp." names confirms.
TEST_F(JsonFileStoreTest, FailedWriteIsReportedAndCreatesNothing) {
  const std::string noFolder = Root() + "absent/doc.json";
  EXPECT_EQ(store_.WriteJsonFile(noFolder, Sample()), kStoreOpenFailed);
  EXPECT_FALSE(Exists(noFolder));

  // The target is a folder: refused before anything is made.
  const std::string folder = Root() + "adir";
  std::filesystem::create_directories(folder + "/inside");
  EXPECT_EQ(store_.WriteJsonFile(folder, Sample()), kStoreNotRegular);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Root())) {
    names.push_back(entry.path().filename().string());
  }
  for (const std::string& name : names) {
    EXPECT_EQ(name.find(".tmp."), std::string::npos) << "temporary file left: " << name;
  }
}

// The replaced file was owner read and write only, and the new file comes out with the same bits,
// so the old file's permissions carry over.
TEST_F(JsonFileStoreTest, WriteKeepsPermissionsOfReplacedFile) {
  const std::string path = Root() + "perm.json";
  WriteText(path, "{}");
  std::filesystem::permissions(
      path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ASSERT_EQ(store_.WriteJsonFile(path, Sample()), kStoreOk);
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// With no user file, the default is read and written to the user path; its trailing // comment is
// accepted. No backup is made, as there was nothing to keep, and once the user file parses the
// default is no longer used.
TEST_F(JsonFileStoreTest, SeedingCopiesDefaultWhenUserFileIsMissing) {
  const std::string user = Root() + "AudioFile.json";
  const std::string def = Root() + "default.json";
  WriteText(def, "{\"a\":1} // comment kept by the reader\n");
  const Json::Value seeded = store_.ReadSeededJsonFile(user, def);
  EXPECT_EQ(seeded["a"].asInt(), 1);
  EXPECT_EQ(store_.ReadJsonFile(user), seeded);
  EXPECT_FALSE(Exists(user + kBackupSuffix));

  // A usable user file is left as it is.
  WriteText(user, "{\"a\":2}");
  EXPECT_EQ(store_.ReadSeededJsonFile(user, def)["a"].asInt(), 2);
}

// An unparsable user file is moved to the backup name, and the default takes its place both in the
// returned value and on disk.
TEST_F(JsonFileStoreTest, SeedingKeepsUnparsableUserFileAsBackup) {
  const std::string user = Root() + "color_option_info.config";
  const std::string def = Root() + "default.config";
  WriteText(def, "{\"a\":1}");
  WriteText(user, "{ broken");
  const Json::Value seeded = store_.ReadSeededJsonFile(user, def);
  EXPECT_EQ(seeded["a"].asInt(), 1);
  EXPECT_EQ(ReadText(user + kBackupSuffix), "{ broken");
  EXPECT_EQ(store_.ReadJsonFile(user)["a"].asInt(), 1);
}

TEST_F(JsonFileStoreTest, SeedingLeavesWhatIsNotARegularFileWhereItIs) {
  // A FIFO (or, run as root, /dev/null) where the palette belongs reads as unreadable; it is
  // neither moved to a backup name nor replaced, and the program works with the default.
  const std::string user = Root() + "color_option_info.config";
  const std::string def = Root() + "default.config";
  WriteText(def, "{\"a\":1}");
  // A named pipe readable and writable by the owner only; each store call after it must refuse it
  // and leave it a pipe.
  ASSERT_EQ(::mkfifo(user.c_str(), 0600), 0);
  EXPECT_EQ(store_.ReadSeededJsonFile(user, def)["a"].asInt(), 1);
  EXPECT_TRUE(std::filesystem::is_fifo(user));
  EXPECT_FALSE(Exists(user + kBackupSuffix));
  EXPECT_FALSE(store_.BackUpFile(user));
  EXPECT_FALSE(store_.CopyToBackup(user));
  EXPECT_EQ(store_.WriteJsonFile(user, Sample()), kStoreNotRegular);
  EXPECT_TRUE(std::filesystem::is_fifo(user));
}

// With neither file present the result is null and nothing is written at the user path.
TEST_F(JsonFileStoreTest, SeedingWithoutDefaultGivesNull) {
  const std::string user = Root() + "AudioFile.json";
  EXPECT_TRUE(store_.ReadSeededJsonFile(user, Root() + "nodefault.json").isNull());
  EXPECT_TRUE(store_.ReadJsonFile(user).isNull());
}

// Time-stamp identifiers.

std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute,
                                                int second, int ms) {
  // Fields are local time; tm_isdst = -1 lets mktime decide daylight saving, so the stamp printed
  // back shows the same fields. Milliseconds are added afterwards, since std::tm has no field for
  // them.
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&t)) + std::chrono::milliseconds(ms);
}

// Fields are year, month, day, hour, minute, second and milliseconds, zero padded, so 42 ms prints
// as "042". An issuer moves one millisecond on when asked again for the same time, and steps past
// names already in the folder with that extension.
TEST_F(JsonFileStoreTest, TimestampIdHasTheFixedFormAndSkipsTakenNames) {
  TimestampIdIssuer issuer;
  const auto now = LocalTime(2024, 3, 7, 14, 5, 9, 42);
  const std::string first = issuer.Next(Root(), ".Json", now);
  EXPECT_EQ(first, "2024_03_07_14_05_09_042");
  EXPECT_TRUE(IsValidTimestampId(first));

  // Same millisecond again: never the same identifier twice.
  const std::string second = issuer.Next(Root(), ".Json", now);
  EXPECT_EQ(second, "2024_03_07_14_05_09_043");

  // A file already holding the next names (made by another process, or restored): skipped.
  TimestampIdIssuer fresh;
  WriteText(Root() + "2024_03_07_14_05_09_042.Json", "{}");
  WriteText(Root() + "2024_03_07_14_05_09_043.Json", "{}");
  // A new issuer, so the step to 044 comes only from the two files found in the folder.
  EXPECT_EQ(fresh.Next(Root(), ".Json", now), "2024_03_07_14_05_09_044");
  // Another extension in the same folder does not collide.
  TimestampIdIssuer other;
  // Only files with the asked extension count, so the ".Json" files do not push this stamp on.
  EXPECT_EQ(other.Next(Root(), ".mac", now), "2024_03_07_14_05_09_042");
}

// One millisecond past 23:59:59.999 on the last day of 2024 carries through every field to
// 00:00:00.000 on the first day of 2025. An empty folder is accepted.
TEST_F(JsonFileStoreTest, TimestampIdCarriesAcrossSecondBoundary) {
  TimestampIdIssuer issuer;
  const auto now = LocalTime(2024, 12, 31, 23, 59, 59, 999);
  EXPECT_EQ(issuer.Next("", ".Json", now), "2024_12_31_23_59_59_999");
  EXPECT_EQ(issuer.Next("", ".Json", now), "2025_01_01_00_00_00_000");
}

// Only the exact shape passes: 4, 2, 2, 2, 2, 2 and 3 digits joined by underscores. A stamp of
// zeros is valid, so values are not range-checked; a dash, a slash, an extension or one digit more
// or fewer fails.
TEST(TimestampIdValidation, AcceptsOnlyTheIssuedForm) {
  struct Case {
    const char* id;
    bool valid;
  };
  const Case cases[] = {
      {"2024_03_07_14_05_09_042", true},
      {"0000_00_00_00_00_00_000", true},
      {"", false},
      {"../../etc/passwd", false},
      {"2024_03_07_14_05_09_04", false},
      {"2024_03_07_14_05_09_0421", false},
      {"2024-03-07_14_05_09_042", false},
      {"2024_03_07_14_05_09_04/", false},
      {"/tmp/03_07_14_05_09_042", false},
      {"2024_03_07_14_05_09_042.Json", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidTimestampId(c.id), c.valid) << c.id;
}

// Type-checked accessors: wrong types read as absent, nothing throws.

struct AccessorCase {
  // Expected results: each has field says whether that accessor returns true, and the value field
  // what it stores.
  const char* json;  // the value of member "k"
  bool hasInt;
  int intValue;
  bool hasByte;
  uint8_t byteValue;
  bool hasFlag;
  bool flagValue;
  bool hasString;
};

// Parses with a default CharReaderBuilder; error text is dropped and only success is reported.
bool Parse(const std::string& text, Json::Value* out) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  return reader->parse(text.data(), text.data() + text.size(), out, nullptr);
}

class JsonAccessorTest : public ::testing::TestWithParam<AccessorCase> {};

// Outputs start at sentinels (-7, 7, false, "unchanged") so a false return can be seen to leave
// them alone; since f starts false, it must still be false whenever no flag is read.
TEST_P(JsonAccessorTest, ReadsOnlyMatchingTypes) {
  const AccessorCase& c = GetParam();
  Json::Value object;
  ASSERT_TRUE(Parse(std::string("{\"k\":") + c.json + "}", &object)) << c.json;
  int i = -7;
  uint8_t b = 7;
  bool f = false;
  std::string s = "unchanged";
  EXPECT_EQ(JsonInt(object, "k", &i), c.hasInt);
  EXPECT_EQ(i, c.hasInt ? c.intValue : -7) << "output untouched when absent";
  EXPECT_EQ(JsonByte(object, "k", &b), c.hasByte);
  EXPECT_EQ(b, c.hasByte ? c.byteValue : 7);
  EXPECT_EQ(JsonFlag(object, "k", &f), c.hasFlag);
  EXPECT_EQ(f, c.hasFlag && c.flagValue);
  EXPECT_EQ(JsonString(object, "k", &s), c.hasString);
}

// 300 is an int but stores 44 as a byte (300 mod 256), and -1 stores 255. 3.0 counts as the
// integer 3; 3.5 and 1e300 do not. 4294967296 is too big for int yet reads as byte 0 and a flag,
// and 2^64 - 1 as byte 255. Non-zero numbers are true flags and 0 false; "12" is only a string and
// true only a flag.
INSTANTIATE_TEST_SUITE_P(
    Types, JsonAccessorTest,
    ::testing::Values(AccessorCase{"5", true, 5, true, 5, true, true, false},
                      AccessorCase{"300", true, 300, true, 44, true, true, false},
                      AccessorCase{"-1", true, -1, true, 255, true, true, false},
                      AccessorCase{"0", true, 0, true, 0, true, false, false},
                      AccessorCase{"3.0", true, 3, true, 3, true, true, false},
                      AccessorCase{"3.5", false, 0, false, 0, false, false, false},
                      AccessorCase{"1e300", false, 0, false, 0, false, false, false},
                      AccessorCase{"4294967296", false, 0, true, 0, true, true, false},
                      AccessorCase{"18446744073709551615", false, 0, true, 255, true, true, false},
                      AccessorCase{"\"12\"", false, 0, false, 0, false, false, true},
                      AccessorCase{"true", false, 0, false, 0, true, true, false},
                      AccessorCase{"null", false, 0, false, 0, false, false, false},
                      AccessorCase{"[1]", false, 0, false, 0, false, false, false},
                      AccessorCase{"{\"k\":1}", false, 0, false, 0, false, false, false}));

// Shape helpers turn the wrong type into the needed container: the string becomes an object, and 5
// becomes an array grown to three elements when element 2 is set. Read helpers return nullptr for
// the wrong type and for null elements, so element 0 reads as absent while element 2 holds 1.
TEST(JsonAccessors, ShapeHelpersReplaceWrongTypesInsteadOfThrowing) {
  Json::Value doc = "a string";
  EXPECT_NO_THROW(JsonObjectMember(doc, "x") = 1);
  EXPECT_TRUE(doc.isObject());
  doc["arr"] = 5;
  EXPECT_NO_THROW(JsonArrayElement(doc["arr"], 2) = 1);
  EXPECT_EQ(doc["arr"].size(), 3u);
  EXPECT_EQ(JsonMember(Json::Value(7), "x"), nullptr);
  EXPECT_EQ(JsonElement(Json::Value("s"), 0), nullptr);
  EXPECT_EQ(JsonElement(doc["arr"], 0), nullptr) << "null elements read as absent";
  EXPECT_NE(JsonElement(doc["arr"], 2), nullptr);
}

}  // namespace
}  // namespace qv
