#include "engine/storage/files/index_keys.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/base/collation.h"
#include "engine/base/errors.h"
#include "engine/storage/files/data_file.h"
#include "engine/storage/formats/field_key.h"

namespace dorvik::marl {

namespace {

int Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

int CompareRaw(const uint8_t* a, const uint8_t* b, size_t length) {
  return length == 0 ? 0 : Sign(std::memcmp(a, b, length));
}

}  // namespace

TIndexKeys::TIndexKeys(int slot, const TIndexDescriptor& desc, const TDataFile& data)
    : slot_(slot), desc_(desc), language_id_(data.LanguageId()), sort_id_(data.SortId()) {
  auto corrupt = [&](const std::string& field) {
    RaiseEngineError(MARL_INDEXCORRUPT, "", "", data.Table()->DatabaseName(),
                     data.Table()->TableName(), field, desc.Name, "");
  };
  // Record index keys are built in buffers of their fixed size.
  if (slot == kSysDeletedSlot && desc.KeySize != kSysDeletedKeySize) corrupt("");
  if (slot == kSysDeletedSlot || slot == kSysTextSlot) return;
  uint16_t offset = 0;
  for (int k = 0; k < desc.FieldCount && k < kMaxKeyFields; ++k) {
    TKeyField field;
    if (data.GetFieldDescByNumber(desc.FieldNumbers[k], field.desc) == 0) {
      RaiseEngineError(MARL_INDEXCORRUPT, "", "", data.Table()->DatabaseName(),
                       data.Table()->TableName(), std::to_string(desc.FieldNumbers[k]), desc.Name,
                       "");
    }
    field.offset = offset;
    field.width = GetKeyDataSize(field.desc);
    field.descending = desc.Descending || desc.FieldDescending[k] != 0;
    field.inverted = KeyFieldInverted(desc, k, language_id_);
    if (language_id_ != 0 && (field.descending || field.desc.Type() == field_type::kString)) {
      field_order_ = true;
    }
    offset = static_cast<uint16_t>(offset + field.width + 1);
    fields_.push_back(field);
  }
  // Keys are built into buffers of the largest key size: key fields (from a damaged index header)
  // that add up to more could not be built without writing past them.
  const int record_id = !desc.Unique && !fields_.empty() ? kRecordIdSize : 0;
  if (offset + record_id > kMaxKeySize) corrupt("");
}

void TIndexKeys::Build(const uint8_t* record, uint8_t* key) const {
  for (const TKeyField& field : fields_) {
    BuildRecordFieldKey(field.desc, record, key + field.offset, desc_.CaseInsensitive,
                        field.inverted, language_id_, sort_id_);
  }
  if (!desc_.Unique && !fields_.empty()) {
    const TKeyField& last = fields_.back();
    PutKeyRecordId(key + last.offset + last.width + 1,
                   data_format::GetI32(record + data_format::kRecId));
  }
}

bool TIndexKeys::SameKeySource(const uint8_t* a, const uint8_t* b) const {
  if (fields_.empty()) return false;
  const auto same_id = [&] {
    return std::memcmp(a + data_format::kRecId, b + data_format::kRecId, 4) == 0;
  };
  for (const TKeyField& field : fields_) {
    if (field.desc.IsAutoInc()) {
      if (!same_id()) return false;
      continue;
    }
    // The not-null byte and every value byte the key image may read.
    const size_t span = 1 + size_t(std::max(field.desc.PhysicalSize(), GetKeyDataSize(field.desc)));
    const size_t offset = field.desc.Offset();
    if (std::memcmp(a + offset, b + offset, span) != 0) return false;
  }
  return desc_.Unique || same_id();
}

int TIndexKeys::CompareKeys(const uint8_t* a, const uint8_t* b, int length) const {
  // A descending index keeps its bytes as they are and reverses the comparison; without a
  // language its descending fields are already inverted in the key.
  if (!field_order_) {
    const int result = CompareRaw(a, b, size_t(std::max(length, 0)));
    return desc_.Descending ? -result : result;
  }
  // Under a language strings compare through it, and the index's or a field's descending flag
  // reverses that field's result.
  int pos = 0;
  for (const TKeyField& field : fields_) {
    if (pos >= length) return 0;
    const int span = std::min<int>(field.width + 1, length - pos);
    int result = 0;
    if (field.desc.Type() == field_type::kString) {
      result = Sign(int(a[pos]) - int(b[pos]));
      if (result == 0 && span > 1) {
        const char* ta = reinterpret_cast<const char*>(a + pos + 1);
        const char* tb = reinterpret_cast<const char*>(b + pos + 1);
        result = Sign(LocaleCompareStr(language_id_, sort_id_,
                                       std::string_view(ta, strnlen(ta, size_t(span - 1))), false,
                                       0, std::string_view(tb, strnlen(tb, size_t(span - 1)))));
      }
    } else {
      result = CompareRaw(a + pos, b + pos, size_t(span));
    }
    if (result != 0) return field.descending ? -result : result;
    pos += field.width + 1;
  }
  // The record id of a non-unique key follows the index's direction.
  const int result = pos < length ? CompareRaw(a + pos, b + pos, size_t(length - pos)) : 0;
  return desc_.Descending ? -result : result;
}

void BuildDeletedIndexKey(uint8_t status, int32_t record_id, uint8_t* key) {
  key[0] = status;
  PutKeyRecordId(key + 1, record_id);
}

void BuildTextIndexKey(uint16_t field_number, const std::string& upper_word, int32_t record_id,
                       uint8_t* key) {
  constexpr size_t kWordBytes = 61;
  std::memset(key, 0, kSysTextKeySize);
  key[0] = 1;
  key[1] = uint8_t(field_number >> 8);
  key[2] = uint8_t(field_number);
  std::memcpy(key + 3, upper_word.data(), std::min(upper_word.size(), kWordBytes - 1));
  PutKeyRecordId(key + 64, record_id);
}

}  // namespace dorvik::marl
