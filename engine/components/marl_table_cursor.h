#pragma once
// TMarlTableCursor: the dataset's cursor interface over the engine's table cursor, so a
// TMarlDataSet reads and writes a table of a database directory.

#include <memory>
#include <string_view>

#include "engine/include/marl/dataset.h"
#include "engine/storage/cursors/data_cursor.h"

namespace dorvik::marl {

// A table cursor's stored field (neither an AutoInc nor a BLOB) lies in its record as a slot
// holding the field's null flag and then the bytes GetField copies: a dataset reading every
// field of every row takes them from there. An open cursor's field descriptors stay as they
// are until it closes.
inline bool TableFieldSlot(const TDataCursor& cursor, int n, uint16_t& offset, uint16_t& size) {
  const TFieldDesc& desc = cursor.GetFieldDesc(n);
  if (desc.IsAutoInc() || desc.Type() == field_type::kBlob) return false;
  offset = desc.Offset();
  size = desc.PhysicalSize();
  return true;
}

inline const uint8_t* TableFieldInPlace(const TDataCursor& cursor, int n, const uint8_t* record,
                                        size_t& size, bool& is_null) {
  uint16_t offset = 0;
  uint16_t stored = 0;
  if (!TableFieldSlot(cursor, n, offset, stored)) return nullptr;
  const uint8_t* slot = record + offset;
  is_null = slot[0] == 0;
  size = stored;
  return slot + 1;
}

class TMarlTableCursor : public TMarlCursor {
 public:
  // Takes an open (or opens a closed) cursor; the adapter owns it.
  explicit TMarlTableCursor(std::unique_ptr<TDataCursor> cursor);
  ~TMarlTableCursor() override;
  TMarlTableCursor(const TMarlTableCursor&) = delete;
  TMarlTableCursor& operator=(const TMarlTableCursor&) = delete;

  TDataCursor& Cursor() const { return *cursor_; }

  uint16_t GetRecordSize() const override { return cursor_->GetRecordSize(); }
  uint16_t GetKeySize() const override { return cursor_->GetKeySize(); }
  bool ReadOnly() const override { return cursor_->ReadOnly(); }
  bool Internal() const override { return cursor_->Internal(); }
  bool InNaturalOrder() const override { return cursor_->InNaturalOrder(); }
  bool HasActiveFilter() const override { return has_active_filter_; }
  // Kept by the owner, which activates and deactivates the cursor's filters.
  void SetHasActiveFilter(bool value) { has_active_filter_ = value; }
  void GetIndexInfo(TMarlIndexInfo& info) const override;

  uint16_t GetFieldCount() const override { return cursor_->GetFieldCount(); }
  const TFieldDesc& GetFieldDesc(int n) const override { return cursor_->GetFieldDesc(n); }
  void GetField(int n, const uint8_t* record, bool& is_null, void* value) const override {
    cursor_->GetField(n, record, is_null, value);
  }
  const uint8_t* FieldInPlace(int n, const uint8_t* record, size_t& size,
                              bool& is_null) const override {
    return TableFieldInPlace(*cursor_, n, record, size, is_null);
  }
  bool HasFieldsInPlace() const override { return true; }
  bool FieldSlot(int n, uint16_t& offset, uint16_t& size) const override {
    return TableFieldSlot(*cursor_, n, offset, size);
  }
  void PutField(int n, uint8_t* record, const void* value) override {
    cursor_->PutField(n, record, false, false, value);
  }
  void InitRecordBuffer(uint8_t* record) override { cursor_->InitRecordBuffer(record); }
  void ClearRecordBuffer(uint8_t* record) const override { cursor_->ClearRecordBuffer(record); }

  void SetToBegin() override { cursor_->SetToBegin(); }
  void SetToEnd() override { cursor_->SetToEnd(); }
  int GetNextRecord(uint8_t* record) override { return cursor_->GetNextRecord(record); }
  int GetPriorRecord(uint8_t* record) override { return cursor_->GetPriorRecord(record); }
  int GetCurrentRecord(uint8_t* record, bool lock) override {
    return cursor_->GetCurrentRecord(record, lock);
  }
  int32_t GetRecordNumber() override { return cursor_->GetRecordNumber(); }
  bool RecordNumberKnown() override { return cursor_->RecordNumberKnown(); }
  int32_t GetRecordCount() override { return cursor_->GetRecordCount(); }
  void SetToRecordNumber(int32_t number) override { cursor_->SetToRecordNumber(number); }
  void GetBookmark(uint8_t* bookmark) override { cursor_->GetBookmark(bookmark); }
  bool SetToBookmark(const uint8_t* bookmark) override { return cursor_->SetToBookmark(bookmark); }
  int CompareBookmarks(const uint8_t* a, const uint8_t* b) override {
    return cursor_->CompareBookmarks(a, b);
  }
  int ReadRecordBlock(int32_t& count, uint8_t* records) override {
    return cursor_->ReadRecordBlock(count, records);
  }
  bool HoldReads() override { return cursor_->HoldReadLock(); }
  void ReleaseReads() noexcept override { cursor_->ReleaseHeldReadLock(); }
  void Refresh() override { cursor_->Refresh(); }

  void AppendRecord(uint8_t* record) override { cursor_->AppendRecord(record, true); }
  void ModifyRecord(uint8_t* record, bool release_lock) override {
    cursor_->ModifyRecord(record, release_lock, true);
  }
  // The cursor ends on the record that followed, which the dataset then shows.
  void DeleteRecord(uint8_t* record) override { cursor_->DeleteRecord(record, true); }
  void CancelRecord() override { cursor_->CancelRecord(); }
  void CloneCurrentRecord(uint8_t* record) override;
  void FreeRecordBlobs(uint8_t* record) override { cursor_->FreeRecordBlobs(record); }
  void FreeAllBlobs() override { cursor_->FreeAllBlobs(true); }
  void FreeBlob(int n, uint8_t* record) override { cursor_->FreeBlob(n, record, false); }

  void SetRange(const uint8_t* start, int32_t start_field_count, const uint8_t* end,
                int32_t end_field_count) override {
    cursor_->SetRange(false, start, start_field_count, end, end_field_count);
  }
  void ResetRange() override { cursor_->ResetRange(); }
  bool FindKey(const uint8_t* key_record, int32_t field_count, bool nearest, uint8_t partial_length,
               uint8_t* record_out) override {
    return cursor_->FindKey(false, key_record, field_count, nearest, partial_length, record_out);
  }

  void CheckError(int32_t code, std::string_view text) const override {
    cursor_->CheckError(code, text);
  }
  void Close() override { cursor_->Close(); }

 private:
  std::unique_ptr<TDataCursor> cursor_;
  bool has_active_filter_ = false;
};

}  // namespace dorvik::marl
