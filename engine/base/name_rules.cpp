/*
 * Matches names without regard to case and takes file names apart. SameName tries a cheap byte
 * comparison first and goes to ICU only when a name has bytes beyond ASCII. The extension routines
 * build on it, so ".dat" matches ".DAT", and TableBaseName chains trimming, cutting the directory
 * and dropping the extension.
 */
#include "engine/base/name_rules.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <cstring>

namespace dorvik::marl {

namespace {

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

// Eight bytes at a time: the names compared are often whole paths.
bool IsAsciiName(std::string_view text) {
  uint64_t bits = 0;
  size_t i = 0;
  for (; i + sizeof bits <= text.size(); i += sizeof bits) {
    uint64_t word = 0;
    std::memcpy(&word, text.data() + i, sizeof word);
    bits |= word;
  }
  for (; i < text.size(); ++i) bits |= static_cast<unsigned char>(text[i]);
  // A byte beyond ASCII has its top bit set; since all bytes were OR-ed together, one test of the
  // eight top bits covers the whole name.
  return (bits & 0x8080808080808080ULL) == 0;
}

std::string_view TrimmedName(std::string_view name) {
  size_t first = 0;
  size_t last = name.size();
  while (first < last && static_cast<unsigned char>(name[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(name[last - 1]) <= ' ') --last;
  return name.substr(first, last - first);
}

std::string TrimName(std::string_view name) { return std::string(TrimmedName(name)); }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() == b.size()) {
    // Names of one directory share their start and differ at the end (the table, the
    // extension): walking from the end meets a difference soonest. Equal bytes beyond ASCII with
    // ASCII letters equal but for case are equal in any folding.
    size_t i = a.size();
    while (i > 0 && FoldAscii(a[i - 1]) == FoldAscii(b[i - 1])) --i;
    if (i == 0) return true;
  }
  // The byte walk has already found a difference or the lengths differ, and folding ASCII letters
  // never changes a length, so two ASCII names can be refused without ICU.
  if (IsAsciiName(a) && IsAsciiName(b)) return false;
  const icu::UnicodeString ua = icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), a.size()));
  const icu::UnicodeString ub = icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), b.size()));
  return ua.caseCompare(ub, U_FOLD_CASE_DEFAULT) == 0;
}

std::string RemoveFileExt(std::string_view name, std::string_view extension) {
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  // A dot before the last slash belongs to a directory: "/data.v1/orders" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return std::string(name);
  }
  if (!extension.empty() && !SameName(name.substr(dot), extension)) {
    return std::string(name);
  }
  return std::string(name.substr(0, dot));
}

std::string ReplaceFileExt(std::string_view name, std::string_view old_extension,
                           std::string_view new_extension) {
  const std::string trimmed = TrimName(name);
  const size_t slash = trimmed.rfind('/');
  const size_t dot = trimmed.rfind('.');
  // With ".DAT" and ".IDX", "orders.dat" becomes "orders.IDX", while "orders.tmp" does not match
  // and becomes "orders.tmp.IDX".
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

std::string TableBaseName(std::string_view name) {
  // Trimming must come first, as a blank after ".DAT" would keep the extension from matching: "
  // /data/Orders.dat " gives "Orders".
  return ExtractBaseName(TrimmedName(name), ".DAT");
}

bool ContainsPath(std::string_view name) {
  return name.empty() || name.find_first_of(":/\\") != std::string_view::npos;
}

}  // namespace dorvik::marl
