#include "engine/include/marl/memory_budget.h"

namespace dorvik::marl {

TTableMemoryBudget TableMemoryBudget(const TBufferLimits& limits, int indexes, bool text_index,
                                     bool blob_fields) {
  TTableMemoryBudget budget;
  budget.RecordBuffer = limits.MaxDataBufferSize;
  budget.RecordCache = kTableRecordCacheBytes;
  budget.RunCache = kTableRunCacheBytes;
  // Each index slot has a page cache of its own: the key indexes, the record index ("Sys
  // Deleted") and the text index.
  const int slots = indexes + 1 + (text_index ? 1 : 0);
  budget.IndexPages = int64_t{limits.MaxIndexBufferSize} * slots;
  budget.BlobBlocks = blob_fields ? limits.MaxBlobBufferSize : 0;
  return budget;
}

}  // namespace dorvik::marl
