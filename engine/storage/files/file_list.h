#pragma once
// The process-wide list of open files. It keeps exactly one file object per file name and kind so
// that all tables and cursors of the process that open a file share one operating-system handle,
// one lock and one view of its size. A file object is a disk file (TPhysicalFile) or an in-memory
// file (TMemoryFile); both offer the same operations, byte-range locks included.
//
// Results of the list's operations: a handle id (1 or more), 0 for success, or a negated engine
// error code (-MARL_OSEACCES, -MARL_OSENOENT, ...). The operating system's errno at a failure is
// left in errno for the error raised from it.

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dorvik::marl {

// Called with the percentage done during a copy.
using TProgressEvent = std::function<void(int percent)>;

// A file shared by every handle of the process on it. Every operation holds the object's own
// (re-entrant) lock for its whole run.
class TAbstractFile {
 public:
  explicit TAbstractFile(std::string file_name);
  virtual ~TAbstractFile();
  TAbstractFile(const TAbstractFile&) = delete;
  TAbstractFile& operator=(const TAbstractFile&) = delete;

  // Index of the handle in the handle list, or -1.
  virtual int FindHandle(int32_t handle) const;
  virtual int64_t GetSize();
  // Creates (empties) the file and adds a handle: its id, or a negated error code.
  virtual int32_t CreateFile() = 0;
  // Opens the file (the first handle) or adds a handle: its id, or a negated error code.
  virtual int32_t OpenFile();
  // Removes the handle; 0, or -MARL_OSEBADF for an unknown handle.
  virtual int32_t CloseHandle(int32_t handle);
  virtual int32_t Rename(std::string_view new_name);
  virtual int32_t Delete();
  // Transfers at the handle's position and advances it: the count moved, 0 when nothing could be.
  virtual int64_t Read(int32_t handle, void* buffer, int64_t count) = 0;
  // Seek(handle, 0, offset) and Read in one step: no other thread's seek comes between, and the
  // handle's position ends where the two leave it.
  virtual int64_t ReadAt(int32_t handle, int64_t offset, void* buffer, int64_t count);
  // A count of 0 cuts or extends the file to the position.
  virtual int64_t Write(int32_t handle, const void* buffer, int64_t count) = 0;
  virtual bool Flush();
  // Origin 0 start, 1 current position, 2 end; returns the new position (0 for an unknown handle).
  virtual int64_t Seek(int32_t handle, int origin, int64_t distance);
  // Fails when the range overlaps any range held in this process (through any handle) or, for
  // disk files, by another process.
  virtual bool LockRange(int64_t offset, int64_t length);
  // Fails unless exactly this range is held.
  virtual bool UnlockRange(int64_t offset, int64_t length);
  // Releases the one-byte locks at the `count` consecutive offsets from `offset` at once, as
  // UnlockRange would one by one (a disk file asks the system once for the whole run). Fails,
  // releasing nothing, unless each of those bytes is held as a one-byte range.
  virtual bool UnlockByteRun(int64_t offset, int64_t count);
  // Releases runs of one-byte locks, each (offset, count) as UnlockByteRun would, in ascending
  // order of offset. A disk file asks the system once for every stretch of runs with no other
  // lock of this process between them (the bytes between hold nothing to keep); a run below the
  // one before it starts a stretch of its own. Returns how many runs, from the first, were
  // released; the rest (from a run not held whole, or one the system refused) are left as they
  // were.
  virtual size_t UnlockByteRuns(const std::vector<std::pair<int64_t, int64_t>>& runs);
  // Takes one-byte locks at the `count` consecutive offsets from `offset` at once, as LockRange
  // would one by one (a disk file asks the system once). Fails, taking nothing, when any of them
  // is held in this process or, for disk files, by another process.
  virtual bool LockByteRun(int64_t offset, int64_t count);
  // One lock over [offset, offset + length) in place of the one-byte locks inside it, `own` of
  // them, that the caller holds: the system walks every lock of the file at each lock call, so a
  // holder of many scattered one-byte locks makes each further one dearer. Fails, changing
  // nothing, when the span holds any other lock of this process or, for disk files, another
  // process holds any of its bytes.
  virtual bool LockSpanOver(int64_t offset, int64_t length, int64_t own);
  // Gives back a span LockSpanOver took, but for the bytes at `kept` (ascending offsets inside
  // it), which stay held as one-byte locks. False, nothing changed, unless the span is held.
  virtual bool UnlockSpanKeeping(int64_t offset, int64_t length, const std::vector<int64_t>& kept);
  // The open file's status as the system keeps it (device, inode, size, last write); false for
  // in-memory files and when it cannot be had.
  virtual bool Status(struct stat* info);
  // The status the descriptor's open found, or the one asked (Status) after the last write
  // through this object, for as long as nothing has been written through it since; false
  // otherwise (and for in-memory files). No system call: a caller that compares it with a later
  // status learns at worst that the file changed when only this process's reads happened, never
  // that it is unchanged when it is not.
  virtual bool UnwrittenOpenStatus(struct stat* info);
  // Parking (disk files only; false and nothing done for others): the last handle's close gives
  // up every lock of the descriptor, as closing it would, but keeps the descriptor and what the
  // object learned of the file, for a later open of the same name (see TFileList::CloseFile).
  // False, with nothing changed, unless `handle` is the only handle and the descriptor was opened
  // for writing, to a file neither temporary nor written through it since its open (or since
  // the status asked after its last write), on a local file system.
  virtual bool Park(int32_t handle);
  // Opens a parked object again as an open of its name would (the share lock of `exclusive`
  // taken): the new handle's id, or -1 (errno set) when the name leads elsewhere now, the file's
  // status changed since the descriptor's open, or the share mode conflicts. A failed object is
  // only good for freeing. `holder_ruled_out`: a shared revival need not look for an exclusive
  // holder (OSReopenFile).
  virtual int32_t Revive(bool exclusive, bool holder_ruled_out);

  void Enter() { lock_.lock(); }
  void Leave() { lock_.unlock(); }
  uint16_t HandleCount() const { return static_cast<uint16_t>(handles_.size()); }
  virtual bool InMemory() const = 0;

  bool Exclusive = false;
  bool ReadOnly = false;
  bool ReadOnlyAttribute = false;
  bool Temporary = false;
  std::string FileName;

 protected:
  struct LockEntry {
    int64_t first;
    int64_t last;
    int64_t length;
    // Ordered by start: a transaction holds a lock per written record, so the look-ups must
    // not walk them all.
    bool operator<(const LockEntry& other) const {
      return first != other.first ? first < other.first : length < other.length;
    }
  };
  struct HandleEntry {
    int32_t id;
    int64_t position;
  };
  int32_t AddHandle();
  bool Overlaps(int64_t offset, int64_t length) const;
  // The held lock of exactly that range, or end().
  std::multiset<LockEntry>::const_iterator FindLock(int64_t offset, int64_t length) const;
  // Whether every byte of the run is held as a one-byte range; `from` the run's first entry.
  bool HoldsByteRun(int64_t offset, int64_t count,
                    std::multiset<LockEntry>::const_iterator& from) const;
  // Enters a range into the table and takes one out (`held` from FindLock).
  void InsertLock(int64_t offset, int64_t length);
  void EraseLock(std::multiset<LockEntry>::const_iterator held);
  // Enters the run's one-byte entries into the table.
  void InsertByteRun(int64_t offset, int64_t count);
  // Takes the run's one-byte entries out of the table (empty entries among them stay).
  void EraseByteRun(std::multiset<LockEntry>::const_iterator from, int64_t offset, int64_t count);
  // Whether the span holds nothing of this process but `own` one-byte entries; `from` the
  // span's first entry.
  bool SpanHoldsOnlyOwn(int64_t offset, int64_t length, int64_t own,
                        std::multiset<LockEntry>::const_iterator& from) const;
  // The span's entry taken out of the table and the kept bytes' one-byte entries put in.
  void ReplaceSpanByKept(std::multiset<LockEntry>::const_iterator span,
                         const std::vector<int64_t>& kept);

  std::recursive_mutex lock_;
  int64_t size_ = 0;  // kept by in-memory files only
  std::multiset<LockEntry> locks_;
  // The entry of the range given back last, kept for the next one taken: a read lock is taken
  // and given back around every operation on a shared table.
  std::multiset<LockEntry>::node_type spare_lock_;
  std::vector<HandleEntry> handles_;
  int32_t next_handle_id_ = 0;
};

// A file held in a growing memory block (4,096-byte steps, never shrunk while it lives).
class TMemoryFile : public TAbstractFile {
 public:
  using TAbstractFile::TAbstractFile;
  int32_t CreateFile() override;
  int64_t Read(int32_t handle, void* buffer, int64_t count) override;
  int64_t Write(int32_t handle, const void* buffer, int64_t count) override;
  bool InMemory() const override { return true; }
  size_t Capacity() const { return data_.size(); }

 private:
  std::vector<uint8_t> data_;
};

// A file on disk: one descriptor serves all handles, which share one position. Byte-range locks go
// to the system as OFD locks after the in-process table has allowed them.
//
// Reads inside the file's first page (where every table file keeps its header, read again at each
// change check) are served from a read-only shared mapping of that page once the open descriptor
// has read there kReadsBeforeMapping times: a memory copy instead of a system call. The mapping is
// made only on local file systems (OSIsLocalFileSystem), where it shares the page cache with every
// process's reads and writes; elsewhere, or when mapping fails, reads go to the system as before.
// It serves only bytes the file is known to hold (its size at the open, grown by what reads found
// and by this process's writes, set by its own cuts): other processes of the engine never make a
// file shorter while it is open here, since emptying, packing and restructuring need the file
// exclusively.
class TPhysicalFile : public TAbstractFile {
 public:
  using TAbstractFile::TAbstractFile;
  ~TPhysicalFile() override;
  int64_t GetSize() override;
  int32_t CreateFile() override;
  int32_t OpenFile() override;
  int32_t CloseHandle(int32_t handle) override;
  int32_t Rename(std::string_view new_name) override;
  int32_t Delete() override;
  int64_t Read(int32_t handle, void* buffer, int64_t count) override;
  int64_t ReadAt(int32_t handle, int64_t offset, void* buffer, int64_t count) override;
  int64_t Write(int32_t handle, const void* buffer, int64_t count) override;
  bool Flush() override;
  int64_t Seek(int32_t handle, int origin, int64_t distance) override;
  bool LockRange(int64_t offset, int64_t length) override;
  bool UnlockRange(int64_t offset, int64_t length) override;
  bool UnlockByteRun(int64_t offset, int64_t count) override;
  size_t UnlockByteRuns(const std::vector<std::pair<int64_t, int64_t>>& runs) override;
  bool LockByteRun(int64_t offset, int64_t count) override;
  bool LockSpanOver(int64_t offset, int64_t length, int64_t own) override;
  bool UnlockSpanKeeping(int64_t offset, int64_t length, const std::vector<int64_t>& kept) override;
  // The status the open found is handed to the first asker after it, unless anything was
  // written or another handle added since (a table reopened asks at once); afterwards each
  // asker gets the system's current answer. An answer after writes through this object stands
  // for the open's status from then on (UnwrittenOpenStatus, Park, Revive) until the next write.
  bool Status(struct stat* info) override;
  bool UnwrittenOpenStatus(struct stat* info) override;
  bool Park(int32_t handle) override;
  int32_t Revive(bool exclusive, bool holder_ruled_out) override;
  bool InMemory() const override { return false; }
  // The read inside the first page that maps it, counted from the descriptor's open. On the
  // machines measured a mapping's page fault and unmap cost as much as 50 to 100 reads: a file
  // opened for a statement or a short run of moves keeps reading.
  static constexpr int kReadsBeforeMapping = 128;
  // Whether reads inside the first page are served from its mapping now (tests).
  bool FirstPageMapped() const { return first_page_ != nullptr; }

 private:
  void CloseDescriptor();
  // Whether the descriptor's file lives on a local file system, asked once per descriptor.
  bool LocalFileSystem();
  // Serves a read inside the first page from its mapping, made on the kReadsBeforeMapping-th
  // such read; false when the system must be asked.
  bool ReadMappedFirstPage(void* buffer, int64_t count);
  // Read's transfer at the position, the handle known.
  int64_t ReadHere(void* buffer, int64_t count);
  void UnmapFirstPage();
  // The state of a descriptor just opened, or taken up again, whose status is `info`.
  void StartFromStatus(const struct stat& info);
  void LearnSize(int64_t at_least) { known_size_ = std::max(known_size_, at_least); }

  int fd_ = -1;
  // The first page mapped (nullptr: not yet or refused), its length, and whether mapping it was
  // refused for this descriptor.
  const uint8_t* first_page_ = nullptr;
  size_t first_page_length_ = 0;
  bool first_page_refused_ = false;
  int first_page_reads_ = 0;
  // OSIsLocalFileSystem of the descriptor: -1 not asked yet, else 0 or 1.
  int local_file_system_ = -1;
  // Bytes the file is known to hold from its start (see the class comment).
  int64_t known_size_ = 0;
  struct stat open_status_ {};
  // Status hands open_status_ on once while this holds (see Status).
  bool open_status_valid_ = false;
  // Nothing was written through the descriptor since its open, or since the status asked after
  // the last write: open_status_ still says what this process did to the file
  // (UnwrittenOpenStatus).
  bool unwritten_since_open_ = false;
  // fd_ was opened for reading only: its byte-range locks are read locks.
  bool read_only_fd_ = false;
  int64_t position_ = 0;
  bool delete_on_close_ = false;
};

// One per process (FileList below). Owns its file objects; freeing it frees all.
class TFileList {
 public:
  TFileList() = default;
  ~TFileList();
  TFileList(const TFileList&) = delete;
  TFileList& operator=(const TFileList&) = delete;

  // Creates (empties) a file held exclusively by the new handle. -MARL_OSEACCES while the object
  // has open handles. `file` receives the object.
  int32_t CreateFile(std::string_view name, bool in_memory, bool temporary, TAbstractFile** file);
  // Opens a handle. -MARL_OSEACCES when the object is held exclusively or exclusivity is asked
  // while it is open; -MARL_OSENOENT for a missing in-memory file.
  // `parked`, when it holds an object a close of the same name parked, is emptied: the object
  // serves this open when no other object of the name is open and it revives (saving the
  // descriptor's open, status and close); otherwise it is freed and the file opened as usual.
  // `holder_ruled_out` goes to the revival (TAbstractFile::Revive).
  int32_t OpenFile(std::string_view name, bool in_memory, bool exclusive, bool temporary,
                   TAbstractFile** file, bool* read_only, bool* read_only_attribute,
                   std::unique_ptr<TAbstractFile>* parked = nullptr, bool holder_ruled_out = false);
  // Closes a handle; the last close frees a disk file object and deletes a temporary in-memory one.
  // With `park`, the last close of a disk file that can park (TAbstractFile::Park) hands the
  // object, out of the list, to `park` instead of freeing it: to other processes and to the
  // list the file is closed.
  int32_t CloseFile(TAbstractFile* file, bool in_memory, int32_t handle,
                    std::unique_ptr<TAbstractFile>* park = nullptr);
  // -MARL_OSEACCES while the file has open handles. A rename never replaces an existing file.
  int32_t RenameFile(std::string_view name, bool in_memory, std::string_view new_name);
  int32_t DeleteFile(std::string_view name, bool in_memory);
  // Whether a file (not a folder) of that name exists. Raises MARL_OSEACCES naming it when a
  // folder on the way refuses the look-up: that is no answer that the file is missing.
  bool FileExists(std::string_view name, bool in_memory);
  // Names (no directory; no extension unless asked) of the files matching the pattern.
  std::vector<std::string> GetFileNames(bool in_memory, std::string_view pattern,
                                        bool with_extension);
  // Copies the whole source into a new file of the same kind (optionally each 64 KB chunk
  // compressed, back to back). 0 or the negated error of creating the destination.
  int32_t CopyToFile(TAbstractFile* source, int32_t handle, int progress_step,
                     const TProgressEvent& progress, bool compress, std::string_view destination,
                     bool in_memory);
  // Copies a named file over this one and cuts it to the copied length.
  int32_t CopyFromFile(TAbstractFile* destination, int32_t handle, int progress_step,
                       const TProgressEvent& progress, bool compress, std::string_view source,
                       bool in_memory);

  void Enter() { lock_.lock(); }
  void Leave() { lock_.unlock(); }
  // Number of file objects in the list (tests).
  size_t Count();

 private:
  TAbstractFile* Find(std::string_view name, bool in_memory);
  TAbstractFile* Add(std::string_view name, bool in_memory);
  void Remove(TAbstractFile* file);

  std::recursive_mutex lock_;
  std::vector<std::unique_ptr<TAbstractFile>> files_;
};

// The process's file list, made when missing, so that code that runs before the engine's start
// (tests, tools) still finds one. MakeFileList makes it at the start (InitEngineGlobals);
// FreeFileList frees it with every file object still in it. Requires for FreeFileList: no other
// thread is using the engine.
TFileList& FileList();
void MakeFileList();
void FreeFileList();

}  // namespace dorvik::marl
