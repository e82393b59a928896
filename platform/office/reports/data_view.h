// Data views: the SQL a report template brings to fetch its own rows, and the data dictionary the
// designer builds them from.
//
// A template is shared: whoever opens or prints it runs its data views. A data view may
// therefore only read: its text must be exactly one SELECT statement, and one that writes no
// table (no INTO). Everything else is refused before anything runs, whatever the caller's
// database would accept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/db/dataset.h"

namespace dorvik {

// True when `sql` is one SELECT statement that writes nothing (a ";" may end it). Otherwise
// false, with `reason` set to a message for the user.
bool IsReadOnlySelect(std::string_view sql, std::string& reason);
// Raises EReportError with the reason when IsReadOnlySelect is false.
void CheckDataViewSql(std::string_view sql);

// The data dictionary: the tables and fields the designer offers, under their aliases.
struct TDictionaryField {
  std::string name;
  std::string alias;
  std::string data_type;
  bool selectable = true;
  bool searchable = true;
  bool sortable = true;
  bool auto_search = false;
  bool mandatory = false;
};

struct TDictionaryTable {
  std::string name;
  std::string alias;
  std::vector<TDictionaryField> fields;
};

struct TReportDictionary {
  std::vector<TDictionaryTable> tables;
  // By name or alias, the case of letters ignored; null when none.
  const TDictionaryTable* FindTable(std::string_view name_or_alias) const;
};

// Reads the dictionary from the open tables of tables (fields TableName, TableAlias) and of
// field names (TableName, FieldName, FieldAlias, DataType, Selectable, Searchable, Sortable,
// AutoSearch, Mandatory; flags true when they read "T", "True", "Y", "Yes" or "1"). Fields of
// tables not listed are left out. Missing columns read as empty.
TReportDictionary ReadReportDictionary(TDataSet& tables, TDataSet& fields);

// The SELECT of `fields` (all selectable fields when empty) of `table`, sorted by `order_by`
// (a sort field not among `fields` is selected too), each name a quoted identifier. Raises
// EReportError for a field the table does not offer for that use.
std::string DictionarySelect(const TDictionaryTable& table, const std::vector<std::string>& fields,
                             const std::vector<std::string>& order_by);

}  // namespace dorvik
