// Local copies: the small tables kept in step with the central server after each login (the
// user's own row, the regions, the list of users the diary reads offline), taking an account's
// rows out of a client dataset only, and copying a folder's files.
#include <filesystem>
#include <system_error>

#include "client/core/base/cde_definitions.h"
#include "client/core/data/deletions.h"
#include "client/core/data/dm_dbi_solo_dorvik.h"
#include "client/core/data/dm_dbi_solo_dorvik_internal.h"
#include "platform/rtl/str_utils.h"
#include "platform/ui/application.h"

namespace dorvik {

using namespace dm_internal;

void TdmDbiSoloDorvik::RefreshLocalUser() {
  if (CurrentUserName.empty() || !tblUsers.Active()) return;
  // The offline log-in needs the user's own password; the user lists carry nobody's, so the own
  // row is read alone and the query closed again.
  TRelayClientDataSet& own = cdsLoggedOnUser;
  own.Close();
  own.SetSQL(
      "Select UserName, Password, FirstName, Surname, FullName from Users Where "
      "UserName = " +
      QuotedStr(CurrentUserName));
  own.Open();
  struct CloseAfter {
    TRelayClientDataSet& dataset;
    ~CloseAfter() { dataset.Close(); }
  } close_after{own};
  // Without the user's own row there is nothing to copy: another user's row must not take
  // its place.
  if (own.IsEmpty()) return;
  own.First();
  dm_internal::DeleteAllRows(tblUsers);
  tblUsers.Insert();
  for (const char* field : {"UserName", "Password", "FirstName", "Surname", "FullName"}) {
    tblUsers.FieldByName(field).SetAsString(own.FieldByName(field).AsString());
  }
  tblUsers.Post();
}

void TdmDbiSoloDorvik::RefreshLocalRegions() {
  try {
    tblRegions.SetTableName("Regions");
    if (!tblRegions.Active()) tblRegions.Open();
    dm_internal::DeleteAllRows(tblRegions);
    cdsRegions.Params().ParamByName("sUsername").SetAsString(CurrentUserName);
    if (!cdsRegions.Active()) cdsRegions.Open();
    for (cdsRegions.First(); !cdsRegions.Eof(); cdsRegions.Next()) {
      tblRegions.Insert();
      tblRegions.FieldByName("UserName").SetAsString(cdsRegions.FieldByName("UserName").AsString());
      tblRegions.FieldByName("Region").SetAsString(cdsRegions.FieldByName("Region").AsString());
      tblRegions.Post();
    }
    tblRegions.Close();
    tblRegions.SetExclusive(false);
  } catch (const std::exception&) {
    Inform(kRegionsFailed);
  }
}

void TdmDbiSoloDorvik::SaveAllUsersFile() {
  try {
    const std::string path = GetAllUsersFilePath();
    cdsAllUsers.BriefcaseFileName = path;
    cdsAllUsers.Close();
    cdsAllUsers.Open();
    // The saved list is read offline by the diary for names only: the passwords stay on the
    // server.
    TRelayClientDataSet list;
    for (int i = 0; i < cdsAllUsers.FieldDefs().Count(); ++i) {
      const TFieldDef& def = cdsAllUsers.FieldDefs()[i];
      if (SameText(def.Name, "Password")) continue;
      list.FieldDefs().Add(def.Name, def.DataType, def.Size);
    }
    list.CreateDataSet();
    for (cdsAllUsers.First(); !cdsAllUsers.Eof(); cdsAllUsers.Next()) {
      list.Append();
      for (int i = 0; i < list.FieldCount(); ++i) {
        TField& target = list.Fields()[i];
        target.SetValue(cdsAllUsers.FieldByName(target.FieldName()).Value());
      }
      list.Post();
    }
    list.SaveToFile(path);
    cdsAllUsers.Close();
  } catch (const std::exception&) {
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
        Deletions().MarkDetailContactsDeleted(dataset.FieldByName("ContactNo").AsString());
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
