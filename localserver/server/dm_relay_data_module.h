#pragma once
// TRelayDataModule: the data side of DorvikDbiLocalServer. It owns one engine session, one
// database on the table directory, the general query `Query` that runs the SQL clients send,
// the tables and queries of the server methods, and one query per provider. The names
// (`RelayDataModule`, `AP<Table>`, `qry<Table>`, the methods) are the wire interface: clients
// call "RelayDataModule.<provider>" and "RelayDataModule.<method>".
//
// The database serves names from clients, so its table names are confined to the directory,
// and every identifier a method receives (table, field and key names) is checked against the
// database's real names before it reaches SQL; values always travel as parameters.
//
// Used by the thread that created it (the server's GUI thread), one request at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/include/marl/database.h"
#include "engine/include/marl/query.h"
#include "engine/include/marl/session.h"
#include "engine/include/marl/table.h"
#include "platform/db/variant.h"
#include "relay/client_dataset.h"
#include "relay/server_socket.h"

namespace dorvik {

// The component name under which clients address the module.
inline constexpr const char* kRelayDataModuleName = "RelayDataModule";
// The design name of the database; each instance appends a number of its own.
inline constexpr const char* kRelayDataBaseName = "RelayDataBase";

// One provider of the module: its query and what the middleware needs to apply changes.
struct TRelayDataModuleProvider {
  std::string name;          // "ApAccounts", "APPicklist", ...
  std::string query_name;    // "qryAccounts", ...
  std::string update_table;  // "Accounts"
  std::string prime_field;   // "AccountNo"
  marl::TMarlQuery* query = nullptr;
};

class TRelayDataModule : public TRelaySession {
 public:
  // DataModuleCreate: a session and a database of their own on `directory` (empty: the
  // program folder's Data/Marl/), the queries of the providers and methods, and the `Users`
  // table opened. Raises EMarlEngineError when the directory or `Users` cannot be opened.
  explicit TRelayDataModule(const std::string& directory = {});
  ~TRelayDataModule() override;
  TRelayDataModule(const TRelayDataModule&) = delete;
  TRelayDataModule& operator=(const TRelayDataModule&) = delete;

  // Connects the database (a no-op when connected) with its table names confined.
  void Connect();
  // The table directory, with its trailing '/'.
  std::string Directory() const;
  // This instance's database name ("RelayDataBase1", ...).
  const std::string& DatabaseName() const { return DataBase->DatabaseName(); }

  // Registers the providers as "RelayDataModule.<provider>" and the methods as
  // "RelayDataModule.<method>" with `socket`, and makes `Query` its default dataset.
  void RegisterWith(TRelayServerSocket& socket);

  // The provider whose dataset is `dataset`, or null.
  const TRelayDataModuleProvider* ProviderOf(const TDataSet* dataset) const;
  const std::vector<TRelayDataModuleProvider>& Providers() const { return providers_; }
  // The query of a provider or method by its component name ("qryAccounts"), or null.
  marl::TMarlQuery* FindQuery(std::string_view name) const;

  // The after-open notes of qryAccounts and qryContacts ("Account Records - <count>") go here.
  std::function<void(const std::string& line)> OnNote;

  // ---- Names from clients ----
  // The directory's table of that name (any case, an optional ".dat" dropped) in its stored
  // spelling. Raises EDatabaseError "Table '<name>' is not in the database" otherwise.
  std::string CheckedTableName(std::string_view name);
  // The field of `table` (a checked name) of that name (any case) in its stored spelling.
  // Raises EDatabaseError "Field '<name>' is not in table <table>" otherwise.
  std::string CheckedFieldName(const std::string& table, std::string_view name);
  // The stored field names and types of `table` (a checked name), read through ColumnTable.
  std::vector<std::pair<std::string, TFieldType>> TableFields(const std::string& table);

  // ---- Server methods (each takes its parameters from `call`) ----
  void FindNearest(TRelayMethodCall& call);
  void SetRange(TRelayMethodCall& call);
  void BlobUpdate(TRelayMethodCall& call);
  void DateExample(TRelayMethodCall& call);
  void RelayExceptionExample(TRelayMethodCall& call);
  // GetAccountRecords.
  void RelayBusinessObjectManager2Actions6Action(TRelayMethodCall& call);
  // GetContactRecords.
  void RelayBusinessObjectManager2Actions7Action(TRelayMethodCall& call);

  // The SELECT a method type gives (empty SQL: the type is not known). Values are
  // parameters, in `params` in marker order; `field` must already be a checked field name.
  struct MethodSelect {
    std::string sql;
    std::vector<Variant> params;
  };
  static MethodSelect AccountRecordsSelect(const std::string& method_type,
                                           const std::string& account_param,
                                           const std::string& user_name, const std::string& field);
  static MethodSelect ContactRecordsSelect(const std::string& method_type,
                                           const std::string& contact_param,
                                           const std::string& user_name);

  // The query for requests that ask for one of their own: made at the first such request and
  // reused after, since the requests of one module run one at a time.
  marl::TMarlQuery& OwnQuery();

  // The value LASTAUTOINC gives for `table` (a checked name) now.
  std::int32_t LastAutoIncValue(const std::string& table);

  // Components, under the names the system gives them. Declared in the order they are
  // made: the datasets go before the database and the session.
  std::unique_ptr<marl::TMarlSession> MarlSession1;
  std::unique_ptr<marl::TMarlDatabase> DataBase;
  std::unique_ptr<marl::TMarlQuery> Query;
  std::unique_ptr<marl::TMarlTable> ColumnTable;
  std::unique_ptr<marl::TMarlTable> tblUsers;
  std::unique_ptr<marl::TMarlQuery> FindKeyquery;
  std::unique_ptr<marl::TMarlQuery> SetRangeQuery;
  std::unique_ptr<TRelayClientDataSet> FindKeyCloneDataSet;
  std::unique_ptr<marl::TMarlTable> BlobTable;
  std::unique_ptr<marl::TMarlQuery> qryAccSearch;
  std::unique_ptr<marl::TMarlQuery> qryContactSearch;

 private:
  void DataModuleCreate(const std::string& directory);
  void CreateProviders();
  marl::TMarlQuery& NewQuery(const std::string& name);
  // Closes `query`, gives it `select` and opens it.
  static void OpenSelect(marl::TMarlQuery& query, const MethodSelect& select);

  std::vector<std::unique_ptr<marl::TMarlQuery>> queries_;  // providers' and samples'
  std::unique_ptr<marl::TMarlQuery> autoinc_query_;
  std::unique_ptr<marl::TMarlQuery> own_query_;
  std::vector<TRelayDataModuleProvider> providers_;
  std::vector<TRelayProvider> sample_providers_;
};

}  // namespace dorvik
