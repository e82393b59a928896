/*
 * Tests finding the program's folder and the helpers that split, join, create and look up paths.
 * The string helpers are checked from tables alone, while the folder and lookup tests work on a
 * fresh folder on disk. The results follow one convention, that a folder ends in a slash, so a
 * name can be appended directly.
 */
#include "platform/os/paths.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/os/tests/test_folder.h"
#include "platform/rtl/testing/scoped_env.h"

namespace dorvik {
namespace {

using test_support::ScopedEnv;

TEST(ProgramFolder, IsTheExecutablesFolderUnlessOverridden) {
  char exe[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(length, 0);
  // readlink does not add a closing NUL, so the string is built from the returned length.
  std::string exe_path(exe, static_cast<size_t>(length));
  std::string cwd = std::filesystem::current_path().string();

  struct Case {
    const char* override_value;
    std::string expected;
  };
  // An empty override counts as none. A relative one is resolved against the current folder, and
  // the closing slash is added only where it is missing.
  const Case cases[] = {
      {nullptr, exe_path.substr(0, exe_path.rfind('/') + 1)},
      {"", exe_path.substr(0, exe_path.rfind('/') + 1)},
      {"/srv/dorvik", "/srv/dorvik/"},
      {"/srv/dorvik/", "/srv/dorvik/"},
      {"demo/folder", cwd + "/demo/folder/"},
  };
  for (const Case& c : cases) {
    // The variable is set before the call in each round, so ProgramFolder has to read it afresh
    // and must not keep its first answer.
    ScopedEnv env("DORVIK_PROGRAM_FOLDER", c.override_value);
    EXPECT_EQ(ProgramFolder(), c.expected)
        << "override: " << (c.override_value ? c.override_value : "(unset)");
  }
}

TEST(PathHelpers, SplitAndJoinPaths) {
  struct Case {
    std::string path, with_slash, without_slash, folder, name;
  };
  // In every row folder plus name gives back the path. Several closing slashes shrink to one or
  // none, but "/" keeps its slash because it would otherwise no longer name the root. An empty
  // path gets no slash, as that would turn it into the root.
  const Case cases[] = {
      {"/a/b/file.txt", "/a/b/file.txt/", "/a/b/file.txt", "/a/b/", "file.txt"},
      {"/a/b/", "/a/b/", "/a/b", "/a/b/", ""},
      {"/a/b//", "/a/b/", "/a/b", "/a/b//", ""},
      {"file", "file/", "file", "", "file"},
      {"/", "/", "/", "/", ""},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IncludeTrailingPathDelimiter(c.path), c.with_slash);
    EXPECT_EQ(ExcludeTrailingPathDelimiter(c.path), c.without_slash);
    EXPECT_EQ(ExtractFilePath(c.path), c.folder);
    EXPECT_EQ(ExtractFileName(c.path), c.name);
  }
  EXPECT_EQ(NativePath("Data\\Marl\\"), "Data/Marl/");
  EXPECT_EQ(NativePath("QuoteTemplates\\Quotations\\x.doc"), "QuoteTemplates/Quotations/x.doc");
}

TEST(PathHelpers, ForceDirectoriesCreatesMissingParents) {
  std::string root = os_test::MakeTestFolder();
  std::ofstream(root + "plain-file") << "x";

  struct Case {
    std::string path;
    bool created;
  };
  // The order matters: the second row finds the folder the first one made and must still report
  // success.
  const Case cases[] = {
      {root + "Data/Reports/Templates", true},
      {root + "Data/Reports/Templates/", true},  // already there
      {root + "Data/Marl/", true},
      {root + "plain-file/below", false},  // a file stands in the way
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ForceDirectories(c.path), c.created) << c.path;
    // The answer is checked against the disk, so true has to mean that the folder is really there.
    EXPECT_EQ(DirectoryExists(c.path), c.created) << c.path;
  }
  EXPECT_TRUE(DirectoryExists(root + "Data/Reports"));
  EXPECT_TRUE(FileExists(root + "plain-file"));
  // FileExists is false for a folder and DirectoryExists is false for a file, so the two are not
  // interchangeable.
  EXPECT_FALSE(FileExists(root + "Data"));
  EXPECT_FALSE(DirectoryExists(root + "plain-file"));
}

TEST(PathHelpers, FindFileIgnoringCase) {
  std::string root = os_test::MakeTestFolder();
  std::ofstream(root + "Version.ini") << "";
  std::ofstream(root + "Übersicht.txt") << "";
  std::filesystem::create_directories(root + "Data");

  struct Case {
    std::string folder, name;
    std::optional<std::string> found;
  };
  // The result joins the folder as given with the name as spelled on disk. Folders are found as
  // well as files, Ü matches ü, and a missing folder gives no result instead of an error.
  const Case cases[] = {
      {root, "Version.ini", root + "Version.ini"},     {root, "VERSION.INI", root + "Version.ini"},
      {root, "version.ini", root + "Version.ini"},     {root, "data", root + "Data"},
      {root, "übersicht.TXT", root + "Übersicht.txt"}, {root, "kel.ini", std::nullopt},
      {root + "missing", "Version.ini", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindFileIgnoringCase(c.folder, c.name), c.found) << c.name;
  }
}

}  // namespace
}  // namespace dorvik
