// The small tables kept in step with the central server after each login: the user's own row,
// the regions, and the list of users the diary reads offline.
#include "client/core/cde_definitions.h"
#include "client/core/dm_dbi_solo_dorvik.h"
#include "client/core/dm_dbi_solo_dorvik_internal.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {

using namespace dm_internal;

void TdmDbiSoloDorvik::RefreshLocalUser() {
  if (CurrentUserName.empty() || !tblUsers.Active()) return;
  if (!cdsUsers.Active()) cdsUsers.Open();
  // Without the user's own row there is nothing to copy: another user's row must not take
  // its place.
  if (!cdsUsers.Locate("UserName", Variant(CurrentUserName), 0)) return;
  dm_internal::DeleteAllRows(tblUsers);
  tblUsers.Insert();
  for (const char* field : {"UserName", "Password", "FirstName", "Surname", "FullName"}) {
    tblUsers.FieldByName(field).SetAsString(cdsUsers.FieldByName(field).AsString());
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

}  // namespace dorvik
