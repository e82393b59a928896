// TDorvikLookups: the small questions the windows ask the server's tables (through the scratch
// query cdsLiveQuery unless said otherwise), and picking an account's team members.
//
// The data module owns it (dm.Lookups()).
#pragma once

#include <string>

#include "platform/rtl/date_time.h"

namespace dorvik {

class TdmDbiSoloDorvik;

class TDorvikLookups {
 public:
  // Requires: `dm` outlives it.
  explicit TDorvikLookups(TdmDbiSoloDorvik& dm) : dm_(dm) {}
  TDorvikLookups(const TDorvikLookups&) = delete;
  TDorvikLookups& operator=(const TDorvikLookups&) = delete;

  // The rows of one of the database's own tables; 1 on any error, also for a name that is not
  // one of its tables (the name is checked before it reaches the statement).
  int CountTableRecords(const std::string& table_name);
  // The number of the live account of that name; "1" when none, empty or on error.
  std::string AccountNoOfName(const std::string& account_name);
  // Empty when there is no such account or on error (marked rows count).
  std::string GetAccountAddress1(const std::string& account_no);
  std::string GetAccountMarket(const std::string& account_no);
  // The latest diary date of the account before today; today when none or on error.
  TDateTime GetLastDiaryDateOfAccount(const std::string& account_no);
  // The UserName of the cdsUsers row with that FullName; CurrentUserName in personal mode;
  // "UnableToGetUsersFullName" when no row matches or the users cannot be read.
  std::string UserNameOfFullName(const std::string& full_name);
  // The FieldName of the cdsFieldDefs row of that table and caption; "FieldNotFound" when none
  // matches or the definitions cannot be read.
  std::string FieldNameOfCaption(const std::string& table_name, const std::string& caption);

  // Picks an employee with the employee search window (TfrmEmpSearch, modal; it hands the chosen
  // row through its "EmployeeID" property) and assigns it to the account field. With a holder's
  // name, only when that name is an employee's.
  void PickAccountTeamMember(const std::string& holder_full_name, const std::string& field_name);
  // Puts the employee's name (and e-mail for the global Dorvik and technical support) into the
  // account field of the current account, which is left in edit state and not posted.
  void AssignAccountTeamMember(const std::string& employee_id, const std::string& field_name);

 private:
  TdmDbiSoloDorvik& dm_;
};

}  // namespace dorvik
