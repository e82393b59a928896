// The clause readers of the SQL parser: each hands one expression-like piece of a statement to
// the expression parser under its own context (which the parser's messages end with) and set of
// allowed constructs, refuses an empty piece with its own message, stores the piece's source
// text, and leaves the parser's context at "SQL statement" again. Every error is raised as the
// parser's error (11949 for SQL statements). Requires: the parser stands on the piece.
#pragma once

#include <cstdint>
#include <string>

#include "engine/sql/sql_statement.h"

namespace dorvik::marl {

// Contexts, as the expression parser's messages name them.
inline constexpr char kSqlStatementContext[] = "SQL statement";
inline constexpr char kWhereOrJoinContext[] = "WHERE or JOIN clause";

// A select-list item: a plain column, an aggregate (over a column, or computed) or a computed
// column. Raises "Aggregate functions cannot be nested" and "Aggregate functions cannot be used
// within expressions".
void ReadResultColumn(TExpressionParser& parser, TResultField& field);
// A column of INSERT INTO t (...) / of UPDATE ... SET; a string constant names the column.
void ReadInsertColumn(TExpressionParser& parser, TUpdateField& field);
void ReadSetColumn(TExpressionParser& parser, TUpdateField& field);
// A value of VALUES (...) / after "=" in SET; parameters allowed.
void ReadInsertValue(TExpressionParser& parser, TUpdateValue& value);
void ReadSetValue(TExpressionParser& parser, TUpdateValue& value);
// A column of CREATE TABLE or ALTER TABLE with its data type (required unless type_optional),
// sized under table_name. Returns the column token (owned by the caller) with its type;
// *source_text gets the definition as written.
TExpToken* ReadTableColumn(TExpressionParser& parser, bool type_optional,
                           const std::string& table_name, std::string* source_text);
// Appends one column to index (its trees and ColumnText).
void ReadIndexColumn(TExpressionParser& parser, TCreateIndex& index);
// LAST AUTOINC n: an integer constant, optionally signed.
int32_t ReadAutoIncNumber(TExpressionParser& parser);
// STOP WORDS ... and SPACE / INCLUDE CHARS ...: a constant string term, evaluated (at most 255
// bytes).
std::string ReadStopWords(TExpressionParser& parser);
std::string ReadCharacterSet(TExpressionParser& parser);
// DROP INDEX t.i: the operand's correlation part into table, its name part into index.
void ReadIndexName(TExpressionParser& parser, std::string& table, std::string& index);
// WHERE (sub-selects allowed) or ON (where false); ANDs the condition onto query.Condition and
// returns it (owned by the query's tree).
TExpToken* ReadCondition(TExpressionParser& parser, TDataQuery& query, bool where);
// HAVING: stored as query.Having.
void ReadHavingCondition(TExpressionParser& parser, TDataQuery& query);

}  // namespace dorvik::marl
