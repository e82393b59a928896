// A Word mail merge of 2,000 contacts as the contact selection window runs "Send To Word": the
// selection's statement over the 2,000 listed contacts, the campaign row with the template's
// bytes and its 2,000 detail rows applied in one transaction, the merge data file, the letters
// merged from dorvik-setup's standard template and written as TempDocs/MailMerge.docx, handed to
// the desktop (recorded: nothing starts). All against the local server program started on a
// program folder made by dorvik-setup. The parts are timed on their own too; the reference is
// the documents layer's share alone: the merge data file parsed, the letters merged and written.
//
//   mail_merge_bench [--dir DIR] [benchmark options]   (DIR: where the folder goes; default ./)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/bench_app.h"
#include "bench/ratio_reporter.h"
#include "bench/table_rows.h"
#include "client/accounts/documents/cde_contact_docs.h"
#include "client/accounts/merge/cde_mail_merge.h"
#include "client/accounts/merge/frm_contact_selection.h"
#include "client/accounts/merge/frm_merge_dialogs.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/testing/client_test_support.h"
#include "client/core/testing/started_local_server.h"
#include "platform/office/documents/docx_document.h"
#include "platform/office/documents/merge_data.h"
#include "platform/os/desktop_opener.h"
#include "platform/os/files.h"
#include "platform/ui/scripted_ui_driver.h"

namespace dorvik {
namespace {

constexpr int kContacts = 2000;
constexpr char kAccountNo[] = "BENCHACCOUNT";

std::string& BenchDir() {
  static std::string dir = "./";
  return dir;
}

constexpr char kUser[] = "BENCH USER";

void FillContacts(const std::string& tables) {
  // The account list shows the accounts of the user's regions.
  bench::InsertRows(tables, "MailMergeBenchRegion",
                    "Insert Into Regions (UserName, Region) Values (:User, 'North')", 1,
                    [](marl::TMarlQuery& q, int) { q.ParamByName("User").SetAsString(kUser); });
  bench::InsertRows(tables, "MailMergeBenchAccount",
                    "Insert Into Accounts (AccountNo, AccountName, Address1, Address2, City, "
                    "County, Postcode, Country, Region, Switchboard, RecordState) Values (:No, "
                    "'Harbour Ropes and Sails', '4 Quay Side', 'West Dock', 'Hull', 'Yorkshire', "
                    "'HU1 1AA', 'England', 'North', '01482 000', '')",
                    1,
                    [](marl::TMarlQuery& q, int) { q.ParamByName("No").SetAsString(kAccountNo); });
  bench::InsertRows(
      tables, "MailMergeBenchContacts",
      "Insert Into Contacts (ContactNo, AccountNo, Salutation, FirstName, Surname, FullName, "
      "JobTitle, EMail, RecordState) Values (:No, :Account, 'Ms', :First, :Surname, :Full, "
      "'Buyer', :Mail, '')",
      kContacts, [](marl::TMarlQuery& q, int i) {
        const std::string n = std::to_string(i);
        q.ParamByName("No").SetAsString("BENCHC" + n);
        q.ParamByName("Account").SetAsString(kAccountNo);
        q.ParamByName("First").SetAsString("Ann" + n);
        q.ParamByName("Surname").SetAsString("Quay" + n);
        q.ParamByName("Full").SetAsString("Ann" + n + " Quay" + n);
        q.ParamByName("Mail").SetAsString("ann" + n + "@harbour.example");
      });
}

struct Bench {
  test_support::StartedLocalServer server;
  test_support::ConnectedClient client;
  ScriptedUiDriver* driver = client.driver.get();
  TdmDbiSoloDorvik* dm = client.dm.get();
  std::unique_ptr<TfrmContactSelection> window;
  RecordedDocumentOpener opener;

  Bench()
      : server(BenchDir() + "mail-merge-bench/", true, FillContacts),
        client(kUser, true, [this](TRelayClientSocket& socket) { server.Connect(socket); }) {
    // Every campaign is named "Bench".
    driver->SetDefaultModalHandler([](TForm& form) {
      if (auto* name = dynamic_cast<TfrmCampaignName*>(&form)) {
        name->txtCampaignName->setText(QStringLiteral("Bench"));
        name->cmdOK->click();
      }
    });
    dm->cdsAccountList.Params().ParamByName("sUsername").SetAsString(kUser);
    dm->cdsAccountList.Open();
    window = std::make_unique<TfrmContactSelection>();
    window->EMailOrWordMerge = true;
    window->DBLookupComboBox1->SetKeyValue(Variant(std::string(kAccountNo)));
    window->DBLookupComboBox1Click();
    window->cmdAddAllClick();
  }
  ~Bench() {
    window.reset();
    client.dm.reset();
    client.driver.reset();
  }
};

std::unique_ptr<Bench> the_bench;
Bench& TheBench() {
  if (!the_bench) the_bench = std::make_unique<Bench>();
  return *the_bench;
}

bool LettersAreThere(benchmark::State& state) {
  const TDocxDocument letters = TDocxDocument::FromFile(MailMergeDocumentPath());
  const std::string text = letters.PlainText();
  const auto breaks = std::count(text.begin(), text.end(), '\f');
  if (breaks != kContacts - 1) {
    state.SkipWithError("not one letter per contact");
    return false;
  }
  return true;
}

// The whole "Send To Word".
void BM_SendToWord(benchmark::State& state) {
  Bench& bench = TheBench();
  for (auto _ : state) {
    bench.opener.Clear();
    bench.window->cmdSendToWordClick();
  }
  if (bench.opener.Opened().size() != 1 || !LettersAreThere(state)) return;
  if (bench.window->cdsSelectedContacts.RecordCount() != kContacts) {
    state.SkipWithError("not every contact was merged");
  }
}
BENCHMARK(BM_SendToWord)->Iterations(3)->Unit(benchmark::kMillisecond);

// Its parts.
void BM_SelectionQuery(benchmark::State& state) {
  Bench& bench = TheBench();
  bench.window->CheckSelection();
  for (auto _ : state) bench.window->OpenSelectionQuery();
  if (bench.window->cdsSelectedContacts.RecordCount() != kContacts) {
    state.SkipWithError("not every contact was selected");
  }
}
BENCHMARK(BM_SelectionQuery)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_CampaignDetails(benchmark::State& state) {
  Bench& bench = TheBench();
  bench.window->CheckSelection();
  bench.window->OpenSelectionQuery();
  for (auto _ : state) {
    if (!bench.window->Outputs().RecordCampaignContacts("BENCHCAMPAIGN")) {
      state.SkipWithError("the detail rows were refused");
    }
  }
}
BENCHMARK(BM_CampaignDetails)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_MergeFileAndLetters(benchmark::State& state) {
  Bench& bench = TheBench();
  bench.window->CheckSelection();
  bench.window->OpenSelectionQuery();
  for (auto _ : state) {
    bench.opener.Clear();
    bench.window->Outputs().RunWordMerge(MailMergeTemplatePath(), "Error");
  }
  LettersAreThere(state);
}
BENCHMARK(BM_MergeFileAndLetters)->Iterations(3)->Unit(benchmark::kMillisecond);

// The reference: the documents layer alone on the same merge data file and template.
void BM_FormLetters(benchmark::State& state) {
  TheBench();
  const TDocxDocument main = LoadWordTemplate(MailMergeTemplatePath());
  const std::string csv = ReadFileBytes(MailMergeDataFilePath());
  for (auto _ : state) {
    main.FormLetters(ParseMergeData(csv)).SaveToFile(MailMergeDocumentPath());
  }
  LettersAreThere(state);
}
BENCHMARK(BM_FormLetters)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dorvik

int main(int argc, char** argv) {
  dorvik::bench::RatioReporter reporter;
  return dorvik::bench::RunBenchmarks(
      argc, argv, dorvik::BenchDir(), [] { dorvik::the_bench.reset(); }, &reporter,
      [&reporter] {
        std::printf("\nA Word mail merge of 2,000 contacts against the documents layer's share\n");
        reporter.PrintRatio("BM_SendToWord/iterations:3", "BM_FormLetters/iterations:3", "ms");
        reporter.PrintRatio("BM_SelectionQuery/iterations:3", "BM_FormLetters/iterations:3", "ms");
        reporter.PrintRatio("BM_CampaignDetails/iterations:3", "BM_FormLetters/iterations:3", "ms");
        reporter.PrintRatio("BM_MergeFileAndLetters/iterations:3", "BM_FormLetters/iterations:3",
                            "ms");
      });
}
