// TDorvikDataSets: the client's remote datasets and the data sources over them, built from one
// catalogue (how each gets its rows and sends its changes). The data module is made of this
// struct, so that `dm.cdsAccounts` reads as before; a window that only reads and edits rows
// needs this header, not the connection's.
#pragma once

#include <string>
#include <vector>

#include "platform/db/data_source.h"
#include "relay/client_dataset.h"

namespace dorvik {

struct TDorvikDataSets {
  // Names, sources, parameters, edit modes and filters from Catalogue(); no socket yet.
  TDorvikDataSets();
  TDorvikDataSets(const TDorvikDataSets&) = delete;
  TDorvikDataSets& operator=(const TDorvikDataSets&) = delete;

  TRelayClientDataSet cdsFieldDefs, cdsTableDefs, cdsCompetitors, cdsPlan, cdsForecast,
      cdsBusinessLost, cdsDateTracker, cdsPlanInfo, cdsToDoAlarmTable, cdsAccounts, cdsContacts,
      cdsToDo, cdsActivityLog, cdsToDoIncoming, cdsCascadeDeletes, cdsDocuments, cdsSmallProjects,
      cdsDeclineMeeting, cdsVisitReport, cdsInstallBase, cdsCampaigns, cdsCampaignDetails,
      cdsOpportunities, cdsEMailHistory, cdsEMailAttachments, cdsContactDocs, cdsAccountsNotePad,
      cdsContactsNotePad, cdsDiary, cdsProducts;
  TRelayClientDataSet cdsPermissions, cdsFolders, cdsItems, cdsDeclineToDo, cdsPendingHistory;
  TRelayClientDataSet cdsCompetitorInfo, cdsEmployees, cdsCurrency, cdsProductGroups, cdsPicklist,
      cdsProjects, cdsProjectParts, cdsProjectTeam, cdsProjectSalesTeam, cdsProjectMilestones,
      cdsProjectActivities, cdsQuotations, cdsQuotationDetails, cdsDiaryInvitations;
  TRelayClientDataSet cdsScrollFields, cdsGetDiaryInvites, cdsUsers, cdsAccountList,
      cdsProjectActivityCount, cdsRegions, cdsAllUsers, cdsDisplayDefs, cdsForecastText,
      cdsAlwaysOpenLiveQuery, cdsLiveQuery, cdsAuditDeletesUpdates, cdsAccountHistory,
      cdsLoggedOnUser;

  // The data sources whose state the main window's record actions follow (named and bound to
  // their datasets here; the data module gives them their state handlers).
  TDataSource dsAccounts, dsContacts, dsEmployees, dsProducts, dsCurrency, dsCompetitorInfo,
      dsCompetitors, dsActivityLog, dsSmallProjects, dsVisitReport, dsInstallBase, dsOpportunities;

  // How a remote dataset gets its rows and sends its changes.
  enum class TSourceKind { kSQL, kProvider, kServerMethod, kNone };
  struct TParamDef {
    const char* name;
    TFieldType type;
  };
  struct TRemoteDataSetDef {
    TRelayClientDataSet TDorvikDataSets::*member;
    const char* name;
    TRelayEditMode edit_mode;
    TSourceKind kind;
    const char* source;  // SQL text, provider or server method name
    const char* update_table;
    const char* prime_fields;
    bool filter_deleted;            // the client filter that hides soft-deleted rows
    std::vector<TParamDef> params;  // typed parameters (SQL parameters default to strings)
  };
  // The 63 remote datasets in their design order.
  static const std::vector<TRemoteDataSetDef>& Catalogue();
  std::vector<TRelayClientDataSet*> RemoteDataSets();
  // The remote dataset of that component name, or null.
  TRelayClientDataSet* FindRemoteDataSet(const std::string& name);
};

}  // namespace dorvik
