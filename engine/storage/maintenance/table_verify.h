#pragma once
// The verification and repair of a table through a cursor (VerifyRepairTable), and the checks of
// its three files against each other that the run is made of. Each check reports its findings as
// log lines through the cursor's log handler and returns true when it found nothing; unless
// `verify_only`, it mends what it reports in the file objects' buffers (written when the table
// flushes). Requires: the cursor is open on the table (exclusively for a repair).

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/cursors/data_cursor.h"

namespace dorvik::marl {

// Verifies (or, without `verify_only`, repairs) the cursor's table: the three headers, every
// record with its index keys and BLOB chains, the record count and the record-id counter. Logs a
// started and a completed line around its findings and reports progress in steps; a repair
// rebuilds every index when they do not match the records (always with `force_rebuild`) and
// drops, with a log line, records whose keys clash in a unique index. Per-record errors are
// logged and the run goes on. True when nothing was found.
// Requires: a closed cursor set to exclusive (MARL_TABLEOPEN, MARL_NEEDEXCLACCESS), writable for a
// repair (MARL_OSEACCES). Leaves the cursor closed; errors outside the records raise.
bool VerifyRepairTable(TDataCursor& cursor, bool verify_only, bool fix_revisions,
                       bool force_rebuild);

// The index descriptors: names, field numbers, key sizes, field counts and page numbers. A
// repair rewrites the two system descriptors, removes indexes whose key size cannot be right and
// sets the format version.
bool VerifyRepairIndexHeader(TDataCursor& cursor, bool verify_only);

// The BLOB header against the file size: block alignment, block count and free-chain head.
bool VerifyRepairBlobHeader(TDataCursor& cursor, bool verify_only);

// One record's BLOB chain from `first_block`: revisions, block sizes, links and the total size.
// A repair cuts the chain at the first bad link (or sets `first_block` to 0 when the first block
// is unusable). `fix_revisions` gives blocks of another revision the expected one instead.
// `used`, when given (an entry per block number), is marked for each block the chain keeps.
bool VerifyRepairBlobChain(TDataCursor& cursor, bool verify_only, bool fix_revisions,
                           int32_t record_no, int32_t revision, int32_t& first_block,
                           std::vector<bool>* used = nullptr);

// Every block of the BLOB file is in a record's chain (`used`, an entry per block number, from
// VerifyRepairBlobChain) or on the free chain, and the free chain runs through free blocks only,
// each once. A repair lays the free chain anew through every block no record uses: blocks a
// crash left in neither are reclaimed. Without `used_complete` (a record did not read) no block
// is called leaked, and a repair drops a bad free chain instead of laying it anew.
bool VerifyRepairFreeBlocks(TDataCursor& cursor, bool verify_only, const std::vector<bool>& used,
                            bool used_complete = true);

// The header checks of the open table's three files, each true when sound (a table without BLOB
// fields reports its BLOB file sound); without `verify_only` they mend what they report.
struct TFileCheckResults {
  bool Data = true;
  // The data header's fields lie where its descriptors say (TDataFile::VerifyRepairHeader).
  bool DataLayout = true;
  bool Index = true;
  bool Blob = true;
};
TFileCheckResults VerifyRepairFiles(TDataCursor& cursor, bool verify_only);

// A step's progress for the table tools (verification, repair, upgrade): reported through the
// cursor whenever the percentage grew by the session's interval, and 100 at the step's end
// (optionally 0 at its start).
class TStepProgress {
 public:
  TStepProgress(TDataCursor& cursor, std::string step, bool report_start = false);
  void At(int64_t number, int64_t count);
  void Finish();

 private:
  TDataCursor& cursor_;
  std::string step_;
  int interval_;
  int last_ = 0;
};

}  // namespace dorvik::marl
