#pragma once
// TRecordBytesCache: copies of a data file's records kept beside its record buffer.
//
// The record buffer stays at the room the session's limits give it: that room also sets how
// often a long change writes, whether a sort runs in memory and what a trim costs. A record
// that is not buffered is read from the file at its next use, one system call per record when
// the uses come in index order. This cache keeps the bytes of such records as a record object
// holds them (unscrambled, its number in bytes 1-4), so that the next use copies them instead.
// Its owner keeps every entry equal to the file's record as the owner last read or wrote it, and
// empties the cache whenever it empties its buffer.
//
// Memory comes in blocks of 2 MB, aligned so that the system can back each with one huge page:
// on some machines a page fault of first use costs more than reading the records the page
// holds. A cache's first block of records and the block of its index are used page by page
// instead (the index laid out for a few thousand records at first, growing with them): the cache
// of a table of fifty records takes a few pages, not two huge ones. Blocks a cache lets go are
// kept by the process for the next cache (a few of them).
//
// Under a session's page budget (page_budget.h) a cache that is full borrows a block at a time of
// the room the index pages leave unused, and gives blocks back, their records with them, when
// the pages need the room: a table whose indexes fit in fewer pages than their limits allow keeps
// more of its records.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/storage/files/page_budget.h"

namespace dorvik::marl {

class TRecordBytesCache : public TBudgetBorrower {
 public:
  // The most records a cache holds whatever their size: its index then fits one block.
  static constexpr size_t kMaxRecords = 65536;

  // Holds at most `max_bytes` of record bytes (and at most kMaxRecords records). Takes no
  // memory before the first Put.
  explicit TRecordBytesCache(size_t max_bytes);
  ~TRecordBytesCache() override;
  TRecordBytesCache(const TRecordBytesCache&) = delete;
  TRecordBytesCache& operator=(const TRecordBytesCache&) = delete;

  // What Put does with a record it does not hold yet.
  enum class TPutMode {
    kUpdateOnly,  // nothing
    kIfRoom,      // stores it while there is room
    kReplace,     // stores it, in the place of one not found lately when full
  };

  // The `record_size` bytes of record `record_no`, or null when not held (or held at another
  // size). The bytes stay valid and unchanged until a Put in kReplace mode, a Put of the same
  // record, Clear or Release.
  const uint8_t* Find(int32_t record_no, uint16_t record_size) {
    if (count_ == 0 || record_size != record_size_) return nullptr;
    return FindHeld(record_no);
  }
  // Copies the record's bytes over its held copy, or stores them as `mode` says. A record of
  // another size than the held ones empties the cache first. Never fails: without memory the
  // record is left out.
  void Put(int32_t record_no, const uint8_t* bytes, uint16_t record_size, TPutMode mode);
  // Forgets every record; the memory stays for the next ones.
  void Clear();
  // Forgets every record and gives the memory back.
  void Release();
  // Borrows from `budget` from now on (null: never); the records borrowed room holds are
  // forgotten.
  void SetBudget(TPageBudget* budget);
  // Gives back the room of the last borrowed block, forgetting the records it holds; the block's
  // memory goes at the next Put (bytes found before stay readable until then, as they do now).
  bool GiveBack() override;

  size_t Count() const { return count_; }
  // Records of `record_size` bytes the cache holds at most of its own room.
  size_t Capacity(uint16_t record_size) const;
  size_t BorrowedBlocks() const { return borrowed_blocks_; }
  // The bytes of the index's entries as laid out now (they grow with the records held).
  size_t IndexBytes() const { return record_size_ == 0 ? 0 : (mask_ + 1) * sizeof(Entry); }
  // The room a block takes (and a borrowing takes from the budget).
  static constexpr size_t kBlockBytes = size_t{2} << 20;

 private:
  struct Entry {
    int32_t record_no;  // 0: empty
    int32_t slot;
  };
  const uint8_t* FindHeld(int32_t record_no);
  // Lays out the index for records of `record_size` bytes; false without memory.
  bool Prepare(uint16_t record_size);
  // Empties the index and lays it out for `records` records.
  void LayOutIndex(size_t records);
  // Lays the index out for twice the records (at most max_capacity_) and enters the held ones.
  void GrowIndex();
  uint8_t* SlotBytes(size_t slot) {
    return blocks_[slot / per_block_] + (slot % per_block_) * record_size_;
  }
  size_t Home(int32_t record_no) const {
    return (static_cast<uint32_t>(record_no) * 0x9E3779B1u) >> shift_;
  }
  // The slot of a record not found lately, its entry removed from the index.
  size_t TakeVictim();
  void EraseEntry(size_t at);
  void EraseRecord(int32_t record_no);
  // One more block of slots from the budget's room; false when there is none or no slot is left
  // in the index.
  bool Borrow();
  void RepayAll();
  // Gives the blocks past the slots in use back to the pool.
  void FreeSurplusBlocks();

  size_t max_bytes_;
  uint16_t record_size_ = 0;
  size_t capacity_ = 0;  // slots, borrowed ones included
  size_t own_capacity_ = 0;
  size_t max_capacity_ = 0;  // slots the index may grow to
  // Records the index is laid out for now: a cache of a small table touches little of its block.
  static constexpr size_t kFirstIndexRecords = 4096;
  size_t index_records_ = 0;
  TPageBudget* budget_ = nullptr;
  size_t borrowed_blocks_ = 0;
  size_t per_block_ = 0;  // slots per block
  size_t count_ = 0;      // slots in use: 0 .. count_ - 1
  size_t hand_ = 0;       // the clock's hand over the slots
  unsigned shift_ = 32;
  size_t mask_ = 0;
  // The index block: the entries (open addressing, at most half full), then per slot its
  // record number and whether it was found since the hand last passed.
  uint8_t* index_block_ = nullptr;
  Entry* entries_ = nullptr;
  int32_t* slot_records_ = nullptr;
  uint8_t* slot_used_ = nullptr;
  std::vector<uint8_t*> blocks_;
};

}  // namespace dorvik::marl
