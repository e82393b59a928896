/*
 * Fills the form registry with factories for the report windows, keyed by class name, after
 * setting up the template error dialog. A factory runs when its window is asked for, so
 * registering makes no window and opens no report table.
 */
#include "client/accounts/reports/reports_registry.h"

#include "client/accounts/reports/frm_rep_cur_account.h"
#include "client/accounts/reports/frm_reports.h"
#include "client/core/base/dlg_template_error_dialog.h"
#include "platform/ui/form_registry.h"

namespace dorvik {

void RegisterReportWindows() {
  RegisterTemplateErrorDialog();
  RegisterFormClass("TfrmRepCurAccount",
                    [](QWidget* owner) { return new TfrmRepCurAccount(owner); });
  RegisterFormClass("TfrmRepCurAccountContacts",
                    [](QWidget* owner) { return new TfrmRepCurAccountContacts(owner); });
  RegisterFormClass("TfrmReports", [](QWidget* owner) { return new TfrmReports(owner); });
  RegisterFormClass("TfrmReportsOffline",
                    [](QWidget* owner) { return new TfrmReportsOffline(owner); });
}

}  // namespace dorvik
