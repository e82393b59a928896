// A stand-in for the prepared statement that owns parsed queries: it keeps the parser, the
// queries and the parameters, reads sub-selects as queries of its own, and dumps what the
// parser built as one line per query for the tests' tables of cases.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/sql_statement.h"

namespace dorvik::marl::testing {

class FakeQueryStatement : public TQueryOwner {
 public:
  explicit FakeQueryStatement(bool confine = false);
  ~FakeQueryStatement() override;

  // Sets the text (SQL errors as 11949 in the context "SQL statement") and reads its first
  // token; then ParseNext parses one statement into a fresh master query.
  void SetText(const std::string& text);
  TDataQuery& ParseNext();
  bool AtEnd() const { return parser_.TokenKind() == kLexEnd; }

  TExpressionParser& Parser() override { return parser_; }
  TDataQuery* NewQuery() override;
  std::string DatabaseDirectory() const override { return "/data/db"; }
  bool ConfineToDatabaseDirectory() const override { return confine_; }
  std::unique_ptr<TSqlCursor> OpenSourceCursor(const TSourceTable& table, bool for_write) override;
  void AddParameter(TExpToken* token) override { parameters_.push_back(token); }
  TDataQuery* ParseSubSelect(TExpressionParser& parser) override;

  const std::vector<std::unique_ptr<TDataQuery>>& Queries() const { return queries_; }
  size_t ParameterCount() const { return parameters_.size(); }

 private:
  bool confine_;
  TExpressionParser parser_;
  std::vector<std::unique_ptr<TDataQuery>> queries_;
  std::vector<TExpToken*> parameters_;
};

// One line for a query: its kind, the flags and values that differ from their defaults, and its
// parts in order.
std::string DumpQuery(const TDataQuery& query);
// Every query of the statement, the master first, joined by " || ".
std::string DumpStatement(const FakeQueryStatement& statement);

// Parses text as one statement: the dump, or "error <code>: <message>".
std::string ParseToDump(const std::string& text, bool confine = false);

}  // namespace dorvik::marl::testing
