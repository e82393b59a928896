// Values of result rows as the SELECT stages (binding, execution, grouping, ordering) read,
// write and compare them: fixed-size numbers and BCD currency in a value's bytes, the order of
// two values of one column type, and a value put back into an expression token.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/base/collation.h"
#include "engine/expr/expr_tree.h"
#include "engine/expr/value_convert.h"
#include "engine/sql/sql_select.h"
#include "platform/rtl/currency.h"

namespace dorvik::marl::select_values {

// The most columns a result has.
inline constexpr size_t kMaxResultColumns = 1024;

template <typename T, typename Value>
T Read(const Value& value) {
  T result{};
  if (value.Data.size() >= sizeof(T)) std::memcpy(&result, value.Data.data(), sizeof(T));
  return result;
}

template <typename T>
void Write(TSqlValue& value, T number) {
  value.IsNull = false;
  value.Data.resize(sizeof(T));
  std::memcpy(value.Data.data(), &number, sizeof(T));
}

template <typename Value>
Currency ReadCurrency(const Value& value) {
  if (value.Data.size() < 34) return Currency();
  return BcdValueToCurrency(value.Data.data());
}

inline void WriteCurrency(TSqlValue& value, Currency amount, uint8_t decimals) {
  value.IsNull = false;
  value.Data.assign(34, 0);
  CurrencyToBcdValue(decimals, amount, value.Data.data());
}

int Sign(auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); }

// NULL sorts before every value. Strings compare under the statement's collation.
template <typename Value>
int CompareValues(uint8_t type, const Value& a, const Value& b, bool no_case, uint16_t language_id,
                  uint16_t sort_id) {
  if (a.IsNull || b.IsNull) return a.IsNull == b.IsNull ? 0 : (a.IsNull ? -1 : 1);
  switch (type) {
    case kExpTypeSmallInt:
    case kExpTypeBoolean:
      return Sign(Read<int16_t>(a), Read<int16_t>(b));
    case kExpTypeWord:
      return Sign(Read<uint16_t>(a), Read<uint16_t>(b));
    case kExpTypeInteger:
    case kExpTypeDate:
    case kExpTypeTime:
      return Sign(Read<int32_t>(a), Read<int32_t>(b));
    case kExpTypeLargeInt:
      return Sign(Read<int64_t>(a), Read<int64_t>(b));
    case kExpTypeFloat:
    case kExpTypeTimestamp:
      return Sign(Read<double>(a), Read<double>(b));
    case kExpTypeBcd:
      return Sign(ReadCurrency(a).Raw(), ReadCurrency(b).Raw());
    case kExpTypeString:
      if (language_id == 0 && !no_case) {
        // Byte order: the common part decides, else the shorter text is first unless the
        // longer one goes on with a zero byte (there the collation's rule answers).
        const size_t n = std::min(a.Data.size(), b.Data.size());
        const int c = n == 0 ? 0 : std::memcmp(a.Data.data(), b.Data.data(), n);
        if (c != 0) return c < 0 ? -1 : 1;
        if (a.Data.size() == b.Data.size()) return 0;
        const uint8_t next = a.Data.size() > n ? a.Data[n] : b.Data[n];
        if (next != 0) return a.Data.size() < b.Data.size() ? -1 : 1;
      }
      return Sign(
          LocaleCompareStr(
              language_id, sort_id,
              std::string_view(reinterpret_cast<const char*>(a.Data.data()), a.Data.size()),
              no_case, 0,
              std::string_view(reinterpret_cast<const char*>(b.Data.data()), b.Data.size())),
          0);
    default: {
      size_t n = std::min(a.Data.size(), b.Data.size());
      for (size_t i = 0; i < n; ++i) {
        if (a.Data[i] != b.Data[i]) return a.Data[i] < b.Data[i] ? -1 : 1;
      }
      return Sign(a.Data.size(), b.Data.size());
    }
  }
}

// A result value as an expression token of its column's type (HAVING and sub-selects read it).
template <typename Value>
void ValueToToken(const Value& value, const TResultColumnInfo& column, TExpToken& token) {
  token.SetDataType(column.DataType);
  token.SetSubType(column.SubType);
  token.SetDecimals(column.Decimals);
  token.SetNull(value.IsNull);
  const bool text = column.DataType == kExpTypeString;
  int32_t size = static_cast<int32_t>(value.Data.size()) + (text ? 1 : 0);
  token.SetDataSize(std::max(size, ExpTypeFixedSize(column.DataType)));
  std::fill(token.Data().begin(), token.Data().end(), 0);
  if (!value.Data.empty()) std::memcpy(token.Data().data(), value.Data.data(), value.Data.size());
}

}  // namespace dorvik::marl::select_values
