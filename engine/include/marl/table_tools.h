#pragma once
// The table tools over a table's files in a folder: verification, repair and the upgrade to the
// current file format. Each opens the folder in an engine session of its own and the table
// exclusively, so it fails while any other cursor (of this or another program) has the table
// open. The table component offers the upgrade too (TMarlTable::UpgradeTable), in its session.
//
// Raises EMarlEngineError when the table cannot be opened exclusively (missing, open elsewhere,
// or its files not writable for a repair or an upgrade) and for failures outside the records;
// findings in the records are logged, not raised. The table name names a table in the folder
// itself: a name with a directory part or ".." is refused with MARL_OSEACCES.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvik::marl {

// Receives each log line of a tool (without a line end).
using TTableToolLog = std::function<void(const std::string& line)>;

struct TVerifyOptions {
  // Mend what is found (written when the tool ends) instead of only reporting it.
  bool Repair = false;
  // With Repair: BLOB blocks of another revision are given the expected one instead of cutting
  // the record's BLOB chain there.
  bool FixBlobRevisions = false;
  // With Repair: every index is rebuilt from the records even when they match.
  bool ForceIndexRebuild = false;
};

// Checks the three files of `table_name` in `directory` against each other: the headers, every
// record with its index keys and BLOB chains, the record count and the record-id counter. Logs a
// started and a completed line around the findings. True when nothing was found.
bool VerifyRepairTable(std::string_view directory, std::string_view table_name,
                       const TVerifyOptions& options, const TTableToolLog& log);

// Brings the table's files to the current format (a no-op for files already in it), logging its
// steps.
void UpgradeTable(std::string_view directory, std::string_view table_name,
                  const TTableToolLog& log);

// The suffixes of a table's own files: data, index, BLOB and redo journal.
const std::vector<std::string>& TableFileExtensions();

// Chooses the base name (without extension) the copies of a table take in the destination: it
// gets the table's name and answers the name to use (a collision rename, or the name itself).
using TCopyNameChooser = std::function<std::string(const std::string& table_name)>;

// Copies the files of `table_name` (data, index, BLOB and journal, those that exist) from
// `directory` into the folder `destination` as one set, under the table's read lock, so that no
// writer of this or another program changes them meanwhile and the copies open as the table
// was. The copies are private (0600) and named `choose_name(table_name)` + their suffix. Raises
// EMarlEngineError when the table cannot be opened or locked, Exception (naming the file) when a
// copy cannot be written; a copy that failed is removed.
void CopyTableFiles(std::string_view directory, std::string_view table_name,
                    const std::string& destination, const TCopyNameChooser& choose_name);

}  // namespace dorvik::marl
