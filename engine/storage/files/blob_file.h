#pragma once
// The BLOB file `<table>.BLB`: the values of a table's memo, graphic and binary fields, each a
// chain of fixed-size blocks; unused blocks form one free chain. All integers little-endian.
//
// Header (TBlobHeader, 512 bytes at offset 0)
//   offset  size  field
//        0     4  change counter (signed), +1 at every header write
//        4     4  reserved, zero
//        8     1  format version, 5
//        9     4  first free block (0 = none)
//       13     4  next block number: blocks in the file + 1 (1 for a new file)
//       17     1  header-changed mark of the writing process (readers ignore it)
//       18   494  reserved, zero
//
// Block N (N >= 1) lies at offset 512 + (N - 1) x B, B the table's BLOB block size:
//        0     4  previous block of the same value (0 for the first)
//        4     4  next block of the same value (0 for the last); in a free block the next free one
//        8     2  data bytes used in this block
//       10     4  revision of the value the block belongs to (the record's field holds the same)
//       14     4  total size of the value (first block of a chain; 0 in the others)
//       18 B - 18 data
//
// Errors are raised as EMarlEngineError naming the table: MARL_MEMOCORRUPT for a damaged chain,
// MARL_KEYORRECDELETED when the value was changed by another user, MARL_ENDOFBLOB for a chain
// shorter than its value, MARL_INVALIDBLOBLEN for a block transfer beyond its data bytes,
// MARL_TABLEFULL past the file limits, and the file layer's errors.

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/storage/files/data_file.h"
#include "engine/storage/files/headered_file.h"

namespace dorvik::marl {

inline constexpr int kBlobHeaderSize = 512;
inline constexpr uint8_t kBlobFormatVersion = 5;
inline constexpr int kBlobHdrChangeCounter = 0;
inline constexpr int kBlobHdrVersion = 8;
inline constexpr int kBlobHdrFirstFree = 9;
inline constexpr int kBlobHdrNextBlock = 13;
inline constexpr int kBlobHdrChangedMark = 17;

inline constexpr int kBlockHeaderSize = 18;
inline constexpr int kBlockPrev = 0;
inline constexpr int kBlockNext = 4;
inline constexpr int kBlockUsed = 8;
inline constexpr int kBlockRevision = 10;
inline constexpr int kBlockTotalSize = 14;

inline constexpr uint32_t kDefaultBlobBlockSize = 512;
inline constexpr int64_t kMaxBlockNumber = 2000000000;
inline constexpr int64_t kMaxBlobFileEnd = 4000000000LL;
inline constexpr int kReadAheadBytes = 16384;

class TBlobFile;

// The cursor side of a block read: asked before a block that is not cached is read by a reader.
class TBlobReadContext {
 public:
  virtual ~TBlobReadContext() = default;
  // True when the table had changed and the cursor re-synchronised: the read starts again.
  virtual bool ReadLock() = 0;
};

// One buffered block.
class TBlock {
 public:
  explicit TBlock(TBlobFile* file);
  TBlock(const TBlock&) = delete;
  TBlock& operator=(const TBlock&) = delete;

  void Clear();
  // Takes a block image of B bytes (already unscrambled); clears the changed flag.
  void Decode(const uint8_t* image);
  // Writes the block into B bytes (to be scrambled by the caller); clears the changed flag.
  void Encode(uint8_t* image);
  // Copies at most `count` bytes from `offset`, no further than the bytes used; the count copied.
  // MARL_INVALIDBLOBLEN when more than B - 18 bytes are asked.
  int ReadData(int offset, int count, uint8_t* destination) const;
  // Bytes used becomes offset + count. MARL_INVALIDBLOBLEN beyond B - 18 bytes.
  int WriteData(int offset, int count, const uint8_t* source);

  int32_t Number = 0;
  uint16_t BytesUsed = 0;
  int32_t Revision = 0;
  int32_t TotalSize = 0;
  int32_t PrevBlock = 0;
  int32_t NextBlock = 0;

  // Changed since read or written: to be written before the block can leave the cache.
  bool Changed() const { return changed_; }
  void SetChanged(bool value);
  void SetTotalSize(int32_t value);
  void SetRevision(int32_t value);
  void SetPrevBlock(int32_t value);
  void SetNextBlock(int32_t value);
  const uint8_t* Data() const { return data_.data(); }
  int Pins() const { return pins_; }
  void Pin();
  void Unpin();
  void ClearPins();

  // Out of the cache while still pinned; the file drops it at the last release.
  bool Detached = false;

 private:
  friend class TBlobFile;
  friend struct TBlockList;
  // Where a cached block stands for eviction (the file's bookkeeping, see TBlobFile::Restate).
  enum class TCacheState : uint8_t { Uncached, Idle, Dirty, Pinned };

  TBlobFile* file_;
  int pins_ = 0;
  bool changed_ = false;
  TCacheState state_ = TCacheState::Uncached;
  // Links in the file's list of idle or of dirty blocks (a block is in at most one).
  TBlock* list_next_ = nullptr;
  TBlock* list_prev_ = nullptr;
  std::vector<uint8_t> data_;
};

// Cached blocks of one state, linked through the blocks, the most recently added first.
struct TBlockList {
  TBlock* Head = nullptr;
  TBlock* Tail = nullptr;
  int Count = 0;
  void PushFront(TBlock* block);
  void Remove(TBlock* block);
};

// Pool of idle block objects; keeps at most 32.
class TBlockStack {
 public:
  explicit TBlockStack(TBlobFile* file) : file_(file) {}
  ~TBlockStack() { Clear(); }
  TBlockStack(const TBlockStack&) = delete;
  TBlockStack& operator=(const TBlockStack&) = delete;
  void Clear();
  TBlock* GetBlock();
  void PutBlock(TBlock*& block);

 private:
  static constexpr size_t kPoolSize = 32;
  TBlobFile* file_;
  std::vector<TBlock*> blocks_;
};

struct TBlockCacheStats {
  int64_t Requests = 0;  // GetBlock calls for blocks already in the file
  int64_t Hits = 0;
  int64_t Misses = 0;  // had to be read
  int64_t Reads = 0;   // physical reads (a run of blocks each)
  int64_t BlocksRead = 0;
  int64_t WriteRuns = 0;
  int64_t BlocksWritten = 0;
  int64_t BlocksAppended = 0;
  int64_t BlocksReused = 0;  // taken back from the free chain
};

class TBlobFile : public THeaderedFile {
 public:
  // Bound to its table and the table's data file (encryption); neither is owned.
  TBlobFile(TDataTableLink* table, const TDataFile* data);
  ~TBlobFile() override;

  // The block size B (0 stands for 512). Requires: set before the file is created or opened.
  // MARL_HEADERCORRUPT at open or create when B cannot hold a block header and data.
  void SetBlockSize(uint32_t size) { block_size_ = size == 0 ? kDefaultBlobBlockSize : size; }
  uint32_t BlockSize() const { return block_size_; }

  void Open() override;
  // Returns every cached block to the pool without writing and closes. Requires: written before.
  void Close() override;
  void CreateFile() override;

  // ---- Header (THeaderedFile's protocol over 512 bytes) ----
  // MARL_OLDVERSION unless version 5; MARL_HEADERCORRUPT for a first free block outside the file.
  void CheckHeader() const;

  uint16_t GetDataSize() const { return uint16_t(block_size_ - kBlockHeaderSize); }
  int32_t GetBlockCount() const { return NextBlockNumber() - 1; }
  // The first free block, or the next block number when none is free.
  int32_t GetFreeBlock() const;
  void SetFreeBlock(int32_t block);
  int32_t FirstFreeBlock() const;
  int32_t NextBlockNumber() const;
  // With next block number 1 only 0; otherwise 0 to the block count.
  bool IsValidBlock(int32_t block) const;

  // ---- Blocks ----
  // The pinned block; false and none when it had to be read and `context` found the table changed.
  // Reads ahead up to min(the read-ahead limit, `read_ahead_count`) consecutive blocks.
  bool GetBlock(TBlobReadContext* context, int32_t number, TBlock*& block, int read_ahead_count,
                bool read_ahead);
  void ReleaseBlock(TBlock* block);
  // The first free block, else a new one; cleared and pinned.
  TBlock* AllocateBlock();
  // The block becomes the head of the free chain (it stays pinned for the caller).
  void FreeBlock(TBlock* block);
  // Frees the value's chain and sets `first_block` to 0. `fix_revision`: a block carrying another
  // revision is corrected instead of failing with MARL_MEMOCORRUPT.
  bool FreeBlob(TBlobReadContext* context, int32_t& first_block, bool fix_revision,
                int32_t record_number, int32_t revision);
  // Frees `block` (pinned by the caller) and every block after it.
  bool FreeChain(TBlobReadContext* context, TBlock* block, bool fix_revision, int32_t revision,
                 int read_ahead);
  // Writes the changed, unpinned blocks in runs of consecutive numbers; true when any.
  bool WriteBlocks();

  // ---- Deferred frees (an open table's BLOB file) ----
  // A record on disk keeps pointing at its old chain until the record itself is written. With
  // deferred frees on, FreeBlob checks the chain and queues its blocks instead of putting them on
  // the free chain, and a rewritten value goes to a new chain: the table writes the new blocks,
  // then its records, and only then applies the queued frees. A write that stops anywhere in
  // between leaves every value a record on disk points at whole.
  void SetDeferFrees(bool value) { defer_frees_ = value; }
  bool DefersFrees() const { return defer_frees_; }
  bool HasDeferredFrees() const { return !deferred_frees_.empty(); }
  // Puts the queued blocks on the free chain (each once); the caller writes them.
  void ApplyDeferredFrees();
  // Forgets the queued frees (the changes that made them were dropped).
  void DropDeferredFrees() { deferred_frees_.clear(); }
  void ReleaseAllBlocks();
  void TrimBlockCache();

  // ---- Locks (THeaderedFile's) ----
  using THeaderedFile::ReadLock;
  using THeaderedFile::ReadUnlock;
  using THeaderedFile::WriteLock;
  using THeaderedFile::WriteUnlock;

  int CacheCapacity() const { return capacity_; }
  int CachedBlocks() const { return int(cached_.size()); }
  int ReadAheadLimit() const { return read_ahead_limit_; }
  int PinnedBlocks() const;
  const TBlockCacheStats& Stats() const { return stats_; }
  void ResetStats() { stats_ = {}; }
  bool Encrypted() const;

 protected:
  void ScrambleHeader(uint8_t* bytes, size_t length) const override;
  // Drops the cached blocks and resets the header to an empty file's.
  void AfterTruncate() override;

 private:
  friend class TBlock;
  int CacheLimit() const;
  void CheckBlockSize() const;
  void ScrambleBytes(uint8_t* bytes, size_t length) const;
  void ScrambleBlock(uint8_t* image) const;
  TBlock* ObtainBlockObject();
  TBlock* CachedBlock(int32_t number) const;
  void CacheInsert(TBlock* block);
  void CacheRemove(TBlock* block);
  // Files a cached block under its state after its pins or its changed flag moved.
  void Restate(TBlock* block);
  // The least recently used idle block, writing the changed unpinned ones first when none is
  // idle and `may_write`; null when every cached block is pinned (or changed and not written).
  TBlock* FindReusableBlock(bool may_write);
  void ReadBlocks(int32_t first, int count);
  void SetNextBlockNumber(int32_t next);

  const TDataFile* data_;
  uint32_t block_size_ = kDefaultBlobBlockSize;
  std::array<uint8_t, kBlobHeaderSize> header_{};
  TBlockStack pool_{this};
  // Every cached block by number; the idle ones (unpinned, unchanged) and the dirty ones
  // (unpinned, changed) also in lists of their own, so that neither eviction nor writing walks
  // past the pinned blocks of a large value being read or written.
  std::unordered_map<int32_t, TBlock*> cached_;
  TBlockList idle_;
  TBlockList dirty_;
  int capacity_ = 0;
  int read_ahead_limit_ = 1;
  int64_t reading_from_ = 0;  // byte range of the run being read (0, 0 when none)
  int64_t reading_to_ = 0;
  std::vector<uint8_t> io_buffer_;
  TBlockCacheStats stats_;
  // Blocks waiting to be freed, with the revision each gets (-1: kept).
  struct TDeferredFree {
    int32_t Number;
    int32_t Revision;
  };
  bool defer_frees_ = false;
  std::vector<TDeferredFree> deferred_frees_;
};

// One open BLOB of one record in one cursor: the value in memory, read from and written back to
// the BLOB file's chain.
class TBlobBuffer {
 public:
  TBlobBuffer() = default;
  TBlobBuffer(const TBlobBuffer&) = delete;
  TBlobBuffer& operator=(const TBlobBuffer&) = delete;

  // Grows the data buffer as needed; marks the value changed when the size differs.
  void SetSize(int32_t size);
  int32_t Size() const { return size_; }
  uint8_t* GetData() { return data_.data(); }
  const uint8_t* GetOriginal() const { return original_.data(); }
  int32_t OriginalSize() const { return original_size_; }
  // Keeps a copy of the value as opened (for the text index to remove its old words).
  void SaveOriginal();
  void IncOpenCount() { ++open_count_; }
  void DecOpenCount() {
    if (open_count_ > 0) --open_count_;
  }
  uint16_t OpenCount() const { return open_count_; }

  // Reads the value from its chain (FirstBlock must not be 0). MARL_KEYORRECDELETED when its
  // blocks carry another revision, MARL_MEMOCORRUPT for a damaged chain, MARL_ENDOFBLOB when the
  // chain ends early. Starts again whenever `context` reports a changed table.
  void Read(TBlobFile& file, TBlobReadContext* context);
  // Writes the value over its chain (reusing the old blocks in place, allocating or freeing only
  // the difference); FirstBlock receives the first block. Requires: size above 0, write lock held.
  void Write(TBlobFile& file);
  // Frees the chain (revisions corrected) and sets FirstBlock to 0. Requires: write lock held.
  void Free(TBlobFile& file);

  bool Changed = false;
  int32_t Revision = 0;
  int32_t RecordNumber = 0;
  uint16_t FieldNumber = 0;
  int32_t FirstBlock = 0;
  uint8_t OpenMode = 0;
  bool FreeAfterPost = false;

 private:
  std::vector<uint8_t> data_;
  std::vector<uint8_t> original_;
  int32_t size_ = 0;
  int32_t original_size_ = 0;
  uint16_t open_count_ = 0;
};

}  // namespace dorvik::marl
