#pragma once
// Writing whole files safely.

#include <sys/types.h>

#include <string>
#include <string_view>

namespace dorvik {

// Writes `bytes` to `path` through a temporary file in the same folder, synced and then renamed
// over `path`: a reader never sees half a file, and a failed write leaves the old file as it
// was. The file gets `mode` (documents hold customer data: 0600 unless said otherwise).
// Raises EOSError naming the path and the system's reason.
void WriteFileReplacing(const std::string& path, std::string_view bytes, mode_t mode = 0600);

}  // namespace dorvik
