/*
 * Ties each correspondence window's class name to a small factory that builds the window for a
 * given owner, so that code can open it by name without including its header.
 */
#include "client/accounts/mail_merge_registry.h"

#include "client/accounts/frm_contact_selection.h"
#include "client/accounts/frm_mail_merge.h"
#include "client/accounts/frm_merge_dialogs.h"
#include "client/accounts/frm_word_processor.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

// The strings are looked up at run time, so a misspelt one still compiles; each must equal the
// class name callers ask for.
void RegisterMailMergeWindows() {
  RegisterFormClass("TfrmMailMerge", [](QWidget* owner) { return new TfrmMailMerge(owner); });
  RegisterFormClass("TfrmMailMergeOptions",
                    [](QWidget* owner) { return new TfrmMailMergeOptions(owner); });
  RegisterFormClass("TfrmContactSelection",
                    [](QWidget* owner) { return new TfrmContactSelection(owner); });
  RegisterFormClass("TfrmCampaignName", [](QWidget* owner) { return new TfrmCampaignName(owner); });
  RegisterFormClass("TfrmInvalidContactEMails",
                    [](QWidget* owner) { return new TfrmInvalidContactEMails(owner); });
  RegisterFormClass("TfrmWordProcessor",
                    [](QWidget* owner) { return new TfrmWordProcessor(owner); });
}

}  // namespace dorvik
