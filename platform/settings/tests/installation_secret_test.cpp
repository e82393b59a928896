/*
 * Tests the installation secret against real files: where it lies, how it is made, and which files
 * are refused. Tests that touch the disk point DORVIK_SETTINGS into a test folder first, because
 * the secret's path follows the settings path. InstallationSecret() makes the secret when there is
 * none, while ReadInstallationSecret() returns nullopt then, and the tests check that the two
 * agree.
 */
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
  // Just the folder comes from the settings path; the secret's file name stays the same whatever
  // the settings file is called.
  EXPECT_EQ(InstallationSecretPath(), "/etc/x/DorvikTessel.secret");
  ScopedEnv unset("DORVIK_SETTINGS", nullptr);
  ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg");
  EXPECT_EQ(InstallationSecretPath(), "/xdg/Zembo/DorvikTessel.secret");
}

TEST(InstallationSecret, IsMadeOnceInAPrivateFileAndThenRead) {
  // The test makes neither "new" nor "sub", so making the secret must create both.
  std::string folder = MakeTestFolder() + "new/sub/";
  ScopedEnv settings("DORVIK_SETTINGS", (folder + "DorvikTessel.ini").c_str());
  EXPECT_EQ(ReadInstallationSecret(), std::nullopt);

  std::string secret = InstallationSecret();
  ASSERT_EQ(secret.size(), 64u);
  EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
  struct stat state {};
  ASSERT_EQ(stat(InstallationSecretPath().c_str(), &state), 0);
  // The mask drops the file type bits, leaving the permissions and the set-id and sticky bits.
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
  // The one entry is the secret itself, so no temporary or lock file may stay behind.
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
  // Sized before the threads start, so each writes its own element and the vector never moves its
  // elements; they are read after the joins.
  std::vector<std::string> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = InstallationSecret(); });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& secret : seen) EXPECT_EQ(secret, seen[0]);
  // The threads could agree on a secret that was not the one saved, so the file is asked as well.
  EXPECT_EQ(ReadInstallationSecret(), seen[0]);
}

TEST(InstallationSecret, OnlyAPrivateFileOfSixtyFourDigitsIsUsed) {
  std::string folder = MakeTestFolder();
  ScopedEnv settings("DORVIK_SETTINGS", (folder + "DorvikTessel.ini").c_str());
  const std::string digits = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  // The upper-case row joins 16 digits to the 48 left by substr(16), so its length is still 64 and
  // just the letter case is wrong; substr(1) leaves 63 digits.
  struct Case {
    const char* name;
    std::string text;
    mode_t mode;
    const char* refusal;  // nullptr: the digits are the secret
  } cases[] = {
      {"as it is made", digits + "\n", 0600, nullptr},
      {"without a line end", digits, 0600, nullptr},
      {"with a Windows line end", digits + "\r\n", 0600, nullptr},
      {"read-only to its owner", digits + "\n", 0400, nullptr},
      {"readable by the group", digits + "\n", 0640,
       "is open to other users (mode 0640, not 0600)"},
      {"readable by all", digits + "\n", 0644, "is open to other users (mode 0644, not 0600)"},
      {"writable by all", digits + "\n", 0602, "is open to other users (mode 0602, not 0600)"},
      {"empty", "", 0600, "does not hold the 64 hexadecimal digits of a secret"},
      {"blanks", " \n", 0600, "does not hold the 64 hexadecimal digits of a secret"},
      {"a word", "given-by-hand\n", 0600, "does not hold the 64 hexadecimal digits of a secret"},
      {"upper-case digits", "0123456789ABCDEF" + digits.substr(16) + "\n", 0600,
       "does not hold the 64 hexadecimal digits of a secret"},
      {"one digit short", digits.substr(1) + "\n", 0600,
       "does not hold the 64 hexadecimal digits of a secret"},
      {"blanks around", " " + digits + " \n", 0600,
       "does not hold the 64 hexadecimal digits of a secret"},
      {"two lines", digits + "\n" + digits + "\n", 0600,
       "does not hold the 64 hexadecimal digits of a secret"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous row's file may be read-only to its owner (mode 0400), and opening it for
    // writing could then fail.
    std::filesystem::remove(InstallationSecretPath());
    {
      std::ofstream out(InstallationSecretPath(), std::ios::binary);
      out << c.text;
    }
    // Set explicitly, since the mode of a file made by ofstream depends on the umask.
    ASSERT_EQ(chmod(InstallationSecretPath().c_str(), c.mode), 0);
    if (c.refusal == nullptr) {
      EXPECT_EQ(InstallationSecret(), digits);
      EXPECT_EQ(ReadInstallationSecret(), digits);
      continue;
    }
    // The unary plus turns each lambda into a plain function pointer; without it the two would
    // have different types and could not share one list.
    for (auto read : {+[] { InstallationSecret(); }, +[] { (void)ReadInstallationSecret(); }}) {
      try {
        read();
        ADD_FAILURE() << "accepted";
      } catch (const ESettingsError& error) {
        EXPECT_EQ(error.Message(), "The installation secret \"" + InstallationSecretPath() + "\" " +
                                       c.refusal +
                                       ": it is not used. Remove it to have a new one made");
      }
    }
    EXPECT_EQ(ReadFile(InstallationSecretPath()), c.text) << "never replaced";
  }

  // Not a plain file: a folder, and a link (not followed) to a good secret.
  std::filesystem::remove(InstallationSecretPath());
  std::filesystem::create_directory(InstallationSecretPath());
  EXPECT_THROW(InstallationSecret(), ESettingsError);
  std::filesystem::remove(InstallationSecretPath());
  {
    // The target has good digits and mode 0600, so the link itself is the sole reason for the
    // refusal.
    std::ofstream out(folder + "elsewhere", std::ios::binary);
    out << digits << "\n";
  }
  ASSERT_EQ(chmod((folder + "elsewhere").c_str(), 0600), 0);
  std::filesystem::create_symlink(folder + "elsewhere", InstallationSecretPath());
  EXPECT_THROW(InstallationSecret(), ESettingsError);
}

}  // namespace
}  // namespace dorvik
