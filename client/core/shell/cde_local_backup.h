// The backup of the local files: every file of a folder copied into a dated backup folder, a
// table's files (data, index, BLOB, journal) as one set under the engine's table lock, so that
// a restored backup opens as the table was. Backup folders are private (0700), as the data is.
#pragma once

#include <string>
#include <vector>

#include "platform/rtl/date_time.h"

namespace dorvik {

// The folder name of a backup made on `date`: "ddmmmyyyy" (the locale's short month name).
std::string BackupFolderName(TDateTime date);

// A base name for copies of `stem` in `folder` that none of the files stem + each extension
// takes there yet: `stem` itself, else "<stem> - Copy", "<stem> - Copy (2)", ...
std::string CollisionFreeName(const std::string& folder, const std::string& stem,
                              const std::vector<std::string>& extensions);

// Copies every file of `source` into `destination` (made with its parents, 0700): a name there
// already stays and the copy is renamed by CollisionFreeName, a table's files keeping one name
// as a set. Returns the files (names in `source`) that could not be copied, each with its
// reason; empty when everything was copied.
std::vector<std::string> BackupFolder(const std::string& source, const std::string& destination);

}  // namespace dorvik
