// The main window over a real local server on a personal program folder with sample data: the
// menus of each mode, the modules DisplayDefs hides, single and new windows through the window
// registry, the record and report commands, the forecast gate, the keyboard's precedence, the
// closing question, and the screenshot kept for a person to look at.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <filesystem>

#include "client/core/base/dm_images.h"
#include "client/core/base/frm_sub_form.h"
#include "client/core/base/marquee.h"
#include "client/core/data/connection.h"
#include "client/core/data/dialogs/frm_connection_screen.h"
#include "client/core/data/dialogs/frm_custom_password.h"
#include "client/core/data/pending_changes.h"
#include "client/core/shell/frm_report_connection.h"
#include "client/core/shell/outlook_bar.h"
#include "client/core/testing/main_window_fixture.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/formatting.h"
#include "platform/ui/display_formats.h"
#include "platform/ui/tests/scoped_screen_area.h"

namespace dorvik {
namespace {

using Kind = ScriptedUiDriver::Kind;

// A QMenu counts as visible just while it is popped up, so the question goes to the action that
// stands for it in the menu bar or the parent menu.
bool MenuShown(QMenu* menu) { return menu->menuAction()->isVisible(); }

// The texts of a list's items.
std::vector<std::string> Items(TOutlookList* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->ItemCount(); ++i) out.push_back(list->ItemText(i));
  return out;
}

// The checks down to the first ShowWindow run on a window that has been made but not shown, so
// menus, lists, caption and status panels must all be settled by its constructor. What depends on
// showing, such as the opened module windows and the closed splash, is checked after it.
TEST_F(MainWindowTest, PersonalModeShowsItsMenusModulesAndBanner) {
  TdmDbiSoloDorvik& dm = StartDataModule();
  ASSERT_TRUE(dm.PersonalMode);
  // This has to be written before MakeWindow: the active outlook page is checked before the window
  // is shown, so the constructor is what reads the setting.
  SetSetting("ApplicationInfo", "OutlookStartTab", "OutlookBarfcShapeBtn1");
  TfrmStartScreen& window = MakeWindow();

  EXPECT_EQ(window.Caption(), "Dorvik (Personal)");
  EXPECT_EQ(window.width(), 800);
  EXPECT_FALSE(MenuShown(window.ServerOptions1));
  EXPECT_TRUE(window.ImportTool1->Visible());
  EXPECT_TRUE(window.ExportTool1->Visible());
  EXPECT_TRUE(window.actImportOutlookContacts->Visible());
  EXPECT_TRUE(window.actBackup->Visible());
  EXPECT_TRUE(window.Forecast1->menuAction()->isEnabled());
  EXPECT_FALSE(window.Resynchronise2->Visible());
  EXPECT_TRUE(window.EditForecastText1->Visible());
  EXPECT_TRUE(window.CustomFields1->Enabled());
  for (QAction* item : std::initializer_list<QAction*>{
           window.actCheckInvitations, window.actRefreshConfigDefs, window.Resynchronise1,
           window.actSyncronizeScreen, window.actApplyUpdates, window.actBriefcaseMode}) {
    EXPECT_FALSE(item->isEnabled()) << item->objectName().toStdString();
  }
  EXPECT_TRUE(window.actConnectToServer->Enabled());
  EXPECT_EQ(window.StatusGlyph(2), TdmImages::kStatusOffline);
  EXPECT_EQ(window.stsStartScreen->PanelCount(), 6);
  EXPECT_EQ(window.stsStartScreen->Panel(1).Text(), "Working Offline");
  EXPECT_EQ(window.OutlookBar->ActivePageName(), "OutlookBarfcShapeBtn1");
  EXPECT_EQ(Setting("ApplicationInfo", "Location"), Root());
  // With no module hidden, all nineteen flags are on. The array is compared as a whole, so a new
  // module changes kModuleCount and needs its value added here.
  EXPECT_EQ(window.ModuleEnabled, (std::array<bool, TfrmStartScreen::kModuleCount>{
                                      true, true, true, true, true, true, true, true, true, true,
                                      true, true, true, true, true, true, true, true, true}));
  EXPECT_EQ(
      Items(window.OBMainScreens),
      (std::vector<std::string>{"Accounts", "Contacts", "Diary", "To Do", "Pending",
                                "Account History", "Small Projects", "Projects", "Quotations"}));
  EXPECT_EQ(Items(window.OBSecondScreens),
            (std::vector<std::string>{"Sales Forecast", "Reports", "Mail Merge", "Price List",
                                      "Visit Report", "Sales Meeting", "Opportunities"}));
  EXPECT_EQ(Items(window.OBThirdScreens), (std::vector<std::string>{"Employees", "Currency"}));

  // The first showing opens the contacts and then the accounts window, which ends in front.
  ShowWindow();
  EXPECT_EQ(OpenCount("TfrmContacts"), 1);
  EXPECT_EQ(OpenCount("TfrmAccounts"), 1);
  EXPECT_EQ(FormClassName(*window.ActiveMDIChild()), "TfrmAccounts");
  EXPECT_EQ(dm.Splash(), nullptr);

  // The banner scrolls only with its setting and while an accounts window is open.
  window.ShowScrollingText("16777215%ACME LTD");
  EXPECT_EQ(window.lblScroll->Text(), "");
  SetSetting("StartupOptions", "ScrollingText", "1");
  window.ShowScrollingText("16777215%ACCOUNT NAME - ACME LTD - ");
  // The label keeps the string as it was passed in, including the part before the percent sign.
  EXPECT_EQ(window.lblScroll->Text(), "16777215%ACCOUNT NAME - ACME LTD - ");
  EXPECT_TRUE(window.lblScroll->Active());

  // The hint of the command under the mouse goes to panel 3.
  Application().SetHint("Accounts|Open the accounts module");
  // The part after the bar is what the panel shows: "Accounts|Open the accounts module" gives
  // "Open the accounts module".
  EXPECT_EQ(window.stsStartScreen->Panel(3).Text(), "Open the accounts module");

  // The picture a person looks at.
  window.OutlookBar->SetActivePage(0);
  // The page change has to be painted before the window is grabbed, otherwise the picture could
  // still show the page named in the setting.
  TApplication::ProcessMessages();
  QImage picture = window.grab().toImage();
  ASSERT_FALSE(picture.isNull());
  EXPECT_TRUE(SaveScreenshot(window, "main-window-personal-sample-data"));
  // The bar's rectangle is moved into the window's coordinates, because the picture is of the
  // whole window. The loops look at each third pixel both ways, about one in nine, so more than
  // 100 navy hits stand for roughly 900 navy pixels. The count of different colours tells a bar
  // with pictures and captions from a plainly filled one.
  QRect bar(window.OutlookBar->mapTo(&window, QPoint(0, 0)), window.OutlookBar->size());
  int navy = 0;
  std::set<QRgb> colours;
  for (int y = bar.top(); y < bar.bottom(); y += 3) {
    for (int x = bar.left(); x < bar.right(); x += 3) {
      QRgb pixel = picture.pixel(x, y);
      colours.insert(pixel);
      // The match is exact in every channel, so a change of the bar's background colour has to be
      // made here as well.
      if (pixel == QColor(0x1f, 0x2f, 0x5c).rgb()) ++navy;
    }
  }
  EXPECT_GT(navy, 100) << "the outlook bar is painted";
  EXPECT_GT(colours.size(), 20u) << "its pictures and captions are painted";

  // Closing the main window remembers the outlook page.
  window.OutlookBar->SetActivePage(2);
  // The closing question is answered from a queue, so the answer must be there before Close is
  // called.
  driver_->AnswerMessage(mrYes);
  EXPECT_TRUE(window.Close());
  // The page is remembered by its name and not by its index: page 2 is stored as
  // OutlookBarfcShapeBtn2.
  EXPECT_EQ(Setting("ApplicationInfo", "OutlookStartTab"), "OutlookBarfcShapeBtn2");
}

// The mode is set by hand on the data module; no central server runs in this fixture. What is
// tested is how the window turns PersonalMode and ConnectionMode into menu states, not the
// connecting itself, which ConnectAndBriefcaseCommandsSwitchTheWindowsMode covers.
TEST_F(MainWindowTest, OfflineAndOnlineMenus) {
  TdmDbiSoloDorvik& dm = StartDataModule();
  dm.PersonalMode = false;
  struct Case {
    const char* mode;
    bool server_options, tools, outlook_import, backup, forecast_enabled, resynchronise,
        forecast_text, custom_fields, online_items, connect;
    int glyph;
  };
  // The values are matched to the members by position, so a new flag must go into the same place
  // in the struct and in both rows. The Online row reads: server options shown, import and export
  // tools hidden, Outlook import shown, backup hidden, forecast enabled, resynchronise shown,
  // forecast text hidden, custom fields and online items enabled, connect disabled.
  const Case cases[] = {
      {"Online", true, false, true, false, true, true, false, true, true, false,
       TdmImages::kStatusOnline},
      {"Offline", true, true, false, false, false, false, false, false, false, true,
       TdmImages::kStatusOffline},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // The mode must be in place before MakeWindow, since the checks that follow read the menus as
    // the constructor left them.
    dm.ConnectionMode = c.mode;
    TfrmStartScreen& window = MakeWindow();
    EXPECT_EQ(window.Caption(), "Dorvik");
    EXPECT_EQ(MenuShown(window.ServerOptions1), c.server_options);
    EXPECT_EQ(window.ImportTool1->Visible(), c.tools);
    EXPECT_EQ(window.ExportTool1->Visible(), c.tools);
    EXPECT_EQ(window.actImportOutlookContacts->Visible(), c.outlook_import);
    EXPECT_EQ(window.actBackup->Visible(), c.backup);
    EXPECT_EQ(window.Forecast1->menuAction()->isEnabled(), c.forecast_enabled);
    EXPECT_EQ(window.Resynchronise2->Visible(), c.resynchronise);
    EXPECT_EQ(window.EditForecastText1->Visible(), c.forecast_text);
    EXPECT_EQ(window.CustomFields1->Enabled(), c.custom_fields);
    // (Apply Updates is hidden, which Qt counts as disabled.)
    for (QAction* item : std::initializer_list<QAction*>{
             window.actCheckInvitations, window.actRefreshConfigDefs, window.Resynchronise1,
             window.actSyncronizeScreen, window.actBriefcaseMode}) {
      EXPECT_EQ(item->isEnabled(), c.online_items) << item->objectName().toStdString();
    }
    EXPECT_EQ(window.actConnectToServer->Enabled(), c.connect);
    EXPECT_EQ(window.StatusGlyph(2), c.glyph);
    EXPECT_EQ(window.stsStartScreen->Panel(1).Text(), std::string("Working ") + c.mode);

    // Losing the connection re-applies the connection's items.
    dm.ConnectionMode = "Offline";
    // The window does not notice the assignment to ConnectionMode by itself; this call brings the
    // menus into line. The step matters in the Online round, where the items start the other way
    // round; in the Offline round it must leave them unchanged.
    window.UpdateOnlineMenus();
    EXPECT_FALSE(window.actSyncronizeScreen->Enabled());
    EXPECT_TRUE(window.actConnectToServer->Enabled());
    EXPECT_FALSE(window.CustomFields1->Enabled());
    EXPECT_EQ(window.StatusGlyph(2), TdmImages::kStatusOffline);
    driver_->AnswerMessage(mrOk);
    // UpdateOnlineMenus has just disabled this action. It is enabled by hand so that the command
    // runs and its own check of the connection gives the message.
    window.actSyncronizeScreen->setEnabled(true);
    window.actSyncronizeScreen->Execute();
    EXPECT_EQ(driver_->Prompts().back().text,
              "You must be connected to the server to perform this function");
    // MakeWindow builds the new window before the assignment to window_ destroys the old one.
    // Without this reset two main windows would exist together at the start of the second round.
    window_.reset();
  }
  // The data module goes back to the state its personal start-up left it in, before the fixture's
  // tear-down runs.
  dm.PersonalMode = true;
  dm.ConnectionMode = "Offline";
}

TEST_F(MainWindowTest, ADisplayDefsRowHidesItsModule) {
  TdmDbiSoloDorvik& dm = StartDataModule();
  marl::TMarlTable& defs = dm.tblDisplayDefs;
  // The start-up may have opened this table already, and then its name must not be set again. The
  // rows have to be in place before MakeWindow, because the window's flags are checked straight
  // after it is made.
  if (!defs.Active()) {
    defs.SetTableName("DisplayDefs");
    defs.Open();
  }
  int id = 0;
  for (const char* module : {"Accounts", "Visit Report", "Reports"}) {
    defs.Insert();
    defs.FieldByName("ConfigID").SetAsString("cfg" + std::to_string(++id));
    defs.FieldByName("ModuleName").SetAsString(module);
    defs.FieldByName("ModuleVisible").SetAsBoolean(false);
    defs.Post();
  }
  // A visible row and a row of another letter case change nothing.
  defs.Insert();
  defs.FieldByName("ConfigID").SetAsString("cfg9");
  defs.FieldByName("ModuleName").SetAsString("contacts");
  // This row also says not visible, so the lower-case name alone keeps it from hiding Contacts. If
  // the names were compared without regard to case, the two Contacts checks below would fail.
  defs.FieldByName("ModuleVisible").SetAsBoolean(false);
  defs.Post();

  TfrmStartScreen& window = MakeWindow();
  EXPECT_FALSE(window.actOpenAccounts->Enabled());
  EXPECT_FALSE(window.actShowVisitReportScreen->Enabled());
  EXPECT_FALSE(window.actReport->Enabled());
  EXPECT_TRUE(window.actShowContacts->Enabled());
  EXPECT_FALSE(window.ModuleEnabled[TfrmStartScreen::modAccounts]);
  EXPECT_FALSE(window.ModuleEnabled[TfrmStartScreen::modVisitReport]);
  EXPECT_FALSE(window.ModuleEnabled[TfrmStartScreen::modReports]);
  EXPECT_TRUE(window.ModuleEnabled[TfrmStartScreen::modContacts]);
  EXPECT_EQ(Items(window.OBMainScreens).front(), "Contacts") << "Accounts removed";
  std::vector<std::string> second = Items(window.OBSecondScreens);
  EXPECT_EQ(std::count(second.begin(), second.end(), "Reports"), 0);
  // Visit Report is not in the second list's set: it stays, disabled through its action.
  auto visit = std::find(second.begin(), second.end(), "Visit Report");
  ASSERT_NE(visit, second.end());
  // The list is addressed by index, so the iterator is turned into its distance from the start.
  // The assertion before it is needed: with the caption missing, the distance would be the item
  // count, one past the last item.
  int index = static_cast<int>(visit - second.begin());
  EXPECT_FALSE(window.OBSecondScreens->ItemEnabled(index));
  // The click goes to the item itself and not to the action, to show that a disabled entry does
  // not open its window by this route either.
  window.OBSecondScreens->ClickItem(index);
  EXPECT_EQ(OpenCount("TfrmVisitReport"), 0);

  ShowWindow();
  EXPECT_EQ(OpenCount("TfrmAccounts"), 0) << "not opened at start";
  EXPECT_EQ(OpenCount("TfrmContacts"), 1);
}

// A module window whose record and print operations the test counts.
class TfrmCountingModule : public TfrmSubForm {
 public:
  explicit TfrmCountingModule(QWidget* owner) : TfrmSubForm(owner) {
    SetName("frmCountingModule");
    SetCaption("Currency");
    FormCreate();
  }
  void SetupWindow() override { resize(413, 246); }
  // The comma operator counts first and then yields true, so the caller is told that the operation
  // succeeded. The operations below do the same.
  bool NewRecord() override { return ++news, true; }
  bool DeleteRecord() override { return ++deletes, true; }
  bool SaveRecord() override { return ++saves, true; }
  bool CancelEdit() override { return ++cancels, true; }
  void PrintReport() override { ++prints; }
  int news = 0, deletes = 0, saves = 0, cancels = 0, prints = 0;
};

TEST_F(MainWindowTest, WindowsOpenOnceOrAgainAndTakeTheRecordCommands) {
  StartDataModule();
  // Without these two settings the first showing would open Contacts and Accounts, and the window
  // counts below would not start from zero.
  SetSetting("StartupOptions", "ShowAccounts", "0");
  SetSetting("StartupOptions", "ShowContacts", "0");
  // From here to the end of the test the class name TfrmCurrency makes the counting window, so the
  // ordinary Currency command leads to it.
  ScopedFormClass currency("TfrmCurrency",
                           [](QWidget* owner) { return new TfrmCountingModule(owner); });
  TfrmStartScreen& window = MakeWindow();
  ShowWindow();
  EXPECT_TRUE(window.MDIChildren().empty());

  window.actOpenAccounts->Execute();
  window.actOpenAccounts->Execute();
  EXPECT_EQ(OpenCount("TfrmAccounts"), 1) << "Accounts twice gives one window";
  window.actShowProjects->Execute();
  window.actShowProjects->Execute();
  EXPECT_EQ(OpenCount("TfrmProjectsMainForm2"), 2) << "Projects twice gives two";
  window.actShowAccountHistory->Execute();
  window.actShowAccountHistory->Execute();
  EXPECT_EQ(OpenCount("TfrmAccountHistory"), 2);
  // A name that belongs to no module must be passed over quietly. Any message it raised would turn
  // up in the list of prompts compared further down.
  window.OpenModule("Unknown");
  window.actDiary->Execute();
  TForm* diary = window.ModuleWindow("TfrmMainDiary");
  ASSERT_NE(diary, nullptr);
  EXPECT_EQ(diary->FormStyle(), TFormStyle::fsNormal) << "an ordinary window, not an MDI child";
  EXPECT_EQ(Setting("DiaryImports", "AccName"), "");

  // Record commands go to the active module window only when it is a base form.
  window.actNewRecord->Execute();  // a stand-in is active: nothing happens
  window.actShowCurrency->Execute();
  auto* module = dynamic_cast<TfrmCountingModule*>(window.ModuleWindow("TfrmCurrency"));
  ASSERT_NE(module, nullptr);
  // Several windows have been opened by now, one of them outside the MDI area. Clearing the active
  // subwindow and showing the counting module again makes it the active one. The assertion after
  // it guards the counts: if another window were active, the commands would go there and the
  // counters would say nothing.
  window.MdiArea()->setActiveSubWindow(nullptr);
  module->Show();
  ASSERT_EQ(window.ActiveModuleWindow(), module);
  window.actNewRecord->Execute();
  window.actSaveRecord->Execute();
  window.actCancelEdit->Execute();
  // The window asks before it calls DeleteRecord. The first round is answered No and the second
  // Yes, so two questions appear in the list while deletes ends at 1.
  driver_->AnswerMessage(mrNo);
  window.actDeleteRecord->Execute();
  driver_->AnswerMessage(mrYes);
  window.actDeleteRecord->Execute();
  window.actPrint->Execute();
  driver_->AnswerMessage(mrOk);
  // The preview answers with a message and does not call PrintReport, so prints stays at the 1
  // that came from actPrint.
  window.actPrintPreview->Execute();
  EXPECT_EQ(module->news, 1);
  EXPECT_EQ(module->saves, 1);
  EXPECT_EQ(module->cancels, 1);
  EXPECT_EQ(module->deletes, 1);
  EXPECT_EQ(module->prints, 1);
  std::vector<std::string> texts;
  // StartDataModule cleared the prompts of the start-up, so the list holds what this test's
  // commands asked. Comparing it whole also shows that new, save, cancel and print asked nothing.
  for (const auto& p : driver_->Prompts()) texts.push_back(p.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Are you sure you want to delete this record ?",
                                             "Are you sure you want to delete this record ?",
                                             "There is no report available for this Module"}));

  // Close All closes every module window.
  EXPECT_TRUE(window.CloseAllChildren());
  EXPECT_TRUE(window.MDIChildren().empty());
}

TEST_F(MainWindowTest, TheMenuTakesCtrlAltDBeforeTheActionList) {
  StartDataModule();
  // Accounts is kept shut and Contacts is left to open. Contacts is the window that Close All
  // would close if it took the key, and the later check of Ctrl+Alt+A needs Accounts to start from
  // none.
  SetSetting("StartupOptions", "ShowAccounts", "0");
  TfrmStartScreen& window = MakeWindow();
  ShowWindow();
  // Both actions carry the same key, so the result depends on which is asked first. One diary
  // window with Contacts still open shows that the diary won; no Contacts window would mean that
  // Close All did.
  EXPECT_EQ(window.actCloseAll->ShortCut(), "Ctrl+Alt+D");
  EXPECT_EQ(window.actDiary->ShortCut(), "Ctrl+Alt+D");
  ASSERT_EQ(OpenCount("TfrmContacts"), 1);
  // Qt matches a window's shortcuts while that window is active, so the activation is requested
  // and its events are handled before the key is sent.
  QApplication::setActiveWindow(&window);
  window.activateWindow();
  TApplication::ProcessMessages();
  QTest::keyClick(&window, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
  TApplication::ProcessMessages();
  EXPECT_EQ(OpenCount("TfrmMainDiary"), 1) << "the diary opened";
  EXPECT_EQ(OpenCount("TfrmContacts"), 1) << "no window was closed";
  // The other keys of the table reach their actions (the diary, a window of its own, took the
  // focus).
  QApplication::setActiveWindow(&window);
  TApplication::ProcessMessages();
  QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
  TApplication::ProcessMessages();
  EXPECT_EQ(OpenCount("TfrmAccounts"), 1);
}

TEST_F(MainWindowTest, TheCloseQuestionResumesTheTimersUnlessYes) {
  TdmDbiSoloDorvik& dm = StartDataModule();
  TfrmStartScreen& window = MakeWindow();
  ShowWindow();
  ASSERT_FALSE(window.MDIChildren().empty());
  for (TModalResult answer : {mrNo, mrCancel}) {
    // The timer is switched off by hand in each round, so finding it on afterwards can come from
    // nothing but the refused close.
    dm.PendingAlarmTimer.SetEnabled(false);
    driver_->AnswerMessage(answer);
    EXPECT_FALSE(window.Close());
    EXPECT_TRUE(dm.PendingAlarmTimer.Enabled()) << "the timers run again";
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.MDIChildren().empty());
  }
  const auto& question = driver_->Prompts().back();
  EXPECT_EQ(question.text, "Are you sure you want to close Dorvik ?");
  EXPECT_EQ(question.caption, "Dorvik");
  EXPECT_EQ(question.icon, TMsgIcon::Question);
  EXPECT_EQ(question.buttons, TMsgButtons::YesNoCancel);

  driver_->AnswerMessage(mrYes);
  EXPECT_TRUE(window.Close());
  EXPECT_TRUE(window.MDIChildren().empty()) << "every module window closed first";
  EXPECT_FALSE(dm.PendingAlarmTimer.Enabled()) << "the timers stay suspended";
}

TEST_F(MainWindowTest, ClosingOffersTheChangesNotYetSent) {
  TdmDbiSoloDorvik& dm = StartDataModule();
  TfrmStartScreen& window = MakeWindow();
  ShowWindow();
  // A change that was not sent at its post (as when the server was away) waits in the cache.
  dm.cdsPicklist.AfterPost = nullptr;
  if (!dm.cdsPicklist.Active()) dm.cdsPicklist.Open();
  dm.cdsPicklist.First();
  // The key is kept so that the server can be asked about the same row later. The dataset would
  // show the new value whether or not it had been sent.
  const std::string id = dm.cdsPicklist.FieldByName("PicklistID").AsString();
  dm.cdsPicklist.Edit();
  dm.cdsPicklist.FieldByName("Value").SetAsString("Changed at close");
  dm.cdsPicklist.Post();
  ASSERT_TRUE(dm.PendingChanges().AnyUpdatesPending());
  const std::string sql = "Select Value From Picklist Where PicklistID = '" + id + "'";
  const std::string briefcase = Root() + "Data/LocalData/cdsPicklist.sut";
  const std::string offer =
      "You have changes that have not been sent to the Server\rDo you want to send them now?";

  // No: the window closes and the change waits in its briefcase file for the next start.
  driver_->ClearPrompts();
  driver_->AnswerMessage(mrYes);  // close Dorvik
  driver_->AnswerMessage(mrNo);   // send the changes
  EXPECT_TRUE(window.Close());
  ASSERT_EQ(driver_->Prompts().size(), 2u);
  EXPECT_EQ(driver_->Prompts()[1].text, offer);
  EXPECT_EQ(driver_->Prompts()[1].buttons, TMsgButtons::YesNo);
  EXPECT_TRUE(dm.PendingChanges().UpdatesOffered()) << "the program does not ask a second time";
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(std::filesystem::exists(briefcase));
  // A row of one column comes back as its bare value, so the list can be compared with the text
  // itself. The server must still hold the old value here, although the dataset already shows the
  // new one.
  EXPECT_NE(ServerRows(&dm.Connection().RelayClientSocket2, sql),
            std::vector<std::string>{"Changed at close"});
  EXPECT_TRUE(dm.PendingChanges().AnyUpdatesPending());

  // Yes: the change reaches the server as the window closes.
  ShowWindow();
  driver_->ClearPrompts();
  driver_->AnswerMessage(mrYes);
  driver_->AnswerMessage(mrYes);
  EXPECT_TRUE(window.Close());
  // The offer comes again, because the change still waits; having been asked at the first close
  // does not silence the second. The prompts were cleared before this close, so index 0 is the
  // closing question and index 1 the offer.
  ASSERT_EQ(driver_->Prompts().size(), 2u);
  EXPECT_EQ(driver_->Prompts()[1].text, offer);
  EXPECT_FALSE(dm.PendingChanges().AnyUpdatesPending());
  EXPECT_EQ(ServerRows(&dm.Connection().RelayClientSocket2, sql),
            std::vector<std::string>{"Changed at close"});

  // Nothing left to send: closing asks only whether to close.
  ShowWindow();
  driver_->ClearPrompts();
  driver_->AnswerMessage(mrYes);
  EXPECT_TRUE(window.Close());
  EXPECT_EQ(driver_->Prompts().size(), 1u);
}

TEST_F(MainWindowTest, ASearchResultOpensItsRecord) {
  TdmDbiSoloDorvik& dm = StartDataModule();
  TfrmStartScreen& window = MakeWindow();
  ShowWindow();
  std::vector<std::string> contacts =
      ServerRows(&dm.Connection().RelayClientSocket2,
                 "Select AccountNo, ContactNo From Contacts Where RecordState <> 'Deleted Record'");
  ASSERT_GE(contacts.size(), 2u);
  // ServerRows joins the columns of a row with a bar. For "A1|C7" the bar is at 2, so the account
  // is "A1", and the contact starts at 2 + 1 = 3 and is "C7". This holds as long as the account
  // number contains no bar.
  const std::string account_no = contacts.back().substr(0, contacts.back().find('|'));
  const std::string contact_no = contacts.back().substr(account_no.size() + 1);

  // A contact: its account with its contacts, positioned on it.
  TSearchResult contact;
  contact.Category = "Contacts";
  contact.AccountNo = account_no;
  contact.ContactNo = contact_no;
  window.OpenSearchResult(contact);
  EXPECT_EQ(dm.cdsAccounts.FieldByName("AccountNo").AsString(), account_no);
  EXPECT_EQ(dm.cdsContacts.FieldByName("ContactNo").AsString(), contact_no);

  // The search window hands its choice over in its properties; an opportunity opens through
  // the opportunities window's hand-over values.
  ScopedFormClass search("TfrmSearchScreen", [](QWidget* owner) {
    // A plain form is enough here: the main window reads the choice from the form's dynamic
    // properties by name, so the names must match those the real search window sets.
    auto* form = new TForm(owner);
    form->setProperty("GotoRecord", true);
    form->setProperty("Category", "Opportunities");
    form->setProperty("OpportunityID", "OPP-7");
    return form;
  });
  // The handler must be queued before the command, which shows the search form modally and does
  // not return until it has a result.
  driver_->OnModal([](TForm& form) { form.SetModalResult(mrOk); });
  window.actSearchScreen->Execute();
  EXPECT_EQ(Setting("OpportunityInfo", "OppID"), "OPP-7");
  EXPECT_EQ(Setting("OpportunityInfo", "OpenThisOpp"), "1");
  EXPECT_EQ(OpenCount("TfrmOpportunities"), 1);

  // While that window is open it cannot take another request.
  driver_->ClearPrompts();
  TSearchResult opportunity;
  opportunity.Category = "Opportunities";
  opportunity.OpportunityID = "OPP-8";
  window.OpenSearchResult(opportunity);
  ASSERT_EQ(driver_->Prompts().size(), 1u);
  EXPECT_EQ(driver_->Prompts()[0].kind, Kind::ShowMessage);
  EXPECT_EQ(driver_->Prompts()[0].text,
            "You must close the opportunities module down before using this search facility");
  // The refusal comes before the hand-over values are written; otherwise the open window's OPP-7
  // would have been replaced by OPP-8.
  EXPECT_EQ(Setting("OpportunityInfo", "OppID"), "OPP-7");
  EXPECT_EQ(OpenCount("TfrmOpportunities"), 1);

  // No chosen row, or an opportunity without a number: nothing happens.
  driver_->ClearPrompts();
  opportunity.OpportunityID.clear();
  window.OpenSearchResult(opportunity);
  // The later registration takes the place of the one above, which is still alive. This form sets
  // no properties, so GotoRecord reads as an invalid value and counts as false.
  ScopedFormClass nothing_chosen("TfrmSearchScreen",
                                 [](QWidget* owner) { return new TForm(owner); });
  driver_->OnModal([](TForm& form) { form.SetModalResult(mrCancel); });
  window.actSearchScreen->Execute();
  // The prompts were cleared before both attempts, so this one count also shows that the
  // opportunity without a number raised no message.
  EXPECT_EQ(driver_->Prompts().size(), 1u) << "only the search window itself";
}

TEST_F(MainWindowTest, TheImportCommandsAskAndRunTheirImports) {
  TdmDbiSoloDorvik& dm = StartDataModule();
  TfrmStartScreen& window = MakeWindow();
  ShowWindow();
  // The contacts folder exists but is empty, so that import runs and finds nothing. The inbox
  // folder is named but never made, so the mail import fails at its log-on.
  std::filesystem::create_directories(Root() + "Contacts");
  SetSetting("EMailClient", "ContactsFolder", Root() + "Contacts");
  SetSetting("EMailClient", "InboxFolder", Root() + "NoMaildir");

  // Anything but Yes leaves the address book alone.
  driver_->ClearPrompts();
  driver_->AnswerMessage(mrCancel);
  window.actImportOutlookContacts->Execute();
  ASSERT_EQ(driver_->Prompts().size(), 1u);
  EXPECT_EQ(driver_->Prompts()[0].text,
            "The following operation could take a while to complete\rAre you sure you want to "
            "import all your Outlook contacts into Dorvik ?");
  EXPECT_EQ(driver_->Prompts()[0].buttons, TMsgButtons::YesNoCancel);
  driver_->ClearPrompts();
  driver_->AnswerMessage(mrYes);
  window.actImportOutlookContacts->Execute();
  ASSERT_EQ(driver_->Prompts().size(), 2u);
  EXPECT_EQ(driver_->Prompts()[1].text, "There were no Contacts found in your version of Outlook");

  // The Inbox import runs with the timers suspended and resumes them after.
  dm.PendingAlarmTimer.SetEnabled(false);
  driver_->ClearPrompts();
  window.actGetIncomingEMails->Execute();
  ASSERT_EQ(driver_->Prompts().size(), 1u);
  EXPECT_EQ(driver_->Prompts()[0].text, "Dorvik could not log on to your EMail client");
  EXPECT_TRUE(dm.PendingAlarmTimer.Enabled());
}

TEST_F(MainWindowTest, TheForecastWaitsForAFiscalMonth) {
  StartDataModule();
  TfrmStartScreen& window = MakeWindow();
  ShowWindow();
  struct Case {
    std::optional<std::string> month;
    bool asks;
    TModalResult answer;
    bool opens;
  };
  // The row without a month has to come first: the later rows write the setting, and nothing
  // removes it again. The middle rows show that the month must be a full English name in its usual
  // spelling: "january" and "Jan" lead to the question just as "Not Set Yet" does, while "March"
  // opens the forecast at once.
  const Case cases[] = {
      {std::nullopt, true, mrCancel, false}, {"Not Set Yet", true, mrOk, true},
      {"january", true, mrOk, true},         {"Jan", true, mrCancel, false},
      {"March", false, mrNone, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.month.value_or("(none)"));
    // The window of the round before is closed first, so that the count at the end concerns this
    // round alone.
    window.CloseAllChildren();
    if (c.month) SetSetting("RunningOptions", "FiscalYearStartMonth", *c.month);
    driver_->ClearPrompts();
    // The handler gives a result and chooses no month: OK by itself lets the forecast open, Cancel
    // does not. It is queued just where the dialog is expected, so that none is left over for
    // another form.
    if (c.asks) driver_->OnModal([&c](TForm& form) { form.SetModalResult(c.answer); });
    window.actShowMainForecast->Execute();
    ASSERT_EQ(driver_->Prompts().size(), c.asks ? 1u : 0u);
    if (c.asks) EXPECT_EQ(driver_->Prompts()[0].form_name, "frmFiscalPeriod");
    EXPECT_EQ(OpenCount("TfrmMainForecast"), c.opens ? 1 : 0);
  }
}

TEST_F(MainWindowTest, ReportsChooseTheirDataAndPutTheDatasetsBack) {
  TdmDbiSoloDorvik& dm = StartDataModule();
  TfrmStartScreen& window = MakeWindow();
  int offline_runs = 0;
  int online_runs = 0;
  ScopedFormClass offline("TfrmReportsOffline", [&](QWidget* owner) {
    ++offline_runs;
    return new TForm(owner);
  });
  bool scroll_detached = false;
  bool filters_off = false;
  ScopedFormClass online("TfrmReports", [&](QWidget* owner) {
    ++online_runs;
    // The state is recorded while the report window is being made, because the main window
    // detaches the handlers and filters for the time of the report and has put them back when
    // Execute returns.
    scroll_detached = !dm.cdsAccounts.AfterScroll && !dm.cdsQuotations.AfterScroll;
    filters_off = !dm.cdsContacts.Filtered() && !dm.cdsQuotationDetails.Filtered();
    return new TForm(owner);
  });
  // Offline (personal): straight to the local reports.
  window.actReport->Execute();
  EXPECT_EQ(offline_runs, 1);
  EXPECT_TRUE(dm.PendingAlarmTimer.Enabled());

  // Online with server reports allowed: the dialog asks.
  dm.ConnectionMode = "Online";
  dm.ReportOnline = true;
  dm.Connection().RelayClientSocket1.SQLDateMask = "dd/mm/yyyy";
  int account_scrolls = 0;
  // Both datasets are given a handler, so that an empty one seen inside the report window means
  // detached and a filled one afterwards means put back.
  dm.cdsAccounts.AfterScroll = [&](TDataSet&) { ++account_scrolls; };
  dm.cdsQuotations.AfterScroll = [](TDataSet&) {};
  // One filter is left as it was found and the other is switched on. Together they show that the
  // old state is restored, not merely that filters are switched on or off.
  bool contacts_filtered = dm.cdsContacts.Filtered();
  dm.cdsQuotationDetails.SetFiltered(true);
  // The first round picks the local data and the second the server's, so offline_runs goes from 1
  // to 2 and online_runs from 0 to 1. The choice made in the first round must not carry over: the
  // dialog has to open on the server's data both times.
  for (bool from_local : {true, false}) {
    driver_->OnModal([from_local](TForm& form) {
      auto& dialog = dynamic_cast<TfrmReportConnection&>(form);
      EXPECT_EQ(dialog.Caption(), "Report Selection");
      EXPECT_TRUE(dialog.rdoOnline->isChecked()) << "server data at opening";
      (from_local ? dialog.rdoOffline : dialog.rdoOnline)->setChecked(true);
      dialog.cmdOK->click();
    });
    window.actReport->Execute();
  }
  EXPECT_EQ(offline_runs, 2);
  EXPECT_EQ(online_runs, 1);
  EXPECT_TRUE(scroll_detached);
  EXPECT_TRUE(filters_off);
  EXPECT_TRUE(dm.cdsAccounts.AfterScroll) << "put back";
  EXPECT_TRUE(dm.cdsQuotations.AfterScroll) << "put back";
  EXPECT_EQ(dm.cdsContacts.Filtered(), contacts_filtered);
  EXPECT_TRUE(dm.cdsQuotationDetails.Filtered());
  EXPECT_EQ(dm.Connection().RelayClientSocket1.SQLDateMask, "dd/mm/yyyy");
  EXPECT_TRUE(dm.PendingAlarmTimer.Enabled());
  dm.ConnectionMode = "Offline";
}

TEST_F(MainWindowTest, TitleClicksSortTheClientDataset) {
  TdmDbiSoloDorvik& dm = StartDataModule();
  TfrmStartScreen& window = MakeWindow();
  TRelayClientDataSet& accounts = dm.AccountList();
  ASSERT_TRUE(accounts.Active());
  ASSERT_GT(accounts.RecordCount(), 2);
  TDataSource source;
  source.SetDataSet(&accounts);
  auto* module = new TfrmCountingModule(&window);
  module->DbiMainGrid->SetDataSource(&source);
  module->Show();
  // These two move the dataset to its ends and read the name there, so the sort order can be
  // judged without walking through all the records.
  auto first_name = [&] {
    accounts.First();
    return accounts.FieldByName("AccountName").AsString();
  };
  auto last_name = [&] {
    accounts.Last();
    return accounts.FieldByName("AccountName").AsString();
  };
  TColumn* name = module->DbiMainGrid->Columns().Find("AccountName");
  ASSERT_NE(name, nullptr);
  // The handler is called directly with the column, so the test does not depend on where the title
  // is drawn.
  module->DbiMainGridTitleClick(*name);
  std::string lowest = first_name();
  std::string highest = last_name();
  EXPECT_LT(lowest, highest) << "ascending";
  module->DbiMainGridTitleClick(*name);
  EXPECT_EQ(first_name(), highest) << "descending";
  module->DbiMainGridTitleClick(*name);
  EXPECT_EQ(first_name(), lowest) << "ascending again";
  TColumn* number = module->DbiMainGrid->Columns().Find("AccountNo");
  ASSERT_NE(number, nullptr);
  module->DbiMainGridTitleClick(*number);
  EXPECT_EQ(module->SortFieldName, "AccountNo");
  EXPECT_FALSE(module->SortDescending) << "another column starts ascending";
  // A column naming a field the dataset lacks says it cannot sort.
  TColumn& bogus = module->DbiMainGrid->Columns().Add("NoSuchField");
  module->DbiMainGridTitleClick(bogus);
  ASSERT_FALSE(driver_->Prompts().empty());
  EXPECT_EQ(driver_->Prompts().back().text, "Unable to create this index");
  // The module is deleted here because source is a local variable that its grid refers to. Left to
  // the window, the module would live until tear-down, after source is gone.
  delete module;
}

// ---- The window on the screen ------------------------------------------------------------------

// The frames of the module windows now open, in the MDI area's coordinates.
std::vector<QRect> ChildFrames(TfrmStartScreen& window) {
  std::vector<QRect> frames;
  // A subwindow's geometry is relative to the area's viewport and includes its title bar, so these
  // frames can be compared with viewport()->rect(). Hidden windows stay in Qt's list and are left
  // out.
  for (QMdiSubWindow* sub : window.MdiArea()->subWindowList()) {
    if (sub->isVisible()) frames.push_back(sub->geometry());
  }
  return frames;
}

TEST_F(MainWindowTest, TheFirstStartTakesItsSizeButNeverMoreThanTheScreen) {
  StartDataModule();
  struct Case {
    const char* name;
    QRect screen;
    QSize expected;  // the window's own size; empty: as large as the screen allows
  };
  // The second screen starts at y = 32, so a window placed at 0,0 would lie under the panel and
  // fail the corner check. The empty QSize of the third row is invalid in Qt's sense, and isValid
  // uses that to skip the exact size.
  const Case cases[] = {
      {"a laptop", QRect(0, 0, 1366, 740), QSize(800, 595)},
      {"a full HD desktop with a panel at the top", QRect(0, 32, 1920, 1048), QSize(800, 595)},
      {"a screen smaller than the window", QRect(0, 0, 640, 480), QSize()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The screen area is replaced before the window is made, so that both its making and its first
    // showing work with the case's screen.
    ScopedScreenArea screen(c.screen);
    TfrmStartScreen& window = MakeWindow();
    ShowWindow();
    const QRect frame = window.frameGeometry();
    EXPECT_TRUE(c.screen.contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    EXPECT_EQ(frame.topLeft(), c.screen.topLeft()) << "the top left corner";
    if (c.expected.isValid()) EXPECT_EQ(window.size(), c.expected);
    // Every module window lies wholly inside the area, each title bar in sight.
    const QRect area = window.MdiArea()->viewport()->rect();
    const std::vector<QRect> frames = ChildFrames(window);
    ASSERT_EQ(frames.size(), 2u);
    for (const QRect& frame : frames) {
      EXPECT_TRUE(area.contains(frame.topLeft()));
      // On the small screen a module window may reach past the area's edge, so there the check is
      // limited to its top left corner.
      if (c.expected.isValid()) EXPECT_TRUE(area.contains(frame));
    }
    EXPECT_NE(frames[0].topLeft(), frames[1].topLeft());
    // The window goes before the next one is made and while this case's screen is still in force.
    // It is destroyed without Close, so no closing question has to be answered.
    window_.reset();
  }
}

TEST_F(MainWindowTest, SizePlaceAndMaximisedStateComeBackAtTheNextStart) {
  StartDataModule();
  ScopedScreenArea screen(QRect(0, 0, 1920, 1050));
  {
    TfrmStartScreen& window = MakeWindow();
    ShowWindow();
    // The rectangle fits the screen, reaching 200 + 1200 = 1400 of 1920 across and 150 + 800 = 950
    // of 1050 down, so the next start has no reason to move or shrink it.
    window.setGeometry(200, 150, 1200, 800);
    driver_->AnswerMessage(mrYes);
    ASSERT_TRUE(window.Close());
  }
  {
    TfrmStartScreen& window = MakeWindow();
    ShowWindow();
    EXPECT_EQ(window.geometry(), QRect(200, 150, 1200, 800));
    // Closing while maximised must not store the full-screen size as the ordinary one. The third
    // window comes up maximised and still has 200,150 and 1200 x 800 to return to.
    window.SetWindowState(wsMaximized);
    driver_->AnswerMessage(mrYes);
    ASSERT_TRUE(window.Close());
  }
  TfrmStartScreen& window = MakeWindow();
  ShowWindow();
  EXPECT_EQ(window.WindowState(), wsMaximized);
  EXPECT_EQ(window.normalGeometry(), QRect(200, 150, 1200, 800));
}

TEST_F(MainWindowTest, ACascadeOfSixModuleWindowsStaysInsideTheArea) {
  StartDataModule();
  ScopedScreenArea screen(QRect(0, 0, 1366, 740));
  TfrmStartScreen& window = MakeWindow();
  ShowWindow();
  // The first showing has opened Contacts and Accounts, so these four bring the number to six.
  for (const char* module : {"Internal Employees", "Currency", "Products", "FieldDefs"}) {
    window.OpenModule(module);
  }
  const QRect area = window.MdiArea()->viewport()->rect();
  // The corners of all fifteen pairs are compared, since two windows with the same corner would
  // hide one title bar behind the other. A failed assertion leaves the lambda and not the test, so
  // the cascade is still tried when the first check fails.
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    const std::vector<QRect> frames = ChildFrames(window);
    ASSERT_EQ(frames.size(), 6u);
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_TRUE(area.contains(frames[i]))
          << i << ": " << frames[i].x() << "," << frames[i].y() << " " << frames[i].width() << "x"
          << frames[i].height() << " in " << area.width() << "x" << area.height();
      for (size_t j = i + 1; j < frames.size(); ++j) {
        EXPECT_NE(frames[i].topLeft(), frames[j].topLeft()) << "a title bar is hidden";
      }
    }
  };
  check("opened");
  window.actCascade->Execute();
  check("cascaded");
  EXPECT_TRUE(SaveScreenshot(window, "main-window-six-module-windows-cascaded"));
}

TEST_F(MainWindowTest, F1AndDorvikTopicsSayTheHelpIsNotAvailable) {
  StartDataModule();
  TfrmStartScreen& window = MakeWindow();
  ShowWindow();
  window.DorvikTopics1->Execute();
  QTest::keyClick(&window, Qt::Key_F1);
  // The menu item and the F1 key must each give the message, so two prompts are expected and both
  // are compared with the same text.
  ASSERT_EQ(driver_->Prompts().size(), 2u);
  for (const auto& prompt : driver_->Prompts()) {
    EXPECT_EQ(prompt.text, "The Dorvik help file is not available on this system");
    EXPECT_EQ(prompt.caption, "Dorvik");
    EXPECT_EQ(prompt.icon, TMsgIcon::Information);
  }
}

TEST_F(MainWindowTest, TheStatusBarClockShowsTheOneDateAndTimeFormat) {
  StartDataModule();
  TfrmStartScreen& window = MakeWindow();
  // The formats are shared by the whole process, so they are kept here and put back at the end for
  // the tests that follow.
  const FormatSettings saved = DefaultFormatSettings();
  for (const auto& [date, time] :
       {std::pair<const char*, const char*>{"dd/mm/yyyy", "hh:nn"}, {"m/d/yyyy", "h:nn:ss ampm"}}) {
    SetDisplayFormats(date, time);
    // The tick is raised by hand, so the panel is rewritten with the new formats without waiting
    // for the timer.
    window.tmrClock.Tick();
    EXPECT_EQ(window.stsStartScreen->Panel(5).Text(), FormatDateTime("ddddd tt", Now()));
    // The comparison above runs through the shared formats on both sides and would also agree if
    // SetDisplayFormats had no effect. Looking for the date written in the case's own format rules
    // that out.
    EXPECT_NE(window.stsStartScreen->Panel(5).Text().find(FormatDateTime(date, Now())),
              std::string::npos);
  }
  DefaultFormatSettings() = saved;
}

TEST_F(MainWindowOnlineTest, ConnectAndBriefcaseCommandsSwitchTheWindowsMode) {
  // StartDataModule is not used here because it makes a personal folder. This test needs an
  // installation that has a central server to connect to, so it goes through the steps itself.
  MakeFolder(false, false);
  InstallServer();
  SetSetting("ConnectionSettings", "LocalIPAddress", "10.0.0.5");
  StartCentral({{"ALICE", "wonderland", "Alice", "Archer", false, true, true, true, {"North"}}});
  SetSetting("StartupOptions", "FirstTimeUse", "0");
  SetSetting("RunningOptions", "UserName", "ALICE");
  // This handler is queued ahead of the default one, so it takes the first dialog of the start-up,
  // the connection screen, and chooses the briefcase. Dialogs without a queued handler are
  // answered OK by the default. Both must be set before DataModuleCreate, which shows them.
  driver_->OnModal([](TForm& form) {
    auto& screen = dynamic_cast<TfrmConnectionScreen&>(form);
    screen.rdoBriefcase->setChecked(true);
    screen.cmdOk->click();
  });
  driver_->SetDefaultModalHandler([](TForm& form) { form.SetModalResult(mrOk); });
  TdmDbiSoloDorvik& dm = MakeDataModule();
  dm.DataModuleCreate();
  ASSERT_EQ(dm.ConnectionMode, "Offline");
  TfrmStartScreen& window = MakeWindow();
  ShowWindow();
  EXPECT_TRUE(window.actConnectToServer->Enabled());
  EXPECT_FALSE(window.actImportOutlookContacts->Visible());
  EXPECT_FALSE(window.Forecast1->menuAction()->isEnabled());

  driver_->OnModal([](TForm& form) {
    auto& dialog = dynamic_cast<TfrmCustomPassword&>(form);
    // The name is typed in small letters although the user is stored as ALICE, so the log-on also
    // has to work across letter case.
    dialog.txtUsername->setText("alice");
    dialog.txtPassword->setText("wonderland");
    dialog.cmdOK->click();
  });
  window.actConnectToServer->Execute();
  ASSERT_TRUE(dm.IsOnline());
  EXPECT_FALSE(dm.BriefcaseRequested);
  EXPECT_EQ(window.stsStartScreen->Panel(1).Text(), "Working Online");
  EXPECT_EQ(window.StatusGlyph(2), TdmImages::kStatusOnline);
  EXPECT_FALSE(window.actConnectToServer->Enabled());
  EXPECT_TRUE(window.actBriefcaseMode->Enabled());
  EXPECT_TRUE(window.actSyncronizeScreen->Enabled());
  EXPECT_FALSE(window.ImportTool1->Visible());
  EXPECT_TRUE(window.actImportOutlookContacts->Visible());
  EXPECT_TRUE(window.Forecast1->menuAction()->isEnabled());
  EXPECT_TRUE(window.Resynchronise2->Visible());
  EXPECT_EQ(OpenCount("TfrmContacts"), 1);
  EXPECT_EQ(OpenCount("TfrmAccounts"), 1);

  window.actBriefcaseMode->Execute();
  EXPECT_EQ(dm.ConnectionMode, "Offline");
  EXPECT_TRUE(dm.BriefcaseRequested);
  EXPECT_EQ(window.stsStartScreen->Panel(1).Text(), "Working Offline");
  EXPECT_TRUE(window.actConnectToServer->Enabled());
  EXPECT_TRUE(window.ImportTool1->Visible());
  EXPECT_FALSE(window.actImportOutlookContacts->Visible());
  EXPECT_FALSE(window.Resynchronise2->Visible());
  // Going offline from a running window does not touch this menu, so it stays enabled, whereas the
  // window made offline at the start of this test had it disabled.
  EXPECT_TRUE(window.Forecast1->menuAction()->isEnabled()) << "left as it was";
  EXPECT_EQ(OpenCount("TfrmAccounts"), 1) << "closed and opened again";
  server_ends_with_client_ = false;
}

}  // namespace
}  // namespace dorvik
