// SQLite on the same rows: prepared statements with bound values, dates as ISO text (which
// sorts and compares as the dates do). Both engines' LIKE ignores ASCII case, so on both sides
// AccountName is indexed without case (NOCASE), which lets each serve a prefix from its index.
//
// Like for like with our side: the page cache is as large as our engine's caches may grow
// (Open's cache_bytes); bound texts are copied (SQLITE_TRANSIENT), as our parameters copy their
// values, and every text read is copied into a string, as our fields hand out theirs; the
// requests our table component answers with a filter text, parsed at each request, are SQL texts
// with the values in them, prepared at each request.

#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include "bench/engine/bench_sides.h"

namespace dorvik::bench {

namespace {

// The same twenty columns in the same order as on our side, since InsertRow binds by number.
// SQLite sets its affinity from these type names: Credit reads back as a float, Active as an
// integer, and ISO dates stay text because they do not look like numbers. ByName takes its NOCASE
// from the column.
constexpr char kAccountColumns[] =
    "(AccountNo VARCHAR(20) PRIMARY KEY, AccountName VARCHAR(60) COLLATE NOCASE, "
    "Address1 VARCHAR(60), "
    "Address2 VARCHAR(60), City VARCHAR(40), State VARCHAR(20), PostCode VARCHAR(10), "
    "Country VARCHAR(30), Phone VARCHAR(20), Fax VARCHAR(20), Email VARCHAR(60), "
    "WebSite VARCHAR(60), Region VARCHAR(50), Industry VARCHAR(30), SalesRep VARCHAR(30), "
    "RecordState VARCHAR(20), Insert_Date TIMESTAMP, LastContact DATE, Active BOOLEAN, "
    "Credit FLOAT)";

// Owns one prepared statement from construction to destruction. Callers bind values, then call
// Rows, Run or Integer, each of which resets the statement afterwards so it can be bound and run
// again. Copying is disabled because two owners would finalize the same handle.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) : db_(db) {
    // The -1 tells SQLite to read the text up to its terminating zero. On an error SQLite leaves
    // the handle null, so throwing here, where the destructor will not run, leaks nothing.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db) + " in " + sql);
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameter numbers start at 1 in SQLite, while our side's Params() starts at 0.
  void Text(int n, const std::string& value) {
    sqlite3_bind_text(stmt_, n, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  }
  void Null(int n) { sqlite3_bind_null(stmt_, n); }
  void Integer(int n, int64_t value) { sqlite3_bind_int64(stmt_, n, value); }
  void Float(int n, double value) { sqlite3_bind_double(stmt_, n, value); }

  // Runs to the end, hashing the rows.
  void Rows(RowHasher& hasher) {
    const int columns = sqlite3_column_count(stmt_);
    int rc;
    // The loop ends on any code other than a row, which may be normal completion or an error;
    // Finish tells the two apart.
    while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
      for (int i = 0; i < columns; ++i) {
        // SQLite types each value, not each column, so the type is asked for again on every row.
        switch (sqlite3_column_type(stmt_, i)) {
          case SQLITE_NULL:
            hasher.Null();
            break;
          case SQLITE_INTEGER:
            hasher.Integer(sqlite3_column_int64(stmt_, i));
            break;
          case SQLITE_FLOAT:
            hasher.Number(sqlite3_column_double(stmt_, i));
            break;
          default: {
            // The text is fetched before its length, because that call may convert the value and
            // the byte count has to describe the converted form.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
            const std::string value(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
            hasher.Text(value.data(), value.size());
            break;
          }
        }
      }
      hasher.EndRow();
    }
    Finish(rc);
  }

  // For statements that return no rows: a single step must report completion, and anything else
  // makes Finish throw.
  void Run() { Finish(sqlite3_step(stmt_)); }

  // The first column of the one row the statement answers.
  int64_t Integer() {
    // Passing an error code makes Finish throw even when the step merely found no row.
    if (sqlite3_step(stmt_) != SQLITE_ROW) Finish(SQLITE_ERROR);
    const int64_t value = sqlite3_column_int64(stmt_, 0);
    sqlite3_reset(stmt_);
    return value;
  }

 private:
  void Finish(int rc) {
    // The reset comes before the check, so the statement is ready for reuse even if this throws.
    // Resetting after a failed step reports that step's error again, so the message still
    // describes it.
    sqlite3_reset(stmt_);
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db_));
  }

  // Borrowed from SqliteSide and used only for error messages; the connection must outlive the
  // statement.
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Holds one connection, which Open creates and sets up and Close releases. Run answers each
// operation with the same kind of result as our side: a hash and row count for reads, the affected
// count twice for writes. Statements are locals inside the methods, so all of them are finalized
// before Close runs.
class SqliteSide : public Side {
 public:
  // Covers callers that never call Close, and cases where Open throws halfway. Close clears the
  // pointer, so running it twice closes the connection once.
  ~SqliteSide() override { Close(); }
  const char* Name() const override { return "SQLite"; }

  void Open(const std::string& path, Durability durability, int64_t cache_bytes,
            const Workload& w) override {
    // SQLite usually hands back a handle even when opening fails; it stays in db_ and the
    // destructor releases it.
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
      throw std::runtime_error("SQLite: cannot open " + path);
    }
    Exec("PRAGMA journal_mode=WAL");
    // No-flush: no sync at all, as ours makes none; flush: the WAL synced at every commit.
    Exec(durability == Durability::kFlush ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
    // A negative cache_size counts KiB.
    Exec("PRAGMA cache_size=-" + std::to_string(cache_bytes / 1024));
    Exec(std::string("CREATE TABLE Accounts ") + kAccountColumns);
    Exec("CREATE INDEX ByName ON Accounts (AccountName)");
    Exec("CREATE INDEX ByRegion ON Accounts (Region)");
    Exec("CREATE INDEX ByContact ON Accounts (LastContact)");
    Exec(std::string("CREATE TABLE AccountsT ") + kAccountColumns);
    // The T suffix is needed because SQLite index names are unique across the whole database,
    // while our side repeats ByName on both tables.
    Exec("CREATE INDEX ByNameT ON AccountsT (AccountName)");
    Exec("CREATE INDEX ByRegionT ON AccountsT (Region)");
    Exec("CREATE INDEX ByContactT ON AccountsT (LastContact)");
    // An INTEGER PRIMARY KEY is SQLite's own row id, so this key needs no separate index.
    Exec(
        "CREATE TABLE Regions (RegionID INTEGER PRIMARY KEY, UserName VARCHAR(30), "
        "Region VARCHAR(50))");
    Exec("CREATE INDEX ByUser ON Regions (UserName)");
    Statement insert(db_, "INSERT INTO Regions VALUES (?1, ?2, ?3)");
    for (const RegionRow& r : w.Regions) {
      insert.Integer(1, r.RegionID);
      insert.Text(2, r.UserName);
      insert.Text(3, r.Region);
      insert.Run();
    }
  }

  void Close() override {
    if (db_ != nullptr) sqlite3_close(db_);
    db_ = nullptr;
  }

  OpResult Run(Op op, const Workload& w) override {
    RowHasher hasher;
    int64_t affected = -1;
    switch (op) {
      case Op::kBulkInsert:
      case Op::kTableBulkInsert: {
        // SQLite has no table component, so both bulk loads run the same code and differ only in
        // the table they fill.
        Statement insert(db_, InsertSql(op == Op::kBulkInsert ? "Accounts" : "AccountsT"));
        // Without this, every insert would commit by itself. The commit below needs no flush
        // variant, since the synchronous setting from Open already decides that.
        Exec("BEGIN");
        for (const Account& a : w.Accounts) InsertRow(insert, a);
        Exec("COMMIT");
        affected = static_cast<int64_t>(w.Accounts.size());
        break;
      }
      case Op::kSingleInserts: {
        Statement insert(db_, InsertSql("Accounts"));
        // No transaction is opened, so SQLite commits after each row, and under synchronous=FULL
        // each of those commits syncs the WAL.
        for (const Account& a : w.SingleInserts) InsertRow(insert, a);
        affected = static_cast<int64_t>(w.SingleInserts.size());
        break;
      }
      case Op::kPointLookups: {
        Statement query(db_, "SELECT * FROM Accounts WHERE AccountNo = ?1");
        for (const std::string& key : w.LookupKeys) {
          query.Text(1, key);
          // Rows resets the statement when it finishes, which SQLite requires before the next key
          // can be bound.
          query.Rows(hasher);
        }
        return {hasher.Ordered(), hasher.Rows()};
      }
      case Op::kTablePointLookups:
        for (const std::string& key : w.TableLookupKeys) {
          // A new statement is prepared for every key, unlike the bound lookups above.
          Select("SELECT * FROM Accounts WHERE AccountNo = '" + key + "'", hasher);
        }
        return {hasher.Ordered(), hasher.Rows()};
      case Op::kIndexRanges: {
        Statement query(db_,
                        "SELECT AccountNo, AccountName, LastContact, Credit FROM Accounts "
                        "WHERE LastContact >= ?1 AND LastContact <= ?2");
        for (const DateRange& range : w.ContactRanges) {
          // The bounds go through the same DateText as the stored values, so the text comparison
          // works on one format.
          const std::string from = DateText(range.From);
          const std::string to = DateText(range.To);
          query.Text(1, from);
          query.Text(2, to);
          query.Rows(hasher);
        }
        return {hasher.Unordered(), hasher.Rows()};
      }
      case Op::kTableIndexRanges:
        for (const DateRange& range : w.TableContactRanges) {
          Select(
              "SELECT AccountNo, AccountName, LastContact, Credit FROM Accounts "
              "WHERE LastContact >= '" +
                  DateText(range.From) + "' AND LastContact <= '" + DateText(range.To) + "'",
              hasher);
        }
        return {hasher.Unordered(), hasher.Rows()};
      case Op::kFilteredScan: {
        Statement query(
            db_, "SELECT AccountNo, AccountName, City, Credit FROM Accounts WHERE City = ?1");
        for (const std::string& city : w.ScanCities) {
          query.Text(1, city);
          query.Rows(hasher);
        }
        return {hasher.Unordered(), hasher.Rows()};
      }
      case Op::kTableFilteredScan:
        for (const std::string& city : w.ScanCities) {
          Select("SELECT AccountNo, AccountName, City, Credit FROM Accounts WHERE City = '" + city +
                     "'",
                 hasher);
        }
        return {hasher.Unordered(), hasher.Rows()};
      case Op::kLikePrefix:
        for (const std::string& prefix : w.NamePrefixes) {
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
        Exec(UpdateSql(w));
        // SQLite reports the rows changed by the latest completed statement on the connection, so
        // this is read before anything else runs.
        affected = sqlite3_changes(db_);
        break;
      case Op::kDelete:
        Exec(DeleteSql(w));
        affected = sqlite3_changes(db_);
        break;
    }
    return {static_cast<uint64_t>(affected), affected};
  }

  OpResult Contents(const std::string& table) override {
    RowHasher hasher;
    Select("SELECT * FROM " + table, hasher);
    return {hasher.Unordered(), hasher.Rows()};
  }

  // cache_size as SQLite holds it: negative in KiB, positive in pages.
  int64_t CacheBytes() override {
    // Asks the connection for the setting in force. The value -10240 gives 10240 * 1024 = 10485760
    // bytes; a positive 2000 with 4096-byte pages would give 8192000.
    const int64_t size = PragmaValue("cache_size");
    return size < 0 ? -size * 1024 : size * PragmaValue("page_size");
  }

 private:
  int64_t PragmaValue(const std::string& name) {
    Statement pragma(db_, "PRAGMA " + name);
    return pragma.Integer();
  }

  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      // SQLite allocates the message, so it is copied before being freed and the exception carries
      // the copy.
      std::string text = error != nullptr ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error("SQLite: " + text + " in " + sql);
    }
  }

  // The statement lives for this call only, so every call pays for parsing again; the hasher keeps
  // adding up across calls.
  void Select(const std::string& sql, RowHasher& hasher) {
    Statement query(db_, sql);
    query.Rows(hasher);
  }

  static std::string InsertSql(const std::string& table) {
    std::string sql = "INSERT INTO " + table + " VALUES (";
    // Counts from 1 to match SQLite's numbering, giving "?1, ?2" up to "?20", one for each column.
    for (int i = 1; i <= 20; ++i) sql += (i > 1 ? ", ?" : "?") + std::to_string(i);
    return sql + ")";
  }

  // Each number is one higher than the index in ExecInsert: Fax is 10 here and p[9] there.
  static void InsertRow(Statement& insert, const Account& a) {
    insert.Text(1, a.AccountNo);
    insert.Text(2, a.AccountName);
    insert.Text(3, a.Address1);
    insert.Text(4, a.Address2);
    insert.Text(5, a.City);
    insert.Text(6, a.State);
    insert.Text(7, a.PostCode);
    insert.Text(8, a.Country);
    insert.Text(9, a.Phone);
    if (a.HasFax) {
      insert.Text(10, a.Fax);
    } else {
      // Bindings survive a reset, so without an explicit null the row would take the fax of the
      // row before.
      insert.Null(10);
    }
    insert.Text(11, a.Email);
    insert.Text(12, a.WebSite);
    insert.Text(13, a.Region);
    insert.Text(14, a.Industry);
    insert.Text(15, a.SalesRep);
    insert.Text(16, a.RecordState);
    const std::string inserted = TimestampText(a.InsertDate);
    const std::string contact = DateText(a.LastContact);
    insert.Text(17, inserted);
    insert.Text(18, contact);
    // SQLite has no boolean storage type; the integer reads back as SQLITE_INTEGER and is hashed
    // as our side hashes its boolean field.
    insert.Integer(19, a.Active ? 1 : 0);
    insert.Float(20, a.Credit);
    insert.Run();
  }

  sqlite3* db_ = nullptr;
};

}  // namespace

std::unique_ptr<Side> MakeSqliteSide() { return std::make_unique<SqliteSide>(); }

}  // namespace dorvik::bench
