#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>

#include "engine/base/errors.h"
#include "engine/base/numbers.h"
#include "engine/include/marl/dataset.h"
#include "engine/sql/sql_select.h"
#include "engine/storage/cursors/data_cursor.h"
#include "platform/db/db_consts.h"
#include "platform/db/db_error.h"

namespace dorvik::marl {

namespace {

constexpr int kInfoSize = 5;  // record number (4) + bookmark flag (1)
// The record number of a record read while the cursor could not give it without a look in an
// index (TMarlCursor::RecordNumberKnown): found when asked for.
constexpr int32_t kRecordNumberPending = std::numeric_limits<int32_t>::min();
constexpr uint8_t kSubFixedChar = 31;
constexpr uint8_t kSubWide = 32;
constexpr uint8_t kSubMoney = 21;
constexpr uint8_t kSubMemo = 22;
constexpr uint8_t kSubFmtMemo = 24;
constexpr uint8_t kSubGraphic = 26;
constexpr uint8_t kSubTypedBinary = 28;
constexpr uint8_t kSubAutoInc = 29;

// Largest engine value of one field (strings 251, BCD 34).
using TFieldValue = std::array<uint8_t, 256>;

}  // namespace

TFieldType FieldTypeOfEngineField(uint8_t type, uint8_t sub_type) {
  switch (type) {
    case 1:
      return sub_type == kSubFixedChar ? ftFixedChar : ftString;
    case 2:
      return ftDate;
    case 3:
      switch (sub_type) {
        case kSubMemo:
          return ftMemo;
        case kSubFmtMemo:
          return ftFmtMemo;
        case kSubGraphic:
          return ftGraphic;
        case kSubTypedBinary:
          return ftTypedBinary;
        default:
          return ftBlob;
      }
    case 4:
      return ftBoolean;
    case 5:
      return ftSmallint;
    case 6:
      return sub_type == kSubAutoInc ? ftAutoInc : ftInteger;
    case 7:
      return sub_type == kSubMoney ? ftCurrency : ftFloat;
    case 8:
      return ftBCD;
    case 9:
      return ftBytes;
    case 10:
      return ftTime;
    case 11:
      return ftDateTime;
    case 12:
      return ftWord;
    case 13:
      return ftInteger;
    case 15:
      return ftVarBytes;
    case 18:
    case 19:
      return ftLargeint;
    case 20:
      return ftADT;
    case 21:
      return ftArray;
    case 22:
      return ftReference;
    case 23:
      return ftDataSet;
    default:
      return ftUnknown;
  }
}

void EngineTypeOfFieldType(TFieldType type, uint8_t& engine_type, uint8_t& sub_type) {
  sub_type = 0;
  switch (type) {
    case ftString:
    case ftGuid:
      engine_type = 1;
      break;
    case ftFixedChar:
      engine_type = 1;
      sub_type = kSubFixedChar;
      break;
    case ftWideString:
      engine_type = 1;
      sub_type = kSubWide;
      break;
    case ftDate:
      engine_type = 2;
      break;
    case ftBlob:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftOraBlob:
    case ftOraClob:
      engine_type = 3;
      break;
    case ftMemo:
      engine_type = 3;
      sub_type = kSubMemo;
      break;
    case ftGraphic:
      engine_type = 3;
      sub_type = kSubGraphic;
      break;
    case ftFmtMemo:
      engine_type = 3;
      sub_type = kSubFmtMemo;
      break;
    case ftTypedBinary:
      engine_type = 3;
      sub_type = kSubTypedBinary;
      break;
    case ftBoolean:
      engine_type = 4;
      break;
    case ftSmallint:
      engine_type = 5;
      break;
    case ftInteger:
      engine_type = 6;
      break;
    case ftAutoInc:
      engine_type = 6;
      sub_type = kSubAutoInc;
      break;
    case ftFloat:
      engine_type = 7;
      break;
    case ftCurrency:
      engine_type = 7;
      sub_type = kSubMoney;
      break;
    case ftBCD:
      engine_type = 8;
      break;
    case ftBytes:
      engine_type = 9;
      break;
    case ftTime:
      engine_type = 10;
      break;
    case ftDateTime:
      engine_type = 11;
      break;
    case ftWord:
      engine_type = 12;
      break;
    case ftVarBytes:
      engine_type = 15;
      break;
    case ftLargeint:
      engine_type = 18;
      break;
    case ftADT:
      engine_type = 20;
      break;
    case ftArray:
      engine_type = 21;
      break;
    case ftReference:
      engine_type = 22;
      break;
    case ftDataSet:
      engine_type = 23;
      break;
    case ftCursor:
      engine_type = 17;
      break;
    default:
      engine_type = 0;
      break;
  }
}

TMarlDataSet::TMarlDataSet() = default;

TMarlDataSet::~TMarlDataSet() { Destroying(); }

void TMarlDataSet::SetAutoDisplayLabels(bool value) {
  if (value == auto_display_labels_) return;
  auto_display_labels_ = value;
  if (value) UpdateDisplayLabels();
}

// ---- Opening and closing ---------------------------------------------------------------------

void TMarlDataSet::OpenCursor(bool info_query) {
  cursor_ = CreateHandle();
  if (cursor_ == nullptr) DatabaseError(kSHandleError);
  owns_cursor_ = !cursor_->Internal();
  SetValuesInPlace(cursor_->HasFieldsInPlace());
  TDataSet::OpenCursor(info_query);
}

void TMarlDataSet::CloseCursor() {
  TDataSet::CloseCursor();
  if (cursor_ != nullptr) DestroyHandle();
  cursor_ = nullptr;
  SetValuesInPlace(false);
}

void TMarlDataSet::DestroyHandle() {
  SetValuesInPlace(false);
  slots_.clear();
  if (cursor_ == nullptr) return;
  ReleaseReads();
  if (owns_cursor_) {
    cursor_->Close();
    delete cursor_;
  }
  cursor_ = nullptr;
}

void TMarlDataSet::InternalOpen() {
  record_size_ = cursor_->GetRecordSize();
  SetBookmarkSize(cursor_->GetKeySize());
  can_modify_ = !cursor_->ReadOnly();
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  ReadIndexInfo();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  UpdateDisplayLabels();
  UpdateFieldOrigins();
  ReadFieldSlots();
  info_offset_ = record_size_ + CalcFieldsSize();
  bookmark_offset_ = info_offset_ + kInfoSize;
  buffer_size_ = bookmark_offset_ + BookmarkSize();
  old_values_.assign(record_size_, 0);
  cursor_->InitRecordBuffer(old_values_.data());
  // The key buffers are made when first used: most openings (every run of a query) never use
  // them.
  keys_ready_ = false;
  cursor_->SetReadAhead(read_ahead_);
  cursor_->SetToBegin();
  PrepareCursor();
}

void TMarlDataSet::ClearKeyBuffers() {
  // The key buffers keep their room for the next open (InitKeyBuffer fills them again).
  for (TKeyBuffer& key : keys_) {
    key.Modified = false;
    key.FieldCount = 0;
    key.Record.clear();
  }
  keys_ready_ = false;
  edited_key_ = nullptr;
}

bool TMarlDataSet::TakeCursorInPlace(TMarlCursor* cursor) {
  assert(cursor_ == nullptr && State() == dsBrowse && DefaultFields() && BlockReadSize() == 0);
  // The fields, their definitions and origins were made for the layout the cursor promises,
  // and nothing changed the definitions since: they describe the new cursor as they are.
  const TFieldDefs& defs = FieldDefs();
  const uint64_t layout = cursor->FieldLayoutKey();
  if (layout == 0 || layout != defined_layout_ || layout != origins_layout_ || defs.WritableOut() ||
      defs.Stamp() != defined_stamp_ || cursor->GetRecordSize() != record_size_ ||
      cursor->GetKeySize() != BookmarkSize() || cursor->ReadOnly() == can_modify_) {
    return false;
  }
  cursor_ = cursor;
  owns_cursor_ = !cursor->Internal();
  SetValuesInPlace(cursor->HasFieldsInPlace());
  ReadIndexInfo();
  ReadFieldSlots();
  block_count_ = block_index_ = 0;
  ClearKeyBuffers();
  std::fill(old_values_.begin(), old_values_.end(), uint8_t{0});
  cursor_->InitRecordBuffer(old_values_.data());
  cursor_->SetReadAhead(read_ahead_);
  cursor_->SetToBegin();
  PrepareCursor();
  First();
  return true;
}

void TMarlDataSet::InternalClose() {
  // The block's room stays for the next opening's block reads (a query opened per request).
  block_count_ = block_index_ = 0;
  ReleaseReads();
  old_values_.clear();
  ClearKeyBuffers();
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  index_info_ = TMarlIndexInfo();
  can_modify_ = false;
}

void TMarlDataSet::ReadIndexInfo() {
  index_info_ = TMarlIndexInfo();
  if (cursor_ == nullptr || cursor_->Internal()) return;
  cursor_->GetIndexInfo(index_info_);
}

namespace {

bool SameDef(const TFieldDef& a, const TFieldDef& b) {
  return a.DataType == b.DataType && a.Size == b.Size && a.Precision == b.Precision &&
         a.Required == b.Required && a.FieldNo == b.FieldNo &&
         a.InternalCalcField == b.InternalCalcField && a.Name == b.Name;
}

}  // namespace

void TMarlDataSet::InternalInitFieldDefs() {
  const TFieldDefs& defs = FieldDefs();
  const uint64_t layout = cursor_->FieldLayoutKey();
  if (layout != 0 && layout == defined_layout_ &&
      defs.Count() == static_cast<int>(defined_defs_.size())) {
    // The cursor describes its fields as the one the definitions were made from: only the
    // definitions themselves may have changed since, and not when nothing changed the list
    // and no definition was handed out writable.
    bool unchanged = !defs.WritableOut() && defs.Stamp() == defined_stamp_;
    if (!unchanged) {
      unchanged = true;
      for (size_t i = 0; unchanged && i < defined_defs_.size(); ++i) {
        unchanged = SameDef(defs[static_cast<int>(i)], defined_defs_[i]);
      }
    }
    if (unchanged) {
      defined_stamp_ = defs.Stamp();
      FieldDefs().SetUpdated(true);
      return;
    }
  }
  // The columns as the cursor describes them (names as given, before they are made unique).
  std::vector<TFieldDef> columns;
  const int count = cursor_->GetFieldCount();
  columns.reserve(static_cast<size_t>(count));
  for (int n = 1; n <= count; ++n) {
    if (cursor_->IsFieldHidden(n)) continue;
    const TFieldDesc& desc = cursor_->GetFieldDesc(n);
    const TFieldType type = FieldTypeOfEngineField(desc.Type(), desc.SubType());
    if (type == ftUnknown) continue;
    TFieldDef column;
    column.Name = desc.Name();
    column.DataType = type;
    if (type == ftString || type == ftFixedChar || type == ftBytes || type == ftVarBytes) {
      column.Size = desc.Length();
    } else if (type == ftBCD) {
      column.Size = desc.Decimals();
      column.Precision = 32;
    }
    column.Required = desc.Required();
    column.FieldNo = n;
    columns.push_back(std::move(column));
  }
  // A query run again (or a table opened again) mostly has the columns it had: the definitions
  // made from them last time are kept unless they or the columns changed since.
  bool unchanged = columns.size() == defined_columns_.size() &&
                   defs.Count() == static_cast<int>(defined_defs_.size());
  for (size_t i = 0; unchanged && i < columns.size(); ++i) {
    unchanged = SameDef(columns[i], defined_columns_[i]) &&
                SameDef(defs[static_cast<int>(i)], defined_defs_[i]);
  }
  if (!unchanged) {
    FieldDefs().Clear();
    FieldDefs().AddColumns(columns);
    defined_columns_ = std::move(columns);
    defined_defs_.assign(FieldDefs().begin(), FieldDefs().end());
  }
  defined_stamp_ = defs.Stamp();
  defined_layout_ = layout;
  FieldDefs().SetUpdated(true);
}

void TMarlDataSet::UpdateDisplayLabels() {
  if (cursor_ == nullptr || !auto_display_labels_) return;
  for (int i = 0; i < Fields().Count(); ++i) {
    TField* field = &Fields()[i];
    if (field->FieldNo() <= 0) continue;
    std::string text = cursor_->GetFieldDesc(field->FieldNo()).Description();
    if (!text.empty()) field->SetDisplayLabel(std::move(text));
  }
}

void TMarlDataSet::UpdateFieldOrigins() {
  if (cursor_ == nullptr) return;
  // A cursor promising the layout of the last one has its origins too: they are read once per
  // layout, and a field taken again from the last opening keeps its text's room.
  const uint64_t layout = cursor_->FieldLayoutKey();
  if (layout == 0 || layout != origins_layout_) {
    origins_.clear();
    origins_layout_ = 0;
    if (layout != 0) {
      origins_.reserve(cursor_->GetFieldCount());
      for (int n = 1; n <= cursor_->GetFieldCount(); ++n) {
        origins_.push_back(FieldOrigin(cursor_->GetFieldDesc(n)));
      }
      origins_layout_ = layout;
    }
  }
  const size_t known = origins_.size();
  for (TField* field : Fields()) {
    const int number = field->FieldNo();
    if (number <= 0) continue;
    if (static_cast<size_t>(number) <= known) {
      field->SetOrigin(origins_[static_cast<size_t>(number - 1)]);
    } else {
      field->SetOrigin(FieldOrigin(cursor_->GetFieldDesc(number)));
    }
  }
}

// ---- Record buffers --------------------------------------------------------------------------

namespace {

// A dataset shows few rows at once; more buffers than these are not kept past a close.
constexpr size_t kMaxSpareBuffers = 8;

}  // namespace

TRecordBuffer TMarlDataSet::AllocRecordBuffer() {
  const auto size = static_cast<size_t>(buffer_size_);
  if (!spare_buffers_.empty() && spare_buffer_size_ == buffer_size_) {
    TRecordBuffer buffer = spare_buffers_.back().release();
    spare_buffers_.pop_back();
    std::memset(buffer, 0, size);
    return buffer;
  }
  return new uint8_t[size]();
}

void TMarlDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  // Every buffer alive was made at the current size (all are freed before an opening sets it).
  std::unique_ptr<uint8_t[]> freed(std::exchange(buffer, nullptr));
  if (freed == nullptr) return;
  if (spare_buffer_size_ != buffer_size_) {
    spare_buffers_.clear();
    spare_buffer_size_ = buffer_size_;
  }
  if (spare_buffers_.size() >= kMaxSpareBuffers) return;
  try {
    // The list's room is taken once: a close frees a few buffers in a row.
    if (spare_buffers_.capacity() == 0) spare_buffers_.reserve(kMaxSpareBuffers);
    spare_buffers_.push_back(std::move(freed));
  } catch (...) {
    // Without room in the list the buffer is simply freed.
  }
}

int32_t& TMarlDataSet::RecordNumberOf(TRecordBuffer buffer) const {
  return *reinterpret_cast<int32_t*>(buffer + info_offset_);
}

void TMarlDataSet::InternalInitRecord(TRecordBuffer buffer) { cursor_->InitRecordBuffer(buffer); }

void TMarlDataSet::InitRecord(TRecordBuffer buffer) {
  TDataSet::InitRecord(buffer);
  int32_t number = -1;
  std::memcpy(buffer + info_offset_, &number, 4);
  SetBookmarkFlag(buffer, bfInserted);
}

void TMarlDataSet::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(buffer + record_size_, 0, static_cast<size_t>(CalcFieldsSize()));
}

TBookmarkFlag TMarlDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(buffer[info_offset_ + 4]);
}

void TMarlDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[info_offset_ + 4] = flag;
}

void TMarlDataSet::GetBookmarkData(TRecordBuffer buffer, std::uint8_t* data) {
  std::memcpy(data, buffer + bookmark_offset_, static_cast<size_t>(BookmarkSize()));
}

void TMarlDataSet::SetBookmarkData(TRecordBuffer buffer, const std::uint8_t* data) {
  std::memcpy(buffer + bookmark_offset_, data, static_cast<size_t>(BookmarkSize()));
}

// ---- Reading ---------------------------------------------------------------------------------

TGetResult TMarlDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) {
  if (cursor_ == nullptr) return grError;
  int code = 0;
  try {
    switch (mode) {
      case gmCurrent:
        code = cursor_->GetCurrentRecord(buffer, false);
        break;
      case gmNext:
        code = cursor_->GetNextRecord(buffer);
        break;
      case gmPrior:
        code = cursor_->GetPriorRecord(buffer);
        break;
    }
  } catch (...) {
    if (do_check) throw;
    return grError;
  }
  if (code == MARL_BOF) return grBOF;
  if (code == MARL_EOF) return grEOF;
  if (code != 0) {
    if (do_check) cursor_->CheckError(code, {});
    return grError;
  }
  SetBookmarkFlag(buffer, bfCurrent);
  // A dataset with calculated fields has its number found at once: they are calculated below,
  // for a buffer the cursor no longer stands on once the next record is read, and may ask it.
  const int32_t number = HasCalcFields() || cursor_->RecordNumberKnown()
                             ? cursor_->GetRecordNumber()
                             : kRecordNumberPending;
  std::memcpy(buffer + info_offset_, &number, 4);
  GetCalcFields(buffer);
  cursor_->GetBookmark(buffer + bookmark_offset_);
  return grOK;
}

int TMarlDataSet::GetNextRecords() {
  cursor_->SetReadAhead(BufferCount());
  try {
    const int read = TDataSet::GetNextRecords();
    cursor_->SetReadAhead(read_ahead_);
    return read;
  } catch (...) {
    cursor_->SetReadAhead(read_ahead_);
    throw;
  }
}

int TMarlDataSet::GetPriorRecords() {
  cursor_->SetReadAhead(BufferCount());
  try {
    const int read = TDataSet::GetPriorRecords();
    cursor_->SetReadAhead(read_ahead_);
    return read;
  } catch (...) {
    cursor_->SetReadAhead(read_ahead_);
    throw;
  }
}

bool TMarlDataSet::GetCurrentRecord(TRecordBuffer buffer) {
  if (cursor_ == nullptr || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) {
    return false;
  }
  UpdateCursorPos();
  return cursor_->GetCurrentRecord(buffer, false) == 0;
}

int TMarlDataSet::GetRecordCount() {
  CheckActive();
  return cursor_ == nullptr ? 0 : cursor_->GetRecordCount();
}

int TMarlDataSet::GetRecNo() {
  TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (buffer == nullptr) return -1;
  int32_t number;
  std::memcpy(&number, buffer + info_offset_, 4);
  if (number == kRecordNumberPending && cursor_ != nullptr) {
    // The cursor stands on the record again (the active one as every edit puts it there) and
    // finds the ordinal, kept for the next question.
    if (buffer == ActiveBuffer()) {
      UpdateCursorPos();
    } else {
      InternalSetToRecord(buffer);
      CursorPosChanged();
    }
    number = cursor_->GetRecordNumber();
    std::memcpy(buffer + info_offset_, &number, 4);
  }
  return number;
}

void TMarlDataSet::SetRecNo(int value) {
  CheckBrowseMode();
  if (value == RecNo()) return;
  DoBeforeScroll();
  cursor_->SetToRecordNumber(value);
  Resync(rmCenter);
  DoAfterScroll();
}

bool TMarlDataSet::IsSequenced() {
  return cursor_ != nullptr && !cursor_->HasActiveFilter() && !cursor_->InNaturalOrder();
}

void TMarlDataSet::InternalFirst() { cursor_->SetToBegin(); }

void TMarlDataSet::InternalLast() { cursor_->SetToEnd(); }

void TMarlDataSet::InternalRefresh() { cursor_->Refresh(); }

// ---- Editing ---------------------------------------------------------------------------------

void TMarlDataSet::InternalEdit() {
  TRecordBuffer buffer = ActiveBuffer();
  int code = 0;
  std::string text;
  try {
    code = cursor_->GetCurrentRecord(buffer, true);
  } catch (const std::exception& error) {
    code = EngineErrorCode(error);
    text = error.what();
    if (dynamic_cast<const EMarlEngineError*>(&error) != nullptr) throw;
  }
  cursor_->CheckError(code, text);
  std::memcpy(old_values_.data(), buffer, record_size_);
}

void TMarlDataSet::InternalPost() {
  TDataSet::InternalPost();
  if (State() == dsEdit) {
    cursor_->ModifyRecord(ActiveBuffer(), true);
  } else {
    cursor_->AppendRecord(ActiveBuffer());
  }
}

void TMarlDataSet::InternalAddRecord(TRecordBuffer buffer, bool /*append*/) {
  cursor_->AppendRecord(buffer);
}

void TMarlDataSet::InternalDelete() { cursor_->DeleteRecord(ActiveBuffer()); }

void TMarlDataSet::InternalCancel() {
  if (State() == dsEdit) cursor_->CancelRecord();
  if (cursor_->GetServerVersion() < 31100) {
    cursor_->FreeAllBlobs();
  } else {
    cursor_->FreeRecordBlobs(ActiveBuffer());
  }
}

void TMarlDataSet::Post() {
  TDataSet::Post();
  if (State() == dsSetKey) EndKeyEdit(true);
}

void TMarlDataSet::Cancel() {
  TDataSet::Cancel();
  if (State() == dsSetKey) EndKeyEdit(false);
}

// ---- Key buffers, ranges and key searches ----------------------------------------------------

TMarlDataSet::TKeyBuffer& TMarlDataSet::Key(TKeyIndex index) {
  if (!keys_ready_ && cursor_ != nullptr) {
    for (TKeyBuffer& key : keys_) InitKeyBuffer(key);
    keys_ready_ = true;
  }
  return keys_[index];
}

void TMarlDataSet::InitKeyBuffer(TKeyBuffer& buffer) {
  buffer.Modified = false;
  buffer.FieldCount = 0;
  buffer.Record.assign(record_size_, 0);
  if (cursor_ != nullptr) cursor_->ClearRecordBuffer(buffer.Record.data());
}

void TMarlDataSet::SetKeyBuffer(TKeyIndex index, bool clear) {
  CheckBrowseMode();
  TKeyBuffer& buffer = Key(index);
  keys_[kiSave] = buffer;
  if (clear) InitKeyBuffer(buffer);
  edited_key_ = &buffer;
  SetState(dsSetKey);
  SetModified(buffer.Modified);
  DataEvent(deDataSetChange, 0);
}

void TMarlDataSet::EndKeyEdit(bool commit) {
  DataEvent(deCheckBrowseMode, 0);
  if (edited_key_ != nullptr) {
    if (commit) {
      edited_key_->Modified = Modified();
    } else {
      *edited_key_ = Key(kiSave);
    }
  }
  edited_key_ = nullptr;
  SetState(dsBrowse);
  DataEvent(deDataSetChange, 0);
}

TField* TMarlDataSet::IndexField(int position) {
  if (position < 0 || position >= index_info_.FieldCount || position >= 16) {
    DatabaseError("Field index out of range.");
  }
  const int field_no = index_info_.FieldNumbers[position];
  TField* field = FieldByNumber(field_no);
  if (field == nullptr) {
    std::string name;
    if (cursor_ != nullptr && field_no >= 1 && field_no <= cursor_->GetFieldCount()) {
      name = cursor_->GetFieldDesc(field_no).Name();
    }
    DatabaseErrorFmt(kSIndexFieldMissing, {name});
  }
  return field;
}

void TMarlDataSet::SetKeyFields(TKeyIndex index, const std::vector<Variant>& values) {
  TKeyBuffer& buffer = Key(index);
  InitKeyBuffer(buffer);
  TKeyBuffer* edited = std::exchange(edited_key_, &buffer);
  const bool modified = Modified();
  const TDataSetState saved = SetTempState(dsSetKey);
  try {
    for (size_t i = 0; i < values.size(); ++i) {
      IndexField(static_cast<int>(i))->SetValue(values[i]);
    }
  } catch (...) {
    RestoreState(saved);
    edited_key_ = edited;
    SetModified(modified);
    throw;
  }
  RestoreState(saved);
  edited_key_ = edited;
  SetModified(modified);
  buffer.FieldCount = static_cast<int32_t>(values.size());
  buffer.Modified = true;
}

void TMarlDataSet::SetRangeFromFields(const std::vector<TField*>& fields) {
  std::vector<Variant> values;
  values.reserve(fields.size());
  for (TField* field : fields) values.push_back(field->Value());
  SetKeyFields(kiRangeStart, values);
  Key(kiRangeEnd) = Key(kiRangeStart);
}

int32_t TMarlDataSet::KeyFieldCountOf(const TKeyBuffer& buffer) const {
  if (buffer.FieldCount > 0 || cursor_ == nullptr) return buffer.FieldCount;
  // Without an explicit count the key is the leading index fields that were given a value, so
  // a key set on the first field of a longer index matches every record with that value.
  int32_t count = 0;
  std::array<uint8_t, 256> value{};
  for (int i = 0; i < index_info_.FieldCount && i < 16; ++i) {
    bool is_null = true;
    cursor_->GetField(index_info_.FieldNumbers[i], buffer.Record.data(), is_null, value.data());
    if (is_null) break;
    ++count;
  }
  return count;
}

namespace {

bool SameKey(const TMarlDataSet::TKeyBuffer& a, const TMarlDataSet::TKeyBuffer& b) {
  return a.Modified == b.Modified && a.FieldCount == b.FieldCount && a.Record == b.Record;
}

}  // namespace

bool TMarlDataSet::ApplyKeyRange() {
  if (SameKey(Key(kiRangeStart), Key(kiCurRangeStart)) &&
      SameKey(Key(kiRangeEnd), Key(kiCurRangeEnd))) {
    return false;
  }
  const TKeyBuffer& start = Key(kiRangeStart);
  const TKeyBuffer& end = Key(kiRangeEnd);
  cursor_->SetRange(start.Modified ? start.Record.data() : nullptr, KeyFieldCountOf(start),
                    end.Modified ? end.Record.data() : nullptr, KeyFieldCountOf(end));
  Key(kiCurRangeStart) = start;
  Key(kiCurRangeEnd) = end;
  FreeLookupCursor();
  return true;
}

bool TMarlDataSet::ClearKeyRange() {
  if (!Key(kiCurRangeStart).Modified && !Key(kiCurRangeEnd).Modified) return false;
  cursor_->ResetRange();
  InitKeyBuffer(Key(kiCurRangeStart));
  InitKeyBuffer(Key(kiCurRangeEnd));
  FreeLookupCursor();
  return true;
}

bool TMarlDataSet::FindKeyBuffer(bool nearest) {
  const TKeyBuffer& key = Key(kiLookup);
  std::vector<uint8_t> found(record_size_, 0);
  return cursor_->FindKey(key.Record.data(), KeyFieldCountOf(key), nearest, 0, found.data());
}

void TMarlDataSet::DoOnNewRecord() {
  if (copy_on_append_) {
    // The cursor still stands on the record that was current when the insert began.
    uint8_t* record = CurrentStateRecord();
    if (record != nullptr) {
      cursor_->CloneCurrentRecord(record);
      std::memcpy(old_values_.data(), record, record_size_);
    }
  } else {
    cursor_->InitRecordBuffer(old_values_.data());
  }
  TDataSet::DoOnNewRecord();
}

// ---- Bookmarks -------------------------------------------------------------------------------

void TMarlDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  cursor_->SetToBookmark(bookmark.data());
}

void TMarlDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  cursor_->SetToBookmark(buffer + bookmark_offset_);
}

bool TMarlDataSet::BookmarkValid(const TBookmark& bookmark) {
  if (cursor_ == nullptr || static_cast<int>(bookmark.size()) != BookmarkSize()) return false;
  CursorPosChanged();
  return cursor_->SetToBookmark(bookmark.data());
}

int TMarlDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (!a.empty() && !b.empty()) {
    const int result = cursor_->CompareBookmarks(a.data(), b.data());
    return result == 2 ? 0 : result;
  }
  if (!a.empty()) return -1;
  if (!b.empty()) return 1;
  return 0;
}

// ---- Field data ------------------------------------------------------------------------------

uint8_t* TMarlDataSet::OtherStateRecord() const {
  switch (State()) {
    case dsSetKey:
      return edited_key_ != nullptr && !edited_key_->Record.empty() ? edited_key_->Record.data()
                                                                    : nullptr;
    case dsOldValue:
      return old_values_.empty() ? nullptr : const_cast<uint8_t*>(old_values_.data());
    case dsBlockRead:
      if (!block_.empty() && block_index_ < block_count_) {
        return const_cast<uint8_t*>(block_.data()) +
               static_cast<size_t>(block_index_) * record_size_;
      }
      return GetStateBuffer();
    default:
      return GetStateBuffer();
  }
}

namespace {

// Field n's value in a record image of held rows; false when n is no column (left to the
// cursor, which raises for it).
bool HeldValue(const TMarlCursor::THeldRows& held, int n, const uint8_t* record,
               TSqlValueRef& value) {
  const size_t i = static_cast<size_t>(static_cast<uint32_t>(n - 1));
  if (i >= held.Rows->Columns()) return false;
  uint32_t number;
  std::memcpy(&number, record, sizeof number);
  // Number 0 wraps to past every row.
  value = number - 1 < held.Rows->size() ? (*held.Rows)[number - 1][i] : TSqlValueRef{};
  return true;
}

}  // namespace

void TMarlDataSet::ReadFieldSlots() {
  slots_.clear();
  // A cursor holding its rows has no slots (its images name rows).
  if (cursor_->HeldRows() != nullptr || !cursor_->HasFieldsInPlace()) return;
  const int count = cursor_->GetFieldCount();
  for (int n = 1; n <= count; ++n) {
    TFieldSlot slot;
    slot.in_place = cursor_->FieldSlot(n, slot.offset, slot.size);
    // A slot reaching past the record image (none should) is left to the cursor.
    if (slot.in_place && size_t{slot.offset} + 1 + slot.size > record_size_) slot.in_place = false;
    if (slot.in_place && slots_.empty()) slots_.resize(static_cast<size_t>(count));
    if (slot.in_place) slots_[static_cast<size_t>(n - 1)] = slot;
  }
}

const uint8_t* TMarlDataSet::CursorFieldInPlace(int n, const uint8_t* record, size_t& size,
                                                bool& is_null) const {
  static constexpr uint8_t kNoBytes[1] = {0};
  if (const TMarlCursor::THeldRows* held = cursor_->HeldRows()) {
    TSqlValueRef value;
    if (HeldValue(*held, n, record, value)) {
      const uint16_t kept = held->InPlace[n - 1];
      if (kept == TMarlCursor::kReadByCopy) return nullptr;
      is_null = value.IsNull;
      if (value.IsNull) {
        size = 0;
        return kNoBytes;
      }
      // A text may end earlier, at a zero byte: the reader looks for it.
      size = std::min<size_t>(value.Data.size(), kept);
      return value.Data.data();
    }
  }
  if (const TFieldSlot* slot = SlotOf(n)) {
    is_null = record[slot->offset] == 0;
    size = slot->size;
    return record + slot->offset + 1;
  }
  return cursor_->FieldInPlace(n, record, size, is_null);
}

bool TMarlDataSet::GetFieldData(TField* field, void* buffer) {
  if (field->FieldNo() > 0 && (buffer == nullptr || field->IsBlob())) {
    // Asked whether the field holds a value (IsNull asks before every read): no copy, nor the
    // room one takes.
    const uint8_t* record = CurrentStateRecord();
    if (record == nullptr) return false;
    if (const TMarlCursor::THeldRows* held = cursor_->HeldRows()) {
      TSqlValueRef value;
      if (HeldValue(*held, field->FieldNo(), record, value)) return !value.IsNull;
    }
    if (const TFieldSlot* slot = SlotOf(field->FieldNo())) return record[slot->offset] != 0;
    bool is_null = true;
    cursor_->GetField(field->FieldNo(), record, is_null, nullptr);
    return !is_null;
  }
  return CopyFieldData(field, buffer);
}

bool TMarlDataSet::CopyFieldData(TField* field, void* buffer) {
  if (field->FieldNo() > 0) {
    const uint8_t* record = CurrentStateRecord();
    if (record == nullptr) return false;
    bool is_null = true;
    const size_t size = static_cast<size_t>(field->DataSize());
    if (ValuesInPlace() && field->DataType() != ftBCD && !IsStringType(field->DataType())) {
      // The record holds the value as GetField would copy it: taken from there at once, the
      // room past the stored bytes cleared as a copy through the cleared buffer leaves it
      // (texts, which end at a zero byte within their bytes, are read through FieldInPlace).
      size_t stored = 0;
      if (const uint8_t* bytes = CursorFieldInPlace(field->FieldNo(), record, stored, is_null)) {
        if (is_null) return false;
        const size_t taken = std::min(stored, size);
        std::memcpy(buffer, bytes, taken);
        if (taken < size) std::memset(static_cast<uint8_t*>(buffer) + taken, 0, size - taken);
        return true;
      }
    }
    // Only the bytes handed on need clearing: the room is far wider than most values.
    TFieldValue value;
    std::memset(value.data(), 0, std::min(std::max(size, sizeof(TBcd)), value.size()));
    cursor_->GetField(field->FieldNo(), record, is_null, value.data());
    if (is_null) return false;
    if (field->DataType() == ftBCD) {
      TBcd bcd;
      std::memcpy(&bcd, value.data(), sizeof bcd);
      const int64_t raw = BcdToCurrency(bcd).Raw();
      std::memcpy(buffer, &raw, sizeof raw);
    } else {
      std::memcpy(buffer, value.data(), size);
    }
    return true;
  }
  const TDataSetState state = State();
  if (state != dsBrowse && state != dsEdit && state != dsInsert && state != dsCalcFields &&
      state != dsBlockRead) {
    return false;
  }
  TRecordBuffer record = state == dsBlockRead ? TempBuffer() : GetStateBuffer();
  if (record == nullptr) return false;
  return ReadCalcField(record + record_size_, field, buffer);
}

const char* TMarlDataSet::FieldInPlace(const TField* field, size_t& size, bool& present) {
  // Data fields only, and never a converted type (GetFieldData turns BCD into currency).
  if (field->FieldNo() <= 0 || field->IsBlob() || field->DataType() == ftBCD) return nullptr;
  const uint8_t* record = CurrentStateRecord();
  if (record == nullptr) return nullptr;
  bool is_null = true;
  const uint8_t* bytes = CursorFieldInPlace(field->FieldNo(), record, size, is_null);
  present = !is_null;
  return reinterpret_cast<const char*>(bytes);
}

void TMarlDataSet::FieldsInPlace(TField* const* fields, size_t count, TValueInPlace* values) {
  // FieldInPlace's answers with the record found once: a slot's flag and bytes are read where
  // they lie (a cursor holding its rows has no slots and asks its rows).
  const uint8_t* record = CurrentStateRecord();
  for (size_t i = 0; i < count; ++i) {
    const TField* field = fields[i];
    TValueInPlace& value = values[i];
    value.bytes = nullptr;
    if (record == nullptr || field->FieldNo() <= 0 || field->IsBlob() ||
        field->DataType() == ftBCD) {
      continue;
    }
    if (const TFieldSlot* slot = SlotOf(field->FieldNo())) {
      value.present = record[slot->offset] != 0;
      value.size = slot->size;
      value.bytes = reinterpret_cast<const char*>(record + slot->offset + 1);
      continue;
    }
    bool is_null = true;
    value.bytes = reinterpret_cast<const char*>(
        CursorFieldInPlace(field->FieldNo(), record, value.size, is_null));
    value.present = !is_null;
  }
}

const uint8_t* TMarlDataSet::RecordInPlace() {
  // The slots are the places: a cursor without them (one holding its rows) has none.
  return slots_.empty() ? nullptr : CurrentStateRecord();
}

bool TMarlDataSet::FieldPlace(const TField* field, uint16_t& offset, uint16_t& size) {
  // The fields FieldInPlace reads from a slot.
  if (field->FieldNo() <= 0 || field->IsBlob() || field->DataType() == ftBCD) return false;
  const TFieldSlot* slot = SlotOf(field->FieldNo());
  if (slot == nullptr) return false;
  offset = slot->offset;
  size = slot->size;
  return true;
}

void TMarlDataSet::SetFieldData(TField* field, const void* buffer) {
  const TDataSetState state = State();
  if (state != dsEdit && state != dsInsert && state != dsSetKey && state != dsCalcFields &&
      state != dsFilter && state != dsNewValue && state != dsInternalCalc) {
    DatabaseError(kSNotEditing);
  }
  if (state == dsSetKey) {
    bool in_index = index_info_.FieldCount == 0;
    for (int i = 0; i < index_info_.FieldCount && i < 16; ++i) {
      if (index_info_.FieldNumbers[i] == field->FieldNo()) in_index = true;
    }
    if (field->FieldNo() < 0 || !in_index) {
      DatabaseErrorFmt(kSNotIndexField, {field->DisplayName()});
    }
  }
  if (field->FieldNo() < 1) {
    TRecordBuffer record = GetStateBuffer();
    if (record != nullptr) WriteCalcField(record + record_size_, field, buffer);
  } else {
    if (state == dsCalcFields) DatabaseError(kSNotEditing);
    if (field->ReadOnly() && state != dsSetKey && state != dsFilter) {
      DatabaseErrorFmt(kSFieldReadOnly, {field->DisplayName()});
    }
    field->Validate(buffer);
    if (field->FieldKind() != fkInternalCalc) {
      uint8_t* record = CurrentStateRecord();
      if (record == nullptr) DatabaseError(kSNotEditing);
      if (buffer == nullptr) {
        cursor_->PutField(field->FieldNo(), record, nullptr);
      } else if (field->DataType() == ftBCD) {
        int64_t raw;
        std::memcpy(&raw, buffer, sizeof raw);
        TBcd bcd{};
        CurrencyToBcd(cursor_->GetFieldDesc(field->FieldNo()).Decimals(), Currency::FromRaw(raw),
                      bcd);
        cursor_->PutField(field->FieldNo(), record, &bcd);
      } else {
        TFieldValue value{};
        std::memcpy(value.data(), buffer,
                    std::min(value.size(), static_cast<size_t>(field->DataSize())));
        cursor_->PutField(field->FieldNo(), record, value.data());
      }
    }
  }
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue) {
    DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
  }
}

void TMarlDataSet::SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) {
  if (state == dsOldValue) DatabaseErrorFmt(kSFieldReadOnly, {field->DisplayName()});
  TDataSet::SetStateFieldValue(state, field, value);
}

void TMarlDataSet::CloseBlob(TField* field) {
  if (cursor_ == nullptr) return;
  if (uint8_t* record = CurrentStateRecord()) cursor_->FreeBlob(field->FieldNo(), record);
}

// ---- Block reads -----------------------------------------------------------------------------

void TMarlDataSet::ReleaseReads() noexcept {
  if (reads_held_ && cursor_ != nullptr) cursor_->ReleaseReads();
  reads_held_ = false;
}

void TMarlDataSet::SetBlockReadSize(int value) {
  if (value == BlockReadSize()) return;
  if (value < 1) {
    ReleaseReads();
    TDataSet::SetBlockReadSize(value);
    block_count_ = block_index_ = 0;
    return;
  }
  if (Eof() || BufferCount() >= 2) return;
  block_count_ = block_index_ = 0;
  // One lock for the whole of the block reads instead of one per block (each with its look at
  // the change counters): the records read under it are one state of the table, as the rows of
  // one block are. The reads are a caller's loop over the records (a server's reply), so the
  // lock is held for as long as reading them takes.
  if (!reads_held_) reads_held_ = cursor_->HoldReads();
  try {
    if (!IsEmpty()) {
      InternalSetToRecord(ActiveBuffer());
      std::vector<uint8_t> scratch(record_size_);
      cursor_->GetPriorRecord(scratch.data());
    }
    const int64_t bytes = value == std::numeric_limits<int>::max()
                              ? 65536
                              : static_cast<int64_t>(value) * record_size_;
    block_capacity_ =
        static_cast<int32_t>(std::max<int64_t>(1, bytes / std::max<int>(1, record_size_)));
    // Each read writes the records it gives before they are looked at: the room of an earlier
    // block read is taken as it is, not cleared again (a server reading every reply in blocks
    // would clear 64 KB per reply).
    const size_t room = static_cast<size_t>(block_capacity_) * record_size_;
    if (block_.size() < room) block_.resize(room);
    block_index_ = 0;
    block_count_ = 0;
    block_short_ = false;
    block_total_ = 0;
    TDataSet::SetBlockReadSize(value);
    BlockReadNext();
  } catch (...) {
    ReleaseReads();
    throw;
  }
}

void TMarlDataSet::BlockReadNext() {
  if (block_index_ + 1 < block_count_) {
    ++block_index_;
  } else if (block_short_) {
    block_count_ = 0;
    TDataSet::BlockReadNext();  // past the last record: the framework reports the end
    return;
  } else {
    int32_t count = block_capacity_;
    const int code = cursor_->ReadRecordBlock(count, block_.data());
    if (code != 0 && code != MARL_EOF) cursor_->CheckError(code, {});
    block_short_ = count < block_capacity_;
    block_count_ = count;
    block_index_ = 0;
    if (count == 0) {
      TDataSet::BlockReadNext();
      return;
    }
    block_total_ += count;
  }
  if (HasCalcFields() && TempBuffer() != nullptr) {
    // Calculated fields of the block's record live in the temporary buffer, computed from a copy
    // of its record image.
    std::memcpy(TempBuffer(), block_.data() + static_cast<size_t>(block_index_) * record_size_,
                record_size_);
    GetCalcFields(TempBuffer());
  }
  DataEvent(deDataSetScroll, 0);
}

int TMarlDataSet::Translate(const char* source, char* dest, bool /*to_oem*/) {
  const size_t length = std::strlen(source);
  if (dest != source) std::memmove(dest, source, length + 1);
  return static_cast<int>(length);
}

void TMarlDataSet::InternalHandleException(const std::exception& error) {
  HandleDataException(error);
}

}  // namespace dorvik::marl
