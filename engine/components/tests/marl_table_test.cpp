// The table component on tables of a real database directory: opening shared and exclusive,
// filters, Locate, Edit on an empty table, strings cut to their column, emptying open and closed
// tables, table names with a directory part, and a detail table following its master through a
// key range.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/errors.h"
#include "engine/include/marl/database.h"
#include "engine/include/marl/session.h"
#include "engine/include/marl/table.h"
#include "engine/storage/cursors/data_cursor.h"
#include "engine/storage/tables/database_directory.h"
#include "engine/storage/tests/table_cursor_fixture.h"
#include "engine/storage/tests/test_dir.h"
#include "platform/db/data_source.h"
#include "platform/db/db_error.h"
#include "platform/rtl/date_time.h"

namespace dorvik::marl {
namespace {

using testing::CodeOf;
using testing::Fields;
using testing::Index;
using testing::TestDir;

// Modules: ModuleName (string 20, primary key), Caption (string 10), Amount (integer, index
// "ByAmount"). Lines: ModuleName (string 20), LineNo (integer), Text (string 30); primary key
// (ModuleName, LineNo).
TCreateTableParams ModulesStructure() {
  TCreateTableParams params;
  params.Fields = Fields({{"ModuleName", 1, 20}, {"Caption", 1, 10}, {"Amount", 6}});
  params.Indexes = {Index("", {1}), Index("ByAmount", {3})};
  return params;
}

TCreateTableParams LinesStructure() {
  TCreateTableParams params;
  params.Fields = Fields({{"ModuleName", 1, 20}, {"LineNo", 6}, {"Text", 1, 30}});
  params.Indexes = {Index("", {1, 2})};
  return params;
}

// A restructure that keeps the table's language, version 1.1, no password, 512-byte BLOB
// blocks and the auto-increment counter, without a backup of the old files.
TRestructureOptions KeptLayoutOptions() {
  TRestructureOptions options;
  options.UserMajorVersion = 1;
  options.UserMinorVersion = 1;
  options.BlobBlockSize = 512;
  options.LastAutoIncValue = -1;
  options.NoBackup = true;
  return options;
}

class MarlTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateTable("Modules", ModulesStructure());
    CreateTable("Lines", LinesStructure());
    session_ = std::make_unique<TMarlSession>(nullptr, "MarlSession1");
    session_->SetSessionName("Work");
    database_ = std::make_unique<TMarlDatabase>(nullptr, session_.get());
    database_->SetDatabaseName("TempTables");
    database_->SetDirectory(dir_.path());
    for (TMarlTable* table : {&modules_, &lines_, &other_}) {
      table->SetSessionName("Work");
      table->SetDatabaseName("TempTables");
    }
    modules_.SetTableName("Modules");
    lines_.SetTableName("Lines");
  }
  void TearDown() override {
    for (TMarlTable* table : {&lines_, &modules_, &other_}) table->Close();
    database_.reset();
    session_.reset();
    DoneMarlComponents();
  }

  void CreateTable(const std::string& name, TCreateTableParams params) {
    TDataSession engine;
    TDataDirectory* directory = OpenDataDirectory(engine, "", dir_.path());
    {
      TDataCursor cursor(directory);
      cursor.SetTableName(name);
      cursor.SetExclusive(true);
      cursor.CreateTable(params);
    }
    CloseDataDirectory(engine, directory);
  }

  void AddModule(const std::string& name, const std::string& caption, int amount) {
    modules_.Insert();
    modules_.FieldByName("ModuleName").SetAsString(name);
    modules_.FieldByName("Caption").SetAsString(caption);
    modules_.FieldByName("Amount").SetAsInteger(amount);
    modules_.Post();
  }
  void FillModules() {
    modules_.Open();
    AddModule("Accounts", "Acc", 30);
    AddModule("Diary", "Dia", 10);
    AddModule("Sales", "Sal", 20);
    AddModule("Zeta", "Dia", 40);
  }

  static std::vector<std::string> Walk(TMarlTable& table, const std::string& field) {
    std::vector<std::string> values;
    for (table.First(); !table.Eof(); table.Next()) {
      values.push_back(table.FieldByName(field).AsString());
    }
    return values;
  }

  TestDir dir_;
  std::unique_ptr<TMarlSession> session_;
  std::unique_ptr<TMarlDatabase> database_;
  TMarlTable modules_;
  TMarlTable lines_;
  TMarlTable other_;
};

TEST_F(MarlTableTest, FilterSelectsTheRowsTheTextAccepts) {
  FillModules();
  struct Case {
    const char* filter;
    TFilterOptions options;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"ModuleName = 'Sales'", 0, {"Sales"}},
      {"Caption = 'Dia'", 0, {"Diary", "Zeta"}},
      {"Amount >= 20 AND Amount < 40", 0, {"Accounts", "Sales"}},
      {"Caption = 'dia'", 0, {}},
      {"Caption = 'dia'", foCaseInsensitive, {"Diary", "Zeta"}},
      {"", 0, {"Accounts", "Diary", "Sales", "Zeta"}},
  };
  modules_.SetFiltered(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    modules_.SetFilterOptions(c.options);
    modules_.SetFilter(c.filter);
    EXPECT_EQ(Walk(modules_, "ModuleName"), c.names);
    EXPECT_EQ(modules_.RecordCount(), static_cast<int>(c.names.size()));
  }
  // Unfiltered, the text stays but every row shows; filtered again, the text applies.
  modules_.SetFilterOptions(0);
  modules_.SetFilter("Caption = 'Dia'");
  modules_.SetFiltered(false);
  EXPECT_EQ(Walk(modules_, "ModuleName").size(), 4u);
  modules_.SetFiltered(true);
  EXPECT_EQ(Walk(modules_, "ModuleName"), (std::vector<std::string>{"Diary", "Zeta"}));
}

// A filter given to a filtered table shows its first row at once, whatever row the table stood
// on and whether a filter of that kind was in force before, with that row's number.
TEST_F(MarlTableTest, AFilterGivenToAFilteredTableShowsItsFirstRow) {
  FillModules();
  modules_.SetFiltered(true);
  const auto shown = [&] {
    return modules_.FieldByName("ModuleName").AsString() + "@" + std::to_string(modules_.RecNo());
  };
  modules_.Last();
  ASSERT_EQ(modules_.FieldByName("ModuleName").AsString(), "Zeta");
  modules_.SetFilter("Caption = 'Dia'");
  EXPECT_EQ(shown(), "Diary@2");
  modules_.Last();
  modules_.SetFilter("Amount >= 20");
  EXPECT_EQ(shown(), "Accounts@1");
  modules_.Last();
  modules_.SetOnFilterRecord([](TDataSet& dataset, bool& accept) {
    accept = dataset.FieldByName("ModuleName").AsString() != "Accounts";
  });
  EXPECT_EQ(shown(), "Sales@3");
  modules_.SetFilter("");
  modules_.Last();
  modules_.SetFilter("ModuleName = 'Zeta' OR ModuleName = 'Diary'");
  EXPECT_EQ(shown(), "Diary@2");
  EXPECT_EQ(Walk(modules_, "ModuleName"), (std::vector<std::string>{"Diary", "Zeta"}));
}

// The rows a filter shows few of among many are read through the list of their keys, without
// their places in the table's index; a row's number is found when asked for, and is its place
// among all rows of that index, whichever rows were asked before and in whichever direction.
TEST_F(MarlTableTest, RowsOfASparseFilterHaveTheirNumbersWhenAsked) {
  constexpr int kCount = 3000;
  modules_.Open();
  std::vector<std::pair<std::string, int>> rows;  // name and amount, then sorted by name
  database_->StartTransaction();
  for (int i = 0; i < kCount; ++i) {
    char name[16];
    std::snprintf(name, sizeof(name), "M%05d", i * 7 % kCount);
    AddModule(name, "Row", i + 1);
    rows.emplace_back(name, i + 1);
  }
  database_->Commit();
  std::sort(rows.begin(), rows.end());
  std::vector<std::pair<std::string, int>> shown;  // name and its number
  for (size_t k = 0; k < rows.size(); ++k) {
    if (rows[k].second >= 1001 && rows[k].second <= 1030) {
      shown.emplace_back(rows[k].first, static_cast<int>(k) + 1);
    }
  }
  ASSERT_EQ(shown.size(), 30u);
  modules_.SetFilter("Amount >= 1001 AND Amount <= 1030");
  modules_.SetFiltered(true);
  const auto here = [&] {
    return std::make_pair(modules_.FieldByName("ModuleName").AsString(), modules_.RecNo());
  };
  std::vector<std::pair<std::string, int>> forward;
  for (modules_.First(); !modules_.Eof(); modules_.Next()) forward.push_back(here());
  EXPECT_EQ(forward, shown);
  std::vector<std::pair<std::string, int>> backward;
  for (modules_.Last(); !modules_.Bof(); modules_.Prior()) backward.push_back(here());
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, shown);
  // Read without a number, then asked for it after moving on and back.
  std::vector<std::string> names;
  for (modules_.First(); !modules_.Eof(); modules_.Next()) {
    names.push_back(modules_.FieldByName("ModuleName").AsString());
  }
  ASSERT_EQ(names.size(), shown.size());
  modules_.First();
  modules_.MoveBy(12);
  modules_.MoveBy(-2);
  EXPECT_EQ(here(), shown[10]);
  modules_.SetRecNo(shown[20].second);
  EXPECT_EQ(here(), shown[20]);
}

TEST_F(MarlTableTest, OnFilterRecordSelectsRowsWithTheFilterText) {
  FillModules();
  std::vector<std::string> reported;
  SetDataExceptionHandler([&](const std::exception& error) { reported.push_back(error.what()); });
  modules_.SetOnFilterRecord([](TDataSet& dataset, bool& accept) {
    if (dataset.FieldByName("Caption").AsString() == "Sal") throw std::runtime_error("no sales");
    accept = dataset.FieldByName("Amount").AsInteger() >= 20;
  });
  // Unfiltered, the handler changes nothing; filtered, it decides; a handler that raises is
  // reported and leaves its record accepted.
  EXPECT_EQ(Walk(modules_, "ModuleName").size(), 4u);
  modules_.SetFiltered(true);
  EXPECT_EQ(Walk(modules_, "ModuleName"), (std::vector<std::string>{"Accounts", "Sales", "Zeta"}));
  EXPECT_EQ(modules_.RecordCount(), 3);
  EXPECT_FALSE(reported.empty());
  // The filter text applies as well.
  modules_.SetFilter("Caption <> 'Acc'");
  EXPECT_EQ(Walk(modules_, "ModuleName"), (std::vector<std::string>{"Sales", "Zeta"}));
  // Rows written while filtered show only when they pass.
  AddModule("Mail", "M", 5);
  AddModule("News", "N", 50);
  EXPECT_EQ(Walk(modules_, "ModuleName"), (std::vector<std::string>{"News", "Sales", "Zeta"}));
  // A search through a second cursor sees the same rows.
  EXPECT_FALSE(modules_.Locate("Amount", Variant(5), 0));
  EXPECT_TRUE(modules_.Locate("Amount", Variant(50), 0));
  modules_.SetOnFilterRecord(nullptr);
  EXPECT_EQ(Walk(modules_, "ModuleName"),
            (std::vector<std::string>{"Diary", "Mail", "News", "Sales", "Zeta"}));
  SetDataExceptionHandler(nullptr);
}

TEST_F(MarlTableTest, FilterSetBeforeOpenAppliesOnOpenAndBadTextRaises) {
  FillModules();
  modules_.Close();
  modules_.SetFilter("ModuleName = 'Diary'");
  modules_.SetFiltered(true);
  modules_.Open();
  EXPECT_EQ(Walk(modules_, "ModuleName"), (std::vector<std::string>{"Diary"}));

  EXPECT_EQ(CodeOf([&] { modules_.SetFilter("NoSuchField = 1"); }), MARL_INVALIDFILTER);
  EXPECT_EQ(CodeOf([&] { modules_.SetFilter("Amount +"); }), MARL_INVALIDFILTER);
  // The last good filter stays in force.
  EXPECT_EQ(Walk(modules_, "ModuleName"), (std::vector<std::string>{"Diary"}));
}

TEST_F(MarlTableTest, LocateFindsExactCaseSensitiveMatches) {
  FillModules();
  struct Case {
    const char* fields;
    Variant values;
    bool found;
    const char* current;
  };
  const Case cases[] = {
      {"ModuleName", Variant("Sales"), true, "Sales"},
      {"ModuleName", Variant("sales"), false, "Sales"},
      {"Caption;Amount", Variant::FromArray({Variant("Dia"), Variant(40)}), true, "Zeta"},
      {"Caption;Amount", Variant::FromArray({Variant("Dia"), Variant(41)}), false, "Zeta"},
      {"Amount", Variant(10), true, "Diary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    EXPECT_EQ(modules_.Locate(c.fields, c.values, 0), c.found);
    EXPECT_EQ(modules_.FieldByName("ModuleName").AsString(), c.current);
  }
  // Locate respects the filter in force.
  modules_.SetFilter("Amount > 15");
  modules_.SetFiltered(true);
  EXPECT_FALSE(modules_.Locate("ModuleName", Variant("Diary"), 0));
  EXPECT_TRUE(modules_.Locate("ModuleName", Variant("Accounts"), 0));
  EXPECT_THROW(modules_.Locate("NoSuchField", Variant("x"), 0), EDatabaseError);
}

TEST_F(MarlTableTest, EditOnAnEmptyTableInsertsAndLongStringsAreCut) {
  modules_.Open();
  EXPECT_TRUE(modules_.Eof());
  modules_.Edit();
  EXPECT_EQ(modules_.State(), dsInsert);
  modules_.FieldByName("ModuleName").SetAsString("Reminders");
  modules_.FieldByName("Caption").SetAsString("Long caption text");
  modules_.Post();
  modules_.Close();
  modules_.Open();
  EXPECT_EQ(modules_.RecordCount(), 1);
  EXPECT_EQ(modules_.FieldByName("Caption").AsString(), "Long capti");
  // Edit on a table with rows edits the current one.
  modules_.Edit();
  EXPECT_EQ(modules_.State(), dsEdit);
  modules_.FieldByName("Amount").SetAsInteger(7);
  modules_.Post();
  EXPECT_EQ(modules_.RecordCount(), 1);
  EXPECT_EQ(modules_.FieldByName("Amount").AsInteger(), 7);
}

TEST_F(MarlTableTest, EmptyTableOpenAndClosed) {
  FillModules();
  // Open and shared: every row goes and the dataset shows none.
  modules_.EmptyTable();
  EXPECT_TRUE(modules_.Eof());
  EXPECT_EQ(modules_.RecordCount(), 0);
  AddModule("Again", "x", 1);
  EXPECT_EQ(modules_.RecordCount(), 1);

  // Open and exclusive: the engine truncates.
  modules_.Close();
  modules_.SetExclusive(true);
  modules_.Open();
  modules_.EmptyTable();
  EXPECT_EQ(modules_.RecordCount(), 0);
  AddModule("Third", "x", 1);
  modules_.Close();
  modules_.SetExclusive(false);

  // Closed: refused while another dataset holds the table, done once it is free.
  other_.SetTableName("Modules");
  other_.Open();
  EXPECT_NE(CodeOf([&] { modules_.EmptyTable(); }), 0);
  other_.Close();
  modules_.EmptyTable();
  EXPECT_EQ(modules_.Database(), nullptr);
  modules_.Open();
  EXPECT_EQ(modules_.RecordCount(), 0);
}

TEST_F(MarlTableTest, ExclusiveOpenMissingTablesAndFields) {
  modules_.Open();
  other_.SetTableName("Modules");
  other_.SetExclusive(true);
  EXPECT_NE(CodeOf([&] { other_.Open(); }), 0);
  EXPECT_FALSE(other_.Active());
  modules_.Close();
  other_.Open();
  EXPECT_TRUE(other_.Active());
  EXPECT_THROW(other_.SetExclusive(false), EDatabaseError);
  EXPECT_THROW(other_.SetTableName("Lines"), EDatabaseError);
  EXPECT_THROW(other_.FieldByName("NoSuchField"), EDatabaseError);
  // Another program's shared open is refused while the table is exclusive here.
  EXPECT_NE(CodeOf([&] { modules_.Open(); }), 0);
  other_.Close();

  TMarlTable missing;
  missing.SetSessionName("Work");
  missing.SetDatabaseName("TempTables");
  EXPECT_THROW(missing.Open(), EDatabaseError);  // "Missing table name."
  missing.SetTableName("NoSuchTable");
  EXPECT_NE(CodeOf([&] { missing.Open(); }), 0);
  EXPECT_FALSE(missing.Exists());
  EXPECT_EQ(missing.Database(), nullptr);
  missing.SetTableName("Modules");
  EXPECT_TRUE(missing.Exists());
}

TEST_F(MarlTableTest, TableNameWithADirectoryPartSetsTheDatabase) {
  struct Case {
    const char* value;
    const char* database;
    const char* table;
  };
  const Case cases[] = {
      {"/data/marl/Users", "/data/marl/", "Users"},
      {"C:\\Data\\Marl\\Users", "C:/Data/Marl/", "Users"},
      {"Plain", "Memory", "Plain"},
  };
  for (const Case& c : cases) {
    TMarlTable table;
    table.SetDatabaseName("Memory");
    table.SetTableName(c.value);
    EXPECT_EQ(table.TableName(), c.table);
    EXPECT_EQ(table.DatabaseName(), "Memory");  // in-memory tables keep their database
    TMarlTable on_disk;
    on_disk.SetTableName(c.value);
    EXPECT_EQ(on_disk.TableName(), c.table);
    if (std::string(c.table) != "Plain") {
      EXPECT_EQ(on_disk.DatabaseName(), c.database);
    }
  }
  // Through a directory path the table opens in a temporary database.
  TMarlTable by_path;
  by_path.SetSessionName("Work");
  by_path.SetTableName(dir_.path() + "/Modules");
  by_path.Open();
  EXPECT_TRUE(by_path.Active());
  by_path.Close();
}

TEST_F(MarlTableTest, IndexNameOrdersTheRows) {
  FillModules();
  modules_.SetIndexName("ByAmount");
  EXPECT_EQ(Walk(modules_, "ModuleName"),
            (std::vector<std::string>{"Diary", "Sales", "Accounts", "Zeta"}));
  EXPECT_NE(CodeOf([&] { modules_.SetIndexName("NoSuchIndex"); }), 0);
  EXPECT_EQ(modules_.IndexName(), "ByAmount");
  modules_.SetIndexName("");
  EXPECT_EQ(Walk(modules_, "ModuleName"),
            (std::vector<std::string>{"Accounts", "Diary", "Sales", "Zeta"}));

  // By field list, in any case; the index fields are known to the dataset.
  modules_.SetIndexFieldNames("amount");
  EXPECT_EQ(modules_.IndexName(), "");
  EXPECT_EQ(modules_.IndexFieldNames(), "amount");
  EXPECT_EQ(Walk(modules_, "ModuleName"),
            (std::vector<std::string>{"Diary", "Sales", "Accounts", "Zeta"}));
  EXPECT_TRUE(modules_.GetIsIndexField(&modules_.FieldByName("Amount")));
  EXPECT_FALSE(modules_.GetIsIndexField(&modules_.FieldByName("ModuleName")));
  EXPECT_THROW(modules_.SetIndexFieldNames("Caption"), EDatabaseError);
  EXPECT_EQ(modules_.IndexFieldNames(), "amount");
  modules_.SetIndexFieldNames("");
  EXPECT_EQ(Walk(modules_, "ModuleName").front(), "Accounts");
  // A field list without an index fails the open.
  modules_.Close();
  modules_.SetIndexFieldNames("Caption");
  EXPECT_THROW(modules_.Open(), EDatabaseError);
  EXPECT_FALSE(modules_.Active());
  modules_.SetIndexFieldNames("ModuleName");
  modules_.Open();
  EXPECT_EQ(Walk(modules_, "ModuleName").front(), "Accounts");
}

// Index field names follow the engine's one name rule: a name beyond ASCII in another case, and
// blanks around the names of a list, still find the index.
TEST_F(MarlTableTest, IndexFieldNamesMatchByTheNameRule) {
  TCreateTableParams params;
  params.Fields = Fields({{"Gr\xC3\xB6\xC3\x9F"
                           "e",
                           6},
                          {"\xC3\x84rger", 1, 10}});
  params.Indexes = {Index("", {1}), Index("ByBoth", {2, 1})};
  CreateTable("Sizes", params);
  other_.SetTableName("Sizes");
  other_.Open();
  for (const auto& [size, text] : {std::pair{2, "b"}, {1, "c"}, {3, "a"}}) {
    other_.Insert();
    other_
        .FieldByName(
            "Gr\xC3\xB6\xC3\x9F"
            "e")
        .SetAsInteger(size);
    other_.FieldByName("\xC3\x84rger").SetAsString(text);
    other_.Post();
  }
  other_.SetIndexFieldNames(
      "\xC3\xA4RGER ; GR\xC3\x96\xC3\x9F"
      "E");
  EXPECT_EQ(other_.IndexName(), "");
  EXPECT_EQ(Walk(other_, "\xC3\x84rger"), (std::vector<std::string>{"a", "b", "c"}));
  other_.SetIndexFieldNames("\xC3\xA4rger");
  EXPECT_EQ(Walk(other_, "\xC3\x84rger"), (std::vector<std::string>{"a", "b", "c"}));
  other_.SetIndexFieldNames(
      "gr\xC3\xB6\xC3\x9F"
      "e");
  EXPECT_EQ(Walk(other_, "\xC3\x84rger"), (std::vector<std::string>{"c", "b", "a"}));
}

TEST_F(MarlTableTest, DetailFollowsItsMasterThroughARange) {
  FillModules();
  TDataSource source;
  source.SetDataSet(&modules_);
  lines_.SetMasterSource(&source);
  lines_.SetMasterFields("ModuleName");
  lines_.Open();
  // New detail rows start with the master's key.
  struct Line {
    const char* module;
    int line_no;
    const char* text;
  };
  const Line lines[] = {{"Accounts", 1, "a1"}, {"Accounts", 2, "a2"}, {"Diary", 1, "d1"},
                        {"Sales", 1, "s1"},    {"Sales", 2, "s2"},    {"Sales", 3, "s3"}};
  for (const Line& line : lines) {
    ASSERT_TRUE(modules_.Locate("ModuleName", Variant(line.module), 0));
    lines_.Insert();
    EXPECT_EQ(lines_.FieldByName("ModuleName").AsString(), line.module);
    lines_.FieldByName("LineNo").SetAsInteger(line.line_no);
    lines_.FieldByName("Text").SetAsString(line.text);
    lines_.Post();
  }
  struct Case {
    const char* module;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"Accounts", {"a1", "a2"}}, {"Diary", {"d1"}}, {"Sales", {"s1", "s2", "s3"}}, {"Zeta", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    ASSERT_TRUE(modules_.Locate("ModuleName", Variant(c.module), 0));
    EXPECT_EQ(Walk(lines_, "Text"), c.texts);
  }
  // Scrolling the master moves the detail with it.
  modules_.First();
  EXPECT_EQ(Walk(lines_, "Text"), (std::vector<std::string>{"a1", "a2"}));
  modules_.Next();
  EXPECT_EQ(Walk(lines_, "Text"), (std::vector<std::string>{"d1"}));
  // The link pairs the master field with the leading field of the detail's index.
  std::vector<TField*> master_fields;
  std::vector<TField*> detail_fields;
  lines_.GetDetailLinkFields(master_fields, detail_fields);
  ASSERT_EQ(master_fields.size(), 1u);
  EXPECT_EQ(master_fields[0], &modules_.FieldByName("ModuleName"));
  ASSERT_EQ(detail_fields.size(), 2u);
  EXPECT_EQ(detail_fields[0], &lines_.FieldByName("ModuleName"));
  // Cancelling the detail's range shows every line until the master moves again.
  lines_.CancelRange();
  EXPECT_EQ(Walk(lines_, "Text").size(), 6u);
  modules_.Prior();
  EXPECT_EQ(Walk(lines_, "Text"), (std::vector<std::string>{"a1", "a2"}));
  // A circular link is refused; closing the master lifts the range.
  TDataSource detail_source;
  detail_source.SetDataSet(&lines_);
  EXPECT_THROW(modules_.SetMasterSource(&detail_source), EDatabaseError);
  modules_.Close();
  EXPECT_EQ(Walk(lines_, "Text").size(), 6u);
  lines_.Close();
}

TEST_F(MarlTableTest, CreateTableFromDefinitionsAndDeleteIt) {
  TMarlTable table;
  table.SetSessionName("Work");
  table.SetDatabaseName("TempTables");
  table.SetTableName("Reminders");
  table.FieldDefs().Add("Note", ftString, 30);
  table.FieldDefs().Add("Due", ftDate, 0, true);
  table.FieldDefs().Add("Id", ftInteger);
  // The primary index listed second is still the primary index.
  table.IndexDefs().Add("ByDue", "Due", 0);
  table.IndexDefs().Add("", "Id", ixPrimary | ixUnique);
  table.CreateTable();
  EXPECT_TRUE(table.Exists());
  EXPECT_EQ(table.GetTableVersion(), "3.00");
  EXPECT_EQ(table.Database(), nullptr);
  EXPECT_NE(CodeOf([&] { table.CreateTable(); }), 0);  // never overwritten

  table.Open();
  struct Row {
    int id;
    const char* note;
    int day;
  };
  for (const Row& row : {Row{3, "c", 1}, Row{1, "a", 3}, Row{2, "b", 2}}) {
    table.Insert();
    table.FieldByName("Id").SetAsInteger(row.id);
    table.FieldByName("Note").SetAsString(row.note);
    table.FieldByName("Due").SetAsDateTime(EncodeDate(2026, 12, row.day));
    table.Post();
  }
  EXPECT_EQ(Walk(table, "Note"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(table.GetTableVersion(), "3.00");
  table.Close();
  table.SetIndexName("ByDue");
  table.Open();
  EXPECT_EQ(Walk(table, "Note"), (std::vector<std::string>{"c", "b", "a"}));
  // A required field left empty is refused.
  table.Insert();
  table.FieldByName("Id").SetAsInteger(9);
  EXPECT_THROW(table.Post(), EDatabaseError);
  table.Cancel();
  EXPECT_THROW(table.DeleteTable(), EDatabaseError);  // open
  table.Close();
  table.DeleteTable();
  EXPECT_FALSE(table.Exists());

  // Without a primary definition the table has no primary key fields; an unknown index field
  // is refused before anything is written.
  TMarlTable loose;
  loose.SetSessionName("Work");
  loose.SetDatabaseName("TempTables");
  loose.SetTableName("Loose");
  loose.FieldDefs().Add("A", ftInteger);
  loose.IndexDefs().Add("ByB", "B", 0);
  EXPECT_THROW(loose.CreateTable(), EDatabaseError);
  EXPECT_FALSE(loose.Exists());
  loose.IndexDefs().Clear();
  loose.CreateTable();
  loose.Open();
  EXPECT_TRUE(loose.EngineCursor()->HasNoPrimaryKey());
  loose.IndexDefs().Update();
  EXPECT_EQ(loose.IndexDefs().Count(), 0);
}

TEST_F(MarlTableTest, CalculatedFieldsDuringBlockReads) {
  FillModules();
  modules_.Close();
  modules_.CreateField(ftString, "ModuleName", 20);
  modules_.CreateField(ftInteger, "Amount");
  modules_.CreateField(ftInteger, "Twice", 0, fkCalculated);
  modules_.OnCalcFields = [](TDataSet& dataset) {
    dataset.FieldByName("Twice").SetAsInteger(dataset.FieldByName("Amount").AsInteger() * 2);
  };
  modules_.Open();
  modules_.SetBlockReadSize(3);
  ASSERT_EQ(modules_.State(), dsBlockRead);
  std::vector<std::string> read;
  while (!modules_.Eof()) {
    read.push_back(modules_.FieldByName("ModuleName").AsString() + "=" +
                   modules_.FieldByName("Twice").AsString());
    modules_.Next();
  }
  modules_.SetBlockReadSize(0);
  EXPECT_EQ(read, (std::vector<std::string>{"Accounts=60", "Diary=20", "Sales=40", "Zeta=80"}));
}

TEST_F(MarlTableTest, CreateTableFromPersistentFieldsKeepsSixteenIndexFields) {
  other_.SetTableName("Wide");
  std::string all;
  std::string first16;
  for (int i = 1; i <= 17; ++i) {
    const std::string name = "F" + std::to_string(i);
    other_.CreateField(ftInteger, name);
    all += (i > 1 ? ";" : "") + name;
    if (i <= 16) first16 += (i > 1 ? ";" : "") + name;
  }
  other_.CreateField(ftInteger, "Sum", 0, fkCalculated);
  other_.IndexDefs().Add("", all, ixPrimary | ixUnique);
  other_.CreateTable();
  EXPECT_EQ(other_.FieldDefs().Count(), 17);  // the calculated field is no table field
  other_.Open();
  EXPECT_EQ(other_.EngineCursor()->GetFieldCount(), 17);
  other_.IndexDefs().Update();
  ASSERT_EQ(other_.IndexDefs().Count(), 1);
  EXPECT_EQ(other_.IndexDefs()[0].Fields, first16);
}

TEST_F(MarlTableTest, IndexDefsAreReadBackFromTheTable) {
  // Closed: read through a shared work cursor, which leaves the database unbound again.
  modules_.IndexDefs().Add("Stale", "Caption", 0);
  modules_.IndexDefs().SetUpdated(false);
  modules_.UpdateIndexDefs();
  EXPECT_EQ(modules_.Database(), nullptr);
  ASSERT_EQ(modules_.IndexDefs().Count(), 2);
  EXPECT_EQ(modules_.IndexDefs()[0].Fields, "ModuleName");
  EXPECT_NE(modules_.IndexDefs()[0].Options & ixPrimary, 0);
  EXPECT_EQ(modules_.IndexDefs()[1].Name, "ByAmount");
  EXPECT_EQ(modules_.IndexDefs()[1].Fields, "Amount");
  EXPECT_EQ(modules_.IndexDefs()[1].Options & ixPrimary, 0);
  // Open: from the table's own cursor, after every open.
  lines_.Open();
  lines_.IndexDefs().Update();
  ASSERT_EQ(lines_.IndexDefs().Count(), 1);
  EXPECT_EQ(lines_.IndexDefs()[0].Fields, "ModuleName;LineNo");
  // An index field list finds its definition.
  EXPECT_EQ(modules_.IndexDefs().FindIndexForFields("amount").Name, "ByAmount");
}

TEST_F(MarlTableTest, KeyRangesOnTheCurrentIndex) {
  FillModules();
  modules_.SetIndexName("ByAmount");
  // Both ends given.
  modules_.SetRange({Variant(15)}, {Variant(35)});
  EXPECT_EQ(Walk(modules_, "ModuleName"), (std::vector<std::string>{"Sales", "Accounts"}));
  EXPECT_EQ(modules_.RecordCount(), 2);
  // Ends edited in the set-key state; an end given no value is open.
  modules_.SetRangeStart();
  EXPECT_EQ(modules_.State(), dsSetKey);
  modules_.FieldByName("Amount").SetAsInteger(25);
  EXPECT_THROW(modules_.FieldByName("Caption").SetAsString("x"), EDatabaseError);
  modules_.SetRangeEnd();  // posts the start
  modules_.ApplyRange();
  EXPECT_EQ(Walk(modules_, "ModuleName"), (std::vector<std::string>{"Accounts", "Zeta"}));
  modules_.EditRangeEnd();
  modules_.FieldByName("Amount").SetAsInteger(35);
  modules_.ApplyRange();
  EXPECT_EQ(Walk(modules_, "ModuleName"), (std::vector<std::string>{"Accounts"}));
  // A cancelled key edit changes nothing.
  modules_.EditRangeStart();
  modules_.FieldByName("Amount").SetAsInteger(0);
  modules_.Cancel();
  EXPECT_EQ(modules_.State(), dsBrowse);
  modules_.ApplyRange();
  EXPECT_EQ(Walk(modules_, "ModuleName"), (std::vector<std::string>{"Accounts"}));
  // New rows outside the range are stored but not shown.
  modules_.Insert();
  modules_.FieldByName("ModuleName").SetAsString("Mail");
  modules_.FieldByName("Amount").SetAsInteger(33);
  modules_.Post();
  EXPECT_EQ(Walk(modules_, "ModuleName"), (std::vector<std::string>{"Accounts", "Mail"}));
  modules_.CancelRange();
  EXPECT_EQ(modules_.RecordCount(), 5);
  // A range over the leading field of a two-field index.
  lines_.Open();
  for (const auto& [module, line_no] : std::vector<std::pair<std::string, int>>{
           {"Accounts", 1}, {"Sales", 2}, {"Sales", 1}, {"Zeta", 1}}) {
    lines_.AppendRecord({Variant(module), Variant(line_no), Variant("t")});
  }
  lines_.SetRangeStart();
  lines_.FieldByName("ModuleName").SetAsString("Sales");
  lines_.SetRangeEnd();
  lines_.FieldByName("ModuleName").SetAsString("Sales");
  lines_.ApplyRange();
  EXPECT_EQ(Walk(lines_, "LineNo"), (std::vector<std::string>{"1", "2"}));
  // A field outside the index cannot be keyed; no index field at that position raises.
  EXPECT_THROW(lines_.SetRange({Variant("Sales"), Variant(1), Variant("t")}, {}), EDatabaseError);
}

TEST_F(MarlTableTest, KeySearchesOnTheCurrentIndex) {
  FillModules();
  AddModule("Beta", "Dia", 20);
  modules_.SetIndexName("ByAmount");
  modules_.SetKey();
  modules_.FieldByName("Amount").SetAsInteger(30);
  EXPECT_TRUE(modules_.GotoKey());
  EXPECT_EQ(modules_.FieldByName("ModuleName").AsString(), "Accounts");
  // A key that is absent keeps the position; the nearest is the next larger key.
  EXPECT_FALSE(modules_.FindKey({Variant(35)}));
  EXPECT_EQ(modules_.FieldByName("ModuleName").AsString(), "Accounts");
  modules_.FindNearest({Variant(35)});
  EXPECT_EQ(modules_.FieldByName("ModuleName").AsString(), "Zeta");
  // EditKey keeps the key set before.
  modules_.EditKey();
  EXPECT_EQ(modules_.FieldByName("Amount").AsInteger(), 35);
  modules_.Cancel();
  // Under a filter only records that pass are found, also among equal keys.
  modules_.SetFilter("Caption = 'Dia'");
  modules_.SetFiltered(true);
  EXPECT_TRUE(modules_.FindKey({Variant(20)}));
  EXPECT_EQ(modules_.FieldByName("ModuleName").AsString(), "Beta");
  EXPECT_FALSE(modules_.FindKey({Variant(30)}));
  modules_.FindNearest({Variant(25)});
  EXPECT_EQ(modules_.FieldByName("ModuleName").AsString(), "Zeta");
  modules_.SetFiltered(false);
  // Within a range only the range's keys are found.
  modules_.SetRange({Variant(15)}, {Variant(25)});
  EXPECT_FALSE(modules_.FindKey({Variant(40)}));
  EXPECT_TRUE(modules_.FindKey({Variant(20)}));
  // A table in natural order has no index fields to key.
  modules_.CancelRange();
  modules_.SetIndexName("");
  EXPECT_TRUE(modules_.FindKey({Variant("Diary")}));
  EXPECT_EQ(modules_.FieldByName("Amount").AsInteger(), 10);
}

TEST_F(MarlTableTest, LocateAndLookupThroughIndexes) {
  FillModules();
  AddModule("Salt", "", 50);
  const std::string order_before = modules_.IndexName();
  struct Case {
    const char* fields;
    Variant values;
    TLocateOptions options;
    const char* found;  // nullptr: not found
  };
  const Case cases[] = {
      // The table's own index.
      {"ModuleName", Variant("Sales"), 0, "Sales"},
      {"ModuleName", Variant("Sa"), loPartialKey, "Sales"},
      {"ModuleName", Variant("Sal"), loPartialKey, "Sales"},
      {"ModuleName", Variant("Salt"), loPartialKey, "Salt"},
      {"ModuleName", Variant("Sb"), loPartialKey, nullptr},
      {"ModuleName", Variant(""), loPartialKey, "Accounts"},
      // A case-insensitive search no case-sensitive index serves scans.
      {"ModuleName", Variant("zeta"), loCaseInsensitive, "Zeta"},
      // A second cursor on the index of Amount.
      {"Amount", Variant(40), 0, "Zeta"},
      {"Amount", Variant(41), 0, nullptr},
      // No index: a scan; a null value finds a null field; a partial text may end in "*".
      {"Caption", Variant(), 0, "Salt"},
      {"Caption", Variant("Di*"), loPartialKey, "Diary"},
      {"Caption", Variant("S*"), loPartialKey, "Sales"},
      {"Caption", Variant("*"), loPartialKey, nullptr},
      {"Caption;Amount", Variant::FromArray({Variant("Dia"), Variant(10)}), 0, "Diary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fields) + " " + (c.values.IsArray() ? "" : c.values.AsString()));
    modules_.First();
    EXPECT_EQ(modules_.Locate(c.fields, c.values, c.options), c.found != nullptr);
    EXPECT_EQ(modules_.FieldByName("ModuleName").AsString(),
              c.found != nullptr ? c.found : "Accounts");
  }
  // Fewer values than key fields.
  EXPECT_THROW(modules_.Locate("Caption;Amount", Variant::FromArray({Variant("Dia")}), 0),
               EDatabaseError);
  EXPECT_THROW(modules_.Locate("ModuleName;Amount", Variant("Dia"), 0), EDatabaseError);
  // The table keeps its own index and order.
  EXPECT_EQ(modules_.IndexName(), order_before);
  EXPECT_EQ(Walk(modules_, "ModuleName"),
            (std::vector<std::string>{"Accounts", "Diary", "Sales", "Salt", "Zeta"}));
  // Lookup reads another record without moving.
  modules_.First();
  EXPECT_EQ(modules_.Lookup("Amount", Variant(20), "ModuleName").AsString(), "Sales");
  EXPECT_EQ(
      modules_.Lookup("ModuleName", Variant("Zeta"), "Caption;Amount").AsArray()[1].AsInteger(),
      40);
  EXPECT_TRUE(modules_.Lookup("Amount", Variant(99), "ModuleName").IsNull());
  EXPECT_EQ(modules_.FieldByName("ModuleName").AsString(), "Accounts");
  // Rows written after the second cursor was made are found through it.
  AddModule("Mail", "M", 60);
  EXPECT_TRUE(modules_.Locate("Amount", Variant(60), 0));
  EXPECT_EQ(modules_.FieldByName("ModuleName").AsString(), "Mail");
  // With a range or a filter in force only their rows are found.
  modules_.SetRange({Variant("A")}, {Variant("Sz")});
  EXPECT_FALSE(modules_.Locate("Amount", Variant(40), 0));
  EXPECT_TRUE(modules_.Locate("Amount", Variant(20), 0));
  modules_.CancelRange();
  modules_.SetFilter("Amount < 40");
  modules_.SetFiltered(true);
  EXPECT_FALSE(modules_.Locate("Amount", Variant(40), 0));
  EXPECT_FALSE(modules_.Locate("ModuleName", Variant("Zeta"), 0));
  EXPECT_TRUE(modules_.Locate("ModuleName", Variant("Diary"), 0));
}

TEST_F(MarlTableTest, UpgradeTableThroughTheComponent) {
  std::vector<std::string> log;
  int progress_calls = 0;
  modules_.OnUpgradeLog = [&](TMarlTable& sender, const std::string& line) {
    EXPECT_EQ(&sender, &modules_);
    log.push_back(line);
  };
  modules_.OnUpgradeProgress = [&](TMarlTable&, const std::string&, int) { ++progress_calls; };
  const std::string version = modules_.GetTableVersion();
  modules_.UpgradeTable();
  EXPECT_EQ(modules_.GetTableVersion(), version);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("already at the highest"), std::string::npos);
  EXPECT_EQ(modules_.Database(), nullptr);
  // Unassigned events hear nothing; an open table refuses; a missing one raises the engine's.
  modules_.OnUpgradeLog = nullptr;
  modules_.UpgradeTable();
  EXPECT_EQ(log.size(), 1u);
  modules_.Open();
  EXPECT_THROW(modules_.UpgradeTable(), EDatabaseError);
  modules_.Close();
  other_.SetTableName("Missing");
  EXPECT_NE(CodeOf([&] { other_.UpgradeTable(); }), 0);
  EXPECT_EQ(other_.Database(), nullptr);
}

TEST_F(MarlTableTest, MemoFieldsReadAndWriteThroughBlobs) {
  TMarlTable notes;
  notes.SetSessionName("Work");
  notes.SetDatabaseName("TempTables");
  notes.SetTableName("Notes");
  notes.FieldDefs().Add("Id", ftInteger);
  notes.FieldDefs().Add("Body", ftMemo);
  notes.IndexDefs().Add("", "Id", ixPrimary | ixUnique);
  notes.CreateTable();
  notes.Open();
  const std::string long_text(5000, 'x');
  struct Case {
    int id;
    std::string body;
  };
  const Case cases[] = {{1, "short note"}, {2, long_text + "end"}, {3, ""}};
  for (const Case& c : cases) {
    notes.Insert();
    notes.FieldByName("Id").SetAsInteger(c.id);
    if (!c.body.empty()) notes.FieldByName("Body").SetAsString(c.body);
    // A value written in this edit reads back before the post.
    EXPECT_EQ(notes.FieldByName("Body").AsString(), c.body);
    notes.Post();
  }
  notes.Close();
  notes.Open();
  for (const Case& c : cases) {
    ASSERT_TRUE(notes.Locate("Id", Variant(c.id), 0));
    EXPECT_EQ(notes.FieldByName("Body").AsString(), c.body) << c.id;
  }
  // Write streams need an edit; a cancelled edit keeps the old value.
  ASSERT_TRUE(notes.Locate("Id", Variant(1), 0));
  TField* body = &notes.FieldByName("Body");
  EXPECT_THROW(notes.CreateBlobStream(body, bmWrite), EDatabaseError);
  notes.Edit();
  body->SetAsString("changed");
  notes.Cancel();
  EXPECT_EQ(body->AsString(), "short note");
  {
    std::unique_ptr<TStream> stream = notes.CreateBlobStream(body, bmRead);
    EXPECT_EQ(stream->Seek(0, soEnd), 10);
    stream->Seek(6, soBeginning);
    char tail[16] = {};
    EXPECT_EQ(stream->Read(tail, sizeof tail), 4);  // past the end: fewer bytes
    EXPECT_EQ(std::string(tail), "note");
  }
  notes.Edit();
  body->SetAsString("edited");
  notes.Post();
  notes.Close();
  notes.Open();
  ASSERT_TRUE(notes.Locate("Id", Variant(1), 0));
  EXPECT_EQ(notes.FieldByName("Body").AsString(), "edited");
}

TEST_F(MarlTableTest, WholeBlobReadOfARecordDeletedUnderItEndsWithAnError) {
  TMarlTable notes;
  for (TMarlTable* table : {&notes, &other_}) {
    table->SetSessionName("Work");
    table->SetDatabaseName("TempTables");
    table->SetTableName("Notes");
  }
  notes.FieldDefs().Add("Id", ftInteger);
  notes.FieldDefs().Add("Body", ftMemo);
  notes.IndexDefs().Add("", "Id", ixPrimary | ixUnique);
  notes.CreateTable();
  notes.Open();
  notes.Insert();
  notes.FieldByName("Id").SetAsInteger(1);
  notes.FieldByName("Body").SetAsString("gone soon");
  notes.Post();
  other_.Open();
  ASSERT_TRUE(other_.Locate("Id", Variant(1), 0));
  other_.Delete();
  // The read neither hangs nor gives the deleted value.
  std::vector<uint8_t> buffer;
  bool raised = false;
  int64_t read = 0;
  try {
    read = notes.GetBlobFieldData(notes.FieldByName("Body").FieldNo(), buffer);
  } catch (const EMarlEngineError&) {
    raised = true;
  }
  EXPECT_TRUE(raised || read == 0) << read;
}

TEST_F(MarlTableTest, FindRecordUsesTheFilterTextOnAnUnfilteredTable) {
  FillModules();
  modules_.SetFilter("Caption = 'Dia'");
  struct Step {
    bool (TDataSet::*find)();
    bool found;
    const char* current;
  };
  const Step steps[] = {
      {&TDataSet::FindFirst, true, "Diary"}, {&TDataSet::FindNext, true, "Zeta"},
      {&TDataSet::FindNext, false, "Zeta"},  {&TDataSet::FindPrior, true, "Diary"},
      {&TDataSet::FindLast, true, "Zeta"},
  };
  for (const Step& step : steps) {
    EXPECT_EQ((modules_.*step.find)(), step.found);
    EXPECT_EQ(modules_.Found(), step.found);
    EXPECT_EQ(modules_.FieldByName("ModuleName").AsString(), step.current);
  }
  // The table stays unfiltered.
  EXPECT_FALSE(modules_.Filtered());
  EXPECT_EQ(Walk(modules_, "ModuleName").size(), 4u);
}

TEST_F(MarlTableTest, RestructureKeepsValuesByFieldNumber) {
  FillModules();
  modules_.Close();
  TRestructureFieldDefs& fields = modules_.RestructureFieldDefs();
  fields.Add(
      {.Name = "ModuleName", .DataType = ftString, .Size = 20, .Required = true, .FieldNo = 1});
  fields.Add({.Name = "Title",
              .DataType = ftString,
              .Size = 15,
              .Description = "The caption",
              .FieldNo = 2});
  fields.Add({.Name = "Amount", .DataType = ftInteger, .FieldNo = 3});
  fields.Add(
      {.Name = "Notes", .DataType = ftString, .Size = 40, .DefaultValue = "none", .FieldNo = 4});
  TRestructureIndexDefs& indexes = modules_.RestructureIndexDefs();
  indexes.Add("ByAmount", "Amount", 0, 0);
  indexes.Add("", "ModuleName", ixPrimary | ixUnique, 0);
  // The definition lists refuse what the engine could not take.
  EXPECT_THROW(fields.Add({.Name = "", .DataType = ftInteger, .FieldNo = 5}), EDatabaseError);
  EXPECT_THROW(fields.Add({.Name = "title", .DataType = ftInteger, .FieldNo = 5}), EDatabaseError);
  for (int size : {0, 251}) {
    EXPECT_THROW(
        fields.Add(
            {.Name = "S", .DataType = ftString, .Size = static_cast<uint16_t>(size), .FieldNo = 5}),
        EDatabaseError);
  }
  EXPECT_THROW(fields.Add({.Name = "I", .DataType = ftInteger, .Size = 4, .FieldNo = 5}),
               EDatabaseError);
  EXPECT_THROW(indexes.Add("byamount", "Amount", 0, 0), EDatabaseError);
  EXPECT_THROW(indexes.Add("", "Amount", 0, 0), EDatabaseError);

  int progress_calls = 0;
  modules_.OnRestructureProgress = [&](TMarlTable&, int) { ++progress_calls; };
  modules_.RestructureTable(KeptLayoutOptions());
  modules_.Open();
  EXPECT_EQ(Walk(modules_, "Title"), (std::vector<std::string>{"Acc", "Dia", "Sal", "Dia"}));
  EXPECT_EQ(modules_.FieldByName("Amount").AsInteger(), 40);
  EXPECT_EQ(modules_.FieldByName("Notes").AsString(), "none");  // new fields take their default
  modules_.SetIndexName("ByAmount");
  EXPECT_EQ(Walk(modules_, "ModuleName").front(), "Diary");
  modules_.Close();

  // Dropping a field asks; an answer not to go on leaves the table as it was.
  fields.Clear();
  fields.Add(
      {.Name = "ModuleName", .DataType = ftString, .Size = 20, .Required = true, .FieldNo = 1});
  indexes.Clear();
  indexes.Add("", "ModuleName", ixPrimary | ixUnique, 0);
  std::vector<int> causes;
  modules_.OnDataLost = [&](TMarlTable&, int cause, const std::string&, bool& go_on,
                            bool& stop_asking) {
    causes.push_back(cause);
    go_on = false;
    stop_asking = true;
  };
  modules_.RestructureTable(KeptLayoutOptions());
  ASSERT_FALSE(causes.empty());
  EXPECT_EQ(causes.front(), 3);  // a dropped field
  modules_.SetIndexName("");
  modules_.Open();
  EXPECT_NE(modules_.FindField("Title"), nullptr);
  EXPECT_EQ(modules_.RecordCount(), 4);
}

}  // namespace
}  // namespace dorvik::marl
