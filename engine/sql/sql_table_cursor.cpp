#include "engine/sql/sql_table_cursor.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/base/errors.h"
#include "engine/base/name_rules.h"
#include "engine/expr/expr_tree.h"
#include "engine/expr/expr_values.h"
#include "engine/expr/value_convert.h"
#include "engine/sql/thread_spare.h"
#include "engine/storage/cursors/filter_object.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::marl {

namespace {

// Block buffers outlive the cursors that read into them (see TThreadSpare): every SELECT run
// makes new source cursors. Each thread keeps the largest buffer given back, up to
// kMaxSpareBlockBytes.
struct SpareBlock {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
};
struct SpareBlockTag {};
using ThreadSpareBlock = TThreadSpare<SpareBlock, SpareBlockTag>;
constexpr size_t kMaxSpareBlockBytes = size_t{4} << 20;

}  // namespace

TSqlDataCursor::TSqlDataCursor(std::unique_ptr<TDataCursor> cursor) : cursor_(std::move(cursor)) {}

TSqlDataCursor::~TSqlDataCursor() { GiveBackBlock(); }

void TSqlDataCursor::GiveBackBlock() {
  SpareBlock* spare = ThreadSpareBlock::Get();
  if (block_ != nullptr && spare != nullptr && block_size_ <= kMaxSpareBlockBytes &&
      block_size_ > spare->size) {
    spare->bytes = std::move(block_);
    spare->size = block_size_;
  }
  block_.reset();
  block_size_ = 0;
}

int TSqlDataCursor::GetNextRecord(uint8_t* buffer) {
  if (!read_ahead_) return cursor_->GetNextRecord(buffer);
  int code = 0;
  const uint8_t* record = NextInPlace(code);
  if (buffer != nullptr) {
    if (record != nullptr) {
      std::memcpy(buffer, record, static_cast<size_t>(cursor_->GetRecordSize()));
    } else {
      // As a read at the end leaves it.
      std::memset(buffer, 0, static_cast<size_t>(cursor_->GetRecordSize()));
    }
  }
  return code;
}

void TSqlDataCursor::SetReadAhead(bool on) {
  read_ahead_ = on;
  DropBlock();
  if (!on) {
    GiveBackBlock();
    block_holds_.clear();
  }
}

uint8_t* TSqlDataCursor::NextBlock(int& code) {
  if (block_at_end_) {
    code = MARL_EOF;
    return nullptr;
  }
  const size_t record_size = cursor_->GetRecordSize();
  // About 32 KB a block: a scan's operations on the table cursor are shared by dozens of
  // records, and the block stays in the processor's nearer caches.
  constexpr size_t kBlockBytes = 32 * 1024;
  constexpr int32_t kMaxBlockRecords = 64;
  // A scan that goes on from block to block reads blocks twice as long each time, up to 32
  // times the first: each block is one operation of the table cursor, with its read lock and
  // change check (four system calls, which cost more than the records of a small block), while
  // a lookup or an inner table moved for every outer row keeps to small blocks.
  constexpr int32_t kMaxBlockGrowth = 5;
  const int32_t growth = block_growth_;
  int32_t count = static_cast<int32_t>(std::clamp<size_t>(
                      kBlockBytes / std::max<size_t>(record_size, 1), 1, kMaxBlockRecords))
                  << growth;
  if (block_size_ < static_cast<size_t>(count) * record_size) {
    GiveBackBlock();
    SpareBlock* spare = ThreadSpareBlock::Get();
    if (spare != nullptr && spare->size >= static_cast<size_t>(count) * record_size) {
      block_ = std::move(spare->bytes);
      block_size_ = spare->size;
      spare->size = 0;
    } else {
      // Room for the longest block at once: a scan's growing blocks then need no new buffer,
      // and the pages a short read leaves untouched cost nothing.
      block_size_ = (static_cast<size_t>(count) << (kMaxBlockGrowth - growth)) * record_size;
      block_.reset(new uint8_t[block_size_]);
    }
  }
  // The last block's records are done with: what held them goes before the read, so that the
  // file reuses its bytes.
  DropBlock();
  block_growth_ = std::min(growth + 1, kMaxBlockGrowth);
  block_holds_.clear();
  block_records_.resize(static_cast<size_t>(count));
  code = cursor_->ReadRecordRefs(count, block_.get(), block_records_.data(), block_holds_);
  if (code != 0 && code != MARL_EOF) return nullptr;
  block_at_end_ = code == MARL_EOF;
  block_count_ = std::max(count, 0);
  if (block_count_ == 0) {
    code = MARL_EOF;
    return nullptr;
  }
  code = 0;
  return const_cast<uint8_t*>(block_records_[static_cast<size_t>(block_next_++)]);
}

uint16_t TSqlDataCursor::FieldNumberOf(std::string_view name) const {
  // Every column a statement names is looked up here: the names are compared where the
  // descriptors hold them, not copied out first.
  const auto named = [&](uint16_t n) {
    const uint8_t* stored = &cursor_->GetFieldDesc(n).bytes[data_format::kFldName];
    const std::string_view field_name(reinterpret_cast<const char*>(stored + 1),
                                      std::min<size_t>(stored[0], data_format::kFldNameMax));
    return SameName(field_name, name);
  };
  const uint16_t count = cursor_->GetFieldCount();
  // A "*" names every field in the table's order, and most column lists follow it: the field
  // after the last one found is tried first (a table's field names are unique), so that a wide
  // table's columns are not each searched for from its first field.
  if (last_named_ < count && named(static_cast<uint16_t>(last_named_ + 1))) return ++last_named_;
  for (uint16_t n = 1; n <= count; ++n) {
    if (named(n)) return last_named_ = n;
  }
  return 0;
}

bool TSqlDataCursor::FirstFieldInfo(uint16_t& number, std::string& name) const {
  if (cursor_->GetFieldCount() == 0) return false;
  number = 1;
  name = cursor_->GetFieldDesc(1).Name();
  return true;
}

TFilter* TSqlDataCursor::AddCursorFilter(TExpToken* tree) {
  // The filter owns the tree from here on; an index serves it where one fits, and a condition
  // matching nearly every record is read record by record instead.
  return cursor_->AddFilter(nullptr, nullptr, false, false, true, false, false, {}, true, tree);
}

int32_t TSqlDataCursor::AddFilter(TExpToken* tree) {
  TFilter* filter = AddCursorFilter(tree);
  filters_.emplace_back(++last_handle_, filter);
  return last_handle_;
}

std::vector<std::pair<int32_t, TFilter*>>::iterator TSqlDataCursor::FindFilter(int32_t handle) {
  return std::find_if(filters_.begin(), filters_.end(),
                      [handle](const auto& entry) { return entry.first == handle; });
}

void TSqlDataCursor::ActivateFilter(int32_t handle) {
  DropBlock();
  auto found = FindFilter(handle);
  // A run reads its sources from their first record: the activation places the cursor there
  // instead of near the record it stood on, which would be found and read for nothing.
  if (found != filters_.end()) cursor_->ActivateFilter(found->second, true);
}

void TSqlDataCursor::SetFilterExpression(int32_t handle, TExpToken* tree) {
  DropBlock();
  auto found = FindFilter(handle);
  if (found == filters_.end()) {
    FreeExpressionTree(tree);
    return;
  }
  cursor_->SetFilterExpression(tree, found->second);
}

void TSqlDataCursor::DropFilter(int32_t handle) {
  DropBlock();
  auto found = FindFilter(handle);
  if (found == filters_.end()) return;
  TFilter* filter = found->second;
  filters_.erase(found);
  cursor_->DropFilter(filter);
}

bool TSqlDataCursor::FilterServedByIndex(int32_t handle) {
  auto found = FindFilter(handle);
  return found != filters_.end() && found->second->Level() != kFilterLevelNone;
}

void TSqlDataCursor::DropAllFilters() {
  DropBlock();
  // Only the filters placed through this source: others that code holding a live result set on
  // the same cursor stay (the caller holds the drops, so the cursor refilters once).
  std::vector<std::pair<int32_t, TFilter*>> placed;
  placed.swap(filters_);
  for (auto it = placed.rbegin(); it != placed.rend(); ++it) cursor_->DropFilter(it->second);
}

int TSqlDataCursor::FindOrderIndex(const std::vector<std::pair<uint16_t, bool>>& fields,
                                   bool case_insensitive) {
  if (fields.empty() || fields.size() > kMaxKeyFields) return -1;
  for (int number = 0; number <= cursor_->GetIndexCount(); ++number) {
    if (number == 0 && cursor_->HasNoPrimaryKey()) continue;
    uint8_t bytes[kDescriptorSize] = {};
    cursor_->GetIndexDesc(number, bytes);
    const TIndexDescriptor index = TIndexDescriptor::Decode(bytes);
    if (index.FieldCount != fields.size()) continue;
    bool same = true;
    bool has_string = false;
    for (size_t k = 0; k < fields.size() && same; ++k) {
      const bool descending = index.Descending || index.FieldDescending[k] != 0;
      same = index.FieldNumbers[k] == fields[k].first && descending == fields[k].second;
      if (same && cursor_->GetFieldDesc(fields[k].first).Type() == kExpTypeString) {
        has_string = true;
      }
    }
    if (same && (!has_string || index.CaseInsensitive == case_insensitive)) return number;
  }
  return -1;
}

TSqlFieldInfo TSqlDataCursor::FieldInfo(uint16_t number) const {
  const TFieldDesc& desc = cursor_->GetFieldDesc(number);
  TSqlFieldInfo info;
  info.Name = desc.Name();
  info.DataType = desc.Type();
  info.SubType = desc.SubType();
  info.Size = FieldValueSize(desc.Type(), desc.Length());
  info.Decimals = desc.Decimals();
  return info;
}

namespace {

// Field `number` of `record` into token: a BLOB whole (a memo with a zero after its text), a
// string with DataSize = length + 1.
void ReadValue(TDataCursor& cursor, const TFieldDesc& desc, uint16_t number, const uint8_t* record,
               TExpToken& token) {
  constexpr bool table_numbering = false;
  token.SetDataType(desc.Type());
  token.SetSubType(desc.SubType());
  token.SetDecimals(desc.Decimals());
  if (desc.Type() == kExpTypeBlob) {
    // Opening a BLOB writes its handle into the record's field: a copy keeps the caller's
    // record as it was, and the BLOB is freed again at once.
    std::vector<uint8_t> copy(record, record + cursor.GetRecordSize());
    bool is_null = true;
    cursor.GetField(number, copy.data(), is_null, nullptr);
    token.SetNull(is_null);
    token.SetDataSize(1);
    std::fill(token.Data().begin(), token.Data().end(), 0);
    if (is_null) return;
    int32_t size = 0;
    cursor.CheckError(cursor.OpenBlob(number, copy.data(), false, size, false, table_numbering, 1));
    const bool memo =
        desc.SubType() == kExpSubTypeMemo || desc.SubType() == kExpSubTypeFormattedMemo;
    token.SetDataSize(size + (memo ? 1 : 0));
    std::fill(token.Data().begin(), token.Data().end(), 0);
    struct FreeOnExit {
      TDataCursor& cursor;
      uint16_t number;
      uint8_t* record;
      bool table_numbering;
      ~FreeOnExit() {
        try {
          cursor.FreeBlob(number, record, table_numbering);
        } catch (...) {
        }
      }
    } free_on_exit{cursor, number, copy.data(), table_numbering};
    int32_t read = 0;
    if (size > 0) {
      cursor.CheckError(
          cursor.GetBlob(number, copy.data(), table_numbering, read, size, token.Data().data(), 0));
    }
    return;
  }
  const int32_t size = FieldValueSize(desc.Type(), desc.Length());
  if (size == 0) {
    token.SetDataSize(1);
    token.SetNull(true);
    return;
  }
  // Read straight into the token: its buffer holds any fixed field (a physical size is at most
  // 255 bytes), and the bytes behind the value are zeroed afterwards, as a fresh token has them.
  const int32_t copied = desc.IsAutoInc() ? 4 : desc.PhysicalSize();
  token.SetDataSize(std::max(size, copied));
  token.SetDataSizeOnly(size);
  bool is_null = true;
  cursor.GetField(number, record, is_null, token.Data().data());
  token.SetNull(is_null);
  std::fill(token.Data().begin() + std::min(size, copied), token.Data().end(), 0);
  if (desc.Type() == kExpTypeString) {
    token.Data()[static_cast<size_t>(size - 1)] = 0;
    token.SetDataSize(
        static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(token.Data().data()),
                                     static_cast<size_t>(size))) +
        1);
  }
}

}  // namespace

void TSqlDataCursor::ReadField(const uint8_t* record, uint16_t number, TExpToken& token) const {
  ReadValue(*cursor_, cursor_->GetFieldDesc(number), number, record, token);
}

bool TSqlDataCursor::FieldIsNull(const uint8_t* record, uint16_t number) const {
  bool is_null = true;
  cursor_->GetField(number, record, is_null, nullptr);
  return is_null;
}

bool TSqlDataCursor::FieldSlot(uint16_t number, uint16_t& offset, uint16_t& size) const {
  if (number == 0 || number > cursor_->GetFieldCount()) return false;
  const TFieldDesc& desc = cursor_->GetFieldDesc(number);
  if (desc.Type() == kExpTypeBlob || desc.IsAutoInc()) return false;
  const int32_t value_size = FieldValueSize(desc.Type(), desc.Length());
  if (value_size <= 0 || value_size > desc.PhysicalSize()) return false;
  offset = desc.Offset();
  size = static_cast<uint16_t>(value_size);
  return true;
}

int32_t TSqlDataCursor::RecordCount() { return cursor_->GetRecordCount(); }

namespace {

// The integer a constant of an integral type holds; false for any other type. Reals and BCDs
// compare with integers by their own rules, which an index key of the integer does not follow.
bool ConstantInteger(const TExpToken& value, int64_t& integer) {
  switch (value.DataType()) {
    case kExpTypeSmallInt:
    case kExpTypeWord:
    case kExpTypeInteger:
    case kExpTypeLargeInt:
      integer = internal::IntegralOf(value);
      return true;
    default:
      return false;
  }
}

// A key field a value can be looked up by: the record holding the value stores the bytes the
// value is written as, so it has the key the value gives. Texts compare byte by byte only where
// no language orders them (a collation finds texts of other bytes equal).
bool KeyFieldFits(const TFieldDesc& desc, uint16_t language_id) {
  if (!desc.IsStored()) return false;
  switch (desc.Type()) {
    case field_type::kString:
      return language_id == 0;
    case field_type::kSmallInt:
    case field_type::kWord:
      return desc.PhysicalSize() == 2;
    case field_type::kInteger:
      return desc.PhysicalSize() == 4;
    case field_type::kLargeInt:
      return desc.PhysicalSize() == 8;
    default:
      return false;
  }
}

}  // namespace

int TSqlDataCursor::UniqueIndexOver(const std::vector<uint16_t>& fields,
                                    std::vector<uint16_t>& key_fields) {
  key_fields.clear();
  const uint16_t language_id = cursor_->GetLanguageId();
  for (int number = 0; number <= cursor_->GetIndexCount(); ++number) {
    if (number == 0 && cursor_->HasNoPrimaryKey()) continue;
    uint8_t bytes[kDescriptorSize] = {};
    cursor_->GetIndexDesc(number, bytes);
    const TIndexDescriptor index = TIndexDescriptor::Decode(bytes);
    if (!index.Unique || index.Temporary || index.FieldCount == 0 ||
        index.FieldCount > kMaxKeyFields) {
      continue;
    }
    bool fits = true;
    for (int k = 0; k < index.FieldCount && fits; ++k) {
      const uint16_t field = index.FieldNumbers[k];
      fits = std::find(fields.begin(), fields.end(), field) != fields.end() && field >= 1 &&
             field <= cursor_->GetFieldCount() &&
             KeyFieldFits(cursor_->GetFieldDesc(field), language_id);
    }
    if (!fits) continue;
    key_fields.assign(index.FieldNumbers, index.FieldNumbers + index.FieldCount);
    return number;
  }
  return -1;
}

bool TSqlDataCursor::SetKeyValue(uint16_t field, const TExpToken& value) {
  if (value.IsNull() || field == 0 || field > cursor_->GetFieldCount()) return false;
  const TFieldDesc& desc = cursor_->GetFieldDesc(field);
  const auto record_size = static_cast<size_t>(cursor_->GetRecordSize());
  if (key_record_.size() != record_size) key_record_.assign(record_size, 0);
  uint8_t* slot = key_record_.data() + desc.Offset();
  if (desc.Type() == field_type::kString) {
    if (value.DataType() != kExpTypeString) return false;
    const size_t limit =
        std::min(value.Data().size(), static_cast<size_t>(std::max(value.DataSize(), 0)));
    const auto* chars = reinterpret_cast<const char*>(value.Data().data());
    // Stored as every record stores its text (trailing blanks dropped, the field's case rule
    // applied): a record equal to the value has these bytes, and one found for a value no
    // record can equal fails the condition's own test.
    const std::string text(chars, strnlen(chars, limit));
    cursor_->PutField(field, key_record_.data(), false, false, text.c_str());
    // An empty text is NULL, which the comparison never finds equal to a text.
    return slot[0] != 0;
  }
  int64_t integer = 0;
  if (!ConstantInteger(value, integer)) return false;
  switch (desc.Type()) {
    case field_type::kSmallInt: {
      if (integer < INT16_MIN || integer > INT16_MAX) return false;
      const auto stored = static_cast<int16_t>(integer);
      cursor_->PutField(field, key_record_.data(), false, false, &stored);
      return true;
    }
    case field_type::kWord: {
      if (integer < 0 || integer > UINT16_MAX) return false;
      const auto stored = static_cast<uint16_t>(integer);
      cursor_->PutField(field, key_record_.data(), false, false, &stored);
      return true;
    }
    case field_type::kInteger: {
      if (integer < INT32_MIN || integer > INT32_MAX) return false;
      const auto stored = static_cast<int32_t>(integer);
      cursor_->PutField(field, key_record_.data(), false, false, &stored);
      return true;
    }
    case field_type::kLargeInt:
      cursor_->PutField(field, key_record_.data(), false, false, &integer);
      return true;
    default:
      return false;
  }
}

bool TSqlDataCursor::FindByKey(int index, uint8_t* record_out) {
  if (key_cursor_ == nullptr) {
    std::unique_ptr<TDataCursor> cursor = TDataCursor::New(cursor_->Directory());
    cursor->SetTableName(cursor_->TableName());
    cursor->SetInMemory(cursor_->InMemory());
    cursor->SetReadOnly(true);
    cursor->Open();
    cursor->SetIndexNumber(index);
    key_cursor_ = std::move(cursor);
  } else if (key_cursor_->CurrentIndexNumber() != index) {
    key_cursor_->SetIndexNumber(index);
  }
  if (key_record_.size() != static_cast<size_t>(key_cursor_->GetRecordSize())) return false;
  // The read lock catches up with other processes' writes (as a run's refresh does) and keeps
  // them out while the key and its record are read.
  const bool held = key_cursor_->HoldReadLock();
  bool found = false;
  try {
    found = key_cursor_->FindUniqueKey(key_record_.data(), record_out);
  } catch (...) {
    if (held) key_cursor_->ReleaseHeldReadLock();
    throw;
  }
  if (held) key_cursor_->ReleaseHeldReadLock();
  return found;
}

void TSqlDataCursor::BeginReadLock() {
  // The answer tells whether the table changed meanwhile (the cursor has caught up already).
  cursor_->BeginReadLock();
}

}  // namespace dorvik::marl
