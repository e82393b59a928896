// libFuzzer target: the SQL statement parser. The input is a script parsed statement by
// statement (parameters and sub-selects included) without running anything. Engine errors are
// expected answers; anything else is a fault.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/sql_statement.h"
#include "engine/storage/engine_errors.h"

namespace {

using namespace dorvik::marl;

// Owns the parsed queries; never opens a table.
class ParseOnlyStatement : public TQueryOwner {
 public:
  ParseOnlyStatement() : parser_(this) {}

  void Parse(const std::string& text) {
    parser_.SetErrorContext(MARL_SQLPARSE, "", "", "SQL statement");
    parser_.SetText(text);
    parser_.NextToken();
    for (int statements = 0; statements < 64 && parser_.TokenKind() != kLexEnd; ++statements) {
      queries_.clear();
      parameters_.clear();
      NewQuery()->Parse(false, false, nullptr);
    }
  }

  TExpressionParser& Parser() override { return parser_; }
  TDataQuery* NewQuery() override {
    queries_.push_back(std::make_unique<TDataQuery>(this));
    return queries_.back().get();
  }
  std::string DatabaseDirectory() const override { return "/data/db"; }
  bool ConfineToDatabaseDirectory() const override { return true; }
  std::unique_ptr<TSqlCursor> OpenSourceCursor(const TSourceTable&, bool) override {
    RaiseEngineError(MARL_SQLPARSE, "", "", "", "", "", "", "no tables while parsing");
  }
  void AddParameter(TExpToken* token) override { parameters_.push_back(token); }
  TDataQuery* ParseSubSelect(TExpressionParser& parser) override {
    return ParseSubSelectQuery(*this, parser);
  }

 private:
  TExpressionParser parser_;
  std::vector<std::unique_ptr<TDataQuery>> queries_;
  std::vector<TExpToken*> parameters_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  ParseOnlyStatement statement;
  try {
    statement.Parse(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const EMarlEngineError&) {
  }
  return 0;
}
