// Field descriptors and field values of a cursor's record buffers.
#include <algorithm>
#include <cstring>

#include "engine/base/errors.h"
#include "engine/base/name_rules.h"
#include "engine/base/numbers.h"
#include "engine/expr/value_convert.h"
#include "engine/include/marl/sql_literals.h"
#include "engine/storage/cursors/data_cursor.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::marl {

namespace {

using data_format::kRecId;

// The copy goes through memcpy because a field's value starts one byte past its slot, after the
// null flag, so the address need not be aligned for a 32-bit access. The bytes keep the host's
// order.
void PutI32Host(uint8_t* p, int32_t v) { std::memcpy(p, &v, sizeof v); }
int32_t GetI32Host(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

void SetFieldOrigin(TFieldDesc& desc, std::string_view origin) {
  data_format::PutShortString(&desc.bytes[cursor_field::kOrigin], cursor_field::kOriginMax, origin);
}
std::string FieldOrigin(const TFieldDesc& desc) {
  return data_format::GetShortString(&desc.bytes[cursor_field::kOrigin], cursor_field::kOriginMax);
}
void SetFieldSourceNumber(TFieldDesc& desc, uint16_t number) {
  data_format::PutU16(&desc.bytes[cursor_field::kSourceNumber], number);
}
// Zero stands for a field without a source: GetSourceFieldDesc gives up on it.
uint16_t FieldSourceNumber(const TFieldDesc& desc) {
  return data_format::GetU16(&desc.bytes[cursor_field::kSourceNumber]);
}
void SetFieldDatabaseName(TFieldDesc& desc, std::string_view name) {
  data_format::PutShortString(&desc.bytes[cursor_field::kDatabaseName],
                              cursor_field::kDatabaseNameMax, name);
}
std::string FieldDatabaseName(const TFieldDesc& desc) {
  return data_format::GetShortString(&desc.bytes[cursor_field::kDatabaseName],
                                     cursor_field::kDatabaseNameMax);
}

// ---- Descriptors ----

int TDataCursor::FieldIndexOf(int n) const {
  // In a work cursor the numbers the descriptors carry need not follow their positions, so the
  // first one with number n is searched for. In other cursors the number is the position: field 3
  // is at index 2. Both ways give -1 for an unknown number, which callers must test before
  // indexing.
  if (work_cursor_) {
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].Number() == n) return static_cast<int>(i);
    }
    return -1;
  }
  if (n < 1 || n > static_cast<int>(fields_.size())) return -1;
  return n - 1;
}

// A closed cursor counts 0 table fields, so the name look-ups bounded by this count find nothing
// and no default values are stored.
uint16_t TDataCursor::GetTableFieldCount() const { return open_ ? table_->Data().FieldCount() : 0; }

uint16_t TDataCursor::HasBlobFields() const { return open_ ? table_->Data().BlobFieldCount() : 0; }

// The reference points into fields_, so it must not be kept across SetFieldDefs, which replaces
// the whole vector.
const TFieldDesc& TDataCursor::GetFieldDesc(int n) const {
  const int index = FieldIndexOf(n);
  if (index < 0) Raise(MARL_OUTOFRANGE, std::to_string(n));
  return fields_[static_cast<size_t>(index)];
}

const TFieldDesc& TDataCursor::GetFieldDescByPosition(int n) const {
  if (n < 1 || n > static_cast<int>(fields_.size())) Raise(MARL_OUTOFRANGE, std::to_string(n));
  return fields_[static_cast<size_t>(n - 1)];
}

// Goes by the number each descriptor carries, in work cursors and others alike, whereas
// GetFieldDesc takes n as a position outside work cursors.
const TFieldDesc& TDataCursor::GetFieldDescByNumber(int n) const {
  for (const TFieldDesc& desc : fields_) {
    if (desc.Number() == n) return desc;
  }
  Raise(MARL_OUTOFRANGE, std::to_string(n));
}

const TFieldDesc& TDataCursor::GetFieldDescByName(std::string_view name) const {
  for (const TFieldDesc& desc : fields_) {
    if (SameName(desc.Name(), name)) return desc;
  }
  Raise(MARL_OUTOFRANGE, name);
}

// The table's fields are the cursor's first fields.
const TFieldDesc& TDataCursor::TableFieldAt(int n) const {
  const int index = FieldIndexOf(n);
  // With 5 table fields and 2 more behind them, field 6 is refused here although GetFieldDesc
  // accepts it. A work cursor is exempt, since its numbers are not positions and may exceed the
  // count.
  if (index < 0 || (!work_cursor_ && n > GetTableFieldCount())) {
    Raise(MARL_OUTOFRANGE, std::to_string(n));
  }
  return fields_[static_cast<size_t>(index)];
}

TFieldDesc TDataCursor::GetTableFieldDesc(int n) const { return TableFieldAt(n); }

// Leaves desc untouched when the name is not found. The search stops at the shorter of the table's
// field count and fields_, so a cursor field past the table's own is not matched.
bool TDataCursor::GetTableFieldDescByName(std::string_view name, TFieldDesc& desc) const {
  const int count = std::min<int>(GetTableFieldCount(), static_cast<int>(fields_.size()));
  for (int i = 0; i < count; ++i) {
    if (SameName(fields_[static_cast<size_t>(i)].Name(), name)) {
      desc = fields_[static_cast<size_t>(i)];
      return true;
    }
  }
  return false;
}

// The result is the 1-based position in fields_, not the number the descriptor carries; 0 means no
// such table field.
int TDataCursor::GetTableFieldNumber(std::string_view name) const {
  const int count = std::min<int>(GetTableFieldCount(), static_cast<int>(fields_.size()));
  for (int i = 0; i < count; ++i) {
    if (SameName(fields_[static_cast<size_t>(i)].Name(), name)) return i + 1;
  }
  return 0;
}

bool TDataCursor::GetSourceFieldDesc(std::string_view name, TFieldDesc& desc) const {
  for (const TFieldDesc& field : fields_) {
    if (!SameName(field.Name(), name)) continue;
    const uint16_t source = FieldSourceNumber(field);
    // The first field of that name decides. It has no source descriptor when its source number is
    // 0, the cursor is closed, or the number lies beyond the table's fields; desc then keeps its
    // old content.
    if (source == 0 || !open_ || source > table_->Data().FieldCount()) return false;
    desc = table_->Data().GetFieldDesc(source);
    return true;
  }
  return false;
}

// Only the descriptor is replaced: offsets, record_size_ and has_computed_ are not worked out
// again as SetFieldDefs does.
void TDataCursor::SetTableFieldDesc(int n, const TFieldDesc& desc) {
  const int index = FieldIndexOf(n);
  if (index < 0) Raise(MARL_OUTOFRANGE, std::to_string(n));
  fields_[static_cast<size_t>(index)] = desc;
}

void TDataCursor::SetFieldDefs(const std::vector<TFieldDesc>& fields) {
  // The check runs on a copy, so an exception from it leaves the cursor's present fields in place.
  std::vector<TFieldDesc> checked = fields;
  ValidateFieldDefs(true, checked, false);
  fields_ = std::move(checked);
  field_count_ = static_cast<uint16_t>(fields_.size());
  // Computed fields are laid out behind the stored record, each taking a null flag byte plus its
  // physical size. With a 100-byte table record and computed fields of 4 and 8 bytes, the offsets
  // are 100 and 105 and the record size becomes 114.
  int size = open_ ? table_->Data().RecordSize() : record_size_;
  has_computed_ = false;
  for (TFieldDesc& desc : fields_) {
    if (!desc.Computed()) continue;
    desc.SetOffset(static_cast<uint16_t>(size));
    size += desc.PhysicalSize() + 1;
    has_computed_ = true;
  }
  record_size_ = static_cast<uint16_t>(size);
  // The record is zeroed at its new length, which drops its old values and makes each slot's flag
  // read as null.
  if (open_) current_record_.assign(record_size_, 0);
}

void TDataCursor::ComputeFields(uint8_t* record) {
  // The callback receives the cursor and may store values through PutField or PutTableField, which
  // come back here; computing_ stops that recursion. It is reset on an exception too, or later
  // writes would no longer compute anything.
  if (!has_computed_ || computing_ || !field_computer_) return;
  computing_ = true;
  try {
    field_computer_(*this, record);
  } catch (...) {
    computing_ = false;
    throw;
  }
  computing_ = false;
}

// ---- Values ----

namespace {

// Stores a text (its trailing blanks gone) in a string field's slot of `size` bytes: cut to the
// slot on a character boundary, keeping its last byte zero, the rest of the slot cleared.
void PutTextInSlot(uint8_t* slot, size_t size, std::string_view text) {
  // One byte of the slot is held back for the closing zero: with a size of 11, at most 10 bytes of
  // text are kept.
  const size_t room = size > 0 ? size - 1 : 0;
  if (text.size() > room) text = Utf8CutToBytes(text, room);
  // The value may lie in the slot itself: moved first, then the rest cleared.
  std::memmove(slot + 1, text.data(), text.size());
  std::memset(slot + 1 + text.size(), 0, size - text.size());
  // An empty text is stored as null, so the two cannot be told apart when read back.
  slot[0] = text.empty() ? 0 : 1;
}

}  // namespace

void TDataCursor::ReadFieldValue(const TFieldDesc& desc, const uint8_t* record, bool& is_null,
                                 void* value) const {
  // An auto-increment field has no slot of its own: its value is the record id in the record's
  // header, and it is never null.
  if (desc.IsAutoInc()) {
    is_null = false;
    if (value != nullptr) std::memcpy(value, record + kRecId, 4);
    return;
  }
  const uint8_t* slot = record + desc.Offset();
  // The flag is reported even when the caller passes no value buffer. With a buffer, the value
  // bytes are copied for a null field as well, so is_null must be looked at first.
  is_null = slot[0] == 0;
  if (value == nullptr) return;
  // A blob's slot holds a 4-byte handle, whatever its physical size says. For other types the
  // caller's buffer must have room for the full physical size.
  const size_t size = desc.Type() == field_type::kBlob ? 4 : desc.PhysicalSize();
  std::memcpy(value, slot + 1, size);
}

void TDataCursor::GetField(int n, const uint8_t* record, bool& is_null, void* value) const {
  ReadFieldValue(GetFieldDesc(n), record, is_null, value);
}

void TDataCursor::GetTableField(int n, const uint8_t* record, bool& is_null, void* value) const {
  ReadFieldValue(TableFieldAt(n), record, is_null, value);
}

void TDataCursor::WriteFieldValue(const TFieldDesc& desc, uint8_t* record, bool blob_empty,
                                  const void* value) {
  if (desc.IsAutoInc()) {
    // A null value is ignored here, so the record keeps its id.
    if (value != nullptr) std::memcpy(record + kRecId, value, 4);
    return;
  }
  uint8_t* slot = record + desc.Offset();
  const uint8_t type = desc.Type();
  const size_t size = desc.PhysicalSize();
  // The value bytes are cleared along with the flag, so nothing of the former value stays in the
  // record.
  if (value == nullptr) {
    slot[0] = 0;
    std::memset(slot + 1, 0, type == field_type::kBlob ? 4 : size);
    return;
  }
  switch (type) {
    // The scan stops at the slot's size, so a text that fills it needs no terminator. Bytes are
    // compared as unsigned, or those of multi-byte UTF-8 characters could count as negative and be
    // trimmed. A text of blanks alone ends up empty and thus null.
    case field_type::kString: {
      const char* text = static_cast<const char*>(value);
      // Trailing blanks and control characters go; the text is cut to the slot on a character
      // boundary, keeping its last byte zero.
      size_t length = strnlen(text, size);
      while (length > 0 && static_cast<unsigned char>(text[length - 1]) <= ' ') --length;
      const std::string_view kept(text, length);
      // The case is changed before the cut, because the conversion may alter the text's length in
      // bytes.
      if (desc.CharCase() == 1 || desc.CharCase() == 2) {
        const std::string cased = desc.CharCase() == 1
                                      ? LocaleLowerCase(language_id_, sort_id_, kept)
                                      : LocaleUpperCase(language_id_, sort_id_, kept);
        PutTextInSlot(slot, size, cased);
      } else {
        PutTextInSlot(slot, size, kept);
      }
      break;
    }
    case field_type::kBlob: {
      const int32_t handle = GetI32Host(static_cast<const uint8_t*>(value));
      PutI32Host(slot + 1, handle);
      // Only a negative handle looks at blob_empty: -5 is stored either way, but flagged null when
      // blob_empty is set. A zero handle is null and a positive one is not.
      slot[0] = handle < 0 ? (blob_empty ? 0 : 1) : (handle != 0 ? 1 : 0);
      break;
    }
    case field_type::kBoolean: {
      uint16_t flag;
      std::memcpy(&flag, value, sizeof flag);
      flag = NormalizeBoolean(flag);
      std::memcpy(slot + 1, &flag, sizeof flag);
      slot[0] = 1;
      break;
    }
    default:
      std::memcpy(slot + 1, value, size);
      slot[0] = 1;
      break;
  }
}

void TDataCursor::PutField(int n, uint8_t* record, bool blob_empty, bool forced,
                           const void* value) {
  // A statement stores every column of every row through here: a field of a cursor that is not
  // a work cursor is found at its position without the general look-up.
  const TFieldDesc& desc = !work_cursor_ && n >= 1 && n <= static_cast<int>(fields_.size())
                               ? fields_[static_cast<size_t>(n - 1)]
                               : GetFieldDesc(n);
  // A write to a computed field is dropped without an error unless forced.
  if (desc.Computed() && !forced) return;
  WriteFieldValue(desc, record, blob_empty, value);
  // A forced write to a computed field does not start the computation, which could overwrite the
  // value just stored.
  if (!desc.Computed() && has_computed_) ComputeFields(record);
}

void TDataCursor::PutTableField(int n, uint8_t* record, bool blob_empty, const void* value) {
  const TFieldDesc& desc = TableFieldAt(n);
  if (desc.Computed()) return;
  WriteFieldValue(desc, record, blob_empty, value);
  ComputeFields(record);
}

// The buffer must hold record_size_ bytes, computed fields included. Zeroing makes each flag read
// as null and also clears the record id.
void TDataCursor::ClearRecordBuffer(uint8_t* record) const { std::memset(record, 0, record_size_); }

void TDataCursor::InitRecordBuffer(uint8_t* record) {
  ClearRecordBuffer(record);
  // Without defaults the record stays all null, and the field computer is not run here.
  if (!has_defaults_) return;
  const int count = std::min<int>(GetTableFieldCount(), static_cast<int>(fields_.size()));
  for (int n = 1; n <= count; ++n) {
    const TFieldDesc& desc = fields_[static_cast<size_t>(n - 1)];
    const std::string text = desc.Default();
    if (text.empty()) continue;
    // Zeroed because WriteFieldValue copies the field's whole physical size from it, which may
    // therefore not exceed 64 bytes.
    uint8_t value[64] = {};
    bool known = true;
    switch (desc.Type()) {
      case field_type::kString: {
        // Text is passed on directly, as it may be longer than the 64-byte buffer, and skips the
        // common store at the end of the loop.
        PutTableField(n, record, false, text.c_str());
        continue;
      }
      case field_type::kDate: {
        // The keyword is resolved on each call, so a record gets the date on which its buffer is
        // prepared.
        const TDateTime date = SameText(text, "CURRENT_DATE") ? Date() : SqlStrToDate(text);
        PutI32Host(value, DateTimeToDateValue(date));
        break;
      }
      case field_type::kBoolean: {
        const uint16_t flag = SqlStrToBool(text) ? 1 : 0;
        std::memcpy(value, &flag, sizeof flag);
        break;
      }
      case field_type::kSmallInt: {
        const auto v = static_cast<int16_t>(StrToInt(text));
        std::memcpy(value, &v, sizeof v);
        break;
      }
      case field_type::kInteger: {
        const int32_t v = StrToInt(text);
        std::memcpy(value, &v, sizeof v);
        break;
      }
      case field_type::kWord: {
        const auto v = static_cast<uint16_t>(StrToInt(text));
        std::memcpy(value, &v, sizeof v);
        break;
      }
      case field_type::kLargeInt: {
        const int64_t v = StrToInt64(text);
        std::memcpy(value, &v, sizeof v);
        break;
      }
      case field_type::kFloat: {
        const double v = SqlStrToFloat(text);
        std::memcpy(value, &v, sizeof v);
        break;
      }
      case field_type::kBcd:
        // At most 4 decimals are passed to the conversion: a field declared with 6 is converted
        // with 4.
        CurrencyToBcdValue(desc.Decimals() > 4 ? 4 : desc.Decimals(), SqlStrToCurr(text), value);
        break;
      case field_type::kTime: {
        const TDateTime time = SameText(text, "CURRENT_TIME") ? Time() : SqlStrToTime(text);
        PutI32Host(value, DateTimeToTimeValue(time));
        break;
      }
      case field_type::kTimestamp: {
        TDateTime stamp;
        // All three keywords are accepted for a timestamp, but CURRENT_DATE and CURRENT_TIME fill
        // it from the date or the time alone.
        if (SameText(text, "CURRENT_TIMESTAMP")) {
          stamp = Now();
        } else if (SameText(text, "CURRENT_DATE")) {
          stamp = Date();
        } else if (SameText(text, "CURRENT_TIME")) {
          stamp = Time();
        } else {
          stamp = SqlStrToDateTime(text);
        }
        const double v = DateTimeToTimestampValue(stamp);
        std::memcpy(value, &v, sizeof v);
        break;
      }
      // A default on a type without a case above, such as a blob, is ignored and the field stays
      // null.
      default:
        known = false;
        break;
    }
    // Each store runs the field computer again, so computed fields follow the defaults set so far.
    if (known) PutTableField(n, record, false, value);
  }
}

}  // namespace dorvik::marl
