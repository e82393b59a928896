// libFuzzer target: SQL statements. The input is a script parsed statement by statement
// (parameters and sub-selects included). A SELECT without INTO and without parameters whose
// blocks read at most six tables is then run over four small tables a, b, c and d (made once,
// then copied into a folder of each input's own), which takes joins, filters, grouping and
// UNIONs through the planner and the join walk. Engine errors are expected answers; anything
// else (a crash, a sanitizer report, another exception, a hang) is a fault.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/sql/fuzz/fuzz_tables.h"
#include "engine/sql/sql_prepared.h"
#include "engine/sql/sql_select.h"
#include "engine/sql/sql_statement.h"
#include "engine/sql/sql_table_cursor.h"
#include "engine/storage/cursors/data_cursor.h"
#include "engine/storage/tables/database_directory.h"
#include "engine/storage/tables/engine_session.h"
#include "platform/rtl/str_utils.h"

namespace {

using namespace dorvik::marl;
using dorvik::SameText;
using dorvik::marl::fuzzing::MadeTables;
using dorvik::testing::FolderFiles;
using dorvik::testing::ScratchFolder;
using dorvik::testing::WriteFiles;

// The tables: one to four rows each, x shared among them (NULL in c) so that equality chains
// over x meet matches, misses and NULLs; c has an index on x for the filters of its joins. Made
// once and kept as their files' bytes, which each input gets a fresh folder of.
const FolderFiles& Tables() {
  static const FolderFiles* tables = new FolderFiles(
      MadeTables("CREATE TABLE a (x INTEGER, y CHAR(10), PRIMARY KEY (x)); "
                 "CREATE TABLE b (x INTEGER, y CHAR(10), z FLOAT); "
                 "CREATE TABLE c (x INTEGER, y CHAR(10)); CREATE INDEX ByX ON c (x); "
                 "CREATE TABLE d (x INTEGER); "
                 "INSERT INTO a VALUES (1, 'one'); INSERT INTO a VALUES (2, 'two'); "
                 "INSERT INTO a VALUES (3, 'three'); "
                 "INSERT INTO b VALUES (1, 'one', 1.5); INSERT INTO b VALUES (2, 'Two', -2); "
                 "INSERT INTO c VALUES (1, 'one'); INSERT INTO c VALUES (2, NULL); "
                 "INSERT INTO c VALUES (NULL, 'none'); INSERT INTO c VALUES (2, 'two'); "
                 "INSERT INTO d VALUES (2)",
                 {"a", "b", "c", "d"}));
  return *tables;
}

class FuzzStatement : public TQueryOwner {
 public:
  explicit FuzzStatement(TDataDirectory* directory) : directory_(directory), parser_(this) {}

  void Run(const std::string& text) {
    parser_.SetErrorContext(MARL_SQLPARSE, "", "", "SQL statement");
    parser_.SetText(text);
    parser_.NextToken();
    for (int statements = 0; statements < 64 && parser_.TokenKind() != kLexEnd; ++statements) {
      queries_.clear();
      parameters_.clear();
      TDataQuery* master = NewQuery();
      master->Parse(false, false, nullptr);
      if (Runnable(*master)) RunSelectStatement(*master);
    }
  }

  TExpressionParser& Parser() override { return parser_; }
  TDataQuery* NewQuery() override {
    queries_.push_back(std::make_unique<TDataQuery>(this));
    return queries_.back().get();
  }
  std::string DatabaseDirectory() const override { return "/data/db"; }
  bool ConfineToDatabaseDirectory() const override { return true; }
  std::unique_ptr<TSqlCursor> OpenSourceCursor(const TSourceTable& table, bool) override {
    const bool known = !table.InMemory && !TableNameLeavesDirectory(table.TableName) &&
                       (SameText(table.TableName, "a") || SameText(table.TableName, "b") ||
                        SameText(table.TableName, "c") || SameText(table.TableName, "d"));
    if (!known) {
      RaiseEngineError(MARL_SQLPARSE, "", "", "", table.TableName, "", "",
                       "Table '" + table.TableName + "' does not exist");
    }
    auto cursor = std::make_unique<TDataCursor>(directory_);
    cursor->SetTableName(table.TableName);
    cursor->SetReadOnly(true);
    cursor->SetNaturalOrder(true);
    cursor->Open();
    return std::make_unique<TSqlDataCursor>(std::move(cursor));
  }
  void AddParameter(TExpToken* token) override { parameters_.push_back(token); }
  TDataQuery* ParseSubSelect(TExpressionParser& parser) override {
    return ParseSubSelectQuery(*this, parser);
  }

 private:
  // A SELECT that leaves the tables as they are, has no values to wait for, and whose cross
  // product stays small (at most 4^6 rows a block).
  bool Runnable(const TDataQuery& master) const {
    if (master.Kind != kSqlSelect || !master.TargetTableName.empty() || !parameters_.empty()) {
      return false;
    }
    size_t tables = 0;
    for (const auto& query : queries_) {
      tables += query->SourceTables.size() + query->FunctionTables.size();
    }
    return tables <= 6;
  }

  TDataDirectory* directory_;
  TExpressionParser parser_;
  std::vector<std::unique_ptr<TDataQuery>> queries_;
  std::vector<TExpToken*> parameters_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  const FolderFiles& tables = Tables();
  ScratchFolder folder("marl-sql-fuzz");
  WriteFiles(folder.Path(), tables);
  TDataSession session;
  session.SetPrivateDirectory(folder.Path());
  TDataDirectory* directory = OpenDataDirectory(session, "Data", folder.Path());
  {
    FuzzStatement statement(directory);
    try {
      statement.Run(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const EMarlEngineError&) {
    }
  }
  CloseDataDirectory(session, directory);
  return 0;
}
