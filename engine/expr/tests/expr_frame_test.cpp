// A tree evaluated record after record through one TExpressionFrame gives, for every record, the
// very token a fresh evaluation gives: its type, size, NULL flag and every byte of its buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/expr/exp_token.h"
#include "engine/expr/expr_eval.h"
#include "engine/expr/expr_tree.h"
#include "engine/expr/tests/expr_fixture.h"

namespace dorvik::marl {
namespace {

using namespace testing;

// Writes a value's bytes only, leaving what the buffer held after them: what a slot kept from an
// earlier, longer value would then show.
class BareHost : public FakeTable {
 public:
  bool GetColumnValue(const uint8_t* record_buffer, TExpToken& token) override {
    if (raise_on_read > 0 && --raise_on_read == 0) throw std::runtime_error("read failed");
    const size_t index = static_cast<size_t>(token.FieldNo()) - 1;
    if (index >= record.size()) return FakeTable::GetColumnValue(record_buffer, token);
    ++column_reads;
    const FakeValue& value = record[index];
    token.SetNull(!value.has_value());
    if (!value) return true;
    token.SetDataSize(static_cast<int32_t>(value->size()));
    std::memcpy(token.Data().data(), value->data(), value->size());
    return true;
  }
  // Raises on the n-th read from now (0: never).
  int raise_on_read = 0;
};

// Where two tokens differ, "" when they do not.
std::string Difference(const TExpToken& a, const TExpToken& b) {
  if (a.Kind() != b.Kind()) return "kind";
  if (a.DataType() != b.DataType() || a.SubType() != b.SubType()) return "type";
  if (a.DataSize() != b.DataSize()) return "size";
  if (a.Decimals() != b.Decimals()) return "decimals";
  if (a.IsNull() != b.IsNull()) return "null";
  if (a.DataCapacity() != b.DataCapacity()) return "capacity";
  if (std::memcmp(a.Data().data(), b.Data().data(), a.Data().size()) != 0) return "bytes";
  if (a.Text() != b.Text() || a.ColumnName() != b.ColumnName()) return "names";
  return "";
}

std::string Fresh(const TExpToken& tree, FakeTable& table, uint16_t language_id = 0) {
  TExpToken* value = EvaluateExpression(tree, nullptr, &table, language_id, 0);
  std::string shown = ShowValue(*value);
  ReleaseExpToken(value);
  return shown;
}

// Records whose values change in every column from one to the next: NULLs, texts of many
// lengths (memos beyond a buffer step, so a token's room grows and must come back), numbers of
// both signs, dates, BCD.
std::vector<std::vector<FakeValue>> Records(const FakeTable& layout) {
  const std::vector<FakeValue> names = {
      Str("Smith"),    Str(""),     kNull,   Str("a much longer name"),
      Str("smithers"), Str("déjà"), Str("S")};
  const std::vector<FakeValue> notes = {
      Str(std::string(600, 'n')),       Str("x"), kNull, Str("banana split"),
      Str(std::string(300, 'a') + "b"), Str("")};
  std::vector<std::vector<FakeValue>> records;
  for (int r = 0; r < 42; ++r) {
    FakeTable table;
    table.columns = layout.columns;
    table.ClearRecord();
    table.Set("Name", names[r % names.size()]);
    table.Set("City", names[(r * 3 + 1) % names.size()]);
    table.Set("Notes", notes[r % notes.size()]);
    table.Set("Active", r % 4 == 3 ? kNull : Bool(r % 2 == 0));
    table.Set("Qty", r % 5 == 4 ? kNull : I32(r * 3 - 20));
    table.Set("Small", I16(static_cast<int16_t>(r * 1000 - 9000)));
    table.Set("Big", r % 6 == 5 ? kNull : I64(5000000000LL - r));
    table.Set("Price", F64(r * 0.75 - 4));
    table.Set("Amount", r % 7 == 6 ? kNull : Bcd(r * 12345 - 100000, 2));
    table.Set("OrderDate", r % 8 == 7 ? kNull : Date(2003 + r % 3, 1 + r % 12, 1 + r % 28));
    table.Set("Stamp", Stamp(2004, 1 + r % 12, 7, r % 24, 30, 15));
    records.push_back(table.record);
  }
  return records;
}

struct Case {
  const char* text;
  bool filter;  // checked as a table filter, else as a select-list column
  bool case_insensitive = false;
};

const Case kCases[] = {
    {"Name = 'Smi*' AND Qty > 3", true},
    {"Name = 'smi*' OR City = 'déjà'", true, true},
    {"UPPER(Name) = 'SMITH' OR LOWER(City) LIKE '%s%'", true},
    {"Name > City AND NOT (City IS NULL)", true},
    {"Notes = 'x' OR Notes LIKE 'ban%'", true},
    {"Qty IN (1, 7, -5, NULL) OR Qty BETWEEN 2 AND 8", true},
    {"Name NOT LIKE 'S%' AND Active", true},
    {"EXTRACT(YEAR FROM OrderDate) = 2004 AND Stamp > '2004-06-01'", true},
    {"Amount * 2 + Price > 10 OR ABS(Qty - 10) < 5", true},
    {"Active = TRUE And Qty <> 7 And Name = null", true},
    {"SUBSTRING(Name FROM 2 FOR 3) || TRIM(BOTH 's' FROM City)", false},
    {"IF(Qty > 5 THEN Name ELSE City)", false},
    {"IFNULL(Name THEN City ELSE Notes)", false},
    {"COALESCE(Name, City, 'none')", false},
    {"ROUND(Amount TO 1)", false},
    {"ABS(Amount) + ABS(Qty)", false},
    {"POS('th' IN Name) + LENGTH(Notes) + OCCURS('a' IN Notes)", false},
    {"REPLACE('a' WITH 'bb' IN Notes)", false},
    {"CAST(Qty AS CHAR(10)) || Name", false},
    {"UPPER(SUBSTRING(REPLACE('i' WITH 'ii' IN Name) FROM 2)) || LOWER(Notes)", false},
    {"Name || Notes", false},
    {"Price / Qty - Big", false},
    {"CAST(Amount AS FLOAT) * Small", false},
    {"EXTRACT(WEEK FROM OrderDate) + EXTRACT(HOUR FROM Stamp)", false},
};

ExpTreeHolder Prepared(BareHost& table, const Case& c) {
  const TypeCheckContext context =
      c.filter ? FilterContext(table)
               : SqlContext(&table, "source columns", StringColumnNames::kQuotedOnly, false);
  ExpTreeHolder checked(CheckedTree(c.text, context));
  return ExpTreeHolder(
      PrepareExpressionTree(*checked.get(), &table, 0, 0, c.case_insensitive, false));
}

TEST(ExpressionFrameTest, EveryRecordGivesWhatAFreshEvaluationGives) {
  BareHost table;
  const auto records = Records(table);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    ExpTreeHolder tree = Prepared(table, c);
    ASSERT_TRUE(tree);
    TExpressionFrame frame;
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t r = 0; r < records.size(); ++r) {
        SCOPED_TRACE(r);
        table.record = records[r];
        TExpToken* fresh = EvaluateExpression(*tree.get(), nullptr, &table, 0, 0);
        const TExpressionValue framed = frame.Evaluate(*tree.get(), nullptr, &table, 0, 0);
        EXPECT_EQ(Difference(*framed, *fresh), "")
            << ShowValue(*framed) << " / " << ShowValue(*fresh);
        ReleaseExpToken(fresh);
      }
    }
  }
}

TEST(ExpressionFrameTest, ARecordThatRaisesLeavesTheNextOneRight) {
  BareHost table;
  const auto records = Records(table);
  const Case c = {"UPPER(Name) || Notes = 'SMITH' OR Qty IN (1, 7) OR City > Name", true};
  ExpTreeHolder tree = Prepared(table, c);
  TExpressionFrame frame;
  for (size_t r = 0; r < records.size(); ++r) {
    SCOPED_TRACE(r);
    table.record = records[r];
    // Every third record fails at one of its reads, part of its values written.
    if (r % 3 == 0) {
      table.column_reads = 0;
      Fresh(*tree.get(), table);
      ASSERT_GT(table.column_reads, 0);
      table.raise_on_read = 1 + static_cast<int>(r / 3) % table.column_reads;
      EXPECT_THROW(frame.Evaluate(*tree.get(), nullptr, &table, 0, 0), std::runtime_error);
      table.raise_on_read = 0;
    }
    const TExpressionValue framed = frame.Evaluate(*tree.get(), nullptr, &table, 0, 0);
    EXPECT_EQ(ShowValue(*framed), Fresh(*tree.get(), table));
  }
}

// Evaluates the tree for another table, through the same frame, while a column is read.
class NestingHost : public BareHost {
 public:
  bool GetColumnValue(const uint8_t* record_buffer, TExpToken& token) override {
    if (frame != nullptr && !inside) {
      inside = true;
      const TExpressionValue value = frame->Evaluate(*tree, nullptr, other, 0, 0);
      inner.push_back(ShowValue(*value));
      inside = false;
    }
    return BareHost::GetColumnValue(record_buffer, token);
  }
  TExpressionFrame* frame = nullptr;
  const TExpToken* tree = nullptr;
  BareHost* other = nullptr;
  bool inside = false;
  std::vector<std::string> inner;
};

TEST(ExpressionFrameTest, TwoCursorsAndANestedEvaluationKeepTheirOwnValues) {
  NestingHost first;
  BareHost second;
  const auto records = Records(first);
  const Case c = {"UPPER(Name) || COALESCE(City, 'none') || CAST(Qty AS CHAR(5))", false};
  ExpTreeHolder tree = Prepared(first, c);

  // Two cursors judging with one tree, each with its frame, in turns.
  TExpressionFrame frame_a;
  TExpressionFrame frame_b;
  for (size_t r = 0; r + 1 < records.size(); ++r) {
    SCOPED_TRACE(r);
    first.record = records[r];
    second.record = records[r + 1];
    const TExpressionValue a = frame_a.Evaluate(*tree.get(), nullptr, &first, 0, 0);
    const TExpressionValue b = frame_b.Evaluate(*tree.get(), nullptr, &second, 0, 0);
    EXPECT_EQ(ShowValue(*a), Fresh(*tree.get(), first));
    EXPECT_EQ(ShowValue(*b), Fresh(*tree.get(), second));
  }

  // The host evaluates the same tree through the frame that is evaluating.
  first.frame = &frame_a;
  first.tree = tree.get();
  first.other = &second;
  for (size_t r = 0; r + 1 < records.size(); ++r) {
    SCOPED_TRACE(r);
    first.record = records[r];
    second.record = records[r + 1];
    first.inner.clear();
    const TExpressionValue outer = frame_a.Evaluate(*tree.get(), nullptr, &first, 0, 0);
    const std::string outer_shown = ShowValue(*outer);
    first.frame = nullptr;
    EXPECT_EQ(outer_shown, Fresh(*tree.get(), first));
    ASSERT_EQ(first.inner.size(), 3u);  // one for each column read
    for (const std::string& inner : first.inner) EXPECT_EQ(inner, Fresh(*tree.get(), second));
    first.frame = &frame_a;
  }
}

TEST(ExpressionFrameTest, ATreeChangedOrReplacedIsFollowed) {
  BareHost table;
  table.Set("Qty", I32(9));
  table.Set("Name", Str("Smith"));
  ExpTreeHolder tree = Prepared(table, {"Qty IN (1, 7)", true});
  TExpressionFrame frame;
  EXPECT_EQ(ShowValue(*frame.Evaluate(*tree.get(), nullptr, &table, 0, 0)), "bool:0");

  // A list item swapped for another token: the frame does not know it.
  TExpToken* item = tree.get()->GetArgument(2);
  ASSERT_NE(item, nullptr);
  TExpToken* nine = AcquireExpTokenCopy(*item);
  nine->SetDataValue<int32_t>(9);
  tree.get()->SetArgument(2, nine);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(ShowValue(*frame.Evaluate(*tree.get(), nullptr, &table, 0, 0)), "bool:1");
  }
  tree.get()->SetArgument(2, item);
  ReleaseExpToken(nine);
  EXPECT_EQ(ShowValue(*frame.Evaluate(*tree.get(), nullptr, &table, 0, 0)), "bool:0");

  // A constant's value changed in place, as a parameter's is between runs.
  item->SetDataValue<int32_t>(9);
  EXPECT_EQ(ShowValue(*frame.Evaluate(*tree.get(), nullptr, &table, 0, 0)), "bool:1");

  // Another tree through the same frame, then one that holds a node in two places.
  ExpTreeHolder other = Prepared(table, {"Name = 'Smi*'", true});
  EXPECT_EQ(ShowValue(*frame.Evaluate(*other.get(), nullptr, &table, 0, 0)), "bool:1");
  TExpToken* shared = other.get()->Left();
  TExpToken* right = other.get()->Right();
  other.get()->SetRight(shared);
  EXPECT_EQ(ShowValue(*frame.Evaluate(*other.get(), nullptr, &table, 0, 0)),
            Fresh(*other.get(), table));
  other.get()->SetRight(right);
  EXPECT_EQ(ShowValue(*frame.Evaluate(*other.get(), nullptr, &table, 0, 0)), "bool:1");
}

TEST(ExpressionFrameTest, AValueTakenFromTheFrameOutlivesIt) {
  BareHost table;
  table.Set("Name", Str("Smith"));
  ExpTreeHolder tree = Prepared(table, {"UPPER(Name)", false});
  TExpToken* kept = nullptr;
  {
    TExpressionFrame frame;
    TExpressionValue value = frame.Evaluate(*tree.get(), nullptr, &table, 0, 0);
    kept = value.release();
  }
  EXPECT_EQ(ShowValue(*kept), "str:'SMITH'");
  EXPECT_EQ(kept->Kind(), kTokenConstant);
  ReleaseExpToken(kept);
}

}  // namespace
}  // namespace dorvik::marl
