// Filter objects and the filter list over a small in-memory table whose "indexes" mark their key
// ranges by comparing the stored values directly. Filter texts go through the real parser, type
// checker, preparation and evaluator; the tests check that index-served and record-read answers
// agree, which levels the analysis gives, and what the list refuses.
#include "engine/storage/cursors/filter_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/expr_eval.h"
#include "engine/expr/expr_tree.h"
#include "engine/storage/cursors/filter_list.h"
#include "engine/storage/formats/records_bitmap.h"
#include "engine/testing/engine_test_support.h"

namespace dorvik::marl {
namespace {

// Field numbers are the one-based positions of the names in BindColumn, which stores i + 1 in the
// token. The constants, the name table there and the switch in GetColumnValue have to change
// together.
constexpr uint16_t kFieldA = 1;  // integer
constexpr uint16_t kFieldS = 2;  // string of 8
constexpr uint16_t kFieldB = 3;  // boolean
constexpr uint16_t kFieldQ = 4;  // integer, never indexed

// One record of the fake table, with an empty optional standing for NULL. The tests fill it by
// position, as in Row{false, 5, {}, {}, {}}, so reordering the members would silently change what
// those rows mean.
struct Row {
  bool deleted = false;
  std::optional<int32_t> a;
  std::optional<std::string> s;
  std::optional<bool> b;
  std::optional<int32_t> q;
};

// Holds no keys: KeyMatches works out each answer from the rows on demand, so an index can never
// be out of step with the data. The case flag matters for the string field alone.
struct FakeIndex {
  uint16_t field;
  bool case_insensitive;
};

// The cast to unsigned char comes first because toupper is undefined for negative values other
// than EOF, which a plain char can hold.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Plays both the table under the filters and the host that the evaluator asks for column values.
// The counters let a test tell how an answer was reached: records_read for rows evaluated one by
// one, marks for sets filled from an index.
class FakeFilterTable : public TFilterTable, public TExpressionHost {
 public:
  std::vector<Row> rows;  // record n is rows[n - 1]
  std::vector<FakeIndex> indexes;
  // Position in indexes, with -1 for none selected. KeyMatches uses it as a subscript without
  // checking, so an index has to be selected before keys are counted or marked.
  int current = -1;
  bool threshold_allowed = true;
  bool remote = false;
  // Raised in Passes, which full scans, candidate scans and single-record checks go through. Zero
  // after an evaluation therefore means the indexes gave the whole answer.
  int records_read = 0;
  int marks = 0;
  // The widest set handed to MarkCondition, in words that may hold records.
  uint32_t widest_marked_set = 0;

  int32_t PhysicalRecordCount() override { return static_cast<int32_t>(rows.size()); }
  int32_t LiveRecordCount() override {
    return static_cast<int32_t>(
        std::count_if(rows.begin(), rows.end(), [](const Row& r) { return !r.deleted; }));
  }
  int32_t RecordSize() override { return 20; }
  uint16_t LanguageId() override { return 0; }
  uint16_t SortId() override { return 0; }
  std::string TableName() override { return "People"; }
  std::string DatabaseName() override { return "Test"; }
  bool ThresholdAllowed() override { return threshold_allowed; }
  bool Remote() override { return remote; }

  // The column name is matched without regard to case. Returning false for an unknown name is what
  // makes a text such as "Nope = 1" fail when the filter is added.
  bool BindColumn(TExpToken& token) override {
    static const char* const kNames[] = {"A", "S", "B", "Q"};
    static const uint8_t kTypes[] = {kExpTypeInteger, kExpTypeString, kExpTypeBoolean,
                                     kExpTypeInteger};
    // The sizes go with what GetColumnValue stores: four bytes for an int32_t, two for a Boolean
    // kept as uint16_t, and nine for the string, one more than its eight characters.
    static const int32_t kSizes[] = {4, 9, 2, 4};
    for (int i = 0; i < 4; ++i) {
      if (Upper(token.ColumnName()) == kNames[i]) {
        token.SetFieldNo(static_cast<uint16_t>(i + 1));
        token.SetDataType(kTypes[i]);
        token.SetSubType(0);
        token.SetDataSize(kSizes[i]);
        token.SetDecimals(0);
        token.SetTableName("");
        return true;
      }
    }
    return false;
  }
  TExpressionHost* ExpressionHost() override { return this; }

  // The buffer is not a packed record but the address of a Row, as Passes hands it over. Passing
  // real record bytes here would make the cast read garbage.
  bool GetColumnValue(const uint8_t* record_buffer, TExpToken& token) override {
    const Row& row = *reinterpret_cast<const Row*>(record_buffer);
    // The token is cleared and set to NULL before the field is looked at, so a short string leaves
    // no tail of the previous row's longer one, and an unknown field number leaves a NULL behind.
    std::fill(token.Data().begin(), token.Data().end(), 0);
    token.SetNull(true);
    switch (token.FieldNo()) {
      case kFieldA:
      case kFieldQ: {
        const auto& v = token.FieldNo() == kFieldA ? row.a : row.q;
        token.SetNull(!v.has_value());
        token.SetDataValue<int32_t>(v.value_or(0));
        return true;
      }
      case kFieldS:
        token.SetNull(!row.s.has_value());
        token.SetDataString(row.s.value_or(""));
        return true;
      case kFieldB:
        token.SetNull(!row.b.has_value());
        token.SetDataValue<uint16_t>(row.b.value_or(false) ? 1 : 0);
        return true;
      default:
        return false;
    }
  }

  // Judges one record, numbered from one, either by the callback or by the expression. Without a
  // tree the callback pointer is dereferenced, so one of the two must be given.
  bool Passes(int32_t record_no, const TExpToken* tree, const TFilterCallback* callback,
              void* context) {
    ++records_read;
    const Row& row = rows[static_cast<size_t>(record_no - 1)];
    const auto* buffer = reinterpret_cast<const uint8_t*>(&row);
    if (tree == nullptr) return (*callback)(context, nullptr, buffer, record_no);
    TExpToken* result = EvaluateExpression(*tree, buffer, this, 0, 0);
    // A NULL result rejects the record just as zero does. The answer is copied into pass before
    // the token is released, since the result must not be read after that.
    const bool pass = !result->IsNull() && result->DataAs<uint16_t>() != 0;
    ReleaseExpToken(result);
    return pass;
  }

  // In candidate mode the scan can only take records out of the set it is given; in other modes it
  // starts from every record. Deleted rows are skipped unread and keep their bit, so the result
  // still has to be combined with the live records.
  void ScanFilter(TRecordsBitmap& bitmap, const TExpToken* tree, const TFilterCallback* callback,
                  void* context, uint8_t mode, bool& restart) override {
    restart = false;
    if (mode != kFilterCandidateMode) {
      bitmap.SetSize(static_cast<uint32_t>(rows.size()));
      bitmap.SetAll();
    }
    // Both limits are needed: the candidate set may be smaller or larger than the table, and
    // rows[n - 1] must stay inside the vector.
    for (uint32_t n = 1; n <= bitmap.Size() && n <= rows.size(); ++n) {
      if (!bitmap.GetBit(n) || rows[n - 1].deleted) continue;
      if (!Passes(static_cast<int32_t>(n), tree, callback, context)) bitmap.ClearBit(n);
    }
  }
  // The record is looked up by number in rows and the buffer is ignored, which is why the tests
  // can call RecordWritten with nullptr. The row must already be in place before that call.
  bool EvaluateRecord(const uint8_t* record, int32_t record_no, const TExpToken* tree,
                      const TFilterCallback* callback, void* context) override {
    (void)record;
    return Passes(record_no, tree, callback, context);
  }

  // Takes the first index on the field. For the string field the case setting must match as well,
  // unless any_case is set. When nothing fits, the current index stays as it was, so a failed
  // search has no side effect.
  bool SelectIndexForField(uint16_t field_no, bool case_insensitive, bool any_case) override {
    for (size_t i = 0; i < indexes.size(); ++i) {
      const FakeIndex& index = indexes[i];
      if (index.field != field_no) continue;
      if (field_no == kFieldS && !any_case && index.case_insensitive != case_insensitive) continue;
      current = static_cast<int>(i);
      return true;
    }
    return false;
  }
  int CurrentIndexNumber() override { return current; }
  void SelectIndex(int number) override { current = number; }
  int32_t IndexKeySize() override { return 12; }

  // Whether the record's key on the current index lies in the condition's range.
  bool KeyMatches(const Row& row, const TIndexCondition& c) const {
    // The condition is tested against the currently selected index, and the check below catches a
    // caller that selected an index on another field.
    const FakeIndex& index = indexes[static_cast<size_t>(current)];
    EXPECT_EQ(index.field, c.field->FieldNo());
    const std::optional<int32_t>& number = c.field->FieldNo() == kFieldA ? row.a : row.q;
    const bool is_null = c.field->FieldNo() == kFieldS ? !row.s.has_value() : !number.has_value();
    uint8_t op = c.op;
    // An equality without a constant, or with a NULL one, becomes a NULL test before any
    // comparison, since compare would otherwise read a value that is not there.
    if (op == kOpEqual && (c.low == nullptr || c.low->IsNull())) op = kOpIsNull;
    if (op == kOpNotEqual && (c.low == nullptr || c.low->IsNull())) op = kOpIsNotNull;
    // "A <> 3" therefore yields the records where A is 3, both when counted and when marked.
    // Taking the complement also brings in the NULL records, which a walk over the keys below and
    // above 3 would miss.
    if (op == kOpNotEqual) op = kOpEqual;  // the caller inverts
    if (op == kOpIsNull) return is_null;
    // Settles IS NOT NULL and turns away NULL rows for every value comparison. Past this line the
    // row has a value, so compare can dereference the optionals.
    if (op == kOpIsNotNull || is_null) return !is_null && op == kOpIsNotNull;
    // Gives the sign of the row's key against the constant: -1 below, 0 equal, 1 above. The
    // operators below then only need to test that sign.
    auto compare = [&](const TExpToken* constant) {
      if (c.field->FieldNo() != kFieldS) {
        const int32_t k = constant->DataAs<int32_t>();
        return *number < k ? -1 : (*number > k ? 1 : 0);
      }
      std::string value = *row.s;
      std::string k = constant->DataString();
      // A case-insensitive index keeps upper case; the constant is folded only by a
      // comparison without case (UPPER(S) = 'bb' matches nothing).
      if (index.case_insensitive) value = Upper(value);
      if (c.fold_case) k = Upper(k);
      // Both sides are cut to the same length, so with a prefix length of 1 the values 'ba' and
      // 'bb' both become 'b' and equal a constant that begins with 'b'. The cut comes after the
      // case folding.
      if (c.prefix_length > 0) {
        value = value.substr(0, static_cast<size_t>(c.prefix_length));
        k = k.substr(0, static_cast<size_t>(c.prefix_length));
      }
      return value.compare(k) < 0 ? -1 : (value.compare(k) > 0 ? 1 : 0);
    };
    switch (op) {
      case kOpEqual:
        return compare(c.low) == 0;
      case kOpLess:
        return compare(c.low) < 0;
      case kOpGreater:
        return compare(c.low) > 0;
      case kOpLessOrEqual:
        return compare(c.low) <= 0;
      case kOpGreaterOrEqual:
        return compare(c.low) >= 0;
      // Each end has its own exclusive flag. For 2 to 5 a key of 5 gives high == 0, which passes
      // unless high_exclusive is set. With the bounds reversed, 5 to 2, nothing matches: key 3
      // fails the low end and key 5 fails the high one.
      case kPredBetween: {
        const int low = compare(c.low);
        const int high = compare(c.high);
        return (c.low_exclusive ? low > 0 : low >= 0) && (c.high_exclusive ? high < 0 : high <= 0);
      }
      // An operator this table cannot serve fails the test loudly; returning false alone would
      // look like an empty range.
      default:
        ADD_FAILURE() << "operator " << int{op};
        return false;
    }
  }

  // Counting touches neither marks nor records_read, so a test's expectations on those counters
  // hold whether or not the filter asked for key counts. For a not-equal condition it counts the
  // equal keys, as marking does.
  int32_t CountConditionKeys(const TIndexCondition& condition, bool& restart) override {
    restart = false;
    int32_t count = 0;
    for (const Row& row : rows) count += !row.deleted && KeyMatches(row, condition);
    return count;
  }
  // The previous contents of the bitmap are thrown away and replaced by the live records in the
  // range. Combining that with other conditions, and inverting a not-equal one, is left to the
  // caller.
  void MarkCondition(TRecordsBitmap& bitmap, const TIndexCondition& condition, bool,
                     bool& restart) override {
    restart = false;
    ++marks;
    // Measured before the resize and the clear below, because those would hide how much the caller
    // had left in the set.
    widest_marked_set = std::max(widest_marked_set, bitmap.SpanWords());
    bitmap.SetSize(static_cast<uint32_t>(rows.size()));
    bitmap.ClearAll();
    for (size_t i = 0; i < rows.size(); ++i) {
      if (!rows[i].deleted && KeyMatches(rows[i], condition)) {
        bitmap.SetBit(static_cast<uint32_t>(i + 1));
      }
    }
  }

  // With no field text-indexed, a text search must not be requested, and MarkTextSearch fails the
  // test if one is.
  bool TextIndexed(uint16_t) override { return false; }
  void MarkTextSearch(TRecordsBitmap&, uint16_t, const std::string&, bool&) override {
    ADD_FAILURE() << "no text index";
  }

  // Rebuilt from the deleted flags on each call and not kept up to date, so a test that adds or
  // deletes rows has to call it again before it builds the visible records.
  void Live(TRecordsBitmap& live) const {
    live.SetSize(static_cast<uint32_t>(rows.size()));
    live.ClearAll();
    for (size_t i = 0; i < rows.size(); ++i) {
      if (!rows[i].deleted) live.SetBit(static_cast<uint32_t>(i + 1));
    }
  }
};

// A filter list with its live and visible bitmaps over the fake table.
struct Filtered {
  // Declared before the list built on it: members are constructed in this order and destroyed in
  // reverse, so the table outlives the list.
  FakeFilterTable table;
  TFilterList list{table};
  TRecordsBitmap live;
  TRecordsBitmap visible;

  // The list owns the returned filter, and the pointer is good until the filter is dropped. A new
  // filter is inactive and has no effect on Visible until ActivateFilter is called.
  TFilter* Add(const std::string& text, bool threshold = false, bool count = false) {
    TFilterRequest request;
    request.text = text;
    request.scan_threshold = threshold;
    request.count_keys = count;
    return list.AddFilter(std::move(request));
  }
  // Runs the whole sequence: refresh the live records, evaluate the active filters against them,
  // then combine the sets. Record numbers come back in ascending order, and a null range means no
  // limit.
  std::vector<int32_t> Visible(const TRecordsBitmap* range = nullptr) {
    table.Live(live);
    EXPECT_TRUE(list.EvaluateFilters(live, range));
    list.BuildVisible(live, range, visible);
    std::vector<int32_t> records;
    for (uint32_t n = 1; n <= visible.Size(); ++n) {
      if (visible.GetBit(n)) records.push_back(static_cast<int32_t>(n));
    }
    return records;
  }
};

// Each column can be NULL on its own, and about one row in seven is deleted. The texts mix upper
// and lower case so that the two string indexes give different answers.
std::vector<Row> RandomRows(std::mt19937& random, int count) {
  static const char* const kTexts[] = {"aa", "ab", "b", "ba", "bb", "BB", "Bc", "c", "cab"};
  std::vector<Row> rows(static_cast<size_t>(count));
  for (Row& row : rows) {
    row.deleted = random() % 7 == 0;
    // The value lies between -1 and 7, so the conditions in the test below meet both ends: "A =
    // -1" can match, and "A > 6" can match through 7 alone.
    if (random() % 5 != 0) row.a = static_cast<int32_t>(random() % 9) - 1;
    if (random() % 5 != 0) row.s = kTexts[random() % 9];
    if (random() % 4 != 0) row.b = random() % 2 == 0;
    if (random() % 6 != 0) row.q = static_cast<int32_t>(random() % 4);
  }
  return rows;
}

// The table without indexes reads its records and serves as the reference; the indexed one must
// return the same records. No expected lists are written down, so a condition can be added by its
// text alone.
TEST(FilterObjectTest, SameRecordsWithAndWithoutIndexesOnRandomDataWithNulls) {
  // Beside the plain comparisons, the texts cover constants on the left, an empty range (5 to 2),
  // nested NOT, prefixes, a fractional constant against an integer column, and ANDs and ORs where
  // one side has no index.
  const std::vector<std::string> conditions = {"A = 3",
                                               "A <> 3",
                                               "A < 3",
                                               "A > 3",
                                               "A <= 3",
                                               "A >= 3",
                                               "3 < A",
                                               "5 >= A",
                                               "A = -1",
                                               "A IS NULL",
                                               "A IS NOT NULL",
                                               "NOT (A IS NULL)",
                                               "A IN (1, 3, 5)",
                                               "A NOT IN (2, 4)",
                                               "A IN (7)",
                                               "A BETWEEN 2 AND 5",
                                               "A NOT BETWEEN 2 AND 5",
                                               "A BETWEEN 5 AND 2",
                                               "NOT (A = 3)",
                                               "NOT (A < 3)",
                                               "NOT (NOT (A > 1))",
                                               "A = 3 AND S = 'bb'",
                                               "A > 1 AND A < 6",
                                               "A > 1 AND Q = 2",
                                               "Q = 2 AND A > 1",
                                               "A = 3 OR A > 6",
                                               "A = 3 OR S = 'bb'",
                                               "A = 3 OR Q = 1",
                                               "NOT (A = 3 OR S = 'c')",
                                               "S = 'bb'",
                                               "S <> 'bb'",
                                               "S < 'b'",
                                               "S <= 'bb'",
                                               "S > 'b'",
                                               "NOT (S < 'b')",
                                               "UPPER(S) < 'BB'",
                                               "S >= 'b'",
                                               "S = 'b*'",
                                               "S <> 'b*'",
                                               "S = 'ca*'",
                                               "S LIKE 'b%'",
                                               "S NOT LIKE 'b%'",
                                               "S LIKE '%b'",
                                               "UPPER(S) = 'BB'",
                                               "UPPER(S) = 'B*'",
                                               "UPPER(S) = 'bb'",
                                               "UPPER(S) < 'bb'",
                                               "S IS NULL",
                                               "S IN ('aa', 'bb')",
                                               "S BETWEEN 'ab' AND 'bb'",
                                               "B",
                                               "NOT B",
                                               "B AND A > 2",
                                               "B OR A = 3",
                                               "A = 2.5",
                                               "A > 2.5",
                                               "A IN (2.5, 3)",
                                               "(A = 1 OR A = 2) AND (S = 'aa' OR S = 'b')",
                                               "A = 3 AND (Q = 1 OR S <> 'aa')",
                                               "A + 1 = 4",
                                               "Q = 1"};
  // The seed is fixed, so a failure comes back with the same rows on the next run.
  std::mt19937 random(20261213);
  int index_marks = 0;
  for (int round = 0; round < 12; ++round) {
    // The tables grow from 40 rows in the first round to 183 in the last.
    const std::vector<Row> rows = RandomRows(random, 40 + round * 13);
    for (const std::string& text : conditions) {
      SCOPED_TRACE(text + " round " + std::to_string(round));
      Filtered plain;
      plain.table.rows = rows;
      plain.list.ActivateFilter(plain.Add(text));
      const std::vector<int32_t> expected = plain.Visible();
      for (int variant = 0; variant < 4; ++variant) {
        Filtered indexed;
        indexed.table.rows = rows;
        // The case-sensitive string index is listed before the case-insensitive one, so a search
        // that accepts any case gets the former. B and Q have no index, which forces conditions on
        // them to read records.
        indexed.table.indexes = {{kFieldA, false}, {kFieldS, false}, {kFieldS, true}};
        // The two low bits of variant switch the options: 0 sets neither, 1 the scan threshold, 2
        // the key count, 3 both. None of them may change the records found, only the way to them.
        indexed.list.ActivateFilter(indexed.Add(text, variant & 1, variant & 2));
        EXPECT_EQ(indexed.Visible(), expected) << "variant " << variant;
        index_marks += indexed.table.marks;
        // An equality, a negated range and a prefix each have to be served without a single record
        // read, in all four variants.
        if (text == "A = 3" || text == "A NOT BETWEEN 2 AND 5" || text == "S = 'b*'") {
          EXPECT_EQ(indexed.table.records_read, 0) << "answered from the index alone";
        }
      }
    }
  }
  // Guards against an empty success: if the indexes were no longer used, both sides would read
  // records and still agree. There are 12 * 61 * 4 = 2928 indexed runs, so the floor leaves room
  // for conditions that no index serves.
  EXPECT_GT(index_marks, 1000);
}

// The level is settled when the filter is added; nothing is evaluated here. An index that matches
// 95 of 100 records is declined only when both the threshold and the key count are requested,
// while 5 of 100 is accepted with both.
TEST(FilterObjectTest, LevelsFollowTheIndexesAndTheThreshold) {
  struct Case {
    std::string text;
    bool threshold;
    bool count;
    uint8_t level;
  };
  // 100 live records: A is 1 for 95 of them and 2 for 5; no index on Q.
  const std::vector<Case> cases = {
      {"A = 1", true, true, kFilterLevelNone},
      {"A = 1", false, true, kFilterLevelFull},
      {"A = 1", true, false, kFilterLevelFull},
      {"A = 2", true, true, kFilterLevelFull},
      {"Q = 1", false, false, kFilterLevelNone},
      {"A = 2 AND Q = 1", false, false, kFilterLevelPartial},
      {"Q = 1 AND A = 2", false, false, kFilterLevelPartial},
      {"A = 2 OR Q = 1", false, false, kFilterLevelNone},
      {"A = 2 OR A = 1", false, false, kFilterLevelFull},
      {"NOT (A = 2)", false, false, kFilterLevelFull},
      {"A = 2 AND A = 1", true, true, kFilterLevelFull},  // the declined side joins
      {"B", false, false, kFilterLevelNone},
      {"A = 2.5", false, false, kFilterLevelNone},
      {"A IN (1, 2)", false, false, kFilterLevelFull},
      {"A BETWEEN 1 AND 2", false, false, kFilterLevelFull},
      {"S = 'b*'", false, false, kFilterLevelFull},
      {"UPPER(S) = 'B'", false, false, kFilterLevelNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Filtered f;
    // There is no case-insensitive index on S, so "UPPER(S) = 'B'" gets no level although "S =
    // 'b*'" is fully served. Q and B have no index either, which gives the partial level under AND
    // and none under OR.
    f.table.indexes = {{kFieldA, false}, {kFieldS, false}};
    for (int i = 0; i < 100; ++i) f.table.rows.push_back(Row{false, i < 95 ? 1 : 2, "b", true, 1});
    TFilter* filter = f.Add(c.text, c.threshold, c.count);
    EXPECT_EQ(filter->Level(), c.level);
    // Looking for usable indexes goes through SelectIndexForField, which moves the current index.
    // It has to be put back, or adding a filter would change the index the cursor works on.
    EXPECT_EQ(f.table.current, -1) << "the current index is restored";
  }
}

// Same 95 to 5 split and the same two options that give no level in the test above, but the table
// refuses the threshold, so the index is used however many records it matches.
TEST(FilterObjectTest, ThresholdOnlyForCursorsThatAllowIt) {
  Filtered f;
  f.table.indexes = {{kFieldA, false}};
  f.table.threshold_allowed = false;
  for (int i = 0; i < 100; ++i) f.table.rows.push_back(Row{false, i < 95 ? 1 : 2, {}, {}, {}});
  EXPECT_EQ(f.Add("A = 1", true, true)->Level(), kFilterLevelFull);
}

// The index on A and both options would allow a local analysis, yet the level stays at none until
// it is set from outside.
TEST(FilterObjectTest, RemoteFiltersAreLeftToTheServer) {
  Filtered f;
  f.table.indexes = {{kFieldA, false}};
  f.table.remote = true;
  for (int i = 0; i < 10; ++i) f.table.rows.push_back(Row{false, i, {}, {}, {}});
  TFilter* filter = f.Add("A = 1", true, true);
  EXPECT_EQ(filter->Level(), kFilterLevelNone) << "not analysed here";
  EXPECT_EQ(filter->Tree()->OptLevel(), kFilterLevelNone);
  filter->SetLevel(kFilterLevelFull);
  filter->SetServerHandle(7);
  EXPECT_EQ(filter->Level(), kFilterLevelFull);
  EXPECT_EQ(filter->ServerHandle(), 7u);
  // Starts as true so that the check below shows Evaluate really writes it.
  bool restart = true;
  filter->Evaluate(restart);
  EXPECT_FALSE(restart);
  // These calls must leave the table alone as well: the counters checked below stay at zero.
  filter->EvaluateRecord(3, nullptr);
  filter->ClearRecord(3);
  EXPECT_EQ(f.table.records_read, 0);
  EXPECT_EQ(f.table.marks, 0);
}

TEST(FilterObjectTest, IndexAnswersTheSelectiveSideAndReadsOnlyItsRecords) {
  Filtered f;
  f.table.indexes = {{kFieldA, false}};
  for (int i = 0; i < 200; ++i) f.table.rows.push_back(Row{false, i % 20, {}, {}, i % 3});
  f.list.ActivateFilter(f.Add("Q > 0 AND A = 5", true, true));
  const std::vector<int32_t> visible = f.Visible();
  // A = 5 marks 10 records from the index; only those are read for Q.
  EXPECT_EQ(f.table.records_read, 10);
  EXPECT_EQ(f.table.marks, 1);
  // Record n holds i = n - 1, so A = 5 means n % 20 == 6. Of the ten values 5, 25, ... 185, three
  // (45, 105 and 165) are divisible by 3 and fail Q > 0, which leaves seven.
  for (int32_t n : visible) EXPECT_TRUE(n % 20 == 6 && (n - 1) % 3 != 0) << n;
  EXPECT_EQ(visible.size(), 7u);
}

TEST(FilterObjectTest, CostlyKeyWalkFallsBackToReadingFewCandidates) {
  Filtered f;
  f.table.indexes = {{kFieldA, false}, {kFieldQ, false}};
  // Q = 1 matches 10 records; A > 0 matches 990, whose keys cost more than reading 10 records.
  for (int i = 0; i < 1000; ++i)
    f.table.rows.push_back(Row{false, i % 100 == 0 ? 0 : 1, {}, {}, i < 10 ? 1 : 0});
  f.list.ActivateFilter(f.Add("Q = 1 AND A > 0", false, true));
  const std::vector<int32_t> visible = f.Visible();
  // The one mark is for Q. The A side is checked by reading the ten candidates, where record 1
  // drops out because its A is 0.
  EXPECT_EQ(f.table.marks, 1);
  EXPECT_EQ(f.table.records_read, 10);
  EXPECT_EQ(visible, (std::vector<int32_t>{2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// The index marks records 1 and 5 for the value 5. Their complement among the live records is 2
// and 3: record 2 is kept although its A is NULL, and record 4 is left out because it is deleted.
TEST(FilterObjectTest, NegationsWithAnIndexKeepNulls) {
  Filtered f;
  f.table.indexes = {{kFieldA, false}};
  f.table.rows = {Row{false, 5, {}, {}, {}}, Row{false, {}, {}, {}, {}}, Row{false, 4, {}, {}, {}},
                  Row{true, 4, {}, {}, {}}, Row{false, 5, {}, {}, {}}};
  f.list.ActivateFilter(f.Add("A <> 5"));
  EXPECT_EQ(f.Visible(), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(f.table.records_read, 0);
  // A second table and list, so the counter for the NOT form starts at zero. Both spellings must
  // take the same way through the index.
  Filtered g;
  g.table.indexes = f.table.indexes;
  g.table.rows = f.table.rows;
  g.list.ActivateFilter(g.Add("NOT (A = 5)"));
  EXPECT_EQ(g.Visible(), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(g.table.records_read, 0);
}

// The index on A is no help here, since a record it does not mark may still pass through Q. The
// count is 6 + 15 - 3 = 18: six records with A = 1, fifteen with Q = 1, and three with both.
TEST(FilterObjectTest, OrNotFullyServedReadsEveryRecord) {
  Filtered f;
  f.table.indexes = {{kFieldA, false}};
  for (int i = 0; i < 30; ++i) f.table.rows.push_back(Row{false, i % 5, {}, {}, i % 2});
  f.list.ActivateFilter(f.Add("A = 1 OR Q = 1"));
  const std::vector<int32_t> visible = f.Visible();
  EXPECT_EQ(f.table.marks, 0);
  EXPECT_EQ(f.table.records_read, 30);
  EXPECT_EQ(visible.size(), 18u);
}

// The third row has a NULL in B. It passes "NOT B" but not "B = FALSE", so the two are not
// interchangeable. The fifth row is deleted and must not appear even for "TRUE".
TEST(FilterObjectTest, BareBooleanFieldsAndConstantsAreEvaluated) {
  struct Case {
    std::string text;
    std::vector<int32_t> visible;
  };
  const std::vector<Case> cases = {// NOT looks at the value only: NOT of a NULL Boolean passes.
                                   {"B", {1, 4}},
                                   {"NOT B", {2, 3}},
                                   {"TRUE", {1, 2, 3, 4}},
                                   {"FALSE", {}},
                                   {"B = FALSE", {2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Filtered f;
    f.table.rows = {Row{false, 1, {}, true, {}}, Row{false, 1, {}, false, {}},
                    Row{false, 1, {}, {}, {}}, Row{false, 1, {}, true, {}},
                    Row{true, 1, {}, true, {}}};
    f.list.ActivateFilter(f.Add(c.text));
    EXPECT_EQ(f.Visible(), c.visible);
  }
}

TEST(FilterObjectTest, CallbackFilterAsksOncePerCandidate) {
  Filtered f;
  for (int i = 0; i < 10; ++i) f.table.rows.push_back(Row{i == 3, i, {}, {}, {}});
  std::vector<int32_t> asked;
  int context_value = 7;
  TFilterRequest request;
  // The pointer given as dataset comes back as the callback's context; the callback checks it by
  // reading the 7 through it.
  request.dataset = &context_value;
  request.callback = [&asked](void* context, TDataCursor*, const uint8_t*, int32_t record_no) {
    EXPECT_EQ(*static_cast<int*>(context), 7);
    asked.push_back(record_no);
    return record_no % 2 == 0;
  };
  TFilter* filter = f.list.AddFilter(std::move(request));
  EXPECT_EQ(filter->Level(), kFilterLevelNone);
  EXPECT_TRUE(filter->IsCallback());
  f.list.ActivateFilter(filter);
  // Record 4 is even but deleted, so it is missing here and from the list of records asked about.
  EXPECT_EQ(f.Visible(), (std::vector<int32_t>{2, 6, 8, 10}));
  EXPECT_EQ(asked, (std::vector<int32_t>{1, 2, 3, 5, 6, 7, 8, 9, 10}));
}

// Q = 1 holds for the even records, and the range 3 to 8 leaves 4, 6 and 8 of them. The callback
// accepts everything, so it can be judged only by how often it is called.
TEST(FilterObjectTest, RangeAndEarlierFiltersNarrowLaterOnes) {
  Filtered f;
  for (int i = 0; i < 10; ++i) f.table.rows.push_back(Row{false, i, {}, {}, i % 2});
  TRecordsBitmap range;
  range.SetSize(10);
  for (uint32_t n = 3; n <= 8; ++n) range.SetBit(n);
  f.list.ActivateFilter(f.Add("Q = 1"));
  TFilterRequest after;
  after.evaluate_after_others = true;
  after.callback = [&f](void*, TDataCursor*, const uint8_t*, int32_t) {
    // Borrowed as a call counter. The table has no index, so MarkCondition adds nothing to it.
    ++f.table.marks;
    return true;
  };
  f.list.ActivateFilter(f.list.AddFilter(std::move(after)));
  EXPECT_EQ(f.Visible(&range), (std::vector<int32_t>{4, 6, 8}));
  EXPECT_EQ(f.table.marks, 3) << "the late callback sees only what the first filter kept";
}

// Keeps a filter's set up to date one record at a time: record 5 (A = 9) joins, record 6 (A = 0)
// does not, and record 3 leaves.
TEST(FilterObjectTest, RecordsKeptCurrentAfterWrites) {
  Filtered f;
  for (int i = 0; i < 4; ++i) f.table.rows.push_back(Row{false, i, {}, {}, {}});
  f.list.ActivateFilter(f.Add("A >= 2"));
  EXPECT_EQ(f.Visible(), (std::vector<int32_t>{3, 4}));
  f.table.rows.push_back(Row{false, 9, {}, {}, {}});
  f.table.rows.push_back(Row{false, 0, {}, {}, {}});
  f.list.RecordWritten(5, nullptr);
  f.list.RecordWritten(6, nullptr);
  f.table.rows[2].deleted = true;
  f.list.RecordDeleted(3);
  // Only the live records are rebuilt. EvaluateFilters is not called again, so the answer for
  // records 5 and 6 comes from RecordWritten alone.
  f.table.Live(f.live);
  EXPECT_EQ(f.list.BuildVisible(f.live, nullptr, f.visible), 2);
  EXPECT_TRUE(f.visible.GetBit(4));
  EXPECT_TRUE(f.visible.GetBit(5));
}

TEST(FilterObjectTest, IndexAnsweredFiltersSpanOnlyTheirRecords) {
  // A lookup in a large table: the index marks a handful of records, and the filter's set spans
  // the words of those records only, whatever the set held before. Conditions that read the
  // records still see every candidate.
  constexpr int kRows = 6000;
  std::vector<Row> rows(kRows);
  for (int i = 0; i < kRows; ++i) {
    Row& row = rows[static_cast<size_t>(i)];
    // Deleted and NULL rows are spread by different steps, 11 and 13, so they fall independently
    // of the values. Four neighbouring rows share each A: 1000 is in records 4001 to 4004 and 1400
    // in 5601 to 5604, none of them deleted or NULL.
    row.deleted = i % 11 == 5;
    if (i % 13 != 7) row.a = i / 4;
    row.q = i % 3;
  }
  using Test = bool (*)(const Row&);
  // The predicate works on the Row itself and so checks the evaluator independently. An empty
  // optional differs from every number, so r.a != 1000 is true for a NULL row and r.a == 1000 is
  // false.
  struct Case {
    std::string text;
    Test passes;
    uint32_t max_span;  // 0: no bound
  };
  const std::vector<Case> cases = {
      {"A = 1000", [](const Row& r) { return r.a == 1000; }, 2},
      {"A >= 1000 AND A <= 1001", [](const Row& r) { return r.a && *r.a >= 1000 && *r.a <= 1001; },
       2},
      {"A BETWEEN 1000 AND 1001", [](const Row& r) { return r.a && *r.a >= 1000 && *r.a <= 1001; },
       2},
      {"A IS NULL", [](const Row& r) { return !r.a; }, 0},
      // Filters take a NULL as different from every value.
      {"A <> 1000", [](const Row& r) { return r.a != 1000; }, 0},
      {"Q = 1", [](const Row& r) { return r.q == 1; }, 0},
      {"A = 1000 AND Q = 1", [](const Row& r) { return r.a == 1000 && r.q == 1; }, 0},
      {"A = 1000 OR A = 1400", [](const Row& r) { return r.a == 1000 || r.a == 1400; }, 0},
      {"A IN (1000, 1400)", [](const Row& r) { return r.a == 1000 || r.a == 1400; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<int32_t> expected;
    for (int i = 0; i < kRows; ++i) {
      const Row& row = rows[static_cast<size_t>(i)];
      if (!row.deleted && c.passes(row)) expected.push_back(i + 1);
    }
    // An empty expectation would let a filter that finds nothing pass unnoticed.
    ASSERT_FALSE(expected.empty());
    for (const bool with_index : {false, true}) {
      Filtered f;
      f.table.rows = rows;
      if (with_index) f.table.indexes = {{kFieldA, false}};
      TFilter* filter = f.Add(c.text);
      f.list.ActivateFilter(filter);
      for (int pass = 0; pass < 2; ++pass) {
        // The second pass starts from a set holding every record.
        if (pass == 1) filter->Bitmap().SetAll();
        EXPECT_EQ(f.Visible(), expected) << "index " << with_index << " pass " << pass;
        // The bound applies to conditions the index answers with neighbouring records. 1000 and
        // 1400 lie far apart, and a complement or a scan covers most of the table, so those cases
        // have none.
        if (with_index && c.max_span != 0) {
          EXPECT_LE(filter->Bitmap().SpanWords(), c.max_span) << "pass " << pass;
          // The candidates (every live record) were not copied in only to be cleared.
          if (pass == 0) {
            EXPECT_EQ(f.table.widest_marked_set, 0u);
          }
        }
      }
    }
  }
}

TEST(FilterObjectTest, VisibleRecordsFromFewScatteredOrManyFilteredRecords) {
  // The filters' sets are written directly: the visible records are those in the live records,
  // the range and every active filter's set, counted, with nothing past the size when the set
  // grows, whether the smallest set's records are few and scattered (looked up one by one) or
  // many (ANDed word by word).
  constexpr uint32_t kRows = 3001;  // the last word holds bits past the size
  using Pattern = bool (*)(uint32_t);
  // The patterns fix how many records the smallest set holds: n % 47 == 1 gives 64 of them, from 1
  // to 2962, and n % 37 == 1 gives 82. Changing kRows or a divisor can move a case to the other
  // way of walking.
  struct Case {
    std::string name;
    Pattern first;
    Pattern second;        // nullptr: one filter
    uint32_t second_size;  // 0: kRows
    bool ranged;
  };
  const std::vector<Case> cases = {
      {"scattered", [](uint32_t n) { return n % 97 == 50; }, nullptr, 0, false},
      {"scattered in a range", [](uint32_t n) { return n % 97 == 50; }, nullptr, 0, true},
      {"scattered and half", [](uint32_t n) { return n % 89 == 40; },
       [](uint32_t n) { return n % 2 == 0; }, 0, true},
      {"scattered and a shorter set", [](uint32_t n) { return n % 61 == 0 || n > 2990; },
       [](uint32_t n) { return n % 3 != 0; }, kRows - 20, false},
      {"many within fewer words", [](uint32_t n) { return n > 64 && n < 2900 && n % 3 != 0; },
       [](uint32_t n) { return n % 5 != 0; }, 0, true},
      {"one record", [](uint32_t n) { return n == 2000; }, nullptr, 0, false},
      {"a deleted record", [](uint32_t n) { return n == 70; }, nullptr, 0, false},
      {"none", [](uint32_t) { return false; }, [](uint32_t) { return true; }, 0, false},
      // As many scattered records as one step of the walk takes, and more than one step.
      {"sixty-four scattered", [](uint32_t n) { return n % 47 == 1; }, nullptr, 0, false},
      {"scattered over two steps", [](uint32_t n) { return n % 37 == 1; },
       [](uint32_t n) { return n % 2 == 0; }, 0, true},
  };
  // Multiples of 7 are deleted. That includes record 70, so the case with that single record must
  // end up empty, while record 2000 is live.
  const auto live_at = [](uint32_t n) { return n % 7 != 0; };
  const auto range_at = [](uint32_t n) { return n >= 500 && n <= 2500; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Filtered f;
    f.table.rows.resize(kRows);
    f.live.SetSize(kRows);
    for (uint32_t n = 1; n <= kRows; ++n) {
      if (live_at(n)) f.live.SetBit(n);
    }
    TRecordsBitmap range;
    range.SetSize(kRows);
    for (uint32_t n = 1; n <= kRows; ++n) {
      if (range_at(n)) range.SetBit(n);
    }
    // The expression only serves to get a filter into the list. EvaluateFilters is never called
    // here, so the bits written below are what BuildVisible sees.
    TFilter* first = f.Add("A = 1");
    f.list.ActivateFilter(first);
    first->Bitmap().SetSize(kRows);
    first->Bitmap().ClearAll();
    for (uint32_t n = 1; n <= kRows; ++n) {
      if (c.first(n)) first->Bitmap().SetBit(n);
    }
    // A bit past the size in the last word must not come back when the visible set grows.
    first->Bitmap().SetBit(kRows + 2);
    TFilter* second = nullptr;
    if (c.second != nullptr) {
      second = f.Add("Q = 1");
      f.list.ActivateFilter(second);
      const uint32_t size = c.second_size != 0 ? c.second_size : kRows;
      second->Bitmap().SetSize(size);
      second->Bitmap().ClearAll();
      for (uint32_t n = 1; n <= size; ++n) {
        if (c.second(n)) second->Bitmap().SetBit(n);
      }
    }
    std::vector<uint32_t> expected;
    for (uint32_t n = 1; n <= kRows; ++n) {
      // Records past the end of a shorter set count as filtered out. With a size of 2981, the
      // records above 2990 that the first pattern picks must not become visible.
      const bool in_second = c.second == nullptr || (n <= second->Bitmap().Size() && c.second(n));
      if (live_at(n) && c.first(n) && in_second && (!c.ranged || range_at(n))) {
        expected.push_back(n);
      }
    }
    // The visible set held every record before.
    f.visible.SetSize(kRows);
    // Starting from a full set shows that BuildVisible replaces the old contents; a word it
    // skipped would leave extra records behind.
    f.visible.SetAll();
    const int32_t count = f.list.BuildVisible(f.live, c.ranged ? &range : nullptr, f.visible);
    EXPECT_EQ(count, static_cast<int32_t>(expected.size()));
    // Growing the set brings positions past 3001 into view, so a stray bit such as the one planted
    // at 3003 would turn up in the list below.
    f.visible.SetSize(kRows + 64);
    std::vector<uint32_t> records;
    for (uint32_t n = 1; n <= f.visible.Size(); ++n) {
      if (f.visible.GetBit(n)) records.push_back(n);
    }
    EXPECT_EQ(records, expected);
  }
}

using testing::CodeOf;

// Every refusal has to name the table, and the list must be empty afterwards, so a filter that
// failed halfway is not left behind.
TEST(FilterListTest, RefusesBadFiltersWithTheirMessages) {
  struct Case {
    std::optional<std::string> text;
    uint16_t code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"", MARL_INVALIDFILTER, "filter expression is empty"},
      {"   ", MARL_INVALIDFILTER, "filter expression is empty"},
      {"A", MARL_INVALIDFILTER, "filter expression must be a boolean expression"},
      {"A + 1", MARL_INVALIDFILTER, "filter expression must be a boolean expression"},
      {std::nullopt, MARL_INVALIDFILTER, "filter expression is invalid"},
      {"A = ", MARL_INVALIDFILTER, "People"},
      {"Nope = 1", MARL_INVALIDFILTER, "People"},
      {"A = 1 junk", MARL_INVALIDFILTER, "People"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("<none>"));
    Filtered f;
    std::string message;
    TFilterRequest request;
    // For the case without a text the request is passed on with no text, tree or callback, which
    // is refused with a different message than an empty text.
    if (c.text) request.text = *c.text;
    EXPECT_EQ(CodeOf([&] { f.list.AddFilter(std::move(request)); }, &message), c.code);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_NE(message.find("People"), std::string::npos) << message;
    EXPECT_EQ(f.list.Count(), 0);
  }
}

TEST(FilterListTest, HoldsAtMostSixtyFourFilters) {
  Filtered f;
  std::vector<TFilter*> added;
  for (int i = 0; i < kMaxCursorFilters; ++i) added.push_back(f.Add("A = " + std::to_string(i)));
  EXPECT_EQ(CodeOf([&] { f.Add("A = 1"); }), MARL_INTERNALLIMIT);
  // A tree handed over with a refused request is still freed (the sanitizer build checks).
  TFilterRequest request;
  request.tree = AcquireExpToken();
  EXPECT_EQ(CodeOf([&] { f.list.AddFilter(std::move(request)); }), MARL_INTERNALLIMIT);
  // Dropping one from the middle makes room for exactly one more, so the limit is on the filters
  // held, not on the number ever added.
  f.list.DropFilter(added[10]);
  EXPECT_NE(f.Add("A = 1"), nullptr);
  EXPECT_EQ(f.list.Count(), kMaxCursorFilters);
}

TEST(FilterListTest, UnknownFiltersAndActivation) {
  Filtered f;
  for (int i = 0; i < 5; ++i) f.table.rows.push_back(Row{false, i, {}, {}, {}});
  TFilter* first = f.Add("A > 1");
  TFilter* second = f.Add("A < 4");
  EXPECT_FALSE(first->Active());
  EXPECT_FALSE(f.list.AnyActive());
  EXPECT_EQ(f.Visible().size(), 5u) << "an added filter is inactive";
  // A null pointer means every filter of the list. A runs from 0 to 4, so "A > 1" and "A < 4"
  // together leave 2 and 3, in records 3 and 4.
  f.list.ActivateFilter(nullptr);
  EXPECT_EQ(f.Visible(), (std::vector<int32_t>{3, 4}));
  f.list.DeactivateFilter(second);
  EXPECT_EQ(f.Visible(), (std::vector<int32_t>{3, 4, 5}));
  // The holder keeps the tree, since a refused call does not take it over. The filter is still in
  // the list at this point but inactive, and that is enough for the refusal.
  ExpTreeHolder refused(AcquireExpToken());
  EXPECT_EQ(CodeOf([&] { f.list.SetFilterExpression(refused.get(), second); }), MARL_NOSUCHFILTER);
  f.list.DropFilter(second);
  // From here on second names a filter the list no longer holds. Each call has to report that, not
  // ignore it.
  EXPECT_EQ(CodeOf([&] { f.list.DropFilter(second); }), MARL_NOSUCHFILTER);
  EXPECT_EQ(CodeOf([&] { f.list.ActivateFilter(second); }), MARL_NOSUCHFILTER);
  EXPECT_EQ(CodeOf([&] { f.list.DeactivateFilter(second); }), MARL_NOSUCHFILTER);
  f.list.DropFilter(nullptr);
  EXPECT_EQ(f.list.Count(), 0);
}

// The late filter is added first and still ends up at position 1, so the order in the list does
// not simply follow the order of adding.
TEST(FilterListTest, LateFiltersStayBehindTheOthers) {
  Filtered f;
  TFilterRequest late;
  late.evaluate_after_others = true;
  late.callback = [](void*, TDataCursor*, const uint8_t*, int32_t) { return true; };
  TFilter* callback = f.list.AddFilter(std::move(late));
  TFilter* expression = f.Add("A = 1");
  ASSERT_EQ(f.list.Count(), 2);
  EXPECT_EQ(f.list.At(0), expression);
  EXPECT_EQ(f.list.At(1), callback);
}

// Swapping the sides mirrors the operator: "3 < A" becomes "A > 3" and "3 >= A" becomes "A <= 3".
// Equality and inequality keep theirs, also below a NOT.
TEST(FilterListTest, NormalisingPutsTheColumnLeft) {
  struct Case {
    std::string text;
    uint8_t code;
  };
  const std::vector<Case> cases = {{"3 < A", kOpGreater},
                                   {"3 >= A", kOpLessOrEqual},
                                   {"3 = A", kOpEqual},
                                   {"NOT (3 <> A)", kOpNotEqual},
                                   {"A < 3", kOpLess}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Filtered f;
    f.table.indexes = {{kFieldA, false}};
    const TExpToken* tree = f.Add(c.text)->Tree();
    while (tree->Kind() == kTokenUnary) tree = tree->Left();
    // The code is masked before the comparison because it can carry more than the operator.
    EXPECT_EQ(tree->Code() & kCodeMask, c.code);
    EXPECT_EQ(tree->Left()->Kind(), kTokenColumn);
  }
}

TEST(FilterListTest, ADroppedFiltersBitmapServesTheNextFilterOfTheList) {
  // A query run again drops its filter and places the next on the same list: the next filter
  // starts from no records whatever the last one marked and answers as on a fresh list, and the
  // bitmap goes back to the pool only with the list (a remote list keeps no bitmap at all).
  struct Case {
    std::string name;
    bool drop_all;
    bool add_next;
    bool remote;
  };
  const std::vector<Case> cases = {
      {"one dropped, one added", false, true, false},
      {"all dropped, one added", true, true, false},
      {"one dropped, none added", false, false, false},
      {"remote", true, true, true},
  };
  // The pool is shared beyond this list, so it is emptied for each case; otherwise bitmaps left by
  // earlier lists would upset the counts.
  TRecordsBitmapStack& pool = RecordsBitmapPool();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Nothing below takes a passing bitmap from the pool: its count shows where bitmaps go.
    pool.Clear();
    size_t expected_back = 0;
    {
      Filtered f;
      f.table.indexes = {{kFieldA, false}};
      f.table.remote = c.remote;
      for (int i = 0; i < 300; ++i) f.table.rows.push_back(Row{false, i % 10, {}, {}, i % 3});
      TFilter* kept = f.Add("Q = 1");
      TFilter* dropped = f.Add("A >= 2");
      if (!c.remote) {
        f.list.ActivateFilter(nullptr);
        // In each run of 30 rows, Q = 1 meets every last digit once, and eight of those ten digits
        // are at least 2. Ten runs give 80.
        EXPECT_EQ(f.Visible().size(), 80u);
        ASSERT_GT(dropped->Bitmap().CountSet(), 200u);
      }
      f.list.DropFilter(c.drop_all ? nullptr : dropped);
      EXPECT_EQ(f.list.Contains(kept), !c.drop_all);
      // The list keeps one bitmap; a second dropped at once goes to the pool.
      EXPECT_EQ(pool.IdleCount(), c.drop_all && !c.remote ? 1u : 0u);
      if (c.add_next) {
        TFilter* next = f.Add("A = 7");
        EXPECT_EQ(pool.IdleCount(), c.drop_all && !c.remote ? 1u : 0u) << "no bitmap taken";
        if (!c.remote) {
          EXPECT_EQ(next->Bitmap().CountSet(), 0u);
          EXPECT_EQ(next->Bitmap().SpanWords(), 0u);
          f.list.ActivateFilter(next);
          std::vector<int32_t> expected;
          for (int i = 0; i < 300; ++i) {
            // When only the second filter was dropped, "Q = 1" is still active and narrows the
            // result to 10 records; after dropping all, A = 7 alone gives 30.
            if (i % 10 == 7 && (c.drop_all || i % 3 == 1)) expected.push_back(i + 1);
          }
          EXPECT_EQ(f.Visible(), expected);
        }
      }
      if (!c.remote) {
        // The filters' bitmaps and the spare, each once.
        expected_back =
            pool.IdleCount() + static_cast<size_t>(f.list.Count()) + (c.add_next ? 0u : 1u);
      }
    }
    // The list is gone by now. Two bitmaps are back in each local case, for example one idle plus
    // one filter when all were dropped and one added, and none in the remote case.
    EXPECT_EQ(pool.IdleCount(), expected_back);
  }
}

TEST(FilterListTest, SetFilterExpressionReplacesTheTree) {
  Filtered f;
  f.table.indexes = {{kFieldA, false}};
  for (int i = 0; i < 5; ++i) f.table.rows.push_back(Row{false, i, {}, {}, i});
  TFilter* filter = f.Add("Q = 1");
  f.list.ActivateFilter(filter);
  EXPECT_EQ(f.Visible(), (std::vector<int32_t>{2}));
  f.list.SetFilterExpression(nullptr, filter);  // nothing
  // The replacement is parsed and prepared through a second list on a table with the same columns
  // and index, so its field numbers fit the first table as well.
  Filtered other;
  other.table.indexes = f.table.indexes;
  TFilterRequest keep;
  keep.text = "A >= 3";
  TFilter* source = other.list.AddFilter(std::move(keep));
  // The source tree still belongs to the other list's filter, so a copy is handed over. The test
  // does not free it after the call, because the filter has taken it.
  TExpToken* replacement = CopyExpressionTree(source->Tree());
  f.list.SetFilterExpression(replacement, filter);
  // The level was none for the unindexed Q. Full shows that the new tree is analysed as it is put
  // in place, and the filter stays active without another ActivateFilter.
  EXPECT_EQ(filter->Level(), kFilterLevelFull);
  EXPECT_EQ(f.Visible(), (std::vector<int32_t>{4, 5}));
}

}  // namespace
}  // namespace dorvik::marl
