// The source cursor of SELECT statements over an engine table cursor: fields described and read
// out of record buffers, and the planner's conditions installed as the cursor's own filters, so
// that indexes serve them where they can and the join walk and the counts see only the records
// that pass.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "engine/expr/expr_eval.h"
#include "engine/sql/sql_select.h"
#include "engine/storage/cursors/data_cursor.h"

namespace dorvik::marl {

class TSqlDataCursor : public TSqlTableCursor {
 public:
  // Takes an open cursor and owns it.
  explicit TSqlDataCursor(std::unique_ptr<TDataCursor> cursor);
  ~TSqlDataCursor() override;
  TSqlDataCursor(const TSqlDataCursor&) = delete;
  TSqlDataCursor& operator=(const TSqlDataCursor&) = delete;

  // The table cursor (a live result is edited through it).
  TDataCursor& Cursor() const { return *cursor_; }

  int32_t RecordSize() const override { return cursor_->GetRecordSize(); }
  // While reading ahead the table cursor is placed as a block reader needs it.
  void SetToBegin() override {
    DropBlock();
    if (read_ahead_) {
      cursor_->SetToBeginForBlocks();
    } else {
      cursor_->SetToBegin();
    }
  }
  int GetNextRecord(uint8_t* buffer) override;
  // While on, records are read a block at a time under one operation of the table cursor,
  // which then stands ahead of the record last given: only for readers that ask nothing of
  // its position. Positioning, filter and order changes start a new block.
  void SetReadAhead(bool on);
  // The next record where the block holds it (valid until the next read or change), nullptr
  // with code MARL_EOF at the end or another code on failure. Requires: read-ahead on.
  // The record may lie in the table file's read-ahead bytes, shared with other readers: it is
  // never written through.
  uint8_t* NextInPlace(int& code) {
    if (block_next_ < block_count_) {
      code = 0;
      return const_cast<uint8_t*>(block_records_[static_cast<size_t>(block_next_++)]);
    }
    return NextBlock(code);
  }
  // The records the block holds after the one NextInPlace gave last, all taken at once
  // (NextInPlace goes on after them): `records` points at them, valid as NextInPlace's record
  // is. 0 at the block's end.
  int32_t TakeRestOfBlock(const uint8_t* const*& records) {
    const int32_t rest = block_count_ - block_next_;
    if (rest <= 0) return 0;
    records = block_records_.data() + block_next_;
    block_next_ = block_count_;
    return rest;
  }
  uint16_t FieldNumberOf(std::string_view name) const override;
  bool FirstFieldInfo(uint16_t& number, std::string& name) const override;
  int32_t AddFilter(TExpToken* tree) override;
  void ActivateFilter(int32_t handle) override;
  void SetFilterExpression(int32_t handle, TExpToken* tree) override;
  void DropFilter(int32_t handle) override;
  bool FilterServedByIndex(int32_t handle) override;
  void DropAllFilters() override;
  int FindOrderIndex(const std::vector<std::pair<uint16_t, bool>>& fields,
                     bool case_insensitive) override;
  void SetOrderIndex(int number) override {
    DropBlock();
    cursor_->SetIndexNumber(number);
  }
  bool TextSearch(const std::string& search, const std::string& text) override {
    return cursor_->TextSearch(search, text);
  }
  int32_t TextOccurs(const std::string& search, const std::string& text) override {
    return cursor_->TextOccurs(search, text);
  }
  void Refresh() override {
    DropBlock();
    cursor_->RefreshIfChanged();
  }
  uint16_t LanguageId() const override { return cursor_->GetLanguageId(); }
  uint16_t SortId() const override { return cursor_->GetSortId(); }

  uint16_t FieldCount() const override { return cursor_->GetFieldCount(); }
  TSqlFieldInfo FieldInfo(uint16_t number) const override;
  // A BLOB field is read whole (a memo with a zero after its text).
  void ReadField(const uint8_t* record, uint16_t number, TExpToken& token) const override;
  bool FieldIsNull(const uint8_t* record, uint16_t number) const override;
  bool FieldSlot(uint16_t number, uint16_t& offset, uint16_t& size) const override;
  int32_t RecordCount() override;
  // Raises the table's lock errors when the read lock cannot be had.
  void BeginReadLock() override;
  void EndReadLock() override { cursor_->EndReadLock(); }
  bool HoldReadLock() override { return cursor_->HoldReadLock(); }
  void ReleaseHeldReadLock() noexcept override { cursor_->ReleaseHeldReadLock(); }

  // Lookups by a unique index's whole key, for a condition that gives each of its fields one
  // value: the record is found through the index alone, without a filter over the table.
  // The unique index whose every field is among `fields` and can be looked up by a value
  // exactly (texts where no language orders them, integers), its fields in key order into
  // key_fields; -1 when there is none.
  int UniqueIndexOver(const std::vector<uint16_t>& fields, std::vector<uint16_t>& key_fields);
  // Sets key field `field` of the next lookup to the constant's value; false when the value
  // is NULL, empty or not of the field's own kind, so that a lookup could miss a record the
  // condition holds for.
  bool SetKeyValue(uint16_t field, const TExpToken& value);
  // The record whose key in `index` the values set give, into record_out (record-size bytes);
  // false when there is none. The lookup goes through a second cursor of the table kept on
  // that index, and sees others' changes as any operation does.
  bool FindByKey(int index, uint8_t* record_out);

 private:
  TFilter* AddCursorFilter(TExpToken* tree);
  // The records of the dropped block stay readable until the next block is read (or read-ahead
  // ends), as the reader's current record may lie in them.
  void DropBlock() {
    block_next_ = block_count_ = 0;
    block_growth_ = 0;
    block_at_end_ = false;
  }
  // The block buffer goes to the thread's spare (see t_spare_block) for the next cursor.
  void GiveBackBlock();
  // Reads the next block and gives its first record (NextInPlace at the block's end).
  uint8_t* NextBlock(int& code);

  std::unique_ptr<TDataCursor> cursor_;
  // The field FieldNumberOf found last: the next name is looked for after it first.
  mutable uint16_t last_named_ = 0;
  // The cursor's filters by the handles the planner holds, in the order of their handles: a run
  // places a few, and the list keeps its room for the next run's.
  std::vector<std::pair<int32_t, TFilter*>> filters_;
  // The entry of the handle, or filters_.end().
  std::vector<std::pair<int32_t, TFilter*>>::iterator FindFilter(int32_t handle);
  int32_t last_handle_ = 0;
  // Read-ahead: the block's records and the next one to give.
  bool read_ahead_ = false;
  // Not zero-filled: every SELECT run makes a new source cursor, and the block reader writes
  // each record before it is given.
  std::unique_ptr<uint8_t[]> block_;
  size_t block_size_ = 0;
  int32_t block_count_ = 0;
  int32_t block_next_ = 0;
  // How many times the next block doubles the first's length (reset by anything that drops the
  // block, so only a scan going on from block to block grows).
  int32_t block_growth_ = 0;
  // The last block read reached the end: the cursor stands after its last visible record, and
  // a read from there gives nothing until something moves it (which drops the block). A lookup
  // that finds its record in the first block then ends without a second operation of the table
  // cursor.
  bool block_at_end_ = false;
  // Where each record of the block lies: its slot in block_, or the table file's read-ahead
  // bytes, which block_holds_ keeps readable and unchanged until the next block.
  std::vector<const uint8_t*> block_records_;
  std::vector<std::shared_ptr<const void>> block_holds_;
  // Lookups by key: the table's cursor on the index (opened at the first), and the record
  // buffer holding the key fields' values.
  std::unique_ptr<TDataCursor> key_cursor_;
  std::vector<uint8_t> key_record_;
};

}  // namespace dorvik::marl
