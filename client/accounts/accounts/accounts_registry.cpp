/*
 * Ties three form class names to factories that build the window for a given owner;
 * RegisterAccountWindows has to run before one of them is requested by name.
 */
#include "client/accounts/accounts/accounts_registry.h"

#include "client/accounts/accounts/frm_account_details.h"
#include "client/accounts/accounts/frm_accounts.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

void RegisterAccountWindows() {
  RegisterFormClass("TfrmAccounts", [](QWidget* owner) { return new TfrmAccounts(owner); });
  RegisterFormClass("TfrmAccountDetails",
                    [](QWidget* owner) { return new TfrmAccountDetails(owner); });
  RegisterFormClass("TfrmContactDetails",
                    [](QWidget* owner) { return new TfrmContactDetails(owner); });
}

}  // namespace dorvik
