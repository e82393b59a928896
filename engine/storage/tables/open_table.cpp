#include "engine/storage/tables/open_table.h"

#include <algorithm>
#include <utility>

#include "engine/base/errors.h"
#include "engine/base/name_rules.h"
#include "engine/expr/value_convert.h"
#include "engine/storage/files/commit_record.h"
#include "engine/storage/files/lock_retry.h"
#include "engine/storage/files/os_file.h"
#include "engine/storage/files/paths.h"
#include "engine/storage/tables/database_directory.h"

namespace dorvik::marl {

namespace {

// Every record's lock byte: records 1 to INT32_MAX lie below the data file's header byte.
constexpr int64_t kRecordSpanOffset = data_format::RecordLockOffset(INT32_MAX);
constexpr int64_t kRecordSpanLength = data_format::RecordLockOffset(1) - kRecordSpanOffset + 1;

constexpr uint32_t kInitialBitmapSize = 8192;

// A name with the extension replaced: "Orders.DAT" or "Orders" with ".IDX" gives "Orders.IDX".
std::string WithExtension(std::string_view name, std::string_view extension) {
  return RemoveFileExt(name, ".DAT") + std::string(extension);
}

bool SameLimits(const TBufferLimits& a, const TBufferLimits& b) {
  return a.MaxDataBufferSize == b.MaxDataBufferSize &&
         a.MaxDataBufferCount == b.MaxDataBufferCount &&
         a.MaxIndexBufferSize == b.MaxIndexBufferSize &&
         a.MaxBlobBufferSize == b.MaxBlobBufferSize && a.MaxBlobBufferCount == b.MaxBlobBufferCount;
}

}  // namespace

TDataTable::TDataTable(TDataDirectory* directory)
    : directory_(directory), data_(this), index_(this, &data_), blob_(this, &data_) {
  held_locks_.SetSize(kInitialBitmapSize);
  cursor_locks_.SetSize(kInitialBitmapSize);
  deferred_unlocks_.SetSize(kInitialBitmapSize);
  // Chains freed or rewritten wait until the records no longer point at them (FlushBuffers).
  blob_.SetDeferFrees(true);
  for (TFileHandler* file :
       {static_cast<TFileHandler*>(&data_), static_cast<TFileHandler*>(&index_),
        static_cast<TFileHandler*>(&blob_)}) {
    file->SetBeforeDirectWrite([this] { CheckpointBeforeDirectWrite(); });
  }
  data_.SetJournalRanges(&journal_ranges_, TJournalTarget::kData);
  index_.SetJournalRanges(&journal_ranges_, TJournalTarget::kIndex);
  blob_.SetJournalRanges(&journal_ranges_, TJournalTarget::kBlob);
}

TDataTable::~TDataTable() { CloseForDestruction(); }

void TDataTable::CloseForDestruction() noexcept {
  try {
    in_transaction_ = false;
    if (files_open_) {
      open_count_ = 1;
      Close(true);
    }
  } catch (...) {
    // A destructor cannot report: the files are closed below by their own destructors.
  }
}

std::string TDataTable::DatabaseName() const {
  return directory_ != nullptr ? directory_->GetDatabaseName() : std::string();
}

TDataSession& TDataTable::Session() const { return directory_->Session(); }

const TBufferLimits& TDataTable::BufferLimits() const { return Session().BufferLimits(); }

TPageBudget* TDataTable::PageBudget() const { return &Session().PageBudget(); }

bool TDataTable::ForceBufferFlush() const { return Session().ForceBufferFlush(); }

bool TDataTable::StrictChangeDetection() const { return Session().StrictChangeDetection(); }

std::string TDataTable::PrivateDirectory() const { return Session().GetPrivateDirectory(); }

bool TDataTable::NoPrimaryKey() const { return index_.Opened() && index_.GetNoPrimaryKey(); }

void TDataTable::SetIndexRecordCount(int32_t count) { index_.SetRecordCount(count); }

void TDataTable::SetName(std::string_view name) { name_ = ExtractBaseName(name, ".DAT"); }

std::string TDataTable::FileNameOf(std::string_view extension) const {
  const std::string path = directory_ != nullptr ? directory_->Path() : std::string();
  return path + WithExtension(name_, extension);
}

std::optional<std::string> TDataTable::ExistingJournalPath() const {
  const std::string given = FileNameOf(".JNL");
  if (GetFileAttr(given) < 0) return std::nullopt;
  return ResolveFileName(given);
}

std::string TDataTable::JournalPath() const {
  if (std::optional<std::string> existing = ExistingJournalPath()) return *existing;
  return WithExtension(ResolveFileName(FileNameOf(".DAT")), ".JNL");
}

void TDataTable::Raise(uint16_t code) const { RaiseTableError(code, name_, DatabaseName()); }

void TDataTable::SetFileNames() {
  data_.FileName = FileNameOf(".DAT");
  index_.FileName = FileNameOf(".IDX");
  blob_.FileName = FileNameOf(".BLB");
}

void TDataTable::PrepareFileFlags() {
  for (TFileHandler* file :
       {static_cast<TFileHandler*>(&data_), static_cast<TFileHandler*>(&index_),
        static_cast<TFileHandler*>(&blob_)}) {
    file->Exclusive = exclusive_;
    file->InMemory = in_memory_;
    file->Temporary = temporary_;
    // The data file opens first in every open (OpenTableFiles, ReopenKept).
    file->SharedBehindDataFile = file != &data_ && !exclusive_;
  }
}

void TDataTable::SizeBitmaps() {
  const uint32_t wanted = static_cast<uint32_t>(std::max<int32_t>(data_.NextRecordNo(), 1)) + 1;
  for (TRecordsBitmap* bitmap : {&held_locks_, &cursor_locks_, &deferred_unlocks_}) {
    if (bitmap->Size() < wanted) bitmap->SetSize(wanted);
  }
}

// ---- Lifecycle ----

void TDataTable::Open() {
  AddOpen();
  if (files_open_) return;
  OpenFiles();
}

void TDataTable::OpenFiles() {
  if (kept_.has_value() && ReopenKept()) return;
  // The journal ranges kept with a journal left open serve the files again only while the
  // journal is as this object knew it (nobody wrote it, let it go or applied it since).
  if (journal_ != nullptr && journal_->Opened() && (journal_unapplied_ || !journal_->Known())) {
    CloseJournal();
  }
  index_recreated_ = false;
  record_index_pending_ = false;
  blob_missing_ = false;
  unclean_ = false;
  checked_ = false;
  reopened_kept_ = false;
  files_open_ = true;
  seen_commit_mark_ = 0;
  SetFileNames();
  PrepareFileFlags();
  try {
    OpenTableFiles();
    // The records may have rewritten any header (the journal's table grew a field, a BLOB file,
    // an index): what was sized from the headers read before them (the field descriptors, the
    // index slots' caches, the BLOB blocks) is sized again from the headers they left, and those
    // go through the header checks as every open's do.
    if (RecoverJournal()) {
      CloseTableFiles();
      OpenTableFiles();
    }
  } catch (...) {
    Close(true);
    throw;
  }
}

void TDataTable::OpenTableFiles() {
  data_.Open();
  try {
    index_.Open();
  } catch (const EMarlEngineError& error) {
    // A file cut inside its header holds no index definition: for a verification it is no
    // index file at all, and is made again as a missing one is.
    const bool cut = error.ErrorCode != MARL_OSENOENT && open_for_verify_ && index_.HeaderCut();
    if (error.ErrorCode != MARL_OSENOENT && !cut) throw;
    if (cut) index_.DeleteFile();
    index_recreated_ = true;
    record_index_pending_ = true;
    index_.CreateFile();
    // The new file defines no index: it stands for a table without primary key until the
    // definitions are restored, so that the header check of later opens accepts it.
    index_.SetNoPrimaryKey(true);
    index_.WriteHeader(true);
    index_.Close();
    index_.Open();
  }
  if (data_.BlobFieldCount() > 0) {
    blob_.SetBlockSize(data_.BlobBlockSize());
    try {
      blob_.Open();
    } catch (const EMarlEngineError& error) {
      if (error.ErrorCode != MARL_OSENOENT || !open_for_verify_) throw;
      blob_missing_ = true;
    }
  }
  read_only_ = data_.ReadOnly || index_.ReadOnly || (blob_.Opened() && blob_.ReadOnly);
  read_only_attribute_ = data_.ReadOnlyAttribute || index_.ReadOnlyAttribute ||
                         (blob_.Opened() && blob_.ReadOnlyAttribute);
  if (read_only_attribute_) read_only_ = true;
  read_slot_index_ = statement_slot_index_ = 0;
}

void TDataTable::CloseTableFiles() {
  // Nothing is buffered yet but what the headers read before the records said.
  index_.ReleaseAllPages(false);
  index_.ReleaseAllPages(true);
  index_.Close();
  blob_.ReleaseAllBlocks();
  blob_.Close();
  data_.Close();
}

void TDataTable::RecreateBlobFile() {
  blob_.SetBlockSize(data_.BlobBlockSize());
  blob_.CreateFile();
  blob_.WriteHeader(true);
  blob_missing_ = false;
}

void TDataTable::Close(bool release) {
  DropKept();
  CloseFiles(release, false);
}

void TDataTable::CloseKeepingBuffers(bool release) { CloseFiles(release, true); }

void TDataTable::CloseFiles(bool release, bool keep) {
  if (!files_open_) return;
  RemoveOpen();
  if (open_count_ > 0 || in_transaction_) return;
  ReleaseFiles(release, keep);
}

void TDataTable::ReleaseFiles(bool release, bool keep) {
  // Whatever fails on the way, the files are closed and the locks given up.
  std::exception_ptr failure;
  bool journal_stays = false;
  try {
    if (exclusive_ && !read_only_) {
      if (release && temporary_) {
        DiscardBuffers(release, false);
      } else {
        FlushBuffers({.Release = release});
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    UnlockRecords(false);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (locks_spanned_) {
    // A failed release above: the span goes whole, as the files' close would take it.
    data_.UnlockSpanKeeping(kRecordSpanOffset, kRecordSpanLength, {});
    locks_spanned_ = false;
  }
  ReleaseReservedLocks();
  cursor_locks_.ClearAll();
  held_locks_.ClearAll();
  deferred_unlocks_.ClearAll();
  try {
    if (read_lock_) ReadUnlock();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  read_lock_ = false;
  try {
    if (write_lock_) WriteUnlock();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  write_lock_ = false;
  file_write_locks_ = false;
  if (statement_read_lock_) {
    try {
      EndReadLock();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    statement_read_lock_ = false;
  }
  read_slot_index_ = statement_slot_index_ = 0;
  // The journal's locks cover the table's own read slots and write lock: those go first, or the
  // close would wait on itself.
  if (!failure) {
    try {
      if (!read_only_) journal_stays = CheckpointJournalAtClose(keep);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  // Seen unchanged since the last look (a change of the journal clears it), and nothing of it
  // dropped below: a reopen that finds the mark again spares the look.
  const bool journal_as_seen =
      journal_stays || (journal_ranges_.Empty() && !journal_unapplied_ &&
                        (journal_ == nullptr || !journal_->Opened() || journal_->KnownSize() == 0));
  const uint64_t journal_mark = journal_as_seen ? seen_commit_mark_ : 0;
  if (!journal_stays) CloseJournal();
  std::optional<TKeptState> kept;
  if (keep && !failure) {
    try {
      if (CanKeepBuffers()) {
        TKeptState state;
        state.blob = blob_.Opened();
        state.limits = Session().BufferLimits();
        state.journal_mark = journal_mark;
        const TFileHandler* files[3] = {&data_, &index_, &blob_};
        bool known = true;
        for (size_t i = 0; i < 3 && known; ++i) {
          if (!files[i]->Opened()) continue;
          const std::optional<TFileIdentity> identity = IdentityOf(*files[i], true);
          known = identity.has_value();
          if (known) state.files[i] = *identity;
        }
        if (known) kept = state;
      }
    } catch (...) {
      // A table that cannot tell its state is closed as usual.
      kept.reset();
    }
  }
  if (kept.has_value()) {
    KeepBuffers(*kept);
  } else if (index_.Opened()) {
    // Dropped before closing: whatever was not flushed above must not reach the file.
    index_.ReleaseAllPages(false);
    index_.ReleaseAllPages(true);
    index_.Close();
  }
  if (!kept.has_value()) {
    if (blob_.Opened()) {
      blob_.ReleaseAllBlocks();
      blob_.Close();
    }
    if (data_.Opened()) data_.Close();
  }
  index_recreated_ = false;
  record_index_pending_ = false;
  written_ = false;
  files_open_ = false;
  seen_commit_mark_ = 0;
  transaction_lock_ = false;
  if (failure) std::rethrow_exception(failure);
}

std::optional<TDataTable::TFileIdentity> TDataTable::IdentityOf(const TFileHandler& file,
                                                                bool closing) {
  struct stat info {};
  // The open file's own status: that of the file the buffers came from even where another file
  // has taken its name since, and right after a reopen the status the open found. A close
  // after reads only keeps the open's status: what the buffers hold is vouched for by the
  // headers' change counters, which the reopen compares too, so a status older than the last
  // write of another process costs at most a reading afresh.
  if (file.File() == nullptr) return std::nullopt;
  if (!(closing && file.File()->UnwrittenOpenStatus(&info)) && !file.File()->Status(&info)) {
    return std::nullopt;
  }
  TFileIdentity identity;
  identity.device = info.st_dev;
  identity.inode = info.st_ino;
  identity.size = info.st_size;
  identity.modified_ns = int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
  return identity;
}

bool TDataTable::CanKeepBuffers() {
  if (in_memory_ || temporary_ || unclean_ || record_index_pending_) return false;
  if (!data_.Opened() || !index_.Opened()) return false;
  for (int slot = 1; slot <= index_.GetIndexCount(); ++slot) {
    if (index_.IsTemporarySlot(slot)) return false;
  }
  if (index_.PinnedPages() != 0) return false;
  // Changes not written yet show in the headers: those are dropped as the files close.
  if (data_.Header().Changed() || data_.FieldDefsChanged() || index_.HeaderChanged() ||
      (BlobInUse() && (blob_.HeaderChanged() || blob_.HasDeferredFrees()))) {
    return false;
  }
  // Whether the files still hold what the buffers were read from or written to is asked at
  // the reopen, which compares the headers' change counters with the files' before it uses
  // anything kept: asked here as well, it would only cost two reads at every close.
  return true;
}

void TDataTable::KeepBuffers(TKeptState state) {
  // Only the handles close: the file objects' own Close would drop what they hold. The
  // descriptors stay with the handlers for the reopen, which finds out whether they still serve.
  if (blob_.Opened()) blob_.CloseKeepingDescriptor();
  if (index_.Opened()) index_.CloseKeepingDescriptor();
  if (data_.Opened()) data_.CloseKeepingDescriptor();
  kept_ = state;
}

bool TDataTable::ReopenKept() {
  const TKeptState state = *kept_;
  kept_.reset();
  bool same = SameLimits(state.limits, Session().BufferLimits());
  uint64_t mark = 0;
  if (same) {
    // The file names are those of the last opening: a rename or a delete forgets the table.
    PrepareFileFlags();
    try {
      TFileHandler* files[3] = {&data_, &index_, &blob_};
      for (size_t i = 0; i < 3 && same; ++i) {
        if (i == 2 && !state.blob) continue;
        files[i]->TFileHandler::Open();
        same = IdentityOf(*files[i]) == state.files[i];
      }
      // Commits of other processes may wait in the journal, the files unchanged: their ranges
      // are read first, and the headers through them. A change that left size and time as they
      // were still counts up the header.
      // The commit mark found again tells the journal is as the close left it, unlooked at.
      bool files_may_differ = true;
      if (same) {
        files_open_ = true;
        try {
          mark = CommitMark();
          const bool journal_as_seen = mark != 0 && mark == state.journal_mark;
          files_may_differ = (!journal_as_seen && CatchUpJournal()) || !JournalHoldsRecords();
        } catch (...) {
          files_open_ = false;
          throw;
        }
        files_open_ = false;
      }
      same = same && (!files_may_differ ||
                      (!data_.RereadHeaderIfChanged() && !index_.RereadHeaderIfChanged() &&
                       !(state.blob && blob_.RereadHeaderIfChanged())));
    } catch (const EMarlEngineError&) {
      // The open afresh reports what is wrong.
      same = false;
    }
  }
  if (!same) {
    DropKept();
    return false;
  }
  files_open_ = true;
  // The look above (or the close's, the mark unchanged) stands for the mark taken before it.
  seen_commit_mark_ = mark;
  index_recreated_ = false;
  record_index_pending_ = false;
  reopened_kept_ = true;
  index_.ResetStats();
  blob_.ResetStats();
  read_only_ = data_.ReadOnly || index_.ReadOnly || (blob_.Opened() && blob_.ReadOnly);
  read_only_attribute_ = data_.ReadOnlyAttribute || index_.ReadOnlyAttribute ||
                         (blob_.Opened() && blob_.ReadOnlyAttribute);
  if (read_only_attribute_) read_only_ = true;
  read_slot_index_ = statement_slot_index_ = 0;
  return true;
}

void TDataTable::DropKept() {
  kept_.reset();
  reopened_kept_ = false;
  checked_ = false;
  if (files_open_) return;
  // The file objects hold the kept buffers with their handles closed (or some reopened): the
  // file objects' own closes free both, and the descriptors kept with them.
  index_.ReleaseAllPages(false);
  index_.Close();
  blob_.ReleaseAllBlocks();
  blob_.Close();
  if (data_.Opened()) {
    data_.Close();
  } else {
    data_.ClearBuffers();
    data_.TFileHandler::Close();
  }
}

void TDataTable::CreateFiles(const TTableStructure& structure) {
  AddOpen();
  files_open_ = true;
  seen_commit_mark_ = 0;
  MakeFiles(structure);
}

void TDataTable::MakeFiles(const TTableStructure& structure) {
  SetFileNames();
  PrepareFileFlags();
  // A journal of an earlier table of the name belongs to files no longer there.
  DeleteJournalFile();
  // A new table is held exclusively until its creator closes it.
  for (TFileHandler* file :
       {static_cast<TFileHandler*>(&data_), static_cast<TFileHandler*>(&index_),
        static_cast<TFileHandler*>(&blob_)}) {
    file->Exclusive = true;
  }
  exclusive_ = true;
  try {
    TDataTableInfo info;
    info.LanguageId = structure.LanguageId;
    info.SortId = structure.SortId;
    info.UserMajorVersion = structure.UserMajorVersion;
    info.UserMinorVersion = structure.UserMinorVersion;
    info.Encrypted = structure.Encrypted;
    info.Password = structure.Encrypted ? structure.Password : std::string();
    info.Description = structure.Description;
    info.BlobBlockSize = structure.BlobBlockSize;
    info.Fields = structure.Fields;
    data_.CreateTable(info);
    if (structure.LastAutoIncValue > 0) data_.SetLastUniqueId(structure.LastAutoIncValue);
    data_.WriteHeader(true);
    data_.WriteFieldDefs();
    index_.CreateFile();
    index_.SetPrimaryIndex(structure.Indexes.empty() ? TIndexDescriptor{} : structure.Indexes[0]);
    for (size_t i = 1; i < structure.Indexes.size(); ++i) index_.AddIndex(structure.Indexes[i]);
    if (structure.TextIndex.FieldCount > 0) {
      TIndexDescriptor text = structure.TextIndex;
      text.Name = kSysTextName;
      // Word keys are stored with both compressions, whatever the caller's descriptor says.
      text.KeySize = kSysTextKeySize;
      text.Compression = kCompressFull;
      index_.SetDescriptor(kSysTextSlot, text);
    }
    index_.WriteHeader(true);
    if (data_.BlobFieldCount() > 0) {
      blob_.SetBlockSize(structure.BlobBlockSize);
      blob_.CreateFile();
      blob_.WriteHeader(true);
    }
    // A table reported made must not be found after a power loss as files without their
    // headers, which no open takes.
    if (JournalInUse()) {
      data_.Flush();
      index_.Flush();
      if (blob_.Opened()) blob_.Flush();
    }
  } catch (...) {
    // A table half made is no table: the files this creation made go again, so that no data file
    // without its header and descriptors, nor an index or BLOB file without its header, passes
    // for one. The creation's own error is the one reported.
    std::vector<TFileHandler*> made;
    for (TFileHandler* file :
         {static_cast<TFileHandler*>(&data_), static_cast<TFileHandler*>(&index_),
          static_cast<TFileHandler*>(&blob_)}) {
      if (file->Opened()) made.push_back(file);
    }
    try {
      Close(true);
    } catch (...) {
    }
    for (TFileHandler* file : made) {
      try {
        file->DeleteFile();
      } catch (...) {
      }
    }
    throw;
  }
  read_only_ = false;
  read_only_attribute_ = false;
}

void TDataTable::DeleteFiles() {
  SetFileNames();
  PrepareFileFlags();
  data_.DeleteFile();
  // A table whose index file is missing is still a table (opening recreates the index file).
  if (index_.FileExists()) index_.DeleteFile();
  if (blob_.FileExists()) blob_.DeleteFile();
  DeleteJournalFile();
}

void TDataTable::RenameFiles(std::string_view new_name, bool backup) {
  SetFileNames();
  PrepareFileFlags();
  const std::string base =
      ContainsPath(new_name) || in_memory_
          ? std::string(new_name)
          : (directory_ != nullptr ? directory_->Path() : std::string()) + std::string(new_name);
  struct Target {
    TFileHandler* file;
    const char* extension;
    const char* backup_extension;
  };
  const Target targets[] = {
      {&data_, ".DAT", ".DBK"}, {&index_, ".IDX", ".IBK"}, {&blob_, ".BLB", ".BBK"}};
  // The journal goes with the files it holds records of (a backup needs none: its records are
  // in the files already, which a crash leftover was applied to when the table opened).
  CloseJournal();
  if (JournalInUse()) {
    const std::optional<std::string> existing = ExistingJournalPath();
    const std::string journal = existing.value_or(FileNameOf(".JNL"));
    const std::string destination = WithExtension(base, ".JNL");
    const bool exists = existing.has_value();
    if (exists && !backup) {
      // Its records of commits over several tables count there only beside their markers.
      CarryCommitMarkers(journal, destination);
      if (!OSRenameFile(journal, destination)) Raise(MARL_WRITEERR);
    } else {
      if (exists && !OSDeleteFile(journal)) Raise(MARL_FILEDELETEFAIL);
      // A journal under the new name belongs to files no longer there.
      if (!backup && GetFileAttr(destination) >= 0 && !OSDeleteFile(destination)) {
        Raise(MARL_FILEDELETEFAIL);
      }
    }
  }
  for (const Target& target : targets) {
    const std::string destination =
        WithExtension(base, backup ? target.backup_extension : target.extension);
    if (backup && FileExistsOf(destination, in_memory_)) {
      TFileHandler old;
      old.FileName = destination;
      old.InMemory = in_memory_;
      old.DeleteFile();
    }
    if (target.file->FileExists()) target.file->RenameFile(destination);
  }
}

void TDataTable::BackupIndexFile() {
  FlushBuffers({});
  // The copy is of the file's own bytes: what waits in the journal goes into them first.
  CheckpointJournal();
  index_.CopyToFile(FileNameOf(".IBK"), false, TProgressEvent(), 0);
}

void TDataTable::RestoreIndexFile(bool skip_copy, bool delete_backup) {
  const std::string backup = FileNameOf(".IBK");
  if (!skip_copy) {
    CheckpointJournal();
    index_.CopyFromFile(backup, false, TProgressEvent(), 0);
    index_.ReadHeader();
  }
  if (delete_backup && FileExistsOf(backup, in_memory_)) {
    TFileHandler old;
    old.FileName = backup;
    old.InMemory = in_memory_;
    old.DeleteFile();
  }
}

void TDataTable::CheckFiles() {
  if (reopened_kept_ && checked_) {
    reopened_kept_ = false;
    return;
  }
  checked_ = false;
  data_.CheckHeader(
      [](std::string_view text, uint8_t type) { return IsValidSqlValue(text, type); });
  if (!index_recreated_) index_.CheckHeader();
  if (BlobInUse()) blob_.CheckHeader();
  checked_ = true;
}

void TDataTable::CheckVersions() {
  data_.CheckVersion();
  index_.CheckVersion();
  if (BlobInUse()) blob_.CheckVersion();
}

// ---- Record locks ----

bool TDataTable::RecordHeld(int32_t record_no) const {
  return record_no >= 1 && static_cast<uint32_t>(record_no) <= held_locks_.Size() &&
         held_locks_.GetBit(static_cast<uint32_t>(record_no));
}

bool TDataTable::RecordCursorLocked(int32_t record_no) const {
  return record_no >= 1 && static_cast<uint32_t>(record_no) <= cursor_locks_.Size() &&
         cursor_locks_.GetBit(static_cast<uint32_t>(record_no));
}

void TDataTable::SetCursorLock(int32_t record_no, bool locked) {
  if (record_no < 1) return;
  SizeBitmaps();
  if (static_cast<uint32_t>(record_no) >= cursor_locks_.Size()) {
    cursor_locks_.SetSize(static_cast<uint32_t>(record_no) + 1);
  }
  if (locked) {
    cursor_locks_.SetBit(static_cast<uint32_t>(record_no));
  } else {
    cursor_locks_.ClearBit(static_cast<uint32_t>(record_no));
  }
}

bool TDataTable::LockRecord(int32_t record_no) {
  if (Lockless()) return false;
  if (record_no <= 0) Raise(MARL_RECLOCKFAILED);
  SizeBitmaps();
  const auto bit = static_cast<uint32_t>(record_no);
  for (TRecordsBitmap* bitmap : {&held_locks_, &cursor_locks_, &deferred_unlocks_}) {
    if (bitmap->Size() <= bit) bitmap->SetSize(bit + 1);
  }
  if (transaction_lock_ && held_locks_.GetBit(bit)) return false;
  return TakeRecordLock(record_no);
}

bool TDataTable::TakeRecordLock(int32_t record_no) {
  const auto bit = static_cast<uint32_t>(record_no);
  if (locks_spanned_) {
    // The span holds every record, and no other writer changes the table under the transaction
    // lock.
    MarkRecordHeld(bit);
    return false;
  }
  if (transaction_lock_ && in_transaction_) {
    // A transaction's appends lock new slots one after another, and keep them to its end: the
    // slots past the file's end are locked a run at a time. No other writer can append meanwhile
    // (the transaction lock keeps them out) and no reader can see those slots before the commit,
    // so nobody meets the extra locks but a lock of a record the table does not have.
    const bool reserved = bit <= reserved_locks_.Size() && reserved_locks_.GetBit(bit);
    if (reserved || (record_no == data_.NextRecordNo() && ReserveAppendLocks(record_no))) {
      if (reserved) reserved_locks_.ClearBit(bit);
      MarkRecordHeld(bit);
      return false;
    }
  }
  const bool strict = Session().StrictChangeDetection();
  bool changed = false;
  bool took_read_lock = false;
  if (!strict && !read_lock_) {
    changed = ReadLock();
    took_read_lock = true;
  }
  int failures = 0;
  while (true) {
    if (data_.LockRecord(record_no)) {
      MarkRecordHeld(bit);
      if (took_read_lock) ReadUnlock();
      if (++interval_record_locks_ >= kRecordLocksBeforeSpan && !span_tried_ && transaction_lock_ &&
          in_transaction_) {
        SpanRecordLocks();
      }
      return changed;
    }
    if (took_read_lock) {
      ReadUnlock();
      took_read_lock = false;
    }
    ++failures;
    if (failures > Session().LockRetryCount()) break;
    EnginePause(std::chrono::milliseconds(Session().LockWaitTime()));
    if (!strict && !changed && !read_lock_) {
      changed = ReadLock();
      took_read_lock = true;
    }
  }
  Raise(MARL_RECLOCKFAILED);
}

void TDataTable::SpanRecordLocks() {
  span_tried_ = true;
  if (NoFileLocks() || directory_ == nullptr || !directory_->StatementTransaction()) return;
  // Only for a statement's own transaction: it commits every interval, so others wait at most
  // an interval for a record; a caller's transaction may stay open while its user works.
  // Every lock this table holds in the span is a one-byte one: its held records and the slots
  // locked ahead of appends.
  int64_t own = held_locks_.CountSet();
  if (reserved_any_) own += reserved_locks_.CountSet();
  if (!data_.LockSpanOver(kRecordSpanOffset, kRecordSpanLength, own)) return;
  locks_spanned_ = true;
  // The reserved slots are the span's now; appends take theirs from it.
  reserved_locks_.ClearAll();
  reserved_any_ = false;
}

void TDataTable::ReleaseSpannedLocks(const std::function<bool(uint32_t)>& wanted) {
  std::vector<int64_t> kept;
  for (uint32_t n = held_locks_.NextSet(0); n != 0; n = held_locks_.NextSet(n)) {
    if (!wanted(n)) kept.push_back(data_format::RecordLockOffset(static_cast<int32_t>(n)));
  }
  std::reverse(kept.begin(), kept.end());
  if (!data_.UnlockSpanKeeping(kRecordSpanOffset, kRecordSpanLength, kept)) {
    Raise(MARL_UNLOCKFAILED);
  }
  locks_spanned_ = false;
  for (uint32_t n = held_locks_.NextSet(0); n != 0; n = held_locks_.NextSet(n)) {
    if (!wanted(n)) continue;
    held_locks_.ClearBit(n);
    if (n <= deferred_unlocks_.Size()) deferred_unlocks_.ClearBit(n);
  }
}

void TDataTable::UnlockRecord(int32_t record_no) {
  if (Lockless()) return;
  if (record_no > 0 && transaction_lock_) {
    SizeBitmaps();
    const auto bit = static_cast<uint32_t>(record_no);
    if (deferred_unlocks_.Size() <= bit) deferred_unlocks_.SetSize(bit + 1);
    deferred_unlocks_.SetBit(bit);
    return;
  }
  if (!RecordHeld(record_no)) Raise(MARL_UNLOCKFAILED);
  if (!ReleaseRecordLock(record_no)) Raise(MARL_UNLOCKFAILED);
  held_locks_.ClearBit(static_cast<uint32_t>(record_no));
  if (static_cast<uint32_t>(record_no) < deferred_unlocks_.Size()) {
    deferred_unlocks_.ClearBit(static_cast<uint32_t>(record_no));
  }
}

namespace {
// Slots locked ahead of a transaction's appends at a time.
constexpr int32_t kAppendLockRun = 64;
}  // namespace

bool TDataTable::ReserveAppendLocks(int32_t first) {
  const auto count =
      static_cast<int32_t>(std::min<int64_t>(kAppendLockRun, int64_t{INT32_MAX} - first + 1));
  const int32_t last = first + count - 1;
  if (!data_.LockByteRun(data_format::RecordLockOffset(last), count)) return false;
  if (reserved_locks_.Size() < static_cast<uint32_t>(last)) {
    reserved_locks_.SetSize(static_cast<uint32_t>(last));
  }
  for (int32_t n = first + 1; n <= last; ++n) reserved_locks_.SetBit(static_cast<uint32_t>(n));
  reserved_any_ = true;
  return true;
}

bool TDataTable::ReleaseReservedLocks() {
  // Every close comes here; the bitmap spans the whole file and is empty unless a transaction
  // appended.
  if (!reserved_any_) return true;
  reserved_any_ = false;
  bool ok = true;
  uint32_t n = reserved_locks_.NextSet(0);
  while (n != 0) {
    uint32_t last = n;
    while (last + 1 <= reserved_locks_.Size() && reserved_locks_.GetBit(last + 1)) ++last;
    ok = data_.UnlockByteRun(data_format::RecordLockOffset(static_cast<int32_t>(last)),
                             int64_t{last} - n + 1) &&
         ok;
    for (uint32_t k = n; k <= last; ++k) reserved_locks_.ClearBit(k);
    n = reserved_locks_.NextSet(last);
  }
  return ok;
}

void TDataTable::UnlockRecords(bool deferred_only) {
  // Every close and every end of a transaction comes here: the held records are found a word at
  // a time, not bit by bit.
  auto wanted = [&](uint32_t n) {
    return !deferred_only || (n <= deferred_unlocks_.Size() && deferred_unlocks_.GetBit(n));
  };
  if (NoFileLocks() || transaction_lock_) {
    for (uint32_t n = held_locks_.NextSet(0); n != 0; n = held_locks_.NextSet(n)) {
      if (wanted(n)) UnlockRecord(static_cast<int32_t>(n));
    }
    return;
  }
  interval_record_locks_ = 0;
  span_tried_ = false;
  if (locks_spanned_) {
    ReleaseSpannedLocks(wanted);
    return;
  }
  // A transaction may end holding thousands of record locks, mostly of records far apart (an
  // UPDATE or DELETE of every tenth row). They go with as few system calls as the file allows:
  // one for all the runs of consecutive records that no other lock of this process lies between.
  // The runs go from the highest record down: those lock bytes lie lowest in the file, where the
  // system's ordered list of this file's locks begins, so no release walks past all the locks
  // still held (released upwards, a transaction's locks cost time growing with the square of
  // their number).
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  for (uint32_t n = held_locks_.NextSet(0); n != 0; n = held_locks_.NextSet(n)) {
    if (!wanted(n)) continue;
    if (!runs.empty() && runs.back().second + 1 == n) {
      runs.back().second = n;
    } else {
      runs.emplace_back(n, n);
    }
  }
  std::reverse(runs.begin(), runs.end());
  std::vector<std::pair<int64_t, int64_t>> bytes;
  bytes.reserve(runs.size());
  for (const auto& [first, last] : runs) {
    bytes.emplace_back(data_format::RecordLockOffset(static_cast<int32_t>(last)),
                       int64_t{last} - first + 1);
  }
  const size_t released = data_.UnlockByteRuns(bytes);
  for (size_t i = 0; i < runs.size(); ++i) {
    const auto [first, last] = runs[i];
    if (i >= released && !data_.UnlockByteRun(bytes[i].first, bytes[i].second)) {
      // Record by record, so that the one that fails is the one reported.
      for (uint32_t n = first; n <= last; ++n) UnlockRecord(static_cast<int32_t>(n));
      continue;
    }
    for (uint32_t n = first; n <= last; ++n) {
      held_locks_.ClearBit(n);
      if (n <= deferred_unlocks_.Size()) deferred_unlocks_.ClearBit(n);
    }
  }
}

// ---- Read, write and transaction locks ----

namespace {

// A lock step whose change check failed gives back what it took; the check's failure is the one
// reported, and a failed release shows at the table's next lock operation.
template <typename Release>
void GiveBackAfterFailure(Release release) noexcept {
  try {
    release();
  } catch (...) {
  }
}

}  // namespace

bool TDataTable::TakeReadLock(bool& held, uint16_t& index_slot) {
  if (NoFileLocks()) return false;
  if (statement_read_lock_ || read_lock_ || write_lock_ || transaction_lock_) return false;
  // The index file's slot alone keeps every writer out: each takes the index file's write range
  // (WriteLock, LockForJournal) before it writes any file, the BLOB file included, and gives it
  // back last. A slot of the BLOB file as well would cost a lock and an unlock per statement and
  // keep out no one.
  if (!index_.ReadLock(index_slot)) Raise(MARL_LOCKTIMEOUT);
  held = true;
  try {
    return CheckForChanges();
  } catch (...) {
    // A caller told of the failure gives back nothing: the lock goes here.
    GiveBackAfterFailure([&] { LetGoReadLock(held, index_slot); });
    throw;
  }
}

void TDataTable::LetGoReadLock(bool& held, uint16_t& index_slot) {
  if (!held) return;
  held = false;
  const bool ok = index_.ReadUnlock(index_slot);
  index_slot = 0;
  if (!ok) Raise(MARL_UNLOCKFAILED);
}

bool TDataTable::BeginReadLock() {
  return TakeReadLock(statement_read_lock_, statement_slot_index_);
}

void TDataTable::EndReadLock() { LetGoReadLock(statement_read_lock_, statement_slot_index_); }

bool TDataTable::ReadLock() { return TakeReadLock(read_lock_, read_slot_index_); }

void TDataTable::ReadUnlock() { LetGoReadLock(read_lock_, read_slot_index_); }

bool TDataTable::WriteLock() {
  if (NoFileLocks()) return false;
  if (write_lock_) {
    if (file_write_locks_ || record_write_) return false;
    // Held for a record write of the transaction without the file ranges: whatever writes the
    // files under it takes them now.
    if (!index_.WriteLock()) Raise(MARL_LOCKTIMEOUT);
    if (BlobInUse() && !blob_.WriteLock()) {
      index_.WriteUnlock();
      Raise(MARL_LOCKTIMEOUT);
    }
    file_write_locks_ = true;
    ++file_write_lock_holds_;
    return false;
  }
  // An operation read lock of this table would block its own write lock.
  if (read_lock_) ReadUnlock();
  if (record_write_ && transaction_lock_ && in_transaction_) {
    // The transaction lock (the data header) keeps every other writer out until the commit, and
    // nothing reaches the files before it: readers in other processes read the committed files
    // meanwhile, whether or not the write ranges are held.
    write_lock_ = true;
    file_write_locks_ = false;
    return false;
  }
  const bool header_needed = !transaction_lock_;
  if (header_needed && !data_.LockHeader()) Raise(MARL_LOCKTIMEOUT);
  if (!index_.WriteLock()) {
    if (header_needed) data_.UnlockHeader();
    Raise(MARL_LOCKTIMEOUT);
  }
  if (BlobInUse() && !blob_.WriteLock()) {
    index_.WriteUnlock();
    if (header_needed) data_.UnlockHeader();
    Raise(MARL_LOCKTIMEOUT);
  }
  write_lock_ = true;
  file_write_locks_ = true;
  ++file_write_lock_holds_;
  if (transaction_lock_) return false;
  try {
    return CheckForChanges();
  } catch (...) {
    GiveBackAfterFailure([&] { WriteUnlock(); });
    throw;
  }
}

void TDataTable::WriteUnlock() {
  if (NoFileLocks() || !write_lock_) return;
  write_lock_ = false;
  const bool files = file_write_locks_;
  file_write_locks_ = false;
  bool ok = true;
  if (files && BlobInUse()) ok = blob_.WriteUnlock() && ok;
  if (files) ok = index_.WriteUnlock() && ok;
  if (!transaction_lock_) ok = data_.UnlockHeader() && ok;
  if (!ok) Raise(MARL_LOCKTIMEOUT);
}

void TDataTable::LockTable() {
  if (transaction_lock_ || read_only_attribute_) return;
  if (NoFileLocks()) {
    transaction_lock_ = true;
    return;
  }
  if (!data_.LockHeader()) Raise(MARL_LOCKTIMEOUT);
  transaction_lock_ = true;
  try {
    CheckForChanges();
  } catch (...) {
    GiveBackAfterFailure([&] {
      transaction_lock_ = false;
      data_.UnlockHeader();
    });
    throw;
  }
}

void TDataTable::UnlockTable() {
  if (!transaction_lock_) return;
  // The lock LockTable took in the file (a table with the read-only attribute takes none and
  // never gets here).
  const bool in_file = !NoFileLocks();
  bool ok = true;
  // Before the header: a writer getting the table next must find its new slots free.
  if (in_file) ok = ReleaseReservedLocks();
  if (in_file) ok = data_.UnlockHeader() && ok;
  transaction_lock_ = false;
  if (!exclusive_) UnlockRecords(true);
  if (!ok) Raise(MARL_LOCKTIMEOUT);
}

// ---- Buffers ----

void TDataTable::MarkChanged(TChangedFiles files) {
  if (files.Data) data_.MarkHeaderChanged();
  if (files.Index) index_.MarkHeaderChanged();
  if (files.Blob && BlobInUse()) blob_.MarkHeaderChanged();
}

void TDataTable::FlushBuffers(const TFlushOptions& options) {
  if (read_only_ || !files_open_) return;
  if (in_transaction_) {
    MarkChanged(
        {.Data = options.ForceData, .Index = options.ForceIndex, .Blob = options.ForceBlob});
    return;
  }
  try {
    WriteBuffers(options);
  } catch (...) {
    // What failed to reach the files may still be in the buffers.
    unclean_ = true;
    throw;
  }
}

void TDataTable::FlushDurably(TFlushOptions options) {
  // Inside a write through the journal the buffers join its record, which that write syncs.
  if (read_only_ || !files_open_ || in_transaction_ || !JournalInUse() || capturing_) {
    FlushBuffers(options);
    return;
  }
  options.ForceFlush = true;
  FlushBuffers(options);
  CheckpointJournal();
}

void TDataTable::WriteBuffers(const TFlushOptions& options) {
  WriteThroughJournal(options.ForceFlush || Session().ForceBufferFlush(),
                      [&] { WriteBuffersToFiles(options); });
}

void TDataTable::WriteBuffersToFiles(const TFlushOptions& options) {
  const bool release = options.Release;
  const bool force_data = options.ForceData;
  const bool force_blob = options.ForceBlob;
  const bool force_index = options.ForceIndex;
  const bool flush = options.ForceFlush || Session().ForceBufferFlush();
  // The order keeps every value a record on disk points at whole when the writing stops anywhere
  // (a killed process, a failed write): first the BLOB blocks of new values (chains to be freed
  // are still queued, see TBlobFile::SetDeferFrees), then the records, then the index pages
  // (a repair rebuilds them from the records), and last the freeing of the chains the records
  // no longer use.
  if (BlobInUse()) {
    // The header goes first here: until the queued frees it only records allocations, and a free
    // chain head that already skips the blocks taken never leads into blocks written over.
    bool wrote = blob_.WriteHeader(force_blob);
    wrote = blob_.WriteBlocks() || wrote;
    if (wrote && flush) blob_.Flush();
  }
  if (data_.Opened()) {
    bool wrote = data_.WriteRecords();
    wrote = data_.WriteFieldDefs() || wrote;
    wrote = data_.WriteHeader(force_data) || wrote;
    if (wrote && flush) data_.Flush();
    if (release) data_.TrimBuffers();
  }
  if (index_.Opened()) {
    bool wrote = index_.WritePages(false);
    wrote = index_.WriteHeader(force_index) || wrote;
    if (wrote && flush) index_.Flush();
    if (release) index_.TrimPageCache();
  }
  if (BlobInUse()) {
    if (blob_.HasDeferredFrees()) {
      blob_.ApplyDeferredFrees();
      bool wrote = blob_.WriteBlocks();
      wrote = blob_.WriteHeader(false) || wrote;
      if (wrote && flush) blob_.Flush();
    }
    if (release) blob_.TrimBlockCache();
  }
}

void TDataTable::DiscardBuffers(bool release, bool reread) {
  if (data_.Opened()) {
    data_.ClearBuffers();
    if (release) data_.TrimBuffers();
    if (reread) data_.ReadHeader();
  }
  if (index_.Opened()) {
    index_.ReleaseAllPages(false);
    if (release) index_.TrimPageCache();
    if (reread) index_.ReadHeader();
  }
  if (BlobInUse()) {
    blob_.ReleaseAllBlocks();
    if (release) blob_.TrimBlockCache();
    if (reread) blob_.ReadHeader();
  }
  // Nothing unwritten is left, and the headers are the files' again.
  if (reread) unclean_ = false;
}

bool TDataTable::CheckForChanges() {
  if (!files_open_) return false;
  // Every change of the journal sets a new commit mark once made: the one seen at the last look
  // tells that nothing was appended, cut or let go since, and the look is spared. The mark is
  // taken before the look, so that the look's result stands for it.
  const uint64_t mark = CommitMark();
  const bool journal_as_seen = mark != 0 && mark == seen_commit_mark_;
  seen_commit_mark_ = 0;
  // The headers are read as the journal's records leave them.
  const bool journal_news = !journal_as_seen && CatchUpJournal();
  if (!journal_news && JournalHoldsRecords()) {
    seen_commit_mark_ = mark;
    return false;
  }
  bool changed = false;
  if (index_.RereadHeaderIfChanged()) {
    index_.ReleaseAllPages(false);
    data_.ReadHeader();
    data_.ClearBuffers();
    changed = true;
  } else if (data_.RereadHeaderIfChanged()) {
    data_.ClearBuffers();
    changed = true;
  }
  if (BlobInUse() && blob_.RereadHeaderIfChanged()) {
    blob_.ReleaseAllBlocks();
    changed = true;
  }
  if (changed) {
    checked_ = false;
    // Another writer's change: whatever this process knew of the files' bytes may be gone.
    ForgetFileImages();
  }
  seen_commit_mark_ = mark;
  return changed;
}

// ---- Transactions ----

void TDataTable::StartTransaction() {
  if (read_only_ || in_transaction_) return;
  EndSpill();
  WriteBeforeTransaction();
  in_transaction_ = true;
  transaction_lock_ = false;
  interval_record_locks_ = 0;
  span_tried_ = false;
  try {
    LockTable();
  } catch (...) {
    in_transaction_ = false;
    throw;
  }
}

void TDataTable::WriteBeforeTransaction() {
  // Earlier changes of an exclusive table must reach the files, or a rollback would lose them.
  if (exclusive_) FlushBuffers({});
  index_.WritePages(false);
}

void TDataTable::Rollback() {
  if (read_only_ || !in_transaction_) return;
  in_transaction_ = false;
  if (transaction_spilled_ || spill_failed_) {
    // The spilled changes go with the buffers, and what the caches took of them as the
    // files' bytes.
    EndSpill();
    journal_batch_.Clear();
    ForgetFileImages();
  }
  DiscardBuffers(false, true);
  UnlockTable();
}

void TDataTable::PrepareCommit() {
  if (read_only_ || !in_transaction_) return;
  WriteLock();
}

void TDataTable::Commit(bool end, bool flush) {
  // The records, BLOB blocks and index pages of the commit go as one journal record.
  if (CaptureCommit(end, flush)) FinishCommit(flush);
}

bool TDataTable::CaptureCommit(bool end, bool flush) {
  if (read_only_ || !in_transaction_) return false;
  in_transaction_ = false;
  commit_goes_on_ = !end;
  const auto write = [&] {
    FlushBuffers({.Release = end, .ForceFlush = flush});
    index_.WritePages(false);
  };
  try {
    // Tables without a journal (in memory, temporary) write straight away.
    if (JournalInUse()) {
      CaptureBatch(write);
    } else {
      write();
    }
  } catch (...) {
    in_transaction_ = true;
    throw;
  }
  in_transaction_ = true;
  const bool part = JournalInUse() && !journal_batch_.Empty();
  // The last commit of a statement that committed as it went may have nothing left to write:
  // the journal its earlier commits left to it is let go here.
  if (!part && end && JournalInUse() && journal_ != nullptr && journal_->Opened()) {
    commit_goes_on_ = false;
    CheckpointWhenDue(false);
  }
  return part;
}

void TDataTable::EndCommit(bool end) {
  if (read_only_ || !in_transaction_) return;
  std::exception_ptr failure;
  if (end) {
    try {
      WriteUnlock();
    } catch (...) {
      failure = std::current_exception();
    }
    in_transaction_ = false;
    try {
      UnlockTable();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  } else {
    // Release the deferred record locks now; the transaction and its lock go on.
    const bool lock_held = transaction_lock_;
    in_transaction_ = false;
    transaction_lock_ = false;
    try {
      if (!exclusive_) UnlockRecords(true);
      // Slots locked ahead of appends go too: the commit ends what its rows hold.
      if (!exclusive_ && !ReleaseReservedLocks()) Raise(MARL_UNLOCKFAILED);
    } catch (...) {
      failure = std::current_exception();
    }
    in_transaction_ = true;
    transaction_lock_ = lock_held;
    try {
      WriteUnlock();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace dorvik::marl
