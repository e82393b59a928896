#include "engine/storage/formats/field_key.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/base/collation.h"
#include "engine/base/errors.h"
#include "engine/base/key_bytes.h"
#include "engine/base/numbers.h"

namespace dorvik::marl {

using namespace data_format;

namespace {

// Writes the upper case of an ASCII text at `out` (its length kept); false, with `out` as it
// was, when the text holds any other byte.
bool AsciiUpperCaseInto(std::string_view text, uint8_t* out) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    out[i] = c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c;
  }
  return true;
}

}  // namespace

void BuildFieldKeyImage(const TFieldDesc& desc, const uint8_t* value, uint8_t* key,
                        bool case_insensitive, bool descending, uint16_t language_id,
                        uint16_t sort_id) {
  const uint8_t size = GetKeyDataSize(desc);
  uint8_t* out = key + 1;
  switch (desc.Type()) {
    case field_type::kString: {
      const size_t room = size > 0 ? size - 1u : 0u;
      const std::string_view text(reinterpret_cast<const char*>(value),
                                  strnlen(reinterpret_cast<const char*>(value), room));
      std::memset(out, 0, size);
      if (!case_insensitive) {
        std::memcpy(out, text.data(), text.size());
        break;
      }
      // Without a language a text of ASCII only (most are) upper-cases byte for byte, as the
      // US English mapping does, straight into the key: no copy of it on the heap.
      if (language_id == 0 && AsciiUpperCaseInto(text, out)) break;
      // Every write builds the keys of every index: the upper case is the only copy made.
      const std::string upper = LocaleUpperCase(language_id, sort_id, text);
      size_t length = upper.size();
      if (length > room) {
        // As CutUtf8: the cut falls before a lead byte.
        length = room;
        while (length > 0 && (static_cast<unsigned char>(upper[length]) & 0xC0) == 0x80) --length;
      }
      std::memcpy(out, upper.data(), length);
      break;
    }
    case field_type::kDate:
    case field_type::kInteger:
    case field_type::kTime:
      OrderedInt32(GetI32(value), out);
      break;
    case field_type::kSmallInt:
      OrderedInt16(GetI16(value), out);
      break;
    case field_type::kBoolean:
    case field_type::kWord:
      OrderedWord(GetU16(value), out);
      break;
    case field_type::kFloat:
    case field_type::kTimestamp:
      OrderedFloat(GetF64(value), out);
      break;
    case field_type::kLargeInt:
      OrderedInt64(GetI64(value), out);
      break;
    case field_type::kBcd: {
      // The currency's scaled 64-bit value keeps the decimals in the order.
      TBcd bcd;
      std::memcpy(&bcd, value, sizeof bcd);
      OrderedCurrency(BcdToCurrency(bcd), out);
      break;
    }
    default:
      std::memcpy(out, value, size);
      break;
  }
  if (descending && language_id == 0) {
    InvertBytes(key, desc.Type() == field_type::kString ? size : size + 1u);
  }
}

bool KeyFieldInverted(const TIndexDescriptor& index, int k, uint16_t language_id) {
  return language_id == 0 && !index.Descending && k >= 0 && k < kMaxKeyFields &&
         index.FieldDescending[k] != 0;
}

void BuildRecordFieldKey(const TFieldDesc& desc, const uint8_t* record, uint8_t* key,
                         bool case_insensitive, bool inverted, uint16_t language_id,
                         uint16_t sort_id) {
  static const uint8_t kZeroValue[256] = {};
  uint8_t not_null = 1;
  const uint8_t* value = record + kRecId;
  if (!desc.IsAutoInc()) {
    not_null = record[desc.Offset()] != 0 ? 1 : 0;
    value = record + desc.Offset() + 1;
  }
  key[0] = not_null;
  BuildFieldKeyImage(desc, not_null ? value : kZeroValue, key, case_insensitive, inverted,
                     language_id, sort_id);
}

}  // namespace dorvik::marl
