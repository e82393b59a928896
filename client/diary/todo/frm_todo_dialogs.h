// The three small modal dialogs of the to-do entry window: "Action Selection" (the kind of
// action), "New Account Details" (a new account made on the spot on the data module's inserted
// cdsAccounts row) and "New Contact Details" (a new contact on the inserted cdsContacts row).
// The caller inserts, posts and cancels the rows; the dialogs edit them and check them on OK
// (messages captioned "Dorvik"). Requires: dmDbiSoloDorvik() exists while a dialog lives.
#pragma once

#include <QGroupBox>
#include <QRadioButton>
#include <string>
#include <vector>

#include "client/core/base/local_picklist.h"
#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_lookup.h"
#include "platform/ui/form.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TfrmToDoActionSelection : public TForm {
  Q_OBJECT

 public:
  explicit TfrmToDoActionSelection(QWidget* owner = nullptr);
  QGroupBox* grpActionType = nullptr;
  // In the order "Phone Call", "Meeting", "Sales Collateral", "Other", "Quotation", "Sales Lead".
  std::vector<QRadioButton*> rdoActionTypes;
  TButton* cmdOK = nullptr;
  TButton* cmdCancel = nullptr;
  // Set by OK: the code of the checked button ("PhoneCall", ..., "ToDo" for "Other").
  std::string ChosenActionType;
  void cmdOKClick();
};

class TfrmToDoAddAccount : public TForm {
  Q_OBJECT

 public:
  explicit TfrmToDoAddAccount(QWidget* owner = nullptr);
  ~TfrmToDoAddAccount() override;
  TDBEdit* txtAccountName = nullptr;
  TDBEdit *txtAddress1 = nullptr, *txtAddress2 = nullptr, *txtAddress3 = nullptr;
  TDBEdit *txtCity = nullptr, *txtCounty = nullptr, *txtPostcode = nullptr;
  TLocalPicklist* pckCountry = nullptr;
  TLocalPicklist* pckRegion = nullptr;
  TDBEdit *txtSwitchBoard = nullptr, *txtFax = nullptr, *txtWebAddress = nullptr;
  TDBEdit* txtManagerName = nullptr;        // DorvikName
  TDBEdit* txtIntContactName = nullptr;     // IntSalesContactName
  TDBEdit* txtGlobalManagerName = nullptr;  // GlobalDorvikName
  TDBEdit* txtTechContactName = nullptr;    // TechSupportContactName
  TButton *cmdChangeDorvikName = nullptr, *cmdChangeIntSalesContact = nullptr,
          *cmdChangeGlobalDorvik = nullptr, *cmdChangeTechSupContact = nullptr;
  TButton* cmdOK = nullptr;
  TButton* cmdCancel = nullptr;
  TDataSource dsAccounts;

  // "Change Name": the employee picker for the field (PickAccountTeamMember).
  void ChangeTeamMember(TDBEdit* edit);
  // A double click: the holder's details, or the picker when the field is empty.
  void TeamMemberDblClick(TDBEdit* edit);
  // OK: account name and region are required.
  void cmdOKClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TdmDbiSoloDorvik& dm_;
};

class TfrmToDoAddContact : public TForm {
  Q_OBJECT

 public:
  explicit TfrmToDoAddContact(QWidget* owner = nullptr);
  ~TfrmToDoAddContact() override;
  TDBLookupComboBox* DbCboAccount = nullptr;  // "Account Name -"
  TDBEdit *txtFirstName = nullptr, *txtSurname = nullptr;
  TLocalPicklist* pckSalutation = nullptr;
  TLocalPicklist* pckJobTitle = nullptr;
  TDBEdit *txtDirectDial = nullptr, *txtMobile = nullptr, *txtHome = nullptr, *txtEMail = nullptr;
  TButton* cmdOK = nullptr;
  TButton* cmdCancel = nullptr;
  TDataSource dsContacts;
  TDataSource dsAccountList;

  // Showing: the current account chosen and a new contact row inserted.
  void FormShow();
  // Another account: its contacts, and a new contact row for it.
  void AccountChange();
  // OK: an account and both names are required.
  void cmdOKClick();

 private:
  TdmDbiSoloDorvik& dm_;
};

}  // namespace dorvik
