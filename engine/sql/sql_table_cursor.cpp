#include "engine/sql/sql_table_cursor.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/storage/engine_errors.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::marl {

namespace {

int32_t ValueSize(const TFieldDesc& desc) {
  switch (desc.Type()) {
    case kExpTypeString:
      return desc.Length() + 1;
    case kExpTypeBytes:
    case kExpTypeVarBytes:
      return desc.Length();
    case kExpTypeDate:
    case kExpTypeTime:
    case kExpTypeInteger:
      return 4;
    case kExpTypeBoolean:
    case kExpTypeSmallInt:
    case kExpTypeWord:
      return 2;
    case kExpTypeFloat:
    case kExpTypeTimestamp:
    case kExpTypeLargeInt:
      return 8;
    case kExpTypeBcd:
      return 34;
    default:
      return 0;
  }
}

}  // namespace

TSqlDataCursor::TSqlDataCursor(std::unique_ptr<TDataCursor> cursor) : cursor_(std::move(cursor)) {}

TSqlDataCursor::~TSqlDataCursor() = default;

int TSqlDataCursor::GetNextRecord(uint8_t* buffer) {
  for (;;) {
    int code = cursor_->GetNextRecord(buffer);
    if (code != 0 || Passes(buffer)) return code;
  }
}

uint16_t TSqlDataCursor::FieldNumberOf(std::string_view name) const {
  for (uint16_t n = 1; n <= cursor_->GetFieldCount(); ++n) {
    if (SameText(cursor_->GetFieldDesc(n).Name(), name)) return n;
  }
  return 0;
}

bool TSqlDataCursor::FirstFieldInfo(uint16_t& number, std::string& name) const {
  if (cursor_->GetFieldCount() == 0) return false;
  number = 1;
  name = cursor_->GetFieldDesc(1).Name();
  return true;
}

int32_t TSqlDataCursor::AddFilter(TExpToken* tree) {
  filters_[++last_handle_].tree = ExpTreeHolder(tree);
  return last_handle_;
}

void TSqlDataCursor::ActivateFilter(int32_t handle) {
  auto found = filters_.find(handle);
  if (found != filters_.end()) found->second.active = true;
}

void TSqlDataCursor::SetFilterExpression(int32_t handle, TExpToken* tree) {
  auto found = filters_.find(handle);
  if (found == filters_.end()) {
    FreeExpressionTree(tree);
    return;
  }
  found->second.tree = ExpTreeHolder(tree);
}

void TSqlDataCursor::DropFilter(int32_t handle) { filters_.erase(handle); }

TSqlFieldInfo TSqlDataCursor::FieldInfo(uint16_t number) const {
  const TFieldDesc& desc = cursor_->GetFieldDesc(number);
  TSqlFieldInfo info;
  info.Name = desc.Name();
  info.DataType = desc.Type();
  info.SubType = desc.SubType();
  info.Size = ValueSize(desc);
  info.Decimals = desc.Decimals();
  return info;
}

void TSqlDataCursor::ReadField(const uint8_t* record, uint16_t number, TExpToken& token) const {
  const TFieldDesc& desc = cursor_->GetFieldDesc(number);
  token.DataType = desc.Type();
  token.SubType = desc.SubType();
  token.Decimals = desc.Decimals();
  const int32_t size = ValueSize(desc);
  if (size == 0) {
    token.SetDataSize(1);
    token.IsNull = true;
    return;
  }
  std::vector<uint8_t> value(static_cast<size_t>(std::max<int32_t>(size, 256)) + 1, 0);
  bool is_null = true;
  cursor_->GetField(number, record, is_null, value.data());
  token.IsNull = is_null;
  token.SetDataSize(size);
  std::fill(token.Data.begin(), token.Data.end(), 0);
  std::memcpy(token.Data.data(), value.data(), static_cast<size_t>(size));
  if (desc.Type() == kExpTypeString) {
    token.Data[static_cast<size_t>(size - 1)] = 0;
    token.SetDataSize(static_cast<int32_t>(
                          strnlen(reinterpret_cast<const char*>(token.Data.data()),
                                  static_cast<size_t>(size))) + 1);
  }
}

int32_t TSqlDataCursor::RecordCount() {
  bool any_active = std::any_of(filters_.begin(), filters_.end(),
                                [](const auto& entry) { return entry.second.active; });
  if (!any_active) return cursor_->GetRecordCount();
  std::vector<uint8_t> record(cursor_->GetRecordSize());
  int32_t count = 0;
  cursor_->SetToBegin();
  while (GetNextRecord(record.data()) == 0) ++count;
  cursor_->SetToBegin();
  return count;
}

void TSqlDataCursor::BeginReadLock() {
  // The answer tells whether the table changed meanwhile (the cursor has caught up already).
  cursor_->BeginReadLock();
}

bool TSqlDataCursor::GetColumnValue(const uint8_t* record_buffer, TExpToken& token) {
  if (record_buffer == nullptr || token.FieldNo == 0 || token.FieldNo > cursor_->GetFieldCount()) {
    token.IsNull = true;
    return false;
  }
  ReadField(record_buffer, token.FieldNo, token);
  return true;
}

bool TSqlDataCursor::Passes(const uint8_t* record) {
  for (auto& [handle, filter] : filters_) {
    if (!filter.active || !filter.tree) continue;
    TExpToken* value = EvaluateExpression(*filter.tree.get(), record, this, cursor_->GetLanguageId(),
                                          cursor_->GetSortId());
    bool pass = !value->IsNull && value->Data.size() >= 2 && (value->Data[0] | value->Data[1]);
    ReleaseExpToken(value);
    if (!pass) return false;
  }
  return true;
}

}  // namespace dorvik::marl
