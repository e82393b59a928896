// TfrmStartScreen: the client's main window. An MDI frame holding the module windows, with the
// outlook bar of modules at the left, the main menu, a tool bar at the right, the status bar of
// six panels and the scrolling account banner. Its menus follow the mode the start-up chose
// (online, offline, personal) and the connection; modules the local DisplayDefs table hides are
// disabled. Module windows of the other client folders open through the window registry by
// class name (TfrmAccounts, ...); the record commands go to the active module window, a
// TfrmBaseForm.
//
// The program creates it after the data module's start-up has run. Everything runs on the GUI
// thread; messages go through the UiDriver.
#pragma once

#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>
#include <array>
#include <functional>
#include <map>
#include <string>

#include "client/core/data/main_window_hooks.h"
#include "platform/db/dataset.h"
#include "platform/ui/action.h"
#include "platform/ui/form.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/timer.h"

namespace dorvik {

class TdmDbiSoloDorvik;
class TfrmBaseForm;
class TMarquee;
class TOutlookBar;
class TOutlookList;

// The record a user chose in the search window (TfrmSearchScreen), which hands it through its
// properties after it closes: "GotoRecord" (bool: a row was chosen), "Category" (the chosen
// table kind: "Accounts", "Contacts", "Diary", "Quotations", "Forecast", "Projects", "Price
// List", "ToDo" or "Opportunities") and the chosen row's keys under their field names.
struct TSearchResult {
  std::string Category;
  std::string AccountNo, ContactNo, ReminderID, QuoteNo, ForecastID, ProjectID, ProjectName, PartNo,
      ToDoId, OpportunityID;
};

class TfrmStartScreen : public TForm, public TMainWindowHooks {
  Q_OBJECT

 public:
  // The 19 modules, in the order of ModuleEnabled.
  enum TModule {
    modAccounts,
    modContacts,
    modDiary,
    modToDo,
    modPending,
    modToDoHistory,
    modSmallProjects,
    modProjects,
    modQuotations,
    modVisitReport,
    modOpportunities,
    modSalesMeeting,
    modAccountHistory,
    modSalesForecast,
    modReports,
    modMailMerge,
    modPriceList,
    modCurrency,
    modEmployees,
    kModuleCount
  };

  // Builds the window and runs its creation (FormCreate). `dm` has run its start-up and
  // outlives the window.
  explicit TfrmStartScreen(TdmDbiSoloDorvik& dm, QWidget* owner = nullptr);
  ~TfrmStartScreen() override;

  // ---- Components ---------------------------------------------------------------------------
  TOutlookBar* OutlookBar = nullptr;
  QToolButton* MainScreensBtn = nullptr;         // "Modules"
  QToolButton* OutlookBarfcShapeBtn1 = nullptr;  // "More..."
  QToolButton* OutlookBarfcShapeBtn2 = nullptr;  // "More..."
  TOutlookList* OBMainScreens = nullptr;
  TOutlookList* OBSecondScreens = nullptr;
  TOutlookList* OBThirdScreens = nullptr;
  // Panels: 0 state, 1 connection, 2 connection glyph, 3 hint, 4 pending glyph, 5 date and time.
  TStatusBar* stsStartScreen = nullptr;
  TMarquee* lblScroll = nullptr;
  QToolBar* ToolBar1 = nullptr;
  QMenuBar* MainMenu1 = nullptr;
  TActionList* actList = nullptr;
  // Writes the date and time into panel 5.
  TTimer tmrClock;

  TAction *actOpenAccounts, *actShowContacts, *actDiary, *actToDo, *actShowToDoPending,
      *actShowAccountHistory, *actShowPendingHistory, *actShowSmallProjects, *actShowProjects,
      *actShowQuotations, *actShowMainForecast, *actReport, *actMailMerge, *actShowProducts,
      *actShowVisitReportScreen, *actSalesMeeting, *actShowSalesMeeting, *actOpportunities,
      *actShowEmployees, *actShowCurrency, *actShowActions, *actShowChart,
      *actShowCompetitorsScreen, *actConverter, *actShowCompetitorInfo, *Action1,
      *actLinkContactToDiary, *actLinkAccountToDiary, *actNewRecord, *actCancelEdit, *actSaveRecord,
      *actDeleteRecord, *actPrintPreview, *actPrint, *actDesignPrint, *actCloseAll, *actExit,
      *actCascade, *actTileHoriz, *actTileVert, *actMinimizeAll, *actResetGridHeaders,
      *actApplyUpdates, *actSyncronizeScreen, *actBriefcaseMode, *actConnectToServer, *actCancelAll,
      *actCheckInvitations, *actShowPreferences, *actSetScrollingFields, *actRefreshConfigDefs,
      *actSetConfiguration, *actBackup, *actSearchScreen, *actGetIncomingEMails,
      *actImportOutlookContacts, *actAboutBox;

  // Menus, and the menu items that have handlers of their own.
  QMenu *File1, *ServerOptions1, *Modules1, *Actions1, *Forecast1, *Options1, *Tools1, *Status1,
      *Windows1, *Help1, *RemoteControlHelp1, *TestOptions1;
  TAction *ImportTool1, *ExportTool1, *ExportUploadasHTML1, *HaltConnectingProcess1,
      *Resynchronise1, *RecordInformation1, *Resynchronise2, *EditForecastText1, *CustomFields1,
      *DorvikTopics1, *Activate1, *Disconnect1, *WorkOnline1, *WorkOffLine1;

  std::array<bool, kModuleCount> ModuleEnabled{};

  // ---- Operations other windows call ---------------------------------------------------------
  // Opens or brings to the front the window of "Accounts", "Contacts", "FieldDefs", "TableDefs",
  // "Internal Employees", "Products" or "Currency"; any other name does nothing.
  void OpenModule(const std::string& module_name);
  // True when a window of the class (as registered) is open.
  static bool IsFormOpen(const std::string& class_name);
  void ShowScrollingText(const std::string& text) override;
  void actLinkContactToDiaryExecute();
  void actLinkAccountToDiaryExecute();
  void OpenDiary(bool keep);
  void WriteQuoteScreenOptions(bool new_record_with_data, bool import_account_info,
                               bool import_contact_info, bool new_blank_record, bool edit_record);
  void ShowQuotationsWindow();
  void NewQuotationForContact();
  void OpenQuotationForEdit();
  void ShowProjectsWindow();
  void OpenProjects(bool, bool);
  void OpenSmallProjects();
  void NewVisitReport();
  void EnableRecordActions();
  // Closes every MDI child, the last first. False when a close raised an error or a window
  // stayed open (a save it was asked for failed).
  bool CloseAllChildren();
  void UpdateOnlineMenus() override;
  void ShowRecordActions(bool new_record, bool delete_record, bool save_record, bool cancel_edits,
                         const char* status) override;
  void ShowPendingToDos(bool pending) override;
  void ShowConnectionStatus();
  void ShowInTray();

  // The pictures of panels 2 and 4 (indexes into dmImages().StatusBarImages; -1 none).
  void SetStatusGlyph(int panel, int image_index);
  int StatusGlyph(int panel) const;

  // Opens the module of a chosen search record as the category says (the account with its
  // contacts, the diary event, the quotation, the forecast, a new projects window, the price
  // list's product, the pending to-do item, or the opportunity through OpportunityInfo\OppID
  // and OpenThisOpp). Errors are ignored.
  void OpenSearchResult(const TSearchResult& result);

  // The window a module window class last had created by this window, or null.
  TForm* ModuleWindow(const std::string& class_name) const;

  // ---- Handlers ---------------------------------------------------------------------------------
  void FormShow();
  // Bringing a window of the class to the front, or creating (owner: this window), keeping and
  // showing one. Returns it.
  TForm* ShowSingle(const std::string& class_name);
  // A new window of the class each time.
  TForm* ShowNew(const std::string& class_name);

  // The record commands' target: the active form when it is a module window, else null.
  TfrmBaseForm* ActiveModuleWindow() const;

 protected:
  bool CloseQuery() override;
  void DoClose(TCloseAction& action) override;
  void showEvent(QShowEvent* event) override;

 private:
  void SetupActions();
  void SetupMenus();
  void SetupToolBar();
  void SetupOutlookBar();
  void SetupStatusBar();
  void SetupBanner();
  // The main menu resolves a shortcut before the action list, in menu order.
  void ResolveShortcuts();
  void FormCreate();
  void ApplyPersonalMenus();
  void ApplyModuleVisibility();
  void RemoveHiddenOutlookItems();
  void RestoreOutlookStartTab();
  void SaveOutlookStartTab();
  bool IsModuleVisible(const std::string& module_name);

  // Command handlers.
  void RecordCommand(const std::function<void(TfrmBaseForm&)>& command);
  void ReportCommand(const std::function<void(TfrmBaseForm&)>& command);
  void actConnectToServerExecute();
  void actBriefcaseModeExecute();
  void AfterConnecting();
  void actReportExecute();
  void RunOfflineReports();
  void RunOnlineReports();
  void actShowMainForecastExecute();
  void actShowPreferencesExecute();
  void actSetScrollingFieldsExecute();
  void ShowModalOfClass(const std::string& class_name);

  // The commands of the main window's tools, the configurator and the test menu
  // (frm_start_screen_tools.cpp).
  void actBackupExecute();
  void actSearchScreenExecute();
  void actGetIncomingEMailsExecute();
  void actImportOutlookContactsExecute();
  void actRefreshConfigDefsExecute();
  void actSetConfigurationExecute();
  void Resynchronise1Click();
  void Resynchronise2Click();
  void EditForecastText1Click();
  void CustomFields1Click();
  void RecordInformation1Click();
  void ImportTool1Click();
  void ExportTool1Click();
  void SetupTestMenu();

  TdmDbiSoloDorvik& dm_;
  std::map<std::string, QPointer<TForm>> windows_;
  std::array<int, 6> glyphs_{-1, -1, -1, -1, -1, -1};
  bool shown_once_ = false;
};

// The main window while it exists, else null.
TfrmStartScreen* frmStartScreen();

}  // namespace dorvik
