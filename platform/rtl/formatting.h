#pragma once
// Number and date texts: formatting masks, conversions both ways, and Format().
// Every function reads its separators, names and formats from the FormatSettings it is given
// (DefaultFormatSettings() when none), never from the C locale.
// Conversions from text raise EConvertError with the platform's messages:
//   "'%s' is not a valid integer value", "'%s' is not a valid floating point value",
//   "'%s' is not a valid date", "'%s' is not a valid time", "'%s' is not a valid date and time".

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"

namespace dorvik {

// ---- Dates and times ----

// Mask letters (case-insensitive): d dd ddd dddd ddddd (short date) dddddd (long date), m mm mmm
// mmmm (an m right after an h is minutes), yy yyyy, h hh (12-hour when am/pm follows), n nn, s ss,
// z zzz, t (short time) tt (long time), c (short date, then the long time unless midnight),
// am/pm a/p (case as written), ampm (TimeAMString/TimePMString), / (DateSeparator),
// : (TimeSeparator), '...' and "..." literal text. An empty mask means "c".
std::string FormatDateTime(std::string_view format, TDateTime value,
                           const FormatSettings& fs = DefaultFormatSettings());
std::string DateToStr(TDateTime value, const FormatSettings& fs = DefaultFormatSettings());
std::string TimeToStr(TDateTime value, const FormatSettings& fs = DefaultFormatSettings());
std::string DateTimeToStr(TDateTime value, const FormatSettings& fs = DefaultFormatSettings());

// Dates are read as two or three numbers joined by DateSeparator, in the order of
// ShortDateFormat (day, month or year first). A missing year is the current year; a year of one
// or two digits is placed by TwoDigitYearCenturyWindow against the clock's current year.
// Times are hours[:minutes[:seconds[<decimal separator>milliseconds]]] with an optional AM/PM
// (TimeAMString/TimePMString or "AM"/"PM") before or after. Blanks around are allowed.
TDateTime StrToDate(std::string_view s, const FormatSettings& fs = DefaultFormatSettings());
bool TryStrToDate(std::string_view s, TDateTime& value,
                  const FormatSettings& fs = DefaultFormatSettings());
TDateTime StrToDateDef(std::string_view s, TDateTime fallback,
                       const FormatSettings& fs = DefaultFormatSettings());
TDateTime StrToTime(std::string_view s, const FormatSettings& fs = DefaultFormatSettings());
bool TryStrToTime(std::string_view s, TDateTime& value,
                  const FormatSettings& fs = DefaultFormatSettings());
TDateTime StrToTimeDef(std::string_view s, TDateTime fallback,
                       const FormatSettings& fs = DefaultFormatSettings());
// A date optionally followed by a time, or a time alone (on 30 December 1899).
TDateTime StrToDateTime(std::string_view s, const FormatSettings& fs = DefaultFormatSettings());
bool TryStrToDateTime(std::string_view s, TDateTime& value,
                      const FormatSettings& fs = DefaultFormatSettings());
TDateTime StrToDateTimeDef(std::string_view s, TDateTime fallback,
                           const FormatSettings& fs = DefaultFormatSettings());

// ---- Numbers ----

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// ffGeneral: shortest text of at most `precision` significant digits; exponent form ("1E20",
//   "1.5E-5") when the integer part needs more digits than the precision or the value is below
//   0.0001; `digits` is the minimum count of exponent digits.
// ffExponent: d.ddd with `precision` digits, "E", sign and at least `digits` (0..4) exponent
// digits. ffFixed, ffNumber (with thousand separators), ffCurrency (CurrencyString placed by
//   CurrencyFormat/NegCurrFormat): `digits` decimals, at most `precision` significant digits,
//   falling back to ffGeneral when the integer part needs more than `precision` digits.
// Halves round away from zero, as the platform's decimal conversion does.
// NaN and infinities give "NAN", "INF" and "-INF".
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const FormatSettings& fs = DefaultFormatSettings());
// FloatToStrF(value, ffGeneral, 15, 0).
std::string FloatToStr(double value, const FormatSettings& fs = DefaultFormatSettings());
// Sections "positive;negative;zero". In a section: 0 (digit), # (optional digit), . (decimal
// separator), , (thousand separators), E+ E- e+ e- (exponent, its 0s give the minimum digits),
// '...' "..." literal text; other characters are copied. An empty mask, or a value with more
// than 18 integer digits under a mask without exponent, gives FloatToStr.
std::string FormatFloat(std::string_view format, double value,
                        const FormatSettings& fs = DefaultFormatSettings());
std::string FormatCurr(std::string_view format, Currency value,
                       const FormatSettings& fs = DefaultFormatSettings());
// Up to four decimals, no trailing zeros, no thousand separators, never an exponent.
std::string CurrToStr(Currency value, const FormatSettings& fs = DefaultFormatSettings());
std::string CurrToStrF(Currency value, TFloatFormat format, int digits,
                       const FormatSettings& fs = DefaultFormatSettings());

// Decimal integers with an optional sign, or hexadecimal with "$" or "0x"; leading blanks are
// allowed. Values outside the type's range are invalid.
int StrToInt(std::string_view s);
bool TryStrToInt(std::string_view s, int& value);
int StrToIntDef(std::string_view s, int fallback);
std::int64_t StrToInt64(std::string_view s);
bool TryStrToInt64(std::string_view s, std::int64_t& value);
std::int64_t StrToInt64Def(std::string_view s, std::int64_t fallback);

// Optional sign, digits with DecimalSeparator, optional exponent; blanks around are allowed.
// Thousand separators are not accepted.
double StrToFloat(std::string_view s, const FormatSettings& fs = DefaultFormatSettings());
bool TryStrToFloat(std::string_view s, double& value,
                   const FormatSettings& fs = DefaultFormatSettings());
double StrToFloatDef(std::string_view s, double fallback,
                     const FormatSettings& fs = DefaultFormatSettings());
// Same syntax; the decimal text is rounded half to even to four decimals without passing
// through a double. Out-of-range values are invalid.
Currency StrToCurr(std::string_view s, const FormatSettings& fs = DefaultFormatSettings());
bool TryStrToCurr(std::string_view s, Currency& value,
                  const FormatSettings& fs = DefaultFormatSettings());
Currency StrToCurrDef(std::string_view s, Currency fallback,
                      const FormatSettings& fs = DefaultFormatSettings());

// ---- Format ----

// One argument of Format(); built implicitly from integers, floating point, Currency, text and
// pointers.
struct FormatArg {
  enum class Kind { kInt, kUnsigned, kFloat, kCurrency, kString, kPointer };
  Kind kind;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double f = 0;
  Currency c;
  std::string_view s;
  const void* p = nullptr;
  char ch = 0;    // storage for a single char argument, which s then views
  int bits = 64;  // width of an integer argument: %x shows a negative int in 32 bits

  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>)
      FormatArg(T v) {  // NOLINT: implicit on purpose
    bits = static_cast<int>(sizeof(T) * 8);
    if constexpr (std::is_signed_v<T>) {
      kind = Kind::kInt;
      i = v;
    } else {
      kind = Kind::kUnsigned;
      u = v;
    }
  }
  FormatArg(char v) : kind(Kind::kString), ch(v) { s = std::string_view(&ch, 1); }
  FormatArg(bool) = delete;  // no conversion takes a Boolean
  template <std::floating_point T>
  FormatArg(T v) : kind(Kind::kFloat), f(static_cast<double>(v)) {}
  FormatArg(Currency v) : kind(Kind::kCurrency), c(v) {}
  FormatArg(std::string_view v) : kind(Kind::kString), s(v) {}
  FormatArg(const std::string& v) : kind(Kind::kString), s(v) {}
  FormatArg(const char* v) : kind(Kind::kString), s(v) {}
  FormatArg(const void* v) : kind(Kind::kPointer), p(v) {}
  FormatArg(const FormatArg& other) { *this = other; }
  FormatArg& operator=(const FormatArg& other);
};

// "%" [index ":"] ["-"] [width] ["." precision] type, with type d u x (integers; precision = least
// digits), e f g n m (floating point and Currency; f and n default to 2 decimals, m formats as
// money with CurrencyDecimals), s (text; precision = most characters), p (pointer); "*" takes a
// width or precision from the arguments; "%%" is a percent sign. A missing argument or one of the
// wrong kind raises EConvertError "Format '<format>' invalid or incompatible with argument".
std::string FormatArgs(const FormatSettings& fs, std::string_view format,
                       const std::vector<FormatArg>& args);

template <typename... Args>
std::string Format(std::string_view format, const Args&... args) {
  return FormatArgs(DefaultFormatSettings(), format, std::vector<FormatArg>{FormatArg(args)...});
}
template <typename... Args>
std::string Format(const FormatSettings& fs, std::string_view format, const Args&... args) {
  return FormatArgs(fs, format, std::vector<FormatArg>{FormatArg(args)...});
}

}  // namespace dorvik
