#pragma once
// TDataCursor: the engine's handle on one table of one database directory. Every read, write and
// table operation goes through a cursor; while open it shares its directory's TDataTable with the
// directory's other cursors on that table.
//
// This header holds the cursor's data, its opening and closing, the table-wide accessors, field
// access on record buffers with descriptors and defaults (field_access.cpp), and the table-level
// operations with the checks of new structures (cursor_table_operations.cpp). Navigation, record
// writes, key search, filters, BLOB access and index maintenance build on these fields. The
// table-wide runs (verification, repair, restructure, upgrade, emptying) are not the cursor's:
// they are functions over a cursor in engine/storage/maintenance/.
//
// Errors are raised as EMarlEngineError with the cursor's table name and its database's name or
// directory. Operations that need a closed cursor raise MARL_TABLEOPEN on an open one. Used by one
// thread at a time, under its session's lock. The cursor does not own its directory, its table or
// the contexts of its handlers.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/collation.h"
#include "engine/storage/cursors/filter_object.h"
#include "engine/storage/formats/data_file_format.h"
#include "engine/storage/formats/index_format.h"
#include "engine/storage/formats/records_bitmap.h"
#include "engine/storage/formats/text_index_words.h"
#include "engine/storage/tables/database_directory.h"
#include "engine/storage/tables/open_table.h"

namespace dorvik::marl {

class TDataDirectory;
class TDataCursor;
struct TRestructureParams;
class TFilterList;

// Bytes of a cursor's descriptor copy beyond the stored part: the origin ("table.field"), the
// number of the source field and the database name, which the SQL half reads for result columns.
namespace cursor_field {
inline constexpr int kOrigin = 254;
inline constexpr int kOriginMax = 100;
inline constexpr int kSourceNumber = 355;
inline constexpr int kDatabaseName = 359;
inline constexpr int kDatabaseNameMax = 100;
}  // namespace cursor_field
void SetFieldOrigin(TFieldDesc& desc, std::string_view origin);
std::string FieldOrigin(const TFieldDesc& desc);
void SetFieldSourceNumber(TFieldDesc& desc, uint16_t number);
uint16_t FieldSourceNumber(const TFieldDesc& desc);
void SetFieldDatabaseName(TFieldDesc& desc, std::string_view name);
std::string FieldDatabaseName(const TFieldDesc& desc);

// Handler callbacks. Contexts are closures; the cursor is passed to each.
using TPasswordHandler = std::function<bool(TDataCursor& cursor)>;
using TUpgradeMessageHandler =
    std::function<void(TDataCursor& cursor, const std::string& text, int32_t number)>;
using TTextHandler = std::function<void(TDataCursor& cursor, const std::string& text)>;
using TSteppedProgressHandler =
    std::function<void(TDataCursor& cursor, const std::string& step, int percent)>;
using TPercentHandler = std::function<void(TDataCursor& cursor, int percent)>;
// Causes: 0 other error, 1 key violation (index name), 2 failed validity check (field name),
// 3 field dropped (its name), 4 value not convertible (field name).
using TDataLostHandler = std::function<void(
    TDataCursor& cursor, int cause, const std::string& context, bool& stop_asking, bool& go_on)>;
// Fills the computed fields of a record buffer (installed by the SQL half for result tables).
using TFieldComputer = std::function<void(TDataCursor& cursor, uint8_t* record)>;

// The table-wide work of engine/storage/maintenance/ that a cursor's server does in its place
// (TDataCursor::ServerTableWork): each is one request, the server's table the one worked on.
class TServerTableWork {
 public:
  // `log` and `progress` tell the server whether the caller listens to those callbacks.
  virtual bool VerifyRepairTable(bool verify_only, bool fix_revisions, bool force_rebuild,
                                 bool log = true, bool progress = true) = 0;
  virtual void UpgradeTable(bool progress = true, bool log = true) = 0;
  virtual void RestructureTable(TRestructureParams& params) = 0;
  virtual void EmptyTable() = 0;

 protected:
  ~TServerTableWork() = default;
};

// An index definition as given to CreateTable; completed in place by the structure checks.
using TIndexDescList = std::vector<TIndexDescriptor>;

// Everything CreateTable takes besides the cursor's own flags.
struct TCreateTableParams {
  uint16_t LanguageId = 0;
  uint16_t SortId = 0;
  bool Overwrite = false;
  // Text-index parameters: an empty set keeps the default; no stop-word list keeps the default
  // words.
  TCharSet SpaceChars;
  TCharSet IncludeChars;
  const std::vector<std::string>* StopWords = nullptr;
  bool PrimaryKeyOptional = false;
  // Index 0 the primary index, then the secondaries (at most 30).
  TIndexDescList Indexes{TIndexDescriptor{}};
  TIndexDescriptor TextIndex;
  std::vector<TFieldDesc> Fields;
  uint32_t BlobBlockSize = 512;
  std::string Description;
  std::string Password;
  bool Encrypted = false;
  int16_t UserMajorVersion = 0;
  int16_t UserMinorVersion = 0;
};

class TDataCursor {
 public:
  // A closed local cursor on the directory (not owned; must outlive the cursor). Takes its three
  // record bitmaps from the engine's pool. A remote session's directory takes a TRemoteCursor
  // (engine/remote/remote_cursor.h): New makes the one the directory needs, and Open raises
  // MARL_NOTINITIALIZED on a local cursor of a remote directory.
  explicit TDataCursor(TDataDirectory* directory);
  // A closed cursor of the kind the directory needs (TDataDirectory::MakeOwnCursor): remote for a
  // remote session's directory.
  static std::unique_ptr<TDataCursor> New(TDataDirectory* directory);
  // Closes (release flag) and gives the bitmaps back; never raises.
  virtual ~TDataCursor();
  TDataCursor(const TDataCursor&) = delete;
  TDataCursor& operator=(const TDataCursor&) = delete;

  // ---- Properties (setters raise MARL_TABLEOPEN on an open cursor) ----
  // Keeps only the bare name: no directory, no ".DAT". A directory that restricts table names
  // refuses a name with a directory part or ".." (MARL_OSEACCES) instead.
  void SetTableName(std::string_view name);
  const std::string& TableName() const { return table_name_; }
  void SetExclusive(bool value);
  void SetExclusiveClone(bool value);
  void SetReadOnly(bool value);
  void SetInMemory(bool value);
  void SetInternal(bool value) { internal_ = value; }
  void SetNaturalOrder(bool value);
  void SetTemporary(bool value);
  bool Exclusive() const { return exclusive_; }
  bool ReadOnly() const { return read_only_; }
  bool NoLock() const { return no_lock_; }
  bool InMemory() const { return in_memory_; }
  bool Internal() const { return internal_; }
  bool NaturalOrderFlag() const { return natural_order_; }
  bool Temporary() const { return temporary_; }
  bool IsOpen() const { return open_; }
  std::string GetDatabaseName() const;
  uint16_t GetProgressInterval() const;
  TDataDirectory* Directory() const { return directory_; }
  TDataTable* Table() const { return table_; }
  // Only for a table with an auto-increment field.
  virtual void SetSuppressAutoInc(bool value);
  bool SuppressAutoInc() const { return suppress_auto_inc_; }
  // Current index number 255, or 0 on a table without primary key fields. Asked at nearly every
  // operation and move: inline up to the table's answer.
  bool InNaturalOrder() const {
    if (index_number_ == kNaturalOrder) return true;
    if (index_number_ != kPrimarySlot || table_ == nullptr) return false;
    return table_->NoPrimaryKey();
  }
  uint8_t CurrentIndexNumber() const { return index_number_; }
  bool VisibleSetActive() const { return visible_set_; }

  // ---- Opening and closing ----
  // Opens the table through the directory (MARL_OSEACCES for an exclusive conflict), checks its
  // files, asks for the password of an encrypted table (MARL_NOTSUFFTABLERIGHTS without one) and
  // loads the field descriptors. Any failure closes the cursor again. Nothing when open.
  virtual void Open();
  // Writes changed text-index parameters, then closes the table. Nothing when closed.
  virtual void Close(bool release = true);
  // A new open cursor on the same table with the same flags and field descriptors (exclusive-clone
  // set when this cursor is exclusive). The caller owns it.
  virtual std::unique_ptr<TDataCursor> Clone();
  void SetVerify(bool value) { verify_ = value; }
  void SetWorkCursor(bool value) { work_cursor_ = value; }

  // ---- Table information (open cursor, or the data header of the closed table) ----
  int32_t GetLastAutoIncValue();
  uint16_t GetBlobBlockSize();
  uint16_t GetBlobBlockDataSize();
  uint16_t GetLanguageId();
  uint16_t GetSortId();
  int16_t GetUserMajorVersion();
  int16_t GetUserMinorVersion();
  std::string GetTableVersion();
  bool IsEncrypted();
  std::string GetDescription();
  std::string GetPassword();
  void SaveChangeCounters();
  const std::array<uint32_t, 3>& SavedChangeCounters() const { return change_counters_; }
  // Requires open.
  int32_t GetPhysicalRecordCount() const;
  int32_t GetLiveRecordCount() const;
  int32_t GetBlobBlockCount() const;
  const TCharMap& CharMap() const { return char_map_; }

  // ---- Field descriptors (field_access.cpp) ----
  // Fields are numbered from 1 by position (by field number on a restructure's work cursor).
  uint16_t GetFieldCount() const { return field_count_; }
  uint16_t GetTableFieldCount() const;
  uint16_t GetRecordSize() const { return record_size_; }
  uint16_t HasBlobFields() const;
  // MARL_OUTOFRANGE naming the number (or name) when there is no such cursor field.
  const TFieldDesc& GetFieldDesc(int n) const;
  const TFieldDesc& GetFieldDescByPosition(int n) const;
  const TFieldDesc& GetFieldDescByNumber(int n) const;
  const TFieldDesc& GetFieldDescByName(std::string_view name) const;
  TFieldDesc GetTableFieldDesc(int n) const;
  // Copies the table field's descriptor; false with `desc` unchanged when there is none.
  bool GetTableFieldDescByName(std::string_view name, TFieldDesc& desc) const;
  // 0 when there is none.
  int GetTableFieldNumber(std::string_view name) const;
  // The table field a cursor field was taken from; false when it has none.
  bool GetSourceFieldDesc(std::string_view name, TFieldDesc& desc) const;
  void SetTableFieldDesc(int n, const TFieldDesc& desc);
  // Replaces the cursor's descriptors (result tables): checked with computed fields allowed,
  // computed fields get slots behind the table's record.
  void SetFieldDefs(const std::vector<TFieldDesc>& fields);
  bool HasValidityChecks() const { return has_validity_; }
  bool HasDefaults() const { return has_defaults_; }
  bool HasComputedFields() const { return has_computed_; }
  bool HasAutoIncField() const { return has_auto_inc_; }
  void SetFieldComputer(TFieldComputer computer) { field_computer_ = std::move(computer); }
  // Evaluates the computed fields on the buffer (nothing without any or without a computer).
  void ComputeFields(uint8_t* record);

  // ---- Field access on record buffers (field_access.cpp) ----
  // The null flag and, with `value`, a copy of the value (physical size; 4 bytes for BLOB; the
  // record id for an auto-increment field, which is never null).
  void GetField(int n, const uint8_t* record, bool& is_null, void* value) const;
  void GetTableField(int n, const uint8_t* record, bool& is_null, void* value) const;
  // Writes the value, or null for no value. Strings lose trailing blanks, take the field's
  // character case and an empty text is null. A computed field is written only when forced.
  void PutField(int n, uint8_t* record, bool blob_empty, bool forced, const void* value);
  void PutTableField(int n, uint8_t* record, bool blob_empty, const void* value);
  // Zeroes the record size.
  void ClearRecordBuffer(uint8_t* record) const;
  // Zeroes and stores every table field's default (CURRENT_DATE, CURRENT_TIME, CURRENT_TIMESTAMP
  // from the clock). A default that cannot be read raises the reader's EConvertError.
  void InitRecordBuffer(uint8_t* record);
  // The current record buffer (record size bytes while open).
  uint8_t* CurrentRecord() { return current_record_.data(); }

  // ---- Handlers ----
  void SetPasswordHandler(TPasswordHandler handler) { password_handler_ = std::move(handler); }
  void SetUpgradeMessageHandler(TUpgradeMessageHandler handler) {
    upgrade_message_handler_ = std::move(handler);
  }
  void SetUpgradeStepHandler(TTextHandler handler) { upgrade_step_handler_ = std::move(handler); }
  void SetSteppedProgressHandler(TSteppedProgressHandler handler) {
    stepped_progress_handler_ = std::move(handler);
  }
  void SetLogHandler(TTextHandler handler) { log_handler_ = std::move(handler); }
  void SetProgressHandler(TPercentHandler handler) { progress_handler_ = std::move(handler); }
  void SetDataLostHandler(TDataLostHandler handler) { data_lost_handler_ = std::move(handler); }
  bool DoPassword();
  void DoUpgradeMessage(const std::string& text, int32_t number);
  void DoUpgradeStep(const std::string& text);
  void DoSteppedProgress(const std::string& step, int percent);
  void DoLog(const std::string& line);
  void DoProgress(int percent);
  void DoDataLost(int cause, const std::string& context, bool& stop_asking, bool& go_on);

  // Raises a non-zero code with the message (or field name), table and database; 0 does nothing.
  void CheckError(int32_t code, std::string_view message = {}) const;
  void CheckFieldError(int32_t code, std::string_view field_name) const;

  // ---- Text-index parameters ----
  // Loaded once per open from the text index's parameter pages (the defaults without any);
  // MARL_INDEXCORRUPT for a chain page that is not a parameter page or a negative word count.
  // Changed parameters are written back when the cursor closes.
  virtual void LoadTextIndexParams();
  const TLanguageStringList& GetStopWords();
  const TCharSet& GetSpaceChars();
  const TCharSet& GetIncludeChars();
  void SetTextIndexParams(const std::vector<std::string>* stop_words, const TCharSet& space_chars,
                          const TCharSet& include_chars);
  bool TextIndexParamsChanged() const { return text_params_changed_; }

  // ---- Table-level operations (cursor_table_operations.cpp) ----
  void CheckExclusive() const;
  void CheckWritable() const;
  void CheckClosed() const;
  // Checks and completes the structure, creates the files and leaves the cursor closed.
  virtual void CreateTable(TCreateTableParams& params);
  virtual void DeleteTable();
  virtual void RenameTable(std::string_view new_name);
  void BackupTableFiles();
  void BackupIndexFile();
  void RestoreIndexFile(bool skip_copy, bool delete_backup);
  // The cursor's part of an emptying (EmptyTable, maintenance/table_contents.h) on the open
  // table: its files cut to empty with the text index's parameters written into the emptied
  // index file, so that the emptying keeps them also when the process stops before the close
  // (which writes them again, as any change of them), and the cursor before the first record.
  void TruncateTableFiles();

  // Structure checks (also used by restructures).
  void ValidateTableStructure(TCreateTableParams& params, int32_t last_auto_inc = 0) const;
  void ValidateFieldDefs(bool computed_allowed, std::vector<TFieldDesc>& fields,
                         bool assign_offsets) const;
  void ValidateIndexDefs(uint16_t language_id, uint16_t sort_id, bool primary_key_optional,
                         TIndexDescList& indexes, TIndexDescriptor& text_index,
                         const std::vector<TFieldDesc>& fields) const;
  static bool FieldDescChanged(const TFieldDesc& updated, const TFieldDesc& old);
  bool IndexDescChanged(const TIndexDescriptor& old_index, const TIndexDescriptor& new_index,
                        const std::vector<TFieldDesc>& old_fields,
                        const std::vector<TFieldDesc>& new_fields) const;
  static void RenumberFields(std::vector<TFieldDesc>& fields, TIndexDescList& indexes,
                             TIndexDescriptor& text_index);

  // ---- The table forwarders of the table-wide runs (cursor_table_operations.cpp) ----
  // The runs themselves (verification, repair, restructure, upgrade, emptying) are functions
  // over a cursor in engine/storage/maintenance/. A cursor whose server does that work in its
  // place (a remote cursor) answers it here; the runs hand it over. Null for a local cursor.
  virtual TServerTableWork* ServerTableWork() { return nullptr; }
  // Requires open: the table's open checks, its version checks, the emptying of every index,
  // and the header values a restructure keeps (password, description, user version, last
  // auto-increment value; marked for the next flush).
  void CheckFiles();
  void CheckVersions();
  virtual void TruncateIndexes();
  void SetTableInfo(std::string_view password, std::string_view description, int16_t user_major,
                    int16_t user_minor, int32_t last_auto_inc);
  // The table's data header: the open table's copy, or the first 127 bytes of the closed table's
  // data file. An encrypted table's password must be known to the session; the password handler
  // is asked until it is (MARL_NOTSUFFTABLERIGHTS when it gives up).
  void ReadDataHeader(TDataHeader& header);

  // ==== Navigation and record reading (cursor_navigation.cpp), bookmarks and record blocks
  // (cursor_blocks.cpp), key search and ranges (cursor_key_search.cpp), BLOB access and locks
  // (cursor_blobs.cpp) ====
  //
  // A position is one of four states: on a record (BOF and EOF clear), before the first record
  // (BOF), after the last record (EOF), or empty (both). Movements never raise at the ends; the
  // reads report them as statuses: 0, MARL_BOF, MARL_EOF, MARL_NOCURRREC, MARL_RECNOTFOUND. Each
  // local operation first checks whether the table changed (under the session's strict change
  // detection by taking the table's read lock, else by comparing the saved change counters) and
  // returns to its bookmark when it did; a read lock taken for the operation is released at its
  // end, also when it raises. Page, record and lock errors of the layers below are raised.
  // Requires: an open local cursor.
 public:
  virtual void SetToBegin();
  // SetToBegin for a reader about to read blocks of records from the first (ReadRecordRefs): a
  // cursor that already stands before its first record (where a filter's activation leaves it)
  // stays, since the block starts from the first record all the same and its read makes the
  // change check. A remote cursor is always placed: the server keeps its position.
  virtual void SetToBeginForBlocks();
  virtual void SetToEnd();
  // Moves to the next (prior) visible record and copies it into `buffer` (record size; may be
  // null). At the end MARL_EOF (MARL_BOF) with the buffer zeroed.
  virtual uint16_t GetNextRecord(uint8_t* buffer);
  virtual uint16_t GetPriorRecord(uint8_t* buffer);
  // Copies the current record. With `lock`, under pessimistic locking the record is locked and
  // must still equal the buffer's previous contents, else it is unlocked again and
  // MARL_KEYORRECDELETED raised; optimistic locking raises on a difference without locking.
  virtual uint16_t GetCurrentRecord(uint8_t* buffer, bool lock = false);
  // The current record with copies of its BLOBs opened for writing on `buffer`.
  virtual uint16_t CloneCurrentRecord(uint8_t* buffer);
  // True when the cursor ended on the Nth record of its order (range ordinals from 1).
  virtual bool SetToRecordNumber(int32_t n);
  // The current record's ordinal; a record reached through the list of a sparse filter's keys
  // has its index place found first (RecordNumberKnown says whether that is still to come).
  virtual int32_t GetRecordNumber();
  // False while GetRecordNumber would look in the index for the current key's place.
  bool RecordNumberKnown() const;
  // Physical number of the current record; 0 when the cursor has none.
  virtual int32_t GetRecordId() const;
  virtual int32_t GetRecordCount();
  // Positions on the record `other` (a cursor of the same table) is on; MARL_RECNOTFOUND when
  // that record is not visible here.
  virtual uint16_t SetToCursor(TDataCursor& other);
  // Re-reads the table state and returns to the current bookmark.
  virtual void Refresh();
  // As Refresh, but the visible records are rebuilt and the position restored only when the
  // table changed since this cursor last looked (the read lock reads the other processes'
  // writes); an unchanged table costs one lock and unlock.
  virtual void RefreshIfChanged();
  // -1, 0 or 1 in the current index's order over the first `length` bytes.
  int CompareKeys(const uint8_t* a, const uint8_t* b, int length) const;
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  int32_t SequenceNumber() const { return sequence_number_; }
  // Internal movements (no change check of their own).
  void GotoFirst();
  // SetToBegin's placement, within an operation already under way.
  void PlaceAtBegin();
  void GotoLast();
  void GotoIndexEnd(int direction);
  void MoveBy(int32_t n);
  void GotoRecordNumber(int32_t n);
  // True when the key was found; see FindKey for nearest matches.
  bool GotoKey(const uint8_t* key, bool nearest, bool keep_cracks);
  // 1 forward, 2 backward (the direction of read-ahead).
  void LoadCurrentRecord(int direction);
  void SetEmpty();
  // True when the table changed and the cursor re-synchronised. Takes the table's read lock
  // under strict change detection; the caller releases it (ReadUnlock).
  bool CheckForChanges();
  void Resynchronise();
  // Reloads the current index's properties, range bounds and visible records and goes before the
  // first record. For opening and index changes.
  void ResetNavigation();
  void RecomputeRangeBounds();
  // Whether the record passes the cursor's visible set (every record while no filter or natural
  // order is active).
  bool IsRecordVisible(int32_t record_no) const;
  // Rebuilds the live records and, from them, the visible records and the filtered count.
  void RebuildVisibleRecords();
  TRecordsBitmap& VisibleRecords() { return *visible_records_; }
  TRecordsBitmap& LiveRecords() { return *live_records_; }
  // The current index as the B-tree operations see it (key order, descent path, change check).
  TIndexCursor& IndexCursor();

  // ---- Bookmarks and record blocks ----
  // 4 in natural order, else the current index's key size.
  virtual uint16_t GetKeySize();
  virtual void GetBookmark(uint8_t* buffer);
  // True when `keep_cracks`, else whether that very record is still there and visible.
  virtual bool SetToBookmark(const uint8_t* bookmark, bool keep_cracks = false,
                             bool skip_check = false);
  int CompareBookmarks(const uint8_t* a, const uint8_t* b);
  // Reads up to `count` records after the current position into consecutive record-size slots;
  // `count` becomes the number read. MARL_EOF when the end came first.
  uint16_t ReadRecordBlock(int32_t& count, uint8_t* buffer);
  // As ReadRecordBlock, with records[i] pointing at record i: its slot, or where the file's
  // read-ahead run holds it (no copy). `holds` gains what keeps those bytes readable and
  // unchanged until the caller drops it. Requires: `records` has room for `count` pointers.
  virtual uint16_t ReadRecordRefs(int32_t& count, uint8_t* buffer, const uint8_t** records,
                                  std::vector<std::shared_ptr<const void>>& holds);

  // ---- Key search and ranges (index order only; natural order ignores them) ----
  // `key` receives the current index's key size bytes.
  virtual void BuildKey(const uint8_t* record, uint8_t* key);
  void BuildDeletedKey(const uint8_t* record, uint8_t* key) const;
  // `field_count` leading key fields (0 all), `partial_length` leading characters of the next
  // (string) field. A failed exact search leaves the cursor where it was; a nearest or partial
  // one leaves it on the first larger key, or on the last visible record.
  virtual bool FindKey(bool raw, const uint8_t* key_or_record, int32_t field_count, bool nearest,
                       uint8_t partial_length, uint8_t* record_out);
  bool KeyExists(const uint8_t* key);
  // A lookup of one record in a unique current index: the key `record` gives is looked for
  // exactly, and the record holding it is copied to record_out (record-size bytes). False, with
  // record_out untouched, when no visible record has that key or the current index is not
  // unique. The position is the found record's, or stays as it was. Sees other processes'
  // changes as every operation does.
  bool FindUniqueKey(const uint8_t* record, uint8_t* record_out);
  // Fill from byte `length` to the end of the key with the lowest (highest) key bytes.
  void FillKeyLow(uint8_t* key, int length);
  void FillKeyHigh(uint8_t* key, int length);
  // Keys from start to end, both included. A null start is open at the low end and a null end
  // at the high end.
  virtual void SetRange(bool raw, const uint8_t* start, int32_t start_field_count,
                        const uint8_t* end, int32_t end_field_count);
  virtual void ResetRange();
  bool RangeActive() const { return range_active_; }

  // ---- BLOB access (statuses: MARL_NOTABLOB, MARL_INVALIDBLOBHANDLE, MARL_INVALIDBLOBOFFSET,
  // MARL_OPENBLOBLIMIT, MARL_ENDOFBLOB; errors of the BLOB file are raised). `table_numbering`:
  // the field number counts the table's fields, else the cursor's. ----
  static constexpr int kMaxOpenBlobs = 128;
  virtual uint16_t OpenBlob(int field, uint8_t* record, bool no_server_request, int32_t& size,
                            bool free_after_post, bool table_numbering, uint8_t mode);
  virtual uint16_t GetBlob(int field, uint8_t* record, bool table_numbering, int32_t& count,
                           int32_t length, void* buffer, int32_t offset);
  virtual uint16_t PutBlob(int field, uint8_t* record, bool table_numbering, int32_t offset,
                           int32_t length, const void* data);
  virtual uint16_t TruncateBlob(int field, uint8_t* record, bool table_numbering, int32_t new_size);
  virtual uint16_t GetBlobSize(int field, uint8_t* record, bool table_numbering, int32_t& size);
  virtual uint16_t FreeBlob(int field, uint8_t* record, bool table_numbering,
                            bool local_only = false);
  void FreeRecordBlobs(uint8_t* record);
  virtual void FreeAllBlobs(bool all, bool local_only = false);
  void ResetBlobFields(uint8_t* record, bool table_numbering);
  void AssignBlobRevisions(uint8_t* record, bool table_numbering);
  // Requires: the table's write lock.
  bool WriteChangedBlobs();
  void TruncateRecordBlobs(uint8_t* record);
  int OpenBlobCount() const;

  // ---- Locks ----
  // Each catches up with other processes' changes under the lock it takes; one that raises
  // holds nothing it took.
  bool ReadLock();
  void ReadUnlock();
  bool BeginReadLock();
  void EndReadLock();
  // Keeps the operation read lock across a few operations that follow one another at once (an
  // SQL run's refresh, filter placement and first block read), so that they share one lock and
  // one change check instead of taking and giving back their own. True when this call took the
  // lock (the table changed by others is caught up with first, as ReadLock does); the caller
  // then gives it back with ReleaseHeldReadLock soon, for no writer of another process can go
  // on meanwhile. False with nothing taken for cursors that take no read locks, and when the
  // table already holds a read, statement, write or transaction lock.
  bool HoldReadLock();
  // Gives back the lock HoldReadLock took unless something released it meanwhile (a write of
  // this process on the table does). A failed release shows at the table's next lock operation.
  void ReleaseHeldReadLock() noexcept;
  virtual bool WriteLock();
  virtual void WriteUnlock();
  // 0: the current record. MARL_RECLOCKFAILED when any cursor of this process holds it, or when
  // it stays locked through the session's retries.
  void LockRecord(int32_t record_no = 0);
  virtual void UnlockRecord(int32_t record_no = 0, bool local_only = false);
  int32_t LockedRecordNumber() const;

 private:
  struct TNavState;
  struct TNavStateDeleter {
    void operator()(TNavState* state) const;
  };
  class TOperationScope;
  // One ReadRecordRefs call's steps (cursor_blocks.cpp).
  class TBlockRead;
  // Made at the first use; asked at every move, so tested inline.
  TNavState& Nav() {
    if (TNavState* state = nav_.get()) return *state;
    return MakeNav();
  }
  TNavState& MakeNav();
  const TNavState* NavIfAny() const { return nav_.get(); }
  void PrepareNavigation();
  bool CountersDiffer() const;
  bool TakeLazyReadLock();
  // Whether the operations skip the change check: a cursor that cannot lock or holds its table
  // alone; a remote cursor's server looks after the changes.
  virtual bool NoChangeCheck() const;
  void SetExplicitRecordNumber(int32_t n);
  void StoreIndexPosition(const TPage& page, int position, int32_t ordinal);
  // Finds the index place of the listed key the cursor stands on unplaced (TNavState::unplaced),
  // the cursor staying on its record; nothing when the place is known.
  void PlaceCurrentKey();
  bool StepToVisible(int direction);
  uint16_t ReadCurrentInto(uint8_t* buffer);
  TBlobBuffer* FindOpenBlob(int field, uint8_t* record, bool table_numbering, uint8_t*& slot,
                            uint16_t& status);
  // Closes one opening of the field's open BLOB: the BLOB when that was its last opening, else
  // null with `status` (0 while other openings remain).
  TBlobBuffer* CloseOpening(int field, uint8_t* record, bool table_numbering, uint8_t*& slot,
                            uint16_t& status);
  std::unique_ptr<TNavState, TNavStateDeleter> nav_;
  // ==== end of navigation, key search, bookmarks, BLOBs and locks ====

 private:
  friend class TCursorTestAccess;
  void LoadFieldDefs();
  void ReadTextIndexParams();
  void WriteTextIndexParams();
  void ReadClosedHeader(TDataHeader& header);
  // The closed table's data header as ReadDataHeader takes it: ReadClosedHeader here.
  virtual void ReadClosedDataHeader(TDataHeader& header);
  int FieldIndexOf(int n) const;
  const TFieldDesc& TableFieldAt(int n) const;
  void WriteFieldValue(const TFieldDesc& desc, uint8_t* record, bool blob_empty, const void* value);
  void ReadFieldValue(const TFieldDesc& desc, const uint8_t* record, bool& is_null,
                      void* value) const;
  [[noreturn]] void Raise(uint16_t code, std::string_view field = {},
                          std::string_view index = {}) const;

  TDataDirectory* directory_;
  TDataTable* table_ = nullptr;
  std::string table_name_;
  std::array<uint32_t, 3> change_counters_{};
  bool open_ = false;
  bool exclusive_ = false;
  bool exclusive_clone_ = false;
  bool read_only_ = false;
  bool read_only_asked_ = false;
  bool no_lock_ = false;
  bool in_memory_ = false;
  bool internal_ = false;
  bool temporary_ = false;
  bool verify_ = false;
  bool work_cursor_ = false;
  bool suppress_auto_inc_ = false;
  std::vector<uint8_t> current_record_;

  TPasswordHandler password_handler_;
  TUpgradeMessageHandler upgrade_message_handler_;
  TTextHandler upgrade_step_handler_;
  TSteppedProgressHandler stepped_progress_handler_;
  TTextHandler log_handler_;
  TPercentHandler progress_handler_;
  TDataLostHandler data_lost_handler_;
  TFieldComputer field_computer_;

  bool natural_order_ = false;
  int32_t sequence_number_ = 0;
  int32_t slot_number_ = 0;
  int32_t record_number_ = 0;
  uint8_t index_number_ = 0;
  bool eof_ = false;
  bool bof_ = false;
  int32_t range_first_ = 0;
  int32_t range_last_ = 0;
  int32_t filtered_count_ = 0;
  std::vector<uint8_t> range_start_key_;
  std::vector<uint8_t> range_end_key_;
  bool range_active_ = false;
  bool visible_set_ = false;
  TRecordsBitmap* visible_records_ = nullptr;
  TRecordsBitmap* range_records_ = nullptr;
  TRecordsBitmap* live_records_ = nullptr;

  std::vector<TFieldDesc> fields_;
  uint16_t language_id_ = 0;
  uint16_t sort_id_ = 0;
  TCharMap char_map_{};
  uint16_t field_count_ = 0;
  uint16_t record_size_ = 0;
  bool has_validity_ = false;
  bool has_defaults_ = false;
  bool has_computed_ = false;
  bool has_auto_inc_ = false;
  bool computing_ = false;

  TLanguageStringList stop_words_;
  TCharSet space_chars_;
  TCharSet include_chars_;
  bool text_params_changed_ = false;
  bool text_params_loaded_ = false;

  // ==== Record writes (cursor_write.cpp), index selection and maintenance (cursor_indexes.cpp)
  // and the text index (cursor_text_index.cpp) ====
  //
  // Every write holds the table's write lock and the written record's lock from its start to its
  // end, keeps every index, the record index "Sys Deleted" and the text index in step with the
  // data file, and flushes with the headers' change counters advanced. Everything that can fail
  // on the caller's data (read-only, validity, unique keys, a changed record) is checked before
  // the first write; a write failing later (a full file, a damaged index) takes back the keys it
  // had already entered. Requires: an open local cursor.
 public:
  // MARL_OSEACCES (read-only), MARL_REQDERR, MARL_MINVALERR, MARL_MAXVALERR, MARL_KEYVIOL,
  // MARL_RECLOCKFAILED, MARL_TABLEFULL. `buffer` is a record-size image; its record id is replaced
  // by the next one unless auto-increment is suppressed. The cursor's current record becomes the
  // new record; with `reposition` the cursor is also positioned on it.
  virtual void AppendRecord(const uint8_t* buffer, bool reposition);
  // Replaces the current record (its id kept unless auto-increment is suppressed). Under
  // optimistic locking MARL_KEYORRECDELETED when the record changed since it was read, and every
  // further post of the same edit fails the same way until CancelRecord.
  virtual void ModifyRecord(const uint8_t* buffer, bool unlock, bool reposition);
  virtual void CancelRecord();
  // Deletes the current record; `buffer` is the caller's copy as read (MARL_KEYORRECDELETED when
  // the record differs now, MARL_RECLOCKFAILED when another cursor of this process holds it).
  virtual void DeleteRecord(const uint8_t* buffer, bool reposition);
  // A walk's deletes in one go (cursor_write.cpp): QueueDelete pins a record, DeleteQueued
  // deletes the queue from its first record on as DeleteRecord would, DropQueuedDeletes lets go.
  virtual bool QueueDelete(int32_t record_no);
  int32_t DeleteQueued();
  void DropQueuedDeletes();
  // ReadRecordRefs in natural order, with the records' numbers, that stops where the file's last
  // read run ends: 0, the cursor unmoved, when the run does not hold the next record as bytes.
  virtual int32_t ReadRunRecords(int32_t count, const uint8_t** records, int32_t* numbers,
                                 std::vector<std::shared_ptr<const void>>& holds);
  // A cursor's flush: its table writes every changed buffer, and the headers of the files named
  // changed even when their buffers did not (TDataTable::FlushBuffers).
  struct TFlushOptions {
    // Flush the files to the disk when the session forces every flush.
    bool Force = false;
    // Trim the table's caches after writing them.
    bool Clear = false;
    bool DataChanged = false;
    bool IndexChanged = false;
    bool BlobChanged = false;
    // The change lasts through a power loss once the flush returns (a change of the table's
    // structure; see TDataTable::FlushDurably).
    bool Durable = false;
  };
  virtual void FlushBuffers(const TFlushOptions& options);
  // The field validity checks, the first failing field in field order named.
  void CheckRequirements(const uint8_t* buffer) const;
  // A failed optimistic post: set until the edit is cancelled.
  bool RecordChangedFlag() const;

  // ---- Index selection ----
  // "" is the primary index; MARL_INVALIDINDEXNAME (after the range was reset) for an unknown name.
  virtual void SetIndexName(std::string_view name);
  void SetIndexNumber(int number);
  // Switches the index without touching the range or the position.
  void SelectIndex(int number);
  void LoadIndexProperties();
  const TIndexDescriptor& CurrentIndexDescriptor();
  int GetIndexCount() const;
  // 120 bytes; 255 gives zeros.
  void GetIndexDesc(int number, uint8_t* descriptor) const;
  void GetIndexFieldNumbers(int number, uint16_t* numbers) const;
  bool IndexExists(std::string_view name) const;
  bool HasNoPrimaryKey() const;

  // ---- Key maintenance of the current index (MARL_INDEXCORRUPT for a missing key) ----
  void InsertKey(const uint8_t* key, int32_t record_number);
  void DeleteKey(const uint8_t* key);
  void ModifyKey(const uint8_t* old_key, const uint8_t* new_key, int32_t record_number);

  // ---- Adding and deleting indexes (exclusive, writable cursor unless temporary) ----
  // Builds the index over the records. A unique index over duplicate keys raises MARL_KEYVIOL and
  // leaves the table without it. The cursor ends before the first record of the previous index.
  virtual void AddIndex(const TIndexDescriptor& descriptor, bool server = false);
  // "" is the primary index: the table is in natural order afterwards.
  virtual void DeleteIndex(std::string_view name, bool remove_descriptor);
  void DeleteIndexByNumber(int number, bool keep_descriptor);
  void SetIndexDescriptor(int number, const TIndexDescriptor& descriptor);
  void SetIndexNameAndFields(int number, const TIndexDescriptor& descriptor);
  void SetSecondaryIndexCount(int count);
  void SetNoPrimaryKey(bool flag);
  // Rebuilds "Sys Deleted" and the live record count from the data file.
  void RebuildRecordIndex();

  // ---- Text index "Sys Text" ----
  void SplitWords(std::string_view text, bool allow_wildcard, TLanguageStringList& words);
  void AddTextIndexEntries(const uint8_t* record);
  // True when a key was deleted or inserted.
  bool UpdateTextIndexEntries(const uint8_t* new_record, const uint8_t* current_record);
  void RemoveTextIndexEntries(const uint8_t* record);
  // As AddTextIndexEntries, reading memo fields from the BLOB file (repair, restructure).
  void AddAllTextIndexEntries(const uint8_t* record);
  // True when every word of the record has its key pointing at the record.
  bool CheckTextIndexEntries(const uint8_t* record);
  bool TextSearch(std::string_view search, std::string_view text);
  int32_t TextOccurs(std::string_view search, std::string_view text);

 private:
  // Fills the key after its first `length` bytes with the lowest (0x00) or highest (0xFF) value.
  void FillKeyTail(uint8_t* key, int length, uint8_t bound);
  // Adds (insert) or removes the words of a stored record, memo fields read from the BLOB file.
  void ChangeStoredTextIndexEntries(const uint8_t* record, bool insert);
  struct TWriteState;
  struct TWriteStateDeleter {
    void operator()(TWriteState* state) const;
  };
  TWriteState& Writes();
  void InvalidateWriteIndexes();
  std::unique_ptr<TWriteState, TWriteStateDeleter> writes_;
  // ==== end of record writes, index maintenance and the text index ====

  // ==== Filters (cursor_filters.cpp) ====
  //
  // Up to 64 filters, each an expression over the record's fields or a callback of the owning
  // dataset, narrow the visible records that navigation and the record count follow. A filter is
  // inactive when added. The visible set is kept while a filter is active or the cursor is in
  // natural order. Errors: MARL_INTERNALLIMIT for a 65th filter, MARL_INVALIDFILTER for a text
  // that is empty, does not parse or type-check or is not Boolean, MARL_NOSUCHFILTER for a filter
  // not on this cursor. Requires: an open local cursor.
 public:
  // With text: parsed, checked, normalised and prepared here (the filter owns the tree). With a
  // prepared tree: taken as it is (owned when owns_tree). Else a callback filter.
  virtual TFilter* AddFilter(void* dataset, const std::string* text, bool no_partial_compare,
                             bool case_insensitive, bool scan_threshold, bool count_keys,
                             bool evaluate_after_others, TFilterCallback callback, bool owns_tree,
                             TExpToken* tree);
  // nullptr: every filter.
  virtual void DropFilter(TFilter* filter);
  // With `to_begin` a local cursor stands before its first visible record afterwards instead of
  // near its record, for a caller that moves there next.
  virtual void ActivateFilter(TFilter* filter, bool to_begin = false);
  virtual void DeactivateFilter(TFilter* filter);
  // DropFilter(dropped) then ActivateFilter(activated) with one rebuild of the visible records
  // and one reposition (a remote cursor sends both requests). With `to_begin` a local cursor
  // stands before its first visible record instead, for a caller that moves there next.
  virtual void ReplaceFilter(TFilter* dropped, TFilter* activated, bool to_begin = false);
  // Replaces an active expression filter's tree (nothing for a null tree) and re-evaluates it.
  void SetFilterExpression(TExpToken* tree, TFilter* filter);
  // For a caller about to activate new filters (an SQL run placing its conditions again): while
  // held, a local cursor's DropFilter takes the filters away without rebuilding the visible
  // records or repositioning. The next activation, SettleFilters, re-synchronisation or
  // operation of the cursor does that once for the drops and the activation; until then the
  // position, counts and visible records are those from before the drops.
  void HoldFilterDrops(bool held) { filter_drops_held_ = held; }
  // The rebuild and reposition that held drops left, if any.
  void SettleFilters() {
    if (filters_unsettled_) RefilterAndReposition(nullptr);
  }
  int FilterCount() const;
  // Narrows the visible records (the live ones) by the range and the active filters and sets
  // the filtered count. Called when navigation rebuilds its visible records.
  void ApplyFilters();
  // Keeps the active filters current after this cursor wrote (or deleted) a record; false when
  // the record does not pass them.
  bool FilterWrittenRecord(int32_t record_no, bool live, const uint8_t* record);

 private:
  friend class TCursorFilterTable;
  struct TFilterState;
  struct TFilterStateDeleter {
    void operator()(TFilterState* state) const;
  };
  TFilterState& Filters();
  TFilterList& FilterList();
  void UpdateVisibleSetFlag();
  // A remote cursor's server does both: its reply carries the new state.
  virtual void RefilterAndReposition(TFilter* only, bool to_begin = false);
  // Whether the filters are analysed and evaluated here, and so the visible records known here
  // (a remote cursor's server does both: its filters keep no bitmap here).
  virtual bool FiltersEvaluatedHere() const { return true; }
  // Gives this cursor (a clone) a copy of each of source's filters, each with its own tree and
  // activated when source's is; the caller rebuilds the visible records.
  void CopyFiltersFrom(const TDataCursor& source);
  // Index answers for filter conditions (cursor_filter_index.cpp), on the index made current
  // through SelectIndex: indexes whose first key field is a stored (not computed, not
  // auto-increment, not BLOB) field, ascending or descending, strings under the table's
  // language too. No record is read.
  bool FilterSelectIndexForField(uint16_t field_no, bool case_insensitive, bool any_case);
  int FilterFindIndexForField(uint16_t field_no, bool case_insensitive, bool any_case);  // or -1
  int32_t FilterIndexKeySize();
  int32_t FilterCountKeys(const TIndexCondition& condition, bool& restart);
  // With `use_threshold` a range over more than half of the live records of a table without a
  // language is marked from its complement (same records).
  void FilterMarkKeys(TRecordsBitmap& bitmap, const TIndexCondition& condition, bool use_threshold,
                      bool& restart);
  void FilterConstantKeyImage(const TFieldDesc& field, const TExpToken& constant, uint8_t* image);
  // TEXTSEARCH through the text index: whether the field has words there, and bitmap AND the
  // records holding every search word (cleared when there is no word that is not a stop word).
  bool FilterTextIndexed(uint16_t field_no);
  void FilterMarkTextSearch(TRecordsBitmap& bitmap, uint16_t field_no, const std::string& search,
                            bool& restart);
  // The live records from "Sys Deleted" (every slot but the deleted ones); false when the table
  // changed on the way or its record index does not account for every deleted slot, and the
  // caller reads the record headers instead.
  bool FilterMarkLiveRecords(TRecordsBitmap& live);
  // The records whose current-index keys lie within the range, by a key walk; false when the
  // table changed on the way.
  bool FilterMarkRangeRecords(TRecordsBitmap& range);
  std::unique_ptr<TFilterState, TFilterStateDeleter> filters_;
  bool filter_drops_held_ = false;
  // Filters were dropped under a hold and the visible records not yet rebuilt.
  bool filters_unsettled_ = false;
  // ==== end of filters ====

  // The remote implementation of the cursor's operations (remote_cursor.h) reaches its state.
  friend class TRemoteCursor;

  // Closing, local or remote: the position and range go first, then what belonged to the
  // opening; the table handed back is the one to give back to the directory.
  void ForgetPosition();
  TDataTable* ForgetOpening();
  // The close's last step: the opening forgotten and the table given back to the directory; the
  // directory's status (a negated code).
  int32_t CloseTableOfCursor(bool release);
  // Opening, local or remote: the table opened through the directory as the cursor's properties
  // say (a refusal raised with its code), the cursor open on it.
  void OpenTableOfCursor();
  // Creating, local or remote: the table made through the directory from `structure` (a refusal
  // raised with its code), the cursor open on it.
  void CreateTableOfCursor(const TTableStructure& structure);
  // The table's word on its files: a read-only table makes the cursor read-only, the read-only
  // attribute also lockless.
  void TakeTableReadOnly();
  // What a clone's opening is made of, copied before it opens: it joins this cursor's table
  // (exclusive ones too).
  void CopyOpeningTo(TDataCursor& clone) const;
};

// Language and sort-order names for CREATE TABLE's LANGUAGE and SORT clauses.
bool IsLanguageName(std::string_view name);
uint16_t LanguageIdOfName(std::string_view name);
bool IsSortOrderName(uint16_t language_id, std::string_view name);
uint16_t SortIdOfName(uint16_t language_id, std::string_view name);

}  // namespace dorvik::marl
