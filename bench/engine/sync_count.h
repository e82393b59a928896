#pragma once
// Counts the calls that force written data to the disk (fsync and fdatasync), whichever engine
// makes them: the benchmark defines both functions in its own executable, so the calls of our
// engine and of the SQLite library land here and are passed on to the system's.

#include <cstdint>

namespace dorvik::bench {

// Syncs made by the process so far.
uint64_t SyncCount();

// Bytes the process handed to write calls so far (the system's count, "wchar" of /proc/self/io:
// pages of the journal and the table files alike; 0 where the system does not say).
uint64_t WrittenBytes();

}  // namespace dorvik::bench
