/*
 * A window that shows one account's projects, the details of the chosen project on inner tabs, and
 * a separate list of projects across accounts. Choosing an account runs ShowAccountProjects, which
 * opens its projects in datasets held by dm_; the project controls are then attached to the
 * current row, and the main contact and the project box follow it. With no project chosen the
 * controls are detached, which keeps them blank. New, cancel, delete and save act on the active
 * inner tab. shown_tab_ remembers the last accepted tab, so that a refused tab change can be
 * undone.
 */
#include "client/sales/projects/frm_projects_main_form2.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMdiSubWindow>

#include "client/core/base/cde_grid_helpers.h"
#include "client/core/base/dlg_date_select.h"
#include "client/core/data/deletions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/navigation.h"
#include "client/sales/projects/dlg_new_project.h"
#include "client/sales/projects/frm_project_linked_records.h"
#include "client/sales/projects/frm_project_notes.h"
#include "client/sales/projects/rep_project.h"
#include "client/sales/shared/cde_sales_forms.h"
#include "client/sales/shared/dlg_opportunity_report_type.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

// Settings section through which a project name, an activity ID and a search flag are handed to
// this window; FormShow and ShowHandedActivity read them and clear them.
constexpr char kScreenSection[] = "ProjectsScreen";
constexpr char kLeaveProjectInfo[] =
    "To create a new Project you must select an Account from the list and then press the New "
    "Record button";
constexpr char kExportQuestion[] =
    "Are you sure you want to export all the Project data in the Account History grid to a HTML "
    "page ?";
constexpr char kProjectsNotOpen[] =
    "The Projects table is not open yet\rYou need to have some data in the summary grid to do an "
    "export";
constexpr char kNoAccount[] =
    "There is no Account associated with this Project\rA valid Project must be created and saved "
    "before sending it to the Sales Meeting Module";
constexpr char kSaveFirst[] =
    "You must save this Project before sending it to the Sales Meeting Module";
// Used when the search flag is set but no project name came with it; it appears in the caption as
// if it were a project.
constexpr char kNoProjectName[] = "No Such Project Name";
// The text ends in a space because the callers append their Where clause directly. AccountNo and
// MainContactNo get no column in the list grid, but dbGridProjectListDblClick reads them from the
// row, so they must stay in the select.
constexpr char kListColumns[] =
    "Select ProjectID,AccountName,AccountNo,ProjectName,StartDate,MainContactNo from Projects ";

// The statuses the hidden status box offers.
const std::vector<std::string> kProjectStatuses = {
    "Project Ongoing",    "Purchase Order Received", "Purchase Order Pending",
    "Project Terminated", "Project Halted",          "Project Delayed"};

void Bind(TDBControlLink* control, TDataSource* source, const char* field) {
  control->SetDataSource(source);
  control->SetDataField(field);
}

}  // namespace

// ==== Construction =============================================================================

TfrmProjectsMainForm2::TfrmProjectsMainForm2(QWidget* owner)
    : TfrmSubForm(owner), dm_(*dmDbiSoloDorvik()) {
  SetName("frmProjectsMainForm2");
  qryProjectList.EditMode = emReadOnly;
  SetupTabs();
  // The handlers are connected before FormCreate runs, so the tab changes FormCreate makes can
  // already reach them.
  ConnectEvents();
  FormCreate();
}

TfrmProjectsMainForm2::~TfrmProjectsMainForm2() = default;

void TfrmProjectsMainForm2::SetupWindow() {
  // Inside an MDI area the parent is the sub-window frame, and that is what has to move. With
  // another parent, or none, the cast gives null and the position is left alone.
  if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) frame->move(0, 0);
  resize(663, 480);
  SetCaption("Projects");
}

void TfrmProjectsMainForm2::ConnectEvents() {
  DbiMainGrid->OnDblClick = [this] { DbiMainGridDblClick(); };
  DbiMainGrid->OnKeyPress = [this](char& key) {
    if (key == '\r') DbiMainGridDblClick();
  };
  dbLcklstAccountName->OnChange = [this] { RunGuarded([this] { dbLcklstAccountNameClick(); }); };
  dbLckLstProjectName->OnChange = [this] { RunGuarded([this] { dbLckLstProjectNameClick(); }); };
  // Moving the mouse over the account box shows its whole text.
  connect(dbLcklstAccountName, &QComboBox::currentTextChanged, this,
          [this](const QString& text) { dbLcklstAccountName->setToolTip(text); });
  // Qt emits currentChanged after the page has already switched, so a change can't be stopped,
  // just undone. When PageControl1Changing refuses, the handler goes back to shown_tab_, which
  // still names the tab being left. That step emits the signal again, and changing_tab_ makes the
  // nested call return at once; without it the check would run a second time.
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
    if (changing_tab_) return;
    if (!PageControl1Changing()) {
      changing_tab_ = true;
      PageControl1->setCurrentWidget(shown_tab_);
      changing_tab_ = false;
      return;
    }
    RunGuarded([this] { PageControl1Change(); });
  });
  // The account list on TabSheet1 is read again at each switch to that page, so it picks up
  // projects added since the last visit.
  connect(BasePgeCtrl, &QTabWidget::currentChanged, this, [this] {
    if (BasePgeCtrl->currentWidget() == TabSheet1) RunGuarded([this] { TabSheet1Show(); });
  });
  connect(cmdStartDate, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { cmdStartDateClick(); }); });
  connect(cmdCompletionDate, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { cmdCompletionDateClick(); }); });
  cmdNotes->OnClick = [this] { cmdNotesClick(); };
  cmdSendToSalesMeeting->OnClick = [this] { cmdSendToSalesMeetingClick(); };
  cmdDocuments->OnClick = [this] { cmdDocumentsClick(); };
  // A QLabel has no signal for hovering or double-clicking, so both links send their events
  // through eventFilter.
  for (QLabel* link : {lblViewLinkedQuotations, lblViewLinkedVisitReports}) {
    link->setAttribute(Qt::WA_Hover);
    link->installEventFilter(this);
  }
  cmdAllProjects->OnClick = [this] { cmdAllProjectsClick(); };
  connect(lstAccount, &QListWidget::itemClicked, this,
          [this] { RunGuarded([this] { lstAccountClick(); }); });
  dbGridProjectList->OnDblClick = [this] { dbGridProjectListDblClick(); };
  dbGridProjectList->OnTitleClick = [this](TColumn& column) {
    dbGridProjectListTitleClick(column);
  };
  for (TDBGrid* grid : {DbGrdProjectProducts, DbGrdProjectPartInfo, DbGrdTeam, DbGrdSalesTeam,
                        dbGrdRelationship, dbGrdKeyMilestones, dbGrdProjectActivities}) {
    // The grid pointer is captured by value, so each handler keeps the grid it was made for after
    // the loop variable has moved on.
    grid->OnTitleClick = [this, grid](TColumn& column) { DetailGridTitleClick(*grid, column); };
  }
  // These six handlers pass on a state change of their dataset, such as browse to edit, whichever
  // tab is in front.
  dsProjects.OnStateChange = [this](TDataSource&) { ReportState(dm_.cdsProjects); };
  dsProjectParts.OnStateChange = [this](TDataSource&) { ReportState(dm_.cdsProjectParts); };
  dsProjectTeam.OnStateChange = [this](TDataSource&) { ReportState(dm_.cdsProjectTeam); };
  dsProjectSalesTeam.OnStateChange = [this](TDataSource&) { ReportState(dm_.cdsProjectSalesTeam); };
  dsMilestones.OnStateChange = [this](TDataSource&) { ReportState(dm_.cdsProjectMilestones); };
  dsActivities.OnStateChange = [this](TDataSource&) { ReportState(dm_.cdsProjectActivities); };
  ConnectDetailEvents();
}

// The field names of the bound controls, given in code, and the lists' default columns.
void TfrmProjectsMainForm2::BindFields() {
  dsProjects.SetDataSet(&dm_.cdsProjects);
  dsProjectParts.SetDataSet(&dm_.cdsProjectParts);
  dsProjectTeam.SetDataSet(&dm_.cdsProjectTeam);
  dsProjectSalesTeam.SetDataSet(&dm_.cdsProjectSalesTeam);
  dsMilestones.SetDataSet(&dm_.cdsProjectMilestones);
  dsActivities.SetDataSet(&dm_.cdsProjectActivities);
  dsAccountList.SetDataSet(&dm_.AccountList());
  dsProjectList.SetDataSet(&qryProjectList);

  const std::pair<TDBEdit*, const char*> account_texts[] = {
      {txtAccountName, "AccountName"}, {txtAddress1, "Address1"},
      {txtAddress2, "Address2"},       {txtTown, "City"},
      {txtCounty, "County"},           {txtPostcode, "Postcode"},
      {txtSwitchboard, "Switchboard"}, {txtFax, "Fax"},
      {txtWebsite, "WebAddress"},      {txtMarket, "Market"}};
  for (const auto& [box, field] : account_texts) Bind(box, &dm_.dsAccounts, field);
  const std::pair<TDBEdit*, const char*> contact_texts[] = {{txtMainContact, "FullName"},
                                                            {txtAccInfoJobTitle, "JobTitle"},
                                                            {txtAccInfoDirectline, "DirectDial"},
                                                            {txtAccInfoMobile, "Mobile"}};
  // The contact boxes get a field name but no source here. BindProjectControls and ShowMainContact
  // attach them later, so they stay blank until a project is shown.
  for (const auto& [box, field] : contact_texts) box->SetDataField(field);

  // From here to the locations just the field names are set. BindProjectControls and
  // UnbindProjectControls switch the source on and off, and ProjectControls must list a control
  // for that to reach it.
  txtProjectName->SetDataField("ProjectName");
  txtProjectStartDate->SetDataField("StartDate");
  txtCompletionDate->SetDataField("CompletionDate");
  txtQtyPerYear->SetDataField("QtyPerYear");
  pckMainProduct->cboItemList->SetDataField("CustomerProduct");
  pckApplication->cboItemList->SetDataField("EndApplication");
  pckProjectType->cboItemList->SetDataField("ProjectType");
  DBLookupProjectStatus->SetDataField("Status");
  txtProjectHQ->SetDataField("ProjectHQ");
  for (int i = 0; i < 5; ++i) {
    // The index runs from 0 to 4 and the fields from Location1 to Location5, hence the added one.
    txtLocations[i]->SetDataField("Location" + std::to_string(i + 1));
  }
  // The status list stays on the projects throughout.
  Bind(pckProjectStatus->cboItemList, &dsProjects, "Status");

  // These category and value boxes are bound for good, like the status list, and are not in
  // ProjectControls. They follow the current row of dsProjects even while the other project
  // controls are detached.
  Bind(pckCustomerTypeCat->cboItemList, &dsProjects, "CustomerType");
  Bind(pckBusToDateCat->cboItemList, &dsProjects, "BusinessToDateCat");
  Bind(pckBusYTDCat->cboItemList, &dsProjects, "BusinessYTDCat");
  Bind(pckBusPotentialCat->cboItemList, &dsProjects, "BusinessPotentialCat");
  Bind(txtBusToDateValue, &dsProjects, "BusinessToDateValue");
  Bind(txtBusYTDValue, &dsProjects, "BusinessYTDValue");
  Bind(txtBusPotentialValue, &dsProjects, "BusinessPotentialValue");

  dbLcklstAccountName->SetListSource(&dsAccountList);
  dbLcklstAccountName->SetKeyField("AccountNo");
  dbLcklstAccountName->SetListField("AccountName");
  // The box draws its list from dsProjects, so it offers the projects now open. Its key is the
  // project name and not the ProjectID, which is why SelectProjectByName looks rows up by name.
  dbLckLstProjectName->SetListSource(&dsProjects);
  dbLckLstProjectName->SetKeyField("ProjectName");
  dbLckLstProjectName->SetListField("ProjectName");

  DbiMainGrid->SetDataSource(&dsProjects);
  for (const auto& [field, title, width] :
       {std::tuple{"ProjectName", "Project Name", 150}, std::tuple{"StartDate", "Start Date", 80},
        std::tuple{"CompletionDate", "Completion Date", 90}, std::tuple{"Status", "Status", 120},
        std::tuple{"ProjectType", "Project Type", 100},
        std::tuple{"EnteredBy", "Entered By", 110}}) {
    DbiMainGrid->Columns().Add(field, title, width);
  }
  DbGrdProjectProducts->SetDataSource(&dm_.dsProducts);
  for (const char* field :
       {"PartNo", "Description", "UnitCost", "PackQuantity", "SupportCosts", "ShippingInfo",
        "ShippingCost", "TechnicalSupport", "WebLink", "Notes", "GroupRef"}) {
    DbGrdProjectProducts->Columns().Add(field);
  }
  DbGrdProjectPartInfo->SetDataSource(&dsProjectParts);
  for (const auto& [field, title, width] :
       {std::tuple{"PartNo", "Part No", 90}, std::tuple{"Description", "Description", 190},
        std::tuple{"Qty", "Qty", 50}, std::tuple{"ListPrice", "List Price", 80},
        std::tuple{"DiscPercent", "Disc %", 60},
        std::tuple{"NetSalesPrice", "Net Sales Price", 90}}) {
    DbGrdProjectPartInfo->Columns().Add(field, title, width);
  }
  // Both grids sit on the same source, so they show the same team rows and share one current row.
  for (TDBGrid* team : {DbGrdTeam, dbGrdRelationship}) {
    team->SetDataSource(&dsProjectTeam);
    for (const auto& [field, title, width] :
         {std::tuple{"ContactName", "Contact Name", 140}, std::tuple{"JobTitle", "Job Title", 120},
          std::tuple{"ContactType", "Role", 130},
          std::tuple{"Relationship", "Relationship", 110}}) {
      team->Columns().Add(field, title, width);
    }
  }
  DbGrdSalesTeam->SetDataSource(&dsProjectSalesTeam);
  for (const auto& [field, title, width] :
       {std::tuple{"FullName", "Name", 140}, std::tuple{"JobTitle", "Job Title", 120},
        std::tuple{"EmployeeType", "Role", 150}}) {
    DbGrdSalesTeam->Columns().Add(field, title, width);
  }
  dbGrdKeyMilestones->SetDataSource(&dsMilestones);
  for (const auto& [field, title, width] :
       {std::tuple{"Milestone", "Milestone", 150}, std::tuple{"ByWhen", "By When", 80},
        std::tuple{"Owner", "Owner", 130}, std::tuple{"DateCreated", "Date Created", 80}}) {
    dbGrdKeyMilestones->Columns().Add(field, title, width);
  }
  dbGrdProjectActivities->SetDataSource(&dsActivities);
  for (const auto& [field, title, width] :
       {std::tuple{"Description", "Description", 150}, std::tuple{"ByWho", "By Who", 110},
        std::tuple{"ByWhen", "By When", 80}, std::tuple{"Completed", "Completed", 70},
        std::tuple{"CompletedOn", "Completed On", 80},
        std::tuple{"CompletedBy", "Completed By", 110}, std::tuple{"Comments", "Comments", 150}}) {
    dbGrdProjectActivities->Columns().Add(field, title, width);
  }
  BindDetailFields();
  dbGridProjectList->SetDataSource(&dsProjectList);
  // Hidden at first because the list normally covers a single account. cmdAllProjectsClick shows
  // the column, and TabSheet1Show hides it again.
  dbGridProjectList->Columns().Add("AccountName", "Account Name", 150).Visible = false;
  dbGridProjectList->Columns().Add("ProjectName", "Project Name", 160);
  dbGridProjectList->Columns().Add("StartDate", "Project Start Date", 100);
}

// The controls that are attached and detached together as a project is shown or cleared. A new
// project box that should go blank with the others has to be added here as well as in BindFields.
std::vector<TDBControlLink*> TfrmProjectsMainForm2::ProjectControls() const {
  std::vector<TDBControlLink*> controls = {txtProjectName,
                                           txtProjectStartDate,
                                           txtCompletionDate,
                                           txtQtyPerYear,
                                           pckMainProduct->cboItemList,
                                           pckApplication->cboItemList,
                                           pckProjectType->cboItemList,
                                           DBLookupProjectStatus,
                                           txtProjectHQ};
  for (TDBEdit* location : txtLocations) controls.push_back(location);
  return controls;
}

std::vector<TDBControlLink*> TfrmProjectsMainForm2::ContactTexts() const {
  return {txtMainContact, txtAccInfoJobTitle, txtAccInfoDirectline, txtAccInfoMobile};
}

std::vector<TDBControlLink*> TfrmProjectsMainForm2::AccountTexts() const {
  return {txtAccountName, txtAddress1,    txtAddress2, txtTown,    txtCounty,
          txtPostcode,    txtSwitchboard, txtFax,      txtWebsite, txtMarket};
}

// ==== Creation, showing, closing ===============================================================

void TfrmProjectsMainForm2::FormCreate() {
  TfrmSubForm::FormCreate();
  setProperty("HelpContext", 8010);
  // While a flag is false, SaveGridLayouts stores the layout of that tab's grids; a true flag
  // makes it skip them.
  RelationshipTabRemoved = ProductInfoTabRemoved = ProjectContactsTabRemoved = SalesTeamTabRemoved =
      MilestonesTabRemoved = ActivityTabRemoved = false;
  // BindFields creates the grid columns, so it has to run before LoadGridLayouts can apply saved
  // layouts to them.
  BindFields();
  DBLookupProjectStatus->SetItems(kProjectStatuses);
  LoadGridLayouts();
  BasePgeCtrl->setCurrentWidget(BaseTsDetail);
  PageControl1->setCurrentWidget(tsProjectInfo);
  // Qt emits no signal when the page asked for is already current, so PageControl1Change can't be
  // relied on to set this. The tab check needs a valid tab to return to from the start.
  shown_tab_ = tsProjectInfo;
  // The box is put on the client's current account before the window shows, because
  // ShowAccountProjects moves the client to the account in the box.
  dbLcklstAccountName->SetKeyValue(Variant(CurrentText(dm_.cdsAccounts, "AccountNo")));
  ConfigureProjectScreen();
}

// Opens the current account's projects with the project controls blank, then fills them from a
// project: the handed-over name if there is one, otherwise the current row. For a handed name
// "Alpha" the caption becomes "Project Details for - Alpha". A std::exception on the way drops the
// remaining steps, and the window still opens.
void TfrmProjectsMainForm2::FormShow() {
  TfrmSubForm::FormShow();
  try {
    ShowAccountProjects(CurrentText(dm_.cdsAccounts, "AccountNo"));
    EmptyProjectBox();
    DBLookupProjectStatus->SetDataSource(nullptr);
    UnbindProjectControls();

    // The hand-over is read once; a name left behind by a writer that did not open the window
    // would otherwise choose a stale project at every later opening.
    TRegIniFile settings;
    const std::string handed = settings.ReadString(kScreenSection, "ProjectName", "");
    if (!handed.empty()) settings.WriteString(kScreenSection, "ProjectName", "");
    // Binding comes before ShowMainContact, which may detach the contact texts again when the
    // contact isn't found.
    auto show_named = [this](const std::string& name) {
      SetProjectCaption(name);
      BindProjectControls();
      ShowMainContact(CurrentText(dm_.cdsProjects, "MainContactNo"));
      SelectProjectByName(name);
    };
    // An account without projects skips this step, so the project controls stay blank.
    if (dm_.cdsProjects.Active() && !dm_.cdsProjects.IsEmpty()) {
      show_named(handed.empty() ? CurrentText(dm_.cdsProjects, "ProjectName") : handed);
    }
    // The flag is cleared before it is acted on, so it works for one opening. Unlike the step
    // above, this one runs even when the account has no projects; with the flag set and no name,
    // the caption reads "Project Details for - No Such Project Name".
    if (settings.ReadBool(kScreenSection, "FromSearchScreen", false)) {
      settings.WriteBool(kScreenSection, "FromSearchScreen", false);
      show_named(handed.empty() ? std::string(kNoProjectName) : handed);
    }
    dm_.PrepareGridColumns("Projects", DbiMainGrid);
    dm_.PrepareGridColumns("Products", DbGrdProjectProducts);
    // This comes last because it may switch to tsActivity, and PageControl1Changing refuses to
    // leave tsProjectInfo until a project has been chosen.
    ShowHandedActivity();
  } catch (const std::exception&) {
  }
}

// Opens the activity tab on an activity another window asked for. Without a handed ID it does
// nothing and the tab stays as it is.
void TfrmProjectsMainForm2::ShowHandedActivity() {
  TRegIniFile settings;
  const std::string activity_id = settings.ReadString(kScreenSection, "ProjectActivityID", "");
  if (activity_id.empty()) return;
  // Read once, as the project name is: a value its writer did not clear would otherwise choose
  // a stale activity at every later opening.
  settings.WriteString(kScreenSection, "ProjectActivityID", "");
  TRelayClientDataSet& activities = dm_.cdsProjectActivities;
  const bool had_row = activities.Active() && !activities.IsEmpty();
  // The bookmark has to be taken before the tab changes, because the filter switched on by that
  // change moves the current row.
  const TBookmark kept = had_row ? activities.GetBookmark() : TBookmark();
  // Showing the tab switches the filter on, which goes to the first activity.
  PageControl1->setCurrentWidget(tsActivity);
  // The change may have been refused by PageControl1Changing, so the tab is checked again before
  // the activities are searched.
  if (PageControl1->currentWidget() != tsActivity || !had_row || activities.IsEmpty()) return;
  if (activities.Locate("ActivityID", Variant(activity_id), 0)) return;
  // An activity the project does not have leaves the one that was current.
  try {
    // The kept row may be hidden by the filter by now. A failure to return to it is swallowed,
    // since the tab is usable on another row.
    activities.GotoBookmark(kept);
  } catch (const std::exception&) {
  }
}

// Layouts are saved before the base class decides, so they are stored even if the close is then
// refused. On caNone the window stays open and the activity filter is left alone. Otherwise the
// filter is switched off, because cdsProjectActivities belongs to dm_ and would stay filtered
// after this window is gone.
void TfrmProjectsMainForm2::FormClose(TCloseAction& action) {
  try {
    SaveGridLayouts();
  } catch (const std::exception&) {
  }
  TfrmSubForm::FormClose(action);
  if (action == TCloseAction::caNone) return;
  try {
    dm_.cdsProjectActivities.SetFiltered(false);
  } catch (const std::exception&) {
  }
}

// The names must match those in SaveGridLayouts, or a saved layout is not found again.
// DbGrdProjectProducts uses "ProjectParts", while the project's own part lines use
// "ProjectPartInfo".
void TfrmProjectsMainForm2::LoadGridLayouts() {
  LoadNamedGridLayout(*DbGrdProjectProducts, "ProjectParts");
  LoadNamedGridLayout(*DbGrdProjectPartInfo, "ProjectPartInfo");
  LoadNamedGridLayout(*DbGrdTeam, "ProjectTeam");
  LoadNamedGridLayout(*DbGrdSalesTeam, "ProjectSalesTeam");
  LoadNamedGridLayout(*dbGrdRelationship, "ProjectRelationship");
  LoadNamedGridLayout(*dbGrdKeyMilestones, "ProjectMilestones");
  LoadNamedGridLayout(*dbGrdProjectActivities, "ProjectActivities");
}

void TfrmProjectsMainForm2::SaveGridLayouts() {
  if (!ProductInfoTabRemoved) {
    SaveNamedGridLayout(*DbGrdProjectProducts, "ProjectParts");
    SaveNamedGridLayout(*DbGrdProjectPartInfo, "ProjectPartInfo");
  }
  if (!ProjectContactsTabRemoved) SaveNamedGridLayout(*DbGrdTeam, "ProjectTeam");
  if (!SalesTeamTabRemoved) SaveNamedGridLayout(*DbGrdSalesTeam, "ProjectSalesTeam");
  if (!RelationshipTabRemoved) SaveNamedGridLayout(*dbGrdRelationship, "ProjectRelationship");
  if (!MilestonesTabRemoved) SaveNamedGridLayout(*dbGrdKeyMilestones, "ProjectMilestones");
  if (!ActivityTabRemoved) SaveNamedGridLayout(*dbGrdProjectActivities, "ProjectActivities");
}

// Called from the datasets' state handlers, where an exception would escape into the edit, post or
// cancel that caused the change. A failure to show the state is therefore dropped.
void TfrmProjectsMainForm2::ReportState(TDataSet& dataset) {
  try {
    dm_.ShowDataSetState(dataset);
  } catch (const std::exception&) {
  }
}

// ==== Shared operations ========================================================================

void TfrmProjectsMainForm2::ShowAccountProjects(const std::string& account_no) {
  try {
    dm_.Navigation().OpenProjectsOfAccount(account_no);
    // An empty account box leaves the client's current account alone (going to an account
    // nobody has would empty it).
    if (!dbLcklstAccountName->Text().empty()) {
      const std::string chosen = dbLcklstAccountName->KeyValue().IsNull()
                                     ? std::string()
                                     : dbLcklstAccountName->KeyValue().AsString();
      if (dm_.AccountList().Active()) dm_.AccountList().Locate("AccountNo", Variant(chosen), 0);
      dm_.Navigation().GotoAccount(chosen);
    }
    // Taking the source away and giving it back makes the account texts start afresh from the
    // account row that is now current.
    for (TDBControlLink* text : AccountTexts()) text->SetDataSource(nullptr);
    for (TDBControlLink* text : AccountTexts()) text->SetDataSource(&dm_.dsAccounts);
  } catch (const std::exception&) {
  }
}

// Looks the contact up among the open contacts, which moves their current row, and shows its texts
// or blanks them if it isn't there. It must run after BindProjectControls, which attaches the
// texts whether or not the contact exists. When the contacts are closed it returns false and
// leaves the texts as they were.
bool TfrmProjectsMainForm2::ShowMainContact(const std::string& contact_no) {
  if (!dm_.cdsContacts.Active()) return false;
  const bool found = dm_.cdsContacts.Locate("ContactNo", Variant(contact_no), 0);
  for (TDBControlLink* text : ContactTexts()) {
    text->SetDataSource(found ? &dm_.dsContacts : nullptr);
  }
  return found;
}

void TfrmProjectsMainForm2::SetProjectCaption(const std::string& project_name) {
  SetCaption(project_name.empty() ? std::string("Project Details")
                                  : "Project Details for - " + project_name);
}

void TfrmProjectsMainForm2::BindProjectControls() {
  for (TDBControlLink* control : ProjectControls()) control->SetDataSource(&dsProjects);
  for (TDBControlLink* text : ContactTexts()) text->SetDataSource(&dm_.dsContacts);
}

void TfrmProjectsMainForm2::UnbindProjectControls() {
  for (TDBControlLink* control : ProjectControls()) control->SetDataSource(nullptr);
  for (TDBControlLink* text : ContactTexts()) text->SetDataSource(nullptr);
}

// Fills the window from the row already current in cdsProjects. SelectProjectByName then merely
// sets the box, because the row already carries that name.
void TfrmProjectsMainForm2::ShowCurrentProject() {
  const std::string name = CurrentText(dm_.cdsProjects, "ProjectName");
  SetProjectCaption(name);
  BindProjectControls();
  ShowMainContact(CurrentText(dm_.cdsProjects, "MainContactNo"));
  SelectProjectByName(name);
}

// The box takes the name even when the projects are closed or empty, so the box and the dataset
// can differ. The result of the search is not reported to the caller.
void TfrmProjectsMainForm2::SelectProjectByName(const std::string& name) {
  dbLckLstProjectName->SetKeyValue(Variant(name));
  TRelayClientDataSet& projects = dm_.cdsProjects;
  if (!projects.Active() || projects.IsEmpty()) return;
  // Staying put when the name already matches matters if two projects share a name: a search could
  // land on the other one and leave the row the user picked.
  if (CurrentText(projects, "ProjectName") == name) return;
  projects.Locate("ProjectName", Variant(name), 0);
}

// The null key makes ProjectChosen return false, so the user is held on tsProjectInfo until a
// project is picked.
void TfrmProjectsMainForm2::EmptyProjectBox() {
  dbLckLstProjectName->SetListSource(nullptr);
  dbLckLstProjectName->SetListSource(&dsProjects);
  dbLckLstProjectName->SetKeyValue(Variant());
}

bool TfrmProjectsMainForm2::ProjectChosen() const {
  // Both tests are needed. SelectProjectByName stores an empty name as an empty string, which is
  // not null, so the key alone would count as a choice.
  return !dbLckLstProjectName->KeyValue().IsNull() && !dbLckLstProjectName->Text().empty();
}

// ==== Events ===================================================================================

void TfrmProjectsMainForm2::dbLcklstAccountNameClick() {
  const Variant key = dbLcklstAccountName->KeyValue();
  const std::string account_no = key.IsNull() ? std::string() : key.AsString();
  // The contacts are opened first because ShowMainContact later searches them for the project's
  // main contact.
  dm_.Navigation().OpenContactsOfAccount(account_no);
  ShowAccountProjects(account_no);
  if (!dm_.cdsProjects.Active() || dm_.cdsProjects.IsEmpty()) {
    EmptyProjectBox();
    UnbindProjectControls();
  } else {
    ShowCurrentProject();
  }
}

void TfrmProjectsMainForm2::dbLckLstProjectNameClick() {
  const Variant key = dbLckLstProjectName->KeyValue();
  const std::string name = key.IsNull() ? std::string() : key.AsString();
  // The row is selected before the main contact is read, so MainContactNo comes from the chosen
  // project and not from the one shown before.
  SelectProjectByName(name);
  SetProjectCaption(name);
  BindProjectControls();
  ShowMainContact(CurrentText(dm_.cdsProjects, "MainContactNo"));
}

// The grid works on dsProjects, so the row double-clicked is already current in cdsProjects; it
// remains to turn to the detail page and fill it.
void TfrmProjectsMainForm2::DbiMainGridDblClick() {
  BasePgeCtrl->setCurrentWidget(BaseTsDetail);
  ShowCurrentProject();
}

// Decides whether the tab held in shown_tab_ may be left. It refuses just for tsProjectInfo
// without a chosen project, because the other tabs show records belonging to a project.
bool TfrmProjectsMainForm2::PageControl1Changing() {
  if (shown_tab_ == tsProjectInfo && !ProjectChosen()) {
    SalesInform(kLeaveProjectInfo);
    return false;
  }
  return true;
}

void TfrmProjectsMainForm2::PageControl1Change() {
  QWidget* left = shown_tab_;
  QWidget* tab = PageControl1->currentWidget();
  // Updated here, after the change was accepted, so PageControl1Changing still sees the old tab.
  // The old value is kept in left for the filter step below.
  shown_tab_ = tab;
  // The filter serves the activity tab, so it is taken off when that tab is left. The method sets
  // it again, by the state of chkAllActivities, when the tab comes back.
  if (left == tsActivity && tab != tsActivity) dm_.cdsProjectActivities.SetFiltered(false);
  setProperty("HelpContext", 8010);
  if (TRelayClientDataSet* dataset = DataSetOfTab(tab)) ReportState(*dataset);
  if (tab == tsProjectInfo) {
    ShowMainContact(CurrentText(dm_.cdsProjects, "MainContactNo"));
    DBLookupProjectStatus->SetDataSource(nullptr);
  } else if (tab == tsProductInfo) {
    dm_.Navigation().OpenProducts();
  } else if (tab == tsProjectContacts) {
    ShowTeamRoles();
  } else if (tab == tsProjectSalesTeam) {
    ShowSalesTeamRoles();
  } else if (tab == tsMilestones) {
    pckMilestone->cboItemList->setFocus();
  } else if (tab == tsActivity) {
    dm_.cdsProjectActivities.SetFiltered(!chkAllActivities->isChecked());
  }
}

// Picks the dataset that cancel, delete, save and the state display work on. tsRelationships maps
// to the project, although its grid shows team rows, and tsProductInfo maps to the project's
// parts, not the product list. Other tabs give null, which the callers test for.
TRelayClientDataSet* TfrmProjectsMainForm2::DataSetOfTab(QWidget* tab) const {
  if (tab == tsProjectInfo || tab == tsRelationships) return &dm_.cdsProjects;
  if (tab == tsProductInfo) return &dm_.cdsProjectParts;
  if (tab == tsProjectContacts) return &dm_.cdsProjectTeam;
  if (tab == tsProjectSalesTeam) return &dm_.cdsProjectSalesTeam;
  if (tab == tsMilestones) return &dm_.cdsProjectMilestones;
  if (tab == tsActivity) return &dm_.cdsProjectActivities;
  return nullptr;
}

void TfrmProjectsMainForm2::cmdStartDateClick() { PickProjectDate("StartDate"); }
void TfrmProjectsMainForm2::cmdCompletionDateClick() { PickProjectDate("CompletionDate"); }

void TfrmProjectsMainForm2::PickProjectDate(const char* field) {
  TdlgDateSelect dialog(this);
  if (dialog.ShowModal() != mrOk) return;
  TRelayClientDataSet& projects = dm_.cdsProjects;
  // A project already being edited or inserted is left in that state, so earlier changes survive.
  // The date is not posted here; it waits for SaveRecord like any typed change.
  if (!IsEditing(projects)) projects.Edit();
  projects.FieldByName(field).SetAsDateTime(dialog.SelectedDate);
}

void TfrmProjectsMainForm2::cmdNotesClick() {
  if (dbLcklstAccountName->Text().empty() || dbLckLstProjectName->Text().empty()) return;
  TfrmProjectNotes notes(this);
  notes.ShowModal();
}

void TfrmProjectsMainForm2::cmdSendToSalesMeetingClick() {
  TRelayClientDataSet& projects = dm_.cdsProjects;
  if (CurrentText(projects, "AccountNo").empty()) {
    SalesInform(kNoAccount);
    return;
  }
  // Any state but browse means changes that are not yet saved. Insisting on browse also means the
  // post below carries the report type alone, without half-entered values.
  if (projects.State() != dsBrowse) {
    SalesInform(kSaveFirst);
    return;
  }
  TdlgOpportunityReportType dialog(this);
  dialog.SetCaption("Project Report Type");
  // Cancelling the dialog, or closing it with no type chosen, leaves the project untouched.
  if (dialog.ShowModal() != mrOk || dialog.ReportType.empty()) return;
  projects.Edit();
  projects.FieldByName("ReportType").SetAsString(dialog.ReportType);
  PostShowingRefusal(projects);
}

constexpr char kNoSavedProject[] =
    "You do not appear have a saved Project active at the moment\rPlease open an active Project "
    "or save what you are doing to view any linked Quotations";

void TfrmProjectsMainForm2::lblViewLinkedQuotationsDblClick() {
  if (CurrentText(dm_.cdsProjects, "ProjectID").empty()) {
    SalesInform(kNoSavedProject);
    return;
  }
  // Show returns at once, so the list is created on the heap with this window as its owner; a
  // local object, as used for the notes dialog, would be destroyed while still on screen.
  ShowLinkedList(new TfrmProjectLinkedQuotes(this));
}

void TfrmProjectsMainForm2::lblViewLinkedVisitReportsDblClick() {
  if (CurrentText(dm_.cdsProjects, "ProjectID").empty()) {
    SalesInform(kNoSavedProject);
    return;
  }
  ShowLinkedList(new TfrmProjectLinkedVisitReports(this));
}

void TfrmProjectsMainForm2::ShowLinkedList(TForm* list) {
  // The ID is set as a property before Show, so it is already there when the list appears.
  list->setProperty("ProjectID", QString::fromStdString(CurrentText(dm_.cdsProjects, "ProjectID")));
  list->Show();
}

void TfrmProjectsMainForm2::cmdDocumentsClick() {
  const std::string project_id = CurrentText(dm_.cdsProjects, "ProjectID");
  if (project_id.empty()) return;
  // The project's ID takes the place of a contact number, both in this call and in the form's
  // ContactNo property. The two must carry the same value for the form to match the documents
  // opened.
  dm_.Navigation().OpenDocumentsOfContact(project_id);
  // The smart pointer deletes the form when the modal call returns, instead of leaving it to this
  // window's end.
  std::unique_ptr<TForm> documents(CreateFormOfClass("TfrmDocuments", this));
  documents->setProperty("ContactNo", QString::fromStdString(project_id));
  documents->ShowModal();
}

bool TfrmProjectsMainForm2::eventFilter(QObject* watched, QEvent* event) {
  // Stops typing into the part box unless a part is being added or edited, since the text would
  // have no record to go to. Keys without text, such as the arrows, pass through.
  if (watched == txtPartNo && event->type() == QEvent::KeyPress &&
      !static_cast<QKeyEvent*>(event)->text().isEmpty() && !IsEditing(dm_.cdsProjectParts)) {
    SalesInform("To add a part press the new record button");
    txtPartNo->clear();
    return true;
  }
  auto* link = qobject_cast<QLabel*>(watched);
  if (link != nullptr && (link == lblViewLinkedQuotations || link == lblViewLinkedVisitReports)) {
    switch (event->type()) {
      case QEvent::Enter:
      case QEvent::Leave: {
        const bool over = event->type() == QEvent::Enter;
        QFont font = link->font();
        font.setUnderline(over);
        link->setFont(font);
        link->setStyleSheet(over ? QStringLiteral("color: navy") : QString());
        // Hovering just changes the look of the link, so the event goes on to the base class; the
        // double-click below is consumed instead.
        break;
      }
      case QEvent::MouseButtonDblClick:
        RunGuarded([this, link] {
          if (link == lblViewLinkedQuotations) {
            lblViewLinkedQuotationsDblClick();
          } else {
            lblViewLinkedVisitReportsDblClick();
          }
        });
        return true;
      default:
        break;
    }
  }
  return TfrmSubForm::eventFilter(watched, event);
}

// One flag serves all seven detail grids, and every title click flips it. If the last click sorted
// DbGrdTeam descending, the next click on dbGrdKeyMilestones sorts ascending, whichever column is
// hit.
void TfrmProjectsMainForm2::DetailGridTitleClick(TDBGrid& grid, TColumn& column) {
  DetailSortDescending = !DetailSortDescending;
  SortGridColumn(grid, column, DetailSortDescending);
}

// ==== Record operations ========================================================================

bool TfrmProjectsMainForm2::NewRecord() {
  QWidget* tab = ActiveInnerTab();
  if (tab == tsProjectInfo) {
    NewProject();
  } else if (tab == tsRelationships) {
    // The project boxes are on tsProjectInfo, so the window turns to that tab before the new
    // project is entered.
    PageControl1->setCurrentWidget(tsProjectInfo);
    NewProject();
  } else {
    NewDetail(tab);
  }
  return false;
}

void TfrmProjectsMainForm2::NewProject() {
  TdlgNewProject dialog(this);
  if (dialog.ShowModal() != mrOk) {
    dm_.cdsProjects.Cancel();
    return;
  }
  // The box must hold the new account before ShowAccountProjects runs, because that method moves
  // the client to the account in the box.
  dbLcklstAccountName->SetKeyValue(Variant(dialog.NewAccountNo));
  ShowAccountProjects(dialog.NewAccountNo);
  SelectProjectByName(dialog.NewProjectName);
  SetProjectCaption(dialog.NewProjectName);
  BindProjectControls();
  ShowMainContact(CurrentText(dm_.cdsProjects, "MainContactNo"));
}

bool TfrmProjectsMainForm2::CancelEdit() {
  QWidget* tab = ActiveInnerTab();
  // The detail part gets the first chance. When it reports the cancel as handled, the tab's
  // dataset is not cancelled a second time; SaveRecord follows the same pattern.
  if (CancelDetail(tab)) return false;
  if (TRelayClientDataSet* dataset = DataSetOfTab(tab)) dataset->Cancel();
  return false;
}

bool TfrmProjectsMainForm2::DeleteRecord() {
  QWidget* tab = ActiveInnerTab();
  // On tsRelationships a delete removes the whole project too, not the team row selected in its
  // grid.
  if (tab == tsProjectInfo || tab == tsRelationships) {
    DeleteProject();
    return false;
  }
  TRelayClientDataSet* dataset = DataSetOfTab(tab);
  // A delete on an empty list would edit nothing into a new row.
  if (dataset == nullptr || !dataset->Active() || dataset->IsEmpty()) return false;
  if (tab == tsProductInfo) dm_.Deletions().DeleteCurrentProjectPart();
  if (tab == tsProjectContacts) {
    // The main contact leaves the project with the member.
    if (CurrentText(*dataset, "ContactType") == "Main Project Contact") SetMainContact("");
    dm_.Deletions().DeleteCurrentProjectTeamMember();
    ShowTeamRoles();
  }
  if (tab == tsProjectSalesTeam) {
    dm_.Deletions().DeleteCurrentProjectSalesTeamMember();
    ShowSalesTeamRoles();
  }
  if (tab == tsMilestones) dm_.Deletions().DeleteCurrentProjectMilestone();
  if (tab == tsActivity) dm_.Deletions().DeleteCurrentProjectActivity();
  return false;
}

void TfrmProjectsMainForm2::DeleteProject() {
  TRelayClientDataSet& projects = dm_.cdsProjects;
  if (!projects.Active() || projects.IsEmpty()) return;
  dm_.Deletions().DeleteCurrentProject();
  // With the last project gone the window is blanked and the caption falls back to "Project
  // Details". Otherwise the row that is current after the delete is shown, which may be the same
  // project if nothing was deleted.
  if (projects.IsEmpty()) {
    EmptyProjectBox();
    UnbindProjectControls();
    SetProjectCaption("");
    return;
  }
  ShowCurrentProject();
}

bool TfrmProjectsMainForm2::SaveRecord() {
  if (SaveDetail(ActiveInnerTab())) return false;
  TRelayClientDataSet* dataset = DataSetOfTab(ActiveInnerTab());
  if (dataset == nullptr) return false;
  // What is typed in a box reaches its field when the box is left; Save does it first.
  CommitBoxes({txtProjectName,
               txtProjectStartDate,
               txtCompletionDate,
               txtQtyPerYear,
               txtProjectHQ,
               txtLocations[0],
               txtLocations[1],
               txtLocations[2],
               txtLocations[3],
               txtLocations[4],
               pckMainProduct->cboItemList,
               pckApplication->cboItemList,
               pckProjectType->cboItemList,
               pckProjectStatus->cboItemList,
               pckCustomerTypeCat->cboItemList,
               pckBusToDateCat->cboItemList,
               pckBusYTDCat->cboItemList,
               pckBusPotentialCat->cboItemList,
               txtBusToDateValue,
               txtBusYTDValue,
               txtBusPotentialValue});
  // Tested after the boxes are committed, because writing typed text into a field may be what
  // starts the edit. Testing earlier could miss a change the user has typed but not yet left.
  if (!IsEditing(*dataset)) return false;
  PostShowingRefusal(*dataset);
  return false;
}

// ==== Report and export ========================================================================

void TfrmProjectsMainForm2::PrintPreview() { PrintProject(TReportDevice::kScreen); }
void TfrmProjectsMainForm2::PrintReport() { PrintProject(TReportDevice::kPrinter); }

void TfrmProjectsMainForm2::PrintProject(TReportDevice device) {
  // The report is kept in a member so that it can outlive this method, as a preview on screen may.
  // The next print replaces it and destroys the previous one.
  report_ = std::make_unique<TReport>("RepProject");
  BuildRepProject(*report_, dsProjects);
  // The handler captures this window, which is sound because report_ belongs to the window and
  // goes with it. After a preview it takes the activity filter off; after output to the printer
  // the filter stays as it was.
  report_->OnAfterPrint = [this](TReportDevice printed) {
    if (printed == TReportDevice::kScreen) dm_.cdsProjectActivities.SetFiltered(false);
  };
  report_->DeviceType = device;
  report_->PdfFileName = ReportPdfFileName;
  report_->Print();
}

void TfrmProjectsMainForm2::ExportUploadHtml() {
  // The lambda is the check for the export: it agrees while the projects are open, and otherwise
  // tells the user why there is nothing to export.
  UploadHtmlPage(kExportQuestion, "Projects.html", [this] {
    if (dm_.cdsProjects.Active()) return true;
    SalesInform(kProjectsNotOpen);
    return false;
  });
}

// ==== All Project History ======================================================================

void TfrmProjectsMainForm2::TabSheet1Show() {
  // Detaching the grid hides the rows of the previous list until the user picks an account or asks
  // for all projects; RunProjectList attaches it again.
  dbGridProjectList->SetDataSource(nullptr);
  lstAccount->clear();
  lblProjectList->setText(QStringLiteral("Projects For Selected Account"));
  if (TColumn* account = dbGridProjectList->Columns().Find("AccountName")) {
    account->Visible = false;
  }
  dbGridProjectList->Refresh();
  try {
    TRelayClientDataSet accounts;
    // The temporary dataset borrows the connection of cdsLiveQuery, so no second one is opened,
    // and it goes away at the end of the block. If the query fails, the account list keeps what
    // was added up to then.
    accounts.SetSocket(dm_.cdsLiveQuery.Socket());
    accounts.EditMode = emReadOnly;
    accounts.SetSQL(
        "Select Distinct AccountName from Projects Where RecordState <> 'Deleted Record'");
    accounts.Open();
    for (accounts.First(); !accounts.Eof(); accounts.Next()) {
      lstAccount->addItem(QString::fromStdString(accounts.FieldByName("AccountName").AsString()));
    }
  } catch (const std::exception&) {
  }
}

// The query is closed before its text changes and the rows are sorted after opening, so the SQL
// needs no Order By. The grid is attached last and therefore first shows the sorted list.
void TfrmProjectsMainForm2::RunProjectList(const std::string& sql, const char* sort_field) {
  qryProjectList.Close();
  qryProjectList.SetSocket(dm_.cdsLiveQuery.Socket());
  qryProjectList.SetSQL(sql);
  qryProjectList.Open();
  qryProjectList.SortOnFields(sort_field);
  dbGridProjectList->SetDataSource(&dsProjectList);
}

void TfrmProjectsMainForm2::lstAccountClick() {
  QListWidgetItem* item = lstAccount->currentItem();
  if (item == nullptr) return;
  RunProjectList(std::string(kListColumns) + "Where AccountName = " +
                     QuotedStr(item->text().toStdString()) + " AND RecordState <> 'Deleted Record'",
                 "ProjectName");
}

void TfrmProjectsMainForm2::cmdAllProjectsClick() {
  // The condition leaves out rows whose account name is the text "Get All Projects". By the rules
  // of SQL, rows with a null account name or a null RecordState drop out as well, since a
  // comparison with null is not true.
  RunProjectList(std::string(kListColumns) + "Where AccountName <> " +
                     QuotedStr("Get All Projects") + " AND RecordState <> " +
                     QuotedStr("Deleted Record"),
                 "AccountName");
  // The rows now come from many accounts, so the account column is needed to tell them apart.
  if (TColumn* account = dbGridProjectList->Columns().Find("AccountName")) account->Visible = true;
  dbGridProjectList->Refresh();
  lblProjectList->setText(QStringLiteral("All Projects"));
}

void TfrmProjectsMainForm2::dbGridProjectListDblClick() {
  if (!qryProjectList.Active() || qryProjectList.IsEmpty()) return;
  const std::string account_no = qryProjectList.FieldByName("AccountNo").AsString();
  const std::string project_name = qryProjectList.FieldByName("ProjectName").AsString();
  const std::string contact_no = qryProjectList.FieldByName("MainContactNo").AsString();
  dm_.Navigation().OpenContactsOfAccount(account_no);
  // The account box goes to the row's account first, so that the account panel shows the
  // project's own account rather than the one chosen before.
  dbLcklstAccountName->SetKeyValue(Variant(account_no));
  ShowAccountProjects(account_no);
  // The old choice is cleared before the new project is bound, so nothing of the previous project
  // remains if the steps below find no matching row.
  EmptyProjectBox();
  UnbindProjectControls();
  BasePgeCtrl->setCurrentWidget(BaseTsDetail);
  SetProjectCaption(project_name);
  BindProjectControls();
  // The contact number comes from the list row, because cdsProjects is not moved to this project
  // until the next step.
  ShowMainContact(contact_no);
  SelectProjectByName(project_name);
  dbLcklstAccountName->SetKeyValue(Variant(account_no));
}

void TfrmProjectsMainForm2::dbGridProjectListTitleClick(TColumn& column) {
  // This list keeps its own direction flag, so sorting it does not affect the detail grids.
  ListSortDescending = !ListSortDescending;
  SortGridColumn(*dbGridProjectList, column, ListSortDescending);
}

}  // namespace dorvik
