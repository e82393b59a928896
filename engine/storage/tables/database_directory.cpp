/*
 * Keeps the open database directories of each session and, within a directory, the table objects
 * in use. Directories are reference counted per session: opening finds a match or adds one, and
 * the last close takes it off the list and frees it. A directory holds tables in two lists, one
 * for those open or in a transaction and one for closed tables whose buffers may serve a later
 * open. Table calls report refusals as negative codes, while failures inside the table objects
 * travel as exceptions. Commit and rollback visit the tables in reverse of list order, and a
 * commit that changed several tables is made to count through marker files.
 */
#include "engine/storage/tables/database_directory.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "engine/base/errors.h"
#include "engine/base/name_rules.h"
#include "engine/base/text.h"
#include "engine/storage/files/commit_record.h"
#include "engine/storage/files/os_file.h"
#include "engine/storage/files/paths.h"

namespace dorvik::marl {

namespace {

// The file name of a table in the directory: ".DAT" added unless the name already ends in it.
std::string DataFileName(std::string_view path, std::string_view name) {
  std::string file = std::string(path) + TrimName(name);
  // The length test comes first because `size() - 4` would wrap around for a shorter string and
  // `substr` would throw. "orders" becomes "orders.DAT", while "orders.DAT" stays as it is.
  if (file.size() < 4 || !SameName(std::string_view(file).substr(file.size() - 4), ".DAT")) {
    file += ".DAT";
  }
  return file;
}

// The directories a session has open. The session owns this list, so its directories go with
// it and a later session never sees them.
struct TSessionDirectories : TDataSession::TDirectoryList {
  std::vector<std::unique_ptr<TDataDirectory>> open;
};

// Guards every session's list: sessions may open and close directories from several threads.
std::mutex& DirectoriesLock() {
  // One mutex serves all sessions, not one each, and is built on the first call.
  static std::mutex lock;
  return lock;
}

// Creates the list on first use, so callers hold DirectoriesLock() around it. The cast relies on
// this function being what installs the session's list.
TSessionDirectories& DirectoriesOf(TDataSession& session) {
  if (session.Directories() == nullptr) {
    session.SetDirectories(std::make_unique<TSessionDirectories>());
  }
  return static_cast<TSessionDirectories&>(*session.Directories());
}

}  // namespace

TDataDirectory::TDataDirectory(TDataSession& session, std::string_view database_name,
                               std::string_view path)
    : session_(&session), database_name_(database_name), path_(path) {}

// An exception must not leave a destructor, since that would end the process, so a failing
// rollback is swallowed.
TDataDirectory::~TDataDirectory() {
  try {
    // Here even a remote directory's rollback is this class's, which sends nothing.
    if (in_transaction_) Rollback(true);
  } catch (...) {
    // Nothing can be reported from here; the tables close below.
  }
  // Tables are built with a pointer to this directory, so they are destroyed here, while its other
  // members still exist.
  tables_.clear();
  idle_.clear();
}

const std::string& TDataDirectory::GetDatabaseName() const {
  if (session_->IsServerSide()) return database_name_;
  return path_;
}

bool TDataDirectory::IsMemory() const { return SameName(TrimName(database_name_), "Memory"); }

// With restriction on, a name may hold no path separator, no colon and no two dots in a row: "a.b"
// passes, "a..b" and "x/y" do not. With it off, every name passes.
bool TDataDirectory::AcceptsTableName(std::string_view name) const {
  if (!restrict_names_) return true;
  if (name.find_first_of("/\\:") != std::string_view::npos) return false;
  return name.find("..") == std::string_view::npos;
}

void TDataDirectory::CheckTableName(std::string_view name) const {
  if (!AcceptsTableName(name)) RaiseTableError(MARL_OSEACCES, name, GetDatabaseName());
}

// The path is joined to the pattern as plain text, so it has to end in its delimiter already.
std::vector<std::string> TDataDirectory::GetTableNames() const {
  return GetTableFileNames(path_ + "*.DAT", IsMemory(), false);
}

// A name the rules refuse is reported as absent, not as an error.
bool TDataDirectory::TableExists(std::string_view name, bool in_memory) const {
  if (!AcceptsTableName(name)) return false;
  return FileExistsOf(DataFileName(path_, name), in_memory);
}

// Joins at most the first five digits of the thread id to a counter and returns the first name not
// in use. Thread 1234567 tries "123450.DAT", then "123451.DAT". The name is only looked up; no
// file is created.
std::string TDataDirectory::GetTempTableName(bool in_memory) const {
  const std::string thread = std::to_string(std::labs(static_cast<long>(syscall(SYS_gettid))));
  const std::string prefix = thread.substr(0, 5);
  for (uint32_t counter = 0;; ++counter) {
    std::string name = prefix + std::to_string(counter) + ".DAT";
    if (!TableExists(name, in_memory)) return name;
  }
}

TDataTable* TDataDirectory::FindTable(std::string_view name, bool in_memory) const {
  return FindTableByBase(TableBaseName(name), in_memory);
}

TDataTable* TDataDirectory::FindTableByBase(std::string_view base, bool in_memory) const {
  for (const auto& table : tables_) {
    // A table on disk and one in memory may share a name, so both the name and the kind must
    // match.
    if (table->InMemory() == in_memory && SameName(table->Name(), base)) return table.get();
  }
  return nullptr;
}

std::unique_ptr<TDataTable> TDataDirectory::NewTable() {
  return std::make_unique<TDataTable>(this);
}

void TDataDirectory::RemoveTable(TDataTable* table) {
  tables_.erase(std::remove_if(tables_.begin(), tables_.end(),
                               [table](const auto& entry) { return entry.get() == table; }),
                tables_.end());
}

// Takes a closed table off the active list and either keeps it idle or destroys it. Callers must
// not use the pointer afterwards, because the object may be gone.
void TDataDirectory::RetireTable(TDataTable* table) {
  auto it = std::find_if(tables_.begin(), tables_.end(),
                         [table](const auto& entry) { return entry.get() == table; });
  if (it == tables_.end()) return;
  std::unique_ptr<TDataTable> retired = std::move(*it);
  tables_.erase(it);
  if (!retired->BuffersKept()) return;
  idle_.push_back(std::move(retired));
  // The table closed longest ago goes first.
  if (idle_.size() > kMaxIdleTables) idle_.erase(idle_.begin());
}

std::unique_ptr<TDataTable> TDataDirectory::TakeIdleTable(std::string_view name, bool in_memory) {
  // With nothing idle, the base name need not be worked out.
  if (idle_.empty()) return nullptr;
  return TakeIdleTableByBase(TableBaseName(name), in_memory);
}

std::unique_ptr<TDataTable> TDataDirectory::TakeIdleTableByBase(std::string_view base,
                                                                bool in_memory) {
  for (auto it = idle_.begin(); it != idle_.end(); ++it) {
    if ((*it)->InMemory() == in_memory && SameName((*it)->Name(), base)) {
      std::unique_ptr<TDataTable> table = std::move(*it);
      idle_.erase(it);
      return table;
    }
  }
  return nullptr;
}

// The returned owner is dropped at once, which destroys the idle table along with its buffers.
void TDataDirectory::ForgetIdleTable(std::string_view name, bool in_memory) {
  TakeIdleTable(name, in_memory);
}

// Returns 0 with `table` set, or a negative code with `table` null. Three cases follow: the table
// is in use and gains another open, it is listed but closed and is opened again, or it comes from
// the idle list or is new. The directory keeps ownership of the object in all of them.
int32_t TDataDirectory::OpenTable(std::string_view name, const TOpenTableOptions& options,
                                  TDataTable*& table) {
  const bool natural_order = options.NaturalOrder;
  const bool internal = options.Internal;
  const bool temporary = options.Temporary;
  const bool in_memory = options.InMemory;
  const bool exclusive_clone = options.ExclusiveClone;
  const bool exclusive = options.Exclusive;
  table = nullptr;
  if (!AcceptsTableName(name)) return -MARL_OSEACCES;
  // The cursor is counted when both options are set or both are clear. CloseTable applies the same
  // test, so a caller must close with the same pair it opened with, or the count drifts.
  const bool counts = natural_order == internal;
  // Made once for both look-ups: every statement opens its tables here.
  const std::string base = TableBaseName(name);
  TDataTable* found = FindTableByBase(base, in_memory);
  if (found != nullptr && (found->OpenCount() > 0 || found->IsInTransaction())) {
    // Exclusive use on either side blocks a second open, unless the caller asks for an exclusive
    // clone. A table that is closed and only held by its transaction does not conflict.
    if ((found->Exclusive() || exclusive) && found->OpenCount() > 0 && !exclusive_clone) {
      return -MARL_OSEACCES;
    }
    found->Open();
    if (counts) found->IncCursorCount();
    table = found;
    return 0;
  }
  if (found != nullptr) {
    // The modes are set before Open() so that they are in place when it runs.
    found->SetExclusive(exclusive);
    found->SetOpenForVerify(options.ForVerify);
    found->SetInMemory(in_memory);
    found->SetTemporary(temporary);
    found->Open();
    if (counts) found->IncCursorCount();
    // A table opened in the middle of a transaction joins it, so that the later commit or rollback
    // covers it too.
    if (in_transaction_) found->StartTransaction();
    table = found;
    return 0;
  }
  // A table closed earlier comes back with its buffers, unless its files changed meanwhile.
  std::unique_ptr<TDataTable> created = TakeIdleTableByBase(base, in_memory);
  if (!created) {
    created = NewTable();
    created->SetName(TrimName(name));
  }
  created->SetExclusive(exclusive);
  created->SetOpenForVerify(options.ForVerify);
  created->SetInMemory(in_memory);
  created->SetTemporary(temporary);
  // Until the push at the end, `created` is the sole owner, so an exception here frees the table
  // and leaves the active list unchanged.
  created->Open();
  if (counts) created->IncCursorCount();
  if (in_transaction_) {
    try {
      created->StartTransaction();
    } catch (...) {
      // The table is already open at this point, so it is closed before the exception frees it.
      created->Close(true);
      throw;
    }
  }
  table = created.get();
  tables_.push_back(std::move(created));
  return 0;
}

int32_t TDataDirectory::CloseTable(TDataTable* table, const TCloseTableOptions& options) {
  // The pointer is only compared until it is found in the list, so one this directory does not
  // hold gives an error code without being dereferenced.
  auto it = std::find_if(tables_.begin(), tables_.end(),
                         [table](const auto& entry) { return entry.get() == table; });
  if (it == tables_.end()) return -MARL_OSENOENT;
  if (table->OpenCount() > 0) table->CloseKeepingBuffers(options.Release);
  // Counted down also for a table that goes idle: it may come back.
  if (options.NaturalOrder == options.Internal) table->DecCursorCount();
  // A table still in a transaction stays on the active list after its last close, because commit
  // or rollback must reach it. EndTablesStep retires it then.
  if (table->OpenCount() == 0 && !table->IsInTransaction()) RetireTable(table);
  return 0;
}

int32_t TDataDirectory::CreateTable(std::string_view name, bool temporary, bool in_memory,
                                    const TTableStructure& structure, TDataTable*& table) {
  table = nullptr;
  if (!AcceptsTableName(name)) return -MARL_OSEACCES;
  TDataTable* found = FindTable(name, in_memory);
  // A table that is open, or closed but still in a transaction, cannot be created anew. A listed
  // one that is neither has its object reused below.
  if (found != nullptr && (found->OpenCount() > 0 || found->IsInTransaction())) {
    return -MARL_OSEACCES;
  }
  // Idle buffers under this name describe the earlier files and must not be handed out after the
  // new ones are made.
  ForgetIdleTable(name, in_memory);
  std::unique_ptr<TDataTable> created;
  TDataTable* target = found;
  if (target == nullptr) {
    created = NewTable();
    created->SetName(TrimName(name));
    target = created.get();
  }
  target->SetExclusive(true);
  target->SetInMemory(in_memory);
  target->SetTemporary(temporary);
  target->CreateFiles(structure);  // a failure frees a new object with `created`
  if (created) tables_.push_back(std::move(created));
  table = target;
  return 0;
}

int32_t TDataDirectory::RenameTable(std::string_view name, std::string_view new_name, bool backup,
                                    bool in_memory) {
  if (!AcceptsTableName(name) || !AcceptsTableName(new_name)) return -MARL_OSEACCES;
  TDataTable* found = FindTable(name, in_memory);
  if (found != nullptr && found->OpenCount() > 0) return -MARL_OSEACCES;
  // Buffers kept of either name describe files that are about to move.
  ForgetIdleTable(name, in_memory);
  if (!backup) ForgetIdleTable(new_name, in_memory);
  if (found != nullptr) {
    found->RenameFiles(new_name, backup);
    return 0;
  }
  // With no object listed, a temporary one carries the name and kind for the file operation. It
  // never enters the list and is freed on return.
  const std::unique_ptr<TDataTable> closed_table = NewTable();
  closed_table->SetName(TrimName(name));
  closed_table->SetInMemory(in_memory);
  closed_table->RenameFiles(new_name, backup);
  return 0;
}

int32_t TDataDirectory::DeleteTable(std::string_view name, bool in_memory) {
  if (!AcceptsTableName(name)) return -MARL_OSEACCES;
  TDataTable* found = FindTable(name, in_memory);
  if (found != nullptr && found->OpenCount() > 0) return -MARL_OSEACCES;
  ForgetIdleTable(name, in_memory);
  if (found != nullptr) {
    found->DeleteFiles();
    // This frees the object, so `found` is dangling from here on.
    RemoveTable(found);
    return 0;
  }
  const std::unique_ptr<TDataTable> closed_table = NewTable();
  closed_table->SetName(TrimName(name));
  closed_table->SetInMemory(in_memory);
  closed_table->DeleteFiles();
  return 0;
}

// Does nothing if a transaction is already running. Otherwise all listed tables start or none stay
// started: if one throws, every table is rolled back and the directory's flag remains false.
void TDataDirectory::StartTransaction(bool /*no_request*/) {
  if (in_transaction_) return;
  statement_transaction_ = false;
  try {
    for (const auto& table : tables_) table->StartTransaction();
  } catch (...) {
    for (const auto& table : tables_) {
      try {
        table->Rollback();
      } catch (...) {
        // The start's own error is the one to report.
      }
    }
    throw;
  }
  in_transaction_ = true;
}

// Runs in three stages: every table prepares, CommitTables makes the changes count, and every
// table ends its commit. The last stage runs even after an error in the first two, and the first
// error is rethrown only once the flags are settled.
void TDataDirectory::Commit(const TCommitOptions& options) {
  const bool end = options.End;
  std::exception_ptr failure;
  try {
    for (auto it = tables_.rbegin(); it != tables_.rend(); ++it) (*it)->PrepareCommit();
    CommitTables(end, options.Flush);
  } catch (...) {
    failure = std::current_exception();
  }
  EndTablesStep([end](TDataTable& table) { table.EndCommit(end); }, failure);
  // A commit that does not end the transaction leaves the tables in it; the directory stays in it
  // too, so tables opened from now on join and a later start does not begin a second one.
  if (end) in_transaction_ = statement_transaction_ = false;
  if (failure) std::rethrow_exception(failure);
}

void TDataDirectory::CommitTables(bool end, bool flush) {
  std::vector<TDataTable*> tables;
  std::vector<TDataTable*> parts;
  std::vector<std::string> markers;
  try {
    for (auto it = tables_.rbegin(); it != tables_.rend(); ++it) {
      // Listed before the capture, so a table whose capture throws is abandoned with the others.
      tables.push_back(it->get());
      if ((*it)->CaptureCommit(end, flush)) parts.push_back(it->get());
    }
    // A commit that changed one table is that table's journal record alone.
    if (parts.size() <= 1) {
      // With no changed table the loop does nothing, and with one no marker is needed.
      for (TDataTable* table : parts) table->FinishCommit(flush);
      return;
    }
    // Over several tables: every part synced into its journal, then the marker that makes them
    // count (one per folder the journals are in), and only then the table files.
    const uint64_t commit = NewCommitId();
    std::map<std::string, std::vector<std::string>> folders;
    for (TDataTable* table : parts) {
      table->JournalCommit(commit);
      const std::string journal = table->JournalPath();
      const std::string folder = FolderOf(journal);
      // Journals are grouped by folder and listed by the rest of their path. Two journals in one
      // folder share a marker naming both; in two folders they get two markers with the same
      // commit id.
      folders[folder].push_back(journal.substr(folder.size()));
    }
    for (const auto& [folder, journals] : folders) {
      WriteCommitMarker(folder, commit, journals);
      markers.push_back(CommitMarkerPath(folder, commit));
    }
  } catch (...) {
    // Nothing of the commit counts: no marker, and no part left in a journal.
    for (const std::string& marker : markers) OSDeleteFile(marker);
    for (TDataTable* table : tables) {
      try {
        table->AbandonCommit();
      } catch (...) {
        // A part left behind counts for nothing without its marker.
      }
    }
    throw;
  }
  // The commit stands: every part goes into its files. A part that fails to stays in its
  // journal, and the table's next checkpoint or open writes it.
  std::exception_ptr failure;
  for (TDataTable* table : parts) {
    try {
      // One table's failure does not stop the others. The first error is kept and thrown after the
      // loop, when nothing may be abandoned any more.
      table->ApplyCommit();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void TDataDirectory::Rollback(bool /*no_request*/) {
  std::exception_ptr failure;
  EndTablesStep([](TDataTable& table) { table.Rollback(); }, failure);
  in_transaction_ = statement_transaction_ = false;
  if (failure) std::rethrow_exception(failure);
}

// Applies the step to every table and then retires those that are closed and out of their
// transaction. `failure` keeps the first error, including one the caller passes in, and nothing is
// thrown for a failing step.
void TDataDirectory::EndTablesStep(const std::function<void(TDataTable&)>& step,
                                   std::exception_ptr& failure) {
  std::vector<TDataTable*> finished;
  for (auto it = tables_.rbegin(); it != tables_.rend(); ++it) {
    try {
      step(**it);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    // Only noted here, because RetireTable erases from the list being walked and would invalidate
    // the iterator.
    if ((*it)->OpenCount() == 0 && !(*it)->IsInTransaction()) finished.push_back(it->get());
  }
  for (TDataTable* table : finished) {
    try {
      table->CloseKeepingBuffers(true);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    RetireTable(table);
  }
}

// Returns a directory with its count raised by one, to be given back through CloseDataDirectory.
// `matches` runs under the lock, which is not recursive, so it must not open or close directories
// itself.
TDataDirectory* FindOrAddDirectory(TDataSession& session,
                                   const std::function<bool(const TDataDirectory&)>& matches,
                                   const std::function<std::unique_ptr<TDataDirectory>()>& make) {
  {
    std::lock_guard<std::mutex> guard(DirectoriesLock());
    for (const auto& open : DirectoriesOf(session).open) {
      if (matches(*open)) {
        ++open->reference_count_;
        return open.get();
      }
    }
  }
  // Built without holding the lock, so that other sessions are not kept waiting.
  std::unique_ptr<TDataDirectory> created = make();
  ++created->reference_count_;
  std::lock_guard<std::mutex> guard(DirectoriesLock());
  auto& list = DirectoriesOf(session).open;
  list.push_back(std::move(created));
  // The list holds owning pointers, so this address stays valid when the vector grows, until the
  // directory's last close.
  return list.back().get();
}

namespace {

class TLocalSessionSide final : public TSessionSide {
 public:
  TDataDirectory* OpenDirectory(TDataSession& session, const TDatabasePlace& place,
                                bool /*no_request*/) const override {
    const bool memory = SameName(TrimName(place.name), "Memory");
    std::string path = TrimName(ToNativeDelimiters(place.directory));
    // An empty directory means the session's working directory, except for the memory database,
    // whose path stays empty.
    if (path.empty()) {
      if (!memory) path = session.GetWorkingDirectory();
    } else {
      // File names are appended straight to the path: without the delimiter, "data" and "orders"
      // would give "dataorders.DAT".
      path = IncludeTrailingDelimiter(path);
    }
    // The path identifies a directory, not the database name. Two names for one path share an
    // object, which keeps the name it was first opened with.
    return FindOrAddDirectory(
        session, [&path](const TDataDirectory& open) { return SameName(open.Path(), path); },
        [&] { return std::make_unique<TDataDirectory>(session, TrimName(place.name), path); });
  }

  void AddPassword(TDataSession& session, std::string_view password) const override {
    // Cut before the comparison, and in the same way when removing, so an overlong password is
    // found again by its shortened form. Empty and duplicate ones are ignored.
    std::string text = CutUtf8(password, kPasswordMax);
    if (text.empty() || session.HasPassword(text)) return;
    PasswordList(session).push_back(std::move(text));
  }

  void RemovePassword(TDataSession& session, std::string_view password) const override {
    auto& list = PasswordList(session);
    auto it = std::find(list.begin(), list.end(), CutUtf8(password, kPasswordMax));
    if (it != list.end()) list.erase(it);
  }

  void RemoveAllPasswords(TDataSession& session) const override { PasswordList(session).clear(); }

 private:
  static constexpr size_t kPasswordMax = 255;
};

}  // namespace

const TSessionSide& LocalSessionSide() {
  // A single instance serves all callers; it has no data members and its methods are const.
  static const TLocalSessionSide side;
  return side;
}

TDataDirectory* OpenDataDirectory(TDataSession& session, std::string_view database_name,
                                  std::string_view directory, bool no_request) {
  return session.Side().OpenDirectory(session, {database_name, directory, database_name},
                                      no_request);
}

TDataDirectory* OpenDataDirectory(TDataSession& session, const TDatabasePlace& place,
                                  bool no_request) {
  return session.Side().OpenDirectory(session, place, no_request);
}

// Undoes one open. Closing a directory the session does not list does nothing. Only the call that
// brings the count to zero takes it off the list and frees it.
void CloseDataDirectory(TDataSession& session, TDataDirectory* directory, bool no_request) {
  // Declared outside the locked block, so the directory's destructor runs after the lock is
  // released.
  std::unique_ptr<TDataDirectory> freed;
  {
    std::lock_guard<std::mutex> guard(DirectoriesLock());
    if (session.Directories() == nullptr) return;
    auto& list = DirectoriesOf(session).open;
    auto it = std::find_if(list.begin(), list.end(),
                           [directory](const auto& entry) { return entry.get() == directory; });
    if (it == list.end() || (*it)->reference_count_ <= 0) return;
    if (--(*it)->reference_count_ > 0) return;
    // Ownership moves out first, as erasing the entry would otherwise destroy the directory under
    // the lock.
    freed = std::move(*it);
    list.erase(it);
  }
  freed->LastClose(no_request);
  // Freed outside the lock: rolling back and closing tables can take a while.
}

}  // namespace dorvik::marl
