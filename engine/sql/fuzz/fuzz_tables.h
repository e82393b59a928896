// The small tables the SQL fuzzers run their inputs over: made once by a script, settled, and kept
// as their files' bytes, which each input gets a fresh folder of.
#pragma once

#include <initializer_list>

#include "engine/sql/sql_prepared.h"
#include "engine/storage/cursors/data_cursor.h"
#include "engine/storage/tables/database_directory.h"
#include "engine/storage/tables/engine_session.h"
#include "platform/os/testing/scratch_folder.h"

namespace dorvik::marl::fuzzing {

// The files of the tables `script` makes. The close keeps each table's last commit in its
// journal, which the next open settles: settled here once, not by every input that opens them.
inline testing::FolderFiles MadeTables(const char* script,
                                       std::initializer_list<const char*> tables) {
  testing::ScratchFolder folder("marl-fuzz-tables");
  TDataSession session;
  session.SetPrivateDirectory(folder.Path());
  TDataDirectory* directory = OpenDataDirectory(session, "Data", folder.Path());
  {
    TQueryStatement make(directory);
    make.Prepare(script);
    make.Execute();
  }
  CloseDataDirectory(session, directory);
  directory = OpenDataDirectory(session, "Data", folder.Path());
  for (const char* table : tables) {
    TDataCursor cursor(directory);
    cursor.SetTableName(table);
    cursor.Open();
    cursor.Close();
  }
  CloseDataDirectory(session, directory);
  return testing::FilesOf(folder.Path());
}

}  // namespace dorvik::marl::fuzzing
