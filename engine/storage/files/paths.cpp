/*
 * Builds and tests table file names: slash handling, names not yet in use, and wildcard matching.
 * The functions that add or remove a single slash trim the name first with TrimName, while those
 * that strip every slash leave other characters alone. Questions about existing files go to
 * FileList, with the in-memory flag passed on.
 */
#include "engine/storage/files/paths.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

#include "engine/base/name_rules.h"
#include "engine/storage/files/file_list.h"
#include "engine/storage/files/os_file.h"

namespace dorvik::marl {

namespace {

// Only a to z are folded; other bytes are compared as they are.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

// ---- Paths ----

std::string ToNativeDelimiters(std::string_view path) {
  std::string result(path);
  for (char& c : result) {
    if (c == '\\') c = '/';
  }
  return result;
}

std::string IncludeTrailingDelimiter(std::string_view path) {
  std::string result = TrimName(path);
  if (!result.empty() && result.back() != '/') result += '/';
  return result;
}

std::string ExcludeTrailingDelimiter(std::string_view path) {
  std::string result = TrimName(path);
  if (!result.empty() && result.back() == '/') result.pop_back();
  return result;
}

std::string ExcludeLeadingDelimiter(std::string_view path) {
  std::string result = TrimName(path);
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

// The name is not reserved: until its file is created, the same thread asking again gets the same
// answer. Thread 1234567 with ".TMP" first tries "123450.TMP" in the folder.
std::string UniqueFileName(std::string_view directory, std::string_view extension, bool in_memory) {
  const std::string folder = TrimName(directory).empty() && !in_memory
                                 ? GetTempDir()
                                 : IncludeTrailingDelimiter(directory);
  const std::string thread = std::to_string(std::labs(static_cast<long>(syscall(SYS_gettid))));
  const std::string prefix = folder + thread.substr(0, 5);
  for (uint32_t counter = 0;; ++counter) {
    std::string name = prefix + std::to_string(counter) + std::string(extension);
    if (!FileList().FileExists(name, in_memory)) return name;
  }
}

// On a mismatch only the latest star is retried, taking one more character. For "abab" and "*ab",
// the star first takes nothing and "ab" matches too early; it then grows to two characters and the
// second "ab" ends the name.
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
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // With the name used up, only stars may remain: "ab**" matches "ab", "abc" does not.
  return p == pattern.size();
}

std::vector<std::string> GetTableFileNames(std::string_view pattern, bool in_memory,
                                           bool with_extension) {
  return FileList().GetFileNames(in_memory, pattern, with_extension);
}

bool FileExistsOf(std::string_view name, bool in_memory) {
  return FileList().FileExists(name, in_memory);
}

}  // namespace dorvik::marl
