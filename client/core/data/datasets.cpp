// The catalogue of the client's remote datasets: source, update table and prime fields, how
// changes are sent, the client filter of soft-deleted rows and the typed parameters; and the
// struct built from it.
#include "client/core/data/datasets.h"

namespace dorvik {

namespace {

using D = TDorvikDataSets;
using K = TDorvikDataSets::TSourceKind;

// The client filter given to each dataset whose catalogue row sets filter_deleted. It names the
// RecordState column, so set that flag only where the source returns the column. cdsUsers, for
// example, selects a fixed list of columns without RecordState and leaves the flag false.
// cdsOpportunities selects the whole table with no condition, so there this filter alone hides the
// soft-deleted rows.
constexpr char kDeletedFilter[] = "RecordState <> 'Deleted Record'";

}  // namespace

// Each row holds a pointer to member, not an object, so the one table serves whichever
// TDorvikDataSets instance applies it with this->*. The constructor, RemoteDataSets and
// FindRemoteDataSet all walk these rows. A new dataset therefore needs both a member in the header
// and a row here: without the row it gets no name, source or edit mode and neither lookup returns
// it.
const std::vector<TDorvikDataSets::TRemoteDataSetDef>& TDorvikDataSets::Catalogue() {
  // Built once, on the first call, and kept until the program ends, so references to its rows stay
  // valid. Rows are filled by position: source, update_table and prime_fields are all plain
  // strings, and swapping two of them still compiles. Long statements are split into adjacent
  // literals that the compiler joins with nothing between them, so the space at a split must stay
  // inside the quotes: "'Deleted " followed by "Item'" gives 'Deleted Item'.
  static const std::vector<TRemoteDataSetDef> catalogue = {
      // Cached: statements built from the update table and prime field.
      {&D::cdsFieldDefs, "cdsFieldDefs", emCached, K::kSQL, "Select * from FieldDefs",
       "FieldDefs", "AutoInc", false, {}},
      {&D::cdsTableDefs, "cdsTableDefs", emCached, K::kSQL, "Select * from TableDefs",
       "TableDefs", "TableName", false, {}},
      {&D::cdsCompetitors, "cdsCompetitors", emCached, K::kSQL, "Select * from Competitors",
       "Competitors", "CompetitorID", false, {}},
      {&D::cdsPlan, "cdsPlan", emCached, K::kSQL,
       "Select * from PlanForecast where EnteredBy = :sEnteredBy AND RecordState <> 'Deleted "
       "Item'",
       "PlanForecast", "PlanID", false, {}},
      {&D::cdsForecast, "cdsForecast", emCached, K::kSQL,
       "Select * from Forecast where EnteredBy = :sEnteredBy And DeletedItem <> TRUE AND "
       "RecordState <> 'Deleted Record'",
       "Forecast", "ForecastID", false, {}},
      {&D::cdsBusinessLost, "cdsBusinessLost", emCached, K::kSQL,
       "Select * from BusinessLost where EnteredBy = :sEnteredBy AND RecordState <> 'Deleted "
       "Item'",
       "BusinessLost", "BusinessLostID", false, {}},
      {&D::cdsDateTracker, "cdsDateTracker", emCached, K::kSQL,
       "Select * from DateTracker where EnteredBy = :sEnteredBy AND RecordState <> 'Deleted "
       "Item'",
       "DateTracker", "DateTrackerID", false, {}},
      {&D::cdsPlanInfo, "cdsPlanInfo", emCached, K::kSQL,
       "Select * from PlanInfo where EnteredBy = :sEnteredBy AND RecordState <> 'Deleted Record'",
       "PlanInfo", "PlanInfoID", false, {}},
      {&D::cdsToDoAlarmTable, "cdsToDoAlarmTable", emCached, K::kSQL,
       // No condition on the action's day: an alarm may fall due on another day than its
       // action (a lead in days, after midnight, a client running for days).
       "Select * from ToDo Where Alarm = TRUE  AND SendTo = :SendTo AND (AlarmDateTime >= "
       ":CurrentDateTime AND AlarmDateTime <= :BeforeTime)",
       "ToDo", "ToDoId", false,
       {{"SendTo", ftString},
        {"CurrentDateTime", ftDateTime},
        {"BeforeTime", ftDateTime}}},
      {&D::cdsAccounts, "cdsAccounts", emCached, K::kServerMethod,
       "RelayDataModule.GetAccountRecords", "Accounts", "AccountNo", true,
       {{"MethodType", ftString},
        {"AccountParam", ftString},
        {"CurrentUsername", ftString},
        {"AccountField", ftString}}},
      {&D::cdsContacts, "cdsContacts", emCached, K::kServerMethod,
       "RelayDataModule.GetContactRecords", "Contacts", "ContactNo", true,
       {{"MethodType", ftString}, {"ContactParam", ftString}, {"CurrentUsername", ftString}}},
      {&D::cdsToDo, "cdsToDo", emCached, K::kSQL,
       "Select * from ToDo where Completed <> TRUE And Declined <> TRUE And SendTo = :sUsername",
       "ToDo", "ToDoId", false, {}},
      {&D::cdsActivityLog, "cdsActivityLog", emCached, K::kSQL,
       "Select * from ActivityLog Where RecordState <> 'Deleted Item'", "ActivityLog",
       "ActivityLogID", true, {}},
      {&D::cdsToDoIncoming, "cdsToDoIncoming", emCached, K::kSQL,
       "Select * from ToDo where Completed <> TRUE And Declined <> TRUE And Received <> TRUE And "
       "SendTo = :sUsername And CreatedBy <> :sIgnoreUserName",
       "ToDo", "ToDoId", false, {}},
      {&D::cdsCascadeDeletes, "cdsCascadeDeletes", emCached, K::kSQL, "Select * from Diary",
       "Diary", "DiaryID", false, {}},
      {&D::cdsDocuments, "cdsDocuments", emCached, K::kSQL,
       "Select * from Documents where ContactNo = :sContactNo AND RecordState <> 'Deleted Item'",
       "Documents", "DocID", true, {}},
      {&D::cdsSmallProjects, "cdsSmallProjects", emCached, K::kSQL,
       "Select * from SmallProjects", "SmallProjects", "ProjectID", true, {}},
      {&D::cdsDeclineMeeting, "cdsDeclineMeeting", emCached, K::kSQL,
       "Select * from DeclineMeeting Where Declined = TRUE AND InvitersName = :sUsername",
       "DeclineMeeting", "DeclineMeetingID", false, {}},
      {&D::cdsVisitReport, "cdsVisitReport", emCached, K::kSQL,
       "Select * from VisitReport Where 1 = 2", "VisitReport", "VisitID", false, {}},
      {&D::cdsInstallBase, "cdsInstallBase", emCached, K::kSQL,
       "Select * from InstallBase Where AccountNo = :sAccountNo AND RecordState <> 'Deleted "
       "Record' Order By PODate Desc",
       "InstallBase", "InstallBaseID", false, {}},
      {&D::cdsCampaigns, "cdsCampaigns", emCached, K::kSQL, "Select * from Campaigns Where 1 = 2",
       "Campaigns", "CampaignID", false, {}},
      {&D::cdsCampaignDetails, "cdsCampaignDetails", emCached, K::kSQL,
       "Select * from CampaignDetails Where 1 = 2", "CampaignDetails", "CampaignDetailID", false,
       {}},
      {&D::cdsOpportunities, "cdsOpportunities", emCached, K::kSQL,
       "Select * from Opportunities", "Opportunities", "OpportunityID", true, {}},
      {&D::cdsEMailHistory, "cdsEMailHistory", emCached, K::kSQL,
       "Select * from EMailHistory Where 1 = 2", "EMailHistory", "EMailID", false, {}},
      {&D::cdsEMailAttachments, "cdsEMailAttachments", emCached, K::kSQL,
       "Select * from EMailAttachments Where 1 = 2", "EMailAttachments", "AttachmentID", false,
       {}},
      {&D::cdsContactDocs, "cdsContactDocs", emCached, K::kSQL, "Select * From ContactDocs",
       "ContactDocs", "ContactDocID", false, {}},
      {&D::cdsAccountsNotePad, "cdsAccountsNotePad", emCached, K::kSQL,
       "Select * from AccountsNotePad Where AccountNo = :sAccountNo And RecordState <> 'Deleted "
       "Record'",
       "AccountsNotePad", "NotePadID", false, {}},
      {&D::cdsContactsNotePad, "cdsContactsNotePad", emCached, K::kSQL,
       "Select * from ContactsNotePad Where ContactNo = :sContactNo And RecordState <> 'Deleted "
       "Record'",
       "ContactsNotePad", "NotePadID", false, {}},
      {&D::cdsDiary, "cdsDiary", emCached, K::kSQL,
       "Select * from Diary Where UserName = :sUserName And StartDate >= :dDate And RecordState "
       "<> 'Deleted Record'",
       "Diary", "DiaryID", false, {{"sUserName", ftString}, {"dDate", ftDate}}},
      {&D::cdsProducts, "cdsProducts", emCached, K::kSQL,
       "Select * from Products Where RecordState <> 'Deleted Record'", "Products", "PartNo",
       false, {}},

      // After post: each posted change is sent at once.
      {&D::cdsPermissions, "cdsPermissions", emAfterPost, K::kSQL, "Select * from Permissions",
       "Permissions", "PermissionID", false, {}},
      {&D::cdsFolders, "cdsFolders", emAfterPost, K::kSQL, "Select * from Folders", "Folders",
       "FolderId", false, {}},
      {&D::cdsItems, "cdsItems", emAfterPost, K::kSQL, "Select * from Items", "Items", "ItemId",
       false, {}},
      {&D::cdsDeclineToDo, "cdsDeclineToDo", emAfterPost, K::kSQL,
       "Select * from ToDo where Declined = TRUE And CreatedBy = :sUserName", "ToDo", "ToDoId",
       false, {}},
      {&D::cdsPendingHistory, "cdsPendingHistory", emAfterPost, K::kSQL, "Select * from ToDo",
       "ToDo", "ToDoId", false, {}},

      // Providers of the server data module.
      {&D::cdsCompetitorInfo, "cdsCompetitorInfo", emCachedProvider, K::kProvider,
       "RelayDataModule.APCompetitorInfo", "CompetitorInfo", "CompetitorID", false,
       {{"sUserName", ftString}}},
      {&D::cdsEmployees, "cdsEmployees", emCachedProvider, K::kProvider,
       "RelayDataModule.APEmployees", "Employees", "EmployeeID", true, {}},
      {&D::cdsCurrency, "cdsCurrency", emCachedProvider, K::kProvider,
       "RelayDataModule.APCurrency", "Currency", "Country", false, {}},
      {&D::cdsProductGroups, "cdsProductGroups", emCachedProvider, K::kProvider,
       "RelayDataModule.APProductGroups", "ProductGroups", "GroupRef", true, {}},
      {&D::cdsPicklist, "cdsPicklist", emCachedProvider, K::kProvider,
       "RelayDataModule.APPicklist", "Picklist", "PicklistID", false, {}},
      {&D::cdsProjects, "cdsProjects", emCachedProvider, K::kProvider,
       "RelayDataModule.APProjects", "Projects", "ProjectId", true, {{"sAccountNo", ftString}}},
      {&D::cdsProjectParts, "cdsProjectParts", emCachedProvider, K::kProvider,
       "RelayDataModule.APProjectParts", "ProjectParts", "ProjectPartID", true,
       {{"sProjectID", ftString}}},
      {&D::cdsProjectTeam, "cdsProjectTeam", emCachedProvider, K::kProvider,
       "RelayDataModule.APProjectTeam", "ProjectTeam", "ProjectTeamID", true,
       {{"sProjectID", ftString}}},
      {&D::cdsProjectSalesTeam, "cdsProjectSalesTeam", emCachedProvider, K::kProvider,
       "RelayDataModule.APProjectSalesTeam", "ProjectSalesTeam", "ProjectSalesTeamID", true,
       {{"sProjectID", ftString}}},
      {&D::cdsProjectMilestones, "cdsProjectMilestones", emCachedProvider, K::kProvider,
       "RelayDataModule.APProjectMilestones", "ProjectMilestones", "MileStoneID", true,
       {{"sProjectID", ftString}}},
      {&D::cdsProjectActivities, "cdsProjectActivities", emCachedProvider, K::kProvider,
       "RelayDataModule.APProjectActivities", "ProjectActivities", "ActivityID", true,
       {{"sProjectID", ftString}}},
      {&D::cdsQuotations, "cdsQuotations", emCachedProvider, K::kProvider,
       "RelayDataModule.APQuotations", "Quotations", "QuoteNo", true, {{"sAccountNo", ftString}}},
      {&D::cdsQuotationDetails, "cdsQuotationDetails", emCachedProvider, K::kProvider,
       "RelayDataModule.APQuotationDetails", "QuotationDetails", "QuoteDetailID", true,
       {{"sQuoteNo", ftString}}},
      {&D::cdsDiaryInvitations, "cdsDiaryInvitations", emCachedProvider, K::kProvider,
       "RelayDataModule.APDiaryInvitations", "DiaryInvitations", "InviteID", false,
       {{"sDate", ftDate}, {"sUserName", ftString}}},

      // Read only.
      {&D::cdsScrollFields, "cdsScrollFields", emReadOnly, K::kSQL, "Select * from ScrollFields",
       "", "", false, {}},
      {&D::cdsGetDiaryInvites, "cdsGetDiaryInvites", emReadOnly, K::kSQL,
       "Select * from DiaryInvitations", "", "", false, {}},
      // The user lists never carry passwords: every client holds them (RefreshLocalUser reads
      // the own row's alone).
      {&D::cdsUsers, "cdsUsers", emReadOnly, K::kSQL,
       "Select UserName, FirstName, Surname, FullName, RestrictedRights, KeyAccountEditing, "
       "UserID from Users",
       "", "", false, {}},
      {&D::cdsAccountList, "cdsAccountList", emReadOnly, K::kSQL,
       "Select AccountNo,AccountName,Address1,City from Accounts A Join Regions R On R.Region = "
       "A.Region Where R.UserName = :sUserName AND RecordState <> 'Deleted Record'",
       "", "AccountNo", false, {}},
      {&D::cdsProjectActivityCount, "cdsProjectActivityCount", emReadOnly, K::kSQL,
       "Select ProjectID from ProjectActivities where ByWhen >= :dDate AND Completed <> TRUE AND "
       "ByWho = :sUserFullName AND RecordState <> 'Deleted Record'",
       "", "", false, {{"dDate", ftDate}, {"sUserFullName", ftString}}},
      {&D::cdsRegions, "cdsRegions", emReadOnly, K::kSQL,
       "Select * from Regions Where Username = :sUsername", "", "", false, {}},
      {&D::cdsAllUsers, "cdsAllUsers", emReadOnly, K::kSQL,
       "Select UserName, FirstName, Surname, FullName, RestrictedRights, KeyAccountEditing, "
       "UserID, AllForecastAccess, OnlineReporting, DeleteToDoHistory from Users",
       "", "", false, {}},
      {&D::cdsDisplayDefs, "cdsDisplayDefs", emReadOnly, K::kSQL,
       "Select * from DisplayDefs D Join Users U On D.ConfigurationName = U.ClientConfiguration "
       "Where U.UserName = :sUserName",
       "", "", false, {}},
      {&D::cdsForecastText, "cdsForecastText", emReadOnly, K::kSQL, "Select * from ForecastText",
       "", "", false, {}},
      {&D::cdsAlwaysOpenLiveQuery, "cdsAlwaysOpenLiveQuery", emReadOnly, K::kSQL,
       "Select * from Quotes Where 1 = 2", "", "", false, {}},
      {&D::cdsLiveQuery, "cdsLiveQuery", emReadOnly, K::kNone, "", "", "", false, {}},
      {&D::cdsAuditDeletesUpdates, "cdsAuditDeletesUpdates", emReadOnly, K::kNone, "", "", "",
       false, {}},
      {&D::cdsAccountHistory, "cdsAccountHistory", emReadOnly, K::kNone, "", "", "", false, {}},
      {&D::cdsLoggedOnUser, "cdsLoggedOnUser", emReadOnly, K::kNone, "", "", "", false, {}},
  };
  return catalogue;
}

// The datasets and data sources are already default-constructed when this body runs, so it only
// configures them: first what the catalogue describes, then the few flags it has no column for,
// then the links from data sources to datasets. Nothing is opened here and no socket is set, so a
// dataset cannot fetch rows until the connection has bound it.
TDorvikDataSets::TDorvikDataSets() {
  for (const TRemoteDataSetDef& def : Catalogue()) {
    // Resolves the row's pointer to member against this object: the row holding &D::cdsPlan yields
    // this instance's own cdsPlan. It must be a reference, as the settings below have to reach the
    // member itself.
    TRelayClientDataSet& dataset = this->*def.member;
    dataset.SetName(def.name);
    // The kind decides how the row's source string is read: as an SQL statement, as a provider
    // name such as RelayDataModule.APEmployees, or as a server method name such as
    // RelayDataModule.GetAccountRecords. There is no default branch, so a compiler that checks
    // enum switches can report a newly added kind that is not handled here.
    switch (def.kind) {
      case TSourceKind::kSQL:
        dataset.SetSQL(def.source);
        break;
      case TSourceKind::kProvider:
        dataset.SetProviderName(def.source);
        break;
      case TSourceKind::kServerMethod:
        dataset.SetServerMethod(def.source);
        break;
      // Four read-only datasets, cdsLiveQuery among them, have an empty source in the catalogue.
      // They get their name and edit mode here, but need a source set elsewhere before they can
      // fetch anything.
      case TSourceKind::kNone:
        break;
    }
    // Runs after the source is set, so that parameters the dataset already has by then are found
    // and retyped. Only parameters that need a stated type are listed. cdsDiary lists dDate as
    // ftDate because an SQL parameter is otherwise a string, while cdsForecast lists nothing and
    // its :sEnteredBy keeps that default.
    for (const TParamDef& param : def.params) {
      // Looking the name up first keeps it unique: creating it blindly could leave two parameters
      // called dDate, with a value set on one and the other still empty.
      if (TParam* existing = dataset.Params().FindParam(param.name)) {
        existing->SetDataType(param.type);
      } else {
        // Taken when setting the source produced no parameter of this name. It is an input
        // parameter: its value goes to the server with the request and none is expected back.
        dataset.Params().CreateParam(param.type, param.name, ptInput);
      }
    }
    // The edit mode goes together with the next two settings. Rows marked emReadOnly have an empty
    // update table, since they send nothing back, and rows in the other modes name both a table
    // and a prime field.
    dataset.EditMode = def.edit_mode;
    dataset.UpdateTable = def.update_table;
    // The prime field tells which record a change belongs to, so it has to be unique within the
    // update table: a change in cdsAccounts is addressed to the Accounts record with that
    // AccountNo.
    dataset.PrimeFields = def.prime_fields;
    // The expression is set before filtering is switched on, so the filter is never active without
    // its text. Rows without the flag are left alone and keep the dataset's initial, unset filter.
    if (def.filter_deleted) {
      dataset.SetFilter(kDeletedFilter);
      dataset.SetFiltered(true);
    }
  }
  // This flag and the two below each apply to a single dataset and have no column in
  // TRemoteDataSetDef, so they are set by hand after the loop.
  cdsPlan.ProviderBroadcasts = true;
  // A list of opportunities comes without its memos; they read empty rather than one request
  // per memo shown.
  cdsOpportunities.FetchOnDemand = false;
  cdsCurrency.CacheBroadcasts = true;
  // Holds references, so each entry stands for the members of this object and not for copies.
  // Constness does not pass through a reference member, which is why the loop can configure
  // s.source although s itself is const.
  struct Source {
    TDataSource& source;
    TRelayClientDataSet& dataset;
    const char* name;
  };
  // The pairs are matched by hand, and these are all the data sources the header declares. A new
  // TDataSource member needs an entry here too, or it stays unnamed and without a dataset.
  for (const Source& s :
       std::initializer_list<Source>{{dsAccounts, cdsAccounts, "dsAccounts"},
                                     {dsContacts, cdsContacts, "dsContacts"},
                                     {dsEmployees, cdsEmployees, "dsEmployees"},
                                     {dsProducts, cdsProducts, "dsProducts"},
                                     {dsCurrency, cdsCurrency, "dsCurrency"},
                                     {dsCompetitorInfo, cdsCompetitorInfo, "dsCompetitorInfo"},
                                     {dsCompetitors, cdsCompetitors, "dsCompetitors"},
                                     {dsActivityLog, cdsActivityLog, "dsActivityLog"},
                                     {dsSmallProjects, cdsSmallProjects, "dsSmallProjects"},
                                     {dsVisitReport, cdsVisitReport, "dsVisitReport"},
                                     {dsInstallBase, cdsInstallBase, "dsInstallBase"},
                                     {dsOpportunities, cdsOpportunities, "dsOpportunities"}}) {
    s.source.SetName(s.name);
    // The source is given the address of a member of this same object. That is one reason the
    // struct must not be copied: a copy's sources would refer to the original's datasets. The
    // header also declares the sources after the datasets, and since members are destroyed in
    // reverse order, each source goes before the dataset it refers to. Keep that order.
    s.source.SetDataSet(&s.dataset);
  }
}

// Builds a new list on each call, in catalogue order. The pointers are not owned by the caller and
// stay valid only as long as this object lives. Data sources are not included.
std::vector<TRelayClientDataSet*> TDorvikDataSets::RemoteDataSets() {
  std::vector<TRelayClientDataSet*> datasets;
  datasets.reserve(Catalogue().size());
  // The parentheses are needed: & binds tighter than ->*, so without them it would apply to this
  // and the line would not compile.
  for (const TRemoteDataSetDef& def : Catalogue()) datasets.push_back(&(this->*def.member));
  return datasets;
}

// Walks the catalogue in order and returns this object's member for the first row whose name
// matches, so names there must stay unique or a later row could not be reached. The pointer is not
// owned by the caller.
TRelayClientDataSet* TDorvikDataSets::FindRemoteDataSet(const std::string& name) {
  for (const TRemoteDataSetDef& def : Catalogue()) {
    // Compares the characters, not the pointers, since name is a std::string. The match is exact
    // and case-sensitive: "cdsDiary" finds the dataset, "cdsdiary" does not.
    if (name == def.name) return &(this->*def.member);
  }
  // Reached for an empty name, an unknown one, or the name of a data source such as "dsAccounts",
  // which has no catalogue row. Callers must check for null before using the result.
  return nullptr;
}

}  // namespace dorvik
