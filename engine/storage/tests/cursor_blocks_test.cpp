// Record blocks in natural order over the visible records: records the read-ahead run holds and
// records the buffer holds as objects, met in any mix within one block.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/storage/tests/navigation_fixture.h"

namespace dorvik::marl {
namespace {

using testing::InsertRecord;
using testing::NameOf;
using testing::NavigationStructure;
using testing::RemoveRecord;
using testing::TableTest;

class CursorBlocksTest : public TableTest {
 protected:
  // Records read one at a time: each with the cursor's sequence number after it.
  struct Single {
    std::vector<uint8_t> bytes;
    int32_t sequence = 0;
  };
  static std::vector<Single> ReadSingly(TDataCursor& cursor) {
    std::vector<Single> singles;
    std::vector<uint8_t> record(cursor.GetRecordSize());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      singles.push_back({record, cursor.SequenceNumber()});
    }
    return singles;
  }
};

// Whatever mix of run and buffered records a block meets, and however long the block, it gives
// the records, the sequence numbers and the current record that single reads give: over a
// table with a long stretch of deleted records and scattered ones, without a filter, with one
// hiding most records, and with one leaving a few far apart; some records buffered beforehand
// as objects (the block takes those through the buffer), the others from the run's bytes.
TEST_F(CursorBlocksTest, BlocksOverRunAndBufferedRecordsGiveWhatSingleReadsGive) {
  TBufferLimits limits;
  limits.MaxDataBufferSize = 4096;
  session_.SetBufferLimits(limits);
  Create("Mixed", NavigationStructure());
  {
    auto writer = NewCursor("Mixed");
    writer->Open();
    std::vector<int32_t> numbers;
    for (int i = 1; i <= 900; ++i) {
      numbers.push_back(InsertRecord(*writer, "N" + std::to_string(10000 + i), i));
    }
    for (int i = 200; i < 420; ++i) RemoveRecord(*writer, numbers[static_cast<size_t>(i)]);
    for (int i = 500; i < 900; i += 37) RemoveRecord(*writer, numbers[static_cast<size_t>(i)]);
  }
  // Amount i is the i-th record inserted.
  const auto kept = [](int amount) {
    return !(amount > 200 && amount <= 420) && !(amount > 500 && (amount - 501) % 37 == 0);
  };
  std::string every_fifth = "Amount IN (";
  size_t fifths = 0;
  for (int i = 3; i <= 900; i += 5) {
    every_fifth += (i > 3 ? ", " : "") + std::to_string(i);
    fifths += kept(i) ? 1 : 0;
  }
  every_fifth += ")";
  size_t all = 0;
  for (int i = 1; i <= 900; ++i) all += kept(i) ? 1 : 0;
  const std::vector<std::string> filters = {"", every_fifth, "Amount IN (1, 199, 421, 422, 899)"};
  const std::vector<size_t> expected_counts = {all, fifths, 5};
  for (size_t f = 0; f < filters.size(); ++f) {
    for (const int32_t block_size : {5, 100, 700}) {
      for (const int buffered_step : {0, 3, 50}) {
        SCOPED_TRACE(::testing::Message() << "filter '" << filters[f] << "' block " << block_size
                                          << " buffered every " << buffered_step);
        auto cursor = NewCursor("Mixed");
        cursor->SetNaturalOrder(true);
        cursor->Open();
        TFilter* filter = nullptr;
        if (!filters[f].empty()) {
          filter = cursor->AddFilter(nullptr, &filters[f], false, false, true, true, false, {},
                                     true, nullptr);
          cursor->ActivateFilter(filter);
        }
        TDataFile& data = cursor->Table()->Data();
        const size_t size = cursor->GetRecordSize();
        data.ClearBuffers();
        const std::vector<Single> singles = ReadSingly(*cursor);
        ASSERT_EQ(singles.size(), expected_counts[f]);

        data.ClearBuffers();
        if (buffered_step != 0) {
          // Records taken into the buffer alone, as objects.
          for (int32_t number = 1; number <= data.PhysicalRecordCount(); number += buffered_step) {
            TRecord* record = nullptr;
            ASSERT_TRUE(data.GetRecord(nullptr, number, 1, false, false, record));
            data.ReleaseRecord(record);
          }
        }
        cursor->SetToBegin();
        std::vector<uint8_t> slots(size * static_cast<size_t>(block_size), 0xAA);
        std::vector<const uint8_t*> records(static_cast<size_t>(block_size), nullptr);
        std::vector<std::shared_ptr<const void>> holds;
        std::vector<uint8_t> current(size);
        size_t given = 0;
        for (;;) {
          int32_t count = block_size;
          const uint16_t code = cursor->ReadRecordRefs(count, slots.data(), records.data(), holds);
          ASSERT_TRUE(code == 0 || code == MARL_EOF) << code;
          ASSERT_LE(given + static_cast<size_t>(count), singles.size());
          for (int32_t i = 0; i < count; ++i, ++given) {
            EXPECT_EQ(
                std::memcmp(records[static_cast<size_t>(i)], singles[given].bytes.data(), size), 0)
                << "record " << given << " " << NameOf(*cursor, singles[given].bytes.data());
          }
          if (code == MARL_EOF) {
            EXPECT_LT(count, block_size);
            break;
          }
          ASSERT_EQ(count, block_size);
          // The cursor stands on the block's last record, numbered as single reads number it.
          EXPECT_EQ(cursor->SequenceNumber(), singles[given - 1].sequence);
          ASSERT_EQ(cursor->GetCurrentRecord(current.data()), 0);
          EXPECT_EQ(current, singles[given - 1].bytes);
          holds.clear();
        }
        EXPECT_EQ(given, singles.size());
        EXPECT_TRUE(cursor->Eof());
        if (!singles.empty()) {
          ASSERT_EQ(cursor->GetPriorRecord(current.data()), 0);
          EXPECT_EQ(current, singles.back().bytes);
        }
      }
    }
  }
}

// A block reader's move to the begin: a cursor standing on a record is placed before the first,
// one already there stays; either way the block starts from the first record, and its read sees
// a record another cursor added meanwhile.
TEST_F(CursorBlocksTest, ABlockReaderMovesToTheBeginOnlyWhenNotThere) {
  Create("Begin", NavigationStructure());
  auto writer = NewCursor("Begin");
  writer->Open();
  for (int i = 1; i <= 5; ++i) InsertRecord(*writer, "N" + std::to_string(100 + i), i);
  auto reader = NewCursor("Begin");
  reader->Open();
  const auto block_count = [&reader] {
    const int32_t size = reader->GetRecordSize();
    std::vector<uint8_t> slots(static_cast<size_t>(size) * 16);
    std::vector<const uint8_t*> records(16);
    std::vector<std::shared_ptr<const void>> holds;
    int32_t count = 16;
    EXPECT_EQ(reader->ReadRecordRefs(count, slots.data(), records.data(), holds), MARL_EOF);
    return count;
  };
  std::vector<uint8_t> record(reader->GetRecordSize());
  ASSERT_EQ(reader->GetNextRecord(record.data()), 0);
  ASSERT_EQ(reader->GetNextRecord(record.data()), 0);
  reader->SetToBeginForBlocks();
  EXPECT_TRUE(reader->Bof());
  EXPECT_EQ(block_count(), 5);

  reader->SetToBegin();
  InsertRecord(*writer, "N106", 6);
  reader->SetToBeginForBlocks();
  EXPECT_TRUE(reader->Bof());
  EXPECT_EQ(block_count(), 6);
}

}  // namespace
}  // namespace dorvik::marl
