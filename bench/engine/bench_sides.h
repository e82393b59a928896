#pragma once
// The two engines the benchmark compares, behind one interface: each runs the measured
// operations on its own database and hashes the rows it gets back (see RowHasher).

#include <cstdint>
#include <memory>
#include <string>

#include "bench/engine/bench_data.h"

namespace dorvik::bench {

enum class Op {
  kBulkInsert,     // 1: all rows in one transaction
  kSingleInserts,  // 2: one transaction per row
  kPointLookups,   // 3: by primary key
  kIndexRanges,    // 4: ranges of the LastContact index
  kFilteredScan,   // 5: full scan, filter on the unindexed City
  kLikePrefix,     // 6: LIKE 'prefix%' on the indexed AccountName
  kJoin,           // 7: the account search joined with the user's regions
  kGroupBy,        // 8: COUNT and SUM per industry
  kOrderBy,        // 9: ORDER BY the unindexed PostCode
  kUpdate,         // 10: 10% of the rows
  kDelete,         // 11: 10% of the rows
  // The same requests through our table component (SQLite answers them with SQL again).
  kTableBulkInsert,
  kTablePointLookups,
  kTableIndexRanges,
  kTableFilteredScan,
};

struct OpResult {
  uint64_t Hash = 0;
  int64_t Rows = 0;
};

enum class Durability {
  kNoFlush,  // ours: commit without flushing; SQLite: WAL, synchronous=OFF (neither syncs)
  kFlush,    // ours: COMMIT FLUSH; SQLite: WAL, synchronous=FULL (every commit synced)
};

// The most memory our engine's caches may take for the benchmark's tables (Accounts, AccountsT
// and Regions), which SQLite gets as its page cache.
struct MemoryBudget {
  int64_t Accounts = 0;  // each of Accounts and AccountsT
  int64_t Regions = 0;
  int64_t Total = 0;
};
MemoryBudget OurMemoryBudget();

class Side {
 public:
  virtual ~Side() = default;
  virtual const char* Name() const = 0;
  // A fresh database at `path` with Accounts, AccountsT (the table component's bulk insert)
  // and Regions created and Regions filled; SQLite's page cache set to `cache_bytes`.
  virtual void Open(const std::string& path, Durability durability, int64_t cache_bytes,
                    const Workload& w) = 0;
  virtual void Close() = 0;
  virtual OpResult Run(Op op, const Workload& w) = 0;
  // Every row of `table`, unordered: the untimed check after a write.
  virtual OpResult Contents(const std::string& table) = 0;
  // The most memory this side's caches may take while open: ours its engine's budget, SQLite
  // the page cache it reports back after Open.
  virtual int64_t CacheBytes() = 0;
};

// The SQL both engines run for the operations that are plain SQL on both sides, written once so
// the two can never drift apart. The values come from the seeded generator, never from outside.
inline std::string LikePrefixSql(const std::string& prefix) {
  return "SELECT AccountNo, AccountName FROM Accounts WHERE AccountName LIKE '" + prefix + "%'";
}
inline std::string AccountSearchSql(const AccountSearch& s) {
  return "SELECT A.* FROM Accounts A JOIN Regions R ON R.Region = A.Region WHERE R.UserName = '" +
         s.UserName + "' AND A.RecordState <> 'Deleted Record' AND A.AccountName LIKE '" +
         s.NamePrefix + "%'";
}
inline constexpr const char* kGroupBySql =
    "SELECT Industry, COUNT(*) AS Accounts, SUM(Credit) AS Total FROM Accounts GROUP BY Industry";
inline constexpr const char* kOrderBySql =
    "SELECT AccountNo, PostCode, City, Credit FROM Accounts ORDER BY PostCode, AccountNo";
inline std::string UpdateSql(const Workload& w) {
  return "UPDATE Accounts SET Credit = Credit + 1, SalesRep = 'Rep Moved' WHERE Industry = '" +
         w.UpdateIndustry + "'";
}
inline std::string DeleteSql(const Workload& w) {
  return "DELETE FROM Accounts WHERE Industry = '" + w.DeleteIndustry + "'";
}

std::unique_ptr<Side> MakeMarlSide();
std::unique_ptr<Side> MakeSqliteSide();

}  // namespace dorvik::bench
