// Filter conditions answered from a real table's indexes: the same random records, with NULLs
// and deleted slots, in a table with indexes over the filtered fields and in one without; every
// condition must leave the same visible records in both, and a selective indexed condition must
// leave fewer records to read than a scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/expr/exp_token.h"
#include "engine/storage/cursors/filter_object.h"
#include "engine/storage/files/os_file.h"
#include "engine/storage/tests/navigation_fixture.h"
#include "platform/rtl/date_time.h"

namespace dorvik::marl {
namespace {

using testing::Fields;
using testing::Index;
using testing::RemoveRecord;
using testing::TableTest;

// Checks that a filter keeps the same records whether its condition is answered from index keys or
// by reading each record. Rows from seeded generators or fixed lists are written to tables with
// and without indexes; the expected result comes from the table without them, from a predicate
// over the rows or from a fixed list. Adding a filter analyses its text and settles its level and
// estimate, activating it narrows what the cursor shows, and VisibleKeys collects what is left.
// Cursors are reused across conditions, so each filter is dropped before the next is added. Later
// tests count callbacks and file reads to show how much work an index saves.
struct Row {
  int32_t k;
  std::optional<int32_t> a;
  std::optional<std::string> s;
};

// K (integer, primary key), A (integer), S (string of 8); with `indexed` also "ByA", "ByS" and
// the case-insensitive "BySUpper".
TCreateTableParams Structure(bool indexed) {
  TCreateTableParams params;
  params.Fields = Fields(
      {{"K", field_type::kInteger}, {"A", field_type::kInteger}, {"S", field_type::kString, 8}});
  params.Indexes = {Index("", {1})};
  if (indexed) {
    TIndexDescriptor upper = Index("BySUpper", {3});
    upper.CaseInsensitive = true;
    // The order of these additions fixes the slots that tests use as numbers: the primary index is
    // 0, "ByA" 1, "ByS" 2 and "BySUpper" 3.
    params.Indexes.push_back(Index("ByA", {2}));
    params.Indexes.push_back(Index("ByS", {3}));
    params.Indexes.push_back(upper);
  }
  return params;
}

// Appends the row and puts its keys into every index of the table.
int32_t Insert(TDataCursor& cursor, const Row& row) {
  return testing::InsertFilled(cursor, [&](uint8_t* values) {
    cursor.PutField(1, values, false, false, &row.k);
    // A null pointer stores NULL, which the conditions keep apart from any value, the empty text
    // included.
    cursor.PutField(2, values, false, false, row.a ? &*row.a : nullptr);
    cursor.PutField(3, values, false, false, row.s ? row.s->c_str() : nullptr);
  });
}

// The keys are sorted because the compared cursors may walk different orders; only the set of
// records matters here. The cursor is left past its last visible record.
std::vector<int32_t> VisibleKeys(TDataCursor& cursor) {
  std::vector<int32_t> keys;
  std::vector<uint8_t> record(cursor.GetRecordSize());
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    int32_t k = 0;
    bool is_null = true;
    cursor.GetField(1, record.data(), is_null, &k);
    keys.push_back(k);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

class CursorFilterIndexTest : public TableTest {
 protected:
  // Fills the tables "Indexed" and "Plain" with the same random rows and deletes the same few.
  void Fill(uint32_t seed, int count) {
    // The seed is part of the table names, so one test can fill several rounds in the same
    // directory without a clash.
    indexed_ = "Indexed" + std::to_string(seed);
    plain_ = "Plain" + std::to_string(seed);
    rows_.clear();
    Create(indexed_, Structure(true));
    Create(plain_, Structure(false));
    auto indexed = NewCursor(indexed_);
    auto plain = NewCursor(plain_);
    indexed->Open();
    plain->Open();
    std::mt19937 random(seed);
    // The texts are chosen to collide: the same letters in both cases, texts that begin other
    // texts, one that fills all eight places, and accented letters that take two bytes in UTF-8.
    const std::vector<std::string> texts = {
        "a",  "ab", "Ab", "abc", "b",        "B",       "bc",       "Bc",      "c",       "cd",
        "CD", "d",  "dz", "e",   "zzzzzzzz", "b\u00e9", "b\u00e9z", "\u00e9t", "zz\u00e9"};
    auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    std::vector<int32_t> numbers;
    for (int i = 1; i <= count; ++i) {
      Row row{i, std::nullopt, std::nullopt};
      // Gives -2 to 9. The cast comes before the subtraction because the generator's result is
      // unsigned, and subtracting from it directly would wrap for 0 and 1.
      if (!chance(15)) row.a = static_cast<int32_t>(random() % 12) - 2;
      if (!chance(15)) row.s = texts[random() % texts.size()];
      // Only the indexed table's record numbers are kept. Both tables are new and receive the same
      // rows in the same order, so a number names the same row in each.
      numbers.push_back(Insert(*indexed, row));
      Insert(*plain, row);
      rows_.push_back(row);
    }
    for (int32_t number : numbers) {
      if (!chance(8)) continue;
      RemoveRecord(*indexed, number);
      RemoveRecord(*plain, number);
      // Relies on row i having record number i, as it does in a freshly filled table. The row
      // stays in the vector so that positions do not shift; code that counts rows must skip those
      // with key 0.
      rows_[static_cast<size_t>(number - 1)].k = 0;  // gone
    }
  }

  static TFilter* Add(TDataCursor& cursor, const std::string& text, bool natural) {
    return cursor.AddFilter(nullptr, &text, false, false, natural, true, false, {}, true, nullptr);
  }

  // What was written, with `k` set to 0 for deleted rows; the tests that compute their expected
  // counts without a second table work from this.
  std::vector<Row> rows_;
  std::string indexed_;
  std::string plain_;
};

TEST_F(CursorFilterIndexTest, IndexedAndReadAnswersAgreeOverRandomRecords) {
  struct Case {
    std::string text;
    bool index_only;  // answered by the indexes alone on "Indexed"
  };
  // Texts of nine characters are longer than the field: "S = 'zzzzzzzzz'" must not match the
  // stored eight, although a constant cut to the key's length would look equal, while "S <
  // 'zzzzzzzzz'" must include them. "A > 4 AND A < 4" covers a range that holds nothing.
  const std::vector<Case> cases = {
      {"A = 3", true},
      {"A <> 3", true},
      {"A < 3", true},
      {"A > 3", true},
      {"A <= 0", true},
      {"A >= 8", true},
      {"A = -2", true},
      {"3 < A", true},
      {"A BETWEEN 2 AND 5", true},
      {"A NOT BETWEEN 2 AND 5", true},
      {"A IN (1, 4, 9)", true},
      {"A NOT IN (1, 4, 9)", true},
      {"A IS NULL", true},
      {"A IS NOT NULL", true},
      {"A = NULL", true},
      {"NOT (A < 3)", true},
      {"A > 100", true},
      {"S = 'bc'", true},
      {"S <> 'bc'", true},
      {"S < 'b'", true},
      {"S > 'c'", true},
      {"S <= 'bc'", true},
      {"S >= 'd'", true},
      {"S BETWEEN 'b' AND 'cd'", true},
      {"S IN ('a', 'Bc', 'zzzzzzzz')", true},
      {"S = 'b*'", true},
      {"S = 'zzzzzzzzz'", true},
      {"S < 'zzzzzzzzz'", true},
      // Whole texts against keys that go on after them, end before them or fill the field.
      {"S = 'a'", true},
      {"S = 'b'", true},
      {"S = 'Bc'", true},
      {"S = 'zzzzzzzz'", true},
      {"S = 'zzzzzzz'", true},
      {"S = 'b\u00e9'", true},
      {"S = 'zz\u00e9'", true},
      {"S = 'bd'", true},
      {"S <> 'b'", true},
      {"UPPER(S) = 'B'", true},
      {"UPPER(S) = 'BC'", true},
      {"UPPER(S) = 'A*'", true},
      {"UPPER(S) > 'B'", true},
      {"S IS NULL", true},
      {"S LIKE 'b%'", true},
      {"S LIKE '%c'", false},
      // Prefixes against keys ending before them, filling the field, or going on in characters
      // of more than one byte.
      {"S LIKE 'ab%'", true},
      {"S LIKE 'B%'", true},
      {"S LIKE 'bcd%'", true},
      {"S LIKE 'zzzzzzzz%'", true},
      {"S LIKE 'zzzzzzzzz%'", true},
      {"S LIKE 'zz%'", true},
      {"S LIKE 'b\u00e9%'", true},
      {"S LIKE '\u00e9%'", true},
      {"A > 3 AND S < 'c'", true},
      {"A >= 2 AND A <= 5", true},
      {"A > 2 AND A < 5", true},
      {"A < 7 AND A > -1", true},
      {"A > 4 AND A < 4", true},
      {"A >= 4 AND A <= 4", true},
      {"A < 2 OR S = 'a'", true},
      {"NOT (A = 1 OR S = 'd')", true},
      {"A + 1 = 4", false},
  };
  const std::vector<std::pair<uint32_t, int>> rounds = {{7, 60}, {21, 150}, {1234, 1200}};
  for (const auto& [seed, count] : rounds) {
    Fill(seed, count);
    if (count >= 1000) {
      // The big round's indexes have nodes above their leaves, so the walks descend.
      auto cursor = NewCursor(indexed_);
      cursor->Open();
      TIndexFile& index = cursor->Table()->Index();
      // Slots 1 to 3 are the secondary indexes. A root that is a leaf would mean the round is too
      // small to test a descent through the tree.
      for (int slot = 1; slot <= 3; ++slot) {
        TPage* root = nullptr;
        ASSERT_TRUE(index.GetPage(slot, index.GetRootPage(slot), root, false, nullptr));
        EXPECT_FALSE(root->IsLeaf()) << "index " << slot;
        // Each page obtained with GetPage is given back before the next one is asked for.
        index.ReleasePage(root);
      }
    }
    for (bool natural : {false, true}) {
      // One cursor per table for all cases: each case's filter is dropped after it.
      auto indexed = NewCursor(indexed_);
      auto plain = NewCursor(plain_);
      // The order is chosen before opening, so the cursor is opened in it.
      indexed->SetNaturalOrder(natural);
      plain->SetNaturalOrder(natural);
      indexed->Open();
      plain->Open();
      for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " seed " + std::to_string(seed) + (natural ? " natural" : ""));
        TFilter* with_index = Add(*indexed, c.text, natural);
        TFilter* by_reading = Add(*plain, c.text, natural);
        EXPECT_EQ(by_reading->Level(), kFilterLevelNone) << "no index on the plain table";
        // In natural order the level of an indexable condition is not checked, because a condition
        // that matches nearly everything may be left to reading there. The records must agree all
        // the same.
        if (c.index_only && !natural) {
          EXPECT_EQ(with_index->Level(), kFilterLevelFull);
        } else if (!c.index_only) {
          EXPECT_EQ(with_index->Level(), kFilterLevelNone);
        }
        indexed->ActivateFilter(with_index);
        plain->ActivateFilter(by_reading);
        // The table without indexes on A and S acts as the reference, so no expected result has to
        // be worked out by hand for each condition.
        const std::vector<int32_t> expected = VisibleKeys(*plain);
        EXPECT_EQ(VisibleKeys(*indexed), expected);
        EXPECT_EQ(indexed->GetRecordCount(), static_cast<int32_t>(expected.size()));
        // A null argument names no single filter and clears what the cursor has, so the next
        // condition starts with all records visible.
        indexed->DropFilter(nullptr);
        plain->DropFilter(nullptr);
      }
    }
  }
}

TEST_F(CursorFilterIndexTest, SelectiveIndexedConditionLeavesFewRecordsToRead) {
  Fill(99, 200);
  // Deleted rows carry key 0 and are left out, which makes this the number of records a full scan
  // would find.
  const int32_t live = static_cast<int32_t>(
      std::count_if(rows_.begin(), rows_.end(), [](const Row& r) { return r.k != 0; }));
  struct Case {
    std::string text;
    std::function<bool(const Row&)> matches;
  };
  const std::vector<Case> cases = {
      {"A = 4", [](const Row& r) { return r.a == 4; }},
      {"S = 'cd'", [](const Row& r) { return r.s == std::string("cd"); }},
      {"A BETWEEN 0 AND 1", [](const Row& r) { return r.a && *r.a >= 0 && *r.a <= 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const int32_t matching = static_cast<int32_t>(std::count_if(
        rows_.begin(), rows_.end(), [&](const Row& r) { return r.k != 0 && c.matches(r); }));
    ASSERT_GT(matching, 0);
    // The condition must match fewer than a third of the live records, otherwise a count of reads
    // could not tell an index from a scan. With 180 live records, at most 59 may match.
    ASSERT_LT(matching * 3, live);
    for (const std::string& table : {indexed_, plain_}) {
      auto cursor = NewCursor(table);
      cursor->Open();
      TFilter* filter = Add(*cursor, c.text, false);
      // A filter evaluated after the others is asked only about the records that passed them:
      // it counts the records left to read.
      int reads = 0;
      // Returns true for every record, so it changes nothing in the result and only measures how
      // many records reach it.
      TFilterCallback counter = [&reads](void*, TDataCursor*, const uint8_t*, int32_t) {
        ++reads;
        return true;
      };
      TFilter* late = cursor->AddFilter(nullptr, nullptr, false, false, false, false, true, counter,
                                        false, nullptr);
      cursor->ActivateFilter(filter);
      // The counter is cleared between the two activations, so it holds only the records asked
      // about once the first filter has done its narrowing.
      reads = 0;
      cursor->ActivateFilter(late);
      EXPECT_EQ(cursor->GetRecordCount(), matching) << table;
      if (table == indexed_) {
        EXPECT_EQ(filter->Level(), kFilterLevelFull);
        // Equality is the point: one read more would mean that a record was fetched although the
        // index had already ruled it out.
        EXPECT_EQ(reads, matching) << "only the indexed matches are read";
      } else {
        EXPECT_EQ(filter->Level(), kFilterLevelNone);
      }
    }
  }
}

TEST_F(CursorFilterIndexTest, FiltersThatDoNotCountKeysLeaveTheCursorsIndexAsItWas) {
  Fill(17, 150);
  struct Case {
    std::string text;
    uint8_t level;
  };
  const std::vector<Case> cases = {
      {"A = 3", kFilterLevelFull},           {"S = 'bc'", kFilterLevelFull},
      {"UPPER(S) = 'BC'", kFilterLevelFull}, {"K = 40", kFilterLevelFull},
      {"A IS NULL", kFilterLevelFull},       {"A = 3 AND S < 'c'", kFilterLevelFull},
      {"A + 1 = 4", kFilterLevelNone},       {"S LIKE '%c'", kFilterLevelNone},
  };
  // Runs with no index selected, with the primary one, and with slot 2, "ByS", so the conditions
  // use sometimes the index the cursor stands on and sometimes another.
  for (const int order : {kNaturalOrder, kPrimarySlot, 2}) {
    auto counted = NewCursor(indexed_);
    auto uncounted = NewCursor(indexed_);
    counted->Open();
    uncounted->Open();
    counted->SelectIndex(order);
    uncounted->SelectIndex(order);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text + " order " + std::to_string(order));
      // The two calls differ only in the sixth argument, which asks for the keys to be counted;
      // the other cursor passes false there. Level and records must not depend on it.
      TFilter* reference =
          counted->AddFilter(nullptr, &c.text, false, false, true, true, false, {}, true, nullptr);
      TFilter* filter = uncounted->AddFilter(nullptr, &c.text, false, false, true, false, false, {},
                                             true, nullptr);
      EXPECT_EQ(filter->Level(), c.level);
      EXPECT_EQ(reference->Level(), c.level);
      // The index is checked once after adding and again after activating, since both steps may
      // work through other indexes than the selected one and must leave the selection alone.
      EXPECT_EQ(uncounted->CurrentIndexNumber(), order) << "after the analysis";
      counted->ActivateFilter(reference);
      uncounted->ActivateFilter(filter);
      EXPECT_EQ(uncounted->CurrentIndexNumber(), order) << "after the marking";
      EXPECT_EQ(VisibleKeys(*uncounted), VisibleKeys(*counted));
      counted->DropFilter(nullptr);
      uncounted->DropFilter(nullptr);
    }
  }
}

TEST_F(CursorFilterIndexTest, ASelectedIndexHasTheDescriptionTheFileHoldsNow) {
  Fill(19, 20);
  auto reader = NewCursor(indexed_);
  reader->Open();
  TIndexFile& index = reader->Table()->Index();
  // "ByA" is the first index added after the primary one, which puts it in slot 1.
  constexpr int kByA = 1;
  reader->SelectIndex(kByA);
  // Remembered so that the test can later prove that the root really moved.
  const int32_t first_root = reader->CurrentIndexDescriptor().RootPage;
  EXPECT_EQ(first_root, index.GetRootPage(kByA));
  reader->SelectIndex(kNaturalOrder);
  // Natural order has no key, so the description must be an empty one and not what the index
  // selected before left behind.
  EXPECT_EQ(reader->CurrentIndexDescriptor().FieldCount, 0);
  EXPECT_EQ(reader->CurrentIndexDescriptor().KeySize, 0);
  // Enough keys for the root to split: the file's description of the index moves to the new
  // root while the reader stays in natural order.
  auto writer = NewCursor(indexed_);
  writer->Open();
  // Adds 1500 rows with keys far above the 20 already there. A repeats through 0 to 49, which
  // gives many equal keys while the index grows.
  for (int32_t k = 1000; k < 2500; ++k) Insert(*writer, Row{k, k % 50, "w"});
  // A precondition of the checks below: if the root had stayed where it was, a stale description
  // would pass unnoticed.
  ASSERT_NE(index.GetRootPage(kByA), first_root);
  reader->SelectIndex(kByA);
  EXPECT_EQ(reader->CurrentIndexDescriptor().RootPage, index.GetRootPage(kByA));
  EXPECT_EQ(reader->CurrentIndexDescriptor().Name, "ByA");
  reader->SelectIndex(2);
  EXPECT_EQ(reader->CurrentIndexDescriptor().Name, "ByS");
  EXPECT_EQ(reader->CurrentIndexDescriptor().RootPage, index.GetRootPage(2));
}

TEST_F(CursorFilterIndexTest, CountedKeysGiveTheEstimates) {
  Fill(5, 1200);
  struct Case {
    std::string text;
    std::function<bool(const Row&)> matches;
  };
  // The predicates compare std::string by bytes, so "S > 'c'" takes in the texts that begin with
  // an accented letter and leaves out those beginning with a capital. Rows without a value are
  // excluded explicitly, since NULL satisfies no comparison.
  const std::vector<Case> cases = {
      {"A = 4", [](const Row& r) { return r.a == 4; }},
      {"A < 3", [](const Row& r) { return r.a && *r.a < 3; }},
      {"A > 3", [](const Row& r) { return r.a && *r.a > 3; }},
      {"A <= 3", [](const Row& r) { return r.a && *r.a <= 3; }},
      {"A >= 3", [](const Row& r) { return r.a && *r.a >= 3; }},
      {"A > 100", [](const Row&) { return false; }},
      {"A IS NULL", [](const Row& r) { return !r.a; }},
      {"A IS NOT NULL", [](const Row& r) { return r.a.has_value(); }},
      {"S = 'bc'", [](const Row& r) { return r.s == std::string("bc"); }},
      {"S > 'c'", [](const Row& r) { return r.s && *r.s > "c"; }},
      {"UPPER(S) = 'BC'", [](const Row& r) { return r.s && (*r.s == "bc" || *r.s == "Bc"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const int32_t expected = static_cast<int32_t>(std::count_if(
        rows_.begin(), rows_.end(), [&](const Row& r) { return r.k != 0 && c.matches(r); }));
    auto cursor = NewCursor(indexed_);
    cursor->Open();
    // The filter is never activated: the estimate has to come from the analysis done while adding
    // it.
    TFilter* filter = Add(*cursor, c.text, false);
    ASSERT_EQ(filter->Level(), kFilterLevelFull);
    // At this level the estimate is no approximation here; it must equal the number of live rows
    // that match.
    EXPECT_EQ(filter->Tree()->EstimatedCount(), expected);
  }
}

// ---- Records written through the cursor: more field types, descending indexes, a language
// and the text index ----

constexpr uint16_t kGerman = 0x0407;

// An empty optional is written as NULL. A row marked `deleted` is still written first and then
// removed, and it stays in the vector, so expected results must skip it.
struct TypedRow {
  int32_t k = 0;
  std::optional<int32_t> i;
  std::optional<std::string> s;
  std::optional<double> f;
  std::optional<int32_t> d;  // days after 1 January 2004
  std::optional<bool> b;
  std::optional<std::string> w;
  std::optional<int16_t> x;
  std::optional<int64_t> l;
  bool deleted = false;
};

// Both parts are cut to whole days before they are added. An offset of 2 gives 3 January 2004, the
// date that the conditions name as '2004-01-03'.
int32_t DateValue(int32_t days) {
  return static_cast<int32_t>(EncodeDate(2004, 1, 1)) + static_cast<int32_t>(kDateDelta) + days;
}

// K (integer, primary key), I (integer), S (string of 10), F (float), D (date), B (Boolean), W
// (string of 40), X (16-bit integer), L (64-bit integer). With `indexed` an index leads with each
// of I to B, X and L, S twice (case-sensitive and case-insensitive), in the direction
// `descending` for I, S, F, B and L and the other one for D and X; the text index holds W's words.
TCreateTableParams TypedStructure(bool indexed, bool descending, uint16_t language_id) {
  TCreateTableParams params;
  params.LanguageId = language_id;
  params.Fields = Fields({{"K", field_type::kInteger},
                          {"I", field_type::kInteger},
                          {"S", field_type::kString, 10},
                          {"F", field_type::kFloat},
                          {"D", field_type::kDate},
                          {"B", field_type::kBoolean},
                          {"W", field_type::kString, 40},
                          {"X", field_type::kSmallInt},
                          {"L", field_type::kLargeInt}});
  params.Indexes = {Index("", {1}, true)};
  // The plain variant keeps the primary index on K and nothing else, so conditions on the other
  // fields can only be answered by reading.
  if (!indexed) return params;
  auto index = [&](const char* name, uint16_t field, bool down, bool case_insensitive = false) {
    // K follows the indexed field, so rows with equal values still have distinct keys with an
    // order of their own.
    TIndexDescriptor desc = Index(name, {field, 1});
    desc.CaseInsensitive = case_insensitive;
    // A whole index descending, or only its first field.
    if (down && field % 2 == 0) desc.Descending = true;
    if (down && field % 2 != 0) desc.FieldDescending[0] = 1;
    params.Indexes.push_back(desc);
  };
  index("ByI", 2, descending);
  index("ByS", 3, descending);
  index("BySUpper", 3, !descending, true);
  index("ByF", 4, descending);
  index("ByD", 5, !descending);
  index("ByB", 6, descending);
  index("ByX", 8, !descending);
  index("ByL", 9, descending);
  params.TextIndex = Index("", {7});
  return params;
}

class TypedFilterTest : public TableTest {
 protected:
  // Writes the rows through a cursor of each table, deleting those marked (their slots are
  // taken again by later rows).
  void Write(const std::vector<std::string>& tables, std::vector<TypedRow>& rows) {
    for (const std::string& table : tables) {
      auto cursor = NewCursor(table);
      cursor->Open();
      std::vector<uint8_t> record(cursor->GetRecordSize());
      std::vector<uint8_t> read(cursor->GetRecordSize());
      for (const TypedRow& row : rows) {
        cursor->InitRecordBuffer(record.data());
        // PutField takes the address of a value, so the converted date and the 16-bit Boolean need
        // variables of their own. The 0 used for a missing date is never stored, because null is
        // passed for it below.
        const int32_t date = row.d ? DateValue(*row.d) : 0;
        const uint16_t flag = row.b && *row.b ? 1 : 0;
        cursor->PutField(1, record.data(), false, false, &row.k);
        cursor->PutField(2, record.data(), false, false, row.i ? &*row.i : nullptr);
        cursor->PutField(3, record.data(), false, false, row.s ? row.s->c_str() : nullptr);
        cursor->PutField(4, record.data(), false, false, row.f ? &*row.f : nullptr);
        cursor->PutField(5, record.data(), false, false, row.d ? &date : nullptr);
        cursor->PutField(6, record.data(), false, false, row.b ? &flag : nullptr);
        cursor->PutField(7, record.data(), false, false, row.w ? row.w->c_str() : nullptr);
        cursor->PutField(8, record.data(), false, false, row.x ? &*row.x : nullptr);
        cursor->PutField(9, record.data(), false, false, row.l ? &*row.l : nullptr);
        // The cursor stands on the new record afterwards, which the deletion below depends on.
        cursor->AppendRecord(record.data(), true);
        if (row.deleted) {
          // Deletion is handed the record as read back from the table, in a separate buffer, and
          // not the one that was filled for the append.
          ASSERT_EQ(cursor->GetCurrentRecord(read.data()), 0);
          cursor->DeleteRecord(read.data(), false);
        }
      }
    }
  }

  static std::vector<TypedRow> RandomRows(uint32_t seed, int count, bool language) {
    std::mt19937 random(seed);
    auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    // Tables with a language get accented letters beside their plain neighbours, so that language
    // order differs from byte order. The literal for the accented "b" text is split after its
    // escape, because "b" is a hexadecimal digit and would otherwise be read as part of it.
    const std::vector<std::string> texts =
        language ? std::vector<std::string>{"a",
                                            "ab",
                                            "Ab",
                                            "\xC3\xA4"
                                            "b",
                                            "ac",
                                            "b",
                                            "B",
                                            "bc",
                                            "\xC3\x96l",
                                            "ol",
                                            "Ol",
                                            "z",
                                            "zzzzzzzzzz"}
                 : std::vector<std::string>{"a",  "ab", "Ab", "abc", "b", "B",  "bc",
                                            "Bc", "c",  "cd", "CD",  "d", "dz", "zzzzzzzzzz"};
    const std::vector<std::string> words = {"alpha", "beta", "Gamma", "alphabet",
                                            "delta", "the",  "and",   "omega"};
    std::vector<TypedRow> rows;
    for (int n = 1; n <= count; ++n) {
      TypedRow row;
      row.k = n;
      if (!chance(15)) row.i = static_cast<int32_t>(random() % 12) - 2;
      if (!chance(15)) row.s = texts[random() % texts.size()];
      // Gives -1 to 2.75 in steps of a quarter. Such values are exact in binary, so conditions
      // like "F = 1.5" can match without rounding trouble.
      if (!chance(15)) row.f = (static_cast<int>(random() % 16) - 4) / 4.0;
      if (!chance(15)) row.d = static_cast<int32_t>(random() % 10);
      if (!chance(15)) row.b = chance(50);
      if (!chance(15)) {
        std::string text;
        // Counts down to and including 0, so a text has one to four words: a start of 3 adds four,
        // a start of 0 adds one.
        for (int w = static_cast<int>(random() % 4); w >= 0; --w) {
          text += (text.empty() ? "" : " ") + words[random() % words.size()];
        }
        row.w = text;
      }
      if (!chance(15)) row.x = static_cast<int16_t>(static_cast<int>(random() % 9) - 4);
      // The multiples run from -9000000000 to 9000000000, and all but 0 are outside the 32-bit
      // range, so a key or constant cut to 32 bits would give wrong records.
      if (!chance(15)) row.l = (static_cast<int64_t>(random() % 7) - 3) * 3000000000LL;
      row.deleted = chance(8);
      rows.push_back(row);
    }
    return rows;
  }

  static TFilter* Add(TDataCursor& cursor, const std::string& text) {
    return cursor.AddFilter(nullptr, &text, false, false, true, true, false, {}, true, nullptr);
  }
};

TEST_F(TypedFilterTest, WrittenRecordsGiveTheSameAnswersWithAndWithoutIndexes) {
  struct Case {
    std::string text;
    bool index_only;  // answered by the indexes alone on the indexed tables
  };
  // "L = 1.5" is the one condition left to reading: a fractional constant is compared with an
  // integer field. The eleven-character texts exceed the field of ten, and the long OR chains at
  // the end touch many indexes within a single condition.
  const std::vector<Case> cases = {
      {"I = 3", true},
      {"I <> 3", true},
      {"I < 3", true},
      {"I >= 8", true},
      {"I IN (1, 4, 9)", true},
      {"I NOT BETWEEN 2 AND 5", true},
      {"I IS NULL", true},
      {"NOT (I > 3)", true},
      {"S = 'ab'", true},
      {"S <> 'ab'", true},
      {"S < 'b'", true},
      {"S > 'b'", true},
      {"S <= 'bc'", true},
      {"S >= 'ol'", true},
      {"S BETWEEN 'ab' AND 'bc'", true},
      {"S IN ('a', 'B', 'zzzzzzzzzz')", true},
      {"S = 'a*'", true},
      {"S <> 'b*'", true},
      {"S = 'zzzzzzzzzzz'", true},
      {"S < 'zzzzzzzzzzz'", true},
      {"S = 'b'", true},
      {"S = 'zzzzzzzzzz'", true},
      {"UPPER(S) = 'B'", true},
      {"UPPER(S) = 'AB'", true},
      {"UPPER(S) = 'ab'", true},
      {"UPPER(S) > 'B'", true},
      {"UPPER(S) = 'O*'", true},
      {"S IS NOT NULL", true},
      {"S LIKE 'a%'", true},
      {"F = 1.5", true},
      {"F < 0", true},
      {"F > 1.25", true},
      {"F BETWEEN -0.5 AND 1", true},
      {"F IN (0, 2.5)", true},
      {"F <> 0.75", true},
      {"D = CAST('2004-01-03' AS DATE)", true},
      {"D < CAST('2004-01-05' AS DATE)", true},
      {"D >= CAST('2004-01-08' AS DATE)", true},
      {"D BETWEEN CAST('2004-01-02' AS DATE) AND CAST('2004-01-04' AS DATE)", true},
      {"D IS NULL", true},
      {"B = TRUE", true},
      {"B <> TRUE", true},
      {"B = FALSE", true},
      {"B IS NULL", true},
      {"I > 2 AND S < 'b'", true},
      {"I >= 2 AND I < 6", true},
      {"I < 8 AND I > 1", true},
      {"F > -0.5 AND F <= 1.5", true},
      {"D >= CAST('2004-01-02' AS DATE) AND D < CAST('2004-01-06' AS DATE)", true},
      {"L > 0 AND L < 6000000000", true},
      {"X >= -1 AND X <= 3", true},
      {"F < 0 OR D = CAST('2004-01-01' AS DATE)", true},
      {"NOT (B = TRUE OR I = 1)", true},
      {"(I = 1 OR I = 2) AND (S = 'ab' OR F > 1)", true},
      {"TEXTSEARCH('alpha' IN W)", true},
      {"TEXTSEARCH('alpha beta' IN W)", true},
      {"TEXTSEARCH('al*' IN W)", true},
      {"TEXTSEARCH('GAMMA' IN W) = TRUE", true},
      {"TEXTSEARCH('gamma' IN W) = FALSE", true},
      {"NOT TEXTSEARCH('omega' IN W)", true},
      {"TEXTSEARCH('the alpha' IN W)", true},
      {"TEXTSEARCH('the' IN W)", true},
      {"TEXTSEARCH('delta' IN W) OR I = 3", true},
      {"X = 2", true},
      {"X < 0", true},
      {"X BETWEEN -1 AND 3", true},
      {"L > 3000000000", true},
      {"L <= 0", true},
      {"L IN (-9000000000, 6000000000)", true},
      {"L = 1.5", false},
      // More indexes in one condition than the probes of key shapes kept at once.
      {"I = 3 OR S = 'ab' OR F > 1.25 OR D IS NULL OR X = 2 OR L <= 0 OR B = TRUE", true},
      {"B = FALSE OR L > 0 OR X < 0 OR D = CAST('2004-01-03' AS DATE) OR F < 0 OR S > 'b'", true},
  };
  struct Round {
    uint16_t language;
    bool descending;
    uint32_t seed;
    int count;
  };
  // Each round gives language, direction, seed and row count. Both directions occur with and
  // without a language, so each kind of key is walked both ways.
  const std::vector<Round> rounds = {
      {0, true, 3, 150}, {0, false, 4, 120}, {kGerman, false, 5, 150}, {kGerman, true, 6, 420}};
  for (const Round& round : rounds) {
    SCOPED_TRACE("language " + std::to_string(round.language) +
                 (round.descending ? " descending" : " ascending"));
    const std::string suffix = std::to_string(round.seed);
    const std::string indexed = "TypedIndexed" + suffix;
    const std::string plain = "TypedPlain" + suffix;
    Create(indexed, TypedStructure(true, round.descending, round.language));
    // The direction passed here has no effect, since the function returns before it adds any
    // secondary index.
    Create(plain, TypedStructure(false, false, round.language));
    std::vector<TypedRow> rows = RandomRows(round.seed, round.count, round.language != 0);
    Write({indexed, plain}, rows);
    {
      // Sanity of the data: dates and texts were written as the filters read them.
      auto cursor = NewCursor(plain);
      cursor->Open();
      cursor->ActivateFilter(Add(*cursor, "D = CAST('2004-01-03' AS DATE)"));
      // Day offset 2 is 3 January. If dates were stored wrongly, both tables would still agree
      // with each other, so this count is checked against the rows themselves.
      EXPECT_EQ(cursor->GetRecordCount(),
                std::count_if(rows.begin(), rows.end(),
                              [](const TypedRow& r) { return !r.deleted && r.d == 2; }));
    }
    // One cursor per table for all cases: each case's filter is dropped after it.
    auto with_index = NewCursor(indexed);
    auto by_reading = NewCursor(plain);
    with_index->Open();
    by_reading->Open();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      TFilter* a = Add(*with_index, c.text);
      TFilter* b = Add(*by_reading, c.text);
      EXPECT_EQ(b->Level(), kFilterLevelNone);
      // These cursors keep their index order, so the rule for nearly total matches does not apply
      // and each indexable condition must reach the full level.
      EXPECT_EQ(a->Level(), c.index_only ? kFilterLevelFull : kFilterLevelNone);
      with_index->ActivateFilter(a);
      by_reading->ActivateFilter(b);
      const std::vector<int32_t> expected = VisibleKeys(*by_reading);
      EXPECT_EQ(VisibleKeys(*with_index), expected);
      EXPECT_EQ(with_index->GetRecordCount(), static_cast<int32_t>(expected.size()));
      with_index->DropFilter(nullptr);
      by_reading->DropFilter(nullptr);
    }
  }
}

TEST_F(TypedFilterTest, ConditionsTestedOnTheRecordBytesAgreeWithTheEvaluator) {
  // A comparison of a field with a constant is tested on the record bytes as the table is read;
  // the same comparison under "= TRUE" goes through the evaluator. Both must keep the same
  // records, NULLs, deleted slots, languages and case rules included.
  const std::vector<std::string> conditions = {
      "I = 3",
      "I <> 3",
      "I < 3",
      "I >= 8",
      "3 < I",
      "-1 >= I",
      "I = 2.0",
      "S = 'ab'",
      "S <> 'ab'",
      "S < 'b'",
      "S > 'b'",
      "S <= 'bc'",
      "S >= 'ol'",
      "'b' > S",
      "S = ''",
      "S <> ''",
      "S > ''",
      "S = 'zzzzzzzzzzz'",
      "S < 'zzzzzzzzzzz'",
      "S = 'a*'",
      "S = '\xC3\xA4"
      "b'",
      "S > '\xC3\x96'",
      "W = 'alpha'",
      "W > 'beta'",
      "F = 1.5",
      "F < 0",
      "F > 1.25",
      "F <> 0.75",
      "0.5 <= F",
      "F = 1",
      "D = CAST('2004-01-03' AS DATE)",
      "D < CAST('2004-01-05' AS DATE)",
      "CAST('2004-01-08' AS DATE) <= D",
      "B = TRUE",
      "B <> FALSE",
      "X = 2",
      "X < 0",
      "X >= -1",
      "L > 3000000000",
      "L <= 0",
      "L = -9000000000",
      "K > 5 AND S < 'b'",
      "I >= 2 AND I < 6 AND F > -0.5",
      "S <> 'b' AND X <> 0",
  };
  const std::vector<std::pair<uint16_t, uint32_t>> rounds = {{0, 31}, {kGerman, 32}};
  for (const auto& [language, seed] : rounds) {
    const std::string table = "InPlace" + std::to_string(seed);
    // Built without secondary indexes, so neither form of a condition on the other fields can be
    // answered from keys and both have to look at the records.
    Create(table, TypedStructure(false, false, language));
    std::vector<TypedRow> rows = RandomRows(seed, 300, language != 0);
    Write({table}, rows);
    for (const bool case_insensitive : {false, true}) {
      auto in_place = NewCursor(table);
      auto evaluated = NewCursor(table);
      // Only this cursor reads in natural order; the other follows the primary index. The keys are
      // sorted before they are compared, so the difference does not show.
      in_place->SetNaturalOrder(true);
      in_place->Open();
      evaluated->Open();
      for (const std::string& text : conditions) {
        SCOPED_TRACE(text + " language " + std::to_string(language) +
                     (case_insensitive ? " without case" : ""));
        // The brackets make "= TRUE" apply to the whole condition. Without them, in "K > 5 AND S <
        // 'b'" it would not cover the part before the AND.
        const std::string wrapped = "(" + text + ") = TRUE";
        TFilter* a = in_place->AddFilter(nullptr, &text, false, case_insensitive, true, true, false,
                                         {}, true, nullptr);
        TFilter* b = evaluated->AddFilter(nullptr, &wrapped, false, case_insensitive, true, true,
                                          false, {}, true, nullptr);
        in_place->ActivateFilter(a);
        evaluated->ActivateFilter(b);
        EXPECT_EQ(VisibleKeys(*in_place), VisibleKeys(*evaluated));
        in_place->DropFilter(nullptr);
        evaluated->DropFilter(nullptr);
      }
    }
  }
}

TEST_F(TypedFilterTest, NearTotalMatchesAreReadAndSelectiveOnesMarked) {
  Create("Levels", TypedStructure(true, false, 0));
  std::vector<TypedRow> rows;
  for (int n = 1; n <= 100; ++n) {
    TypedRow row;
    row.k = n;
    // Leaves 95 rows with 1 and 5 with 2, one value well above and one well below what is worth
    // marking from an index.
    row.i = n <= 95 ? 1 : 2;
    rows.push_back(row);
  }
  Write({"Levels"}, rows);
  struct Case {
    std::string text;
    bool natural;  // the threshold applies only to a cursor in natural order
    uint8_t level;
    bool declined;
    int32_t estimate;
    int32_t visible;
  };
  // The estimate is not always the number of visible records. "I <> 2" shows 95 but is estimated
  // at 5, the keys it excludes; "I = 2 AND I >= 1" takes the smaller side, 5; "I = 1 OR I = 2"
  // takes the larger, 95, although 100 pass. That OR is read in natural order without being
  // declined itself, so level and flag are checked separately.
  const std::vector<Case> cases = {
      {"I = 1", true, kFilterLevelNone, true, 95, 95},
      {"I = 1", false, kFilterLevelFull, false, 95, 95},
      {"I = 2", true, kFilterLevelFull, false, 5, 5},
      {"I <> 2", true, kFilterLevelFull, false, 5, 95},
      {"I IS NOT NULL", true, kFilterLevelNone, true, 100, 100},
      {"I = 2 AND I >= 1", true, kFilterLevelFull, false, 5, 5},
      {"I = 1 OR I = 2", true, kFilterLevelNone, false, 95, 100},
      {"I = 1 OR I = 2", false, kFilterLevelFull, false, 95, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + (c.natural ? " natural" : " indexed"));
    auto cursor = NewCursor("Levels");
    cursor->SetNaturalOrder(c.natural);
    cursor->Open();
    TFilter* filter = Add(*cursor, c.text);
    EXPECT_EQ(filter->Level(), c.level);
    // Looks at the top of the condition tree only, which is why an OR left to reading can still
    // report false here.
    EXPECT_EQ(filter->Tree()->OptDeferred(), c.declined);
    EXPECT_EQ(filter->Tree()->EstimatedCount(), c.estimate);
    cursor->ActivateFilter(filter);
    EXPECT_EQ(cursor->GetRecordCount(), c.visible);
  }
}

// A run of matching keys is marked by walking it when it is short; a longer one is counted first
// and, holding most records, marked from the keys outside it: every length gives its records.
TEST_F(TypedFilterTest, ShortAndLongRunsMarkTheSameRecordsAsTheirCount) {
  Create("Runs", TypedStructure(true, false, 0));
  std::vector<TypedRow> rows;
  for (int n = 1; n <= 1200; ++n) {
    TypedRow row;
    row.k = n;
    row.i = n;
    rows.push_back(row);
  }
  Write({"Runs"}, rows);
  struct Case {
    std::string text;
    int32_t low, high;  // the values of I that pass
  };
  // Up to 18 keys (1200 / 64) are walked at once; a run longer than half the records is marked
  // from outside.
  const std::vector<Case> cases = {{"I = 7", 7, 7},
                                   {"I <= 8", 1, 8},
                                   {"I <= 9", 1, 9},
                                   {"I > 900", 901, 1200},
                                   {"I <= 700", 1, 700},
                                   {"I >= 2", 2, 1200},
                                   {"I BETWEEN 3 AND 1200", 3, 1200},
                                   {"I <= 18", 1, 18},
                                   {"I <= 19", 1, 19},
                                   {"I BETWEEN 500 AND 517", 500, 517},
                                   {"I BETWEEN 500 AND 518", 500, 518},
                                   {"I >= 1183", 1183, 1200},
                                   {"I >= 1182", 1182, 1200}};
  // Runs a little longer than the keys walked at once, starting all over the index: the rest of
  // each run is walked on from the keys already marked, whichever leaf they end on.
  std::vector<Case> all = cases;
  // Adds 90 runs of 30 keys, from 1..30 up to 1158..1187. All are longer than the 18 keys walked
  // at once and stay inside the 1200 rows.
  for (int32_t low = 1; low <= 1160; low += 13) {
    all.push_back(
        {"I BETWEEN " + std::to_string(low) + " AND " + std::to_string(low + 29), low, low + 29});
  }
  for (const Case& c : all) {
    SCOPED_TRACE(c.text);
    auto cursor = NewCursor("Runs");
    cursor->SetNaturalOrder(true);
    cursor->Open();
    cursor->ActivateFilter(Add(*cursor, c.text));
    // Both limits belong to the run: 500 to 517 is 18 records, the longest run walked at once, and
    // 500 to 518 is 19.
    EXPECT_EQ(cursor->GetRecordCount(), c.high - c.low + 1);
    std::vector<int32_t> read;
    std::vector<uint8_t> record(cursor->GetRecordSize());
    cursor->SetToBegin();
    // The values are compared unsorted on purpose. In natural order the records come as they were
    // written, so a gap, a repeat or a wrong order would show.
    while (cursor->GetNextRecord(record.data()) == 0) {
      int32_t value = 0;
      bool is_null = true;
      cursor->GetField(2, record.data(), is_null, &value);
      read.push_back(value);
    }
    std::vector<int32_t> expected;
    for (int32_t v = c.low; v <= c.high; ++v) expected.push_back(v);
    EXPECT_EQ(read, expected);
  }
}

TEST_F(TypedFilterTest, RangesAndFiltersTogether) {
  for (uint16_t language : {uint16_t{0}, kGerman}) {
    SCOPED_TRACE("language " + std::to_string(language));
    const std::string table = "Ranged" + std::to_string(language);
    Create(table, TypedStructure(true, false, language));
    std::vector<TypedRow> rows;
    for (int n = 1; n <= 200; ++n) {
      TypedRow row;
      row.k = n;
      // Each 23rd row has no value in I, which gives the index NULL keys for the ranges with an
      // open start.
      if (n % 23 != 0) row.i = n % 20;
      // Set in each row, so the expected results below can read it without testing for NULL.
      row.f = n % 3;
      row.deleted = n % 11 == 0;
      rows.push_back(row);
    }
    Write({table}, rows);
    auto cursor = NewCursor(table);
    cursor->Open();
    // The index must be selected before the keys are built and the range is set, because BuildKey
    // makes keys for the cursor's current index.
    cursor->SetIndexName("ByI");
    std::vector<uint8_t> record(cursor->GetRecordSize());
    auto key_of = [&](int32_t value) {
      std::vector<uint8_t> key(kMaxKeySize, 0);
      cursor->InitRecordBuffer(record.data());
      cursor->PutField(2, record.data(), false, false, &value);
      cursor->BuildKey(record.data(), key.data());
      return key;
    };
    struct Case {
      int32_t low, high;  // -1: open
      const char* filter;
    };
    // The first range holds most records (marked from the keys outside it without a language).
    const Case cases[] = {{1, 18, nullptr}, {1, 18, "F = 1"}, {3, 4, nullptr},
                          {3, 4, "F <> 1"}, {-1, 5, "F = 2"}, {15, -1, nullptr}};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.low) + ".." + std::to_string(c.high) + " " +
                   (c.filter ? c.filter : ""));
      const std::vector<uint8_t> low = key_of(c.low);
      const std::vector<uint8_t> high = key_of(c.high);
      cursor->SetRange(true, c.low < 0 ? nullptr : low.data(), 1,
                       c.high < 0 ? nullptr : high.data(), 1);
      if (c.filter != nullptr) cursor->ActivateFilter(Add(*cursor, c.filter));
      std::vector<int32_t> expected;
      for (const TypedRow& r : rows) {
        if (r.deleted || !r.i) continue;
        if ((c.low >= 0 && *r.i < c.low) || (c.high >= 0 && *r.i > c.high)) continue;
        if (c.filter != nullptr) {
          const std::string text = c.filter;
          // Takes the constant from the last character of the condition, which works because each
          // filter here ends in a single digit.
          const double wanted = text.back() - '0';
          // One test serves both operators. For "F <> 1" the left side is true, so the row passes
          // when its value differs; for "F = 1" it is false, so the row passes when the value does
          // not differ.
          if ((text.find("<>") != std::string::npos) == (*r.f != wanted)) expected.push_back(r.k);
          continue;
        }
        expected.push_back(r.k);
      }
      std::sort(expected.begin(), expected.end());
      if (c.low < 0) {
        // An open start takes the NULL keys before the first value too.
        for (const TypedRow& r : rows) {
          if (r.deleted || r.i) continue;
          // Tests equality only, which suffices because the one filtered case with an open start
          // uses "F = 2".
          if (c.filter == nullptr || *r.f == std::string(c.filter).back() - '0') {
            expected.push_back(r.k);
          }
        }
        std::sort(expected.begin(), expected.end());
      }
      EXPECT_EQ(VisibleKeys(*cursor), expected);
      EXPECT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(expected.size()));
      cursor->DropFilter(nullptr);
      // The range is removed as well as the filter, since the next case uses the same cursor and
      // sets bounds of its own.
      cursor->ResetRange();
    }
  }
}

TEST_F(TypedFilterTest, LiveRecordsReadFromTheFileWhenTheRecordIndexIsDamaged) {
  Create("Damaged", TypedStructure(false, false, 0));
  std::vector<TypedRow> rows(6);
  for (int n = 0; n < 6; ++n) {
    rows[static_cast<size_t>(n)].k = n + 1;
    // Marks keys 3 and 6. Key 6 is deleted last, with no later row to take its slot, so the table
    // still holds a deleted record that must not be shown.
    rows[static_cast<size_t>(n)].deleted = n == 2 || n == 5;
  }
  Write({"Damaged"}, rows);
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged" : "sound");
    auto cursor = NewCursor("Damaged");
    cursor->SetNaturalOrder(true);
    cursor->Open();
    // A root page past the end of the index file.
    TIndexFile& index = cursor->Table()->Index();
    // Kept so that the damage can be undone at the end of the pass; on the sound pass the same
    // number is simply written back.
    const int32_t root = index.GetRootPage(kSysDeletedSlot);
    if (damaged) index.SetRootPage(kSysDeletedSlot, 999999);
    // Makes the cursor work out its live records anew with the root page just set; without it the
    // result from opening could hide the damage.
    cursor->Refresh();
    EXPECT_EQ(cursor->GetRecordCount(), 4);
    EXPECT_EQ(VisibleKeys(*cursor), (std::vector<int32_t>{1, 2, 4, 5}));
    // Restored while the cursor is still open, so that closing it and whatever follows find the
    // index whole again.
    index.SetRootPage(kSysDeletedSlot, root);
  }
}

TEST_F(TypedFilterTest, TextSearchOfStopWordsOnlyFindsNothing) {
  for (bool indexed : {true, false}) {
    SCOPED_TRACE(indexed ? "text index" : "read");
    const std::string table = indexed ? "Words1" : "Words2";
    Create(table, TypedStructure(indexed, false, 0));
    std::vector<TypedRow> rows(3);
    const char* texts[] = {"the alpha", "and the", "beta"};
    for (int n = 0; n < 3; ++n) {
      rows[static_cast<size_t>(n)].k = n + 1;
      rows[static_cast<size_t>(n)].w = texts[n];
    }
    Write({table}, rows);
    auto cursor = NewCursor(table);
    cursor->Open();
    TFilter* stop_words = Add(*cursor, "TEXTSEARCH('the AND' IN W)");
    EXPECT_EQ(stop_words->Level(), indexed ? kFilterLevelFull : kFilterLevelNone);
    cursor->ActivateFilter(stop_words);
    // Two of the texts contain "the" and one "and", yet nothing is found: a search left without
    // any word to look for matches no record, and does not match all of them.
    EXPECT_EQ(cursor->GetRecordCount(), 0);
    cursor->DropFilter(nullptr);
    // Only "alpha" is left to search for, and it is found regardless of case, so the first row
    // alone matches.
    cursor->ActivateFilter(Add(*cursor, "TEXTSEARCH('The Alpha' IN W)"));
    EXPECT_EQ(VisibleKeys(*cursor), (std::vector<int32_t>{1})) << "stop words are skipped";
  }
}

// The text index holds no stop words, so a prefix finds only the words that are none; read from
// the record, the same prefix must pass over the stop words of the text too.
TEST_F(TypedFilterTest, TextSearchPrefixesOfStopWordsAgreeThroughTheIndexAndByReading) {
  struct Case {
    std::string search;
    std::vector<int32_t> keys;
  };
  // "th*" finds "then" and "theory" but not "the", so row 1 is missing. "an*" finds "ant" and
  // passes over "an" and "and". "alpha th*" finds nothing, because the only word in row 1 that
  // fits the prefix is a stop word.
  const std::vector<Case> cases = {
      {"th*", {2, 3}}, {"the*", {2, 3}}, {"a*", {1, 4}},      {"an*", {4}},
      {"wh*", {}},     {"th* be*", {3}}, {"the th*", {2, 3}}, {"alpha th*", {}},
  };
  const char* texts[] = {"the alpha", "and then", "beta theory", "an ant which"};
  for (const bool indexed : {true, false}) {
    SCOPED_TRACE(indexed ? "text index" : "read");
    const std::string table = indexed ? "Prefix1" : "Prefix2";
    Create(table, TypedStructure(indexed, false, 0));
    std::vector<TypedRow> rows(4);
    for (int n = 0; n < 4; ++n) {
      rows[static_cast<size_t>(n)].k = n + 1;
      rows[static_cast<size_t>(n)].w = texts[n];
    }
    Write({table}, rows);
    auto cursor = NewCursor(table);
    cursor->Open();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.search);
      TFilter* filter = Add(*cursor, "TEXTSEARCH('" + c.search + "' IN W)");
      EXPECT_EQ(filter->Level(), indexed ? kFilterLevelFull : kFilterLevelNone);
      cursor->ActivateFilter(filter);
      EXPECT_EQ(VisibleKeys(*cursor), c.keys);
      cursor->DropFilter(nullptr);
    }
  }
}

// ---- Comparisons without case on an index that keeps case ----

// K (integer, primary key), A (integer), S (string of 10). `index` 0: none; 1: "ByS" keeping case;
// 2: "ByS" keeping case over S descending and K.
TCreateTableParams CaseKeptStructure(int index) {
  TCreateTableParams params;
  params.Fields = Fields(
      {{"K", field_type::kInteger}, {"A", field_type::kInteger}, {"S", field_type::kString, 10}});
  params.Indexes = {Index("", {1})};
  if (index == 1) params.Indexes.push_back(Index("ByS", {3}));
  if (index == 2) {
    // Only S runs downwards while K stays ascending, so the runs of a prefix are met in reverse
    // and the case variants in another order than in the plain index.
    TIndexDescriptor down = Index("ByS", {3, 1});
    down.FieldDescending[0] = 1;
    params.Indexes.push_back(down);
  }
  return params;
}

class CaseKeptIndexTest : public TableTest {
 protected:
  // The same random rows in "Plain", "Kept" and "Down" (CaseKeptStructure 0, 1, 2), a few
  // deleted; the texts spell the same words in different cases, with accents, wildcard
  // characters and texts that fill the field.
  void Fill(uint32_t seed, int count) {
    // Besides case pairs there are characters that only look like pairs: the multiplication and
    // division signs differ by the same bit as accented capitals and small letters but are no
    // letters, and "@", "[", "`" and "{" are the direct neighbours of the ASCII letters. Sharp s
    // stands beside "SS" and "ss" to catch a folding that changes the length.
    const std::vector<std::string> texts = {"alder",
                                            "Alder",
                                            "ALDER",
                                            "aLdEr",
                                            "Alder Fin",
                                            "alder fin",
                                            "ALDER FOO",
                                            "al",
                                            "Al",
                                            "a",
                                            "A",
                                            "",
                                            "b",
                                            "B",
                                            "\u00e9",
                                            "\u00c9",
                                            "\u00e9t",
                                            "\u00c9T",
                                            "\u00e9T",
                                            "\u00c9t\u00e9",
                                            "\u00e9t\u00c9",
                                            "\u00e0b",
                                            "\u00c0B",
                                            "\u00e0B",
                                            "\u00df",
                                            "SS",
                                            "ss",
                                            "\u00ff",
                                            "\u00d7x",
                                            "\u00f7x",
                                            "a_b",
                                            "A_B",
                                            "a%b",
                                            "a%",
                                            "%",
                                            "_",
                                            "zzzzzzzzzz",
                                            "ZZZZZZZZZZ",
                                            "Zz",
                                            "alder\u00e9",
                                            "ALDER\u00c9",
                                            "al\u00e9",
                                            "\u0100",
                                            "\u0101",
                                            "x\u00c3",
                                            "@",
                                            "[",
                                            "`",
                                            "{"};
    const std::vector<std::string> names = {"Plain", "Kept", "Down"};
    std::vector<std::unique_ptr<TDataCursor>> cursors;
    // The loop counter is both the structure to create and the position in `tables_`, so the order
    // of the names must match the numbers of CaseKeptStructure.
    for (size_t t = 0; t < names.size(); ++t) {
      tables_[t] = names[t] + std::to_string(seed);
      Create(tables_[t], CaseKeptStructure(static_cast<int>(t)));
      cursors.push_back(NewCursor(tables_[t]));
      cursors.back()->Open();
    }
    std::mt19937 random(seed);
    auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    std::vector<int32_t> numbers;
    for (int i = 1; i <= count; ++i) {
      Row row{i, static_cast<int32_t>(random() % 10), std::nullopt};
      if (!chance(10)) row.s = texts[random() % texts.size()];
      // Stores one number per table for each row, side by side: those of the first row are at 0, 1
      // and 2, those of the second at 3, 4 and 5.
      for (auto& cursor : cursors) numbers.push_back(Insert(*cursor, row));
    }
    // Steps from row to row, not from number to number, and decides once for each. A row is thus
    // removed from all three tables or from none, which the comparisons depend on.
    for (size_t n = 0; n < numbers.size(); n += cursors.size()) {
      if (!chance(8)) continue;
      for (size_t t = 0; t < cursors.size(); ++t) RemoveRecord(*cursors[t], numbers[n + t]);
    }
  }

  static TFilter* Add(TDataCursor& cursor, const std::string& text) {
    return cursor.AddFilter(nullptr, &text, false, false, false, true, false, {}, true, nullptr);
  }

  // Position 0 is the table without an index on S, 1 the ascending one and 2 the descending one;
  // the tests pick tables by these numbers.
  std::string tables_[3];
};

TEST_F(CaseKeptIndexTest, ComparisonsWithoutCaseFindTheRecordsAReadFinds) {
  struct Case {
    std::string text;
    bool case_insensitive;  // the filter's option: = on a text compares without case
    bool indexed;           // answered from the keys where the index keeps case
  };
  // LIKE ignores case without the option, whereas = does so only with it; 'alder' is therefore
  // tried both ways. A pattern counts as a prefix when its wildcards are all "%" at the end, as in
  // 'a%%'. 'a_%' and 'a%b%' have one further inside and are left to reading.
  const std::vector<Case> cases = {
      {"S LIKE 'al%'", false, true},
      {"S LIKE 'AL%'", false, true},
      {"S LIKE 'aLDEr%'", false, true},
      {"S LIKE 'alder f%'", false, true},
      {"S LIKE 'ALDER%%'", false, true},
      {"S LIKE 'alder\u00c9%'", false, true},
      {"S LIKE '\u00e9%'", false, true},
      {"S LIKE '\u00c9%'", false, true},
      {"S LIKE '\u00e9t%'", false, true},
      {"S LIKE '\u00c9T\u00c9%'", false, true},
      {"S LIKE '\u00e0b%'", false, true},
      {"S LIKE '\u00df%'", false, true},
      {"S LIKE 'ss%'", false, true},
      {"S LIKE '\u00ff%'", false, true},
      {"S LIKE '\u00d7%'", false, true},
      {"S LIKE '\u00f7X%'", false, true},
      {"S LIKE '\u0100%'", false, true},
      {"S LIKE 'x\u00c3%'", false, true},
      {"S LIKE 'a%%'", false, true},
      {"S LIKE '@%'", false, true},
      {"S LIKE '{%'", false, true},
      {"S LIKE 'zzzzzzzzzz%'", false, true},
      {"S LIKE 'zzzzzzzzzzz%'", false, true},
      {"S LIKE 'q%'", false, true},
      {"S NOT LIKE 'al%'", false, true},
      {"NOT (S LIKE '\u00e9%')", false, true},
      {"S LIKE 'al%' OR S LIKE 'b%'", false, true},
      {"S LIKE 'al%' AND A > 4", false, true},
      // Wildcards inside, or nothing but them: LIKE's own matching, by reading.
      {"S LIKE 'a_%'", false, false},
      {"S LIKE 'a%b'", false, false},
      {"S LIKE '%'", false, false},
      {"S LIKE '%b%'", false, false},
      {"S LIKE 'a%b%'", false, false},
      // = without case: whole texts and "*" prefixes.
      {"S = 'alder'", true, true},
      {"S = 'ALDER FIN'", true, true},
      {"S = '\u00e9T'", true, true},
      {"S = ''", true, true},
      {"S <> 'al'", true, true},
      {"S = 'al*'", true, true},
      {"S = '\u00c0*'", true, true},
      {"UPPER(S) = 'ALDER'", true, true},
      // With case, as before.
      {"S = 'alder'", false, true},
      {"S LIKE 'al%' AND S = 'Al*'", false, true},
  };
  for (const auto& [seed, count] : std::vector<std::pair<uint32_t, int>>{{3, 40}, {11, 1500}}) {
    Fill(seed, count);
    auto plain = NewCursor(tables_[0]);
    plain->Open();
    for (int t : {1, 2}) {
      auto kept = NewCursor(tables_[t]);
      kept->Open();
      for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " on " + tables_[t]);
        TFilter* by_reading = plain->AddFilter(nullptr, &c.text, false, c.case_insensitive, false,
                                               true, false, {}, true, nullptr);
        TFilter* with_index = kept->AddFilter(nullptr, &c.text, false, c.case_insensitive, false,
                                              true, false, {}, true, nullptr);
        EXPECT_EQ(by_reading->Level(), kFilterLevelNone);
        // Asks only whether the index was used at all, not for the full level.
        EXPECT_EQ(with_index->Level() != kFilterLevelNone, c.indexed);
        plain->ActivateFilter(by_reading);
        kept->ActivateFilter(with_index);
        const std::vector<int32_t> expected = VisibleKeys(*plain);
        EXPECT_EQ(VisibleKeys(*kept), expected);
        EXPECT_EQ(kept->GetRecordCount(), static_cast<int32_t>(expected.size()));
        plain->DropFilter(nullptr);
        kept->DropFilter(nullptr);
      }
    }
  }
}

TEST_F(CaseKeptIndexTest, APrefixWithoutCaseReadsOnlyItsMatches) {
  Fill(29, 600);
  const std::string text = "S LIKE 'alder%'";
  auto plain = NewCursor(tables_[0]);
  plain->Open();
  plain->ActivateFilter(Add(*plain, text));
  // The reference count comes from reading the table without the index, so the checks below do not
  // rest on the index being right.
  const int32_t matching = plain->GetRecordCount();
  ASSERT_GT(matching, 0);
  for (int t : {1, 2}) {
    SCOPED_TRACE(tables_[t]);
    auto cursor = NewCursor(tables_[t]);
    cursor->Open();
    TFilter* filter = Add(*cursor, text);
    int reads = 0;
    TFilterCallback counter = [&reads](void*, TDataCursor*, const uint8_t*, int32_t) {
      ++reads;
      return true;
    };
    TFilter* late = cursor->AddFilter(nullptr, nullptr, false, false, false, false, true, counter,
                                      false, nullptr);
    cursor->ActivateFilter(filter);
    EXPECT_EQ(filter->Level(), kFilterLevelFull);
    // One prefix covers several separate runs of keys, such as those beginning "ALDER", "Alder"
    // and "alder". The estimate must be the sum over them, without counting a key twice.
    EXPECT_EQ(filter->Tree()->EstimatedCount(), matching) << "the keys counted";
    // The first filter has already been activated, so from here on only the calls caused by the
    // late filter are counted.
    reads = 0;
    cursor->ActivateFilter(late);
    EXPECT_EQ(cursor->GetRecordCount(), matching);
    EXPECT_EQ(reads, matching) << "only the matches are read";
  }
}

// Candidates an index marked, few and scattered over many records, are read from the file one
// record each, not each with a read-ahead run around it; the scan still judges every one.
TEST_F(CaseKeptIndexTest, ScatteredCandidatesAreReadAloneNotInRuns) {
  Fill(29, 3000);
  auto cursor = NewCursor(tables_[1]);
  cursor->Open();
  TFilter* filter = Add(*cursor, "S LIKE 'alder fin%'");
  int judged = 0;
  TFilterCallback counter = [&judged](void*, TDataCursor*, const uint8_t*, int32_t) {
    ++judged;
    return true;
  };
  TFilter* late = cursor->AddFilter(nullptr, nullptr, false, false, false, false, true, counter,
                                    false, nullptr);
  cursor->ActivateFilter(filter);
  const int32_t matching = cursor->GetRecordCount();
  ASSERT_GT(matching, 0);
  // A condition of the test, not a result: at most 187 of the 3000 rows may match, so that the
  // candidates lie far apart and reading ahead would show up as long reads.
  ASSERT_LT(matching * 16, 3000) << "the candidates are few";
  // The last commits' records wait in the journal's ranges, which serve reads before the file.
  cursor->Table()->CheckpointJournal();
  TDataFile& data = cursor->Table()->Data();
  const size_t record_size = data.RecordSize();
  // Has to follow the checkpoint. With the buffers empty and the records already in the file, the
  // candidates cannot be served from memory and must go through the counted calls.
  data.ClearBuffers();
  // Counts the reads that reach the system and the longest of them.
  class CountingReads : public OsFileCalls {
   public:
    ssize_t PRead(int fd, void* buffer, size_t count, off_t offset) override {
      // Requests of eight bytes or fewer are passed on without being counted, so they affect
      // neither the number of reads nor the longest one.
      if (count > 8) {
        ++reads;
        longest = std::max(longest, count);
      }
      return OsFileCalls::PRead(fd, buffer, count, offset);
    }
    int reads = 0;
    size_t longest = 0;
  } reads;
  {
    // Installed only for the enclosing block, so that setting up and checking stay outside the
    // count.
    ScopedOsFileCalls install(&reads);
    judged = 0;
    cursor->ActivateFilter(late);
    EXPECT_EQ(cursor->GetRecordCount(), matching);
  }
  // Marked candidates are still put to the late filter one by one, and no record outside them is.
  EXPECT_EQ(judged, matching);
  EXPECT_GT(reads.reads, 0) << "the candidates came from the file";
  // Sets a ceiling of 4096 bytes, or two records where that is more. A read-ahead run around a
  // candidate would go beyond it.
  EXPECT_LE(reads.longest, std::max<size_t>(4096, 2 * record_size));
  // The records that passed are shown from what their single reads kept: none is read again.
  reads.reads = 0;
  {
    ScopedOsFileCalls install(&reads);
    std::vector<uint8_t> record(cursor->GetRecordSize());
    int32_t shown = 0;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) ++shown;
    EXPECT_EQ(shown, matching);
  }
  // Showing the matches again must cause no counted read, since their bytes were kept when the
  // filter judged them.
  EXPECT_EQ(reads.reads, 0);
}

}  // namespace
}  // namespace dorvik::marl
