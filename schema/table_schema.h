#pragma once
// The table layouts of a program folder's `Data/Marl/`: one description per table, each kept as
// a small text file in schema/tables/ and compiled into this library, and the operations
// that make a table from its description or compare an existing table with it.
//
// A description reads (one statement a line; '#' starts a comment line; names keep their case):
//
//   table Regions                          the table's name (the first statement)
//   file Regions.DAT                       optional: the data file; default <table>.DAT
//   folder Forecast/LocalData/             optional: the table's folder under the program
//                                          folder; default Data/Marl/
//   field RegionID autoinc                 a column: name, type, size where the type takes one
//   field UserName string 30 required      ("required": the engine refuses an empty value)
//   field Region string 50 stamped         "stamped": <Name>U_D and <Name>OU_D (datetime) follow
//   field IPLocation string 50 server      "server": only the server's table has the column; a
//                                          private store's copy of the table leaves it out
//   stamps OU_D AccountNo..RecordState except Insert_Date IPLocation
//                                          one datetime column <Name>OU_D for each column named
//                                          (a..b: every column from a to b), in that order
//   primary RegionID                       the primary index (unique): fields joined with ';'
//   index ByUser UserName;Region nocase    a secondary index; options unique, nocase, descending
//                                          and (also on the primary index) compressed: the keys
//                                          are stored with full key compression; a secondary
//                                          index may be "server" as a column may
//
// Types: string, fixedchar, bytes, varbytes (each with a size of 1..250), smallint, integer,
// word, largeint, autoinc, boolean, float, currency, bcd (an optional size of 0..32), date, time,
// datetime, blob, memo, fmtmemo, graphic.

#include <string>
#include <string_view>
#include <vector>

#include "platform/db/db_types.h"
#include "platform/rtl/exceptions.h"

namespace dorvik {

// A description that cannot be read; the message names the description, its line and the fault.
class ESchemaError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "ESchemaError"; }
};

struct FieldSchema {
  std::string name;
  TFieldType type = ftUnknown;
  int size = 0;  // string width in bytes; BCD decimals; 0 for every other type
  bool required = false;
  bool server_only = false;  // left out of a private store's copy of the table

  friend bool operator==(const FieldSchema&, const FieldSchema&) = default;
};

struct IndexSchema {
  std::string name;                 // empty for the primary index
  std::vector<std::string> fields;  // in key order
  TIndexOptions options = 0;        // ixPrimary, ixUnique, ixCaseInsensitive, ixDescending
  bool compressed = false;          // keys stored with full key compression (not a layout matter)
  bool server_only = false;         // left out of a private store's copy of the table

  // The fields joined with ';', as the engine's index definitions hold them.
  std::string FieldList() const;
  friend bool operator==(const IndexSchema&, const IndexSchema&) = default;
};

struct TableSchema {
  std::string name;
  std::string file_name;              // the data file in the table directory
  std::string folder = "Data/Marl/";  // the table directory under the program folder, with '/'
  std::vector<FieldSchema> fields;
  std::vector<IndexSchema> indexes;  // the primary index, when there is one, first

  // The column named `name` (any case); nullptr when absent.
  const FieldSchema* FindField(std::string_view name) const;
  // The primary index; nullptr for a table without one.
  const IndexSchema* PrimaryIndex() const;
};

// Reads one description. `source` names it in error messages. Raises ESchemaError for an unknown
// statement, type or option, a missing or bad size, a name used twice (any case), an index or
// stamp over an unknown column, or a description without its table statement or without columns.
TableSchema ParseTableSchema(std::string_view text, std::string_view source);

// Every description of the program folder, ordered by table name (any case). Read once; raises
// ESchemaError at the first call when one of them is faulty (a test reads them all).
const std::vector<TableSchema>& AllTableSchemas();
// The description of `table_name` (any case, without or with ".DAT"); nullptr when none.
const TableSchema* FindTableSchema(std::string_view table_name);

// The layout of the table in a private store: `schema` without its server-only columns and
// indexes.
TableSchema WithoutServerOnly(const TableSchema& schema);

// Makes the table of `schema` in the table directory `folder` (a path, with or without its
// trailing '/') unless its data file is there already (found without regard to case). True when
// it made the table. Compressed indexes are made by restructuring the new table. Engine failures
// raise EMarlEngineError or EDatabaseError.
bool CreateTableFromSchema(const TableSchema& schema, const std::string& folder);

// The layout the engine reports for the table `table_name` of `folder`, in the form of a
// description: its columns (name, type, size, required) and indexes (the primary one first).
// Raises the engine's error when the table cannot be opened.
TableSchema ReadTableLayout(const std::string& folder, std::string_view table_name);

// How `actual` differs from `expected`, one line for each difference (missing, extra or changed
// columns and indexes, columns out of order); empty when they agree. Names compare without
// regard to case.
std::vector<std::string> CompareLayouts(const TableSchema& expected, const TableSchema& actual);

// The description's name of a type ("string", "datetime", ...); "unknown" for others.
std::string_view SchemaTypeName(TFieldType type);

}  // namespace dorvik
