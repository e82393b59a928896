#include "engine/storage/files/data_file_cache.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace dorvik::marl {

namespace {

constexpr size_t kBlockBytes = TRecordBytesCache::kBlockBytes;

// Blocks no cache holds, for the next cache: a table closed and opened again (or the next
// table) fills its cache without page faults. At most kMaxPooledBlocks are kept.
class TCacheBlockPool {
 public:
  // A block, or null without memory. `huge`: the block will be filled whole, and the system may
  // back it with one huge page; else with pages of its own size as they are first used (a cache
  // of a small table, or an index laid out for few records, touches a few of them only).
  uint8_t* Take(bool huge) {
    uint8_t* block = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!blocks_.empty()) {
        block = blocks_.back();
        blocks_.pop_back();
      }
    }
    if (block == nullptr) block = MapBlock();
#ifdef MADV_HUGEPAGE
    // Only a hint: without huge pages the block is used page by page all the same.
    if (block != nullptr && huge) ::madvise(block, kBlockBytes, MADV_HUGEPAGE);
#endif
    return block;
  }
  void Give(uint8_t* block) noexcept {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (blocks_.size() < kMaxPooledBlocks) {
        blocks_.push_back(block);
        return;
      }
    }
    ::munmap(block, kBlockBytes);
  }

 private:
  static uint8_t* MapBlock() noexcept {
    // Twice the size, so that an aligned block lies inside; the rest goes back at once.
    void* raw = ::mmap(nullptr, 2 * kBlockBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kBlockBytes - 1) & ~(uintptr_t{kBlockBytes} - 1);
    if (aligned > start) ::munmap(raw, aligned - start);
    const uintptr_t end = start + 2 * kBlockBytes;
    if (end > aligned + kBlockBytes) {
      ::munmap(reinterpret_cast<void*>(aligned + kBlockBytes), end - aligned - kBlockBytes);
    }
    return reinterpret_cast<uint8_t*>(aligned);
  }

  // Enough for the caches of two tables of the largest size to be filled again without faults.
  static constexpr size_t kMaxPooledBlocks = 10;
  std::mutex mutex_;
  std::vector<uint8_t*> blocks_;
};

// Never destroyed: caches of files closed during the process's exit still give their blocks.
TCacheBlockPool& BlockPool() {
  static TCacheBlockPool* pool = new TCacheBlockPool;
  return *pool;
}

size_t PowerOfTwoAtLeast(size_t n) {
  size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

}  // namespace

TRecordBytesCache::TRecordBytesCache(size_t max_bytes) : max_bytes_(max_bytes) {}

TRecordBytesCache::~TRecordBytesCache() {
  Release();
  SetBudget(nullptr);
}

void TRecordBytesCache::SetBudget(TPageBudget* budget) {
  if (budget == budget_) return;
  RepayAll();
  if (budget_) budget_->Leave(this);
  budget_ = budget;
  if (budget_) budget_->Join(this);
  // The index is laid out again, for as many records as the budget may let it hold.
  Clear();
  record_size_ = 0;
}

bool TRecordBytesCache::Borrow() {
  if (!budget_ || record_size_ == 0 || capacity_ + per_block_ > max_capacity_ ||
      budget_->Room() < int64_t{kBlockBytes}) {
    return false;
  }
  budget_->Borrow(int64_t{kBlockBytes});
  ++borrowed_blocks_;
  capacity_ += per_block_;
  return true;
}

bool TRecordBytesCache::GiveBack() {
  if (borrowed_blocks_ == 0) return false;
  capacity_ -= per_block_;
  for (size_t slot = capacity_; slot < count_; ++slot) EraseRecord(slot_records_[slot]);
  if (count_ > capacity_) count_ = capacity_;
  if (hand_ >= count_) hand_ = 0;
  --borrowed_blocks_;
  budget_->Repay(int64_t{kBlockBytes});
  // The pages asking for the room may come in the middle of a read that still looks at bytes
  // found here: the block itself goes at the next Put (FreeSurplusBlocks), when bytes found
  // before may be overwritten anyway.
  return true;
}

void TRecordBytesCache::FreeSurplusBlocks() {
  const size_t blocks = per_block_ == 0 ? 0 : (capacity_ + per_block_ - 1) / per_block_;
  while (blocks_.size() > blocks) {
    BlockPool().Give(blocks_.back());
    blocks_.pop_back();
  }
}

void TRecordBytesCache::RepayAll() {
  while (GiveBack()) {
  }
}

size_t TRecordBytesCache::Capacity(uint16_t record_size) const {
  if (record_size == 0) return 0;
  const size_t records = std::min(kMaxRecords, max_bytes_ / record_size);
  // Whole blocks: a last block holding a few records would cost as much memory as a full one.
  const size_t per_block = kBlockBytes / record_size;
  return records < per_block ? records : records / per_block * per_block;
}

bool TRecordBytesCache::Prepare(uint16_t record_size) {
  Clear();
  record_size_ = 0;
  capacity_ = own_capacity_ = Capacity(record_size);
  if (capacity_ == 0) return false;
  if (index_block_ == nullptr) {
    index_block_ = BlockPool().Take(false);
    if (index_block_ == nullptr) return false;
  }
  // Under a budget the index is laid out for all the records borrowed blocks may add (at most
  // kMaxRecords, whose index still fits its block).
  max_capacity_ = budget_ ? std::max(capacity_, kMaxRecords) : capacity_;
  // The entries come first, and grow with the records held up to the most the cache may hold;
  // the slots' record numbers and marks have their places after the largest entries.
  const size_t max_entries = PowerOfTwoAtLeast(2 * max_capacity_);
  entries_ = reinterpret_cast<Entry*>(index_block_);
  slot_records_ = reinterpret_cast<int32_t*>(index_block_ + max_entries * sizeof(Entry));
  slot_used_ = reinterpret_cast<uint8_t*>(slot_records_ + max_capacity_);
  LayOutIndex(std::min(max_capacity_, kFirstIndexRecords));
  per_block_ = kBlockBytes / record_size;
  record_size_ = record_size;
  return true;
}

void TRecordBytesCache::LayOutIndex(size_t records) {
  // At most half full, so that a search stops after a step or two.
  const size_t entries = PowerOfTwoAtLeast(2 * records);
  index_records_ = records;
  mask_ = entries - 1;
  shift_ = 32;
  for (size_t e = entries; e > 1; e >>= 1) --shift_;
  std::memset(entries_, 0, entries * sizeof(Entry));
}

void TRecordBytesCache::GrowIndex() {
  LayOutIndex(std::min(max_capacity_, 2 * index_records_));
  for (size_t slot = 0; slot < count_; ++slot) {
    size_t at = Home(slot_records_[slot]);
    while (entries_[at].record_no != 0) at = (at + 1) & mask_;
    entries_[at] = Entry{slot_records_[slot], static_cast<int32_t>(slot)};
  }
}

const uint8_t* TRecordBytesCache::FindHeld(int32_t record_no) {
  for (size_t at = Home(record_no);; at = (at + 1) & mask_) {
    const Entry& entry = entries_[at];
    if (entry.record_no == record_no) {
      slot_used_[entry.slot] = 1;
      return SlotBytes(static_cast<size_t>(entry.slot));
    }
    if (entry.record_no == 0) return nullptr;
  }
}

void TRecordBytesCache::Put(int32_t record_no, const uint8_t* bytes, uint16_t record_size,
                            TPutMode mode) {
  if (record_no <= 0) return;
  FreeSurplusBlocks();
  if (record_size != record_size_) {
    if (mode == TPutMode::kUpdateOnly || !Prepare(record_size)) return;
  }
  size_t at = Home(record_no);
  for (; entries_[at].record_no != 0; at = (at + 1) & mask_) {
    if (entries_[at].record_no == record_no) {
      std::memcpy(SlotBytes(static_cast<size_t>(entries_[at].slot)), bytes, record_size);
      return;
    }
  }
  size_t slot = 0;
  if (count_ >= capacity_ && mode != TPutMode::kUpdateOnly) Borrow();
  if (count_ < capacity_) {
    if (mode == TPutMode::kUpdateOnly) return;
    slot = count_;
    const size_t block = slot / per_block_;
    if (block >= blocks_.size()) {
      // The first block of records serves a small table whole: it is backed page by page.
      uint8_t* taken = BlockPool().Take(block > 0);
      if (taken == nullptr) return;
      try {
        blocks_.push_back(taken);
      } catch (...) {
        BlockPool().Give(taken);
        return;
      }
    }
    if (count_ == index_records_) {
      GrowIndex();
      at = Home(record_no);
      while (entries_[at].record_no != 0) at = (at + 1) & mask_;
    }
    ++count_;
  } else {
    if (mode != TPutMode::kReplace) return;
    slot = TakeVictim();
    // The victim's entry left the index, which may have moved the free place found above.
    at = Home(record_no);
    while (entries_[at].record_no != 0) at = (at + 1) & mask_;
  }
  entries_[at] = Entry{record_no, static_cast<int32_t>(slot)};
  slot_records_[slot] = record_no;
  slot_used_[slot] = 0;
  std::memcpy(SlotBytes(slot), bytes, record_size);
}

size_t TRecordBytesCache::TakeVictim() {
  // The clock: a record found since the hand last passed it gets one more round.
  while (slot_used_[hand_] != 0) {
    slot_used_[hand_] = 0;
    hand_ = hand_ + 1 == count_ ? 0 : hand_ + 1;
  }
  const size_t slot = hand_;
  hand_ = hand_ + 1 == count_ ? 0 : hand_ + 1;
  const int32_t record_no = slot_records_[slot];
  for (size_t at = Home(record_no);; at = (at + 1) & mask_) {
    if (entries_[at].record_no == record_no) {
      EraseEntry(at);
      break;
    }
  }
  return slot;
}

void TRecordBytesCache::EraseRecord(int32_t record_no) {
  for (size_t at = Home(record_no);; at = (at + 1) & mask_) {
    if (entries_[at].record_no == record_no) {
      EraseEntry(at);
      return;
    }
    if (entries_[at].record_no == 0) return;
  }
}

void TRecordBytesCache::EraseEntry(size_t at) {
  // Linear probing without markers: the entries after the hole that could sit in it move up.
  size_t hole = at;
  for (size_t next = (hole + 1) & mask_; entries_[next].record_no != 0; next = (next + 1) & mask_) {
    const size_t home = Home(entries_[next].record_no);
    // The entry stays when its home lies cyclically after the hole, up to its own place.
    const bool stays = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
    if (!stays) {
      entries_[hole] = entries_[next];
      hole = next;
    }
  }
  entries_[hole] = Entry{0, 0};
}

void TRecordBytesCache::Clear() {
  if (count_ > 0) std::memset(entries_, 0, (mask_ + 1) * sizeof(Entry));
  count_ = 0;
  hand_ = 0;
  // Borrowed room goes back with the records.
  RepayAll();
}

void TRecordBytesCache::Release() {
  RepayAll();
  count_ = 0;
  per_block_ = 0;
  hand_ = 0;
  record_size_ = 0;
  capacity_ = 0;
  entries_ = nullptr;
  slot_records_ = nullptr;
  slot_used_ = nullptr;
  for (uint8_t* block : blocks_) BlockPool().Give(block);
  blocks_.clear();
  if (index_block_ != nullptr) BlockPool().Give(index_block_);
  index_block_ = nullptr;
}

}  // namespace dorvik::marl
