/*
 * Builds tagged values and converts them from the kind they hold to the kind a caller asks for.
 * Each conversion switches on the stored tag and reads just the member that belongs to it, so tag
 * and storage must be set together. Integer reads narrow in steps: AsInteger goes through
 * AsLargeInt, which rounds fractions half to even. Text goes through the shared parsers and
 * formatters, and most impossible conversions end in CastError, which throws and so needs no
 * return after it. Equality compares tags first and converts nothing.
 */
#include "platform/db/variant.h"

#include <cmath>
#include <limits>

#include "platform/db/db_consts.h"
#include "platform/db/db_error.h"
#include "platform/db/db_format_internal.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {

using db_internal::CurrencyText;
using db_internal::DateTimeText;
using db_internal::FloatText;
using db_internal::ParseCurrency;
using db_internal::ParseDateTime;
using db_internal::ParseFloat;

Variant Variant::FromDateTime(TDateTime value) {
  Variant v;
  v.type_ = VarType::kDateTime;
  v.scalar_.d = value;
  return v;
}

Variant Variant::FromBytes(Bytes value) {
  Variant v;
  v.type_ = VarType::kBytes;
  v.bytes_ = std::move(value);
  return v;
}

Variant Variant::FromArray(std::vector<Variant> items) {
  Variant v;
  v.type_ = VarType::kArray;
  // The items are const and shared, so copying an array variant copies a pointer, not the
  // elements.
  v.array_ = std::make_shared<const std::vector<Variant>>(std::move(items));
  return v;
}

void Variant::AssignString(std::string_view value) {
  // The view may point into this value's own text; assign copes with the overlap.
  text_.assign(value);
  // The tag changes after the text is in place, so a failed allocation above leaves the old value
  // readable.
  type_ = VarType::kString;
  scalar_.l = 0;
  // Swapping with an empty vector releases the memory, which clear() would keep.
  if (bytes_.capacity() != 0) Bytes().swap(bytes_);
  array_.reset();
}

const char* Variant::TypeName(VarType type) {
  switch (type) {
    case VarType::kNull:
      return "Null";
    case VarType::kBoolean:
      return "Boolean";
    case VarType::kInteger:
      return "Integer";
    case VarType::kLargeInt:
      return "Int64";
    case VarType::kFloat:
      return "Double";
    case VarType::kCurrency:
      return "Currency";
    case VarType::kDateTime:
      return "Date";
    case VarType::kString:
      return "String";
    case VarType::kBytes:
      return "Array Byte";
    case VarType::kArray:
      return "Array Variant";
  }
  // Reached for a tag outside the enumeration; the switch has no default, so compilers can warn
  // about a missing kind.
  return "Unknown";
}

// Names both the held kind and the wanted kind in the message.
void Variant::CastError(VarType to) const {
  throw EConvertError(FormatDbMessage(kSVarTypeCast, {TypeName(Type()), TypeName(to)}));
}

// Judges the stored kind alone: dates do not count, nor does text that would parse as a number.
bool Variant::IsNumeric() const {
  switch (Type()) {
    case VarType::kInteger:
    case VarType::kLargeInt:
    case VarType::kFloat:
    case VarType::kCurrency:
      return true;
    default:
      return false;
  }
}

bool Variant::AsBoolean() const {
  switch (Type()) {
    case VarType::kBoolean:
      return scalar_.b;
    case VarType::kInteger:
      return scalar_.i != 0;
    case VarType::kLargeInt:
      return scalar_.l != 0;
    case VarType::kFloat:
      return scalar_.d != 0;
    case VarType::kCurrency:
      return Currency::FromRaw(scalar_.l).Raw() != 0;
    case VarType::kDateTime:
      return scalar_.d != 0;
    case VarType::kString: {
      const std::string& s = text_;
      if (SameText(s, "True")) return true;
      if (SameText(s, "False")) return false;
      try {
        // Text other than the two words is read as a number: "0" gives false, "2.5" gives true.
        return ParseFloat(s) != 0;
      } catch (const EConvertError&) {
        CastError(VarType::kBoolean);
      }
    }
    default:
      CastError(VarType::kBoolean);
  }
}

std::int64_t Variant::AsLargeInt() const {
  auto from_double = [this](double d) -> std::int64_t {
    double r = RoundHalfEven(d);
    // The limits are -2^63 and 2^63, both exact as doubles. The upper test is >= because 2^63
    // itself does not fit, and the largest 64-bit integer has no exact double to compare with. NaN
    // and infinities fail isfinite; casting any of these would be undefined.
    if (!std::isfinite(r) || r < -9223372036854775808.0 || r >= 9223372036854775808.0) {
      CastError(VarType::kLargeInt);
    }
    return static_cast<std::int64_t>(r);
  };
  switch (Type()) {
    case VarType::kBoolean:
      return scalar_.b ? 1 : 0;
    case VarType::kInteger:
      return scalar_.i;
    case VarType::kLargeInt:
      return scalar_.l;
    case VarType::kFloat:
      return from_double(scalar_.d);
    case VarType::kDateTime:
      return from_double(scalar_.d);
    case VarType::kCurrency: {
      std::int64_t raw = Currency::FromRaw(scalar_.l).Raw();
      std::int64_t whole = raw / Currency::kScale;
      std::int64_t rest = raw % Currency::kScale;
      // Half to even, like the float conversion.
      if (rest > 5000 || (rest == 5000 && (whole & 1))) ++whole;
      if (rest < -5000 || (rest == -5000 && (whole & 1))) --whole;
      return whole;
    }
    case VarType::kString: {
      const std::string& s = text_;
      try {
        // Whole numbers are tried as integers first, because a double would lose digits beyond
        // 2^53. Text such as "2.5" falls through to the float path and gives 2.
        return db_internal::ParseInt64(s);
      } catch (const EConvertError&) {
      }
      try {
        // A range error raised inside from_double is caught here too and raised again with the
        // same target kind.
        return from_double(ParseFloat(s));
      } catch (const EConvertError&) {
        CastError(VarType::kLargeInt);
      }
    }
    default:
      CastError(VarType::kLargeInt);
  }
}

std::int32_t Variant::AsInteger() const {
  std::int64_t v = AsLargeInt();
  // Checked after rounding, so 2147483647.4 fits and 2147483648 raises. A value that already fails
  // in AsLargeInt reports Int64 as the target, not Integer.
  if (v < std::numeric_limits<std::int32_t>::min() ||
      v > std::numeric_limits<std::int32_t>::max()) {
    CastError(VarType::kInteger);
  }
  return static_cast<std::int32_t>(v);
}

double Variant::AsFloat() const {
  switch (Type()) {
    case VarType::kBoolean:
      return scalar_.b ? 1 : 0;
    case VarType::kInteger:
      return scalar_.i;
    case VarType::kLargeInt:
      // Integers beyond 2^53 may be rounded to the nearest double.
      return static_cast<double>(scalar_.l);
    case VarType::kFloat:
      return scalar_.d;
    case VarType::kCurrency:
      return Currency::FromRaw(scalar_.l).ToDouble();
    case VarType::kDateTime:
      return scalar_.d;
    case VarType::kString:
      try {
        return ParseFloat(text_);
      } catch (const EConvertError&) {
        CastError(VarType::kFloat);
      }
    default:
      CastError(VarType::kFloat);
  }
}

Currency Variant::AsCurrency() const {
  switch (Type()) {
    case VarType::kCurrency:
      return Currency::FromRaw(scalar_.l);
    case VarType::kBoolean:
    case VarType::kInteger:
    case VarType::kLargeInt:
      // Stays in integers, so no digits are lost on the way through a double; a Boolean becomes 0
      // or 1.
      return Currency::FromInt(AsLargeInt());
    case VarType::kFloat:
    case VarType::kDateTime:
      return Currency::FromDouble(AsFloat());
    case VarType::kString:
      try {
        return ParseCurrency(text_);
      } catch (const EConvertError&) {
        CastError(VarType::kCurrency);
      }
    default:
      CastError(VarType::kCurrency);
  }
}

TDateTime Variant::AsDateTime() const {
  switch (Type()) {
    case VarType::kDateTime:
      return scalar_.d;
    case VarType::kInteger:
    case VarType::kLargeInt:
    case VarType::kFloat:
    case VarType::kCurrency:
      return AsFloat();
    case VarType::kString:
      // A parse error leaves as ParseDateTime raised it, without being turned into a cast error.
      return ParseDateTime(text_);
    default:
      CastError(VarType::kDateTime);
  }
}

std::string Variant::AsString() const {
  switch (Type()) {
    case VarType::kNull:
      return std::string();
    case VarType::kBoolean:
      return scalar_.b ? "True" : "False";
    case VarType::kInteger:
      return IntToStr(scalar_.i);
    case VarType::kLargeInt:
      return IntToStr(scalar_.l);
    case VarType::kFloat:
      return FloatText(scalar_.d);
    case VarType::kCurrency:
      return CurrencyText(Currency::FromRaw(scalar_.l));
    case VarType::kDateTime:
      return DateTimeText(scalar_.d);
    case VarType::kString:
      return text_;
    case VarType::kBytes: {
      const Bytes& b = bytes_;
      // The bytes become the text unchanged, with no check that they form valid UTF-8.
      return std::string(b.begin(), b.end());
    }
    case VarType::kArray:
      CastError(VarType::kString);
  }
  return std::string();
}

Variant::Bytes Variant::AsBytes() const {
  switch (Type()) {
    case VarType::kNull:
      return Bytes();
    case VarType::kBytes:
      return bytes_;
    case VarType::kString: {
      const std::string& s = text_;
      return Bytes(s.begin(), s.end());
    }
    default:
      CastError(VarType::kBytes);
  }
}

std::size_t Variant::ArrayCount() const { return IsArray() ? array_->size() : 0; }

// An index past the end raises std::out_of_range, not EConvertError. On a non-array the pointer is
// null, so IsArray() must hold first.
const Variant& Variant::operator[](std::size_t index) const { return array_->at(index); }

const std::vector<Variant>& Variant::AsArray() const {
  if (!IsArray()) CastError(VarType::kArray);
  return *array_;
}

bool operator==(const Variant& a, const Variant& b) {
  // No conversion takes place: a 32-bit 1 and a 64-bit 1 are unequal.
  if (a.type_ != b.type_) return false;
  switch (a.type_) {
    case VarType::kNull:
      return true;
    case VarType::kBoolean:
      return a.scalar_.b == b.scalar_.b;
    case VarType::kInteger:
      return a.scalar_.i == b.scalar_.i;
    case VarType::kLargeInt:
    case VarType::kCurrency:
      return a.scalar_.l == b.scalar_.l;
    case VarType::kFloat:
    case VarType::kDateTime:
      // Plain double comparison, so a NaN does not equal even itself.
      return a.scalar_.d == b.scalar_.d;
    case VarType::kString:
      return a.text_ == b.text_;
    case VarType::kBytes:
      return a.bytes_ == b.bytes_;
    case VarType::kArray:
      return *a.array_ == *b.array_;
  }
  return false;
}

}  // namespace dorvik
