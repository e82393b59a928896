#pragma once
// Counts the calls that force written data to the disk (fsync and fdatasync), whichever engine
// makes them: the benchmark defines both functions in its own executable, so the calls of our
// engine and of the SQLite library land here and are passed on to the system's.

#include <cstdint>

namespace dorvik::bench {

// Syncs made by the process so far.
uint64_t SyncCount();

}  // namespace dorvik::bench
