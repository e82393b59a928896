// What the executor of data-changing and data-definition statements works out before it calls the
// storage layer (sql_exec.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/expr/exp_token.h"
#include "engine/sql/sql_prepared.h"
#include "engine/sql/sql_statement.h"
#include "engine/storage/cursors/data_cursor.h"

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

// One INSERT ... VALUES of a parsed query with its target table open: the cursor, its record
// buffer and, after the first run, the resolved target columns. A prepared text of one such
// statement keeps it between runs, so that running it again with new parameter values neither
// parses the text nor opens the table anew (the target cursor lives as long as the statement).
class TPreparedInsert {
 public:
  // Opens the target table. Raises the storage errors of opening it.
  // Requires: query (an INSERT ... VALUES) and own outlive the object.
  TPreparedInsert(TDataQuery& query, TDataDirectory& own);
  ~TPreparedInsert();
  TPreparedInsert(const TPreparedInsert&) = delete;
  TPreparedInsert& operator=(const TPreparedInsert&) = delete;

  // Inserts the row of the query's values as they are bound now: the first run resolves and
  // checks every value, later runs check the parameter values again. Returns 1.
  int32_t Run();
  // Whether a later run can reuse this one: every value is a constant or a parameter marker.
  bool Keepable() const;

 private:
  struct TTarget;
  TDataQuery& query_;
  TDataDirectory& own_;
  std::unique_ptr<TTarget> target_;
  bool resolved_ = false;
};

// ExecuteDataQuery (sql_prepared.h) that, for an INSERT ... VALUES whose run can be repeated
// (TPreparedInsert::Keepable), hands its prepared insert to keep after a successful run.
int32_t ExecuteDataQuery(TDataQuery& query, TDataDirectory& directory,
                         const TSqlProgressHandler& progress,
                         std::unique_ptr<TPreparedInsert>* keep);

}  // namespace dorvik::marl
