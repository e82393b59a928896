// Cursor navigation, record reading, bookmarks, record blocks, key search, ranges, BLOB access and
// record locks through the cursor.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/storage/files/lock_retry.h"
#include "engine/storage/tests/navigation_fixture.h"

namespace dorvik::marl {
namespace {

using testing::CodeOf;
using testing::InsertRecord;
using testing::NameOf;
using testing::NavigationStructure;
using testing::RemoveRecord;
using testing::TableTest;

class NavigationTest : public TableTest {
 protected:
  std::unique_ptr<TDataCursor> OpenWith(const std::vector<std::string>& names, bool natural = false,
                                        const std::string& table = "Items") {
    Create(table, NavigationStructure());
    auto cursor = NewCursor(table);
    cursor->Open();
    double amount = 1;
    for (const std::string& name : names) InsertRecord(*cursor, name, amount++);
    if (natural) {
      cursor = NewCursor(table);
      cursor->SetNaturalOrder(true);
      cursor->Open();
    }
    return cursor;
  }
  std::vector<std::string> ReadForward(TDataCursor& cursor) {
    std::vector<std::string> names;
    std::vector<uint8_t> record(cursor.GetRecordSize());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) names.push_back(NameOf(cursor, record.data()));
    return names;
  }
  // Names and record numbers of every visible record, from the start forward or from the end
  // backward.
  struct Visible {
    std::vector<std::string> names;
    std::vector<int32_t> numbers;
  };
  Visible ReadAll(TDataCursor& cursor, bool backward) {
    Visible seen;
    std::vector<uint8_t> record(cursor.GetRecordSize());
    if (backward) {
      cursor.SetToEnd();
    } else {
      cursor.SetToBegin();
    }
    while ((backward ? cursor.GetPriorRecord(record.data())
                     : cursor.GetNextRecord(record.data())) == 0) {
      seen.names.push_back(NameOf(cursor, record.data()));
      seen.numbers.push_back(cursor.GetRecordNumber());
    }
    return seen;
  }
  // A filter of `text` added to the cursor and made its active one.
  TFilter* ActiveFilter(TDataCursor& cursor, const std::string& text) {
    TFilter* filter =
        cursor.AddFilter(nullptr, &text, false, false, true, true, false, {}, true, nullptr);
    cursor.ActivateFilter(filter);
    return filter;
  }
  std::vector<uint8_t> RecordWithName(TDataCursor& cursor, const char* name) {
    std::vector<uint8_t> record(cursor.GetRecordSize());
    cursor.InitRecordBuffer(record.data());
    cursor.PutField(1, record.data(), false, false, name);
    return record;
  }
};

enum class Op { kBegin, kEnd, kNext, kPrior, kCurrent };

struct Step {
  Op op;
  uint16_t status;
  const char* name;  // expected record, "" for a zeroed buffer
  bool bof;
  bool eof;
};

uint16_t Run(TDataCursor& cursor, Op op, std::vector<uint8_t>& record) {
  switch (op) {
    case Op::kBegin:
      cursor.SetToBegin();
      return 0;
    case Op::kEnd:
      cursor.SetToEnd();
      return 0;
    case Op::kNext:
      return cursor.GetNextRecord(record.data());
    case Op::kPrior:
      return cursor.GetPriorRecord(record.data());
    case Op::kCurrent:
      return cursor.GetCurrentRecord(record.data());
  }
  return 0;
}

void Walk(TDataCursor& cursor, const std::vector<Step>& steps) {
  std::vector<uint8_t> record(cursor.GetRecordSize(), 0xAA);
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    std::fill(record.begin(), record.end(), 0xAA);
    const uint16_t status = Run(cursor, step.op, record);
    SCOPED_TRACE("step " + std::to_string(i));
    EXPECT_EQ(status, step.status);
    if (step.op != Op::kBegin && step.op != Op::kEnd) {
      EXPECT_EQ(NameOf(cursor, record.data()), step.name);
    }
    EXPECT_EQ(cursor.Bof(), step.bof);
    EXPECT_EQ(cursor.Eof(), step.eof);
  }
}

class NavigationOrderTest : public NavigationTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NavigationOrderTest, EmptyTableStaysEmptyAndNeverRaises) {
  auto cursor = OpenWith({}, GetParam());
  Walk(*cursor, {{Op::kBegin, 0, "", true, true},
                 {Op::kCurrent, MARL_NOCURRREC, "", true, true},
                 {Op::kNext, MARL_EOF, "", true, true},
                 {Op::kPrior, MARL_BOF, "", true, true},
                 {Op::kEnd, 0, "", true, true},
                 {Op::kCurrent, MARL_NOCURRREC, "", true, true}});
  EXPECT_EQ(cursor->GetRecordCount(), 0);
  EXPECT_EQ(cursor->GetRecordId(), 0);
}

TEST_P(NavigationOrderTest, FourStatesOverThreeRecords) {
  auto cursor = OpenWith({"Bravo", "Alpha", "Charlie"}, GetParam());
  // Natural order follows the slots, index order the names.
  const bool natural = GetParam();
  const char* first = natural ? "Bravo" : "Alpha";
  const char* second = natural ? "Alpha" : "Bravo";
  Walk(*cursor, {{Op::kBegin, 0, "", true, false},
                 {Op::kCurrent, MARL_BOF, "", true, false},
                 {Op::kPrior, MARL_BOF, "", true, false},
                 {Op::kNext, 0, first, false, false},
                 {Op::kCurrent, 0, first, false, false},
                 {Op::kNext, 0, second, false, false},
                 {Op::kNext, 0, "Charlie", false, false},
                 {Op::kNext, MARL_EOF, "", false, true},
                 {Op::kNext, MARL_EOF, "", false, true},
                 {Op::kCurrent, MARL_EOF, "", false, true},
                 {Op::kPrior, 0, "Charlie", false, false},
                 {Op::kEnd, 0, "", false, true},
                 {Op::kPrior, 0, "Charlie", false, false},
                 {Op::kPrior, 0, second, false, false},
                 {Op::kPrior, 0, first, false, false},
                 {Op::kPrior, MARL_BOF, "", true, false},
                 {Op::kNext, 0, first, false, false}});
  EXPECT_EQ(cursor->GetRecordCount(), 3);
}

TEST_P(NavigationOrderTest, RecordNumbersReachTheNthRecordOrTheCracks) {
  auto cursor = OpenWith({"Delta", "Bravo", "Alpha", "Charlie"}, GetParam());
  const bool natural = GetParam();
  struct Case {
    int32_t n;
    bool result;
    bool bof;
    bool eof;
    const char* name;
  };
  const std::vector<Case> cases = {{2, true, false, false, natural ? "Bravo" : "Bravo"},
                                   {4, true, false, false, natural ? "Charlie" : "Delta"},
                                   {1, true, false, false, natural ? "Delta" : "Alpha"},
                                   {0, false, true, false, nullptr},
                                   {5, false, false, true, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(cursor->SetToRecordNumber(c.n), c.result);
    EXPECT_EQ(cursor->Bof(), c.bof);
    EXPECT_EQ(cursor->Eof(), c.eof);
    if (c.name != nullptr) {
      std::vector<uint8_t> record(cursor->GetRecordSize());
      ASSERT_EQ(cursor->GetCurrentRecord(record.data()), 0);
      EXPECT_EQ(NameOf(*cursor, record.data()), c.name);
      EXPECT_EQ(cursor->GetRecordNumber(), c.n);
    }
  }
}

TEST_P(NavigationOrderTest, RecordBlocksStartAfterThePosition) {
  auto cursor = OpenWith({"Alpha", "Bravo", "Charlie"}, GetParam());
  const size_t size = cursor->GetRecordSize();
  std::vector<uint8_t> block(size * 10, 0xAA);
  cursor->SetToBegin();
  int32_t count = 10;
  EXPECT_EQ(cursor->ReadRecordBlock(count, block.data()), MARL_EOF);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(NameOf(*cursor, block.data()), "Alpha");
  EXPECT_EQ(NameOf(*cursor, block.data() + size), "Bravo");
  EXPECT_EQ(NameOf(*cursor, block.data() + 2 * size), "Charlie");
  EXPECT_EQ(block[3 * size], 0);

  cursor->SetToEnd();
  std::vector<uint8_t> record(size);
  ASSERT_EQ(cursor->GetPriorRecord(record.data()), 0);
  count = 5;
  EXPECT_EQ(cursor->ReadRecordBlock(count, block.data()), MARL_EOF);
  EXPECT_EQ(count, 0);

  cursor->SetToBegin();
  count = 2;
  EXPECT_EQ(cursor->ReadRecordBlock(count, block.data()), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(NameOf(*cursor, block.data() + size), "Bravo");
}

INSTANTIATE_TEST_SUITE_P(IndexAndNaturalOrder, NavigationOrderTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Natural" : "Index"; });

TEST_F(NavigationTest, ManyRecordsAcrossLeavesKeepSequenceNumbers) {
  std::vector<std::string> names;
  for (int i = 0; i < 700; ++i) {
    char name[16];
    std::snprintf(name, sizeof(name), "N%05d", (i * 37) % 700);
    names.push_back(name);
  }
  auto cursor = OpenWith(names);
  EXPECT_EQ(cursor->GetRecordCount(), 700);
  const std::vector<std::string> read = ReadForward(*cursor);
  ASSERT_EQ(read.size(), 700u);
  EXPECT_TRUE(std::is_sorted(read.begin(), read.end()));
  for (int32_t n : {1, 123, 350, 699, 700}) {
    ASSERT_TRUE(cursor->SetToRecordNumber(n));
    std::vector<uint8_t> record(cursor->GetRecordSize());
    cursor->GetCurrentRecord(record.data());
    EXPECT_EQ(NameOf(*cursor, record.data()), read[size_t(n - 1)]);
  }
  cursor->SetToEnd();
  int backwards = 0;
  while (cursor->GetPriorRecord(nullptr) == 0) ++backwards;
  EXPECT_EQ(backwards, 700);
}

TEST_F(NavigationTest, KeySearchExactNearestAndPartial) {
  auto cursor = OpenWith({"ALPHA", "BETA", "BETTY", "GAMMA"});
  std::vector<uint8_t> out(cursor->GetRecordSize());
  struct Case {
    const char* text;
    bool nearest;
    uint8_t partial;
    bool found;
    const char* lands_on;
  };
  const std::vector<Case> cases = {
      {"BETTY", false, 0, true, "BETTY"},  // exact
      {"BETH", true, 0, false, "BETTY"},   // nearest: the first larger key
      {"ZULU", true, 0, false, "GAMMA"},   // nearest beyond the last key: the last record
      {"BE", false, 2, true, "BETA"},      // partial: the first key beginning with BE
      {"BZ", false, 2, false, "GAMMA"},    // partial miss: the nearest key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<uint8_t> search = RecordWithName(*cursor, c.text);
    EXPECT_EQ(cursor->FindKey(false, search.data(), 0, c.nearest, c.partial, out.data()), c.found);
    EXPECT_EQ(NameOf(*cursor, out.data()), c.lands_on);
    EXPECT_FALSE(cursor->Bof() || cursor->Eof());
  }
  // A failed exact search leaves the cursor on its record.
  std::vector<uint8_t> search = RecordWithName(*cursor, "BETA");
  ASSERT_TRUE(cursor->FindKey(false, search.data(), 0, false, 0, nullptr));
  search = RecordWithName(*cursor, "DELTA");
  EXPECT_FALSE(cursor->FindKey(false, search.data(), 0, false, 0, out.data()));
  EXPECT_EQ(NameOf(*cursor, out.data()), "BETA");
}

TEST_F(NavigationTest, RangesAscendingDescendingAndOpen) {
  auto cursor = OpenWith({"D", "B", "A", "C"});
  struct Case {
    uint8_t index;
    const char* start;  // nullptr: open
    const char* end;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {0, "B", "C", {"B", "C"}},          {0, "C", "B", {}},
      {0, "B", nullptr, {"B", "C", "D"}}, {0, nullptr, "B", {"A", "B"}},
      {2, "C", "A", {"C", "B", "A"}},  // the descending index
      {2, "D", "C", {"D", "C"}},          {2, nullptr, "C", {"D", "C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start ? c.start : "nil") + ".." + (c.end ? c.end : "nil"));
    TCursorTestAccess::SelectIndex(*cursor, c.index);
    std::vector<uint8_t> start = RecordWithName(*cursor, c.start ? c.start : "");
    std::vector<uint8_t> end = RecordWithName(*cursor, c.end ? c.end : "");
    cursor->SetRange(false, c.start ? start.data() : nullptr, 0, c.end ? end.data() : nullptr, 0);
    EXPECT_TRUE(cursor->RangeActive());
    EXPECT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(c.expected.size()));
    EXPECT_EQ(ReadForward(*cursor), c.expected);
    if (!c.expected.empty()) {
      ASSERT_TRUE(cursor->SetToRecordNumber(1));
      EXPECT_EQ(cursor->GetRecordNumber(), 1);
    }
    cursor->ResetRange();
    EXPECT_EQ(cursor->GetRecordCount(), 4);
  }
}

TEST_F(NavigationTest, RangeOverLeadingFieldOfNonUniqueIndex) {
  Create("Items", NavigationStructure());
  auto cursor = NewCursor("Items");
  cursor->Open();
  for (const auto& [name, amount] : std::vector<std::pair<const char*, double>>{
           {"a", 2}, {"b", 1}, {"c", 2}, {"d", 3}, {"e", 2}}) {
    InsertRecord(*cursor, name, amount);
  }
  TCursorTestAccess::SelectIndex(*cursor, 1);
  std::vector<uint8_t> two = RecordWithName(*cursor, "");
  const double value = 2;
  cursor->PutField(2, two.data(), false, false, &value);
  cursor->SetRange(false, two.data(), 1, two.data(), 1);
  EXPECT_EQ(cursor->GetRecordCount(), 3);
  // Equal keys of a non-unique index come in the order of their record ids.
  EXPECT_EQ(ReadForward(*cursor), (std::vector<std::string>{"a", "c", "e"}));
  // Their bookmarks differ and order by record id too.
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(nullptr), 0);
  std::vector<uint8_t> first(cursor->GetKeySize()), second(cursor->GetKeySize());
  cursor->GetBookmark(first.data());
  ASSERT_EQ(cursor->GetNextRecord(nullptr), 0);
  cursor->GetBookmark(second.data());
  EXPECT_EQ(cursor->CompareBookmarks(first.data(), second.data()), -1);
  EXPECT_EQ(cursor->CompareBookmarks(second.data(), first.data()), 1);
  // A whole-key search on the non-unique index lands on the lowest record id.
  cursor->ResetRange();
  EXPECT_TRUE(cursor->FindKey(false, two.data(), 0, false, 0, nullptr));
  std::vector<uint8_t> record(cursor->GetRecordSize());
  cursor->GetCurrentRecord(record.data());
  EXPECT_EQ(NameOf(*cursor, record.data()), "a");
}

TEST_F(NavigationTest, LeadingFieldSearchOnATwoFieldUniqueIndex) {
  Create("Items", NavigationStructure());
  auto cursor = NewCursor("Items");
  cursor->Open();
  InsertRecord(*cursor, "A", 1);
  InsertRecord(*cursor, "B", 2);
  InsertRecord(*cursor, "B", 1);
  InsertRecord(*cursor, "C", 1);
  TCursorTestAccess::SelectIndex(*cursor, 3);
  std::vector<uint8_t> out(cursor->GetRecordSize());
  std::vector<uint8_t> search = RecordWithName(*cursor, "B");
  EXPECT_TRUE(cursor->FindKey(false, search.data(), 1, false, 0, out.data()));
  double amount = 0;
  bool is_null = true;
  cursor->GetField(2, out.data(), is_null, &amount);
  EXPECT_EQ(NameOf(*cursor, out.data()), "B");
  EXPECT_EQ(amount, 1);
  search = RecordWithName(*cursor, "BB");
  EXPECT_FALSE(cursor->FindKey(false, search.data(), 1, false, 0, out.data()));
  EXPECT_EQ(NameOf(*cursor, out.data()), "C");
}

TEST_F(NavigationTest, RangeNumbersCountFromItsFirstKey) {
  auto cursor = OpenWith({"A", "B", "C", "D", "E"});
  std::vector<uint8_t> start = RecordWithName(*cursor, "B");
  std::vector<uint8_t> end = RecordWithName(*cursor, "D");
  cursor->SetRange(false, start.data(), 0, end.data(), 0);
  std::vector<uint8_t> record(cursor->GetRecordSize());
  cursor->SetToEnd();
  EXPECT_EQ(cursor->GetCurrentRecord(record.data()), MARL_EOF);
  ASSERT_EQ(cursor->GetPriorRecord(record.data()), 0);
  EXPECT_EQ(NameOf(*cursor, record.data()), "D");
  EXPECT_EQ(cursor->GetRecordNumber(), 3);
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
  EXPECT_EQ(NameOf(*cursor, record.data()), "B");
  EXPECT_EQ(cursor->GetRecordNumber(), 1);
  EXPECT_EQ(cursor->GetPriorRecord(record.data()), MARL_BOF);
  EXPECT_FALSE(cursor->SetToRecordNumber(4));
  EXPECT_TRUE(cursor->Eof());
  // A search outside the range leaves the cursor inside it.
  std::vector<uint8_t> outside = RecordWithName(*cursor, "E");
  EXPECT_FALSE(cursor->FindKey(false, outside.data(), 0, true, 0, record.data()));
  EXPECT_EQ(NameOf(*cursor, record.data()), "D");
}

TEST_F(NavigationTest, NaturalOrderIgnoresSearchesAndRanges) {
  auto cursor = OpenWith({"B", "A"}, true);
  std::vector<uint8_t> key = RecordWithName(*cursor, "A");
  EXPECT_FALSE(cursor->FindKey(false, key.data(), 0, true, 0, nullptr));
  cursor->SetRange(false, key.data(), 0, key.data(), 0);
  EXPECT_FALSE(cursor->RangeActive());
  EXPECT_EQ(ReadForward(*cursor), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(cursor->GetKeySize(), 4);
}

// A filter that leaves a few records of many: moves reach them by their keys instead of
// stepping over every key between, and must end where stepping ends, in every index's order.
TEST_F(NavigationTest, FewVisibleRecordsAmongManyInEveryIndexOrder) {
  constexpr int kCount = 400;
  std::vector<std::string> names;
  for (int i = 0; i < kCount; ++i) {
    char name[16];
    std::snprintf(name, sizeof(name), "N%05d", (i * 37) % kCount);
    names.push_back(name);  // amount i + 1
  }
  auto cursor = OpenWith(names, false, "Sparse");
  struct Case {
    std::string filter;
    std::vector<int> rows;
  };
  // Three records are too many for this table to be reached by key: the same answers by steps.
  const std::vector<Case> cases = {{"Amount = 137", {136}},
                                   {"Amount = 5 OR Amount = 390", {4, 389}},
                                   {"Amount IN (5, 250, 390)", {4, 249, 389}}};
  for (const std::string index : {"", "ByAmount", "ByNameDown", "ByNameAmount"}) {
    cursor->SetIndexName(index);
    // Every row in this index's order.
    std::vector<int> order(kCount);
    for (int i = 0; i < kCount; ++i) order[size_t(i)] = i;
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      if (index == "ByAmount") return a < b;
      if (index == "ByNameDown") return names[size_t(a)] > names[size_t(b)];
      return names[size_t(a)] < names[size_t(b)];
    });
    for (const Case& c : cases) {
      SCOPED_TRACE(c.filter + " on '" + index + "'");
      std::vector<std::string> expected;
      std::vector<int32_t> numbers;
      for (int k = 0; k < kCount; ++k) {
        if (std::find(c.rows.begin(), c.rows.end(), order[size_t(k)]) == c.rows.end()) continue;
        expected.push_back(names[size_t(order[size_t(k)])]);
        numbers.push_back(k + 1);
      }
      // A bookmark of the middle record, which the filter hides.
      ASSERT_TRUE(cursor->SetToRecordNumber(kCount / 2));
      std::vector<uint8_t> mark(cursor->GetKeySize());
      cursor->GetBookmark(mark.data());
      std::string after_mark;
      for (int k = kCount / 2 - 1; k < kCount && after_mark.empty(); ++k) {
        if (std::find(c.rows.begin(), c.rows.end(), order[size_t(k)]) != c.rows.end()) {
          after_mark = names[size_t(order[size_t(k)])];
        }
      }
      if (after_mark.empty()) after_mark = expected.back();

      const std::string text = c.filter;
      TFilter* filter =
          cursor->AddFilter(nullptr, &text, false, false, true, true, false, {}, true, nullptr);
      cursor->ActivateFilter(filter);
      EXPECT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(c.rows.size()));
      std::vector<uint8_t> record(cursor->GetRecordSize());
      std::vector<std::string> read;
      std::vector<int32_t> read_numbers;
      cursor->SetToBegin();
      while (cursor->GetNextRecord(record.data()) == 0) {
        read.push_back(NameOf(*cursor, record.data()));
        read_numbers.push_back(cursor->GetRecordNumber());
      }
      EXPECT_EQ(read, expected);
      EXPECT_EQ(read_numbers, numbers);
      ASSERT_EQ(cursor->GetPriorRecord(record.data()), 0);
      EXPECT_EQ(NameOf(*cursor, record.data()), expected.back());
      read.clear();
      cursor->SetToEnd();
      while (cursor->GetPriorRecord(record.data()) == 0)
        read.push_back(NameOf(*cursor, record.data()));
      EXPECT_EQ(read, std::vector<std::string>(expected.rbegin(), expected.rend()));
      ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
      EXPECT_EQ(NameOf(*cursor, record.data()), expected.front());
      EXPECT_FALSE(cursor->SetToBookmark(mark.data()));
      ASSERT_EQ(cursor->GetCurrentRecord(record.data()), 0);
      EXPECT_EQ(NameOf(*cursor, record.data()), after_mark);
      cursor->DropFilter(filter);
    }
  }
  // Records written since the filter was placed are met in their place.
  cursor->SetIndexName("");
  const std::string text = "Amount = 137 OR Name = 'M0000'";
  TFilter* filter =
      cursor->AddFilter(nullptr, &text, false, false, true, true, false, {}, true, nullptr);
  cursor->ActivateFilter(filter);
  EXPECT_EQ(ReadForward(*cursor), (std::vector<std::string>{names[136]}));
  InsertRecord(*cursor, "M0000", 999);
  EXPECT_EQ(ReadForward(*cursor), (std::vector<std::string>{"M0000", names[136]}));
  RemoveRecord(*cursor, 137);
  EXPECT_EQ(ReadForward(*cursor), (std::vector<std::string>{"M0000"}));
}

// A filtered cursor moving among its few visible records by their keys meets them where another
// cursor of this process has just put them, outside a transaction and inside one, and where they
// were again after a rollback.
TEST_F(NavigationTest, FewVisibleRecordsAreMetWhereAnotherCursorMovedThem) {
  std::vector<std::string> names;
  for (int i = 0; i < 400; ++i) {
    char name[16];
    std::snprintf(name, sizeof(name), "N%05d", i);
    names.push_back(name);  // amount i + 1
  }
  auto reader = OpenWith(names, false, "Moved");
  auto writer = NewCursor("Moved");
  writer->Open();
  const std::string text = "Amount IN (100, 200, 300)";
  TFilter* filter =
      reader->AddFilter(nullptr, &text, false, false, true, true, false, {}, true, nullptr);
  reader->ActivateFilter(filter);
  std::vector<uint8_t> record(reader->GetRecordSize());
  const auto next = [&] {
    return reader->GetNextRecord(record.data()) == 0 ? NameOf(*reader, record.data()) : "EOF";
  };
  const auto prior = [&] {
    return reader->GetPriorRecord(record.data()) == 0 ? NameOf(*reader, record.data()) : "BOF";
  };
  const auto rename = [&](const char* from, const char* to) {
    std::vector<uint8_t> row(writer->GetRecordSize());
    std::vector<uint8_t> key = RecordWithName(*writer, from);
    ASSERT_TRUE(writer->FindKey(false, key.data(), 0, false, 0, row.data()));
    writer->PutField(1, row.data(), false, false, to);
    writer->ModifyRecord(row.data(), true, true);
  };
  EXPECT_EQ(ReadForward(*reader), (std::vector<std::string>{"N00099", "N00199", "N00299"}));

  reader->SetToBegin();
  EXPECT_EQ(next(), "N00099");
  rename("N00299", "N00150x");
  EXPECT_EQ(next(), "N00150x");
  EXPECT_EQ(next(), "N00199");
  EXPECT_EQ(next(), "EOF");

  directory_->StartTransaction();
  EXPECT_EQ(prior(), "N00199");
  rename("N00099", "N00175x");
  EXPECT_EQ(prior(), "N00175x");
  EXPECT_EQ(prior(), "N00150x");
  EXPECT_EQ(prior(), "BOF");
  EXPECT_EQ(ReadForward(*reader), (std::vector<std::string>{"N00150x", "N00175x", "N00199"}));
  directory_->Rollback();
  EXPECT_EQ(ReadForward(*reader), (std::vector<std::string>{"N00099", "N00150x", "N00199"}));
}

// Few visible records reached again and again by their keys keep the numbers their places in the
// index give them while another cursor adds and removes records before them, in a transaction
// too and after its rollback.
TEST_F(NavigationTest, FewVisibleRecordsKeepTheirNumbersWhileOthersComeAndGo) {
  std::vector<std::string> names;
  for (int i = 0; i < 400; ++i) {
    char name[16];
    std::snprintf(name, sizeof(name), "N%05d", i);
    names.push_back(name);  // amount i + 1
  }
  auto reader = OpenWith(names, false, "Numbers");
  auto writer = NewCursor("Numbers");
  writer->Open();
  const std::string text = "Amount IN (100, 300)";
  TFilter* filter =
      reader->AddFilter(nullptr, &text, false, false, true, true, false, {}, true, nullptr);
  reader->ActivateFilter(filter);
  std::vector<uint8_t> record(reader->GetRecordSize());
  // The first visible record from the start, twice, or the last from the end.
  const auto end = [&](bool first) {
    std::vector<std::string> seen;
    for (int pass = 0; pass < 2; ++pass) {
      if (first) {
        reader->SetToBegin();
        if (reader->GetNextRecord(record.data()) != 0) return std::vector<std::string>{"EOF"};
      } else {
        reader->SetToEnd();
        if (reader->GetPriorRecord(record.data()) != 0) return std::vector<std::string>{"BOF"};
      }
      seen.push_back(NameOf(*reader, record.data()) + "@" +
                     std::to_string(reader->GetRecordNumber()));
    }
    return seen;
  };
  using Seen = std::vector<std::string>;
  EXPECT_EQ(end(true), (Seen{"N00099@100", "N00099@100"}));
  InsertRecord(*writer, "A0000");
  EXPECT_EQ(end(true), (Seen{"N00099@101", "N00099@101"}));
  EXPECT_EQ(end(false), (Seen{"N00299@301", "N00299@301"}));
  InsertRecord(*writer, "N00150x");
  EXPECT_EQ(end(false), (Seen{"N00299@302", "N00299@302"}));
  RemoveRecord(*writer, 11);  // N00010
  EXPECT_EQ(end(false), (Seen{"N00299@301", "N00299@301"}));
  EXPECT_EQ(end(true), (Seen{"N00099@100", "N00099@100"}));
  directory_->StartTransaction();
  InsertRecord(*writer, "A0001");
  EXPECT_EQ(end(true), (Seen{"N00099@101", "N00099@101"}));
  directory_->Rollback();
  EXPECT_EQ(end(true), (Seen{"N00099@100", "N00099@100"}));
}

// Visible records reached by their listed keys are met in order whether they lie next to each
// other, a few keys apart or leaves apart, from either end and from a hidden record.
TEST_F(NavigationTest, ListedVisibleRecordsNearAndFarInBothDirections) {
  std::vector<std::string> names;
  for (int i = 0; i < 600; ++i) {
    char name[16];
    std::snprintf(name, sizeof(name), "N%05d", i);
    names.push_back(name);  // amount i + 1
  }
  auto cursor = OpenWith(names, false, "Listed");
  const std::string text = "Amount IN (100, 101, 103, 110, 400, 401)";
  TFilter* filter =
      cursor->AddFilter(nullptr, &text, false, false, true, true, false, {}, true, nullptr);
  cursor->ActivateFilter(filter);
  const std::vector<std::string> expected = {"N00099", "N00100", "N00102",
                                             "N00109", "N00399", "N00400"};
  EXPECT_EQ(ReadForward(*cursor), expected);
  std::vector<uint8_t> record(cursor->GetRecordSize());
  std::vector<std::string> backward;
  cursor->SetToEnd();
  while (cursor->GetPriorRecord(record.data()) == 0) {
    backward.push_back(NameOf(*cursor, record.data()));
  }
  EXPECT_EQ(backward, std::vector<std::string>(expected.rbegin(), expected.rend()));
  // From a hidden record's place (a bookmark taken without the filter) on either side.
  cursor->DeactivateFilter(filter);
  ASSERT_TRUE(cursor->SetToRecordNumber(105));
  std::vector<uint8_t> mark(cursor->GetKeySize());
  cursor->GetBookmark(mark.data());
  cursor->ActivateFilter(filter);
  EXPECT_FALSE(cursor->SetToBookmark(mark.data()));
  ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
  EXPECT_EQ(NameOf(*cursor, record.data()), "N00399");
  EXPECT_FALSE(cursor->SetToBookmark(mark.data()));
  ASSERT_EQ(cursor->GetPriorRecord(record.data()), 0);
  EXPECT_EQ(NameOf(*cursor, record.data()), "N00102");
}

// The first and last of a few visible records, right at an end of the index, a few keys from it
// or far from it, are met from either end in both orders, with their numbers; sets of three
// and of twenty records.
TEST_F(NavigationTest, FewVisibleRecordsAtAndNearTheEndsOfTheIndex) {
  // Names are a permutation of N00000..N01999 in the file; amounts follow the file order.
  constexpr int kCount = 2000;
  std::vector<std::string> names;
  std::vector<int> amount_of(kCount);  // by name
  for (int i = 0; i < kCount; ++i) {
    char name[16];
    std::snprintf(name, sizeof(name), "N%05d", i * 7 % kCount);
    names.push_back(name);
    amount_of[size_t(i * 7 % kCount)] = i + 1;
  }
  auto cursor = OpenWith(names, false, "Ends");
  std::vector<std::vector<int>> cases = {{0, 1000, 1999}, {15, 1000, 1984}, {17, 1000, 1982}};
  std::vector<int> twenty_near = {3, 1996}, twenty_far;
  for (int k = 1; k <= 18; ++k) twenty_near.push_back(k * 100);
  for (int k = 0; k < 20; ++k) twenty_far.push_back(50 + k * 100);
  cases.push_back(twenty_near);
  cases.push_back(twenty_far);
  for (const std::string index : {"", "ByNameDown"}) {
    cursor->SetIndexName(index);
    const bool down = index == "ByNameDown";
    for (std::vector<int> positions : cases) {
      std::sort(positions.begin(), positions.end());
      std::string text = "Amount IN (";
      for (size_t j = 0; j < positions.size(); ++j) {
        text += (j > 0 ? ", " : "") + std::to_string(amount_of[size_t(positions[j])]);
      }
      text += ")";
      SCOPED_TRACE(text + " on '" + index + "'");
      std::vector<std::string> expected;
      std::vector<int32_t> numbers;
      for (int position : positions) {
        char name[16];
        std::snprintf(name, sizeof(name), "N%05d", position);
        expected.push_back(name);
        numbers.push_back(down ? kCount - position : position + 1);
      }
      if (down) {
        std::reverse(expected.begin(), expected.end());
        std::reverse(numbers.begin(), numbers.end());
      }
      TFilter* filter = ActiveFilter(*cursor, text);
      Visible forward = ReadAll(*cursor, false);
      EXPECT_EQ(forward.names, expected);
      EXPECT_EQ(forward.numbers, numbers);
      // The filter placed again starts with no list of the visible keys: from the far end first.
      cursor->DropFilter(filter);
      filter = ActiveFilter(*cursor, text);
      Visible backward = ReadAll(*cursor, true);
      EXPECT_EQ(backward.names, std::vector<std::string>(expected.rbegin(), expected.rend()));
      EXPECT_EQ(backward.numbers, std::vector<int32_t>(numbers.rbegin(), numbers.rend()));
      cursor->DropFilter(filter);
    }
  }
}

// Visible keys listed by reading their records come in the index's order however the records
// lie in the file: ascending keys (compared as bytes) and descending ones, with numbers counted
// in that order, both ways.
TEST_F(NavigationTest, ListedKeysFollowEachIndexOrderNotTheFileOrder) {
  constexpr int kCount = 3000;
  std::vector<std::string> names;
  for (int i = 0; i < kCount; ++i) {
    char name[16];
    std::snprintf(name, sizeof(name), "N%05d", (i * 397) % kCount);
    names.push_back(name);  // amount i + 1
  }
  auto cursor = OpenWith(names, false, "ListedOrder");
  // Records far apart in the file whose names run against their record numbers.
  std::vector<int> rows;
  for (int i = 5; i < kCount; i += 197) rows.push_back(i);
  std::string text = "Amount IN (";
  for (size_t k = 0; k < rows.size(); ++k) {
    text += (k > 0 ? ", " : "") + std::to_string(rows[k] + 1);
  }
  text += ")";
  for (const std::string index : {"", "ByNameDown", "ByNameAmount"}) {
    SCOPED_TRACE("index '" + index + "'");
    cursor->SetIndexName(index);
    std::vector<int> order(kCount);
    for (int i = 0; i < kCount; ++i) order[size_t(i)] = i;
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      return index == "ByNameDown" ? names[size_t(a)] > names[size_t(b)]
                                   : names[size_t(a)] < names[size_t(b)];
    });
    std::vector<std::string> expected;
    std::vector<int32_t> numbers;
    for (int k = 0; k < kCount; ++k) {
      if (std::find(rows.begin(), rows.end(), order[size_t(k)]) == rows.end()) continue;
      expected.push_back(names[size_t(order[size_t(k)])]);
      numbers.push_back(k + 1);
    }
    TFilter* filter = ActiveFilter(*cursor, text);
    Visible forward = ReadAll(*cursor, false);
    EXPECT_EQ(forward.names, expected);
    EXPECT_EQ(forward.numbers, numbers);
    EXPECT_EQ(ReadAll(*cursor, true).names,
              std::vector<std::string>(expected.rbegin(), expected.rend()));
    cursor->DropFilter(filter);
  }
}

// Listed keys placed in runs through an index three levels deep: the keys of a run go down from
// the entries the previous key took, stepping over a few separators or searching the page for
// one further on, and land where a descent from the root does, with the numbers it counts.
TEST_F(NavigationTest, ListedRunsThroughADeepIndexLandWhereDescentsDo) {
  constexpr int kCount = 20000;
  Create("Deep", NavigationStructure());
  auto cursor = NewCursor("Deep");
  cursor->Open();
  std::vector<std::string> names;
  {
    // One write lock and one flush for the lot: the records are put as InsertRecord puts them.
    TDataTable& table = *cursor->Table();
    table.WriteLock();
    std::vector<uint8_t> values(cursor->GetRecordSize());
    std::vector<uint8_t> key(kMaxKeySize, 0);
    for (int i = 0; i < kCount; ++i) {
      char name[16];
      std::snprintf(name, sizeof(name), "N%06d", static_cast<int>((int64_t(i) * 7919) % kCount));
      names.push_back(name);
      const double amount = i + 1;
      cursor->InitRecordBuffer(values.data());
      cursor->PutField(1, values.data(), false, false, name);
      cursor->PutField(2, values.data(), false, false, &amount);
      TRecord* record = nullptr;
      table.Data().GetNewRecord(nullptr, record);
      record->Clear(true);
      record->SetStatus(data_format::kRecordLive);
      std::memcpy(record->Data() + data_format::kRecFirstField,
                  values.data() + data_format::kRecFirstField,
                  table.Data().RecordSize() - data_format::kRecFirstField);
      const int32_t number = record->RecordNo;
      std::memcpy(values.data(), record->Data(), table.Data().RecordSize());
      table.Data().ReleaseRecord(record);
      table.Index().IncRecordCount();
      testing::ForEachIndex(*cursor, [&] {
        std::fill(key.begin(), key.end(), 0);
        cursor->BuildKey(values.data(), key.data());
        BTreeInsertKey(table.Index(), cursor->IndexCursor(), key.data(), number);
      });
    }
    table.FlushBuffers({.ForceData = true, .ForceIndex = true});
    table.WriteUnlock();
  }
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  using Seen = std::vector<std::pair<std::string, int32_t>>;
  struct Case {
    std::string filter;
    std::vector<int> rows;  // record indexes
  };
  std::vector<Case> cases;
  // 150 records whose names lie all over the index, about a leaf apart.
  Case spread{"Amount >= 5001 AND Amount <= 5150", {}};
  for (int i = 5000; i < 5150; ++i) spread.rows.push_back(i);
  cases.push_back(spread);
  // The records of the names at these places in key order.
  const auto at_places = [&](std::initializer_list<int> places) {
    Case c{"Amount IN (", {}};
    for (int place : places) {
      const int row = static_cast<int>(
          std::find(names.begin(), names.end(), sorted[size_t(place)]) - names.begin());
      c.filter += (c.rows.empty() ? "" : ", ") + std::to_string(row + 1);
      c.rows.push_back(row);
    }
    c.filter += ")";
    return c;
  };
  // Five records whose names lie thousands of keys apart: many separators between them.
  cases.push_back(at_places({10, 4100, 8200, 12300, 19990}));
  // Gaps from none to half the index, each about twice the one before: the next key lies on
  // the same leaf, the next leaf, a few separators on or a page's search away, on every level.
  cases.push_back(at_places({0, 1, 3, 40, 120, 300, 640, 1300, 2600, 5200, 10400, 19998, 19999}));
  std::vector<uint8_t> record(cursor->GetRecordSize());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    Seen expected;
    for (size_t k = 0; k < sorted.size(); ++k) {
      for (int row : c.rows) {
        if (names[size_t(row)] == sorted[k]) expected.emplace_back(sorted[k], int32_t(k) + 1);
      }
    }
    const std::string text = c.filter;
    TFilter* filter =
        cursor->AddFilter(nullptr, &text, false, false, true, true, false, {}, true, nullptr);
    cursor->ActivateFilter(filter);
    Seen seen;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
      seen.emplace_back(NameOf(*cursor, record.data()), cursor->GetRecordNumber());
    }
    EXPECT_EQ(seen, expected);
    // Placed again from the last record on.
    cursor->DeactivateFilter(filter);
    cursor->ActivateFilter(filter);
    seen.clear();
    cursor->SetToEnd();
    while (cursor->GetPriorRecord(record.data()) == 0) {
      seen.emplace_back(NameOf(*cursor, record.data()), cursor->GetRecordNumber());
    }
    std::reverse(seen.begin(), seen.end());
    EXPECT_EQ(seen, expected);
    cursor->DropFilter(filter);
  }
}

// A condition answered by walking the keys of the cursor's own index gives navigation the keys
// of the records it marked: placing the filter reads only the record the cursor lands on, not
// every visible record to build its key. The records are met in order both ways, with the walk
// short or long, with a second filter hiding one of the walk's records (the list is then built
// from the records) and after another cursor added a matching record.
TEST_F(NavigationTest, VisibleKeysComeFromTheWalkOfTheCursorsOwnIndex) {
  // Every seventh name in turn: the matching names lie far apart in the file, so no read-ahead
  // run takes one of them along with another.
  constexpr int kCount = 1200;
  std::vector<std::string> names;
  for (int i = 0; i < kCount; ++i) {
    char name[16];
    std::snprintf(name, sizeof(name), "N%05d", i * 7 % kCount);
    names.push_back(name);  // amount i + 1
  }
  const auto amount_of = [&](const std::string& name) {
    return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin()) + 1;
  };
  struct Case {
    const char* text;
    int first;  // the first matching name's number; the rest follow up to N01199
  };
  const Case cases[] = {
      {"Name > 'N01191'", 1192}, {"Name >= 'N01188'", 1188}, {"Name >= 'N01170'", 1170}};
  int table = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string table_name = "Walked" + std::to_string(++table);
    auto cursor = OpenWith(names, false, table_name);
    TDataFile& data = cursor->Table()->Data();
    std::vector<std::string> expected;
    for (int n = c.first; n < kCount; ++n) {
      char name[16];
      std::snprintf(name, sizeof(name), "N%05d", n);
      expected.push_back(name);
    }
    const auto backward = [&] {
      std::vector<std::string> seen;
      std::vector<uint8_t> record(cursor->GetRecordSize());
      cursor->SetToEnd();
      while (cursor->GetPriorRecord(record.data()) == 0) {
        seen.push_back(NameOf(*cursor, record.data()));
      }
      std::reverse(seen.begin(), seen.end());
      return seen;
    };
    // Each record's number is its key's place in the index, as a descent to it counts it.
    const auto numbers_both_ways = [&](int inserted_after) {
      std::vector<int32_t> forward, back;
      std::vector<uint8_t> record(cursor->GetRecordSize());
      cursor->SetToBegin();
      while (cursor->GetNextRecord(record.data()) == 0) {
        forward.push_back(cursor->GetRecordNumber());
      }
      cursor->SetToEnd();
      while (cursor->GetPriorRecord(record.data()) == 0) back.push_back(cursor->GetRecordNumber());
      std::reverse(back.begin(), back.end());
      std::vector<int32_t> wanted;
      for (int n = c.first; n < kCount; ++n) {
        wanted.push_back(n + 1 + (n > inserted_after ? 1 : 0));
        if (n == inserted_after) wanted.push_back(n + 2);
      }
      EXPECT_EQ(forward, wanted);
      EXPECT_EQ(back, wanted);
    };
    const std::string text = c.text;
    TFilter* filter =
        cursor->AddFilter(nullptr, &text, false, false, true, true, false, {}, true, nullptr);
    data.ClearBuffers();
    cursor->ActivateFilter(filter);
    EXPECT_EQ(data.BufferedCount(), 1u) << "only the record the cursor stands on is read";
    EXPECT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(ReadForward(*cursor), expected);
    EXPECT_EQ(backward(), expected);
    numbers_both_ways(kCount);

    // One of the walk's records hidden by a second filter.
    const std::string hidden = expected[2];
    const std::string other = "Amount <> " + std::to_string(amount_of(hidden));
    TFilter* second =
        cursor->AddFilter(nullptr, &other, false, false, true, true, false, {}, true, nullptr);
    cursor->ActivateFilter(second);
    std::vector<std::string> fewer = expected;
    fewer.erase(fewer.begin() + 2);
    EXPECT_EQ(ReadForward(*cursor), fewer);
    EXPECT_EQ(backward(), fewer);
    cursor->DropFilter(second);

    // A matching record added through another cursor between two moves.
    ASSERT_EQ(ReadForward(*cursor), expected);
    auto writer = NewCursor(table_name);
    writer->Open();
    InsertRecord(*writer, "N01195X", 5000);
    std::vector<std::string> more = expected;
    more.insert(std::find(more.begin(), more.end(), "N01196"), "N01195X");
    EXPECT_EQ(ReadForward(*cursor), more);
    EXPECT_EQ(backward(), more);
    numbers_both_ways(1195);
  }
}

// Visible records whose keys are listed by reading them (a filter answered from another index
// than the cursor's) are placed in the cursor's index a run of keys at a time, by the move that
// first needs a place. The records and their numbers (their keys' places in the index) are those
// a descent to each gives: forward and backward, from either end, from a hidden record, and
// after another cursor added and removed records among them, also between two moves. A move to a
// key a run placed asks for no index page.
TEST_F(NavigationTest, ListedKeysArePlacedInRunsByTheMovesThatNeedThem) {
  // The names are a permutation of N00000..N02999 in the file; amounts follow the file order.
  // Thirty visible records of 3000 are few enough to be navigated by their listed keys.
  constexpr int kCount = 3000;
  std::vector<std::string> names;
  for (int i = 0; i < kCount; ++i) {
    char name[16];
    std::snprintf(name, sizeof(name), "N%05d", i * 7 % kCount);
    names.push_back(name);  // amount i + 1
  }
  auto cursor = OpenWith(names, false, "Placed");
  auto writer = NewCursor("Placed");
  writer->Open();
  // Every live name with its amount: the visible ones in name order and their numbers.
  std::vector<std::pair<std::string, double>> live;
  for (int i = 0; i < kCount; ++i) live.emplace_back(names[size_t(i)], i + 1);
  const auto expected = [&] {
    std::vector<std::pair<std::string, double>> sorted = live;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::pair<std::string, int32_t>> seen;
    for (size_t k = 0; k < sorted.size(); ++k) {
      if (sorted[k].second >= 1001 && sorted[k].second <= 1030) {
        seen.emplace_back(sorted[k].first, static_cast<int32_t>(k) + 1);
      }
    }
    return seen;
  };
  using Seen = std::vector<std::pair<std::string, int32_t>>;
  std::vector<uint8_t> record(cursor->GetRecordSize());
  const auto forward = [&] {
    Seen seen;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
      seen.emplace_back(NameOf(*cursor, record.data()), cursor->GetRecordNumber());
    }
    return seen;
  };
  const auto backward = [&] {
    Seen seen;
    cursor->SetToEnd();
    while (cursor->GetPriorRecord(record.data()) == 0) {
      seen.emplace_back(NameOf(*cursor, record.data()), cursor->GetRecordNumber());
    }
    std::reverse(seen.begin(), seen.end());
    return seen;
  };
  const std::string text = "Amount >= 1001 AND Amount <= 1030";
  TFilter* filter =
      cursor->AddFilter(nullptr, &text, false, false, true, true, false, {}, true, nullptr);
  TIndexFile& index = cursor->Table()->Index();

  // Read through the list, the records need no place in the index: no page is asked for.
  cursor->ActivateFilter(filter);
  const Seen all = expected();
  ASSERT_EQ(all.size(), 30u);
  EXPECT_EQ(cursor->GetRecordCount(), 30);
  index.ResetStats();
  cursor->SetToBegin();
  for (size_t k = 0; k < all.size(); ++k) {
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    EXPECT_EQ(NameOf(*cursor, record.data()), all[k].first);
  }
  EXPECT_EQ(cursor->GetNextRecord(record.data()), MARL_EOF);
  EXPECT_EQ(index.Stats().Requests, 0) << "records read by the list alone";

  // Placed from the first number asked on: that run serves the next numbers without a page.
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
  EXPECT_EQ(cursor->GetRecordNumber(), all[0].second);
  const int64_t placing = index.Stats().Requests;
  EXPECT_GT(placing, 0) << "the first number places a run";
  for (size_t k = 1; k < 8; ++k) {
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    EXPECT_EQ(NameOf(*cursor, record.data()), all[k].first);
    EXPECT_EQ(cursor->GetRecordNumber(), all[k].second);
  }
  EXPECT_EQ(index.Stats().Requests, placing) << "the first run placed these keys";
  ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
  EXPECT_EQ(NameOf(*cursor, record.data()), all[8].first);
  EXPECT_EQ(index.Stats().Requests, placing) << "a move asks for no place";
  EXPECT_EQ(cursor->GetRecordNumber(), all[8].second);
  EXPECT_GT(index.Stats().Requests, placing) << "the next run is placed by the number asked";
  EXPECT_EQ(forward(), all);
  EXPECT_EQ(backward(), all);

  // Placed from the last record on, then read forward through the places already made.
  cursor->DeactivateFilter(filter);
  cursor->ActivateFilter(filter);
  EXPECT_EQ(backward(), all);
  EXPECT_EQ(forward(), all);

  // From a hidden record's place, which leaves the cursor on the visible record after it.
  cursor->DeactivateFilter(filter);
  ASSERT_TRUE(cursor->SetToRecordNumber(all[20].second - 1));
  std::vector<uint8_t> mark(cursor->GetKeySize());
  cursor->GetBookmark(mark.data());
  cursor->ActivateFilter(filter);
  EXPECT_FALSE(cursor->SetToBookmark(mark.data()));
  EXPECT_EQ(cursor->GetRecordNumber(), all[20].second);
  ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
  EXPECT_EQ(NameOf(*cursor, record.data()), all[21].first);
  EXPECT_EQ(cursor->GetRecordNumber(), all[21].second);
  EXPECT_FALSE(cursor->SetToBookmark(mark.data()));
  ASSERT_EQ(cursor->GetPriorRecord(record.data()), 0);
  EXPECT_EQ(NameOf(*cursor, record.data()), all[19].first);
  EXPECT_EQ(cursor->GetRecordNumber(), all[19].second);

  // Another cursor adds a visible record among them and removes one between two moves: the
  // moves go on from the record they stood on, with the records and numbers the table has now.
  cursor->SetToBegin();
  Seen seen;
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    seen.emplace_back(NameOf(*cursor, record.data()), cursor->GetRecordNumber());
  }
  const std::string added = all[10].first + "x";
  InsertRecord(*writer, added, 1020.5);
  live.emplace_back(added, 1020.5);
  const std::string removed = all[25].first;
  const auto gone = std::find_if(live.begin(), live.end(),
                                 [&](const auto& entry) { return entry.first == removed; });
  ASSERT_NE(gone, live.end());
  RemoveRecord(*writer, static_cast<int32_t>(gone - live.begin()) + 1);
  live.erase(gone);
  while (cursor->GetNextRecord(record.data()) == 0) {
    seen.emplace_back(NameOf(*cursor, record.data()), cursor->GetRecordNumber());
  }
  const Seen now = expected();
  ASSERT_EQ(now.size(), 30u);
  EXPECT_EQ(seen, now);
  EXPECT_EQ(cursor->GetRecordCount(), 30);
  EXPECT_EQ(forward(), now);
  EXPECT_EQ(backward(), now);

  // The same between moves that ask no number: the cursor stands on listed records without
  // their places, and the changes find it where it stood (its bookmark is its key).
  const std::string dropped = now[15].first;
  int32_t dropped_id = 0;
  cursor->SetToBegin();
  while (dropped_id == 0 && cursor->GetNextRecord(record.data()) == 0) {
    if (NameOf(*cursor, record.data()) == dropped) dropped_id = cursor->GetRecordId();
  }
  ASSERT_NE(dropped_id, 0);
  cursor->SetToBegin();
  std::vector<std::string> read;
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    read.push_back(NameOf(*cursor, record.data()));
  }
  std::vector<uint8_t> third(cursor->GetKeySize());
  cursor->GetBookmark(third.data());
  const std::string later_added = now[20].first + "y";
  InsertRecord(*writer, later_added, 1021.5);
  live.emplace_back(later_added, 1021.5);
  RemoveRecord(*writer, dropped_id);
  live.erase(std::find_if(live.begin(), live.end(),
                          [&](const auto& entry) { return entry.first == dropped; }));
  while (cursor->GetNextRecord(record.data()) == 0) read.push_back(NameOf(*cursor, record.data()));
  const Seen later = expected();
  std::vector<std::string> later_names;
  for (const auto& entry : later) later_names.push_back(entry.first);
  EXPECT_EQ(read, later_names);
  EXPECT_TRUE(cursor->SetToBookmark(third.data()));
  EXPECT_EQ(cursor->GetRecordNumber(), later[2].second);
  EXPECT_EQ(forward(), later);
}

// Filters dropped under a hold are taken away at once; the visible records and the position
// follow at the next activation, settle, change or read, in natural and index order alike.
TEST_F(NavigationTest, HeldFilterDropsSettleAtTheNextActivationOrRead) {
  const std::vector<std::string> names = {"Ann", "Bob", "Cy", "Dee", "Eve", "Fay"};
  int table = 0;
  for (const bool natural : {false, true}) {
    SCOPED_TRACE(natural ? "natural" : "indexed");
    auto cursor = OpenWith(names, natural, "Held" + std::to_string(++table));
    auto writer = NewCursor("Held" + std::to_string(table));
    writer->Open();
    const auto add = [&](const std::string& text) {
      return cursor->AddFilter(nullptr, &text, false, false, true, true, false, {}, true, nullptr);
    };
    const auto drop_held = [&](TFilter* filter) {
      cursor->HoldFilterDrops(true);
      cursor->DropFilter(filter);
      cursor->HoldFilterDrops(false);
    };
    std::vector<uint8_t> record(cursor->GetRecordSize());
    // Dropped, then another filter activated: one rebuild gives the new filter's records.
    TFilter* first = add("Amount <= 2");
    cursor->ActivateFilter(first);
    EXPECT_EQ(ReadForward(*cursor), (std::vector<std::string>{"Ann", "Bob"}));
    drop_held(first);
    EXPECT_EQ(cursor->FilterCount(), 0);
    TFilter* second = add("Amount >= 5");
    cursor->ActivateFilter(second);
    EXPECT_EQ(cursor->GetRecordCount(), 2);
    EXPECT_EQ(ReadForward(*cursor), (std::vector<std::string>{"Eve", "Fay"}));
    // Dropped and nothing activated: the next read shows every record.
    drop_held(second);
    EXPECT_EQ(cursor->GetRecordCount(), 6);
    EXPECT_EQ(ReadForward(*cursor), names);
    // Dropped, then settled by the caller; and dropped while another cursor adds a record.
    TFilter* third = add("Name = 'Cy'");
    cursor->ActivateFilter(third);
    EXPECT_EQ(cursor->GetRecordCount(), 1);
    drop_held(third);
    cursor->SettleFilters();
    cursor->SetToBegin();
    EXPECT_EQ(cursor->GetNextRecord(record.data()), 0);
    EXPECT_EQ(NameOf(*cursor, record.data()), "Ann");
    TFilter* fourth = add("Name = 'Dee'");
    cursor->ActivateFilter(fourth);
    drop_held(fourth);
    InsertRecord(*writer, "Gus", 7);
    cursor->RefreshIfChanged();
    EXPECT_EQ(cursor->GetRecordCount(), 7);
    std::vector<std::string> all = names;
    all.push_back("Gus");
    EXPECT_EQ(ReadForward(*cursor), all);
    // Without the hold a drop rebuilds at once.
    TFilter* fifth = add("Amount = 1");
    cursor->ActivateFilter(fifth);
    EXPECT_EQ(cursor->GetRecordCount(), 1);
    cursor->DropFilter(fifth);
    EXPECT_EQ(cursor->GetRecordCount(), 7);
  }
}

// A filter placed again rebuilds the visible records from the live ones it kept, unless any
// cursor wrote since: deletes, an insert into a freed slot, a transaction and its rollback.
TEST_F(NavigationTest, FiltersPlacedAgainSeeEveryWriteSinceTheLastPlacement) {
  const std::vector<std::string> names = {"Ann", "Bob", "Cy", "Dee", "Eve", "Fay"};
  int table = 0;
  for (const bool natural : {false, true}) {
    SCOPED_TRACE(natural ? "natural" : "indexed");
    const std::string name = "Live" + std::to_string(++table);
    // Written through a cursor, as the deletes below are.
    auto reader = OpenWith({}, natural, name);
    auto writer = NewCursor(name);
    writer->Open();
    TFilter* filter = nullptr;
    const auto placed_again = [&] {
      if (filter != nullptr) reader->DropFilter(filter);
      const std::string text = "Amount < 100";
      filter =
          reader->AddFilter(nullptr, &text, false, false, true, true, false, {}, true, nullptr);
      reader->ActivateFilter(filter);
      std::vector<std::string> found = ReadForward(*reader);
      std::sort(found.begin(), found.end());
      EXPECT_EQ(reader->GetRecordCount(), static_cast<int32_t>(found.size()));
      return found;
    };
    const auto remove = [&](const char* who) {
      std::vector<uint8_t> row(writer->GetRecordSize());
      std::vector<uint8_t> key = RecordWithName(*writer, who);
      ASSERT_TRUE(writer->FindKey(false, key.data(), 0, false, 0, row.data()));
      writer->DeleteRecord(row.data(), true);
    };
    const auto append = [&](const char* who, double amount) {
      std::vector<uint8_t> row = RecordWithName(*writer, who);
      writer->PutField(2, row.data(), false, false, &amount);
      writer->AppendRecord(row.data(), true);
    };
    using Names = std::vector<std::string>;
    double amount = 1;
    for (const std::string& who : names) append(who.c_str(), amount++);
    EXPECT_EQ(placed_again(), names);
    EXPECT_EQ(placed_again(), names);
    remove("Bob");
    EXPECT_EQ(placed_again(), (Names{"Ann", "Cy", "Dee", "Eve", "Fay"}));
    append("Gus", 7);  // into the freed slot
    EXPECT_EQ(placed_again(), (Names{"Ann", "Cy", "Dee", "Eve", "Fay", "Gus"}));
    directory_->StartTransaction();
    remove("Cy");
    append("Hal", 8);
    EXPECT_EQ(placed_again(), (Names{"Ann", "Dee", "Eve", "Fay", "Gus", "Hal"}));
    directory_->Rollback();
    EXPECT_EQ(placed_again(), (Names{"Ann", "Cy", "Dee", "Eve", "Fay", "Gus"}));
    // Other records live in the same number of slots: only the change counters tell.
    remove("Ann");
    remove("Dee");
    EXPECT_EQ(placed_again(), (Names{"Cy", "Eve", "Fay", "Gus"}));
    append("Ivy", 9);
    remove("Eve");
    EXPECT_EQ(placed_again(), (Names{"Cy", "Fay", "Gus", "Ivy"}));
  }
}

// Opening reads the record at the cursor's crack alone, not a read-ahead run from it: the next
// thing done is mostly a filter or a position elsewhere. Reading on still reads ahead.
TEST_F(NavigationTest, OpeningReadsOneRecord) {
  std::vector<std::string> names;
  for (int i = 1; i <= 200; ++i) names.push_back("N" + std::to_string(1000 + i));
  for (const bool natural : {true, false}) {
    SCOPED_TRACE(natural);
    auto first = OpenWith(names, natural, natural ? "OpenNatural" : "OpenIndexed");
    TDataFile& data = first->Table()->Data();
    data.ClearBuffers();
    auto cursor = NewCursor(natural ? "OpenNatural" : "OpenIndexed");
    cursor->SetNaturalOrder(natural);
    cursor->Open();
    EXPECT_EQ(data.BufferedCount(), 1u);
    std::vector<uint8_t> record(cursor->GetRecordSize());
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    EXPECT_EQ(NameOf(*cursor, record.data()), "N1001");
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    EXPECT_GT(data.BufferedCount(), 2u);
    EXPECT_EQ(ReadForward(*cursor), names);
  }
}

TEST_F(NavigationTest, ReadAheadStopsAfterTheLastVisibleRecordWithinReach) {
  std::vector<std::string> names;
  for (int i = 1; i <= 300; ++i) names.push_back("N" + std::to_string(1000 + i));
  auto cursor = OpenWith(names, true, "Runs");
  TDataFile& data = cursor->Table()->Data();
  struct Case {
    std::vector<int> visible;  // amounts, which are the record numbers
    // Records a read of the first (last) visible one brings in.
    size_t forward;
    size_t backward;
  };
  std::vector<int> every_tenth;
  for (int amount = 50; amount <= 240; amount += 10) every_tenth.push_back(amount);
  std::vector<int> twenty;
  for (int amount = 50; amount < 70; ++amount) twenty.push_back(amount);
  // Nine hidden records between two visible ones end the run; eight do not. Forward, the next
  // visible records beyond the run are read along, one read each, at most 16 of them. The run
  // ends at the table's first or last record by the same rule.
  const std::vector<Case> cases = {
      {{50}, 1, 1},       {{50, 53, 200}, 5, 1}, {{50, 59, 68}, 19, 19},
      {{50, 60}, 2, 1},   {twenty, 20, 20},      {every_tenth, 17, 1},
      {{1, 300}, 2, 1},   {{292, 300}, 9, 9},    {{291, 300}, 10, 10},
      {{290, 300}, 2, 1}, {{1, 2}, 2, 2},        {{1, 10}, 10, 10},
      {{1, 11}, 2, 1},    {{300}, 1, 1},         {{1}, 1, 1}};
  for (const Case& c : cases) {
    std::string text;
    for (int amount : c.visible) {
      text += (text.empty() ? "Amount IN (" : ", ") + std::to_string(amount);
    }
    text += ")";
    SCOPED_TRACE(text);
    TFilter* filter =
        cursor->AddFilter(nullptr, &text, false, false, true, true, false, {}, true, nullptr);
    cursor->ActivateFilter(filter);
    std::vector<uint8_t> record(cursor->GetRecordSize());
    data.ClearBuffers();
    cursor->SetToBegin();
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    EXPECT_EQ(NameOf(*cursor, record.data()), names[size_t(c.visible.front() - 1)]);
    EXPECT_EQ(data.BufferedCount(), c.forward);
    data.ClearBuffers();
    cursor->SetToEnd();
    ASSERT_EQ(cursor->GetPriorRecord(record.data()), 0);
    EXPECT_EQ(NameOf(*cursor, record.data()), names[size_t(c.visible.back() - 1)]);
    EXPECT_EQ(data.BufferedCount(), c.backward);
    // Whatever was read ahead, a scan meets exactly the visible records.
    data.ClearBuffers();
    std::vector<std::string> expected;
    for (int amount : c.visible) expected.push_back(names[size_t(amount - 1)]);
    EXPECT_EQ(ReadForward(*cursor), expected);
    cursor->DropFilter(filter);
  }
  // Without a filter every visible record is in reach: the run is the full read-ahead.
  data.ClearBuffers();
  ASSERT_EQ(ReadForward(*cursor).size(), 300u);
  EXPECT_EQ(data.BufferedCount(), 300u);
}

TEST_F(NavigationTest, BookmarksReturnToTheirRecordUnlessItIsGone) {
  for (bool natural : {false, true}) {
    SCOPED_TRACE(natural ? "natural" : "index");
    const std::string table = natural ? "Natural" : "Indexed";
    auto cursor = OpenWith({"A", "B", "C"}, false, table);
    auto other = NewCursor(table);
    other->SetNaturalOrder(natural);
    other->Open();
    std::vector<uint8_t> record(other->GetRecordSize());
    other->SetToBegin();
    other->GetNextRecord(nullptr);
    other->GetNextRecord(record.data());
    ASSERT_EQ(NameOf(*other, record.data()), "B");
    std::vector<uint8_t> mark(other->GetKeySize());
    other->GetBookmark(mark.data());
    other->SetToEnd();
    EXPECT_TRUE(other->SetToBookmark(mark.data()));
    other->GetCurrentRecord(record.data());
    EXPECT_EQ(NameOf(*other, record.data()), "B");
    // The record goes: the bookmark is refused and the cursor stands on its neighbour.
    const int32_t b = other->GetRecordId();
    RemoveRecord(*cursor, b);
    EXPECT_FALSE(other->SetToBookmark(mark.data()));
    ASSERT_EQ(other->GetCurrentRecord(record.data()), 0);
    EXPECT_EQ(NameOf(*other, record.data()), "C");
    EXPECT_EQ(other->GetRecordCount(), 2);
  }
}

TEST_F(NavigationTest, EmptyCursorBookmarkIsZeroAndLandsOnTheFirstRecord) {
  auto cursor = OpenWith({"B", "C"});
  auto empty = NewCursor("Items");
  empty->Open();
  std::vector<uint8_t> start = RecordWithName(*empty, "X");
  empty->SetRange(false, start.data(), 0, start.data(), 0);
  empty->SetToBegin();
  ASSERT_TRUE(empty->Bof() && empty->Eof());
  std::vector<uint8_t> mark(empty->GetKeySize(), 0xAA);
  empty->GetBookmark(mark.data());
  EXPECT_EQ(mark, std::vector<uint8_t>(mark.size(), 0));
  EXPECT_FALSE(cursor->SetToBookmark(mark.data()));
  std::vector<uint8_t> record(cursor->GetRecordSize());
  ASSERT_EQ(cursor->GetCurrentRecord(record.data()), 0);
  EXPECT_EQ(NameOf(*cursor, record.data()), "B");
}

// Cursors made and dropped one after another, and several alive at once, each start from their
// own first record whatever the cursors before them left behind (range, filter, position).
TEST_F(NavigationTest, CursorsMadeInTurnStartAfresh) {
  const std::vector<std::string> names = {"A", "B", "C", "D", "E"};
  auto keeper = OpenWith(names);
  std::vector<uint8_t> record(keeper->GetRecordSize());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto first = NewCursor("Items");
    first->Open();
    std::vector<uint8_t> start = RecordWithName(*first, "B");
    std::vector<uint8_t> end = RecordWithName(*first, "C");
    first->SetRange(false, start.data(), 0, end.data(), 0);
    const std::string text = "Amount > 2";
    first->ActivateFilter(
        first->AddFilter(nullptr, &text, false, false, true, true, false, {}, true, nullptr));
    first->SetToBegin();
    ASSERT_EQ(first->GetNextRecord(record.data()), 0);
    EXPECT_EQ(NameOf(*first, record.data()), "C");
    auto second = NewCursor("Items");
    second->SetNaturalOrder(round == 1);
    second->Open();
    first.reset();
    EXPECT_TRUE(second->Bof());
    EXPECT_EQ(ReadForward(*second), names);
    auto third = NewCursor("Items");
    third->Open();
    ASSERT_EQ(third->GetNextRecord(record.data()), 0);
    EXPECT_EQ(NameOf(*third, record.data()), "A");
    ASSERT_EQ(second->GetPriorRecord(record.data()), 0);
    EXPECT_EQ(NameOf(*second, record.data()), "E");
    ASSERT_EQ(third->GetNextRecord(record.data()), 0);
    EXPECT_EQ(NameOf(*third, record.data()), "B");
  }
}

TEST_F(NavigationTest, AnotherCursorsPositionAndChangesThroughIt) {
  auto writer = OpenWith({"A", "C"});
  auto reader = NewCursor("Items");
  reader->Open();
  EXPECT_EQ(reader->GetRecordCount(), 2);
  std::vector<uint8_t> record(reader->GetRecordSize());
  ASSERT_EQ(reader->GetNextRecord(record.data()), 0);
  // A record added by another cursor of this process is seen at once, the reader staying put.
  InsertRecord(*writer, "B");
  EXPECT_EQ(reader->GetRecordCount(), 3);
  ASSERT_EQ(reader->GetNextRecord(record.data()), 0);
  EXPECT_EQ(NameOf(*reader, record.data()), "B");
  // Positioning on the other cursor's record, in index and in natural order.
  writer->SetToEnd();
  ASSERT_EQ(writer->GetPriorRecord(nullptr), 0);
  EXPECT_EQ(reader->SetToCursor(*writer), 0);
  reader->GetCurrentRecord(record.data());
  EXPECT_EQ(NameOf(*reader, record.data()), "C");
  auto natural = NewCursor("Items");
  natural->SetNaturalOrder(true);
  natural->Open();
  EXPECT_EQ(natural->SetToCursor(*writer), 0);
  EXPECT_EQ(natural->GetRecordId(), writer->GetRecordId());
}

// ---- BLOBs ----

class BlobTest : public NavigationTest {
 protected:
  void SetUp() override {
    NavigationTest::SetUp();
    cursor_ = OpenWith({"A"});
    record_.assign(cursor_->GetRecordSize(), 0);
    cursor_->InitRecordBuffer(record_.data());
  }
  void TearDown() override {
    cursor_.reset();
    NavigationTest::TearDown();
  }
  static constexpr int kNotes = 3;
  std::unique_ptr<TDataCursor> cursor_;
  std::vector<uint8_t> record_;
};

TEST_F(BlobTest, StatusCodes) {
  int32_t size = -1;
  EXPECT_EQ(cursor_->OpenBlob(1, record_.data(), false, size, false, false, 1), MARL_NOTABLOB);
  EXPECT_EQ(cursor_->FreeBlob(1, record_.data(), false), MARL_NOTABLOB);
  EXPECT_EQ(cursor_->FreeBlob(kNotes, record_.data(), false), MARL_INVALIDBLOBHANDLE);
  int32_t count = 0;
  uint8_t bytes[100] = {};
  EXPECT_EQ(cursor_->GetBlob(kNotes, record_.data(), false, count, 1, bytes, 0),
            MARL_INVALIDBLOBHANDLE);

  // Opened twice: one handle, the first free leaves it open.
  ASSERT_EQ(cursor_->OpenBlob(kNotes, record_.data(), false, size, false, false, 2), 0);
  EXPECT_EQ(size, 0);
  const std::vector<uint8_t> opened = record_;
  ASSERT_EQ(cursor_->OpenBlob(kNotes, record_.data(), false, size, false, false, 2), 0);
  EXPECT_EQ(record_, opened);
  EXPECT_EQ(cursor_->OpenBlobCount(), 1);

  // A write at offset 10 of an empty BLOB grows it to 10 + length.
  const uint8_t text[30] = "abcdefghijklmnopqrstuvwxyz012";
  ASSERT_EQ(cursor_->PutBlob(kNotes, record_.data(), false, 10, 30, text), 0);
  ASSERT_EQ(cursor_->GetBlobSize(kNotes, record_.data(), false, size), 0);
  EXPECT_EQ(size, 40);
  struct Read {
    int32_t offset;
    int32_t length;
    uint16_t status;
    int32_t count;
  };
  for (const Read& r : {Read{0, 100, MARL_ENDOFBLOB, 40}, Read{39, 100, MARL_ENDOFBLOB, 1},
                        Read{40, 100, MARL_ENDOFBLOB, 0}, Read{10, 30, 0, 30}}) {
    SCOPED_TRACE(r.offset);
    EXPECT_EQ(cursor_->GetBlob(kNotes, record_.data(), false, count, r.length, bytes, r.offset),
              r.status);
    EXPECT_EQ(count, r.count);
  }
  ASSERT_EQ(cursor_->GetBlob(kNotes, record_.data(), false, count, 40, bytes, 0), 0);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 10), std::vector<uint8_t>(10, 0));
  EXPECT_EQ(bytes[10], 'a');

  // A negative value that is no open BLOB of this cursor.
  std::vector<uint8_t> stray = record_;
  cursor_->FreeAllBlobs(true);
  EXPECT_EQ(cursor_->GetBlobSize(kNotes, stray.data(), false, size), MARL_INVALIDBLOBOFFSET);
  EXPECT_EQ(cursor_->OpenBlob(kNotes, stray.data(), false, size, false, false, 1),
            MARL_INVALIDBLOBOFFSET);
}

TEST_F(BlobTest, FreeClosesAfterTheLastOpening) {
  int32_t size = 0;
  ASSERT_EQ(cursor_->OpenBlob(kNotes, record_.data(), false, size, false, false, 2), 0);
  ASSERT_EQ(cursor_->OpenBlob(kNotes, record_.data(), false, size, false, false, 2), 0);
  EXPECT_EQ(cursor_->FreeBlob(kNotes, record_.data(), false), 0);
  EXPECT_EQ(cursor_->OpenBlobCount(), 1);
  EXPECT_EQ(cursor_->FreeBlob(kNotes, record_.data(), false), 0);
  EXPECT_EQ(cursor_->OpenBlobCount(), 0);
  EXPECT_EQ(cursor_->FreeBlob(kNotes, record_.data(), false), MARL_INVALIDBLOBHANDLE);
}

TEST_F(BlobTest, OpenLimit) {
  std::vector<std::vector<uint8_t>> records(TDataCursor::kMaxOpenBlobs + 1, record_);
  int32_t size = 0;
  for (int i = 0; i < TDataCursor::kMaxOpenBlobs; ++i) {
    ASSERT_EQ(cursor_->OpenBlob(kNotes, records[size_t(i)].data(), false, size, false, false, 1),
              0);
  }
  EXPECT_EQ(cursor_->OpenBlob(kNotes, records.back().data(), false, size, false, false, 1),
            MARL_OPENBLOBLIMIT);
  cursor_->FreeRecordBlobs(records.front().data());
  EXPECT_EQ(cursor_->OpenBlob(kNotes, records.back().data(), false, size, false, false, 1), 0);
}

// Stores the changed BLOBs of the record as a write does; true when any was written.
bool StoreBlobs(TDataCursor& cursor, uint8_t* record) {
  cursor.WriteLock();
  cursor.AssignBlobRevisions(record, false);
  const bool written = cursor.WriteChangedBlobs();
  cursor.ResetBlobFields(record, false);
  cursor.FreeAllBlobs(true);
  cursor.Table()->FlushBuffers({.ForceData = true, .ForceBlob = true, .ForceIndex = true});
  cursor.WriteUnlock();
  return written;
}

std::string BlobText(TDataCursor& cursor, uint8_t* record) {
  int32_t size = 0;
  EXPECT_EQ(cursor.OpenBlob(3, record, false, size, false, false, 1), 0);
  std::string text(static_cast<size_t>(size), '\0');
  int32_t count = 0;
  cursor.GetBlob(3, record, false, count, size, text.data(), 0);
  cursor.FreeBlob(3, record, false);
  return text;
}

TEST_F(BlobTest, AnOverwriteInsideTheSizeIsStored) {
  int32_t size = 0;
  ASSERT_EQ(cursor_->OpenBlob(kNotes, record_.data(), false, size, false, false, 2), 0);
  ASSERT_EQ(cursor_->PutBlob(kNotes, record_.data(), false, 0, 5, "hello"), 0);
  ASSERT_TRUE(StoreBlobs(*cursor_, record_.data()));
  EXPECT_EQ(BlobText(*cursor_, record_.data()), "hello");

  ASSERT_EQ(cursor_->OpenBlob(kNotes, record_.data(), false, size, false, false, 2), 0);
  ASSERT_EQ(size, 5);
  ASSERT_EQ(cursor_->PutBlob(kNotes, record_.data(), false, 1, 3, "ELL"), 0);
  EXPECT_TRUE(StoreBlobs(*cursor_, record_.data()));
  EXPECT_EQ(BlobText(*cursor_, record_.data()), "hELLo");

  // Truncated to 0 the blocks go and the field is null again.
  ASSERT_EQ(cursor_->OpenBlob(kNotes, record_.data(), false, size, false, false, 2), 0);
  ASSERT_EQ(cursor_->TruncateBlob(kNotes, record_.data(), false, 0), 0);
  EXPECT_TRUE(StoreBlobs(*cursor_, record_.data()));
  bool is_null = false;
  cursor_->GetField(kNotes, record_.data(), is_null, nullptr);
  EXPECT_TRUE(is_null);
}

// ---- Record locks and reads for edit ----

TEST_F(NavigationTest, RecordLockHeldByAnotherCursorIsRefusedAtOnce) {
  auto first = OpenWith({"A", "B"});
  auto second = NewCursor("Items");
  second->Open();
  session_.SetLockRetryCount(20);
  int pauses = 0;
  SetPauseFunction([&pauses](std::chrono::milliseconds) { ++pauses; });
  first->SetToBegin();
  ASSERT_EQ(first->GetNextRecord(nullptr), 0);
  first->LockRecord();
  EXPECT_EQ(first->LockedRecordNumber(), first->GetRecordId());
  second->SetToBegin();
  ASSERT_EQ(second->GetNextRecord(nullptr), 0);
  EXPECT_EQ(CodeOf([&] { second->LockRecord(); }), MARL_RECLOCKFAILED);
  EXPECT_EQ(pauses, 0);
  first->UnlockRecord();
  EXPECT_EQ(first->LockedRecordNumber(), 0);
  EXPECT_EQ(CodeOf([&] { second->LockRecord(); }), 0);
  second->UnlockRecord();
  SetPauseFunction(nullptr);
}

TEST_F(NavigationTest, ReadForEditRefusesAChangedRecord) {
  for (TLockProtocol protocol : {lpPessimistic, lpOptimistic}) {
    SCOPED_TRACE(int(protocol));
    auto cursor = OpenWith({"A"}, false, protocol == lpPessimistic ? "Pessimistic" : "Optimistic");
    session_.SetLockProtocol(protocol);
    std::vector<uint8_t> record(cursor->GetRecordSize());
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    std::vector<uint8_t> same = record;
    EXPECT_EQ(cursor->GetCurrentRecord(same.data(), true), 0);
    if (protocol == lpPessimistic) {
      EXPECT_NE(cursor->LockedRecordNumber(), 0);
      cursor->UnlockRecord();
    }
    std::vector<uint8_t> stale = record;
    stale[data_format::kRecFirstField + 1] ^= 0x20;
    EXPECT_EQ(CodeOf([&] { cursor->GetCurrentRecord(stale.data(), true); }), MARL_KEYORRECDELETED);
    EXPECT_EQ(cursor->LockedRecordNumber(), 0);
    EXPECT_FALSE(cursor->Table()->RecordHeld(cursor->GetRecordId()));
  }
}

// ---- Key search over records written through the cursor, on descending indexes ----

// K (integer, primary key), N (integer), S (string of 10). "NDown" and "SDown" are descending as
// a whole (not unique); "NFirstDown" and "SFirstDown" are ascending over (field, K) with only the
// first field descending. Every one of them orders its values from high to low.
TCreateTableParams DescendingKeysStructure(uint16_t language_id) {
  TCreateTableParams params;
  params.LanguageId = language_id;
  params.Fields = testing::Fields(
      {{"K", field_type::kInteger}, {"N", field_type::kInteger}, {"S", field_type::kString, 10}});
  TIndexDescriptor n_down = testing::Index("NDown", {2});
  n_down.Descending = true;
  TIndexDescriptor s_down = testing::Index("SDown", {3});
  s_down.Descending = true;
  TIndexDescriptor n_first = testing::Index("NFirstDown", {2, 1}, true);
  n_first.FieldDescending[0] = 1;
  TIndexDescriptor s_first = testing::Index("SFirstDown", {3, 1}, true);
  s_first.FieldDescending[0] = 1;
  params.Indexes = {testing::Index("", {1}, true), n_down, s_down, n_first, s_first};
  return params;
}

struct KeyedRow {
  int32_t k;
  std::optional<int32_t> n;
  std::optional<std::string> s;
};

class DescendingKeySearchTest : public NavigationTest {
 protected:
  // A record buffer holding the value in N (integers) or S (strings).
  std::vector<uint8_t> Probe(TDataCursor& cursor, bool text, int32_t number,
                             const std::string& word) {
    std::vector<uint8_t> record(cursor.GetRecordSize());
    cursor.InitRecordBuffer(record.data());
    if (text) {
      cursor.PutField(3, record.data(), false, false, word.c_str());
    } else {
      cursor.PutField(2, record.data(), false, false, &number);
    }
    return record;
  }
  // The field's value in a record as text ("null" for NULL).
  static std::string ValueOf(TDataCursor& cursor, bool text, const uint8_t* record) {
    bool is_null = false;
    if (text) {
      char value[16] = {};
      cursor.GetField(3, record, is_null, value);
      return is_null ? "null" : std::string(value);
    }
    int32_t value = 0;
    cursor.GetField(2, record, is_null, &value);
    return is_null ? "null" : std::to_string(value);
  }
  std::vector<std::string> ReadValues(TDataCursor& cursor, bool text) {
    std::vector<std::string> values;
    std::vector<uint8_t> record(cursor.GetRecordSize());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      values.push_back(ValueOf(cursor, text, record.data()));
    }
    return values;
  }
};

TEST_F(DescendingKeySearchTest, FindNearestAndRangesOnDescendingIndexes) {
  const std::string upper_a = "\xC3\x84rger";  // sorts with A in German, after z in byte order
  const std::vector<KeyedRow> rows = {
      {1, 5, "delta"}, {2, 2, "bravo"},  {3, 7, "golf"}, {4, 3, "charlie"},
      {5, 5, "delta"}, {6, -1, "alpha"}, {7, 4, "echo"}, {8, std::nullopt, std::nullopt},
      {9, 0, upper_a}};
  struct Field {
    bool text;
    // Two stored values, one missing between them, and the range bounds (high, then low).
    std::string exact, missing, nearest, start, end;
    std::vector<std::string> ranged;
  };
  const Field fields[] = {
      {false, "3", "6", "5", "5", "2", {"5", "5", "4", "3", "2"}},
      {true, "charlie", "dog", "delta", "delta", "bravo", {"delta", "delta", "charlie", "bravo"}},
  };
  for (uint16_t language : {uint16_t{0}, uint16_t{0x0407}}) {
    const std::string table = "Down" + std::to_string(language);
    Create(table, DescendingKeysStructure(language));
    auto cursor = NewCursor(table);
    cursor->Open();
    std::vector<uint8_t> record(cursor->GetRecordSize());
    for (const KeyedRow& row : rows) {
      cursor->InitRecordBuffer(record.data());
      cursor->PutField(1, record.data(), false, false, &row.k);
      cursor->PutField(2, record.data(), false, false, row.n ? &*row.n : nullptr);
      cursor->PutField(3, record.data(), false, false, row.s ? row.s->c_str() : nullptr);
      cursor->AppendRecord(record.data(), false);
    }
    for (const char* index : {"NDown", "SDown", "NFirstDown", "SFirstDown"}) {
      const bool text = index[0] == 'S';
      const Field& f = fields[text ? 1 : 0];
      // Unique two-field indexes are searched by their first field alone.
      const int32_t count = std::string(index).find("First") != std::string::npos ? 1 : 0;
      SCOPED_TRACE(std::string(index) + " language " + std::to_string(language));
      cursor->SetIndexName(index);
      const std::vector<std::string> order = ReadValues(*cursor, text);
      ASSERT_EQ(order.size(), rows.size());
      EXPECT_EQ(order.back(), "null");  // NULL is the lowest value, so it comes last

      std::vector<uint8_t> out(cursor->GetRecordSize());
      for (const std::string& value : {f.exact, f.nearest, text ? upper_a : std::string("-1")}) {
        SCOPED_TRACE("find " + value);
        std::vector<uint8_t> probe = Probe(*cursor, text, std::stoi(text ? "0" : value), value);
        EXPECT_TRUE(cursor->FindKey(false, probe.data(), count, false, 0, out.data()));
        EXPECT_EQ(ValueOf(*cursor, text, out.data()), value);
      }
      // NULL is one key value, searched for like any other.
      std::vector<uint8_t> no_value(cursor->GetRecordSize());
      cursor->InitRecordBuffer(no_value.data());
      EXPECT_TRUE(cursor->FindKey(false, no_value.data(), count, false, 0, out.data()));
      EXPECT_EQ(ValueOf(*cursor, text, out.data()), "null");
      // These searches are partial (a non-unique index, or the first of two fields), so a
      // missing value leaves the cursor on the next key in the index's order, the next lower
      // value, nearest asked for or not.
      std::vector<uint8_t> missing =
          Probe(*cursor, text, text ? 0 : std::stoi(f.missing), f.missing);
      for (bool nearest : {false, true}) {
        cursor->SetToBegin();
        EXPECT_FALSE(cursor->FindKey(false, missing.data(), count, nearest, 0, out.data()));
        EXPECT_EQ(ValueOf(*cursor, text, out.data()), f.nearest);
      }

      std::vector<uint8_t> start = Probe(*cursor, text, text ? 0 : std::stoi(f.start), f.start);
      std::vector<uint8_t> end = Probe(*cursor, text, text ? 0 : std::stoi(f.end), f.end);
      cursor->SetRange(false, start.data(), 1, end.data(), 1);
      EXPECT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(f.ranged.size()));
      EXPECT_EQ(ReadValues(*cursor, text), f.ranged);
      cursor->ResetRange();
    }
  }
}

// The index pages of a session's tables are counted against the session's one budget, each open
// table adding the index buffer limit for each of its indexes (primary, three secondary, the
// record index). Another table object (as another process's) changing the table still drops this
// session's pages of it at the next look for changes, and the budget no longer counts them; the
// pages read again afterwards hold the change.
TEST_F(NavigationTest, AnotherTableObjectsChangeDropsThePagesTheSessionsBudgetCounts) {
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back("N" + std::to_string(1000 + (i * 37) % 300));
  auto mine = OpenWith(names);
  TPageBudget& budget = session_.PageBudget();
  TIndexFile& index = mine->Table()->Index();
  ASSERT_EQ(index.PageBudget(), &budget);
  EXPECT_EQ(index.BudgetShare(), 5 * int64_t{session_.BufferLimits().MaxIndexBufferSize});
  EXPECT_EQ(budget.Limit(), index.BudgetShare());
  ASSERT_EQ(ReadForward(*mine).size(), 300u);
  ASSERT_GT(budget.Pages(), 0);
  EXPECT_LE(budget.Used(), budget.Limit());

  TDataSession other_session;
  TDataDirectory* other = OpenDataDirectory(other_session, "Other", dir_.path());
  {
    TDataCursor theirs(other);
    theirs.SetTableName("Items");
    theirs.Open();
    InsertRecord(theirs, "N0999", 0);
    // Their pages are their session's.
    EXPECT_GT(other_session.PageBudget().Pages(), 0);
  }
  EXPECT_TRUE(mine->Table()->CheckForChanges());
  EXPECT_EQ(budget.Pages(), 0);
  EXPECT_EQ(budget.Used(), 0);
  const std::vector<std::string> read = ReadForward(*mine);
  ASSERT_EQ(read.size(), 301u);
  EXPECT_EQ(read.front(), "N0999");
  EXPECT_GT(budget.Pages(), 0);
  CloseDataDirectory(other_session, other);
}

}  // namespace
}  // namespace dorvik::marl
