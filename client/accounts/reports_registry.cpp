/*
 * Makes the report windows, the merge letters with their page setup and the filtered search
 * available by class name through the form registry. The template error dialog is registered
 * first, then one factory per window.
 */
#include "client/accounts/reports_registry.h"

#include "client/accounts/frm_advanced_filtered_search.h"
#include "client/accounts/frm_mail_merge_letter.h"
#include "client/accounts/frm_rep_cur_account.h"
#include "client/accounts/frm_reports.h"
#include "client/core/dlg_template_error_dialog.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

// Call it before a window is asked for by name. The factories capture nothing and pass on the
// owner they receive, so they stay usable after this function has returned.
void RegisterReportWindows() {
  RegisterTemplateErrorDialog();
  RegisterFormClass("TfrmRepCurAccount",
                    [](QWidget* owner) { return new TfrmRepCurAccount(owner); });
  RegisterFormClass("TfrmRepCurAccountContacts",
                    [](QWidget* owner) { return new TfrmRepCurAccountContacts(owner); });
  RegisterFormClass("TfrmMailMergeLetter",
                    [](QWidget* owner) { return new TfrmMailMergeLetter(owner); });
  RegisterFormClass("TfrmAdvancedFilteredSearch",
                    [](QWidget* owner) { return new TfrmAdvancedFilteredSearch(owner); });
  RegisterFormClass("TfrmReports", [](QWidget* owner) { return new TfrmReports(owner); });
  RegisterFormClass("TfrmReportsOffline",
                    [](QWidget* owner) { return new TfrmReportsOffline(owner); });
  RegisterFormClass("TdlgReportUnits", [](QWidget* owner) { return new TdlgReportUnits(owner); });
}

}  // namespace dorvik
