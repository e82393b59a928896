// TfrmOpportunities: the opportunities module window, an MDI child of the main window (one
// instance). It keeps the opportunities of the customer accounts in the data module's
// cdsOpportunities: a list of one account's opportunities (without their memo and blob columns)
// on the summary page, one opportunity with its commercial and technical requirements on the
// detail page, and the three ends of an opportunity: won (with the sale recorded in the install
// base), lost, and moved into a new project.
//
// Other windows hand it work through the settings section OpportunityInfo: AccountNo,
// AccountName and NewOpportunity are read when the window is created, OpenThisOpp and OppID when
// it is first shown; the window clears all five when it closes, so writes while it is open
// change nothing.
//
// A row listed without its memos shows them empty and its memo boxes read-only: a memo typed
// over a value never fetched would replace the stored text. Opening the opportunity (double-click
// in the list) brings the memos in.
//
// Everything runs on the GUI thread; messages go through the UiDriver (caption "Dorvik").
#pragma once

#include <QLabel>
#include <QTabWidget>
#include <QToolButton>
#include <string>
#include <vector>

#include "client/core/base/frm_sub_form.h"
#include "client/core/base/local_picklist.h"
#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_lookup.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmOpportunities : public TfrmSubForm {
  Q_OBJECT

 public:
  // Builds the window on the running data module and runs its creation (FormCreate).
  // Requires: dmDbiSoloDorvik() exists and outlives the window.
  explicit TfrmOpportunities(QWidget* owner = nullptr);
  ~TfrmOpportunities() override;

  // ---- Controls ------------------------------------------------------------------------------
  TDBEdit *txtAccountName = nullptr, *txtAccountNameAdd1 = nullptr;
  QToolButton* cmdAccountName = nullptr;  // "..." "Select an Account name"
  QTabWidget* PageControl1 = nullptr;
  QWidget *tsCommercial = nullptr, *tsTechnical = nullptr;

  // Commercial Requirements.
  TDBEdit *txtMainProductInterest = nullptr, *txtProductOrLicenseType = nullptr,
          *txtExpPriceValue = nullptr, *txtQuotedPriceValue = nullptr, *txtLastVisit = nullptr,
          *txtTargetSignatureDate = nullptr, *txtSalesChannel = nullptr,
          *txtSalesChannelAdd1 = nullptr, *txtCurrentVolume = nullptr, *txtRoyaltyValue = nullptr,
          *txtNextVisit = nullptr, *txtPreviousLevel = nullptr, *txtKeyContact = nullptr,
          *txtReportType = nullptr;
  TDBLookupComboBox *cboExpPriceCurrency = nullptr, *cboQuotedPriceCurrency = nullptr,
                    *cboRoyaltyCurrency = nullptr;
  TDBMemo *memCommercialNote = nullptr, *memCompellingEvent = nullptr;
  TLocalPicklist* pckConfidenceLevel = nullptr;
  QToolButton *cmdMainProductInterest = nullptr, *cmdLastVisit = nullptr,
              *cmdTargetSignatureDate = nullptr, *cmdSalesChannel = nullptr,
              *cmdNextVisit = nullptr, *cmdKeyContact = nullptr, *cmdStrengths = nullptr,
              *cmdWeaknesses = nullptr;
  TButton *cmdAddToMyReports = nullptr, *cmdMoveToProject = nullptr, *cmdWonOpportunity = nullptr,
          *cmdLostOpp = nullptr;

  // Technical Requirements.
  TDBEdit *txtManufacturer = nullptr, *txtProductOrProcess = nullptr, *txtMarket = nullptr;
  QToolButton *cmdManufacturer = nullptr, *cmdProductOrProcess = nullptr;
  TLocalPicklist *pckCustomerType = nullptr, *pckLocation = nullptr;
  TDBMemo *memOtherRequirements = nullptr, *memSoftwareRequirement = nullptr,
          *memHardwareRequirement = nullptr, *memTechnicalStrengths = nullptr,
          *memTechnicalWeaknesses = nullptr, *memTechnicalNotes = nullptr;

  TDataSource dsOpportunities;

  // ---- Window state (from OpportunityInfo at creation) -----------------------------------------
  std::string HandedAccountNo, HandedAccountName;
  bool NewOpportunityFlag = false;

  // ---- Base form operations ----------------------------------------------------------------
  void ExportUploadHtml() override;
  void PrintPreview() override;
  void PrintReport() override;
  bool NewRecord() override;
  bool CancelEdit() override;
  bool DeleteRecord() override;
  bool SaveRecord() override;
  void SetupWindow() override;
  void FormCreate() override;
  void FormShow() override;
  void FormClose(TCloseAction& action) override;

  // ---- Events --------------------------------------------------------------------------------
  void cmdAccountNameClick();
  void cmdMainProductInterestClick();
  void cmdProductOrProcessClick();
  void cmdSalesChannelClick();
  void cmdManufacturerClick();
  void cmdKeyContactClick();
  void cmdStrengthsClick();
  void cmdWeaknessesClick();
  void cmdAddToMyReportsClick();
  void DateButtonClick(const char* field);
  void pckConfidenceLevelClick();
  void OpportunityGridDblClick();
  // The three ends of an opportunity.
  void cmdLostOppClick();
  void cmdWonOpportunityClick();
  void cmdMoveToProjectClick();

  // Inserts a row for the account and fills it as a new opportunity of that account.
  void NewOpportunityForAccount(const std::string& account_no, const std::string& account_name);
  // The account columns of the row being edited or inserted: number, name, address, last and
  // next visit, market.
  void SetOpportunityAccount(const std::string& account_no, const std::string& account_name);

 private:
  void SetupControls();
  void ConnectEvents();
  void BindFields();
  void SetupGridColumns();
  // The memo boxes take edits only while the current row holds its memos.
  void UpdateMemoBoxes();
  // Puts a browsed row into edit state.
  void EnsureEditing();
  // False (after its message) when the opportunity has no account.
  bool HasAccount();
  // The one-text editor on a memo column; writes only a changed text.
  void EditMemoColumn(const char* field, const char* title);
  // The account picker: true on OK with the chosen number and name.
  bool PickAccount(std::string& account_no, std::string& account_name);
  void ReportState();
  std::vector<TDBMemo*> MemoBoxes() const;

  TdmDbiSoloDorvik& dm_;
};

// The project notes made of an opportunity: "---Previous Opportunity Notes---", one line per
// filled column ("<label>value"; the amounts "<label>currency amount"), "---End Of Opportunity
// Notes---"; lines end with CR LF, the last marker with nothing. A memo the row does not hold
// (listed without memos) and a column that cannot be read count as empty.
std::string BuildOpportunityNotes(TDataSet& opportunity);

}  // namespace dorvik
