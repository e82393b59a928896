#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/db/db_format_internal.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"

namespace dorvik::db_internal {

namespace {

char FoldCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

}  // namespace

bool HasHighBytes(std::string_view s) {
  // Eight bytes at a time, the last word overlapping the one before, and a short name in two
  // overlapping halves: names are compared many times on every open and at every look-up by
  // name, mostly with names of other lengths, which only a name with such bytes could match.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  const char* p = s.data();
  const std::size_t n = s.size();
  if (n >= 8) {
    std::uint64_t word;
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      std::memcpy(&word, p + i, 8);
      if ((word & kHighBits) != 0) return true;
    }
    std::memcpy(&word, p + n - 8, 8);
    return (word & kHighBits) != 0;
  }
  if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    return ((head | tail) & 0x80808080u) != 0;
  }
  unsigned char bits = 0;
  for (std::size_t i = 0; i < n; ++i) bits |= static_cast<unsigned char>(p[i]);
  return (bits & 0x80) != 0;
}

bool SameName(std::string_view a, std::string_view b) {
  // Names are mostly compared with themselves as written (a field with its definition).
  if (a == b) return true;
  if (a.size() == b.size()) {
    std::size_t i = 0;
    while (i < a.size() && FoldCase(a[i]) == FoldCase(b[i])) ++i;
    if (i == a.size()) return true;
  }
  return (HasHighBytes(a) || HasHighBytes(b)) && AnsiSameText(a, b);
}

std::string FloatText(double value) { return FloatToStr(value); }
std::string CurrencyText(Currency value) { return CurrToStr(value); }
std::string CurrencyDisplayText(Currency value) {
  return CurrToStrF(value, ffCurrency, DefaultFormatSettings().CurrencyDecimals);
}
std::string DateTimeText(TDateTime value) { return DateTimeToStr(value); }
std::string DateText(TDateTime value) { return DateToStr(value); }
std::string TimeText(TDateTime value) { return TimeToStr(value); }

double ParseFloat(std::string_view text) { return StrToFloat(text); }
std::int64_t ParseInt64(std::string_view text) { return StrToInt64(text); }
Currency ParseCurrency(std::string_view text) { return StrToCurr(text); }
TDateTime ParseDateTime(std::string_view text) { return StrToDateTime(text); }
TDateTime ParseDate(std::string_view text) { return StrToDate(text); }
TDateTime ParseTime(std::string_view text) { return StrToTime(text); }

namespace {

constexpr double kMSecsPerDayF = 86400000.0;

// The calendar's first and last days (1 January of year 1, 31 December 9999) as TDateTime days:
// a value beyond them (or no number at all) is no date, and no day number holds it.
constexpr double kBeforeFirstDay = -693594.0;
constexpr double kAfterLastDay = 2958466.0;

// Whole days (toward zero, as the day number counts them) and rounded milliseconds of the day.
// Raises EConvertError for a value that is no date of the calendar.
void Split(TDateTime value, std::int64_t& day, std::int64_t& msecs) {
  if (!(value > kBeforeFirstDay && value < kAfterLastDay)) {
    throw EConvertError("Invalid argument to date encode");
  }
  double whole = std::trunc(value);
  day = static_cast<std::int64_t>(whole) + kDateDelta;
  msecs = std::llround(std::fabs(value - whole) * kMSecsPerDayF);
  if (msecs >= kMSecsPerDay) {
    msecs -= kMSecsPerDay;
    day += value < 0 ? -1 : 1;
  }
}

TDateTime Join(std::int64_t day, std::int64_t msecs) {
  double date = static_cast<double>(day - kDateDelta);
  double time = static_cast<double>(msecs) / kMSecsPerDayF;
  return date < 0 ? date - time : date + time;
}

}  // namespace

double DateTimeToStampMSecs(TDateTime value) {
  std::int64_t day, msecs;
  Split(value, day, msecs);
  return static_cast<double>(day) * kMSecsPerDayF + static_cast<double>(msecs);
}

TDateTime StampMSecsToDateTime(double msecs) {
  std::int64_t total = std::llround(msecs);
  std::int64_t day = total / kMSecsPerDay;
  std::int64_t rest = total % kMSecsPerDay;
  if (rest < 0) {
    rest += kMSecsPerDay;
    --day;
  }
  return Join(day, rest);
}

std::int32_t DateToDayNumber(TDateTime value) {
  std::int64_t day, msecs;
  Split(value, day, msecs);
  return static_cast<std::int32_t>(day);
}

TDateTime DayNumberToDate(std::int32_t day) { return static_cast<double>(day - kDateDelta); }

std::int32_t TimeToMSecs(TDateTime value) {
  std::int64_t day, msecs;
  Split(value, day, msecs);
  return static_cast<std::int32_t>(msecs);
}

TDateTime MSecsToTime(std::int32_t msecs) { return static_cast<double>(msecs) / kMSecsPerDayF; }

}  // namespace dorvik::db_internal
