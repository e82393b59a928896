/*
 * Turns an argument list into one of two kinds of work. SQL text, taken from an argument, a file
 * or the input stream, is split into statements and run one after another on a single query, while
 * the table options go to the engine's verify and repair tool. Both runners catch exceptions and
 * turn them into a line on `err` and status 1; wrong arguments and an unreadable script end with 2
 * before the engine is used. Results are written to `out` as they arise, so what was printed
 * before a failure stays.
 */
#include "tools/marlsql/marlsql.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "engine/include/marl/database.h"
#include "engine/include/marl/query.h"
#include "engine/include/marl/session.h"
#include "engine/include/marl/sql_literals.h"
#include "engine/include/marl/table_tools.h"

namespace dorvik::marl {

namespace {

constexpr char kUsage[] =
    "usage: marlsql DIR [-e \"SQL; ...\" | FILE.sql | --verify TABLE | --repair TABLE]\n";

bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Blank text must return early: `first` would be npos, and substr throws for a start past the end.
// For "  A b " `first` is 2 and `last` is 4, so three characters are kept.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The null test comes before the type switch, so a NULL of whatever type prints as nothing and its
// tab alone keeps the column's place.
std::string FormatValue(const TField& field) {
  if (field.IsNull()) return {};
  switch (field.DataType()) {
    case ftBoolean:
      return field.AsBoolean() ? "TRUE" : "FALSE";
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint:
    case ftAutoInc:
      return std::to_string(field.AsLargeInt());
    case ftFloat:
    case ftCurrency:
    case ftBCD: {
      // Fifteen significant digits survive the trip through a double, so 0.1 prints as 0.1 and not
      // as 0.10000000000000001. The %g form also drops trailing zeros, and its longest result fits
      // easily in 64 characters.
      char text[64];
      std::snprintf(text, sizeof text, "%.15g", field.AsFloat());
      return text;
    }
    case ftDate:
      return DateToSqlStr(field.AsDateTime());
    case ftTime:
      return TimeToSqlStr(true, field.AsDateTime());
    case ftDateTime:
      return DateTimeToSqlStr(true, field.AsDateTime());
    case ftMemo:
    case ftFmtMemo:
      return field.AsString();
    // Binary fields print their length in bytes instead of their content.
    case ftBlob:
    case ftGraphic:
    case ftTypedBinary:
      return std::to_string(field.AsString().size());
    default:
      return field.AsString();
  }
}

// Runs one statement; a SELECT prints its rows, others their count.
void RunStatement(TMarlQuery& query, const std::string& statement, std::ostream& out) {
  query.Close();
  query.SetSQL(statement);
  query.ExecSQL();
  // The query's state after ExecSQL, not the wording of the statement, decides between printing
  // rows and printing a count.
  if (!query.Active()) {
    out << query.RowsAffected() << " rows affected\n";
    return;
  }
  const int count = query.FieldCount();
  for (int i = 0; i < count; ++i) {
    out << (i > 0 ? "\t" : "") << query.Fields()[i].FieldName();
  }
  out << "\n";
  int rows = 0;
  for (query.First(); !query.Eof(); query.Next()) {
    for (int i = 0; i < count; ++i) out << (i > 0 ? "\t" : "") << FormatValue(query.Fields()[i]);
    out << "\n";
    ++rows;
  }
  out << rows << " rows\n";
  query.Close();
}

// The name of the database over DIR that the statements run in.
constexpr char kDatabaseName[] = "marlsql";

int RunScript(const std::string& directory, const std::string& text, std::ostream& out,
              std::ostream& err) {
  int status = 0;
  try {
    // Table names are names in DIR, as for the table tools: the database is confined to it.
    TMarlDatabase database;
    // The query finds its database by this name, so both must be given the same one.
    database.SetDatabaseName(kDatabaseName);
    database.SetDirectory(directory);
    database.SetRestrictTableNames(true);
    TMarlQuery query;
    query.SetDatabaseName(kDatabaseName);
    // The text is run as written: a colon is no parameter here.
    query.SetParamCheck(false);
    // The whole text is split before the first statement runs. An exception leaves the loop, so
    // later statements are skipped while the effects of earlier ones are not undone here.
    for (const std::string& statement : SplitSqlScript(text)) {
      RunStatement(query, statement, out);
    }
  } catch (const std::exception& error) {
    err << error.what() << "\n";
    status = 1;
  }
  // This stands after the try block so that the query and the database are already destroyed, and
  // it is reached after success and failure alike.
  DoneMarlComponents();
  return status;
}

// Whether a log line of a verification is a finding (not its started or completed line).
bool IsFinding(const std::string& line) {
  // The test goes by the wording of the engine's log lines, so a change of that wording has to be
  // followed here.
  return line.find(" started at ") == std::string::npos &&
         line.find(" completed at ") == std::string::npos;
}

// A verification prints its log and fails on any finding. A repair prints its log, then verifies
// the table again: it fails when that finds anything, and the findings left are printed.
int RunVerify(const std::string& directory, const std::string& table, bool repair,
              std::ostream& out, std::ostream& err) {
  try {
    TVerifyOptions options;
    options.Repair = repair;
    const bool clean = VerifyRepairTable(directory, table, options,
                                         [&out](const std::string& line) { out << line << "\n"; });
    if (!repair) return clean ? 0 : 1;
    std::vector<std::string> left;
    // After a repair this second pass alone decides the status. Its log is gathered, not printed,
    // because `out` already holds the log of the repair itself.
    if (VerifyRepairTable(directory, table, {}, [&left](const std::string& line) {
          if (IsFinding(line)) left.push_back(line);
        })) {
      return 0;
    }
    err << "The repair of " << table << " left " << left.size()
        << (left.size() == 1 ? " finding" : " findings") << ":\n";
    for (const std::string& line : left) err << line << "\n";
  } catch (const std::exception& error) {
    err << error.what() << "\n";
  }
  // Findings left by a repair and exceptions both end here.
  return 1;
}

}  // namespace

// `quote` holds the quote character that is open, or 0 outside quotes; the other kind of quote is
// plain text meanwhile. A doubled quote closes and reopens the literal, so 'it''s; ok' stays in
// one statement.
std::vector<std::string> SplitSqlScript(const std::string& text) {
  std::vector<std::string> statements;
  std::string current;
  char quote = 0;
  for (char c : text) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      if (!IsBlank(current)) statements.push_back(Trimmed(current));
      current.clear();
      continue;
    }
    current += c;
  }
  // The last statement needs no semicolon after it.
  if (!IsBlank(current)) statements.push_back(Trimmed(current));
  return statements;
}

int RunMarlSql(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
               std::ostream& err) {
  if (args.empty() || args.size() > 3) {
    err << kUsage;
    return 2;
  }
  const std::string& directory = args[0];
  if (args.size() == 1) {
    // The extra parentheses keep this from being read as a function declaration. The stream buffer
    // iterators also keep blanks and line ends.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return RunScript(directory, text, out, err);
  }
  const std::string& option = args[1];
  if (option == "--verify" || option == "--repair") {
    if (args.size() != 3) {
      err << kUsage;
      return 2;
    }
    return RunVerify(directory, args[2], option == "--repair", out, err);
  }
  if (option == "-e") {
    if (args.size() != 3) {
      err << kUsage;
      return 2;
    }
    return RunScript(directory, args[2], out, err);
  }
  // Whatever is not a known option is taken as a script path, so a mistyped option is reported as
  // a file that cannot be read.
  if (args.size() != 2) {
    err << kUsage;
    return 2;
  }
  std::ifstream file(option, std::ios::binary);
  if (!file) {
    err << "Cannot read " << option << "\n";
    return 2;
  }
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return RunScript(directory, text, out, err);
}

}  // namespace dorvik::marl
