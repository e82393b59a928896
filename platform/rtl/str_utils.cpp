/*
 * Compares, converts, quotes, searches and measures text held as bytes. The plain functions treat
 * only ASCII letters as having case; AnsiUpperCase, AnsiLowerCase and the collating comparisons go
 * through ICU and fall back to the plain ones when a text is not valid UTF-8 or ICU fails. The
 * collators are the only state kept between calls, and each thread has its own. SequenceLength is
 * the base for checking, cutting and counting UTF-8.
 */
#include "platform/rtl/str_utils.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cassert>
#include <memory>
#include <vector>

namespace dorvik {
namespace {

// Bytes of 0x80 and above pass unchanged, so UTF-8 sequences stay whole and the length never
// changes.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not one.
std::size_t SequenceLength(std::string_view s, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t len;
  std::uint32_t cp;
  if (c < 0x80) return 1;
  // 0xC0 and 0xC1 could only begin overlong forms, and bytes above 0xF4 only code points past
  // 0x10FFFF, so neither is accepted as a lead byte.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Rejects overlong forms, surrogates and values past the end of Unicode: E0 80 80 decodes to 0,
  // which is below 0x800.
  if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
      (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  return len;
}

bool ToUtf16(std::string_view s, std::u16string& out) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = 0;
  // UTF-16 never needs more units than UTF-8 has bytes, so this always has room, with one unit to
  // spare for the terminator.
  out.resize(s.size() + 1);
  u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &needed,
                s.data(), static_cast<int32_t>(s.size()), &status);
  if (U_FAILURE(status)) return false;
  out.resize(static_cast<std::size_t>(needed));
  return true;
}

std::string ToUtf8(const std::u16string& s) {
  // A single unit takes at most three bytes, and a surrogate pair takes four for its two units.
  std::string out(s.size() * 3 + 1, '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &needed,
              reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()), &status);
  assert(U_SUCCESS(status));
  out.resize(static_cast<std::size_t>(needed));
  return out;
}

template <typename MapFn>
bool MapCase(std::string_view s, MapFn fn, std::string& result) {
  std::u16string src;
  if (!ToUtf16(s, src)) return false;
  std::u16string dst(src.size() + 8, u'\0');
  // The first round guesses the size; on overflow ICU reports the length needed and the second
  // round has room. Twenty sharp s in upper case need 40 units but get 28 at first, then 41.
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = fn(reinterpret_cast<UChar*>(dst.data()), static_cast<int32_t>(dst.size()),
                         reinterpret_cast<const UChar*>(src.data()),
                         static_cast<int32_t>(src.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      dst.assign(static_cast<std::size_t>(n) + 1, u'\0');
      continue;
    }
    if (U_FAILURE(status)) return false;
    dst.resize(static_cast<std::size_t>(n));
    result = ToUtf8(dst);
    return true;
  }
  return false;
}

struct CollatorCloser {
  void operator()(UCollator* c) const { ucol_close(c); }
};

// One collator per thread and strength: ICU collators must not be shared between threads.
UCollator* Collator(bool ignore_case) {
  thread_local std::unique_ptr<UCollator, CollatorCloser> tertiary, secondary;
  auto& slot = ignore_case ? secondary : tertiary;
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    slot.reset(ucol_open("", &status));
    if (U_FAILURE(status)) {
      slot.reset();
      return nullptr;
    }
    // Secondary strength ignores case but still tells accents apart; tertiary tells case apart
    // too.
    ucol_setStrength(slot.get(), ignore_case ? UCOL_SECONDARY : UCOL_TERTIARY);
  }
  return slot.get();
}

int Collate(std::string_view a, std::string_view b, bool ignore_case) {
  UCollator* collator = Collator(ignore_case);
  if (collator == nullptr || !IsValidUtf8(a) || !IsValidUtf8(b))
    return ignore_case ? CompareText(a, b) : CompareStr(a, b);
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r = ucol_strcollUTF8(collator, a.data(), static_cast<int32_t>(a.size()),
                                              b.data(), static_cast<int32_t>(b.size()), &status);
  if (U_FAILURE(status)) return ignore_case ? CompareText(a, b) : CompareStr(a, b);
  // Texts that collate as equal may differ in their bytes; the byte comparison gives 0 only for
  // identical ones.
  if (r == UCOL_EQUAL && !ignore_case) return CompareStr(a, b);  // a total order
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

}  // namespace

int CompareStr(std::string_view a, std::string_view b) { return Sign(a.compare(b)); }

// Folding to upper case decides where the signs between "Z" and "a" sort: "_" (95) comes after
// "z", which is compared as "Z" (90). When one text begins the other, the shorter comes first.
int CompareText(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char ca = static_cast<unsigned char>(AsciiUpper(a[i]));
    const unsigned char cb = static_cast<unsigned char>(AsciiUpper(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareText(a, b) == 0;
}

std::string TrimLeft(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= ' ') --n;
  return std::string(s.substr(0, n));
}

std::string Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiUpper(c);
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiLower(c);
  return r;
}

std::string AnsiUpperCase(std::string_view s) {
  std::string result;
  if (MapCase(s, u_strToUpper, result)) return result;
  return UpperCase(s);
}

std::string AnsiLowerCase(std::string_view s) {
  std::string result;
  if (MapCase(s, u_strToLower, result)) return result;
  return LowerCase(s);
}

int AnsiCompareStr(std::string_view a, std::string_view b) { return Collate(a, b, false); }
int AnsiCompareText(std::string_view a, std::string_view b) { return Collate(a, b, true); }
bool AnsiSameText(std::string_view a, std::string_view b) {
  // Printable ASCII has one collation element a character, none of them ignorable, and case is
  // the only difference the comparison leaves out: such texts are the same when their bytes are
  // without regard to case. Names of fields and tables, matched by the thousand, take this way.
  auto printable = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= ' ' && c <= '~'; });
  };
  if (printable(a) && printable(b)) return SameText(a, b);
  return Collate(a, b, true) == 0;
}
bool AnsiSameStr(std::string_view a, std::string_view b) { return a == b; }

std::string QuotedStr(std::string_view s) { return AnsiQuotedStr(s, '\''); }

std::string AnsiQuotedStr(std::string_view s, char quote) {
  std::string r(1, quote);
  for (char c : s) {
    if (c == quote) r += quote;
    r += c;
  }
  r += quote;
  return r;
}

// A text that does not start with the quote comes back unchanged, and one without a closing quote
// is read to its end. 'a''b'c gives a'b.
std::string AnsiDequotedStr(std::string_view s, char quote) {
  if (s.empty() || s[0] != quote) return std::string(s);
  std::string r;
  std::size_t i = 1;
  while (i < s.size()) {
    if (s[i] == quote) {
      if (i + 1 < s.size() && s[i + 1] == quote) {
        r += quote;
        i += 2;
        continue;
      }
      return r;  // closing quote; anything after it is dropped
    }
    r += s[i++];
  }
  return r;
}

std::string StringReplace(std::string_view s, std::string_view old_pattern,
                          std::string_view new_pattern, ReplaceFlags flags) {
  // An empty pattern would match at start again and again without moving it on.
  if (old_pattern.empty()) return std::string(s);
  const bool ignore_case = (flags & rfIgnoreCase) != 0;
  // Searching in upper-cased copies is only sound when the mapping keeps every byte offset.
  std::string hay(s), needle(old_pattern);
  if (ignore_case) {
    std::string uh = AnsiUpperCase(s), un = AnsiUpperCase(old_pattern);
    if (uh.size() == s.size() && un.size() == old_pattern.size()) {
      hay = std::move(uh);
      needle = std::move(un);
    } else {
      hay = UpperCase(s);
      needle = UpperCase(old_pattern);
    }
  }
  // hay serves only for finding; the pieces kept are cut from s, so their case survives. Replacing
  // each "x" in "aXbx" by "-" without regard to case finds 1 and 3 in "AXBX" and gives "a-b-".
  std::string result;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = hay.find(needle, start);
    if (at == std::string::npos) break;
    result.append(s.substr(start, at - start));
    result.append(new_pattern);
    start = at + needle.size();
    if ((flags & rfReplaceAll) == 0) break;
  }
  result.append(s.substr(start));
  return result;
}

// Positions count from 1, which leaves 0 to mean not found or an empty sub.
std::size_t Pos(std::string_view sub, std::string_view s) {
  if (sub.empty()) return 0;
  const std::size_t at = s.find(sub);
  return at == std::string_view::npos ? 0 : at + 1;
}

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

// Digits are gathered lowest first, padded, then reversed: 0x2F with 4 digits goes from "F2" to
// "F200" to "002F". digits is a minimum and cuts nothing off; 0 still gives one digit.
std::string IntToHexBits(std::uint64_t bits, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string r;
  do {
    r += kHex[bits & 0xF];
    bits >>= 4;
  } while (bits != 0);
  while (static_cast<int>(r.size()) < digits) r += '0';
  std::reverse(r.begin(), r.end());
  return r;
}

bool IsValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = SequenceLength(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Stops before a sequence that would cross the limit: 61 E2 82 AC cut to 3 bytes leaves only 61,
// as 1 + 3 exceeds 3. An invalid byte counts as one, which keeps the loop moving. The result
// points into s.
std::string_view Utf8CutToBytes(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  std::size_t end = 0;
  while (end < max_bytes) {
    std::size_t len = SequenceLength(s, end);
    if (len == 0) len = 1;
    if (end + len > max_bytes) break;
    end += len;
  }
  return s.substr(0, end);
}

// Counts code points, not bytes: 61 E2 82 AC gives 2. Each invalid byte adds one.
std::size_t Utf8Length(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++count) {
    const std::size_t len = SequenceLength(s, i);
    i += len == 0 ? 1 : len;
  }
  return count;
}

}  // namespace dorvik
