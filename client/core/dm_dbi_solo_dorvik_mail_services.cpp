// Services of the data module for the e-mail and contact imports and the copy of local data:
// whether an account name is known, which contacts have given addresses, taking an account's
// rows out of a client dataset only, and copying a folder's files.
#include <filesystem>
#include <system_error>

#include "client/core/dm_dbi_solo_dorvik.h"
#include "client/core/dm_dbi_solo_dorvik_internal.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"

namespace dorvik {

using namespace dm_internal;

bool TdmDbiSoloDorvik::AccountNameExists(const std::string& account_name) {
  try {
    RunLiveQuery("Select AccountName from Accounts Where Upper(AccountName) = " +
                 QuotedStr(AnsiUpperCase(account_name)));
    return !cdsLiveQuery.IsEmpty();
  } catch (const std::exception&) {
    // An import that cannot check skips the name rather than make a second account of it.
    return true;
  }
}

int TdmDbiSoloDorvik::FindContactsForAddresses(const std::vector<std::string>& addresses) {
  std::string sql =
      "Select C.EMail,C.ContactNo,C.FirstName,C.Surname,A.AccountNo,A.AccountName from Contacts "
      "C  JOIN Accounts A On C.AccountNo = A.AccountNo Where C.EMail IN (";
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (i > 0) sql += ",";
    sql += QuotedStr(addresses[i]);
  }
  sql += ")";
  try {
    RunLiveQuery(sql);
    return cdsLiveQuery.RecordCount();
  } catch (const std::exception&) {
    Inform("Unable to compile a list of Contacts for these EMails");
    return 0;
  }
}

void TdmDbiSoloDorvik::DeleteRowsOfAccount(const std::string& account_no,
                                           TRelayClientDataSet& dataset) {
  try {
    if (!dataset.Active()) dataset.Open();
    // The rows leave the client only: their removal must not become a change to send. Merging
    // the change log would also make other unsent changes of the dataset look sent, so with
    // such changes pending the rows stay until the dataset is next fetched.
    if (dataset.UpdatesPending()) return;
    // Neither the dataset's update method nor its after-delete (which sends deletions at
    // once) may see these removals.
    struct Restore {
      TRelayClientDataSet& dataset;
      TRelayEditMode mode;
      TDataSet::TDataSetNotifyEvent after_delete;
      ~Restore() {
        dataset.EditMode = mode;
        dataset.AfterDelete = after_delete;
      }
    } restore{dataset, dataset.EditMode, dataset.AfterDelete};
    dataset.EditMode = emCached;
    dataset.AfterDelete = nullptr;
    dataset.First();
    while (!dataset.Eof()) {
      if (dataset.FieldByName("AccountNo").AsString() != account_no) {
        dataset.Next();
        continue;
      }
      if (&dataset == &cdsContacts) {
        MarkDetailContactsDeleted(dataset.FieldByName("ContactNo").AsString());
      }
      dataset.Delete();
      dataset.MergeChangeLog();
    }
  } catch (const std::exception&) {
    // The walk ends; the rows not reached stay in the dataset.
  }
}

void TdmDbiSoloDorvik::CopyFolderFiles(const std::string& source_folder,
                                       const std::string& destination_folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path destination(destination_folder);
  for (const fs::directory_entry& entry : fs::directory_iterator(source_folder, error)) {
    if (!entry.is_regular_file(error)) continue;
    // A file of that name already there stays; the copy takes a new name beside it.
    const fs::path name = entry.path().filename();
    fs::path target = destination / name;
    for (int n = 1; fs::exists(target, error); ++n) {
      const std::string copy = n == 1 ? " - Copy" : " - Copy (" + std::to_string(n) + ")";
      target = destination / (name.stem().string() + copy + name.extension().string());
    }
    fs::copy_file(entry.path(), target, error);
    TApplication::ProcessMessages();
  }
}

}  // namespace dorvik
