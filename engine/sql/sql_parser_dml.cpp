// The data-changing statements: INSERT (with VALUES or a SELECT), UPDATE (also with FROM) and
// DELETE.
#include "engine/sql/sql_clause_readers.h"
#include "engine/sql/sql_parser_internal.h"

namespace dorvik::marl::internal {

namespace {

// The column list "*": every column of the target.
void AddAllColumnsField(TDataQuery& query) {
  // The star is stored as a single entry, so UpdateFields has one element here however many
  // columns the target has.
  auto field = std::make_unique<TUpdateField>(&query);
  field->ColumnName = "*";
  field->ColumnText = "*";
  field->Column = AcquireExpToken();
  field->Column->SetKind(kTokenColumn);
  field->Column->SetText("*");
  field->Column->SetColumnName("*");
  query.UpdateFields.push_back(std::move(field));
}

}  // namespace

void SqlStatementReader::Insert() {
  q_.Kind = kSqlInsert;
  q_.RequestLive = true;
  Next();
  Require("INTO", "INTO keyword expected");
  if (!IsNameOrString()) FailFound("Table name expected after INTO clause");
  TSourceTable* target = AddSourceTable(false);
  bool in_memory = false;
  std::string name = TableReference("Table name expected after INTO keyword", in_memory);
  target->InMemory = in_memory;
  target->Number = next_table_number_++;
  target->SetTableName(name);
  // An alias needs no keyword, so VALUES and SELECT have to be excluded or they would be taken as
  // the table's alias.
  if (IsNameOrString() && !IsAny({"VALUES", "SELECT"})) target->SetAlias(TakeName());

  bool parenthesized_source = false;
  if (p_.IsToken('(')) {
    Next();
    // An opening parenthesis may start a column list or a SELECT, and the word after it decides.
    // With a SELECT there is no column list, so the star entry is added instead.
    if (Is("SELECT")) {
      AddAllColumnsField(q_);
      parenthesized_source = true;
    } else {
      for (;;) {
        auto owned = std::make_unique<TUpdateField>(&q_);
        TUpdateField& field = *owned;
        q_.UpdateFields.push_back(std::move(owned));
        ReadInsertColumn(p_, field);
        if (!p_.IsToken(',')) break;
        Next();
      }
      RequireChar(')', "Right parentheses expected after list of table columns");
    }
  } else {
    AddAllColumnsField(q_);
  }

  // After a parenthesis that opened a SELECT, the reader already stands on that word, so VALUES is
  // not considered.
  if (!parenthesized_source && Is("VALUES")) {
    Next();
    RequireChar('(', "Left parentheses expected after VALUES keyword");
    // The values are collected in the order written; their number is not compared with that of the
    // columns in this loop.
    for (;;) {
      auto owned = std::make_unique<TUpdateValue>(&q_);
      TUpdateValue& value = *owned;
      q_.UpdateValues.push_back(std::move(owned));
      ReadInsertValue(p_, value);
      if (!p_.IsToken(',')) break;
      Next();
    }
    RequireChar(')', "Right parentheses expected after list of values");
  } else {
    // Two blanks before "keyword": the system's text.
    if (!Is("SELECT")) FailFound("VALUES or SELECT  keyword expected");
    q_.HasInsertSource = true;
    TDataQuery* source = q_.Statement->NewQuery();
    q_.InsertSource = source;
    // The nested query reads its SELECT from the statement, and this reader carries on with what
    // follows it, such as the closing parenthesis.
    source->Parse(true, false, nullptr);
    source->RequestLive = true;
    if (parenthesized_source) {
      RequireChar(')', "Right parentheses expected after SELECT statement");
    }
  }
  if (Is("NOAUTOINC")) {
    q_.NoAutoInc = true;
    Next();
  }
  CommitClause();
  EndOfStatement();
}

void SqlStatementReader::Update() {
  q_.Kind = kSqlUpdate;
  q_.RequestLive = true;
  Next();
  TSourceTable* target = AddSourceTable(false);
  OpenParentheses();
  bool in_memory = false;
  std::string name = TableReference("Table name expected", in_memory);
  target->InMemory = in_memory;
  target->Number = next_table_number_++;
  target->SetTableName(name);
  // SET is passed as a stop word so that it is not read as the table's correlation name.
  ReadCorrelation(*target, {"SET"});
  Require("SET", "SET keyword expected");
  // A field and its value are added together, so equal positions belong together: SET a = 1, b = 2
  // puts b and 2 at index 1 of UpdateFields and UpdateValues.
  for (;;) {
    auto owned_field = std::make_unique<TUpdateField>(&q_);
    TUpdateField& field = *owned_field;
    q_.UpdateFields.push_back(std::move(owned_field));
    ReadSetColumn(p_, field);
    RequireChar('=', "Assignment (=) operator expected after column name");
    auto owned_value = std::make_unique<TUpdateValue>(&q_);
    TUpdateValue& value = *owned_value;
    q_.UpdateValues.push_back(std::move(owned_value));
    ReadSetValue(p_, value);
    if (!p_.IsToken(',')) break;
    Next();
  }
  if (Is("FROM")) {
    Next();
    // These words may follow a table name and so must not be taken for its alias. A new clause
    // after FROM needs its first word added here.
    SourceTableList({"LEFT", "RIGHT", "INNER", "JOIN", "FULL", "WHERE", "NOAUTOINC", "COMMIT",
                     "NOJOINOPTIMIZE"},
                    "Table name expected after FROM keyword", true);
  }
  WhereClause();
  if (Is("NOAUTOINC")) {
    q_.NoAutoInc = true;
    Next();
  }
  CommitClause();
  // NOAUTOINC, COMMIT and NOJOINOPTIMIZE are accepted in this order; one that comes too early
  // leaves the next unread, and EndOfStatement meets it.
  if (Is("NOJOINOPTIMIZE")) {
    q_.NoJoinOptimize = true;
    Next();
  }
  EndOfStatement();
}

// The target comes from the FROM list itself, not from a separate table reference as in UPDATE.
// NOAUTOINC is missing from the stop words because the statement has no such clause.
void SqlStatementReader::Delete() {
  q_.Kind = kSqlDelete;
  q_.RequestLive = true;
  Next();
  Require("FROM", "FROM keyword expected");
  SourceTableList({"LEFT", "RIGHT", "INNER", "JOIN", "FULL", "WHERE", "COMMIT", "NOJOINOPTIMIZE"},
                  "Table name expected after FROM keyword", false);
  WhereClause();
  CommitClause();
  if (Is("NOJOINOPTIMIZE")) {
    q_.NoJoinOptimize = true;
    Next();
  }
  EndOfStatement();
}

}  // namespace dorvik::marl::internal
