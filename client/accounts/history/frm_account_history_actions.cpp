/*
 * Carries out what a double click or a Delete button does with the rows of an account history
 * window. Both dispatchers switch on the tab; the actions take their keys from the window's own
 * list through Value(), where an empty text stands for a missing row, field or value. Detail
 * dialogs are created by class name and shown modally, while quotes, projects and visit reports
 * move the data module to the account, open the main window's screen and close the history.
 * Deletions collect the keys first, ask once, then load each record into a data module dataset,
 * because the deletion calls take no key and work on the current row. Those datasets are shared
 * with the rest of the program, so several actions restore statement, fetch options or timers
 * through small guard objects.
 */
#include "client/accounts/history/frm_account_history_actions.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "client/accounts/documents/cde_contact_docs.h"
#include "client/accounts/mail/email_dispatch.h"
#include "client/accounts/mail/frm_history_details.h"
#include "client/core/base/cde_captions.h"
#include "client/core/base/cde_picks.h"
#include "client/core/data/deletions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/navigation.h"
#include "client/core/shell/frm_start_screen.h"
#include "platform/rtl/str_utils.h"
#include "platform/settings/reg_ini_file.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/ui_driver.h"

namespace dorvik {

namespace {

using T = TfrmAccountHistory;

void Inform(const std::string& text) { MessageBox(text, kDorvik, TMsgIcon::Information); }

TdmDbiSoloDorvik& Dm() { return *dmDbiSoloDorvik(); }

// Throws when the main form is absent or of another class, so callers get a usable reference or an
// exception. The quote and project actions turn that exception into their own message.
TfrmStartScreen& Main() {
  auto* main = dynamic_cast<TfrmStartScreen*>(Application().MainForm());
  if (main == nullptr) throw Exception("The main window is not open");
  return *main;
}

// A value of the current history row; empty when the list has no such row or field.
std::string Value(T& window, const char* field) {
  TDataSet& list = window.HistoryList();
  try {
    if (!list.Active() || list.IsEmpty()) return std::string();
    TField* f = list.FindField(field);
    return f != nullptr ? f->AsString() : std::string();
  } catch (const std::exception&) {
    // A failed read counts as an empty value, so callers need a single test: an empty key means
    // there is nothing to act on.
    return std::string();
  }
}

// Shows a window of a registered class modally and frees it.
void ShowModalOfClass(const std::string& class_name, T& window,
                      const std::function<void(TForm&)>& fill = {}) {
  // The unique_ptr frees the form on each way out, also when `fill` throws. `fill` runs before
  // ShowModal(), so the dialog has its values when it appears.
  std::unique_ptr<TForm> form(CreateFormOfClass(class_name, &window));
  if (fill) fill(*form);
  form->ShowModal();
}

// ---- Double clicks ------------------------------------------------------------------------------

void ShowActivity(T& window) {
  // The key is tested but not handed over: the dialog is filled from the list row itself, without
  // another statement.
  if (Value(window, "ActivityLogID").empty()) return;
  TDataSet& list = window.HistoryList();
  ShowModalOfClass("TfrmActivityDetails", window, [&](TForm& form) {
    auto& details = dynamic_cast<TfrmActivityDetails&>(form);
    details.AccountName = Value(window, "AccountName");
    details.ContactName = Value(window, "FullName");
    details.ShortNote = Value(window, "ShortNote");
    TField* date = list.FindField("Date");
    // A missing field or a null date is handed over as 0.
    details.ActivityDate = date != nullptr && !date->IsNull() ? date->AsDateTime() : 0;
    details.ActivityType = Value(window, "Reference");
    details.EnteredBy = Value(window, "EnteredBy");
  });
}

// Loads the item afresh into the shared cdsPendingHistory, then lets its Completed value pick the
// dialog. A statement or dialog that throws ends in one message, and the history window stays
// open.
void ShowToDo(T& window) {
  const std::string id = Value(window, "ToDoId");
  if (id.empty()) return;
  bool completed = false;
  try {
    TField* field = window.HistoryList().FindField("Completed");
    // A missing, null or unreadable Completed counts as not completed, so such an item opens in
    // TfrmToDoPendingDetails.
    completed = field != nullptr && !field->IsNull() && field->AsBoolean();
  } catch (const std::exception&) {
    completed = false;
  }
  TdmDbiSoloDorvik& dm = Dm();
  try {
    TRelayClientDataSet& pending = dm.cdsPendingHistory;
    pending.Close();
    pending.SetSQL(std::string("Select * from ToDo where ") + "ToDoId" + " = " + QuotedStr(id));
    pending.Open();
    if (completed) {
      ShowModalOfClass("TfrmPendingHistoryDetail", window);
    } else {
      // The item may be anyone's: the dialog works on the row loaded here, not on the user's
      // own open items.
      ShowModalOfClass("TfrmToDoPendingDetails", window, [&pending](TForm& form) {
        if (auto* details = dynamic_cast<TToDoItemDetails*>(&form)) {
          details->SetItemDataSet(pending);
        }
      });
      // Listed again after the dialog of an open item, whatever its result; the branch for
      // completed items leaves the list as it is.
      window.RefreshHistoryTab();
    }
  } catch (const std::exception&) {
    Inform("Unable to get the details for the selected To Do item");
  }
}

void HandOverQuote(T& window) {
  const std::string quote_no = Value(window, "QuoteNo");
  if (quote_no.empty()) return;
  const std::string account_no = Value(window, "AccountNo");
  try {
    // The guard lives inside the try block, so it is already destroyed when the handler below
    // shows its message.
    TCursorGuard hourglass(TCursor::crHourGlass);
    if (!account_no.empty()) {
      TdmDbiSoloDorvik& dm = Dm();
      dm.Navigation().OpenQuotationsOfAccount(account_no);
      // Locate searches the rows opened by the line above, so the account's quotations must be
      // loaded first. The edit window is opened last, when the quotation is the current row.
      dm.cdsQuotations.Locate("QuoteNo", Variant(quote_no), 0);
      Main().OpenQuotationForEdit();
    }
  } catch (const std::exception&) {
    Inform("Unable to show the selected Quotation details");
  }
  window.Close();
}

// Serves both project tabs. `activity` selects ActivityID instead of ProjectID as the required key
// and adds that key to the settings; the project itself is handed over by name in both cases.
void HandOverProject(T& window, bool activity) {
  const std::string key = Value(window, activity ? "ActivityID" : "ProjectID");
  if (key.empty()) return;
  const std::string account_no = Value(window, "AccountNo");
  try {
    TRegIniFile settings;
    settings.WriteString("ProjectsScreen", "ProjectName", Value(window, "ProjectName"));
    if (activity) settings.WriteString("ProjectsScreen", "ProjectActivityID", key);
    if (account_no.empty()) return;
    Dm().Navigation().GotoAccount(account_no);
    Main().OpenProjects(false, false);
    // Blanked only after OpenProjects() has returned, since the settings carry the selection to
    // that window. Left filled, they would still name this project at a later opening.
    settings.WriteString("ProjectsScreen", "ProjectName", "");
    if (activity) settings.WriteString("ProjectsScreen", "ProjectActivityID", "");
  } catch (const std::exception&) {
    Inform("Unable to show the selected Project details");
    // Leaves without closing, so after a failure the user still has the history list.
    return;
  }
  window.Close();
}

void ShowCampaign(T& window) {
  const std::string id = Value(window, "CampaignID");
  if (id.empty()) return;
  TCursorGuard wait(TCursor::crSQLWait);
  TRelayClientDataSet& campaigns = Dm().cdsCampaigns;
  // Closes the shared dataset and turns both fetch options off again on each exit: after the
  // dialog, after the "Unable to find" message and when a statement throws.
  struct Close {
    TRelayClientDataSet& campaigns;
    ~Close() {
      campaigns.Close();
      campaigns.FetchMemos = false;
      campaigns.FetchBlobs = false;
    }
  } close{campaigns};
  campaigns.Close();
  // Both options are set while the dataset is closed and before Open(), so that they apply to this
  // statement.
  campaigns.FetchMemos = true;
  campaigns.FetchBlobs = true;
  campaigns.SetSQL("Select * from Campaigns Where CampaignID = " + QuotedStr(id));
  campaigns.Open();
  if (campaigns.IsEmpty()) {
    Inform("Unable to find the details of the selected Campaign");
    return;
  }
  ShowModalOfClass("TfrmCampaignDetails", window);
}

void ShowOpportunity(T& window) {
  const std::string id = Value(window, "OpportunityID");
  if (id.empty()) return;
  // The record is loaded before the dialog is created; the dialog gets no key of its own from
  // here.
  Dm().Navigation().OpenOpportunityWithBlobs(id);
  ShowModalOfClass("TfrmOpportunityDetails", window);
}

void ReopenWordDocument(T& window) {
  const std::string id = Value(window, "ContactDocID");
  if (id.empty()) return;
  if (!ContactTemplateUsable(Value(window, "FileName"))) return;
  OpenContactDocInWord(Dm(), id, Value(window, "AccountNo"), Value(window, "ContactNo"));
}

void HandOverVisitReport(T& window) {
  const std::string account_no = Value(window, "AccountNo");
  const std::string contact_no = Value(window, "ContactNo");
  const std::string visit_id = Value(window, "VisitID");
  TdmDbiSoloDorvik& dm = Dm();
  {
    // The inner block limits the wait cursor to the navigation. The contacts are opened for the
    // account before the contact is located among them.
    TCursorGuard wait(TCursor::crSQLWait);
    dm.Navigation().GotoAccount(account_no);
    dm.Navigation().OpenContactsOfAccount(account_no);
    if (dm.cdsContacts.Active()) dm.cdsContacts.Locate("ContactNo", Variant(contact_no), 0);
  }
  if (visit_id.empty()) return;
  TRegIniFile settings;
  // Execute() takes no arguments, so the visit travels through the settings and both values must
  // be written before it runs.
  settings.WriteBool("VisitReportOptions", "StartFromAHVisitReport", true);
  settings.WriteString("VisitReportOptions", "AHVisitID", visit_id);
  Main().actShowVisitReportScreen->Execute();
  window.Close();
}

// ---- Deletes ------------------------------------------------------------------------------------

// The keys of the tab's selected rows in list order (the current row's when `current_if_none` and
// nothing is selected), each once, empty keys left out.
std::vector<std::string> SelectedKeys(T& window, T::TTab tab, const char* key_field,
                                      bool current_if_none) {
  std::vector<std::string> keys;
  auto add = [&keys](const std::string& key) {
    // Keeps the first occurrence of a key and the order of arrival: 7, empty, 9, 7 becomes 7, 9.
    if (!key.empty() && std::find(keys.begin(), keys.end(), key) == keys.end()) {
      keys.push_back(key);
    }
  };
  TDataSet& list = window.HistoryList();
  if (!list.Active() || list.IsEmpty()) return keys;
  TBookmarkList& rows = window.grids[tab]->SelectedRows();
  if (rows.Count() == 0) {
    if (current_if_none) add(Value(window, key_field));
    return keys;
  }
  // Value() reads the current row, so each selected row has to be made current in turn. The
  // position is kept and the controls are disabled meanwhile, so the grid does not follow these
  // moves.
  const TBookmark kept = list.GetBookmark();
  list.DisableControls();
  try {
    for (int i = 0; i < rows.Count(); ++i) {
      list.GotoBookmark(rows[i]);
      add(Value(window, key_field));
    }
  } catch (...) {
    // The same two steps as on the normal path: without them an exception would leave the list on
    // another row with its controls disabled.
    list.GotoBookmark(kept);
    list.EnableControls();
    throw;
  }
  list.GotoBookmark(kept);
  list.EnableControls();
  return keys;
}

bool Confirm(const std::string& question) {
  // Anything but Yes, so No and Cancel alike, counts as a refusal.
  return MessageBox(question, kDorvik, TMsgIcon::Question, TMsgButtons::YesNoCancel) == mrYes;
}

// Loads one row of `dataset` by the statement; true when it holds it.
bool LoadRow(TRelayClientDataSet& dataset, const std::string& sql) {
  dataset.Close();
  dataset.SetSQL(sql);
  dataset.Open();
  return !dataset.IsEmpty();
}

void DeleteActivities(T& window) {
  const std::vector<std::string> keys =
      SelectedKeys(window, T::tabActivityLog, "ActivityLogID", true);
  if (keys.empty()) return;
  TdmDbiSoloDorvik& dm = Dm();
  TCursorGuard wait(TCursor::crSQLWait);
  TRelayClientDataSet& activities = dm.cdsActivityLog;
  // Remembers the statement the shared dataset had before the first LoadRow() and puts it back on
  // each way out, also after a refused question or an exception.
  struct Restore {
    TRelayClientDataSet& dataset;
    std::string sql;
    ~Restore() { dataset.SetSQLKeepingRows(sql); }
  } restore{activities, activities.SQL()};
  if (!Confirm("Are you sure you want to delete this Activity Log item")) return;
  for (const std::string& key : keys) {
    // A record that the statement no longer finds is passed over, and the remaining keys are still
    // handled.
    if (LoadRow(activities, "Select * from ActivityLog where ActivityLogID = " + QuotedStr(key))) {
      dm.Deletions().DeleteCurrentActivity();
    }
  }
  window.RefreshHistoryTab();
}

void DeleteToDos(T& window) {
  const std::vector<std::string> keys = SelectedKeys(window, T::tabToDos, "ToDoId", true);
  if (keys.empty()) return;
  TdmDbiSoloDorvik& dm = Dm();
  TCursorGuard wait(TCursor::crSQLWait);
  // Suspended before the question is asked, so the timers stay quiet while the message box is open
  // and while cdsToDo holds single rows.
  dm.SuspendTimers();
  TRelayClientDataSet& todos = dm.cdsToDo;
  struct Restore {
    TdmDbiSoloDorvik& dm;
    std::string sql;
    ~Restore() {
      // The statement is put back before the timers resume, so a timer does not meet the one-row
      // statement of the deletion.
      dm.cdsToDo.SetSQLKeepingRows(sql);
      dm.ResumeTimers();
    }
  } restore{dm, todos.SQL()};
  if (!Confirm("Are you sure you want to delete this To Do item")) return;
  dm.PendingTimer.SetEnabled(false);
  for (const std::string& key : keys) {
    todos.Close();
    todos.SetSQL("Select * from ToDo where ToDoId = " + QuotedStr(key));
    todos.Open();
    // A filter still set on the shared dataset could hide the loaded row and make IsEmpty() true,
    // and the item would be skipped.
    if (todos.Filtered()) todos.SetFiltered(false);
    if (!todos.IsEmpty()) dm.Deletions().DeleteCurrentToDo();
  }
  window.RefreshHistoryTab();
}

// Sent and received mails share one table and key; `tab` only tells which grid's selection counts.
// The `false` means that without a selection nothing is deleted, not even the current row.
void DeleteEMails(T& window, T::TTab tab) {
  const std::vector<std::string> keys = SelectedKeys(window, tab, "EMailID", false);
  if (keys.empty()) return;
  TdmDbiSoloDorvik& dm = Dm();
  TCursorGuard wait(TCursor::crSQLWait);
  TRelayClientDataSet& emails = dm.cdsEMailHistory;
  if (!Confirm("Are you sure you want to delete this EMail from Dorvik ?")) return;
  for (const std::string& key : keys) {
    emails.Close();
    // Memos and blobs are switched off, as the deletion needs the row and not the contents of the
    // mail.
    emails.FetchMemos = false;
    emails.FetchBlobs = false;
    if (LoadRow(emails, "Select * from EMailHistory Where EMailID = " + QuotedStr(key))) {
      dm.Deletions().DeleteCurrentEMail();
    }
  }
  window.RefreshHistoryTab();
}

void DeleteContactDocs(T& window) {
  const std::vector<std::string> keys =
      SelectedKeys(window, T::tabContactDocs, "ContactDocID", false);
  if (keys.empty()) return;
  TdmDbiSoloDorvik& dm = Dm();
  TCursorGuard wait(TCursor::crSQLWait);
  if (!Confirm("Are you sure you want to delete this contact document ?")) return;
  for (const std::string& key : keys) {
    dm.cdsContactDocs.FetchBlobs = false;
    if (LoadRow(dm.cdsContactDocs,
                "Select * from ContactDocs Where ContactDocID = " + QuotedStr(key))) {
      dm.Deletions().DeleteCurrentContactDoc();
    }
  }
  window.RefreshHistoryTab();
}

}  // namespace

// The switch has no default and names kTabCount itself, so a compiler that checks enum switches
// can report a newly added tab without an action.
void HistoryRowDblClick(T& window, T::TTab tab) {
  switch (tab) {
    case T::tabActivityLog:
      return ShowActivity(window);
    case T::tabToDos:
      return ShowToDo(window);
    case T::tabQuotes:
      return HandOverQuote(window);
    case T::tabProjects:
      return HandOverProject(window, false);
    case T::tabProjectActivities:
      return HandOverProject(window, true);
    case T::tabCampaigns:
      return ShowCampaign(window);
    case T::tabOpportunities:
      return ShowOpportunity(window);
    case T::tabSentEMails:
      return ShowSentEMailDetails(Dm(), &window, Value(window, "EMailID"));
    case T::tabReceivedEmails:
      return OpenReceivedEMail(Dm(), &window, Value(window, "EMailID"));
    case T::tabContactDocs:
      return ReopenWordDocument(window);
    case T::tabVisitReport:
      return HandOverVisitReport(window);
    case T::kTabCount:
      return;
  }
}

void HistoryDeleteClick(T& window, T::TTab tab) {
  switch (tab) {
    case T::tabActivityLog:
      return DeleteActivities(window);
    case T::tabToDos:
      return DeleteToDos(window);
    case T::tabSentEMails:
    case T::tabReceivedEmails:
      return DeleteEMails(window, tab);
    case T::tabContactDocs:
      return DeleteContactDocs(window);
    default:
      return;
  }
}

void InstallAccountHistoryActions(T& window) {
  // The lambdas capture nothing and act on the window passed to them, so they hold no reference
  // that could outlive a window.
  window.OnRowDblClick = [](T& w, T::TTab tab) { HistoryRowDblClick(w, tab); };
  window.OnDeleteClick = [](T& w, T::TTab tab) { HistoryDeleteClick(w, tab); };
}

}  // namespace dorvik
