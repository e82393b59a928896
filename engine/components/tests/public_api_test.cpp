// The engine's public face as programs use it: a compiled filter over columns that are not an
// engine table, the table-name confinement of a database, and the table tools over a folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/include/marl/compiled_filter.h"
#include "engine/include/marl/database.h"
#include "engine/include/marl/errors.h"
#include "engine/include/marl/query.h"
#include "engine/include/marl/session.h"
#include "engine/include/marl/table_tools.h"
#include "engine/storage/tests/test_dir.h"
#include "engine/testing/engine_test_support.h"

namespace dorvik::marl {
namespace {

using testing::CodeOf;
using testing::TestDir;

// Exercises the engine through its public headers. The filter tests compile a text against a list
// of column definitions and then judge rows held in memory, handing over values through a callback
// that takes a column index; the order of the definitions here therefore has to match the order in
// which the callbacks answer. The database tests set up a named database over a temporary folder
// and run SQL through a query that finds it by that name. The table tools then work on the same
// folder by path, after the query and the database have been closed.
std::vector<TFieldDef> Columns() {
  std::vector<TFieldDef> columns(4);
  columns[0].Name = "Name";
  columns[0].DataType = ftString;
  columns[0].Size = 20;
  columns[1].Name = "Amount";
  columns[1].DataType = ftInteger;
  columns[2].Name = "Active";
  columns[2].DataType = ftBoolean;
  columns[3].Name = "Notes";
  columns[3].DataType = ftMemo;
  return columns;
}

// One record as the filter sees it, with a default-constructed Variant standing for NULL. Name,
// amount, active and notes answer to column indexes 0, 1, 2 and 3.
struct Row {
  Variant name, amount, active, notes;
};

class CompiledFilterTest : public ::testing::Test {
 protected:
  // Which of the rows pass, by name; counts the reads of each column.
  std::vector<std::string> Passing(const TCompiledFilter& filter) {
    std::vector<std::string> names;
    for (const Row& row : rows_) {
      const bool passes = filter.Accepts([&](int column) {
        // The map creates an entry at the first read, so a column the filter does not ask for has
        // no key at all. The tests compare whole maps and rely on this.
        ++reads_[column];
        switch (column) {
          case 0:
            return row.name;
          case 1:
            return row.amount;
          case 2:
            return row.active;
          default:
            return row.notes;
        }
      });
      if (passes) names.push_back(row.name.AsString());
    }
    return names;
  }

  // Small differences between the rows carry the cases: "Smith" and "smithers" share a prefix
  // except for case, the second row has NULL notes and the third a NULL amount.
  std::vector<Row> rows_ = {
      {Variant("Smith"), Variant(10), Variant(true), Variant("first")},
      {Variant("smithers"), Variant(3), Variant(false), Variant()},
      {Variant("Jones"), Variant(), Variant(true), Variant("second")},
  };
  // Counts add up over repeated calls of Passing within one test; the next test gets a new fixture
  // and so an empty map.
  std::map<int, int> reads_;
};

TEST_F(CompiledFilterTest, ABlankTextLetsEveryRecordPass) {
  TCompiledFilter filter("  ", Columns(), {});
  // Two spaces count as no filter: Empty() tells a caller so, and the records pass without a
  // single column being read.
  EXPECT_TRUE(filter.Empty());
  EXPECT_EQ(Passing(filter), (std::vector<std::string>{"Smith", "smithers", "Jones"}));
  EXPECT_TRUE(reads_.empty());
}

TEST_F(CompiledFilterTest, RecordsPassByTheEngineRules) {
  struct Case {
    const char* text;
    bool case_insensitive;
    bool no_partial;
    std::vector<std::string> passing;
  };
  // A trailing asterisk matches a prefix: 'Smi*' finds "Smith" but not "smithers" until
  // case_insensitive is set, and with no_partial it finds neither. Column names match whatever
  // their case, as NAME and amount show.
  const Case cases[] = {
      {"Amount > 5", false, false, {"Smith"}},
      {"Amount < 100", false, false, {"Smith", "smithers"}},  // NULL does not pass
      {"Active", false, false, {"Smith", "Jones"}},
      {"Name = 'Smi*'", false, false, {"Smith"}},
      {"Name = 'smi*'", true, false, {"Smith", "smithers"}},
      {"Name = 'Smi*'", false, true, {}},
      {"NAME = 'Jones' OR amount = 3", false, false, {"smithers", "Jones"}},
      {"Notes = 'second'", false, false, {"Jones"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TCompiledFilterOptions options;
    options.TableName = "cdsRows";
    options.CaseInsensitive = c.case_insensitive;
    options.NoPartialCompare = c.no_partial;
    TCompiledFilter filter(c.text, Columns(), options);
    EXPECT_FALSE(filter.Empty());
    EXPECT_EQ(Passing(filter), c.passing);
  }
}

TEST_F(CompiledFilterTest, OnlyTheColumnsTheTextUsesAreRead) {
  TCompiledFilter filter("Amount > 5", Columns(), {});
  Passing(filter);
  // Column 1 is read once for each of the three rows, the one with the NULL amount included, and
  // no other column has an entry.
  EXPECT_EQ(reads_, (std::map<int, int>{{1, 3}}));
}

// One compiled filter judging many records in turn, as a dataset's scan does: names of every
// length (and NULL), NULL amounts, memos short and long; a record whose value cannot be read
// fails alone.
TEST_F(CompiledFilterTest, OneFilterJudgesManyRecordsInTurn) {
  TCompiledFilterOptions options;
  options.CaseInsensitive = true;
  TCompiledFilter filter(
      "(Name = 'smi*' OR UPPER(Notes) = 'SECOND') AND Amount >= 3 AND Active <> FALSE", Columns(),
      options);
  const std::vector<Variant> names = {Variant("Smith"), Variant(""),
                                      Variant(),        Variant("smithereens and more"),
                                      Variant("SMI"),   Variant("Jones")};
  const std::vector<Variant> notes = {Variant("second"), Variant(std::string(700, 's')), Variant(),
                                      Variant("Second"), Variant("")};
  // Sixty rounds are a common multiple of the six names, the five notes and the cycles of four and
  // five that make amount and active NULL, so each name meets each note twice.
  for (int r = 0; r < 60; ++r) {
    SCOPED_TRACE(r);
    const Row row = {names[r % names.size()], r % 4 == 0 ? Variant() : Variant(r % 9),
                     r % 5 == 0 ? Variant() : Variant(r % 3 != 0), notes[r % notes.size()]};
    const std::string name = row.name.IsNull() ? "" : row.name.AsString();
    const std::string note = row.notes.IsNull() ? "" : row.notes.AsString();
    const bool starts = !row.name.IsNull() && name.size() >= 3 &&
                        (name[0] == 's' || name[0] == 'S') && (name[1] == 'm' || name[1] == 'M') &&
                        (name[2] == 'i' || name[2] == 'I');
    // The expected answer is worked out in plain C++, apart from the engine. For r = 5 the name
    // "Jones" fails the prefix, but the note is "second", the amount is 5 and active is NULL, so
    // the record passes.
    const bool expected = (starts || note == "second" || note == "Second") &&
                          !row.amount.IsNull() && row.amount.AsInteger() >= 3 &&
                          (row.active.IsNull() || row.active.AsBoolean());  // NULL <> FALSE
    int reads = 0;
    int fail_at = 0;  // the read that raises, 0 for none
    auto value = [&](int column) {
      // The count goes up before the comparison, so it is at least 1 here and a fail_at of 0
      // cannot match.
      if (++reads == fail_at) throw std::runtime_error("row gone");
      return column == 0   ? row.name
             : column == 1 ? row.amount
             : column == 2 ? row.active
                           : row.notes;
    };
    // The first call counts how many reads this record takes, and fail_at then picks one of them,
    // from 1 to reads. This needs a filter that reads at least one column, or the remainder would
    // divide by zero, and one that reads alike on both calls.
    if (r % 7 == 3) {
      filter.Accepts(value);
      fail_at = 1 + r % reads;
      reads = 0;
      EXPECT_THROW(filter.Accepts(value), std::runtime_error);
      fail_at = 0;
    }
    // In the rounds that raised, this call judges the same record again with the same filter
    // object, so anything left over from the interrupted call would show up as a wrong answer.
    EXPECT_EQ(filter.Accepts(value), expected);
  }
}

// Comparisons of a column with a constant, ANDed, are tested on the values themselves: every
// filter of the table lets through what the evaluator lets through, which the same text ORed
// with a comparison that never holds shows (an OR goes to the evaluator whole). Values of every
// kind the tests take, NULLs, texts longer than their column, texts with non-ASCII letters and
// values of another kind than their column's.
TEST(CompiledFilterValueTests, AgreeWithTheEvaluator) {
  std::vector<TFieldDef> columns(8);
  const std::pair<const char*, TFieldType> kinds[] = {
      {"Name", ftString}, {"Qty", ftSmallint}, {"Number", ftInteger}, {"Big", ftLargeint},
      {"Price", ftFloat}, {"Day", ftDate},     {"At", ftTime},        {"Code", ftWord}};
  for (std::size_t i = 0; i < columns.size(); ++i) {
    columns[i].Name = kinds[i].first;
    columns[i].DataType = kinds[i].second;
  }
  // The name column holds 10 characters, fewer than the 19 of "Annabel Lee is long" in the rows
  // below.
  columns[0].Size = 10;
  const TDateTime march = 46082;  // 2026-03-01
  // Values stand in the order of kinds. The third row is NULL except for Number, and the last one
  // holds the integer 42 in the string column. Times are fractions of a day, so 0.25 is 06:00 and
  // 0.5 is noon.
  const std::vector<std::vector<Variant>> rows = {
      {Variant("Ann"), Variant(3), Variant(3), Variant(std::int64_t{10000000000}), Variant(2.25),
       Variant::FromDateTime(march), Variant::FromDateTime(0.25), Variant(7)},
      {Variant("Bob"), Variant(-1), Variant(), Variant(std::int64_t{-5}), Variant(2.5),
       Variant::FromDateTime(march - 1), Variant::FromDateTime(0.75), Variant(65535)},
      {Variant(), Variant(), Variant(0), Variant(), Variant(), Variant(), Variant(), Variant()},
      {Variant("b"), Variant(2), Variant(3), Variant(std::int64_t{0}), Variant(-0.5),
       Variant::FromDateTime(march + 40), Variant::FromDateTime(0.5), Variant(0)},
      {Variant(""), Variant(0), Variant(-7), Variant(std::int64_t{1}), Variant(1e10),
       Variant::FromDateTime(march), Variant::FromDateTime(0), Variant(1)},
      {Variant("\xC3\x84rger"), Variant(9), Variant(3), Variant(std::int64_t{2}), Variant(2.5),
       Variant::FromDateTime(march + 1), Variant::FromDateTime(0.5), Variant(7)},
      {Variant("Annabel Lee is long"), Variant(3), Variant(3), Variant(std::int64_t{3}),
       Variant(0.0), Variant::FromDateTime(march), Variant::FromDateTime(0.25), Variant(7)},
      {Variant(42), Variant(3), Variant(3), Variant(std::int64_t{3}), Variant(0.0),
       Variant::FromDateTime(march), Variant::FromDateTime(0.25), Variant(7)},
  };
  // Most texts are plain comparisons joined by AND, one with the constant on the left. The last
  // three add a function call, a prefix pattern and an OR in parentheses, which mix plain
  // comparisons with other terms.
  const char* filters[] = {
      "Name = 'Ann'",
      "Name <> 'Ann'",
      "Name < 'B'",
      "Name >= 'b'",
      "'Bob' > Name",
      "Name = 'Annabel Lee is long'",
      "Name = '42'",
      "Name = ''",
      "Qty > 2",
      "Qty <= -1",
      "Number = 3 AND Name <> 'Bob'",
      "Big >= 10000000000",
      "Big < 1",
      "Price < 2.5",
      "Price = 2.5 AND Qty > 0",
      "Day >= '2026-03-01'",
      "Day = '2026-03-01' AND At < '12:00:00'",
      "Code = 7 AND Number <> 0",
      "Code > 100",
      "Name = 'Ann' AND UPPER(Name) = 'ANN'",
      "Name = 'An*' AND Qty > 0",
      "Qty > 0 AND (Number = 3 OR Big = 0)",
  };
  auto passing = [&](const std::string& text) {
    TCompiledFilter filter(text, columns, {});
    std::vector<int> passed;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      // The callback hands out references into rows, which outlive the call. Its return type is
      // spelled out because a deduced one would drop the reference and return a copy.
      if (filter.AcceptsHeld([&](int column) -> const Variant& {
            return rows[r][static_cast<std::size_t>(column)];
          })) {
        passed.push_back(static_cast<int>(r));
      }
    }
    return passed;
  };
  std::size_t passes = 0;
  for (const char* text : filters) {
    SCOPED_TRACE(text);
    const std::vector<int> tested = passing(text);
    // The parentheses keep the text together as one side of the OR. No name can both equal and
    // differ from 'q', so the other side adds no row and the two lists of row numbers must be the
    // same.
    EXPECT_EQ(tested, passing(std::string("(") + text + ") OR (Name = 'q' AND Name <> 'q')"));
    passes += tested.size();
  }
  // Two empty lists would agree as well, so the total shows that the filters really let rows
  // through.
  EXPECT_GT(passes, 20u);
}

TEST_F(CompiledFilterTest, BadTextIsRefusedAsAnInvalidFilter) {
  // An unknown column, a missing operand and an unclosed string are each refused by the
  // constructor, before there is a record to judge.
  for (const char* text : {"Missing = 1", "Amount >", "Name = 'open"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(CodeOf([&] { TCompiledFilter filter(text, Columns(), {}); }), MARL_INVALIDFILTER);
  }
}

class PublicDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The database gets a subfolder, which leaves the parent as a place outside it but still
    // within the temporary folder.
    std::filesystem::create_directories(dir_ / "Data");
    database_ = std::make_unique<TMarlDatabase>();
    database_->SetDatabaseName("PublicDb");
    database_->SetDirectory(dir_ / "Data");
    query_ = std::make_unique<TMarlQuery>();
    query_->SetDatabaseName("PublicDb");
  }
  // The query goes before the database it refers to by name, and the component shutdown runs after
  // both are gone.
  void TearDown() override {
    query_.reset();
    database_.reset();
    DoneMarlComponents();
  }
  void Exec(const std::string& sql) {
    // The one query object is reused, so a result left open by the statement before is closed
    // before the SQL changes.
    query_->Close();
    query_->SetSQL(sql);
    query_->ExecSQL();
  }

  // Declared first and so destroyed last, after the query and database members.
  TestDir dir_;
  std::unique_ptr<TMarlDatabase> database_;
  std::unique_ptr<TMarlQuery> query_;
};

TEST_F(PublicDatabaseTest, ConfinedDatabasesRefuseNamesThatLeaveTheirFolder) {
  {
    TMarlQuery outside;
    // Here the database name is a folder path, which puts the table one level above Data. The
    // block ends the query's life before the confined database is tried.
    outside.SetDatabaseName(dir_.path());
    outside.SetSQL("CREATE TABLE Outside (Id INTEGER, PRIMARY KEY (Id))");
    outside.ExecSQL();
  }
  Exec("CREATE TABLE Orders (Id INTEGER, PRIMARY KEY (Id))");
  const std::string outside = "\"" + (dir_ / "Outside") + "\"";
  Exec("SELECT * FROM " + outside);
  EXPECT_TRUE(query_->Active());

  // Runs a statement and returns its engine error code, or 0 if it went through. The message is
  // checked too, since a parse error code alone would not show that the confinement was the cause.
  const auto refusal = [&](const std::string& sql) {
    try {
      Exec(sql);
    } catch (const EMarlEngineError& error) {
      EXPECT_NE(std::string(error.what()).find("outside the database directory"), std::string::npos)
          << error.what();
      return error.ErrorCode;
    }
    return uint16_t{0};
  };
  database_->SetRestrictTableNames(true);  // switched on while open
  EXPECT_TRUE(database_->RestrictTableNames());
  EXPECT_EQ(refusal("SELECT * FROM " + outside), MARL_SQLPARSE);
  EXPECT_EQ(refusal("CREATE TABLE \"" + (dir_ / "Other") + "\" (Id INTEGER, PRIMARY KEY (Id))"),
            MARL_SQLPARSE);
  // The refusal has to come before the table is created, so no data file may be left behind.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Other.DAT"));
  Exec("INSERT INTO Orders VALUES (1)");
  EXPECT_EQ(query_->RowsAffected(), 1);

  // Kept across a close and the next open.
  query_->Close();
  database_->Close();
  // The statement has to open the database again, and the restriction still holds then.
  EXPECT_EQ(refusal("DELETE FROM " + outside), MARL_SQLPARSE);
  database_->SetRestrictTableNames(false);
  Exec("DELETE FROM " + outside);
  // With the restriction lifted the same statement runs; it affects no rows because none were
  // inserted into the outside table.
  EXPECT_EQ(query_->RowsAffected(), 0);
}

TEST_F(PublicDatabaseTest, TableToolsVerifyRepairAndUpgradeAClosedTable) {
  Exec("CREATE TABLE Orders (Id INTEGER, Name CHAR(20), PRIMARY KEY (Id))");
  Exec("INSERT INTO Orders VALUES (1, 'Ann')");
  Exec("INSERT INTO Orders VALUES (2, 'Bob')");
  query_->Close();
  database_->Close();

  std::vector<std::string> log;
  const auto collect = [&log](const std::string& line) { log.push_back(line); };
  EXPECT_TRUE(VerifyRepairTable(dir_ / "Data", "Orders", {}, collect));
  EXPECT_GE(log.size(), 2u);
  log.clear();
  TVerifyOptions repair;
  repair.Repair = true;
  repair.ForceIndexRebuild = true;
  // The lower-case name finds the table created as Orders, and the run repairs and rebuilds the
  // indexes even though the check before it passed.
  EXPECT_TRUE(VerifyRepairTable(dir_ / "Data", "orders", repair, collect));
  EXPECT_FALSE(log.empty());
  UpgradeTable(dir_ / "Data", "Orders", collect);

  EXPECT_NE(CodeOf([&] { VerifyRepairTable(dir_ / "Data", "Missing", {}, collect); }), 0);

  // Refused while the table is open elsewhere.
  Exec("SELECT * FROM Orders");
  ASSERT_TRUE(query_->Active());
  EXPECT_NE(CodeOf([&] { VerifyRepairTable(dir_ / "Data", "Orders", {}, collect); }), 0);
  query_->Close();
  database_->Close();

  // This opens the database again after the repair and the upgrade, and shows that both rows came
  // through with their values.
  Exec("SELECT Id, Name FROM Orders ORDER BY Id");
  std::vector<std::string> names;
  for (query_->First(); !query_->Eof(); query_->Next()) {
    names.push_back(query_->FieldByName("Name").AsString());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Ann", "Bob"}));
}

}  // namespace
}  // namespace dorvik::marl
