// The SQL statement parser: dispatch by the first keyword, the conventions every statement
// reader shares (names, table references, source-table lists and joins, end of statement) and
// the SELECT statement with its clauses.
#include <algorithm>
#include <charconv>
#include <limits>

#include "engine/base/collation.h"
#include "engine/base/errors.h"
#include "engine/base/name_rules.h"
#include "engine/base/text.h"
#include "engine/expr/expr_tree.h"
#include "engine/sql/sql_clause_readers.h"
#include "engine/sql/sql_parser_internal.h"
#include "engine/storage/cursors/data_cursor.h"

namespace dorvik::marl {

namespace internal {

namespace {

// The mask drops the bits of the code outside kCodeMask before the range test, which relies on the
// comparison operators having consecutive codes from kOpEqual to kOpLessOrEqual.
bool IsComparison(const TExpToken& token) {
  if (token.Kind() != kTokenBinary) return false;
  uint8_t code = token.Code() & kCodeMask;
  return code >= kOpEqual && code <= kOpLessOrEqual;
}

// The sort orders a table language may be given: "Default" and every order the storage layer
// knows for the language (the default order of any language, German phone-book order).
bool FindSortId(uint16_t language_id, std::string_view name, uint16_t& sort_id) {
  if (SameName(name, "Default")) {
    sort_id = 0;
    return true;
  }
  if (IsSortOrderName(language_id, name)) {
    sort_id = SortIdOfName(language_id, name);
    return true;
  }
  return false;
}

// Names are compared with SameName and the first match wins. language_id is written on a match
// alone, so after false it still holds the caller's value.
bool FindLanguageId(std::string_view name, uint16_t& language_id) {
  for (const TableLanguage& language : TableLanguages()) {
    if (SameName(name, language.name)) {
      language_id = language.id;
      return true;
    }
  }
  return false;
}

}  // namespace

// ---- Conventions ----

void SqlStatementReader::FailFound(std::string_view start) const {
  // The message quotes the current token, so a check must fail before Next() moves past the
  // offending word. Callers go straight on after a failed check without an else branch, so neither
  // Fail nor FailFound may return.
  Fail(std::string(start) + ", instead found '" + Token() + "'");
}

bool SqlStatementReader::IsAny(std::initializer_list<std::string_view> keywords) const {
  for (std::string_view keyword : keywords) {
    if (p_.IsKeyword(keyword)) return true;
  }
  return false;
}

// The keyword is tested and then stepped over, so on return the parser stands on the token after
// it. The second argument is the beginning of the error message, not text to be parsed.
void SqlStatementReader::Require(std::string_view keyword, std::string_view start) {
  if (!Is(keyword)) FailFound(start);
  Next();
}

void SqlStatementReader::RequireChar(char c, std::string_view start) {
  if (!p_.IsToken(c)) FailFound(start);
  Next();
}

// The kind of the token is not tested here; a caller that insists on a name asks IsNameOrString()
// first. A name longer than kSqlNameMax is shortened rather than refused.
std::string SqlStatementReader::TakeName() {
  std::string name = CutUtf8(Token(), kSqlNameMax);
  Next();
  return name;
}

// A number that does not fit 32 bits is reported with the same message as a missing one:
// 2147483647 is returned, 2147483648 makes from_chars report an error. Next() comes last so that
// the message can still quote the number.
int32_t SqlStatementReader::IntegerToken(std::string_view missing) {
  if (!p_.IsToken(kLexInteger)) FailFound(missing);
  std::string text = Token();
  int32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) FailFound(missing);
  Next();
  return value;
}

// A semicolon is consumed, so the parser is left on whatever follows the statement; the end of the
// text is accepted as well. Kind must be set before this call because the error message names the
// statement.
void SqlStatementReader::EndOfStatement() {
  if (p_.IsToken(';')) {
    Next();
  } else if (!p_.IsToken(kLexEnd)) {
    FailFound("End of " + StatementKindName(q_.Kind) + " statement expected");
  }
}

// ---- Dispatch ----

void SqlStatementReader::Dispatch() {
  // One opening parenthesis is taken here and its partner in Select(), which looks at
  // Parenthesized after the block's own clauses. The flag therefore has to be set before Select()
  // runs.
  if (p_.IsToken('(')) {
    Next();
    q_.Parenthesized = true;
    if (!Is("SELECT")) FailFound("SELECT keyword expected");
    Select();
  } else if (Is("SELECT")) {
    Select();
  } else if (Is("INSERT")) {
    Insert();
  } else if (Is("UPDATE")) {
    Update();
  } else if (Is("DELETE")) {
    Delete();
  } else if (Is("CREATE")) {
    // CREATE, ALTER and DROP are stepped over here, but the word that decides between the
    // statements stays current, so the reader called next starts on TABLE, INDEX or an index
    // option.
    Next();
    if (Is("TABLE")) {
      CreateTable();
    } else if (IsAny({"INDEX", "UNIQUE", "ASC", "ASCENDING", "DESC", "DESCENDING", "NOCASE"})) {
      CreateIndex();
    } else {
      FailFound(
          "TABLE, INDEX, UNIQUE, ASC, ASCENDING, DESC, DESCENDING, or NOCASE keyword expected");
    }
  } else if (Is("ALTER")) {
    Next();
    if (!Is("TABLE")) FailFound("TABLE keyword expected");
    AlterTable();
  } else if (Is("DROP")) {
    Next();
    if (Is("TABLE")) {
      DropTable();
    } else if (Is("INDEX")) {
      DropIndex();
    } else {
      FailFound("TABLE or INDEX keyword expected");
    }
  } else if (Is("START")) {
    Next();
    if (!Is("TRANSACTION")) FailFound("TRANSACTION keyword expected");
    q_.Kind = kSqlStartTransaction;
    Next();
    EndOfStatement();
  } else if (Is("ROLLBACK")) {
    q_.Kind = kSqlRollback;
    Next();
    // WORK is optional and changes nothing. In COMMIT it has to stand before FLUSH: COMMIT WORK
    // FLUSH sets CommitFlush, while in COMMIT FLUSH WORK the last word fails the end-of-statement
    // check.
    if (Is("WORK")) Next();
    EndOfStatement();
  } else if (Is("COMMIT")) {
    q_.Kind = kSqlCommit;
    Next();
    if (Is("WORK")) Next();
    if (Is("FLUSH")) {
      q_.CommitFlush = true;
      Next();
    }
    EndOfStatement();
  } else {
    FailFound("SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, or DROP keyword expected");
  }
}

// ---- Table references and source tables ----

std::string SqlStatementReader::TableReference(std::string_view missing, bool& in_memory) {
  // The flag is cleared first, so the caller's variable is right whether or not MEMORY is written.
  in_memory = false;
  if (Is("MEMORY")) {
    in_memory = true;
    Next();
  }
  if (!IsNameOrString()) FailFound(missing);
  std::string name = TakeName();
  // A name in two parts comes back as one string with a backslash between them. It is cut again
  // after joining, since two parts that each fit kSqlNameMax may exceed it together.
  if (p_.IsToken('\\')) {
    Next();
    if (!IsNameOrString()) FailFound(missing);
    name = CutUtf8(name + "\\" + TakeName(), kSqlNameMax);
  }
  return name;
}

// The query owns the table and the caller gets a plain pointer. It stays valid when later tables
// are added or put in front, because the list moves the owning pointers and not the tables.
TSourceTable* SqlStatementReader::AddSourceTable(bool at_front) {
  auto table = std::make_unique<TSourceTable>(&q_);
  TSourceTable* result = table.get();
  if (at_front) {
    q_.SourceTables.insert(q_.SourceTables.begin(), std::move(table));
  } else {
    q_.SourceTables.push_back(std::move(table));
  }
  return result;
}

// A bare word after the table name is an alias unless it is one of the stops, the keywords that
// may follow at this place. In "FROM orders o WHERE" the alias is o; in "FROM orders WHERE" the
// stop WHERE prevents it from becoming one. After AS the stops are not consulted.
void SqlStatementReader::ReadCorrelation(TSourceTable& table,
                                         std::initializer_list<std::string_view> stops) {
  if (Is("AS")) {
    Next();
    if (!IsNameOrString()) FailFound("Symbol or string expected after AS keyword");
    table.SetAlias(TakeName());
  } else if (IsNameOrString() && !IsAny(stops)) {
    table.SetAlias(TakeName());
  }
}

// The table is already in the list when this runs, so it is skipped by address. Call it after
// SetTableName() and ReadCorrelation(), when the alias has its final value.
void SqlStatementReader::CheckDuplicateCorrelation(const TSourceTable& table) const {
  for (const auto& other : q_.SourceTables) {
    if (other.get() != &table && SameName(other->Alias, table.Alias)) {
      Fail("Duplicate table correlation name '" + table.Alias + "' found in source tables");
    }
  }
}

// The parentheses are only counted here. JoinClauses() takes as many closing ones after an ON
// condition and brings the count back to zero.
void SqlStatementReader::OpenParentheses() {
  while (p_.IsToken('(')) {
    Next();
    ++open_parentheses_;
  }
}

// Each round reads one item between commas: a table and the joins that hang on it. With
// first_is_update_target the list must already hold the updated table, as its front element is
// read without a test.
void SqlStatementReader::SourceTableList(std::initializer_list<std::string_view> alias_stops,
                                         std::string_view missing, bool first_is_update_target) {
  bool first = true;
  for (;;) {
    if (first && first_is_update_target) {
      // UPDATE ... FROM repeats the updated table first; it adds no table of its own.
      TSourceTable& target = *q_.SourceTables.front();
      const std::string mismatch =
          "The first source table specified in FROM clause must match the table being updated "
          "in the UPDATE statement";
      OpenParentheses();
      bool in_memory = false;
      std::string name = TableReference(missing, in_memory);
      // Only a MEMORY that the UPDATE itself did not have is refused; leaving the word out for an
      // in-memory target is accepted.
      if (in_memory && !target.InMemory) Fail(mismatch);
      std::string written = name;
      // Slashes become backslashes before TableFilePart() sees the name, so data/orders and
      // data\orders are compared with the target in the same way.
      std::replace(written.begin(), written.end(), '/', '\\');
      if (!SameName(TableFilePart(written), target.TableName)) Fail(mismatch);
      if (Is("AS")) {
        Next();
        if (!IsNameOrString()) FailFound("Symbol or string expected after AS keyword");
        if (!SameName(TakeName(), target.Alias)) Fail(mismatch);
      } else if (IsNameOrString() && !IsAny(alias_stops)) {
        // The correlation name may be left out here, but if written it must repeat the one the
        // UPDATE gave.
        if (!SameName(TakeName(), target.Alias)) Fail(mismatch);
      }
    } else {
      TSourceTable* table = AddSourceTable(false);
      OpenParentheses();
      bool in_memory = false;
      std::string name = TableReference(missing, in_memory);
      table->InMemory = in_memory;
      // Numbers follow the order in which the tables are written, not their place in SourceTables,
      // which a right outer join changes by inserting at the front.
      table->Number = next_table_number_++;
      table->SetTableName(name);
      ReadCorrelation(*table, alias_stops);
      CheckDuplicateCorrelation(*table);
    }
    first = false;
    JoinClauses();
    if (!p_.IsToken(',')) break;
    // The planner turns a comparison of two columns into a join only when MultiTable is set, so a
    // comma has to set it just as a JOIN does.
    q_.MultiTable = true;
    Next();
  }
}

// Every visited node is flagged as part of an ON clause, but the join kind goes only to
// comparisons with columns on both sides. For "LEFT JOIN b ON a.id = b.id AND b.qty > 5" the first
// comparison becomes left outer, and b.qty > 5 gets the flag alone. The planner takes a kind of 0
// for an inner join and uses the flag to filter the table's cursor directly.
void SqlStatementReader::MarkJoinCondition(TExpToken* condition, uint8_t kind) {
  if (condition == nullptr) return;
  condition->SetJoinCondition(true);
  uint8_t code = condition->Code() & kCodeMask;
  if ((condition->Kind() == kTokenUnary && code == kOpNot)) {
    MarkJoinCondition(condition->Left(), kind);
  } else if (condition->Kind() == kTokenBinary && (code == kOpAnd || code == kOpOr)) {
    MarkJoinCondition(condition->Left(), kind);
    MarkJoinCondition(condition->Right(), kind);
  } else if (IsComparison(*condition) && HasColumnReference(condition->Left()) &&
             HasColumnReference(condition->Right())) {
    condition->SetJoinKind(kind);
  }
}

void SqlStatementReader::JoinClauses() {
  while (IsAny({"JOIN", "INNER", "LEFT", "RIGHT"})) {
    q_.MultiTable = true;
    uint8_t kind = kJoinInner;
    if (Is("JOIN")) {
      Next();
    } else if (Is("INNER")) {
      Next();
      Require("JOIN", "JOIN keyword expected after INNER keyword");
    } else {
      // The side is noted before Next(), while the keyword is still the current token.
      kind = Is("LEFT") ? kJoinLeftOuter : kJoinRightOuter;
      Next();
      if (Is("OUTER")) Next();
      Require("JOIN", kind == kJoinLeftOuter
                          ? "JOIN keyword expected after LEFT or OUTER keyword"
                          : "JOIN keyword expected after RIGHT or OUTER keyword");
    }
    // A right outer join is handled as a left outer join with the tables exchanged. "a RIGHT JOIN
    // b" gives the list b, a, so b gets the lower level in the planner, which changes the kind to
    // left outer and leads the join from b to a.
    TSourceTable* table = AddSourceTable(kind == kJoinRightOuter);
    bool in_memory = false;
    std::string name = TableReference("Table name expected after JOIN keyword", in_memory);
    table->InMemory = in_memory;
    table->Number = next_table_number_++;
    table->SetTableName(name);
    // ON is the one stop needed, because the next Require() accepts nothing else after the table
    // and its alias.
    ReadCorrelation(*table, {"ON"});
    CheckDuplicateCorrelation(*table);
    Require("ON", "ON keyword expected in JOIN clause");
    // The planner analyses ON and WHERE conditions together as the query's single Condition tree.
    // The marks set here let it still tell the parts apart.
    MarkJoinCondition(ReadCondition(p_, q_, false), kind);
    q_.HasCondition = true;
    // Every parenthesis counted so far must close right after this condition: with a count of 2,
    // two closing ones are expected before the next join or clause.
    for (; open_parentheses_ > 0; --open_parentheses_) {
      if (!p_.IsToken(')')) Fail("Mismatched join parentheses");
      Next();
    }
  }
  // FULL is among the alias stops of SELECT so that it reaches this message instead of being read
  // as a table alias.
  if (Is("FULL")) {
    Fail("Full outer joins are currently not supported in Marl SQL SELECT statements");
  }
}

// ---- Shared clauses ----

void SqlStatementReader::WhereClause() {
  // The optional clauses return without consuming anything when their keyword is absent. Callers
  // can therefore call them one after another, and the order of those calls is the order in which
  // the clauses may be written.
  if (!Is("WHERE")) return;
  Next();
  q_.HasCondition = true;
  ReadCondition(p_, q_, true);
}

void SqlStatementReader::LanguageClause() {
  if (!Is("LANGUAGE")) return;
  Next();
  std::string language = Token();
  if (!FindLanguageId(language, q_.LanguageId)) {
    Fail("Invalid language constant '" + language + "' specified after LANGUAGE keyword");
  }
  q_.LanguageGiven = true;
  Next();
  // SORT is recognised only after LANGUAGE, since a sort order is looked up for a given language.
  // With LANGUAGE alone the planner still takes the query's SortId and not the sort order of the
  // first table.
  if (!Is("SORT")) return;
  Next();
  std::string sort = Token();
  if (!FindSortId(q_.LanguageId, sort, q_.SortId)) {
    Fail("Invalid sort constant '" + sort + "' specified after SORT keyword");
  }
  q_.SortGiven = true;
  Next();
}

void SqlStatementReader::EncryptedClause() {
  if (!Is("ENCRYPTED")) return;
  Next();
  Require("WITH", "WITH keyword expected after ENCRYPTED keyword");
  q_.Password = CutUtf8(Token(), kSqlNameMax);
  Next();
  // An empty password leaves Encrypted false while EncryptedGiven is set, so a clause that was
  // written can be told from one that was not.
  q_.Encrypted = !q_.Password.empty();
  q_.EncryptedGiven = true;
}

// Two forms are read: COMMIT INTERVAL n, optionally followed by FLUSH, and COMMIT FLUSH. The
// second stores no interval and leaves CommitIntervalGiven untouched.
void SqlStatementReader::CommitClause() {
  if (!Is("COMMIT")) return;
  Next();
  if (Is("INTERVAL")) {
    Next();
    q_.CommitInterval = IntegerToken("Integer value expected after INTERVAL keyword");
    q_.CommitIntervalGiven = true;
    if (Is("FLUSH")) {
      q_.CommitFlush = true;
      Next();
    }
  } else if (Is("FLUSH")) {
    q_.CommitFlush = true;
    Next();
  } else {
    FailFound("INTERVAL and/or FLUSH keywords expected after COMMIT keyword");
  }
}

void SqlStatementReader::OrderByClause() {
  if (!Is("ORDER")) return;
  Next();
  Require("BY", "BY keyword expected after ORDER keyword");
  q_.HasOrderBy = true;
  for (;;) {
    auto item = std::make_unique<TOrderByField>(&q_);
    if (IsNameOrString()) {
      item->ColumnName = TakeName();
      // The first name is taken for a column until a dot shows that it was the table. For o.total,
      // ColumnName is first "o"; then "o" moves to TableName and ColumnName becomes "total".
      if (p_.IsToken('.')) {
        Next();
        item->TableName = item->ColumnName;
        item->ColumnName = TakeName();
      }
    } else if (p_.IsToken(kLexInteger)) {
      item->ColumnNumber = IntegerToken("Column name or column number expected in ORDER BY clause");
    } else {
      FailFound("Column name or column number expected in ORDER BY clause");
    }
    if (IsAny({"ASC", "ASCENDING"})) {
      Next();
    } else if (IsAny({"DESC", "DESCENDING"})) {
      item->Descending = true;
      Next();
    }
    q_.OrderByFields.push_back(std::move(item));
    if (!p_.IsToken(',')) break;
    Next();
  }
  // NOCASE is read once, after the last column, and is kept for the whole clause instead of per
  // column.
  if (Is("NOCASE")) {
    q_.OrderByNoCase = true;
    Next();
  }
}

void SqlStatementReader::TopClause() {
  if (!Is("TOP")) return;
  Next();
  q_.Top = IntegerToken("Integer value expected after TOP keyword");
}

// ---- SELECT ----

void SqlStatementReader::Select() {
  q_.Kind = kSqlSelect;
  Next();
  if (Is("ALL")) Next();
  if (Is("DISTINCT")) {
    q_.Distinct = true;
    Next();
  }
  // Most select lists are short: room for a few columns at once instead of a growth each.
  q_.ResultFields.reserve(4);
  for (;;) {
    SelectItem();
    if (!p_.IsToken(',')) break;
    Next();
  }
  // COUNT(*) names the column "*" too, but it is one aggregate, not every column.
  if (q_.ResultFields.size() == 1 && q_.ResultFields[0]->ColumnName == "*" &&
      q_.ResultFields[0]->Aggregate == kAggNone) {
    q_.SelectsAll = true;
  }
  if (Is("INTO")) IntoClause();
  Require("FROM", "FROM keyword expected");
  // An INSERT goes on with clauses of its own after its SELECT, so NOAUTOINC and COMMIT must be
  // stops too. Otherwise COMMIT in "INSERT INTO a SELECT * FROM b COMMIT FLUSH" would become the
  // alias of b.
  if (q_.IsInsertSource) {
    SourceTableList({"LEFT", "RIGHT", "INNER", "JOIN", "FULL", "WHERE", "ORDER", "GROUP", "HAVING",
                     "TOP", "RANGE", "WITH", "ENCRYPTED", "LANGUAGE", "NOJOINOPTIMIZE", "UNION",
                     "NOAUTOINC", "COMMIT"},
                    "Table name expected after FROM keyword", false);
  } else {
    SourceTableList({"LEFT", "RIGHT", "INNER", "JOIN", "FULL", "WHERE", "ORDER", "GROUP", "HAVING",
                     "TOP", "RANGE", "WITH", "ENCRYPTED", "LANGUAGE", "NOJOINOPTIMIZE", "UNION"},
                    "Table name expected after FROM keyword", false);
  }
  WhereClause();
  if (Is("GROUP")) {
    Next();
    Require("BY", "BY keyword expected after GROUP keyword");
    q_.HasGroupBy = true;
    for (;;) {
      auto item = std::make_unique<TGroupByField>(&q_);
      if (IsNameOrString()) {
        item->ColumnName = TakeName();
        if (p_.IsToken('.')) {
          Next();
          item->TableName = item->ColumnName;
          item->ColumnName = TakeName();
        }
      } else if (p_.IsToken(kLexInteger)) {
        item->ColumnNumber =
            IntegerToken("Column name or column number expected in GROUP BY clause");
      } else {
        FailFound("Column name or column number expected in GROUP BY clause");
      }
      q_.GroupByFields.push_back(std::move(item));
      if (!p_.IsToken(',')) break;
      Next();
    }
  }
  if (Is("HAVING")) {
    Next();
    q_.HasHaving = true;
    ReadHavingCondition(p_, q_);
  }
  // A union member leaves ORDER BY unread for the first query, which sorts the whole union. TOP is
  // different: in "A UNION B TOP 5" it belongs to B, but in "A UNION B ORDER BY x TOP 5" B stops
  // at ORDER and the first query reads both.
  if (!q_.IsUnionMember) OrderByClause();
  TopClause();
  if (Is("WITH")) {
    Next();
    Require("LOCKS", "LOCKS keyword expected after WITH keyword");
    q_.WithLocks = true;
  }
  LanguageClause();
  EncryptedClause();
  if (Is("NOJOINOPTIMIZE")) {
    q_.NoJoinOptimize = true;
    Next();
  }
  // The parenthesis closes before UNION is looked for, so in "(SELECT ...) UNION (SELECT ...)"
  // each block closes its own.
  if (q_.Parenthesized) RequireChar(')', "Right parentheses expected after SELECT statement");
  UnionClause();
  // An insert source or sub-select is followed by more of the enclosing statement, so the end is
  // not checked for it. In "A UNION B UNION C" B and C are members and take neither branch below;
  // A checks the end once the calls for both have returned.
  bool nested = q_.IsInsertSource || q_.IsSubSelect;
  if (q_.HasUnion && !q_.IsUnionMember) {
    OrderByClause();
    TopClause();
    if (!nested) EndOfStatement();
  } else if (!q_.HasUnion && !q_.IsUnionMember && !nested) {
    EndOfStatement();
  }
}

// The field joins the query before it is read. The reference stays good when ResultFields grows,
// because the vector holds pointers.
void SqlStatementReader::SelectItem() {
  auto owned = std::make_unique<TResultField>(&q_);
  TResultField& field = *owned;
  q_.ResultFields.push_back(std::move(owned));
  ReadResultColumn(p_, field);
  bool named = false;
  std::string name;
  if (Is("AS")) {
    Next();
    if (!IsNameOrString()) FailFound("Symbol or string expected after AS keyword");
    name = TakeName();
    named = true;
  } else if (IsNameOrString() && !IsAny({"INTO", "FROM"})) {
    name = TakeName();
    named = true;
  }
  if (!named) return;
  // With a qualified name such as o.total only the last part is kept as the result name.
  if (p_.IsToken('.')) {
    Next();
    if (!IsNameOrString()) FailFound("Symbol or string expected after table correlation name");
    name = TakeName();
  }
  field.ResultName = name;
  field.AutoName = false;
}

// The result table belongs to the statement as a whole, so only the outermost first query may name
// it.
void SqlStatementReader::IntoClause() {
  if (q_.IsUnionMember || q_.IsInsertSource || q_.IsSubSelect) {
    Fail("The INTO clause can only be used with the master query");
  }
  Next();
  if (Is("MEMORY")) {
    q_.InMemoryTarget = true;
    Next();
    if (IsNameOrString()) q_.TargetTableName = TakeName();
  } else {
    constexpr std::string_view missing = "Result table name expected in INTO clause";
    if (!IsNameOrString()) FailFound(missing);
    std::string name = TakeName();
    if (p_.IsToken('\\')) {
      Next();
      if (!IsNameOrString()) FailFound(missing);
      name = CutUtf8(name + "\\" + TakeName(), kSqlNameMax);
    }
    q_.TargetTableName = name;
  }
  CheckConfinedTableName(q_.Statement, q_.TargetTableName);
}

// Each UNION parses the rest through a new query, which may meet the next UNION itself, so the
// chain is built by recursion. UnionAll is stored on the query before the keyword, not on the one
// after it.
void SqlStatementReader::UnionClause() {
  if (!Is("UNION")) return;
  if (q_.HasOrderBy) Fail("You cannot use an ORDER BY clause within a UNIONed query");
  q_.HasUnion = true;
  Next();
  q_.UnionAll = Is("ALL");
  if (q_.UnionAll) Next();
  TDataQuery* next = q_.Statement->NewQuery();
  q_.UnionNext = next;
  q_.RequestLive = true;
  next->Parse(false, true, &q_);
  // This has to follow Parse(), which begins with Reset().
  next->RequestLive = true;
}

}  // namespace internal

// Reset() must come before the role flags are stored, and the flags before Dispatch(), which reads
// them through Select(). Each query gets a reader of its own, so table numbers and open
// parentheses are counted per query, while the statement's parser is shared and continues at its
// current token.
void TDataQuery::Parse(bool is_insert_source, bool is_union_member, TDataQuery* union_previous,
                       bool is_sub_select) {
  Reset();
  IsInsertSource = is_insert_source;
  IsUnionMember = is_union_member;
  UnionPrevious = union_previous;
  IsSubSelect = is_sub_select;
  internal::SqlStatementReader reader(*this, Statement->Parser());
  reader.Dispatch();
}

TDataQuery* ParseSubSelectQuery(TQueryOwner& owner, TExpressionParser& parser) {
  // The sub-select's own clauses switch the parser's context; the condition around it goes on
  // under its own.
  std::string context = parser.Context();
  // Call this with the parser on the opening parenthesis or SELECT. IsSubSelect, the last argument
  // of Parse(), makes Select() return without demanding the end of the statement and refuses INTO.
  TDataQuery* query = owner.NewQuery();
  query->Parse(false, false, nullptr, true);
  parser.SetContext(context);
  return query;
}

}  // namespace dorvik::marl
