#pragma once
// Text helpers on UTF-8 std::string.
// Plain names (UpperCase, SameText, CompareText) work on ASCII letters only and leave other bytes
// alone; the Ansi* names map and compare whole Unicode text through ICU.

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace dorvik {

// Byte comparison: < 0, 0 or > 0.
int CompareStr(std::string_view a, std::string_view b);
// Comparison ignoring the case of ASCII letters: < 0, 0 or > 0.
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);

// Remove leading/trailing spaces and control characters (every byte <= ' ').
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);

// Unicode case mapping (locale independent). Text that is not valid UTF-8 falls back to ASCII.
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);
// Collation of the Unicode root locale: case counts for AnsiCompareStr (lower before upper),
// not for AnsiCompareText. Results are < 0, 0 or > 0.
int AnsiCompareStr(std::string_view a, std::string_view b);
int AnsiCompareText(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b);
bool AnsiSameStr(std::string_view a, std::string_view b);

// Encloses in single quotes, doubling each single quote inside: O'Neil -> 'O''Neil'.
std::string QuotedStr(std::string_view s);
// Encloses in `quote`, doubling each `quote` inside: AnsiQuotedStr("a\"b", '"') -> "a""b".
std::string AnsiQuotedStr(std::string_view s, char quote);
// Reverses QuotedStr when s starts with the quote; otherwise returns s unchanged.
std::string AnsiDequotedStr(std::string_view s, char quote = '\'');

enum ReplaceFlag : unsigned { rfReplaceAll = 1, rfIgnoreCase = 2 };
using ReplaceFlags = unsigned;
// Replaces the first (or, with rfReplaceAll, every) occurrence of `old_pattern`. With rfIgnoreCase
// letters match regardless of case. An empty pattern leaves s unchanged.
std::string StringReplace(std::string_view s, std::string_view old_pattern,
                          std::string_view new_pattern, ReplaceFlags flags);

// Byte position (1-based) of the first occurrence of `sub` in `s`, 0 when absent.
std::size_t Pos(std::string_view sub, std::string_view s);

std::string IntToStr(std::int64_t value);
// Upper-case hexadecimal of the value's bits in its own width, padded with zeros to `digits`:
// IntToHex(255, 4) = "00FF", IntToHex(-1, 1) = "FFFFFFFF" for a 32-bit int.
std::string IntToHexBits(std::uint64_t bits, int digits);
template <std::integral T>
std::string IntToHex(T value, int digits) {
  return IntToHexBits(static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<T>>(value)),
                      digits);
}

// UTF-8 helpers. A character is a code point; bytes of an invalid sequence count one each.
bool IsValidUtf8(std::string_view s);
// The longest prefix of at most max_bytes bytes that does not end inside a character.
std::string_view Utf8CutToBytes(std::string_view s, std::size_t max_bytes);
std::size_t Utf8Length(std::string_view s);

}  // namespace dorvik
