/*
 * Ties two class names to factories, so that code knowing a window by its name alone can create it
 * with a given owner.
 */
#include "client/accounts/contacts/contacts_registry.h"

#include "client/accounts/contacts/frm_contacts.h"
#include "client/accounts/contacts/frm_select_single_contact.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

void RegisterContactWindows() {
  RegisterFormClass("TfrmContacts", [](QWidget* owner) { return new TfrmContacts(owner); });
  RegisterFormClass("TfrmSelectSingleContact",
                    [](QWidget* owner) { return new TfrmSelectSingleContact(owner); });
}

}  // namespace dorvik
