#pragma once
// How much memory the engine's caches may hold for an open table: the record buffer and index
// page caches the session's TBufferLimits set, and the two caches every data file keeps beside
// its buffer whatever the limits (records read by key, and whole runs read by scans). Caches fill
// only with what is read or written, so a small table takes less; these are the ceilings, which
// a comparison with another engine's cache size should use.

#include <cstdint>

#include "engine/include/marl/session_settings.h"

namespace dorvik::marl {

// Records read by key, per data file.
inline constexpr int64_t kTableRecordCacheBytes = int64_t{8} << 20;
// Runs read by scans (or written whole), per data file and for all files of the process.
inline constexpr int64_t kTableRunCacheBytes = int64_t{8} << 20;
inline constexpr int64_t kProcessRunCacheBytes = int64_t{64} << 20;

struct TTableMemoryBudget {
  int64_t RecordBuffer = 0;  // MaxDataBufferSize
  // kTableRecordCacheBytes; beyond it a record cache borrows what the session's page budget
  // leaves unused, and gives it back when pages need it (counted there, not here)
  int64_t RecordCache = 0;
  int64_t RunCache = 0;  // kTableRunCacheBytes (the process's ceiling applies across tables)
  // MaxIndexBufferSize for each index slot in use: the table's share of the session's one page
  // budget, pages counted at the memory they hold (page object, entries and file image)
  int64_t IndexPages = 0;
  int64_t BlobBlocks = 0;  // MaxBlobBufferSize when the table has BLOB fields
  int64_t Total() const { return RecordBuffer + RecordCache + RunCache + IndexPages + BlobBlocks; }
};

// The ceilings for a table with `indexes` key indexes (the primary index and the secondary ones;
// the record index every table has, and a text index when `text_index`, are added here).
TTableMemoryBudget TableMemoryBudget(const TBufferLimits& limits, int indexes, bool text_index,
                                     bool blob_fields);

}  // namespace dorvik::marl
