// The one writer: which paths it replaces (regular files, links as fs.protected_symlinks would
// follow them) and which it refuses (devices, FIFOs, sockets, folders, another user's link or
// file in a shared folder), with nothing made or changed when it refuses.
#include "platform/safe_write.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qv {
namespace {

namespace fs = std::filesystem;

// The user that owns another user's links and files; nobody.
constexpr uid_t kOtherUser = 65534;

class SafeWriteTest : public ::testing::Test {
 protected:
  SafeWriteTest() {
    char pattern[] = "/tmp/qv_safe_write_XXXXXX";
    const char* made = ::mkdtemp(pattern);
    root_ = std::string(made != nullptr ? made : "/tmp/qv_safe_write") + "/";
  }
  ~SafeWriteTest() override {
    std::error_code error;
    fs::remove_all(root_, error);
  }

  const std::string& Root() const { return root_; }

  static void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  static std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A sticky folder every user may write to, as /tmp is, owned by `owner`.
  std::string SharedFolder(const std::string& name, uid_t owner) {
    const std::string folder = Root() + name;
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 01777);
    if (owner != ::geteuid() && ::lchown(folder.c_str(), owner, static_cast<gid_t>(-1)) != 0) {
      ADD_FAILURE() << "chown " << folder;
    }
    return folder + "/";
  }
  static void ExpectNoTemporaryFiles(const std::string& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos)
          << "left behind: " << entry.path();
    }
  }

 private:
  std::string root_;
};

bool CanChangeOwners() {
  return ::geteuid() == 0;
}

TEST_F(SafeWriteTest, RegularFilesAndOwnLinksAreReplacedAtomically) {
  // A new file, then the same one replaced, keeping its permissions.
  const std::string path = Root() + "profile.json";
  ASSERT_EQ(SafeWriteFile(path, "one"), kFileWriteOk);
  EXPECT_EQ(ReadText(path), "one");
  ::chmod(path.c_str(), 0600);
  ASSERT_EQ(SafeWriteFile(path, "two"), kFileWriteOk);
  EXPECT_EQ(ReadText(path), "two");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // The user's own link, also in a shared folder, leads to the file it names; the link stays.
  const std::string shared = SharedFolder("tmp", ::geteuid());
  const std::string link = shared + "mine.json";
  fs::create_symlink(path, link);
  ASSERT_EQ(SafeWriteFile(link, "three"), kFileWriteOk);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadText(path), "three");
  // A dangling link of the user's own makes the file it names.
  fs::create_symlink("new.json", shared + "dangling.json");
  ASSERT_EQ(SafeWriteFile(shared + "dangling.json", "four"), kFileWriteOk);
  EXPECT_EQ(ReadText(shared + "new.json"), "four");
  ExpectNoTemporaryFiles(Root());
  ExpectNoTemporaryFiles(shared);
}

TEST_F(SafeWriteTest, WhatIsNotARegularFileIsRefusedAndLeftAsItWas) {
  const std::string fifo = Root() + "pipe.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = Root() + "folder.json";
  fs::create_directories(folder + "/inside");
  const std::string socketPath = Root() + "socket.json";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  fs::create_symlink("/dev/null", Root() + "null-link.json");

  struct Case {
    std::string path;
    std::string stays;  // what must still be there afterwards, as it was
  };
  const Case cases[] = {
      {"/dev/null", "/dev/null"},
      {"/dev/full", "/dev/full"},
      {"/dev/zero", "/dev/zero"},
      {fifo, fifo},
      {folder, folder},
      {folder + "/", folder},
      {Root() + ".", Root()},
      {socketPath, socketPath},
      {Root() + "null-link.json", "/dev/null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    struct stat before {};
    ASSERT_EQ(::stat(c.stays.c_str(), &before), 0);
    EXPECT_EQ(SafeWriteFile(c.path, "text"), kFileNotRegular);
    struct stat after {};
    ASSERT_EQ(::stat(c.stays.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
  }
  ::close(sock);
  EXPECT_TRUE(fs::exists(folder + "/inside"));
  ExpectNoTemporaryFiles(Root());
  ExpectNoTemporaryFiles("/dev");
}

// Who owns the shared folder and the link in it, and whether the link is followed: the rule of
// fs.protected_symlinks, which the kernel cannot apply to links we resolve ourselves.
struct LinkCase {
  const char* name;
  bool sticky;          // the link's folder is sticky and writable by everyone
  bool folderIsOthers;  // ... and owned by the other user
  bool linkIsOthers;    // the link belongs to the other user
  int expected;
};

class ForeignLinkTest : public SafeWriteTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(ForeignLinkTest, LinkIsFollowedOnlyAsTheKernelWouldFollowIt) {
  const LinkCase& c = GetParam();
  if (!CanChangeOwners()) {
    GTEST_SKIP() << "needs root to give a link another owner (lchown to " << kOtherUser << ")";
  }
  // The victim's private file, which a link planted by another user names.
  const std::string victim = Root() + "home/secret";
  fs::create_directories(Root() + "home");
  WriteText(victim, "private");
  ::chmod(victim.c_str(), 0600);

  const uid_t folderOwner = c.folderIsOthers ? kOtherUser : ::geteuid();
  std::string folder;
  if (c.sticky) {
    folder = SharedFolder("tmp", folderOwner);
  } else {
    folder = Root() + "plain/";
    fs::create_directories(folder);
    ::lchown(folder.c_str(), folderOwner, static_cast<gid_t>(-1));
  }
  const std::string link = folder + "export.json";
  fs::create_symlink(victim, link);
  if (c.linkIsOthers) {
    ASSERT_EQ(::lchown(link.c_str(), kOtherUser, static_cast<gid_t>(-1)), 0);
  }

  EXPECT_EQ(SafeWriteFile(link, "overwritten"), c.expected);
  EXPECT_TRUE(fs::is_symlink(link)) << "the link itself stays";
  EXPECT_EQ(ReadText(victim), c.expected == kFileWriteOk ? "overwritten" : "private");
  ExpectNoTemporaryFiles(Root() + "home");
  ExpectNoTemporaryFiles(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Owners, ForeignLinkTest,
    ::testing::Values(LinkCase{"OthersLinkInSharedFolder", true, false, true, kFileNotOurs},
                      LinkCase{"OwnLinkInSharedFolderOfOther", true, true, false, kFileWriteOk},
                      LinkCase{"LinkOfTheSharedFoldersOwner", true, true, true, kFileWriteOk},
                      LinkCase{"OthersLinkInPlainFolder", false, false, true, kFileWriteOk}),
    [](const ::testing::TestParamInfo<LinkCase>& row) { return std::string(row.param.name); });

TEST_F(SafeWriteTest, OthersLinkAnywhereInAChainIsRefused) {
  if (!CanChangeOwners()) {
    GTEST_SKIP() << "needs root to give a link another owner (lchown to " << kOtherUser << ")";
  }
  const std::string victim = Root() + "secret";
  WriteText(victim, "private");
  const std::string shared = SharedFolder("tmp", ::geteuid());
  // The user's own link in their folder leads to the other user's link in /tmp.
  fs::create_symlink(victim, shared + "planted");
  ASSERT_EQ(::lchown((shared + "planted").c_str(), kOtherUser, static_cast<gid_t>(-1)), 0);
  fs::create_directories(Root() + "mine");
  fs::create_symlink(shared + "planted", Root() + "mine/profile.json");
  EXPECT_EQ(SafeWriteFile(Root() + "mine/profile.json", "overwritten"), kFileNotOurs);
  EXPECT_EQ(ReadText(victim), "private");
}

TEST_F(SafeWriteTest, OthersFileInSharedFolderIsNotReplaced) {
  if (!CanChangeOwners()) {
    GTEST_SKIP() << "needs root to give a file another owner (chown to " << kOtherUser << ")";
  }
  const std::string shared = SharedFolder("tmp", ::geteuid());
  const std::string theirs = shared + "theirs.json";
  WriteText(theirs, "their text");
  ASSERT_EQ(::lchown(theirs.c_str(), kOtherUser, static_cast<gid_t>(-1)), 0);
  EXPECT_EQ(SafeWriteFile(theirs, "ours"), kFileNotOurs);
  EXPECT_EQ(ReadText(theirs), "their text");
  // Outside a shared folder the usual permissions decide (root may replace it).
  fs::create_directories(Root() + "plain");
  const std::string plain = Root() + "plain/theirs.json";
  WriteText(plain, "their text");
  ASSERT_EQ(::lchown(plain.c_str(), kOtherUser, static_cast<gid_t>(-1)), 0);
  EXPECT_EQ(SafeWriteFile(plain, "ours"), kFileWriteOk);
}

}  // namespace
}  // namespace qv
