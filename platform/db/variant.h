#pragma once
// Variant: one value of the kinds that fields, parameters, Locate and Lookup pass around:
// null, Boolean, 32- and 64-bit integers, float, Currency, TDateTime, string (UTF-8), bytes and
// arrays of variants. A default-constructed Variant is null.
//
// Conversions follow the platform's variant rules: numbers convert among themselves, text is
// parsed and formatted with DefaultFormatSettings(), null reads as "" for AsString and as an empty
// byte array for AsBytes. Every other impossible conversion raises EConvertError.

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace dorvik {

enum class VarType : std::uint8_t {
  kNull,
  kBoolean,
  kInteger,   // 32-bit
  kLargeInt,  // 64-bit
  kFloat,
  kCurrency,
  kDateTime,
  kString,
  kBytes,
  kArray,
};

class Variant {
 public:
  using Bytes = std::vector<std::uint8_t>;

  Variant() = default;
  Variant(bool value) : type_(VarType::kBoolean) { scalar_.b = value; }
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) Variant(T value) {
    if constexpr (sizeof(T) < 4 || (sizeof(T) == 4 && std::is_signed_v<T>)) {
      type_ = VarType::kInteger;
      scalar_.i = static_cast<std::int32_t>(value);
    } else {
      type_ = VarType::kLargeInt;
      scalar_.l = static_cast<std::int64_t>(value);
    }
  }
  Variant(double value) : type_(VarType::kFloat) { scalar_.d = value; }
  Variant(Currency value) : type_(VarType::kCurrency) { scalar_.l = value.Raw(); }
  Variant(const char* value) : type_(VarType::kString), text_(value) {}
  Variant(std::string value) : type_(VarType::kString), text_(std::move(value)) {}
  Variant(std::string_view value) : type_(VarType::kString), text_(value) {}

  static Variant Null() { return Variant(); }
  // TDateTime is a double; this names the kind explicitly.
  static Variant FromDateTime(TDateTime value);
  static Variant FromBytes(Bytes value);
  static Variant FromArray(std::vector<Variant> items);

  VarType Type() const { return type_; }
  bool IsNull() const { return Type() == VarType::kNull; }
  bool IsArray() const { return Type() == VarType::kArray; }
  bool IsNumeric() const;  // Boolean excluded
  bool IsString() const { return Type() == VarType::kString; }

  // Conversions; each raises EConvertError when the value cannot be read as that kind.
  bool AsBoolean() const;
  std::int32_t AsInteger() const;
  std::int64_t AsLargeInt() const;
  double AsFloat() const;
  Currency AsCurrency() const;
  TDateTime AsDateTime() const;
  std::string AsString() const;
  Bytes AsBytes() const;
  // The text of a string value where it is held, for readers that need no copy of it.
  // Requires: IsString().
  const std::string& Text() const { return text_; }

  // Makes this the string value `value`, as Variant(value) would, reusing the room an earlier
  // text had: a parameter set for every row would otherwise allocate each longer text anew.
  void AssignString(std::string_view value);

  // Array access. Requires: IsArray() (ArrayCount() is 0 for other kinds).
  std::size_t ArrayCount() const;
  const Variant& operator[](std::size_t index) const;
  const std::vector<Variant>& AsArray() const;

  // Same kind and same value (arrays element by element). Null equals null.
  friend bool operator==(const Variant& a, const Variant& b);

  // The kind's name as conversion errors print it ("Null", "String", ...).
  static const char* TypeName(VarType type);

 private:
  using ArrayPtr = std::shared_ptr<const std::vector<Variant>>;

  [[noreturn]] void CastError(VarType to) const;

  // One member per storage class: scalars share a union (Currency as its raw value, TDateTime as
  // a double); text, bytes and arrays have their own.
  VarType type_ = VarType::kNull;
  union Scalar {
    bool b;
    std::int32_t i;
    std::int64_t l;
    double d;
  } scalar_{.l = 0};
  std::string text_;
  Bytes bytes_;
  ArrayPtr array_;
};

}  // namespace dorvik
