/*
 * Checks which password TestPasswordMatches accepts: the built-in one while no hash is stored, and
 * otherwise the one whose salted hash is in the PasswordHash setting. Each test works on its own
 * empty settings file, which the fixture makes known through DORVIK_SETTINGS before any setting is
 * read or written.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "client/accounts/shared/cde_test_switch.h"
#include "platform/settings/reg_ini_file.h"

namespace dorvik {
namespace {

// A private settings file for the test's lifetime.
class TestSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* root = std::getenv("DORVIK_TEST_TMP");
    // The process number keeps test processes running side by side out of each other's folder.
    folder_ = std::filesystem::path(root != nullptr ? root : "/tmp") /
              ("accounts-test-switch-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    path_ = (folder_ / "settings.ini").string();
    // A file left behind could hold a hash, and the built-in password would then not apply.
    std::filesystem::remove(path_);
    ::setenv("DORVIK_SETTINGS", path_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("DORVIK_SETTINGS");
    std::filesystem::remove_all(folder_);
  }
  std::string FileText() const {
    std::ifstream in(path_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path folder_;
  std::string path_;
};

TEST_F(TestSwitchTest, WithoutTheSettingTheBuiltInPasswordHolds) {
  EXPECT_TRUE(TestPasswordMatches("pelminorawast"));
  // Near misses: another case, a trailing blank, a letter short.
  for (const char* wrong : {"", "None", "Pelminorawast", "pelminorawast ", "pelminorawas"}) {
    EXPECT_FALSE(TestPasswordMatches(wrong)) << wrong;
  }
}

TEST_F(TestSwitchTest, AStoredPasswordReplacesItAndIsNotKeptInTheClear) {
  StoreTestPassword("correct horse");
  EXPECT_TRUE(TestPasswordMatches("correct horse"));
  EXPECT_FALSE(TestPasswordMatches("pelminorawast"));
  const std::string text = FileText();
  EXPECT_EQ(text.find("correct horse"), std::string::npos);
  EXPECT_NE(text.find("pbkdf2-sha256$"), std::string::npos);
}

TEST_F(TestSwitchTest, EachHashHasItsOwnSalt) {
  const std::string first = MakeTestPasswordHash("same");
  const std::string second = MakeTestPasswordHash("same");
  EXPECT_NE(first, second);
  for (const std::string& hash : {first, second}) {
    // Written directly, so either hash must work on its own, whatever its salt.
    TRegIniFile().WriteString("TestOptions", "PasswordHash", hash);
    EXPECT_TRUE(TestPasswordMatches("same"));
  }
}

TEST_F(TestSwitchTest, AMalformedSettingAcceptsNothing) {
  // The empty value matters most: it counts as a malformed setting, not a missing one, so the
  // built-in password stays refused.
  for (const char* stored :
       {"pelminorawast", "pbkdf2-sha256$x$00$00", "md5$1$00$00", "pbkdf2-sha256$20000$$0aab", ""}) {
    SCOPED_TRACE(stored);
    TRegIniFile().WriteString("TestOptions", "PasswordHash", stored);
    EXPECT_FALSE(TestPasswordMatches("pelminorawast"));
    EXPECT_FALSE(TestPasswordMatches(""));
  }
}

}  // namespace
}  // namespace dorvik
