#pragma once
// TField and its kinds: one column of a dataset as its controls and code see it.
//
// A field reads and writes its value through its dataset (GetFieldData/SetFieldData) in the
// field's native binary form. The dataset decides from its state which record buffer that is.
//
// Native forms (DataSize bytes):
// | type                                  | form |
// |---------------------------------------|--------------------------------------------------------|
// | ftString, ftFixedChar, ftWideString,  | Size bytes of UTF-8 text and a terminating 0 (Size+1) |
// |   ftGuid                              | | | ftSmallint / ftWord                   | int16 /
// uint16                                         | | ftInteger, ftAutoInc                  | int32
// | | ftLargeint                            | int64 | | ftBoolean                             |
// int16, 0 false, 1 true                                 | | ftFloat, ftCurrency | double | | ftBCD
// | int64 Currency raw value (ten-thousandths)             | | ftDate | int32 day number, 1 = 1
// January of year 1              | | ftTime                                | int32 milliseconds
// since midnight                      | | ftDateTime                            | double: day
// number x 86,400,000 + milliseconds of day  | | ftBytes                               | Size bytes
// | | ftVarBytes                            | uint16 length, then Size bytes (Size+2) | | BLOB
// types                            | none (0): read through GetBlobFieldData/a BLOB stream  |
//
// A string longer than its field is cut to Size bytes, never inside a UTF-8 character.
// Conversions raise EConvertError (text that is not a number, date, ...) or EDatabaseError
// (a value out of a field's range, a Boolean text that is neither value).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/db_types.h"
#include "platform/db/variant.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace dorvik {

class TDataSet;
class TField;

std::unique_ptr<TField> CreateFieldOfType(TFieldType type, int size, std::string_view name);
// Puts a field CreateFieldOfType made back into the state it gives a new field of `type`, `size`
// and `name`, and returns true; returns false, changing nothing, when the field is not of that
// kind, size and name.
bool ReuseFieldOfType(TField& field, TFieldType type, int size, std::string_view name);

class TField {
 public:
  using TFieldNotifyEvent = std::function<void(TField& sender)>;

  TField(TFieldType type, int size);
  virtual ~TField() = default;
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  // ---- Definition -------------------------------------------------------------------------
  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(std::string name);
  // The record column this field is bound to (1..); 0 or below for calculated and lookup fields
  // and for fields not yet bound.
  int FieldNo() const { return field_no_; }
  TFieldType DataType() const { return data_type_; }
  // Characters (bytes) of a string field, bytes of a bytes field; 0 for others.
  int Size() const { return size_; }
  // Requires: the dataset is closed.
  void SetSize(int size);
  // Bytes of the native form (see the table above).
  int DataSize() const;
  TFieldKind FieldKind() const { return field_kind_; }
  void SetFieldKind(TFieldKind kind) { field_kind_ = kind; }
  bool Calculated() const { return field_kind_ == fkCalculated; }
  bool Lookup() const { return field_kind_ == fkLookup; }
  bool IsBlob() const { return IsBlobType(data_type_); }
  // The position in the dataset's field list.
  int Index() const;
  TDataSet* DataSet() const { return dataset_; }

  // The label shown for the field: DisplayLabel when set, else FieldName.
  const std::string& DisplayLabel() const {
    return display_label_.empty() ? field_name_ : display_label_;
  }
  void SetDisplayLabel(std::string label) { display_label_ = std::move(label); }
  const std::string& DisplayName() const { return DisplayLabel(); }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value) { read_only_ = value; }
  // A required data field must not be null when its record is posted.
  bool Required() const { return required_; }
  void SetRequired(bool value);
  // Where the value comes from ("table.field"), for information only.
  const std::string& Origin() const { return origin_; }
  void SetOrigin(std::string_view origin) { origin_.assign(origin); }
  // Offset of a calculated or lookup field's slot in the calculated-field area.
  int Offset() const { return offset_; }

  // Lookup fields: the value is LookupResultField of the LookupDataSet record whose
  // LookupKeyFields equal this dataset's KeyFields (";"-separated lists).
  TDataSet* LookupDataSet = nullptr;
  std::string KeyFields;
  std::string LookupKeyFields;
  std::string LookupResultField;

  // OnValidate runs before a new value is stored; reading the field inside it gives the new
  // value, and raising refuses it. OnChange runs after the value was stored.
  TFieldNotifyEvent OnValidate;
  TFieldNotifyEvent OnChange;

  // ---- Values -----------------------------------------------------------------------------
  // Reading raises nothing for null values: numbers read 0, Booleans false, text "".
  bool IsNull() const;
  void Clear() { SetData(nullptr); }

  std::string AsString() const;
  void SetAsString(std::string_view value);
  std::int32_t AsInteger() const;
  void SetAsInteger(std::int32_t value);
  std::int64_t AsLargeInt() const;
  void SetAsLargeInt(std::int64_t value);
  double AsFloat() const;
  void SetAsFloat(double value);
  Currency AsCurrency() const;
  void SetAsCurrency(Currency value);
  bool AsBoolean() const;
  void SetAsBoolean(bool value);
  TDateTime AsDateTime() const;
  void SetAsDateTime(TDateTime value);
  // Null for a null field; otherwise the value in the kind of the field's type (memo text as a
  // string, binary BLOBs and bytes as bytes).
  Variant AsVariant() const;
  void SetAsVariant(const Variant& value);
  Variant Value() const { return AsVariant(); }
  void SetValue(const Variant& value) { SetAsVariant(value); }

  // The text shown in controls: dates, times and money in the locale's display forms.
  std::string DisplayText() const;

  // The value before the current edit, and the value being written (platform states
  // dsOldValue and dsNewValue).
  Variant OldValue() const;
  Variant NewValue() const;

  // ---- Native access (datasets and controls) -----------------------------------------------
  // Copies the native value into `buffer` (which may be null to ask only whether it is set);
  // returns false for null. Requires: the field belongs to a dataset.
  bool GetData(void* buffer) const;
  // Stores a native value (null = clear) through the dataset.
  void SetData(const void* buffer);
  // Runs OnValidate with `buffer` as the field's value for its duration.
  void Validate(const void* buffer);
  // Runs OnChange.
  void Change();
  // Asks the controls that show this field to take the focus (the first one
  // that can, takes it); a window calls it to point the user at a value it refuses.
  void FocusControl();

 protected:
  friend class TDataSet;
  friend class TFields;
  friend std::unique_ptr<TField> CreateFieldOfType(TFieldType, int, std::string_view);
  friend bool ReuseFieldOfType(TField&, TFieldType, int, std::string_view);

  void SetDataType(TFieldType type);

 private:
  // Puts every property but the name, type and size back as a new field has it.
  void ResetAsNew();
  // The name, type or size was set: the field and its dataset's field stamp say so.
  void Reshaped();
  void SetText(std::string_view text);
  void SetBlobBytes(const std::uint8_t* data, std::size_t size);
  // The value of a text field (trailing blanks of a fixed-width one dropped); false for NULL.
  bool ReadText(std::string& text) const;
  // The first sizeof(T) bytes of a fixed-width native value (numbers, dates, Booleans: the
  // value AsVariant would wrap), without a variant; false for NULL.
  template <typename T>
  bool ReadFixed(T& value) const;
  [[noreturn]] void RangeError(std::string_view value, std::string_view min,
                               std::string_view max) const;
  void CheckInteger(std::int64_t value) const;

  // ReuseFieldOfType sets each of these as a new field has them.
  std::string field_name_;
  // The name holds ASCII bytes only, known with the name: a look-up by name passes the names of
  // another length without comparing them when its own name holds such bytes only too.
  bool name_ascii_ = true;
  std::string display_label_;
  std::string origin_;
  TDataSet* dataset_ = nullptr;
  int field_no_ = 0;
  int offset_ = 0;
  int size_ = 0;
  TFieldType data_type_;
  TFieldKind field_kind_ = fkData;
  bool read_only_ = false;
  bool required_ = false;
  bool validating_ = false;
  // The name, type or size was set since the field was made or taken back for a definition.
  bool reshaped_ = false;
  const void* validating_buffer_ = nullptr;
};

// The kinds. Each sets its type; the text and value rules live in TField.
class TStringField : public TField {
 public:
  explicit TStringField(int size = 20) : TField(ftString, size) {}
  // Fixed-width text: trailing blanks are not part of the value read.
  bool FixedChar() const { return DataType() == ftFixedChar; }
  void SetFixedChar(bool value) { SetDataType(value ? ftFixedChar : ftString); }
};
class TSmallintField : public TField {
 public:
  TSmallintField() : TField(ftSmallint, 0) {}
};
class TIntegerField : public TField {
 public:
  TIntegerField() : TField(ftInteger, 0) {}
};
class TWordField : public TField {
 public:
  TWordField() : TField(ftWord, 0) {}
};
class TAutoIncField : public TField {
 public:
  TAutoIncField() : TField(ftAutoInc, 0) {}
};
class TLargeintField : public TField {
 public:
  TLargeintField() : TField(ftLargeint, 0) {}
};
class TBooleanField : public TField {
 public:
  TBooleanField() : TField(ftBoolean, 0) {}
};
class TFloatField : public TField {
 public:
  TFloatField() : TField(ftFloat, 0) {}
};
class TCurrencyField : public TField {
 public:
  TCurrencyField() : TField(ftCurrency, 0) {}
};
class TBCDField : public TField {
 public:
  // `size` is the number of decimals.
  static constexpr int kDefaultPrecision = 32;
  explicit TBCDField(int size = 4) : TField(ftBCD, size) {}
  int Precision = kDefaultPrecision;
};
class TDateField : public TField {
 public:
  TDateField() : TField(ftDate, 0) {}
};
class TTimeField : public TField {
 public:
  TTimeField() : TField(ftTime, 0) {}
};
class TDateTimeField : public TField {
 public:
  TDateTimeField() : TField(ftDateTime, 0) {}
};
class TBytesField : public TField {
 public:
  explicit TBytesField(int size = 16) : TField(ftBytes, size) {}
};
class TVarBytesField : public TField {
 public:
  explicit TVarBytesField(int size = 16) : TField(ftVarBytes, size) {}
};
// BLOB, memo, formatted memo, graphic and typed-binary fields.
class TBlobField : public TField {
 public:
  explicit TBlobField(TFieldType type = ftBlob) : TField(type, 0) {}
  // Set by a dataset's BLOB stream that wrote to the field in the current record.
  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }

 private:
  bool modified_ = false;
};
class TMemoField : public TBlobField {
 public:
  TMemoField() : TBlobField(ftMemo) {}
};
class TGraphicField : public TBlobField {
 public:
  TGraphicField() : TBlobField(ftGraphic) {}
};

// Makes the field of the kind that holds `type`. Raises EDatabaseError "Field '%s' is of an
// unknown type" (naming `name`) for the types that have no field kind here.
std::unique_ptr<TField> CreateFieldOfType(TFieldType type, int size, std::string_view name);

// The fields of a dataset, in order. The dataset owns them.
class TFields {
 public:
  int Count() const { return static_cast<int>(list_.size()); }
  // Raises EDatabaseError "Field index out of range." outside 0..Count()-1. Inline: fields are
  // read by position for every row shown.
  TField& operator[](int index) const {
    if (static_cast<unsigned>(index) >= list_.size()) IndexError();
    return *list_[static_cast<std::size_t>(index)];
  }
  // Case-insensitive name look-up; nullptr when absent.
  TField* FindField(std::string_view name) const;
  // Raises EDatabaseError "Field '%s' not found".
  TField& FieldByName(std::string_view name) const;
  // The field bound to record column `field_no`; nullptr when none.
  TField* FieldByNumber(int field_no) const;
  int IndexOf(const TField* field) const;

  auto begin() const { return list_.begin(); }
  auto end() const { return list_.end(); }

 private:
  friend class TDataSet;
  [[noreturn]] void IndexError() const;
  std::vector<TField*> list_;
  TDataSet* owner_ = nullptr;
};

}  // namespace dorvik
