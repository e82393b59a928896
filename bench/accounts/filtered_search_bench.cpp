// The mail merge's filtered search over 10,000 accounts and 20,000 contacts, each search built
// from the window's controls and run as the window runs it ("Run Search..."): its one SELECT sent
// through the data module's socket to the local server program, started on a program folder
// made by dorvik-setup, into the window's own result dataset and grid. The reference is the same
// columns of every contact with its account fetched by a plain inner join, through the same
// socket.
//
//   filtered_search_bench [--dir DIR] [benchmark options]   (DIR: where the folder goes; default
//   ./)

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/bench_app.h"
#include "bench/ratio_reporter.h"
#include "bench/table_rows.h"
#include "client/accounts/merge/frm_advanced_filtered_search.h"
#include "client/core/data/connection.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/testing/started_local_server.h"
#include "platform/ui/scripted_ui_driver.h"

namespace dorvik {
namespace {

constexpr int kAccounts = 10000;
constexpr int kContactsPerAccount = 2;
constexpr int kCities = 50;
constexpr char kUser[] = "BENCH USER";

std::string& BenchDir() {
  static std::string dir = "./";
  return dir;
}

void Fill(const std::string& tables) {
  bench::InsertRows(tables, "FilteredSearchAccounts",
                    "insert into Accounts (AccountNo, AccountName, Address1, City, Postcode, "
                    "Country, Region, InActive, RecordState) values (:no, :name, '1 High Street', "
                    ":city, 'AB1 2CD', 'England', 'North', FALSE, '')",
                    kAccounts, [](marl::TMarlQuery& insert, int i) {
                      insert.ParamByName("no").SetAsString("ACC" + std::to_string(i));
                      insert.ParamByName("name").SetAsString("Account " + std::to_string(i));
                      insert.ParamByName("city").SetAsString("City " + std::to_string(i % kCities));
                    });
  bench::InsertRows(
      tables, "FilteredSearchContacts",
      "insert into Contacts (ContactNo, AccountNo, Salutation, FirstName, Surname, "
      "FullName, JobTitle, EMail, RecordState) values (:no, :account, 'Ms', 'Ann', "
      ":surname, :full, :job, :mail, '')",
      kAccounts * kContactsPerAccount, [](marl::TMarlQuery& insert, int i) {
        const std::string n = std::to_string(i);
        insert.ParamByName("no").SetAsString("CON" + n);
        insert.ParamByName("account").SetAsString("ACC" + std::to_string(i / kContactsPerAccount));
        insert.ParamByName("surname").SetAsString("Surname " + n);
        insert.ParamByName("full").SetAsString("Ann Surname " + n);
        insert.ParamByName("job").SetAsString(i % 2 == 0 ? "Buyer" : "Director");
        insert.ParamByName("mail").SetAsString("ann" + n + "@example.com");
      });
}

struct Bench {
  test_support::StartedLocalServer server;
  std::unique_ptr<ScriptedUiDriver> driver;
  std::unique_ptr<TdmDbiSoloDorvik> dm;
  std::unique_ptr<TfrmAdvancedFilteredSearch> window;

  Bench() : server(BenchDir() + "filtered-search-bench/", false, Fill) {
    driver = std::make_unique<ScriptedUiDriver>();
    dm = std::make_unique<TdmDbiSoloDorvik>();
    dm->CurrentUserName = kUser;
    dm->PersonalMode = true;
    dm->Connection().UseLocalSocket();
    server.Connect(dm->Connection().RelayClientSocket2);
    window = std::make_unique<TfrmAdvancedFilteredSearch>();
    window->Show();
  }
  ~Bench() {
    window.reset();
    dm.reset();
    driver.reset();
  }
};

std::unique_ptr<Bench> the_bench;
Bench& TheBench() {
  if (!the_bench) the_bench = std::make_unique<Bench>();
  return *the_bench;
}

struct Search {
  const char* name;
  const char* account_field;
  const char* account_option;
  const char* account_text;
  bool with_contacts_only;
  const char* contact_field;  // null: the contacts are not filtered
  const char* contact_option;
  const char* contact_text;
  int expected_rows;
};

const Search kSearches[] = {
    // One city of fifty, every contact of its accounts (the RIGHT JOIN).
    {"one city", "City", "=", "City 7", false, nullptr, nullptr, nullptr,
     kAccounts / kCities* kContactsPerAccount},
    // Every account that has a contact, all their contacts (the LEFT JOIN): every row.
    {"all with contacts", "City", "All", "", true, nullptr, nullptr, nullptr,
     kAccounts* kContactsPerAccount},
    // Every account, the buyers among the contacts.
    {"buyers", "City", "All", "", false, "JobTitle", "=", "Buyer", kAccounts},
};

void SetFilter(QCheckBox* include, QComboBox* field, QComboBox* option, QLineEdit* text,
               const char* field_name, const char* option_name, const char* value) {
  if (!include->isChecked()) include->click();
  field->setCurrentText(field_name);
  option->setCurrentText(option_name);
  text->setText(value);
}

void BM_FilteredSearch(benchmark::State& state) {
  const Search& search = kSearches[state.range(0)];
  state.SetLabel(search.name);
  TfrmAdvancedFilteredSearch& window = *TheBench().window;
  window.PageControl1->setCurrentWidget(window.tsBuildSearch);
  SetFilter(window.chkAccounts, window.cboAccountFieldNames, window.cboAccountSearchOptions,
            window.txtAccountsSearchText, search.account_field, search.account_option,
            search.account_text);
  window.chkOnlyAccountsWithContacts->setChecked(search.with_contacts_only);
  if (search.contact_field != nullptr) {
    SetFilter(window.chkContacts, window.cboContactFieldNames, window.cboContactSearchOptions,
              window.txtContactSearchText, search.contact_field, search.contact_option,
              search.contact_text);
  } else if (window.chkContacts->isChecked()) {
    window.chkContacts->click();
  }
  for (auto _ : state) {
    if (!window.cmdRunQueryClick()) {
      state.SkipWithError("the search did not run");
      return;
    }
  }
  const int rows = window.cdsSearchResults.RecordCount();
  state.counters["rows"] = rows;
  if (rows != search.expected_rows) {
    state.SkipWithError(("found " + std::to_string(rows) + " rows").c_str());
  }
}
BENCHMARK(BM_FilteredSearch)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The reference: every contact with its account, the same columns, by an inner join.
void BM_InnerJoinReference(benchmark::State& state) {
  TdmDbiSoloDorvik& dm = *TheBench().dm;
  TRelayClientDataSet rows;
  rows.SetSocket(dm.cdsLiveQuery.Socket());
  rows.EditMode = emReadOnly;
  rows.SetSQL(
      "Select C.Salutation,C.FirstName,C.Surname,C.JobTitle,C.EMail,C.FullName,A.AccountName,"
      "A.Address1,A.Address2,A.Address3,A.City,A.County,A.Postcode,A.Country,A.Switchboard,"
      "A.AccountNo,C.ContactNo,A.Region From Contacts C Join Accounts A On C.AccountNo = "
      "A.AccountNo");
  for (auto _ : state) {
    rows.Close();
    rows.Open();
  }
  state.counters["rows"] = rows.RecordCount();
  if (rows.RecordCount() != kAccounts * kContactsPerAccount) {
    state.SkipWithError("not every contact came");
  }
}
BENCHMARK(BM_InnerJoinReference)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dorvik

int main(int argc, char** argv) {
  dorvik::bench::RatioReporter reporter;
  return dorvik::bench::RunBenchmarks(
      argc, argv, dorvik::BenchDir(), [] { dorvik::the_bench.reset(); }, &reporter,
      [&reporter] {
        std::printf("\nThe filtered search against an inner join of all 20,000 contacts\n");
        for (const char* search :
             {"BM_FilteredSearch/0", "BM_FilteredSearch/1", "BM_FilteredSearch/2"}) {
          reporter.PrintRatio(search, "BM_InnerJoinReference", "ms");
        }
      });
}
