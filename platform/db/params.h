#pragma once
// TParams/TParam: the named parameters of an SQL text, and the scanner that turns ":name" into
// the positional "?" marker the engine and the servers take.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/db_types.h"
#include "platform/db/variant.h"

namespace dorvik {

class TField;

class TParam {
 public:
  TParam() = default;
  TParam(std::string name, TFieldType type, TParamType param_type)
      : name_(std::move(name)), data_type_(type), param_type_(param_type) {}

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  TFieldType DataType() const { return data_type_; }
  void SetDataType(TFieldType type) { data_type_ = type; }
  TParamType ParamType() const { return param_type_; }
  void SetParamType(TParamType type) { param_type_ = type; }
  // Set by every value assignment; a parameter filled from a master dataset stays unbound.
  bool Bound() const { return bound_; }
  void SetBound(bool value) { bound_ = value; }
  bool IsNull() const { return value_.IsNull(); }

  const Variant& Value() const { return value_; }
  // Stores the value; an ftUnknown parameter takes the type of the value's kind.
  void SetValue(const Variant& value);
  // Null, type kept.
  void Clear() { value_ = Variant(); }

  // Typed setters also set the data type (AsString: ftString, AsDate: ftDate, ...).
  std::string AsString() const { return value_.AsString(); }
  void SetAsString(std::string_view value);
  std::int32_t AsInteger() const { return value_.IsNull() ? 0 : value_.AsInteger(); }
  void SetAsInteger(std::int32_t value);
  void SetAsSmallInt(std::int32_t value);
  void SetAsWord(std::int32_t value);
  std::int64_t AsLargeInt() const { return value_.IsNull() ? 0 : value_.AsLargeInt(); }
  void SetAsLargeInt(std::int64_t value);
  double AsFloat() const { return value_.IsNull() ? 0 : value_.AsFloat(); }
  void SetAsFloat(double value);
  Currency AsCurrency() const { return value_.IsNull() ? Currency() : value_.AsCurrency(); }
  void SetAsCurrency(Currency value);
  void SetAsBCD(Currency value);
  bool AsBoolean() const { return !value_.IsNull() && value_.AsBoolean(); }
  void SetAsBoolean(bool value);
  TDateTime AsDateTime() const { return value_.IsNull() ? 0 : value_.AsDateTime(); }
  void SetAsDateTime(TDateTime value);
  void SetAsDate(TDateTime value);
  void SetAsTime(TDateTime value);
  void SetAsMemo(std::string_view value);
  void SetAsBlob(std::vector<std::uint8_t> value);

  // Takes the field's type and current value.
  void AssignField(const TField& field);
  // Name, types, bound flag and value of `other`.
  void Assign(const TParam& other);

  // Bytes of the value in the field native form of DataType() (a string's text + 1).
  // Raises EDatabaseError "No value for parameter '%s'" for ftUnknown.
  int GetDataSize() const;
  // Writes that native form. Requires: buffer holds GetDataSize() bytes.
  void GetData(void* buffer) const;

  friend bool operator==(const TParam& a, const TParam& b);

 private:
  void Set(TFieldType type, Variant value);

  std::string name_;
  Variant value_;
  TFieldType data_type_ = ftUnknown;
  TParamType param_type_ = ptUnknown;
  bool bound_ = false;
};

class TParams {
 public:
  TParams() = default;
  TParams(const TParams& other) { Assign(other); }
  TParams& operator=(const TParams& other) {
    if (this != &other) Assign(other);
    return *this;
  }

  int Count() const { return static_cast<int>(items_.size()); }
  // Requires: 0 <= index < Count().
  TParam& operator[](int index) const { return *items_[index]; }

  TParam& CreateParam(TFieldType type, std::string_view name, TParamType param_type);
  void Clear() { items_.clear(); }
  // Case-insensitive; the first parameter of that name. nullptr when absent.
  TParam* FindParam(std::string_view name) const;
  // Raises EDatabaseError "Parameter '%s' not found".
  TParam& ParamByName(std::string_view name) const;

  // Replaces the list by a copy of `other`.
  void Assign(const TParams& other);
  // For each parameter here, the value (and type, bound flag) of the same-named one of `other`.
  void AssignValues(const TParams& other);
  // Same names, types and values in the same order.
  bool IsEqual(const TParams& other) const;

  // Scans `sql`: every ":name" outside quotes ('...', "...", `...`) becomes "?" and, with
  // `do_create`, adds an input parameter of that name (one per occurrence, in text order);
  // "::" becomes ":". A name is made of letters, digits and "_" (any non-ASCII character counts
  // as a letter); a name written in quotes (:"Order No") may hold anything but its quote.
  // Returns the scanned text.
  std::string ParseSQL(std::string_view sql, bool do_create);

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<std::unique_ptr<TParam>> items_;
};

}  // namespace dorvik
