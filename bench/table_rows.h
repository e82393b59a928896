#pragma once

// Filling a benchmark's tables before its server starts, through the engine directly.

#include <functional>
#include <string>

#include "engine/include/marl/database.h"
#include "engine/include/marl/query.h"
#include "engine/include/marl/session.h"

namespace dorvik::bench {

// Runs the prepared statement `sql` once for each of `rows` rows in one transaction on the
// tables of `tables`; `bind(query, i)` sets the parameters of row i. `name` names the session
// and database, so that folders of several sizes stay apart.
inline void InsertRows(const std::string& tables, const std::string& name, const std::string& sql,
                       int rows, const std::function<void(marl::TMarlQuery&, int)>& bind) {
  marl::TMarlSession session(nullptr, name);
  session.SetSessionName(name);
  marl::TMarlDatabase database(nullptr, &session);
  database.SetDatabaseName(name + "Tables");
  database.SetDirectory(tables);
  database.Open();
  marl::TMarlQuery insert;
  insert.SetSessionName(name);
  insert.SetDatabaseName(database.DatabaseName());
  database.StartTransaction();
  insert.SetSQL(sql);
  insert.Prepare();
  for (int i = 0; i < rows; ++i) {
    bind(insert, i);
    insert.ExecSQL();
  }
  database.Commit();
  insert.Close();
  database.Close();
}

}  // namespace dorvik::bench
