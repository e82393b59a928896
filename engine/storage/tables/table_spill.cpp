#include <algorithm>
#include <atomic>
#include <cstdint>

#include "engine/base/errors.h"
#include "engine/storage/files/commit_record.h"
#include "engine/storage/files/page_budget.h"
#include "engine/storage/tables/open_table.h"

// A transaction's changes past their bound in memory: out to the journal batch before the
// commit, and read back from there (open_table.h, SpillWhenDue).

namespace dorvik::marl {

namespace {

// The changed records of a transaction held in memory past kTransactionRecordBytes, or its index
// pages overdrawing the session's page budget by kTransactionPageBytes, go out to the batch: in
// line with a table's own record cache and an index's page cache, which take the place of the
// changed ones again. A changed record costs its object, its place in the buffer's lists and
// its bytes (some 1.3 times its bytes); the heap keeps what the last of them held after the
// commit, and the pages written early are read back from the batch.
constexpr int64_t kTransactionRecordBytes = int64_t{8} << 20;
constexpr int64_t kTransactionPageBytes = int64_t{16} << 20;
// The batch keeps this much of what it holds in memory, the rest in its file.
constexpr size_t kSpilledBatchMemory = size_t{4} << 20;

std::atomic<int64_t> record_memory{kTransactionRecordBytes};
std::atomic<int64_t> page_memory{kTransactionPageBytes};

}  // namespace

void TDataTable::SetTransactionMemoryForTesting(int64_t bytes) {
  record_memory = bytes > 0 ? bytes : kTransactionRecordBytes;
  page_memory = bytes > 0 ? bytes : kTransactionPageBytes;
}

bool TDataTable::SpillWhenDue() {
  writes_since_spill_check_ = 0;
  if (!in_transaction_ || read_only_ || !files_open_ || !JournalInUse() || capturing_ ||
      !data_.Opened() || !index_.Opened()) {
    return false;
  }
  const int64_t records = int64_t(data_.BufferedRecords()) * data_.RecordSize();
  const TPageBudget* budget = PageBudget();
  const bool pages_over =
      budget != nullptr &&
      budget->Used() > std::max(budget->Limit(), pages_after_spill_) + page_memory;
  if (records < record_memory && !pages_over) return false;
  SpillTransaction(pages_over);
  return true;
}

void TDataTable::SpillTransaction(bool pages) {
  if (spill_failed_) Raise(MARL_WRITEERR);
  const bool first = !transaction_spilled_;
  if (first) {
    journal_batch_.Clear();
    journal_batch_.SpillPast(size_t(std::min<int64_t>(kSpilledBatchMemory, record_memory)),
                             FolderOf(data_.FileName));
    journal_batch_.IndexWrites();
    data_.ReadThrough(&journal_batch_, TJournalTarget::kData);
    index_.ReadThrough(&journal_batch_, TJournalTarget::kIndex);
    blob_.ReadThrough(&journal_batch_, TJournalTarget::kBlob);
    transaction_spilled_ = true;
  }
  // The records and pages are written as a commit writes them, into the batch: from then on
  // they are what the table's reads find, and the caches may let them go.
  if (first) {
    data_.CaptureWrites(&journal_batch_, TJournalTarget::kData);
    index_.CaptureWrites(&journal_batch_, TJournalTarget::kIndex);
  } else {
    data_.ContinueCapture(&journal_batch_, TJournalTarget::kData);
    index_.ContinueCapture(&journal_batch_, TJournalTarget::kIndex);
  }
  capturing_ = true;
  try {
    data_.WriteRecords();
    data_.TrimBuffers(true);
    // Index pages are written only when they are over their bound: written, they are read
    // back from the batch once they left the cache, and a page a bulk load changes again and
    // again would be written at every spill.
    if (pages) index_.TrimPageCache();
  } catch (...) {
    capturing_ = false;
    data_.ContinueCapture(nullptr, TJournalTarget::kData);
    index_.ContinueCapture(nullptr, TJournalTarget::kIndex);
    spill_failed_ = true;
    throw;
  }
  capturing_ = false;
  data_.ContinueCapture(nullptr, TJournalTarget::kData);
  index_.ContinueCapture(nullptr, TJournalTarget::kIndex);
  const TPageBudget* budget = PageBudget();
  if (pages) pages_after_spill_ = budget != nullptr ? budget->Used() : 0;
}

void TDataTable::EndSpill() {
  spill_failed_ = false;
  pages_after_spill_ = 0;
  if (!transaction_spilled_) return;
  transaction_spilled_ = false;
  data_.DropSpareRecords();
  data_.ReadThrough(nullptr, TJournalTarget::kData);
  index_.ReadThrough(nullptr, TJournalTarget::kIndex);
  blob_.ReadThrough(nullptr, TJournalTarget::kBlob);
}

}  // namespace dorvik::marl
