// The visit report window over a real local server: the sales windows' fixture (a personal
// program folder with dorvik-setup's sample data, the data module started, the main window
// shown, the clock set after start-up) with the visit report windows, the account and contact
// picker and the word processor registered, the desktop opener recorded, and visit report rows
// written straight into the folder's table before the client starts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/accounts/contacts/contacts_registry.h"
#include "client/accounts/documents/documents_registry.h"
#include "client/accounts/employees/employees_registry.h"
#include "client/accounts/merge/mail_merge_registry.h"
#include "client/accounts/shared/shared_registry.h"
#include "client/sales/shared/cde_sales_forms.h"
#include "client/sales/tests/quotation_window_fixture.h"
#include "client/sales/visits/frm_visit_report.h"
#include "client/sales/visits/visits_registry.h"
#include "engine/include/marl/sql_literals.h"
#include "engine/include/marl/table.h"
#include "platform/os/desktop_opener.h"
#include "platform/os/files.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {

struct VisitSeed {
  std::string id;
  int account = 1;                  // the sample account (1-based)
  bool with_contact = true;         // the account's first contact
  std::string date = "2026-01-10";  // yyyy-mm-dd
  std::string title = "Visit";
  bool deleted = false;
  bool word = true;
  std::string document = {};  // the Template bytes
};

class VisitReportTest : public QuotationWindowTest {
 protected:
  void SetUp() override {
    QuotationWindowTest::SetUp();
    RegisterVisitReportWindows();
    RegisterContactWindows();
    RegisterSharedWindows();
    RegisterEmployeeWindows();
    RegisterMailMergeWindows();
    RegisterDocumentWindows();
    opener_ = std::make_unique<RecordedDocumentOpener>();
  }
  void TearDown() override {
    opener_.reset();
    QuotationWindowTest::TearDown();
  }

  // Writes the rows into VisitReport; for Start's `prepare`.
  void Seed(const std::vector<VisitSeed>& seeds) {
    marl::TMarlTable accounts;
    accounts.SetTableName(Tables() + "Accounts");
    accounts.Open();
    marl::TMarlTable contacts;
    contacts.SetTableName(Tables() + "Contacts");
    contacts.Open();
    marl::TMarlTable table;
    table.SetTableName(Tables() + "VisitReport");
    table.Open();
    for (const VisitSeed& s : seeds) {
      const std::string name(setup::kSampleAccountNames[s.account - 1]);
      ASSERT_TRUE(accounts.Locate("AccountName", Variant(name), 0)) << name;
      const std::string account_no = accounts.FieldByName("AccountNo").AsString();
      table.Insert();
      table.FieldByName("VisitID").SetAsString(s.id);
      table.FieldByName("AccountNo").SetAsString(account_no);
      table.FieldByName("AccountName").SetAsString(name);
      if (s.with_contact) {
        ASSERT_TRUE(contacts.Locate("AccountNo", Variant(account_no), 0)) << name;
        table.FieldByName("ContactNo").SetAsString(contacts.FieldByName("ContactNo").AsString());
        table.FieldByName("ContactName").SetAsString(contacts.FieldByName("FullName").AsString());
      }
      table.FieldByName("DateEntered").SetAsDateTime(marl::SqlStrToDate(s.date));
      table.FieldByName("Title").SetAsString(s.title);
      table.FieldByName("EnteredBy").SetAsString("Ada Lovelace");
      table.FieldByName("OpenWithWord").SetAsBoolean(s.word);
      table.FieldByName("Synchronise").SetAsBoolean(false);
      table.FieldByName("RecordState").SetAsString(s.deleted ? "Deleted Record" : "");
      if (!s.document.empty()) table.FieldByName("Template").SetAsString(s.document);
      table.Post();
    }
  }

  // Opens the window as the main window's "Visit Report" command does.
  TfrmVisitReport& OpenVisitReports() {
    window_->actShowVisitReportScreen->Execute();
    TApplication::ProcessMessages();
    auto* window = dynamic_cast<TfrmVisitReport*>(FindFormOfClass("TfrmVisitReport"));
    EXPECT_NE(window, nullptr);
    return *window;
  }

  // A new report from the main window for the current account and contact, with a title.
  TfrmVisitReport& NewReport(const std::string& title) {
    window_->NewVisitReport();
    TApplication::ProcessMessages();
    auto* window = dynamic_cast<TfrmVisitReport*>(FindFormOfClass("TfrmVisitReport"));
    EXPECT_NE(window, nullptr);
    EXPECT_EQ(Visits().State(), dsInsert);
    Visits().FieldByName("Title").SetAsString(title);
    window->txtVisitTitle->setText(QString::fromStdString(title));
    return *window;
  }

  TRelayClientDataSet& Visits() { return dm_->cdsVisitReport; }
  std::string Current(const char* field) { return CurrentText(dm_->cdsVisitReport, field); }

  // The visible rows' VisitIDs, in the list's order.
  std::vector<std::string> ListedIds() {
    std::vector<std::string> ids;
    TRelayClientDataSet& visits = Visits();
    for (visits.First(); !visits.Eof(); visits.Next()) {
      ids.push_back(visits.FieldByName("VisitID").AsString());
    }
    return ids;
  }

  std::string TempDocs() const { return Root() + "TempDocs/"; }
  std::string WordDocument() const { return TempDocs() + "Visit Report.docx"; }
  std::string BuiltInDocument() const { return TempDocs() + "Visit Report.zbd"; }
  std::string MergeFile() const { return TempDocs() + "VisitReport.csv"; }

  // The stored document of a report, by SQL.
  std::string StoredDocument(const std::string& visit_id) {
    return Rows("select Template from VisitReport where VisitID = " + QuotedStr(visit_id)).at(0);
  }

  std::unique_ptr<RecordedDocumentOpener> opener_;
};

}  // namespace dorvik
