#pragma once
// The program folder and the small path helpers every layer uses. Folder paths returned
// here end with '/', so callers append relative names directly.

#include <optional>
#include <string>

namespace dorvik {

// The folder every program keeps its data under, with a trailing '/': the value of the
// environment variable DORVIK_PROGRAM_FOLDER when it is set and not empty (made absolute
// against the current folder), else the folder of the running executable.
// Raises EOSError when the executable's path cannot be read.
std::string ProgramFolder();

// The folder of the running executable with a trailing '/', whatever DORVIK_PROGRAM_FOLDER
// says. Raises EOSError when the executable's path cannot be read.
std::string ExecutableFolder();

// Windows-style separators become '/': "Data\Marl\" -> "Data/Marl/".
std::string NativePath(const std::string& path);

// `path` with exactly one '/' at its end; "" stays "".
std::string IncludeTrailingPathDelimiter(const std::string& path);
// `path` without its trailing '/'s; the root "/" stays "/".
std::string ExcludeTrailingPathDelimiter(const std::string& path);
// The folder part of `path`, up to and including its last '/'; "" when it has none.
std::string ExtractFilePath(const std::string& path);
// The part of `path` after its last '/'.
std::string ExtractFileName(const std::string& path);

// True when `path` names an existing file that is not a folder (links are followed).
bool FileExists(const std::string& path);
// True when `path` names an existing folder (links are followed).
bool DirectoryExists(const std::string& path);

// Creates the folder `path` and every missing parent, each private to the user (0700). True
// when the folder exists afterwards; false for an empty path or when the system refuses (never
// raises).
bool ForceDirectories(const std::string& path);

// From now on every file and folder this process makes is private to the user (no access for
// group or others), whatever mode its maker asks for: an installation belongs to one user, and
// its data, documents, logs and briefcases are no one else's. Each program calls it first.
void KeepNewFilesPrivate();

// The entry of `folder` whose name equals `name` without regard to letter case,
// as the full path; an exact match wins over others. nullopt when there is none or the
// folder cannot be read. File names are matched this way across the system.
std::optional<std::string> FindFileIgnoringCase(const std::string& folder, const std::string& name);

}  // namespace dorvik
