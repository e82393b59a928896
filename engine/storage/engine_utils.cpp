/*
 * Splits text into counted words, edits and matches strings and paths, numbers weeks, turns
 * numbers into bytes that sort, converts currency to and from BCD, and tests whether value texts
 * parse. The functions keep no state of their own: results come back by value or in the caller's
 * buffers, and only the file functions reach the shared file list. The character classes feed the
 * default sets that callers can hand to SplitTextWords. The ordered forms all end in BigEndian,
 * and most validity tests run the real conversion under Succeeds, so a test and its conversion
 * agree.
 */
#include "engine/storage/engine_utils.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/include/marl/sql_literals.h"
#include "engine/storage/engine_errors.h"
#include "engine/storage/engine_globals.h"
#include "engine/storage/files/file_list.h"
#include "engine/storage/files/os_file.h"
#include "engine/storage/formats/languages.h"
#include "engine/storage/formats/name_rules.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatting.h"

namespace dorvik::marl {
namespace {

// Words are cut to this many bytes before they are looked up, so two long words that agree up to
// the cut count as one.
constexpr size_t kMaxWordBytes = 60;

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Drops every byte up to the blank at both ends, control characters included. The unsigned casts
// keep UTF-8 bytes above 127 from comparing as negative and being trimmed.
std::string Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return std::string(text.substr(begin, end - begin));
}

// The code points of a UTF-8 text; a byte that starts no valid sequence stands for itself.
std::u32string CodePoints(std::string_view text) {
  std::u32string result;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The top bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes. A stray
    // continuation byte gives 0 and is taken as invalid.
    int length = c < 0x80           ? 1
                 : (c >> 5) == 0x6  ? 2
                 : (c >> 4) == 0xE  ? 3
                 : (c >> 3) == 0x1E ? 4
                                    : 0;
    bool valid = length > 0 && i + length <= text.size();
    char32_t code = length == 1   ? c
                    : length == 2 ? (c & 0x1F)
                    : length == 3 ? (c & 0x0F)
                                  : (c & 0x07);
    for (int k = 1; valid && k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      // Each continuation byte adds six bits: 0xC3 0xA9 starts with 3 and becomes (3 << 6) | 0x29
      // = 0xE9.
      code = (code << 6) | (next & 0x3F);
    }
    // Only one byte is consumed after a bad sequence, so a valid character that follows directly
    // is still decoded.
    if (!valid) {
      result.push_back(c);
      ++i;
    } else {
      result.push_back(code);
      i += static_cast<size_t>(length);
    }
  }
  return result;
}

// Runs a conversion only to see whether it throws; its value is dropped. Just std::exception and
// its descendants turn into false, anything else passes through.
template <typename F>
bool Succeeds(F&& conversion) {
  try {
    conversion();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Writes the low `bytes` bytes with the most significant first, so a plain byte comparison orders
// them like unsigned numbers: 0x1234 in two bytes becomes 12 34.
void BigEndian(uint64_t bits, int bytes, uint8_t* out) {
  for (int i = bytes - 1; i >= 0; --i) {
    out[i] = static_cast<uint8_t>(bits & 0xFF);
    bits >>= 8;
  }
}

// An `n` of 0 or less gives 1; 18 is the largest power that fits in int64_t.
int64_t Pow10(int n) {
  int64_t result = 1;
  for (int i = 0; i < n; ++i) result *= 10;
  return result;
}

}  // namespace

// ---- Text indexes ----

void SplitTextWords(std::string_view text, TLanguageStringList& words, bool wildcard,
                    const TCharSet& include, const TCharSet& space) {
  words.Clear();
  words.Sorted = true;
  std::string word;
  auto end_word = [&] {
    // Runs of separators end a word that has no characters yet; nothing is stored for them.
    if (word.empty()) return;
    const std::string kept = CutUtf8(word, kMaxWordBytes);
    int index = 0;
    if (words.Find(kept, index)) {
      // The object slot of a word is its number of occurrences, starting at 1 and held at 65535
      // once it gets there.
      words.SetObject(index, std::min<intptr_t>(words.Objects(index) + 1, 65535));
    } else {
      words.Add(kept, 1);
    }
    word.clear();
  };
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    const bool star = wildcard && c == '*';
    if (!space[c] || star) {
      // A character in neither set is dropped without ending the word: with the default sets
      // "don't" is stored as "dont". In wildcard mode a star stays in the word even though the
      // default space set contains it.
      if (include[c] || star) word += ch;
    } else {
      end_word();
    }
  }
  // The last word has no separator behind it to end it.
  end_word();
}

std::vector<std::string> SplitBySpaces(std::string_view text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start < text.size()) {
    const size_t blank = text.find(' ', start);
    // Two blanks in a row give an empty piece, so "a  b" splits into "a", "" and "b"; a blank at
    // the very end adds none.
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
  // Cuts the first piece off `text`: "a,b" at "," leaves "b" and gives "a". With no separator
  // found, or an empty one, the whole text is the piece and `text` becomes empty, which lets a
  // caller loop until nothing is left.
  const size_t at = separator.empty() ? std::string::npos : text.find(separator);
  if (at == std::string::npos) {
    first = text;
    text.clear();
    return;
  }
  first = text.substr(0, at);
  text.erase(0, at + separator.size());
}

void InitTextIndexDefaults(std::vector<std::string>& stop_words, TCharSet& space_chars,
                           TCharSet& include_chars) {
  stop_words = {"A",  "AN",   "AND", "BE",   "FOR", "HOW", "IN",   "IS",   "IT",    "OF",  "ON",
                "OR", "THAT", "THE", "THIS", "TO",  "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};
  space_chars = DefaultSpaceChars();
  include_chars = DefaultIncludeChars();
}

// Control characters and the blank separate words along with the separator characters. Byte 0
// stays out of the set.
TCharSet DefaultSpaceChars() {
  TCharSet set;
  for (int c = 1; c <= 255; ++c) {
    if (c <= 32 || IsSeparatorChar(static_cast<unsigned char>(c))) set.set(c);
  }
  return set;
}

TCharSet DefaultIncludeChars() {
  TCharSet set;
  for (int c = 33; c <= 255; ++c) {
    // Bytes 128 to 254 count as identifier characters, so UTF-8 letters stay whole inside a word.
    if (IsIdentChar(static_cast<unsigned char>(c))) set.set(c);
  }
  return set;
}

TCharSet StrToCharSet(std::string_view text) {
  TCharSet set;
  for (const char c : text) set.set(static_cast<unsigned char>(c));
  return set;
}

// Lists the members in ascending byte order without byte 0, so StrToCharSet of the result restores
// the set but not the original text: "ba" comes back as "ab".
std::string CharSetToStr(const TCharSet& set) {
  std::string text;
  for (int c = 1; c <= 255; ++c) {
    if (set[c]) text += static_cast<char>(c);
  }
  return text;
}

// ---- Character classes ----

bool IsIdentStartChar(unsigned char c) {
  // The range from 128 admits lead and continuation bytes of UTF-8, which lets names hold letters
  // outside ASCII; byte 255 does not occur in UTF-8.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}
bool IsDigitChar(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsIdentChar(unsigned char c) { return IsIdentStartChar(c) || IsDigitChar(c); }
bool IsIdentSpecialChar(unsigned char c) { return c == '!' || c == '$' || c == '@'; }
bool IsSeparatorChar(unsigned char c) {
  // strchr also finds the terminating zero of its string, so byte 0 has to be ruled out
  // separately.
  return std::strchr("*+,-./:;<=>\\`", c) != nullptr && c != 0;
}

// ---- Strings ----

std::string PadLeft(std::string_view text, size_t length, char c) {
  // Lengths are in bytes, and a text that is already long enough is returned uncut.
  if (text.size() >= length) return std::string(text);
  return std::string(length - text.size(), c) + std::string(text);
}

std::string LeftStr(std::string_view text, size_t n) {
  return std::string(text.substr(0, std::min(n, text.size())));
}

std::string RightStr(std::string_view text, size_t n) {
  // Testing the size first keeps text.size() - n from wrapping around below zero.
  return n >= text.size() ? std::string(text) : std::string(text.substr(text.size() - n));
}

// Positions are byte positions counted from 1, which leaves 0 free for "not found": the last "a"
// in "banana" is at 6.
size_t LastPos(std::string_view part, std::string_view text) {
  if (part.empty() || part.size() > text.size()) return 0;
  const size_t at = text.rfind(part);
  return at == std::string_view::npos ? 0 : at + 1;
}

void StrTrimLeftChar(std::string& text, char c) {
  const size_t first = text.find_first_not_of(c);
  // When the text consists of `c` alone there is no first other character, and everything is
  // erased.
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

// Returns a byte position counted from 1, not a number of characters; 0 means not found or an
// empty part.
size_t StrPosIndex(std::string_view part, std::string_view text) {
  if (part.empty()) return 0;
  // Only matches that start on a character boundary count.
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) return at + 1;
  }
  return 0;
}

size_t StrOccurs(std::string_view part, std::string_view text) {
  if (part.empty()) return 0;
  size_t count = 0;
  // Moves on past the whole match, so matches do not overlap: "aa" occurs once in "aaa".
  // StrReplaceAll steps the same way, and StrReplacedLength depends on that agreement.
  for (size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

size_t StrReplacedLength(std::string_view part, std::string_view replacement,
                         std::string_view text) {
  const size_t count = StrOccurs(part, text);
  // Replacing "ab" by "x" in "abab" gives 4 - 2 * 2 + 2 * 1 = 2. Subtracting first cannot go below
  // zero, because the counted matches do not overlap.
  return text.size() - count * part.size() + count * replacement.size();
}

std::string StrReplaceAll(std::string_view part, std::string_view replacement,
                          std::string_view text) {
  if (part.empty() || part == replacement) return std::string(text);
  std::string result;
  size_t start = 0;
  // The search goes on in the source behind the match, never in the replaced text, so replacing
  // "a" by "aa" ends: "aa" becomes "aaaa".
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
  // Matching runs on code points so that "_" takes one whole character, not one byte. The pattern
  // has no escape: "%" and "_" are always wildcards.
  const std::u32string t = CodePoints(text);
  const std::u32string p = CodePoints(pattern);
  size_t ti = 0, pi = 0;
  size_t star_p = std::u32string::npos, star_t = 0;
  for (;;) {
    // A "%" at the end matches whatever is left, also nothing, so the rest of the text need not be
    // compared.
    if (pi < p.size() && p.size() - pi == 1 && p[pi] == U'%') return true;
    if (pi == p.size()) {
      if (ti == t.size()) return true;
    } else if (p[pi] == U'%') {
      // Remembers this "%" and where its match began; the first attempt lets it match nothing.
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
    // With "%ab" over "aab", "b" fails against the second "a"; the "%" then takes the first "a"
    // and the match restarts there and succeeds. Retrying only the last "%" is enough, since an
    // earlier one taking more text could not help.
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
  // Any quote argument other than the single or double quote means that both kinds are undoubled.
  const bool single_kind = quote == '\'' || quote == '"';
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool quote_char = single_kind ? c == quote : (c == '\'' || c == '"');
    result += c;
    // Skips the second of a pair, so quotes are taken two at a time: four in a row become two, and
    // three also become two.
    if (quote_char && i + 1 < text.size() && text[i + 1] == c) ++i;
  }
  return result;
}

int CompareBytes(const uint8_t* a, const uint8_t* b, uint16_t count, bool descending) {
  // A null `a` ranks as greater before the direction is looked at, so it does so in descending
  // order too.
  if (a == nullptr) return 1;
  const int sign = descending ? -1 : 1;
  for (uint16_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return (a[i] > b[i] ? 1 : -1) * sign;
  }
  return 0;
}

int CommonPrefixLength(const uint8_t* a, const uint8_t* b, int count) {
  // The cap keeps the result within one byte; a longer common prefix is reported as 254.
  const int limit = std::min(count, 254);
  int n = 0;
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// `last` points at the final byte and the count runs backwards from there: the bytes 5 0 0 with
// count 3 give 2.
int TrailingZeroCount(const uint8_t* last, int count) {
  const int limit = std::min(count, 254);
  int n = 0;
  while (n < limit && *(last - n) == 0) ++n;
  return n;
}

void ZeroBytes(uint8_t* buffer, int count) {
  // One call clears at most 255 bytes, and a count of 0 or less does nothing.
  if (count > 0) std::memset(buffer, 0, static_cast<size_t>(std::min(count, 255)));
}

// ---- Paths ----

std::string ToNativeDelimiters(std::string_view path) {
  std::string result(path);
  for (char& c : result) {
    if (c == '\\') c = '/';
  }
  return result;
}

std::string IncludeTrailingDelimiter(std::string_view path) {
  std::string result = Trim(path);
  // An empty path stays empty; adding the delimiter would turn it into the root directory.
  if (!result.empty() && result.back() != '/') result += '/';
  return result;
}

std::string ExcludeTrailingDelimiter(std::string_view path) {
  std::string result = Trim(path);
  // Removes a single delimiter, so "a//" becomes "a/". ExcludeTrailingDelimiters removes the whole
  // run but leaves surrounding blanks alone.
  if (!result.empty() && result.back() == '/') result.pop_back();
  return result;
}

std::string ExcludeLeadingDelimiter(std::string_view path) {
  std::string result = Trim(path);
  if (!result.empty() && result.front() == '/') result.erase(0, 1);
  return result;
}

std::string ExcludeTrailingDelimiters(std::string_view path) {
  std::string result(path);
  while (!result.empty() && result.back() == '/') result.pop_back();
  return result;
}

std::string ExcludeLeadingDelimiters(std::string_view path) {
  const size_t first = path.find_first_not_of('/');
  return first == std::string_view::npos ? std::string() : std::string(path.substr(first));
}

std::string TrimDelimiters(std::string_view path) {
  return ExcludeTrailingDelimiters(ExcludeLeadingDelimiters(path));
}

bool ContainsPath(std::string_view name) {
  return name.empty() || name.find_first_of(":/\\") != std::string_view::npos;
}

std::string RemoveFileExt(std::string_view name, std::string_view extension) {
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  // A dot before the last slash belongs to a directory: "a.b/c" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return std::string(name);
  }
  // The extension is compared with its dot; an empty one means that any extension is removed. Only
  // the last goes, so "a.b.c" becomes "a.b".
  if (!extension.empty() && !SameName(name.substr(dot), extension)) {
    return std::string(name);
  }
  return std::string(name.substr(0, dot));
}

std::string ReplaceFileExt(std::string_view name, std::string_view old_extension,
                           std::string_view new_extension) {
  const std::string trimmed = Trim(name);
  const size_t slash = trimmed.rfind('/');
  const size_t dot = trimmed.rfind('.');
  // Only the old extension is replaced; any other stays and the new one is appended: "a.txt" with
  // ".dat" to ".idx" gives "a.txt.idx".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
      SameName(std::string_view(trimmed).substr(dot), old_extension)) {
    return trimmed.substr(0, dot) + std::string(new_extension);
  }
  return trimmed + std::string(new_extension);
}

std::string ExtractBaseName(std::string_view name, std::string_view extension) {
  const size_t slash = name.rfind('/');
  return RemoveFileExt(slash == std::string_view::npos ? name : name.substr(slash + 1), extension);
}

std::string UniqueFileName(std::string_view directory, std::string_view extension, bool in_memory) {
  // An empty directory means the temporary directory for disk files, but stays empty for in-memory
  // ones, which have no place on disk.
  const std::string folder =
      Trim(directory).empty() && !in_memory ? GetTempDir() : IncludeTrailingDelimiter(directory);
  const std::string thread = std::to_string(std::labs(static_cast<long>(syscall(SYS_gettid))));
  // At most five leading digits of the thread number go into the name: thread 1234567, counter 0
  // and ".tmp" give "123450.tmp".
  const std::string prefix = folder + thread.substr(0, 5);
  for (uint32_t counter = 0;; ++counter) {
    std::string name = prefix + std::to_string(counter) + std::string(extension);
    // The name is not reserved: until a file of that name exists, another call on the same thread
    // with the same arguments can return it again.
    if (!FileList().FileExists(name, in_memory)) return name;
  }
}

// "*" is the only wildcard. ASCII letters match without regard to case, while other bytes must be
// equal.
bool MatchPattern(std::string_view name, std::string_view pattern) {
  size_t n = 0;
  size_t p = 0;
  size_t star = std::string_view::npos;
  size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && UpperAscii(pattern[p]) == UpperAscii(name[n])) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // After a mismatch the last star takes one more byte of the name and the pattern behind it
      // is tried again from there.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up, so the pattern fits only if nothing but stars was left of it.
  return p == pattern.size();
}

std::vector<std::string> GetTableFileNames(std::string_view pattern, bool in_memory,
                                           bool with_extension) {
  return FileList().GetFileNames(in_memory, pattern, with_extension);
}

bool FileExistsOf(std::string_view name, bool in_memory) {
  return FileList().FileExists(name, in_memory);
}

// ---- Dates ----

int IsoDayOfWeek(TDateTime date) { return DayOfTheWeek(date); }
int DayOfYear(TDateTime date) { return DayOfTheYear(date); }

TDateTime FirstWeekStart(int year) {
  const TDateTime first = EncodeDate(year, 1, 1);
  const int weekday = IsoDayOfWeek(first);
  // Finds the first Monday on or after January 1. If it falls after January 4, the week before it
  // already has at least four days in the year and is week 1. With January 1 on a Wednesday, 8 - 3
  // = 5 leads to January 6, and 7 days back is December 30.
  TDateTime monday = first + (weekday == 1 ? 0 : 8 - weekday);
  if (monday > first + 3) monday -= 7;
  return monday;
}

int WeekOfYear(TDateTime date) {
  const TDateTime day = std::floor(date);
  const int year = YearOf(day);
  TDateTime start = FirstWeekStart(year - 1);
  for (const TDateTime candidate : {FirstWeekStart(year), FirstWeekStart(year + 1)}) {
    // The first days of January can belong to the old year's last week and the last days of
    // December to the new year's week 1, so the latest start not after the day counts. December
    // 31, 2019 falls in the week begun on December 30 and gets number 1.
    if (candidate <= day && candidate > start) start = candidate;
  }
  const int days = static_cast<int>(day - start) + 1;
  // Days count from 1, so day 7 gives 13 / 7 = 1 and day 8 gives 14 / 7 = 2.
  return (days + 6) / 7;
}

// ---- Ordered byte forms ----

void OrderedInt16(int16_t value, uint8_t* out) {
  // Flipping the sign bit puts negative numbers before positive ones in byte order: -1 becomes 7F
  // FF, 0 becomes 80 00 and 1 becomes 80 01.
  BigEndian(static_cast<uint16_t>(value) ^ 0x8000u, 2, out);
}
void OrderedWord(uint16_t value, uint8_t* out) { BigEndian(value, 2, out); }
void OrderedInt32(int32_t value, uint8_t* out) {
  BigEndian(static_cast<uint32_t>(value) ^ 0x80000000u, 4, out);
}
void OrderedInt64(int64_t value, uint8_t* out) {
  BigEndian(static_cast<uint64_t>(value) ^ 0x8000000000000000ull, 8, out);
}
void OrderedCurrency(Currency value, uint8_t* out) { OrderedInt64(value.Raw(), out); }

void OrderedFloat(double value, uint8_t* out) {
  if (value == 0) value = 0;  // -0.0 sorts as 0.0
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  // Negative values have all bits inverted, because a larger magnitude must sort lower; the others
  // only get the top bit set. So 1.0 starts with BF F0 and -1.0 with 40 0F.
  bits = (bits & 0x8000000000000000ull) != 0 ? ~bits : bits | 0x8000000000000000ull;
  BigEndian(bits, 8, out);
}

// Reverses the byte order of an ordered form, turning ascending into descending; a second call
// restores it.
void InvertBytes(uint8_t* buffer, int count) {
  for (int i = 0; i < count; ++i) buffer[i] = static_cast<uint8_t>(~buffer[i]);
}

// ---- Numbers ----

int32_t NegateInt(int32_t value) { return static_cast<int32_t>(0u - static_cast<uint32_t>(value)); }

double IntPart(double x) { return std::trunc(x); }

double PowerByte(double x, uint8_t n) {
  double result = 1;
  for (int i = 0; i < n; ++i) result *= x;
  return result;
}

double RoundFloat(int decimals, double x) {
  if (x == 0) return 0;
  const double unit = PowerByte(0.1, static_cast<uint8_t>(std::clamp(decimals, 0, 255)));
  // Halves go away from zero: -2.5 to 0 decimals is cut from -3.0 to -3. Adding 0.5 for both signs
  // would give -2.
  return x > 0 ? IntPart(x / unit + 0.5) * unit : IntPart(x / unit - 0.5) * unit;
}

Currency RoundCurrency(int decimals, Currency value) {
  const int d = std::clamp(decimals, 0, 4);
  const int64_t unit = Pow10(4 - d);
  const int64_t raw = value.Raw();
  int64_t whole = raw / unit;
  const int64_t rest = raw % unit;
  // Division truncates toward zero, so `rest` has the sign of `raw` and halves are rounded away
  // from zero. For 1.2350 to two decimals, raw 12350 and unit 100 leave rest 50, and 123 becomes
  // 124, or 1.24.
  if ((rest < 0 ? -rest : rest) * 2 >= unit && rest != 0) whole += raw < 0 ? -1 : 1;
  return Currency::FromRaw(whole * unit);
}

Currency TruncCurrency(Currency value) {
  return Currency::FromRaw(value.Raw() / Currency::kScale * Currency::kScale);
}

Currency CurrencyPowerOfTenth(int n) {
  // Powers below 0.0001 cannot be held in four decimals and give 0; a negative `n` gives 1.
  if (n < 0 || n > 4) return Currency::FromRaw(n < 0 ? Currency::kScale : 0);
  return Currency::FromRaw(Pow10(4 - n));
}

void CurrencyToBcd(int decimals, Currency value, TBcd& bcd) {
  const int places = std::clamp(decimals, 0, 4);
  // The division is exact because the value was just rounded to `places`.
  const int64_t scaled = RoundCurrency(places, value).Raw() / Pow10(4 - places);
  // Negating in unsigned arithmetic also works for the lowest int64_t, whose magnitude does not
  // fit the signed type.
  uint64_t digits = scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  bcd = TBcd{};
  bcd.Precision = 32;
  // The low bits hold the number of places and the top bit the sign. For -1.23 with two places
  // this is 0x82, and the digits 123 fill positions 29 to 31, so bytes 14 and 15 become 01 and 23.
  bcd.SignSpecialPlaces = static_cast<uint8_t>(places | (scaled < 0 ? 0x80 : 0));
  // 32 digits, the last one in the low nibble of byte 15.
  for (int position = 31; position >= 0 && digits != 0; --position) {
    const uint8_t digit = static_cast<uint8_t>(digits % 10);
    digits /= 10;
    uint8_t& byte = bcd.Fraction[position / 2];
    byte = static_cast<uint8_t>(position % 2 == 0 ? (byte & 0x0F) | (digit << 4)
                                                  : (byte & 0xF0) | digit);
  }
}

Currency BcdToCurrency(const TBcd& bcd) {
  if (bcd.Precision == 0) return Currency();
  // Two digits share a byte, so 64 digits keep the index into Fraction at 31 or below.
  const int precision = std::min<int>(bcd.Precision, 64);
  const int places = bcd.SignSpecialPlaces & 0x3F;
  const bool negative = (bcd.SignSpecialPlaces & 0x80) != 0;
  // The value in ten-thousandths; places beyond four are cut.
  const __int128 limit = static_cast<__int128>(std::numeric_limits<int64_t>::max());
  __int128 raw = 0;
  bool clamped = false;
  for (int position = 0; position < precision; ++position) {
    const uint8_t byte = bcd.Fraction[position / 2];
    const int digit = position % 2 == 0 ? byte >> 4 : byte & 0x0F;
    const int decimal_index = position - (precision - places);  // >= 0 inside the places
    if (decimal_index >= 4) continue;
    // The 128-bit type leaves room for the multiplication before the limit is tested. Once over
    // the limit the value stays there, whatever digits follow.
    raw = raw * 10 + digit;
    if (raw > limit) clamped = true;
    if (clamped) raw = limit;
  }
  // Fills up to four decimals: 1.23 was read as 123 and becomes 12300.
  for (int k = std::min(places, 4); k < 4; ++k) {
    raw = raw * 10;
    if (raw > limit) raw = limit;
  }
  const int64_t value = static_cast<int64_t>(raw);
  return Currency::FromRaw(negative ? -value : value);
}

// The last decimal digit of `value` says how many of the digits before it are decimals: 12342 is
// 1234 with two places, or 12.34. Places beyond four are cut, not rounded.
Currency DigitsToCurrency(int64_t value) {
  const bool negative = value < 0;
  const int64_t magnitude = negative ? -value : value;
  const int places = static_cast<int>(magnitude % 10);
  const int64_t digits = magnitude / 10;
  const int64_t raw = places <= 4 ? digits * Pow10(4 - places) : digits / Pow10(places - 4);
  return Currency::FromRaw(negative ? -raw : raw);
}

// ---- Validity of value texts ----

bool IsValidIntegerStr(std::string_view text) {
  return Succeeds([&] { StrToInt(text); });
}

bool IsValidSmallIntStr(std::string_view text) {
  int value = 0;
  // Parsed as a full int first, then held to the 16-bit range: "40000" parses but fails here,
  // while IsValidWordStr accepts it.
  return TryStrToInt(text, value) && value >= -32768 && value <= 32767;
}

bool IsValidWordStr(std::string_view text) {
  int value = 0;
  return TryStrToInt(text, value) && value >= 0 && value <= 65535;
}

bool IsValidLargeIntStr(std::string_view text) {
  return Succeeds([&] { StrToInt64(text); });
}

bool IsValidSqlBoolean(std::string_view text) {
  return Succeeds([&] { SqlStrToBool(text); });
}
bool IsValidSqlFloat(std::string_view text) {
  return Succeeds([&] { SqlStrToFloat(text); });
}
bool IsValidSqlCurrency(std::string_view text) {
  return Succeeds([&] { SqlStrToCurr(text); });
}
bool IsValidSqlDate(std::string_view text) {
  return Succeeds([&] { SqlStrToDate(text); });
}
bool IsValidSqlTime(std::string_view text) {
  return Succeeds([&] { SqlStrToTime(text); });
}
bool IsValidSqlTimestamp(std::string_view text) {
  return Succeeds([&] { SqlStrToDateTime(text); });
}

bool IsValidDateStr(std::string_view text) {
  // This test and the two after it use the runtime's conversions, not the SQL literal ones, so
  // their answers need not agree with the IsValidSql tests.
  return Succeeds([&] { StrToDate(text); });
}
bool IsValidTimeStr(std::string_view text) {
  return Succeeds([&] { StrToTime(text); });
}
bool IsValidDateTimeStr(std::string_view text) {
  return Succeeds([&] { StrToDateTime(text); });
}

}  // namespace dorvik::marl
