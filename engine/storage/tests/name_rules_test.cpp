// The engine's name rules: trimming, case folding and the base name of a table, and that every
// spelling a directory accepts for a table reaches the one table object it has open.

#include "engine/base/name_rules.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/cursors/data_cursor.h"
#include "engine/storage/tables/database_directory.h"
#include "engine/storage/tests/table_cursor_fixture.h"

namespace dorvik::marl {
namespace {

using testing::TableTest;

TEST(NameRulesTest, NamesMatchWithoutCaseWhateverTheirBytes) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool same;
  };
  const Case cases[] = {
      {"", "", true},
      {"/data/Accounts.DAT", "/data/Accounts.DAT", true},
      {"/data/Accounts.DAT", "/DATA/accounts.dat", true},
      {"/data/Accounts.DAT", "/data/Accounts.IDX", false},
      {"/data/Accounts.DAT", "/data/Accounts.DA", false},
      {"Accounts", "", false},
      {"@[`{", "`{@[", false},  // neighbours of the letters fold to nothing
      {"\xC3\x84rger.DAT", "\xC3\x84rger.DAT", true},
      {"\xC3\x84rger.DAT", "\xC3\xA4RGER.dat", true},
      {"Stra\xC3\x9F"
       "e",
       "STRASSE", true},  // folding may change the length
      {"\xC3\x84rger", "Arger", false},
      // Past the first eight bytes, and in the bytes after the last whole eight.
      {"/data/tables/\xC3\x84rger.DAT", "/DATA/TABLES/\xC3\xA4rger.dat", true},
      {"/data/tables/Orders.\xC3\x84T", "/DATA/TABLES/ORDERS.\xC3\xA4t", true},
      {"/data/tables/Orders.\xC3\x84T", "/DATA/TABLES/ORDERS.\xC3\xA4X", false},
      {"/data/tables/Orders.DAT", "/data/tablez/Orders.DAT", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + std::string(c.b));
    EXPECT_EQ(SameName(c.a, c.b), c.same);
    EXPECT_EQ(SameName(c.b, c.a), c.same);
  }
}

TEST(NameRulesTest, NamesAreTrimmedOfBlanksAndControlCharacters) {
  EXPECT_EQ(TrimName("  Orders \t\r\n"), "Orders");
  EXPECT_EQ(TrimName("\x01Orders\x1F"), "Orders");
  EXPECT_EQ(TrimName(" Sales Plan "), "Sales Plan");
  EXPECT_EQ(TrimName("   "), "");
  EXPECT_EQ(TrimmedName(" \xC3\x84rger "), "\xC3\x84rger");
}

TEST(NameRulesTest, ATableIsKnownByItsTrimmedBaseName) {
  struct Case {
    std::string_view name;
    std::string_view base;
  };
  const Case cases[] = {
      {"Orders", "Orders"},
      {" Orders.DAT ", "Orders"},
      {"Orders.dat", "Orders"},
      {"/data/Marl/Orders.Dat", "Orders"},
      {"Orders.IDX", "Orders.IDX"},
      {"Sales.Plan", "Sales.Plan"},
      {"\xC3\x84rger.dAt", "\xC3\x84rger"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TableBaseName(c.name), c.base);
  }
}

TEST(NameRulesTest, AsciiNamesAreToldApart) {
  EXPECT_TRUE(IsAsciiName(""));
  EXPECT_TRUE(IsAsciiName("Orders and more than eight bytes"));
  EXPECT_FALSE(
      IsAsciiName("Stra\xC3\x9F"
                  "e"));
  EXPECT_FALSE(IsAsciiName("A long name, then \xC3\x84"));
}

// Every spelling that finds the table's files in the folder finds the table object the directory
// has open for them: one set of buffers and locks for the files, whichever case a caller wrote.
TEST_F(TableTest, EverySpellingOfATableNameReachesOneTableObject) {
  Create("\xC3\x84rger");  // Ärger
  auto first = NewCursor("\xC3\x84rger");
  first->Open();
  ASSERT_NE(first->Table(), nullptr);
  const std::vector<std::string> spellings = {
      "\xC3\x84RGER",        // ÄRGER
      "\xC3\xA4rger",        // ärger
      "\xC3\xA4RGER.dat",    // ÄRGER.dat
      " \xC3\x84rger.DAT ",  // blanks around, extension
      "\xC3\xA4rGeR",        // mixed
  };
  for (const std::string& spelling : spellings) {
    SCOPED_TRACE(spelling);
    EXPECT_EQ(directory_->FindTable(spelling, false), first->Table());
    auto other = NewCursor(spelling);
    other->Open();
    EXPECT_EQ(other->Table(), first->Table());
    EXPECT_EQ(other->GetRecordCount(), first->GetRecordCount());
  }
  EXPECT_EQ(directory_->FindTable("Arger", false), nullptr);
}

}  // namespace
}  // namespace dorvik::marl
