#pragma once
// One handle on one engine file, reached through the process's file list. The data, index and
// BLOB files derive from it. Every failure is raised as EMarlEngineError with the handler's file
// name as the table name.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/storage/files/file_list.h"
#include "engine/storage/files/journal_ranges.h"
#include "engine/storage/files/redo_journal.h"

namespace dorvik::marl {

// Appends to `ranges` the runs (start, end), offset by `base`, in which the `length` bytes of
// `now` differ from those of `held`: a run goes from its first differing byte to its last, and
// runs with at most 32 equal bytes between them (counting the last range already in `ranges`)
// are joined. What a captured write keeps of a page rewritten over the file.
void AddChangedRanges(const uint8_t* now, const uint8_t* held, size_t length, size_t base,
                      std::vector<std::pair<size_t, size_t>>& ranges);

class TFileHandler {
 public:
  TFileHandler() = default;
  // Closes the handler when it is open (with this class's Close: a derived class that overrides
  // Close calls it from its own destructor).
  virtual ~TFileHandler();
  TFileHandler(const TFileHandler&) = delete;
  TFileHandler& operator=(const TFileHandler&) = delete;

  // Nothing when already open. Raises MARL_OSENOENT for a missing file, the list's error otherwise
  // (MARL_OSEACCES for a share conflict).
  virtual void Open();
  virtual void Close();
  // Closes the handle as Close does, except that the last handle of a disk file that can park
  // (TAbstractFile::Park) leaves its descriptor with this handler instead of closing it: the
  // next Open of the same name opens through it when the name still leads to the file and
  // nothing changed the file's status since its open. To other processes the file is closed.
  // Close, CreateFile, DeleteFile, RenameFile and the destructor close a kept descriptor.
  void CloseKeepingDescriptor();
  // A descriptor is kept (tests).
  bool DescriptorKept() const { return parked_ != nullptr; }
  // Creates (empties) the file, held exclusively by this handler, and opens it.
  virtual void CreateFile();
  // Raise MARL_OSEACCES while the file is open anywhere. After a rename the handler takes the name.
  virtual void DeleteFile();
  virtual void RenameFile(std::string_view new_name);
  // Copy the whole file into a new file of the same kind, or copy a named file of the same kind
  // over this one. Nothing while closed.
  virtual void CopyToFile(std::string_view destination, bool compress,
                          const TProgressEvent& progress, int progress_step);
  virtual void CopyFromFile(std::string_view source, bool compress, const TProgressEvent& progress,
                            int progress_step);
  // Reads `count` bytes at the position; raises MARL_READERR on fewer unless `allow_short`.
  virtual int64_t Read(void* buffer, int64_t count, bool allow_short = false);
  // Seek(0, offset) and Read as one step of the file object, no other seek of the process
  // between them.
  int64_t ReadAt(int64_t offset, void* buffer, int64_t count, bool allow_short = false);
  // Writes `count` bytes; a count of 0 cuts or extends the file to the position. Raises
  // MARL_WRITEERR on failure.
  virtual int64_t Write(const void* buffer, int64_t count);
  virtual void Flush();
  // While a batch is set, the bytes Write would write go into it instead (at the position they
  // would have gone to, which moves on as if they had been written) and Flush does nothing: the
  // table sends the batch through its redo journal and then into the file (WriteAt, SetEndAt).
  // Only the ranges that differ from what the file holds go into the record, and into the file
  // when the batch is applied (a rewritten index page or run of records is mostly unchanged,
  // the file holds the rest); a write over bytes the batch holds already, at
  // or past an end the batch set, or past the file's end, goes whole. A write of 0 bytes, which
  // cuts or extends the file, goes into it as the file's new end: the file keeps its length
  // until the batch is applied. Null ends the capture.
  void CaptureWrites(TJournalBatch* batch, TJournalTarget target) {
    capture_ = batch;
    capture_target_ = target;
    captured_.clear();
  }
  // CaptureWrites into a batch that holds this file's writes of earlier captures (a
  // transaction's changes spilled before its commit): writes over their bytes go whole, as
  // over the capture's own.
  void ContinueCapture(TJournalBatch* batch, TJournalTarget target) {
    capture_ = batch;
    capture_target_ = target;
  }
  // Reads see the writes `batch` holds of this file (TJournalBatch::Complete) over the file's
  // bytes, as file `target`; null: the file alone.
  void ReadThrough(const TJournalBatch* batch, TJournalTarget target) {
    read_through_ = batch;
    read_target_ = target;
  }
  // Write, the caller knowing what the file holds under the `count` bytes: all but the ranges
  // `changed` (start, end within the write; ascending, apart, as AddChangedRanges gives them),
  // from what this process read there or wrote, with ImageEpoch unchanged since. A captured
  // write then reads nothing back to compare, and its record holds those ranges (or the whole
  // write, where a capture would take it whole).
  int64_t WriteKnown(const void* buffer, int64_t count,
                     const std::vector<std::pair<size_t, size_t>>& changed);
  // Images of the file's bytes that users keep (what they read or wrote) hold only while this
  // stays the same: it moves on where the file may have changed past them (a cut or extension,
  // a failed write, a copy over the file, ForgetImages).
  uint64_t ImageEpoch() const { return image_epoch_; }
  // Another writer's change was seen, or bytes went into the file past the users' images.
  void ForgetImages() { ++image_epoch_; }

  // Writes `count` bytes at `offset`, past any capture. Raises MARL_WRITEERR on failure.
  void WriteAt(int64_t offset, const void* buffer, int64_t count);
  // Reads go through the table's journal ranges (journal_ranges.h) as the file `target`: the
  // file as its journal's records leave it. Writes past the capture update the ranges holding
  // their bytes. Null: the file alone.
  void SetJournalRanges(TJournalRanges* ranges, TJournalTarget target) {
    ranges_ = ranges;
    ranges_target_ = target;
  }
  // The file's own bytes at `offset`, past the journal ranges: how many it holds there (fewer
  // at its end). Raises MARL_READERR when the read fails.
  int64_t ReadFileBytes(int64_t offset, void* buffer, int64_t count);
  // WriteAt, leaving the journal ranges as they are (a checkpoint writing them).
  void WriteFileBytes(int64_t offset, const void* buffer, int64_t count);
  // The file's own size, past the journal ranges.
  int64_t FileBytesSize();
  // Cuts or extends the file to `length` bytes, past any capture. Raises MARL_WRITEERR on
  // failure.
  void SetEndAt(int64_t length);
  // Called before every Write that is not captured (the table empties its journal first).
  void SetBeforeDirectWrite(std::function<void()> hook) { before_direct_write_ = std::move(hook); }
  // Whether a Write past any capture reached the file since its last Flush.
  bool UnsyncedDirectWrites() const { return unsynced_direct_writes_; }

  // Origin 0 start, 1 current position, 2 end; the new position, 0 without a file.
  int64_t Seek(int origin, int64_t distance);
  // The size; the position is kept.
  int64_t GetSize();
  // Locks (`lock` true) or unlocks a byte range; false on failure or while closed.
  bool LockRange(bool lock, int64_t offset, int64_t length);
  // Releases the one-byte locks at `count` consecutive offsets from `offset` in one step; false
  // (nothing released) unless each is held as a one-byte range, or while closed.
  bool UnlockByteRun(int64_t offset, int64_t count);
  // See TAbstractFile::UnlockByteRuns; 0 without a file.
  size_t UnlockByteRuns(const std::vector<std::pair<int64_t, int64_t>>& runs);
  // Takes one-byte locks at `count` consecutive offsets from `offset` in one step; false (nothing
  // taken) when any is held already, or while closed.
  bool LockByteRun(int64_t offset, int64_t count);
  // See TAbstractFile::LockSpanOver and UnlockSpanKeeping; false while closed.
  bool LockSpanOver(int64_t offset, int64_t length, int64_t own);
  bool UnlockSpanKeeping(int64_t offset, int64_t length, const std::vector<int64_t>& kept);
  bool FileExists();
  // The file object's lock: hold it around a seek and the transfer that depends on it.
  void Enter();
  void Leave();

  bool InMemory = false;
  std::string FileName;
  bool Exclusive = false;
  bool Temporary = false;
  // A table's index or BLOB file, opened shared while the same open of the table holds its data
  // file shared: the data file's open looked for an exclusive holder, and every exclusive open of
  // a table's files takes the data file first and gives it up last (creating a missing index or
  // BLOB file makes a new one, to which a kept descriptor does not lead). A descriptor kept from
  // the last open then takes its share lock without looking for one again.
  bool SharedBehindDataFile = false;
  // Outputs of Open.
  bool ReadOnly = false;
  bool ReadOnlyAttribute = false;

  bool Opened() const { return opened_; }
  TAbstractFile* File() const { return file_; }
  int32_t Handle() const { return handle_; }

 protected:
  // Raises `code` with the file name in the table slot.
  [[noreturn]] void RaiseFileError(uint16_t code) const;

 private:
  TAbstractFile* file_ = nullptr;  // owned by the file list
  // Puts a captured write into the batch, its record holding what the file does not hold:
  // the `known` changed ranges (see WriteKnown), or else what a compare with the file finds.
  void CaptureWrite(int64_t at, const uint8_t* bytes, int64_t count,
                    const std::vector<std::pair<size_t, size_t>>* known);
  int64_t WriteChecked(const void* buffer, int64_t count,
                       const std::vector<std::pair<size_t, size_t>>* known);
  // Notes [from, to) as covered by the capture's writes; true when it overlaps what was.
  bool NoteCaptured(int64_t from, int64_t to);
  // Whether reads must go through the journal ranges.
  bool ThroughRanges() const { return ranges_ != nullptr && ranges_->Holds(ranges_target_); }
  // The stored bytes at `at` (the file's, and over them the journal ranges'): how many.
  int64_t ReadStored(int64_t at, void* buffer, int64_t count);
  // What reads find at `at`: the stored bytes, and over them an uncommitted batch's
  // (ReadThrough), the newest. How many.
  int64_t ReadLayered(int64_t at, void* buffer, int64_t count);
  // Writes past the capture: the file's bytes, then the journal ranges holding any of them.
  void WriteUnder(int64_t offset, const void* buffer, int64_t count, bool patch_ranges);
  // The journal ranges take a write past the capture (`count` 0: the file cut at `at`).
  void PatchRanges(int64_t at, const void* buffer, int64_t count);

  TJournalBatch* capture_ = nullptr;
  TJournalTarget capture_target_ = TJournalTarget::kData;
  const TJournalBatch* read_through_ = nullptr;
  TJournalTarget read_target_ = TJournalTarget::kData;
  // Whether reads take the bytes of read_through_ too.
  bool ReadsThrough() const {
    return read_through_ != nullptr && read_through_->HoldsWrites(read_target_);
  }
  TJournalRanges* ranges_ = nullptr;
  TJournalTarget ranges_target_ = TJournalTarget::kData;
  // The ranges the capture's writes covered (start to end), joined where they touch.
  std::map<int64_t, int64_t> captured_;
  std::vector<uint8_t> held_;                       // what the file holds under a captured write
  std::vector<std::pair<size_t, size_t>> changed_;  // the ranges of a captured write it changes
  std::function<void()> before_direct_write_;
  bool unsynced_direct_writes_ = false;
  // The object CloseKeepingDescriptor parked, out of the file list.
  std::unique_ptr<TAbstractFile> parked_;
  int32_t handle_ = 0;
  bool opened_ = false;
  uint64_t image_epoch_ = 1;
};

}  // namespace dorvik::marl
