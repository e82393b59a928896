// The seams between the data module and the main window, which stands above it: the data module
// never names a window of the shell. Each side reaches the other through what the other installs
// here, the way the engine's SQL half reaches its remote statements through a factory.
#pragma once

#include <functional>
#include <string>

#include "platform/db/dataset.h"

namespace dorvik {

// What the data module shows on the main window. The main window installs itself while it lives
// (InstallMainWindowHooks).
class TMainWindowHooks {
 public:
  // The menu items that need the central server follow the connection.
  virtual void UpdateOnlineMenus() = 0;
  // Enables New, Delete, Save and Cancel as given and, when `status` is not null, shows it in the
  // status bar's first panel.
  virtual void ShowRecordActions(bool new_record, bool delete_record, bool save_record,
                                 bool cancel_edits, const char* status) = 0;
  // The account banner's text ("" clears it).
  virtual void ShowScrollingText(const std::string& text) = 0;
  // The status bar's mark and hint of items waiting in the In Tray.
  virtual void ShowPendingToDos(bool pending) = 0;

 protected:
  ~TMainWindowHooks() = default;
};

// Installs the main window's hooks; null removes them. One main window exists at a time.
void InstallMainWindowHooks(TMainWindowHooks* hooks);
// The installed hooks, or null.
TMainWindowHooks* MainWindowHooks();
// The installed hooks while their window is the application's main form, else null.
TMainWindowHooks* MainFormHooks();

// What the main window asks of the data module beyond the state and operations the data module
// has: hooks the data module fills as its services land. An unset hook does what its comment
// says.
struct TStartScreenServices {
  // Whether the local DisplayDefs leaves the module visible. Unset: the data module's
  // IsModuleVisible (a missing row or any error: visible).
  std::function<bool(const std::string& module_name)> IsModuleVisible;
  // The invitation check and the pending to-do refresh of the first showing and of "Check For
  // New Invitations". Unset: nothing.
  std::function<void()> CheckInvitations;
  std::function<void()> RefreshPendingToDos;
  // Builds the banner text from the current account and hands it to ShowScrollingText.
  // Unset: nothing.
  std::function<void(TDataSet& accounts)> ShowAccountScrollingText;
  // Cached updates: "Apply Updates", "Synchronize" online, "Cancel All Changes". Unset: nothing.
  std::function<void()> ApplyAllUpdates;
  std::function<void()> RunSynchronise;
  std::function<void()> CancelAllUpdates;
  // Opens the price list, and the quotations of the current account, before the quotations or
  // forecast window opens. Unset: nothing.
  std::function<void()> OpenProducts;
  std::function<void()> OpenQuotationsOfCurrentAccount;
};
// The process's one set of hooks.
TStartScreenServices& StartScreenServices();

}  // namespace dorvik
