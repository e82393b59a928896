/*
 * Ties the class names of the mail merge windows to factories, so that other code can make a
 * window by name through the form registry without including its header. It has to run before the
 * first such window is asked for.
 */
#include "client/accounts/merge/mail_merge_registry.h"

#include "client/accounts/merge/frm_advanced_filtered_search.h"
#include "client/accounts/merge/frm_contact_selection.h"
#include "client/accounts/merge/frm_mail_merge.h"
#include "client/accounts/merge/frm_mail_merge_letter.h"
#include "client/accounts/merge/frm_merge_dialogs.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

// Registering makes no window: a factory runs when its name is looked up and passes on the owner
// it is given. The compiler checks the class in a factory but not the string beside it, so keep
// the two the same by hand.
void RegisterMailMergeWindows() {
  RegisterFormClass("TfrmMailMerge", [](QWidget* owner) { return new TfrmMailMerge(owner); });
  RegisterFormClass("TfrmMailMergeOptions",
                    [](QWidget* owner) { return new TfrmMailMergeOptions(owner); });
  RegisterFormClass("TfrmContactSelection",
                    [](QWidget* owner) { return new TfrmContactSelection(owner); });
  RegisterFormClass("TfrmCampaignName", [](QWidget* owner) { return new TfrmCampaignName(owner); });
  RegisterFormClass("TfrmInvalidContactEMails",
                    [](QWidget* owner) { return new TfrmInvalidContactEMails(owner); });
  RegisterFormClass("TfrmMailMergeLetter",
                    [](QWidget* owner) { return new TfrmMailMergeLetter(owner); });
  RegisterFormClass("TdlgReportUnits", [](QWidget* owner) { return new TdlgReportUnits(owner); });
  RegisterFormClass("TfrmAdvancedFilteredSearch",
                    [](QWidget* owner) { return new TfrmAdvancedFilteredSearch(owner); });
}

}  // namespace dorvik
