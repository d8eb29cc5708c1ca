// Crash-safe saves, proven by killing: the save loop (save_loop.h) runs in a child process and
// writes a profile, the profile list or the macro list through the real code, over and over,
// and is killed with SIGKILL at a random moment, hundreds of times. After every kill each file
// must parse and hold exactly one complete document that the loop wrote, never an older one
// than the last kill found; and the next start must remove the temporary files the kill left.
//
// QV_KILL_TEST_KILLS sets the number of kills per store (for a longer run by hand).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "macros/macro_image.h"
#include "profiles/data_folders.h"
#include "profiles/json_file_store.h"
#include "profiles/profile_list.h"
#include "save_loop.h"
#include "temp_folder.h"

extern char** environ;

namespace qv {
namespace {

using test::SaveLoopMode;
using test::TempFolderTest;

// A running save loop, with a pipe each way.
struct LoopProcess {
  pid_t pid = -1;
  int toChild = -1;
  int fromChild = -1;
};

bool StartLoop(SaveLoopMode mode, const std::string& defaultProfile, LoopProcess* loop) {
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return false;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::string program = QV_SAVE_LOOP;
  std::string modeName = test::SaveLoopModeName(mode);
  std::string profile = defaultProfile;
  char* argv[] = {program.data(), modeName.data(), profile.data(), nullptr};
  const int spawned = ::posix_spawn(&loop->pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  loop->toChild = in[1];
  loop->fromChild = out[0];
  return spawned == 0;
}

// Waits for the loop's start-up to finish.
bool WaitReady(const LoopProcess& loop) {
  pollfd fd{loop.fromChild, POLLIN, 0};
  char byte = 0;
  return ::poll(&fd, 1, 20000) == 1 && ::read(loop.fromChild, &byte, 1) == 1;
}

void Go(const LoopProcess& loop) {
  const char byte = 'g';
  EXPECT_EQ(::write(loop.toChild, &byte, 1), 1);
}

void KillLoop(LoopProcess* loop) {
  if (loop->pid > 0) {
    ::kill(loop->pid, SIGKILL);
    int status = 0;
    ::waitpid(loop->pid, &status, 0);
  }
  if (loop->toChild >= 0) ::close(loop->toChild);
  if (loop->fromChild >= 0) ::close(loop->fromChild);
  *loop = LoopProcess();
}

std::vector<std::string> TempFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (IsStoreTempFileName(name)) names.push_back(name);
  }
  return names;
}

// What a kill found: the number of the save each file holds (0 before the first save).
struct Found {
  uint32_t seq = 0;
  uint32_t eventSeq = 0;  // the macro's event file
};

class KillTest : public TempFolderTest, public ::testing::WithParamInterface<SaveLoopMode> {
 protected:
  KillTest()
      : folder_(Root() + "xdg/QV5307/" + test::kLoopKind + "/"),
        defaultProfile_(test::RepoDefaultDataFolder() + "keyboard.Json"),
        factory_(test::FactoryEntry(defaultProfile_)) {}

  // Reads `path` and checks that it is a whole document as the store writes it.
  void ReadWhole(const std::string& path, Json::Value* document, std::string* text) {
    *text = ReadText(path);
    bool trimmed = true;
    ASSERT_EQ(store_.ReadJsonFile(path, document, &trimmed), JsonReadStatus::kOk)
        << path << ": " << text->size() << " bytes";
    ASSERT_FALSE(trimmed);
    ASSERT_EQ(*text, JsonFileStore::StyledText(*document)) << path << " is not one whole write";
  }

  void CheckProfile(Found* found) {
    const std::string path = folder_ + test::kLoopProfileId + kProfileExtension;
    Json::Value root;
    std::string text;
    ASSERT_NO_FATAL_FAILURE(ReadWhole(path, &root, &text));
    const std::optional<uint32_t> seq = test::LoopProfileSeq(root);
    ASSERT_TRUE(seq.has_value());
    ASSERT_EQ(text, JsonFileStore::StyledText(test::LoopProfileRoot(*seq, factory_)))
        << "not exactly save " << *seq;
    found->seq = *seq;
  }

  void CheckList(Found* found) {
    Json::Value list;
    std::string text;
    ASSERT_NO_FATAL_FAILURE(ReadWhole(folder_ + kProfileListFileName, &list, &text));
    const Json::Value& items = list["profilelist"];
    ASSERT_TRUE(items.isArray());
    ASSERT_GE(items.size(), 1u);
    ASSERT_LE(items.size(), static_cast<unsigned>(ProfileList::kMaxProfiles));
    ASSERT_TRUE(list["profileselect"].isInt());
    ASSERT_LT(list["profileselect"].asUInt(), items.size());
    std::set<std::string> ids;
    for (const Json::Value& item : items) {
      ASSERT_TRUE(item["profilename"].isString());
      const std::string id = item["profileUUID"].asString();
      ASSERT_TRUE(IsValidTimestampId(id)) << id;
      ASSERT_TRUE(ids.insert(id).second) << id;
      // The list never names a profile file that was not made.
      Json::Value profile;
      ASSERT_EQ(store_.ReadJsonFile(folder_ + id + kProfileExtension, &profile),
                JsonReadStatus::kOk)
          << id;
      found->seq = std::max(found->seq,
                            test::LoopSeqOfName("seq", item["profilename"].asString()).value_or(0));
    }
  }

  void CheckMacros(Found* found, uint32_t lastSeq) {
    const std::string configPath = folder_ + "macro.config";
    if (!Exists(configPath)) {
      ASSERT_EQ(lastSeq, 0u) << "the macro list was lost";
      return;
    }
    Json::Value config;
    std::string text;
    ASSERT_NO_FATAL_FAILURE(ReadWhole(configPath, &config, &text));
    const Json::Value& items = config["MacroInfo"];
    ASSERT_TRUE(items.isArray());
    for (const Json::Value& item : items) {
      ASSERT_TRUE(item["MacroName"].isString());
      ASSERT_TRUE(IsValidTimestampId(item["Guid"].asString()));
      found->seq =
          std::max(found->seq, test::LoopSeqOfName("m", item["MacroName"].asString()).value_or(0));
    }
    if (items.empty()) return;
    const std::string id = items[0]["Guid"].asString();
    const std::string eventPath = folder_ + id + ".mac";
    if (!Exists(eventPath)) return;  // not saved yet
    Json::Value events;
    ASSERT_NO_FATAL_FAILURE(ReadWhole(eventPath, &events, &text));
    const std::string name = events["MacroName"].asString();
    const std::optional<uint32_t> seq = test::LoopSeqOfName("m", name);
    ASSERT_TRUE(seq.has_value()) << name;
    ASSERT_EQ(text,
              JsonFileStore::StyledText(MacroFileDocument(name, id, test::LoopMacroEvents(*seq))))
        << "not exactly save " << *seq;
    found->eventSeq = *seq;
  }

  void Check(SaveLoopMode mode, uint32_t lastSeq, Found* found) {
    switch (mode) {
      case SaveLoopMode::kProfile:
        return CheckProfile(found);
      case SaveLoopMode::kList:
        return CheckList(found);
      case SaveLoopMode::kMacro:
        return CheckMacros(found, lastSeq);
    }
  }

  const std::string folder_;
  const std::string defaultProfile_;
  const Json::Value factory_;
  JsonFileStore store_;
};

int KillsPerStore() {
  if (const char* text = std::getenv("QV_KILL_TEST_KILLS")) {
    const int kills = std::atoi(text);
    if (kills > 0) return kills;
  }
  return 100;
}

TEST_P(KillTest, EveryKillLeavesOneWholeDocumentAndTheNextStartClearsWhatItLeft) {
  const SaveLoopMode mode = GetParam();
  ASSERT_FALSE(factory_.isNull()) << defaultProfile_;
  const int target = KillsPerStore();
  // On a slow machine (sanitizers) fewer kills within the time, but never too few to mean much.
  const auto budget = std::chrono::seconds(std::max(20, target / 5));
  const int minimum = std::min(target, 40);
  const unsigned seed = static_cast<unsigned>(std::random_device{}());
  std::mt19937 random(seed);
  // A save with its flushes takes some 10 to 60 ms here: kills land anywhere in the first few.
  std::uniform_int_distribution<int> delayUs(0, 100000);

  int kills = 0;
  int midWrite = 0;
  Found last;
  std::vector<std::string> leftBehind;
  const auto start = std::chrono::steady_clock::now();
  while (kills < target && std::chrono::steady_clock::now() - start < budget) {
    LoopProcess loop;
    ASSERT_TRUE(StartLoop(mode, defaultProfile_, &loop));
    if (!WaitReady(loop)) {
      KillLoop(&loop);
      FAIL() << "the save loop did not start";
    }
    // Its start-up has run and it has not saved yet: nothing the last kill left may remain.
    for (const std::string& name : leftBehind) {
      EXPECT_FALSE(Exists(folder_ + name)) << name << " outlived the next start";
    }
    Go(loop);
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
    KillLoop(&loop);
    ++kills;

    leftBehind = TempFilesIn(folder_);
    if (!leftBehind.empty()) ++midWrite;
    Found found;
    Check(mode, last.seq, &found);
    if (HasFailure()) {
      ADD_FAILURE() << "after kill " << kills << " (seed " << seed << ")";
      break;
    }
    ASSERT_GE(found.seq, last.seq) << "a save that was done came undone";
    ASSERT_GE(found.eventSeq, last.eventSeq) << "a save that was done came undone";
    last = found;
  }
  if (HasFailure()) return;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // The clean-up the start runs also works on its own.
  RemoveStaleTempFiles(folder_);
  EXPECT_TRUE(TempFilesIn(folder_).empty());
  EXPECT_GE(kills, minimum);
  EXPECT_GT(last.seq, 0u) << "the loop never saved";
  EXPECT_GT(midWrite, 0) << "no kill landed in a write: the test proved nothing";

  RecordProperty("kills", kills);
  RecordProperty("kills_mid_write", midWrite);
  RecordProperty("saves", static_cast<int>(last.seq));
  std::cout << test::SaveLoopModeName(mode) << ": " << kills << " kills in " << seconds << " s, "
            << midWrite << " left a temporary file, " << last.seq << " saves\n";
}

INSTANTIATE_TEST_SUITE_P(Stores, KillTest,
                         ::testing::Values(SaveLoopMode::kProfile, SaveLoopMode::kList,
                                           SaveLoopMode::kMacro),
                         [](const ::testing::TestParamInfo<SaveLoopMode>& param) {
                           return std::string(test::SaveLoopModeName(param.param));
                         });

}  // namespace
}  // namespace qv
