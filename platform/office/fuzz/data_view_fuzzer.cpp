// libFuzzer target: a report template's data view, which whoever opens the template runs, against
// the engine that runs it. Any text IsReadOnlySelect lets through is run as a report runs its
// views (offline: a query opened on the local tables, table names kept to their folder), on a
// fresh copy of two small tables in a folder of the input's own: nothing may change there (no
// table written, made, dropped or renamed, no file added or removed), and no transaction may be
// left open. A refused text is not run. Engine and dataset errors are answers; a crash, a
// sanitizer report, another exception or a hang is a fault.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/include/marl/database.h"
#include "engine/include/marl/query.h"
#include "platform/office/reports/data_view.h"
#include "platform/os/testing/scratch_folder.h"
#include "platform/rtl/exceptions.h"

namespace {

using namespace dorvik;

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "data view fuzzer: %s\n", what);
  std::abort();
}

// The tables every input starts from, made once and kept as their files' bytes.
const testing::FolderFiles& Tables() {
  static const testing::FolderFiles* tables = [] {
    testing::ScratchFolder folder("data-view-tables");
    marl::TMarlDatabase database;
    database.SetDatabaseName("ReportViewTables");
    database.SetDirectory(folder.Path() + "/");
    database.Open();
    {
      marl::TMarlQuery make;
      make.SetDatabaseName("ReportViewTables");
      make.SetSQL(
          "CREATE TABLE Accounts (AccountNo CHAR(10), AccountName CHAR(40), Amount FLOAT, "
          "Notes MEMO, Born DATE, Active BOOLEAN, PRIMARY KEY (AccountNo)); "
          "CREATE TABLE Contacts (ContactNo INTEGER, AccountNo CHAR(10), Name CHAR(30)); "
          "CREATE INDEX ByAccount ON Contacts (AccountNo); "
          "INSERT INTO Accounts VALUES ('A1', 'Archer', 1.5, 'first note', '2026-03-14', TRUE); "
          "INSERT INTO Accounts VALUES ('B2', 'Baker', -2, NULL, NULL, FALSE); "
          "INSERT INTO Contacts VALUES (1, 'A1', 'Ann'); "
          "INSERT INTO Contacts VALUES (2, 'A1', 'Al'); "
          "INSERT INTO Contacts VALUES (3, 'B2', 'Bob')");
      make.ExecSQL();
    }
    database.Close();
    // The close keeps the last commit in each table's journal, which the next open settles:
    // settled here, where it belongs, and not by the first view that reads the tables.
    database.Open();
    for (const char* table : {"Accounts", "Contacts"}) {
      marl::TMarlQuery read;
      read.SetDatabaseName("ReportViewTables");
      read.SetSQL(std::string("SELECT * FROM ") + table);
      read.Open();
    }
    database.Close();
    return new testing::FolderFiles(testing::FilesOf(folder.Path()));
  }();
  return *tables;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string sql(reinterpret_cast<const char*>(data), size);
  std::string reason;
  if (!IsReadOnlySelect(sql, reason)) return 0;

  const testing::FolderFiles& tables = Tables();
  testing::ScratchFolder folder("data-view");
  testing::WriteFiles(folder.Path(), tables);
  {
    marl::TMarlDatabase database;
    database.SetDatabaseName("ReportViews");
    database.SetDirectory(folder.Path() + "/");
    database.SetRestrictTableNames(true);
    database.Open();
    {
      marl::TMarlQuery view;
      view.SetDatabaseName("ReportViews");
      view.SetSQL(sql);
      try {
        view.Open();
        for (int rows = 0; rows < 50 && !view.Eof(); ++rows) {
          for (int i = 0; i < view.Fields().Count(); ++i) view.Fields()[i].AsString();
          view.Next();
        }
      } catch (const Exception&) {
      }
    }
    if (database.InTransaction()) Fault("a data view left a transaction open");
    database.Close();
  }
  if (testing::FilesOf(folder.Path()) != tables) Fault("a data view changed the tables it ran on");
  return 0;
}
