/*
 * Keeps blob values in a file of fixed-size blocks, each value a chain linked by block numbers,
 * with unused blocks on a free chain that starts in the file header. A value buffer reads, writes
 * or frees its chain through the blob file, which hands out pinned blocks from a cache and loads
 * misses from disk, several neighbouring blocks at a time if asked. A pinned block can be neither
 * evicted nor written; once released it joins the dirty or the idle list, and the idle list's tail
 * is reused first. Changes stay in memory until the dirty blocks are written, so that must happen
 * before the cache is released. Frees can also be deferred: they are queued first and applied to
 * the free chain by a later call.
 */
#include "engine/storage/files/blob_file.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <unordered_set>

#include "engine/base/errors.h"
#include "engine/storage/formats/index_format.h"
#include "engine/storage/formats/table_scramble.h"

namespace dorvik::marl {

namespace {

// Blocks added to the cache's capacity when it is full and no block can be reused.
constexpr int kBlockCacheGrowth = 32;

// Blocks needed for `bytes` bytes of a value.
int BlocksFor(int64_t bytes, int data_size) {
  // Even an empty value takes one block, so the result is at least 1. With 400 data bytes per
  // block, 1000 bytes give (1000 + 399) / 400 = 3.
  if (bytes <= 0 || data_size <= 0) return 1;
  return int((bytes + data_size - 1) / data_size);
}

// Releases the blocks it holds when the scope ends, also on failure.
class BlockHold {
 public:
  explicit BlockHold(TBlobFile& file) : file_(file) {}
  ~BlockHold() { ReleaseAll(); }
  BlockHold(const BlockHold&) = delete;
  BlockHold& operator=(const BlockHold&) = delete;
  void Add(TBlock* block) { blocks_.push_back(block); }
  void ReleaseAll() {
    for (TBlock* block : blocks_) file_.ReleaseBlock(block);
    blocks_.clear();
  }

 private:
  TBlobFile& file_;
  std::vector<TBlock*> blocks_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// TBlock

TBlock::TBlock(TBlobFile* file) : file_(file), data_(file->GetDataSize(), 0) {}

// The pin count and Detached stay as they are, because AllocateBlock clears a block it has already
// pinned. Number becomes 0, so a cached block must leave the cache first or get its number back
// afterwards: the cache finds it by that number.
void TBlock::Clear() {
  Number = 0;
  BytesUsed = 0;
  Revision = 0;
  TotalSize = 0;
  PrevBlock = 0;
  NextBlock = 0;
  data_.assign(file_->GetDataSize(), 0);
  SetChanged(false);
}

// Expects an image that is already unscrambled. Number is not part of the image; the reader sets
// it from the block's position in the file.
void TBlock::Decode(const uint8_t* image) {
  PrevBlock = GetLE32s(image + kBlockPrev);
  NextBlock = GetLE32s(image + kBlockNext);
  BytesUsed = GetLE16(image + kBlockUsed);
  Revision = GetLE32s(image + kBlockRevision);
  TotalSize = GetLE32s(image + kBlockTotalSize);
  data_.assign(image + kBlockHeaderSize, image + kBlockHeaderSize + file_->GetDataSize());
  SetChanged(false);
}

// Clears the changed mark, which moves an unpinned cached block from the dirty to the idle list.
// The image is not on disk yet at this point, so the caller has to set the mark again if the write
// fails.
void TBlock::Encode(uint8_t* image) {
  PutLE32(image + kBlockPrev, uint32_t(PrevBlock));
  PutLE32(image + kBlockNext, uint32_t(NextBlock));
  PutLE16(image + kBlockUsed, BytesUsed);
  PutLE32(image + kBlockRevision, uint32_t(Revision));
  PutLE32(image + kBlockTotalSize, uint32_t(TotalSize));
  std::memcpy(image + kBlockHeaderSize, data_.data(), data_.size());
  SetChanged(false);
}

// Copies no more than the block's used bytes and returns the number copied. A result below `count`
// tells the caller that the block holds less than the chain promised.
int TBlock::ReadData(int offset, int count, uint8_t* destination) const {
  const int data_size = int(data_.size());
  if (count > data_size || offset < 0 || offset > data_size)
    file_->RaiseTableFileError(MARL_INVALIDBLOBLEN);
  const int used = std::min<int>(BytesUsed, data_size);
  const int n = std::max(0, std::min(count, used - offset));
  if (n > 0) std::memcpy(destination, data_.data() + offset, size_t(n));
  return n;
}

// Sets BytesUsed to the end of this write, so a write that ends earlier than the previous one
// shortens the block. The sum fits 16 bits because CheckBlockSize limits the data part to 65535
// bytes.
int TBlock::WriteData(int offset, int count, const uint8_t* source) {
  const int data_size = int(data_.size());
  if (offset < 0 || count < 0 || offset + count > data_size)
    file_->RaiseTableFileError(MARL_INVALIDBLOBLEN);
  if (count > 0) std::memcpy(data_.data() + offset, source, size_t(count));
  BytesUsed = uint16_t(offset + count);
  SetChanged(true);
  return count;
}

// This setter and the three after it mark the block changed only when the value differs, so that
// rewriting equal links or revisions causes no disk write.
void TBlock::SetTotalSize(int32_t value) {
  if (TotalSize != value) {
    TotalSize = value;
    SetChanged(true);
  }
}
void TBlock::SetRevision(int32_t value) {
  if (Revision != value) {
    Revision = value;
    SetChanged(true);
  }
}
void TBlock::SetPrevBlock(int32_t value) {
  if (PrevBlock != value) {
    PrevBlock = value;
    SetChanged(true);
  }
}
void TBlock::SetNextBlock(int32_t value) {
  if (NextBlock != value) {
    NextBlock = value;
    SetChanged(true);
  }
}

// The changed mark decides which list an unpinned block belongs to, so each switch goes through
// Restate.
void TBlock::SetChanged(bool value) {
  if (changed_ == value) return;
  changed_ = value;
  file_->Restate(this);
}

// Only the step from 0 to 1 pins changes the cache state; further pins just count. FreeChain and
// the value writer use a count above 1 to recognise a block they already hold.
void TBlock::Pin() {
  if (++pins_ == 1) file_->Restate(this);
}

// An unpin without a pin is ignored, so the count cannot go below zero. The last unpin puts the
// block back into the idle or dirty list.
void TBlock::Unpin() {
  if (pins_ == 0) return;
  if (--pins_ == 0) file_->Restate(this);
}

void TBlock::ClearPins() {
  if (pins_ == 0) return;
  pins_ = 0;
  file_->Restate(this);
}

void TBlockStack::Clear() {
  for (TBlock* block : blocks_) delete block;
  blocks_.clear();
}

// The caller owns the returned block. A pooled one is reset completely, pins and Detached
// included, since Clear leaves those two alone.
TBlock* TBlockStack::GetBlock() {
  if (blocks_.empty()) return new TBlock(file_);
  TBlock* block = blocks_.back();
  blocks_.pop_back();
  block->Clear();
  block->ClearPins();
  block->Detached = false;
  return block;
}

// Takes ownership and nulls the caller's pointer. Beyond kPoolSize blocks the object is deleted
// instead of kept.
void TBlockStack::PutBlock(TBlock*& block) {
  if (!block) return;
  if (blocks_.size() < kPoolSize)
    blocks_.push_back(block);
  else
    delete block;
  block = nullptr;
}

// ---------------------------------------------------------------------------------------------
// TBlobFile: state

TBlobFile::TBlobFile(TDataTableLink* table, const TDataFile* data)
    : THeaderedFile(table, header_.data(),
                    {kBlobHeaderSize, kBlobHdrChangedMark, kBlobHdrVersion, kBlobFormatVersion}),
      data_(data) {}

// Close is called with its class name because virtual dispatch no longer reaches a derived class
// here. The second release covers blocks left over when the file was not open.
TBlobFile::~TBlobFile() {
  if (Opened()) TBlobFile::Close();
  ReleaseAllBlocks();
}

bool TBlobFile::Encrypted() const { return data_ && data_->Encrypted(); }

// Reading and writing both go through this same call, so applying it twice with the same seeds has
// to give back the original bytes.
void TBlobFile::ScrambleBytes(uint8_t* bytes, size_t length) const {
  if (!Encrypted()) return;
  const TScrambleSeeds seeds = GetScrambleSeeds();
  ScrambleBuffer(bytes, length, seeds.record_a, seeds.record_b);
}

void TBlobFile::ScrambleHeader(uint8_t* bytes, size_t length) const {
  ScrambleBytes(bytes, length);
}

// A block is scrambled in two pieces, its header and its data, each on its own.
void TBlobFile::ScrambleBlock(uint8_t* image) const {
  ScrambleBytes(image, kBlockHeaderSize);
  ScrambleBytes(image + kBlockHeaderSize, block_size_ - kBlockHeaderSize);
}

// The smaller of the two table limits, with the byte limit turned into whole blocks: 65536 bytes
// and 1024-byte blocks allow 64 blocks, unless the count limit is lower. It can be 0; the cache
// then grows as blocks are needed.
int TBlobFile::CacheLimit() const {
  TBufferLimits limits;
  if (table_) limits = table_->BufferLimits();
  if (block_size_ == 0) return limits.MaxBlobBufferCount;
  return std::max(0, std::min<int>(int(limits.MaxBlobBufferSize / int32_t(block_size_)),
                                   limits.MaxBlobBufferCount));
}

// There must be room for data after the block header, and that data may not exceed 65535 bytes,
// the most the 16-bit BytesUsed can count. Later divisions by the block size also rely on this
// check.
void TBlobFile::CheckBlockSize() const {
  if (block_size_ <= uint32_t(kBlockHeaderSize) || block_size_ - kBlockHeaderSize > 65535)
    RaiseTableFileError(MARL_HEADERCORRUPT);
}

// Adds up pins, not blocks: a block pinned twice counts twice. Detached blocks are no longer in
// the cache and are not counted.
int TBlobFile::PinnedBlocks() const {
  int pins = 0;
  for (const auto& [number, block] : cached_) pins += block->Pins();
  return pins;
}

int32_t TBlobFile::FirstFreeBlock() const { return GetLE32s(&header_[kBlobHdrFirstFree]); }
int32_t TBlobFile::NextBlockNumber() const { return GetLE32s(&header_[kBlobHdrNextBlock]); }

void TBlobFile::SetNextBlockNumber(int32_t next) {
  if (next == NextBlockNumber()) return;
  PutLE32(&header_[kBlobHdrNextBlock], uint32_t(next));
  SetHeaderChanged(true);
}

// The block number the next allocation will take: the head of the free chain, or else the first
// number past the end of the file. Nothing is reserved by asking.
int32_t TBlobFile::GetFreeBlock() const {
  const int32_t first = FirstFreeBlock();
  return first != 0 ? first : NextBlockNumber();
}

void TBlobFile::SetFreeBlock(int32_t block) {
  if (block == FirstFreeBlock()) return;
  PutLE32(&header_[kBlobHdrFirstFree], uint32_t(block));
  SetHeaderChanged(true);
}

// 0 passes as "no block", so a caller that needs a real block has to rule it out itself, as
// ApplyDeferredFrees does. A next number of 1 means that no block was ever appended.
bool TBlobFile::IsValidBlock(int32_t block) const {
  if (NextBlockNumber() == 1) return block == 0;
  return block >= 0 && block <= GetBlockCount();
}

// ---------------------------------------------------------------------------------------------
// Opening, header

void TBlobFile::Open() {
  // The block size is checked before anything divides by it. If the header cannot be read the file
  // is closed again, so a failed open does not leave it open.
  if (Opened()) return;
  CheckBlockSize();
  TFileHandler::Open();
  try {
    ReadHeader();
  } catch (...) {
    TFileHandler::Close();
    throw;
  }
  ReleaseAllBlocks();
  capacity_ = CacheLimit();
  read_ahead_limit_ = std::max(1, kReadAheadBytes / int(block_size_));
  stats_ = {};
}

// Drops the cached blocks without writing them; changes that should last must have gone through
// WriteBlocks before.
void TBlobFile::Close() {
  ReleaseAllBlocks();
  stats_ = {};
  TFileHandler::Close();
}

void TBlobFile::CreateFile() {
  CheckBlockSize();
  TFileHandler::CreateFile();
  // Blocks are numbered from 1, because 0 ends a chain and marks an empty free chain. A new file
  // therefore starts with next number 1 and free chain 0.
  header_.fill(0);
  header_[kBlobHdrVersion] = kBlobFormatVersion;
  PutLE32(&header_[kBlobHdrNextBlock], 1);
  SetHeaderChanged(true);
  ReleaseAllBlocks();
  capacity_ = CacheLimit();
  read_ahead_limit_ = std::max(1, kReadAheadBytes / int(block_size_));
  stats_ = {};
}

// The cached blocks describe data that is gone, so they are dropped before the header returns to
// the state of an empty file.
void TBlobFile::AfterTruncate() {
  ReleaseAllBlocks();
  header_[kBlobHdrVersion] = kBlobFormatVersion;
  PutLE32(&header_[kBlobHdrNextBlock], 1);
  PutLE32(&header_[kBlobHdrFirstFree], 0);
  MarkHeaderChanged();
}

void TBlobFile::CheckHeader() const {
  CheckVersion();
  if (!IsValidBlock(FirstFreeBlock()) || NextBlockNumber() < 1)
    RaiseTableFileError(MARL_HEADERCORRUPT);
}

// ---------------------------------------------------------------------------------------------
// Block cache

void TBlockList::PushFront(TBlock* block) {
  block->list_prev_ = nullptr;
  block->list_next_ = Head;
  if (Head) Head->list_prev_ = block;
  Head = block;
  if (!Tail) Tail = block;
  ++Count;
}

void TBlockList::Remove(TBlock* block) {
  if (block->list_prev_)
    block->list_prev_->list_next_ = block->list_next_;
  else
    Head = block->list_next_;
  if (block->list_next_)
    block->list_next_->list_prev_ = block->list_prev_;
  else
    Tail = block->list_prev_;
  block->list_next_ = block->list_prev_ = nullptr;
  --Count;
}

TBlock* TBlobFile::CachedBlock(int32_t number) const {
  const auto it = cached_.find(number);
  return it == cached_.end() ? nullptr : it->second;
}

// Number must be set before, as it is the key. The state is set to Pinned first because Restate
// ignores uncached blocks; Restate then puts an unpinned block into its list.
void TBlobFile::CacheInsert(TBlock* block) {
  cached_.emplace(block->Number, block);
  block->state_ = TBlock::TCacheState::Pinned;  // in no list until restated
  Restate(block);
}

// Has to run before the block is cleared, since it erases by Number.
void TBlobFile::CacheRemove(TBlock* block) {
  cached_.erase(block->Number);
  if (block->state_ == TBlock::TCacheState::Idle) idle_.Remove(block);
  if (block->state_ == TBlock::TCacheState::Dirty) dirty_.Remove(block);
  block->state_ = TBlock::TCacheState::Uncached;
}

// Pins outrank the changed mark: a pinned block is in neither list, so it is neither reused nor
// written while someone works on it. A changed block joins the dirty list only after its last pin
// is gone.
void TBlobFile::Restate(TBlock* block) {
  using State = TBlock::TCacheState;
  if (block->state_ == State::Uncached) return;
  const State state = block->pins_ > 0  ? State::Pinned
                      : block->changed_ ? State::Dirty
                                        : State::Idle;
  if (state == block->state_) return;
  if (block->state_ == State::Idle) idle_.Remove(block);
  if (block->state_ == State::Dirty) dirty_.Remove(block);
  block->state_ = state;
  // Released or written just now: the most recently used.
  if (state == State::Idle) idle_.PushFront(block);
  if (state == State::Dirty) dirty_.PushFront(block);
}

// Writes only when no idle block is left, which turns the written dirty blocks into idle ones.
// Returns null when everything is pinned, when writing is not allowed, or when the dirty blocks
// belong to the range being read.
TBlock* TBlobFile::FindReusableBlock(bool may_write) {
  if (!idle_.Tail && may_write && dirty_.Count > 0) WriteBlocks();
  return idle_.Tail;
}

// Returns a cleared block that is in neither the cache nor a list; the caller sets its number and
// inserts it.
TBlock* TBlobFile::ObtainBlockObject() {
  if (int(cached_.size()) >= capacity_) {
    // Inside a transaction or a table lock nothing may reach the file: the cache grows instead.
    TBlock* block = FindReusableBlock(!(table_ && table_->IsLockedByThisProcess()));
    if (block) {
      CacheRemove(block);
      block->Clear();
      block->ClearPins();
      return block;
    }
    capacity_ += kBlockCacheGrowth;
  }
  return pool_.GetBlock();
}

void TBlobFile::ReleaseAllBlocks() {
  deferred_frees_.clear();
  std::unordered_map<int32_t, TBlock*> all;
  // The map is emptied before the blocks are handled, and each one becomes Uncached, so later pin
  // or change calls on a detached block no longer touch the lists.
  all.swap(cached_);
  idle_ = {};
  dirty_ = {};
  for (auto& [number, block] : all) {
    block->list_next_ = block->list_prev_ = nullptr;
    block->state_ = TBlock::TCacheState::Uncached;
    // A block still pinned by a read (its cursor re-synchronised in the middle of it) leaves the
    // cache but lives until the read releases it.
    if (block->Pins() > 0)
      block->Detached = true;
    else
      pool_.PutBlock(block);
  }
  capacity_ = CacheLimit();
}

// Shrinks a cache that grew past its limit, writing dirty blocks if needed. Pinned blocks can stop
// it early; the capacity then stays at the size actually reached.
void TBlobFile::TrimBlockCache() {
  const int limit = CacheLimit();
  while (int(cached_.size()) > limit) {
    TBlock* block = FindReusableBlock(true);
    if (!block) break;
    CacheRemove(block);
    pool_.PutBlock(block);
  }
  capacity_ = std::max(int(cached_.size()), limit);
}

// ---------------------------------------------------------------------------------------------
// Reading and writing blocks

void TBlobFile::ReadBlocks(int32_t first, int count) {
  // Block 1 lies directly behind the file header, so block n starts at the header size plus (n -
  // 1) blocks.
  const int64_t offset = kBlobHeaderSize + int64_t(first - 1) * block_size_;
  const int64_t length = int64_t(count) * block_size_;
  std::vector<uint8_t> buffer(size_t(length), 0);
  int64_t got = 0;
  {
    FileSection section(*this);
    Seek(0, offset);
    got = Read(buffer.data(), length, true);
  }
  if (got < int64_t(block_size_)) {
    // Blocks past the end exist only in this process's buffers: acceptable only while the table has
    // written and nobody else can have cut the file.
    const bool may_be_short =
        table_ && table_->HasWrittenData() &&
        (Exclusive || (File() && File()->Exclusive) || table_->IsLockedByThisProcess());
    if (!may_be_short) RaiseTableFileError(MARL_READERR);
    got = int64_t(block_size_);
  }
  ++stats_.Reads;
  // An incomplete block at the end is ignored: 2500 bytes read with 1024-byte blocks count as 2
  // blocks.
  const int whole = int(got / int64_t(block_size_));
  // WriteBlocks leaves this range alone while the images are being unpacked. Otherwise a dirty
  // block in it could be written and evicted to make room, and the older image in the buffer would
  // then be taken for its current content.
  reading_from_ = offset;
  reading_to_ = offset + int64_t(whole) * block_size_;
  try {
    // Runs backwards so that the requested first block is inserted last. It is then the most
    // recently used idle block, and making room for its read-ahead neighbours cannot evict it.
    for (int i = whole - 1; i >= 0; --i) {
      uint8_t* image = buffer.data() + size_t(i) * block_size_;
      ScrambleBlock(image);
      const int32_t number = first + i;
      if (TBlock* cached = CachedBlock(number)) {
        // A cached block that is changed or pinned keeps its content, which may be newer than the
        // image or in use; others are refreshed from disk.
        if (!cached->Changed() && cached->Pins() == 0) cached->Decode(image);
        continue;
      }
      TBlock* block = ObtainBlockObject();
      block->Decode(image);
      block->Number = number;
      CacheInsert(block);
      ++stats_.BlocksRead;
    }
  } catch (...) {
    reading_from_ = reading_to_ = 0;
    throw;
  }
  reading_from_ = reading_to_ = 0;
}

// On true, `block` carries one pin that the caller must give back through ReleaseBlock. False
// means that the context's ReadLock interrupted the request before the file was read; `block` is
// then null and the caller has to start over. Asking for the next block number appends a new
// block.
bool TBlobFile::GetBlock(TBlobReadContext* context, int32_t number, TBlock*& block,
                         int read_ahead_count, bool read_ahead) {
  block = nullptr;
  if (number <= 0) RaiseTableFileError(MARL_MEMOCORRUPT);
  const int32_t next = NextBlockNumber();
  // The block exists only in the cache for now; the header's next number already counts it.
  if (number == next) {
    if (number > kMaxBlockNumber ||
        int64_t(number) * block_size_ + kBlobHeaderSize > kMaxBlobFileEnd)
      RaiseTableFileError(MARL_TABLEFULL);
    TBlock* fresh = ObtainBlockObject();
    fresh->Number = number;
    CacheInsert(fresh);
    fresh->Pin();
    SetNextBlockNumber(number + 1);
    ++stats_.BlocksAppended;
    block = fresh;
    return true;
  }
  if (number > next) RaiseTableFileError(MARL_MEMOCORRUPT);
  ++stats_.Requests;
  TBlock* found = CachedBlock(number);
  if (found) {
    ++stats_.Hits;
  } else {
    if (context && context->ReadLock()) return false;
    ++stats_.Misses;
    // The run never reaches past the last block: with number 5 and next number 8 it covers at most
    // blocks 5, 6 and 7.
    int run = 1;
    if (read_ahead)
      run = std::max(1, std::min({read_ahead_limit_, read_ahead_count, next - number}));
    ReadBlocks(number, run);
    found = CachedBlock(number);
  }
  if (!found || found->Number != number) RaiseTableFileError(MARL_MEMOCORRUPT);
  found->Pin();
  block = found;
  return true;
}

// A block detached by ReleaseAllBlocks during a read goes to the pool with its last pin, as no
// cache entry refers to it any more.
void TBlobFile::ReleaseBlock(TBlock* block) {
  if (!block) return;
  block->Unpin();
  if (block->Detached && block->Pins() == 0) {
    block->Detached = false;
    pool_.PutBlock(block);
  }
}

// Takes the head of the free chain, or appends when that chain is empty. The block comes back
// pinned and cleared; its number is restored because the cache knows it by that.
TBlock* TBlobFile::AllocateBlock() {
  const int32_t free_block = FirstFreeBlock();
  TBlock* block = nullptr;
  if (free_block != 0) {
    if (!IsValidBlock(free_block)) RaiseTableFileError(MARL_MEMOCORRUPT);
    GetBlock(nullptr, free_block, block, 1, false);
    // The free chain's link has to be taken over before Clear wipes it.
    SetFreeBlock(block->NextBlock);
    ++stats_.BlocksReused;
  } else {
    GetBlock(nullptr, NextBlockNumber(), block, 1, false);
  }
  const int32_t number = block->Number;
  block->Clear();  // keeps the pin
  block->Number = number;
  return block;
}

// Pushes the block onto the front of the free chain. This overwrites NextBlock, so a caller
// walking a value's chain must have read the link before.
void TBlobFile::FreeBlock(TBlock* block) {
  block->SetNextBlock(FirstFreeBlock());
  SetFreeBlock(block->Number);
}

// The caller keeps `block` pinned and has checked its revision; only the following blocks are
// checked here. False means an interrupted read, and in deferred mode nothing has been queued
// then.
bool TBlobFile::FreeChain(TBlobReadContext* context, TBlock* block, bool fix_revision,
                          int32_t revision, int read_ahead) {
  // Every block of the chain stays pinned until the end, so that a chain that returns to one of its
  // blocks is seen (the block is then pinned twice) instead of walking into the free chain.
  BlockHold hold(*this);
  TBlock* current = block;
  int remaining = read_ahead;
  // Deferred: the walk checks the whole chain and queues it; nothing changes before the records.
  std::vector<TDeferredFree> queued;
  auto free_block = [&](TBlock* freed, bool revision_fixed) {
    if (defer_frees_) {
      // A revision of -1 tells ApplyDeferredFrees to leave the block's revision unchanged.
      queued.push_back({freed->Number, revision_fixed ? revision : -1});
    } else {
      FreeBlock(freed);
    }
  };
  // FreeBlob leaves a deferred first block's revision for the queue to fix.
  bool current_fixed = defer_frees_ && fix_revision && block->Revision != revision;
  for (;;) {
    const int32_t next_number = current->NextBlock;
    if (next_number == 0) {
      free_block(current, current_fixed);
      break;
    }
    if (next_number < 1 || next_number > GetBlockCount()) RaiseTableFileError(MARL_MEMOCORRUPT);
    TBlock* next = nullptr;
    if (!GetBlock(context, next_number, next, std::max(1, --remaining), true)) return false;
    hold.Add(next);
    if (next->Pins() > 1) RaiseTableFileError(MARL_MEMOCORRUPT);
    bool next_fixed = false;
    if (next->Revision != revision) {
      if (!fix_revision) RaiseTableFileError(MARL_MEMOCORRUPT);
      if (defer_frees_) {
        next_fixed = true;
      } else {
        next->SetRevision(revision);
      }
    }
    // `current` is freed only after its successor is pinned and checked, since freeing replaces
    // its link.
    free_block(current, current_fixed);
    current = next;
    current_fixed = next_fixed;
  }
  deferred_frees_.insert(deferred_frees_.end(), queued.begin(), queued.end());
  return true;
}

void TBlobFile::ApplyDeferredFrees() {
  // The queue is taken over first, so it is empty afterwards even if a free fails.
  std::vector<TDeferredFree> frees;
  frees.swap(deferred_frees_);
  std::unordered_set<int32_t> done;
  done.reserve(frees.size());
  for (const TDeferredFree& item : frees) {
    // A block queued twice is freed once; a second push would link the free chain back to itself.
    if (!done.insert(item.Number).second) continue;
    if (item.Number == 0 || !IsValidBlock(item.Number)) RaiseTableFileError(MARL_MEMOCORRUPT);
    TBlock* block = nullptr;
    GetBlock(nullptr, item.Number, block, 1, false);
    BlockHold hold(*this);
    hold.Add(block);
    if (item.Revision >= 0) block->SetRevision(item.Revision);
    FreeBlock(block);
  }
}

// Sets `first_block` to 0 on success, and a value without blocks is already free. With
// `fix_revision` a differing revision is corrected to `revision`; without it, it raises an error.
bool TBlobFile::FreeBlob(TBlobReadContext* context, int32_t& first_block, bool fix_revision,
                         int32_t /*record_number*/, int32_t revision) {
  if (first_block == 0) return true;
  if (!IsValidBlock(first_block)) RaiseTableFileError(MARL_MEMOCORRUPT);
  TBlock* first = nullptr;
  if (!GetBlock(context, first_block, first, 1, true)) return false;
  BlockHold hold(*this);
  hold.Add(first);
  if (first->Revision != revision) {
    if (!fix_revision) RaiseTableFileError(MARL_MEMOCORRUPT);
    // A deferred free fixes the revision when it frees the block (FreeChain queues it so).
    if (!defer_frees_) first->SetRevision(revision);
  }
  if (!FreeChain(context, first, fix_revision, revision,
                 BlocksFor(first->TotalSize, GetDataSize())))
    return false;
  first_block = 0;
  return true;
}

// Writes the unpinned changed blocks and returns whether there were any to write. They are
// collected first because Encode moves each block out of the dirty list. Sorting lets neighbours
// share one write: blocks 3, 4, 5 and 9 take two.
bool TBlobFile::WriteBlocks() {
  if (!Opened()) return false;
  std::vector<TBlock*> dirty;
  dirty.reserve(size_t(dirty_.Count));
  for (TBlock* block = dirty_.Head; block; block = block->list_next_) {
    const int64_t at = kBlobHeaderSize + int64_t(block->Number - 1) * block_size_;
    if (reading_to_ > reading_from_ && at >= reading_from_ && at < reading_to_) continue;
    dirty.push_back(block);
  }
  if (dirty.empty()) return false;
  std::sort(dirty.begin(), dirty.end(),
            [](const TBlock* a, const TBlock* b) { return a->Number < b->Number; });
  size_t first = 0;
  while (first < dirty.size()) {
    size_t last = first;
    while (last + 1 < dirty.size() && dirty[last + 1]->Number == dirty[last]->Number + 1) ++last;
    const size_t run = last - first + 1;
    io_buffer_.assign(run * block_size_, 0);
    try {
      for (size_t i = 0; i < run; ++i) {
        uint8_t* image = io_buffer_.data() + i * block_size_;
        dirty[first + i]->Encode(image);
        ScrambleBlock(image);
      }
      FileSection section(*this);
      Seek(0, kBlobHeaderSize + int64_t(dirty[first]->Number - 1) * block_size_);
      Write(io_buffer_.data(), int64_t(run * block_size_));
    } catch (...) {
      // Encode has already cleared the marks of this run, so they are set again to keep the blocks
      // due for writing. Runs written earlier stay clean.
      for (size_t i = first; i <= last; ++i) dirty[i]->SetChanged(true);
      throw;
    }
    if (table_) table_->MarkWritten();
    ++stats_.WriteRuns;
    stats_.BlocksWritten += int64_t(run);
    first = last + 1;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// TBlobBuffer

void TBlobBuffer::SetSize(int32_t size) {
  // The buffer grows in steps of 4096 bytes and never shrinks: 5000 bytes give 9095 / 4096 = 2
  // steps, 8192 bytes. The size itself is kept exactly.
  if (size < 0) size = 0;
  if (size_t(size) > data_.size()) {
    const size_t grown = (size_t(size) + 4095) / 4096 * 4096;
    data_.resize(grown, 0);
  }
  if (size != size_) Changed = true;
  size_ = size;
}

void TBlobBuffer::SaveOriginal() {
  original_.assign(data_.begin(), data_.begin() + size_);
  original_size_ = size_;
}

void TBlobBuffer::Read(TBlobFile& file, TBlobReadContext* context) {
  const int data_size = file.GetDataSize();
  // An interrupted GetBlock starts the whole value again from its first block, because the chain
  // may have changed in between.
  for (;;) {
    // Only the block being copied is held, so that a value larger than the cache passes through
    // it instead of filling it. The chain's block numbers tell a chain that returns to one of its
    // blocks: each block but the last gives a whole block of data, so the walk ends after at most
    // the value's number of blocks even then.
    BlockHold hold(file);
    TBlock* block = nullptr;
    if (!file.GetBlock(context, FirstBlock, block, 1, true)) continue;
    hold.Add(block);
    if (block->Revision != Revision) file.RaiseTableFileError(MARL_KEYORRECDELETED);
    const int32_t size = block->TotalSize;
    if (size < 0) file.RaiseTableFileError(MARL_MEMOCORRUPT);
    // No chain holds more than every block of the file: the copy of a larger size (a damaged
    // block) would end short, which is known before the value's buffer is sized by it.
    if (int64_t{size} > int64_t{file.GetBlockCount()} * data_size) {
      file.RaiseTableFileError(MARL_ENDOFBLOB);
    }
    // SetSize marks a new size as a change, but loading a value is none; the mark is restored in
    // case the read restarts or fails.
    const bool was_changed = Changed;
    SetSize(size);
    Changed = was_changed;
    std::vector<int32_t> chain;
    chain.reserve(size_t(BlocksFor(size, data_size)));
    int64_t copied = 0;
    bool restart = false;
    while (copied < size) {
      if (block->Revision != Revision) file.RaiseTableFileError(MARL_KEYORRECDELETED);
      chain.push_back(block->Number);
      const int asked = int(std::min<int64_t>(data_size, size - copied));
      const int n = block->ReadData(0, asked, data_.data() + copied);
      copied += n;
      if (n == 0 || n < asked || copied >= size || block->NextBlock == 0) break;
      // The link is copied before the block is released, as a released block may be reused for
      // another number.
      const int32_t next = block->NextBlock;
      if (next < 0 || next > file.GetBlockCount()) file.RaiseTableFileError(MARL_MEMOCORRUPT);
      hold.ReleaseAll();
      if (!file.GetBlock(context, next, block, BlocksFor(size - copied, data_size), true)) {
        restart = true;
        break;
      }
      hold.Add(block);
    }
    if (restart) continue;
    std::sort(chain.begin(), chain.end());
    if (std::adjacent_find(chain.begin(), chain.end()) != chain.end())
      file.RaiseTableFileError(MARL_MEMOCORRUPT);
    if (copied < size) file.RaiseTableFileError(MARL_ENDOFBLOB);
    Changed = false;
    return;
  }
}

void TBlobBuffer::Write(TBlobFile& file) {
  assert(size_ > 0);
  const int data_size = file.GetDataSize();
  // The old chain's own revision is passed, so its first block matches and following blocks with
  // another revision are corrected, not refused.
  if (FirstBlock != 0 && file.DefersFrees()) {
    // The record on disk still points at the old chain: the value goes to a new chain and the
    // old one is freed once the record is written.
    if (!file.IsValidBlock(FirstBlock)) file.RaiseTableFileError(MARL_MEMOCORRUPT);
    TBlock* old_first = nullptr;
    file.GetBlock(nullptr, FirstBlock, old_first, 1, true);
    const int32_t old_revision = old_first->Revision;
    file.ReleaseBlock(old_first);
    int32_t old_chain = FirstBlock;
    file.FreeBlob(nullptr, old_chain, true, RecordNumber, old_revision);
    FirstBlock = 0;
  }
  BlockHold hold(file);
  TBlock* block = nullptr;
  int64_t old_size = 0;
  if (FirstBlock != 0) {
    if (!file.IsValidBlock(FirstBlock)) file.RaiseTableFileError(MARL_MEMOCORRUPT);
    file.GetBlock(nullptr, FirstBlock, block, 1, true);
    hold.Add(block);
    old_size = block->TotalSize;
  } else {
    block = file.AllocateBlock();
    hold.Add(block);
    FirstBlock = block->Number;
    block->SetPrevBlock(0);
    block->SetNextBlock(0);
  }
  block->SetRevision(Revision);
  // The first block alone carries the value's size; the others get 0. A value of 1000 bytes with
  // 400 data bytes per block is stored as 400, 400 and 200, with 1000 in the first block.
  block->SetTotalSize(size_);
  int64_t written = 0;
  int64_t old_left = old_size;
  for (;;) {
    const int n = int(std::min<int64_t>(data_size, size_ - written));
    written += block->WriteData(0, n, data_.data() + written);
    old_left -= data_size;
    if (written >= size_) break;
    TBlock* next = nullptr;
    // Blocks of the old chain are overwritten in place as long as there are some; after that new
    // ones are allocated. All stay held, so a second pin reveals a chain that returns to itself.
    if (block->NextBlock != 0) {
      if (block->NextBlock < 1 || block->NextBlock > file.GetBlockCount())
        file.RaiseTableFileError(MARL_MEMOCORRUPT);
      file.GetBlock(nullptr, block->NextBlock, next, BlocksFor(old_left, data_size), true);
      hold.Add(next);
      if (next->Pins() > 1) file.RaiseTableFileError(MARL_MEMOCORRUPT);
    } else {
      next = file.AllocateBlock();
      hold.Add(next);
      next->SetNextBlock(0);
    }
    block->SetNextBlock(next->Number);
    next->SetPrevBlock(block->Number);
    next->SetRevision(Revision);
    next->SetTotalSize(0);
    block = next;
  }
  if (written < size_) file.RaiseTableFileError(MARL_ENDOFBLOB);
  if (block->NextBlock != 0) {
    // The old value was longer: the rest of its chain goes onto the free chain.
    const int32_t rest_number = block->NextBlock;
    if (rest_number < 1 || rest_number > file.GetBlockCount())
      file.RaiseTableFileError(MARL_MEMOCORRUPT);
    TBlock* rest = nullptr;
    file.GetBlock(nullptr, rest_number, rest, BlocksFor(old_left, data_size), true);
    hold.Add(rest);
    if (rest->Pins() > 1) file.RaiseTableFileError(MARL_MEMOCORRUPT);
    // FreeChain does not check the revision of the block it is given, so the first block of the
    // rest is corrected here.
    rest->SetRevision(Revision);
    file.FreeChain(nullptr, rest, true, Revision, BlocksFor(old_left, data_size));
    block->SetNextBlock(0);
  }
  Changed = false;
}

// Passes no read context, so the free is not interrupted by a read lock, and FirstBlock becomes 0
// when it succeeds.
void TBlobBuffer::Free(TBlobFile& file) {
  file.FreeBlob(nullptr, FirstBlock, true, RecordNumber, Revision);
}

}  // namespace dorvik::marl
