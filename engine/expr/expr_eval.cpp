#include "engine/expr/expr_eval.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/expr/expr_operators.h"
#include "engine/expr/expr_typecheck.h"
#include "engine/expr/expr_values.h"
#include "engine/expr/value_convert.h"
#include "engine/storage/engine_errors.h"
#include "engine/storage/engine_helpers.h"
#include "engine/storage/engine_utils.h"
#include "engine/storage/languages.h"
#include "platform/rtl/date_time.h"

namespace dorvik::marl {

bool TExpressionHost::TextSearch(const TExpToken&, const std::string&, const std::string&) {
  return false;
}
int32_t TExpressionHost::TextOccurs(const TExpToken&, const std::string&, const std::string&) {
  return 0;
}
int32_t TExpressionHost::LastAutoIncValue(const TExpToken&) { return 0; }
bool TExpressionHost::SubSelectHasRows(TExpToken&) { return false; }

namespace {

using internal::TextOf;

// One pooled token, given back when it goes out of scope. Only the token: its links are never
// owned by an evaluation result.
class Scoped {
 public:
  explicit Scoped(TExpToken* token) : token_(token) {}
  ~Scoped() {
    if (token_ != nullptr) {
      token_->Left = nullptr;
      token_->Right = nullptr;
      token_->Arguments.clear();
      ReleaseExpToken(token_);
    }
  }
  Scoped(const Scoped&) = delete;
  Scoped& operator=(const Scoped&) = delete;
  TExpToken* operator->() const { return token_; }
  TExpToken& operator*() const { return *token_; }
  TExpToken* release() {
    TExpToken* token = token_;
    token_ = nullptr;
    return token;
  }

 private:
  TExpToken* token_;
};

void ZeroData(TExpToken& token) { std::fill(token.Data.begin(), token.Data.end(), 0); }

void SetBoolean(TExpToken& result, bool value) {
  result.SetDataValue<uint16_t>(NormalizeBoolean(value ? 1 : 0));
  result.IsNull = false;
}

void SetNullResult(TExpToken& result) {
  ZeroData(result);
  result.IsNull = true;
}

void SetInteger(TExpToken& result, int64_t value) {
  result.DataType = kExpTypeInteger;
  result.SetDataValue<int32_t>(static_cast<int32_t>(value));
  result.IsNull = false;
}

// A string function's text result: cut to the longest string value (memos are not cut); an
// empty text is NULL.
void SetTextResult(TExpToken& result, std::string text) {
  if (result.DataType != kExpTypeBlob) text = internal::CutString(text);
  internal::StoreText(result, text);
}

class Evaluator {
 public:
  Evaluator(const uint8_t* record, TExpressionHost* host, uint16_t language_id, uint16_t sort_id)
      : record_(record), host_(host), language_id_(language_id), sort_id_(sort_id) {}

  TExpToken* Evaluate(const TExpToken& token) {
    Scoped result(AcquireExpTokenCopy(token));
    switch (token.Kind) {
      case kTokenUnary:
        Unary(token, *result);
        break;
      case kTokenBinary:
        Binary(token, *result);
        break;
      case kTokenStringComparison:
        StringComparison(token, *result);
        break;
      case kTokenColumn:
        Column(token, *result);
        break;
      case kTokenFunction:
        Function(token, *result);
        break;
      case kTokenPredicate:
        Predicate(token, *result);
        break;
      default:
        break;
    }
    result->Kind = token.Kind == kTokenSubSelect ? kTokenColumn : kTokenConstant;
    return result.release();
  }

 private:
  TExpToken* Sub(const TExpToken* token) {
    if (token == nullptr) {
      // A tree with an empty operand slot: the value is NULL.
      TExpToken* empty = AcquireExpToken();
      empty->Kind = kTokenConstant;
      empty->IsNull = true;
      return empty;
    }
    return Evaluate(*token);
  }

  void Unary(const TExpToken& token, TExpToken& result) {
    Scoped operand(Sub(token.Left));
    ZeroData(result);
    EvaluateUnaryOperator(token.Code, *operand, result);
  }

  void Binary(const TExpToken& token, TExpToken& result) {
    const uint8_t code = token.Code & kCodeMask;
    if (code == kOpAnd || code == kOpOr) {
      // The right operand first: it alone often decides.
      Scoped right(Sub(token.Right));
      bool value = right->DataAs<uint16_t>() != 0;
      if ((code == kOpAnd && !value) || (code == kOpOr && value)) {
        ZeroData(result);
        SetBoolean(result, value);
        result.IsNull = right->IsNull;
        return;
      }
      Scoped left(Sub(token.Left));
      ZeroData(result);
      EvaluateBinaryOperator(code, *left, *right, result, language_id_, sort_id_);
      return;
    }
    Scoped left(Sub(token.Left));
    Scoped right(Sub(token.Right));
    SetBinaryResultType(result, *left, *right);
    ZeroData(result);
    EvaluateBinaryOperator(code, *left, *right, result, language_id_, sort_id_);
  }

  void StringComparison(const TExpToken& token, TExpToken& result) {
    Scoped left(Sub(token.Left));
    Scoped right(Sub(token.Right));
    ZeroData(result);
    if (left->DataType == kExpTypeString || left->DataType == kExpTypeBlob) {
      EvaluateStringComparison(token.Code, token.PartialLength, token.CaseInsensitive, *left,
                               *right, result, language_id_, sort_id_);
    } else {
      EvaluateBinaryOperator(token.Code, *left, *right, result, language_id_, sort_id_);
    }
  }

  void Column(const TExpToken& token, TExpToken& result) {
    if (host_ != nullptr) {
      host_->GetColumnValue(record_, result);
      return;
    }
    if (token.FromConstant) return;
    RaiseEngineError(
        MARL_SQLPARSE, "", "", "", "", "", "",
        CutUtf8("Internal error: Column '" + token.ColumnName + "' specified illegally",
                kErrorContextTextMax));
  }

  // The text of an argument, "" for a missing or NULL one.
  std::string TextArgument(const TExpToken& token, int index, bool* is_null = nullptr) {
    Scoped value(Sub(token.GetArgument(index)));
    if (is_null != nullptr) *is_null = value->IsNull;
    // A NULL value's bytes are whatever its record held: its text is empty.
    return value->IsNull ? std::string() : TextOf(*value);
  }

  int64_t IntegerArgument(const TExpToken& token, int index) {
    Scoped value(Sub(token.GetArgument(index)));
    return internal::IntegralOf(*value);
  }

  void Function(const TExpToken& token, TExpToken& result) {
    const uint8_t code = token.Code & kCodeMask;
    ZeroData(result);
    result.IsNull = false;
    switch (code) {
      case kFuncCount: {
        const TExpToken* argument = token.GetArgument(0);
        bool counted = true;
        if (argument != nullptr &&
            !(argument->Kind == kTokenColumn && argument->ColumnName == "*")) {
          Scoped value(Sub(argument));
          counted = !value->IsNull;
        }
        SetInteger(result, counted ? 1 : 0);
        result.IsNull = !counted;
        return;
      }
      case kFuncSum:
      case kFuncRunSum:
      case kFuncMin:
      case kFuncMax:
      case kFuncAvg: {
        Scoped value(Sub(token.GetArgument(0)));
        result.SetDataSize(std::max(value->DataSize, 0));
        std::copy(value->Data.begin(),
                  value->Data.begin() + std::min(value->DataCapacity(), result.DataCapacity()),
                  result.Data.begin());
        result.IsNull = value->IsNull;
        return;
      }
      case kFuncUpper:
      case kFuncLower: {
        std::string text = TextArgument(token, 0);
        SetTextResult(result, code == kFuncUpper ? LocaleUpperCase(language_id_, sort_id_, text)
                                                 : LocaleLowerCase(language_id_, sort_id_, text));
        return;
      }
      case kFuncSubstring:
        Substring(token, result);
        return;
      case kFuncReplace: {
        std::string text = TextArgument(token, 2);
        std::string replacement = TextArgument(token, 1);
        std::string search = TextArgument(token, 0);
        if (!search.empty() && search != replacement) {
          text = StrReplaceAll(search, replacement, text);
        }
        SetTextResult(result, text);
        return;
      }
      case kFuncPos:
      case kFuncOccurs: {
        bool text_null = false;
        std::string text = TextArgument(token, 1, &text_null);
        std::string search = TextArgument(token, 0);
        result.DataType = kExpTypeInteger;
        if (text_null) {
          SetNullResult(result);
          return;
        }
        if (code == kFuncOccurs) {
          SetInteger(result, static_cast<int64_t>(StrOccurs(search, text)));
          return;
        }
        size_t byte_position = search.empty() ? 0 : StrPosIndex(search, text);
        // Positions count characters, as SUBSTRING and LENGTH do.
        SetInteger(result, byte_position == 0
                               ? 0
                               : static_cast<int64_t>(internal::CharacterCount(
                                     std::string_view(text).substr(0, byte_position - 1))) +
                                     1);
        return;
      }
      case kFuncTrimLeading:
      case kFuncTrimTrailing:
      case kFuncTrimBoth: {
        std::string text = TextArgument(token, 1);
        std::string trim = TextArgument(token, 0);
        if (!trim.empty()) {
          if (code == kFuncTrimLeading) StrTrimLeftChar(text, trim[0]);
          if (code == kFuncTrimTrailing) StrTrimRightChar(text, trim[0]);
          if (code == kFuncTrimBoth) StrTrimChar(text, trim[0]);
        }
        SetTextResult(result, text);
        return;
      }
      case kFuncLength: {
        bool is_null = false;
        std::string text = TextArgument(token, 0, &is_null);
        result.DataType = kExpTypeInteger;
        if (is_null) {
          SetNullResult(result);
          return;
        }
        SetInteger(result, static_cast<int64_t>(internal::CharacterCount(text)));
        return;
      }
      case kFuncCast: {
        Scoped value(Sub(token.GetArgument(0)));
        AssignConvertedValue(result, *value);
        return;
      }
      case kFuncExtractYear:
      case kFuncExtractMonth:
      case kFuncExtractWeek:
      case kFuncExtractDay:
      case kFuncExtractDayOfWeek:
      case kFuncExtractDayOfYear:
      case kFuncExtractHour:
      case kFuncExtractMinute:
      case kFuncExtractSecond:
        Extract(code, token, result);
        return;
      case kFuncIf: {
        Scoped condition(Sub(token.GetArgument(0)));
        bool holds = !condition->IsNull && condition->DataAs<uint16_t>() != 0;
        Scoped chosen(Sub(token.GetArgument(holds ? 1 : 2)));
        AssignConvertedValue(result, *chosen);
        return;
      }
      case kFuncIfNull: {
        Scoped tested(Sub(token.GetArgument(0)));
        Scoped chosen(Sub(token.GetArgument(tested->IsNull ? 1 : 2)));
        AssignConvertedValue(result, *chosen);
        return;
      }
      case kFuncCoalesce: {
        for (int i = 0; i < token.ArgumentCount(); ++i) {
          Scoped value(Sub(token.GetArgument(i)));
          if (!value->IsNull) {
            AssignConvertedValue(result, *value);
            return;
          }
        }
        SetNullResult(result);
        return;
      }
      case kFuncAbs:
        Abs(token, result);
        return;
      case kFuncRound:
        Round(token, result);
        return;
      case kFuncTextSearch:
      case kFuncTextOccurs: {
        std::string search = TextArgument(token, 0);
        Scoped column(Sub(token.GetArgument(1)));
        std::string text = TextOf(*column);
        if (code == kFuncTextSearch) {
          SetBoolean(result, host_ != nullptr && host_->TextSearch(*column, search, text));
        } else {
          SetInteger(result, host_ != nullptr ? host_->TextOccurs(*column, search, text) : 0);
        }
        return;
      }
      case kFuncLastAutoInc:
      case kFuncIdentCurrent:
        SetInteger(result, host_ != nullptr ? host_->LastAutoIncValue(token) : 0);
        return;
      default:
        return;
    }
  }

  void Substring(const TExpToken& token, TExpToken& result) {
    std::string text = TextArgument(token, 0);
    int64_t from = std::max<int64_t>(IntegerArgument(token, 1), 1);
    int64_t characters = static_cast<int64_t>(internal::CharacterCount(text));
    int64_t length =
        token.GetArgument(2) != nullptr ? IntegerArgument(token, 2) : characters - from + 1;
    length = std::max<int64_t>(length, 0);
    std::string part;
    if (from <= characters && length > 0) {
      std::string tail =
          text.substr(internal::LeadingCharacters(text, static_cast<size_t>(from - 1)).size());
      part = internal::LeadingCharacters(tail, static_cast<size_t>(std::min(length, characters)));
    }
    SetTextResult(result, part);
  }

  void Extract(uint8_t code, const TExpToken& token, TExpToken& result) {
    Scoped value(Sub(token.GetArgument(0)));
    result.DataType = kExpTypeInteger;
    if (value->IsNull) {
      SetNullResult(result);
      return;
    }
    bool has_date = value->DataType != kExpTypeTime;
    bool has_time = value->DataType != kExpTypeDate;
    TDateTime date = 0;
    int32_t msecs = 0;
    if (value->DataType == kExpTypeDate) {
      date = DateValueToDateTime(value->DataAs<int32_t>());
    } else if (value->DataType == kExpTypeTime) {
      msecs = value->DataAs<int32_t>();
    } else {
      int32_t day = 0;
      SplitTimestampValue(value->DataAs<double>(), day, msecs);
      date = DateValueToDateTime(day);
    }
    int year = 0, month = 0, day = 0;
    if (has_date) DecodeDate(date, year, month, day);
    int64_t answer = 0;
    switch (code) {
      case kFuncExtractYear:
        answer = year;
        break;
      case kFuncExtractMonth:
        answer = month;
        break;
      case kFuncExtractDay:
        answer = day;
        break;
      case kFuncExtractWeek:
        answer = WeekOfYear(date);
        break;
      case kFuncExtractDayOfWeek:
        answer = IsoDayOfWeek(date);
        break;
      case kFuncExtractDayOfYear:
        answer = DayOfYear(date);
        break;
      case kFuncExtractHour:
        answer = has_time ? msecs / 3600000 : 0;
        break;
      case kFuncExtractMinute:
        answer = has_time ? (msecs / 60000) % 60 : 0;
        break;
      default:
        answer = has_time ? (msecs / 1000) % 60 : 0;
        break;
    }
    SetInteger(result, answer);
  }

  void Abs(const TExpToken& token, TExpToken& result) {
    Scoped value(Sub(token.GetArgument(0)));
    if (value->IsNull) {
      SetNullResult(result);
      return;
    }
    result.SetDataSize(value->DataSize);
    switch (value->DataType) {
      case kExpTypeSmallInt: {
        int16_t v = value->DataAs<int16_t>();
        result.SetDataValue<uint16_t>(static_cast<uint16_t>(v < 0 ? 0u - static_cast<uint16_t>(v)
                                                                  : static_cast<uint16_t>(v)));
        break;
      }
      case kExpTypeInteger: {
        int32_t v = value->DataAs<int32_t>();
        result.SetDataValue<uint32_t>(v < 0 ? 0u - static_cast<uint32_t>(v)
                                            : static_cast<uint32_t>(v));
        break;
      }
      case kExpTypeLargeInt: {
        int64_t v = value->DataAs<int64_t>();
        result.SetDataValue<uint64_t>(v < 0 ? 0u - static_cast<uint64_t>(v)
                                            : static_cast<uint64_t>(v));
        break;
      }
      case kExpTypeFloat:
        result.SetDataValue<double>(std::fabs(value->DataAs<double>()));
        break;
      case kExpTypeBcd: {
        int64_t raw = internal::CurrencyOf(*value).Raw();
        raw = raw == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max()
                                                         : std::llabs(raw);
        result.SetDataSize(std::max(result.DataSize, 34));
        CurrencyToBcdValue(value->Decimals, Currency::FromRaw(raw), result.Data.data());
        break;
      }
      default:
        std::copy(value->Data.begin(),
                  value->Data.begin() + std::min(value->DataCapacity(), result.DataCapacity()),
                  result.Data.begin());
        break;
    }
    result.IsNull = false;
  }

  void Round(const TExpToken& token, TExpToken& result) {
    Scoped value(Sub(token.GetArgument(0)));
    if (value->IsNull) {
      SetNullResult(result);
      return;
    }
    int places = token.GetArgument(1) != nullptr
                     ? static_cast<int>(std::clamp<int64_t>(IntegerArgument(token, 1), 0, 32))
                     : 0;
    if (value->DataType == kExpTypeBcd) {
      Currency rounded = RoundCurrency(places, internal::CurrencyOf(*value));
      result.SetDataSize(std::max(result.DataSize, 34));
      CurrencyToBcdValue(result.Decimals, rounded, result.Data.data());
    } else {
      result.SetDataValue<double>(RoundFloat(places, value->DataAs<double>()));
    }
    result.IsNull = false;
  }

  void Predicate(const TExpToken& token, TExpToken& result) {
    const uint8_t code = token.Code & kCodeMask;
    ZeroData(result);
    switch (code) {
      case kPredLike:
      case kPredNotLike: {
        Scoped value(Sub(token.GetArgument(0)));
        Scoped pattern(Sub(token.GetArgument(1)));
        bool like = !value->IsNull && !pattern->IsNull &&
                    StrLike(language_id_, sort_id_, TextOf(*value), TextOf(*pattern));
        SetBoolean(result, code == kPredLike ? like : !like);
        return;
      }
      case kPredIn:
      case kPredNotIn: {
        Scoped value(Sub(token.GetArgument(0)));
        bool found = false;
        for (int i = 1; i < token.ArgumentCount() && !found; ++i) {
          Scoped item(Sub(token.GetArgument(i)));
          found = Holds(kOpEqual, *value, *item);
        }
        SetBoolean(result, code == kPredIn ? found : !found);
        return;
      }
      case kPredBetween:
      case kPredNotBetween: {
        Scoped value(Sub(token.GetArgument(0)));
        Scoped low(Sub(token.GetArgument(1)));
        bool between = Holds(kOpGreaterOrEqual, *value, *low);
        if (between) {
          Scoped high(Sub(token.GetArgument(2)));
          between = Holds(kOpLessOrEqual, *value, *high);
        }
        SetBoolean(result, code == kPredBetween ? between : !between);
        return;
      }
      case kPredInSelect:
      case kPredNotInSelect: {
        Scoped value(Sub(token.GetArgument(0)));
        Scoped sub_select(Sub(token.GetArgument(1)));
        bool found = false;
        if (host_ != nullptr) {
          Scoped condition(AcquireExpToken());
          condition->Kind = kTokenBinary;
          condition->Code = kOpEqual;
          condition->Text = "=";
          condition->DataType = kExpTypeBoolean;
          condition->SetDataSize(2);
          condition->Left = &*value;
          condition->Right = &*sub_select;
          found = host_->SubSelectHasRows(*condition);
        }
        SetBoolean(result, code == kPredInSelect ? found : !found);
        return;
      }
      default:
        return;
    }
  }

  bool Holds(uint8_t code, const TExpToken& left, const TExpToken& right) {
    Scoped answer(AcquireExpToken());
    answer->Kind = kTokenConstant;
    answer->DataType = kExpTypeBoolean;
    answer->SetDataSize(2);
    EvaluateBinaryOperator(code, left, right, *answer, language_id_, sort_id_);
    return answer->DataAs<uint16_t>() != 0;
  }

  const uint8_t* record_;
  TExpressionHost* host_;
  uint16_t language_id_;
  uint16_t sort_id_;
};

// Cuts the text in a string result's Data to size - 1 bytes, never inside a character.
void TerminateString(TExpToken& result) {
  if (result.DataSize < 1) result.SetDataSize(1);
  std::string text = TextOf(result);
  std::string cut = CutUtf8(text, static_cast<size_t>(result.DataSize - 1));
  std::fill(result.Data.begin() + static_cast<std::ptrdiff_t>(cut.size()), result.Data.end(), 0);
}

}  // namespace

void AssignConvertedValue(TExpToken& result, const TExpToken& source) {
  if (source.IsNull) {
    result.IsNull = true;
    return;
  }
  result.IsNull = false;
  const size_t source_bytes =
      static_cast<size_t>(std::clamp(source.DataSize, 0, source.DataCapacity()));
  if (result.DataType == kExpTypeBlob || source.DataType == kExpTypeBlob) {
    if (result.DataType != kExpTypeString) {
      result.SetDataSize(static_cast<int32_t>(source_bytes));
      std::fill(result.Data.begin(), result.Data.end(), 0);
      std::copy_n(source.Data.begin(), source_bytes, result.Data.begin());
    } else {
      size_t n = std::min(source_bytes, static_cast<size_t>(std::max(result.DataSize, 0)));
      std::fill(result.Data.begin(), result.Data.end(), 0);
      std::copy_n(source.Data.begin(), n, result.Data.begin());
      TerminateString(result);
    }
    return;
  }
  if (result.DataType == kExpTypeBoolean &&
      (source.DataType == kExpTypeInteger || source.DataType == kExpTypeLargeInt ||
       source.DataType == kExpTypeBcd)) {
    bool non_zero = source.DataType == kExpTypeBcd ? internal::CurrencyOf(source).Raw() != 0
                                                   : internal::IntegralOf(source) != 0;
    std::fill(result.Data.begin(), result.Data.end(), 0);
    result.SetDataValue<uint16_t>(non_zero ? 1 : 0);
    return;
  }
  uint8_t buffer[kConvertBufferSize] = {};
  std::memcpy(buffer, source.Data.data(),
              std::min(source_bytes, static_cast<size_t>(kConvertBufferSize)));
  ConvertFieldValue(source.DataType, source.DataSize, source.Decimals, result.DataType,
                    result.DataSize, result.Decimals, buffer);
  if (result.DataSize < 1 && result.DataType != kExpTypeUnknown) {
    result.SetDataSize(result.DataType == kExpTypeString ? 1 : 0);
  }
  std::fill(result.Data.begin(), result.Data.end(), 0);
  std::memcpy(result.Data.data(), buffer,
              std::min(static_cast<size_t>(std::max(result.DataSize, 0)),
                       static_cast<size_t>(kConvertBufferSize)));
  if (result.DataType == kExpTypeString) TerminateString(result);
}

TExpToken* EvaluateExpression(const TExpToken& token, const uint8_t* record_buffer,
                              TExpressionHost* host, uint16_t language_id, uint16_t sort_id) {
  return Evaluator(record_buffer, host, language_id, sort_id).Evaluate(token);
}

}  // namespace dorvik::marl
