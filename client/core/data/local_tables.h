// TDorvikLocalTables: the client's own engine tables in Data/Marl/ (the database TempTables),
// named and bound to it; the data module opens them as it needs them.
#pragma once

#include "engine/include/marl/database.h"
#include "engine/include/marl/query.h"
#include "engine/include/marl/table.h"

namespace dorvik {

struct TDorvikLocalTables {
  explicit TDorvikLocalTables(marl::TComponentOwner owner);
  TDorvikLocalTables(const TDorvikLocalTables&) = delete;
  TDorvikLocalTables& operator=(const TDorvikLocalTables&) = delete;

  marl::TMarlDatabase TempTables;
  marl::TMarlTable tblUsers, tblScrollFields, tblAuditDeletes, tblGridFieldDefs, tblRegions,
      tblCustomDefs, tblConfigDefs, tblDisplayDefs, tblForecastText, tblReportFieldDefs;
  marl::TMarlQuery qryDeleteAll;
};

}  // namespace dorvik
