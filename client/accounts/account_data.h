// The account window's work on the data module's datasets: the save question, the count and
// caption look-ups, the contacts of an account, the record operations of a module dataset and
// the account's deletion with its cascade. Messages go through the UiDriver, caption "Dorvik".
#pragma once

#include <string>

#include "platform/db/dataset.h"

namespace dorvik {

class TdmDbiSoloDorvik;

namespace account_data {

inline constexpr char kFieldNotFound[] = "FieldNotFound";

// When `dataset` is being edited or inserted, asks "You currently have an active record\rDo
// you want to save this record before continuing?" (Yes/No/Cancel): Yes posts, No cancels the
// edits. Cancel keeps the edits and answers false, so that the caller goes no further; every
// other way answers true. Errors of the post or cancel are swallowed.
bool ConfirmSaveActiveRecord(TDataSet& dataset);

// The first column of "Select Count(*) From <table>" run through cdsLiveQuery; 1 when that
// fails. Requires: `table` is one of the system's own table names (it is not quoted).
int CountTableRecords(TdmDbiSoloDorvik& dm, const std::string& table);

// The FieldName of the cdsFieldDefs row with that TableName and FieldCaption, or
// "FieldNotFound" (also when the definitions cannot be read).
std::string FieldNameOfCaption(TdmDbiSoloDorvik& dm, const std::string& table,
                               const std::string& caption);

// Asks about an unsaved contact, then re-runs cdsContacts on the account's contacts (an empty
// number asks for "Spurious Account", which has none). Errors go to the caller.
void OpenContactsOfAccount(TdmDbiSoloDorvik& dm, const std::string& account_no);

// Insert and cancel with the data module's messages ("Cannot add another record in the %s
// table", "Cannot cancel this record in the %s table"); false when they failed.
bool InsertModuleRecord(TDataSet& dataset, const std::string& module);
bool CancelModuleRecord(TDataSet& dataset, const std::string& module);

// Posts the account under the hourglass. A record rule that refused the post has said why:
// kRefused, silently. Any other failure (the server refused the row, the connection was lost)
// shows the server's error: kFailed. The row keeps what was typed either way.
enum class TPostResult { kPosted, kRefused, kFailed };
TPostResult PostAccountRecord(TDataSet& accounts);

// The main window's New, Save, Cancel and Delete and its state panel for the dataset's state.
void ShowDataSetState(TDataSet& dataset);

// Asks "If you delete this Account then all of its Contacts will also be deleted\rPlease
// confirm that you still want to delete the Account" (Yes/No/Cancel); on Yes marks the
// account's detail rows "Deleted Record" in one named transaction, takes its projects,
// quotations and contacts out of their datasets, deletes the account (really in personal
// mode, else marked), drops it from cdsAccountList and opens the contacts of the account that
// becomes current. A failed cascade raises and leaves the account as it was.
void DeleteCurrentAccount(TdmDbiSoloDorvik& dm);

// "Update T SET T.Update_Date = '<stamp>',T.RecordState = 'Deleted Record' Where T.K = '<V>'"
// with the stamp in the SQL date-time mask.
std::string MarkDetailsDeleted(TdmDbiSoloDorvik& dm, const std::string& table,
                               const std::string& key_field, const std::string& value);

}  // namespace account_data
}  // namespace dorvik
