// TfrmAccountHistory: "Account History", the window in which a user looks back over everything
// recorded for an account, one of its contacts or an employee, on eleven read-only tabs. An MDI
// child of the main window; the main menu's two actions make a new one every time, other
// windows bring an open one forward.
//
// Scope: the account and contact handed over in the settings section AccountHistoryInfo (read
// at creation; an empty account takes cdsAccounts' current one), then the three selectors and
// "Alone". Each tab's statement comes from account_history_statements.h and runs in the
// window's own list dataset (HistoryList()): two history windows never overwrite each other's
// rows. Closing writes the four AccountHistoryInfo values as empty strings.
//
// What a double click or a Delete button does belongs to the window's actions, which read the
// current row of HistoryList(); they are reached through the hooks below.
//
// Everything runs on the GUI thread. An error of a statement the server refuses reaches the
// application's exception handler and leaves the list closed.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTabWidget>
#include <array>
#include <functional>
#include <string>

#include "client/accounts/history/account_history_statements.h"
#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup.h"
#include "platform/ui/form.h"
#include "relay/client_dataset.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmAccountHistory : public TForm {
  Q_OBJECT

 public:
  // The tabs in design order.
  enum TTab {
    tabActivityLog,
    tabToDos,
    tabQuotes,
    tabProjects,
    tabProjectActivities,
    tabCampaigns,
    tabOpportunities,
    tabSentEMails,
    tabReceivedEmails,
    tabContactDocs,
    tabVisitReport,
    kTabCount
  };

  // Builds the window and runs its creation. Requires: dmDbiSoloDorvik() exists and outlives it.
  explicit TfrmAccountHistory(QWidget* owner = nullptr);
  ~TfrmAccountHistory() override;

  // ---- Components ------------------------------------------------------------------------
  QWidget* pnlTop = nullptr;
  QLabel *lblAccount = nullptr, *lblContact = nullptr, *lblEmployee = nullptr;
  TDBLookupComboBox* dbLckupAccountName = nullptr;
  TDBLookupComboBox* dbLckUpContactName = nullptr;
  TDBLookupComboBox* dbLckupEmployeeName = nullptr;
  QCheckBox* chkIncludeSubsidiaries = nullptr;  // "Include Subsidiaries"
  QCheckBox* chkJustEmployee = nullptr;         // "Alone"
  QTabWidget* PageControl1 = nullptr;
  QWidget *tsActivityLog = nullptr, *tsToDos = nullptr, *tsQuotes = nullptr, *tsProjects = nullptr,
          *tsProjectActivities = nullptr, *tsCampaigns = nullptr, *tsOpportunities = nullptr,
          *tsEMailHistory = nullptr, *tsReceivedEmails = nullptr, *tsContactDocs = nullptr,
          *tsVisitReport = nullptr;
  std::array<TDBGrid*, kTabCount> grids{};
  QComboBox* chkToDo = nullptr;  // "Pending", "Completed", "All"
  QCheckBox* chkOutstanding = nullptr;
  QCheckBox *chkLostOpportunities = nullptr, *chkWonOpportunities = nullptr;
  TButton *cmdDeleteActivity = nullptr, *cmdDeleteToDo = nullptr, *cmdDeleteSentEMail = nullptr,
          *cmdDeleteReceivedEMail = nullptr, *cmdDeleteContactDoc = nullptr;

  // ---- State -----------------------------------------------------------------------------
  std::string AccountNo, ContactNo, EmployeeName;
  std::string HandedAccountNo, HandedContactNo;
  std::string UserFullName;
  bool SortDescending = false;

  // The rows every grid of this window shows.
  TRelayClientDataSet& HistoryList() { return cdsHistory_; }
  TDataSource& HistorySource() { return dsHistory_; }

  // The tab the sheet shows (design order), and the sheet of a tab.
  TTab TabOf(const QWidget* sheet) const;
  QWidget* Sheet(TTab tab) const { return sheets_[tab]; }
  TTab ActiveTab() const;
  // The scope and options the selectors and check boxes give now, for the statements.
  HistoryScope Scope() const;
  // The statement of a tab for the current scope.
  std::string StatementOf(TTab tab) const;
  // The statement last run (empty: nothing sent, the list shows no rows).
  const std::string& LastStatement() const { return last_statement_; }

  // ---- Operations ------------------------------------------------------------------------
  void ReadHistoryScope();
  static void ClearHistoryScope();
  void RefreshHistoryTab();
  void OpenHistoryStatement(const std::string& sql);
  // Moves the tabs as "AHTabOrder.txt" in the program folder lists them, then page 0 is active.
  void ApplyTabOrder();

  // ---- Handlers ---------------------------------------------------------------------------
  void FormShow();
  void dbLckupAccountNameClick();
  void dbLckUpContactNameClick();
  void dbLckupEmployeeNameClick();
  void chkJustEmployeeClick();
  void TabShow(QWidget* sheet);
  void TitleClick(TColumn& column);
  // The To Do's rows that are not selected: white on red when overdue and open, white on green
  // when completed.
  void ToDoGetRowStyle(TGridCellStyle& style);

  // Set by the window's actions: a double click on a grid and a Delete button, per tab.
  std::function<void(TfrmAccountHistory& window, TTab tab)> OnRowDblClick;
  std::function<void(TfrmAccountHistory& window, TTab tab)> OnDeleteClick;

 protected:
  void DoClose(TCloseAction& action) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  QWidget* AddSheet(TTab tab, const char* name, const char* caption, bool multi);
  void SetupColumns(TTab tab);
  // Shows the account, contact and employee in the selectors (in code: no events).
  void ShowSelectors();

  TdmDbiSoloDorvik& dm_;
  TRelayClientDataSet cdsHistory_;
  TDataSource dsHistory_;
  TDataSource dsAccountList_;
  std::array<QWidget*, kTabCount> sheets_{};
  std::string last_statement_;
  bool shown_once_ = false;
  // Set while the window moves or switches tabs itself: no statement runs then.
  bool arranging_ = true;
};

// Registers TfrmAccountHistory in the window registry, each window made with its actions
// (frm_account_history_actions.h).
void RegisterAccountHistoryWindows();

// The names AHTabOrder.txt gives the tabs, in design order.
const std::array<const char*, TfrmAccountHistory::kTabCount>& HistoryTabOrderNames();

}  // namespace dorvik
