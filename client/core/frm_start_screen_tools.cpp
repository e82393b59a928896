// The main window's tools, the configurator's two commands and the hidden test menu. Those that
// only open a window of another module do so through the window registry; the others (backup,
// search result, e-mail and address-book imports, re-synchronisations, configuration) come with
// their own work and until then say that they are not in this version.
#include <memory>

#include "client/core/cde_grid_helpers.h"
#include "client/core/dm_dbi_solo_dorvik.h"
#include "client/core/frm_start_screen.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {
constexpr char kDorvik[] = "Dorvik";
}  // namespace

// Shared answer of the commands without work behind them. The argument begins the sentence, so it
// has to read as a name: "Resynchronise" gives "Resynchronise is not available in this version of
// Dorvik".
void TfrmStartScreen::NotAvailable(const std::string& command) {
  MessageBox(command + " is not available in this version of Dorvik", kDorvik,
             TMsgIcon::Information);
}

void TfrmStartScreen::actBackupExecute() { NotAvailable("Backup All Local Files"); }
void TfrmStartScreen::actSearchScreenExecute() { NotAvailable("Search Engine"); }
void TfrmStartScreen::actGetIncomingEMailsExecute() { NotAvailable("Import Incoming EMails"); }
void TfrmStartScreen::actImportOutlookContactsExecute() {
  NotAvailable("Import Contacts From MS Outlook");
}
void TfrmStartScreen::actRefreshConfigDefsExecute() { NotAvailable("Refresh Configuration"); }
void TfrmStartScreen::actSetConfigurationExecute() { NotAvailable("Set Configuration"); }
void TfrmStartScreen::Resynchronise1Click() { NotAvailable("ReSynchronise Process"); }
void TfrmStartScreen::Resynchronise2Click() { NotAvailable("Resynchronise"); }

// The window class is named by a string, so the compiler cannot catch a misspelt or renamed class
// here; the text has to match the registered name.
void TfrmStartScreen::EditForecastText1Click() { ShowNew("TfrmEditForecastText"); }

// Personal mode is tested first, so there the field window opens whatever the connection is.
// Otherwise the command is about a download: online it reports that this is not available, offline
// that a connection is needed first.
void TfrmStartScreen::CustomFields1Click() {
  if (dm_.PersonalMode) {
    ShowModalOfClass("TfrmCustomAccountFields");
  } else if (dm_.IsOnline()) {
    NotAvailable("Downloading Custom field information");
  } else {
    MessageBox("You must be Online to download any Custom field information", kDorvik,
               TMsgIcon::Information);
  }
  // Handles the events still waiting once the window or message has closed, before the command
  // returns.
  TApplication::ProcessMessages();
}

void TfrmStartScreen::RecordInformation1Click() {
  dm_.SuspendTimers();
  // The destructor restarts the timers on every way out, including an exception from the window.
  // The guard is made after SuspendTimers, so the timers are resumed only when that call has
  // returned. It holds its own reference because a local struct has no access to the method's
  // this.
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
  // After a normal close the form is kept, owned by the main window. Only when ShowModal throws is
  // it deleted at once, and the exception then goes on to the caller.
  try {
    form->ShowModal();
  } catch (...) {
    delete form;
    throw;
  }
}

// Fills TestOptions1, so that menu has to exist before this runs. The entries capture this and use
// dm_ when clicked, not when the menu is built.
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
  item("EnterDiaryevents1", "Enter Diary events", [this] { NotAvailable("Enter Diary events"); });
  item("ShowUsersRights1", "Show Users Rights", [this] { ShowMessage(dm_.GetAccessRights()); });
  // Both counts are taken at the click, so they show the data sets as they are at that moment.
  item("ShowAccountAndContactcounts1", "Show Account And Contact counts", [this] {
    ShowMessage("Account = " + std::to_string(dm_.cdsAccounts.RecordCount()) + "\r" +
                "Contacts = " + std::to_string(dm_.cdsContacts.RecordCount()));
  });
  item("ShowPicklists1", "Show Picklists", [this] { ShowNew("TfrmPicklistDetails"); });
  for (const char* caption :
       {"Delete Diary Events", "Delete ToDos", "Delete Forecast", "Delete Plan"}) {
    // The object name is derived from the caption by removing the spaces and adding "1": "Delete
    // Diary Events" becomes "DeleteDiaryEvents1". The handler captures its own copy of the text
    // because the loop's string is gone by the time of a click.
    std::string text = caption;
    std::string name = text;
    std::erase(name, ' ');
    item((name + "1").c_str(), caption, [this, text] { NotAvailable(text); });
  }
  item("SendAuditDeletes1", "Send Audit Deletes", [this] { dm_.SendAuditedDeletes(); });
  item("ExportAccounts1", "Export Accounts", [this] { ExportDataSetToFile(dm_.cdsAccounts); });
  item("ExportContacts1", "Export Contacts", [this] { ExportDataSetToFile(dm_.cdsContacts); });
}

}  // namespace dorvik
