// The client's local engine tables: named and bound to the database TempTables.
#include "client/core/data/local_tables.h"

#include <initializer_list>

namespace dorvik {

TDorvikLocalTables::TDorvikLocalTables(marl::TComponentOwner owner)
    : TempTables(owner),
      tblUsers(owner),
      tblScrollFields(owner),
      tblAuditDeletes(owner),
      tblGridFieldDefs(owner),
      tblRegions(owner),
      tblCustomDefs(owner),
      tblConfigDefs(owner),
      tblDisplayDefs(owner),
      tblForecastText(owner),
      tblReportFieldDefs(owner),
      qryDeleteAll(owner) {
  TempTables.SetHandleShared(true);
  TempTables.SetDatabaseName("TempTables");
  TempTables.SetSessionName("Default");
  // SQL from outside the program reaches this database (a report template's data views run
  // here offline): a table name may not lead out of Data/Marl/, as on the local server.
  TempTables.SetRestrictTableNames(true);
  for (marl::TMarlDBDataSet* table : std::initializer_list<marl::TMarlDBDataSet*>{
           &tblUsers, &tblScrollFields, &tblAuditDeletes, &tblGridFieldDefs, &tblRegions,
           &tblCustomDefs, &tblConfigDefs, &tblDisplayDefs, &tblForecastText, &tblReportFieldDefs,
           &qryDeleteAll}) {
    table->SetDatabaseName("TempTables");
  }
  tblUsers.SetName("tblUsers");
  tblScrollFields.SetName("tblScrollFields");
  tblAuditDeletes.SetName("tblAuditDeletes");
  tblAuditDeletes.SetExclusive(true);
  tblGridFieldDefs.SetName("tblGridFieldDefs");
  tblRegions.SetName("tblRegions");
  tblCustomDefs.SetName("tblCustomDefs");
  tblConfigDefs.SetName("tblConfigDefs");
  tblDisplayDefs.SetName("tblDisplayDefs");
  tblForecastText.SetName("tblForecastText");
  tblReportFieldDefs.SetName("tblReportFieldDefs");
  qryDeleteAll.SetName("qryDeleteAll");
}

}  // namespace dorvik
