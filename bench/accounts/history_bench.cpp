// The account history's Activity Log and To Do's statements for one account over tables of
// 50,000 rows each (and 10,000 for comparison), run by the engine's query component on a program
// folder made by the installation, as the local server runs a client's statement. The rows are
// spread over 200 accounts (5 contacts each), so one account holds about 0.5% of them; one row
// in ten is soft-deleted and one to-do in three is completed.
//
//   history_bench [--dir DIR] [benchmark options]   (DIR: where the folders go; default ./)

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "client/accounts/history/account_history_statements.h"
#include "engine/include/marl/database.h"
#include "engine/include/marl/query.h"
#include "engine/include/marl/session.h"
#include "platform/os/paths.h"
#include "platform/rtl/date_time.h"
#include "tools/setup/program_folder.h"

namespace dorvik {
namespace {

// Times two account-history statements by building them as text and running them straight through
// the engine's query class. TablesOf builds a HistoryTables the first time a row count is asked
// for and keeps it in the MadeTables map, so the benchmarks of one size share one filled folder.
// RunStatement gets those tables and the statement text before its timed loop, which then holds
// nothing but Run. main has to set BenchDir before the benchmarks run and clear MadeTables after
// them.
constexpr int kAccounts = 200;
constexpr int kContactsPerAccount = 5;

// The value must end in a path separator, because folder names are appended to it directly.
std::string& BenchDir() {
  static std::string dir = "./";
  return dir;
}

std::string AccountNo(int i) { return "ACC" + std::to_string(i); }
std::string ContactNo(int i) { return "CON" + std::to_string(i); }

// A program folder whose ActivityLog and ToDo tables hold `rows` rows each.
class HistoryTables {
 public:
  // The row count is part of the folder, session and database names, so the tables for 10,000 and
  // 50,000 rows can be open side by side in one process. A folder left by an earlier run is
  // removed first, so the inserts start from new tables. Fill comes last because its query reaches
  // the database through the session and database names set here.
  explicit HistoryTables(int rows) {
    folder_ = BenchDir() + "history-bench-" + std::to_string(rows) + "/";
    session_name_ = "HistoryBench" + std::to_string(rows);
    database_name_ = "HistoryTables" + std::to_string(rows);
    std::filesystem::remove_all(folder_);
    setup::SetupOptions options;
    options.make_secret = false;
    setup::MakeProgramFolder(folder_, options);
    session_ = std::make_unique<marl::TMarlSession>(nullptr, session_name_);
    session_->SetSessionName(session_name_);
    database_ = std::make_unique<marl::TMarlDatabase>(nullptr, session_.get());
    database_->SetDatabaseName(database_name_);
    database_->SetDirectory(folder_ + setup::kTableFolder);
    database_->Open();
    Fill(rows);
  }
  // The database is closed before its files are deleted.
  ~HistoryTables() {
    database_->Close();
    std::filesystem::remove_all(folder_);
  }

  // Runs `sql` and returns the number of rows it gives.
  int Run(const std::string& sql) {
    marl::TMarlQuery query;
    query.SetSessionName(session_name_);
    query.SetDatabaseName(database_name_);
    query.SetSQL(sql);
    query.Open();
    int rows = 0;
    // Walking to the end makes the measured time include fetching every row as well as opening the
    // query.
    for (query.First(); !query.Eof(); query.Next()) ++rows;
    query.Close();
    return rows;
  }

 private:
  void Exec(marl::TMarlQuery& query) { query.ExecSQL(); }

  // All four tables are filled in one transaction, with one query object that is given new SQL and
  // prepared again for each table.
  void Fill(int rows) {
    marl::TMarlQuery insert;
    insert.SetSessionName(session_name_);
    insert.SetDatabaseName(database_name_);
    database_->StartTransaction();
    insert.SetSQL(
        "insert into Accounts (AccountNo, AccountName, MasterAccountNo, RecordState) values "
        "(:no, :name, :master, '')");
    insert.Prepare();
    for (int a = 0; a < kAccounts; ++a) {
      insert.ParamByName("no").SetAsString(AccountNo(a));
      insert.ParamByName("name").SetAsString("Account " + std::to_string(a));
      // Rounds down to a multiple of four: accounts 8, 9, 10 and 11 all get ACC8 as master, so
      // ACC8 is its own master.
      insert.ParamByName("master").SetAsString(AccountNo(a - a % 4));  // groups of four
      Exec(insert);
    }
    insert.SetSQL(
        "insert into Contacts (ContactNo, AccountNo, FullName, RecordState) values (:no, "
        ":account, :name, '')");
    insert.Prepare();
    for (int c = 0; c < kAccounts * kContactsPerAccount; ++c) {
      insert.ParamByName("no").SetAsString(ContactNo(c));
      // Integer division gives each account a run of five contacts: CON40 to CON44 belong to ACC8.
      insert.ParamByName("account").SetAsString(AccountNo(c / kContactsPerAccount));
      insert.ParamByName("name").SetAsString("Contact " + std::to_string(c));
      Exec(insert);
    }
    const TDateTime start = EncodeDate(2020, 1, 1);
    insert.SetSQL(
        "insert into ActivityLog (ActivityLogID, ContactNo, \"Date\", EnteredBy, Reference, "
        "ShortNote, RecordState) values (:id, :contact, :day, :by, 'Call', 'A short note', "
        ":state)");
    insert.Prepare();
    for (int i = 0; i < rows; ++i) {
      insert.ParamByName("id").SetAsString("AL" + std::to_string(i));
      // An activity row names a contact and no account. The contacts repeat every 1,000 rows, so
      // ACC8 is reached through rows 40 to 44 of each thousand: 50 rows in 10,000 and 250 in
      // 50,000, deleted ones included.
      insert.ParamByName("contact").SetAsString(ContactNo(i % (kAccounts * kContactsPerAccount)));
      // Adds whole days and starts again after 2,000, so the dates run from 1 January 2020 to 22
      // June 2025.
      insert.ParamByName("day").SetAsDateTime(start + i % 2000);
      insert.ParamByName("by").SetAsString(i % 7 == 0 ? "Ann Bo" : "Ada Lovelace");
      insert.ParamByName("state").SetAsString(i % 10 == 0 ? "Deleted Record" : "");
      Exec(insert);
    }
    insert.SetSQL(
        "insert into ToDo (ToDoId, AccountNo, ContactNo, CreatedBy, DateEntered, Completed, "
        "ActionType, Reference, SendTo, AccountName, RecordState) values (:id, :account, "
        ":contact, :by, :day, :done, 'PhoneCall', 'Call back', 'Ada Lovelace', 'Account', "
        ":state)");
    insert.Prepare();
    for (int i = 0; i < rows; ++i) {
      insert.ParamByName("id").SetAsString("TD" + std::to_string(i));
      // A to-do carries its account number itself. Row numbers that leave 8 when divided by 200 go
      // to ACC8, again 50 in 10,000.
      insert.ParamByName("account").SetAsString(AccountNo(i % kAccounts));
      insert.ParamByName("contact").SetAsString(ContactNo(i % (kAccounts * kContactsPerAccount)));
      insert.ParamByName("by").SetAsString(i % 7 == 0 ? "Ann Bo" : "Ada Lovelace");
      insert.ParamByName("day").SetAsDateTime(start + i % 2000);
      insert.ParamByName("done").SetAsBoolean(i % 3 == 0);
      insert.ParamByName("state").SetAsString(i % 10 == 0 ? "Deleted Record" : "");
      Exec(insert);
    }
    database_->Commit();
    insert.Close();
  }

  std::string folder_;
  std::string session_name_;
  std::string database_name_;
  // Members are destroyed in reverse order, so the session declared here outlives the database
  // that was given a pointer to it.
  std::unique_ptr<marl::TMarlSession> session_;
  std::unique_ptr<marl::TMarlDatabase> database_;
};

// Freed before main returns, while the engine is still whole.
std::map<int, std::unique_ptr<HistoryTables>>& MadeTables() {
  static std::map<int, std::unique_ptr<HistoryTables>> made;
  return made;
}

HistoryTables& TablesOf(int rows) {
  // Indexing the map adds an empty pointer for a new row count, which the next line fills. If
  // construction throws, the slot stays empty and a later call tries again.
  auto& slot = MadeTables()[rows];
  if (!slot) slot = std::make_unique<HistoryTables>(rows);
  return *slot;
}

HistoryScope AccountScope(bool subsidiaries) {
  HistoryScope scope;
  // A multiple of four, so this account is the master of ACC9, ACC10 and ACC11 and the runs with
  // subsidiaries have other accounts to find.
  scope.account_no = AccountNo(8);
  scope.include_subsidiaries = subsidiaries;
  scope.todo_status = THistoryToDoStatus::kAll;
  // A fixed day, later than every date filled in, keeps the scope the same whenever the benchmark
  // is run.
  scope.today = EncodeDate(2026, 3, 14);
  return scope;
}

// The first benchmark to use a size fills its tables here, before the loop starts the clock. The
// row counter reports the last iteration's count.
void RunStatement(benchmark::State& state, std::string (*build)(const HistoryScope&),
                  bool subsidiaries) {
  HistoryTables& tables = TablesOf(static_cast<int>(state.range(0)));
  const std::string sql = build(AccountScope(subsidiaries));
  int rows = 0;
  for (auto _ : state) rows = tables.Run(sql);
  state.counters["rows"] = rows;
}

void BM_ActivityLogForAccount(benchmark::State& state) {
  RunStatement(state, BuildActivityLogHistorySql, false);
}
void BM_ActivityLogWithSubsidiaries(benchmark::State& state) {
  RunStatement(state, BuildActivityLogHistorySql, true);
}
void BM_ToDosForAccount(benchmark::State& state) {
  RunStatement(state, BuildToDoHistorySql, false);
}
void BM_ToDosWithSubsidiaries(benchmark::State& state) {
  RunStatement(state, BuildToDoHistorySql, true);
}

// Each Arg is the row count that RunStatement reads back as state.range(0).
BENCHMARK(BM_ActivityLogForAccount)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActivityLogWithSubsidiaries)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToDosForAccount)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToDosWithSubsidiaries)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dorvik

int main(int argc, char** argv) {
  // Stopping one short of the end means a --dir with no value after it is left in place and the
  // default folder is used.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--dir") {
      dorvik::BenchDir() = dorvik::IncludeTrailingPathDelimiter(argv[i + 1]);
      // Closes the gap left by the option and its value before the library parses the rest. With
      // four arguments and --dir at index 1, argv[3] moves to argv[1] and argc becomes 2.
      for (int j = i; j + 2 < argc; ++j) argv[j] = argv[j + 2];
      argc -= 2;
      break;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  dorvik::MadeTables().clear();
  benchmark::Shutdown();
  return 0;
}
