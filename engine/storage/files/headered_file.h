#pragma once
// The base of a table's three files (data, index, BLOB): a file that opens with a fixed-size
// header, kept in memory as an image, whose first four bytes are a change counter (signed,
// little-endian) that every write of the header counts up. Other handles of the table, in this
// process or another, learn from the counter that the file changed under their buffers.
//
// It owns the header protocol (read, reread when the counter moved, write when changed or
// forced, mark changed, truncate) and the read and write locks that the index and BLOB files
// take. What differs between the files (the image's layout, scrambling, what a truncate resets)
// the derived classes supply through the hooks below. Errors are raised as EMarlEngineError naming
// the table and its database (the file's name while the file belongs to no table).

#include <cstdint>
#include <string>
#include <vector>

#include "engine/include/marl/session_settings.h"
#include "engine/storage/files/file_handler.h"

namespace dorvik::marl {

class TPageBudget;

// What a table's file needs from the open table it belongs to.
class TDataTableLink {
 public:
  virtual ~TDataTableLink() = default;
  // Names for error messages: the table, and its database's name or directory.
  virtual std::string TableName() const = 0;
  virtual std::string DatabaseName() const = 0;
  // The settings of the session the table was opened through that the files follow: buffer
  // sizes, flushing after each write, strict change detection, and the directory for temporary
  // files (with a trailing "/").
  virtual const TBufferLimits& BufferLimits() const = 0;
  virtual bool ForceBufferFlush() const = 0;
  virtual bool StrictChangeDetection() const = 0;
  virtual std::string PrivateDirectory() const = 0;
  // The table's transaction lock is held by this process.
  virtual bool IsLockedByThisProcess() const = 0;
  // The written flag: set by every header, record, page or block write (MarkWritten).
  virtual bool HasWrittenData() const = 0;
  virtual void MarkWritten() = 0;
  // The index file's no-primary-key flag: new records then always append.
  virtual bool NoPrimaryKey() const = 0;
  // Sets the index file's live record count (after a sort cut the table).
  virtual void SetIndexRecordCount(int32_t count) = 0;
  // The budget the index pages of the session's tables share, or null for a cache of its own
  // size per index (page_budget.h). The same for as long as the table's files are open.
  virtual TPageBudget* PageBudget() const { return nullptr; }
};

// The shared file object's critical section around a positioned transfer: the handles of a disk
// file share one position, so a seek and its read or write must be one step.
class FileSection {
 public:
  explicit FileSection(TFileHandler& file) : file_(file) { file_.Enter(); }
  ~FileSection() { file_.Leave(); }
  FileSection(const FileSection&) = delete;
  FileSection& operator=(const FileSection&) = delete;

 private:
  TFileHandler& file_;
};

// Where the header's common fields lie.
struct THeaderLayout {
  int size = 0;          // the header's bytes at offset 0
  int changed_mark = 0;  // a byte set while the image holds changes not written
  int version = 0;       // the format version byte
  uint8_t format_version = 0;
};

class THeaderedFile : public TFileHandler {
 public:
  ~THeaderedFile() override = default;

  // Reads the header into the image; the image is then the file's (not marked changed).
  void ReadHeader();
  // Reads the file's change counter; when it is the image's, false and the image is kept,
  // otherwise the whole header is read again (true).
  bool RereadHeaderIfChanged();
  // When forced or changed: the change counter + 1, the image written (the changed mark as it
  // stood), the table's written flag set and the mark cleared. True when written.
  bool WriteHeader(bool force);
  // The change counter + 1, the image marked changed and the table's written flag set, without
  // writing.
  void MarkHeaderChanged();
  // Cuts the file where its content starts (after the header, or what follows it) and resets
  // the header to an empty file's, marked changed.
  void Truncate();

  bool HeaderChanged() const { return image_[layout_.changed_mark] != 0; }
  int32_t GetChangeCounter() const;
  // MARL_OLDVERSION unless the image's format version is the file's.
  void CheckVersion() const;

  // Raises `code` naming the table and its database.
  [[noreturn]] void RaiseTableFileError(uint16_t code) const;

 protected:
  // `image`: the derived class's header image of `layout.size` bytes; it must outlive the base
  // (a member of the derived class). `table` (not owned) may be null for a file of no table.
  THeaderedFile(TDataTableLink* table, uint8_t* image, const THeaderLayout& layout);

  // Sets or clears the changed mark alone.
  void SetHeaderChanged(bool changed) { image_[layout_.changed_mark] = changed ? 1 : 0; }

  // ---- Hooks ----
  // Takes an unscrambled header read from the file into the image. `reread`: read again because
  // its counter moved. The default copies it and clears the changed mark.
  virtual void TakeDiskHeader(const uint8_t* disk, bool reread);
  // Builds the image to write (to be scrambled after). The default copies the image.
  virtual void BuildDiskHeader(uint8_t* disk) const;
  // Scrambles or unscrambles header bytes from the header's first byte on, in place (the same
  // operation either way; a prefix unscrambles alone). The default leaves them as they are.
  virtual void ScrambleHeader(uint8_t* bytes, size_t length) const;
  // Called once the counter has counted up, before the image is built for a write.
  virtual void PrepareHeaderWrite() {}
  // Where the file's content starts (a truncate cuts there); the header's size by default.
  virtual int64_t ContentStart() const { return layout_.size; }
  // Around a truncate's cut: before it, and after it to reset the header and caches and mark
  // the header changed.
  virtual void BeforeTruncate() {}
  virtual void AfterTruncate() = 0;

  // ---- The table's read and write locks (the index and BLOB files take them) ----
  // Each lock is tried through the engine's lock-retry policy. A reader takes one byte of the
  // read slots at random (`slot` receives it); the writer takes the whole write range.
  bool ReadLock(uint16_t& slot);
  bool ReadUnlock(uint16_t slot);
  bool WriteLock();
  bool WriteUnlock();

  TDataTableLink* table_;

 private:
  uint8_t* image_;
  THeaderLayout layout_;
  // The buffer a header is read into or written from.
  std::vector<uint8_t> disk_;
};

}  // namespace dorvik::marl
