// TfrmToDoMain ("To Do Dialog"): the MDI child that creates one to-do item. The user picks the
// account and contact (or makes them on the spot), who carries the action out (one of the
// account's four roles, another employee or himself) and the kind of action; the details dialog
// (TfrmToDoRetieveData) completes and saves the item in the data module's cdsToDo.
//
// The data module's periodic timers are stopped while the window exists. Messages have the
// caption "Dorvik". Requires: dmDbiSoloDorvik() exists while the window lives.
#pragma once

#include <QGroupBox>
#include <QRadioButton>
#include <string>

#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_lookup.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmToDoMain : public TForm {
  Q_OBJECT

 public:
  explicit TfrmToDoMain(QWidget* owner = nullptr);
  ~TfrmToDoMain() override;

  // ---- State ----
  std::string AssigneeRole;           // ActionFor
  std::string AssigneeFullName;       // SendTo
  std::string OtherEmployeeFullName;  // the employee picked for "Other"

  // ---- Components ----
  TDBLookupComboBox* DbCboLckupAccounts = nullptr;
  TDBLookupComboBox* DbCboLckUpContacts = nullptr;
  QGroupBox* grpAssignAction = nullptr;
  QRadioButton *rdoDorvik = nullptr, *rdoGlobalDorvik = nullptr, *rdoTechContact = nullptr,
               *rdoIntSalesContact = nullptr, *rdoOtherAction = nullptr, *rdoMySelf = nullptr;
  TButton* cmdAddAccount = nullptr;
  TButton* BitBtn2 = nullptr;  // adds a contact
  TButton* cmdNext = nullptr;
  TButton* cmdCancel = nullptr;
  TDataSource dsAccountList, dsContactList, dsAccounts, dsContacts;

  // ---- Operations ----
  // First showing: the unsaved-record questions, then the lookups on the current account and
  // contact.
  void FormShow();
  void AccountLookupChange();
  void ContactLookupChange();
  void rdoOtherActionClick();
  // "Next >>": the three steps below; a failed step leaves no row behind.
  void cmdNextClick();
  bool TakeAccountAndContact();
  bool ResolveToDoAssignee();
  void EnterToDoDetails();
  void cmdAddAccountClick();
  void BitBtn2Click();
  void cmdCancelClick();

 protected:
  void DoClose(TCloseAction& action) override;

 private:
  void SetupControls();
  void AskToSave(TDataSet& dataset, const char* module);
  // The row of cdsToDo in insert or edit state (a new one when browsing).
  void EnsureRow();
  void CancelRow();
  TdmDbiSoloDorvik& dm_;
  bool shown_ = false;
  bool timers_resumed_ = false;
};

}  // namespace dorvik
