/*
 * Translates one index definition between a TIndexDescriptor and its 120 bytes in the index
 * header. Decode and Encode mirror each other field by field, so a change to one needs the same
 * change in the other. Both work on a caller's buffer that must span the whole descriptor.
 */
#include "engine/storage/formats/index_format.h"

#include "engine/base/errors.h"
#include "engine/base/text.h"

namespace dorvik::marl {

TIndexDescriptor TIndexDescriptor::Decode(const uint8_t* b) {
  TIndexDescriptor d;
  // A damaged length byte, say 200, counts as 30, so the name ends before the key size at offset
  // 31.
  const int name_length = std::min<int>(b[kDescName], kDescNameMax);
  d.Name.assign(reinterpret_cast<const char*>(b + kDescName + 1), size_t(name_length));
  d.KeySize = GetLE16(b + kDescKeySize);
  d.Descending = b[kDescDescending] != 0;
  d.CaseInsensitive = b[kDescCaseInsensitive] != 0;
  d.Unique = b[kDescUnique] != 0;
  d.Compression = b[kDescCompression];
  d.FieldCount = b[kDescFieldCount];
  // Slots past FieldCount are read too: slot 3 has its flag at 41 and its number at 60.
  for (int i = 0; i < kMaxKeyFields; ++i) {
    d.FieldDescending[i] = b[kDescFieldDescending + i];
    d.FieldNumbers[i] = GetLE16(b + kDescFieldNumbers + 2 * i);
  }
  d.RootPage = GetLE32s(b + kDescRootPage);
  d.FreePage = GetLE32s(b + kDescFreePage);
  d.AddedMark = b[kDescAddedMark];
  d.RemoveMark = b[kDescRemoveMark];
  d.ParamPage = GetLE32s(b + kDescParamPage);
  d.Uncounted = b[kDescUncounted] != 0;
  d.Temporary = b[kDescTemporary] != 0;
  return d;
}

void TIndexDescriptor::Encode(uint8_t* b) const {
  // Clears the name's unused tail and the reserved bytes, which nothing below writes.
  std::memset(b, 0, kDescriptorSize);
  const std::string name = CutUtf8(Name, kDescNameMax);
  b[kDescName] = uint8_t(name.size());
  std::memcpy(b + kDescName + 1, name.data(), name.size());
  PutLE16(b + kDescKeySize, KeySize);
  // Flags are written as 0 or 1, though Decode takes any nonzero byte as true.
  b[kDescDescending] = Descending;
  b[kDescCaseInsensitive] = CaseInsensitive;
  b[kDescUnique] = Unique;
  b[kDescCompression] = Compression;
  b[kDescFieldCount] = FieldCount;
  for (int i = 0; i < kMaxKeyFields; ++i) {
    b[kDescFieldDescending + i] = FieldDescending[i];
    PutLE16(b + kDescFieldNumbers + 2 * i, FieldNumbers[i]);
  }
  PutLE32(b + kDescRootPage, uint32_t(RootPage));
  PutLE32(b + kDescFreePage, uint32_t(FreePage));
  b[kDescAddedMark] = AddedMark;
  b[kDescRemoveMark] = RemoveMark;
  PutLE32(b + kDescParamPage, uint32_t(ParamPage));
  b[kDescUncounted] = Uncounted;
  b[kDescTemporary] = Temporary;
}

}  // namespace dorvik::marl
