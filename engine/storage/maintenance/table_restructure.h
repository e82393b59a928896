#pragma once
// Changing the structure of an existing table in place through a cursor (RestructureTable), and
// the upgrade of a table written in an older file format (UpgradeTable).

#include <cstdint>

#include "engine/storage/cursors/data_cursor.h"

namespace dorvik::marl {

// The new structure. Fields keep their values through their field numbers: a new field whose
// number equals an old field's takes that field's values (converted to the new type), a new
// number starts with its default. Index field numbers refer to these field numbers.
struct TRestructureParams {
  // Language, sort order, text-index parameters (an empty set or no stop-word list keeps the
  // table's), indexes, fields, BLOB block size, description, password, encryption, user version.
  TCreateTableParams Structure;
  // -1 keeps the table's last auto-increment value.
  int32_t LastAutoIncValue = -1;
  // Delete the old files instead of keeping them under their backup names (index backup too).
  bool NoBackup = false;
};

// Restructures the cursor's table. Only the header is rewritten when neither fields, language,
// sort order, encryption, BLOB block size nor indexes change; otherwise every live record is
// copied into a work table with the new structure in the session's private directory (the
// "Memory" database for an in-memory table), whose files then replace the table's (the old ones
// kept under their backup names unless NoBackup). Values that would be lost are put to the
// cursor's data-lost handler (cause 0 another error, 1 a key violation, 2 a failed validity
// check, 3 a dropped field, 4 a value that does not convert); an answer not to go on stops the
// copy, deletes the work table and leaves the table as it was. Without a handler the copy goes on.
// Requires: a closed (MARL_TABLEOPEN), exclusive (MARL_NEEDEXCLACCESS), writable (MARL_OSEACCES)
// cursor; the new structure is checked as for a new table. Leaves the cursor closed.
void RestructureTable(TDataCursor& cursor, TRestructureParams& params);

// Upgrades the cursor's table from an older file format (versions 0 to 4) to the current one
// (table_upgrade.cpp): the three files are rewritten in the session's private directory (the
// "Memory" files for an in-memory table), the old ones kept as <table>.DUP, .IUP and .BUP, and
// the table is then repaired with every index rebuilt. Logs and reports progress in steps through
// the cursor's handlers. A table already at the current format (or a newer one) is left alone
// with a log line saying so. Requires: a closed cursor; exclusive and writable for an older table
// (MARL_NEEDEXCLACCESS, MARL_OSEACCES); the password of an encrypted table
// (MARL_NOTSUFFTABLERIGHTS). A damaged old header raises MARL_HEADERCORRUPT before any file is
// replaced.
void UpgradeTable(TDataCursor& cursor);

}  // namespace dorvik::marl
