/*
 * Enters eight form classes in the window registry under their class names, each with a factory
 * that builds the form for a given owner. Code that creates one of these windows by name depends
 * on this call having run first.
 */
#include "client/accounts/contacts_registry.h"

#include "client/accounts/frm_contacts.h"
#include "client/accounts/frm_email_message.h"
#include "client/accounts/frm_emp_details.h"
#include "client/accounts/frm_emp_search.h"
#include "client/accounts/frm_helpfull_hint.h"
#include "client/accounts/frm_note_pad.h"
#include "client/accounts/frm_pick_list.h"
#include "client/accounts/frm_select_single_contact.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

void RegisterContactWindows() {
  // The string is the lookup key and must match the spelling callers use, which the compiler
  // cannot check. No window is built here; the lambda makes one when it is called.
  RegisterFormClass("TfrmContacts", [](QWidget* owner) { return new TfrmContacts(owner); });
  RegisterFormClass("TfrmPickList", [](QWidget* owner) { return new TfrmPickList(owner); });
  RegisterFormClass("TfrmEmpSearch", [](QWidget* owner) { return new TfrmEmpSearch(owner); });
  RegisterFormClass("TfrmEmpDetails", [](QWidget* owner) { return new TfrmEmpDetails(owner); });
  RegisterFormClass("TfrmSelectSingleContact",
                    [](QWidget* owner) { return new TfrmSelectSingleContact(owner); });
  RegisterFormClass("TfrmNotePad", [](QWidget* owner) { return new TfrmNotePad(owner); });
  RegisterFormClass("TfrmHelpfullHint",
                    [](QWidget* owner) { return new TfrmHelpfullHint(owner); });
  RegisterFormClass("TfrmEMailMessage",
                    [](QWidget* owner) { return new TfrmEMailMessage(owner); });
}

}  // namespace dorvik
