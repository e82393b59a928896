/*
 * Checks how the settings path and section names are derived, and that several writers can share
 * one ini file without losing or hiding changes. The shared fixture points DORVIK_SETTINGS at a
 * fresh folder for each test, so this process and the spawned writer programs, which inherit its
 * environment, meet on the same file. The tests then mix processes, threads and direct edits of
 * that file, and read the outcome back through TRegIniFile.
 */
#include "platform/settings/settings_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/settings/reg_ini_file.h"
#include "platform/settings/tests/settings_test_support.h"

namespace dorvik {
namespace {

using settings_test::MakeTestFolder;
using settings_test::RunWriter;
using settings_test::ScopedEnv;
using settings_test::StartWriter;
using settings_test::WaitForWriter;

TEST(SettingsPath, ComesFromTheEnvironment) {
  struct Case {
    const char* dorvik_settings;
    const char* xdg_config_home;
    const char* home;
    std::string expected;
  };
  // DORVIK_SETTINGS wins and is taken as it stands, then XDG_CONFIG_HOME, then HOME with .config
  // added. An empty variable counts as unset, a trailing slash is not doubled, and a relative
  // XDG_CONFIG_HOME is passed over, so "relative/xdg" ends in /home/ann/.config.
  const Case cases[] = {
      {"/etc/x/Custom.ini", "/xdg", "/home/ann", "/etc/x/Custom.ini"},
      {nullptr, "/xdg", "/home/ann", "/xdg/Zembo/DorvikTessel.ini"},
      {"", "/xdg/", "/home/ann", "/xdg/Zembo/DorvikTessel.ini"},
      {nullptr, nullptr, "/home/ann", "/home/ann/.config/Zembo/DorvikTessel.ini"},
      {nullptr, "", "/home/ann", "/home/ann/.config/Zembo/DorvikTessel.ini"},
      {nullptr, "relative/xdg", "/home/ann", "/home/ann/.config/Zembo/DorvikTessel.ini"},
  };
  for (const Case& c : cases) {
    ScopedEnv settings("DORVIK_SETTINGS", c.dorvik_settings);
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg_config_home);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(DefaultSettingsPath(), c.expected);
  }
}

TEST(SettingsPath, SectionNamesAreNormalized) {
  struct Case {
    const char* given;
    const char* stored;
  };
  // Outer backslashes are dropped and a doubled one inside becomes single, so both spellings of
  // Diary\Preferences reach one section. A lone backslash gives the empty name.
  const Case cases[] = {
      {"Diary", "Diary"},
      {"\\Diary\\Preferences\\", "Diary\\Preferences"},
      {"Diary\\\\Preferences", "Diary\\Preferences"},
      {"\\", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeSectionName(c.given), c.stored) << c.given;
}

class SharedSettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = MakeTestFolder() + "DorvikTessel.ini";
    env_.emplace("DORVIK_SETTINGS", path_.c_str());
  }

  std::string path_;
  // Optional because the path is known only in SetUp. Declared after path_, it is destroyed before
  // the string it was built from.
  std::optional<ScopedEnv> env_;
};

TEST_F(SharedSettingsTest, ThreeWritersAtOnceLoseNothing) {
  constexpr int kPerWriter = 200;
  // Both writers start before the loop below, so that all three can compete for the file; waiting
  // for either here would remove the overlap.
  pid_t first = StartWriter({"write", "Stress", "first", std::to_string(kPerWriter)});
  pid_t second = StartWriter({"write", "Stress", "second", std::to_string(kPerWriter)});
  // This process is the third writer, with a store object of its own.
  auto own_store = std::make_shared<SettingsStore>(path_);
  TRegIniFile own(own_store);
  for (int i = 0; i < kPerWriter; ++i) {
    own.WriteString("Stress", "third" + std::to_string(i), "third value " + std::to_string(i));
  }
  // Reading must wait until both writers have ended, or the count would depend on timing. A writer
  // that caught an exception ends with 3, not 0.
  ASSERT_EQ(WaitForWriter(first), 0);
  ASSERT_EQ(WaitForWriter(second), 0);

  TRegIniFile settings;
  // The idents differ by prefix and number, first0 to third199, so 3 * 200 = 600 entries must
  // survive.
  EXPECT_EQ(settings.ReadSection("Stress").size(), 3u * kPerWriter);
  for (const char* writer : {"first", "second", "third"}) {
    for (int i = 0; i < kPerWriter; ++i) {
      std::string ident = writer + std::to_string(i);
      ASSERT_EQ(settings.ReadString("Stress", ident, "(lost)"),
                std::string(writer) + " value " + std::to_string(i))
          << ident;
    }
  }
  // Only the settings file and its lock file are left: no temporary file survives.
  std::vector<std::string> left;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(path_).parent_path())) {
    left.push_back(entry.path().filename().string());
  }
  // A directory iterator gives no fixed order, so the names are sorted before the comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"DorvikTessel.ini", "DorvikTessel.ini.lock"}));
}

TEST_F(SharedSettingsTest, AValueWrittenByAnotherProgramIsSeenAtOnce) {
  // One object lives through all rounds, so anything it remembered from an earlier round would
  // show up as a wrong value.
  TRegIniFile settings;
  // Same-length values written back to back: a reader that trusted a stale copy would
  // show the old one.
  for (int round = 0; round < 20; ++round) {
    std::string value = round % 2 == 0 ? "1" : "0";
    ASSERT_EQ(RunWriter({"set", "RunningOptions", "EventReminderChanged", value}), 0);
    ASSERT_EQ(settings.ReadString("RunningOptions", "EventReminderChanged", "(missing)"), value)
        << "round " << round;
    std::string back = round % 2 == 0 ? "A" : "B";
    settings.WriteString("RunningOptions", "DorvikRunning", back);
    // The opposite direction: a new process must already see what this one has just written, and
    // it ends with 1 when it reads something else.
    ASSERT_EQ(RunWriter({"expect", "RunningOptions", "DorvikRunning", back}), 0)
        << "round " << round;
  }
}

TEST_F(SharedSettingsTest, AFileEditedInPlaceIsReadAgain) {
  TRegIniFile settings;
  settings.WriteString("ConnectionSettings", "IPAddress", "192.0.2.1");
  EXPECT_EQ(settings.ReadString("ConnectionSettings", "IPAddress", ""), "192.0.2.1");
  {
    // Truncating rewrites the existing file instead of putting a new one in its place. The
    // enclosing block closes the stream, so the text is on file before the next read.
    std::ofstream edit(path_, std::ios::trunc);
    edit << "[ConnectionSettings]\nIPAddress=192.0.2.99\nPortNo=9100\n";
  }
  EXPECT_EQ(settings.ReadString("ConnectionSettings", "IPAddress", ""), "192.0.2.99");
  EXPECT_EQ(settings.ReadInteger("ConnectionSettings", "PortNo", 9000), 9100);
  std::filesystem::remove(path_);
  // With the file gone the caller's default comes back, not the value read before.
  EXPECT_EQ(settings.ReadString("ConnectionSettings", "IPAddress", "gone"), "gone");
}

TEST_F(SharedSettingsTest, ThreadsOfOneProgramWriteSafelyToo) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The loop counter is captured by value, since it moves on while the threads run.
    threads.emplace_back([t] {
      TRegIniFile settings;
      for (int i = 0; i < kPerThread; ++i) {
        settings.WriteInteger("Threads", "T" + std::to_string(t) + "_" + std::to_string(i), i);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  TRegIniFile settings;
  EXPECT_EQ(settings.ReadSection("Threads").size(), size_t{kThreads * kPerThread});
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kPerThread; ++i) {
      // The default -1 lies outside the written range 0 to 49, so a lost entry cannot pass for a
      // stored one.
      ASSERT_EQ(
          settings.ReadInteger("Threads", "T" + std::to_string(t) + "_" + std::to_string(i), -1),
          i);
    }
  }
}

TEST_F(SharedSettingsTest, NewFileIsPrivateAndKeepsItsMode) {
  TRegIniFile settings;
  settings.WriteString("FTPSettings", "Host", "ftp.example.com");
  struct stat state {};
  ASSERT_EQ(stat(path_.c_str(), &state), 0);
  EXPECT_EQ(state.st_mode & 0777, 0600u);
  // 0640 differs from the 0600 of a new file, so the next check passes only if the second write
  // keeps the mode it finds.
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  settings.WriteString("FTPSettings", "Host", "ftp2.example.com");
  ASSERT_EQ(stat(path_.c_str(), &state), 0);
  EXPECT_EQ(state.st_mode & 0777, 0640u);
}

}  // namespace
}  // namespace dorvik
