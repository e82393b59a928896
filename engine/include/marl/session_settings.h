#pragma once
// Session settings shared by the session component and the engine: the record-lock protocol and
// the cache limits a session starts with.

#include <cstdint>

namespace dorvik::marl {

// How records are locked while they are edited.
enum TLockProtocol : uint8_t {
  lpPessimistic = 0,
  lpOptimistic = 1,
};

// Cache limits handed to the session when its component starts.
struct TBufferLimits {
  // A table's records and each index's pages stay cached up to these (256 KB of records, 8 MB of
  // pages per index). The record buffer's size also sets how many rows an UPDATE, DELETE or INSERT
  // ... SELECT that owns its transaction changes between commits (2 x MaxDataBufferSize / record
  // length), and each of those rows holds a record lock until the commit. The system walks all the
  // locks held on a file at every lock call: with 2 MB (some 6,000 rows of 700-byte records a
  // commit) an UPDATE of 10,000 scattered rows took three times as long as with 256 KB (about 750).
  // Far fewer rows a commit (about 50) made deletes slower again, as each commit writes every index
  // page its rows changed; half the buffer (about 400 rows) cut the lock time of a DELETE of 1,000
  // of 10,000 rows by a quarter but made the same DELETE with COMMIT FLUSH, and one of 10,000 of
  // 100,000 rows, slower through the added commits. Reads measured within a few percent of the 2 MB
  // buffer: scans past the buffer read runs of their own. The page cache counts 8 KB a page (the
  // decoded page and its object). 2 MB (256 pages) made a DELETE of 984 scattered rows of a
  // 10,000-row table with an index of 60-character names read 139 pages back that it had pushed
  // out, and at 1 MB an ORDER BY over such a table took about 30% longer than at 2 MB. 8 MB keeps
  // 1,024 pages: the whole primary index of a 100,000-row table (about 800 pages), where 4 MB
  // (512 pages) left lookups by key reading an index page for every other lookup, some 3,000
  // instructions and a system call each. 16 MB read under 2% fewer pages again. The cache fills
  // only with pages read or made, so an index that fits in fewer pages costs no more.
  int32_t MaxDataBufferSize = 262144;    // a data file's record buffer, bytes
  int32_t MaxDataBufferCount = 32768;    // a data file's record buffer, entries
  int32_t MaxIndexBufferSize = 8388608;  // an index file's page cache per index, bytes
  int32_t MaxBlobBufferSize = 32768;     // a BLOB file's block cache, bytes
  int32_t MaxBlobBufferCount = 8192;     // a BLOB file's block cache, entries
};

}  // namespace dorvik::marl
