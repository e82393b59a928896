// A quotation of 500 lines turned into its documents by the quotations window, against the
// local server program started on a program folder made by dorvik-setup (whose example Word
// templates and "Basic Quote Without Notes.rtm" are used as shipped):
//   - "Send To MS Word" for a quotation without a stored document: the header read back, the
//     account and contact made current, Quote.csv and QuoteDetail.csv written, the document
//     merged from the three templates (the product table 500 rows) and written as the working
//     file, handed to the desktop (recorded: nothing starts);
//   - the same again once the document is stored: the stored document fetched and its notes
//     kept in the new one;
//   - Print Preview: the line notes rebuilt, the template loaded and every page drawn.
// The references: the documents layer's share of the send alone (the same merge files and
// templates merged and written), and the quotation's 500 lines read from the server into a
// client dataset.
//
//   quote_documents_bench [--dir DIR] [benchmark options]   (DIR: where the folder goes)

#include <benchmark/benchmark.h>

#include <QWidget>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/bench_app.h"
#include "bench/ratio_reporter.h"
#include "bench/table_rows.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/navigation.h"
#include "client/core/testing/client_test_support.h"
#include "client/core/testing/started_local_server.h"
#include "client/sales/quotes/frm_quotations.h"
#include "client/sales/quotes/quote_documents.h"
#include "platform/office/documents/docx_document.h"
#include "platform/office/reports/report_preview.h"
#include "platform/os/desktop_opener.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/scripted_ui_driver.h"

namespace dorvik {
namespace {

constexpr int kLines = 500;
constexpr char kUser[] = "BENCH USER";
constexpr char kAccountNo[] = "BENCHACCOUNT";
constexpr char kContactNo[] = "BENCHCONTACT";
constexpr char kQuoteNo[] = "BENCH USER46000.5";

std::string& BenchDir() {
  static std::string dir = "./";
  return dir;
}

void Fill(const std::string& tables) {
  bench::InsertRows(tables, "QuoteDocsAccount",
                    "Insert Into Accounts (AccountNo, AccountName, Address1, City, Postcode, "
                    "Country, Region, RecordState) Values (:No, 'Harbour Ropes and Sails', '4 Quay "
                    "Side', 'Hull', 'HU1 1AA', 'England', 'North', '')",
                    1,
                    [](marl::TMarlQuery& q, int) { q.ParamByName("No").SetAsString(kAccountNo); });
  bench::InsertRows(tables, "QuoteDocsContact",
                    "Insert Into Contacts (ContactNo, AccountNo, Salutation, FirstName, Surname, "
                    "FullName, JobTitle, RecordState) Values (:No, :Account, 'Ms', 'Ann', 'Quay', "
                    "'Ann Quay', 'Buyer', '')",
                    1, [](marl::TMarlQuery& q, int) {
                      q.ParamByName("No").SetAsString(kContactNo);
                      q.ParamByName("Account").SetAsString(kAccountNo);
                    });
  bench::InsertRows(
      tables, "QuoteDocsHeader",
      "Insert Into Quotations (QuoteNo, Reference, QuoteTitle, AccountNo, AccountName, ContactNo, "
      "ContactName, \"Date\", Currency, ItemCount, TotalNetPrice, TotalDiscPrice, TotalOtherCosts, "
      "GrandTotal, TotalUnitCost, EnteredBy, RecordState) Values (:No, 'Q-500', 'Rigging for "
      "the fleet', :Account, 'Harbour Ropes and Sails', :Contact, 'Ann Quay', :Day, 'Pounds "
      "Sterling', :Count, :Net, :Disc, 0, :Grand, :Unit, :User, '')",
      1, [](marl::TMarlQuery& q, int) {
        q.ParamByName("No").SetAsString(kQuoteNo);
        q.ParamByName("Account").SetAsString(kAccountNo);
        q.ParamByName("Contact").SetAsString(kContactNo);
        q.ParamByName("Day").SetAsDate(EncodeDate(2026, 3, 18));
        q.ParamByName("Count").SetAsInteger(kLines * 2);
        q.ParamByName("Net").SetAsCurrency(Currency::FromRaw(kLines * 2LL * 1250000));
        q.ParamByName("Disc").SetAsCurrency(Currency::FromRaw(kLines * 2LL * 1125000));
        q.ParamByName("Grand").SetAsCurrency(Currency::FromRaw(kLines * 2LL * 1125000));
        q.ParamByName("Unit").SetAsCurrency(Currency::FromRaw(kLines * 1250000LL));
        q.ParamByName("User").SetAsString(kUser);
      });
  bench::InsertRows(
      tables, "QuoteDocsLines",
      "Insert Into QuotationDetails (QuoteDetailID, ItemNo, QuoteNo, PartNo, Description, "
      "UnitCost, Quantity, DiscountPercent, ItemNotes, NetPrice, DiscPrice, Total, OtherCosts, "
      "RecordState) Values (:Id, :Item, :Quote, :Part, :Description, :Unit, 2, 10, :Notes, :Net, "
      ":Disc, :Total, 0, '')",
      kLines, [](marl::TMarlQuery& q, int i) {
        q.ParamByName("Id").SetAsString(std::string(kUser) +
                                        std::to_string(46000.5 + (i + 1) / 1440.0));
        q.ParamByName("Item").SetAsInteger(i + 1);
        q.ParamByName("Quote").SetAsString(kQuoteNo);
        q.ParamByName("Part").SetAsString("RP-" + std::to_string(1000 + i));
        q.ParamByName("Description")
            .SetAsString("Mooring rope, " + std::to_string(10 + i % 40) + " mm");
        q.ParamByName("Unit").SetAsCurrency(Currency::FromRaw(1250000));
        // One line in ten has notes, as the report's line notes and the CSV carry them.
        q.ParamByName("Notes").SetAsString(i % 10 == 0 ? "Cut to length on delivery" : "");
        q.ParamByName("Net").SetAsCurrency(Currency::FromRaw(2500000));
        q.ParamByName("Disc").SetAsCurrency(Currency::FromRaw(2250000));
        q.ParamByName("Total").SetAsCurrency(Currency::FromRaw(2250000));
      });
}

struct Bench {
  test_support::StartedLocalServer server;
  test_support::ConnectedClient client;
  ScriptedUiDriver* driver = client.driver.get();
  TdmDbiSoloDorvik* dm = client.dm.get();
  // The window belongs to a widget of the benchmark's, which frees it before the data module.
  std::unique_ptr<QWidget> owner;
  TfrmQuotations* window = nullptr;
  RecordedDocumentOpener opener;
  int pages = 0;

  Bench()
      : server(BenchDir() + "quote-documents-bench/", true, Fill),
        client(kUser, true, [this](TRelayClientSocket& socket) { server.Connect(socket); }) {
    TRegIniFile settings;
    settings.WriteString("QuotationsScreen", "MainQuoteDoc",
                         GetQuotationTemplatesFolder() + "Example Quote Template 1.docx");
    settings.WriteString("QuotationsScreen", "QuoteDetailDoc",
                         GetQuotationProductsFolder() + "Example Products Table 1.docx");
    settings.WriteString("QuotationsScreen", "EndingNotesDoc",
                         GetEndingNotesFolder() + "Example Ending Notes 1.docx");
    // The preview is drawn, counted and closed at once.
    driver->SetDefaultModalHandler([this](TForm& form) {
      if (auto* preview = dynamic_cast<TReportPreview*>(&form))
        pages = static_cast<int>(preview->Pages().size());
      form.SetModalResult(mrOk);
    });
    owner = std::make_unique<QWidget>();
    window = new TfrmQuotations(owner.get());
    dm->Navigation().GotoAccount(kAccountNo);
    dm->Navigation().OpenContactsOfAccount(kAccountNo);
    dm->Navigation().OpenQuotationsOfAccount(kAccountNo);
    window->DbiMainGridDblClick();
  }
  ~Bench() {
    owner.reset();
    client.dm.reset();
    client.driver.reset();
  }
};

std::unique_ptr<Bench> the_bench;
Bench& TheBench() {
  if (!the_bench) the_bench = std::make_unique<Bench>();
  return *the_bench;
}

// The working file holds the quotation's document with one table row per line.
bool DocumentIsThere(benchmark::State& state) {
  Bench& bench = TheBench();
  if (bench.opener.Opened().empty()) {
    state.SkipWithError("nothing was opened");
    return false;
  }
  const TDocxDocument built = TDocxDocument::FromFile(TfrmQuotations::WorkingDocumentPath());
  const std::vector<TDocxTableText> tables = built.Tables();
  if (tables.size() != 2 || tables[1].size() != static_cast<std::size_t>(kLines)) {
    state.SkipWithError("not one table row per line");
    return false;
  }
  return true;
}

// "Send To MS Word" of a quotation that has no stored document.
void BM_SendToWord(benchmark::State& state) {
  Bench& bench = TheBench();
  for (auto _ : state) {
    bench.opener.Clear();
    bench.window->cmdSendToWordClick();
    state.PauseTiming();
    if (bench.window->FWordDocPending) bench.window->CancelEdit();
    state.ResumeTiming();
  }
  DocumentIsThere(state);
  state.counters["lines"] = bench.dm->cdsQuotationDetails.RecordCount();
}
BENCHMARK(BM_SendToWord)->Iterations(5)->Unit(benchmark::kMillisecond);

// "Send To MS Word" again once the document is stored: fetched, its notes kept.
void BM_SendToWordStored(benchmark::State& state) {
  Bench& bench = TheBench();
  bench.window->cmdSendToWordClick();
  bench.window->SaveRecord();
  for (auto _ : state) {
    bench.opener.Clear();
    bench.window->cmdSendToWordClick();
    state.PauseTiming();
    bench.window->CancelEdit();
    state.ResumeTiming();
  }
  if (DocumentIsThere(state) &&
      !TDocxDocument::FromFile(TfrmQuotations::WorkingDocumentPath()).HasBookmark(kNotesBookmark)) {
    state.SkipWithError("the notes were not kept");
  }
}
BENCHMARK(BM_SendToWordStored)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_PrintPreview(benchmark::State& state) {
  Bench& bench = TheBench();
  for (auto _ : state) {
    bench.pages = 0;
    bench.window->PrintPreview();
  }
  if (bench.pages < 2) state.SkipWithError("the report was not drawn");
  state.counters["pages"] = bench.pages;
}
BENCHMARK(BM_PrintPreview)->Iterations(5)->Unit(benchmark::kMillisecond);

// The documents layer's share of the send: the merge files the window wrote and the three
// templates merged and written.
void BM_BuildQuoteDocument(benchmark::State& state) {
  Bench& bench = TheBench();
  bench.opener.Clear();
  bench.window->cmdSendToWordClick();
  bench.window->CancelEdit();
  TQuoteDocumentSources sources;
  sources.main_template = TfrmQuotations::GetMainQuoteTemplate();
  sources.product_template = TfrmQuotations::GetProductTableTemplate();
  sources.ending_notes = TfrmQuotations::GetEndingNotesTemplate();
  sources.quote_csv = GetTempDocsFolder() + "Quote.csv";
  sources.detail_csv = GetTempDocsFolder() + "QuoteDetail.csv";
  sources.has_lines = true;
  for (auto _ : state) {
    BuildQuoteDocument(sources).document.SaveToFile(TfrmQuotations::WorkingDocumentPath());
  }
  DocumentIsThere(state);
}
BENCHMARK(BM_BuildQuoteDocument)->Iterations(5)->Unit(benchmark::kMillisecond);

// The quotation's lines read from the server into a client dataset.
void BM_ReadLines(benchmark::State& state) {
  Bench& bench = TheBench();
  TRelayClientDataSet query;
  query.SetSocket(bench.dm->cdsLiveQuery.Socket());
  query.EditMode = emReadOnly;
  query.SetSQL(std::string("Select * From QuotationDetails Where QuoteNo = '") + kQuoteNo + "'");
  for (auto _ : state) {
    query.Close();
    query.Open();
  }
  if (query.RecordCount() != kLines) state.SkipWithError("wrong row count");
}
BENCHMARK(BM_ReadLines)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dorvik

int main(int argc, char** argv) {
  dorvik::bench::RatioReporter reporter;
  return dorvik::bench::RunBenchmarks(
      argc, argv, dorvik::BenchDir(), [] { dorvik::the_bench.reset(); }, &reporter,
      [&reporter] {
        std::printf(
            "\nA 500-line quotation's documents against the documents layer's share and "
            "reading its lines\n");
        reporter.PrintRatio("BM_SendToWord/iterations:5", "BM_BuildQuoteDocument/iterations:5",
                            "ms");
        reporter.PrintRatio("BM_SendToWordStored/iterations:5",
                            "BM_BuildQuoteDocument/iterations:5", "ms");
        reporter.PrintRatio("BM_PrintPreview/iterations:5", "BM_ReadLines/iterations:5", "ms");
      });
}
