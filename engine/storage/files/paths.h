#pragma once
// Paths and file names of tables (native "/" delimiters), and the file list's names.

#include <string>
#include <string_view>
#include <vector>

namespace dorvik::marl {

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
// A name in `directory` (the private temporary directory when empty) that no file of the kind
// has yet: the first five digits of the thread id, a counter from 0, and `extension`.
std::string UniqueFileName(std::string_view directory, std::string_view extension, bool in_memory);
// "*" matches any run (also none), every other pattern character one character, without case.
bool MatchPattern(std::string_view name, std::string_view pattern);
// The file list's GetFileNames and FileExists.
std::vector<std::string> GetTableFileNames(std::string_view pattern, bool in_memory,
                                           bool with_extension);
bool FileExistsOf(std::string_view name, bool in_memory);

}  // namespace dorvik::marl
