/*
 * Registers a factory under the class name of each account, contact and employee window, so that
 * other code can create them by name; it has to run before the first such request.
 */
#include "client/accounts/accounts_registry.h"

#include "client/accounts/frm_account_details.h"
#include "client/accounts/frm_accounts.h"
#include "client/accounts/frm_employees.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

void RegisterAccountWindows() {
  RegisterFormClass("TfrmAccounts", [](QWidget* owner) { return new TfrmAccounts(owner); });
  RegisterFormClass("TfrmAccountDetails",
                    [](QWidget* owner) { return new TfrmAccountDetails(owner); });
  RegisterFormClass("TfrmContactDetails",
                    [](QWidget* owner) { return new TfrmContactDetails(owner); });
  RegisterFormClass("TfrmEmployees", [](QWidget* owner) { return new TfrmEmployees(owner); });
}

}  // namespace dorvik
