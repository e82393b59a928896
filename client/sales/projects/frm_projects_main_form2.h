// TfrmProjectsMainForm2: the projects module window, an MDI child of the main window (a new one
// at every opening). It shows the projects of one account at a time on the data module's
// datasets: the current account is cdsAccounts' row, the current project cdsProjects' row and each
// detail tab shows the detail dataset of that project. Seven inner tabs of the "Detail View"
// page, the summary grid of the account's projects ("Account History") and the list of every
// project of every account ("All Project History", through a query dataset of its own).
//
// Other modules prepare it through the settings section ProjectsScreen, which it reads once, when
// first shown: ProjectName (the project to select), FromSearchScreen and ProjectActivityID (the
// activity to show on the Activity tab); both names are cleared once read.
//
// The main window's record, print and export commands act on the inner tab showing; Print and
// Print Preview send the report RepProject (rep_project.h). The product, team, milestone and
// activity tabs list their rows read-only here.
//
// Everything runs on the GUI thread; messages go through the UiDriver (caption "Dorvik").
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <memory>
#include <string>
#include <vector>

#include "client/core/base/frm_sub_form.h"
#include "client/core/base/local_picklist.h"
#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup.h"
#include "relay/client_dataset.h"

namespace dorvik {

class TdmDbiSoloDorvik;
class TReport;
enum class TReportDevice;

class TfrmProjectsMainForm2 : public TfrmSubForm {
  Q_OBJECT

 public:
  // Builds the window on the running data module and runs its creation (FormCreate).
  // Requires: dmDbiSoloDorvik() exists and outlives the window.
  explicit TfrmProjectsMainForm2(QWidget* owner = nullptr);
  ~TfrmProjectsMainForm2() override;

  // ---- Tabs --------------------------------------------------------------------------------
  QTabWidget* PageControl1 = nullptr;
  QWidget *tsProjectInfo = nullptr, *tsProductInfo = nullptr, *tsProjectContacts = nullptr,
          *tsProjectSalesTeam = nullptr, *tsRelationships = nullptr, *tsMilestones = nullptr,
          *tsActivity = nullptr;
  QWidget* TabSheet1 = nullptr;  // "All Project History"

  // Project Info: the account panel (dsAccounts, dsContacts of the data module).
  TDBEdit *txtAccountName = nullptr, *txtAddress1 = nullptr, *txtAddress2 = nullptr,
          *txtTown = nullptr, *txtCounty = nullptr, *txtPostcode = nullptr,
          *txtSwitchboard = nullptr, *txtFax = nullptr, *txtWebsite = nullptr, *txtMarket = nullptr;
  TDBEdit *txtMainContact = nullptr, *txtAccInfoJobTitle = nullptr, *txtAccInfoDirectline = nullptr,
          *txtAccInfoMobile = nullptr;
  TDBLookupComboBox* dbLcklstAccountName = nullptr;  // "Account List"
  TDBLookupComboBox* dbLckLstProjectName = nullptr;  // "Project Selection"
  // The project's own fields.
  TDBEdit *txtProjectName = nullptr, *txtProjectStartDate = nullptr, *txtCompletionDate = nullptr,
          *txtQtyPerYear = nullptr, *txtProjectHQ = nullptr;
  TDBEdit* txtLocations[5] = {};  // txtLocation1 .. txtLocation5
  QToolButton *cmdStartDate = nullptr, *cmdCompletionDate = nullptr;
  TLocalPicklist *pckMainProduct = nullptr, *pckApplication = nullptr, *pckProjectType = nullptr,
                 *pckProjectStatus = nullptr;
  TDBComboBox* DBLookupProjectStatus = nullptr;  // filled with the statuses, never shown
  TButton *cmdNotes = nullptr, *cmdSendToSalesMeeting = nullptr, *cmdDocuments = nullptr;
  QLabel *lblViewLinkedQuotations = nullptr, *lblViewLinkedVisitReports = nullptr;

  // Relationship.
  TLocalPicklist *pckCustomerTypeCat = nullptr, *pckBusToDateCat = nullptr, *pckBusYTDCat = nullptr,
                 *pckBusPotentialCat = nullptr;
  TDBEdit *txtBusToDateValue = nullptr, *txtBusYTDValue = nullptr, *txtBusPotentialValue = nullptr;
  TDBGrid* dbGrdRelationship = nullptr;

  // The detail tabs' lists.
  TDBGrid *DbGrdProjectProducts = nullptr, *DbGrdProjectPartInfo = nullptr, *DbGrdTeam = nullptr,
          *DbGrdSalesTeam = nullptr, *dbGrdKeyMilestones = nullptr,
          *dbGrdProjectActivities = nullptr;

  // Product Info: the searches of the price list and the part's boxes (not bound).
  QLineEdit *txtDescriptionSearch = nullptr, *txtPartNoSearch = nullptr;
  QToolButton *cmdDescriptionSearch = nullptr, *cmdPartNoSearch = nullptr;
  QLineEdit *txtPartNo = nullptr, *txtDescription = nullptr, *txtQty = nullptr,
            *txtListPrice = nullptr, *txtDiscountPercent = nullptr, *txtNetSalesPrice = nullptr,
            *txtOverrideSalesPrice = nullptr;
  QSpinBox* udQty = nullptr;  // the quantity's up-down, 1 .. 32766

  // Project Contacts: the four roles (name label, job-title label, add button) and the members.
  QLabel *txtProjectTeamMainContact = nullptr, *lblProjectTeamMainContact = nullptr,
         *txtProjectTeamProjectExecutive = nullptr, *lblProjectTeamProjectExecutive = nullptr,
         *txtProjectTeamProjectManager = nullptr, *lblProjectTeamProjectManager = nullptr,
         *txtProjectTeamPurchasingManager = nullptr, *lblProjectTeamPurchasingManager = nullptr;
  TButton *cmdNewProjectTeamMainContact = nullptr, *cmdNewProjectTeamProjectExecutive = nullptr,
          *cmdNewProjectTeamProjectManager = nullptr, *cmdNewProjectTeamPurchasingManager = nullptr;
  TDBLookupComboBox* dbLckUpProjectTeamMemberContacts = nullptr;
  TLocalPicklist* pckTeamRelationship = nullptr;
  // Sales Team: the five roles and the members.
  QLabel *txtSalesTeamIntExecSponsor = nullptr, *lblSalesTeamIntExecSponsor = nullptr,
         *txtSalesTeamSalesManager = nullptr, *lblSalesTeamSalesManager = nullptr,
         *txtSalesTeamDorvik = nullptr, *lblSalesTeamDorvik = nullptr,
         *txtSalesTeamTechnicalManager = nullptr, *lblSalesTeamTechnicalManager = nullptr,
         *txtSalesTeamIntSalesContact = nullptr, *lblSalesTeamIntSalesContact = nullptr;
  TButton *cmdSalesTeamIntExecSponsor = nullptr, *cmdSalesTeamSalesManager = nullptr,
          *cmdSalesTeamDorvik = nullptr, *cmdSalesTeamTechnicalManager = nullptr,
          *cmdSalesTeamIntSalesContact = nullptr;
  TDBLookupComboBox* dbLckUpProjectSalesTeamMemberContacts = nullptr;

  // Customer Key Milestones.
  TLocalPicklist* pckMilestone = nullptr;
  TDBEdit *txtMilestoneByWhen = nullptr, *txtMilestoneDate = nullptr;
  QToolButton* cmdMilestoneByWhen = nullptr;
  TDBLookupComboBox* dbLckUpMilestoneOwner = nullptr;
  // Activity.
  TLocalPicklist* pckActivityDesc = nullptr;
  TDBLookupComboBox *dbLckUpActivityByWho = nullptr, *dbLckUpCompletedBy = nullptr;
  TDBEdit *txtActivitiesByWhen = nullptr, *txtActivityDate = nullptr,
          *txtActivitiesCompletedOn = nullptr, *txtActivityComments = nullptr;
  QToolButton *cmdActivitiesByWhen = nullptr, *cmdActivitiesCompletedOn = nullptr;
  QCheckBox* chkAllActivities = nullptr;  // hidden: ticked shows every project's activities

  // All Project History.
  QListWidget* lstAccount = nullptr;
  QLabel* lblProjectList = nullptr;
  TDBGrid* dbGridProjectList = nullptr;
  TButton* cmdAllProjects = nullptr;  // "..." beside "View All Projects"

  TDataSource dsProjects, dsProjectParts, dsProjectTeam, dsProjectSalesTeam, dsMilestones,
      dsActivities, dsAccountList, dsProjectList;
  // The All Project History lists' own query (the shared cdsLiveQuery is also used by timers).
  TRelayClientDataSet qryProjectList;

  // ---- Window state ------------------------------------------------------------------------
  bool DetailSortDescending = false;  // the seven detail and product grids
  bool ListSortDescending = false;    // the All Project History list
  // The screen configuration: one DisplayDefs state per key of ProjectFieldKeys(), and the
  // detail tabs it removed (their grid layouts are not saved).
  std::vector<std::string> FieldStates;
  bool RelationshipTabRemoved = false, ProductInfoTabRemoved = false,
       ProjectContactsTabRemoved = false, SalesTeamTabRemoved = false, MilestonesTabRemoved = false,
       ActivityTabRemoved = false;

  // ---- Base form operations ----------------------------------------------------------------
  bool NewRecord() override;
  bool CancelEdit() override;
  bool DeleteRecord() override;
  bool SaveRecord() override;
  void PrintPreview() override;
  void PrintReport() override;
  void ExportUploadHtml() override;
  void SetupWindow() override;
  void FormCreate() override;
  void FormShow() override;
  void FormClose(TCloseAction& action) override;

  // ---- Shared operations -------------------------------------------------------------------
  // Opens the account's projects and goes to the account the account box shows (none when it
  // shows none); the account panel is bound again. Errors are swallowed.
  void ShowAccountProjects(const std::string& account_no);
  // Makes the contact current and binds the contact texts: true. No such contact: the texts
  // are unbound, false. cdsContacts closed: nothing changes, false.
  bool ShowMainContact(const std::string& contact_no);
  // "Project Details for - <name>", or "Project Details" for an empty name.
  void SetProjectCaption(const std::string& project_name);
  void BindProjectControls();
  void UnbindProjectControls();
  // Caption, binding and main contact of the current project; the project box shows its name.
  void ShowCurrentProject();
  // The project box set to `name`: the first project of that name becomes current.
  void SelectProjectByName(const std::string& name);
  // The project box emptied (no project chosen).
  void EmptyProjectBox();

  // ---- Events --------------------------------------------------------------------------------
  void dbLcklstAccountNameClick();
  void dbLckLstProjectNameClick();
  void DbiMainGridDblClick();
  // False (after its message) while the project box shows no project and Project Info shows.
  bool PageControl1Changing();
  void PageControl1Change();
  void cmdStartDateClick();
  void cmdCompletionDateClick();
  void cmdNotesClick();
  void cmdSendToSalesMeetingClick();
  // The linked lists' labels: a new list window of the current project's quotations or visit
  // reports (not modal), or, without a ProjectID, the message that asks for a saved project.
  void lblViewLinkedQuotationsDblClick();
  void lblViewLinkedVisitReportsDblClick();
  // The documents window on the current project (its ProjectID as the owner key), modal;
  // nothing without a ProjectID.
  void cmdDocumentsClick();
  // The activity handed over in ProjectsScreen\ProjectActivityID (cleared once read): the
  // Activity tab shown and that activity, when the project has it, made current.
  void ShowHandedActivity();
  void DetailGridTitleClick(TDBGrid& grid, TColumn& column);

  // All Project History.
  void TabSheet1Show();
  void lstAccountClick();
  void cmdAllProjectsClick();
  void dbGridProjectListDblClick();
  void dbGridProjectListTitleClick(TColumn& column);

  // ---- Product Info ------------------------------------------------------------------------
  // The boxes read as numbers: the quantity (1 unless a whole number from 1 to 32766), the list
  // price, discount and override (0 unless a number), and the net price that is saved: the
  // override's when that box holds text, else the net box's.
  int PartQty() const;
  double PartListPrice() const;
  double PartDiscountPercent() const;
  double OverridePrice() const;
  double FinalNetPrice() const;
  // The seven boxes emptied.
  void ClearPartEntry();
  // The first product whose Description begins with the text (either search box).
  void cmdDescriptionSearchClick();
  void cmdPartNoSearchClick();
  // Leaving the part number: the product of exactly that PartNo taken into the part.
  void txtPartNoExit();
  // The current product into the part being added (a new part row when none is).
  void TakeProductIntoPart();
  // Prices the part from the boxes and copies the figures into the part row: true when they
  // may be saved. A part list that is not adding or editing is left alone (false).
  bool CalculateProjectPartPrice();
  // The boxes into the part row, posted.
  void WriteProjectPart();
  // The current part into the boxes and into editing.
  void EditProjectPart();
  // Enter in the quantity, discount or override box.
  void PartBoxEnter();

  // ---- Teams -------------------------------------------------------------------------------
  // The role's row of the project team chosen through TfrmProjectsTeamContact (taken over by
  // the new person): the chosen ContactNo, or "-1" when cancelled.
  std::string AddTeamMember(const std::string& role);
  // The main contact's button: AddTeamMember and the number into Projects.MainContactNo.
  void cmdNewProjectTeamMainContactClick();
  void SetMainContact(const std::string& contact_no);
  // The role's row of the sales team chosen through TfrmProjectSalesTeamContact.
  void AddSalesTeamMember(const std::string& role);
  // The role labels from the team rows (a later row of a role wins).
  void ShowTeamRoles();
  void ShowSalesTeamRoles();

  // ---- Screen configuration (module "Projects") --------------------------------------------
  // The 54 keys, tab by tab: Project Info, Relationship, Product Info, Project Contacts, Sales
  // Team, Customer Key Milestones, Activity, All Project History.
  static const std::vector<std::string>& ProjectFieldKeys();
  // Each key's FieldState from the local DisplayDefs ("Enabled" without a row; every state
  // "Enabled" when the table cannot be read).
  void LoadProjectFieldStates();
  // "Read Only", "Disabled" and "List Off" on the controls, tab by tab; a tab whose items are
  // all "Disabled" goes, and the two base tabs go when the six detail tabs went.
  void ApplyProjectFieldStates();
  // Both, under the hourglass (the end of the window's creation).
  void ConfigureProjectScreen();

  // ---- Milestones and activities -----------------------------------------------------------
  void cmdMilestoneByWhenClick();
  void cmdActivitiesByWhenClick();
  void cmdActivitiesCompletedOnClick();

  // The report RepProject on the current project.
  void PrintProject(TReportDevice device);
  // The report's last run (for the tests), or null before the first.
  TReport* LastReport() const { return report_.get(); }
  // Where kPdf writes (tests).
  std::string ReportPdfFileName;

  // The tab the record commands act on.
  QWidget* ActiveInnerTab() const { return PageControl1->currentWidget(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowLinkedList(TForm* list);
  // Takes `tab` out of `pages` (errors ignored).
  void RemoveTab(QTabWidget* pages, QWidget* tab);
  void SetupTabs();
  void SetupProjectInfo();
  void SetupRelationship();
  void SetupDetailTabs();
  void SetupProductInfo();
  void SetupTeams();
  void SetupMilestonesAndActivities();
  void ConnectDetailEvents();
  void BindDetailFields();
  // Record operations of the detail tabs; false when the tab is not one of theirs.
  bool NewDetail(QWidget* tab);
  bool SaveDetail(QWidget* tab);
  bool CancelDetail(QWidget* tab);
  // The date picker into `field` of the detail row (put into editing first).
  void PickDetailDate(TRelayClientDataSet& dataset, const char* field);
  void SetupProjectHistory();
  void ConnectEvents();
  void BindFields();
  void LoadGridLayouts();
  void SaveGridLayouts();
  void ReportState(TDataSet& dataset);
  // The dataset of an inner tab, or null.
  TRelayClientDataSet* DataSetOfTab(QWidget* tab) const;
  // The date picker into StartDate or CompletionDate.
  void PickProjectDate(const char* field);
  void NewProject();
  void DeleteProject();
  // Runs the All Project History list statement; rows sorted by `sort_field`.
  void RunProjectList(const std::string& sql, const char* sort_field);
  // The project box shows a project.
  bool ProjectChosen() const;
  std::vector<TDBControlLink*> ProjectControls() const;
  std::vector<TDBControlLink*> ContactTexts() const;
  std::vector<TDBControlLink*> AccountTexts() const;

  TdmDbiSoloDorvik& dm_;
  std::unique_ptr<TReport> report_;
  QWidget* shown_tab_ = nullptr;  // the inner tab shown last (what a refused change returns to)
  bool changing_tab_ = false;
};

}  // namespace dorvik
