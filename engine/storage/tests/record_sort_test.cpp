/*
 * Sorts small tables through the data file's record sort and reads the raw file back to check the
 * order, the numbering and the length. SortTable builds a two-field table, Add fills it, By turns
 * field numbers into a sort request, and Rows decodes the records on disk, so a test flushes after
 * sorting and before looking. Many tests run twice, once in memory and once with a small buffer
 * limit and emptied buffers, which forces a merge through temporary run files; both ways must give
 * the same records.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/files/data_file.h"
#include "engine/storage/tests/data_file_fixture.h"

namespace dorvik::marl {
namespace {

using namespace data_format;
using testing::FileBytes;
using testing::MakeFields;
using testing::SampleTable;

// Name String(10), Qty Integer: record size 9 + 12 + 5 = 26.
constexpr int kRecordSize = 26;

struct Row {
  int32_t number;
  int32_t id;
  std::string name;
  int32_t qty;
  bool operator==(const Row&) const = default;
};

// Lets a failed comparison print the rows readably; it has to stay in Row's namespace for the test
// library to find it.
std::ostream& operator<<(std::ostream& out, const Row& r) {
  return out << "{" << r.number << "," << r.id << "," << r.name << "," << r.qty << "}";
}

// A table in its own directory whose records are written and read by fixed byte offsets, so a
// change to the fields made here must be carried into Add, Rows and the Step, Finish and Filter
// callbacks below.
struct SortTable : SampleTable {
  explicit SortTable(uint16_t language_id = 0, bool encrypted = false) {
    TDataTableInfo info;
    info.LanguageId = language_id;
    info.Encrypted = encrypted;
    Create(MakeFields({{"Name", field_type::kString, 10}, {"Qty", field_type::kInteger}}), info);
  }
  // Each field is a flag byte followed by its value: Name has its flag at 9 and text from 10, Qty
  // its flag at 21 and value at 22 to 25. Name has 11 bytes of room and no terminator is copied,
  // so keep names to ten characters.
  void Add(const std::string& name, int32_t qty) {
    Insert([&](uint8_t* d) {
      d[9] = 1;
      std::memcpy(d + 10, name.data(), name.size());
      d[21] = 1;
      PutI32(d + 22, qty);
    });
  }
  // Every record as stored in the file.
  std::vector<Row> Rows() {
    std::vector<Row> rows;
    std::vector<uint8_t> bytes = FileBytes(Path());
    // Records start at byte 127 + 1536 = 1663 and follow each other every 26 bytes; an incomplete
    // tail is not read.
    for (size_t at = 127 + 2 * 768; at + kRecordSize <= bytes.size(); at += kRecordSize) {
      uint8_t* r = &bytes[at];
      // Only the copy in memory is turned back into plain bytes; the file stays scrambled.
      if (file.Encrypted()) file.ScrambleRecordBytes(r);
      rows.push_back(
          {GetI32(r + 1), GetI32(r + 5), reinterpret_cast<const char*>(r + 10), GetI32(r + 22)});
    }
    return rows;
  }
  // Pairs are a field number counted from 1 and whether it sorts descending; the first pair is the
  // leading key.
  TSortRequest By(std::vector<std::pair<int, bool>> fields) {
    TSortRequest request;
    for (auto [index, descending] : fields) {
      TFieldDesc desc = file.GetFieldDesc(index);
      desc.SetSortDescending(descending);
      request.Fields.push_back(desc);
    }
    return request;
  }
  // Run files exist only while a sort is running, so a test that wants to see them has to call
  // this from a request callback.
  int TmpFiles() const {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      if (entry.path().extension() == ".TMP") ++count;
    }
    return count;
  }
  // Writes everything and empties the buffer, so that the sort has to merge.
  void Unbuffer() {
    // The records must reach the file before the buffers are dropped, as the sort then reads them
    // from there.
    Flush();
    file.ClearBuffers();
  }
};

std::vector<std::string> Names(const std::vector<Row>& rows) {
  std::vector<std::string> names;
  for (const Row& r : rows) names.push_back(r.name);
  return names;
}

// Quantities follow insertion order, so they show where a record came from after the sort has
// renumbered it: the pears added first, third and sixth come out as 4, 5 and 6 with quantities 1,
// 3 and 6 still in that order.
TEST(RecordSortTest, EqualKeysKeepRecordIdOrderAndEveryRecordStays) {
  for (bool merge : {false, true}) {
    SortTable table;
    TBufferLimits limits;
    limits.MaxDataBufferCount = 2;
    if (merge) table.link.session.SetBufferLimits(limits);
    const std::pair<const char*, int> input[] = {{"pear", 1}, {"apple", 2}, {"pear", 3},
                                                 {"fig", 4},  {"apple", 5}, {"pear", 6}};
    for (auto [name, qty] : input) table.Add(name, qty);
    table.Flush();
    if (merge) table.file.ClearBuffers();
    const size_t length = FileBytes(table.Path()).size();

    table.file.SortRecords(table.By({{1, false}}));
    table.Flush();
    const std::vector<Row> expected = {{1, 1, "apple", 2}, {2, 2, "apple", 5}, {3, 3, "fig", 4},
                                       {4, 4, "pear", 1},  {5, 5, "pear", 3},  {6, 6, "pear", 6}};
    EXPECT_EQ(table.Rows(), expected) << (merge ? "merge" : "in memory");
    EXPECT_EQ(FileBytes(table.Path()).size(), length);
    EXPECT_EQ(table.file.PhysicalRecordCount(), 6);
    EXPECT_EQ(table.link.index_record_count, -1);  // a plain order keeps the count
    EXPECT_EQ(table.file.BufferedCount(), 0u);
  }
}

// Sorted, the input is a a b b c c c. The limit counts output rows, not rows read: distinct with
// limit 2 gives a and b, where cutting to two rows first would leave a alone. A limit of -1 cuts
// nothing, while 0 empties the table.
TEST(RecordSortTest, DistinctAndLimitCutTheFileAfterTheOutput) {
  struct Case {
    const char* what;
    bool distinct;
    int32_t limit;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"distinct", true, -1, {"a", "b", "c"}},
      {"limit", false, 4, {"a", "a", "b", "b"}},
      {"distinct with limit", true, 2, {"a", "b"}},
      {"limit 0", false, 0, {}},
  };
  for (bool merge : {false, true}) {
    for (const Case& c : cases) {
      SortTable table;
      TBufferLimits limits;
      limits.MaxDataBufferCount = 3;
      if (merge) table.link.session.SetBufferLimits(limits);
      for (const char* name : {"c", "b", "a", "c", "a", "b", "c"}) table.Add(name, 0);
      if (merge) table.Unbuffer();
      TSortRequest request = table.By({{1, false}});
      request.Distinct = c.distinct;
      request.Limit = c.limit;
      table.file.SortRecords(request);
      table.Flush();
      const std::vector<Row> rows = table.Rows();
      EXPECT_EQ(Names(rows), c.names) << c.what;
      // Numbers and ids are given afresh from 1 without gaps, whichever records were dropped.
      for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].number, static_cast<int32_t>(i + 1)) << c.what;
        EXPECT_EQ(rows[i].id, static_cast<int32_t>(i + 1)) << c.what;
      }
      EXPECT_EQ(table.file.PhysicalRecordCount(), static_cast<int32_t>(c.names.size())) << c.what;
      // Unlike a plain order, a sort that may drop records passes the new count on to the index
      // side.
      EXPECT_EQ(table.link.index_record_count, static_cast<int32_t>(c.names.size())) << c.what;
      EXPECT_EQ(FileBytes(table.Path()).size(), 127 + 2 * 768 + c.names.size() * kRecordSize)
          << c.what;
    }
  }
}

// Quantities go in from 40 down to 1, so the ten wanted rows are the last ones added; a sort that
// stopped reading once it had ten would fail here.
TEST(RecordSortTest, TenOfManyWithALimitOfTen) {
  SortTable table;
  for (int i = 40; i > 0; --i) table.Add("n", i);
  TSortRequest request = table.By({{2, false}});
  request.Limit = 10;
  table.file.SortRecords(request);
  table.Flush();
  const std::vector<Row> rows = table.Rows();
  ASSERT_EQ(rows.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(rows[static_cast<size_t>(i)].qty, i + 1);
}

// Eighteen records in runs of four make runs of 4, 4, 4, 4 and 2, hence five files at the peak.
// Each name recurs every fifth record, so every group is spread over several runs and its sum is
// right only if the merge brings them together.
TEST(RecordSortTest, MergeUsesRunFilesAndRemovesThem) {
  SortTable table;
  TBufferLimits limits;
  limits.MaxDataBufferCount = 4;  // runs of four records
  table.link.session.SetBufferLimits(limits);
  for (int i = 0; i < 18; ++i) table.Add(std::string(1, static_cast<char>('a' + i % 5)), i);
  table.Unbuffer();
  int most_run_files = 0;
  TSortRequest request = table.By({{1, false}});
  request.Group = true;
  // Here a is the incoming row and b the group's row. Nothing is added on the first call, yet the
  // expected sums include the first row, so b already carries it; adding there would count it
  // twice.
  request.Step = [&](bool first, uint8_t* a, uint8_t* b) {
    most_run_files = std::max(most_run_files, table.TmpFiles());
    if (!first) PutI32(b + 22, GetI32(b + 22) + GetI32(a + 22));  // the group's sum
  };
  table.file.SortRecords(request);
  table.Flush();
  EXPECT_EQ(most_run_files, 5);
  EXPECT_EQ(table.TmpFiles(), 0);
  const std::vector<Row> expected = {{1, 1, "a", 0 + 5 + 10 + 15},
                                     {2, 2, "b", 1 + 6 + 11 + 16},
                                     {3, 3, "c", 2 + 7 + 12 + 17},
                                     {4, 4, "d", 3 + 8 + 13},
                                     {5, 5, "e", 4 + 9 + 14}};
  EXPECT_EQ(table.Rows(), expected);
}

// The callback throws only when it sees a run file, so the expected exception also proves that
// files existed at the moment of failure and that the count of zero afterwards comes from their
// removal.
TEST(RecordSortTest, RunFilesGoAlsoWhenTheSortFails) {
  SortTable table;
  TBufferLimits limits;
  limits.MaxDataBufferCount = 3;
  table.link.session.SetBufferLimits(limits);
  for (int i = 0; i < 10; ++i) table.Add("x" + std::to_string(i % 3), i);
  table.Unbuffer();
  TSortRequest request = table.By({{1, false}});
  request.Group = true;
  request.Step = [&](bool, uint8_t*, uint8_t*) {
    if (table.TmpFiles() > 0) throw std::runtime_error("step failed");
  };
  EXPECT_THROW(table.file.SortRecords(request), std::runtime_error);
  EXPECT_EQ(table.TmpFiles(), 0);
}

// One input, made once from a fixed seed, feeds both passes. Quantities run from -25 to 24, so the
// descending key must also order negative numbers, and the 300 rows share few enough values for
// the name to decide many ties.
TEST(RecordSortTest, MergeAndInMemoryGiveTheSameFile) {
  std::mt19937 rng(7);
  std::vector<std::pair<std::string, int32_t>> input;
  for (int i = 0; i < 300; ++i) {
    input.push_back({std::string(1 + rng() % 3, static_cast<char>('a' + rng() % 4)),
                     static_cast<int32_t>(rng() % 50) - 25});
  }
  std::vector<std::vector<uint8_t>> results;
  for (bool merge : {false, true}) {
    SortTable table;
    TBufferLimits limits;
    limits.MaxDataBufferCount = 7;
    if (merge) table.link.session.SetBufferLimits(limits);
    for (const auto& [name, qty] : input) table.Add(name, qty);
    if (merge) table.Unbuffer();
    table.file.SortRecords(table.By({{2, true}, {1, false}}));
    table.Flush();
    results.push_back(FileBytes(table.Path()));
    const std::vector<Row> rows = table.Rows();
    ASSERT_EQ(rows.size(), input.size());
    for (size_t i = 1; i < rows.size(); ++i) {
      ASSERT_GE(rows[i - 1].qty, rows[i].qty);
      if (rows[i - 1].qty == rows[i].qty) {
        ASSERT_LE(rows[i - 1].name, rows[i].name);
      }
    }
  }
  // Only the header's change counter and write time may differ.
  EXPECT_EQ(std::vector<uint8_t>(results[0].begin() + 127, results[0].end()),
            std::vector<uint8_t>(results[1].begin() + 127, results[1].end()));
}

// Rows unscrambles what it reads, so correct names alone would not show that the file is still
// encrypted; the search of the raw bytes for a plain name does.
TEST(RecordSortTest, EncryptedTableSortsThroughItsRunFiles) {
  for (bool merge : {false, true}) {
    SortTable table(0, true);
    TBufferLimits limits;
    limits.MaxDataBufferCount = 2;
    if (merge) table.link.session.SetBufferLimits(limits);
    for (int qty : {5, 3, 9, 1, 7}) table.Add("q" + std::to_string(qty), qty);
    if (merge) table.Unbuffer();
    table.file.SortRecords(table.By({{2, false}}));
    table.Flush();
    EXPECT_EQ(Names(table.Rows()), (std::vector<std::string>{"q1", "q3", "q5", "q7", "q9"}))
        << (merge ? "merge" : "in memory");
    const std::vector<uint8_t> bytes = FileBytes(table.Path());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("q1"), std::string::npos);
  }
}

// The same four names give two orders: with language 0 the bytes decide, so both lower-case names
// rank above the capitals and come first when descending; with the other language the letters
// decide and case does not split the list.
TEST(RecordSortTest, DescendingStringsWithAndWithoutLanguage) {
  for (uint16_t language : {uint16_t{0}, uint16_t{0x0409}}) {
    SortTable table(language);
    for (const char* name : {"Delta", "alpha", "Charlie", "bravo"}) table.Add(name, 0);
    table.file.SortRecords(table.By({{1, true}}));
    table.Flush();
    if (language == 0) {
      // Byte order: lower case after upper case.
      EXPECT_EQ(Names(table.Rows()),
                (std::vector<std::string>{"bravo", "alpha", "Delta", "Charlie"}));
    } else {
      EXPECT_EQ(Names(table.Rows()),
                (std::vector<std::string>{"Delta", "Charlie", "bravo", "alpha"}));
    }
  }
}

// Of names that are equal once folded, the one with the lowest record id survives in its own
// spelling: b was added before B, and A before a, so the result is A and b.
TEST(RecordSortTest, CaseInsensitiveSortFoldsCase) {
  SortTable table;
  for (const char* name : {"b", "A", "a", "B"}) table.Add(name, 0);
  TSortRequest request = table.By({{1, false}});
  request.CaseInsensitive = true;
  request.Distinct = true;
  table.file.SortRecords(request);
  table.Flush();
  EXPECT_EQ(Names(table.Rows()), (std::vector<std::string>{"A", "b"}));
}

// The sums are x 3, y 30 and z 5. Finish runs on every group and makes them 300, 3000 and 500; the
// filter then sees the finished values, so y passes and z just misses. Filtering before finishing
// would leave nothing, as no raw sum exceeds 500.
TEST(RecordSortTest, GroupsAreFinishedAndFiltered) {
  SortTable table;
  const std::pair<const char*, int> input[] = {{"x", 1}, {"y", 10}, {"x", 2}, {"z", 5}, {"y", 20}};
  for (auto [name, qty] : input) table.Add(name, qty);
  TSortRequest request = table.By({{1, false}});
  request.Group = true;
  request.Step = [](bool first, uint8_t* a, uint8_t* b) {
    if (!first) PutI32(b + 22, GetI32(b + 22) + GetI32(a + 22));
  };
  std::vector<std::string> finished;
  request.FinishOn = true;
  request.Finish = [&](uint8_t* row) {
    finished.push_back(reinterpret_cast<const char*>(row + 10));
    PutI32(row + 22, GetI32(row + 22) * 100);
  };
  request.FilterOn = true;  // HAVING sum > 500
  request.Filter = [](uint8_t* row) { return GetI32(row + 22) > 500; };
  table.file.SortRecords(request);
  table.Flush();
  EXPECT_EQ(finished, (std::vector<std::string>{"x", "y", "z"}));
  // The surviving group is numbered 1 although it was the second one finished, so numbering
  // follows the filter.
  const std::vector<Row> expected = {{1, 1, "y", 3000}};
  EXPECT_EQ(table.Rows(), expected);
}

}  // namespace
}  // namespace dorvik::marl
