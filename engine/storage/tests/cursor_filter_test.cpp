// Filters on a real cursor: record counts and navigation over the visible records, activation,
// ranges, and records written through the filtered cursor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/storage/cursors/filter_object.h"
#include "engine/storage/tests/navigation_fixture.h"

namespace dorvik::marl {
namespace {

using testing::Index;
using testing::InsertRecord;
using testing::NameOf;
using testing::NavigationStructure;
using testing::RemoveRecord;
using testing::TableTest;

class CursorFilterTest : public TableTest {
 protected:
  std::unique_ptr<TDataCursor> OpenWith(bool natural, const std::string& table = "Items") {
    Create(table, NavigationStructure());
    auto cursor = NewCursor(table);
    cursor->Open();
    const char* names[] = {"Ann", "Bob", "Cy", "Dee", "Eve", "Fay"};
    double amount = 1;
    for (const char* name : names) InsertRecord(*cursor, name, amount++);
    if (natural) {
      cursor = NewCursor(table);
      cursor->SetNaturalOrder(true);
      cursor->Open();
    }
    return cursor;
  }
  static std::vector<std::string> Forward(TDataCursor& cursor) {
    std::vector<std::string> names;
    std::vector<uint8_t> record(cursor.GetRecordSize());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) names.push_back(NameOf(cursor, record.data()));
    return names;
  }
  static std::vector<std::string> Backward(TDataCursor& cursor) {
    std::vector<std::string> names;
    std::vector<uint8_t> record(cursor.GetRecordSize());
    cursor.SetToEnd();
    while (cursor.GetPriorRecord(record.data()) == 0)
      names.push_back(NameOf(cursor, record.data()));
    return names;
  }
  static TFilter* Add(TDataCursor& cursor, const std::string& text) {
    return cursor.AddFilter(nullptr, &text, false, false, true, true, false, {}, true, nullptr);
  }
};

TEST_F(CursorFilterTest, CountsAndNavigationFollowTheActiveFilters) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"Amount > 2", {"Cy", "Dee", "Eve", "Fay"}},
      {"Amount <= 2 OR Name = 'Fay'", {"Ann", "Bob", "Fay"}},
      {"Name = 'D*'", {"Dee"}},
      {"Name <> 'Bob' AND Amount < 4", {"Ann", "Cy"}},
      {"Amount IN (1, 5) OR Name BETWEEN 'C' AND 'D'", {"Ann", "Cy", "Eve"}},
      {"Notes IS NULL", {"Ann", "Bob", "Cy", "Dee", "Eve", "Fay"}},
      {"Amount > 100", {}},
  };
  int table = 0;
  for (bool natural : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text + (natural ? " natural" : " indexed"));
      auto cursor = OpenWith(natural, "Items" + std::to_string(++table));
      TFilter* filter = Add(*cursor, c.text);
      EXPECT_EQ(cursor->GetRecordCount(), 6) << "inactive until activated";
      cursor->ActivateFilter(filter);
      EXPECT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(c.names.size()));
      EXPECT_EQ(Forward(*cursor), c.names);
      std::vector<std::string> reversed(c.names.rbegin(), c.names.rend());
      EXPECT_EQ(Backward(*cursor), reversed);
      if (c.names.empty()) {
        cursor->SetToBegin();
        EXPECT_TRUE(cursor->Bof() && cursor->Eof()) << "empty";
      }
      cursor->DeactivateFilter(filter);
      EXPECT_EQ(cursor->GetRecordCount(), 6);
      EXPECT_EQ(cursor->VisibleSetActive(), natural);
      cursor->DropFilter(filter);
      EXPECT_EQ(cursor->FilterCount(), 0);
    }
  }
}

TEST_F(CursorFilterTest, FiltersAndRangeTogether) {
  auto cursor = OpenWith(false);
  cursor->SetIndexName("ByAmount");
  std::vector<uint8_t> low(kMaxKeySize, 0), high(kMaxKeySize, 0);
  std::vector<uint8_t> record(cursor->GetRecordSize());
  const double from = 2, to = 5;
  cursor->InitRecordBuffer(record.data());
  cursor->PutField(2, record.data(), false, false, &from);
  cursor->BuildKey(record.data(), low.data());
  cursor->PutField(2, record.data(), false, false, &to);
  cursor->BuildKey(record.data(), high.data());
  cursor->SetRange(true, low.data(), 1, high.data(), 1);
  EXPECT_EQ(cursor->GetRecordCount(), 4);
  cursor->ActivateFilter(Add(*cursor, "Name <> 'Cy'"));
  EXPECT_EQ(cursor->GetRecordCount(), 3);
  EXPECT_EQ(Forward(*cursor), (std::vector<std::string>{"Bob", "Dee", "Eve"}));
  // Written records count only inside the range.
  for (auto [name, amount] : {std::pair{"Gus", 9.0}, std::pair{"Hal", 3.0}}) {
    cursor->InitRecordBuffer(record.data());
    cursor->PutField(1, record.data(), false, false, name);
    cursor->PutField(2, record.data(), false, false, &amount);
    cursor->AppendRecord(record.data(), true);
  }
  EXPECT_EQ(cursor->GetRecordCount(), 4);
  EXPECT_EQ(Forward(*cursor), (std::vector<std::string>{"Bob", "Hal", "Dee", "Eve"}));
}

TEST_F(CursorFilterTest, BareBooleanAndCallbackFilters) {
  auto cursor = OpenWith(false);
  cursor->ActivateFilter(Add(*cursor, "TRUE"));
  EXPECT_EQ(cursor->GetRecordCount(), 6);
  cursor->DropFilter(nullptr);
  std::vector<int32_t> asked;
  TFilter* callback = cursor->AddFilter(
      nullptr, nullptr, false, false, true, true, true,
      [&asked](void*, TDataCursor* owner, const uint8_t* record, int32_t number) {
        asked.push_back(number);
        return NameOf(*owner, record).size() == 3;
      },
      false, nullptr);
  cursor->ActivateFilter(callback);
  EXPECT_EQ(Forward(*cursor), (std::vector<std::string>{"Ann", "Bob", "Dee", "Eve", "Fay"}));
  EXPECT_EQ(asked.size(), 6u);
}

TEST_F(CursorFilterTest, WrittenRecordsFollowTheFilter) {
  // The second form inverts its bitmap, and the third reads every record in natural order.
  const struct {
    const char* text;
    bool natural;
  } cases[] = {
      {"Amount > 3", false}, {"NOT (Amount <= 3)", false}, {"Name LIKE '%e' OR Amount > 5", true}};
  int table = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto cursor = OpenWith(c.natural, "Written" + std::to_string(++table));
    cursor->ActivateFilter(Add(*cursor, c.text));
    ASSERT_EQ(cursor->GetRecordCount(), 3);
    std::vector<uint8_t> record(cursor->GetRecordSize());
    for (auto [name, amount] : {std::pair{"Gus", 1.0}, std::pair{"Hal", 9.0}}) {
      cursor->InitRecordBuffer(record.data());
      cursor->PutField(1, record.data(), false, false, name);
      cursor->PutField(2, record.data(), false, false, &amount);
      cursor->AppendRecord(record.data(), true);
    }
    EXPECT_EQ(cursor->GetRecordCount(), 4) << "the failing insert stays hidden";
    EXPECT_EQ(Forward(*cursor), (std::vector<std::string>{"Dee", "Eve", "Fay", "Hal"}));
  }
}

TEST_F(CursorFilterTest, BookmarksAndRecordNumbersFollowTheFilter) {
  for (bool natural : {false, true}) {
    SCOPED_TRACE(natural ? "natural" : "indexed");
    auto cursor = OpenWith(natural, natural ? "Marks1" : "Marks2");
    std::vector<uint8_t> record(cursor->GetRecordSize());
    std::vector<uint8_t> hidden(cursor->GetKeySize());
    std::vector<uint8_t> shown(cursor->GetKeySize());
    cursor->SetToBegin();
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    ASSERT_EQ(NameOf(*cursor, record.data()), "Ann");
    cursor->GetBookmark(hidden.data());
    cursor->ActivateFilter(Add(*cursor, "Amount > 2"));
    ASSERT_EQ(cursor->GetRecordCount(), 4);
    cursor->SetToEnd();
    ASSERT_EQ(cursor->GetPriorRecord(record.data()), 0);
    EXPECT_EQ(NameOf(*cursor, record.data()), "Fay");
    ASSERT_EQ(cursor->GetPriorRecord(record.data()), 0);
    EXPECT_EQ(NameOf(*cursor, record.data()), "Eve");
    cursor->GetBookmark(shown.data());
    cursor->SetToBegin();
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    EXPECT_EQ(NameOf(*cursor, record.data()), "Cy");
    EXPECT_TRUE(cursor->SetToBookmark(shown.data()));
    ASSERT_EQ(cursor->GetCurrentRecord(record.data()), 0);
    EXPECT_EQ(NameOf(*cursor, record.data()), "Eve");
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    EXPECT_EQ(NameOf(*cursor, record.data()), "Fay");
    EXPECT_EQ(cursor->GetNextRecord(record.data()), MARL_EOF);
    EXPECT_FALSE(cursor->SetToBookmark(hidden.data())) << "a record the filter hides";
    // Natural order numbers the visible records; an index numbers all of its keys.
    const int32_t dee = natural ? 2 : 4;
    EXPECT_TRUE(cursor->SetToRecordNumber(dee));
    ASSERT_EQ(cursor->GetCurrentRecord(record.data()), 0);
    EXPECT_EQ(NameOf(*cursor, record.data()), "Dee");
    EXPECT_EQ(cursor->GetRecordNumber(), dee);
    if (!natural) {
      EXPECT_FALSE(cursor->SetToRecordNumber(2)) << "before the first visible record";
    }
    cursor->DeactivateFilter(nullptr);
    EXPECT_EQ(cursor->GetRecordCount(), 6);
    EXPECT_TRUE(cursor->SetToBookmark(hidden.data()));
  }
}

TEST_F(CursorFilterTest, RecordsAreReadWithinTheFileOnACursorWithComputedFields) {
  auto cursor = OpenWith(true);
  std::vector<TFieldDesc> fields;
  for (int n = 1; n <= cursor->GetFieldCount(); ++n) fields.push_back(cursor->GetFieldDesc(n));
  TFieldDesc computed = testing::Fields({{"Echo", field_type::kString, 250}})[0];
  computed.SetNumber(4);
  computed.SetComputed(true);
  fields.push_back(computed);
  cursor->SetFieldDefs(fields);
  ASSERT_GT(cursor->GetRecordSize(), cursor->Table()->Data().RecordSize());
  // Read record by record: the cursor's longer record must not be read from the file.
  cursor->ActivateFilter(Add(*cursor, "Name LIKE '%e'"));
  EXPECT_EQ(Forward(*cursor), (std::vector<std::string>{"Dee", "Eve"}));
}

// Block reads take each record from the file's buffers straight into its slot: they must give
// the records, the end and the cursor's current record that single reads give, in both orders,
// with records hidden by a filter, past a record buffer too small for the table (records then
// come from the read-ahead run's bytes), and on a cursor whose record is longer than the file's.
TEST_F(CursorFilterTest, RecordBlocksGiveWhatSingleReadsGive) {
  TBufferLimits limits;
  limits.MaxDataBufferSize = 2048;
  session_.SetBufferLimits(limits);
  Create("Blocks", testing::NavigationStructure());
  {
    auto writer = NewCursor("Blocks");
    writer->Open();
    for (int i = 1; i <= 240; ++i) InsertRecord(*writer, "N" + std::to_string(1000 + i), i);
  }
  std::string every_third = "Amount IN (";
  for (int i = 2; i <= 240; i += 3) every_third += (i > 2 ? ", " : "") + std::to_string(i);
  every_third += ")";
  for (const bool natural : {true, false}) {
    for (const bool computed : {false, true}) {
      for (const std::string& filter : {std::string(), every_third}) {
        SCOPED_TRACE(std::string(natural ? "natural" : "index") + (computed ? ", computed" : "") +
                     ", filter " + filter);
        auto cursor = NewCursor("Blocks");
        cursor->SetNaturalOrder(natural);
        cursor->Open();
        if (computed) {
          std::vector<TFieldDesc> fields;
          for (int n = 1; n <= cursor->GetFieldCount(); ++n) {
            fields.push_back(cursor->GetFieldDesc(n));
          }
          TFieldDesc echo = testing::Fields({{"Echo", field_type::kString, 30}})[0];
          echo.SetNumber(4);
          echo.SetComputed(true);
          fields.push_back(echo);
          cursor->SetFieldDefs(fields);
        }
        if (!filter.empty()) cursor->ActivateFilter(Add(*cursor, filter));
        TDataFile& data = cursor->Table()->Data();
        const size_t size = cursor->GetRecordSize();
        std::vector<std::vector<uint8_t>> singles;
        std::vector<uint8_t> record(size);
        data.ClearBuffers();
        cursor->SetToBegin();
        while (cursor->GetNextRecord(record.data()) == 0) singles.push_back(record);
        ASSERT_EQ(singles.size(), filter.empty() ? 240u : 80u);

        data.ClearBuffers();
        cursor->SetToBegin();
        std::vector<std::vector<uint8_t>> blocks;
        std::vector<uint8_t> block(size * 7, 0xAA);
        for (;;) {
          int32_t count = 7;
          const uint16_t code = cursor->ReadRecordBlock(count, block.data());
          for (int32_t i = 0; i < count; ++i) {
            blocks.emplace_back(block.begin() + static_cast<std::ptrdiff_t>(i * size),
                                block.begin() + static_cast<std::ptrdiff_t>((i + 1) * size));
          }
          if (code == MARL_EOF) {
            EXPECT_LT(count, 7);
            break;
          }
          ASSERT_EQ(code, 0);
          ASSERT_EQ(count, 7);
          // The cursor stands on the block's last record and holds it.
          ASSERT_EQ(cursor->GetCurrentRecord(record.data()), 0);
          EXPECT_EQ(record, blocks.back());
        }
        EXPECT_TRUE(blocks == singles);
        EXPECT_TRUE(cursor->Eof());
        // Back from the end, as after single reads.
        ASSERT_EQ(cursor->GetPriorRecord(record.data()), 0);
        EXPECT_EQ(record, singles.back());

        // Records given where the read-ahead run holds them: the same records, and every one
        // still as given at the end, the holds kept while later blocks read on.
        data.ClearBuffers();
        cursor->SetToBegin();
        std::vector<std::vector<uint8_t>> slots;
        std::vector<const uint8_t*> given;
        std::vector<std::shared_ptr<const void>> holds;
        size_t in_place = 0;
        for (;;) {
          int32_t count = 7;
          slots.emplace_back(size * 7, 0xAA);
          const uint8_t* first_slot = slots.back().data();
          std::vector<const uint8_t*> records(7, nullptr);
          const uint16_t code =
              cursor->ReadRecordRefs(count, slots.back().data(), records.data(), holds);
          for (int32_t i = 0; i < count; ++i) {
            given.push_back(records[i]);
            if (records[i] < first_slot || records[i] >= first_slot + size * 7) ++in_place;
          }
          if (code == MARL_EOF) break;
          ASSERT_EQ(code, 0);
          ASSERT_EQ(count, 7);
          ASSERT_EQ(cursor->GetCurrentRecord(record.data()), 0);
          EXPECT_EQ(std::memcmp(record.data(), given.back(), size), 0);
        }
        ASSERT_EQ(given.size(), singles.size());
        for (size_t i = 0; i < given.size(); ++i) {
          EXPECT_EQ(std::memcmp(given[i], singles[i].data(), size), 0) << "record " << i;
        }
        if (computed) {
          EXPECT_EQ(in_place, 0u) << "a longer cursor record is always copied";
        } else if (natural) {
          EXPECT_GT(in_place, given.size() / 2);
        }
      }
    }
  }
}

// A record given where the read-ahead run holds it stays as given while the holds last, though
// other cursors read the table on, its slot is freed and filled again and the buffers cleared;
// a later read gives what the file holds now.
TEST_F(CursorFilterTest, RecordsGivenInPlaceStayAsGivenWhileHeld) {
  TBufferLimits limits;
  limits.MaxDataBufferSize = 2048;
  session_.SetBufferLimits(limits);
  Create("Held", testing::NavigationStructure());
  auto writer = NewCursor("Held");
  writer->Open();
  std::vector<int32_t> numbers;
  for (int i = 1; i <= 240; ++i) {
    numbers.push_back(InsertRecord(*writer, "N" + std::to_string(1000 + i), i));
  }
  auto reader = NewCursor("Held");
  reader->SetNaturalOrder(true);
  reader->Open();
  TDataFile& data = reader->Table()->Data();
  const size_t size = reader->GetRecordSize();
  data.ClearBuffers();
  reader->SetToBegin();
  // Past the records the buffer takes, a block's records lie in the read-ahead run's bytes.
  std::vector<uint8_t> slots(size * 20);
  std::vector<const uint8_t*> records(20, nullptr);
  std::vector<std::shared_ptr<const void>> holds;
  size_t first = 0;  // position of the block's first record
  for (;; first += 20) {
    int32_t count = 20;
    ASSERT_EQ(reader->ReadRecordRefs(count, slots.data(), records.data(), holds), 0);
    ASSERT_EQ(count, 20);
    if (!holds.empty()) break;
  }
  ASSERT_LT(first, 200u);
  std::vector<std::vector<uint8_t>> copies;
  for (const uint8_t* record : records) copies.emplace_back(record, record + size);
  EXPECT_EQ(NameOf(*reader, records[0]), "N" + std::to_string(1001 + first));

  // Five of the block's records go and their slots take new ones; another cursor reads
  // everything, and the buffers are cleared.
  for (size_t i = first; i < first + 5; ++i) RemoveRecord(*writer, numbers[i]);
  for (int i = 0; i < 5; ++i) InsertRecord(*writer, "New" + std::to_string(i), 500 + i);
  auto other = NewCursor("Held");
  other->SetNaturalOrder(true);
  other->Open();
  const std::vector<std::string> now = Forward(*other);
  ASSERT_EQ(now.size(), 240u);
  EXPECT_EQ(now[first], "New4") << "the freed slots were filled again";
  data.ClearBuffers();

  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(std::memcmp(records[i], copies[i].data(), size), 0) << "record " << i;
  }

  // Read again from the start, the old holds dropped: the table as it is now.
  holds.clear();
  reader->SetToBegin();
  std::vector<std::string> again;
  for (;;) {
    int32_t count = 20;
    const uint16_t code = reader->ReadRecordRefs(count, slots.data(), records.data(), holds);
    for (int32_t i = 0; i < count; ++i) again.push_back(NameOf(*reader, records[i]));
    holds.clear();
    if (code == MARL_EOF) break;
    ASSERT_EQ(code, 0);
  }
  EXPECT_EQ(again, now);
}

// Replacing a filter rebuilds the visible records once: the counts, the position and the
// records met afterwards are those of a drop followed by an activation, in both orders; a new
// filter the cursor does not hold raises with the old one gone and the records rebuilt.
TEST_F(CursorFilterTest, ReplacingAFilterIsADropAndAnActivation) {
  for (const bool natural : {true, false}) {
    SCOPED_TRACE(natural ? "natural" : "index");
    auto replaced = OpenWith(natural, natural ? "ReplaceN" : "ReplaceI");
    auto stepped = NewCursor(natural ? "ReplaceN" : "ReplaceI");
    stepped->SetNaturalOrder(natural);
    stepped->Open();
    struct Step {
      std::string filter;
      int moves;  // records read from the start before the replacement
    };
    const std::vector<Step> steps = {{"Amount > 2", 1},  {"Amount < 5", 2}, {"Name = 'Eve'", 0},
                                     {"Amount >= 1", 3}, {"Amount > 9", 1}, {"Amount <> 3", 0}};
    TFilter* on_replaced = Add(*replaced, "Amount > 0");
    TFilter* on_stepped = Add(*stepped, "Amount > 0");
    replaced->ActivateFilter(on_replaced);
    stepped->ActivateFilter(on_stepped);
    std::vector<uint8_t> a(replaced->GetRecordSize()), b(stepped->GetRecordSize());
    for (const Step& step : steps) {
      SCOPED_TRACE(step.filter);
      replaced->SetToBegin();
      stepped->SetToBegin();
      for (int i = 0; i < step.moves; ++i) {
        replaced->GetNextRecord(a.data());
        stepped->GetNextRecord(b.data());
      }
      TFilter* next_replaced = Add(*replaced, step.filter);
      TFilter* next_stepped = Add(*stepped, step.filter);
      replaced->ReplaceFilter(on_replaced, next_replaced);
      stepped->DropFilter(on_stepped);
      stepped->ActivateFilter(next_stepped);
      on_replaced = next_replaced;
      on_stepped = next_stepped;
      EXPECT_EQ(replaced->GetRecordCount(), stepped->GetRecordCount());
      EXPECT_EQ(replaced->Bof(), stepped->Bof());
      EXPECT_EQ(replaced->Eof(), stepped->Eof());
      EXPECT_EQ(replaced->GetCurrentRecord(a.data()), stepped->GetCurrentRecord(b.data()));
      EXPECT_EQ(NameOf(*replaced, a.data()), NameOf(*stepped, b.data()));
      EXPECT_EQ(replaced->GetNextRecord(a.data()), stepped->GetNextRecord(b.data()));
      EXPECT_EQ(NameOf(*replaced, a.data()), NameOf(*stepped, b.data()));
      EXPECT_EQ(Forward(*replaced), Forward(*stepped));
    }
    TFilter* foreign = Add(*stepped, "Amount = 1");
    EXPECT_THROW(replaced->ReplaceFilter(on_replaced, foreign), EMarlEngineError);
    EXPECT_EQ(replaced->FilterCount(), 0);
    EXPECT_EQ(replaced->GetRecordCount(), 6);
    EXPECT_EQ(Forward(*replaced).size(), 6u);
  }
}

// Replaced for a caller that moves to the first record next, a cursor stands where SetToBegin
// puts it after an ordinary replacement: the same cracks, the same answer for the current record
// and the same records met from there on, in both orders, whatever it stood on before; a filter
// nothing passes leaves it empty.
TEST_F(CursorFilterTest, ReplacingAFilterToTheBeginIsAReplacementAndSetToBegin) {
  for (const bool natural : {true, false}) {
    SCOPED_TRACE(natural ? "natural" : "index");
    auto begun = OpenWith(natural, natural ? "BegunN" : "BegunI");
    auto placed = NewCursor(natural ? "BegunN" : "BegunI");
    placed->SetNaturalOrder(natural);
    placed->Open();
    struct Step {
      std::string filter;
      int moves;  // records read from the start before the replacement
    };
    const std::vector<Step> steps = {{"Amount > 2", 1}, {"Amount < 5", 4},  {"Name = 'Eve'", 0},
                                     {"Amount > 9", 1}, {"Amount >= 1", 6}, {"Name <> 'Ann'", 2}};
    TFilter* on_begun = Add(*begun, "Amount > 0");
    TFilter* on_placed = Add(*placed, "Amount > 0");
    begun->ActivateFilter(on_begun);
    placed->ActivateFilter(on_placed);
    std::vector<uint8_t> a(begun->GetRecordSize()), b(placed->GetRecordSize());
    for (const Step& step : steps) {
      SCOPED_TRACE(step.filter);
      begun->SetToBegin();
      placed->SetToBegin();
      for (int i = 0; i < step.moves; ++i) {
        begun->GetNextRecord(a.data());
        placed->GetNextRecord(b.data());
      }
      TFilter* next_begun = Add(*begun, step.filter);
      TFilter* next_placed = Add(*placed, step.filter);
      begun->ReplaceFilter(on_begun, next_begun, true);
      placed->ReplaceFilter(on_placed, next_placed);
      placed->SetToBegin();
      on_begun = next_begun;
      on_placed = next_placed;
      EXPECT_EQ(begun->GetRecordCount(), placed->GetRecordCount());
      EXPECT_TRUE(begun->Bof());
      EXPECT_EQ(begun->Bof(), placed->Bof());
      EXPECT_EQ(begun->Eof(), placed->Eof());
      EXPECT_EQ(begun->GetCurrentRecord(a.data()), placed->GetCurrentRecord(b.data()));
      EXPECT_EQ(begun->GetPriorRecord(a.data()), placed->GetPriorRecord(b.data()));
      EXPECT_EQ(begun->GetNextRecord(a.data()), placed->GetNextRecord(b.data()));
      EXPECT_EQ(NameOf(*begun, a.data()), NameOf(*placed, b.data()));
      EXPECT_EQ(Forward(*begun), Forward(*placed));
    }
  }
}

// One cursor given filter after filter binds each text's columns as a cursor given that filter
// alone does: the same columns in another case, other columns, a column named again after
// others, unknown names and texts that name a column.
TEST_F(CursorFilterTest, FiltersInTurnBindTheirColumnsAsAFreshCursorDoes) {
  auto cursor = OpenWith(false, "Turns");
  const std::vector<std::string> texts = {
      "Name = 'Cy'",
      "NAME = 'Dee'",
      "Amount > 2",
      "name = 'Eve' OR Amount = 1",
      "Name = 'Amount'",
      "Amount = 'Name'",
      "Notes IS NULL",
      "Name >= 'Bob'",
      "Amount < 3",
      "Name = 'Cy'",
      "Amount <> Amount",
      "Name = Name",
      "Name = 'AMOUNT'",
      "Name = 'Amoun'",
      "Name = 'Amounts'",
      "Amount = 'notes'",
      "Name = 'NotesNotesNotesNotesNotesNotesNotesNotesNotesNotesNotesNotesNotes'"};
  TFilter* current = nullptr;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    auto fresh = NewCursor("Turns");
    fresh->Open();
    std::vector<std::string> expected;
    bool refused = false;
    try {
      fresh->ActivateFilter(Add(*fresh, text));
      expected = Forward(*fresh);
    } catch (const EMarlEngineError&) {
      refused = true;
    }
    if (refused) {
      EXPECT_THROW(Add(*cursor, text), EMarlEngineError);
      continue;
    }
    TFilter* next = Add(*cursor, text);
    if (current == nullptr) {
      cursor->ActivateFilter(next);
    } else {
      cursor->ReplaceFilter(current, next, true);
    }
    current = next;
    EXPECT_EQ(Forward(*cursor), expected);
  }
}

// A text constant naming a column, in any case, stands for that column where the other side is
// no column; other texts stay texts, those as long as a column's name and those longer than any.
TEST_F(CursorFilterTest, TextsNamingAColumnStandForIt) {
  auto cursor = OpenWith(false, "Named");
  struct Case {
    std::string text;
    std::vector<std::string> names;
  };
  const std::vector<std::string> all = {"Ann", "Bob", "Cy", "Dee", "Eve", "Fay"};
  const std::string long_text = "'" + std::string(70, 'N') + "'";
  const std::vector<Case> cases = {
      {"'name' = 'Bob'", {"Bob"}},
      {"'NAME' = 'Cy'", {"Cy"}},
      {"'Amount' > 4", {"Eve", "Fay"}},
      {"'Anne' = 'Anne'", all},
      {"'Nam' = 'Bob'", {}},
      {"'Names' = 'Names'", all},
      {long_text + " = " + long_text, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TFilter* filter = Add(*cursor, c.text);
    cursor->ActivateFilter(filter);
    EXPECT_EQ(Forward(*cursor), c.names);
    cursor->DropFilter(filter);
  }
}

// Changes the first letter of the named records' names in the data file behind the engine's
// back (no header change): a record read from the file again shows the new letter, a buffered
// one its name as it was.
void SetFirstLetterOnDisk(const std::string& path, const std::vector<std::string>& names,
                          char letter) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  for (const std::string& name : names) {
    const size_t at = bytes.find(name + '\0');
    ASSERT_NE(at, std::string::npos) << name;
    bytes[at] = letter;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A filter answered by reading every record (of a table larger than its record buffer) buffers
// the records it passes as it meets them: showing them afterwards, in either order, reads none
// of them again. A filter passing more records than the buffer holds keeps the buffer within its
// size and still shows every record; a freed slot is neither shown nor kept.
TEST_F(CursorFilterTest, ScanningFilterBuffersTheRecordsItPasses) {
  TBufferLimits limits;
  limits.MaxDataBufferSize = 2048;
  session_.SetBufferLimits(limits);
  Create("Passed", testing::NavigationStructure());
  std::vector<std::string> names;
  {
    auto writer = NewCursor("Passed");
    writer->Open();
    std::vector<int32_t> numbers;
    for (int i = 1; i <= 240; ++i) {
      names.push_back("N" + std::to_string(1000 + i));
      numbers.push_back(InsertRecord(*writer, names.back(), i));
    }
    RemoveRecord(*writer, numbers[149]);
    names.erase(names.begin() + 149);
    // Into the file, which the cases change behind the engine's back.
    writer->Table()->CheckpointJournal();
  }
  const auto ending = [&](const std::string& tail) {
    std::vector<std::string> kept;
    for (const std::string& name : names) {
      if (name.compare(name.size() - tail.size(), tail.size(), tail) == 0) kept.push_back(name);
    }
    return kept;
  };
  struct Case {
    std::string tail;  // the filter is Name LIKE '%<tail>'
    bool fits;         // the passed records fit in the buffer
  };
  // N1150 is the freed slot's record.
  const std::vector<Case> cases = {{"50", true}, {"7", true}, {"", false}};
  for (const bool natural : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(natural ? "natural" : "index") + ", ending '" + c.tail + "'");
      auto cursor = NewCursor("Passed");
      cursor->SetNaturalOrder(natural);
      cursor->Open();
      TDataFile& data = cursor->Table()->Data();
      const std::vector<std::string> expected = ending(c.tail);
      ASSERT_EQ(expected.size() <= data.BufferCapacity(), c.fits);
      data.ClearBuffers();
      TFilter* filter = Add(*cursor, "Name LIKE '%" + c.tail + "'");
      cursor->ActivateFilter(filter);
      ASSERT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(expected.size()));
      if (c.fits) SetFirstLetterOnDisk(data.FileName, expected, 'X');
      EXPECT_EQ(Forward(*cursor), expected);
      EXPECT_EQ(Backward(*cursor), std::vector<std::string>(expected.rbegin(), expected.rend()));
      EXPECT_LE(data.BufferedCount(), data.BufferCapacity());
      cursor->DropFilter(filter);
      if (!c.fits) continue;
      // Once the buffers are gone, the file as it is now.
      data.ClearBuffers();
      std::vector<std::string> marked;
      for (const std::string& name : names) {
        const bool passed = std::find(expected.begin(), expected.end(), name) != expected.end();
        marked.push_back(passed ? "X" + name.substr(1) : name);
      }
      EXPECT_EQ(Forward(*cursor), marked);
      std::vector<std::string> restore;
      for (const std::string& name : expected) restore.push_back("X" + name.substr(1));
      SetFirstLetterOnDisk(data.FileName, restore, 'N');
      data.ClearBuffers();
    }
  }
}

// Passed records beyond the record buffer's room wait in the data file's second cache, so
// showing them afterwards, in natural or index order, reads none of them again.
TEST_F(CursorFilterTest, ScanningFilterKeepsPassedRecordsTheBufferHasNoRoomFor) {
  TBufferLimits limits;
  limits.MaxDataBufferSize = 1024;
  session_.SetBufferLimits(limits);
  Create("Passed", testing::NavigationStructure());
  std::vector<std::string> expected;
  {
    auto writer = NewCursor("Passed");
    writer->Open();
    for (int i = 1; i <= 240; ++i) {
      const std::string name = "N" + std::to_string(1000 + i);
      InsertRecord(*writer, name, i);
      if (name.back() == '0' || name.back() == '1') expected.push_back(name);
    }
    writer->Table()->CheckpointJournal();
  }
  for (const bool natural : {true, false}) {
    SCOPED_TRACE(natural ? "natural" : "index");
    auto cursor = NewCursor("Passed");
    cursor->SetNaturalOrder(natural);
    cursor->Open();
    TDataFile& data = cursor->Table()->Data();
    ASSERT_GT(expected.size(), data.BufferCapacity());
    data.ClearBuffers();
    TFilter* filter = Add(*cursor, "Name LIKE '%0' OR Name LIKE '%1'");
    cursor->ActivateFilter(filter);
    ASSERT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(expected.size()));
    SetFirstLetterOnDisk(data.FileName, expected, 'X');
    EXPECT_EQ(Forward(*cursor), expected);
    std::vector<std::string> restore;
    for (const std::string& name : expected) restore.push_back("X" + name.substr(1));
    SetFirstLetterOnDisk(data.FileName, restore, 'N');
    cursor->DropFilter(filter);
  }
}

// Filters answered by testing every record of a table in place (Name has no index here), alone,
// ANDed, with an indexed condition that leaves a few candidates, and through the evaluator:
// the records shown are those whose values pass, over words of records all failing, all
// passing and mixed, freed slots among them and a last word the table fills in part.
TEST_F(CursorFilterTest, ScanningFilterShowsTheRecordsWhoseValuesPass) {
  TCreateTableParams params = NavigationStructure();
  params.Indexes = {Index("", {2})};
  Create("Scanned", params);
  struct Row {
    std::string name;
    double amount;
    bool live;
  };
  std::vector<Row> rows;
  {
    auto writer = NewCursor("Scanned");
    writer->Open();
    for (int i = 1; i <= 300; ++i) {
      // Five first letters in turn; the amounts 0 to 39 in turn.
      const std::string name =
          std::string(1, static_cast<char>('A' + i % 5)) + std::to_string(1000 + i);
      ASSERT_EQ(InsertRecord(*writer, name, i % 40), i);
      rows.push_back({name, static_cast<double>(i % 40), true});
    }
    for (const int32_t number : {33, 64, 65, 200, 300}) {
      RemoveRecord(*writer, number);
      rows[static_cast<size_t>(number - 1)].live = false;
    }
  }
  using Test = bool (*)(const Row&);
  struct Case {
    std::string text;
    Test passes;
  };
  const std::vector<Case> cases = {
      {"Name = 'D1013'", [](const Row& r) { return r.name == "D1013"; }},
      {"Name <> 'D1013'", [](const Row& r) { return r.name != "D1013"; }},
      {"Name = 'Q1013'", [](const Row&) { return false; }},
      {"Name = 'E1064'", [](const Row&) { return false; }},  // a freed slot's record
      {"Name >= 'D'", [](const Row& r) { return r.name >= "D"; }},
      {"Name < 'F'", [](const Row&) { return true; }},
      {"Name > 'B' AND Name < 'D1100'",
       [](const Row& r) { return r.name > "B" && r.name < "D1100"; }},
      {"Name LIKE '%7'", [](const Row& r) { return r.name.back() == '7'; }},
      {"Amount >= 10 AND Amount <= 12 AND Name = 'C1052'",
       [](const Row& r) { return r.name == "C1052"; }},
      {"Name <> 'C1052' AND Amount = 12",
       [](const Row& r) { return r.name != "C1052" && r.amount == 12; }},
      // A name's beginning (tested in place from FROM 1; an empty cut is NULL).
      {"SUBSTRING(Name FROM 1 FOR 3) = 'D10'",
       [](const Row& r) { return r.name.starts_with("D10"); }},
      {"'C11' = SUBSTRING(Name FROM 0 FOR 3)",
       [](const Row& r) { return r.name.starts_with("C11"); }},
      {"SUBSTRING(Name FROM 1 FOR 2) <> 'D1'",
       [](const Row& r) { return !r.name.starts_with("D1"); }},
      {"SUBSTRING(Name FROM 1 FOR 50) = 'D1013'", [](const Row& r) { return r.name == "D1013"; }},
      {"SUBSTRING(Name FROM 1 FOR 3) = 'D1013'", [](const Row&) { return false; }},
      {"SUBSTRING(Name FROM 1 FOR 0) = 'D'", [](const Row&) { return false; }},
      {"SUBSTRING(Name FROM 1 FOR 0) <> 'D'", [](const Row&) { return true; }},
      {"SUBSTRING(Name FROM 2 FOR 3) = '101'",
       [](const Row& r) { return r.name.substr(1, 3) == "101"; }},
      {"Amount = 12 AND SUBSTRING(Name FROM 1 FOR 2) = 'C1'",
       [](const Row& r) { return r.amount == 12 && r.name.starts_with("C1"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto cursor = NewCursor("Scanned");
    cursor->SetNaturalOrder(true);
    cursor->Open();
    std::vector<std::string> expected;
    for (const Row& row : rows) {
      if (row.live && c.passes(row)) expected.push_back(row.name);
    }
    TFilter* filter = Add(*cursor, c.text);
    cursor->ActivateFilter(filter);
    EXPECT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(Forward(*cursor), expected);
    EXPECT_EQ(Backward(*cursor), std::vector<std::string>(expected.rbegin(), expected.rend()));
    cursor->DropFilter(filter);
    EXPECT_EQ(cursor->GetRecordCount(), 295);
  }
}

TEST_F(CursorFilterTest, ErrorsNameTheTable) {
  auto cursor = OpenWith(false);
  std::string numeric = "Amount";
  try {
    Add(*cursor, numeric);
    ADD_FAILURE() << "no error";
  } catch (const EMarlEngineError& e) {
    EXPECT_EQ(e.ErrorCode, MARL_INVALIDFILTER);
    EXPECT_NE(std::string(e.what()).find("filter expression must be a boolean expression"),
              std::string::npos);
    EXPECT_NE(std::string(e.what()).find("Items"), std::string::npos);
  }
  TFilter* filter = Add(*cursor, "Amount > 1");
  cursor->DropFilter(filter);
  EXPECT_THROW(cursor->DropFilter(filter), EMarlEngineError);
  std::vector<TFilter*> filters;
  for (int i = 0; i < 64; ++i) filters.push_back(Add(*cursor, "Amount > 1"));
  try {
    Add(*cursor, "Amount > 1");
    ADD_FAILURE() << "no error";
  } catch (const EMarlEngineError& e) {
    EXPECT_EQ(e.ErrorCode, MARL_INTERNALLIMIT);
  }
  cursor->DropFilter(filters[3]);
  EXPECT_NE(Add(*cursor, "Amount > 1"), nullptr);
}

}  // namespace
}  // namespace dorvik::marl
