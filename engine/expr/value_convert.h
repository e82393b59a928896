// Value forms of the engine's field types and the conversions between them and text. Every
// field value and every intermediate value of an expression is held in the binary form of its
// type:
//
//   type            binary form                                             bytes
//   1  string       characters, then a zero byte                            length + 1 (<= 251)
//   2  date         int32 day number, 1 = 1 January 0001 (693594 = 30 Dec 1899) 4
//   3  BLOB         the contents (a memo ends in a zero byte)               variable
//   4  boolean      uint16 0 or 1                                           2
//   5  smallint     int16                                                   2
//   6  integer      int32                                                   4
//   7  float        IEEE double                                             8
//   8  BCD          TBcd: precision, sign and places, 32 digit nibbles      34
//   9  bytes        raw                                                     declared length
//   10 time         int32 milliseconds since midnight                       4
//   11 timestamp    double: day number x 86,400,000 + milliseconds of day   8
//   12 word         uint16                                                  2
//   15 varbytes     raw                                                     declared length
//   18 largeint     int64                                                   8
//
// All values are in the host's byte order, as the record buffers hold them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace dorvik::marl {

// Bytes of the buffer ConvertFieldValue works in.
inline constexpr int kConvertBufferSize = 251;
// Milliseconds of a day, and the day number of 30 December 1899 (TDateTime 0).
inline constexpr int64_t kMSecsPerDayValue = 86400000;
inline constexpr int32_t kZeroDateDay = 693594;

// Between TDateTime and the binary forms of date, time and timestamp. A date keeps the day part
// (its fraction dropped toward zero, as TDateTime counts negative days), a time the time of day
// rounded to the millisecond.
int32_t DateTimeToDateValue(TDateTime value);
int32_t DateTimeToTimeValue(TDateTime value);
double DateTimeToTimestampValue(TDateTime value);
TDateTime DateValueToDateTime(int32_t day);
TDateTime TimeValueToDateTime(int32_t msecs);
TDateTime TimestampValueToDateTime(double msecs);
// A timestamp's milliseconds rounded to an integer and split into day number and time of day.
void SplitTimestampValue(double msecs, int32_t& day, int32_t& time);

// The BCD form from and to currency. BcdValueToCurrency reads 0 when the precision byte is 0.
Currency BcdValueToCurrency(const uint8_t* bcd);
// Writes the 34 bytes with `decimals` places (0 to 4).
void CurrencyToBcdValue(int decimals, Currency value, uint8_t* bcd);

// Converts the value of one field type and size at the start of `buffer` in place into the
// value of another type and size, zero-filling the rest of the kConvertBufferSize bytes. True
// when the value converted; on failure the target type's zero is stored (an empty text, 0, FALSE,
// a zero BCD, the zero date-time's day or time), or all zeros for a pair without a rule. Never
// raises. `source_decimals` is unused; `target_decimals` are the places of a BCD target. A number
// that does not fit an integral target fails rather than wrapping.
// Requires: buffer holds kConvertBufferSize bytes.
bool ConvertFieldValue(uint8_t source_type, int source_size, int source_decimals,
                       uint8_t target_type, int target_size, int target_decimals, uint8_t* buffer);

// Replaces the zero-terminated SQL date, time or timestamp literal in `buffer` with its binary
// value; false (storing the zero date-time's part) when the text is no such literal. Other types
// return true and leave the buffer alone. Requires: buffer holds kConvertBufferSize bytes.
bool SqlTextToValue(uint8_t* buffer, uint8_t data_type);

// True when `text` is empty or a valid SQL literal of the field type (CURRENT_DATE,
// CURRENT_TIME and CURRENT_TIMESTAMP where they apply); string and byte types always. Never
// raises.
bool IsValidSqlValue(std::string_view text, uint8_t data_type);

// A default, minimum or maximum text written in the user's local formats rewritten as the SQL
// literal of the field type (at most 255 bytes). Raises EConvertError when a float or BCD text
// is not a number in the local format; date and time texts that do not read stay as they are.
std::string LocalTextToSqlValue(std::string_view text, uint8_t data_type);

// Bytes of a value of a fixed-size expression type; 0 for the variable ones (strings, BLOBs,
// bytes).
int32_t ExpTypeFixedSize(uint8_t type);

// Bytes a field's value takes in an expression token, from the field's type and declared
// length: a string its length and its zero, bytes their length, any other type
// ExpTypeFixedSize's answer (0 for a BLOB, whose value is read whole at its own size).
int32_t FieldValueSize(uint8_t type, int32_t length);

}  // namespace dorvik::marl
