// TfrmToDoPending2: the In Tray, the module window in which a user works through open to-do
// items: the user's own, or the open items of one account, one contact or one employee, split
// by action type on seven tabs and narrowed to today or the current week. It owns no dataset: it
// reloads the data module's cdsToDo with its own SELECT texts and filters it on the client side.
// A double-click (or Enter) on an item opens the pending-details dialog on it.
//
// The second page, "Project Activities", lists the activities of projects for a chosen account
// (or its subsidiaries), contact or employee, by default the user's own overdue open ones, newest
// due date first, through a query dataset of its own; a double-click opens the activity's
// project in the projects window and closes the In Tray.
//
// One instance at a time (the main window's "Pending"). While it is open the data module's
// pending timer is stopped and its tick leaves cdsToDo alone, so that the list is not replaced
// under the user; closing puts the user's own items back. Requires: dmDbiSoloDorvik() exists
// while the window lives.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTabWidget>
#include <array>
#include <string>

#include "client/core/base/frm_base_form.h"
#include "platform/db/data_source.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup.h"
#include "relay/client_dataset.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmToDoPending2 : public TfrmBaseForm {
  Q_OBJECT

 public:
  explicit TfrmToDoPending2(QWidget* owner = nullptr);
  ~TfrmToDoPending2() override;

  // ---- Pages and controls ----
  QWidget* tsProjectActivities = nullptr;  // "Project Activities", filled by its own page
  QTabWidget* PageControl1 = nullptr;
  QWidget *tsAll = nullptr, *tsPhoneCalls = nullptr, *tsMeetings = nullptr, *tsCollateral = nullptr,
          *tsQuotations = nullptr, *tsSalesLeads = nullptr, *tsOther = nullptr;
  TDBGrid *GrdToDoPending = nullptr, *DBGrid1 = nullptr, *DBGrid2 = nullptr, *DBGrid3 = nullptr,
          *DBGrid4 = nullptr, *DBGrid5 = nullptr, *DBGrid6 = nullptr;
  TDBLookupComboBox* dbLckupAccountName = nullptr;
  TDBLookupComboBox* dbLckUpContactName = nullptr;
  TDBLookupComboBox* dbLckUpEmployeeName = nullptr;
  QComboBox* cboPeriod = nullptr;
  TDataSource dsToDo;
  TDataSource dsAccountList;

  // ---- The "Project Activities" page ----
  TDBLookupComboBox* dbLckupAccountNamePA = nullptr;
  TDBLookupComboBox* dbLckUpContactNamePA = nullptr;
  TDBLookupComboBox* dbLckupEmployeeNamePA = nullptr;
  QCheckBox* chkIncludeSubsidiariesPA = nullptr;  // "Include Subsidiaries", clear at start
  QCheckBox* chkJustEmployeePA = nullptr;         // "Alone", ticked at start
  TDBGrid* grdProjectActivities = nullptr;
  QCheckBox* chkOutstandingActivities = nullptr;  // ticked at start
  QCheckBox* chkPADescription = nullptr;          // "Filter By Description >>"
  QComboBox* cboFilterByDescription = nullptr;
  // The page's own list (the data module's shared query is re-run by other windows).
  TRelayClientDataSet qryProjectActivities;
  TDataSource dsProjectActivities;

  // What the page's statement is built from.
  struct TProjectActivityChoice {
    std::string account;   // AccountNo chosen in "View By Account"
    std::string contact;   // ContactNo chosen in "View By Contact"
    std::string employee;  // full name chosen in "View By Employee" (ByWho)
    bool include_subsidiaries = false;
    bool alone = true;
    bool outstanding = true;
    std::string description;  // empty: no description condition
    TDateTime today = 0;
    std::string date_mask = "yyyy-mm-dd";  // the data module's SQL date mask
  };
  // The statement of the page for `choice`: the account case (no contact, no employee), the
  // contact case (the account's statements; the contact adds no condition) or the employee case.
  static std::string BuildProjectActivitiesSql(const TProjectActivityChoice& choice);

  // ---- Handlers ----
  void FormCreate() override;
  void FormShow() override;
  void FormActivate();
  void FormClose(TCloseAction& action) override;
  // Each tab's showing: its action type, or every type on "All".
  void TabShown(QWidget* tab);
  void dbLckupAccountNameClick();
  void dbLckUpContactNameClick();
  void dbLckUpEmployeeNameClick();
  void cboPeriodChange();
  // A double-click or Enter on any of the seven grids.
  void AllGridsDoubleClick();
  // The colours of one cell: overdue rows white on red, then the priority cell by its value.
  void AllGridsDrawColumnCell(TDrawColumnCellArgs& cell);
  void BaseTsDetailShow();
  // The "Project Activities" page.
  void tsProjectActivitiesShow();
  void dbLckupAccountNamePAClick();
  void dbLckUpContactNamePAClick();
  void dbLckupEmployeeNamePAClick();
  void chkJustEmployeePAClick();
  // "Include Subsidiaries", "Outstanding Activities", "Filter By Description >>" and the
  // description combo: the list again.
  void RefreshProjectActivities();
  // Writes the hand-over (ProjectsScreen\ProjectName, ProjectActivityID), goes to the row's
  // account, opens the projects window, clears the hand-over and closes the In Tray. A row
  // without an account does nothing; a failure shows "Unable to show the selected Project
  // details" and leaves the window open.
  void grdProjectActivitiesDblClick();
  // The known activity descriptions into the combo (kept when there are none).
  void FillDescriptionFilter();
  // The choice the page's controls and members make now.
  TProjectActivityChoice ProjectActivityChoice() const;
  // The page's list re-run with `sql` under the hourglass (the cursor comes back on failure,
  // which passes to the caller).
  void RunLiveQuery(const std::string& sql);

  // ---- Operations ----
  // The type filter := base filter and the type's condition ("All": none), applied; then the
  // selected period.
  void ApplyActionTypeFilter(const std::string& action_type);
  // The selected period ("All" when none is selected, which the combo then shows).
  void ApplySelectedPeriod();
  // The type filter and the period's condition ("All", "Today", "Week"; other texts do nothing).
  void ApplyPeriodFilter(const std::string& period);
  // Reload cdsToDo with the open items of every assignee of an account or contact, or those of
  // one employee (full name). Errors of the SELECT pass to the caller.
  void LoadAccountToDos(const std::string& account_no);
  void LoadContactToDos(const std::string& contact_no);
  void LoadEmployeeToDos(const std::string& full_name);
  // The pending-details dialog on the current item, modal.
  void ShowPendingDetails();

  // The action type of each tab of PageControl1, in tab order ("All" for the first).
  static const std::array<const char*, 7>& TabActionTypes();
  // The period condition's first and last day of "Week" for `today`: the Sunday before it (a
  // week before on a Sunday) and seven days later.
  static std::pair<TDateTime, TDateTime> WeekBounds(TDateTime today);

  // What the window keeps between its handlers.
  const std::string& BaseFilter() const { return base_filter_; }
  const std::string& TypeFilter() const { return type_filter_; }
  const std::string& UserFullName() const { return user_full_name_; }

  // ---- Base-form operations ----
  void ExportUploadHtml() override;
  bool NewRecord() override;
  bool CancelEdit() override;
  bool DeleteRecord() override;
  bool SaveRecord() override;
  void SetupWindow() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetupControls();
  TDBGrid* MakeGrid(QWidget* page, const char* name);
  void ApplyFilter(const std::string& filter);
  // Binds the grid of `tab` to dsToDo and unbinds the others.
  void ShowTabGrid(QWidget* tab);
  void Reload(const std::string& sql);
  void ReadUserFullName();
  void ChooseEmployee(const std::string& full_name);
  void ClearChoice(TDBLookupComboBox* box);
  void SetupProjectActivities();
  void SetProjectActivityColumns();
  std::string chosen_account_pa_, chosen_employee_pa_, chosen_contact_pa_;

  TdmDbiSoloDorvik& dm_;
  std::string user_full_name_;
  std::string base_filter_;
  std::string type_filter_;
  std::string detail_page_filter_;
  bool pending_timer_was_enabled_ = false;
  // While the window reloads or chooses in code, the list's own handlers stay quiet.
  bool updating_ = false;
};

}  // namespace dorvik
