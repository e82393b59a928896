/*
 * Exercises expression trees after parsing: preparing them for evaluation, copying, comparing and
 * querying them, and writing them to byte streams and back. Most tests build a type-checked tree
 * from text and a FakeTable, run one operation on it, and compare the DumpTree text or use
 * TreesEqual. Raw token pointers go into an ExpTreeHolder, while evaluation results are released
 * by hand. The stream tests also damage good streams: the reader must either refuse them with one
 * error code and a null token, or return a tree that copying, preparing and evaluating can handle.
 */
#include "engine/expr/expr_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/expr/expr_eval.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/tests/expr_fixture.h"

namespace dorvik::marl {
namespace {

using namespace testing;

// Checks the text under filter rules, prepares the checked tree into a second tree and dumps that
// one. Each tree has its own holder because preparation returns a new tree and leaves the input to
// its owner; the dump is a string, so it outlives both.
std::string Prepared(FakeTable& table, const std::string& text, bool case_insensitive = false,
                     bool no_partial_compare = false) {
  ExpTreeHolder checked(CheckedTree(text, FilterContext(table)));
  ExpTreeHolder prepared(
      PrepareExpressionTree(*checked.get(), &table, 0, 0, case_insensitive, no_partial_compare));
  return DumpTree(prepared.get());
}

// Pins the rewritten form itself, so a change in how a comparison is prepared shows up here even
// when the records it matches stay the same.
TEST(PrepareExpressionTreeTest, TrailingWildcardsBecomePrefixComparisons) {
  FakeTable table;
  struct Case {
    const char* text;
    bool case_insensitive;
    bool no_partial_compare;
    const char* expected;
  };
  // A dump in square brackets is a string comparison with a length: 'Sm*' loses its wildcard and
  // compares 2 characters, while 0 with 'Smith' compares the whole text. 'ab**' loses both
  // wildcards, but 'ab***' and 'a*b*' stay plain comparisons. LIKE 'Sm%' comes out marked ci even
  // with the flag off, and ignores no_partial_compare. Numeric constants take the column's type
  // only if the value survives: 2.0 becomes int:2 for Qty, 2.7 stays a float, and 70000 is too
  // large for the 16-bit Small.
  const std::vector<Case> cases = {
      {"Name = 'Sm*'", false, false, "[= col:Name str:'Sm' 2]"},
      {"Name <> 'Sm*'", false, false, "[<> col:Name str:'Sm' 2]"},
      {"Name = 'Sm*'", false, true, "[= col:Name str:'Sm*' 0]"},
      {"Name = 'a*b*'", false, false, "(= col:Name str:'a*b*')"},
      {"Name = '*a'", false, false, "(= col:Name str:'*a')"},
      {"Name = 'ab**'", false, false, "[= col:Name str:'ab' 2]"},
      {"Name = 'ab***'", false, false, "(= col:Name str:'ab***')"},
      {"Name = '*'", false, false, "[= col:Name str:'' 0]"},
      {"Name > 'Sm*'", false, false, "(> col:Name str:'Sm*')"},
      {"Name = 'Smith'", true, false, "[= col:Name str:'Smith' 0 ci]"},
      {"Name <> 'Sm*'", true, false, "[<> col:Name str:'Sm' 2 ci]"},
      {"Name = 'Sm*'", true, true, "[= col:Name str:'Sm*' 0 ci]"},
      {"Name LIKE 'Sm%'", false, false, "[= col:Name str:'Sm' 2 ci]"},
      {"Name NOT LIKE 'Sm%%'", false, false, "[<> col:Name str:'Sm' 2 ci]"},
      {"Name LIKE 'Sm%'", false, true, "[= col:Name str:'Sm' 2 ci]"},
      {"Name LIKE '%Sm%'", false, false, "LIKE(col:Name, str:'%Sm%')"},
      {"Name LIKE 'S_%'", false, false, "LIKE(col:Name, str:'S_%')"},
      {"Name LIKE '%'", false, false, "LIKE(col:Name, str:'%')"},
      {"Name LIKE 'Smith'", false, false, "LIKE(col:Name, str:'Smith')"},
      {"Qty = 2 + 3", false, false, "(= col:Qty int:5)"},
      {"Small = 2", false, false, "(= col:Small small:2)"},
      {"Qty = 2.7", false, false, "(= col:Qty float:2.7)"},
      {"Qty = 2.0", false, false, "(= col:Qty int:2)"},
      {"Small = 70000", false, false, "(= col:Small int:70000)"},
      {"Amount = 2.5", false, false, "(= col:Amount bcd:2.5/2)"},
      {"Amount = 2.555", false, false, "(= col:Amount float:2.555)"},
      {"Price = 2", false, false, "(= col:Price float:2)"},
      {"OrderDate = CAST('2004-03-07 10:30' AS TIMESTAMP)", false, false,
       "(= col:OrderDate date:2004-03-07)"},
      {"Stamp > OrderDate", false, false, "(> col:Stamp col:OrderDate)"},
      {"Qty IN (1, 2.5, 3.0)", false, false, "IN(col:Qty, int:1, float:2.5, int:3)"},
      {"Qty BETWEEN 1 + 1 AND Small", false, false, "BETWEEN(col:Qty, int:2, col:Small)"},
      {"UPPER(Name) = UPPER('sm*')", false, false, "[= UPPER(col:Name) str:'SM' 2]"},
      {"LENGTH(SUBSTRING(Name FROM 1 + 1)) > 2", false, false,
       "(> LENGTH(SUBSTRING(col:Name, int:2)) int:2)"},
      {"NOT (Qty = 1) AND Active", false, false,
       "(AND (NOT (= col:Qty int:1)) (= col:Active bool:1))"},
  };
  for (const Case& c : cases) {
    // The same text occurs with different flags, so the trace names the flags to tell a failing
    // row from its neighbours.
    SCOPED_TRACE(std::string(c.text) + (c.case_insensitive ? " ci" : "") +
                 (c.no_partial_compare ? " whole" : ""));
    EXPECT_EQ(Prepared(table, c.text, c.case_insensitive, c.no_partial_compare), c.expected);
  }
}

// Runs the prepared forms against records, which shows that the rewritten comparisons also give
// the right answers. The dump test alone would not notice a wrong length being applied during
// evaluation.
TEST(PrepareExpressionTreeTest, PreparedComparisonsMatchTheRightRecords) {
  FakeTable table;
  struct Case {
    const char* name;
    const char* filter;
    bool case_insensitive;
    bool no_partial_compare;
    bool expected;
  };
  // With no_partial_compare the star is ordinary text, so 'Sm*' matches the record "Sm*" but not
  // "Smith". A case-insensitive comparison without a wildcard still covers the whole value, so
  // 'smith' does not match "Smithson".
  const std::vector<Case> cases = {
      {"Smith", "Name = 'Sm*'", false, false, true},
      {"Smith", "Name = 'sm*'", false, false, false},
      {"Smith", "Name = 'sm*'", true, false, true},
      {"Smith", "Name = 'Sm*'", false, true, false},
      {"Sm*", "Name = 'Sm*'", false, true, true},
      {"Smithson", "Name = 'smith'", true, false, false},
      {"Smith", "Name LIKE 'sm%'", false, false, true},
      {"Sa", "Name LIKE 'S_%'", false, false, true},
      {"", "Name LIKE '%'", false, false, false},
      {"x", "Name LIKE '%'", false, false, true},
      {"Smith", "Name NOT LIKE 'Sm%'", false, false, false},
      {"", "Name = '*'", false, false, false},
      {"", "Name NOT LIKE 'Sm%'", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.filter);
    table.ClearRecord();
    // An empty name is not stored at all, so these rows test a record without a Name. Such a
    // record fails both LIKE '%' and = '*', yet passes NOT LIKE 'Sm%'.
    if (*c.name != 0) table.Set("Name", Str(c.name));
    EXPECT_EQ(EvalFilter(table, c.filter, c.case_insensitive, c.no_partial_compare),
              c.expected ? "bool:1" : "bool:0");
  }
  // Integer column = 2.7 matches no integer; = 2.0 matches 2.
  table.ClearRecord();
  table.Set("Qty", I32(2));
  EXPECT_EQ(EvalFilter(table, "Qty = 2.7"), "bool:0");
  EXPECT_EQ(EvalFilter(table, "Qty = 2.0"), "bool:1");
  table.Set("OrderDate", Date(2004, 3, 7));
  // The time part does not prevent the match, because preparation turns the timestamp constant
  // into the date 2004-03-07 before it is compared with the date column.
  EXPECT_EQ(EvalFilter(table, "OrderDate = CAST('2004-03-07 10:30' AS TIMESTAMP)"), "bool:1");
}

// The filter needs both a wildcard rewrite and the folding of 1 + 1, so preparation that edited
// its input in place would be caught.
TEST(PrepareExpressionTreeTest, LeavesTheGivenTreeUnchanged) {
  FakeTable table;
  ExpTreeHolder checked(CheckedTree("Name = 'Sm*' AND Qty = 1 + 1", FilterContext(table)));
  // The reference copy has to be taken before preparation; taken afterwards, it would carry the
  // same damage as the tree it is compared with.
  ExpTreeHolder before(CopyExpressionTree(checked.get()));
  ExpTreeHolder prepared(PrepareExpressionTree(*checked.get(), &table, 0, 0, true, false));
  EXPECT_TRUE(TreesEqual(checked.get(), before.get()));
  // Guards against a vacuous pass: if preparation did nothing, the check above would hold as well.
  EXPECT_FALSE(TreesEqual(checked.get(), prepared.get()));
  // Parent links in the new tree must lead to the new root. A link copied as it stood would point
  // into the checked tree, which has a different owner.
  EXPECT_EQ(prepared->Left()->Parent(), prepared.get());
}

TEST(EndsWithWildcardTest, OneOrTwoTrailingWildcardsAndNoOther) {
  struct Case {
    const char* text;
    bool expected;
  };
  // One or two wildcards at the end are accepted, provided none is left in front of them. In "***"
  // the third star counts as an earlier one, so the answer is false, just as for "a*b*" and "*a*".
  // A text made only of one or two stars passes with an empty prefix.
  for (const Case& c : std::vector<Case>{{"", false},
                                         {"*", true},
                                         {"**", true},
                                         {"***", false},
                                         {"Sm*", true},
                                         {"ab**", true},
                                         {"a*b*", false},
                                         {"*a", false},
                                         {"*a*", false},
                                         {"abc", false}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EndsWithWildcard(0, 0, c.text, '*'), c.expected);
  }
}

TEST(ExpressionTreeTest, CopiesAreEqualAndIndependent) {
  FakeTable table;
  // AND binds tighter than OR, so the root is the OR, its left side the SUBSTRING comparison and
  // its right side the AND of IN and NOT. The tree thus has operand links as well as argument
  // lists to copy.
  ExpTreeHolder tree(
      CheckedTree("SUBSTRING(Name FROM 2 FOR Qty) = 'ab' OR Qty IN (1, 2) AND NOT Active",
                  FilterContext(table)));
  ExpTreeHolder copy(CopyExpressionTree(tree.get()));
  EXPECT_TRUE(TreesEqual(tree.get(), copy.get()));
  // Equal content is not enough: the children must be different tokens, or two holders would
  // release the same ones.
  EXPECT_NE(copy->Left(), tree->Left());
  EXPECT_EQ(copy->Left()->Parent(), copy.get());
  EXPECT_EQ(DumpTree(copy.get()), DumpTree(tree.get()));
  // A change to the copy shows in the comparison, not in the original.
  copy->Right()->Right()->Left()->Left()->SetColumnName("Other");
  EXPECT_FALSE(TreesEqual(tree.get(), copy.get()));
  // The path goes from the OR to the AND, to the NOT, to the comparison with TRUE that type
  // checking puts around a bare Boolean, and then to its column. The original must still have its
  // old name there.
  EXPECT_EQ(tree->Right()->Right()->Left()->Left()->ColumnName(), "Active");
  EXPECT_EQ(CopyExpressionTree(nullptr), nullptr);
}

// Equality here is about structure, not meaning. Every token has to agree, along with its operands
// in order and its argument list.
TEST(ExpressionTreeTest, TreesEqualComparesTokensLinksAndArguments) {
  FakeTable table;
  const TypeCheckContext context =
      SqlContext(&table, "source columns", StringColumnNames::kNever, false);
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // Function and column names match without regard to case, so sum(QTY) equals SUM(Qty). Qty +
  // Small differs from Small + Qty although the sums are the same, and a longer COALESCE list or
  // another CHAR length is enough to make two trees unequal.
  const std::vector<Case> cases = {
      {"SUM(Qty)", "SUM(Qty)", true},
      {"SUM(Qty)", "sum(QTY)", true},
      {"SUM(Qty)", "SUM(Small)", false},
      {"SUM(Qty)", "MAX(Qty)", false},
      {"Qty + Small", "Qty - Small", false},
      {"Qty + Small", "Small + Qty", false},
      {"Name = 'a'", "Name = 'b'", false},
      {"COALESCE(Name, 'a')", "COALESCE(Name, 'a', 'b')", false},
      {"CAST(Qty AS CHAR(5))", "CAST(Qty AS CHAR(6))", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    ExpTreeHolder a(CheckedTree(c.a, context));
    ExpTreeHolder b(CheckedTree(c.b, context));
    EXPECT_EQ(TreesEqual(a.get(), b.get()), c.equal);
  }
  ExpTreeHolder a(CheckedTree("Qty", context));
  // Null equals only null, and either side may be the null one.
  EXPECT_TRUE(TreesEqual(nullptr, nullptr));
  EXPECT_FALSE(TreesEqual(a.get(), nullptr));
  EXPECT_FALSE(TreesEqual(nullptr, a.get()));
}

TEST(ExpressionTreeTest, QuestionsAskedOfATree) {
  FakeTable table;
  const TypeCheckContext context =
      SqlContext(&table, "HAVING clause", StringColumnNames::kNever, true);
  struct Case {
    const char* text;
    bool column;
    bool aggregate;
    bool is_or;
    const char* first_column;
  };
  // COUNT(*) counts as a column reference and reports the name "*". IsOrCondition looks at the top
  // token only, so an OR inside a NOT gives false. Columns are also found inside argument lists: 2
  // BETWEEN 1 AND Small yields Small.
  const std::vector<Case> cases = {
      {"Qty > 1", true, false, false, "Qty"},
      {"1 + 2 > 2", false, false, false, ""},
      {"SUM(Qty) > 1", true, true, false, "Qty"},
      {"COUNT(*) > 1", true, true, false, "*"},
      {"UPPER('a') = LOWER(Name)", true, false, false, "Name"},
      {"Qty > 1 OR Small > 1", true, false, true, "Qty"},
      {"NOT (Qty > 1 OR Small > 1)", true, false, false, "Qty"},
      {"Qty IN (1, Small)", true, false, false, "Qty"},
      {"2 BETWEEN 1 AND Small", true, false, false, "Small"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ExpTreeHolder tree(CheckedTree(c.text, context));
    EXPECT_EQ(HasColumnReference(tree.get()), c.column);
    EXPECT_EQ(HasAggregate(tree.get()), c.aggregate);
    EXPECT_EQ(IsOrCondition(tree.get()), c.is_or);
    // A tree of constants gives a null pointer here, which the next line turns into the empty name
    // used in the table.
    TExpToken* first = FirstColumnReference(tree.get());
    EXPECT_EQ(first == nullptr ? "" : first->ColumnName(), c.first_column);
  }
  ExpTreeHolder tree(CheckedTree("NOT (Qty > 1 AND Small > 1)", context));
  // The NOT token itself answers true, and so do the operators below it, but a column operand does
  // not, although it lies beneath the same NOT.
  EXPECT_TRUE(IsUnderNot(tree.get()));
  EXPECT_TRUE(IsUnderNot(tree->Left()));                   // AND under NOT
  EXPECT_TRUE(IsUnderNot(tree->Left()->Left()));           // > under AND under NOT
  EXPECT_FALSE(IsUnderNot(tree->Left()->Left()->Left()));  // a column
  ExpTreeHolder plain(CheckedTree("Qty > 1", context));
  EXPECT_FALSE(IsUnderNot(plain.get()));
  EXPECT_FALSE(IsUnderNot(nullptr));
}

TEST(ExpressionStreamTest, WrittenTreesReadBackEqual) {
  FakeTable table;
  const TypeCheckContext context =
      SqlContext(&table, "WHERE or JOIN clause", StringColumnNames::kNever, true);
  for (const char* text : {"Qty > 1 AND Name = 'Smith'", "Qty + Small * 2 - Big / 3 >= Price",
                           "SUBSTRING(Name FROM 2 FOR 3) LIKE 'a%' OR Qty IN (1, 2, 3)",
                           "COALESCE(City, Name, 'x') = 'x'", "CAST(Qty AS CHAR(5)) = '7'",
                           "NOT Active", "IF(Active THEN Qty ELSE Small) BETWEEN 1 AND 5"}) {
    SCOPED_TRACE(text);
    ExpTreeHolder tree(CheckedTree(text, context));
    // The three leading bytes are leftovers that the write has to replace. If it appended instead,
    // the buffer would be three bytes longer than the returned size and the next check would fail.
    std::vector<uint8_t> buffer = {9, 9, 9};
    int32_t size = WriteExpressionTree(tree.get(), buffer);
    EXPECT_EQ(static_cast<size_t>(size), buffer.size());
    TExpToken* read = nullptr;
    // The reader returns the number of bytes it consumed, so equality with the written size shows
    // that nothing was left over or read twice.
    EXPECT_EQ(ReadExpressionTree(buffer, read), size);
    ExpTreeHolder holder(read);
    EXPECT_TRUE(TreesEqual(tree.get(), read));
    EXPECT_EQ(DumpTree(read), DumpTree(tree.get()));
  }
  // No tree is a valid stream of zero bytes: writing null returns 0, and reading the empty buffer
  // returns 0 with the token still null.
  std::vector<uint8_t> buffer;
  EXPECT_EQ(WriteExpressionTree(nullptr, buffer), 0);
  TExpToken* none = nullptr;
  EXPECT_EQ(ReadExpressionTree(buffer, none), 0);
  EXPECT_EQ(none, nullptr);
}

TEST(ExpressionStreamTest, EmptyArgumentSlotsSurvive) {
  ExpTreeHolder tree(AcquireExpToken());
  tree->SetKind(kTokenFunction);
  tree->SetCode(kFuncCast);
  TExpToken* length = AcquireExpToken();
  length->SetKind(kTokenConstant);
  length->SetDataType(kExpTypeInteger);
  length->SetDataValue<int32_t>(5);
  // Filling slot 1 first leaves slot 0 empty, giving two slots with one token. The stream must
  // record the gap, or the length would come back as argument 0.
  tree->SetArgument(1, length);
  std::vector<uint8_t> buffer;
  WriteExpressionTree(tree.get(), buffer);
  TExpToken* read = nullptr;
  ReadExpressionTree(buffer, read);
  ExpTreeHolder holder(read);
  // The count is asserted because the next line indexes the list.
  ASSERT_EQ(read->ArgumentCount(), 2);
  EXPECT_EQ(read->GetArgument(0), nullptr);
  EXPECT_TRUE(TreesEqual(tree.get(), read));
}

TEST(ExpressionStreamTest, MalformedStreamsAreEngineErrors) {
  FakeTable table;
  ExpTreeHolder tree(CheckedTree("Qty > 1 AND UPPER(Name) = 'A'", FilterContext(table)));
  std::vector<uint8_t> good;
  WriteExpressionTree(tree.get(), good);

  auto read_fails = [](std::vector<uint8_t> bytes) {
    // The token starts as a non-null pointer that is never followed. Only a reader that clears it
    // on failure can satisfy the null check below, so a caller cannot be left with a stale
    // pointer.
    TExpToken* token = reinterpret_cast<TExpToken*>(&bytes);
    uint16_t code = 0;
    ErrorOf([&] { ReadExpressionTree(bytes, token); }, &code);
    return code == MARL_REMOTEINVREQUEST && token == nullptr;
  };
  // Every truncation of a valid stream fails cleanly.
  for (size_t cut = 1; cut < good.size(); ++cut) {
    // The cuts start at 1 because an empty buffer is not an error but the stream for no tree.
    SCOPED_TRACE(cut);
    EXPECT_TRUE(read_fails(std::vector<uint8_t>(good.begin(), good.begin() + cut)));
  }
  // A length item pointing past the end.
  std::vector<uint8_t> long_item = good;
  long_item[0] = 0xFF;
  long_item[1] = 0xFF;
  EXPECT_TRUE(read_fails(long_item));
  // A huge argument count.
  std::vector<uint8_t> bytes;
  TExpToken function;
  function.SetKind(kTokenFunction);
  function.ResetArguments(3);
  // The count written is 3. The token says its arguments follow at a position after it, but the
  // stream ends with this one token.
  function.SetArgumentsPos(1);
  function.Write(bytes, 0);
  EXPECT_TRUE(read_fails(bytes));
  // A chain deeper than any parsed tree: each token claims a Left subtree after it.
  std::vector<uint8_t> deep;
  TExpToken link;
  link.SetKind(kTokenUnary);
  link.SetLeftPos(1);
  int32_t position = 0;
  // Write returns the position for the next token, so the same link is laid down back to back,
  // giving a chain twice as long as the depth limit.
  for (int i = 0; i < 2 * kMaxExpressionDepth; ++i) position = link.Write(deep, position);
  EXPECT_TRUE(read_fails(deep));
}

TEST(ExpressionStreamTest, LegacyLayoutChainsTheArguments) {
  FakeTable table;
  const TypeCheckContext context =
      SqlContext(&table, "WHERE or JOIN clause", StringColumnNames::kNever, true);
  struct Case {
    const char* text;
    const char* expected;  // the converted tree: Left, Right, then Right chains
  };
  // Follows the Right links and puts each token's text in brackets, so a list of 2 then 3 reads
  // "[2][3]" and a null start gives an empty string.
  auto chain = [](const TExpToken* t) {
    std::string text;
    for (; t != nullptr; t = t->Right()) text += "[" + t->Text() + "]";
    return text;
  };
  {
    ExpTreeHolder tree(CheckedTree("SUBSTRING(Name FROM 2 FOR 3) = 'x'", context));
    ConvertToLegacyExpressionTree(tree.get());
    TExpToken* substring = tree->Left();
    // Conversion works in place: the argument list is emptied, the first argument becomes Left,
    // and the others hang from Right, each linked through the Right of the one before.
    EXPECT_EQ(substring->ArgumentCount(), 0);
    EXPECT_EQ(substring->Left()->ColumnName(), "Name");
    EXPECT_EQ(chain(substring->Right()), "[2][3]");
  }
  {
    ExpTreeHolder tree(CheckedTree("Qty IN (1, 2, 3)", context));
    ConvertToLegacyExpressionTree(tree.get());
    EXPECT_EQ(tree->Left()->ColumnName(), "Qty");
    EXPECT_EQ(chain(tree->Right()), "[1][2][3]");
    std::vector<uint8_t> buffer;
    EXPECT_GT(WriteLegacyExpressionTree(tree.get(), buffer), 0);
  }
  {
    ExpTreeHolder tree(CheckedTree("REPLACE('a' WITH 'b' IN Name) = 'x'", context));
    ConvertToLegacyExpressionTree(tree.get());
    // REPLACE changes the order: the text searched in, written last, becomes Left, and the search
    // and replacement strings form the chain.
    EXPECT_EQ(tree->Left()->Left()->ColumnName(), "Name");
    EXPECT_EQ(chain(tree->Left()->Right()), "[a][b]");
  }
  {
    ExpTreeHolder tree(CheckedTree("IF(Active THEN Qty ELSE Small) > 1", context));
    ConvertToLegacyExpressionTree(tree.get());
    TExpToken* function = tree->Left();
    EXPECT_EQ(function->Left()->Kind(), kTokenColumn);
    EXPECT_EQ(function->Right()->ColumnName(), "Qty");
    // IF does not chain its values; the ELSE value has a link of its own, Third.
    EXPECT_EQ(function->Third()->ColumnName(), "Small");
    std::vector<uint8_t> buffer;
    EXPECT_GT(WriteLegacyExpressionTree(tree.get(), buffer), 0);
  }
  {
    // COALESCE keeps its list; a BETWEEN whose low bound is an operator cannot chain either.
    ExpTreeHolder tree(
        CheckedTree("COALESCE(City, Name) = 'x' AND Qty BETWEEN 1 + 1 AND 3", context));
    // The low bound 1 + 1 already uses its Right link for its second operand, so there is no free
    // link for the high bound 3, and BETWEEN keeps its three arguments.
    ConvertToLegacyExpressionTree(tree.get());
    EXPECT_EQ(tree->Left()->Left()->ArgumentCount(), 2);
    EXPECT_EQ(tree->Right()->ArgumentCount(), 3);
  }
}

}  // namespace
}  // namespace dorvik::marl

namespace dorvik::marl {
namespace {

using namespace testing;

TEST(ExpressionTreeTest, DeepestParsedTreesRunThroughEveryWalk) {
  FakeTable table;
  table.Set("Qty", I32(1));
  std::string text = "Qty";
  // The comparison and the column add two levels to the additions, which nest to the left. With 3
  // terms the path is >, three + and Qty, 5 levels in all, so this count reaches exactly
  // kMaxExpressionDepth.
  const int terms = kMaxExpressionDepth - 2;
  for (int i = 0; i < terms; ++i) text += " + 1";
  text += " > 0";
  ExpTreeHolder checked(CheckedTree(text, FilterContext(table)));
  ExpTreeHolder copy(CopyExpressionTree(checked.get()));
  EXPECT_TRUE(TreesEqual(checked.get(), copy.get()));
  ExpTreeHolder prepared(PrepareExpressionTree(*checked.get(), &table, 0, 0, false, false));
  TExpToken* result = EvaluateExpression(*prepared.get(), nullptr, &table, 0, 0);
  EXPECT_EQ(ShowValue(*result), "bool:1");
  // The result of an evaluation is a token the caller has to give back; it has no holder here.
  ReleaseExpToken(result);
  std::vector<uint8_t> buffer;
  WriteExpressionTree(checked.get(), buffer);
  TExpToken* read = nullptr;
  ReadExpressionTree(buffer, read);
  ExpTreeHolder holder(read);
  EXPECT_TRUE(TreesEqual(checked.get(), read));
  // Cuts the four characters " > 0" off the end and compares the sum instead. Qty is 1 and each
  // term adds 1, so 3 terms would give 4, which is terms + 1.
  EXPECT_EQ(EvalFilter(table, text.substr(0, text.size() - 4) + " = " + std::to_string(terms + 1)),
            "bool:1");
}

}  // namespace
}  // namespace dorvik::marl

namespace dorvik::marl {
namespace {

using namespace testing;

// Every single-byte corruption of a valid stream either reads back into a tree that can be
// copied, prepared and evaluated, or is refused with an engine error; nothing crashes or leaks.
TEST(ExpressionStreamTest, CorruptedStreamsAreRefusedOrHarmless) {
  FakeTable table;
  table.Set("Name", Str("Smith"));
  table.Set("Qty", I32(3));
  // The text mixes function arguments, LIKE, an IN list, arithmetic and both logical operators, so
  // the altered bytes fall in many kinds of token.
  ExpTreeHolder tree(
      CheckedTree("SUBSTRING(Name FROM 2 FOR Qty) LIKE 'm%' AND Qty IN (1, 3) OR Amount / 2 > 1",
                  FilterContext(table)));
  std::vector<uint8_t> good;
  WriteExpressionTree(tree.get(), good);
  int refused = 0;
  int read = 0;
  for (size_t i = 0; i < good.size(); ++i) {
    for (uint8_t value : {uint8_t{0x00}, uint8_t{0x01}, uint8_t{0x7F}, uint8_t{0xFF}}) {
      std::vector<uint8_t> bytes = good;
      // Writing the value already there would leave the stream valid and count it as a read that
      // proves nothing.
      if (bytes[i] == value) continue;
      bytes[i] = value;
      TExpToken* token = nullptr;
      // Only the engine's own error is caught. Another exception type leaves the test body and
      // fails the test, which is how a wrong kind of refusal is noticed.
      try {
        ReadExpressionTree(bytes, token);
      } catch (const EMarlEngineError& error) {
        EXPECT_EQ(error.ErrorCode, MARL_REMOTEINVREQUEST);
        EXPECT_EQ(token, nullptr);
        ++refused;
        continue;
      }
      ++read;
      ExpTreeHolder holder(token);
      ExpTreeHolder copy(CopyExpressionTree(token));
      ExpTreeHolder prepared(PrepareExpressionTree(*token, &table, 0, 0, false, false));
      // The value is not checked, because a changed byte may legitimately change the answer. What
      // matters is that copying, preparing and evaluating finish without an exception and that the
      // result can be released.
      TExpToken* result = EvaluateExpression(*prepared.get(), nullptr, &table, 0, 0);
      ReleaseExpToken(result);
    }
  }
  // Both outcomes must occur at least once; otherwise a reader that refused everything, or
  // accepted everything, would pass the loop.
  EXPECT_GT(refused, 0);
  EXPECT_GT(read, 0);
}

}  // namespace
}  // namespace dorvik::marl
