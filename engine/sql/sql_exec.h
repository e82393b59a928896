// What the executor of data-changing and data-definition statements works out before it calls the
// storage layer (sql_exec.cpp).
#pragma once

#include <cstdint>

#include "engine/sql/sql_statement.h"
#include "engine/storage/data_cursor.h"

namespace dorvik::marl {

// ALTER TABLE's new structure: the open table's fields, indexes and properties with the
// statement's actions applied in the order written.
struct AlterStructure {
  TCreateTableParams Params;  // StopWords points into the query
  int32_t LastAutoInc = -1;
};

// Applies query's column actions (ADD with a new field number above every one in use, REDEFINE,
// DROP, AT positions), primary-key actions (descending flags from the statement) and TEXT INDEX
// to the structure of cursor's table; properties the statement does not set are the table's.
// Raises 11949 "Column <name> not found", "Cannot REDEFINE the primary key using the ADD
// keyword" and "Invalid field name ..." for the index and text index.
// Requires: cursor is open on the table; query outlives the result.
AlterStructure BuildAlterStructure(TDataQuery& query, TDataCursor& cursor);

}  // namespace dorvik::marl
