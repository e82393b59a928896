#include "platform/settings/installation_secret.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/settings/settings_store.h"
#include "platform/settings/tests/settings_test_support.h"

namespace dorvik {
namespace {

using settings_test::MakeTestFolder;
using settings_test::ReadFile;
using settings_test::ScopedEnv;

TEST(InstallationSecret, LivesBesideTheSettingsFile) {
  ScopedEnv settings("DORVIK_SETTINGS", "/etc/x/Custom.ini");
  EXPECT_EQ(InstallationSecretPath(), "/etc/x/DorvikTessel.secret");
  ScopedEnv unset("DORVIK_SETTINGS", nullptr);
  ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg");
  EXPECT_EQ(InstallationSecretPath(), "/xdg/Zembo/DorvikTessel.secret");
}

TEST(InstallationSecret, IsMadeOnceInAPrivateFileAndThenRead) {
  std::string folder = MakeTestFolder() + "new/sub/";
  ScopedEnv settings("DORVIK_SETTINGS", (folder + "DorvikTessel.ini").c_str());
  EXPECT_EQ(ReadInstallationSecret(), std::nullopt);

  std::string secret = InstallationSecret();
  ASSERT_EQ(secret.size(), 64u);
  EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
  struct stat state {};
  ASSERT_EQ(stat(InstallationSecretPath().c_str(), &state), 0);
  EXPECT_EQ(state.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadFile(InstallationSecretPath()), secret + "\n");

  EXPECT_EQ(InstallationSecret(), secret);
  EXPECT_EQ(ReadInstallationSecret(), secret);
  // Nothing is left over from making it.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(InstallationSecret, TwoInstallationsHaveDifferentSecrets) {
  std::string folder = MakeTestFolder();
  std::string first, second;
  {
    ScopedEnv settings("DORVIK_SETTINGS", (folder + "a/DorvikTessel.ini").c_str());
    first = InstallationSecret();
  }
  {
    ScopedEnv settings("DORVIK_SETTINGS", (folder + "b/DorvikTessel.ini").c_str());
    second = InstallationSecret();
  }
  EXPECT_NE(first, second);
}

TEST(InstallationSecret, CreatorsRacingAgreeOnOneSecret) {
  std::string folder = MakeTestFolder();
  ScopedEnv settings("DORVIK_SETTINGS", (folder + "DorvikTessel.ini").c_str());
  std::vector<std::string> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = InstallationSecret(); });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& secret : seen) EXPECT_EQ(secret, seen[0]);
  EXPECT_EQ(ReadInstallationSecret(), seen[0]);
}

TEST(InstallationSecret, AStoredSecretIsKeptAndAnEmptyOneRefused) {
  std::string folder = MakeTestFolder();
  ScopedEnv settings("DORVIK_SETTINGS", (folder + "DorvikTessel.ini").c_str());
  {
    std::ofstream out(InstallationSecretPath());
    out << "  given-by-hand \r\n";
  }
  EXPECT_EQ(InstallationSecret(), "given-by-hand");
  {
    std::ofstream out(InstallationSecretPath(), std::ios::trunc);
    out << " \n";
  }
  EXPECT_THROW(InstallationSecret(), ESettingsError);
  EXPECT_THROW(ReadInstallationSecret(), ESettingsError);
}

TEST(InstallationSecret, MatchesOnlyTheWholeSecret) {
  struct Case {
    const char* secret;
    const char* offered;
    bool matches;
  };
  const Case cases[] = {
      {"abc123", "abc123", true},   {"abc123", "abc124", false}, {"abc123", "abc12", false},
      {"abc123", "abc1234", false}, {"abc123", "", false},       {"", "", false},
      {"abc123", "ABC123", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InstallationSecretMatches(c.secret, c.offered), c.matches)
        << c.secret << " / " << c.offered;
  }
}

}  // namespace
}  // namespace dorvik
