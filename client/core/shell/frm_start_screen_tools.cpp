// The main window's tools, the configurator's two commands and the hidden test menu. Those that
// only open a window of another module do so through the window registry; the e-mail and
// address-book imports, the re-synchronisations and the custom-field download run the data
// module's services; the configurator has its own window; the backup copies the local tables
// and forecast stores into dated folders.
#include <memory>

#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_definitions.h"
#include "client/core/base/cde_grid_helpers.h"
#include "client/core/data/deletions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/mail_imports.h"
#include "client/core/data/navigation.h"
#include "client/core/data/pending_changes.h"
#include "client/core/shell/cde_local_backup.h"
#include "client/core/shell/frm_screen_config.h"
#include "client/core/shell/frm_start_screen.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/formatting.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {
// The \r characters split a message box's text into lines; the lists that the commands below build
// use the same mark.
constexpr char kIncorrectPassword[] =
    "This is an incorrect password\rPlease contact your administrator for the correct password";
// Shared by the refresh and the configurator commands, so both report a changed configuration in
// the same words.
constexpr char kConfigurationUpdated[] =
    "Your configuration files have been updated successfully\rYou will need to shut down and "
    "restart Dorvik for any module changes to take effect";
}  // namespace

// Any answer other than Yes ends the command. The two copies add the names of files they could not
// copy to one list, and that list decides between the completed message and the warning. An
// exception ends the run with a general error instead, and nothing here removes what was already
// copied.
void TfrmStartScreen::actBackupExecute() {
  if (MessageBox("Are you sure you want to make a backup of your local files Y/N\rYou must shut "
                 "down the Diary Alerter program before you start the backup process",
                 kDorvik, TMsgIcon::Question, TMsgButtons::YesNoCancel) != mrYes) {
    return;
  }
  std::vector<std::string> failed;
  try {
    // The date is read once, so both copies of a run land in folders of the same name even when
    // the run passes midnight. The name is appended without a separator, so one must already be
    // part of the strings joined here.
    const std::string day = BackupFolderName(Date());
    const std::string local = GetLocalBackupsFolder() + day;
    const std::string forecast = GetForecastBackupsFolder() + day;
    // Waiting messages, such as repaints after the question box closes, are handled before the
    // copying occupies this thread.
    TApplication::ProcessMessages();
    // The guard lives only inside the try block, so it is gone before any of the result messages
    // is shown, on the error path too.
    TCursorGuard hourglass(TCursor::crHourGlass);
    // The returned names are the files that failed. The prefix tells the two stores apart, since
    // both lists end up in one message.
    for (const std::string& file : BackupFolder(GetMarlFolder(), local)) {
      failed.push_back("Data/Marl/" + file);
    }
    for (const std::string& file : BackupFolder(GetForecastLocalDataFolder(), forecast)) {
      failed.push_back("Forecast/LocalData/" + file);
    }
  } catch (const std::exception&) {
    // Names collected before the exception are dropped: after one the list would not cover the
    // whole run.
    MessageBox("Error backing up local data", kDorvik, TMsgIcon::Information);
    return;
  }
  if (failed.empty()) {
    MessageBox("Backup Completed", kDorvik, TMsgIcon::Information);
    return;
  }
  // A backup with gaps must not pass for a whole one.
  std::string text = "The backup is not complete: these files could not be copied";
  // Keeps the box readable when many files fail. With 13 failures the first 10 are named and the
  // last line says "... and 3 more"; with exactly 10 that line is left out.
  constexpr std::size_t kListed = 10;
  for (std::size_t i = 0; i < failed.size() && i < kListed; ++i) text += "\r" + failed[i];
  if (failed.size() > kListed) {
    text += "\r... and " + std::to_string(failed.size() - kListed) + " more";
  }
  MessageBox(text, kDorvik, TMsgIcon::Warning);
}

// The window is created by its class name and answers through named properties, so this code needs
// no knowledge of its type. A property that does not exist reads as false or as an empty string,
// so a misspelt name here gives no error.
void TfrmStartScreen::actSearchScreenExecute() {
  try {
    std::unique_ptr<TForm> search(CreateFormOfClass("TfrmSearchScreen", this));
    search->ShowModal();
    // Unless the window asks for a jump, the command ends here and its other properties are not
    // read.
    if (!search->property("GotoRecord").toBool()) return;
    auto text = [&search](const char* name) {
      return search->property(name).toString().toStdString();
    };
    TSearchResult result;
    result.Category = text("Category");
    result.AccountNo = text("AccountNo");
    result.ContactNo = text("ContactNo");
    result.ReminderID = text("ReminderID");
    result.QuoteNo = text("QuoteNo");
    result.ForecastID = text("ForecastID");
    result.ProjectID = text("ProjectID");
    result.ProjectName = text("ProjectName");
    result.PartNo = text("PartNo");
    result.ToDoId = text("ToDoId");
    result.OpportunityID = text("OpportunityID");
    // The search window is destroyed before the jump opens other windows. The result holds copies
    // of the strings, but the text helper reads through this pointer and must not be called after
    // this line.
    search.reset();
    OpenSearchResult(result);
  } catch (const std::exception&) {
    // A search that fails leaves everything as it was.
  }
}

// The category selects the branch, and each branch uses only the fields that belong to it. A
// category that matches no branch opens nothing.
void TfrmStartScreen::OpenSearchResult(const TSearchResult& result) {
  // Every locate is exact and case-sensitive on the client dataset.
  auto locate = [](TDataSet& dataset, const char* field, const std::string& value) {
    return dataset.Active() && dataset.Locate(field, Variant(value), 0);
  };
  try {
    const std::string& category = result.Category;
    // A contact is reached through its account: the account's contacts are opened first, then the
    // row is sought among them. The result of that last step is ignored, so the account stays in
    // view when the contact is not found.
    if (category == "Accounts" || category == "Contacts") {
      dm_.Navigation().GotoAccount(result.AccountNo);
      dm_.Navigation().OpenContactsOfAccount(result.AccountNo);
      if (category == "Contacts") locate(dm_.cdsContacts, "ContactNo", result.ContactNo);
    } else if (category == "Diary") {
      // The window opens only after a match; otherwise it would come up on whatever row the
      // dataset happened to be on.
      if (locate(dm_.cdsDiary, "ReminderID", result.ReminderID)) {
        ShowModalOfClass("TfrmViewDiaryEventMainProg");
      }
    } else if (category == "Quotations") {
      // The account's quotations must be opened before the locate, which searches only the rows
      // the dataset holds.
      dm_.Navigation().OpenQuotationsOfAccount(result.AccountNo);
      if (locate(dm_.cdsQuotations, "QuoteNo", result.QuoteNo)) OpenQuotationForEdit();
    } else if (category == "Forecast") {
      ShowSingle("TfrmMainForecast");
    } else if (category == "Projects") {
      // The request travels to the projects window through the settings, so both values are
      // written before the window is created at the end of this branch.
      TRegIniFile reg;
      reg.WriteBool("ProjectsScreen", "FromSearchScreen", true);
      reg.WriteString("ProjectsScreen", "ProjectName", result.ProjectName);
      dm_.Navigation().OpenProjectsOfAccount(result.AccountNo);
      // The account comes from the project row the dataset now stands on, not from the search
      // result. It is held as a copy because the calls below move to other records.
      const std::string account_no = dm_.cdsProjects.FieldByName("AccountNo").AsString();
      dm_.Navigation().GotoAccount(account_no);
      dm_.Navigation().OpenContactsOfAccount(account_no);
      // An open projects window is closed and replaced, where the opportunities branch asks the
      // user to close it. Handling messages in between lets work posted by the closing run before
      // the new window is made.
      if (TForm* open = ModuleWindow("TfrmProjectsMainForm2")) {
        open->Close();
        TApplication::ProcessMessages();
      }
      ShowNew("TfrmProjectsMainForm2");
    } else if (category == "Price List") {
      dm_.Navigation().OpenProducts();
      if (locate(dm_.cdsProducts, "PartNo", result.PartNo)) ShowSingle("TfrmProducts");
    } else if (category == "ToDo") {
      if (locate(dm_.cdsToDo, "ToDoId", result.ToDoId)) ShowSingle("TfrmToDoPendingDetails");
    } else if (category == "Opportunities" && !result.OpportunityID.empty()) {
      if (IsFormOpen("TfrmOpportunities")) {
        // The open window read its request when it opened; it must close to take another.
        ShowMessage(
            "You must close the opportunities module down before using this search "
            "facility");
        ShowSingle("TfrmOpportunities");
        return;
      }
      // The window reads its request on opening, so both values have to be stored before it is
      // shown.
      TRegIniFile reg;
      reg.WriteString("OpportunityInfo", "OppID", result.OpportunityID);
      reg.WriteBool("OpportunityInfo", "OpenThisOpp", true);
      TApplication::ProcessMessages();
      ShowSingle("TfrmOpportunities");
    }
  } catch (const std::exception&) {
    // The search's jump is a convenience: a failure leaves the user where they were.
  }
}

void TfrmStartScreen::actGetIncomingEMailsExecute() {
  dm_.SuspendTimers();
  // The destructor restarts the timers on every way out, including an exception from the import.
  // The object is made after the suspension, so a suspension that throws is not followed by a
  // resume.
  struct Resume {
    TdmDbiSoloDorvik& dm;
    ~Resume() { dm.ResumeTimers(); }
  } resume{dm_};
  dm_.MailImports().ImportInboxEMails();
}

// After the confirmation there are two routes. Personal mode imports at once under a fixed region
// name and needs no connection; otherwise the server must be reachable and the user picks the
// region.
void TfrmStartScreen::actImportOutlookContactsExecute() {
  if (MessageBox("The following operation could take a while to complete\rAre you sure you want to "
                 "import all your Outlook contacts into Dorvik ?",
                 kDorvik, TMsgIcon::Question, TMsgButtons::YesNoCancel) != mrYes) {
    return;
  }
  if (dm_.PersonalMode) {
    TCursorGuard hourglass(TCursor::crHourGlass);
    dm_.MailImports().ImportOutlookContacts("Region");
    return;
  }
  if (!dm_.IsOnline()) {
    MessageBox(
        "You do not appear to be connected to the Server at the moment\rTo Import Contact "
        "information from Outlook you must be connected to the Server",
        kDorvik, TMsgIcon::Information);
    return;
  }
  // The region picker hands its choice through its "Region" property.
  std::unique_ptr<TForm> picker(CreateFormOfClass("TfrmSelectRegion", this));
  if (picker->ShowModal() != mrOk) return;
  const std::string region = picker->property("Region").toString().toStdString();
  // The picker is freed before the long import starts. Its choice was copied into a string first,
  // and the hourglass is set only now so that the picker ran with the normal cursor.
  picker.reset();
  TCursorGuard hourglass(TCursor::crHourGlass);
  dm_.MailImports().ImportOutlookContacts(region);
}
void TfrmStartScreen::actRefreshConfigDefsExecute() {
  if (MessageBox("This function will reset your current configuration to the Administrators "
                 "settings.\rAre you sure you want to refresh your configuration files ?",
                 kDorvik, TMsgIcon::Question, TMsgButtons::YesNoCancel) != mrYes) {
    return;
  }
  // Without the server's rows nothing was updated: the data module has said so.
  if (!dm_.RefreshConfiguration()) return;
  MessageBox(kConfigurationUpdated, kDorvik, TMsgIcon::Information);
}

// Personal mode goes straight to the configurator; otherwise the password has to match first.
void TfrmStartScreen::actSetConfigurationExecute() {
  if (!dm_.PersonalMode) {
    // A cancelled box answers nothing, which is never the password.
    std::string answer;
    // Clearing drops anything typed before Cancel, so a cancelled entry is never what gets
    // checked.
    if (!InputPasswordQuery("Configuration Password", "Please enter password", answer)) {
      answer.clear();
    }
    if (!IsConfigurationPassword(answer)) {
      MessageBox(kIncorrectPassword, kDorvik, TMsgIcon::Information);
      return;
    }
  }
  // Declared outside the block because the count must outlive the configurator: it is read while
  // the window still exists, and the window is destroyed at the closing brace, before the message
  // appears.
  int written = 0;
  {
    auto configurator = std::make_unique<TfrmScreenConfig>(this);
    configurator->ShowModal();
    written = configurator->RowsWritten();
  }
  // Success is reported only for a configuration that was written.
  if (written > 0) MessageBox(kConfigurationUpdated, kDorvik, TMsgIcon::Information);
}
void TfrmStartScreen::Resynchronise1Click() {
  if (dm_.IsOnline()) dm_.PendingChanges().ReSynchroniseTables();
}

// The order of the two tests matters: the resynchronisation is called whether or not there is a
// connection, and the connection decides only whether a success is announced.
void TfrmStartScreen::Resynchronise2Click() {
  if (dm_.ResynchroniseForecastText() && dm_.IsOnline()) {
    MessageBox("Forecast Text has been updated", kDorvik, TMsgIcon::Information);
  }
}

void TfrmStartScreen::EditForecastText1Click() { ShowNew("TfrmEditForecastText"); }

// Personal mode opens the window for the fields, online mode downloads them after a confirmation,
// and offline mode only explains why nothing can be downloaded.
void TfrmStartScreen::CustomFields1Click() {
  if (dm_.PersonalMode) {
    ShowModalOfClass("TfrmCustomAccountFields");
  } else if (dm_.IsOnline()) {
    if (MessageBox("Are you sure you want to download new Custom field information ?", kDorvik,
                   TMsgIcon::Question, TMsgButtons::YesNoCancel) == mrYes) {
      // The download runs while this call's arguments are being evaluated, so the box appears only
      // once the outcome is known.
      MessageBox(dm_.DownloadCustomFields()
                     ? "The Custom field information has been downloaded sucessfully\rYou must "
                       "shut down and restart Dorvik for any changes to take effect"
                     : "An error occured while downloading the Custom fields information\rPlease "
                       "make sure you are connected to the Server and try again",
                 kDorvik, TMsgIcon::Information);
    }
  } else {
    MessageBox("You must be Online to download any Custom field information", kDorvik,
               TMsgIcon::Information);
  }
  TApplication::ProcessMessages();
}

// A modal window keeps handling messages, timers included, so the timers are suspended for as long
// as it is open and restarted by the local object's destructor, even after an exception.
void TfrmStartScreen::RecordInformation1Click() {
  dm_.SuspendTimers();
  struct Resume {
    TdmDbiSoloDorvik& dm;
    ~Resume() { dm.ResumeTimers(); }
  } resume{dm_};
  ShowModalOfClass("TfrmRecordInfo");
}

void TfrmStartScreen::ImportTool1Click() { ShowModalOfClass("TfrmImport"); }

void TfrmStartScreen::ExportTool1Click() {
  // The export window stays with the main window after it closes.
  TForm* form = CreateFormOfClass("TfrmExport", this);
  // On a normal return nothing is deleted here, because the window belongs to the main window
  // passed at its creation. Only a ShowModal that throws has its window freed at once, and the
  // error is passed on.
  try {
    form->ShowModal();
  } catch (...) {
    delete form;
    throw;
  }
}

// The handlers hold a pointer to this window and run later, when an item is clicked, so they must
// not be called once the window is gone.
void TfrmStartScreen::SetupTestMenu() {
  auto item = [this](const char* name, const char* caption, std::function<void()> on_click) {
    AddMenuItem(TestOptions1, name, caption, std::move(on_click));
  };
  item("TestQueryForm1", "Test Query Form", [this] { ShowModalOfClass("TfrmTestQueryForm"); });
  item("Putintestdata1", "Put in test data", [] {});
  item("Deletetestdata1", "Delete test data", [] {});
  item("PutinTestChildData1", "Put in Test Child Data", [] {});
  item("ShowTabledefs1", "Show Tabledefs", [this] { ShowNew("TfrmTableDefs"); });
  item("FieldDefs1", "FieldDefs", [this] { OpenModule("FieldDefs"); });
  // The typed text is converted to a number before the data module is called.
  item("EnterDiaryevents1", "Enter Diary events", [this] {
    // A cancelled box keeps the default, as the input box answers it.
    const std::string answer = InputBox("Test", "How many ?", "10");
    dm_.AddSampleDiaryEvents(StrToInt(answer));
  });
  item("ShowUsersRights1", "Show Users Rights", [this] { ShowMessage(dm_.GetAccessRights()); });
  // The figures are what the two client datasets report at the moment of the click.
  item("ShowAccountAndContactcounts1", "Show Account And Contact counts", [this] {
    ShowMessage("Account = " + std::to_string(dm_.cdsAccounts.RecordCount()) + "\r" +
                "Contacts = " + std::to_string(dm_.cdsContacts.RecordCount()));
  });
  item("ShowPicklists1", "Show Picklists", [this] { ShowNew("TfrmPicklistDetails"); });
  item("DeleteDiaryEvents1", "Delete Diary Events",
       [this] { dm_.Deletions().DeleteAllDiaryEvents(); });
  item("DeleteToDos1", "Delete ToDos", [this] { dm_.Deletions().DeleteAllToDos(); });
  item("DeleteForecast1", "Delete Forecast", [this] { dm_.Deletions().DeleteAllForecastItems(); });
  item("DeletePlan1", "Delete Plan", [this] { dm_.Deletions().DeleteAllPlanItems(); });
  item("SendAuditDeletes1", "Send Audit Deletes",
       [this] { dm_.PendingChanges().SendAuditedDeletes(); });
  item("ExportAccounts1", "Export Accounts", [this] { ExportDataSetToFile(dm_.cdsAccounts); });
  item("ExportContacts1", "Export Contacts", [this] { ExportDataSetToFile(dm_.cdsContacts); });
}

}  // namespace dorvik
