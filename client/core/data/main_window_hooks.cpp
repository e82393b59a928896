/*
 * Keeps two things for the whole process: a plain pointer to the installed hooks, which it does
 * not own, and a set of callbacks built on the first call.
 */
#include "client/core/data/main_window_hooks.h"

#include "platform/ui/application.h"
#include "platform/ui/form.h"

namespace dorvik {

namespace {
TMainWindowHooks* g_main_window_hooks = nullptr;
}  // namespace

void InstallMainWindowHooks(TMainWindowHooks* hooks) { g_main_window_hooks = hooks; }

TMainWindowHooks* MainWindowHooks() { return g_main_window_hooks; }

TMainWindowHooks* MainFormHooks() {
  TApplication* app = ApplicationOrNull();
  if (app == nullptr || g_main_window_hooks == nullptr) return nullptr;
  // A main form of another type casts to null, which cannot equal the installed pointer.
  return dynamic_cast<TMainWindowHooks*>(app->MainForm()) == g_main_window_hooks
             ? g_main_window_hooks
             : nullptr;
}

TStartScreenServices& StartScreenServices() {
  static TStartScreenServices services;
  return services;
}

}  // namespace dorvik
