// libFuzzer target: filter texts on a cursor. The input is a filter text set on a small table
// (string, integer, float, date, Boolean and memo fields, a primary and a secondary index) and,
// when it is accepted, activated and read through in the primary index order and in natural
// order. Each input gets a fresh folder holding a copy of the table. Engine errors are expected
// answers; anything else is a fault.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/sql/fuzz/fuzz_tables.h"
#include "engine/sql/sql_prepared.h"
#include "engine/storage/cursors/data_cursor.h"
#include "engine/storage/tables/database_directory.h"
#include "engine/storage/tables/engine_session.h"

namespace {

using namespace dorvik::marl;
using dorvik::marl::fuzzing::MadeTables;
using dorvik::testing::FolderFiles;
using dorvik::testing::ScratchFolder;
using dorvik::testing::WriteFiles;

// The table, made once and kept as its files' bytes, which each input gets a fresh folder of.
const FolderFiles& Table() {
  static const FolderFiles* table = new FolderFiles(MadeTables(
      "CREATE TABLE Customers (Id INTEGER, Name CHAR(20), City CHAR(20), Amount FLOAT, "
      "Joined DATE, Active BOOLEAN, Notes MEMO, PRIMARY KEY (Id)); "
      "CREATE INDEX ByCity ON Customers (City); "
      "INSERT INTO Customers VALUES (1, 'Smith', 'Leeds', 10.5, '2024-01-05', TRUE, 'first'); "
      "INSERT INTO Customers VALUES (2, 'Jones', 'York', -3, '2023-12-31', FALSE, NULL); "
      "INSERT INTO Customers VALUES (3, 'Brown', NULL, 0, NULL, NULL, 'third note'); "
      "INSERT INTO Customers VALUES (4, 'smith', 'leeds', 1e10, '2000-02-29', TRUE, ''); "
      "INSERT INTO Customers VALUES (5, '', 'Hull', 7.25, '1999-07-01', FALSE, 'x')",
      {"Customers"}));
  return *table;
}

void ReadThrough(TDataCursor& cursor) {
  std::vector<uint8_t> record(cursor.GetRecordSize());
  cursor.SetToBegin();
  for (int i = 0; i < 20 && cursor.GetNextRecord(record.data()) == 0; ++i) {
  }
  cursor.SetToEnd();
  cursor.GetPriorRecord(record.data());
  cursor.GetRecordCount();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const FolderFiles& table = Table();
  ScratchFolder folder("marl-filter-fuzz");
  WriteFiles(folder.Path(), table);
  TDataSession session;
  session.SetPrivateDirectory(folder.Path());
  TDataDirectory* directory = OpenDataDirectory(session, "Data", folder.Path());
  {
    TDataCursor cursor(directory);
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
      cursor.SetTableName("Customers");
      cursor.Open();
      TFilter* filter = cursor.AddFilter(nullptr, &text, false, (size & 1) != 0, true, true, false,
                                         {}, true, nullptr);
      cursor.ActivateFilter(filter);
      cursor.SetIndexNumber(0);
      ReadThrough(cursor);
      cursor.SetIndexName("ByCity");
      ReadThrough(cursor);
    } catch (const EMarlEngineError&) {
    }
  }
  CloseDataDirectory(session, directory);
  return 0;
}
