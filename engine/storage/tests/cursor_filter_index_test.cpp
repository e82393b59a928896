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

#include "engine/sql/exp_token.h"
#include "engine/storage/engine_errors.h"
#include "engine/storage/filter_object.h"
#include "engine/storage/tests/navigation_fixture.h"

namespace dorvik::marl {
namespace {

using testing::Fields;
using testing::ForEachIndex;
using testing::Index;
using testing::RecordBytes;
using testing::RemoveRecord;
using testing::TableTest;

struct Row {
  int32_t k;
  std::optional<int32_t> a;
  std::optional<std::string> s;
};

// K (integer, primary key), A (integer), S (string of 8); with `indexed` also "ByA", "ByS" and
// the case-insensitive "BySUpper".
TCreateTableParams Structure(bool indexed) {
  TCreateTableParams params;
  params.Fields = Fields({{"K", field_type::kInteger},
                          {"A", field_type::kInteger},
                          {"S", field_type::kString, 8}});
  params.Indexes = {Index("", {1})};
  if (indexed) {
    TIndexDescriptor upper = Index("BySUpper", {3});
    upper.CaseInsensitive = true;
    params.Indexes.push_back(Index("ByA", {2}));
    params.Indexes.push_back(Index("ByS", {3}));
    params.Indexes.push_back(upper);
  }
  return params;
}

// Appends the row and puts its keys into every index of the table.
int32_t Insert(TDataCursor& cursor, const Row& row) {
  TDataTable& table = *cursor.Table();
  table.WriteLock();
  std::vector<uint8_t> values(cursor.GetRecordSize());
  cursor.InitRecordBuffer(values.data());
  cursor.PutField(1, values.data(), false, false, &row.k);
  cursor.PutField(2, values.data(), false, false, row.a ? &*row.a : nullptr);
  cursor.PutField(3, values.data(), false, false, row.s ? row.s->c_str() : nullptr);
  TRecord* record = nullptr;
  table.Data().GetNewRecord(nullptr, record);
  record->Clear(true);
  record->SetStatus(data_format::kRecordLive);
  std::memcpy(record->Data() + data_format::kRecFirstField,
              values.data() + data_format::kRecFirstField,
              table.Data().RecordSize() - data_format::kRecFirstField);
  const int32_t number = record->RecordNo;
  table.Data().ReleaseRecord(record);
  table.Index().IncRecordCount();
  const std::vector<uint8_t> bytes = RecordBytes(cursor, number);
  ForEachIndex(cursor, [&] {
    std::vector<uint8_t> key(kMaxKeySize, 0);
    cursor.BuildKey(bytes.data(), key.data());
    BTreeInsertKey(table.Index(), cursor.IndexCursor(), key.data(), number);
  });
  table.FlushBuffers(false, true, false, false, true);
  table.WriteUnlock();
  return number;
}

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
    const std::vector<std::string> texts = {"a", "ab", "Ab", "abc", "b", "B", "bc", "Bc",
                                            "c", "cd", "CD", "d", "dz", "e", "zzzzzzzz"};
    auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    std::vector<int32_t> numbers;
    for (int i = 1; i <= count; ++i) {
      Row row{i, std::nullopt, std::nullopt};
      if (!chance(15)) row.a = static_cast<int32_t>(random() % 12) - 2;
      if (!chance(15)) row.s = texts[random() % texts.size()];
      numbers.push_back(Insert(*indexed, row));
      Insert(*plain, row);
      rows_.push_back(row);
    }
    for (int32_t number : numbers) {
      if (!chance(8)) continue;
      RemoveRecord(*indexed, number);
      RemoveRecord(*plain, number);
      rows_[static_cast<size_t>(number - 1)].k = 0;  // gone
    }
  }

  static TFilter* Add(TDataCursor& cursor, const std::string& text, bool natural) {
    return cursor.AddFilter(nullptr, &text, false, false, natural, true, false, {}, true,
                            nullptr);
  }

  std::vector<Row> rows_;
  std::string indexed_;
  std::string plain_;
};

TEST_F(CursorFilterIndexTest, IndexedAndReadAnswersAgreeOverRandomRecords) {
  struct Case {
    std::string text;
    bool index_only;  // answered by the indexes alone on "Indexed"
  };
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
      {"UPPER(S) = 'BC'", true},
      {"UPPER(S) = 'A*'", true},
      {"UPPER(S) > 'B'", true},
      {"S IS NULL", true},
      {"S LIKE 'b%'", true},
      {"S LIKE '%c'", false},
      {"A > 3 AND S < 'c'", true},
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
      for (int slot = 1; slot <= 3; ++slot) {
        TPage* root = nullptr;
        ASSERT_TRUE(index.GetPage(slot, index.GetRootPage(slot), root, false, nullptr));
        EXPECT_FALSE(root->IsLeaf()) << "index " << slot;
        index.ReleasePage(root);
      }
    }
    for (bool natural : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " seed " + std::to_string(seed) + (natural ? " natural" : ""));
        auto indexed = NewCursor(indexed_);
        auto plain = NewCursor(plain_);
        if (natural) {
          indexed->SetNaturalOrder(true);
          plain->SetNaturalOrder(true);
        }
        indexed->Open();
        plain->Open();
        TFilter* with_index = Add(*indexed, c.text, natural);
        TFilter* by_reading = Add(*plain, c.text, natural);
        EXPECT_EQ(by_reading->Level(), kFilterLevelNone) << "no index on the plain table";
        if (c.index_only && !natural) {
          EXPECT_EQ(with_index->Level(), kFilterLevelFull);
        } else if (!c.index_only) {
          EXPECT_EQ(with_index->Level(), kFilterLevelNone);
        }
        indexed->ActivateFilter(with_index);
        plain->ActivateFilter(by_reading);
        const std::vector<int32_t> expected = VisibleKeys(*plain);
        EXPECT_EQ(VisibleKeys(*indexed), expected);
        EXPECT_EQ(indexed->GetRecordCount(), static_cast<int32_t>(expected.size()));
      }
    }
  }
}

TEST_F(CursorFilterIndexTest, SelectiveIndexedConditionLeavesFewRecordsToRead) {
  Fill(99, 200);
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
    ASSERT_LT(matching * 3, live);
    for (const std::string& table : {indexed_, plain_}) {
      auto cursor = NewCursor(table);
      cursor->Open();
      TFilter* filter = Add(*cursor, c.text, false);
      // A filter evaluated after the others is asked only about the records that passed them:
      // it counts the records left to read.
      int reads = 0;
      TFilterCallback counter = [&reads](void*, TDataCursor*, const uint8_t*, int32_t) {
        ++reads;
        return true;
      };
      TFilter* late = cursor->AddFilter(nullptr, nullptr, false, false, false, false, true,
                                        counter, false, nullptr);
      cursor->ActivateFilter(filter);
      reads = 0;
      cursor->ActivateFilter(late);
      EXPECT_EQ(cursor->GetRecordCount(), matching) << table;
      if (table == indexed_) {
        EXPECT_EQ(filter->Level(), kFilterLevelFull);
        EXPECT_EQ(reads, matching) << "only the indexed matches are read";
      } else {
        EXPECT_EQ(filter->Level(), kFilterLevelNone);
      }
    }
  }
}

TEST_F(CursorFilterIndexTest, CountedKeysGiveTheEstimates) {
  Fill(5, 1200);
  struct Case {
    std::string text;
    std::function<bool(const Row&)> matches;
  };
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
    TFilter* filter = Add(*cursor, c.text, false);
    ASSERT_EQ(filter->Level(), kFilterLevelFull);
    EXPECT_EQ(filter->Tree()->EstimatedCount, expected);
  }
}

}  // namespace
}  // namespace dorvik::marl
