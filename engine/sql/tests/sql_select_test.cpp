// SELECT over a small directory of in-memory tables: each case is an SQL text with the result's
// column names and rows (or the exact SQL error), in the manner of SQL logic tests.
#include "engine/sql/sql_select.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <thread>

#include "engine/base/collation.h"
#include "engine/base/errors.h"
#include "engine/expr/expr_eval.h"
#include "engine/expr/expr_tree.h"
#include "engine/sql/sql_prepared.h"
#include "engine/sql/sql_table_cursor.h"
#include "engine/sql/tests/sql_script.h"
#include "engine/storage/cursors/filter_object.h"
#include "engine/storage/files/lock_retry.h"
#include "engine/storage/files/os_file.h"
#include "engine/storage/tables/database_directory.h"
#include "engine/storage/tables/engine_session.h"
#include "engine/storage/tests/lock_probe.h"
#include "engine/storage/tests/test_dir.h"

namespace dorvik::marl {
namespace {

struct FieldSpec {
  std::string name;
  uint8_t type;
  int32_t size;  // strings: characters
};

// A value as written in the fixture: empty optional text = NULL.
using Cell = std::optional<std::string>;

struct TableSpec {
  std::vector<FieldSpec> fields;
  std::vector<std::vector<Cell>> rows;
};

int32_t BinarySize(const FieldSpec& field) {
  switch (field.type) {
    case kExpTypeString:
      return field.size + 1;
    case kExpTypeSmallInt:
      return 2;
    case kExpTypeInteger:
      return 4;
    case kExpTypeFloat:
      return 8;
    default:
      return 0;
  }
}

// A table held in memory. Records lay out each field as a null flag byte and its binary form.
// Filters are evaluated with the expression evaluator on the candidate record.
class MemoryCursor : public TSqlTableCursor, public TExpressionHost {
 public:
  explicit MemoryCursor(const TableSpec& spec) : spec_(spec) {
    for (const FieldSpec& field : spec_.fields) {
      offsets_.push_back(record_size_);
      record_size_ += 1 + BinarySize(field);
    }
    for (const auto& cells : spec_.rows) {
      std::vector<uint8_t> record(static_cast<size_t>(record_size_), 0);
      for (size_t i = 0; i < cells.size(); ++i) {
        if (!cells[i]) continue;
        uint8_t* at = record.data() + offsets_[i];
        at[0] = 1;
        const std::string& text = *cells[i];
        switch (spec_.fields[i].type) {
          case kExpTypeString:
            std::memcpy(at + 1, text.data(), text.size());
            break;
          case kExpTypeSmallInt: {
            auto v = static_cast<int16_t>(std::stoi(text));
            std::memcpy(at + 1, &v, 2);
            break;
          }
          case kExpTypeInteger: {
            int32_t v = std::stoi(text);
            std::memcpy(at + 1, &v, 4);
            break;
          }
          case kExpTypeFloat: {
            double v = std::stod(text);
            std::memcpy(at + 1, &v, 8);
            break;
          }
        }
      }
      records_.push_back(std::move(record));
    }
  }

  int32_t RecordSize() const override { return record_size_; }
  void SetToBegin() override { position_ = 0; }
  int GetNextRecord(uint8_t* buffer) override {
    ++reads;
    if (holds_held > 0) ++reads_under_hold;
    if (reads == fail_at_read) {
      RaiseEngineError(MARL_FILECORRUPT, "", "", "", "", "", "", "Failed read");
    }
    while (position_ < records_.size()) {
      const std::vector<uint8_t>& record = records_[position_++];
      if (Passes(record.data())) {
        std::memcpy(buffer, record.data(), record.size());
        return 0;
      }
    }
    std::memset(buffer, 0, static_cast<size_t>(record_size_));
    return MARL_EOF;
  }
  uint16_t FieldNumberOf(std::string_view name) const override {
    for (size_t i = 0; i < spec_.fields.size(); ++i) {
      if (strcasecmp(spec_.fields[i].name.c_str(), std::string(name).c_str()) == 0) {
        return static_cast<uint16_t>(i + 1);
      }
    }
    return 0;
  }
  bool FirstFieldInfo(uint16_t& number, std::string& name) const override {
    number = 1;
    name = spec_.fields[0].name;
    return true;
  }
  int32_t AddFilter(TExpToken* tree) override {
    filters_[++last_handle_] = {ExpTreeHolder(tree), false};
    return last_handle_;
  }
  void ActivateFilter(int32_t handle) override { filters_.at(handle).second = true; }
  void SetFilterExpression(int32_t handle, TExpToken* tree) override {
    filters_.at(handle).first = ExpTreeHolder(tree);
  }
  void DropFilter(int32_t handle) override { filters_.erase(handle); }

  uint16_t FieldCount() const override { return static_cast<uint16_t>(spec_.fields.size()); }
  TSqlFieldInfo FieldInfo(uint16_t number) const override {
    const FieldSpec& field = spec_.fields[number - 1];
    TSqlFieldInfo info;
    info.Name = field.name;
    info.DataType = field.type;
    info.Size = BinarySize(field);
    return info;
  }
  void ReadField(const uint8_t* record, uint16_t number, TExpToken& token) const override {
    const FieldSpec& field = spec_.fields[number - 1];
    const uint8_t* at = record + offsets_[number - 1];
    token.SetDataType(field.type);
    token.SetSubType(0);
    token.SetDecimals(0);
    token.SetNull(at[0] == 0);
    int32_t size = BinarySize(field);
    token.SetDataSize(size);
    std::fill(token.Data().begin(), token.Data().end(), 0);
    std::memcpy(token.Data().data(), at + 1, static_cast<size_t>(size));
    if (field.type == kExpTypeString) {
      token.SetDataSize(static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(at + 1),
                                                     static_cast<size_t>(size))) +
                        1);
    }
  }
  int32_t RecordCount() override {
    int32_t count = 0;
    for (const auto& record : records_) count += Passes(record.data()) ? 1 : 0;
    return count;
  }

  bool GetColumnValue(const uint8_t* record, TExpToken& token) override {
    ReadField(record, token.FieldNo(), token);
    return true;
  }

  void BeginReadLock() override {
    ++locks_taken;
    ++locks_held;
  }
  void EndReadLock() override { --locks_held; }
  bool HoldReadLock() override {
    ++holds_taken;
    ++holds_held;
    return true;
  }
  void ReleaseHeldReadLock() noexcept override { --holds_held; }
  void Refresh() override {
    if (holds_held > 0) ++refreshes_under_hold;
  }

  static inline int locks_taken = 0;
  static inline int locks_held = 0;
  // Short-run holds (HoldReadLock): taken, held now, and the reads and refreshes made while
  // any was held; the read numbered fail_at_read (from 1) raises.
  static inline int holds_taken = 0;
  static inline int holds_held = 0;
  static inline int reads = 0;
  static inline int reads_under_hold = 0;
  static inline int refreshes_under_hold = 0;
  static inline int fail_at_read = 0;

 private:
  bool Passes(const uint8_t* record) {
    for (auto& [handle, filter] : filters_) {
      if (!filter.second) continue;
      TExpToken* value = EvaluateExpression(*filter.first.get(), record, this, 0, 0);
      bool pass = !value->IsNull() && (value->Data()[0] | value->Data()[1]);
      ReleaseExpToken(value);
      if (!pass) return false;
    }
    return true;
  }

  const TableSpec& spec_;
  std::vector<int32_t> offsets_;
  int32_t record_size_ = 0;
  std::vector<std::vector<uint8_t>> records_;
  size_t position_ = 0;
  std::map<int32_t, std::pair<ExpTreeHolder, bool>> filters_;
  int32_t last_handle_ = 0;
};

const std::map<std::string, TableSpec>& Directory() {
  static const std::map<std::string, TableSpec> tables = {
      {"customers",
       {{{"Id", kExpTypeInteger, 0},
         {"Name", kExpTypeString, 20},
         {"City", kExpTypeString, 20},
         {"Region", kExpTypeSmallInt, 0}},
        {{"1", "Smith", "London", "1"},
         {"2", "Jones", "Paris", "2"},
         {"3", "Brown", "London", "1"},
         {"4", "Adams", std::nullopt, "3"}}}},
      {"orders",
       {{{"OrderNo", kExpTypeInteger, 0},
         {"Cust", kExpTypeInteger, 0},
         {"Amount", kExpTypeFloat, 0},
         {"Qty", kExpTypeSmallInt, 0}},
        {{"10", "1", "100.5", "2"},
         {"11", "1", "50", "1"},
         {"12", "2", "75", "3"},
         {"13", "3", std::nullopt, "1"},
         {"14", "9", "20", "5"}}}},
      {"regions",
       {{{"Region", kExpTypeSmallInt, 0}, {"RName", kExpTypeString, 10}},
        {{"1", "North"}, {"2", "South"}}}},
      {"empty", {{{"X", kExpTypeInteger, 0}, {"Y", kExpTypeFloat, 0}}, {}}},
      // Small tables for enumerated equality joins on X: counts 3, 2, 4, 1, each X shared.
      {"ja",
       {{{"Id", kExpTypeInteger, 0}, {"X", kExpTypeSmallInt, 0}},
        {{"1", "1"}, {"2", "2"}, {"3", "2"}}}},
      {"jb", {{{"Id", kExpTypeInteger, 0}, {"X", kExpTypeSmallInt, 0}}, {{"1", "2"}, {"2", "3"}}}},
      {"jc",
       {{{"Id", kExpTypeInteger, 0}, {"X", kExpTypeSmallInt, 0}},
        {{"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "2"}}}},
      {"jd", {{{"Id", kExpTypeInteger, 0}, {"X", kExpTypeSmallInt, 0}}, {{"1", "2"}}}},
  };
  return tables;
}

// Statements read the in-memory tables, or the engine tables of this directory while it is set.
TDataDirectory* directory_ = nullptr;

class Statement : public TQueryOwner {
 public:
  Statement() : parser_(this) {}
  TDataQuery& Parse(const std::string& text) {
    parser_.SetErrorContext(MARL_SQLPARSE, "", "", "SQL statement");
    parser_.SetText(text);
    parser_.NextToken();
    TDataQuery* master = NewQuery();
    master->Parse(false, false, nullptr);
    return *master;
  }
  TExpressionParser& Parser() override { return parser_; }
  TDataQuery* NewQuery() override {
    queries_.push_back(std::make_unique<TDataQuery>(this));
    return queries_.back().get();
  }
  std::string DatabaseDirectory() const override { return "/fixture"; }
  bool ConfineToDatabaseDirectory() const override { return true; }
  std::unique_ptr<TSqlCursor> OpenSourceCursor(const TSourceTable& table, bool for_write) override {
    if (directory_ != nullptr) {
      // The fixture directory: engine tables read in natural order.
      auto cursor = std::make_unique<TDataCursor>(directory_);
      cursor->SetTableName(table.TableName);
      cursor->SetReadOnly(!for_write);
      cursor->SetNaturalOrder(true);
      cursor->Open();
      return std::make_unique<TSqlDataCursor>(std::move(cursor));
    }
    std::string name = table.TableName;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto found = Directory().find(name);
    if (found == Directory().end()) {
      RaiseEngineError(MARL_SQLPARSE, "", "", "", table.TableName, "", "",
                       "Table '" + table.TableName + "' does not exist");
    }
    return std::make_unique<MemoryCursor>(found->second);
  }
  void AddParameter(TExpToken*) override {}
  TDataQuery* ParseSubSelect(TExpressionParser& parser) override {
    return ParseSubSelectQuery(*this, parser);
  }

 private:
  TExpressionParser parser_;
  std::vector<std::unique_ptr<TDataQuery>> queries_;
};

using testing::ColumnNames;
using testing::ExpectedRows;
using testing::FormatValue;
using testing::RowsText;

struct SelectCase {
  std::string sql;
  std::string columns;
  std::string rows;
};

void RunCases(const std::vector<SelectCase>& cases) {
  for (const SelectCase& c : cases) {
    SCOPED_TRACE(c.sql);
    Statement statement;
    try {
      TDataQuery& query = statement.Parse(c.sql);
      std::unique_ptr<TSelectRun> run = RunSelectStatement(query);
      EXPECT_FALSE(run->Live());
      EXPECT_EQ(ColumnNames(*run), c.columns);
      EXPECT_EQ(RowsText(*run), c.rows);
    } catch (const EMarlEngineError& error) {
      ADD_FAILURE() << error.what();
    }
  }
}

// The SELECT cases of a script file in tests/scripts (sql_script.h): "query" records with the
// result's column names ("|" apart) and one line per row (values "|" apart, NULL for a NULL),
// "error <code>" records with the end of the error's message.
void RunScript(const std::string& name) {
  const std::vector<testing::ScriptRecord> cases = testing::ReadScript(name);
  EXPECT_FALSE(cases.empty()) << name;
  for (const testing::ScriptRecord& c : cases) {
    SCOPED_TRACE(c.Where());
    const bool error = c.kind == "error" && c.args.size() == 1;
    if (!error && c.kind != "query") {
      ADD_FAILURE() << "\"query\" or \"error <code>\" expected";
      continue;
    }
    if (c.expected.empty()) {
      ADD_FAILURE() << "nothing expected";
      continue;
    }
    Statement statement;
    try {
      TDataQuery& query = statement.Parse(c.sql);
      std::unique_ptr<TSelectRun> run = RunSelectStatement(query);
      if (error) {
        ADD_FAILURE() << "no error";
        continue;
      }
      EXPECT_FALSE(run->Live());
      EXPECT_EQ(ColumnNames(*run), c.expected[0]);
      EXPECT_EQ(RowsText(*run), ExpectedRows(c.expected));
    } catch (const EMarlEngineError& e) {
      if (!error) {
        ADD_FAILURE() << e.what();
        continue;
      }
      EXPECT_EQ(EngineErrorCode(e), static_cast<uint16_t>(std::stoi(c.args[0])));
      EXPECT_TRUE(std::string(e.what()).ends_with("SQL error - " + c.expected[0])) << e.what();
    }
  }
}

// Equality joins on X of the tables `names`: every choice of one to three comparisons (a pair of
// tables at most once, either way round, the ANDs in every order) under every order of the FROM
// list (or only those listing `names[first]` first), each `stride`-th statement run. Its rows and
// its COUNT(*) must be those of the cross product that satisfy the comparisons, enumerated here;
// it may be refused only as joining a table twice. Gives the number of statements run and of those
// refused.
constexpr size_t kAnyFirst = SIZE_MAX;

std::pair<int, int> CheckEqualityJoins(const std::vector<std::string>& names, size_t stride,
                                       size_t first = kAnyFirst) {
  const size_t n = names.size();
  std::vector<std::vector<std::pair<int32_t, int32_t>>> tables;  // Id and X of each row
  for (const std::string& name : names) {
    tables.emplace_back();
    for (const auto& row : Directory().at(name).rows) {
      tables.back().emplace_back(std::stoi(*row[0]), std::stoi(*row[1]));
    }
  }
  using Comparison = std::pair<size_t, size_t>;  // left and right table
  std::vector<std::vector<Comparison>> choices;
  std::vector<Comparison> chosen;
  const std::function<void()> choose = [&] {
    if (!chosen.empty()) choices.push_back(chosen);
    if (chosen.size() == 3) return;
    for (size_t l = 0; l < n; ++l) {
      for (size_t r = 0; r < n; ++r) {
        const bool pair_taken = std::any_of(chosen.begin(), chosen.end(), [&](const Comparison& c) {
          return (c.first == l && c.second == r) || (c.first == r && c.second == l);
        });
        if (l == r || pair_taken) continue;
        chosen.emplace_back(l, r);
        choose();
        chosen.pop_back();
      }
    }
  };
  choose();
  std::string columns;
  for (const std::string& name : names) columns += (columns.empty() ? "" : ", ") + name + ".Id";
  std::vector<size_t> from(n);
  std::iota(from.begin(), from.end(), size_t{0});
  int run = 0;
  int refused = 0;
  size_t number = 0;
  do {
    if (first != kAnyFirst && from[0] != first) continue;
    std::string from_list;
    for (size_t t : from) from_list += (from_list.empty() ? "" : ", ") + names[t];
    for (const std::vector<Comparison>& comparisons : choices) {
      if (number++ % stride != 0) continue;
      std::string where;
      for (const Comparison& c : comparisons) {
        where += (where.empty() ? "" : " AND ") + names[c.first] + ".X = " + names[c.second] + ".X";
      }
      const std::string sql = "SELECT " + columns + " FROM " + from_list + " WHERE " + where;
      SCOPED_TRACE(sql);
      std::vector<std::string> expected;
      std::vector<size_t> at(n, 0);  // the row of each table, turned like a counter
      while (true) {
        const bool holds =
            std::all_of(comparisons.begin(), comparisons.end(), [&](const Comparison& c) {
              return tables[c.first][at[c.first]].second == tables[c.second][at[c.second]].second;
            });
        if (holds) {
          std::string row;
          for (size_t t = 0; t < n; ++t) {
            row += (t > 0 ? "|" : "") + std::to_string(tables[t][at[t]].first);
          }
          expected.push_back(row);
        }
        size_t t = 0;
        while (t < n && ++at[t] == tables[t].size()) at[t++] = 0;
        if (t == n) break;
      }
      std::sort(expected.begin(), expected.end());
      ++run;
      try {
        Statement count_statement;
        std::unique_ptr<TSelectRun> count = RunSelectStatement(
            count_statement.Parse("SELECT COUNT(*) FROM " + from_list + " WHERE " + where));
        EXPECT_EQ(RowsText(*count), std::to_string(expected.size()));
        Statement statement;
        std::unique_ptr<TSelectRun> result = RunSelectStatement(statement.Parse(sql));
        std::vector<std::string> rows;
        for (size_t r = 0; r < result->Rows().size(); ++r) {
          std::string row;
          for (size_t c = 0; c < n; ++c) {
            row += (c > 0 ? "|" : "") + FormatValue(result->Rows()[r][c], result->Columns()[c]);
          }
          rows.push_back(row);
        }
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows.size(), expected.size());
        EXPECT_EQ(rows, expected);
      } catch (const EMarlEngineError& e) {
        ++refused;
        // Two comparisons close no ring and never lead to one table twice. (The count and the
        // rows are planned alike: the first refuses as the second would.)
        EXPECT_EQ(comparisons.size(), 3u) << "refused";
        const std::string message = e.what();
        EXPECT_TRUE(
            message.find("SQL error - Internal join error - table correlation name \"") !=
                std::string::npos &&
            message.ends_with("\" is target of multiple join conditions in WHERE or JOIN clause"))
            << message;
      }
    }
  } while (std::next_permutation(from.begin(), from.end()));
  return {run, refused};
}

TEST(SqlSelect, EqualityJoinsOfThreeSmallTablesInEveryFromOrder) {
  // 78 choices of comparisons in 6 orders; three comparisons of three tables are a triangle,
  // which is refused (or answered) as a whole.
  const int run = CheckEqualityJoins({"ja", "jb", "jc"}, 1).first;
  EXPECT_EQ(run, 78 * 6);
}

// Four tables: 1092 choices of comparisons in 24 orders, one case per table listed first so that
// the test program's shards share them. Most shapes are answered: a refusal is the exception
// (rings, and a table two joins lead to).
class SqlSelectFourTableJoins : public ::testing::TestWithParam<size_t> {};

TEST_P(SqlSelectFourTableJoins, EqualityJoinsOfSmallTablesInEveryFromOrder) {
  const auto [run, refused] = CheckEqualityJoins({"ja", "jb", "jc", "jd"}, 1, GetParam());
  EXPECT_EQ(run, 1092 * 6);
  EXPECT_LT(refused, run / 2);
}

INSTANTIATE_TEST_SUITE_P(FirstInFrom, SqlSelectFourTableJoins,
                         ::testing::Range(size_t{0}, size_t{4}));

TEST(SqlSelect, SingleTableWhereAndColumns) { RunScript("single_table.sqltest"); }

TEST(SqlSelect, Joins) { RunScript("joins.sqltest"); }

TEST(SqlSelect, GroupingAndAggregates) { RunScript("grouping.sqltest"); }

TEST(SqlSelect, DistinctOrderTopUnion) { RunScript("order_top_union.sqltest"); }

TEST(SqlSelect, Refusals) { RunScript("refusals.sqltest"); }

TEST(SqlSelect, LiveOrCopied) {
  struct LiveCase {
    std::string sql;
    bool live;
    std::string rows;  // names of the rows the result reads
  };
  const std::vector<LiveCase> cases = {
      {"SELECT * FROM customers WHERE City = 'London'", true, "Smith;Brown"},
      {"SELECT Name, Id FROM customers", true, "Smith;Jones;Brown;Adams"},
      {"SELECT DISTINCT Name FROM customers", false, "Adams;Brown;Jones;Smith"},
      {"SELECT Name FROM customers ORDER BY Name", false, "Adams;Brown;Jones;Smith"},
      {"SELECT Name FROM customers TOP 1", false, "Smith"},
      {"SELECT c.Name FROM customers c, orders o WHERE c.Id = o.Cust AND o.OrderNo = 12", false,
       "Jones"},
      {"SELECT City, COUNT(*) FROM customers GROUP BY City", false, "NULL;London;Paris"},
      {"SELECT Name FROM customers WHERE Id = 1 UNION SELECT RName FROM regions", false,
       "North;Smith;South"},
  };
  for (const LiveCase& c : cases) {
    SCOPED_TRACE(c.sql);
    Statement statement;
    TDataQuery& query = statement.Parse(c.sql);
    query.RequestLive = true;
    std::unique_ptr<TSelectRun> run = RunSelectStatement(query);
    ASSERT_EQ(run->Live(), c.live);
    std::string names;
    if (c.live) {
      // The live result is the table's own cursor, filtered: its records are the table's.
      TSqlTableCursor* cursor = run->LiveCursor();
      ASSERT_NE(cursor, nullptr);
      std::vector<uint8_t> record(static_cast<size_t>(cursor->RecordSize()));
      uint16_t name_field = cursor->FieldNumberOf("Name");
      cursor->SetToBegin();
      TExpToken token;
      while (cursor->GetNextRecord(record.data()) == 0) {
        cursor->ReadField(record.data(), name_field, token);
        names += (names.empty() ? "" : ";") + token.DataString();
      }
      EXPECT_EQ(run->RowCount(),
                static_cast<int32_t>(std::count(names.begin(), names.end(), ';') + 1));
    } else {
      for (size_t r = 0; r < run->Rows().size(); ++r) {
        names += (r > 0 ? ";" : "") + FormatValue(run->Rows()[r][0], run->Columns()[0]);
      }
    }
    EXPECT_EQ(names, c.rows);
  }
}

TEST(SqlSelect, WithLocksHoldsEverySourceWhileRowsAreProduced) {
  struct LockCase {
    std::string sql;
    int taken;
  };
  for (const LockCase& c : std::vector<LockCase>{
           {"SELECT c.Name FROM customers c, orders o WHERE c.Id = o.Cust WITH LOCKS", 2},
           {"SELECT COUNT(*) FROM orders WITH LOCKS", 1},
           {"SELECT c.Name FROM customers c, orders o WHERE c.Id = o.Cust", 0}}) {
    SCOPED_TRACE(c.sql);
    MemoryCursor::locks_taken = 0;
    MemoryCursor::locks_held = 0;
    Statement statement;
    std::unique_ptr<TSelectRun> run = RunSelectStatement(statement.Parse(c.sql));
    EXPECT_FALSE(run->Rows().empty());
    EXPECT_EQ(MemoryCursor::locks_taken, c.taken);
    EXPECT_EQ(MemoryCursor::locks_held, 0);
  }
}

// Without WITH LOCKS, every source of a run holds one read lock from before its refresh to the
// run's first record read, which gives back all of them: the join's inner table holds nothing
// while the outer rows go by, a sub-select's rows are read while the outer run holds nothing,
// and a failing run gives back what it holds.
TEST(SqlSelect, ShortRunsHoldTheirReadLocksUntilTheFirstRead) {
  struct HoldCase {
    std::string sql;
    int fail_at_read;
    int holds_taken;
    int refreshes_under_hold;
    int reads_under_hold;  // one per run that reads a record
  };
  for (const HoldCase& c : std::vector<HoldCase>{
           {"SELECT Name FROM customers WHERE City = 'London'", 0, 1, 1, 1},
           {"SELECT c.Name, o.OrderNo FROM customers c, orders o WHERE c.Id = o.Cust", 0, 2, 2, 1},
           // Counted without reading a record: the run's end gives the lock back.
           {"SELECT COUNT(*) FROM orders", 0, 1, 1, 0},
           {"SELECT Name FROM customers WHERE Id IN (SELECT Cust FROM orders WHERE Qty = 1)", 0, 2,
            1, 2},
           {"SELECT Name FROM customers WHERE Id < 3 WITH LOCKS", 0, 0, 0, 0},
           {"SELECT Name FROM customers WHERE City = 'London'", 1, 1, 1, 1},
           {"SELECT c.Name, o.OrderNo FROM customers c, orders o WHERE c.Id = o.Cust", 3, 2, 2, 1},
       }) {
    SCOPED_TRACE(c.sql + " failing at read " + std::to_string(c.fail_at_read));
    MemoryCursor::holds_taken = MemoryCursor::holds_held = 0;
    MemoryCursor::reads = MemoryCursor::reads_under_hold = 0;
    MemoryCursor::refreshes_under_hold = 0;
    MemoryCursor::fail_at_read = c.fail_at_read;
    Statement statement;
    try {
      std::unique_ptr<TSelectRun> run = RunSelectStatement(statement.Parse(c.sql));
      EXPECT_EQ(c.fail_at_read, 0);
      EXPECT_FALSE(run->Rows().empty());
    } catch (const EMarlEngineError& error) {
      EXPECT_NE(c.fail_at_read, 0) << error.what();
    }
    MemoryCursor::fail_at_read = 0;
    EXPECT_EQ(MemoryCursor::holds_taken, c.holds_taken);
    EXPECT_EQ(MemoryCursor::holds_held, 0);
    EXPECT_EQ(MemoryCursor::refreshes_under_hold, c.refreshes_under_hold);
    EXPECT_EQ(MemoryCursor::reads_under_hold, c.reads_under_hold);
  }
}

TEST(SqlSelect, ValueBytesKeepTheirContentsInPlaceAndOnTheHeap) {
  auto text = [](const TSqlBytes& bytes) { return std::string(bytes.begin(), bytes.end()); };
  for (size_t length : {size_t{0}, size_t{5}, size_t{TSqlBytes::kInline}, size_t{200}}) {
    SCOPED_TRACE(length);
    std::string source(length, 'a');
    for (size_t i = 0; i < length; ++i) source[i] = static_cast<char>('a' + i % 26);
    TSqlBytes bytes;
    bytes.assign(source.begin(), source.end());
    EXPECT_EQ(text(bytes), source);
    // Room outside the object only past the inline room.
    if (length <= TSqlBytes::kInline) {
      EXPECT_EQ(bytes.HeapCapacity(), 0u);
    } else {
      EXPECT_GE(bytes.HeapCapacity(), length);
    }
    TSqlBytes copy = bytes;
    TSqlBytes moved = std::move(bytes);
    EXPECT_EQ(text(copy), source);
    EXPECT_EQ(text(moved), source);
    EXPECT_TRUE(bytes.empty());
    // Growing past the inline room keeps the bytes and zero-fills the rest.
    moved.resize(length + 40);
    EXPECT_EQ(text(moved).substr(0, length), source);
    EXPECT_EQ(moved[length + 39], 0);
    // A copy from its own bytes, and assignment over a longer value.
    moved.assign(moved.begin() + 1, moved.begin() + 1 + length / 2);
    EXPECT_EQ(text(moved), source.substr(std::min<size_t>(1, length), length / 2));
    copy = moved;
    EXPECT_EQ(text(copy), text(moved));
    copy.assign(3, 7);
    EXPECT_EQ(text(copy), std::string(3, '\7'));
  }
}

// The room of a finished run's rows serves the rows of the thread's next run: their values
// are written anew whatever the next statement's columns (fewer or more, other types, NULLs
// where values were, shorter texts), and a row larger than the room at hand takes room of its
// own without disturbing the rows before and after it.
TEST(SqlSelect, FinishedRowsServeTheNextRunsRows) {
  // A thread of its own starts without kept room.
  std::thread([] {
    // The run goes before its statement.
    struct Ran {
      std::unique_ptr<Statement> statement = std::make_unique<Statement>();
      std::unique_ptr<TSelectRun> run;
      TSelectRun& operator*() const { return *run; }
      TSelectRun* operator->() const { return run.get(); }
    };
    const auto run = [](const std::string& sql) {
      Ran ran;
      ran.run = RunSelectStatement(ran.statement->Parse(sql));
      return ran;
    };
    const std::string long_label = "Name || ' lives in the city of ' || City || ' now'";
    for (const auto& [sql, rows] : std::vector<std::pair<std::string, std::string>>{
             {"SELECT " + long_label + ", Id FROM customers WHERE Id = 1",
              "Smith lives in the city of London now|1"},
             {"SELECT " + long_label + ", Id, Region FROM customers WHERE Id = 2",
              "Jones lives in the city of Paris now|2|2"},
             {"SELECT City, Region FROM customers WHERE Id = 4", "NULL|3"},
             {"SELECT Id, Name, City, Region FROM customers WHERE Region = 1",
              "1|Smith|London|1;3|Brown|London|1"},
             {"SELECT Amount, OrderNo FROM orders", "100.5|10;50|11;75|12;NULL|13;20|14"},
             {"SELECT Id FROM customers WHERE Id > 1", "2;3;4"},
             {"SELECT Name, City FROM customers WHERE Id = 1", "Smith|London"}}) {
      SCOPED_TRACE(sql);
      EXPECT_EQ(RowsText(*run(sql)), rows);
    }
    // A hundred texts of 200 characters and more in each row: every row is larger than the
    // first room a run takes, and the rows read back whole, in their order.
    std::string wide = "SELECT Id";
    for (int i = 0; i < 100; ++i) {
      const std::string text(200, static_cast<char>('a' + i % 26));
      wide += ", Name || '" + text + "'";
    }
    wide += " FROM customers ORDER BY Id DESC";
    Ran ran = run(wide);
    ASSERT_EQ(ran->Rows().size(), 4u);
    const std::vector<std::string> names = {"Adams", "Brown", "Jones", "Smith"};
    for (size_t r = 0; r < 4; ++r) {
      SCOPED_TRACE(r);
      EXPECT_EQ(FormatValue(ran->Rows()[r][0], ran->Columns()[0]), std::to_string(4 - r));
      for (size_t c = 1; c <= 100; ++c) {
        const std::string text(200, static_cast<char>('a' + (c - 1) % 26));
        ASSERT_EQ(FormatValue(ran->Rows()[r][c], ran->Columns()[c]), names[r] + text) << c;
      }
    }
    for (int round = 0; round < 3; ++round) {
      EXPECT_EQ(RowsText(*run("SELECT " + long_label + " FROM customers WHERE Id = 2")),
                "Jones lives in the city of Paris now");
    }
  }).join();
}

// Rows kept together read back exactly as appended: NULLs apart from empty values, missing
// columns NULL and extra ones left out, rows larger than a block among small ones, and many rows
// over several blocks (a row outgrowing its block moved whole with the values written so far);
// ordering and cutting moves the rows whole, and a moved-from set is empty.
TEST(SqlSelect, RowSetKeepsEachRowsValues) {
  const auto value = [](const std::string& text) {
    TSqlValue v;
    v.IsNull = false;
    v.Data.assign(reinterpret_cast<const uint8_t*>(text.data()),
                  reinterpret_cast<const uint8_t*>(text.data() + text.size()));
    return v;
  };
  const auto text_of = [](const TSqlRowSet::Row row) {
    std::string out;
    for (size_t c = 0; c < row.size(); ++c) {
      const TSqlValueRef v = row[c];
      out +=
          (c > 0 ? "|" : "") +
          (v.IsNull ? std::string("NULL") : "'" + std::string(v.Data.begin(), v.Data.end()) + "'");
    }
    return out;
  };
  const std::string big(70000, 'x');
  struct Case {
    TSqlRow row;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{value("a"), TSqlValue{}, value("ccc")}, "'a'|NULL|'ccc'"},
      {{value(""), value("b"), TSqlValue{}}, "''|'b'|NULL"},
      {{value("only")}, "'only'|NULL|NULL"},
      {{value("1"), value("2"), value("3"), value("4")}, "'1'|'2'|'3'"},
      {{value("before"), value(big), value("after")}, "'before'|'" + big + "'|'after'"},
      {{}, "NULL|NULL|NULL"},
      {{value("last"), value("xy"), value("z")}, "'last'|'xy'|'z'"}};
  TSqlRowSet set;
  set.Reset(3);
  for (const Case& c : cases) set.Append(c.row);
  ASSERT_EQ(set.size(), cases.size());
  for (size_t r = 0; r < cases.size(); ++r) EXPECT_EQ(text_of(set[r]), cases[r].text) << r;

  // Many rows of different lengths run over several blocks.
  TSqlRowSet many;
  many.Reset(2);
  constexpr int kRows = 20000;
  for (int r = 0; r < kRows; ++r) {
    many.Append({value(std::to_string(r)), value(std::string(static_cast<size_t>(r % 97), 'k'))});
  }
  std::vector<uint32_t> order;
  for (int r = kRows; r-- > 0;) order.push_back(static_cast<uint32_t>(r));
  many.Reorder(order);
  many.Truncate(kRows - 5);
  ASSERT_EQ(many.size(), static_cast<size_t>(kRows - 5));
  for (int r = 0; r < kRows - 5; ++r) {
    const int was = kRows - 1 - r;
    ASSERT_EQ(
        text_of(many[static_cast<size_t>(r)]),
        "'" + std::to_string(was) + "'|'" + std::string(static_cast<size_t>(was % 97), 'k') + "'")
        << r;
  }
  // A cut order keeps the rows it names.
  many.Reorder({7, 3});
  ASSERT_EQ(many.size(), 2u);
  EXPECT_EQ(text_of(many[0]), "'" + std::to_string(kRows - 8) + "'|'" +
                                  std::string(static_cast<size_t>((kRows - 8) % 97), 'k') + "'");
  TSqlRowSet moved = std::move(set);
  EXPECT_TRUE(set.empty());
  ASSERT_EQ(moved.size(), cases.size());
  EXPECT_EQ(text_of(moved[4]), cases[4].text);
  TSqlRow copy;
  moved[0].CopyTo(copy);
  ASSERT_EQ(copy.size(), 3u);
  EXPECT_TRUE(copy[1].IsNull);
  EXPECT_EQ(std::string(copy[2].Data.begin(), copy[2].Data.end()), "ccc");
}

TEST(SqlSelect, MaxRowCountStopsProduction) {
  // Grouping counts the rows it reads, not the groups it makes.
  for (const auto& [sql, rows] : std::vector<std::pair<std::string, std::string>>{
           {"SELECT Id FROM customers", "1;2"},
           {"SELECT Cust, COUNT(*) FROM orders GROUP BY Cust", "1|2"},
           {"SELECT Region, COUNT(*) FROM customers GROUP BY Region", "1|1;2|1"}}) {
    SCOPED_TRACE(sql);
    Statement statement;
    TDataQuery& query = statement.Parse(sql);
    query.MaxRowCount = 2;
    std::unique_ptr<TSelectRun> run = RunSelectStatement(query);
    EXPECT_EQ(RowsText(*run), rows);
  }
}

TEST(SqlSelect, ProgressOfTheRowProduction) {
  struct ProgressCase {
    std::string sql;
    int stop_at;  // percent at which the handler asks to stop; 0 never
    std::string reports;
    std::string rows;
  };
  for (const ProgressCase& c : std::vector<ProgressCase>{
           {"SELECT Name FROM customers", 0, "25 50 75 100", "Smith;Jones;Brown;Adams"},
           {"SELECT Name FROM customers", 50, "25 50 100", "Smith;Jones"},
           // Percent of the driving table's records, not of the joined rows.
           {"SELECT c.Name, o.OrderNo FROM customers c, orders o WHERE c.Id = o.Cust "
            "NOJOINOPTIMIZE",
            0, "25 50 75 100", "Smith|10;Smith|11;Jones|12;Brown|13"},
           {"SELECT COUNT(*) FROM customers", 0, "100", "4"},
           {"SELECT SUM(Region) FROM customers", 25, "25 100", "1"},
       }) {
    SCOPED_TRACE(c.sql);
    Statement statement;
    std::string reports;
    auto handler = [&](int percent, bool& stop) {
      reports += (reports.empty() ? "" : " ") + std::to_string(percent);
      stop = percent == c.stop_at;
    };
    std::unique_ptr<TSelectRun> run = RunSelectStatement(statement.Parse(c.sql), handler);
    EXPECT_EQ(reports, c.reports);
    EXPECT_EQ(RowsText(*run), c.rows);
  }
}

TEST(SqlSelect, DoubleQuotedNamesReadColumnsInTheSelectList) {
  RunCases({
      {"SELECT \"Name\", 'Name' FROM customers WHERE Id = 3", "Name|Expression", "Brown|Name"},
  });
}

// The same tables as engine tables with indexes (customers by Id and by City, orders by
// OrderNo and by Cust, regions by Region) in a scratch directory.
class SqlSelectDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.SetPrivateDirectory(dir_.path());
    directory_ = OpenDataDirectory(session_, "Data", dir_.path());
    Create("customers", {1, 3});
    Create("orders", {1, 2});
    Create("regions", {1});
    Create("empty", {1});
  }
  void TearDown() override {
    CloseDataDirectory(session_, directory_);
    directory_ = nullptr;
  }

  void Create(const std::string& name, const std::vector<uint16_t>& keys) {
    const TableSpec& spec = Directory().at(name);
    TCreateTableParams params;
    for (size_t i = 0; i < spec.fields.size(); ++i) {
      TFieldDesc desc;
      desc.SetNumber(static_cast<uint16_t>(i + 1));
      desc.SetName(spec.fields[i].name);
      desc.SetType(spec.fields[i].type);
      desc.SetLength(static_cast<uint8_t>(spec.fields[i].size));
      params.Fields.push_back(desc);
    }
    params.Indexes.clear();
    for (size_t k = 0; k < keys.size(); ++k) {
      TIndexDescriptor index;
      index.Name = k == 0 ? "" : "By" + spec.fields[keys[k] - 1].name;
      index.FieldNumbers[0] = keys[k];
      params.Indexes.push_back(index);
    }
    {
      TDataCursor creator(directory_);
      creator.SetTableName(name);
      creator.SetExclusive(true);
      creator.CreateTable(params);
    }
    TDataCursor cursor(directory_);
    cursor.SetTableName(name);
    cursor.Open();
    std::vector<uint8_t> record(cursor.GetRecordSize());
    for (const auto& cells : spec.rows) {
      cursor.InitRecordBuffer(record.data());
      for (size_t i = 0; i < cells.size(); ++i) {
        if (!cells[i]) continue;
        const uint16_t n = static_cast<uint16_t>(i + 1);
        switch (spec.fields[i].type) {
          case kExpTypeString:
            cursor.PutField(n, record.data(), false, false, cells[i]->c_str());
            break;
          case kExpTypeSmallInt: {
            auto v = static_cast<int16_t>(std::stoi(*cells[i]));
            cursor.PutField(n, record.data(), false, false, &v);
            break;
          }
          case kExpTypeInteger: {
            int32_t v = std::stoi(*cells[i]);
            cursor.PutField(n, record.data(), false, false, &v);
            break;
          }
          case kExpTypeFloat: {
            double v = std::stod(*cells[i]);
            cursor.PutField(n, record.data(), false, false, &v);
            break;
          }
        }
      }
      cursor.AppendRecord(record.data(), false);
    }
    cursor.Close();
  }

  // Table `name`: Id (primary key), Grp = Id % 7 and Name = "n<Id>" for Id 1 to rows.
  void CreateNumbers(const std::string& name, int32_t rows) {
    TCreateTableParams params;
    const std::vector<std::pair<std::string, uint8_t>> columns = {
        {"Id", kExpTypeInteger}, {"Grp", kExpTypeInteger}, {"Name", kExpTypeString}};
    for (size_t i = 0; i < columns.size(); ++i) {
      TFieldDesc desc;
      desc.SetNumber(static_cast<uint16_t>(i + 1));
      desc.SetName(columns[i].first);
      desc.SetType(columns[i].second);
      desc.SetLength(columns[i].second == kExpTypeString ? 40 : 0);
      params.Fields.push_back(desc);
    }
    TIndexDescriptor primary;
    primary.FieldNumbers[0] = 1;
    params.Indexes = {primary};
    {
      TDataCursor creator(directory_);
      creator.SetTableName(name);
      creator.SetExclusive(true);
      creator.CreateTable(params);
    }
    TDataCursor writer(directory_);
    writer.SetTableName(name);
    writer.Open();
    for (int32_t id = 1; id <= rows; ++id) AppendNumber(writer, id);
  }
  static void AppendNumber(TDataCursor& writer, int32_t id) {
    std::vector<uint8_t> record(writer.GetRecordSize());
    writer.InitRecordBuffer(record.data());
    const int32_t group = id % 7;
    const std::string name = "n" + std::to_string(id);
    writer.PutField(1, record.data(), false, false, &id);
    writer.PutField(2, record.data(), false, false, &group);
    writer.PutField(3, record.data(), false, false, name.c_str());
    writer.AppendRecord(record.data(), false);
  }

  testing::TestDir dir_;
  TDataSession session_;
};

// "v|v;v|v" of every record of an engine cursor from its position on; BLOBs read whole.
std::string CursorRows(TDataCursor& cursor) {
  std::string out;
  std::vector<uint8_t> record(cursor.GetRecordSize());
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    if (!out.empty()) out += ";";
    for (uint16_t n = 1; n <= cursor.GetFieldCount(); ++n) {
      if (n > 1) out += "|";
      const TFieldDesc desc = cursor.GetFieldDesc(n);
      std::vector<uint8_t> value(512, 0);
      bool is_null = true;
      cursor.GetField(n, record.data(), is_null,
                      desc.Type() == kExpTypeBlob ? nullptr : value.data());
      if (is_null) {
        out += "NULL";
        continue;
      }
      TSqlValue v;
      v.IsNull = false;
      TResultColumnInfo column;
      column.DataType = desc.Type();
      if (desc.Type() == kExpTypeBlob) {
        std::vector<uint8_t> copy = record;
        int32_t size = 0;
        cursor.CheckError(cursor.OpenBlob(n, copy.data(), false, size, false, false, 1));
        v.Data.resize(static_cast<size_t>(size));
        int32_t read = 0;
        if (size > 0)
          cursor.CheckError(cursor.GetBlob(n, copy.data(), false, read, size, v.Data.data(), 0));
        cursor.FreeBlob(n, copy.data(), false);
      } else if (desc.Type() == kExpTypeString) {
        v.Data.assign(
            value.begin(),
            value.begin() + static_cast<std::ptrdiff_t>(strnlen(
                                reinterpret_cast<const char*>(value.data()), value.size())));
      } else {
        v.Data.assign(value.begin(), value.begin() + 8);
      }
      out += FormatValue(v, column);
    }
  }
  cursor.SetToBegin();
  return out;
}

TEST_F(SqlSelectDirectory, EveryCaseOverEngineTables) {
  for (const char* script :
       {"single_table.sqltest", "joins.sqltest", "grouping.sqltest", "order_top_union.sqltest"}) {
    RunScript(script);
  }
}

TEST_F(SqlSelectDirectory, LiveResultEditsTheTable) {
  {
    Statement statement;
    TDataQuery& query = statement.Parse("SELECT Name, Id FROM customers WHERE City = 'Paris'");
    query.RequestLive = true;
    std::unique_ptr<TSelectRun> run = RunSelectStatement(query);
    ASSERT_TRUE(run->Live());
    auto* live = dynamic_cast<TSqlDataCursor*>(run->LiveCursor());
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(run->RowCount(), 1);
    TDataCursor& cursor = live->Cursor();
    std::vector<uint8_t> record(cursor.GetRecordSize());
    live->SetToBegin();
    ASSERT_EQ(live->GetNextRecord(record.data()), 0);
    ASSERT_EQ(cursor.GetCurrentRecord(record.data(), true), 0);
    // The live cursor keeps the table's fields; the columns say which is theirs.
    ASSERT_EQ(run->Columns()[0].LiveField, 2);
    cursor.PutField(run->Columns()[0].LiveField, record.data(), false, false, "Jonas");
    cursor.ModifyRecord(record.data(), true, false);
  }
  RunCases({{"SELECT Name FROM customers WHERE Id = 2", "Name", "Jonas"}});
}

TEST_F(SqlSelectDirectory, MemoAndBlobColumnsReadTheirValues) {
  {
    auto blob = [](const std::string& bytes) {
      TSqlParameter value;
      value.DataType = kExpTypeBlob;
      value.IsNull = false;
      value.Bytes.assign(bytes.begin(), bytes.end());
      return value;
    };
    TQueryStatement setup(directory_);
    setup.Prepare(
        "CREATE TABLE notes (Id INTEGER, Body MEMO, Pic BLOB); "
        "INSERT INTO notes VALUES (1, 'first note', ?); "
        "INSERT INTO notes VALUES (2, NULL, NULL); "
        "INSERT INTO notes VALUES (3, 'third', ?)");
    setup.Execute({blob("abc"), blob("xy")});
  }
  RunCases({
      {"SELECT Id, Body, Pic FROM notes ORDER BY Id DESC", "Id|Body|Pic",
       "3|third|xy;2|NULL|NULL;1|first note|abc"},
      {"SELECT c.Name, n.Body FROM customers c, notes n WHERE c.Id = n.Id AND n.Id < 3",
       "Name|Body", "Smith|first note;Jones|NULL"},
      {"SELECT Id FROM notes WHERE Body LIKE 'first%' TOP 5", "Id", "1"},
      {"SELECT Id FROM notes WHERE TEXTSEARCH('note' IN Body)", "Id", "1"},
      {"SELECT n.Id, c.Name FROM notes n, customers c WHERE n.Id = c.Id AND "
       "(TEXTSEARCH('third' IN n.Body) OR c.Name = 'Smith')",
       "Id|Name", "1|Smith;3|Brown"},
      {"SELECT Body FROM notes WHERE Id = 3 UNION ALL SELECT Body FROM notes WHERE Id = 1", "Body",
       "third;first note"},
  });
  {
    // The result table holds the BLOBs themselves.
    TQueryStatement statement(directory_);
    statement.Prepare("SELECT Id, Body, Pic FROM notes ORDER BY Id");
    statement.Execute();
    EXPECT_EQ(CursorRows(*statement.Result()->ResultCursor()),
              "1|first note|abc;2|NULL|NULL;3|third|xy");
  }
  // A live result reads the memo through the table's cursor.
  Statement statement;
  TDataQuery& query = statement.Parse("SELECT Id, Body FROM notes WHERE Id <> 2");
  query.RequestLive = true;
  std::unique_ptr<TSelectRun> run = RunSelectStatement(query);
  ASSERT_TRUE(run->Live());
  TSqlTableCursor* cursor = run->LiveCursor();
  std::vector<uint8_t> record(static_cast<size_t>(cursor->RecordSize()));
  std::string bodies;
  cursor->SetToBegin();
  TExpToken token;
  while (cursor->GetNextRecord(record.data()) == 0) {
    cursor->ReadField(record.data(), cursor->FieldNumberOf("Body"), token);
    bodies += (bodies.empty() ? "" : ";") + token.DataString();
  }
  EXPECT_EQ(bodies, "first note;third");
}

// The source list after a run starts with the driving table.
std::string Driver(const std::string& sql, std::string* rows = nullptr) {
  Statement statement;
  TDataQuery& query = statement.Parse(sql);
  std::unique_ptr<TSelectRun> run = RunSelectStatement(query);
  if (rows != nullptr) *rows = RowsText(*run);
  return query.SourceTables[0]->Alias;
}

TEST_F(SqlSelectDirectory, IndexServedConditionsChooseTheDriver) {
  struct DriverCase {
    std::string sql;
    std::string driver;
    std::string rows;
  };
  for (const DriverCase& c : std::vector<DriverCase>{
           // The index on OrderNo leaves three orders, fewer than the customers: o drives.
           {"SELECT c.Name, o.OrderNo FROM customers c, orders o WHERE c.Id = o.Cust AND "
            "o.OrderNo >= 12",
            "o", "Jones|12;Brown|13"},
           {"SELECT c.Name, o.OrderNo FROM customers c, orders o WHERE c.Id = o.Cust AND "
            "o.OrderNo >= 12 NOJOINOPTIMIZE",
            "c", "Jones|12;Brown|13"},
           // No index on Amount: its condition is not counted before the order is chosen.
           {"SELECT c.Name, o.OrderNo FROM customers c, orders o WHERE c.Id = o.Cust AND "
            "o.Amount >= 75",
            "c", "Smith|10;Jones|12"},
       }) {
    SCOPED_TRACE(c.sql);
    std::string rows;
    EXPECT_EQ(Driver(c.sql, &rows), c.driver);
    EXPECT_EQ(rows, c.rows);
  }
}

// The same over engine tables with an index on X, whose join filters and counts the storage layer
// answers; every seventh statement of the four tables.
TEST_F(SqlSelectDirectory, EqualityJoinsOfSmallEngineTablesInEveryFromOrder) {
  for (const char* name : {"ja", "jb", "jc", "jd"}) Create(name, {1, 2});
  const auto [run, refused] = CheckEqualityJoins({"ja", "jb", "jc", "jd"}, 7);
  EXPECT_LT(refused, run / 2);
}

TEST(SqlSelect, WithoutIndexesTheFirstTableDrives) {
  EXPECT_EQ(Driver("SELECT c.Name, o.OrderNo FROM customers c, orders o WHERE c.Id = o.Cust AND "
                   "o.OrderNo >= 12"),
            "c");
}

TEST(SqlSelect, SortNamesOfTheStorageLayer) {
  struct SortCase {
    std::string sql;
    std::string error;  // empty: parses
  };
  for (const SortCase& c : std::vector<SortCase>{
           {"SELECT Name FROM customers LANGUAGE 'ANSI Standard' SORT 'Default Order'", ""},
           {"SELECT Name FROM customers LANGUAGE 'German (Standard)' SORT 'German Phone Book "
            "Order'",
            ""},
           {"SELECT Name FROM customers LANGUAGE 'ANSI Standard' SORT 'German Phone Book Order'",
            "Invalid sort constant 'German Phone Book Order' specified after SORT keyword"},
       }) {
    SCOPED_TRACE(c.sql);
    Statement statement;
    try {
      TDataQuery& query = statement.Parse(c.sql);
      EXPECT_EQ(c.error, "");
      const bool phone_book = c.sql.find("Phone") != std::string::npos;
      EXPECT_EQ(query.SortId != 0, phone_book);
      EXPECT_EQ(query.SortId, SortIdOfName(query.LanguageId, "German Phone Book Order"));
    } catch (const EMarlEngineError& error) {
      EXPECT_TRUE(std::string(error.what()).ends_with(c.error)) << error.what();
      EXPECT_NE(c.error, "");
    }
  }
}

size_t DatFiles(const std::string& directory) {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().extension() == ".DAT") ++count;
  }
  return count;
}

TEST_F(SqlSelectDirectory, CopiedResultsAreResultTables) {
  const size_t tables = DatFiles(dir_.path());
  {
    TQueryStatement statement(directory_);
    statement.Prepare("SELECT City, COUNT(*) AS N FROM customers GROUP BY City");
    statement.Execute();
    ASSERT_NE(statement.Result(), nullptr);
    TDataCursor* cursor = statement.Result()->ResultCursor();
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->GetFieldCount(), 2);
    EXPECT_EQ(cursor->GetFieldDesc(1).Name(), "City");
    EXPECT_EQ(FieldOrigin(cursor->GetFieldDesc(1)), "customers.City");
    EXPECT_EQ(cursor->GetFieldDesc(2).Name(), "N");
    EXPECT_EQ(CursorRows(*cursor), "NULL|1;London|2;Paris|1");
    EXPECT_EQ(DatFiles(dir_.path()), tables + 1);  // the work table
  }
  // The work table is gone with its run.
  EXPECT_EQ(DatFiles(dir_.path()), tables);

  {
    TQueryStatement statement(directory_);
    statement.Prepare("SELECT Name, Id INTO hits FROM customers WHERE Region = 1 ORDER BY Name");
    statement.Execute();
  }
  RunCases({{"SELECT * FROM hits", "Name|Id", "Brown|3;Smith|1"}});
  {
    TQueryStatement statement(directory_);
    statement.Prepare(
        "SELECT c.Name, o.OrderNo INTO MEMORY mhits FROM customers c, orders o "
        "WHERE c.Id = o.Cust AND o.Qty = 1");
    statement.Execute();
  }
  {
    TQueryStatement statement(directory_);
    statement.Prepare("SELECT * FROM MEMORY mhits");
    statement.Execute();
    EXPECT_EQ(RowsText(*statement.Result()), "Smith|11;Brown|13");
    EXPECT_EQ(CursorRows(*statement.Result()->ResultCursor()), "Smith|11;Brown|13");
  }
}

TEST_F(SqlSelectDirectory, EncryptedResultTablesNeedTheirPassword) {
  {
    TQueryStatement statement(directory_);
    statement.Prepare("SELECT Name INTO locked FROM customers WHERE Id < 3 ENCRYPTED WITH 'pw'");
    statement.Execute();
  }
  // The password was the session's only while the table was made.
  EXPECT_FALSE(session_.HasPassword("pw"));
  {
    TQueryStatement statement(directory_);
    statement.Prepare("SELECT Name FROM locked");
    EXPECT_THROW(statement.Execute(), EMarlEngineError);
  }
  session_.AddPassword("pw");
  RunCases({{"SELECT Name FROM locked", "Name", "Smith;Jones"}});
}

// The names a live result's cursor reads, in its order.
std::string LiveNames(TSelectRun& run) {
  TSqlTableCursor* cursor = run.LiveCursor();
  std::vector<uint8_t> record(static_cast<size_t>(cursor->RecordSize()));
  const uint16_t name_field = cursor->FieldNumberOf("Name");
  std::string names;
  cursor->SetToBegin();
  TExpToken token;
  while (cursor->GetNextRecord(record.data()) == 0) {
    cursor->ReadField(record.data(), name_field, token);
    names += (names.empty() ? "" : ";") + token.DataString();
  }
  return names;
}

TEST_F(SqlSelectDirectory, StringsSortUnderTheTableLanguage) {
  {
    TQueryStatement setup(directory_);
    setup.Prepare(
        "CREATE TABLE words (W CHAR(20) LANGUAGE 'German (Standard)'); "
        "INSERT INTO words VALUES ('Zander'); INSERT INTO words VALUES ('apple'); "
        "INSERT INTO words VALUES ('\xC3\x84pfel')");
    setup.Execute();
  }
  if (!IsLocaleInstalled(MakeLCID(0x0407, 0))) GTEST_SKIP() << "no German collation here";
  // Accents and case count after the letters: Äpfel (apfel) before apple, both before Zander.
  RunCases({
      {"SELECT W FROM words ORDER BY W", "W", "\xC3\x84pfel;apple;Zander"},
      {"SELECT W, COUNT(*) FROM words GROUP BY W", "W|Count Of *",
       "\xC3\x84pfel|1;apple|1;Zander|1"},
      // Bytes when the statement asks for no language.
      {"SELECT W FROM words ORDER BY W LANGUAGE 'ANSI Standard'", "W", "Zander;apple;\xC3\x84pfel"},
  });
}

TEST_F(SqlSelectDirectory, LastAutoIncAndIdentCurrentReadTheNamedTable) {
  {
    TQueryStatement setup(directory_);
    setup.Prepare(
        "CREATE TABLE autos (id AUTOINC, name CHAR(10)); INSERT INTO autos (name) VALUES ('x'); "
        "INSERT INTO autos (name) VALUES ('y')");
    setup.Execute();
  }
  RunCases({
      {"SELECT name FROM autos WHERE id = LASTAUTOINC('autos')", "name", "y"},
      {"SELECT c.Name, IDENT_CURRENT('autos') AS LastId FROM customers c, orders o "
       "WHERE c.Id = o.Cust AND o.OrderNo = 12",
       "Name|LastId", "Jones|2"},
      {"SELECT Cust, SUM(Qty) FROM orders GROUP BY Cust HAVING SUM(Qty) < LASTAUTOINC('autos') + 2",
       "Cust|Sum Of Qty", "1|3;2|3;3|1"},
  });
}

// Rows whose every column is read straight from a record (texts, NULL texts and numbers, fixed
// sizes of each kind, a text as wide as its column, the NULL row of an outer join) read as the
// same columns do beside a computed one, after them or before them, which is made as the column
// by column fill makes it; in every run of the statement, and after another statement changed
// the table between runs.
TEST_F(SqlSelectDirectory, RowsOfDirectColumnsReadAsRowsMadeColumnByColumn) {
  {
    TDataCursor writer(directory_);
    writer.SetTableName("customers");
    writer.Open();
    std::vector<uint8_t> record(writer.GetRecordSize());
    writer.InitRecordBuffer(record.data());
    const int32_t id = 5;
    const std::string wide(20, 'w');
    writer.PutField(1, record.data(), false, false, &id);
    writer.PutField(2, record.data(), false, false, wide.c_str());
    writer.AppendRecord(record.data(), false);
  }
  struct Case {
    std::string columns;  // the direct columns
    std::string from;
    std::string rows;
  };
  const Case cases[] = {
      {"Name, City, Region, Id", "customers",
       "Smith|London|1|1;Jones|Paris|2|2;Brown|London|1|3;Adams|NULL|3|4;"
       "wwwwwwwwwwwwwwwwwwww|NULL|NULL|5"},
      {"OrderNo, Amount, Qty, Cust", "orders",
       "10|100.5|2|1;11|50|1|1;12|75|3|2;13|NULL|1|3;14|20|5|9"},
      {"c.Name, o.OrderNo, o.Amount", "customers c LEFT OUTER JOIN orders o ON c.Id = o.Cust",
       "Smith|10|100.5;Smith|11|50;Jones|12|75;Brown|13|NULL;Adams|NULL|NULL;"
       "wwwwwwwwwwwwwwwwwwww|NULL|NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    Statement direct_statement;
    Statement mixed_statement;
    TSelectRun direct(direct_statement.Parse("SELECT " + c.columns + " FROM " + c.from));
    TSelectRun mixed(mixed_statement.Parse("SELECT " + c.columns + ", 1 + 1 FROM " + c.from));
    Statement leading_statement;
    TSelectRun leading(leading_statement.Parse("SELECT 1 + 1, " + c.columns + " FROM " + c.from));
    direct.Prepare();
    mixed.Prepare();
    leading.Prepare();
    for (int round = 0; round < 2; ++round) {
      direct.Execute();
      mixed.Execute();
      leading.Execute();
      EXPECT_EQ(RowsText(direct), c.rows);
      std::string leading_rows = ";" + RowsText(leading);
      for (size_t at = 0; (at = leading_rows.find(";2|", at)) != std::string::npos;) {
        leading_rows.erase(at + 1, 2);
        ++at;
      }
      EXPECT_EQ(leading_rows, ";" + c.rows);
      std::string mixed_rows = RowsText(mixed);
      for (size_t at = 0; (at = mixed_rows.find("|2", at)) != std::string::npos;) {
        const size_t end = at + 2;
        if (end == mixed_rows.size() || mixed_rows[end] == ';') {
          mixed_rows.erase(at, 2);
        } else {
          at = end;
        }
      }
      EXPECT_EQ(mixed_rows, c.rows);
    }
  }
}

TEST_F(SqlSelectDirectory, AnotherExecutionSeesNewRecords) {
  Statement statement;
  TDataQuery& query = statement.Parse(
      "SELECT c.Name, o.OrderNo FROM customers c, orders o WHERE c.Id = o.Cust "
      "AND o.Qty > 2");
  TSelectRun run(query);
  run.Prepare();
  run.Execute();
  EXPECT_EQ(RowsText(run), "Jones|12");
  {
    TDataCursor other(directory_);
    other.SetTableName("orders");
    other.Open();
    std::vector<uint8_t> record(other.GetRecordSize());
    other.InitRecordBuffer(record.data());
    const int32_t number = 15, customer = 3;
    const int16_t qty = 4;
    other.PutField(1, record.data(), false, false, &number);
    other.PutField(2, record.data(), false, false, &customer);
    other.PutField(4, record.data(), false, false, &qty);
    other.AppendRecord(record.data(), false);
  }
  run.Execute();
  EXPECT_EQ(RowsText(run), "Jones|12;Brown|15");
}

// Copied results read their source tables ahead by blocks and take each row where the block
// holds it: every row of a table many blocks long (past a record buffer too small for it, and
// through blocks growing as the scan goes on), a self-join, an inner table ending mid-block,
// the NULL row of an outer join, grouping, a repeated run, and a live result of the same
// statement text afterwards, which walks the cursor itself.
TEST_F(SqlSelectDirectory, CopiedRowsAreReadAheadByBlocks) {
  // Long enough for a scan to reach its longest blocks.
  constexpr int32_t kRows = 2000;
  TBufferLimits limits;
  limits.MaxDataBufferSize = 4096;
  session_.SetBufferLimits(limits);
  CreateNumbers("numbers", kRows);
  std::string scan, join, groups;
  for (int32_t id = 3; id <= kRows; id += 7) {
    scan += (scan.empty() ? "" : ";") + std::to_string(id) + "|n" + std::to_string(id);
  }
  for (int32_t a = 1; a <= 8; ++a) {
    if (a >= 7) join += ";" + std::to_string(a) + "|NULL";
    for (int32_t b = a; a < 7 && b <= kRows; b += 7) {
      join += (join.empty() ? "" : ";") + std::to_string(a) + "|" + std::to_string(b);
    }
  }
  for (int32_t group = 0; group < 7; ++group) {
    int32_t count = 0;
    for (int32_t id = 1; id <= kRows; ++id) count += id % 7 == group ? 1 : 0;
    groups += (groups.empty() ? "" : ";") + std::to_string(group) + "|" + std::to_string(count);
  }
  // A self-join: each outer row is looked up again in the same table, whose reads replace the
  // read-ahead run the outer row may lie in.
  std::string self;
  for (int32_t id : {29, 290, 291, 292, 293, 294, 295, 296, 297, 298, 299}) {
    if (id % 7 == 0) continue;
    self += (self.empty() ? "" : ";") + std::to_string(id) + "|n" + std::to_string(id % 7);
  }
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT Id, Name FROM numbers WHERE Grp = 3", scan},
      {"SELECT a.Id, b.Name FROM numbers a JOIN numbers b ON b.Id = a.Grp "
       "WHERE a.Name LIKE 'n29%'",
       self},
      {"SELECT a.Id, b.Id FROM numbers a LEFT OUTER JOIN numbers b ON b.Grp = a.Id "
       "WHERE a.Id < 9",
       join},
      {"SELECT Grp, COUNT(*) FROM numbers GROUP BY Grp", groups},
  };
  for (const auto& [sql, rows] : cases) {
    SCOPED_TRACE(sql);
    Statement statement;
    TDataQuery& query = statement.Parse(sql);
    TSelectRun run(query);
    run.Prepare();
    for (int repeat = 0; repeat < 2; ++repeat) {
      run.Execute();
      EXPECT_EQ(RowsText(run), rows);
    }
  }
  Statement statement;
  TDataQuery& query = statement.Parse("SELECT Id, Name FROM numbers WHERE Grp = 3");
  query.RequestLive = true;
  TSelectRun run(query);
  run.Prepare();
  run.Execute();
  ASSERT_TRUE(run.Live());
  auto* live = dynamic_cast<TSqlDataCursor*>(run.LiveCursor());
  ASSERT_NE(live, nullptr);
  std::string live_rows;
  std::vector<uint8_t> record(live->Cursor().GetRecordSize());
  live->SetToBegin();
  while (live->GetNextRecord(record.data()) == 0) {
    int32_t id = 0;
    char name[48] = {};
    bool is_null = true;
    live->Cursor().GetField(1, record.data(), is_null, &id);
    live->Cursor().GetField(3, record.data(), is_null, name);
    live_rows += (live_rows.empty() ? "" : ";") + std::to_string(id) + "|" + name;
    // The live cursor stands on the record it gave.
    std::vector<uint8_t> current(record.size());
    ASSERT_EQ(live->Cursor().GetCurrentRecord(current.data()), 0);
    EXPECT_EQ(current, record);
  }
  EXPECT_EQ(live_rows, scan);
}

// A single table's rows are taken a block at a time, its records made current one after another
// in the row loop: the rows are those a record-by-record walk gives, whether the condition is
// tested on the record in place, evaluated, or absent, over records deleted singly and in long
// stretches, and a TOP or a row limit stops exactly at its row wherever that lies in a block;
// groups count the same records. A run told of its progress walks record by record and reports
// up to 100.
TEST_F(SqlSelectDirectory, SingleTableRowsAreTakenABlockAtATime) {
  constexpr int32_t kRows = 3000;
  TBufferLimits limits;
  limits.MaxDataBufferSize = 4096;
  session_.SetBufferLimits(limits);
  CreateNumbers("numbers", kRows);
  {
    TQueryStatement remove(directory_);
    remove.Prepare(
        "DELETE FROM numbers WHERE Id >= 700 AND Id < 1100; "
        "DELETE FROM numbers WHERE Id > 1500 AND Id < 1600 AND Grp = 1");
    remove.Execute();
  }
  const auto kept = [](int32_t id) {
    return !(id >= 700 && id < 1100) && !(id > 1500 && id < 1600 && id % 7 == 1);
  };
  const auto ids = [&](auto&& pass, size_t limit) {
    std::string out;
    size_t count = 0;
    for (int32_t id = 1; id <= kRows && count < limit; ++id) {
      if (!kept(id) || !pass(id)) continue;
      out += (out.empty() ? "" : ";") + std::to_string(id);
      ++count;
    }
    return out;
  };
  // "group|count" of the first `limit` records passing.
  const auto groups = [&](auto&& pass, size_t limit) {
    std::map<int32_t, int32_t> counts;
    size_t taken = 0;
    for (int32_t id = 1; id <= kRows && taken < limit; ++id) {
      if (!kept(id) || !pass(id)) continue;
      ++counts[id % 7];
      ++taken;
    }
    std::string out;
    for (const auto& [group, count] : counts) {
      out += (out.empty() ? "" : ";") + std::to_string(group) + "|" + std::to_string(count);
    }
    return out;
  };
  const auto all = [](int32_t) { return true; };
  const auto third = [](int32_t id) { return id % 7 == 3; };
  const auto ones = [](int32_t id) { return id % 7 == 1; };
  struct Case {
    std::string sql;
    int32_t max_rows;  // -1: none
    std::string rows;
  };
  const std::vector<Case> cases = {
      {"SELECT Id FROM numbers", -1, ids(all, SIZE_MAX)},
      {"SELECT Id FROM numbers WHERE Grp = 3", -1, ids(third, SIZE_MAX)},
      {"SELECT Id FROM numbers WHERE Grp = 1", -1, ids(ones, SIZE_MAX)},
      {"SELECT Id FROM numbers WHERE Grp * 2 = 6", -1, ids(third, SIZE_MAX)},
      {"SELECT Id FROM numbers WHERE Grp = 3 TOP 5", -1, ids(third, 5)},
      {"SELECT Id FROM numbers TOP 1234", -1, ids(all, 1234)},
      {"SELECT Id FROM numbers WHERE Grp = 3", 150, ids(third, 150)},
      {"SELECT Id FROM numbers", 2001, ids(all, 2001)},
      {"SELECT Id FROM numbers WHERE Name = 'n3000' OR Id = 1", -1, "1;3000"},
      {"SELECT Grp, COUNT(*) FROM numbers GROUP BY Grp", -1, groups(all, SIZE_MAX)},
      {"SELECT Grp, COUNT(*) FROM numbers WHERE Id > 1000 GROUP BY Grp", -1,
       groups([](int32_t id) { return id > 1000; }, SIZE_MAX)},
      {"SELECT Grp, COUNT(*) FROM numbers GROUP BY Grp", 1500, groups(all, 1500)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql + " limit " + std::to_string(c.max_rows));
    for (const bool told : {false, true}) {
      Statement statement;
      TDataQuery& query = statement.Parse(c.sql);
      query.MaxRowCount = c.max_rows;
      std::vector<int> percents;
      const TSelectProgressHandler handler = [&](int percent, bool&) {
        percents.push_back(percent);
      };
      std::unique_ptr<TSelectRun> run =
          told ? RunSelectStatement(query, handler) : RunSelectStatement(query);
      EXPECT_EQ(RowsText(*run), c.rows) << (told ? "told of progress" : "");
      if (told) {
        ASSERT_FALSE(percents.empty());
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
        EXPECT_EQ(percents.back(), 100);
      }
      // Executed again, the blocks read afresh.
      run->Execute();
      EXPECT_EQ(RowsText(*run), c.rows);
    }
  }
}

// Sorts of many rows move every row once into its place, equal keys keeping the order the rows
// were produced in; and a run's list of rows, sort work and read-ahead block serve the next runs
// of the thread, whatever their shapes: more or fewer columns, values on the heap before values in
// place or NULL, a join's two sources, a result cut by TOP.
TEST_F(SqlSelectDirectory, SortedRowsAndTheRoomLaterRunsReuse) {
  constexpr int32_t kRows = 1500;
  CreateNumbers("numbers", kRows);
  auto join = [](std::string& out, const std::string& row) {
    out += (out.empty() ? "" : ";") + row;
  };
  std::string by_group_descending;
  for (int32_t group = 6; group >= 0; --group) {
    for (int32_t id = 1; id <= kRows; ++id) {
      if (id % 7 == group)
        join(by_group_descending, std::to_string(group) + "|" + std::to_string(id));
    }
  }
  // Six names joined: the longer ones do not fit in place.
  std::vector<std::pair<std::string, int32_t>> longs;
  for (int32_t id = 2; id <= kRows; id += 7) {
    const std::string name = "n" + std::to_string(id);
    longs.emplace_back(name + "-" + name + "-" + name + "-" + name + "-" + name + "-" + name, id);
  }
  std::sort(longs.begin(), longs.end());
  ASSERT_TRUE(std::any_of(longs.begin(), longs.end(), [](const auto& entry) {
    return entry.first.size() > size_t{TSqlBytes::kInline};
  }));
  std::string long_names;
  for (const auto& [text, id] : longs) join(long_names, text + "|" + std::to_string(id));
  std::vector<std::string> names;
  for (int32_t id = 5; id <= kRows; id += 7) names.push_back("n" + std::to_string(id));
  std::sort(names.rbegin(), names.rend());
  std::string names_descending;
  for (const std::string& name : names) join(names_descending, name);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT Grp, Id FROM numbers ORDER BY Grp DESC", by_group_descending},
      {"SELECT Name || '-' || Name || '-' || Name || '-' || Name || '-' || Name || '-' || Name "
       "AS Long, Id FROM numbers WHERE Grp = 2 ORDER BY Long",
       long_names},
      {"SELECT City, Id FROM customers ORDER BY City, Id", "NULL|4;London|1;London|3;Paris|2"},
      {"SELECT Grp, Id FROM numbers ORDER BY Grp, Id DESC TOP 5",
       "0|1498;0|1491;0|1484;0|1477;0|1470"},
      {"SELECT Name FROM numbers WHERE Grp = 5 ORDER BY Name DESC NOCASE", names_descending},
      {"SELECT DISTINCT Grp FROM numbers", "0;1;2;3;4;5;6"},
      {"SELECT n.Id, c.Name FROM numbers n JOIN customers c ON c.Id = n.Grp WHERE n.Id < 15 "
       "ORDER BY c.Name, n.Id",
       "4|Adams;11|Adams;3|Brown;10|Brown;2|Jones;9|Jones;1|Smith;8|Smith"},
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& [sql, rows] : cases) {
      SCOPED_TRACE(sql);
      Statement statement;
      TDataQuery& query = statement.Parse(sql);
      std::unique_ptr<TSelectRun> run = RunSelectStatement(query);
      EXPECT_EQ(RowsText(*run), rows);
      // Executed again, into the room the run's own rows left.
      run->Execute();
      EXPECT_EQ(RowsText(*run), rows);
    }
  }
}

// A run holds a read lock only from its refresh to its first block: a scan lets another
// directory's writer in between its blocks, every run gives back what it took however it ends,
// and a prepared run sees what that writer changed since the last one.
TEST_F(SqlSelectDirectory, RunsGiveBackTheirReadLocksAfterTheFirstBlock) {
  constexpr int32_t kRows = 600;
  CreateNumbers("numbers", kRows);
  TDataSession other_session;
  TDataDirectory* other = OpenDataDirectory(other_session, "Other", dir_.path());
  {
    // A writer kept out fails at its first try instead of waiting.
    ScopedLockRetry once({1, std::chrono::milliseconds(0)}, [](std::chrono::milliseconds) {});
    TDataCursor probe(directory_);  // shares the table object the runs read
    probe.SetTableName("numbers");
    probe.Open();
    TDataCursor writer(other);
    writer.SetTableName("numbers");
    writer.Open();
    int32_t next_id = kRows;
    const auto write = [&] {
      try {
        AppendNumber(writer, ++next_id);
      } catch (const EMarlEngineError& error) {
        ADD_FAILURE() << "the writer was kept out: " << error.what();
      }
    };

    Statement scan_statement;
    int writes = 0;
    const auto between_blocks = [&](int percent, bool&) {
      if (percent == 100) return;
      EXPECT_FALSE(probe.Table()->ReadLockHeld()) << percent;
      if (writes++ < 3) write();
    };
    std::unique_ptr<TSelectRun> scan = RunSelectStatement(
        scan_statement.Parse("SELECT Id FROM numbers WHERE Grp = 3"), between_blocks);
    EXPECT_GE(writes, 3);
    EXPECT_GE(scan->Rows().size(), static_cast<size_t>(kRows / 7));
    EXPECT_FALSE(probe.Table()->ReadLockHeld());

    for (const std::string sql :
         {// The other directory writes to customers meanwhile: the run fails between taking
          // the lock of numbers and that of customers.
          "SELECT n.Name FROM numbers n, customers c WHERE n.Id = c.Id",
          "SELECT Name FROM numbers WHERE Id = 5", "SELECT COUNT(*) FROM numbers",
          "SELECT a.Name FROM numbers a JOIN numbers b ON b.Id = a.Grp WHERE a.Id < 20",
          "SELECT Name FROM numbers WHERE Id IN (SELECT Grp FROM numbers WHERE Id < 3)",
          "SELECT Name FROM numbers WHERE Id = 5 WITH LOCKS"}) {
      SCOPED_TRACE(sql);
      Statement statement;
      TSelectRun run(statement.Parse(sql));
      run.Prepare();
      TDataCursor customers(other);
      customers.SetTableName("customers");
      customers.Open();
      const bool blocked = sql.find("customers") != std::string::npos;
      if (blocked) customers.WriteLock();
      uint16_t code = 0;
      try {
        run.Execute();
      } catch (const EMarlEngineError& error) {
        code = error.ErrorCode;
      }
      if (blocked) customers.WriteUnlock();
      EXPECT_EQ(code, blocked ? MARL_LOCKTIMEOUT : 0);
      EXPECT_FALSE(probe.Table()->ReadLockHeld());
      EXPECT_FALSE(probe.Table()->StatementReadLockHeld());
      write();
    }

    Statement lookup_statement;
    TSelectRun lookup(lookup_statement.Parse("SELECT Id FROM numbers WHERE Id > 600 AND Id < 700"));
    lookup.Prepare();
    for (int run = 0; run < 3; ++run) {
      lookup.Execute();
      std::string ids;
      for (int32_t id = kRows + 1; id <= next_id; ++id) {
        ids += (ids.empty() ? "" : ";") + std::to_string(id);
      }
      EXPECT_EQ(RowsText(lookup), ids) << run;
      write();
    }
  }
  CloseDataDirectory(other_session, other);
}

// A block that reached the end of a source's records ends its walk: under strict change
// detection, where every operation of a table cursor takes its lock, a run whose rows all came
// in its first block locks as often as one that found no row at all. The rows stay those of
// every run before, also for an inner table walked again for each outer row and after another
// cursor appended a record.
TEST_F(SqlSelectDirectory, AWalkEndsWithTheBlockThatReachedTheEnd) {
  CreateNumbers("numbers", 300);
  session_.SetStrictChangeDetection(true);
  struct Case {
    std::string sql;
    std::string rows;
  } cases[] = {
      {"SELECT Name FROM numbers WHERE Id = 0", ""},
      {"SELECT Name FROM numbers WHERE Id = 5", "n5"},
      {"SELECT Name FROM numbers WHERE Id < 4", "n1;n2;n3"},
      {"SELECT Name FROM numbers WHERE Id > 297", "n298;n299;n300"},
  };
  int locks_without_rows = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Statement statement;
    TSelectRun run(statement.Parse(c.sql));
    run.Prepare();
    run.Execute();
    EXPECT_EQ(RowsText(run), c.rows);
    testing::CountingLocks locks;
    {
      ScopedOsFileCalls install(&locks);
      run.Execute();
    }
    EXPECT_EQ(RowsText(run), c.rows);
    EXPECT_GT(locks.calls, 0);
    if (locks_without_rows < 0) locks_without_rows = locks.calls;
    EXPECT_EQ(locks.calls, locks_without_rows);
  }

  Statement join_statement;
  TSelectRun join(join_statement.Parse(
      "SELECT a.Id, b.Name FROM numbers a JOIN numbers b ON b.Id = a.Grp WHERE a.Id < 10"));
  join.Prepare();
  Statement tail_statement;
  TSelectRun tail(tail_statement.Parse("SELECT Name FROM numbers WHERE Id > 298"));
  tail.Prepare();
  for (int round = 0; round < 2; ++round) {
    join.Execute();
    EXPECT_EQ(RowsText(join), "1|n1;2|n2;3|n3;4|n4;5|n5;6|n6;8|n1;9|n2") << round;
    tail.Execute();
    EXPECT_EQ(RowsText(tail), round == 0 ? "n299;n300" : "n299;n300;n301") << round;
    TDataCursor writer(directory_);
    writer.SetTableName("numbers");
    writer.Open();
    if (round == 0) AppendNumber(writer, 301);
  }
}

// A filter activated for a caller that moves to the first record next leaves the cursor before
// its first visible record instead of near the record it stood on, and its next read gives that
// first record; an SQL source is placed so by each run, also when a live result's cursor was
// walked before the run is made again.
TEST_F(SqlSelectDirectory, ActivatedFiltersCanLeaveTheCursorBeforeItsFirstRecord) {
  CreateNumbers("numbers", 300);
  for (const bool to_begin : {false, true}) {
    SCOPED_TRACE(to_begin ? "to the begin" : "near its record");
    TDataCursor cursor(directory_);
    cursor.SetTableName("numbers");
    cursor.Open();
    std::vector<uint8_t> record(cursor.GetRecordSize());
    cursor.SetToBegin();
    for (int i = 0; i < 150; ++i) ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
    const std::string text = "Id > 100";
    TFilter* filter =
        cursor.AddFilter(nullptr, &text, false, false, true, true, false, {}, true, nullptr);
    cursor.ActivateFilter(filter, to_begin);
    EXPECT_EQ(cursor.Bof(), to_begin);
    EXPECT_FALSE(cursor.Eof());
    ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
    int32_t id = 0;
    bool is_null = true;
    cursor.GetField(1, record.data(), is_null, &id);
    EXPECT_EQ(id, to_begin ? 101 : 151);
  }

  Statement statement;
  TDataQuery& query = statement.Parse("SELECT Id FROM numbers WHERE Id > 100");
  query.RequestLive = true;
  TSelectRun run(query);
  run.Prepare();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    run.Execute();
    ASSERT_TRUE(run.Live());
    auto* live = dynamic_cast<TSqlDataCursor*>(run.LiveCursor());
    ASSERT_NE(live, nullptr);
    EXPECT_TRUE(live->Cursor().Bof());
    std::vector<uint8_t> record(live->Cursor().GetRecordSize());
    for (int32_t expected = 101; expected <= 110; ++expected) {
      ASSERT_EQ(live->GetNextRecord(record.data()), 0);
      int32_t id = 0;
      bool is_null = true;
      live->Cursor().GetField(1, record.data(), is_null, &id);
      EXPECT_EQ(id, expected);
    }
  }
}

// Code that holds a live result may narrow it with filters of its own on the result's cursor
// (a server does for its client): a run made again takes back only the filters it placed.
TEST_F(SqlSelectDirectory, ARunMadeAgainKeepsFiltersOthersSetOnTheLiveCursor) {
  CreateNumbers("numbers", 300);
  Statement statement;
  TDataQuery& query = statement.Parse("SELECT Id FROM numbers WHERE Id > 100");
  query.RequestLive = true;
  TSelectRun run(query);
  run.Prepare();
  run.Execute();
  ASSERT_TRUE(run.Live());
  auto* live = dynamic_cast<TSqlDataCursor*>(run.LiveCursor());
  ASSERT_NE(live, nullptr);
  const std::string text = "Id < 106";
  TFilter* mine =
      live->Cursor().AddFilter(nullptr, &text, false, false, true, true, false, {}, true, nullptr);
  live->Cursor().ActivateFilter(mine, true);
  const auto ids = [&] {
    std::vector<int32_t> found;
    std::vector<uint8_t> record(live->Cursor().GetRecordSize());
    live->Cursor().SetToBegin();
    while (live->GetNextRecord(record.data()) == 0) {
      int32_t id = 0;
      bool is_null = true;
      live->Cursor().GetField(1, record.data(), is_null, &id);
      found.push_back(id);
    }
    return found;
  };
  const std::vector<int32_t> expected = {101, 102, 103, 104, 105};
  EXPECT_EQ(ids(), expected);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    run.Execute();
    ASSERT_EQ(run.LiveCursor(), live);
    EXPECT_EQ(live->Cursor().FilterCount(), 2);
    EXPECT_EQ(ids(), expected);
  }
  live->Cursor().DropFilter(mine);
}

TEST_F(SqlSelectDirectory, SourceFiltersAnswerToTheirHandlesAmongOthersDroppedAndAdded) {
  CreateNumbers("numbers", 300);
  // Prepared trees come from filter texts on another cursor of the table.
  TDataCursor scratch(directory_);
  scratch.SetTableName("numbers");
  scratch.Open();
  const auto tree_of = [&](const std::string& text) {
    TFilter* filter =
        scratch.AddFilter(nullptr, &text, false, false, true, false, false, {}, true, nullptr);
    TExpToken* copy = CopyExpressionTree(filter->Tree());
    scratch.DropFilter(filter);
    return copy;
  };
  auto engine = std::make_unique<TDataCursor>(directory_);
  engine->SetTableName("numbers");
  engine->SetNaturalOrder(true);
  engine->Open();
  TSqlDataCursor source(std::move(engine));
  const auto ids = [&] {
    std::vector<int32_t> found;
    std::vector<uint8_t> record(source.Cursor().GetRecordSize());
    source.SetToBegin();
    while (source.GetNextRecord(record.data()) == 0) {
      int32_t id = 0;
      bool is_null = true;
      source.Cursor().GetField(1, record.data(), is_null, &id);
      found.push_back(id);
    }
    return found;
  };
  const auto between = [](int32_t low, int32_t high, int32_t group) {
    std::vector<int32_t> expected;
    for (int32_t id = low; id <= high; ++id) {
      if (group < 0 || id % 7 == group) expected.push_back(id);
    }
    return expected;
  };
  const int32_t above = source.AddFilter(tree_of("Id > 100"));
  const int32_t group = source.AddFilter(tree_of("Grp = 3"));
  const int32_t below = source.AddFilter(tree_of("Id <= 200"));
  EXPECT_LT(above, group);
  EXPECT_LT(group, below);
  EXPECT_TRUE(source.FilterServedByIndex(above));
  EXPECT_FALSE(source.FilterServedByIndex(group)) << "Grp has no index";
  EXPECT_TRUE(source.FilterServedByIndex(below));
  EXPECT_EQ(ids(), between(1, 300, -1)) << "added filters wait for their activation";
  for (const int32_t handle : {above, group, below}) source.ActivateFilter(handle);
  EXPECT_EQ(ids(), between(101, 200, 3));
  source.DropFilter(group);
  EXPECT_EQ(ids(), between(101, 200, -1));
  // A dropped handle names nothing any more; the others keep theirs.
  source.DropFilter(group);
  source.ActivateFilter(group);
  EXPECT_FALSE(source.FilterServedByIndex(group));
  source.SetFilterExpression(group, tree_of("Id = 1"));  // freed, not placed
  source.SetFilterExpression(below, tree_of("Id <= 150"));
  EXPECT_EQ(ids(), between(101, 150, -1));
  source.DropAllFilters();
  EXPECT_EQ(ids(), between(1, 300, -1));
  EXPECT_FALSE(source.FilterServedByIndex(above));
  const int32_t next = source.AddFilter(tree_of("Id < 5"));
  EXPECT_GT(next, below) << "handles are not given twice";
  source.ActivateFilter(next);
  EXPECT_EQ(ids(), between(1, 4, -1));
}

TEST_F(SqlSelectDirectory, AnIndexGivesTheOrderOfALiveResult) {
  struct OrderCase {
    std::string sql;
    bool live;
    std::string names;
  };
  for (const OrderCase& c : std::vector<OrderCase>{
           {"SELECT Name, City FROM customers ORDER BY City", true, "Adams;Smith;Brown;Jones"},
           {"SELECT Name, Id FROM customers WHERE Id > 1 ORDER BY Id", true, "Jones;Brown;Adams"},
           // The index on City is case-sensitive and ascending.
           {"SELECT Name, City FROM customers ORDER BY City NOCASE", false,
            "Adams;Smith;Brown;Jones"},
           {"SELECT Name, City FROM customers ORDER BY City DESC", false,
            "Jones;Smith;Brown;Adams"},
           {"SELECT Name, City FROM customers ORDER BY City, Name", false,
            "Adams;Brown;Smith;Jones"},
           {"SELECT Name, Id * 2 AS Twice FROM customers ORDER BY Twice", false,
            "Smith;Jones;Brown;Adams"},
       }) {
    SCOPED_TRACE(c.sql);
    Statement statement;
    TDataQuery& query = statement.Parse(c.sql);
    query.RequestLive = true;
    std::unique_ptr<TSelectRun> run = RunSelectStatement(query);
    ASSERT_EQ(run->Live(), c.live);
    if (c.live) {
      EXPECT_EQ(LiveNames(*run), c.names);
    } else {
      std::string names;
      for (size_t r = 0; r < run->Rows().size(); ++r) {
        names += (r > 0 ? ";" : "") + FormatValue(run->Rows()[r][0], run->Columns()[0]);
      }
      EXPECT_EQ(names, c.names);
    }
  }
}

TEST_F(SqlSelectDirectory, LiveResultColumnsNameTheirFields) {
  Statement statement;
  TDataQuery& query =
      statement.Parse("SELECT Name AS Who, City, Id FROM customers WHERE Region = 1");
  query.RequestLive = true;
  std::unique_ptr<TSelectRun> run = RunSelectStatement(query);
  ASSERT_TRUE(run->Live());
  std::vector<uint16_t> fields;
  for (const TResultColumnInfo& column : run->Columns()) fields.push_back(column.LiveField);
  EXPECT_EQ(fields, (std::vector<uint16_t>{2, 3, 1}));
  EXPECT_EQ(run->Columns()[0].Name, "Who");
  EXPECT_EQ(run->Columns()[0].Origin, "customers.Name");
  EXPECT_EQ(CursorRows(*run->ResultCursor()), "1|Smith|London|1;3|Brown|London|1");
  // A computed column gives a copied result.
  Statement computed;
  TDataQuery& with_expression = computed.Parse("SELECT Name, Id * 10 FROM customers");
  with_expression.RequestLive = true;
  EXPECT_FALSE(RunSelectStatement(with_expression)->Live());
}

TEST_F(SqlSelectDirectory, LiveResultCursorIsTheTableCursor) {
  TQueryStatement statement(directory_);
  statement.SetRequestLive(true);
  statement.Prepare("SELECT Name, Id FROM customers WHERE City = 'London'");
  statement.Execute();
  TSelectRun* run = statement.Result();
  ASSERT_TRUE(run->Live());
  TDataCursor* cursor = run->ResultCursor();
  ASSERT_EQ(cursor, &dynamic_cast<TSqlDataCursor*>(run->LiveCursor())->Cursor());
  EXPECT_EQ(cursor->GetRecordCount(), 2);
}

// A WHERE that gives every field of a unique index one value finds its record through the index
// (no filter placed on the table) and gives the rows the same statement gives over a copy of the
// table without indexes; any other condition, or a value the key could miss a record by, runs
// with filters as before.
TEST_F(SqlSelectDirectory, AUniqueKeyGivenWholeFindsItsRecordByTheIndex) {
  const auto exec = [this](const std::string& sql) {
    TQueryStatement statement(directory_);
    statement.Prepare(sql);
    statement.Execute();
  };
  for (const char* table : {"keyed", "unkeyed"}) {
    exec(std::string("CREATE TABLE ") + table +
         " (Id INTEGER, Code CHAR(6), Part SMALLINT, Name CHAR(12), Tag CHAR(4), Big LARGEINT" +
         (std::string(table) == "keyed" ? ", PRIMARY KEY (Id))" : ")"));
    for (int id = 1; id <= 40; ++id) {
      // Texts of both cases, and one filling the field.
      const std::string code =
          id == 10 ? "ABCDE" : (id % 2 == 0 ? "a" : "A") + std::to_string(id / 3);
      const std::string name = id % 4 == 0 ? "NULL" : "'n" + std::to_string(id % 5) + "'";
      exec(std::string("INSERT INTO ") + table + " VALUES (" + std::to_string(id) + ", '" + code +
           "', " + std::to_string(id % 3) + ", " + name + ", 't" + std::to_string(id) + "', " +
           std::to_string(int64_t{id} * 10000000000) + ")");
    }
  }
  exec("CREATE UNIQUE INDEX ByCodePart ON keyed (Code, Part)");
  exec("CREATE UNIQUE NOCASE INDEX ByTag ON keyed (Tag)");
  exec("CREATE UNIQUE INDEX ByBig ON keyed (Big)");
  exec("CREATE INDEX ByName ON keyed (Name)");

  struct Case {
    std::string where;
    bool by_key;
  };
  const Case cases[] = {
      {"Id = 7", true},
      {"7 = Id", true},
      {"Id = 999", true},
      {"Id = 7 AND Name = 'n2'", true},
      {"Id = 7 AND Name = 'n3'", true},
      {"Name = 'n2' AND Id = 12 AND Part >= 0", true},
      {"Id = 7 OR Id = 8", false},
      {"Id >= 7", false},
      // A number keeping its value in the field's type is taken as of that type.
      {"Id = 7.0", true},
      {"Id = 7.5", false},
      {"Id = NULL", false},
      {"Id + 0 = 7", false},
      // Both fields of a key of two; one alone is no key.
      {"Code = 'A2' AND Part = 1", true},
      {"Part = 1 AND Code = 'a2'", true},
      {"Code = 'A2'", false},
      // Texts the stored ones are not equal to, though the key bytes written for them are.
      {"Code = 'A2 ' AND Part = 1", true},
      {"Code = 'ABCDEFG' AND Part = 1", true},
      {"Code = 'ABCDE' AND Part = 1", true},
      {"Code = '' AND Part = 1", false},
      // An index without case: the comparison keeps it.
      {"Tag = 't5'", true},
      {"Tag = 'T5'", true},
      {"UPPER(Tag) = 'T5'", false},
      {"Big = 70000000000", true},
      {"Big = 70000000001", true},
      // Not unique.
      {"Name = 'n2'", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    std::string expected;
    {
      Statement statement;
      TSelectRun run(statement.Parse("SELECT * FROM unkeyed WHERE " + c.where));
      run.Prepare();
      run.Execute();
      expected = RowsText(run);
    }
    Statement statement;
    TDataQuery& query = statement.Parse("SELECT * FROM keyed WHERE " + c.where);
    TSelectRun run(query);
    run.Prepare();
    for (int again = 0; again < 2; ++again) {
      run.Execute();
      EXPECT_EQ(RowsText(run), expected);
      const auto& source = dynamic_cast<TSqlDataCursor&>(*query.SourceTables[0]->Cursor);
      EXPECT_EQ(source.Cursor().FilterCount() == 0, c.by_key);
    }
  }
  // Every row found by its key.
  for (int id = 1; id <= 41; ++id) {
    Statement statement;
    TSelectRun run(statement.Parse("SELECT Id, Name FROM keyed WHERE Id = " + std::to_string(id)));
    run.Prepare();
    run.Execute();
    const std::string name = id % 4 == 0 ? "NULL" : "n" + std::to_string(id % 5);
    EXPECT_EQ(RowsText(run), id <= 40 ? std::to_string(id) + "|" + name : "");
  }
}

// A run by key sees what another program wrote since the last run: inserts, updates and deletes
// of the record, and a change of its key.
TEST_F(SqlSelectDirectory, ARunByKeySeesOthersWritesBetweenRuns) {
  TDataSession other_session;
  TDataDirectory* other = OpenDataDirectory(other_session, "Other", dir_.path());
  const auto write = [other](const std::string& sql) {
    TQueryStatement statement(other);
    statement.Prepare(sql);
    statement.Execute();
    if (statement.Kind() != kSqlCreateTable) EXPECT_EQ(statement.RowsAffected(), 1) << sql;
  };
  write("CREATE TABLE people (Id INTEGER, Name CHAR(10), PRIMARY KEY (Id))");
  write("INSERT INTO people VALUES (1, 'Ann')");
  {
    Statement statement;
    TDataQuery& query = statement.Parse("SELECT Name FROM people WHERE Id = 2");
    TSelectRun run(query);
    run.Prepare();
    const auto rows = [&run] {
      run.Execute();
      return RowsText(run);
    };
    EXPECT_EQ(rows(), "");
    write("INSERT INTO people VALUES (2, 'Bob')");
    EXPECT_EQ(rows(), "Bob");
    write("UPDATE people SET Name = 'Bea' WHERE Id = 2");
    EXPECT_EQ(rows(), "Bea");
    write("UPDATE people SET Id = 3 WHERE Id = 2");
    EXPECT_EQ(rows(), "");
    write("UPDATE people SET Id = 2 WHERE Id = 1");
    EXPECT_EQ(rows(), "Ann");
    write("DELETE FROM people WHERE Id = 2");
    EXPECT_EQ(rows(), "");
    EXPECT_EQ(dynamic_cast<TSqlDataCursor&>(*query.SourceTables[0]->Cursor).Cursor().FilterCount(),
              0);
  }
  CloseDataDirectory(other_session, other);
}

}  // namespace
}  // namespace dorvik::marl
