/*
 * Holds typed parameter values, writes them out as native bytes and turns named parameters in SQL
 * text into "?" marks. ParseSQL can append one TParam for each mark, in text order; values are
 * then set on these, and GetDataSize followed by GetData yields the bytes. The data type, not the
 * kind of value held, decides the byte layout, so the typed setters store both together.
 */
#include "platform/db/params.h"

#include <cstring>

#include "platform/db/db_consts.h"
#include "platform/db/db_error.h"
#include "platform/db/db_format_internal.h"
#include "platform/db/field.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {

namespace dbi = db_internal;

namespace {

// A value of no listed type, such as null, gives ftUnknown, so it does not fix the type of a
// parameter in SetValue.
TFieldType TypeOfValue(const Variant& value) {
  switch (value.Type()) {
    case VarType::kBoolean:
      return ftBoolean;
    case VarType::kInteger:
      return ftInteger;
    case VarType::kLargeInt:
      return ftLargeint;
    case VarType::kFloat:
      return ftFloat;
    case VarType::kCurrency:
      return ftCurrency;
    case VarType::kDateTime:
      return ftDateTime;
    case VarType::kString:
      return ftString;
    case VarType::kBytes:
      return ftBlob;
    default:
      return ftUnknown;
  }
}

bool IsNameChar(char c) {
  // Unsigned, because with a signed char the bytes from 0x80 up would be negative and fail the
  // last test. Accepting them keeps multi-byte UTF-8 letters whole in names.
  auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
         u >= 0x80;
}

bool IsQuote(char c) { return c == '\'' || c == '"' || c == '`'; }

}  // namespace

// ---- TParam ----------------------------------------------------------------------------------

void TParam::SetValue(const Variant& value) {
  // The type is taken from the value only while it is unknown. A parameter that became ftInteger
  // through a first value stays ftInteger when later given a string.
  if (data_type_ == ftUnknown) data_type_ = TypeOfValue(value);
  value_ = value;
  bound_ = true;
}

// Replaces the type whatever it was before, unlike SetValue.
void TParam::Set(TFieldType type, Variant value) {
  data_type_ = type;
  value_ = std::move(value);
  bound_ = true;
}

void TParam::SetAsString(std::string_view value) {
  value_.AssignString(value);
  data_type_ = ftString;
  bound_ = true;
}
void TParam::SetAsInteger(std::int32_t value) { Set(ftInteger, Variant(value)); }
void TParam::SetAsSmallInt(std::int32_t value) { Set(ftSmallint, Variant(value)); }
void TParam::SetAsWord(std::int32_t value) { Set(ftWord, Variant(value)); }
void TParam::SetAsLargeInt(std::int64_t value) { Set(ftLargeint, Variant(value)); }
void TParam::SetAsFloat(double value) { Set(ftFloat, Variant(value)); }
void TParam::SetAsCurrency(Currency value) { Set(ftCurrency, Variant(value)); }
// Holds the same value as SetAsCurrency, but the type changes the bytes: GetData writes the raw
// integer for ftBCD and a double for ftCurrency.
void TParam::SetAsBCD(Currency value) { Set(ftBCD, Variant(value)); }
void TParam::SetAsBoolean(bool value) { Set(ftBoolean, Variant(value)); }
void TParam::SetAsDateTime(TDateTime value) { Set(ftDateTime, Variant::FromDateTime(value)); }
// The full date and time are kept in the value; GetData takes the day from it for ftDate and the
// time of day for ftTime.
void TParam::SetAsDate(TDateTime value) { Set(ftDate, Variant::FromDateTime(value)); }
void TParam::SetAsTime(TDateTime value) { Set(ftTime, Variant::FromDateTime(value)); }
void TParam::SetAsMemo(std::string_view value) { Set(ftMemo, Variant(value)); }
void TParam::SetAsBlob(std::vector<std::uint8_t> value) {
  Set(ftBlob, Variant::FromBytes(std::move(value)));
}

void TParam::AssignField(const TField& field) {
  // An auto-increment field only supplies its number here, so the parameter becomes a plain
  // integer.
  data_type_ = field.DataType() == ftAutoInc ? ftInteger : field.DataType();
  value_ = field.AsVariant();
  bound_ = true;
}

void TParam::Assign(const TParam& other) {
  name_ = other.name_;
  data_type_ = other.data_type_;
  param_type_ = other.param_type_;
  bound_ = other.bound_;
  value_ = other.value_;
}

// Gives the bytes GetData will write, so the two switches must stay in step. Text counts its
// closing zero ("abc" needs 4) and ftVarBytes its 2-byte length (3 bytes of data need 5). An
// unknown type raises.
int TParam::GetDataSize() const {
  switch (data_type_) {
    case ftUnknown:
      DatabaseErrorFmt(kSNoParameterValue, {name_});
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
    case ftMemo:
    case ftFmtMemo:
      return static_cast<int>(value_.AsString().size()) + 1;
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
      return static_cast<int>(value_.AsBytes().size());
    case ftVarBytes:
      return static_cast<int>(value_.AsBytes().size()) + 2;
    default:
      if (IsBlobType(data_type_)) return static_cast<int>(value_.AsBytes().size());
      return 0;
  }
}

void TParam::GetData(void* buffer) const {
  auto* out = static_cast<std::uint8_t*>(buffer);
  // Writes as many bytes as the argument's type has, which is why the 16-bit cases cast first. The
  // copy also works when the buffer is unaligned.
  auto put = [out](auto native) { std::memcpy(out, &native, sizeof(native)); };
  // The buffer must have room for this many bytes, as no length is passed in. The call also raises
  // for an unknown type before anything is written.
  int size = GetDataSize();
  if (value_.IsNull()) {
    std::memset(out, 0, static_cast<std::size_t>(size));
    return;
  }
  switch (data_type_) {
    case ftSmallint:
      put(static_cast<std::int16_t>(value_.AsInteger()));
      return;
    case ftWord:
      put(static_cast<std::uint16_t>(value_.AsInteger()));
      return;
    case ftBoolean:
      put(static_cast<std::int16_t>(value_.AsBoolean() ? 1 : 0));
      return;
    case ftInteger:
    case ftAutoInc:
      put(value_.AsInteger());
      return;
    case ftLargeint:
      put(value_.AsLargeInt());
      return;
    case ftFloat:
    case ftCurrency:
      put(value_.AsFloat());
      return;
    case ftBCD:
      put(value_.AsCurrency().Raw());
      return;
    case ftDate:
      put(dbi::DateToDayNumber(value_.AsDateTime()));
      return;
    case ftTime:
      put(dbi::TimeToMSecs(value_.AsDateTime()));
      return;
    case ftDateTime:
      put(dbi::DateTimeToStampMSecs(value_.AsDateTime()));
      return;
    case ftVarBytes: {
      std::vector<std::uint8_t> data = value_.AsBytes();
      put(static_cast<std::uint16_t>(data.size()));
      if (!data.empty()) std::memcpy(out + 2, data.data(), data.size());
      return;
    }
    default: {
      if (IsStringType(data_type_) || data_type_ == ftMemo || data_type_ == ftFmtMemo) {
        std::string text = value_.AsString();
        std::memcpy(out, text.data(), text.size());
        out[text.size()] = 0;
        return;
      }
      std::vector<std::uint8_t> data = value_.AsBytes();
      if (!data.empty()) std::memcpy(out, data.data(), data.size());
      return;
    }
  }
}

bool operator==(const TParam& a, const TParam& b) {
  // Names compare with regard to case here, though FindParam ignores it, and bound_ takes no part.
  return a.name_ == b.name_ && a.data_type_ == b.data_type_ && a.param_type_ == b.param_type_ &&
         a.value_ == b.value_;
}

// ---- TParams ---------------------------------------------------------------------------------

TParam& TParams::CreateParam(TFieldType type, std::string_view name, TParamType param_type) {
  // Each parameter has its own allocation, so references to it stay valid as the list grows.
  // Duplicate names are accepted; FindParam returns the first.
  items_.push_back(std::make_unique<TParam>(std::string(name), type, param_type));
  return *items_.back();
}

TParam* TParams::FindParam(std::string_view name) const {
  for (const auto& param : items_) {
    if (db_internal::SameName(param->Name(), name)) return param.get();
  }
  return nullptr;
}

TParam& TParams::ParamByName(std::string_view name) const {
  TParam* param = FindParam(name);
  if (param == nullptr) DatabaseErrorFmt(kSParameterNotFound, {name});
  return *param;
}

void TParams::Assign(const TParams& other) {
  // The copy is built in full before it replaces the list, so an exception leaves the old
  // parameters in place and assigning a list to itself works. References to the old parameters end
  // with the swap.
  std::vector<std::unique_ptr<TParam>> items;
  items.reserve(other.items_.size());
  for (const auto& param : other.items_) {
    items.push_back(std::make_unique<TParam>());
    items.back()->Assign(*param);
  }
  items_ = std::move(items);
}

void TParams::AssignValues(const TParams& other) {
  for (const auto& param : items_) {
    const TParam* source = other.FindParam(param->Name());
    if (source == nullptr) continue;
    // Assign also copies the name and the parameter type, so both are saved and put back. The
    // names may differ in case, and this list keeps its own spelling.
    std::string name = param->Name();
    TParamType param_type = param->ParamType();
    param->Assign(*source);
    param->SetName(std::move(name));
    param->SetParamType(param_type);
  }
}

bool TParams::IsEqual(const TParams& other) const {
  if (Count() != other.Count()) return false;
  // Position counts: the same parameters in another order are not equal.
  for (int i = 0; i < Count(); ++i) {
    if (!((*this)[i] == other[i])) return false;
  }
  return true;
}

std::string TParams::ParseSQL(std::string_view sql, bool do_create) {
  std::string out;
  out.reserve(sql.size());
  char literal = 0;
  const std::size_t n = sql.size();
  for (std::size_t i = 0; i < n; ++i) {
    char c = sql[i];
    if (literal != 0) {
      out += c;
      // A doubled quote inside a literal needs no special case: in 'it''s' the second quote closes
      // the literal and the third opens it again.
      if (c == literal) literal = 0;
      continue;
    }
    if (IsQuote(c)) {
      literal = c;
      out += c;
      continue;
    }
    if (c != ':') {
      out += c;
      continue;
    }
    // A doubled colon stands for one colon of text: "a::b" becomes "a:b" and makes no parameter.
    if (i + 1 < n && sql[i + 1] == ':') {
      out += ':';
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    std::string name;
    if (end < n && IsQuote(sql[end])) {
      char quote = sql[end];
      std::size_t close = sql.find(quote, end + 1);
      // Without a closing quote the name runs to the end of the text.
      if (close == std::string_view::npos) close = n;
      name = std::string(sql.substr(end + 1, close - end - 1));
      end = close < n ? close + 1 : n;
    } else {
      while (end < n && IsNameChar(sql[end])) ++end;
      name = std::string(sql.substr(i + 1, end - i - 1));
    }
    if (name.empty()) {
      // A colon not followed by a name is text (an assignment, a label), not a parameter.
      out += c;
      // Only the colon has been consumed, so what follows is read again as text, and a quote there
      // opens a literal.
      continue;
    }
    out += '?';
    // Appends to the parameters already held. A name used twice makes two parameters, so their
    // number matches the marks: ":a + :a" becomes "? + ?".
    if (do_create) CreateParam(ftUnknown, name, ptInput);
    // The loop adds one, so reading goes on at `end`. In "id=:id" the colon is at 3 and `end` is
    // 6, so i becomes 5.
    i = end - 1;
  }
  return out;
}

}  // namespace dorvik
