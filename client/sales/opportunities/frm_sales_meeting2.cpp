/*
 * Shows opportunities, projects or forecasts picked for sales meetings in three tabs, and previews
 * or designs a report on the current row. One read-only query feeds whichever grid is shown: a
 * change of tab or filter rebuilds its statement from the shown tab and the one active filter.
 * Record operations and reports take the key from that query, load the full record into the shared
 * data module's datasets and work on it there. Preview and designer share a single report object,
 * so a designer still open is destroyed before the report gets new data.
 */
#include "client/sales/opportunities/frm_sales_meeting2.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiSubWindow>
#include <QVBoxLayout>
#include <utility>
#include <vector>

#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/base/cde_grid_helpers.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/lookups.h"
#include "client/core/data/navigation.h"
#include "client/sales/opportunities/dlg_opportunity_report_selection.h"
#include "client/sales/shared/cde_sales_forms.h"
#include "platform/office/reports/report.h"
#include "platform/office/reports/report_designer.h"
#include "platform/os/paths.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

constexpr char kNewRecord[] =
    "You can not create a new sales meeting using this module\rYou must go into the required "
    "module and assign a Report type";
constexpr char kRemoveQuestion[] =
    "Are you sure you want to remove the selected record from the Sales Meeting module ?";
constexpr char kSelectRecord[] = "Please select a record from the grid";
constexpr char kNoTemplate[] =
    "There was no template found for this Report\rYou need to contact your administrator to get "
    "a copy of the template, or design one using the design button";
constexpr char kNewTemplate[] =
    "No existing Template was found for this Report so you will need to design a new one\rPlease "
    "make sure you save the new Report before closing the designer";
constexpr char kNoData[] =
    "You must have active data before you can design a Report\rMake sure you can see at least 1 "
    "record in the grid";
// DeleteRecord writes this to ReportType. TemplatePath has no folder for it.
constexpr char kNotAssigned[] = "Not Assigned";

// Puts a dataset's statement and parameter values back, leaving its rows as they are.
class TStatementKeeper {
 public:
  // Copies the statement and the parameter values at once, so the keeper must be created before
  // the dataset's SQL is changed. It holds a reference, and the dataset must outlive it.
  explicit TStatementKeeper(TRelayClientDataSet& dataset) : dataset_(dataset), sql_(dataset.SQL()) {
    for (int i = 0; i < dataset.Params().Count(); ++i) {
      params_.emplace_back(dataset.Params()[i].Name(), dataset.Params()[i].Value());
    }
  }
  ~TStatementKeeper() {
    // An exception leaving a destructor would end the program, so a failed restore is swallowed
    // here.
    try {
      dataset_.SetSQLKeepingRows(sql_);
      for (const auto& [name, value] : params_) {
        // The values go back after the statement and are matched by name; a name that the dataset
        // no longer has is skipped.
        if (TParam* param = dataset_.Params().FindParam(name)) param->SetValue(value);
      }
    } catch (const std::exception&) {
    }
  }
  // A copy would restore the same dataset a second time, possibly over a newer statement.
  TStatementKeeper(const TStatementKeeper&) = delete;
  TStatementKeeper& operator=(const TStatementKeeper&) = delete;

 private:
  TRelayClientDataSet& dataset_;
  const std::string sql_;
  std::vector<std::pair<std::string, Variant>> params_;
};

}  // namespace

// ==== Construction =============================================================================

TfrmSalesMeeting2::TfrmSalesMeeting2(QWidget* owner)
    : TfrmSubForm(owner),
      dm_(*dmDbiSoloDorvik()),
      report_(std::make_unique<TReport>("rptSalesMeeting")) {
  SetName("frmSalesMeeting2");
  qryMeetingList.SetName("qryMeetingList");
  // The list is for reading; DeleteRecord changes records through the data module's datasets
  // instead.
  qryMeetingList.EditMode = emReadOnly;
  dsMeetingList.SetDataSet(&qryMeetingList);
  // Controls come first, then their events, then FormCreate at the end, which uses the controls
  // and loads the first list.
  SetupControls();
  ConnectEvents();

  // The empty report designs start from: three bands, Letter paper, shown on the screen.
  TReport& report = *report_;
  report.Page().SetPaper(TPaperKind::kLetter);
  report.SetFormatSettings(DefaultFormatSettings());
  report.AddBand(TBandKind::kPageHeader, "ppHeaderBand1", 13.229);
  report.AddBand(TBandKind::kDetail, "ppDetailBand1", 13.229);
  report.AddBand(TBandKind::kPageFooter, "ppFooterBand1", 13.229);
  report.DeviceType = TReportDevice::kScreen;
  FormCreate();
}

TfrmSalesMeeting2::~TfrmSalesMeeting2() {
  // The designer works on *report_ and is a child of this form. Left to Qt, it would be destroyed
  // with the other children, after the members and so after the report are gone. It must therefore
  // be deleted here.
  if (designer_) delete designer_.data();
}

TReportDesigner* TfrmSalesMeeting2::Designer() const { return designer_.data(); }

void TfrmSalesMeeting2::SetupWindow() {
  // Inside an MDI area the surrounding frame has to move, not the form within it. With another
  // parent or none, the cast gives null and nothing moves.
  if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) frame->move(0, 0);
  resize(662, 474);
  SetCaption("Sales Meetings");
}

void TfrmSalesMeeting2::SetupControls() {
  pnlSubForm->hide();
  DBNavigator1->hide();
  auto* top = NewControl<QWidget>(BaseTsDetail, "pnlTop");
  cboEmployee = NewControl<TDBLookupComboBox>(top, "cboEmployee");
  cboRegion = NewControl<TDBLookupComboBox>(top, "cboRegion");
  cboReportType = NewControl<QComboBox>(top, "cboReportType");
  cboReportType->addItems({"Weekly", "Monthly", "Sales Meeting", "View All"});
  // No report type is chosen at first, because FormCreate starts with the employee filter.
  cboReportType->setCurrentIndex(-1);
  auto* report = NewControl<QGroupBox>(top, "grpReport", QStringLiteral("Report"));
  cmdPrintPreview = NewControl<TButton>(report, "cmdPrintPreview", "...");
  cmdDesign = NewControl<TButton>(report, "cmdDesign", "...");
  {
    auto* grid = new QGridLayout(report);
    grid->addWidget(BuddyLabel(report, "lblPrintPreview", "Print Preview", cmdPrintPreview), 0, 0);
    grid->addWidget(cmdPrintPreview, 0, 1);
    grid->addWidget(BuddyLabel(report, "lblDesign", "Design", cmdDesign), 1, 0);
    grid->addWidget(cmdDesign, 1, 1);
  }
  {
    auto* grid = new QGridLayout(top);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(BuddyLabel(top, "lblEmployee", "View By Employee", cboEmployee), 0, 0);
    grid->addWidget(cboEmployee, 0, 1);
    grid->addWidget(BuddyLabel(top, "lblRegion", "View By Region", cboRegion), 1, 0);
    grid->addWidget(cboRegion, 1, 1);
    grid->addWidget(BuddyLabel(top, "lblReportType", "View By Report Type", cboReportType), 2, 0);
    grid->addWidget(cboReportType, 2, 1);
    grid->addWidget(report, 0, 2, 3, 1);
    grid->setColumnStretch(1, 1);
  }
  PageControl1 = NewControl<QTabWidget>(BaseTsDetail, "PageControl1");
  PageControl1->setTabPosition(QTabWidget::South);
  // Builds one tab with its grid, stores the grid in the member passed by reference and returns
  // the page. The page starts without a parent and passes to the tab control in addTab.
  auto tab = [this](const char* name, const char* caption, const char* grid_name, TDBGrid*& grid) {
    QWidget* page = NewControl<QWidget>(nullptr, name);
    grid = NewControl<TDBGrid>(page, grid_name);
    grid->SetReadOnly(true);
    grid->SetOptions(grid->Options() | dgRowSelect | dgMultiSelect);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grid);
    PageControl1->addTab(page, QString::fromUtf8(caption));
    return page;
  };
  tsOpportunities = tab("tsOpportunities", "Opportunities", "grdOpportunities", grdOpportunities);
  tsProjects = tab("tsProjects", "Projects", "grdProjects", grdProjects);
  tsForecasts = tab("tsForecasts", "Forecasts", "grdForecasts", grdForecasts);
  auto* detail = static_cast<QVBoxLayout*>(BaseTsDetail->layout());
  // The base page must have a vertical layout that ends in this stretch. The taken item belongs to
  // the caller, so it is deleted.
  delete detail->takeAt(detail->count() - 1);  // the base page's closing stretch
  detail->addWidget(top);
  detail->addWidget(PageControl1, 1);
}

void TfrmSalesMeeting2::ConnectEvents() {
  cboEmployee->OnChange = [this] {
    // OnChange can also fire when code sets the key, so setting_filters_ tells the form's own
    // changes from the user's. Without the test, clearing one box would start that box's filter.
    if (!setting_filters_) RunGuarded([this] { cboEmployeeClick(); });
  };
  cboRegion->OnChange = [this] {
    if (!setting_filters_) RunGuarded([this] { cboRegionClick(); });
  };
  // activated comes only from a choice by the user, not from setCurrentIndex, so this box needs no
  // test of setting_filters_.
  connect(cboReportType, qOverload<int>(&QComboBox::activated), this,
          [this] { RunGuarded([this] { cboReportTypeChange(); }); });
  // Connected after the tabs were added; otherwise the first addTab, which changes the current
  // page, would already load a list.
  connect(PageControl1, &QTabWidget::currentChanged, this,
          [this] { RunGuarded([this] { PageControl1Change(); }); });
  for (TDBGrid* grid : {grdOpportunities, grdProjects, grdForecasts}) {
    // The grid pointer is captured by value, since the loop variable is gone by the time a title
    // is clicked.
    grid->OnTitleClick = [this, grid](TColumn& column) { GridTitleClick(*grid, column); };
    grid->OnDblClick = [this] { RunGuarded([this] { PreviewReport(); }); };
  }
  cmdPrintPreview->OnClick = [this] { PreviewReport(); };
  cmdDesign->OnClick = [this] { DesignReport(); };
}

void TfrmSalesMeeting2::FormCreate() {
  TfrmSubForm::FormCreate();
  setProperty("HelpContext", 5060);
  // The region list is opened for the current user, so the parameter is set before Open. A list
  // that is already open is left as it is, and a failure is swallowed so that the window still
  // opens.
  try {
    if (!dm_.cdsRegions.Active()) {
      dm_.cdsRegions.Params().ParamByName("sUsername").SetAsString(dm_.CurrentUserName);
      dm_.cdsRegions.Open();
    }
  } catch (const std::exception&) {
  }
  try {
    if (!dm_.cdsEmployees.Active()) dm_.cdsEmployees.Open();
  } catch (const std::exception&) {
  }
  dsEmployees.SetDataSet(&dm_.cdsEmployees);
  dsRegions.SetDataSet(&dm_.cdsRegions);
  cboEmployee->SetListSource(&dsEmployees);
  // The key is the full name itself, so the key set below and the text read in cboEmployeeClick
  // are the same kind of value.
  cboEmployee->SetKeyField("FullName");
  cboEmployee->SetListField("FullName");
  cboRegion->SetListSource(&dsRegions);
  cboRegion->SetKeyField("Region");
  cboRegion->SetListField("Region");
  // The form starts with the current user's own records.
  Filter = {TMeetingFilterKind::kEmployee, dm_.GetUserFullName(), {}};
  // Keeps cboEmployeeClick from running here, before the first tab has its columns; the list is
  // loaded once, at the end of this method.
  setting_filters_ = true;
  cboEmployee->SetKeyValue(Variant(Filter.value));
  setting_filters_ = false;
  try {
    // removeTab takes the page out of the tab control without deleting it, so BaseTsSummary
    // remains a valid pointer.
    BasePgeCtrl->removeTab(BasePgeCtrl->indexOf(BaseTsSummary));
  } catch (const std::exception&) {
  }
  PageControl1->setCurrentWidget(tsOpportunities);
  // Opportunities was added first and is already current, so setCurrentWidget sends no signal. The
  // first load has to be called directly.
  PageControl1Change();
}

// ==== Filters and lists ========================================================================

void TfrmSalesMeeting2::cboEmployeeClick() {
  // One filter is active at a time: the other two boxes are cleared under the flag, then Filter is
  // replaced as a whole. The region and report type handlers follow the same steps.
  setting_filters_ = true;
  cboRegion->SetKeyValue(Variant());
  cboReportType->setCurrentIndex(-1);
  setting_filters_ = false;
  Filter = {TMeetingFilterKind::kEmployee, cboEmployee->Text(), {}};
  ReloadList();
}

void TfrmSalesMeeting2::cboRegionClick() {
  setting_filters_ = true;
  cboEmployee->SetKeyValue(Variant());
  cboReportType->setCurrentIndex(-1);
  setting_filters_ = false;
  Filter = {TMeetingFilterKind::kRegion, cboRegion->Text(), {}};
  ReloadList();
}

void TfrmSalesMeeting2::cboReportTypeChange() {
  setting_filters_ = true;
  cboEmployee->SetKeyValue(Variant());
  cboRegion->SetKeyValue(Variant());
  setting_filters_ = false;
  // Choosing Monthly gives a filter of kind kReportType with the value "Monthly" and an empty user
  // name. View All is passed on as a value in the same way.
  Filter = {TMeetingFilterKind::kReportType, cboReportType->currentText().toStdString(), {}};
  ReloadList();
}

// Opportunities is the fallback, which also covers a tab control with no current page.
TMeetingList TfrmSalesMeeting2::ShownList() const {
  QWidget* shown = PageControl1->currentWidget();
  if (shown == tsProjects) return TMeetingList::kProjects;
  if (shown == tsForecasts) return TMeetingList::kForecasts;
  return TMeetingList::kOpportunities;
}

// Both steps ask ShownList, so the grid's columns and the query's statement belong to the same
// list. Calling one without the other would pair columns with foreign fields.
void TfrmSalesMeeting2::PageControl1Change() {
  SetGridColumns(ShownList());
  ReloadList();
}

void TfrmSalesMeeting2::SetGridColumns(TMeetingList list) {
  struct Col {
    const char* field;
    const char* title;
    int width;
    bool visible;
  };
  // An empty title means that the field name serves as the heading, so Status is shown as
  // "Status". The hidden columns are key fields; the record operations read those keys from
  // qryMeetingList, not from the grid.
  std::vector<Col> columns;
  TDBGrid* grid = grdOpportunities;
  switch (list) {
    case TMeetingList::kOpportunities:
      columns = {{"LastVisit", "Last Visit", 100, true},
                 {"AccountName", "Account Name", 120, true},
                 {"QuotedPriceValue", "Quoted Price", 100, true},
                 {"ExpPriceValue", "Expected Price", 100, true},
                 {"OpportunityID", "", 64, false},
                 {"ReportType", "Report Type", 150, true}};
      break;
    case TMeetingList::kProjects:
      grid = grdProjects;
      columns = {{"ProjectID", "", 64, false},
                 {"StartDate", "Start Date", 64, true},
                 {"EnteredBy", "Entered By", 100, true},
                 {"ProjectName", "Project Name", 130, true},
                 {"Status", "", 90, true},
                 {"AccountNo", "", 64, false},
                 {"AccountName", "Account Name", 120, true},
                 {"ReportType", "Report Type", 150, true}};
      break;
    case TMeetingList::kForecasts:
      grid = grdForecasts;
      columns = {{"ForecastID", "", 64, false},
                 {"Date", "", 64, true},
                 {"Company", "", 120, true},
                 {"Description", "", 150, true},
                 {"Qty", "", 60, true},
                 {"NetSalesPrice", "Net Price", 100, true},
                 {"ReportType", "Report Type", 120, true}};
      break;
  }
  // The three grids share one query whose fields change with the list. The grids not shown are
  // detached so that they do not look for their fields in another list's result.
  for (TDBGrid* other : {grdOpportunities, grdProjects, grdForecasts}) {
    if (other != grid) other->SetDataSource(nullptr);
  }
  // The columns are rebuilt on each change of tab; without Clear they would pile up.
  grid->Columns().Clear();
  for (const Col& c : columns) {
    grid->Columns().Add(c.field, c.title[0] != '\0' ? c.title : c.field, c.width).Visible =
        c.visible;
  }
  // Attached after the columns are complete, so the grid meets the data with its final set.
  grid->SetDataSource(&dsMeetingList);
}

void TfrmSalesMeeting2::ReloadList() {
  // Works on a copy, so the user name looked up for forecasts does not stay in Filter when the
  // user moves to another tab.
  TMeetingFilter filter = Filter;
  // Forecasts filtered by employee need the user name in addition to the full name that the box
  // holds. The other lists and filter kinds leave it empty.
  if (filter.kind == TMeetingFilterKind::kEmployee && ShownList() == TMeetingList::kForecasts) {
    filter.user_name = dm_.Lookups().UserNameOfFullName(filter.value);
  }
  TCursorGuard wait(TCursor::crSQLWait);
  qryMeetingList.Close();
  // The socket is taken afresh from cdsLiveQuery at each reload, so the list uses the connection
  // that dataset has at that moment. The query is closed before its socket and statement change.
  qryMeetingList.SetSocket(dm_.cdsLiveQuery.Socket());
  qryMeetingList.SetSQL(MeetingListSql(ShownList(), filter));
  qryMeetingList.Open();
}

void TfrmSalesMeeting2::GridTitleClick(TDBGrid& grid, TColumn& column) {
  if (column.Title.empty()) return;
  // One flag serves the three grids, so the direction alternates from click to click, whichever
  // column is clicked. It flips before the sort, and a failed sort leaves it flipped.
  SortDescending = !SortDescending;
  try {
    SortGridColumn(grid, column, SortDescending);
  } catch (const std::exception&) {
  }
}

// ==== Record operations ========================================================================

void TfrmSalesMeeting2::ExportUploadHtml() { HtmlUploadNotAvailable(); }

void TfrmSalesMeeting2::PrintPreview() { PreviewReport(); }

void TfrmSalesMeeting2::PrintReport() { PreviewReport(); }

bool TfrmSalesMeeting2::NewRecord() {
  SalesInform(kNewRecord);
  return true;
}

// Nothing is edited in this form's lists, so there is nothing to cancel or save.
bool TfrmSalesMeeting2::CancelEdit() { return true; }

bool TfrmSalesMeeting2::SaveRecord() { return true; }

// Removes the record from the meeting lists, not from the database: its ReportType becomes "Not
// Assigned". An answer other than Yes changes nothing. The result is true on each path, so it does
// not tell the caller whether a record was changed.
bool TfrmSalesMeeting2::DeleteRecord() {
  if (MessageBox(kRemoveQuestion, kDorvik, TMsgIcon::Question, TMsgButtons::YesNoCancel) != mrYes) {
    return true;
  }
  const TMeetingList list = ShownList();
  switch (list) {
    case TMeetingList::kOpportunities: {
      const std::string id = CurrentText(qryMeetingList, "OpportunityID");
      if (id.empty()) {
        ShowMessage(kSelectRecord);
        return true;
      }
      dm_.Navigation().OpenOpportunity(id);
      TRelayClientDataSet& row = dm_.cdsOpportunities;
      // The list may be older than the data: if the opportunity is no longer found, no edit is
      // started.
      if (!row.IsEmpty()) {
        row.Edit();
        row.FieldByName("ReportType").SetAsString(kNotAssigned);
        row.Post();
      }
      break;
    }
    case TMeetingList::kProjects: {
      const std::string account_no = CurrentText(qryMeetingList, "AccountNo");
      // Projects are opened by account, so a row without an account number cannot be reached this
      // way.
      if (account_no.empty()) return true;
      const std::string id = CurrentText(qryMeetingList, "ProjectID");
      dm_.Navigation().OpenProjectsOfAccount(account_no);
      TRelayClientDataSet& projects = dm_.cdsProjects;
      // The dataset holds the account's projects, so the right one must be made current before
      // Edit, or another project would be changed.
      if (projects.Locate("ProjectID", Variant(id), 0)) {
        projects.Edit();
        projects.FieldByName("ReportType").SetAsString(kNotAssigned);
        projects.Post();
      }
      break;
    }
    case TMeetingList::kForecasts: {
      if (CurrentText(qryMeetingList, "ForecastID").empty()) return true;
      std::string report_type;
      // For a forecast LoadRecord returns true even when the select finds no row, so the count is
      // checked before Edit.
      if (LoadRecord(list, report_type) && dm_.cdsForecast.RecordCount() == 1) {
        dm_.cdsForecast.Edit();
        dm_.cdsForecast.FieldByName("ReportType").SetAsString(kNotAssigned);
        dm_.cdsForecast.Post();
      }
      break;
    }
  }
  // The change was made in another dataset, so the list does not show it until it is read again.
  ReloadList();
  return true;
}

// ==== Reports ==================================================================================

const char* TfrmSalesMeeting2::KindName(TMeetingList list) {
  switch (list) {
    case TMeetingList::kProjects:
      return "Project";
    case TMeetingList::kForecasts:
      return "Forecast";
    case TMeetingList::kOpportunities:
      // Leaves the switch so that the last return serves both this list and a value outside the
      // enumeration.
      break;
  }
  return "Opportunity";
}

// Gives the template file for a kind of record and a report type: "Project" and "Monthly" give the
// sales meeting folder followed by /Monthly/Project.rtm. Other types, such as "Not Assigned", give
// an empty string, which callers must test. The folder is created on the way, the file is not.
std::string TfrmSalesMeeting2::TemplatePath(const std::string& kind, const std::string& type) {
  if (type != "Weekly" && type != "Monthly" && type != "Sales Meeting") return {};
  const std::string folder = GetSalesMeetingFolder() + "/" + type + "/";
  ForceDirectories(folder);
  return folder + kind + ".rtm";
}

// Loads the list's current row as a full record into the data module's datasets, where
// DeleteRecord and OfferPipelines find it. False means no key, or a record that could not be
// loaded; report_type is then not to be relied on. These datasets are shared, so the call changes
// what other users of them see.
bool TfrmSalesMeeting2::LoadRecord(TMeetingList list, std::string& report_type) {
  switch (list) {
    case TMeetingList::kOpportunities: {
      const std::string id = CurrentText(qryMeetingList, "OpportunityID");
      if (id.empty()) return false;
      dm_.Navigation().OpenOpportunityWithBlobs(id);
      report_type = CurrentText(dm_.cdsOpportunities, "ReportType");
      return !dm_.cdsOpportunities.IsEmpty();
    }
    case TMeetingList::kProjects: {
      const std::string id = CurrentText(qryMeetingList, "ProjectID");
      const std::string account_no = CurrentText(qryMeetingList, "AccountNo");
      if (id.empty()) return false;
      dm_.Navigation().OpenProjectsOfAccount(account_no);
      // The account's other projects stay loaded; Locate makes the chosen one current, and the
      // report pipeline is limited to the current record.
      if (!dm_.cdsProjects.Locate("ProjectID", Variant(id), 0)) return false;
      report_type = CurrentText(dm_.cdsProjects, "ReportType");
      return true;
    }
    case TMeetingList::kForecasts: {
      const std::string id = CurrentText(qryMeetingList, "ForecastID");
      if (id.empty()) return false;
      try {
        // The keepers live until the end of the try block. By then the forecast's rows are loaded
        // and the former statements go back without disturbing them, so a later open elsewhere
        // does not run these one-record selects. They also restore the statements when an Open
        // throws.
        TStatementKeeper forecast(dm_.cdsForecast);
        TStatementKeeper tracker(dm_.cdsDateTracker);
        dm_.cdsForecast.Close();
        dm_.cdsDateTracker.Close();
        dm_.cdsForecast.SetSQL("Select * from Forecast Where ForecastID = " + QuotedStr(id));
        dm_.cdsForecast.Open();
        // Tracker rows marked as deleted remain in the table, so the select has to leave them out.
        dm_.cdsDateTracker.SetSQL("Select * from DateTracker Where ForecastID = " + QuotedStr(id) +
                                  " AND RecordState <> " + QuotedStr("Deleted Record"));
        dm_.cdsDateTracker.Open();
      } catch (const std::exception&) {
        return false;
      }
      report_type = CurrentText(dm_.cdsForecast, "ReportType");
      return true;
    }
  }
  return false;
}

void TfrmSalesMeeting2::OfferPipelines(TMeetingList list) {
  TReport& report = *report_;
  // The same report object serves the three lists, so the pipelines of the previous record must go
  // before new ones are added.
  report.ClearPipelines();
  auto current = [&report](const char* name, TDataSet& dataset) {
    // The main dataset can hold more than the chosen record, as with an account's projects; the
    // report must print the current one alone. The detail pipelines below do not get this limit,
    // so their rows are run through in full.
    report.AddPipeline(name, &dataset).CurrentRecordOnly = true;
  };
  switch (list) {
    case TMeetingList::kOpportunities:
      current("Opportunities", dm_.cdsOpportunities);
      // The body repeats over this pipeline, so its name must match the one registered above.
      report.Body().Pipeline = "Opportunities";
      break;
    case TMeetingList::kProjects:
      current("Projects", dm_.cdsProjects);
      report.AddPipeline("Products", &dm_.cdsProjectParts);
      report.AddPipeline("Activities", &dm_.cdsProjectActivities);
      report.AddPipeline("SalesTeam", &dm_.cdsProjectSalesTeam);
      report.AddPipeline("Milestones", &dm_.cdsProjectMilestones);
      report.AddPipeline("ProjectTeam", &dm_.cdsProjectTeam);
      report.Body().Pipeline = "Projects";
      break;
    case TMeetingList::kForecasts:
      current("Forecast", dm_.cdsForecast);
      report.AddPipeline("DateTracker", &dm_.cdsDateTracker);
      report.Body().Pipeline = "Forecast";
      break;
  }
  // The lists hold only the rows loaded for the record: never reopen them with other rows.
  for (TReportPipeline* pipeline : report.Pipelines()) pipeline->OpenDataSource = false;
}

// Loads the record, settles the report type, finds the template and prints to the screen. A row
// without a key or a declined type ends it quietly; a missing template is reported.
void TfrmSalesMeeting2::PreviewReport() {
  const TMeetingList list = ShownList();
  std::string report_type;
  if (!LoadRecord(list, report_type)) return;
  std::string type = SingleReportType(report_type);
  // An empty result means that the record's text does not settle on one type, so the user is
  // asked.
  if (type.empty()) type = AskReportType(this);
  if (type == "No Selection") return;
  const std::string path = TemplatePath(KindName(list), type);
  if (path.empty() || !FileExists(path)) {
    SalesInform(kNoTemplate);
    return;
  }
  // An open designer works on this same report, so it must be gone before the pipelines and the
  // template are replaced.
  if (designer_) delete designer_.data();
  OfferPipelines(list);
  report_->TemplateFileName = path;
  if (!report_->LoadTemplate()) return;
  // Set after the template is loaded, so the output goes to the screen whatever the load did to
  // the device.
  report_->DeviceType = TReportDevice::kScreen;
  report_->Print();
}

// Takes the same route as PreviewReport but ends in the designer, and it accepts a template that
// does not exist yet. It needs a loaded record, so that the designer has live data to show.
void TfrmSalesMeeting2::DesignReport() {
  const TMeetingList list = ShownList();
  std::string key;
  switch (list) {
    case TMeetingList::kOpportunities:
      key = CurrentText(qryMeetingList, "OpportunityID");
      break;
    case TMeetingList::kProjects:
      key = CurrentText(qryMeetingList, "ProjectID");
      break;
    case TMeetingList::kForecasts:
      key = CurrentText(qryMeetingList, "ForecastID");
      break;
  }
  // Tested before LoadRecord, which returns false without a message; this way the user learns why
  // nothing opens.
  if (key.empty()) {
    SalesInform(kNoData);
    return;
  }
  std::string report_type;
  // Stricter than the preview: a record with an empty report type stops here instead of leading to
  // the question.
  if (!LoadRecord(list, report_type) || report_type.empty()) return;
  std::string type = SingleReportType(report_type);
  if (type.empty()) type = AskReportType(this);
  if (type == "No Selection") return;
  const std::string path = TemplatePath(KindName(list), type);
  if (path.empty()) return;
  if (designer_) delete designer_.data();
  OfferPipelines(list);
  // Set before the file test, so the report carries the path in both cases, including a template
  // that is still to be created.
  report_->TemplateFileName = path;
  if (FileExists(path)) {
    report_->LoadTemplate();
  } else {
    SalesInform(kNewTemplate);
  }
  TReportDesignerOptions options;
  options.caption = "ReportBuilder";
  options.settings_file = GetRBuilderIniPath();
  // The designer refers to report_ rather than to a copy, so the report must outlive it; the
  // destructor sees to that order.
  designer_ = new TReportDesigner(*report_, options, this);
  // Closing the window destroys the designer, which is why designer_ is tested before it is
  // deleted elsewhere.
  designer_->setAttribute(Qt::WA_DeleteOnClose);
  designer_->setGeometry(100, 50, 600, 400);
  designer_->Show();
}

}  // namespace dorvik
