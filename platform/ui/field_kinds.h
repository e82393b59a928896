// Which kind of value a field holds, as the controls lay it out and edit it.
#pragma once

#include "platform/db/field.h"

namespace dorvik {

// Numbers: shown right-aligned.
inline bool IsNumericField(const TField& field) {
  switch (field.DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
      return true;
    default:
      return false;
  }
}

// Texts of a fixed size (an edit takes at most Size() bytes of them).
inline bool IsSizedTextField(const TField& field) {
  return field.DataType() == ftString || field.DataType() == ftFixedChar ||
         field.DataType() == ftWideString;
}

// Texts, memos included: an empty text is a value, not null.
inline bool IsTextField(const TField& field) {
  return IsSizedTextField(field) || field.DataType() == ftMemo || field.DataType() == ftFmtMemo;
}

}  // namespace dorvik
