/*
 * Converts field values in place inside a buffer of kConvertBufferSize bytes, and translates
 * between SQL literals, local texts and stored values. ConvertFieldValue settles equal and
 * pass-through types itself; for the rest it copies the source bytes, clears the buffer and lets
 * ConvertDifferent write the result. Text readers report bad input by raising, which is caught
 * there and turned into the target type's zero. A date is stored as a day number, a time as
 * milliseconds within the day, and a timestamp as a double of day number times milliseconds per
 * day plus the time; kZeroDateDay ties these to TDateTime.
 */
#include "engine/expr/value_convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>

#include "engine/base/errors.h"
#include "engine/base/numbers.h"
#include "engine/base/text.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/expression_internal.h"
#include "engine/include/marl/sql_literals.h"
#include "platform/rtl/formatting.h"

namespace dorvik::marl {

namespace {

// Values sit in a plain byte buffer with no alignment promised for T, so they are copied out with
// memcpy rather than read through a cast pointer.
template <typename T>
T Load(const uint8_t* p) {
  T value;
  std::memcpy(&value, p, sizeof(T));
  return value;
}

template <typename T>
void Store(uint8_t* p, T value) {
  std::memcpy(p, &value, sizeof(T));
}

// Stops at the first zero byte or at the end of the buffer, so a text that fills it without a
// terminator is still read within bounds.
std::string ReadText(const uint8_t* buffer) {
  const char* text = reinterpret_cast<const char*>(buffer);
  size_t length = 0;
  while (length < static_cast<size_t>(kConvertBufferSize) && text[length] != 0) ++length;
  return std::string(text, length);
}

// The text put back into the buffer: at most 250 bytes, never half a character, zero after it.
void WriteText(uint8_t* buffer, std::string_view text) {
  std::string cut = CutUtf8(text, kConvertBufferSize - 1);
  std::memcpy(buffer, cut.data(), cut.size());
  buffer[cut.size()] = 0;
}

bool IsIntegral(uint8_t type) {
  return type == kExpTypeSmallInt || type == kExpTypeInteger || type == kExpTypeWord ||
         type == kExpTypeLargeInt;
}

// Widens to 64 bits by the source type's own sign rule: the bytes FF FF give -1 as a smallint but
// 65535 as a word. The default branch reads eight bytes, so callers must pass an integral type.
int64_t LoadIntegral(uint8_t type, const uint8_t* p) {
  switch (type) {
    case kExpTypeSmallInt:
      return Load<int16_t>(p);
    case kExpTypeWord:
      return Load<uint16_t>(p);
    case kExpTypeInteger:
      return Load<int32_t>(p);
    default:
      return Load<int64_t>(p);
  }
}

// Stores an integer in an integral type; false when it does not fit.
bool StoreIntegral(uint8_t type, int64_t value, uint8_t* p) {
  switch (type) {
    case kExpTypeSmallInt:
      if (value < std::numeric_limits<int16_t>::min() ||
          value > std::numeric_limits<int16_t>::max()) {
        return false;
      }
      Store<int16_t>(p, static_cast<int16_t>(value));
      return true;
    case kExpTypeWord:
      if (value < 0 || value > std::numeric_limits<uint16_t>::max()) return false;
      Store<uint16_t>(p, static_cast<uint16_t>(value));
      return true;
    case kExpTypeInteger:
      if (value < std::numeric_limits<int32_t>::min() ||
          value > std::numeric_limits<int32_t>::max()) {
        return false;
      }
      Store<int32_t>(p, static_cast<int32_t>(value));
      return true;
    default:
      Store<int64_t>(p, value);
      return true;
  }
}

// A real truncated toward zero into an integral type; false when it does not fit.
bool StoreTruncated(uint8_t type, double value, uint8_t* p) {
  // NaN and infinities are refused first, because casting them to an integer is undefined. Then
  // -2.7 becomes -2, while 3e9 passes the 64-bit test below and is refused by StoreIntegral when
  // the target is a 32-bit integer.
  if (!std::isfinite(value)) return false;
  double truncated = std::trunc(value);
  // 2^63 is the first double beyond int64.
  if (truncated < -9223372036854775808.0 || truncated >= 9223372036854775808.0) return false;
  return StoreIntegral(type, static_cast<int64_t>(truncated), p);
}

// What a failed conversion leaves: the target type's zero.
void StoreZero(uint8_t type, int decimals, uint8_t* p) {
  // Clears the whole buffer first, so nothing a failed rule wrote remains. For dates and
  // timestamps zero means 1899-12-30, not day number 0, and a BCD zero must carry its decimals;
  // for the other types zero bytes are enough.
  std::memset(p, 0, kConvertBufferSize);
  switch (type) {
    case kExpTypeDate:
      Store<int32_t>(p, kZeroDateDay);
      break;
    case kExpTypeTimestamp:
      Store<double>(p, static_cast<double>(kZeroDateDay) * kMSecsPerDayValue);
      break;
    case kExpTypeBcd:
      CurrencyToBcdValue(decimals, Currency(), p);
      break;
    default:
      break;
  }
}

// The source value's raw bytes put into a bytes target.
bool StoreRaw(const uint8_t* source, int source_size, int target_size, uint8_t* p) {
  // The smaller of the two sizes counts, and a negative size copies nothing.
  int n = std::clamp(std::min(source_size, target_size), 0, kConvertBufferSize);
  std::memcpy(p, source, static_cast<size_t>(n));
  return true;
}

bool StoreCurrency(Currency value, int decimals, uint8_t* p) {
  CurrencyToBcdValue(decimals, value, p);
  return true;
}

// An integral value as currency (value x 10,000); false when it does not fit.
std::optional<Currency> IntegralToCurrency(int64_t value) {
  // The limit is tested before multiplying, since signed overflow is undefined. With a scale of
  // 10,000 the largest whole value is 922337203685477; one more is refused.
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / Currency::kScale;
  if (value > kLimit || value < -kLimit) return std::nullopt;
  return Currency::FromRaw(value * Currency::kScale);
}

bool IsBytes(uint8_t type) { return type == kExpTypeBytes || type == kExpTypeVarBytes; }

// Failed and no rule both make ConvertFieldValue return false, but they leave different bytes. A
// text that is no date leaves the zero date, whereas an integer sent to a date has no rule and
// leaves plain zero bytes.
enum class Outcome { kConverted, kFailed, kNoRule };

Outcome Done(bool converted) { return converted ? Outcome::kConverted : Outcome::kFailed; }

// The conversions from a text. Readers raise on bad text; the caller turns that into failure.
Outcome FromString(const std::string& text, int source_size, uint8_t target, int target_size,
                   int target_decimals, uint8_t* p) {
  switch (target) {
    case kExpTypeDate:
      Store<int32_t>(p, DateTimeToDateValue(SqlStrToDate(text)));
      return Outcome::kConverted;
    case kExpTypeTime:
      Store<int32_t>(p, DateTimeToTimeValue(SqlStrToTime(text)));
      return Outcome::kConverted;
    case kExpTypeTimestamp:
      Store<double>(p, DateTimeToTimestampValue(SqlStrToDateTime(text)));
      return Outcome::kConverted;
    case kExpTypeBoolean:
      Store<uint16_t>(p, NormalizeBoolean(SqlStrToBool(text) ? 1 : 0));
      return Outcome::kConverted;
    case kExpTypeSmallInt:
    case kExpTypeInteger:
    case kExpTypeWord:
    case kExpTypeLargeInt: {
      int64_t value = 0;
      // Two checks are needed: "12abc" fails here as no number, while "70000" is read and then
      // refused by StoreIntegral for a smallint.
      if (!TryStrToInt64(text, value)) return Outcome::kFailed;
      return Done(StoreIntegral(target, value, p));
    }
    case kExpTypeFloat:
      Store<double>(p, SqlStrToFloat(text));
      return Outcome::kConverted;
    case kExpTypeBcd:
      // SQL numbers always use "." whatever the user's own decimal separator is.
      return Done(StoreCurrency(SqlStrToCurr(text), target_decimals, p));
    case kExpTypeBytes:
    case kExpTypeVarBytes: {
      // The text was read up to its first zero byte and may be shorter than the declared source
      // size, so its own length bounds the copy as well. "abc" with source size 4 and target size
      // 10 copies three bytes; the rest stay zero.
      int n = std::clamp(std::min(source_size, target_size), 0, kConvertBufferSize);
      std::memcpy(p, text.data(), std::min(text.size(), static_cast<size_t>(n)));
      return Outcome::kConverted;
    }
    default:
      return Outcome::kNoRule;
  }
}

// Converts between two different types. `source` is a copy of the source bytes; `p` the
// zero-filled buffer.
Outcome ConvertDifferent(uint8_t st, int ss, uint8_t tt, int ts, int td, const uint8_t* source,
                         uint8_t* p) {
  // Bytes are copied as they stand, without parsing, so they must already be in the target type's
  // layout.
  if (IsBytes(st)) {
    if (tt == kExpTypeBlob) return Outcome::kNoRule;
    return Done(StoreRaw(source, ss, ts, p));
  }
  // Other values go into bytes in their stored form. The type's own width is used before the
  // declared size, so an integer gives four bytes at most. Texts are left to FromString, which
  // stops at their end.
  if (IsBytes(tt) && st != kExpTypeString) {
    int size = ExpTypeFixedSize(st) > 0 ? ExpTypeFixedSize(st) : ss;
    return Done(StoreRaw(source, size, ts, p));
  }
  switch (st) {
    case kExpTypeString:
      return FromString(ReadText(source), ss, tt, ts, td, p);
    case kExpTypeDate: {
      int32_t day = Load<int32_t>(source);
      if (tt == kExpTypeString) {
        WriteText(p, DateToSqlStr(DateValueToDateTime(day)));
        return Outcome::kConverted;
      }
      if (tt == kExpTypeTimestamp) {
        // The day is cast before the product is formed: in 32 bits it would overflow from day 25
        // on, at 86,400,000 milliseconds a day.
        Store<double>(p, static_cast<double>(day) * kMSecsPerDayValue);
        return Outcome::kConverted;
      }
      return Outcome::kNoRule;
    }
    case kExpTypeBoolean: {
      uint16_t value = NormalizeBoolean(Load<uint16_t>(source));
      if (tt == kExpTypeString) {
        WriteText(p, BoolToSqlStr(value != 0));
        return Outcome::kConverted;
      }
      if (IsIntegral(tt)) return Done(StoreIntegral(tt, value, p));
      // Raw currency is the value times 10,000, so true becomes 10000, which is 1.
      if (tt == kExpTypeBcd) return Done(StoreCurrency(Currency::FromRaw(value * 10000), td, p));
      return Outcome::kNoRule;
    }
    case kExpTypeSmallInt:
    case kExpTypeInteger:
    case kExpTypeWord:
    case kExpTypeLargeInt: {
      int64_t value = LoadIntegral(st, source);
      if (tt == kExpTypeString) {
        WriteText(p, std::to_string(value));
        return Outcome::kConverted;
      }
      if (tt == kExpTypeBoolean) {
        // Just the two-byte integer types become booleans; the wider ones have no rule. Any
        // nonzero smallint such as 5 is normalized to the stored form of true.
        if (st != kExpTypeSmallInt && st != kExpTypeWord) return Outcome::kNoRule;
        Store<uint16_t>(p, NormalizeBoolean(Load<uint16_t>(source)));
        return Outcome::kConverted;
      }
      if (IsIntegral(tt)) return Done(StoreIntegral(tt, value, p));
      if (tt == kExpTypeFloat) {
        Store<double>(p, static_cast<double>(value));
        return Outcome::kConverted;
      }
      if (tt == kExpTypeBcd) {
        std::optional<Currency> currency = IntegralToCurrency(value);
        return Done(currency && StoreCurrency(*currency, td, p));
      }
      return Outcome::kNoRule;
    }
    case kExpTypeFloat: {
      double value = Load<double>(source);
      if (tt == kExpTypeString) {
        WriteText(p, FloatToSqlStr(value));
        return Outcome::kConverted;
      }
      if (IsIntegral(tt)) return Done(StoreTruncated(tt, value, p));
      // There is no range check at this point: a value such as 1e300 becomes a failure through the
      // exception that the caller catches.
      if (tt == kExpTypeBcd) return Done(StoreCurrency(Currency::FromDouble(value), td, p));
      return Outcome::kNoRule;
    }
    case kExpTypeBcd: {
      Currency value = BcdValueToCurrency(source);
      if (tt == kExpTypeString) {
        WriteText(p, CurrToStr(value, DefaultFormatSettings()));
        return Outcome::kConverted;
      }
      // Integer division drops the decimals toward zero, as for reals: raw -29900 divided by
      // 10,000 gives -2.
      if (IsIntegral(tt)) return Done(StoreIntegral(tt, value.Raw() / Currency::kScale, p));
      if (tt == kExpTypeFloat) {
        Store<double>(p, static_cast<double>(value.Raw()) / Currency::kScale);
        return Outcome::kConverted;
      }
      return Outcome::kNoRule;
    }
    case kExpTypeTime: {
      int32_t msecs = Load<int32_t>(source);
      if (tt == kExpTypeString) {
        WriteText(p, TimeToSqlStr(true, TimeValueToDateTime(msecs)));
        return Outcome::kConverted;
      }
      if (tt == kExpTypeTimestamp) {
        Store<double>(p, static_cast<double>(kZeroDateDay) * kMSecsPerDayValue + msecs);
        return Outcome::kConverted;
      }
      return Outcome::kNoRule;
    }
    case kExpTypeTimestamp: {
      double msecs = Load<double>(source);
      // This must come before the split, which answers a NaN or infinity with day 0 and time 0 and
      // has no way to report it.
      if (!std::isfinite(msecs)) return Outcome::kFailed;
      if (tt == kExpTypeString) {
        WriteText(p, DateTimeToSqlStr(true, TimestampValueToDateTime(msecs)));
        return Outcome::kConverted;
      }
      int32_t day = 0;
      int32_t time = 0;
      SplitTimestampValue(msecs, day, time);
      if (tt == kExpTypeDate) {
        Store<int32_t>(p, day);
        return Outcome::kConverted;
      }
      if (tt == kExpTypeTime) {
        Store<int32_t>(p, time);
        return Outcome::kConverted;
      }
      return Outcome::kNoRule;
    }
    default:
      return Outcome::kNoRule;
  }
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return internal::AsciiUpper(std::string(a)) == internal::AsciiUpper(std::string(b));
}

// The reader's result is thrown away; finishing without an exception is the whole test.
template <typename Reader>
bool Accepts(Reader reader) {
  try {
    reader();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Allows one leading sign and then nothing but digits, so "+5" passes while "-", " 5" and "1.5"
// fail. The digits are checked here so that the accepted form does not depend on TryStrToInt64,
// which then rules out numbers beyond 64 bits.
bool IsDecimalIn(std::string_view text, int64_t low, int64_t high) {
  int64_t value = 0;
  if (text.empty()) return false;
  size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
  if (i == text.size()) return false;
  for (size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
  }
  if (!TryStrToInt64(text, value)) return false;
  return value >= low && value <= high;
}

}  // namespace

int32_t DateTimeToDateValue(TDateTime value) {
  return static_cast<int32_t>(kZeroDateDay + static_cast<int64_t>(std::trunc(value)));
}

// The fraction is a time of day whatever the sign: -1.25 gives 0.25, or 21,600,000 milliseconds,
// which is 06:00. Rounding is needed because most times have no exact binary fraction.
int32_t DateTimeToTimeValue(TDateTime value) {
  double fraction = std::fabs(value - std::trunc(value));
  return static_cast<int32_t>(std::llround(fraction * kMSecsPerDayValue));
}

double DateTimeToTimestampValue(TDateTime value) {
  return static_cast<double>(DateTimeToDateValue(value)) * kMSecsPerDayValue +
         DateTimeToTimeValue(value);
}

TDateTime DateValueToDateTime(int32_t day) { return static_cast<double>(day) - kZeroDateDay; }

TDateTime TimeValueToDateTime(int32_t msecs) {
  return static_cast<double>(msecs) / kMSecsPerDayValue;
}

// Undoes DateTimeToTimestampValue. For 06:00 on the day before the zero date, the day part is -1
// and the fraction 0.25, giving -1.25. Adding the fraction would give -0.75, which means 18:00 on
// the zero date itself.
TDateTime TimestampValueToDateTime(double msecs) {
  int32_t day = 0;
  int32_t time = 0;
  SplitTimestampValue(msecs, day, time);
  double date = DateValueToDateTime(day);
  double fraction = TimeValueToDateTime(time);
  // A negative TDateTime keeps its time of day as a positive fraction away from zero.
  return date >= 0 ? date + fraction : date - fraction;
}

void SplitTimestampValue(double msecs, int32_t& day, int32_t& time) {
  // The bound keeps the value inside the range llround can return; anything beyond it, or not
  // finite, gives day 0 and time 0.
  if (!std::isfinite(msecs) || std::fabs(msecs) > 9.0e17) {
    day = 0;
    time = 0;
    return;
  }
  int64_t whole = std::llround(msecs);
  int64_t days = whole / kMSecsPerDayValue;
  int64_t rest = whole % kMSecsPerDayValue;
  // C++ division rounds toward zero, so a negative value leaves a negative rest. For -1 the result
  // is day 0 and rest -1, corrected here to day -1 and 86,399,999, which keeps the time within the
  // day.
  if (rest < 0) {
    rest += kMSecsPerDayValue;
    --days;
  }
  // Values under the bound above can still reach about ten billion days, more than 32 bits hold.
  day = static_cast<int32_t>(std::clamp<int64_t>(days, std::numeric_limits<int32_t>::min(),
                                                 std::numeric_limits<int32_t>::max()));
  time = static_cast<int32_t>(rest);
}

Currency BcdValueToCurrency(const uint8_t* bcd) {
  TBcd value;
  // Ties the in-memory struct to the 34 bytes that ExpTypeFixedSize gives for a stored BCD.
  static_assert(sizeof(TBcd) == 34);
  std::memcpy(&value, bcd, sizeof(TBcd));
  return BcdToCurrency(value);
}

void CurrencyToBcdValue(int decimals, Currency value, uint8_t* bcd) {
  TBcd result;
  // Currency keeps four decimals, so a larger count has nothing to show and a negative one counts
  // as none.
  CurrencyToBcd(std::clamp(decimals, 0, 4), value, result);
  std::memcpy(bcd, &result, sizeof(TBcd));
}

// The buffer must have kConvertBufferSize bytes whatever the declared sizes, because all of it may
// be read and cleared. Between equal types the result is true, and just texts and bytes are cut to
// the smaller size.
bool ConvertFieldValue(uint8_t source_type, int source_size, int /*source_decimals*/,
                       uint8_t target_type, int target_size, int target_decimals, uint8_t* buffer) {
  if (source_type == target_type) {
    if (source_type == kExpTypeString) {
      std::string text = ReadText(buffer);
      size_t keep = static_cast<size_t>(
          std::clamp(std::min(source_size, target_size), 0, kConvertBufferSize - 1));
      // The cut copy is made before the buffer is cleared, since the text lives there. Keeping at
      // most one byte less than the buffer leaves room for the terminator.
      std::string cut = CutUtf8(text, keep);
      std::memset(buffer, 0, kConvertBufferSize);
      std::memcpy(buffer, cut.data(), cut.size());
    } else if (IsBytes(source_type)) {
      int keep = std::clamp(std::min(source_size, target_size), 0, kConvertBufferSize);
      std::memset(buffer + keep, 0, static_cast<size_t>(kConvertBufferSize - keep));
    }
    return true;
  }
  auto passes_through = [](uint8_t type) {
    return type == 0 || type == 13 || type == 14 || type == 16 || type == 17;
  };
  // These types are reported as converted with the buffer untouched. Blob is tested as a source
  // here, not as a target.
  if (source_type == kExpTypeBlob || passes_through(source_type) || passes_through(target_type)) {
    return true;
  }
  // Source and target share the buffer, so the rules read from this copy while they write. They
  // also rely on the cleared buffer: a bytes rule copies its bytes and writes nothing after them.
  uint8_t source[kConvertBufferSize];
  std::memcpy(source, buffer, sizeof(source));
  std::memset(buffer, 0, kConvertBufferSize);
  Outcome outcome = Outcome::kFailed;
  try {
    outcome = ConvertDifferent(source_type, source_size, target_type, target_size, target_decimals,
                               source, buffer);
  } catch (const std::exception&) {
    outcome = Outcome::kFailed;
  }
  // A pair without a rule leaves the buffer zero-filled; a failed rule stores the type's zero.
  if (outcome == Outcome::kNoRule) std::memset(buffer, 0, kConvertBufferSize);
  if (outcome == Outcome::kFailed) StoreZero(target_type, target_decimals, buffer);
  return outcome == Outcome::kConverted;
}

bool SqlTextToValue(uint8_t* buffer, uint8_t data_type) {
  if (data_type != kExpTypeDate && data_type != kExpTypeTime && data_type != kExpTypeTimestamp) {
    return true;
  }
  // The text must be read out before the buffer is cleared, because the value takes its place.
  // Other types returned above with their text intact.
  std::string text = ReadText(buffer);
  std::memset(buffer, 0, kConvertBufferSize);
  try {
    if (data_type == kExpTypeDate) {
      Store<int32_t>(buffer, DateTimeToDateValue(SqlStrToDate(text)));
    } else if (data_type == kExpTypeTime) {
      Store<int32_t>(buffer, DateTimeToTimeValue(SqlStrToTime(text)));
    } else {
      Store<double>(buffer, DateTimeToTimestampValue(SqlStrToDateTime(text)));
    }
    return true;
  } catch (const std::exception&) {
    StoreZero(data_type, 0, buffer);
    return false;
  }
}

bool IsValidSqlValue(std::string_view text, uint8_t data_type) {
  if (data_type == kExpTypeString || IsBytes(data_type)) return true;
  // Empty text is let through before the type is looked at; IsDecimalIn would refuse it.
  if (text.empty()) return true;
  switch (data_type) {
    case kExpTypeDate:
      return EqualsIgnoringCase(text, "CURRENT_DATE") || Accepts([&] { SqlStrToDate(text); });
    case kExpTypeTime:
      return EqualsIgnoringCase(text, "CURRENT_TIME") || Accepts([&] { SqlStrToTime(text); });
    case kExpTypeTimestamp:
      // A timestamp is the widest case: a full date and time, a date alone, a time alone or any of
      // the three keywords will do.
      return EqualsIgnoringCase(text, "CURRENT_TIMESTAMP") ||
             EqualsIgnoringCase(text, "CURRENT_DATE") || EqualsIgnoringCase(text, "CURRENT_TIME") ||
             Accepts([&] { SqlStrToDate(text); }) || Accepts([&] { SqlStrToDateTime(text); }) ||
             Accepts([&] { SqlStrToTime(text); });
    case kExpTypeBoolean:
      return Accepts([&] { SqlStrToBool(text); });
    case kExpTypeFloat:
      return Accepts([&] { SqlStrToFloat(text); });
    case kExpTypeBcd:
      return Accepts([&] { SqlStrToCurr(text); });
    case kExpTypeSmallInt:
      return IsDecimalIn(text, -32768, 32767);
    case kExpTypeWord:
      return IsDecimalIn(text, 0, 65535);
    case kExpTypeInteger:
      return IsDecimalIn(text, std::numeric_limits<int32_t>::min(),
                         std::numeric_limits<int32_t>::max());
    case kExpTypeLargeInt:
      return IsDecimalIn(text, std::numeric_limits<int64_t>::min(),
                         std::numeric_limits<int64_t>::max());
    default:
      return true;
  }
}

std::string LocalTextToSqlValue(std::string_view text, uint8_t data_type) {
  // This cut copy is the fallback when a date or time cannot be read, so the caller gets the typed
  // text back, not an error. The readers below still see the uncut text.
  std::string result = CutUtf8(text, kTokenNameMax);
  if (text.empty()) return result;
  const FormatSettings& local = DefaultFormatSettings();
  TDateTime value = 0;
  switch (data_type) {
    case kExpTypeDate:
      if (EqualsIgnoringCase(text, "DATE")) return "CURRENT_DATE";
      if (TryStrToDate(text, value, local)) return DateToSqlStr(value);
      return result;
    case kExpTypeTime:
      if (EqualsIgnoringCase(text, "TIME")) return "CURRENT_TIME";
      if (TryStrToTime(text, value, local)) return TimeToSqlStr(true, value);
      return result;
    case kExpTypeTimestamp:
      if (EqualsIgnoringCase(text, "NOW")) return "CURRENT_TIMESTAMP";
      if (EqualsIgnoringCase(text, "DATE")) return "CURRENT_DATE";
      if (EqualsIgnoringCase(text, "TIME")) return "CURRENT_TIME";
      // The first reader that accepts the text decides the form of the literal, so the fuller date
      // and time is tried before a date or a time alone.
      if (TryStrToDateTime(text, value, local)) return DateTimeToSqlStr(true, value);
      if (TryStrToDate(text, value, local)) return DateToSqlStr(value);
      if (TryStrToTime(text, value, local)) return TimeToSqlStr(true, value);
      return result;
    case kExpTypeFloat:
      // Reads with the local separators and writes with the SQL point, so "2,5" becomes "2.5". An
      // exception for unreadable text is not caught here and reaches the caller.
      return FloatToSqlStr(StrToFloat(text, local));
    case kExpTypeBcd:
      return CurrToSqlStr(StrToCurr(text, local));
    default:
      return result;
  }
}

// Zero means the type has no fixed width; ConvertDifferent then falls back to the declared size.
int32_t ExpTypeFixedSize(uint8_t type) {
  switch (type) {
    case kExpTypeDate:
    case kExpTypeInteger:
    case kExpTypeTime:
      return 4;
    case kExpTypeBoolean:
    case kExpTypeSmallInt:
    case kExpTypeWord:
      return 2;
    case kExpTypeFloat:
    case kExpTypeTimestamp:
    case kExpTypeLargeInt:
      return 8;
    case kExpTypeBcd:
      return 34;
    default:
      return 0;
  }
}

int32_t FieldValueSize(uint8_t type, int32_t length) {
  switch (type) {
    case kExpTypeString:
      // One byte more for the terminator: a declared length of 30 takes 31 bytes. Bytes carry no
      // terminator.
      return length + 1;
    case kExpTypeBytes:
    case kExpTypeVarBytes:
      return length;
    default:
      return ExpTypeFixedSize(type);
  }
}

}  // namespace dorvik::marl
