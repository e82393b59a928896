// Index files damaged in ways a random byte flip once found: subtree counts no index can hold, and
// a damaged leaf read while the cursor steps onto it. Both end in an engine error, never in an
// overflow, and leave no page pinned behind (nor a lock held).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/files/blob_file.h"
#include "engine/storage/files/index_file.h"
#include "engine/storage/files/lock_retry.h"
#include "engine/storage/formats/btree_page.h"
#include "engine/storage/maintenance/table_verify.h"
#include "engine/storage/tables/open_table.h"
#include "engine/storage/tests/lock_probe.h"
#include "engine/storage/tests/table_cursor_fixture.h"

namespace dorvik::marl::testing {
namespace {

// Where an index page's bytes sit in the index file.
struct PageShape {
  int32_t number = 0;
  int key_size = 0;
  int key_count = 0;
  bool leaf = false;
  int32_t first_child = 0;
  int32_t next = 0;
};

class IndexDamageTest : public TableTest {
 protected:
  // A table whose primary index has long keys, so that a few hundred records fill many leaves.
  void Build(const std::string& name, int count) {
    TCreateTableParams params;
    params.Fields = Fields({{"Id", 6, 0, 29}, {"Name", 1, 200}});
    params.Indexes = {Index("", {2})};
    Create(name, params);
    auto cursor = NewCursor(name, true);
    cursor->Open();
    for (int i = 0; i < count; ++i) {
      std::vector<uint8_t> row(cursor->GetRecordSize());
      cursor->InitRecordBuffer(row.data());
      const std::string key = std::to_string(1000 + i) + std::string(190, char('a' + i % 26));
      cursor->PutField(2, row.data(), false, false, key.c_str());
      cursor->AppendRecord(row.data(), false);
    }
    cursor->Close();
  }

  PageShape ShapeOf(TIndexFile& index, int32_t number) {
    PageShape shape;
    TPage* page = nullptr;
    index.GetPage(kPrimarySlot, number, page, false, nullptr);
    shape.number = number;
    shape.key_size = page->Props().KeySize;
    shape.key_count = page->KeyCount();
    shape.leaf = page->IsLeaf();
    shape.first_child = shape.leaf ? 0 : page->GetPointer(1);
    shape.next = page->NextPage();
    index.ReleasePage(page);
    return shape;
  }

  // The root of the primary index and its first leaf (the root is an inner page here).
  void Shapes(const std::string& name, PageShape& root, PageShape& first_leaf) {
    auto cursor = NewCursor(name);
    cursor->Open();
    TIndexFile& index = cursor->Table()->Index();
    root = ShapeOf(index, index.GetRootPage(kPrimarySlot));
    first_leaf = ShapeOf(index, root.first_child);
    cursor->Close();
  }

  void Patch(const std::string& name, int64_t offset, const std::vector<uint8_t>& bytes) {
    std::fstream file(PathOf(name + ".IDX"), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(offset);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(file.good());
  }

  static std::vector<uint8_t> LE32(int32_t value) {
    const uint32_t v = uint32_t(value);
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  }
};

// Each case writes one count into every entry of the root; the table is then read end to end.
TEST_F(IndexDamageTest, ImpossibleSubtreeCountsRaiseIndexCorrupt) {
  struct Case {
    const char* what;
    int32_t count;
  };
  const Case cases[] = {{"counts whose sum passes any key count", 0x7fffffff},
                        {"a negative count", -5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = c.count < 0 ? "Negative" : "Huge";
    Build(name, 160);
    PageShape root, leaf;
    Shapes(name, root, leaf);
    ASSERT_FALSE(root.leaf);
    ASSERT_GE(root.key_count, 3);
    for (int i = 1; i <= root.key_count; ++i) {
      const int64_t entry = int64_t(root.number) * kIndexPageSize + kPageHeaderSize +
                            int64_t(i - 1) * (root.key_size + 8);
      Patch(name, entry + root.key_size + 4, LE32(c.count));
    }
    auto cursor = NewCursor(name);
    const uint16_t code = CodeOf([&] {
      cursor->Open();
      std::vector<uint8_t> row(cursor->GetRecordSize());
      cursor->SetToEnd();
      cursor->GetPriorRecord(row.data());
      cursor->GetRecordCount();
      cursor->SetToRecordNumber(150);
    });
    EXPECT_EQ(code, MARL_INDEXCORRUPT);
    if (cursor->Table() != nullptr) {
      EXPECT_EQ(cursor->Table()->Index().PinnedPages(), 0);
    }
  }
}

// The second leaf cannot be decoded: stepping onto it from the first raises, and the first leaf,
// which the cursor held while stepping, is given back.
TEST_F(IndexDamageTest, DamagedLeafReadWhileSteppingReleasesTheHeldLeaf) {
  Build("Steps", 160);
  PageShape root, leaf;
  Shapes("Steps", root, leaf);
  ASSERT_FALSE(root.leaf);
  ASSERT_TRUE(leaf.leaf);
  ASSERT_NE(leaf.next, 0);
  Patch("Steps", int64_t(leaf.next) * kIndexPageSize + kPageHdrKind, {0xff});

  auto cursor = NewCursor("Steps");
  cursor->Open();
  std::vector<uint8_t> row(cursor->GetRecordSize());
  int read = 0;
  const uint16_t code = CodeOf([&] {
    cursor->SetToBegin();
    while (cursor->GetNextRecord(row.data()) == 0) ++read;
  });
  EXPECT_EQ(code, MARL_INDEXCORRUPT);
  EXPECT_EQ(read, leaf.key_count);
  EXPECT_EQ(cursor->Table()->Index().PinnedPages(), 0);
  cursor->Close();
}

// The primary index's root cannot be decoded: a cursor's open fails at its first read, after
// taking the table's read lock for it. The lock goes with the failed open, whether other cursors
// keep the table open (writers of other processes would wait for them) or the open's failure
// closes it: a table's last close takes the journal's locks, which its own read lock keeps out.
TEST_F(IndexDamageTest, AFailedOpenGivesBackTheReadLockOfItsFirstRead) {
  int pauses = 0;
  const ScopedLockRetry counted({.tries = 8, .pause = std::chrono::milliseconds(0)},
                                [&pauses](std::chrono::milliseconds) { ++pauses; });
  Build("Opens", 160);
  PageShape root, leaf;
  Shapes("Opens", root, leaf);
  ASSERT_FALSE(root.leaf);
  Patch("Opens", int64_t(root.number) * kIndexPageSize + kPageHdrKind, {0xff});
  // An emptied journal stays beside the files: each open of the table takes it up again, and
  // each last close lets it go under the journal's locks.
  std::ofstream(PathOf("Opens.JNL"), std::ios::binary | std::ios::app).flush();
  const std::string index_file = PathOf("Opens.IDX");

  {  // A cursor in natural order, which reads no index page, keeps the table open.
    auto reader = NewCursor("Opens");
    reader->SetNaturalOrder(true);
    reader->Open();
    auto cursor = NewCursor("Opens");
    EXPECT_EQ(CodeOf([&] { cursor->Open(); }), MARL_INDEXCORRUPT);
    EXPECT_FALSE(reader->Table()->ReadLockHeld());
    EXPECT_FALSE(RangeLockedElsewhere(index_file, kWriteLockOffset, kWriteLockLength));
    reader->Close();
  }
  {  // The failed open of the table's only cursor closes it.
    auto cursor = NewCursor("Opens");
    EXPECT_EQ(CodeOf([&] { cursor->Open(); }), MARL_INDEXCORRUPT);
  }
  EXPECT_EQ(pauses, 0);
  EXPECT_FALSE(RangeLockedElsewhere(index_file, kWriteLockOffset, kWriteLockLength));
}

// Another directory's write changed the table, and the primary index's root can no longer be
// decoded: a cursor's lock step takes the table's lock, then fails to catch up with the change
// (it finds its place again through the index). It raises holding nothing: its callers, told of
// the failure, give back nothing, and a lock left held would keep other processes' writers out.
TEST_F(IndexDamageTest, ACursorLockStepWhoseCatchingUpFailsHoldsNothing) {
  const ScopedLockRetry no_waits({.tries = 8, .pause = std::chrono::milliseconds(0)},
                                 [](std::chrono::milliseconds) {});
  struct Case {
    const char* what;
    std::function<void(TDataCursor&)> take;
    std::function<bool(const TDataTable&)> held;
  };
  const Case cases[] = {
      {"read lock", [](TDataCursor& c) { c.ReadLock(); },
       [](const TDataTable& t) { return t.ReadLockHeld(); }},
      {"statement read lock", [](TDataCursor& c) { c.BeginReadLock(); },
       [](const TDataTable& t) { return t.StatementReadLockHeld(); }},
      {"write lock", [](TDataCursor& c) { c.WriteLock(); },
       [](const TDataTable& t) { return t.WriteLockHeld(); }},
  };
  Build("Catch", 160);
  PageShape root, leaf;
  Shapes("Catch", root, leaf);
  const int64_t root_kind = int64_t(root.number) * kIndexPageSize + kPageHdrKind;
  const uint8_t sound_kind = FileBytes(PathOf("Catch.IDX"))[size_t(root_kind)];
  TDataSession other_session;
  TDataDirectory* other = OpenDataDirectory(other_session, "Other", dir_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto cursor = NewCursor("Catch");
    cursor->Open();
    std::vector<uint8_t> row(cursor->GetRecordSize());
    cursor->SetToBegin();
    ASSERT_EQ(cursor->GetNextRecord(row.data()), 0);
    {
      TDataCursor theirs(other);
      theirs.SetTableName("Catch");
      theirs.Open();
      AppendRecord(theirs, "Theirs");
    }
    Patch("Catch", root_kind, {0xff});
    EXPECT_EQ(CodeOf([&] { c.take(*cursor); }), MARL_INDEXCORRUPT);
    EXPECT_FALSE(c.held(*cursor->Table()));
    EXPECT_FALSE(RangeLockedElsewhere(PathOf("Catch.DAT"), data_format::kHeaderLockOffset, 1));
    EXPECT_FALSE(RangeLockedElsewhere(PathOf("Catch.IDX"), kWriteLockOffset, kWriteLockLength));
    Patch("Catch", root_kind, {sound_kind});
    cursor->Close();
  }
  CloseDataDirectory(other_session, other);
}

// A text index whose key size, as read from the file, is not the size of a word key: adding a
// record's words and checking them both raise index corruption rather than read past the key.
TEST_F(IndexDamageTest, TextIndexKeySizeUnlikeAWordKeyRaisesIndexCorrupt) {
  const uint16_t sizes[] = {uint16_t(kSysTextKeySize + 40), uint16_t(kSysTextKeySize - 8)};
  for (const uint16_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string adding = "Adding" + std::to_string(size);
    const std::string checking = "Checking" + std::to_string(size);
    TCreateTableParams params;
    params.Fields = Fields({{"Id", 6, 0, 29}, {"Remark", 1, 60}});
    params.Indexes = {Index("", {1})};
    params.TextIndex.FieldNumbers[0] = 2;
    Create(adding, params);
    Create(checking, params);
    auto damage = [&](TDataCursor& cursor) {
      TIndexFile& index = cursor.Table()->Index();
      TIndexDescriptor text = index.GetDescriptor(kSysTextSlot);
      ASSERT_EQ(text.KeySize, kSysTextKeySize);
      const int32_t root = index.GetRootPage(kSysTextSlot);
      text.KeySize = size;
      index.SetDescriptor(kSysTextSlot, text);
      index.SetRootPage(kSysTextSlot, root);
    };
    auto append = [&](TDataCursor& cursor) {
      std::vector<uint8_t> row(cursor.GetRecordSize());
      cursor.InitRecordBuffer(row.data());
      cursor.PutField(2, row.data(), false, false, "alpha beta gamma");
      cursor.AppendRecord(row.data(), false);
    };

    {  // The words of a new record go into the damaged index.
      auto cursor = NewCursor(adding, true);
      cursor->Open();
      damage(*cursor);
      EXPECT_EQ(CodeOf([&] { append(*cursor); }), MARL_INDEXCORRUPT);
      EXPECT_EQ(cursor->Table()->Index().PinnedPages(), 0);
    }
    {
      auto cursor = NewCursor(checking, true);
      cursor->Open();
      append(*cursor);
      cursor->Close();
    }
    {  // Sound, the words check.
      auto cursor = NewCursor(checking, true);
      cursor->Open();
      std::vector<uint8_t> row(cursor->GetRecordSize());
      cursor->SetToBegin();
      ASSERT_EQ(cursor->GetNextRecord(row.data()), 0);
      EXPECT_TRUE(cursor->CheckTextIndexEntries(row.data()));
      cursor->Close();
    }
    {  // A sound record's words are checked against the damaged index.
      auto cursor = NewCursor(checking, true);
      cursor->Open();
      std::vector<uint8_t> row(cursor->GetRecordSize());
      cursor->SetToBegin();
      ASSERT_EQ(cursor->GetNextRecord(row.data()), 0);
      damage(*cursor);
      EXPECT_EQ(CodeOf([&] { cursor->CheckTextIndexEntries(row.data()); }), MARL_INDEXCORRUPT);
      EXPECT_EQ(cursor->Table()->Index().PinnedPages(), 0);
    }
  }
}

// Key sizes read from a damaged index header larger than the keys the engine builds for them: the
// record index's, a secondary index's stated size, and key fields adding up to more than any key.
// Each ends in an engine error (or a verification finding), never in a key read or written past
// its buffer, and a repair gives a table that verifies clean.
TEST_F(IndexDamageTest, KeySizesBeyondTheirKeysAreRefused) {
  TCreateTableParams params;
  params.Fields = Fields({{"Id", 6, 0, 29}, {"A", 1, 250}, {"B", 1, 250}, {"C", 1, 250}});
  params.Indexes = {Index("", {1}), Index("ByA", {2})};
  auto build = [&](const std::string& name) {
    Create(name, params);
    auto cursor = NewCursor(name, true);
    cursor->Open();
    std::vector<uint8_t> row(cursor->GetRecordSize());
    cursor->InitRecordBuffer(row.data());
    cursor->PutField(2, row.data(), false, false, "first");
    cursor->AppendRecord(row.data(), false);
    cursor->Close();
  };
  auto verify = [&](const std::string& name, bool verify_only, std::vector<std::string>& log) {
    auto cursor = NewCursor(name, true);
    log.clear();
    cursor->SetLogHandler([&log](TDataCursor&, const std::string& line) { log.push_back(line); });
    return VerifyRepairTable(*cursor, verify_only, false, false);
  };
  auto descriptor_at = [](int slot) {
    return int64_t{kIdxHdrDescriptors} + int64_t{slot} * kDescriptorSize;
  };

  {  // The record index's key size, on an open table: a new record's key is refused.
    build("Deleted");
    auto cursor = NewCursor("Deleted", true);
    cursor->Open();
    TIndexFile& index = cursor->Table()->Index();
    TIndexDescriptor deleted = index.GetDescriptor(kSysDeletedSlot);
    const int32_t root = index.GetRootPage(kSysDeletedSlot);
    deleted.KeySize = 300;
    index.SetDescriptor(kSysDeletedSlot, deleted);
    index.SetRootPage(kSysDeletedSlot, root);
    std::vector<uint8_t> row(cursor->GetRecordSize());
    cursor->InitRecordBuffer(row.data());
    cursor->PutField(2, row.data(), false, false, "second");
    EXPECT_EQ(CodeOf([&] { cursor->AppendRecord(row.data(), false); }), MARL_INDEXCORRUPT);
    EXPECT_EQ(index.PinnedPages(), 0);
  }
  struct Case {
    const char* label;
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> patches;
    const char* finding;
  };
  const std::vector<Case> cases = {
      {"stated key size far beyond the largest key",
       {{descriptor_at(1) + kDescKeySize, {0xD0, 0x07}}},
       "Invalid key size of 2000 for index ByA, error fixed"},
      {"key fields adding up to more than any key",
       {{descriptor_at(1) + kDescFieldCount, {3}},
        {descriptor_at(1) + kDescFieldNumbers, {2, 0, 3, 0, 4, 0}}},
       "Invalid key size of 756 for index ByA, error fixed and index removed"},
      {"record index key size",
       {{descriptor_at(kSysDeletedSlot) + kDescKeySize, {0x2C, 0x01}}},
       "Invalid key size of 300 for index Sys Deleted, error fixed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    build("Keys");
    for (const auto& [offset, bytes] : c.patches) Patch("Keys", offset, bytes);
    std::vector<std::string> log;
    EXPECT_FALSE(verify("Keys", true, log));
    EXPECT_FALSE(verify("Keys", false, log));
    EXPECT_NE(std::find(log.begin(), log.end(), c.finding), log.end())
        << ::testing::PrintToString(log);
    EXPECT_TRUE(verify("Keys", true, log)) << ::testing::PrintToString(log);
    EXPECT_EQ(log.size(), 2u);
    auto cursor = NewCursor("Keys", true);
    cursor->DeleteTable();
  }
  // Key fields adding up to more than any key are refused when the table opens.
  build("Opened");
  Patch("Opened", descriptor_at(1) + kDescFieldCount, {3});
  Patch("Opened", descriptor_at(1) + kDescFieldNumbers, {2, 0, 3, 0, 4, 0});
  auto cursor = NewCursor("Opened");
  EXPECT_EQ(CodeOf([&] { cursor->Open(); }), MARL_HEADERCORRUPT);
}

// A memo whose first block states a total size larger than the whole BLOB file could hold ends
// short, as any chain ending before its size, before a buffer is sized by it (it was 2 GB here).
TEST_F(IndexDamageTest, BlobSizeBeyondTheFileIsRefusedBeforeItIsAllocated) {
  TCreateTableParams params;
  params.Fields = Fields({{"Id", 6, 0, 29}, {"Notes", 3, 0, 22}});
  params.Indexes = {Index("", {1})};
  Create("Huge", params);
  {
    auto cursor = NewCursor("Huge", true);
    cursor->Open();
    std::vector<uint8_t> row(cursor->GetRecordSize());
    cursor->InitRecordBuffer(row.data());
    int32_t size = 0;
    ASSERT_EQ(cursor->OpenBlob(2, row.data(), false, size, true, false, 2), 0);
    ASSERT_EQ(cursor->PutBlob(2, row.data(), false, 0, 5, "notes"), 0);
    cursor->AppendRecord(row.data(), true);
    cursor->Close();
  }
  // Block 1's total size: 2 GB.
  {
    std::fstream file(PathOf("Huge.BLB"), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(kBlobHeaderSize + 14);
    const uint8_t huge[] = {0xF0, 0xFF, 0xFF, 0x7F};
    file.write(reinterpret_cast<const char*>(huge), 4);
  }
  auto cursor = NewCursor("Huge");
  cursor->Open();
  std::vector<uint8_t> row(cursor->GetRecordSize());
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(row.data()), 0);
  int32_t size = 0;
  EXPECT_EQ(CodeOf([&] { cursor->OpenBlob(2, row.data(), false, size, false, false, 1); }),
            MARL_ENDOFBLOB);
  EXPECT_EQ(cursor->Table()->Blob().PinnedBlocks(), 0);
}

// The BLOB file ends inside a memo's chain: reading its third block raises, and the blocks the
// chain check held on the way, the first and the second, are both given back.
TEST_F(IndexDamageTest, ChainCheckRaisingOnAMissingBlockReleasesTheBlocksItHeld) {
  TCreateTableParams params;
  params.Fields = Fields({{"Id", 6, 0, 29}, {"Notes", 3, 0, 22}});
  params.Indexes = {Index("", {1})};
  Create("Chain", params);
  int32_t block_size = 0;
  {
    auto cursor = NewCursor("Chain", true);
    cursor->Open();
    const int32_t data_size = cursor->Table()->Blob().GetDataSize();
    block_size = data_size + kBlockHeaderSize;
    const std::string memo(size_t(data_size) * 2 + data_size / 2, 'm');
    std::vector<uint8_t> row(cursor->GetRecordSize());
    cursor->InitRecordBuffer(row.data());
    int32_t size = 0;
    ASSERT_EQ(cursor->OpenBlob(2, row.data(), false, size, true, false, 2), 0);
    ASSERT_EQ(cursor->PutBlob(2, row.data(), false, 0, int32_t(memo.size()), memo.data()), 0);
    cursor->AppendRecord(row.data(), true);
    cursor->Close();
  }
  const std::string blb = PathOf("Chain.BLB");
  const auto length = std::filesystem::file_size(blb);
  ASSERT_GT(length, uintmax_t(block_size) * 3);
  std::filesystem::resize_file(blb, length - uintmax_t(block_size));

  auto cursor = NewCursor("Chain", true);
  cursor->Open();
  TFieldDesc notes;
  ASSERT_NE(cursor->Table()->Data().GetFieldDescByNumber(2, notes), 0);
  std::vector<uint8_t> row(cursor->GetRecordSize());
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(row.data()), 0);
  int32_t first = data_format::GetI32(row.data() + notes.Offset() + 1);
  const int32_t revision = data_format::GetI32(row.data() + notes.Offset() + 5);
  ASSERT_GT(first, 0);
  EXPECT_NE(CodeOf([&] { VerifyRepairBlobChain(*cursor, true, false, 1, revision, first); }), 0);
  EXPECT_EQ(cursor->Table()->Blob().PinnedBlocks(), 0);
}

}  // namespace
}  // namespace dorvik::marl::testing
