/*
 * Builds the client's main window in code and runs it from creation to closing. The constructor
 * creates the actions first, and the menus, tool bar and outlook bar then refer to those same
 * objects, so enabling or hiding an action reaches its menu items and buttons together. FormCreate
 * then adjusts the actions to the connection, to personal mode and to the modules the
 * configuration hides, and the first showing opens the starting module windows. Commands either
 * open a window by class name, go to the active module window, or call a function slot of
 * StartScreenServices that may be empty. Settings in TRegIniFile carry choices to the quotations
 * and diary windows, so they are written before those windows open.
 */
#include "client/core/shell/frm_start_screen.h"

#include <QDockWidget>
#include <QMdiArea>
#include <QToolButton>
#include <set>

#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/base/dm_images.h"
#include "client/core/base/frm_base_form.h"
#include "client/core/base/marquee.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/pending_changes.h"
#include "client/core/shell/frm_report_connection.h"
#include "client/core/shell/outlook_bar.h"
#include "platform/os/paths.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/formatting.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/window_placement.h"

namespace dorvik {

namespace {

constexpr char kNoReport[] = "There is no report available for this Module";
constexpr char kNotForModule[] = "This function is not available for this Module";
constexpr char kPendingHint[] = "You have items in your Pending Tray";

// The constructor sets this before it builds anything and the destructor clears it after the
// module windows are gone, so frmStartScreen() works during both but gives null outside the
// window's life.
TfrmStartScreen* g_start_screen = nullptr;

// Module names of ApplyModuleVisibility, their flag, and the action each disables.
struct ModuleRule {
  // Passed to IsModuleVisible as it stands, so it has to be spelled as the screen configuration
  // spells the module.
  const char* name;
  TfrmStartScreen::TModule module;
  // A pointer to member and not an action, because this table exists before a window does;
  // ApplyModuleVisibility binds it to its own window with this->*.
  TAction* TfrmStartScreen::*action;
};
// A module without a row here keeps its action enabled whatever the configuration says, since
// ApplyModuleVisibility walks this table and nothing else. The name in a row can differ from the
// action's: "To Do History" governs actShowPendingHistory and "Price List" governs
// actShowProducts.
const ModuleRule kModuleRules[] = {
    {"Accounts", TfrmStartScreen::modAccounts, &TfrmStartScreen::actOpenAccounts},
    {"Contacts", TfrmStartScreen::modContacts, &TfrmStartScreen::actShowContacts},
    {"Diary", TfrmStartScreen::modDiary, &TfrmStartScreen::actDiary},
    {"To Do", TfrmStartScreen::modToDo, &TfrmStartScreen::actToDo},
    {"Pending", TfrmStartScreen::modPending, &TfrmStartScreen::actShowToDoPending},
    {"To Do History", TfrmStartScreen::modToDoHistory, &TfrmStartScreen::actShowPendingHistory},
    {"Small Projects", TfrmStartScreen::modSmallProjects, &TfrmStartScreen::actShowSmallProjects},
    {"Projects", TfrmStartScreen::modProjects, &TfrmStartScreen::actShowProjects},
    {"Quotations", TfrmStartScreen::modQuotations, &TfrmStartScreen::actShowQuotations},
    {"Sales Forecast", TfrmStartScreen::modSalesForecast, &TfrmStartScreen::actShowMainForecast},
    {"Reports", TfrmStartScreen::modReports, &TfrmStartScreen::actReport},
    {"Mail Merge", TfrmStartScreen::modMailMerge, &TfrmStartScreen::actMailMerge},
    {"Price List", TfrmStartScreen::modPriceList, &TfrmStartScreen::actShowProducts},
    {"Currency", TfrmStartScreen::modCurrency, &TfrmStartScreen::actShowCurrency},
    {"Employees", TfrmStartScreen::modEmployees, &TfrmStartScreen::actShowEmployees},
    {"Visit Report", TfrmStartScreen::modVisitReport, &TfrmStartScreen::actShowVisitReportScreen},
    {"Opportunities", TfrmStartScreen::modOpportunities, &TfrmStartScreen::actOpportunities},
    {"Sales Meeting", TfrmStartScreen::modSalesMeeting, &TfrmStartScreen::actSalesMeeting},
    {"Account History", TfrmStartScreen::modAccountHistory,
     &TfrmStartScreen::actShowAccountHistory},
};

// The outlook lists RemoveHiddenOutlookItems walks, with the modules of each.
const std::pair<const char*, TfrmStartScreen::TModule> kMainScreenModules[] = {
    {"Accounts", TfrmStartScreen::modAccounts},
    {"Contacts", TfrmStartScreen::modContacts},
    {"Diary", TfrmStartScreen::modDiary},
    {"To Do", TfrmStartScreen::modToDo},
    {"Pending", TfrmStartScreen::modPending},
    {"To Do History", TfrmStartScreen::modToDoHistory},
    {"Small Projects", TfrmStartScreen::modSmallProjects},
    {"Projects", TfrmStartScreen::modProjects},
    {"Quotations", TfrmStartScreen::modQuotations},
    {"Account History", TfrmStartScreen::modAccountHistory},
    {"Visit Report", TfrmStartScreen::modVisitReport},
    {"Opportunities", TfrmStartScreen::modOpportunities},
    {"Sales Meeting", TfrmStartScreen::modSalesMeeting},
};
// The names are compared with the captions SetupOutlookBar gives the items, so a caption changed
// there has to be changed here too, or the item of a hidden module stays on the bar.
const std::pair<const char*, TfrmStartScreen::TModule> kSecondScreenModules[] = {
    {"Sales Forecast", TfrmStartScreen::modSalesForecast},
    {"Reports", TfrmStartScreen::modReports},
    {"Mail Merge", TfrmStartScreen::modMailMerge},
    {"Price List", TfrmStartScreen::modPriceList},
};

// OpenModule's names and window classes.
const std::pair<const char*, const char*> kOpenModuleClasses[] = {
    {"Accounts", "TfrmAccounts"},
    {"Contacts", "TfrmContacts"},
    {"FieldDefs", "TfrmFieldDefs"},
    {"TableDefs", "TfrmTableDefs"},
    {"Internal Employees", "TfrmEmployees"},
    {"Products", "TfrmProducts"},
    {"Currency", "TfrmCurrency"},
};

// Compares through QString, so letters outside ASCII fold their case as well; "price list" equals
// "Price List".
bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

// A menu item for an action under a caption of its own: it follows the action's state and runs
// it, but holds no shortcut (the action's shows in the menu's shortcut column).
QAction* AddProxyItem(QMenu* menu, TAction* action, const char* name, const std::string& caption) {
  auto* item = new QAction(menu);
  item->setObjectName(QString::fromUtf8(name));
  // ResolveShortcuts reads this back to learn which action the item stands for. Without it the
  // item would count as an action with no key, and the real action would be reached after all the
  // menus, losing its place in the order.
  item->setData(QVariant::fromValue<QObject*>(action));
  QString text = QString::fromStdString(caption);
  // Runs once now and again at each change of the action, copying its whole state. Whatever a
  // caller sets on the returned item, such as its visibility, therefore holds until the action
  // next changes. The text is captured by value because the lambda outlives this call.
  auto sync = [item, action, text] {
    QString shortcut = action->shortcut().toString(QKeySequence::NativeText);
    // Qt shows what follows a tab in a menu text in the shortcut column. The key is text here and
    // not a real shortcut, because a second holder of the same key would make it ambiguous.
    item->setText(shortcut.isEmpty() ? text : text + "\t" + shortcut);
    item->setEnabled(action->isEnabled());
    item->setVisible(action->isVisible());
    item->setIcon(action->icon());
    item->setStatusTip(action->statusTip());
  };
  sync();
  // The item is the context object of the connection, so Qt drops the connection when the menu
  // deletes the item and sync can't run on a dead pointer.
  QObject::connect(action, &QAction::changed, item, sync);
  QObject::connect(item, &QAction::triggered, item, Guarded([action] { action->Execute(); }));
  menu->addAction(item);
  return item;
}

}  // namespace

TfrmStartScreen* frmStartScreen() { return g_start_screen; }

// The order of the steps matters. Actions come before the menus and bars that hold them,
// ResolveShortcuts needs the finished menus, and FormCreate comes last because it writes to the
// status bar, hides actions and removes outlook items that must already exist.
TfrmStartScreen::TfrmStartScreen(TdmDbiSoloDorvik& dm, QWidget* owner)
    : TForm(owner, TFormStyle::fsMDIForm), dm_(dm) {
  SetName("frmStartScreen");
  SetCaption("Dorvik");
  setWindowIcon(dmImages().LargeMainScreens.Icon(TdmImages::kLargeAccounts));
  g_start_screen = this;
  InstallMainWindowHooks(this);
  SetupActions();
  SetupMenus();
  SetupToolBar();
  SetupOutlookBar();
  SetupBanner();
  SetupStatusBar();
  ResolveShortcuts();
  FormCreate();
}

// Takes the window apart in the reverse sense of its building: the application's hint handler goes
// first, then the module windows, and the global pointer and the hooks last.
TfrmStartScreen::~TfrmStartScreen() {
  // The handler FormCreate installed captures this window and writes to its status bar, so a hint
  // arriving after the window has gone would reach freed memory.
  if (TApplication* app = ApplicationOrNull()) app->OnHint = nullptr;
  // The module windows may still reach this window while they go.
  for (TForm* child : MDIChildren()) delete child;
  // Cleared only while it still points here, so a window created later keeps its own registration;
  // the hooks below follow the same rule.
  if (g_start_screen == this) g_start_screen = nullptr;
  if (MainWindowHooks() == this) InstallMainWindowHooks(nullptr);
}

// ---- Building -----------------------------------------------------------------------------

void TfrmStartScreen::SetupActions() {
  actList = new TActionList(this);
  actList->setObjectName(QStringLiteral("actList"));
  actList->SetImages(&dmImages().SmallImages);
  // One row per action. An empty shortcut or hint, an image of -1 and a null execute each mean
  // that the action gets none; the loop below tests each before setting it.
  struct Def {
    TAction* TfrmStartScreen::*member;
    const char* name;
    const char* caption;
    const char* shortcut;
    const char* hint;
    int image;
    std::function<void(TfrmStartScreen&)> execute;
  };
  using S = TfrmStartScreen;
  using I = TdmImages;
  // The lambdas take the window as a parameter and capture nothing, so a row can be read by
  // itself. Two rows may name the same key, as actDiary and actCloseAll do with Ctrl+Alt+D;
  // ResolveShortcuts settles which one answers.
  const Def defs[] = {
      {&S::actOpenAccounts, "actOpenAccounts", "Accounts", "Ctrl+Alt+A",
       "Accounts|Open the accounts module", -1, [](S& s) { s.OpenModule("Accounts"); }},
      {&S::actShowContacts, "actShowContacts", "Contacts", "Ctrl+Alt+C",
       "Contacts|Open the contacts module", -1, [](S& s) { s.OpenModule("Contacts"); }},
      {&S::actDiary, "actDiary", "Diary", "Ctrl+Alt+D", "Diary|Open the diary", -1,
       [](S& s) { s.OpenDiary(false); }},
      {&S::actToDo, "actToDo", "To Do", "Ctrl+T", "To Do|Enter a new to-do item", -1,
       [](S& s) { s.ShowSingle("TfrmToDoMain"); }},
      {&S::actShowToDoPending, "actShowToDoPending", "Pending", "",
       "Pending|Show your open to-do items (the In Tray)", -1, [](S& s) { s.ShowInTray(); }},
      {&S::actShowAccountHistory, "actShowAccountHistory", "Account History", "Ctrl+H",
       "Account History|Open the history of the current account", -1,
       [](S& s) { s.ShowNew("TfrmAccountHistory"); }},
      {&S::actShowPendingHistory, "actShowPendingHistory", "To Do History", "",
       "To Do History|Open the to-do history", -1, [](S& s) { s.ShowNew("TfrmAccountHistory"); }},
      {&S::actShowSmallProjects, "actShowSmallProjects", "Small Projects", "",
       "Small Projects|Open the small projects module", -1, [](S& s) { s.OpenSmallProjects(); }},
      {&S::actShowProjects, "actShowProjects", "Projects", "", "Projects|Open a projects window",
       -1, [](S& s) { s.ShowProjectsWindow(); }},
      {&S::actShowQuotations, "actShowQuotations", "Quotations", "Ctrl+Alt+Q",
       "Quotations|Open the quotations of the current account", -1,
       [](S& s) {
         // The options travel through the settings, so they have to be written before the window
         // opens. Here the one flag set is QuotesNewBlankRecord.
         s.WriteQuoteScreenOptions(false, false, false, true, false);
         s.ShowQuotationsWindow();
       }},
      {&S::actShowMainForecast, "actShowMainForecast", "Sales Forecast", "",
       "Sales Forecast|Open the sales forecast", -1, [](S& s) { s.actShowMainForecastExecute(); }},
      {&S::actReport, "actReport", "Reports", "Ctrl+Alt+R", "Reports|Run the reports", -1,
       [](S& s) { s.actReportExecute(); }},
      {&S::actMailMerge, "actMailMerge", "Mail Merge", "Ctrl+M",
       "Mail Merge|Merge letters and e-mails", -1,
       [](S& s) { s.ShowModalOfClass("TfrmMailMerge"); }},
      {&S::actShowProducts, "actShowProducts", "Price List", "Ctrl+Alt+P",
       "Price List|Open the price list", -1, [](S& s) { s.OpenModule("Products"); }},
      {&S::actShowVisitReportScreen, "actShowVisitReportScreen", "Visit Report", "Ctrl+Alt+V",
       "Visit Report|Open the visit reports", -1, [](S& s) { s.ShowSingle("TfrmVisitReport"); }},
      {&S::actSalesMeeting, "actSalesMeeting", "Sales Meeting", "",
       "Sales Meeting|Open the sales meetings", -1,
       [](S& s) { s.ShowSingle("TfrmSalesMeeting2"); }},
      {&S::actShowSalesMeeting, "actShowSalesMeeting", "Sales Meeting", "",
       "Sales Meeting|Open the sales meetings", -1,
       [](S& s) { s.ShowSingle("TfrmSalesMeeting2"); }},
      {&S::actOpportunities, "actOpportunities", "Opportunities", "Ctrl+Alt+O",
       "Opportunities|Open the opportunities", -1,
       [](S& s) {
         // An open window just comes to the front, so the hourglass is kept for the case where the
         // window has to be built. ShowSingle handles both cases itself.
         if (IsFormOpen("TfrmOpportunities")) {
           s.ShowSingle("TfrmOpportunities");
           return;
         }
         TCursorGuard hourglass(TCursor::crHourGlass);
         s.ShowSingle("TfrmOpportunities");
       }},
      {&S::actShowEmployees, "actShowEmployees", "Employees Screen", "",
       "Employees|Open the internal employees", -1,
       [](S& s) { s.OpenModule("Internal Employees"); }},
      {&S::actShowCurrency, "actShowCurrency", "Currency Screen", "",
       "Currency|Open the currencies", -1, [](S& s) { s.OpenModule("Currency"); }},
      {&S::actShowActions, "actShowActions", "Show Past Actions", "",
       "Past Actions|Show the past actions", -1, [](S& s) { s.ShowNew("TfrmActions"); }},
      {&S::actShowChart, "actShowChart", "Display Sales Chart", "", "", -1, nullptr},
      {&S::actShowCompetitorsScreen, "actShowCompetitorsScreen", "Competitors", "", "", -1,
       nullptr},
      {&S::actConverter, "actConverter", "Currency Converter", "", "", -1, nullptr},
      {&S::actShowCompetitorInfo, "actShowCompetitorInfo", "Competitor Information", "", "", -1,
       nullptr},
      {&S::Action1, "Action1", "Action1", "", "", -1, nullptr},
      {&S::actLinkContactToDiary, "actLinkContactToDiary", "", "", "", -1,
       [](S& s) { s.actLinkContactToDiaryExecute(); }},
      {&S::actLinkAccountToDiary, "actLinkAccountToDiary", "", "", "", -1,
       [](S& s) { s.actLinkAccountToDiaryExecute(); }},
      {&S::actNewRecord, "actNewRecord", "New Record", "Ctrl+N",
       "New Record|Start a new record in the active module", I::kSmallNew,
       [](S& s) {
         // The order counts: the detail view is asked for after the new record has been started,
         // and not at all if NewRecord throws.
         s.RecordCommand([](TfrmBaseForm& f) {
           f.NewRecord();
           f.ShowDetailForEntry();
         });
       }},
      {&S::actCancelEdit, "actCancelEdit", "Cancel Edits", "Ctrl+E",
       "Cancel Edits|Drop the changes to the current record", I::kSmallCancel,
       [](S& s) { s.RecordCommand([](TfrmBaseForm& f) { f.CancelEdit(); }); }},
      {&S::actSaveRecord, "actSaveRecord", "Save Record", "Ctrl+S",
       "Save Record|Save the current record", I::kSmallSave,
       [](S& s) { s.RecordCommand([](TfrmBaseForm& f) { f.SaveRecord(); }); }},
      {&S::actDeleteRecord, "actDeleteRecord", "Delete Record", "Ctrl+D",
       "Delete Record|Delete the current record", I::kSmallDelete,
       [](S& s) {
         // The question is asked inside the command, so it doesn't appear when no module window is
         // active. No and Cancel both leave the record alone.
         s.RecordCommand([](TfrmBaseForm& f) {
           if (MessageBox("Are you sure you want to delete this record ?", kDorvik,
                          TMsgIcon::Question, TMsgButtons::YesNoCancel) == mrYes) {
             f.DeleteRecord();
           }
         });
       }},
      {&S::actPrintPreview, "actPrintPreview", "Print Preview", "",
       "Print Preview|Preview the active module's report", I::kSmallPrintPreview,
       [](S& s) { s.ReportCommand([](TfrmBaseForm& f) { f.PrintPreview(); }); }},
      {&S::actPrint, "actPrint", "Print", "Ctrl+P", "Print|Print the active module's report",
       I::kSmallPrint, [](S& s) { s.ReportCommand([](TfrmBaseForm& f) { f.PrintReport(); }); }},
      {&S::actDesignPrint, "actDesignPrint", "Design Print", "",
       "Design Print|Design the active module's report", -1,
       [](S& s) { s.ReportCommand([](TfrmBaseForm& f) { f.DesignReport(); }); }},
      {&S::actCloseAll, "actCloseAll", "Close All Screens", "Ctrl+Alt+D",
       "Close All Windows|Close every module window", I::kSmallCloseAll,
       [](S& s) { s.CloseAllChildren(); }},
      {&S::actExit, "actExit", "E&xit", "Ctrl+Alt+X", "Exit|Close Dorvik", I::kSmallExit,
       [](S& s) { s.Close(); }},
      {&S::actCascade, "actCascade", "Cascade", "", "Cascade|Cascade the module windows", -1,
       [](S& s) { s.Cascade(); }},
      {&S::actTileHoriz, "actTileHoriz", "Tile Horizontally", "",
       "Tile Horizontally|Tile the module windows one above the other", -1,
       [](S& s) {
         // Tile takes no argument and so goes by TileMode, which has to be set first.
         s.TileMode = tbHorizontal;
         s.Tile();
       }},
      {&S::actTileVert, "actTileVert", "Tile Vertically", "",
       "Tile Vertically|Tile the module windows side by side", -1,
       [](S& s) {
         s.TileMode = tbVertical;
         s.Tile();
       }},
      {&S::actMinimizeAll, "actMinimizeAll", "Minimize All", "",
       "Minimize All|Minimise every module window", -1,
       [](S& s) {
         // A copy of the list is walked, so a change in the order of the windows while they are
         // minimised can't upset the loop.
         std::vector<TForm*> children = s.MDIChildren();
         for (auto it = children.rbegin(); it != children.rend(); ++it) {
           (*it)->SetWindowState(wsMinimized);
         }
       }},
      {&S::actResetGridHeaders, "actResetGridHeaders", "Reset Grid Headers", "",
       "Reset Grid Headers|Give the summary grid one column per field again", -1,
       [](S& s) {
         try {
           // Without an active module window the pointer is null and nothing happens.
           if (TfrmBaseForm* form = s.ActiveModuleWindow()) {
             form->DbiMainGrid->Columns().RebuildDefault();
           }
         } catch (const std::exception&) {
           // A grid without a dataset keeps its columns.
         }
       }},
      {&S::actApplyUpdates, "actApplyUpdates", "Apply Updates", "",
       "Apply Updates|Send the changes kept here to the server", -1,
       [](S&) {
         // The services are function slots; calling an empty std::function would throw, hence the
         // test before each call throughout this class.
         if (StartScreenServices().ApplyAllUpdates) StartScreenServices().ApplyAllUpdates();
       }},
      {&S::actSyncronizeScreen, "actSyncronizeScreen", "Synchronize", "",
       "Synchronize|Synchronise with the server", I::kSmallSynchronise,
       [](S& s) {
         // UpdateOnlineMenus already disables the action while offline. The state is read again at
         // the click, since it may have changed after the menus were last brought up to date.
         if (s.dm_.IsOnline()) {
           if (StartScreenServices().RunSynchronise) StartScreenServices().RunSynchronise();
         } else {
           MessageBox("You must be connected to the server to perform this function", kDorvik,
                      TMsgIcon::Information);
         }
       }},
      {&S::actBriefcaseMode, "actBriefcaseMode", "Briefcase Mode", "",
       "Briefcase Mode|Work offline on the local server", -1,
       [](S& s) { s.actBriefcaseModeExecute(); }},
      {&S::actConnectToServer, "actConnectToServer", "Connect To Server", "",
       "Connect To Server|Log in to the server and work online", -1,
       [](S& s) { s.actConnectToServerExecute(); }},
      {&S::actCancelAll, "actCancelAll", "Cancel All Changes", "",
       "Cancel All Changes|Drop every change not yet sent to the server", -1,
       [](S&) {
         // The question comes first in the condition, so it is shown even when the slot is empty,
         // and only Yes goes on to the second test.
         if (MessageBox("All changes made since you last posted updates to the server will be "
                        "lost\rAre you sure you want to cancel all changes made?",
                        kDorvik, TMsgIcon::Question, TMsgButtons::YesNoCancel) == mrYes &&
             StartScreenServices().CancelAllUpdates) {
           StartScreenServices().CancelAllUpdates();
         }
       }},
      {&S::actCheckInvitations, "actCheckInvitations", "Check For New Invitations", "",
       "Check For New Invitations|Look for new meeting invitations and to-do alarms", -1,
       [](S& s) {
         TStartScreenServices& services = StartScreenServices();
         if (services.CheckInvitations) services.CheckInvitations();
         if (services.RefreshPendingToDos) services.RefreshPendingToDos();
         // Runs the alarm timer's handler directly, so that due alarms are looked at now and not
         // at the timer's next tick. It comes after the refresh of the pending items.
         if (s.dm_.PendingAlarmTimer.OnTimer) s.dm_.PendingAlarmTimer.OnTimer();
       }},
      {&S::actShowPreferences, "actShowPreferences", "Preferences...", "",
       "Preferences|Change your settings", I::kSmallPreferences,
       [](S& s) { s.actShowPreferencesExecute(); }},
      {&S::actSetScrollingFields, "actSetScrollingFields", "Set Scrolling Fields...", "",
       "Scrolling Banner|Choose the account fields of the scrolling banner", -1,
       [](S& s) { s.actSetScrollingFieldsExecute(); }},
      {&S::actRefreshConfigDefs, "actRefreshConfigDefs", "Refresh Configuration", "",
       "Refresh Configuration|Take the administrator's screen configuration", -1,
       [](S& s) { s.actRefreshConfigDefsExecute(); }},
      {&S::actSetConfiguration, "actSetConfiguration", "Set Configuration", "",
       "Set Configuration|Choose the modules and fields shown", -1,
       [](S& s) { s.actSetConfigurationExecute(); }},
      {&S::actBackup, "actBackup", "Backup All Local Files", "",
       "Backup|Copy the local files to a dated backup folder", -1,
       [](S& s) { s.actBackupExecute(); }},
      {&S::actSearchScreen, "actSearchScreen", "Search Engine", "",
       "Search Engine|Search every table", I::kSmallSearch,
       [](S& s) { s.actSearchScreenExecute(); }},
      {&S::actGetIncomingEMails, "actGetIncomingEMails", "Import Incoming EMails", "",
       "Import Incoming EMails|Add the Inbox's e-mails to the contacts' history", -1,
       [](S& s) { s.actGetIncomingEMailsExecute(); }},
      {&S::actImportOutlookContacts, "actImportOutlookContacts", "Import Contacts From MS Outlook",
       "", "Import Contacts|Add the address book's contacts as accounts and contacts", -1,
       [](S& s) { s.actImportOutlookContactsExecute(); }},
      {&S::actAboutBox, "actAboutBox", "About...", "", "About|About Dorvik", I::kSmallAbout,
       [](S& s) { s.ShowModalOfClass("TfrmAboutBox"); }},
  };
  for (const Def& def : defs) {
    TAction* action = actList->Add(def.name, def.caption);
    // From here on the window's own member, for example actDiary, is valid; the menus and bars
    // built later use these members.
    this->*def.member = action;
    if (*def.shortcut != '\0') action->SetShortCut(def.shortcut);
    if (*def.hint != '\0') action->SetHint(def.hint);
    if (def.image >= 0) action->SetImageIndex(def.image);
    if (def.execute) {
      // Copied because defs is a local table that is gone when this method returns, while
      // OnExecute is called for as long as the window lives.
      auto execute = def.execute;
      action->OnExecute = [this, execute] { execute(*this); };
    }
    // Live shortcuts need the action in the window.
    addAction(action);
  }
  // These three start hidden. ApplyPersonalMenus shows actBackup again in personal mode.
  actApplyUpdates->SetVisible(false);
  actCancelAll->SetVisible(false);
  actBackup->SetVisible(false);
}

// Fills the menu bar from the actions, plus items of its own for commands that have no action. The
// order of menus and entries has a second effect besides the look: ResolveShortcuts walks them in
// this order, and the first holder of a key wins it, so moving an entry can change which command a
// key runs.
void TfrmStartScreen::SetupMenus() {
  MainMenu1 = menuBar();
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  // A null parent puts the menu on the menu bar, any other parent makes it a submenu.
  auto menu = [this](QMenu* parent, const char* name, const char* caption) {
    QMenu* m = parent != nullptr ? parent->addMenu(QString::fromUtf8(caption))
                                 : MainMenu1->addMenu(QString::fromUtf8(caption));
    m->setObjectName(QString::fromUtf8(name));
    // A menu and its entry in the parent are two objects, so they get two names, such as "File1"
    // and "File1Item", and can be looked up separately.
    m->menuAction()->setObjectName(QString::fromUtf8(name) + "Item");
    return m;
  };
  auto item = [this](QMenu* m, const char* name, const char* caption,
                     std::function<void()> on_click) {
    // A null on_click becomes a function that does nothing, so an item such as WorkOnline1 can be
    // clicked without calling an empty std::function.
    return AddMenuItem(
        m, name, caption, on_click ? std::move(on_click) : [] {});
  };

  File1 = menu(nullptr, "File1", "&File");
  File1->addAction(actNewRecord);
  File1->addAction(actSaveRecord);
  File1->addAction(actCancelEdit);
  File1->addAction(actDeleteRecord);
  File1->addSeparator();
  File1->addAction(actDesignPrint);
  File1->addAction(actPrintPreview);
  File1->addAction(actPrint);
  File1->addSeparator();
  ImportTool1 = item(File1, "ImportTool1", "Import Tool", [this] { ImportTool1Click(); });
  ExportTool1 = item(File1, "ExportTool1", "Export Tool", [this] { ExportTool1Click(); });
  // The import and export tools start hidden; FormCreate and AfterConnecting show them while the
  // client is offline.
  ImportTool1->SetVisible(false);
  ExportTool1->SetVisible(false);
  File1->addAction(actImportOutlookContacts);
  ExportUploadasHTML1 =
      item(File1, "ExportUploadasHTML1", "Export && Upload as HTML (Demo)", [this] {
        // Unlike the record commands, which do nothing when no module window is active, this one
        // tells the user so.
        TfrmBaseForm* form = ActiveModuleWindow();
        if (form == nullptr) {
          MessageBox(kNotForModule, kDorvik, TMsgIcon::Information);
          return;
        }
        form->ExportUploadHtml();
      });
  ExportUploadasHTML1->SetVisible(false);
  File1->addSeparator();
  File1->addAction(actExit);

  ServerOptions1 = menu(nullptr, "ServerOptions1", "&Server Options");
  ServerOptions1->addAction(actApplyUpdates);
  ServerOptions1->addAction(actSyncronizeScreen);
  ServerOptions1->addAction(actBriefcaseMode);
  ServerOptions1->addAction(actConnectToServer);
  ServerOptions1->addAction(actCancelAll);
  // Only raises a flag in the data module; it stops nothing by itself and takes effect where the
  // flag is read.
  HaltConnectingProcess1 = item(ServerOptions1, "HaltConnectingProcess1", "Halt Connecting Process",
                                [this] { dm_.HaltConnecting = true; });

  Modules1 = menu(nullptr, "Modules1", "&Modules");
  for (TAction* a : {actOpenAccounts, actShowContacts, actDiary, actToDo, actShowToDoPending,
                     actShowAccountHistory, actShowProjects, actShowSmallProjects, actSalesMeeting,
                     actOpportunities, actShowQuotations}) {
    Modules1->addAction(a);
  }
  Modules1->addSeparator();
  for (TAction* a :
       {actShowMainForecast, actReport, actMailMerge, actShowProducts, actShowVisitReportScreen}) {
    Modules1->addAction(a);
  }
  // The action's own caption is "Employees Screen". The proxy shows "Employees" instead and still
  // follows the action, so a hidden Employees module greys this entry as well.
  AddProxyItem(Modules1, actShowEmployees, "Employees1", "Employees");
  AddProxyItem(Modules1, actShowCurrency, "CurrencyOptions1", "Currency Options");
  AddProxyItem(Modules1, actShowChart, "DisplaySalesChart1", "Display Sales Chart")
      ->setVisible(false);
  AddProxyItem(Modules1, actShowCompetitorsScreen, "Competitors1", "Competitors")
      ->setVisible(false);

  Actions1 = menu(nullptr, "Actions1", "&Actions");
  AddProxyItem(Actions1, actCloseAll, "CloseAllModules1", "Close All Modules");
  AddProxyItem(Actions1, actShowActions, "ShowPastActions1", "Show Past Actions")
      ->setVisible(false);
  Actions1->addAction(actCheckInvitations);
  Actions1->addAction(actBackup);
  Actions1->addAction(actSearchScreen);
  Resynchronise1 = item(Actions1, "Resynchronise1", "ReSynchronise Process...",
                        [this] { Resynchronise1Click(); });
  // Disabled until UpdateOnlineMenus finds the client online.
  Resynchronise1->SetEnabled(false);
  RecordInformation1 = item(Actions1, "RecordInformation1", "Record Information",
                            [this] { RecordInformation1Click(); });
  Actions1->addAction(actRefreshConfigDefs);
  Actions1->addAction(actSetConfiguration);
  Actions1->addAction(actGetIncomingEMails);
  Forecast1 = menu(Actions1, "Forecast1", "Forecast");
  Resynchronise2 =
      item(Forecast1, "Resynchronise2", "Resynchronise", [this] { Resynchronise2Click(); });
  EditForecastText1 = item(Forecast1, "EditForecastText1", "Edit Forecast Text",
                           [this] { EditForecastText1Click(); });
  EditForecastText1->SetVisible(false);
  CustomFields1 =
      item(Actions1, "CustomFields1", "Custom Fields", [this] { CustomFields1Click(); });

  Options1 = menu(nullptr, "Options1", "&Options");
  Options1->addAction(actShowPreferences);
  AddProxyItem(Options1, actSetScrollingFields, "SetScrollingBanner1", "Set Scrolling Banner...");

  Tools1 = menu(nullptr, "Tools1", "&Tools");
  AddProxyItem(Tools1, actConverter, "CurrencyConverter1", "Currency Converter...");
  // The whole menu is hidden through its entry on the bar, which leaves the items and their
  // members in place for code that refers to them.
  Tools1->menuAction()->setVisible(false);

  Status1 = menu(nullptr, "Status1", "S&tatus");
  WorkOnline1 = item(Status1, "WorkOnline1", "Work Online", nullptr);
  WorkOffLine1 = item(Status1, "WorkOffLine1", "Work OffLine", nullptr);
  Status1->menuAction()->setVisible(false);

  Windows1 = menu(nullptr, "Windows1", "&Windows");
  for (TAction* a : {actCascade, actTileHoriz, actTileVert, actMinimizeAll, actResetGridHeaders}) {
    Windows1->addAction(a);
  }
  SetWindowMenu(Windows1);

  Help1 = menu(nullptr, "Help1", "&Help");
  DorvikTopics1 = item(Help1, "DorvikTopics1", "Dorvik Topics", [] { TForm::ShowHelp(); });
  AddProxyItem(Help1, actAboutBox, "AboutDorvik1", "About Dorvik...");
  RemoteControlHelp1 = menu(Help1, "RemoteControlHelp1", "Remote Control Help");
  Activate1 = item(RemoteControlHelp1, "Activate1", "Activate", nullptr);
  Disconnect1 = item(RemoteControlHelp1, "Disconnect1", "Disconnect", nullptr);
  Disconnect1->SetEnabled(false);
  RemoteControlHelp1->menuAction()->setVisible(false);

  TestOptions1 = menu(nullptr, "TestOptions1", "Test Options");
  SetupTestMenu();
  TestOptions1->menuAction()->setVisible(false);
}

// Puts a fixed vertical bar of icons at the right edge. Most buttons are the actions themselves;
// Close All is a separate action with a text of its own.
void TfrmStartScreen::SetupToolBar() {
  ToolBar1 = new QToolBar(this);
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  ToolBar1->setOrientation(Qt::Vertical);
  ToolBar1->setIconSize(QSize(24, 24));
  ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
  for (TAction* a : {actNewRecord, actCancelEdit, actDeleteRecord, actSaveRecord}) {
    ToolBar1->addAction(a);
  }
  ToolBar1->addSeparator();
  auto* close_all = new QAction(QStringLiteral("Close All Windows"), ToolBar1);
  close_all->setObjectName(QStringLiteral("ToolButtonCloseAll"));
  // Copies icon, tips and enabled state, but neither text nor shortcut. The button therefore keeps
  // its own caption, and Ctrl+Alt+D isn't claimed once more by it.
  auto sync = [close_all, this] {
    close_all->setIcon(actCloseAll->icon());
    close_all->setToolTip(actCloseAll->toolTip());
    close_all->setStatusTip(actCloseAll->statusTip());
    close_all->setEnabled(actCloseAll->isEnabled());
  };
  sync();
  connect(actCloseAll, &QAction::changed, close_all, sync);
  connect(close_all, &QAction::triggered, close_all, Guarded([this] { actCloseAll->Execute(); }));
  ToolBar1->addAction(close_all);
  for (TAction* a : {actSearchScreen, actPrintPreview, actSyncronizeScreen, actPrint}) {
    ToolBar1->addAction(a);
  }
  addToolBar(Qt::RightToolBarArea, ToolBar1);
}

// Builds the three pages of the outlook bar and docks it at the left. Item captions double as
// keys: RemoveHiddenOutlookItems finds the items of hidden modules by comparing captions with its
// module names.
void TfrmStartScreen::SetupOutlookBar() {
  OutlookBar = new TOutlookBar(this);
  OutlookBar->setObjectName(QStringLiteral("OutlookBar"));
  OBMainScreens = OutlookBar->AddPage("MainScreensBtn", "Modules", "OBMainScreens");
  // The first argument is also what the settings keep: SaveOutlookStartTab stores the active
  // page's name and RestoreOutlookStartTab compares it with this literal, so a rename here has to
  // be made there too.
  OBSecondScreens = OutlookBar->AddPage("OutlookBarfcShapeBtn1", "More...", "OBSecondScreens");
  OBThirdScreens = OutlookBar->AddPage("OutlookBarfcShapeBtn2", "More...", "OBThirdScreens");
  MainScreensBtn = OutlookBar->PageButton(0);
  OutlookBarfcShapeBtn1 = OutlookBar->PageButton(1);
  OutlookBarfcShapeBtn2 = OutlookBar->PageButton(2);

  TdmImages& images = dmImages();
  auto large = [&](int index) { return images.LargeMainScreens.Icon(index); };
  // Accounts and Contacts call OpenModule directly, while the other items hold an action.
  // Disabling actOpenAccounts or actShowContacts doesn't reach these two items; a hidden module's
  // item disappears because RemoveHiddenOutlookItems takes it off the list.
  OBMainScreens->AddItem("Accounts", large(TdmImages::kLargeAccounts),
                         [this] { OpenModule("Accounts"); });
  OBMainScreens->AddItem("Contacts", large(TdmImages::kLargeContacts),
                         [this] { OpenModule("Contacts"); });
  OBMainScreens->AddItem("Diary", large(TdmImages::kLargeDiary), actDiary);
  OBMainScreens->AddItem("To Do", large(TdmImages::kLargeToDo), actToDo);
  OBMainScreens->AddItem("Pending", large(TdmImages::kLargePending), actShowToDoPending);
  OBMainScreens->AddItem("Account History", large(TdmImages::kLargeAccountHistory),
                         actShowAccountHistory);
  OBMainScreens->AddItem("Small Projects", large(TdmImages::kLargeSmallProjects),
                         actShowSmallProjects);
  OBMainScreens->AddItem("Projects", large(TdmImages::kLargeProjects), actShowProjects);
  OBMainScreens->AddItem("Quotations", large(TdmImages::kLargeQuotations), actShowQuotations);

  OBSecondScreens->AddItem("Sales Forecast", large(TdmImages::kLargeSalesForecast),
                           actShowMainForecast);
  OBSecondScreens->AddItem("Reports", large(TdmImages::kLargeReports), actReport);
  OBSecondScreens->AddItem("Mail Merge", large(TdmImages::kLargeMailMerge), actMailMerge);
  OBSecondScreens->AddItem("Price List", large(TdmImages::kLargePriceList), actShowProducts);
  OBSecondScreens->AddItem("Visit Report",
                           images.LargeBusinessActivity.Icon(TdmImages::kActivityVisitReport),
                           actShowVisitReportScreen);
  OBSecondScreens->AddItem("Sales Meeting", images.LargeSales.Icon(TdmImages::kSalesMeeting),
                           actSalesMeeting);
  OBSecondScreens->AddItem("Opportunities", images.LargeSales.Icon(TdmImages::kSalesOpportunities),
                           actOpportunities);

  OBThirdScreens->AddItem("Employees",
                          images.LargeBusinessActivity.Icon(TdmImages::kActivityEmployees),
                          actShowEmployees);
  OBThirdScreens->AddItem(
      "Currency", images.LargeBusinessActivity.Icon(TdmImages::kActivityCurrency), actShowCurrency);

  auto* dock = new QDockWidget(this);
  dock->setObjectName(QStringLiteral("OutlookBarDock"));
  // An empty widget in place of the title bar leaves the dock without a caption or buttons;
  // together with NoDockWidgetFeatures it can't be moved, floated or closed.
  dock->setTitleBarWidget(new QWidget(dock));
  dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
  dock->setWidget(OutlookBar);
  OutlookBar->setFixedWidth(TOutlookBar::kItemWidth + 14);
  addDockWidget(Qt::LeftDockWidgetArea, dock);
}

// Docks the scrolling banner along the bottom edge. The text starts red, and ShowScrollingText
// turns it white the first time it shows an account's text.
void TfrmStartScreen::SetupBanner() {
  lblScroll = new TMarquee(this);
  lblScroll->setObjectName(QStringLiteral("lblScroll"));
  lblScroll->SetColor(QColor(0x00, 0x00, 0x80));
  QFont font(QStringLiteral("Times New Roman"));
  font.setBold(true);
  font.setPointSize(11);
  lblScroll->setFont(font);
  QPalette palette = lblScroll->palette();
  palette.setColor(QPalette::WindowText, Qt::red);
  lblScroll->setPalette(palette);
  lblScroll->setFixedHeight(24);
  auto* dock = new QDockWidget(this);
  dock->setObjectName(QStringLiteral("lblScrollDock"));
  dock->setTitleBarWidget(new QWidget(dock));
  dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
  dock->setWidget(lblScroll);
  addDockWidget(Qt::BottomDockWidgetArea, dock);
  // The bar spans the whole width under the outlook bar.
  setCorner(Qt::BottomLeftCorner, Qt::BottomDockWidgetArea);
  setCorner(Qt::BottomRightCorner, Qt::BottomDockWidgetArea);
}

// Creates the six panels and starts the clock. The rest of the class addresses the panels by
// index, so their order is fixed: 0 record state, 1 connection text, 2 connection glyph, 3 hints,
// 4 pending glyph, 5 date and time.
void TfrmStartScreen::SetupStatusBar() {
  stsStartScreen = StatusBar();
  stsStartScreen->setObjectName(QStringLiteral("stsStartScreen"));
  stsStartScreen->AutoHint = false;
  // The object names don't give the index: "Panel0" is panel 3 and "Panel1" is panel 5. A panel
  // inserted in the middle would shift the indexes used all over this class.
  const std::pair<const char*, int> panels[] = {{"stspnlState", 150}, {"stspnlConnection", 150},
                                                {"stspnlNeon", 20},   {"Panel0", 250},
                                                {"stsPending", 20},   {"Panel1", 120}};
  for (const auto& [name, width] : panels) {
    TStatusPanel& panel = stsStartScreen->AddPanel(width);
    panel.Label()->setObjectName(QString::fromUtf8(name));
  }
  stsStartScreen->Panel(2).SetAlignment(taCenter);
  stsStartScreen->Panel(4).SetAlignment(taCenter);
  stsStartScreen->Panel(5).SetAlignment(taRightJustify);
  stsStartScreen->OnPanelDblClick = [this](int panel) {
    // The glyph last set on panel 4 serves as the state: with nothing pending it is -1, and a
    // double click does nothing.
    if (panel == 4 && StatusGlyph(4) == TdmImages::kStatusPending) ShowInTray();
  };
  auto show_time = [this] {
    TStatusPanel& clock = stsStartScreen->Panel(5);
    const std::string text = FormatDateTime("ddddd tt", Now());
    // "ddddd" and "tt" are the user's short date and long time formats, so the length of the text
    // differs from one machine to another.
    clock.SetText(text);
    // The user's formats decide how long the date and time are: the panel shows them whole.
    const int needed =
        clock.Label()->fontMetrics().horizontalAdvance(QString::fromStdString(text)) + 12;
    // The panel grows but doesn't shrink, so it doesn't jump about as the digits change. From the
    // starting width of 120, a text 130 wide needs 142 and widens the panel to that; a later text
    // 125 wide needs 137 and leaves it at 142.
    if (needed > clock.Width()) clock.SetWidth(needed);
  };
  // Called once by hand, because the timer's first tick comes an interval later and the panel
  // would be empty until then.
  show_time();
  tmrClock.SetInterval(1000);
  tmrClock.OnTimer = show_time;
  tmrClock.SetEnabled(true);
}

// Gives each key one holder that answers in the whole window. Ctrl+Alt+D, for example, belongs to
// both actDiary and actCloseAll: the Modules menu comes before Actions, so the diary claims it,
// and actCloseAll, met through its "Close All Modules" item, falls back to Qt::WidgetShortcut. It
// runs once from the constructor, so a shortcut given later takes no part.
void TfrmStartScreen::ResolveShortcuts() {
  // Walk the menus in order (an item under a caption of its own stands for its action); the
  // first holder of a key keeps it for the window, and a later holder answers it only while its
  // own menu or button has the focus. Actions on no menu come after every menu.
  std::set<int> taken;
  std::set<QAction*> seen;
  auto claim = [&](QAction* action) {
    // An action can be met several times, on a menu and again in the action list. Without this
    // test the second meeting would find the action's own key taken and demote it.
    if (!seen.insert(action).second) return;
    QKeySequence key = action->shortcut();
    if (key.isEmpty()) return;
    // Only the first chord of a sequence is compared, which is enough while every shortcut here is
    // a single chord. When the insert reports a duplicate, this action is the later holder.
    if (!taken.insert(key[0].toCombined()).second) action->setShortcutContext(Qt::WidgetShortcut);
  };
  // A std::function because the lambda calls itself for submenus such as Forecast, whose items are
  // claimed at the submenu's place in the order.
  std::function<void(QMenu*)> walk = [&](QMenu* menu) {
    for (QAction* item : menu->actions()) {
      if (item->menu() != nullptr) {
        // A proxy item carries its action in its data. For other items the data is empty, the cast
        // gives null, and the item claims for itself.
        walk(item->menu());
      } else if (auto* action = qobject_cast<QAction*>(item->data().value<QObject*>())) {
        claim(action);
      } else {
        claim(item);
      }
    }
  };
  for (QAction* top : MainMenu1->actions()) {
    if (top->menu() != nullptr) walk(top->menu());
  }
  for (TAction* action : actList->Actions()) claim(action);
}

// ---- Creation, showing, closing ------------------------------------------------------------

void TfrmStartScreen::FormCreate() {
  // The first start's place; later starts put back where the user left the window, and the
  // window never shows larger than the screen (TForm).
  const QRect screen = AvailableScreenArea(this);
  move(screen.topLeft());
  // The available height decides: 768 gives a window 595 high, while 600 gives 575, as does
  // exactly 650.
  resize(800, screen.height() > 650 ? 595 : 575);
  try {
    TRegIniFile settings;
    settings.WriteString("ApplicationInfo", "Location", ProgramFolder());
  } catch (const std::exception&) {
    // A settings file that cannot be written does not keep the window from opening.
  }
  // Comes before ApplyPersonalMenus, because both set actCheckInvitations and CustomFields1 and
  // the personal settings have to win here.
  UpdateOnlineMenus();
  if (dm_.PersonalMode) {
    SetCaption(Caption() + " (Personal)");
    ApplyPersonalMenus();
  }
  if (dm_.IsOnline()) {
    ImportTool1->SetVisible(false);
    ExportTool1->SetVisible(false);
    actImportOutlookContacts->SetVisible(true);
    Resynchronise2->SetVisible(true);
    Forecast1->menuAction()->setEnabled(true);
  } else {
    ImportTool1->SetVisible(true);
    ExportTool1->SetVisible(true);
    actImportOutlookContacts->SetVisible(false);
    // In personal mode the Forecast menu stays enabled, since ApplyPersonalMenus has just shown
    // Edit Forecast Text in it, and Resynchronise stays hidden as that method left it.
    if (!dm_.PersonalMode) {
      Resynchronise2->SetVisible(false);
      Forecast1->menuAction()->setEnabled(false);
    }
  }
  if (TApplication* app = ApplicationOrNull()) {
    // The handler captures this window, which is why the destructor takes it away again.
    app->OnHint = [this] { stsStartScreen->Panel(3).SetText(Application().Hint()); };
  }
  // Has to run before RemoveHiddenOutlookItems, which goes by the ModuleEnabled flags filled in
  // here.
  ApplyModuleVisibility();
  RemoveHiddenOutlookItems();
  // Needed a second time: ApplyPersonalMenus showed the item, but the offline branch above hides
  // it for everybody.
  if (dm_.PersonalMode) actImportOutlookContacts->SetVisible(true);
  RestoreOutlookStartTab();
}

// Sets the menus for work without a server: the server menu goes, and the local tools for backup,
// import, export and forecast text appear. FormCreate calls it after UpdateOnlineMenus.
void TfrmStartScreen::ApplyPersonalMenus() {
  ServerOptions1->menuAction()->setVisible(false);
  actCheckInvitations->SetEnabled(false);
  CustomFields1->SetEnabled(true);
  actBackup->SetVisible(true);
  ImportTool1->SetVisible(true);
  ExportTool1->SetVisible(true);
  actImportOutlookContacts->SetVisible(true);
  EditForecastText1->SetVisible(true);
  Resynchronise2->SetVisible(false);
}

// Asks the service slot if one is set and the data module otherwise. If the service throws, the
// module counts as visible, so a configuration that can't be read doesn't lock the user out of
// modules.
bool TfrmStartScreen::IsModuleVisible(const std::string& module_name) {
  if (StartScreenServices().IsModuleVisible) {
    try {
      return StartScreenServices().IsModuleVisible(module_name);
    } catch (const std::exception&) {
      return true;
    }
  }
  return dm_.IsModuleVisible(module_name);
}

// Sets all flags to true and then clears those of the hidden modules. With Diary hidden, actDiary
// is disabled and ModuleEnabled[modDiary] is false. Actions are disabled here but not enabled
// again, so running it a second time wouldn't bring back a module that has become visible.
void TfrmStartScreen::ApplyModuleVisibility() {
  ModuleEnabled.fill(true);
  for (const ModuleRule& rule : kModuleRules) {
    if (!IsModuleVisible(rule.name)) {
      (this->*rule.action)->SetEnabled(false);
      ModuleEnabled[rule.module] = false;
    }
  }
}

void TfrmStartScreen::RemoveHiddenOutlookItems() {
  // A generic lambda because the two module tables are arrays of different lengths and therefore
  // different types.
  auto clean = [this](TOutlookList* list, const auto& modules) {
    // Runs from the last item to the first, since removing an item moves up those after it. Taking
    // out item 5 leaves 0 to 4 where they were, so none is skipped.
    for (int i = list->ItemCount() - 1; i >= 0; --i) {
      std::string text = list->ItemText(i);
      for (const auto& [name, module] : modules) {
        if (!ModuleEnabled[module] && SameTextIgnoringCase(text, name)) {
          list->RemoveItem(i);
          // Item i is gone now. Going on with the old text could match once more and remove the
          // item that has moved into its place.
          break;
        }
      }
    }
  };
  clean(OBMainScreens, kMainScreenModules);
  clean(OBSecondScreens, kSecondScreenModules);
}

// Opens the page kept at the last close. Only "OutlookBarfcShapeBtn1" leads to page 1; any other
// value, and the empty string left by a failed read, gives page 0.
void TfrmStartScreen::RestoreOutlookStartTab() {
  std::string tab;
  try {
    tab = TRegIniFile().ReadString("ApplicationInfo", "OutlookStartTab", "MainScreensBtn");
  } catch (const std::exception&) {
    tab.clear();
  }
  OutlookBar->SetActivePage(tab == "OutlookBarfcShapeBtn1" ? 1 : 0);
}

// Stores the name of the page's button, not its number, since RestoreOutlookStartTab compares
// names. DoClose calls it while the bar still exists.
void TfrmStartScreen::SaveOutlookStartTab() {
  try {
    TRegIniFile().WriteString("ApplicationInfo", "OutlookStartTab", OutlookBar->ActivePageName());
  } catch (const std::exception&) {
    // Not kept: the next start shows the modules page.
  }
}

// A window gets a show event each time it reappears, so the flag keeps FormShow to the first one;
// otherwise every return would open the starting windows again.
void TfrmStartScreen::showEvent(QShowEvent* event) {
  TForm::showEvent(event);
  if (!shown_once_) {
    shown_once_ = true;
    // The module windows open into the area the window shows at: a maximised one's, not the
    // smaller one it has for a moment while the desktop maximises it.
    RunWhenSized(*this, [this] { FormShow(); });
  }
}

// Opens the starting windows and brings the status up to date. One try block covers all these
// steps, so the first exception skips the rest of them, but not the closing of the splash screen.
void TfrmStartScreen::FormShow() {
  try {
    TRegIniFile settings;
    // A setting that is missing counts as true, so a new user gets both windows. Accounts opens
    // after Contacts and so is the window shown last.
    if (settings.ReadBool("StartupOptions", "ShowContacts", true) && ModuleEnabled[modContacts]) {
      OpenModule("Contacts");
    }
    if (settings.ReadBool("StartupOptions", "ShowAccounts", true) && ModuleEnabled[modAccounts]) {
      OpenModule("Accounts");
    }
    ShowConnectionStatus();
    TStartScreenServices& services = StartScreenServices();
    if (services.CheckInvitations) services.CheckInvitations();
    if (services.RefreshPendingToDos) services.RefreshPendingToDos();
    UpdateOnlineMenus();
  } catch (const std::exception&) {
    // The first showing goes on with what it could do.
  }
  // In a try of its own, so the splash screen is closed even when the steps above broke off.
  try {
    dm_.CloseSplash();
  } catch (const std::exception&) {
  }
}

// Asks the user, closes the module windows and returns true if the window may go. The timers are
// suspended so that they don't fire behind the question; the refusals after that point resume
// them, while a true result leaves them suspended.
bool TfrmStartScreen::CloseQuery() {
  if (!TForm::CloseQuery()) return false;
  dm_.SuspendTimers();
  TModalResult answer = MessageBox("Are you sure you want to close Dorvik ?", kDorvik,
                                   TMsgIcon::Question, TMsgButtons::YesNoCancel);
  if (answer != mrYes) {
    dm_.ResumeTimers();
    return false;
  }
  bool closed_all = CloseAllChildren();
  // Looks at the windows that are left and not at closed_all. A window whose Close threw may still
  // have gone; then the message below is shown but closing goes on.
  if (!MDIChildren().empty()) {
    // A window kept its unsaved record because saving it failed: the user comes first.
    dm_.ResumeTimers();
    return false;
  }
  if (!closed_all) MessageBox("Can't close all forms", kDorvik, TMsgIcon::Information);
  return true;
}

// The base class comes last, so the outlook page is saved and the pending updates are offered
// before TForm acts on the closing.
void TfrmStartScreen::DoClose(TCloseAction& action) {
  SaveOutlookStartTab();
  // The module windows have saved their records: what is still unsent is offered now, while
  // the window and the connection are there; what the user keeps waits in the briefcase files.
  dm_.PendingChanges().OfferPendingUpdates();
  TForm::DoClose(action);
}

// Closes the module windows from the last to the first and returns false if one refused or threw.
// A refusal doesn't end the walk: the others are still asked. It works on a copy of the list,
// which stays valid while windows leave the original.
bool TfrmStartScreen::CloseAllChildren() {
  bool result = true;
  std::vector<TForm*> children = MDIChildren();
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    try {
      if (!(*it)->Close()) result = false;
    } catch (const std::exception&) {
      result = false;
    }
  }
  // Closed windows go at once, so that what is left is what stayed open.
  TApplication::ProcessMessages();
  // Qt doesn't deliver deferred deletions in an ordinary pass over the event queue, so they are
  // sent explicitly. Without this, closed windows could still be among MDIChildren() when
  // CloseQuery checks whether any is left.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return result;
}

// ---- Menus by connection -------------------------------------------------------------------

void TfrmStartScreen::ShowConnectionStatus() {
  try {
    // A mode other than these two leaves the panel's text as it was.
    if (dm_.ConnectionMode == "Offline") {
      stsStartScreen->Panel(1).SetText("Working Offline");
    } else if (dm_.ConnectionMode == "Online") {
      stsStartScreen->Panel(1).SetText("Working Online");
    }
  } catch (const std::exception&) {
  }
}

// Sets the server commands by what the data module reports now. Connect To Server is the opposite
// of the rest: it is enabled just while offline. It runs at creation, at the first showing and
// after each change of connection, so a lasting change to one of these actions belongs in here.
void TfrmStartScreen::UpdateOnlineMenus() {
  ShowConnectionStatus();
  bool online = dm_.IsOnline();
  actRefreshConfigDefs->SetEnabled(online);
  Resynchronise1->SetEnabled(online);
  actSyncronizeScreen->SetEnabled(online);
  actApplyUpdates->SetEnabled(online);
  actBriefcaseMode->SetEnabled(online);
  actCheckInvitations->SetEnabled(online);
  actConnectToServer->SetEnabled(!online);
  SetStatusGlyph(2, online ? TdmImages::kStatusOnline : TdmImages::kStatusOffline);
  if (online) {
    CustomFields1->SetEnabled(true);
  } else if (!dm_.PersonalMode) {
    CustomFields1->SetEnabled(false);
  }
}

void TfrmStartScreen::ShowRecordActions(bool new_record, bool delete_record, bool save_record,
                                        bool cancel_edits, const char* status) {
  actNewRecord->SetEnabled(new_record);
  actDeleteRecord->SetEnabled(delete_record);
  actSaveRecord->SetEnabled(save_record);
  actCancelEdit->SetEnabled(cancel_edits);
  // Null keeps the text on the panel, while an empty string clears it.
  if (status != nullptr) stsStartScreen->Panel(0).SetText(status);
}

// Besides showing the glyph, this switches the double click on panel 4 on and off, since that
// handler asks StatusGlyph whether the pending glyph is there.
void TfrmStartScreen::ShowPendingToDos(bool pending) {
  SetStatusGlyph(4, pending ? TdmImages::kStatusPending : -1);
  stsStartScreen->Panel(4).SetHint(pending ? kPendingHint : "");
}

// Records the index as well as drawing the image, because the index is what StatusGlyph returns
// later. The range is checked against the number of panels, so glyphs_ needs an entry for each
// panel; keep the two in step when adding one.
void TfrmStartScreen::SetStatusGlyph(int panel, int image_index) {
  if (panel < 0 || panel >= stsStartScreen->PanelCount()) return;
  glyphs_[static_cast<size_t>(panel)] = image_index;
  stsStartScreen->Panel(panel).SetPicture(dmImages().StatusBarImages.Image(image_index));
}

// A panel outside the array gives -1, the same value ShowPendingToDos sets for no glyph.
int TfrmStartScreen::StatusGlyph(int panel) const {
  if (panel < 0 || panel >= static_cast<int>(glyphs_.size())) return -1;
  return glyphs_[static_cast<size_t>(panel)];
}

// ---- Module windows ------------------------------------------------------------------------

bool TfrmStartScreen::IsFormOpen(const std::string& class_name) {
  return FindFormOfClass(class_name) != nullptr;
}

// Looks in the windows this class has created and recorded, unlike IsFormOpen, which searches by
// class with FindFormOfClass. A class that was never recorded gives null.
TForm* TfrmStartScreen::ModuleWindow(const std::string& class_name) const {
  auto it = windows_.find(class_name);
  return it != windows_.end() ? it->second.data() : nullptr;
}

// Keeps a class to one window: an open one is shown again, otherwise one is created and recorded
// in windows_. The first path leaves windows_ untouched.
TForm* TfrmStartScreen::ShowSingle(const std::string& class_name) {
  if (IsFormOpen(class_name)) return ShowSingleInstance(class_name, this);
  TForm* form = CreateFormOfClass(class_name, this);
  windows_[class_name] = form;
  form->Show();
  return form;
}

// Creates another window on every call, even when the class already has one. windows_ holds one
// entry per class, so the newest replaces the one before it there; the older window stays open.
TForm* TfrmStartScreen::ShowNew(const std::string& class_name) {
  TForm* form = CreateFormOfClass(class_name, this);
  windows_[class_name] = form;
  form->Show();
  return form;
}

// The unique_ptr deletes the dialog when ShowModal returns or throws, so nothing may keep a
// pointer to it.
void TfrmStartScreen::ShowModalOfClass(const std::string& class_name) {
  std::unique_ptr<TForm> form(CreateFormOfClass(class_name, this));
  form->ShowModal();
}

// Translates a module name into a window class and shows that window. The match is exact and an
// unknown name does nothing. The names aren't all menu captions: Employees is "Internal Employees"
// here, and Price List is "Products".
void TfrmStartScreen::OpenModule(const std::string& module_name) {
  for (const auto& [name, class_name] : kOpenModuleClasses) {
    if (module_name == name) {
      ShowSingle(class_name);
      return;
    }
  }
}

void TfrmStartScreen::ShowInTray() { ShowSingle("TfrmToDoPending2"); }

// The account and contact to link reach the diary through the DiaryImports settings. With keep
// false they are blanked first, so a diary opened from the menu doesn't pick up an earlier link;
// the two link actions write them and then pass true.
void TfrmStartScreen::OpenDiary(bool keep) {
  if (!keep) {
    TRegIniFile settings;
    for (const char* value : {"AccName", "AccNo", "ConName", "ConNo"}) {
      settings.WriteString("DiaryImports", value, "");
    }
  }
  ShowSingle("TfrmMainDiary");
}

void TfrmStartScreen::actLinkContactToDiaryExecute() {
  TRegIniFile settings;
  settings.WriteString("DiaryImports", "AccName",
                       dm_.cdsAccounts.FieldByName("AccountName").AsString());
  // The account's number comes from the contact's row but its name from the accounts dataset, so
  // that dataset has to stand on the contact's account for the two to agree.
  settings.WriteString("DiaryImports", "AccNo",
                       dm_.cdsContacts.FieldByName("AccountNo").AsString());
  settings.WriteString("DiaryImports", "ConName",
                       dm_.cdsContacts.FieldByName("FullName").AsString());
  settings.WriteString("DiaryImports", "ConNo",
                       dm_.cdsContacts.FieldByName("ContactNo").AsString());
  OpenDiary(true);
}

void TfrmStartScreen::actLinkAccountToDiaryExecute() {
  TRegIniFile settings;
  settings.WriteString("DiaryImports", "AccName",
                       dm_.cdsAccounts.FieldByName("AccountName").AsString());
  settings.WriteString("DiaryImports", "AccNo",
                       dm_.cdsAccounts.FieldByName("AccountNo").AsString());
  // Blanked so that the contact of an earlier link doesn't go along with this account.
  settings.WriteString("DiaryImports", "ConName", "");
  settings.WriteString("DiaryImports", "ConNo", "");
  OpenDiary(true);
}

// Writes all five flags on each call, so that none is left over from an earlier opening.
// NewQuotationForContact, for example, passes true, false, true, false, false, which leaves a new
// record with data and the import of the contact's details.
void TfrmStartScreen::WriteQuoteScreenOptions(bool new_record_with_data, bool import_account_info,
                                              bool import_contact_info, bool new_blank_record,
                                              bool edit_record) {
  TRegIniFile settings;
  settings.WriteBool("QuotationsScreen", "QuotesNewRecordWithData", new_record_with_data);
  settings.WriteBool("QuotationsScreen", "QuotesImportAccountInfo", import_account_info);
  settings.WriteBool("QuotationsScreen", "QuotesImportContactInfo", import_contact_info);
  settings.WriteBool("QuotationsScreen", "QuotesNewBlankRecord", new_blank_record);
  settings.WriteBool("QuotationsScreen", "QuotesEditRecord", edit_record);
}

// The products and the account's quotations are opened before the window, so the data is there
// when it is built. The callers write the screen options before calling this.
void TfrmStartScreen::ShowQuotationsWindow() {
  TStartScreenServices& services = StartScreenServices();
  if (services.OpenProducts) services.OpenProducts();
  if (services.OpenQuotationsOfCurrentAccount) services.OpenQuotationsOfCurrentAccount();
  ShowSingle("TfrmQuotations");
}

void TfrmStartScreen::NewQuotationForContact() {
  WriteQuoteScreenOptions(true, false, true, false, false);
  ShowQuotationsWindow();
}

// Goes straight to ShowSingle and not through ShowQuotationsWindow, so the quotations of the
// current account aren't opened again before the edit.
void TfrmStartScreen::OpenQuotationForEdit() {
  WriteQuoteScreenOptions(false, false, false, false, true);
  ShowSingle("TfrmQuotations");
}

// Uses ShowNew, so several projects windows can be open side by side; the hourglass stays until
// the new one is shown.
void TfrmStartScreen::ShowProjectsWindow() {
  TCursorGuard hourglass(TCursor::crHourGlass);
  ShowNew("TfrmProjectsMainForm2");
}

// Both arguments are ignored: the window opens the same way whatever they are.
void TfrmStartScreen::OpenProjects(bool, bool) { ShowProjectsWindow(); }

void TfrmStartScreen::OpenSmallProjects() { ShowSingle("TfrmSmallProjects"); }

// Starts a new visit report, unless the window is already open: then it just comes to the front
// and the dataset isn't touched, so a record being entered there stays as it is.
void TfrmStartScreen::NewVisitReport() {
  if (IsFormOpen("TfrmVisitReport")) {
    ShowSingle("TfrmVisitReport");
    return;
  }
  try {
    if (!dm_.cdsVisitReport.Active()) dm_.cdsVisitReport.Open();
    // Inserts from the browse state only. A dataset that is already inserting or editing keeps its
    // record, because another Insert would end that edit.
    if (dm_.cdsVisitReport.State() == dsBrowse) dm_.cdsVisitReport.Insert();
  } catch (const std::exception&) {
    // The window opens on whatever the dataset could give.
  }
  ShowSingle("TfrmVisitReport");
}

void TfrmStartScreen::EnableRecordActions() {
  for (TAction* a : {actNewRecord, actSaveRecord, actDeleteRecord, actCancelEdit}) {
    a->SetEnabled(true);
  }
}

// Shows the text when the ScrollingText setting is on, which it isn't by default, and an accounts
// window is open; otherwise the banner's text is emptied. Errors go to the application's own
// display and don't reach the caller.
void TfrmStartScreen::ShowScrollingText(const std::string& text) {
  try {
    if (TRegIniFile().ReadBool("StartupOptions", "ScrollingText", false) &&
        IsFormOpen("TfrmAccounts")) {
      QPalette palette = lblScroll->palette();
      palette.setColor(QPalette::WindowText, Qt::white);
      lblScroll->setPalette(palette);
      lblScroll->SetText(text);
      lblScroll->SetActive(true);
    } else {
      lblScroll->SetText("");
    }
  } catch (const std::exception& error) {
    Application().ShowException(error);
  }
}

// ---- Record and report commands ------------------------------------------------------------

TfrmBaseForm* TfrmStartScreen::ActiveModuleWindow() const {
  TForm* active = ApplicationOrNull() != nullptr ? Application().ActiveForm() : nullptr;
  // While this window itself is the active form, the module window in use is its active MDI child.
  // The cast below turns a window that isn't a TfrmBaseForm into null, which callers have to
  // expect.
  if (active == nullptr || active == this) active = ActiveMDIChild();
  return dynamic_cast<TfrmBaseForm*>(active);
}

// Does nothing without an active module window. Exceptions pass through to the caller, unlike in
// ReportCommand.
void TfrmStartScreen::RecordCommand(const std::function<void(TfrmBaseForm&)>& command) {
  if (TfrmBaseForm* form = ActiveModuleWindow()) command(*form);
}

// Reports any standard exception from the command as a missing report. The cause isn't shown, so
// when looking into a failing report start with the exception caught here.
void TfrmStartScreen::ReportCommand(const std::function<void(TfrmBaseForm&)>& command) {
  TfrmBaseForm* form = ActiveModuleWindow();
  if (form == nullptr) return;
  try {
    command(*form);
  } catch (const std::exception&) {
    MessageBox(kNoReport, kDorvik, TMsgIcon::Information);
  }
}

// ---- Connection commands -------------------------------------------------------------------

void TfrmStartScreen::actConnectToServerExecute() {
  // The module windows go before the connection changes, and AfterConnecting opens the starting
  // ones again on the new connection.
  CloseAllChildren();
  TApplication::ProcessMessages();
  dm_.LoginAndConnect();
  // Cleared after the login has returned; if LoginAndConnect throws, the earlier request still
  // stands and the menus aren't touched.
  dm_.BriefcaseRequested = false;
  AfterConnecting();
  Resynchronise2->SetVisible(true);
}

void TfrmStartScreen::actBriefcaseModeExecute() {
  CloseAllChildren();
  TApplication::ProcessMessages();
  // Set before the connection is made, so it already holds while ConnectLocalServer runs.
  dm_.BriefcaseRequested = true;
  dm_.ConnectLocalServer();
  AfterConnecting();
  Resynchronise2->SetVisible(false);
}

// Goes by IsOnline and not by what the user asked for, so a login that ended offline gets the
// offline menus. Both connection commands finish here and then set Resynchronise2 themselves.
void TfrmStartScreen::AfterConnecting() {
  ShowConnectionStatus();
  UpdateOnlineMenus();
  OpenModule("Contacts");
  OpenModule("Accounts");
  bool online = dm_.IsOnline();
  ImportTool1->SetVisible(!online);
  ExportTool1->SetVisible(!online);
  actImportOutlookContacts->SetVisible(online);
  Forecast1->menuAction()->setEnabled(true);
}

// ---- Reports and the forecast --------------------------------------------------------------

void TfrmStartScreen::actReportExecute() {
  std::string date_mask = dm_.MainSQLDateMask();
  dm_.SuspendTimers();
  // A guard whose destructor puts back the date mask and resumes the timers on every way out,
  // exceptions included, so a report run can't leave either one changed.
  struct Restore {
    TfrmStartScreen& window;
    std::string mask;
    ~Restore() {
      window.dm_.SetMainSQLDateMask(mask);
      window.dm_.ResumeTimers();
    }
  } restore{*this, date_mask};
  // The user is asked only when both sources are possible; in all other cases the reports run
  // offline without a question.
  if (dm_.IsOnline() && dm_.ReportOnline) {
    bool offline = false;
    {
      TfrmReportConnection dialog(this);
      dialog.ShowModal();
      // Read while the dialog still exists. The inner block then destroys it, so it is gone before
      // a report window is built.
      offline = dialog.rdoOffline->isChecked();
    }
    if (offline) {
      RunOfflineReports();
    } else {
      RunOnlineReports();
    }
  } else {
    RunOfflineReports();
  }
}

// Creating the window is the whole run as seen from here: nothing shows it, and it is deleted when
// the method ends. The timers are resumed here and once more by the guard in actReportExecute, so
// ResumeTimers has to bear being called twice.
void TfrmStartScreen::RunOfflineReports() {
  TApplication::ProcessMessages();
  TCursorGuard hourglass(TCursor::crHourGlass);
  std::unique_ptr<TForm> reports(CreateFormOfClass("TfrmReportsOffline", this));
  TApplication::ProcessMessages();
  dm_.ResumeTimers();
}

void TfrmStartScreen::RunOnlineReports() {
  TDataSet& accounts = dm_.cdsAccounts;
  TDataSet& contacts = dm_.cdsContacts;
  TDataSet& quotations = dm_.cdsQuotations;
  TDataSet& details = dm_.cdsQuotationDetails;
  // A bookmark can be taken from an open dataset only; for a closed one the empty bookmark tells
  // the code at the end not to go back.
  TBookmark account_mark = accounts.Active() ? accounts.GetBookmark() : TBookmark();
  TBookmark contact_mark = contacts.Active() ? contacts.GetBookmark() : TBookmark();
  // The report window moves through these datasets: their scroll handlers and the filters that
  // hide deleted rows stand aside meanwhile, and are all put back afterwards.
  struct Saved {
    // The references have to stay in front: members are initialised in the order of their
    // declaration, and the copies below read the handlers and filter states through them.
    TDataSet& quotations;
    TDataSet& accounts;
    TDataSet& details;
    TDataSet& contacts;
    TDataSet::TDataSetNotifyEvent quotations_scroll = quotations.AfterScroll;
    TDataSet::TDataSetNotifyEvent accounts_scroll = accounts.AfterScroll;
    bool details_filtered = details.Filtered();
    bool contacts_filtered = contacts.Filtered();
    ~Saved() {
      // Each filter has a try of its own. An exception leaving a destructor would end the program,
      // and a filter that fails mustn't keep the other filter or the scroll handlers from being
      // put back.
      auto restore_filter = [](TDataSet& dataset, bool filtered) {
        try {
          if (dataset.Filtered() != filtered) dataset.SetFiltered(filtered);
        } catch (const std::exception&) {
        }
      };
      restore_filter(details, details_filtered);
      restore_filter(contacts, contacts_filtered);
      quotations.AfterScroll = quotations_scroll;
      accounts.AfterScroll = accounts_scroll;
    }
  } saved{quotations, accounts, details, contacts};
  TCursorGuard hourglass(TCursor::crHourGlass);
  // The handlers are cleared after saved has copied them; done the other way round, the guard
  // would put back empty ones.
  quotations.AfterScroll = nullptr;
  accounts.AfterScroll = nullptr;
  if (details.Filtered()) details.SetFiltered(false);
  if (contacts.Filtered()) contacts.SetFiltered(false);
  { std::unique_ptr<TForm> reports(CreateFormOfClass("TfrmReports", this)); }
  try {
    // Runs before saved is destroyed, so the move back to the old rows happens without the scroll
    // handlers and without the contacts filter, which could hide the marked row.
    if (accounts.Active() && !account_mark.empty()) accounts.GotoBookmark(account_mark);
    if (contacts.Active() && !contact_mark.empty()) contacts.GotoBookmark(contact_mark);
  } catch (const std::exception&) {
    // A row the reports removed: the datasets stay where they are.
  }
}

// The forecast needs the month in which the fiscal year starts. A missing setting reads as "Not
// Set Yet", which isn't a month name, so the dialog asks for it; anything but OK there ends the
// command without opening the forecast.
void TfrmStartScreen::actShowMainForecastExecute() {
  std::string month =
      TRegIniFile().ReadString("RunningOptions", "FiscalYearStartMonth", "Not Set Yet");
  if (!IsLongMonthName(month)) {
    std::unique_ptr<TForm> dialog(CreateFormOfClass("TfrmFiscalPeriod", this));
    if (dialog->ShowModal() != mrOk) return;
  }
  if (StartScreenServices().OpenProducts) StartScreenServices().OpenProducts();
  ShowSingle("TfrmMainForecast");
}

// Applies the settings after the dialog has been destroyed, whichever way it was closed, since the
// result of ShowModal isn't looked at.
void TfrmStartScreen::actShowPreferencesExecute() {
  {
    std::unique_ptr<TForm> dialog(CreateFormOfClass("TfrmPreferences", this));
    dialog->ShowModal();
  }
  if (StartScreenServices().ShowAccountScrollingText) {
    StartScreenServices().ShowAccountScrollingText(dm_.cdsAccounts);
  }
  dm_.ReadLocalIPAddress();
}

// Unlike the preferences, a cancelled dialog leaves the banner alone. The result is kept outside
// the inner block because the dialog is destroyed before the banner is refreshed.
void TfrmStartScreen::actSetScrollingFieldsExecute() {
  TModalResult result;
  {
    std::unique_ptr<TForm> dialog(CreateFormOfClass("TfrmScrollingText", this));
    result = dialog->ShowModal();
  }
  if (result == mrOk && StartScreenServices().ShowAccountScrollingText) {
    StartScreenServices().ShowAccountScrollingText(dm_.cdsAccounts);
  }
}

}  // namespace dorvik
