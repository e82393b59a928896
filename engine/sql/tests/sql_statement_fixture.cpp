/*
 * Backs the parser tests with a query owner that has no tables, and turns what was parsed into
 * text the tests can compare. SetText puts the parser on its first token, ParseNext drops the
 * earlier queries and parses one statement into a new master, and queries made through NewQuery
 * join the same list in creation order. The dump functions walk that list and only read it.
 * ParseToDump runs the whole path on an owner of its own and gives an engine error back as text.
 */
#include "engine/sql/tests/sql_statement_fixture.h"

#include "engine/base/errors.h"
#include "engine/expr/tests/expression_dump.h"
#include "engine/storage/formats/text_index_words.h"

namespace dorvik::marl::testing {

// The parser receives this before queries_ and parameters_ exist, as both are declared after
// parser_, so its constructor must not call back into NewQuery or AddParameter.
FakeQueryStatement::FakeQueryStatement(bool confine) : confine_(confine), parser_(this) {}

// Members are destroyed in reverse order of declaration, so the queries go while the parser is
// still alive.
FakeQueryStatement::~FakeQueryStatement() = default;

// The error context is set first so that a failure on the very first token already carries it. The
// closing NextToken matters because ParseNext starts from the current token without reading one.
void FakeQueryStatement::SetText(const std::string& text) {
  parser_.SetErrorContext(MARL_SQLPARSE, "", "", "SQL statement");
  parser_.SetText(text);
  parser_.NextToken();
}

// Pointers and references to the last statement's queries end here, and the parameter list is
// emptied with them. The text position is left alone, so another call goes on from the token where
// the last parse stopped.
TDataQuery& FakeQueryStatement::ParseNext() {
  queries_.clear();
  parameters_.clear();
  TDataQuery* master = NewQuery();
  master->Parse(false, false, nullptr);
  return *master;
}

// Each query has its own heap block, so the returned pointer stays good while queries_ grows,
// until ParseNext clears the list.
TDataQuery* FakeQueryStatement::NewQuery() {
  queries_.push_back(std::make_unique<TDataQuery>(this));
  return queries_.back().get();
}

// Raises on every call, which is why there is no return statement.
std::unique_ptr<TSqlCursor> FakeQueryStatement::OpenSourceCursor(const TSourceTable&, bool) {
  RaiseEngineError(MARL_SQLPARSE, "", "", "", "", "", "", "no tables in the parser tests");
}

TDataQuery* FakeQueryStatement::ParseSubSelect(TExpressionParser& parser) {
  return ParseSubSelectQuery(*this, parser);
}

namespace {

void Flag(std::vector<std::string>& out, bool value, const char* name) {
  if (value) out.emplace_back(name);
}

// The join marks the parser put on a condition: "text:kind" for every marked node.
void JoinMarks(const TExpToken* token, std::string& out) {
  if (token == nullptr) return;
  if (token->JoinCondition()) {
    out += (out.empty() ? "" : ",") + token->Text() + ":" + std::to_string(token->JoinKind());
  }
  // The node was handled before its children, so marks come out in prefix order, left side before
  // right.
  JoinMarks(token->Left(), out);
  JoinMarks(token->Right(), out);
}

std::string Names(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ",") + name;
  return out;
}

// A unique index k on a and b with Compression 2 gives key[k(a,b) unique compress2].
std::string DumpIndex(const TCreateIndex& index) {
  std::string out = "key[" + index.Name + "(" + Names(index.ColumnNames) + ")";
  if (index.Unique) out += " unique";
  if (index.Descending) out += " desc";
  if (index.NoCase) out += " nocase";
  if (index.Compression != 0) out += " compress" + std::to_string(index.Compression);
  if (index.IsAdd) out += " add";
  if (index.IsRedefine) out += " redefine";
  if (index.IsDrop) out += " drop";
  return out + "]";
}

// The name may be followed by type, subtype and size, so Price with type 8, subtype 0, size 0 and
// 3 decimals reads Price:8/0/0.3. Only a null token passed in from outside gives "_", as the
// recursion tests Left first.
std::string DumpDefinition(const TExpToken* token) {
  if (token == nullptr) return "_";
  std::string out = token->ColumnName();
  if (token->DataType() != 0) {
    out += ":" + std::to_string(token->DataType()) + "/" + std::to_string(token->SubType()) + "/" +
           std::to_string(token->DataSize());
    if (token->Decimals() != 0) out += "." + std::to_string(token->Decimals());
  }
  if (token->Left() != nullptr) out += "<-" + DumpDefinition(token->Left());
  return out;
}

}  // namespace

std::string DumpQuery(const TDataQuery& q) {
  std::vector<std::string> out;
  out.push_back(StatementKindName(q.Kind));
  Flag(out, q.Parenthesized, "paren");
  Flag(out, q.IsInsertSource, "insert-source");
  Flag(out, q.IsSubSelect, "sub-select");
  Flag(out, q.IsUnionMember, "union-member");
  // UnionAll is also true on a query that Reset has cleared, so it says something only when
  // HasUnion is set.
  if (q.HasUnion) out.emplace_back(q.UnionAll ? "union-all" : "union");
  Flag(out, q.HasInsertSource, "has-source");
  Flag(out, q.RequestLive, "live");
  Flag(out, q.Distinct, "distinct");
  Flag(out, q.HasAvg, "avg");
  Flag(out, q.HasComputedColumn, "computed");
  Flag(out, q.MultiTable, "multi");
  Flag(out, q.NoJoinOptimize, "nojoinoptimize");
  Flag(out, q.HasCondition, "cond");
  Flag(out, q.HasHaving, "having");
  Flag(out, q.HasOrderBy, "orderby");
  Flag(out, q.OrderByNoCase, "nocase");
  Flag(out, q.HasGroupBy, "groupby");
  Flag(out, q.SelectsAll, "selects-all");
  Flag(out, q.InMemoryTarget, "memory-target");
  Flag(out, q.WithLocks, "locks");
  Flag(out, q.NoAutoInc, "noautoinc");
  Flag(out, q.CommitFlush, "flush");
  Flag(out, q.IfExists, "if-exists");
  Flag(out, q.IfNotExists, "if-not-exists");
  Flag(out, q.NoBackup, "nobackup");
  if (!q.TargetTableName.empty()) out.push_back("target=" + q.TargetTableName);
  if (!q.IndexName.empty()) out.push_back("index=" + q.IndexName);
  // The unset value is -1, so a Top of 0 still shows.
  if (q.Top != -1) out.push_back("top=" + std::to_string(q.Top));
  // Where an option has a Given flag, the flag decides and not the value, so an option written
  // with its default value still shows.
  if (q.CommitIntervalGiven) out.push_back("interval=" + std::to_string(q.CommitInterval));
  if (q.EncryptedGiven) {
    out.push_back(std::string(q.Encrypted ? "encrypted=" : "not-encrypted=") + q.Password);
  }
  if (q.LanguageGiven) out.push_back("language=" + std::to_string(q.LanguageId));
  if (q.SortGiven) out.push_back("sort=" + std::to_string(q.SortId));
  if (q.BlobBlockSizeGiven) out.push_back("blobblock=" + std::to_string(q.BlobBlockSize));
  if (q.DescriptionGiven) out.push_back("description=" + q.Description);
  if (q.UserMajorVersionGiven) out.push_back("major=" + std::to_string(q.UserMajorVersion));
  if (q.UserMinorVersionGiven) out.push_back("minor=" + std::to_string(q.UserMinorVersion));
  if (q.LastAutoInc != -1) out.push_back("lastautoinc=" + std::to_string(q.LastAutoInc));
  if (q.StopWordsGiven) out.push_back("stopwords=" + Names(q.StopWords));
  if (q.SpaceChars.any()) out.push_back("space=" + CharSetToStr(q.SpaceChars));
  if (q.IncludeChars.any()) out.push_back("include=" + CharSetToStr(q.IncludeChars));
  for (const auto& f : q.ResultFields) {
    // Column a of table t reads col[t.a as a] when its name was automatic, and col[t.a as b!] when
    // AutoName is false and the result name is b.
    std::string item = "col[" + (f->TableName.empty() ? "" : f->TableName + ".") + f->ColumnName;
    if (f->Aggregate != 0) item += " agg" + std::to_string(f->Aggregate);
    if (f->IsExpression) item += " expr=" + f->ExpressionText;
    item += " as " + f->ResultName + (f->AutoName ? "" : "!");
    out.push_back(item + "]");
  }
  for (const auto& t : q.SourceTables) {
    out.push_back("table" + std::to_string(t->Number) + "[" + t->DatabaseName + "|" + t->TableName +
                  " " + t->Alias + (t->InMemory ? " memory" : "") + "]");
  }
  for (const auto& f : q.UpdateFields) {
    out.push_back("field[" + (f->TableName.empty() ? "" : f->TableName + ".") + f->ColumnName +
                  (f->Column != nullptr && f->Column->FromConstant() ? " quoted" : "") + "]");
  }
  for (const auto& v : q.UpdateValues) {
    out.push_back("value[" + v->ValueText + " " + DumpTree(v->Expression) + "]");
  }
  for (const auto& f : q.CreateFields) {
    std::string item = "def[" + DumpDefinition(f->Definition);
    if (f->IsAdd) item += " add";
    if (f->IsRedefine) item += " redefine";
    if (f->IsDrop) item += " drop";
    if (f->Position != 0) item += " at" + std::to_string(f->Position);
    if (f->Required) item += std::string(" notnull") + (f->RequiredGiven ? "!" : "");
    if (!f->DefaultText.empty()) item += " default=" + f->DefaultText;
    if (!f->MinimumText.empty()) item += " min=" + f->MinimumText;
    if (!f->MaximumText.empty()) item += " max=" + f->MaximumText;
    if (!f->Description.empty()) item += " description=" + f->Description;
    // CharCaseGiven lets an explicit 0 show as charcase0, while a field with neither prints
    // nothing.
    if (f->CharCaseGiven || f->CharCase != 0) item += " charcase" + std::to_string(f->CharCase);
    out.push_back(item + "]");
  }
  for (const auto& index : q.CreateIndexes) out.push_back(DumpIndex(*index));
  if (q.TextIndex != nullptr) out.push_back("text" + DumpIndex(*q.TextIndex));
  if (q.Condition != nullptr) {
    std::string marks;
    JoinMarks(q.Condition, marks);
    out.push_back("where=" + DumpTree(q.Condition) + (marks.empty() ? "" : " marks=" + marks));
  }
  if (q.Having != nullptr) out.push_back("having=" + DumpTree(q.Having));
  for (const auto& g : q.GroupByFields) {
    // A nonzero ColumnNumber wins over the name, so number 2 gives group[2], and number 0 with
    // column a of table t gives group[t.a].
    out.push_back("group[" +
                  (g->ColumnNumber != 0
                       ? std::to_string(g->ColumnNumber)
                       : (g->TableName.empty() ? "" : g->TableName + ".") + g->ColumnName) +
                  "]");
  }
  for (const auto& o : q.OrderByFields) {
    out.push_back("order[" +
                  (o->ColumnNumber != 0
                       ? std::to_string(o->ColumnNumber)
                       : (o->TableName.empty() ? "" : o->TableName + ".") + o->ColumnName) +
                  (o->Descending ? " desc" : "") + "]");
  }
  std::string line;
  for (const std::string& part : out) line += (line.empty() ? "" : " ") + part;
  return line;
}

std::string DumpStatement(const FakeQueryStatement& statement) {
  std::string out;
  for (const auto& query : statement.Queries()) {
    out += (out.empty() ? "" : " || ") + DumpQuery(*query);
  }
  return out;
}

std::string ParseToDump(const std::string& text, bool confine) {
  FakeQueryStatement statement(confine);
  // SetText is inside the try because reading the first token can already raise. Just
  // EMarlEngineError becomes text; other exceptions reach the test.
  try {
    statement.SetText(text);
    statement.ParseNext();
  } catch (const EMarlEngineError& error) {
    return "error " + std::to_string(error.ErrorCode) + ": " + error.ErrorMessage;
  }
  return DumpStatement(statement);
}

}  // namespace dorvik::marl::testing
