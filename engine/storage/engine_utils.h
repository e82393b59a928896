#pragma once
// Small routines shared by the engine's storage and SQL halves: text-index words, character
// classes, strings and LIKE, paths, dates for EXTRACT, order-preserving key bytes, rounding, BCD
// and currency, and validity tests of value texts. Stateless; none raises (the compression
// routines live in compression.h, the table scramble in table_scramble.h).

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
// The table scramble is one of the utilities; it has a header of its own.
#include "engine/storage/formats/table_scramble.h"

namespace dorvik::marl {

class TLanguageStringList;

// ---- Text indexes ----

using TCharSet = std::bitset<256>;

// Splits `text` into its distinct words, each with its count (the item's object, at most 65535),
// into the sorted `words` (cleared first; compared without case under the list's language).
// Characters in `include` form words, `space` characters end them, others are skipped; with
// `wildcard` a "*" belongs to the word. Words keep at most 60 bytes (never half a character).
void SplitTextWords(std::string_view text, TLanguageStringList& words, bool wildcard,
                    const TCharSet& include, const TCharSet& space);
// The pieces between single blanks, in order (two blanks give an empty piece, a trailing blank
// none).
std::vector<std::string> SplitBySpaces(std::string_view text);
// Splits at the first `separator`: `first` the part before, `text` the rest after; without one,
// `first` is the whole text and `text` becomes empty.
void SplitFirst(std::string& text, std::string_view separator, std::string& first);
// The 22 default stop words and the default space and include characters.
void InitTextIndexDefaults(std::vector<std::string>& stop_words, TCharSet& space_chars,
                           TCharSet& include_chars);
TCharSet DefaultSpaceChars();
TCharSet DefaultIncludeChars();
TCharSet StrToCharSet(std::string_view text);
// The characters 1 to 255 of the set in ascending order.
std::string CharSetToStr(const TCharSet& set);

// ---- Character classes (bytes; UTF-8 lead and continuation bytes count as identifier bytes) ----

bool IsIdentStartChar(unsigned char c);
bool IsDigitChar(unsigned char c);
bool IsIdentChar(unsigned char c);
bool IsIdentSpecialChar(unsigned char c);
bool IsSeparatorChar(unsigned char c);

// ---- Strings (bytes; positions 1-based) ----

std::string PadLeft(std::string_view text, size_t length, char c);
std::string LeftStr(std::string_view text, size_t n);
std::string RightStr(std::string_view text, size_t n);
// Position of the last occurrence, 0 when none.
size_t LastPos(std::string_view part, std::string_view text);
void StrTrimLeftChar(std::string& text, char c);
void StrTrimRightChar(std::string& text, char c);
void StrTrimChar(std::string& text, char c);
// Byte position of the first occurrence, 0 when none (SQL POS).
size_t StrPosIndex(std::string_view part, std::string_view text);
// Occurrences left to right without overlap (SQL OCCURS); 0 for an empty part.
size_t StrOccurs(std::string_view part, std::string_view text);
size_t StrReplacedLength(std::string_view part, std::string_view replacement,
                         std::string_view text);
// Every occurrence replaced left to right without overlap (SQL REPLACE).
std::string StrReplaceAll(std::string_view part, std::string_view replacement,
                          std::string_view text);
// SQL LIKE: "%" any run, "_" any one character; other characters compare by CompareLocaleChar
// (language 0: without case).
bool StrLike(uint16_t language_id, uint16_t sort_id, std::string_view text,
             std::string_view pattern);
std::string RemoveLineBreaks(std::string_view text);
// Undoes quote doubling: pairs of `quote` when it is ' or ", else pairs of both.
std::string RemoveDoubledQuotes(char quote, std::string_view text);
// 0 when the first `count` bytes are equal, else 1 or -1 by the first differing byte (unsigned);
// signs swapped when descending. A null `a` gives 1.
int CompareBytes(const uint8_t* a, const uint8_t* b, uint16_t count, bool descending);
// Equal leading bytes, at most `count` and 254.
int CommonPrefixLength(const uint8_t* a, const uint8_t* b, int count);
// Zero bytes counted backwards from `last`, at most `count` and 254.
int TrailingZeroCount(const uint8_t* last, int count);
// Requires: count <= 255.
void ZeroBytes(uint8_t* buffer, int count);
template <typename T>
void CopyList(const std::vector<T>& source, std::vector<T>& destination) {
  destination.reserve(source.capacity());
  destination = source;
}

// ---- Paths (native "/" delimiters) ----

// Every "\" replaced by "/".
std::string ToNativeDelimiters(std::string_view path);
// Trimmed; "/" appended when not empty and not already there.
std::string IncludeTrailingDelimiter(std::string_view path);
// Trimmed; one trailing, or one leading, "/" removed.
std::string ExcludeTrailingDelimiter(std::string_view path);
std::string ExcludeLeadingDelimiter(std::string_view path);
// Every trailing, leading, or both, "/" removed.
std::string ExcludeTrailingDelimiters(std::string_view path);
std::string ExcludeLeadingDelimiters(std::string_view path);
std::string TrimDelimiters(std::string_view path);
// True when empty or containing ":", "/" or "\".
bool ContainsPath(std::string_view name);
// Drops the extension (from the last "." after the last "/") when `extension` is empty or equal
// to it without regard to case (extensions include their dot: ".DAT").
std::string RemoveFileExt(std::string_view name, std::string_view extension);
// Trimmed; the old extension becomes the new one, otherwise the new one is appended.
std::string ReplaceFileExt(std::string_view name, std::string_view old_extension,
                           std::string_view new_extension);
// The file name without directory and, as RemoveFileExt drops it, extension.
std::string ExtractBaseName(std::string_view name, std::string_view extension);
// A name in `directory` (the private temporary directory when empty) that no file of the kind
// has yet: the first five digits of the thread id, a counter from 0, and `extension`.
std::string UniqueFileName(std::string_view directory, std::string_view extension, bool in_memory);
// "*" matches any run (also none), every other pattern character one character, without case.
bool MatchPattern(std::string_view name, std::string_view pattern);
// The file list's GetFileNames and FileExists.
std::vector<std::string> GetTableFileNames(std::string_view pattern, bool in_memory,
                                           bool with_extension);
bool FileExistsOf(std::string_view name, bool in_memory);

// ---- Dates (EXTRACT) ----

// 1 Monday .. 7 Sunday.
int IsoDayOfWeek(TDateTime date);
int DayOfYear(TDateTime date);
// The first Monday on or after 1 January, or the Monday before it when that falls after 4 January.
TDateTime FirstWeekStart(int year);
// ISO-style week number (1 January 2005 is in week 53).
int WeekOfYear(TDateTime date);

// ---- Order-preserving byte forms (big-endian; unsigned byte order is numeric order) ----

void OrderedInt16(int16_t value, uint8_t* out);      // 2 bytes, top bit inverted
void OrderedWord(uint16_t value, uint8_t* out);      // 2 bytes
void OrderedInt32(int32_t value, uint8_t* out);      // 4 bytes, top bit inverted
void OrderedInt64(int64_t value, uint8_t* out);      // 8 bytes, top bit inverted
void OrderedCurrency(Currency value, uint8_t* out);  // 8 bytes of the raw value, top bit inverted
// 8 bytes: sign bit set for values not negative, all bits inverted for negative ones; both zeros
// give the same bytes.
void OrderedFloat(double value, uint8_t* out);
void InvertBytes(uint8_t* buffer, int count);

// ---- Numbers ----

int32_t NegateInt(int32_t value);
double IntPart(double x);
// x to the power n (1 for n = 0).
double PowerByte(double x, uint8_t n);
// SQL ROUND of floats: half away from zero to `decimals` places.
double RoundFloat(int decimals, double x);
// SQL ROUND of currency: half away from zero to at most 4 places.
Currency RoundCurrency(int decimals, Currency value);
Currency TruncCurrency(Currency value);
// 0.1 to the power n as currency (1 for 0; 0 beyond 4 places).
Currency CurrencyPowerOfTenth(int n);

// The 34-byte BCD form: precision, sign (bit 7) and places (low 6 bits), 32 bytes of digit
// nibbles, most significant first.
struct TBcd {
  uint8_t Precision = 0;
  uint8_t SignSpecialPlaces = 0;
  uint8_t Fraction[32] = {};
};
// Precision 32 with `decimals` places (0 to 4; a value with more places is rounded half away
// from zero).
void CurrencyToBcd(int decimals, Currency value, TBcd& bcd);
// 0 for precision 0; a value beyond the currency range is clamped to it.
Currency BcdToCurrency(const TBcd& bcd);
// The last decimal digit counts the places of the digits before it: 252 is 0.25, 72 is 0.07.
Currency DigitsToCurrency(int64_t value);

template <typename T>
T MinOf(T a, T b) {
  return b < a ? b : a;
}
template <typename T>
T MaxOf(T a, T b) {
  return a < b ? b : a;
}
inline int32_t MinInteger(int32_t a, int32_t b) { return MinOf(a, b); }
inline int32_t MaxInteger(int32_t a, int32_t b) { return MaxOf(a, b); }
inline int16_t MinSmallInt(int16_t a, int16_t b) { return MinOf(a, b); }
inline int16_t MaxSmallInt(int16_t a, int16_t b) { return MaxOf(a, b); }
inline uint16_t MinWord(uint16_t a, uint16_t b) { return MinOf(a, b); }
inline uint16_t MaxWord(uint16_t a, uint16_t b) { return MaxOf(a, b); }
inline uint8_t MaxByte(uint8_t a, uint8_t b) { return MaxOf(a, b); }
inline int64_t MinLargeInt(int64_t a, int64_t b) { return MinOf(a, b); }
inline int64_t MaxLargeInt(int64_t a, int64_t b) { return MaxOf(a, b); }
inline Currency MinCurrency(Currency a, Currency b) { return MinOf(a, b); }
inline Currency MaxCurrency(Currency a, Currency b) { return MaxOf(a, b); }
inline double MinFloat(double a, double b) { return MinOf(a, b); }
inline double MaxFloat(double a, double b) { return MaxOf(a, b); }

// ---- Validity of value texts (true when the conversion succeeds) ----

bool IsValidIntegerStr(std::string_view text);
bool IsValidSmallIntStr(std::string_view text);
bool IsValidWordStr(std::string_view text);
bool IsValidLargeIntStr(std::string_view text);
bool IsValidSqlBoolean(std::string_view text);
bool IsValidSqlFloat(std::string_view text);
bool IsValidSqlCurrency(std::string_view text);
bool IsValidSqlDate(std::string_view text);
bool IsValidSqlTime(std::string_view text);
bool IsValidSqlTimestamp(std::string_view text);
// In the process's local formats (DefaultFormatSettings).
bool IsValidDateStr(std::string_view text);
bool IsValidTimeStr(std::string_view text);
bool IsValidDateTimeStr(std::string_view text);

}  // namespace dorvik::marl
