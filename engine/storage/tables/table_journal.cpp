#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/storage/files/commit_record.h"
#include "engine/storage/files/os_file.h"
#include "engine/storage/formats/data_file_format.h"
#include "engine/storage/formats/index_format.h"
#include "engine/storage/tables/open_table.h"

// The table's redo journal: how its writes reach the files through the journal, and how the
// journal is let go (checkpoints, closes) or replayed (opens).

namespace dorvik::marl {

namespace {
struct TCheckpointLimits {
  // A journal past this size is emptied after the commit that grew it ...
  int64_t journal_bytes = int64_t{8} << 20;
  // ... and one that holds only records never synced past this size: emptying it syncs the
  // table files, which none of its commits asked for.
  int64_t unsynced_journal_bytes = int64_t{64} << 20;
  // Journal ranges holding this many bytes go into the files (behind the journal, synced) at
  // the commit that passes it.
  size_t ranges_bytes = size_t{32} << 20;
};
TCheckpointLimits& CheckpointLimits() {
  static TCheckpointLimits limits;
  return limits;
}
// A commit whose record is larger goes into the files at once (and the journal is let go when
// due): held as journal ranges until a checkpoint, its bytes would take their size in memory
// again.
constexpr size_t kDeferredRecordBytes = size_t{4} << 20;
// A commit's writes past this size wait in a file beside the journal rather than in memory
// (TJournalBatch::SpillPast), and come back from it in pieces of the second size.
constexpr size_t kCommitMemoryBytes = size_t{16} << 20;
constexpr size_t kSpilledApplyPiece = size_t{1} << 20;
}  // namespace

void TDataTable::LimitCheckpointsForTesting(int64_t journal_bytes, size_t ranges_bytes) {
  TCheckpointLimits& limits = CheckpointLimits();
  limits = TCheckpointLimits();
  if (journal_bytes > 0) limits.journal_bytes = limits.unsynced_journal_bytes = journal_bytes;
  if (ranges_bytes > 0) limits.ranges_bytes = ranges_bytes;
}

// What keeps other processes off the files while the journal's bytes are written into them:
// the data header and the index file's write range, which every writer takes before it writes
// and every reader's slot excludes. What this table holds already (its write lock with the file
// ranges, its transaction lock's header byte) is not taken again, nor given back. Raises
// MARL_LOCKTIMEOUT when they cannot be had, unless `or_not`: then Held() is false.
class TDataTable::TJournalLocks {
 public:
  explicit TJournalLocks(TDataTable& table, bool or_not = false) : table_(table) {
    if (table.NoFileLocks() || (table.write_lock_ && table.file_write_locks_)) return;
    if (!table.transaction_lock_ && !table.write_lock_) {
      if (!table.data_.LockHeader()) {
        held_ = false;
        if (or_not) return;
        table.Raise(MARL_LOCKTIMEOUT);
      }
      header_ = true;
    }
    if (!table.index_.WriteLock()) {
      if (header_) table.data_.UnlockHeader();
      header_ = false;
      held_ = false;
      if (or_not) return;
      table.Raise(MARL_LOCKTIMEOUT);
    }
    index_ = true;
  }
  bool Held() const { return held_; }
  ~TJournalLocks() {
    if (index_) table_.index_.WriteUnlock();
    if (header_) table_.data_.UnlockHeader();
  }
  TJournalLocks(const TJournalLocks&) = delete;
  TJournalLocks& operator=(const TJournalLocks&) = delete;

 private:
  TDataTable& table_;
  bool held_ = true;
  bool header_ = false;
  bool index_ = false;
};

void TDataTable::CheckpointBeforeDirectWrite() {
  // A write past the journal (a full cache of an exclusive table, a repair) must not be
  // overwritten by an older record replayed after a crash.
  // The journal may hold records of other processes that this one has not seen.
  if (capturing_) return;
  CheckpointJournal();
}

void TDataTable::TruncateFiles(const std::function<void()>& also) {
  const auto empty = [&] {
    data_.Truncate();
    index_.Truncate();
    if (BlobInUse()) blob_.Truncate();
    if (also) also();
    // The headers go with the cuts: a data file cut below its header's records, or an index
    // file below its header's pages, would be a damaged table.
    WriteBuffersToFiles({});
  };
  if (!JournalInUse() || capturing_) {
    empty();
  } else {
    // The record is synced before any file is cut (a cut is no write a power loss could take
    // back together with an unsynced record), and the files after it: the emptying is reported
    // done, and no later close should have to sync it.
    WriteThroughJournal(true, empty);
    CheckpointJournal();
  }
  DiscardBuffers(true, false);
}

void TDataTable::CaptureWrites(TJournalBatch* batch) {
  // The commit of a transaction that spilled goes on in the batch that holds the spilled
  // changes, whose bytes the files do not hold.
  if (transaction_spilled_) {
    data_.ContinueCapture(batch, TJournalTarget::kData);
    index_.ContinueCapture(batch, TJournalTarget::kIndex);
  } else {
    data_.CaptureWrites(batch, TJournalTarget::kData);
    index_.CaptureWrites(batch, TJournalTarget::kIndex);
  }
  blob_.CaptureWrites(batch, TJournalTarget::kBlob);
}

TFileHandler& TDataTable::JournalTargetFile(TJournalTarget target) {
  switch (target) {
    case TJournalTarget::kData:
      return data_;
    case TJournalTarget::kIndex:
      return index_;
    default:
      return blob_;
  }
}

void TDataTable::ApplyJournalWrite(TJournalTarget target, int64_t offset, const uint8_t* bytes,
                                   size_t length, bool sets_end) {
  TFileHandler& file = JournalTargetFile(target);
  if (!file.Opened()) Raise(MARL_FILECORRUPT);
  if (sets_end) {
    file.SetEndAt(offset);
  } else {
    file.WriteAt(offset, bytes, static_cast<int64_t>(length));
  }
}

void TDataTable::ApplyJournalWrites(const std::vector<TJournalWrite>& writes) {
  try {
    for (const TJournalWrite& write : writes) {
      ApplyJournalWrite(write.Target, write.Offset, write.Bytes.data(), write.Bytes.size(),
                        write.SetsEnd);
    }
  } catch (...) {
    // The images of what a record wrote are not what the files hold.
    ForgetFileImages();
    throw;
  }
}

void TDataTable::ReplayJournalWrites(const std::vector<TJournalWrite>& writes) {
  // Records this object did not just write may change bytes past what the process knows.
  ForgetFileImages();
  ApplyJournalWrites(writes);
}

void TDataTable::ForgetFileImages() {
  data_.ForgetImages();
  index_.ForgetImages();
  blob_.ForgetImages();
}

void TDataTable::WriteThroughJournal(bool flush, const std::function<void()>& write) {
  // Nested (the buffers of a commit), the writes join the record of the outer call.
  if (!JournalInUse() || capturing_) {
    write();
    return;
  }
  commit_goes_on_ = false;
  CaptureBatch(write);
  if (journal_batch_.Empty()) return;
  written_commit_mark_ = 0;
  AppendBatch(flush);
  ApplyBatch();
  // Under the write locks the journal was read to its end before the append: this table knows
  // all that the mark it set stands for.
  seen_commit_mark_ = written_commit_mark_;
}

void TDataTable::CaptureBatch(const std::function<void()>& write) {
  // A transaction's commit (CaptureCommit: no longer in it) takes the changes it spilled first.
  const bool spilled = transaction_spilled_ && !in_transaction_;
  if (spilled && spill_failed_) Raise(MARL_WRITEERR);
  if (!spilled) {
    EndSpill();
    journal_batch_.Clear();
    journal_batch_.SpillPast(kCommitMemoryBytes, FolderOf(data_.FileName));
  }
  CaptureWrites(&journal_batch_);
  capturing_ = true;
  try {
    write();
  } catch (...) {
    capturing_ = false;
    CaptureWrites(nullptr);
    journal_batch_.Clear();
    // What the transaction spilled is gone with the batch.
    if (spilled) spill_failed_ = true;
    // Images taken of writes the batch held never reach the files.
    ForgetFileImages();
    throw;
  }
  capturing_ = false;
  CaptureWrites(nullptr);
  // The batch holds every change now: reads go to the files again, which take them next.
  if (spilled) EndSpill();
}

std::unique_ptr<TRedoJournal> TDataTable::NewJournal(const std::string& path) {
  auto journal = std::make_unique<TRedoJournal>(path);
  journal->SetOriginSource([this] { return FilesBinding(); });
  journal->SetBeforeChange([this] { ClearCommitMark(); });
  journal->SetAfterChange([this] { NoteJournalChange(); });
  return journal;
}

TJournalBinding TDataTable::FilesBinding() {
  // The file's bytes, not the header image: the image may hold a counter not written yet.
  uint8_t header[data_format::kHeaderSize] = {};
  const int64_t got = data_.ReadFileBytes(0, header, data_format::kHeaderSize);
  return BindingOfHeader(header, static_cast<size_t>(std::max<int64_t>(got, 0)));
}

bool TDataTable::JournalFitsFiles(const std::optional<TJournalBinding>& origin,
                                  const std::vector<TJournalRecord>& records) {
  const TJournalBinding files = FilesBinding();
  // A journal an earlier version wrote names no files: it is taken by a table that version left
  // (which has no identity yet), as that version took it.
  if (!origin.has_value()) return files.Identity == std::array<uint8_t, 3>{};
  return JournalBindingHolds(*origin, records, files);
}

std::string TDataTable::SetJournalAside(const std::string& path) {
  // Kept, not deleted: it may hold the last commits of the files it was written for.
  for (int n = 1; n <= 1000; ++n) {
    const std::string aside =
        path + ".refused" + (n == 1 ? std::string() : "-" + std::to_string(n));
    if (GetFileAttr(aside) >= 0) continue;
    if (!OSRenameFile(path, aside)) break;
    SyncFolder(FolderOf(path));
    return aside;
  }
  return path;
}

void TDataTable::RefuseJournal(const std::string& path, bool set_aside) {
  RaiseEngineError(MARL_FOREIGNJOURNAL, "", "", DatabaseName(), name_, "", "",
                   set_aside ? SetJournalAside(path) : path);
}

void TDataTable::AppendBatch(bool flush) {
  try {
    AppendBatchRecord(flush);
  } catch (...) {
    // The batch's writes, whose images were taken, may never reach the files.
    ForgetFileImages();
    throw;
  }
}

void TDataTable::AppendBatchRecord(bool flush) {
  if (journal_ == nullptr) journal_ = NewJournal(JournalPath());
  journal_->Open();
  // Under the lock that orders the appending processes, the journal is read as far as they
  // wrote it (their records join the ranges before this one does), once while the lock is held;
  // after that the append need not look at the file again. Nobody else opens an exclusive table.
  const bool ordered = Lockless() || (write_lock_ && file_write_locks_);
  if (ordered && !Lockless() && journal_read_in_hold_ != file_write_lock_holds_) CatchUpJournal();
  // What the record rests on must be durable before the record is: what reached the files past
  // the journal (BLOB blocks or index pages a transaction wrote early), and, when the journal is
  // empty, writes no journal holds (a journal let go by a version that did not sync first).
  if (flush) {
    const bool fresh = journal_->FileSize() == 0;
    for (TFileHandler* file :
         {static_cast<TFileHandler*>(&blob_), static_cast<TFileHandler*>(&data_),
          static_cast<TFileHandler*>(&index_)}) {
      if (!file->Opened() || !(fresh || file->UnsyncedDirectWrites())) continue;
      // The file also holds the writes of the journal's records never synced: synced alone, it
      // would make part of their commits durable.
      if (!fresh) SyncJournalRecords();
      file->Flush();
    }
  }
  // A synced record, or one another process wrote (which may have been), must still be found
  // after a power loss: the journal lets it go only once the files are synced.
  const bool foreign = journal_->Append(journal_batch_, flush, ordered);
  // Another writer (or a crash) was at the journal: what this process knew of the files may not
  // be what they hold, and the ranges take the journal's records afresh.
  if (foreign) {
    ForgetFileImages();
    journal_ranges_.Clear();
    journal_->Forget();
    CatchUpJournal();
  }
  if (foreign || flush) journal_durable_records_ = true;
  // A sync takes every record before it along.
  journal_unsynced_records_ = !flush;
}

void TDataTable::SyncJournalRecords() {
  // Records another process appended since may not have been synced either.
  if (!journal_unsynced_records_ && journal_->Known()) return;
  journal_->Sync();
  journal_unsynced_records_ = false;
}

void TDataTable::SyncFilesBehindJournal() {
  // The files are synced one after another: a power loss between two syncs leaves a commit in
  // part in the files, which only a durable record of it makes whole again.
  SyncJournalRecords();
  data_.Flush();
  index_.Flush();
  if (BlobInUse()) blob_.Flush();
}

void TDataTable::ApplyBatch() {
  // Synced or not, the record's writes reach the files (at once, or at the checkpoint): a later
  // synced record may rest on them (an index page it does not hold), so the journal lets them
  // go only once the files are synced.
  files_behind_journal_ = true;
  if (DefersBatch()) {
    try {
      ForEachBatchWrite([this](TJournalTarget target, int64_t offset, const uint8_t* bytes,
                               size_t length, bool sets_end) {
        if (sets_end) {
          journal_ranges_.SetEnd(target, offset);
        } else {
          journal_ranges_.Write(target, offset, bytes, length);
        }
      });
    } catch (...) {
      // Ranges in part would show the commit in part: the files take the whole journal instead
      // (the next checkpoint does, when they cannot now).
      journal_ranges_.Clear();
      journal_->Forget();
      journal_unapplied_ = true;
      ForgetFileImages();
      ReplayJournalWrites(MergeJournalRecords(journal_->ReadRecords()));
      journal_unapplied_ = false;
      throw;
    }
  } else {
    // Until the writes are all in the files, a checkpoint must apply the journal again.
    journal_unapplied_ = true;
    try {
      // Earlier commits still in the ranges go into the files first, under the same write
      // locks and with the same durability as this commit's bytes: left there, every write of
      // a statement that commits as it goes would patch them too, and every read would go
      // through them, for the whole statement.
      if (!journal_ranges_.Empty()) {
        WriteRangesIntoFiles();
        journal_ranges_.Clear();
      }
      ForEachBatchWrite(
          [this](TJournalTarget target, int64_t offset, const uint8_t* bytes, size_t length,
                 bool sets_end) { ApplyJournalWrite(target, offset, bytes, length, sets_end); });
    } catch (...) {
      ForgetFileImages();
      throw;
    }
    journal_unapplied_ = false;
    // The index header went into the file whole, its commit mark zero.
    NoteJournalChange();
  }
  journal_batch_.Clear();
  const bool goes_on = commit_goes_on_;
  commit_goes_on_ = false;
  CheckpointWhenDue(goes_on);
}

void TDataTable::CheckpointWhenDue(bool goes_on) {
  // A statement that commits as it goes leaves the journal to its last commit: a checkpoint
  // syncs every file, and one each 8 MB would cost a flushed statement over a large table far
  // more syncs than its commits' records do. The larger limit still bounds the journal.
  const TCheckpointLimits& limits = CheckpointLimits();
  const int64_t limit =
      journal_durable_records_ && !goes_on ? limits.journal_bytes : limits.unsynced_journal_bytes;
  if (journal_->Size() >= limit) {
    CheckpointJournal();
  } else if (journal_ranges_.MemoryBytes() >= limits.ranges_bytes) {
    // The journal goes on; the bytes its records wrote go into the files, which then hold
    // them as the journal does.
    WriteRangesBehindJournal(false);
  }
}

void TDataTable::ForEachBatchWrite(const TBatchWriteTaker& take) {
  std::vector<uint8_t> piece;
  for (size_t i = 0; i < journal_batch_.WriteCount(); ++i) {
    const TJournalBatch::TWriteView write = journal_batch_.Write(i);
    if (write.Bytes != nullptr || write.SetsEnd) {
      take(write.Target, write.Offset, write.Bytes, write.Length, write.SetsEnd);
      continue;
    }
    // The batch's bytes are in its file: they come back a piece at a time.
    piece.resize(std::min(write.Length, kSpilledApplyPiece));
    for (size_t done = 0; done < write.Length; done += piece.size()) {
      piece.resize(std::min(piece.size(), write.Length - done));
      journal_batch_.ReadWrite(i, done, piece.data(), piece.size());
      take(write.Target, write.Offset + int64_t(done), piece.data(), piece.size(), false);
    }
  }
}

bool TDataTable::DefersBatch() const {
  // A statement that commits as it goes (a large UPDATE or DELETE) writes its commits' pages
  // once each however they are held: held as ranges, they were copied once more and written at
  // the checkpoint the statement itself brings about.
  return !commit_goes_on_ && journal_batch_.PayloadBytes() <= kDeferredRecordBytes;
}

namespace {

std::atomic<uint64_t>& CommitMarkState() {
  static std::atomic<uint64_t> state{[] {
    // A forked child goes on from its parent's state: its own process id sets it apart.
    pthread_atfork(nullptr, nullptr, [] {
      CommitMarkState().fetch_xor(uint64_t(::getpid()) * 0xD1B54A32D192ED03ULL);
    });
    std::random_device random;
    return (uint64_t{random()} << 32) ^ uint64_t { random() };
  }()};
  return state;
}

// A value for the commit mark that no process set before: a count from a random start, per
// process, mixed (splitmix64) so that two processes' runs do not meet.
uint64_t NewCommitMark() {
  std::atomic<uint64_t>& next = CommitMarkState();
  for (;;) {
    uint64_t mark = next.fetch_add(0x9E3779B97F4A7C15ULL) + 0x9E3779B97F4A7C15ULL;
    mark = (mark ^ (mark >> 30)) * 0xBF58476D1CE4E5B9ULL;
    mark = (mark ^ (mark >> 27)) * 0x94D049BB133111EBULL;
    mark ^= mark >> 31;
    if (mark != 0) return mark;
  }
}

}  // namespace

void TDataTable::NoteJournalChange() {
  seen_commit_mark_ = 0;
  // Nobody else reads an exclusive table; a read-only one changes no journal.
  if (NoFileLocks() || !index_.Opened() || index_.ReadOnly) return;
  const uint64_t mark = NewCommitMark();
  uint8_t bytes[kIdxHdrCommitMarkSize];
  for (int i = 0; i < kIdxHdrCommitMarkSize; ++i) bytes[i] = uint8_t(mark >> (8 * i));
  index_.WriteFileBytes(kIdxHdrCommitMark, bytes, kIdxHdrCommitMarkSize);
  written_commit_mark_ = mark;
}

void TDataTable::ClearCommitMark() {
  seen_commit_mark_ = 0;
  written_commit_mark_ = 0;
  // Zero means "look" and stands while the journal changes: a process killed before it sets
  // the new mark would otherwise leave the one readers saw last, and they would skip what it
  // wrote. (A reader that took the old mark before this took it rightly: nothing had changed.)
  if (NoFileLocks() || !index_.Opened() || index_.ReadOnly || CommitMark() == 0) return;
  const uint8_t zeros[kIdxHdrCommitMarkSize] = {};
  index_.WriteFileBytes(kIdxHdrCommitMark, zeros, kIdxHdrCommitMarkSize);
}

uint64_t TDataTable::CommitMark() {
  if (!JournalInUse() || NoFileLocks() || !index_.Opened()) return 0;
  uint8_t bytes[kIdxHdrCommitMarkSize] = {};
  if (index_.ReadFileBytes(kIdxHdrCommitMark, bytes, kIdxHdrCommitMarkSize) !=
      kIdxHdrCommitMarkSize) {
    return 0;
  }
  uint64_t mark = 0;
  for (int i = kIdxHdrCommitMarkSize - 1; i >= 0; --i) mark = (mark << 8) | bytes[i];
  return mark;
}

bool TDataTable::CatchUpJournal() {
  if (!JournalInUse() || !files_open_) return false;
  if (journal_ == nullptr || !journal_->Opened()) {
    // None open here: another process may have begun one since.
    const std::optional<std::string> name = ExistingJournalPath();
    if (!name) return false;
    if (journal_ == nullptr) journal_ = NewJournal(*name);
    if (!journal_->OpenExisting()) return false;
  }
  // Records this object knew of (in the journal, or still in the ranges) that are gone from a
  // journal found empty went into the files at another process's checkpoint.
  const bool knew_records = JournalHoldsRecords() || !journal_ranges_.Empty();
  std::vector<TJournalRecord> records;
  bool restarted = false;
  const bool news = journal_->News(&records, &restarted);
  if (write_lock_ && file_write_locks_) journal_read_in_hold_ = file_write_lock_holds_;
  if (!news) return false;
  // Another writer's records, or a checkpoint that let them go: what this process knew of the
  // files' bytes may not hold. A journal found empty that held nothing this object knew of
  // (made since, or looked at afresh) tells nothing of the files: their headers' change
  // counters do, which is how a change past the journal is noticed.
  if (!records.empty() || knew_records) ForgetFileImages();
  if (restarted) {
    journal_ranges_.Clear();
    // Records written for other files (a journal put beside these since they opened) are not
    // read as theirs.
    if (!records.empty() && !JournalFitsFiles(journal_->Origin(), records)) {
      const std::string name = journal_->Path();
      CloseJournal();
      RefuseJournal(name, false);
    }
  }
  if (!journal_->Opened()) {
    CloseJournal();
    return true;
  }
  if (!records.empty()) {
    TakeIntoRanges(records);
    // They may have been synced, or not; the files hold none of them.
    journal_durable_records_ = true;
    journal_unsynced_records_ = true;
  }
  return true;
}

void TDataTable::TakeIntoRanges(const std::vector<TJournalRecord>& records) {
  try {
    for (const TJournalRecord& record : records) {
      for (const TJournalWrite& write : record.Writes) {
        // As an open's replay leaves them out (WritesIntoHeldFiles).
        if ((write.Target == TJournalTarget::kBlob && blob_missing_) ||
            (write.Target == TJournalTarget::kIndex && index_recreated_)) {
          continue;
        }
        TFileHandler& file = JournalTargetFile(write.Target);
        if (!file.Opened()) Raise(MARL_FILECORRUPT);
        if (write.SetsEnd) {
          journal_ranges_.SetEnd(write.Target, write.Offset);
        } else {
          journal_ranges_.Write(write.Target, write.Offset, write.Bytes.data(), write.Bytes.size());
        }
      }
    }
  } catch (...) {
    // Ranges in part would show commits in part: the journal is read whole again at the next
    // look.
    journal_ranges_.Clear();
    if (journal_ != nullptr) journal_->Forget();
    throw;
  }
}

void TDataTable::WriteJournalIntoFiles() {
  // Other processes' records join the ranges first (the caller holds the journal's locks).
  CatchUpJournal();
  if (!journal_ranges_.Empty() || journal_unapplied_) files_behind_journal_ = true;
  if (!files_behind_journal_) return;
  // The records are durable before any of their bytes go into the files: a power loss in the
  // middle of the writes leaves pages torn that only the records mend.
  SyncJournalRecords();
  // Records whose writes failed go into the files again: applying a record twice gives the
  // same bytes (and the ranges' bytes are each byte's last value, which these give too).
  if (journal_unapplied_) {
    ReplayJournalWrites(MergeJournalRecords(journal_->ReadRecords()));
    journal_unapplied_ = false;
  }
  WriteRangesIntoFiles();
  data_.Flush();
  index_.Flush();
  if (BlobInUse()) blob_.Flush();
}

void TDataTable::WriteRangesIntoFiles() {
  for (const TJournalTarget target :
       {TJournalTarget::kData, TJournalTarget::kIndex, TJournalTarget::kBlob}) {
    if (!journal_ranges_.Holds(target)) continue;
    TFileHandler& file = JournalTargetFile(target);
    if (!file.Opened()) Raise(MARL_FILECORRUPT);
    const TJournalRanges::TFilePlan plan = journal_ranges_.Plan(target);
    if (plan.cut_first >= 0) file.WriteFileBytes(plan.cut_first, nullptr, 0);
    journal_ranges_.ForEachRange(target, file.FileBytesSize(),
                                 [&](int64_t offset, const uint8_t* bytes, size_t length) {
                                   file.WriteFileBytes(offset, bytes, int64_t(length));
                                 });
    if (plan.final_length >= 0 && file.FileBytesSize() != plan.final_length) {
      file.WriteFileBytes(plan.final_length, nullptr, 0);
    }
  }
  // An index header among the ranges went into the file whole, its commit mark zero.
  if (journal_ranges_.Holds(TJournalTarget::kIndex)) NoteJournalChange();
}

void TDataTable::CheckpointJournal() {
  if (!JournalInUse() || !files_open_) return;
  if (journal_ == nullptr || !journal_->Opened()) {
    const std::optional<std::string> name = ExistingJournalPath();
    if (!name) return;
    if (journal_ == nullptr) journal_ = NewJournal(*name);
  }
  journal_->Open();
  if (journal_->FileSize() == 0) {
    journal_ranges_.Clear();
    return;
  }
  TJournalLocks locks(*this);
  WriteJournalIntoFiles();
  journal_->Reset(files_behind_journal_);
  journal_ranges_.Clear();
  files_behind_journal_ = false;
  journal_durable_records_ = false;
  journal_unsynced_records_ = false;
  ReleaseCommitMarkersOf(*journal_);
}

void TDataTable::ReleaseCommitMarkersOf(TRedoJournal& journal) {
  if (journal.TakeCommitsSeen()) ReleaseCommitMarkers(FolderOf(journal.Path()));
}

void TDataTable::CloseJournal() {
  seen_commit_mark_ = 0;
  if (journal_ != nullptr) journal_->Close();
  journal_ranges_.Clear();
  files_behind_journal_ = false;
  journal_unapplied_ = false;
  journal_durable_records_ = false;
  journal_unsynced_records_ = false;
}

void TDataTable::DeleteJournalFile() {
  CloseJournal();
  if (!JournalInUse()) return;
  const std::optional<std::string> name = ExistingJournalPath();
  if (!name) return;
  if (!OSDeleteFile(*name)) Raise(MARL_FILEDELETEFAIL);
  // Commits over several tables that had a part in it may need their markers no more.
  ReleaseCommitMarkers(FolderOf(*name));
}

bool TDataTable::LockForJournal() {
  if (!data_.LockHeader()) return false;
  if (index_.WriteLock()) return true;
  data_.UnlockHeader();
  return false;
}

void TDataTable::UnlockForJournal() {
  index_.WriteUnlock();
  data_.UnlockHeader();
}

bool TDataTable::CheckpointJournalAtClose(bool keeping) {
  if (!JournalInUse() || journal_ == nullptr || !journal_->Opened()) return false;
  // An open that failed once the journal was read (a header the records left fails its checks)
  // closes files that did not all open, whose locks cannot be had: the journal is as that open
  // left it, and the next open reads it again.
  if (!data_.Opened() || !index_.Opened()) return false;
  // A table closed keeping its buffers (a statement's, whose close nobody hears from) leaves
  // synced records where they are, with the journal ranges that hold what the files do not yet:
  // writing and syncing the files here could fail unheard. The table's next use goes on with
  // the journal, a checkpoint or a final close lets it go, and an open of another process
  // applies it (a failure there is raised).
  // Records never synced stay too, whatever the close, and nothing is synced: letting them go
  // would take syncing the journal and then the files, which none of those commits asked for.
  // A later flushed record takes them along in its sync; a checkpoint, or the open that applies
  // them, syncs the journal before the files.
  // (Records another process appended meanwhile stay with them: whoever lets the journal go
  // syncs it first.)
  const bool stays = (keeping && journal_durable_records_ && !journal_unapplied_) ||
                     (!journal_durable_records_ && !journal_unapplied_ && journal_->Size() > 0);
  if (stays) {
    // The last close, and any close of an exclusive table, leaves what the ranges hold in the
    // files, the journal keeping the records: nothing that reads the files alone afterwards
    // (a copy, a tool) misses a commit.
    if ((exclusive_ || !keeping) && !journal_ranges_.Empty()) WriteRangesBehindJournal(true);
    return true;
  }
  // An empty journal, with nothing of this table's to go into the files, is what the locked
  // look below would find and leave: a statement's close spares the locks and the reopening.
  // A record another process appends meanwhile waits for its checkpoint, as one appended just
  // after the close does.
  if (!journal_unapplied_ && journal_ranges_.Empty() && journal_->FileSize() == 0) return false;
  // Other processes may write a shared table: its journal is let go under the write locks, or
  // left for the next checkpoint (or open) when they cannot be had now.
  const bool shared = !exclusive_;
  if (shared && !LockForJournal()) return false;
  std::exception_ptr failure;
  try {
    // An empty journal stays: nothing in it can meet later changes of the files.
    journal_->Open();
    if (journal_->FileSize() > 0) {
      // What the journal holds goes into the files (the ranges, records of other processes,
      // ones whose writes failed), the journal synced first and the files after: a synced
      // record holds a commit that must last.
      WriteJournalIntoFiles();
      // Deleted rather than emptied: should the deletion not last (a power loss), the records
      // it held are in the files already and applying them again changes nothing. Cut to
      // nothing first: processes that still hold it open find it gone at their next look
      // (TRedoJournal::News) or append (TRedoJournal::FileSize).
      journal_->CutTo(0);
      journal_->Close();
      files_behind_journal_ = false;
      journal_durable_records_ = false;
      journal_unsynced_records_ = false;
      if (GetFileAttr(journal_->Path()) >= 0 && !OSDeleteFile(journal_->Path())) {
        Raise(MARL_FILEDELETEFAIL);
      }
      ReleaseCommitMarkersOf(*journal_);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (shared) UnlockForJournal();
  if (failure) std::rethrow_exception(failure);
  return false;
}

void TDataTable::WriteRangesBehindJournal(bool or_not) {
  // Under the write locks of a shared table (left in the ranges, which the journal holds too,
  // when they cannot be had now and `or_not`); other processes' records join the ranges first.
  TJournalLocks locks(*this, or_not);
  if (!locks.Held()) return;
  CatchUpJournal();
  // The records are durable before any of their bytes go into the files: a power loss in the
  // middle of the writes leaves pages torn that only the records mend.
  SyncJournalRecords();
  WriteRangesIntoFiles();
  journal_ranges_.Clear();
  // A checkpoint syncs them before the journal lets the records go.
  files_behind_journal_ = true;
}

bool TDataTable::RecoverJournal() {
  if (!JournalInUse()) return false;
  // A journal this table left open at its last close holds only what its files and its journal
  // ranges hold, unless another process wrote it (or let it go) since.
  if (journal_ != nullptr && journal_->Opened()) {
    if (!read_only_ && !journal_unapplied_ && journal_->Known()) return false;
    CloseJournal();
  }
  const std::optional<std::string> existing = ExistingJournalPath();
  if (!existing) return false;
  const std::string& name = *existing;
  if (read_only_) {
    // The headers read before are the files' own: read again through the ranges.
    ReadJournalWithoutWriting();
    return !journal_ranges_.Empty();
  }
  std::unique_ptr<TRedoJournal> journal = NewJournal(name);
  journal->Open();
  if (journal->FileSize() == 0) {
    journal_ = std::move(journal);
    return false;
  }
  // Writers of other processes wait while the records go into the files.
  const bool shared = !exclusive_;
  if (shared && !LockForJournal()) Raise(MARL_LOCKTIMEOUT);
  std::exception_ptr failure;
  bool applied = false;
  try {
    // Another process may have let the journal go (its close applied and deleted it) while this
    // one waited for the locks: what the file found before holds records older than the table
    // files, and the journal now at the name is the one to read.
    std::vector<TJournalRecord> records;
    if (journal->FileSize() > 0) records = journal->ReadRecords();
    // Records written for other files (another table's, or these as they were before the
    // journal began or after) are not replayed into these: the files stay as they are, and the
    // journal is set aside for whoever knows where it belongs.
    if (!records.empty() && !JournalFitsFiles(journal->Origin(), records)) {
      journal->Close();
      RefuseJournal(name, true);
    }
    ReplayJournalWrites(WritesIntoHeldFiles(MergeJournalRecords(records)));
    applied = !records.empty();
    if (applied) {
      // The records may never have been synced (a close keeps such records, and so may a kill):
      // they must outlast the files' syncs, one after another, that make them durable there.
      journal->Sync();
      data_.Flush();
      index_.Flush();
      if (blob_.Opened()) blob_.Flush();
    }
    if (journal->FileSize() > 0) journal->Reset(applied);
    ReleaseCommitMarkersOf(*journal);
  } catch (...) {
    failure = std::current_exception();
  }
  if (shared) UnlockForJournal();
  if (failure) std::rethrow_exception(failure);
  journal_ = std::move(journal);
  return applied;
}

std::vector<TJournalWrite> TDataTable::WritesIntoHeldFiles(
    std::vector<TJournalWrite> writes) const {
  // A file the open found missing (a verification goes on without its BLOB file) or made again
  // empty (a missing index file) is not the file the records were written into: their writes
  // to it go with what it held, which a verification reports and a repair rebuilds.
  std::erase_if(writes, [&](const TJournalWrite& write) {
    return (write.Target == TJournalTarget::kBlob && blob_missing_) ||
           (write.Target == TJournalTarget::kIndex && index_recreated_);
  });
  return writes;
}

void TDataTable::ReadJournalWithoutWriting() {
  // Read as another process's journal is read (CatchUpJournal), the files left as they are:
  // refused as an open that writes refuses a journal of other files, but left where it is.
  CatchUpJournal();
}

// ---- Commits through the journal ----

void TDataTable::JournalCommit(uint64_t commit) {
  journal_batch_.SetCommit(commit);
  commit_part_journaled_ = true;
  // The marker makes the part count: the part, and what it rests on, must be durable first.
  AppendBatch(true);
}

void TDataTable::ApplyCommit() {
  commit_part_journaled_ = false;
  if (!journal_batch_.Empty()) ApplyBatch();
}

void TDataTable::FinishCommit(bool flush) {
  if (journal_batch_.Empty()) return;
  AppendBatch(flush || Session().ForceBufferFlush());
  ApplyBatch();
}

void TDataTable::AbandonCommit() {
  journal_batch_.Clear();
  commit_goes_on_ = false;
  ForgetFileImages();
  if (!commit_part_journaled_) return;
  commit_part_journaled_ = false;
  // No marker will be made: the part is absent, and the journal goes on before it (what is
  // appended next must not follow a part that never counts).
  if (journal_ != nullptr && journal_->Opened() && journal_->LastRecordAt() >= 0) {
    journal_->CutTo(journal_->LastRecordAt());
  }
}

}  // namespace dorvik::marl
