/*
 * Builds the SQL that writes cached row changes back to a table, as parameterized INSERT, UPDATE
 * and DELETE statements, and can also render field values as literal text. ForChange picks the
 * statement from the kind of change; the key columns it needs are indexes into the column list,
 * which ResolvePrime works out from a list of names beforehand. Columns, old values, new values
 * and changed flags are parallel lists, matched by position. Values travel as bound parameters in
 * these statements, while KeyWhere and Literal put them into the text itself.
 */
#include "relay/sql_generator.h"

#include <cctype>

#include "platform/db/db_error.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {

namespace {

// Accepts a name that can stand unquoted in SQL and after the colon of a parameter marker: "Col1"
// passes, while "1Col", "Unit Price" and an empty name do not.
bool IsPlainName(std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    bool ok = std::isalpha(c) || c == '_' || (i > 0 && std::isdigit(c));
    if (!ok) return false;
  }
  return true;
}

// Literals must not follow the machine's locale: with a decimal comma, 1.5 would come out as 1,5
// and read as two values in a statement.
FormatSettings PointSettings() {
  FormatSettings fs = DefaultFormatSettings();
  fs.DecimalSeparator = '.';
  fs.ThousandSeparator = ',';
  fs.TimeSeparator = ':';
  return fs;
}

// A column whose name cannot follow a colon is named by its position instead: "Unit Price" at
// index 3 becomes "P3", or "OLD_P3" with the key prefix.
std::string ParamName(const std::string& column, std::string_view prefix, int index) {
  if (IsPlainName(column)) return std::string(prefix) + column;
  return std::string(prefix) + "P" + std::to_string(index);
}

void AddParam(TRelayStatement& s, const std::string& name, TFieldType type, const Variant& value) {
  TParam& p = s.params.CreateParam(type, name, ptInput);
  // The column's type is set again after the value, so that the declared type is what the
  // parameter ends up with.
  p.SetValue(value);
  p.SetDataType(type);
  p.SetBound(true);
}

}  // namespace

// Semicolons and commas both separate, and blank pieces are dropped: "ID; Name,,Region" gives ID,
// Name and Region, and an empty input gives an empty list.
std::vector<std::string> SplitRelayNames(std::string_view names) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= names.size()) {
    std::size_t end = names.find_first_of(";,", start);
    if (end == std::string_view::npos) end = names.size();
    std::string name = Trim(names.substr(start, end - start));
    if (!name.empty()) out.push_back(std::move(name));
    start = end + 1;
  }
  return out;
}

bool SameRelayName(std::string_view a, std::string_view b) {
  return AnsiSameText(Trim(a), Trim(b));
}

// An embedded double quote is doubled so that it cannot end the identifier early: a"b becomes
// "a""b".
std::string TRelaySQLGenerator::QuoteName(std::string_view name) {
  if (IsPlainName(name)) return std::string(name);
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// The result follows the order of the names, not of the columns: with columns ID, Name and Region,
// "region;id" gives 2, 0. An unknown name raises instead of being skipped, since a shorter key
// could match more rows than intended.
std::vector<int> TRelaySQLGenerator::ResolvePrime(const std::vector<Column>& columns,
                                                  std::string_view prime_fields) {
  std::vector<int> prime;
  for (const std::string& name : SplitRelayNames(prime_fields)) {
    int found = -1;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (SameRelayName(columns[i].name, name)) {
        found = static_cast<int>(i);
        break;
      }
    }
    if (found < 0) DatabaseErrorFmt("Field '%s' not found", {name});
    prime.push_back(found);
  }
  return prime;
}

std::string TRelaySQLGenerator::Literal(TDataSet* dataset, TField& field) const {
  std::string text;
  bool handled = false;
  // The handler is asked before any other check, so it can also supply text for blobs and nulls.
  // What it left in the text is ignored unless it reports the field as handled.
  if (OnCustomSQLSyntax) {
    OnCustomSQLSyntax(dataset, field, text, handled);
    if (handled) return text;
  }
  if (field.IsBlob())
    DatabaseErrorFmt("Field '%s' cannot be written as an SQL literal", {field.FieldName()});
  if (field.IsNull()) return "NULL";
  const FormatSettings kPoint = PointSettings();
  switch (field.DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
      return IntToStr(field.AsLargeInt());
    case ftBoolean:
      return field.AsBoolean() ? "TRUE" : "FALSE";
    case ftFloat:
    case ftCurrency:
      return FloatToStr(field.AsFloat(), kPoint);
    case ftBCD:
      return CurrToStr(field.AsCurrency(), kPoint);
    case ftDate:
      return QuotedStr(FormatDateTime(DateMask, field.AsDateTime(), kPoint));
    case ftTime:
      return QuotedStr(FormatDateTime("hh:nn:ss", field.AsDateTime(), kPoint));
    case ftDateTime:
      return QuotedStr(FormatDateTime(DateTimeMask, field.AsDateTime(), kPoint));
    default:
      return QuotedStr(field.AsString());
  }
}

// Unlike KeyCondition this writes current field values as literals, and an empty field list gives
// an empty string rather than an error.
std::string TRelaySQLGenerator::KeyWhere(TDataSet* dataset,
                                         const std::vector<TField*>& key_fields) const {
  std::string where;
  for (TField* field : key_fields) {
    where += where.empty() ? "Where " : " And ";
    where += QuoteName(field->FieldName());
    if (field->IsNull()) {
      where += " IS NULL";
    } else {
      where += " = " + Literal(dataset, *field);
    }
  }
  return where;
}

TRelayStatement TRelaySQLGenerator::Insert(std::string_view table,
                                           const std::vector<Column>& columns,
                                           const std::vector<Variant>& values) const {
  TRelayStatement s;
  std::string names, markers;
  for (std::size_t i = 0; i < columns.size() && i < values.size(); ++i) {
    // Auto-increment and null columns are left out, so the database fills them in. With ID as
    // auto-increment, Name and "Unit Price" set, the statement lists Name, "Unit Price" and the
    // markers :Name, :P2; the index counts skipped columns too.
    if (columns[i].type == ftAutoInc || values[i].IsNull()) continue;
    if (!names.empty()) {
      names += ", ";
      markers += ", ";
    }
    std::string param = ParamName(columns[i].name, "", static_cast<int>(i));
    names += QuoteName(columns[i].name);
    markers += ":" + param;
    AddParam(s, param, columns[i].type, values[i]);
  }
  s.sql = "INSERT INTO " + QuoteName(table) + " (" + names + ") VALUES (" + markers + ")";
  return s;
}

namespace {

std::string KeyCondition(TRelayStatement& s, const std::vector<TRelaySQLGenerator::Column>& columns,
                         const std::vector<Variant>& old_values, const std::vector<int>& prime) {
  // Without a key the statement would have no WHERE clause and would change every row of the
  // table.
  if (prime.empty()) DatabaseError("No prime fields are defined for the update");
  std::string where;
  for (int k : prime) {
    const auto& column = columns[static_cast<std::size_t>(k)];
    const Variant& value = old_values[static_cast<std::size_t>(k)];
    where += where.empty() ? " WHERE " : " AND ";
    where += TRelaySQLGenerator::QuoteName(column.name);
    // In SQL a comparison with NULL is never true, so a null key value is tested with IS NULL and
    // adds no parameter.
    if (value.IsNull()) {
      where += " IS NULL";
    } else {
      // The prefix keeps old and new key values apart. Changing ID from 5 to 7 gives SET ID = :ID
      // WHERE ID = :OLD_ID, with 7 and 5 bound.
      std::string param = ParamName(column.name, "OLD_", k);
      where += " = :" + param;
      AddParam(s, param, column.type, value);
    }
  }
  return where;
}

}  // namespace

TRelayStatement TRelaySQLGenerator::Update(std::string_view table,
                                           const std::vector<Column>& columns,
                                           const std::vector<Variant>& old_values,
                                           const std::vector<Variant>& new_values,
                                           const std::vector<bool>& changed,
                                           const std::vector<int>& prime) const {
  TRelayStatement s;
  std::string sets;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // A flag list shorter than the column list counts the remaining columns as unchanged.
    if (i >= changed.size() || !changed[i]) continue;
    if (!sets.empty()) sets += ", ";
    std::string param = ParamName(columns[i].name, "", static_cast<int>(i));
    sets += QuoteName(columns[i].name) + " = :" + param;
    AddParam(s, param, columns[i].type, new_values[i]);
  }
  // When no column changed, the statement comes back empty and the key is not checked, so a caller
  // has to test for empty SQL before executing it.
  if (sets.empty()) return TRelayStatement{};
  s.sql =
      "UPDATE " + QuoteName(table) + " SET " + sets + KeyCondition(s, columns, old_values, prime);
  return s;
}

TRelayStatement TRelaySQLGenerator::Delete(std::string_view table,
                                           const std::vector<Column>& columns,
                                           const std::vector<Variant>& old_values,
                                           const std::vector<int>& prime) const {
  TRelayStatement s;
  // The condition uses the old values, because those are what the stored row is expected to hold.
  s.sql = "DELETE FROM " + QuoteName(table) + KeyCondition(s, columns, old_values, prime);
  return s;
}

TRelayStatement TRelaySQLGenerator::ForChange(std::string_view table,
                                              const std::vector<Column>& columns,
                                              const TRelayChange& change,
                                              const std::vector<int>& prime) const {
  switch (change.kind) {
    case ukInsert:
      return Insert(table, columns, change.new_values);
    case ukDelete:
      return Delete(table, columns, change.old_values, prime);
    case ukModify:
    default:
      return Update(table, columns, change.old_values, change.new_values, change.changed, prime);
  }
}

}  // namespace dorvik
