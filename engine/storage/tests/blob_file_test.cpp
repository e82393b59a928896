// The BLOB file: its header, block chains on disk, values stored, grown, shortened and freed with
// the free blocks reused, damaged chains, the block cache and read-ahead, encrypted tables.

#include "engine/storage/files/blob_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/errors.h"
#include "engine/storage/formats/index_format.h"
#include "engine/storage/tests/data_file_fixture.h"

namespace dorvik::marl::testing {
namespace {

struct BlobTable {
  explicit BlobTable(uint32_t block_size = 512, bool encrypted = false) {
    TDataTableInfo info;
    info.BlobBlockSize = block_size;
    info.Encrypted = encrypted;
    if (encrypted) info.Password = "secret";
    data.Create(MakeFields({{"Name", 1, 20}, {"Notes", 3, 0, 22}}), info);
    blob.SetBlockSize(block_size);
    blob.FileName = data.directory + "Sample.BLB";
  }
  void Create() {
    blob.CreateFile();
    blob.WriteHeader(false);
  }
  // Writes everything and empties the cache, so that the next reads come from the file.
  void FlushAndDrop() {
    blob.WriteBlocks();
    blob.WriteHeader(false);
    blob.ReleaseAllBlocks();
  }
  int32_t Store(TBlobBuffer& value, const std::vector<uint8_t>& bytes, int32_t revision) {
    value.Revision = revision;
    value.SetSize(int32_t(bytes.size()));
    std::memcpy(value.GetData(), bytes.data(), bytes.size());
    value.Write(blob);
    return value.FirstBlock;
  }
  std::vector<uint8_t> Load(int32_t first, int32_t revision) {
    TBlobBuffer value;
    value.FirstBlock = first;
    value.Revision = revision;
    value.Read(blob, nullptr);
    return std::vector<uint8_t>(value.GetData(), value.GetData() + value.Size());
  }
  std::string Path() const { return blob.FileName; }

  SampleTable data;
  TBlobFile blob{&data.link, &data.file};
};

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7 + (i >> 8));
  return v;
}

struct DiskBlock {
  int32_t prev, next, revision, total;
  uint16_t used;
};

DiskBlock BlockOnDisk(const std::vector<uint8_t>& file, int32_t number, uint32_t b = 512) {
  const uint8_t* p = file.data() + 512 + size_t(number - 1) * b;
  return {GetLE32s(p), GetLE32s(p + 4), GetLE32s(p + 10), GetLE32s(p + 14), GetLE16(p + 8)};
}

// The chain of a value as the file holds it.
std::vector<int32_t> ChainOnDisk(const std::vector<uint8_t>& file, int32_t first) {
  std::vector<int32_t> chain;
  for (int32_t n = first; n != 0 && chain.size() < 1000; n = BlockOnDisk(file, n).next)
    chain.push_back(n);
  return chain;
}

TEST(BlobFile, NewFileIsOneHeader) {
  BlobTable t;
  t.Create();
  const std::vector<uint8_t> bytes = FileBytes(t.Path());
  ASSERT_EQ(bytes.size(), 512u);
  std::vector<uint8_t> want(512, 0);
  want[0] = 1;
  want[8] = 5;
  want[13] = 1;
  want[17] = 1;
  EXPECT_EQ(bytes, want);
  EXPECT_EQ(t.blob.GetBlockCount(), 0);
  EXPECT_TRUE(t.blob.IsValidBlock(0));
  EXPECT_FALSE(t.blob.IsValidBlock(1));
  EXPECT_EQ(t.blob.GetFreeBlock(), 1);
}

TEST(BlobFile, ValuesTakeWholeBlocksOf494Bytes) {
  struct Case {
    size_t bytes;
    int blocks;
  } cases[] = {{1, 1}, {494, 1}, {495, 2}, {988, 2}, {989, 3}, {5000, 11}};
  for (const Case& c : cases) {
    BlobTable t;
    t.Create();
    EXPECT_EQ(t.blob.GetDataSize(), 494);
    TBlobBuffer value;
    const std::vector<uint8_t> bytes = Pattern(c.bytes, uint8_t(c.bytes));
    const int32_t first = t.Store(value, bytes, 42);
    t.FlushAndDrop();
    const std::vector<uint8_t> file = FileBytes(t.Path());
    EXPECT_EQ(file.size(), 512u + size_t(c.blocks) * 512u) << c.bytes;
    const std::vector<int32_t> chain = ChainOnDisk(file, first);
    ASSERT_EQ(int(chain.size()), c.blocks) << c.bytes;
    size_t left = c.bytes;
    for (size_t i = 0; i < chain.size(); ++i) {
      const DiskBlock b = BlockOnDisk(file, chain[i]);
      EXPECT_EQ(b.prev, i == 0 ? 0 : chain[i - 1]);
      EXPECT_EQ(b.revision, 42);
      EXPECT_EQ(b.total, i == 0 ? int32_t(c.bytes) : 0);
      EXPECT_EQ(b.used, std::min<size_t>(494, left));
      left -= std::min<size_t>(494, left);
    }
    // Read back from the file: one read brings the whole run in.
    t.blob.ResetStats();
    EXPECT_EQ(t.Load(first, 42), bytes) << c.bytes;
    EXPECT_EQ(t.blob.Stats().BlocksRead, c.blocks);
    EXPECT_LE(t.blob.Stats().Reads, 2);
    EXPECT_EQ(t.blob.PinnedBlocks(), 0);
  }
}

TEST(BlobFile, ValueGrowsShrinksAndIsFreedThroughItsChainWithFreeBlocksReused) {
  BlobTable t;
  t.Create();
  TBlobBuffer value;
  // 3000 bytes: seven blocks, 1 to 7.
  t.Store(value, Pattern(3000, 1), 1);
  ASSERT_EQ(value.FirstBlock, 1);
  EXPECT_EQ(t.blob.GetBlockCount(), 7);

  // Shorter: the first three blocks are kept in place, 4 to 7 go onto the free chain, the most
  // recently freed first.
  t.Store(value, Pattern(1000, 2), 2);
  EXPECT_EQ(value.FirstBlock, 1);
  EXPECT_EQ(t.Load(1, 2), Pattern(1000, 2));
  EXPECT_EQ(t.blob.FirstFreeBlock(), 7);
  t.FlushAndDrop();
  std::vector<uint8_t> file = FileBytes(t.Path());
  EXPECT_EQ(ChainOnDisk(file, 1), std::vector<int32_t>({1, 2, 3}));
  EXPECT_EQ(ChainOnDisk(file, 7), std::vector<int32_t>({7, 6, 5, 4}));  // the free chain

  // Longer again: the chain is reused in place and extended from the free chain, no new blocks.
  t.Store(value, Pattern(2000, 3), 3);
  EXPECT_EQ(t.blob.GetBlockCount(), 7);
  EXPECT_EQ(t.Load(1, 3), Pattern(2000, 3));
  t.FlushAndDrop();
  file = FileBytes(t.Path());
  EXPECT_EQ(ChainOnDisk(file, 1), std::vector<int32_t>({1, 2, 3, 7, 6}));
  EXPECT_EQ(t.blob.FirstFreeBlock(), 5);

  // Freed: every block is free and a new value of the old size fits without growing the file.
  value.Free(t.blob);
  EXPECT_EQ(value.FirstBlock, 0);
  EXPECT_EQ(t.blob.FirstFreeBlock(), 6);
  TBlobBuffer other;
  t.Store(other, Pattern(3000, 4), 9);
  EXPECT_EQ(t.blob.GetBlockCount(), 7);
  EXPECT_EQ(t.blob.FirstFreeBlock(), 0);
  EXPECT_EQ(t.Load(other.FirstBlock, 9), Pattern(3000, 4));
  t.FlushAndDrop();
  EXPECT_EQ(FileBytes(t.Path()).size(), 512u + 7 * 512u);
  EXPECT_EQ(t.blob.PinnedBlocks(), 0);
}

TEST(BlobFile, DamagedChainsFailWithTheirCodes) {
  struct Case {
    const char* what;
    int32_t block;  // block to damage (1-based), 0 for none
    int field;      // offset in the block header
    int32_t value;
    int32_t read_revision;
    uint16_t read_code;
    uint16_t free_code;
  } cases[] = {
      {"sound", 0, 0, 0, 5, 0, 0},
      {"another revision in the first block", 0, 0, 0, 6, MARL_KEYORRECDELETED, MARL_MEMOCORRUPT},
      {"chain returns to a block", 3, kBlockNext, 2, 5, MARL_MEMOCORRUPT, MARL_MEMOCORRUPT},
      {"chain points at itself", 2, kBlockNext, 2, 5, MARL_MEMOCORRUPT, MARL_MEMOCORRUPT},
      {"next link past the file", 2, kBlockNext, 99, 5, MARL_MEMOCORRUPT, MARL_MEMOCORRUPT},
      {"chain ends early", 1, kBlockTotalSize, 4000, 5, MARL_ENDOFBLOB, 0},
      {"later block of another revision", 4, kBlockRevision, 77, 5, MARL_KEYORRECDELETED,
       MARL_MEMOCORRUPT},
  };
  for (const Case& c : cases) {
    BlobTable t;
    t.Create();
    TBlobBuffer value;
    t.Store(value, Pattern(2000, 9), 5);  // blocks 1 to 5
    t.FlushAndDrop();
    t.blob.Close();
    if (c.block) {
      std::vector<uint8_t> file = FileBytes(t.Path());
      PutLE32(&file[512 + size_t(c.block - 1) * 512 + size_t(c.field)], uint32_t(c.value));
      WriteFileBytes(t.Path(), file);
    }
    t.blob.Open();
    EXPECT_EQ(CodeOf([&] { t.Load(1, c.read_revision); }), c.read_code) << c.what;
    EXPECT_EQ(t.blob.PinnedBlocks(), 0) << c.what;
    int32_t first = 1;
    EXPECT_EQ(CodeOf([&] { t.blob.FreeBlob(nullptr, first, false, 1, c.read_revision); }),
              c.free_code)
        << c.what;
    EXPECT_EQ(t.blob.PinnedBlocks(), 0) << c.what;
  }
}

// A cursor whose read lock finds the table changed now and then, and drops the cached blocks as
// the table does when it re-synchronises.
class ResyncingReader : public TBlobReadContext {
 public:
  explicit ResyncingReader(TBlobFile& file) : file_(file) {}
  bool ReadLock() override {
    // Two changes, in the middle of the second and the third run read: the read starts again
    // after each and then completes.
    ++calls_;
    if (calls_ != 3 && calls_ != 5) return false;
    file_.ReleaseAllBlocks();
    ++resyncs;
    return true;
  }
  int resyncs = 0;

 private:
  TBlobFile& file_;
  int calls_ = 0;
};

TEST(BlobFile, ReadStartsAgainWhenTheTableChangedUnderIt) {
  BlobTable t;
  t.Create();
  TBlobBuffer value;
  const std::vector<uint8_t> bytes = Pattern(494 * 80, 5);
  t.Store(value, bytes, 4);
  t.FlushAndDrop();
  ResyncingReader reader(t.blob);
  TBlobBuffer back;
  back.FirstBlock = value.FirstBlock;
  back.Revision = 4;
  back.Read(t.blob, &reader);
  EXPECT_EQ(reader.resyncs, 2);
  EXPECT_EQ(std::vector<uint8_t>(back.GetData(), back.GetData() + back.Size()), bytes);
  EXPECT_EQ(t.blob.PinnedBlocks(), 0);
  EXPECT_FALSE(back.Changed);
}

TEST(BlobFile, BlockTransfersStayWithinTheDataBytes) {
  BlobTable t;
  t.Create();
  TBlock* block = t.blob.AllocateBlock();
  std::vector<uint8_t> bytes(600, 1);
  EXPECT_EQ(CodeOf([&] { block->WriteData(0, 495, bytes.data()); }), MARL_INVALIDBLOBLEN);
  EXPECT_EQ(CodeOf([&] { block->WriteData(10, 485, bytes.data()); }), MARL_INVALIDBLOBLEN);
  EXPECT_EQ(block->WriteData(0, 494, bytes.data()), 494);
  EXPECT_EQ(CodeOf([&] { block->ReadData(0, 495, bytes.data()); }), MARL_INVALIDBLOBLEN);
  block->WriteData(0, 100, bytes.data());
  EXPECT_EQ(block->ReadData(0, 494, bytes.data()), 100);  // no further than the bytes used
  t.blob.ReleaseBlock(block);
}

TEST(BlobFile, CacheAndReadAheadFollowTheBlockSize) {
  struct Case {
    uint32_t block_size;
    int read_ahead;
    int cache;
  } cases[] = {{512, 32, 64}, {0, 32, 64}, {1024, 16, 32}, {4096, 4, 8}, {32768, 1, 1}};
  for (const Case& c : cases) {
    BlobTable t(c.block_size);
    t.Create();
    EXPECT_EQ(t.blob.ReadAheadLimit(), c.read_ahead) << c.block_size;
    EXPECT_EQ(t.blob.CacheCapacity(), c.cache) << c.block_size;
  }
  // A value of 60 blocks read from the file: its first block, then runs of at most 32 blocks.
  BlobTable t;
  t.Create();
  TBlobBuffer value;
  const std::vector<uint8_t> bytes = Pattern(494 * 60, 3);
  t.Store(value, bytes, 1);
  t.FlushAndDrop();
  t.blob.ResetStats();
  EXPECT_EQ(t.Load(value.FirstBlock, 1), bytes);
  EXPECT_EQ(t.blob.Stats().BlocksRead, 60);
  EXPECT_EQ(t.blob.Stats().Reads, 3);  // 1 + 32 + 27
  EXPECT_EQ(t.blob.Stats().Misses, 3);
  EXPECT_EQ(t.blob.Stats().Hits, 57);
  // A value of 100 blocks read from the file passes through the cache: only the block being
  // copied is held, so the cache keeps its limit.
  TBlobBuffer big;
  const std::vector<uint8_t> more = Pattern(494 * 100, 4);
  t.Store(big, more, 2);
  t.FlushAndDrop();
  EXPECT_EQ(t.Load(big.FirstBlock, 2), more);
  EXPECT_EQ(t.blob.CacheCapacity(), 64);
  EXPECT_EQ(t.blob.CachedBlocks(), 64);
  EXPECT_EQ(t.blob.PinnedBlocks(), 0);
  // Written, a value stays pinned until its last block is filled: the cache grows by 32 at a
  // time, and trimming brings it back to its limit.
  t.Store(big, Pattern(494 * 100, 5), 3);
  EXPECT_GE(t.blob.CachedBlocks(), 100);
  EXPECT_EQ((t.blob.CacheCapacity() - 64) % 32, 0);
  t.blob.TrimBlockCache();
  EXPECT_EQ(t.blob.CachedBlocks(), 64);
  EXPECT_EQ(t.blob.CacheCapacity(), 64);
  EXPECT_EQ(t.Load(big.FirstBlock, 3), Pattern(494 * 100, 5));
}

// Values far larger than the cache, one of them on blocks freed by another (its chain runs down
// the free chain, then on at the end of the file), read in turn while some of their blocks are
// only in the cache and again from the file.
TEST(BlobFile, LargeValuesOnReusedBlocksReadInTurnFromTheCacheAndTheFile) {
  BlobTable t;
  t.Create();
  TBlobBuffer a, b, c;
  t.Store(a, Pattern(494 * 300, 1), 1);  // blocks 1 to 300
  t.Store(b, Pattern(494 * 200, 2), 2);  // 301 to 500
  a.Free(t.blob);
  const std::vector<uint8_t> c_bytes = Pattern(494 * 450 - 7, 3);
  t.Store(c, c_bytes, 3);  // 300 down to 1, then 501 to 650
  EXPECT_EQ(t.blob.GetBlockCount(), 650);
  EXPECT_EQ(t.blob.FirstFreeBlock(), 0);
  EXPECT_EQ(c.FirstBlock, 300);
  for (int round = 0; round < 2; ++round) {
    for (int turn = 0; turn < 3; ++turn) {
      EXPECT_EQ(t.Load(b.FirstBlock, 2), Pattern(494 * 200, 2)) << round << turn;
      EXPECT_EQ(t.Load(c.FirstBlock, 3), c_bytes) << round << turn;
    }
    EXPECT_EQ(t.blob.PinnedBlocks(), 0);
    // Read from the file alone, the values pass through the cache within its limit.
    if (round == 1) {
      EXPECT_LE(t.blob.CachedBlocks(), 64);
    }
    t.FlushAndDrop();
  }
  std::vector<int32_t> want;
  for (int32_t n = 300; n >= 1; --n) want.push_back(n);
  for (int32_t n = 501; n <= 650; ++n) want.push_back(n);
  EXPECT_EQ(ChainOnDisk(FileBytes(t.Path()), 300), want);

  // A long chain that returns to one of its blocks after they have left the cache.
  t.blob.Close();
  std::vector<uint8_t> file = FileBytes(t.Path());
  PutLE32(&file[512 + size_t(600 - 1) * 512 + kBlockNext], 520);
  WriteFileBytes(t.Path(), file);
  t.blob.Open();
  EXPECT_EQ(CodeOf([&] { t.Load(c.FirstBlock, 3); }), MARL_MEMOCORRUPT);
  EXPECT_EQ(t.blob.PinnedBlocks(), 0);
  EXPECT_EQ(t.Load(b.FirstBlock, 2), Pattern(494 * 200, 2));
}

// Inside a transaction nothing reaches the file: values larger than the cache wait in it, also
// when a second one needs blocks, and go to the file once the table writes.
TEST(BlobFile, LockedTableKeepsLargeValuesInTheCacheUntilWritten) {
  BlobTable t;
  t.Create();
  t.data.link.locked = true;
  TBlobBuffer a, b;
  t.Store(a, Pattern(494 * 150, 1), 1);
  t.Store(b, Pattern(494 * 120, 2), 2);
  EXPECT_EQ(FileBytes(t.Path()).size(), 512u);
  EXPECT_EQ(t.blob.CachedBlocks(), 270);
  EXPECT_EQ(t.Load(a.FirstBlock, 1), Pattern(494 * 150, 1));
  t.data.link.locked = false;
  t.blob.WriteHeader(false);
  t.blob.TrimBlockCache();  // writes what it evicts
  EXPECT_EQ(t.blob.CachedBlocks(), 64);
  EXPECT_EQ(FileBytes(t.Path()).size(), 512u + 270u * 512u);
  t.FlushAndDrop();
  EXPECT_EQ(t.Load(a.FirstBlock, 1), Pattern(494 * 150, 1));
  EXPECT_EQ(t.Load(b.FirstBlock, 2), Pattern(494 * 120, 2));
}

TEST(BlobFile, HeaderChecks) {
  struct Case {
    const char* what;
    int offset;
    uint32_t value;
    uint16_t code;
  } cases[] = {
      {"sound", 0, 0, 0},
      {"version 4", 8, 4, MARL_OLDVERSION},
      {"first free past the file", 9, 9, MARL_HEADERCORRUPT},
      {"first free within the file", 9, 2, 0},
  };
  for (const Case& c : cases) {
    BlobTable t;
    t.Create();
    TBlobBuffer value;
    t.Store(value, Pattern(1000, 1), 1);
    t.FlushAndDrop();
    t.blob.Close();
    std::vector<uint8_t> file = FileBytes(t.Path());
    if (c.offset == 8) file[8] = uint8_t(c.value);
    if (c.offset == 9) PutLE32(&file[9], c.value);
    WriteFileBytes(t.Path(), file);
    t.blob.Open();
    EXPECT_EQ(CodeOf([&] { t.blob.CheckHeader(); }), c.code) << c.what;
  }
}

TEST(BlobFile, EncryptedTableScramblesHeaderAndBlocks) {
  BlobTable t(512, true);
  t.Create();
  TBlobBuffer value;
  const std::vector<uint8_t> bytes(1500, 'A');
  t.Store(value, bytes, 3);
  t.FlushAndDrop();
  const std::vector<uint8_t> file = FileBytes(t.Path());
  ASSERT_EQ(file.size(), 512u + 4 * 512u);
  EXPECT_NE(file[8], 5);  // the version byte is not stored plain
  EXPECT_LT(std::count(file.begin() + 512 + 18, file.begin() + 1024, uint8_t('A')), 20);
  t.blob.Close();
  t.blob.Open();
  EXPECT_EQ(CodeOf([&] { t.blob.CheckHeader(); }), 0);
  EXPECT_EQ(t.Load(value.FirstBlock, 3), bytes);
}

TEST(BlobBuffer, SizeOriginalAndOpenCount) {
  TBlobBuffer b;
  b.SetSize(10);
  EXPECT_TRUE(b.Changed);
  std::memcpy(b.GetData(), "0123456789", 10);
  b.SaveOriginal();
  b.SetSize(4);
  EXPECT_EQ(b.OriginalSize(), 10);
  EXPECT_EQ(std::memcmp(b.GetOriginal(), "0123456789", 10), 0);
  b.IncOpenCount();
  b.DecOpenCount();
  b.DecOpenCount();
  EXPECT_EQ(b.OpenCount(), 0);
}

}  // namespace
}  // namespace dorvik::marl::testing
