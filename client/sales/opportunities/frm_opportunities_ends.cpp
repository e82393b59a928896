// The three ends of an opportunity: lost (with the reason and the winning competitor), won (with
// the sale recorded in the account's install base) and moved into a new project.
#include "client/core/base/cde_captions.h"
#include "client/core/data/dialogs/install_base_capture.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/sales/opportunities/frm_lost_opportunity.h"
#include "client/sales/opportunities/frm_opportunities.h"
#include "client/sales/shared/cde_sales_forms.h"
#include "platform/rtl/clock.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

constexpr char kLostQuestion[] =
    "Are you sure you want to make this a lost opportunity ?\rOnce it is marked as lost, you will "
    "no longer have access to the opportunity. Please confirm Y/N";
constexpr char kWonQuestion[] = "Are you sure you want to mark this opportunity as Won ?";
constexpr char kNoProjectAccount[] =
    "Unable to create a Project as there is no Account for this Opportunity";
constexpr char kProjectCreated[] = "A new project has been successfully  created";

// Only Yes counts as consent: No and Cancel both return false, and the callers then leave before
// touching the row.
bool Confirmed(const char* question) {
  return MessageBox(question, kDorvik, TMsgIcon::Question, TMsgButtons::YesNoCancel) == mrYes;
}

// Marks the row with `set` true and `other` false (when it was true), and posts it.
void MarkOutcome(TRelayClientDataSet& row, const char* set, const char* other) {
  // A row already being edited or inserted stays in that state, so its pending changes are posted
  // together with the flags below.
  if (row.State() == dsBrowse) row.Edit();
  row.FieldByName(set).SetAsBoolean(true);
  TField& cleared = row.FieldByName(other);
  // A null flag stays null. Marking a won opportunity as lost, for example, posts LostOpportunity
  // true and WonOpportunity false, so one row never keeps both outcomes set.
  if (!cleared.IsNull() && cleared.AsBoolean()) cleared.SetAsBoolean(false);
  row.Post();
}

}  // namespace

void TfrmOpportunities::cmdLostOppClick() {
  TRelayClientDataSet& row = dm_.cdsOpportunities;
  // Without an account the click ends silently, before any question; cmdMoveToProjectClick shows a
  // message in the same case.
  if (CurrentText(row, "AccountNo").empty()) return;
  if (!Confirmed(kLostQuestion)) return;
  // From here on every way out runs ReportState: a cancelled dialog, a posted row or an exception.
  // Being declared before the dialog, this object is destroyed after it, so the refresh comes once
  // the dialog is gone.
  struct Refresh {
    TfrmOpportunities& window;
    ~Refresh() { window.ReportState(); }
  } refresh{*this};
  TfrmLostOpportunity dialog(dsOpportunities, this);
  if (dialog.ShowModal() != mrOk) return;
  MarkOutcome(row, "LostOpportunity", "WonOpportunity");
}

// Works in a fixed order: try the install base capture and hold its error, mark and post the row,
// refresh the window, then raise the held error.
void TfrmOpportunities::cmdWonOpportunityClick() {
  TRelayClientDataSet& row = dm_.cdsOpportunities;
  if (CurrentText(row, "AccountNo").empty()) return;
  if (!Confirmed(kWonQuestion)) return;
  // The opportunity is won whatever the capture does: its errors come after the marking.
  std::exception_ptr capture_error;
  try {
    TInstallBaseCapture capture;
    capture.account_column = "AccountNo";
    capture.account = row.FieldByName("AccountNo").AsString();
    capture.product_no = row.FieldByName("MainProductInterestNo").AsString();
    // The row is read when the capture calls this function, not when it is assigned. Holding a
    // reference is enough because the dataset belongs to the data module, which outlives this
    // local capture.
    capture.fill = [&row](TDataSet& base) {
      base.FieldByName("AccountNo").SetAsString(row.FieldByName("AccountNo").AsString());
      base.FieldByName("AccountName").SetAsString(row.FieldByName("AccountName").AsString());
      base.FieldByName("ProductNo")
          .SetAsString(row.FieldByName("MainProductInterestNo").AsString());
      base.FieldByName("Description")
          .SetAsString(row.FieldByName("MainProductInterestDes").AsString());
      // Volume and price are copied without any arithmetic: a volume of 500 quoted at 12000 EUR
      // gives Qty 500, Total 12000 and Currency EUR.
      base.FieldByName("Qty").SetAsFloat(row.FieldByName("CurrentVolume").AsFloat());
      base.FieldByName("Total").SetAsCurrency(row.FieldByName("QuotedPriceValue").AsCurrency());
      base.FieldByName("Currency").SetAsString(row.FieldByName("QuotedPriceCurrency").AsString());
    };
    CaptureInstallBase(dm_, capture, this);
  } catch (const std::exception&) {
    capture_error = std::current_exception();
  }
  MarkOutcome(row, "WonOpportunity", "LostOpportunity");
  ReportState();
  // Raised last, so the caller still learns of the failed capture although the opportunity is
  // already posted as won.
  if (capture_error) std::rethrow_exception(capture_error);
}

// Copies the opportunity into a new project row and only reads its columns here; unlike the other
// two ends, it sets no outcome flag.
void TfrmOpportunities::cmdMoveToProjectClick() {
  TCursorGuard hourglass(TCursor::crHourGlass);
  TRelayClientDataSet& row = dm_.cdsOpportunities;
  if (CurrentText(row, "AccountNo").empty()) {
    SalesInform(kNoProjectAccount);
    return;
  }
  std::string name = "Imported From Opportunity";
  // Cancelling here leaves before the projects dataset is opened, so no half-filled row remains.
  if (!InputQuery("Project Name", "Please enter a Project Name", name)) return;
  TRelayClientDataSet& projects = dm_.cdsProjects;
  if (!projects.Active()) projects.Open();
  projects.Insert();
  projects.FieldByName("ProjectName").SetAsString(name);
  projects.FieldByName("Description").SetAsString("Imported From Opportunity");
  projects.FieldByName("AccountNo").SetAsString(row.FieldByName("AccountNo").AsString());
  projects.FieldByName("AccountName").SetAsString(row.FieldByName("AccountName").AsString());
  const std::string contact = row.FieldByName("KeyContactNo").AsString();
  // An opportunity without a key contact leaves the column unassigned instead of storing an empty
  // string; ReportType below is treated the same way.
  if (!contact.empty()) projects.FieldByName("MainContactNo").SetAsString(contact);
  projects.FieldByName("Notes").SetAsString(BuildOpportunityNotes(row));
  projects.FieldByName("StartDate").SetAsDateTime(Date());
  const std::string report_type = row.FieldByName("ReportType").AsString();
  if (!report_type.empty()) projects.FieldByName("ReportType").SetAsString(report_type);
  projects.Post();
  SalesInform(kProjectCreated);
  projects.Close();
}

}  // namespace dorvik
