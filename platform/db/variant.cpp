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
  v.value_ = DateTimeValue{value};
  return v;
}

Variant Variant::FromBytes(Bytes value) {
  Variant v;
  v.value_ = std::move(value);
  return v;
}

Variant Variant::FromArray(std::vector<Variant> items) {
  Variant v;
  v.value_ = std::make_shared<const std::vector<Variant>>(std::move(items));
  return v;
}

const char* Variant::TypeName(VarType type) {
  switch (type) {
    case VarType::kNull: return "Null";
    case VarType::kBoolean: return "Boolean";
    case VarType::kInteger: return "Integer";
    case VarType::kLargeInt: return "Int64";
    case VarType::kFloat: return "Double";
    case VarType::kCurrency: return "Currency";
    case VarType::kDateTime: return "Date";
    case VarType::kString: return "String";
    case VarType::kBytes: return "Array Byte";
    case VarType::kArray: return "Array Variant";
  }
  return "Unknown";
}

void Variant::CastError(VarType to) const {
  throw EConvertError(FormatDbMessage(kSVarTypeCast, {TypeName(Type()), TypeName(to)}));
}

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
    case VarType::kBoolean: return std::get<bool>(value_);
    case VarType::kInteger: return std::get<std::int32_t>(value_) != 0;
    case VarType::kLargeInt: return std::get<std::int64_t>(value_) != 0;
    case VarType::kFloat: return std::get<double>(value_) != 0;
    case VarType::kCurrency: return std::get<Currency>(value_).Raw() != 0;
    case VarType::kDateTime: return std::get<DateTimeValue>(value_).value != 0;
    case VarType::kString: {
      const std::string& s = std::get<std::string>(value_);
      if (SameText(s, "True")) return true;
      if (SameText(s, "False")) return false;
      try {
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
    if (!std::isfinite(r) || r < -9223372036854775808.0 || r >= 9223372036854775808.0) {
      CastError(VarType::kLargeInt);
    }
    return static_cast<std::int64_t>(r);
  };
  switch (Type()) {
    case VarType::kBoolean: return std::get<bool>(value_) ? 1 : 0;
    case VarType::kInteger: return std::get<std::int32_t>(value_);
    case VarType::kLargeInt: return std::get<std::int64_t>(value_);
    case VarType::kFloat: return from_double(std::get<double>(value_));
    case VarType::kDateTime: return from_double(std::get<DateTimeValue>(value_).value);
    case VarType::kCurrency: {
      std::int64_t raw = std::get<Currency>(value_).Raw();
      std::int64_t whole = raw / Currency::kScale;
      std::int64_t rest = raw % Currency::kScale;
      // Half to even, like the float conversion.
      if (rest > 5000 || (rest == 5000 && (whole & 1))) ++whole;
      if (rest < -5000 || (rest == -5000 && (whole & 1))) --whole;
      return whole;
    }
    case VarType::kString: {
      const std::string& s = std::get<std::string>(value_);
      try {
        return db_internal::ParseInt64(s);
      } catch (const EConvertError&) {
      }
      try {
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
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
    CastError(VarType::kInteger);
  }
  return static_cast<std::int32_t>(v);
}

double Variant::AsFloat() const {
  switch (Type()) {
    case VarType::kBoolean: return std::get<bool>(value_) ? 1 : 0;
    case VarType::kInteger: return std::get<std::int32_t>(value_);
    case VarType::kLargeInt: return static_cast<double>(std::get<std::int64_t>(value_));
    case VarType::kFloat: return std::get<double>(value_);
    case VarType::kCurrency: return std::get<Currency>(value_).ToDouble();
    case VarType::kDateTime: return std::get<DateTimeValue>(value_).value;
    case VarType::kString:
      try {
        return ParseFloat(std::get<std::string>(value_));
      } catch (const EConvertError&) {
        CastError(VarType::kFloat);
      }
    default:
      CastError(VarType::kFloat);
  }
}

Currency Variant::AsCurrency() const {
  switch (Type()) {
    case VarType::kCurrency: return std::get<Currency>(value_);
    case VarType::kBoolean:
    case VarType::kInteger:
    case VarType::kLargeInt:
      return Currency::FromInt(AsLargeInt());
    case VarType::kFloat:
    case VarType::kDateTime:
      return Currency::FromDouble(AsFloat());
    case VarType::kString:
      try {
        return ParseCurrency(std::get<std::string>(value_));
      } catch (const EConvertError&) {
        CastError(VarType::kCurrency);
      }
    default:
      CastError(VarType::kCurrency);
  }
}

TDateTime Variant::AsDateTime() const {
  switch (Type()) {
    case VarType::kDateTime: return std::get<DateTimeValue>(value_).value;
    case VarType::kInteger:
    case VarType::kLargeInt:
    case VarType::kFloat:
    case VarType::kCurrency:
      return AsFloat();
    case VarType::kString:
      return ParseDateTime(std::get<std::string>(value_));
    default:
      CastError(VarType::kDateTime);
  }
}

std::string Variant::AsString() const {
  switch (Type()) {
    case VarType::kNull: return std::string();
    case VarType::kBoolean: return std::get<bool>(value_) ? "True" : "False";
    case VarType::kInteger: return IntToStr(std::get<std::int32_t>(value_));
    case VarType::kLargeInt: return IntToStr(std::get<std::int64_t>(value_));
    case VarType::kFloat: return FloatText(std::get<double>(value_));
    case VarType::kCurrency: return CurrencyText(std::get<Currency>(value_));
    case VarType::kDateTime: return DateTimeText(std::get<DateTimeValue>(value_).value);
    case VarType::kString: return std::get<std::string>(value_);
    case VarType::kBytes: {
      const Bytes& b = std::get<Bytes>(value_);
      return std::string(b.begin(), b.end());
    }
    case VarType::kArray:
      CastError(VarType::kString);
  }
  return std::string();
}

Variant::Bytes Variant::AsBytes() const {
  switch (Type()) {
    case VarType::kNull: return Bytes();
    case VarType::kBytes: return std::get<Bytes>(value_);
    case VarType::kString: {
      const std::string& s = std::get<std::string>(value_);
      return Bytes(s.begin(), s.end());
    }
    default:
      CastError(VarType::kBytes);
  }
}

std::size_t Variant::ArrayCount() const {
  return IsArray() ? std::get<ArrayPtr>(value_)->size() : 0;
}

const Variant& Variant::operator[](std::size_t index) const {
  return std::get<ArrayPtr>(value_)->at(index);
}

const std::vector<Variant>& Variant::AsArray() const {
  if (!IsArray()) CastError(VarType::kArray);
  return *std::get<ArrayPtr>(value_);
}

bool operator==(const Variant& a, const Variant& b) {
  if (a.Type() != b.Type()) return false;
  if (a.IsArray()) return a.AsArray() == b.AsArray();
  return a.value_ == b.value_;
}

}  // namespace dorvik
