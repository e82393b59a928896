// The visit report window over 5,000 visit reports of one account (and 200 of another), each
// with a 200 KB document, answered by the local server program started on a program folder made
// by dorvik-setup: the window's list of the account (documents left on the server), the same
// list by contact, and the one report the account history hands over (with its document). The
// references: the other account's 200 reports fetched with their documents (40 MB: the
// middleware's 64 MB message limit would refuse the 5,000 reports' 1 GB), and every
// report's key read into a plain client dataset.
//
//   visit_reports_bench [--dir DIR] [benchmark options]   (DIR: where the folder goes; it takes
//   about 1 GB while the benchmark runs and is removed afterwards)
#include <benchmark/benchmark.h>

#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_app.h"
#include "bench/ratio_reporter.h"
#include "client/core/data/connection.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/testing/client_test_support.h"
#include "client/core/testing/started_local_server.h"
#include "client/sales/visits/frm_visit_report.h"
#include "engine/include/marl/table.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/scripted_ui_driver.h"

namespace dorvik {
namespace {

constexpr int kReports = 5000;
constexpr int kOtherReports = 200;
constexpr std::size_t kDocumentBytes = 200 * 1024;
constexpr char kUser[] = "BENCH USER";
constexpr char kAccount[] = "ACC1";
constexpr char kContact[] = "CON1";

std::string& BenchDir() {
  static std::string dir = "./";
  return dir;
}

// A document of its own for each report: bytes that do not repeat within it.
std::string Document(int i) {
  std::string bytes(kDocumentBytes, '\0');
  std::uint32_t state = 2463534242u + static_cast<std::uint32_t>(i);
  for (char& c : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state);
  }
  return bytes;
}

void Fill(const std::string& tables) {
  marl::TMarlTable visits;
  visits.SetTableName(tables + "VisitReport");
  visits.Open();
  const TDateTime day = EncodeDate(2026, 3, 18);
  for (int i = 0; i < kReports + kOtherReports; ++i) {
    const bool own = i < kReports;
    visits.Insert();
    visits.FieldByName("VisitID").SetAsString("VISIT" + std::to_string(i));
    visits.FieldByName("AccountNo").SetAsString(own ? kAccount : "ACC2");
    visits.FieldByName("AccountName").SetAsString(own ? "Account One" : "Account Two");
    visits.FieldByName("ContactNo").SetAsString(own ? kContact : "CON2");
    visits.FieldByName("ContactName").SetAsString("Ann Lee");
    visits.FieldByName("DateEntered").SetAsDateTime(day - i % 700);
    visits.FieldByName("Title").SetAsString("Visit " + std::to_string(i));
    visits.FieldByName("EnteredBy").SetAsString(kUser);
    visits.FieldByName("OpenWithWord").SetAsBoolean(true);
    visits.FieldByName("Synchronise").SetAsBoolean(false);
    visits.FieldByName("RecordState").SetAsString("");
    visits.FieldByName("Template").SetAsString(Document(i));
    visits.Post();
  }
}

struct Bench {
  test_support::StartedLocalServer server;
  test_support::ConnectedClient client;
  // The window belongs to a widget of the benchmark's, which frees it before the data module.
  std::unique_ptr<QWidget> owner;
  TfrmVisitReport* window = nullptr;

  Bench()
      : server(BenchDir() + "visit-reports-bench/", true, Fill),
        client(kUser, true, [this](TRelayClientSocket& socket) { server.Connect(socket); }) {
    owner = std::make_unique<QWidget>();
    window = new TfrmVisitReport(owner.get());
    // The first reading of the folder's files is not what is measured.
    window->ListVisitReportsOfAccount(kAccount);
  }
};

std::unique_ptr<Bench> the_bench;
Bench& TheBench() {
  if (!the_bench) the_bench = std::make_unique<Bench>();
  return *the_bench;
}

void Check(benchmark::State& state, TRelayClientDataSet& visits, int expected) {
  state.counters["rows"] = visits.RecordCount();
  if (visits.RecordCount() != expected) state.SkipWithError("wrong row count");
}

void BM_ListOfAccount(benchmark::State& state) {
  TfrmVisitReport& w = *TheBench().window;
  for (auto _ : state) w.ListVisitReportsOfAccount(kAccount);
  TRelayClientDataSet& visits = TheBench().client.dm->cdsVisitReport;
  Check(state, visits, kReports);
  // Newest first, and no document came along.
  visits.First();
  if (visits.FieldByName("VisitID").AsString() != "VISIT0") state.SkipWithError("not sorted");
  if (visits.IsFetched(visits.FieldByName("Template"))) state.SkipWithError("documents fetched");
}
BENCHMARK(BM_ListOfAccount)->Unit(benchmark::kMillisecond);

void BM_ListOfContact(benchmark::State& state) {
  TfrmVisitReport& w = *TheBench().window;
  for (auto _ : state) w.ListVisitReportsOfContact(kContact);
  Check(state, TheBench().client.dm->cdsVisitReport, kReports);
}
BENCHMARK(BM_ListOfContact)->Unit(benchmark::kMillisecond);

void BM_OneReportWithItsDocument(benchmark::State& state) {
  TfrmVisitReport& w = *TheBench().window;
  for (auto _ : state) w.LoadVisitReportById("VISIT2500");
  TRelayClientDataSet& visits = TheBench().client.dm->cdsVisitReport;
  Check(state, visits, 1);
  if (visits.FieldByName("Template").AsString().size() != kDocumentBytes) {
    state.SkipWithError("document missing");
  }
}
BENCHMARK(BM_OneReportWithItsDocument)->Unit(benchmark::kMillisecond);

// What the list avoids, on the other account's 200 reports (40 MB): the reports with their
// documents.
void BM_OtherAccountWithDocuments(benchmark::State& state) {
  TdmDbiSoloDorvik& dm = *TheBench().client.dm;
  TRelayClientDataSet query;
  query.SetSocket(dm.cdsLiveQuery.Socket());
  query.EditMode = emReadOnly;
  query.FetchBlobs = true;
  query.SetSQL(
      "Select * from VisitReport Where AccountNo = 'ACC2' And RecordState <> "
      "'Deleted Record'");
  for (auto _ : state) {
    query.Close();
    query.Open();
  }
  Check(state, query, kOtherReports);
}
BENCHMARK(BM_OtherAccountWithDocuments)->Unit(benchmark::kMillisecond)->Iterations(3);

// The account's list of every column but the document's: what the list costs when the server
// need not read the documents at all.
void BM_ListColumnsWithoutDocument(benchmark::State& state) {
  TdmDbiSoloDorvik& dm = *TheBench().client.dm;
  TRelayClientDataSet query;
  query.SetSocket(dm.cdsLiveQuery.Socket());
  query.EditMode = emReadOnly;
  query.SetSQL(
      "Select VisitID,DateEntered,Title,AccountNo,AccountName,ContactNo,ContactName,"
      "Synchronise,OpenWithWord,EnteredBy,Insert_Date,Update_Date,IPLocation,RecordState,"
      "ProjectID,ProjectName from VisitReport Where AccountNo = 'ACC1' And RecordState "
      "<> 'Deleted Record'");
  for (auto _ : state) {
    query.Close();
    query.Open();
  }
  Check(state, query, kReports);
}
BENCHMARK(BM_ListColumnsWithoutDocument)->Unit(benchmark::kMillisecond);

// The reference: every report's key read into a plain client dataset.
void BM_ReadVisitKeys(benchmark::State& state) {
  TdmDbiSoloDorvik& dm = *TheBench().client.dm;
  TRelayClientDataSet query;
  query.SetSocket(dm.cdsLiveQuery.Socket());
  query.EditMode = emReadOnly;
  query.SetSQL("Select VisitID From VisitReport");
  for (auto _ : state) {
    query.Close();
    query.Open();
  }
  Check(state, query, kReports + kOtherReports);
}
BENCHMARK(BM_ReadVisitKeys)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dorvik

int main(int argc, char** argv) {
  dorvik::bench::RatioReporter reporter;
  const int result = dorvik::bench::RunBenchmarks(
      argc, argv, dorvik::BenchDir(), [] { dorvik::the_bench.reset(); }, &reporter,
      [&reporter] {
        std::printf("\nVisit report lists against reading every report's key\n");
        for (const char* name :
             {"BM_ListOfAccount", "BM_ListOfContact", "BM_OneReportWithItsDocument",
              "BM_OtherAccountWithDocuments/iterations:3", "BM_ListColumnsWithoutDocument"}) {
          reporter.PrintRatio(name, "BM_ReadVisitKeys", "ms");
        }
        reporter.PrintRatio("BM_ListOfAccount", "BM_ListColumnsWithoutDocument", "ms");
      });
  std::filesystem::remove_all(dorvik::BenchDir() + "visit-reports-bench/");
  return result;
}
