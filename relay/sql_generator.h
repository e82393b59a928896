#pragma once
// TRelaySQLGenerator: writes the INSERT, UPDATE and DELETE statements for cached changes, and
// SQL literals for field values.
//
// Statements are parameterised: every value travels as a parameter, never inside the text, so
// a value cannot change what a statement does. Table and column names are written as given
// when they are plain identifiers and in double quotes (inner quotes doubled) otherwise.
//
// Literals (WHERE texts built from key values) go first through OnCustomSQLSyntax; a value the
// handler leaves unhandled gets the generator's own form: strings in single quotes with inner
// quotes doubled, numbers with "." as the decimal separator, Booleans TRUE/FALSE, dates, times
// and date-times in single quotes through DateMask/"hh:nn:ss"/DateTimeMask, null as NULL.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/dataset.h"
#include "relay/relay_messages.h"

namespace dorvik {

class TRelaySQLGenerator {
 public:
  // (dataset, field, literal text, handled): set `handled` to use `text` as the literal.
  using TCustomSQLSyntaxEvent =
      std::function<void(TDataSet* dataset, TField& field, std::string& text, bool& handled)>;

  std::string DateMask = "yyyy-mm-dd";
  std::string DateTimeMask = "yyyy-mm-dd hh:nn:ss";
  TCustomSQLSyntaxEvent OnCustomSQLSyntax;

  // The SQL literal of the field's value in the dataset's current state. Raises EDatabaseError
  // for a BLOB field, whose value has no literal form here.
  std::string Literal(TDataSet* dataset, TField& field) const;
  // "Where A = <literal> And B = <literal>" ("A IS NULL" for a null value) over `key_fields`.
  std::string KeyWhere(TDataSet* dataset, const std::vector<TField*>& key_fields) const;

  // One column of a change.
  struct Column {
    std::string name;
    TFieldType type = ftUnknown;
  };
  // INSERT of the non-null values (auto-increment columns left to the table).
  TRelayStatement Insert(std::string_view table, const std::vector<Column>& columns,
                         const std::vector<Variant>& values) const;
  // UPDATE of the changed columns only, keyed by the prime columns' old values; an empty SQL
  // text when nothing changed. Raises EDatabaseError when `prime` is empty.
  TRelayStatement Update(std::string_view table, const std::vector<Column>& columns,
                         const std::vector<Variant>& old_values,
                         const std::vector<Variant>& new_values, const std::vector<bool>& changed,
                         const std::vector<int>& prime) const;
  TRelayStatement Delete(std::string_view table, const std::vector<Column>& columns,
                         const std::vector<Variant>& old_values,
                         const std::vector<int>& prime) const;
  // The statements of one provider change (see TRelayChange).
  TRelayStatement ForChange(std::string_view table, const std::vector<Column>& columns,
                            const TRelayChange& change, const std::vector<int>& prime) const;

  // The name as SQL: plain identifiers as they are, others in double quotes.
  static std::string QuoteName(std::string_view name);
  // The columns named by a ";"- or ","-separated list, matched without regard to case and
  // surrounding blanks. Raises EDatabaseError "Field '%s' not found" for an unknown one.
  static std::vector<int> ResolvePrime(const std::vector<Column>& columns,
                                       std::string_view prime_fields);
};

// Splits a ";"- or ","-separated name list, trimming each name and dropping empty ones.
std::vector<std::string> SplitRelayNames(std::string_view names);
// True when two names are equal without regard to case and surrounding blanks.
bool SameRelayName(std::string_view a, std::string_view b);

}  // namespace dorvik
