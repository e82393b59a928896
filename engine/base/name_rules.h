#pragma once
// The engine's one rule for the names it matches: table names, file names (and the directories
// in paths) and column names. A name is trimmed of the blanks and control characters around it
// and matched without regard to case by Unicode case folding, so that every spelling a folder
// accepts for a file ("Ärger", "ÄRGER", "ärger") names one table and one file object, and a
// column is found by any spelling of its name.

#include <string>
#include <string_view>

namespace dorvik::marl {

// `name` without the bytes up to and including ' ' (blanks and control characters) at either end.
std::string TrimName(std::string_view name);
std::string_view TrimmedName(std::string_view name);

// Whether two names are equal without regard to case (Unicode case folding; ASCII names are
// compared byte by byte with their letters folded). Names are compared as given: trim first.
bool SameName(std::string_view a, std::string_view b);

// True when the name has no byte beyond ASCII: such names match only names of their own length
// (folding other letters may change a name's length: "Straße", "STRASSE").
bool IsAsciiName(std::string_view name);

// True when `name` is empty or contains ":", "/" or "\": a path (a directory), not a name.
bool ContainsPath(std::string_view name);

// Drops the extension (from the last "." after the last "/") when `extension` is empty or equal
// to it without regard to case (extensions include their dot: ".DAT").
std::string RemoveFileExt(std::string_view name, std::string_view extension);
// Trimmed; the old extension becomes the new one, otherwise the new one is appended.
std::string ReplaceFileExt(std::string_view name, std::string_view old_extension,
                           std::string_view new_extension);
// The file name without directory and, as RemoveFileExt drops it, extension.
std::string ExtractBaseName(std::string_view name, std::string_view extension);

// The name a table is known by in its directory: trimmed, without a directory part and without
// the ".DAT" extension (in any case).
std::string TableBaseName(std::string_view name);

}  // namespace dorvik::marl
