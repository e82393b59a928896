// BLOB access through the cursor (open BLOB buffers on record buffers) and the cursor's table and
// record locks.
#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/base/errors.h"
#include "engine/storage/cursors/cursor_nav_state.h"
#include "engine/storage/tables/open_table.h"

namespace dorvik::marl {

// Keeps open BLOBs as memory buffers in the cursor's navigation state and ties them to a record
// through the field's own bytes. While a BLOB is open, the value at kBlobValue is its negated
// handle; otherwise it is the stored first block. Reads, writes and truncations look the buffer up
// by that handle and work in memory. AssignBlobRevisions must stamp changed buffers before
// WriteChangedBlobs carries them to the table's BLOB storage, because writing clears Changed. The
// lock methods pass to the table's locks and resynchronise the cursor when the table has moved on.
uint16_t TDataCursor::TNavState::ReopenBlob(int32_t value, bool free_after_post, uint8_t mode,
                                            int32_t& size) {
  for (auto& open : blobs) {
    // Widened before negating, since -INT32_MIN does not fit in 32 bits; that value then simply
    // matches no handle.
    if (open.handle != -static_cast<int64_t>(value)) continue;
    // Only a reopening in mode 2 replaces the flag; in other modes the choice of the earlier
    // opening stands.
    if (mode == 2) open.buffer->FreeAfterPost = free_after_post;
    open.buffer->IncOpenCount();
    size = open.buffer->Size();
    return 0;
  }
  return MARL_INVALIDBLOBOFFSET;
}

// Copies what identifies the stored BLOB out of the record; no content is read and the slot is
// left as it was. The slot must still hold a first block here, not a negated handle, which
// OpenBlob ensures by dealing with negative values first. RecordNumber is what WriteChangedBlobs
// later compares between buffers.
std::unique_ptr<TBlobBuffer> TDataCursor::TNavState::NewBlobBuffer(const TFieldDesc& desc,
                                                                   const uint8_t* record,
                                                                   const uint8_t* slot,
                                                                   bool free_after_post,
                                                                   uint8_t mode) {
  auto buffer = std::make_unique<TBlobBuffer>();
  buffer->FieldNumber = desc.Number();
  buffer->FirstBlock = GetLE32s(slot + kBlobValue);
  buffer->OpenMode = mode;
  buffer->FreeAfterPost = free_after_post;
  buffer->Revision = GetLE32s(slot + kBlobRevision);
  buffer->RecordNumber = GetLE32s(record + data_format::kRecNumberOrNextFree);
  return buffer;
}

// Takes ownership of the buffer, counts its first opening and puts the negated handle into the
// record. The first block survives only in the buffer from then on, until FreeBlob or
// ResetBlobFields puts it back.
int32_t TDataCursor::TNavState::HoldBlob(std::unique_ptr<TBlobBuffer> buffer, uint8_t* slot,
                                         int32_t& size) {
  buffer->Changed = false;
  buffer->IncOpenCount();
  size = buffer->Size();
  const int32_t handle = next_handle;
  // Wraps from the largest int32 to 1, so a handle is never 0 or negative and its negation cannot
  // be mistaken for a stored block or an empty field.
  next_handle = next_handle == std::numeric_limits<int32_t>::max() ? 1 : next_handle + 1;
  blobs.push_back({handle, std::move(buffer)});
  // Handle 5 is stored as -5, and a later opening finds the buffer by negating it again.
  PutLE32(slot + kBlobValue, static_cast<uint32_t>(-handle));
  if (size != 0) slot[0] = 1;
  return handle;
}

// The field's descriptor by either numbering; false when the field is not a BLOB field.
static bool BlobFieldOf(const TDataCursor& cursor, int field, bool table_numbering,
                        TFieldDesc& desc) {
  desc = table_numbering ? cursor.GetTableFieldDesc(field) : cursor.GetFieldDesc(field);
  return desc.Type() == field_type::kBlob;
}

// A negative value shares the buffer already open, 0 starts an empty buffer without touching the
// file, and a positive value is read from it. On a returned error size stays 0 and the record is
// unchanged.
uint16_t TDataCursor::OpenBlob(int field, uint8_t* record, bool /*no_server_request*/,
                               int32_t& size, bool free_after_post, bool table_numbering,
                               uint8_t mode) {
  TOperationScope scope(*this, true);
  TNavState& nav = Nav();
  size = 0;
  TFieldDesc desc;
  if (!BlobFieldOf(*this, field, table_numbering, desc)) return MARL_NOTABLOB;
  uint8_t* slot = record + desc.Offset();
  const int32_t value = GetLE32s(slot + kBlobValue);
  // Comes before the limit check: a further opening of the same BLOB adds no buffer, so it works
  // even when kMaxOpenBlobs are open.
  if (value < 0) return nav.ReopenBlob(value, free_after_post, mode, size);
  if (static_cast<int>(nav.blobs.size()) >= kMaxOpenBlobs) return MARL_OPENBLOBLIMIT;
  auto buffer = TNavState::NewBlobBuffer(desc, record, slot, free_after_post, mode);
  // Filled before the buffer is held, so a read that throws leaves neither a handle in the record
  // nor an entry in the list.
  if (value != 0) buffer->Read(table_->Blob(), &nav);
  const TIndexDescriptor text = table_->Index().GetDescriptor(kSysTextSlot);
  for (int i = 0; i < text.FieldCount && i < kMaxKeyFields; ++i) {
    // Taken after the read and before any caller can write, so the original is the stored content.
    // Only fields listed in the kSysTextSlot index need it.
    if (text.FieldNumbers[i] == desc.Number()) buffer->SaveOriginal();
  }
  nav.HoldBlob(std::move(buffer), slot, size);
  return 0;
}

// The open BLOB a field holds, with the field's bytes in `slot`; null with the status otherwise.
TBlobBuffer* TDataCursor::FindOpenBlob(int field, uint8_t* record, bool table_numbering,
                                       uint8_t*& slot, uint16_t& status) {
  TFieldDesc desc;
  if (!BlobFieldOf(*this, field, table_numbering, desc)) {
    status = MARL_NOTABLOB;
    return nullptr;
  }
  slot = record + desc.Offset();
  const int32_t value = GetLE32s(slot + kBlobValue);
  // Tells two failures apart: a field that holds no handle gives this status, while a handle
  // without a buffer gives MARL_INVALIDBLOBOFFSET below.
  status = MARL_INVALIDBLOBHANDLE;
  if (value >= 0) return nullptr;
  for (auto& open : Nav().blobs) {
    if (open.handle == -static_cast<int64_t>(value)) {
      status = 0;
      return open.buffer.get();
    }
  }
  status = MARL_INVALIDBLOBOFFSET;
  return nullptr;
}

// Copies what exists and reports a short read through both count and status. With size 10, offset
// 8 and length 5, two bytes are copied, count is 2 and the result is MARL_ENDOFBLOB. Reading 0
// bytes at offset 10 succeeds with count 0.
uint16_t TDataCursor::GetBlob(int field, uint8_t* record, bool table_numbering, int32_t& count,
                              int32_t length, void* buffer, int32_t offset) {
  count = 0;
  uint8_t* slot = nullptr;
  uint16_t status = 0;
  TBlobBuffer* blob = FindOpenBlob(field, record, table_numbering, slot, status);
  if (blob == nullptr) return status;
  const int64_t size = blob->Size();
  if (offset < 0 || length < 0) return MARL_ENDOFBLOB;
  // Summed in 64 bits, as offset plus length may exceed int32.
  if (int64_t{offset} + length <= size) {
    if (length > 0) std::memcpy(buffer, blob->GetData() + offset, static_cast<size_t>(length));
    count = length;
    return 0;
  }
  if (offset < size) {
    count = static_cast<int32_t>(size - offset);
    std::memcpy(buffer, blob->GetData() + offset, static_cast<size_t>(count));
  }
  return MARL_ENDOFBLOB;
}

// Writes into the open buffer, growing it when the range passes the end. With size 4, offset 10
// and length 3, the size becomes 13, bytes 4 to 9 are zeroed and 10 to 12 take the data.
uint16_t TDataCursor::PutBlob(int field, uint8_t* record, bool table_numbering, int32_t offset,
                              int32_t length, const void* data) {
  uint8_t* slot = nullptr;
  uint16_t status = 0;
  TBlobBuffer* blob = FindOpenBlob(field, record, table_numbering, slot, status);
  if (blob == nullptr) return status;
  // Bounds the end to int32, which makes the 32-bit sum for `end` below free of overflow.
  if (offset < 0 || length < 0 || int64_t{offset} + length > std::numeric_limits<int32_t>::max()) {
    return MARL_INVALIDBLOBOFFSET;
  }
  const int32_t old_size = blob->Size();
  const int32_t end = offset + length;
  if (end > old_size) {
    blob->SetSize(end);
    // Bytes between the old end and the offset are zero, whatever an earlier truncation left.
    if (offset > old_size) std::memset(blob->GetData() + old_size, 0, size_t(offset - old_size));
  }
  if (length > 0) {
    std::memcpy(blob->GetData() + offset, data, static_cast<size_t>(length));
    // An overwrite inside the old size changes the value too; it must reach the file at post.
    blob->Changed = true;
  }
  slot[0] = blob->Size() != 0 ? 1 : 0;
  return 0;
}

// Sets the size in either direction: a new size above the old one extends the BLOB with zero
// bytes.
uint16_t TDataCursor::TruncateBlob(int field, uint8_t* record, bool table_numbering,
                                   int32_t new_size) {
  uint8_t* slot = nullptr;
  uint16_t status = 0;
  TBlobBuffer* blob = FindOpenBlob(field, record, table_numbering, slot, status);
  if (blob == nullptr) return status;
  if (new_size < 0) return MARL_INVALIDBLOBOFFSET;
  const int32_t old_size = blob->Size();
  blob->SetSize(new_size);
  if (new_size > old_size) std::memset(blob->GetData() + old_size, 0, size_t(new_size - old_size));
  slot[0] = blob->Size() != 0 ? 1 : 0;
  return 0;
}

uint16_t TDataCursor::GetBlobSize(int field, uint8_t* record, bool table_numbering, int32_t& size) {
  size = 0;
  uint8_t* slot = nullptr;
  uint16_t status = 0;
  TBlobBuffer* blob = FindOpenBlob(field, record, table_numbering, slot, status);
  if (blob == nullptr) return status;
  size = blob->Size();
  return 0;
}

// Drops one opening. The buffer is returned only when that was the last one; null with status 0
// means other openings still use it, and null with another status is a failure.
TBlobBuffer* TDataCursor::CloseOpening(int field, uint8_t* record, bool table_numbering,
                                       uint8_t*& slot, uint16_t& status) {
  TBlobBuffer* blob = FindOpenBlob(field, record, table_numbering, slot, status);
  if (blob == nullptr) {
    // Closing reports a handle whose buffer is gone as an invalid handle, unlike the reading and
    // writing methods.
    if (status != MARL_NOTABLOB) status = MARL_INVALIDBLOBHANDLE;
    return nullptr;
  }
  blob->DecOpenCount();
  status = 0;
  return blob->OpenCount() > 0 ? nullptr : blob;
}

// The last close puts the first block back and discards the buffer, along with content not yet
// written.
uint16_t TDataCursor::FreeBlob(int field, uint8_t* record, bool table_numbering,
                               bool /*local_only*/) {
  uint8_t* slot = nullptr;
  uint16_t status = 0;
  TBlobBuffer* blob = CloseOpening(field, record, table_numbering, slot, status);
  if (blob == nullptr) return status;
  // The slot must be restored before the erase below, which destroys the buffer that holds
  // FirstBlock.
  PutLE32(slot + kBlobValue, static_cast<uint32_t>(blob->FirstBlock));
  slot[0] = blob->FirstBlock != 0 ? 1 : 0;
  auto& blobs = Nav().blobs;
  blobs.erase(
      std::remove_if(blobs.begin(), blobs.end(),
                     [&](const TNavState::OpenBlob& open) { return open.buffer.get() == blob; }),
      blobs.end());
  return 0;
}

void TDataCursor::FreeRecordBlobs(uint8_t* record) {
  for (int i = 1; i <= field_count_; ++i) {
    const TFieldDesc& desc = GetFieldDesc(i);
    if (desc.Type() != field_type::kBlob) continue;
    // FreeBlob drops one opening per call, so a BLOB opened three times takes three rounds before
    // its slot stops being negative.
    for (;;) {
      int32_t size = 0;
      if (GetLE32s(record + desc.Offset() + kBlobValue) >= 0) break;
      const uint16_t known = GetBlobSize(i, record, false, size);
      // The handle may outlive its buffer, for instance after FreeAllBlobs; freeing it would be an
      // error, so the field is left alone.
      if (known != 0) break;
      CheckError(FreeBlob(i, record, false));
    }
  }
}

// Drops buffers whatever their open count and does not touch any record: slots that still hold
// their handles no longer find a buffer.
void TDataCursor::FreeAllBlobs(bool all, bool /*local_only*/) {
  if (!nav_) return;
  auto& blobs = nav_->blobs;
  blobs.erase(std::remove_if(blobs.begin(), blobs.end(),
                             [&](const TNavState::OpenBlob& open) {
                               return all || open.buffer->FreeAfterPost;
                             }),
              blobs.end());
}

int TDataCursor::OpenBlobCount() const { return nav_ ? static_cast<int>(nav_->blobs.size()) : 0; }

namespace {

template <typename Action>
void ForEachOpenBlobField(TDataCursor& cursor, uint8_t* record, bool table_numbering,
                          const Action& action) {
  const int count = table_numbering ? cursor.GetTableFieldCount() : cursor.GetFieldCount();
  for (int i = 1; i <= count; ++i) {
    const TFieldDesc desc = table_numbering ? cursor.GetTableFieldDesc(i) : cursor.GetFieldDesc(i);
    if (desc.Type() != field_type::kBlob) continue;
    uint8_t* slot = record + desc.Offset();
    const int32_t value = GetLE32s(slot + kBlobValue);
    if (value < 0) action(slot, -static_cast<int64_t>(value));
  }
}

}  // namespace

// Gives the record its stored form back while the buffers stay open in the list. FirstBlock is
// taken as it stands at the time of the call.
void TDataCursor::ResetBlobFields(uint8_t* record, bool table_numbering) {
  auto& blobs = Nav().blobs;
  ForEachOpenBlobField(*this, record, table_numbering, [&](uint8_t* slot, int64_t handle) {
    for (auto& open : blobs) {
      if (open.handle != handle) continue;
      PutLE32(slot + kBlobValue, static_cast<uint32_t>(open.buffer->FirstBlock));
      slot[0] = open.buffer->FirstBlock != 0 ? 1 : 0;
    }
  });
}

void TDataCursor::AssignBlobRevisions(uint8_t* record, bool table_numbering) {
  auto& blobs = Nav().blobs;
  ForEachOpenBlobField(*this, record, table_numbering, [&](uint8_t* slot, int64_t handle) {
    for (auto& open : blobs) {
      if (open.handle != handle || !open.buffer->Changed) continue;
      open.buffer->Revision = table_->Data().NextBlobRevision();
      PutLE32(slot + kBlobRevision, static_cast<uint32_t>(open.buffer->Revision));
    }
  });
}

bool TDataCursor::WriteChangedBlobs() {
  auto& blobs = Nav().blobs;
  int32_t record_no = 0;
  bool first = true;
  for (auto& open : blobs) {
    if (!open.buffer->Changed) continue;
    // Checked over the whole list before anything is written, so a mix of records raises with the
    // file untouched.
    if (!first && open.buffer->RecordNumber != record_no) Raise(MARL_MEMOCORRUPT);
    record_no = open.buffer->RecordNumber;
    first = false;
  }
  bool written = false;
  for (auto& open : blobs) {
    TBlobBuffer& blob = *open.buffer;
    if (!blob.Changed) continue;
    if (blob.Size() == 0) {
      // An emptied BLOB gives its blocks back; one that never had a first block needs no file
      // access, yet still counts as written.
      if (blob.FirstBlock != 0) blob.Free(table_->Blob());
    } else {
      blob.Write(table_->Blob());
    }
    blob.Changed = false;
    written = true;
  }
  return written;
}

// Leaves each BLOB open and empty, its handle in the record, and does not itself free blocks in
// the file.
void TDataCursor::TruncateRecordBlobs(uint8_t* record) {
  for (int i = 1; i <= field_count_; ++i) {
    if (GetFieldDesc(i).Type() != field_type::kBlob) continue;
    int32_t size = 0;
    CheckError(OpenBlob(i, record, false, size, false, false, 2));
    CheckError(TruncateBlob(i, record, false, 0));
  }
}

// ---- Locks ----

namespace {

// A cursor's lock step catches up with the table's changes under the lock it took; when that
// fails the lock goes (`taken`) before the failure does: the step's callers, told of the
// failure, give back nothing. A failed release shows at the table's next lock operation.
template <typename CatchUp, typename Release>
void CatchUpUnderLock(bool taken, CatchUp catch_up, Release release) {
  try {
    catch_up();
  } catch (...) {
    if (taken) {
      // A failure to release is swallowed here so that the rethrow below carries the catching up's
      // own failure.
      try {
        release();
      } catch (...) {
      }
    }
    throw;
  }
}

}  // namespace

// The result says whether the cursor was resynchronised, not whether a lock was taken.
bool TDataCursor::ReadLock() {
  if (NoChangeCheck()) return false;
  PrepareNavigation();
  // Asked before locking, since afterwards it would be true in either case and a failure could
  // release a lock that someone else took.
  const bool taken = !table_->ReadLockHeld();
  const bool changed = table_->ReadLock();
  if (changed || CountersDiffer()) {
    CatchUpUnderLock(
        taken, [this] { Resynchronise(); }, [this] { table_->ReadUnlock(); });
    return true;
  }
  return false;
}

// Skips under the same condition as ReadLock, so NoChangeCheck() must answer the same for both
// calls to stay paired.
void TDataCursor::ReadUnlock() {
  if (NoChangeCheck()) return;
  table_->ReadUnlock();
}

// Works as ReadLock does, but on the table's statement lock, which EndReadLock gives back.
bool TDataCursor::BeginReadLock() {
  if (NoChangeCheck()) return false;
  PrepareNavigation();
  const bool taken = !table_->StatementReadLockHeld();
  const bool changed = table_->BeginReadLock();
  if (changed || CountersDiffer()) {
    CatchUpUnderLock(
        taken, [this] { Resynchronise(); }, [this] { table_->EndReadLock(); });
    return true;
  }
  return false;
}

void TDataCursor::EndReadLock() {
  if (NoChangeCheck()) return;
  table_->EndReadLock();
}

// Takes a read lock only when the table holds none of the four kinds. True means the caller must
// give it back with ReleaseHeldReadLock.
bool TDataCursor::HoldReadLock() {
  if (!open_ || NoChangeCheck() || table_->ReadLockHeld() || table_->WriteLockHeld() ||
      table_->StatementReadLockHeld() || table_->TransactionLockHeld()) {
    return false;
  }
  try {
    ReadLock();
  } catch (...) {
    // The catching up failed after the lock was taken: nobody would give it back.
    ReleaseHeldReadLock();
    throw;
  }
  return table_->ReadLockHeld();
}

// Does nothing when no read lock is held, so HoldReadLock can call it after a failure that already
// released the lock.
void TDataCursor::ReleaseHeldReadLock() noexcept {
  if (table_ == nullptr || !table_->ReadLockHeld()) return;
  try {
    table_->ReadUnlock();
  } catch (...) {
    // As an operation's release: the table's next lock operation reports it.
  }
}

// Unlike ReadLock, takes the lock even when NoChangeCheck() holds and skips only the catching up;
// WriteUnlock is therefore unconditional.
bool TDataCursor::WriteLock() {
  PrepareNavigation();
  const bool taken = !table_->WriteLockHeld();
  const bool changed = table_->WriteLock();
  if (!NoChangeCheck() && (changed || CountersDiffer())) {
    CatchUpUnderLock(
        taken, [this] { Resynchronise(); }, [this] { table_->WriteUnlock(); });
    return true;
  }
  return false;
}

void TDataCursor::WriteUnlock() { table_->WriteUnlock(); }

// Record number 0 means the current record. Exclusive and no-lock cursors return at once, with
// nothing recorded.
void TDataCursor::LockRecord(int32_t record_no) {
  if (exclusive_ || no_lock_) return;
  TOperationScope scope(*this, false);
  TNavState& nav = Nav();
  const int32_t number = record_no != 0
                             ? record_no
                             : GetLE32s(current_record_.data() + data_format::kRecNumberOrNextFree);
  // One process holds a record once: a second cursor of this process is refused at once. A
  // record only the open transaction keeps (its cursor let it go) may be taken again.
  if (number <= 0 || table_->RecordCursorLocked(number)) Raise(MARL_RECLOCKFAILED);
  const bool changed = table_->LockRecord(number);
  // Marked only after the table's lock call returns, so a lock that throws leaves no mark behind.
  table_->SetCursorLock(number, true);
  nav.locked_record = number;
  if (!NoChangeCheck() && (changed || CountersDiffer())) Resynchronise();
}

void TDataCursor::UnlockRecord(int32_t record_no, bool /*local_only*/) {
  if (exclusive_ || no_lock_) return;
  TNavState& nav = Nav();
  int32_t number = record_no;
  // The remembered lock comes before the current record, because the cursor may have moved since.
  // After locking 5 and then 9, a call with 0 releases 9.
  if (number == 0) {
    number = nav.locked_record != 0
                 ? nav.locked_record
                 : GetLE32s(current_record_.data() + data_format::kRecNumberOrNextFree);
  }
  table_->SetCursorLock(number, false);
  table_->UnlockRecord(number);
  if (nav.locked_record == number) nav.locked_record = 0;
}

int32_t TDataCursor::LockedRecordNumber() const { return nav_ ? nav_->locked_record : 0; }

}  // namespace dorvik::marl
