#pragma once
// The engine's fixed SQL literal forms, independent of the user's regional settings: dates
// "yyyy-mm-dd", 24-hour times "hh:mm[:ss[.zzz]]", "." as the decimal separator. The client and the
// servers build every date in their SQL texts with the formatters, so their output is exact.
// Readers raise EConvertError with the quoted text ("'x' is not a valid date"); formatters never
// fail.

#include <string>
#include <string_view>

#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace dorvik::marl {

// Year zero-padded to at least 4 digits, month and day to 2: "2004-03-07".
std::string DateToSqlStr(TDateTime date);
// "hh:mm", then ":ss" when the seconds are not 0, then "." and the unpadded milliseconds when
// both are not 0. Without `use_24_hour` the hours run 12, 1 .. 11 and " AM" or " PM" follows.
std::string TimeToSqlStr(bool use_24_hour, TDateTime time);
// DateToSqlStr, a blank, TimeToSqlStr (also at midnight).
std::string DateTimeToSqlStr(bool use_24_hour, TDateTime date_time);
// "True" or "False".
std::string BoolToSqlStr(bool value);
// The process's number texts (DefaultFormatSettings) with "." as the decimal separator.
std::string FloatToSqlStr(double value);
std::string CurrToSqlStr(Currency value);

// "y-m-d" with decimal parts forming a valid date.
TDateTime SqlStrToDate(std::string_view text);
// Hours and minutes with optional seconds and milliseconds, 24-hour, optional AM or PM.
TDateTime SqlStrToTime(std::string_view text);
// Date, blank, time; a lone time lies on 30 December 1899, a lone date at midnight.
TDateTime SqlStrToDateTime(std::string_view text);
// "TRUE" or "FALSE" in any case.
bool SqlStrToBool(std::string_view text);
// "." read as the decimal separator of the process's formats.
double SqlStrToFloat(std::string_view text);
Currency SqlStrToCurr(std::string_view text);

}  // namespace dorvik::marl
