#pragma once
// TDataFile: the data file <table>.DAT of one open table (layout in data_file_format.h).
//
// It keeps the header and field descriptors in memory, caches records in a buffer of TRecord
// objects with a pool of spare ones and, for a table larger than that buffer, the bytes of the
// records it read for random access or wrote in a second cache (data_file_cache.h), reuses the
// slots of deleted records through the free-slot chain, takes the byte-range locks that stand
// for record locks and the table's write lock, creates new tables, checks, verifies and repairs
// the header, and sorts result tables.
//
// One TDataFile is used by one thread at a time (under its session's lock). Every positioned read
// and write runs inside the shared file object's critical section, because the handles of a disk
// file share one file position.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/include/marl/memory_budget.h"
#include "engine/storage/files/data_file_cache.h"
#include "engine/storage/files/headered_file.h"
#include "engine/storage/formats/data_file_format.h"

namespace dorvik::marl {

class TDataFile;

// The cursor side of a record read.
class TRecordReadContext {
 public:
  virtual ~TRecordReadContext() = default;
  // Takes the cursor's read lock before a record is read from the file; true when the table had
  // changed and the buffers were refreshed, so the cursor must start its operation again.
  virtual bool ReadLock() = 0;
  // The number of records to read from the file in index order, given the file's read-ahead count.
  virtual int32_t IndexReadAheadRun(int32_t read_ahead_count) = 0;
  // A read-ahead run of `run` records from `record_no` on in `direction` (1 forward) cut after
  // the last record the cursor can show; at least 1.
  virtual int32_t VisibleReadAheadRun(int32_t record_no, int32_t run, int direction) {
    (void)record_no;
    (void)direction;
    return run;
  }
  // Up to `max` of the records the cursor shows next after record `record_no` when its order is
  // the file's, into `numbers` in that order; how many (0 for any other order).
  virtual int NextVisibleRecords(int32_t record_no, int32_t* numbers, int max) {
    (void)record_no;
    (void)numbers;
    (void)max;
    return 0;
  }
};

// One record of the buffer.
class TRecord {
 public:
  explicit TRecord(TDataFile* file);
  TRecord(const TRecord&) = delete;
  TRecord& operator=(const TRecord&) = delete;

  TDataFile* File = nullptr;
  bool Modified = false;
  // Appended at the header's next number and not written since: the file holds nothing in its
  // slot, so a write there compares with nothing (it goes whole into a journal record).
  bool Fresh = false;
  // A pinned record is in use by a caller and is neither replaced nor refreshed.
  int16_t PinCount = 0;
  int32_t RecordNo = 0;
  uint16_t RecordSize = 0;
  // The most-recently-used chain.
  TRecord* Older = nullptr;
  TRecord* Newer = nullptr;
  // Its entry in the file's sorted list while it is buffered (in the chain).
  std::map<int32_t, TRecord*>::iterator SortedAt;
  // Sort key of the record and the run it came from (sorting).
  uint16_t KeyLength = 0;
  int32_t RunIndex = 0;

  uint8_t* Data() { return data_.data(); }
  const uint8_t* Data() const { return data_.data(); }
  uint8_t* Key() { return key_.data(); }
  const uint8_t* Key() const { return key_.data(); }

  // Zeroes the bytes, stores the record number; with `assign_id` gives a new record id.
  void Clear(bool assign_id);
  // Takes record bytes (unscrambling them in place for an encrypted table); a live record gets
  // its own number in bytes 1-4. Not modified afterwards.
  void LoadFrom(uint8_t* bytes);
  // Copies the record out, scrambled for an encrypted table. Clears Modified.
  void StoreTo(uint8_t* bytes);
  uint8_t Status() const { return data_[data_format::kRecStatus]; }
  void SetStatus(uint8_t status);
  int32_t NextFree() const {
    return data_format::GetI32(&data_[data_format::kRecNumberOrNextFree]);
  }
  void SetNextFree(int32_t next);
  int32_t RecordId() const { return data_format::GetI32(&data_[data_format::kRecId]); }
  void SetRecordId(int32_t id);
  // Takes the number and, for a live record, stores it in bytes 1-4 (not marked modified).
  void SetRecordNo(int32_t record_no);
  void SetRecordSize(uint16_t size);
  void SetKeyLength(uint16_t length);
  // Copies file, Modified, RecordNo and the common part of the bytes.
  void Assign(const TRecord& other);
  bool Equals(const uint8_t* bytes) const;
  // Copies the field part (from byte 9 on); modified.
  void SetData(const uint8_t* bytes);
  void Pin() { ++PinCount; }
  void Unpin() {
    if (PinCount > 0) --PinCount;
  }
  void ClearPins() { PinCount = 0; }

 private:
  std::vector<uint8_t> data_;
  std::vector<uint8_t> key_;
};

// Up to 64 spare record objects of one data file, more while a transaction refills its buffer.
class TRecordStack {
 public:
  explicit TRecordStack(TDataFile* file) : file_(file) {}
  // The last spare record (cleared without a new id, unpinned), or a new one.
  TRecord* Get();
  // Keeps the record when fewer than 64 are held (or `keep_all`), else frees it.
  void Put(TRecord* record, bool keep_all = false);
  // Frees the spares past 64.
  void Trim();
  void Clear() { spare_.clear(); }
  size_t Count() const { return spare_.size(); }

  static constexpr size_t kCapacity = 64;

 private:
  TDataFile* file_;
  std::vector<std::unique_ptr<TRecord>> spare_;
};

// What a new table's data file is made of.
struct TDataTableInfo {
  uint16_t LanguageId = 0;
  uint16_t SortId = 0;
  int16_t UserMajorVersion = 0;
  int16_t UserMinorVersion = 0;
  bool Encrypted = false;
  std::string Password;     // at most 15 bytes are kept
  std::string Description;  // at most 50 bytes are kept
  uint32_t BlobBlockSize = 0;
  // Complete descriptors: numbers, physical sizes and record offsets filled in.
  std::vector<TFieldDesc> Fields;
};

// Checks a default, minimum or maximum text against a field type: true when it is empty or a
// valid SQL literal of the type.
using TValueTextCheck = std::function<bool(std::string_view text, uint8_t field_type)>;
// Receives one line of a verification or repair log.
using TLogSink = std::function<void(const std::string& line)>;

// What a sort of the records asks for.
struct TSortRequest {
  // The sort fields in order (SortDescending() set on descending ones); 1 to 1024 of them.
  std::vector<TFieldDesc> Fields;
  // Row limit; negative for none.
  int32_t Limit = -1;
  bool Distinct = false;
  bool CaseInsensitive = false;
  // Grouping: Step(first, a, b) folds rows; Finish(row) completes a group row when FinishOn;
  // Filter(row) keeps a completed group row when FilterOn. Rows are record bytes.
  bool Group = false;
  std::function<void(bool first, uint8_t* a, uint8_t* b)> Step;
  std::function<void(uint8_t* row)> Finish;
  bool FinishOn = false;
  std::function<bool(uint8_t* row)> Filter;
  bool FilterOn = false;
};

// An allocator whose elements start uninitialised: a run block grows without being zeroed
// first, as every byte of it that is looked at is filled by the read before.
template <typename T>
class TNoInitAllocator : public std::allocator<T> {
 public:
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = TNoInitAllocator<U>;
  };
  TNoInitAllocator() noexcept = default;
  template <typename U>
  TNoInitAllocator(const TNoInitAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
  friend bool operator==(const TNoInitAllocator&, const TNoInitAllocator&) noexcept { return true; }
};

// The bytes of a read-ahead run.
using TRunBlock = std::vector<uint8_t, TNoInitAllocator<uint8_t>>;

class TDataFile : public THeaderedFile {
 public:
  // Binds the data file to its table (not owned; must outlive the data file).
  explicit TDataFile(TDataTableLink* table);
  ~TDataFile() override;

  // Opens the file, reads the header and field descriptors and sizes the record buffer. Raises
  // the file layer's errors and MARL_HEADERCORRUPT for more than 1024 fields; a failed open
  // leaves the file closed. The header check is separate (CheckHeader).
  void Open() override;
  // Frees the descriptors, drops every buffered record (modified ones too: the table writes them
  // first) and closes the file.
  void Close() override;

  // Header: THeaderedFile's protocol over the 127 bytes; a write also stamps the engine version
  // and the write time. A truncate empties the table: the file ends after the descriptors and
  // the counters start again.
  void ReadFieldDefs();
  // Called before every change of the descriptors.
  void StampFields();
  // Writes the field descriptors when they changed.
  bool WriteFieldDefs();
  const TDataHeader& Header() const { return header_; }
  bool FieldDefsChanged() const { return field_defs_changed_; }

  // Records. GetRecord gives the record of that number pinned (release it with ReleaseRecord);
  // number NextRecordNo() appends a new record. Returns false with no record when the cursor's
  // read lock found the table changed (start again). Raises MARL_FILECORRUPT for record 0 or a
  // record missing after its read, MARL_TABLEFULL when an append would pass the file's limits,
  // MARL_READERR for a short read. `direction` 1 reads ahead forward, else backward.
  bool GetRecord(TRecordReadContext* cursor, int32_t record_no, int direction, bool use_index,
                 bool read_ahead, TRecord*& record);
  // The bytes of record `record_no` to read (RecordSize() of them, as GetRecord's record holds
  // them), valid until the next call that reads, takes, changes or drops records. A record of
  // the last read-ahead run that the buffer had no room for comes from the run's bytes without
  // a record object, so a scan past the buffer neither copies each record into an object nor
  // pushes the buffered records out. Returns false and raises as GetRecord does.
  bool ReadRecordBytes(TRecordReadContext* cursor, int32_t record_no, int direction, bool use_index,
                       bool read_ahead, const uint8_t*& bytes);
  // ReadRecordBytes' answer where the last read-ahead run holds the record's bytes without a
  // record object (most records of a scan past the buffer), found without a call; nullptr
  // otherwise, when ReadRecordBytes answers.
  const uint8_t* RunRecordBytes(int32_t record_no) const {
    const int64_t index = int64_t{record_no} - run_first_;
    if (record_no <= 0 || record_no >= header_.NextRecordNo() || index < 0 ||
        index >= static_cast<int64_t>(run_records_.size())) {
      return nullptr;
    }
    const RunEntry& entry = run_records_[static_cast<size_t>(index)];
    if (entry.stale || entry.record != nullptr) return nullptr;
    return run_bytes_->data() + index * header_.RecordSize();
  }
  // The bytes RunRecordBytes serves from. A reader holding this block keeps the records it was
  // given from it readable and unchanged however the file reads on: a later run is read into
  // another block while one is held.
  std::shared_ptr<const void> RunBytesBlock() const { return run_bytes_; }
  const void* RunBytesBlockId() const { return run_bytes_.get(); }
  void ReleaseRecord(TRecord* record);
  // Keeps a copy of an unmodified buffered record in the second cache: one the caller knows will
  // be asked for again after the buffer may have let it go.
  void KeepInCache(const TRecord* record);
  // The record where a new record goes (NextFreeRecordNo), pinned; takes its slot off the chain.
  bool GetNewRecord(TRecordReadContext* cursor, TRecord*& record);
  // Marks the record deleted and puts its slot at the head of the free-slot chain.
  void FreeRecord(TRecord* record);
  int32_t NextFreeRecordNo() const;
  // Writes the modified, unpinned records in file order, those lying close together in one
  // write each (the slots between them written back as the file holds them); true when any.
  bool WriteRecords();
  void ClearBuffers();
  // Counts the ClearBuffers calls: a record pinned before the count changed is no longer the
  // file's, and its object may be gone.
  uint64_t BuffersCleared() const { return buffers_cleared_; }
  // With `keep_spares` (a transaction's spill: its buffer fills again at once) the record objects
  // that leave are kept for the records that come next, until DropSpareRecords.
  void TrimBuffers(bool keep_spares = false);
  void DropSpareRecords() { pool_.Trim(); }
  size_t SpareRecords() const { return pool_.Count(); }
  size_t BufferedCount() const { return sorted_.size(); }
  size_t BufferCapacity() const { return capacity_; }
  int32_t ReadAheadCount() const { return read_ahead_count_; }

  // Locks (one try each; LockHeader retries through the engine's lock-retry policy).
  bool LockRecord(int32_t record_no);
  bool UnlockRecord(int32_t record_no);
  bool LockHeader();
  bool UnlockHeader();

  // Creates the file for a new table; the header and descriptors reach the file through the next
  // WriteHeader and WriteFieldDefs. Raises MARL_BLOBLIMIT for more than 128 BLOB fields,
  // MARL_RECTOOBIG for a record above 65535 bytes, MARL_FLDLIMIT for more than 1024 fields.
  void CreateTable(const TDataTableInfo& info);

  // Header checks (data_file_check.cpp). CheckHeader raises MARL_OLDVERSION, MARL_CANNOTLOADLDDRV
  // or MARL_HEADERCORRUPT on the first problem. VerifyRepairHeader logs one line per problem and,
  // unless verify-only, mends the header copy; true when nothing was wrong. `layout_sound`, when
  // given, tells whether the fields lie where the descriptors say (types, lengths, offsets,
  // numbers, record length and alignment): keys built from the descriptors as they are can then be
  // trusted.
  void CheckHeader(const TValueTextCheck& is_valid_value);
  bool VerifyRepairHeader(const TLogSink& log, bool verify_only,
                          const TValueTextCheck& is_valid_value, bool* layout_sound = nullptr);

  // Counters. NextUniqueId raises MARL_FLDLIMIT once the largest 32-bit id has been given out.
  int32_t NextUniqueId();
  void SetLastUniqueId(int32_t value);
  int32_t NextBlobRevision();

  // Header values.
  uint16_t FieldCount() const { return header_.FieldCount(); }
  uint16_t BlobFieldCount() const { return header_.BlobFieldCount(); }
  int32_t LastUniqueId() const { return header_.LastRecordId(); }
  uint16_t RecordSize() const { return header_.RecordSize(); }
  // The records the buffer holds, changed or not.
  size_t BufferedRecords() const { return sorted_.size(); }
  uint32_t BlobBlockSize() const;
  uint16_t LanguageId() const { return header_.LanguageId(); }
  uint16_t SortId() const { return header_.SortId(); }
  int16_t UserMajorVersion() const { return header_.UserMajorVersion(); }
  int16_t UserMinorVersion() const { return header_.UserMinorVersion(); }
  uint8_t FormatVersion() const { return header_.FormatVersion(); }
  int32_t NextRecordNo() const { return header_.NextRecordNo(); }
  int32_t PhysicalRecordCount() const { return header_.NextRecordNo() - 1; }
  int32_t FreeSlotHead() const { return header_.FreeSlotHead(); }
  bool Encrypted() const { return header_.Encrypted(); }
  int32_t ChangeCounter() const { return header_.ChangeCounter(); }
  std::string GetDescription() const;
  std::string GetPassword() const;
  void SetTableInfo(std::string_view password, std::string_view description, int16_t user_major,
                    int16_t user_minor, int32_t last_unique_id);

  // Field descriptors (1-based). The lookups copy the match into `desc` and return its position,
  // or 0 with nothing copied; names compare without regard to case.
  TFieldDesc GetFieldDesc(int index) const;
  const std::vector<TFieldDesc>& FieldDescs() const { return fields_; }
  // Changes whenever the descriptors may have changed, to a value no descriptors of any file of
  // the process had before: copies made at one stamp are current while it stays.
  uint64_t FieldsStamp() const { return fields_stamp_; }
  int GetFieldDescByNumber(uint16_t number, TFieldDesc& desc) const;
  // The descriptor of field `number` where the file keeps it (valid until the descriptors are
  // read or changed again), or null.
  const TFieldDesc* FindFieldDescByNumber(uint16_t number) const;
  int GetFieldDescByName(std::string_view name, TFieldDesc& desc) const;
  int FieldIndexByName(std::string_view name) const;
  // Copies number, name, description, sub-type, required flag and the value texts into
  // descriptor `index`; type, length, decimals and offsets stay.
  void SetFieldDescInfo(int index, const TFieldDesc& desc);

  // A remote table's header and descriptors come from the server's open reply, and its counters
  // from later replies; such a table has no record buffer.
  void LoadRemoteHeader(const TDataHeader& header, const std::vector<TFieldDesc>& fields);
  void SetRemoteCounters(int32_t record_count, int32_t last_unique_id, double last_write_time);

  // Rewrites the records from 1 on in the requested order (record_sort.cpp): in memory when every
  // record is buffered, else through sorted runs in temporary files of the session's private
  // directory, which are removed on every way out.
  void SortRecords(const TSortRequest& request);
  // Sort keys: built into the record's key bytes; compared field by field, with the record id
  // deciding between equal fields when `with_id` is set.
  void BuildSortKey(TRecord& record) const;
  int CompareSortKeys(const uint8_t* a, const uint8_t* b, bool with_id) const;

  TDataTableLink* Table() const { return table_; }
  // Scrambles (or unscrambles: the same operation) one record's bytes as the table stores them.
  void ScrambleRecordBytes(uint8_t* bytes) const;

 protected:
  // The changed mark lives in the header image itself (and so reaches the file).
  void TakeDiskHeader(const uint8_t* disk, bool reread) override;
  void PrepareHeaderWrite() override;
  int64_t ContentStart() const override;
  void BeforeTruncate() override;
  void AfterTruncate() override;

 private:
  friend class TRecord;
  friend class TRecordStack;
  int64_t RecordOffset(int32_t record_no) const;
  void SetHeaderChangedFlag();
  int32_t BufferLimit() const;
  TRecord* FindBuffered(int32_t record_no) const;
  // The entry of record `record_no` in the last read run, or null outside the run.
  struct RunEntry;
  RunEntry* RunEntryOf(int32_t record_no);
  // A buffered record by its number, moved to the newest end of the chain; else null.
  TRecord* FindAndTouch(int32_t record_no);
  // A record object for a record of the last read run that has none, loaded from the run's
  // bytes; null when the run does not hold the record's bytes.
  TRecord* TakeFromRun(int32_t record_no);
  // Reads the run of records around `record_no` that a miss asks for (after the cursor's read
  // lock); false when the lock found the table changed.
  bool ReadMissed(TRecordReadContext* cursor, int32_t record_no, int direction, bool use_index,
                  bool read_ahead);
  // After a miss of `wanted` whose run ended at `last`: the next few records the cursor shows
  // that are not buffered are read into the buffer under the same read lock.
  void ReadAheadVisible(TRecordReadContext* cursor, int32_t wanted, int32_t last);
  // A record object for record `record_no`, at the newest end of the chain and in the sorted
  // list. Its bytes are zeroed unless `cleared` is false (the caller loads them at once).
  TRecord* TakeRecordObject(int32_t record_no, bool cleared = true);
  // The least recently used record neither changed nor pinned, or null; `passed` counts the
  // records passed over to find it.
  TRecord* OldestReplaceable(size_t* passed = nullptr) const;
  // The `count` least recently used records neither changed nor pinned (fewer when the buffer
  // holds fewer) leave the buffer.
  void ShedOldest(size_t count, bool keep_spares);
  void LinkNewest(TRecord* record);
  void Unlink(TRecord* record);
  void RemoveSorted(TRecord* record);
  // Reads `count` records from `first` (backward: ending with `first`) as the last read run.
  // Its records get buffered objects only when the buffer has room for the whole run without
  // replacing any, or the run is one record; `wanted` is then taken last. With `for_cache` (a
  // read that is no scan) the records also go to the second cache.
  // Reads `count` records from `start_no` into a free run block, made the last read run;
  // returns how many the file held.
  int32_t ReadRun(int32_t start_no, int32_t count);
  void ReadRecords(int32_t first, int32_t count, int direction, int32_t wanted,
                   bool for_cache = false);
  // Whether a read of record `record_no` that misses the buffer is a random access, which the
  // second cache serves, rather than a scan's, which reads the next run.
  bool RandomAccess(TRecordReadContext* cursor, int32_t record_no, int direction, bool use_index,
                    bool read_ahead) const;
  // A run in file order of `run` records, cut to `cut` because the cursor shows few of them,
  // that reads for random access.
  static bool ScatteredRun(int32_t run, int32_t cut);
  // A record object for record `record_no` loaded from the second cache; null when not cached.
  TRecord* TakeFromCache(int32_t record_no);
  // New records enter the second cache only while the file holds more records than the buffer
  // can: a smaller table stays buffered whole.
  bool CacheTakesNewRecords() const { return PhysicalRecordCount() > BufferLimit(); }
  // A buffered record leaves the buffer: its run entry, if any, no longer serves the run's
  // bytes, and the last record found is forgotten when it is this one.
  void Leaving(TRecord* record);
  void WriteRun(const std::vector<TRecord*>& work, size_t i, size_t j);
  void WriteSlots(const std::vector<TRecord*>& work, size_t i, size_t j, const uint8_t* bytes,
                  int64_t count);
  bool InReadWindow(int32_t record_no) const;
  void Scramble(uint8_t* bytes, size_t length) const;
  void ScrambleText(uint8_t* slot) const;
  void SortInMemory(const TSortRequest& request);
  void SortByMerge(const TSortRequest& request);
  void CutSortOutput(const TSortRequest& request, int32_t count);

  std::vector<uint8_t> read_buffer_;
  std::vector<uint8_t> write_buffer_;
  // A written span's changed ranges, and a record's bytes as the span held them.
  std::vector<std::pair<size_t, size_t>> changed_ranges_;
  std::vector<uint8_t> old_record_;
  // The one changed range of a write that goes whole (WriteSlots).
  std::vector<std::pair<size_t, size_t>> whole_write_;
  int64_t read_window_offset_ = 0;
  int64_t read_window_bytes_ = 0;
  int32_t read_ahead_count_ = 0;
  TDataHeader header_;
  bool field_defs_changed_ = false;
  std::vector<TFieldDesc> fields_;
  // The image's shape (descriptors, record size, BLOB fields and blocks, scrambling) is what
  // everything of the open file was sized by: a header read again must keep it.
  bool shape_known_ = false;
  uint64_t fields_stamp_ = 0;
  // The record buffer: sorted by record number, with the most-recently-used chain through it.
  // A map, so that replacing a record anywhere in a full buffer (reads in index order, a cursor
  // kept open across statements) costs a logarithm, not a move of the buffer's entries.
  std::map<int32_t, TRecord*> sorted_;
  // The last read run: its records' bytes as loaded (unscrambled, numbered) in run_bytes_, and
  // by number from run_first_ an entry per record, so that a scan finds the next record without
  // searching. An entry names the record's object while it is buffered; one without an object
  // is served from the run's bytes, unless an object of it has left the buffer since (it may
  // have been changed and written meanwhile: its bytes are then read again).
  struct RunEntry {
    TRecord* record = nullptr;
    bool stale = false;
  };
  int32_t run_first_ = 0;
  std::vector<RunEntry> run_records_;
  std::shared_ptr<TRunBlock> run_bytes_ = NewRunBlock();
  // Blocks of earlier runs, reused for a new run once no reader holds them.
  std::vector<std::shared_ptr<TRunBlock>> spare_runs_;
  // Before a new run replaces the run's bytes: a block no reader holds.
  void TakeFreeRunBlock();
  // An empty run block; blocks that nothing holds any more go back to a pool shared by every
  // file of the process, whose room the next new block reuses.
  static std::shared_ptr<TRunBlock> NewRunBlock();
  // The buffered record found last by number: a scan over buffered records asks for its
  // neighbour in the sorted list next.
  TRecord* last_found_ = nullptr;
  uint64_t buffers_cleared_ = 0;
  size_t capacity_ = 0;
  TRecord* newest_ = nullptr;
  TRecord* oldest_ = nullptr;
  TRecordStack pool_;
  // 8 MB: a table of some ten thousand records of a typical size (600 bytes) fits whole, in
  // twice the memory one index's page cache may take. Filled by reads that are no scans (a scan
  // reads the next records anyway, by long runs) and by the records this file writes; emptied
  // with the buffer.
  static constexpr size_t kRecordCacheBytes = size_t{kTableRecordCacheBytes};
  TRecordBytesCache cache_{kRecordCacheBytes};
  // Whole runs a scan read forward in file order (or a write wrote whole), by their first
  // record: the next scan of a table past the buffer takes its runs from here instead of
  // copying them out of the system's cache again, the bulk of a scan's time. A record written
  // here is written into the runs holding it too, in a copy of a block a reader holds (the
  // reader's records stay as it was given them). The runs go with the second cache whenever it
  // is emptied (another process's change, a close). At most kCachedRunFileBytes a file and
  // kCachedRunProcessBytes in all, taken by the first runs kept: a scan of a larger table does not
  // push out the runs of its start again and again.
  struct CachedRun {
    int32_t count = 0;
    size_t charged = 0;  // the block's bytes as counted against the limits
    std::shared_ptr<TRunBlock> bytes;
  };
  static constexpr size_t kCachedRunFileBytes = size_t{kTableRunCacheBytes};
  static constexpr size_t kCachedRunProcessBytes = size_t{kProcessRunCacheBytes};
  std::map<int32_t, CachedRun> cached_runs_;
  size_t cached_run_bytes_ = 0;
  // The kept run holding record `record_no`, or end() when none holds it.
  std::map<int32_t, CachedRun>::const_iterator KeptRunHolding(int32_t record_no) const;
  // Makes the kept run holding record `record_no` the last read run; false when none holds it.
  bool TakeCachedRun(int32_t record_no, int32_t& first, int32_t& count);
  // Keeps `block`, the bytes of `count` records from `first`, while there is room.
  bool KeepRun(int32_t first, int32_t count, const std::shared_ptr<TRunBlock>& block);
  // Takes the kept runs holding any of the records `work` (in record order) is about to write
  // out of the cache, and keeps them again with the records as written.
  void TakeTouchedRuns(const std::vector<TRecord*>& work,
                       std::vector<std::pair<int32_t, CachedRun>>& touched);
  void KeepTouchedRuns(const std::vector<TRecord*>& work,
                       std::vector<std::pair<int32_t, CachedRun>>& touched);
  // Keeps the whole runs (at the places a scan from the first record reads them) of the
  // records just written: what a commit wrote is scanned next without reading it back.
  void KeepWrittenRuns(const std::vector<TRecord*>& work);
  // Drops the kept runs holding any record from `first` to `last`.
  void DropCachedRuns(int32_t first, int32_t last);
  void DropCachedRuns();
  // Sort state (while a sort runs).
  std::vector<TFieldDesc> sort_fields_;
  bool sort_case_insensitive_ = false;
  uint16_t sort_key_length_ = 0;
};

}  // namespace dorvik::marl
