/*
 * Reads and writes length-prefixed texts in fixed-size slots, and derives from a field's type and
 * length the bytes its value takes in a record and in a key.
 */
#include "engine/storage/formats/data_file_format.h"

#include <algorithm>

#include "engine/base/errors.h"
#include "engine/base/text.h"

namespace dorvik::marl {

namespace data_format {

std::string GetShortString(const uint8_t* p, int max) {
  int length = std::min<int>(p[0], max);
  return std::string(reinterpret_cast<const char*>(p + 1), static_cast<size_t>(length));
}

void PutShortString(uint8_t* p, int max, std::string_view text) {
  // Only a text too long is copied, to be cut at a character's start: tables' field
  // descriptors take their texts this way at every open.
  std::string cut;
  if (text.size() > static_cast<size_t>(max)) {
    cut = CutUtf8(text, static_cast<size_t>(max));
    // The view now points into cut, which is declared outside this block so that it lives until
    // the copy below.
    text = cut;
  }
  // Clears all max + 1 bytes, so no tail of a longer earlier text remains; text must not view this
  // slot, or it would be wiped before the copy.
  std::fill(p, p + max + 1, uint8_t{0});
  p[0] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), p + 1);
}

}  // namespace data_format

uint8_t PhysicalSizeOf(uint8_t type, uint8_t length) {
  switch (type) {
    case field_type::kString:
      // Length 20 gives 21; 255 would wrap to 0, so the declared limit of 250 matters here.
      return static_cast<uint8_t>(length + 1);
    case field_type::kDate:
    case field_type::kInteger:
    case field_type::kTime:
    case field_type::kUInteger:
      return 4;
    case field_type::kBlob:
    case field_type::kFloat:
    case field_type::kTimestamp:
    case field_type::kLargeInt:
      return 8;
    case field_type::kBoolean:
    case field_type::kSmallInt:
    case field_type::kWord:
      return 2;
    case field_type::kBcd:
      return 34;
    case field_type::kExtended:
      return 10;
    default:
      return length;
  }
}

void SetFieldPhysicalSize(TFieldDesc& desc) {
  desc.SetPhysicalSize(PhysicalSizeOf(desc.Type(), desc.Length()));
}

void SetFieldPhysicalDecimals(TFieldDesc& desc) { desc.SetPhysicalDecimals(desc.Decimals()); }

uint8_t GetKeyDataSize(const TFieldDesc& desc) {
  // A BCD value takes 34 bytes in the record but 8 in a key; other types rely on the physical size
  // already being set.
  return desc.Type() == field_type::kBcd ? 8 : desc.PhysicalSize();
}

std::string TableVersionText(uint8_t code) {
  static const char* const kTexts[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00"};
  return code < 6 ? kTexts[code] : std::string();
}

}  // namespace dorvik::marl
