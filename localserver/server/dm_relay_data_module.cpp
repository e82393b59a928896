/*
 * Opens one engine session and database over a directory of tables and offers them to a relay
 * socket as named providers and callable methods. A static table of specs drives CreateProviders,
 * which ties a query to each row, and RegisterWith later publishes the rows under a common prefix.
 * Order matters in setup: session, database, datasets, their binding to the database name, then
 * the connection; the destructor frees datasets, database and session in that order.
 * CheckedTableName and CheckedFieldName turn a given name into the database's own spelling or
 * raise, and several helper datasets are shared between calls.
 */
#include "localserver/server/dm_relay_data_module.h"

#include <atomic>

#include "platform/os/paths.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {

using marl::TMarlDatabase;
using marl::TMarlQuery;
using marl::TMarlSession;
using marl::TMarlTable;

namespace {

// GiveSql matches these to the SQL's parameters by position and uses just the type, so a list must
// follow the order in which the parameters stand in the text.
struct ParamSpec {
  const char* name;
  TFieldType type;
};

// One row ties a provider's public name to its query, and to the table and key field handed to the
// socket with it.
struct ProviderSpec {
  const char* provider;
  const char* query;
  const char* sql;
  // nullptr when the statement is complete in sql. For qryDiaryInvitations the first line ends in
  // "AND " and this one finishes the condition.
  const char* sql_second_line;
  std::vector<ParamSpec> params;
  const char* update_table;
  const char* prime_field;
  // Whether to ask the engine for an updatable result. CreateProviders does not apply it to the
  // two search queries, which DataModuleCreate sets live itself.
  bool live;
};

// The providers in the order of the module. Their SQL is the wire contract the clients and
// the central server share.
const std::vector<ProviderSpec>& ProviderSpecs() {
  // Built on the first call and shared by every module instance after that; the queries made from
  // it belong to each instance.
  static const std::vector<ProviderSpec> specs = {
      {"ApAccounts",
       "qryAccounts",
       "Select A.* from Accounts A JOIN Regions R On R.Region = A.Region Where R.UserName = "
       ":sUserName",
       nullptr,
       {{"sUserName", ftString}},
       "Accounts",
       "AccountNo",
       true},
      {"ApContacts",
       "qryContacts",
       "Select C.* from Contacts C JOIN Accounts A ON C.AccountNo = A.AccountNo JOIN Regions R On "
       "R.Region = A.Region Where R.UserName = :sUsername",
       nullptr,
       {{"sUsername", ftString}},
       "Contacts",
       "ContactNo",
       true},
      {"APDiaryInvitations",
       "qryDiaryInvitations",
       "Select * from DiaryInvitations where DateOfMeeting >= :sDate AND SendInvite = TRUE AND ",
       "InviteReceived = FALSE AND UserName = :sUserName",
       {{"sDate", ftDate}, {"sUserName", ftString}},
       "DiaryInvitations",
       "InviteID",
       true},
      {"APCompetitorInfo",
       "qryCompetitorInfo",
       "Select I.* from CompetitorInfo I JOIN Contacts C On I.ContactNo = C.ContactNo JOIN "
       "Accounts A ON C.AccountNo = A.AccountNo JOIN Regions R On R.Region = A.Region Where "
       "R.UserName = :sUserName",
       nullptr,
       {{"sUserName", ftString}},
       "CompetitorInfo",
       "CompetitorID",
       false},
      {"APDiary",
       "qryDiary",
       "Select * from Diary where Username = :sUserName AND StartDate >= :dDate AND RecordState "
       "<> 'Deleted Record'",
       nullptr,
       {{"sUserName", ftString}, {"dDate", ftDate}},
       "Diary",
       "DiaryID",
       true},
      {"APToDo",
       "qryToDo",
       "Select * from ToDo where Completed <> TRUE And Declined <> TRUE And SendTo = :sUserName "
       "AND RecordState <> 'Deleted Record'",
       nullptr,
       {{"sUserName", ftString}},
       "ToDo",
       "ToDoId",
       true},
      {"APEmployees",
       "qryEmployees",
       "Select * from Employees Where RecordState <> 'Deleted Record'",
       nullptr,
       {},
       "Employees",
       "EmployeeID",
       true},
      {"APCurrency",
       "qryCurrency",
       "Select * from Currency Where RecordState <> 'Deleted Record'",
       nullptr,
       {},
       "Currency",
       "Country",
       true},
      {"APProducts",
       "qryProducts",
       "Select * from Products Where RecordState <> 'Deleted Record'",
       nullptr,
       {},
       "Products",
       "PartNo",
       true},
      {"APProductGroups",
       "qryProductGroups",
       "Select * from ProductGroups Where RecordState <> 'Deleted Record'",
       nullptr,
       {},
       "ProductGroups",
       "GroupRef",
       true},
      {"APProjects",
       "qryProjects",
       "Select * from Projects where AccountNo = :sAccountNo AND RecordState <> 'Deleted Record'",
       nullptr,
       {{"sAccountNo", ftString}},
       "Projects",
       "ProjectID",
       true},
      {"APProjectParts",
       "qryProjectParts",
       "Select * from ProjectParts where ProjectID = :sProjectID AND RecordState <> 'Deleted "
       "Record'",
       nullptr,
       {{"sProjectID", ftString}},
       "ProjectParts",
       "ProjectPartID",
       true},
      {"APProjectTeam",
       "qryProjectTeam",
       "Select * From ProjectTeam Where ProjectID = :sProjectID AND RecordState <> 'Deleted "
       "Record'",
       nullptr,
       {{"sProjectID", ftString}},
       "ProjectTeam",
       "ProjectTeamID",
       true},
      {"APProjectSalesTeam",
       "qryProjectSalesTeam",
       "Select * from ProjectSalesTeam Where ProjectID = :sProjectID AND RecordState <> 'Deleted "
       "Record'",
       nullptr,
       {{"sProjectID", ftString}},
       "ProjectSalesTeam",
       "ProjectSalesTeamID",
       true},
      {"APProjectMilestones",
       "qryProjectMilestones",
       "Select * from ProjectMilestones Where ProjectID = :sProjectID AND RecordState <> 'Deleted "
       "Record'",
       nullptr,
       {{"sProjectID", ftString}},
       "ProjectMilestones",
       "MilestoneID",
       true},
      {"APProjectActivities",
       "qryProjectActivities",
       "Select * from ProjectActivities Where ProjectID = :sProjectID AND RecordState <> 'Deleted "
       "Record'",
       nullptr,
       {{"sProjectID", ftString}},
       "ProjectActivities",
       "ActivityID",
       true},
      {"APQuotations",
       "qryQuotations",
       "Select * from Quotations where AccountNo = :sAccountNo AND RecordState <> 'Deleted "
       "Record'",
       nullptr,
       {{"sAccountNo", ftString}},
       "Quotations",
       "QuoteNo",
       true},
      {"APQuotationDetails",
       "qryQuotationDetails",
       "Select * from QuotationDetails where QuoteNo = :sQuoteNo AND RecordState <> 'Deleted "
       "Record'",
       nullptr,
       {{"sQuoteNo", ftString}},
       "QuotationDetails",
       "QuoteDetailID",
       true},
      {"APPicklist",
       "qryPicklist",
       "Select * from Picklist Where RecordState <> 'Deleted Record'",
       nullptr,
       {},
       "Picklist",
       "PicklistID",
       true},
      {"APAccForContact",
       "qryAccForContact",
       "Select * from Accounts where AccountNo = :sAccountNo",
       nullptr,
       {{"sAccountNo", ftUnknown}},
       "Accounts",
       "AccountNo",
       true},
      {"APConsForAccount",
       "qryConsForAccount",
       "Select * from Contacts where AccountNo = :sAccountNo",
       nullptr,
       {{"sAccountNo", ftUnknown}},
       "Contacts",
       "ContactNo",
       true},
      {"APAccSearch",
       "qryAccSearch",
       "Select * from Accounts where AccountName like :sAccountName",
       nullptr,
       {{"sAccountName", ftString}},
       "Accounts",
       "AccountNo",
       true},
      {"APContactSearch",
       "qryContactSearch",
       "Select * from Contacts where Surname = :sSurname",
       nullptr,
       {{"sSurname", ftString}},
       "Contacts",
       "ContactNo",
       true},
  };
  return specs;
}

// Each instance's database name must be unique within the process; a counter guarantees it
// where two instances made within one clock tick would otherwise collide.
std::atomic<int> database_counter{0};

// Counts on Params() being filled from the SQL text, since the loop indexes entries instead of
// creating them. For qryDiary, entry 0 (sUserName) becomes ftString and entry 1 (dDate) ftDate.
void GiveSql(TMarlQuery& query, const char* sql, const char* second_line,
             const std::vector<ParamSpec>& params) {
  query.SetSQL(sql);
  // Has to come before the loop: the second parameter of qryDiaryInvitations, sUserName, stands in
  // this line.
  if (second_line != nullptr) query.AddSQL(second_line);
  for (std::size_t i = 0; i < params.size(); ++i) {
    query.Params()[static_cast<int>(i)].SetDataType(params[i].type);
    query.Params()[static_cast<int>(i)].SetParamType(ptInput);
  }
}

// Reduces a table's file name to its bare name: " Users.DAT " is trimmed to nine characters and
// cut to "Users". One extension is removed, so "a.dat.dat" gives "a.dat".
std::string StripDatExtension(std::string_view name) {
  std::string text = Trim(name);
  // More than four characters are required, so a bare ".dat" is kept as it is and does not become
  // an empty name.
  if (text.size() > 4 && SameText(text.substr(text.size() - 4), ".dat"))
    text.resize(text.size() - 4);
  return text;
}

}  // namespace

namespace {

// The program folder's "Data/Marl/", created (with its parents) when missing. Internal: the
// client's folder routine of the same name may be linked into the same program.
std::string GetMarlFolder() {
  // Joined without a separator, so this counts on ProgramFolder() ending in one.
  std::string folder = ProgramFolder() + "Data/Marl/";
  ForceDirectories(folder);
  return folder;
}

}  // namespace

TRelayDataModule::TRelayDataModule(const std::string& directory) { DataModuleCreate(directory); }

// providers_ goes first because it holds plain pointers to queries owned by queries_, qryAccSearch
// and qryContactSearch. A new dataset member has to be reset here as well, before DataBase.
TRelayDataModule::~TRelayDataModule() {
  // Datasets first, then the database, then the session, as the engine requires.
  providers_.clear();
  queries_.clear();
  autoinc_query_.reset();
  own_query_.reset();
  qryContactSearch.reset();
  qryAccSearch.reset();
  BlobTable.reset();
  FindKeyCloneDataSet.reset();
  SetRangeQuery.reset();
  FindKeyquery.reset();
  tblUsers.reset();
  ColumnTable.reset();
  Query.reset();
  DataBase.reset();
  MarlSession1.reset();
}

// Makes a live query owned by queries_ and returns it for further setup. The database name is not
// set here; DataModuleCreate gives it to the whole list later.
TMarlQuery& TRelayDataModule::NewQuery(const std::string& name) {
  auto query = std::make_unique<TMarlQuery>(this);
  query->SetName(name);
  query->SetRequestLive(true);
  // Taken before the move, which leaves the local pointer null. The reference stays valid as
  // queries_ grows, because the vector moves the pointers and not the queries.
  TMarlQuery& made = *query;
  queries_.push_back(std::move(query));
  return made;
}

void TRelayDataModule::DataModuleCreate(const std::string& directory) {
  MarlSession1 = std::make_unique<TMarlSession>(this, "MarlSession1");
  MarlSession1->SetAutoSessionName(true);
  MarlSession1->SetSessionType(marl::stLocal);
  MarlSession1->SetLockProtocol(marl::lpPessimistic);
  // A locked record or table fails at once: the server must never wait on another program
  // while every other client waits on it.
  MarlSession1->SetLockRetryCount(0);
  MarlSession1->SetLockWaitTime(0);
  MarlSession1->SetStrictChangeDetection(true);
  MarlSession1->SetForceBufferFlush(true);
  MarlSession1->SetKeepConnections(false);
  MarlSession1->SetProgressSteps(20);
  // Activated last, once the locking, flushing and connection options above are in place.
  MarlSession1->SetActive(true);

  DataBase = std::make_unique<TMarlDatabase>(this, MarlSession1.get());
  DataBase->SetKeepConnection(false);
  // Every SQL text and table name here may come from a client: none may leave the directory.
  DataBase->SetRestrictTableNames(true);
  // An empty directory selects the program folder's own data, creating the folder when needed; a
  // given directory is used as it stands and is not created here.
  DataBase->SetDirectory(directory.empty() ? GetMarlFolder() : directory);
  // The counter is raised before use, so the first module's name ends in 1 and the next one's in
  // 2. Being atomic, it gives different numbers even to modules made on different threads.
  DataBase->SetDatabaseName(std::string(kRelayDataBaseName) + std::to_string(++database_counter));
  const std::string& database = DataBase->DatabaseName();

  Query = std::make_unique<TMarlQuery>(this);
  Query->SetName("Query");
  // Its rows are read once, straight after the open, to go to the client, which changes them
  // through statements of its own: a copy of the result serves as a live one would, and opens
  // much faster on wide tables.
  Query->SetRequestLive(false);
  Query->SetMaxRowCount(-1);
  ColumnTable = std::make_unique<TMarlTable>(this);
  ColumnTable->SetName("ColumnTable");
  tblUsers = std::make_unique<TMarlTable>(this);
  tblUsers->SetName("tblUsers");
  FindKeyquery = std::make_unique<TMarlQuery>(this);
  FindKeyquery->SetName("FindKeyquery");
  FindKeyquery->SetRequestLive(true);
  SetRangeQuery = std::make_unique<TMarlQuery>(this);
  SetRangeQuery->SetName("SetRangeQuery");
  SetRangeQuery->SetRequestLive(true);
  FindKeyCloneDataSet = std::make_unique<TRelayClientDataSet>();
  FindKeyCloneDataSet->SetName("FindKeyCloneDataSet");
  BlobTable = std::make_unique<TMarlTable>(this);
  BlobTable->SetName("BlobTable");
  qryAccSearch = std::make_unique<TMarlQuery>(this);
  qryAccSearch->SetName("qryAccSearch");
  qryAccSearch->SetRequestLive(true);
  qryContactSearch = std::make_unique<TMarlQuery>(this);
  qryContactSearch->SetName("qryContactSearch");
  qryContactSearch->SetRequestLive(true);
  // This governs the dataset's Filter, not the comparison in the SQL's where clause.
  qryContactSearch->SetFilterOptions(foCaseInsensitive);
  autoinc_query_ = std::make_unique<TMarlQuery>(this);
  autoinc_query_->SetName("AutoIncQuery");
  // Placed between two needs: the search queries must already exist, since their specs reuse them,
  // and the queries added to queries_ must be there before the loops below bind them to the
  // database.
  CreateProviders();

  // These members are outside queries_, so a new engine dataset must be added to this list to be
  // bound to the database. FindKeyCloneDataSet is absent because it is a client dataset, not an
  // engine one.
  for (marl::TMarlDBDataSet* dataset : std::initializer_list<marl::TMarlDBDataSet*>{
           Query.get(), ColumnTable.get(), tblUsers.get(), FindKeyquery.get(), SetRangeQuery.get(),
           BlobTable.get(), qryAccSearch.get(), qryContactSearch.get(), autoinc_query_.get()}) {
    dataset->SetDatabaseName(database);
  }
  for (auto& query : queries_) query->SetDatabaseName(database);

  Connect();
  tblUsers->SetTableName("Users");
  // Opened during construction: if this raises, the constructor fails and no module exists.
  tblUsers->Open();
  if (TMarlQuery* invitations = FindQuery("qryDiaryInvitations")) {
    // Parameter 0 is sDate, so the query starts with meetings from the day the module was made.
    // The date does not advance by itself in a module that runs past midnight, and sUserName gets
    // no value here.
    invitations->Params()[0].SetAsDate(Date());
  }
}

// Walks the specs in table order and records a provider for each. The APDiary row, for example,
// yields a new query qryDiary, with Diary as update table and DiaryID as key field.
void TRelayDataModule::CreateProviders() {
  for (const ProviderSpec& spec : ProviderSpecs()) {
    TMarlQuery* query = nullptr;
    // The two search queries are members made earlier; reusing them keeps FindQuery and the
    // providers on the same object instead of two with one name.
    if (SameText(spec.query, "qryAccSearch")) {
      query = qryAccSearch.get();
    } else if (SameText(spec.query, "qryContactSearch")) {
      query = qryContactSearch.get();
    } else {
      query = &NewQuery(spec.query);
      // Replaces the live setting NewQuery starts with; qryCompetitorInfo is the one row that
      // turns it off.
      query->SetRequestLive(spec.live);
    }
    GiveSql(*query, spec.sql, spec.sql_second_line, spec.params);
    providers_.push_back({spec.provider, spec.query, spec.update_table, spec.prime_field, query});
  }
  // FindQuery's result is used without a null check, so both names must remain in the spec table.
  for (const char* name : {"qryAccounts", "qryContacts"}) {
    const char* label = SameText(name, "qryAccounts") ? "Account Records - " : "Contact Records - ";
    // label points to a string literal, so the copied pointer outlives the loop. For a result of
    // 12 accounts the note reads "Account Records - 12".
    FindQuery(name)->AfterOpen = [this, label](TDataSet& dataset) {
      // OnNote is tested at each open, so it may be set after the module is created, and stays
      // optional.
      if (OnNote) OnNote(label + std::to_string(dataset.RecordCount()));
    };
  }

  // The sample providers no client names; their tables are not in the directory.
  TMarlQuery& biolife = NewQuery("BioLifeQuery");
  biolife.SetSQL("select * from biolife");
  biolife.AddSQL("where category>:Category");
  TMarlQuery& customer = NewQuery("CustomerQuery");
  customer.SetSQL("select * from customer ");
  customer.AddSQL("where Custno>:Custno");
  customer.AddSQL("order by custno");
  // Kept apart from providers_, so ProviderOf does not find them, though RegisterWith publishes
  // them too. Their queries live in queries_ and are bound to the database with the rest.
  sample_providers_.push_back({"RelayProvider1", &biolife, "", "", false});
  sample_providers_.push_back({"CustomerProvider", &customer, "Customer", "CustNo", false});
}

// Does nothing on an open database, so it can be called at the start of any work that needs one.
void TRelayDataModule::Connect() {
  if (!DataBase->Connected()) DataBase->Open();
}

// Ends in a path delimiter whether or not the database's own setting does, so a file name can be
// appended directly.
std::string TRelayDataModule::Directory() const {
  return IncludeTrailingPathDelimiter(DataBase->Directory());
}

// Looks through queries_ first, then the named members, ignoring case, and returns nullptr when
// nothing matches. The second loop uses the members unchecked, so they must have been created.
// autoinc_query_ and own_query_ are not searched.
TMarlQuery* TRelayDataModule::FindQuery(std::string_view name) const {
  for (const auto& query : queries_) {
    if (SameText(query->Name(), name)) return query.get();
  }
  for (TMarlQuery* query : {Query.get(), FindKeyquery.get(), SetRangeQuery.get(),
                            qryAccSearch.get(), qryContactSearch.get()}) {
    if (SameText(query->Name(), name)) return query;
  }
  return nullptr;
}

// Compares addresses, not names, so it answers for the very query objects recorded by
// CreateProviders; any other dataset gives nullptr.
const TRelayDataModuleProvider* TRelayDataModule::ProviderOf(const TDataSet* dataset) const {
  for (const TRelayDataModuleProvider& provider : providers_) {
    if (provider.query == dataset) return &provider;
  }
  return nullptr;
}

// The socket receives pointers to this module's queries and closures holding this, so the module
// must outlive the socket's use of them.
void TRelayDataModule::RegisterWith(TRelayServerSocket& socket) {
  std::string prefix = std::string(kRelayDataModuleName) + ".";
  for (const TRelayDataModuleProvider& provider : providers_) {
    socket.RegisterProvider(
        {prefix + provider.name, provider.query, provider.update_table, provider.prime_field});
  }
  for (const TRelayProvider& sample : sample_providers_) {
    // Prefixes a copy, so the stored name stays bare and registering with a second socket does not
    // prefix it twice.
    TRelayProvider named = sample;
    named.name = prefix + sample.name;
    socket.RegisterProvider(named);
  }
  // Wraps a member handler so that the database is open before it runs. The inner closure copies
  // this and the handler pointer, since it is called long after this function's locals are gone.
  auto method = [&](const char* name, void (TRelayDataModule::*handler)(TRelayMethodCall&)) {
    socket.RegisterMethod(prefix + name, [this, handler](TRelayMethodCall& call) {
      Connect();
      (this->*handler)(call);
    });
  };
  method("FindNearest", &TRelayDataModule::FindNearest);
  method("SetRange", &TRelayDataModule::SetRange);
  method("BlobUpdate", &TRelayDataModule::BlobUpdate);
  method("DateExample", &TRelayDataModule::DateExample);
  method("RelayExceptionExample", &TRelayDataModule::RelayExceptionExample);
  method("GetAccountRecords", &TRelayDataModule::RelayBusinessObjectManager2Actions6Action);
  method("GetContactRecords", &TRelayDataModule::RelayBusinessObjectManager2Actions7Action);
  socket.RegisterMethod(prefix + "CustomerAction", [this](TRelayMethodCall& call) {
    TMarlQuery* customer = FindQuery("CustomerQuery");
    // An already open dataset is handed out as it stands. The call gets a plain pointer, and the
    // module keeps ownership.
    if (!customer->Active()) customer->Open();
    call.Result = customer;
  });
  socket.DataSet = Query.get();
}

// Returns the name as the database lists it, not as given: "users.dat" becomes "users", which
// matches and returns "Users". A blank name, or one with a path in it that matches no listed
// table, ends in the exception.
std::string TRelayDataModule::CheckedTableName(std::string_view name) {
  std::string wanted = StripDatExtension(name);
  if (!wanted.empty()) {
    Connect();
    for (const std::string& table : MarlSession1->GetTableNames(DataBase->DatabaseName())) {
      if (SameText(table, wanted)) return table;
    }
  }
  throw EDatabaseError("Table '" + std::string(name) + "' is not in the database");
}

// Works through the shared ColumnTable, so each call points that table elsewhere. The result is a
// copy and stays valid after the next call.
std::vector<std::pair<std::string, TFieldType>> TRelayDataModule::TableFields(
    const std::string& table) {
  // The table has to be closed before its name can be changed.
  ColumnTable->Close();
  ColumnTable->SetTableName(table);
  // Loads the column definitions without opening the table for its rows.
  ColumnTable->FieldDefs().Update();
  const TFieldDefs& defs = ColumnTable->FieldDefs();
  std::vector<std::pair<std::string, TFieldType>> fields;
  for (int i = 0; i < defs.Count(); ++i) {
    const TFieldDef& def = defs[i];
    fields.emplace_back(def.Name, def.DataType);
  }
  return fields;
}

// Reads the table's definitions afresh on each call, so a changed structure is noticed. "
// accountno " for Accounts returns "AccountNo"; a blank name matches nothing and raises. The table
// name is used as given, so pass one that CheckedTableName returned.
std::string TRelayDataModule::CheckedFieldName(const std::string& table, std::string_view name) {
  std::string wanted = Trim(name);
  for (const auto& [field, type] : TableFields(table)) {
    if (!wanted.empty() && SameText(field, wanted)) return field;
  }
  throw EDatabaseError("Field '" + std::string(name) + "' is not in table " + table);
}

// Made on first use and then shared by all callers, so one caller must finish with its result
// before the next sets a new statement.
marl::TMarlQuery& TRelayDataModule::OwnQuery() {
  if (!own_query_) {
    own_query_ = std::make_unique<TMarlQuery>(nullptr);
    own_query_->SetName("OwnQuery");
    own_query_->SetDatabaseName(DataBase->DatabaseName());
    // The query has no owner, and its session is named explicitly: it takes the one Query uses, so
    // that the database name is looked up in the same session.
    own_query_->SetSessionName(Query->SessionName());
    own_query_->SetRequestLive(true);
  }
  return *own_query_;
}

std::int32_t TRelayDataModule::LastAutoIncValue(const std::string& table) {
  // An earlier call that raised after opening may have left the query open, and its text is about
  // to change.
  autoinc_query_->Close();
  // The name is checked, but it travels as a literal all the same.
  autoinc_query_->SetSQL("Select LASTAUTOINC(" + QuotedStr(table) + ") from " +
                         TRelaySQLGenerator::QuoteName(table) + " TOP 1");
  autoinc_query_->Open();
  // The function is evaluated per row and TOP 1 limits that to one, so a table without rows
  // returns nothing and the answer is 0.
  std::int32_t value = autoinc_query_->Eof() ? 0 : autoinc_query_->Fields()[0].AsInteger();
  // The value is already copied, so closing here keeps the table from staying in use between
  // calls.
  autoinc_query_->Close();
  return value;
}

}  // namespace dorvik
