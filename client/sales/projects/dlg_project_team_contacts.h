// The two role dialogs of the projects window's team tabs, each made for one choice and freed:
// TfrmProjectsTeamContact "New Team Contact" picks the account's contact for a role of the
// project team (and its relationship, on the team row being edited); TfrmProjectSalesTeamContact
// "Sales Team Contact" picks an employee for a role of the sales team. OK without a choice says
// so and keeps the dialog open. Both are centred on the main window.
#pragma once

#include <QLabel>
#include <string>

#include "client/core/base/local_picklist.h"
#include "client/sales/quotes/frm_quote_pickers.h"
#include "platform/db/data_source.h"
#include "platform/ui/button.h"
#include "platform/ui/db_lookup.h"

namespace dorvik {

class TfrmProjectsTeamContact : public TQuotePickerForm {
  Q_OBJECT

 public:
  // `role` is shown after "This Contact Will Be The ". Requires: dmDbiSoloDorvik() exists; the
  // relationship pick list edits the current row of cdsProjectTeam.
  TfrmProjectsTeamContact(const std::string& role, QWidget* owner = nullptr);

  QLabel* lblContactType = nullptr;
  TDBLookupComboBox* dbLckUpProjectTeamMemberContacts = nullptr;  // the account's contacts
  TLocalPicklist* pckTeamRelationship = nullptr;
  TButton *cmdOK = nullptr, *cmdCancel = nullptr;

  std::string ContactType;      // in
  std::string ChosenContactNo;  // out

  // A contact chosen: ChosenContactNo, OK. None: "You have not selected a Contact from the list".
  void cmdOKClick();

 private:
  TDataSource ds_team_;
};

class TfrmProjectSalesTeamContact : public TQuotePickerForm {
  Q_OBJECT

 public:
  TfrmProjectSalesTeamContact(const std::string& role, QWidget* owner = nullptr);

  QLabel* lblContactType = nullptr;
  TDBLookupComboBox* dbLckUpEmployees = nullptr;
  TButton *cmdOK = nullptr, *cmdCancel = nullptr;

  std::string EmployeeType;      // in
  std::string ChosenEmployeeID;  // out

  // An employee chosen: ChosenEmployeeID, OK. None: "You have not selected an Employee from the
  // list".
  void cmdOKClick();
};

}  // namespace dorvik
