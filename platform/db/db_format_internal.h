#pragma once
// The framework's text conversions, all through DefaultFormatSettings(). Parsers raise
// EConvertError with the runtime library's messages.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace dorvik::db_internal {

std::string FloatText(double value);
std::string CurrencyText(Currency value);
// The currency display form with the locale's currency string ("$1,234.50").
std::string CurrencyDisplayText(Currency value);
std::string DateTimeText(TDateTime value);
std::string DateText(TDateTime value);
std::string TimeText(TDateTime value);

double ParseFloat(std::string_view text);
std::int64_t ParseInt64(std::string_view text);
Currency ParseCurrency(std::string_view text);
TDateTime ParseDateTime(std::string_view text);
TDateTime ParseDate(std::string_view text);
TDateTime ParseTime(std::string_view text);

// Converts the time-stamp milliseconds of a date-time field (day number x 86,400,000 + ms of the
// day, day 1 = 1 January of year 1) to and from TDateTime. The conversions from TDateTime raise
// EConvertError "Invalid argument to date encode" for a value outside years 1 to 9999.
double DateTimeToStampMSecs(TDateTime value);
TDateTime StampMSecsToDateTime(double msecs);
// Day number of a date field (1 = 1 January of year 1) and milliseconds of a time field.
std::int32_t DateToDayNumber(TDateTime value);
TDateTime DayNumberToDate(std::int32_t day);
std::int32_t TimeToMSecs(TDateTime value);
TDateTime MSecsToTime(std::int32_t msecs);

// Names of fields, field definitions, indexes and parameters match without regard to case:
// ASCII texts letter by letter, texts with other characters through the locale's collation
// (which is far slower, and names are compared on every open).
bool SameName(std::string_view a, std::string_view b);
// True when the text holds a byte beyond ASCII: only such a name can match a name of another
// length (through the collation).
bool HasHighBytes(std::string_view s);

}  // namespace dorvik::db_internal
