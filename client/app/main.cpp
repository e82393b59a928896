// DorvikTessel: the client. The whole start-up runs in the data module's creation, before the
// main window exists; the main window shows only when the start-up allowed it.
#include <memory>

#include "client/accounts/accounts_registry.h"
#include "client/accounts/contacts_registry.h"
#include "client/accounts/dlg_event_options.h"
#include "client/accounts/documents_registry.h"
#include "client/accounts/email_registry.h"
#include "client/accounts/fields_registry.h"
#include "client/accounts/frm_account_history.h"
#include "client/accounts/mail_merge_registry.h"
#include "client/accounts/reports_registry.h"
#include "client/accounts/tools_registry.h"
#include "client/core/cde_start_settings.h"
#include "client/core/data/connection.h"
#include "client/core/data/pending_changes.h"
#include "client/core/dm_dbi_solo_dorvik.h"
#include "client/core/dm_images.h"
#include "client/core/frm_fiscal_period.h"
#include "client/core/frm_preferences.h"
#include "client/core/frm_start_screen.h"
#include "client/core/module_stand_ins.h"
#include "client/diary/diary_registry.h"
#include "client/diary/todo_registry.h"
#include "client/forecast/forecast_registry.h"
#include "client/sales/opportunities/opportunities_registry.h"
#include "client/sales/visits/visits_registry.h"
#include "client/sales/projects/projects_registry.h"
#include "client/sales/sales_registry.h"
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
  RegisterAccountWindows();
  RegisterAccountHistoryWindows();
  RegisterEventOptionsDialog();
  RegisterContactWindows();
  RegisterEMailWindows();
  RegisterDocumentWindows();
  RegisterMailMergeWindows();
  RegisterReportWindows();
  RegisterToolWindows();
  RegisterFieldWindows();
  RegisterDiaryWindows();
  RegisterToDoWindows();
  RegisterSalesWindows();
  RegisterProjectWindows();
  RegisterOpportunityWindows();
  RegisterVisitReportWindows();
  RegisterForecastWindows();
  RegisterCoreDialogs();
  RegisterPreferencesWindow();
  RegisterStandInForms();
  RegisterModuleStandIns();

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
