// Shared by the SQL statement parser's source files: the reader that walks one statement over
// the expression parser's tokens, and its conventions (keywords, names or strings, table
// references, end of statement, errors).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/base/errors.h"
#include "engine/base/name_rules.h"
#include "engine/expr/expression_internal.h"
#include "engine/sql/sql_statement.h"

namespace dorvik::marl::internal {

// Raises 11949 when the statement confines tables to its database directory and name leaves it.
void CheckConfinedTableName(const TQueryOwner* owner, std::string_view name);

// The file-name part of a table name written with "\" delimiters, without a ".DAT" extension.
std::string TableFilePart(std::string_view text);

class SqlStatementReader {
 public:
  SqlStatementReader(TDataQuery& query, TExpressionParser& parser) : q_(query), p_(parser) {}

  void Dispatch();

 private:
  // Conventions.
  [[noreturn]] void Fail(const std::string& message) const { p_.RaiseError(message); }
  // Raises "<start>, instead found '<token text>'". The message parts are views: they are
  // written out only when a statement fails, never for every clause read.
  [[noreturn]] void FailFound(std::string_view start) const;
  bool Is(std::string_view keyword) const { return p_.IsKeyword(keyword); }
  bool IsAny(std::initializer_list<std::string_view> keywords) const;
  bool IsNameOrString() const { return p_.IsSymbolOrString(); }
  void Next() { p_.NextToken(); }
  // Consumes keyword or raises "<start>, instead found '...'".
  void Require(std::string_view keyword, std::string_view start);
  void RequireChar(char c, std::string_view start);
  // The current name or string's text (cut to 255 bytes); moves on.
  std::string TakeName();
  void EndOfStatement();
  std::string Token() const { return p_.TokenText(); }

  // Shared clauses.
  // Optional MEMORY, a name or string, optionally "\" and a second one. missing: the message
  // start for a missing name. Sets in_memory.
  std::string TableReference(std::string_view missing, bool& in_memory);
  void SourceTableList(std::initializer_list<std::string_view> alias_stops,
                       std::string_view missing, bool first_is_update_target);
  TSourceTable* AddSourceTable(bool at_front);
  void ReadCorrelation(TSourceTable& table, std::initializer_list<std::string_view> stops);
  void CheckDuplicateCorrelation(const TSourceTable& table) const;
  void JoinClauses();
  void MarkJoinCondition(TExpToken* condition, uint8_t kind);
  void OpenParentheses();
  void WhereClause();
  void LanguageClause();
  void EncryptedClause();
  void CommitClause();
  void OrderByClause();
  void TopClause();
  void TargetTableName(std::string_view place);

  // Statements.
  void Select();
  void SelectItem();
  void IntoClause();
  void UnionClause();
  void Insert();
  void Update();
  void Delete();
  void CreateTable();
  void AlterTable();
  void CreateIndex();
  void DropTable();
  void DropIndex();

  // Data-definition pieces.
  void ColumnDefinition(TCreateField& field, bool type_optional);
  void ColumnOptions(TCreateField& field, bool set_given);
  void IndexModifiers(TCreateIndex& index);
  void IndexColumnList(TCreateIndex& index, bool check_correlation);
  void CompressClause(TCreateIndex& index);
  void PrimaryKey(TCreateIndex& index);
  void TableOptions(bool alter);
  bool IsPrimaryKeyStart() const;
  void IfNotExists();
  int32_t IntegerToken(std::string_view missing);

  TDataQuery& q_;
  TExpressionParser& p_;
  int open_parentheses_ = 0;
  int next_table_number_ = 1;
};

}  // namespace dorvik::marl::internal
