/*
 * Runs the nested-loop join walk of TSourceTable over small in-memory integer tables and checks
 * the joined rows, the order of cursor reads and the filters that a link installs. The fixture
 * builds tables around fake cursors, conditions are assembled token by token, and AddJoin ties the
 * tables together. A walk then starts with FirstMatch and goes on with NextMatch or ContinueMatch.
 * Two hosts supply column values: one reads the candidate record inside a cursor's filter test,
 * the other reads the rows on which the tables currently stand. The remaining tests cover how
 * links merge conditions, set levels, mirror comparisons and check types.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/expr/expr_eval.h"
#include "engine/expr/tests/expression_dump.h"
#include "engine/sql/sql_statement.h"
#include "engine/sql/tests/sql_statement_fixture.h"

namespace dorvik::marl {
namespace {

using testing::DumpTree;

int32_t ReadInt(const uint8_t* record, uint16_t field_no) {
  int32_t value;
  // Field numbers start at 1 and each field takes four bytes, so field 2 is read from byte 4.
  // Copying the bytes avoids any demand on the alignment of the record.
  std::memcpy(&value, record + (field_no - 1) * 4, 4);
  return value;
}

// Reads a candidate record while a filter is tested.
class RecordHost : public TExpressionHost {
 public:
  bool GetColumnValue(const uint8_t* record_buffer, TExpToken& token) override {
    token.SetDataValue<int32_t>(ReadInt(record_buffer, token.FieldNo()));
    token.SetNull(false);
    return true;
  }
};

// Reads the current rows of the source tables; a table at its end reads as NULL.
class CurrentRowHost : public TExpressionHost {
 public:
  bool GetColumnValue(const uint8_t*, TExpToken& token) override {
    TSourceTable* table = std::get<TSourceTable*>(token.SourceTable());
    // The zero gives the token an integer value even at the end of the table, where the record
    // buffer must not be read.
    token.SetDataValue<int32_t>(0);
    token.SetNull(table->AtEnd);
    if (!table->AtEnd) token.SetDataValue<int32_t>(ReadInt(table->RecordBuffer(), token.FieldNo()));
    return true;
  }
};

// A table of integer columns whose reads pass the active filters and are logged as
// "<name>=<first column>", or "<name>:end".
class FakeCursor : public TSqlCursor {
 public:
  // The log is held by reference and shared by the cursors of a test, so its entries show how the
  // reads of different tables interleave.
  FakeCursor(std::string name, std::vector<std::vector<int32_t>> rows,
             std::vector<std::string>& log)
      : name_(std::move(name)), rows_(std::move(rows)), log_(log) {}

  int32_t RecordSize() const override { return 4 * Columns(); }
  void SetToBegin() override { position_ = 0; }
  // Each candidate is copied into the caller's buffer before the filters see it. A rejected row
  // therefore stays there until the next one overwrites it, and after MARL_EOF the buffer can
  // still hold a row that did not match.
  int GetNextRecord(uint8_t* buffer) override {
    while (position_ < rows_.size()) {
      const std::vector<int32_t>& row = rows_[position_++];
      // An empty row stands for a failing read. FailWith must have set a code before this row is
      // reached, because the initial 0 means success.
      if (row.empty()) return fail_code_;
      std::memcpy(buffer, row.data(), row.size() * 4);
      if (Passes(buffer)) {
        log_.push_back(name_ + "=" + std::to_string(row[0]));
        return 0;
      }
    }
    log_.push_back(name_ + ":end");
    return MARL_EOF;
  }
  uint16_t FieldNumberOf(std::string_view name) const override {
    return name == "x" ? 1 : (name == "y" ? 2 : 0);
  }
  bool FirstFieldInfo(uint16_t& number, std::string& name) const override {
    number = 1;
    name = "x";
    return true;
  }
  // Handles count up from 1 and are not reused after DropFilter. A new filter is inactive, so
  // Passes skips it until ActivateFilter is called; the holder takes over the tree.
  int32_t AddFilter(TExpToken* tree) override {
    filters_[++last_handle_] = {ExpTreeHolder(tree), false};
    return last_handle_;
  }
  void ActivateFilter(int32_t handle) override { filters_.at(handle).active = true; }
  // Replacing the tree keeps the handle and the active flag, so a filter can be rebound without
  // being activated again.
  void SetFilterExpression(int32_t handle, TExpToken* tree) override {
    filters_.at(handle).tree = ExpTreeHolder(tree);
  }
  void DropFilter(int32_t handle) override { filters_.erase(handle); }

  size_t FilterCount() const { return filters_.size(); }
  std::string FilterDump() const {
    return filters_.empty() ? "" : DumpTree(filters_.begin()->second.tree.get());
  }
  void FailWith(int code) { fail_code_ = code; }

 private:
  struct Filter {
    ExpTreeHolder tree;
    bool active;
  };
  // The first row sets the width for the whole table, so the other rows must not be longer. A
  // table without rows counts as one column, which keeps the record size at 4.
  int32_t Columns() const { return rows_.empty() ? 1 : static_cast<int32_t>(rows_[0].size()); }
  // Active filters are combined as AND: the first one that yields NULL or zero rejects the record,
  // and without active filters every record passes.
  bool Passes(const uint8_t* record) {
    for (const auto& [handle, filter] : filters_) {
      if (!filter.active) continue;
      ExpTreeHolder value(EvaluateExpression(*filter.tree.get(), record, &record_host_, 0, 0));
      if (value.get()->IsNull() || value.get()->DataAs<uint16_t>() == 0) return false;
    }
    return true;
  }

  std::string name_;
  std::vector<std::vector<int32_t>> rows_;
  std::vector<std::string>& log_;
  size_t position_ = 0;
  std::map<int32_t, Filter> filters_;
  int32_t last_handle_ = 0;
  int fail_code_ = 0;
  RecordHost record_host_;
};

class JoinDriverTest : public ::testing::Test {
 protected:
  JoinDriverTest() { query_.EvaluationHost = &host_; }

  // The table owns its cursor; cursors_ keeps only a plain pointer for inspection, valid while
  // that table lives. Reusing a name replaces the entry. The order of calls fixes the order of
  // columns in the rows from Walk.
  TSourceTable* Table(const std::string& name, std::vector<std::vector<int32_t>> rows) {
    auto table = std::make_unique<TSourceTable>(&query_);
    table->TableName = name;
    table->Alias = name;
    auto cursor = std::make_unique<FakeCursor>(name, std::move(rows), log_);
    cursors_[name] = cursor.get();
    table->Cursor = std::move(cursor);
    query_.SourceTables.push_back(std::move(table));
    return query_.SourceTables.back().get();
  }

  static TExpToken* Column(TSourceTable* table, uint16_t field_no) {
    TExpToken* token = AcquireExpToken();
    token->SetKind(kTokenColumn);
    token->SetTableName(table->Alias);
    token->SetColumnName(field_no == 1 ? "x" : "y");
    token->SetText(token->TableName() + "." + token->ColumnName());
    token->SetFieldNo(field_no);
    token->SetDataType(kExpTypeInteger);
    token->SetDataSize(4);
    token->SetSourceTable(table);
    return token;
  }

  // Links both directions of the tree, so neither operand may be null.
  static TExpToken* Binary(uint8_t code, const char* text, TExpToken* left, TExpToken* right) {
    TExpToken* token = AcquireExpToken();
    token->SetKind(kTokenBinary);
    token->SetCode(code);
    token->SetText(text);
    token->SetDataType(kExpTypeBoolean);
    token->SetLeft(left);
    token->SetRight(right);
    left->SetParent(token);
    right->SetParent(token);
    return token;
  }

  static TExpToken* Equal(TExpToken* left, TExpToken* right) {
    return Binary(kOpEqual, "=", left, right);
  }

  // Every joined row from the driver: each table's first column, "null" at its end.
  std::vector<std::string> Walk(TSourceTable* driver) {
    std::vector<std::string> rows;
    for (bool more = driver->FirstMatch(kJoinLink); more; more = driver->NextMatch()) {
      std::string row;
      for (const auto& table : query_.SourceTables) {
        if (!row.empty()) row += ",";
        // AtEnd is tested first because the buffer of an exhausted table may still hold a rejected
        // candidate.
        row += table->AtEnd ? "null" : std::to_string(ReadInt(table->RecordBuffer(), 1));
      }
      rows.push_back(row);
    }
    return rows;
  }

  testing::FakeQueryStatement statement_;
  TDataQuery query_{&statement_};
  CurrentRowHost host_;
  std::vector<std::string> log_;
  std::map<std::string, FakeCursor*> cursors_;
};

TEST_F(JoinDriverTest, InnerAndLeftOuterJoinsOfTwoTables) {
  struct Case {
    uint8_t kind;
    std::vector<std::vector<int32_t>> outer;
    std::vector<std::vector<int32_t>> inner;
    std::vector<std::string> rows;
  };
  // With outer rows 1, 2, 3 and inner rows 2, 3, 3, 4, the duplicate 3 gives two joined rows; 1
  // has no partner and appears only in the left outer join. An empty inner table gives a null row
  // per outer row, an empty outer table gives nothing.
  for (const Case& c : std::vector<Case>{
           {kJoinInner, {{1}, {2}, {3}}, {{2}, {3}, {3}, {4}}, {"2,2", "3,3", "3,3"}},
           {kJoinLeftOuter, {{1}, {2}, {3}}, {{2}, {3}, {3}, {4}}, {"1,null", "2,2", "3,3", "3,3"}},
           {kJoinInner, {{1}}, {{2}}, {}},
           {kJoinLeftOuter, {{1}}, {{2}}, {"1,null"}},
           {kJoinLeftOuter, {{1}, {2}}, {}, {"1,null", "2,null"}},
           {kJoinInner, {}, {{1}}, {}},
       }) {
    query_.SourceTables.clear();
    TSourceTable* a = Table("a", c.outer);
    TSourceTable* b = Table("b", c.inner);
    a->AddJoin(c.kind, Equal(Column(a, 1), Column(b, 1)), b);
    EXPECT_EQ(Walk(a), c.rows) << "kind " << int(c.kind);
  }
}

// The last link of a table turns fastest: the second link's table runs through all its rows
// before the first link's table moves on.
TEST_F(JoinDriverTest, TwoLinksTurnLikeACounter) {
  TSourceTable* a = Table("a", {{1}, {2}});
  TSourceTable* b = Table("b", {{10}, {11}});
  TSourceTable* c = Table("c", {{20}, {21}});
  a->AddJoin(kJoinLink, nullptr, b);
  a->AddJoin(kJoinLink, nullptr, c);
  EXPECT_EQ(Walk(a), (std::vector<std::string>{"1,10,20", "1,10,21", "1,11,20", "1,11,21",
                                               "2,10,20", "2,10,21", "2,11,20", "2,11,21"}));
  // The log proves the rewinding: c is read to its end four times, once per pair of a and b, b
  // twice and a once.
  EXPECT_EQ(log_, (std::vector<std::string>{"a=1",   "b=10",  "c=20",  "c=21",  "c:end", "b=11",
                                            "c=20",  "c=21",  "c:end", "b:end", "a=2",   "b=10",
                                            "c=20",  "c=21",  "c:end", "b=11",  "c=20",  "c=21",
                                            "c:end", "b:end", "a:end"}));
}

// An outer table without a match leaves the tables joined below it without rows as well.
TEST_F(JoinDriverTest, LeftOuterChainsGiveNullRowsBelow) {
  TSourceTable* a = Table("a", {{1}, {2}});
  TSourceTable* b = Table("b", {{2, 7}});
  TSourceTable* c = Table("c", {{7}, {8}});
  a->AddJoin(kJoinLeftOuter, Equal(Column(a, 1), Column(b, 1)), b);
  b->AddJoin(kJoinLeftOuter, Equal(Column(b, 2), Column(c, 1)), c);
  EXPECT_EQ(Walk(a), (std::vector<std::string>{"1,null,null", "2,2,7"}));

  // Inner below outer: a row of b without its c drops b, and a keeps its null row.
  query_.SourceTables.clear();
  a = Table("a", {{1}, {2}});
  b = Table("b", {{2, 9}});
  c = Table("c", {{7}});
  a->AddJoin(kJoinLeftOuter, Equal(Column(a, 1), Column(b, 1)), b);
  b->AddJoin(kJoinInner, Equal(Column(b, 2), Column(c, 1)), c);
  // For a=2, b.x=2 matches, but b.y=9 finds no c, whose only value is 7.
  EXPECT_EQ(Walk(a), (std::vector<std::string>{"1,null,null", "2,null,null"}));
}

TEST_F(JoinDriverTest, FiltersAreBoundToTheOuterRowAndReplaced) {
  TSourceTable* a = Table("a", {{5}, {6}});
  TSourceTable* b = Table("b", {{4}, {7}, {9}});
  a->AddJoin(kJoinInner, Binary(kOpLess, "<", Column(a, 1), Column(b, 1)), b);
  EXPECT_EQ(Walk(a), (std::vector<std::string>{"5,7", "5,9", "6,7", "6,9"}));
  // One filter on b, rebound for every row of a: b.x > the last a.x.
  EXPECT_EQ(cursors_["b"]->FilterCount(), 1u);
  // The condition a.x < b.x is turned round so that b's column stands on the left, and a.x is
  // replaced by its current value, 6 on the last row.
  EXPECT_EQ(cursors_["b"]->FilterDump(), "(> col:b.x integer:6)");
  // Freeing the link drops its filter.
  a->Joins.clear();
  EXPECT_EQ(cursors_["b"]->FilterCount(), 0u);
}

TEST_F(JoinDriverTest, ContinueMatchGoesOnAfterADeletedRow) {
  TSourceTable* a = Table("a", {{1}, {2}, {3}});
  TSourceTable* b = Table("b", {{2}, {3}});
  a->AddJoin(kJoinInner, Equal(Column(a, 1), Column(b, 1)), b);
  // Row 1 of a has no partner in b, so the first match is already on row 2.
  ASSERT_TRUE(a->FirstMatch(kJoinLink));
  EXPECT_EQ(ReadInt(a->RecordBuffer(), 1), 2);
  ASSERT_TRUE(a->ContinueMatch());
  EXPECT_EQ(ReadInt(a->RecordBuffer(), 1), 3);
  EXPECT_EQ(ReadInt(b->RecordBuffer(), 1), 3);
  EXPECT_FALSE(a->ContinueMatch());
  EXPECT_TRUE(a->AtEnd);
}

TEST_F(JoinDriverTest, StorageErrorsWhileReadingAreRaised) {
  TSourceTable* a = Table("a", {{1}, {}});
  // The second row of a is empty, so reading it returns this code, while FirstMatch still succeeds
  // on row 1.
  cursors_["a"]->FailWith(MARL_LOCKED);
  ASSERT_TRUE(a->FirstMatch(kJoinLink));
  try {
    a->NextMatch();
    FAIL() << "no error";
  } catch (const EMarlEngineError& error) {
    EXPECT_EQ(error.ErrorCode, MARL_LOCKED);
    EXPECT_EQ(error.ErrorTableName, "a");
  }
}

TEST_F(JoinDriverTest, AddJoinCombinesConditionsOfOneLink) {
  TSourceTable* a = Table("a", {{1}});
  TSourceTable* b = Table("b", {{1}});
  TSourceTable* c = Table("c", {{1}});
  TTableJoin* first = a->AddJoin(kJoinInner, Equal(Column(a, 1), Column(b, 1)), b);
  // The second condition came from an OR: the new connective is named after it.
  TExpToken* other = Binary(kOpOr, "or", Equal(Column(a, 2), Column(b, 2)),
                            Binary(kOpGreater, ">", Column(a, 1), Column(b, 2)));
  // The right operand is detached for AddJoin, which takes it over, and the unused left one is
  // freed. The parent set by Binary is what ties the operand to the OR, so that node is released
  // only after AddJoin.
  TExpToken* right = other->Right();
  other->SetRight(nullptr);
  TExpToken* left = other->Left();
  other->SetLeft(nullptr);
  FreeExpressionTree(left);
  EXPECT_EQ(a->AddJoin(kJoinInner, right, b), first);
  EXPECT_EQ(DumpTree(first->Condition), "(OR (= col:a.x col:b.x) (> col:a.x col:b.y))");
  // The dump prints OR whatever the spelling, so the text copied from the old node is checked
  // separately.
  EXPECT_EQ(first->Condition->Text(), "or");
  ReleaseExpToken(other);

  // A different join kind to the same table gets a link of its own instead of being merged.
  EXPECT_NE(a->AddJoin(kJoinLeftOuter, Equal(Column(a, 1), Column(b, 2)), b), first);
  EXPECT_EQ(a->Joins.size(), 2u);

  TTableJoin* link = a->AddJoin(kJoinLink, nullptr, c);
  // A plain link without a condition is taken over: the same object receives the kind and the
  // condition.
  EXPECT_EQ(a->AddJoin(kJoinInner, Equal(Column(a, 1), Column(c, 1)), c), link);
  EXPECT_EQ(link->Kind, kJoinInner);
  EXPECT_EQ(DumpTree(link->Condition), "(= col:a.x col:c.x)");
  EXPECT_TRUE(a->HasJoinTo(b));
  EXPECT_TRUE(a->HasJoinTo(c));
  EXPECT_FALSE(b->HasJoinTo(a));

  // Levels count on from the starting table, so it needs its own level first. Had b's link
  // counted, c would be at 3.
  a->Level = 1;
  b->AddJoin(kJoinLink, nullptr, c);
  a->SetJoinLevels();
  EXPECT_EQ(b->Level, 2);
  EXPECT_EQ(c->Level, 2);  // b's link has no kind and sets no level
}

TEST_F(JoinDriverTest, MirrorComparisonsSwapsOperands) {
  TSourceTable* a = Table("a", {{1}});
  TSourceTable* b = Table("b", {{1}});
  TExpToken* not_node = AcquireExpToken();
  not_node->SetKind(kTokenUnary);
  not_node->SetCode(kOpNot);
  not_node->SetText("NOT");
  not_node->SetLeft(Binary(kOpLessOrEqual, "< =", Column(a, 2), Column(b, 2)));
  TExpToken* condition =
      Binary(kOpAnd, "AND", Binary(kOpGreater, ">", Column(a, 1), Column(b, 1)), not_node);
  TTableJoin* join = a->AddJoin(kJoinInner, condition, b);
  join->MirrorComparisons();
  // Swapping operands keeps the meaning: a.x > b.x becomes b.x < a.x, and a.y <= b.y becomes b.y
  // >= a.y. The walk goes through AND and NOT and leaves them unchanged.
  EXPECT_EQ(DumpTree(join->Condition), "(AND (< col:b.x col:a.x) (NOT (>= col:b.y col:a.y)))");
  EXPECT_EQ(join->Condition->Left()->Text(), "<");
}

TEST_F(JoinDriverTest, CheckJoinConditionsWantsBooleans) {
  TSourceTable* a = Table("a", {{1}});
  TSourceTable* b = Table("b", {{1}});
  TypeCheckContext context;
  context.error_code = MARL_SQLPARSE;
  context.source_text = "WHERE or JOIN clause";
  // Column already fills in field number and type, so binding only has to report success.
  context.bind_column = [](TExpToken&) { return true; };
  a->AddJoin(kJoinInner, Equal(Column(a, 1), Column(b, 1)), b);
  EXPECT_NO_THROW(a->CheckJoinConditions(context));
  a->Joins.clear();
  // A bare integer column is no truth value, so the check must raise; the message begins with
  // source_text.
  a->AddJoin(kJoinInner, Column(b, 1), b);
  try {
    a->CheckJoinConditions(context);
    FAIL() << "no error";
  } catch (const EMarlEngineError& error) {
    EXPECT_EQ(error.ErrorCode, MARL_SQLPARSE);
    EXPECT_EQ(error.ErrorMessage, "WHERE or JOIN clause must be a boolean expression");
  }
}

}  // namespace
}  // namespace dorvik::marl
