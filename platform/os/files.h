#pragma once
// Reading and writing whole files safely.

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace dorvik {

// Writes `bytes` to `path` through a temporary file in the same folder, synced and then renamed
// over `path`, and the folder synced after: a reader never sees half a file, a failed write
// leaves the old file as it was, and a crash or a power loss leaves the old content or the new,
// never a stub or nothing. The file gets `mode` (documents and briefcases hold customer data:
// 0600 unless said otherwise). Raises EOSError naming the path and the system's reason.
void WriteFileReplacing(const std::string& path, std::string_view bytes, mode_t mode = 0600);

// Renames `path` to "<path>.<tag>" ("<path>.<tag>2", "<path>.<tag>3", ... when that is taken),
// never replacing a file, and syncs the folder. Returns the new path. Raises EOSError.
std::string MoveFileAside(const std::string& path, const std::string& tag);

// The bytes of the regular file `path`. Raises EOSError naming the path and the reason when it
// cannot be read (missing, a folder, no permission).
std::string ReadFileBytes(const std::string& path);

// Appends `bytes` to `path` in one O_APPEND write sequence, making the file private to the user
// (0600) when it is missing: for logs that several programs and runs add to. Returns false when
// the file cannot be opened or written; never raises.
bool AppendToFile(const std::string& path, std::string_view bytes);

namespace os_testing {
// Runs after each sync these functions make, with the path of the file or folder synced (a
// folder's ends with '/'); empty: none.
void SetSyncObserver(std::function<void(const std::string& path)> observer);
}  // namespace os_testing

}  // namespace dorvik
