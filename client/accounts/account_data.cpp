/*
 * Carries out the account window's record operations on datasets it is handed or finds in the data
 * module, asking the user before edits or an account are lost. DeleteCurrentAccount ties the
 * pieces together: it opens the account's contacts, asks, builds one Update text per detail table
 * with MarkDetailsDeleted, sends them through SendCascade, then deletes or marks the account row.
 * The current rows of cdsAccounts and cdsContacts are shared state, so the order of these steps
 * matters. Some helpers turn an exception into a return value or a message, while
 * OpenContactsOfAccount and the cascade let it reach the caller.
 */
#include "client/accounts/account_data.h"

#include <vector>

#include "client/core/dm_dbi_solo_dorvik.h"
#include "client/core/frm_start_screen.h"
#include "platform/relay/client_dataset.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"

namespace dorvik::account_data {

namespace {

constexpr char kDorvik[] = "Dorvik";
constexpr char kActiveRecord[] =
    "You currently have an active record\rDo you want to save this record before continuing?";
constexpr char kConfirmAccountDelete[] =
    "If you delete this Account then all of its Contacts will also be deleted\rPlease confirm "
    "that you still want to delete the Account";
// Goes into RecordState of the detail rows (MarkDetailsDeleted) and of the account row
// (DeleteCurrentAccount), so both carry the same text.
constexpr char kDeleted[] = "Deleted Record";

// The detail tables of an account, in the order their statements are sent.
constexpr const char* kAccountDetailTables[] = {
    "Contacts",    "Diary",       "Quotations",    "Projects",     "SmallProjects", "ToDo",
    "InstallBase", "VisitReport", "Opportunities", "EMailHistory", "ContactDocs"};
// Each table named here needs the columns ContactNo, Update_Date and RecordState, because
// MarkDetailsDeleted writes them into its statement. VisitReport, EMailHistory and ContactDocs are
// in both lists and are therefore matched once by account and once by contact.
constexpr const char* kContactDetailTables[] = {"ActivityLog",  "Documents",   "VisitReport",
                                                "EMailHistory", "ContactDocs", "ContactsNotePad"};

bool Editing(const TDataSet& dataset) {
  return dataset.State() == dsEdit || dataset.State() == dsInsert;
}

// Open does nothing on a dataset that is already open, so it is closed first; otherwise changed
// parameters would not reach the server.
void ReRun(TDataSet& dataset) {
  TCursorGuard hourglass(TCursor::crHourGlass);
  if (dataset.Active()) dataset.Close();
  dataset.Open();
}

// Sends the statements as one named server transaction through cdsAuditDeletesUpdates.
void SendCascade(TdmDbiSoloDorvik& dm, const std::string& name,
                 const std::vector<std::string>& statements) {
  // Nothing is caught here: a failed transaction has to raise, so that DeleteCurrentAccount stops
  // before it touches the account row.
  dm.cdsAuditDeletesUpdates.Close();
  dm.cdsAuditDeletesUpdates.ExecSQLList(name, statements);
}

}  // namespace

// True means that the caller may go on, not that the row was stored, since an exception from Post
// or Cancel ends inside.
bool ConfirmSaveActiveRecord(TDataSet& dataset) {
  if (!Editing(dataset)) return true;
  TModalResult answer =
      MessageBox(kActiveRecord, kDorvik, TMsgIcon::Question, TMsgButtons::YesNoCancel);
  if (answer == mrCancel) return false;
  try {
    if (answer == mrYes) {
      dataset.Post();
    } else {
      dataset.Cancel();
    }
  } catch (const std::exception&) {
  }
  return true;
}

int CountTableRecords(TdmDbiSoloDorvik& dm, const std::string& table) {
  try {
    // The query dataset is shared and stays open after the count, so each call closes it before
    // changing the SQL.
    dm.cdsLiveQuery.Close();
    dm.cdsLiveQuery.SetSQL("Select Count(*) From " + table);
    dm.cdsLiveQuery.Open();
    return dm.cdsLiveQuery.Fields()[0].AsInteger();
  } catch (const std::exception&) {
    // A failed count reads as a table with a record in it, so a caller testing for zero does not
    // take it for empty.
    return 1;
  }
}

std::string FieldNameOfCaption(TdmDbiSoloDorvik& dm, const std::string& table,
                               const std::string& caption) {
  try {
    // Opened at the first look-up and left open, so later calls search the rows already loaded.
    if (!dm.cdsFieldDefs.Active()) dm.cdsFieldDefs.Open();
    if (dm.cdsFieldDefs.Locate("TableName;FieldCaption",
                               Variant::FromArray({Variant(table), Variant(caption)}), 0)) {
      return dm.cdsFieldDefs.FieldByName("FieldName").AsString();
    }
  } catch (const std::exception&) {
  }
  return kFieldNotFound;
}

void OpenContactsOfAccount(TdmDbiSoloDorvik& dm, const std::string& account_no) {
  if (Editing(dm.cdsContacts)) {
    TModalResult answer = MessageBox(
        "You have an unsaved record on the Contacts Module\rDo you wish to save before possibly "
        "moving to another record ?",
        kDorvik, TMsgIcon::Question, TMsgButtons::YesNo);
    if (answer == mrYes) {
      dm.cdsContacts.Post();
    } else {
      // Any answer but Yes lands here and drops the edits; there is no way to stay on the unsaved
      // contact.
      dm.cdsContacts.Cancel();
    }
  }
  // Both parameters must be set before ReRun, which reads the rows with the values they hold at
  // that moment.
  dm.cdsContacts.Params().ParamByName("MethodType").SetAsString("SearchForThisContacts");
  dm.cdsContacts.Params()
      .ParamByName("ContactParam")
      .SetAsString(account_no.empty() ? "Spurious Account" : account_no);
  ReRun(dm.cdsContacts);
}

// Only starts the new row; posting it is a later step. The module name serves the message alone.
bool InsertModuleRecord(TDataSet& dataset, const std::string& module) {
  try {
    dataset.Insert();
    return true;
  } catch (const std::exception&) {
    MessageBox("Cannot add another record in the " + module + " table", kDorvik,
               TMsgIcon::Information);
    return false;
  }
}

bool CancelModuleRecord(TDataSet& dataset, const std::string& module) {
  try {
    dataset.Cancel();
    return true;
  } catch (const std::exception&) {
    MessageBox("Cannot cancel this record in the " + module + " table", kDorvik,
               TMsgIcon::Information);
    return false;
  }
}

// The cursor guard lives inside the try block, so it is destroyed before a handler runs and the
// error box does not appear under the hourglass.
TPostResult PostAccountRecord(TDataSet& accounts) {
  try {
    TCursorGuard hourglass(TCursor::crHourGlass);
    accounts.Post();
    return TPostResult::kPosted;
  } catch (const EAbort&) {
    // Handlers are tried in order, so the one for EAbort has to stay ahead of the general one,
    // which shows the error.
    return TPostResult::kRefused;
  } catch (const std::exception& error) {
    Application().ShowException(error);
    return TPostResult::kFailed;
  }
}

// With an inactive dataset all four actions are disabled and the panel is blank. In dsInsert, for
// example, New, Save and Cancel are enabled, Delete is not, and the panel reads "Insert Mode".
void ShowDataSetState(TDataSet& dataset) {
  try {
    TfrmStartScreen* main = frmStartScreen();
    if (main == nullptr || Application().Forms().size() < 2) return;
    const TDataSetState state = dataset.State();
    const bool editing = state == dsEdit || state == dsInsert;
    const bool browsing = dataset.Active() && !editing;
    main->actNewRecord->SetEnabled(browsing || editing);
    main->actDeleteRecord->SetEnabled(browsing);
    main->actSaveRecord->SetEnabled(editing);
    main->actCancelEdit->SetEnabled(editing);
    const char* text = state == dsInsert ? "Insert Mode"
                       : state == dsEdit ? "Edit Mode"
                       : browsing        ? "Browsing"
                                         : "";
    main->stsStartScreen->Panel(0).SetText(text);
  } catch (const std::exception&) {
  }
}

// Builds the text and sends nothing. QuotedStr doubles quotes inside the value (O'B becomes
// 'O''B'), but the table and key field go in as they are and must be the program's own names.
std::string MarkDetailsDeleted(TdmDbiSoloDorvik& dm, const std::string& table,
                               const std::string& key_field, const std::string& value) {
  const std::string mask = dm.SQLDateMask.empty() ? "yyyy-mm-dd" : dm.SQLDateMask;
  // In this mask "nn" stands for minutes, as "mm" is the month: seven minutes and nine seconds
  // past 14 ends the stamp with " 14:07:09".
  const std::string stamp = FormatDateTime(mask + " hh:nn:ss", dm.ServerNow());
  return "Update " + table + " SET " + table + ".Update_Date = " + QuotedStr(stamp) + "," + table +
         ".RecordState = " + QuotedStr(kDeleted) + " Where " + table + "." + key_field + " = " +
         QuotedStr(value);
}

// Returns without a change when there is no current account, its number is empty, or the answer is
// anything but Yes.
void DeleteCurrentAccount(TdmDbiSoloDorvik& dm) {
  TRelayClientDataSet& accounts = dm.cdsAccounts;
  if (!accounts.Active() || accounts.IsEmpty()) return;
  dm.DeletingAccountNo = accounts.FieldByName("AccountNo").AsString();
  // The number is kept in a local because the current row of cdsAccounts can be a different one
  // after the delete, and cdsAccountList is searched later.
  const std::string account_no = dm.DeletingAccountNo;
  if (account_no.empty()) return;
  // Loads the contacts that the loop below walks. It runs before the question, so a declined
  // delete also leaves cdsContacts on this account.
  OpenContactsOfAccount(dm, account_no);
  if (MessageBox(kConfirmAccountDelete, kDorvik, TMsgIcon::Question, TMsgButtons::YesNoCancel) !=
      mrYes) {
    return;
  }
  {
    TCursorGuard hourglass(TCursor::crHourGlass);
    // The account and every detail row are marked together or not at all: the contacts' own
    // details go in the same transaction as the account's.
    std::vector<std::string> statements;
    for (const char* table : kAccountDetailTables) {
      statements.push_back(MarkDetailsDeleted(dm, table, "AccountNo", account_no));
    }
    // The walk over cdsContacts ends before any contact statement is built. An account with 2
    // contacts gives 11 + 2 * 6 = 23 statements, one without contacts just the 11.
    std::vector<std::string> contact_nos;
    for (dm.cdsContacts.First(); !dm.cdsContacts.Eof(); dm.cdsContacts.Next()) {
      contact_nos.push_back(dm.cdsContacts.FieldByName("ContactNo").AsString());
    }
    for (const std::string& contact_no : contact_nos) {
      for (const char* table : kContactDetailTables) {
        statements.push_back(MarkDetailsDeleted(dm, table, "ContactNo", contact_no));
      }
    }
    SendCascade(dm, "MarkDetailAccountsDeleted", statements);
  }
  // The account row itself: a real delete in personal mode, else marked.
  if (dm.PersonalMode) {
    // Delete changes only the local rows; ApplyUpdates sends the removal to the server.
    accounts.Delete();
    accounts.ApplyUpdates();
  } else {
    accounts.Edit();
    accounts.FieldByName("RecordState").SetAsString(kDeleted);
    // FindField returns null for a field the dataset lacks, where FieldByName would raise, so the
    // time stamp is optional.
    if (TField* stamp = accounts.FindField("RecordStateOU_D")) stamp->SetAsDateTime(dm.ServerNow());
    accounts.Post();
    if (accounts.UpdatesPending()) accounts.ApplyUpdates();
  }
  try {
    // Tidying the list is best effort: the account is already dealt with, and an error here must
    // not keep the contacts from being reopened.
    if (dm.cdsAccountList.Active() &&
        dm.cdsAccountList.Locate("AccountNo", Variant(account_no), 0)) {
      dm.cdsAccountList.Delete();
    }
  } catch (const std::exception&) {
  }
  // Moves cdsContacts to whichever account is current now; with no account left, the empty number
  // yields an empty contact list.
  OpenContactsOfAccount(
      dm, accounts.IsEmpty() ? std::string() : accounts.FieldByName("AccountNo").AsString());
}

}  // namespace dorvik::account_data
