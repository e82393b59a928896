#pragma once
// TDataTable: one open table of one database directory. It owns the table's data, index and BLOB
// files, opens them once for every cursor of the directory on that table, and takes the locks that
// protect the table between processes:
//   - record locks: one byte per record in the data file (retried by the session's settings);
//   - read locks: a read slot of the index file, for one operation or a statement;
//   - the write lock: the data header byte, then every read slot of the index and BLOB files;
//   - the transaction lock: the data header byte, held for a whole transaction.
// Exclusive tables and tables with the read-only file attribute take no locks at all.
//
// While a table is in a transaction nothing reaches its files: flushes only mark the headers
// changed; a commit writes everything under the write lock, a rollback drops it and re-reads the
// headers, so the files stay exactly as they were.
//
// Errors are raised as EMarlEngineError with the table name and its database's name or directory.
// Used by one thread at a time, under its session's lock.
//
// A remote database's tables are TRemoteTables (engine/remote/remote_table.h), made by their
// directory (TDataDirectory::NewTable): their files are the server's, so they override the file,
// lock and buffer steps below and keep only the record lock bookkeeping of their cursors.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/files/blob_file.h"
#include "engine/storage/files/data_file.h"
#include "engine/storage/files/index_file.h"
#include "engine/storage/files/redo_journal.h"
#include "engine/storage/formats/index_format.h"
#include "engine/storage/formats/records_bitmap.h"
#include "engine/storage/tables/engine_session.h"

namespace dorvik::marl {

class TDataDirectory;

// Everything a new table's files are made of. Field and index descriptors are complete: checked
// and filled in by the cursor's structure checks.
struct TTableStructure {
  uint16_t LanguageId = 0;
  uint16_t SortId = 0;
  std::string Description;
  std::string Password;
  bool Encrypted = false;
  uint32_t BlobBlockSize = 512;
  int16_t UserMajorVersion = 0;
  int16_t UserMinorVersion = 0;
  int32_t LastAutoIncValue = 0;
  std::vector<TFieldDesc> Fields;
  // Index 0 the primary index (no key fields: a table without primary key), then the secondaries.
  std::vector<TIndexDescriptor> Indexes{TIndexDescriptor{}};
  // The text index (slot 32); no key fields for a table without one.
  TIndexDescriptor TextIndex;
};

class TDataTable : public TDataTableLink {
 public:
  // All counts 0, flags cleared; the file objects are made but not opened.
  explicit TDataTable(TDataDirectory* directory);
  // Close with the release flag; nothing is raised.
  ~TDataTable() override;
  TDataTable(const TDataTable&) = delete;
  TDataTable& operator=(const TDataTable&) = delete;

  // ---- TDataTableLink ----
  std::string TableName() const override { return name_; }
  std::string DatabaseName() const override;
  const TBufferLimits& BufferLimits() const override;
  TPageBudget* PageBudget() const override;
  bool ForceBufferFlush() const override;
  bool StrictChangeDetection() const override;
  std::string PrivateDirectory() const override;
  // The session the table was opened through (its directory's).
  TDataSession& Session() const;
  bool IsLockedByThisProcess() const override { return transaction_lock_; }
  bool HasWrittenData() const override { return written_; }
  void MarkWritten() override { written_ = true; }
  bool NoPrimaryKey() const override;
  void SetIndexRecordCount(int32_t count) override;

  // ---- Properties (set before opening) ----
  // Stores the bare name: no directory, no ".DAT".
  void SetName(std::string_view name);
  const std::string& Name() const { return name_; }
  void SetExclusive(bool value) { exclusive_ = value; }
  void SetInMemory(bool value) { in_memory_ = value; }
  void SetTemporary(bool value) { temporary_ = value; }
  // An opening for verification or repair: an index file shorter than its header is taken as
  // missing (recreated empty), and a missing BLOB file leaves the table open without one
  // (BlobMissing) for the run to report and, repairing, recreate.
  void SetOpenForVerify(bool value) { open_for_verify_ = value; }
  bool Exclusive() const { return exclusive_; }
  bool InMemory() const { return in_memory_; }
  bool Temporary() const { return temporary_; }
  TDataDirectory* Directory() const { return directory_; }

  void AddOpen() { ++open_count_; }
  void RemoveOpen() {
    if (open_count_ > 0) --open_count_;
  }
  int16_t OpenCount() const { return open_count_; }
  void IncCursorCount() { ++cursor_count_; }
  void DecCursorCount() {
    if (cursor_count_ > 0) --cursor_count_;
  }
  int16_t CursorCount() const { return cursor_count_; }
  bool IsInTransaction() const { return in_transaction_; }
  bool FilesOpen() const { return files_open_; }
  bool ReadOnly() const { return read_only_; }
  bool ReadOnlyAttribute() const { return read_only_attribute_; }
  // The index file was missing at open and was created empty: its record index needs rebuilding.
  bool IndexRecreated() const { return index_recreated_; }
  // True once after the index file was recreated: the cursor that asks first rebuilds the record
  // index, later cursors of the same opening find it done.
  bool TakeRecordIndexRebuild() {
    const bool pending = record_index_pending_;
    record_index_pending_ = false;
    return pending;
  }
  bool HasBlobFields() const { return data_.Opened() && data_.BlobFieldCount() > 0; }
  // The table has BLOB fields but its BLOB file was missing at an opening for verification.
  bool BlobMissing() const { return blob_missing_; }
  // Creates the missing BLOB file empty (header only) and opens it. Requires an open table.
  void RecreateBlobFile();

  // The file of `extension` (".DAT", ".IDX", ".BLB", ".DBK", ...): directory path + name + it.
  std::string FileNameOf(std::string_view extension) const;

  // ---- Lifecycle ----
  // Adds one open; the first opens the three files. A missing index file is created empty (the
  // index-recreated flag); a missing data file raises MARL_OSENOENT; any failure closes again.
  void Open();
  // Removes one open; the last one outside a transaction writes an exclusive table's buffers (or,
  // with `release` on a temporary table, drops them), releases every lock and closes the files.
  // Buffers a closed table kept (CloseKeepingBuffers) are dropped.
  void Close(bool release);
  // Close, except that the last close of a table that qualifies keeps in memory what its files
  // held (headers, field descriptors, buffered records, cached index pages and BLOB blocks),
  // together with each file's identity (device, inode, size, modification time). The files are
  // closed as by Close: other processes and directories see no difference. The next Open reuses
  // the kept buffers only when the files are the same and their headers' change counters say
  // that nobody changed them meanwhile; otherwise everything is read afresh. A table qualifies
  // when it is a local disk table, not temporary, with no temporary index, no record index to
  // rebuild, nothing unwritten and no failed write since its buffers were last known clean.
  void CloseKeepingBuffers(bool release);
  // The files are closed and the buffers of the last opening are kept for the next.
  bool BuffersKept() const { return kept_.has_value(); }
  // Creates the three files (BLOB file only with BLOB fields) and leaves the table open with one
  // open, held exclusively. On a failure the table is closed, the files it made are deleted and
  // the failure is raised.
  void CreateFiles(const TTableStructure& structure);
  // Deletes the data file, and the index and BLOB files when they exist. Requires: closed.
  virtual void DeleteFiles();
  // Renames each existing file: to `new_name` as given when it has a directory part (or the table
  // is in memory), else into the directory; `backup` gives the backup extensions (an existing
  // backup is replaced). Requires: closed.
  virtual void RenameFiles(std::string_view new_name, bool backup);
  // Empties the three files (descriptors and index definitions stay); `also` (when given) runs
  // after the cuts, and what it writes goes with them. With a journal, the cuts, the emptied
  // headers and those writes are one synced record, and the files are synced before it returns:
  // a kill or a power loss anywhere leaves the table as it was or empty, its files agreeing.
  // Requires: open.
  virtual void TruncateFiles(const std::function<void()>& also = nullptr);
  // Writes into the table files what the redo journal (<name>.JNL) holds, makes the files
  // durable when a record was synced, and empties the journal. Before anything writes the files
  // past the journal (emptying, restoring an index, repairing), so that no record of the journal
  // can later be applied over what that wrote. Requires: open.
  void CheckpointJournal();
  // Writes every buffer, then copies the index file to <name>.IBK.
  void BackupIndexFile();
  // Copies <name>.IBK back over the index file unless `skip_copy`; deletes it with `delete_backup`.
  void RestoreIndexFile(bool skip_copy, bool delete_backup);
  // The header checks made when a table opens (data, index unless just recreated, BLOB). A table
  // reopened on its kept buffers was checked when they were read and is not checked again.
  virtual void CheckFiles();
  // Only the format versions of the three files (MARL_OLDVERSION).
  virtual void CheckVersions();
  // The table was just reopened on kept buffers whose headers the reopen found unchanged in the
  // files, and were checked when read: CheckFiles has nothing to check, and the headers need no
  // other look before the first operation's own.
  bool ReopenedUnchanged() const { return reopened_kept_ && checked_; }

  // ---- Locks; each `changed` result says another process changed the table meanwhile ----
  // A read, write or transaction lock step that raises holds nothing it took.
  // MARL_RECLOCKFAILED after the session's retries (or for record 0).
  bool LockRecord(int32_t record_no);
  // Inside a transaction only deferred; MARL_UNLOCKFAILED for a record this table does not hold.
  void UnlockRecord(int32_t record_no);
  void UnlockRecords(bool deferred_only);
  bool BeginReadLock();
  void EndReadLock();
  bool ReadLock();
  void ReadUnlock();
  bool WriteLock();
  void WriteUnlock();
  // Marks the span of one record write (insert, post, delete). A write lock taken in it inside this
  // process's transaction lock leaves out the index and BLOB write ranges: the write changes
  // buffers only, and those ranges keep readers of other processes off files being written, which
  // the commit does under its own write lock. Saves two system calls per row of a transaction.
  // A transaction whose changes passed their bound in memory spills them first
  // (SpillTransaction).
  void BeginRecordWrite() {
    if (in_transaction_ && ++writes_since_spill_check_ >= kSpillCheckWrites) SpillWhenDue();
    record_write_ = true;
  }
  void EndRecordWrite() { record_write_ = false; }
  // A transaction's changes wait in memory (the records and index pages changed) until their
  // commit; past a bound they go out to the journal batch (TJournalBatch, itself in a file
  // without a name past its own bound) as a commit would write them, and the table's reads
  // take them from there (TFileHandler::ReadThrough) while the caches let them go. Nothing of
  // them reaches the journal or the table files before the commit, which writes them first in
  // its record: a rollback drops them, and a crash leaves nothing of them to replay.
  // The bound on the changed records' bytes, and how far the index pages may overdraw the
  // session's page budget (past what they did after the last spill), before a spill.
  static void SetTransactionMemoryForTesting(int64_t bytes);
  // Spills when the bound is passed (true when it did).
  bool SpillWhenDue();
  // Whether the transaction's changes went out to the batch since it started.
  bool TransactionSpilled() const { return transaction_spilled_; }
  // The transaction lock.
  void LockTable();
  void UnlockTable();
  bool RecordHeld(int32_t record_no) const;
  // A statement's own transaction that has locked this many records of the table since its last
  // commit holds every record lock as one span from then to its next commit (when no other lock
  // lies there): each further lock of a scattered record would have the system walk all those
  // held, which made record locking a third of an UPDATE of a tenth of 100,000 rows.
  static constexpr uint32_t kRecordLocksBeforeSpan = 64;
  // Whether the record locks are held as one span now.
  bool RecordLocksSpanned() const { return locks_spanned_; }
  bool RecordCursorLocked(int32_t record_no) const;
  void SetCursorLock(int32_t record_no, bool locked);
  bool ReadLockHeld() const { return read_lock_; }
  bool StatementReadLockHeld() const { return statement_read_lock_; }
  bool WriteLockHeld() const { return write_lock_; }
  bool TransactionLockHeld() const { return transaction_lock_; }

  // ---- Buffers ----
  // What a flush of the buffers does beyond writing every changed buffer. Outside a transaction
  // the buffers are written; inside one the headers asked for are only marked changed.
  struct TFlushOptions {
    // Trim the record, page and block caches after writing them.
    bool Release = false;
    // Write the header of the data, BLOB or index file even when it did not change.
    bool ForceData = false;
    // Flush the files to the disk (also when the session forces every flush).
    bool ForceFlush = false;
    bool ForceBlob = false;
    bool ForceIndex = false;
  };
  virtual void FlushBuffers(const TFlushOptions& options);
  // A flush whose change must outlast a power loss once it returns: a change of the table's
  // structure (an index added or dropped, rewritten headers), which its statement reports done
  // and which no commit flushes later. The buffers go through the journal as one synced record
  // (whole or absent after a crash anywhere); then the files are synced and the journal emptied,
  // so that no sync is left to the table's close, which may run where a failure goes unheard.
  // Every failure is raised. In a transaction, and for tables without a journal (temporary, in
  // memory), it is FlushBuffers.
  virtual void FlushDurably(TFlushOptions options);
  // Which of the table's files a change touched: their headers are written at the next flush.
  struct TChangedFiles {
    bool Data = false;
    bool Index = false;
    bool Blob = false;
  };
  void MarkChanged(TChangedFiles files);
  virtual void DiscardBuffers(bool release, bool reread);
  // Re-reads the headers; true (and the stale buffers dropped) when another process changed them.
  virtual bool CheckForChanges();

  // ---- Transactions (nothing for a read-only table) ----
  void StartTransaction();
  void Rollback();
  void PrepareCommit();
  void Commit(bool end, bool flush);
  void EndCommit(bool end);
  // A commit over several tables (TDataDirectory::Commit) goes in steps instead of Commit:
  // CaptureCommit gathers the commit's writes (true when there is a part for the journal);
  // JournalCommit appends that part to the journal as the part of `commit`, synced; once every
  // part is and the commit's marker is made (commit_record.h), ApplyCommit writes the part into
  // the table files. FinishCommit journals and applies a gathered part on its own, as Commit
  // does (`flush` syncing it). After a failure AbandonCommit drops the gathered part and cuts a
  // journaled one off the journal again. Requires: PrepareCommit first.
  virtual bool CaptureCommit(bool end, bool flush);
  void JournalCommit(uint64_t commit);
  void ApplyCommit();
  void FinishCommit(bool flush);
  void AbandonCommit();
  // The journal's file name: <name>.JNL beside the table's files, spelt as the data file is on
  // disk, or as a journal there already is. The table's files are found whatever the letter case
  // of the name it is opened by; so must its journal be, or an open by another spelling would
  // make a second journal whose records the first one's readers never see.
  std::string JournalPath() const;
  // The journal on disk (found as JournalPath finds it); nullopt when the table has none.
  std::optional<std::string> ExistingJournalPath() const;
  // Lowers the sizes at which commits write the journal into the files (its records, letting
  // it go; and its ranges' bytes, behind it), for every table of the process, so tests reach
  // checkpoints often; 0 keeps (or brings back) the usual size.
  static void LimitCheckpointsForTesting(int64_t journal_bytes, size_t ranges_bytes);

  // ---- The files ----
  TDataFile& Data() { return data_; }
  TIndexFile& Index() { return index_; }
  TBlobFile& Blob() { return blob_; }
  const TBlobFile& Blob() const { return blob_; }
  const TDataFile& Data() const { return data_; }
  const TIndexFile& Index() const { return index_; }

  // The field descriptors the last cursor opened on this table made for its callers, with what
  // it made them for: a statement opens its tables anew each time it runs, and the next cursor
  // copies them when the file's own descriptors and the names are those they were made from.
  struct TCursorFields {
    std::string table_name;
    std::string database_name;
    bool internal = false;
    bool natural_order = false;
    bool has_auto_inc = false;
    bool has_validity = false;
    bool has_defaults = false;
    std::vector<TFieldDesc> fields;
    // The data file's descriptors stamp `fields` were last made from or found equal to.
    uint64_t fields_stamp = 0;
    // Room a closed cursor's descriptors left, taken by the next cursor instead of new room.
    std::vector<TFieldDesc> spare;
    // The same for a closed cursor's record and range-key buffers.
    std::vector<uint8_t> spare_record;
    std::vector<uint8_t> spare_range_start;
    std::vector<uint8_t> spare_range_end;
  };
  TCursorFields& CursorFields() { return cursor_fields_; }

 protected:
  // The steps a remote table overrides.
  // The first open's: opens the three files (see Open).
  virtual void OpenFiles();
  // CreateFiles' own: makes the files, the table already counted open.
  virtual void MakeFiles(const TTableStructure& structure);
  // The last close's (see Close and CloseKeepingBuffers): writes or drops the buffers, gives
  // up every lock and closes the files, keeping their buffers with `keep` when the table
  // qualifies.
  virtual void ReleaseFiles(bool release, bool keep);
  // The table takes no lock in the files: read, write and transaction locks are only marked,
  // and record locks only kept count of.
  virtual bool NoFileLocks() const { return Lockless(); }
  // LockRecord once the record is known not held in the transaction: takes its lock (true when
  // another process changed the table meanwhile) or raises MARL_RECLOCKFAILED.
  virtual bool TakeRecordLock(int32_t record_no);
  // UnlockRecord's release of a held record's lock; false when the system refused.
  virtual bool ReleaseRecordLock(int32_t record_no) { return data_.UnlockRecord(record_no); }
  // Before a transaction starts: what the buffers hold goes to the files (see StartTransaction).
  virtual void WriteBeforeTransaction();

  // For the destructors: the last close with the release flag, nothing raised.
  void CloseForDestruction() noexcept;
  void SetFilesOpen(bool value) { files_open_ = value; }
  void SetReadOnlyState(bool read_only, bool attribute) {
    read_only_attribute_ = attribute;
    read_only_ = read_only || attribute;
  }
  // The record is held by this table (and no longer waits for its unlock).
  void MarkRecordHeld(uint32_t bit) {
    held_locks_.SetBit(bit);
    deferred_unlocks_.ClearBit(bit);
  }
  void ClearCursorLocks() { cursor_locks_.ClearAll(); }

 private:
  // A file as it was when its table kept its buffers.
  struct TFileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modified_ns = 0;
    bool operator==(const TFileIdentity&) const = default;
  };
  struct TKeptState {
    std::array<TFileIdentity, 3> files;  // data, index, BLOB
    bool blob = false;                   // the BLOB file was open
    TBufferLimits limits;                // the session's limits the buffers were sized by
    // The commit mark of the last look at the journal, when the close left the journal as that
    // look found it (open with its ranges, or empty and closed); else 0.
    uint64_t journal_mark = 0;
  };
  // Counts one open off; the last (outside a transaction) is ReleaseFiles.
  void CloseFiles(bool release, bool keep);
  // Every write of the buffers goes as one record through the redo journal (one sync when
  // flushing) and then into the files: a commit stopped anywhere, by a kill or a power loss, is
  // found whole or not at all. In-memory and temporary tables write straight to their files.
  void WriteBuffers(const TFlushOptions& options);
  void WriteBuffersToFiles(const TFlushOptions& options);
  bool JournalInUse() const { return !in_memory_ && !temporary_; }
  // Runs `write` with the files' writes gathered, then sends them through the journal (synced
  // when `flush`) into the files.
  void WriteThroughJournal(bool flush, const std::function<void()>& write);
  // The steps of WriteThroughJournal: gathering the writes into journal_batch_, appending the
  // batch to the journal, writing it into the files.
  void CaptureBatch(const std::function<void()>& write);
  void AppendBatch(bool flush);
  void AppendBatchRecord(bool flush);
  void ApplyBatch();
  // Lets the journal go when it passed the size its records allow (a larger one while the
  // commit's transaction `goes_on`).
  void CheckpointWhenDue(bool goes_on);
  // Syncs the journal when it may hold records never synced.
  void SyncJournalRecords();
  // Before the journal lets records go: syncs it (see SyncJournalRecords), then the files.
  void SyncFilesBehindJournal();
  // Once the journal let records of commits over several tables go, their markers may go too.
  void ReleaseCommitMarkersOf(TRedoJournal& journal);
  void CaptureWrites(TJournalBatch* batch);
  // The changed records of the transaction go out to the journal batch (see SpillWhenDue),
  // and its index pages with `pages`.
  void SpillTransaction(bool pages);
  // Forgets the spilled changes of the transaction (its commit took them, or it ended).
  void EndSpill();
  // Empties the journal when it holds records, before a file write that bypasses it.
  void CheckpointBeforeDirectWrite();
  TFileHandler& JournalTargetFile(TJournalTarget target);
  void ApplyJournalWrites(const std::vector<TJournalWrite>& writes);
  void ApplyJournalWrite(TJournalTarget target, int64_t offset, const uint8_t* bytes, size_t length,
                         bool sets_end);
  // Applies writes of records read back from the journal (another process's, a crash's).
  void ReplayJournalWrites(const std::vector<TJournalWrite>& writes);
  // Under a lock of the table (or at an open): the journal ranges take what the journal holds
  // now that this object has not seen (other processes' commits; or, the journal emptied or
  // made again, everything it holds afresh). True when the journal had changed.
  bool CatchUpJournal();
  // After each change of the journal file (TRedoJournal::SetAfterChange): a new commit mark
  // into the index file's header page (index_format.h), past the journal. A reader takes the
  // mark before it looks at the journal: finding the mark of its last look again, it knows the
  // journal holds nothing new for it, without a look (the page is mapped, the journal is not).
  // Before the change began, ClearCommitMark set zero, which always means "look": a reader
  // that finds the last mark again took it before the change, and a writer stopped before its
  // new mark leaves zero. Also after the index header went into the file whole (zero there),
  // lest readers look at every statement until the next change.
  void NoteJournalChange();
  // Before each change of the journal file (TRedoJournal::SetBeforeChange).
  void ClearCommitMark();
  // The index file's commit mark; 0 when the table keeps none (0 tells nothing).
  uint64_t CommitMark();
  // The records' writes go into the journal ranges.
  void TakeIntoRanges(const std::vector<TJournalRecord>& records);
  // The journal is open holding records this object read or wrote. While it holds them and
  // nobody else wrote it since, nobody wrote the table files either: whoever writes them past
  // the journal, or applies it into them, lets it go first (CheckpointJournal, RecoverJournal,
  // CheckpointJournalAtClose, CheckpointBeforeDirectWrite). So a look at the journal that finds
  // nothing new spares the looks at the headers' change counters.
  bool JournalHoldsRecords() const {
    return journal_ != nullptr && journal_->Opened() && journal_->KnownSize() > 0;
  }
  // Whether the batch's writes wait in the journal ranges for a checkpoint (else they go into
  // the files at once, as a commit too large to hold in memory, or one of a statement that
  // commits as it goes, does).
  bool DefersBatch() const;
  // Hands `take` the batch's writes in order (target, offset, bytes, length, sets the end); a
  // write whose bytes the batch spilled to its file comes in pieces read back from it.
  using TBatchWriteTaker =
      std::function<void(TJournalTarget, int64_t, const uint8_t*, size_t, bool)>;
  void ForEachBatchWrite(const TBatchWriteTaker& take);
  // A checkpoint's writing: the journal synced (when it may hold records never synced), then
  // what the journal holds and the files do not (the journal ranges, and records whose writes
  // failed) into the files, and the files synced. Under the journal's locks.
  void WriteJournalIntoFiles();
  // The journal ranges into the files, each range once.
  void WriteRangesIntoFiles();
  // The journal ranges into the files (the journal synced first, the files not), which then
  // hold every commit as the journal does, its records kept to make them whole after a crash.
  // Under the journal's locks (TJournalLocks), or, `or_not`, nothing when they cannot be had.
  void WriteRangesBehindJournal(bool or_not);
  // Holds what keeps other processes off the files while a checkpoint writes them; gives back
  // only what it took.
  class TJournalLocks;
  // What the process knows of the files' bytes (TFileHandler::ImageEpoch) no longer holds.
  void ForgetFileImages();
  // `writes` without those into a file this open found missing or made again.
  std::vector<TJournalWrite> WritesIntoHeldFiles(std::vector<TJournalWrite> writes) const;
  // At open: applies what a crash left in the journal, under the table's write locks, and
  // empties it (a table that cannot be written reads it into the journal ranges instead). True
  // when records were applied or read: the headers read before may no longer be the table's. A
  // journal written for other files is refused (RefuseJournal), the files unchanged.
  bool RecoverJournal();
  // The table's journal at `path`, whose head (when it begins) binds it to the files as they
  // are then.
  std::unique_ptr<TRedoJournal> NewJournal(const std::string& path);
  // What the data file's header holds now of what journals are bound to.
  TJournalBinding FilesBinding();
  // Whether `records` of a journal with that head (none: an earlier version's) were written for
  // these files.
  bool JournalFitsFiles(const std::optional<TJournalBinding>& origin,
                        const std::vector<TJournalRecord>& records);
  // Renames the (closed) journal at `path` to the first free "<path>.refused", "-2", ... name:
  // the name it has now (`path` when it could not be renamed).
  std::string SetJournalAside(const std::string& path);
  // Raises MARL_FOREIGNJOURNAL naming the table and where the journal is now: set aside when
  // `set_aside`, else where it was (an open that writes nothing leaves it for one that does).
  [[noreturn]] void RefuseJournal(const std::string& path, bool set_aside);
  // The first open's file steps (see Open), and their undoing before the files are opened
  // again (after the journal's records went into them).
  void OpenTableFiles();
  void CloseTableFiles();
  // At the open of a table whose files cannot be written (read-only media, attribute or
  // rights), which so cannot take what its journal holds into them: the journal's records are
  // read into the journal ranges, through which the files are read; a journal written for other
  // files is refused (MARL_FOREIGNJOURNAL) and left where it is.
  void ReadJournalWithoutWriting();
  // The locks under which a shared table's journal is applied and let go, keeping other
  // processes' writers out: false, holding none, when they cannot be had.
  bool LockForJournal();
  void UnlockForJournal();
  void CloseJournal();
  // When the files close: makes them hold the journal's records and deletes the journal, which
  // later changes of the files (a copy put back, a tool, this table reopened exclusively) must
  // not meet. The files (and the journal before them) are synced first. A shared table does it
  // under the write locks, and leaves the journal to the next checkpoint or open when they
  // cannot be had. A journal whose records were never synced is left open as it is, syncing
  // nothing, and so are synced records at a close `keeping` the buffers: true when it did so.
  bool CheckpointJournalAtClose(bool keeping);
  // Closes and deletes the journal file (the table's files are deleted or renamed).
  void DeleteJournalFile();
  bool CanKeepBuffers();
  // Closes the files' handles only, leaving what the file objects hold.
  void KeepBuffers(TKeptState state);
  // Opens the handles of a table with kept buffers; false (files closed, buffers dropped) when
  // the files changed or cannot be opened: the caller then opens them afresh.
  bool ReopenKept();
  void DropKept();
  // `closing`: the status the open found serves while nothing was written through the file.
  static std::optional<TFileIdentity> IdentityOf(const TFileHandler& file, bool closing = false);

  void SetFileNames();
  void PrepareFileFlags();
  bool Lockless() const { return exclusive_ || read_only_attribute_; }
  bool BlobInUse() const { return blob_.Opened() && data_.BlobFieldCount() > 0; }
  void SizeBitmaps();
  // Record locks of slots past the data file's end, taken ahead for the transaction's next
  // appends (see LockRecord); false when another holder has any of them.
  bool ReserveAppendLocks(int32_t first);
  // Releases the reserved slots no append took; false when the system refused.
  bool ReleaseReservedLocks();
  [[noreturn]] void Raise(uint16_t code) const;
  // The statement's read lock and the table's own share these: a slot of the index file's read
  // range, held in `index_slot` while `held`.
  bool TakeReadLock(bool& held, uint16_t& index_slot);
  void LetGoReadLock(bool& held, uint16_t& index_slot);

  TDataDirectory* directory_;
  int16_t open_count_ = 0;
  int16_t cursor_count_ = 0;
  std::string name_;
  bool files_open_ = false;
  bool exclusive_ = false;
  bool read_only_ = false;
  bool read_only_attribute_ = false;
  bool in_memory_ = false;
  bool temporary_ = false;
  bool index_recreated_ = false;
  bool record_index_pending_ = false;
  bool open_for_verify_ = false;
  bool blob_missing_ = false;
  // After a run of record locks in a statement's transaction: the span in their place, tried
  // once a commit interval (another lock inside it refuses it).
  void SpanRecordLocks();
  // The span given back but for the held records not `wanted`, which keep their own locks.
  void ReleaseSpannedLocks(const std::function<bool(uint32_t)>& wanted);
  bool locks_spanned_ = false;
  bool span_tried_ = false;
  uint32_t interval_record_locks_ = 0;
  TRecordsBitmap held_locks_;
  TRecordsBitmap cursor_locks_;
  TRecordsBitmap deferred_unlocks_;
  // Slots past the data file's end locked ahead of the transaction's appends and not taken yet.
  TRecordsBitmap reserved_locks_;
  // Set by every reservation; false means the bitmap holds no slot.
  bool reserved_any_ = false;
  bool statement_read_lock_ = false;
  bool read_lock_ = false;
  bool write_lock_ = false;
  // The write lock holds the index and BLOB files' write ranges (not so for a record write in a
  // transaction, see BeginRecordWrite).
  bool file_write_locks_ = false;
  // Counts the holds of the file ranges of the write lock; the hold during which the journal
  // was last read as far as others wrote it (nobody appends while the ranges are held).
  uint64_t file_write_lock_holds_ = 0;
  uint64_t journal_read_in_hold_ = 0;
  bool record_write_ = false;
  uint16_t read_slot_index_ = 0;
  uint16_t statement_slot_index_ = 0;
  bool transaction_lock_ = false;
  bool in_transaction_ = false;
  bool written_ = false;
  // A flush or commit failed since the buffers were last known clean: they may hold changes
  // that never reached the files, so they are not kept past the last close.
  bool unclean_ = false;
  // The header checks passed on what the kept buffers hold (CheckFiles skips them once).
  bool checked_ = false;
  bool reopened_kept_ = false;
  std::optional<TKeptState> kept_;
  // The redo journal, opened at the first write through it (or to read what others wrote).
  std::unique_ptr<TRedoJournal> journal_;
  // What the journal's records changed and the files do not hold yet (journal_ranges.h): held
  // while the journal is open, read through by the three files.
  TJournalRanges journal_ranges_;
  TJournalBatch journal_batch_;
  // Since the last checkpoint a record went into the files (this process's or another's): a
  // checkpoint syncs the files, and the emptying, before the journal lets them go.
  bool files_behind_journal_ = false;
  // The journal may hold a record that was synced (this process's, or one of another process
  // it met): the files are synced before the journal lets it go.
  bool journal_durable_records_ = false;
  // The journal may hold records never synced (this process's, or another's it met): a file
  // behind it is synced only after the journal.
  bool journal_unsynced_records_ = false;
  bool capturing_ = false;  // inside WriteThroughJournal
  // JournalCommit appended (or tried to) the part of a commit over several tables.
  bool commit_part_journaled_ = false;
  // A record's writes did not all reach the files (a failed write): the next checkpoint applies
  // the journal again before emptying it.
  bool journal_unapplied_ = false;
  // The commit being written does not end its transaction (a statement that commits as it
  // goes): the journal's checkpoint waits for the commit that does.
  bool commit_goes_on_ = false;
  // The commit mark at this table's last full look at the journal (CheckForChanges), or the one
  // its own commit set; 0 when none holds. And the last one this table set.
  uint64_t seen_commit_mark_ = 0;
  uint64_t written_commit_mark_ = 0;
  // The transaction's changes went out to journal_batch_, which the reads go through.
  bool transaction_spilled_ = false;
  // A spill failed part way: the changes are neither all in memory nor all in the batch, and
  // the transaction can only be rolled back.
  bool spill_failed_ = false;
  // Record writes are checked against the bound every so many.
  static constexpr int kSpillCheckWrites = 32;
  int writes_since_spill_check_ = 0;
  // The page budget's use after the last spill, which the next waits to see passed.
  int64_t pages_after_spill_ = 0;
  TCursorFields cursor_fields_;
  // Declared after the flags the files read through the link.
  TDataFile data_;
  TIndexFile index_;
  TBlobFile blob_;
};

}  // namespace dorvik::marl
