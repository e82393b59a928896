// DorvikTessel: the client. The whole start-up runs in the data module's creation, before the
// main window exists; the main window shows only when the start-up allowed it.
#include <memory>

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
#include "client/core/base/dm_images.h"
#include "client/core/data/connection.h"
#include "client/core/data/dialogs/frm_install_base_dialogs.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/pending_changes.h"
#include "client/core/shell/cde_start_settings.h"
#include "client/core/shell/frm_fiscal_period.h"
#include "client/core/shell/frm_preferences.h"
#include "client/core/shell/frm_start_screen.h"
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
#include "engine/include/marl/session.h"
#include "engine/ui/marl_password_dialog.h"
#include "platform/os/paths.h"
#include "platform/ui/application.h"

int main(int argc, char** argv) {
  using namespace dorvik;
  KeepNewFilesPrivate();
  TApplication app(argc, argv);
  InstallLocaleFormatSettings();
  InstallEngineScrambleSeeds();
  InstallRelayLoginDialog();
  marl::InstallPasswordDialog(marl::Sessions().DefaultSession());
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

  app.ShowMainForm = false;
  TApplication::ProcessMessages();
  app.SetTitle("Dorvik (Global)");
  dmImages();
  auto data_module = std::make_unique<TdmDbiSoloDorvik>();
  data_module->DataModuleCreate();
  data_module->InstallStartScreenServices();
  auto main_window = std::make_unique<TfrmStartScreen>(*data_module);
  app.SetMainForm(main_window.get());
  int result = app.Run();
  main_window.reset();
  // The main window's close offers the changes not yet sent; when the client ended without it,
  // they are offered here. What stays is kept for the next start.
  if (!data_module->PendingChanges().UpdatesOffered()) data_module->PendingChanges().OfferPendingUpdates();
  data_module.reset();
  return result;
}
