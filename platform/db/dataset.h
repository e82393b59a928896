#pragma once
// TDataSet: the buffer-based dataset that every data-aware part of the system works through.
//
// The framework keeps a window of record buffers (one per row a control shows, at least one),
// the state machine, the events and the data links; a descendant supplies only its storage by
// overriding the protected operations below (cursor, record buffers, record reads, bookmarks,
// field data, internal edits, BLOB streams). The engine's dataset and the middleware's client
// dataset are the two descendants.
//
// Events run in the platform's order (see each operation). An exception raised in a Before*
// handler, in OnNewRecord or in an internal operation leaves the dataset in the state it had and
// propagates to the caller; EAbort (Abort()) is the silent form that application handlers do not
// report. Handlers are plain callables: assign to replace, assign nullptr to remove.
//
// Descendant contract:
// - Its destructor calls Destroying() (closes without Before/AfterClose while the overrides still
//   exist).
// - InternalOpen: open the storage, call SetBookmarkSize(), update FieldDefs, CreateFields() when
//   DefaultFields(), then BindFields(true). InternalClose: BindFields(false), DestroyFields()
//   when DefaultFields(), release the storage. InternalClose also runs after an InternalOpen that
//   failed part-way, and must undo whatever that open had done.
// - GetRecord fills a buffer, sets its bookmark flag/data and calls GetCalcFields(buffer); with
//   Filtered() it skips records that fail the filter (DoFilterRecord runs OnFilterRecord).
// - InternalPost calls TDataSet::InternalPost first (required fields) and leaves the cursor on
//   the posted record.
// - SetFieldData stores the value in the buffer of the current state (GetStateBuffer), calling
//   field->Validate() before and DataEvent(deFieldChange, field) after, outside the calc-fields,
//   filter and new-value states.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/db_types.h"
#include "platform/db/field.h"
#include "platform/db/field_defs.h"
#include "platform/db/stream.h"
#include "platform/db/variant.h"
#include "platform/rtl/exceptions.h"

namespace dorvik {

class TDataSource;
class TDataLink;

class TDataSet {
 public:
  using TDataSetNotifyEvent = std::function<void(TDataSet& dataset)>;
  using TFilterRecordEvent = std::function<void(TDataSet& dataset, bool& accept)>;
  using TDataSetErrorEvent =
      std::function<void(TDataSet& dataset, EDatabaseError& error, TDataAction& action)>;

  TDataSet();
  virtual ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  // The component name; when set, framework errors read "<Name>: <message>".
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // ---- Opening and state ------------------------------------------------------------------
  // BeforeOpen, open, browse state, AfterOpen, AfterScroll (when not empty). A failure closes
  // the storage again and propagates.
  void Open();
  // BeforeClose, inactive state, close, AfterClose. A pending edit is discarded.
  void Close();
  bool Active() const { return state_ != dsInactive; }
  void SetActive(bool value) { value ? Open() : Close(); }
  TDataSetState State() const { return state_; }
  // True after a field of the record being edited changed.
  bool Modified() const { return modified_; }
  bool CanModify() { return GetCanModify(); }

  // ---- Navigation (each first runs CheckBrowseMode) ---------------------------------------
  // BeforeScroll, move, AfterScroll.
  void First();
  void Last();
  void Next();
  void Prior();
  // Moves up to `distance` records (negative: back); returns how many it moved.
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return active_record_ >= record_count_; }
  // Records in the dataset as filtered, -1 when the storage cannot tell.
  int RecordCount();
  // The 1-based number of the current record, -1 when unknown.
  int RecNo();
  virtual void SetRecNo(int value);
  // BeforeRefresh, re-read from storage around the current record, AfterRefresh.
  void Refresh();
  // Re-reads the buffer window around the cursor's record. rmExact raises "Record not found"
  // when that record is gone; rmCenter centres it in the window.
  void Resync(TResyncMode mode);
  // Raises "Cannot perform this operation on a closed dataset" when inactive; posts a modified
  // edit (cancels an unmodified one); posts a key edit.
  void CheckBrowseMode();

  // ---- Editing ----------------------------------------------------------------------------
  // BeforeEdit, InternalEdit (OnEditError on failure), edit state, AfterEdit. On an empty
  // dataset Edit inserts. Raises "Cannot modify a read-only dataset" when !CanModify().
  void Edit();
  // BeforeInsert, BeforeScroll, new buffer at the current row, insert state, OnNewRecord,
  // AfterInsert, AfterScroll. An exception in OnNewRecord cancels the insert and propagates.
  void Insert();
  // As Insert, with the new buffer after the last record.
  void Append();
  // UpdateRecord, BeforePost, InternalPost (OnPostError on failure), browse state, AfterPost.
  // Raises "Table is not in edit or insert mode." in other states.
  virtual void Post();
  // BeforeCancel, [BeforeScroll], InternalCancel, browse state, AfterCancel, [AfterScroll]
  // (scroll events only when an insert is cancelled). Nothing outside edit and insert states.
  virtual void Cancel();
  // In insert state: Cancel. Else BeforeDelete, BeforeScroll, InternalDelete (OnDeleteError on
  // failure), AfterDelete, AfterScroll. Raises "Cannot perform this operation on an empty
  // dataset" when empty.
  void Delete();
  // Append, assign `values` to the fields in order (null leaves a field unset), Post.
  void AppendRecord(const std::vector<Variant>& values);
  // Tells the data links to write their pending control values into the record.
  void UpdateRecord();

  // ---- Bookmarks --------------------------------------------------------------------------
  // True when the active record has a bookmark (not empty, not a new record).
  bool BookmarkAvailable();
  // The active record's bookmark, empty when none.
  TBookmark GetBookmark();
  TBookmark Bookmark() { return GetBookmark(); }
  // CheckBrowseMode, BeforeScroll, go, AfterScroll. An empty bookmark does nothing; a stale one
  // raises "Record not found".
  void GotoBookmark(const TBookmark& bookmark);
  void SetBookmark(const TBookmark& bookmark) { GotoBookmark(bookmark); }
  virtual bool BookmarkValid(const TBookmark& bookmark);
  // -1, 0 or 1; an empty bookmark orders after any other, two empty ones are equal.
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b);

  // ---- Fields -----------------------------------------------------------------------------
  TFields& Fields() { return fields_; }
  const TFields& Fields() const { return fields_; }
  int FieldCount() const { return fields_.Count(); }
  TFieldDefs& FieldDefs() { return field_defs_; }
  TField* FindField(std::string_view name) const { return fields_.FindField(name); }
  // Raises EDatabaseError "Field '%s' not found".
  TField& FieldByName(std::string_view name) const { return fields_.FieldByName(name); }
  TField* FieldByNumber(int field_no) const { return fields_.FieldByNumber(field_no); }
  // The fields of a ";"-separated name list, in order; raises "Field '%s' not found".
  std::vector<TField*> GetFieldList(std::string_view names) const;
  // One name: that field's value; several: an array of their values.
  Variant FieldValues(std::string_view names) const;
  void SetFieldValues(std::string_view names, const Variant& values);
  // Adds a persistent field (the dataset owns it). A data field binds by name to the field
  // definition on open; calculated and lookup fields get their slot in the calculated-field
  // area. Requires: the dataset is closed (raises "Cannot perform this operation on an open
  // dataset" otherwise).
  TField& CreateField(TFieldType type, std::string_view name, int size = 0,
                      TFieldKind kind = fkData);
  // True while the fields were made from the field definitions on open.
  bool DefaultFields() const { return default_fields_; }
  // Changes whenever the field list, or a listed field's name, type, size or required flag, may
  // have changed. Stamps are never 0 and never repeat between datasets: a stamp read again
  // from the same dataset means the same field objects in the same order, all as they were.
  std::uint64_t FieldsStamp() const { return fields_stamp_; }

  // ---- Filters and searches ---------------------------------------------------------------
  // What the filter text means belongs to each dataset.
  const std::string& Filter() const { return filter_text_; }
  void SetFilter(std::string_view text) { SetFilterText(std::string(text)); }
  bool Filtered() const { return filtered_; }
  // On an open dataset: CheckBrowseMode, store, go to the first record (also when unchanged).
  virtual void SetFiltered(bool value);
  TFilterOptions FilterOptions() const { return filter_options_; }
  virtual void SetFilterOptions(TFilterOptions options);
  const TFilterRecordEvent& OnFilterRecord() const { return on_filter_record_; }
  virtual void SetOnFilterRecord(TFilterRecordEvent handler);

  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool Found() const { return found_; }

  // Moves to the first record (in the dataset's order, filter respected) whose `key_fields`
  // (";"-separated) equal `key_values` (one value, or an array with one element per field).
  // loCaseInsensitive compares text without regard to case; loPartialKey lets a text value
  // match the start of a string field. A null value matches a null field. BeforeScroll runs
  // first; AfterScroll only when found. Returns whether it found one (the position is kept
  // otherwise).
  virtual bool Locate(std::string_view key_fields, const Variant& key_values,
                      TLocateOptions options);
  // The value(s) of `result_fields` of the first record matching exactly; null when none.
  // The dataset does not move.
  virtual Variant Lookup(std::string_view key_fields, const Variant& key_values,
                         std::string_view result_fields);

  // ---- Calculated fields, controls, links -------------------------------------------------
  // Recalculate calculated fields whenever a data field of the edited record changes.
  bool AutoCalcFields() const { return auto_calc_fields_; }
  void SetAutoCalcFields(bool value) { auto_calc_fields_ = value; }

  // Stops notifying data sources until the matching EnableControls, which then sends one
  // state change (when the state differs) and one dataset change.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disable_count_ != 0; }

  // The master data source of a detail dataset; nullptr for none.
  virtual TDataSource* DataSource() const { return nullptr; }
  // True when `source` leads (through its dataset's own master sources) back to this dataset.
  bool IsLinkedTo(const TDataSource* source) const;

  // ---- BLOBs ------------------------------------------------------------------------------
  // A stream on the BLOB field of the record of the current state; nullptr when the dataset
  // has no BLOB access. Raises as the dataset rules (read-only field, not editing).
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
  // The whole value of BLOB column `field_no` into `buffer` (resized as needed); returns the
  // number of bytes.
  virtual std::int64_t GetBlobFieldData(int field_no, std::vector<std::uint8_t>& buffer);

  // ---- Block reads ------------------------------------------------------------------------
  // Above 0: read records in blocks without notifying controls (state block read).
  int BlockReadSize() const { return block_read_size_; }
  virtual void SetBlockReadSize(int value);

  // Reads the cursor's record into `buffer` without moving; false when there is none.
  virtual bool GetCurrentRecord(TRecordBuffer /*buffer*/) { return false; }
  // True when RecNo and RecordCount describe the dataset exactly (scroll bars may use them).
  virtual bool IsSequenced() { return true; }
  // Brings index definitions up to date (datasets that have them).
  virtual void UpdateIndexDefs() {}
  // The master fields and this dataset's fields that a master-detail link pairs; empty when
  // the dataset is no detail.
  virtual void GetDetailLinkFields(std::vector<TField*>& master_fields,
                                   std::vector<TField*>& detail_fields) {
    master_fields.clear();
    detail_fields.clear();
  }

  // ---- Field data (called by TField) ------------------------------------------------------
  // Copies the native value of `field` in the buffer of the current state into `buffer` (may
  // be null); false for null or no record.
  virtual bool GetFieldData(TField* field, void* buffer) = 0;
  // The bytes of a field's value where the current state's record holds them as they are:
  // `size` bytes readable; a text ends at its first zero byte or at `size`, any other value is
  // its native form's first `size` bytes (the rest of the form zero, as GetFieldData copies it).
  // `present` false for null. Null where a dataset cannot hand them out: the value is then read
  // through GetFieldData. Asked only while ValuesInPlace() is true.
  virtual const char* FieldInPlace(const TField* /*field*/, std::size_t& /*size*/,
                                   bool& /*present*/) {
    return nullptr;
  }
  // One field's answer of FieldInPlace: `bytes` null where the value is read through
  // GetFieldData.
  struct TValueInPlace {
    const char* bytes = nullptr;
    std::size_t size = 0;
    bool present = false;
  };
  // FieldInPlace for `count` fields of the current state's record at once, the same answers in
  // `values`: a reader of whole rows asks once a row instead of once a field. Asked only while
  // ValuesInPlace() is true.
  virtual void FieldsInPlace(TField* const* fields, std::size_t count, TValueInPlace* values);
  // Where the current state's record holds its fields' values at places fixed while the
  // dataset is open (FieldPlace): that record; null where values are not so placed (FieldInPlace
  // then answers field by field). Asked only while ValuesInPlace() is true.
  virtual const std::uint8_t* RecordInPlace() { return nullptr; }
  // The place of `field`'s value in every record RecordInPlace gives until the dataset closes:
  // a null flag at `offset` (0 for null), then `size` bytes as FieldInPlace gives them. False for
  // a field without one.
  virtual bool FieldPlace(const TField* /*field*/, std::uint16_t& /*offset*/,
                          std::uint16_t& /*size*/) {
    return false;
  }
  // Whether FieldInPlace may answer: datasets whose records never hold values in place leave it
  // false and their reads skip the question.
  bool ValuesInPlace() const { return values_in_place_; }
  // Stores a native value (null = clear) in the buffer of the current state.
  virtual void SetFieldData(TField* field, const void* buffer) = 0;
  // The field's value as read in `state` (dsOldValue, dsNewValue, ...).
  virtual Variant GetStateFieldValue(TDataSetState state, TField* field);
  virtual void SetStateFieldValue(TDataSetState state, TField* field, const Variant& value);

  // Broadcasts an event: updates the modified flag and calculated fields on a field change and
  // tells the data sources (unless controls are disabled).
  virtual void DataEvent(TDataEvent event, std::intptr_t info);

  // ---- Events -----------------------------------------------------------------------------
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
  TDataSetNotifyEvent OnNewRecord, OnCalcFields;
  TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;

 protected:
  void SetValuesInPlace(bool value) { values_in_place_ = value; }
  // Whether a data source shows this dataset (controls or links that hear of its changes).
  bool HasDataSources() const { return !data_sources_.empty(); }
  // ---- Storage operations a descendant supplies --------------------------------------------
  // Opens the storage and the dataset (info_query: only the field definitions).
  virtual void OpenCursor(bool info_query);
  virtual void CloseCursor();
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual void InternalInitFieldDefs() = 0;
  // Fills FieldDefs: from the open storage, else through an information-only open.
  virtual void InitFieldDefs();

  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
  virtual int GetRecordSize() const { return 0; }
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  // InternalInitRecord, ClearCalcFields, bookmark flag bfInserted.
  virtual void InitRecord(TRecordBuffer buffer);
  virtual void ClearCalcFields(TRecordBuffer /*buffer*/) {}
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) = 0;
  // Fill the window forwards / backwards; return the number of records read.
  virtual int GetNextRecords();
  virtual int GetPriorRecords();
  virtual int GetRecordCount() { return -1; }
  virtual int GetRecNo() { return -1; }
  virtual bool GetCanModify() { return true; }

  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalRefresh() {}
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  // Checks required fields: "Field '%s' must have a value".
  virtual void InternalPost();
  virtual void InternalDelete() {}
  virtual void InternalCancel() {}
  virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
  // Copy BookmarkSize() bytes out of / into the buffer.
  virtual void GetBookmarkData(TRecordBuffer buffer, std::uint8_t* data) = 0;
  virtual void SetBookmarkData(TRecordBuffer buffer, const std::uint8_t* data) = 0;
  virtual void CloseBlob(TField* /*field*/) {}

  virtual void SetFilterText(const std::string& text);
  // Finds the next/prior (or first/last with restart) record passing the filter text even when
  // not Filtered. The default finds nothing.
  virtual bool FindRecord(bool /*restart*/, bool /*go_forward*/) { return false; }
  virtual bool GetIsIndexField(TField* /*field*/) { return false; }
  virtual void BlockReadNext();
  // Reports the exception being handled to the application's handler.
  virtual void InternalHandleException(const std::exception& error);
  virtual void DoOnNewRecord();
  // Runs OnCalcFields (and computes lookup fields) for `buffer` as the calculation buffer.
  virtual void CalculateFields(TRecordBuffer buffer);
  // Searches from the first record with the key comparison of Locate into TempBuffer(); the
  // cursor stays on the record found (CursorPosChanged is called either way).
  virtual bool LocateRecord(std::string_view key_fields, const Variant& key_values,
                            TLocateOptions options);

  // ---- Helpers for descendants -----------------------------------------------------------
  void Destroying();
  void SetBookmarkSize(int size) { bookmark_size_ = size; }
  int BookmarkSize() const { return bookmark_size_; }
  // Bytes of the calculated-field area: per calculated or lookup field a not-null byte and its
  // native value, at the field's Offset().
  int CalcFieldsSize() const { return calc_fields_size_; }
  bool HasCalcFields() const { return has_calc_fields_; }
  static bool ReadCalcField(const std::uint8_t* area, const TField* field, void* buffer);
  static void WriteCalcField(std::uint8_t* area, const TField* field, const void* buffer);

  void CreateFields();
  void BindFields(bool binding);
  void DestroyFields();

  TRecordBuffer ActiveBuffer() const { return buffers_[active_record_]; }
  TRecordBuffer CalcBuffer() const { return calc_buffer_; }
  TRecordBuffer TempBuffer() const { return temp_buffer_; }
  TRecordBuffer FilterBuffer() const { return filter_buffer_; }
  // Points the filter state at `buffer` (a descendant's filter callback); returns the old one.
  TRecordBuffer SetFilterBuffer(TRecordBuffer buffer) {
    TRecordBuffer old = filter_buffer_;
    filter_buffer_ = buffer;
    return old;
  }
  // The buffer field access uses in the current state: browse (unless empty), edit, insert,
  // new value and block read: the active buffer; calc fields and internal calc: the
  // calculation buffer; filter: the filter buffer; others (old value, set key): nullptr — a
  // descendant that keeps old values or keys maps those states itself.
  TRecordBuffer GetStateBuffer() const {
    // Browsing is by far the usual state of a field read: answered here, without a call.
    if (state_ == dsBrowse) return IsEmpty() || buffers_.empty() ? nullptr : ActiveBuffer();
    return OtherStateBuffer();
  }
  // Window of buffers: index 0 .. BufferedRecords()-1 hold records, ActiveRecord() the current.
  int BufferCount() const { return buffer_count_; }
  int BufferedRecords() const { return record_count_; }
  int ActiveRecord() const { return active_record_; }
  TRecordBuffer Buffer(int index) const { return buffers_[index]; }

  void SetState(TDataSetState state);
  // Switches the state without telling anyone (field access in another buffer); pair with
  // RestoreState.
  TDataSetState SetTempState(TDataSetState state);
  void RestoreState(TDataSetState state);
  void SetModified(bool value) { modified_ = value; }
  void SetFound(bool value) { found_ = value; }
  // Runs the calculated fields into `buffer` (the calc-fields state for their duration).
  void GetCalcFields(TRecordBuffer buffer);
  // OnFilterRecord for `buffer` in the filter state; true when there is no handler. An
  // exception in the handler is reported (InternalHandleException) and the record accepted.
  bool DoFilterRecord(TRecordBuffer buffer);
  void CheckActive() const;
  void CheckInactive() const;
  void CheckCanModify();
  // The checks before a field write: a writable state ("Table is not in edit or insert
  // mode."), a data field not read-only outside set-key/filter ("Field %s cannot be modified.").
  void CheckFieldWrite(TField* field) const;

  void CursorPosChanged() { current_record_ = -1; }
  void UpdateCursorPos();
  void ClearBuffers();

  void DoBeforeScroll() { Fire(BeforeScroll); }
  void DoAfterScroll() { Fire(AfterScroll); }

 private:
  friend class TDataSource;
  friend class TDataLink;
  friend class TFieldDefs;
  friend class TField;
  struct KeyMatch;

  void Fire(const TDataSetNotifyEvent& event);
  // GetStateBuffer in every state but browsing.
  TRecordBuffer OtherStateBuffer() const;
  void DoInternalOpen();
  void CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& on_error);
  void ActivateBuffers();
  bool GetNextRecord();
  bool GetPriorRecord();
  void SetCurrentRecord(int index);
  void MoveBuffer(int from, int to);
  void SetBufferList(int count);
  void SetBufferCount(int count);
  void UpdateBufferCount();
  void BeginInsertAppend();
  void EndInsertAppend();
  void FreeFieldBuffers();
  // Notes that the default fields were just made of the definitions as they are.
  void StampFields();
  // The field list, or a listed field's name, type, size or required flag, changed.
  void FieldsChanged();
  void CalcLookupValue(TField* field);
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);
  void AdjustFirstRecords(int delta);

  std::string name_;
  bool values_in_place_ = false;
  TFields fields_;
  std::vector<std::unique_ptr<TField>> owned_fields_;
  // The default fields of the last opening, in order, out of every list: the next CreateFields
  // takes those that fit its definitions again instead of making new ones.
  std::vector<std::unique_ptr<TField>> spare_fields_;
  // The definitions' stamp when the default fields were last made of every definition in order
  // (spares_stamped_ false: no such promise).
  std::uint64_t spares_stamp_ = 0;
  bool spares_stamped_ = false;
  std::uint64_t fields_stamp_;
  TFieldDefs field_defs_;
  std::vector<TDataSource*> data_sources_;

  std::vector<TRecordBuffer> buffers_;
  TRecordBuffer temp_buffer_ = nullptr;
  TRecordBuffer calc_buffer_ = nullptr;
  TRecordBuffer filter_buffer_ = nullptr;
  int buffer_count_ = 0;
  int record_count_ = 0;
  int active_record_ = 0;
  int current_record_ = -1;
  int bookmark_size_ = 0;
  int calc_fields_size_ = 0;
  int block_read_size_ = 0;
  int disable_count_ = 0;

  std::string filter_text_;
  TFilterOptions filter_options_ = 0;
  TFilterRecordEvent on_filter_record_;

  TDataSetState state_ = dsInactive;
  TDataSetState disable_state_ = dsInactive;
  TDataEvent enable_event_ = deDataSetChange;
  bool bof_ = true;
  bool eof_ = true;
  bool modified_ = false;
  bool found_ = false;
  bool filtered_ = false;
  bool auto_calc_fields_ = true;
  bool default_fields_ = false;
  // CreateFields has just made field i of definition i for every definition: the next
  // BindFields pairs them by position (asked once, by the binding that follows), and knows
  // from follow_defs_internal_calc_ whether one is an internal calculated field.
  bool fields_follow_defs_ = false;
  bool follow_defs_internal_calc_ = false;
  bool has_calc_fields_ = false;
  bool internal_open_complete_ = false;
  bool destroying_ = false;
};

}  // namespace dorvik
