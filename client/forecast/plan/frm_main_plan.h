// TfrmMainPlan ("Sales Plan"): one user's yearly sales plan beside the open forecast window, on
// that window's plan datasets (PlanDataSet: the lines, PlanInfoDataSet: a row per year with the
// quarterly trends and the annual total that is the forecast's sales target), so it edits the
// plan of whichever store the forecast shows. Lines are typed into the entry boxes, taken from the
// price list or imported from a project's parts, and a public plan can be committed as final,
// after which no line of its year is changed or added.
//
// It holds whole amounts (no currency decimals) while it is open. Closing the forecast window
// closes it first: the plan's data sources belong to the forecast.
#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <memory>
#include <string>
#include <vector>

#include "client/core/base/frm_sub_form.h"
#include "platform/db/data_source.h"
#include "platform/office/reports/report_types.h"
#include "platform/ui/button.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup.h"

namespace dorvik {

class TdmDbiSoloDorvik;
class TPlanHost;
class TReport;
class TWholeAmountsHold;

class TfrmMainPlan : public TfrmSubForm {
  Q_OBJECT

 public:
  // Requires: a forecast window is open (without one the window closes itself at once).
  explicit TfrmMainPlan(QWidget* owner = nullptr);
  ~TfrmMainPlan() override;

  static constexpr int HelpContext = 6800;

  // ---- Detail View --------------------------------------------------------------------------
  QComboBox* cboMonth = nullptr;              // "Month": "Jan" .. "Dec", any text typed
  TDBLookupComboBox* dbcboCompany = nullptr;  // "Company": the account list by AccountName
  QComboBox* cboProjectName = nullptr;        // "Project Name": the account's projects
  TDBLookupComboBox* dbcboProduct = nullptr;  // "Product": the price list by Description
  TDBLookupComboBox* dbcboPartNo = nullptr;   // "Part Number": the price list by PartNo
  TDBGrid* dbGrdPlan = nullptr;               // the year's lines, read-only
  QLineEdit* txtPartNo = nullptr;             // "Part Number"
  QLineEdit* txtDescription = nullptr;        // "Description"
  QLineEdit* txtListPrice = nullptr;          // "List Price"
  QLineEdit* txtQty = nullptr;                // "Qty"
  QLineEdit* txtDiscount = nullptr;           // "Discount %"
  QLineEdit* txtValue = nullptr;              // "Net Sales Price"
  QLineEdit* txtOverride = nullptr;           // "Override Value"
  QGroupBox* grpTotals = nullptr;             // "Totals"
  QLabel* lblTotalValue = nullptr;            // under "Total Value"
  QLabel* lblTotalQty = nullptr;              // under "Number Of Different Products"
  QLabel* lblLargestValue = nullptr;          // under "Largest Single Forecasted Value"
  QLabel* lblCommit = nullptr;
  TButton* cmdCommit = nullptr;      // "Commit As Final Plan": public store only
  QLabel* lblHeading = nullptr;      // "Sales Plan For The Year <year>"
  QComboBox* cboPlanYear = nullptr;  // "Select A Year"

  TDataSource dsPlan;  // the forecast's PlanDataSet
  TDataSource dsAccountList;

  // ---- State ----------------------------------------------------------------------------------
  int PlanYear = 0;
  bool PlanIsCommitted = false;
  std::vector<std::string> ChosenPartNames;
  std::string StoreCaption;  // handed over by the forecast window
  TDataSet* PlanDataSet = nullptr;
  TDataSet* PlanInfoDataSet = nullptr;
  bool PublicStore = true;

  // ---- Operations of the base form ------------------------------------------------------------
  void ExportUploadHtml() override;
  // The plan report of the year on the screen.
  void PrintPreview() override;
  bool NewRecord() override;
  bool CancelEdit() override;
  bool DeleteRecord() override;
  bool SaveRecord() override;
  void SetupWindow() override;
  void FormCreate() override;
  void FormShow() override;
  void FormClose(TCloseAction& action) override;

  // ---- The year and its totals ----------------------------------------------------------------
  // The year's lines (not marked "Deleted Record"), then the totals and the heading. False, the
  // window as it was, on any error.
  bool FilterPlanYear();
  void ReadCommittedFlag();
  // The three totals ("TBA" when the walk fails) and the year's AnnualTotal (written only after
  // a walk that went through; errors of that write are ignored).
  void UpdatePlanTotals();
  bool HasPlanInfoForYear(int year);
  // The trends dialog for a year without plan totals: true when its row was written.
  bool EnterSalesTrends(int year);
  // The year chosen from the year box's list (`index`, -1: the box's text).
  void cboPlanYearChange(int index);

  // ---- Entering a line ------------------------------------------------------------------------
  // A product chosen in the product (`by_part_number` false) or part number lookup.
  void TakeProductFromPriceList(bool by_part_number);
  void CalculateLineValue();
  void WritePlanLine();
  void ClearLineEntry();
  void dbcboCompanyClick();
  void txtPartNoChange();
  void OpenLineEditor();

  // ---- Commit ---------------------------------------------------------------------------------
  void cmdCommitClick();

  // ---- Project parts --------------------------------------------------------------------------
  void LoadAccountProjects();
  void cboProjectNameDropDown();
  void cboProjectNameChange(const std::string& text);
  void ChooseProjectParts(const std::string& project_name);
  void ImportProjectParts();

  // ---- The plan report ------------------------------------------------------------------------
  // The report over dsPlan: Data/PlanReport.rtm when it is there (its title ppPlanTitle
  // "Sales Plan - <year>"), else the built-in layout.
  std::unique_ptr<TReport> MakePlanReport();
  // Prints MakePlanReport() to `device` (kPdf: to `pdf_file`).
  void PrintPlanReport(TReportDevice device, const std::string& pdf_file = {});

  // ---- Data source events ---------------------------------------------------------------------
  void dsPlanStateChange();
  void dsPlanDataChange();

 protected:
  // The account box's hint: its text.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetupDetailPage();
  void BindLookupFields();
  void ShowTotals(const std::string& total, const std::string& quantity,
                  const std::string& largest);
  void EnableEntryBoxes();
  // Refuses a change of a committed plan: the message, the change cancelled, a silent abort.
  void RefuseCommittedChange();
  TdmDbiSoloDorvik& dm_;
  TPlanHost* forecast_ = nullptr;
  std::unique_ptr<TWholeAmountsHold> whole_amounts_;
  std::string saved_projects_filter_;
  bool saved_projects_filtered_ = false;
  bool projects_filter_saved_ = false;
  bool layout_loaded_ = false;
  bool refusing_ = false;
};

// The open sales plan window, or null.
TfrmMainPlan* OpenPlanWindow();

}  // namespace dorvik
