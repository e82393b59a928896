// The contact window's searches over 20,000 contacts (and 5,000 for comparison): a surname
// search ("SearchContacts") and the list of all contacts ("AllContacts") through the server
// method GetContactRecords, as the contact window asks for them: the local server's data module
// on a program folder made by the installation answers over the middleware on loopback (in this
// process), the rows arrive in a client dataset that sorts them by surname, and a grid shows
// them (first paint offscreen). The contacts spread over 500 accounts; one in twenty is
// soft-deleted, which the client's filter hides.
//
//   contacts_bench [--dir DIR] [benchmark options]   (DIR: where the folders go; default ./)

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "bench/loopback_server.h"
#include "bench/machine_line.h"
#include "engine/include/marl/query.h"
#include "platform/os/paths.h"

namespace dorvik {
namespace {

constexpr int kAccounts = 500;
constexpr const char* kSurnames[] = {"Abbott", "Baker",  "Carter", "Dawson", "Ellis",
                                     "Fisher", "Graham", "Harper", "Irwin",  "Jensen",
                                     "Keller", "Lawson", "Mason",  "Norris", "Owens",
                                     "Parker", "Quinn",  "Reeves", "Shaw",   "Turner"};
constexpr int kSurnameCount = sizeof(kSurnames) / sizeof(kSurnames[0]);

std::string& BenchDir() {
  static std::string dir = "./";
  return dir;
}

// Writes `rows` contacts into the Contacts table of `tables`.
void FillContacts(const std::string& tables, int rows) {
  bench::InsertRows(
      tables, "ContactsBench" + std::to_string(rows),
      "insert into Contacts (ContactNo, AccountNo, AccountName, FirstName, Surname, FullName, "
      "JobTitle, EMail, InActive, RecordState) values (:no, :account, :account_name, :first, "
      ":surname, :full, 'Buyer', 'someone@example.com', FALSE, :state)",
      rows, [](marl::TMarlQuery& insert, int i) {
        const std::string first = "First" + std::to_string(i % 97);
        const std::string surname = std::string(kSurnames[i % kSurnameCount]) + std::to_string(i);
        insert.ParamByName("no").SetAsString("CON" + std::to_string(i));
        insert.ParamByName("account").SetAsString("ACC" + std::to_string(i % kAccounts));
        insert.ParamByName("account_name").SetAsString("Account " + std::to_string(i % kAccounts));
        insert.ParamByName("first").SetAsString(first);
        insert.ParamByName("surname").SetAsString(surname);
        insert.ParamByName("full").SetAsString(first + " " + surname);
        insert.ParamByName("state").SetAsString(i % 20 == 0 ? "Deleted Record" : "");
      });
}

using ContactServer = bench::LoopbackServer;

// Freed before main returns, while the engine is still whole.
std::map<int, std::unique_ptr<ContactServer>>& Servers() {
  static std::map<int, std::unique_ptr<ContactServer>> made;
  return made;
}

ContactServer& ServerOf(int rows) {
  auto& slot = Servers()[rows];
  if (!slot) {
    slot = std::make_unique<ContactServer>(
        BenchDir() + "contacts-bench-" + std::to_string(rows) + "/",
        [rows](const std::string& tables) { FillContacts(tables, rows); }, "cdsContacts",
        "RelayDataModule.GetContactRecords",
        std::vector<std::string>{"MethodType", "ContactParam", "CurrentUsername"});
  }
  return *slot;
}

void BM_SurnameSearch(benchmark::State& state) {
  ContactServer& server = ServerOf(static_cast<int>(state.range(0)));
  int rows = 0;
  for (auto _ : state) rows = server.Search("SearchContacts", "ContactParam", "Carter1", "Surname");
  if (rows == 0) state.SkipWithError("the surname search found nobody");
  state.counters["rows"] = rows;
}

void BM_AllContacts(benchmark::State& state) {
  ContactServer& server = ServerOf(static_cast<int>(state.range(0)));
  const int expected = static_cast<int>(state.range(0)) - static_cast<int>(state.range(0)) / 20;
  int rows = 0;
  for (auto _ : state) rows = server.Search("AllContacts", "ContactParam", "", "Surname");
  if (rows != expected) state.SkipWithError("AllContacts did not list every live contact");
  state.counters["rows"] = rows;
}

BENCHMARK(BM_SurnameSearch)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllContacts)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dorvik

int main(int argc, char** argv) {
  return dorvik::bench::RunBenchmarks(argc, argv, dorvik::BenchDir(),
                                      [] { dorvik::Servers().clear(); });
}
