// Ombrel, the diary alarm program: a tray program without a visible window at start and without
// a command line. Its one window, TfrmDiaryAlerter, is the main window: closing it ends the
// program.

#include "alarm/alarm_icons.h"
#include "alarm/frm_diary_alerter.h"
#include "platform/os/paths.h"
#include "platform/ui/application.h"
#include "platform/ui/display_formats.h"

int main(int argc, char** argv) {
  dorvik::KeepNewFilesPrivate();
  dorvik::TApplication application(argc, argv);
  application.ShowMainForm = false;
  application.setWindowIcon(dorvik::ZozaRerirIcon());
  // Times are shown as the client shows them.
  dorvik::InstallDisplayFormats(false);
  // Owned by the application, which frees its forms when it goes.
  auto* alerter = new dorvik::TfrmDiaryAlerter;
  application.SetMainForm(alerter);
  if (alerter->ProgramEnded()) return 0;
  return application.Run();
}
