// The search engine and the import tool at scale, on a personal program folder made by
// dorvik-setup with 10,000 accounts, the local server program started on it.
// - A whole-table search of the accounts as the window runs it (the count, the question answered
//   Yes, the SELECT into cdsLiveQuery); the reference is the same SELECT sent straight through the
//   same socket.
// - An import of 20,000 contacts from a CSV file through the import tool and its wizard (read,
//   columns matched, each row completed and stored in the local Contacts table); the reference
//   writes the same 20,000 rows into the same table with the engine directly.
//
//   tools_bench [--dir DIR] [benchmark options]   (DIR: where the folder goes; default ./)

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "bench/bench_app.h"
#include "bench/ratio_reporter.h"
#include "bench/table_rows.h"
#include "client/accounts/tools/frm_import.h"
#include "client/accounts/tools/frm_search_screen.h"
#include "client/core/data/connection.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/testing/started_local_server.h"
#include "engine/include/marl/table.h"
#include "platform/office/import/import_wizard.h"
#include "platform/os/paths.h"
#include "platform/ui/scripted_ui_driver.h"

namespace dorvik {
namespace {

// The search check compares its row count with this number, so Fill must go on writing exactly
// this many accounts that the search can find.
constexpr int kAccounts = 10000;
// Twice kAccounts, so the remainder i % kAccounts gives each account two contacts: rows 1 and
// 10001 both belong to Account 1.
constexpr int kContacts = 20000;
constexpr char kUser[] = "BENCH USER";

// RunBenchmarks writes the --dir value through this reference before the first benchmark builds
// Bench. Folder names are appended directly, so the value must end in a delimiter.
std::string& BenchDir() {
  static std::string dir = "./";
  return dir;
}

// Fill and the CSV both take the name from here. The CSV carries no account number, so this text
// is all that ties a contact to its account.
std::string AccountName(int i) { return "Account " + std::to_string(i); }

void Fill(const std::string& tables) {
  bench::InsertRows(tables, "ToolsAccounts",
                    "insert into Accounts (AccountNo, AccountName, City, Region, InActive, "
                    "RecordState) values (:no, :name, 'Leeds', 'North', FALSE, '')",
                    kAccounts, [](marl::TMarlQuery& insert, int i) {
                      insert.ParamByName("no").SetAsString("ACC" + std::to_string(i));
                      insert.ParamByName("name").SetAsString(AccountName(i));
                    });
  // Every value is a literal in the statement, so the row callback has no parameters to set.
  bench::InsertRows(tables, "ToolsTableDefs",
                    "insert into TableDefs (TableName, RealTableName, TableType, CdsName) values "
                    "('Accounts', 'Accounts', 'Visible', 'cdsAccounts')",
                    1, [](marl::TMarlQuery&, int) {});
}

// The server is declared first, so it is up before the data module connects and is destroyed after
// every other member.
struct Bench {
  test_support::StartedLocalServer server;
  std::unique_ptr<ScriptedUiDriver> driver;
  std::unique_ptr<TdmDbiSoloDorvik> dm;
  std::string csv;

  Bench() : server(BenchDir() + "tools-bench/", true, Fill) {
    driver = std::make_unique<ScriptedUiDriver>();
    dm = std::make_unique<TdmDbiSoloDorvik>();
    dm->CurrentUserName = kUser;
    dm->PersonalMode = true;
    dm->Connection().UseLocalSocket();
    server.Connect(dm->Connection().RelayClientSocket2);
    csv = ProgramFolder() + "contacts.csv";
    // Binary mode keeps the written line ends as they are on every platform.
    std::ofstream out(csv, std::ios::binary);
    out << "AccountName,FullName,JobTitle,EMail\r\n";
    for (int i = 0; i < kContacts; ++i) {
      // Row 10001 starts with "Account 1",Mr Ann Surname10001,"Buyer, Level 2". The quotes keep
      // the comma of the job title from making a fifth column.
      out << "\"" << AccountName(i % kAccounts) << "\",Mr Ann Surname" << i
          << ",\"Buyer, Level 2\",ann" << i << "@example.com\r\n";
    }
  }
  // The data module goes while the driver and the server it is connected to still exist.
  ~Bench() {
    dm.reset();
    driver.reset();
  }
};

// Made by the first benchmark that asks for it and shared by the rest, so contacts stored by one
// benchmark are still there for the next. The release callback in main frees it.
std::unique_ptr<Bench> the_bench;
Bench& TheBench() {
  if (!the_bench) the_bench = std::make_unique<Bench>();
  return *the_bench;
}

void BM_SearchWholeAccounts(benchmark::State& state) {
  Bench& bench = TheBench();
  TfrmSearchScreen window;
  window.cboTableNames->setCurrentIndex(window.cboTableNames->findText("Accounts"));
  window.cboFieldNames->setCurrentIndex(window.cboFieldNames->findText("*"));
  for (auto _ : state) {
    // The question comes up inside cmdExecuteClick, so its answer must be queued before each
    // click.
    bench.driver->AnswerMessage(mrYes);  // the count question
    // Leaving the loop early is allowed because SkipWithError has already ended the run.
    if (!window.cmdExecuteClick()) {
      state.SkipWithError("the search did not run");
      return;
    }
  }
  const int rows = bench.dm->cdsLiveQuery.RecordCount();
  state.counters["rows"] = rows;
  if (rows != kAccounts) state.SkipWithError(("found " + std::to_string(rows)).c_str());
}
BENCHMARK(BM_SearchWholeAccounts)->Unit(benchmark::kMillisecond);

// Borrows the socket of cdsLiveQuery but fills its own dataset, so the difference from the search
// is the window's own work: the count, the question and the handling around them.
void BM_SelectAccountsReference(benchmark::State& state) {
  TdmDbiSoloDorvik& dm = *TheBench().dm;
  TRelayClientDataSet rows;
  rows.SetSocket(dm.cdsLiveQuery.Socket());
  rows.EditMode = emReadOnly;
  rows.SetSQL("Select * From Accounts WHERE RecordState <> 'Deleted Record'");
  for (auto _ : state) {
    // Closing first makes each pass time a fresh Open.
    rows.Close();
    rows.Open();
  }
  state.counters["rows"] = rows.RecordCount();
}
BENCHMARK(BM_SelectAccountsReference)->Unit(benchmark::kMillisecond);

// Both the answer and the modal handler are set before Button1Click, which runs the wizard to its
// end. If the handler never ran, stored would stay 0 and the check after the loop would report it.
void BM_ImportContacts(benchmark::State& state) {
  Bench& bench = TheBench();
  int stored = 0;
  for (auto _ : state) {
    TfrmImport tool;
    tool.cboTables->setCurrentIndex(tool.cboTables->findText("Contacts"));
    bench.driver->AnswerMessage(mrYes);  // the accounts-first question
    bench.driver->OnModal([&](TForm& form) {
      // The cast to a reference throws if another form opens in the wizard's place.
      auto& wizard = dynamic_cast<TImportWizard&>(form);
      wizard.txtSourceFile->setText(QString::fromStdString(bench.csv));
      wizard.cmdNextClick();
      wizard.cmdNextClick();
      wizard.cmdNextClick();
      // The count is there after the third click and is read before the fourth moves the wizard
      // on.
      stored = wizard.Result().stored;
      wizard.cmdNextClick();
    });
    tool.Button1Click();
  }
  state.counters["rows"] = stored;
  if (stored != kContacts) state.SkipWithError(("stored " + std::to_string(stored)).c_str());
}
// One pass only, since each pass adds another 20,000 rows to the same table and a second would
// time a larger one.
BENCHMARK(BM_ImportContacts)->Unit(benchmark::kMillisecond)->Iterations(1);

// Opening the table is timed along with the writes. Benchmarks run in the order they are
// registered, so in a full run the table already holds the imported contacts.
void BM_WriteContactsReference(benchmark::State& state) {
  Bench& bench = TheBench();
  for (auto _ : state) {
    marl::TMarlTable contacts;
    contacts.SetTableName(ProgramFolder() + "Data/Marl/Contacts");
    contacts.Open();
    for (int i = 0; i < kContacts; ++i) {
      contacts.Append();
      contacts.FieldByName("ContactNo").SetAsString("REF" + std::to_string(i));
      // Set directly, as the CSV has no such column; row 10001 gets ACC1 and Account 1.
      contacts.FieldByName("AccountNo").SetAsString("ACC" + std::to_string(i % kAccounts));
      contacts.FieldByName("AccountName").SetAsString(AccountName(i % kAccounts));
      contacts.FieldByName("FullName").SetAsString("Mr Ann Surname" + std::to_string(i));
      contacts.FieldByName("JobTitle").SetAsString("Buyer, Level 2");
      contacts.FieldByName("EMail").SetAsString("ann" + std::to_string(i) + "@example.com");
      contacts.FieldByName("RecordState").SetAsString("");
      contacts.Post();
    }
  }
}
// A second pass would write the same REF numbers again.
BENCHMARK(BM_WriteContactsReference)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace dorvik

// The reporter lives here because RunBenchmarks passes it the results first and calls the summary
// lambda, which reads them, afterwards.
int main(int argc, char** argv) {
  dorvik::bench::RatioReporter reporter;
  return dorvik::bench::RunBenchmarks(
      argc, argv, dorvik::BenchDir(), [] { dorvik::the_bench.reset(); }, &reporter,
      [&reporter] {
        std::printf("\nThe search engine's whole table against the plain SELECT\n");
        reporter.PrintRatio("BM_SearchWholeAccounts", "BM_SelectAccountsReference", "ms");
        std::printf("\nThe import of 20,000 contacts against writing the rows directly\n");
        // The library adds "/iterations:1" to the name of a benchmark with a fixed iteration
        // count, so these names need it and the search names do not.
        reporter.PrintRatio("BM_ImportContacts/iterations:1",
                            "BM_WriteContactsReference/iterations:1", "ms");
      });
}
