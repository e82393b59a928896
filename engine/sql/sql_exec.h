// What the executor of data-changing and data-definition statements works out before it calls the
// storage layer (sql_exec.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/sql/exp_token.h"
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

// LASTAUTOINC() and IDENT_CURRENT() in a query's expressions: the type check's
// bind_function_table. It adds the named table to query.FunctionTables (once per name), opens it
// read-only through the statement and makes it the function token's SourceTable. Raises the
// storage errors of opening (a missing table, a refused password).
std::function<void(TExpToken& function, const std::string& table_name)> FunctionTableBinder(
    TDataQuery& query);
// Brings the function tables of query up to date before an execution. Raises 11949 "Illegal use
// of LASTAUTOINC() or IDENT_CURRENT() functions" for one without an open cursor.
void RefreshFunctionTables(TDataQuery& query);
// The value of LASTAUTOINC() or IDENT_CURRENT(): the last auto-increment value of the table the
// binder gave the token; 0 when it has none.
int32_t FunctionTableAutoInc(const TExpToken& function);

}  // namespace dorvik::marl
