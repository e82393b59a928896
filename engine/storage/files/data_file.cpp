#include "engine/storage/files/data_file.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>

#include "engine/base/errors.h"
#include "engine/base/name_rules.h"
#include "engine/storage/files/data_file_internal.h"
#include "engine/storage/files/lock_retry.h"
#include "engine/storage/files/os_file.h"
#include "engine/storage/formats/table_scramble.h"
#include "platform/rtl/clock.h"

namespace dorvik::marl {

using namespace data_format;
using data_file_internal::Grow;
using data_file_internal::kIoBufferStep;

namespace {

constexpr size_t kRecordBytesStep = 64;
// Records read at once in natural order: fewer, larger reads (each read is a system call that
// costs as much as copying some 10 KB); the run stays within the buffer, whose default room
// this is.
constexpr int32_t kReadAheadBytes = 131072;
constexpr int kMruProbe = 4;
// A run in file order that a cursor cuts to at most this many records reads a filter's
// scattered matches, a random access whose records the second cache keeps; a longer run is a
// scan's. An index-order run longer than this keeps only the wanted record.
constexpr int32_t kCachedRun = 16;
// Blocks of earlier runs a file keeps for its next runs: scans hold a block or two at a time.
constexpr size_t kMaxSpareRuns = 4;
constexpr size_t kCapacityGrowth = 64;
// Changed records go out in writes of at most this many bytes, so that the write buffer stays
// small (and warm) however many records a commit writes.
constexpr size_t kWriteChunkBytes = 262144;
// Changed records at most this many bytes apart share one write, the slots between them read
// from the file and written back unchanged: a commit of scattered changes (an UPDATE of every
// tenth record) then costs a few large transfers instead of a small write per record.
constexpr size_t kWriteGapBytes = 16384;

// A table's identity: random, so that two tables (made anywhere, by any process) hardly ever
// share one; never 0, which stands for none yet.
uint32_t NewTableIdentity() {
  std::random_device device;
  uint32_t identity = 0;
  while (identity == 0) identity = device() & 0xFFFFFF;
  return identity;
}

}  // namespace

// ---- TRecord ----

TRecord::TRecord(TDataFile* file) : File(file) { SetRecordSize(file ? file->RecordSize() : 0); }

void TRecord::Clear(bool assign_id) {
  std::fill(data_.begin(), data_.begin() + RecordSize, uint8_t{0});
  if (assign_id && File) PutI32(&data_[kRecId], File->NextUniqueId());
  if (RecordSize >= kRecFirstField) PutI32(&data_[kRecNumberOrNextFree], RecordNo);
  Modified = false;
}

void TRecord::LoadFrom(uint8_t* bytes) {
  if (File && File->Encrypted()) File->Scramble(bytes, RecordSize);
  std::copy(bytes, bytes + RecordSize, data_.begin());
  if (RecordSize >= kRecFirstField && Status() == kRecordLive) {
    PutI32(&data_[kRecNumberOrNextFree], RecordNo);
  }
  Modified = false;
}

void TRecord::StoreTo(uint8_t* bytes) {
  std::copy(data_.begin(), data_.begin() + RecordSize, bytes);
  if (File && File->Encrypted()) File->Scramble(bytes, RecordSize);
  Modified = false;
}

void TRecord::SetStatus(uint8_t status) {
  data_[kRecStatus] = status;
  Modified = true;
}

void TRecord::SetNextFree(int32_t next) {
  PutI32(&data_[kRecNumberOrNextFree], next);
  Modified = true;
}

void TRecord::SetRecordId(int32_t id) {
  PutI32(&data_[kRecId], id);
  Modified = true;
}

void TRecord::SetRecordNo(int32_t record_no) {
  RecordNo = record_no;
  if (RecordSize >= kRecFirstField && Status() == kRecordLive) {
    PutI32(&data_[kRecNumberOrNextFree], record_no);
  }
}

void TRecord::SetRecordSize(uint16_t size) {
  RecordSize = size;
  // Never below a record header, so the header accessors always have their bytes.
  Grow(data_, std::max<size_t>(size, kRecFirstField), kRecordBytesStep);
}

void TRecord::SetKeyLength(uint16_t length) {
  KeyLength = length;
  Grow(key_, std::max<size_t>(length, 1), kRecordBytesStep);
}

void TRecord::Assign(const TRecord& other) {
  File = other.File;
  Modified = other.Modified;
  Fresh = false;
  RecordNo = other.RecordNo;
  size_t common = std::min(RecordSize, other.RecordSize);
  std::copy(other.data_.begin(), other.data_.begin() + common, data_.begin());
}

bool TRecord::Equals(const uint8_t* bytes) const {
  return std::equal(data_.begin(), data_.begin() + RecordSize, bytes);
}

void TRecord::SetData(const uint8_t* bytes) {
  if (RecordSize > kRecFirstField) {
    std::copy(bytes + kRecFirstField, bytes + RecordSize, data_.begin() + kRecFirstField);
  }
  Modified = true;
}

// ---- TRecordStack ----

TRecord* TRecordStack::Get() {
  if (spare_.empty()) return new TRecord(file_);
  TRecord* record = spare_.back().release();
  spare_.pop_back();
  record->SetRecordSize(file_->RecordSize());
  record->RecordNo = 0;
  record->Clear(false);
  record->ClearPins();
  record->Older = record->Newer = nullptr;
  return record;
}

void TRecordStack::Put(TRecord* record, bool keep_all) {
  if (!record) return;
  if (keep_all || spare_.size() < kCapacity) {
    spare_.emplace_back(record);
  } else {
    delete record;
  }
}

void TRecordStack::Trim() {
  if (spare_.size() <= kCapacity) return;
  spare_.resize(kCapacity);
  spare_.shrink_to_fit();
}

// ---- TDataFile ----

TDataFile::TDataFile(TDataTableLink* table)
    : THeaderedFile(table, header_.bytes.data(),
                    {kHeaderSize, kHdrChangedFlag, kHdrFormatVersion, kFormatVersion}),
      pool_(this) {}

TDataFile::~TDataFile() {
  if (Opened()) {
    try {
      Close();
    } catch (...) {
      // Closing while being destroyed: nothing can report the failure.
    }
  }
  ClearBuffers();
}

int64_t TDataFile::RecordOffset(int32_t record_no) const {
  return DataStart(header_.FieldCount()) + int64_t{record_no - 1} * header_.RecordSize();
}

int32_t TDataFile::BufferLimit() const {
  const TBufferLimits& limits = table_->BufferLimits();
  int32_t by_size = header_.RecordSize() == 0 ? limits.MaxDataBufferCount
                                              : limits.MaxDataBufferSize / header_.RecordSize();
  return std::max<int32_t>(1, std::min(by_size, limits.MaxDataBufferCount));
}

void TDataFile::Open() {
  if (Opened()) return;
  read_ahead_count_ = 0;
  StampFields();
  fields_.clear();
  shape_known_ = false;
  TFileHandler::Open();
  try {
    ReadHeader();
    uint16_t record_size = header_.RecordSize();
    read_ahead_count_ = record_size == 0 ? 1 : std::max<int32_t>(1, kReadAheadBytes / record_size);
    if (header_.FieldCount() > kMaxFields) RaiseTableFileError(MARL_HEADERCORRUPT);
    fields_.assign(header_.FieldCount(), TFieldDesc{});
    ReadFieldDefs();
    capacity_ = static_cast<size_t>(BufferLimit());
    shape_known_ = true;
    cache_.SetBudget(table_->PageBudget());
  } catch (...) {
    StampFields();
    fields_.clear();
    TFileHandler::Close();
    throw;
  }
}

void TDataFile::Close() {
  if (!Opened()) return;
  StampFields();
  fields_.clear();
  shape_known_ = false;
  ClearBuffers();
  cache_.Release();
  cache_.SetBudget(nullptr);
  TFileHandler::Close();
}

void TDataFile::TakeDiskHeader(const uint8_t* disk, bool reread) {
  // A header read again under buffers, descriptors and cursors sized from the one before must
  // not change what they were sized by: only a restructure changes it, and that takes the table
  // exclusively, so another writer cannot have done so. It is refused (the image stays) rather
  // than taken for what they hold.
  if (shape_known_) {
    TDataHeader read;
    std::copy_n(disk, kHeaderSize, read.bytes.begin());
    if (read.FieldCount() != fields_.size() || read.RecordSize() != header_.RecordSize() ||
        read.BlobFieldCount() != header_.BlobFieldCount() ||
        read.StoredBlobBlockSize() != header_.StoredBlobBlockSize() ||
        read.Encrypted() != header_.Encrypted()) {
      RaiseTableFileError(MARL_HEADERCORRUPT);
    }
  }
  std::copy_n(disk, kHeaderSize, header_.bytes.begin());
  // A header read again because another handle wrote it keeps that writer's changed mark.
  if (!reread) header_.SetChanged(false);
}

void TDataFile::PrepareHeaderWrite() {
  header_.SetEngineVersion(kEngineVersion);
  header_.SetLastWriteTime(Now() - kWriteTimeOffset);
  // A table gets its identity with its first header (a table of an earlier version with the
  // first header this version writes), in the same write: its journals are bound to it.
  if (header_.Identity() == 0) header_.SetIdentity(NewTableIdentity());
}

void TDataFile::SetHeaderChangedFlag() {
  header_.SetChanged(true);
  table_->MarkWritten();
}

void TDataFile::StampFields() {
  static std::atomic<uint64_t> last{0};
  fields_stamp_ = last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void TDataFile::ReadFieldDefs() {
  StampFields();
  size_t bytes = size_t{kFieldDescSize} * fields_.size();
  if (bytes > 0) {
    Grow(read_buffer_, bytes, kIoBufferStep);
    {
      FileSection section(*this);
      Seek(0, kHeaderSize);
      Read(read_buffer_.data(), static_cast<int64_t>(bytes), false);
    }
    if (Encrypted()) Scramble(read_buffer_.data(), bytes);
    for (size_t i = 0; i < fields_.size(); ++i) {
      std::copy_n(read_buffer_.begin() + i * kFieldDescSize, kFieldDescSize,
                  fields_[i].bytes.begin());
    }
  }
  field_defs_changed_ = false;
}

bool TDataFile::WriteFieldDefs() {
  if (!field_defs_changed_) return false;
  size_t bytes = size_t{kFieldDescSize} * fields_.size();
  if (bytes > 0) {
    Grow(write_buffer_, bytes, kIoBufferStep);
    for (size_t i = 0; i < fields_.size(); ++i) {
      std::copy(fields_[i].bytes.begin(), fields_[i].bytes.end(),
                write_buffer_.begin() + i * kFieldDescSize);
    }
    if (Encrypted()) Scramble(write_buffer_.data(), bytes);
    {
      FileSection section(*this);
      Seek(0, kHeaderSize);
      Write(write_buffer_.data(), static_cast<int64_t>(bytes));
    }
    table_->MarkWritten();
    if (table_->ForceBufferFlush()) Flush();
  }
  field_defs_changed_ = false;
  return true;
}

int64_t TDataFile::ContentStart() const { return DataStart(header_.FieldCount()); }

// The buffered records no longer exist in the file.
void TDataFile::BeforeTruncate() { ClearBuffers(); }

void TDataFile::AfterTruncate() {
  header_.SetChangeCounter(0);
  header_.SetFreeSlotHead(0);
  header_.SetNextRecordNo(1);
  header_.SetLastRecordId(0);
  SetHeaderChangedFlag();
}

// ---- the record buffer ----

TRecord* TDataFile::FindBuffered(int32_t record_no) const {
  // Scattered reads mostly ask for records outside the buffered numbers' span (the buffer
  // holds the last ones appended or read together): told at once, without a search.
  if (sorted_.empty() || record_no < sorted_.begin()->first ||
      record_no > sorted_.rbegin()->first) {
    return nullptr;
  }
  auto it = sorted_.find(record_no);
  return it != sorted_.end() ? it->second : nullptr;
}

TDataFile::RunEntry* TDataFile::RunEntryOf(int32_t record_no) {
  const int64_t index = int64_t{record_no} - run_first_;
  if (index < 0 || index >= static_cast<int64_t>(run_records_.size())) return nullptr;
  return &run_records_[static_cast<size_t>(index)];
}

void TDataFile::Leaving(TRecord* record) {
  RunEntry* entry = RunEntryOf(record->RecordNo);
  if (entry && entry->record == record) *entry = RunEntry{nullptr, true};
  if (record == last_found_) last_found_ = nullptr;
}

void TDataFile::LinkNewest(TRecord* record) {
  record->Older = newest_;
  record->Newer = nullptr;
  if (newest_) newest_->Newer = record;
  newest_ = record;
  if (!oldest_) oldest_ = record;
}

void TDataFile::Unlink(TRecord* record) {
  if (record->Older) record->Older->Newer = record->Newer;
  if (record->Newer) record->Newer->Older = record->Older;
  if (newest_ == record) newest_ = record->Older;
  if (oldest_ == record) oldest_ = record->Newer;
  record->Older = record->Newer = nullptr;
}

void TDataFile::RemoveSorted(TRecord* record) {
  auto it = sorted_.find(record->RecordNo);
  if (it == sorted_.end() || it->second != record) RaiseTableFileError(MARL_FILECORRUPT);
  sorted_.erase(it);
  Leaving(record);
}

TRecord* TDataFile::OldestReplaceable(size_t* passed) const {
  size_t steps = 0;
  for (TRecord* r = oldest_; r; r = r->Newer, ++steps) {
    if (!r->Modified && r->PinCount == 0) {
      if (passed) *passed = steps;
      return r;
    }
  }
  if (passed) *passed = steps;
  return nullptr;
}

TRecord* TDataFile::TakeRecordObject(int32_t record_no, bool cleared) {
  TRecord* record = nullptr;
  if (sorted_.size() < capacity_) {
    record = pool_.Get();
    LinkNewest(record);
    record->SortedAt = sorted_.insert_or_assign(record_no, record).first;
  } else {
    size_t passed = 0;
    record = OldestReplaceable(&passed);
    const bool locked = table_->IsLockedByThisProcess();
    if (!record && !locked) {
      WriteRecords();
      record = OldestReplaceable(&passed);
    }
    // Under a lock (a transaction) the changed records stay and gather at the old end of the
    // chain: when finding a replaceable one meant passing more than 64 of them, grow
    // instead, or an UPDATE over many records passes them all again for every record it reads.
    if (!record || (locked && passed > kCapacityGrowth)) {
      // Growing by half (at least 64) keeps such searches rare.
      capacity_ += std::max(kCapacityGrowth, capacity_ / 2);
      record = pool_.Get();
      LinkNewest(record);
      record->SortedAt = sorted_.insert_or_assign(record_no, record).first;
    } else {
      // The replaced record's entry is moved to the new number rather than freed and made
      // again; in a forward scan the new number is the highest, so it goes in without a search.
      auto it = record->SortedAt;
      if (it->second != record) RaiseTableFileError(MARL_FILECORRUPT);
      Leaving(record);
      auto node = sorted_.extract(it);
      node.key() = record_no;
      auto hint = sorted_.end();
      if (!sorted_.empty() && std::prev(hint)->first > record_no) {
        hint = sorted_.lower_bound(record_no);
      }
      it = sorted_.insert(hint, std::move(node));
      it->second = record;
      record->SortedAt = it;
      Unlink(record);
      LinkNewest(record);
    }
  }
  record->SetRecordSize(header_.RecordSize());
  record->RecordNo = record_no;
  record->Fresh = false;
  // From here on the object holds the record, not the run's bytes.
  if (RunEntry* entry = RunEntryOf(record_no)) *entry = RunEntry{record, false};
  if (cleared) {
    record->Clear(false);
  } else {
    record->Modified = false;
  }
  return record;
}

bool TDataFile::GetRecord(TRecordReadContext* cursor, int32_t record_no, int direction,
                          bool use_index, bool read_ahead, TRecord*& record) {
  record = nullptr;
  if (record_no <= 0) RaiseTableFileError(MARL_FILECORRUPT);
  if (record_no == header_.NextRecordNo()) {
    if (record_no > kMaxRecordNumber ||
        DataStart(header_.FieldCount()) + int64_t{record_no} * header_.RecordSize() > kMaxFileEnd) {
      RaiseTableFileError(MARL_TABLEFULL);
    }
    TRecord* appended = TakeRecordObject(record_no);
    appended->Fresh = true;
    appended->Pin();
    header_.SetNextRecordNo(record_no + 1);
    MarkHeaderChanged();
    record = appended;
    return true;
  }

  // A scan's next record is most often one of the last read run.
  TRecord* hit = nullptr;
  if (RunEntry* entry = RunEntryOf(record_no); entry && !entry->stale) {
    hit = entry->record ? entry->record : TakeFromRun(record_no);
  }
  if (hit && hit->RecordNo == record_no) {
    if (hit != newest_) {
      Unlink(hit);
      LinkNewest(hit);
    }
  } else {
    hit = FindAndTouch(record_no);
  }
  if (!hit) {
    const bool random = RandomAccess(cursor, record_no, direction, use_index, read_ahead);
    if (random) hit = TakeFromCache(record_no);
  }
  if (!hit) {
    if (!ReadMissed(cursor, record_no, direction, use_index, read_ahead)) return false;
    hit = FindBuffered(record_no);
    if (!hit) hit = TakeFromRun(record_no);
    if (!hit) RaiseTableFileError(MARL_FILECORRUPT);
  }
  hit->Pin();
  record = hit;
  return true;
}

bool TDataFile::ReadRecordBytes(TRecordReadContext* cursor, int32_t record_no, int direction,
                                bool use_index, bool read_ahead, const uint8_t*& bytes) {
  bytes = nullptr;
  if (record_no <= 0) RaiseTableFileError(MARL_FILECORRUPT);
  if (record_no < header_.NextRecordNo()) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (RunEntry* entry = RunEntryOf(record_no); entry && !entry->stale) {
        if (!entry->record) {
          bytes = run_bytes_->data() + int64_t{record_no - run_first_} * header_.RecordSize();
          return true;
        }
        if (entry->record->RecordNo == record_no) {
          TRecord* hit = entry->record;
          if (hit != newest_) {
            Unlink(hit);
            LinkNewest(hit);
          }
          bytes = hit->Data();
          return true;
        }
      }
      if (TRecord* hit = FindAndTouch(record_no)) {
        bytes = hit->Data();
        return true;
      }
      if (attempt > 0) break;
      // As GetRecord, without an object: the cached bytes stay as they are until a read fills
      // the cache again.
      if (RandomAccess(cursor, record_no, direction, use_index, read_ahead)) {
        bytes = cache_.Find(record_no, header_.RecordSize());
        if (bytes != nullptr) return true;
      }
      if (!ReadMissed(cursor, record_no, direction, use_index, read_ahead)) return false;
    }
    RaiseTableFileError(MARL_FILECORRUPT);
  }
  // The slot where the next record goes: a new record object, as GetRecord gives it.
  TRecord* record = nullptr;
  if (!GetRecord(cursor, record_no, direction, use_index, read_ahead, record)) return false;
  ReleaseRecord(record);
  bytes = record->Data();
  return true;
}

TRecord* TDataFile::FindAndTouch(int32_t record_no) {
  // The recency list holds the records sorted_ holds: a number outside their span is none of
  // them, and a scattered read is told so before the neighbour and recency probes.
  if (sorted_.empty() || record_no < sorted_.begin()->first ||
      record_no > sorted_.rbegin()->first) {
    return nullptr;
  }
  TRecord* hit = nullptr;
  // A scan over buffered records asks for the neighbour of the one found last.
  if (last_found_) {
    auto at = last_found_->SortedAt;
    if (record_no > last_found_->RecordNo) {
      if (++at != sorted_.end() && at->first == record_no) hit = at->second;
    } else if (record_no < last_found_->RecordNo && at != sorted_.begin()) {
      if ((--at)->first == record_no) hit = at->second;
    }
  }
  int probed = 0;
  for (TRecord* r = newest_; !hit && r && probed < kMruProbe; r = r->Older, ++probed) {
    if (r->RecordNo == record_no) hit = r;
  }
  if (!hit) hit = FindBuffered(record_no);
  if (!hit) return nullptr;
  last_found_ = hit;
  if (hit != newest_) {
    Unlink(hit);
    LinkNewest(hit);
  }
  return hit;
}

bool TDataFile::ScatteredRun(int32_t run, int32_t cut) {
  // A single record (the last of the file, the first backward) costs a read all the same.
  return cut == 1 || (cut < run && cut <= kCachedRun);
}

bool TDataFile::RandomAccess(TRecordReadContext* cursor, int32_t record_no, int direction,
                             bool use_index, bool read_ahead) const {
  if (!read_ahead || use_index) return true;
  if (cache_.Count() == 0 || cursor == nullptr) return false;
  // Natural order with read-ahead is a scan unless the cursor shows few of the records that
  // follow (a filter's scattered matches): ReadMissed then cuts its run as short. Asked of the
  // next few records only, so that a scan's misses cost no look at all of its run's records.
  const int32_t run =
      std::min(kCachedRun + 1, direction == 1 ? header_.NextRecordNo() - record_no : record_no);
  return ScatteredRun(run, cursor->VisibleReadAheadRun(record_no, run, direction));
}

void TDataFile::KeepInCache(const TRecord* record) {
  if (record->Modified || !CacheTakesNewRecords()) return;
  cache_.Put(record->RecordNo, record->Data(), header_.RecordSize(),
             TRecordBytesCache::TPutMode::kReplace);
}

TRecord* TDataFile::TakeFromCache(int32_t record_no) {
  const uint16_t record_size = header_.RecordSize();
  if (cache_.Find(record_no, record_size) == nullptr) return nullptr;
  // Taking the object may write changed records, which only updates their own copies.
  TRecord* record = TakeRecordObject(record_no, false);
  const uint8_t* bytes = cache_.Find(record_no, record_size);
  if (bytes == nullptr) RaiseTableFileError(MARL_FILECORRUPT);
  std::copy(bytes, bytes + record_size, record->Data());
  record->Modified = false;
  return record;
}

TRecord* TDataFile::TakeFromRun(int32_t record_no) {
  RunEntry* entry = RunEntryOf(record_no);
  if (!entry || entry->stale || entry->record) return nullptr;
  const uint16_t record_size = header_.RecordSize();
  // Taking the object may write or replace buffered records, never the run's bytes.
  TRecord* record = TakeRecordObject(record_no, false);
  const uint8_t* bytes = run_bytes_->data() + int64_t{record_no - run_first_} * record_size;
  std::copy(bytes, bytes + record_size, record->Data());
  record->Modified = false;
  return record;
}

bool TDataFile::ReadMissed(TRecordReadContext* cursor, int32_t record_no, int direction,
                           bool use_index, bool read_ahead) {
  if (cursor && !table_->StrictChangeDetection() && cursor->ReadLock()) return false;
  int32_t run = 1;
  if (read_ahead) {
    if (use_index && cursor) {
      run = std::max<int32_t>(1, cursor->IndexReadAheadRun(read_ahead_count_));
    } else if (direction == 1) {
      run = std::min(read_ahead_count_, header_.NextRecordNo() - record_no);
    } else {
      run = std::min(read_ahead_count_, record_no);
    }
    // A run longer than the buffer would push out its own first records before they are read.
    run = std::max<int32_t>(1, std::min(run, BufferLimit()));
  }
  // Records the cursor will not show are not worth reading past the last one it will; the
  // visible records beyond them are read along instead.
  const int32_t full_run = run;
  if (cursor && run > 1) {
    run = std::clamp(cursor->VisibleReadAheadRun(record_no, run, direction), 1, run);
  }
  ReadRecords(record_no, run, direction, record_no,
              !read_ahead || use_index || ScatteredRun(full_run, run));
  if (cursor && run < full_run && !use_index && direction == 1) {
    ReadAheadVisible(cursor, record_no, record_no + run - 1);
  }
  return true;
}

void TDataFile::ReadAheadVisible(TRecordReadContext* cursor, int32_t wanted, int32_t last) {
  // A scan over scattered visible records would otherwise miss on each of them, every miss a
  // read lock, header reads and a read; these records are read now, those lying close together
  // (as a read-ahead run is cut) in one read.
  constexpr int kVisibleReadAhead = 16;
  constexpr int32_t kSpanGap = 9;
  if (capacity_ < 4 * kVisibleReadAhead) return;
  // A run served from its bytes (no room in the buffer) is a scan that reads ahead by runs.
  TRecord* kept = FindBuffered(wanted);
  if (!kept) return;
  int32_t numbers[kVisibleReadAhead];
  int count = cursor->NextVisibleRecords(last, numbers, kVisibleReadAhead);
  // Only records past the run, within the file, not buffered yet.
  int kept_count = 0;
  for (int i = 0; i < count; ++i) {
    const int32_t number = numbers[i];
    // A cached record is read from the cache when the cursor comes to it.
    if (number > last && number < header_.NextRecordNo() && !FindBuffered(number) &&
        cache_.Find(number, header_.RecordSize()) == nullptr) {
      numbers[kept_count++] = number;
    }
  }
  count = kept_count;
  if (count == 0) return;
  const uint16_t record_size = header_.RecordSize();
  const bool to_cache = CacheTakesNewRecords();
  // The wanted record stays while the others are taken.
  kept->Pin();
  try {
    for (int i = 0; i < count;) {
      int j = i + 1;
      while (j < count && numbers[j] - numbers[j - 1] <= kSpanGap &&
             numbers[j] - numbers[i] < read_ahead_count_) {
        ++j;
      }
      const int32_t first = numbers[i];
      const int64_t bytes = int64_t{numbers[j - 1] - first + 1} * record_size;
      Grow(read_buffer_, static_cast<size_t>(bytes), kIoBufferStep);
      int64_t got = 0;
      {
        FileSection section(*this);
        Seek(0, RecordOffset(first));
        got = Read(read_buffer_.data(), bytes, true);
      }
      for (int k = i; k < j; ++k) {
        const int64_t at = int64_t{numbers[k] - first} * record_size;
        if (at + record_size > got) break;
        TRecord* record = TakeRecordObject(numbers[k], false);
        record->LoadFrom(read_buffer_.data() + at);
        if (to_cache) {
          cache_.Put(numbers[k], record->Data(), record_size,
                     TRecordBytesCache::TPutMode::kReplace);
        }
      }
      if (got < bytes) break;
      i = j;
    }
  } catch (...) {
    kept->Unpin();
    throw;
  }
  kept->Unpin();
}

bool TDataFile::InReadWindow(int32_t record_no) const {
  if (read_window_bytes_ == 0) return false;
  int64_t start = RecordOffset(record_no);
  int64_t end = start + header_.RecordSize();
  return start < read_window_offset_ + read_window_bytes_ && end > read_window_offset_;
}

void TDataFile::ReadRecords(int32_t first, int32_t count, int direction, int32_t wanted,
                            bool for_cache) {
  const uint16_t record_size = header_.RecordSize();
  if (record_size == 0 || count <= 0) RaiseTableFileError(MARL_FILECORRUPT);
  // A backward run ends with record `first` and never starts before record 1.
  if (direction != 1) count = std::min(count, first);
  int32_t start_no = direction == 1 ? first : first - count + 1;
  // The run's bytes are replaced: no entry may serve the old ones.
  run_records_.clear();
  int32_t records_read = 0;
  // Only whole runs read forward are kept and served: those a scan reads again.
  const bool whole_run = direction == 1 && count == read_ahead_count_;
  if (!whole_run || !TakeCachedRun(first, start_no, records_read)) {
    records_read = ReadRun(start_no, count);
    if (whole_run && records_read == count && CacheTakesNewRecords()) {
      KeepRun(start_no, count, run_bytes_);
    }
  }
  run_records_.assign(static_cast<size_t>(records_read), RunEntry{});
  if (for_cache && CacheTakesNewRecords()) {
    // A long run in index order is the index walking the file's order: only the wanted record
    // is kept, as a scan's runs are not (whole runs a scan reads go to the kept runs).
    for (int32_t i = 0; i < records_read; ++i) {
      if (records_read <= kCachedRun || start_no + i == wanted) {
        cache_.Put(start_no + i, run_bytes_->data() + int64_t{i} * record_size, record_size,
                   TRecordBytesCache::TPutMode::kReplace);
      }
    }
  }
  // Records already buffered keep their objects (refreshed unless changed or in use). Most
  // often (a scan past the buffer's capacity) none or a few of the run are buffered: they are
  // walked in the sorted list from one search, not each record of the run looked up.
  size_t buffered_count = 0;
  const int32_t end_no = start_no + records_read;
  for (auto at = sorted_.lower_bound(start_no); at != sorted_.end() && at->first < end_no; ++at) {
    TRecord* buffered = at->second;
    const int32_t i = at->first - start_no;
    ++buffered_count;
    if (!buffered->Modified && buffered->PinCount == 0) {
      std::copy_n(run_bytes_->data() + int64_t{i} * record_size, record_size, buffered->Data());
    }
    run_records_[static_cast<size_t>(i)].record = buffered;
  }
  // While the buffer has room for the whole run, every record of it is buffered (a table
  // within the buffer is then read from the file once); past that only the wanted record, so
  // that a scan does not push out what the buffer holds. The wanted record is taken last, so
  // that filling the buffer never replaces it again.
  const size_t new_records = static_cast<size_t>(records_read) - buffered_count;
  const bool take_all = records_read == 1 || sorted_.size() + new_records <= capacity_;
  if (take_all) {
    for (int32_t i = 0; i < records_read; ++i) {
      if (start_no + i != wanted) TakeFromRun(start_no + i);
    }
  }
  if (take_all && wanted >= start_no && wanted < start_no + records_read) TakeFromRun(wanted);
}

int32_t TDataFile::ReadRun(int32_t start_no, int32_t count) {
  const uint16_t record_size = header_.RecordSize();
  const int64_t bytes = int64_t{count} * record_size;
  TakeFreeRunBlock();
  // Whole steps, never shrinking, as the file's other buffers grow.
  const size_t rounded =
      (static_cast<size_t>(bytes) + kIoBufferStep - 1) / kIoBufferStep * kIoBufferStep;
  if (run_bytes_->size() < rounded) run_bytes_->resize(rounded);
  read_window_offset_ = RecordOffset(start_no);
  read_window_bytes_ = bytes;
  struct WindowReset {
    TDataFile* file;
    ~WindowReset() { file->read_window_offset_ = file->read_window_bytes_ = 0; }
  } reset{this};

  int64_t got = 0;
  {
    FileSection section(*this);
    Seek(0, read_window_offset_);
    got = Read(run_bytes_->data(), bytes, true);
  }
  if (got < bytes) {
    const bool held_alone = Exclusive || (File() && File()->Exclusive);
    bool accepted = (held_alone || table_->IsLockedByThisProcess()) && table_->HasWrittenData();
    if (!accepted) RaiseTableFileError(MARL_READERR);
  }
  const int32_t records_read = static_cast<int32_t>(got / record_size);
  // The bytes as a record object would hold them (TRecord::LoadFrom).
  for (int32_t i = 0; i < records_read; ++i) {
    uint8_t* at = run_bytes_->data() + int64_t{i} * record_size;
    if (Encrypted()) Scramble(at, record_size);
    if (record_size >= kRecFirstField && at[kRecStatus] == kRecordLive) {
      PutI32(at + kRecNumberOrNextFree, start_no + i);
    }
  }
  run_first_ = start_no;
  return records_read;
}

namespace {

// The bytes every file's kept runs take together.
std::atomic<size_t> g_cached_run_bytes{0};

}  // namespace

std::map<int32_t, TDataFile::CachedRun>::const_iterator TDataFile::KeptRunHolding(
    int32_t record_no) const {
  auto after = cached_runs_.upper_bound(record_no);
  if (after == cached_runs_.begin()) return cached_runs_.end();
  const auto held = std::prev(after);
  return record_no < held->first + held->second.count ? held : cached_runs_.end();
}

bool TDataFile::TakeCachedRun(int32_t record_no, int32_t& first, int32_t& count) {
  const auto held = KeptRunHolding(record_no);
  if (held == cached_runs_.end()) return false;
  // The block given up stays a spare while nothing else holds it.
  if (run_bytes_.use_count() == 1 && spare_runs_.size() < kMaxSpareRuns) {
    spare_runs_.push_back(std::move(run_bytes_));
  }
  run_bytes_ = held->second.bytes;
  run_first_ = first = held->first;
  count = held->second.count;
  return true;
}

bool TDataFile::KeepRun(int32_t first, int32_t count, const std::shared_ptr<TRunBlock>& block) {
  DropCachedRuns(first, first + count - 1);
  const size_t bytes = block->capacity();
  if (cached_run_bytes_ + bytes > kCachedRunFileBytes) return false;
  size_t in_all = g_cached_run_bytes.load(std::memory_order_relaxed);
  do {
    if (in_all + bytes > kCachedRunProcessBytes) return false;
  } while (
      !g_cached_run_bytes.compare_exchange_weak(in_all, in_all + bytes, std::memory_order_relaxed));
  try {
    cached_runs_.emplace(first, CachedRun{count, bytes, block});
  } catch (...) {
    // Without room for the entry the run is simply not kept.
    g_cached_run_bytes.fetch_sub(bytes, std::memory_order_relaxed);
    return false;
  }
  cached_run_bytes_ += bytes;
  return true;
}

void TDataFile::KeepWrittenRuns(const std::vector<TRecord*>& work) {
  const int32_t run = read_ahead_count_;
  const uint16_t record_size = header_.RecordSize();
  const size_t run_bytes = size_t(run) * record_size;
  if (run <= 1 || work.size() < size_t(run) || !CacheTakesNewRecords()) return;
  // `work` is in record order without repeats: a run is whole when its last record lies where
  // its first one says.
  for (size_t i = 0; i + size_t(run) <= work.size();) {
    const int32_t first = work[i]->RecordNo;
    if ((first - 1) % run != 0 || work[i + size_t(run) - 1]->RecordNo != first + run - 1) {
      ++i;
      continue;
    }
    if (cached_run_bytes_ + run_bytes > kCachedRunFileBytes) return;
    std::shared_ptr<TRunBlock> block = NewRunBlock();
    block->resize((run_bytes + kIoBufferStep - 1) / kIoBufferStep * kIoBufferStep);
    uint8_t* to = block->data();
    for (size_t k = i; k < i + size_t(run); ++k, to += record_size) {
      std::memcpy(to, work[k]->Data(), record_size);
    }
    if (!KeepRun(first, run, block)) return;
    i += size_t(run);
  }
}

void TDataFile::DropCachedRuns(int32_t first, int32_t last) {
  auto at = cached_runs_.upper_bound(last);
  while (at != cached_runs_.begin()) {
    const auto held = std::prev(at);
    if (held->first + held->second.count <= first) break;
    const size_t bytes = held->second.charged;
    cached_run_bytes_ -= bytes;
    g_cached_run_bytes.fetch_sub(bytes, std::memory_order_relaxed);
    at = cached_runs_.erase(held);
  }
}

void TDataFile::DropCachedRuns() {
  g_cached_run_bytes.fetch_sub(cached_run_bytes_, std::memory_order_relaxed);
  cached_run_bytes_ = 0;
  cached_runs_.clear();
}

void TDataFile::TakeFreeRunBlock() {
  if (run_bytes_.use_count() == 1) return;
  // A reader keeps records of the run where the run's bytes hold them: the new run goes
  // elsewhere. Scans hold a block or two at a time, so a few spares serve them without new
  // allocations; a block still held when it would be a fifth spare is left to its readers.
  for (auto& spare : spare_runs_) {
    if (spare.use_count() == 1) {
      std::swap(spare, run_bytes_);
      return;
    }
  }
  if (spare_runs_.size() < kMaxSpareRuns) {
    spare_runs_.push_back(std::move(run_bytes_));
  }
  run_bytes_ = NewRunBlock();
}

namespace {

// Run blocks that nothing holds any more, for the next run block of any file. A new block's
// pages each cost a fault when the first read fills them (on some machines more than the read
// itself), and scans holding their records by reference, and tables opened for a while, would
// otherwise take new ones again and again. At most kMaxPooledRunBlocks are kept.
class TRunBlockPool {
 public:
  std::unique_ptr<TRunBlock> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (blocks_.empty()) return std::make_unique<TRunBlock>();
    std::unique_ptr<TRunBlock> block = std::move(blocks_.back());
    blocks_.pop_back();
    return block;
  }
  void Give(TRunBlock* block) noexcept {
    std::unique_ptr<TRunBlock> owned(block);
    if (owned->capacity() == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // The newest block is the next one taken (its bytes the likeliest to be in the caches);
    // with the pool full the oldest goes.
    if (blocks_.size() >= kMaxPooledRunBlocks) blocks_.erase(blocks_.begin());
    try {
      blocks_.push_back(std::move(owned));
    } catch (...) {
      // Without room in the list the block is freed.
    }
  }

 private:
  static constexpr size_t kMaxPooledRunBlocks = 16;
  std::mutex mutex_;
  std::vector<std::unique_ptr<TRunBlock>> blocks_;
};

// Never destroyed: files closed during the process's exit still give their blocks back.
TRunBlockPool& RunBlockPool() {
  static TRunBlockPool* pool = new TRunBlockPool;
  return *pool;
}

}  // namespace

std::shared_ptr<TRunBlock> TDataFile::NewRunBlock() {
  return std::shared_ptr<TRunBlock>(RunBlockPool().Take().release(),
                                    [](TRunBlock* block) { RunBlockPool().Give(block); });
}

void TDataFile::ReleaseRecord(TRecord* record) {
  if (record) record->Unpin();
}

int32_t TDataFile::NextFreeRecordNo() const {
  if (header_.FreeSlotHead() == 0 || table_->NoPrimaryKey()) return header_.NextRecordNo();
  return header_.FreeSlotHead();
}

bool TDataFile::GetNewRecord(TRecordReadContext* cursor, TRecord*& record) {
  if (!GetRecord(cursor, NextFreeRecordNo(), 1, false, false, record)) return false;
  int32_t head = record->Status() == kRecordDeleted ? record->NextFree() : 0;
  if (head != header_.FreeSlotHead()) {
    header_.SetFreeSlotHead(head);
    MarkHeaderChanged();
  }
  return true;
}

void TDataFile::FreeRecord(TRecord* record) {
  int32_t next_free = NextFreeRecordNo();
  record->SetStatus(kRecordDeleted);
  record->SetNextFree(next_free == header_.NextRecordNo() ? 0 : next_free);
  header_.SetFreeSlotHead(record->RecordNo);
  MarkHeaderChanged();
}

bool TDataFile::WriteRecords() {
  const uint16_t record_size = header_.RecordSize();
  std::vector<TRecord*> work;
  for (const auto& [number, r] : sorted_) {
    if (r->Modified && r->PinCount == 0 && !InReadWindow(r->RecordNo)) work.push_back(r);
  }
  if (work.empty() || record_size == 0) return false;
  // Kept runs holding a record about to change leave the cache until the write is done: a
  // failed write leaves none that could differ from the file.
  std::vector<std::pair<int32_t, CachedRun>> touched;
  if (!cached_runs_.empty()) TakeTouchedRuns(work, touched);
  const int32_t chunk_records = std::max<int32_t>(1, int32_t(kWriteChunkBytes / record_size));
  const int32_t gap_records = int32_t(kWriteGapBytes / record_size);
  // What was written is what the file holds: cached copies take it, and while the cache takes
  // new records so do the written records it has room for (never in the place of others).
  const auto cache_mode = CacheTakesNewRecords() ? TRecordBytesCache::TPutMode::kIfRoom
                                                 : TRecordBytesCache::TPutMode::kUpdateOnly;
  const bool to_cache =
      cache_mode != TRecordBytesCache::TPutMode::kUpdateOnly || cache_.Count() > 0;
  const auto written = [&](size_t from, size_t to) {
    if (!to_cache) return;
    for (size_t k = from; k < to; ++k) {
      cache_.Put(work[k]->RecordNo, work[k]->Data(), record_size, cache_mode);
    }
  };
  // A failed transfer leaves what the file holds unknown: the cache forgets everything.
  struct CacheReset {
    TRecordBytesCache& cache;
    bool done = false;
    ~CacheReset() {
      if (!done) cache.Clear();
    }
  } reset{cache_};
  // The file's bytes of `count` records from `first` out of the kept runs taken above, when
  // they hold them all: a DELETE or UPDATE walking the table has just read the runs its changed
  // records lie in, and the span between those records is not read from the file again. The
  // runs hold what the file holds (those written are kept again only after the write), as read:
  // an encrypted table's runs are not the file's bytes.
  size_t next_run = 0;
  const auto from_runs = [&](int32_t first, int32_t count, uint8_t* out) {
    if (Encrypted()) return false;
    const int32_t end = first + count;
    while (next_run < touched.size() &&
           touched[next_run].first + touched[next_run].second.count <= first) {
      ++next_run;
    }
    int32_t at = first;
    for (size_t r = next_run; at < end && r < touched.size(); ++r) {
      const auto& [run_first, run] = touched[r];
      if (run_first > at) break;
      const int32_t stop = std::min(end, run_first + run.count);
      if (stop <= at) continue;
      std::memcpy(out + size_t(at - first) * record_size,
                  run.bytes->data() + size_t(at - run_first) * record_size,
                  size_t(stop - at) * record_size);
      at = stop;
    }
    return at == end;
  };
  size_t i = 0;
  while (i < work.size()) {
    // A span from work[i] to work[j - 1], at most a chunk long, whose changed records lie at
    // most gap_records apart.
    const int32_t first = work[i]->RecordNo;
    size_t j = i + 1;
    while (j < work.size() && work[j]->RecordNo - first < chunk_records &&
           work[j]->RecordNo - work[j - 1]->RecordNo - 1 <= gap_records) {
      ++j;
    }
    const int32_t count = work[j - 1]->RecordNo - first + 1;
    const bool gaps = size_t(count) != j - i;
    const int64_t span_bytes = int64_t{count} * record_size;
    Grow(write_buffer_, size_t(span_bytes), kIoBufferStep);
    FileSection section(*this);
    if (gaps) {
      // The slots between the changed records are written back as the file holds them (under
      // the write lock nobody else changes them): one read and one write instead of a write
      // per record. A span the file does not hold whole goes out run by run instead.
      Seek(0, RecordOffset(first));
      if (!from_runs(first, count, write_buffer_.data()) &&
          Read(write_buffer_.data(), span_bytes, true) < span_bytes) {
        j = i + 1;
        while (j < work.size() && j - i < size_t(chunk_records) &&
               work[j]->RecordNo == work[j - 1]->RecordNo + 1) {
          ++j;
        }
        WriteRun(work, i, j);
        written(i, j);
        i = j;
        continue;
      }
    }
    if (!gaps) {
      for (size_t k = i; k < j; ++k) {
        work[k]->StoreTo(write_buffer_.data() + int64_t{work[k]->RecordNo - first} * record_size);
      }
      Seek(0, RecordOffset(first));
      WriteSlots(work, i, j, write_buffer_.data(), span_bytes);
      written(i, j);
      i = j;
      continue;
    }
    // The span was just read: the changed records' bytes are compared with what it held, and
    // a captured write reads nothing back.
    changed_ranges_.clear();
    old_record_.resize(record_size);
    for (size_t k = i; k < j; ++k) {
      const size_t at = size_t(work[k]->RecordNo - first) * record_size;
      std::memcpy(old_record_.data(), write_buffer_.data() + at, record_size);
      work[k]->StoreTo(write_buffer_.data() + at);
      AddChangedRanges(write_buffer_.data() + at, old_record_.data(), record_size, at,
                       changed_ranges_);
    }
    Seek(0, RecordOffset(first));
    WriteKnown(write_buffer_.data(), span_bytes, changed_ranges_);
    for (size_t k = i; k < j; ++k) work[k]->Fresh = false;
    written(i, j);
    i = j;
  }
  reset.done = true;
  table_->MarkWritten();
  if (!touched.empty()) KeepTouchedRuns(work, touched);
  KeepWrittenRuns(work);
  return true;
}

void TDataFile::TakeTouchedRuns(const std::vector<TRecord*>& work,
                                std::vector<std::pair<int32_t, CachedRun>>& touched) {
  for (const TRecord* r : work) {
    const auto held = KeptRunHolding(r->RecordNo);
    if (held == cached_runs_.end()) continue;
    cached_run_bytes_ -= held->second.charged;
    g_cached_run_bytes.fetch_sub(held->second.charged, std::memory_order_relaxed);
    touched.emplace_back(held->first, held->second);
    cached_runs_.erase(held);
  }
}

void TDataFile::KeepTouchedRuns(const std::vector<TRecord*>& work,
                                std::vector<std::pair<int32_t, CachedRun>>& touched) {
  const uint16_t record_size = header_.RecordSize();
  auto next = work.begin();
  for (auto& [first, run] : touched) {
    // A block a reader holds stays as the reader was given it: the written records go into a
    // copy. One that nothing else holds takes them in place.
    if (run.bytes.use_count() != 1) {
      std::shared_ptr<TRunBlock> copy = NewRunBlock();
      *copy = *run.bytes;
      run.bytes = std::move(copy);
    }
    const int32_t end = first + run.count;
    next = std::lower_bound(next, work.end(), first,
                            [](const TRecord* r, int32_t number) { return r->RecordNo < number; });
    for (; next != work.end() && (*next)->RecordNo < end; ++next) {
      std::memcpy(run.bytes->data() + int64_t{(*next)->RecordNo - first} * record_size,
                  (*next)->Data(), record_size);
    }
    if (!KeepRun(first, run.count, run.bytes)) return;
  }
}

// Writes work[i] to work[j - 1], records of consecutive numbers, in one write.
// Requires: the file section is held.
void TDataFile::WriteRun(const std::vector<TRecord*>& work, size_t i, size_t j) {
  const uint16_t record_size = header_.RecordSize();
  const int64_t bytes = int64_t(j - i) * record_size;
  Grow(write_buffer_, size_t(bytes), kIoBufferStep);
  for (size_t k = i; k < j; ++k) work[k]->StoreTo(write_buffer_.data() + (k - i) * record_size);
  Seek(0, RecordOffset(work[i]->RecordNo));
  WriteSlots(work, i, j, write_buffer_.data(), bytes);
}

// Writes the slots of work[i] to work[j - 1] (consecutive numbers) at the position. Slots that
// were all appended since the file last held records there are past its end: a captured write
// compares them with nothing read back, and goes whole, as a read finding no bytes would have
// it. Nobody else appends under the write lock; should the file hold stale bytes there all the
// same, the whole write is still what a replay needs.
void TDataFile::WriteSlots(const std::vector<TRecord*>& work, size_t i, size_t j,
                           const uint8_t* bytes, int64_t count) {
  bool fresh = true;
  for (size_t k = i; k < j && fresh; ++k) fresh = work[k]->Fresh;
  if (fresh) {
    whole_write_.assign(1, {size_t{0}, size_t(count)});
    WriteKnown(bytes, count, whole_write_);
  } else {
    Write(bytes, count);
  }
  for (size_t k = i; k < j; ++k) work[k]->Fresh = false;
}

void TDataFile::ClearBuffers() {
  ++buffers_cleared_;
  cache_.Clear();
  for (const auto& [number, r] : sorted_) pool_.Put(r);
  pool_.Trim();
  sorted_.clear();
  run_records_.clear();
  DropCachedRuns();
  TakeFreeRunBlock();
  run_bytes_->clear();
  spare_runs_.clear();
  last_found_ = nullptr;
  newest_ = oldest_ = nullptr;
}

// The records that leave are those taking the least recently used replaceable record out again
// and again would choose (the changed ones written first once none is left), but they are found
// in one walk of the chain and leave the sorted list through their own entries: the close after
// a transaction sheds tens of thousands of records, and each was looked up in the list again.
void TDataFile::TrimBuffers(bool keep_spares) {
  const size_t limit = static_cast<size_t>(BufferLimit());
  if (sorted_.size() > limit) {
    ShedOldest(sorted_.size() - limit, keep_spares);
    if (sorted_.size() > limit) {
      WriteRecords();
      ShedOldest(sorted_.size() - limit, keep_spares);
    }
  }
  if (!keep_spares) pool_.Trim();
  capacity_ = std::max(sorted_.size(), limit);
}

// Rebuilding the list from the records staying costs more than taking the others out of it one
// by one: freeing a whole tree walks it node by node and frees them out of their order.
void TDataFile::ShedOldest(size_t count, bool keep_spares) {
  TRecord* next = nullptr;
  for (TRecord* r = oldest_; r && count > 0; r = next) {
    next = r->Newer;
    if (r->Modified || r->PinCount > 0) continue;
    if (r->SortedAt->second != r) RaiseTableFileError(MARL_FILECORRUPT);
    sorted_.erase(r->SortedAt);
    Leaving(r);
    Unlink(r);
    // After a spill the buffer fills again at once: freeing thousands of objects here only to
    // make them anew cost the heap more than copying the records' bytes.
    pool_.Put(r, keep_spares);
    --count;
  }
}

// ---- locks ----

bool TDataFile::LockRecord(int32_t record_no) {
  return LockRange(true, RecordLockOffset(record_no), 1);
}

bool TDataFile::UnlockRecord(int32_t record_no) {
  return LockRange(false, RecordLockOffset(record_no), 1);
}

bool TDataFile::LockHeader() {
  return RetryLock([this] { return LockRange(true, kHeaderLockOffset, 1); });
}

bool TDataFile::UnlockHeader() { return LockRange(false, kHeaderLockOffset, 1); }

// ---- creation ----

void TDataFile::CreateTable(const TDataTableInfo& info) {
  header_ = TDataHeader{};
  header_.SetLanguageId(info.LanguageId);
  header_.SetSortId(info.SortId);
  header_.SetUserMajorVersion(info.UserMajorVersion);
  header_.SetUserMinorVersion(info.UserMinorVersion);
  header_.SetEncrypted(info.Encrypted);
  if (info.Encrypted) {
    PutShortString(&header_.bytes[kHdrPassword], kHdrPasswordMax, info.Password);
    PutShortString(&header_.bytes[kHdrDescription], kHdrDescriptionMax, info.Description);
    ScrambleText(&header_.bytes[kHdrPassword]);
    ScrambleText(&header_.bytes[kHdrDescription]);
  } else {
    PutShortString(&header_.bytes[kHdrPassword], kHdrPasswordMax, "");
    PutShortString(&header_.bytes[kHdrDescription], kHdrDescriptionMax, info.Description);
  }
  if (info.Fields.size() > static_cast<size_t>(kMaxFields)) RaiseTableFileError(MARL_FLDLIMIT);
  header_.SetFieldCount(static_cast<uint16_t>(info.Fields.size()));
  header_.SetBlobBlockSize(info.BlobBlockSize);
  int blob_fields = 0;
  for (const TFieldDesc& field : info.Fields) {
    if (field.Type() == field_type::kBlob && ++blob_fields > kMaxBlobFields) {
      RaiseTableFileError(MARL_BLOBLIMIT);
    }
  }
  header_.SetBlobFieldCount(static_cast<uint16_t>(blob_fields));
  StampFields();
  fields_ = info.Fields;
  field_defs_changed_ = true;
  shape_known_ = true;
  header_.SetFormatVersion(kFormatVersion);
  header_.SetFreeSlotHead(0);
  header_.SetNextRecordNo(1);
  header_.SetLastRecordId(0);
  int64_t record_size = kRecFirstField;
  for (const TFieldDesc& field : info.Fields) {
    if (field.IsStored()) record_size += field.PhysicalSize() + 1;
  }
  if (record_size > kMaxRecordSize) RaiseTableFileError(MARL_RECTOOBIG);
  header_.SetRecordSize(static_cast<uint16_t>(record_size));
  header_.SetChangeCounter(0);
  header_.SetChanged(true);
  ClearBuffers();
  TFileHandler::CreateFile();
  table_->MarkWritten();
  read_ahead_count_ = std::max<int32_t>(1, kReadAheadBytes / static_cast<int32_t>(record_size));
  capacity_ = static_cast<size_t>(BufferLimit());
  cache_.SetBudget(table_->PageBudget());
}

// ---- counters and table information ----

int32_t TDataFile::NextUniqueId() {
  // Ids never wrap: a reused id would collide in the non-unique keys that end in it.
  if (header_.LastRecordId() == INT32_MAX) RaiseTableFileError(MARL_FLDLIMIT);
  header_.SetLastRecordId(header_.LastRecordId() + 1);
  MarkHeaderChanged();
  return header_.LastRecordId();
}

void TDataFile::SetLastUniqueId(int32_t value) {
  if (header_.LastRecordId() == value) return;
  header_.SetLastRecordId(value);
  MarkHeaderChanged();
}

int32_t TDataFile::NextBlobRevision() {
  int32_t last = header_.LastBlobRevision();
  header_.SetLastBlobRevision(last == INT32_MAX ? 1 : last + 1);
  MarkHeaderChanged();
  return header_.LastBlobRevision();
}

uint32_t TDataFile::BlobBlockSize() const {
  uint32_t stored = header_.StoredBlobBlockSize();
  return stored == 0 ? kDefaultBlobBlockSize : stored;
}

// The copies have room for any length byte: a damaged one claiming more than the slot holds is
// unscrambled over zeros, and the text is cut to the slot.
std::string TDataFile::GetDescription() const {
  std::array<uint8_t, 256> slot{};
  std::copy_n(header_.bytes.begin() + kHdrDescription, kHdrDescriptionMax + 1, slot.begin());
  if (Encrypted()) ScrambleText(slot.data());
  return GetShortString(slot.data(), kHdrDescriptionMax);
}

std::string TDataFile::GetPassword() const {
  if (!Encrypted()) return {};
  std::array<uint8_t, 256> slot{};
  std::copy_n(header_.bytes.begin() + kHdrPassword, kHdrPasswordMax + 1, slot.begin());
  ScrambleText(slot.data());
  return GetShortString(slot.data(), kHdrPasswordMax);
}

void TDataFile::SetTableInfo(std::string_view password, std::string_view description,
                             int16_t user_major, int16_t user_minor, int32_t last_unique_id) {
  if (Encrypted()) {
    PutShortString(&header_.bytes[kHdrPassword], kHdrPasswordMax, password);
    PutShortString(&header_.bytes[kHdrDescription], kHdrDescriptionMax, description);
    ScrambleText(&header_.bytes[kHdrPassword]);
    ScrambleText(&header_.bytes[kHdrDescription]);
  } else {
    PutShortString(&header_.bytes[kHdrPassword], kHdrPasswordMax, "");
    PutShortString(&header_.bytes[kHdrDescription], kHdrDescriptionMax, description);
  }
  header_.SetUserMajorVersion(user_major);
  header_.SetUserMinorVersion(user_minor);
  header_.SetLastRecordId(last_unique_id);
  MarkHeaderChanged();
}

// ---- field descriptors ----

TFieldDesc TDataFile::GetFieldDesc(int index) const {
  assert(index >= 1 && index <= static_cast<int>(fields_.size()));
  return fields_[static_cast<size_t>(index - 1)];
}

int TDataFile::GetFieldDescByNumber(uint16_t number, TFieldDesc& desc) const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i].Number() == number) {
      desc = fields_[i];
      return static_cast<int>(i + 1);
    }
  }
  return 0;
}

const TFieldDesc* TDataFile::FindFieldDescByNumber(uint16_t number) const {
  for (const TFieldDesc& desc : fields_) {
    if (desc.Number() == number) return &desc;
  }
  return nullptr;
}

int TDataFile::FieldIndexByName(std::string_view name) const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (SameName(fields_[i].Name(), name)) return static_cast<int>(i + 1);
  }
  return 0;
}

int TDataFile::GetFieldDescByName(std::string_view name, TFieldDesc& desc) const {
  int position = FieldIndexByName(name);
  if (position > 0) desc = fields_[static_cast<size_t>(position - 1)];
  return position;
}

void TDataFile::SetFieldDescInfo(int index, const TFieldDesc& desc) {
  assert(index >= 1 && index <= static_cast<int>(fields_.size()));
  StampFields();
  TFieldDesc& target = fields_[static_cast<size_t>(index - 1)];
  target.SetNumber(desc.Number());
  target.SetName(desc.Name());
  target.SetDescription(desc.Description());
  target.SetSubType(desc.SubType());
  target.SetRequired(desc.Required());
  target.SetMinimum(desc.Minimum());
  target.SetMaximum(desc.Maximum());
  target.SetDefault(desc.Default());
  field_defs_changed_ = true;
}

// ---- remote tables ----

void TDataFile::LoadRemoteHeader(const TDataHeader& header, const std::vector<TFieldDesc>& fields) {
  header_ = header;
  StampFields();
  fields_ = fields;
  field_defs_changed_ = false;
}

void TDataFile::SetRemoteCounters(int32_t record_count, int32_t last_unique_id,
                                  double last_write_time) {
  header_.SetNextRecordNo(record_count + 1);
  header_.SetLastRecordId(last_unique_id);
  header_.SetLastWriteTime(last_write_time - kWriteTimeOffset);
}

// ---- scrambling ----

void TDataFile::Scramble(uint8_t* bytes, size_t length) const {
  const TScrambleSeeds seeds = GetScrambleSeeds();
  ScrambleBuffer(bytes, length, seeds.record_a, seeds.record_b);
}

// Scrambles the characters of a length-prefixed text in place; the length byte stays plain.
void TDataFile::ScrambleText(uint8_t* slot) const {
  const TScrambleSeeds seeds = GetScrambleSeeds();
  ScrambleBuffer(slot + 1, slot[0], seeds.text_a, seeds.text_b);
}

}  // namespace dorvik::marl
