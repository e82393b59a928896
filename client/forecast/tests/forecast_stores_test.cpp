// The private stores on disk: a new store's name, the folders a name may make or a listed path may
// delete, the store list made when missing, and a store's tables made from their descriptions.
#include "client/forecast/stores/forecast_stores.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "client/core/base/cde_definitions.h"
#include "client/core/testing/program_folder_fixture.h"
#include "engine/include/marl/database.h"
#include "engine/include/marl/table.h"
#include "platform/os/paths.h"
#include "schema/table_schema.h"

namespace dorvik::forecast {
namespace {

TEST(StoreNames, TheChecksInTheirOrder) {
  struct Case {
    std::string name;
    TStoreNameFault fault;
  };
  // Thirty bytes are still accepted and 31 are not. The multi-byte name has 1 + 15 + 15 = 31
  // bytes. The first character must be a plain ASCII letter of either case, so a name starting
  // with an accented letter is refused; after it, digits, spaces and brackets may follow.
  const Case cases[] = {
      {"", TStoreNameFault::kEmpty},
      {std::string(30, 'a'), TStoreNameFault::kNone},
      {std::string(31, 'a'), TStoreNameFault::kTooLong},
      // Bytes count, as the list's column keeps them.
      {"S" + std::string(15, '\xc3') + std::string(15, '\xa9'), TStoreNameFault::kTooLong},
      {"1Sales", TStoreNameFault::kFirstNotLetter},
      {"_Sales", TStoreNameFault::kFirstNotLetter},
      {"\xc3\xa9t\xc3\xa9", TStoreNameFault::kFirstNotLetter},
      {"sales", TStoreNameFault::kNone},
      {"Sales 2005 (draft)", TStoreNameFault::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckStoreName(c.name), c.fault) << c.name;
  // The \r is a line break inside one message, so the text has to match as a single string.
  EXPECT_EQ(StoreNameFaultMessage(TStoreNameFault::kTooLong),
            "The forecast name you typed in is too long\rPlease make sure the forecast name is "
            "less than 30 characters");
  EXPECT_EQ(StoreNameFaultMessage(TStoreNameFault::kNone), "");
}

// Adds nothing to the base fixture, which supplies the program folder; it only gives these tests a
// suite name of their own.
class StoreFolders : public ProgramFolderTest {};

TEST_F(StoreFolders, ANameMakesAFolderOfTheStoresOnly) {
  const std::string local_data = GetForecastLocalDataFolder();
  EXPECT_EQ(StoreFolder("Sales1"), local_data + "Sales1/");
  struct Case {
    const char* name;
    bool folder_name;
  };
  // Both kinds of slash and all control characters shown are refused, 0x7f among them, because a
  // name becomes one path component: "a/../x" would lead to a folder other than the one it names.
  // Spaces and dots inside a name are allowed.
  const Case cases[] = {
      {"Sales1", true}, {"sales 1.b", true},  {"a/../x", false}, {"a/b", false}, {"a\\b", false},
      {"a\x01", false}, {"tab\there", false}, {"a\x7f", false},  {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsStoreFolderName(c.name), c.folder_name) << c.name;
}

TEST_F(StoreFolders, OnlyTheStoresOwnFolderMayBeDeleted) {
  const std::string local_data = GetForecastLocalDataFolder();
  struct Case {
    std::string path;
    const char* name;
    bool own;
  };
  // The path is resolved before it is compared, so "Other/../Sales1/" is the store's folder, and
  // the closing slash is optional. The name must also be a valid folder name: "a/../x" is refused
  // even though its path agrees with it. The parent folders, a subfolder and another store's
  // folder all fail the comparison.
  const Case cases[] = {
      {local_data + "Sales1/", "Sales1", true},
      {local_data + "Sales1", "Sales1", true},
      {local_data + "Other/../Sales1/", "Sales1", true},
      {local_data + "Sales1/Sub/", "Sales1", false},
      {local_data + "Other/", "Sales1", false},
      {local_data, "Sales1", false},
      {local_data + "../", "Sales1", false},
      {Root(), "Sales1", false},
      {"/", "Sales1", false},
      {"Forecast/LocalData/Sales1/", "Sales1", false},  // not a full path
      {local_data + "sales1/", "Sales1", false},        // names compare exactly
      {local_data + "a/../x/", "a/../x", false},
      {"", "Sales1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsOwnStoreFolder(c.path, c.name), c.own) << c.path << " for " << c.name;
  }
}

TEST_F(StoreFolders, TheListIsMadeWhenMissingAndKeptOtherwise) {
  // Removing the whole folder makes EnsureStoreList create the folder as well as the table in it.
  std::filesystem::remove_all(GetForecastLocalDataFolder());
  EnsureStoreList();
  const std::string local_data = GetForecastLocalDataFolder();
  ASSERT_TRUE(FindFileIgnoringCase(local_data, "DBNames.DAT").has_value());
  {
    // The inner block ends this table's life, and so its hold on the file, before the list is
    // checked again.
    marl::TMarlTable list;
    list.SetTableName(local_data + "DBNames");
    list.Open();
    // The column's width is the limit that CheckStoreName applies to a name.
    EXPECT_EQ(list.FieldByName("DBName").Size(), 30);
    list.Append();
    list.FieldByName("DBName").SetAsString("Sales1");
    list.FieldByName("Path").SetAsString(local_data + "Sales1/");
    list.Post();
  }
  // The second call finds the list and must leave it alone; making it anew would lose the row just
  // posted.
  EnsureStoreList();
  marl::TMarlTable list;
  list.SetTableName(local_data + "DBNames");
  list.Open();
  EXPECT_EQ(list.RecordCount(), 1);
}

TEST_F(StoreFolders, AStoresTablesAreTheServersLessItsOwnColumns) {
  const std::string folder = StoreFolder("Sales1");
  std::filesystem::create_directories(folder);
  // The database is opened under the name "Sales1", by which the tables below find their folder,
  // so it has to outlive them.
  marl::TMarlDatabase database;
  database.SetDirectory(folder);
  database.SetDatabaseName("Sales1");
  database.Open();
  for (const TStoreTable& table : StoreTables()) {
    SCOPED_TRACE(table.name);
    ASSERT_TRUE(CreateStoreTable("Sales1", table));
    // The expected layout is the shared schema without its server-only columns, IPLocation being
    // one of them. CompareLayouts returns the differences as texts, so an empty list means the two
    // agree.
    const TableSchema expected = WithoutServerOnly(*FindTableSchema(table.name));
    EXPECT_EQ(CompareLayouts(expected, ReadTableLayout(folder, table.file_name)),
              std::vector<std::string>{});
    EXPECT_EQ(expected.FindField("IPLocation"), nullptr);
  }
  // A new item is not flagged without anyone saying so.
  {
    marl::TMarlTable items;
    items.SetDatabaseName("Sales1");
    items.SetTableName("Forecast");
    items.Open();
    // Only the id is set, so the flag's value comes from the table's own default. False rather
    // than null matters: under SQL's rules a null does not satisfy DeletedItem <> TRUE, and the
    // item would drop out of such a selection.
    items.Append();
    items.FieldByName("ForecastID").SetAsString("SALES938718.5");
    items.Post();
    EXPECT_FALSE(items.FieldByName("DeletedItem").IsNull());
    EXPECT_FALSE(items.FieldByName("DeletedItem").AsBoolean());
  }
  // A table that is there keeps its rows.
  ASSERT_TRUE(CreateStoreTable("Sales1", StoreTables()[0]));
  marl::TMarlTable items;
  items.SetDatabaseName("Sales1");
  items.SetTableName("Forecast");
  items.Open();
  EXPECT_EQ(items.RecordCount(), 1);
}

}  // namespace
}  // namespace dorvik::forecast
