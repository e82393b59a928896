/*
 * Keeps the SQL of data views to reading, and builds such SQL from a data dictionary. ScanWords
 * reduces a text to its unquoted upper-case words, and IsReadOnlySelect judges the statement by
 * them; CheckDataViewSql turns a refusal into an exception. Separately, ReadReportDictionary loads
 * tables and fields from two datasets, and DictionarySelect turns one of those tables into a
 * SELECT with quoted names.
 */
#include "platform/office/reports/data_view.h"

#include <algorithm>
#include <cctype>

#include "platform/office/reports/report_run_internal.h"
#include "platform/office/reports/report_types.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {

namespace {

// Bytes from 0x80 up count as letters, so a UTF-8 name stays one word. The cast matters because
// isalpha is undefined for negative char values.
bool StartsName(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool ContinuesName(char c) {
  return StartsName(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '.';
}

// Words that make a statement write or end a transaction. A SELECT never needs them as bare
// words (a column of such a name can be quoted), so they are refused wherever they stand.
constexpr std::string_view kWritingWords[] = {"INTO",     "INSERT",     "UPDATE", "DELETE",
                                              "CREATE",   "DROP",       "ALTER",  "COMMIT",
                                              "ROLLBACK", "TRANSACTION"};

// The names of the text with quoted parts skipped, as the engine's SQL lexer reads them: blanks,
// /* */ comments, '...' and "..." with doubled quotes, [names]. False with a reason when the text
// cannot be read that way (an unclosed quote or comment, a zero byte), or a ";" comes before
// its end.
bool ScanWords(std::string_view sql, std::vector<std::string>& words, std::string& reason) {
  // Each pass consumes one blank, comment, quoted part, name or other character. On failure, words
  // keeps what was read so far.
  std::size_t i = 0;
  bool ended = false;
  while (i < sql.size()) {
    char c = sql[i];
    if (c == '\0') {
      reason = "The SQL text holds a zero byte.";
      return false;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      std::size_t end = sql.find("*/", i + 2);
      if (end == std::string_view::npos) {
        reason = "The SQL text has a comment that is not closed.";
        return false;
      }
      i = end + 2;
      continue;
    }
    if (ended) {
      reason = "A data view runs one statement only: nothing may follow the \";\".";
      return false;
    }
    if (c == '\'' || c == '"') {
      std::size_t j = i + 1;
      for (;;) {
        if (j >= sql.size()) {
          reason = "The SQL text has a quoted text that is not closed.";
          return false;
        }
        if (sql[j] == c) {
          // A doubled quote is part of the text. In 'it''s' the quotes at 3 and 4 are jumped
          // together, and the one at 6 closes it, so scanning goes on at 7.
          if (j + 1 < sql.size() && sql[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      i = j + 1;
      continue;
    }
    if (c == '[') {
      std::size_t end = sql.find(']', i + 1);
      if (end == std::string_view::npos) {
        reason = "The SQL text has a bracketed name that is not closed.";
        return false;
      }
      i = end + 1;
      continue;
    }
    if (StartsName(c)) {
      std::size_t j = i;
      while (j < sql.size() && ContinuesName(sql[j])) ++j;
      std::string_view word = sql.substr(i, j - i);
      // A qualified name ("Accounts.AccountNo") is checked part by part.
      std::size_t start = 0;
      while (start <= word.size()) {
        std::size_t dot = word.find('.', start);
        if (dot == std::string_view::npos) dot = word.size();
        // "Accounts.AccountNo" gives ACCOUNTS and ACCOUNTNO. Empty parts between dots are dropped,
        // and upper case lets the callers compare words directly.
        if (dot > start) words.push_back(UpperCase(word.substr(start, dot - start)));
        start = dot + 1;
      }
      i = j;
      continue;
    }
    if (c == ';') ended = true;
    ++i;
  }
  return true;
}

bool TrueFlag(TDataSet& dataset, const char* name) {
  return reports_internal::FieldIsTrue(dataset.FindField(name));
}

std::string TextOf(TDataSet& dataset, const char* name) {
  TField* field = dataset.FindField(name);
  return field != nullptr ? field->AsString() : std::string();
}

// Gives the first field that matches by name or alias, ignoring case. The empty-alias test keeps
// an empty name from matching a field without alias. The pointer leads into table.fields and holds
// only while that vector is unchanged.
const TDictionaryField* FindDictionaryField(const TDictionaryTable& table, std::string_view name) {
  for (const TDictionaryField& field : table.fields) {
    if (SameText(field.name, name) || (!field.alias.empty() && SameText(field.alias, name))) {
      return &field;
    }
  }
  return nullptr;
}

}  // namespace

bool IsReadOnlySelect(std::string_view sql, std::string& reason) {
  std::vector<std::string> words;
  if (!ScanWords(sql, words, reason)) return false;
  // Words can be empty even for a text that isn't, for example one with only comments or quoted
  // parts.
  if (words.empty() || words.front() != "SELECT") {
    reason = "A data view can only read data: its SQL must be one SELECT statement.";
    return false;
  }
  for (const std::string& word : words) {
    for (std::string_view writing : kWritingWords) {
      // Whole words are compared, so a column UPDATED passes, but an unquoted t.Update is refused
      // because its parts were split.
      if (word == writing) {
        reason = "A data view can only read data: its SELECT cannot hold " + word + ".";
        return false;
      }
    }
  }
  return true;
}

void CheckDataViewSql(std::string_view sql) {
  std::string reason;
  if (!IsReadOnlySelect(sql, reason)) throw EReportError(reason);
}

// The result points into tables, so adding or removing tables can invalidate it.
const TDictionaryTable* TReportDictionary::FindTable(std::string_view name_or_alias) const {
  for (const TDictionaryTable& table : tables) {
    if (SameText(table.name, name_or_alias) ||
        (!table.alias.empty() && SameText(table.alias, name_or_alias))) {
      return &table;
    }
  }
  return nullptr;
}

TReportDictionary ReadReportDictionary(TDataSet& tables, TDataSet& fields) {
  TReportDictionary dictionary;
  // Both datasets must be open; otherwise the dictionary stays empty. Reading moves their cursors
  // and leaves them at the end.
  if (!tables.Active() || !fields.Active()) return dictionary;
  for (tables.First(); !tables.Eof(); tables.Next()) {
    dictionary.tables.push_back({TextOf(tables, "TableName"), TextOf(tables, "TableAlias"), {}});
  }
  // Tables have to be loaded before this loop, since a field row is attached to a table already in
  // the dictionary and is dropped when none matches.
  for (fields.First(); !fields.Eof(); fields.Next()) {
    std::string table_name = TextOf(fields, "TableName");
    for (TDictionaryTable& table : dictionary.tables) {
      // Rows are joined by table name, not alias, ignoring case.
      if (!SameText(table.name, table_name)) continue;
      TDictionaryField field;
      field.name = TextOf(fields, "FieldName");
      field.alias = TextOf(fields, "FieldAlias");
      field.data_type = TextOf(fields, "DataType");
      field.selectable = TrueFlag(fields, "Selectable");
      field.searchable = TrueFlag(fields, "Searchable");
      field.sortable = TrueFlag(fields, "Sortable");
      field.auto_search = TrueFlag(fields, "AutoSearch");
      field.mandatory = TrueFlag(fields, "Mandatory");
      table.fields.push_back(std::move(field));
      // A field row goes to the first matching table only, even if a table is listed twice.
      break;
    }
  }
  return dictionary;
}

std::string DictionarySelect(const TDictionaryTable& table, const std::vector<std::string>& fields,
                             const std::vector<std::string>& order_by) {
  // Holds pointers into table.fields, so a field asked for by name and sorted by alias is
  // recognised below as the same column.
  std::vector<const TDictionaryField*> chosen;
  if (fields.empty()) {
    for (const TDictionaryField& field : table.fields) {
      if (field.selectable) chosen.push_back(&field);
    }
  } else {
    for (const std::string& name : fields) {
      const TDictionaryField* field = FindDictionaryField(table, name);
      // An explicitly named field that isn't selectable raises, whereas the default selection
      // above just skips it.
      if (field == nullptr || !field->selectable) {
        throw EReportError("The table " + table.name + " offers no field '" + name + "'");
      }
      chosen.push_back(field);
    }
  }
  std::vector<const TDictionaryField*> sorted;
  for (const std::string& name : order_by) {
    const TDictionaryField* field = FindDictionaryField(table, name);
    if (field == nullptr || !field->sortable) {
      throw EReportError("The table " + table.name + " cannot be sorted by '" + name + "'");
    }
    sorted.push_back(field);
    // The engine sorts only by columns the SELECT gives.
    if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), field) == chosen.end()) {
      // With fields {Name} and order_by {City}, this yields SELECT "Name", "City" ... ORDER BY
      // "City". The sort field needs only to be sortable, not selectable.
      chosen.push_back(field);
    }
  }
  std::string sql = "SELECT ";
  // Empty only when no fields were requested and the table has no selectable one. The loop above
  // then adds no sort field either, since "*" already covers it.
  if (chosen.empty()) {
    sql += "*";
  } else {
    for (std::size_t i = 0; i < chosen.size(); ++i) {
      if (i) sql += ", ";
      // Quoting also matters to IsReadOnlySelect: ScanWords skips quoted names, so a column called
      // Update doesn't get the statement refused.
      sql += AnsiQuotedStr(chosen[i]->name, '"');
    }
  }
  sql += " FROM " + AnsiQuotedStr(table.name, '"');
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    // The first sort field brings the ORDER BY keyword with it, so an empty order_by adds no
    // clause.
    sql += i ? ", " : " ORDER BY ";
    sql += AnsiQuotedStr(sorted[i]->name, '"');
  }
  return sql;
}

}  // namespace dorvik
