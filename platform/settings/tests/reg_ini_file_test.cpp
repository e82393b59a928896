/*
 * Runs TRegIniFile against real settings files and checks what comes back through its reads, and
 * in places the file's text as well. The fixture sends DORVIK_SETTINGS to a test folder, and a
 * TRegIniFile built without a store picks up that path in its constructor, so the variable must be
 * set first. Tables of cases cover number parsing, odd text values and subkey names; the remaining
 * tests cover deletion, refused keys and names, and a folder that cannot be made.
 */
#include "platform/settings/reg_ini_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/settings/tests/settings_test_support.h"

namespace dorvik {
namespace {

using settings_test::MakeTestFolder;
using settings_test::ReadFile;
using settings_test::ScopedEnv;

// The "Zembo" part of path_ is not made here, so the first write in a test has to create it.
class RegIniFileTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = MakeTestFolder();
    path_ = folder_ + "Zembo/DorvikTessel.ini";
    env_.emplace("DORVIK_SETTINGS", path_.c_str());
  }

  std::string folder_;
  std::string path_;
  std::optional<ScopedEnv> env_;
};

TEST_F(RegIniFileTest, IntegersAndBooleansFallBackToTheirDefaults) {
  TRegIniFile settings;
  // Both Boolean defaults are tried because one alone cannot tell a fallback from a stored value:
  // "abc" gives true and then false, "2" gives true twice.
  struct Case {
    std::optional<std::string> stored;  // nullopt: the value is missing
    int integer_with_default_5;
    bool bool_with_default_true;
    bool bool_with_default_false;
  };
  // The edges: 2147483648 is one above the largest 32-bit integer and falls back to 5, while
  // $FFFFFFFF fits in 32 bits and reads as -1. A blank is accepted before the digits but not after
  // them. An empty text exists as a value, yet is not a number.
  const Case cases[] = {
      {std::nullopt, 5, true, false}, {"", 5, true, false},
      {"abc", 5, true, false},        {"true", 5, true, false},
      {"12 ", 5, true, false},        {"1.5", 5, true, false},
      {"2147483648", 5, true, false}, {"0", 0, false, false},
      {"1", 1, true, true},           {"-1", -1, true, true},
      {"2", 2, true, true},           {" 12", 12, true, true},
      {"+30000", 30000, true, true},  {"-2147483648", INT_MIN, true, true},
      {"$1F", 31, true, true},        {"0x10", 16, true, true},
      {"$FFFFFFFF", -1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(missing)"));
    if (c.stored) {
      settings.WriteString("RunningOptions", "Value", *c.stored);
    } else {
      settings.DeleteKey("RunningOptions", "Value");
    }
    EXPECT_EQ(settings.ValueExists("RunningOptions", "Value"), c.stored.has_value());
    EXPECT_EQ(settings.ReadInteger("RunningOptions", "Value", 5), c.integer_with_default_5);
    EXPECT_EQ(settings.ReadBool("RunningOptions", "Value", true), c.bool_with_default_true);
    EXPECT_EQ(settings.ReadBool("RunningOptions", "Value", false), c.bool_with_default_false);
    EXPECT_EQ(settings.ReadString("RunningOptions", "Value", "dflt"), c.stored.value_or("dflt"));
  }
}

TEST_F(RegIniFileTest, IntegersAndBooleansAreStoredAsText) {
  TRegIniFile settings;
  settings.WriteBool("StartupOptions", "FirstTimeUse", false);
  settings.WriteBool("StartupOptions", "ShowHelpfullHints", true);
  settings.WriteInteger("ConnectionSettings", "LocalPortNo", 9001);
  settings.WriteInteger("RunningOptions", "Offset", -42);

  struct Case {
    const char* section;
    const char* ident;
    const char* text;
  };
  const Case cases[] = {
      {"StartupOptions", "FirstTimeUse", "0"},
      {"StartupOptions", "ShowHelpfullHints", "1"},
      {"ConnectionSettings", "LocalPortNo", "9001"},
      {"RunningOptions", "Offset", "-42"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(settings.ReadString(c.section, c.ident, ""), c.text) << c.ident;
  }
  // Looks at the file itself, because reading back through the class would not show that plain
  // values are stored without quotes.
  std::string file = ReadFile(path_);
  EXPECT_NE(file.find("FirstTimeUse=0"), std::string::npos) << file;
  EXPECT_NE(file.find("LocalPortNo=9001"), std::string::npos) << file;
}

TEST_F(RegIniFileTest, TextValuesComeBackAsWritten) {
  TRegIniFile settings;
  // Values with a blank at an end, a leading quote or a line break go through the store's quoting;
  // the others, such as "a=b=c" or the path with backslashes, are stored bare and test the INI
  // parser.
  const std::vector<std::string> values = {
      "",
      "plain",
      "192.0.2.7",
      "with blank",
      "  leading and trailing  ",
      "a=b=c",
      "; not a comment",
      "[NotASection]",
      "\"quoted\"",
      "'single'",
      "C:\\Prog\\Templates\\Example Quote Template 1.doc",
      "ends with backslash\\",
      "\xC2\xA3",  // the pound sign, the working currency's default
      "Übersicht ünd €",
      "line one\r\nline two",
      "line\n[Injected]\nKey=1",
      "tab\there",
  };
  for (size_t i = 0; i < values.size(); ++i) {
    settings.WriteString("AccountHistoryInfo", "Value" + std::to_string(i), values[i]);
  }
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(settings.ReadString("AccountHistoryInfo", "Value" + std::to_string(i), "(missing)"),
              values[i]);
  }
  // With its line breaks escaped, the value holding "[Injected]" takes one line of the file and
  // cannot start a section.
  EXPECT_FALSE(settings.SectionExists("Injected"));
  EXPECT_EQ(settings.ReadSections(), std::vector<std::string>{"AccountHistoryInfo"});
}

TEST_F(RegIniFileTest, SubkeysAreSectionsJoinedWithBackslashes) {
  TRegIniFile root;
  TRegIniFile diary(std::string(kDorvikTesselKey) + "\\Diary");
  root.WriteString("RunningOptions", "UserName", "Ann Smith");
  diary.WriteBool("Preferences", "ShowContact", false);
  diary.WriteInteger("Preferences", "DayViewHourlyDisplay", 24);

  struct Read {
    const TRegIniFile* settings;
    const char* section;
    const char* ident;
    std::string expected;
  };
  const Read reads[] = {
      {&root, "Diary\\Preferences", "ShowContact", "0"},
      {&root, "\\diary\\PREFERENCES\\", "showcontact", "0"},
      {&diary, "preferences", "DAYVIEWHOURLYDISPLAY", "24"},
      {&root, "runningoptions", "USERNAME", "Ann Smith"},
      {&root, "Diary", "ShowContact", "(missing)"},
  };
  for (const Read& r : reads) {
    EXPECT_EQ(r.settings->ReadString(r.section, r.ident, "(missing)"), r.expected)
        << r.section << " " << r.ident;
  }

  // No value was written to "Diary" itself; it is listed because "Diary\Preferences" lies below
  // it, and second because it was written second.
  EXPECT_EQ(root.ReadSections(), (std::vector<std::string>{"RunningOptions", "Diary"}));
  EXPECT_EQ(diary.ReadSections(), std::vector<std::string>{"Preferences"});
  EXPECT_TRUE(root.SectionExists("Diary"));
  EXPECT_TRUE(root.SectionExists("DIARY\\Preferences"));
  // A shared beginning is not enough: in "Diary\Preferences" the character after "Dia" is 'r' and
  // not the separator.
  EXPECT_FALSE(root.SectionExists("Dia"));
  EXPECT_EQ(diary.ReadSection("Preferences"),
            (std::vector<std::string>{"ShowContact", "DayViewHourlyDisplay"}));
  EXPECT_EQ(diary.ReadSectionValues("Preferences"),
            (std::vector<std::pair<std::string, std::string>>{{"ShowContact", "0"},
                                                              {"DayViewHourlyDisplay", "24"}}));

  root.EraseSection("diary");
  EXPECT_FALSE(root.SectionExists("Diary"));
  // `diary` was opened before the erase and still sees its effect, as each read checks the file
  // again.
  EXPECT_FALSE(diary.ValueExists("Preferences", "ShowContact"));
  EXPECT_EQ(root.ReadSections(), std::vector<std::string>{"RunningOptions"});
  EXPECT_EQ(root.ReadString("RunningOptions", "UserName", ""), "Ann Smith");
}

TEST_F(RegIniFileTest, DeletingValuesAndSections) {
  TRegIniFile settings;
  settings.WriteString("AccountHistoryInfo", "AccountHistoryAccountNo", "A1");
  settings.WriteString("AccountHistoryInfo", "AccountHistoryContactNo", "C1");
  settings.WriteString("ProjectsScreen", "ProjectName", "P");

  settings.DeleteKey("AccountHistoryInfo", "AccountHistoryAccountNo");
  settings.DeleteKey("AccountHistoryInfo", "NoSuchValue");  // nothing happens
  settings.DeleteKey("NoSuchSection", "NoSuchValue");
  EXPECT_FALSE(settings.ValueExists("AccountHistoryInfo", "AccountHistoryAccountNo"));
  EXPECT_TRUE(settings.ValueExists("AccountHistoryInfo", "AccountHistoryContactNo"));
  EXPECT_TRUE(settings.SectionExists("AccountHistoryInfo"));

  settings.EraseSection("ProjectsScreen");
  settings.EraseSection("NoSuchSection");
  EXPECT_FALSE(settings.SectionExists("ProjectsScreen"));
  EXPECT_EQ(settings.ReadString("ProjectsScreen", "ProjectName", "gone"), "gone");
  EXPECT_EQ(settings.ReadSections(), std::vector<std::string>{"AccountHistoryInfo"});
}

TEST_F(RegIniFileTest, KeysOutsideTheClientsKeyAndValuesWithoutSectionAreRefused) {
  // The last key begins with the client's key but runs on without a '\', so it names a sibling and
  // not a subkey.
  for (const char* key : {"\\ServerApplication.ini", "\\Software\\Zembo",
                          "\\Software\\Zembo\\Other", "\\Software\\Zembo\\DorvikTesselX"}) {
    EXPECT_THROW(TRegIniFile{key}, ESettingsError) << key;
  }
  for (const char* key : {"\\Software\\Zembo\\DorvikTessel", "Software\\Zembo\\DorvikTessel",
                          "\\SOFTWARE\\zembo\\dorviktessel\\Diary"}) {
    EXPECT_NO_THROW(TRegIniFile{key}) << key;
  }
  TRegIniFile root;
  EXPECT_THROW(root.WriteString("", "Value", "x"), ESettingsError);
  EXPECT_THROW(root.WriteString("Options", "a=b", "x"), EConvertError);
  EXPECT_THROW(root.WriteString("Options]", "Value", "x"), EConvertError);
  EXPECT_THROW(root.WriteString("Options", "line\nbreak", "x"), EConvertError);
  // The refused names raise while the change is applied to a copy of the document, so nothing of
  // them reaches the file.
  EXPECT_FALSE(root.SectionExists("Options"));
  // A lone '\' normalises to an empty name and is refused as "" is.
  EXPECT_THROW(root.ReadString("\\", "Value", "x"), ESettingsError);
  TRegIniFile diary("\\Software\\Zembo\\DorvikTessel\\Diary");
  diary.WriteString("", "Value", "in the subkey itself");
  EXPECT_EQ(root.ReadString("Diary", "Value", ""), "in the subkey itself");
}

TEST_F(RegIniFileTest, UnwritableFolderIsAClearError) {
  // The stream is a temporary that closes at the end of the statement. A plain file now stands
  // where the settings folder would have to be.
  std::ofstream(folder_ + "plain-file") << "x";
  ScopedEnv env("DORVIK_SETTINGS", (folder_ + "plain-file/DorvikTessel.ini").c_str());
  TRegIniFile settings;
  // Looking below a plain file gives ENOTDIR, which the store treats as a missing file, so the
  // read returns its default.
  EXPECT_EQ(settings.ReadString("RunningOptions", "UserName", "none"), "none");
  try {
    settings.WriteString("RunningOptions", "UserName", "Ann");
    ADD_FAILURE() << "written below a plain file";
  } catch (const ESettingsError& error) {
    EXPECT_NE(error.Message().find("plain-file/DorvikTessel.ini"), std::string::npos)
        << error.Message();
  }
}

}  // namespace
}  // namespace dorvik
