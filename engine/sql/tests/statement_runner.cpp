/*
 * Turns the test arguments into SQL parameters, keeping their order, and runs the text through one
 * TQueryStatement: prepare, execute, then read the affected rows.
 */
#include "engine/sql/tests/statement_runner.h"

#include <cstring>

#include "engine/sql/sql_prepared.h"

namespace dorvik::marl::testing {

int32_t RunStatements(TDataDirectory* directory, const std::string& text,
                      const std::vector<StatementArg>& args) {
  std::vector<TSqlParameter> params;
  for (const StatementArg& arg : args) {
    TSqlParameter p;
    p.IsNull = false;
    if (arg.is_text) {
      p.DataType = kExpTypeString;
      p.Bytes.assign(arg.text.begin(), arg.text.end());
    } else {
      p.DataType = kExpTypeInteger;
      // An integer travels as its four bytes in the machine's own order.
      p.Bytes.resize(4);
      std::memcpy(p.Bytes.data(), &arg.number, 4);
    }
    params.push_back(std::move(p));
  }
  TQueryStatement statement(directory);
  statement.Prepare(text);
  statement.Execute(params);
  return statement.RowsAffected();
}

}  // namespace dorvik::marl::testing
