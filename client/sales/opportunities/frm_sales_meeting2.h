// TfrmSalesMeeting2 ("Sales Meetings"): the module window of the meeting reports, an MDI child of
// the main window (one instance). It lists the opportunities, projects and forecast items sent
// to meetings (ReportType), for one employee (at opening the user), one region or one kind of
// report; previews or designs the meeting report of the selected record, and takes records out
// of the meetings ("Not Assigned").
//
// The lists run through a query dataset of the window's own: the data module's shared scratch
// query is also used by its look-ups and by pickers, which would swap the rows under the grids.
//
// Report templates are SalesMeeting/<type>/{Opportunity,Project,Forecast}.rtm under the program
// folder; the report offers the pipelines of the record's kind only. Meeting lists show every
// user's records: rights are the client's, as for the other lists.
//
// Everything runs on the GUI thread; messages go through the UiDriver (caption "Dorvik").
#pragma once

#include <QComboBox>
#include <QPointer>
#include <QTabWidget>
#include <memory>
#include <string>

#include "client/core/base/frm_sub_form.h"
#include "client/sales/opportunities/sales_meeting_lists.h"
#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup.h"
#include "relay/client_dataset.h"

namespace dorvik {

class TdmDbiSoloDorvik;
class TReport;
class TReportDesigner;

class TfrmSalesMeeting2 : public TfrmSubForm {
  Q_OBJECT

 public:
  // Builds the window on the running data module and runs its creation (FormCreate).
  // Requires: dmDbiSoloDorvik() exists and outlives the window.
  explicit TfrmSalesMeeting2(QWidget* owner = nullptr);
  ~TfrmSalesMeeting2() override;

  TDBLookupComboBox *cboEmployee = nullptr, *cboRegion = nullptr;
  QComboBox* cboReportType = nullptr;  // "Weekly", "Monthly", "Sales Meeting", "View All"
  TButton *cmdPrintPreview = nullptr, *cmdDesign = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QWidget *tsOpportunities = nullptr, *tsProjects = nullptr, *tsForecasts = nullptr;
  TDBGrid *grdOpportunities = nullptr, *grdProjects = nullptr, *grdForecasts = nullptr;

  // The lists' own query and its source.
  TRelayClientDataSet qryMeetingList;
  TDataSource dsMeetingList, dsEmployees, dsRegions;

  // ---- Window state ------------------------------------------------------------------------
  TMeetingFilter Filter;        // one filter at a time
  bool SortDescending = false;  // shared by the three grids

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

  // ---- Events --------------------------------------------------------------------------------
  void cboEmployeeClick();
  void cboRegionClick();
  void cboReportTypeChange();
  void PageControl1Change();
  void GridTitleClick(TDBGrid& grid, TColumn& column);
  // Runs the statement of the tab in front for the filter set.
  void ReloadList();
  // The meeting report of the current row: preview, or the designer.
  void PreviewReport();
  void DesignReport();

  // The tab in front and its list.
  TMeetingList ShownList() const;
  // The template of a kind ("Opportunity", "Project", "Forecast") and a type; empty for a type
  // that is none of the three. Makes the type's folder.
  static std::string TemplatePath(const std::string& kind, const std::string& type);

  // The report and the open designer (tests).
  TReport& Report() { return *report_; }
  TReportDesigner* Designer() const;

 private:
  void SetupControls();
  void ConnectEvents();
  void SetGridColumns(TMeetingList list);
  // Loads the record of the current row into the data module's datasets; false when there is
  // none (empty key, project not found, forecast failed). `report_type` gets its ReportType.
  bool LoadRecord(TMeetingList list, std::string& report_type);
  // Offers the kind's pipelines only.
  void OfferPipelines(TMeetingList list);
  static const char* KindName(TMeetingList list);

  TdmDbiSoloDorvik& dm_;
  std::unique_ptr<TReport> report_;
  QPointer<TReportDesigner> designer_;
  bool setting_filters_ = false;
};

}  // namespace dorvik
