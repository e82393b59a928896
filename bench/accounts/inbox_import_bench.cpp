// The Inbox import of 5,000 messages against 20,000 contacts (10,000 accounts, two contacts
// each, every contact with its own address), as the main window's "Import Incoming EMails" runs
// it: the Maildir read through the mail layer's MIME reader, the senders' contacts found with
// one statement through cdsLiveQuery, the rows already logged read back, and each incoming row
// posted to the local server program (started on a program folder made by dorvik-setup). Four
// messages in five come from a known contact. The reference is reading the Maildir alone.
//
//   inbox_import_bench [--dir DIR] [benchmark options]   (DIR: where the folder goes; default ./)

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/bench_app.h"
#include "bench/ratio_reporter.h"
#include "bench/table_rows.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/mail_imports.h"
#include "client/core/testing/client_test_support.h"
#include "client/core/testing/started_local_server.h"
#include "platform/office/mail_store.h"
#include "platform/rtl/formatting.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/scripted_ui_driver.h"

namespace dorvik {
namespace {

constexpr int kAccounts = 10000;
constexpr int kContactsPerAccount = 2;
constexpr int kMessages = 5000;
constexpr int kKnownOfFive = 4;

std::string& BenchDir() {
  static std::string dir = "./";
  return dir;
}

std::string Address(int contact) { return "contact" + std::to_string(contact) + "@bench.example"; }

void Fill(const std::string& tables) {
  bench::InsertRows(tables, "InboxAccounts",
                    "insert into Accounts (AccountNo, AccountName, Region, RecordState) values "
                    "(:no, :name, 'North', '')",
                    kAccounts, [](marl::TMarlQuery& insert, int i) {
                      insert.ParamByName("no").SetAsString("ACC" + std::to_string(i));
                      insert.ParamByName("name").SetAsString("Account " + std::to_string(i));
                    });
  bench::InsertRows(
      tables, "InboxContacts",
      "insert into Contacts (ContactNo, AccountNo, FirstName, Surname, EMail, "
      "RecordState) values (:no, :account, 'First', :surname, :email, '')",
      kAccounts * kContactsPerAccount, [](marl::TMarlQuery& insert, int i) {
        insert.ParamByName("no").SetAsString("CON" + std::to_string(i));
        insert.ParamByName("account").SetAsString("ACC" + std::to_string(i / kContactsPerAccount));
        insert.ParamByName("surname").SetAsString("Surname " + std::to_string(i));
        insert.ParamByName("email").SetAsString(Address(i));
      });
}

struct Bench {
  test_support::StartedLocalServer server;
  test_support::ConnectedClient client;
  ScriptedUiDriver* driver = client.driver.get();
  TdmDbiSoloDorvik* dm = client.dm.get();
  std::string maildir;

  Bench()
      : server(BenchDir() + "inbox-import-bench/", true, Fill),
        client("BENCH USER", true, [this](TRelayClientSocket& socket) { server.Connect(socket); }) {
    maildir = BenchDir() + "inbox-import-bench-maildir";
    std::filesystem::remove_all(maildir);
    for (int i = 0; i < kMessages; ++i) {
      const int contact = i * 4 % (kAccounts * kContactsPerAccount);
      const std::string from =
          i % 5 < kKnownOfFive ? Address(contact) : "stranger" + std::to_string(i) + "@x.example";
      office::DeliverMessage(
          maildir, std::to_string(1773480000 + i) + ".M" + std::to_string(i) + "P1.bench",
          "From: Sender <" + from + ">\r\nTo: sales@dorvik.example\r\nSubject: Order " +
              std::to_string(i) +
              "\r\nDate: Sat, 14 Mar 2026 09:30:00 +0000\r\n"
              "MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=\"b\"\r\n\r\n"
              "--b\r\nContent-Type: text/plain\r\n\r\nPlease deliver.\r\n--b\r\n"
              "Content-Type: text/html\r\n\r\n<p>Please deliver.</p>\r\n--b--\r\n");
    }
    TRegIniFile().WriteString("EMailClient", "InboxFolder", maildir);
  }
  ~Bench() {
    client.dm.reset();
    client.driver.reset();
    std::filesystem::remove_all(maildir);
  }

  // One import from the start date on; the count it reported.
  std::string Import() {
    TRegIniFile().WriteString("RunningOptions", "LastEmailSynchDate",
                              DateTimeToStr(EncodeDate(2026, 1, 1)));
    driver->ClearPrompts();
    dm->MailImports().ImportInboxEMails();
    // Every message of the run, so that a failed run says what went wrong before its end.
    std::string said;
    for (const auto& prompt : driver->Prompts()) said += (said.empty() ? "" : " / ") + prompt.text;
    return said;
  }
};

std::unique_ptr<Bench> the_bench;
Bench& TheBench() {
  if (!the_bench) the_bench = std::make_unique<Bench>();
  return *the_bench;
}

const std::string kExpected = "EMail import process completed\rImported " +
                              std::to_string(kMessages / 5 * kKnownOfFive) + " EMails";

void BM_ReadMaildir(benchmark::State& state) {
  Bench& bench = TheBench();
  std::size_t messages = 0;
  for (auto _ : state) messages = office::ReadInbox(bench.maildir).size();
  if (messages != static_cast<std::size_t>(kMessages)) state.SkipWithError("messages missing");
  state.counters["messages"] = static_cast<double>(messages);
}
BENCHMARK(BM_ReadMaildir)->Unit(benchmark::kMillisecond);

// The first import writes every row; it runs once, as a second would find them all logged.
void BM_InboxImport(benchmark::State& state) {
  Bench& bench = TheBench();
  std::string report;
  for (auto _ : state) report = bench.Import();
  if (report != kExpected) state.SkipWithError(report.c_str());
}
BENCHMARK(BM_InboxImport)->Iterations(1)->Unit(benchmark::kMillisecond);

// Every later run: the same messages, all logged already.
void BM_InboxImportAgain(benchmark::State& state) {
  Bench& bench = TheBench();
  std::string report;
  for (auto _ : state) report = bench.Import();
  if (report != "EMail import process completed\rImported 0 EMails") {
    state.SkipWithError(report.c_str());
  }
}
BENCHMARK(BM_InboxImportAgain)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dorvik

int main(int argc, char** argv) {
  dorvik::bench::RatioReporter reporter;
  return dorvik::bench::RunBenchmarks(
      argc, argv, dorvik::BenchDir(), [] { dorvik::the_bench.reset(); }, &reporter,
      [&reporter] {
        std::printf("\nThe Inbox import against reading its Maildir alone\n");
        reporter.PrintRatio("BM_InboxImport/iterations:1", "BM_ReadMaildir", "ms");
        reporter.PrintRatio("BM_InboxImportAgain", "BM_ReadMaildir", "ms");
      });
}
