#include "engine/storage/engine_utils.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

#include "engine/storage/engine_globals.h"
#include "engine/storage/file_list.h"
#include "engine/storage/os_file.h"

namespace dorvik::marl {
namespace {

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return std::string(text.substr(begin, end - begin));
}

}  // namespace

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
  return p == pattern.size();
}

std::string IncludeTrailingDelimiter(std::string_view path) {
  std::string result = Trim(path);
  if (!result.empty() && result.back() != '/') result += '/';
  return result;
}

std::string UniqueFileName(std::string_view directory, std::string_view extension, bool in_memory) {
  const std::string folder =
      Trim(directory).empty() && !in_memory ? GetTempDir() : IncludeTrailingDelimiter(directory);
  const std::string thread = std::to_string(std::labs(static_cast<long>(syscall(SYS_gettid))));
  const std::string prefix = folder + thread.substr(0, 5);
  for (uint32_t counter = 0;; ++counter) {
    std::string name = prefix + std::to_string(counter) + std::string(extension);
    if (!FileList().FileExists(name, in_memory)) return name;
  }
}

}  // namespace dorvik::marl
