#pragma once
// TMarlDataSet: one engine cursor shown as a dataset of the dataset framework. It supplies the
// record buffers, field data, navigation, editing, bookmarks, record numbers, block reads and
// field definitions the framework asks for. Derived components create the cursor
// (CreateHandle); TMarlDBDataSet adds the binding to a database of a session by name.
//
// The cursor is reached through TMarlCursor: the operations of the engine's table cursor that a
// dataset uses, in the engine's own terms (storage codes, record images, field descriptors).
//
// Record buffer layout (each buffer allocated zeroed):
// | offset                         | size             | meaning                                |
// |--------------------------------|------------------|----------------------------------------|
// | 0                              | record size      | the engine record image                |
// | record size                    | calc-fields size | per calculated field: not-null, value  |
// | record size + calc size        | 4                | record number (int32)                  |
// | + 4                            | 1                | bookmark flag (0, 1 BOF, 2 EOF, 3 new) |
// | + 5                            | bookmark size    | the cursor's bookmark (its key size)   |
//
// Misuse raises EDatabaseError with the fixed texts "Error creating table handle.", "Table is
// not in edit or insert mode.", "Field %s cannot be modified."; engine failures raise
// EMarlEngineError through the cursor's CheckError.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/dataset.h"

namespace dorvik::marl {

class TSqlRowSet;
struct TFieldDesc;

// The current index as the dataset reads it.
struct TMarlIndexInfo {
  uint16_t FieldNumbers[16] = {};
  bool CaseInsensitive = false;
  uint16_t KeySize = 0;
  int32_t FieldCount = 0;
};

class TMarlCursor {
 public:
  virtual ~TMarlCursor() = default;
  // Properties of the open cursor.
  virtual uint16_t GetRecordSize() const = 0;
  // Bytes of a bookmark: the current index's key, or the 4-byte record id in natural order.
  virtual uint16_t GetKeySize() const = 0;
  virtual bool ReadOnly() const = 0;
  // Owned by the SQL engine (result tables): the dataset never frees it.
  virtual bool Internal() const = 0;
  virtual bool InNaturalOrder() const = 0;
  virtual bool HasActiveFilter() const = 0;
  virtual void GetIndexInfo(TMarlIndexInfo& info) const = 0;

  // Fields 1..count.
  virtual uint16_t GetFieldCount() const = 0;
  virtual const TFieldDesc& GetFieldDesc(int n) const = 0;
  // Result columns the SQL engine keeps to itself.
  virtual bool IsFieldHidden(int /*n*/) const { return false; }
  // Equal non-zero keys of two cursors: their fields are described alike (0: no such promise).
  virtual uint64_t FieldLayoutKey() const { return 0; }
  virtual void GetField(int n, const uint8_t* record, bool& is_null, void* value) const = 0;
  // Where `record` holds field `n`'s value as GetField would copy it: its bytes in place, with
  // their count in `size`; null (read with GetField) where the cursor converts the value.
  virtual const uint8_t* FieldInPlace(int /*n*/, const uint8_t* /*record*/, size_t& /*size*/,
                                      bool& /*is_null*/) const {
    return nullptr;
  }
  // True when FieldInPlace answers for the cursor's text fields.
  virtual bool HasFieldsInPlace() const { return false; }
  // Where field `n`'s slot lies in every record image of the open cursor: its null flag at
  // `offset`, then the `size` bytes FieldInPlace gives; false where FieldInPlace reads no slot.
  // A dataset takes the places once when it opens, its fields being fixed until it closes.
  virtual bool FieldSlot(int /*n*/, uint16_t& /*offset*/, uint16_t& /*size*/) const {
    return false;
  }
  // Null `value` writes NULL.
  virtual void PutField(int n, uint8_t* record, const void* value) = 0;
  virtual void InitRecordBuffer(uint8_t* record) = 0;
  virtual void ClearRecordBuffer(uint8_t* record) const = 0;

  // Navigation: codes 0, MARL_BOF, MARL_EOF or another storage code (may also raise).
  virtual void SetToBegin() = 0;
  virtual void SetToEnd() = 0;
  virtual int GetNextRecord(uint8_t* record) = 0;
  virtual int GetPriorRecord(uint8_t* record) = 0;
  virtual int GetCurrentRecord(uint8_t* record, bool lock) = 0;
  virtual int32_t GetRecordNumber() = 0;
  // False while GetRecordNumber would look in an index for the current record's ordinal: a
  // dataset then asks for it only when its record number is wanted.
  virtual bool RecordNumberKnown() { return true; }
  virtual int32_t GetRecordCount() = 0;
  virtual void SetToRecordNumber(int32_t number) = 0;
  virtual void GetBookmark(uint8_t* bookmark) = 0;
  // True when that very record was found.
  virtual bool SetToBookmark(const uint8_t* bookmark) = 0;
  // -1, 0, 1, or 2 when the two cannot be ordered.
  virtual int CompareBookmarks(const uint8_t* a, const uint8_t* b) = 0;
  // Reads up to `count` following records into consecutive images; `count` becomes the number
  // read. Returns 0, MARL_EOF at the end, or another code.
  virtual int ReadRecordBlock(int32_t& count, uint8_t* records) = 0;
  // Takes the read lock of the cursor's table and keeps it until ReleaseReads, so that the
  // reads between take and give back none of their own (each would otherwise, with a look at
  // the table's change counters). False when nothing was taken: a cursor without locks, or the
  // lock already held (by a statement, a write, another holder); ReleaseReads is then not due.
  virtual bool HoldReads() { return false; }
  virtual void ReleaseReads() noexcept {}
  virtual void SetReadAhead(int32_t /*count*/) {}
  virtual void Refresh() = 0;

  // Writes (raise on failure).
  virtual void AppendRecord(uint8_t* record) = 0;
  virtual void ModifyRecord(uint8_t* record, bool release_lock) = 0;
  virtual void DeleteRecord(uint8_t* record) = 0;
  virtual void CancelRecord() = 0;
  virtual void CloneCurrentRecord(uint8_t* record) = 0;
  virtual void FreeRecordBlobs(uint8_t* /*record*/) {}
  virtual void FreeAllBlobs() {}
  virtual void FreeBlob(int /*n*/, uint8_t* /*record*/) {}
  virtual int32_t GetServerVersion() const { return 31100; }

  // Key ranges and key searches on the current index (record images as key sources). Cursors
  // without an index keep every record and find nothing.
  // Keys from start to end, both included; a null end is open. A field count of 0 is all fields.
  virtual void SetRange(const uint8_t* /*start*/, int32_t /*start_field_count*/,
                        const uint8_t* /*end*/, int32_t /*end_field_count*/) {}
  virtual void ResetRange() {}
  // Exact search (or the first key at least as large with `nearest`) over `field_count` leading
  // fields (0 all) and `partial_length` leading characters of the next string field. The record
  // found goes to `record_out`; true when the key was found.
  virtual bool FindKey(const uint8_t* /*key_record*/, int32_t /*field_count*/, bool /*nearest*/,
                       uint8_t /*partial_length*/, uint8_t* /*record_out*/) {
    return false;
  }

  // Raises EMarlEngineError for a non-zero code with the text and the table's names.
  virtual void CheckError(int32_t code, std::string_view text) const = 0;
  virtual void Close() = 0;

  // Rows the cursor holds in memory, named by their 1-based numbers as its record images (0 or
  // past the last: no row, every field NULL). A dataset reads a field of such a row where it
  // lies, as GetField and FieldInPlace would, without two calls per field read (a browsed
  // result's every field is read so, often row after row).
  struct THeldRows {
    const TSqlRowSet* Rows = nullptr;
    // Per column (0-based): the most value bytes read in place; kReadByCopy where GetField
    // alone reads the value.
    const uint16_t* InPlace = nullptr;
  };
  static constexpr uint16_t kReadByCopy = 0xFFFF;
  // Null for a cursor whose images are the values themselves.
  const THeldRows* HeldRows() const { return held_rows_.Rows != nullptr ? &held_rows_ : nullptr; }

 protected:
  // The rows and column list must stay where they are while the cursor lives.
  void SetHeldRows(const TSqlRowSet* rows, const uint16_t* in_place) {
    held_rows_.Rows = rows;
    held_rows_.InPlace = in_place;
  }

 private:
  THeldRows held_rows_;
};

class TMarlDataSet : public TDataSet {
 public:
  // The key buffers: a search key, the range being set, the range the cursor has, and the copy
  // that undoes a cancelled key edit.
  enum TKeyIndex { kiLookup, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave };
  struct TKeyBuffer {
    bool Modified = false;
    // Leading index fields the key holds; 0 counts the leading fields given a value.
    int32_t FieldCount = 0;
    std::vector<uint8_t> Record;
  };

  TMarlDataSet();
  ~TMarlDataSet() override;

  // Every data field takes its engine field description as display label (when not empty).
  bool AutoDisplayLabels() const { return auto_display_labels_; }
  void SetAutoDisplayLabels(bool value);
  // A new record starts as a copy of the current one.
  bool CopyOnAppend() const { return copy_on_append_; }
  void SetCopyOnAppend(bool value) { copy_on_append_ = value; }

  TMarlCursor* Handle() const { return cursor_; }
  const TMarlIndexInfo& IndexInfo() const { return index_info_; }

  // Framework operations.
  bool GetCurrentRecord(TRecordBuffer buffer) override;
  void SetRecNo(int value) override;
  bool IsSequenced() override;
  void Post() override;
  void Cancel() override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
  bool GetFieldData(TField* field, void* buffer) override;
  const char* FieldInPlace(const TField* field, size_t& size, bool& present) override;
  void FieldsInPlace(TField* const* fields, size_t count, TValueInPlace* values) override;
  const uint8_t* RecordInPlace() override;
  bool FieldPlace(const TField* field, uint16_t& offset, uint16_t& size) override;
  void SetFieldData(TField* field, const void* buffer) override;
  void SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) override;
  // While reading in blocks the dataset keeps its table's read lock (HoldReads) until the block
  // reads end or it closes: the blocks' reads take none of their own, and other processes'
  // writers wait for the end (a write of this process takes the lock over).
  void SetBlockReadSize(int value) override;
  // Copies the text unchanged; returns its length.
  static int Translate(const char* source, char* dest, bool to_oem);

 protected:
  // The cursor for OpenCursor; null gives "Error creating table handle.".
  virtual TMarlCursor* CreateHandle() { return nullptr; }
  // Puts `cursor`, made after DestroyHandle on the open dataset, in the place of the cursor it
  // had, and stands on its first row: the field definitions, the fields and the record buffers
  // stay. Only for a cursor of the field layout the fields were made for (the same record and
  // key sizes and modifiability); false, taking nothing, for any other. Requires: browsing,
  // default fields, no block read, no cursor (DestroyHandle ran).
  bool TakeCursorInPlace(TMarlCursor* cursor);
  // Closes and frees the cursor unless the SQL engine owns it.
  virtual void DestroyHandle();
  virtual void FreeLookupCursor() {}
  virtual TMarlCursor* GetLookupCursor(std::string_view /*key_fields*/, bool /*case_insensitive*/) {
    return nullptr;
  }
  virtual void PrepareCursor() {}
  virtual void UpdateDisplayLabels();
  virtual void UpdateFieldOrigins();

  void OpenCursor(bool info_query) override;
  void CloseCursor() override;
  bool IsCursorOpen() const override { return cursor_ != nullptr; }
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  int GetRecordSize() const override { return record_size_; }
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InitRecord(TRecordBuffer buffer) override;
  void ClearCalcFields(TRecordBuffer buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) override;
  int GetNextRecords() override;
  int GetPriorRecords() override;
  int GetRecordCount() override;
  int GetRecNo() override;
  bool GetCanModify() override { return can_modify_; }
  void InternalFirst() override;
  void InternalLast() override;
  void InternalRefresh() override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalCancel() override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  void GetBookmarkData(TRecordBuffer buffer, std::uint8_t* data) override;
  void SetBookmarkData(TRecordBuffer buffer, const std::uint8_t* data) override;
  void CloseBlob(TField* field) override;
  void BlockReadNext() override;
  void InternalHandleException(const std::exception& error) override;
  void DoOnNewRecord() override;

  // ---- Key buffers, ranges and key searches ----
  TKeyBuffer& KeyBuffer(TKeyIndex index) { return Key(index); }
  // Zeroes the buffer and gives it an empty record image.
  void InitKeyBuffer(TKeyBuffer& buffer);
  // Enters the set-key state editing buffer `index` (emptied first with `clear`); Post keeps the
  // edit, Cancel undoes it.
  void SetKeyBuffer(TKeyIndex index, bool clear);
  // Leaves the set-key state: `commit` marks the edited buffer modified when a field was set,
  // otherwise the buffer is restored.
  void EndKeyEdit(bool commit);
  // The key buffer being edited; null outside the set-key state.
  TKeyBuffer* EditedKey() const { return edited_key_; }
  // Fills buffer `index` with `values` for the leading index fields (the field count becomes
  // their number) and marks it modified.
  void SetKeyFields(TKeyIndex index, const std::vector<Variant>& values);
  // The field of the Nth field of the current index: "Field index out of range.", "Cannot
  // access index field %s.".
  TField* IndexField(int position);
  // The range start (and an equal end) from the values of `fields` for the leading index fields.
  void SetRangeFromFields(const std::vector<TField*>& fields);
  // Hands the range buffers to the cursor; false when they equal the range it has.
  bool ApplyKeyRange();
  // Removes the cursor's range; false when it had none.
  bool ClearKeyRange();
  // Searches the cursor for the search key (kiLookup); true when found.
  bool FindKeyBuffer(bool nearest);
  // The field count handed to the cursor for a key buffer.
  int32_t KeyFieldCountOf(const TKeyBuffer& buffer) const;

  // Appends `buffer` as a new record whatever `append` says (the index decides the position).
  void InternalAddRecord(TRecordBuffer buffer, bool append);
  // The engine record image field access uses in the current state; null when none.
  uint8_t* CurrentStateRecord() const {
    // Browsing is the usual state of a read: answered here, before the others are told apart.
    return State() == dsBrowse ? GetStateBuffer() : OtherStateRecord();
  }
  // GetFieldData when a value is copied (a data field with a buffer, or a calculated field).
  bool CopyFieldData(TField* field, void* buffer);

 private:
  // CurrentStateRecord in every state but browsing.
  uint8_t* OtherStateRecord() const;
  // The cursor's FieldInPlace for `record`, read from the held rows where the cursor has them.
  const uint8_t* CursorFieldInPlace(int n, const uint8_t* record, size_t& size,
                                    bool& is_null) const;
  // The cursor's field slots (FieldSlot), taken at the open.
  void ReadFieldSlots();
  // Every key buffer emptied and none edited (an open's cursor replaced, a close).
  void ClearKeyBuffers();
  struct TFieldSlot {
    uint16_t offset = 0;
    uint16_t size = 0;
    bool in_place = false;
  };
  // Field n's slot, or null where the cursor reads the field.
  const TFieldSlot* SlotOf(int n) const {
    const size_t i = static_cast<size_t>(static_cast<unsigned>(n) - 1);
    return i < slots_.size() && slots_[i].in_place ? &slots_[i] : nullptr;
  }
  void ReadIndexInfo();
  // Key buffer `index`; all of them are made (InitKeyBuffer) on the first use of any while the
  // cursor is open.
  TKeyBuffer& Key(TKeyIndex index);
  int32_t& RecordNumberOf(TRecordBuffer buffer) const;

  TMarlCursor* cursor_ = nullptr;
  bool owns_cursor_ = false;
  TMarlIndexInfo index_info_;
  bool can_modify_ = false;
  std::vector<uint8_t> old_values_;
  TKeyBuffer keys_[kiSave + 1];
  bool keys_ready_ = false;
  TKeyBuffer* edited_key_ = nullptr;
  uint16_t record_size_ = 0;
  int info_offset_ = 0;
  int bookmark_offset_ = 0;
  int buffer_size_ = 0;
  // Record buffers of the last opening, freed at its close, taken again by the next opening
  // when it has their size (a query opened per row would otherwise allocate them each time).
  std::vector<std::unique_ptr<uint8_t[]>> spare_buffers_;
  int spare_buffer_size_ = 0;
  std::vector<uint8_t> block_;
  int32_t block_capacity_ = 0;
  int32_t block_index_ = 0;
  int32_t block_count_ = 0;
  int64_t block_total_ = 0;
  bool block_short_ = false;
  // The cursor holds its table's read lock for the block reads (HoldReads).
  bool reads_held_ = false;
  void ReleaseReads() noexcept;
  bool auto_display_labels_ = false;
  bool copy_on_append_ = false;
  int32_t read_ahead_ = 1;
  // The columns the field definitions were last made from, and the definitions made.
  std::vector<TFieldDef> defined_columns_;
  std::vector<TFieldDef> defined_defs_;
  // The cursor's FieldLayoutKey when defined_columns_ were made (0: none promised).
  uint64_t defined_layout_ = 0;
  // FieldDefs().Stamp() when the definitions were last found to be defined_defs_.
  uint64_t defined_stamp_ = 0;
  // The origins of the cursor fields by number, read for the cursor layout origins_layout_
  // (0: none kept).
  std::vector<std::string> origins_;
  uint64_t origins_layout_ = 0;
  // By field number - 1: where the open cursor's records hold each field (IsNull and the value
  // of every field read are answered from there without asking the cursor).
  std::vector<TFieldSlot> slots_;
};

// The dataset framework's field type of an engine field; ftUnknown when it has none.
TFieldType FieldTypeOfEngineField(uint8_t type, uint8_t sub_type);
// The engine type and sub-type a field type is written as (type 0 when it has none).
void EngineTypeOfFieldType(TFieldType type, uint8_t& engine_type, uint8_t& sub_type);

}  // namespace dorvik::marl
