#pragma once
// marlsql: runs SQL statements against a table directory through the engine's components.
//
//   marlsql DIR -e "SQL; SQL"   statements given on the command line
//   marlsql DIR FILE.sql        statements read from a file
//   marlsql DIR                 statements read from standard input
//   marlsql DIR --verify TABLE  the table's verification, its log lines printed
//   marlsql DIR --repair TABLE  the table's repair, its log lines printed
//
// A SELECT prints a header of column names, one line per row (values separated by tabs, in the
// engine's literal forms without quotes, NULL as nothing) and "N rows"; other statements print
// "N rows affected". The first failing statement prints its error on `err` and ends the run
// with status 1; success gives 0. Usage errors give status 2.
//
// Table names name tables in DIR, for statements and for the table tools alike: a name with a
// directory part or ".." is refused (the engine's confinement of a database to its folder).
// --verify gives status 1 when it finds anything; --repair verifies the table again afterwards
// and gives status 1, with the findings left printed on `err`, unless the table is then clean.

#include <iosfwd>
#include <string>
#include <vector>

namespace dorvik::marl {

int RunMarlSql(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
               std::ostream& err);

// The statements of a script: split at ";" outside quotes, blank ones dropped.
std::vector<std::string> SplitSqlScript(const std::string& text);

}  // namespace dorvik::marl
