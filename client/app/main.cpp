// DorvikTessel: the client. The whole start-up runs in the data module's creation, before the
// main window exists; the main window shows only when the start-up allowed it.
#include <memory>

#include "client/app/register_windows.h"
#include "client/core/base/dm_images.h"
#include "client/core/data/connection.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/pending_changes.h"
#include "client/core/shell/cde_start_settings.h"
#include "client/core/shell/frm_start_screen.h"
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
  RegisterAllWindows();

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
  if (!data_module->PendingChanges().UpdatesOffered())
    data_module->PendingChanges().OfferPendingUpdates();
  data_module.reset();
  return result;
}
