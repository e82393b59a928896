#pragma once
// Text as bytes: character classes, string routines (positions 1-based), SQL LIKE and cutting
// UTF-8 to a byte width. Stateless; none raises.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dorvik::marl {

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

// The pieces between single blanks, in order (two blanks give an empty piece, a trailing blank
// none).
std::vector<std::string> SplitBySpaces(std::string_view text);
// Splits at the first `separator`: `first` the part before, `text` the rest after; without one,
// `first` is the whole text and `text` becomes empty.
void SplitFirst(std::string& text, std::string_view separator, std::string& first);

// `text` cut to at most `max_bytes` bytes without splitting a UTF-8 character.
std::string CutUtf8(std::string_view text, size_t max_bytes);

}  // namespace dorvik::marl
