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
  // pages for each index; the indexes of a session's open tables share what theirs add up to, so
  // a large index may use what the others leave). The record buffer's size also sets how many rows
  // an UPDATE, DELETE or INSERT
  // ... SELECT that owns its transaction changes between commits (2 x MaxDataBufferSize / record
  // length), and each of those rows holds a record lock until the commit. Why these sizes:
  // bench/engine/README.md.
  int32_t MaxDataBufferSize = 262144;    // a data file's record buffer, bytes
  int32_t MaxDataBufferCount = 32768;    // a data file's record buffer, entries
  int32_t MaxIndexBufferSize = 8388608;  // an index file's page cache per index, bytes
  int32_t MaxBlobBufferSize = 32768;     // a BLOB file's block cache, bytes
  int32_t MaxBlobBufferCount = 8192;     // a BLOB file's block cache, entries
};

}  // namespace dorvik::marl
