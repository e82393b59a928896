#include "engine/storage/files/headered_file.h"

#include <cstring>
#include <random>

#include "engine/base/errors.h"
#include "engine/storage/files/lock_retry.h"
#include "engine/storage/formats/index_format.h"

namespace dorvik::marl {

namespace {

int RandomReadSlot() {
  // Readers only need to land on different slots most of the time (a taken slot is tried
  // again elsewhere), and every read lock draws one: a counter stepped by the golden ratio and
  // mixed (splitmix64), seeded once per thread, instead of a Mersenne twister's state.
  thread_local uint64_t state =
      (uint64_t{std::random_device{}()} << 32) ^ uint64_t { std::random_device{}() };
  state += 0x9E3779B97F4A7C15ULL;
  uint64_t mixed = state;
  mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ULL;
  mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBULL;
  mixed ^= mixed >> 31;
  return int(mixed % kReadLockSlots) + 1;
}

constexpr int kCounterBytes = 4;

}  // namespace

THeaderedFile::THeaderedFile(TDataTableLink* table, uint8_t* image, const THeaderLayout& layout)
    : table_(table), image_(image), layout_(layout), disk_(size_t(layout.size), 0) {}

[[noreturn]] void THeaderedFile::RaiseTableFileError(uint16_t code) const {
  RaiseTableError(code, table_ ? table_->TableName() : FileName,
                  table_ ? table_->DatabaseName() : std::string());
}

int32_t THeaderedFile::GetChangeCounter() const { return GetLE32s(image_); }

void THeaderedFile::CheckVersion() const {
  if (image_[layout_.version] != layout_.format_version) RaiseTableFileError(MARL_OLDVERSION);
}

void THeaderedFile::TakeDiskHeader(const uint8_t* disk, bool reread) {
  (void)reread;
  std::memcpy(image_, disk, size_t(layout_.size));
  SetHeaderChanged(false);
}

void THeaderedFile::BuildDiskHeader(uint8_t* disk) const {
  std::memcpy(disk, image_, size_t(layout_.size));
}

void THeaderedFile::ScrambleHeader(uint8_t* bytes, size_t length) const {
  (void)bytes;
  (void)length;
}

void THeaderedFile::ReadHeader() {
  ReadAt(0, disk_.data(), layout_.size);
  ScrambleHeader(disk_.data(), disk_.size());
  TakeDiskHeader(disk_.data(), false);
}

bool THeaderedFile::RereadHeaderIfChanged() {
  // Every read lock asks this, and nearly always the counter is the one already known: only its
  // four bytes are read for the answer, the whole header only when it changed. The counter lies
  // at the header's first byte, where any scrambling starts, so its four bytes unscramble alone
  // as they would within the whole header.
  uint8_t counter[kCounterBytes] = {};
  ReadAt(0, counter, kCounterBytes);
  ScrambleHeader(counter, kCounterBytes);
  if (GetLE32s(counter) == GetChangeCounter()) return false;
  ReadAt(0, disk_.data(), layout_.size);
  ScrambleHeader(disk_.data(), disk_.size());
  TakeDiskHeader(disk_.data(), true);
  return true;
}

bool THeaderedFile::WriteHeader(bool force) {
  if (!force && !HeaderChanged()) return false;
  PutLE32(image_, uint32_t(GetChangeCounter() + 1));
  PrepareHeaderWrite();
  BuildDiskHeader(disk_.data());
  ScrambleHeader(disk_.data(), disk_.size());
  {
    FileSection section(*this);
    Seek(0, 0);
    Write(disk_.data(), layout_.size);
  }
  if (table_) table_->MarkWritten();
  SetHeaderChanged(false);
  return true;
}

void THeaderedFile::MarkHeaderChanged() {
  PutLE32(image_, uint32_t(GetChangeCounter() + 1));
  SetHeaderChanged(true);
  if (table_) table_->MarkWritten();
}

void THeaderedFile::Truncate() {
  BeforeTruncate();
  {
    FileSection section(*this);
    Seek(0, ContentStart());
    Write(nullptr, 0);
  }
  if (table_ && table_->ForceBufferFlush()) Flush();
  AfterTruncate();
}

// ---------------------------------------------------------------------------------------------
// Locks

bool THeaderedFile::ReadLock(uint16_t& slot) {
  int taken = 0;
  const bool ok = RetryLock([&] {
    taken = RandomReadSlot();
    return LockRange(true, kReadLockTop - taken, 1);
  });
  if (ok) slot = uint16_t(taken);
  return ok;
}

bool THeaderedFile::ReadUnlock(uint16_t slot) { return LockRange(false, kReadLockTop - slot, 1); }

bool THeaderedFile::WriteLock() {
  return RetryLock([&] { return LockRange(true, kWriteLockOffset, kWriteLockLength); });
}

bool THeaderedFile::WriteUnlock() { return LockRange(false, kWriteLockOffset, kWriteLockLength); }

}  // namespace dorvik::marl
