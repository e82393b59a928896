/*
 * Wraps an engine table cursor for the dataset: construction opens it if it is closed, and index
 * details and record clones come from it.
 */
#include "engine/components/marl_table_cursor.h"

namespace dorvik::marl {

TMarlTableCursor::TMarlTableCursor(std::unique_ptr<TDataCursor> cursor)
    : cursor_(std::move(cursor)) {
  if (!cursor_->IsOpen()) cursor_->Open();
}

TMarlTableCursor::~TMarlTableCursor() = default;

void TMarlTableCursor::GetIndexInfo(TMarlIndexInfo& info) const {
  // Resetting first means natural order, which has no index to describe, reports defaults, not the
  // caller's old values.
  info = TMarlIndexInfo();
  if (cursor_->InNaturalOrder()) return;
  const TIndexDescriptor& index = cursor_->CurrentIndexDescriptor();
  info.CaseInsensitive = index.CaseInsensitive;
  info.KeySize = index.KeySize;
  info.FieldCount = index.FieldCount;
  for (int i = 0; i < 16 && i < index.FieldCount; ++i) info.FieldNumbers[i] = index.FieldNumbers[i];
}

void TMarlTableCursor::CloneCurrentRecord(uint8_t* record) {
  cursor_->CheckError(cursor_->CloneCurrentRecord(record), {});
}

}  // namespace dorvik::marl
