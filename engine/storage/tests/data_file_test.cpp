#include "engine/storage/files/data_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/storage/files/file_handler.h"
#include "engine/storage/files/file_list.h"
#include "engine/storage/files/lock_retry.h"
#include "engine/storage/files/os_file.h"
#include "engine/storage/files/redo_journal.h"
#include "engine/storage/tests/data_file_fixture.h"
#include "engine/storage/tests/lock_probe.h"
#include "engine/storage/tests/test_dir.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_time.h"

namespace dorvik::marl {
namespace {

using namespace data_format;
using testing::ByteLockedElsewhere;
using testing::CodeOf;
using testing::FieldDef;
using testing::FileBytes;
using testing::MakeFields;
using testing::SampleTable;
using testing::WriteFileBytes;

// Name String(20), Qty Integer, Id auto-increment: record size 9 + 22 + 5 = 36.
std::vector<TFieldDesc> ItemFields() {
  return MakeFields({{"Name", field_type::kString, 20},
                     {"Qty", field_type::kInteger},
                     {"Id", field_type::kInteger, 0, field_type::kSubAutoInc}});
}

void FillItem(uint8_t* data, const std::string& name, int32_t qty) {
  data[9] = 1;
  std::memcpy(data + 10, name.data(), name.size());
  data[31] = 1;
  PutI32(data + 32, qty);
}

int32_t ReadQty(TDataFile& file, int32_t record_no) {
  TRecord* record = nullptr;
  EXPECT_TRUE(file.GetRecord(nullptr, record_no, 1, false, true, record));
  int32_t qty = GetI32(record->Data() + 32);
  file.ReleaseRecord(record);
  return qty;
}

TEST(DataFileTest, FileBytesAfterOneInsertFollowTheLayout) {
  ScopedClockOverride clock(EncodeDateTime(2026, 12, 13, 10, 30, 0, 0));
  SampleTable table;
  TDataTableInfo info;
  info.Description = "Stock items";
  info.UserMajorVersion = 2;
  info.UserMinorVersion = -7;
  table.Create(ItemFields(), info);
  EXPECT_EQ(table.file.RecordSize(), 36);
  EXPECT_EQ(FileBytes(table.Path()).size(), 127u + 3 * 768);

  EXPECT_EQ(table.Insert([](uint8_t* d) { FillItem(d, "Widget", 42); }), 1);
  table.Flush();

  const std::vector<uint8_t> bytes = FileBytes(table.Path());
  ASSERT_EQ(bytes.size(), 127u + 3 * 768 + 36);
  const uint8_t* h = bytes.data();
  struct IntCase {
    int offset;
    int size;
    int64_t expected;
  };
  const IntCase header[] = {
      {0, 4, 4},         // change counter: written at creation, two changes, written again
      {4, 4, 0},         // BLOB block size
      {8, 1, 5},         // format version
      {9, 4, 0},         // free-slot head
      {13, 4, 2},        // next record number
      {17, 4, 1},        // last record id
      {21, 2, 36},       // record size
      {23, 2, 3},        // field count
      {25, 2, 0},        // BLOB fields
      {86, 1, 0},        // not encrypted
      {87, 1, 0},        // no password
      {103, 2, 0},       // language id
      {105, 2, 0},       // sort id
      {107, 2, 2},       // user major version
      {109, 2, 0xFFF9},  // user minor version -7
      {111, 1, 1},       // header-changed flag as written
      {112, 4, 0},       // last BLOB revision
      {116, 8, 32400},   // engine version
  };
  for (const IntCase& c : header) {
    int64_t value = 0;
    for (int i = c.size - 1; i >= 0; --i) value = value << 8 | h[c.offset + i];
    EXPECT_EQ(value, c.expected) << "header offset " << c.offset;
  }
  EXPECT_NE(h[124] | h[125] << 8 | h[126] << 16, 0) << "the table's identity";
  EXPECT_DOUBLE_EQ(GetF64(h + 27), EncodeDateTime(2026, 12, 13, 10, 30, 0, 0) - 693594.0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 36), h[35]), "Stock items");

  struct FieldCase {
    int number;
    std::string name;
    int type, sub_type, length, physical, offset;
  };
  const FieldCase fields[] = {
      {1, "Name", 1, 0, 20, 21, 9},
      {2, "Qty", 6, 0, 0, 4, 31},
      {3, "Id", 6, 29, 0, 4, 5},
  };
  for (int i = 0; i < 3; ++i) {
    const uint8_t* d = h + 127 + 768 * i;
    const FieldCase& c = fields[i];
    EXPECT_EQ(GetU16(d), c.number);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 3), d[2]), c.name);
    EXPECT_EQ(d[84], c.type);
    EXPECT_EQ(d[85], c.sub_type);
    EXPECT_EQ(d[86], c.length);
    EXPECT_EQ(d[88], c.physical);
    EXPECT_EQ(GetU16(d + 90), c.offset);
  }

  const uint8_t* r = h + 127 + 3 * 768;
  std::vector<uint8_t> expected(36, 0);
  expected[0] = 0;          // live
  PutI32(&expected[1], 1);  // its own number
  PutI32(&expected[5], 1);  // record id = the auto-increment value
  FillItem(expected.data(), "Widget", 42);
  EXPECT_EQ(std::vector<uint8_t>(r, r + 36), expected);
}

TEST(DataFileTest, ReopenReadsHeaderAndDescriptorsBack) {
  SampleTable table;
  TDataTableInfo info;
  info.Description = "Stock items";
  table.Create(ItemFields(), info);
  table.Insert([](uint8_t* d) { FillItem(d, "Bolt", 7); });
  table.Flush();
  table.file.Close();

  testing::TestTable link;
  TDataFile reopened(&link);
  reopened.FileName = table.Path();
  reopened.Open();
  EXPECT_EQ(reopened.FieldCount(), 3);
  EXPECT_EQ(reopened.PhysicalRecordCount(), 1);
  EXPECT_EQ(reopened.GetDescription(), "Stock items");
  EXPECT_EQ(reopened.GetPassword(), "");
  EXPECT_EQ(reopened.ReadAheadCount(), 131072 / 36);
  EXPECT_EQ(reopened.FieldIndexByName("qTY"), 2);
  TFieldDesc desc;
  EXPECT_EQ(reopened.GetFieldDescByName("NAME", desc), 1);
  EXPECT_EQ(desc.Length(), 20);
  EXPECT_EQ(reopened.GetFieldDescByNumber(3, desc), 3);
  EXPECT_TRUE(desc.IsAutoInc());
  // Found in place, the file's own descriptor; an unknown number finds none.
  EXPECT_EQ(reopened.FindFieldDescByNumber(3), &reopened.FieldDescs()[2]);
  EXPECT_EQ(reopened.FindFieldDescByNumber(1), &reopened.FieldDescs()[0]);
  EXPECT_EQ(reopened.FindFieldDescByNumber(4), nullptr);
  EXPECT_EQ(reopened.FindFieldDescByNumber(0), nullptr);
  EXPECT_EQ(reopened.GetFieldDescByName("Missing", desc), 0);
  EXPECT_EQ(ReadQty(reopened, 1), 7);
}

TEST(DataFileTest, FreeSlotsAreReusedMostRecentFirstThenTheTableAppends) {
  SampleTable table;
  table.Create(ItemFields());
  for (int i = 1; i <= 8; ++i) table.Insert([&](uint8_t* d) { FillItem(d, "x", i); });

  for (int32_t number : {3, 7}) {
    TRecord* record = nullptr;
    ASSERT_TRUE(table.file.GetRecord(nullptr, number, 1, false, false, record));
    table.file.FreeRecord(record);
    table.file.ReleaseRecord(record);
  }
  EXPECT_EQ(table.file.FreeSlotHead(), 7);
  TRecord* seven = nullptr;
  ASSERT_TRUE(table.file.GetRecord(nullptr, 7, 1, false, false, seven));
  EXPECT_EQ(seven->Status(), kRecordDeleted);
  EXPECT_EQ(seven->NextFree(), 3);
  table.file.ReleaseRecord(seven);

  std::vector<int32_t> slots;
  for (int i = 0; i < 3; ++i)
    slots.push_back(table.Insert([](uint8_t* d) { FillItem(d, "y", 0); }));
  EXPECT_EQ(slots, (std::vector<int32_t>{7, 3, 9}));
  EXPECT_EQ(table.file.FreeSlotHead(), 0);

  // The chain survives a write and a fresh read of the file.
  TRecord* two = nullptr;
  ASSERT_TRUE(table.file.GetRecord(nullptr, 2, 1, false, false, two));
  table.file.FreeRecord(two);
  table.file.ReleaseRecord(two);
  table.Flush();
  table.file.ClearBuffers();
  table.file.ReadHeader();
  EXPECT_EQ(table.file.FreeSlotHead(), 2);
  EXPECT_EQ(table.Insert([](uint8_t* d) { FillItem(d, "z", 0); }), 2);
}

TEST(DataFileTest, TableWithoutPrimaryKeyAlwaysAppends) {
  SampleTable table;
  table.link.no_primary_key = true;
  table.Create(ItemFields());
  for (int i = 1; i <= 4; ++i) table.Insert([&](uint8_t* d) { FillItem(d, "x", i); });
  TRecord* record = nullptr;
  ASSERT_TRUE(table.file.GetRecord(nullptr, 2, 1, false, false, record));
  table.file.FreeRecord(record);
  table.file.ReleaseRecord(record);
  EXPECT_EQ(table.Insert([](uint8_t* d) { FillItem(d, "y", 0); }), 5);
  EXPECT_EQ(table.Insert([](uint8_t* d) { FillItem(d, "y", 0); }), 6);
}

TEST(DataFileTest, RecordIdsCountUpRestartAfterEmptyingAndNeverWrap) {
  SampleTable table;
  table.Create(ItemFields());
  EXPECT_EQ(table.file.NextUniqueId(), 1);
  EXPECT_EQ(table.file.NextUniqueId(), 2);
  EXPECT_EQ(table.file.NextUniqueId(), 3);
  table.Insert([](uint8_t* d) { FillItem(d, "x", 1); });
  table.Flush();
  table.file.ClearBuffers();
  table.file.Truncate();
  EXPECT_EQ(FileBytes(table.Path()).size(), 127u + 3 * 768);
  EXPECT_EQ(table.file.NextRecordNo(), 1);
  EXPECT_EQ(table.file.FreeSlotHead(), 0);
  EXPECT_EQ(table.file.ChangeCounter(), 0);
  EXPECT_EQ(table.file.NextUniqueId(), 1);

  // A wrapped id would repeat the ids that end the keys of non-unique indexes.
  table.file.SetLastUniqueId(INT32_MAX - 1);
  EXPECT_EQ(table.file.NextUniqueId(), INT32_MAX);
  EXPECT_EQ(CodeOf([&] { table.file.NextUniqueId(); }), MARL_FLDLIMIT);
  EXPECT_EQ(table.file.LastUniqueId(), INT32_MAX);
  EXPECT_EQ(CodeOf([&] { table.Insert([](uint8_t*) {}); }), MARL_FLDLIMIT);
}

TEST(DataFileTest, LockBytesLieAtTheTopOfTheFourGigabyteRange) {
  SampleTable table;
  table.Create(ItemFields());
  table.Reopen();
  TFileHandler other;
  other.FileName = table.Path();
  other.Open();

  struct Case {
    int32_t record_no;
    int64_t byte;
  };
  const Case cases[] = {{1, 4294967293LL}, {200000000, 4094967294LL}};
  for (const Case& c : cases) {
    ASSERT_TRUE(table.file.LockRecord(c.record_no));
    EXPECT_FALSE(other.LockRange(true, c.byte, 1)) << c.record_no;
    EXPECT_TRUE(table.file.UnlockRecord(c.record_no));
    EXPECT_TRUE(other.LockRange(true, c.byte, 1));
    EXPECT_TRUE(other.LockRange(false, c.byte, 1));
  }
  ASSERT_TRUE(table.file.LockHeader());
  EXPECT_FALSE(other.LockRange(true, 4294967295LL, 1));
  EXPECT_TRUE(table.file.UnlockHeader());
  EXPECT_FALSE(table.file.UnlockHeader());
  other.Close();
}

TEST(DataFileTest, HeaderLockGivesUpAfterItsTries) {
  SampleTable table;
  table.Create(ItemFields());
  table.Reopen();
  TFileHandler other;
  other.FileName = table.Path();
  other.Open();
  ASSERT_TRUE(other.LockRange(true, kHeaderLockOffset, 1));
  int pauses = 0;
  {
    ScopedLockRetry retry({5, std::chrono::milliseconds(3)}, [&](std::chrono::milliseconds wait) {
      EXPECT_EQ(wait.count(), 3);
      ++pauses;
    });
    EXPECT_FALSE(table.file.LockHeader());
  }
  EXPECT_EQ(pauses, 4);
  other.LockRange(false, kHeaderLockOffset, 1);
  EXPECT_TRUE(table.file.LockHeader());
  other.Close();
}

TEST(DataFileTest, EncryptedTableRoundTripsItsBytes) {
  SampleTable table;
  TDataTableInfo info;
  info.Encrypted = true;
  info.Password = "s3cret-and-far-too-long";
  info.Description = "Private";
  table.Create(ItemFields(), info);
  table.Insert([](uint8_t* d) { FillItem(d, "Hidden", 99); });
  table.Flush();
  EXPECT_EQ(table.file.GetPassword(), "s3cret-and-far-");
  const std::vector<uint8_t> first = FileBytes(table.Path());
  // Neither the name in the descriptors nor the record value is stored plain.
  const std::string text(first.begin(), first.end());
  EXPECT_EQ(text.find("Hidden"), std::string::npos);
  EXPECT_EQ(text.find("Name"), std::string::npos);
  EXPECT_EQ(text.find("Private"), std::string::npos);
  EXPECT_EQ(first[87], 15);  // the password's length byte stays plain

  // Read back and written again unchanged, the file keeps the same bytes.
  table.file.Close();
  testing::TestTable link;
  TDataFile again(&link);
  again.FileName = table.Path();
  again.Open();
  EXPECT_EQ(again.GetDescription(), "Private");
  EXPECT_EQ(again.GetPassword(), "s3cret-and-far-");
  EXPECT_EQ(again.GetFieldDesc(1).Name(), "Name");
  TRecord* record = nullptr;
  ASSERT_TRUE(again.GetRecord(nullptr, 1, 1, false, false, record));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record->Data() + 10)), "Hidden");
  record->SetStatus(kRecordLive);
  again.ReleaseRecord(record);
  again.WriteRecords();
  again.SetFieldDescInfo(1, again.GetFieldDesc(1));
  EXPECT_TRUE(again.WriteFieldDefs());
  std::vector<uint8_t> second = FileBytes(table.Path());
  EXPECT_EQ(std::vector<uint8_t>(second.begin() + 127, second.end()),
            std::vector<uint8_t>(first.begin() + 127, first.end()));
}

TEST(DataFileTest, DescriptorBlockOfWholeScrambleCyclesIsStoredPlain) {
  std::vector<FieldDef> defs;
  std::vector<std::string> names;
  for (int i = 0; i < 256; ++i) names.push_back("Flag" + std::to_string(i));
  for (const std::string& name : names) defs.push_back({name.c_str(), field_type::kBoolean});
  SampleTable table;
  TDataTableInfo info;
  info.Encrypted = true;
  table.Create(MakeFields(defs), info);
  const std::vector<uint8_t> bytes = FileBytes(table.Path());
  ASSERT_EQ(bytes.size(), 127u + 196608);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[127 + 3]), 5), "Flag0");
}

// Counts the positioned reads that reach the system, and the bytes each asked for.
class CountingReads : public OsFileCalls {
 public:
  ssize_t PRead(int fd, void* buffer, size_t count, off_t offset) override {
    ++reads;
    sizes.push_back(count);
    return OsFileCalls::PRead(fd, buffer, count, offset);
  }
  int reads = 0;
  std::vector<size_t> sizes;
};

// How many reads reach the system while `run` runs.
int ReadsDuring(const std::function<void()>& run) {
  CountingReads reads;
  ScopedOsFileCalls install(&reads);
  run();
  return reads.reads;
}

// A cursor that reports a change by another process at its first read lock.
class ChangingCursor : public TRecordReadContext {
 public:
  bool ReadLock() override {
    ++read_locks;
    return read_locks == 1;
  }
  int32_t IndexReadAheadRun(int32_t read_ahead_count) override {
    asked_read_ahead = read_ahead_count;
    return 2;
  }
  int read_locks = 0;
  int32_t asked_read_ahead = 0;
};

TEST(DataFileTest, ReadsFromTheFileTakeTheCursorsReadLockFirst) {
  SampleTable table;
  table.Create(ItemFields());
  for (int i = 1; i <= 6; ++i) table.Insert([&](uint8_t* d) { FillItem(d, "x", i); });
  table.Flush();
  table.file.ClearBuffers();
  ChangingCursor cursor;
  TRecord* record = nullptr;
  EXPECT_FALSE(table.file.GetRecord(&cursor, 3, 1, true, true, record));
  EXPECT_EQ(record, nullptr);
  {
    CountingReads reads;
    ScopedOsFileCalls install(&reads);
    ASSERT_TRUE(table.file.GetRecord(&cursor, 3, 1, true, true, record));
    // One read of the run the cursor asked for: records 3 and 4.
    EXPECT_EQ(reads.sizes, std::vector<size_t>{2 * 36});
  }
  EXPECT_EQ(GetI32(record->Data() + 32), 3);
  table.file.ReleaseRecord(record);
  EXPECT_EQ(cursor.asked_read_ahead, 131072 / 36);
  // A buffered record needs no lock; with strict change detection the cursor holds it already.
  ASSERT_TRUE(table.file.GetRecord(&cursor, 4, 1, true, true, record));
  table.file.ReleaseRecord(record);
  table.link.session.SetStrictChangeDetection(true);
  ASSERT_TRUE(table.file.GetRecord(&cursor, 6, 2, false, true, record));
  table.file.ReleaseRecord(record);
  EXPECT_EQ(cursor.read_locks, 2);
  // Backward read-ahead in natural order brought in the records before 6: all are buffered now
  // (a table within its buffer keeps no second copy that could serve them instead).
  EXPECT_EQ(ReadsDuring([&] {
              for (int32_t n = 1; n <= 6; ++n) EXPECT_EQ(ReadQty(table.file, n), n);
            }),
            0);
}

TEST(DataFileTest, CreationLimits) {
  struct Case {
    const char* what;
    std::vector<TFieldDesc> fields;
    uint16_t expected;
  };
  std::vector<TFieldDesc> blobs;
  for (int i = 0; i < 129; ++i) {
    std::string name = "B" + std::to_string(i);
    blobs.push_back(MakeFields({{name.c_str(), field_type::kBlob}})[0]);
  }
  std::vector<TFieldDesc> blobs_ok(blobs.begin(), blobs.begin() + 128);
  // 9 + 261 x (250 + 1) ... built from String(250) fields (251 bytes + 1 each) plus a filler.
  auto wide = [](int total) {
    std::vector<TFieldDesc> fields;
    int left = total - 9;
    int i = 0;
    while (left > 0) {
      int take = std::min(left, 252);
      std::string name = "S" + std::to_string(i++);
      fields.push_back(
          MakeFields({{name.c_str(), field_type::kBytes, static_cast<uint8_t>(take - 1)}})[0]);
      left -= take;
    }
    return fields;
  };
  const Case cases[] = {
      {"129 BLOB fields", blobs, MARL_BLOBLIMIT},
      {"128 BLOB fields", blobs_ok, 0},
      {"record of 65535 bytes", wide(65535), 0},
      {"record of 65536 bytes", wide(65536), MARL_RECTOOBIG},
  };
  for (const Case& c : cases) {
    SampleTable table;
    EXPECT_EQ(CodeOf([&] { table.Create(c.fields); }), c.expected) << c.what;
  }
}

TEST(DataFileTest, RecordReadsRefuseBadNumbersAndShortFiles) {
  SampleTable table;
  table.Create(ItemFields());
  for (int i = 1; i <= 3; ++i) table.Insert([&](uint8_t* d) { FillItem(d, "x", i); });
  table.Flush();
  table.file.Close();

  // The header claims five records; the file holds three.
  std::vector<uint8_t> bytes = FileBytes(table.Path());
  PutI32(&bytes[kHdrNextRecordNo], 6);
  WriteFileBytes(table.Path(), bytes);
  testing::TestTable link;
  TDataFile file(&link);
  file.FileName = table.Path();
  file.Open();
  TRecord* record = nullptr;
  EXPECT_EQ(CodeOf([&] { file.GetRecord(nullptr, 0, 1, false, false, record); }), MARL_FILECORRUPT);
  EXPECT_EQ(CodeOf([&] { file.GetRecord(nullptr, 5, 1, false, false, record); }), MARL_READERR);
  // A table that wrote data under its transaction lock may read past the end (records it has not
  // flushed yet); a record that is then still missing is corrupt.
  link.written = true;
  link.locked = true;
  EXPECT_EQ(CodeOf([&] { file.GetRecord(nullptr, 5, 1, false, false, record); }), MARL_FILECORRUPT);
  EXPECT_EQ(ReadQty(file, 3), 3);
  file.Close();

  PutI32(&bytes[kHdrNextRecordNo], 200000001);
  WriteFileBytes(table.Path(), bytes);
  file.Open();
  EXPECT_EQ(CodeOf([&] { file.GetRecord(nullptr, 200000001, 1, false, false, record); }),
            MARL_TABLEFULL);
  file.Close();

  PutU16(&bytes[kHdrFieldCount], 1025);
  WriteFileBytes(table.Path(), bytes);
  EXPECT_EQ(CodeOf([&] { file.Open(); }), MARL_HEADERCORRUPT);
  EXPECT_FALSE(file.Opened());
}

// A record buffer of four 36-byte item records.
void BufferFourItems(SampleTable& table) {
  TBufferLimits limits;
  limits.MaxDataBufferSize = 36 * 4;
  table.link.session.SetBufferLimits(limits);
}

TEST(DataFileTest, RecordBufferStaysWithinItsLimitsAndReadsAhead) {
  SampleTable table;
  BufferFourItems(table);
  table.Create(ItemFields());
  EXPECT_EQ(table.file.BufferCapacity(), 4u);
  // Under the transaction lock nothing is written early: the buffer grows instead.
  table.link.locked = true;
  for (int i = 1; i <= 6; ++i) table.Insert([&](uint8_t* d) { FillItem(d, "x", i * 10); });
  EXPECT_EQ(table.file.BufferedCount(), 6u);
  EXPECT_EQ(table.file.BufferCapacity(), 4u + 64);
  // Otherwise a full buffer writes its modified records and reuses them.
  table.link.locked = false;
  for (int i = 7; i <= 10; ++i) table.Insert([&](uint8_t* d) { FillItem(d, "x", i * 10); });
  table.Flush();
  table.file.TrimBuffers();
  EXPECT_EQ(table.file.BufferedCount(), 4u);
  EXPECT_EQ(table.file.BufferCapacity(), 4u);

  table.file.ClearBuffers();
  EXPECT_EQ(ReadQty(table.file, 2), 20);
  // The read brought in the following records too, up to the buffer's capacity: they are read
  // without the file.
  const auto single_qty = [&](int32_t n) {
    TRecord* record = nullptr;
    EXPECT_TRUE(table.file.GetRecord(nullptr, n, 1, false, false, record));
    const int32_t qty = GetI32(record->Data() + 32);
    table.file.ReleaseRecord(record);
    return qty;
  };
  EXPECT_EQ(ReadsDuring([&] {
              for (int32_t n = 3; n <= 5; ++n) EXPECT_EQ(single_qty(n), n * 10);
            }),
            0);
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(ReadQty(table.file, i), i * 10);
  EXPECT_LE(table.file.BufferedCount(), 4u);
}

TEST(DataFileTest, ModifiedRecordsGoOutInRunsAndPinnedOnesWait) {
  SampleTable table;
  table.Create(ItemFields());
  for (int i = 1; i <= 5; ++i) table.Insert([&](uint8_t* d) { FillItem(d, "x", i); });
  table.Flush();
  TRecord* pinned = nullptr;
  ASSERT_TRUE(table.file.GetRecord(nullptr, 2, 1, false, false, pinned));
  PutI32(pinned->Data() + 32, 222);
  pinned->Modified = true;
  TRecord* four = nullptr;
  ASSERT_TRUE(table.file.GetRecord(nullptr, 4, 1, false, false, four));
  PutI32(four->Data() + 32, 444);
  four->Modified = true;
  table.file.ReleaseRecord(four);
  EXPECT_TRUE(table.file.WriteRecords());
  EXPECT_FALSE(table.file.WriteRecords());  // record 2 is still pinned
  const std::vector<uint8_t> bytes = FileBytes(table.Path());
  const size_t data = 127 + 3 * 768;
  EXPECT_EQ(GetI32(&bytes[data + 36 * 1 + 32]), 2);
  EXPECT_EQ(GetI32(&bytes[data + 36 * 3 + 32]), 444);
  table.file.ReleaseRecord(pinned);
  EXPECT_TRUE(table.file.WriteRecords());
  EXPECT_EQ(GetI32(&FileBytes(table.Path())[data + 36 * 1 + 32]), 222);
}

// Counts the positioned writes that reach the system.
class CountingWrites : public OsFileCalls {
 public:
  ssize_t PWrite(int fd, const void* buffer, size_t count, off_t offset) override {
    ++writes;
    return OsFileCalls::PWrite(fd, buffer, count, offset);
  }
  int writes = 0;
};

void ChangeQty(TDataFile& file, int32_t record_no, int32_t qty, bool keep_pinned = false) {
  TRecord* record = nullptr;
  ASSERT_TRUE(file.GetRecord(nullptr, record_no, 1, false, false, record));
  PutI32(record->Data() + 32, qty);
  record->Modified = true;
  if (!keep_pinned) file.ReleaseRecord(record);
}

// How many positioned writes writing the buffered records takes.
int WritesOfWriteRecords(TDataFile& file) {
  CountingWrites calls;
  ScopedOsFileCalls install(&calls);
  EXPECT_TRUE(file.WriteRecords());
  return calls.writes;
}

// The quantity record `n` of an items file holds (its header, three descriptors, 36-byte records).
int32_t QtyInFile(const std::vector<uint8_t>& bytes, int n) {
  return GetI32(&bytes[127 + 3 * 768 + 36 * size_t(n - 1) + 32]);
}

// Ten records buffered under a transaction's lock (all changed), a buffer of four, then each case
// sets the records' state and recency before the trim: the least recently used records neither
// changed nor pinned go, the changed ones written first only when too few others are left.
TEST(DataFileTest, TrimKeepsTheRecentAndTheChangedOrPinnedRecords) {
  struct Case {
    const char* what;
    bool flush;                   // written before the case's own steps
    std::vector<int32_t> pin;     // taken (and touched) first, held through the trim
    std::vector<int32_t> change;  // changed (and touched) next, qty + 1
    std::vector<int32_t> touch;   // read last, in this order
    std::vector<int32_t> kept;    // buffered after the trim
    bool changed_in_file;         // the changes reached the file at the trim
  };
  const Case cases[] = {
      {"written, the recently read kept", true, {}, {}, {3, 1}, {9, 10, 3, 1}, false},
      {"written, the pinned oldest kept",
       true,
       {1, 2},
       {},
       {3, 4, 5, 6, 7, 8, 9, 10},
       {1, 2, 9, 10},
       false},
      {"changed oldest kept unwritten",
       true,
       {},
       {2, 5},
       {1, 3, 4, 6, 7, 8, 9, 10},
       {2, 5, 9, 10},
       false},
      {"all changed: written, the newest kept", false, {}, {}, {}, {7, 8, 9, 10}, true},
      {"all changed, one pinned", false, {1}, {}, {}, {8, 9, 10, 1}, true},
      {"more pinned than the buffer holds",
       true,
       {1, 2, 3, 4, 5, 6},
       {},
       {},
       {1, 2, 3, 4, 5, 6},
       false},
  };
  // The case's records and steps, then the trim; the records pinned are in `pinned`.
  const auto trimmed = [](SampleTable& table, const Case& c, std::vector<TRecord*>& pinned) {
    BufferFourItems(table);
    table.Create(ItemFields());
    table.link.locked = true;
    for (int i = 1; i <= 10; ++i) table.Insert([&](uint8_t* d) { FillItem(d, "x", i * 10); });
    if (c.flush) table.Flush();
    for (int32_t n : c.pin) {
      TRecord* record = nullptr;
      ASSERT_TRUE(table.file.GetRecord(nullptr, n, 1, false, false, record));
      pinned.push_back(record);
    }
    for (int32_t n : c.change) ChangeQty(table.file, n, n * 10 + 1);
    for (int32_t n : c.touch) ReadQty(table.file, n);
    table.link.locked = false;
    table.file.TrimBuffers();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A record the trim kept is read without the file: read in file order with read-ahead, as a
    // scan reads, it is looked for in the buffer only. Each record is asked of a table of its
    // own, as a miss takes a record into the buffer and may push another out.
    for (int32_t n = 1; n <= 10; ++n) {
      SampleTable probe;
      std::vector<TRecord*> probe_pinned;
      trimmed(probe, c, probe_pinned);
      const bool kept = std::find(c.kept.begin(), c.kept.end(), n) != c.kept.end();
      const int reads = ReadsDuring([&] { ReadQty(probe.file, n); });
      EXPECT_EQ(reads == 0, kept) << "record " << n;
      for (TRecord* record : probe_pinned) probe.file.ReleaseRecord(record);
    }

    SampleTable table;
    std::vector<TRecord*> pinned;
    trimmed(table, c, pinned);
    EXPECT_EQ(table.file.BufferCapacity(), std::max<size_t>(4, c.kept.size()));
    const std::vector<uint8_t> bytes = FileBytes(table.Path());
    for (int32_t n : c.change) {
      EXPECT_EQ(QtyInFile(bytes, n), c.changed_in_file ? n * 10 + 1 : n * 10) << "record " << n;
    }
    if (!c.flush) {
      for (int32_t n = 1; n <= 10; ++n) {
        const bool held = std::find(c.pin.begin(), c.pin.end(), n) != c.pin.end();
        const size_t size = bytes.size();
        const bool in_file = size >= 127 + 3 * 768 + 36 * size_t(n);
        EXPECT_EQ(in_file && QtyInFile(bytes, n) == n * 10, !held) << "record " << n;
      }
    }

    // Nothing changed is lost: written with the rest, every record reads back.
    for (TRecord* record : pinned) table.file.ReleaseRecord(record);
    table.Flush();
    table.file.ClearBuffers();
    for (int32_t n = 1; n <= 10; ++n) {
      const bool changed = std::find(c.change.begin(), c.change.end(), n) != c.change.end();
      EXPECT_EQ(ReadQty(table.file, n), changed ? n * 10 + 1 : n * 10) << "record " << n;
    }
  }
}

TEST(DataFileTest, ScansPastTheBufferReadChangedRecordsAndRefreshedOnes) {
  SampleTable table;
  BufferFourItems(table);
  table.Create(ItemFields());
  for (int i = 1; i <= 10; ++i) table.Insert([&](uint8_t* d) { FillItem(d, "x", i); });
  table.Flush();
  table.Reopen();
  // A change made during a scan stays in the buffer (or reaches the file) and is what later
  // scans read, forward and backward, while the records around it come and go.
  for (int i = 1; i <= 10; ++i) {
    EXPECT_EQ(ReadQty(table.file, i), i) << i;
    if (i == 6) ChangeQty(table.file, 6, 600);
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(ReadQty(table.file, i), i == 6 ? 600 : i) << i;
    for (int i = 10; i >= 1; --i) {
      TRecord* record = nullptr;
      ASSERT_TRUE(table.file.GetRecord(nullptr, i, 2, false, true, record));
      EXPECT_EQ(record->RecordNo, i);
      EXPECT_EQ(GetI32(record->Data() + 32), i == 6 ? 600 : i) << i;
      table.file.ReleaseRecord(record);
    }
  }
  EXPECT_LE(table.file.BufferedCount(), 4u);
  table.Flush();

  // Another writer changes records the last scan read; once the buffers are refreshed (as a
  // change of the header's counter makes the table do) the new bytes are read.
  EXPECT_EQ(ReadQty(table.file, 2), 2);
  testing::TestTable other_link;
  TDataFile other(&other_link);
  other.FileName = table.Path();
  other.Open();
  ChangeQty(other, 2, 222);
  ChangeQty(other, 3, 333);
  other.WriteRecords();
  other.WriteHeader(true);
  EXPECT_TRUE(table.file.RereadHeaderIfChanged());
  table.file.ClearBuffers();
  for (int i = 1; i <= 10; ++i) {
    EXPECT_EQ(ReadQty(table.file, i), i == 2 ? 222 : i == 3 ? 333 : i == 6 ? 600 : i) << i;
  }
}

// Counts the read locks a miss takes; never reports a change.
class CountingCursor : public TRecordReadContext {
 public:
  bool ReadLock() override {
    ++read_locks;
    return false;
  }
  int32_t IndexReadAheadRun(int32_t) override { return 1; }
  int read_locks = 0;
};

int32_t ReadQtyBytes(TDataFile& file, int32_t record_no, TRecordReadContext* cursor = nullptr,
                     int direction = 1) {
  const uint8_t* bytes = nullptr;
  EXPECT_TRUE(file.ReadRecordBytes(cursor, record_no, direction, false, true, bytes));
  // A live record carries its own number, as a record object's bytes do.
  EXPECT_EQ(GetI32(bytes + kRecNumberOrNextFree), record_no);
  return GetI32(bytes + 32);
}

TEST(DataFileTest, ByteReadsPastAFullBufferKeepWhatItHoldsAndSeeEveryChange) {
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    SampleTable table;
    BufferFourItems(table);
    TDataTableInfo info;
    info.Encrypted = encrypted;
    table.Create(ItemFields(), info);
    for (int i = 1; i <= 12; ++i) table.Insert([&](uint8_t* d) { FillItem(d, "x", i); });
    table.Flush();
    table.Reopen();
    CountingCursor cursor;
    // A run the empty buffer has room for is buffered whole.
    EXPECT_EQ(ReadQtyBytes(table.file, 1, &cursor), 1);
    EXPECT_EQ(table.file.BufferedCount(), 4u);
    // A scan past the buffer reads its runs without taking them into the buffer, forward and
    // backward, so the first four records stay buffered and need no further read.
    for (int i = 1; i <= 12; ++i) EXPECT_EQ(ReadQtyBytes(table.file, i, &cursor), i) << i;
    for (int i = 12; i >= 1; --i) EXPECT_EQ(ReadQtyBytes(table.file, i, &cursor, 2), i) << i;
    EXPECT_EQ(table.file.BufferedCount(), 4u);
    const int locks = cursor.read_locks;
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(ReadQtyBytes(table.file, i, &cursor), i);
    EXPECT_EQ(cursor.read_locks, locks);

    // A record of the run changed through its object reads changed, also after the object
    // was written and left the buffer while the run's bytes stayed.
    EXPECT_EQ(ReadQtyBytes(table.file, 7, &cursor), 7);  // the run of records 5 to 8
    ChangeQty(table.file, 8, 800);
    EXPECT_EQ(ReadQtyBytes(table.file, 8, &cursor), 800);
    EXPECT_EQ(ReadQtyBytes(table.file, 6, &cursor), 6);
    table.Flush();
    // Four appended records push every older object out, record 8's too.
    for (int i = 13; i <= 16; ++i) table.Insert([&](uint8_t* d) { FillItem(d, "x", i); });
    EXPECT_EQ(ReadQtyBytes(table.file, 8, &cursor), 800);
    table.Flush();
    for (int i = 1; i <= 16; ++i) {
      EXPECT_EQ(ReadQtyBytes(table.file, i, &cursor), i == 8 ? 800 : i) << i;
      EXPECT_EQ(ReadQty(table.file, i), i == 8 ? 800 : i) << i;
    }
    // Emptied buffers drop the run too: another writer's change is read afresh.
    EXPECT_EQ(ReadQtyBytes(table.file, 10, &cursor), 10);
    testing::TestTable other_link;
    TDataFile other(&other_link);
    other.FileName = table.Path();
    other.Open();
    ChangeQty(other, 10, 1000);
    other.WriteRecords();
    EXPECT_EQ(ReadQtyBytes(table.file, 10, &cursor), 10);  // still the buffered view
    table.file.ClearBuffers();
    EXPECT_EQ(ReadQtyBytes(table.file, 10, &cursor), 1000);
  }
}

// A run block a reader holds keeps its records readable after its file closes, is no other
// file's block meanwhile, and once let go serves the next file's runs.
TEST(DataFileTest, RunBlocksOutliveTheirFileAndServeTheNextFile) {
  SampleTable table;
  BufferFourItems(table);
  table.Create(ItemFields());
  for (int i = 1; i <= 12; ++i) table.Insert([&](uint8_t* d) { FillItem(d, "x", i); });
  table.Flush();
  table.Reopen();
  CountingCursor cursor;
  EXPECT_EQ(ReadQtyBytes(table.file, 1, &cursor), 1);
  // Past the buffer's four records the run is served from its bytes.
  const uint8_t* bytes = nullptr;
  ASSERT_TRUE(table.file.ReadRecordBytes(&cursor, 9, 1, false, true, bytes));
  ASSERT_EQ(table.file.RunRecordBytes(9), bytes);
  std::shared_ptr<const void> held = table.file.RunBytesBlock();
  const void* held_id = held.get();
  {
    testing::TestTable other_link;
    TDataFile other(&other_link);
    EXPECT_NE(other.RunBytesBlockId(), held_id);
  }
  table.file.Close();
  EXPECT_EQ(GetI32(bytes + kRecNumberOrNextFree), 9);
  EXPECT_EQ(GetI32(bytes + 32), 9);
  held.reset();
  testing::TestTable next_link;
  TDataFile next(&next_link);
  EXPECT_EQ(next.RunBytesBlockId(), held_id);
  next.FileName = table.Path();
  next.Open();
  for (int i = 12; i >= 1; --i) EXPECT_EQ(ReadQtyBytes(next, i, &cursor, 2), i) << i;
  for (int i = 1; i <= 12; ++i) EXPECT_EQ(ReadQtyBytes(next, i, &cursor), i) << i;
}

TEST(DataFileTest, ChangedRecordsLyingCloseTogetherShareOneWrite) {
  SampleTable table;
  table.Create(ItemFields());
  for (int i = 1; i <= 40; ++i) table.Insert([&](uint8_t* d) { FillItem(d, "x", i); });
  table.Flush();
  for (int32_t n : {3, 10, 11, 30}) ChangeQty(table.file, n, n * 100);
  // A changed record still pinned lies between them: the file keeps its old bytes for now.
  ChangeQty(table.file, 20, 2000, true);
  EXPECT_EQ(WritesOfWriteRecords(table.file), 1);
  const std::vector<uint8_t> bytes = FileBytes(table.Path());
  for (int n = 1; n <= 40; ++n) {
    const bool changed = n == 3 || n == 10 || n == 11 || n == 30;
    EXPECT_EQ(QtyInFile(bytes, n), changed ? n * 100 : n) << n;
    EXPECT_EQ(bytes[127 + 3 * 768 + 36 * size_t(n - 1)], kRecordLive) << n;
  }
}

TEST(DataFileTest, ChangedRecordsAroundSlotsNotYetInTheFileGoOutRunByRun) {
  SampleTable table;
  table.Create(ItemFields());
  for (int i = 1; i <= 5; ++i) table.Insert([&](uint8_t* d) { FillItem(d, "x", i); });
  table.Flush();
  ChangeQty(table.file, 3, 300);
  // Records 6 and 7 are new; 6 stays pinned, so the file has no bytes between 3 and 7 to keep.
  table.Insert([&](uint8_t* d) { FillItem(d, "x", 6); });
  table.Insert([&](uint8_t* d) { FillItem(d, "x", 7); });
  ChangeQty(table.file, 6, 600, true);
  EXPECT_EQ(WritesOfWriteRecords(table.file), 2);
  const std::vector<uint8_t> bytes = FileBytes(table.Path());
  EXPECT_EQ(QtyInFile(bytes, 3), 300);
  EXPECT_EQ(QtyInFile(bytes, 4), 4);
  EXPECT_EQ(QtyInFile(bytes, 7), 7);
}

// Appended records written into a commit's batch: their slots lie past the file's end, so
// nothing is read to compare them with, and the batch holds them whole. Applied, the batch gives
// the file the records. Bytes past the header's count (left by an append that never counted)
// are replaced whole; records another writer appended meanwhile stay as it wrote them. A record
// the file holds is still compared, and only its change goes into the batch.
TEST(DataFileTest, AppendedRecordsGoWholeIntoTheBatchWithoutReadingTheirSlots) {
  enum class Before { kNothing, kStaleBytes, kOthersAppend };
  const struct Case {
    const char* name;
    Before before;
  } cases[] = {{"past the end", Before::kNothing},
               {"over bytes past the count", Before::kStaleBytes},
               {"after another writer's append", Before::kOthersAppend}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleTable table;
    table.Create(ItemFields());
    for (int i = 1; i <= 3; ++i) table.Insert([&](uint8_t* d) { FillItem(d, "x", i); });
    table.Flush();
    int32_t first = 4;
    if (c.before == Before::kStaleBytes) {
      std::vector<uint8_t> bytes = FileBytes(table.Path());
      ASSERT_EQ(bytes.size(), 127 + 3 * 768 + 3 * 36u);
      bytes.resize(bytes.size() + 2 * 36, 0xAB);
      WriteFileBytes(table.Path(), bytes);
    } else if (c.before == Before::kOthersAppend) {
      table.Reopen();
      testing::TestTable other_link;
      TDataFile other(&other_link);
      other.FileName = table.Path();
      other.Open();
      TRecord* record = nullptr;
      ASSERT_TRUE(other.GetNewRecord(nullptr, record));
      record->Clear(true);
      record->SetStatus(kRecordLive);
      FillItem(record->Data(), "o", 40);
      other.ReleaseRecord(record);
      other.WriteRecords();
      other.WriteHeader(false);
      ASSERT_TRUE(table.file.RereadHeaderIfChanged());
      first = 5;
    }
    TJournalBatch batch;
    table.file.CaptureWrites(&batch, TJournalTarget::kData);
    const int reads = ReadsDuring([&] {
      for (int32_t i = first; i < first + 2; ++i) {
        EXPECT_EQ(table.Insert([&](uint8_t* d) { FillItem(d, "new", i * 10); }), i);
      }
      EXPECT_TRUE(table.file.WriteRecords());
    });
    table.file.CaptureWrites(nullptr, TJournalTarget::kData);
    EXPECT_EQ(reads, 0);
    ASSERT_EQ(batch.Writes().size(), 1u);
    const TJournalWrite& w = batch.Writes()[0];
    EXPECT_EQ(w.Offset, 127 + 3 * 768 + 36 * (first - 1));
    ASSERT_EQ(w.Bytes.size(), 2 * 36u);
    for (const TJournalWrite& write : batch.Writes()) {
      table.file.WriteAt(write.Offset, write.Bytes.data(), int64_t(write.Bytes.size()));
    }
    table.file.WriteHeader(false);
    const std::vector<uint8_t> bytes = FileBytes(table.Path());
    ASSERT_EQ(bytes.size(), size_t(w.Offset) + w.Bytes.size());
    EXPECT_TRUE(std::equal(w.Bytes.begin(), w.Bytes.end(), bytes.begin() + w.Offset));
    if (c.before == Before::kOthersAppend) EXPECT_EQ(QtyInFile(bytes, 4), 40);
    for (int32_t i = first; i < first + 2; ++i) EXPECT_EQ(QtyInFile(bytes, i), i * 10);
    table.file.ClearBuffers();
    for (int32_t i = first; i < first + 2; ++i) EXPECT_EQ(ReadQty(table.file, i), i * 10);

    // Once written, the records are the file's: a change is compared with it.
    TJournalBatch change;
    ChangeQty(table.file, first, 7);
    table.file.CaptureWrites(&change, TJournalTarget::kData);
    EXPECT_EQ(ReadsDuring([&] { EXPECT_TRUE(table.file.WriteRecords()); }), 1);
    table.file.CaptureWrites(nullptr, TJournalTarget::kData);
    ASSERT_EQ(change.Writes().size(), 1u);
    EXPECT_LT(change.Writes()[0].Bytes.size(), 36u);
  }
}

TEST(DataFileTest, AnotherWritersAppendIsSeenThroughTheChangeCounter) {
  SampleTable table;
  table.Create(ItemFields());
  table.Insert([](uint8_t* d) { FillItem(d, "x", 1); });
  table.Flush();
  table.Reopen();

  testing::TestTable other_link;
  TDataFile other(&other_link);
  other.FileName = table.Path();
  other.Open();
  EXPECT_FALSE(table.file.RereadHeaderIfChanged());
  TRecord* record = nullptr;
  ASSERT_TRUE(other.GetNewRecord(nullptr, record));
  record->Clear(true);
  record->SetStatus(kRecordLive);
  other.ReleaseRecord(record);
  other.WriteRecords();
  other.WriteHeader(false);

  EXPECT_TRUE(table.file.RereadHeaderIfChanged());
  EXPECT_EQ(table.file.PhysicalRecordCount(), 2);
  EXPECT_EQ(table.file.LastUniqueId(), 2);
  EXPECT_FALSE(table.file.RereadHeaderIfChanged());
}

TEST(DataFileTest, TableInformationAndDescriptorInfo) {
  SampleTable table;
  table.Create(ItemFields());
  table.file.SetTableInfo("ignored", "New description", 3, 4, 17);
  EXPECT_EQ(table.file.GetDescription(), "New description");
  EXPECT_EQ(table.file.GetPassword(), "");
  EXPECT_EQ(table.file.UserMajorVersion(), 3);
  EXPECT_EQ(table.file.UserMinorVersion(), 4);
  EXPECT_EQ(table.file.LastUniqueId(), 17);
  EXPECT_EQ(table.file.NextBlobRevision(), 1);
  EXPECT_EQ(table.file.BlobBlockSize(), 512u);

  TFieldDesc info = table.file.GetFieldDesc(2);
  info.SetName("Quantity");
  info.SetDefault("0");
  info.SetType(field_type::kFloat);  // type, length and offsets are not taken over
  info.SetOffset(99);
  table.file.SetFieldDescInfo(2, info);
  EXPECT_TRUE(table.file.FieldDefsChanged());
  TFieldDesc stored = table.file.GetFieldDesc(2);
  EXPECT_EQ(stored.Name(), "Quantity");
  EXPECT_EQ(stored.Default(), "0");
  EXPECT_EQ(stored.Type(), field_type::kInteger);
  EXPECT_EQ(stored.Offset(), 31);
}

// Two handles of one new file, both open.
void OpenTwoHandles(TFileHandler& h, TFileHandler& other, const std::string& name, bool in_memory) {
  h.InMemory = other.InMemory = in_memory;
  h.FileName = other.FileName = name;
  h.CreateFile();
  h.Close();
  h.Open();
  other.Open();
}

// The record locks a commit gives back go as runs of one-byte locks, together wherever nothing
// else of the process is held between them (a disk file then asks the system once).
TEST(DataFileTest, RunsOfRecordLocksAreReleasedTogetherAroundOthersLocks) {
  testing::TestDir dir;
  for (const bool in_memory : {true, false}) {
    SCOPED_TRACE(in_memory ? "in memory" : "on disk");
    const std::string name = in_memory ? "/mem/S.DAT" : dir / "S.DAT";
    TFileHandler h, other;
    OpenTwoHandles(h, other, name, in_memory);
    for (int64_t offset : {10, 11, 12, 14, 20, 30, 31, 50, 55, 60}) {
      ASSERT_TRUE(h.LockRange(true, offset, 1));
    }
    ASSERT_TRUE(other.LockRange(true, 25, 1));  // another handle's lock between the runs
    ASSERT_TRUE(h.LockRange(true, 40, 2));      // a two-byte range, no run of one-byte locks
    // 10..20 go together (nothing held between them), 30..31 alone (25 lies between), and the
    // release stops at 40; 50 is left as it was.
    EXPECT_EQ(h.UnlockByteRuns({{10, 3}, {14, 1}, {20, 1}, {30, 2}, {40, 1}, {50, 1}}), 4u);
    for (int64_t offset : {10, 11, 12, 14, 20, 30, 31}) {
      EXPECT_TRUE(other.LockRange(true, offset, 1)) << offset;
      EXPECT_TRUE(other.LockRange(false, offset, 1)) << offset;
    }
    EXPECT_FALSE(h.LockRange(true, 25, 1));
    EXPECT_FALSE(other.LockRange(true, 40, 1));
    EXPECT_FALSE(other.LockRange(true, 50, 1));
    if (!in_memory) {
      // Both handles share one open file description: the other handle's byte between the runs
      // and the bytes from the stop on are still locked for everybody else.
      EXPECT_TRUE(ByteLockedElsewhere(name, 25));
      EXPECT_TRUE(ByteLockedElsewhere(name, 40));
      EXPECT_TRUE(ByteLockedElsewhere(name, 50));
      EXPECT_FALSE(ByteLockedElsewhere(name, 13));
      EXPECT_FALSE(ByteLockedElsewhere(name, 20));
    }
    // Runs out of order each go on their own; none, and a closed handle, release nothing.
    EXPECT_EQ(h.UnlockByteRuns({{60, 1}, {55, 1}, {50, 1}}), 3u);
    EXPECT_EQ(h.UnlockByteRuns({}), 0u);
    EXPECT_EQ(h.UnlockByteRuns({{60, 1}}), 0u);
    TFileHandler closed;
    EXPECT_EQ(closed.UnlockByteRuns({{10, 1}}), 0u);
    for (int64_t offset : {50, 55, 60}) EXPECT_TRUE(other.LockRange(true, offset, 1)) << offset;
    if (!in_memory) {
      EXPECT_TRUE(ByteLockedElsewhere(name, 25));
    }
    for (int64_t offset : {25, 50, 55, 60}) other.LockRange(false, offset, 1);
    h.LockRange(false, 40, 2);
    h.Close();
    other.Close();
    if (in_memory) FileList().DeleteFile(name, true);
  }
}

// A span taken over one's own one-byte locks holds every byte of it; given back, it leaves the
// bytes asked for held as one-byte locks. Another lock of the process inside refuses it.
TEST(DataFileTest, ASpanReplacesOnesOwnByteLocksAndLeavesTheKeptOnes) {
  testing::TestDir dir;
  for (const bool in_memory : {true, false}) {
    SCOPED_TRACE(in_memory ? "in memory" : "on disk");
    const std::string name = in_memory ? "/mem/P.DAT" : dir / "P.DAT";
    TFileHandler h, other;
    OpenTwoHandles(h, other, name, in_memory);
    for (int64_t offset : {105, 110, 150}) ASSERT_TRUE(h.LockRange(true, offset, 1));
    ASSERT_TRUE(other.LockRange(true, 120, 1));
    // Refused while another lock lies inside, or when the count of one's own does not match.
    EXPECT_FALSE(h.LockSpanOver(100, 100, 3));
    ASSERT_TRUE(other.LockRange(false, 120, 1));
    EXPECT_FALSE(h.LockSpanOver(100, 100, 2));
    EXPECT_FALSE(h.LockSpanOver(106, 100, 3));  // 105 lies before: the count is 2
    ASSERT_TRUE(h.LockSpanOver(100, 100, 3));
    for (int64_t offset : {100, 105, 120, 199}) {
      EXPECT_FALSE(other.LockRange(true, offset, 1)) << offset;
      if (!in_memory) EXPECT_TRUE(ByteLockedElsewhere(name, offset)) << offset;
    }
    EXPECT_TRUE(other.LockRange(true, 200, 1));
    EXPECT_FALSE(h.UnlockSpanKeeping(100, 99, {}));  // not the span held
    ASSERT_TRUE(h.UnlockSpanKeeping(100, 100, {100, 150, 170}));
    for (int64_t offset : {100, 150, 170}) {
      EXPECT_FALSE(other.LockRange(true, offset, 1)) << offset;
      if (!in_memory) EXPECT_TRUE(ByteLockedElsewhere(name, offset)) << offset;
      EXPECT_TRUE(h.LockRange(false, offset, 1)) << offset;  // held as one-byte locks
    }
    for (int64_t offset : {101, 105, 110, 169, 171, 199}) {
      if (!in_memory) EXPECT_FALSE(ByteLockedElsewhere(name, offset)) << offset;
      EXPECT_TRUE(other.LockRange(true, offset, 1)) << offset;
      EXPECT_TRUE(other.LockRange(false, offset, 1)) << offset;
    }
    other.LockRange(false, 200, 1);
    h.Close();
    other.Close();
    if (in_memory) FileList().DeleteFile(name, true);
  }
}

// ---- the second cache: records read for random access or written, kept beside the buffer ----

// How a record is asked for.
enum class Access {
  kSingle,      // without read-ahead (a lookup, a record about to be changed)
  kIndexOrder,  // read-ahead in an index's order
  kScattered,   // read-ahead in file order by a cursor showing records far apart
  kScan,        // read-ahead in file order by a cursor showing every record
};

// A cursor whose records lie as `access` says; counts its read locks (one per read from the file).
class AccessCursor : public CountingCursor {
 public:
  explicit AccessCursor(Access access) : access(access) {}
  int32_t VisibleReadAheadRun(int32_t, int32_t run, int) override {
    return access == Access::kScattered ? 1 : run;
  }
  const Access access;
};

const uint8_t* RecordBytesAs(TDataFile& file, int32_t record_no, AccessCursor& cursor) {
  const bool read_ahead = cursor.access != Access::kSingle;
  const bool use_index = cursor.access == Access::kIndexOrder;
  const uint8_t* bytes = nullptr;
  EXPECT_TRUE(file.ReadRecordBytes(&cursor, record_no, 1, use_index, read_ahead, bytes));
  return bytes;
}

int32_t QtyAs(TDataFile& file, int32_t record_no, AccessCursor& cursor) {
  return GetI32(RecordBytesAs(file, record_no, cursor) + 32);
}

// A buffer of 64 items.
void BufferSixtyFourItems(SampleTable& table) {
  TBufferLimits limits;
  limits.MaxDataBufferSize = 36 * 64;
  table.link.session.SetBufferLimits(limits);
}

// 400 items numbered by their quantity in a file open shared.
void MakeFourHundredItems(SampleTable& table, bool encrypted = false) {
  BufferSixtyFourItems(table);
  TDataTableInfo info;
  info.Encrypted = encrypted;
  table.Create(ItemFields(), info);
  table.Reopen();
  for (int i = 1; i <= 400; ++i) table.Insert([&](uint8_t* d) { FillItem(d, "x", i); });
  table.Flush();
}

// 200 different records of the 400, in no order; not the last, which a scan too reads alone.
std::vector<int32_t> ScatteredNumbers() {
  std::vector<int32_t> numbers;
  for (int32_t i = 0; i < 200; ++i) numbers.push_back(1 + (i * 157) % 399);
  return numbers;
}

TEST(DataFileTest, RandomReadsPastTheBufferAreServedAgainWithoutTheFileAndScansAreNot) {
  struct Case {
    const char* what;
    Access access;
    bool served_again;
  };
  const Case cases[] = {{"single reads", Access::kSingle, true},
                        {"index order", Access::kIndexOrder, true},
                        {"scattered matches in file order", Access::kScattered, true},
                        {"scan", Access::kScan, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SampleTable table;
    MakeFourHundredItems(table);
    table.Reopen();
    AccessCursor cursor(c.access);
    const std::vector<int32_t> numbers = ScatteredNumbers();
    const int first_reads = ReadsDuring([&] {
      for (int32_t n : numbers) EXPECT_EQ(QtyAs(table.file, n, cursor), n) << n;
    });
    // Nothing is kept over the reopen: the first reads come from the file, one a record where
    // no run is read ahead.
    if (c.served_again) {
      EXPECT_EQ(first_reads, static_cast<int>(numbers.size()));
    } else {
      EXPECT_GT(first_reads, 0);
    }
    // The buffer holds the last 64 records read; the others come from the cache, without a read
    // lock or a read, as objects too.
    const int locks = cursor.read_locks;
    CountingReads reads;
    {
      ScopedOsFileCalls install(&reads);
      for (int32_t n : numbers) EXPECT_EQ(QtyAs(table.file, n, cursor), n) << n;
      for (int32_t n : numbers) {
        TRecord* record = nullptr;
        ASSERT_TRUE(table.file.GetRecord(&cursor, n, 1, c.access == Access::kIndexOrder,
                                         c.access != Access::kSingle, record));
        EXPECT_EQ(record->RecordNo, n);
        EXPECT_EQ(GetI32(record->Data() + kRecNumberOrNextFree), n);
        EXPECT_EQ(GetI32(record->Data() + 32), n);
        EXPECT_FALSE(record->Modified);
        table.file.ReleaseRecord(record);
      }
    }
    EXPECT_LE(table.file.BufferedCount(), 64u);
    if (c.served_again) {
      EXPECT_EQ(reads.reads, 0);
      EXPECT_EQ(cursor.read_locks, locks);
    } else {
      // A scan's runs stay out of the cache: the records are read again, and so are they when
      // looked up one by one, all but those the buffer holds.
      EXPECT_GT(reads.reads, 0);
      EXPECT_GT(cursor.read_locks, locks);
      AccessCursor lookup(Access::kSingle);
      const int lookup_reads = ReadsDuring([&] {
        for (int32_t n : numbers) EXPECT_EQ(QtyAs(table.file, n, lookup), n) << n;
      });
      EXPECT_GE(lookup_reads, static_cast<int>(numbers.size()) - 64);
    }
  }
}

// Records changed, deleted and reused here read back as written from the cache, and every record
// the cache serves holds the bytes a fresh open reads from the file, encrypted or not.
TEST(DataFileTest, RecordsWrittenHereReadBackAsTheFileHoldsThem) {
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    SampleTable table;
    MakeFourHundredItems(table, encrypted);
    // The records written go to the cache once the file holds more than the buffer: the first
    // 64 were written when a full buffer took the 65th record. Looked up, the others (the last
    // 64 in the buffer, the rest in the cache) are read without the file, those 64 from it.
    {
      AccessCursor lookup(Access::kSingle);
      EXPECT_EQ(ReadsDuring([&] {
                  for (int32_t n = 65; n <= 400; ++n) EXPECT_EQ(QtyAs(table.file, n, lookup), n);
                }),
                0);
      EXPECT_EQ(ReadsDuring([&] {
                  for (int32_t n = 1; n <= 64; ++n) EXPECT_EQ(QtyAs(table.file, n, lookup), n);
                }),
                64);
    }
    ChangeQty(table.file, 5, 500);
    TRecord* record = nullptr;
    ASSERT_TRUE(table.file.GetRecord(nullptr, 9, 1, false, false, record));
    table.file.FreeRecord(record);
    table.file.ReleaseRecord(record);
    table.Flush();
    AccessCursor cursor(Access::kSingle);
    // Other records push 5 and 9 out of the buffer.
    for (int32_t n = 200; n < 300; ++n) EXPECT_EQ(QtyAs(table.file, n, cursor), n);
    CountingReads reads;
    {
      ScopedOsFileCalls install(&reads);
      EXPECT_EQ(QtyAs(table.file, 5, cursor), 500);
      const uint8_t* freed = RecordBytesAs(table.file, 9, cursor);
      EXPECT_EQ(freed[kRecStatus], kRecordDeleted);
    }
    EXPECT_EQ(reads.reads, 0);
    // The freed slot is reused for a new record.
    EXPECT_EQ(table.Insert([](uint8_t* d) { FillItem(d, "new", 900); }), 9);
    table.Flush();
    for (int32_t n = 300; n < 400; ++n) EXPECT_EQ(QtyAs(table.file, n, cursor), n);
    EXPECT_EQ(QtyAs(table.file, 9, cursor), 900);

    testing::TestTable fresh_link;
    TDataFile fresh(&fresh_link);
    fresh.FileName = table.Path();
    fresh.Open();
    for (int32_t n = 1; n <= 400; ++n) {
      TRecord* from_file = nullptr;
      ASSERT_TRUE(fresh.GetRecord(nullptr, n, 1, false, true, from_file));
      const uint8_t* served = RecordBytesAs(table.file, n, cursor);
      EXPECT_EQ(std::memcmp(served, from_file->Data(), 36), 0) << n;
      fresh.ReleaseRecord(from_file);
    }
  }
}

TEST(DataFileTest, AnotherWritersChangeIsSeenOnceTheChangeCounterMoves) {
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    SampleTable table;
    MakeFourHundredItems(table, encrypted);
    table.Reopen();
    AccessCursor cursor(Access::kIndexOrder);
    for (int32_t n : ScatteredNumbers()) EXPECT_EQ(QtyAs(table.file, n, cursor), n);
    // Read again, the records come from the buffer and the cache.
    ASSERT_EQ(ReadsDuring([&] {
                for (int32_t n : ScatteredNumbers()) EXPECT_EQ(QtyAs(table.file, n, cursor), n);
              }),
              0);

    testing::TestTable other_link;
    TDataFile other(&other_link);
    other.FileName = table.Path();
    other.Open();
    ChangeQty(other, 1, 1000);
    other.WriteRecords();
    other.WriteHeader(true);
    // Until its change check, the table reads what it had read (as from its buffer); the check
    // empties the cache with the buffer, and the change is read from the file.
    EXPECT_EQ(QtyAs(table.file, 1, cursor), 1);
    EXPECT_TRUE(table.file.RereadHeaderIfChanged());
    table.file.ClearBuffers();
    const int locks = cursor.read_locks;
    EXPECT_EQ(QtyAs(table.file, 1, cursor), 1000);
    EXPECT_EQ(cursor.read_locks, locks + 1);
    // Nothing of the cache is left: every other record is read from the file again, one read
    // lock each.
    for (int32_t n : ScatteredNumbers()) EXPECT_EQ(QtyAs(table.file, n, cursor), n == 1 ? 1000 : n);
    EXPECT_EQ(cursor.read_locks, locks + static_cast<int>(ScatteredNumbers().size()));
  }
}

// What empties a file's buffers (or leaves them), as both the second cache and the kept runs
// follow the buffer.
struct BufferCase {
  const char* what;
  std::function<void(SampleTable&)> act;
  bool kept;
};

std::vector<BufferCase> BufferCases() {
  return {
      {"buffers cleared", [](SampleTable& t) { t.file.ClearBuffers(); }, false},
      {"table emptied", [](SampleTable& t) { t.file.Truncate(); }, false},
      {"file closed", [](SampleTable& t) { t.Reopen(); }, false},
      {"records sorted",
       [](SampleTable& t) {
         TSortRequest request;
         TFieldDesc qty = t.file.GetFieldDesc(2);
         qty.SetSortDescending(true);
         request.Fields.push_back(qty);
         t.file.SortRecords(request);
       },
       false},
      {"header verified",
       [](SampleTable& t) {
         t.file.VerifyRepairHeader(nullptr, true, [](std::string_view, uint8_t) { return true; });
       },
       false},
      {"buffers trimmed", [](SampleTable& t) { t.file.TrimBuffers(); }, true},
      {"header read unchanged", [](SampleTable& t) { t.file.RereadHeaderIfChanged(); }, true},
  };
}

// Another handle gives records 1 to `total` the quantity -n (appending those an emptied table no
// longer holds) and writes the header; the table takes the header without emptying its buffers,
// so that what it still keeps reads as before and what it reads from the file shows the change.
void NegateElsewhere(SampleTable& table, int32_t total) {
  table.Flush();
  testing::TestTable other_link;
  TDataFile other(&other_link);
  other.FileName = table.Path();
  other.Open();
  for (int32_t n = 1; n <= total; ++n) {
    if (n < other.NextRecordNo()) {
      ChangeQty(other, n, -n);
      continue;
    }
    TRecord* record = nullptr;
    ASSERT_TRUE(other.GetNewRecord(nullptr, record));
    record->Clear(true);
    record->SetStatus(kRecordLive);
    FillItem(record->Data(), "x", -n);
    other.ReleaseRecord(record);
  }
  other.WriteRecords();
  other.WriteHeader(true);
  table.file.ReadHeader();
}

TEST(DataFileTest, WhatDropsTheBufferedRecordsDropsTheCachedOnes) {
  for (const BufferCase& c : BufferCases()) {
    SCOPED_TRACE(c.what);
    SampleTable table;
    MakeFourHundredItems(table);
    c.act(table);
    // Records 65 to 336 lie in the cache only (the buffer holds the last 64): looked up after
    // another writer changed them, they read as cached or, the cache dropped, from the file.
    NegateElsewhere(table, 400);
    AccessCursor lookup(Access::kSingle);
    const int reads = ReadsDuring([&] {
      for (int32_t n = 65; n <= 336; ++n) {
        EXPECT_EQ(QtyAs(table.file, n, lookup), c.kept ? n : -n) << n;
      }
    });
    EXPECT_EQ(reads == 0, c.kept);
  }
  // After the sort the records read are the sorted ones.
  SampleTable table;
  MakeFourHundredItems(table);
  TSortRequest request;
  TFieldDesc qty = table.file.GetFieldDesc(2);
  qty.SetSortDescending(true);
  request.Fields.push_back(qty);
  table.file.SortRecords(request);
  AccessCursor cursor(Access::kSingle);
  for (int32_t n : ScatteredNumbers()) EXPECT_EQ(QtyAs(table.file, n, cursor), 401 - n) << n;
}

// ---- kept runs: whole runs a scan read, served to the next scan ----

// Two whole read-ahead runs of items numbered by their quantity and 100 more, in a file open
// shared, with a buffer that takes a run whole (the first) but not the table. Reopened after
// the write, unless `one_write`: then the records are written together (as under the
// transaction lock) and the file stays as the write left it.
int32_t MakeTwoRunsOfItems(SampleTable& table, bool encrypted = false, bool one_write = false) {
  TBufferLimits limits;
  limits.MaxDataBufferSize = 36 * 4000;
  table.link.session.SetBufferLimits(limits);
  TDataTableInfo info;
  info.Encrypted = encrypted;
  table.Create(ItemFields(), info);
  table.Reopen();
  const int32_t total = 2 * table.file.ReadAheadCount() + 100;
  table.link.locked = one_write;
  for (int32_t i = 1; i <= total; ++i) table.Insert([&](uint8_t* d) { FillItem(d, "x", i); });
  table.Flush();
  table.link.locked = false;
  if (!one_write) table.Reopen();
  return total;
}

// The buffer keeps only its `count` most recently used records: its limit is lowered for a trim,
// then set back (and the buffer may grow to it again).
void KeepOnlyTheNewest(SampleTable& table, int32_t count) {
  const TBufferLimits limits = table.link.session.BufferLimits();
  TBufferLimits few = limits;
  few.MaxDataBufferSize = 36 * count;
  table.link.session.SetBufferLimits(few);
  table.file.TrimBuffers();
  table.link.session.SetBufferLimits(limits);
  table.file.TrimBuffers();
}

// Scans records `first` to `last` in file order; the number of reads that reached the system.
int ScanReadsOf(SampleTable& table, int32_t first, int32_t last,
                const std::function<int32_t(int32_t)>& qty) {
  AccessCursor cursor(Access::kScan);
  CountingReads reads;
  ScopedOsFileCalls install(&reads);
  for (int32_t n = first; n <= last; ++n) EXPECT_EQ(QtyAs(table.file, n, cursor), qty(n)) << n;
  return reads.reads;
}

// Scans the table in file order; the number of reads that reached the system.
int ScanReads(SampleTable& table, int32_t total, const std::function<int32_t(int32_t)>& qty) {
  return ScanReadsOf(table, 1, total, qty);
}

TEST(DataFileTest, ScansTakeTheWholeRunsReadBeforeAndAReaderKeepsWhatItWasGiven) {
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    SampleTable table;
    const int32_t total = MakeTwoRunsOfItems(table, encrypted);
    const int32_t run = table.file.ReadAheadCount();
    const auto numbered = [](int32_t n) { return n; };
    // The first scan reads all three runs; the next scans read nothing: the first and the last
    // run lie in the buffer, the second is kept.
    EXPECT_EQ(ScanReads(table, total, numbered), 3);
    EXPECT_EQ(ScanReads(table, total, numbered), 0);
    EXPECT_EQ(ScanReads(table, total, numbered), 0);

    // A reader holding the kept run's records keeps them as they were when a record of the run
    // is changed and written; the run stays kept with the change, and scans read it without a
    // read.
    const uint8_t* held = nullptr;
    AccessCursor cursor(Access::kScan);
    ASSERT_TRUE(table.file.ReadRecordBytes(&cursor, run + 5, 1, false, true, held));
    const std::shared_ptr<const void> block = table.file.RunBytesBlock();
    ChangeQty(table.file, run + 5, -5);
    table.Flush();
    EXPECT_EQ(GetI32(held + 32), run + 5);
    // The buffer lets the first run go (its least recently used records), so that the scan
    // takes both runs from where they are kept, not the second from the bytes the reader holds;
    // the buffered record takes the kept run's bytes as the scan comes to them.
    KeepOnlyTheNewest(table, 101);
    const auto changed = [&](int32_t n) { return n == run + 5 ? -5 : n; };
    EXPECT_EQ(ScanReads(table, total, changed), 0);

    // Another writer's change is read once the table's change check empties the buffers.
    testing::TestTable other_link;
    TDataFile other(&other_link);
    other.FileName = table.Path();
    other.Open();
    ChangeQty(other, run + 7, -7);
    other.WriteRecords();
    other.WriteHeader(true);
    EXPECT_EQ(ScanReads(table, total, changed), 0);  // as read before the check
    EXPECT_TRUE(table.file.RereadHeaderIfChanged());
    table.file.ClearBuffers();
    const auto both = [&](int32_t n) { return n == run + 7 ? -7 : changed(n); };
    EXPECT_EQ(ScanReads(table, total, both), 3);
    // Nothing a scan read enters the second cache: a lookup of a record of the kept run, which
    // the buffer had no room for, reads the file.
    AccessCursor lookup(Access::kSingle);
    EXPECT_EQ(ReadsDuring([&] { EXPECT_EQ(QtyAs(table.file, run + 10, lookup), run + 10); }), 1);
  }
}

TEST(DataFileTest, WholeRunsOneWriteWroteAreKeptForTheNextScan) {
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    SampleTable table;
    const int32_t total = MakeTwoRunsOfItems(table, encrypted, true);
    const int32_t run = table.file.ReadAheadCount();
    // The buffer keeps the newest 4000 of the records; the others (the first run's and more)
    // are served kept, as written.
    table.file.TrimBuffers();
    EXPECT_EQ(ScanReads(table, total, [](int32_t n) { return n; }), 0);

    // The kept bytes are those a fresh open reads from the file.
    testing::TestTable fresh_link;
    TDataFile fresh(&fresh_link);
    fresh.FileName = table.Path();
    fresh.Open();
    AccessCursor cursor(Access::kScan);
    for (int32_t n = 1; n <= run; ++n) {
      TRecord* from_file = nullptr;
      ASSERT_TRUE(fresh.GetRecord(nullptr, n, 1, false, true, from_file));
      const uint8_t* kept = RecordBytesAs(table.file, n, cursor);
      EXPECT_EQ(std::memcmp(kept, from_file->Data(), 36), 0) << n;
      fresh.ReleaseRecord(from_file);
    }
  }
}

// Every record the kept runs hold is as a fresh open reads it from the file. The buffer is first
// emptied of all but a few records, so that a scan takes both runs from where they are kept,
// without a read, and the records still buffered take the runs' bytes as the scan comes to them:
// the second scan reads those too.
void ExpectKeptRunsAsTheFile(SampleTable& table) {
  const int32_t kept = 2 * table.file.ReadAheadCount();
  KeepOnlyTheNewest(table, 16);

  testing::TestTable fresh_link;
  TDataFile fresh(&fresh_link);
  fresh.FileName = table.Path();
  fresh.Open();
  std::vector<std::vector<uint8_t>> from_file;
  for (int32_t n = 1; n <= kept; ++n) {
    TRecord* record = nullptr;
    ASSERT_TRUE(fresh.GetRecord(nullptr, n, 1, false, false, record));
    from_file.emplace_back(record->Data(), record->Data() + 36);
    fresh.ReleaseRecord(record);
  }
  for (int scan = 0; scan < 2; ++scan) {
    AccessCursor cursor(Access::kScan);
    const int reads = ReadsDuring([&] {
      for (int32_t n = 1; n <= kept; ++n) {
        const uint8_t* bytes = RecordBytesAs(table.file, n, cursor);
        EXPECT_EQ(std::memcmp(bytes, from_file[size_t(n - 1)].data(), 36), 0) << n;
      }
    });
    EXPECT_EQ(reads, 0) << "scan " << scan;
  }
}

TEST(DataFileTest, RecordsWrittenHereGoIntoTheKeptRuns) {
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    SampleTable table;
    const int32_t total = MakeTwoRunsOfItems(table, encrypted);
    const int32_t run = table.file.ReadAheadCount();
    ScanReads(table, total, [](int32_t n) { return n; });
    // Changed (a buffered record and one of a kept run, the first and last of a run), deleted,
    // and a new record appended past the runs, in one write and then in another.
    ChangeQty(table.file, 1, -1);
    ChangeQty(table.file, run + 1, -2);
    ChangeQty(table.file, 2 * run, -3);
    EXPECT_EQ(table.Insert([](uint8_t* d) { FillItem(d, "new", 0); }), total + 1);
    TRecord* record = nullptr;
    ASSERT_TRUE(table.file.GetRecord(nullptr, run + 9, 1, false, false, record));
    table.file.FreeRecord(record);
    table.file.ReleaseRecord(record);
    table.Flush();
    ExpectKeptRunsAsTheFile(table);
    ChangeQty(table.file, run + 1, -4);
    table.Flush();
    ExpectKeptRunsAsTheFile(table);
    AccessCursor cursor(Access::kScan);
    EXPECT_EQ(ReadsDuring([&] {
                EXPECT_EQ(RecordBytesAs(table.file, run + 9, cursor)[kRecStatus], kRecordDeleted);
                EXPECT_EQ(QtyAs(table.file, run + 1, cursor), -4);
              }),
              0);
  }
}

// Scattered changes to records whose runs are kept (a DELETE or UPDATE walking the table) go
// out with the records between them as the kept runs hold them: nothing is read back to fill
// the gaps, and the file holds the changed records and the others as they were. An encrypted
// table's runs are not the file's bytes: its gaps are read.
TEST(DataFileTest, ScatteredChangesInKeptRunsReadNothingToFillTheGaps) {
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    SampleTable table;
    const int32_t total = MakeTwoRunsOfItems(table, encrypted);
    const int32_t run = table.file.ReadAheadCount();
    KeepOnlyTheNewest(table, 16);
    ScanReadsOf(table, 1, 2 * run, [](int32_t n) { return n; });
    const auto changed = [run](int32_t n) { return n > 3 && n <= 2 * run - 3 && n % 7 == 0; };
    for (int32_t n = 1; n <= 2 * run; ++n) {
      if (changed(n)) ChangeQty(table.file, n, -n);
    }
    const int reads = ReadsDuring([&] { table.Flush(); });
    if (encrypted) {
      EXPECT_GT(reads, 0);
    } else {
      EXPECT_EQ(reads, 0);
    }
    testing::TestTable fresh_link;
    TDataFile fresh(&fresh_link);
    fresh.FileName = table.Path();
    fresh.Open();
    AccessCursor cursor(Access::kSingle);
    for (int32_t n = 1; n <= total; ++n) {
      EXPECT_EQ(QtyAs(fresh, n, cursor), changed(n) ? -n : n) << n;
    }
  }
}

TEST(DataFileTest, WhatDropsTheBufferedRecordsDropsTheKeptRuns) {
  for (const BufferCase& c : BufferCases()) {
    SCOPED_TRACE(c.what);
    SampleTable table;
    const int32_t total = MakeTwoRunsOfItems(table);
    const int32_t run = table.file.ReadAheadCount();
    ScanReads(table, total, [](int32_t n) { return n; });
    c.act(table);
    // The second run lies in the kept runs only (the buffer had no room for it): scanned after
    // another writer changed it, it reads as kept, or, the runs dropped, from the file.
    NegateElsewhere(table, total);
    const int reads =
        ScanReadsOf(table, run + 1, 2 * run, [&](int32_t n) { return c.kept ? n : -n; });
    EXPECT_EQ(reads == 0, c.kept);
  }
}

// Changed records not written yet are read from their objects wherever they lie among the
// buffered ones (first, last, between), and records before, after and between them from the file.
TEST(DataFileTest, ChangedRecordsAreReadFromTheBufferWhereverTheyLie) {
  SampleTable table;
  table.Create(ItemFields());
  for (int i = 1; i <= 20; ++i) table.Insert([&](uint8_t* d) { FillItem(d, "x", i); });
  table.Flush();
  table.Reopen();
  const std::vector<int32_t> changed = {5, 9, 14};
  for (const int32_t n : changed) ChangeQty(table.file, n, n * 100);
  {
    // Buffered, they are served without a read, the first and the last of them too.
    CountingReads reads;
    ScopedOsFileCalls install(&reads);
    for (const int32_t n : changed) EXPECT_EQ(ReadQtyBytes(table.file, n), n * 100) << n;
    EXPECT_EQ(reads.reads, 0);
  }
  const auto expected = [&](int32_t n) {
    return std::find(changed.begin(), changed.end(), n) != changed.end() ? n * 100 : n;
  };
  // Below the first, above the last, between and on them; forward and backward reads.
  const std::vector<int32_t> order = {1, 20, 5, 4, 15, 14, 10, 9, 6, 13, 8, 2, 19, 3};
  for (const int32_t n : order) {
    EXPECT_EQ(ReadQtyBytes(table.file, n), expected(n)) << n;
    EXPECT_EQ(ReadQtyBytes(table.file, n, nullptr, 2), expected(n)) << n;
    EXPECT_EQ(ReadQty(table.file, n), expected(n)) << n;
  }
  ASSERT_TRUE(table.file.WriteRecords());
  table.file.ClearBuffers();
  for (int32_t n = 1; n <= 20; ++n) EXPECT_EQ(ReadQtyBytes(table.file, n), expected(n)) << n;
}

// Copies of the descriptors are trusted while the stamp stays, so whatever may change them must
// move it, and reads must not.
TEST(DataFileTest, EveryChangeOfTheDescriptorsTakesANewStamp) {
  SampleTable table;
  table.Create(ItemFields());
  const auto accept_all = [](std::string_view, uint8_t) { return true; };
  struct Step {
    const char* what;
    std::function<void(TDataFile&)> run;
    bool changes;
  };
  const Step steps[] = {
      {"reads",
       [](TDataFile& f) {
         (void)f.GetFieldDesc(2);
         (void)f.FieldIndexByName("Qty");
         (void)f.FindFieldDescByNumber(1);
       },
       false},
      {"info set", [](TDataFile& f) { f.SetFieldDescInfo(2, f.GetFieldDesc(2)); }, true},
      {"header checked", [&](TDataFile& f) { f.CheckHeader(accept_all); }, true},
      {"written", [](TDataFile& f) { f.WriteFieldDefs(); }, false},
      {"read again", [](TDataFile& f) { f.ReadFieldDefs(); }, true},
      {"closed", [](TDataFile& f) { f.Close(); }, true},
      {"opened", [](TDataFile& f) { f.Open(); }, true},
  };
  uint64_t stamp = table.file.FieldsStamp();
  EXPECT_NE(stamp, 0u);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.run(table.file);
    EXPECT_EQ(table.file.FieldsStamp() != stamp, step.changes);
    stamp = table.file.FieldsStamp();
  }
  EXPECT_EQ(table.file.FieldCount(), 3);

  // Another file's descriptors, even read from the same bytes, never share a stamp.
  testing::TestTable link;
  TDataFile other(&link);
  other.FileName = table.Path();
  other.Open();
  EXPECT_NE(other.FieldsStamp(), table.file.FieldsStamp());
  EXPECT_NE(other.FieldsStamp(), 0u);
}

}  // namespace
}  // namespace dorvik::marl
