/*
 * Tests the file routines against a real disk: replacing a file's content, moving a file aside,
 * and creating files and folders that only their owner can use. Small helpers read back content,
 * permission bits and folder entries, and the tests compare these with exact values. The sync
 * observer and the umask belong to the whole process, so each test that sets one puts it back
 * itself.
 */
#include "platform/os/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/os/os_error.h"
#include "platform/os/paths.h"
#include "platform/os/tests/test_folder.h"

namespace dorvik {
namespace {

// A file that cannot be opened reads as an empty string, so a missing file shows up as a content
// mismatch.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

mode_t Mode(const std::string& path) {
  struct stat state {};
  // The mask keeps the permission bits and the set-id and sticky bits but drops the file type. A
  // failed stat gives 0, which matches none of the modes expected here.
  return ::stat(path.c_str(), &state) == 0 ? (state.st_mode & 07777) : 0;
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // A directory iterator has no fixed order, so the names are sorted to make them comparable.
  std::sort(names.begin(), names.end());
  return names;
}

// The new content is synced before it takes the old one's name, and the folder after.
TEST(Files, TheFileIsSyncedBeforeItsRenameAndTheFolderAfter) {
  const std::string folder = os_test::MakeTestFolder();
  const std::string path = folder + "cdsAccounts.sut";
  std::ofstream(path) << "old";
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  std::vector<std::string> seen;
  // The observer holds references to locals of this test, so it must be removed before they go out
  // of scope.
  os_testing::SetSyncObserver([&](const std::string& synced) {
    // What the name holds when each sync is made.
    seen.push_back((synced == folder ? std::string("folder") : "file " + Read(synced)) + " / " +
                   Read(path));
  });
  WriteFileReplacing(path, "new content");
  os_testing::SetSyncObserver(nullptr);
  // The first entry shows the old content still under the name while the new content is being
  // synced. The second shows that the rename came before the folder's sync.
  EXPECT_EQ(seen, (std::vector<std::string>{"file new content / old", "folder / new content"}));
  EXPECT_EQ(Read(path), "new content");
  EXPECT_EQ(Mode(path), 0600u) << "private, whatever the old file's mode";
  EXPECT_EQ(Names(folder), std::vector<std::string>{"cdsAccounts.sut"}) << "nothing left over";

  // A file that cannot be written leaves the old content as it was.
  ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
  if (::access(folder.c_str(), W_OK) != 0) {  // not so for a privileged user
    EXPECT_THROW(WriteFileReplacing(path, "lost"), EOSError);
    EXPECT_EQ(Read(path), "new content");
  }
  // Write permission comes back first, so the next failure is due to the missing parent folder and
  // not to the mode. WriteFileReplacing does not create parents.
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  EXPECT_THROW(WriteFileReplacing(folder + "missing/x.sut", "x"), EOSError);
}

TEST(Files, AFileMovedAsideNeverReplacesAnother) {
  const std::string folder = os_test::MakeTestFolder();
  const std::string path = folder + "cdsDiary.sut";
  std::vector<std::string> aside;
  // Each round makes the file anew, since the one before was moved away. The first takes the plain
  // suffix, and later ones count from 2.
  for (const char* content : {"first", "second", "third"}) {
    std::ofstream(path) << content;
    aside.push_back(MoveFileAside(path, "unread"));
    EXPECT_FALSE(FileExists(path));
  }
  EXPECT_EQ(aside,
            (std::vector<std::string>{path + ".unread", path + ".unread2", path + ".unread3"}));
  EXPECT_EQ(Read(aside[0]), "first");
  EXPECT_EQ(Read(aside[2]), "third");
  EXPECT_THROW(MoveFileAside(path, "unread"), EOSError) << "nothing to move";
}

TEST(Files, FoldersAreMadePrivate) {
  const std::string folder = os_test::MakeTestFolder();
  // A umask of 022 would leave a folder asked for with 0777 at 0755, so 0700 can only come from
  // ForceDirectories itself. The result is kept in a variable so that the old mask is back before
  // an assertion can leave the test.
  const mode_t old = ::umask(022);
  const bool made = ForceDirectories(folder + "a/b/c");
  ::umask(old);
  ASSERT_TRUE(made);
  for (const char* name : {"a", "a/b", "a/b/c"}) EXPECT_EQ(Mode(folder + name), 0700u) << name;
}

// What a program makes after its first call is its user's alone, whatever the writer asks for.
TEST(Files, NewFilesOfAProgramArePrivate) {
  const std::string folder = os_test::MakeTestFolder();
  const mode_t old = ::umask(022);
  // The stream asks for 0666 and mkdir for 0777, yet 0600 and 0700 come out, so the group and
  // other bits are taken away at creation.
  KeepNewFilesPrivate();
  std::ofstream(folder + "Except.txt") << "report";
  const int made = ::mkdir((folder + "Documents").c_str(), 0777);
  ::umask(old);
  ASSERT_EQ(made, 0);
  EXPECT_EQ(Mode(folder + "Except.txt"), 0600u);
  EXPECT_EQ(Mode(folder + "Documents"), 0700u);
}

}  // namespace
}  // namespace dorvik
