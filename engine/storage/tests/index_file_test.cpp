// The index file: its header and descriptors on disk, temporary indexes, header checks, descriptor
// changes, the page cache, locks, and the B-tree over real files (split and merge sizes, free-page
// reuse, the property run against std::multimap with a cache small enough to read and write pages
// all the time).

#include "engine/storage/files/index_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/storage/files/file_list.h"
#include "engine/storage/files/lock_retry.h"
#include "engine/storage/files/os_file.h"
#include "engine/storage/files/page_budget.h"
#include "engine/storage/files/redo_journal.h"
#include "engine/storage/formats/btree.h"
#include "engine/storage/formats/table_scramble.h"
#include "engine/storage/tests/btree_checker.h"
#include "engine/storage/tests/btree_property.h"
#include "engine/storage/tests/data_file_fixture.h"

namespace dorvik::marl::testing {
namespace {

std::vector<TFieldDesc> SampleFields() {
  return MakeFields({{"Name", 1, 20}, {"City", 1, 30}, {"Notes", 3, 0, 22}, {"Amount", 6}});
}

// A table "Sample" with its data file and an index file beside it.
struct IndexTable {
  explicit IndexTable(bool in_memory = false) {
    data.Create(SampleFields());
    index.InMemory = in_memory;
    index.FileName = in_memory ? data.directory + "mem/Sample.IDX" : data.directory + "Sample.IDX";
  }
  std::string Path() const { return index.FileName; }
  // A secondary index over field 1 with the given key layout.
  TIndexDescriptor Secondary(const char* name, uint16_t key_size, uint8_t compression = 0,
                             bool unique = false) {
    TIndexDescriptor d;
    d.Name = name;
    d.KeySize = key_size;
    d.Compression = compression;
    d.Unique = unique;
    d.FieldCount = 1;
    d.FieldNumbers[0] = 1;
    return d;
  }
  SampleTable data;
  TIndexFile index{&data.link, &data.file};
};

std::vector<uint8_t> Key(int size, uint32_t value) {
  std::vector<uint8_t> key(size_t(size), 0);
  for (int i = 0; i < 4 && i < size; ++i) key[size_t(size - 1 - i)] = uint8_t(value >> (8 * i));
  return key;
}

// A cursor over one slot in byte order.
struct SlotCursor : TByteOrderCursor {
  explicit SlotCursor(int slot) : TByteOrderCursor(slot) {}
};

TEST(IndexFileHeader, NewFileIsOneHeaderWithTheInternalIndexes) {
  IndexTable t;
  t.index.CreateFile();
  EXPECT_TRUE(t.index.WriteHeader(false));
  const std::vector<uint8_t> bytes = FileBytes(t.Path());
  ASSERT_EQ(bytes.size(), 4096u);
  std::vector<uint8_t> want(4096, 0);
  want[0] = 1;  // change counter after the first write
  want[8] = 5;
  want[9] = 1;  // next page
  const int d31 = 14 + 31 * 120;
  want[size_t(d31)] = 11;
  std::memcpy(&want[size_t(d31 + 1)], "Sys Deleted", 11);
  want[size_t(d31 + 31)] = 5;
  const int d32 = 14 + 32 * 120;
  want[size_t(d32)] = 8;
  std::memcpy(&want[size_t(d32 + 1)], "Sys Text", 8);
  want[size_t(d32 + 31)] = 68;
  want[size_t(d32 + 36)] = 3;
  want[3979] = 1;  // the changed mark goes out with the header
  EXPECT_EQ(bytes, want);
  EXPECT_FALSE(t.index.WriteHeader(false));
}

TEST(IndexFileHeader, DescriptorBytesFollowTheLayout) {
  IndexTable t;
  t.index.CreateFile();
  TIndexDescriptor primary = t.Secondary("", 21, 0, true);
  t.index.SetPrimaryIndex(primary);
  TIndexDescriptor d = t.Secondary("ByCity", 0x0123, 2);
  d.FieldCount = 2;
  d.FieldNumbers[0] = 2;
  d.FieldNumbers[1] = 4;
  d.Descending = true;
  d.CaseInsensitive = true;
  d.FieldDescending[0] = d.FieldDescending[1] = 1;
  d.Uncounted = true;
  t.index.AddIndex(d);
  t.index.SetRecordCount(0x01020304);
  t.index.WriteHeader(true);
  t.index.Close();
  const std::vector<uint8_t> bytes = FileBytes(t.Path());
  ASSERT_EQ(bytes.size(), 4096u);
  EXPECT_EQ(bytes[13], 1);  // one secondary index
  struct Case {
    int offset;
    uint8_t value;
  } cases[] = {
      {14 + 0, 0},   {14 + 31, 21},  {14 + 35, 1},   {14 + 37, 1},     {14 + 54, 1},
      {134 + 0, 6},  {134 + 1, 'B'}, {134 + 6, 'y'}, {134 + 31, 0x23}, {134 + 32, 0x01},
      {134 + 33, 1}, {134 + 34, 1},  {134 + 35, 0},  {134 + 36, 2},    {134 + 37, 2},
      {134 + 38, 1}, {134 + 39, 1},  {134 + 40, 0},  {134 + 54, 2},    {134 + 56, 4},
      {134 + 58, 0}, {134 + 86, 0},  {134 + 100, 1}, {134 + 101, 0},   {3974, 0x04},
      {3975, 0x03},  {3976, 0x02},   {3977, 0x01},   {3978, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(bytes[size_t(c.offset)], c.value) << "offset " << c.offset;

  // A second handle reading the file sees the same definitions.
  IndexTable other;
  TIndexFile reader(&other.data.link, &t.data.file);
  reader.FileName = t.Path();
  reader.Open();
  const TIndexDescriptor back = reader.GetDescriptor(1);
  EXPECT_EQ(back.Name, "ByCity");
  EXPECT_EQ(back.KeySize, 0x0123);
  EXPECT_TRUE(back.Uncounted);
  EXPECT_EQ(reader.GetRecordCount(), 0x01020304);
  reader.Close();
}

TEST(IndexFileHeader, RecordIdsInKeysAreBigEndianWithTheTopBitInverted) {
  struct Case {
    int32_t id;
    uint8_t bytes[4];
  } cases[] = {
      {1, {0x80, 0, 0, 1}},           {0, {0x80, 0, 0, 0}},
      {-1, {0x7F, 0xFF, 0xFF, 0xFF}}, {INT32_MAX, {0xFF, 0xFF, 0xFF, 0xFF}},
      {INT32_MIN, {0, 0, 0, 0}},      {0x01020304, {0x81, 0x02, 0x03, 0x04}},
  };
  for (const Case& c : cases) {
    uint8_t out[4];
    PutKeyRecordId(out, c.id);
    EXPECT_EQ(std::memcmp(out, c.bytes, 4), 0) << c.id;
    EXPECT_EQ(GetKeyRecordId(out), c.id);
  }
  // Unsigned byte order is the signed order of the ids.
  for (size_t i = 0; i + 1 < std::size(cases); ++i)
    for (size_t j = 0; j < std::size(cases); ++j)
      EXPECT_EQ(std::memcmp(cases[i].bytes, cases[j].bytes, 4) < 0, cases[i].id < cases[j].id);
}

// The mend: a temporary index between permanent ones leaves no gap in the written header.
TEST(IndexFileHeader, TemporaryIndexIsLeftOutOfTheWrittenHeaderWithoutAGap) {
  IndexTable t;
  t.index.CreateFile();
  t.index.SetPrimaryIndex(TIndexDescriptor{});
  t.index.WriteHeader(true);
  t.index.Close();
  t.index.Open();  // shared, so that a second handle can open the file
  t.index.AddIndex(t.Secondary("First", 25));
  TIndexDescriptor temp = t.Secondary("Scratch", 25);
  temp.Temporary = true;
  t.index.AddIndex(temp);
  t.index.AddIndex(t.Secondary("Second", 25));
  ASSERT_NE(t.index.WorkFile(), nullptr);
  t.index.WriteHeader(true);

  // In memory the slots stay as they were added.
  EXPECT_EQ(t.index.GetIndexCount(), 3);
  EXPECT_EQ(t.index.GetDescriptor(2).Name, "Scratch");
  EXPECT_EQ(t.index.GetDescriptor(3).Name, "Second");

  // On disk: two secondary indexes in slots 1 and 2, nothing after them.
  const std::vector<uint8_t> bytes = FileBytes(t.Path());
  EXPECT_EQ(bytes[13], 2);
  EXPECT_EQ(TIndexDescriptor::Decode(&bytes[14 + 120]).Name, "First");
  EXPECT_EQ(TIndexDescriptor::Decode(&bytes[14 + 240]).Name, "Second");
  EXPECT_EQ(TIndexDescriptor::Decode(&bytes[14 + 360]).Name, "");

  // Another handle sees one secondary index fewer, and a header that passes the check.
  {
    TIndexFile reader(&t.data.link, &t.data.file);
    reader.FileName = t.Path();
    reader.Open();
    EXPECT_EQ(reader.GetIndexCount(), 2);
    EXPECT_EQ(CodeOf([&] { reader.CheckHeader(); }), 0);
    // Its change reaches the first handle, whose temporary index stays in its slot.
    reader.SetRecordCount(7);
    reader.WriteHeader(false);
    reader.Close();
  }
  EXPECT_TRUE(t.index.RereadHeaderIfChanged());
  EXPECT_EQ(t.index.GetRecordCount(), 7);
  EXPECT_EQ(t.index.GetIndexCount(), 3);
  EXPECT_EQ(t.index.GetDescriptor(2).Name, "Scratch");
  EXPECT_TRUE(t.index.GetDescriptor(2).Temporary);
  EXPECT_EQ(t.index.GetDescriptor(3).Name, "Second");

  // Closing drops the temporary index and its work file.
  const std::string work = t.index.WorkFile()->FileName;
  t.index.Close();
  EXPECT_FALSE(FileList().FileExists(work, false));
  t.index.Open();
  EXPECT_EQ(t.index.GetIndexCount(), 2);
  EXPECT_EQ(t.index.GetDescriptor(2).Name, "Second");
}

// Header changes on disk are seen by the change counter alone, plain and scrambled: a counter
// differing in any one of its bytes brings the whole header in, bytes changed beside an unchanged
// counter leave the image as it is.
TEST(IndexFileHeader, RereadTakesTheHeaderWhenItsCounterChanged) {
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "scrambled" : "plain");
    SampleTable data;
    TDataTableInfo info;
    info.Encrypted = encrypted;
    info.Password = encrypted ? "secret" : "";
    data.Create(SampleFields(), info);
    TIndexFile index(&data.link, &data.file);
    index.FileName = data.directory + "Sample.IDX";
    index.CreateFile();
    index.SetPrimaryIndex(TIndexDescriptor{});
    index.WriteHeader(true);
    index.Close();
    index.Open();
    EXPECT_FALSE(index.RereadHeaderIfChanged());

    // Another handle's write.
    {
      TIndexFile writer(&data.link, &data.file);
      writer.FileName = index.FileName;
      writer.Open();
      writer.SetRecordCount(5);
      writer.WriteHeader(true);
      writer.Close();
    }
    EXPECT_TRUE(index.RereadHeaderIfChanged());
    EXPECT_EQ(index.GetRecordCount(), 5);
    EXPECT_FALSE(index.RereadHeaderIfChanged());

    // The file's header patched in place: its counter and record count.
    const TScrambleSeeds seeds = GetScrambleSeeds();
    const auto patch = [&](uint32_t counter, int32_t records) {
      std::vector<uint8_t> bytes = FileBytes(index.FileName);
      ASSERT_GE(bytes.size(), size_t{kIndexHeaderSize});
      if (encrypted) ScrambleBuffer(bytes.data(), kIndexHeaderSize, seeds.record_a, seeds.record_b);
      PutLE32(&bytes[kIdxHdrChangeCounter], counter);
      PutLE32(&bytes[kIdxHdrRecordCount], static_cast<uint32_t>(records));
      if (encrypted) ScrambleBuffer(bytes.data(), kIndexHeaderSize, seeds.record_a, seeds.record_b);
      WriteFileBytes(index.FileName, bytes);
    };
    const uint32_t start = static_cast<uint32_t>(index.GetChangeCounter());
    struct Step {
      uint32_t counter;
      int32_t records;
      bool changed;
      int32_t records_seen;
    } steps[] = {
        {start, 6, false, 5},
        {start + 1, 7, true, 7},
        {start + 1, 8, false, 7},
        {(start + 1) ^ 0x0000FF00u, 9, true, 9},
        {(start + 1) ^ 0x00FF0000u, 10, true, 10},
        {0x7F000000u | (start & 0xFF), 11, true, 11},
        {0x7F000000u | (start & 0xFF), 12, false, 11},
    };
    for (const Step& step : steps) {
      patch(step.counter, step.records);
      EXPECT_EQ(index.RereadHeaderIfChanged(), step.changed) << step.records;
      EXPECT_EQ(index.GetRecordCount(), step.records_seen) << step.records;
      if (step.changed) {
        EXPECT_EQ(static_cast<uint32_t>(index.GetChangeCounter()), step.counter);
      }
    }
    index.Close();
  }
}

TEST(IndexFileHeader, TemporaryIndexPagesLiveInTheWorkFile) {
  IndexTable t;
  t.index.CreateFile();
  t.index.AddIndex(t.Secondary("Kept", 64));
  TIndexDescriptor temp = t.Secondary("Scratch", 64);
  temp.Temporary = true;
  t.index.AddIndex(temp);
  t.index.AddIndex(t.Secondary("Later", 64));
  SlotCursor scratch(2);
  SlotCursor later(3);
  for (uint32_t i = 0; i < 1500; ++i) {
    BTreeInsertKey(t.index, scratch, Key(64, i).data(), int32_t(i + 1));
    if (i % 3 == 0) BTreeInsertKey(t.index, later, Key(64, i).data(), int32_t(i + 1));
  }
  // The temporary index's pages went to the work file, numbered on their own.
  ASSERT_NE(t.index.WorkFile(), nullptr);
  EXPECT_GT(t.index.GetNextPage(2), 20);
  EXPECT_LT(t.index.GetPageCount(), t.index.GetNextPage(2));
  t.index.WritePages(true);
  t.index.WritePages(false);
  t.index.ReleaseAllPages(true);
  t.index.ReleaseAllPages(false);
  const TreeReport temp_tree = CheckTree(t.index, 2, t.index.GetNextPage(2) - 1, 0);
  EXPECT_EQ(temp_tree.error, "");
  EXPECT_EQ(temp_tree.entries.size(), 1500u);
  const TreeReport later_tree = CheckTree(t.index, 3, t.index.GetPageCount(), 0);
  EXPECT_EQ(later_tree.error, "");
  EXPECT_EQ(later_tree.entries.size(), 500u);
  // Deleting the temporary index: the indexes after it move down with their pages.
  for (uint32_t i = 0; i < 1500; ++i) BTreeDeleteKey(t.index, scratch, Key(64, i).data());
  t.index.DeleteIndex(2, true);
  EXPECT_EQ(t.index.GetIndexCount(), 2);
  EXPECT_EQ(t.index.GetDescriptor(2).Name, "Later");
  EXPECT_EQ(CheckTree(t.index, 2, t.index.GetPageCount(), 0).entries.size(), 500u);
}

TEST(IndexFileHeader, EncryptedTableScramblesHeaderAndPages) {
  SampleTable data;
  TDataTableInfo info;
  info.Encrypted = true;
  info.Password = "secret";
  data.Create(SampleFields(), info);
  TIndexFile index(&data.link, &data.file);
  index.FileName = data.directory + "Sample.IDX";
  index.CreateFile();
  TIndexDescriptor d;
  d.Name = "ByName";
  d.KeySize = 24;
  d.FieldCount = 1;
  d.FieldNumbers[0] = 1;
  d.Unique = true;
  index.AddIndex(d);
  SlotCursor cursor(1);
  for (uint32_t i = 0; i < 500; ++i)
    BTreeInsertKey(index, cursor, Key(24, i).data(), int32_t(i + 1));
  index.WritePages(false);
  index.WriteHeader(true);
  index.Close();
  const std::vector<uint8_t> bytes = FileBytes(index.FileName);
  EXPECT_NE(bytes[8], 5);  // the version byte is not stored plain
  index.Open();
  EXPECT_EQ(index.GetDescriptor(1).Name, "ByName");
  const TreeReport r = CheckTree(index, 1, index.GetPageCount(), 0);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.entries.size(), 500u);
  index.Close();
}

TEST(IndexFileHeader, OpenAndCheckRejectBadHeaders) {
  struct Case {
    const char* what;
    int offset;
    uint8_t value;
    uint16_t open_code;
    uint16_t check_code;
  } cases[] = {
      {"sound", 0, 0, 0, 0},
      {"count 33", 13, 33, MARL_HEADERCORRUPT, 0},
      {"count 32", 13, 32, 0, MARL_HEADERCORRUPT},
      {"count 31", 13, 31, 0, MARL_HEADERCORRUPT},
      {"version 4", 8, 4, 0, MARL_OLDVERSION},
      {"primary with a name", 14, 3, 0, MARL_HEADERCORRUPT},
      {"root page past the file", 134 + 86, 9, 0, MARL_HEADERCORRUPT},
      {"secondary name starts with a digit", 134 + 1, '7', 0, MARL_HEADERCORRUPT},
      {"key field the table lacks", 134 + 54, 9, 0, MARL_HEADERCORRUPT},
      {"BLOB key field", 134 + 54, 3, 0, MARL_HEADERCORRUPT},
      {"text index over a number", 14 + 32 * 120 + 54, 4, 0, MARL_HEADERCORRUPT},
  };
  for (const Case& c : cases) {
    IndexTable t;
    t.index.CreateFile();
    t.index.SetPrimaryIndex(t.Secondary("", 21, 0, true));
    t.index.AddIndex(t.Secondary("ByName", 25));
    TIndexDescriptor text;
    text.Name = "Sys Text";
    text.KeySize = 68;
    text.Compression = 3;
    text.FieldCount = 2;
    text.FieldNumbers[0] = 1;
    text.FieldNumbers[1] = 3;  // a memo
    t.index.SetDescriptor(kSysTextSlot, text);
    t.index.WriteHeader(true);
    t.index.Close();
    std::vector<uint8_t> bytes = FileBytes(t.Path());
    if (c.offset) {
      bytes[size_t(c.offset)] = c.value;
    }
    WriteFileBytes(t.Path(), bytes);
    EXPECT_EQ(CodeOf([&] { t.index.Open(); }), c.open_code) << c.what;
    if (c.open_code == 0) {
      EXPECT_EQ(CodeOf([&] { t.index.CheckHeader(); }), c.check_code) << c.what;
      t.index.Close();
    }
  }
}

TEST(IndexFileDescriptors, AddIndexRejectsBadDefinitions) {
  struct Case {
    const char* what;
    const char* name;
    uint8_t fields;
    uint16_t field;
    uint16_t code;
  } cases[] = {
      {"good", "ByCity", 1, 2, 0},
      {"empty name", "  ", 1, 2, MARL_INDEXNAMEREQUIRED},
      {"digit first", "1st", 1, 2, MARL_INVALIDINDEXNAME},
      {"underscore first", "_x", 1, 2, 0},
      {"high character first", "\xC3\xA9t\xC3\xA9", 1, 2, 0},
      {"name in use, other case", " byname ", 1, 2, MARL_INDEXEXISTS},
      {"BLOB field", "ByNotes", 1, 3, MARL_SEARCHCOLREQD},
      {"seventeen fields", "Wide", 17, 2, MARL_INDEXLIMIT},
  };
  for (const Case& c : cases) {
    IndexTable t;
    t.index.CreateFile();
    t.index.AddIndex(t.Secondary("ByName", 25));
    TIndexDescriptor d = t.Secondary(c.name, 25);
    d.FieldCount = c.fields;
    d.FieldNumbers[0] = c.field;
    uint16_t code = 0;
    try {
      t.index.AddIndex(d);
    } catch (const EMarlEngineError& e) {
      code = e.ErrorCode;
      if (code == MARL_SEARCHCOLREQD) {
        EXPECT_EQ(e.ErrorFieldName, "Notes");
      }
    }
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(t.index.GetIndexCount(), c.code ? 1 : 2) << c.what;
  }
  IndexTable full;
  full.index.CreateFile();
  for (int i = 0; i < 30; ++i)
    full.index.AddIndex(full.Secondary(("I" + std::to_string(i)).c_str(), 25));
  EXPECT_EQ(CodeOf([&] { full.index.AddIndex(full.Secondary("More", 25)); }), MARL_INDEXLIMIT);
}

TEST(IndexFileDescriptors, PrimaryIndexIsDefinedOnce) {
  IndexTable t;
  t.index.CreateFile();
  TIndexDescriptor none;
  t.index.SetPrimaryIndex(none);
  EXPECT_TRUE(t.index.GetNoPrimaryKey());
  t.index.SetPrimaryIndex(t.Secondary("", 21));
  EXPECT_FALSE(t.index.GetNoPrimaryKey());
  EXPECT_TRUE(t.index.GetDescriptor(0).Unique);
  EXPECT_EQ(CodeOf([&] { t.index.SetPrimaryIndex(t.Secondary("", 21)); }), MARL_PRIMARYKEYREDEFINE);
  IndexTable blob;
  blob.index.CreateFile();
  TIndexDescriptor over_memo = blob.Secondary("", 9);
  over_memo.FieldNumbers[0] = 3;
  EXPECT_EQ(CodeOf([&] { blob.index.SetPrimaryIndex(over_memo); }), MARL_SEARCHCOLREQD);
}

TEST(IndexFileDescriptors, NextIndexAddedTakesOverTheDeletedIndexsPages) {
  IndexTable t;
  t.index.CreateFile();
  t.index.AddIndex(t.Secondary("Gone", 200));
  t.index.AddIndex(t.Secondary("Stays", 200));
  SlotCursor gone(1);
  for (uint32_t i = 0; i < 200; ++i)
    BTreeInsertKey(t.index, gone, Key(200, i).data(), int32_t(i + 1));
  const int32_t pages = t.index.GetPageCount();
  ASSERT_GT(pages, 10);
  for (uint32_t i = 0; i < 200; ++i) BTreeDeleteKey(t.index, gone, Key(200, i).data());
  EXPECT_EQ(t.index.GetRootPage(1), 0);
  t.index.DeleteIndex(1, true);
  EXPECT_EQ(t.index.GetIndexCount(), 1);
  EXPECT_EQ(t.index.GetDescriptor(1).Name, "Stays");
  EXPECT_NE(t.index.GetDescriptor(2).FreePage, 0);  // the chain waits in the slot after the last

  t.index.AddIndex(t.Secondary("New", 200));
  SlotCursor fresh(2);
  for (uint32_t i = 0; i < 150; ++i)
    BTreeInsertKey(t.index, fresh, Key(200, i).data(), int32_t(i + 1));
  EXPECT_EQ(t.index.GetPageCount(), pages);  // the file did not grow
  const TreeReport report = CheckTree(t.index, 2, t.index.GetPageCount(), 0, false);
  EXPECT_EQ(report.error, "");
  EXPECT_EQ(report.entries.size(), 150u);
}

TEST(IndexFilePages, SplitAndMergeAtTheGivenSizes) {
  IndexTable t;
  t.index.CreateFile();
  t.index.AddIndex(t.Secondary("Ten", 10, 0, true));
  SlotCursor cursor(1);
  auto leaf_sizes = [&] {
    std::vector<int> sizes;
    const TreeReport r =
        CheckTree(t.index, 1, t.index.GetPageCount(), t.index.GetDescriptor(1).FreePage);
    EXPECT_EQ(r.error, "");
    TPage* root = nullptr;
    t.index.GetPage(1, t.index.GetRootPage(1), root, false, nullptr);
    if (root->IsLeaf()) {
      sizes.push_back(root->KeyCount());
    } else {
      for (int i = 1; i <= root->KeyCount(); ++i) sizes.push_back(root->GetCount(i));
    }
    t.index.ReleasePage(root);
    return sizes;
  };
  auto root_kind = [&] {
    TPage* root = nullptr;
    t.index.GetPage(1, t.index.GetRootPage(1), root, false, nullptr);
    const int kind = root->Kind();
    t.index.ReleasePage(root);
    return kind;
  };
  // Keys 2, 4, 6, ... leave room for keys between them.
  for (uint32_t i = 1; i <= 291; ++i)
    BTreeInsertKey(t.index, cursor, Key(10, 2 * i).data(), int32_t(i));
  EXPECT_EQ(leaf_sizes(), std::vector<int>({291}));
  EXPECT_EQ(root_kind(), kPageRootLeaf);
  BTreeInsertKey(t.index, cursor, Key(10, 2 * 292).data(), 292);
  EXPECT_EQ(leaf_sizes(), std::vector<int>({146, 146}));
  EXPECT_EQ(root_kind(), kPageRootNode);

  // Left 145, page 144: 289 < 291, the two merge and the root collapses onto the merged leaf.
  BTreeDeleteKey(t.index, cursor, Key(10, 2).data());
  BTreeDeleteKey(t.index, cursor, Key(10, 2 * 292).data());
  BTreeDeleteKey(t.index, cursor, Key(10, 2 * 291).data());
  EXPECT_EQ(leaf_sizes(), std::vector<int>({289}));
  EXPECT_EQ(root_kind(), kPageRootLeaf);

  // Left 147, page 144: 291 is not below 291, so they share 146 to the left and 145 to the page.
  for (uint32_t i = 291; i <= 293; ++i)
    BTreeInsertKey(t.index, cursor, Key(10, 2 * i).data(), int32_t(i));
  ASSERT_EQ(leaf_sizes(), std::vector<int>({146, 146}));
  BTreeInsertKey(t.index, cursor, Key(10, 3).data(), 1000);
  EXPECT_EQ(leaf_sizes(), std::vector<int>({147, 146}));
  BTreeDeleteKey(t.index, cursor, Key(10, 2 * 293).data());
  BTreeDeleteKey(t.index, cursor, Key(10, 2 * 292).data());
  EXPECT_EQ(leaf_sizes(), std::vector<int>({146, 145}));

  // Deleting the first key of the right leaf changes its entry in the root.
  TPage* root = nullptr;
  t.index.GetPage(1, t.index.GetRootPage(1), root, false, nullptr);
  const int32_t right = root->GetPointer(2);
  t.index.ReleasePage(root);
  TPage* leaf = nullptr;
  t.index.GetPage(1, right, leaf, false, nullptr);
  const std::vector<uint8_t> first(leaf->KeyAt(1), leaf->KeyAt(1) + 10);
  const std::vector<uint8_t> second(leaf->KeyAt(2), leaf->KeyAt(2) + 10);
  t.index.ReleasePage(leaf);
  BTreeInsertKey(t.index, cursor, Key(10, 5000).data(), 5000);  // keep the page above half
  BTreeDeleteKey(t.index, cursor, first.data());
  t.index.GetPage(1, t.index.GetRootPage(1), root, false, nullptr);
  EXPECT_EQ(std::memcmp(root->KeyAt(2), second.data(), 10), 0);
  t.index.ReleasePage(root);

  // A key smaller than all goes to position 1 of the leftmost leaf and becomes the root's first
  // key.
  BTreeInsertKey(t.index, cursor, Key(10, 0).data(), 77);
  t.index.GetPage(1, t.index.GetRootPage(1), root, false, nullptr);
  EXPECT_EQ(std::memcmp(root->KeyAt(1), Key(10, 0).data(), 10), 0);
  t.index.ReleasePage(root);
  const TKeyLocation at = BTreeFindKey(t.index, cursor, Key(10, 0).data(), false);
  EXPECT_TRUE(at.Found);
  EXPECT_EQ(at.Ordinal, 1);
  EXPECT_EQ(at.Record, 77);
  EXPECT_EQ(t.index.PinnedPages(), 0);
}

TEST(IndexFilePages, EmptyIndexRootIsFreedAndReused) {
  IndexTable t;
  t.index.CreateFile();
  t.index.AddIndex(t.Secondary("One", 8, 0, true));
  SlotCursor cursor(1);
  BTreeInsertKey(t.index, cursor, Key(8, 1).data(), 1);
  const int32_t root = t.index.GetRootPage(1);
  TPage* page = nullptr;
  t.index.GetPage(1, root, page, false, nullptr);
  EXPECT_EQ(page->Kind(), kPageRootLeaf);
  EXPECT_EQ(page->KeyCount(), 1);
  t.index.ReleasePage(page);
  BTreeDeleteKey(t.index, cursor, Key(8, 1).data());
  EXPECT_EQ(t.index.GetRootPage(1), 0);
  EXPECT_EQ(t.index.GetDescriptor(1).FreePage, root);
  BTreeInsertKey(t.index, cursor, Key(8, 2).data(), 2);
  EXPECT_EQ(t.index.GetRootPage(1), root);
  EXPECT_EQ(t.index.GetPageCount(), 1);
  EXPECT_EQ(t.index.GetDescriptor(1).FreePage, 0);
  EXPECT_EQ(CodeOf([&] { BTreeDeleteKey(t.index, cursor, Key(8, 3).data()); }), MARL_INDEXCORRUPT);
}

// Removing a key the index does not hold is a damaged index, wherever the key would lie in a tree
// of three levels: nothing is changed on the way and every key stays.
TEST(IndexFilePages, RemovingAnAbsentKeyChangesNothing) {
  IndexTable t;
  t.index.CreateFile();
  t.index.AddIndex(t.Secondary("Even", 200, 0, true));
  SlotCursor cursor(1);
  constexpr uint32_t kKeys = 600;
  for (uint32_t i = 0; i < kKeys; ++i) {
    BTreeInsertKey(t.index, cursor, Key(200, 2 * i + 2).data(), int32_t(i + 1));
  }
  ASSERT_EQ(CheckTree(t.index, 1, t.index.GetPageCount(), 0).depth, 3);
  const uint32_t absent[] = {0, 1, 3, 301, 2 * kKeys + 1, 2 * kKeys + 100};
  for (uint32_t value : absent) {
    EXPECT_EQ(CodeOf([&] { BTreeDeleteKey(t.index, cursor, Key(200, value).data()); }),
              MARL_INDEXCORRUPT)
        << value;
    EXPECT_EQ(t.index.PinnedPages(), 0) << value;
  }
  const TreeReport r = CheckTree(t.index, 1, t.index.GetPageCount(), 0);
  EXPECT_EQ(r.error, "");
  ASSERT_EQ(r.entries.size(), size_t(kKeys));
  for (uint32_t i = 0; i < kKeys; ++i) {
    const TKeyLocation at = BTreeFindKey(t.index, cursor, Key(200, 2 * i + 2).data(), false);
    ASSERT_TRUE(at.Found) << i;
    EXPECT_EQ(at.Ordinal, int32_t(i + 1));
  }
}

TEST(IndexFilePages, TruncateEmptiesEveryIndex) {
  IndexTable t;
  t.index.CreateFile();
  t.index.AddIndex(t.Secondary("A", 40));
  t.index.AddIndex(t.Secondary("B", 40));
  SlotCursor a(1);
  SlotCursor b(2);
  for (uint32_t i = 0; i < 300; ++i) {
    BTreeInsertKey(t.index, a, Key(40, i).data(), int32_t(i + 1));
    if (i % 2) BTreeDeleteKey(t.index, a, Key(40, i).data());
    BTreeInsertKey(t.index, b, Key(40, i).data(), int32_t(i + 1));
  }
  t.index.SetRecordCount(300);
  t.index.WritePages(false);
  t.index.WriteHeader(false);
  ASSERT_GT(FileBytes(t.Path()).size(), 4096u);
  const int32_t counter = t.index.GetChangeCounter();
  t.index.Truncate();
  EXPECT_EQ(FileBytes(t.Path()).size(), 4096u);
  EXPECT_EQ(t.index.GetPageCount(), 0);
  EXPECT_EQ(t.index.GetRecordCount(), 0);
  EXPECT_GT(t.index.GetChangeCounter(), counter);
  for (int slot : {1, 2}) {
    EXPECT_EQ(t.index.GetRootPage(slot), 0);
    EXPECT_EQ(t.index.GetDescriptor(slot).FreePage, 0);
  }
  EXPECT_EQ(t.index.GetIndexCount(), 2);  // the definitions stay
  BTreeInsertKey(t.index, a, Key(40, 7).data(), 7);
  EXPECT_EQ(t.index.GetRootPage(1), 1);
}

TEST(IndexFilePages, CompressedLeafSplitsOnBytesNotEntries) {
  IndexTable t;
  t.index.CreateFile();
  // Keys that differ only in their last byte pack to 1 + 1 + 4 = 6 bytes each under leading
  // compression: 680 entries (4080 bytes, the first one 4 bytes longer) fit, far more than the
  // 291 an uncompressed leaf of 10-byte keys holds.
  t.index.AddIndex(t.Secondary("Packed", 10, kCompressLeading, true));
  SlotCursor cursor(1);
  int inserted = 0;
  for (uint32_t i = 0; i < 2000; ++i) {
    std::vector<uint8_t> key(10, 'K');
    key[8] = uint8_t(i >> 8);
    key[9] = uint8_t(i);
    BTreeInsertKey(t.index, cursor, key.data(), int32_t(i + 1));
    ++inserted;
    TPage* root = nullptr;
    t.index.GetPage(1, t.index.GetRootPage(1), root, false, nullptr);
    const bool split = !root->IsLeaf();
    const int bytes = root->BytesUsed();
    t.index.ReleasePage(root);
    if (split) break;
    EXPECT_LE(bytes, kPageDataSize);
  }
  // Each new key after the first shares 8 leading bytes, or 9 within a run of 256.
  EXPECT_GT(inserted, 291);
  const TreeReport r = CheckTree(t.index, 1, t.index.GetPageCount(), 0);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.depth, 2);
}

TEST(IndexFilePages, CacheKeepsTwoPagesPerIndexAndGrowsWhileLocked) {
  IndexTable t;
  TBufferLimits two_pages;
  two_pages.MaxIndexBufferSize = 16384;
  t.data.link.session.SetBufferLimits(two_pages);
  t.index.CreateFile();
  t.index.WriteHeader(true);
  t.index.AddIndex(t.Secondary("Wide", 400, 0, true));
  EXPECT_EQ(t.index.CacheLimit(), 2);
  SlotCursor cursor(1);
  for (uint32_t i = 0; i < 100; ++i)
    BTreeInsertKey(t.index, cursor, Key(400, i).data(), int32_t(i));
  // Pages went to the file to make room: the cache grew only for pinned pages of a descent.
  EXPECT_GT(t.index.Stats().PagesWritten, 0);
  EXPECT_LE(t.index.CachedPages(1), t.index.CacheCapacity(1));
  t.index.TrimPageCache();
  EXPECT_LE(t.index.CachedPages(1), 2);

  // Reading the tree again with room for eight pages: hits on cached pages, misses read from the
  // file.
  TBufferLimits limits;
  limits.MaxIndexBufferSize = 8 * 8192;
  t.data.link.session.SetBufferLimits(limits);
  t.index.TrimPageCache();
  EXPECT_EQ(t.index.CacheCapacity(1), 8);
  t.index.ResetStats();
  for (uint32_t i = 0; i < 100; ++i)
    ASSERT_TRUE(BTreeFindKey(t.index, cursor, Key(400, i).data(), false).Found);
  const TPageCacheStats s = t.index.Stats();
  EXPECT_EQ(s.Requests, s.Hits + s.Misses);
  EXPECT_GT(s.Hits, 0);
  EXPECT_GT(s.Misses, 0);
  EXPECT_EQ(s.PagesRead, s.Misses);

  // Under a transaction nothing is written to make room: the cache grows instead.
  t.data.link.session.SetBufferLimits(two_pages);
  t.index.TrimPageCache();
  t.data.link.locked = true;
  t.index.ResetStats();
  for (uint32_t i = 100; i < 200; ++i)
    BTreeInsertKey(t.index, cursor, Key(400, i).data(), int32_t(i));
  EXPECT_EQ(t.index.Stats().PagesWritten, 0);
  EXPECT_GT(t.index.CacheCapacity(1), 2);
  EXPECT_GE(t.index.CacheCapacity(1), t.index.CachedPages(1));
  t.data.link.locked = false;
  // Dirty pages go out in runs of consecutive numbers.
  EXPECT_TRUE(t.index.WritePages(false));
  EXPECT_LT(t.index.Stats().WriteRuns, t.index.Stats().PagesWritten);
  EXPECT_FALSE(t.index.WritePages(false));
}

// With the session's default limits an index of a few hundred pages (keys of 60-character names
// for some 10,000 rows) stays cached whole: removing every tenth key, as a DELETE of scattered
// rows does, reads no page back from the file.
TEST(IndexFilePages, DefaultCacheKeepsAnIndexOfAFewHundredPages) {
  IndexTable t;
  t.index.CreateFile();
  t.index.WriteHeader(true);
  t.index.AddIndex(t.Secondary("Names", 64));
  SlotCursor cursor(1);
  constexpr uint32_t kKeys = 15000;
  // Scattered insertion order leaves the leaves part full, as a table's secondary index is.
  for (uint32_t i = 0; i < kKeys; ++i) {
    const uint32_t v = (i * 7919) % kKeys;
    BTreeInsertKey(t.index, cursor, Key(64, v).data(), int32_t(v + 1));
  }
  t.index.WritePages(false);
  const int32_t pages = t.index.GetPageCount();
  EXPECT_GT(pages, 300);
  ASSERT_LT(pages, t.index.CacheLimit());
  EXPECT_EQ(t.index.CachedPages(1), pages);

  t.index.ResetStats();
  for (uint32_t v = 0; v < kKeys; v += 10) BTreeDeleteKey(t.index, cursor, Key(64, v).data());
  const TPageCacheStats s = t.index.Stats();
  EXPECT_EQ(s.Misses, 0);
  EXPECT_EQ(s.PagesRead, 0);
  EXPECT_GT(s.Hits, 0);
  const TreeReport r =
      CheckTree(t.index, 1, t.index.GetPageCount(), t.index.GetDescriptor(1).FreePage);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.entries.size(), size_t(kKeys - kKeys / 10));
}

// The pins count follows pages taken and given back, also a page taken twice and a page given
// back once too often; pages dropped from the caches while held take their pins with them, and
// giving them back afterwards leaves the count alone.
TEST(IndexFilePages, PinsAreCountedAsPagesAreTakenAndGivenBack) {
  IndexTable t;
  t.index.CreateFile();
  t.index.WriteHeader(true);
  t.index.AddIndex(t.Secondary("Wide", 400, 0, true));
  SlotCursor cursor(1);
  for (uint32_t i = 0; i < 60; ++i) BTreeInsertKey(t.index, cursor, Key(400, i).data(), int32_t(i));
  ASSERT_EQ(t.index.PinnedPages(), 0);
  TPage* root = nullptr;
  ASSERT_TRUE(t.index.GetPage(1, t.index.GetRootPage(1), root, false, nullptr));
  ASSERT_NE(root->Kind(), kPageRootLeaf);
  const int32_t leaf_number = root->GetPointer(1);
  TPage* again = nullptr;
  ASSERT_TRUE(t.index.GetPage(1, root->Number(), again, false, nullptr));
  EXPECT_EQ(again, root);
  TPage* leaf = nullptr;
  ASSERT_TRUE(t.index.GetPage(1, leaf_number, leaf, false, nullptr));
  EXPECT_EQ(t.index.PinnedPages(), 3);
  t.index.ReleasePage(again);
  EXPECT_EQ(t.index.PinnedPages(), 2);
  t.index.ReleasePage(leaf);
  t.index.ReleasePage(leaf);  // once too often: nothing more to give back
  EXPECT_EQ(t.index.PinnedPages(), 1);
  t.index.ReleasePage(root);
  EXPECT_EQ(t.index.PinnedPages(), 0);

  // Dropped while held (written first: a pinned page is not written).
  EXPECT_TRUE(t.index.WritePages(false));
  ASSERT_TRUE(t.index.GetPage(1, t.index.GetRootPage(1), root, false, nullptr));
  ASSERT_TRUE(t.index.GetPage(1, leaf_number, leaf, false, nullptr));
  ASSERT_TRUE(t.index.GetPage(1, leaf_number, again, false, nullptr));
  EXPECT_EQ(t.index.PinnedPages(), 3);
  t.index.ReleaseAllPages(false);
  EXPECT_EQ(t.index.CachedPages(1), 0);
  EXPECT_EQ(t.index.PinnedPages(), 0);
  t.index.ReleasePage(leaf);
  t.index.ReleasePage(again);
  t.index.ReleasePage(root);
  EXPECT_EQ(t.index.PinnedPages(), 0);

  // Read back from the file into the emptied cache, counted as before.
  ASSERT_TRUE(t.index.GetPage(1, leaf_number, leaf, false, nullptr));
  EXPECT_EQ(leaf->Number(), leaf_number);
  EXPECT_EQ(t.index.PinnedPages(), 1);
  t.index.ReleasePage(leaf);
  EXPECT_EQ(t.index.PinnedPages(), 0);
  for (uint32_t i = 0; i < 60; ++i)
    ASSERT_TRUE(BTreeFindKey(t.index, cursor, Key(400, i).data(), false).Found);
  EXPECT_EQ(t.index.PinnedPages(), 0);
}

// A cached page object taken over to read another page keeps nothing of the page it held: leaves
// of compressed keys of every length are read again and again through two page objects.
TEST(IndexFilePages, PageObjectsTakenOverForReadingHoldOnlyThePageRead) {
  IndexTable t;
  t.index.CreateFile();
  t.index.SetPrimaryIndex(TIndexDescriptor{});
  t.index.AddIndex(t.Secondary("Full", 24, kCompressFull));
  SlotCursor cursor(1);
  std::map<std::string, int32_t> expected;
  std::vector<std::string> inserted;
  for (uint32_t i = 0; i < 3000; ++i) {
    const uint32_t v = (i * 7919) % 3000;
    std::vector<uint8_t> key(24, 0);
    key[0] = uint8_t(v >> 8);
    key[1] = uint8_t(v);
    // Text of 0 to 17 letters after the number: trailing zeros cut from every length.
    for (uint32_t j = 0; j < v % 18; ++j) key[2 + j] = uint8_t('a' + (v + j) % 26);
    PutKeyRecordId(key.data() + 20, int32_t(i + 1));
    BTreeInsertKey(t.index, cursor, key.data(), int32_t(i + 1));
    expected[std::string(key.begin(), key.end())] = int32_t(i + 1);
    inserted.emplace_back(key.begin(), key.end());
  }
  t.index.WritePages(false);
  TBufferLimits two_pages;
  two_pages.MaxIndexBufferSize = 16384;
  t.data.link.session.SetBufferLimits(two_pages);
  t.index.TrimPageCache();
  t.index.ResetStats();
  const TreeReport r = CheckTree(t.index, 1, t.index.GetPageCount(), 0);
  EXPECT_EQ(r.error, "");
  ASSERT_EQ(r.entries.size(), expected.size());
  auto want = expected.begin();
  for (const LeafEntry& entry : r.entries) {
    EXPECT_EQ(entry.key, want->first);
    EXPECT_EQ(entry.record, want->second);
    ++want;
  }
  // In the order of insertion nearly every search reads its leaf into the other page object.
  SlotCursor reader(1);
  for (const std::string& key : inserted) {
    const TKeyLocation at =
        BTreeFindKey(t.index, reader, reinterpret_cast<const uint8_t*>(key.data()), false);
    ASSERT_TRUE(at.Found);
    EXPECT_EQ(at.Record, expected[key]);
  }
  EXPECT_GT(t.index.Stats().PagesRead, 2000);
}

TEST(IndexFilePages, TreeSurvivesCloseAndReopen) {
  IndexTable t;
  t.index.CreateFile();
  t.index.SetPrimaryIndex(TIndexDescriptor{});
  t.index.AddIndex(t.Secondary("Full", 24, kCompressFull));
  SlotCursor cursor(1);
  for (uint32_t i = 0; i < 3000; ++i) {
    std::vector<uint8_t> key = Key(20, (i * 7919) % 3000);
    key.resize(24);
    PutKeyRecordId(key.data() + 20, int32_t(i));
    BTreeInsertKey(t.index, cursor, key.data(), int32_t(i + 1));
  }
  t.index.WritePages(false);
  t.index.WriteHeader(false);
  t.index.Close();
  TIndexFile again(&t.data.link, &t.data.file);
  again.FileName = t.Path();
  again.Open();
  EXPECT_EQ(CodeOf([&] { again.CheckHeader(); }), 0);
  const TreeReport r = CheckTree(again, 1, again.GetPageCount(), again.GetDescriptor(1).FreePage);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.entries.size(), 3000u);
  again.Close();
}

TEST(IndexFilePages, ManyChangedPagesGoOutInBoundedRunsAndReadBackWhole) {
  IndexTable t;
  t.index.CreateFile();
  t.index.WriteHeader(true);
  t.index.AddIndex(t.Secondary("Wide", 400, 0, true));
  SlotCursor cursor(1);
  // Under a transaction every new page stays in the cache, numbered one after another.
  t.data.link.locked = true;
  t.index.ResetStats();
  for (uint32_t i = 0; i < 1500; ++i) {
    BTreeInsertKey(t.index, cursor, Key(400, (i * 7919) % 1500).data(), int32_t(i + 1));
  }
  EXPECT_EQ(t.index.Stats().PagesWritten, 0);
  t.data.link.locked = false;
  ASSERT_TRUE(t.index.WritePages(false));
  const TPageCacheStats s = t.index.Stats();
  EXPECT_GT(s.PagesWritten, 200);
  EXPECT_GE(s.WriteRuns * 64, s.PagesWritten);  // no write longer than 64 pages
  t.index.WriteHeader(false);
  t.index.Close();
  TIndexFile again(&t.data.link, &t.data.file);
  again.FileName = t.Path();
  again.Open();
  const TreeReport r = CheckTree(again, 1, again.GetPageCount(), again.GetDescriptor(1).FreePage);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.entries.size(), 1500u);
  // Every key is found through the cache and its binary search after the reopen.
  SlotCursor reader(1);
  for (uint32_t i = 0; i < 1500; i += 7) {
    EXPECT_TRUE(BTreeFindKey(again, reader, Key(400, i).data(), false).Found) << i;
  }
  again.Close();
}

TEST(IndexFilePages, ShortReadOnlyWhileTheTableHasWrittenAndHoldsTheFile) {
  IndexTable t;
  t.index.CreateFile();
  t.index.WriteHeader(true);
  t.index.AddIndex(t.Secondary("Short", 8, 0, true));
  // A page number inside the counted pages but beyond the end of the file.
  t.index.SetNextPage(1, 3);
  t.data.link.written = false;
  TPage* page = nullptr;
  EXPECT_EQ(CodeOf([&] { t.index.GetPage(1, 2, page, false, nullptr); }), MARL_READERR);
  t.data.link.written = true;
  EXPECT_EQ(CodeOf([&] { t.index.GetPage(1, 2, page, false, nullptr); }), 0);  // exclusive
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->KeyCount(), 0);
  t.index.ReleasePage(page);
  EXPECT_EQ(CodeOf([&] { t.index.GetPage(1, 0, page, false, nullptr); }), MARL_INDEXCORRUPT);
}

// ---------------------------------------------------------------------------------------------
// Changed pages: each cache keeps the numbers of its pages given back changed, and a write takes
// exactly those.

// The writes of page images that reach the system, as page numbers in the order written; the
// call numbered `fail_at` (from 1, 0 for none) fails as a full disk does.
class RecordingWrites : public OsFileCalls {
 public:
  ssize_t PWrite(int fd, const void* buffer, size_t count, off_t offset) override {
    if (++calls == fail_at) {
      errno = ENOSPC;
      return -1;
    }
    for (size_t at = 0; at < count; at += size_t(kIndexPageSize)) {
      pages.push_back(int32_t((offset + off_t(at)) / kIndexPageSize));
    }
    return OsFileCalls::PWrite(fd, buffer, count, offset);
  }
  std::vector<int32_t> pages;
  int calls = 0;
  int fail_at = 0;
};

bool StrictlyAscending(const std::vector<int32_t>& numbers) {
  for (size_t i = 1; i < numbers.size(); ++i)
    if (numbers[i] <= numbers[i - 1]) return false;
  return true;
}

// The keys of one index as CheckTree reports them, against the keys it should hold.
void ExpectIndexHolds(TIndexFile& index, int slot, const std::map<uint32_t, int32_t>& keys,
                      uint16_t key_size) {
  // The indexes share the file: each holds only some of its pages.
  const TreeReport r =
      CheckTree(index, slot, index.GetPageCount(), index.GetDescriptor(slot).FreePage, false);
  EXPECT_EQ(r.error, "") << "slot " << slot;
  ASSERT_EQ(r.entries.size(), keys.size()) << "slot " << slot;
  auto want = keys.begin();
  for (const LeafEntry& entry : r.entries) {
    const std::vector<uint8_t> key = Key(key_size, want->first);
    EXPECT_EQ(entry.key, std::string(key.begin(), key.end())) << "slot " << slot;
    EXPECT_EQ(entry.record, want->second) << "slot " << slot;
    ++want;
  }
}

// The file as it was written: every cached page dropped and the header read back, each index
// holds its keys.
void ExpectFileHolds(IndexTable& t, const std::vector<std::map<uint32_t, int32_t>>& model,
                     uint16_t key_size) {
  t.index.ReleaseAllPages(false);
  t.index.ReadHeader();
  for (size_t i = 0; i < model.size(); ++i)
    ExpectIndexHolds(t.index, int(i) + 1, model[i], key_size);
}

TEST(IndexFilePages, NotedChangedPagesFollowTheCache) {
  TPageCache cache;
  std::vector<std::unique_ptr<TPage>> owned;
  auto add = [&](int32_t number) {
    owned.push_back(std::make_unique<TPage>(nullptr));
    TPage* page = owned.back().get();
    page->SetNumber(number);
    int position = 0;
    EXPECT_FALSE(cache.Find(number, position));
    cache.Insert(position, page);
    return page;
  };
  // Numbers across several words of the bitmap, noted out of order and some more than once.
  std::map<int32_t, TPage*> pages;
  for (int32_t n : {3, 64, 63, 200, 1, 128, 65}) pages[n] = add(n);
  for (int32_t n : {200, 3, 64, 200, 1, 65, 3, 128, 63}) {
    pages[n]->SetChanged(true);
    cache.NoteChanged(n);
  }
  EXPECT_EQ(cache.ChangedCount(), 7);
  pages[65]->Pin();               // held: stays noted, not handed out
  pages[128]->SetChanged(false);  // written elsewhere: forgotten
  cache.Remove(pages[63]);        // left the cache while changed: forgotten
  EXPECT_FALSE(cache.IsNotedChanged(63));
  std::vector<TPage*> out;
  cache.CollectChanged(out);
  std::vector<int32_t> numbers;
  for (TPage* page : out) numbers.push_back(page->Number());
  EXPECT_EQ(numbers, (std::vector<int32_t>{1, 3, 64, 200}));
  EXPECT_EQ(cache.ChangedCount(), 5);
  EXPECT_TRUE(cache.IsNotedChanged(65));
  EXPECT_FALSE(cache.IsNotedChanged(128));

  // Written: forgotten, once or twice; the held page given back changed stays.
  for (TPage* page : out) {
    page->SetChanged(false);
    cache.ForgetChanged(page->Number());
  }
  cache.ForgetChanged(1);
  EXPECT_EQ(cache.ChangedCount(), 1);
  pages[65]->Unpin();
  out.clear();
  cache.CollectChanged(out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->Number(), 65);

  // A moved cache takes its notes along; the one moved from has none, and taking every page
  // forgets them all.
  pages[1]->SetChanged(true);
  cache.NoteChanged(1);
  TPageCache moved(std::move(cache));
  EXPECT_EQ(cache.ChangedCount(), 0);
  EXPECT_FALSE(cache.IsNotedChanged(1));
  EXPECT_EQ(moved.ChangedCount(), 2);
  EXPECT_TRUE(moved.IsNotedChanged(1));
  EXPECT_EQ(moved.TakeAll().size(), 6u);
  EXPECT_EQ(moved.ChangedCount(), 0);
  EXPECT_FALSE(moved.IsNotedChanged(1));
  EXPECT_FALSE(moved.IsNotedChanged(65));
}

// Several indexes changed together, with a cache that holds them and with one of two pages that
// writes to make room, inside a transaction and outside: every write puts each changed page out
// once in ascending numbers, a write with nothing changed writes nothing, and another opening of
// the file reads every index as it is.
TEST(IndexFilePages, AWriteTakesEveryChangedPageOnceInFileOrder) {
  struct Case {
    int cache_pages;
    bool locked;
  };
  for (const Case c : {Case{0, true}, Case{0, false}, Case{2, false}, Case{2, true}}) {
    SCOPED_TRACE(::testing::Message() << "cache " << c.cache_pages << " locked " << c.locked);
    IndexTable t;
    if (c.cache_pages > 0) {
      TBufferLimits limits;
      limits.MaxIndexBufferSize = c.cache_pages * 8192;
      t.data.link.session.SetBufferLimits(limits);
    }
    t.index.CreateFile();
    t.index.WriteHeader(true);
    constexpr uint16_t kSize = 100;
    std::vector<std::map<uint32_t, int32_t>> model(3);
    for (const char* name : {"A", "B", "C"}) t.index.AddIndex(t.Secondary(name, kSize, 0, true));
    // Each step inserts keys not there yet (the numbers run through all of 0..3999 once) and may
    // delete keys of the first step.
    auto step = [&](uint32_t from, uint32_t to, bool deletes) {
      t.data.link.locked = c.locked;
      for (uint32_t i = from; i < to; ++i) {
        for (int slot = 1; slot <= 3; ++slot) {
          if (slot == 2 && i % 3 != 0) continue;  // B changes less often than the others
          SlotCursor cursor(slot);
          auto value = [&](uint32_t n) { return (n * 7919 + uint32_t(slot)) % 4000; };
          auto& keys = model[size_t(slot - 1)];
          const uint32_t v = value(i);
          BTreeInsertKey(t.index, cursor, Key(kSize, v).data(), int32_t(i + 1));
          keys[v] = int32_t(i + 1);
          if (deletes && i % 2 == 0) {
            // A key of the first step goes.
            const uint32_t old = value(i - 600);
            BTreeDeleteKey(t.index, cursor, Key(kSize, old).data());
            keys.erase(old);
          }
        }
      }
      t.data.link.locked = false;
      RecordingWrites writes;
      const int64_t before = t.index.Stats().PagesWritten;
      {
        ScopedOsFileCalls install(&writes);
        t.index.WritePages(false);
      }
      EXPECT_TRUE(StrictlyAscending(writes.pages));
      EXPECT_EQ(int64_t(writes.pages.size()), t.index.Stats().PagesWritten - before);
      RecordingWrites again;
      {
        ScopedOsFileCalls install(&again);
        EXPECT_FALSE(t.index.WritePages(false));
      }
      EXPECT_EQ(again.calls, 0);
      t.index.WriteHeader(false);
      ExpectFileHolds(t, model, kSize);
      return writes.pages;
    };
    const std::vector<int32_t> first = step(0, 600, false);
    // Pages written to make room are not written again at the end.
    if (c.cache_pages == 0 || c.locked) {
      EXPECT_GT(first.size(), 30u);
    } else {
      EXPECT_LT(first.size(), 30u);
    }
    // Pages written, changed again and written again; then a few keys: only their pages.
    const std::vector<int32_t> second = step(600, 900, true);
    EXPECT_FALSE(second.empty());
    const std::vector<int32_t> few = step(900, 901, false);
    EXPECT_FALSE(few.empty());
    EXPECT_LE(few.size(), 3u * 4u);  // at most a path through each index
  }
}

// Changes given up (the caches emptied and the header read again, as a rollback does) are never
// written; a truncated file takes only the pages made after the cut.
TEST(IndexFilePages, ChangesGivenUpOrCutAwayAreNotWritten) {
  IndexTable t;
  t.index.CreateFile();
  t.index.WriteHeader(true);
  constexpr uint16_t kSize = 64;
  t.index.AddIndex(t.Secondary("A", kSize, 0, true));
  t.index.AddIndex(t.Secondary("B", kSize, 0, true));
  std::vector<std::map<uint32_t, int32_t>> model(2);
  SlotCursor a(1);
  SlotCursor b(2);
  for (uint32_t i = 0; i < 500; ++i) {
    BTreeInsertKey(t.index, a, Key(kSize, i).data(), int32_t(i + 1));
    model[0][i] = int32_t(i + 1);
  }
  t.index.WritePages(false);
  t.index.WriteHeader(false);

  t.data.link.locked = true;
  for (uint32_t i = 500; i < 900; ++i) {
    BTreeInsertKey(t.index, a, Key(kSize, i).data(), int32_t(i + 1));
    BTreeInsertKey(t.index, b, Key(kSize, i).data(), int32_t(i + 1));
  }
  t.data.link.locked = false;
  t.index.ReleaseAllPages(false);
  t.index.ReadHeader();
  RecordingWrites none;
  {
    ScopedOsFileCalls install(&none);
    EXPECT_FALSE(t.index.WritePages(false));
  }
  EXPECT_EQ(none.calls, 0);
  ExpectFileHolds(t, model, kSize);
  // Changed after that: written.
  BTreeInsertKey(t.index, b, Key(kSize, 7).data(), 8);
  model[1][7] = 8;
  EXPECT_TRUE(t.index.WritePages(false));
  t.index.WriteHeader(false);
  ExpectFileHolds(t, model, kSize);

  // Changes made before the file is cut go nowhere; the file grows again with the new pages.
  t.data.link.locked = true;
  for (uint32_t i = 0; i < 300; ++i) BTreeDeleteKey(t.index, a, Key(kSize, i).data());
  t.data.link.locked = false;
  t.index.Truncate();
  for (auto& keys : model) keys.clear();
  for (uint32_t i = 0; i < 200; ++i) {
    BTreeInsertKey(t.index, b, Key(kSize, i).data(), int32_t(i + 1));
    model[1][i] = int32_t(i + 1);
  }
  RecordingWrites writes;
  {
    ScopedOsFileCalls install(&writes);
    EXPECT_TRUE(t.index.WritePages(false));
  }
  EXPECT_TRUE(StrictlyAscending(writes.pages));
  EXPECT_EQ(int32_t(writes.pages.size()), t.index.GetPageCount());
  t.index.WriteHeader(false);
  ExpectFileHolds(t, model, kSize);
}

// A write failing part way leaves the pages it did not write changed: the next write puts out
// exactly those, and the file then holds every index.
TEST(IndexFilePages, AFailedWriteLeavesTheRestForTheNext) {
  IndexTable t;
  t.index.CreateFile();
  t.index.WriteHeader(true);
  constexpr uint16_t kSize = 64;
  std::vector<std::map<uint32_t, int32_t>> model(2);
  t.index.AddIndex(t.Secondary("A", kSize, 0, true));
  t.index.AddIndex(t.Secondary("B", kSize, 0, true));
  for (uint32_t i = 0; i < 1200; ++i) {
    for (int slot = 1; slot <= 2; ++slot) {
      SlotCursor cursor(slot);
      BTreeInsertKey(t.index, cursor, Key(kSize, i).data(), int32_t(i + 1));
      model[size_t(slot - 1)][i] = int32_t(i + 1);
    }
  }
  t.index.WritePages(false);
  t.index.WriteHeader(false);
  // Keys scattered over both indexes: many short runs of changed pages.
  t.data.link.locked = true;
  for (uint32_t i = 0; i < 1200; i += 37) {
    for (int slot = 1; slot <= 2; ++slot) {
      SlotCursor cursor(slot);
      BTreeDeleteKey(t.index, cursor, Key(kSize, i).data());
      model[size_t(slot - 1)].erase(i);
    }
  }
  t.data.link.locked = false;
  RecordingWrites failing;
  failing.fail_at = 3;
  {
    ScopedOsFileCalls install(&failing);
    EXPECT_EQ(CodeOf([&] { t.index.WritePages(false); }), MARL_WRITEERR);
  }
  ASSERT_EQ(failing.calls, 3);
  const std::vector<int32_t> written = failing.pages;
  ASSERT_FALSE(written.empty());
  RecordingWrites rest;
  {
    ScopedOsFileCalls install(&rest);
    EXPECT_TRUE(t.index.WritePages(false));
  }
  EXPECT_TRUE(StrictlyAscending(rest.pages));
  ASSERT_FALSE(rest.pages.empty());
  // Nothing written twice, and the rest begins where the failed write did.
  EXPECT_LT(written.back(), rest.pages.front());
  t.index.WriteHeader(false);
  ExpectFileHolds(t, model, kSize);
}

// Trimming a cache keeps its most recently used pages in their order, with the pages held or
// changed whatever their age; the changed ones still go out at the next write. With too few
// pages free it writes the changed ones first.
TEST(IndexFilePages, TrimmingKeepsTheMostRecentPagesInTheirOrder) {
  IndexTable t;
  t.index.CreateFile();
  t.index.WriteHeader(true);
  t.index.AddIndex(t.Secondary("Wide", 400, 0, true));
  SlotCursor cursor(1);
  for (uint32_t i = 0; i < 600; ++i)
    BTreeInsertKey(t.index, cursor, Key(400, i).data(), int32_t(i + 1));
  t.index.WritePages(false);
  const int32_t pages = t.index.GetPageCount();
  ASSERT_GT(pages, 40);
  ASSERT_EQ(t.index.CachedPages(1), pages);
  auto touch = [&](int32_t number) {
    TPage* page = nullptr;
    ASSERT_TRUE(t.index.GetPage(1, number, page, false, nullptr));
    t.index.ReleasePage(page);
  };
  // Every page touched in turn; then an old one held and another changed.
  for (int32_t n = 1; n <= pages; ++n) touch(n);
  TPage* held = nullptr;
  ASSERT_TRUE(t.index.GetPage(1, 2, held, false, nullptr));
  TPage* changed = nullptr;
  ASSERT_TRUE(t.index.GetPage(1, 3, changed, false, nullptr));
  changed->SetChanged(true);
  t.index.ReleasePage(changed);
  // The six most recent, touched out of their numbers' order.
  const std::vector<int32_t> order = {pages - 2, pages, pages - 5, pages - 1, pages - 3, pages - 4};
  for (int32_t n : order) touch(n);

  TBufferLimits limits;
  limits.MaxIndexBufferSize = 8 * 8192;
  t.data.link.session.SetBufferLimits(limits);
  t.index.ResetStats();
  t.index.TrimPageCache();
  EXPECT_EQ(t.index.CachedPages(1), 8);
  EXPECT_EQ(t.index.Stats().PagesWritten, 0);
  // The most recent first: taken in that order each is among the four most recent.
  for (size_t i = 0; i < 4; ++i) {
    const int64_t quick = t.index.Stats().QuickHits;
    touch(order[order.size() - 1 - i]);
    EXPECT_EQ(t.index.Stats().QuickHits, quick + 1) << i;
  }
  for (int32_t n : {order[0], order[1], 2, 3}) touch(n);
  EXPECT_EQ(t.index.Stats().Misses, 0);
  t.index.ReleasePage(held);
  EXPECT_EQ(t.index.PinnedPages(), 0);
  EXPECT_TRUE(t.index.WritePages(false));
  EXPECT_EQ(t.index.Stats().PagesWritten, 1);
  touch(1);
  EXPECT_EQ(t.index.Stats().Misses, 1);

  // Every page changed under a lock: the trim writes them, then gives up the oldest.
  TBufferLimits large;
  t.data.link.session.SetBufferLimits(large);
  t.index.TrimPageCache();
  t.data.link.locked = true;
  for (uint32_t i = 0; i < 600; ++i) BTreeDeleteKey(t.index, cursor, Key(400, i).data());
  for (uint32_t i = 0; i < 600; ++i)
    BTreeInsertKey(t.index, cursor, Key(400, i).data(), int32_t(i + 2));
  t.data.link.locked = false;
  ASSERT_GT(t.index.CachedPages(1), 8);
  t.data.link.session.SetBufferLimits(limits);
  t.index.ResetStats();
  t.index.TrimPageCache();
  EXPECT_GT(t.index.Stats().PagesWritten, 0);
  EXPECT_EQ(t.index.CachedPages(1), 8);
  EXPECT_FALSE(t.index.WritePages(false));
  const std::vector<std::map<uint32_t, int32_t>> model = [] {
    std::vector<std::map<uint32_t, int32_t>> m(1);
    for (uint32_t i = 0; i < 600; ++i) m[0][i] = int32_t(i + 2);
    return m;
  }();
  t.index.WriteHeader(false);
  ExpectFileHolds(t, model, 400);
}

// Temporary indexes write to their work file on their own; deleting one moves the changed pages
// of the indexes after it down with their caches, and they are still written.
TEST(IndexFilePages, ChangedPagesMoveWithTheirIndex) {
  IndexTable t;
  t.index.CreateFile();
  t.index.WriteHeader(true);
  constexpr uint16_t kSize = 64;
  t.index.AddIndex(t.Secondary("Kept", kSize, 0, true));
  TIndexDescriptor temp = t.Secondary("Scratch", kSize, 0, true);
  temp.Temporary = true;
  t.index.AddIndex(temp);
  t.index.AddIndex(t.Secondary("Later", kSize, 0, true));
  std::vector<std::map<uint32_t, int32_t>> model(2);
  SlotCursor kept(1);
  SlotCursor scratch(2);
  SlotCursor later(3);
  t.data.link.locked = true;
  for (uint32_t i = 0; i < 400; ++i) {
    BTreeInsertKey(t.index, kept, Key(kSize, i).data(), int32_t(i + 1));
    BTreeInsertKey(t.index, scratch, Key(kSize, i).data(), int32_t(i + 1));
    model[0][i] = int32_t(i + 1);
  }
  t.data.link.locked = false;
  const int64_t before = t.index.Stats().PagesWritten;
  EXPECT_TRUE(t.index.WritePages(false));
  const int64_t permanent = t.index.Stats().PagesWritten - before;
  EXPECT_EQ(permanent, t.index.GetPageCount());
  EXPECT_TRUE(t.index.WritePages(true));
  EXPECT_EQ(t.index.Stats().PagesWritten - before - permanent, t.index.GetNextPage(2) - 1);
  EXPECT_FALSE(t.index.WritePages(true));

  t.data.link.locked = true;
  for (uint32_t i = 0; i < 400; ++i) {
    BTreeInsertKey(t.index, later, Key(kSize, i).data(), int32_t(i + 1));
    BTreeDeleteKey(t.index, scratch, Key(kSize, i).data());
    model[1][i] = int32_t(i + 1);
  }
  t.data.link.locked = false;
  t.index.DeleteIndex(2, true);
  ASSERT_EQ(t.index.GetDescriptor(2).Name, "Later");
  EXPECT_TRUE(t.index.WritePages(false));
  EXPECT_FALSE(t.index.WritePages(false));
  t.index.WriteHeader(false);
  ExpectFileHolds(t, model, kSize);
}

TEST(IndexFileLocks, ReadSlotsAndTheWriteRangeExcludeEachOther) {
  ScopedLockRetry quick({3, std::chrono::milliseconds(0)}, [](std::chrono::milliseconds) {});
  IndexTable t;
  t.index.CreateFile();
  t.index.WriteHeader(true);
  t.index.Close();
  t.index.Open();
  TIndexFile second(&t.data.link, &t.data.file);
  second.FileName = t.Path();
  second.Open();
  uint16_t slot = 0;
  ASSERT_TRUE(t.index.ReadLock(slot));
  EXPECT_GE(slot, 1);
  uint16_t other = 0;
  ASSERT_TRUE(second.ReadLock(other));
  EXPECT_TRUE(second.ReadUnlock(other));
  EXPECT_FALSE(second.WriteLock());
  EXPECT_TRUE(t.index.ReadUnlock(slot));
  EXPECT_TRUE(second.WriteLock());
  EXPECT_FALSE(t.index.ReadLock(slot));
  EXPECT_TRUE(second.WriteUnlock());
  EXPECT_FALSE(second.WriteUnlock());
  second.Close();
}

// Readers of other processes meet only when they draw the same slot: the slots one reader takes
// in turn lie among all of them and hardly repeat.
TEST(IndexFileLocks, ReadSlotsTakenInTurnSpreadOverTheSlots) {
  IndexTable t;
  t.index.CreateFile();
  t.index.WriteHeader(true);
  constexpr int kTakes = 512;
  std::set<uint16_t> seen;
  uint16_t lowest = UINT16_MAX;
  uint16_t highest = 0;
  for (int i = 0; i < kTakes; ++i) {
    uint16_t slot = 0;
    ASSERT_TRUE(t.index.ReadLock(slot));
    ASSERT_TRUE(t.index.ReadUnlock(slot));
    ASSERT_GE(slot, 1);
    ASSERT_LE(slot, kReadLockSlots);
    seen.insert(slot);
    lowest = std::min(lowest, slot);
    highest = std::max(highest, slot);
  }
  // 512 draws of 65,535 slots repeat about twice; a few more would be chance, not a spread.
  EXPECT_GE(seen.size(), size_t{kTakes - 16});
  EXPECT_LT(lowest, kReadLockSlots / 8);
  EXPECT_GT(highest, kReadLockSlots - kReadLockSlots / 8);
}

// ---------------------------------------------------------------------------------------------
// The property run over the index file: an in-memory file, the default two-page cache, so pages
// are written out and read back all the time.

class IndexFileAccess : public StoreAccess {
 public:
  explicit IndexFileAccess(TIndexFile& file) : file_(file) {}
  TPageStore& Store() override { return file_; }
  int32_t NextPageNumber() override { return file_.GetNextPage(1); }
  int32_t FreeHead() override { return file_.GetDescriptor(1).FreePage; }
  int64_t Appended() override { return file_.Stats().PagesAppended; }
  int64_t Reused() override { return file_.Stats().PagesReused; }
  bool Reload() override {
    file_.WritePages(false);
    file_.ReleaseAllPages(false);
    return true;
  }
  int TotalPins() override { return file_.PinnedPages(); }

 private:
  TIndexFile& file_;
};

class IndexFileProperty : public ::testing::TestWithParam<Config> {};

TEST_P(IndexFileProperty, MatchesMultimap) {
  const Config c = GetParam();
  IndexTable t(true);
  // Two cached pages per index, so that descents meet pages evicted and read back.
  TBufferLimits two_pages;
  two_pages.MaxIndexBufferSize = 16384;
  t.data.link.session.SetBufferLimits(two_pages);
  t.index.CreateFile();
  TIndexDescriptor d =
      t.Secondary("Prop", uint16_t(c.field_bytes + (c.unique ? 0 : 4)), c.compression, c.unique);
  t.index.AddIndex(d);
  IndexFileAccess access(t.index);
  RunBTreeProperty(c, access);
  EXPECT_GT(t.index.Stats().PagesRead, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryCompression, IndexFileProperty,
                         ::testing::Values(Config{"none", kCompressNone, false, 60, 12000},
                                           Config{"leading", kCompressLeading, true, 16, 12000},
                                           Config{"trailing", kCompressTrailing, false, 300, 12000},
                                           Config{"full", kCompressFull, false, 120, 12000}),
                         [](const ::testing::TestParamInfo<Config>& info) {
                           return std::string(info.param.name);
                         });

// A page cache answers a look-up by number exactly as its sorted list does, for numbers found
// directly (low ones), past them and around the boundary, while pages come and go: added out of
// order, removed (also one whose number changed while cached), taken all at once and moved.
TEST(IndexFilePages, CacheLooksPagesUpByNumberAsItsSortedListHoldsThem) {
  constexpr int32_t kBoundary = 1 << 16;
  const std::vector<int32_t> numbers = {
      7, 1, kBoundary - 1, kBoundary, kBoundary + 1, 300, 2, 1000000, 64, kBoundary * 2, 3};
  std::vector<std::unique_ptr<TPage>> owned;
  std::map<int32_t, TPage*> model;
  TPageCache cache;
  const auto add = [&](int32_t number) {
    owned.push_back(std::make_unique<TPage>(nullptr));
    TPage* page = owned.back().get();
    page->SetNumber(number);
    int position = 0;
    ASSERT_FALSE(cache.Find(number, position)) << number;
    cache.Insert(position, page);
    model[number] = page;
  };
  const auto check = [&](const TPageCache& c, const std::map<int32_t, TPage*>& m,
                         const char* step) {
    std::set<int32_t> asked = {
        0, 4, 5, 299, 301, kBoundary - 2, kBoundary + 2, 999999, kBoundary * 2 + 1};
    asked.insert(numbers.begin(), numbers.end());
    for (const auto& [number, page] : model) asked.insert(number);
    for (int32_t number : asked) {
      const auto it = m.find(number);
      EXPECT_EQ(c.Lookup(number), it == m.end() ? nullptr : it->second) << step << " " << number;
    }
  };
  for (int32_t number : numbers) add(number);
  check(cache, model, "added");

  for (int32_t number : {1, kBoundary - 1, kBoundary, 1000000, 64}) {
    cache.Remove(model[number]);
    model.erase(number);
  }
  check(cache, model, "removed");

  // Renumbered while cached: still removed from where it was cached.
  TPage* renumbered = model[300];
  renumbered->SetNumber(301);
  cache.Remove(renumbered);
  model.erase(300);
  check(cache, model, "renumbered");

  // Numbers removed are cached again, with one never cached before.
  add(1);
  add(kBoundary - 1);
  add(5000);
  check(cache, model, "added again");

  TPageCache moved(std::move(cache));
  check(moved, model, "moved");
  check(cache, {}, "moved from");

  const std::vector<TPage*> all = moved.TakeAll();
  EXPECT_EQ(all.size(), model.size());
  check(moved, {}, "taken");
  moved.Insert(0, model[7]);
  check(moved, {{7, model[7]}}, "one back");
}

// ---- The shared page budget ----

// Keys of BudgetedIndex whose pages fit its budget without their images but not with them.
constexpr uint32_t kPagesWithoutImagesKeys = 400;

// An index of `keys` 400-byte keys in slot 1 of a table counted against `budget` (none: a cache
// per index), every index slot given 16 pages' worth of memory.
struct BudgetedIndex {
  explicit BudgetedIndex(TPageBudget* budget, uint32_t keys) {
    t.data.link.budget = budget;
    TBufferLimits limits;
    limits.MaxIndexBufferSize = kSlotBytes;
    t.data.link.session.SetBufferLimits(limits);
    t.index.CreateFile();
    t.index.WriteHeader(true);
    t.index.AddIndex(t.Secondary("Large", 400, 0, true));
    for (uint32_t i = 0; i < keys; ++i)
      BTreeInsertKey(t.index, cursor, Key(400, i).data(), int32_t(i + 1));
    t.index.WritePages(false);
    t.index.WriteHeader(false);
    t.index.TrimPageCache();
    count = keys;
  }
  // Looks every key up; the pages read from the file.
  int64_t LookUpAll(const std::function<void()>& after_each = {}) {
    const int64_t before = t.index.Stats().PagesRead;
    for (uint32_t i = 0; i < count; ++i) {
      EXPECT_TRUE(BTreeFindKey(t.index, cursor, Key(400, i).data(), false).Found) << i;
      if (after_each) after_each();
    }
    return t.index.Stats().PagesRead - before;
  }
  static constexpr int32_t kSlotBytes = 16 * 8192;
  IndexTable t;
  SlotCursor cursor{1};
  uint32_t count = 0;
};

// With a cache per index the large index keeps to its own 16 pages and reads pages at every pass;
// under a shared budget it uses what the table's other indexes (the primary one, a small one and
// the record index, nearly empty) leave, and a second pass reads nothing. Pages are counted at the
// memory they hold, which for 400-byte keys is more than two page images each.
TEST(IndexFileBudget, ALargeIndexUsesWhatTheOtherIndexesLeave) {
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared budget" : "cache per index");
    TPageBudget budget;
    BudgetedIndex large(shared ? &budget : nullptr, 150);
    TIndexFile& index = large.t.index;
    index.AddIndex(large.t.Secondary("Small", 400, 0, true));
    SlotCursor small(2);
    for (uint32_t i = 0; i < 3; ++i) BTreeInsertKey(index, small, Key(400, i).data(), int32_t(i));
    index.WritePages(false);
    index.TrimPageCache();
    ASSERT_GT(index.GetPageCount(), 24);
    large.LookUpAll();
    const int64_t read = large.LookUpAll();
    if (!shared) {
      EXPECT_EQ(index.PageBudget(), nullptr);
      EXPECT_LE(index.CachedPages(1), index.CacheCapacity(1));
      EXPECT_GT(read, 0);
      continue;
    }
    EXPECT_EQ(index.PageBudget(), &budget);
    // The primary index, Large, Small and the record index.
    EXPECT_EQ(index.BudgetShare(), 4 * BudgetedIndex::kSlotBytes);
    EXPECT_EQ(budget.Limit(), index.BudgetShare());
    EXPECT_EQ(read, 0);
    EXPECT_GT(index.CachedPages(1), 16);
    EXPECT_EQ(budget.Pages(), index.CachedPages(0) + index.CachedPages(1) + index.CachedPages(2) +
                                  index.CachedPages(kSysDeletedSlot));
    EXPECT_GT(budget.Used(), int64_t{budget.Pages()} * 2 * kIndexPageSize);
    EXPECT_LE(budget.Used(), budget.Limit());
    // Closed, the file takes its pages and its share away.
    index.Close();
    EXPECT_EQ(budget.Pages(), 0);
    EXPECT_EQ(budget.Used(), 0);
    EXPECT_EQ(budget.Limit(), 0);
  }
}

// Two tables share one budget that holds either index whole but not both: reading one and then
// the other stays within the budget at every step, the pages of the table read last stay and
// the other's give way; a table closed takes its share with it, and a smaller limit set in the
// session sheds the oldest pages at the next trim.
TEST(IndexFileBudget, TablesShareOneBudgetAndTheLeastRecentPagesGiveWay) {
  TPageBudget budget;
  BudgetedIndex a(&budget, 900);
  BudgetedIndex b(&budget, 900);
  ASSERT_EQ(budget.Limit(), 2 * 3 * BudgetedIndex::kSlotBytes);
  const auto within = [&] { ASSERT_LE(budget.Used(), budget.Limit()); };
  a.LookUpAll(within);
  EXPECT_EQ(a.LookUpAll(within), 0);
  EXPECT_EQ(a.t.index.CachedPages(1), a.t.index.GetPageCount());
  b.LookUpAll(within);
  EXPECT_EQ(b.LookUpAll(within), 0);
  EXPECT_EQ(b.t.index.CachedPages(1), b.t.index.GetPageCount());
  EXPECT_LT(a.t.index.CachedPages(1), a.t.index.GetPageCount());
  EXPECT_EQ(budget.Pages(), a.t.index.CachedPages(1) + b.t.index.CachedPages(1));
  EXPECT_GT(a.LookUpAll(within), 0);

  // A table closed takes its share away; the trim then sheds the oldest clean pages, and writes a
  // changed page (whatever its age) only when nothing else can go.
  TPage* changed = nullptr;
  ASSERT_TRUE(b.t.index.GetPage(1, b.t.index.GetRootPage(1), changed, false, nullptr));
  changed->SetChanged(true);
  b.t.index.ReleasePage(changed);
  a.t.index.Close();
  EXPECT_EQ(budget.Limit(), 3 * BudgetedIndex::kSlotBytes);
  EXPECT_EQ(budget.Pages(), b.t.index.CachedPages(1));
  b.t.index.ResetStats();
  b.t.index.TrimPageCache();
  EXPECT_EQ(b.t.index.Stats().PagesWritten, 0);
  EXPECT_LE(budget.Used(), budget.Limit());
  TBufferLimits tiny;
  tiny.MaxIndexBufferSize = 1024;
  b.t.data.link.session.SetBufferLimits(tiny);
  b.t.index.TrimPageCache();
  EXPECT_EQ(budget.Limit(), 3 * 1024);
  EXPECT_EQ(b.t.index.Stats().PagesWritten, 1);
  EXPECT_EQ(budget.Pages(), 0);
  EXPECT_EQ(b.t.index.CachedPages(1), 0);
  EXPECT_FALSE(b.t.index.WritePages(false));
  b.t.index.Close();
  EXPECT_EQ(budget.Limit(), 0);
}

// Inside a transaction nothing may reach the file: the budget is overdrawn for the changed pages,
// by half as much again at a time, and the trim after the transaction writes them and comes back
// within it.
TEST(IndexFileBudget, ChangedPagesOverdrawTheBudgetUntilTheTrim) {
  TPageBudget budget;
  BudgetedIndex a(&budget, 20);
  a.t.index.ResetStats();
  a.t.data.link.locked = true;
  for (uint32_t i = 20; i < 400; ++i)
    BTreeInsertKey(a.t.index, a.cursor, Key(400, i).data(), int32_t(i + 1));
  EXPECT_EQ(a.t.index.Stats().PagesWritten, 0);
  EXPECT_GT(budget.Used(), budget.Limit());
  EXPECT_LE(budget.Used(), budget.Allowed());
  a.t.data.link.locked = false;
  a.t.index.TrimPageCache();
  EXPECT_GT(a.t.index.Stats().PagesWritten, 0);
  EXPECT_LE(budget.Used(), budget.Limit());
  EXPECT_EQ(budget.Allowed(), budget.Limit());
  a.t.index.WriteHeader(false);
  a.count = 400;
  a.LookUpAll();
}

// A commit writes every page its transaction changed at once: the pages that held no image take
// the room of the images kept longest and keep none past it, so the write leaves the budget
// where the changed pages had it; the next write of a page without its image still reaches the
// file whole.
TEST(IndexFileBudget, PagesWrittenKeepTheirImagesOnlyWithinTheBudget) {
  TPageBudget budget;
  BudgetedIndex a(&budget, 20);
  a.t.data.link.locked = true;
  for (uint32_t i = 20; i < 400; ++i)
    BTreeInsertKey(a.t.index, a.cursor, Key(400, i).data(), int32_t(i + 1));
  ASSERT_GT(budget.Used(), budget.Limit());
  const int64_t allowed = budget.Allowed();
  a.t.data.link.locked = false;
  ASSERT_TRUE(a.t.index.WritePages(false));
  EXPECT_LE(budget.Used(), allowed);
  EXPECT_LT(budget.Images(), budget.Pages());
  EXPECT_GT(budget.Images(), 0);
  a.t.index.TrimPageCache();
  EXPECT_LE(budget.Used(), budget.Limit());
  // Every page changed again and written, with its image or without: the file holds the keys.
  for (uint32_t i = 0; i < 400; i += 3) BTreeDeleteKey(a.t.index, a.cursor, Key(400, i).data());
  const int64_t changed = std::max(budget.Used(), budget.Allowed());
  ASSERT_TRUE(a.t.index.WritePages(false));
  EXPECT_LE(budget.Used(), changed);
  a.t.index.WriteHeader(false);
  a.t.index.ReleaseAllPages(false);
  for (uint32_t i = 0; i < 400; ++i) {
    EXPECT_EQ(BTreeFindKey(a.t.index, a.cursor, Key(400, i).data(), false).Found, i % 3 != 0) << i;
  }
}

// A record cache borrows the room the pages leave; pages read later take it back, a block at a
// time and before any page gives way, and the budget holds at every step.
TEST(IndexFileBudget, PagesTakeBackTheRoomARecordCacheBorrowed) {
  constexpr int64_t kBlock = int64_t{TRecordBytesCache::kBlockBytes};
  TPageBudget budget;
  BudgetedIndex a(&budget, 900);  // more pages than the table's own share holds
  budget.AddShare(2 * kBlock);    // as another table's indexes would
  TRecordBytesCache records(TRecordBytesCache::kBlockBytes);
  records.SetBudget(&budget);
  std::vector<uint8_t> bytes(1000, 7);
  a.t.index.ReleaseAllPages(false);
  for (int32_t n = 1; n <= 10000; ++n)
    records.Put(n, bytes.data(), 1000, TRecordBytesCache::TPutMode::kIfRoom);
  ASSERT_EQ(records.BorrowedBlocks(), 2u);
  const auto within = [&] { ASSERT_LE(budget.Used(), budget.Limit()); };
  EXPECT_GT(a.LookUpAll(within), 0);
  EXPECT_EQ(records.BorrowedBlocks(), 1u);
  EXPECT_EQ(a.LookUpAll(within), 0);
  EXPECT_EQ(a.t.index.CachedPages(1), a.t.index.GetPageCount());
  records.SetBudget(nullptr);
  a.t.index.Close();
  budget.AddShare(-2 * kBlock);
  EXPECT_EQ(budget.Used(), 0);
  EXPECT_EQ(budget.Limit(), 0);
}

// The budget counts each page at what it holds; the images of the file's bytes the pages keep
// are chained apart, the one kept longest goes first (its page stays, counted without it), and
// an image kept again goes last. A page leaving the budget takes its image out of the chain.
TEST(IndexFileBudget, ImagesGiveWayOldestFirstAndLeaveWithTheirPage) {
  TPageBudget budget;
  std::vector<std::unique_ptr<TPage>> pages;
  for (int i = 0; i < 3; ++i) {
    pages.push_back(std::make_unique<TPage>(nullptr));
    budget.Add(pages.back().get());
  }
  const int64_t bare = budget.Used();
  EXPECT_EQ(bare, 3 * int64_t(sizeof(TPage)));
  const std::vector<uint8_t> bytes(kIndexPageSize, 5);
  for (int i : {0, 1, 2, 0}) {  // page 0's image kept again: page 1's is now the oldest
    pages[size_t(i)]->HeldImage = bytes;
    budget.HoldImage(pages[size_t(i)].get());
    budget.Recount(pages[size_t(i)].get());
  }
  EXPECT_EQ(budget.Images(), 3);
  EXPECT_EQ(budget.Used(), bare + 3 * int64_t(kIndexPageSize));
  ASSERT_TRUE(budget.DropOldestImage());
  EXPECT_TRUE(pages[1]->HeldImage.empty());
  EXPECT_EQ(pages[1]->HeldImage.capacity(), 0u);
  EXPECT_EQ(pages[1]->HeldTag, 0u);
  EXPECT_EQ(budget.Images(), 2);
  EXPECT_EQ(budget.Pages(), 3);
  EXPECT_EQ(budget.Used(), bare + 2 * int64_t(kIndexPageSize));
  budget.Remove(pages[2].get());  // its image leaves the chain with it
  EXPECT_EQ(budget.Images(), 1);
  ASSERT_TRUE(budget.DropOldestImage());
  EXPECT_TRUE(pages[0]->HeldImage.empty());
  EXPECT_FALSE(pages[2]->HeldImage.empty());
  EXPECT_FALSE(budget.DropOldestImage());
  EXPECT_EQ(budget.Used(), 2 * int64_t(sizeof(TPage)));
  budget.Remove(pages[0].get());
  budget.Remove(pages[1].get());
  EXPECT_EQ(budget.Used(), 0);
}

// An index whose pages fit the budget only without their images: read twice, the second pass
// reads nothing; the images kept are fewer than the pages, and the budget holds at every step.
TEST(IndexFileBudget, PagesStayWhereTheirImagesGiveWay) {
  TPageBudget budget;
  BudgetedIndex a(&budget, kPagesWithoutImagesKeys);
  const auto within = [&] { ASSERT_LE(budget.Used(), budget.Limit()); };
  a.t.index.ReleaseAllPages(false);
  a.LookUpAll(within);
  // Pages of 400-byte keys hold about an image's worth of entries: with an image each, the
  // index's pages would not fit.
  ASSERT_GT(int64_t(a.t.index.GetPageCount()) * 2 * kIndexPageSize, budget.Limit());
  EXPECT_EQ(a.LookUpAll(within), 0);
  EXPECT_EQ(a.t.index.CachedPages(1), a.t.index.GetPageCount());
  EXPECT_LT(budget.Images(), budget.Pages());
  a.t.index.Close();
  EXPECT_EQ(budget.Images(), 0);
  EXPECT_EQ(budget.Used(), 0);
}

// A changed page is written right whether it kept the image of what the file held, let it go
// to the budget, or was dropped and read again: the journalled write holds the changed bytes
// alone every way (compared with the image or with the file), the file then holds every key,
// and the page written keeps the image of what it wrote for its next write.
TEST(IndexFileBudget, AChangedPageIsWrittenTheSameWithOrWithoutItsImage) {
  enum class Held { kImage, kImageDropped, kPageDropped };
  size_t first_payload = 0;
  for (const Held held : {Held::kImage, Held::kImageDropped, Held::kPageDropped}) {
    SCOPED_TRACE(int(held));
    TPageBudget budget;
    BudgetedIndex a(&budget, 40);
    TIndexFile& index = a.t.index;
    index.ReleaseAllPages(false);
    a.LookUpAll();
    ASSERT_EQ(budget.Images(), budget.Pages());  // room for every image
    if (held == Held::kImageDropped) {
      const int64_t used = budget.Used();
      while (budget.DropOldestImage()) {
      }
      EXPECT_EQ(budget.Used(), used - int64_t(budget.Pages()) * kIndexPageSize);
    }
    if (held == Held::kPageDropped) index.ReleaseAllPages(false);
    index.ResetStats();
    TJournalBatch batch;
    index.CaptureWrites(&batch, TJournalTarget::kIndex);
    for (uint32_t i = 1000; i < 1003; ++i)
      BTreeInsertKey(index, a.cursor, Key(400, i).data(), int32_t(i + 1));
    ASSERT_TRUE(index.WritePages(false));
    index.CaptureWrites(nullptr, TJournalTarget::kIndex);
    if (held == Held::kPageDropped) EXPECT_GT(index.Stats().PagesRead, 0);
    EXPECT_GT(budget.Images(), 0);
    const size_t payload = batch.PayloadBytes();
    EXPECT_LT(payload, size_t(index.Stats().PagesWritten) * size_t(kIndexPageSize) / 2);
    // Compared in one piece or page by page, nearby changes may join a byte differently.
    if (held == Held::kImage) first_payload = payload;
    EXPECT_NEAR(double(payload), double(first_payload), 16.0);
    for (const TJournalWrite& w : batch.Writes()) {
      ASSERT_FALSE(w.SetsEnd);
      index.WriteAt(w.Offset, w.Bytes.data(), int64_t(w.Bytes.size()));
    }
    index.WriteHeader(false);
    index.ReleaseAllPages(false);
    for (uint32_t i = 1000; i < 1003; ++i)
      EXPECT_TRUE(BTreeFindKey(index, a.cursor, Key(400, i).data(), false).Found) << i;
    a.LookUpAll();
    const TreeReport r = CheckTree(index, 1, index.GetPageCount(), 0);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.entries.size(), 43u);
  }
}

}  // namespace
}  // namespace dorvik::marl::testing
