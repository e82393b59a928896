// TfrmMainForecast ("Sales Forecast"): one sales user's forecast, one fiscal year at a time:
// the items month by month in the twelve-month grid with their totals, and the sales funnel
// against the yearly target of the user's sales plan. At most one is open; the dialogs of the
// forecast reach it through OpenForecastWindow() and read its state.
//
// Opening (the constructor): the fiscal start month must be a full month name, else the window
// says so and closes itself. In personal mode the data module's five forecast datasets are
// used; otherwise the user chooses the public forecast (the same datasets, on the server) or a
// private store (a folder of engine tables under Forecast/LocalData/, made, chosen and deleted
// in TfrmDBSelection), and a cancelled choice closes the window. While the window is open the
// client shows money as whole amounts (TWholeAmountsHold).
//
// The "Sales Plan" menu opens the sales plan window (TfrmMainPlan) after the plan year dialog,
// edits the year's trends, and in a private store replaces its plan by the public plan or by
// another store's. The printouts are in frm_main_forecast_reports.cpp, the CSV export, the
// sales-cycle filter and the price list's searches in frm_main_forecast_tools.cpp; another user's
// forecast, the consolidated forecast of several users, the overdue items and the amortize
// switch in frm_main_forecast_others.cpp. The quarter, summary and knowledge-based engine
// tabs are in frm_main_forecast_quarters.cpp; item entry and the project import in
// frm_main_forecast_entry.cpp. The tracker opens through the window registry
// (TfrmForecastTracker), its inputs set as properties of the form; "Export..." opens
// TfrmForecastExport.
#pragma once

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QToolBar>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/core/base/frm_sub_form.h"
#include "client/forecast/forecast/figures/forecast_figures.h"
#include "client/forecast/forecast/figures/forecast_quarters.h"
#include "client/forecast/plan/plan_host.h"
#include "engine/include/marl/database.h"
#include "engine/include/marl/table.h"
#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/office/reports/report.h"
#include "platform/ui/button.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup.h"
#include "platform/ui/string_grid.h"

class QChartView;
class QPieSeries;

namespace dorvik {

class TdmDbiSoloDorvik;
class TWholeAmountsHold;

class TfrmMainForecast : public TfrmSubForm, public TPlanHost {
  Q_OBJECT

 public:
  explicit TfrmMainForecast(QWidget* owner = nullptr);
  ~TfrmMainForecast() override;

  // ---- "Add to Forecast" (BaseTsDetail) -----------------------------------------------------
  TDBLookupComboBox* DBcboCompany = nullptr;
  TDBLookupComboBox* DBcboContact = nullptr;
  QComboBox* cboProjectName = nullptr;
  TDBGrid* dbGrdMainForecast = nullptr;
  QLineEdit* txtPartNumberSearch = nullptr;
  QLineEdit* txtDescriptionSearch = nullptr;
  TButton* cmdPartNumberSearch = nullptr;
  TButton* cmdDescriptionSearch = nullptr;
  // The seven entry boxes.
  QLineEdit* txtPartNo = nullptr;
  QLineEdit* txtDescription = nullptr;
  QLineEdit* txtQty = nullptr;
  QSpinBox* UpDown1 = nullptr;
  QLineEdit* txtListPrice = nullptr;
  QLineEdit* txtDiscountPercent = nullptr;
  QLineEdit* txtNetSalesPrice = nullptr;
  QLineEdit* txtOverrideSalesPrice = nullptr;
  TButton* cmdSendToForecast = nullptr;
  QLabel* lblDBType = nullptr;

  // ---- "12 Month View" (BaseTsSummary): the funnel and the grid -----------------------------
  QGroupBox* GroupBox6 = nullptr;
  QComboBox* cboYear = nullptr;
  QLabel* lblSalesTarget = nullptr;
  QLabel* lblBkdYTDValue = nullptr;
  QLabel* lblBkdYTDPer = nullptr;
  QLabel* lblFcstdCommitted = nullptr;
  QLabel* lblFCstdUpside = nullptr;
  QLabel* lblWghtdForecastValue = nullptr;
  QLabel* lblBkdAndForcastedValue = nullptr;
  QLabel* lblBkdAndForecastedPer = nullptr;
  QLabel* lblBktdAndWghtdValue = nullptr;
  QLabel* lblBktAndWghtdPer = nullptr;
  QLabel* lblTargetAmount = nullptr;
  QLabel* lblForecastTotal = nullptr;
  TStringGrid* forecastgrid1 = nullptr;

  // ---- The other tabs (pages of later views) -----------------------------------------------
  QWidget* tsQtr1 = nullptr;
  QWidget* tsQtr2 = nullptr;
  QWidget* tsQtr3 = nullptr;
  QWidget* tsQtr4 = nullptr;
  QWidget* tsSummary = nullptr;
  QWidget* TabSheet1 = nullptr;
  QWidget* tsKBE = nullptr;

  // ---- Toolbar and menus ----------------------------------------------------------------------
  QToolBar* ToolBar1 = nullptr;
  QMenu* PopupSalesPlan = nullptr;
  QMenu* PopupViews = nullptr;
  QMenu* PopupTools = nullptr;
  QAction *ViewCreate1 = nullptr, *SalesTrends1 = nullptr, *ImportPublicPlan1 = nullptr,
          *ImportOtherPrivatePlan1 = nullptr;
  QAction *N12Month1 = nullptr, *Quarter11 = nullptr, *Quarter21 = nullptr, *Quarter31 = nullptr,
          *Quarter41 = nullptr, *SummaryCurrentYear1 = nullptr, *SummaryYTD1 = nullptr,
          *KBE1 = nullptr, *AmortizeQuartetlyValues1 = nullptr, *ViewOverdueItems1 = nullptr;
  QAction *RefreshValues1 = nullptr, *Export1 = nullptr, *ViewOtherForecasts1 = nullptr,
          *ExportForecastTocsv1 = nullptr, *ViewConsolidatedForecast1 = nullptr,
          *ViewOwnForecast1 = nullptr, *FilterBySalesCycle1 = nullptr, *RemoveFilter1 = nullptr;

  // ---- Components -------------------------------------------------------------------------
  // The private store's connection: "DBLocalForecast" while the store is chosen, then the
  // store's name pointing at its folder.
  marl::TMarlDatabase DBLocalForecast;
  marl::TMarlTable tblForecast, tblPlan, tblDateTracker, tblPlanInfo;
  // The other store whose plan is imported ("DBImportFromPlan").
  marl::TMarlDatabase DBImportFromPlan;
  marl::TMarlTable tblImportFromPlan, tblImportFromPlanInfo;
  TDataSource dsForecast;
  // The lists of the company and contact boxes.
  TDataSource dsAccountList, dsContactList;

  // ---- State the forecast's dialogs read (and, from TPlanHost, the plan's) ------------------
  TDataSet* ForecastDataSet = nullptr;
  TDataSet* TrackerDataSet = nullptr;
  bool ConsolidatedView = false;
  bool OpenFailed = false;
  int SelectedYear = 0;
  std::string FiscalStartMonth;
  TDateTime FiscalYearStart = 0;
  forecast::TMonthNames FiscalMonthNames;
  std::string CurrentMonthName;
  Currency SalesTarget;
  std::vector<std::string> ChosenProjectParts;
  // The funnel's figures as last shown, and the booked value to date.
  forecast::TFunnelSums FunnelSums;
  forecast::TFunnelFigures Funnel;
  forecast::TBookedToDate BookedToDate;

  // ---- Operations of the base form ----------------------------------------------------------
  void ExportUploadHtml() override;
  // Empties the entry boxes, then inserts into ForecastDataSet.
  bool NewRecord() override;
  // Empties the entry boxes, then cancels ForecastDataSet's edit.
  bool CancelEdit() override;
  // Deletes nothing: says how an item is deleted.
  bool DeleteRecord() override;
  // Adds the item of the entry boxes, or the chosen project parts (frm_main_forecast_entry.cpp).
  bool SaveRecord() override;
  void SetupWindow() override;

  void FormCreate() override;
  void FormShow() override;
  void FormClose(TCloseAction& action) override;

  // ---- Stores and datasets --------------------------------------------------------------------
  void SetForecastDataSet(TDataSet* dataset);
  void SetPlanDataSet(TDataSet* dataset) { PlanDataSet = dataset; }
  void SetTrackerDataSet(TDataSet* dataset) { TrackerDataSet = dataset; }
  void SetPlanInfoDataSet(TDataSet* dataset) { PlanInfoDataSet = dataset; }
  // "Forecast Type", then the user's datasets and the connection to Forecast/LocalData/.
  bool ChooseForecastStore();
  // "Forecast Selection" for a private store (true at once for the public one).
  bool SelectPrivateStore();
  // sEnteredBy of the five forecast datasets: the name as it is in personal mode, in capitals
  // otherwise (frm_main_forecast_others.cpp).
  void SetForecastOwner(const std::string& user_name);
  // A user name as SetForecastOwner gives it to the datasets.
  std::string ForecastOwnerName(const std::string& user_name) const;
  // Re-runs (or opens) cdsPlan, cdsPlanInfo, cdsForecast, cdsBusinessLost, cdsDateTracker in
  // this order; false at the first that fails (its error kept in ReloadError).
  bool ReloadForecastDataSets();
  void ShowStoreCaption();
  // Opens one table of the private store (upgrading a table of the older format first).
  void OpenPrivateTable(marl::TMarlTable& table, const std::string& table_name,
                        const std::string& index_name);

  // ---- Fiscal months ------------------------------------------------------------------------
  void ComputeFiscalYearStart();
  void FillFiscalMonthNames();
  TDateTime GetFiscalYearStart() const { return FiscalYearStart; }
  void StoreCurrentMonthName();
  // The booked value of each fiscal month over ForecastDataSet as it stands.
  void SumBookedToDate();

  // ---- The year and the twelve-month grid ---------------------------------------------------
  bool FilterForecastYear();
  // The public store's items in memory by Date, then NetSalesPrice.
  void SortPublicItems();
  void SetupTwelveMonthColumns();
  void FillTwelveMonthGrid();
  void OpenTracker(const std::string& forecast_id, int stage, const std::string& project_name);
  bool FilterTrackerForItem(const std::string& forecast_id);
  bool HasPlanForYear(int year);
  // The year chosen from cboYear's list (`index`): the year's items, target and funnel.
  void cboYearChange(int index);
  void forecastgrid1DblClick();
  void forecastgrid1DrawCell(int col, int row, TStringCellStyle& style);

  // ---- Target and funnel --------------------------------------------------------------------
  void LoadSalesTarget();
  void SumSalesFunnel();
  void ShowSalesFunnel();
  void RefreshTargetAndFunnel() override;
  void lblSalesTargetDblClick();

  // ---- Install base ---------------------------------------------------------------------------
  // Records the current item of ForecastDataSet, once booked, in its account's install base:
  // the account's rows of that part (by account name) shown first, the purchase order asked for
  // (its date preset to the item's Date). An item whose Company names no live account adds
  // nothing: a message says so before any dialog, and the item stays booked. Errors pass on
  // after cdsInstallBase is put back. Its dialogs belong to `owner` (this window when null).
  void CaptureInstallBase(QWidget* owner = nullptr);
  // The AccountNo of the live account of that name; "1" when there is none.
  std::string AccountNoOfCompany(const std::string& company);

  // ---- The sales plan ---------------------------------------------------------------------
  // The open plan window to the front, or the plan year dialog and a new plan window.
  void OpenSalesPlan();
  // The trends of `year` through the trends dialog: the year's row edited, or one made.
  bool EditSalesTrends(int year);
  // "Import Public Plan": asks, then replaces the private store's plan by the user's public
  // plan; the target and funnel are read again in every case.
  void ImportPublicPlan1Click();
  // The question and the copy that follows a Yes; true when the plan was replaced.
  bool ConfirmImportPublicPlan();
  // "Import Other Private Plan": asks, lets the user choose a store, replaces the plan.
  void ImportOtherPrivatePlan();
  // The store picker, then the chosen store's plan tables opened; false (with its message when
  // they cannot be opened) otherwise.
  bool OpenOtherPlanTables();
  // True while the window is closing.
  bool Closing() const override { return closing_; }

  // ---- Quarter, summary and knowledge-based engine tabs (frm_main_forecast_quarters.cpp) -------
  // One quarter tab's controls (object names with the quarter's number: strGrdQtr1 ...).
  struct TQuarterTab {
    TStringGrid* strGrdQtr = nullptr;
    QComboBox* cboMonthQtr = nullptr;
    QLabel* lblSalesTargetQtr = nullptr;
    QLineEdit *txtPlanForMonthQtr = nullptr, *txtActualForMonthQtr = nullptr,
              *txtPercentForMonthQtr = nullptr, *txtYTDPlanQtr = nullptr,
              *txtYTDActualQtr = nullptr, *txtYTDPercentQtr = nullptr;
  };
  std::array<TQuarterTab, 4> QuarterTabs;
  // A summary group's value labels (lblYTDProjectNo ..., lblQtr1ProjectNo ...).
  struct TSummaryLabels {
    QLabel *ProjectNo = nullptr, *LineItems = nullptr, *CompanyNo = nullptr,
           *MostForecastedProdDesc = nullptr, *MostForecastedProdValue = nullptr,
           *HighestDiscountedProd = nullptr, *HighestDiscountedProdPer = nullptr;
  };
  QGroupBox *grpBoxYTD = nullptr, *grpBoxYTDChart = nullptr;
  std::array<QGroupBox*, 4> grpBoxQtr{};
  TSummaryLabels YtdLabels;
  std::array<TSummaryLabels, 4> QuarterLabels;
  QChartView* SummaryYTDChart = nullptr;
  QPieSeries* Series1 = nullptr;
  TStringGrid *strGrdKBEtoDate = nullptr, *strGrdKBECurrentYear = nullptr;
  QChartView *KBEToDateChart = nullptr, *KBECurrentYearChart = nullptr;
  QPieSeries *Series2 = nullptr, *Series3 = nullptr;

  // "Amortize Quartetly Values": the whole quarter's target at its third month.
  bool AmortizeQuarters = false;
  std::optional<Currency> SavedSalesTarget;
  forecast::TCalendarMonthValues BookedByMonth{};
  std::array<Currency, 4> StageTotals{};

  void ReadAmortizeSetting();
  // The tab `page` shown: its view filled.
  void ViewPageShown(QWidget* page);
  // Quarter q (1 .. 4) of the quarter tabs.
  void tsQtrShow(int q);
  void FillQuarterGrid(int q);
  void SetupQuarterColumns(int q);
  void strGrdQtrDblClick(int q);
  void OpenQuarterGridItem(int q);
  void strGrdQtrDrawCell(int q, int row, TStringCellStyle& style);
  // The target and the six boxes of the quarter whose grid this is, for month `month`.
  void FillQuarterPlanVsActual(const TStringGrid* grid, const std::string& month);
  void SumBookedByMonth();
  void cboMonthQtrChange(int q);
  void AmortizeTargetForMonth(int q);
  // "Summary YTD" and "Summary Current Year".
  void TabSheet1Show();
  void tsSummaryShow();
  void SetSummaryCaptions();
  void ClearSummaryLabels();
  void FillSummaryYtd();
  void ShowMostForecastedYtd(const std::vector<std::string>& descriptions);
  void FillQuarterSummary(int q);
  void ShowMostForecastedInQuarter(int q, const std::vector<std::string>& descriptions);
  void ClearStageTotals() { StageTotals.fill(Currency()); }
  void RoundStageTotals();
  void ShowStagePie();
  // "Knowlegde Based Engine".
  void tsKBEShow();
  void FillKbeToDate();
  void FillKbeCurrentYear();

  // ---- Other users' and consolidated forecasts, overdue items, the amortize switch --------------
  // (frm_main_forecast_others.cpp; ViewedUserName and ConsolidatedForecastSql are declared with
  // the tools below)
  // Why the last ReloadForecastDataSets failed.
  std::string ReloadError;
  void SetupOtherViewCommands();
  // "View Another Users Forecast", "View Own Forecast", "View Consolidated Forecast".
  void ViewOtherForecasts1Click();
  void ViewOwnForecast1Click();
  void ViewConsolidatedForecast1Click();
  // The twelve-month view of the loaded forecast with its target and funnel.
  void ShowLoadedForecast();
  // True when the consolidated forecast was loaded and shown.
  bool ShowConsolidatedForecast();
  bool LoadConsolidatedForecast();
  std::string BuildConsolidatedForecastSql(const std::vector<std::string>& full_names);
  std::string BuildConsolidatedPlanSql(const std::vector<std::string>& full_names);
  void FillConsolidatedGrid();
  void SumConsolidatedTarget();
  // Each listed column as wide as its widest text + 4 pixels; a grid without rows keeps them.
  void AutoSizeGridColumns(TStringGrid& grid, const std::vector<int>& columns);
  void EnablePlanCommands();
  void DisablePlanCommands();
  void RunOverdueCheck();
  // The cursor of ForecastDataSet on its first overdue item; false when none (or on a failure).
  bool HasOverdueItems();
  void ShowOverdueItems();
  void ViewOverdueItems1Click();
  void AmortizeQuartetlyValues1Click();
  // The twelve-month grid filled again and the row of item `forecast_id` made current.
  void RefillAndSelectItem(const std::string& forecast_id);
  // The plan SELECT of the last consolidated view.
  std::string ConsolidatedPlanSql;

  // ---- Commands ---------------------------------------------------------------------------
  void OpenForecastExport();
  void ShowTab(QWidget* page);
  void BaseTsDetailShow();
  void BaseTsSummaryShow();
  void dsForecastStateChange();
  // The overdue check the window posts itself once it is shown (frm_main_forecast_others.cpp).
  void OverdueCheckMessage();

  // The texts of the entry boxes emptied.
  void ClearEntryBoxes();

  // ---- "Add to Forecast": item entry and project import (frm_main_forecast_entry.cpp) -----
  // The percentage of the target CalculatePercentToPlan found last.
  double PercentOfPlan = 0;
  void SetupEntryHandlers();
  // A company chosen: its contacts and projects listed, a new item begun.
  void DBcboCompanyClick();
  // The price list's current product into the boxes (the new item begun, or kept).
  void TakeProductFromGrid();
  // The boxes priced; false (said, unless the figures do not fit) when they hold no usable price.
  bool CalculateNetSalesPrice();
  // The four dialogs and the new item's fields; false when the item was given up (cancelled).
  bool CollectNewItemDetails();
  // The item's "item created" history row on TrackerDataSet.
  void AppendCreationHistory(const std::string& forecast_id, int stage);
  // PercentOfPlan of `net` against SalesTarget; false with a target of 0.
  bool CalculatePercentToPlan(Currency net);
  // "Upload To Forecast": as Save, the new item begun when none is.
  void cmdSendToForecastClick();
  // The steps of Save and "Upload To Forecast"; true when an item was added.
  bool AddItem(bool from_button);
  // The account's project names into cboProjectName's list (the projects' after-scroll handler
  // detached meanwhile, and attached again whatever happens).
  void FillProjectNameList();
  void cboProjectNameDropDown();
  void cboProjectNameChange(const std::string& text);
  // The project's parts ticked in "Project Parts" appended to ChosenProjectParts.
  void ChooseProjectPartsForImport();
  // Each chosen part of the project through its own dialogs into an item with its history.
  void ImportChosenProjectParts();

  // ---- Reports, report feeds and tools (frm_main_forecast_reports.cpp, ..._tools.cpp) -------
  // The forecast SELECT the last sales-cycle filter or its removal was built on.
  std::string UnfilteredForecastSql;
  // The user whose forecast is shown while ViewingOtherForecast; empty until one was chosen.
  std::string ViewedUserName;
  // The SELECT of the last consolidated view.
  std::string ConsolidatedForecastSql;
  // The price list's sort of the last title click (the first click sorts descending).
  bool ProductSortDescending = false;
  // "Print Preview" and "Print": the report of the "12 Month View" or of the quarter tab shown
  // (nothing on another tab). A feed that cannot be written raises, and no report runs.
  void PrintPreview() override;
  void PrintReport() override;
  void PrintShownView(TReportDevice device);
  // Forecast/FCast12.txt from forecastgrid1, and the report's rows from its cells.
  void WriteTwelveMonthReportFeed();
  // Forecast/FCastQtr.txt from the grid of quarter q (1 .. 4), and the report's rows.
  void WriteQuarterReportFeed(int q);
  void FillTwelveMonthReportLabels();
  void FillQuarterReportLabels(int q);
  // The reports as last built (made at the first use, their previews maximised at 100 %).
  TReport& TwelveMonthReport();
  TReport& QuarterReport();
  void MakeReports();
  void SetupToolHandlers();
  // "Export Forecast To CSV File": the save dialog, then ForecastDataSet's rows as they show.
  void ExportForecastTocsv1Click();
  // "Filter Forecast By Sales Cycle" and "Remove Filter On Forecast".
  void FilterBySalesCycle1Click();
  void RemoveFilter1Click();
  void ApplySalesCycleFilter(int stage);
  void ClearSalesCycleFilter();
  // cdsForecast opened once on UnfilteredForecastSql + `condition` (its own SQL text and owner
  // put back after, also on failure), then the funnel, the "12 Month View" and the year filter.
  void RunSalesCycleFilter(const std::string& condition);
  void ShowFilteredItems();
  // The price list moved to the first product whose part number (description) begins with the
  // search box's text, ignoring case.
  void cmdPartNumberSearchClick();
  void cmdDescriptionSearchClick();
  void dbGrdMainForecastTitleClick(TColumn& column);
  // A part number typed or taken while no item is being entered begins one.
  void txtPartNoChange();
  // The company shown becomes the company box's hint (a long name is read there in full).
  void DBcboCompanyMouseMove();

 protected:
  // The double-click on the sales target.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetupAddPage();
  void SetupSummaryPage();
  void SetupOtherPages();
  void SetupQuarterPages();
  void SetupSummaryPages();
  void SetupKbePage();
  void SetupMenus();
  // Closes the window while it is being made: the maker does not show it then.
  void CloseWhileOpening();
  TdmDbiSoloDorvik& dm_;
  std::unique_ptr<TWholeAmountsHold> whole_amounts_;
  TBookmark saved_account_, saved_contact_;
  std::string saved_projects_filter_;
  bool saved_projects_filtered_ = false;
  bool positions_saved_ = false;
  bool projects_filter_saved_ = false;
  bool product_layout_loaded_ = false;
  int shown_year_index_ = -1;
  bool closing_ = false;
  // The two reports and the rows they print (frm_main_forecast_reports.cpp).
  struct TForecastReports;
  std::shared_ptr<TForecastReports> reports_;
};

// The open forecast window, or null.
TfrmMainForecast* OpenForecastWindow();

}  // namespace dorvik
