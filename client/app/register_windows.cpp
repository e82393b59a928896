/*
 * Runs the registration routines of the client's modules in one sweep, so that windows can
 * afterwards be opened by class name through the form registry. Nothing is returned and no state
 * is kept here: what the sweep leaves behind lies in the registry. It has to run before code that
 * opens a module's window by name, so call it ahead of making the data module.
 */
#include "client/app/register_windows.h"

#include "client/accounts/accounts/accounts_registry.h"
#include "client/accounts/accounts/dlg_event_options.h"
#include "client/accounts/contacts/contacts_registry.h"
#include "client/accounts/documents/documents_registry.h"
#include "client/accounts/employees/employees_registry.h"
#include "client/accounts/fields/fields_registry.h"
#include "client/accounts/history/frm_account_history.h"
#include "client/accounts/mail/email_registry.h"
#include "client/accounts/merge/mail_merge_registry.h"
#include "client/accounts/reports/reports_registry.h"
#include "client/accounts/shared/shared_registry.h"
#include "client/accounts/tools/tools_registry.h"
#include "client/core/data/dialogs/frm_install_base_dialogs.h"
#include "client/core/shell/frm_fiscal_period.h"
#include "client/core/shell/frm_preferences.h"
#include "client/diary/calendar/diary_registry.h"
#include "client/diary/intray/intray_registry.h"
#include "client/diary/meetings/meetings_registry.h"
#include "client/diary/todo/todo_registry.h"
#include "client/forecast/forecast/forecast_registry.h"
#include "client/forecast/plan/plan_registry.h"
#include "client/forecast/stores/stores_registry.h"
#include "client/sales/opportunities/opportunities_registry.h"
#include "client/sales/products/products_registry.h"
#include "client/sales/projects/projects_registry.h"
#include "client/sales/quotes/quotes_registry.h"
#include "client/sales/shared/sales_registry.h"
#include "client/sales/small_projects/small_projects_registry.h"
#include "client/sales/visits/visits_registry.h"

namespace dorvik {

// A new module needs both its include above and a call in this list; without the call its windows
// are not entered here. The calls run unconditionally in the order written. RegisterStandInForms
// skips names that already have a factory, so it belongs after this routine for a module's own
// window to be the one kept.
void RegisterAllWindows() {
  RegisterSharedWindows();
  RegisterEmployeeWindows();
  RegisterFieldWindows();
  RegisterEMailWindows();
  RegisterDocumentWindows();
  RegisterAccountHistoryWindows();
  RegisterMailMergeWindows();
  RegisterReportWindows();
  RegisterToolWindows();
  RegisterContactWindows();
  RegisterAccountWindows();
  RegisterEventOptionsDialog();
  RegisterDiaryWindows();
  RegisterToDoWindows();
  RegisterInTrayWindows();
  RegisterMeetingWindows();
  RegisterSalesWindows();
  RegisterQuoteWindows();
  RegisterProductWindows();
  RegisterSmallProjectWindows();
  RegisterProjectWindows();
  RegisterOpportunityWindows();
  RegisterVisitReportWindows();
  RegisterStoreWindows();
  RegisterPlanWindows();
  RegisterForecastWindows();
  RegisterInstallBaseDialogs();
  RegisterCoreDialogs();
  RegisterPreferencesWindow();
}

}  // namespace dorvik
