/*
 * Checks ini handling on two levels: IniDocument as text in memory, and TIniFile as a file on
 * disk. The document tests parse short texts, look values up by section and key, and compare
 * ToText byte for byte, so layout, spelling and line ends count as results. The file tests work in
 * a folder made anew for each test and read the file back with Slurp, beside the object, to see
 * when a change reaches the disk. Floats are read and written with US or German settings passed to
 * the call.
 */
#include "platform/rtl/ini_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/tests/german_settings.h"

namespace dorvik {
namespace {

// Holds CRLF line ends, spaces around one value, a comment behind the last key of a section, and
// two sections whose names differ only in case. The tests that parse it rely on each of these, so
// a change here shifts their expected texts.
const char kSample[] =
    "; settings written by hand\r\n"
    "[StartupOptions]\r\n"
    "Region = North West \r\n"
    "FirstTimeUse=1\r\n"
    "\r\n"
    "[RunningOptions]\r\n"
    "UseWholeNumbers=yes\r\n"
    "Count=$10\r\n"
    "Rate=1.5\r\n"
    "; trailing comment\r\n"
    "[startupoptions]\r\n"
    "Region=shadowed\r\n";

TEST(IniDocument, ReadsWithoutRegardToCase) {
  const IniDocument doc = IniDocument::Parse(kSample);
  struct Case {
    const char* section;
    const char* key;
    const char* value;  // nullptr: missing
  } cases[] = {
      {"StartupOptions", "Region", "North West"},  // trimmed; first section wins
      {"STARTUPOPTIONS", "region", "North West"}, {"RunningOptions", "Count", "$10"},
      {"RunningOptions", "Missing", nullptr},     {"NoSuchSection", "Region", nullptr},
      {"", "settings written by hand", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(doc.ValueExists(c.section, c.key), c.value != nullptr) << c.section << "/" << c.key;
    // The default must come back exactly where ValueExists said no, so one row checks both calls.
    EXPECT_EQ(doc.ReadString(c.section, c.key, "dflt"), c.value ? c.value : "dflt");
  }
  EXPECT_TRUE(doc.SectionExists("runningoptions"));
  EXPECT_FALSE(doc.SectionExists("Other"));
  // The second spelling of the repeated section is not listed: names that differ only in case
  // count as one, under the first spelling.
  EXPECT_EQ(doc.ReadSections(), (std::vector<std::string>{"StartupOptions", "RunningOptions"}));
  EXPECT_EQ(doc.ReadSection("RunningOptions"),
            (std::vector<std::string>{"UseWholeNumbers", "Count", "Rate"}));
  // Values come out trimmed and without the spaces around the equals sign, though the sample has
  // "Region = North West ".
  EXPECT_EQ(doc.ReadSectionValues("startupoptions"),
            (std::vector<std::string>{"Region=North West", "FirstTimeUse=1"}));
  EXPECT_TRUE(doc.ReadSection("Nothing").empty());
}

TEST(IniDocument, IntegersBooleansAndFloats) {
  IniDocument doc = IniDocument::Parse(
      "[S]\nOne=1\nZero=0\nTwo=2\nNeg=-3\nWord=yes\nEmpty=\nHex=$10\nF=1.5\nComma=1,5\n");
  struct Case {
    const char* key;
    int as_int_default_7;
    bool as_bool_default_true;
    bool as_bool_default_false;
  } cases[] = {
      {"One", 1, true, true},  {"Zero", 0, false, false},   {"Two", 2, true, true},
      {"Neg", -3, true, true}, {"Word", 7, true, false},    {"Empty", 7, true, false},
      {"Hex", 16, true, true}, {"Missing", 7, true, false},
  };
  // Text that is no integer, such as "yes" or an empty value, gives the default, just as a missing
  // key does. That is why Word reads as true with one default and false with the other, while Two
  // and Neg are true with both, being non-zero.
  for (const auto& c : cases) {
    EXPECT_EQ(doc.ReadInteger("S", c.key, 7), c.as_int_default_7) << c.key;
    EXPECT_EQ(doc.ReadBool("S", c.key, true), c.as_bool_default_true) << c.key;
    EXPECT_EQ(doc.ReadBool("S", c.key, false), c.as_bool_default_false) << c.key;
  }
  const FormatSettings us = UsEnglishFormatSettings(), de = GermanSettings();
  EXPECT_EQ(doc.ReadFloat("S", "F", 9, us), 1.5);
  // The point is the German thousand separator, so "1.5" is neither 1.5 nor 15 but no number, and
  // the default 9 comes back.
  EXPECT_EQ(doc.ReadFloat("S", "F", 9, de), 9);
  EXPECT_EQ(doc.ReadFloat("S", "Comma", 9, de), 1.5);
  EXPECT_EQ(doc.ReadFloat("S", "Word", 9, us), 9);

  doc.WriteBool("S", "Flag", true);
  doc.WriteBool("S", "Off", false);
  doc.WriteInteger("S", "Int", -42);
  // Written with a decimal comma, so the text can be read back only with settings that have the
  // same separator.
  doc.WriteFloat("S", "Float", 2.25, de);
  EXPECT_EQ(doc.ReadString("S", "Flag", ""), "1");
  EXPECT_EQ(doc.ReadString("S", "Off", ""), "0");
  EXPECT_EQ(doc.ReadString("S", "Int", ""), "-42");
  EXPECT_EQ(doc.ReadString("S", "Float", ""), "2,25");
}

TEST(IniDocument, WritesKeepLayoutAndLineEnds) {
  IniDocument doc = IniDocument::Parse(kSample);
  doc.WriteString("runningoptions", "count", "3");   // existing key, its spelling kept
  doc.WriteString("RunningOptions", "NewKey", "v");  // after the section's last key
  doc.WriteString("ConnectionSettings", "IPAddress", "127.0.0.1");  // new section at the end
  // The second call returns false because the first has already removed the key; the result tells
  // whether something was deleted.
  EXPECT_TRUE(doc.DeleteKey("StartupOptions", "firsttimeuse"));
  EXPECT_FALSE(doc.DeleteKey("StartupOptions", "firsttimeuse"));
  EXPECT_TRUE(doc.EraseSection("startupoptions"));  // the first of the two
  EXPECT_FALSE(doc.EraseSection("NoSuchSection"));
  // Erasing the first section took its header, its remaining key and the blank line behind them,
  // but not the comment above the header. NewKey stands before the trailing comment because it
  // follows the last key, not the last line. The added lines end in CRLF like the parsed ones.
  EXPECT_EQ(doc.ToText(),
            "; settings written by hand\r\n"
            "[RunningOptions]\r\n"
            "UseWholeNumbers=yes\r\n"
            "Count=3\r\n"
            "Rate=1.5\r\n"
            "NewKey=v\r\n"
            "; trailing comment\r\n"
            "[startupoptions]\r\n"
            "Region=shadowed\r\n"
            "[ConnectionSettings]\r\n"
            "IPAddress=127.0.0.1\r\n");
  // The shadowed section is now the one found.
  EXPECT_EQ(doc.ReadString("StartupOptions", "Region", ""), "shadowed");
}

TEST(IniDocument, ParsesOddTextAndRoundTrips) {
  struct Case {
    const char* text;
    const char* round_trip;
  } cases[] = {
      {"", ""},
      {"[A]\nk=v", "[A]\nk=v\n"},
      {"\xEF\xBB\xBF[A]\nk=v\n", "\xEF\xBB\xBF[A]\nk=v\n"},
      {"orphan=1\n[A]\n=novalue\nk = a=b \n", "orphan=1\n[A]\n=novalue\nk = a=b \n"},
  };
  // Lines that hold no readable value, such as a key before the first header or a line without a
  // key, are still written back unchanged, spaces included. The one change is a line end added to
  // a last line that lacks it.
  for (const auto& c : cases) EXPECT_EQ(IniDocument::Parse(c.text).ToText(), c.round_trip);
  // The same odd lines seen from the reading side: the first equals sign splits key from value, so
  // k holds "a=b", and a header's name is trimmed and ends at the bracket, so "[ B ] junk" opens
  // B.
  const IniDocument doc = IniDocument::Parse("orphan=1\n[A]\n=novalue\nk = a=b \n[ B ] junk\nx=1");
  EXPECT_EQ(doc.ReadString("A", "k", ""), "a=b");
  EXPECT_FALSE(doc.ValueExists("", "orphan"));
  EXPECT_EQ(doc.ReadSection("A"), std::vector<std::string>{"k"});
  EXPECT_EQ(doc.ReadString("B", "x", ""), "1");
  // With no parsed text to take line ends from, a new document writes plain LF.
  IniDocument fresh;
  fresh.WriteString("Grid Options/grdMain", "Rows Visible", "1");
  EXPECT_EQ(fresh.ToText(), "[Grid Options/grdMain]\nRows Visible=1\n");
}

// Each row would change the structure once written: a line break starts a new line, a bracket or
// semicolon at the start of a key makes it a header or a comment, and an equals sign in a key
// moves the split.
TEST(IniDocument, RefusesTextThatWouldReadBackDifferently) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"S", "k", "line1\nInjected=1"},
      {"S", "k", "a\rb"},
      {"S\n[T]", "k", "v"},
      {"S]", "k", "v"},
      {"S", "a=b", "v"},
      {"S", "", "v"},
      {"S", "[T]", "v"},
      {"S", ";c", "v"},
  };
  for (const auto& c : cases) {
    IniDocument doc;
    EXPECT_THROW(doc.WriteString(c.section, c.key, c.value), EConvertError) << c.key;
    // The refusal must come before any change, so not even the section header may be left behind.
    EXPECT_EQ(doc.ToText(), "");
  }
}

// Gives each test a folder of its own. The process id and the test name are part of its path, so
// test programs running at the same time do not share files.
class TIniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* root = std::getenv("DORVIK_TEST_TMP");
    dir_ = std::filesystem::path(root ? root : "/tmp") /
           ("rtl-ini-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left, for instance after a
    // crash that skipped TearDown.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Returns the bytes as they are on disk, so line ends can be compared. A file that cannot be
  // opened gives an empty string.
  std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path dir_;
};

TEST_F(TIniFileTest, MissingFileReadsAsEmptyAndWritesCreateIt) {
  TIniFile ini((dir_ / "CompDetails.ini").string());
  EXPECT_EQ(ini.ReadString("CompanyDetails", "Name", ""), "");
  EXPECT_FALSE(ini.SectionExists("CompanyDetails"));
  EXPECT_TRUE(ini.ReadSections().empty());
  // Deleting from a missing file must not write an empty one, which the next check confirms.
  ini.DeleteKey("CompanyDetails", "Name");  // nothing to do, nothing created
  EXPECT_FALSE(std::filesystem::exists(dir_ / "CompDetails.ini"));

  ini.WriteString("CompanyDetails", "Name", "Carrowden");
  ini.WriteBool("RunningOptions", "UseWholeNumbers", true);
  ini.WriteInteger("RunningOptions", "Port", 9000);
  ini.WriteFloat("RunningOptions", "Rate", 0.5, UsEnglishFormatSettings());
  ini.UpdateFile();
  EXPECT_EQ(Slurp(dir_ / "CompDetails.ini"),
            "[CompanyDetails]\nName=Carrowden\n[RunningOptions]\nUseWholeNumbers=1\nPort=9000\n"
            "Rate=0.5\n");
  // A second object on the same file sees every write at once.
  TIniFile other((dir_ / "CompDetails.ini").string());
  // The first object is still alive here, so this also shows that two objects can work on one file
  // in turn.
  EXPECT_EQ(other.ReadString("companydetails", "name", ""), "Carrowden");
  EXPECT_TRUE(other.ReadBool("RunningOptions", "UseWholeNumbers", false));
  EXPECT_EQ(other.ReadInteger("RunningOptions", "Port", 0), 9000);
  EXPECT_EQ(other.ReadFloat("RunningOptions", "Rate", 0, UsEnglishFormatSettings()), 0.5);
  EXPECT_TRUE(other.ValueExists("RunningOptions", "Port"));
  EXPECT_EQ(other.ReadSection("RunningOptions"),
            (std::vector<std::string>{"UseWholeNumbers", "Port", "Rate"}));
  EXPECT_EQ(other.ReadSectionValues("CompanyDetails"), std::vector<std::string>{"Name=Carrowden"});

  other.EraseSection("RunningOptions");
  other.DeleteKey("CompanyDetails", "Name");
  // Deleting the last key leaves the header standing; only EraseSection removes a header.
  EXPECT_EQ(Slurp(dir_ / "CompDetails.ini"), "[CompanyDetails]\n");
  // No temporary files are left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(TIniFileTest, ReadsTheFileAsItIsNowAndReportsWriteFailures) {
  // None of these three folders exists yet, so the writes below have nowhere to go: TIniFile does
  // not create folders.
  const auto path = dir_ / "Software" / "Zembo" / "DorvikTessel";
  TIniFile ini(path.string());
  EXPECT_THROW(ini.WriteString("Grid Options/grd", "Rows Visible", "1"), Exception);
  // Caught by hand because EXPECT_THROW checks the type of the exception but not its message.
  try {
    ini.WriteBool("Grid Options/grd", "Rows Visible", true);
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Unable to write to " + path.string());
  }
  std::filesystem::create_directories(path.parent_path());
  { std::ofstream(path, std::ios::binary) << "[Grid Options/grd]\r\nRows Visible=0\r\n"; }
  // The file appeared after the object was made and after its failed writes, so a false result can
  // only come from reading the disk now. The default is true to tell the two apart.
  EXPECT_FALSE(ini.ReadBool("Grid Options/grd", "Rows Visible", true));
  // The new line takes the CRLF that the file already uses.
  ini.WriteBool("Grid Options/grd", "Columns Visible", true);
  EXPECT_EQ(Slurp(path), "[Grid Options/grd]\r\nRows Visible=0\r\nColumns Visible=1\r\n");
}

TEST_F(TIniFileTest, RewriteKeepsThePermissionsOfThePrivateFile) {
  const auto path = dir_ / "private.ini";
  { std::ofstream(path) << "[S]\nk=1\n"; }
  // Narrows the mode to 0600 before the write, as a newly made file usually gets wider permissions
  // from the umask.
  std::filesystem::permissions(
      path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  TIniFile ini(path.string());
  ini.WriteString("S", "k", "2");
  // A rewrite that put a fresh file in place without copying the mode would fail here.
  EXPECT_EQ(std::filesystem::status(path).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(ini.ReadString("S", "k", ""), "2");
}

}  // namespace
}  // namespace dorvik
