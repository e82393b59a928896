/*
 * Works on UTF-8 text held as plain bytes, with no state kept between calls. Searches report
 * positions counted from 1, with 0 for none, and an empty search part counts as not found. Most
 * routines treat bytes alike; StrPosIndex and CutUtf8 check for continuation bytes, and StrLike
 * decodes both its texts through CodePoints so that one pattern character meets one text
 * character. Results are returned as new strings, except that the trimming routines and SplitFirst
 * change the caller's string in place.
 */
#include "engine/base/text.h"

#include <algorithm>
#include <cstring>

#include "engine/base/collation.h"

namespace dorvik::marl {

namespace {

// The code points of a UTF-8 text; a byte that starts no valid sequence stands for itself.
std::u32string CodePoints(std::string_view text) {
  std::u32string result;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The high bits of the lead byte give the length: 0xC3 shifted right by 5 is 6, so two bytes.
    // Length 0 marks a byte that cannot start a character.
    int length = c < 0x80           ? 1
                 : (c >> 5) == 0x6  ? 2
                 : (c >> 4) == 0xE  ? 3
                 : (c >> 3) == 0x1E ? 4
                                    : 0;
    // Tested before the following bytes are read, so a sequence cut off by the end of the text is
    // not read beyond it.
    bool valid = length > 0 && i + length <= text.size();
    // The mask strips the length bits, and each following byte adds six more. C3 A4 gives 0x03,
    // then 0x03 << 6 | 0x24 = 0xE4.
    char32_t code = length == 1   ? c
                    : length == 2 ? (c & 0x1F)
                    : length == 3 ? (c & 0x0F)
                                  : (c & 0x07);
    for (int k = 1; valid && k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      code = (code << 6) | (next & 0x3F);
    }
    if (!valid) {
      result.push_back(c);
      // Only the one bad byte is consumed, because the next one may begin a valid character.
      ++i;
    } else {
      result.push_back(code);
      i += static_cast<size_t>(length);
    }
  }
  return result;
}

}  // namespace

// ---- Character classes ----

bool IsIdentStartChar(unsigned char c) {
  // Bytes 128 to 254 count as letters, so each byte of a multi-byte character passes. 255 never
  // occurs in UTF-8.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}
bool IsDigitChar(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsIdentChar(unsigned char c) { return IsIdentStartChar(c) || IsDigitChar(c); }
bool IsIdentSpecialChar(unsigned char c) { return c == '!' || c == '$' || c == '@'; }
bool IsSeparatorChar(unsigned char c) {
  // strchr also finds the terminating zero of its list, so a zero byte has to be excluded
  // separately.
  return std::strchr("*+,-./:;<=>\\`", c) != nullptr && c != 0;
}

// ---- Strings ----

std::string PadLeft(std::string_view text, size_t length, char c) {
  if (text.size() >= length) return std::string(text);
  return std::string(length - text.size(), c) + std::string(text);
}

std::string LeftStr(std::string_view text, size_t n) {
  return std::string(text.substr(0, std::min(n, text.size())));
}

std::string RightStr(std::string_view text, size_t n) {
  // The long case is answered first, because size() - n is unsigned and would wrap around.
  return n >= text.size() ? std::string(text) : std::string(text.substr(text.size() - n));
}

size_t LastPos(std::string_view part, std::string_view text) {
  // rfind reports an empty part at the end of the text, which would otherwise come out as a
  // position.
  if (part.empty() || part.size() > text.size()) return 0;
  const size_t at = text.rfind(part);
  return at == std::string_view::npos ? 0 : at + 1;
}

void StrTrimLeftChar(std::string& text, char c) {
  const size_t first = text.find_first_not_of(c);
  // A text made up of nothing but c is erased completely.
  text.erase(0, first == std::string::npos ? text.size() : first);
}

void StrTrimRightChar(std::string& text, char c) {
  const size_t last = text.find_last_not_of(c);
  text.erase(last == std::string::npos ? 0 : last + 1);
}

void StrTrimChar(std::string& text, char c) {
  StrTrimLeftChar(text, c);
  StrTrimRightChar(text, c);
}

size_t StrPosIndex(std::string_view part, std::string_view text) {
  if (part.empty()) return 0;
  // Only matches that start on a character boundary count.
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    // A continuation byte has the form 10xxxxxx. A match that begins on one is skipped, and the
    // search goes on one byte further.
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) return at + 1;
  }
  return 0;
}

size_t StrOccurs(std::string_view part, std::string_view text) {
  if (part.empty()) return 0;
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

size_t StrReplacedLength(std::string_view part, std::string_view replacement,
                         std::string_view text) {
  const size_t count = StrOccurs(part, text);
  // Relies on StrOccurs stepping over matches just as StrReplaceAll does. Replacing "x" by "yy" in
  // "axbxc" gives 5 - 2 + 4 = 7. The matches lie side by side within the text, so the subtraction
  // cannot drop below zero.
  return text.size() - count * part.size() + count * replacement.size();
}

std::string StrReplaceAll(std::string_view part, std::string_view replacement,
                          std::string_view text) {
  // An empty part would match at start without advancing it, and the loop would never end.
  if (part.empty() || part == replacement) return std::string(text);
  std::string result;
  size_t start = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, start)) {
    result.append(text.substr(start, at - start));
    result.append(replacement);
    start = at + part.size();
  }
  result.append(text.substr(start));
  return result;
}

bool StrLike(uint16_t language_id, uint16_t sort_id, std::string_view text,
             std::string_view pattern) {
  const std::u32string t = CodePoints(text);
  const std::u32string p = CodePoints(pattern);
  size_t ti = 0, pi = 0;
  // Remembers the last "%" and the text index where its run ends. Going back to the latest one is
  // enough, since an earlier "%" taking more text could not make a match that the latest cannot
  // reach itself.
  size_t star_p = std::u32string::npos, star_t = 0;
  for (;;) {
    // A "%" that ends the pattern accepts whatever text remains, even none.
    if (pi < p.size() && p.size() - pi == 1 && p[pi] == U'%') return true;
    if (pi == p.size()) {
      if (ti == t.size()) return true;
    } else if (p[pi] == U'%') {
      star_p = pi++;
      star_t = ti;
      continue;
    } else if (ti < t.size() &&
               (p[pi] == U'_' || CompareLocaleChar(language_id, sort_id, t[ti], p[pi]) == 0)) {
      ++pi;
      ++ti;
      continue;
    }
    // A mismatch: retry from the last "%" one text character further on.
    if (star_p == std::u32string::npos || star_t >= t.size()) return false;
    pi = star_p + 1;
    ti = ++star_t;
  }
}

std::string RemoveLineBreaks(std::string_view text) {
  std::string result;
  for (const char c : text) {
    if (c != '\r' && c != '\n') result += c;
  }
  return result;
}

std::string RemoveDoubledQuotes(char quote, std::string_view text) {
  const bool single_kind = quote == '\'' || quote == '"';
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool quote_char = single_kind ? c == quote : (c == '\'' || c == '"');
    result += c;
    // Skips the second quote of a pair, so four in a row become two. Both must be the same
    // character: a single quote next to a double one stays.
    if (quote_char && i + 1 < text.size() && text[i + 1] == c) ++i;
  }
  return result;
}

std::vector<std::string> SplitBySpaces(std::string_view text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  // The loop ends once start reaches the end, so a trailing blank leaves no empty piece and an
  // empty text gives no pieces.
  while (start < text.size()) {
    const size_t blank = text.find(' ', start);
    if (blank == std::string_view::npos) {
      pieces.emplace_back(text.substr(start));
      break;
    }
    pieces.emplace_back(text.substr(start, blank - start));
    start = blank + 1;
  }
  return pieces;
}

void SplitFirst(std::string& text, std::string_view separator, std::string& first) {
  // An empty separator is treated as absent; find would otherwise match it at offset 0 and split
  // off nothing.
  const size_t at = separator.empty() ? std::string::npos : text.find(separator);
  if (at == std::string::npos) {
    first = text;
    // first and text must be different strings, or this would also wipe the piece just stored.
    text.clear();
    return;
  }
  first = text.substr(0, at);
  text.erase(0, at + separator.size());
}

std::string CutUtf8(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  // text[end] can be read because the text is longer than max_bytes here. Cutting C3 A4 to one
  // byte lands on A4, backs up to 0 and returns an empty string.
  size_t end = max_bytes;
  // Back up over continuation bytes so that the cut falls before a lead byte.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

}  // namespace dorvik::marl
