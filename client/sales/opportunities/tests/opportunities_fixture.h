// The opportunities and sales meetings windows over a real local server: the sales windows'
// fixture (a personal program folder with dorvik-setup's sample data, the data module started,
// the main window shown, the clock set after start-up) with these modules registered, and
// opportunity rows written straight into the folder's table before the client starts.
#pragma once

#include <string>
#include <vector>

#include "client/sales/opportunities/frm_opportunities.h"
#include "client/sales/opportunities/opportunities_registry.h"
#include "client/sales/shared/cde_sales_forms.h"
#include "client/sales/tests/quotation_window_fixture.h"
#include "engine/include/marl/sql_literals.h"
#include "engine/include/marl/table.h"

namespace dorvik {

struct OpportunitySeed {
  std::string id;
  int account = 1;  // the sample account (1-based)
  std::string entered_by = "Ada Lovelace";
  std::string report_type;
  bool won = false, lost = false;
  std::string last_visit = "2026-01-10";  // yyyy-mm-dd
  std::string strengths = "Strong local team";
  std::string commercial_note = "Budget agreed";
  std::string report_template = "template bytes";
  std::string main_product_no, main_product_des;
  double quoted = 0;
};

class OpportunitiesTest : public QuotationWindowTest {
 protected:
  void SetUp() override {
    QuotationWindowTest::SetUp();
    RegisterOpportunityWindows();
  }

  // Writes the rows into Opportunities; for Start's `prepare`.
  void Seed(const std::vector<OpportunitySeed>& seeds) {
    marl::TMarlTable accounts;
    accounts.SetTableName(Tables() + "Accounts");
    accounts.Open();
    marl::TMarlTable table;
    table.SetTableName(Tables() + "Opportunities");
    table.Open();
    for (const OpportunitySeed& s : seeds) {
      const std::string name(setup::kSampleAccountNames[s.account - 1]);
      ASSERT_TRUE(accounts.Locate("AccountName", Variant(name), 0)) << name;
      table.Insert();
      table.FieldByName("OpportunityID").SetAsString(s.id);
      table.FieldByName("AccountNo").SetAsString(accounts.FieldByName("AccountNo").AsString());
      table.FieldByName("AccountName").SetAsString(name);
      table.FieldByName("EnteredBy").SetAsString(s.entered_by);
      table.FieldByName("ReportType").SetAsString(s.report_type);
      table.FieldByName("WonOpportunity").SetAsBoolean(s.won);
      table.FieldByName("LostOpportunity").SetAsBoolean(s.lost);
      if (!s.last_visit.empty()) {
        table.FieldByName("LastVisit").SetAsDateTime(marl::SqlStrToDate(s.last_visit));
      }
      table.FieldByName("Strengths").SetAsString(s.strengths);
      table.FieldByName("CommercialNote").SetAsString(s.commercial_note);
      table.FieldByName("ReportTemplate").SetAsString(s.report_template);
      table.FieldByName("MainProductInterestNo").SetAsString(s.main_product_no);
      table.FieldByName("MainProductInterestDes").SetAsString(s.main_product_des);
      if (s.quoted != 0) table.FieldByName("QuotedPriceValue").SetAsFloat(s.quoted);
      table.FieldByName("RecordState").SetAsString("");
      table.Post();
    }
  }

  // Opens the window as the main window's command does.
  TfrmOpportunities& OpenOpportunities() {
    window_->actOpportunities->Execute();
    TApplication::ProcessMessages();
    auto* window = dynamic_cast<TfrmOpportunities*>(FindFormOfClass("TfrmOpportunities"));
    EXPECT_NE(window, nullptr);
    return *window;
  }

  std::string Current(const char* field) { return CurrentText(dm_->cdsOpportunities, field); }
};

}  // namespace dorvik
