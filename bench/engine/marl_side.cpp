// Our engine through its components: SQL through TMarlQuery (statements prepared once and run
// with parameters, as the programs do), and the table component for the direct paths.

#include <memory>
#include <string>
#include <vector>

#include "bench/engine/bench_sides.h"
#include "engine/include/marl/database.h"
#include "engine/include/marl/memory_budget.h"
#include "engine/include/marl/query.h"
#include "engine/include/marl/session.h"
#include "engine/include/marl/table.h"
#include "platform/db/field.h"

namespace dorvik::bench {

namespace {

using marl::TMarlDatabase;
using marl::TMarlQuery;
using marl::TMarlSession;
using marl::TMarlTable;

// Queries and tables find the open connection through this name and the next one, not through a
// pointer, so what Open sets on the session and database must match what NewQuery and OpenTable
// pass.
constexpr char kSessionName[] = "BenchSession";
constexpr char kDatabaseName[] = "BenchDb";

// Column order is a contract: ExecInsert fills parameters by position and TableBulkInsert fills
// fields by index, so moving a column means changing both. Accounts and AccountsT are both created
// from this text.
constexpr char kAccountColumns[] =
    "(AccountNo VARCHAR(20), AccountName VARCHAR(60), Address1 VARCHAR(60), "
    "Address2 VARCHAR(60), City VARCHAR(40), State VARCHAR(20), PostCode VARCHAR(10), "
    "Country VARCHAR(30), Phone VARCHAR(20), Fax VARCHAR(20), Email VARCHAR(60), "
    "WebSite VARCHAR(60), Region VARCHAR(50), Industry VARCHAR(30), SalesRep VARCHAR(30), "
    "RecordState VARCHAR(20), Insert_Date TIMESTAMP, LastContact DATE, Active BOOLEAN, "
    "Credit FLOAT, PRIMARY KEY (AccountNo))";

// Must equal the number of columns above, with AccountNo at index 0 and Credit at index 19. It
// sets how many placeholders InsertAccount writes and how many field pointers TableBulkInsert
// holds.
constexpr int kAccountFieldCount = 20;

// The declared field type picks one of four hasher calls: null, integer, number or text.
// Statement::Rows on the SQLite side makes the same four calls, chosen by the type of each stored
// value, so a type moved to another group here needs a matching change there.
void HashField(RowHasher& hasher, const TField& field) {
  if (field.IsNull()) {
    hasher.Null();
    return;
  }
  switch (field.DataType()) {
    case ftBoolean:
      // Hashed as 1 or 0, which is also how the SQLite side stores Active.
      hasher.Integer(field.AsBoolean() ? 1 : 0);
      return;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint:
    case ftAutoInc:
      hasher.Integer(field.AsLargeInt());
      return;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
      hasher.Number(field.AsFloat());
      return;
    case ftDate: {
      // DateText also produces the text the SQLite side stores for LastContact, so one date gives
      // the same characters to both hashers.
      const std::string text = DateText(field.AsDateTime());
      hasher.Text(text.data(), text.size());
      return;
    }
    case ftDateTime: {
      const std::string text = TimestampText(field.AsDateTime());
      hasher.Text(text.data(), text.size());
      return;
    }
    default: {
      // Strings land here, as does any type without a case of its own.
      const std::string text = field.AsString();
      hasher.Text(text.data(), text.size());
      return;
    }
  }
}

// Reads every row of an open dataset (the named fields, or all) into the hasher.
void HashRows(TDataSet& data, RowHasher& hasher, const std::vector<std::string>& names = {}) {
  // The field pointers are looked up once, before the loop; moving the cursor changes the values
  // behind them, not the pointers. Their order is the order in which each row is hashed.
  std::vector<TField*> fields;
  if (names.empty()) {
    for (int i = 0; i < data.Fields().Count(); ++i) fields.push_back(&data.Fields()[i]);
  } else {
    for (const std::string& name : names) fields.push_back(&data.FieldByName(name));
  }
  // First restarts the cursor on each call, which TableFiltered relies on when it changes the
  // filter of a table that stays open. An empty result skips the loop and adds nothing to the
  // hasher.
  for (data.First(); !data.Eof(); data.Next()) {
    for (TField* field : fields) HashField(hasher, *field);
    hasher.EndRow();
  }
}

void SetString(TParam& param, const std::string& value) { param.SetAsString(value); }

// Open builds the session, the database and the tables; Run then carries out one operation at a
// time against them, and Close tears everything down. Reading operations pass their rows through
// HashRows and return a hash with a row count, while writing ones return an affected count.
// Queries are short-lived objects made by NewQuery, so only the session, the database and flush_
// last between calls.
class MarlSide : public Side {
 public:
  const char* Name() const override { return "ours"; }

  void Open(const std::string& path, Durability durability, int64_t /*cache_bytes*/,
            const Workload& w) override {
    // Kept for later, because durability is applied here at each commit: the writing cases choose
    // COMMIT FLUSH from it and TableBulkInsert passes it to Commit.
    flush_ = durability == Durability::kFlush;
    // The session comes first because the database is constructed with a pointer to it, and the
    // names and directory are set before the database opens.
    session_ = std::make_unique<TMarlSession>(nullptr, "BenchSessionComponent");
    session_->SetSessionName(kSessionName);
    database_ = std::make_unique<TMarlDatabase>(nullptr, session_.get());
    database_->SetDatabaseName(kDatabaseName);
    database_->SetDirectory(path);
    database_->Open();
    // One script creates everything, its statements separated by semicolons. AccountsT repeats the
    // columns and indexes of Accounts, so the bulk load through the table component fills a table
    // of the same shape as the SQL load.
    Exec(std::string("CREATE TABLE Accounts ") + kAccountColumns + ";" +
         "CREATE NOCASE INDEX ByName ON Accounts (AccountName);" +
         "CREATE INDEX ByRegion ON Accounts (Region);" +
         "CREATE INDEX ByContact ON Accounts (LastContact);" + "CREATE TABLE AccountsT " +
         kAccountColumns + ";" + "CREATE NOCASE INDEX ByName ON AccountsT (AccountName);" +
         "CREATE INDEX ByRegion ON AccountsT (Region);" +
         "CREATE INDEX ByContact ON AccountsT (LastContact);" +
         "CREATE TABLE Regions (RegionID INTEGER, UserName VARCHAR(30), Region VARCHAR(50), "
         "PRIMARY KEY (RegionID));" +
         "CREATE INDEX ByUser ON Regions (UserName)");
    auto insert = Prepared("INSERT INTO Regions VALUES (:id, :user, :region)");
    for (const RegionRow& r : w.Regions) {
      insert->Params()[0].SetAsInteger(r.RegionID);
      SetString(insert->Params()[1], r.UserName);
      SetString(insert->Params()[2], r.Region);
      insert->ExecSQL();
    }
  }

  // Teardown runs in reverse: the database was built on a raw session pointer, so it goes first,
  // and the component-wide cleanup runs once both objects are gone.
  void Close() override {
    database_.reset();
    session_.reset();
    marl::DoneMarlComponents();
  }

  OpResult Run(Op op, const Workload& w) override {
    RowHasher hasher;
    // Only writing cases set this and break to the return at the end; reading cases return from
    // inside the switch with their hash.
    int64_t affected = -1;
    switch (op) {
      case Op::kBulkInsert: {
        auto insert = InsertAccount("Accounts");
        // The whole load is one transaction, so durability is paid for once, at the commit.
        // Separate query objects start it, insert and commit; what ties them together is the
        // shared session and database names.
        Exec("START TRANSACTION");
        for (const Account& a : w.Accounts) ExecInsert(*insert, a);
        Exec(flush_ ? "COMMIT FLUSH" : "COMMIT");
        affected = static_cast<int64_t>(w.Accounts.size());
        break;
      }
      case Op::kSingleInserts: {
        auto insert = InsertAccount("Accounts");
        if (!flush_) {
          for (const Account& a : w.SingleInserts) ExecInsert(*insert, a);
          affected = static_cast<int64_t>(w.SingleInserts.size());
          break;
        }
        // A single-row INSERT writes at once and takes no COMMIT FLUSH of its own: the flushed
        // pairing wraps each one in its own transaction.
        auto start = Prepared("START TRANSACTION");
        // All three statements are prepared before the loop, so each row costs three executions
        // and one flushed commit, with no parsing.
        auto commit = Prepared("COMMIT FLUSH");
        for (const Account& a : w.SingleInserts) {
          start->ExecSQL();
          ExecInsert(*insert, a);
          commit->ExecSQL();
        }
        affected = static_cast<int64_t>(w.SingleInserts.size());
        break;
      }
      case Op::kPointLookups: {
        auto query = Prepared("SELECT * FROM Accounts WHERE AccountNo = :key");
        for (const std::string& key : w.LookupKeys) {
          // Each round binds, opens, reads and closes; the statement stays prepared, and closing
          // it lets the next key start a new result.
          SetString(query->Params()[0], key);
          query->Open();
          HashRows(*query, hasher);
          query->Close();
        }
        // The order-sensitive hash fits here because the rows follow the order of LookupKeys, with
        // the key being the primary key.
        return {hasher.Ordered(), hasher.Rows()};
      }
      case Op::kIndexRanges: {
        auto query = Prepared(
            "SELECT AccountNo, AccountName, LastContact, Credit FROM Accounts "
            "WHERE LastContact >= :low AND LastContact <= :high");
        for (const DateRange& range : w.ContactRanges) {
          query->Params()[0].SetAsDate(range.From);
          query->Params()[1].SetAsDate(range.To);
          query->Open();
          HashRows(*query, hasher);
          query->Close();
        }
        // The query has no ORDER BY, so two engines may return the same rows in different orders;
        // the unordered hash keeps that from counting as a difference.
        return {hasher.Unordered(), hasher.Rows()};
      }
      case Op::kFilteredScan: {
        auto query = Prepared(
            "SELECT AccountNo, AccountName, City, Credit FROM Accounts WHERE City = :city");
        for (const std::string& city : w.ScanCities) {
          SetString(query->Params()[0], city);
          query->Open();
          HashRows(*query, hasher);
          query->Close();
        }
        return {hasher.Unordered(), hasher.Rows()};
      }
      case Op::kLikePrefix:
        for (const std::string& prefix : w.NamePrefixes) {
          // The SQL text comes from a helper the SQLite side calls too, and it is prepared anew
          // for every prefix. All prefixes feed one hasher, so the result covers the whole list.
          Select(LikePrefixSql(prefix), hasher);
        }
        return {hasher.Unordered(), hasher.Rows()};
      case Op::kJoin:
        for (const AccountSearch& s : w.Searches) {
          Select(AccountSearchSql(s), hasher);
        }
        return {hasher.Unordered(), hasher.Rows()};
      case Op::kGroupBy:
        Select(kGroupBySql, hasher);
        return {hasher.Unordered(), hasher.Rows()};
      case Op::kOrderBy:
        Select(kOrderBySql, hasher);
        return {hasher.Ordered(), hasher.Rows()};
      case Op::kUpdate:
        // The suffix is a clause of the same statement, not a second one: its leading space
        // separates it from the generated SQL, and there is no semicolon between them.
        affected = ExecCount(UpdateSql(w) + (flush_ ? " COMMIT FLUSH" : ""));
        break;
      case Op::kDelete:
        affected = ExecCount(DeleteSql(w) + (flush_ ? " COMMIT FLUSH" : ""));
        break;
      case Op::kTableBulkInsert:
        affected = TableBulkInsert(w);
        break;
      case Op::kTablePointLookups:
        return TableFiltered(w, op);
      case Op::kTableIndexRanges:
        return TableFiltered(w, op);
      case Op::kTableFilteredScan:
        return TableFiltered(w, op);
    }
    // A write has no rows to hash, so the count fills both slots: 500 rows give {500, 500}. If no
    // case set it, -1 would turn into the largest 64-bit value in the first slot.
    return {static_cast<uint64_t>(affected), affected};
  }

  OpResult Contents(const std::string& table) override {
    RowHasher hasher;
    Select("SELECT * FROM " + table, hasher);
    return {hasher.Unordered(), hasher.Rows()};
  }

  // This is the computed ceiling for the caches, not the memory in use at the moment.
  int64_t CacheBytes() override { return OurMemoryBudget().Total; }

 private:
  std::unique_ptr<TMarlQuery> NewQuery() {
    auto query = std::make_unique<TMarlQuery>();
    query->SetSessionName(kSessionName);
    query->SetDatabaseName(kDatabaseName);
    return query;
  }

  // Parameter checking keeps its default here, unlike in Exec and Select, because callers go on to
  // fill Params() by position. The caller owns the query and may run it many times.
  std::unique_ptr<TMarlQuery> Prepared(const std::string& sql) {
    auto query = NewQuery();
    query->SetSQL(sql);
    query->Prepare();
    return query;
  }

  void Exec(const std::string& sql) {
    auto query = NewQuery();
    // Switched off before the text is set, so that a colon inside the SQL is not taken for a
    // parameter marker.
    query->SetParamCheck(false);
    query->SetSQL(sql);
    query->ExecSQL();
  }

  int64_t ExecCount(const std::string& sql) {
    auto query = NewQuery();
    query->SetParamCheck(false);
    query->SetSQL(sql);
    query->ExecSQL();
    // The count belongs to this query object, so it is read before the object goes out of scope.
    return query->RowsAffected();
  }

  // The hasher belongs to the caller and is only added to, so several calls in a row build one
  // combined result.
  void Select(const std::string& sql, RowHasher& hasher) {
    auto query = NewQuery();
    query->SetParamCheck(false);
    query->SetSQL(sql);
    query->Open();
    HashRows(*query, hasher);
    query->Close();
  }

  std::unique_ptr<TMarlQuery> InsertAccount(const std::string& table) {
    std::string sql = "INSERT INTO " + table + " VALUES (";
    // Yields ":p0, :p1" and so on up to ":p19". The parentheses around the conditional matter:
    // without them the number would be appended to one branch only.
    for (int i = 0; i < kAccountFieldCount; ++i) sql += (i > 0 ? ", :p" : ":p") + std::to_string(i);
    sql += ")";
    return Prepared(sql);
  }

  // Every parameter is set on every call, since the statement is reused and a skipped one could
  // still hold the value of the row before.
  void ExecInsert(TMarlQuery& insert, const Account& a) {
    TParams& p = insert.Params();
    SetString(p[0], a.AccountNo);
    SetString(p[1], a.AccountName);
    SetString(p[2], a.Address1);
    SetString(p[3], a.Address2);
    SetString(p[4], a.City);
    SetString(p[5], a.State);
    SetString(p[6], a.PostCode);
    SetString(p[7], a.Country);
    SetString(p[8], a.Phone);
    if (a.HasFax) {
      SetString(p[9], a.Fax);
    } else {
      // A null has no value to take a type from, so the string type is given explicitly; Clear
      // then drops any fax left by an earlier row.
      p[9].SetDataType(ftString);
      p[9].Clear();
    }
    SetString(p[10], a.Email);
    SetString(p[11], a.WebSite);
    SetString(p[12], a.Region);
    SetString(p[13], a.Industry);
    SetString(p[14], a.SalesRep);
    SetString(p[15], a.RecordState);
    p[16].SetAsDateTime(a.InsertDate);
    p[17].SetAsDate(a.LastContact);
    p[18].SetAsBoolean(a.Active);
    p[19].SetAsFloat(a.Credit);
    insert.ExecSQL();
  }

  std::unique_ptr<TMarlTable> OpenTable(const std::string& name) {
    auto table = std::make_unique<TMarlTable>();
    table->SetSessionName(kSessionName);
    table->SetDatabaseName(kDatabaseName);
    table->SetTableName(name);
    table->Open();
    return table;
  }

  int64_t TableBulkInsert(const Workload& w) {
    auto table = OpenTable("AccountsT");
    TField* f[kAccountFieldCount];
    // The pointers refer to objects owned by the table, so they serve every appended row but must
    // not outlive it.
    for (int i = 0; i < kAccountFieldCount; ++i) f[i] = &table->Fields()[i];
    database_->StartTransaction();
    for (const Account& a : w.Accounts) {
      table->Append();
      f[0]->SetAsString(a.AccountNo);
      f[1]->SetAsString(a.AccountName);
      f[2]->SetAsString(a.Address1);
      if (!a.Address2.empty()) f[3]->SetAsString(a.Address2);
      f[4]->SetAsString(a.City);
      f[5]->SetAsString(a.State);
      f[6]->SetAsString(a.PostCode);
      f[7]->SetAsString(a.Country);
      f[8]->SetAsString(a.Phone);
      // Append starts a new record each time, so a missing fax is simply left unset, where
      // ExecInsert has to clear its reused parameter.
      if (a.HasFax) f[9]->SetAsString(a.Fax);
      f[10]->SetAsString(a.Email);
      f[11]->SetAsString(a.WebSite);
      f[12]->SetAsString(a.Region);
      f[13]->SetAsString(a.Industry);
      f[14]->SetAsString(a.SalesRep);
      f[15]->SetAsString(a.RecordState);
      f[16]->SetAsDateTime(a.InsertDate);
      f[17]->SetAsDateTime(a.LastContact);
      f[18]->SetAsBoolean(a.Active);
      f[19]->SetAsFloat(a.Credit);
      table->Post();
    }
    // The flag chooses here what the SQL path expresses as COMMIT FLUSH or plain COMMIT.
    database_->Commit(flush_);
    return static_cast<int64_t>(w.Accounts.size());
  }

  // The table component answers lookups, ranges and scans with its filter, which the engine
  // serves from an index where one fits the condition.
  OpResult TableFiltered(const Workload& w, Op op) {
    // The filter texts are all built first and then run one after another on a single open table,
    // with one hasher collecting every result.
    RowHasher hasher;
    auto table = OpenTable("Accounts");
    std::vector<std::string> filters;
    std::vector<std::string> names;
    bool ordered = false;
    if (op == Op::kTablePointLookups) {
      for (const std::string& key : w.TableLookupKeys) {
        filters.push_back("AccountNo = '" + key + "'");
      }
      ordered = true;
    } else if (op == Op::kTableIndexRanges) {
      for (const DateRange& r : w.TableContactRanges) {
        // Both ends belong to the range, so equal From and To select a single day.
        filters.push_back("LastContact >= '" + DateText(r.From) + "' AND LastContact <= '" +
                          DateText(r.To) + "'");
      }
      // Limits hashing to the columns, in the order, that the matching SELECT lists. Lookups leave
      // the list empty, which HashRows takes as all columns, like SELECT *.
      names = {"AccountNo", "AccountName", "LastContact", "Credit"};
    } else {
      for (const std::string& city : w.ScanCities) filters.push_back("City = '" + city + "'");
      names = {"AccountNo", "AccountName", "City", "Credit"};
    }
    table->SetFiltered(true);
    for (const std::string& filter : filters) {
      // Replaces the previous condition while filtering stays on; HashRows then starts again from
      // the first matching row.
      table->SetFilter(filter);
      HashRows(*table, hasher, names);
    }
    return {ordered ? hasher.Ordered() : hasher.Unordered(), hasher.Rows()};
  }

  bool flush_ = false;
  std::unique_ptr<TMarlSession> session_;
  std::unique_ptr<TMarlDatabase> database_;
};

}  // namespace

MemoryBudget OurMemoryBudget() {
  // The limits a session component starts with; Accounts has its primary index and three
  // secondary ones, Regions its primary index and one.
  const marl::TBufferLimits limits;
  MemoryBudget budget;
  // The 4 counts indexes, the primary one and three secondary; Regions below has 2.
  budget.Accounts = marl::TableMemoryBudget(limits, 4, false, false).Total();
  budget.Regions = marl::TableMemoryBudget(limits, 2, false, false).Total();
  // Accounts counts twice because AccountsT has the same columns and indexes.
  budget.Total = 2 * budget.Accounts + budget.Regions;
  // The runs scans keep have one ceiling for the whole process.
  const int64_t runs = 3 * marl::kTableRunCacheBytes;
  // Each of the three tables was counted with its own run cache, so anything above the shared
  // ceiling is taken off again. With invented figures, 40 per table and a ceiling of 100 give 120,
  // and the total drops by 20.
  if (runs > marl::kProcessRunCacheBytes) budget.Total -= runs - marl::kProcessRunCacheBytes;
  return budget;
}

std::unique_ptr<Side> MakeMarlSide() { return std::make_unique<MarlSide>(); }

}  // namespace dorvik::bench
