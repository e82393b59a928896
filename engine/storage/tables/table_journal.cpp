#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/storage/files/commit_record.h"
#include "engine/storage/files/os_file.h"
#include "engine/storage/formats/data_file_format.h"
#include "engine/storage/tables/open_table.h"

// The table's redo journal: how its writes reach the files through the journal, and how the
// journal is let go (checkpoints, closes) or replayed (opens).

namespace dorvik::marl {

namespace {
// A journal past this size is emptied after the commit that grew it.
constexpr int64_t kJournalCheckpointBytes = int64_t{8} << 20;
// ... and one that holds only records never synced past this size: emptying it syncs the table
// files, which none of its commits asked for.
constexpr int64_t kUnsyncedJournalCheckpointBytes = int64_t{64} << 20;
// A commit's writes past this size wait in a file beside the journal rather than in memory
// (TJournalBatch::SpillPast), and go into the table files in pieces of the second size.
constexpr size_t kCommitMemoryBytes = size_t{16} << 20;
constexpr size_t kSpilledApplyPiece = size_t{1} << 20;
}  // namespace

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
  AppendBatch(flush);
  ApplyBatch();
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
  return journal;
}

TJournalBinding TDataTable::FilesBinding() {
  // The file's bytes, not the header image: the image may hold a counter not written yet.
  uint8_t header[data_format::kHeaderSize] = {};
  const int64_t got = data_.ReadAt(0, header, data_format::kHeaderSize, true);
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
  const bool foreign = journal_->Append(journal_batch_, flush);
  // Another writer (or a crash) was at the journal: what this process knew of the files may not
  // be what they hold.
  if (foreign) ForgetFileImages();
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
  // Synced or not, the record's writes reach the files: a later synced record may rest on them
  // (an index page it does not hold), so the journal lets them go only once the files are synced.
  files_behind_journal_ = true;
  // Until the writes are all in the files, a checkpoint must apply the journal again.
  journal_unapplied_ = true;
  try {
    for (size_t i = 0; i < journal_batch_.WriteCount(); ++i) {
      const TJournalBatch::TWriteView write = journal_batch_.Write(i);
      if (write.Bytes != nullptr || write.SetsEnd) {
        ApplyJournalWrite(write.Target, write.Offset, write.Bytes, write.Length, write.SetsEnd);
        continue;
      }
      // The batch's bytes are in its file: they come back a piece at a time.
      std::vector<uint8_t> piece(std::min(write.Length, kSpilledApplyPiece));
      for (size_t done = 0; done < write.Length; done += piece.size()) {
        piece.resize(std::min(piece.size(), write.Length - done));
        journal_batch_.ReadWrite(i, done, piece.data(), piece.size());
        ApplyJournalWrite(write.Target, write.Offset + int64_t(done), piece.data(), piece.size(),
                          false);
      }
    }
  } catch (...) {
    ForgetFileImages();
    throw;
  }
  journal_unapplied_ = false;
  journal_batch_.Clear();
  const bool goes_on = commit_goes_on_;
  commit_goes_on_ = false;
  CheckpointWhenDue(goes_on);
}

void TDataTable::CheckpointWhenDue(bool goes_on) {
  // A statement that commits as it goes leaves the journal to its last commit: a checkpoint
  // syncs every file, and one each 8 MB would cost a flushed statement over a large table far
  // more syncs than its commits' records do. The larger limit still bounds the journal.
  const int64_t limit = journal_durable_records_ && !goes_on ? kJournalCheckpointBytes
                                                             : kUnsyncedJournalCheckpointBytes;
  if (journal_->Size() >= limit) CheckpointJournal();
}

void TDataTable::CheckpointJournal() {
  if (!JournalInUse() || !files_open_) return;
  if (journal_ == nullptr || !journal_->Opened()) {
    const std::optional<std::string> name = ExistingJournalPath();
    if (!name) return;
    if (journal_ == nullptr) journal_ = NewJournal(*name);
    journal_->Open();
  }
  if (journal_->FileSize() == 0) return;
  // Records this object did not write (another process's, or a crash's) go into the files
  // again first: applying a record twice gives the same bytes.
  if (!journal_->Known() || journal_unapplied_) {
    ReplayJournalWrites(MergeJournalRecords(journal_->ReadRecords()));
    journal_unapplied_ = false;
    files_behind_journal_ = true;
    journal_unsynced_records_ = true;
  }
  if (files_behind_journal_) SyncFilesBehindJournal();
  journal_->Reset(files_behind_journal_);
  files_behind_journal_ = false;
  journal_durable_records_ = false;
  journal_unsynced_records_ = false;
  ReleaseCommitMarkersOf(*journal_);
}

void TDataTable::ReleaseCommitMarkersOf(TRedoJournal& journal) {
  if (journal.TakeCommitsSeen()) ReleaseCommitMarkers(FolderOf(journal.Path()));
}

void TDataTable::CloseJournal() {
  if (journal_ != nullptr) journal_->Close();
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
  // synced records where they are, all of them in the files: syncing the files here could fail
  // unheard. The table's next use goes on with the journal, the 8 MB checkpoint or a final close
  // lets it go, and an open of another process applies it (a sync failing there is raised).
  if (keeping && journal_durable_records_ && !journal_unapplied_) return true;
  // Records never synced stay too, whatever the close, and nothing is synced: they are the only
  // whole copy of their commits, whose writes the files hold unsynced. Letting them go would
  // take syncing the journal and then the files, which none of those commits asked for; without
  // it a later sync of the files (a flushed commit's, one after another) could make part of a
  // commit durable. A later flushed record takes them along in its sync; a checkpoint, or the
  // open that applies them, syncs the journal before the files.
  // (Records another process appended meanwhile stay with them: whoever lets the journal go
  // syncs it first.)
  if (!journal_durable_records_ && !journal_unapplied_ && journal_->Size() > 0) return true;
  // Other processes may write a shared table: its journal is let go under the write locks, or
  // left for the next checkpoint (or open) when they cannot be had now.
  const bool shared = !exclusive_;
  if (shared && !LockForJournal()) return false;
  std::exception_ptr failure;
  try {
    // An empty journal stays: nothing in it can meet later changes of the files.
    if (journal_->FileSize() > 0) {
      // Records of other processes, or ones whose writes failed, go into the files again first:
      // applying a record twice gives the same bytes.
      if (!journal_->Known() || journal_unapplied_) {
        ReplayJournalWrites(MergeJournalRecords(journal_->ReadRecords()));
        journal_unapplied_ = false;
        files_behind_journal_ = true;
        journal_durable_records_ = true;
        journal_unsynced_records_ = true;
      }
      // A synced record holds a commit that must last: the files are synced before the journal
      // lets it go (and the journal before them, for records after it that were not synced).
      if (files_behind_journal_ && journal_durable_records_) SyncFilesBehindJournal();
      // Deleted rather than emptied: should the deletion not last (a power loss), the records
      // it held are in the files already and applying them again changes nothing. Processes
      // that still hold it open find it gone at their next append (TRedoJournal::FileSize).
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

bool TDataTable::RecoverJournal() {
  if (!JournalInUse()) return false;
  // A journal this table left open at its last close holds only what its files hold, unless
  // another process wrote it (or let it go) since.
  if (journal_ != nullptr && journal_->Opened()) {
    if (!read_only_ && !journal_unapplied_ && journal_->Known()) return false;
    CloseJournal();
  }
  const std::optional<std::string> existing = ExistingJournalPath();
  if (!existing) return false;
  const std::string& name = *existing;
  if (read_only_) {
    CheckJournalApplied(name);
    return false;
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

void TDataTable::CheckJournalApplied(const std::string& journal) {
  std::optional<TJournalBinding> origin;
  const std::vector<TJournalRecord> records = ReadJournalFile(journal, &origin);
  if (records.empty()) return;
  // Refused as an open that writes refuses it, but left where it is: a read-only open changes
  // nothing, and without the write locks it may have read the journal of a writer at work
  // before the files that writer reached since.
  if (!JournalFitsFiles(origin, records)) RefuseJournal(journal, false);
  std::vector<uint8_t> bytes;
  // The length each file must have where the records set its end: the last end set, or past it
  // the end of the writes that followed.
  std::map<TFileHandler*, int64_t> lengths;
  for (const TJournalWrite& write : WritesIntoHeldFiles(MergeJournalRecords(records))) {
    TFileHandler& file = JournalTargetFile(write.Target);
    const auto count = static_cast<int64_t>(write.Bytes.size());
    if (write.SetsEnd) {
      lengths[&file] = write.Offset;
      continue;
    }
    if (auto it = lengths.find(&file); it != lengths.end()) {
      it->second = std::max(it->second, write.Offset + count);
    }
    bytes.assign(write.Bytes.size(), 0);
    const bool held = file.Opened() &&
                      file.ReadAt(write.Offset, bytes.data(), count, true) == count &&
                      bytes == write.Bytes;
    if (!held) RaiseEngineError(MARL_FILECORRUPT, "", "", "", journal, "", "", "");
  }
  for (const auto& [file, length] : lengths) {
    if (!file->Opened() || file->GetSize() != length) {
      RaiseEngineError(MARL_FILECORRUPT, "", "", "", journal, "", "", "");
    }
  }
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
