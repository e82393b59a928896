/*
 * Converts field values between the dataset's native record form and the types callers ask for,
 * and creates, reuses and looks up field objects. Reads go through GetData, or straight to the
 * record where the dataset offers values in place; writes mostly converge on SetAsVariant, which
 * converts, checks the range and hands a native buffer to SetData. While a validation handler
 * runs, reads see the pending value instead of the record. DataSize fixes the width of the native
 * form, so the readers, the writers and the dataset must all agree with it.
 */
#include "platform/db/field.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "platform/db/dataset.h"
#include "platform/db/db_consts.h"
#include "platform/db/db_error.h"
#include "platform/db/db_format_internal.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {

namespace dbi = db_internal;

// ---- TField ---------------------------------------------------------------------------------

TField::TField(TFieldType type, int size) : size_(size), data_type_(type) {}

// Gives the width in bytes of the native form that GetData fills and SetData takes. A type whose
// width changes here must change in AsVariant, SetAsVariant and the typed getters too.
int TField::DataSize() const {
  switch (data_type_) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
      // One byte more than the text for the terminating zero: a field of size 20 takes 21 bytes.
      return size_ + 1;
    case ftSmallint:
    case ftWord:
    case ftBoolean:
      return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime:
      return 4;
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftDateTime:
      return 8;
    case ftBytes:
      return size_;
    case ftVarBytes:
      // A 16-bit length precedes the bytes.
      return size_ + 2;
    default:
      // Blobs and types without a native form have no fixed width; AsVariant and ReadFixed take 0
      // to mean that there is nothing to read.
      return 0;
  }
}

int TField::Index() const { return dataset_ ? dataset_->Fields().IndexOf(this) : -1; }

void TField::SetFieldName(std::string name) {
  field_name_ = std::move(name);
  // Remembered so that FindField can pass over names of another length without scanning their
  // bytes at each look-up.
  name_ascii_ = !dbi::HasHighBytes(field_name_);
  Reshaped();
}

void TField::SetSize(int size) {
  size_ = size;
  Reshaped();
}

void TField::SetDataType(TFieldType type) {
  data_type_ = type;
  Reshaped();
}

void TField::SetRequired(bool value) {
  required_ = value;
  if (dataset_ != nullptr) dataset_->FieldsChanged();
}

// Marks a change of name, size or type made after creation and tells the dataset, if there is one.
// CreateFieldOfType clears the mark again after its own set-up calls.
void TField::Reshaped() {
  reshaped_ = true;
  if (dataset_ != nullptr) dataset_->FieldsChanged();
}

// Returns false for null. A null buffer only asks whether a value is present; any other must have
// room for DataSize() bytes.
bool TField::GetData(void* buffer) const {
  if (validating_) {
    // During validation a null pending buffer means that the field is about to become null.
    if (validating_buffer_ == nullptr) return false;
    if (buffer != nullptr) std::memcpy(buffer, validating_buffer_, DataSize());
    return true;
  }
  if (dataset_ == nullptr) DatabaseErrorFmt(kSDataSetMissing, {DisplayName()});
  return dataset_->GetFieldData(const_cast<TField*>(this), buffer);
}

void TField::SetData(const void* buffer) {
  if (dataset_ == nullptr) DatabaseErrorFmt(kSDataSetMissing, {DisplayName()});
  dataset_->SetFieldData(this, buffer);
}

void TField::Validate(const void* buffer) {
  if (!OnValidate) return;
  // Calls a copy, so a handler that assigns OnValidate does not destroy the function object while
  // it runs.
  TFieldNotifyEvent handler = OnValidate;
  validating_ = true;
  // The buffer is only borrowed for the call. Both ways out reset the flag and the pointer, since
  // a flag left set would make later reads use a buffer that may be gone.
  validating_buffer_ = buffer;
  try {
    handler(*this);
  } catch (...) {
    validating_ = false;
    validating_buffer_ = nullptr;
    throw;
  }
  validating_ = false;
  validating_buffer_ = nullptr;
}

void TField::Change() {
  if (!OnChange) return;
  TFieldNotifyEvent handler = OnChange;
  handler(*this);
}

void TField::FocusControl() {
  if (dataset_ == nullptr) return;
  TField* field = this;
  // Receivers get the address of this local pointer, which is valid only until DataEvent returns.
  dataset_->DataEvent(deFocusControl, reinterpret_cast<std::intptr_t>(&field));
}

// A modified blob is judged by its current length, so one emptied by an edit counts as null. Other
// fields, and unmodified blobs, use the presence test of GetData.
bool TField::IsNull() const {
  if (IsBlob() && !validating_) {
    auto* blob = dynamic_cast<const TBlobField*>(this);
    if (blob != nullptr && blob->Modified() && dataset_ != nullptr) {
      std::vector<std::uint8_t> data;
      return dataset_->GetBlobFieldData(field_no_, data) == 0;
    }
  }
  return !GetData(nullptr);
}

Variant TField::AsVariant() const {
  if (IsBlob()) {
    if (IsNull()) return Variant();
    std::vector<std::uint8_t> data;
    std::int64_t n = dataset_->GetBlobFieldData(field_no_, data);
    // Cuts the buffer to the byte count the dataset reported, so spare room does not become part
    // of the value.
    data.resize(static_cast<std::size_t>(n));
    // These three blob types hold text and give a string variant; the other blob types give a byte
    // array.
    if (data_type_ == ftMemo || data_type_ == ftFmtMemo || data_type_ == ftOraClob) {
      return Variant(std::string(data.begin(), data.end()));
    }
    return Variant::FromBytes(std::move(data));
  }
  if (IsStringType(data_type_)) {
    std::string text;
    if (!ReadText(text)) return Variant();
    return Variant(std::move(text));
  }
  if (data_type_ == ftBytes || data_type_ == ftVarBytes) {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(DataSize()));
    if (!GetData(data.data())) return Variant();
    if (data_type_ == ftVarBytes) {
      std::uint16_t length;
      std::memcpy(&length, data.data(), 2);
      // Bounds the stored length by the column, so the copy stays inside the buffer: with size 10
      // a prefix of 300 is read as 10.
      if (length > size_) length = static_cast<std::uint16_t>(size_);
      return Variant::FromBytes(
          std::vector<std::uint8_t>(data.begin() + 2, data.begin() + 2 + length));
    }
    return Variant::FromBytes(std::move(data));
  }
  // Every type that gets this far with a width above 0 takes at most 8 bytes, so one zeroed room
  // serves them all.
  alignas(8) std::uint8_t raw[8] = {};
  if (DataSize() == 0 || !GetData(raw)) return Variant();
  // The null pointer argument is never dereferenced; it only selects T. Copying with memcpy avoids
  // reading the bytes through a pointer of another type.
  auto read = [&raw]<typename T>(T*) {
    T value;
    std::memcpy(&value, raw, sizeof(T));
    return value;
  };
  switch (data_type_) {
    case ftSmallint:
      return Variant(read(static_cast<std::int16_t*>(nullptr)));
    case ftWord:
      return Variant(read(static_cast<std::uint16_t*>(nullptr)));
    case ftInteger:
    case ftAutoInc:
      return Variant(read(static_cast<std::int32_t*>(nullptr)));
    case ftLargeint:
      return Variant(read(static_cast<std::int64_t*>(nullptr)));
    case ftBoolean:
      // The native boolean is a 16-bit integer, and any value but zero counts as true.
      return Variant(read(static_cast<std::int16_t*>(nullptr)) != 0);
    case ftFloat:
    case ftCurrency:
      return Variant(read(static_cast<double*>(nullptr)));
    case ftBCD:
      return Variant(Currency::FromRaw(read(static_cast<std::int64_t*>(nullptr))));
    case ftDate:
      return Variant::FromDateTime(dbi::DayNumberToDate(read(static_cast<std::int32_t*>(nullptr))));
    case ftTime:
      return Variant::FromDateTime(dbi::MSecsToTime(read(static_cast<std::int32_t*>(nullptr))));
    case ftDateTime:
      return Variant::FromDateTime(dbi::StampMSecsToDateTime(read(static_cast<double*>(nullptr))));
    default:
      return Variant();
  }
}

template <typename T>
bool TField::ReadFixed(T& value) const {
  // The native value is at most 8 bytes for every type read so (as AsVariant reads it).
  static_assert(sizeof(T) <= 8);
  // In-place reading is skipped during validation because the record does not yet hold the pending
  // value, which only GetData supplies.
  if (!validating_ && dataset_ != nullptr && dataset_->ValuesInPlace()) {
    // Where the record holds the value as it is, it is taken from there: no copy into a
    // cleared room of the dataset's first.
    std::size_t stored = 0;
    bool present = false;
    // A null pointer means that this field cannot be read in place, and the copying path below
    // takes over. Null values are reported through present instead.
    if (const char* bytes = dataset_->FieldInPlace(this, stored, present)) {
      if (!present) return false;
      if (stored >= sizeof(T)) {
        std::memcpy(&value, bytes, sizeof(T));
      } else {
        // Past the stored bytes the native form is zero.
        alignas(8) std::uint8_t raw[sizeof(T)] = {};
        std::memcpy(raw, bytes, stored);
        std::memcpy(&value, raw, sizeof(T));
      }
      return true;
    }
  }
  alignas(8) std::uint8_t raw[8] = {};
  if (DataSize() == 0 || !GetData(raw)) return false;
  std::memcpy(&value, raw, sizeof(T));
  return true;
}

// Returns false and leaves the text empty when the field is null, so a caller that ignores the
// result still gets an empty string.
bool TField::ReadText(std::string& text) const {
  const std::size_t data_size = static_cast<std::size_t>(std::max(DataSize(), 0));
  // Leaves out the terminator byte: a field of size 20 has 21 bytes of data but at most 20 of
  // text.
  const std::size_t most = std::min(static_cast<std::size_t>(std::max(size_, 0)), data_size);
  if (!validating_ && dataset_ != nullptr && dataset_->ValuesInPlace()) {
    // Where the record holds the text as it is, it is taken from there without copies.
    std::size_t stored = 0;
    bool present = false;
    if (const char* bytes = dataset_->FieldInPlace(this, stored, present)) {
      if (!present) {
        text.clear();
        return false;
      }
      // The text ends at the first zero byte or at the limit, whichever comes first, since a full
      // column read in place may have no terminator.
      text.assign(bytes, strnlen(bytes, std::min(most, stored)));
      if (data_type_ == ftFixedChar) {
        while (!text.empty() && text.back() == ' ') text.pop_back();
      }
      return true;
    }
  }
  // The native form is as wide as the column; the text is usually far shorter. Reading it into
  // room on the stack first keeps a short text from allocating a column-wide string.
  std::array<char, 256> room;
  // Columns up to size 255 fit with their terminator; wider ones are read into the string itself
  // and then shortened.
  if (data_size <= room.size()) {
    std::memset(room.data(), 0, data_size);
    if (!GetData(room.data())) {
      text.clear();
      return false;
    }
    text.assign(room.data(), strnlen(room.data(), most));
  } else {
    text.assign(data_size, '\0');
    if (!GetData(text.data())) {
      text.clear();
      return false;
    }
    text.resize(strnlen(text.data(), most));
  }
  if (data_type_ == ftFixedChar) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
  }
  return true;
}

// Null and empty text both come back as an empty string; a caller that must tell them apart has to
// ask IsNull.
std::string TField::AsString() const {
  if (IsStringType(data_type_)) {
    if (!validating_ && dataset_ != nullptr && dataset_->ValuesInPlace()) {
      // Where the record holds the text as it is, the string is made of it at once (every text
      // field's value is read so, often for each row shown).
      std::size_t stored = 0;
      bool present = false;
      if (const char* bytes = dataset_->FieldInPlace(this, stored, present)) {
        if (!present) return std::string();
        // The native form of a text is its size and a terminator: the text is at most size_.
        std::size_t length =
            strnlen(bytes, std::min(static_cast<std::size_t>(std::max(size_, 0)), stored));
        if (data_type_ == ftFixedChar) {
          while (length > 0 && bytes[length - 1] == ' ') --length;
        }
        return std::string(bytes, length);
      }
    }
    // Text straight from the record, without the copies of a variant.
    std::string text;
    ReadText(text);
    return text;
  }
  Variant value = AsVariant();
  if (value.IsNull()) return std::string();
  // Dates, times and date-times all travel in the variant as TDateTime, so the field type has to
  // decide here that only the date or only the time is written out.
  switch (data_type_) {
    case ftDate:
      return dbi::DateText(value.AsDateTime());
    case ftTime:
      return dbi::TimeText(value.AsDateTime());
    default:
      return value.AsString();
  }
}

// Differs from AsString only for ftCurrency, which is shown with the locale's currency string.
std::string TField::DisplayText() const {
  if (data_type_ == ftCurrency) {
    Variant value = AsVariant();
    if (value.IsNull()) return std::string();
    try {
      return dbi::CurrencyDisplayText(Currency::FromDouble(value.AsFloat()));
    } catch (const EConvertError&) {
      // An amount that fails to convert to Currency is shown as a plain number rather than raising
      // an error while a row is displayed.
      return value.AsString();
    }
  }
  return AsString();
}

// The small integer types all fit 32 bits and are read without a variant. Other types convert
// through Variant; for the non-text ones null gives 0.
std::int32_t TField::AsInteger() const {
  switch (data_type_) {
    case ftSmallint: {
      std::int16_t value = 0;
      return ReadFixed(value) ? value : 0;
    }
    case ftWord: {
      std::uint16_t value = 0;
      return ReadFixed(value) ? value : 0;
    }
    case ftInteger:
    case ftAutoInc: {
      std::int32_t value = 0;
      return ReadFixed(value) ? value : 0;
    }
    default:
      break;
  }
  // A null text field arrives here as an empty string, so its result is whatever Variant makes of
  // empty text, not the 0 returned for null numbers below.
  if (IsStringType(data_type_) || IsBlob()) return Variant(AsString()).AsInteger();
  Variant value = AsVariant();
  return value.IsNull() ? 0 : value.AsInteger();
}

std::int64_t TField::AsLargeInt() const {
  if (data_type_ == ftLargeint) {
    std::int64_t value = 0;
    return ReadFixed(value) ? value : 0;
  }
  if (IsStringType(data_type_) || IsBlob()) return Variant(AsString()).AsLargeInt();
  Variant value = AsVariant();
  return value.IsNull() ? 0 : value.AsLargeInt();
}

double TField::AsFloat() const {
  if (data_type_ == ftFloat || data_type_ == ftCurrency) {
    double value = 0;
    return ReadFixed(value) ? value : 0;
  }
  if (IsStringType(data_type_) || IsBlob()) return Variant(AsString()).AsFloat();
  Variant value = AsVariant();
  return value.IsNull() ? 0 : value.AsFloat();
}

Currency TField::AsCurrency() const {
  if (IsStringType(data_type_) || IsBlob()) return Variant(AsString()).AsCurrency();
  Variant value = AsVariant();
  return value.IsNull() ? Currency() : value.AsCurrency();
}

bool TField::AsBoolean() const {
  if (data_type_ == ftBoolean) {
    std::int16_t value = 0;
    return ReadFixed(value) && value != 0;
  }
  if (IsStringType(data_type_) || IsBlob()) {
    std::string text = AsString();
    // Text is judged by its first letter alone: "Yes" and "true" are true, while "1", "on" and the
    // empty string are false. SetAsBoolean writes "T", which reads back as true.
    return !text.empty() && std::strchr("TtYy", text[0]) != nullptr;
  }
  Variant value = AsVariant();
  return !value.IsNull() && value.AsBoolean();
}

TDateTime TField::AsDateTime() const {
  // Each type has its own native unit: day number, milliseconds of the day, or stamp milliseconds.
  // Null gives 0, which cannot be told from a real value of 0.
  switch (data_type_) {
    case ftDate: {
      std::int32_t days = 0;
      return ReadFixed(days) ? dbi::DayNumberToDate(days) : 0;
    }
    case ftTime: {
      std::int32_t msecs = 0;
      return ReadFixed(msecs) ? dbi::MSecsToTime(msecs) : 0;
    }
    case ftDateTime: {
      double stamp = 0;
      return ReadFixed(stamp) ? dbi::StampMSecsToDateTime(stamp) : 0;
    }
    default:
      break;
  }
  if (IsStringType(data_type_) || IsBlob()) return Variant(AsString()).AsDateTime();
  Variant value = AsVariant();
  return value.IsNull() ? 0 : value.AsDateTime();
}

void TField::SetAsString(std::string_view value) {
  // Text goes into a text field as it is, without the copies of a variant.
  if (IsStringType(data_type_)) {
    SetText(value);
    return;
  }
  // For numbers, dates and the like, empty text means null and must not reach the parsers. A text
  // field has already stored an empty string above, and a blob goes on to be written with no
  // bytes.
  if (value.empty() && !IsBlob()) {
    Clear();
    return;
  }
  SetAsVariant(Variant(value));
}

void TField::SetAsInteger(std::int32_t value) { SetAsVariant(Variant(value)); }
void TField::SetAsLargeInt(std::int64_t value) { SetAsVariant(Variant(value)); }
void TField::SetAsFloat(double value) { SetAsVariant(Variant(value)); }
void TField::SetAsCurrency(Currency value) { SetAsVariant(Variant(value)); }
void TField::SetAsDateTime(TDateTime value) { SetAsVariant(Variant::FromDateTime(value)); }

void TField::SetAsBoolean(bool value) {
  // Text fields take the one-letter form the platform writes.
  if (IsStringType(data_type_)) {
    SetText(value ? "T" : "F");
    return;
  }
  SetAsVariant(Variant(value));
}

void TField::SetText(std::string_view text) {
  const std::size_t capacity = static_cast<std::size_t>(std::max(size_, 0));
  // Text longer than the column is shortened here without an error; the limit counts bytes, not
  // characters.
  std::string_view cut = Utf8CutToBytes(text, capacity);
  // The field's data is its whole size with a terminator; most fit on the stack.
  char local[256];
  std::string heap;
  char* buffer = local;
  // A size of 255 still fits the local buffer with its terminator; 256 needs the heap.
  if (capacity + 1 > sizeof local) {
    heap.assign(capacity + 1, '\0');
    buffer = heap.data();
  } else {
    std::memset(local, 0, capacity + 1);
  }
  // The buffer was zeroed over its full width, so copying just the text leaves the terminator in
  // place and no stray bytes behind it.
  std::memcpy(buffer, cut.data(), cut.size());
  SetData(buffer);
}

void TField::SetBlobBytes(const std::uint8_t* data, std::size_t size) {
  if (dataset_ == nullptr) DatabaseErrorFmt(kSDataSetMissing, {DisplayName()});
  std::unique_ptr<TStream> stream = dataset_->CreateBlobStream(this, bmWrite);
  // A dataset that returns no stream is reported as refusing the change.
  if (!stream) DatabaseErrorFmt(kSFieldReadOnly, {DisplayName()});
  // The stream is opened even when there is nothing to write, and is closed by its destructor on
  // return.
  if (size > 0) stream->Write(data, static_cast<std::int64_t>(size));
}

void TField::RangeError(std::string_view value, std::string_view min, std::string_view max) const {
  DatabaseErrorFmt(kSFieldRangeError, {value, DisplayName(), min, max});
}

// Must run before the value is narrowed, as the casts in SetAsVariant would silently wrap. For
// example 40000 passes for ftWord (up to 65535) but raises for ftSmallint (up to 32767).
// ftLargeint has no narrower range and returns unchecked.
void TField::CheckInteger(std::int64_t value) const {
  std::int64_t min = 0, max = 0;
  switch (data_type_) {
    case ftSmallint:
      min = std::numeric_limits<std::int16_t>::min();
      max = std::numeric_limits<std::int16_t>::max();
      break;
    case ftWord:
      min = 0;
      max = std::numeric_limits<std::uint16_t>::max();
      break;
    case ftInteger:
    case ftAutoInc:
      min = std::numeric_limits<std::int32_t>::min();
      max = std::numeric_limits<std::int32_t>::max();
      break;
    default:
      return;
  }
  if (value < min || value > max) RangeError(IntToStr(value), IntToStr(min), IntToStr(max));
}

// The common path of the setters: null clears the field, blobs go through a stream, and everything
// else is converted to the native form. String variants are parsed with the locale's settings; a
// conversion that raises leaves the field unchanged, because SetData comes last.
void TField::SetAsVariant(const Variant& value) {
  if (value.IsNull()) {
    Clear();
    return;
  }
  if (IsBlob()) {
    std::vector<std::uint8_t> data = value.AsBytes();
    SetBlobBytes(data.data(), data.size());
    return;
  }
  // Passes the address of its own parameter, so the argument's type must have exactly the width
  // DataSize gives. That is why the integer cases below cast to the field's type first.
  auto write = [this](auto native) { SetData(&native); };
  switch (data_type_) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
      SetText(value.AsString());
      return;
    case ftSmallint:
    case ftWord:
    case ftInteger:
    case ftAutoInc:
    case ftLargeint: {
      // Surrounding blanks are dropped before parsing, so " 42 " is stored as 42.
      std::int64_t number =
          value.IsString() ? dbi::ParseInt64(Trim(value.AsString())) : value.AsLargeInt();
      CheckInteger(number);
      if (data_type_ == ftSmallint)
        write(static_cast<std::int16_t>(number));
      else if (data_type_ == ftWord)
        write(static_cast<std::uint16_t>(number));
      else if (data_type_ == ftLargeint)
        write(number);
      else
        write(static_cast<std::int32_t>(number));
      return;
    }
    case ftBoolean: {
      // Set on each path that reaches the write; the remaining one raises and does not return.
      bool flag;
      if (value.IsString()) {
        std::string text = value.AsString();
        std::string_view t = text;
        // Accepts any non-empty beginning of the word in any case: "t", "TR" and "true" are true,
        // "f" is false. "1", "truest" and the empty string match neither word and raise an error.
        auto is_prefix = [&t](std::string_view word) {
          return !t.empty() && t.size() <= word.size() && SameText(t, word.substr(0, t.size()));
        };
        if (is_prefix("False"))
          flag = false;
        else if (is_prefix("True"))
          flag = true;
        else
          DatabaseErrorFmt(kSInvalidBoolValue, {text, DisplayName()});
      } else {
        flag = value.AsBoolean();
      }
      write(static_cast<std::int16_t>(flag ? 1 : 0));
      return;
    }
    case ftFloat:
    case ftCurrency:
      write(value.IsString() ? dbi::ParseFloat(value.AsString()) : value.AsFloat());
      return;
    case ftBCD:
      // Stores Currency's raw 64-bit integer, which AsVariant turns back with FromRaw.
      write((value.IsString() ? dbi::ParseCurrency(value.AsString()) : value.AsCurrency()).Raw());
      return;
    case ftDate: {
      TDateTime d = value.IsString() ? dbi::ParseDate(value.AsString()) : value.AsDateTime();
      // Keeps only the day; the time of day is dropped. A value outside years 1 to 9999 raises
      // EConvertError.
      write(dbi::DateToDayNumber(d));
      return;
    }
    case ftTime: {
      TDateTime t = value.IsString() ? dbi::ParseTime(value.AsString()) : value.AsDateTime();
      // Keeps only the time of day, but the day part must still lie within the calendar or the
      // conversion raises EConvertError.
      write(dbi::TimeToMSecs(t));
      return;
    }
    case ftDateTime: {
      TDateTime d = value.IsString() ? dbi::ParseDateTime(value.AsString()) : value.AsDateTime();
      write(dbi::DateTimeToStampMSecs(d));
      return;
    }
    case ftBytes:
    case ftVarBytes: {
      std::vector<std::uint8_t> data = value.AsBytes();
      // Longer input is cut to the column without an error, and shorter input is padded with
      // zeros. Three bytes in a ftVarBytes field of size 10 give the length 3, the bytes and seven
      // zeros, 12 bytes in all. A ftBytes field keeps no length, so its padding is read back as
      // data.
      std::size_t n = std::min(data.size(), static_cast<std::size_t>(size_));
      std::vector<std::uint8_t> native(static_cast<std::size_t>(DataSize()), 0);
      std::size_t at = 0;
      if (data_type_ == ftVarBytes) {
        auto length = static_cast<std::uint16_t>(n);
        std::memcpy(native.data(), &length, 2);
        at = 2;
      }
      // An empty vector may have a null data pointer, which memcpy must not be given.
      if (n > 0) std::memcpy(native.data() + at, data.data(), n);
      SetData(native.data());
      return;
    }
    default:
      DatabaseErrorFmt(kSFieldAccessError, {DisplayName(), Variant::TypeName(value.Type())});
  }
}

// Asks the dataset for the value as seen in state dsOldValue, without this field switching any
// state itself; NewValue does the same with dsNewValue.
Variant TField::OldValue() const {
  if (dataset_ == nullptr) DatabaseErrorFmt(kSDataSetMissing, {DisplayName()});
  return dataset_->GetStateFieldValue(dsOldValue, const_cast<TField*>(this));
}

Variant TField::NewValue() const {
  if (dataset_ == nullptr) DatabaseErrorFmt(kSDataSetMissing, {DisplayName()});
  return dataset_->GetStateFieldValue(dsNewValue, const_cast<TField*>(this));
}

// ---- Factory ---------------------------------------------------------------------------------

std::unique_ptr<TField> CreateFieldOfType(TFieldType type, int size, std::string_view name) {
  std::unique_ptr<TField> field;
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
      field = std::make_unique<TStringField>(size);
      // The four text types share one class, so the type asked for has to be set afterwards.
      field->SetDataType(type);
      break;
    case ftSmallint:
      field = std::make_unique<TSmallintField>();
      break;
    case ftInteger:
      field = std::make_unique<TIntegerField>();
      break;
    case ftWord:
      field = std::make_unique<TWordField>();
      break;
    case ftAutoInc:
      field = std::make_unique<TAutoIncField>();
      break;
    case ftLargeint:
      field = std::make_unique<TLargeintField>();
      break;
    case ftBoolean:
      field = std::make_unique<TBooleanField>();
      break;
    case ftFloat:
      field = std::make_unique<TFloatField>();
      break;
    case ftCurrency:
      field = std::make_unique<TCurrencyField>();
      break;
    case ftBCD:
      field = std::make_unique<TBCDField>(size);
      break;
    case ftDate:
      field = std::make_unique<TDateField>();
      break;
    case ftTime:
      field = std::make_unique<TTimeField>();
      break;
    case ftDateTime:
      field = std::make_unique<TDateTimeField>();
      break;
    case ftBytes:
      field = std::make_unique<TBytesField>(size);
      break;
    case ftVarBytes:
      field = std::make_unique<TVarBytesField>(size);
      break;
    case ftMemo:
      field = std::make_unique<TMemoField>();
      break;
    case ftGraphic:
      field = std::make_unique<TGraphicField>();
      break;
    case ftBlob:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob:
      field = std::make_unique<TBlobField>(type);
      break;
    default:
      // Raises, so field is never null below the switch.
      DatabaseErrorFmt(kSUnknownFieldType, {name});
  }
  field->SetFieldName(std::string(name));
  // SetDataType and SetFieldName have set the mark; a field just made must not count as changed.
  field->reshaped_ = false;
  return field;
}

// Returns true with the field reset as if newly created, or false with the field untouched, in
// which case the caller has to create another.
bool ReuseFieldOfType(TField& field, TFieldType type, int size, std::string_view name) {
  // The kinds made with the size asked for; the others are made with 0.
  constexpr std::uint64_t kSized =
      FieldTypeSet({ftString, ftFixedChar, ftWideString, ftGuid, ftBCD, ftBytes, ftVarBytes});
  // Ignores a size given for a type that has none: an ftInteger asked for with size 4 is compared
  // as 0 and can still be reused.
  const int new_size = type < 64 && ((kSized >> type) & 1) != 0 ? size : 0;
  // The type names the kind CreateFieldOfType makes (a string field turned fixed-width no
  // longer has its type).
  if (field.data_type_ != type || field.size_ != new_size || field.field_name_ != name) {
    return false;
  }
  field.ResetAsNew();
  return true;
}

// Restores everything but name, size and type, which the caller has just found equal. A member
// added to the field classes needs its reset here, or its value carries over into the next
// opening. The dataset is not notified.
void TField::ResetAsNew() {
  dataset_ = nullptr;
  field_no_ = 0;
  offset_ = 0;
  field_kind_ = fkData;
  read_only_ = false;
  required_ = false;
  validating_ = false;
  validating_buffer_ = nullptr;
  reshaped_ = false;
  LookupDataSet = nullptr;
  // Fields are taken back at every opening and these are rarely set: asked before cleared.
  if (!display_label_.empty()) display_label_.clear();
  if (!origin_.empty()) origin_.clear();
  if (!KeyFields.empty()) KeyFields.clear();
  if (!LookupKeyFields.empty()) LookupKeyFields.clear();
  if (!LookupResultField.empty()) LookupResultField.clear();
  if (OnValidate) OnValidate = nullptr;
  if (OnChange) OnChange = nullptr;
  if (data_type_ == ftBCD) {
    // The cast is checked because SetDataType can give this type to an object of another class.
    if (auto* bcd = dynamic_cast<TBCDField*>(this)) bcd->Precision = TBCDField::kDefaultPrecision;
  } else if (IsBlob()) {
    if (auto* blob = dynamic_cast<TBlobField*>(this)) blob->SetModified(false);
  }
}

// ---- TFields ---------------------------------------------------------------------------------

void TFields::IndexError() const {
  // Without an owner the component name is empty and the message goes out without a prefix.
  DatabaseError(kSFieldIndexError, owner_ ? std::string_view(owner_->Name()) : std::string_view());
}

TField* TFields::FindField(std::string_view name) const {
  const bool name_ascii = !dbi::HasHighBytes(name);
  for (TField* field : list_) {
    // Two ASCII names of different length can never match, so the costlier comparison is skipped.
    // If either has bytes beyond ASCII, the collation may still find them equal and the pair must
    // be compared.
    if (field->field_name_.size() != name.size() && name_ascii && field->name_ascii_) continue;
    if (dbi::SameName(field->field_name_, name)) return field;
  }
  return nullptr;
}

// Never yields a null reference: an unknown name raises an error. Use FindField where a missing
// field is acceptable.
TField& TFields::FieldByName(std::string_view name) const {
  TField* field = FindField(name);
  if (field == nullptr) {
    DatabaseErrorFmt(kSFieldNotFound, {name},
                     owner_ ? std::string_view(owner_->Name()) : std::string_view());
  }
  return *field;
}

TField* TFields::FieldByNumber(int field_no) const {
  // Field numbers start at 1. A reset field carries 0, so searching for 0 would otherwise find an
  // unbound one.
  if (field_no <= 0) return nullptr;
  for (TField* field : list_) {
    if (field->FieldNo() == field_no) return field;
  }
  return nullptr;
}

// Compares addresses, not names, and scans the list each time, which is also the cost of every
// TField::Index call on an attached field.
int TFields::IndexOf(const TField* field) const {
  for (std::size_t i = 0; i < list_.size(); ++i) {
    if (list_[i] == field) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace dorvik
